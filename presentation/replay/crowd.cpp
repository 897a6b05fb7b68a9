/*
 * Gives crowd intensity and excitement from the goals, clock, crowd size and logged kinds that the
 * replay host reports at the time of the call. The one shared state is g_intensity, which
 * CROWD_loadIntensity clears and a loader callback fills later, so a missing file leaves its cells
 * at 0.
 */
#include "presentation/replay/crowd_intensity.h"

#include "foundation/system/asynchloader.h"
#include "platform/core/sys.h"
#include "presentation/replay/replay_host.h"

namespace {

CrowdIntensityTable g_intensity = {};
constexpr const char* kIntensityFile = "intensty.txt";

void onIntensityLoaded(void* buffer, int32_t size, int32_t, void*) {
  if (!buffer || size <= 0) {
    PRINT_alert("Crowd - %s could not be read\n", kIntensityFile);
    return;
  }
  CROWD_setIntensityText(static_cast<const char*>(buffer), static_cast<size_t>(size));
  if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Release(buffer);
}

}  // namespace

void CROWD_setIntensityText(const char* text, size_t size) { CROWD_parseIntensity(text, size, &g_intensity); }

void CROWD_loadIntensity() {
  CROWD_parseIntensity(nullptr, 0, &g_intensity);
  System::AsynchLoader* loader = System::AsynchLoader::Instance();
  if (!loader || !loader->FileExists(kIntensityFile)) {
    PRINT_alert("Crowd - %s is missing\n", kIntensityFile);
    return;
  }
  loader->Load("PRES::Choreo", kIntensityFile, 10, 0, onIntensityLoaded, nullptr, 0);
}

float CROWD_getIntensity(int32_t side) {
  ReplayHost& h = REPLAY_host();
  const int32_t s = side == 1 ? 1 : 0;
  // The difference is seen from the side asked for: at 2-1, side 0 looks up +1 and side 1 looks up
  // -1.
  return static_cast<float>(CROWD_intensityAt(g_intensity, h.ClockMinutes(), h.Goals(s) - h.Goals(s ^ 1),
                                              h.CrowdSizeClass() == 2));
}

float CROWD_getOverallIntensity() { return 0.5f * (CROWD_getIntensity(0) + CROWD_getIntensity(1)); }
int32_t CROWD_getIntensityLevel(int32_t side) { return static_cast<int32_t>(CROWD_getIntensity(side) + 0.5f); }
// Averaged first and rounded once: sides at 3 and 4 give 3.5, which becomes 4.
int32_t CROWD_getOverallLevel() { return static_cast<int32_t>(CROWD_getOverallIntensity() + 0.5f); }

int32_t CROWD_getExcitement(int32_t side, int32_t extraGoals) {
  ReplayHost& h = REPLAY_host();
  const int32_t s = side == 1 ? 1 : 0;
  return CROWD_excitementFor(h.Goals(s), h.Goals(s ^ 1), extraGoals, h.LoggedKinds());
}
