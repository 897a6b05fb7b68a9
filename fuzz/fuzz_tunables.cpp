// Tunable text, registry text and command-line arguments from arbitrary bytes: every key stored is
// found by name and prints within its room, and a bound integer holds the value stored under its key.
// fuzz-deps: foundation_tunables
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "foundation/tunables/sources.h"

namespace {

MirelinHandler g_handler = [](const char*, const char*) {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small arena, so that full-arena and full-table paths are reached too.
  static std::vector<uint64_t> block((Mirelin::TableBytes(32) + 4096) / 8 + 1);
  Mirelin db;
  if (!db.InitInPlace(32, block.data(), Mirelin::TableBytes(32) + 4096, nullptr, 8, Mirelin::kCopyPrefixes)) {
    return 0;
  }
  db.SetFunction("FN", &g_handler);
  int32_t bound = 0;
  float boundFloat = 0.0f;
  const char* boundText = nullptr;
  db.BindInt("A", &bound);
  db.SetFloat("F", 1.0f);
  db.BindFloat("F", &boundFloat);
  db.SetString("S", "text");
  db.BindString("S", &boundText);

  const char* text = reinterpret_cast<const char*>(data);
  db.ParseText(text, size, size > 0 && (data[0] & 1) ? "prefix" : nullptr);
  LoadRegistryText(db, text, size, "K", nullptr);

  // The same bytes as command-line arguments, split at zero bytes.
  std::string copy(text, size);
  std::vector<const char*> args;
  for (size_t start = 0; start < copy.size();) {
    args.push_back(copy.c_str() + start);
    start += std::strlen(copy.c_str() + start) + 1;
  }
  ParseCommandLineTunables(db, static_cast<int>(args.size()), args.data(), nullptr);

  char out[64];
  MirelinIterator it;
  db.BeginIteration(&it, "*");
  for (const char* key = it.Next(); key != nullptr; key = it.Next()) {
    if (!db.Exists(key)) std::abort();  // every key the iteration gives is found by name
    db.ValueToText(key, out, sizeof out);
    if (strnlen(out, sizeof out) == sizeof out) std::abort();
    int32_t found;
    db.GetListInt(key, 1, 0, &found);
  }
  // A bound variable follows what is stored under its key.
  int32_t stored = 0;
  if (db.GetIntIf("A", &stored) && stored != bound) std::abort();
  if (boundText != nullptr) (void)std::strlen(boundText);
  return 0;
}
