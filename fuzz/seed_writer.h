// Seeds written by the harness itself: run once with ZEVO_WRITE_SEEDS naming a folder (for example
// `ZEVO_WRITE_SEEDS=fuzz/corpus/sndpcm build/fuzz/fuzz/fuzz_sndpcm -runs=1`), it writes its seed corpus
// there, so that the corpus is made from readable sources and can be made again when a format moves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fuzzseeds {

using Seeds = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

// Writes the seeds when asked; call it once, from the harness's first input.
inline void writeIfAsked(const Seeds& seeds) {
  const char* folder = std::getenv("ZEVO_WRITE_SEEDS");
  if (folder == nullptr || folder[0] == '\0') return;
  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(folder) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
  }
}

// Raw bytes from a list of byte values.
inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

}  // namespace fuzzseeds
