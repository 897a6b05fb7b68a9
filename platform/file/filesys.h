// The file system: every file operation is a queued operation (FILEOP) on a device. One worker thread
// per device executes the device's operations one at a time in priority order (a smaller value first,
// equal priorities in the order they were queued), moves each finished one to the device's completed
// list and calls its completion callback on the worker thread.
//
// Devices: 0 serves "archive|member" names and network paths ("\\server\share\..."); 1-26 serve the
// drives A to Z. The host has a single file tree, which stands for drive C: a name with no drive letter
// (absolute or relative) is on device 3, a name written with a drive letter keeps that letter's device.
// An open archive member belongs to the device of its archive file. Devices start on first use.
//
// Archives are BIG files opened as read-only mappings; "archive|member" opens a member of an open
// archive as a memory file, and a plain name that does not exist on disk falls back to a member of that
// name in any open archive (in the order the archives were opened).
#pragma once

#include <cstddef>
#include <cstdint>

// Priorities in use (8-bit; a smaller value is served first).
constexpr int FILEPRI_STREAMHIGH = 50;
constexpr int FILEPRI_ASYNC = 100;
constexpr int FILEPRI_STREAMLOW = 150;
constexpr int FILEPRI_CACHE = 200;
constexpr int FILEPRI_NOLIMIT = 255;

constexpr int FILESYS_DEVICES = 32;

// Operation kinds.
enum FILEOP_KIND : uint32_t {
  FILEOP_OPEN = 0,
  FILEOP_CLOSE = 1,
  FILEOP_READ = 2,
  FILEOP_WRITE = 3,
  FILEOP_SIZE = 4,
  FILEOP_SETEND = 5,
  FILEOP_EXISTS = 6,
  FILEOP_DELETE = 7,
  FILEOP_MARKER = 8,
  FILEOP_ARCHIVEOPEN = 9,
  FILEOP_ARCHIVECLOSE = 10,
};

// Status of an operation as FILESYS_opstatus and callbacks give it.
enum : int {
  FILEOP_PENDING = 0,
  FILEOP_DONE = 1,
  FILEOP_CANCELLED = -1,
  FILEOP_FAILED = -2,
  FILEOP_UNKNOWN = -3,
};

// Completion callback: (op handle, status 1 / -2, or -1 when cancelled, user data).
typedef void (*FILEOP_CALLBACK)(uint32_t op, int status, uintptr_t userData);

typedef void* (*FILESYS_ALLOCHOOK)(const char* tag, size_t size, uint32_t flags);
typedef void (*FILESYS_FREEHOOK)(void* memory);

// The worker of an atomic section: (priority, argument) -> result.
typedef intptr_t (*FILESYS_ATOMICFN)(int priority, void* argument);

struct FILESYS_PARAMS {
  uint32_t size;                 // bytes of the caller's copy: sizeof(FILESYS_PARAMS)
  FILESYS_ALLOCHOOK allocate;
  FILESYS_FREEHOOK release;
  char* rootDirectory;           // the disk cache's folder
  uint64_t cacheLimit;
  char* sourceDirectory;         // the folder the disk cache copies from
  uint32_t unused;
  uint64_t freeSpaceReserve;
};

// Set-up
void FILESYS_sethooks(FILESYS_ALLOCHOOK allocate, FILESYS_FREEHOOK release);
bool FILESYS_init(int maxFiles, int ignored, int maxOps);
bool FILESYS_initat(int maxFiles, int ignored, int maxOps, void* memory);
size_t FILESYS_memsize(int maxFiles, int ignored, int maxOps);
bool FILESYS_getparams(FILESYS_PARAMS* params);
bool FILESYS_setparams(FILESYS_PARAMS* params);
void FILESYS_shutdown();
bool FILESYS_isrunning();
// Memory through the installed hooks (the process heap when none is installed).
void* FILESYS_alloc(const char* tag, size_t size, uint32_t flags);
void FILESYS_free(void* memory);
// The disk cache's folder (empty when unset).
const char* FILESYS_rootdirectory();
// True on the thread that started the file system (waits there keep the periodic tasks running).
bool FILESYS_ismainthread();

// Queueing: each returns the op handle, 0 when no op was queued.
uint32_t FILE_queueopen(const char* name, uint32_t mode, int priority, uintptr_t userData);
uint32_t FILE_queueclose(int32_t file, int priority, uintptr_t userData);
uint32_t FILE_queueread(int32_t file, uint32_t position, void* buffer, uint32_t length, int priority,
                        uintptr_t userData);
uint32_t FILE_queuewrite(int32_t file, uint32_t position, const void* buffer, uint32_t length, int priority,
                         uintptr_t userData);
uint32_t FILE_queuesize(int32_t file, int priority, uintptr_t userData);
uint32_t FILE_queuesetend(int32_t file, uint32_t position, int priority, uintptr_t userData);
uint32_t FILE_queueexists(const char* name, int priority, uintptr_t userData);
uint32_t FILE_queuedelete(const char* name, int priority, uintptr_t userData);
uint32_t FILE_queuemarker(int device, int priority, uintptr_t userData);
uint32_t BIGFILE_queueopen(const char* name, uint32_t allocFlags, int priority, uintptr_t userData);
uint32_t BIGFILE_queueclose(int32_t archive, int priority, uintptr_t userData);

struct FILEOP;
FILEOP* FILE_allocateop(uint32_t kind, int priority, uintptr_t userData, int device);
uint32_t FILE_queueop(FILEOP* op);

// Following an operation
int FILESYS_opstatus(uint32_t op);
int FILESYS_waitop(uint32_t op);
int64_t FILESYS_completeop(uint32_t op);
void FILESYS_callbackop(uint32_t op, FILEOP_CALLBACK callback);
void FILESYS_cancelop(uint32_t op);
void FILESYS_setoppriority(uint32_t op, int priority);
uint32_t FILESYS_operror(uint32_t op);
uintptr_t FILESYS_opuserdata(uint32_t op);
int FILESYS_opdevice(uint32_t op);
intptr_t FILESYS_atomic(FILESYS_ATOMICFN worker, int device, int priority, void* argument);

// Synchronous operations
bool FILE_open(const char* name, uint32_t mode, int priority, int32_t* file);
uint32_t FILE_read(int32_t file, uint32_t position, void* buffer, uint32_t length, int priority);
uint32_t FILE_write(int32_t file, uint32_t position, const void* buffer, uint32_t length, int priority);
bool FILE_close(int32_t file, int priority);
uint32_t FILE_handlesize(int32_t file, int priority);
bool FILE_setend(int32_t file, uint32_t position, int priority);
bool FILE_existsat(const char* name, int priority);
bool FILE_exists(const char* name);
bool FILE_delete(const char* name, int priority);
bool BIGFILE_open(const char* name, uint32_t allocFlags, int priority, int32_t* archive);
bool BIGFILE_close(int32_t archive, int priority);
// The mapped image of an open archive (nullptr when none has that handle) and its size in bytes.
const uint8_t* BIGFILE_image(int32_t archive);
uint32_t BIGFILE_imagesize(int32_t archive);

// Names, paths and drives
int FILE_devicefromname(const char* name);
int FILE_devicefromhandle(int32_t file);
bool FILE_ismemoryfile(int32_t file);
int FILE_pathdrive(const char* name);
int FILE_driveletter(const char* path, char* rootOut);
uint32_t FILE_logicaldrives();
uint64_t FILE_diskfree(const char* root);
bool FILE_fullpath(const char* name, char* out);
bool FILE_opensize(const char* name, uint32_t mode, uint32_t* size);
// Opens a name on the calling thread: "archive|member", a disk file, or (with fallback) a member of an
// open archive. Returns the low-level handle, 0 when nothing opened.
int32_t FILE_openpath(const char* name, uint32_t mode, bool fallback);
void setdirectory(const char* path);
// buffer must hold 512 bytes.
void getdirectory(char* buffer);
