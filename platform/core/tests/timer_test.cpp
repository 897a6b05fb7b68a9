#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "host/os/clock.h"

#include "platform/core/sys.h"
#include "platform/core/timer.h"

namespace timer_test {

// ---------------------------------------------------------------------------------------------------
// Schedule arithmetic

TEST(TimerSchedule, PeriodsAreExact16_16Milliseconds) {
  EXPECT_EQ(TIMER_period(100), 0xA0000u);
  EXPECT_EQ(TIMER_period(60), 1092266u);
  EXPECT_EQ(TIMER_period(1000), 65536u);
  EXPECT_LT(TIMER_period(1001), 65536u);
}

TEST(TimerSchedule, HundredHertzFiresEveryTenMilliseconds) {
  TIMER_SCHEDULE s{TIMER_period(100), 0, 5000, 0};
  // Each wait is armed a millisecond short of the due time.
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(TIMER_schedulestep(&s, 5000), 5000u + 10u * i - 1);
  EXPECT_EQ(s.nextDue, 6000u);
  EXPECT_EQ(s.fraction, 0u);
  EXPECT_EQ(s.resyncs, 0u);
}

TEST(TimerSchedule, SixtyHertzSpacesTicks16Or17AndKeepsTheAverage) {
  TIMER_SCHEDULE s{TIMER_period(60), 0, 0, 0};
  uint32_t prev = 0;
  for (int i = 0; i < 60; ++i) {
    uint32_t due = TIMER_schedulestep(&s, prev);  // each firing happens when it was armed for
    uint32_t gap = due - prev;
    if (i > 0) {
      EXPECT_TRUE(gap == 16 || gap == 17) << "gap " << gap << " at tick " << i;
    }
    EXPECT_EQ(due, s.nextDue - 1);
    prev = due;
  }
  EXPECT_TRUE(s.nextDue == 999 || s.nextDue == 1000) << s.nextDue;
  // Over a long run the fraction is carried and nothing drifts: 6000 ticks take 99,999.6 ms.
  for (int i = 60; i < 6000; ++i) prev = TIMER_schedulestep(&s, prev);
  EXPECT_EQ(s.nextDue, static_cast<uint32_t>((6000ull * TIMER_period(60)) >> 16));
  EXPECT_EQ(prev, s.nextDue - 1);
}

// The firing after a step is due at now + delay, delay = nextDue - now - 1 (nextDue already moved on
// by the 10 ms period), at least 1; below -1000 the schedule restarts from now + 1.
TEST(TimerSchedule, DelayAndResyncThresholds) {
  struct Case {
    uint32_t nextDueAfter;  // nextDue once the step has added the period
    uint32_t now;
    uint32_t fires;
    uint32_t nextDue;       // after the step
    uint32_t resyncs;
  } cases[] = {
      {5010, 5000, 5009, 5010, 0},  // on time: a millisecond short of the due time
      {5002, 5000, 5001, 5002, 0},  // delay 1
      {5001, 5000, 5001, 5001, 0},  // delay 0 becomes 1
      {5000, 5000, 5001, 5000, 0},  // due now: fires at now + 1
      {4001, 5000, 5001, 4001, 0},  // 999 ms behind: delay -1000, caught up tick by tick
      {4000, 5000, 5001, 5001, 1},  // exactly a second behind: delay -1001, resync
      {1000, 5000, 5001, 5001, 1},
  };
  for (const Case& c : cases) {
    TIMER_SCHEDULE s{TIMER_period(100), 0, c.nextDueAfter - 10, 0};
    EXPECT_EQ(TIMER_schedulestep(&s, c.now), c.fires) << c.nextDueAfter;
    EXPECT_EQ(s.nextDue, c.nextDue) << c.nextDueAfter;
    EXPECT_EQ(s.resyncs, c.resyncs) << c.nextDueAfter;
  }
  // A resynced schedule goes on from its new start.
  TIMER_SCHEDULE s{TIMER_period(100), 0, 1000, 0};
  EXPECT_EQ(TIMER_schedulestep(&s, 3000), 3001u);
  EXPECT_EQ(TIMER_schedulestep(&s, 3001), 3010u);
  EXPECT_EQ(s.nextDue, 3011u);
}

TEST(TimerSchedule, MillisecondClockWrapsCleanly) {
  TIMER_SCHEDULE s{TIMER_period(100), 0, 0xFFFFFFF0u, 0};
  EXPECT_EQ(TIMER_schedulestep(&s, 0xFFFFFFF0u), 0xFFFFFFF9u);
  EXPECT_EQ(TIMER_schedulestep(&s, 0xFFFFFFF9u), 3u);
  EXPECT_EQ(s.nextDue, 4u);
  EXPECT_EQ(s.resyncs, 0u);
}

// ---------------------------------------------------------------------------------------------------
// Fatal frequency checks

[[noreturn]] void fatal_to_stderr(const char* message) {
  fputs(message, stderr);
  fflush(stderr);
  exit(SYS_ERROR_EXITCODE);
}

TEST(TimerDeathTest, BadFrequenciesAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT((SYS_setfatalhook(fatal_to_stderr), TIMER_init(10001)), testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "TIMER_init - BAD TIMER FREQUENCY SPECIFIED 10001");
  EXPECT_EXIT((SYS_setfatalhook(fatal_to_stderr), TIMER_init(-3)), testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "BAD TIMER FREQUENCY SPECIFIED -3");
  EXPECT_EXIT((SYS_setfatalhook(fatal_to_stderr), TIMER_init(1001)), testing::ExitedWithCode(SYS_ERROR_EXITCODE),
              "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY");
  // Through the ordinary fatal path too: a non-zero exit code.
  EXPECT_EXIT(TIMER_init(20000), testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
}

// ---------------------------------------------------------------------------------------------------
// The running timer, with firings released one at a time by the test

// How long a test waits for something that normally takes well under a millisecond. Only a fault comes
// near it, and then the test fails instead of hanging the whole run.
constexpr std::chrono::seconds kPatience{30};

// Spins until done() holds; false when it still does not after kPatience.
template <class Done>
bool spin_until(Done done) {
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Joins a thread that is blocked in a wait of the timer and sets done when that wait returns. When it
// has not returned within kPatience the failure is recorded and release() ends the wait (stopping the
// timer ends every wait), so that the join cannot hang; a wait that even this does not end aborts the
// run, as nothing else would end it.
template <class Release>
void join_waiter(std::thread& waiter, const std::atomic<bool>& done, Release release) {
  if (!spin_until([&] { return done.load(); })) {
    ADD_FAILURE() << "the wait did not return";
    release();
    if (!spin_until([&] { return done.load(); })) {
      fputs("the wait did not return even once the timer was stopped\n", stderr);
      fflush(stderr);
      std::abort();
    }
  }
  waiter.join();
}

struct Manual {
  std::mutex m;
  std::condition_variable cv;
  int permits = 0;
  int armCalls = 0;
  bool failNext = false;
  int ticksSeen = 0;
  std::vector<uint32_t> dues;  // the due time of every arm call
};
Manual* g_manual = nullptr;

bool manual_arm(uint32_t dueMs) {
  std::unique_lock<std::mutex> lock(g_manual->m);
  g_manual->dues.push_back(dueMs);
  g_manual->armCalls++;
  g_manual->cv.notify_all();
  for (;;) {
    if (g_manual->failNext) return false;
    if (g_manual->permits > 0) {
      g_manual->permits--;
      return true;
    }
    if (!TIMER_running()) return true;
    // Polls so that a stop request is noticed while no firing is released.
    g_manual->cv.wait_for(lock, std::chrono::milliseconds(1));
  }
}

void tick_seen() {
  std::lock_guard<std::mutex> lock(g_manual->m);
  g_manual->ticksSeen++;
  g_manual->cv.notify_all();
}

class ManualTimer : public testing::Test {
 protected:
  void SetUp() override {
    THREAD_init();
    g_manual = &manual_;
    TIMER_setarmhook(manual_arm);
    manual_.permits = 1;  // the first tick that TIMER_init waits for
    ASSERT_EQ(TIMER_init(0), 100);
    TIMER_setcallback(0, tick_seen);
    ASSERT_TRUE(waitArmCalls(2));
    SYNCTASK_init();
  }
  void TearDown() override {
    wintimer_stop();  // left running by a test that failed half-way
    TIMER_stop();
    TIMER_setcallback(0, nullptr);
    TIMER_setarmhook(nullptr);
    SYNCTASK_init();
    g_manual = nullptr;
  }
  [[nodiscard]] bool waitArmCalls(int n) {
    std::unique_lock<std::mutex> lock(manual_.m);
    return manual_.cv.wait_for(lock, kPatience, [&] { return manual_.armCalls >= n; });
  }
  // Releases one firing and returns when the firing thread is waiting for the next one; false when it
  // never got there.
  [[nodiscard]] bool fire() {
    int calls;
    {
      std::lock_guard<std::mutex> lock(manual_.m);
      manual_.permits++;
      calls = manual_.armCalls;
      manual_.cv.notify_all();
    }
    return waitArmCalls(calls + 1);
  }
  // One firing that the timer thread counts; false when it was not counted.
  [[nodiscard]] bool tick() {
    int seen;
    {
      std::lock_guard<std::mutex> lock(manual_.m);
      seen = manual_.ticksSeen;
    }
    if (!fire()) return false;
    std::unique_lock<std::mutex> lock(manual_.m);
    return manual_.cv.wait_for(lock, kPatience, [&] { return manual_.ticksSeen > seen; });
  }
  // Fires until done() holds, for a thread that reacts to firings in its own time; false when it still
  // does not hold after kPatience.
  template <class Done>
  [[nodiscard]] bool fireUntil(Done done) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline || !fire()) return false;
    }
    return true;
  }
  Manual manual_;
};

TEST_F(ManualTimer, CountersDeltaAndAlarm) {
  EXPECT_EQ(TIMER_frequency(), 100);
  EXPECT_EQ(TIMER_get(), 1);
  TIMER_reset();
  EXPECT_EQ(TIMER_get(), 0);
  int32_t task0 = TIMER_taskclock();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tick());
  EXPECT_EQ(TIMER_get(), 3);
  EXPECT_EQ(TIMER_taskclock(), task0 + 3);  // never reset
  EXPECT_EQ(TIMER_delta(), 3);
  EXPECT_EQ(TIMER_delta(), 0);
  TIMER_setalarm(2);
  EXPECT_FALSE(TIMER_alarmdue());
  ASSERT_TRUE(tick());
  EXPECT_FALSE(TIMER_alarmdue());
  ASSERT_TRUE(tick());
  EXPECT_TRUE(TIMER_alarmdue());
  EXPECT_EQ(TIMER_waitalarm(), 0);
  EXPECT_EQ(TIMER_wait(0), 0);
}

TEST_F(ManualTimer, HoldKeepsFiringsFromTicking) {
  int32_t before = TIMER_get();
  TIMER_hold();
  TIMER_hold();
  ASSERT_TRUE(fire());
  TIMER_release();
  ASSERT_TRUE(fire());
  EXPECT_EQ(TIMER_get(), before);
  TIMER_release();
  TIMER_release();  // not below 0
  ASSERT_TRUE(tick());
  EXPECT_EQ(TIMER_get(), before + 1);
}

TEST_F(ManualTimer, WaitEndsAfterTheTicksAndRunsTasks) {
  static std::atomic<int> runs{0};
  runs = 0;
  SYNCTASK_add([](int, int) { runs++; return 0; }, -1, 0);
  std::atomic<int32_t> result{-99};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = TIMER_wait(2);
    done = true;
  });
  // Not ASSERT: the waiter has to be joined before the test may end.
  EXPECT_TRUE(spin_until([] { return runs.load() > 0; }));
  EXPECT_TRUE(tick());
  EXPECT_TRUE(tick());
  join_waiter(waiter, done, TIMER_stop);
  EXPECT_EQ(result.load(), 0);
  EXPECT_GT(runs.load(), 0);
}

TEST_F(ManualTimer, WaitReturnsWhenTheTimerStops) {
  std::atomic<int32_t> result{99};
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = TIMER_wait(1000);
    done = true;
  });
  TIMER_stop();
  join_waiter(waiter, done, TIMER_stop);
  EXPECT_LT(result.load(), 0);
  EXPECT_EQ(TIMER_frequency(), 0);
  // Stopped: waits return at once instead of blocking for ever.
  TIMER_setalarm(5);
  EXPECT_LT(TIMER_waitalarm(), 0);
}

TEST_F(ManualTimer, FailedRearmStopsTheClockAndReleasesWaiters) {
  std::atomic<int32_t> result{99};
  TIMER_setalarm(1000);
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    result = TIMER_waitalarm();
    done = true;
  });
  {
    std::lock_guard<std::mutex> lock(manual_.m);
    manual_.failNext = true;
    manual_.cv.notify_all();
  }
  join_waiter(waiter, done, TIMER_stop);
  EXPECT_LT(result.load(), 0);
  EXPECT_EQ(TIMER_frequency(), 0);
  EXPECT_FALSE(TIMER_running());
}

// The same, on an injected millisecond clock: the due times the firing thread arms follow the
// schedule exactly.
std::atomic<uint64_t> g_fakeNs{0};
uint64_t fake_clock() { return g_fakeNs.load(); }
constexpr uint32_t kStartMs = 1000000;
void set_fake_ms(uint32_t ms) { g_fakeNs = static_cast<uint64_t>(ms) * 1000000ull; }

class FakeClockTimer : public ManualTimer {
 protected:
  void SetUp() override {
    set_fake_ms(kStartMs);
    host::set_clock_source(fake_clock);
    ManualTimer::SetUp();
  }
  void TearDown() override {
    ManualTimer::TearDown();
    host::set_clock_source(nullptr);
  }
  uint32_t due(size_t call) {
    std::lock_guard<std::mutex> lock(manual_.m);
    return manual_.dues.at(call);
  }
};

TEST_F(FakeClockTimer, FiringsFollowTheScheduleAndResyncWhenFarBehind) {
  // Every wait is armed a millisecond short of its due time.
  EXPECT_EQ(due(0), kStartMs + 9);  // the first tick, which TIMER_init waited for
  EXPECT_EQ(due(1), kStartMs + 19);
  uint32_t resyncs = TIMER_resyncs();
  set_fake_ms(kStartMs + 25);  // this firing came 5 ms late: the schedule is kept
  ASSERT_TRUE(fire());
  EXPECT_EQ(due(2), kStartMs + 29);
  set_fake_ms(kStartMs + 45);  // behind the next due time by less than a second: 1 ms from now
  ASSERT_TRUE(fire());
  EXPECT_EQ(due(3), kStartMs + 46);
  ASSERT_TRUE(fire());
  EXPECT_EQ(due(4), kStartMs + 49);
  set_fake_ms(kStartMs + 5000);  // five seconds behind: start again from now
  ASSERT_TRUE(fire());
  EXPECT_EQ(due(5), kStartMs + 5001);
  EXPECT_EQ(TIMER_resyncs(), resyncs + 1);
  ASSERT_TRUE(fire());
  EXPECT_EQ(due(6), kStartMs + 5010);
}

// ---------------------------------------------------------------------------------------------------
// Periodic tasks

std::atomic<int> g_calls[4];
int g_lastLateness = -1;
int task0(int, int lateness) {
  g_calls[0]++;
  g_lastLateness = lateness;
  return 1;
}
int task1(int, int) {
  g_calls[1]++;
  return 2;
}
int nested(int, int) {
  g_calls[2]++;
  SYNCTASK_run(0);  // a task that itself waits must not be re-entered
  return 0;
}

TEST_F(ManualTimer, TaskPeriodsDueTimesAndLateness) {
  for (auto& c : g_calls) c = 0;
  SYNCTASK_add(task0, 0, 0);   // once per tick
  SYNCTASK_add(task1, -1, 0);  // every run
  EXPECT_EQ(SYNCTASK_run(0), 3);
  EXPECT_EQ(SYNCTASK_run(0), 2);
  EXPECT_EQ(g_calls[0].load(), 1);
  EXPECT_EQ(g_calls[1].load(), 2);
  ASSERT_TRUE(tick());
  ASSERT_TRUE(tick());
  EXPECT_EQ(SYNCTASK_run(0), 3);
  EXPECT_EQ(g_lastLateness, 1);
  // Re-adding updates the same slot: a delay of 3 ticks.
  SYNCTASK_add(task0, 0, 3);
  SYNCTASK_remove(task1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(tick());
    EXPECT_EQ(SYNCTASK_run(0), 0);
  }
  ASSERT_TRUE(tick());
  EXPECT_EQ(SYNCTASK_run(0), 1);
  EXPECT_EQ(g_lastLateness, 0);
  EXPECT_EQ(g_calls[0].load(), 3);
  EXPECT_EQ(g_calls[1].load(), 3);
}

TEST_F(ManualTimer, BusyTaskIsNotReentered) {
  for (auto& c : g_calls) c = 0;
  SYNCTASK_add(nested, -1, 0);
  SYNCTASK_run(0);
  EXPECT_EQ(g_calls[2].load(), 1);
}

TEST_F(ManualTimer, RunForStopsAtTheFirstNonZeroResult) {
  for (auto& c : g_calls) c = 0;
  SYNCTASK_add(task1, -1, 0);
  EXPECT_EQ(SYNCTASK_runfor(100), 2);
  EXPECT_EQ(g_calls[1].load(), 1);
  SYNCTASK_remove(task1);
  EXPECT_EQ(SYNCTASK_runfor(0), 0);
}

template <int N>
int numbered(int, int) {
  return 0;
}

template <int... N>
void add_tasks(std::integer_sequence<int, N...>) {
  (SYNCTASK_add(numbered<N>, 1, 0), ...);
}

TEST(SyncTaskDeathTest, SeventeenthTaskIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SYNCTASK_init();
  add_tasks(std::make_integer_sequence<int, 16>());
  SYNCTASK_add(numbered<3>, 5, 0);  // already present: same slot, not full
  EXPECT_EXIT((SYS_setfatalhook(fatal_to_stderr), SYNCTASK_add(numbered<16>, 1, 0)),
              testing::ExitedWithCode(SYS_ERROR_EXITCODE), "SYNCTASK_add - LIST FULL");
  SYNCTASK_init();
}

// ---------------------------------------------------------------------------------------------------
// Secondary timer

std::atomic<int> g_secondary{0};
void secondary_cb() { g_secondary++; }
std::atomic<int> g_selfStops{0};
void self_stopping_cb() {
  g_selfStops++;
  wintimer_remove(self_stopping_cb);  // the last callback: the timer stops from its own thread
}

TEST_F(ManualTimer, SecondaryTimerRunsItsCallbacksOnFirings) {
  g_secondary = 0;
  wintimer_add(secondary_cb);
  wintimer_add(secondary_cb);  // once only
  ASSERT_TRUE(fireUntil([] { return g_secondary.load() >= 3; }));
  wintimer_remove(secondary_cb);  // last one: the secondary timer stops
  int seen = g_secondary.load();
  ASSERT_TRUE(fire());
  ASSERT_TRUE(fire());
  EXPECT_EQ(g_secondary.load(), seen);

  g_selfStops = 0;
  wintimer_add(self_stopping_cb);
  ASSERT_TRUE(fireUntil([] { return g_selfStops.load() != 0; }));
  // Started again after stopping itself.
  wintimer_add(secondary_cb);
  int before = g_secondary.load();
  // A callback counts before it stops the timer, so this add can come while that stop is still going
  // on; it must still end up on a running timer.
  ASSERT_TRUE(fireUntil([&] { return g_secondary.load() != before; })) << "the restarted timer never ran";
  wintimer_stop();
  EXPECT_EQ(g_selfStops.load(), 1);
}

std::atomic<bool> g_addComing{false};
void stop_after_add_cb() {
  g_selfStops++;
  // Gives the test's add time to find the timer still running and to wait for its lock before the
  // timer stops. The pause only makes that order likely; the outcome must not depend on it.
  if (spin_until([] { return g_addComing.load(); })) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  wintimer_remove(stop_after_add_cb);
}

TEST_F(ManualTimer, AddDuringASecondaryTimerSelfStopGetsARunningTimer) {
  g_secondary = 0;
  g_selfStops = 0;
  g_addComing = false;
  wintimer_add(stop_after_add_cb);
  ASSERT_TRUE(fireUntil([] { return g_selfStops.load() != 0; }));
  g_addComing = true;
  wintimer_add(secondary_cb);  // the callback is running and about to stop the timer
  ASSERT_TRUE(fireUntil([] { return g_secondary.load() != 0; })) << "the add was lost with the stopped timer";
  wintimer_stop();
  EXPECT_EQ(g_selfStops.load(), 1);
}

void restarting_cb() {
  g_selfStops++;
  wintimer_remove(restarting_cb);  // stops the timer on its own thread...
  wintimer_add(secondary_cb);      // ...and starts it again from that thread while it is ending
}

TEST_F(ManualTimer, SecondaryTimerRestartedFromItsOwnEndingThreadRuns) {
  g_secondary = 0;
  g_selfStops = 0;
  wintimer_add(restarting_cb);
  ASSERT_TRUE(fireUntil([] { return g_secondary.load() != 0; }));
  wintimer_stop();
  EXPECT_EQ(g_selfStops.load(), 1);
  int seen = g_secondary.load();
  ASSERT_TRUE(fire());
  ASSERT_TRUE(fire());
  EXPECT_EQ(g_secondary.load(), seen);  // both threads have ended
}

// ---------------------------------------------------------------------------------------------------
// The real clock

TEST(TimerRealClock, TicksAtTheRequestedRate) {
  THREAD_init();
  TIMER_setarmhook(nullptr);
  EXPECT_EQ(TIMER_init(1000), 1000);  // a period of exactly 1 ms is accepted
  EXPECT_EQ(TIMER_init(0), 100);
  int32_t start = TIMER_get();
  EXPECT_GE(TIMER_wait(3), 0);
  EXPECT_GE(TIMER_get() - start, 3);
  THREAD_sleepticks(1);
  TIMER_stop();
  EXPECT_EQ(TIMER_frequency(), 0);
  int32_t stopped = TIMER_get();
  EXPECT_LT(TIMER_wait(5), 0);
  EXPECT_EQ(TIMER_get(), stopped);
}

}  // namespace
