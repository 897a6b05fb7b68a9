// The recording back-end: a driver and device that draw nothing, keep every resource in memory, log
// every call with its arguments and answer from a script: the adapter's identity, modes, formats,
// capabilities and video memory, and results such as a lost device, a failed creation, reset or lock.
// The state the calls imply can be read back through the device's getters; a clear fills the target's
// pixels, so that copies of the back buffer can be checked.
//
//   RecordingScript script;               // a capable adapter by default
//   script.caps.MaxActiveLights = 2;      // change what the test needs
//   host::gfx::use_recording(&script);    // create_driver() now makes recording drivers on it
//   ... script.Count(Op::SetRenderState, RS_ZWRITEENABLE) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/gfx/device.h"
#include "host/gfx/ops.h"

namespace host::gfx {

struct RecordedCall {
  Op op;
  uint32_t args[5];
  Result result;  // what the script answered first (OK when the operation went on)
};

class RecordingScript {
 public:
  // A capable adapter: hardware transform and lighting, vertex shaders 1.1, pixel shaders 1.1, eight
  // stages, every format of the texture-format table but the six FOURCC ones and DXT2/DXT4, modes of
  // 640x480 to 1024x768 in X8R8G8B8 and R5G6B5 at 60 and 75 Hz, a 1024x768 X8R8G8B8 desktop, 64 MB.
  RecordingScript();

  AdapterIdentifier identifier;
  DisplayMode desktop;
  std::vector<DisplayMode> modes;
  Caps caps;
  bool videoMemoryKnown = true;
  uint32_t videoMemory = 64u << 20;
  // Full-screen display formats; a back buffer may be the display format or its alpha twin.
  std::vector<Format> displayFormats;
  std::vector<Format> textureFormats;
  std::vector<Format> depthFormats;
  // (render-target format, depth format) pairs that CheckDepthStencilMatch refuses.
  std::vector<std::pair<Format, Format>> depthMismatches;

  // The next `times` calls of an operation answer `result` before doing anything (for OK, the
  // operation is done as usual). Answers queue per operation.
  void Queue(Op op, Result result, int times = 1);
  // The device is lost: Present answers ERR_DEVICELOST; TestCooperativeLevel answers ERR_DEVICELOST for
  // `waits` polls, then ERR_DEVICENOTRESET until a Reset succeeds.
  void LoseDevice(int waits = 0);
  bool Lost() const { return lost_; }

  const std::vector<RecordedCall>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  size_t Mark() const { return log_.size(); }
  // Calls of an operation (from the mark on), optionally with a first and second argument.
  size_t Count(Op op, size_t from = 0) const;
  size_t Count(Op op, uint32_t arg0, size_t from) const;
  size_t Count(Op op, uint32_t arg0, uint32_t arg1, size_t from) const;
  size_t Count(Op op, uint32_t arg0, uint32_t arg1, uint32_t arg2, size_t from) const;
  // Index of the first call of an operation from `from` on, or -1.
  long Find(Op op, size_t from = 0) const;
  long Find(Op op, uint32_t arg0, size_t from) const;
  // The log as text, one call a line, for failure messages.
  std::string Describe(size_t from = 0) const;

  // Devices made and still alive, resources alive.
  int devicesCreated = 0;
  int devicesAlive = 0;

  // For the recording objects.
  Result Record(Op op, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
  Result CooperativeLevel();
  void ResetSucceeded() { lost_ = false; }

 private:
  std::vector<RecordedCall> log_;
  std::vector<std::pair<Op, Result>> answers_;
  bool lost_ = false;
  int lostWaits_ = 0;
};

// Makes create_driver() return recording drivers on this script (null: no back-end).
void use_recording(RecordingScript* script);

}  // namespace host::gfx
