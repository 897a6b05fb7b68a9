/*
 * Keeps a fixed table of open files and runs reads, writes and seeks on host files and memory
 * ranges through it. Opening takes a free record and hands out the complement of its index; later
 * calls turn that handle back into the record through record(). Reads, writes and seeks on one
 * handle share the record's single position. FILE_tableinit must run before a file can be opened.
 * The table lock covers taking, releasing, detaching and counting records, not the transfers. The
 * path helpers at the end work without the table.
 */
#include "platform/file/lowfile.h"

#include <atomic>
#include <cstring>
#include <new>

#include "host/os/files.h"
#include "host/os/threads.h"
#include "platform/core/sys.h"
#include "platform/file/fcache.h"
#include "platform/file/filesys.h"

namespace {

struct FILEREC {
  bool inUse;
  uint8_t device;
  std::atomic<bool> running;  // cleared from another thread to stop a read between chunks
  int fd;                     // -1 for memory files
  uint32_t mode;
  uint32_t chunk;
  bool mapped;                // view is a mapping this record owns
  const uint8_t* view;        // mapped bytes or the memory file's bytes
  uint64_t mapSize;
  uint32_t position;
  uint32_t size;
  // Cuts reads to the size known at open; false for FILEMODE_RAW.
  bool clamp;
  const void* owner;          // archive of a memory file
};

struct FileTable {
  FILEREC* records = nullptr;
  int count = 0;
  MUTEX lock;
  bool live = false;
};

FileTable g_table;

FILEREC* record(int32_t handle) {
  if (handle >= 0 || !g_table.live) {
    host::set_last_error(host::ERR_INVALID_HANDLE);
    return nullptr;
  }
  // The complement of a negative number is never negative, so just the upper bound needs a test:
  // -3 gives index 2.
  int32_t index = ~handle;
  if (index >= g_table.count || !g_table.records[index].inUse) {
    host::set_last_error(host::ERR_INVALID_HANDLE);
    return nullptr;
  }
  return &g_table.records[index];
}

// Takes the first free record (marked in use); -1 when none is free.
int take_record() {
  // Finding and marking happen under one lock, so two threads opening at once cannot get the same
  // record.
  MutexLock hold(&g_table.lock);
  for (int i = 0; i < g_table.count; ++i) {
    FILEREC& r = g_table.records[i];
    if (!r.inUse) {
      // Everything is reset here because release_record leaves mode, size, position and other
      // fields as they were.
      r.inUse = true;
      r.device = 0;
      r.running.store(false);
      r.fd = -1;
      r.mode = 0;
      r.chunk = FILE_CHUNKSIZE;
      r.mapped = false;
      r.view = nullptr;
      r.mapSize = 0;
      r.position = 0;
      r.size = 0;
      r.clamp = true;
      r.owner = nullptr;
      return i;
    }
  }
  return -1;
}

// Closes nothing itself: close_record must run first, since clearing fd and view here loses what
// it needs.
void release_record(FILEREC* r) {
  MutexLock hold(&g_table.lock);
  r->inUse = false;
  r->fd = -1;
  r->view = nullptr;
  r->owner = nullptr;
}

int host_flags(uint32_t mode) {
  int flags = (mode & FILEMODE_READONLY) ? host::OPEN_READ : (host::OPEN_READ | host::OPEN_WRITE);
  // FILEMODE_WRITE (0x06) has both bits and creates or empties the file; FILEMODE_TRUNCATE alone
  // adds no create flag, so it relies on an existing file.
  switch (mode & (FILEMODE_CREATENEW | FILEMODE_TRUNCATE)) {
    case FILEMODE_TRUNCATE: flags |= host::OPEN_TRUNCATE; break;
    case FILEMODE_CREATENEW: flags |= host::OPEN_CREATE | host::OPEN_EXCLUSIVE; break;
    case FILEMODE_CREATENEW | FILEMODE_TRUNCATE: flags |= host::OPEN_CREATE | host::OPEN_TRUNCATE; break;
    default: break;
  }
  return flags;
}

// For a memory file neither branch runs: its fd is -1 and mapped is false, so the archive's bytes
// stay untouched.
void close_record(FILEREC* r) {
  if (r->mapped) host::file_unmap(const_cast<uint8_t*>(r->view), r->mapSize);
  if (r->fd >= 0) host::file_close(r->fd);
  r->mapped = false;
}

}  // namespace

size_t FILE_tablememsize(int count) {
  // The same default as in FILE_tableinit; both must be given the same count or the memory will
  // not match the table.
  if (count <= 0) count = 64;
  return static_cast<size_t>(count) * sizeof(FILEREC);
}

void FILE_tableinit(int count, void* memory) {
  if (g_table.live) FILE_tableshutdown();
  if (count <= 0) count = 64;
  g_table.records = static_cast<FILEREC*>(memory);
  for (int i = 0; i < count; ++i) {
    // The memory arrives raw, so each record, with its atomic flag, is constructed in place.
    FILEREC* r = new (&g_table.records[i]) FILEREC();
    r->inUse = false;
    r->fd = -1;
  }
  g_table.count = count;
  MUTEX_init(&g_table.lock);
  g_table.live = true;
}

// Does not free the table memory, which stays with whoever passed it to FILE_tableinit.
void FILE_tableshutdown() {
  if (!g_table.live) return;
  for (int i = 0; i < g_table.count; ++i) {
    FILEREC& r = g_table.records[i];
    if (r.inUse) close_record(&r);
    r.~FILEREC();
  }
  MUTEX_destroy(&g_table.lock);
  g_table.live = false;
  g_table.records = nullptr;
  g_table.count = 0;
}

// On most failures *handle stays 0. A failed mapping is the exception: it returns false with a
// valid handle that must still be closed.
bool FILE_lowopen(const char* name, uint32_t mode, int32_t* handle) {
  if (handle) *handle = 0;
  host::set_last_error(host::ERR_NONE);
  if (!g_table.live) {
    host::set_last_error(host::ERR_INVALID_HANDLE);
    return false;
  }
  // The record is taken before the host file is opened, so a full table fails before a create or
  // truncate can touch the disk.
  int index = take_record();
  if (index < 0) {
    host::set_last_error(host::ERR_TOO_MANY_OPEN_FILES);
    return false;
  }
  FILEREC* r = &g_table.records[index];
  r->mode = mode;
  r->device = static_cast<uint8_t>(FILE_drivenumber(name));
  int flags = host_flags(mode);

  int fd = -1;
  if (!(mode & FILEMODE_RAW) && name && FCACHE_iscached(name)) {
    // The disk cache holds a copy of this file under its root directory.
    const char* root = FILESYS_rootdirectory();
    char cached[host::HOST_PATH_MAX];
    // The strict comparison leaves one byte for the terminator.
    if (root && root[0] && strlen(root) + strlen(name) < sizeof(cached)) {
      strcpy(cached, root);
      strcat(cached, name);
      fd = host::file_open(cached, flags);
      // The device follows the place the bytes really come from, here the cache root instead of
      // the name.
      if (fd >= 0) r->device = static_cast<uint8_t>(FILE_drivenumber(root));
    }
  }
  // Also reached when the cached copy could not be opened, so the original name is the fallback.
  if (fd < 0) fd = host::file_open(name ? name : "", flags);
  if (fd < 0) {
    // Read before release_record and set again after it, so the cleanup in between cannot change
    // the code reported.
    uint32_t err = host::last_error();
    // A pipe, device or link in a file's place is somebody's doing: say so rather than read it as missing.
    if (err == host::ERR_NOT_A_FILE) PRINT_alert("%s is not a plain file and is not opened\n", name ? name : "");
    release_record(r);
    host::set_last_error(err ? err : host::ERR_FILE_NOT_FOUND);
    return false;
  }
  int64_t size = host::file_size(fd);
  if (size < 0 || size > 0xFFFFFFFFll) {
    // Sizes and positions are 32-bit throughout the file system.
    host::file_close(fd);
    release_record(r);
    host::set_last_error(size < 0 ? static_cast<uint32_t>(host::ERR_GEN_FAILURE) : 223u /* file too large */);
    return false;
  }
  r->fd = fd;
  r->chunk = FILE_CHUNKSIZE;
  r->size = static_cast<uint32_t>(size);
  r->position = 0;
  bool ok = true;
  if (mode & FILEMODE_MAP) {
    bool writable = !(mode & FILEMODE_READONLY);
    void* view = host::file_map(fd, static_cast<uint64_t>(size), writable);
    if (view) {
      r->view = static_cast<const uint8_t*>(view);
      r->mapped = true;
      r->mapSize = static_cast<uint64_t>(size);
    } else {
      // The record stays open without its mapping; the caller sees the cleared bit and closes it.
      r->mode &= ~FILEMODE_MAP;
      ok = false;
    }
  }
  r->clamp = !(mode & FILEMODE_RAW);
  if (handle) *handle = ~index;
  // Clears a code left by a failed try at the cached copy; after a failed mapping the code is
  // kept.
  if (ok) host::set_last_error(host::ERR_NONE);
  return ok;
}

// The bytes are not copied: data must stay valid until the handle is closed or its owner detached.
bool FILE_openmemory(const void* data, uint32_t size, int device, int32_t* handle, const void* owner) {
  if (handle) *handle = 0;
  if (!g_table.live) {
    host::set_last_error(host::ERR_INVALID_HANDLE);
    return false;
  }
  int index = take_record();
  if (index < 0) {
    host::set_last_error(host::ERR_TOO_MANY_OPEN_FILES);
    return false;
  }
  FILEREC* r = &g_table.records[index];
  // The mode reports a mapping, while mapped stays false so that closing never unmaps bytes this
  // record does not own.
  r->mode = FILEMODE_MAP;
  r->device = static_cast<uint8_t>(device);
  r->view = static_cast<const uint8_t*>(data);
  r->size = data ? size : 0;
  r->position = 0;
  r->clamp = true;
  r->owner = owner;
  if (handle) *handle = ~index;
  return true;
}

// Returns the bytes read, fewer at the end of the file or after FILE_canceltransfer. A read of
// 20000 bytes goes in pieces of 8192, 8192 and 3616.
uint32_t FILE_lowread(int32_t handle, void* buffer, uint32_t length) {
  FILEREC* r = record(handle);
  if (!r) return 0;
  host::set_last_error(host::ERR_NONE);
  // Keeps size - position below from wrapping around.
  if (r->position > r->size) r->position = r->size;
  // With size 100 and position 90, a request for 50 bytes becomes 10.
  if (r->clamp && length > r->size - r->position) length = r->size - r->position;
  bool fromView = (r->fd < 0) || r->mapped;
  // Applies to raw mode too, because the copy from memory would otherwise run past the end of the
  // view.
  if (fromView && length > r->size - r->position) length = r->size - r->position;
  uint32_t total = 0;
  char* out = static_cast<char*>(buffer);
  r->running.store(true);
  while (length > 0 && r->running.load()) {
    uint32_t piece = length < r->chunk ? length : r->chunk;
    uint32_t got;
    if (fromView) {
      if (!r->view) break;  // a detached member has no bytes left
      memcpy(out, r->view + r->position, piece);
      got = piece;
      host::thread_yield();
    } else {
      int64_t n = host::file_pread(r->fd, out, piece, r->position);
      if (n < 0) {
        // A host error makes the whole call return 0, even when earlier chunks arrived.
        total = 0;
        break;
      }
      got = static_cast<uint32_t>(n);
    }
    r->position += got;
    if (r->position > r->size) r->position = r->size;
    out += got;
    total += got;
    // A short chunk means the host file has ended, so no further read is tried.
    if (got < piece) break;
    length -= got;
  }
  r->running.store(false);
  return total;
}

uint32_t FILE_lowwrite(int32_t handle, const void* buffer, uint32_t length) {
  FILEREC* r = record(handle);
  if (!r) return 0;
  host::set_last_error(host::ERR_NONE);
  // Memory files and read-only mappings lie over bytes that must not change (an archive image).
  if (r->fd < 0 || (r->mapped && (r->mode & FILEMODE_READONLY))) {
    host::set_last_error(host::ERR_ACCESS_DENIED);
    return 0;
  }
  if (r->position > r->size) r->position = r->size;
  // A mapping cannot grow, so a write stops at its end; an unmapped file may grow.
  if (r->mapped && length > r->size - r->position) length = r->size - r->position;
  // Keeps the position within 32 bits: at 0xFFFFFFF0 at most 15 bytes are written.
  if (!r->mapped && length > 0xFFFFFFFFu - r->position) length = 0xFFFFFFFFu - r->position;
  uint32_t total = 0;
  const char* in = static_cast<const char*>(buffer);
  while (length > 0) {
    uint32_t piece = length < r->chunk ? length : r->chunk;
    if (r->mapped) {
      memcpy(const_cast<uint8_t*>(r->view) + r->position, in, piece);
      host::thread_yield();
    } else {
      int64_t n = host::file_pwrite(r->fd, in, piece, r->position);
      if (n < 0) return 0;
    }
    r->position += piece;
    if (r->position > r->size) r->size = r->position;
    in += piece;
    total += piece;
    length -= piece;
  }
  return total;
}

bool FILE_seek(int32_t handle, uint32_t position) {
  FILEREC* r = record(handle);
  if (!r) return false;
  // A position past the end lands on the end, so seeking never makes a file longer; FILE_lowsetend
  // does that.
  r->position = position > r->size ? r->size : position;
  return true;
}

uint32_t FILE_tell(int32_t handle) {
  FILEREC* r = record(handle);
  return r ? r->position : 0;
}

bool FILE_lowsetend(int32_t handle, uint32_t position) {
  FILEREC* r = record(handle);
  if (!r) return false;
  // Memory files and mappings have a fixed length, so they are refused; no error code is set here.
  if (r->fd < 0 || r->mapped) return false;
  if (!host::file_truncate(r->fd, position)) return false;
  r->size = position;
  r->position = position;
  return true;
}

bool FILE_lowclose(int32_t handle) {
  FILEREC* r = record(handle);
  if (!r) return false;
  close_record(r);
  release_record(r);
  return true;
}

bool FILE_info(int32_t handle, uint32_t* mode, uint32_t* size) {
  FILEREC* r = record(handle);
  if (!r) return false;
  if (mode) *mode = r->mode;
  if (size) *size = r->size;
  return true;
}

// Null for an invalid handle, but also for an unmapped host file and a detached memory file.
const void* FILE_view(int32_t handle) {
  FILEREC* r = record(handle);
  return r ? r->view : nullptr;
}

int FILE_device(int32_t handle) {
  FILEREC* r = record(handle);
  return r ? r->device : 0;
}

bool FILE_isnowin32(int32_t handle) {
  FILEREC* r = record(handle);
  // Holds for a detached memory file as well, since detaching leaves fd at -1.
  return r && r->fd < 0;
}

bool FILE_canceltransfer(int32_t handle) {
  FILEREC* r = record(handle);
  // Clears the flag and fetches its old value in one step. FILE_lowread sets the flag again when
  // it starts, so a cancel with no read running does not stop the next one.
  return r ? r->running.exchange(false) : false;
}

void FILE_detachowner(const void* owner) {
  // A null owner would match host files and memory files opened without one, so it is turned away.
  if (!owner || !g_table.live) return;
  MutexLock hold(&g_table.lock);
  for (int i = 0; i < g_table.count; ++i) {
    FILEREC& r = g_table.records[i];
    if (r.inUse && r.owner == owner) {
      // The record stays in use and its handle valid: reads then return 0 bytes, and the handle
      // still has to be closed.
      r.view = nullptr;
      r.size = 0;
      r.position = 0;
    }
  }
}

int FILE_openfilecount() {
  if (!g_table.live) return 0;
  MutexLock hold(&g_table.lock);
  int n = 0;
  for (int i = 0; i < g_table.count; ++i) n += g_table.records[i].inUse ? 1 : 0;
  return n;
}

bool FILE_deletefile(const char* name) {
  host::set_last_error(host::ERR_NONE);
  return host::file_delete(name);
}

int FILE_drivenumber(const char* name) {
  int letter = FILE_pathdrive(name);
  // 'C' is 67 and gives 3.
  return letter ? letter - 64 : 0;
}

// out needs room for FILE_MAXPATH + 1 bytes. "C:\data\a" gives "C:\", and "\\srv\share\dir" gives
// "\\srv\share\".
void FILE_volumeroot(const char* path, char* out) {
  if (!out) return;
  out[0] = 0;
  if (!path) return;
  size_t n = strlen(path);
  if (n > FILE_MAXPATH) n = FILE_MAXPATH;
  memcpy(out, path, n);
  out[n] = 0;
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  // Stays at the full length when no root separator is found, so "\\srv\share" or a bare name is
  // kept whole.
  size_t cut = n;
  if (n >= 2 && sep(out[0]) && sep(out[1])) {
    // Network path: \\server\share\ is the root.
    size_t i = 2;
    while (i < n && !sep(out[i])) ++i;  // server
    if (i < n) ++i;
    while (i < n && !sep(out[i])) ++i;  // share
    if (i < n) cut = i + 1;
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (sep(out[i])) {
        cut = i + 1;
        break;
      }
    }
  }
  out[cut] = 0;
}

bool FILE_fullpathcase(const char* name, char* out, size_t length) {
  if (!out || length == 0) return false;
  out[0] = 0;
  char resolved[host::HOST_PATH_MAX];
  host::resolve_path(name && name[0] ? name : ".", resolved, sizeof(resolved));
  // Twice the host limit holds the longest directory, a slash, the longest relative path and the
  // terminator.
  char full[host::HOST_PATH_MAX * 2];
  bool ok = resolved[0] != 0;
  if (ok) {
    if (resolved[0] == '/') {
      strcpy(full, resolved);
    } else {
      char cwd[host::HOST_PATH_MAX];
      ok = host::current_directory(cwd, sizeof(cwd));
      if (ok) {
        const char* rest = resolved;
        // "." stands for the current directory itself, and "./a" is joined as "a".
        if (strcmp(rest, ".") == 0) rest = "";
        else if (rest[0] == '.' && rest[1] == '/') rest += 2;
        size_t c = strlen(cwd);
        strcpy(full, cwd);
        if (rest[0]) {
          // A current directory of "/" already ends in a slash and must not get a second one.
          if (c == 0 || full[c - 1] != '/') strcat(full, "/");
          strcat(full, rest);
        }
      }
    }
  }
  // full is measured only when ok is true; otherwise it may never have been filled.
  if (!ok || strlen(full) + 1 > length) {
    size_t n = name ? strlen(name) : 0;
    if (n > FILE_MAXPATH) n = FILE_MAXPATH;
    // Shortens the copy to leave room for the terminator; length is at least 1 here, so this
    // cannot wrap.
    if (n + 1 > length) n = length - 1;
    if (name) memcpy(out, name, n);
    out[n] = 0;
    return false;
  }
  strcpy(out, full);
  return true;
}
