// Model objects for the scene's tests and benchmarks, made by the ELF writer: one "Model" record (no
// render-method data, a bounding sphere) and the typed entries a test asks for ("Light", "IrradLight"
// blocks, "ComputationIndex", "GeoPrimState" images, "QVGL::TAR" images naming a shape).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/elf32_writer.h"

namespace scenetest {

struct Entry {
  std::string type, name;
  uint32_t bytes;
};

inline std::vector<uint8_t> modelObject(const std::string& model, float radius, const std::vector<Entry>& entries,
                                        bool badRelocation = false) {
  using W = testkit::Elf32Writer;
  W w;
  std::vector<uint8_t> record(224, 0);
  std::memcpy(&record[152], &radius, 4);
  const int models = w.Section(".models", record);
  w.Symbol(W::Typed("Model", model), models, 0);
  for (const Entry& e : entries) {
    std::vector<uint8_t> data(e.bytes, 0);
    if (e.type == "QVGL::TAR" && e.bytes >= 8) std::memcpy(&data[4], e.name.data(), std::min<size_t>(4, e.name.size()));
    const int section = w.Section(".data." + e.type + "." + e.name, data);
    w.Symbol(W::Typed(e.type, e.name), section, 0);
  }
  if (badRelocation) w.Relocation(models, 16, W::kR32, w.Symbol("&nobody::defines_this"));
  return w.Build();
}

}  // namespace scenetest
