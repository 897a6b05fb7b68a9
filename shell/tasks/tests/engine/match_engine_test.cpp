// The match task over the real match engine core, with nothing hooked into the engine (no players,
// ball or presentation): the shell's set-up reaches the engine, every tick the frame stepper runs is
// one engine tick of the length the stepper gives it, and the shell reads the engine's own flags.
#include <utility>

#include "foundation/system/mainloop_access.h"
#include "match/interface.h"
#include "match/tests/doubles/ai_doubles.h"
#include "shell/tasks/match_report.h"
#include "shell/tasks/matchsetup.h"
#include "shell/tasks/tests/fixture.h"

namespace taskstest {
namespace {

class MatchEngineTaskTest : public TasksTest {
 protected:
  void SetUp() override {
    TasksTest::SetUp();
    Mirelin& m = Mirelin::Instance();
    m.SetFloat("FIELD_WIDTH", 3360.0f);
    m.SetFloat("FIELD_LENGTH", 5280.0f);
    // The ball's physics, which the set-up checks before the engine starts.
    const std::pair<const char*, float> ball[] = {
        {"BALL_GRAVITY", -0.2f},         {"BALL_AIR_RESISTANCE_XZ", 0.005f}, {"BALL_AIR_RESISTANCE_Y", 0.004f},
        {"BUMPY_GROUND_MAX_VEL_UP", 0.5f}, {"BUMPY_GROUND_MIN_XZ_VEL", 2.0f}, {"BALL_BOUNCE_COEFF_XZ", 0.8f},
        {"BALL_ROLLING_COEFF", 0.985f},  {"BALL_BOUNCE_DAMPING", 4.0f},     {"BALL_L_BOUNCE_DAMPING", 0.5f},
        {"BALL_NL_BOUNCE_DAMPING_SPEED", 3.0f}};
    for (const auto& [key, value] : ball) m.SetFloat(key, value);
    m.SetInt("OPTIONS/HALF_LENGTH", 4);
    EnterMatch(1234);
  }
  void TearDown() override {
    BE_releaseMatchObjects();
    Mirelin::Instance().Remove("SIMRAND_SEED");
    TasksTest::TearDown();
  }

  // What the main loop does on entering the match side, up to the first period.
  static void EnterMatch(int32_t seed) {
    Mirelin::Instance().SetInt("SIMRAND_SEED", seed);
    MATCHEVENT_registerEngineHandlers();
    BE_initSimulation(nullptr);
    BE_initMatch(false);
  }

  // Runs match frames; answers the ticks the stepper ran and adds up the sixtieths the engine took.
  static int StepFrames(int frames, int* sixtieths) {
    int ticks = 0;
    for (int i = 0; i < frames; ++i) {
      const int ran = BE_stepMatch() >> 16;
      ticks += ran;
      if (ran > 0 && sixtieths) *sixtieths += g_aiEngine.stepSixtieths;
    }
    return ticks;
  }
};

TEST_F(MatchEngineTaskTest, EveryStepperTickIsOneEngineTickAndASecondIsSixtySixtieths) {
  BE_startPeriod();
  ASSERT_EQ(AI_GS_PERIOD_START, AI_getMatchState().state);
  ASSERT_EQ(0u, AI_getMatchState().flags);
  const int32_t framesBefore = AICMD_getStats().executedFrames;
  int sixtieths = 0;
  // 50 ticks a second over 60 steps a second: the 50th tick falls on the 61st step.
  EXPECT_EQ(50, StepFrames(61, &sixtieths));
  EXPECT_EQ(50, g_aiEngine.matchTick);
  EXPECT_EQ(60, sixtieths);
  EXPECT_EQ(50, AI_getMatchState().checkInt);
  // Each tick took the pads' input and executed its own command frame.
  EXPECT_EQ(50, standInInput().controllerSends);
  EXPECT_EQ(framesBefore + 50, AICMD_getStats().executedFrames);
  EXPECT_EQ(BE_EXIT_RUNNING, TASKS_standIns().exitCode);
}

TEST_F(MatchEngineTaskTest, TheMatchFlowsPauseStopsTheEngineAndTheInput) {
  BE_startPeriod();
  g_aiEngine.engineFlags |= AI_EF_PAUSED;
  EXPECT_EQ(AI_MS_PAUSED, AI_getMatchState().flags);
  EXPECT_EQ(10, StepFrames(13, nullptr));  // the stepper keeps time; the engine does not
  EXPECT_EQ(0, g_aiEngine.matchTick);
  EXPECT_EQ(0, standInInput().controllerSends);
  g_aiEngine.engineFlags &= ~AI_EF_PAUSED;
  StepFrames(6, nullptr);
  EXPECT_EQ(5, g_aiEngine.matchTick);
}

TEST_F(MatchEngineTaskTest, BeforeAPeriodStartsTheEngineRunsNothingAndTheTaskEnds) {
  EXPECT_EQ(AI_MS_NOT_RUNNING, AI_getMatchState().flags);
  StepFrames(2, nullptr);
  EXPECT_EQ(0, g_aiEngine.matchTick);
  EXPECT_EQ(BE_EXIT_MATCH_OVER, TASKS_standIns().exitCode);
}

TEST_F(MatchEngineTaskTest, TheSeedCommandSeedsTheEnginesGenerator) {
  const SimRandState first = SIMRAND_getState();
  BE_releaseMatchObjects();
  EnterMatch(1234);
  const SimRandState again = SIMRAND_getState();
  BE_releaseMatchObjects();
  EnterMatch(1235);
  const SimRandState other = SIMRAND_getState();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(first.s[i], again.s[i]) << i;
  bool differs = false;
  for (int i = 0; i < 6; ++i) differs = differs || first.s[i] != other.s[i];
  EXPECT_TRUE(differs);
}

// What the players' actions and the presentation do for the clock: play starts as soon as a period
// has, and the period-end stoppage hands over to the period's result at once.
void periodEndHandler(int32_t handler) {
  if (handler == 7) RULES_setStateFromPeriodEnd();
}

void startPlay() {
  g_aiEngine.matchFlags &= ~(AI_MF_SETPIECE | AI_MF_STOPPAGE);
  MATCH_setGameState(AI_GS_IN_PLAY, 0);
}

TEST_F(MatchEngineTaskTest, AMatchWhoseClockRunsEndsEachPeriodAndThenTheMatch) {
  Mirelin::Instance().SetInt("HALF_SECONDS", 5);
  Mirelin::Instance().SetInt("TIEMODE", 0);  // a draw stands after two halves
  aidouble::Reset();
  aidouble::Ai().onHandlerStart = periodEndHandler;
  BE_releaseMatchObjects();
  EnterMatch(99);
  int32_t periodEnds[2] = {0, 0};
  for (int period = 0; period < 2; ++period) {
    BE_startPeriod();
    startPlay();
    // Five seconds of play and the ten the referee allows beyond them, well inside a minute.
    for (int step = 0; step < 60 * 60 && !(g_aiEngine.matchFlags & AI_MF_PERIOD_ENDED); ++step) BE_stepMatch();
    periodEnds[period] = g_aiEngine.matchTick;
    // The first half ends in the state that has the main loop start the second; the second at full time.
    EXPECT_EQ(period == 0 ? AI_GS_PERIOD_OVER : AI_GS_DRAW, g_aiEngine.gameState) << period;
    EXPECT_EQ(BE_EXIT_RUNNING, TASKS_standIns().exitCode) << period;
  }
  EXPECT_GT(periodEnds[0], 5 * 50);
  EXPECT_LT(periodEnds[0], 20 * 50);
  EXPECT_GT(periodEnds[1], periodEnds[0] + 5 * 50);

  MatchReport report;
  const bool gathered = MATCHREPORT_gather(&report);
  aidouble::Reset();
  Mirelin::Instance().Remove("HALF_SECONDS");
  Mirelin::Instance().Remove("TIEMODE");
  ASSERT_TRUE(gathered);
  EXPECT_EQ(MATCHREPORT_FULL_TIME, report.end);
}

}  // namespace
}  // namespace taskstest
