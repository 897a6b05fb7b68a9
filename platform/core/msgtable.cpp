/*
 * Binds a message-table image to a MSGTABLE and finds entries in it by message id. Loading reads
 * the file into a heap buffer and hands it to the same preparation step that serves a caller's own
 * image, and that step checks the counts and offsets once. The queries then read the image without
 * repeating those checks, so data must point at an image that passed and must not change
 * afterwards. The chosen column lives in the struct and steers both the lookup and the entry
 * count.
 */
#include "platform/core/msgtable.h"

#include <cstdio>
#include <cstdlib>

#include "platform/core/sys.h"
#include "platform/core/wstr.h"

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kColumnHeaderSize = 16;
constexpr size_t kIndexHeaderSize = 16;
// Message tables are small; anything bigger than this is not one.
constexpr long kMaxFileSize = 64l * 1024 * 1024;

uint32_t rd32(const uint8_t* base, size_t at) { return MEM_readle(base + at, 4); }
uint32_t rd16(const uint8_t* base, size_t at) { return MEM_readle(base + at, 2); }

// Empties the table and returns false, so that check can report and fail in one statement. It
// leaves owned alone: the image still belongs to the caller, and MSGTABLE_load frees its own
// buffer when this result reaches it.
bool refuse(MSGTABLE* table, const char* why) {
  PRINT_alert("MSGTABLE_prepare - %s\n", why);
  table->data = nullptr;
  table->size = 0;
  table->column = 0;
  return false;
}

bool check(MSGTABLE* table, const uint8_t* d, size_t size) {
  if (size < kHeaderSize) return refuse(table, "FILE TOO SMALL FOR ITS HEADER");
  uint64_t columns = rd16(d, 12);
  if (columns == 0) return refuse(table, "NO COLUMNS");
  if (kHeaderSize + 4 * columns > size) return refuse(table, "COLUMN TABLE PAST THE END");
  if (rd16(d, 14) >= columns) return refuse(table, "CURRENT COLUMN OUT OF RANGE");
  for (uint64_t c = 0; c < columns; ++c) {
    // Sums are done in 64 bits because the offsets come from the file: a block at 0xFFFFFFF0 plus
    // 16 would wrap to 0 in 32 bits and pass, whereas here it gives 0x100000000 and is refused.
    uint64_t block = rd32(d, kHeaderSize + 4 * c);
    if (block + kColumnHeaderSize > size) return refuse(table, "COLUMN BLOCK PAST THE END");
    uint64_t entries = rd32(d, block + 12);
    if (block + kColumnHeaderSize + 4 * entries > size) return refuse(table, "ENTRY TABLE PAST THE END");
    for (uint64_t e = 0; e < entries; ++e) {
      uint64_t at = block + rd32(d, block + kColumnHeaderSize + 4 * e);
      if (at >= size) return refuse(table, "ENTRY PAST THE END");
    }
  }
  if (rd32(d, 8) & 1) {
    uint64_t index = rd32(d, 4);
    if (index + kIndexHeaderSize > size) return refuse(table, "ID INDEX PAST THE END");
    uint64_t ids = rd32(d, index + 8);
    if (index + kIndexHeaderSize + 4 * ids > size) return refuse(table, "ID RECORDS PAST THE END");
    // Equal neighbours pass and only a falling id is refused; the binary search in MSGTABLE_find
    // depends on this order.
    for (uint64_t i = 1; i < ids; ++i)
      if (rd16(d, index + kIndexHeaderSize + 4 * i) < rd16(d, index + kIndexHeaderSize + 4 * (i - 1)))
        return refuse(table, "ID INDEX NOT SORTED");
  }
  return true;
}

}  // namespace

bool MSGTABLE_prepare(MSGTABLE* table, void* file, size_t size) {
  table->owned = false;
  if (!file) return refuse(table, "NO FILE");
  if (!check(table, static_cast<const uint8_t*>(file), size)) return false;
  table->data = static_cast<uint8_t*>(file);
  table->size = size;
  table->column = static_cast<uint16_t>(rd16(table->data, 14));
  return true;
}

bool MSGTABLE_load(MSGTABLE* table, const char* path) {
  table->data = nullptr;
  table->size = 0;
  table->column = 0;
  table->owned = false;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) {
    PRINT_alert("MSGTABLE_load - CANNOT OPEN %s\n", path ? path : "(null)");
    return false;
  }
  long length = -1;
  if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
  if (length < 0 || length > kMaxFileSize || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    PRINT_alert("MSGTABLE_load - CANNOT READ %s\n", path);
    return false;
  }
  // An empty file still asks for one byte, since malloc(0) may return null and would look like a
  // failed allocation. It then reaches check, which refuses it as shorter than the header.
  uint8_t* buffer = static_cast<uint8_t*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
  size_t got = buffer ? fread(buffer, 1, static_cast<size_t>(length), f) : 0;
  fclose(f);
  if (!buffer || got != static_cast<size_t>(length)) {
    free(buffer);
    PRINT_alert("MSGTABLE_load - CANNOT READ %s\n", path);
    return false;
  }
  if (!MSGTABLE_prepare(table, buffer, static_cast<size_t>(length))) {
    free(buffer);
    return false;
  }
  // Set last because MSGTABLE_prepare clears owned; from here on MSGTABLE_free releases the
  // buffer.
  table->owned = true;
  return true;
}

void MSGTABLE_free(MSGTABLE* table) {
  if (table->owned) free(table->data);
  table->data = nullptr;
  table->size = 0;
  table->column = 0;
  table->owned = false;
}

void MSGTABLE_setcolumn(MSGTABLE* table, int mode, int column) {
  if (mode != 0 || !table->data) return;
  if (column < 0 || static_cast<uint32_t>(column) >= rd16(table->data, 12)) return;
  table->column = static_cast<uint16_t>(column);
}

uint32_t MSGTABLE_info(const MSGTABLE* table, int what) {
  const uint8_t* d = table->data;
  if (!d) return 0;
  switch (what) {
    case MSGTABLE_INFO_COLUMN: return table->column;
    case MSGTABLE_INFO_COLUMNS: return rd16(d, 12);
    case MSGTABLE_INFO_ENTRIES: return rd32(d, rd32(d, kHeaderSize + 4 * table->column) + 12);
    case MSGTABLE_INFO_INDEXED: return rd32(d, 8) & 1;
    default: return 0;
  }
}

const uint8_t* MSGTABLE_find(const MSGTABLE* table, int32_t id, size_t* available) {
  if (available) *available = 0;
  const uint8_t* d = table->data;
  if (!d) return nullptr;
  int64_t position = id;
  if (rd32(d, 8) & 1) {
    size_t records = rd32(d, 4) + kIndexHeaderSize;
    // Records hold 16-bit ids, so only the low half of id is compared: 65537 finds the record of
    // 1. Without an index, id is itself the position and is not cut.
    uint32_t want = static_cast<uint16_t>(id);
    size_t lo = 0, hi = rd32(d, rd32(d, 4) + 8);
    position = -1;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      uint32_t got = rd16(d, records + 4 * mid);
      if (got == want) {
        position = rd16(d, records + 4 * mid + 2);
        break;
      }
      if (got < want)
        lo = mid + 1;
      else
        hi = mid;
    }
  }
  if (position < 0) return nullptr;
  size_t block = rd32(d, kHeaderSize + 4 * table->column);
  // Columns may differ in entry count, so a position is tested against the current column here and
  // not when the table is prepared.
  if (static_cast<uint64_t>(position) >= rd32(d, block + 12)) return nullptr;
  size_t at = block + rd32(d, block + kColumnHeaderSize + 4 * static_cast<size_t>(position));
  if (available) *available = table->size - at;
  return d + at;
}
