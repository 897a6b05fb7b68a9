// Opens arbitrary bytes as a database image, whole and through a small page buffer, and when the image
// is accepted runs queries over every table: all rows, a key condition, an optional join, a sort and
// equalities through column indexes, reading every column of every row by name. Opened both ways, one
// image must give the same answers.
// fuzz-deps: database platform_core host_os
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "database/query.h"
#include "database/source.h"

namespace {

// What the queries found, so that the two ways of reading one image can be compared.
using Digest = std::vector<int64_t>;

Digest Exercise(DB::Interface& db) {
  Digest seen;
  DB::Engine* engine = db.GetEngine();
  int32_t tables = engine->TableCount();
  seen.push_back(tables);
  for (int32_t t = 0; t < tables && t < 16; ++t) {
    engine->MakeCurrent();
    const DB::TableInfo* info = engine->Table(t);
    DB::Text name = engine->TableName(info);
    std::vector<DB::Text> columns;
    for (int32_t c = 0; c < info->nColumns && c < 32; ++c) columns.push_back(engine->ColumnName(info, c));
    DB::QueryHandle q = db.Query(name.c_str());
    if (t + 1 < tables) q.JoinOptional(engine->TableName(engine->Table(t + 1)).c_str());
    DB::ResultSetHandle rs = q.Execute();
    int32_t rows = rs.GetNumRows();
    seen.push_back(rows);
    for (int32_t r = 0; r < rows && r < 64; ++r) {
      DB::Row row = rs->GetRow(r);
      for (const DB::Text& c : columns) {
        seen.push_back(row.GetInt(c.c_str()));
        (void)row.GetFloat(c.c_str());
        (void)row.GetString(c.c_str());
        seen.push_back(row.IsNull(c.c_str()));
      }
    }
    if (!columns.empty()) rs->SortBy(columns[0].c_str());
    if (info->nInt > 0 && rows > 0) {
      int32_t key = rs->GetRow(rows / 2).GetInt(columns[0].c_str());
      DB::OrCondition either(DB::EqualsCondition(columns[0].c_str(), key),
                             DB::NotEqualsCondition(columns[0].c_str(), key + 1));
      seen.push_back(db.Query(name.c_str()).Where(either).Count());
      seen.push_back(db.Query(name.c_str()).Where(DB::GreaterCondition(columns[0].c_str(), key)).Execute().GetNumRows());
    }
    // Indexes of the first columns, and queries that start from one of them.
    for (size_t c = 0; c < columns.size() && c < 4; ++c) {
      if (!db.CreateIndex(name.c_str(), columns[c].c_str())) continue;
      int32_t v = rows > 0 ? rs->GetRow(0).GetInt(columns[c].c_str()) : 0;
      DB::AndCondition both(DB::EqualsCondition(columns[c].c_str(), v), DB::GreaterCondition(columns[0].c_str(), 0));
      (void)db.Query(name.c_str()).Where(both).Execute().GetNumRows();
      int32_t next = static_cast<int32_t>(static_cast<uint32_t>(v) + 1);
      (void)db.Query(name.c_str()).Where(DB::EqualsCondition(columns[c].c_str(), next)).Count();
    }
    seen.push_back(db.Query(name.c_str()).Count());
  }
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  DB::MemorySource source(data, size);
  DB::HeapAllocator allocator;
  Digest whole, paged;
  bool wholeOpen = false, pagedOpen = false;
  {
    std::vector<uint8_t> buffer(size + 1);
    DB::Interface db;
    wholeOpen = db.Create(&source, &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 256, true);
    if (wholeOpen) whole = Exercise(db);
  }
  {
    std::vector<uint8_t> buffer(512);
    DB::Interface db;
    pagedOpen = db.Create(&source, &allocator, buffer.data(), 512, 256, false);
    if (pagedOpen) paged = Exercise(db);
  }
  // Read whole or through pages, one image gives the same answers.
  if (wholeOpen && pagedOpen && whole != paged) std::abort();
  return 0;
}
