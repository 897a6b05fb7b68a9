/*
 * Tests the thin layer over threads, events and mutexes by running small workers and checking what
 * they leave behind. Results travel through atomics, and a test reads them only after THREAD_wait
 * or an event has shown that the worker got that far. Threads, events and the mutex are released
 * explicitly with their close or destroy call.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/core/sys.h"

namespace {

std::atomic<int> g_ran{0};
void entry() { g_ran.fetch_add(1); }
void entryArg(void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(5); }

TEST(Thread, CreateRunsEntryAndWaitSeesItFinish) {
  THREAD_init();
  THREAD t{};
  g_ran = 0;
  ASSERT_TRUE(THREAD_create(&t, entry, 0, 0, 0));
  // A limit of 0 waits until the thread has ended, which is why the counter can be checked
  // straight afterwards.
  EXPECT_TRUE(THREAD_wait(&t, 0));
  EXPECT_EQ(g_ran.load(), 1);
  EXPECT_TRUE(THREAD_isfinished(&t));
  THREAD_close(&t);

  // The thread gets a pointer to this local, so it has to be waited for before the scope ends.
  std::atomic<int> value{0};
  ASSERT_TRUE(THREAD_createarg(&t, entryArg, &value, 0, 64 * 1024, 1));
  EXPECT_TRUE(THREAD_wait(&t, 0));
  EXPECT_EQ(value.load(), 5);
  THREAD_close(&t);
}

TEST(Thread, PriorityLevelsReadBackAndUnknownLevelIsNormal) {
  THREAD_init();
  EXPECT_TRUE(THREAD_setpriority(THREAD_SELF, -3));
  EXPECT_EQ(THREAD_getpriority(THREAD_SELF), -3);
  EXPECT_TRUE(THREAD_setpriority(THREAD_SELF, 7));
  // 7 is not a known level, so the call succeeds but sets normal priority, 0, in place of the -3
  // set before.
  EXPECT_EQ(THREAD_getpriority(THREAD_SELF), 0);
  THREAD none{};
  EXPECT_FALSE(THREAD_setpriority(&none, 1));
  EXPECT_EQ(THREAD_getpriority(&none), 0);
  EXPECT_TRUE(THREAD_iscurrent(nullptr));
  EXPECT_TRUE(THREAD_iscurrent(THREAD_SELF));
}

struct Pingpong {
  EVENT go, done;
  std::atomic<int> value{0};
};
void worker(void* p) {
  auto* pp = static_cast<Pingpong*>(p);
  EVENT_wait(&pp->go);
  // The value is stored before done is set, so whoever wakes from done is sure to see 42.
  pp->value = 42;
  EVENT_set(&pp->done);
}

TEST(Event, AutoResetsAndWakesAWaiter) {
  Pingpong pp;
  ASSERT_TRUE(EVENT_create(&pp.go));
  ASSERT_TRUE(EVENT_create(&pp.done));
  EXPECT_FALSE(EVENT_test(&pp.go));
  THREAD t{};
  ASSERT_TRUE(THREAD_createarg(&t, worker, &pp, 0, 0, 0));
  // This may run before the worker reaches its wait. The event stays set until one wait or test
  // takes it, so the signal is not lost.
  EVENT_set(&pp.go);
  EVENT_wait(&pp.done);
  EXPECT_EQ(pp.value.load(), 42);
  EXPECT_FALSE(EVENT_test(&pp.done));  // consumed by the wait
  EVENT_set(&pp.done);
  EXPECT_TRUE(EVENT_test(&pp.done));
  EXPECT_FALSE(EVENT_test(&pp.done));
  THREAD_close(&t);
  EVENT_close(&pp.go);
  EVENT_close(&pp.done);
}

TEST(Mutex, IsRecursiveAndStampedOnDestroy) {
  MUTEX m{};
  // Zero means success here, unlike THREAD_create and EVENT_create, which return true.
  EXPECT_FALSE(MUTEX_init(&m));
  MUTEX_lock(&m);
  // A mutex that was not recursive would block here for ever. Each lock needs its own unlock.
  MUTEX_lock(&m);
  MUTEX_unlock(&m);
  MUTEX_unlock(&m);
  MUTEX_destroy(&m);
  EXPECT_EQ(m.tag, MUTEX_DESTROYED_TAG);
}

}  // namespace
