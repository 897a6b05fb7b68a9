// The graphics-card probe: capability flags, card quirks and the video-mode table.
#include <cctype>
#include <cstring>
#include <string>

#include "foundation/system/tunable.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/system.h"
#include "scene/core/constants.h"
#include "scene/core/pool.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_internal.h"

const SGR_CardQuirk kSgrCardQuirks[35] = {
    {"voodoo", 1, 1, 0, 0, 1, 0, {}},
    {"rage,fury", 1, 1, 1, 0, 1, 0, {}},
    {"rage,pro", 1, 1, 1, 0, 1, 0, {}},
    {"xpert128", 1, 1, 1, 0, 1, 0, {}},
    {"xpert 128", 1, 1, 1, 0, 1, 0, {}},
    {"xpert,2000", 1, 1, 1, 0, 1, 0, {}},
    {"intel,810", 1, 1, 0, 0, 1, 0, {}},
    {"intel,865", 1, 0, 0, 0, 0, 3, {2, 3, 4}},
    {"sis,315", 1, 1, 0, 0, 1, 0, {}},
    {"viper", 1, 1, 0, 0, 1, 0, {}},
    {"velocity", 1, 1, 0, 0, 1, 0, {}},
    {"kyro", 1, 1, 0, 0, 0, 0, {}},
    {"3d,prophet", 1, 1, 0, 1, 0, 0, {}},
    {"parhelia", 1, 0, 0, 0, 0, 0, {}},
    {"matrox,g400", 1, 1, 0, 0, 0, 0, {}},
    {"matrox,g450", 1, 1, 0, 0, 0, 0, {}},
    {"matrox,g550", 1, 1, 0, 0, 0, 0, {}},
    {"all-in-wonder", 0, 0, 0, 1, 0, 0, {}},
    {"asus,extreme", 0, 0, 0, 1, 0, 0, {}},
    {"msi,rx", 0, 0, 0, 1, 0, 0, {}},
    {"visiontek,xtasy", 0, 0, 0, 1, 0, 0, {}},
    {"hightech,excalibur", 0, 0, 0, 1, 0, 0, {}},
    {"radeon", 0, 0, 0, 1, 0, 0, {}},
    {"radeon,7500", 1, 1, 0, 1, 0, 0, {}},
    {"radeon,7200", 1, 1, 0, 0, 0, 0, {}},
    {"radeon,7000", 1, 1, 0, 0, 0, 0, {}},
    {"radeon ve", 1, 1, 0, 0, 0, 0, {}},
    {"radeon,8500", 0, 0, 0, 1, 0, 0, {}},
    {"radeon,9100", 0, 0, 0, 1, 0, 0, {}},
    {"riva,tnt", 1, 1, 0, 0, 0, 0, {}},
    {"nvidia,geforce2", 0, 0, 0, 1, 0, 0, {}},
    {"nvidia,mx", 0, 0, 0, 1, 0, 0, {}},
    {"xabre", 1, 0, 0, 0, 0, 1, {4}},
    {"via,unichrome", 1, 1, 0, 0, 0, 0, {}},
    {"3dlabs,oxygen", 1, 1, 0, 0, 0, 0, {}},
};

namespace {

// Today's drivers name cards the old rows were never written for (a word such as "radeon" would cost
// a modern card its fog), so the table reads a description only when one is given here.
Tunable<const char*> kCardDescription{"SGR_CARD_DESCRIPTION", ""};

SGR_CardCaps g_caps;
uint32_t g_conversion = SGR_CONVERT_DXT1;
SGR_VideoModeEntry g_modes[SGR_VIDEO_MODES];
bool g_probed = false;
int32_t g_probedVideoMemory = 32;

void resetModes() {
  static const int32_t kSizes[5][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
  for (int i = 0; i < SGR_VIDEO_MODES; ++i) g_modes[i] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) g_modes[i] = {0, 0, kSizes[i][0], kSizes[i][1], 32};
}

struct ModesInit {
  ModesInit() { resetModes(); }
} g_modesInit;

// Every comma-separated token of the keywords occurs in the description.
bool rowMatches(const char* keywords, const std::string& description) {
  const char* p = keywords;
  while (*p) {
    const char* end = std::strchr(p, ',');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n > 0 && description.find(std::string(p, n)) == std::string::npos) return false;
    if (!end) break;
    p = end + 1;
  }
  return true;
}

}  // namespace

const SGR_CardCaps& SGR_getCardCaps() { return g_caps; }
bool SGR_wasCardProbed() { return g_probed; }
int32_t SGR_getProbedVideoMemory() { return g_probedVideoMemory; }
uint32_t SGR_getConversionMask() { return g_conversion; }
SGR_VideoModeEntry* SGR_getVideoModes() { return g_modes; }

// The hard shadows mask themselves through the stencil buffer (the shadow colours' draw), so the
// hardware draws them on a card with stencil that no quirk row denies player shadows; the shell has the
// soft shadows stand in for them everywhere else.
bool SGR_hasHardwareShadows() { return g_caps.stencil && g_caps.playerShadowsAllowed; }

void SGR_resetCardCaps() {
  g_caps = SGR_CardCaps{};
  g_probed = false;
  g_probedVideoMemory = 32;
  g_conversion = SGR_CONVERT_DXT1;
  resetModes();
  SGR_setFogAllowed(true);
  SGR_forceDirectionalLighting(0);
}

void SGR_applyDeviceInfo(const DeviceInfo* info, const char* description) {
  if (!info || !info->valid) {
    g_caps.usableAdapter = false;
    return;
  }
  g_caps.usableAdapter = info->caps.DeviceType != 3;
  std::string lower = description ? description : "";
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // Every matching row applies, in table order: the flags move one way only, while fog and the mode
  // list follow the last matching row.
  if (!lower.empty()) {
    for (const SGR_CardQuirk& row : kSgrCardQuirks) {
      if (!rowMatches(row.keywords, lower)) continue;
      if (row.noTripleBuffering) g_caps.tripleBufferingAllowed = false;
      if (row.lowEnd) g_caps.lowEnd = true;
      if (row.noShadows) g_caps.playerShadowsAllowed = false;
      if (row.halfSize) g_caps.halfSizeTextures = true;
      g_caps.fogAllowed = row.noFog == 0;
      for (int m = 0; m < SGR_VIDEO_MODES; ++m) {
        bool listed = false;
        for (int k = 0; k < row.excludedCount && k < 10; ++k) listed = listed || row.excluded[k] == m;
        g_modes[m].excluded = listed ? 1 : 0;
      }
    }
  }

  g_caps.vendorNotIdentified = info->vendorId == 0 || info->vendorId == 0xFFFFFFFFu;
  g_caps.shaders = (info->caps.VertexShaderVersion & 0xFFFF) != 0 && (info->caps.PixelShaderVersion & 0xFFFF) != 0;
  SGR_forceDirectionalLighting(g_caps.shaders ? 0 : 1);
  if (g_caps.vendorNotIdentified) g_caps.fogAllowed = false;
  SGR_setFogAllowed(g_caps.fogAllowed);
  g_caps.stencil = (info->caps.StencilCaps & 5) != 0;

  for (int i = 0; i < DeviceInfo::kFormatCount; ++i) {
    const uint32_t f = static_cast<uint32_t>(info->textureFormats[i]);
    if (f == host::gfx::FMT_DXT3) g_caps.dxt3Textures = true;
    if (f == host::gfx::FMT_DXT5) g_caps.dxt5Textures = true;
    if (f == host::gfx::FMT_A8R8G8B8) g_caps.argb32Textures = true;
  }
  g_conversion = SGR_CONVERT_DXT1;
  if (!g_caps.dxt3Textures) g_conversion |= SGR_CONVERT_DXT3;
  if (!g_caps.dxt5Textures) g_conversion |= SGR_CONVERT_DXT5;
  if (!g_caps.argb32Textures) g_conversion |= SGR_CONVERT_ARGB32;

  const int count = info->modeCount < DeviceInfo::kMaxModes ? info->modeCount : DeviceInfo::kMaxModes;
  for (int i = 0; i < count; ++i) {
    const DeviceModeEntry& mode = info->modes[i];
    if (!mode.valid) continue;
    for (SGR_VideoModeEntry& entry : g_modes) {
      if (entry.width != static_cast<int32_t>(mode.width) || entry.height != static_cast<int32_t>(mode.height)) continue;
      if ((mode.format == host::gfx::FMT_R5G6B5 && entry.depth == 16) ||
          (mode.format == host::gfx::FMT_X8R8G8B8 && entry.depth == 32))
        entry.available = entry.excluded ? 0 : 1;
    }
  }
}

void SGR_probeGraphicsCard() {
  // Without a display there is no card to judge: the flags keep their first values.
  if (!sgr_detail::ChooseBackend()) return;
  QVGL::SetMallocHook(SGR_allocHook);
  QVGL::SetFreeHook(SGR_freeHook);
  QvglSystem* system = QVGL::New<QvglSystem>("QVGL::probe system");
  if (!system) {
    g_caps.usableAdapter = false;
    return;
  }
  if (sgr_detail::Windowed()) system->SetProbeWindowed();
  system->Init();
  const DeviceInfo* info = QVGL::GetDeviceInfo();
  SGR_applyDeviceInfo(info, kCardDescription.Get());
  g_probed = info != nullptr;
  const int32_t megabytes = static_cast<int32_t>(QVGL::GetVideoMemory() >> 20);
  if (megabytes > 0) g_probedVideoMemory = megabytes;
  system->Shutdown();
  QVGL::Delete(system);
}
