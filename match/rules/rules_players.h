// Small null-safe reads of a player that the rules and statistics make all the time.
#pragma once

#include <cstdint>

#include "match/players/players.h"

namespace rulesplayers {

inline const Vec3 kOrigin{0.0f, 0.0f, 0.0f};

// The player's team index; 0 for nobody.
inline int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : 0; }
inline bool isKeeper(const AiPlayer* p) { return p && p->team && p->team->goalkeeper == p; }
// The body position; the origin for nobody.
inline const Vec3& positionOf(const AiPlayer* p) {
  const Vec3* at = p ? p->Position() : nullptr;
  return at ? *at : kOrigin;
}

}  // namespace rulesplayers
