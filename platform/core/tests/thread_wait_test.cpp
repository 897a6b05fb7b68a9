#include <gtest/gtest.h>

#include "platform/core/sys.h"
#include "platform/core/timer.h"

namespace {

void wait_for_go(void* p) { EVENT_wait(static_cast<EVENT*>(p)); }

// With the timer stopped the ticks stand still; a limited wait still ends.
TEST(ThreadWait, LimitedWaitEndsWhileTheTimerIsStopped) {
  THREAD_init();
  TIMER_stop();
  EVENT go;
  ASSERT_TRUE(EVENT_create(&go));
  THREAD t{};
  ASSERT_TRUE(THREAD_createarg(&t, wait_for_go, &go, 0, 0, 0));
  EXPECT_FALSE(THREAD_wait(&t, 3));
  EXPECT_FALSE(THREAD_isfinished(&t));
  EVENT_set(&go);
  EXPECT_TRUE(THREAD_wait(&t, 0));
  THREAD_close(&t);
  EVENT_close(&go);
}

}  // namespace
