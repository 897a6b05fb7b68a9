// Save-game storage in folders: the game's saves kept like memory-card saves in a folder on the disk.
//
// A save named N is the folder root/N holding one data file root/N/N: a 28-byte header ("20CM", the
// total size, the two part sizes, the CRC-32 of each part and of the first 24 header bytes) followed by
// two parts of caller data. The front end's save manager creates the one storage, sets the root folder,
// starts operations and calls MC_tick every frame; one step of the current request runs per tick, so
// that the confirmation and result messages the storage raises can be shown between steps. The user's
// answer comes back through MC_answer. Each finished operation is reported to the client object.
//
// Everything runs on the game thread. Names are cut to 31 characters; a name that is empty, absolute,
// or contains ".." or a path separator is refused (it can never name a folder outside the root). A save
// is written to a temporary file beside the old one and renamed over it, so an interrupted save leaves
// the previous save intact. A load checks the header, every part size against the file and the
// caller's buffers, and the CRCs; a bad file is reported as not valid (error 8), never read past.
#pragma once

#include <cstddef>
#include <cstdint>

// Request kinds (also the sequencer's modes for single operations).
enum : int {
  MC_KIND_DISKINFO = 1,
  MC_KIND_READY = 2,
  MC_KIND_CHECK = 4,
  MC_KIND_SAVE = 8,
  MC_KIND_LOAD = 16,
  MC_KIND_DELETE = 32,
  MC_KIND_LIST = 64,
  MC_KIND_QUIET = 128,
  MC_MODE_CHECK = 256,
};

// Result codes.
enum : int { MC_RESULT_DONE = 0, MC_RESULT_FAILED = 1, MC_RESULT_DECLINED = 2, MC_RESULT_STOPPED = 3,
             MC_RESULT_BUSY = 4 };
// Error codes.
enum : int { MC_ERR_NONE = 0, MC_ERR_FILE = 7, MC_ERR_INVALID = 8, MC_ERR_NOTFOUND = 9 };
// Conditions of removable storage devices. Storage in files never reports them; the sequencer still
// handles them, so that a device back-end behaves as its clients expect.
enum : int {
  MC_ERR_DEVICE = 1,          // the device failed: queued load items are dropped
  MC_ERR_CHANGED = 2,         // the medium changed: found marks are cleared and the list runs again
  MC_ERR_DEVICE_OTHER1 = 3,   // further device failures, handled as MC_ERR_DEVICE; in check mode a
  MC_ERR_DEVICE_OTHER2 = 4,   // state of MC_ERR_DEVICE_OTHER1 settles on MC_ERR_DEVICE
  MC_ERR_DEVICE_OTHER3 = 6,
  MC_ERR_LOADREFUSED = 10,    // a load the device refused; check mode does not report it
  MC_ERR_NOTREADY = 11,       // a ready request that leaves the queued list and loads in place
};
// MC_FILEINFO status of a folder without a usable data file.
constexpr uint32_t MC_INFO_NODATA = 8;

// Message ids and their suppress bits (MC_setmessagemask).
enum : int {
  MC_MSG_EXISTS = 7, MC_MSG_SAVED = 8, MC_MSG_SAVEFAILED = 9, MC_MSG_LOADED = 10, MC_MSG_LOADFAILED = 11,
  MC_MSG_DELETECONFIRM = 12, MC_MSG_DELETED = 13, MC_MSG_DELETEFAILED = 14,
};
uint32_t MC_messagebit(int id);

constexpr uint32_t MC_MAGIC = 0x4D433032;  // "20CM" little-endian
constexpr uint32_t MC_HEADERSIZE = 28;
constexpr int MC_MAXNAME = 31;
constexpr int MC_MAXROOT = 260;
constexpr int MC_TEXTBUFFER = 1024;

// The data file's header as stored (little-endian).
struct MC_HEADER {
  uint32_t magic;
  uint32_t totalSize;
  uint32_t part1Size;
  uint32_t part2Size;
  uint32_t part1Crc;
  uint32_t part2Crc;
  uint32_t headerCrc;
};
static_assert(sizeof(MC_HEADER) == MC_HEADERSIZE);

// Fills a header for the two parts (either may be null with size 0).
void MC_makeheader(const void* part1, uint32_t part1Size, const void* part2, uint32_t part2Size,
                   MC_HEADER* out);

// Option record: inUse non-zero keeps the record; pathForm: the name is "F/N" (data file root/F/N);
// raw: a load reads the whole file unchecked into the part 2 buffer.
struct MC_OPTIONS {
  uint32_t inUse;
  uint32_t unused;
  uint32_t pathForm;
  uint32_t raw;
};

// What MC_save is told about the data.
struct MC_SAVEDESC {
  uint8_t description[76];  // not read by the storage
  uint32_t part1Size;
  uint32_t part2Size;
  uint32_t unused;
  const char16_t* displayName;
};

struct MC_FILEINFO {
  const char* name;
  uint32_t status;    // 0, or MC_INFO_NODATA when there is no data file or it is shorter than a header
  uint32_t fileSize;
  uint32_t dataSize;  // file size - 28, at least 0
  uint32_t created;   // seconds since 2000-01-01 00:00 local time
  uint32_t written;
  uint32_t accessed;
  uint8_t reserved[6];
  uint32_t folder;
};

struct MC_DISKINFO {
  int32_t word;          // -1
  uint32_t status;       // MC_ERR_NONE, or MC_ERR_FILE when the query failed
  uint32_t available;    // free clusters
  uint32_t zero;
  uint32_t total;        // total clusters
  uint8_t flags[2];
};

struct MC_NAMEPAIR {
  const char* name;
  const char16_t* displayName;
};

// Memory of the storage comes from the front end's allocator. request points to a record whose first
// word is 2.
class MC_IAllocator {
 public:
  virtual void* Allocate(uint32_t size, const uint32_t* request) = 0;
  virtual void Free(void* block, uint32_t size) = 0;

 protected:
  ~MC_IAllocator() = default;
};

// The front end's side: every call comes on the game thread, in the order of the client slots.
class MC_IClient {
 public:
  virtual void ShowMessage(const char16_t* text, int optionCount, const char16_t* const* optionTexts) = 0;
  virtual void CloseMessage() = 0;
  virtual void SequenceDone(int error, const uint32_t readyWords[3]) = 0;
  virtual void CheckDone(int result, int error) = 0;
  virtual void SaveDone(const char* name) = 0;
  // Buffers for a load of the given part sizes (a raw load: 0 and the file length). The buffers must
  // hold at least those sizes. Returns 1 to refuse the load.
  virtual int ProvideBuffers(const char* name, uint32_t part1Size, uint32_t part2Size, void** part1,
                             void** part2) = 0;
  // Checks raw-loaded data; 0 accepts it.
  virtual int CheckRawData(const void* data, uint32_t size) = 0;
  virtual void LoadDone(const char* name) = 0;
  virtual void DeleteDone(const char* name) = 0;
  virtual void ListStart() = 0;
  virtual void Listed(const MC_FILEINFO* info) = 0;
  virtual void ListDone(int error) = 0;
  virtual void Stopped(int error) = 0;
  virtual void Failed(int result, int error) = 0;
  virtual void DiskInfo(const MC_DISKINFO* info) = 0;
  virtual void QuietDone(int result, int error, int flag) = 0;
  virtual void Unused() {}
  virtual void CheckModeState(int status, int value) = 0;
  virtual void CheckModeChange(int result, int error) = 0;

 protected:
  ~MC_IClient() = default;
};

// Text id -> UTF-16 text (null when there is none): 3-5 option texts, 6 the card name, 7-14 message
// templates in which "%1" stands for the display name.
typedef const char16_t* (*MC_TEXTCALLBACK)(int id);

struct MC_CREATE {
  MC_IAllocator* allocator;  // null: the process heap
  uint32_t word1;
  uint32_t word2;
  MC_TEXTCALLBACK text;
};

struct MC_SETTINGS {
  char16_t title[32];
  uint32_t value;
  uint8_t flags[2];
};

struct MC_STORAGE;

// Creates the one storage (later calls return the same one); null when memory runs out.
MC_STORAGE* MC_create(const MC_CREATE* create, MC_IClient* client, const MC_SETTINGS* settings);
void MC_destroy();
// The folder that holds the saves (at most 260 characters; made absolute).
void MC_setroot(const char* path);
const char* MC_root();
// Runs one step of the current request; returns the running request kind (256 in check mode while a
// disk-information request waits), 0 when idle.
int MC_tick(uint32_t time1 = 0, uint32_t time2 = 0);

// Operations; each returns the sequencer's mode after starting it.
int MC_getinfo(uint32_t value);
int MC_checkname(const char* name, uint32_t value, const MC_OPTIONS* options);
int MC_save(const char* name, const void* part1, const void* part2, const MC_SAVEDESC* desc,
            const MC_OPTIONS* options);
// Buffers given here hold part1Capacity and part2Capacity bytes; with both null the client provides
// buffers of the right sizes (ProvideBuffers).
int MC_load(const char* name, void* part1, uint32_t part1Capacity, void* part2, uint32_t part2Capacity,
            const char16_t* displayName, uint32_t value, const MC_OPTIONS* options);
int MC_delete(const char* name, const char16_t* displayName);
int MC_deletelist(int count, const char* const* names, const char16_t* displayName);
int MC_list(const char* pattern, const MC_OPTIONS* options);
int MC_setquiet(int flag, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0);
// Ready request, a list of every save, then a load of each item the list found (client buffers).
int MC_mountandload(uint32_t value, int count, const char* const* names, const char16_t* displayName);
int MC_mountandloadpairs(uint32_t value, int count, const MC_NAMEPAIR* pairs);

void MC_answer(int answer);
// mode 1 adds bits to the suppressed messages, 2 to the forced ones, other modes remove them from both.
void MC_setmessagemask(int mode, uint32_t bits);
int MC_setcheckmode(int flag);
// Text 6 (the card name) in a static buffer of 64 characters.
const char16_t* MC_cardname();

// True when name can name a save folder: not empty, not absolute, no "..", no '/' or '\'.
bool MC_isvalidname(const char* name);
