// The program's effects and their draw order. Each effect is one object for the whole run; the registry
// takes them all when it is first used (an effect that registered itself from a static initialiser of
// this static library would never be linked: nothing refers to its object file).
#include "scene/effects/balloons.h"
#include "scene/effects/camera_confetti.h"
#include "scene/effects/effects.h"
#include "scene/effects/fireworks.h"
#include "scene/effects/glows.h"
#include "scene/effects/strips.h"

namespace Effects::RM {

namespace {
void append(EffectRegistry& r, Effect* effect, int32_t list) {
  if (r.counts[list] < kListCapacity) r.lists[list][r.counts[list]++] = effect;
}
}  // namespace

void AddBuiltInEffects(EffectRegistry& r) {
  append(r, &AtmosGlowEffect(), 1);
  append(r, &BalloonsEffect(), 1);
  append(r, &CamFlashEffect(), 1);
  append(r, &ConfettiEffect(), 1);
  append(r, &CameraConfettiEffect(), 1);
  append(r, &StreamersEffect(), 1);
  append(r, &FireworksEffect(), 1);
  append(r, &LightGlowEffect(), 1);
  append(r, &PinLightEffect(), 1);
  append(r, &SunEffect(), 0);
}

void RegisterBuiltIns() {
  ClearRegistry();
  AddBuiltInEffects(Registry());
}

}  // namespace Effects::RM
