// Stand-in of the shot model until it exists: the shot goes along its aimed heading with a bell-shaped
// direction error; and of the side tactics' cross-position tests.
#include "ai/defence/interface.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "foundation/tunables/game_keys.h"
#include "match/analysis/stats.h"
#include "match/core/engine_state.h"
#include "match/determinism/random.h"
#include "platform/core/sys.h"

#include <cmath>

namespace {

// Until the shot model's direction error exists, a shot misses its aim by a bell-shaped error whose
// spread (turns) grows as the shooter's accuracy (shot accuracy, long-shot accuracy beyond 864 units)
// falls and as an opponent presses him: 0.02 for a perfect, unpressed shooter, 0.07 at worst. Without
// it every shot of the stand-in went where it was aimed, and every one was on target.
float aimError(const AiPlayer* shooter, float distance) {
  const int32_t attribute = distance > 864.0f ? 36 : 15;
  const float accuracy = AiPlayer::GetAttributeScaled(shooter, attribute, false);
  const float pressure = AiPlayer::GetOpponentPressure(shooter, 0, nullptr, nullptr, -1);
  const float spread = 0.035f + 0.035f * (1.0f - std::fmin(std::fmax(accuracy, 0.0f), 1.0f)) + 0.03f * pressure;
  // Three uniform draws make a bell of spread 1.
  float sum = 0.0f;
  for (int32_t i = 0; i < 3; ++i) sum += SIMRAND_float(0.0f, 1.0f);
  return spread * 2.0f * (sum - 1.5f);
}

}  // namespace

// The shot model is not built: the shot goes along its aimed heading, turned by the stand-in's direction
// error, to the goal line it attacks, as hard as its power says, on the launched kick.
bool SHOT_take(AiPlayer* shooter, float aimedHeading, int32_t, float power, float, int32_t keeperFlag) {
  if (!shooter || !shooter->team) return false;
  const Vec3& ball = g_ballSim.livePos;
  const float goalZ = AiPlayer::GetAttackDirSign(shooter) * g_fieldGeometry.halfLength;
  aimedHeading += aimError(shooter, std::sqrt(ball.x * ball.x + (goalZ - ball.z) * (goalZ - ball.z)));
  const float c = MATH_cos(aimedHeading);
  // Along the heading as far as the goal line, or 2400 when the heading does not reach it.
  float d = c * (goalZ - ball.z) > 0.0f ? (goalZ - ball.z) / c : 2400.0f;
  if (d > 2400.0f) d = 2400.0f;
  const Vec3 target{ball.x + MATH_sin(aimedHeading) * d, 0.0f, ball.z + c * d};
  const float p = power < 0.0f ? 0.0f : power > 1.0f ? 1.0f : power;
  const float speed = 18.0f + 12.0f * p;
  int32_t time = static_cast<int32_t>(d / speed) + 1;
  if (time > 120) time = 120;
  const bool onTarget = std::fabs(target.x) < g_fieldGeometry.goalHalfWidth;
  STATS_recordShotAt(shooter->team->index, shooter->index, &ball, onTarget);
  BALL_launchKick(shooter, &target, time, 0.0f, KICK_KIND_SHOT, false, false);
  GK_reactToKick(shooter, static_cast<float>(keeperFlag), GK_KICK_SHOT, 0.0f, 1.0f);
  return true;
}

// The side tactics' position tests are not built: no point counts as a cross position.
bool TEAMAI_isCrossPosition(const AiPlayer*, const Vec3*) { return false; }
bool TEAMAI_isWideCrossPosition(const AiPlayer*, const Vec3*) { return false; }
