// Archive directories: the member list at the start of a BIG archive.
//
// Two header forms exist (numbers big-endian):
//
//   "BIG" form:  "BIG", version character, 4 bytes not read here, entry count (4), directory end (4),
//                entries from byte 16. A digit w as version gives member offsets of w bytes and sizes
//                of min(w, 4) bytes; "F" gives 4 and 4. Digits 1-8 and "F" are understood.
//   compact form: 0xC0 0xFB, directory end minus 4 (2), entry count (2), entries from byte 6 with
//                3-byte offsets and sizes.
//
// Entry: member offset (from the first byte of the archive), member size, zero-terminated name.
// When the eight bytes before the directory end are an ASCII letter, three digits and a 32-bit value,
// they are a trailer (version number and value), not entries.
//
// Every function takes the image and the number of bytes of it in memory (imageSize). The header and
// the entries are validated against imageSize before a field is trusted: a directory whose end lies
// beyond the image, or whose entries run over its end, finds nothing past the last sound entry.
// Functions that hand out member data (the dataptr family) also check that the member lies inside the
// image. Names are matched ignoring ASCII letter case; the first match in directory order is found.
#pragma once

#include <cstddef>
#include <cstdint>

enum BIGDIR_KIND : int {
  BIGDIR_NONE = 0,     // no directory (or a version this reader does not know)
  BIGDIR_COMPACT = 1,  // 0xC0 0xFB
  BIGDIR_BIG = 2,      // "BIG"
};

// A caller-held position for walking a directory by index: the byte offset of an entry in the image
// and its index. A lookup by index not smaller than the cursor's index (>= 1) resumes from it.
struct BIGDIR_CURSOR {
  uint32_t entry = 0;
  int32_t index = 0;
};

// Header kind of an image (needs the header bytes in memory).
int BIGFILE_kind(const void* image, size_t imageSize);

// Finds the member named name (when name is not null) or the member number index (from 0). Returns the
// member's name inside the image and stores its offset and size; when given, the cursor is set to the
// found entry. When nothing is found returns nullptr, stores offset 0 and size 0 and leaves the cursor.
// Every out argument may be null.
const char* BIGDIR_findEntry(const void* image, size_t imageSize, const char* name, int index,
                             uint32_t* offset, uint32_t* size, BIGDIR_CURSOR* cursor);
inline const char* BIGDIR_getEntry(const void* image, size_t imageSize, const char* name, int index,
                                   uint32_t* offset, uint32_t* size, BIGDIR_CURSOR* cursor) {
  return BIGDIR_findEntry(image, imageSize, name, index, offset, size, cursor);
}

// BIGDIR_findEntry without a cursor.
const char* BIGFILE_find(const void* image, size_t imageSize, const char* name, int index, uint32_t* offset,
                         uint32_t* size);
inline const char* BIGFILE_findentry(const void* image, size_t imageSize, const char* name, int index,
                                     uint32_t* offset, uint32_t* size) {
  return BIGFILE_find(image, imageSize, name, index, offset, size);
}

// The member's offset; 0 when name is null or not found.
uint32_t BIGFILE_offset(const void* image, size_t imageSize, const char* name);
inline uint32_t BIGFILE_offset2(const void* image, size_t imageSize, const char* name) {
  return BIGFILE_offset(image, imageSize, name);
}

// Address of the member's data in the image; nullptr when not found or when the member does not lie
// wholly inside the image. With size given, the member's size is stored too (0 when nullptr).
const uint8_t* BIGFILE_dataptr(const void* image, size_t imageSize, const char* name, uint32_t* size = nullptr);
inline const uint8_t* BIGFILE_dataptr2(const void* image, size_t imageSize, const char* name,
                                       uint32_t* size = nullptr) {
  return BIGFILE_dataptr(image, imageSize, name, size);
}

// Address of member number index's data; nullptr when there is none or it lies outside the image.
const uint8_t* BIGFILE_indexdataptr(const void* image, size_t imageSize, int index, uint32_t* size = nullptr);
inline const uint8_t* BIGFILE_indexdataptr2(const void* image, size_t imageSize, int index,
                                            uint32_t* size = nullptr) {
  return BIGFILE_indexdataptr(image, imageSize, index, size);
}

// names: member names separated by commas. Stores BIGFILE_dataptr of each in out[0], out[1], ... (at
// most outCount elements; nullptr for a missing member). The text is not modified. Returns the number
// of names found.
int BIGFILE_dataptrs(const void* image, size_t imageSize, const char* names, const uint8_t** out, int outCount);

// Number of entries from the header; 0 for no directory.
uint32_t BIGFILE_count(const void* image, size_t imageSize);

// Copies the name of member number index into destination (room bytes with the terminator) and returns
// destination; when there is no such member or its name does not fit, stores an empty text (when room
// allows) and returns nullptr.
char* BIGFILE_entryname(const void* image, size_t imageSize, int index, char* destination, size_t room);
inline char* BIGFILE_entryname2(const void* image, size_t imageSize, int index, char* destination, size_t room) {
  return BIGFILE_entryname(image, imageSize, index, destination, room);
}

// Directory end as the header gives it (compact: the 16-bit field plus 4); 0 for no directory. Needs
// only the header in memory, so a loader can read the first bytes of an archive and then the rest of
// its directory.
uint32_t BIGFILE_dirsize(const void* image, size_t imageSize);

// 8 when the directory has a trailer (storing its three-digit version and 32-bit value when asked),
// else 0. Needs the whole directory in memory.
int BIGFILE_trailer(const void* image, size_t imageSize, int* version, uint32_t* value);

// Checks a whole directory before an archive is used: the directory lies in the image, every entry is
// complete within it, the entry count matches the header, and every member lies within archiveSize
// bytes. Returns true when sound.
bool BIGDIR_validate(const void* image, size_t imageSize, uint64_t archiveSize);
