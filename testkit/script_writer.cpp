/*
 * Builds the bytes of a script file from script definitions, and parses such bytes back while
 * measuring what each script expands to. When writing, the node trees are serialized first and the
 * names they use are gathered in one shared string list, so the header and string table can be put
 * together only afterwards. When reading, the records are walked in order to find where the
 * strings begin, then each body is replayed by a cursor that counts nodes and bytes. The node
 * layouts in writeNode and Expansion::node mirror each other and must change together.
 */
#include "testkit/script_writer.h"

#include <cstring>
#include <map>
#include <stdexcept>

#include "testkit/bytes.h"

namespace testkit {

// The weight goes into the 32-bit value field because writeNode writes it as a full word, unlike a
// shot's weight, which is a 16-bit field in d.
ScriptNodeDef ScriptNodeDef::transition(int16_t kind, int16_t duration, int32_t weight) {
  ScriptNodeDef n;
  n.code = SCRIPT_TRANSITION;
  n.a = kind;
  n.b = duration;
  n.value = weight;
  return n;
}

ScriptNodeDef ScriptNodeDef::shotLeaf(const std::string& name, int16_t start, int16_t end, int16_t weight, bool shown) {
  ScriptNodeDef n;
  n.code = SCRIPT_SHOT;
  n.shot = name;
  n.b = start;
  n.c = end;
  n.d = weight;
  n.shown = shown;
  return n;
}

// The kind takes field a, so the arguments a, b and c land one field further on, in b, c and d.
ScriptNodeDef ScriptNodeDef::event(int16_t kind, int16_t a, int16_t b, int16_t c) {
  ScriptNodeDef n;
  n.code = SCRIPT_EVENT;
  n.a = kind;
  n.b = a;
  n.c = b;
  n.d = c;
  return n;
}

// Children reach the file only when the code lies in 100 to 117, since writeNode picks the layout
// by code alone.
ScriptNodeDef ScriptNodeDef::condition(uint32_t code, int32_t value, std::vector<ScriptNodeDef> children) {
  ScriptNodeDef n;
  n.code = code;
  n.value = value;
  n.children = std::move(children);
  return n;
}

namespace {

// Low byte first. The parameter is wider than the field so that counts, lengths and string indices
// are range-checked here rather than cut off: 32767 passes, 32768 throws.
void le16(std::vector<uint8_t>& out, int32_t v) {
  if (v < INT16_MIN || v > INT16_MAX) throw std::invalid_argument("value does not fit 16 bits: " + std::to_string(v));
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Gives each distinct string a dense index in order of first use. The map finds the index and the
// list keeps the order in which the table is written.
class Strings {
 public:
  int32_t index(const std::string& s) {
    // The candidate index is the list's size before the push, and emplace ignores it for a known
    // string. Asking for "a", "b", "a" gives 0, 1, 0.
    auto [it, added] = ids_.emplace(s, static_cast<int32_t>(list_.size()));
    if (added) list_.push_back(s);
    return it->second;
  }
  const std::vector<std::string>& list() const { return list_; }

 private:
  std::map<std::string, int32_t> ids_;
  std::vector<std::string> list_;
};

// Writes the node before its children. A transition, shot or event takes 12 bytes, and a condition
// takes 12 plus its subtrees, so a condition over two shots takes 36. Any other code writes just
// its 4-byte code word, which Expansion::node accepts as an empty node.
void writeNode(const ScriptNodeDef& n, Strings& strings, std::vector<uint8_t>& out) {
  appendLe32(out, n.code);
  if (n.code == SCRIPT_TRANSITION) {
    le16(out, n.a);
    le16(out, n.b);
    appendLe32(out, static_cast<uint32_t>(n.value));
  } else if (n.code == SCRIPT_SHOT) {
    const int32_t id = strings.index(n.shot);
    le16(out, n.shown ? -id : id);
    le16(out, n.b);
    le16(out, n.c);
    le16(out, n.d);
  } else if (n.code == SCRIPT_EVENT) {
    for (int16_t v : {n.a, n.b, n.c, n.d}) le16(out, v);
  } else if (n.code >= SCRIPT_CONDITION_FIRST && n.code <= SCRIPT_CONDITION_LAST) {
    appendLe32(out, static_cast<uint32_t>(n.value));
    appendLe32(out, static_cast<uint32_t>(n.children.size()));
    for (const ScriptNodeDef& child : n.children) writeNode(child, strings, out);
  }
}

}  // namespace

std::vector<uint8_t> writeScriptFile(const std::vector<ScriptDef>& scripts) {
  Strings strings;
  std::vector<uint8_t> records;
  for (const ScriptDef& s : scripts) {
    // Indexed before the body is written, so the first script's name gets index 0. Zero has no
    // negative form to mark a shown shot, and a shot with a different name gets 1 or more.
    const int32_t name = strings.index(s.name);
    // The body has its own buffer because its length is written ahead of it. That length is a
    // 16-bit field, so a body above 32767 bytes throws.
    std::vector<uint8_t> body;
    for (const ScriptNodeDef& root : s.roots) writeNode(root, strings, body);
    le16(records, name);
    le16(records, s.h1);
    le16(records, s.situation);
    le16(records, s.variant);
    le16(records, static_cast<int32_t>(s.roots.size()));
    le16(records, static_cast<int32_t>(body.size()));
    records.insert(records.end(), body.begin(), body.end());
  }
  std::vector<uint8_t> out;
  // The header can be written only now, as the number of strings is not known until the last
  // script has been serialized.
  le16(out, 0);
  le16(out, static_cast<int32_t>(scripts.size()));
  le16(out, static_cast<int32_t>(strings.list().size()));
  le16(out, 0);
  out.insert(out.end(), records.begin(), records.end());
  for (const std::string& s : strings.list()) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  return out;
}

namespace {

// Little-endian access to the file bytes. It holds a reference, so the vector must outlive it. The
// number readers do not check bounds: callers ask has() first or stay within a range already
// checked.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& f) : f_(f) {}
  // Compares by subtraction after testing at, so a large n cannot wrap around as at + n could.
  bool has(size_t at, size_t n) const { return at <= f_.size() && f_.size() - at >= n; }
  int32_t i16(size_t at) const {
    // The cast through 16 bits restores the sign, so the bytes FF FF read as -1.
    return static_cast<int16_t>(static_cast<uint16_t>(f_[at] | (f_[at + 1] << 8)));
  }
  uint32_t u32(size_t at) const {
    return static_cast<uint32_t>(f_[at]) | static_cast<uint32_t>(f_[at + 1]) << 8 |
           static_cast<uint32_t>(f_[at + 2]) << 16 | static_cast<uint32_t>(f_[at + 3]) << 24;
  }
  const std::vector<uint8_t>& f_;
};

// A cursor over one script's body that adds up its expanded size. It keeps at <= end, which is why
// end - at cannot wrap. After a failure, fault holds the reason and the counters are partial.
struct Expansion {
  Expansion(const Reader& reader, size_t from, size_t to) : r(reader), at(from), end(to) {}
  const Reader& r;
  size_t at, end;
  int32_t nodes = 0, bytes = 0;
  std::vector<int32_t> shotIndexes;
  std::string fault;

  bool word(uint32_t* out) {
    if (end - at < 4) return false;
    *out = r.u32(at);
    at += 4;
    return true;
  }
  // One node and its subtree, as the library expands it: 32 bytes per node, 4 per child reference.
  bool node(int depth) {
    // Bounds the recursion, since nesting depth comes from the file. Roots start at depth 0.
    if (depth > 64) return failed("trees nested deeper than 64");
    uint32_t code;
    if (!word(&code)) return failed("the body ends inside a node");
    ++nodes;
    bytes += 32;
    if (code == SCRIPT_TRANSITION || code == SCRIPT_EVENT) {
      uint32_t w;
      // Both payload words are skipped unread, as only their presence matters for the size.
      return (word(&w) && word(&w)) || failed("the body ends inside a leaf");
    }
    if (code == SCRIPT_SHOT) {
      if (end - at < 8) return failed("the body ends inside a shot");
      const int32_t id = r.i16(at);
      // The sign only marks a shown shot, so the plain index is kept. The name is looked up later,
      // once the trees have been walked.
      shotIndexes.push_back(id < 0 ? -id : id);
      at += 8;
      return true;
    }
    if (code >= SCRIPT_CONDITION_FIRST && code <= SCRIPT_CONDITION_LAST) {
      uint32_t value, count;
      if (!word(&value) || !word(&count)) return failed("the body ends inside a condition");
      // Each child needs at least its code word: the count is checked before it is trusted.
      if (count > (end - at) / 4) return failed("a condition counts more children than the body holds");
      // The count check above also keeps this sum small: a body of at most 32767 bytes allows no
      // more than 8191 children per condition.
      bytes += 4 * static_cast<int32_t>(count);
      // A failing child has already set fault, so its message is passed up unchanged.
      for (uint32_t i = 0; i < count; ++i)
        if (!node(depth + 1)) return false;
    }
    return true;  // any other code: an empty node without payload
  }
  bool failed(const std::string& why) {
    fault = why;
    return false;
  }
};

}  // namespace

std::vector<ScriptInfo> readScriptFile(const std::vector<uint8_t>& file) {
  const Reader r(file);
  if (!r.has(0, 8)) throw std::runtime_error("script file: shorter than its 8-byte header");
  const int32_t count = r.i16(2), stringCount = r.i16(4);
  if (count < 0 || count > kScriptMaxScripts)
    throw std::runtime_error("script file: " + std::to_string(count) + " scripts (the library holds 0 to 80)");
  if (stringCount < 0) throw std::runtime_error("script file: a negative string count");
  // Offsets and header words of one record. The fields are filled by position below, so their
  // order must match that initializer.
  struct Record {
    size_t body;
    int32_t name, h1, situation, variant, roots, length;
  };
  std::vector<Record> records;
  // Each record's length leads to the next one, and the string table starts where the last body
  // ends. This is why all records are walked before any name can be resolved.
  size_t at = 8;
  for (int32_t i = 0; i < count; ++i) {
    if (!r.has(at, 12)) throw std::runtime_error("script " + std::to_string(i) + ": the record header runs past the file");
    Record rec{at + 12, r.i16(at), r.i16(at + 2), r.i16(at + 4), r.i16(at + 6), r.i16(at + 8), r.i16(at + 10)};
    if (rec.roots < 0 || rec.length < 0 || !r.has(rec.body, static_cast<size_t>(rec.length)))
      throw std::runtime_error("script " + std::to_string(i) + ": a negative count or a body past the file");
    records.push_back(rec);
    at = rec.body + static_cast<size_t>(rec.length);
  }
  std::vector<std::string> strings;
  for (int32_t i = 0; i < stringCount; ++i) {
    const void* nul = at < file.size() ? std::memchr(file.data() + at, 0, file.size() - at) : nullptr;
    if (!nul) throw std::runtime_error("script file: string " + std::to_string(i) + " is not terminated");
    const size_t end = static_cast<const uint8_t*>(nul) - file.data();
    strings.emplace_back(reinterpret_cast<const char*>(file.data() + at), end - at);
    at = end + 1;
  }
  // Drops the sign before the range check. It throws out_of_range without context, and the callers
  // turn that into a runtime_error that names the script.
  auto text = [&](int32_t id) -> const std::string& {
    if (id < 0) id = -id;
    if (id >= stringCount) throw std::out_of_range("string index");
    return strings[static_cast<size_t>(id)];
  };

  std::vector<ScriptInfo> out;
  for (size_t i = 0; i < records.size(); ++i) {
    const Record& rec = records[i];
    std::string where = "script " + std::to_string(i);
    ScriptInfo info;
    try {
      info.name = text(rec.name);
    } catch (const std::out_of_range&) {
      throw std::runtime_error(where + ": its name is not in the string table");
    }
    where += " (" + info.name + ")";
    info.situation = rec.situation;
    info.variant = rec.variant;
    info.roots = rec.roots;
    Expansion e(r, rec.body, rec.body + static_cast<size_t>(rec.length));
    // The header and root references are counted up front and node() adds the rest. One root
    // condition over two shots comes to 280 + 4 + 3 * 32 + 2 * 4 = 388 bytes.
    e.bytes = kScriptDescriptorHeader + 4 * rec.roots;
    // A root count too high for the body fails inside node(), because each root needs at least its
    // 4-byte code word.
    for (int32_t root = 0; root < rec.roots; ++root)
      if (!e.node(0)) throw std::runtime_error(where + ": " + e.fault);
    // Bytes left over mean that the root count and the body length disagree.
    if (e.at != e.end) throw std::runtime_error(where + ": the trees end before the body does");
    // A root that is a single leaf costs 36 bytes, so 1727 of them fit (62452 bytes) and 1728 do
    // not (62488).
    if (e.bytes > kScriptDescriptorBytes)
      throw std::runtime_error(where + ": expands to " + std::to_string(e.bytes) + " bytes, more than the " +
                               std::to_string(kScriptDescriptorBytes) + " of the descriptor buffer");
    // Names are listed in the order the shots occur in the trees, and a shot used twice is listed
    // twice.
    for (int32_t id : e.shotIndexes) {
      try {
        info.shots.push_back(text(id));
      } catch (const std::out_of_range&) {
        throw std::runtime_error(where + ": a shot's name is not in the string table");
      }
    }
    info.nodes = e.nodes;
    info.descriptorBytes = e.bytes;
    out.push_back(std::move(info));
  }
  return out;
}

}  // namespace testkit
