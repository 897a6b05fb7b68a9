/*
 * Implements a graphics driver and device that log calls to a shared script and take their answers
 * from it. use_recording selects the script, create_recording_driver makes a driver on it, and
 * that driver's CreateDevice makes devices on the same script. Calls pass through Record, which
 * uses up a queued answer and adds a log entry; the driver goes on to its own argument checks only
 * if that answer isn't a failure. Drivers and devices keep a plain pointer to the script, so it
 * must outlive them.
 */
#include "host/gfx/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/gfx/device_base.h"
#include "host/gfx/formats.h"

namespace host::gfx {

namespace {

// Not owned. It is read when a driver is made and when video memory is asked for; drivers that
// already exist keep the script they were made with.
RecordingScript* g_script = nullptr;

bool contains(const std::vector<Format>& list, Format f) { return std::find(list.begin(), list.end(), f) != list.end(); }

// Maps a back-buffer format to the display format it can be shown on, so A8R8G8B8 matches an
// X8R8G8B8 desktop. Formats without an entry map to themselves.
Format without_alpha(Format f) {
  switch (f) {
    case FMT_A8R8G8B8: return FMT_X8R8G8B8;
    case FMT_A1R5G5B5: return FMT_X1R5G5B5;
    case FMT_A4R4G4B4: return FMT_X4R4G4B4;
    default: return f;
  }
}

// Forwards the DeviceBase hooks to the script, which holds the log, the queued answers and the
// lost state. The device itself only keeps its presentation parameters and display mode up to
// date.
class RecordingDevice final : public detail::DeviceBase {
 public:
  RecordingDevice(RecordingScript* script, Driver* driver, const CreationParameters& creation,
                  const PresentParameters& present)
      : DeviceBase(driver, creation, script->caps), script_(script) {
    // The parameters are stored first because SetMode derives the display mode from present_.
    present_ = present;
    if (present_.BackBufferCount == 0) present_.BackBufferCount = 1;
    SetMode();
    MakeSwapChain();
    ++script_->devicesCreated;
    ++script_->devicesAlive;
  }

 protected:
  // Lowers the count raised in the constructor, so a device that was never released shows up as a
  // nonzero devicesAlive. This writes to the script, which must still exist.
  ~RecordingDevice() override { --script_->devicesAlive; }

  Result Note(Op op, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) override {
    return script_->Record(op, a, b, c, d, e);
  }
  Result CooperativeLevel() override { return script_->CooperativeLevel(); }
  bool IsLost() override { return script_->Lost(); }
  // Has no failure path: reaching it adopts the new parameters and ends the lost state. A reset
  // that is meant to fail has to be stopped before this call.
  Result DoReset(const PresentParameters& p) override {
    present_ = p;
    SetMode();
    script_->ResetSucceeded();
    return OK;
  }

 private:
  // A windowed device runs in the desktop's mode. A full-screen one takes its mode from the back
  // buffer, so 800x600 in A8R8G8B8 becomes an 800x600 X8R8G8B8 display mode.
  void SetMode() {
    if (present_.Windowed) {
      displayMode_ = script_->desktop;
    } else {
      displayMode_ = {present_.BackBufferWidth, present_.BackBufferHeight, present_.FullScreen_RefreshRateInHz,
                      without_alpha(present_.BackBufferFormat)};
    }
  }

  RecordingScript* script_;
};

// Answers adapter queries from the script's public fields. They are read at the time of each call,
// so a test can change them between calls. There is one adapter, number 0.
class RecordingDriver final : public Driver {
 public:
  explicit RecordingDriver(RecordingScript* script) : script_(script) {}
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    if (--refs_ == 0) {
      delete this;
      // The count is a member and can't be read after the delete, hence the literal zero.
      return 0;
    }
    return refs_;
  }

  uint32_t GetAdapterCount() override {
    // The return value is a count, not a Result, so a queued failure is used up and logged here
    // but doesn't change what the caller gets.
    script_->Record(Op::GetAdapterCount, 0, 0, 0, 0, 0);
    return 1;
  }
  Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) override {
    Result r = script_->Record(Op::GetAdapterIdentifier, adapter, flags, 0, 0, 0);
    // A scripted failure comes before the argument checks and leaves *out untouched.
    if (failed(r)) return r;
    if (adapter != 0 || !out) return ERR_INVALIDCALL;
    *out = script_->identifier;
    return OK;
  }
  uint32_t GetAdapterModeCount(uint32_t adapter) override {
    script_->Record(Op::GetAdapterModeCount, adapter, 0, 0, 0, 0);
    return adapter == 0 ? static_cast<uint32_t>(script_->modes.size()) : 0;
  }
  Result EnumAdapterModes(uint32_t adapter, uint32_t mode, DisplayMode* out) override {
    Result r = script_->Record(Op::EnumAdapterModes, adapter, mode, 0, 0, 0);
    if (failed(r)) return r;
    if (adapter != 0 || !out || mode >= script_->modes.size()) return ERR_INVALIDCALL;
    *out = script_->modes[mode];
    return OK;
  }
  Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
    Result r = script_->Record(Op::GetAdapterDisplayMode, adapter, 0, 0, 0, 0);
    if (failed(r)) return r;
    if (adapter != 0 || !out) return ERR_INVALIDCALL;
    *out = script_->desktop;
    return OK;
  }
  Result CheckDeviceType(uint32_t adapter, DevType type, Format display, Format backBuffer, int32_t windowed) override {
    Result r = script_->Record(Op::CheckDeviceType, adapter, type, display, backBuffer, windowed ? 1 : 0);
    if (failed(r)) return r;
    if (adapter != 0 || type != DEVTYPE_HAL) return ERR_INVALIDCALL;
    // A window has to use the desktop's format, while full screen may use any listed display
    // format. In both cases the back buffer must then equal that format once its alpha is dropped.
    if (windowed) {
      if (display != script_->desktop.Format) return ERR_NOTAVAILABLE;
    } else if (!contains(script_->displayFormats, display)) {
      return ERR_NOTAVAILABLE;
    }
    return without_alpha(backBuffer) == display ? OK : ERR_NOTAVAILABLE;
  }
  Result CheckDeviceFormat(uint32_t adapter, DevType type, Format adapterFormat, uint32_t usage, ResourceType rtype,
                           Format check) override {
    // A log entry holds five arguments and this call has six, so the device type is left out.
    Result r = script_->Record(Op::CheckDeviceFormat, adapter, adapterFormat, usage, rtype, check);
    if (failed(r)) return r;
    if (adapter != 0 || type != DEVTYPE_HAL) return ERR_INVALIDCALL;
    // Depth usage is tested first, so a request with both usage bits is judged by the depth
    // formats alone. Render targets are matched without alpha: A8R8G8B8 passes because X8R8G8B8 is
    // a display format.
    if (usage & USAGE_DEPTHSTENCIL) return contains(script_->depthFormats, check) ? OK : ERR_NOTAVAILABLE;
    if (usage & USAGE_RENDERTARGET)
      return contains(script_->displayFormats, without_alpha(check)) ? OK : ERR_NOTAVAILABLE;
    if (rtype == RTYPE_TEXTURE || rtype == RTYPE_SURFACE)
      return contains(script_->textureFormats, check) ? OK : ERR_NOTAVAILABLE;
    return ERR_NOTAVAILABLE;
  }
  Result CheckDeviceMultiSampleType(uint32_t adapter, DevType, Format format, int32_t windowed,
                                    uint32_t multiSample) override {
    Result r = script_->Record(Op::CheckDeviceMultiSampleType, adapter, format, windowed ? 1 : 0, multiSample, 0);
    if (failed(r)) return r;
    return multiSample == 0 ? OK : ERR_NOTAVAILABLE;
  }
  Result CheckDepthStencilMatch(uint32_t adapter, DevType, Format adapterFormat, Format target, Format depth) override {
    Result r = script_->Record(Op::CheckDepthStencilMatch, adapter, adapterFormat, target, depth, 0);
    if (failed(r)) return r;
    // A listed pair is refused even when its depth format is otherwise supported.
    for (const auto& m : script_->depthMismatches)
      if (m.first == target && m.second == depth) return ERR_NOTAVAILABLE;
    return contains(script_->depthFormats, depth) ? OK : ERR_NOTAVAILABLE;
  }
  Result GetDeviceCaps(uint32_t adapter, DevType, Caps* caps) override {
    Result r = script_->Record(Op::DriverGetDeviceCaps, adapter, 0, 0, 0, 0);
    if (failed(r)) return r;
    if (adapter != 0 || !caps) return ERR_INVALIDCALL;
    *caps = script_->caps;
    return OK;
  }
  Result CreateDevice(uint32_t adapter, DevType type, host::Window* focus, uint32_t behavior,
                      PresentParameters* parameters, Device** device) override {
    // These checks come before Record because the log entry reads fields of parameters. A call
    // with either pointer null is therefore not logged and uses up no queued answer.
    if (!device || !parameters) return ERR_INVALIDCALL;
    *device = nullptr;
    Result r = script_->Record(Op::CreateDevice, adapter, type, behavior, parameters->Windowed ? 1 : 0,
                               parameters->BackBufferFormat);
    if (failed(r)) return r;
    if (adapter != 0 || type != DEVTYPE_HAL || (!focus && !parameters->DeviceWindow)) return ERR_INVALIDCALL;
    // Exactly one vertex-processing flag must be set; none, or two together, matches none of the
    // three comparisons.
    const uint32_t kind = behavior & (CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_HARDWARE_VERTEXPROCESSING |
                                      CREATE_MIXED_VERTEXPROCESSING);
    if (kind != CREATE_SOFTWARE_VERTEXPROCESSING && kind != CREATE_HARDWARE_VERTEXPROCESSING &&
        kind != CREATE_MIXED_VERTEXPROCESSING)
      return ERR_INVALIDCALL;
    // Only software processing works without hardware transform and lighting, so clearing that
    // capability in the script makes the other two kinds fail.
    if (kind != CREATE_SOFTWARE_VERTEXPROCESSING && !(script_->caps.DevCaps & DEVCAPS_HWTRANSFORMANDLIGHT))
      return ERR_INVALIDCALL;
    // Defaults are filled into a copy, so a refused call leaves the caller's parameters as they
    // were.
    PresentParameters p = *parameters;
    if (p.Windowed) {
      // An unknown format is replaced before the comparison below, which would otherwise refuse
      // it.
      if (p.BackBufferFormat == FMT_UNKNOWN) p.BackBufferFormat = script_->desktop.Format;
      if (without_alpha(p.BackBufferFormat) != script_->desktop.Format) return ERR_INVALIDCALL;
    } else if (!contains(script_->displayFormats, without_alpha(p.BackBufferFormat))) {
      return ERR_INVALIDCALL;
    }
    // If either dimension is zero both are replaced, so a windowed 800x0 becomes 640x480. Full
    // screen needs an explicit size.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
      if (!p.Windowed) return ERR_INVALIDCALL;
      p.BackBufferWidth = 640;
      p.BackBufferHeight = 480;
    }
    if (p.BackBufferCount > 3) return ERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !contains(script_->depthFormats, p.AutoDepthStencilFormat)) return ERR_INVALIDCALL;
    CreationParameters creation = {adapter, type, focus, behavior};
    *device = new RecordingDevice(script_, this, creation, p);
    *parameters = p;
    return OK;
  }

 private:
  ~RecordingDriver() override = default;
  RecordingScript* script_;
  // The creator holds the first reference, and the private destructor leaves Release as the way to
  // end the object.
  uint32_t refs_ = 1;
};

}  // namespace

RecordingScript::RecordingScript() {
  memset(&identifier, 0, sizeof(identifier));
  snprintf(identifier.Driver, sizeof(identifier.Driver), "recording");
  snprintf(identifier.Description, sizeof(identifier.Description), "Recording adapter");
  desktop = {1024, 768, 60, FMT_X8R8G8B8};
  // Gives 2 x 3 x 2 = 12 modes, all X8R8G8B8 ones first. Heights follow from 4:3, so 800 gives
  // 600. X1R5G5B5 is a display format below but has no mode in this list.
  for (Format f : {FMT_X8R8G8B8, FMT_R5G6B5})
    for (uint32_t size : {640u, 800u, 1024u})
      for (uint32_t refresh : {60u, 75u}) modes.push_back({size, size * 3 / 4, refresh, f});
  displayFormats = {FMT_X8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5};
  textureFormats = {FMT_R8G8B8, FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5, FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_A4R4G4B4,
                    FMT_R3G3B2, FMT_A8, FMT_X4R4G4B4, FMT_P8, FMT_L8, FMT_A8L8, FMT_A4L4, FMT_V8U8,
                    FMT_DXT1, FMT_DXT3, FMT_DXT5};
  depthFormats = {FMT_D16, FMT_D24X8, FMT_D24S8, FMT_D32};
  // Capabilities not set below are reported as zero.
  memset(&caps, 0, sizeof(caps));
  caps.DeviceType = DEVTYPE_HAL;
  caps.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_IMMEDIATE;
  caps.DevCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_HWRASTERIZATION | DEVCAPS_PUREDEVICE | DEVCAPS_DRAWPRIMITIVES2EX;
  caps.PrimitiveMiscCaps = PMISCCAPS_MASKZ | PMISCCAPS_CULLNONE | PMISCCAPS_CULLCW | PMISCCAPS_CULLCCW |
                           PMISCCAPS_COLORWRITEENABLE | PMISCCAPS_TSSARGTEMP | PMISCCAPS_BLENDOP;
  caps.RasterCaps = PRASTERCAPS_DITHER | PRASTERCAPS_ZTEST | PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE |
                    PRASTERCAPS_MIPMAPLODBIAS | PRASTERCAPS_WFOG | PRASTERCAPS_ZFOG | PRASTERCAPS_ANISOTROPY;
  caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;
  caps.SrcBlendCaps = caps.DestBlendCaps = 0x1FFF;
  caps.TextureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_MIPMAP | PTEXTURECAPS_PROJECTED;
  caps.TextureFilterCaps = PTFILTERCAPS_MINFPOINT | PTFILTERCAPS_MINFLINEAR | PTFILTERCAPS_MIPFPOINT |
                           PTFILTERCAPS_MIPFLINEAR | PTFILTERCAPS_MAGFPOINT | PTFILTERCAPS_MAGFLINEAR;
  caps.TextureAddressCaps = PTADDRESSCAPS_WRAP | PTADDRESSCAPS_MIRROR | PTADDRESSCAPS_CLAMP | PTADDRESSCAPS_BORDER |
                            PTADDRESSCAPS_INDEPENDENTUV;
  caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
  caps.MaxAnisotropy = 16;
  caps.MaxVertexW = 1e10f;
  caps.GuardBandLeft = caps.GuardBandTop = -8192.0f;
  caps.GuardBandRight = caps.GuardBandBottom = 8192.0f;
  caps.StencilCaps = 0xFF;
  caps.FVFCaps = 8;
  caps.TextureOpCaps = 0x3FFFFFF;
  caps.MaxTextureBlendStages = caps.MaxSimultaneousTextures = 8;
  caps.VertexProcessingCaps = VTXPCAPS_TEXGEN | VTXPCAPS_MATERIALSOURCE7 | VTXPCAPS_DIRECTIONALLIGHTS |
                              VTXPCAPS_POSITIONALLIGHTS | VTXPCAPS_LOCALVIEWER;
  caps.MaxActiveLights = 8;
  caps.MaxPointSize = 64.0f;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = 16;
  caps.MaxStreamStride = 255;
  caps.VertexShaderVersion = vs_version(1, 1);
  caps.MaxVertexShaderConst = 96;
  caps.PixelShaderVersion = ps_version(1, 1);
  caps.MaxPixelShaderValue = 1.0f;
}

// An OK entry also takes a turn: queuing OK twice and then a failure makes the third call of that
// operation fail. A count of zero or less queues nothing.
void RecordingScript::Queue(Op op, Result result, int times) {
  for (int i = 0; i < times; ++i) answers_.push_back({op, result});
}

void RecordingScript::LoseDevice(int waits) {
  lost_ = true;
  lostWaits_ = waits;
}

// Takes the oldest queued answer for this operation, passing over entries for others, so the order
// in which different operations were queued doesn't matter. Without an entry the answer is OK.
Result RecordingScript::Record(Op op, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
  Result answer = OK;
  for (auto it = answers_.begin(); it != answers_.end(); ++it)
    if (it->first == op) {
      answer = it->second;
      answers_.erase(it);
      // The erase invalidates the iterator, so the loop must end here.
      break;
    }
  // Logs the scripted answer, not the final outcome: a call that is later refused for a bad
  // argument still stands in the log as OK.
  log_.push_back({op, {a, b, c, d, e}, answer});
  return answer;
}

Result RecordingScript::CooperativeLevel() {
  if (!lost_) return OK;
  // After LoseDevice(2), two polls return ERR_DEVICELOST and later ones ERR_DEVICENOTRESET. Each
  // poll uses up one wait, so extra polling shortens the first phase.
  if (lostWaits_ > 0) {
    --lostWaits_;
    return ERR_DEVICELOST;
  }
  return ERR_DEVICENOTRESET;
}

size_t RecordingScript::Count(Op op, size_t from) const {
  size_t n = 0;
  for (size_t i = from; i < log_.size(); ++i) n += log_[i].op == op;
  return n;
}

// The last argument is the start index in this overload and the longer ones, and has no default.
// With just one value after the operation, the overload above is chosen and that value is taken as
// the start index.
size_t RecordingScript::Count(Op op, uint32_t arg0, size_t from) const {
  size_t n = 0;
  for (size_t i = from; i < log_.size(); ++i) n += log_[i].op == op && log_[i].args[0] == arg0;
  return n;
}

size_t RecordingScript::Count(Op op, uint32_t arg0, uint32_t arg1, size_t from) const {
  size_t n = 0;
  for (size_t i = from; i < log_.size(); ++i)
    n += log_[i].op == op && log_[i].args[0] == arg0 && log_[i].args[1] == arg1;
  return n;
}

size_t RecordingScript::Count(Op op, uint32_t arg0, uint32_t arg1, uint32_t arg2, size_t from) const {
  size_t n = 0;
  for (size_t i = from; i < log_.size(); ++i)
    n += log_[i].op == op && log_[i].args[0] == arg0 && log_[i].args[1] == arg1 && log_[i].args[2] == arg2;
  return n;
}

// The index counts from the start of the log, not from `from`, so two results can be compared to
// check which call came first.
long RecordingScript::Find(Op op, size_t from) const {
  for (size_t i = from; i < log_.size(); ++i)
    if (log_[i].op == op) return static_cast<long>(i);
  return -1;
}

long RecordingScript::Find(Op op, uint32_t arg0, size_t from) const {
  for (size_t i = from; i < log_.size(); ++i)
    if (log_[i].op == op && log_[i].args[0] == arg0) return static_cast<long>(i);
  return -1;
}

std::string RecordingScript::Describe(size_t from) const {
  std::string text;
  char line[160];
  for (size_t i = from; i < log_.size(); ++i) {
    const RecordedCall& c = log_[i];
    // Prints the same index that Find returns. Text beyond the line buffer is cut off.
    snprintf(line, sizeof(line), "%4zu %s(%u, %u, %u, %u, %u)%s\n", i, op_name(c.op), c.args[0], c.args[1], c.args[2],
             c.args[3], c.args[4], c.result != OK ? " -> scripted failure" : "");
    text += line;
  }
  return text;
}

// Null clears the script and also deselects the back-end.
void use_recording(RecordingScript* script) {
  g_script = script;
  set_backend(script ? Backend::Recording : Backend::None);
}

namespace detail {
Driver* create_recording_driver() { return g_script ? new RecordingDriver(g_script) : nullptr; }
// Leaves *bytes unwritten when it returns false.
bool recording_video_memory(uint32_t* bytes) {
  if (!g_script || !g_script->videoMemoryKnown) return false;
  *bytes = g_script->videoMemory;
  return true;
}
}  // namespace detail

}  // namespace host::gfx
