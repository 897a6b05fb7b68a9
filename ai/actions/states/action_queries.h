// The strike and touch queries of the ball carrier that are flat functions; the per-player ones are
// AiPlayer's (match/players/players.h) and are defined beside them. Game thread only.
#pragma once

#include <cstdint>

namespace Animation {
class Sequence;
}

// How many ticks ahead a strike sequence looks for its touch: 1024 without a sequence; 1 for a kind-5
// sequence flagged 0x30 or a kind-6 one flagged 0x10; else 30.
int32_t STRIKE_touchAheadTicks(const Animation::Sequence* seq);
