// Locks, threads and auto-reset events over the host's threads.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "host/os/clock.h"
#include "host/os/threads.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"

// ---------------------------------------------------------------------------------------------------
// MUTEX

bool MUTEX_init(MUTEX* mutex) {
  host::lock_init(&mutex->section);
  return false;
}

void MUTEX_destroy(MUTEX* mutex) {
  host::lock_destroy(&mutex->section);
  mutex->tag = MUTEX_DESTROYED_TAG;
}

void MUTEX_lock(MUTEX* mutex) { host::lock_acquire(&mutex->section); }
void MUTEX_unlock(MUTEX* mutex) { host::lock_release(&mutex->section); }

// ---------------------------------------------------------------------------------------------------
// Threads

struct ThreadHandle {
  // Released by free_handle together with this record.
  host::SystemThread* thread = nullptr;
  std::atomic<bool> finished{false};
  // Zero until the thread has reported its id; apply_level then records the level without touching
  // the nice value.
  std::atomic<uint32_t> tid{0};
  std::atomic<int> level{0};
  // Keeps THREAD_close from joining; THREAD_init sets it for the main thread.
  bool joined = false;
};

namespace {

struct MainThread {
  bool initialised = false;
  uint32_t id = 0;
  ThreadHandle* handle = nullptr;
};
MainThread g_main;

std::atomic<THREAD_CREATEHOOK> g_createhook{nullptr};

// Stays null on threads started by other means, so THREAD_SELF resolves to no handle there: the
// priority reads as 0 and setting it returns false.
thread_local ThreadHandle* t_self = nullptr;

uint32_t current_id() { return host::thread_id(); }

// Maps a priority level to a nice value for the thread. Raising priority above normal needs privileges
// on Linux; when the system refuses, the level is still recorded so that it reads back as set.
int level_to_nice(int level) {
  switch (level) {
    case 3: return -15;
    case 2: return -10;
    case 1: return -5;
    case -1: return 5;
    case -2: return 10;
    case -3: return 19;
    default: return 0;
  }
}

// Levels out of range fall back to normal and are not clamped: 7 becomes 0, not 3.
int normalise_level(int level) { return (level >= -3 && level <= 3) ? level : 0; }

void apply_level(ThreadHandle* h, int level) {
  level = normalise_level(level);
  h->level.store(level);
  uint32_t tid = h->tid.load();
  if (tid != 0) host::thread_set_nice(tid, level_to_nice(level));
}

// Start-up hand-over from create_thread to trampoline. The slot does two jobs: it carries the
// handle in, and its return to null tells the creator that the block is no longer needed. One of
// the two entry pointers is null.
struct StartBlock {
  std::atomic<ThreadHandle*> handleSlot;
  THREAD_ENTRY entry;
  THREAD_ENTRYARG entryArg;
  void* argument;
  std::atomic<uint32_t> id;
};

// Every field is copied out before the slot is cleared, because the creator may return at that
// moment and its stack frame, block included, is gone.
void trampoline(void* p) {
  StartBlock* block = static_cast<StartBlock*>(p);
  ThreadHandle* h = block->handleSlot.load();
  THREAD_ENTRY entry = block->entry;
  THREAD_ENTRYARG entryArg = block->entryArg;
  void* argument = block->argument;
  t_self = h;
  h->tid.store(current_id());
  // Must come before the slot is cleared, since the creator reads the id as soon as it sees null.
  block->id.store(current_id());
  // The block lives on the creator's stack: clearing the slot releases the creator.
  block->handleSlot.store(nullptr);
  if (entry)
    entry();
  else if (entryArg)
    entryArg(argument);
  // The handle is still valid here because THREAD_close joins the thread before freeing it.
  h->finished.store(true);
}

// Null means the main thread and THREAD_SELF the caller. The result can be null, before
// THREAD_init or after a close, so callers check it.
ThreadHandle* resolve(THREAD* thread) {
  if (thread == nullptr) return g_main.handle;
  if (thread == THREAD_SELF) return t_self;
  return thread->handle;
}

void free_handle(ThreadHandle* h) {
  if (!h) return;
  host::thread_free(h->thread);
  delete h;
}

void close_main_handle() {
  free_handle(g_main.handle);
  g_main.handle = nullptr;
  g_main.initialised = false;
}

// Shared by both create functions. The hook gets 1 before the start and 0 afterwards, on failure
// as well. The new thread may already be running its entry, or have finished it, before the
// caller's record is filled in, so the entry must not count on that record.
bool create_thread(THREAD* thread, THREAD_ENTRY entry, THREAD_ENTRYARG entryArg, void* argument,
                   uint32_t stackSize, int priority) {
  THREAD_callcreatehook(1);
  ThreadHandle* h = new ThreadHandle;
  StartBlock block;
  block.handleSlot.store(h);
  block.entry = entry;
  block.entryArg = entryArg;
  block.argument = argument;
  block.id.store(0);

  h->thread = host::thread_start(trampoline, &block, stackSize);
  bool ok = h->thread != nullptr;
  if (ok) {
    while (block.handleSlot.load() != nullptr) host::thread_yield();
    thread->handle = h;
    thread->id = block.id.load();
    // Done after the hand-over, when the tid is known; any earlier, the nice value would be
    // skipped.
    apply_level(h, priority);
  } else {
    delete h;
    thread->handle = nullptr;
    thread->id = 0;
  }
  THREAD_callcreatehook(0);
  return ok;
}

}  // namespace

void THREAD_callcreatehook(int creating) {
  THREAD_CREATEHOOK hook = g_createhook.load();
  if (hook) hook(creating);
}

// The first caller becomes the main thread; repeated calls do nothing until the exit handler has
// cleared the state.
void THREAD_init() {
  if (g_main.initialised) return;
  g_main.initialised = true;
  g_main.id = current_id();
  g_main.handle = new ThreadHandle;
  g_main.handle->thread = host::thread_self();
  g_main.handle->tid.store(g_main.id);
  g_main.handle->joined = true;  // the main thread is never joined
  t_self = g_main.handle;
  SYS_atexit(close_main_handle);
}

bool THREAD_create(THREAD* thread, THREAD_ENTRY entry, int, uint32_t stackSize, int priority) {
  return create_thread(thread, entry, nullptr, nullptr, stackSize, priority);
}

bool THREAD_createarg(THREAD* thread, THREAD_ENTRYARG entry, void* argument, int, uint32_t stackSize,
                      int priority) {
  return create_thread(thread, nullptr, entry, argument, stackSize, priority);
}

// Null does nothing here, although resolve takes it as the main thread. A thread that names itself
// goes to THREAD_exit, because THREAD_close would have it join itself.
void THREAD_kill(THREAD* thread) {
  if (thread == THREAD_SELF || (thread && thread->handle == t_self && t_self)) THREAD_exit();
  if (!thread || !thread->handle) return;
  ThreadHandle* h = thread->handle;
  // Linux has no safe way to stop another thread from outside: ask it to cancel at its next
  // cancellation point and reap it.
  if (!h->finished.load()) host::thread_cancel(h->thread);
  THREAD_close(thread);
}

// Blocks until the thread has ended. Clearing the handle makes a second close harmless, while the
// id stays in the record. A thread must not pass its own record, which is why TIMER_stop checks
// THREAD_iscurrent first.
void THREAD_close(THREAD* thread) {
  if (!thread || thread == THREAD_SELF || !thread->handle) return;
  ThreadHandle* h = thread->handle;
  if (!h->joined) {
    host::thread_join(h->thread);
    h->joined = true;
  }
  free_handle(h);
  thread->handle = nullptr;
}

void THREAD_sleep(uint32_t milliseconds) {
  if (milliseconds == 0)
    host::thread_yield();
  else
    host::sleep_ms(milliseconds);
}

void THREAD_sleepticks(uint32_t ticks) {
  int freq = TIMER_frequency();
  if (freq <= 0) freq = 100;
  // The product is taken in 64 bits so that large tick counts do not overflow. The division rounds
  // down: 5 ticks at 100 per second give 50 ms, but 1 tick at 2000 gives 0, which only yields.
  THREAD_sleep(static_cast<uint32_t>(static_cast<uint64_t>(ticks) * 1000u / static_cast<uint32_t>(freq)));
}

bool THREAD_iscurrent(THREAD* thread) {
  if (thread == nullptr) return g_main.initialised && current_id() == g_main.id;
  if (thread == THREAD_SELF) return true;
  return current_id() == thread->id;
}

int THREAD_getpriority(THREAD* thread) {
  ThreadHandle* h = resolve(thread);
  return h ? h->level.load() : 0;
}

bool THREAD_setpriority(THREAD* thread, int level) {
  ThreadHandle* h = resolve(thread);
  if (!h) return false;
  apply_level(h, level);
  return true;
}

// A closed record has no handle and reports false, so a THREAD_wait without a limit has to come
// before the close.
bool THREAD_isfinished(THREAD* thread) {
  ThreadHandle* h = resolve(thread);
  return h ? h->finished.load() : false;
}

// The limit is counted in timer ticks, and also on the millisecond clock at the timer's rate (100 per
// second while it is stopped): ticks stand still while the timer is stopped, and a limited wait must
// still end.
bool THREAD_wait(THREAD* thread, uint32_t ticks) {
  int32_t start = TIMER_get();
  uint32_t startMs = host::clock_ms();
  int freq = TIMER_frequency();
  if (freq <= 0) freq = 100;
  // For example, 250 ticks at 100 per second give 2500 ms. The rate is read once, so a later
  // change of frequency does not move this limit.
  uint64_t limitMs = static_cast<uint64_t>(ticks) * 1000u / static_cast<uint32_t>(freq);
  for (;;) {
    if (THREAD_isfinished(thread)) return true;
    // Zero ticks turns both limits off; otherwise whichever is reached first ends the wait.
    if (ticks != 0 && (static_cast<uint32_t>(TIMER_get() - start) >= ticks || host::clock_ms() - startMs >= limitMs))
      return false;
    THREAD_sleep(1);
  }
}

void THREAD_exit() {
  // Set here because an exit from inside the entry skips the store at the end of trampoline, and
  // THREAD_wait depends on the flag.
  if (t_self) t_self->finished.store(true);
  host::thread_exit();
}

// Hands back the previous hook so that the caller can restore it.
THREAD_CREATEHOOK THREAD_setcreatehook(THREAD_CREATEHOOK hook) { return g_createhook.exchange(hook); }

// ---------------------------------------------------------------------------------------------------
// Events

struct EventHandle {
  std::mutex m;
  std::condition_variable cv;
  // Remembers a set that comes before the wait. Several sets with no wait between them merge into
  // one signal.
  bool signalled = false;
};

bool EVENT_create(EVENT* event) {
  event->handle = new EventHandle;
  return true;
}

// The flag changes under the lock so that a waiter cannot check it, find it clear and then sleep
// through the notification. Waking one thread is enough, as the first waiter through clears the
// flag.
void EVENT_set(EVENT* event) {
  if (!event || !event->handle) return;
  {
    std::lock_guard<std::mutex> lock(event->handle->m);
    event->handle->signalled = true;
  }
  event->handle->cv.notify_one();
}

// A successful test consumes the signal, so a second one fails until the event is set again.
bool EVENT_test(EVENT* event) { return EVENT_waitms(event, 0); }

void EVENT_wait(EVENT* event) {
  if (!event || !event->handle) return;
  std::unique_lock<std::mutex> lock(event->handle->m);
  // The predicate covers both spurious wake-ups and a signal that was set before the wait began.
  event->handle->cv.wait(lock, [event] { return event->handle->signalled; });
  event->handle->signalled = false;
}

// The flag is tested even with a zero timeout, and a timeout leaves it as it is. False also stands
// for an event that was not created or is already closed.
bool EVENT_waitms(EVENT* event, uint32_t milliseconds) {
  if (!event || !event->handle) return false;
  std::unique_lock<std::mutex> lock(event->handle->m);
  bool got = event->handle->cv.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                        [event] { return event->handle->signalled; });
  if (got) event->handle->signalled = false;
  return got;
}

bool EVENT_waitticks(EVENT* event, uint32_t ticks) {
  int freq = TIMER_frequency();
  if (freq <= 0) freq = 100;
  return EVENT_waitms(event, static_cast<uint32_t>(static_cast<uint64_t>(ticks) * 1000u / static_cast<uint32_t>(freq)));
}

// No thread may still be waiting on or setting the event, since its mutex goes with it;
// wintimer_release therefore joins its thread first.
void EVENT_close(EVENT* event) {
  if (!event) return;
  delete event->handle;
  event->handle = nullptr;
}
