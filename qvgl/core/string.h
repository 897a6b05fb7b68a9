// Interned strings of the graphics core. One text exists once in a process-wide intern table, so two
// `String` values are equal exactly when their character pointers are; copying one adds a reference.
//
// Every interned text is preceded by an 8-byte header whose layout is fixed, because static texts and
// external string tables carry it in their own storage:
//   bytes 0-1  high half of the 32-bit reference count
//   bytes 2-3  low half of the reference count
//   bytes 4-5  bits 15-30 of the chain link
//   bytes 6-7  bits 0-14: bits 0-14 of the chain link; bit 15: the entry belongs to a string table
// The chain link is the handle of the next header in the bucket: a small index into the table of
// interned headers (handle 0 ends the chain), so that nothing needs an address in 31 bits. The same
// handle names the text in the 32-bit string fields of linked object images (`String::Handle`).
// A string-table entry keeps its table's slot in byte 3 and counts its references on the table.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QvglCore {

enum : int32_t {
  kStringWrongSlot = -198,
  kStringAlreadyRegistered = -199,
  kStringNoSlot = -200,
  kStringTableNotFound = -201,
  kStringTableInUse = -202,
  kStringTableMalformed = -203,
};

class String {
 public:
  String() = default;
  explicit String(const char* text) { Set(text, false); }
  String(const String& o) { Copy(o); }
  String& operator=(const String& o) {
    Assign(o);
    return *this;
  }
  ~String() { Release(); }

  // Refers to the interned text equal to chars (null chars: the null string). With inPlace the
  // caller's storage is interned as it stands: it must have 8 writable zero bytes in front of the
  // characters and live for the rest of the process, and it gets one permanent reference. Does not
  // release what the string held before.
  String& Set(const char* chars, bool inPlace);
  void Copy(const String& o);
  void Assign(const String& o);
  void Release();

  bool Equals(const char* chars) const;
  bool NotEquals(const char* chars) const { return !Equals(chars); }
  bool operator==(const String& o) const { return m_chars == o.m_chars; }
  bool operator!=(const String& o) const { return m_chars != o.m_chars; }

  const char* Chars() const { return m_chars; }
  bool IsNull() const { return m_chars == nullptr; }
  // The text's handle in the intern table (0 for the null string); stable while the text is held.
  uint32_t Handle() const;
  // The interned text of a handle with one more reference, or the null string for a handle that
  // names no interned text.
  static String FromHandle(uint32_t handle);
  // The interned text equal to chars, without interning it: the null string when there is none.
  static String Existing(const char* chars);

 private:
  const char* m_chars = nullptr;
};

// Storage of a text for the in-place Set: a zeroed header followed by the characters.
template <size_t N>
struct InPlaceText {
  uint8_t header[8];
  char chars[N];
  constexpr InPlaceText(const char (&s)[N]) : header{}, chars{} {
    for (size_t i = 0; i < N; ++i) chars[i] = s[i];
  }
};

// The bucket (0-255) of a text: h = 0xFFFFFFFF, then h = h * 33 + byte for every byte.
uint32_t StringHash(const char* chars);

// Header primitives, on the header 8 bytes in front of an interned text's characters.
void AddRef(uint8_t* header);
void ReleaseHeader(uint8_t* header);
uint32_t RefCount(const uint8_t* header);
// Characters of a handle's text, or null when the handle names nothing.
const char* HandleChars(uint32_t handle);
// One reference more or less on a handle's text (nothing for a handle that names nothing).
void AddRefHandle(uint32_t handle);
void ReleaseHandle(uint32_t handle);
// Handle of an interned text's characters (0 when the text is not interned).
uint32_t HandleOf(const char* chars);
// The number of interned texts (tests and statistics).
int32_t InternedCount();

// External string table, a block laid out by a tool:
//   0 count, 4 size in bytes, 8 reserved, 12 slot (written at registration), 16 identifier,
//   20 references (run time), 24 first duplicate entry (run time: table offset of its header),
//   26 first entry header; its characters start at 34.
// Only bytes 3-7 of an entry header are written; the next entry's header starts 2 bytes before the
// end of an entry's characters and NUL when that end is even, 3 bytes before when odd.
// Registration checks the block against bytesAvailable first and refuses a malformed one whole.
int32_t RegisterStringTable(void* table, uint32_t bytesAvailable);
int32_t UnregisterStringTable(void* table);
int32_t FindStringTable(uint32_t identifier, void** table);
// Offset of an entry's characters from the table start, or 0.
uint32_t StringTableOffsetOf(const void* table, const char* text);
// A registered table's size field and references.
uint32_t StringTableSize(const void* table);
uint32_t StringTableReferences(const void* table);
int32_t RegisteredStringTables();

}  // namespace QvglCore
