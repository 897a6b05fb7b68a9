// The twenty-four run-time tables of the databases, with their save images.
#pragma once

#include <cstddef>
#include <cstdint>

namespace DB {

class Engine;
class TableStore;

constexpr int32_t kRuntimeTableCount = 24;
struct RuntimeTableDef {
  int32_t database;  // 0 game, 1 language, 2 meta
  const char* name;
  bool fixedCapacity;
  int32_t keptValue;
  bool startsWithFileRows;
  int32_t rowCapacity;
  int32_t textBytes;
  Engine* engine;
  TableStore* store;  // one counted reference
};
const RuntimeTableDef& GetRuntimeTableDef(int32_t index);

void CreateRuntimeTables();
void BindRuntimeTables();
void ResetRuntimeTables();
void ReleaseRuntimeTables();
// Rows of the store of that name; -1 when no run-time table has the name.
int32_t GetRuntimeRowCount(const char* name);
bool IsTeamDataTable(const char* name);

// Save images: the stores' blocks in list order, each in a slot of its SaveSize. The packed form (not
// uncompressed) is the blocks packed whole. Loads check every block before any store changes: a bad
// or short image is refused with a message and every store keeps its rows.
constexpr uint32_t kRuntimeTablesPackedRoom = 430080;
uint32_t GetRuntimeTablesSaveSize(bool exact);
// The bytes written (0 on failure: the buffer is too small, or packing failed).
uint32_t SaveRuntimeTables(uint8_t* buffer, uint32_t size, bool uncompressed);
bool LoadRuntimeTables(const uint8_t* buffer, uint32_t size, bool uncompressed);
uint32_t GetTeamDataSaveSize();
uint32_t SaveTeamData(uint8_t* buffer, uint32_t size);
bool LoadTeamData(const uint8_t* buffer, uint32_t size);


}  // namespace DB
