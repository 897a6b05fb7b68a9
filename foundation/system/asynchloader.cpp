/*
 * Loads files in the background, either as members of archives named by a table or as loose files,
 * and hands each result to a callback. The calls build on each other: Create, LoadFat,
 * InitRequests, then Load or LoadToBuffer, then RunBatch, or StartBatch with repeated Process
 * calls; LoadNow wraps the last steps for one file. Each path has one status with its buffer and
 * counts, shared by the requests for it, which wait in one ordered list. One read is in flight at
 * a time: its completion passes through FinishRead, which queues the callback and issues the next
 * request. User callbacks normally run from Process, while one mutex guards the lists, pools and
 * read state.
 */
#include "foundation/system/asynchloader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/timer.h"
#include "platform/file/bigdir.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/file/lz.h"
#include "platform/memory/mem.h"
#include "foundation/system/allocator.h"
#include "foundation/system/fileio.h"

namespace System {

namespace {

// Set by Create and cleared by Destroy, so there is one loader at a time.
AsynchLoader* g_loader = nullptr;

// Archive tables store numbers with the highest byte first, so the bytes 00 00 01 02 give 258
// whatever the byte order of the machine.
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// A name cut to the record's room when it is longer (the records are for reports only).
void copyName(char* out, size_t size, const char* text) {
  // With no room at all even the terminator would land outside the buffer.
  if (size == 0) return;
  // The length is capped at size - 1 so the terminator always fits; a null text gives an empty
  // name.
  const size_t n = text != nullptr ? strnlen(text, size - 1) : 0;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

// Returns a block through the global allocator when there is one, otherwise through MEM_free; null
// is accepted, so callers can pass fields that were never filled.
void freeBlock(void* block) {
  if (block == nullptr) return;
  ZevoAllocator* a = GlobalAllocator();
  if (a != nullptr)
    a->Free(block);
  else
    MEM_free(block);
}

// Blocks of the pools, aligned and cleared.
void* poolBlock(const char* name, size_t bytes) {
  // The allocator call takes a signed 32-bit size, so anything above 0x7FFFFFFF would turn
  // negative in the cast.
  if (bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
  void* block = MEM_allocalign(name, static_cast<int32_t>(bytes), 1024, 0, 0);
  // Clearing matters beyond tidiness: the scans over the status pool also visit slots that were
  // never taken, and these must read as not in use.
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Tracker

AsynchLoadTracker::AsynchLoadTracker() = default;

AsynchLoadTracker::~AsynchLoadTracker() { Clear(); }

// Empties every list and frees the records, which the tracker owns; the tracker can go on
// recording afterwards.
void AsynchLoadTracker::Clear() {
  for (List& l : lists_) {
    while (void* info = l.PopFront()) MEM_free(info);
  }
}

// Adds one report record. When memory is short the record is dropped silently, since loading does
// not depend on it.
void AsynchLoadTracker::Record(Kind kind, const char* name, int32_t value) {
  Fileinfo* info = static_cast<Fileinfo*>(MEM_alloc("System::AsynchLoadTracker::Fileinfo", sizeof(Fileinfo), 0x100));
  if (info == nullptr) return;
  copyName(info->name, sizeof info->name, name);
  info->value = value;
  // Kept in ascending order of the records' addresses.
  List& l = lists_[kind];
  // Stays null when the new record has the lowest address and belongs at the head.
  List::Link* after = nullptr;
  for (List::Link* at = l.Head(); at != nullptr && at->item < static_cast<void*>(info); at = at->next) after = at;
  // Without a list link nothing would ever reach the record again, so it is freed here.
  if (!l.InsertAfter(after, info)) MEM_free(info);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

AsynchLoader* AsynchLoader::Create(AsynchLoadTracker* tracker, uint32_t statusCapacity) {
  // A later call returns the existing loader and ignores its own arguments.
  if (g_loader != nullptr) return g_loader;
  void* block = MEM_alloc("System::AsynchLoader::instance", sizeof(AsynchLoader), 0);
  if (block == nullptr) return nullptr;
  // Built in place in a MEM_alloc block, which is why Destroy calls the destructor by hand and
  // then frees the block.
  g_loader = new (block) AsynchLoader(tracker, statusCapacity);
  return g_loader;
}

AsynchLoader* AsynchLoader::Instance() { return g_loader; }

void AsynchLoader::Destroy() {
  if (g_loader == nullptr) return;
  g_loader->~AsynchLoader();
  MEM_free(g_loader);
  g_loader = nullptr;
}

// Sets up only the lock, the event and the callback records. Statuses need LoadFat and requests
// need InitRequests before anything can be queued.
AsynchLoader::AsynchLoader(AsynchLoadTracker* tracker, uint32_t statusCapacity)
    : tracker_(tracker), statusCapacity_(statusCapacity) {
  MUTEX_init(&lock_);
  EVENT_create(&wake_);
  // Fifty records bound the callbacks that can wait at once; IssueNextLocked stops issuing at
  // kMaxCallbacksInFlight to stay within them.
  callbackBlock_ = poolBlock("System::AsynchLoader::Callback mempool", 50 * sizeof(CallbackRecord));
  if (callbackBlock_ != nullptr) callbackPool_.Init(callbackBlock_, 50 * sizeof(CallbackRecord), sizeof(CallbackRecord));
  state_ = kCreated;
}

AsynchLoader::~AsynchLoader() {
  {
    MutexLock hold(&lock_);
    CloseArchive();
    freeBlock(preloadedArchive_);
    preloadedArchive_ = nullptr;
    // Every status still held gives its buffer back.
    for (size_t i = 0; i < statusPool_.Capacity(); ++i) {
      FileStatus* s = static_cast<FileStatus*>(statusPool_.At(i));
      if (s->inUse && !s->callerBuffer) freeBlock(s->buffer);
    }
  }
  FreeRequests();
  statusTable_.Destroy();
  MEM_free(statusBlock_);
  MEM_free(callbackBlock_);
  if (fat_ != nullptr) {
    // The table was built in place by LoadFat, so destruction and freeing are two steps.
    fat_->~FAT();
    MEM_free(fat_);
  }
  EVENT_close(&wake_);
  MUTEX_destroy(&lock_);
}

// Prepares the archive table and the status pool, once, from the created state. A missing,
// unreadable or malformed table does not make it fail; a wrong state or lack of memory does.
bool AsynchLoader::LoadFat(const char* fatName, uint32_t statusCapacity) {
  MutexLock hold(&lock_);
  if (state_ != kCreated) return false;
  // An earlier call that failed on the status pool leaves the table object behind with the state
  // unchanged, so a retry reuses it.
  if (fat_ == nullptr) {
    void* block = MEM_alloc("System::AsynchLoader::Fat instance", sizeof(FAT), 0);
    if (block == nullptr) return false;
    fat_ = new (block) FAT();
  }
  if (fatName != nullptr && FILEIO_exists(fatName)) {
    uint32_t size = FILEIO_size(fatName);
    void* raw = size != 0 ? MEM_alloc("System::FAT::Raw info", static_cast<int32_t>(size), 0) : nullptr;
    if (raw != nullptr && FILEIO_loadInto(fatName, raw, size) == size) {
      // A malformed table leaves it empty: every name is then a loose file.
      if (!fat_->Parse(raw, size)) PRINT_alert("System::AsynchLoader::LoadFat - %s is malformed\n", fatName);
    } else {
      MEM_free(raw);
      PRINT_alert("System::AsynchLoader::LoadFat - cannot read %s\n", fatName);
    }
  }
  // The argument wins, then the capacity given to the constructor, then 500: Create with 0
  // followed by LoadFat with 0 gives 500 statuses.
  if (statusCapacity == 0) statusCapacity = statusCapacity_ != 0 ? statusCapacity_ : 500;
  statusCapacity_ = statusCapacity;
  size_t bytes = static_cast<size_t>(statusCapacity) * sizeof(FileStatus);
  statusBlock_ = poolBlock("System::AsynchLoader::FileStatusPool", bytes);
  if (statusBlock_ == nullptr || !statusTable_.Init(256, statusCapacity, kStatusSeed)) {
    // The pointer is reset so that a retry starts afresh and the destructor does not free the
    // block a second time.
    MEM_free(statusBlock_);
    statusBlock_ = nullptr;
    return false;
  }
  statusPool_.Init(statusBlock_, bytes, sizeof(FileStatus));
  // No later state change leads back to kCreated, so the table is not parsed again. Prepare relies
  // on this when it reads the table without the lock.
  state_ = kTableLoaded;
  return true;
}

// Makes room for n requests waiting or being read. It works only between LoadFat and the first
// batch, or after FreeRequests; the state check keeps a second call from replacing live pools.
bool AsynchLoader::InitRequests(uint32_t n) {
  MutexLock hold(&lock_);
  if (state_ != kTableLoaded || n == 0) return false;
  requestBlock_ = poolBlock("System::AsynchLoader::File Request Pool", static_cast<size_t>(n) * sizeof(FileRequest));
  // One link per request is enough, because a request stands in the list at most once.
  requestLinkBlock_ = poolBlock("System::AsynchLoader::Request list links", static_cast<size_t>(n) * sizeof(List::Link));
  if (requestBlock_ == nullptr || requestLinkBlock_ == nullptr) {
    MEM_free(requestBlock_);
    MEM_free(requestLinkBlock_);
    requestBlock_ = requestLinkBlock_ = nullptr;
    return false;
  }
  requestPool_.Init(requestBlock_, static_cast<size_t>(n) * sizeof(FileRequest), sizeof(FileRequest));
  requestLinkPool_.Init(requestLinkBlock_, static_cast<size_t>(n) * sizeof(List::Link), sizeof(List::Link));
  requests_.Init(&requestLinkPool_);
  state_ = kReady;
  return true;
}

// Drops the requests and their pools and falls back to the table-loaded state. Statuses and their
// buffers stay as long as references remain, so results already loaded outlive the queue.
void AsynchLoader::FreeRequests() {
  MutexLock hold(&lock_);
  if (requestBlock_ == nullptr) return;
  // Requests never issued release their references.
  while (FileRequest* r = static_cast<FileRequest*>(requests_.PopFront())) {
    if (r->status != nullptr) {
      // Each queued request holds one pending count and one reference. The pending count goes
      // first because DropReference frees the status only when both are zero. The callbacks of
      // these requests are not run.
      --r->status->pendingRequests;
      DropReference(r->status);
    }
  }
  // The list takes its links from the block freed next, so it is detached beforehand.
  requests_.Init(nullptr);
  MEM_free(requestBlock_);
  MEM_free(requestLinkBlock_);
  requestBlock_ = requestLinkBlock_ = nullptr;
  // Empty pools replace the old ones, which would otherwise still point into the freed blocks.
  requestPool_ = Pool();
  requestLinkPool_ = Pool();
  if (state_ >= kReady) state_ = kTableLoaded;
}

// ---------------------------------------------------------------------------------------------------
// Statuses

bool AsynchLoader::Lowered(const char* path, char* out) const {
  if (path == nullptr || path[0] == '\0') return false;
  size_t n = std::strlen(path);
  // A name that does not fit with its terminator is refused rather than cut, since a cut name
  // could match another file.
  if (n >= kNameSize) return false;
  // The loop runs up to and including n to copy the terminator. The cast to unsigned char is
  // needed because tolower is undefined for negative values other than EOF.
  for (size_t i = 0; i <= n; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
  return true;
}

// Looks up a status by its lower-case path; the caller holds the lock.
AsynchLoader::FileStatus* AsynchLoader::FindStatus(const char* lowerPath) {
  FileStatus* s = static_cast<FileStatus*>(statusTable_.Find(NameHash(lowerPath, kStatusSeed)));
  // Two paths can share a key: the path itself decides.
  if (s != nullptr && std::strcmp(s->path, lowerPath) != 0) {
    // The table answered with the other path of a shared key, so the whole pool is searched for
    // this one. Slots not in use are skipped because their old path text remains.
    for (size_t i = 0; i < statusPool_.Capacity(); ++i) {
      FileStatus* c = static_cast<FileStatus*>(statusPool_.At(i));
      if (c->inUse && std::strcmp(c->path, lowerPath) == 0) return c;
    }
    return nullptr;
  }
  return s;
}

// Where a path is read from: its resolved name, table entry and size. Runs without the lock, since
// its file queries wait on a device whose thread may be waiting for the lock to finish a read.
void AsynchLoader::Prepare(const char* lowerPath, int mode, StatusInfo* info) {
  *info = StatusInfo();
  bool loose = false;
  // In this setting a loose file on disk hides the table entry of the same name; GetFileSize
  // applies the same test, so both see the same source.
  if (preferLooseFiles_ == 2 && FILEIO_exists(lowerPath)) loose = true;
  const FatEntry* entry = !loose && fat_ != nullptr ? fat_->Find(lowerPath) : nullptr;
  if (entry != nullptr) {
    char archive[kNameSize];
    std::snprintf(archive, sizeof archive, "%s/%s", "data", fat_->ArchiveName(entry->archive));
    FILEIO_resolvePath(archive, sizeof archive);
    // The display name joins archive and member, as in "data/zone.big|ui/menu.dat". StartRead
    // later takes the part after the bar to search the preloaded archive.
    int n = std::snprintf(info->name, sizeof info->name, "%s|%s", archive, lowerPath);
    // A cut name would lose part of the member, so the function leaves with valid still false and
    // Queue answers 0.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof info->name) return;
    info->fatEntry = entry;
    info->packed = entry->packed != 0;
    // Packed members get 16 bytes of slack on top of the unpacked size: an entry of 1000 bytes is
    // planned as 1016.
    info->size = static_cast<int32_t>(entry->size + (info->packed ? 16u : 0u));
    info->sizeKnown = true;
  } else {
    copyName(info->name, sizeof info->name, lowerPath);
    FILEIO_resolvePath(info->name, sizeof info->name);
    if (mode != 1) {
      uint32_t size = FILEIO_size(info->name);
      // A size too large for the signed field becomes 0, which StartRead later completes as a
      // failed load.
      info->size = size > 0x7FFFFFF0u ? 0 : static_cast<int32_t>(size);
      info->sizeKnown = true;
    }
  }
  // Mode 1 leaves the size open until StartRead, even for table entries. Such a request is also
  // held back from file threads, because finding its size may need synchronous file work.
  if (mode == 1) {
    info->size = -1;
    info->sizeKnown = false;
  }
  info->valid = true;
}

// Takes a status from the pool and enters it in the table under its path key, with both counts at
// zero; Queue raises them once the request is in the list. Null means bad information, a full pool
// or a failed insertion.
AsynchLoader::FileStatus* AsynchLoader::NewStatus(const char* tag, const char* lowerPath, uint32_t allocFlags,
                                                  const StatusInfo& info) {
  if (!info.valid) return nullptr;
  FileStatus* s = static_cast<FileStatus*>(statusPool_.Take());
  if (s == nullptr) return nullptr;
  // Slots are reused, so the counts, flags and buffer of the previous file must go.
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  copyName(s->path, sizeof s->path, lowerPath);
  copyName(s->tag, sizeof s->tag, tag);
  copyName(s->name, sizeof s->name, info.name);
  s->key = NameHash(lowerPath, kStatusSeed);
  s->allocFlags = allocFlags;
  s->inUse = 1;
  s->fatEntry = info.fatEntry;
  s->packed = info.packed ? 1 : 0;
  s->size = info.size;
  s->sizeKnown = info.sizeKnown ? 1 : 0;
  if (!statusTable_.Insert(s->key, s)) {
    // The pool scans go by this flag, so it is cleared before the slot is given back.
    s->inUse = 0;
    statusPool_.Give(s);
    return nullptr;
  }
  if (tracker_ != nullptr)
    tracker_->Record(s->fatEntry != nullptr ? AsynchLoadTracker::kTable : AsynchLoadTracker::kLoose, s->name, s->size);
  return s;
}

// A status lives while either count is above zero: references last until the user releases them,
// pending requests until their callbacks have run. After one load the counts are 1 and 1; a
// Release inside the callback makes them 0 and 1, so the buffer survives until the callback
// returns.
void AsynchLoader::FreeStatusIfUnused(FileStatus* s) {
  if (s->refCount > 0 || s->pendingRequests > 0) return;
  statusTable_.Remove(s->key, s);
  // A buffer supplied by the caller remains the caller's and is only forgotten here.
  if (!s->callerBuffer) freeBlock(s->buffer);
  s->buffer = nullptr;
  s->inUse = 0;
  statusPool_.Give(s);
}

int32_t AsynchLoader::DropReference(FileStatus* s) {
  if (s->refCount > 0) --s->refCount;
  // Read before the status may be freed, since its slot can then be reused. Callers must not touch
  // the status after this function.
  int32_t left = s->refCount;
  FreeStatusIfUnused(s);
  return left;
}

// Gives back one reference, finding the status by its buffer address, and answers how many are
// left. An address that no status holds answers 0 and changes nothing.
int32_t AsynchLoader::Release(void* buffer) {
  if (buffer == nullptr) return 0;
  MutexLock hold(&lock_);
  for (size_t i = 0; i < statusPool_.Capacity(); ++i) {
    FileStatus* s = static_cast<FileStatus*>(statusPool_.At(i));
    if (s->inUse && s->buffer == buffer) return DropReference(s);
  }
  return 0;
}

int32_t AsynchLoader::ReleaseByName(const char* name) {
  char lower[kNameSize];
  if (!Lowered(name, lower)) return 0;
  MutexLock hold(&lock_);
  FileStatus* s = FindStatus(lower);
  return s != nullptr ? DropReference(s) : 0;
}

int32_t AsynchLoader::RefCount(const char* name) {
  char lower[kNameSize];
  if (!Lowered(name, lower)) return 0;
  MutexLock hold(&lock_);
  FileStatus* s = FindStatus(lower);
  return s != nullptr ? s->refCount : 0;
}

void* AsynchLoader::GetLoaded(const char* name) {
  char lower[kNameSize];
  if (!Lowered(name, lower)) return nullptr;
  MutexLock hold(&lock_);
  FileStatus* s = FindStatus(lower);
  // The buffer is set as soon as its read starts, so the loaded flag decides whether it can be
  // handed out. No reference is added.
  return s != nullptr && s->loaded ? s->buffer : nullptr;
}

bool AsynchLoader::FileExists(const char* name) {
  char lower[kNameSize];
  if (!Lowered(name, lower)) return false;
  // A table entry counts as existing without a look at its archive.
  if (fat_ != nullptr && fat_->Find(lower) != nullptr) return true;
  return FILEIO_exists(name);
}

uint32_t AsynchLoader::GetFileSize(const char* name) {
  char lower[kNameSize];
  if (!Lowered(name, lower)) return 0;
  if (preferLooseFiles_ == 2 && FILEIO_exists(lower)) return FILEIO_size(lower);
  const FatEntry* e = fat_ != nullptr ? fat_->Find(lower) : nullptr;
  // Includes the 16 bytes of slack, matching the size Prepare plans, so a caller can size its own
  // buffer from this answer.
  if (e != nullptr) return e->size + (e->packed ? 16u : 0u);
  return FILEIO_size(name);
}

// ---------------------------------------------------------------------------------------------------
// Queueing

// True when a (the new request) goes in front of b.
bool AsynchLoader::Before(const FileRequest* a, const FileRequest* b) {
  const FatEntry* ea = a->fatEntry;
  const FatEntry* eb = b->fatEntry;
  // Lower numbers are more urgent and go first, whatever the files are.
  if (a->priority != b->priority) {
    bool first = a->priority < b->priority;
    if (tracker_ != nullptr && ea != nullptr && eb != nullptr) {
      // The more urgent request lies later in the archives than the other one.
      const FatEntry* urgent = first ? ea : eb;
      const FatEntry* other = first ? eb : ea;
      if (urgent->archive > other->archive || (urgent->archive == other->archive && urgent->index > other->index)) {
        tracker_->Record(AsynchLoadTracker::kOrderConflict, a->status->name, a->priority);
        tracker_->Record(AsynchLoadTracker::kOrderConflict, b->status->name, b->priority);
      }
    }
    return first;
  }
  // At equal priority table members go before loose files, and members are sorted by archive and
  // then index, which limits switching between archives. With (0,4), (1,2) and a loose file
  // queued, a new (0,7) lands right after (0,4). Full ties answer false, so the newcomer goes
  // behind.
  if (ea == nullptr) return false;
  if (eb == nullptr) return true;
  if (ea->archive != eb->archive) return ea->archive < eb->archive;
  return ea->index < eb->index;
}

int32_t AsynchLoader::Queue(const char* tag, const char* path, int32_t priority, uint32_t allocFlags,
                            AsynchLoadCallback callback, void* userArg, int mode, void* destination,
                            uint32_t destinationSize) {
  char lower[kNameSize];
  if (!Lowered(path, lower)) return 0;
  StatusInfo info;
  // At most two rounds: the first finds no status and prepares the information outside the lock,
  // the second sees it valid and leaves. If the path already has a status, the first round ends
  // the loop without preparing.
  for (;;) {
    {
      MutexLock hold(&lock_);
      if (state_ < kReady || requestBlock_ == nullptr) return 0;
      if (info.valid || FindStatus(lower) != nullptr) break;
    }
    Prepare(lower, mode, &info);
    if (!info.valid) return 0;
  }
  // The lock was given up after the loop, so the state and the status look-up are both repeated
  // before anything is changed.
  MutexLock hold(&lock_);
  if (state_ < kReady || requestBlock_ == nullptr) return 0;
  FileRequest* r = static_cast<FileRequest*>(requestPool_.Take());
  if (r == nullptr) return 0;
  FileStatus* s = FindStatus(lower);
  if (s == nullptr) {
    // Released between the look-up and now: the information was prepared only when it was absent.
    if (!info.valid) {
      requestPool_.Give(r);
      return 0;
    }
    s = NewStatus(tag, lower, allocFlags, info);
    if (s == nullptr) {
      requestPool_.Give(r);
      return 0;
    }
    s->priority = priority;
    // Only a new status adopts the caller's buffer. A status that already exists keeps its own,
    // and if it is loaded by then, IssueNextLocked copies the data across.
    if (destination != nullptr) {
      s->buffer = destination;
      s->callerBuffer = 1;
      s->bufferSize = destinationSize;
    }
  }
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->id = nextId_;
  // Ids run 1, 2, ... through the negative values and from -1 back to 1; 0 is never an id.
  nextId_ = static_cast<int32_t>(static_cast<uint32_t>(nextId_) + 1u);
  if (nextId_ == 0) nextId_ = 1;
  r->priority = priority;
  r->callback = callback;
  r->userArg = userArg;
  r->status = s;
  r->fatEntry = s->fatEntry;
  r->destination = destination;
  r->destinationSize = destinationSize;

  // Finds the last queued request that stays in front of the new one; null means the new one
  // becomes the head.
  List::Link* after = nullptr;
  for (List::Link* at = requests_.Head(); at != nullptr; at = at->next) {
    if (Before(r, static_cast<FileRequest*>(at->item))) break;
    after = at;
  }
  if (!requests_.InsertAfter(after, r)) {
    requestPool_.Give(r);
    // The counts have not been raised yet, so a status created for this request is at zero and
    // goes away, while one shared with other requests stays.
    FreeStatusIfUnused(s);
    return 0;
  }
  // The reference belongs to the user until Release; the pending count is the loader's own and
  // ends after the callback.
  ++s->refCount;
  ++s->pendingRequests;
  // Wakes RunBatch, which may be waiting for work.
  EVENT_set(&wake_);
  return r->id;
}

// Loads into a buffer the loader allocates. The answer is the request id, or 0 when nothing was
// queued, in which case the callback will not run.
int32_t AsynchLoader::Load(const char* tag, const char* path, int32_t priority, uint32_t allocFlags,
                           AsynchLoadCallback callback, void* userArg, int mode) {
  return Queue(tag, path, priority, allocFlags, callback, userArg, mode, nullptr, 0);
}

// Loads into the caller's buffer, which must stay valid until the callback has run. A bufferSize
// of 0 means the buffer is taken to be as large as the planned file size.
int32_t AsynchLoader::LoadToBuffer(const char* path, void* buffer, uint32_t bufferSize, int32_t priority,
                                   AsynchLoadCallback callback, void* userArg) {
  if (buffer == nullptr) return 0;
  return Queue("FILE", path, priority, 0, callback, userArg, 0, buffer, bufferSize);
}

// ---------------------------------------------------------------------------------------------------
// Batches

void AsynchLoader::StartBatch(StepCallback step, bool noPreload) {
  MutexLock hold(&lock_);
  // Requests must be set up and no other batch may be running; otherwise the call does nothing.
  if (state_ != kReady) return;
  stepCallback_ = step;
  openArchive_ = -1;
  archiveOpen_ = false;
  currentPriority_ = 1;
  state_ = kBatchRunning;
  // Holds the whole first archive in memory so that StartRead can copy its members instead of
  // queueing reads. Any failure here only loses that shortcut, since the ordinary read path still
  // works.
  if (!noPreload && fat_ != nullptr && fat_->ArchiveName(0) != nullptr) {
    char path[kNameSize];
    std::snprintf(path, sizeof path, "%s/%s", "data", fat_->ArchiveName(0));
    FILEIO_resolvePath(path, sizeof path);
    if (FILEIO_exists(path)) {
      uint32_t size = 0;
      uint8_t* image = static_cast<uint8_t*>(FILEIO_loadEx("System", path, 0x100, &size, false, 16, 0));
      // Only a sound directory is searched later.
      if (image != nullptr && BIGDIR_validate(image, size, size)) {
        preloadedArchive_ = image;
        preloadedSize_ = size;
      } else {
        freeBlock(image);
      }
    }
  }
}

// Drives a batch to its end on the calling thread. If StartBatch refuses because none can start,
// the loop is skipped.
void AsynchLoader::RunBatch(StepCallback step, bool noPreload) {
  StartBatch(step, noPreload);
  while (state_ == kBatchRunning) {
    Process();
    // Sleeps only when no callback is waiting. A new request or a queued completion ends the wait
    // early, and the 5 ms limit keeps Process and its synchronous tasks running during long reads.
    if (state_ == kBatchRunning && !callbacks_.HasPending()) EVENT_waitms(&wake_, 5);
  }
  // The image is freed only after the loop, when no read can copy from it any more.
  MutexLock hold(&lock_);
  freeBlock(preloadedArchive_);
  preloadedArchive_ = nullptr;
  preloadedSize_ = 0;
}

void AsynchLoader::Process() {
  {
    MutexLock hold(&lock_);
    // Issuing from here may open archives and query file sizes, which file threads must not do.
    if (state_ == kBatchRunning && !readInFlight_ && currentRequest_ == nullptr) IssueNextLocked(true);
  }
  // Runs without the loader's lock, because RunCompletion takes it itself and user callbacks may
  // queue or release files.
  callbacks_.RunAll(stepCallback_);
  SYNCTASK_run(0);
  MutexLock hold(&lock_);
  // Each condition covers a stage a request can be in: waiting, being read, its callback queued,
  // its callback running. A callback that queues another load therefore keeps the batch going.
  if (state_ == kBatchRunning && currentRequest_ == nullptr && !readInFlight_ && requests_.Count() == 0 &&
      !callbacks_.HasPending() && callbacksInFlight_ == 0) {
    EndBatchLocked();
  }
}

void AsynchLoader::EndBatchLocked() {
  CloseArchive();
  // Statuses that own no buffer hold nothing worth keeping once their callbacks have run.
  for (size_t i = 0; i < statusPool_.Capacity(); ++i) {
    FileStatus* s = static_cast<FileStatus*>(statusPool_.At(i));
    // Files in buffers of the loader outlive the batch until released. What remains is failed
    // loads and loads into caller buffers.
    if (!s->inUse || (s->buffer != nullptr && !s->callerBuffer)) continue;
    // The references are cancelled here, so users need not release a load that failed or went to
    // their own buffer.
    s->refCount = 0;
    FreeStatusIfUnused(s);
  }
  stepCallback_ = nullptr;
  state_ = kReady;
}

// Loads one file and waits for it, using a private queue of one request. It works only while no
// request pool exists. The reference from Load is kept, so the caller must Release the buffer.
void* AsynchLoader::LoadNow(const char* tag, const char* path, uint32_t allocFlags) {
  {
    MutexLock hold(&lock_);
    if (state_ != kTableLoaded) return nullptr;
  }
  if (!InitRequests(1)) return nullptr;
  void* result = nullptr;
  if (Load(tag, path, 10, allocFlags, nullptr, nullptr, 0) != 0) {
    RunBatch(nullptr, true);
    result = GetLoaded(path);
  }
  // Returns the loader to the table-loaded state, also when queueing failed, so the next LoadNow
  // can start.
  FreeRequests();
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Issuing

uint32_t AsynchLoader::DestinationRoom(const FileRequest* r) const {
  // A request without its own destination uses the buffer of the status; otherwise the stated size
  // counts, and a stated 0 falls back to the planned file size.
  if (r->destination == nullptr) return r->status->bufferSize;
  if (r->destinationSize != 0) return r->destinationSize;
  return r->status->size > 0 ? static_cast<uint32_t>(r->status->size) : 0;
}

// Takes requests from the front until one read is in flight, the list is empty or too many
// callbacks wait. The caller holds the lock.
void AsynchLoader::IssueNextLocked(bool onGameThread) {
  while (state_ == kBatchRunning && !readInFlight_ && currentRequest_ == nullptr && requests_.Count() != 0 &&
         static_cast<uint32_t>(callbacksInFlight_) < kMaxCallbacksInFlight) {
    FileRequest* r = static_cast<FileRequest*>(requests_.Front());
    FileStatus* s = r->status;
    if (!onGameThread) {
      // A file thread issues only what needs no synchronous file work: the open archive or a loose
      // file of known size, and nothing less urgent while callbacks wait.
      if (!s->loaded) {
        if (!s->sizeKnown) return;
        if (r->fatEntry != nullptr && static_cast<int32_t>(r->fatEntry->archive) != openArchive_) return;
      }
      // With priority 1 current and 5 next, the request stays queued while callbacks are due,
      // since one of them may still add something that belongs in front. Process picks it up
      // later.
      if (r->priority > currentPriority_ && (callbacks_.IsRunning() || callbacks_.HasPending())) return;
    }
    requests_.PopFront();
    currentRequest_ = r;
    currentPriority_ = r->priority;
    r->issued = 1;
    // A file already in memory completes without a read, and the loop goes on to the next request.
    if (s->loaded) {
      void* buffer = s->buffer;
      if (r->destination != nullptr && r->destination != s->buffer) {
        // Already loaded elsewhere: this caller's buffer receives a copy.
        uint32_t n = static_cast<uint32_t>(s->loadedSize);
        // Too little room fails only this request; the loaded status and its other users are
        // unaffected.
        if (n <= DestinationRoom(r)) {
          std::memcpy(r->destination, s->buffer, n);
          buffer = r->destination;
        } else {
          PRINT_alert("System::AsynchLoader - buffer too small for %s\n", s->name);
          QueueCompletion(r, nullptr, 0);
          continue;
        }
      }
      QueueCompletion(r, buffer, s->loadedSize);
      continue;
    }
    // Either leaves a read in flight, which ends the loop, or has completed the request on the
    // spot, and the loop tries the next one.
    StartRead(r);
  }
}

// Turns a finished request into a callback for the game thread; a null buffer with size 0 reports
// failure. The caller holds the lock.
void AsynchLoader::QueueCompletion(FileRequest* r, void* buffer, int32_t size) {
  CallbackRecord* c = static_cast<CallbackRecord*>(callbackPool_.Take());
  // The issue limit keeps the pool from running dry; should it, the callback runs at once.
  CallbackRecord local;
  if (c == nullptr) c = &local;
  // All that the callback needs is copied out, because the request goes back to its pool before
  // the callback runs. A callback can thus queue a new load even when the pool has a single slot.
  c->loader = this;
  c->callback = r->callback;
  c->buffer = buffer;
  c->id = r->id;
  c->userArg = r->userArg;
  c->status = r->status;
  c->size = size;
  if (currentRequest_ == r) currentRequest_ = nullptr;
  requestPool_.Give(r);
  if (c == &local) {
    PRINT_alert("System::AsynchLoader - callback records exhausted\n");
    --c->status->pendingRequests;
    if (c->callback != nullptr) c->callback(c->buffer, c->size, c->id, c->userArg);
    FreeStatusIfUnused(c->status);
    return;
  }
  // Raised before the record is queued, so Process cannot take the batch for finished while the
  // callback is outstanding.
  ++callbacksInFlight_;
  while (!callbacks_.Enqueue(&AsynchLoader::RunCompletion, c, c->id)) {
    // Only reachable when another user filled the queue: wait for the game thread to drain it.
    MUTEX_unlock(&lock_);
    // RunCompletion needs this lock, so the queue could not drain if it were held during the wait.
    THREAD_sleep(0);
    MUTEX_lock(&lock_);
  }
  EVENT_set(&wake_);
}

void AsynchLoader::RunCompletion(void* argument) {
  CallbackRecord* c = static_cast<CallbackRecord*>(argument);
  AsynchLoader* self = c->loader;
  // The record is copied so it can return to the pool before the user callback, which may itself
  // lead to new completions.
  CallbackRecord call = *c;
  {
    MutexLock hold(&self->lock_);
    self->callbackPool_.Give(c);
  }
  // Called without the lock, so the callback may use the loader. Its status cannot be freed
  // meanwhile, because the pending count drops only afterwards.
  if (call.callback != nullptr) call.callback(call.buffer, call.size, call.id, call.userArg);
  MutexLock hold(&self->lock_);
  --call.status->pendingRequests;
  --self->callbacksInFlight_;
  self->FreeStatusIfUnused(call.status);
  self->IssueNextLocked(false);
}

// ---------------------------------------------------------------------------------------------------
// Starting a read

bool AsynchLoader::OpenArchive(uint32_t archive) {
  // The old archive goes first, so a failed open leaves none open and the next member tries again.
  CloseArchive();
  if (fat_ == nullptr || fat_->ArchiveName(archive) == nullptr) return false;
  char path[kNameSize];
  std::snprintf(path, sizeof path, "%s/%s", "data", fat_->ArchiveName(archive));
  FILEIO_resolvePath(path, sizeof path);
  size_t n = std::strlen(path);
  if (n < 4) return false;
  int32_t file = 0;
  if (!FILE_open(path, FILEMODE_READ, FILEPRI_ASYNC, &file)) {
    PRINT_alert("System::AsynchLoader - cannot open archive %s\n", path);
    return false;
  }
  uint32_t archiveSize = FILE_handlesize(file, FILEPRI_ASYNC);
  // The member table beside it: the archive's name with its last four characters (".big") as ".bh".
  char header[kNameSize + 4];
  // For "data/zone.big" the first nine characters are kept, which gives "data/zone.bh".
  std::snprintf(header, sizeof header, "%.*s.bh", static_cast<int>(n - 4), path);
  uint32_t headerSize = 0;
  uint8_t* bh = static_cast<uint8_t*>(FILEIO_loadEx("System", header, 0, &headerSize, false, 16, 0));
  uint32_t count = bh != nullptr && headerSize >= 16 ? be32(bh + 8) : 0;
  // The table has a 16-byte head and 8 bytes per member: three members need 40 bytes, and a file
  // of 39 is refused. The product is taken in 64 bits so a huge count cannot wrap past the test.
  if (bh == nullptr || headerSize < 16 || static_cast<uint64_t>(count) * 8 > headerSize - 16u) {
    PRINT_alert("System::AsynchLoader - member table %s is missing or malformed\n", header);
    freeBlock(bh);
    FILE_close(file, FILEPRI_ASYNC);
    return false;
  }
  // The fields are set only after all checks have passed, so a half-opened archive is never
  // visible.
  archiveFile_ = file;
  archiveSize_ = archiveSize;
  bigHeader_ = bh;
  bigHeaderSize_ = headerSize;
  bigHeaderCount_ = count;
  openArchive_ = static_cast<int32_t>(archive);
  archiveOpen_ = true;
  // The window may hold bytes of another archive at the same offsets.
  windowValid_ = false;
  ++stats_.archiveOpens;
  return true;
}

// Can be called with nothing open: the handle 0 marks no file, and freeBlock ignores a null table.
void AsynchLoader::CloseArchive() {
  if (archiveFile_ != 0) FILE_close(archiveFile_, FILEPRI_ASYNC);
  archiveFile_ = 0;
  freeBlock(bigHeader_);
  bigHeader_ = nullptr;
  bigHeaderSize_ = bigHeaderCount_ = 0;
  archiveSize_ = 0;
  archiveOpen_ = false;
  openArchive_ = -1;
  windowValid_ = false;
}

// Locates the data, settles the size and the buffer, then starts the read. Each failure completes
// the request with null, so its callback still runs.
void AsynchLoader::StartRead(FileRequest* r) {
  FileStatus* s = r->status;
  const FatEntry* e = r->fatEntry;
  uint32_t offset = 0;
  uint32_t stored = 0;

  if (e != nullptr) {
    if (static_cast<int32_t>(e->archive) != openArchive_ && !OpenArchive(e->archive)) {
      QueueCompletion(r, nullptr, 0);
      return;
    }
    if (e->index >= bigHeaderCount_) {
      PRINT_alert("System::AsynchLoader - %s: member %u outside its table of %u\n", s->name, e->index, bigHeaderCount_);
      QueueCompletion(r, nullptr, 0);
      return;
    }
    // Each entry holds the offset and then the stored size: for index 2 they are at bytes 32 and
    // 36. The index check above keeps both inside the table.
    offset = be32(bigHeader_ + 16 + 8 * static_cast<size_t>(e->index));
    stored = be32(bigHeader_ + 20 + 8 * static_cast<size_t>(e->index));
    // Added in 64 bits, since two large 32-bit values could wrap and look small.
    if (static_cast<uint64_t>(offset) + stored > archiveSize_) {
      PRINT_alert("System::AsynchLoader - %s lies outside its archive\n", s->name);
      QueueCompletion(r, nullptr, 0);
      return;
    }
  }
  // Reached for requests made in mode 1, whose size was left open.
  if (!s->sizeKnown) {
    // A packed member needs its unpacked size (and the slack) whatever it is stored in.
    uint32_t size = e != nullptr ? (s->packed ? e->size + 16u : stored) : FILEIO_size(s->name);
    s->size = size > 0x7FFFFFF0u ? 0 : static_cast<int32_t>(size);
    s->sizeKnown = 1;
  }
  // An empty file is treated as a failed load.
  if (s->size <= 0) {
    QueueCompletion(r, nullptr, 0);
    return;
  }
  uint32_t toRead = e != nullptr ? stored : static_cast<uint32_t>(s->size);
  if (toRead == 0) {
    QueueCompletion(r, nullptr, 0);
    return;
  }

  // The buffer: the caller's, or a new one that holds the status size and the stored bytes.
  uint8_t* buffer;
  if (r->destination != nullptr) {
    buffer = static_cast<uint8_t*>(r->destination);
    uint32_t room = DestinationRoom(r);
    // Packed data is read into the same buffer it is later unpacked into, so both sizes must fit:
    // 600 stored bytes that unpack to 1000 are refused by a buffer of 800.
    if (toRead > room || (s->packed && e != nullptr && e->size > room)) {
      PRINT_alert("System::AsynchLoader - buffer of %u bytes too small for %s\n", room, s->name);
      QueueCompletion(r, nullptr, 0);
      return;
    }
    s->buffer = buffer;
    s->bufferSize = room;
    s->callerBuffer = 1;
  } else {
    uint32_t bytes = static_cast<uint32_t>(s->size);
    // Stored data can exceed the planned size: 1016 planned and 1100 stored gives a buffer of
    // 1100, while 600 stored leaves it at 1016.
    if (toRead > bytes) bytes = toRead;
    buffer = static_cast<uint8_t*>(AllocTagged(s->tag, s->name, bytes, s->allocFlags, 0, 0));
    if (buffer == nullptr) {
      PRINT_alert("System::AsynchLoader - no memory for %s (%u bytes)\n", s->name, bytes);
      QueueCompletion(r, nullptr, 0);
      return;
    }
    s->buffer = buffer;
    s->bufferSize = bytes;
    s->callerBuffer = 0;
  }

  // Members of the preloaded first archive come from memory.
  if (preloadedArchive_ != nullptr && e != nullptr && e->archive == 0) {
    // The image is searched by member name, the part after the bar. If it is not found there, the
    // ordinary read below is used.
    const char* member = std::strrchr(s->name, '|');
    uint32_t size = 0;
    const uint8_t* data = member != nullptr ? BIGFILE_dataptr(preloadedArchive_, preloadedSize_, member + 1, &size) : nullptr;
    if (data != nullptr) {
      int32_t delivered = 0;
      uint32_t unpacked = PACK_ispacked(data, size) ? PACK_unpackedsize(data, size) : 0;
      if (unpacked != 0 && unpacked <= s->bufferSize) {
        // Only a complete unpack counts; otherwise delivered stays 0 and FinishRead reports a
        // failure.
        if (PACK_unpack(data, size, buffer, s->bufferSize) == unpacked) delivered = static_cast<int32_t>(unpacked);
      } else if (unpacked == 0 && size <= s->bufferSize && !s->packed) {
        // Plain bytes are taken only when the table does not announce the member as packed.
        std::memcpy(buffer, data, size);
        delivered = static_cast<int32_t>(size);
      }
      if (delivered == 0 && size != 0) PRINT_alert("System::AsynchLoader - %s in the preloaded archive is unusable\n", s->name);
      s->packed = 0;  // delivered as it is to be used
      readInFlight_ = true;
      readDestination_ = buffer;
      FinishRead(delivered);
      return;
    }
  }

  // Set before the read starts, because both starters can finish at once and FinishRead clears the
  // flag again.
  readInFlight_ = true;
  readDestination_ = buffer;
  if (e != nullptr)
    ReadTableSpan(offset, stored, buffer);
  else
    StartLoose(s);
}

// ---------------------------------------------------------------------------------------------------
// Read engine

void AsynchLoader::ReadTableSpan(uint32_t offset, uint32_t stored, uint8_t* destination) {
  uint32_t delivered = 0;
  // The front of a member may already be in the window. With a window of 0 to 10000 and 3000 bytes
  // wanted at 9000, 1000 bytes are copied and the read goes on at 10000 for 2000 more.
  if (windowValid_ && windowArchive_ == openArchive_ && offset >= windowStart_ && offset < windowEnd_) {
    uint64_t end = static_cast<uint64_t>(offset) + stored;
    uint32_t stop = end < windowEnd_ ? static_cast<uint32_t>(end) : windowEnd_;
    delivered = stop - offset;
    std::memcpy(destination, window_ + (offset - windowStart_), delivered);
    ++stats_.windowHits;
    if (delivered == stored) {
      FinishRead(static_cast<int32_t>(stored));
      return;
    }
  }
  uint32_t position = offset + delivered;
  uint32_t remaining = stored - delivered;
  // Reads through the window or a temporary block cover whole sectors; the mask needs kSector to
  // be a power of two. If it were 2048, position 10000 with 2000 bytes left would give the span
  // 8192 to 12288.
  uint32_t spanStart = position & ~(kSector - 1);
  // Rounded up in 64 bits, as a member near the end of the 32-bit range would otherwise wrap to a
  // small value.
  uint64_t spanEnd = (static_cast<uint64_t>(position) + remaining + kSector - 1) & ~static_cast<uint64_t>(kSector - 1);
  uint64_t span = spanEnd - spanStart;

  readDelivered_ = delivered;
  readPosition_ = position;
  readRemaining_ = remaining;
  readSpanStart_ = spanStart;
  uint8_t* target;
  if (window_ != nullptr && span <= windowCapacity_) {
    readKind_ = kReadWindow;
    // The whole window is filled, not just the span, so that members following this one can be
    // served from memory. A read cut short by the end of the archive is fine if this member is
    // covered.
    readLength_ = windowCapacity_;
    // The old contents are about to be overwritten, so they must not be used until the read
    // completes.
    windowValid_ = false;
    target = window_;
  } else if (window_ != nullptr && span <= 0x7FFFFFFF) {
    readKind_ = kReadTemp;
    // The span exceeds the window, so it goes to a block of its own, which OnTableRead frees.
    readLength_ = static_cast<uint32_t>(span);
    readTemp_ = static_cast<uint8_t*>(MEM_alloc("FILE::TEMP_BUFFER", static_cast<int32_t>(span), 0x100));
    if (readTemp_ == nullptr) {
      FinishRead(0);
      return;
    }
    ++stats_.tempBlocks;
    target = readTemp_;
  } else {
    readKind_ = kReadDirect;
    // Without a window the rest goes straight to its destination, unrounded, so that no byte
    // outside the member is written there.
    readSpanStart_ = position;
    readLength_ = remaining;
    target = destination + delivered;
  }
  ++stats_.reads;
  stats_.bytesRead += readLength_;
  uint32_t op = FILE_queueread(archiveFile_, readSpanStart_, target, readLength_, kReadPriority,
                               reinterpret_cast<uintptr_t>(this));
  if (op == 0) {
    FinishRead(0);
    return;
  }
  FILESYS_callbackop(op, &AsynchLoader::OnTableRead);
}

// Completes a read from an archive, then lets FinishRead report it and start the next one. The
// user value is the loader.
void AsynchLoader::OnTableRead(uint32_t op, int status, uintptr_t user) {
  AsynchLoader* self = reinterpret_cast<AsynchLoader*>(user);
  uint32_t got = static_cast<uint32_t>(FILESYS_completeop(op));
  if (status != FILEOP_DONE) got = 0;
  MutexLock hold(&self->lock_);
  uint32_t skip = self->readPosition_ - self->readSpanStart_;  // bytes of the span before the member's rest
  // The first test protects the unsigned subtraction. With the span starting at 8192 and the
  // member's rest at 10000, skip is 1808, so 2000 remaining bytes need at least 3808 delivered.
  bool whole = got >= skip && got - skip >= self->readRemaining_;
  uint8_t* out = self->readDestination_ + self->readDelivered_;
  switch (self->readKind_) {
    case kReadWindow:
      // Whatever arrived is kept as window contents, even if this member was not complete, because
      // windowEnd_ marks how far it reaches.
      self->windowValid_ = got != 0;
      self->windowArchive_ = self->openArchive_;
      self->windowStart_ = self->readSpanStart_;
      self->windowEnd_ = self->readSpanStart_ + got;
      if (whole) std::memcpy(out, self->window_ + skip, self->readRemaining_);
      break;
    case kReadTemp:
      if (whole) {
        std::memcpy(out, self->readTemp_ + skip, self->readRemaining_);
        // Keeps the last sector in the window, since a member stored next may begin inside it.
        // This requires a full read, otherwise the sector would hold bytes that never arrived.
        if (got == self->readLength_ && self->readLength_ >= kSector) {
          std::memcpy(self->window_, self->readTemp_ + self->readLength_ - kSector, kSector);
          self->windowValid_ = true;
          self->windowArchive_ = self->openArchive_;
          self->windowStart_ = self->readSpanStart_ + self->readLength_ - kSector;
          self->windowEnd_ = self->readSpanStart_ + self->readLength_;
        }
      }
      MEM_free(self->readTemp_);
      self->readTemp_ = nullptr;
      break;
    default:
      break;
  }
  // A member that arrives short is a failed load, not a shorter file.
  self->FinishRead(whole ? static_cast<int32_t>(self->readDelivered_ + self->readRemaining_) : 0);
}

// Starts the chain for a loose file: open, read, close, each callback queueing the next step. The
// request stays current until the close has completed.
void AsynchLoader::StartLoose(FileStatus* s) {
  readKind_ = kReadLoose;
  looseFile_ = 0;
  looseGot_ = 0;
  ++stats_.reads;
  stats_.bytesRead += static_cast<uint32_t>(s->size);
  uint32_t op = FILE_queueopen(s->name, FILEMODE_READ, kReadPriority, reinterpret_cast<uintptr_t>(this));
  if (op == 0) {
    FinishRead(0);
    return;
  }
  FILESYS_callbackop(op, &AsynchLoader::OnLooseOpen);
}

void AsynchLoader::OnLooseOpen(uint32_t op, int status, uintptr_t user) {
  AsynchLoader* self = reinterpret_cast<AsynchLoader*>(user);
  int32_t file = static_cast<int32_t>(FILESYS_completeop(op));
  MutexLock hold(&self->lock_);
  if (status != FILEOP_DONE || file == 0) {
    self->FinishRead(0);
    return;
  }
  self->looseFile_ = file;
  uint32_t size = static_cast<uint32_t>(self->currentRequest_->status->size);
  uint32_t next = FILE_queueread(file, 0, self->readDestination_, size, kReadPriority, user);
  if (next == 0) {
    // The request fails right here, so the close runs on its own and DiscardOp merely completes
    // it.
    uint32_t close = FILE_queueclose(file, kReadPriority, 0);
    if (close != 0) FILESYS_callbackop(close, &AsynchLoader::DiscardOp);
    self->looseFile_ = 0;
    self->FinishRead(0);
    return;
  }
  FILESYS_callbackop(next, &AsynchLoader::OnLooseRead);
}

void AsynchLoader::OnLooseRead(uint32_t op, int status, uintptr_t user) {
  AsynchLoader* self = reinterpret_cast<AsynchLoader*>(user);
  uint32_t got = static_cast<uint32_t>(FILESYS_completeop(op));
  MutexLock hold(&self->lock_);
  self->looseGot_ = status == FILEOP_DONE ? got : 0;
  // Queued even after a failed read, so the file does not stay open; the result waits in
  // looseGot_.
  uint32_t next = FILE_queueclose(self->looseFile_, kReadPriority, user);
  self->looseFile_ = 0;
  if (next == 0) {
    self->FinishRead(0);
    return;
  }
  FILESYS_callbackop(next, &AsynchLoader::OnLooseClose);
}

void AsynchLoader::DiscardOp(uint32_t op, int, uintptr_t) { FILESYS_completeop(op); }

void AsynchLoader::OnLooseClose(uint32_t op, int, uintptr_t user) {
  AsynchLoader* self = reinterpret_cast<AsynchLoader*>(user);
  FILESYS_completeop(op);
  MutexLock hold(&self->lock_);
  uint32_t size = static_cast<uint32_t>(self->currentRequest_->status->size);
  // The byte count must match the planned size exactly; a shorter read is a failed load.
  self->FinishRead(self->looseGot_ == size ? static_cast<int32_t>(size) : 0);
}

// Packed bytes at the start of the buffer become the unpacked member.
bool AsynchLoader::UnpackInPlace(FileStatus* s, int32_t storedBytes) {
  uint32_t expected = s->fatEntry != nullptr ? s->fatEntry->size : 0;
  // The packed bytes are moved aside because unpacking writes over the buffer they were read into.
  uint8_t* copy = static_cast<uint8_t*>(MEM_alloc("System::AsynchLoader::Unpack", storedBytes, 0x100));
  if (copy == nullptr) return false;
  std::memcpy(copy, s->buffer, static_cast<size_t>(storedBytes));
  // The announced size is compared with the table before unpacking, so data of another size never
  // touches the buffer.
  uint32_t got = PACK_unpackedsize(copy, static_cast<size_t>(storedBytes)) == expected
                     ? PACK_unpack(copy, static_cast<size_t>(storedBytes), s->buffer, s->bufferSize)
                     : 0;
  MEM_free(copy);
  if (got != expected || (got == 0 && expected != 0)) {
    PRINT_alert("System::AsynchLoader - %s is not the packed data its table announces\n", s->name);
    return false;
  }
  // Replaces the stored byte count with the unpacked one, which is what callbacks receive.
  s->loadedSize = static_cast<int32_t>(got);
  return true;
}

// The common end of every started read; bytes is the count delivered, and 0 means failure. The
// caller holds the lock and currentRequest_ must be set.
void AsynchLoader::FinishRead(int32_t bytes) {
  FileRequest* r = currentRequest_;
  FileStatus* s = r->status;
  readKind_ = kReadNone;
  // Cleared first, because IssueNextLocked does nothing while a read counts as in flight.
  readInFlight_ = false;
  bool ok = bytes > 0;
  if (ok) {
    s->loadedSize = bytes;
    if (s->packed) ok = UnpackInPlace(s, bytes);
  }
  if (ok) {
    s->loaded = 1;
    QueueCompletion(r, s->buffer, s->loadedSize);
  } else {
    // A buffer of the loader is freed and forgotten, and the loaded flag stays clear, so another
    // request for the same path reads the file again.
    if (!s->callerBuffer) freeBlock(s->buffer);
    if (!s->callerBuffer) s->buffer = nullptr;
    s->loadedSize = 0;
    QueueCompletion(r, nullptr, 0);
  }
  // Starts the next read from the completing thread where possible, without waiting for the game
  // thread.
  IssueNextLocked(false);
}

// ---------------------------------------------------------------------------------------------------
// Window

void AsynchLoader::SetReadCache(uint32_t size, void* buffer) {
  // The buffer stays the caller's and must live until the cache is cleared or replaced.
  MutexLock hold(&lock_);
  // Rounded down to whole sectors: if kSector were 2048, 5000 bytes would give 4096. Less than one
  // sector, or a null buffer, turns the window off.
  windowCapacity_ = size & ~(kSector - 1);
  window_ = windowCapacity_ > 0 ? static_cast<uint8_t*>(buffer) : nullptr;
  if (window_ == nullptr) windowCapacity_ = 0;
  windowValid_ = false;
}

void AsynchLoader::ClearReadCache() { SetReadCache(0, nullptr); }

// Answers false and leaves the outputs alone when the window holds nothing; either pointer may be
// null.
bool AsynchLoader::WindowRange(uint32_t* start, uint32_t* end) {
  MutexLock hold(&lock_);
  if (!windowValid_) return false;
  if (start != nullptr) *start = windowStart_;
  if (end != nullptr) *end = windowEnd_;
  return true;
}

AsynchLoader::ReadStats AsynchLoader::Stats() {
  // The copy is made under the lock so that the counters belong to the same moment.
  MutexLock hold(&lock_);
  return stats_;
}

}  // namespace System
