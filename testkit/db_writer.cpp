/*
 * Turns table descriptions into one database image, where handles are byte offsets from the
 * image's start. DbTable gathers columns and rows; DbImageWriter::Build then appends texts, name
 * hashes, headers and records to one growing buffer and stores each offset where it is referred
 * to. BuildDbNameHash supplies the lookup for the table names and for each table's column names.
 */
#include "testkit/db_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

#include "database/types.h"
#include "testkit/bytes.h"

namespace testkit {

namespace {


void Align(std::vector<uint8_t>& out, size_t a) {
  while (out.size() % a) out.push_back(0);
}

}  // namespace

int DbBitWidth(int32_t v) { return DB::BitWidth(v); }

void DbPutBits(std::vector<uint8_t>& bytes, size_t bit, int width, uint32_t value) {
  if (width <= 0) return;
  size_t first = bit / 8;
  // WritePackedBits gets a bare pointer, so the bounds are checked here first. Bit 37, for
  // example, becomes byte 4, bit 5.
  if (first + static_cast<size_t>(DB::PackedByteCount(static_cast<int>(bit % 8), width)) > bytes.size())
    throw std::out_of_range("DbPutBits: field outside the record");
  DB::WritePackedBits(bytes.data() + first, static_cast<int>(bit % 8), width, value);
}

DbTable& DbTable::Int(const std::string& name) {
  // The last member is the declaration position. It survives the sorting in Build, which uses it
  // to find the column's value in a row.
  columns_.push_back({name, 0, 0, 0, columns_.size()});
  return *this;
}
DbTable& DbTable::Float(const std::string& name) {
  columns_.push_back({name, 1, 0, 0, columns_.size()});
  return *this;
}
DbTable& DbTable::Text(const std::string& name) {
  columns_.push_back({name, 2, 0, 0, columns_.size()});
  return *this;
}
DbTable& DbTable::Packed(const std::string& name, int32_t min, int32_t max) {
  columns_.push_back({name, 3, min, max, columns_.size()});
  return *this;
}
DbTable& DbTable::Row(std::vector<DbValue> values) {
  // The check is against the columns declared so far, so all columns must come before the first
  // row.
  if (values.size() != columns_.size()) throw std::runtime_error("db_writer: row of table " + name_ + " has the wrong number of values");
  rows_.push_back(std::move(values));
  return *this;
}

// For a name of the set, the two g slots it hashes to add up to its index, modulo 2^32. Other
// names also give some sum, so a lookup must still compare the name. Duplicate names collide under
// every seed pair and end in the exception.
DbNameHash BuildDbNameHash(const std::vector<std::string>& names) {
  DbNameHash hash;
  size_t n = names.size();
  // More than two slots per name keep the graph sparse, so that a seed pair without cycles is
  // likely: 3 names get 7 slots.
  uint32_t size = static_cast<uint32_t>(2 * n + 1);
  if (n == 0) {
    // One slot keeps g from being empty, so a hash modulo its size stays defined.
    hash.g.assign(1, 0);
    return hash;
  }
  // Seed search: the graph of edges (h1(name), h2(name)) must be acyclic, then g is assigned by walking
  // each tree so that every edge's two ends sum to its name's index.
  for (uint32_t attempt = 0; attempt < 100000; ++attempt) {
    uint32_t s1 = attempt * 2654435761u + 1, s2 = attempt * 40503u + 0x9E3779B9u;
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> adjacent(size);
    bool bad = false;
    std::map<std::pair<uint32_t, uint32_t>, int> seen;
    for (size_t i = 0; i < n && !bad; ++i) {
      uint32_t a = DB::HashNameRaw(names[i].data(), names[i].size(), s1) % size,
               b = DB::HashNameRaw(names[i].data(), names[i].size(), s2) % size;
      // A name whose two slots coincide, or two names sharing the same pair in either order,
      // already form a cycle.
      if (a == b || seen[{std::min(a, b), std::max(a, b)}]++) bad = true;
      adjacent[a].push_back({b, static_cast<int32_t>(i)});
      adjacent[b].push_back({a, static_cast<int32_t>(i)});
    }
    if (bad) continue;
    std::vector<int32_t> g(size, 0);
    std::vector<int> state(size, 0);  // 0 unvisited, 1 visited
    for (uint32_t root = 0; root < size && !bad; ++root) {
      if (state[root]) continue;
      state[root] = 1;
      std::vector<std::pair<uint32_t, int32_t>> stack{{root, -1}};  // vertex, edge used to reach it
      while (!stack.empty() && !bad) {
        auto [v, via] = stack.back();
        stack.pop_back();
        for (auto [w, edge] : adjacent[v]) {
          // The edge is compared by name index; without this skip the already visited parent would
          // pass for a cycle.
          if (edge == via) continue;
          if (state[w]) {
            bad = true;  // a cycle
            break;
          }
          state[w] = 1;
          // Solves g[v] + g[w] = edge: with g[v] = 5 and edge 2, g[w] becomes -3. Unsigned
          // arithmetic lets large values wrap without overflow.
          g[w] = static_cast<int32_t>(static_cast<uint32_t>(edge) - static_cast<uint32_t>(g[v]));
          stack.push_back({w, edge});
        }
      }
    }
    if (bad) continue;
    hash.seed1 = s1;
    hash.seed2 = s2;
    hash.g = g;
    return hash;
  }
  throw std::runtime_error("db_writer: no seeds found for the name hash");
}

DbImageWriter& DbImageWriter::Add(const DbTable& table) {
  tables_.push_back(table);
  return *this;
}

std::vector<uint8_t> DbImageWriter::Build() const {
  std::vector<uint8_t> out;
  size_t n = tables_.size();
  // The 16-byte header is followed by one handle slot per table, filled once that table has been
  // placed.
  out.resize(16 + 4 * n, 0);
  putLe32(out, 0, static_cast<uint32_t>(n));  // free bytes: the table count, for readers of dumps

  std::map<std::string, uint32_t> texts;
  // Writes a 16-bit length and the bytes, without a terminator, and returns the offset. Equal
  // strings share one object across the whole image.
  auto text = [&](const std::string& s) -> uint32_t {
    auto it = texts.find(s);
    if (it != texts.end()) return it->second;
    if (s.size() > 65535) throw std::runtime_error("db_writer: text longer than 65535 bytes");
    Align(out, 2);
    uint32_t h = static_cast<uint32_t>(out.size());
    out.push_back(static_cast<uint8_t>(s.size()));
    out.push_back(static_cast<uint8_t>(s.size() >> 8));
    out.insert(out.end(), s.begin(), s.end());
    texts[s] = h;
    return h;
  };
  auto nameHash = [&](const std::vector<std::string>& names) -> uint32_t {
    DbNameHash h = BuildDbNameHash(names);
    Align(out, 4);
    uint32_t at = static_cast<uint32_t>(out.size());
    out.resize(out.size() + 12 + 4 * h.g.size());
    putLe32(out, at, h.seed1);
    putLe32(out, at + 4, h.seed2);
    putLe32(out, at + 8, static_cast<uint32_t>(h.g.size()));
    for (size_t i = 0; i < h.g.size(); ++i) putLe32(out, at + 12 + 4 * i, static_cast<uint32_t>(h.g[i]));
    return at;
  };

  std::vector<std::string> tableNames;
  for (const auto& t : tables_) tableNames.push_back(t.name_);
  putLe32(out, 12, nameHash(tableNames));

  for (size_t ti = 0; ti < n; ++ti) {
    const DbTable& t = tables_[ti];
    std::vector<DbTable::Column> cols = t.columns_;
    // Being stable, the sort keeps declaration order within a kind. The column hash is built from
    // this sorted list, so it yields positions in the image, not in the declaration.
    std::stable_sort(cols.begin(), cols.end(), [](const auto& a, const auto& b) { return a.kind < b.kind; });
    int counts[4] = {0, 0, 0, 0};
    for (const auto& c : cols) counts[c.kind]++;
    size_t words = counts[0] + counts[1] + counts[2];
    size_t bits = 0;
    // The unsigned subtraction allows a range as wide as the whole int32_t without overflow.
    for (const auto& c : cols)
      if (c.kind == 3) bits += DbBitWidth(static_cast<int32_t>(static_cast<uint32_t>(c.max) - static_cast<uint32_t>(c.min)));
    uint32_t recordSize = static_cast<uint32_t>(4 * words + (bits + 7) / 8 + t.padding_);
    // Two word columns and 11 packed bits without padding give 8 + 2 = 10 bytes, rounded up to 12.
    recordSize = (recordSize + 3) & ~3u;
    if (recordSize == 0) recordSize = 4;

    uint32_t nameHandle = text(t.name_);
    std::vector<uint32_t> columnNames;
    std::vector<std::string> colNameList;
    for (const auto& c : cols) {
      columnNames.push_back(text(c.name));
      colNameList.push_back(c.name);
    }
    // Records: encode, then sort by the integer columns.
    std::vector<std::vector<uint8_t>> records;
    for (const auto& row : t.rows_) {
      std::vector<uint8_t> r(recordSize, 0);
      // Packed fields start right after the last word column and follow each other without gaps.
      size_t bit = 4 * words * 8;
      size_t word = 0;
      for (const auto& c : cols) {
        const DbValue& v = row[c.declared];
        if (c.kind == 0) {
          putLe32(r, 4 * word++, static_cast<uint32_t>(v.kind == DbValue::kFloat ? static_cast<int32_t>(v.f) : v.i));
        } else if (c.kind == 1) {
          float f = v.kind == DbValue::kFloat ? v.f : static_cast<float>(v.i);
          uint32_t b;
          memcpy(&b, &f, 4);
          putLe32(r, 4 * word++, b);
        } else if (c.kind == 2) {
          // Texts are appended to the image here while the records wait in their own vector, so
          // the records can later be written as one unbroken run.
          putLe32(r, 4 * word++, text(v.kind == DbValue::kText ? v.s : std::to_string(v.i)));
        } else {
          int width = DbBitWidth(static_cast<int32_t>(static_cast<uint32_t>(c.max) - static_cast<uint32_t>(c.min)));
          // Clamping keeps the stored distance from min within the range: for 10 to 20, a value of
          // 25 is stored as 10. It needs min <= max.
          int32_t value = std::clamp(v.i, c.min, c.max);
          DbPutBits(r, bit, width, static_cast<uint32_t>(value) - static_cast<uint32_t>(c.min));
          bit += width;
        }
      }
      records.push_back(std::move(r));
    }
    if (sort_) {
      // The first declared integer column is the main key and later ones break ties, compared as
      // signed values. Rows with equal keys, or without integer columns, keep their order.
      std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        for (int k = 0; k < counts[0]; ++k) {
          int32_t x, y;
          memcpy(&x, &a[4 * k], 4);
          memcpy(&y, &b[4 * k], 4);
          if (x != y) return x < y;
        }
        return false;
      });
    }
    uint32_t colHash = nameHash(colNameList);
    Align(out, 4);
    uint32_t header = static_cast<uint32_t>(out.size());
    // 28 fixed bytes, a min and max pair per packed column and a name handle per column: five
    // columns, two of them packed, take 28 + 16 + 20 = 64.
    out.resize(out.size() + 28 + 8 * counts[3] + 4 * cols.size());
    putLe32(out, header, nameHandle);
    putLe32(out, header + 4, colHash);
    putLe32(out, header + 8, recordSize);
    for (int k = 0; k < 4; ++k) putLe32(out, header + 12 + 4 * k, static_cast<uint32_t>(counts[k]));
    size_t p = 0;
    for (const auto& c : cols) {
      if (c.kind != 3) continue;
      putLe32(out, header + 28 + 8 * p, static_cast<uint32_t>(c.min));
      putLe32(out, header + 32 + 8 * p, static_cast<uint32_t>(c.max));
      ++p;
    }
    for (size_t c = 0; c < cols.size(); ++c) putLe32(out, header + 28 + 8 * counts[3] + 4 * c, columnNames[c]);
    Align(out, 4);
    // The table's handle points at the record count; the header offset follows, and the records
    // start 8 bytes after the handle.
    uint32_t tableHandle = static_cast<uint32_t>(out.size());
    out.resize(out.size() + 8);
    putLe32(out, tableHandle, static_cast<uint32_t>(records.size()));
    putLe32(out, tableHandle + 4, header);
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    putLe32(out, 16 + 4 * ti, tableHandle);
  }
  Align(out, 4);
  return out;
}

}  // namespace testkit
