// Message tables: files, loaded whole, that map message ids to entries in one of several columns (such
// as languages). The memory-card messages and the movie subtitles come from such files.
//
// Layout (little-endian, byte offsets from the file start unless said):
//   0  u32 unused          4  u32 offset of the id index     8  u32 flags (bit 0: ids go through the index)
//   12 u16 column count    14 u16 initial current column            16 u32 offset of each column block
// Column block: 12 unused bytes, u32 entry count, then a u32 offset per entry from the block's start.
// Id index: 8 unused bytes, u32 id count, 4 unused bytes, then {u16 id, u16 position} sorted by id.
//
// Every count and offset is checked against the file size when the table is prepared, so a bad file is
// refused with a message instead of being read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

struct MSGTABLE {
  uint8_t* data;   // the file image, never written to
  size_t size;     // 0 for a table that was refused or freed
  bool owned;      // data was allocated by MSGTABLE_load
  // The current column starts as the file's field and is kept here from then on: writing it back into
  // the image could change a count that was checked already (blocks may overlap the header).
  uint16_t column;
};

enum { MSGTABLE_INFO_COLUMN = 0, MSGTABLE_INFO_COLUMNS = 1, MSGTABLE_INFO_ENTRIES = 2, MSGTABLE_INFO_INDEXED = 3 };

// Binds the file image (which must stay alive and is used in place) to table after checking it. False,
// with the reason printed on the alert channel, when the data is bad; the table is then empty.
bool MSGTABLE_prepare(MSGTABLE* table, void* file, size_t size);
// Reads a whole file into memory and prepares it. False when it cannot be read or is bad.
bool MSGTABLE_load(MSGTABLE* table, const char* path);
// Releases what MSGTABLE_load allocated and empties the table.
void MSGTABLE_free(MSGTABLE* table);
// With mode 0 the current column becomes column; a column the table does not have is ignored, as is any
// other mode.
void MSGTABLE_setcolumn(MSGTABLE* table, int mode, int column);
// 0: current column; 1: number of columns; 2: entries of the current column; 3: flags bit 0; other: 0.
uint32_t MSGTABLE_info(const MSGTABLE* table, int what);
// The entry of id in the current column, or nullptr. When available is given it receives the number of
// bytes from the entry to the end of the file, the most a reader of the entry may touch.
const uint8_t* MSGTABLE_find(const MSGTABLE* table, int32_t id, size_t* available = nullptr);
