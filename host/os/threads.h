// Threads and locks of the system. The platform's THREAD and MUTEX families are built on these; nothing
// above host/ names the system's thread library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// A recursive lock kept inside its owner, so that making one needs no memory. Its bytes belong to the
// functions below; a lock in use is never copied or moved.
struct RecursiveLock {
  alignas(8) unsigned char opaque[40];
};

// Makes the lock ready (unlocked); false when the system refuses.
bool lock_init(RecursiveLock* lock);
// Frees what the system holds for the lock; it must be unlocked.
void lock_destroy(RecursiveLock* lock);
// Waits for the lock; a thread that holds it already takes it again.
void lock_acquire(RecursiveLock* lock);
// Releases one taking of the lock by the calling thread.
void lock_release(RecursiveLock* lock);

// A thread of the system, owned by whoever started or asked for it.
struct SystemThread;
typedef void (*ThreadStart)(void* argument);

// Starts a thread running start(argument) with at least stackSize bytes of stack (0: the system's
// default); null when the system refuses.
SystemThread* thread_start(ThreadStart start, void* argument, size_t stackSize);
// A handle on the calling thread (it is never joined; free it with thread_free).
SystemThread* thread_self();
// Asks the thread to stop at its next cancellation point (a wait or a sleep).
void thread_cancel(SystemThread* thread);
// Waits until the thread has ended.
void thread_join(SystemThread* thread);
// Frees the handle (after thread_join, or a handle from thread_self).
void thread_free(SystemThread* thread);
// Ends the calling thread at once.
[[noreturn]] void thread_exit();

// The system's number of the calling thread, unique among the live threads of the process.
uint32_t thread_id();
// Gives the rest of the calling thread's time slice to others.
void thread_yield();
// Sets the scheduling niceness (-20 favoured .. 19 least) of the thread with that number; false when
// the system refuses (raising it needs privileges).
bool thread_set_nice(uint32_t id, int nice);

}  // namespace host
