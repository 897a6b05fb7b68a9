// Archive directories: header forms, entry walk, lookups by name and by index.
#include "platform/file/bigdir.h"

#include <cstring>

namespace {

// The first byte becomes the highest, so the bytes 01 02 03 with width 3 give 0x010203. Widths up
// to 8 fit the result. There is no bounds check here; callers make sure first that width bytes lie
// in the image.
uint64_t readBig(const uint8_t* p, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t lower(uint8_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c; }

// The header of a directory image and where its entries lie.
struct Dir {
  const uint8_t* img = nullptr;
  size_t imageSize = 0;
  int kind = BIGDIR_NONE;
  int offsetWidth = 0;
  int sizeWidth = 0;
  size_t first = 0;       // first entry
  uint32_t dirEnd = 0;    // directory end from the header
  uint32_t count = 0;     // entry count from the header
  size_t entriesEnd = 0;  // entries end here (before a trailer); first when the directory is not in memory
  bool trailer = false;
};

// Reads the header; false when the image holds no directory this reader understands.
bool readHeader(const void* image, size_t imageSize, Dir* d) {
  const uint8_t* img = static_cast<const uint8_t*>(image);
  if (!img) return false;
  d->img = img;
  d->imageSize = imageSize;
  if (imageSize >= 16 && img[0] == 'B' && img[1] == 'I' && img[2] == 'G') {
    const uint8_t v = img[3];
    if (v == 'F') {
      d->offsetWidth = 4;
    } else if (v >= '1' && v <= '8') {
      d->offsetWidth = v - '0';
    } else {
      return false;
    }
    // Sizes stop at four bytes, which is what Entry::size can hold. Version '3' puts 3 + 3 bytes
    // before each name, '6' puts 6 + 4, and 'F' puts 4 + 4.
    d->sizeWidth = d->offsetWidth < 4 ? d->offsetWidth : 4;
    d->kind = BIGDIR_BIG;
    d->first = 16;
    d->count = static_cast<uint32_t>(readBig(img + 8, 4));
    d->dirEnd = static_cast<uint32_t>(readBig(img + 12, 4));
  } else if (imageSize >= 6 && img[0] == 0xC0 && img[1] == 0xFB) {
    d->kind = BIGDIR_COMPACT;
    d->offsetWidth = 3;
    d->sizeWidth = 3;
    d->first = 6;
    // The field is the end less 4, so 0x0020 means that the directory ends at byte 36. The
    // addition is done in 32 bits, so the largest field, 65535, gives 65539 and does not wrap.
    d->dirEnd = static_cast<uint32_t>(readBig(img + 2, 2)) + 4;
    d->count = static_cast<uint32_t>(readBig(img + 4, 2));
  } else {
    return false;
  }
  // The entries are only trusted when the whole directory is in memory.
  d->entriesEnd = d->first;
  // If this test fails, entriesEnd stays at first and readEntry finds nothing, but the call still
  // succeeds. Kind, count and dirEnd therefore stay readable when only the header has been loaded,
  // which BIGFILE_dirsize depends on.
  if (d->dirEnd >= d->first && d->dirEnd <= imageSize) {
    d->entriesEnd = d->dirEnd;
    // Without eight bytes after the header, t would point back into the header fields. With first
    // at 16, a dirEnd of 24 can be a trailer with no entries before it, while 23 cannot hold one.
    if (d->dirEnd >= d->first + 8) {
      const uint8_t* t = img + d->dirEnd - 8;
      if (isLetter(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3])) {
        d->trailer = true;
        d->entriesEnd = d->dirEnd - 8;
      }
    }
  }
  return true;
}

struct Entry {
  size_t at = 0;      // entry start
  size_t next = 0;    // next entry
  uint32_t offset = 0;
  uint32_t size = 0;
  const char* name = nullptr;
  size_t nameLength = 0;
};

// Parses the entry at pos; false when there is none or it is not complete inside the entries.
bool readEntry(const Dir& d, size_t pos, Entry* e) {
  const size_t fields = static_cast<size_t>(d.offsetWidth + d.sizeWidth);
  // The range tests come before the subtraction so that it cannot wrap. At least one byte must
  // follow the fields for the terminator: with 8 field bytes, 8 bytes left are refused and 9 can
  // hold an entry with an empty name.
  if (pos < d.first || pos >= d.entriesEnd || d.entriesEnd - pos <= fields) return false;
  const uint8_t* nameAt = d.img + pos + fields;
  // The search for the terminator stops at entriesEnd. Once it succeeds, callers may treat e->name
  // as an ordinary C string, and next is at most entriesEnd.
  const void* zero = std::memchr(nameAt, 0, d.entriesEnd - pos - fields);
  if (!zero) return false;
  const uint64_t offset = readBig(d.img + pos, d.offsetWidth);
  if (offset > 0xFFFFFFFFu) return false;  // a wider offset would be cut; such an entry is refused
  e->at = pos;
  e->offset = static_cast<uint32_t>(offset);
  e->size = static_cast<uint32_t>(readBig(d.img + pos + d.offsetWidth, d.sizeWidth));
  e->name = reinterpret_cast<const char*>(nameAt);
  e->nameLength = static_cast<size_t>(static_cast<const uint8_t*>(zero) - nameAt);
  e->next = pos + fields + e->nameLength + 1;
  return true;
}

bool sameName(const Entry& e, const char* name, size_t length) {
  if (e.nameLength != length) return false;
  for (size_t i = 0; i < length; ++i)
    if (lower(static_cast<uint8_t>(e.name[i])) != lower(static_cast<uint8_t>(name[i]))) return false;
  return true;
}

// Finds by name (name given with its length) or by index; the cursor (when given) may give the start of
// an index walk and receives the found entry.
bool find(const void* image, size_t imageSize, const char* name, size_t nameLength, int index,
          BIGDIR_CURSOR* cursor, Entry* found) {
  Dir d;
  if (!readHeader(image, imageSize, &d)) return false;
  if (!name && index < 0) return false;
  size_t pos = d.first;
  int64_t at = 0;
  // Resuming saves the walk from the start: with the cursor at index 3, a request for index 5
  // steps over two entries, while a request for index 2 starts again at first. Only the range of
  // cursor->entry is tested, not that an entry begins there, so a cursor must be used with the
  // image that filled it.
  if (!name && cursor && cursor->index >= 1 && index >= cursor->index && cursor->entry >= d.first &&
      cursor->entry < d.entriesEnd) {
    pos = cursor->entry;
    at = cursor->index;
  }
  Entry e;
  while (readEntry(d, pos, &e)) {
    // With a name, index plays no part in the match, but at still counts the entries passed, so
    // the cursor receives the right index after a lookup by name too.
    if (name ? sameName(e, name, nameLength) : at == index) {
      *found = e;
      if (cursor) {
        cursor->entry = static_cast<uint32_t>(e.at);
        cursor->index = static_cast<int32_t>(at);
      }
      return true;
    }
    pos = e.next;
    ++at;
  }
  return false;
}

const uint8_t* memberData(const void* image, size_t imageSize, const Entry& e, uint32_t* size) {
  // The sum is made in 64 bits. Offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is refused,
  // where a 32-bit sum would wrap to 0x10 and pass.
  if (static_cast<uint64_t>(e.offset) + e.size > imageSize) {
    if (size) *size = 0;
    return nullptr;
  }
  if (size) *size = e.size;
  return static_cast<const uint8_t*>(image) + e.offset;
}

}  // namespace

int BIGFILE_kind(const void* image, size_t imageSize) {
  Dir d;
  return readHeader(image, imageSize, &d) ? d.kind : BIGDIR_NONE;
}

const char* BIGDIR_findEntry(const void* image, size_t imageSize, const char* name, int index, uint32_t* offset,
                             uint32_t* size, BIGDIR_CURSOR* cursor) {
  Entry e;
  const bool ok = find(image, imageSize, name, name ? std::strlen(name) : 0, index, cursor, &e);
  if (offset) *offset = ok ? e.offset : 0;
  if (size) *size = ok ? e.size : 0;
  return ok ? e.name : nullptr;
}

const char* BIGFILE_find(const void* image, size_t imageSize, const char* name, int index, uint32_t* offset,
                         uint32_t* size) {
  return BIGDIR_findEntry(image, imageSize, name, index, offset, size, nullptr);
}

// A result of 0 does not tell a missing name from an entry whose stored offset is 0; BIGFILE_find
// returns the name pointer and keeps the two apart.
uint32_t BIGFILE_offset(const void* image, size_t imageSize, const char* name) {
  if (!name) return 0;
  uint32_t offset = 0;
  BIGFILE_find(image, imageSize, name, 0, &offset, nullptr);
  return offset;
}

const uint8_t* BIGFILE_dataptr(const void* image, size_t imageSize, const char* name, uint32_t* size) {
  Entry e;
  if (!name || !find(image, imageSize, name, std::strlen(name), 0, nullptr, &e)) {
    if (size) *size = 0;
    return nullptr;
  }
  return memberData(image, imageSize, e, size);
}

const uint8_t* BIGFILE_indexdataptr(const void* image, size_t imageSize, int index, uint32_t* size) {
  Entry e;
  if (!find(image, imageSize, nullptr, 0, index, nullptr, &e)) {
    if (size) *size = 0;
    return nullptr;
  }
  return memberData(image, imageSize, e, size);
}

int BIGFILE_dataptrs(const void* image, size_t imageSize, const char* names, const uint8_t** out, int outCount) {
  if (!names || !out) return 0;
  int stored = 0, found = 0;
  const char* p = names;
  // Each comma starts a new slot, so "a,,b" fills three, the middle one by looking up an empty
  // name. Blanks next to a comma belong to the name. Names past outCount are ignored, and slots
  // past the last name are left untouched.
  while (stored < outCount) {
    const char* comma = std::strchr(p, ',');
    const size_t length = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    Entry e;
    const uint8_t* data = nullptr;
    if (find(image, imageSize, p, length, 0, nullptr, &e)) data = memberData(image, imageSize, e, nullptr);
    out[stored++] = data;
    if (data) ++found;
    if (!comma) break;
    p = comma + 1;
  }
  return found;
}

// This is the header's figure and no entries are walked. It can be larger than the number of
// entries a lookup reaches, so a loop by index must still handle nullptr.
uint32_t BIGFILE_count(const void* image, size_t imageSize) {
  Dir d;
  return readHeader(image, imageSize, &d) ? d.count : 0;
}

char* BIGFILE_entryname(const void* image, size_t imageSize, int index, char* destination, size_t room) {
  if (!destination || room == 0) return nullptr;
  Entry e;
  // A name needs nameLength + 1 bytes: 11 characters fit in a room of 12 but not in 11.
  if (!find(image, imageSize, nullptr, 0, index, nullptr, &e) || e.nameLength >= room) {
    destination[0] = 0;
    return nullptr;
  }
  std::memcpy(destination, e.name, e.nameLength + 1);
  return destination;
}

uint32_t BIGFILE_dirsize(const void* image, size_t imageSize) {
  Dir d;
  return readHeader(image, imageSize, &d) ? d.dirEnd : 0;
}

int BIGFILE_trailer(const void* image, size_t imageSize, int* version, uint32_t* value) {
  Dir d;
  if (!readHeader(image, imageSize, &d) || !d.trailer) return 0;
  const uint8_t* t = d.img + d.dirEnd - 8;
  // The three digits are read as a decimal number, so the characters 1, 2, 3 give 100 + 20 + 3 =
  // 123.
  if (version) *version = (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
  if (value) *value = static_cast<uint32_t>(readBig(t + 4, 4));
  return 8;
}

// The archive size is passed separately because the image may hold just the directory, while
// members are measured against the whole archive. Unlike a lookup, which stops quietly at an entry
// it cannot parse, this fails on one.
bool BIGDIR_validate(const void* image, size_t imageSize, uint64_t archiveSize) {
  Dir d;
  if (!readHeader(image, imageSize, &d)) return false;
  if (d.dirEnd < d.first || d.dirEnd > imageSize || d.dirEnd > archiveSize) return false;
  size_t pos = d.first;
  uint64_t entries = 0;
  Entry e;
  while (pos < d.entriesEnd) {
    if (!readEntry(d, pos, &e)) return false;
    if (static_cast<uint64_t>(e.offset) + e.size > archiveSize) return false;
    pos = e.next;
    ++entries;
  }
  return pos == d.entriesEnd && entries == d.count;
}
