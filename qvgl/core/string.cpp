/*
 * Keeps one shared copy of each text, so equal strings held by String objects share one address. A
 * text has an 8-byte header in front of it and hangs in one of 256 hash buckets; headers are
 * chained by handle, an index into a table of pointers, because a link has no room for a full
 * address. Heap texts count their own references and are freed at zero. Entries of a registered
 * string table are interned where they lie and count on the table as a whole, which can be
 * unregistered only when that count is zero.
 */
#include "qvgl/core/string.h"

#include <cstring>
#include <vector>

#include "qvgl/core/alloc.h"

namespace QvglCore {

namespace {

// The top bit of the header's last 16-bit word marks a table entry. The words at 4 and 6 share a
// 31-bit link, and the words at 0 and 2 hold the reference count of a heap text.
constexpr uint16_t kTableFlag = 0x8000;

// Every interned header has a handle: its index in this table (0 is never used). Handles of
// released headers are reused.
struct HandleTable {
  std::vector<uint8_t*> headers{nullptr};
  std::vector<uint32_t> freeHandles;
};

HandleTable& Handles() {
  static HandleTable* t = new HandleTable;  // outlives the exit-time release of static strings
  return *t;
}

uint32_t g_buckets[256];  // handle of each bucket's first header, 0 when empty
uint8_t* g_tables[256];   // registered string tables by slot
int32_t g_tableCount = 0;

uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool IsTableEntry(const uint8_t* h) { return (Get16(h + 6) & kTableFlag) != 0; }
// The upper 16 bits come from the word at 4 and the lower 15 from the word at 6: handle 40000 is
// stored as 1 and 7232. SetLink keeps the table flag beside them.
uint32_t Link(const uint8_t* h) { return (static_cast<uint32_t>(Get16(h + 4)) << 15) | (Get16(h + 6) & 0x7FFF); }
void SetLink(uint8_t* h, uint32_t link) {
  Put16(h + 4, static_cast<uint16_t>(link >> 15));
  Put16(h + 6, static_cast<uint16_t>((Get16(h + 6) & kTableFlag) | (link & 0x7FFF)));
}
void SetTableFlag(uint8_t* h, bool on) {
  uint16_t v = Get16(h + 6);
  Put16(h + 6, static_cast<uint16_t>(on ? (v | kTableFlag) : (v & ~kTableFlag)));
}
// The high half comes first, so a count of 65537 is stored as 1 and 1. Table entries do not count
// here: byte 3 holds their table's slot, and the first bytes may belong to the preceding text.
uint32_t Count(const uint8_t* h) { return (static_cast<uint32_t>(Get16(h)) << 16) | Get16(h + 2); }
void SetCount(uint8_t* h, uint32_t n) {
  Put16(h, static_cast<uint16_t>(n >> 16));
  Put16(h + 2, static_cast<uint16_t>(n));
}
const char* Text(const uint8_t* h) { return reinterpret_cast<const char*>(h + 8); }
uint8_t* HeaderOf(const char* chars) { return reinterpret_cast<uint8_t*>(const_cast<char*>(chars)) - 8; }

uint8_t* HeaderAt(uint32_t handle) {
  HandleTable& t = Handles();
  // Null for handle 0, for released handles and for numbers past the table, so the handle
  // functions can ignore stale values.
  return handle < t.headers.size() ? t.headers[handle] : nullptr;
}

uint32_t NewHandle(uint8_t* header) {
  HandleTable& t = Handles();
  if (!t.freeHandles.empty()) {
    // The handle released last is given out first, so a number kept beyond its text's last
    // reference may come to name a different text.
    uint32_t h = t.freeHandles.back();
    t.freeHandles.pop_back();
    t.headers[h] = header;
    return h;
  }
  t.headers.push_back(header);
  return static_cast<uint32_t>(t.headers.size() - 1);
}

void DropHandle(uint32_t handle) {
  HandleTable& t = Handles();
  t.headers[handle] = nullptr;
  t.freeHandles.push_back(handle);
}

// The interned header with the same text, with its handle; null when none.
uint8_t* Lookup(const char* text, uint32_t* handleOut) {
  // The bucket only narrows the search; the full text decides.
  for (uint32_t h = g_buckets[StringHash(text)]; h != 0;) {
    uint8_t* hd = HeaderAt(h);
    if (std::strcmp(Text(hd), text) == 0) {
      if (handleOut) *handleOut = h;
      return hd;
    }
    h = Link(hd);
  }
  return nullptr;
}

// Finds the interned header equal to the text of *header, or inserts one (a heap copy when copy is
// set, else *header itself). Returns true when a header was inserted; *header becomes the interned
// one, or null when the copy could not be allocated.
bool FindOrInsert(uint8_t** header, bool copy) {
  const char* text = Text(*header);
  uint32_t bucket = StringHash(text);
  uint32_t last = 0;
  for (uint32_t h = g_buckets[bucket]; h != 0;) {
    uint8_t* hd = HeaderAt(h);
    if (std::strcmp(Text(hd), text) == 0) {
      *header = hd;
      return false;
    }
    // The walk ends with the tail of the chain in `last`, and the new header is appended there.
    last = h;
    h = Link(hd);
  }
  uint8_t* entry = *header;
  if (copy) {
    size_t len = std::strlen(text);
    // 8 header bytes, the text and its terminator. ReleaseHeader frees the same len + 9, so the
    // two must change together.
    entry = static_cast<uint8_t*>(AllocUnaligned(len + 9, nullptr, false));
    if (entry == nullptr) {
      *header = nullptr;
      return false;
    }
    // Clears the count, the link and the table flag; without the clear flag the copy would be
    // taken for a table entry.
    std::memset(entry, 0, 8);
    std::memcpy(entry + 8, text, len + 1);
  }
  SetLink(entry, 0);
  uint32_t handle = NewHandle(entry);
  if (last == 0) g_buckets[bucket] = handle;
  else SetLink(HeaderAt(last), handle);
  *header = entry;
  return true;
}

// Removes the first interned header whose text equals the given header's text.
void Unlink(const uint8_t* header) {
  const char* text = Text(header);
  uint32_t bucket = StringHash(text);
  uint32_t prev = 0;
  for (uint32_t h = g_buckets[bucket]; h != 0;) {
    uint8_t* hd = HeaderAt(h);
    uint32_t next = Link(hd);
    if (std::strcmp(Text(hd), text) == 0) {
      if (prev == 0) g_buckets[bucket] = next;
      else SetLink(HeaderAt(prev), next);
      DropHandle(h);
      return;
    }
    prev = h;
    h = next;
  }
}

uint8_t* TableOfEntry(const uint8_t* header) { return g_tables[header[3]]; }

// Walks the entries of a table laid out within size bytes; visit(headerOffset) for each. Returns
// false when an entry leaves the table.
template <typename Visit>
bool ForEachEntry(const uint8_t* table, uint32_t size, Visit visit) {
  uint32_t count = Get32(table);
  // The first header starts at 26, which puts the first text at 34.
  uint32_t h = 26;
  for (uint32_t i = 0; i < count; ++i) {
    // At least the 8 header bytes and a terminator must fit, which also keeps the length given to
    // memchr from wrapping below zero.
    if (h + 9 > size) return false;
    const void* nul = std::memchr(table + h + 8, 0, size - (h + 8));
    if (nul == nullptr) return false;
    uint32_t e = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - table) + 1;
    if (!visit(h)) return false;
    // Headers lie at even offsets and reach back over the last two or three bytes of the preceding
    // text, so bytes 0 to 2 of a table header must not be written. With "ab" at 34 the terminator
    // is at 36 and e = 37, so the next header starts at 34, its byte 3 at 37 is the first free
    // one, and its text starts at 42.
    h = (e % 2 == 0) ? e - 2 : e - 3;
  }
  return true;
}

}  // namespace

uint32_t StringHash(const char* chars) {
  uint32_t h = 0xFFFFFFFFu;
  // Arithmetic wraps at 32 bits and the low 8 bits choose the bucket: "a" (97) gives -33 + 97 =
  // 64.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(chars); *p; ++p) h = h * 33 + *p;
  return h & 0xFF;
}

void AddRef(uint8_t* header) {
  if (IsTableEntry(header)) {
    uint8_t* table = TableOfEntry(header);
    if (table != nullptr) Put32(table + 20, Get32(table + 20) + 1);
    return;
  }
  SetCount(header, Count(header) + 1);
}

void ReleaseHeader(uint8_t* header) {
  if (IsTableEntry(header)) {
    uint8_t* table = TableOfEntry(header);
    // References are counted for the table as a whole, and no single entry is ever freed here.
    if (table != nullptr) Put32(table + 20, Get32(table + 20) - 1);
    return;
  }
  uint32_t n = Count(header);
  // A count already at zero is left alone, so it cannot wrap.
  if (n == 0) return;
  SetCount(header, n - 1);
  if (n == 1) {
    size_t len = std::strlen(Text(header));
    // Unlink finds the header by its text, so it has to run while the memory is still there.
    Unlink(header);
    Free(header, len + 9);
  }
}

uint32_t RefCount(const uint8_t* header) { return Count(header); }

const char* HandleChars(uint32_t handle) {
  uint8_t* h = HeaderAt(handle);
  return h ? Text(h) : nullptr;
}

void AddRefHandle(uint32_t handle) {
  if (uint8_t* h = HeaderAt(handle)) AddRef(h);
}

void ReleaseHandle(uint32_t handle) {
  if (uint8_t* h = HeaderAt(handle)) ReleaseHeader(h);
}

uint32_t HandleOf(const char* chars) {
  if (chars == nullptr) return 0;
  uint32_t handle = 0;
  uint8_t* h = Lookup(chars, &handle);
  // An equal text at another address gives 0: only the interned characters themselves have a
  // handle.
  return (h != nullptr && Text(h) == chars) ? handle : 0;
}

int32_t InternedCount() {
  HandleTable& t = Handles();
  // Leaves out the unused entry 0 and the handles waiting for reuse: a table of 10 with 2 free
  // means 7 interned texts.
  return static_cast<int32_t>(t.headers.size() - 1 - t.freeHandles.size());
}

// ---- String ----

String& String::Set(const char* chars, bool inPlace) {
  if (chars == nullptr) {
    m_chars = nullptr;
    return *this;
  }
  // The bytes before the characters are used as a header only when inPlace is set and the text is
  // new; the caller must then provide 8 writable bytes there. Otherwise only the text is read.
  uint8_t* header = HeaderOf(chars);
  bool inserted = FindOrInsert(&header, !inPlace);
  if (header == nullptr) {  // no memory for the copy: the null string
    m_chars = nullptr;
    return *this;
  }
  // A header inserted in place gets one reference beyond this String's own, so balanced releases
  // stop at 1 and memory that is not from the allocator is never passed to Free.
  if (inserted && inPlace) AddRef(header);
  AddRef(header);
  m_chars = Text(header);
  return *this;
}

void String::Copy(const String& o) {
  // The text held before is overwritten without being released, so the caller has to deal with it,
  // as Assign does.
  m_chars = o.m_chars;
  if (m_chars != nullptr) AddRef(HeaderOf(m_chars));
}

void String::Assign(const String& o) {
  if (this == &o) return;
  const char* keep = m_chars;
  // The new reference is taken before the old one is dropped. If both strings hold the same text,
  // releasing first could free it.
  Copy(o);
  if (keep != nullptr) ReleaseHeader(HeaderOf(keep));
}

void String::Release() {
  if (m_chars != nullptr) ReleaseHeader(HeaderOf(m_chars));
  m_chars = nullptr;
}

bool String::Equals(const char* chars) const {
  if (m_chars == nullptr || chars == nullptr) return m_chars == chars;
  return std::strcmp(m_chars, chars) == 0;
}

uint32_t String::Handle() const { return HandleOf(m_chars); }

String String::FromHandle(uint32_t handle) {
  String s;
  const char* chars = HandleChars(handle);
  if (chars != nullptr) {
    s.m_chars = chars;
    AddRef(HeaderOf(chars));
  }
  return s;
}

String String::Existing(const char* chars) {
  String s;
  if (chars == nullptr) return s;
  uint8_t* h = Lookup(chars, nullptr);
  if (h != nullptr) {
    s.m_chars = Text(h);
    AddRef(h);
  }
  return s;
}

// ---- External string tables ----

int32_t RegisterStringTable(void* tableIn, uint32_t bytesAvailable) {
  uint8_t* table = static_cast<uint8_t*>(tableIn);
  if (table == nullptr || bytesAvailable < 26) return kStringTableMalformed;
  uint32_t size = Get32(table + 4);
  if (size > bytesAvailable || size < 26) return kStringTableMalformed;
  // A dry run over the entries before the first write, so a malformed table is refused unchanged.
  if (!ForEachEntry(table, size, [](uint32_t) { return true; })) return kStringTableMalformed;
  if (g_tableCount >= 256) return kStringNoSlot;
  uint32_t slot = Get32(table + 12);
  // The stored slot number alone proves nothing; the table counts as registered only if that slot
  // really points to it.
  if (slot < 256 && g_tables[slot] == table) return kStringAlreadyRegistered;
  ++g_tableCount;
  uint32_t free = 0;
  for (uint32_t i = 0; i < 256; ++i)
    if (g_tables[i] == nullptr) {
      free = i;
      break;
    }
  g_tables[free] = table;
  Put32(table + 12, free);
  Put32(table + 24, 0);
  ForEachEntry(table, size, [&](uint32_t h) {
    uint8_t* hd = table + h;
    Put16(hd + 4, 0);
    Put16(hd + 6, kTableFlag);
    // One byte holds the slot, which is why there are at most 256 tables. AddRef and ReleaseHeader
    // reach the table's counter through it.
    hd[3] = static_cast<uint8_t>(free);
    uint8_t* found = hd;
    if (!FindOrInsert(&found, false)) {
      // An equal text is interned already: keep this entry on the duplicates chain instead.
      SetTableFlag(hd, false);
      // Duplicates are linked by header offset instead of by handle, newest first, with the
      // chain's start at offset 24 of the table. Clearing the flag also tells
      // UnregisterStringTable to leave them alone.
      SetLink(hd, Get32(table + 24));
      Put32(table + 24, h);
    }
    return true;
  });
  return 1;
}

int32_t UnregisterStringTable(void* tableIn) {
  uint8_t* table = static_cast<uint8_t*>(tableIn);
  if (table == nullptr) return kStringWrongSlot;
  // Refused while references remain, since those strings point straight into the table's memory.
  if (Get32(table + 20) != 0) return kStringTableInUse;
  uint32_t slot = Get32(table + 12);
  if (slot >= 256 || g_tables[slot] != table) return kStringWrongSlot;
  --g_tableCount;
  g_tables[slot] = nullptr;
  Put32(table + 12, 0);
  ForEachEntry(table, Get32(table + 4), [&](uint32_t h) {
    // Only entries that were interned carry the flag. Unlinking a duplicate would remove another
    // owner's header with the same text.
    if (IsTableEntry(table + h)) Unlink(table + h);
    return true;
  });
  return 1;
}

int32_t FindStringTable(uint32_t identifier, void** out) {
  for (int i = 0; i < 256; ++i)
    if (g_tables[i] != nullptr && Get32(g_tables[i] + 16) == identifier) {
      if (out) *out = g_tables[i];
      return 1;
    }
  if (out) *out = nullptr;
  return kStringTableNotFound;
}

uint32_t StringTableOffsetOf(const void* tableIn, const char* text) {
  const uint8_t* table = static_cast<const uint8_t*>(tableIn);
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  uint32_t size = Get32(table + 4);
  // Characters inside the table need no search. For a text interned elsewhere the duplicates chain
  // is searched: a match with its header at 34 gives 42. A result of 0 means not found and cannot
  // be mistaken for an entry, as the first text lies at 34.
  if (t >= table && t < table + size) return static_cast<uint32_t>(t - table);
  for (uint32_t h = Get32(table + 24); h != 0 && h + 8 < size;) {
    if (std::strcmp(Text(table + h), text) == 0) return h + 8;
    uint32_t next = Link(table + h);
    if (next >= h) break;  // newer duplicates lie further on and point back; anything else is damage
    h = next;
  }
  return 0;
}

uint32_t StringTableSize(const void* table) { return Get32(static_cast<const uint8_t*>(table) + 4); }
uint32_t StringTableReferences(const void* table) { return Get32(static_cast<const uint8_t*>(table) + 20); }
int32_t RegisteredStringTables() { return g_tableCount; }

}  // namespace QvglCore
