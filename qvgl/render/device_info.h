// The capability record of the device made last: the adapter's identity, its display modes, the
// current mode, the device's capabilities with corrections for known adapters, and which of 36
// surface formats can be textures. QVGL::GetDeviceInfo makes a short-lived probe device first when
// no device exists yet, so that the game can read the record before it picks its display settings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/device.h"

struct DeviceModeEntry {
  int32_t valid;  // 1
  uint32_t width, height;
  uint32_t highestRefresh, lowestRefresh;
  uint32_t format;
};

struct DeviceInfo {
  static constexpr int kMaxModes = 256;
  static constexpr int kFormatCount = 36;

  int32_t valid;  // 1 after a complete capture
  char description[512];
  uint32_t adapterId;  // vendor id << 16 | low 16 bits of the device id
  uint32_t vendorId, deviceId;
  uint32_t adapterOrdinal;
  host::gfx::DisplayMode currentMode;
  host::gfx::Caps caps;
  uint32_t quirkFlags;  // 0x80: an NVIDIA adapter from device 0x0100 on
  int32_t modeCount;
  DeviceModeEntry modes[kMaxModes];
  int32_t textureFormats[kFormatCount];  // the format's value when a texture of it can be made, else 0

  // Fills the one record from a device; null with the reason in buffer (when given) on failure, the
  // record then cleared with valid 0.
  static DeviceInfo* Capture(host::gfx::Device* device, char* buffer, size_t bufferSize);
  void CollectModes(host::gfx::Driver* driver);
  void CheckTextureFormats(host::gfx::Driver* driver);
  void ApplyAdapterQuirks();
};

namespace QVGL {

// The 36 formats of DeviceInfo::textureFormats, in order.
extern const host::gfx::Format kDeviceInfoFormats[DeviceInfo::kFormatCount];

// The record for the kind of display in use, probing first when none was captured; null when no
// device can be made.
DeviceInfo* GetDeviceInfo();
// What GetDeviceInfo last returned (the texture and font code read the format list through it).
DeviceInfo* GetLastDeviceInfo();
// Total video memory in bytes as measured by the first GetDeviceInfo; 0 when not measured or not
// measurable.
uint32_t GetVideoMemory();
// A temporary display in a small hidden window opens a device of the kind and captures the record.
bool ProbeDevice(bool windowed);
// Where device creation keeps its capture: windowed kinds (1, 3) or full-screen ones (0, 2).
void SetCaptureMark(bool windowed, DeviceInfo* record);
DeviceInfo* GetCaptureMark(bool windowed);
// The adapter id the corrections use when the driver names none (ours never does): 0 unless set.
void SetAdapterIdOverride(uint32_t adapterId);
// Forgets the marks and the measured video memory (the system's shutdown).
void ForgetDeviceInfo();

}  // namespace QVGL
