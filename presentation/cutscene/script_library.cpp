/*
 * Loads the cut-scene script file, checks it once, and serves its scripts, strings and per-shot
 * "shown" marks from global state. ScriptLibrary_create runs the full check before Build, because
 * Build, expandNode and the mark walk read the file without bounds tests of their own. Entries,
 * strings and node payloads are pointers into the caller's file image, which must stay in place
 * and unchanged until ScriptLibrary_destroy. ScriptEntry_expand turns one script at a time into a
 * node tree in a single shared store, and the marks live outside that store, so they outlast each
 * expansion.
 */
#include "presentation/cutscene/script_library.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/system/tunable.h"
#include "platform/core/sys.h"

namespace {

Tunable<int32_t> kDisableNis{"DISABLE_NIS"};

PRES::ScriptLibrary* g_library = nullptr;

// The one descriptor and its storage, sized by the counts the file's room allows.
struct DescriptorStore {
  ScriptDescriptor descriptor;
  ScriptNode nodes[SCRIPT_MAX_NODES];
  // The root pointers take the first slots; each condition then claims one contiguous run for its
  // children.
  ScriptNode* refs[SCRIPT_MAX_REFS];
  int32_t nodesUsed = 0, refsUsed = 0;
  // Names the entry whose tree the store now holds. It must be cleared or replaced whenever the
  // nodes stop matching it.
  const ScriptEntry* expanded = nullptr;  // the one-entry cache
};
DescriptorStore* g_store = nullptr;

// One "shown" mark per 32-bit word of the file; only the words that start a shot payload are used.
std::vector<uint8_t> g_marks;

// Values are put together byte by byte because records need not be aligned in the file; this also
// fixes the byte order as little-endian on every host.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void fail(char* error, size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes nothing when the caller passes no buffer, so a check can be run for its result alone.
// Long messages are cut to errorSize.
void fail(char* error, size_t errorSize, const char* format, ...) {
  if (error == nullptr || errorSize == 0) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(error, errorSize, format, args);
  va_end(args);
}

// Checks one script body: h4 trees inside `length` bytes, each payload inside, child counts that the
// remaining words can hold, string indexes inside the table, and the descriptor's room.
bool checkBody(const uint8_t* body, int32_t length, int32_t roots, int32_t strings, int32_t script, char* error,
               size_t errorSize) {
  // Running size of the expanded tree: the header, 4 per root, 32 per node and 4 per child
  // pointer. One root condition with two empty children costs the header + 4 + 32 + 8 + 64, that
  // is 108 above the header.
  int64_t units = SCRIPT_DESCRIPTOR_HEADER + 4 * static_cast<int64_t>(roots);
  if (units > SCRIPT_DESCRIPTOR_BYTES) {
    fail(error, errorSize, "script %d: %d trees do not fit the descriptor", script, roots);
    return false;
  }
  // Nodes still to read at each open level (the first level holds the roots).
  std::vector<int32_t> pending;
  // An explicit stack replaces recursion, so nesting in an unchecked file cannot use up the call
  // stack. A root condition with two children turns the stack from {1} into {0, 2}; a level is
  // popped once it reaches 0.
  pending.push_back(roots);
  int32_t at = 0;
  while (!pending.empty()) {
    if (pending.back() == 0) {
      pending.pop_back();
      continue;
    }
    --pending.back();
    if (length - at < 4) {
      fail(error, errorSize, "script %d: a tree runs past the end of its body (byte %d)", script, at);
      return false;
    }
    // Every node starts with a 4-byte code; the known codes are followed by exactly 8 bytes of
    // payload, and any other code ends its node there.
    const uint32_t code = le32(body + at);
    at += 4;
    units += 32;
    if (units > SCRIPT_DESCRIPTOR_BYTES) {
      fail(error, errorSize, "script %d: its trees do not fit the %d-byte descriptor", script,
           SCRIPT_DESCRIPTOR_BYTES);
      return false;
    }
    const bool condition = code >= SCRIPT_CODE_CONDITION_FIRST && code <= SCRIPT_CODE_CONDITION_LAST;
    if (code != SCRIPT_CODE_TRANSITION && code != SCRIPT_CODE_SHOT && code != SCRIPT_CODE_EVENT && !condition)
      continue;  // an empty node: no payload
    if (length - at < 8) {
      fail(error, errorSize, "script %d: a node's payload runs past the end of its body (byte %d)", script, at);
      return false;
    }
    const uint8_t* payload = body + at;
    at += 8;
    if (code == SCRIPT_CODE_SHOT) {
      const int32_t name = static_cast<int16_t>(le16(payload));
      // The sign of a shot's index is only its starting mark, so the range test uses the
      // magnitude. The value was widened to 32 bits first, so even -32768 can be negated.
      const int32_t magnitude = name < 0 ? -name : name;
      if (magnitude >= strings) {
        fail(error, errorSize, "script %d: shot name index %d is outside the %d strings", script, name, strings);
        return false;
      }
    } else if (condition) {
      const int32_t children = static_cast<int32_t>(le32(payload + 4));
      // Each child needs at least its 4-byte code, so 10 bytes left allow two children at most.
      // Dividing the remainder, instead of multiplying the count, keeps a huge count from
      // overflowing.
      if (children < 0 || children > (length - at) / 4) {
        fail(error, errorSize, "script %d: a condition claims %d children in %d bytes", script, children, length - at);
        return false;
      }
      units += 4 * static_cast<int64_t>(children);
      if (units > SCRIPT_DESCRIPTOR_BYTES) {
        fail(error, errorSize, "script %d: its trees do not fit the %d-byte descriptor", script,
             SCRIPT_DESCRIPTOR_BYTES);
        return false;
      }
      // The children follow their condition directly, so their level goes on top and is finished
      // before the siblings resume.
      if (children > 0) pending.push_back(children);
    }
  }
  return true;
}

// Builds one node and its subtree from the body at `at` (the body was checked).
ScriptNode* expandNode(const uint8_t* body, int32_t& at, int32_t& ordinal) {
  DescriptorStore& s = *g_store;
  const uint32_t code = le32(body + at);
  at += 4;
  ScriptNode* node = &s.nodes[s.nodesUsed++];
  *node = ScriptNode{};
  node->shotOrdinal = -1;
  if (code == SCRIPT_CODE_TRANSITION) {
    node->transition = body + at;
    at += 8;
  } else if (code == SCRIPT_CODE_SHOT) {
    node->shot = body + at;
    node->shotOrdinal = ordinal++;
    at += 8;
  } else if (code == SCRIPT_CODE_EVENT) {
    node->event = body + at;
    at += 8;
  } else if (code >= SCRIPT_CODE_CONDITION_FIRST && code <= SCRIPT_CODE_CONDITION_LAST) {
    // File codes are not in the order of the kinds: the fourth condition code gives kind 4, and
    // the thirteenth gives kind 3. The table has one element for each code from the first to the
    // last condition code.
    static const int32_t kKinds[18] = {0, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 3, 9, 14, 15, 16, 17};
    node->conditionKind = kKinds[code - SCRIPT_CODE_CONDITION_FIRST];
    node->condition = body + at;
    node->childCount = static_cast<int32_t>(le32(body + at + 4));
    at += 8;
    node->children = &s.refs[s.refsUsed];
    // The whole run is claimed before recursing, since nested conditions take their own runs from
    // the same array. With two roots, a first condition with three children gets slots 2 to 4 and
    // a condition nested in it starts at slot 5.
    s.refsUsed += node->childCount;
    for (int32_t i = 0; i < node->childCount; ++i) node->children[i] = expandNode(body, at, ordinal);
  }
  return node;
}

}  // namespace

int16_t SCRIPT_i16(const uint8_t* p, int32_t index) { return static_cast<int16_t>(le16(p + 2 * index)); }
int32_t SCRIPT_i32(const uint8_t* p, int32_t index) { return static_cast<int32_t>(le32(p + 4 * index)); }

// The file is an 8-byte header, the script records one after another, then the zero-terminated
// strings. This reads without changing anything, and writes to error only on failure. Bytes after
// the last string are accepted.
bool ScriptLibrary_check(const void* data, size_t size, char* error, size_t errorSize) {
  const uint8_t* file = static_cast<const uint8_t*>(data);
  if (file == nullptr || size < 8) {
    fail(error, errorSize, "the file is shorter than its 8-byte header");
    return false;
  }
  // Keeps the later narrowing to uint32_t in ScriptLibrary_create, and the offsets built from it,
  // free of loss.
  if (size > 0x7FFFFFFF) {
    fail(error, errorSize, "the file is too large");
    return false;
  }
  const int32_t scripts = static_cast<int16_t>(le16(file + 2));
  const int32_t strings = static_cast<int16_t>(le16(file + 4));
  // Build writes into the entries without a bound, so the script count has to be limited here.
  if (scripts < 0 || scripts > SCRIPT_MAX_SCRIPTS) {
    fail(error, errorSize, "%d scripts (the library holds 0 to %d)", scripts, SCRIPT_MAX_SCRIPTS);
    return false;
  }
  if (strings < 0) {
    fail(error, errorSize, "a string count of %d", strings);
    return false;
  }
  const int64_t total = static_cast<int64_t>(size);
  int64_t at = 8;
  struct Body {
    int64_t offset;
    int32_t length, roots, name;
  };
  std::vector<Body> bodies;
  for (int32_t i = 0; i < scripts; ++i) {
    if (total - at < 12) {
      fail(error, errorSize, "script %d: its record header runs past the end of the file", i);
      return false;
    }
    const int32_t roots = static_cast<int16_t>(le16(file + at + 8));
    const int32_t length = static_cast<int16_t>(le16(file + at + 10));
    if (roots < 0 || length < 0) {
      fail(error, errorSize, "script %d: %d trees in %d bytes", i, roots, length);
      return false;
    }
    // The 12 header bytes were already found to fit, so the subtraction cannot go negative and the
    // body is measured against what is really left.
    if (total - at - 12 < length) {
      fail(error, errorSize, "script %d: its %d-byte body runs past the end of the file", i, length);
      return false;
    }
    bodies.push_back({at + 12, length, roots, static_cast<int16_t>(le16(file + at))});
    at += 12 + length;
  }
  for (int32_t i = 0; i < strings; ++i) {
    // When the file ends right after the previous string, the search covers zero bytes and finds
    // nothing, so a missing string is refused too.
    const void* end = std::memchr(file + at, 0, static_cast<size_t>(total - at));
    if (end == nullptr) {
      fail(error, errorSize, "string %d of %d is not terminated inside the file", i, strings);
      return false;
    }
    at = static_cast<const uint8_t*>(end) - file + 1;
  }
  for (int32_t i = 0; i < scripts; ++i) {
    const int32_t name = bodies[static_cast<size_t>(i)].name;
    // A name index may be negative too, and ScriptLibrary_getString drops the sign in the same
    // way.
    if ((name < 0 ? -name : name) >= strings) {
      fail(error, errorSize, "script %d: name index %d is outside the %d strings", i, name, strings);
      return false;
    }
    const Body& b = bodies[static_cast<size_t>(i)];
    if (!checkBody(file + b.offset, b.length, b.roots, strings, i, error, errorSize)) return false;
  }
  return true;
}

// Expects a file that ScriptLibrary_check has accepted. It copies no text: records and strings
// stay in the file, and only the array of string pointers is allocated. False means that this
// allocation failed, with the entries already filled in.
bool PRES::ScriptLibrary::Build(const uint8_t* file, uint32_t bytes) {
  data = file;
  fileSize = bytes;
  const int32_t scripts = static_cast<int16_t>(le16(file + 2));
  stringCount = static_cast<int16_t>(le16(file + 4));
  uint32_t at = 8;
  for (int32_t i = 0; i < scripts; ++i) {
    const uint8_t* record = file + at;
    const int32_t length = static_cast<int16_t>(le16(record + 10));
    entries[i] = {record,
                  static_cast<int16_t>(le16(record)),
                  static_cast<int16_t>(le16(record + 8)),
                  12 + length,
                  static_cast<int16_t>(le16(record + 4)),
                  static_cast<int16_t>(le16(record + 6)),
                  0};
    at += 12 + static_cast<uint32_t>(length);
  }
  count = scripts;
  delete[] strings;
  // At least one element is requested, so a file with no strings still gets an array of its own.
  strings = new (std::nothrow) const char*[static_cast<size_t>(stringCount > 0 ? stringCount : 1)];
  if (strings == nullptr) return false;
  for (int32_t i = 0; i < stringCount; ++i) {
    strings[i] = reinterpret_cast<const char*>(file + at);
    at += static_cast<uint32_t>(std::strlen(strings[i])) + 1;
  }
  // The end of the last string, which can be less than fileSize; the marks are sized by fileSize.
  size = at;
  return true;
}

// Only the first call loads anything. While a library exists, later calls ignore their arguments
// and just report whether it holds a file; loading another one needs ScriptLibrary_destroy first.
bool ScriptLibrary_create(const void* data, size_t size) {
  if (g_store == nullptr) g_store = new (std::nothrow) DescriptorStore();
  if (g_library != nullptr) return g_library->count > 0 || g_library->data != nullptr;
  g_library = new (std::nothrow) PRES::ScriptLibrary();
  if (g_library == nullptr || g_store == nullptr) return false;
  if (data == nullptr) {
    PRINT_alert("/// script.bin is missing: no cut-scene plays\n");
    return false;
  }
  char error[160] = "";
  if (!ScriptLibrary_check(data, size, error, sizeof error) ||
      !g_library->Build(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size))) {
    // The check leaves the text empty when it passes, so an empty text here means that Build ran
    // out of memory.
    PRINT_alert("/// script.bin refused: %s; no cut-scene plays\n", error[0] != '\0' ? error : "no memory");
    // Freed by hand because the assignment below overwrites the pointer. The emptied library
    // object stays, so later calls see a library with no scripts instead of null.
    delete[] g_library->strings;
    *g_library = PRES::ScriptLibrary();
    return false;
  }
  // Must follow Build: the marks are sized by its file length and found through its entries.
  ScriptLibrary_resetMarks();
  return true;
}

void ScriptLibrary_destroy() {
  delete g_store;
  g_store = nullptr;
  if (g_library != nullptr) delete[] g_library->strings;
  delete g_library;
  g_library = nullptr;
  g_marks.clear();
}

PRES::ScriptLibrary* ScriptLibrary_get() { return g_library; }

// Setting DISABLE_NIS to 1 hides the scripts without unloading them: the count becomes 0 and
// ScriptLibrary_getEntry returns null for every index. ScriptLibrary_indexOf uses the real count,
// so an entry obtained earlier still resolves.
int32_t ScriptLibrary_getCount() {
  if (g_library == nullptr) return 0;
  if (kDisableNis.Exists() && kDisableNis.Get() == 1) return 0;
  return g_library->count;
}

ScriptEntry* ScriptLibrary_getEntry(int32_t index) {
  if (index < 0 || index >= ScriptLibrary_getCount()) return nullptr;
  return &g_library->entries[index];
}

int32_t ScriptLibrary_indexOf(const ScriptEntry* entry) {
  if (g_library == nullptr || entry == nullptr) return -1;
  for (int32_t i = 0; i < g_library->count; ++i)
    if (&g_library->entries[i] == entry) return i;
  return -1;
}

// The sign is ignored, so -7 and 7 give the same string. The pointer leads into the file image and
// is not to be freed.
const char* ScriptLibrary_getString(int32_t index) {
  if (g_library == nullptr || g_library->strings == nullptr) return nullptr;
  const int32_t i = index < 0 ? -index : index;
  return i < g_library->stringCount ? g_library->strings[i] : nullptr;
}

const char* ScriptEntry_getName(const ScriptEntry* entry) {
  const char* name = entry != nullptr ? ScriptLibrary_getString(entry->name) : nullptr;
  return name != nullptr ? name : "BAD VALUE";
}
int32_t ScriptEntry_getSituation(const ScriptEntry* entry) { return entry != nullptr ? entry->situation : 0; }
int32_t ScriptEntry_getVariant(const ScriptEntry* entry) { return entry != nullptr ? entry->variant : 0; }

// Returns the one shared descriptor, so expanding another entry overwrites the nodes of the
// previous one; callers must not keep pointers across calls. The entry has to be an element of the
// library itself, since ScriptLibrary_indexOf compares addresses and a copy gives null.
ScriptDescriptor* ScriptEntry_expand(ScriptEntry* entry) {
  if (g_store == nullptr || entry == nullptr || ScriptLibrary_indexOf(entry) < 0) return nullptr;
  DescriptorStore& s = *g_store;
  // A repeated request returns the existing tree and does not raise useCount, which counts
  // rebuilds.
  if (s.expanded == entry) return &s.descriptor;
  ScriptDescriptor& d = s.descriptor;
  d.situation = entry->situation;
  d.variant = entry->variant;
  d.h1 = static_cast<int16_t>(le16(entry->record + 2));
  d.rootCount = entry->roots;
  d.leafCount = 0;
  s.nodesUsed = 0;
  // Reserves the slots of the roots before any condition claims a run for its children.
  s.refsUsed = entry->roots;
  d.roots = s.refs;
  int32_t at = 0, ordinal = 0;
  const uint8_t* body = entry->record + 12;
  for (int32_t i = 0; i < entry->roots; ++i) d.roots[i] = expandNode(body, at, ordinal);
  s.expanded = entry;
  ++entry->useCount;
  return &d;
}

// Discards what was shown so far and restores the marks stored in the file. The vector has to get
// its size first, because ScriptNode_setShown ignores offsets beyond it.
void ScriptLibrary_resetMarks() {
  g_marks.assign(g_library != nullptr ? g_library->fileSize / 4 + 1 : 0, 0);
  if (g_library == nullptr) return;
  // The sign of a shot's index in the file is its starting mark: walk every script's shots once.
  for (int32_t i = 0; i < g_library->count; ++i) {
    const ScriptEntry& e = g_library->entries[i];
    const uint8_t* body = e.record + 12;
    const int32_t length = e.recordSize - 12;
    // A flat walk is enough here: children lie directly after their condition, so stepping over
    // codes and payloads meets the shots without following the trees.
    for (int32_t at = 0; at + 4 <= length;) {
      const uint32_t code = le32(body + at);
      at += 4;
      const bool condition = code >= SCRIPT_CODE_CONDITION_FIRST && code <= SCRIPT_CODE_CONDITION_LAST;
      if (code != SCRIPT_CODE_TRANSITION && code != SCRIPT_CODE_SHOT && code != SCRIPT_CODE_EVENT && !condition)
        continue;
      if (code == SCRIPT_CODE_SHOT) {
        // Marks are found by payload address alone, so a temporary node with just its shot pointer
        // set will do.
        const ScriptNode probe{nullptr, nullptr, body + at, 0, nullptr, 0, nullptr, 0};
        // An index of -12 starts as shown and 12 as not shown. Index 0 has no negative form, so
        // such a shot starts as not shown.
        ScriptNode_setShown(&probe, static_cast<int16_t>(le16(body + at)) < 0);
      }
      at += 8;
    }
  }
  // Drops the cached tree, so the next ScriptEntry_expand rebuilds it and counts a use even for
  // the same entry.
  if (g_store != nullptr) g_store->expanded = nullptr;
}

namespace {
// Gives the byte offset of the shot payload in the file, or SIZE_MAX for a null node, a node
// without a shot or a payload outside the marked range.
size_t markIndex(const ScriptNode* node) {
  if (g_library == nullptr || node == nullptr || node->shot == nullptr) return SIZE_MAX;
  const ptrdiff_t offset = node->shot - g_library->data;
  if (offset < 0 || static_cast<size_t>(offset) / 4 >= g_marks.size()) return SIZE_MAX;
  // Shot payloads start at 4-byte steps from their record, which need not be word-aligned in the file:
  // the byte offset identifies the payload, so take it whole.
  return static_cast<size_t>(offset);
}
}  // namespace

bool ScriptNode_isShown(const ScriptNode* node) {
  const size_t i = markIndex(node);
  if (i == SIZE_MAX) return false;
  // Each element covers four byte offsets with its low four bits: offset 22 is bit 2 of element 5.
  return (g_marks[i / 4] & (1u << (i % 4))) != 0;
}

// The mark belongs to the payload in the file, not to the node, so it survives the reuse of the
// node store and is seen again when the script is next expanded. The file image itself is never
// written.
void ScriptNode_setShown(const ScriptNode* node, bool shown) {
  const size_t i = markIndex(node);
  if (i == SIZE_MAX) return;
  uint8_t& m = g_marks[i / 4];
  const uint8_t bit = static_cast<uint8_t>(1u << (i % 4));
  m = shown ? static_cast<uint8_t>(m | bit) : static_cast<uint8_t>(m & ~bit);
}

// Returns the index without its mark sign. A node that is not a shot gives 0, which is also a
// valid index, so check node->shot where the difference matters.
int32_t ScriptNode_shotName(const ScriptNode* node) {
  if (node == nullptr || node->shot == nullptr) return 0;
  const int32_t i = SCRIPT_i16(node->shot, 0);
  return i < 0 ? -i : i;
}

// Gives an empty string, never null, when the node is no shot or the index finds no string, so the
// result can go straight into text functions.
const char* ScriptNode_shotText(const ScriptNode* node) {
  const char* s = node != nullptr && node->shot != nullptr ? ScriptLibrary_getString(SCRIPT_i16(node->shot, 0)) : nullptr;
  return s != nullptr ? s : "";
}
