// Writes message-table files: columns of entries (each entry's bytes as given) and an optional id index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct MsgTableLayout {
  // columns[c][p]: the bytes of entry p of column c (write the terminator yourself).
  std::vector<std::vector<std::string>> columns;
  // When not empty, the file carries an id index: {id, position} pairs, written in the order given.
  std::vector<std::pair<uint16_t, uint16_t>> ids;
  bool indexed = false;
  uint16_t currentColumn = 0;
};

std::vector<uint8_t> write_msgtable(const MsgTableLayout& layout);

}  // namespace testkit
