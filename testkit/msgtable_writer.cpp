/*
 * Writes a 16-byte header, one offset per column, the column blocks and, last, the id index.
 * Column offsets count from the file start, while entry offsets count from their own block; both
 * are taken from the growing buffer's size just before the bytes are appended.
 */
#include "testkit/msgtable_writer.h"

#include "testkit/bytes.h"

namespace testkit {

std::vector<uint8_t> write_msgtable(const MsgTableLayout& layout) {
  std::vector<uint8_t> out(16 + 4 * layout.columns.size(), 0);
  putLe32(out, 8, layout.indexed ? 1u : 0u);
  putLe16(out, 12, static_cast<uint32_t>(layout.columns.size()));
  putLe16(out, 14, layout.currentColumn);
  for (size_t c = 0; c < layout.columns.size(); ++c) {
    const auto& entries = layout.columns[c];
    size_t block = out.size();
    putLe32(out, 16 + 4 * c, static_cast<uint32_t>(block));
    out.resize(block + 16 + 4 * entries.size(), 0);
    putLe32(out, block + 12, static_cast<uint32_t>(entries.size()));
    for (size_t e = 0; e < entries.size(); ++e) {
      // With two entries the first offset is 16 + 4 * 2 = 24, just past the offset list.
      putLe32(out, block + 16 + 4 * e, static_cast<uint32_t>(out.size() - block));
      out.insert(out.end(), entries[e].begin(), entries[e].end());
    }
  }
  // The flag alone decides: with no ids it still writes an index with a zero count.
  if (layout.indexed) {
    size_t index = out.size();
    putLe32(out, 4, static_cast<uint32_t>(index));
    out.resize(index + 16 + 4 * layout.ids.size(), 0);
    putLe32(out, index + 8, static_cast<uint32_t>(layout.ids.size()));
    for (size_t i = 0; i < layout.ids.size(); ++i) {
      putLe16(out, index + 16 + 4 * i, layout.ids[i].first);
      putLe16(out, index + 16 + 4 * i + 2, layout.ids[i].second);
    }
  }
  return out;
}

}  // namespace testkit
