#include "foundation/system/debugstats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/system/mainloop_access.h"
#include "platform/core/arena_check.h"
#include "platform/memory/mem.h"
#include "system_fixture.h"

namespace {

using namespace systest;

std::vector<std::string> g_drawn;
int g_exitRequests = 0;
int32_t g_matchState = 0;

void Draw(int x, int y, const char* text) { g_drawn.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text); }
void Screen(int* w, int* h) {
  *w = 800;
  *h = 600;
}
int32_t MatchState() { return g_matchState; }
void RequestExit() { ++g_exitRequests; }

class StatsTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(chdir(root_.c_str()), 0);
    g_drawn.clear();
    g_exitRequests = 0;
    g_matchState = 0;
    STATS_HOOKS hooks = {};
    hooks.drawText = Draw;
    hooks.screenSize = Screen;
    hooks.matchState = MatchState;
    hooks.requestExit = RequestExit;
    STATS_setHooks(&hooks);
  }
  void TearDown() override {
    STATS_setHooks(nullptr);
    MEMLOG_end();
    SystemTest::TearDown();
  }
  std::string Text(const std::string& name) {
    Bytes b = Read(root_ + "/" + name);
    return std::string(b.begin(), b.end());
  }
};

TEST_F(StatsTest, AutoExitEndsTheFirstFrontEndAfterTheTimeoutWithItsMarker) {
  tunables_.SetInt("AUTO_EXIT_ENABLED", 1);
  tunables_.SetInt("AUTO_EXIT_FE_PASSES", 1);
  tunables_.SetInt("AUTO_EXIT_TIMEOUT_IN_FRAMES", 300);
  AUTOEXIT_initFromTunables();
  EXPECT_FALSE(AUTOEXIT_isDue());
  AUTOEXIT_enterFrontEnd();
  EXPECT_EQ(AUTOEXIT_phase(), 1);
  int frames = 0;
  while (!AUTOEXIT_isDue() && frames < 1000) {
    AUTOEXIT_countFrame();
    ++frames;
  }
  EXPECT_EQ(frames, 301);  // the count must exceed the timeout
  // The tasks' frame step finds it due and ends the run. Its files go beside the saves, never into the
  // game's own folder (the current one), which an installed game may not be able to write.
  AUTOEXIT_frame();
  EXPECT_EQ(g_exitRequests, 1);
  const std::string saves = root_ + "/docs/Zevo Football";
  ASSERT_TRUE(Exists(saves + "/finished.txt"));
  // The marker says what ended the run and when (the frame that ended it counts too).
  const std::string marker = Text("docs/Zevo Football/finished.txt");
  EXPECT_EQ(marker.rfind("finished: the automatic exit, in front end 1 after 302 frames (1 front ends and 0 matches run)\ntime: 2", 0), 0u)
      << marker;
  EXPECT_EQ(marker.back(), '\n');
  EXPECT_EQ(marker.find("Z\n"), marker.size() - 2) << marker;
  EXPECT_TRUE(Exists(saves + "/frame_rate.csv"));
  EXPECT_FALSE(Exists(saves + "/TimerMetrics.csv"));
  EXPECT_FALSE(Exists(root_ + "/finished.txt"));
  EXPECT_FALSE(Exists(root_ + "/frame_rate.csv"));

  // A setting names another folder.
  mkdir((root_ + "/reports").c_str(), 0755);
  tunables_.SetText("RUN_REPORT_FOLDER", root_ + "/reports");
  AUTOEXIT_init(true, 0, 0, 0);
  AUTOEXIT_enterFrontEnd();
  AUTOEXIT_frame();
  EXPECT_EQ(g_exitRequests, 2);
  AUTOEXIT_frame();  // the front end and the match task both test it in one frame: the exit runs once
  EXPECT_EQ(g_exitRequests, 2);
  EXPECT_TRUE(Exists(root_ + "/reports/finished.txt"));
  EXPECT_TRUE(Exists(root_ + "/reports/frame_rate.csv"));
}

TEST_F(StatsTest, AutoExitWaitsForItsPassesAndStaysOffWhenDisabled) {
  AUTOEXIT_init(true, 2, 1, 5);
  AUTOEXIT_enterFrontEnd();  // one front-end pass left
  for (int i = 0; i < 50; ++i) AUTOEXIT_countFrame();
  EXPECT_FALSE(AUTOEXIT_isDue());
  AUTOEXIT_enterMatch();
  EXPECT_EQ(AUTOEXIT_frameCount(), 0);
  for (int i = 0; i < 5; ++i) AUTOEXIT_countFrame();
  EXPECT_FALSE(AUTOEXIT_isDue());
  AUTOEXIT_countFrame();
  EXPECT_TRUE(AUTOEXIT_isDue());

  AUTOEXIT_init(false, 0, 0, 0);
  AUTOEXIT_enterFrontEnd();
  for (int i = 0; i < 5; ++i) AUTOEXIT_countFrame();
  EXPECT_EQ(AUTOEXIT_frameCount(), 0);
  EXPECT_FALSE(AUTOEXIT_isDue());
  AUTOEXIT_frame();
  EXPECT_EQ(AUTOEXIT_frameCount(), 0);
  EXPECT_EQ(g_exitRequests, 0);
}

// Front ends and matches that each end before the timeout: the exit still comes, once the passes are
// done, when the phase that completed them ends.
TEST_F(StatsTest, AutoExitEndsRunsWhosePhasesAreShorterThanTheTimeout) {
  for (int feFrames : {0, 1, 10}) {
    g_exitRequests = 0;
    AUTOEXIT_init(true, 2, 99, 10);
    int cycles = 0;
    for (; cycles < 10 && g_exitRequests == 0; ++cycles) {
      AUTOEXIT_enterFrontEnd();
      for (int i = 0; i < feFrames && g_exitRequests == 0; ++i) AUTOEXIT_frame();
      AUTOEXIT_enterMatch();
      for (int i = 0; i < 5 && g_exitRequests == 0; ++i) AUTOEXIT_frame();
    }
    EXPECT_EQ(g_exitRequests, 1) << feFrames;
    EXPECT_EQ(cycles, 2) << feFrames;  // in the first frame of the match after the second front end
  }
  // Passes given as the most negative number count as none, without wrapping round.
  AUTOEXIT_init(true, INT32_MIN, INT32_MIN, 0);
  AUTOEXIT_enterFrontEnd();
  AUTOEXIT_countFrame();
  EXPECT_TRUE(AUTOEXIT_isDue());
}

// A main loop that only counts its exit requests.
class ExitCountingLoop : public MainLoopAccess {
 public:
  bool FrontEndRunning() override { return true; }
  void SetFrontEndRunning(bool) override {}
  bool FrontEndReadyToRender() override { return false; }
  void SetFrontEndReadyToRender(bool) override {}
  void FrontEndPreFrame() override {}
  void FrontEndFrameLimit() override {}
  void FrontEndTurnPlayerView() override {}
  int ExitCode() override { return 0; }
  void SetExitCode(int) override {}
  void RequestExit() override { ++requests; }
  int requests = 0;
};

TEST_F(StatsTest, AutoExitWithoutAnExitHookAsksTheInstalledMainLoop) {
  STATS_HOOKS hooks = {};
  hooks.screenSize = Screen;
  STATS_setHooks(&hooks);
  auto runToExit = [] {
    AUTOEXIT_init(true, 1, 0, 1);
    AUTOEXIT_enterFrontEnd();
    for (int i = 0; i < 2; ++i) AUTOEXIT_countFrame();
    ASSERT_TRUE(AUTOEXIT_isDue());
    AUTOEXIT_frame();
  };
  runToExit();  // nothing installed: the request goes nowhere
  ExitCountingLoop loop;
  SHELL_setMainLoop(&loop);
  runToExit();
  SHELL_setMainLoop(nullptr);
  EXPECT_EQ(loop.requests, 1);
  EXPECT_EQ(g_exitRequests, 0);
  EXPECT_FALSE(SHELL_mainLoop().FrontEndRunning());  // the empty access again
}

TEST_F(StatsTest, MarkerFileInTheWorkingFolderTurnsTheMemoryLogOn) {
  Put("DO_MEM", "");
  MEMLOG_start(nullptr, false);
  ASSERT_TRUE(MEMLOG_isLogging());
  void* block = MEM_alloc("Test::LoggedBlock", 100, 0);
  ASSERT_NE(block, nullptr);
  MEM_free(block);
  MEMLOG_label("FE_ENTER");
  MEMLOG_end();
  EXPECT_FALSE(MEMLOG_isLogging());
  std::string log = Text("MEMORY_LOG.csv");
  EXPECT_EQ(log.rfind("MEMLOG,mem size,", 0), 0u) << log.substr(0, 200);
  EXPECT_NE(log.find("\nop,name,data addr,~block size,pool,tick,total,data size\n"), std::string::npos);
  EXPECT_NE(log.find("\nA,Test::LoggedBlock,"), std::string::npos);
  EXPECT_NE(log.find(",100\n"), std::string::npos);
  EXPECT_NE(log.find(",-100\n"), std::string::npos);
  EXPECT_NE(log.find(",RAM,"), std::string::npos);
  EXPECT_NE(log.find(",FE_ENTER\n"), std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 8), "END_RUN\n");
}

// A freed block lies in free space, which the heap keeps poisoned under AddressSanitizer: the test
// reads it as the heap's own code does.
ARENA_INTERNAL uint8_t freedByte(const uint8_t* p) { return *p; }

TEST_F(StatsTest, FreedBlocksReadZeroWithTheLogOff) {
  MEMLOG_start(nullptr, false);
  EXPECT_FALSE(MEMLOG_isLogging());
  uint8_t* block = static_cast<uint8_t*>(MEM_alloc("Test::Zeroed", 256, 0));
  ASSERT_NE(block, nullptr);
  void* keep = MEM_alloc("Test::Neighbour", 16, 0);  // so the freed block is not swallowed at once
  std::memset(block, 0xAB, 256);
  MEM_free(block);
  // The first bytes carry the free list's links; the rest is cleared.
  for (size_t i = 2 * sizeof(void*); i < 256; ++i) ASSERT_EQ(freedByte(block + i), 0) << i;
  MEM_free(keep);
  EXPECT_FALSE(Exists(root_ + "/MEMORY_LOG.csv"));
}

TEST_F(StatsTest, LoadTimeReportPrintsZeroForStagesThatNeverEnded) {
  STATS_clearStages();
  STATS_stageStart(2);
  STATS_stageEnd(3);  // never started: nothing
  ASSERT_TRUE(STATS_writeLoadTimes("TimerMetrics.csv"));
  EXPECT_EQ(Text("TimerMetrics.csv"),
            "Buildtype: Release\n\nBoot to FE loading time, 0.000000\n\nFE to BE loading time, 0.000000\n\n"
            "BE to FE loading time, 0.000000\n\n");
  EXPECT_FALSE(STATS_writeLoadTimes((root_ + "/no/such/dir/t.csv").c_str()));
}

TEST_F(StatsTest, FrameRatesPerSetWithTheirLineAndFile) {
  tunables_.SetInt("DUMP_FRAMERATE_INFO", 1);
  STATS_frameRateStart();
  g_matchState = 9;
  for (int i = 0; i < 4; ++i) STATS_recordFrame(0.02f);
  g_matchState = 3;
  STATS_recordFrame(0.04f);
  STATS_recordFrame(0.01f);
  float mean, deviation;
  ASSERT_TRUE(STATS_frameRate(0, &mean, &deviation));
  EXPECT_NEAR(mean, 50.0f, 0.01f);
  EXPECT_NEAR(deviation, 0.0f, 0.01f);
  ASSERT_TRUE(STATS_frameRate(1, &mean, &deviation));
  EXPECT_NEAR(mean, 1.0f / 0.025f, 0.01f);
  // sqrt(0.000850 - 0.000625) / (0.025 + 0.015)
  EXPECT_NEAR(deviation, 0.015f / 0.04f, 0.001f);
  ASSERT_FALSE(g_drawn.empty());
  EXPECT_EQ(g_drawn[0], "50,570:MATCH 50.00 0.00");
  ASSERT_TRUE(STATS_dumpFrameRates("frame_rate.csv"));
  // A header of four columns over rows of four values, one row per set.
  EXPECT_EQ(Text("frame_rate.csv"), "FRAMERATE LABEL,N,average FPS,stdev FPS\nMATCH,4,50.00,0.00\nOTHER,2,40.00,0.38\n");
  EXPECT_FALSE(STATS_dumpFrameRates(nullptr));
  // Off: nothing is counted.
  tunables_.SetInt("DUMP_FRAMERATE_INFO", 0);
  STATS_frameRateStart();
  STATS_recordFrame(0.5f);
  ASSERT_TRUE(STATS_frameRate(1, &mean, &deviation));
  EXPECT_NEAR(mean, 40.0f, 0.01f);
}

TEST_F(StatsTest, MemoryDumpListsBlocksAndFreeSpace) {
  void* block = MEM_alloc("Test::Dumped", 40, 0);
  ASSERT_TRUE(STATS_dumpMemory(0, "STC_BE_ENTER.csv"));
  MEM_free(block);
  std::string dump = Text("STC_BE_ENTER.csv");
  EXPECT_EQ(dump.rfind("MEMOUT ", 0), 0u);
  EXPECT_NE(dump.find("\nSPACE::SPACE,"), std::string::npos);
  EXPECT_NE(dump.find("\nTOTAL FREE MEMORY:,,"), std::string::npos);
  EXPECT_NE(dump.find("\nTOTAL FREE MEMORY:,total;largest,"), std::string::npos);
  EXPECT_FALSE(STATS_dumpMemory(0, ""));
  EXPECT_FALSE(STATS_dumpMemory(63, "x.csv"));  // no such heap
}

TEST_F(StatsTest, TimersKeepRunningLatestAndSixtySampleMeans) {
  STATS_timerInit();
  for (int i = 1; i <= 59; ++i) {
    STATS_timerAdd(0, static_cast<float>(i));
    STATS_timerAdd(1, static_cast<float>(i));
    STATS_timerAdd(2, static_cast<float>(i));
  }
  EXPECT_FLOAT_EQ(STATS_timerValue(0), 30.0f);
  EXPECT_FLOAT_EQ(STATS_timerValue(1), 59.0f);
  EXPECT_FLOAT_EQ(STATS_timerValue(2), 0.0f);  // no run of 60 yet
  STATS_timerAdd(2, 60.0f);
  EXPECT_FLOAT_EQ(STATS_timerValue(2), 30.5f);
  STATS_timerAdd(99, 1.0f);  // ignored
  STATS_setTimerDisplayMode(1);
  STATS_drawTimers();
  ASSERT_EQ(g_drawn.size(), 4u);
  EXPECT_EQ(g_drawn[0], "645,50:FPS 59.00");
  EXPECT_EQ(g_drawn[3].substr(0, 12), "645,110:POLY");
  g_drawn.clear();
  STATS_setTimerDisplayMode(7);
  STATS_drawTimers();
  EXPECT_EQ(g_drawn.size(), 21u);
  EXPECT_STREQ(STATS_timerName(20), "STRM60");
}

TEST_F(StatsTest, TimingPrintOnlyWhenSwitchedOn) {
  EXPECT_EQ(TIMING_print("boot step"), 0);
  tunables_.SetInt("CD_TIMING_ON", 1);
  EXPECT_EQ(TIMING_print("boot step"), 0);      // the first print starts the clock
  EXPECT_EQ(TIMING_print("repeated 0 mark"), 0);  // same tick: skipped
}

int32_t g_counts[8];
int32_t g_history[8][29];
bool Counter(int kind, STATS_COUNTERVIEW* view) {
  view->count = &g_counts[kind];
  view->history = g_history[kind];
  return true;
}
const char* Name(int) { return "RENDER     "; }

TEST_F(StatsTest, FrameMetricsDrawCountersAndStartANewFrame) {
  STATS_HOOKS hooks = {};
  hooks.drawText = Draw;
  hooks.eventCounter = Counter;
  hooks.eventName = Name;
  STATS_setHooks(&hooks);
  std::memset(g_counts, 0, sizeof g_counts);
  std::memset(g_history, 0, sizeof g_history);
  STATS_frameMetrics();
  g_drawn.clear();
  g_counts[0] = 3;
  STATS_frameMetrics();
  EXPECT_EQ(g_counts[0], 0);
  EXPECT_EQ(g_history[0][0], 3);
  bool line2 = false;
  for (const std::string& s : g_drawn) {
    if (s.rfind("100,280:RENDER      : 3 (min  0) (max  3) (single 0.97): ***", 0) == 0) line2 = true;
  }
  EXPECT_TRUE(line2);
}

}  // namespace
