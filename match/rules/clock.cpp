/*
 * Keeps the match's time and decides what the end of a period leads to. MATCH_setupPeriods fills
 * g_matchPeriods; RULES_update advances the clock, and past the period's length RULES_advanceClock
 * fires MEV_PERIOD_TIME_UP. RULES_onPeriodTimeUp answers it, holding back while RULES_mustPlayOn
 * says so; then RULES_endPeriod stores the result in g_aiEngine and starts the period-end
 * situation, which leads to RULES_setStateFromPeriodEnd. RULES_registerClockHandlers has to run
 * first, or the event doesn't reach its handler.
 */
#include "match/rules/clock.h"

#include <algorithm>
#include <cstring>

#include "ai/kicks/interface.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/ball_players.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/rules/officials.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/squads/situation.h"
#include "match/squads/team_sheet.h"

namespace {

// The match's rules: how a drawn match is decided (2 penalties, 3 extra time then penalties, 4 none), a
// league or final game, the clock shown (1: stops in stoppages), and the debug and soak lengths.
Tunable<int32_t> kTieMode{"TIEMODE"};
Tunable<int32_t> kDebugShootout{"DEBUG_SHOOTOUT"};
Tunable<int32_t> kLeagueFinalGame{"OPTIONS/LEAGUEFINALGAME"};
Tunable<int32_t> kLeagueGame{"OPTIONS/LEAGUEGAME"};
Tunable<int32_t> kHalfSeconds{"HALF_SECONDS", 0, TunableRange<int32_t>{0, 2700},
                               "a test length of every period, in seconds (above 1; at most a real half)"};
Tunable<int32_t> kSoakNormalLength{"SUPER_SOAK_NORMAL_LENGTH"};
Tunable<int32_t> kClockOption{"OPTIONS/CLOCK"};
Tunable<int32_t> kTurboMode{"UNLOCKABLES/TURBO_MODE"};
Tunable<int32_t> kNeverendingGame{"NEVERENDING_GAME"};
Tunable<int32_t> kNoExtraTime{"NO_EXTRA_TIME"};

// A half of more real minutes than a real half has would keep a run going for hours (and far longer ones
// overflow the seconds arithmetic).
constexpr int32_t kMaxHalfMinutes = 45;

void setRow(int row, int32_t minutes, int32_t kind, int32_t length, int32_t side, int32_t coin) {
  g_matchPeriods[row] = {minutes, kind, length, side, coin};
}

void setKinds(int32_t k1, int32_t k2, int32_t k3) {
  g_matchPeriods[1].kind = k1;
  g_matchPeriods[2].kind = k2;
  g_matchPeriods[3].kind = k3;
}

void toggleKickOffTeam() { g_aiEngine.clock.kickOffTeam = g_aiEngine.clock.kickOffTeam == 1 ? 0 : 1; }

// A draw's winner is 2 and so goes out as the not-won event, the same one as a win for side 1.
void firePeriodEnd(int32_t winner) {
  MATCHEVENT_fire(winner == 0 ? MEV_MATCH_WON_BY_SIDE0 : MEV_MATCH_NOT_WON_BY_SIDE0, nullptr);
}

void staminaAll(int32_t kind) {
  TEAM_updateStamina(TEAM_get(0), kind);
  TEAM_updateStamina(TEAM_get(1), kind);
}

int32_t sheetGoals(int side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  return s ? s->stats[4] : 0;
}
int32_t sheetEarlierGoals(int side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  return s ? s->earlierLegGoals : 0;
}

// What the clock would ask of parts not built yet answers as if they had nothing to report: the shell
// runs no demo and the match record has no away-goals rule.
bool demoMode() { return false; }
bool awayGoalsRule() { return false; }

}  // namespace

int32_t MATCH_halfLengthMinutes() { return std::clamp(kHalfLength.Get(), 0, kMaxHalfMinutes); }

// The last branch fills all seven rows; a shoot-out or practice mode 4 writes one row and leaves
// the others. Type 6 without an active situation falls through to the branches after it.
void MATCH_setupPeriods(int32_t type) {
  AiClock& clock = g_aiEngine.clock;
  if (demoMode()) {
    setRow(0, 45, 1, 240, 1, 0);
    return;
  }
  if (type == 2) {
    const int32_t p = clock.nextPeriod;
    if (p >= 0 && p < MATCH_PERIODS) setRow(p, 0, 4, 0, 0, 1);
  } else if (type == 6 && (SituationMode::GetActive() != nullptr)) {
    SituationMode::SetupPeriods(g_matchPeriods);
  } else if (g_aiEngine.practiceMode == 4) {
    setRow(0, 4, 1, 240, 1, 0);
  } else {
    const int32_t h = MATCH_halfLengthMinutes();
    g_matchPeriods[0].minutes = 45;
    g_matchPeriods[0].kind = 0;
    g_matchPeriods[1].minutes = 45;
    if (kDebugShootout.Get()) {
      Mirelin::Instance().SetInt(kTieMode.Key(), 2);
      g_matchPeriods[0].kind = 4;
    }
    // RULES_periodResult reads these kinds: 0 goes on whatever the score, 1 ends the match even
    // when level, and the higher ones go on only when level. So in mode 3 a lead after row 1 or
    // row 3 wins the match, but a lead after row 2 does not.
    switch (kTieMode.Get()) {
      case 1: case 3: case 4: setKinds(2, 0, 2); break;
      case 2: setKinds(2, 4, 4); break;
      case 6: setKinds(2, 3, 3); break;
      case 7: setKinds(2, 2, 2); break;
      default: setKinds(1, 1, 1); break;
    }
    g_matchPeriods[6].kind = 4;
    const int32_t extraKind = kLeagueFinalGame.Get() ? 3 : 4;
    g_matchPeriods[4].kind = extraKind;
    g_matchPeriods[5].kind = extraKind;
    g_matchPeriods[0].length = h * 60;
    g_matchPeriods[1].length = h * 60;
    if (kLeagueGame.Get()) {
      // Five of 45 minutes are a ninth of the half, h * 60 / 9 seconds. With h = 4 that is 26.67,
      // cut to 26; ten minutes get 53, because the doubling comes before the cut.
      const float third = static_cast<float>(h) * 6.6666665f;
      for (int row : {2, 3}) {
        g_matchPeriods[row].minutes = 5;
        g_matchPeriods[row].length = static_cast<int32_t>(third);
      }
      for (int row : {4, 5}) {
        g_matchPeriods[row].minutes = 10;
        g_matchPeriods[row].length = static_cast<int32_t>(third * 2.0f);
      }
      g_matchPeriods[6].minutes = 0;
    } else {
      for (int row : {2, 3}) {
        g_matchPeriods[row].minutes = 15;
        // Fifteen minutes are a third of 45 and get a third of the seconds: with h = 4, 80 against
        // 240. The shown clock so keeps the pace of the halves.
        g_matchPeriods[row].length = h * 20;
      }
      g_matchPeriods[4].length = 0;
      g_matchPeriods[5].length = 0;
    }
    g_matchPeriods[6].length = 0;
    for (int row = 0; row < 6; ++row) g_matchPeriods[row].side = row % 2 == 0 ? 1 : 0;
    const int32_t r = SIMRAND_get();
    // One draw serves six rows: the odd rows take its lowest bit, the even rows the opposite. With
    // r = 7 the even rows get 0 and the odd rows 1.
    for (int row = 0; row < 6; ++row) g_matchPeriods[row].coin = row % 2 == 0 ? 1 - (r & 1) : (r & 1);
    g_matchPeriods[6].coin = 1;
  }
  // Test lengths, for every type. Row 4 keeps its length.
  const int32_t v = kHalfSeconds.Get();
  // 0 and 1 leave the table alone; 2 to 4 are raised to 5 seconds.
  if (v > 1) {
    for (int row : {0, 1, 2, 3, 5, 6}) g_matchPeriods[row].length = std::max(v, 5);
  }
  if (kSuperSoak.Get() != 0 && kSoakNormalLength.Get() == 0) {
    for (int row : {0, 1, 2, 3, 5, 6}) g_matchPeriods[row].length = 2;
  }
}

void MATCH_setPeriod(int32_t index) {
  if (index < 0 || index >= MATCH_PERIODS) return;
  AiClock& clock = g_aiEngine.clock;
  // Extra time is being skipped, yet MATCH_getClock would still add up the minutes of rows 2 and
  // 3: row 4 would start at 45 + 45 + 15 + 15 = 120 instead of 90.
  if (index == 4 && (clock.nextPeriod == 0 || clock.nextPeriod == 1)) {
    g_matchPeriods[2].minutes = 0;
    g_matchPeriods[3].minutes = 0;
  }
  clock.nextPeriod = index;
}

// Scales the played share of the period to its football minutes and adds the minutes of the rows
// before it. With 45 minutes in 240 seconds, 120 seconds and 25 ticks in row 0 give 45 * (30 +
// 7200) / 240 = 1355, or 22:35. After 250 seconds the value is 2812, so 2700 is shown and 112
// added.
int32_t MATCH_getClock(int32_t* shown, int32_t* added) {
  const AiClock& clock = g_aiEngine.clock;
  const int current = std::clamp(clock.currentPeriod, 0, MATCH_PERIODS - 1);
  int64_t past = 0;
  for (int row = 0; row < current; ++row) past += g_matchPeriods[row].minutes;
  const int64_t m = g_matchPeriods[current].minutes;
  const int64_t length = clock.periodLength;
  int64_t s = past * 60;
  // A zero length can't be divided by, so the clock then stays at the period's start. Multiplying
  // in 64 bits before dividing keeps the single seconds.
  if (length != 0) s += m * (static_cast<int64_t>(clock.secondTicks) * 60 / 50 + static_cast<int64_t>(clock.periodSeconds) * 60) / length;
  const int64_t end = (past + m) * 60;
  int64_t shownValue = s, addedValue = 0;
  if (s > end) {
    shownValue = end;
    addedValue = s - end;
  }
  if (shown) *shown = static_cast<int32_t>(shownValue);
  if (added) *added = static_cast<int32_t>(addedValue);
  return 0;
}

int32_t MATCH_getClockMinutes() {
  int32_t shown = 0;
  MATCH_getClock(&shown, nullptr);
  return shown / 60;
}

void RULES_update() {
  if (g_aiEngine.gameState == AI_GS_IN_PLAY) RULES_decayTolerances();
  if (!(g_aiEngine.engineFlags & AI_EF_DRILL_PAUSE)) {
    RULES_advanceClock(1);
    g_aiEngine.clock.refereeTimer += g_aiEngine.stepTicks;
    SITUATION_update();
  } else if (!RULES_isShootoutInProgress()) {
    RULES_advanceClock(1);
  }
  REFEREE_update();
}

void RULES_advanceClock(int32_t ticks) {
  AiEngineState& e = g_aiEngine;
  AiClock& clock = e.clock;
  // These returns skip the time-up events below as well, so the clock can't end a period while one
  // of the flags is set.
  if (e.matchFlags & (AI_MF_SETPIECE | AI_MF_PERIOD_ENDED | AI_MF_RESTART_SETUP)) return;
  if ((e.matchFlags & AI_MF_STOPPAGE) && kClockOption.Get() == 1) return;
  if (e.gameState == AI_GS_KICKOFF) return;
  clock.secondTicks += ticks;
  // In turbo mode the first second comes at 70 ticks and leaves 20, and 50 more reach 70 again.
  const int32_t threshold = kTurboMode.Get() != 0 ? 70 : 50;
  if (clock.secondTicks >= threshold) {
    ++clock.periodSeconds;
    ++clock.matchSeconds;
    clock.secondTicks -= 50;  // 50 also in turbo mode: only the first second is longer
    staminaAll(8);
  }
  // The flag holds this event to one firing while it stays set. The event below is repeated on
  // each counted tick, which lets its handler put off the end and be asked again.
  if (clock.periodSeconds >= clock.periodLength && !(e.matchFlags & AI_MF_TIME_UP)) {
    e.matchFlags |= AI_MF_TIME_UP;
    MatchEventRecord record{};
    MATCHEVENT_fire(MEV_PERIOD_LENGTH_REACHED, &record);
  }
  if (kNeverendingGame.Get() == 0 && (e.practiceMode == 0 || e.practiceMode == 4) &&
      clock.periodSeconds >= clock.periodLength) {
    MATCHEVENT_fire(MEV_PERIOD_TIME_UP, nullptr);
  }
}

// The first test that applies decides, so their order matters. A recent corner, penalty or free
// kick outranks the limit of length + 2 * g; a ball heading for goal or a holder in the penalty
// area does not.
bool RULES_mustPlayOn() {
  const AiEngineState& e = g_aiEngine;
  const AiClock& clock = e.clock;
  if (e.practiceMode == 4) return false;
  if (TEAMSHEET_isForfeited(0) || TEAMSHEET_isForfeited(1)) return false;
  if (e.gameState != AI_GS_IN_PLAY) return true;
  // The allowance is at least 60 seconds and grows with the time played. With a length of 240 the
  // limit below is met at 360 seconds; with 2700 it is met at 3238, where g is 269 and 2700 + 538
  // is reached.
  const int32_t g = std::max(clock.periodSeconds / 12, 60);
  const uint32_t elapsed = static_cast<uint32_t>(e.matchTick) - static_cast<uint32_t>(e.stateChangeTick);
  const int32_t before = e.previousGameState;
  const int64_t length = clock.periodLength;
  const int64_t s = clock.periodSeconds;
  const int32_t age = g_ballSim.flightAge;
  const Vec3* ball = &g_ballSim.livePos;
  const float z = ball ? ball->z : 0.0f;
  const float absZ = z < 0 ? -z : z;
  if ((before == AI_GS_CORNER || before == AI_GS_PENALTY || before == AI_GS_FREEKICK) && elapsed < 500) return true;
  // Lets the period end 51 to 149 ticks after a throw-in or goal kick if the ball is in the middle
  // third, even within the first ten seconds past the length.
  if (elapsed > 50 && elapsed < 150 && absZ < g_fieldGeometry.length / 6.0f &&
      (before == AI_GS_THROWIN || before == AI_GS_GOALKICK))
    return false;
  if (kNoExtraTime.Get() != 0) return false;
  if (s <= length + 10) return true;
  if (age > 250) return false;
  if (s >= length + 2 * g) return false;
  const int32_t ballFlags = static_cast<int32_t>(g_ballSim.ballFlags);
  const bool held = g_ballSim.holder != nullptr;
  if (ballFlags & 0x20) return true;
  if (!held && age < 30) return true;
  if (s >= length + g && absZ < 1200.0f) return false;
  if (RULES_anyPlayerInState5(0) || RULES_anyPlayerInState5(1)) return true;
  if (elapsed < 150 && before == AI_GS_KICKOFF) return true;
  if ((ballFlags & 0x4) || BALL_isHeadingForGoal()) return true;
  if (held) {
    const AiPlayer* holder = g_ballSim.holder;
    if (FIELD_inPenaltyArea(holder->Position())) return true;
    // A holder has 50 ticks in his own third and 100 elsewhere in his own half. After 60 ticks in
    // his own third he gets past this test and is stopped by the next.
    if (e.holdingTicks >= 100 && ballplayers::inOwnHalf(holder)) return false;
    if (ballplayers::inOwnThird(holder) && e.holdingTicks >= 50) return false;
    return true;
  }
  if (age > 400) return false;
  if (!BALL_isBouncePredicted()) return true;
  if (absZ >= 960.0f) return true;
  return g_ballSim.lastToucher != nullptr && AiPlayer::IsInAttackingRange(g_ballSim.lastToucher, nullptr);
}

void RULES_getScores(int32_t* home, int32_t* away) {
  int32_t h = sheetGoals(0);
  int32_t a = sheetGoals(1);
  if (kTieMode.Get() == 4) {
    // The goals of the earlier leg count as well: 1-0 now and 0-2 before compares as 1-2.
    const int32_t homeEarlier = sheetEarlierGoals(0);
    const int32_t awayEarlier = sheetEarlierGoals(1);
    const int32_t awayThisMatch = a;
    h += homeEarlier;
    a += awayEarlier;
    if (h == a && awayGoalsRule()) {
      // The goals each side scored away from home.
      h = homeEarlier;
      a = awayThisMatch;
    }
  }
  if (home) *home = h;
  if (away) *away = a;
}

int32_t RULES_compareScores(int32_t home, int32_t away) {
  if (home == away) return 2;
  return away > home ? 1 : 0;
}

// A forfeit comes before any score, and if both sides forfeit, side 1 is the winner. Kind 0
// returns before the scores are read. At 1-1, kind 1 gives a draw and the higher kinds go on.
void RULES_periodResult(PeriodResult* result) {
  if (!result) return;
  const bool forfeit0 = TEAMSHEET_isForfeited(0) != 0;
  if (forfeit0 || TEAMSHEET_isForfeited(1)) {
    *result = {2, AI_GS_FORFEIT, forfeit0 ? 1 : 0};
    return;
  }
  const int32_t kind = g_aiEngine.clock.periodKind;
  if (kind == 0) {
    *result = {1, AI_GS_PERIOD_OVER, 2};
    return;
  }
  int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  if (home == away) {
    *result = kind == 1 ? PeriodResult{2, AI_GS_DRAW, 2} : PeriodResult{1, AI_GS_PERIOD_OVER, 2};
    return;
  }
  // Writes a key, so a call that just wants to see the result, as in RULES_onPeriodTimeUp, sets it
  // too.
  if (kind == 4) Mirelin::Instance().SetInt("OPTIONS/GAMEENDINPK", 1);
  *result = {2, AI_GS_WON, away > home ? 1 : 0};
}

void RULES_endPeriod() {
  AiEngineState& e = g_aiEngine;
  PeriodResult r;
  RULES_periodResult(&r);
  e.clock.resultKind = r.kind;
  e.periodEndState = r.state;
  e.restartTeam = r.winner;
  e.clock.winner = r.winner;
  if (r.state != AI_GS_PERIOD_OVER) {
    e.matchFlags |= AI_MF_DECIDED;
    firePeriodEnd(r.winner);
  }
  staminaAll(5);
  e.engineFlags |= AI_EF_PERIOD_ENDED;
  // The ended flag stops RULES_advanceClock, so the time-up event isn't fired again for the same
  // period while it is set.
  e.matchFlags |= AI_MF_STOPPAGE | AI_MF_PERIOD_ENDED;
  e.restartState = AI_GS_STOPPAGE;
  MATCH_setGameState(AI_GS_STOPPAGE, e.clock.kickOffTeam);
  // Stoppage handler 7 presents the end of the period and calls RULES_setStateFromPeriodEnd.
  SITUATION_start(SITUATION_PERIOD_END);
}

void RULES_setStateFromPeriodEnd() {
  AiEngineState& e = g_aiEngine;
  // A keeper with the ball in his hands at the whistle lets it go: the next period's ball reset takes the
  // ball without releasing him, and he would start it believing he still holds it.
  RULES_dropBothKeeperBalls();
  REFEREE_placeForState(e.periodEndState);
  // Overrides the change of kick-off team made in RULES_onPeriodTimeUp.
  if (e.practiceMode != 0) e.clock.kickOffTeam = 0;
  MATCH_setGameState(e.periodEndState, e.clock.kickOffTeam);
}

void RULES_endMatchByScore(int32_t w) {
  AiEngineState& e = g_aiEngine;
  e.restartState = AI_GS_STOPPAGE;
  int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  const int32_t cmp = RULES_compareScores(home, away);
  if (cmp == 2) {
    e.periodEndState = AI_GS_LEVEL;
    e.clock.resultKind = 0;
    e.clock.winner = w;
  } else {
    e.periodEndState = AI_GS_WON;
    e.clock.resultKind = 2;
    // The level case was taken above, so cmp is 0 or 1 here and names the winner.
    e.clock.winner = cmp;
  }
  e.matchFlags |= AI_MF_DECIDED;
  e.restartTeam = e.clock.winner;
  firePeriodEnd(e.clock.winner);
  SITUATION_start(SITUATION_PERIOD_END);
}

// Takes on the result of a drawn match without a period played and enters its state directly, with
// no period-end situation. RULES_setStateFromPeriodEnd reads periodEndState and kickOffTeam, so
// both are filled before the call.
void RULES_initMatch() {
  AiEngineState& e = g_aiEngine;
  e.restartState = AI_GS_STOPPAGE;
  e.engineFlags |= AI_EF_PERIOD_ENDED;
  e.clock.kickOffTeam = 0;
  e.clock.resultKind = 2;
  e.periodEndState = AI_GS_DRAW;
  e.restartTeam = 2;
  e.clock.winner = 2;
  e.matchFlags |= AI_MF_STOPPAGE | AI_MF_PERIOD_ENDED | AI_MF_DECIDED;
  MATCHEVENT_fire(MEV_MATCH_NOT_WON_BY_SIDE0, nullptr);
  RULES_setStateFromPeriodEnd();
  e.matchFlags |= AI_MF_NOT_RUNNING;
}

// Called on each counted tick past the length. Once play may stop, endNoted records it and
// RULES_mustPlayOn isn't asked again, so a new attack no longer delays the whistle.
void RULES_onPeriodTimeUp(int32_t, void*) {
  AiEngineState& e = g_aiEngine;
  if (kClockOption.Get() == 1) {
    e.refereePhase = 8;
    // RULES_endPeriod hands kickOffTeam to the new game state, so the change has to come first.
    toggleKickOffTeam();
    RULES_endPeriod();
    return;
  }
  if (!e.clock.endNoted) {
    if (RULES_mustPlayOn()) return;
    e.clock.refereeTimer = 0;
    e.clock.endNoted = 1;
    PeriodResult r;
    RULES_periodResult(&r);
    PeriodEndPayload payload{{0.0f, 0.0f, 0.0f}, r.kind == 2 ? 1 : 0};
    if (const Vec3* ref = REFEREE_position()) payload.refereePosition = *ref;
    MATCHEVENT_fire(MEV_PERIOD_ENDING, &payload);
  }
  // Let a ball that is about to go out end the period by going out.
  if (BALL_goesOutNextTick() && e.gameState == AI_GS_IN_PLAY && e.clock.refereeTimer < 50) return;
  e.refereePhase = 8;
  toggleKickOffTeam();
  RULES_endPeriod();
}

void RULES_registerClockHandlers() { MATCHEVENT_register(MEV_PERIOD_TIME_UP, 0, RULES_onPeriodTimeUp); }
