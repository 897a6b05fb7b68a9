// The few helpers the attack decision and the run orders both work with: the match's tick, a clamp and
// a sign, a player's place (the origin for nobody), and the margin that keeps every run target on the
// pitch.
#pragma once

#include <cstdint>

#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace runmaths {

// Run targets keep this far inside the pitch, so that no runner is sent off it.
constexpr float kTargetMargin = 64.0f;

inline int32_t now() { return g_aiEngine.matchTick; }
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float signOf(float v) { return v < 0.0f ? -1.0f : 1.0f; }
inline const Vec3& pos(const AiPlayer* p) {
  static const Vec3 kNowhere{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : kNowhere;
}

}  // namespace runmaths
