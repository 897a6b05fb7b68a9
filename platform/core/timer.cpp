// The timer: a firing thread that sleeps to absolute monotonic deadlines and wakes the timer thread,
// which advances the tick counters; the periodic task table; and the secondary timer thread.
#include "platform/core/timer.h"

#include <atomic>
#include <mutex>

#include "host/os/clock.h"
#include "platform/core/sys.h"

namespace {

// Longest single sleep of the firing thread, so that a stop request is seen quickly even at low rates.
constexpr uint64_t kArmSliceNs = 20ull * 1000000ull;
constexpr int kInitAttempts = 5;

std::atomic<int> g_frequency{0};
std::atomic<int> g_running{0};
std::atomic<int32_t> g_ticks{0};
std::atomic<int32_t> g_taskClock{0};
std::atomic<int32_t> g_lastDelta{0};
std::atomic<int32_t> g_alarm{0};
std::atomic<int> g_hold{0};
std::atomic<uint32_t> g_resyncs{0};
TIMER_SCHEDULE g_schedule{};  // written by TIMER_init before the firing thread starts, then by it alone

std::atomic<TIMER_CALLBACK> g_callbacks[TIMER_CALLBACK_SLOTS];
std::atomic<TIMER_ARMFN> g_armhook{nullptr};
bool g_firstInit = true;

// Thread records: set up by TIMER_init, torn down by TIMER_stop.
std::recursive_mutex g_control;
THREAD g_timerThread{};
THREAD g_firingThread{};
EVENT g_timerEvent{};
bool g_timerUp = false;
bool g_firingUp = false;
std::atomic<bool> g_alive{false};

int32_t wrapdiff(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

bool default_arm(uint32_t dueMs) {
  for (;;) {
    if (!g_running.load()) return true;
    uint64_t now = host::clock_ns();
    int64_t remaining = static_cast<int64_t>(static_cast<int32_t>(dueMs - static_cast<uint32_t>(now / 1000000ull))) *
                            1000000ll -
                        static_cast<int64_t>(now % 1000000ull);
    if (remaining <= 0) return true;
    if (static_cast<uint64_t>(remaining) > kArmSliceNs) remaining = static_cast<int64_t>(kArmSliceNs);
    if (!host::sleep_for_ns(static_cast<uint64_t>(remaining))) return false;
  }
}

void timer_thread_main() {
  g_alive.store(true);
  EVENT_wait(&g_timerEvent);
  while (g_running.load()) {
    g_ticks.fetch_add(1, std::memory_order_relaxed);
    g_taskClock.fetch_add(1, std::memory_order_relaxed);
    for (auto& slot : g_callbacks) {
      TIMER_CALLBACK fn = slot.load();
      if (fn) fn();
    }
    EVENT_wait(&g_timerEvent);
  }
  g_alive.store(false);
  g_frequency.store(0);
}

// Stands in for the system's one-shot timer: waits for each due time and fires.
void firing_thread_main() {
  // The first scheduling only arms the timer; it does not tick.
  uint32_t due = TIMER_schedulestep(&g_schedule, host::clock_ms());
  g_resyncs.store(g_schedule.resyncs);
  for (;;) {
    if (!g_running.load()) break;
    TIMER_ARMFN arm = g_armhook.load();
    if (!(arm ? arm(due) : default_arm(due))) {
      // The timer cannot be re-armed: it stops, and the timer thread is woken so that it ends and no
      // wait is left blocked on ticks that will never come.
      g_running.store(0);
      g_frequency.store(0);
      EVENT_set(&g_timerEvent);
      break;
    }
    if (!g_running.load()) break;
    due = TIMER_schedulestep(&g_schedule, host::clock_ms());
    g_resyncs.store(g_schedule.resyncs);
    if (g_alive.load() && g_hold.load() == 0) EVENT_set(&g_timerEvent);
    wintimer_signal();
  }
}

}  // namespace

uint32_t TIMER_period(int frequency) {
  if (frequency <= 0) return 0;
  return static_cast<uint32_t>((1000ull * 65536ull) / static_cast<uint64_t>(frequency));
}

uint32_t TIMER_schedulestep(TIMER_SCHEDULE* s, uint32_t now) {
  uint32_t sum = s->period + s->fraction;
  s->nextDue += sum >> 16;
  s->fraction = sum & 0xFFFFu;
  // The wait is armed one millisecond short of the due time, since a one-shot wait ends up to a
  // millisecond after its delay; a due time that is already close or past is waited for 1 ms.
  int64_t delay = int64_t(static_cast<int32_t>(s->nextDue - now)) - 1;
  if (delay < 1) {
    if (delay < -1000) {
      s->nextDue = now + 1;
      s->resyncs++;
    }
    delay = 1;
  }
  return now + static_cast<uint32_t>(delay);
}

TIMER_ARMFN TIMER_setarmhook(TIMER_ARMFN fn) { return g_armhook.exchange(fn); }

bool TIMER_running() { return g_running.load() != 0; }

bool TIMER_setcallback(int slot, TIMER_CALLBACK fn) {
  if (slot < 0 || slot >= TIMER_CALLBACK_SLOTS) return false;
  g_callbacks[slot].store(fn);
  return true;
}

void TIMER_stop() {
  std::lock_guard<std::recursive_mutex> lock(g_control);
  g_running.store(0);
  g_frequency.store(0);
  if (g_firingUp) {
    if (!THREAD_iscurrent(&g_firingThread)) THREAD_close(&g_firingThread);
    g_firingUp = false;
  }
  if (g_timerUp) {
    EVENT_set(&g_timerEvent);
    if (!THREAD_iscurrent(&g_timerThread)) {
      THREAD_close(&g_timerThread);
      EVENT_close(&g_timerEvent);
    }
    g_timerUp = false;
  }
  g_alive.store(false);
  g_schedule.fraction = 0;
  g_hold.store(0);
}

int TIMER_init(int frequency) {
  std::lock_guard<std::recursive_mutex> lock(g_control);
  if (g_firstInit) {
    for (auto& slot : g_callbacks) slot.store(nullptr);
    g_firstInit = false;
  }
  for (int attempt = 0; attempt < kInitAttempts; ++attempt) {
    TIMER_stop();
    if (frequency == 0) frequency = 100;
    if (frequency < 1 || frequency > 10000) SYS_error("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", frequency);
    g_schedule.period = TIMER_period(frequency);
    g_schedule.fraction = 0;
    g_ticks.store(0);
    uint64_t resolution = 0;
    if (!host::clock_resolution_ns(&resolution)) SYS_error("TIMER_init - MULTIMEDIA TIMER NOT FOUND.\n");
    if (g_schedule.period < 65536u) SYS_error("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");

    g_running.store(frequency);  // the timer thread runs its loop while this is set
    if (!EVENT_create(&g_timerEvent) || !THREAD_create(&g_timerThread, timer_thread_main, 0, 0, 2)) {
      g_running.store(0);
      SYS_error("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
    }
    g_timerUp = true;
    while (!g_alive.load()) THREAD_sleep(1);

    SYS_atexit(TIMER_stop);
    g_frequency.store(frequency);
    g_hold.store(0);
    g_schedule.nextDue = host::clock_ms();
    if (!THREAD_create(&g_firingThread, firing_thread_main, 0, 0, 3)) {
      TIMER_stop();
      SYS_error("TIMER_init - FAILED TO INITIALIZE MULTIMEDIA TIMER : 0x%x.\n", 1u);
    }
    g_firingUp = true;

    // Wait for the first tick. The limit is at least five tick periods, so that slow rates get a chance
    // to tick at all.
    uint32_t start = host::clock_ms();
    uint32_t limit = static_cast<uint32_t>(5 * frequency);
    uint32_t fivePeriods = static_cast<uint32_t>(5000 / frequency) + 1;
    if (limit < fivePeriods) limit = fivePeriods;
    while (g_ticks.load() == 0 && g_running.load() && host::clock_ms() - start <= limit) THREAD_sleep(1);
    if (g_ticks.load() == 0) TIMER_stop();
    if (g_frequency.load() != 0) return g_frequency.load();
  }
  SYS_error("TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
}

int32_t TIMER_get() { return g_ticks.load(std::memory_order_relaxed); }
int TIMER_frequency() { return g_frequency.load(); }
int32_t TIMER_taskclock() { return g_taskClock.load(std::memory_order_relaxed); }
uint32_t TIMER_resyncs() { return g_resyncs.load(); }

int32_t TIMER_delta() {
  int32_t now = TIMER_get();
  int32_t d = wrapdiff(now, g_lastDelta.load());
  g_lastDelta.store(now);
  return d;
}

void TIMER_reset() {
  g_ticks.store(0);
  g_lastDelta.store(0);
  g_alarm.store(0);
}

void TIMER_setalarm(int32_t n) { g_alarm.store(wrapdiff(TIMER_get(), -n)); }
bool TIMER_alarmdue() { return wrapdiff(TIMER_get(), g_alarm.load()) >= 0; }

int32_t TIMER_wait(int32_t n) {
  int32_t end = wrapdiff(TIMER_get(), -n);
  while (wrapdiff(TIMER_get(), end) < 0 && g_running.load()) {
    SYNCTASK_run(0);
    THREAD_sleep(0);
  }
  return wrapdiff(TIMER_get(), end);
}

int32_t TIMER_waitalarm() {
  while (!TIMER_alarmdue() && g_running.load()) {
    SYNCTASK_run(0);
    THREAD_sleep(0);
  }
  return wrapdiff(TIMER_get(), g_alarm.load());
}

void TIMER_hold() { g_hold.fetch_add(1); }

void TIMER_release() {
  int h = g_hold.load();
  while (h > 0 && !g_hold.compare_exchange_weak(h, h - 1)) {
  }
}

// ---------------------------------------------------------------------------------------------------
// Periodic tasks

namespace {

struct SyncTask {
  std::atomic<SYNCTASK_FN> fn{nullptr};
  std::atomic<int32_t> period{0};
  std::atomic<int32_t> due{0};
  std::atomic<int> busy{0};
};

SyncTask g_tasks[SYNCTASK_SLOTS];
std::atomic<int> g_adders{0};
std::atomic<int32_t> g_lastRun{0};

}  // namespace

void SYNCTASK_init() {
  for (SyncTask& t : g_tasks) {
    t.fn.store(nullptr);
    t.period.store(0);
    t.due.store(0);
    t.busy.store(0);
  }
}

void SYNCTASK_add(SYNCTASK_FN fn, int period, int delay) {
  if (!fn) return;
  if (period == -1)
    period = 0;
  else if (period == 0)
    period = 1;
  // Concurrent adders each pass over as many free slots as there are adders ahead of them, so that
  // they end up in different free slots.
  int ahead = g_adders.fetch_add(1);
  int chosen = -1;
  for (int i = 0; i < SYNCTASK_SLOTS; ++i) {
    SYNCTASK_FN held = g_tasks[i].fn.load();
    if (held == fn) {
      chosen = i;
    } else if (held == nullptr) {
      if (chosen < 0 && ahead == 0)
        chosen = i;
      else if (ahead > 0)
        --ahead;
    }
  }
  if (chosen < 0) {
    g_adders.fetch_sub(1);
    SYS_error("SYNCTASK_add - LIST FULL\n");
  }
  SyncTask& t = g_tasks[chosen];
  t.period.store(period);
  t.due.store(wrapdiff(TIMER_taskclock(), -delay));
  t.busy.store(0);
  t.fn.store(fn);
  g_adders.fetch_sub(1);
}

void SYNCTASK_remove(SYNCTASK_FN fn) {
  if (!fn) return;
  for (SyncTask& t : g_tasks) {
    SYNCTASK_FN held = fn;
    if (t.fn.compare_exchange_strong(held, nullptr)) return;
  }
}

int SYNCTASK_run(int argument) {
  g_lastRun.store(TIMER_taskclock());
  int total = 0;
  for (SyncTask& t : g_tasks) {
    SYNCTASK_FN fn = t.fn.load();
    if (!fn) continue;
    int32_t now = TIMER_taskclock();
    int32_t due = t.due.load();
    if (due > now) continue;
    int idle = 0;
    if (!t.busy.compare_exchange_strong(idle, 1)) continue;  // never re-entered from a nested run
    total |= fn(argument, now - due);
    // The slot may have been emptied (or given to another task) by the task itself.
    if (t.fn.load() == fn) t.due.store(TIMER_taskclock() + t.period.load());
    t.busy.store(0);
  }
  return total;
}

int SYNCTASK_runfor(int32_t n) {
  int32_t end = TIMER_taskclock() + n;
  int result;
  do {
    result = SYNCTASK_run(0);
  } while (result == 0 && TIMER_taskclock() < end && g_running.load());
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Secondary timer

namespace {

// One start of the secondary timer. Every start gets a record of its own, so that a thread that is
// still ending never shares its quit flag or its event with the timer started after it.
struct WinTimerRun {
  bool quit = false;  // guarded by g_wtLock
  EVENT event{};
  THREAD thread{};
  WinTimerRun* next = nullptr;  // in the list of ended runs still to be joined
};

// Guards the slots and the running record, and the secondary thread holds it while it calls the
// callbacks. A callback that adds, removes or stops therefore re-enters it, and a caller on another
// thread waits until the callbacks are done: it sees a stop made by a callback and never fills a slot
// of a timer whose thread has already gone.
std::recursive_mutex g_wtLock;
WINTIMER_FN g_wtSlots[WINTIMER_SLOTS] = {};
WinTimerRun* g_wtRun = nullptr;    // the running timer; null while it is inactive
WinTimerRun* g_wtEnded = nullptr;  // stopped on a secondary thread, which cannot join itself
thread_local WinTimerRun* t_wtRun = nullptr;  // set on a secondary thread: the run it belongs to

// Guards the event that firings signal, so that a firing never sets a closed event. Kept apart from
// g_wtLock so that a firing is never held up by slow callbacks.
std::mutex g_wtSignalLock;
EVENT* g_wtSignalEvent = nullptr;

void wintimer_thread_main(void* argument) {
  WinTimerRun* run = static_cast<WinTimerRun*>(argument);
  t_wtRun = run;
  for (;;) {
    // A stop sets quit before it sets the event, so this wait always ends once the run is stopped.
    EVENT_wait(&run->event);
    std::lock_guard<std::recursive_mutex> lock(g_wtLock);
    for (int i = 0; i < WINTIMER_SLOTS && !run->quit && g_wtSlots[i]; ++i) g_wtSlots[i]();
    if (run->quit) return;
  }
}

void wintimer_release(WinTimerRun* run) {
  THREAD_close(&run->thread);
  EVENT_close(&run->event);
  delete run;
}

// Joins the runs that ended on their own threads. A secondary thread leaves them alone: it may hold
// g_wtLock through its callbacks, and an ending thread may be waiting for that lock.
void wintimer_reap() {
  if (t_wtRun) return;
  WinTimerRun* ended;
  {
    std::lock_guard<std::recursive_mutex> lock(g_wtLock);
    ended = g_wtEnded;
    g_wtEnded = nullptr;
  }
  while (ended) {
    WinTimerRun* next = ended->next;
    wintimer_release(ended);
    ended = next;
  }
}

// With g_wtLock held.
void wintimer_start() {
  SYS_atexit(wintimer_stop);
  for (WINTIMER_FN& f : g_wtSlots) f = nullptr;
  WinTimerRun* run = new WinTimerRun;
  EVENT_create(&run->event);
  if (!THREAD_createarg(&run->thread, wintimer_thread_main, run, 0, 0, 1)) {
    EVENT_close(&run->event);
    delete run;
    SYS_error("wininittimer - FAILED TO CREATE SECONDARY TIMER`S THREAD.\n");
  }
  g_wtRun = run;
  std::lock_guard<std::mutex> lock(g_wtSignalLock);
  g_wtSignalEvent = &run->event;
}

// With g_wtLock held: marks the running timer stopped and wakes its thread. Returns the run for the
// caller to join once it has let go of the lock, or null when the caller is a secondary thread, which
// leaves the run to the next reap.
WinTimerRun* wintimer_halt() {
  WinTimerRun* run = g_wtRun;
  if (!run) return nullptr;
  g_wtRun = nullptr;
  run->quit = true;
  {
    std::lock_guard<std::mutex> lock(g_wtSignalLock);
    g_wtSignalEvent = nullptr;
  }
  EVENT_set(&run->event);
  if (t_wtRun) {
    run->next = g_wtEnded;
    g_wtEnded = run;
    return nullptr;
  }
  return run;
}

}  // namespace

void wininittimer() {
  wintimer_reap();
  std::lock_guard<std::recursive_mutex> lock(g_wtLock);
  if (!g_wtRun) wintimer_start();
}

void wintimer_add(WINTIMER_FN fn) {
  if (!fn) return;
  wintimer_reap();
  std::lock_guard<std::recursive_mutex> lock(g_wtLock);
  if (!g_wtRun) wintimer_start();
  for (WINTIMER_FN f : g_wtSlots)
    if (f == fn) return;
  for (WINTIMER_FN& f : g_wtSlots) {
    if (!f) {
      f = fn;
      return;
    }
  }
}

void wintimer_remove(WINTIMER_FN fn) {
  WinTimerRun* stopped;
  {
    std::lock_guard<std::recursive_mutex> lock(g_wtLock);
    if (!g_wtRun) return;
    for (int i = 0; i < WINTIMER_SLOTS; ++i) {
      if (g_wtSlots[i] == fn) {
        for (int j = i; j + 1 < WINTIMER_SLOTS; ++j) g_wtSlots[j] = g_wtSlots[j + 1];
        g_wtSlots[WINTIMER_SLOTS - 1] = nullptr;
        break;
      }
    }
    if (g_wtSlots[0]) return;
    stopped = wintimer_halt();
  }
  if (stopped) wintimer_release(stopped);
}

void wintimer_stop() {
  WinTimerRun* stopped;
  {
    std::lock_guard<std::recursive_mutex> lock(g_wtLock);
    stopped = wintimer_halt();
  }
  // Joined without the lock: the thread may be waiting for it to see that it has to end.
  if (stopped) wintimer_release(stopped);
  wintimer_reap();
}

void wintimer_signal() {
  std::lock_guard<std::mutex> lock(g_wtSignalLock);
  if (g_wtSignalEvent) EVENT_set(g_wtSignalEvent);
}
