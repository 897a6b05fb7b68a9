/*
 * Runs whole-file jobs as worker functions inside FILESYS_atomic, each given a request struct that
 * lives on the caller's stack. Most public functions fill a LoadRequest and pass it through run(),
 * and the worker answers through its return value and the request's size field. Workers queue
 * their later steps at p - 1 so that these sort ahead of other work at p and stay within the
 * section's limit. The packed loaders sit on top of FILE_loadsizequiet and unpack after its
 * section has ended. The default priority is the one thing calls share.
 */
#include "platform/file/fileload.h"

#include <atomic>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/file/bigdir.h"
#include "platform/file/fcache.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/file/lz.h"

namespace {

// Read when a section is entered, so a change does not alter a section that already holds its
// priority.
std::atomic<int> g_defaultPriority{100};

// Largest archive directory a loader reads.
constexpr uint32_t MAX_DIRECTORY = 64u * 1024u * 1024u;

// One load, on the caller's stack.
struct LoadRequest {
  // May be null: messages go through safe(), and the queueing code turns null into an empty name.
  const char* name = nullptr;
  void* buffer = nullptr;      // caller's buffer (load-at, save)
  uint32_t size = 0;           // size out (loads) or bytes to write (save)
  // Below 1 means no limit.
  int32_t limit = 0;
  bool loud = false;
  uint32_t flags = 0;
};

const char* safe(const char* name) { return name ? name : ""; }

// The name picks the device whose less urgent work is held back: "c:\x" gives device 3,
// "archive|member" gives device 0.
intptr_t run(FILESYS_ATOMICFN worker, LoadRequest* q) {
  return FILESYS_atomic(worker, FILE_devicefromname(q->name), g_defaultPriority.load(), q);
}

// An empty file and a quiet failure both come back as 0, so the result alone does not tell them
// apart.
intptr_t size_worker(int p, void* arg) {
  LoadRequest* q = static_cast<LoadRequest*>(arg);
  int32_t f;
  if (!FILE_open(q->name, FILEMODE_READ, p, &f)) {
    if (q->loud) SYS_error("FILE_size - unable to open file %s", safe(q->name));
    return 0;
  }
  uint32_t size = FILE_handlesize(f, p - 1);
  FILE_close(f, p - 1);
  return static_cast<intptr_t>(size);
}

// Takes the size first, allocates once and reads the whole file in one transfer. q->size is filled
// in only at the very end, so each failure path leaves it 0.
intptr_t load_worker(int p, void* arg) {
  LoadRequest* q = static_cast<LoadRequest*>(arg);
  q->size = 0;
  uint32_t mode = (q->flags & FILELOAD_RAW) ? FILEMODE_RAWREAD : FILEMODE_READ;
  int32_t f;
  if (!FILE_open(q->name, mode, p, &f)) {
    if (q->loud) SYS_error("FILE_load - unable to open file %s", safe(q->name));
    return 0;
  }
  uint32_t size = FILE_handlesize(f, p - 1);
  uint64_t bufferSize = size;
  // Rounds up in 64 bits, since a size just under 4 GB would wrap in 32. Example: 5000 + 2047 =
  // 7047, masked to 6144.
  if (q->flags & FILELOAD_RAW) bufferSize = (bufferSize + 2047) & ~static_cast<uint64_t>(2047);
  // An empty file still asks for one byte, so that a non-null pointer can mean success.
  char* buffer = static_cast<char*>(FILESYS_alloc(safe(q->name), bufferSize ? bufferSize : 1, q->flags));
  if (!buffer) {
    FILE_close(f, p - 1);
    if (q->loud) SYS_error("FILE_load - unable to reserve memory for file %s", safe(q->name));
    return 0;
  }
  uint32_t got = FILE_read(f, 0, buffer, size, p - 1);
  bool cache = (q->flags & FILELOAD_CACHE) != 0;
  // Must be asked before the close below, while the handle still names the file.
  if (cache && FILE_ismemoryfile(f)) cache = false;  // archive members are not copied one by one
  FILE_close(f, p - 1);
  if (got != size) {
    // A file that gives fewer bytes than its size is not handed out as if it were whole.
    FILESYS_free(buffer);
    if (q->loud) SYS_error("FILE_load - unable to read file %s", safe(q->name));
    return 0;
  }
  // Clears the tail left by rounding: 1144 bytes for a raw load of 5000.
  if (bufferSize > size) memset(buffer + size, 0, static_cast<size_t>(bufferSize - size));
  // The answer is ignored on purpose of the load: a refused copy still leaves the caller a
  // complete buffer.
  if (cache) CacheDataFile(q->name, buffer, size, FILEPRI_CACHE);
  q->size = size;
  return reinterpret_cast<intptr_t>(buffer);
}

// Never asks for the size. The transfer ends at the first piece that comes back short, so the
// return value is the number of bytes moved. With no limit the caller's buffer must hold the whole
// file.
intptr_t loadat_worker(int p, void* arg) {
  LoadRequest* q = static_cast<LoadRequest*>(arg);
  int32_t f;
  if (!FILE_open(q->name, FILEMODE_READ, p, &f)) return 0;
  uint32_t limit = q->limit < 1 ? 0x7FFFFFFFu : static_cast<uint32_t>(q->limit);
  uint32_t got = FILE_read(f, 0, q->buffer, limit, p - 1);
  FILE_close(f, p - 1);
  return static_cast<intptr_t>(got);
}

struct ManyRequest {
  int count;
  const char* const* names;
  void** results;
  uint32_t flags;
};

// Each FILE_loadquiet enters its own section inside this one. A failed name does not stop the
// loop: its slot becomes null, the others are still loaded, and those buffers belong to the caller
// even when the result is false.
intptr_t loadmany_worker(int, void* arg) {
  ManyRequest* m = static_cast<ManyRequest*>(arg);
  bool all = true;
  for (int i = 0; i < m->count; ++i) {
    m->results[i] = FILE_loadquiet(m->names[i], m->flags);
    if (!m->results[i]) all = false;
  }
  return all ? 1 : 0;
}

// Reads a fixed head, learns the directory's size from it, and reads the rest only when needed.
// Example: a directory of 10000 bytes copies the 2704 already read and fetches 7296 more from
// offset 2704; one of 1000 bytes returns the head block itself.
intptr_t loaddirectory_worker(int p, void* arg) {
  LoadRequest* q = static_cast<LoadRequest*>(arg);
  int32_t f;
  if (!FILE_open(q->name, FILEMODE_READ, p, &f)) return 0;
  uint32_t fileSize = FILE_handlesize(f, p - 1);
  char* head = static_cast<char*>(FILESYS_alloc(safe(q->name), FILELOAD_DIRHEAD, q->flags));
  if (!head) {
    FILE_close(f, p - 1);
    return 0;
  }
  // A file shorter than the head would otherwise leave undefined bytes behind its data in the
  // returned block.
  memset(head, 0, FILELOAD_DIRHEAD);
  uint32_t got = FILE_read(f, 0, head, FILELOAD_DIRHEAD, p - 1);
  // Both calls get the bytes really read, not the size of the block.
  uint32_t dirEnd = BIGFILE_kind(head, got) ? BIGFILE_dirsize(head, got) : 0;
  // The directory must lie in the file; anything else is no archive we can use.
  if (dirEnd == 0 || dirEnd > fileSize || dirEnd > MAX_DIRECTORY) {
    FILESYS_free(head);
    FILE_close(f, p - 1);
    return 0;
  }
  char* image = head;
  if (dirEnd > FILELOAD_DIRHEAD) {
    image = static_cast<char*>(FILESYS_alloc(safe(q->name), dirEnd, q->flags));
    if (image) {
      memcpy(image, head, FILELOAD_DIRHEAD);
      uint32_t rest = dirEnd - FILELOAD_DIRHEAD;
      if (FILE_read(f, FILELOAD_DIRHEAD, image + FILELOAD_DIRHEAD, rest, p - 1) != rest) {
        FILESYS_free(image);
        image = nullptr;
      }
    }
    // Runs also when the larger block was refused or its read fell short; image is null then,
    // which is the failure result.
    FILESYS_free(head);
  } else if (got < dirEnd) {
    // The directory would fit in the head, but the read stopped before its end.
    FILESYS_free(head);
    image = nullptr;
  }
  FILE_close(f, p - 1);
  return reinterpret_cast<intptr_t>(image);
}

intptr_t save_worker(int p, void* arg) {
  LoadRequest* q = static_cast<LoadRequest*>(arg);
  int32_t f;
  if (!FILE_open(q->name, FILEMODE_WRITE, p, &f)) return 0;
  uint32_t written = FILE_write(f, 0, q->buffer, q->size, p - 1);
  // Closed on its own line so that the handle is released after a short write too. An empty file
  // passes, since 0 bytes written equals size 0.
  bool closed = FILE_close(f, p - 1);
  return written == q->size && closed ? 1 : 0;
}

intptr_t unpacksize_worker(int p, void* arg) {
  LoadRequest* q = static_cast<LoadRequest*>(arg);
  int32_t f;
  if (!FILE_open(q->name, FILEMODE_READ, p, &f)) {
    if (q->loud) SYS_error("FILE_unpacksize - unable to open file %s", safe(q->name));
    return 0;
  }
  uint8_t header[128];
  // A file under 128 bytes is judged by the bytes it has, which is why got is passed on.
  uint32_t got = FILE_read(f, 0, header, sizeof(header), p - 1);
  FILE_close(f, p - 1);
  return static_cast<intptr_t>(PACK_unpackedsize(header, got));
}

void* load_common(const char* name, uint32_t* size, uint32_t flags, bool loud) {
  LoadRequest q;
  q.name = name;
  q.flags = flags;
  q.loud = loud;
  void* result = reinterpret_cast<void*>(run(load_worker, &q));
  if (size) *size = result ? q.size : 0;
  return result;
}

// A packed header's size is believed only when the packed bytes could produce it and it is within
// what a load may take.
bool plausible_unpacked(uint32_t unpacked, uint32_t packed) {
  return unpacked <= FILELOAD_MAXUNPACKED && PACK_plausiblesize(unpacked, packed);
}

// Returns the loaded block itself when the file is not packed, else a new block with the unpacked
// bytes. At most two blocks are held at a time: data and temp, then temp and result.
void* loadpack_core(const char* name, uint32_t flags, uint32_t* sizeOut) {
  if (sizeOut) *sizeOut = 0;
  uint32_t size = 0;
  void* data = FILE_loadsizequiet(name, &size, flags);
  if (!data) return nullptr;
  uint32_t unpacked = PACK_unpackedsize(data, size);
  // An unpacked size of 0 means there is no packed header, so the file is handed out unchanged
  // with its own size.
  if (size == 0 || unpacked == 0) {
    if (sizeOut) *sizeOut = size;
    return data;
  }
  // Checked before allocating, so that a damaged header cannot ask for an absurd block.
  if (!plausible_unpacked(unpacked, size)) {
    FILESYS_free(data);
    return nullptr;
  }
  // The packed bytes move to the other end of the heap while the result is unpacked.
  void* temp = FILESYS_alloc(safe(name), size, flags ^ FILELOAD_TOP);
  // The exclusive-or flips the end: flags 0x100 put the temporary block at 0, flags 0 put it at
  // 0x100.
  if (!temp) {
    FILESYS_free(data);
    return nullptr;
  }
  memcpy(temp, data, size);
  // Released before the result is allocated, so that the result can take over this space.
  FILESYS_free(data);
  void* result = FILESYS_alloc(safe(name), unpacked, flags);
  if (result && PACK_unpack(temp, size, result, unpacked) != unpacked) {
    FILESYS_free(result);
    result = nullptr;
  }
  FILESYS_free(temp);
  if (result && sizeOut) *sizeOut = unpacked;
  return result;
}

// Returns the bytes stored; failed set when the file could not be loaded or unpacked.
uint32_t loadpackat_core(const char* name, void* buffer, int32_t limit, bool* failed) {
  *failed = false;
  uint32_t size = 0;
  // This block is temporary, as is the unpacked one below; only the final memcpy reaches the
  // caller's buffer.
  char* data = static_cast<char*>(FILE_loadsizequiet(name, &size, FILELOAD_TOP));
  if (!data) {
    *failed = true;
    return 0;
  }
  uint32_t unpacked = PACK_unpackedsize(data, size);
  if (size > 0 && unpacked > 0) {
    char* out = plausible_unpacked(unpacked, size)
                    ? static_cast<char*>(FILESYS_alloc(safe(name), unpacked, FILELOAD_TOP))
                    : nullptr;
    // One branch serves a refused size, a refused allocation and a bad unpack, because
    // FILESYS_free accepts null.
    if (!out || PACK_unpack(data, size, out, unpacked) != unpacked) {
      FILESYS_free(out);
      FILESYS_free(data);
      *failed = true;
      return 0;
    }
    FILESYS_free(data);
    data = out;
    size = unpacked;
  }
  // Applied after unpacking, so even a limit of 16 needs memory for the whole unpacked file.
  if (limit > 0 && static_cast<uint32_t>(limit) < size) size = static_cast<uint32_t>(limit);
  if (size) memcpy(buffer, data, size);
  FILESYS_free(data);
  return size;
}

}  // namespace

int FILE_getdefaultpriority() { return g_defaultPriority.load(); }
void FILE_setdefaultpriority(int priority) { g_defaultPriority.store(priority); }

uint32_t FILE_size(const char* name) {
  LoadRequest q;
  q.name = name;
  q.loud = true;
  return static_cast<uint32_t>(run(size_worker, &q));
}

uint32_t FILE_sizequiet(const char* name) {
  LoadRequest q;
  q.name = name;
  return static_cast<uint32_t>(run(size_worker, &q));
}

void* FILE_load(const char* name, uint32_t allocFlags) { return load_common(name, nullptr, allocFlags, true); }
void* FILE_loadquiet(const char* name, uint32_t allocFlags) { return load_common(name, nullptr, allocFlags, false); }
void* FILE_loadsize(const char* name, uint32_t* size, uint32_t allocFlags) {
  return load_common(name, size, allocFlags, true);
}
void* FILE_loadsizequiet(const char* name, uint32_t* size, uint32_t allocFlags) {
  return load_common(name, size, allocFlags, false);
}

uint32_t FILE_loadat(const char* name, void* buffer, int32_t limit) {
  LoadRequest q;
  q.name = name;
  q.buffer = buffer;
  q.limit = limit;
  return static_cast<uint32_t>(run(loadat_worker, &q));
}

uint32_t FILE_loadatquiet(const char* name, void* buffer, int32_t limit) { return FILE_loadat(name, buffer, limit); }

bool FILE_loadmany(int count, const char* const* names, void** results, uint32_t allocFlags) {
  // names[0] is read below to choose the device, so an empty list must be turned away here.
  if (count < 1 || !names || !results) return false;
  ManyRequest m{count, names, results, allocFlags};
  return FILESYS_atomic(loadmany_worker, FILE_devicefromname(names[0]), g_defaultPriority.load(), &m) != 0;
}

bool FILE_loadmanyquiet(int count, const char* const* names, void** results, uint32_t allocFlags) {
  return FILE_loadmany(count, names, results, allocFlags);
}

void* FILE_loaddirectory(const char* name, uint32_t allocFlags) {
  LoadRequest q;
  q.name = name;
  q.flags = allocFlags;
  return reinterpret_cast<void*>(run(loaddirectory_worker, &q));
}

void* FILE_loaddirectoryquiet(const char* name, uint32_t allocFlags) { return FILE_loaddirectory(name, allocFlags); }

bool FILE_save(const char* name, const void* buffer, uint32_t size) {
  LoadRequest q;
  q.name = name;
  // save_worker only hands the buffer to FILE_write, which takes it as const again.
  q.buffer = const_cast<void*>(buffer);
  q.size = size;
  return run(save_worker, &q) != 0;
}

bool FILE_savequiet(const char* name, const void* buffer, uint32_t size) { return FILE_save(name, buffer, size); }

uint32_t FILE_unpacksize(const char* name) {
  LoadRequest q;
  q.name = name;
  q.loud = true;
  return static_cast<uint32_t>(run(unpacksize_worker, &q));
}

uint32_t FILE_unpacksizequiet(const char* name) {
  LoadRequest q;
  q.name = name;
  return static_cast<uint32_t>(run(unpacksize_worker, &q));
}

void* FILE_loadpack(const char* name, uint32_t allocFlags, uint32_t* size) {
  void* result = loadpack_core(name, allocFlags, size);
  if (!result) SYS_error("FILE_loadpack - unable to unpack file %s", safe(name));
  return result;
}

void* FILE_loadpackquiet(const char* name, uint32_t allocFlags, uint32_t* size) {
  return loadpack_core(name, allocFlags, size);
}

uint32_t FILE_loadpackat(const char* name, void* buffer, int32_t limit) {
  bool failed;
  // The flag is needed because an empty file also returns 0, and that is no reason to stop the
  // program.
  uint32_t n = loadpackat_core(name, buffer, limit, &failed);
  if (failed) SYS_error("FILE_loadpackat - unable to unpack file %s", safe(name));
  return n;
}

uint32_t FILE_loadpackatquiet(const char* name, void* buffer, int32_t limit) {
  bool failed;
  return loadpackat_core(name, buffer, limit, &failed);
}
