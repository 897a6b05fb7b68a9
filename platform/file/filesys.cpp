/*
 * Runs file operations on one worker thread per device, each started when its device is first
 * used. An operation is a FILEOP record that goes from the free list to the device's pending list,
 * is executed by device_thread, and waits on the completed list until FILESYS_completeop collects
 * the result and recycles the record. Its handle contains the device number, which is how status,
 * callback and cancel calls find the right queue. The synchronous functions are the same path with
 * a wait in the middle, and FILESYS_atomic holds back a device's less urgent work while a sequence
 * runs. Opened archives form one shared list that FILE_openpath searches for members. FILESYS_init
 * or FILESYS_initat must come before queueing, and every queued operation must be completed to get
 * its record back.
 */
#include "platform/file/filesys.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/os/files.h"
#include "host/os/threads.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/bigdir.h"
#include "platform/file/lowfile.h"

// ---------------------------------------------------------------------------------------------------
// Records

enum : uint32_t {
  OPF_FREEBUFFER = 1,   // free the buffer block when the op is completed
  // Kept beside the status byte, because a cancelled operation may still have run to its end.
  OPF_CANCELLED = 2,
  OPF_HASCALLBACK = 4,
  OPF_CALLED = 8,
};

// Callers get the status as a signed byte, so 0xFE reaches them as -2.
enum : uint8_t { OPST_NONE = 0, OPST_DONE = 1, OPST_FAILED = 0xFE };

// The meaning of value, count and buffer depends on the kind. buffer is a private name copy for
// open, exists and delete, the caller's memory for read and write, and a BIGFILE_REC for the
// archive kinds.
struct FILEOP {
  // One link serves the free, pending and completed lists, so a record may be on only one of them
  // at a time.
  FILEOP* link;
  // Example: device 3 with serial 7 gives 3 | 7 << 5 = 227.
  uint32_t handle;  // device in bits 0-4, serial in bits 5-28; 0 while free
  uint32_t kind;
  uint32_t flags;
  uint8_t status;
  // Lower numbers run first.
  uint8_t priority;
  uint32_t error;
  int32_t file;
  uintptr_t userData;
  FILEOP_CALLBACK callback;
  // In: open mode or file position. Out: the size, or 1 or 0 for exists.
  uint32_t value;
  // In: bytes to move, or the new end for set-end. Out: bytes moved.
  uint32_t count;
  void* buffer;
};

namespace {

// 24 bits, so that a serial fits below the priority byte in the sort key.
constexpr uint32_t SERIAL_MASK = 0xFFFFFF;
constexpr uint32_t ERR_FILE_CORRUPT = 1392;

// Created by BIGFILE_queueopen and owned by its operation until completion puts it on the archive
// list. Its address also serves as the owner mark of the members opened from it.
struct BIGFILE_REC {
  BIGFILE_REC* link;
  int32_t handle;
  int device;
  int32_t file;
  // Points into the mapping of file, so it may be used only while FILE_view(file) still gives a
  // view.
  const uint8_t* image;
  uint32_t imageSize;
  // Compared letter for letter with the text before '|' in a name.
  char name[FILE_MAXPATH];
};

struct FILEDEVICE {
  std::atomic<int> started{0};
  THREAD thread{};
  // The operation being executed is on no list; this pointer keeps it findable.
  FILEOP* current = nullptr;
  FILEOP* pending = nullptr;     // ordered by priority << 24 | serial, ascending
  FILEOP* completed = nullptr;
  FILEOP* completedTail = nullptr;
  std::mutex lock;               // the queue lock: pending, completed, current and serials
  std::condition_variable wakeCv;
  // Remembers a wake-up sent while the worker was not waiting, which the condition variable alone
  // would lose.
  bool wake = false;
  std::condition_variable doneCv;  // signalled after each op and once at start
  // Separate from the queue lock, so that operations can be queued and run while a section is
  // held.
  MUTEX atomicLock;
  std::atomic<int> sections{0};  // atomic sections running (nested ones counted)
  // Starts at 1, since device 0 with serial 0 would give handle 0, the mark of a free record.
  uint32_t nextSerial = 1;
  // Pending operations with a priority number above this stay where they are.
  std::atomic<uint32_t> limit{FILEPRI_NOLIMIT};
};

// The state of the one file system. The params are set independently of start and stop: they may
// be given before FILESYS_init, whose block already comes from the allocation hook, and
// FILESYS_shutdown leaves them in place.
struct FileSystem {
  std::atomic<bool> running{false};
  // Holds the devices, then the operations, then the file table.
  void* block = nullptr;
  bool ownBlock = false;
  FILEDEVICE* devices = nullptr;
  FILEOP* ops = nullptr;
  int opCount = 0;
  // Also held while a device starts, so that two threads cannot start the same one.
  std::mutex freeLock;
  FILEOP* freeHead = nullptr;
  std::mutex archiveLock;
  BIGFILE_REC* archives = nullptr;
  std::mutex handleLock;
  // Archive handles count down from -1.
  int32_t nextArchive = -1;
  std::atomic<bool> shutdown{false};
  // The thread that called FILESYS_initat; its waits keep SYNCTASK_run going.
  uint32_t mainThread = 0;
  FILESYS_PARAMS params{sizeof(FILESYS_PARAMS), nullptr, nullptr, nullptr, 0, nullptr, 0, 0};
};

FileSystem g_fs;

// 17 becomes 32, 16 stays 16.
size_t align16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// Orders by priority first and age second: priority 100 with serial 5 gives 0x64000005, ahead of
// 0x64000006 and behind all of priority 99.
uint32_t key_of(const FILEOP* op) {
  return static_cast<uint32_t>(op->priority) << 24 | ((op->handle >> 5) & SERIAL_MASK);
}

// Under the device lock.
void insert_pending(FILEDEVICE* d, FILEOP* op) {
  uint32_t key = key_of(op);
  // Walking the link fields instead of the records lets an insertion at the head work like one in
  // the middle.
  FILEOP** at = &d->pending;
  while (*at && key_of(*at) < key) at = &(*at)->link;
  op->link = *at;
  *at = op;
}

bool remove_from(FILEOP** head, FILEOP* op, FILEOP** tail = nullptr) {
  FILEOP* prev = nullptr;
  for (FILEOP** at = head; *at; at = &(*at)->link) {
    if (*at == op) {
      *at = op->link;
      // prev is null when op was the only entry, which marks the list empty for append_completed.
      if (tail && *tail == op) *tail = prev;
      op->link = nullptr;
      return true;
    }
    prev = *at;
  }
  return false;
}

// The device lock must be held, as for the other list helpers.
void append_completed(FILEDEVICE* d, FILEOP* op) {
  op->link = nullptr;
  if (d->completedTail)
    d->completedTail->link = op;
  else
    d->completed = op;
  d->completedTail = op;
}

enum Where { NOWHERE, CURRENT, PENDING, COMPLETED };

// Under the device lock.
FILEOP* find_op(FILEDEVICE* d, uint32_t handle, Where* where) {
  *where = NOWHERE;
  // 0 belongs to free records and names no operation.
  if (handle == 0) return nullptr;
  if (d->current && d->current->handle == handle) {
    *where = CURRENT;
    return d->current;
  }
  for (FILEOP* op = d->pending; op; op = op->link)
    if (op->handle == handle) {
      *where = PENDING;
      return op;
    }
  for (FILEOP* op = d->completed; op; op = op->link)
    if (op->handle == handle) {
      *where = COMPLETED;
      return op;
    }
  return nullptr;
}

// Gives null for a device whose thread is not running, so the callers treat such a handle as
// unknown.
FILEDEVICE* device_of(uint32_t handle) {
  if (!g_fs.running.load() || handle == 0) return nullptr;
  FILEDEVICE* d = &g_fs.devices[handle & 31];
  return d->started.load() ? d : nullptr;
}

bool on_main_thread() { return host::thread_id() == g_fs.mainThread; }

void* default_alloc(const char*, size_t size, uint32_t) { return malloc(size ? size : 1); }
void default_free(void* memory) { free(memory); }

// The worker opens the name later, when the caller's text may be gone, so the operation gets its
// own copy.
char* copy_name(const char* name) {
  if (!name) name = "";
  size_t n = strlen(name);
  char* block = static_cast<char*>(FILESYS_alloc(name, n + 1, 0x100));
  if (block) memcpy(block, name, n + 1);
  return block;
}

// ---------------------------------------------------------------------------------------------------
// Execution

void close_archive_record(BIGFILE_REC* a) {
  // Members point into the archive's mapping, so they are detached before the close takes it away.
  FILE_detachowner(a);
  // file is 0 when the open failed before it got a handle.
  if (a->file) FILE_lowclose(a->file);
  a->file = 0;
}

// Runs one op on a private copy of its record; the worker stores the results back under the lock.
void execute(FILEOP* op) {
  // Reads and writes are judged by the last error, so one left by the previous operation must not
  // show through.
  host::set_last_error(host::ERR_NONE);
  op->error = 0;
  switch (op->kind) {
    case FILEOP_OPEN: {
      // Archives are searched only for read-only opens that do not forbid it.
      bool fallback = (op->value & FILEMODE_READONLY) && !(op->value & FILEMODE_NOARCHIVE);
      op->file = FILE_openpath(static_cast<const char*>(op->buffer), op->value, fallback);
      op->status = op->file ? OPST_DONE : OPST_FAILED;
      break;
    }
    case FILEOP_CLOSE:
      // The handle itself is closed in FILESYS_completeop; here the operation just takes its turn
      // in the queue.
      op->status = OPST_DONE;
      break;
    case FILEOP_READ:
    case FILEOP_WRITE: {
      bool sought = FILE_seek(op->file, op->value);
      uint32_t moved = 0;
      if (sought) {
        moved = op->kind == FILEOP_READ ? FILE_lowread(op->file, op->buffer, op->count)
                                        : FILE_lowwrite(op->file, op->buffer, op->count);
      }
      op->count = moved;
      op->status = OPST_DONE;
      // A read that ends early without an error counts as done, with the smaller count as its
      // result.
      if (host::last_error() != host::ERR_NONE || !sought) op->status = OPST_FAILED;
      break;
    }
    case FILEOP_SIZE: {
      uint32_t size = 0;
      if (FILE_info(op->file, nullptr, &size)) {
        op->value = size;
        op->status = OPST_DONE;
      } else {
        op->value = 0;
        op->status = OPST_FAILED;
      }
      break;
    }
    case FILEOP_SETEND:
      op->status = FILE_lowsetend(op->file, op->count) ? OPST_DONE : OPST_FAILED;
      // Makes sure that a failure reports a non-zero error.
      if (op->status == OPST_FAILED && host::last_error() == host::ERR_NONE) host::set_last_error(host::ERR_ACCESS_DENIED);
      break;
    case FILEOP_EXISTS: {
      // Opens and closes the file to find out, with the fallback on, so archive members count as
      // existing too.
      int32_t h = FILE_openpath(static_cast<const char*>(op->buffer), FILEMODE_READ, true);
      if (h) FILE_lowclose(h);
      op->value = h ? 1 : 0;
      op->status = OPST_DONE;
      // A missing file is a valid answer, not a failure: the status is done, value is 0 and the
      // error is cleared.
      host::set_last_error(host::ERR_NONE);
      break;
    }
    case FILEOP_DELETE:
      op->status = FILE_deletefile(static_cast<const char*>(op->buffer)) ? OPST_DONE : OPST_FAILED;
      break;
    case FILEOP_MARKER:
      // Does no work. Its completion tells the caller that the queue has advanced to its place.
      op->status = OPST_DONE;
      break;
    case FILEOP_ARCHIVEOPEN: {
      BIGFILE_REC* a = static_cast<BIGFILE_REC*>(op->buffer);
      // With the fallback on, an archive may itself be a member of an archive opened earlier.
      int32_t h = FILE_openpath(a->name, FILEMODE_ARCHIVE, true);
      uint32_t mode = 0, size = 0;
      const void* view = h ? FILE_view(h) : nullptr;
      // Look-ups read the directory straight from memory, so a file without a mapped view is
      // refused.
      bool ok = h && view && FILE_info(h, &mode, &size) && (mode & FILEMODE_MAP);
      // The directory is checked whole once, so that later look-ups never leave the mapping.
      if (ok && !BIGDIR_validate(view, size, size)) {
        ok = false;
        host::set_last_error(ERR_FILE_CORRUPT);
      }
      // Stored on failure as well, so that the completion can close the handle.
      a->file = h;
      if (ok) {
        a->image = static_cast<const uint8_t*>(view);
        a->imageSize = size;
        // Replaces the device guessed from the name; members opened later are given this one.
        a->device = FILE_device(h);
        op->status = OPST_DONE;
      } else {
        if (host::last_error() == host::ERR_NONE) host::set_last_error(host::ERR_FILE_NOT_FOUND);
        op->status = OPST_FAILED;
      }
      break;
    }
    case FILEOP_ARCHIVECLOSE: {
      BIGFILE_REC* a = static_cast<BIGFILE_REC*>(op->buffer);
      if (a) {
        // Held through the unlinking and the detaching, so that FILE_openpath cannot open another
        // member in between. The record is freed later, at completion.
        std::lock_guard<std::mutex> hold(g_fs.archiveLock);
        for (BIGFILE_REC** at = &g_fs.archives; *at; at = &(*at)->link) {
          if (*at == a) {
            *at = a->link;
            a->link = nullptr;
            break;
          }
        }
        // Members opened from it lose their bytes before the mapping goes.
        FILE_detachowner(a);
      }
      op->status = OPST_DONE;
      break;
    }
    default:
      SYS_error("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.", static_cast<int>(op->kind));
  }
  // Saved now, because the next operation clears the thread's last error.
  op->error = host::last_error();
}

// Takes the first pending operation, runs it without the lock, stores the results and files it as
// completed, until shutdown. The lock is held everywhere else except during callbacks.
void device_thread(void* argument) {
  FILEDEVICE* d = static_cast<FILEDEVICE*>(argument);
  std::unique_lock<std::mutex> lk(d->lock);
  d->started.store(1);
  d->doneCv.notify_all();
  while (!g_fs.shutdown.load()) {
    FILEOP* op = d->pending;
    // Looking at the head is enough: the list is sorted, so when the head is over the limit the
    // rest is too.
    if (op && op->priority > d->limit.load()) op = nullptr;
    if (!op) {
      // Sleeps also with work pending when the limit forbids it; the end of an atomic section sets
      // wake.
      d->wakeCv.wait(lk, [d] { return d->wake || g_fs.shutdown.load(); });
      d->wake = false;
      continue;
    }
    d->pending = op->link;
    op->link = nullptr;
    d->current = op;
    bool cancelled = (op->flags & OPF_CANCELLED) != 0;
    // Other threads may read or cancel the record while this one runs unlocked. Only the result
    // fields are copied back, so that a cancel flag set meanwhile survives.
    FILEOP work = *op;
    lk.unlock();
    if (!cancelled) execute(&work);
    lk.lock();
    if (!cancelled) {
      op->status = work.status;
      op->error = work.error;
      op->file = work.file;
      op->value = work.value;
      op->count = work.count;
    }
    // Filed before current is cleared, within one hold of the lock, so a waiter cannot find the
    // operation missing in between.
    append_completed(d, op);
    d->current = nullptr;
    FILEOP_CALLBACK cb = nullptr;
    if ((op->flags & OPF_HASCALLBACK) && op->callback) {
      op->flags |= OPF_CALLED;
      cb = op->callback;
    }
    // Copied while locked: once the lock is released, another thread or the callback may complete
    // the operation and recycle its record.
    uint32_t handle = op->handle;
    int status = (op->flags & OPF_CANCELLED) ? static_cast<int>(FILEOP_CANCELLED) : static_cast<int>(static_cast<int8_t>(op->status));
    uintptr_t user = op->userData;
    d->doneCv.notify_all();
    if (cb) {
      // Callbacks run unlocked because they complete this operation and queue new ones, which
      // takes the same lock; transfer_next does both.
      lk.unlock();
      cb(handle, status, user);
      lk.lock();
      d->doneCv.notify_all();
    }
  }
  d->started.store(0);
}

// Under the free-op list's lock.
void start_device(int device) {
  FILEDEVICE* d = &g_fs.devices[device];
  if (d->started.load()) return;
  {
    std::lock_guard<std::mutex> hold(d->lock);
    // A started device begins with empty queues, serial 1 and no limit.
    d->current = nullptr;
    d->pending = nullptr;
    d->completed = d->completedTail = nullptr;
    d->wake = false;
    d->nextSerial = 1;
    d->limit.store(FILEPRI_NOLIMIT);
  }
  if (!THREAD_createarg(&d->thread, device_thread, d, 0, 0, 1))
    SYS_error("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.");
  std::unique_lock<std::mutex> lk(d->lock);
  // Until started is set, device_of would report handles of this device as unknown.
  d->doneCv.wait(lk, [d] { return d->started.load() != 0; });
}

// Waits on the calling thread until op is neither current nor pending.
void wait_not_in_flight(FILEDEVICE* d, uint32_t handle) {
  // A handle that is no longer found also ends the wait, so a caller does not hang when another
  // thread completes the operation first.
  std::unique_lock<std::mutex> lk(d->lock);
  auto done = [&] {
    Where w;
    find_op(d, handle, &w);
    return w != CURRENT && w != PENDING;
  };
  if (on_main_thread()) {
    // The main thread keeps the periodic tasks running while it waits.
    while (!done()) {
      // Released so that the worker can finish the operation and the tasks can use the file system
      // themselves.
      lk.unlock();
      SYNCTASK_run(0);
      lk.lock();
      d->doneCv.wait_for(lk, std::chrono::milliseconds(1), done);
    }
  } else {
    d->doneCv.wait(lk, done);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Set-up

void FILESYS_sethooks(FILESYS_ALLOCHOOK allocate, FILESYS_FREEHOOK release) {
  // Both hooks must belong together. Memory still allocated when they change is later released
  // through the new one, so set them before anything is allocated.
  g_fs.params.allocate = allocate;
  g_fs.params.release = release;
}

void* FILESYS_alloc(const char* tag, size_t size, uint32_t flags) {
  FILESYS_ALLOCHOOK hook = g_fs.params.allocate ? g_fs.params.allocate : default_alloc;
  return hook(tag, size, flags);
}

void FILESYS_free(void* memory) {
  // Lets callers free the result of a failed allocation without a test.
  if (!memory) return;
  FILESYS_FREEHOOK hook = g_fs.params.release ? g_fs.params.release : default_free;
  hook(memory);
}

const char* FILESYS_rootdirectory() {
  return g_fs.params.rootDirectory ? g_fs.params.rootDirectory : "";
}

// Must add up the same three parts, with the same default of 64 operations, that FILESYS_initat
// lays out.
size_t FILESYS_memsize(int maxFiles, int, int maxOps) {
  if (maxOps <= 0) maxOps = 64;
  return align16(sizeof(FILEDEVICE) * FILESYS_DEVICES) + align16(sizeof(FILEOP) * static_cast<size_t>(maxOps)) +
         FILE_tablememsize(maxFiles);
}

bool FILESYS_init(int maxFiles, int ignored, int maxOps) {
  if (g_fs.running.load()) return true;
  void* block = FILESYS_alloc("File System", FILESYS_memsize(maxFiles, ignored, maxOps), 0x100);
  if (!block) return false;
  bool ok = FILESYS_initat(maxFiles, ignored, maxOps, block);
  // Set after the call, because FILESYS_initat marks the block as the caller's.
  g_fs.ownBlock = true;
  return ok;
}

// Builds everything inside the given block, which must have FILESYS_memsize bytes for the same
// arguments and stay valid until FILESYS_shutdown. A second call while running changes nothing and
// returns true.
bool FILESYS_initat(int maxFiles, int, int maxOps, void* memory) {
  if (g_fs.running.load()) return true;
  if (!memory) return false;
  if (maxOps <= 0) maxOps = 64;
  THREAD_init();
  g_fs.mainThread = host::thread_id();
  g_fs.shutdown.store(false);
  g_fs.block = memory;
  g_fs.ownBlock = false;
  char* p = static_cast<char*>(memory);
  g_fs.devices = reinterpret_cast<FILEDEVICE*>(p);
  for (int i = 0; i < FILESYS_DEVICES; ++i) {
    // The block is raw memory, so the mutexes and condition variables in it are constructed here
    // and destroyed by hand in FILESYS_shutdown.
    FILEDEVICE* d = new (&g_fs.devices[i]) FILEDEVICE();
    MUTEX_init(&d->atomicLock);
  }
  p += align16(sizeof(FILEDEVICE) * FILESYS_DEVICES);
  g_fs.ops = reinterpret_cast<FILEOP*>(p);
  g_fs.opCount = maxOps;
  memset(static_cast<void*>(g_fs.ops), 0, sizeof(FILEOP) * static_cast<size_t>(maxOps));
  g_fs.freeHead = nullptr;
  // Goes backwards so that the first record is the first one handed out.
  for (int i = maxOps - 1; i >= 0; --i) {
    g_fs.ops[i].link = g_fs.freeHead;
    g_fs.freeHead = &g_fs.ops[i];
  }
  p += align16(sizeof(FILEOP) * static_cast<size_t>(maxOps));
  g_fs.archives = nullptr;
  g_fs.nextArchive = -1;
  FILE_tableinit(maxFiles, p);
  // Set last, when all the tables that other calls rely on are ready.
  g_fs.running.store(true);
  SYS_atexit(FILESYS_shutdown);
  return true;
}

bool FILESYS_isrunning() { return g_fs.running.load(); }

bool FILESYS_ismainthread() { return on_main_thread(); }

bool FILESYS_getparams(FILESYS_PARAMS* params) {
  if (!params) return false;
  // The caller states its struct's size and gets no more than that, so a shorter struct is not
  // overrun.
  size_t n = params->size < sizeof(FILESYS_PARAMS) ? params->size : sizeof(FILESYS_PARAMS);
  // Kept aside because the copy below overwrites the size field with the stored one.
  uint32_t callerSize = params->size;
  memset(params, 0, sizeof(FILESYS_PARAMS) < callerSize ? sizeof(FILESYS_PARAMS) : callerSize);
  memcpy(params, &g_fs.params, n);
  params->size = callerSize;
  return true;
}

bool FILESYS_setparams(FILESYS_PARAMS* params) {
  if (!params) return false;
  size_t n = params->size < sizeof(FILESYS_PARAMS) ? params->size : sizeof(FILESYS_PARAMS);
  // Fields beyond a shorter caller's struct stay zero, so they are reset rather than kept.
  FILESYS_PARAMS copy{};
  memcpy(&copy, params, n);
  copy.size = sizeof(FILESYS_PARAMS);
  g_fs.params = copy;
  // The text is changed in place and only its pointer is stored, so it must be writable and
  // outlive its use. Example: "d:\game" becomes "D:\game\".
  char* root = g_fs.params.rootDirectory;
  if (root && root[0]) {
    if (root[0] >= 'a' && root[0] <= 'z') root[0] = static_cast<char>(root[0] - 32);
    size_t len = strlen(root);
    if (root[len - 1] != '\\' && root[len - 1] != '/') {
      root[len] = '\\';  // the caller's text has room for one more character
      root[len + 1] = 0;
    }
  }
  char* source = g_fs.params.sourceDirectory;
  // A shorter struct may end before this field, so the text is touched only when the full struct
  // was passed.
  if (n == sizeof(FILESYS_PARAMS) && source && source[0] >= 'a' && source[0] <= 'z')
    source[0] = static_cast<char>(source[0] - 32);
  return true;
}

// Closes the archives first, while the file table they use still exists, then joins the workers,
// and drops the table and the block last.
void FILESYS_shutdown() {
  if (!g_fs.running.load()) return;
  {
    std::lock_guard<std::mutex> hold(g_fs.archiveLock);
    while (BIGFILE_REC* a = g_fs.archives) {
      g_fs.archives = a->link;
      close_archive_record(a);
      FILESYS_free(a);
    }
  }
  // Set before the wake-ups below, so that a woken worker sees it and leaves its loop.
  g_fs.shutdown.store(true);
  for (int i = 0; i < FILESYS_DEVICES; ++i) {
    FILEDEVICE* d = &g_fs.devices[i];
    // Devices that were never used have no thread to join.
    if (d->thread.handle) {
      {
        // Taking the lock keeps the wake-up from falling between the worker's test and its sleep.
        std::lock_guard<std::mutex> hold(d->lock);
        d->wake = true;
      }
      d->wakeCv.notify_all();
      THREAD_close(&d->thread);  // joins the worker
    }
    // Name blocks of operations nobody completed.
    for (FILEOP* lists[2] = {d->pending, d->completed}; FILEOP* head : lists)
      for (FILEOP* op = head; op; op = op->link)
        if (op->flags & OPF_FREEBUFFER) FILESYS_free(op->buffer);
    // A fatal error inside an atomic section shuts down from within it; its lock dies with the process.
    if (d->sections.load() == 0) MUTEX_destroy(&d->atomicLock);
    d->~FILEDEVICE();
  }
  FILE_tableshutdown();
  g_fs.running.store(false);
  g_fs.freeHead = nullptr;
  g_fs.devices = nullptr;
  g_fs.ops = nullptr;
  if (g_fs.ownBlock) FILESYS_free(g_fs.block);
  g_fs.block = nullptr;
  g_fs.ownBlock = false;
  // Undoes the registration made in FILESYS_initat, so that a later start can register again.
  SYS_removeexit(FILESYS_shutdown);
}

// ---------------------------------------------------------------------------------------------------
// Queueing

FILEOP* FILE_allocateop(uint32_t kind, int priority, uintptr_t userData, int device) {
  if (!g_fs.running.load()) SYS_error("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.");
  FILEOP* op;
  {
    std::lock_guard<std::mutex> hold(g_fs.freeLock);
    // Taking a record and starting its device share one hold of the lock.
    op = g_fs.freeHead;
    if (op) {
      g_fs.freeHead = op->link;
      start_device(device);
    }
  }
  // Fatal errors leave every lock free, so that the exit list can shut the file system down.
  if (!op) SYS_error("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.");
  FILEDEVICE* d = &g_fs.devices[device];
  // Records are reused, so each field is set again. The operation is on no list yet and cannot be
  // found by its handle until FILE_queueop.
  op->link = nullptr;
  op->flags = 0;
  op->status = 0;
  op->error = 0;
  op->file = 0;
  op->callback = nullptr;
  op->value = 0;
  op->count = 0;
  op->buffer = nullptr;
  op->kind = kind;
  // Stored in 8 bits, so priorities must lie between 0 and 255; 256 would become 0, the most
  // urgent.
  op->priority = static_cast<uint8_t>(priority);
  op->userData = userData;
  std::lock_guard<std::mutex> hold(d->lock);
  op->handle = static_cast<uint32_t>(device) | d->nextSerial << 5;
  // After 0xFFFFFF the serial goes on with 1, skipping 0.
  d->nextSerial = (d->nextSerial + 1) & SERIAL_MASK;
  if (d->nextSerial == 0) d->nextSerial = 1;
  return op;
}

uint32_t FILE_queueop(FILEOP* op) {
  if (!g_fs.running.load() || !op) SYS_error("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.");
  FILEDEVICE* d = &g_fs.devices[op->handle & 31];
  // Read before queueing: afterwards the operation may run, be completed and have its record
  // recycled at once.
  uint32_t handle = op->handle;
  {
    std::lock_guard<std::mutex> hold(d->lock);
    insert_pending(d, op);
    d->wake = true;
  }
  d->wakeCv.notify_one();
  return handle;
}

namespace {
// Returns 0 when the name copy cannot be allocated. From here on the copy belongs to the operation
// and is freed at completion.
uint32_t queue_named(uint32_t kind, const char* name, uint32_t value, int priority, uintptr_t userData) {
  char* block = copy_name(name);
  if (!block) return 0;
  FILEOP* op = FILE_allocateop(kind, priority, userData, FILE_devicefromname(block));
  op->buffer = block;
  op->flags |= OPF_FREEBUFFER;
  op->value = value;
  return FILE_queueop(op);
}

// Queues on the handle's device rather than one taken from a name. The buffer is not copied, so it
// must stay valid until the operation has completed.
uint32_t queue_file(uint32_t kind, int32_t file, uint32_t position, void* buffer, uint32_t length, int priority,
                    uintptr_t userData) {
  FILEOP* op = FILE_allocateop(kind, priority, userData, FILE_devicefromhandle(file));
  op->file = file;
  op->value = position;
  op->count = length;
  op->buffer = buffer;
  return FILE_queueop(op);
}
}  // namespace

uint32_t FILE_queueopen(const char* name, uint32_t mode, int priority, uintptr_t userData) {
  return queue_named(FILEOP_OPEN, name, mode, priority, userData);
}

uint32_t FILE_queueclose(int32_t file, int priority, uintptr_t userData) {
  return queue_file(FILEOP_CLOSE, file, 0, nullptr, 0, priority, userData);
}

uint32_t FILE_queueread(int32_t file, uint32_t position, void* buffer, uint32_t length, int priority,
                        uintptr_t userData) {
  return queue_file(FILEOP_READ, file, position, buffer, length, priority, userData);
}

uint32_t FILE_queuewrite(int32_t file, uint32_t position, const void* buffer, uint32_t length, int priority,
                         uintptr_t userData) {
  return queue_file(FILEOP_WRITE, file, position, const_cast<void*>(buffer), length, priority, userData);
}

uint32_t FILE_queuesize(int32_t file, int priority, uintptr_t userData) {
  return queue_file(FILEOP_SIZE, file, 0, nullptr, 0, priority, userData);
}

uint32_t FILE_queuesetend(int32_t file, uint32_t position, int priority, uintptr_t userData) {
  // The new end travels as the length, because execute takes it from count.
  return queue_file(FILEOP_SETEND, file, 0, nullptr, position, priority, userData);
}

uint32_t FILE_queueexists(const char* name, int priority, uintptr_t userData) {
  return queue_named(FILEOP_EXISTS, name, 0, priority, userData);
}

uint32_t FILE_queuedelete(const char* name, int priority, uintptr_t userData) {
  return queue_named(FILEOP_DELETE, name, 0, priority, userData);
}

uint32_t FILE_queuemarker(int device, int priority, uintptr_t userData) {
  if (device < 0 || device >= FILESYS_DEVICES) return 0;
  return FILE_queueop(FILE_allocateop(FILEOP_MARKER, priority, userData, device));
}

uint32_t BIGFILE_queueopen(const char* name, uint32_t allocFlags, int priority, uintptr_t userData) {
  // Equal length is refused too, since the record's name needs room for the terminator.
  if (!name || strlen(name) >= FILE_MAXPATH) return 0;
  BIGFILE_REC* a = static_cast<BIGFILE_REC*>(FILESYS_alloc("bigfile", sizeof(BIGFILE_REC), allocFlags));
  if (!a) return 0;
  memset(a, 0, sizeof(*a));
  {
    std::lock_guard<std::mutex> hold(g_fs.handleLock);
    a->handle = g_fs.nextArchive--;
    if (g_fs.nextArchive >= 0) g_fs.nextArchive = -1;  // after 2^31 archives
  }
  a->device = FILE_devicefromname(name);
  strcpy(a->name, name);
  FILEOP* op = FILE_allocateop(FILEOP_ARCHIVEOPEN, priority, userData, a->device);
  // The free-buffer flag stays off: completion either puts this record on the archive list or
  // frees it itself.
  op->buffer = a;
  return FILE_queueop(op);
}

// The archive stays on the list, and its members can be opened, until the worker reaches this
// operation. An unknown archive gives 0.
uint32_t BIGFILE_queueclose(int32_t archive, int priority, uintptr_t userData) {
  BIGFILE_REC* found = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_fs.archiveLock);
    for (BIGFILE_REC* a = g_fs.archives; a; a = a->link)
      if (a->handle == archive) found = a;
  }
  if (!found) return 0;
  FILEOP* op = FILE_allocateop(FILEOP_ARCHIVECLOSE, priority, userData, FILE_devicefromhandle(found->file));
  op->buffer = found;
  return FILE_queueop(op);
}

// ---------------------------------------------------------------------------------------------------
// Following an operation

int FILESYS_opstatus(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return FILEOP_UNKNOWN;
  std::lock_guard<std::mutex> hold(d->lock);
  Where w;
  FILEOP* op = find_op(d, handle, &w);
  if (!op) return FILEOP_UNKNOWN;
  // An operation being executed counts as pending too.
  if (w != COMPLETED) return FILEOP_PENDING;
  // Tested before the status byte, which may say done if the work finished despite the cancel.
  if (op->flags & OPF_CANCELLED) return FILEOP_CANCELLED;
  return static_cast<int8_t>(op->status);
}

int FILESYS_waitop(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return FILEOP_UNKNOWN;
  wait_not_in_flight(d, handle);
  // Gives unknown when another thread has completed the operation since the wait ended.
  return FILESYS_opstatus(handle);
}

// Collects the result and ends the life of the handle, so it is called once per operation and only
// after it has finished. What is returned depends on the kind: a handle, a byte count, a size, or
// 1 or 0.
int64_t FILESYS_completeop(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  FILEOP* op = nullptr;
  if (d) {
    std::lock_guard<std::mutex> hold(d->lock);
    Where w;
    op = find_op(d, handle, &w);
    if (op && w == COMPLETED)
      remove_from(&d->completed, op, &d->completedTail);
    else
      op = nullptr;
  }
  if (!op) SYS_error("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.");

  bool cancelled = (op->flags & OPF_CANCELLED) != 0;
  bool done = op->status == OPST_DONE;
  int64_t result = 0;
  switch (op->kind) {
    case FILEOP_OPEN:
      // The cancel came while the open was running and it still got a file; nobody will receive
      // the handle, so it is closed here.
      if (cancelled && op->file) {
        FILE_lowclose(op->file);
        result = 0;
      } else {
        result = done ? op->file : 0;
      }
      break;
    case FILEOP_CLOSE:
      // The real close, made on the thread that completes the operation.
      result = FILE_lowclose(op->file) ? 1 : 0;
      break;
    case FILEOP_READ:
    case FILEOP_WRITE:
      // Without a status the operation was cancelled before it ran, and count still holds the
      // length asked for, not bytes moved.
      result = op->status == OPST_NONE ? 0 : op->count;
      break;
    case FILEOP_SIZE:
    case FILEOP_EXISTS:
      result = op->value;
      break;
    case FILEOP_SETEND:
    case FILEOP_DELETE:
      result = done ? 1 : 0;
      break;
    case FILEOP_MARKER:
      result = 0;
      break;
    case FILEOP_ARCHIVEOPEN: {
      BIGFILE_REC* a = static_cast<BIGFILE_REC*>(op->buffer);
      if (!cancelled && done) {
        std::lock_guard<std::mutex> hold(g_fs.archiveLock);
        // Added at the tail, so FILE_openpath searches archives in the order their opens were
        // completed.
        BIGFILE_REC** at = &g_fs.archives;
        while (*at) at = &(*at)->link;
        a->link = nullptr;
        *at = a;
        result = a->handle;
      } else {
        // After a failure or a cancel the record never reached the list, so it is closed and freed
        // here.
        close_archive_record(a);
        FILESYS_free(a);
        result = 0;
      }
      break;
    }
    case FILEOP_ARCHIVECLOSE: {
      BIGFILE_REC* a = static_cast<BIGFILE_REC*>(op->buffer);
      if (a) {
        close_archive_record(a);
        FILESYS_free(a);
        result = 1;
      }
      break;
    }
    default:
      result = done ? 1 : 0;
  }
  if (op->flags & OPF_FREEBUFFER) FILESYS_free(op->buffer);
  op->buffer = nullptr;
  // Makes the old handle unknown before the record goes back to the free list.
  op->handle = 0;
  std::lock_guard<std::mutex> hold(g_fs.freeLock);
  op->link = g_fs.freeHead;
  g_fs.freeHead = op;
  return result;
}

// The callback runs on the worker thread when the operation is still in flight, or at once on the
// calling thread when it has already finished. The device lock decides which, so a completion in
// between is not missed.
void FILESYS_callbackop(uint32_t handle, FILEOP_CALLBACK callback) {
  if (!callback) SYS_error("FILESYS_callbackop - can not specify a NULL callback.");
  FILEDEVICE* d = device_of(handle);
  if (!d) SYS_error("FILESYS_callbackop - UNKNOWN FILEOP.");
  int status;
  uintptr_t user;
  {
    std::unique_lock<std::mutex> hold(d->lock);
    Where w;
    FILEOP* op = find_op(d, handle, &w);
    if (!op) {
      // SYS_error runs the exit list, whose shutdown takes this lock.
      hold.unlock();
      SYS_error("FILESYS_callbackop - UNKNOWN FILEOP.");
    }
    op->flags |= OPF_HASCALLBACK;
    if (w != COMPLETED) {
      op->callback = callback;
      return;
    }
    op->flags |= OPF_CALLED;
    status = static_cast<int8_t>(op->status);
    user = op->userData;
  }
  callback(handle, status, user);
}

// A pending operation is moved to the completed list without running; a running one is only
// marked. Either way it must still be completed to free its record.
void FILESYS_cancelop(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return;
  FILEOP_CALLBACK cb = nullptr;
  uintptr_t user = 0;
  {
    std::lock_guard<std::mutex> hold(d->lock);
    Where w;
    FILEOP* op = find_op(d, handle, &w);
    if (!op || (w != CURRENT && w != PENDING)) return;
    switch (op->kind) {
      // These kinds change files or release something, so a request to cancel them is ignored and
      // they run as queued.
      case FILEOP_CLOSE:
      case FILEOP_SETEND:
      case FILEOP_DELETE:
      case FILEOP_ARCHIVECLOSE:
        return;
      default:
        break;
    }
    // Only a transfer can be asked to stop midway; other kinds run to their end and then report as
    // cancelled.
    if (w == CURRENT && (op->kind == FILEOP_READ || op->kind == FILEOP_WRITE)) FILE_canceltransfer(op->file);
    op->flags |= OPF_CANCELLED;
    if (w == PENDING) {
      remove_from(&d->pending, op);
      append_completed(d, op);
      if ((op->flags & OPF_HASCALLBACK) && op->callback) {
        op->flags |= OPF_CALLED;
        cb = op->callback;
        user = op->userData;
      }
      d->doneCv.notify_all();
    }
  }
  // Called on the cancelling thread, after the lock is released, since the callback may call back
  // into this device.
  if (cb) cb(handle, FILEOP_CANCELLED, user);
}

void FILESYS_setoppriority(uint32_t handle, int priority) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return;
  {
    std::lock_guard<std::mutex> hold(d->lock);
    Where w;
    FILEOP* op = find_op(d, handle, &w);
    if (!op || w != PENDING) return;
    // Taken out and inserted again because the list is sorted by priority. The serial is kept, so
    // among its new equals the operation is placed by age.
    remove_from(&d->pending, op);
    op->priority = static_cast<uint8_t>(priority);
    insert_pending(d, op);
    // The operation may now be within the limit that kept the worker asleep.
    d->wake = true;
  }
  d->wakeCv.notify_one();
}

uint32_t FILESYS_operror(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return 0;
  std::lock_guard<std::mutex> hold(d->lock);
  Where w;
  FILEOP* op = find_op(d, handle, &w);
  return op ? op->error : 0;
}

uintptr_t FILESYS_opuserdata(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return 0;
  std::lock_guard<std::mutex> hold(d->lock);
  Where w;
  FILEOP* op = find_op(d, handle, &w);
  return op ? op->userData : 0;
}

int FILESYS_opdevice(uint32_t handle) {
  FILEDEVICE* d = device_of(handle);
  if (!d) return 0;
  std::lock_guard<std::mutex> hold(d->lock);
  Where w;
  // 0 can mean device 0 as well as an unknown handle.
  return find_op(d, handle, &w) ? static_cast<int>(handle & 31) : 0;
}

// Runs worker on the calling thread while the device's limit is set to priority. At 100, queued
// operations at 100 or 99 still run and those at 200 wait until the end. The worker must not wait
// for one above its own priority on this device, because that would not start before the section
// ends. An operation already running when the section begins is not interrupted.
intptr_t FILESYS_atomic(FILESYS_ATOMICFN worker, int device, int priority, void* argument) {
  if (!g_fs.running.load()) SYS_error("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().");
  if (device < 0 || device >= FILESYS_DEVICES)
    SYS_error("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).", device);
  {
    std::lock_guard<std::mutex> hold(g_fs.freeLock);
    start_device(device);
  }
  FILEDEVICE* d = &g_fs.devices[device];
  // Nested sections of one thread take it again, as FILE_loadmany does for each file.
  MUTEX_lock(&d->atomicLock);
  d->sections.fetch_add(1);
  uint32_t previous = d->limit.load();
  // A nested section may be equally or more urgent: inside 100, 99 is accepted and 101 stops the
  // program.
  if (previous < static_cast<uint32_t>(priority)) {
    d->sections.fetch_sub(1);
    MUTEX_unlock(&d->atomicLock);
    SYS_error("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).", priority,
              static_cast<int>(previous));
  }
  d->limit.store(static_cast<uint32_t>(priority));
  intptr_t result = worker(priority, argument);
  // Puts back the outer section's limit rather than none, so that nesting works.
  d->limit.store(previous);
  {
    std::lock_guard<std::mutex> hold(d->lock);
    // The worker may be asleep over operations that the limit held back.
    d->wake = true;
  }
  d->wakeCv.notify_one();
  d->sections.fetch_sub(1);
  MUTEX_unlock(&d->atomicLock);
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Synchronous operations

namespace {

// Waits, then completes. The status must be fetched before FILESYS_completeop, after which the
// handle is unknown. Handle 0, from a queue call that failed, gives unknown and 0.
int64_t run_op(uint32_t handle, int* status) {
  if (!handle) {
    if (status) *status = FILEOP_UNKNOWN;
    return 0;
  }
  int st = FILESYS_waitop(handle);
  if (status) *status = st;
  return FILESYS_completeop(handle);
}

constexpr uint32_t TRANSFER_PIECE = 1048576;

// Lives on the stack of FILE_transfer, with its address as the operations' user data. That
// function does not return before finished is set, so the callbacks always find it alive.
struct Transfer {
  std::mutex lock;
  std::condition_variable cv;
  bool finished = false;
  bool write = false;
  int32_t file = 0;
  uint32_t position = 0;
  char* buffer = nullptr;
  uint32_t remaining = 0;
  uint32_t asked = 0;
  uint32_t total = 0;
  int priority = 0;
};

void transfer_next(uint32_t op, int status, uintptr_t user);

void transfer_queue(Transfer* t) {
  t->asked = t->remaining < TRANSFER_PIECE ? t->remaining : TRANSFER_PIECE;
  uint32_t op = t->write ? FILE_queuewrite(t->file, t->position, t->buffer, t->asked, t->priority,
                                           reinterpret_cast<uintptr_t>(t))
                         : FILE_queueread(t->file, t->position, t->buffer, t->asked, t->priority,
                                          reinterpret_cast<uintptr_t>(t));
  // If the piece is already done, transfer_next runs right here and may finish the whole transfer,
  // so t must not be touched after this call.
  FILESYS_callbackop(op, transfer_next);
}

void transfer_next(uint32_t op, int status, uintptr_t user) {
  Transfer* t = reinterpret_cast<Transfer*>(user);
  uint32_t moved = static_cast<uint32_t>(FILESYS_completeop(op));
  bool more = false;
  // A failed or cancelled piece ends the transfer and adds nothing to total, even if some of its
  // bytes moved.
  if (status == FILEOP_DONE) {
    t->position += moved;
    t->buffer += moved;
    t->total += moved;
    // A short piece means the end of the file. Example: 2621440 bytes go as 1048576, 1048576 and
    // 524288; if the second moves only 1000, the total is 1049576 and no third is queued.
    if (moved >= t->asked) {
      t->remaining -= moved;
      more = t->remaining > 0;
    }
  }
  if (more) {
    transfer_queue(t);
    return;
  }
  // The notification is sent with the lock held, so the waiter cannot return and destroy t before
  // this thread is done with the condition variable.
  std::lock_guard<std::mutex> hold(t->lock);
  t->finished = true;
  t->cv.notify_all();
}

// Moves length bytes in pieces of at most 1 MB, each queued from the previous one's completion so
// that other callers' operations can run between them.
uint32_t FILE_transfer(bool write, int32_t file, uint32_t position, void* buffer, uint32_t length, int priority) {
  // No operation is queued, so no callback would ever end the wait.
  if (length == 0) return 0;
  Transfer t;
  t.write = write;
  t.file = file;
  t.position = position;
  t.buffer = static_cast<char*>(buffer);
  t.remaining = length;
  t.priority = priority;
  transfer_queue(&t);
  std::unique_lock<std::mutex> lk(t.lock);
  if (on_main_thread()) {
    while (!t.finished) {
      lk.unlock();
      SYNCTASK_run(0);
      lk.lock();
      t.cv.wait_for(lk, std::chrono::milliseconds(1), [&] { return t.finished; });
    }
  } else {
    t.cv.wait(lk, [&] { return t.finished; });
  }
  // May be less than length; callers compare the two to detect a short transfer.
  return t.total;
}

}  // namespace

bool FILE_open(const char* name, uint32_t mode, int priority, int32_t* file) {
  int status;
  int64_t h = run_op(FILE_queueopen(name, mode, priority, 0), &status);
  if (file) *file = status == FILEOP_DONE ? static_cast<int32_t>(h) : 0;
  return status == FILEOP_DONE && h != 0;
}

uint32_t FILE_read(int32_t file, uint32_t position, void* buffer, uint32_t length, int priority) {
  return FILE_transfer(false, file, position, buffer, length, priority);
}

uint32_t FILE_write(int32_t file, uint32_t position, const void* buffer, uint32_t length, int priority) {
  return FILE_transfer(true, file, position, const_cast<void*>(buffer), length, priority);
}

bool FILE_close(int32_t file, int priority) {
  return run_op(FILE_queueclose(file, priority, 0), nullptr) != 0;
}

uint32_t FILE_handlesize(int32_t file, int priority) {
  int status;
  int64_t size = run_op(FILE_queuesize(file, priority, 0), &status);
  // 0 stands for a failure as well as for an empty file.
  return status == FILEOP_DONE ? static_cast<uint32_t>(size) : 0;
}

bool FILE_setend(int32_t file, uint32_t position, int priority) {
  return run_op(FILE_queuesetend(file, position, priority, 0), nullptr) != 0;
}

bool FILE_existsat(const char* name, int priority) {
  return run_op(FILE_queueexists(name, priority, 0), nullptr) != 0;
}

bool FILE_exists(const char* name) { return FILE_existsat(name, FILEPRI_ASYNC); }

bool FILE_delete(const char* name, int priority) {
  return run_op(FILE_queuedelete(name, priority, 0), nullptr) != 0;
}

bool BIGFILE_open(const char* name, uint32_t allocFlags, int priority, int32_t* archive) {
  int status;
  int64_t h = run_op(BIGFILE_queueopen(name, allocFlags, priority, 0), &status);
  bool ok = status == FILEOP_DONE && h != 0;
  if (archive) *archive = ok ? static_cast<int32_t>(h) : 0;
  return ok;
}

bool BIGFILE_close(int32_t archive, int priority) {
  return run_op(BIGFILE_queueclose(archive, priority, 0), nullptr) != 0;
}

const uint8_t* BIGFILE_image(int32_t archive) {
  std::lock_guard<std::mutex> hold(g_fs.archiveLock);
  for (BIGFILE_REC* a = g_fs.archives; a; a = a->link)
    if (a->handle == archive) return FILE_view(a->file) ? a->image : nullptr;
  return nullptr;
}

uint32_t BIGFILE_imagesize(int32_t archive) {
  std::lock_guard<std::mutex> hold(g_fs.archiveLock);
  for (BIGFILE_REC* a = g_fs.archives; a; a = a->link)
    if (a->handle == archive) return FILE_view(a->file) ? a->imageSize : 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Names, paths and drives

int FILE_pathdrive(const char* name) {
  // A null name is treated as a relative one and lands on drive C.
  if (!name) name = ".";
  if (strchr(name, '|')) return 0;
  char c = name[0];
  // Setting bit 0x20 folds the case for the test, and clearing it returns the capital: "d:\x"
  // gives 'D'.
  if (((c | 0x20) >= 'a' && (c | 0x20) <= 'z') && name[1] == ':') return c & ~0x20;
  if ((name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/')) return 0;  // network path
  return 'C';  // the host's one file tree
}

int FILE_devicefromname(const char* name) {
  if (name && strchr(name, '|')) return 0;
  int letter = FILE_pathdrive(name);
  // Turns 'A' into 1, so 'C' (67) gives 3. Device 0 is left for archive members and network paths.
  return letter ? letter - 64 : 0;
}

int FILE_devicefromhandle(int32_t file) { return FILE_device(file); }

bool FILE_ismemoryfile(int32_t file) { return FILE_isnowin32(file); }

uint32_t FILE_logicaldrives() { return 1u << ('C' - 'A'); }

// rootOut is filled even when the result is 0. Example: "D:\x" gets its volume root, but returns 0
// because only the bit for C is set in the drive mask.
int FILE_driveletter(const char* path, char* rootOut) {
  int letter = FILE_pathdrive(path);
  if (rootOut) {
    if (letter == 0)
      FILE_volumeroot(path ? path : "", rootOut);
    else if (path && path[0] && path[1] == ':')
      FILE_volumeroot(path, rootOut);
    else
      strcpy(rootOut, "/");
  }
  if (letter == 0) return 0;
  return (FILE_logicaldrives() >> (letter - 'A')) & 1 ? letter : 0;
}

uint64_t FILE_diskfree(const char* root) { return host::disk_free(root); }

bool FILE_fullpath(const char* name, char* out) { return FILE_fullpathcase(name, out, FILE_MAXPATH + 1); }

// Works directly on the calling thread, without queue or priority.
bool FILE_opensize(const char* name, uint32_t mode, uint32_t* size) {
  int32_t h = FILE_openpath(name, mode, !(mode & FILEMODE_NOARCHIVE));
  uint32_t s = 0;
  bool ok = h && FILE_info(h, nullptr, &s);
  if (h) FILE_lowclose(h);
  if (size) *size = ok ? s : 0;
  return ok;
}

// Tries a plain name on disk first and then, if fallback allows, in each open archive in list
// order. "archive|member" skips the disk and looks in the named archive; with nothing before the
// bar, all archives are searched.
int32_t FILE_openpath(const char* name, uint32_t mode, bool fallback) {
  if (!name) name = "";
  char archiveName[FILE_MAXPATH];
  archiveName[0] = 0;
  const char* member = name;
  const char* bar = strchr(name, '|');
  if (bar) {
    size_t n = static_cast<size_t>(bar - name);
    if (n >= FILE_MAXPATH) {
      host::set_last_error(host::ERR_FILENAME_TOO_LONG);
      return 0;
    }
    memcpy(archiveName, name, n);
    archiveName[n] = 0;
    // Only the first bar splits the name; later ones stay part of the member.
    member = bar + 1;
  } else {
    int32_t h = 0;
    FILE_lowopen(name, mode, &h);
    if (h) return h;
  }
  if (!fallback) {
    if (bar) host::set_last_error(host::ERR_ACCESS_DENIED);
    return 0;
  }
  // Keeps the disk error, which the search may overwrite, to report it when no archive has the
  // file.
  uint32_t err = host::last_error();
  // Held until the member is open, so that its archive cannot be unlinked and detached in between.
  std::lock_guard<std::mutex> hold(g_fs.archiveLock);
  for (BIGFILE_REC* a = g_fs.archives; a; a = a->link) {
    if (archiveName[0] && strcmp(archiveName, a->name) != 0) continue;
    // An archive that is itself a member of a closed archive has lost its bytes.
    if (!FILE_view(a->file)) {
      if (archiveName[0]) break;
      continue;
    }
    uint32_t offset = 0, size = 0;
    // Comparing with the space left avoids an overflow in offset + size. Example: in an image of
    // 1000 bytes, offset 900 with size 200 fails, as 200 is above 100.
    if (BIGFILE_find(a->image, a->imageSize, member, 0, &offset, &size) && offset <= a->imageSize &&
        size <= a->imageSize - offset) {
      int32_t h = 0;
      // Passing the archive as owner is what lets FILE_detachowner find this member when the
      // archive closes.
      if (FILE_openmemory(a->image + offset, size, a->device, &h, a)) {
        host::set_last_error(host::ERR_NONE);
        return h;
      }
      return 0;
    }
    // The named archive lacks the member, and no other archive may answer for it.
    if (archiveName[0]) break;
  }
  host::set_last_error(err ? err : host::ERR_FILE_NOT_FOUND);
  return 0;
}

void setdirectory(const char* path) {
  if (!host::set_current_directory(path)) SYS_error("setdirectory - FAILED ON '%s'", path ? path : "");
}

// buffer must hold 512 bytes: the longest accepted path of 511 and its terminator.
void getdirectory(char* buffer) {
  char cwd[host::HOST_PATH_MAX];
  if (!host::current_directory(cwd, sizeof(cwd)) || strlen(cwd) > 511)
    SYS_error("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).", static_cast<int>(strlen(cwd)));
  strcpy(buffer, cwd);
}
