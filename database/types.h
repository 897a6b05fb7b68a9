// The database's basic types: record and text handles, column locations and the bit-packed field
// primitives of the image, the allocator every database object comes from, and the parsed description
// of a table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/text.h"

namespace DB {

// ---------------------------------------------------------------------------------------------------
// Handles and the image's primitives

constexpr uint32_t kNoRecord = 0xFFFFFFFFu;       // "no record" everywhere; never resolved
constexpr uint32_t kFileHandleLimit = 1u << 25;   // file handles are byte offsets below 32 MB
constexpr uint32_t kRuntimeBits = 0xFE000000u;    // any of these set: a row or text of a run-time store
constexpr uint32_t kRuntimeTextBit = 0x80000000u;
constexpr int kMaxStores = 64;                    // engine slots; slot 0 is the root directory
constexpr int kMaxJoins = 6;
constexpr int kMaxTablesPerRow = 1 + 2 * kMaxJoins;

inline bool IsRuntimeHandle(uint32_t h) { return (h & kRuntimeBits) != 0; }
inline int RuntimeSlot(uint32_t h) { return static_cast<int>((h >> 25) & 63); }

// Hash of a name for the image's name hashes: an index in [0, size). size must be at least 1.
uint32_t HashName(const char* name, uint32_t seed, uint32_t size);
uint32_t HashName(const char* name, size_t length, uint32_t seed, uint32_t size);
// The hash before the final remainder (the image writer searches seeds with it).
uint32_t HashNameRaw(const char* name, size_t length, uint32_t seed);

// Bits a packed column of range max - min (wrapping) occupies: 1 .. 32.
int BitWidth(int32_t v);

enum ColumnType : int32_t {
  kColumnInt = 0,
  kColumnFloat = 1,
  kColumnText = 2,
  kColumnPacked = 3,
  kColumnAbsent = 4,
};

// Where a column lies inside a record.
struct ColumnLocation {
  int32_t byteOffset = -1;
  int32_t bitOffset = -1;
  int32_t width = -1;
  int32_t add = -1;  // min of a packed column
  int32_t max = -1;
  int32_t type = kColumnAbsent;

  bool IsAbsent() const { return type == kColumnAbsent; }
  // Word columns are read as one little-endian 32-bit word; packed ones as a big-endian bit field.
  bool IsPacked() const { return type == kColumnPacked; }
};

// The stored bits of a packed field whose first byte is at p (width 1 .. 32, bit offset 0 .. 7).
uint32_t ReadPackedBits(const uint8_t* p, int bitOffset, int width);
// Writes the low `width` bits of `bits` there, leaving the other bits of those bytes unchanged.
void WritePackedBits(uint8_t* p, int bitOffset, int width, uint32_t bits);
// Bytes a packed field touches.
inline int PackedByteCount(int bitOffset, int width) { return (bitOffset + width + 7) / 8; }

// ---------------------------------------------------------------------------------------------------
// Allocation: every object of the database comes from the current engine's allocator.

class Allocator {
 public:
  virtual ~Allocator() = default;
  virtual void* Alloc(size_t size);  // the base class has no memory
  virtual void Free(void* p);
};

// Allocator over the C heap.
class HeapAllocator : public Allocator {
 public:
  void* Alloc(size_t size) override;
  void Free(void* p) override;
};

// From the current allocator (the process heap when no engine was made current). Each block remembers
// its allocator, so a block freed while another database is current goes back where it came from.
void* Alloc(size_t size);
void Free(void* p);

// ---------------------------------------------------------------------------------------------------
// Parsed table description (native; built from the image when it is opened)

struct TableInfo {
  uint32_t tableHandle = 0;
  uint32_t headerHandle = 0;
  uint32_t nameHandle = 0;         // table name (text object)
  uint32_t columnHashHandle = 0;   // column-name hash
  uint32_t columnNamesHandle = 0;  // first of nColumns name handles
  int32_t rootIndex = -1;
  int32_t recordCount = 0;
  uint32_t recordSize = 0;
  int32_t nInt = 0, nFloat = 0, nString = 0, nPacked = 0, nColumns = 0;
  ColumnLocation* locations = nullptr;  // nColumns entries
  // Where each value of key column 0 starts, made when the table is opened and its key 0 values are
  // dense: keyStarts[v - keyMin] is the first record whose key 0 is at least v, for v = keyMin ..
  // keyMax + 1. Null when the table is small, has no key or its key values are sparse.
  int32_t* keyStarts = nullptr;
  bool keyStartsTried = false;  // keyStarts is made when first asked for
  int32_t keyMin = 0;
  int32_t keyMax = -1;
};

// Texts of values, as a column of that kind reads when shown.
Text IntToText(int32_t v);
Text FloatToText(float x);

}  // namespace DB
