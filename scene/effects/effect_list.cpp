// The program's effects and their draw order. Each effect is one object for the whole run; the registry
// takes them all when it is first used (an effect that registered itself from a static initialiser of
// this static library would never be linked: nothing refers to its object file).
#include "scene/effects/camera_confetti.h"
#include "scene/effects/effects.h"
#include "scene/effects/fireworks.h"
#include "scene/effects/strips.h"

namespace Effects::RM {

namespace {
void append(EffectRegistry& r, Effect* effect, int32_t list) {
  if (r.counts[list] < kListCapacity) r.lists[list][r.counts[list]++] = effect;
}
}  // namespace

// List 1 draws AtmosGlow, Balloons, CamFlash, then the paper and the fireworks, then LightGlow and
// PinLight; list 0 the Sun.
void AddBuiltInEffects(EffectRegistry& r) {
  append(r, &ConfettiEffect(), 1);
  append(r, &CameraConfettiEffect(), 1);
  append(r, &StreamersEffect(), 1);
  append(r, &FireworksEffect(), 1);
}

void RegisterBuiltIns() {
  ClearRegistry();
  AddBuiltInEffects(Registry());
}

}  // namespace Effects::RM
