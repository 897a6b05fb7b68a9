#include "match/core/engine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/analysis/analysis.h"
#include "match/ball/ball.h"
#include "match/ball/ball_players.h"
#include "match/players/body_links.h"
#include "match/rules/clock.h"
#include "match/determinism/command_stream.h"
#include "match/players/controllers.h"
#include "match/analysis/difficulty.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/analysis/momentum.h"
#include "match/analysis/notify.h"
#include "match/rules/officials.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/analysis/posana.h"
#include "match/determinism/random.h"
#include "match/setpieces/restart.h"
#include "match/rules/rules.h"
#include "match/setpieces/setplay.h"
#include "match/squads/situation.h"
#include "match/analysis/stats.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"

namespace {

AI_AUDIOHOOK g_audioHook = nullptr;
AI_CUTSCENEHOOK g_cutsceneHook = nullptr;
AI_PLAYERKEYHOOK g_playerKeyHook = nullptr;
AiInitArgs g_initArgs{};

Mirelin& db() { return Mirelin::Instance(); }

// The pitch's size in pitch units; both must be positive and finite.
Tunable<float> kFieldWidth{"FIELD_WIDTH", 0.0f, TunableRange<float>{0.0f, std::numeric_limits<float>::max(), true}};
Tunable<float> kFieldLength{"FIELD_LENGTH", 0.0f, TunableRange<float>{0.0f, std::numeric_limits<float>::max(), true}};
// Simulation ticks per second (kGameSpeed, engine.h), shifted by the game-speed option (0 slower, 2
// faster, 3 fastest).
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

// Stoppage minutes of periods 0 to 3: the first column whose running sum reaches the draw.
constexpr int32_t kStoppageOdds[4][4] = {{30, 45, 20, 5}, {10, 40, 40, 10}, {50, 45, 5, 0}, {50, 40, 10, 0}};

bool validTeam(int32_t team, const char* who) {
  if (team == 0 || team == 1) return true;
  PRINT_printf(PRINT_CH_ALERT, "%s: refused team %d\n", who, team);
  return false;
}

const Vec3* ballPosition() { return &g_ballSim.livePos; }

void placeBall(const Vec3& point) {
  g_aiEngine.ballPlacement = point;
  g_aiEngine.ballFallback = point;
  BALL_placeAt(AI_getBallPlacement(), false);
}

// The holder's team (-1: nobody holds the ball) and his index in it.
int32_t holderTeam() {
  const AiPlayer* p = g_ballSim.holder;
  return p ? (p->team ? p->team->index : 0) : -1;
}
int32_t holderIndex() { return g_ballSim.holder ? g_ballSim.holder->index : -1; }

bool teamHasPlayers(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t && t->playerCount > 0;
}

// The ticks to the ball's next scheduled touch when the player due to touch it plays for a side whose
// offside line is active (offside positions noted at the pass); -1 otherwise. The referee judges offside
// only through this: without it no offside was ever given.
int32_t scheduledTouchTicks() {
  AiPlayer* toucher = nullptr;
  int32_t tick = 0;
  if (!BALL_getScheduledTouch(&toucher, &tick, nullptr) || toucher == nullptr || toucher->team == nullptr ||
      toucher->team->offsideFlag == 0)
    return -1;
  return tick - g_aiEngine.matchTick;
}

const SituationMode* situation() { return SituationMode::GetActive(); }

// A situation that starts with a shoot-out would answer 2 here, but no field of the situation record
// says so (restart kind 2 is a corner, set-up kind 2 golden-goal extra time), so none does.
int32_t situationKind() { return 0; }

const Vec3* holderBodyPosition() { return g_ballSim.holder ? g_ballSim.holder->Position() : nullptr; }

// What every restart set-up does first.
void restartCommon(int32_t state, int32_t team, bool storeSide) {
  AiEngineState& e = g_aiEngine;
  e.gameState = state;
  e.restartState = state;
  e.restartTeam = team;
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
  e.gameFlowFlags = 0;
  e.cameraFocus = ballPosition();
  if (const Vec3* ball = ballPosition()) e.restartOrigin = *ball;
  e.restartKickCountdown = 0;
  e.stoppageCountdown = 0;
  NOTIFY_reset();
}

bool situationInPeriod(int32_t period) { return situation() && situation()->restartPeriod == period; }

void resetEngineState() {
  AiEngineState& e = g_aiEngine;
  e = AiEngineState{};
  e.restartTeam = 2;
  e.lastActingController = -1;
  e.previousActingController = -1;
  e.possessionTeam = 2;
  e.possessionPlayer = -1;
  e.cameraFocus = &e.ballFallback;
  e.teamSide[1] = 1;
  // Nothing runs before a match has started.
  e.matchFlags = AI_MF_NOT_RUNNING;
}

// Each start begins with the two sides as a new process has them: a human count, a line or a designation
// left from the match before would otherwise carry into this one.
void clearTeamRecords() {
  for (int32_t side = 0; side < 2; ++side) {
    // The controller lives in a seat of its own: end it before its pointer goes.
    TeamController::Destroy(&g_aiTeams[side]);
    g_aiTeams[side] = AiTeam{};
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Hooks

void AI_setPlayerKeyHook(AI_PLAYERKEYHOOK playerKeyHook) { g_playerKeyHook = playerKeyHook; }

void AI_setAudioHook(AI_AUDIOHOOK hook) { g_audioHook = hook; }
void AI_setCutsceneHook(AI_CUTSCENEHOOK hook) { g_cutsceneHook = hook; }
bool AI_isCutscenePlaying() { return g_cutsceneHook != nullptr && g_cutsceneHook(); }

int32_t AI_playerKey(int32_t team, int32_t playerId) { return g_playerKeyHook ? g_playerKeyHook(team, playerId) : -1; }

const AiInitArgs& AI_getInitArgs() { return g_initArgs; }

// ---------------------------------------------------------------------------------------------------
// Life cycle

bool AI_checkSetUp() {
  const float width = kFieldWidth.Get();
  const float length = kFieldLength.Get();
  bool ok = true;
  if (!kFieldWidth.Exists() || !kFieldLength.Exists()) {
    PRINT_printf(PRINT_CH_ALERT, "The pitch: %s not set (the match settings, match.ini in data/cmn/ini.big, set "
                 "them)\n", !kFieldWidth.Exists() && !kFieldLength.Exists() ? "FIELD_WIDTH and FIELD_LENGTH are"
                 : !kFieldWidth.Exists() ? "FIELD_WIDTH is" : "FIELD_LENGTH is");
    ok = false;
  } else if (!std::isfinite(width) || !std::isfinite(length) || !kFieldWidth.InRange(width) ||
             !kFieldLength.InRange(length)) {
    PRINT_printf(PRINT_CH_ALERT, "The pitch: FIELD_WIDTH (%g) and FIELD_LENGTH (%g) must be positive numbers\n",
                 static_cast<double>(width), static_cast<double>(length));
    ok = false;
  }
  return BALL_checkSetUp(kWeatherOption.Get()) && ok;
}

bool AI_init(const AiMotionArchive* motionArchives, int32_t count, int32_t, int32_t collisionFileNum,
             int32_t lightingSet, int32_t, uint8_t online, void* globalBankArg) {
  // Single precision is the build's only precision (SSE2): nothing to switch.
  const float width = kFieldWidth.Get();
  const float length = kFieldLength.Get();
  if (!kFieldWidth.InRange(width) || !kFieldLength.InRange(length)) {
    PRINT_printf(PRINT_CH_ALERT, "AI_init: FIELD_WIDTH (%g) and FIELD_LENGTH (%g) must be positive; the match "
                 "engine is not started\n", static_cast<double>(width), static_cast<double>(length));
    return false;
  }
  if (!AICMD_isOpen()) AICMD_open();
  g_initArgs = {motionArchives, count, collisionFileNum, lightingSet, online, globalBankArg};
  MATCH_startAnimation();
  SETPLAY_loadFromSource();
  DIFFICULTY_init();

  FIELD_freeCollision();
  g_fieldGeometry = FieldGeometry{};
  g_fieldGeometry.scale = 1.0f;
  g_fieldGeometry.benchFlag = 1.0f;
  if (!FIELD_init(width, length, collisionFileNum, lightingSet)) return false;

  clearTeamRecords();
  resetEngineState();
  std::memset(g_matchPeriods, 0, sizeof(g_matchPeriods));

  if (!REFEREE_create()) PRINT_alert("The referee's body could not be made\n");
  if (!LINESMEN_create()) PRINT_alert("A linesman's body could not be made\n");
  AI_createTeams();

  CONTROL_initAll();
  g_aiEngine.tickRate = kGameSpeed.Get();
  MOVEGROUP_initShared();
  g_aiEngine.linesmenShown = kLinesmenShown.Get() != 0;
  g_aiEngine.refereeShown = kRefereeShown.Get() != 0;
  g_aiEngine.online = online;
  POSANA_createEngineGrid();
  if (!TacticManager::Create()) PRINT_alert("The tactic manager could not be made\n");
  PASS_initEngine();
  return true;
}

void AI_matchStart() {
  AiEngineState& e = g_aiEngine;
  SIMRAND_clearLast();
  e.tacticsEnabled = 1;

  // The clock's flags are cleared before the idle end-of-match state is entered, so that the match
  // stays stopped (flag 0x20) until its first period starts.
  e.matchFlags &= ~(AI_MF_SETPIECE | AI_MF_TIME_UP | AI_MF_RESERVED40);
  RULES_initMatch();

  SituationMode::Start();
  const SituationMode* s = situation();

  db().BindInt(kPracticeMode.Key(), &e.practiceMode);
  db().BindInt(kPracticePlayers.Key(), &e.practicePlayers);
  db().BindInt(kPracticePlayersCpu.Key(), &e.practicePlayersCpu);
  db().BindInt(kOneOnOne.Key(), &e.oneOnOne);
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
  if (s) {
    next = s->restartPeriod;
  } else if (kInterveneGame.Get() == 1) {
    next = kInterveneHalf.Get();
  } else if (e.practiceMode == 1 || e.practiceMode == 2) {
    next = 4;
  }
  if (next < 0 || next >= MATCH_PERIODS) {
    PRINT_printf(PRINT_CH_ALERT, "AI_matchStart: period %d does not exist; starting at the first\n", next);
    next = 0;
  }
  MATCH_setPeriod(next);

  e.clock.periodLength = 0;
  e.clock.matchSeconds = 0;
  e.clock.periodSeconds = 0;
  e.clock.secondTicks = 0;
  e.clock.currentPeriod = 0;
  e.matchTick = 0;
  e.lastActingController = -1;

  SIMRAND_initPeriodic();
  SUBS_reset();
  RULES_clearBookingPending();
  TEAM_setupFromSheet(0, TEAM_PLAYERS);
  TEAM_setupFromSheet(1, TEAM_PLAYERS);
  REFEREE_matchStart();
  LINESMEN_matchStart();
  BALL_calculateTables();
  GK_resetAll();
  TEAM_resetPlayers(0);
  TEAM_resetPlayers(1);
  RESTART_matchStart();
  MATCH_setupPeriods(s ? 6 : e.clock.nextPeriod == 4 ? 2 : 0);
  DIFFICULTY_matchStart();
  SITUATION_reset();
  // Whatever the player AI kept of an earlier match goes.
  SITUATION_resetHandlers();
  SHOT_resetStates();
  TRAP_resetSides();
  JOSTLE_matchStart();
  BALL_resetScheduledTouch();
  WALL_matchStart();
  AIManager::MatchReset();
  TacticManager::Start();
  CPUMANAGER_resetTeam(0);
  CPUMANAGER_resetTeam(1);
  SetPlayState::Reset();
  CHASE_matchStart();
  CHASE_init();
  CONTACT_matchStart();
  SPACING_resetAll();
  SPACING_clearCounts();
  ENV_buildStaticSegments();
  GK_resetAll();

  if (e.matchCategory == 0) e.matchCategory = SIMRAND_range(1, 2);
  for (int side = 0; side < 2; ++side) {
    const TeamSheet* sheet = TEAMSHEET_get(side);
    const int32_t id = sheet ? sheet->teamId : 0;
    const int32_t m = id == 1337 || id == 1343 || id == 105035 ? 80 : 45;
    e.morale[side] = SIMRAND_range(m, 100);
  }
  // Only a 1 switches momentum on: any other value the files or a front end leave there is off.
  Momentum::SetEnabled(kMomentumEnabled.Get() == 1);
  Momentum::Start(Momentum::MatchCategory(e.matchCategory), Momentum::TeamCategory(e.morale[0] & 0xff),
                  Momentum::TeamCategory(e.morale[1] & 0xff));
}

void AI_halfStart() {
  AiEngineState& e = g_aiEngine;
  AiClock& clock = e.clock;
  const int32_t p = clock.nextPeriod;
  if (p < 0 || p >= MATCH_PERIODS) {
    PRINT_printf(PRINT_CH_ALERT, "AI_halfStart: no period %d to start\n", p);
    return;
  }
  const MatchPeriod row = g_matchPeriods[p];
  const bool situationHere = situationInPeriod(p);
  RULES_clearTolerances();
  if (!situationHere) MATCH_setupKickOff();

  if (kInterveneGame.Get() == 1) {
    db().SetInt("INTERVENTION/INTERVENE_RUNSCRIPT", 1);
    clock.matchSeconds = kInterveneMatchSecond.Get();
    clock.periodSeconds = kIntervenePeriodSecond.Get();
  } else if (situationHere) {
    const int32_t minute = situation()->minute;
    if (row.minutes > 0) {
      const int32_t f = static_cast<int32_t>(static_cast<int64_t>(row.length) * minute / row.minutes);
      clock.periodSeconds = row.length - std::max(f, 10);
      clock.matchSeconds += clock.periodSeconds;
    }
  } else {
    db().SetInt("INTERVENTION/INTERVENE_RUNSCRIPT", 0);
    // The previous period counts at its nominal length (less after stoppage time).
    clock.matchSeconds += clock.periodLength - clock.periodSeconds;
    clock.periodSeconds = 0;
  }

  clock.stoppageSeconds = 0;
  if (p <= 3) {
    const int32_t r = SIMRAND_get() % 100;
    int32_t minutes = 5, sum = 0;
    for (int col = 0; col < 4; ++col) {
      sum += kStoppageOdds[p][col];
      if (sum >= r) {
        minutes = col + 1;
        break;
      }
    }
    clock.stoppageSeconds = minutes * 60;
  }

  clock.currentPeriod = p;
  // The match start marks the idle pre-match state as decided; a period that starts undoes that, or the
  // presentation would take every later period end for the end of the match.
  e.matchFlags &= ~(AI_MF_TIME_UP | AI_MF_PERIOD_ENDED | AI_MF_NOT_RUNNING | AI_MF_RESERVED40 | AI_MF_DECIDED);
  e.matchFlags |= AI_MF_STOPPAGE | AI_MF_SETPIECE;
  clock.periodLength = row.length;
  clock.periodKind = row.kind;
  clock.secondTicks = 0;
  e.tickAccumulator = 0;
  e.sixtiethsAccumulator = 0;
  e.stepTicks = 0;
  clock.endNoted = 0;
  clock.refereeTimer = 0;
  clock.shootoutPeriod = row.kind == 4;

  const int32_t h = row.side != 0 ? 1 : 0;
  if (row.kind == 4) {
    e.teamSide[0] = e.teamSide[1] = h;
    e.gameState = AI_GS_SHOOTOUT_KICK;
    e.restartState = AI_GS_SHOOTOUT_KICK;
  } else {
    e.teamSide[0] = h;
    e.teamSide[1] = 1 - h;
  }
  TEAM_setSide(0, e.teamSide[0]);
  TEAM_setSide(1, e.teamSide[1]);
  TacticManager::Start();

  TEAM_resetPlayers(0);
  TEAM_resetPlayers(1);
  SPACING_resetAll();
  GK_resetAll();
  ACTIONCMD_resetAll();
  BALL_resetForPeriod();
  REFEREE_periodStart(row.kind);
  LINESMEN_periodStart();
  if (situationHere) SituationMode::ApplyAtPeriodStart();
  TEAM_removeSentOffPlayers();

  // A shoot-out situation and a shoot-out period both begin with the shoot-out's own set-up; without it a
  // match level after extra time would wait at the penalty spot for ever.
  if (situationKind() == 2 || row.kind == 4) {
    RULES_startShootout();
  } else {
    e.matchFlags |= AI_MF_STOPPAGE | AI_MF_SETPIECE;
    e.refereePhase = 0;
    const int32_t mode = e.practiceMode;
    if (mode == 0 || mode == 3 || mode == 4) {
      e.restartState = AI_GS_KICKOFF;
    } else if (mode == 5 || mode == 6) {
      e.restartSpot.x = mode == 5 ? -1200.0f : 1200.0f;
      RULES_awardCorner(true);
      e.restartState = AI_GS_CORNER;
    } else if (mode >= 7 && mode <= 18) {
      RULES_setupDrillFreeKick(true);
      e.restartState = AI_GS_FREEKICK;
    }
    if (e.gameState == AI_GS_KICKOFF) MATCH_setGameState(AI_GS_PERIOD_START, e.restartTeam);
  }

  if (situationHere || e.gameState == AI_GS_PERIOD_START) {
    PeriodStartPayload payload = {static_cast<uint8_t>(clock.shootoutPeriod ? 1 : 0), {0, 0, 0}, clock.currentPeriod};
    MATCHEVENT_fire(MEV_PERIOD_START, &payload);
  }

  Momentum::PeriodStart();

  if (kInterveneGame.Get() == 1) {
    db().SetInt(kInterveneGame.Key(), 0);
    // The kick-off side of a restarted intervention game comes from the match's own generator, so
    // that it replays like every other decision.
    MATCH_setupGoalKick(SIMRAND_get() & 1);
    PeriodSetupPayload record{};
    record.nextPeriod = p;
    MATCHEVENT_fire(MEV_PERIOD_SETUP, &record);
  } else if (p == 0 || situation()) {
    MATCHEVENT_fire(MEV_PERIOD_SETUP, nullptr);
  }
  if (row.kind != 4) clock.nextPeriod = p + 1;
}

void AI_reset() {
  SetPlayState::Destroy();
  AI_destroyTeams();
  REFEREE_destroy();
  LINESMEN_destroy();
  SituationMode::Release();
  TacticManager::Destroy();
  POSANA_freeEngineGrid();
  PASS_releaseEngine();
  SHOT_releaseStates();
  RESTART_release();
  // Every body is gone by now.
  MATCH_stopAnimation();
  FIELD_freeCollision();
  AICMD_close();
}

// ---------------------------------------------------------------------------------------------------
// Ticks

void AI_tick(int32_t amount, int32_t sixtieths) {
  AiEngineState& e = g_aiEngine;
  const bool paused = (e.engineFlags & AI_EF_PAUSED) != 0;
  const bool drillStep = e.practiceMode != 0 && (e.engineFlags & AI_EF_DRILL_PAUSE);
  if (paused && !drillStep) return;
  SIMRAND_refreshPeriodic();
  NOTIFY_tick();
  const int32_t whole = amount & ~0xFF;
  if (!(e.matchFlags & AI_MF_NOT_RUNNING) && whole > 0) AI_update(whole, sixtieths);
}

namespace {

AiStepClock g_stepClock = nullptr;
int64_t g_stepCosts[AI_STEP_COUNT] = {};

// Laps of the step clock through one update: each End charges the time since the last lap to a step.
class StepLaps {
 public:
  StepLaps() : m_last(g_stepClock ? g_stepClock() : 0) {}
  void End(AiStep step) {
    if (!g_stepClock) return;
    const int64_t now = g_stepClock();
    g_stepCosts[step] += now - m_last;
    m_last = now;
  }

 private:
  int64_t m_last;
};

}  // namespace

void AI_setStepClock(AiStepClock clock) { g_stepClock = clock; }
void AI_clearStepCosts() {
  for (int64_t& c : g_stepCosts) c = 0;
}
int64_t AI_stepCost(int32_t step) { return step >= 0 && step < AI_STEP_COUNT ? g_stepCosts[step] : 0; }
const char* AI_stepName(int32_t step) {
  static const char* const kNames[AI_STEP_COUNT] = {"actors", "ball_rules", "team_brain", "movement",
                                                    "player_brains", "actions", "rest"};
  return step >= 0 && step < AI_STEP_COUNT ? kNames[step] : "";
}

void AI_update(int32_t amount, int32_t sixtieths) {
  AiEngineState& e = g_aiEngine;
  AICMD_add(CMD_END_FRAME, nullptr, 0);

  // 16.16 accumulators, summed in 64 bits so that no argument can overflow them.
  int64_t ticks = static_cast<int64_t>(e.tickAccumulator) + std::max(amount, 0);
  int64_t sixty = static_cast<int64_t>(e.sixtiethsAccumulator) + std::max(sixtieths, 0);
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
  e.sixtiethsAccumulator = static_cast<int32_t>(sixty - (sixths << 16));
  e.stepTicks = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  e.stepSixtieths = static_cast<int32_t>(std::min<int64_t>(sixths, INT32_MAX));
  const int32_t step = e.stepTicks;

  StepLaps laps;
  AI_advanceActors();
  laps.End(AI_STEP_ACTORS);
  e.matchTick += step;
  e.restartKickCountdown = std::max(e.restartKickCountdown - step, 0);
  if (e.stoppageCountdown > 0) e.stoppageCountdown -= step;
  e.teamUpdateParity ^= 1;
  CONTROL_updateAll();
  BALL_update(e.stepTicks);
  RULES_update();
  Momentum::Update();
  LINESMEN_update();
  laps.End(AI_STEP_BALL_RULES);

  // Holding counts an outfield holder's time on the ball (a keeper's is his own), slow while the clip
  // his body plays runs slowly.
  if (e.gameState == AI_GS_IN_PLAY && holderTeam() >= 0 && !ballplayers::isKeeper(g_ballSim.holder)) {
    if (GetPlayerAnimValue(g_ballSim.holder) < 104857.0f)
      e.slowHoldingTicks += step;
    else
      e.slowHoldingTicks = 0;
    e.holdingTicks += step;
  }

  POSANA_updateBallTarget();
  if (e.tacticsEnabled) TacticManager::Update(1);
  // The one-two follows the ball's step.
  SetPlayState::Update();
  DIFFICULTY_update();
  // The loose-ball step sends set-piece runners (and, late in the flight, a side's first man) onto a set
  // kick: it runs only while that kick is still in the air untouched. Open play's loose balls are the
  // chasers' of the team analysis and the team brain.
  if (SETPIECE_isFreeKickUntouched()) LOOSEBALL_update();
  TEAM_update(0);
  TEAM_update(1);
  // The team brain runs in play and before a kick-off, throw-in, corner, goal kick or penalty; at a free
  // kick the set-piece layout places everybody.
  const int32_t gs = e.gameState;
  if ((gs >= AI_GS_KICKOFF && gs <= AI_GS_PENALTY) || gs == AI_GS_IN_PLAY) AIManager::Update();
  if (e.gameState == AI_GS_IN_PLAY) {
    CHASE_autoSwitchUpdate();
  }
  laps.End(AI_STEP_TEAM_BRAIN);
  TEAM_updateMovement(0);
  TEAM_updateMovement(1);
  laps.End(AI_STEP_MOVEMENT);
  TEAM_runPlayerBrains(0);
  TEAM_runPlayerBrains(1);
  laps.End(AI_STEP_PLAYER_BRAINS);
  TEAM_runPlayerThink(0);
  TEAM_runPlayerThink(1);
  laps.End(AI_STEP_ACTIONS);
  if (e.gameState == AI_GS_IN_PLAY) {
    const int32_t due = scheduledTouchTicks();
    if (due >= 0 && due < 20 && g_ballSim.flightAge > 30) RULES_checkImminentTouch();
  }
  BALL_updateContacts();
  TEAM_handleInjuries();
  CONTROL_updateTacticButtons();
  // A formation chosen for a side during the match (on its sheet) takes effect here.
  for (int32_t side = 0; side < 2; ++side) {
    const TeamSheet* sheet = TEAMSHEET_get(side);
    AiTeam* team = TEAM_get(side);
    if (sheet == nullptr || team == nullptr || sheet->formationId == team->formationId) continue;
    team->formationId = sheet->formationId;
    LINEUP_rebuildForMatch(side);
  }
  if (e.engineFlags & AI_EF_CONTROLLERS_CHANGED) {
    // The foul record's controllers are those of before the change.
    g_rules.foul.offenderController = nullptr;
    g_rules.foul.victimController = nullptr;
    TEAM_resetPlayers(0);
    TEAM_resetPlayers(1);
    e.engineFlags &= ~AI_EF_CONTROLLERS_CHANGED;
  }

  // The possession owner is the holder's team and player, else the designated receiver's (the ball on its
  // way to him from a kick-off or a keeper's distribution), else nobody.
  const int32_t holder = holderTeam();
  const AiPlayer* receiver = e.designatedReceiver;
  if (holder >= 0) {
    e.lastHolderTeam = holder;
    e.possessionTeam = holder;
    e.possessionPlayer = holderIndex();
  } else if (receiver != nullptr && receiver->team != nullptr) {
    e.possessionTeam = receiver->team->index;
    e.possessionPlayer = receiver->index;
  } else {
    e.possessionTeam = 2;
    e.possessionPlayer = -1;
  }
  STATS_addTerritoryTicks(step, e.possessionTeam, e.possessionPlayer, ballPosition());
  BALL_updateHoldTimers();
  // The commentary director, after the players, the ball and the rules (it writes play kinds and ratings).
  if (g_audioHook) g_audioHook();

  if (e.gameState == AI_GS_IN_PLAY) {
    const Vec3* ball = ballPosition();
    const Vec3* body = holder >= 0 ? holderBodyPosition() : nullptr;
    const float height = g_ballSim.livePos.y;
    if (!body) {
      e.cameraFocus = ball;
    } else if (height <= 48.0f) {
      e.cameraFocus = body;
    } else if (height <= 160.0f) {
      e.cameraFocus = e.cameraFocus == body ? body : ball;
    } else {
      e.cameraFocus = ball;
    }
  }
  AI_updateTeamHudState();
  laps.End(AI_STEP_REST);
}

int32_t MATCH_getTickRate() {
  int32_t rate = kGameSpeed.Get();
  switch (kGameSpeedOption.Get()) {
    case 0: rate -= 4; break;
    case 2: rate += 4; break;
    case 3: rate += 8; break;
    default: break;
  }
  return std::clamp(rate, 1, 1000);
}

void AI_setTacticsEnabled(int32_t flag) { g_aiEngine.tacticsEnabled = flag; }
// The team AI's tactics step for a frame without a tick.
void AI_stepTacticsIdle() { TacticManager::Update(6); }

// ---------------------------------------------------------------------------------------------------
// Game states and restarts

void MATCH_setGameState(int32_t state, int32_t team) {
  AiEngineState& e = g_aiEngine;
  e.previousGameState = e.gameState;
  e.gameState = state;
  if (team != 0 && team != 1) team = 0;
  e.restartTeam = team;
  e.restartSide = e.teamSide[team];
  e.stateChangeTick = e.matchTick;
  if (state == AI_GS_IN_PLAY) {
    // The ball is in play: the marker of the restart just taken holds from now.
    if (e.pendingShotMarker != 0 && e.pendingShotUntil < 0) e.pendingShotUntil = e.matchTick + MATCH_SHOT_MARKER_TICKS;
  } else {
    e.pendingShotMarker = state == AI_GS_FREEKICK ? 1 : state == AI_GS_CORNER ? 2 : state == AI_GS_THROWIN ? 3 : 0;
    e.pendingShotTeam = team;
    e.pendingShotUntil = -1;
  }
  if (state == AI_GS_IN_PLAY) {
    RESTART_clearRoles();
    e.engineFlags &= ~AI_EF_RESTART_PAIRED;
  } else if (e.previousGameState == AI_GS_IN_PLAY) {
    if (g_ballSim.holder && !(g_ballSim.ballFlags & 0x20)) BALL_releaseWithEvent(g_ballSim.holder);
  }
  if (state == AI_GS_THROWIN) e.scorer = nullptr;
  for (int t = 0; t < 2; ++t) {
    if (!teamHasPlayers(t)) continue;
    RESTART_setupTeam(t);
  }
}

void MATCH_setupKickOff() {
  AiEngineState& e = g_aiEngine;
  restartCommon(AI_GS_KICKOFF, e.restartTeam, false);
  placeBall(g_fieldGeometry.centreSpot);
  if (situationInPeriod(e.clock.nextPeriod)) e.restartTeam = situation()->restartTeam == 1 ? 1 : 0;
}

void MATCH_setupThrowInAt(int32_t team, const Vec3* point) {
  if (!validTeam(team, "MATCH_setupThrowInAt") || !point) return;
  restartCommon(AI_GS_THROWIN, team, true);
  placeBall(*point);
  g_aiEngine.restartSpot = *point;
  SITUATION_start(SITUATION_RESTART_SETUP);
}

void MATCH_setupCorner(int32_t team, int32_t lateralSide) {
  if (!validTeam(team, "MATCH_setupCorner")) return;
  restartCommon(AI_GS_CORNER, team, true);
  const FieldGeometry& f = g_fieldGeometry;
  g_aiEngine.restartSpot.x = lateralSide == 1 ? -f.halfWidth : f.halfWidth;
  g_aiEngine.restartSpot.z = g_aiEngine.teamSide[team] != 0 ? -f.halfLength : f.halfLength;
}

void MATCH_setupGoalKick(int32_t team) {
  if (!validTeam(team, "MATCH_setupGoalKick")) return;
  restartCommon(AI_GS_GOALKICK, team, true);
  const FieldGeometry& f = g_fieldGeometry;
  g_aiEngine.restartSpot.z = g_aiEngine.teamSide[team] != 0 ? f.halfLength : -f.halfLength;
  SITUATION_start(SITUATION_RESTART_SETUP);
}

void MATCH_setupPenaltyKick(int32_t team) {
  if (!validTeam(team, "MATCH_setupPenaltyKick")) return;
  restartCommon(AI_GS_PENALTY, team, true);
  SITUATION_start(SITUATION_RESTART_SETUP);
}

void MATCH_setupFreeKickAt(int32_t team, const Vec3* point) {
  if (!validTeam(team, "MATCH_setupFreeKickAt") || !point) return;
  restartCommon(AI_GS_FREEKICK, team, true);
  g_aiEngine.restartSpot = *point;
  placeBall(*point);
  g_aiEngine.foulRecordTick = g_aiEngine.matchTick;
}

const Vec3* AI_getBallPlacement() { return &g_aiEngine.ballPlacement; }

void AI_pauseForDrill() {
  g_aiEngine.engineFlags |= AI_EF_DRILL_PAUSE;
  MATCHEVENT_fire(MEV_PAUSED_FOR_DRILL, nullptr);
}

void AI_resumeFromDrill() { g_aiEngine.engineFlags &= ~AI_EF_DRILL_PAUSE; }

void AI_advanceActors() {
  const AiEngineState& e = g_aiEngine;
  const bool drill = (e.engineFlags & AI_EF_DRILL_PAUSE) != 0;
  // The players' bodies are held while a cut-scene holds the match (the hold is the drill pause flag;
  // their update rests too).
  MATCH_advanceBodies(e.stepTicks, !drill, drill || e.refereeShown, drill || e.linesmenShown);
}

void POSANA_updateBallTarget() { POSANA_feedEngineGrid(); }

int32_t MATCH_takePendingShotMarker(const AiPlayer* kicker) {
  AiEngineState& e = g_aiEngine;
  const bool holds = e.pendingShotMarker != 0 && e.pendingShotUntil >= e.matchTick && kicker != nullptr &&
                     kicker->team != nullptr && kicker->team->index == e.pendingShotTeam;
  const int32_t marker = holds ? e.pendingShotMarker : 0;
  e.pendingShotMarker = 0;
  e.pendingShotUntil = -1;
  return marker;
}

int32_t MATCH_pendingShotMarker() {
  const AiEngineState& e = g_aiEngine;
  // Before the ball is in play it has no end yet.
  const bool live = e.pendingShotUntil < 0 || e.pendingShotUntil >= e.matchTick;
  return live ? e.pendingShotMarker : 0;
}

int32_t MATCH_shotZone(const AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return 0;
  const int32_t attacked = 1 - p->team->side;
  const Vec3* at = p->Position();
  if (FIELD_inTeamGoalArea(attacked, at)) return 3;
  if (FIELD_inTeamPenaltyArea(attacked, at, 0.0f)) return 2;
  // The goal at +z is the one side 1 defends.
  return (attacked == 1) == (at->z > 0.0f) ? 1 : 0;
}
