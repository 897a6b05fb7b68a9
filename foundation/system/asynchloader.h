// The asynchronous loader: callers queue named files with a priority and a completion callback; the
// loader orders the queue so that every archive is read front to back, reads whole 2048-byte sectors
// through the file layer (served from a read-ahead window when it can), unpacks packed members, and
// runs the callbacks on the game thread inside Process. Loaded files are kept in reference-counted
// status entries, so a file queued twice is read once.
//
// Names: a member of the archive file table ("data/zevo.fat") is read from its archive "data/<archive
// name>" at the place its ".bh" member table gives; any other name is a loose file (which may also be
// "archive|member" of an archive the caller opened).
//
// Threads: the game thread queues requests and runs callbacks; read completions arrive on the file
// device threads. One lock guards the request list, the statuses, the current read and the window.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/core/sys.h"
#include "foundation/system/filetable.h"
#include "foundation/system/runtime.h"

namespace System {

// (buffer, bytes loaded, request id, user argument); a failed load calls back with null and 0.
typedef void (*AsynchLoadCallback)(void* buffer, int32_t size, int32_t requestId, void* userArg);

// Optional diagnostics: every new status (table members and loose files apart) and every pair of table
// requests whose priority order contradicts their archive order.
class AsynchLoadTracker {
 public:
  struct Fileinfo {
    char name[324];
    int32_t value;
  };
  enum Kind { kTable = 0, kLoose = 1, kOrderConflict = 2 };

  AsynchLoadTracker();
  ~AsynchLoadTracker();
  AsynchLoadTracker(const AsynchLoadTracker&) = delete;
  AsynchLoadTracker& operator=(const AsynchLoadTracker&) = delete;

  void Record(Kind kind, const char* name, int32_t value);
  const List& Records(Kind kind) const { return lists_[kind]; }
  void Clear();

 private:
  List lists_[3];
};

class AsynchLoader {
 public:
  typedef void (*StepCallback)();
  static constexpr uint32_t kStatusSeed = 846668641;
  static constexpr uint32_t kSector = 2048;
  static constexpr int kReadPriority = 99;
  static constexpr uint32_t kMaxCallbacksInFlight = 49;
  static constexpr size_t kNameSize = 520;

  enum State { kCreated = 0, kTableLoaded = 1, kReady = 2, kBatchRunning = 3 };

  struct FileStatus {
    char name[kNameSize];   // resolved name ("data/<archive>|<member>" for table members)
    char path[kNameSize];   // the lower-case path it was queued under
    char tag[64];
    HashKey key;
    int32_t priority;
    int32_t refCount;
    int32_t size;           // bytes to hold (unpacked size, plus 16 when packed); -1 until known
    int32_t loadedSize;
    uint32_t bufferSize;    // bytes of buffer
    void* buffer;
    int32_t pendingRequests;
    uint8_t callerBuffer;
    uint32_t allocFlags;
    uint8_t loaded;
    uint8_t packed;
    uint8_t sizeKnown;
    uint8_t inUse;
    const FatEntry* fatEntry;
  };

  struct FileRequest {
    int32_t id;
    int32_t priority;
    AsynchLoadCallback callback;
    void* userArg;
    FileStatus* status;
    const FatEntry* fatEntry;
    void* destination;
    uint32_t destinationSize;  // 0: the caller guarantees GetFileSize bytes
    uint8_t issued;
  };

  // What the read engine did (for diagnostics and tests).
  struct ReadStats {
    uint32_t reads;         // read operations issued
    uint64_t bytesRead;     // bytes those reads asked for
    uint32_t tempBlocks;    // reads through a temporary block
    uint32_t windowHits;    // members served (partly) from the window
    uint32_t archiveOpens;
  };

  // The one loader; Create makes it once (a second call answers the existing one).
  static AsynchLoader* Create(AsynchLoadTracker* tracker, uint32_t statusCapacity);
  static AsynchLoader* Instance();
  static void Destroy();

  // Reads and parses the table when the file exists, and sets up statusCapacity statuses.
  bool LoadFat(const char* fatName, uint32_t statusCapacity);
  bool InitRequests(uint32_t n);
  void FreeRequests();

  // Queue a load; the request id, 0 when nothing was queued (pools exhausted, wrong state, bad name).
  // mode 1 leaves the size to be found when the read starts.
  int32_t Load(const char* tag, const char* path, int32_t priority, uint32_t allocFlags, AsynchLoadCallback callback,
               void* userArg, int mode);
  int32_t LoadFile(const char* path, int32_t priority, uint32_t allocFlags, AsynchLoadCallback callback, void* userArg,
                   int mode) {
    return Load("FILE", path, priority, allocFlags, callback, userArg, mode);
  }
  // Into the caller's buffer, which holds GetFileSize(path) bytes; bufferSize, when not 0, is checked.
  int32_t LoadToBuffer(const char* path, void* buffer, uint32_t bufferSize, int32_t priority,
                       AsynchLoadCallback callback, void* userArg);

  void StartBatch(StepCallback step, bool noPreload);
  void RunBatch(StepCallback step, bool noPreload);
  void Update() { Process(); }
  void Process();

  void* LoadNow(const char* tag, const char* path, uint32_t allocFlags);
  void* LoadFileNow(const char* path, uint32_t allocFlags) { return LoadNow("FILE", path, allocFlags); }

  bool FileExists(const char* name);
  uint32_t GetFileSize(const char* name);
  void* GetLoaded(const char* name);
  int32_t Release(void* buffer);
  int32_t ReleaseByName(const char* name);
  int32_t RefCount(const char* name);

  void SetReadCache(uint32_t size, void* buffer);
  void ClearReadCache();
  // The archive range the window holds; false when it holds none.
  bool WindowRange(uint32_t* start, uint32_t* end);
  ReadStats Stats();

  void SetPreferLooseFiles(int32_t value) { preferLooseFiles_ = value; }
  int State() const { return state_.load(); }
  const FAT* Fat() const { return fat_; }

 private:
  AsynchLoader(AsynchLoadTracker* tracker, uint32_t statusCapacity);
  ~AsynchLoader();

  enum ReadKind { kReadNone, kReadWindow, kReadTemp, kReadDirect, kReadLoose };
  struct CallbackRecord {
    AsynchLoader* loader;
    AsynchLoadCallback callback;
    void* buffer;
    int32_t id;
    void* userArg;
    FileStatus* status;
    int32_t size;
  };

  struct StatusInfo {
    bool valid = false;
    char name[kNameSize] = {};
    const FatEntry* fatEntry = nullptr;
    bool packed = false;
    int32_t size = 0;
    bool sizeKnown = false;
  };

  bool Lowered(const char* path, char* out) const;
  FileStatus* FindStatus(const char* lowerPath);
  void Prepare(const char* lowerPath, int mode, StatusInfo* info);
  FileStatus* NewStatus(const char* tag, const char* lowerPath, uint32_t allocFlags, const StatusInfo& info);
  int32_t DropReference(FileStatus* status);
  void FreeStatusIfUnused(FileStatus* status);
  int32_t Queue(const char* tag, const char* path, int32_t priority, uint32_t allocFlags, AsynchLoadCallback callback,
                void* userArg, int mode, void* destination, uint32_t destinationSize);
  bool Before(const FileRequest* a, const FileRequest* b);

  void IssueNextLocked(bool onGameThread);
  void StartRead(FileRequest* request);
  void FinishRead(int32_t bytes);
  void QueueCompletion(FileRequest* request, void* buffer, int32_t size);
  static void RunCompletion(void* argument);
  bool OpenArchive(uint32_t archive);
  void CloseArchive();
  void EndBatchLocked();
  uint32_t DestinationRoom(const FileRequest* request) const;
  bool UnpackInPlace(FileStatus* status, int32_t storedBytes);

  void ReadTableSpan(uint32_t offset, uint32_t stored, uint8_t* destination);
  void StartLoose(FileStatus* status);
  static void OnTableRead(uint32_t op, int status, uintptr_t user);
  static void OnLooseOpen(uint32_t op, int status, uintptr_t user);
  static void OnLooseRead(uint32_t op, int status, uintptr_t user);
  static void OnLooseClose(uint32_t op, int status, uintptr_t user);
  static void DiscardOp(uint32_t op, int status, uintptr_t user);

  int32_t preferLooseFiles_ = 0;
  List requests_;
  Hash statusTable_;
  FAT* fat_ = nullptr;
  bool archiveOpen_ = false;
  int32_t openArchive_ = -1;
  int32_t currentPriority_ = 0;
  std::atomic<int> state_{kCreated};
  bool readInFlight_ = false;
  FileRequest* currentRequest_ = nullptr;
  uint8_t* preloadedArchive_ = nullptr;
  uint32_t preloadedSize_ = 0;
  AsynchLoadTracker* tracker_ = nullptr;
  uint32_t statusCapacity_ = 0;
  StepCallback stepCallback_ = nullptr;
  AsynchCallback callbacks_;
  int32_t callbacksInFlight_ = 0;  // under lock_
  MUTEX lock_;
  EVENT wake_;
  int32_t nextId_ = 1;

  void* statusBlock_ = nullptr;
  Pool statusPool_;
  void* requestBlock_ = nullptr;
  void* requestLinkBlock_ = nullptr;
  Pool requestPool_;
  Pool requestLinkPool_;
  void* callbackBlock_ = nullptr;
  Pool callbackPool_;

  // The open archive and its member table.
  int32_t archiveFile_ = 0;
  uint64_t archiveSize_ = 0;
  uint8_t* bigHeader_ = nullptr;
  uint32_t bigHeaderSize_ = 0;
  uint32_t bigHeaderCount_ = 0;

  // The read in flight.
  ReadKind readKind_ = kReadNone;
  uint8_t* readDestination_ = nullptr;
  uint32_t readDelivered_ = 0;   // bytes already in the destination
  uint32_t readPosition_ = 0;    // archive position of the bytes still to come
  uint32_t readRemaining_ = 0;
  uint32_t readSpanStart_ = 0;
  uint32_t readLength_ = 0;
  uint8_t* readTemp_ = nullptr;
  int32_t looseFile_ = 0;
  uint32_t looseGot_ = 0;

  // The read-ahead window.
  uint8_t* window_ = nullptr;
  uint32_t windowCapacity_ = 0;
  bool windowValid_ = false;
  int32_t windowArchive_ = -1;
  uint32_t windowStart_ = 0;
  uint32_t windowEnd_ = 0;

  ReadStats stats_ = {};
};

}  // namespace System
