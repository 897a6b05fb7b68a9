// Mirelin: the process-wide store of typed tunable values (data, string, int, float, function) under
// upper-case keys "SECTION/KEY", with variables bound to keys, an INI-like text parser, and loading from
// files through a file interface. Used by the game thread only.
//
// Memory: a table of at most a fixed number of keys and an arena from which entries, bindings, key texts
// and string values are taken; nothing taken from the arena is given back. Every new key's text is
// copied into the arena (upper-cased), so lookups, iteration and the dump never read a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/system/tunable_access.h"
#include "foundation/tunables/hashtable.h"

// What an allocation is for: alignment, kind, a tag ("System::Mirelin memory", "System::HASHTABLE") and
// the heap's allocation flags (0x100: top of the heap).
struct MirelinRequest {
  uint32_t alignment;
  uint32_t kind;
  uint32_t nameKind;
  const char* tag;
  uint32_t flags;
};

// Memory for the table blocks and arenas of the databases. Reference counted: Release destroys the
// object when the count reaches zero.
class MirelinAllocator {
 public:
  virtual void* Alloc(size_t size, const MirelinRequest& request) = 0;
  virtual void Free(void* block, int unused) = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual ~MirelinAllocator() = default;
};

// The game's allocator for tunables memory: blocks from the default heap (tag "ZevoMirelin"). A static
// object: its count never destroys it.
class MirelinHeapAllocator : public MirelinAllocator {
 public:
  void* Alloc(size_t size, const MirelinRequest& request) override;
  void Free(void* block, int unused) override;
  void AddRef() override { ++references_; }
  void Release() override {
    if (references_ > 0) --references_;
  }
  int References() const { return references_; }

 private:
  int references_ = 0;
};

// How the database reads files and archive directories. The boot installs the program's implementation
// over the file system; tests give their own.
class MirelinFileInterface {
 public:
  virtual bool Exists(const char* name) = 0;
  virtual void* Load(const char* tag, const char* name, const MirelinRequest& request) = 0;
  // The whole file and its size; null when it cannot be read.
  virtual void* LoadWithSize(const char* tag, const char* name, const MirelinRequest& request, size_t* size) = 0;
  virtual void* LoadPacked(const char* tag, const char* name, const MirelinRequest& request) = 0;
  virtual void Free(void* block) = 0;
  // Archive directory of a loaded archive image of imageSize bytes: member count, and member index's
  // name, offset and size (the name null when there is no such member). Offsets and sizes are checked
  // against the image by the caller.
  virtual uint32_t ArchiveCount(const void* image, size_t imageSize) = 0;
  virtual const char* ArchiveEntry(const void* image, size_t imageSize, uint32_t index, uint32_t* offset,
                                   uint32_t* size) = 0;
  virtual ~MirelinFileInterface() = default;
};

// A handler named by "key:HANDLER = value" or "key = HANDLER(argument)"; registered by the program with
// Mirelin::SetFunction. Called with the key and the value text (or the argument).
typedef void (*MirelinHandler)(const char* key, const char* value);

class Mirelin;

class MirelinIterator {
 public:
  const char* Next();

 private:
  friend class Mirelin;
  char pattern_[256] = {};
  System::HASHTABLE::Iterator cursor_;
  int32_t patternLength_ = 0;
};

class Mirelin {
 public:
  enum Type : int32_t { kData = 0, kString = 1, kInt = 2, kFloat = 3, kFunction = 4 };

  // A typed value. Pointers are kept at full width; ints and floats as their 32 bits.
  struct Value {
    int32_t type;
    union {
      void* data;
      const char* text;
      MirelinHandler* handler;  // the handler slot: a location holding the handler
      int32_t i;
      uint32_t bits;
    };
  };

  struct Watcher;
  struct Entry {
    Value value;
    Watcher* watchers;
  };

  // Bound variables: 32-bit ints and floats, and pointer-wide text and data variables.
  enum BindKind : uint8_t { kBindInt, kBindFloat, kBindText, kBindData };
  struct Watcher {
    void* variable;
    BindKind kind;
    Watcher* next;
  };

  // Sizes for the global database: keys, and the static block that holds its table and arena.
  static constexpr uint32_t kGlobalMaxKeys = 1023;
  static constexpr size_t kGlobalArenaBytes = 128 * 1024;
  static constexpr size_t TableBytes(uint32_t maxKeys) {
    uint32_t keys = maxKeys > 0x20000000u ? 0x20000000u : maxKeys;
    return (System::HASHTABLE::BlockSize(System::HASHTABLE::BucketsFor(keys * 2)) + 7) & ~static_cast<size_t>(7);
  }
  // alignas(8) static char block[Mirelin::GlobalBlockBytes()] holds the global database.
  static constexpr size_t GlobalBlockBytes() { return TableBytes(kGlobalMaxKeys) + kGlobalArenaBytes; }
  // The copy prefixes the game passes (keys holding the user's settings and progress).
  static const char* const kCopyPrefixes[8];

  Mirelin();
  ~Mirelin();
  Mirelin(const Mirelin&) = delete;
  Mirelin& operator=(const Mirelin&) = delete;

  // The global database. Its writes move the change count of foundation/system/tunable_access.h, and
  // it is the reader the typed declarations use unless another was installed before it was made.
  static Mirelin& Instance();

  bool InitInPlace(uint32_t maxKeys, void* memory, size_t memorySize, MirelinFileInterface* files,
                   uint32_t copyPrefixCount, const char* const* copyPrefixes);
  bool Init(uint32_t maxKeys, MirelinAllocator* allocator, size_t arenaSize, MirelinFileInterface* files,
            uint32_t copyPrefixCount, const char* const* copyPrefixes);
  void Shutdown();
  bool IsInitialised() const { return initialised_; }
  void SetLoadingDisabled(uint32_t value) { loadingDisabled_ = value; }
  void SetFiles(MirelinFileInterface* files) { files_ = files; }
  MirelinFileInterface* Files() const { return files_; }

  // Readers. Keys are looked up as given (callers pass upper-case keys).
  bool Exists(const char* key) const;
  int32_t GetType(const char* key) const;
  const char* GetString(const char* key) const;  // null when absent or not a string
  const char* GetStringOr(const char* key, const char* fallback) const;
  int32_t GetInt(const char* key, int32_t ignored = 0) const;
  float GetFloat(const char* key, float ignored = 0.0f) const;
  void* GetData(const char* key) const;
  MirelinHandler* GetFunction(const char* key) const;
  int32_t GetIntOr(const char* key, int32_t fallback, int32_t ignored = 0) const;
  float GetFloatOr(const char* key, float fallback, float ignored = 0.0f) const;
  bool GetStringIf(const char* key, const char** out) const;
  bool GetIntIf(const char* key, int32_t* out) const;
  bool GetFloatIf(const char* key, float* out) const;
  bool GetDataIf(const char* key, void** out) const;
  void ValueToText(const char* key, char* out, size_t outSize) const;
  int32_t GetListInt(const char* key, int32_t index, int32_t fallback, int32_t* found);

  // Writers. Set answers 1 when a new key was created, else 0 (also when refused).
  int Set(const char* key, const Value& value);
  int SetString(const char* key, const char* text);
  int SetInt(const char* key, int32_t value);
  int SetFloat(const char* key, float value);
  int SetData(const char* key, void* pointer);
  int SetFunction(const char* key, MirelinHandler* handlerSlot);
  int Remove(const char* key);
  // Called with every key a write stores (created or replaced, in the case given), while it is set: for
  // a caller that needs to know which keys one source defines. One at a time; null removes it.
  typedef void (*WriteObserver)(const char* key, void* context);
  void SetWriteObserver(WriteObserver observer, void* context);

  // Bindings: a bound variable is written on every later set of its key.
  bool Bind(const char* key, void* variable, BindKind kind);
  bool BindInt(const char* key, int32_t* variable);
  bool BindFloat(const char* key, float* variable);
  bool BindString(const char* key, const char** variable);
  bool BindData(const char* key, void** variable);

  // Text and files. Each answers the number of entries stored.
  int32_t LoadFile(const char* name, const char* prefix);
  int32_t ParseString(const char* text, const char* prefix);
  int32_t ParseText(const char* text, size_t length, const char* prefix);
  // Types and stores one value under key; false when it was refused (too long, no room).
  bool ParseValue(const char* key, const char* value);

  void BeginIteration(MirelinIterator* iterator, const char* pattern) const;
  void Dump(bool verbose) const;

  size_t ArenaSize() const { return static_cast<size_t>(arenaEnd_ - arenaBase_); }
  size_t ArenaUsed() const { return static_cast<size_t>(arenaCursor_ - arenaBase_); }
  // Changes on every write, removal and shutdown of this database.
  uint64_t Generation() const { return generation_; }
  const System::HASHTABLE* Table() const { return table_; }

  // Parser limits: texts longer than these are refused, never cut or copied past a buffer.
  static constexpr size_t kValueBuffer = 1024;
  static constexpr size_t kKeyBuffer = 256;

 private:
  static Mirelin& MakeGlobal();
  void Changed();  // after every write, removal and shutdown
  void* ArenaAlloc(size_t bytes);
  bool ArenaFits(size_t bytes) const;
  const Entry* FindEntry(const char* key) const;
  Entry* FindEntryUpper(const char* key) const;
  void Notify(const Entry* entry);
  bool InArena(const void* p) const;
  void Clear();

  bool initialised_;
  bool ownsMemory_;
  uint32_t loadingDisabled_;
  MirelinAllocator* allocator_;
  System::HASHTABLE* table_;
  char* arenaBase_;
  char* arenaEnd_;
  char* arenaCursor_;
  MirelinFileInterface* files_;
  const char* const* copyPrefixes_;
  uint32_t copyPrefixCount_;
  uint64_t generation_;  // changes on every write, so that the list cache never answers stale values
  WriteObserver writeObserver_ = nullptr;
  void* writeObserverContext_ = nullptr;
  bool announcesChanges_ = false;  // the global database: its changes move the declarations' count

  // The last list read by GetListInt.
  struct ListCache {
    char key[64];
    uint64_t generation;
    int32_t values[32];
    int32_t count;     // elements parsed
    bool complete;     // the whole list was parsed (count is its length)
    bool valid;
  } listCache_;
};

// GetInt on the global database.
int32_t GetTunableInt(const char* key, int32_t ignored = 0);
