// Loads arbitrary bytes as the save image of a run-time table store over a fixed database, and when the
// image is taken works the store: every row read by name, inserts with texts, updates that copy file
// records, deletes that give texts back, and a save that must load back to the same bytes.
// fuzz-deps: testkit database shell_tunables shell_system platform_file platform_memory platform_core host_os
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/db.h"
#include "testkit/db_writer.h"

namespace {

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    testkit::DbTable teams("teams");
    teams.Int("teamid").Int("slot").Float("rating").Text("name").Packed("level", 1, 20);
    for (int i = 0; i < 6; ++i) teams.Row({i, i % 2, 0.5 * i, "team" + std::to_string(i), 1 + i});
    testkit::DbTable other("other");
    other.Int("id").Text("note");
    other.Row({1, "x"});
    return testkit::DbImageWriter().Add(teams).Add(other).Build();
  }();
  return image;
}

struct Db {
  std::vector<uint8_t> buffer;
  DB::MemorySource source{nullptr, 0};
  DB::HeapAllocator allocator;
  DB::Interface db;
  DB::TableStore* store = nullptr;
  bool Open(bool startEmpty) {
    const std::vector<uint8_t>& image = Image();
    source = DB::MemorySource(image.data(), image.size());
    buffer.resize(image.size() + 16);
    if (!db.Create(&source, &allocator, buffer.data(), static_cast<int32_t>(buffer.size()), 4096, true)) return false;
    DB::StorePair pair = db.GetEngine()->CreateTableStore("teams", 1, 4, 96, startEmpty);
    if (!pair.store) return false;
    db.AttachStore(pair);
    store = pair.store;
    store->Release();  // the engine's slot keeps it
    return true;
  }
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> out(store->SaveSize());
    if (store->Save(out.data(), static_cast<uint32_t>(out.size())) != out.size()) __builtin_trap();
    return out;
  }
};

void ReadAll(DB::Interface& db) {
  static const char* const kColumns[] = {"teamid", "slot", "rating", "name", "level", "absent"};
  DB::ResultSetHandle rs = db.Query("teams").Execute();
  for (int32_t r = 0; r < rs.GetNumRows(); ++r) {
    DB::Row row = rs->GetRow(r);
    for (const char* c : kColumns) {
      (void)row.GetInt(c);
      (void)row.GetFloat(c);
      (void)row.GetString(c);
    }
  }
  (void)db.Query("teams").Where(DB::EqualsCondition("teamid", 3)).Count();
}

}  // namespace

#ifndef DBSTORE_WRITE_SEEDS
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool startEmpty : {false, true}) {
    Db d;
    if (!d.Open(startEmpty)) __builtin_trap();
    DB::Text error;
    DB::TableStore::LoadResult result = d.store->Load(data, static_cast<uint32_t>(size), &error);
    if (result == DB::TableStore::kBadImage && error.empty()) __builtin_trap();  // a refusal always says why
    ReadAll(d.db);
    if (result != DB::TableStore::kLoaded) continue;
    // Work the loaded store; everything must stay within its buffers.
    uint8_t op = size ? data[size - 1] : 0;
    d.db.BeginInsert(DB::RowKey("teamid", op % 9)).Into("teams").Set(DB::StringFieldSetter("name", "inserted"));
    d.db.Query("teams").Where(DB::GreaterCondition("teamid", op % 5)).Update(DB::StringFieldSetter("name", "upd"),
                                                                            DB::IntFieldSetter("level", op));
    d.db.Query("teams").Where(DB::EqualsCondition("slot", op & 1)).Delete();
    ReadAll(d.db);
    std::vector<uint8_t> saved = d.Save();
    Db again;
    if (!again.Open(startEmpty)) __builtin_trap();
    if (again.store->Load(saved.data(), static_cast<uint32_t>(saved.size()), &error) != DB::TableStore::kLoaded) {
      fprintf(stderr, "saved image refused: %s\n", error.c_str());
      __builtin_trap();
    }
    if (again.Save() != saved) __builtin_trap();
  }
  return 0;
}
#else
// Seed writer: images of a store copied from the file, of an empty one with texts, and of a full one.
int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : ".";
  auto write = [dir](const char* name, const std::vector<uint8_t>& bytes) {
    std::string path = std::string(dir) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  Db copy;
  copy.Open(false);
  write("copy.img", copy.Save());
  copy.db.BeginInsert(DB::RowKey("teamid", 9)).Into("teams").Set(DB::StringFieldSetter("name", "nine"));
  copy.db.Query("teams").Where(DB::EqualsCondition("teamid", 2)).Delete();
  write("copy_edited.img", copy.Save());
  Db empty;
  empty.Open(true);
  empty.db.Query("teams").Where(DB::EqualsCondition("teamid", 4)).Update(DB::StringFieldSetter("name", "four"));
  empty.db.BeginInsert(DB::RowKey()).Into("teams").Set(DB::StringFieldSetter("name", "auto"));
  empty.db.Query("teams").Where(DB::EqualsCondition("teamid", 1)).Delete();
  write("empty_texts.img", empty.Save());
  return 0;
}
#endif
