// The main loop over scripted front ends and matches: what ends it, what repeats a match, and the
// hand-over rules between front end and match.
#include <gtest/gtest.h>

#include <vector>

#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "foundation/system/mainloop_access.h"
#include "shell/boot/mainloop.h"
#include "shell/boot/tests/boot_fixture.h"
#include "shell/input/input_system.h"
#include "shell/input/tests/doubles/standins.h"

namespace {

// Each front end ends by itself or asks to quit; each match ends with the next scripted code.
class ScriptedTasks : public MainLoopTasks {
 public:
  std::vector<bool> frontEndQuits;
  std::vector<int> matchCodes;
  std::vector<int> codesAtStart;  // the exit code each match task found when it started
  size_t frontEnds = 0;
  size_t matches = 0;

  void RunFrontEnd() override {
    EXPECT_TRUE(FE_isRunning());
    bool quit = frontEnds < frontEndQuits.size() && frontEndQuits[frontEnds];
    ++frontEnds;
    if (quit) FE_requestQuit();
    else FE_setRunning(false);
  }
  int RunMatch() override {
    codesAtStart.push_back(BE_getExitCode());
    // A match that would run for ever is a fault of the loop under test.
    if (matches >= matchCodes.size()) {
      ADD_FAILURE() << "more match tasks than scripted";
      GAME_requestExit();
      return BE_EXIT_TO_SYSTEM;
    }
    int code = matchCodes[matches++];
    if (BE_getExitCode() == BE_EXIT_RUNNING) BE_setExitCode(code);
    return BE_getExitCode();
  }
};

class MainLoop : public GlobalTunables {
 protected:
  static void SetUpTestSuite() {
    PRINT_init();
    THREAD_init();
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
  }
  static void TearDownTestSuite() { FILESYS_shutdown(); }
  void SetUp() override {
    GlobalTunables::SetUp();
    MAINLOOP_reset();
    MAINLOOP_setTasks(&script);
    db().SetString("DB_NAME", "no/such/zevo.db");
  }
  void TearDown() override {
    MAINLOOP_setTasks(nullptr);
    MAINLOOP_reset();
    GlobalTunables::TearDown();
  }
  ScriptedTasks script;
};

TEST_F(MainLoop, TheLayersBelowReachTheFlagsThroughTheInstalledAccess) {
  MainLoopAccess& loop = SHELL_mainLoop();
  loop.SetFrontEndRunning(true);
  loop.SetFrontEndReadyToRender(true);
  EXPECT_TRUE(FE_isRunning());
  EXPECT_TRUE(FE_isReadyToRender());
  loop.SetExitCode(BE_EXIT_CONTINUE);
  EXPECT_EQ(BE_getExitCode(), BE_EXIT_CONTINUE);
  loop.RequestExit();
  EXPECT_FALSE(loop.FrontEndRunning());
  EXPECT_TRUE(FE_quitRequested());
  EXPECT_EQ(loop.ExitCode(), BE_EXIT_TO_SYSTEM);
}

TEST_F(MainLoop, FrontEndQuitEndsTheLoopWithoutAMatch) {
  script.frontEndQuits = {true};
  EXPECT_EQ(GAME_mainLoop(), 1);
  EXPECT_EQ(script.matches, 0u);
  EXPECT_EQ(GAME_entryCount(), 1);
  EXPECT_FALSE(FE_isRunning());
}

TEST_F(MainLoop, SkipBeReturnsToTheFrontEndAfterEachPass) {
  db().SetInt("SKIP_BE", 1);
  script.frontEndQuits = {false, false, true};
  EXPECT_EQ(GAME_mainLoop(), 3);
  EXPECT_EQ(script.frontEnds, 3u);
  EXPECT_EQ(script.matches, 0u);
}

TEST_F(MainLoop, MatchExitCodes) {
  struct Case {
    std::vector<int> codes;
    size_t runs;
    int restarts;
    int passes;  // with a front end that quits on the second pass
  } cases[] = {
      {{BE_EXIT_CONTINUE}, 1, 0, 2},
      {{BE_EXIT_MATCH_OVER, BE_EXIT_MATCH_OVER, BE_EXIT_CONTINUE}, 3, 0, 2},  // 1: the task runs again
      {{BE_EXIT_RESTART, BE_EXIT_MATCH_OVER, BE_EXIT_RESTART, BE_EXIT_FORFEIT}, 4, 2, 2},  // 6: fresh set-up
      {{BE_EXIT_QUIT_TO_FE}, 1, 0, 2},
      {{BE_EXIT_TO_SYSTEM}, 1, 0, 1},  // 4: the loop ends with the match
      {{BE_EXIT_MATCH_OVER, BE_EXIT_TO_SYSTEM}, 2, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.codes));
    MAINLOOP_reset();
    ScriptedTasks tasks;
    tasks.frontEndQuits = {false, true};
    tasks.matchCodes = c.codes;
    MAINLOOP_setTasks(&tasks);
    // A fresh set-up after a restart restarts the match engine (its double counts them).
    const int restarts = TASKS_standIns().restarts;
    EXPECT_EQ(GAME_mainLoop(), c.passes);
    EXPECT_EQ(tasks.matches, c.runs);
    EXPECT_EQ(TASKS_standIns().restarts - restarts, c.restarts);
    for (int code : tasks.codesAtStart) EXPECT_EQ(code, BE_EXIT_RUNNING);  // cleared before every run
  }
}

TEST_F(MainLoop, GremlinsLeaveTheMatchAtOnceAndModeFiveSkipsIt) {
  db().SetInt("VYT_GREMLINS", 1);
  script.frontEndQuits = {false, true};
  script.matchCodes = {BE_EXIT_CONTINUE};
  EXPECT_EQ(GAME_mainLoop(), 2);
  ASSERT_EQ(script.codesAtStart.size(), 1u);
  EXPECT_EQ(script.codesAtStart[0], BE_EXIT_QUIT_TO_FE);

  MAINLOOP_reset();
  db().SetInt("VYT_GREMLINS", 0);
  db().SetInt("OPTIONS/GAMEMODE", 5);  // needs a connected session
  ScriptedTasks unconnected;
  unconnected.frontEndQuits = {false, true};
  MAINLOOP_setTasks(&unconnected);
  EXPECT_EQ(GAME_mainLoop(), 2);
  EXPECT_EQ(unconnected.matches, 0u);
}

TEST_F(MainLoop, RequestExitQuitsBothSides) {
  FE_setRunning(true);
  GAME_requestExit();
  EXPECT_FALSE(FE_isRunning());
  EXPECT_TRUE(FE_quitRequested());
  EXPECT_EQ(BE_getExitCode(), BE_EXIT_TO_SYSTEM);
  EXPECT_TRUE(BE_didUserQuit());
  BE_setExitCode(BE_EXIT_CONTINUE);
  EXPECT_FALSE(BE_didUserQuit());
  BE_setExitCode(BE_EXIT_FORFEIT);
  EXPECT_TRUE(BE_didForfeit());
}

TEST_F(MainLoop, SkipFeRunsNoFrontEndTaskAndAppliesTheSides) {
  db().SetInt("SKIP_FE", 1);
  db().SetString("SIDE_SELECT", "-ha");
  InputSystem input;
  INPUTSYSTEM_set(&input);
  script.matchCodes = {BE_EXIT_TO_SYSTEM};
  EXPECT_EQ(GAME_mainLoop(), 1);
  INPUTSYSTEM_set(nullptr);
  EXPECT_EQ(script.frontEnds, 0u);
  const int machine = input.GetControlMachine();
  EXPECT_EQ(input.GetPadSide(1, machine), 2);
  EXPECT_EQ(input.GetPadSide(2, machine), 0);
  EXPECT_EQ(input.GetPadSide(3, machine), 1);
  EXPECT_STREQ(db().GetString("SIDE_SELECT"), "");  // cleared when the match is left
}

TEST(MainLoopRules, SideSelect) {
  struct Assigned {
    std::vector<std::pair<int, int>> pads;
  } got;
  auto record = [](int pad, int side, void* user) { static_cast<Assigned*>(user)->pads.push_back({pad, side}); };
  EXPECT_EQ(FE_applySideSelect("-ha", record, &got), 3);
  EXPECT_EQ(got.pads, (std::vector<std::pair<int, int>>{{1, 2}, {2, 0}, {3, 1}}));
  got.pads.clear();
  EXPECT_EQ(FE_applySideSelect("hxaa??hhhhhhh", record, &got), 7);  // others skipped; seven pads at most
  EXPECT_EQ(got.pads.front(), (std::pair<int, int>{1, 0}));
  EXPECT_EQ(got.pads[1], (std::pair<int, int>{2, 1}));
  EXPECT_EQ(got.pads.back().first, 7);
  EXPECT_EQ(FE_applySideSelect(nullptr, record, &got), 0);
}

TEST(MainLoopRules, LightingAndWeather) {
  // Not random weather: both as they were.
  FE_MATCHLIGHT same = FE_chooseLightAndWeather(3, 1, true, false, 7, 7);
  EXPECT_EQ(same.lighting, 3);
  EXPECT_EQ(same.weather, 1);
  for (uint32_t r1 = 0; r1 < 12; ++r1) {
    for (uint32_t r2 = 0; r2 < 2; ++r2) {
      // Offline without dusk: lighting 0 or 2, rain only with lighting 2.
      FE_MATCHLIGHT plain = FE_chooseLightAndWeather(0, 2, false, false, r1, r2);
      EXPECT_TRUE(plain.lighting == 0 || plain.lighting == 2);
      if (plain.weather == 1) {
        EXPECT_EQ(plain.lighting, 2);
      }
      FE_MATCHLIGHT dusk = FE_chooseLightAndWeather(0, 2, true, false, r1, r2);
      EXPECT_EQ(dusk.lighting, static_cast<int32_t>(r1 % 3));
      FE_MATCHLIGHT online = FE_chooseLightAndWeather(0, 2, true, true, r1, r2);
      EXPECT_EQ(online.lighting, static_cast<int32_t>(r1 & 1));
      EXPECT_EQ(online.weather, online.lighting != 0 ? static_cast<int32_t>(r2) : 0);
      EXPECT_EQ(FE_chooseLightAndWeather(0, 2, false, true, r1, r2).lighting, 0);
    }
  }
}

TEST(MainLoopRules, FrameLimiterSleepsOnlyAfterItsFirstFrame) {
  FE_resetFrameLimiter();
  const uint64_t hz = 3000;  // 100 counts per thirtieth of a second
  EXPECT_EQ(FE_frameLimiterDelay(5000, hz), 0u);   // first call: never sleeps
  EXPECT_EQ(FE_frameLimiterDelay(5040, hz), 20u);  // 60 counts short: 20 ms
  EXPECT_EQ(FE_frameLimiterDelay(5200, hz), 0u);   // a long frame: no sleep
  EXPECT_EQ(FE_frameLimiterDelay(5100, hz), 33u);  // a counter going back counts as no time passed
  FE_resetFrameLimiter();
}

}  // namespace
