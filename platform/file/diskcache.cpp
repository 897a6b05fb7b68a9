/*
 * Keeps copies of game files under the root directory and an index of them in memory, which is
 * saved as cache.dat. Requests pass through considerFile into a sorted queue; a writer thread
 * takes them out and copies each file from the source directory through a temporary file, then
 * renames it into place. An index entry is made before its data is written, and its cached flag is
 * set only once the file is complete. FCACHE_init must run before anything is queued, and
 * FCACHE_shutdown stops the writer, saves the index and frees it.
 */
#include "platform/file/diskcache.h"


#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/os/files.h"
#include "platform/core/crc.h"
#include "platform/core/list.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"

namespace {

constexpr char kIndexName[] = "cache.dat";
constexpr char kTempName[] = "C_TMP00_.DAT";
constexpr char kFatal[] =
    "A fatal error has occurred in the installer.  Try deleting the file cache.dat in the Game Install "
    "Directory and run the game again.";
constexpr size_t kPath = 1024;

// Header offsets.
constexpr size_t H_SIZE = 0, H_VERSION = 4, H_CRC = 8, H_COUNT = 12, H_TOTAL = 16, H_RESUMEBYTES = 24,
                 H_RESUMENAME = 28, H_RESUMECRC = 288;

// The link is the first member, so the pointer given to the list is also the address of its node.
// The item is allocated in queueFile and freed by whoever pops it: the writer, or FCACHE_shutdown
// for what is left over.
struct QueuedFile {
  LIST_NODE link;
  char name[FCACHE_NAMESIZE];
  uint32_t priority;
  uint32_t readPriority;
};

// The index lock guards the index image; it is never held across a file-system call, because the
// device threads ask FCACHE_iscached while they open files.
std::recursive_mutex g_lock;
// One copy through the temporary file at a time.
std::mutex g_copyLock;

// Owned here and freed with FILESYS_free. insertEntry replaces the whole block, so a pointer
// obtained from entry() must not be kept past an insertion or past the release of the index lock.
uint8_t* g_index = nullptr;  // header + entries, or null
size_t g_indexSize = 0;
std::atomic<bool> g_active{false}, g_stop{false}, g_pause{false}, g_busy{false}, g_dirty{false};
bool g_started = false;
THREAD g_thread;
EVENT g_event;
LIST g_queue;
std::atomic<FCACHE_PIECEHOOK> g_hook{nullptr};

// A template because the two locks have different types. Copying is disabled so that each lock
// taken is released exactly once, early returns included.
template <typename Lock>
struct Locked {
  explicit Locked(Lock* m) : m_(m) { m_->lock(); }
  ~Locked() { m_->unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  Lock* m_;
};

// memcpy allows fields at any alignment. The numbers keep the byte order of the machine, so the
// index file does too.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void wr32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
uint64_t rd64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
void wr64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }

uint32_t count() { return g_index ? rd32(g_index + H_COUNT) : 0; }
// An entry is the zero-padded name in FCACHE_NAMESIZE bytes, followed by the cached flag in the
// byte at FCACHE_NAMESIZE. The caller must know that the index exists and that i is below count().
uint8_t* entry(uint32_t i) { return g_index + FCACHE_HEADERSIZE + static_cast<size_t>(i) * FCACHE_ENTRYSIZE; }
uint64_t total() { return g_index ? rd64(g_index + H_TOTAL) : 0; }

// Both separators and both letter cases compare equal, so "Data\A.big" and "data/a.big" are one
// entry. The order of the index depends on this folding; changing it would make the binary search
// miss entries in a saved index.
int fold(unsigned char c) { return c == '\\' ? '/' : tolower(c); }

int compareNames(const char* a, const char* b) {
  for (size_t i = 0; i < FCACHE_NAMESIZE; ++i) {
    int x = fold(static_cast<unsigned char>(a[i])), y = fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

// The relative name a cache name stands for, or null when it is refused.
const char* relativeName(const char* name) {
  if (!name) return nullptr;
  // One leading "./" or ".\" is dropped, and the result points into the caller's text, so it lives
  // only as long as that text does.
  if (name[0] == '.' && (name[1] == '\\' || name[1] == '/')) name += 2;
  return FCACHE_isvalidname(name) ? name : nullptr;
}

// Binary search: the entry index, or -(insertion point) - 1.
long findEntry(const char* name) {
  long lo = 0, hi = static_cast<long>(count()) - 1;
  while (lo <= hi) {
    long mid = (lo + hi) / 2;
    int c = compareNames(reinterpret_cast<const char*>(entry(static_cast<uint32_t>(mid))), name);
    if (c == 0) return mid;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  // The extra 1 keeps "insert at 0" (-1) apart from "found at 0". With entries a, c, e, a search
  // for d ends with lo = 2 and returns -3, from which insertEntry recovers position 2.
  return -lo - 1;
}

// Under the index lock: the entry of name, inserted (not cached) when missing.
uint8_t* insertEntry(const char* name) {
  long at = findEntry(name);
  if (at >= 0) return entry(static_cast<uint32_t>(at));
  uint32_t n = count();
  size_t size = FCACHE_HEADERSIZE + static_cast<size_t>(n + 1) * FCACHE_ENTRYSIZE;
  // The index grows by one entry with each insertion: a new block is filled with the entries
  // before pos, a gap, and the entries after it. If the allocation fails, the old index is still
  // whole. The zero fill leaves the new entry's flag clear and its name terminated.
  uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc("FCache Info", size, 0));
  if (!block) return nullptr;
  memset(block, 0, size);
  size_t pos = static_cast<size_t>(-at - 1);
  // The whole header is kept, the record of an interrupted copy included.
  if (g_index) {
    memcpy(block, g_index, FCACHE_HEADERSIZE);
    memcpy(block + FCACHE_HEADERSIZE, g_index + FCACHE_HEADERSIZE, pos * FCACHE_ENTRYSIZE);
    memcpy(block + FCACHE_HEADERSIZE + (pos + 1) * FCACHE_ENTRYSIZE,
           g_index + FCACHE_HEADERSIZE + pos * FCACHE_ENTRYSIZE, (n - pos) * FCACHE_ENTRYSIZE);
    FILESYS_free(g_index);
  }
  wr32(block + H_SIZE, FCACHE_HEADERSIZE);
  wr32(block + H_VERSION, FCACHE_VERSION);
  wr32(block + H_COUNT, n + 1);
  uint8_t* e = block + FCACHE_HEADERSIZE + pos * FCACHE_ENTRYSIZE;
  strncpy(reinterpret_cast<char*>(e), name, FCACHE_NAMESIZE - 1);
  g_index = block;
  g_indexSize = size;
  g_dirty = true;
  return e;
}

uint8_t* insertOrDie(const char* name) {
  uint8_t* e = insertEntry(name);
  if (!e) SYS_error(kFatal);
  return e;
}

// Under the index lock: a header-only index when there is none yet.
void ensureIndex() {
  if (g_index) return;
  uint8_t* block = static_cast<uint8_t*>(FILESYS_alloc("FCache Info", FCACHE_HEADERSIZE, 0));
  if (!block) SYS_error(kFatal);
  memset(block, 0, FCACHE_HEADERSIZE);
  wr32(block + H_SIZE, FCACHE_HEADERSIZE);
  wr32(block + H_VERSION, FCACHE_VERSION);
  g_index = block;
  g_indexSize = FCACHE_HEADERSIZE;
}

void addTotal(uint64_t bytes) {
  ensureIndex();
  wr64(g_index + H_TOTAL, total() + bytes);
  g_dirty = true;
}

// A checked index image: header, size for its count, CRC, names terminated and in order.
bool indexValid(const uint8_t* image, size_t size) {
  if (!image || size < FCACHE_HEADERSIZE) return false;
  if (rd32(image + H_SIZE) != FCACHE_HEADERSIZE || rd32(image + H_VERSION) != FCACHE_VERSION) return false;
  // The count is widened to 64 bits so that a large value from the file cannot wrap the size
  // computation and match by accident.
  uint64_t n = rd32(image + H_COUNT);
  if (FCACHE_HEADERSIZE + n * FCACHE_ENTRYSIZE != size) return false;
  // The checksum covers the entries and not the header, so the total and the record of an
  // interrupted copy are outside it.
  if (CRC32_block(image + FCACHE_HEADERSIZE, size - FCACHE_HEADERSIZE) != rd32(image + H_CRC)) return false;
  const char* prev = nullptr;
  for (uint64_t i = 0; i < n; ++i) {
    const char* name = reinterpret_cast<const char*>(image + FCACHE_HEADERSIZE + i * FCACHE_ENTRYSIZE);
    if (!memchr(name, 0, FCACHE_NAMESIZE)) return false;
    // Equal names are refused as well as wrong order, because findEntry needs a strictly rising
    // list.
    if (prev && compareNames(prev, name) >= 0) return false;
    prev = name;
  }
  return true;
}

bool rootPath(char* out, size_t size, const char* name) {
  const char* root = FILESYS_rootdirectory();
  if (!root || !root[0]) return false;
  // Root and name are joined with nothing between them, so the root must bring its own final
  // separator; sourcePath adds one where it is missing. A path that does not fit is refused, not
  // cut.
  int n = snprintf(out, size, "%s%s", root, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

bool sourcePath(char* out, size_t size, const char* name) {
  FILESYS_PARAMS p{};
  p.size = sizeof p;
  FILESYS_getparams(&p);
  const char* src = p.sourceDirectory;
  if (!src || !src[0]) return false;
  size_t len = strlen(src);
  bool sep = src[len - 1] == '/' || src[len - 1] == '\\';
  int n = snprintf(out, size, "%s%s%s", src, sep ? "" : "/", name);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Whether size more bytes keep the cache below its limit and the volume above its reserve.
bool withinLimits(uint64_t size) {
  FILESYS_PARAMS p{};
  p.size = sizeof p;
  FILESYS_getparams(&p);
  // A limit of 0 turns caching off altogether.
  if (p.cacheLimit == 0) return false;
  uint64_t t;
  {
    Locked hold(&g_lock);
    t = total();
  }
  // Reaching the limit already counts as over it: with a limit of 1000 and a total of 600, 399
  // more bytes pass this test and 400 do not.
  if (t + size >= p.cacheLimit) return false;
  int64_t reserve = static_cast<int64_t>(p.freeSpaceReserve);
  int64_t freeSpace = reserve < 0 ? 0 : static_cast<int64_t>(FILE_diskfree(FILESYS_rootdirectory()));
  return freeSpace - static_cast<int64_t>(size) > reserve;
}

// Creates every folder on the way to path.
void makeFolders(const char* path) {
  char prefix[kPath];
  size_t n = strlen(path);
  if (n >= sizeof prefix) return;
  // Each separator ends one prefix, so "a/b/c.dat" creates "a" and then "a/b", and leaves the last
  // part for the caller to create as a file. Starting at 1 skips the empty prefix of a path with a
  // leading slash. Failures are only printed; the caller notices when its open fails.
  for (size_t i = 1; i < n; ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    memcpy(prefix, path, i);
    prefix[i] = 0;
    if (!host::dir_create(prefix) && host::last_error() != host::ERR_ALREADY_EXISTS)
      PRINT_printf(PRINT_CH_FILE, "FCACHE - could not create folder %s\n", prefix);
  }
}

uint64_t fileSize(const char* path) {
  int fd = host::file_open(path, host::OPEN_READ);
  if (fd < 0) return 0;
  int64_t n = host::file_size(fd);
  host::file_close(fd);
  return n > 0 ? static_cast<uint64_t>(n) : 0;
}

void recordInterrupted(const char* name, uint32_t bytes, uint32_t crc) {
  Locked hold(&g_lock);
  ensureIndex();
  wr32(g_index + H_RESUMEBYTES, bytes);
  memset(g_index + H_RESUMENAME, 0, FCACHE_NAMESIZE);
  strncpy(reinterpret_cast<char*>(g_index + H_RESUMENAME), name, FCACHE_NAMESIZE - 1);
  // Only the low 16 bits of the checksum are kept, low byte first, in the two bytes after the
  // name.
  g_index[H_RESUMECRC] = static_cast<uint8_t>(crc);
  g_index[H_RESUMECRC + 1] = static_cast<uint8_t>(crc >> 8);
  g_dirty = true;
}

// CRC-16 of the first bytes of an open file, or false when it cannot be read.
bool crcOfFile(int fd, uint64_t bytes, uint32_t* crc) {
  uint8_t* buffer = static_cast<uint8_t*>(FILESYS_alloc("FCache CRC", FCACHE_PIECE, 0));
  if (!buffer) return false;
  uint32_t c = CRC_SEED;
  bool ok = true;
  for (uint64_t pos = 0; pos < bytes && ok;) {
    size_t n = bytes - pos < FCACHE_PIECE ? static_cast<size_t>(bytes - pos) : FCACHE_PIECE;
    // A short read counts as a failure, so a file with fewer bytes than asked for is never
    // reported as matching.
    ok = host::file_pread(fd, buffer, n, pos) == static_cast<int64_t>(n);
    if (ok) c = CRC_update(buffer, n, c);
    pos += n;
  }
  FILESYS_free(buffer);
  *crc = c;
  return ok;
}

// The key falls as the priority rises: priority 5 gives 0xFFFFFA and priority 0 gives 0xFFFFFF.
// queueFile caps the priority at 0xFFFFFF so that this subtraction cannot wrap.
LIST_KEY queueKey(void* node, void*) { return 0xFFFFFF - static_cast<QueuedFile*>(node)->priority; }

bool queueFile(const char* name, uint32_t priority, uint32_t readPriority) {
  QueuedFile* q = static_cast<QueuedFile*>(FILESYS_alloc("queued file", sizeof(QueuedFile), 0));
  if (!q) return false;
  memset(q, 0, sizeof *q);
  const size_t length = strnlen(name, FCACHE_NAMESIZE - 1);
  memcpy(q->name, name, length);
  q->name[length] = '\0';
  q->priority = priority > 0xFFFFFF ? 0xFFFFFF : priority;
  q->readPriority = readPriority;
  LIST_insertsorted(&g_queue, q);
  return true;
}

// One name of a list: queued when missing from the root, else entered as cached.
bool considerFile(const char* given, uint32_t priority, uint32_t readPriority, bool needPriority) {
  const char* name = relativeName(given);
  if (!name || FCACHE_iscached(name)) return false;
  char path[kPath];
  if (!rootPath(path, sizeof path, name)) return false;
  if (!host::file_exists(path)) {
    // In a list file, priorities 0 and 1 mean that a missing file is not fetched; 2 is the lowest
    // that queues it.
    if (needPriority && priority <= 1) return false;
    return queueFile(name, priority, readPriority);
  }
  PRINT_printf(PRINT_CH_FILE, "Already in cache, updating database.\n");
  uint64_t size = fileSize(path);
  Locked hold(&g_lock);
  insertOrDie(name)[FCACHE_NAMESIZE] = 1;
  addTotal(size);
  return false;
}

void writerMain() {
  for (;;) {
    EVENT_wait(&g_event);
    if (g_stop) break;
    g_busy = true;
    // A pause is seen between files, not inside a copy. It ends this pass only: the flag is
    // cleared below, and the files still queued wait for the next FCACHE_wake.
    while (!g_pause && !g_stop) {
      QueuedFile* q = static_cast<QueuedFile*>(LIST_popfront(&g_queue));
      if (!q) break;
      CacheDataFile(q->name, nullptr, 0, static_cast<int>(q->readPriority));
      FILESYS_free(q);
    }
    FCACHE_saveindex();
    g_pause = false;
    g_busy = false;
    if (g_stop) break;
  }
  // A stop can arrive while the writer is waiting, so changes made outside a pass are saved here
  // before the thread ends.
  FCACHE_saveindex();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

bool FCACHE_isvalidname(const char* name) {
  if (!name || !name[0] || strlen(name) >= FCACHE_NAMESIZE) return false;
  if (name[0] == '/' || name[0] == '\\' || name[1] == ':') return false;
  // No ".." component anywhere.
  for (const char* p = name; *p;) {
    const char* end = p;
    while (*end && *end != '/' && *end != '\\') ++end;
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

bool FCACHE_init() {
  if (g_started) return true;
  g_stop = g_pause = g_busy = g_dirty = false;
  // The queue and the event must exist before the thread, since writerMain uses both. Each failure
  // undoes what was set up before it and leaves g_started false, so a later call can try again.
  LIST_init(&g_queue, queueKey, nullptr);
  if (!EVENT_create(&g_event)) {
    LIST_destroy(&g_queue);
    return false;
  }
  if (!THREAD_create(&g_thread, writerMain, 0, 64 * 1024, -3)) {
    EVENT_close(&g_event);
    LIST_destroy(&g_queue);
    return false;
  }
  g_started = true;
  g_active = true;
  char path[kPath];
  uint32_t size = 0;
  void* image = rootPath(path, sizeof path, kIndexName) ? FILE_loadsizequiet(path, &size, 0) : nullptr;
  Locked hold(&g_lock);
  if (g_index) FILESYS_free(g_index);
  g_index = nullptr;
  g_indexSize = 0;
  if (image && indexValid(static_cast<uint8_t*>(image), size)) {
    // The loaded block itself becomes the index, with no copy made; from here on insertEntry or
    // FCACHE_shutdown frees it.
    g_index = static_cast<uint8_t*>(image);
    g_indexSize = size;
    // A damaged record of an interrupted copy only loses the resume.
    if (!memchr(g_index + H_RESUMENAME, 0, FCACHE_NAMESIZE)) memset(g_index + H_RESUMEBYTES, 0, 266);
  } else if (image) {
    PRINT_printf(PRINT_CH_FILE, "FCACHE_init - ignoring a damaged %s\n", kIndexName);
    FILESYS_free(image);
  }
  return true;
}

void FCACHE_shutdown() {
  if (!g_started) return;
  // The flag is set before the event so that the woken writer sees it. A copy in progress notices
  // it after the current piece and records how far it got, and the writer saves that record on its
  // way out.
  g_stop = true;
  if (g_busy) g_pause = true;
  EVENT_set(&g_event);
  // A short poll: the writer usually ends within a millisecond of the signal.
  while (!THREAD_isfinished(&g_thread)) {
    if (FILESYS_ismainthread()) SYNCTASK_run(0);
    THREAD_sleep(1);
  }
  THREAD_close(&g_thread);
  // Files not yet copied are dropped, not remembered; they have to be queued again after the next
  // start.
  EVENT_close(&g_event);
  while (void* q = LIST_popfront(&g_queue)) FILESYS_free(q);
  LIST_destroy(&g_queue);
  g_active = false;
  FCACHE_saveindex();
  {
    Locked hold(&g_lock);
    if (g_index) FILESYS_free(g_index);
    g_index = nullptr;
    g_indexSize = 0;
  }
  g_started = false;
}

int FCACHE_queuelist(const char* listName) {
  if (!g_started || !listName) return 0;
  uint32_t size = 0;
  char* text = static_cast<char*>(FILE_loadsizequiet(listName, &size, 0));
  if (!text) return 0;
  int queued = 0;
  for (uint32_t pos = 0; pos < size;) {
    uint32_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    // One line: field, priority, name (the first field is not used).
    char line[FCACHE_NAMESIZE + 64];
    uint32_t len = end - pos;
    if (len > 0 && text[pos + len - 1] == '\r') --len;
    // A line too long for the buffer is skipped whole.
    if (len < sizeof line) {
      memcpy(line, text + pos, len);
      line[len] = 0;
      char* c1 = strchr(line, ',');
      char* c2 = c1 ? strchr(c1 + 1, ',') : nullptr;
      // Only the first two commas divide the line, so a name may contain more of them.
      // "x,50,data/a.big" gives priority 50 and the name "data/a.big"; a line with fewer than two
      // commas is ignored.
      if (c2) {
        *c2 = 0;
        long priority = strtol(c1 + 1, nullptr, 10);
        if (priority < 0) priority = 0;
        if (considerFile(c2 + 1, static_cast<uint32_t>(priority), FCACHE_LISTPRIORITY, true)) ++queued;
      }
    }
    pos = end + 1;
  }
  FILESYS_free(text);
  // The wake is sent even when nothing was queued, because considerFile may have changed the index
  // and the writer's pass also saves it.
  FCACHE_wake();
  return queued;
}

int FCACHE_queuefiles(const FCACHE_FILE* files, int n) {
  if (!g_started || !files) return 0;
  int queued = 0;
  for (int i = 0; i < n; ++i) {
    char name[FCACHE_NAMESIZE];
    memcpy(name, files[i].name, FCACHE_NAMESIZE);
    // The name is copied from a fixed-size field that may lack a terminator, so one is forced.
    name[FCACHE_NAMESIZE - 1] = 0;
    if (considerFile(name, files[i].priority, files[i].readPriority, false)) ++queued;
  }
  FCACHE_wake();
  return queued;
}

bool FCACHE_addfile(const char* given) {
  const char* name = relativeName(given);
  if (!name) return false;
  char path[kPath];
  bool exists = rootPath(path, sizeof path, name) && host::file_exists(path);
  uint64_t size = exists ? fileSize(path) : 0;
  Locked hold(&g_lock);
  insertOrDie(name);
  if (!exists) return false;
  addTotal(size);
  return true;
}

int FCACHE_state() { return g_busy ? 2 : 1; }
void FCACHE_pause() { g_pause = true; }

void FCACHE_wake() {
  if (!g_started) return;
  // Busy is set here, not just by the writer, so that FCACHE_state reports 2 from this call on,
  // even before the thread has woken.
  g_busy = true;
  EVENT_set(&g_event);
}

int FCACHE_iscached(const char* given) {
  if (!g_active || !given) return 0;
  if (given[0] == '\\' || given[0] == '/' || (given[0] && given[1] == ':')) return 0;
  const char* name = relativeName(given);
  if (!name) return 0;
  Locked hold(&g_lock);
  if (!g_index) return 0;
  long at = findEntry(name);
  // Finding the name is not enough: an entry exists from the moment a copy begins, and its flag
  // stays 0 until the file is complete.
  return at >= 0 && entry(static_cast<uint32_t>(at))[FCACHE_NAMESIZE] ? 1 : 0;
}

uint64_t FCACHE_total() {
  Locked hold(&g_lock);
  return total();
}

int FCACHE_entrycount() {
  Locked hold(&g_lock);
  return static_cast<int>(count());
}

void FCACHE_setpiecehook(FCACHE_PIECEHOOK hook) { g_hook = hook; }

bool FCACHE_saveindex() {
  if (!g_dirty) return true;
  uint8_t* copy;
  size_t size;
  {
    Locked hold(&g_lock);
    if (!g_index) {
      g_dirty = false;
      return true;
    }
    wr32(g_index + H_SIZE, FCACHE_HEADERSIZE);
    wr32(g_index + H_VERSION, FCACHE_VERSION);
    wr32(g_index + H_CRC, CRC32_block(g_index + FCACHE_HEADERSIZE, g_indexSize - FCACHE_HEADERSIZE));
    size = g_indexSize;
    copy = static_cast<uint8_t*>(FILESYS_alloc("FCache Info", size, 0));
    if (!copy) return false;
    memcpy(copy, g_index, size);
    // Cleared under the lock together with the copy, so a change made during the write below sets
    // the flag again and goes into the next save. A failed write sets it back as well.
    g_dirty = false;
  }
  // Written outside the lock: the device threads consult the index while they open files.
  char path[kPath];
  bool ok = rootPath(path, sizeof path, kIndexName) && FILE_savequiet(path, copy, static_cast<uint32_t>(size));
  FILESYS_free(copy);
  if (!ok) g_dirty = true;
  return ok;
}

bool CacheDataFile(const char* given, const void* buffer, uint32_t size, int priority) {
  PRINT_printf(PRINT_CH_FILE, "Caching file %s... ", given ? given : "");
  const char* name = relativeName(given);
  if (!name) return false;
  if (FCACHE_iscached(name)) {
    PRINT_printf(PRINT_CH_FILE, "Already cached.\n");
    return true;
  }
  // Without a buffer the data comes from the source directory, and size is not used.
  if (!buffer) return FCACHE_cachefilestream(name, priority);
  if (!withinLimits(size)) return false;
  char path[kPath];
  if (!rootPath(path, sizeof path, name)) return false;
  makeFolders(path);
  int fd = host::file_open(path, host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_TRUNCATE);
  if (fd < 0) {
    PRINT_printf(PRINT_CH_FILE, "CacheDataFile - first open attempt failed on file %s.\n", name);
    fd = host::file_open(path, host::OPEN_WRITE | host::OPEN_CREATE);
    if (fd < 0) return false;
  }
  PRINT_printf(PRINT_CH_FILE, "CacheDataFile - Writing file %s to disk cache.\n", name);
  {
    Locked hold(&g_lock);
    insertOrDie(name);
  }
  bool whole = host::file_pwrite(fd, buffer, size, 0) == static_cast<int64_t>(size);
  host::file_close(fd);
  if (whole) {
    // The limits are asked again because the total may have grown while the file was being
    // written. On refusal or a partial write the file is deleted; its entry stays, with the flag
    // still clear.
    bool fits = withinLimits(size);
    Locked hold(&g_lock);
    if (fits) {
      addTotal(size);
      // The entry is looked up again because the lock was released in between, and an insertion
      // may have moved it to another block.
      long at = findEntry(name);
      if (at >= 0) entry(static_cast<uint32_t>(at))[FCACHE_NAMESIZE] = 1;
      g_dirty = true;
      return true;
    }
  }
  host::file_delete(path);
  return false;
}

bool FCACHE_cachefilestream(const char* given, int priority) {
  const char* name = relativeName(given);
  if (!name) return false;
  char src[kPath], dest[kPath], temp[kPath];
  if (!sourcePath(src, sizeof src, name) || !rootPath(dest, sizeof dest, name) ||
      !rootPath(temp, sizeof temp, kTempName))
    return false;
  // Held for the whole copy, since every copy uses the same temporary file. It is taken before the
  // index lock, and that order must be kept.
  Locked copying(&g_copyLock);
  int32_t source;
  if (!FILE_open(src, FILEMODE_RAWREAD, priority, &source)) return false;
  uint32_t length = FILE_handlesize(source, priority);
  if (!withinLimits(length)) {
    FILE_close(source, priority);
    return false;
  }
  makeFolders(dest);

  // Resume an interrupted copy of this name when its temporary file is what was recorded.
  uint32_t resumeBytes = 0, resumeCrc = 0;
  bool resumable = false;
  {
    Locked hold(&g_lock);
    if (g_index && compareNames(reinterpret_cast<const char*>(g_index + H_RESUMENAME), name) == 0) {
      resumeBytes = rd32(g_index + H_RESUMEBYTES);
      resumeCrc = g_index[H_RESUMECRC] | (g_index[H_RESUMECRC + 1] << 8);
      resumable = true;
    }
    if (g_index) {
      // The record is cleared whichever name it holds, because the temporary file is about to be
      // reused. The emptied name cannot match a later request, as relativeName refuses empty
      // names.
      memset(g_index + H_RESUMEBYTES, 0, 4);
      memset(g_index + H_RESUMENAME, 0, FCACHE_NAMESIZE + 2);
      g_dirty = true;
    }
  }
  int fd = -1;
  uint64_t pos = 0;
  uint32_t crc = CRC_SEED;
  if (resumable && resumeBytes <= length) {
    fd = host::file_open(temp, host::OPEN_READ | host::OPEN_WRITE);
    uint32_t c = 0;
    // The recorded length and checksum must both fit the temporary file. The checksum then serves
    // as the running value, so the copy goes on as if it had never stopped.
    if (fd >= 0 && host::file_size(fd) == resumeBytes && crcOfFile(fd, resumeBytes, &c) && c == resumeCrc) {
      pos = resumeBytes;
      crc = c;
    } else if (fd >= 0) {
      host::file_close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    fd = host::file_open(temp, host::OPEN_READ | host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_TRUNCATE);
    if (fd < 0) {
      PRINT_printf(PRINT_CH_FILE, "FCACHE_cachefilestream - first open attempt failed on file %s.\n", name);
      makeFolders(temp);
      fd = host::file_open(temp, host::OPEN_READ | host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_TRUNCATE);
    }
    if (fd < 0) {
      FILE_close(source, priority);
      return false;
    }
  }
  {
    Locked hold(&g_lock);
    insertOrDie(name);
  }

  // Copy loop: one read ahead into the other buffer while the previous piece is written.
  uint8_t* buffers[2] = {static_cast<uint8_t*>(FILESYS_alloc("FCache copy", FCACHE_PIECE, 0)),
                         static_cast<uint8_t*>(FILESYS_alloc("FCache copy", FCACHE_PIECE, 0))};
  bool failed = !buffers[0] || !buffers[1];
  bool stopped = false, finished = false;
  uint32_t op = failed ? 0 : FILE_queueread(source, static_cast<uint32_t>(pos), buffers[0], FCACHE_PIECE, priority, 0);
  if (!failed && !op) failed = true;
  int cur = 0;
  while (op) {
    uint32_t ahead = 0;
    // With pieces of P bytes and a length of 2.5 P, the read at 0 has one at P queued behind it,
    // then one at 2 P, then none, and the last read brings the half piece. The other buffer is
    // used because the current one is still being filled or written.
    if (pos + FCACHE_PIECE < length)
      ahead = FILE_queueread(source, static_cast<uint32_t>(pos + FCACHE_PIECE), buffers[cur ^ 1], FCACHE_PIECE,
                             priority, 0);
    int status = FILESYS_waitop(op);
    int64_t got = FILESYS_completeop(op);
    // Done before the checks so that after a break op always names the read still outstanding. The
    // code after the loop waits for it, as its buffer must not be freed while a read may still
    // fill it.
    op = ahead;
    if (status != FILEOP_DONE || got < 0) {
      // A failed read of the source ends this copy; the cache is optional, so it is not fatal.
      PRINT_printf(PRINT_CH_FILE, "FCACHE_cachefilestream - read failed on file %s.\n", name);
      failed = true;
      break;
    }
    if (got > 0 && host::file_pwrite(fd, buffers[cur], static_cast<size_t>(got), pos) != got) {
      PRINT_printf(PRINT_CH_FILE, "FCACHE_cachefilestream - write failed on file %s.\n", name);
      failed = true;
      break;
    }
    // The checksum and the position advance only after the piece is fully written, so the pair
    // always describes the same bytes of the temporary file.
    crc = CRC_update(buffers[cur], static_cast<size_t>(got), crc);
    pos += static_cast<uint64_t>(got);
    cur ^= 1;
    if (got < FCACHE_PIECE || pos >= length) {
      finished = true;
      break;
    }
    FCACHE_PIECEHOOK hook = g_hook.load();
    if (g_stop || (hook && hook(name, pos))) {
      stopped = true;
      break;
    }
    if (!op) {
      failed = true;
      break;
    }
  }
  if (op) {
    FILESYS_waitop(op);
    FILESYS_completeop(op);
  }
  FILESYS_free(buffers[0]);
  FILESYS_free(buffers[1]);
  // Only what was written whole is kept for a resume.
  host::file_truncate(fd, pos);
  host::file_close(fd);
  FILE_close(source, priority);

  if (!finished || stopped || failed) {
    // If the buffers could not be allocated, pos and crc still hold the resumed values, so writing
    // them back keeps the earlier progress.
    recordInterrupted(name, static_cast<uint32_t>(pos), crc);
    return false;
  }
  bool fits = withinLimits(pos);
  Locked hold(&g_lock);
  if (!fits) {
    host::file_delete(temp);
    return false;
  }
  if (!host::file_rename(temp, dest)) return false;
  addTotal(pos);
  long at = findEntry(name);
  // The flag is set after the rename and under the same lock, so FCACHE_iscached cannot report a
  // file that is not yet at its final path.
  if (at >= 0) entry(static_cast<uint32_t>(at))[FCACHE_NAMESIZE] = 1;
  g_dirty = true;
  return true;
}
