// Small readers the sample tests share: the whole of a generated file and the four-character codes the
// scene files store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace sample_tests {

// The file's bytes; empty when it cannot be opened.
inline std::vector<uint8_t> bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A four-character code, its first character in the highest byte.
inline uint32_t code(const char* c) {
  return static_cast<uint32_t>(c[0]) << 24 | static_cast<uint32_t>(c[1]) << 16 | static_cast<uint32_t>(c[2]) << 8 |
         static_cast<uint32_t>(c[3]);
}

}  // namespace sample_tests
