/*
 * Describes the graphics device: its adapter, display modes, usable texture formats and
 * capabilities, with corrections for certain adapters. Capture fills one static record and returns
 * its address, so a later capture overwrites what earlier pointers show. Two marks, for windowed
 * and full screen, tell GetDeviceInfo whether a record has been taken; when the wanted one is
 * missing it calls ProbeDevice, which briefly opens a device in a hidden window. ForgetDeviceInfo
 * puts everything but the adapter override back to the start.
 */
#include "qvgl/render/device_info.h"

#include <cstdio>
#include <cstring>

#include "host/window/window.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/system.h"

using namespace host::gfx;

namespace QVGL {

// The position in this table is the index into textureFormats, so a change of order changes what
// the entries there mean.
const Format kDeviceInfoFormats[DeviceInfo::kFormatCount] = {
    FMT_R8G8B8, FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_R5G6B5,     FMT_X1R5G5B5, FMT_A1R5G5B5, FMT_A4R4G4B4, FMT_R3G3B2,
    FMT_A8,     FMT_A8R3G3B2, FMT_X4R4G4B4, FMT_A8P8,       FMT_P8,       FMT_L8,       FMT_A8L8,     FMT_A4L4,
    FMT_V8U8,   FMT_L6V5U5,   FMT_X8L8V8U8, FMT_Q8W8V8U8,   FMT_V16U16,   FMT_W11V11U10, FMT_UYVY,    FMT_YUY2,
    FMT_DXT1,   FMT_DXT2,     FMT_DXT3,     FMT_DXT4,       FMT_DXT5,     FMT_D16_LOCKABLE, FMT_D32,  FMT_D15S1,
    FMT_D24S8,  FMT_D16,      FMT_D24X8,    FMT_D24X4S4,
};

}  // namespace QVGL

namespace {

DeviceInfo g_record;
DeviceInfo* g_fullScreenMark = nullptr;
DeviceInfo* g_windowedMark = nullptr;
DeviceInfo* g_lastReturned = nullptr;
// -1 means not asked yet; 0 means asked without an answer, so the question isn't repeated.
int64_t g_videoMemory = -1;
uint32_t g_adapterIdOverride = 0;

// The format must take exactly one unsigned value. A null or empty buffer drops the message, and a
// long one is cut to fit.
void note(char* buffer, size_t size, const char* format, uint32_t code) {
  if (buffer && size) snprintf(buffer, size, format, code);
}

bool in_range(uint32_t id, uint32_t low, uint32_t high) { return id >= low && id <= high; }

}  // namespace

DeviceInfo* DeviceInfo::Capture(Device* device, char* buffer, size_t bufferSize) {
  // Clearing first sets modeCount to 0 for CollectModes and leaves valid at 0 until the last step.
  // It also wipes the record that a mark may still point to.
  std::memset(&g_record, 0, sizeof(g_record));
  if (!device) {
    if (buffer && bufferSize) snprintf(buffer, bufferSize, "pDevice is NULL\n");
    return nullptr;
  }
  Driver* driver = nullptr;
  Result r = device->GetDirect3D(&driver);
  if (failed(r) || !driver) {
    note(buffer, bufferSize, "IDirect3DDevice8_GetDirect3D failed: err = 0x%x\n", static_cast<uint32_t>(r));
    return nullptr;
  }
  // The device holds its own reference; the record needs none.
  driver->Release();
  CreationParameters creation;
  r = device->GetCreationParameters(&creation);
  if (failed(r)) {
    note(buffer, bufferSize, "IDirect3DDevice8_GetCreationParameters failed: err = 0x%x\n", static_cast<uint32_t>(r));
    return nullptr;
  }
  g_record.adapterOrdinal = creation.AdapterOrdinal;
  AdapterIdentifier id;
  r = driver->GetAdapterIdentifier(creation.AdapterOrdinal, ENUM_NO_WHQL_LEVEL, &id);
  if (failed(r)) {
    std::memset(&g_record, 0, sizeof(g_record));
    note(buffer, bufferSize, "IDirect3D8_GetAdapterIdentifier failed: err = 0x%x\n", static_cast<uint32_t>(r));
    return nullptr;
  }
  g_record.vendorId = id.VendorId;
  g_record.deviceId = id.DeviceId;
  // Vendor in the upper half, device in the lower: 0x10DE and 0x0110 give 0x10DE0110, the form the
  // corrections compare.
  g_record.adapterId = id.VendorId << 16 | (id.DeviceId & 0xFFFF);
  // A driver that names no adapter of ours (none does here) takes the corrections set for the machine.
  if (g_record.adapterId == 0 && g_adapterIdOverride != 0) {
    g_record.adapterId = g_adapterIdOverride;
    g_record.vendorId = g_adapterIdOverride >> 16;
    g_record.deviceId = g_adapterIdOverride & 0xFFFF;
  }
  std::memcpy(g_record.description, id.Description, sizeof(g_record.description));
  // The copy fills the whole array, so the last byte is forced to zero in case the text had no end
  // within it.
  g_record.description[sizeof(g_record.description) - 1] = 0;
  g_record.CollectModes(driver);
  // Must come before the format check, which asks about textures for the current mode's format.
  device->GetDisplayMode(&g_record.currentMode);
  g_record.CheckTextureFormats(driver);
  r = device->GetDeviceCaps(&g_record.caps);
  if (failed(r)) {
    std::memset(&g_record, 0, sizeof(g_record));
    note(buffer, bufferSize, "IDirect3DDevice8_GetDeviceCaps failed: err = 0x%x\n", static_cast<uint32_t>(r));
    return nullptr;
  }
  // Needs both the adapter id and the capabilities, which it edits in place; any earlier and
  // GetDeviceCaps would overwrite the edits.
  g_record.ApplyAdapterQuirks();
  g_record.valid = 1;
  return &g_record;
}

// Modes that differ only in refresh rate share an entry holding the lowest and highest: 640x480 in
// one format at 60, 85 and 75 Hz becomes one entry, 60 to 85.
void DeviceInfo::CollectModes(Driver* driver) {
  const uint32_t count = driver->GetAdapterModeCount(adapterOrdinal);
  for (uint32_t i = 0; i < count; ++i) {
    DisplayMode m;
    if (failed(driver->EnumAdapterModes(adapterOrdinal, i, &m))) continue;
    if (modeCount >= kMaxModes) continue;  // a full table takes nothing more, not even a refresh rate
    DeviceModeEntry* entry = nullptr;
    for (int k = 0; k < modeCount; ++k)
      if (modes[k].width == m.Width && modes[k].height == m.Height && modes[k].format == m.Format) {
        entry = &modes[k];
        break;
      }
    if (entry) {
      if (m.RefreshRate > entry->highestRefresh) entry->highestRefresh = m.RefreshRate;
      if (m.RefreshRate < entry->lowestRefresh) entry->lowestRefresh = m.RefreshRate;
    } else {
      modes[modeCount++] = {1, m.Width, m.Height, m.RefreshRate, m.RefreshRate, m.Format};
    }
  }
}

void DeviceInfo::CheckTextureFormats(Driver* driver) {
  for (int i = 0; i < kFormatCount; ++i) {
    const Format f = QVGL::kDeviceInfoFormats[i];
    // A usable format is stored as its own value and an unusable one as 0, so the entry serves as
    // a flag too.
    textureFormats[i] =
        driver->CheckDeviceFormat(adapterOrdinal, DEVTYPE_HAL, currentMode.Format, 0, RTYPE_TEXTURE, f) == OK
            ? static_cast<int32_t>(f)
            : 0;
  }
}

// The changes touch the record alone, not the device: callers that go by the record avoid the
// features removed here.
void DeviceInfo::ApplyAdapterQuirks() {
  const uint32_t id = adapterId;
  if ((id >> 16) == 0x10DE && (id & 0xFFFF) >= 0x0100) quirkFlags |= 0x80;
  static const uint32_t kOneTexture[] = {0x003D00D1, 0x110B0004, 0x1033002A, 0x10330046, 0x121A0001,
                                         0x53335631, 0x5333883D, 0x53338A01, 0x80867800};
  for (uint32_t k : kOneTexture)
    if (id == k) caps.MaxSimultaneousTextures = 1;
  static const uint32_t kOneTextureNoWFog[] = {0x104C3D07, 0x3D3D0009, 0x12D20018, 0x12D20019, 0x10024742,
                                               0x10024744, 0x10024749, 0x10024C42, 0x10024C44, 0x10024C47};
  // Ranges include both ends: 0x10024750 lies in the first, so it is cut to one texture and loses
  // W fog.
  bool oneNoWFog = in_range(id, 0x1002474D, 0x10024751) || in_range(id, 0x10024C49, 0x10024C53);
  for (uint32_t k : kOneTextureNoWFog) oneNoWFog = oneNoWFog || id == k;
  if (oneNoWFog) {
    caps.MaxSimultaneousTextures = 1;
    caps.RasterCaps &= ~PRASTERCAPS_WFOG;
  }
  if (in_range(id, 0x10025041, 0x100250FE) || in_range(id, 0x10025241, 0x100252FE) ||
      in_range(id, 0x10025341, 0x100253FE))
    caps.RasterCaps &= ~PRASTERCAPS_WFOG;
  if (id == 0x10025144 || id == 0x10025157) caps.RasterCaps &= ~(PRASTERCAPS_WFOG | PRASTERCAPS_FOGTABLE);
  if (id == 0x53339102) caps.GuardBandLeft = caps.GuardBandTop = caps.GuardBandRight = caps.GuardBandBottom = 0.0f;
}

namespace QVGL {

// Stores the pointer, not a copy. A null mark makes the next GetDeviceInfo that needs it probe
// again.
void SetCaptureMark(bool windowed, DeviceInfo* record) { (windowed ? g_windowedMark : g_fullScreenMark) = record; }
DeviceInfo* GetCaptureMark(bool windowed) { return windowed ? g_windowedMark : g_fullScreenMark; }
DeviceInfo* GetLastDeviceInfo() { return g_lastReturned; }
void SetAdapterIdOverride(uint32_t adapterId) { g_adapterIdOverride = adapterId; }

// Gives 0 both before the first GetDeviceInfo and when the amount is unknown.
uint32_t GetVideoMemory() { return g_videoMemory > 0 ? static_cast<uint32_t>(g_videoMemory) : 0; }

void ForgetDeviceInfo() {
  g_fullScreenMark = g_windowedMark = g_lastReturned = nullptr;
  g_videoMemory = -1;
  std::memset(&g_record, 0, sizeof(g_record));
}

DeviceInfo* GetDeviceInfo() {
  if (g_videoMemory < 0) {
    uint32_t bytes = 0;
    g_videoMemory = host::gfx::video_memory(&bytes) ? bytes : 0;
  }
  QvglSystem* system = GetSystem();
  const bool windowed = system && system->GetProbeWindowed();
  // A missing mark costs a probe, and a failed probe ends in null, so callers must check the
  // result.
  if (!windowed && !g_fullScreenMark && !ProbeDevice(false)) return nullptr;
  if (windowed && !g_windowedMark && !ProbeDevice(true)) return nullptr;
  DeviceInfo* result = g_fullScreenMark;
  if (windowed && g_windowedMark) {
    result = g_windowedMark;
  } else if (!windowed && g_d3dDevice && GetCurrentDisplay()) {
    // With a device open, the display's mode decides: kinds 1 and 3 give the windowed mark, 0 and
    // 2 the full-screen one, anything else null.
    const int kind = GetCurrentDisplay()->GetModeKind();
    if (kind == 1 || kind == 3) result = g_windowedMark;
    else if (kind == 0 || kind == 2) result = g_fullScreenMark;
    else result = nullptr;
  }
  g_lastReturned = result;
  return result;
}

bool ProbeDevice(bool windowed) {
  QvglSystem* system = GetSystem();
  if (!system || !g_direct3D) return false;
  // With a device open, a probe display would reset that device into its own short-lived window.
  if (g_d3dDevice) {
    ReportError(0, "QVGL::ProbeDevice - a device is open: no probe\n");
    return false;
  }
  PCDisplay* display = system->CreateDisplay();
  if (!display) return false;
  display->SetColourBits(16);
  display->SetDepthBits(16);
  display->SetSize(640.0f, 480.0f);
  // The window system plays the part of the probe window's class.
  if (!host::video_init()) {
    // From here on a failure must undo what was made: the display goes, but video_quit isn't
    // called because video_init didn't succeed.
    system->DestroyDisplay(display);
    return false;
  }
  host::Window* window = host::window_create("QVGL PC Caps Retrieval", host::WINDOW_CENTRED, host::WINDOW_CENTRED, 100,
                                             100, host::WINDOW_HIDDEN, nullptr, nullptr);
  bool ok = window != nullptr;
  if (ok) {
    display->SetExternalWindow(&window);
    // Kinds 3 and 2 match the windowed and full-screen pairs that GetDeviceInfo tells apart.
    display->SetModeKind(windowed ? 3 : 2);
    ok = display->OpenInWindow(windowed, true);
    if (!ok) ReportError(0, "QVGL::ProbeDevice - no %s device could be made\n", windowed ? "windowed" : "full-screen");
  }
  // The temporary display and window go whether or not the probe worked.
  system->DestroyDisplay(display);
  if (window) host::window_destroy(window);
  host::video_quit();
  return ok;
}

}  // namespace QVGL
