/*
 * Puts the host's locks and threads on top of pthreads. A lock is a pthread mutex built inside the
 * caller's own bytes, while a thread handle is a heap object that the caller frees. thread_start
 * hands the function and its argument to the new thread in a Start block, which run unpacks and
 * frees.
 */
#include "host/os/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <new>

namespace host {

// A platform with a larger mutex stops the build here, before it could write past the lock.
static_assert(sizeof(pthread_mutex_t) <= sizeof(RecursiveLock::opaque), "the lock's storage is too small");
static_assert(alignof(pthread_mutex_t) <= alignof(RecursiveLock), "the lock's storage is misaligned");

namespace {
pthread_mutex_t* native(RecursiveLock* lock) { return reinterpret_cast<pthread_mutex_t*>(lock->opaque); }

struct Start {
  ThreadStart start;
  void* argument;
};

// The block is copied and freed before the call, because start may leave through thread_exit or a
// cancel and never return here.
void* run(void* p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.start(s.argument);
  return nullptr;
}
}  // namespace

struct SystemThread {
  pthread_t thread;
};

bool lock_init(RecursiveLock* lock) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  bool ok = pthread_mutex_init(new (lock->opaque) pthread_mutex_t, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}

void lock_destroy(RecursiveLock* lock) { pthread_mutex_destroy(native(lock)); }
void lock_acquire(RecursiveLock* lock) { pthread_mutex_lock(native(lock)); }
void lock_release(RecursiveLock* lock) { pthread_mutex_unlock(native(lock)); }

SystemThread* thread_start(ThreadStart start, void* argument, size_t stackSize) {
  auto* thread = new (std::nothrow) SystemThread;
  auto* block = new (std::nothrow) Start{start, argument};
  if (!thread || !block) {
    delete thread;
    delete block;
    return nullptr;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize != 0) {
    // pthreads refuses a size below its minimum and would keep the default, so a smaller request
    // is raised.
    const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stackSize < least ? least : stackSize);
  }
  bool ok = pthread_create(&thread->thread, &attr, run, block) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) {
    // run never started, so the block is still ours; after a successful create it belongs to the
    // new thread.
    delete block;
    delete thread;
    return nullptr;
  }
  return thread;
}

SystemThread* thread_self() { return new (std::nothrow) SystemThread{pthread_self()}; }

void thread_cancel(SystemThread* thread) {
  if (thread) pthread_cancel(thread->thread);
}

void thread_join(SystemThread* thread) {
  if (thread) pthread_join(thread->thread, nullptr);
}

void thread_free(SystemThread* thread) { delete thread; }

void thread_exit() { pthread_exit(nullptr); }

// This is the kernel's number, the kind setpriority takes, not the pthread_t.
uint32_t thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void thread_yield() { sched_yield(); }

bool thread_set_nice(uint32_t id, int nice) {
  // To setpriority, 0 means the caller, so it is refused as an id.
  return id != 0 && setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) == 0;
}

}  // namespace host
