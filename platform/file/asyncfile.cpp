/*
 * Carries each request through a chain of file operations: the completion step of one operation
 * queues the next, and the request record travels along as the operation's user value. A
 * whole-file load runs open_step, size_step, read_step and close_step; a load into the caller's
 * buffer skips the size, and a plain read only repeats read_step. The records sit in g_pool, whose
 * one lock guards handles, flags and the free list. ASYNCFILE_init must come before the first
 * request, and ASYNCFILE_shutdown waits for the chains to end before it frees the records.
 */
#include "platform/file/asyncfile.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"

namespace {

// Limit of one read and also the end test: read_step takes a shorter result as the last piece. A
// cancel is noticed between pieces.
constexpr uint32_t READ_PIECE = 1048576;
constexpr int PRI_FIRST = 100;  // the first operation of a request
constexpr int PRI_NEXT = 99;    // every later one, so requests under way go before new ones

enum Kind { KIND_LOAD, KIND_LOADAT, KIND_READ };

struct Request {
  uint32_t handle;       // index in bits 0-7, serial above; only the index while free
  Request* nextFree;
  bool inUse;
  Kind kind;
  uint32_t loaded;
  // Set once ASYNCFILE_release has claimed the record; from then on that call frees it, and finish
  // and ASYNCFILE_cancel leave the freeing to it.
  bool released;
  bool aborted;
  void* ownBuffer;       // the buffer a load allocated
  uint32_t allocFlags;
  ASYNCFILE_CALLBACK callback;
  // Stays nonzero between two steps, because each step overwrites it with the next operation
  // instead of clearing it. Once the chain has started, 0 therefore means the whole request has
  // ended.
  uint32_t pendingOp;
  int32_t file;
  uint32_t position;
  uint32_t remaining;
  // Next byte to fill. It advances together with loaded, so write - loaded is the start of the
  // data.
  char* write;
};

struct Pool {
  Request* records = nullptr;
  int count = 0;
  Request* freeHead = nullptr;
  Request* freeTail = nullptr;
  uint32_t serial = 0;
  std::mutex lock;
  std::condition_variable changed;  // a request's pending op went to 0
  bool live = false;
};

Pool g_pool;

const char* kind_name(Kind k) {
  return k == KIND_LOAD ? "ASYNCFILE_load" : k == KIND_LOADAT ? "ASYNCFILE_loadat" : "ASYNCFILE_read";
}

// Under the lock.
Request* lookup(uint32_t handle) {
  // A free record's handle is its bare index, below 256, so without this test a small number could
  // match a free record.
  if (!g_pool.live || handle < 256) return nullptr;
  uint32_t index = handle & 255;
  if (index >= static_cast<uint32_t>(g_pool.count)) return nullptr;
  Request* r = &g_pool.records[index];
  return r->handle == handle ? r : nullptr;
}

// Under the lock.
Request* take_record() {
  Request* r = g_pool.freeHead;
  if (!r) return nullptr;
  g_pool.freeHead = r->nextFree;
  if (!g_pool.freeHead) g_pool.freeTail = nullptr;
  r->nextFree = nullptr;
  g_pool.serial += 256;
  // Steps of 256 keep the index bits clear: in a new pool of two or more records the first request
  // gets handle 0x100 and the second 0x201. After a wrap to 0 the serial restarts at 256, since
  // lookup rejects handles below that.
  if ((g_pool.serial & ~255u) == 0) g_pool.serial = 256;
  r->handle = (g_pool.serial & ~255u) | (r->handle & 255);
  r->inUse = true;
  r->loaded = 0;
  r->released = false;
  r->aborted = false;
  r->ownBuffer = nullptr;
  r->allocFlags = 0;
  r->callback = nullptr;
  r->pendingOp = 0;
  r->file = 0;
  r->position = 0;
  r->remaining = 0;
  r->write = nullptr;
  return r;
}

// Under the lock. A cancelled request takes its buffer with it; otherwise the buffer was handed over.
void free_record(Request* r) {
  if (r->aborted && r->ownBuffer) FILESYS_free(r->ownBuffer);
  r->ownBuffer = nullptr;
  r->handle &= 255;
  r->pendingOp = 0;
  r->inUse = false;
  r->nextFree = nullptr;
  if (g_pool.freeTail)
    g_pool.freeTail->nextFree = r;
  else
    g_pool.freeHead = r;
  // Freed records join the tail and take_record takes from the head, so a record rests as long as
  // possible before reuse.
  g_pool.freeTail = r;
}

// Ends a chain. Clearing pendingOp and reading the callback happen under one hold of the lock, so
// either this or ASYNCFILE_setcallback makes the call, not both. A cancelled request gets no
// callback, and its record is freed here unless a waiting ASYNCFILE_release will do it.
void finish(Request* r) {
  ASYNCFILE_CALLBACK cb = nullptr;
  uint32_t handle;
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    r->pendingOp = 0;
    handle = r->handle;
    if (r->aborted) {
      if (!r->released) free_record(r);
    } else {
      cb = r->callback;
    }
    g_pool.changed.notify_all();
  }
  // Runs with the lock free, so the callback may itself release the request. The handle was copied
  // under the lock because another thread can free the record as soon as the lock drops.
  if (cb) cb(handle);
}

// Records op as the request's operation in flight, then installs the step as its callback (which runs
// at once when the op has already finished).
void chain(Request* r, uint32_t op, FILEOP_CALLBACK step, const char* what) {
  if (!op) SYS_error("%s - unable to initiate file %s", kind_name(r->kind), what);
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    // Must come before FILESYS_callbackop: a step that runs at once may finish the request, and
    // storing op after that would leave pendingOp nonzero with nothing left to clear it.
    r->pendingOp = op;
  }
  FILESYS_callbackop(op, step);
}

bool is_aborted(Request* r) {
  std::lock_guard<std::mutex> hold(g_pool.lock);
  return r->aborted;
}

void read_step(uint32_t op, int status, uintptr_t user);
void close_step(uint32_t op, int status, uintptr_t user);

void queue_read(Request* r, int priority) {
  // With 2621440 bytes remaining, the pieces are 1048576, 1048576 and 524288.
  uint32_t want = r->remaining < READ_PIECE ? r->remaining : READ_PIECE;
  chain(r, FILE_queueread(r->file, r->position, r->write, want, priority, reinterpret_cast<uintptr_t>(r)), read_step,
        "read");
}

void queue_close(Request* r) {
  chain(r, FILE_queueclose(r->file, PRI_NEXT, reinterpret_cast<uintptr_t>(r)), close_step, "close");
}

void close_step(uint32_t op, int, uintptr_t user) {
  Request* r = reinterpret_cast<Request*>(user);
  FILESYS_completeop(op);
  finish(r);
}

void read_step(uint32_t op, int, uintptr_t user) {
  Request* r = reinterpret_cast<Request*>(user);
  uint32_t got = static_cast<uint32_t>(FILESYS_completeop(op));
  r->write += got;
  r->loaded += got;
  // A request for exactly 1048576 bytes gets a full first piece, which leaves remaining at 0; a
  // second read of 0 bytes then ends the chain.
  if (got < READ_PIECE || is_aborted(r)) {
    // The caller opened the file of a KIND_READ request and keeps it open; the load kinds close
    // their own.
    if (r->kind == KIND_READ)
      finish(r);
    else
      queue_close(r);
    return;
  }
  r->position += got;
  r->remaining -= got;
  queue_read(r, PRI_NEXT);
}

void size_step(uint32_t op, int, uintptr_t user) {
  Request* r = reinterpret_cast<Request*>(user);
  uint32_t size = static_cast<uint32_t>(FILESYS_completeop(op));
  // The file is already open, so even a cancelled request has to go through the close.
  if (is_aborted(r)) {
    queue_close(r);
    return;
  }
  // An empty file still gets 1 byte, so its release yields a buffer with size 0, whereas a failed
  // open yields a null one.
  void* buffer = FILESYS_alloc("ASYNCFILEBUF", size ? size : 1, r->allocFlags);
  if (!buffer) {
    // No memory for the file: the request ends with nothing loaded rather than reading into nowhere.
    PRINT_printf(PRINT_CH_FILE, "ASYNCFILE_load - unable to reserve %u bytes\n", size);
    queue_close(r);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    r->ownBuffer = buffer;
  }
  r->write = static_cast<char*>(buffer);
  r->remaining = size;
  queue_read(r, PRI_NEXT);
}

void open_step(uint32_t op, int, uintptr_t user) {
  Request* r = reinterpret_cast<Request*>(user);
  int32_t file = static_cast<int32_t>(FILESYS_completeop(op));
  // With no file there is nothing to close. The request simply ends with 0 bytes loaded, and its
  // status reads 1 as after a success.
  if (!file) {
    finish(r);
    return;
  }
  r->file = file;
  if (is_aborted(r))
    queue_close(r);
  else if (r->kind == KIND_LOAD)
    chain(r, FILE_queuesize(file, PRI_NEXT, reinterpret_cast<uintptr_t>(r)), size_step, "size get");
  else
    queue_read(r, PRI_NEXT);
}

// An empty free list and a pool that is not live both end in the same fatal error, so callers use
// the result unchecked.
Request* start(Kind kind) {
  Request* r = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    if (g_pool.live) r = take_record();
    if (r) r->kind = kind;
  }
  // Fatal errors leave the lock free: the exit list still shuts the file system down.
  if (!r) SYS_error("%s - out of async request blocks", kind_name(kind));
  return r;
}

// Waits (under lk) until the request has no operation in flight.
void wait_idle(std::unique_lock<std::mutex>& lk, Request* r) {
  if (FILESYS_ismainthread()) {
    // The main thread keeps the periodic tasks running while it waits. The lock is dropped for
    // them because a task may call into this module, and a std::mutex cannot be locked twice by
    // one thread. The 1 ms limit returns to the tasks even when no request finishes.
    while (r->pendingOp) {
      lk.unlock();
      SYNCTASK_run(0);
      lk.lock();
      g_pool.changed.wait_for(lk, std::chrono::milliseconds(1), [r] { return r->pendingOp == 0; });
    }
  } else {
    g_pool.changed.wait(lk, [r] { return r->pendingOp == 0; });
  }
}

}  // namespace

void ASYNCFILE_init(int count, uint32_t allocFlags) {
  // The index has only 8 bits of the handle, so a record past 255 could not be addressed.
  if (count > ASYNCFILE_MAXREQUESTS) SYS_error("ASYNCFILE_init - too many async requests specified (max 256)");
  if (g_pool.live) SYS_error("ASYNCFILE_init - already initialized");
  if (count < 0) count = 0;
  size_t bytes = sizeof(Request) * static_cast<size_t>(count ? count : 1);
  Request* records = static_cast<Request*>(FILESYS_alloc("ASYNCFILE", bytes, allocFlags));
  if (!records) SYS_error("ASYNCFILE_init - unable to reserve the request pool");
  memset(static_cast<void*>(records), 0, bytes);
  std::lock_guard<std::mutex> hold(g_pool.lock);
  g_pool.records = records;
  g_pool.count = count;
  g_pool.freeHead = g_pool.freeTail = nullptr;
  for (int i = 0; i < count; ++i) {
    Request* r = &records[i];
    r->handle = static_cast<uint32_t>(i);
    if (g_pool.freeTail)
      g_pool.freeTail->nextFree = r;
    else
      g_pool.freeHead = r;
    g_pool.freeTail = r;
  }
  g_pool.serial = 0;
  g_pool.live = true;
}

bool ASYNCFILE_isinitialised() {
  std::lock_guard<std::mutex> hold(g_pool.lock);
  return g_pool.live;
}

uint32_t ASYNCFILE_load(const char* name, uint32_t allocFlags) {
  Request* r = start(KIND_LOAD);
  r->allocFlags = allocFlags;
  // Read before chain, because afterwards the steps may already be running and the record may
  // change under another thread.
  uint32_t handle = r->handle;
  chain(r, FILE_queueopen(name, FILEMODE_READ, PRI_FIRST, reinterpret_cast<uintptr_t>(r)), open_step, "open");
  return handle;
}

uint32_t ASYNCFILE_loadat(const char* name, void* buffer, uint32_t size) {
  Request* r = start(KIND_LOADAT);
  r->remaining = size;
  r->write = static_cast<char*>(buffer);
  uint32_t handle = r->handle;
  chain(r, FILE_queueopen(name, FILEMODE_READ, PRI_FIRST, reinterpret_cast<uintptr_t>(r)), open_step, "open");
  return handle;
}

uint32_t ASYNCFILE_read(int32_t file, uint32_t position, void* buffer, uint32_t length) {
  Request* r = start(KIND_READ);
  r->file = file;
  r->position = position;
  r->remaining = length;
  r->write = static_cast<char*>(buffer);
  uint32_t handle = r->handle;
  queue_read(r, PRI_FIRST);
  return handle;
}

int ASYNCFILE_status(uint32_t request) {
  std::lock_guard<std::mutex> hold(g_pool.lock);
  Request* r = lookup(request);
  if (!r) return -1;
  return r->pendingOp ? 0 : 1;
}

void ASYNCFILE_setcallback(uint32_t request, ASYNCFILE_CALLBACK callback) {
  bool callNow = false;
  const char* error = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    Request* r = lookup(request);
    if (!r) {
      error = "ASYNCFILE_setcallback - unknown request handle";
    } else if (r->callback) {
      error = "ASYNCFILE_setcallback - callback already installed";
    } else {
      r->callback = callback;
      // A request that has already ended will not pass through finish again, so its callback is
      // due now. A null callback installs nothing, and a later call may still set one.
      callNow = r->pendingOp == 0 && !r->aborted;
    }
  }
  if (error) SYS_error("%s", error);
  if (callNow && callback) callback(request);
}

int ASYNCFILE_release(uint32_t request, void** buffer, uint32_t* size) {
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  std::unique_lock<std::mutex> lk(g_pool.lock);
  Request* r = lookup(request);
  if (!r || r->aborted) return -1;
  if (r->released) {
    lk.unlock();
    SYS_error("ASYNCFILE_release - release called more than once for this request");
  }
  // Set before the wait, which can drop the lock: a cancel or a finishing step in that time then
  // leaves the record in place for this call.
  r->released = true;
  wait_idle(lk, r);
  if (r->aborted) {
    // Cancelled while we waited: the steps left the freeing to us.
    free_record(r);
    return -1;
  }
  // After pieces of 1048576 and 524288 bytes, write stands 1572864 past the start and loaded is
  // 1572864, so the difference is the start.
  if (buffer) *buffer = r->write ? r->write - r->loaded : nullptr;
  if (size) *size = r->loaded;
  free_record(r);
  return 1;
}

int ASYNCFILE_cancel(uint32_t request) {
  uint32_t op;
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    Request* r = lookup(request);
    if (!r || r->aborted) return -1;
    // The chain has ended and a release has claimed the data, so it is too late to cancel.
    if (r->released && r->pendingOp == 0) return -1;
    r->aborted = true;
    op = r->pendingOp;
    // An idle request has no step left to free it, so that happens here, together with the buffer
    // it allocated.
    if (!op) {
      if (!r->released) free_record(r);
      return 1;
    }
  }
  // Called without the lock, which the completion steps take. The record stays until the chain
  // reaches finish, because the steps still hold a pointer to it.
  FILESYS_cancelop(op);
  return 1;
}

void ASYNCFILE_shutdown() {
  {
    std::lock_guard<std::mutex> hold(g_pool.lock);
    if (!g_pool.live) return;
  }
  for (int i = 0; i < g_pool.count; ++i) {
    uint32_t handle;
    {
      std::lock_guard<std::mutex> hold(g_pool.lock);
      handle = g_pool.records[i].inUse ? g_pool.records[i].handle : 0;
    }
    // ASYNCFILE_cancel takes the lock itself, so only the handle is fetched under it. If the
    // request is freed in between, the old handle no longer matches and the call does nothing.
    if (handle) ASYNCFILE_cancel(handle);
  }
  std::unique_lock<std::mutex> lk(g_pool.lock);
  // Cancelled chains may still be closing their files, and their steps write to these records, so
  // the array must outlive them.
  for (int i = 0; i < g_pool.count; ++i) wait_idle(lk, &g_pool.records[i]);
  Request* records = g_pool.records;
  g_pool.records = nullptr;
  g_pool.count = 0;
  g_pool.freeHead = g_pool.freeTail = nullptr;
  g_pool.live = false;
  lk.unlock();
  FILESYS_free(records);
}
