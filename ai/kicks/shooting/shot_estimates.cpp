// The shot-on-goal estimates that the match's keeper expectation asks: how the keeper's chance is
// weighted, the late and long-range rolls, and the guard against a second goal from the spot of a
// recent one.
#include "ai/kicks/shooting/shot_common.h"
#include "ai/kicks/shooting/shot_state.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/stats.h"
#include "match/core/engine_state.h"
#include "match/rules/clock.h"
#include "match/squads/team_sheet.h"

using namespace shot;

namespace {

int32_t goalsOf(int32_t side) {
  const TeamSheet* sheet = TEAMSHEET_get(side);
  return sheet ? sheet->stats[STAT_GOALS] : 0;
}

// The fourth power by products.
float pow4(float m) {
  const float m2 = m * m;
  return m2 * m2;
}

}  // namespace

int32_t SHOT_saveChance(const AiPlayer* keeper) {
  if (!keeper || !keeper->team) return 1;
  const AiTeam* own = keeper->team;
  const AiTeam* other = own->opponent;
  float s;
  if (own->humanCount <= 0) {
    s = static_cast<float>(DIFFICULTY_getValue(0, own->index));
  } else {
    s = static_cast<float>(DIFFICULTY_getValue(27, own->index));
    if (other && other->humanCount <= 0) {
      const int32_t behind = goalsOf(other->index) - goalsOf(own->index);
      s *= 0.4f + 0.1f * static_cast<float>(behind < 0 ? 0 : behind > 4 ? 4 : behind);
    }
  }
  float v = (1.05f - 0.001f * static_cast<float>(AiPlayer::GetAttribute(keeper, 35, false))) *
            (1.15f - 0.003f * static_cast<float>(AiPlayer::GetAttribute(keeper, 13, false))) * s;
  const TeamShotState* shot = other ? TeamShotState::ForTeam(other->index) : nullptr;
  if (shot && shot->shooter) {
    AiPlayer* shooter = shot->shooter;
    v *= 1.2f - 0.003f * static_cast<float>(AiPlayer::GetAttribute(shooter, 15, false));
    const Vec3& ball = g_ballSim.livePos;
    if (shot->placedShot)
      v *= 0.65f;
    else if (DistXZ(BodyOf(keeper), ball.x, ball.z) > 800.0f)
      v *= 0.8f;
    // Outside the lines at 45 degrees from the posts.
    const Vec3 at = BodyOf(shooter);
    if (Abs(at.x) > kGoalHalfWidth + (g_fieldGeometry.halfLength - Abs(at.z))) v *= 0.65f;
    if (shot->immediate && AiPlayer::GetTouchCount(shooter) == 0) v *= 0.8f;
  }
  const int32_t percent = static_cast<int32_t>(v);
  return percent < 1 ? 1 : percent > 99 ? 99 : percent;
}

bool SHOT_rollCloseChance(float distance, int32_t ticks, float time) {
  const float w = static_cast<float>(ticks < 1 ? 1 : ticks);
  const float g = distance / w;
  if (g > 15.0f) return false;
  if (g < 2.0f && distance < 96.0f) return true;
  const int32_t r = SIMRAND_range(0, 100);
  float m = w / (time + 1.0f);
  if (m > 1.0f) m = 1.0f;
  const bool early = DIFFICULTY_earlyMatchTest();
  int32_t u = 10 * g_matchStats.goalCount + (early ? 20 : 0);
  if (u > 50) u = 50;
  float b = static_cast<float>(u) * pow4(m);
  if (early) b = 1.5f * b + 10.0f;
  if (DIFFICULTY_goallessTest()) b *= 0.25f;
  return static_cast<float>(r) < b;
}

bool SHOT_rollLongChance(float keeperDistance, float distance, float skill, int32_t ticks, float time) {
  if (distance < 96.0f || ticks > 30 || keeperDistance <= 0.0f) return false;
  float t = distance / keeperDistance * (125.0f - Clamp(skill, 0.0f, 100.0f)) * time /
            static_cast<float>(ticks + 1);
  t = Clamp(t, 2.0f, 25.0f);
  if (DIFFICULTY_earlyMatchTest()) t *= 0.25f;
  return static_cast<float>(SIMRAND_range(0, 100)) < t;
}

bool SHOT_nearEarlierGoal() {
  if (g_aiEngine.practiceMode != 0) return false;
  const MatchStats& m = g_matchStats;
  // The scoring list keeps every period's positions as the first half plays.
  Vec3 ball = g_ballSim.livePos;
  if (g_aiEngine.clock.currentPeriod & 1) ball = {-ball.x, ball.y, -ball.z};
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  for (int32_t i = 0; i < m.goalCount && i < STATS_GOALS_MAX; ++i) {
    const GoalEntry& goal = m.goals[i];
    if (Abs(goal.position.x - ball.x) >= 144.0f || Abs(Abs(goal.position.z) - Abs(ball.z)) >= 240.0f) continue;
    // A goal scored within the last period of play (its clock is the shown match clock).
    if (shown - goal.clock < 45 * 60) return true;
    if (SIMRAND_range(0, 100) > 50) return true;
  }
  return false;
}
