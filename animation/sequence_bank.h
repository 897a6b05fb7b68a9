// Sequence banks: every animation sequence one part of the game can play (the match bank, the front
// end's bank), built once from a bank image and read-only afterwards. Sequences are found by name hash
// once, or by scanning a cell of the category grid, and are then held by pointer or by a 32-bit handle
// (bank id << 16 | index; 0xFFFF is no sequence). Loaded banks sit in a registry of five, through which
// a handle finds its sequence and a sequence its bank.
//
// Bank image (little-endian, read front to back; a record marked padded is padded with zero bytes to a
// multiple of 4 from its own first byte):
//   0  4 bytes   'S' 'Q' 'B' and the format version (1)
//   4  i32 N     sequences (at most 65535)       8  i32 K  category columns
//  12  i32 L     motion records                  16 i32 A  bytes of a block that is skipped
//  20  i32 B     bytes of the string pool        24 i32 D  record memory hint (not trusted)
//  28  A bytes skipped, B bytes string pool, 9 x K i32 category grid (row = kind, rows 1-8 used),
//      L motion records, N root records of 24 bytes, N sequences (i32 kind 1-8 then its body, see
//      sequence.h), N u32 name hashes in descending order, N i32 sequence indices.
// The loader checks every count, size and offset against the image and refuses a bad one with a
// message; nothing of a refused image is kept. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Animation {

class Sequence;
class MoveGroupSequence;
class SequenceBank;
class InstanceRef;

constexpr uint32_t kNoSequence = 0xFFFF;
constexpr uint8_t kBankVersion = 1;

// Bounded little-endian reader over an image. The first failure sticks: every later read answers 0
// and the message of the first failure is kept.
class BankReader {
 public:
  BankReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Ok() const { return m_error == nullptr; }
  const char* Error() const { return m_error; }
  size_t Pos() const { return m_pos; }
  size_t Left() const { return m_size - m_pos; }
  void Fail(const char* why) {
    if (m_error == nullptr) m_error = why;
  }
  // Checks that n bytes remain; fails with why otherwise.
  bool Need(size_t n, const char* why);
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32();
  // Pointer to the next n bytes (null after a failure).
  const uint8_t* Bytes(size_t n);
  void Skip(size_t n) { Bytes(n); }
  // Skips the zero bytes that pad a record begun at recordStart to a multiple of 4.
  void Pad(size_t recordStart);

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  const char* m_error = nullptr;
};

// Bump allocator for a bank's in-memory records: zeroed memory in chunks from the heap, all freed at
// once. The in-memory records are sized from the image's contents, not from its record-memory hint.
class BankArena {
 public:
  void* Take(size_t size, size_t align = 16);
  template <class T>
  T* Array(size_t n) {
    return n == 0 ? nullptr : static_cast<T*>(Take(n * sizeof(T), alignof(T) < 8 ? 8 : alignof(T)));
  }
  void Release();
  bool Empty() const { return m_head == nullptr; }

 private:
  struct Chunk {
    Chunk* next;
    size_t size;
    size_t used;
  };
  Chunk* m_head = nullptr;
};

class MotionTarget;

// A transition record: what to play after a sequence, how to blend into it.
struct MotionRecord {
  float endHeading;     // turns added at the end of a canned sequence
  uint16_t targetKind;  // 1 canned target, 6 move-group target, else none
  uint16_t blendTicks;
  uint16_t blendCurve;  // 0-3
  uint16_t linkTicks;
  uint16_t targetIndex;
  uint16_t value0;
  MotionTarget* target;  // null when targetKind has none
};

class MotionTarget {
 public:
  MotionTarget(uint16_t targetIndex, SequenceBank* bank) : m_targetIndex(targetIndex), m_bank(bank) {}
  virtual ~MotionTarget() = default;
  virtual int32_t GetKind() const = 0;
  // The instance that plays the target; the out reference stays null when there is none to play.
  virtual void CreateInstance(InstanceRef* out, bool mirror) = 0;
  uint16_t TargetIndex() const { return m_targetIndex; }
  SequenceBank* Bank() const { return m_bank; }

 protected:
  uint16_t m_targetIndex;
  SequenceBank* m_bank;
};

class CannedMotionTarget : public MotionTarget {
 public:
  CannedMotionTarget(uint16_t targetIndex, SequenceBank* bank, uint16_t startTick)
      : MotionTarget(targetIndex, bank), m_startTick(startTick) {}
  int32_t GetKind() const override { return 1; }
  void CreateInstance(InstanceRef* out, bool mirror) override;
  // The canned sequence to start: the target, else the bank's sequence 0 when canned, else null.
  Sequence* Resolve() const;
  uint16_t StartTick() const { return m_startTick; }

 private:
  uint16_t m_startTick;
};

class MoveGroupMotionTarget : public MotionTarget {
 public:
  MoveGroupMotionTarget(uint16_t targetIndex, SequenceBank* bank, float startSpeed, float phase, float headingOffset)
      : MotionTarget(targetIndex, bank), m_startSpeed(startSpeed), m_phase(phase), m_headingOffset(headingOffset) {}
  int32_t GetKind() const override { return 6; }
  void CreateInstance(InstanceRef* out, bool mirror) override;
  // The move-group sequence to start, or null.
  Sequence* Resolve() const;
  float StartSpeed() const { return m_startSpeed; }
  float Phase() const { return m_phase; }
  float HeadingOffset() const { return m_headingOffset; }

 private:
  float m_startSpeed;
  float m_phase;
  float m_headingOffset;
};

// The target as a move-group target, or null when there is none or it is of another kind.
inline const MoveGroupMotionTarget* AsMoveGroupTarget(const MotionTarget* t) {
  return t != nullptr && t->GetKind() == 6 ? static_cast<const MoveGroupMotionTarget*>(t) : nullptr;
}

// Reads a motion record (16 bytes and its padded payload), building its target in the arena.
bool ReadMotionRecord(BankReader& in, BankArena& arena, SequenceBank* bank, MotionRecord* out);

struct SequenceRootRecord {
  uint16_t sequenceIndex;
  uint16_t nextVariant;   // 0xFFFF at the end of the group
  uint16_t firstVariant;  // head of the variant group
  float rootX, rootY, rootZ;
  float rootHeading;  // turns
};

class SequenceBank {
 public:
  SequenceBank() = default;
  ~SequenceBank() { Unload(); }
  SequenceBank(const SequenceBank&) = delete;
  SequenceBank& operator=(const SequenceBank&) = delete;

  // Builds the bank from size bytes of image. Not reloading, the bank takes the registry's next id and
  // is registered; reloading keeps its id and its name table and rebuilds the rest. False (with the
  // message in *error when given) for an image that is not a valid bank, or when the registry is full;
  // the bank is then left as it was. The image is not kept.
  bool Load(const uint8_t* image, size_t size, void* animContext, bool reload, const char** error = nullptr);
  // Load of a new bank in a block of its own; null when refused. Free it with Delete.
  static SequenceBank* LoadFromImage(const uint8_t* image, size_t size, void* animContext,
                                     const char** error = nullptr);
  static void Delete(SequenceBank* bank);
  // Leaves the registry and frees everything the bank built.
  void Unload();

  // ELF hash of the name over signed characters.
  static uint32_t HashName(const char* name);
  Sequence* FindByName(const char* name, int32_t ignored = 0) const;
  // A number no other load of any bank had (0 before the first): a cache of this bank's sequences keys on
  // it, as a new bank can be built at a freed one's address and a reload rebuilds the sequences.
  uint32_t LoadSerial() const { return m_loadSerial; }
  // FindByName on bank, written into *handle in every case (null when the bank holds no such name or
  // there is no bank); true when a sequence was found. Defined by the renderer's small operations
  // (scene/ops), which the game code calls it from.
  static bool FindHandle(const SequenceBank* bank, Sequence** handle, const char* name);
  // Scan of the category cell (kind, category); one scan per bank at a time. A mask of -1 matches any
  // flags and turns exact off; 0 matches only flags 0; else any common bit (all of them when exact).
  Sequence* FindFirst(int32_t kind, int32_t category, int32_t mask, bool exact);
  Sequence* FindNext();
  bool GetCannedSequence(uint32_t index, Sequence** out) const;
  // The item at the index when it is a move group (kind 6), else null; true when one is given.
  bool GetMoveGroupItem(uint32_t index, MoveGroupSequence** out) const;

  int32_t GetVariantCount(const Sequence* s) const;
  uint32_t GetFirstVariantHandle(const Sequence* s) const;
  uint32_t GetVariantHandle(const Sequence* s, int32_t n) const;
  void GetRootOffset(const Sequence* s, float* x, float* y, float* z) const;
  float GetRootHeading(const Sequence* s) const;
  void GetOffsetBetween(const Sequence* a, const Sequence* b, float* distance, float* heading) const;
  void GetHeadingBetween(const Sequence* a, const Sequence* b, float* heading) const;

  uint8_t Id() const { return m_id; }
  int32_t Count() const { return m_count; }
  int32_t Columns() const { return m_columns; }
  // Grid cell (kind 1-8, category 0..K-1); -1 outside.
  int32_t GridCell(int32_t kind, int32_t category) const;
  Sequence* At(int32_t index) const { return index >= 0 && index < m_count ? m_sequences[index] : nullptr; }
  int32_t MotionRecordCount() const { return m_motionCount; }
  MotionRecord* GetMotionRecord(int32_t index) const {
    return index >= 0 && index < m_motionCount ? m_motionRecords[index] : nullptr;
  }
  const SequenceRootRecord* RootRecord(int32_t index) const {
    return index >= 0 && index < m_count ? &m_roots[index] : nullptr;
  }
  const char* StringPool() const { return m_stringPool; }
  int32_t StringPoolSize() const { return m_stringPoolSize; }

 private:
  const SequenceRootRecord* RootOf(const Sequence* s) const;
  bool Build(BankReader& in, BankArena& arena, bool reload);

  uint8_t m_id = 0;
  bool m_loaded = false;
  uint32_t m_loadSerial = 0;
  int32_t m_count = 0;
  char* m_stringPool = nullptr;
  int32_t m_stringPoolSize = 0;
  BankArena m_arena;
  int32_t m_columns = 0;
  int32_t* m_grid = nullptr;  // rows 0-8 of K cells
  int32_t m_motionCount = 0;
  MotionRecord** m_motionRecords = nullptr;
  SequenceRootRecord* m_roots = nullptr;
  Sequence** m_sequences = nullptr;
  // The running FindFirst / FindNext scan.
  int32_t m_searchKind = 0;
  int32_t m_searchCategory = 0;
  int32_t m_searchMask = 0;
  bool m_searchExact = false;
  bool m_searching = false;  // false once a scan has run out
  Sequence* m_lastFound = nullptr;
  uint32_t* m_nameHashes = nullptr;
  uint16_t* m_nameIndices = nullptr;
};

class SequenceBankRegistry {
 public:
  static constexpr int kMaxBanks = 5;
  void Reset();
  bool Full() const { return m_count >= kMaxBanks; }
  uint8_t NextId() const { return m_nextId; }
  int32_t Count() const { return m_count; }
  // False (nothing added) when five banks are registered already.
  bool Add(SequenceBank* bank);
  void Remove(SequenceBank* bank);
  SequenceBank* Find(int32_t id) const;
  bool Resolve(uint32_t handle, Sequence** out) const;

 private:
  struct Entry {
    int32_t id;
    SequenceBank* bank;
  };
  Entry m_entries[kMaxBanks] = {};
  int32_t m_count = 0;
  uint8_t m_nextId = 0;
};

extern SequenceBankRegistry g_sequenceBankRegistry;
extern SequenceBank* g_globalSequenceBank;
extern void* g_bankAnimContext;

// An angle outside [-0.5, 0.5) brought into it (sequence_bank.cpp).
float SEQ_wrapFar(float turns);
// Brings an angle in turns into [-0.5, 0.5). Inline for the angle already inside, which is nearly every
// one (it is asked millions of times a match).
inline float SEQ_wrap(float turns) { return turns >= -0.5f && turns < 0.5f ? turns : SEQ_wrapFar(turns); }

}  // namespace Animation

// The global bank's canned sequence at index (modulo 65536), or null.
Animation::Sequence* ANIM_getCannedSequence(uint32_t index);
// Handle of the global bank's sequence of that name; 0xFFFF when there is none.
uint32_t ANIM_getHandleByName(const char* name);
