// Stamina, energy and fatigue. Stamina drops quickly with effort and recovers at rest; energy is a slowly
// falling ceiling that stamina never exceeds. The rates divide by the first period's real length, so the
// same effort costs the same share of a half whatever the half length.
#include <cmath>
#include <cstdio>

#include "ai/team/interface.h"
#include "ai/actions/interface.h"
#include "match/rules/clock.h"
#include "match/analysis/difficulty.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/subs.h"


namespace {

// Party tricks: tired players for the home [0] or the away [1] side (the first key switches them on).
Tunable<int32_t> kPartyFatigue1[2] = {Tunable<int32_t>{"PARTY_TRICKS/FATIGUE1_HOME"},
                                      Tunable<int32_t>{"PARTY_TRICKS/FATIGUE1_AWAY"}};
Tunable<int32_t> kPartyFatigue2[2] = {Tunable<int32_t>{"PARTY_TRICKS/FATIGUE2_HOME"},
                                      Tunable<int32_t>{"PARTY_TRICKS/FATIGUE2_AWAY"}};

// Indexed by team index. While a side's entry is true, its players' drains are skipped and those
// updates call recover instead.
bool g_noFatigue[2] = {false, false};

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// The fallback of 1 keeps the energy losses that divide by this from dividing by zero when no
// length is set.
float periodLength() {
  const int32_t l = g_matchPeriods[0].length;
  return l > 0 ? static_cast<float>(l) : 1.0f;
}

// A player without a team is judged by the switch of team 0.
bool noFatigue(const AiPlayer* p) {
  const int32_t t = p->team ? p->team->index : 0;
  return (t == 0 || t == 1) && g_noFatigue[t];
}

bool isMidfielder(const AiPlayer* p) { return POSITION_line(p->role) == 2; }
bool centralLane(const AiPlayer* p) {
  const int32_t lane = POSITION_lane(p->role);
  return lane >= 1 && lane <= 3;
}

// The drain of an effort for a midfielder: less in the middle, least on a wing.
float midfieldDrain(const AiPlayer* p, float c, float central, float wing) {
  if (!isMidfielder(p)) return c;
  return centralLane(p) ? central : wing;
}

// The gain goes with the square of energy, so a player at energy 0.5 recovers at a quarter of the
// rate he has at energy 1.
void recover(AiPlayer* p) {
  p->stamina = clampf(p->stamina + p->energy * p->energy * p->recoveryRate * 0.6f, 0.0f, 1.0f);
}

void loseEnergy(AiPlayer* p) {
  if (p->stamina < 1.0f) {
    const float role = isMidfielder(p) ? 0.75f : 1.5f;
    p->energy -= p->energy * (1.0f - (0.6f * p->stamina + 0.4f)) * (0.05f / periodLength()) * role;
  }
  p->energy = clampf(p->energy, 0.1f, 1.0f);
}

// The hardest level lets computer teams keep their stamina.
bool staminaKept(const AiPlayer* p) {
  return kDifficultyLevel.Get() == 4 && p->team && p->team->humanCount == 0;
}

// The clamp comes first because the curve reads the stamina. The sheet gets whole points of lost
// energy: 0.755 truncates to 75 and is stored as fatigue 25.
void finish(AiPlayer* p) {
  p->stamina = clampf(p->stamina, 0.0f, p->energy);
  p->fatigueFactor = AIMATH_evalCurve(16, p->stamina);
  TeamSheetPlayer* e = p->Entry();
  if (e) e->fatigue = 100 - static_cast<int32_t>(p->energy * 100.0f);
}

// Takes c as already adjusted for the role. Energy goes first, so its loss is worked out from the
// stamina before this tick's drain.
void drainTick(AiPlayer* p, float c) {
  loseEnergy(p);
  if (!staminaKept(p)) p->stamina -= c * p->stamina;
  finish(p);
}

}  // namespace

void TEAM_setNoFatigue(int32_t team, bool on) {
  if (team == 0 || team == 1) g_noFatigue[team] = on;
}

// Reverses what finish writes to the sheet: fatigue 25 gives energy 0.75, and a player with no
// sheet entry starts at 1.
void PLAYER_initFitness(AiPlayer* p) {
  if (!p) return;
  const TeamSheetPlayer* e = p->Entry();
  p->energy = 1.0f - static_cast<float>(e ? e->fatigue : 0) * 0.01f;
  p->recoveryRate = (static_cast<float>(AiPlayer::GetAttribute(p, 17, true)) * 0.01f + 1.0f) * (1.0f / 2250.0f);
  if (kPartyFatigue1[0].Exists()) {
    const int32_t side = p->team && p->team->index == 1 ? 1 : 0;
    float f = 1.0f;
    if (kPartyFatigue1[side].Get() != 0) f = 0.87f;
    // With both switches on the factor is 0.87 - 0.43 = 0.44; with only this one it is 0.57.
    if (kPartyFatigue2[side].Get() != 0) f -= 0.43f;
    p->energy *= f;
  }
}

void PLAYER_updateStamina(AiPlayer* p, int32_t kind) {
  if (!p) return;
  if (noFatigue(p)) {
    recover(p);
    return;
  }
  // c is the share of the current stamina to take away and g is a flat amount to add.
  float c = 0.0f, g = 0.0f;
  switch (kind) {
    case STAMINA_REST: g = p->energy * p->energy * p->recoveryRate * 0.6f; break;
    case STAMINA_RUN: c = 0.0015f; break;
    case STAMINA_DRIBBLE: c = 0.002f; break;
    case STAMINA_HEAVY: c = 0.15f; break;
    case STAMINA_EFFORT: c = 0.003f; break;
    // After the first period the gain of 1 refills stamina up to the energy ceiling, because
    // finish cuts off the excess.
    case STAMINA_PERIOD_END: g = g_aiEngine.clock.currentPeriod <= 1 ? 1.0f : 0.5f; break;
    case STAMINA_EXHAUSTED:
      p->energy = 0.1f;
      c = 1.0f;
      break;
    case STAMINA_INJURY:
      c = 0.5f;
      p->energy -= 0.1f;
      break;
    // As many of these calls as the period length has units add up to a loss of 0.04.
    case STAMINA_SECOND: p->energy -= 0.04f / periodLength(); break;
    default: break;
  }
  // The role scaling applies to every drain, so a run's 0.0015 becomes 0.001125 for a central
  // midfielder and 0.00075 for a wide one.
  c = midfieldDrain(p, c, c * 0.75f, c * 0.5f);
  if (c > 0.0f)
    loseEnergy(p);
  else
    p->energy = clampf(p->energy, 0.1f, 1.0f);
  // A team that keeps its stamina skips the gain as well as the drain, but finish still holds it
  // to the energy ceiling.
  if (!staminaKept(p)) p->stamina = g + p->stamina - c * p->stamina;
  finish(p);
}

int32_t TEAM_updateStamina(AiTeam* t, int32_t kind) {
  if (!t) return 0;
  const int32_t n = TEAM_countedPlayers(t);
  for (int32_t i = 0; i < n; ++i) PLAYER_updateStamina(t->players[i], kind);
  return n;
}

// One branch at most applies, in this order: fast dribble, sprint, contest for the ball, rest. A
// player above 7 but below sprinting speed who does neither of the others keeps his stamina
// unchanged.
void PLAYER_fitnessTick(AiPlayer* p) {
  if (!p || !p->actor) return;
  PLAYER_postIndicators(p);
  const float s = PLAYER_bodySpeed(p);
  // The second test keeps a motionless player with a maximum speed of 0 from counting as
  // sprinting.
  const bool sprinting = s >= 0.9f * p->actor->maxSpeed && s > 0.0f;
  p->sprintDistance = sprinting ? p->sprintDistance + s : 0.0f;
  if (ACTION_isDribbleFast(p) && s > 7.0f) {
    if (noFatigue(p)) return recover(p);
    return drainTick(p, midfieldDrain(p, 0.002f, 0.0015f, 0.001f));
  }
  if (sprinting) return PLAYER_updateStamina(p, STAMINA_RUN);
  if (!ACTION_isContestingBall(p)) {
    if (s <= 7.0f) PLAYER_updateStamina(p, STAMINA_REST);
    return;
  }
  if (noFatigue(p)) return recover(p);
  drainTick(p, midfieldDrain(p, 0.003f, 0.00225f, 0.0015f));
}

void TEAM_recoverBench(int32_t team) {
  const float h = static_cast<float>(MATCH_halfLengthMinutes());
  // One point of fatigue is removed every period ticks: 45-minute halves give 6000 ticks, 5-minute
  // halves 666. Very short halves can truncate to 0, which must return before the modulo.
  const int32_t period = static_cast<int32_t>(h * 6000.0f / 45.0f);
  if (period < 1 || g_aiEngine.gameState != AI_GS_IN_PLAY || g_aiEngine.matchTick % period != 0) return;
  TeamSheet* sheet = TEAMSHEET_get(team);
  if (!sheet) return;
  const int32_t n = sheet->playerCount < 0 ? 0 : sheet->playerCount;
  for (int32_t i = 0; i < n; ++i) {
    TeamSheetPlayer* e = sheet->GetPlayer(i);
    if (e && e->slot >= 32 && e->fatigue > 0) --e->fatigue;
  }
}

void TEAM_handleInjuries() {
  if (TEAM_getMatchMode() != 0) return;
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    if (!t || t->humanCount > 0) continue;
    const int32_t n = TEAM_countedPlayers(t);
    for (int32_t i = 0; i < n; ++i) {
      AiPlayer* p = t->players[i];
      // substitutionRequested limits each injured player to one change. When no bench player suits
      // his role it stays clear, so a later call tries again.
      if (!p || !p->injured || p->substitutionRequested || SUBS_getRemaining(team) <= 0) continue;
      const int32_t bench = TEAMSHEET_pickBenchPlayer(team, p->role);
      if (bench < 0) continue;
      SUBS_make(team, p->playerId, bench);
      p->substitutionRequested = 1;
      CPUMANAGER_setSubReason(team, 4);
    }
    CPUMANAGER_update(team);
    CPUMANAGER_updateDifficultyFactor(team);
  }
}
