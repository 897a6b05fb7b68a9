// Packed data: the game's one compression format.
//
// A packed block is a short header followed by an LZ77 command stream:
//
//   kind 0x10: 0x10 0xFB size(3)            stream at byte 5
//   kind 0x11: 0x11 0xFB extra(3) size(3)   stream at byte 8
//   kind 0x90: 0x90 0xFB size(4)            stream at byte 6
//   kind 0x91: 0x91 0xFB extra(4) size(4)   stream at byte 10
//
// Sizes are big-endian; the extra field is skipped. The stream is made of byte-aligned commands:
// literal runs, back-references of three sizes and an end command carrying up to three literals.
//
// Packed data arrives from archives, save files and network packets, so every reader here is bounded:
// it takes the size of its input and the room of its output and fails cleanly on any stream that would
// read past the input, write past the output, refer before the start of the output, or produce a
// different number of bytes than its header announces. Valid streams decode byte for byte as before.
#pragma once

#include <cstddef>
#include <cstdint>

// Largest header (kind 0x91).
constexpr size_t PACK_MAXHEADER = 10;

// Sizes of the compressor's work tables, in 32-bit entries. The search keeps hash chains for several
// prefix lengths (PACK_MATCHLEVELS of them), each with its own heads and one link per window position.
// The two shortest prefixes (three and four bytes), where the searches start, have larger head tables
// so that few positions of other prefixes share their chains.
constexpr int PACK_MATCHLEVELS = 10;
constexpr int PACK_FIRSTHEADBITS = 16;
constexpr int PACK_HEADBITS = 14;
constexpr int PACK_HASHHEADS = (2 << PACK_FIRSTHEADBITS) + ((PACK_MATCHLEVELS - 2) << PACK_HEADBITS);
constexpr int PACK_CHAINLINKS = PACK_MATCHLEVELS * 16384;

// Errors of PACK_decode and PACK_scan (always negative).
enum PACK_ERROR : int {
  PACK_ERR_NOSOURCE = -1,   // no source bytes
  PACK_ERR_HEADER = -2,     // not a packed block of a kind this decoder reads
  PACK_ERR_TRUNCATED = -3,  // the stream ends (or a command's literals end) past the input
  PACK_ERR_ROOM = -4,       // the output would exceed the header's size or the destination's room
  PACK_ERR_OFFSET = -5,     // a back-reference reaches before the start of the output
  PACK_ERR_SHORT = -6,      // the stream ended before producing the header's size
};

// Text of an error code (for messages).
const char* PACK_errortext(int error);

// Unpacked size of a block, read from its header: 0 unless sourceSize covers the header and the second
// byte is 0xFB. Sized kinds (by the kind byte with bit 0 cleared): 0x10 0x18 0x1A 0x1E 0x30 0x32 0x34
// 0x46 carry a 3-byte size, 0x90 0x98 0x9A 0x9E 0xB0 0xB2 0xB4 0xC6 a 4-byte size; the size of kinds
// 0x11 and 0x91 follows their extra field. Kinds other than 0x10/0x11/0x90/0x91 belong to other packers
// of the same header family: they are sized here but never decoded.
uint32_t PACK_unpackedsize(const void* source, size_t sourceSize);
uint32_t PACK_getsize(const void* source, size_t sourceSize);

// True when `packed` bytes could unpack to `unpacked` bytes: no command makes more than 257 bytes of
// output per byte of input. A header's size is believed only then.
bool PACK_plausiblesize(uint32_t unpacked, size_t packed);

// True when the header is one this decoder reads (0x10, 0x11, 0x90, 0x91 followed by 0xFB).
bool PACK_ispacked(const void* source, size_t sourceSize);

// Offset of the command stream for a decodable header, 0 when the header is not one.
size_t PACK_headersize(const void* source, size_t sourceSize);

// Unpacks a block into destination (room bytes). Returns the unpacked size, or 0 when the block is not
// packed data of a decodable kind, is corrupt, or does not fit. Nothing is written when the header is
// refused; a corrupt stream may leave partial output. (An empty block also gives 0.)
uint32_t PACK_unpack(const void* source, size_t sourceSize, void* destination, size_t room);

// Decodes without testing the header's second byte. Returns the unpacked size (>= 0) or a PACK_ERROR;
// stores the packed length (header to the end of the end command's literals) when packedLength is
// given and the decode succeeded.
int64_t PACK_decode(void* destination, size_t room, const void* source, size_t sourceSize,
                    size_t* packedLength);

// Validates a block without producing output: returns the unpacked size (>= 0) or a PACK_ERROR, and
// stores the packed length when asked. Every decodable kind is scanned with its own header layout.
int64_t PACK_scan(const void* source, size_t sourceSize, size_t* packedLength);

// Room that always holds the packed form of length bytes.
size_t PACK_bound(size_t length);

// Packs length bytes. Writes kind 0x10 (or 0x90 when length exceeds 0xFFFFFF) and the command stream
// to destination and returns the packed length. With write false nothing is written (destination and
// room are ignored) and the length is only counted. Returns 0 when the packed form would not fit in
// room, when length exceeds 0xFFFFFFFF, or when the work tables cannot be had; a block is never
// half-written and reported as packed.
size_t PACK_compress(const void* source, size_t length, void* destination, size_t room, bool write);
// PACK_compress with the work tables counting positions from `first`, as they would for a source that
// starts `first` bytes into a longer one; the output is the same. Lets the position arithmetic of
// sources past 2 GiB be checked without such a source. 0 when first + length exceeds 0xFFFFFFFF.
size_t PACK_compressfrom(const void* source, size_t length, void* destination, size_t room, bool write,
                         uint32_t first);

// Preallocated work tables for a caller that packs often (heads: PACK_HASHHEADS entries, links:
// PACK_CHAINLINKS entries). While set, PACK_compress uses them and allocates nothing; pass nullptrs to
// go back to per-call tables. The tables are shared by every caller of the process, so a caller that
// sets them packs on one thread only.
void PACK_setworktables(int32_t* heads, int32_t* links);
