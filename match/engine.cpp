/*
 * Drives a football match from set-up to the end of each period and advances it tick by tick. The
 * order of work is held here, while most of the work goes out as numbered steps and queries
 * through a table of hooks, with fallback answers when no hook is set. Shared state lives in
 * g_aiEngine, g_matchPeriods and g_fieldGeometry. The calls build on each other: AI_init, then
 * AI_matchStart, then AI_halfStart for each period, then AI_tick, which hands whole ticks to
 * AI_update. The restart set-ups write the same state, and AI_reset releases what was opened.
 */
#include "match/engine.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/clock.h"
#include "match/command_stream.h"
#include "match/event_bus.h"
#include "match/field.h"
#include "match/momentum.h"
#include "match/random.h"
#include "platform/core/sys.h"

namespace {

// Starts with null slots, so steps do nothing and queries give their fallback answers until
// AI_setEngineHooks fills the table.
AiEngineHooks g_hooks{};
AI_BALLHOOK g_ballHook = nullptr;
AI_POSTTICKHOOK g_postTickHook = nullptr;
AI_AUDIOHOOK g_audioHook = nullptr;
AI_PLAYERKEYHOOK g_playerKeyHook = nullptr;
AiInitArgs g_initArgs{};

Mirelin& db() { return Mirelin::Instance(); }

// The pitch's size in pitch units; both must be positive and finite.
Tunable<float> kFieldWidth{"FIELD_WIDTH", 0.0f, TunableRange<float>{0.0f, std::numeric_limits<float>::max(), true}};
Tunable<float> kFieldLength{"FIELD_LENGTH", 0.0f, TunableRange<float>{0.0f, std::numeric_limits<float>::max(), true}};
// Simulation ticks per second, shifted by the game-speed option (0 slower, 2 faster, 3 fastest).
Tunable<int32_t> kGameSpeed{"GAME_SPEED", 50};
// The default of 1 matches no shifting case in MATCH_getTickRate, so it leaves GAME_SPEED as it
// is.
Tunable<int32_t> kGameSpeedOption{"OPTIONS/GAME_SPEED", 1, TunableFlags::kCreatedAtLoad};
Tunable<int32_t> kLinesmenShown{"OPTIONS/LINESMEN"};
Tunable<int32_t> kRefereeShown{"OPTIONS/REFEREE"};
// Practice: the computer side's players (the human side's are the shared "PRACTICE_PLAYERS").
Tunable<int32_t> kPracticePlayersCpu{"PRACTICE_PLAYERS_CPU", 0, TunableRange<int32_t>{0, 11}};
Tunable<int32_t> kOneOnOne{"ONE_ON_ONE", 0, "a debug layout of the players' brain pass"};
// A match taken up part-way through (the intervention scenario): its period and clock.
Tunable<int32_t> kInterveneGame{"INTERVENTION/INTERVENE_GAME"};
Tunable<int32_t> kInterveneHalf{"INTERVENTION/HALF"};
Tunable<int32_t> kInterveneMatchSecond{"INTERVENTION/CURRENT_GAME_SECOND"};
Tunable<int32_t> kIntervenePeriodSecond{"INTERVENTION/HALF_GAME_SECOND"};

}  // namespace

// Answers used when no queryInt hook is set. Teams, players and periods count from 0, so "nobody"
// has to be -1: callers test for >= 0, and a 0 here would name team 0 as the holder. For the other
// queries 0 reads as "no" or "inactive".
int32_t AI_defaultQueryInt(AiQuery query) {
  switch (query) {
    case AI_Q_HOLDER_TEAM:
    case AI_Q_HOLDER_PLAYER_ID:
    case AI_Q_RECEIVER_TEAM:
    case AI_Q_RECEIVER_PLAYER_ID:
    case AI_Q_SCHEDULED_TOUCH_TICKS:
    case AI_Q_SITUATION_PERIOD:
      return -1;
    case AI_Q_BALL_FLIGHT_AGE:
      return AI_QUERY_LONG_AGO;
    default:
      return 0;
  }
}

namespace {

// Stoppage minutes of periods 0 to 3: the first column whose running sum reaches the draw.
constexpr int32_t kStoppageOdds[4][4] = {{30, 45, 20, 5}, {10, 40, 40, 10}, {50, 45, 5, 0}, {50, 40, 10, 0}};

// The set-ups call this before they touch g_aiEngine, so a refused team leaves the running state
// as it was. It also guards the teamSide index, which has entries for 0 and 1 only.
bool validTeam(int32_t team, const char* who) {
  if (team == 0 || team == 1) return true;
  PRINT_printf(PRINT_CH_ALERT, "%s: refused team %d\n", who, team);
  return false;
}

// May be null when a queryPoint hook returns null; without a hook it is the address of
// ballFallback.
const Vec3* ballPosition() { return AI_queryPoint(AI_QP_BALL_POSITION); }

// Both points are written before the step runs, so a handler can already read the new spot through
// AI_getBallPlacement. ballFallback keeps ballPosition in agreement when there is no point hook.
void placeBall(const Vec3& point) {
  g_aiEngine.ballPlacement = point;
  g_aiEngine.ballFallback = point;
  AI_runStep(AI_STEP_BALL_PLACE);
}

// What every restart set-up does first.
void restartCommon(int32_t state, int32_t team, bool storeSide) {
  // Writes gameState directly, without the release, restart and stoppage steps of
  // MATCH_setGameState, and leaves previousGameState alone. The set-ups add their own spot and
  // ball placement after this returns.
  AiEngineState& e = g_aiEngine;
  e.gameState = state;
  e.restartState = state;
  e.restartTeam = team;
  // The team can be 2, meaning none, when a kick-off is set up before a side is chosen, so it is
  // checked before it indexes teamSide.
  if (storeSide && (team == 0 || team == 1)) e.restartSide = e.teamSide[team];
  e.engineFlags &= ~(AI_EF_SETUP | AI_EF_PERIOD_ENDED);
  e.teamUpdateParity = 0;
  e.holdingTicks = 0;
  e.slowHoldingTicks = 0;
  e.ownGoalScorer = nullptr;
  e.scorer = nullptr;
  e.goalWords[0] = e.goalWords[1] = 0;
  e.designatedReceiver = nullptr;
  e.shootoutKicker = 0;
  e.previousShootoutKicker = 0;
  e.restartTaker = nullptr;
  e.setPieceWords[0] = e.setPieceWords[1] = 0;
  e.setPieceRestartPending = 1;
  e.cameraFocus = ballPosition();
  // Records where the ball was before the restart moves it, which works because callers run
  // placeBall only after this function.
  if (const Vec3* ball = ballPosition()) e.restartOrigin = *ball;
  e.restartKickCountdown = 0;
  e.stoppageCountdown = 0;
  AI_runStep(AI_STEP_NOTIFY_RESET);
}

// The active test comes first so that a period number left or defaulted without a situation cannot
// match.
bool situationInPeriod(int32_t period) {
  return AI_queryInt(AI_Q_SITUATION_ACTIVE) && AI_queryInt(AI_Q_SITUATION_PERIOD) == period;
}

// Values that 0 would misstate are set by hand after the blanket reset: team 2 means no team, and
// -1 means no player or controller.
void resetEngineState() {
  AiEngineState& e = g_aiEngine;
  e = AiEngineState{};
  e.restartTeam = 2;
  e.lastActingController = -1;
  e.previousActingController = -1;
  e.possessionTeam = 2;
  e.possessionPlayer = -1;
  // Points into the same object, so it has to be set after the whole-struct assignment above,
  // which would overwrite it.
  e.cameraFocus = &e.ballFallback;
  e.teamSide[1] = 1;
  // Nothing runs before a match has started.
  e.matchFlags = AI_MF_NOT_RUNNING;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Hooks

void AI_setEngineHooks(const AiEngineHooks* hooks) { g_hooks = hooks ? *hooks : AiEngineHooks{}; }
const AiEngineHooks& AI_getEngineHooks() { return g_hooks; }

void AI_runStep(AiStep step, int32_t a, int32_t b) {
  if (g_hooks.step) g_hooks.step(step, a, b);
}

// A queryInt hook replaces the defaults completely, so it has to answer the queries it does not
// care about as well, for example by passing them to AI_defaultQueryInt.
int32_t AI_queryInt(AiQuery query, int32_t arg) {
  return g_hooks.queryInt ? g_hooks.queryInt(query, arg) : AI_defaultQueryInt(query);
}

float AI_queryFloat(AiFloatQuery query, int32_t arg) { return g_hooks.queryFloat ? g_hooks.queryFloat(query, arg) : 0.0f; }

// Callers must be ready for null: without a hook only the ball's position has an answer.
const Vec3* AI_queryPoint(AiPointQuery query, int32_t arg) {
  if (g_hooks.queryPoint) return g_hooks.queryPoint(query, arg);
  return query == AI_QP_BALL_POSITION ? &g_aiEngine.ballFallback : nullptr;
}

void AI_setHooks(AI_BALLHOOK ballHook, AI_POSTTICKHOOK postTickHook, AI_PLAYERKEYHOOK playerKeyHook) {
  g_ballHook = ballHook;
  g_postTickHook = postTickHook;
  g_playerKeyHook = playerKeyHook;
}

void AI_setAudioHook(AI_AUDIOHOOK hook) { g_audioHook = hook; }

int32_t AI_playerKey(int32_t team, int32_t playerId) { return g_playerKeyHook ? g_playerKeyHook(team, playerId) : -1; }

const AiInitArgs& AI_getInitArgs() { return g_initArgs; }

// ---------------------------------------------------------------------------------------------------
// Life cycle

bool AI_init(const AiMotionArchive* motionArchives, int32_t count, int32_t, int32_t collisionFileNum,
             int32_t lightingSet, int32_t, uint8_t online, void* globalBankArg) {
  // Single precision is the build's only precision (SSE2): nothing to switch.
  const float width = kFieldWidth.Get();
  const float length = kFieldLength.Get();
  // Checked before the command stream is opened or a step runs, so a bad pitch size leaves nothing
  // half started.
  if (!kFieldWidth.InRange(width) || !kFieldLength.InRange(length)) {
    PRINT_printf(PRINT_CH_ALERT, "AI_init: FIELD_WIDTH (%g) and FIELD_LENGTH (%g) must be positive; the match "
                 "engine is not started\n", static_cast<double>(width), static_cast<double>(length));
    return false;
  }
  // Opened ahead of the first step; the test lets AI_init run again without an AI_reset in
  // between.
  if (!AICMD_isOpen()) AICMD_open();
  g_initArgs = {motionArchives, count, collisionFileNum, lightingSet, online, globalBankArg};
  AI_runStep(AI_STEP_ANIM_INIT);
  AI_runStep(AI_STEP_SETPLAY_LOAD);
  AI_runStep(AI_STEP_DIFFICULTY_INIT);

  FIELD_freeCollision();
  g_fieldGeometry = FieldGeometry{};
  g_fieldGeometry.scale = 1.0f;
  g_fieldGeometry.benchFlag = 1.0f;
  if (!FIELD_init(width, length, collisionFileNum, lightingSet)) return false;

  // Comes before the creation steps and the option fields below, since a later reset would wipe
  // what they write into g_aiEngine.
  resetEngineState();
  std::memset(g_matchPeriods, 0, sizeof(g_matchPeriods));

  AI_runStep(AI_STEP_CREATE_TACTICS);
  AI_runStep(AI_STEP_CREATE_OFFICIALS);
  AI_runStep(AI_STEP_CREATE_PLAYERS);

  AI_runStep(AI_STEP_INIT_ACTION_TABLES);
  g_aiEngine.tickRate = kGameSpeed.Get();
  AI_runStep(AI_STEP_INIT_MOVE_GROUPS);
  g_aiEngine.linesmenShown = kLinesmenShown.Get() != 0;
  g_aiEngine.refereeShown = kRefereeShown.Get() != 0;
  g_aiEngine.online = online;
  AI_runStep(AI_STEP_CREATE_POSANA_GRID);
  AI_runStep(AI_STEP_INIT_PASS_TABLE);
  return true;
}

// Prepares the match but does not start the clock: AI_halfStart must follow, because it clears the
// flag that keeps AI_tick from calling AI_update.
void AI_matchStart() {
  AiEngineState& e = g_aiEngine;
  AI_runStep(AI_STEP_RESET_SETPIECE_POWER);
  SIMRAND_clearLast();
  e.tacticsEnabled = 1;

  // The clock's flags are cleared before the idle end-of-match state is entered, so that the match
  // stays stopped (flag 0x20) until its first period starts.
  e.matchFlags &= ~(AI_MF_SETPIECE | AI_MF_TIME_UP | AI_MF_RESERVED40);
  RULES_initMatch();

  AI_runStep(AI_STEP_SITUATION_START);
  const bool situation = AI_queryInt(AI_Q_SITUATION_ACTIVE) != 0;

  // The keys are tied to the engine's fields before the range check and the clamps below, which
  // read those fields.
  db().BindInt(kPracticeMode.Key(), &e.practiceMode);
  db().BindInt(kPracticePlayers.Key(), &e.practicePlayers);
  db().BindInt(kPracticePlayersCpu.Key(), &e.practicePlayersCpu);
  db().BindInt(kOneOnOne.Key(), &e.oneOnOne);
  // Modes run from 0, an ordinary match, to 18. A bad value is replaced both in the key and in the
  // field, so that readers of either agree.
  if (e.practiceMode < 0 || e.practiceMode > 18) {
    PRINT_printf(PRINT_CH_ALERT, "AI_matchStart: PRACTICE_MODE %d is not a practice mode; playing a match\n",
                 e.practiceMode);
    db().SetInt(kPracticeMode.Key(), 0);
    e.practiceMode = 0;
  }
  e.drillRestartTick = 0;
  if (e.practiceMode == 1 || e.practiceMode == 2) {
    db().SetInt(kPracticePlayers.Key(), 11);
    db().SetInt(kPracticePlayersCpu.Key(), 11);
  } else if (e.practiceMode == 4) {
    db().SetInt(kPracticePlayers.Key(), 11);
    db().SetInt(kPracticePlayersCpu.Key(), 0);
  }
  // Player counts pick team slots: keep them to a side's eleven.
  e.practicePlayers = std::clamp(e.practicePlayers, 0, 11);
  e.practicePlayersCpu = std::clamp(e.practicePlayersCpu, 0, 11);

  e.cameraFocus = ballPosition();
  e.engineFlags &= ~AI_EF_PAUSED;

  e.clock.nextPeriod = 0;
  int32_t next = 0;
  // The first source that applies wins: a situation, then an intervention, then practice modes 1
  // and 2, which begin at period 4. With none of them the match begins at period 0.
  if (situation) {
    next = AI_queryInt(AI_Q_SITUATION_PERIOD);
  } else if (kInterveneGame.Get() == 1) {
    next = kInterveneHalf.Get();
  } else if (e.practiceMode == 1 || e.practiceMode == 2) {
    next = 4;
  }
  // The number later indexes g_matchPeriods, so a value from a hook or a setting is checked here;
  // the default answer of -1 also ends up at period 0.
  if (next < 0 || next >= MATCH_PERIODS) {
    PRINT_printf(PRINT_CH_ALERT, "AI_matchStart: period %d does not exist; starting at the first\n", next);
    next = 0;
  }
  MATCH_setPeriod(next);

  // With length and seconds both 0, the first AI_halfStart adds 0 - 0 to matchSeconds, so no
  // earlier match leaks into the new clock.
  e.clock.periodLength = 0;
  e.clock.matchSeconds = 0;
  e.clock.periodSeconds = 0;
  e.clock.secondTicks = 0;
  e.clock.currentPeriod = 0;
  e.matchTick = 0;
  e.lastActingController = -1;

  // Runs after matchTick is back at 0. The rows get ticks in the period before 0, and each is
  // redrawn once matchTick reaches its tick plus its period.
  SIMRAND_initPeriodic();
  AI_runStep(AI_STEP_SUBS_ALLOWANCE);
  AI_runStep(AI_STEP_CLEAR_BOOKING_PENDING);
  AI_runStep(AI_STEP_BUILD_TEAMS);
  AI_runStep(AI_STEP_OFFICIALS_MATCH_START);
  AI_runStep(AI_STEP_BALL_TABLES);
  AI_runStep(AI_STEP_GK_RESET);
  AI_runStep(AI_STEP_TEAM_RESET_PLAYERS, 0);
  AI_runStep(AI_STEP_TEAM_RESET_PLAYERS, 1);
  AI_runStep(AI_STEP_PITCH_ZONE_RESET);
  AI_runStep(AI_STEP_SETPLAY_FORMATION_START);
  // Tested in this order, so a situation that begins in period 4 still passes 6, not 2.
  MATCH_setupPeriods(situation ? 6 : e.clock.nextPeriod == 4 ? 2 : 0);
  AI_runStep(AI_STEP_DIFFICULTY_MATCH_START);
  AI_runStep(AI_STEP_SITUATION_ANALYSIS_START);
  AI_runStep(AI_STEP_TEAM_AI_MATCH_START);

  // A category that is already set is kept and uses no draw, so the random sequence that follows
  // depends on whether it was set.
  if (e.matchCategory == 0) e.matchCategory = SIMRAND_range(1, 2);
  for (int side = 0; side < 2; ++side) {
    const int32_t id = AI_queryInt(AI_Q_SHEET_TEAM_ID, side);
    // Three team ids get a floor of 80 instead of 45. The range includes both ends, so morale is
    // 80 to 100 or 45 to 100.
    const int32_t m = id == 1337 || id == 1343 || id == 105035 ? 80 : 45;
    e.morale[side] = SIMRAND_range(m, 100);
  }
  db().SetInt(kMomentumEnabled.Key(), kMomentumEnabled.Get() != 0 ? 1 : 0);
  // Morale never exceeds 100, so each value fits in a byte: 60 and 90 are packed as 60 + 90 * 256
  // = 23100.
  AI_runStep(AI_STEP_MOMENTUM_START, e.matchCategory, e.morale[0] | e.morale[1] << 8);
  AI_runStep(AI_STEP_CONTROLLERS_MATCH_START);
}

// Starts the period named by clock.nextPeriod and lets the ticks run. A number outside the table
// is refused before anything changes, which is also what happens once nextPeriod has moved past
// the last row.
void AI_halfStart() {
  AiEngineState& e = g_aiEngine;
  AiClock& clock = e.clock;
  const int32_t p = clock.nextPeriod;
  if (p < 0 || p >= MATCH_PERIODS) {
    PRINT_printf(PRINT_CH_ALERT, "AI_halfStart: no period %d to start\n", p);
    return;
  }
  // Copied by value, so the length, kind and side used below stay the same whatever the steps do
  // to the table.
  const MatchPeriod row = g_matchPeriods[p];
  const bool situationHere = situationInPeriod(p);
  AI_runStep(AI_STEP_CLEAR_FOUL_TOLERANCE);
  if (!situationHere) MATCH_setupKickOff();

  if (kInterveneGame.Get() == 1) {
    db().SetInt("INTERVENTION/INTERVENE_RUNSCRIPT", 1);
    clock.matchSeconds = kInterveneMatchSecond.Get();
    clock.periodSeconds = kIntervenePeriodSecond.Get();
  } else if (situationHere) {
    const int32_t minute = AI_queryInt(AI_Q_SITUATION_MINUTE);
    // The situation's minute is measured back from the period's end. With a length of 600, 45
    // minutes and minute 9, f is 600 * 9 / 45 = 120, so the clock starts at 480. At least 10
    // seconds are left to play, and the product is taken in 64 bits. A row with 0 minutes would
    // divide by zero, so it leaves the clock alone.
    if (row.minutes > 0) {
      const int32_t f = static_cast<int32_t>(static_cast<int64_t>(row.length) * minute / row.minutes);
      clock.periodSeconds = row.length - std::max(f, 10);
      clock.matchSeconds += clock.periodSeconds;
    }
    AI_runStep(AI_STEP_SITUATION_PERIOD_START);
  } else {
    db().SetInt("INTERVENTION/INTERVENE_RUNSCRIPT", 0);
    // The previous period counts at its nominal length (less after stoppage time).
    clock.matchSeconds += clock.periodLength - clock.periodSeconds;
    // Cleared only after the sum above has used the old value. A period of nominal length 2700
    // that ran to 2760 adds -60, which takes matchSeconds from 2760 back to 2700.
    clock.periodSeconds = 0;
  }

  clock.stoppageSeconds = 0;
  // The test also keeps p inside kStoppageOdds. Later periods get no stoppage time and use no
  // draw.
  if (p <= 3) {
    const int32_t r = SIMRAND_get() % 100;
    int32_t minutes = 5, sum = 0;
    for (int col = 0; col < 4; ++col) {
      // For period 0 the sums run 30, 75, 95, 100: a draw of 30 gives 1 minute, 31 gives 2, and 80
      // gives 3, or 180 seconds. Each row adds up to 100 and r is at most 99, so a column is
      // always found and the initial 5 is never kept. A new row must keep that total.
      sum += kStoppageOdds[p][col];
      if (sum >= r) {
        minutes = col + 1;
        break;
      }
    }
    clock.stoppageSeconds = minutes * 60;
  }

  clock.currentPeriod = p;
  e.matchFlags &= ~(AI_MF_TIME_UP | AI_MF_PERIOD_ENDED | AI_MF_NOT_RUNNING | AI_MF_RESERVED40);
  e.matchFlags |= AI_MF_STOPPAGE | AI_MF_SETPIECE;
  clock.periodLength = row.length;
  clock.periodKind = row.kind;
  clock.secondTicks = 0;
  // Fractions of a tick left from the previous period are dropped, so each period starts on a
  // whole tick.
  e.tickAccumulator = 0;
  e.sixtiethsAccumulator = 0;
  e.stepTicks = 0;
  clock.endNoted = 0;
  clock.refereeTimer = 0;
  clock.shootoutPeriod = row.kind == 4;

  // Any nonzero side counts as 1. In a shoot-out, kind 4, both teams get the same value; otherwise
  // they get opposite ones.
  const int32_t h = row.side != 0 ? 1 : 0;
  if (row.kind == 4) {
    e.teamSide[0] = e.teamSide[1] = h;
    e.gameState = AI_GS_SHOOTOUT_KICK;
    e.restartState = AI_GS_SHOOTOUT_KICK;
  } else {
    e.teamSide[0] = h;
    e.teamSide[1] = 1 - h;
  }
  AI_runStep(AI_STEP_TEAM_SET_SIDE, 0, e.teamSide[0]);
  AI_runStep(AI_STEP_TEAM_SET_SIDE, 1, e.teamSide[1]);
  AI_runStep(AI_STEP_POSSESSION_RESET);

  AI_runStep(AI_STEP_TEAM_RESET_PLAYERS, 0);
  AI_runStep(AI_STEP_TEAM_RESET_PLAYERS, 1);
  AI_runStep(AI_STEP_GK_RESET);
  AI_runStep(AI_STEP_BALL_RESET_FOR_PERIOD);
  AI_runStep(AI_STEP_OFFICIALS_PERIOD_START, row.kind);
  if (situationHere) AI_runStep(AI_STEP_SITUATION_PERIOD_HOOK);
  AI_runStep(AI_STEP_SUBS_PERIOD_START);

  // A shoot-out situation and a shoot-out period both begin with the shoot-out's own set-up; without it a
  // match level after extra time would wait at the penalty spot for ever.
  if (AI_queryInt(AI_Q_SITUATION_KIND) == 2 || row.kind == 4) {
    AI_runStep(AI_STEP_SHOOTOUT_START);
  } else {
    e.matchFlags |= AI_MF_STOPPAGE | AI_MF_SETPIECE;
    e.refereePhase = 0;
    // restartState holds the restart that is to follow, while gameState moves to the period start
    // below; MATCH_setGameState does not touch restartState. Modes 1 and 2 match no branch and
    // keep what is there.
    const int32_t mode = e.practiceMode;
    if (mode == 0 || mode == 3 || mode == 4) {
      e.restartState = AI_GS_KICKOFF;
    } else if (mode == 5 || mode == 6) {
      e.restartSpot.x = mode == 5 ? -1200.0f : 1200.0f;
      AI_runStep(AI_STEP_AWARD_CORNER, 1);
      e.restartState = AI_GS_CORNER;
    } else if (mode >= 7 && mode <= 18) {
      AI_runStep(AI_STEP_SETUP_DRILL_FREE_KICK, 1);
      e.restartState = AI_GS_FREEKICK;
    }
    // Only a state still at kick-off is moved on, so a step above that chose another game state
    // keeps it. A restartTeam of 2 becomes team 0 in the call.
    if (e.gameState == AI_GS_KICKOFF) MATCH_setGameState(AI_GS_PERIOD_START, e.restartTeam);
  }

  if (situationHere || e.gameState == AI_GS_PERIOD_START) {
    // The payload lives only in this block, so a listener that needs it later must copy it.
    PeriodStartPayload payload = {static_cast<uint8_t>(clock.shootoutPeriod ? 1 : 0), {0, 0, 0}, clock.currentPeriod};
    MATCHEVENT_fire(MEV_PERIOD_START, &payload);
  }

  AI_runStep(AI_STEP_TACTIC_PERIOD_START);
  AI_runStep(AI_STEP_MOMENTUM_PERIOD_START);
  AI_runStep(AI_STEP_ACTIONCMD_RESET);

  if (kInterveneGame.Get() == 1) {
    // Makes the intervention a one-time start: the next period takes the ordinary branch. It is
    // cleared this late because the clock set-up at the top of this function reads the same key.
    db().SetInt(kInterveneGame.Key(), 0);
    // The kick-off side of a restarted intervention game comes from the match's own generator, so
    // that it replays like every other decision.
    MATCH_setupGoalKick(SIMRAND_get() & 1);
    PeriodSetupPayload record{};
    record.nextPeriod = p;
    MATCHEVENT_fire(MEV_PERIOD_SETUP, &record);
  } else if (p == 0 || AI_queryInt(AI_Q_SITUATION_ACTIVE)) {
    MATCHEVENT_fire(MEV_PERIOD_SETUP, nullptr);
  }
  // Advanced last, because the kick-off set-up above reads nextPeriod as the period being started.
  // A shoot-out does not advance it, so another call starts the shoot-out row again.
  if (row.kind != 4) clock.nextPeriod = p + 1;
}

// The release step goes first, while the field's collision data and the command stream still
// exist.
void AI_reset() {
  AI_runStep(AI_STEP_RELEASE_ALL);
  FIELD_freeCollision();
  AICMD_close();
}

// ---------------------------------------------------------------------------------------------------
// Ticks

void AI_tick(int32_t amount, int32_t sixtieths) {
  AiEngineState& e = g_aiEngine;
  const bool paused = (e.engineFlags & AI_EF_PAUSED) != 0;
  // A drill pause in a practice mode lets ticks through even though the engine is paused; in an
  // ordinary match the pause flag alone decides.
  const bool drillStep = e.practiceMode != 0 && (e.engineFlags & AI_EF_DRILL_PAUSE);
  if (paused && !drillStep) return;
  SIMRAND_refreshPeriodic();
  AI_runStep(AI_STEP_NOTIFY_TICK);
  // The amount is in 16.16 ticks and its low 8 bits are discarded, not carried over: 0x100FF
  // counts as 0x10000, and an amount below 0x100 does not run an update.
  const int32_t whole = amount & ~0xFF;
  if (!(e.matchFlags & AI_MF_NOT_RUNNING) && whole > 0) AI_update(whole, sixtieths);
}

void AI_update(int32_t amount, int32_t sixtieths) {
  AiEngineState& e = g_aiEngine;
  // Added before the early return below, so a frame that completes no tick still leaves its mark
  // in the stream.
  AICMD_add(CMD_END_FRAME, nullptr, 0);

  // 16.16 accumulators, summed in 64 bits so that no argument can overflow them.
  int64_t ticks = static_cast<int64_t>(e.tickAccumulator) + std::max(amount, 0);
  int64_t sixty = static_cast<int64_t>(e.sixtiethsAccumulator) + std::max(sixtieths, 0);
  // Two calls of 0xC000 show the carry: the first gives 0 whole ticks and keeps 49152, the second
  // sums to 98304, which is 1 tick with 32768 kept.
  const int64_t n = ticks >> 16;
  if (n == 0) {
    e.tickAccumulator = static_cast<int32_t>(ticks);
    e.sixtiethsAccumulator = static_cast<int32_t>(std::min<int64_t>(sixty, INT32_MAX));
    return;
  }
  e.tickAccumulator = static_cast<int32_t>(ticks - (n << 16));
  // Sixtieths are taken to the nearest whole one (the remainder may go negative): the frame stepper's
  // 60 x 65536 / rate is rounded down, and truncating here would lose a sixtieth every 50 ticks.
  const int64_t sixths = (sixty + 0x8000) >> 16;
  // At rate 50 a tick brings 78643. Five of them sum to 393215, one short of 6 * 65536, and
  // rounding gives 1, 1, 2, 1, 1 with -1 left over: six sixtieths, where truncation would give
  // five.
  e.sixtiethsAccumulator = static_cast<int32_t>(sixty - (sixths << 16));
  e.stepTicks = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  e.stepSixtieths = static_cast<int32_t>(std::min<int64_t>(sixths, INT32_MAX));
  const int32_t step = e.stepTicks;

  AI_advanceActors();
  e.matchTick += step;
  // This countdown is held at 0, while the one below can end under it: 1 less a step of 2 is -1,
  // after which it stands still.
  e.restartKickCountdown = std::max(e.restartKickCountdown - step, 0);
  if (e.stoppageCountdown > 0) e.stoppageCountdown -= step;
  e.teamUpdateParity ^= 1;
  AI_runStep(AI_STEP_CONTROL_UPDATE_ALL);
  // The hook is called once per update, and its answer also decides whether the ball's contact
  // step runs further down.
  const bool ballHandled = g_ballHook && g_ballHook();
  if (!ballHandled) AI_runStep(AI_STEP_BALL_UPDATE);
  RULES_update();
  AI_runStep(AI_STEP_MOMENTUM_UPDATE);
  AI_runStep(AI_STEP_LINESMEN_UPDATE);

  const int32_t holderTeam = AI_queryInt(AI_Q_HOLDER_TEAM);
  // Both counts stand still while the ball has no holder or is out of play; restartCommon is where
  // they go back to 0. The slow count also restarts whenever the holder's animation value reaches
  // the limit.
  if (e.gameState == AI_GS_IN_PLAY && holderTeam >= 0 && !AI_queryInt(AI_Q_HOLDER_KEEPER_LINKED)) {
    if (AI_queryFloat(AI_QF_HOLDER_ANIM_VALUE) < 104857.0f)
      e.slowHoldingTicks += step;
    else
      e.slowHoldingTicks = 0;
    e.holdingTicks += step;
  }

  POSANA_updateBallTarget();
  if (e.tacticsEnabled) AI_runStep(AI_STEP_TACTICS, 1);
  AI_runStep(AI_STEP_SETPLAY_STATE_UPDATE);
  AI_runStep(AI_STEP_DIFFICULTY_UPDATE);
  AI_runStep(AI_STEP_LOOSEBALL_UPDATE);
  // From here each team phase runs for both sides before the next phase begins, so neither team
  // thinks before the other has had its movement update.
  AI_runStep(AI_STEP_TEAM_UPDATE, 0);
  AI_runStep(AI_STEP_TEAM_UPDATE, 1);
  // The comparison relies on the order of the game state values: a state numbered up to
  // AI_GS_PENALTY is included automatically.
  if (e.gameState <= AI_GS_PENALTY || e.gameState == AI_GS_IN_PLAY) AI_runStep(AI_STEP_AIMANAGER_UPDATE);
  if (e.gameState == AI_GS_IN_PLAY) AI_runStep(AI_STEP_CHASE_UPDATE);
  AI_runStep(AI_STEP_TEAM_UPDATE_MOVEMENT, 0);
  AI_runStep(AI_STEP_TEAM_UPDATE_MOVEMENT, 1);
  AI_runStep(AI_STEP_TEAM_RUN_BRAINS, 0);
  AI_runStep(AI_STEP_TEAM_RUN_BRAINS, 1);
  AI_runStep(AI_STEP_TEAM_RUN_THINK, 0);
  AI_runStep(AI_STEP_TEAM_RUN_THINK, 1);
  if (e.gameState == AI_GS_IN_PLAY) {
    // The lower bound matters because -1 means no touch is scheduled and would otherwise pass as
    // less than 20.
    const int32_t due = AI_queryInt(AI_Q_SCHEDULED_TOUCH_TICKS);
    if (due >= 0 && due < 20 && AI_queryInt(AI_Q_BALL_FLIGHT_AGE) > 30) AI_runStep(AI_STEP_IMMINENT_TOUCH);
  }
  if (!ballHandled) AI_runStep(AI_STEP_BALL_UPDATE_CONTACTS);
  AI_runStep(AI_STEP_HANDLE_INJURIES);
  AI_runStep(AI_STEP_PAD_NOTIFICATIONS);
  for (int side = 0; side < 2; ++side)
    if (AI_queryInt(AI_Q_FORMATION_CHANGED, side)) AI_runStep(AI_STEP_LINEUP_REBUILD, side);
  if (e.engineFlags & AI_EF_CONTROLLERS_CHANGED) {
    AI_runStep(AI_STEP_CONTROLLERS_CHANGED);
    AI_runStep(AI_STEP_TEAM_RESET_PLAYERS, 0);
    AI_runStep(AI_STEP_TEAM_RESET_PLAYERS, 1);
    e.engineFlags &= ~AI_EF_CONTROLLERS_CHANGED;
  }

  // Asked again because the steps since the first query may have changed who has the ball.
  // Possession goes to the holder, else to the receiver, else to 2 and -1; lastHolderTeam keeps
  // its old value while nobody holds the ball.
  const int32_t holder = AI_queryInt(AI_Q_HOLDER_TEAM);
  if (holder >= 0) {
    e.lastHolderTeam = holder;
    e.possessionTeam = holder;
    e.possessionPlayer = AI_queryInt(AI_Q_HOLDER_PLAYER_ID);
  } else if (AI_queryInt(AI_Q_RECEIVER_TEAM) >= 0) {
    e.possessionTeam = AI_queryInt(AI_Q_RECEIVER_TEAM);
    e.possessionPlayer = AI_queryInt(AI_Q_RECEIVER_PLAYER_ID);
  } else {
    e.possessionTeam = 2;
    e.possessionPlayer = -1;
  }
  AI_runStep(AI_STEP_STATS_TERRITORY, e.possessionTeam, e.possessionPlayer);
  AI_runStep(AI_STEP_BALL_HOLD_TIMERS);
  // The commentary director, after the players, the ball and the rules (it writes play kinds and ratings).
  if (g_audioHook) g_audioHook();
  if (g_postTickHook) g_postTickHook();

  if (e.gameState == AI_GS_IN_PLAY) {
    const Vec3* ball = ballPosition();
    const Vec3* body = holder >= 0 ? AI_queryPoint(AI_QP_HOLDER_POSITION) : nullptr;
    const float height = AI_queryFloat(AI_QF_BALL_HEIGHT);
    if (!body) {
      e.cameraFocus = ball;
    } else if (height <= 48.0f) {
      e.cameraFocus = body;
    } else if (height <= 160.0f) {
      // Between 48 and 160 the focus stays where it was, so it does not flicker near one limit. A
      // ball rising from 40 to 100 leaves it on the holder, 170 moves it to the ball, and falling
      // back to 100 keeps it there until 48. The test compares addresses, so a new holder in this
      // band gives the ball.
      e.cameraFocus = e.cameraFocus == body ? body : ball;
    } else {
      e.cameraFocus = ball;
    }
  }
  AI_runStep(AI_STEP_TEAM_HUD_STATE);
}

int32_t MATCH_getTickRate() {
  int32_t rate = kGameSpeed.Get();
  switch (kGameSpeedOption.Get()) {
    case 0: rate -= 4; break;
    case 2: rate += 4; break;
    case 3: rate += 8; break;
    default: break;
  }
  // With GAME_SPEED 50 the options 0 to 3 give 46, 50, 54 and 58. The lower limit keeps the rate
  // usable as a divisor.
  return std::clamp(rate, 1, 1000);
}

void AI_setTacticsEnabled(int32_t flag) { g_aiEngine.tacticsEnabled = flag; }
// Runs the tactics step whatever tacticsEnabled says; that flag is checked only in AI_update.
void AI_stepTacticsIdle() { AI_runStep(AI_STEP_TACTICS, 6); }

// ---------------------------------------------------------------------------------------------------
// Game states and restarts

void MATCH_setGameState(int32_t state, int32_t team) {
  AiEngineState& e = g_aiEngine;
  // Saved before the new state is written, because the holder is released below only on the way
  // out of open play.
  e.previousGameState = e.gameState;
  e.gameState = state;
  // Anything but 0 or 1, including the "no team" value 2, becomes team 0, which keeps the teamSide
  // index in range.
  if (team != 0 && team != 1) team = 0;
  e.restartTeam = team;
  e.restartSide = e.teamSide[team];
  e.stateChangeTick = e.matchTick;
  if (state == AI_GS_IN_PLAY) {
    AI_runStep(AI_STEP_RESTART_ROLES_CLEAR);
    e.engineFlags &= ~AI_EF_RESTART_PAIRED;
  } else if (e.previousGameState == AI_GS_IN_PLAY) {
    // The holder keeps the ball through the stoppage when bit 0x20 of the ball's flags is set.
    if (AI_queryInt(AI_Q_HOLDER_TEAM) >= 0 && !(AI_queryInt(AI_Q_BALL_FLAGS) & 0x20))
      AI_runStep(AI_STEP_BALL_RELEASE_HOLDER);
  }
  if (state == AI_GS_THROWIN) e.scorer = nullptr;
  for (int t = 0; t < 2; ++t) {
    // A side without players is skipped; the default answer is 0, so with no query hook neither
    // side gets these steps.
    if (!AI_queryInt(AI_Q_TEAM_HAS_PLAYERS, t)) continue;
    AI_runStep(AI_STEP_TEAM_SETUP_RESTART, t);
    if (state != AI_GS_IN_PLAY) AI_runStep(AI_STEP_TEAM_STOPPAGE, t);
  }
}

void MATCH_setupKickOff() {
  AiEngineState& e = g_aiEngine;
  // The team already in restartTeam takes the kick, so callers set it beforehand; restartSide is
  // left unchanged.
  restartCommon(AI_GS_KICKOFF, e.restartTeam, false);
  placeBall(g_fieldGeometry.centreSpot);
  // Has to follow restartCommon, which writes restartTeam itself. An answer other than 1 gives the
  // kick to team 0.
  if (situationInPeriod(e.clock.nextPeriod)) e.restartTeam = AI_queryInt(AI_Q_SITUATION_TEAM) == 1 ? 1 : 0;
}

void MATCH_setupThrowInAt(int32_t team, const Vec3* point) {
  // A null point is refused without a message, before any state changes.
  if (!validTeam(team, "MATCH_setupThrowInAt") || !point) return;
  restartCommon(AI_GS_THROWIN, team, true);
  placeBall(*point);
  g_aiEngine.restartSpot = *point;
  AI_runStep(AI_STEP_SITUATION_HANDLER, 2);
}

void MATCH_setupCorner(int32_t team, int32_t lateralSide) {
  if (!validTeam(team, "MATCH_setupCorner")) return;
  restartCommon(AI_GS_CORNER, team, true);
  const FieldGeometry& f = g_fieldGeometry;
  g_aiEngine.restartSpot.x = lateralSide == 1 ? -f.halfWidth : f.halfWidth;
  // A team on side 0 takes corners at +halfLength and goal kicks at -halfLength; side 1 is the
  // reverse. The ball itself is not placed here.
  g_aiEngine.restartSpot.z = g_aiEngine.teamSide[team] != 0 ? -f.halfLength : f.halfLength;
  AI_runStep(AI_STEP_CORNER_COUNT, team);
}

void MATCH_setupGoalKick(int32_t team) {
  if (!validTeam(team, "MATCH_setupGoalKick")) return;
  restartCommon(AI_GS_GOALKICK, team, true);
  const FieldGeometry& f = g_fieldGeometry;
  // Only z is chosen; x and y keep their values from the previous restart.
  g_aiEngine.restartSpot.z = g_aiEngine.teamSide[team] != 0 ? f.halfLength : -f.halfLength;
  AI_runStep(AI_STEP_SITUATION_HANDLER, 2);
}

void MATCH_setupPenaltyKick(int32_t team) {
  if (!validTeam(team, "MATCH_setupPenaltyKick")) return;
  restartCommon(AI_GS_PENALTY, team, true);
  AI_runStep(AI_STEP_SITUATION_HANDLER, 2);
}

void MATCH_setupFreeKickAt(int32_t team, const Vec3* point) {
  if (!validTeam(team, "MATCH_setupFreeKickAt") || !point) return;
  restartCommon(AI_GS_FREEKICK, team, true);
  g_aiEngine.restartSpot = *point;
  placeBall(*point);
  // Stamped before the step below, so its handler already sees the tick of this foul.
  g_aiEngine.foulRecordTick = g_aiEngine.matchTick;
  AI_runStep(AI_STEP_FREE_KICK_FOUL_RECORD, team);
}

const Vec3* AI_getBallPlacement() { return &g_aiEngine.ballPlacement; }

// Does not stop the ticks itself: AI_tick returns early only on AI_EF_PAUSED, and in a practice
// mode this flag overrides that pause.
void AI_pauseForDrill() {
  g_aiEngine.engineFlags |= AI_EF_DRILL_PAUSE;
  MATCHEVENT_fire(MEV_PAUSED_FOR_DRILL, nullptr);
}

void AI_resumeFromDrill() { g_aiEngine.engineFlags &= ~AI_EF_DRILL_PAUSE; }

// A drill pause shows the referee and linesmen even when their options are off. AI_update calls
// this before matchTick moves on, with stepTicks already set.
void AI_advanceActors() {
  const AiEngineState& e = g_aiEngine;
  const bool drill = (e.engineFlags & AI_EF_DRILL_PAUSE) != 0;
  AI_runStep(AI_STEP_ADVANCE_ACTORS, drill || e.refereeShown ? 1 : 0, drill || e.linesmenShown ? 1 : 0);
}

void POSANA_updateBallTarget() { AI_runStep(AI_STEP_POSANA_FEED); }
