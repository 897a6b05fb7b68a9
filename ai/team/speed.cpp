// A player's top running speed in units per tick, without the ball and with it: his pace through a
// response curve, with the part above or below the base speed scaled by his stamina; on the hardest
// level a side without human players doubles that part instead of tiring.
#include "ai/team/interface.h"
#include "match/analysis/difficulty.h"
#include "match/core/maths.h"
#include "match/players/players.h"

namespace {

float topSpeed(const AiPlayer* p, int32_t curve, float base) {
  if (!p) return base;
  if (p->injured) return 7.0f;
  const float a = AIMATH_evalCurve(curve, AiPlayer::GetAttributeScaled(p, 11, true));
  const float f = AIMATH_evalCurve(19, p->stamina);
  if (DIFFICULTY_level() == 4 && p->team && p->team->humanCount == 0) return base + (a - base) * 2.0f;
  return base + (a - base) * f;
}

}  // namespace

float AiPlayer::GetSpeedFactor(const AiPlayer* p) { return topSpeed(p, 17, 8.0f); }

float AiPlayer::GetDribbleSpeedFactor(const AiPlayer* p) { return topSpeed(p, 18, 7.8f); }

bool TEAMAI_isOnRun(const AiPlayer* p) { return p && p->teamRunPlan == 1; }
