/*
 * Loads 32-bit little-endian ELF objects in place, from one or two pieces of memory. Parse checks
 * the image and links the module into g_moduleList; Resolve then finds undefined symbols, patches
 * words and builds typed objects, and a failure in either goes through Abandon. A patched 32-bit
 * data word holds no pointer: it is an offset in the image or, with kImportBit set, an index into
 * the import table, and Target turns it into an address. Where an object was built from the image,
 * its offset leads to that object, the twin, and not to the raw bytes.
 */
#include "qvgl/render/loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qvgl/render/hooks.h"
#include "qvgl/render/le.h"
#include "qvgl/render/symbols.h"

DynamicModule* g_moduleList = nullptr;

namespace {

constexpr uint32_t kHeaderSize = 52;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kSymbolSize = 16;
constexpr uint32_t kRelocationSize = 8;
// Bounds the array of names on the stack of ResolveSymbols; further names are counted but not
// printed.
constexpr uint32_t kMaxListedUnresolved = 32;
constexpr char kRuntimePrefix[] = "RUNTIME_ALLOC::";
constexpr size_t kRuntimePrefixLength = 15;

enum : uint32_t {
  SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_RELA = 4, SHT_HASH = 5, SHT_DYNAMIC = 6,
  SHT_NOBITS = 8, SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11,
};

// The numbers are those of the MIPS relocation types.
enum : uint32_t {
  R_NONE = 0, R_16 = 1, R_32 = 2, R_REL32 = 3, R_26 = 4, R_HI16 = 5, R_LO16 = 6, R_GPREL16 = 7, R_LITERAL = 8,
  R_GOT16 = 9, R_GPREL32 = 12,
};

using QVGL::rd16;
using QVGL::rd32;
using QVGL::wr32;

// The standard ELF hash, each byte taken as a signed value (the same for 7-bit names).
uint32_t elfHash(const char* name) {
  uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    // The top four bits are folded into bits 4 to 7 and cleared, which keeps h below 2^28, so the
    // next shift by 4 loses nothing.
    const uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// Null means either a count of 0 or no memory, so callers that may have nothing to store test the
// count themselves. The cap of 2^40 bytes keeps the product from wrapping in 64 bits.
template <typename T>
T* allocArray(uint64_t count, const char* tag) {
  if (count == 0) return nullptr;
  if (count > (uint64_t(1) << 40) / sizeof(T)) return nullptr;
  return static_cast<T*>(QVGL::Alloc(static_cast<size_t>(count * sizeof(T)), tag));
}

// count must be the one the array was allocated with, since the release hook is told the size. The
// pointer is cleared, so a second call does nothing.
template <typename T>
void freeArray(T*& p, uint64_t count) {
  if (p) QVGL::Free(p, static_cast<size_t>(count * sizeof(T)));
  p = nullptr;
}

const char* textOr(const char* s) { return s ? s : ""; }

}  // namespace

// --- Records ---------------------------------------------------------------------------------------

struct DynamicModule::Section {
  // An offset into the section-name section.
  uint32_t name;
  uint32_t type;
  uint32_t offset;  // in the image
  uint32_t size;
  uint32_t link;
  // For a relocation section, the index of the section it patches; link is then the index of its
  // symbol table.
  uint32_t info;
  uint8_t* data;  // where the bytes are (in a piece, or in a copy of a section that crosses the split)
};

namespace {

// Symbols, strings and relocations: what the loader reads, never program data.
bool isTable(uint32_t type) {
  // Parse refuses relocations into these types, and SectionLimit reports no readable bytes in
  // them.
  return type == SHT_SYMTAB || type == SHT_STRTAB || type == SHT_REL || type == SHT_RELA || type == SHT_DYNSYM;
}

}  // namespace

struct DynamicModule::SymbolState {
  // Can be null for a symbol that was found, so source and not this field tells whether the lookup
  // succeeded.
  void* address;    // where an undefined symbol was found
  // Lets every relocation that names the symbol with a zero word share one import entry.
  int32_t import0;  // its import entry with addend 0, -1 while none
  uint8_t source;   // 0 not looked up; 2 another object, 3 the callback, 4 the symbol pool, 5 made at run time;
                    // 0xFF looked up in vain
};

// An address outside the image, with the addend that the patched word held. The word keeps only
// kImportBit and the index of this entry.
struct DynamicLoader::Import {
  void* base;
  uint32_t addend;
};

// Ties an offset of the image to the object built from the bytes there. The array is sorted by
// offset for the binary search in TwinAt.
struct DynamicLoader::Twin {
  uint32_t offset;
  uint32_t symbol;
  void* object;
};

// A section that crossed the boundary between the two pieces, copied whole. The copy is the live
// version from then on: relocations are applied to it, and the bytes left in the pieces go stale.
struct DynamicLoader::Joined {
  uint32_t offset;
  uint32_t size;
  uint8_t* copy;
};

struct DynamicLoader::Destructor {
  LoadDestructor function;
  void* object;
};

// An object made for a "RUNTIME_ALLOC::" name whose constructor asked for a release. New entries
// go to the head, so the last one made is the first released.
struct DynamicLoader::Release {
  RuntimeRelease function;
  void* object;
  uint32_t extra;
  Release* next;
};

struct DynamicLoader::Undo {
  uint8_t* place;
  uint32_t word;
};

// --- Symbols of a module ------------------------------------------------------------------------------

namespace {

struct SymbolFields {
  uint32_t name, value, size;
  uint8_t info, other;
  uint16_t shndx;
};

// index must be below mSymbolCount; nothing here checks it.
SymbolFields readSymbol(const uint8_t* table, uint32_t index) {
  const uint8_t* p = table + static_cast<size_t>(index) * kSymbolSize;
  return {rd32(p), rd32(p + 4), rd32(p + 8), p[12], p[13], rd16(p + 14)};
}

}  // namespace

// Walks one of 256 chains, so the name still has to be compared. Chains begin with the highest
// index, so of two definitions with the same name the later one is found. Symbols that this module
// itself takes from elsewhere are passed over. The address comes from SymbolAddress, which prefers
// a built object to its raw image.
bool DynamicModule::FindDefined(const char* name, void** address) const {
  if (address) *address = nullptr;
  if (!name || !mSymbols) return false;
  for (int32_t j = mBuckets[elfHash(name) & 0xFF]; j >= 0; j = mChain[j]) {
    if (!mDefined[j]) continue;
    const SymbolFields s = readSymbol(mSymbols, static_cast<uint32_t>(j));
    if (std::strcmp(mStrings + s.name, name) != 0) continue;
    if (address) *address = mOwner->SymbolAddress(static_cast<uint32_t>(j));
    return true;
  }
  return false;
}

// --- Reports ------------------------------------------------------------------------------------------

bool DynamicLoader::Fail(const char* format, ...) {
  // The result is false in every case, so callers can write "return Fail(...)". The text stays in
  // mError, which ResolveSymbols also reads to tell a failed construction from a name that was not
  // found.
  va_list args;
  va_start(args, format);
  vsnprintf(mError, sizeof(mError), format, args);
  va_end(args);
  // Passed through "%s" because the finished text can contain a symbol's name, and with it a
  // percent sign.
  QVGL::ReportError(0, "%s", mError);
  return false;
}

// --- The image and its pieces -------------------------------------------------------------------------

bool DynamicLoader::ReadBytes(uint64_t offset, void* out, uint32_t size) const {
  // The subtraction avoids forming offset + size, which could wrap for a large offset.
  if (offset > mTotal || size > mTotal - offset) return false;
  auto* o = static_cast<uint8_t*>(out);
  for (uint32_t k = 0; k < size;) {
    const uint64_t at = offset + k;
    // With a first piece of 100 bytes, 10 bytes at offset 95 take 5 from its end and then 5 from
    // the start of the second.
    if (at < mFirstSize) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size - k, mFirstSize - at));
      std::memcpy(o + k, mFirst + at, n);
      k += n;
    } else {
      const uint32_t n = size - k;
      std::memcpy(o + k, mSecond + (at - mFirstSize), n);
      k += n;
    }
  }
  return true;
}

// The bytes of a range of the image in one place: in its piece, or in a copy when it crosses the split.
uint8_t* DynamicLoader::Map(uint64_t offset, uint64_t size) {
  if (size == 0) return MapOffset(offset, nullptr);
  if (offset + size <= mFirstSize) return mFirst + offset;
  if (offset >= mFirstSize) return mSecond + (offset - mFirstSize);
  // What is left here is a range that crosses the split. The copy and the longer list are both
  // obtained before anything changes, so a failure leaves mJoined as it was. The list grows by
  // exactly one, so its count is also its allocated size.
  auto* copy = static_cast<uint8_t*>(QVGL::Alloc(static_cast<size_t>(size), "QVGL::dynamic joined section"));
  Joined* list = allocArray<Joined>(mJoinedCount + 1, "QVGL::dynamic joined sections");
  if (!copy || !list) {
    QVGL::Free(copy, static_cast<size_t>(size));
    freeArray(list, mJoinedCount + 1);
    return nullptr;
  }
  ReadBytes(offset, copy, static_cast<uint32_t>(size));
  if (mJoinedCount) std::memcpy(list, mJoined, sizeof(Joined) * mJoinedCount);
  list[mJoinedCount] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(size), copy};
  freeArray(mJoined, mJoinedCount);
  mJoined = list;
  ++mJoinedCount;
  return copy;
}

// Finds where an offset of the image lives now and how many bytes follow it in the same block.
// Joined copies are tried before the pieces, because the pieces hold stale bytes for those ranges.
// Null means that the offset is beyond the image or that no image is held.
uint8_t* DynamicLoader::MapOffset(uint64_t offset, size_t* available) const {
  size_t dummy;
  size_t& avail = available ? *available : dummy;
  avail = 0;
  if (!mHeld) return nullptr;
  uint64_t cap = UINT64_MAX;
  for (uint32_t i = 0; i < mJoinedCount; ++i) {
    const Joined& j = mJoined[i];
    if (offset >= j.offset && offset < uint64_t(j.offset) + j.size) {
      avail = j.offset + j.size - offset;
      return j.copy + (offset - j.offset);
    }
    // A run in a piece must stop where a joined section begins. With a first piece of 100 bytes
    // and a copy of offsets 90 to 120, offset 80 has 10 bytes available and not 20.
    if (j.offset > offset) cap = std::min<uint64_t>(cap, j.offset - offset);
  }
  if (offset < mFirstSize) {
    avail = static_cast<size_t>(std::min<uint64_t>(mFirstSize - offset, cap));
    return mFirst + offset;
  }
  if (mSecond && offset - mFirstSize < mSecondSize) {
    avail = static_cast<size_t>(std::min<uint64_t>(mSecondSize - (offset - mFirstSize), cap));
    return mSecond + (offset - mFirstSize);
  }
  // The offset just past the image still has an address, with 0 bytes available, so a symbol or
  // word that marks the end can be followed.
  if (offset == mTotal) return mSecond ? mSecond + mSecondSize : mFirst + mFirstSize;
  return nullptr;
}

// --- Loading ------------------------------------------------------------------------------------------

DynamicLoader::~DynamicLoader() { Unload(); }

bool DynamicLoader::Load(void* image, uint32_t imageSize, AddressCallback callback) {
  return LoadSplit(image, imageSize, nullptr, 0, false, callback);
}

bool DynamicLoader::LoadSplit(void* firstPiece, uint32_t firstPieceSize, void* secondPiece, uint32_t secondPieceSize,
                              bool defer, AddressCallback callback) {
  mError[0] = 0;
  if (mModule || mHeld) return Fail("DynamicLoader: this loader holds an image already; unload it first\n");
  if ((!firstPiece && firstPieceSize) || (!secondPiece && secondPieceSize) || (!firstPiece && !secondPiece))
    return Fail("DynamicLoader: no image\n");
  mFirst = static_cast<uint8_t*>(firstPiece);
  mFirstSize = firstPieceSize;
  mSecond = secondPiece ? static_cast<uint8_t*>(secondPiece) : nullptr;
  mSecondSize = secondPiece ? secondPieceSize : 0;
  mTotal = uint64_t(mFirstSize) + mSecondSize;
  mCallback = callback;
  mHeld = true;
  // Offsets must leave kImportBit clear, or a patched word could not be told from an import.
  if (mTotal >= kImportBit) {
    // Saved first, because FreeLoadState sets mTotal to 0 before the message is formatted.
    const uint64_t total = mTotal;
    FreeLoadState();
    return Fail("dlopen: an image of %llu bytes is too large\n", static_cast<unsigned long long>(total));
  }
  if (!Parse()) {
    Abandon();
    return false;
  }
  // A deferred image is already in g_moduleList, so other objects can find its symbols, but its
  // own words stay unpatched until Resolve runs.
  if (defer) return true;
  return Resolve();
}

// Later steps index sections, symbols and strings without testing them again, so they depend on
// the checks made here and on their order. A failure just returns false; LoadSplit then calls
// Abandon, which copes with a module that is only partly filled in.
bool DynamicLoader::Parse() {
  uint8_t header[kHeaderSize];
  if (mTotal < kHeaderSize)
    return Fail("dlopen: the ELF header is cut short (%llu bytes of %u)\n", static_cast<unsigned long long>(mTotal),
                kHeaderSize);
  ReadBytes(0, header, kHeaderSize);
  if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
    return Fail("dlopen: not an ELF object (no magic)\n");
  if (header[4] != 1) return Fail("dlopen: not a 32-bit ELF object (class %u)\n", header[4]);
  if (header[5] != 1) return Fail("dlopen: not a little-endian ELF object (data %u)\n", header[5]);
  // The offset of the section table, the section count and the index of the section-name section,
  // at their places in the ELF32 header.
  const uint32_t shoff = rd32(header + 32);
  const uint32_t shnum = rd16(header + 48);
  const uint32_t shstrndx = rd16(header + 50);
  if (shnum == 0) return Fail("dlopen: the object has no sections\n");
  // Summed in 64 bits because 32 could wrap past the test: 0xFFFFFFF0 plus one header of 40 bytes
  // would come out as 24.
  if (uint64_t(shoff) + uint64_t(shnum) * kSectionHeaderSize > mTotal)
    return Fail("dlopen: the section table (offset %u, %u sections) lies outside the image of %llu bytes\n", shoff,
                shnum, static_cast<unsigned long long>(mTotal));
  if (shstrndx >= shnum)
    return Fail("dlopen: the section-name section %u is not below the section count %u\n", shstrndx, shnum);

  auto* m = static_cast<DynamicModule*>(QVGL::Alloc(sizeof(DynamicModule), "QVGL::DynamicModule"));
  if (!m) return Fail("dlopen: no memory for the module\n");
  new (m) DynamicModule();
  m->mOwner = this;
  m->mCallback = mCallback;
  // Stored before the remaining checks, so that Abandon finds the module and frees it when one of
  // them fails.
  mModule = m;
  m->mSections = allocArray<DynamicModule::Section>(shnum, "QVGL::dynamic sections");
  if (!m->mSections) return Fail("dlopen: no memory for %u sections\n", shnum);
  m->mSectionCount = shnum;
  DynamicModule::Section* sec = m->mSections;
  for (uint32_t i = 0; i < shnum; ++i) {
    uint8_t h[kSectionHeaderSize];
    ReadBytes(uint64_t(shoff) + uint64_t(i) * kSectionHeaderSize, h, kSectionHeaderSize);
    // Flags, address, alignment and entry size are not kept. data stays null until the ranges have
    // been checked.
    sec[i] = {rd32(h), rd32(h + 4), rd32(h + 16), rd32(h + 20), rd32(h + 24), rd32(h + 28), nullptr};
  }

  // Every section's data lies in the image, and no two overlap (so a split changes nothing).
  {
    uint32_t* order = allocArray<uint32_t>(shnum, "QVGL::dynamic section order");
    if (!order) return Fail("dlopen: no memory for %u sections\n", shnum);
    uint32_t n = 0;
    bool ok = true;
    for (uint32_t i = 0; i < shnum && ok; ++i) {
      const uint64_t end = uint64_t(sec[i].offset) + sec[i].size;
      if (end > mTotal) {
        Fail("dlopen: the data of section %u (offset %u, %u bytes) lies outside the image of %llu bytes\n", i,
             sec[i].offset, sec[i].size, static_cast<unsigned long long>(mTotal));
        ok = false;
      } else if (sec[i].size) {
        // Empty sections are left out, since they hold no bytes that could overlap.
        order[n++] = i;
      }
    }
    if (ok) {
      std::sort(order, order + n, [sec](uint32_t a, uint32_t b) { return sec[a].offset < sec[b].offset; });
      // In order of offset, an overlap anywhere also shows between two neighbours, so n - 1
      // comparisons are enough. Ranges that only touch, such as 0 to 16 and 16 to 32, pass.
      // Without this a relocation into one section could rewrite the bytes of another.
      for (uint32_t k = 1; k < n && ok; ++k)
        if (uint64_t(sec[order[k - 1]].offset) + sec[order[k - 1]].size > sec[order[k]].offset) {
          Fail("dlopen: the data of sections %u and %u overlap\n", order[k - 1], order[k]);
          ok = false;
        }
    }
    freeArray(order, shnum);
    if (!ok) return false;
  }
  for (uint32_t i = 0; i < shnum; ++i) {
    // Comes after the overlap check because a joined copy takes over its range of offsets, which
    // no other section may share. Null is accepted for an empty section.
    sec[i].data = Map(sec[i].offset, sec[i].size);
    if (!sec[i].data && sec[i].size) return Fail("dlopen: no memory for section %u\n", i);
  }

  // Section names.
  const DynamicModule::Section& names = sec[shstrndx];
  const char* nameData = reinterpret_cast<const char*>(names.data);
  for (uint32_t i = 0; i < shnum; ++i) {
    // memchr makes sure of a terminator inside the section, so the name can be compared as a C
    // string.
    if (sec[i].name >= names.size || !std::memchr(nameData + sec[i].name, 0, names.size - sec[i].name))
      return Fail("dlopen: the name of section %u (offset %u) lies outside the section-name section\n", i,
                  sec[i].name);
  }
  // The 8 bytes are seven characters and the terminator, so a longer name such as ".symtab2" does
  // not match. want must have exactly seven characters.
  auto named = [&](uint32_t i, const char* want) {
    return uint64_t(sec[i].name) + 8 <= names.size && std::memcmp(nameData + sec[i].name, want, 8) == 0;
  };

  int64_t symtab = -1, strtab = -1;
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint32_t type = sec[i].type;
    switch (type) {
      case SHT_NULL:
      case SHT_PROGBITS: break;
      case SHT_SYMTAB:
        if (sec[i].link >= shnum)
          return Fail("dlopen: symbol table %u links to section %u of %u\n", i, sec[i].link, shnum);
        // If several symbol tables carry this name, the last one counts; tables with other names
        // are left unused.
        if (named(i, ".symtab")) symtab = i;
        break;
      case SHT_STRTAB:
        if (named(i, ".strtab")) strtab = i;
        break;
      case SHT_RELA:
        // Only relocations that keep their addend in the patched word are applied here, so a
        // section with separate addends passes only when it is empty.
        if (sec[i].size) return Fail("dlopen: non empty SHT_RELA section seen. Not supported.\n");
        break;
      case SHT_HASH:
      case SHT_DYNAMIC: return Fail("dlopen: SHT_HASH section seen. Not supported.\n");
      case SHT_NOBITS:
        if (sec[i].size) return Fail("dlopen: SHT_NOBITS section with data seen. Not supported.\n");
        break;
      case SHT_REL:
        if (sec[i].link >= shnum || sec[i].info >= shnum)
          return Fail("dlopen: relocation section %u names sections %u and %u of %u\n", i, sec[i].link, sec[i].info,
                      shnum);
        break;
      case SHT_SHLIB: return Fail("dlopen: SHT_SHLIB section seen. Not supported.\n");
      case SHT_DYNSYM: return Fail("dlopen: SHT_DYNSYM section seen. Not supported.\n");
      // These four types are let through without further checks of their own; a type not listed in
      // this switch ends the load.
      case 0x70000005u:
      case 0x70000006u:
      case 0x7FFFF420u:
      case 0x7FFFF421u: break;
      default:
        return Fail("Unknown section type %d (section %u). Aborting dynamic loading.\n", static_cast<int>(type), i);
    }
  }
  if (symtab < 0) return Fail("dlopen: Failed to find a symbol table. Aborting\n");
  m->mSymbols = sec[symtab].data;
  // A remainder shorter than one entry is ignored: 40 bytes make 2 symbols.
  m->mSymbolCount = sec[symtab].size / kSymbolSize;
  const uint32_t count = m->mSymbolCount;
  if (count) {
    if (strtab < 0) return Fail("dlopen: Failed to find a string table. Aborting\n");
    // With a zero as the last byte, strlen or strcmp from any offset inside the table stops before
    // its end.
    if (sec[strtab].size == 0 || sec[strtab].data[sec[strtab].size - 1] != 0)
      return Fail("dlopen: the string table does not end with a terminator\n");
    m->mStrings = reinterpret_cast<const char*>(sec[strtab].data);
    m->mStringsSize = sec[strtab].size;
  }

  // Symbols: names in the string table, defined values inside their sections.
  for (uint32_t i = 0; i < count; ++i) {
    const SymbolFields s = readSymbol(m->mSymbols, i);
    if (s.name >= m->mStringsSize)
      return Fail("dlopen: the name of symbol %u (offset %u) lies outside the string table of %u bytes\n", i, s.name,
                  m->mStringsSize);
    // A value equal to the size is allowed, for symbols that mark the end of a section. Index 0
    // and indices that name no section are not checked here; such symbols count as undefined
    // below.
    if (s.shndx > 0 && s.shndx < shnum && s.value > sec[s.shndx].size)
      return Fail("dlopen: symbol %u ('%s') at %u lies past the end of section %u (%u bytes)\n", i,
                  m->mStrings + s.name, s.value, s.shndx, sec[s.shndx].size);
  }

  // Relocations: kinds we apply, symbols inside the table, words inside the section they patch.
  for (uint32_t i = 0; i < shnum; ++i) {
    if (sec[i].type != SHT_REL || sec[i].size < kRelocationSize) continue;
    if (sec[i].link != static_cast<uint32_t>(symtab))
      return Fail("dlopen: relocation section %u links to section %u, not to the symbol table\n", i, sec[i].link);
    const DynamicModule::Section& patched = sec[sec[i].info];
    // The loader's own tables stay as they were checked.
    if (isTable(patched.type) || sec[i].info == shstrndx)
      return Fail("dlopen: relocation section %u patches section %u, which holds the object's tables\n", i,
                  sec[i].info);
    const uint32_t n = sec[i].size / kRelocationSize;
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* r = sec[i].data + static_cast<size_t>(k) * kRelocationSize;
      // The low byte of info is the type and the upper 24 bits are the symbol: 0x00000502 is type
      // 2, R_32, for symbol 5.
      const uint32_t offset = rd32(r), info = rd32(r + 4);
      const uint32_t type = info & 0xFF, symbol = info >> 8;
      switch (type) {
        case R_NONE: case R_16: case R_32: case R_REL32: case R_26: case R_HI16: case R_LO16: break;
        case R_GPREL16:
        case R_GPREL32: return Fail("dlopen: Cannot deal with GP relative relocations. Aborting\n");
        case R_LITERAL: return Fail("dlopen: Cannot deal with MIPS_LITERAL relocation yet\n");
        case R_GOT16: return Fail("dlopen: Cannot deal with MIPS_GOT16 relocation yet\n");
        default: return Fail("dlopen: Cannot deal with relocation type %d yet\n", static_cast<int>(type));
      }
      if (symbol >= count)
        return Fail("dlopen: relocation %u of section %u names symbol %u of a table of %u\n", k, i, symbol, count);
      // Four bytes are asked for whatever the type, since ApplyRelocations reads and writes whole
      // words.
      if (uint64_t(offset) + 4 > patched.size)
        return Fail("dlopen: relocation %u of section %u patches offset %u, past the end of section %u (%u bytes)\n", k,
                    i, offset, sec[i].info, patched.size);
      const SymbolFields s = readSymbol(m->mSymbols, symbol);
      // The low four bits are the ELF symbol type; 0 to 3 are untyped, data object, function and
      // section.
      if ((s.info & 0xF) > 3)
        return Fail("dlopen: Relocation to a symbol type I don't understand! (symbol %s type %d)\n",
                    m->mStrings + s.name, s.info & 0xF);
    }
  }

  // Typed names: "__Type:::name" becomes "name", 0, 0x7F, "Type", 0 in the same bytes.
  if (m->mStrings) {
    // Has to happen before the hash is built, so that symbols are found by their bare names. Name
    // offsets in the symbol table stay valid, because the name moves to the start of its old
    // string.
    char* text = reinterpret_cast<char*>(sec[strtab].data);
    const uint32_t size = m->mStringsSize;
    for (uint32_t p = 0; p < size;) {
      char* s = text + p;
      const size_t length = std::strlen(s);
      if (length > 2 && s[0] == '_' && s[1] == '_') {
        const char* colons = std::strstr(s + 2, ":::");
        if (colons) {
          const size_t typeLength = static_cast<size_t>(colons - (s + 2));
          const size_t nameLength = length - 2 - typeLength - 3;
          // The type is copied out first because the name is moved over it. The new form needs
          // name + type + 3 bytes where the old one took name + type + 6, so it can't reach the
          // next string. A type of 256 characters or more leaves the string unchanged.
          char type[256];
          if (typeLength < sizeof(type)) {
            std::memcpy(type, s + 2, typeLength);
            std::memmove(s, colons + 3, nameLength);
            s[nameLength] = 0;
            // TypeOf recognises a typed name by this byte after the terminator.
            s[nameLength + 1] = 0x7F;
            std::memcpy(s + nameLength + 2, type, typeLength);
            s[nameLength + 2 + typeLength] = 0;
          }
        }
      }
      // length was measured before the rewrite, so the walk continues at the next string of the
      // table and not at the type just written.
      p += static_cast<uint32_t>(length) + 1;
    }
  }

  // The hash: 256 chains of symbol indices, later symbols first.
  for (int32_t& b : m->mBuckets) b = -1;
  if (count) {
    m->mChain = allocArray<int32_t>(count, "QVGL::dynamic symbols");
    m->mDefined = allocArray<uint8_t>(count, "QVGL::dynamic symbols 2");
    m->mStates = allocArray<DynamicModule::SymbolState>(count, "QVGL::dynamic symbol states");
    if (!m->mChain || !m->mDefined || !m->mStates) return Fail("dlopen: no memory for %u symbols\n", count);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const SymbolFields s = readSymbol(m->mSymbols, i);
    int32_t& bucket = m->mBuckets[elfHash(m->mStrings + s.name) & 0xFF];
    m->mChain[i] = bucket;
    bucket = static_cast<int32_t>(i);
    // The same test as in the check of values above, so a symbol marked here has a section and a
    // value no greater than its size. Later code relies on that when it uses s.shndx as an index.
    m->mDefined[i] = s.shndx > 0 && s.shndx < shnum;
    m->mStates[i] = {nullptr, -1, 0};
  }

  // Linked as the last step, so lookups from other objects don't meet a half-parsed module. The
  // newest module is at the head and is therefore searched first.
  m->mNext = g_moduleList;
  if (g_moduleList) g_moduleList->mPrev = m;
  g_moduleList = m;
  return true;
}

// --- Resolution ---------------------------------------------------------------------------------------

bool DynamicLoader::ResolveByName(uint32_t symbol) {
  // The first source that knows the name wins: other listed objects from the newest on, then the
  // callback, the global pool, and last a run-time constructor. A name found nowhere is marked
  // 0xFF and leaves mError empty, while an object that could not be made fills it; ResolveSymbols
  // goes on after the one and stops at the other.
  DynamicModule* m = mModule;
  const SymbolFields s = readSymbol(m->mSymbols, symbol);
  const char* name = m->mStrings + s.name;
  const SymbolInfo info = GetSymbolInfo(symbol);
  DynamicModule::SymbolState& state = m->mStates[symbol];
  void* address = nullptr;
  for (DynamicModule* other = g_moduleList; other; other = other->mNext) {
    if (other != m && other->FindDefined(name, &address)) {
      // This address belongs to the other object and isn't renewed, so that object has to stay
      // loaded for as long as this one uses it.
      state = {address, -1, 2};
      return true;
    }
  }
  if (m->mCallback) {
    bool found = false;
    address = m->mCallback(name, &found);
    if (found) {
      state = {address, -1, 3};
      return true;
    }
  }
  bool found = false;
  address = g_symbolPool.Find(name, &found);
  if (found) {
    state = {address, -1, 4};
    return true;
  }
  if (std::strncmp(name, kRuntimePrefix, kRuntimePrefixLength) == 0) {
    auto make = reinterpret_cast<RuntimeConstructor>(g_runtimeTypeRegistry.FindConstructor(info.type));
    // Without a registered constructor for the type, the name counts as not found like any other.
    if (make) {
      uint32_t extra = 0;
      bool needsRelease = false;
      // The text after the prefix describes the object. The full name goes along as the last
      // argument.
      void* object = make(name + kRuntimePrefixLength, this, &extra, &needsRelease, name);
      if (!object) {
        Fail("DynamicLoader::Resolve - the %s '%s' could not be made\n", info.type, name);
        state.source = 0xFF;
        return false;
      }
      if (needsRelease) {
        auto* r = static_cast<Release*>(QVGL::Alloc(sizeof(Release), "QVGL::dynamic release"));
        if (!r) {
          reinterpret_cast<RuntimeRelease>(g_runtimeTypeRegistry.FindDestructor(info.type))(object, extra);
          Fail("DynamicLoader::Resolve - no memory to keep '%s'\n", name);
          state.source = 0xFF;
          return false;
        }
        *r = {reinterpret_cast<RuntimeRelease>(g_runtimeTypeRegistry.FindDestructor(info.type)), object, extra,
              mReleases};
        mReleases = r;
      }
      state = {object, -1, 5};
      return true;
    }
  }
  state.source = 0xFF;
  return false;
}

// Looks up only symbols that a relocation names, so an undefined symbol that nothing refers to is
// no error. After a missing name it carries on through the remaining relocations, so that one
// report covers them together.
bool DynamicLoader::ResolveSymbols() {
  DynamicModule* m = mModule;
  const DynamicModule::Section* sec = m->mSections;
  const char* listed[kMaxListedUnresolved];
  uint32_t listedCount = 0, unresolved = 0;
  const char* first = nullptr;
  for (uint32_t i = 0; i < m->mSectionCount; ++i) {
    if (sec[i].type != SHT_REL) continue;
    const uint32_t n = sec[i].size / kRelocationSize;
    for (uint32_t k = 0; k < n; ++k) {
      const uint32_t symbol = rd32(sec[i].data + static_cast<size_t>(k) * kRelocationSize + 4) >> 8;
      // A source other than 0 means an earlier relocation already had this symbol looked up, with
      // or without success. A missing symbol named by 20 relocations is therefore searched for and
      // counted once.
      if (m->mDefined[symbol] || m->mStates[symbol].source) continue;
      if (ResolveByName(symbol)) continue;
      if (mError[0]) return false;  // an object could not be made
      const char* name = m->mStrings + readSymbol(m->mSymbols, symbol).name;
      if (unresolved++ == 0) {
        first = name;
        QVGL::ReportError(0, "\n------------------------------------\n");
        QVGL::ReportError(0, "ERROR: DynamicLoader::Resolve - Failed to resolve the following undefined\n"
                             "relocation symbol(s):\n\n");
      }
      bool seen = false;
      // Compares pointers into the string table: two symbols that share a name offset are counted
      // twice but printed once.
      for (uint32_t j = 0; j < listedCount && !seen; ++j) seen = listed[j] == name;
      if (!seen && listedCount < kMaxListedUnresolved) {
        listed[listedCount++] = name;
        QVGL::ReportError(0, "   %s\n", name);
      }
    }
  }
  if (!unresolved) return true;
  QVGL::ReportError(0,
                    "\nPossible causes:\n"
                    "  - a symbol the game should have added to the global symbol pool is missing,\n"
                    "  - the address callback gave no answer for it,\n"
                    "  - an object that defines it should have been loaded first\n"
                    "    (ie. forgot to load qvglrm.o before a model ELF.),\n"
                    "  - the file is faulty.\n"
                    "------------------------------------\n\n");
  return Fail("DynamicLoader::Resolve - Failed to resolve %u undefined symbol(s), the first '%s'\n", unresolved,
              first);
}

// Returns the index of the new entry, or -1 with the table unchanged when there is no memory.
// Words store the index, which stays valid when the table moves as it grows.
int32_t DynamicLoader::AddImport(void* base, uint32_t addend) {
  if (mImportCount == mImportCapacity) {
    const uint32_t capacity = mImportCapacity ? mImportCapacity * 2 : 64;
    Import* list = allocArray<Import>(capacity, "QVGL::dynamic imports");
    if (!list) return -1;
    if (mImportCount) std::memcpy(list, mImports, sizeof(Import) * mImportCount);
    freeArray(mImports, mImportCapacity);
    mImports = list;
    mImportCapacity = capacity;
  }
  mImports[mImportCount] = {base, addend};
  return static_cast<int32_t>(mImportCount++);
}

// Turns each relocated word into an image offset or an import, and records the old value of what
// it changes. It needs the addresses that ResolveSymbols stored. On failure it returns with some
// words patched, and Abandon puts them back.
bool DynamicLoader::ApplyRelocations() {
  DynamicModule* m = mModule;
  const DynamicModule::Section* sec = m->mSections;
  uint64_t total = 0;
  for (uint32_t i = 0; i < m->mSectionCount; ++i)
    if (sec[i].type == SHT_REL) total += sec[i].size / kRelocationSize;
  if (total) {
    // One slot for each relocation is reserved up front, so recording a change can't run out of
    // memory halfway.
    mUndo = allocArray<Undo>(total, "QVGL::dynamic relocation undo");
    if (!mUndo) return Fail("dlopen: no memory for %llu relocations\n", static_cast<unsigned long long>(total));
    mUndoCapacity = static_cast<uint32_t>(total);
  }
  for (uint32_t i = 0; i < m->mSectionCount; ++i) {
    if (sec[i].type != SHT_REL) continue;
    const DynamicModule::Section& patched = sec[sec[i].info];
    const uint32_t n = sec[i].size / kRelocationSize;
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t* r = sec[i].data + static_cast<size_t>(k) * kRelocationSize;
      const uint32_t offset = rd32(r), info = rd32(r + 4);
      const uint32_t type = info & 0xFF, symbol = info >> 8;
      const SymbolFields s = readSymbol(m->mSymbols, symbol);
      const bool inImage = m->mDefined[symbol] != 0;
      // A symbol of this image is its place in the image; one from outside an import.
      const uint32_t place = inImage ? sec[s.shndx].offset + s.value : 0;
      uint8_t* word = patched.data + offset;
      const uint32_t w = rd32(word);
      uint32_t result = w;
      switch (type) {
        case R_32:
          if (inImage) {
            // The word already holds the addend: for a section at 200, a symbol value of 16 and a
            // word of 4, the result is offset 220. A negative addend comes out right through
            // unsigned wrapping. The end of the image is accepted, since MapOffset has an address
            // for it.
            result = w + place;
            if (result > mTotal)
              return Fail("dlopen: relocation %u of section %u points at offset %u, outside the image\n", k, i, result);
          } else {
            DynamicModule::SymbolState& state = m->mStates[symbol];
            // Only a zero word can share the symbol's entry. The entry carries the addend, so
            // another value gets an import of its own.
            int32_t index = w == 0 ? state.import0 : -1;
            if (index < 0) index = AddImport(state.address, w);
            if (index < 0) return Fail("dlopen: no memory for imports\n");
            if (w == 0) state.import0 = index;
            result = kImportBit | static_cast<uint32_t>(index);
          }
          break;
        case R_26:
        case R_HI16:
        case R_LO16: {
          // These types patch part of an instruction, which has no room for kImportBit and an
          // index.
          if (!inImage)
            return Fail("dlopen: relocation %u of section %u (type %u) names '%s' from outside the image; only "
                        "32-bit words can\n",
                        k, i, type, m->mStrings + s.name);
          if (type == R_26) {
            // The low 26 bits count words, hence the factor 4. With place 0x100 and a field of 2,
            // the target is 0x108 and the new field 0x42.
            const uint32_t target = place + (w & 0x03FFFFFFu) * 4;
            const uint32_t next = patched.offset + offset + 4;
            if ((target >> 26) != (next >> 26))
              return Fail("dlopen: Result of patching jmp instruction is outside of range of possible jump. (%x vs. "
                          "%x) Aborting.\n",
                          next, target);
            result = (w & 0xFC000000u) | ((target >> 2) & 0x03FFFFFFu);
          } else {
            const uint32_t add = type == R_HI16 ? place >> 16 : place;
            // The sum is cut to 16 bits so that it can't spill into the upper half, which is kept.
            result = (w & 0xFFFF0000u) | ((w + add) & 0xFFFFu);
          }
          break;
        }
        default: break;  // none, 16-bit and relative 32-bit leave the word alone
      }
      // A word that keeps its value is neither written nor recorded, so mUndoCount can end up
      // below mUndoCapacity.
      if (result != w) {
        mUndo[mUndoCount++] = {word, w};
        wr32(word, result);
      }
    }
  }
  return true;
}

// Goes backwards because two relocations may patch the same word: the first one saved the value
// from the file, so it must be written last. The places can lie in joined copies, so this has to
// run before FreeLoadState.
void DynamicLoader::UndoRelocations() {
  while (mUndoCount) {
    const Undo& u = mUndo[--mUndoCount];
    wr32(u.place, u.word);
  }
  freeArray(mUndo, mUndoCapacity);
  mUndoCapacity = 0;
}

// Builds an object for each defined symbol whose type has a registered constructor; other typed
// symbols stay plain image data. It counts first, so that the arrays have their final size and
// nothing needs to grow while constructors run.
bool DynamicLoader::ConstructObjects() {
  DynamicModule* m = mModule;
  const uint32_t count = m->mSymbolCount;
  uint32_t built = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!m->mDefined[i]) continue;
    const SymbolInfo s = GetSymbolInfo(i);
    if (s.type[0] && g_loadTypeRegistry.FindConstructor(s.type)) ++built;
  }
  if (!built) return true;
  mDestructors = allocArray<Destructor>(built, "QVGL::dynamic destructor list");
  mTwins = allocArray<Twin>(built, "QVGL::dynamic twins");
  mSymbolTwins = allocArray<void*>(count, "QVGL::dynamic symbol twins");
  if (!mDestructors || !mTwins || !mSymbolTwins) {
    // Freed here with explicit sizes, because the capacities that FreeLoadState uses are set only
    // after this point.
    freeArray(mDestructors, built);
    freeArray(mTwins, built);
    freeArray(mSymbolTwins, count);
    return Fail("dlopen: no memory for %u objects\n", built);
  }
  mDestructorCapacity = mTwinCapacity = built;
  mSymbolTwinCount = count;
  // A null entry makes SymbolAddress fall back to the symbol's place in the image.
  std::memset(mSymbolTwins, 0, sizeof(void*) * count);
  // Every object to be built is known by its place before the first is built: until its own
  // constructor has run, a word naming it reads as null rather than as its raw image.
  for (uint32_t i = 0; i < count; ++i) {
    if (!m->mDefined[i]) continue;
    const SymbolInfo s = GetSymbolInfo(i);
    if (!s.type[0] || !g_loadTypeRegistry.FindConstructor(s.type)) continue;
    const SymbolFields f = readSymbol(m->mSymbols, i);
    mTwins[mTwinCount++] = {m->mSections[f.shndx].offset + f.value, i, nullptr};
  }
  // TwinAt searches by halving and needs this order. Being stable, the sort keeps symbols at the
  // same offset in table order, and the first of them is the one TwinAt finds.
  std::stable_sort(mTwins, mTwins + mTwinCount, [](const Twin& a, const Twin& b) { return a.offset < b.offset; });

  // Render methods first, then textures (which name nothing else of the image), then the rest in order.
  for (int pass = 0; pass < 3; ++pass) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!m->mDefined[i]) continue;
      const SymbolInfo s = GetSymbolInfo(i);
      if (!s.type[0]) continue;
      const bool renderMethod = std::strcmp(s.type, "RenderMethod") == 0;
      const bool texture = std::strcmp(s.type, "QVGL::TAR") == 0;
      if ((pass == 0 && !renderMethod) || (pass == 1 && !texture) || (pass == 2 && (renderMethod || texture)))
        continue;
      auto make = reinterpret_cast<LoadConstructor>(g_loadTypeRegistry.FindConstructor(s.type));
      if (!make) continue;
      const SymbolFields f = readSymbol(m->mSymbols, i);
      // Parse lets a symbol sit at the very end of its section, where there is nothing to build an
      // object from.
      if (f.value >= m->mSections[f.shndx].size)
        return Fail("DynamicLoader: the %s '%s' has no bytes in its section\n", s.type, s.name);
      void* image = m->mSections[f.shndx].data + f.value;
      void* object = make(image, this, s.name);
      if (!object) return Fail("DynamicLoader: the %s '%s' could not be built\n", s.type, s.name);
      // Recorded at once, so constructors that run later can already reach this object by name or
      // through a word.
      mSymbolTwins[i] = object;
      // Searched by symbol index, since the array is in order of offset.
      for (uint32_t t = 0; t < mTwinCount; ++t)
        if (mTwins[t].symbol == i) mTwins[t].object = object;
      // Kept in order of construction, which RunDestructors reverses. An object whose constructor
      // failed never gets here, so the ones before it are still torn down.
      mDestructors[mDestructorCount++] = {
          reinterpret_cast<LoadDestructor>(g_loadTypeRegistry.FindDestructor(s.type)), object};
    }
  }
  return true;
}

// The three steps depend on their order: patching needs the addresses of outside symbols, and
// constructors are given an image whose words Target can follow only once they are patched.
bool DynamicLoader::Resolve() {
  if (!mModule) return false;
  if (mModule->mResolved) return true;
  // Set before the work starts, so a call made by a constructor while this one is running returns
  // true at once and doesn't start over. After a failure Abandon has freed the module, and later
  // calls answer false.
  mModule->mResolved = true;
  mError[0] = 0;
  if (!ResolveSymbols() || !ApplyRelocations() || !ConstructObjects()) {
    Abandon();
    return false;
  }
  // The old words are needed only to back out of a failed load, so they are dropped on success;
  // Unload doesn't restore them.
  freeArray(mUndo, mUndoCapacity);
  mUndoCount = mUndoCapacity = 0;
  mResolved = true;
  return true;
}

// --- Looking up ---------------------------------------------------------------------------------------

const char* DynamicLoader::TypeOf(uint32_t symbol) const {
  const DynamicModule* m = mModule;
  const char* name = m->mStrings + readSymbol(m->mSymbols, symbol).name;
  // For the name "sky" at offset 10, after is 14. If that byte is 0x7F, the type starts at 15;
  // otherwise the result is an empty string, so callers can compare it without a null test.
  const size_t after = static_cast<size_t>(name - m->mStrings) + std::strlen(name) + 1;
  return after < m->mStringsSize && static_cast<uint8_t>(m->mStrings[after]) == 0x7F ? m->mStrings + after + 1 : "";
}

// An absolute symbol reads as its value. Only an untyped one: a typed symbol names an object that
// callers read through the address, so a number from the file must never stand for it.
bool DynamicLoader::IsAbsolute(uint32_t symbol) const {
  return readSymbol(mModule->mSymbols, symbol).other == 1 && TypeOf(symbol)[0] == 0;
}

void* DynamicLoader::SymbolAddress(uint32_t symbol) const {
  const DynamicModule* m = mModule;
  if (!m || symbol >= m->mSymbolCount) return nullptr;
  const SymbolFields s = readSymbol(m->mSymbols, symbol);
  if (IsAbsolute(symbol)) return reinterpret_cast<void*>(static_cast<uintptr_t>(s.value));
  if (m->mDefined[symbol]) {
    // A built object stands in for its raw image. While a symbol has none, because nothing builds
    // it or its turn hasn't come, the place in the image is returned.
    if (mSymbolTwins && symbol < mSymbolTwinCount && mSymbolTwins[symbol]) return mSymbolTwins[symbol];
    // The place of its offset, which for a symbol at the very end of its section is where the image
    // goes on, as it is for a word naming that offset.
    return MapOffset(uint64_t(m->mSections[s.shndx].offset) + s.value, nullptr);
  }
  // 0 and 0xFF mean not looked up and not found, and neither has an address to give.
  const uint8_t source = m->mStates[symbol].source;
  return source >= 2 && source <= 5 ? m->mStates[symbol].address : nullptr;
}

SymbolInfo DynamicLoader::GetSymbolInfo(uint32_t index) const {
  SymbolInfo info = {nullptr, nullptr, nullptr, 0};
  const DynamicModule* m = mModule;
  if (!m || index >= m->mSymbolCount) return info;
  const SymbolFields s = readSymbol(m->mSymbols, index);
  info.name = m->mStrings + s.name;
  info.type = TypeOf(index);
  info.address = SymbolAddress(index);
  const uint8_t source = m->mStates[index].source;
  // Also 1 for an undefined symbol that has not been found; only an address from outside the image
  // makes it 0.
  info.own = source >= 2 && source <= 5 ? 0 : 1;
  return info;
}

uint32_t DynamicLoader::GetSymbolCount() const { return mModule ? mModule->mSymbolCount : 0; }

bool DynamicLoader::GetAddr(const char* type, const char* name, void** address) const {
  if (address) *address = nullptr;
  const DynamicModule* m = mModule;
  if (!m || !name) return false;
  // Name and type must both match, and a null type asks for an untyped symbol.
  const char* want = textOr(type);
  if (m->mSymbols) {
    for (int32_t j = m->mBuckets[elfHash(name) & 0xFF]; j >= 0; j = m->mChain[j]) {
      const SymbolInfo s = GetSymbolInfo(static_cast<uint32_t>(j));
      if (std::strcmp(s.name, name) != 0 || std::strcmp(s.type, want) != 0) continue;
      const uint8_t source = m->mStates[j].source;
      // An undefined symbol that has not been resolved doesn't count as an answer, so the walk
      // goes on and the callback may still supply one.
      if (!IsAbsolute(static_cast<uint32_t>(j)) && !m->mDefined[j] && !(source >= 2 && source <= 5)) continue;
      if (address) *address = s.address;
      return true;
    }
  }
  // The callback is given only the name, so the type asked for has no influence on its answer.
  if (m->mCallback) {
    bool found = false;
    void* a = m->mCallback(name, &found);
    if (address) *address = a;
    return found;
  }
  return false;
}

// Start with a cursor of 0 and call again to walk the symbols of a type in table order: a hit
// leaves the cursor one past it, a miss at the symbol count. Undefined symbols of the type are
// returned too, so their address can be null.
bool DynamicLoader::FindSymbolOfType(const char* type, uint32_t* cursor, SymbolInfo* info) const {
  if (!cursor || !mModule) return false;
  const char* want = textOr(type);
  for (uint32_t i = *cursor; i < mModule->mSymbolCount; ++i) {
    const SymbolInfo s = GetSymbolInfo(i);
    if (std::strcmp(s.type, want) != 0) continue;
    *cursor = i + 1;
    if (info) *info = s;
    return true;
  }
  *cursor = mModule->mSymbolCount;
  return false;
}

bool DynamicLoader::FindAddressOfType(const char* type, uint32_t* cursor, void** address) const {
  SymbolInfo info;
  const bool found = FindSymbolOfType(type, cursor, &info);
  if (address) *address = found ? info.address : nullptr;
  return found;
}

// --- Words of the image -------------------------------------------------------------------------------

void* DynamicLoader::TwinAt(uint32_t offset, bool* isTwin) const {
  *isTwin = false;
  // isTwin separates two cases that both return null: no object belongs at this offset, or one
  // does but has not been built yet.
  const Twin* begin = mTwins;
  const Twin* end = mTwins + mTwinCount;
  const Twin* t = std::lower_bound(begin, end, offset, [](const Twin& a, uint32_t o) { return a.offset < o; });
  if (t == end || t->offset != offset) return nullptr;
  *isTwin = true;
  return t->object;
}

// With the symbols at hand, what may be read at an offset ends with the section that holds it.
size_t DynamicLoader::SectionLimit(uint64_t offset, size_t available) const {
  // After DiscardSymbols the section list is gone, and the caller's figure is the only limit left.
  if (!mModule) return available;
  for (uint32_t i = 0; i < mModule->mSectionCount; ++i) {
    const DynamicModule::Section& s = mModule->mSections[i];
    if (s.size && offset >= s.offset && offset < uint64_t(s.offset) + s.size)
      return isTable(s.type) ? 0 : std::min<size_t>(available, static_cast<size_t>(s.offset + s.size - offset));
  }
  // The ELF header, the section table and gaps between sections belong to no section, so nothing
  // may be read there.
  return 0;
}

void* DynamicLoader::Target(uint32_t word, size_t* available) const {
  if (available) *available = 0;
  // Offset 0 is the ELF header, so a zero word can stand for null.
  if (word == 0 || !mHeld) return nullptr;
  if (word & kImportBit) {
    const uint32_t index = word & ~kImportBit;
    if (index >= mImportCount || !mImports[index].base) return nullptr;
    // SIZE_MAX means that no bound is known, not that so many bytes may be read.
    if (available) *available = SIZE_MAX;
    // Sign-extended, so an addend of 0xFFFFFFFC is 4 bytes back even where pointers have 64 bits.
    const auto addend = static_cast<intptr_t>(static_cast<int32_t>(mImports[index].addend));
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(mImports[index].base) + static_cast<uintptr_t>(addend));
  }
  bool isTwin = false;
  void* twin = TwinAt(word, &isTwin);
  if (isTwin) {
    // An object still to be built gives null and 0 bytes, so its raw image can't be taken for the
    // finished object.
    if (available && twin) *available = SIZE_MAX;
    return twin;
  }
  size_t bytes = 0;
  // Only the exact offset of an object leads to its twin; a word that points into the middle of
  // its image gets the raw bytes.
  void* place = MapOffset(word, &bytes);
  if (available) *available = SectionLimit(word, bytes);
  return place;
}

void* DynamicLoader::TargetAt(const void* field, size_t* available) const {
  if (available) *available = 0;
  if (!field) return nullptr;
  return Target(rd32(static_cast<const uint8_t*>(field)), available);
}

size_t DynamicLoader::BytesAt(const void* place) const {
  // Turns a pointer back into an image offset, so that the limits of sections can be applied to
  // it. A pointer outside the pieces and the joined copies gives 0.
  const auto* p = static_cast<const uint8_t*>(place);
  if (!p || !mHeld) return 0;
  for (uint32_t i = 0; i < mJoinedCount; ++i)
    if (p >= mJoined[i].copy && p < mJoined[i].copy + mJoined[i].size) {
      const uint64_t offset = mJoined[i].offset + static_cast<uint64_t>(p - mJoined[i].copy);
      return SectionLimit(offset, static_cast<size_t>(mJoined[i].copy + mJoined[i].size - p));
    }
  uint64_t offset;
  if (mFirst && p >= mFirst && p < mFirst + mFirstSize) offset = static_cast<uint64_t>(p - mFirst);
  else if (mSecond && p >= mSecond && p < mSecond + mSecondSize) offset = mFirstSize + static_cast<uint64_t>(p - mSecond);
  else return 0;
  size_t available = 0;
  const uint8_t* mapped = MapOffset(offset, &available);
  return mapped == p ? SectionLimit(offset, available) : 0;  // a place in a section copied out is stale
}

// Goes through MapOffset, unlike ReadBytes, so a joined section is read from its patched copy and
// a range may pass from a piece into a copy and back. Section limits don't apply: headers, gaps
// and tables can be copied too.
bool DynamicLoader::CopyOut(uint32_t offset, void* destination, uint32_t size) const {
  if (!mHeld || uint64_t(offset) + size > mTotal) return false;
  auto* out = static_cast<uint8_t*>(destination);
  for (uint32_t k = 0; k < size;) {
    size_t available = 0;
    const uint8_t* p = MapOffset(uint64_t(offset) + k, &available);
    if (!p || available == 0) return false;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(available, size - k));
    std::memcpy(out + k, p, n);
    k += n;
  }
  return true;
}

// --- Ending -------------------------------------------------------------------------------------------

bool DynamicLoader::AddPatchAddress(void* address) {
  // Addresses are stored in call order, repeats included. Unload frees the list but not what the
  // entries point to.
  if (mPatchCount == mPatchCapacity) {
    const uint32_t capacity = mPatchCapacity ? mPatchCapacity * 2 : 64;
    void** list = allocArray<void*>(capacity, "DynamicLoader::AddPatchAddress");
    if (!list) return false;
    if (mPatchCount) std::memcpy(list, mPatches, sizeof(void*) * mPatchCount);
    freeArray(mPatches, mPatchCapacity);
    mPatches = list;
    mPatchCapacity = capacity;
  }
  mPatches[mPatchCount++] = address;
  return true;
}

// Takes the module out of the global list and frees its tables. Imports, twins and joined copies
// belong to the loader, so words of the image can still be followed afterwards, while lookups by
// name find nothing.
void DynamicLoader::DiscardSymbols() {
  DynamicModule* m = mModule;
  if (!m) return;
  // A module that failed in Parse was not linked yet: it has no neighbours and is not the head, so
  // these lines leave the list alone.
  if (m->mPrev) m->mPrev->mNext = m->mNext;
  else if (g_moduleList == m) g_moduleList = m->mNext;
  if (m->mNext) m->mNext->mPrev = m->mPrev;
  freeArray(m->mChain, m->mSymbolCount);
  freeArray(m->mDefined, m->mSymbolCount);
  freeArray(m->mStates, m->mSymbolCount);
  freeArray(m->mSections, m->mSectionCount);
  QVGL::Free(m, sizeof(DynamicModule));
  mModule = nullptr;
  mResolved = false;
}

// Built objects go in reverse order, so those of the last pass end before the textures and render
// methods they may name. Run-time objects follow, since they were made earlier, during symbol
// resolution, and built objects may still refer to them.
void DynamicLoader::RunDestructors() {
  while (mDestructorCount) {
    const Destructor& d = mDestructors[--mDestructorCount];
    if (d.function) d.function(d.object);
  }
  freeArray(mDestructors, mDestructorCapacity);
  mDestructorCapacity = 0;
  while (mReleases) {
    Release* r = mReleases;
    // The next entry is read before r is freed below.
    mReleases = r->next;
    if (r->function) r->function(r->object, r->extra);
    QVGL::Free(r, sizeof(Release));
  }
}

// Arrays that grow by doubling go back with their capacity and not their count, since the size
// must match the allocation. The loader ends up without an image, so LoadSplit accepts a new one.
void DynamicLoader::FreeLoadState() {
  for (uint32_t i = 0; i < mJoinedCount; ++i) QVGL::Free(mJoined[i].copy, mJoined[i].size);
  freeArray(mJoined, mJoinedCount);
  mJoinedCount = 0;
  freeArray(mImports, mImportCapacity);
  mImportCount = mImportCapacity = 0;
  freeArray(mTwins, mTwinCapacity);
  mTwinCount = mTwinCapacity = 0;
  freeArray(mSymbolTwins, mSymbolTwinCount);
  mSymbolTwinCount = 0;
  freeArray(mUndo, mUndoCapacity);
  mUndoCount = mUndoCapacity = 0;
  // The two pieces belong to the caller, so the pointers are dropped and nothing is freed.
  mFirst = mSecond = nullptr;
  mFirstSize = mSecondSize = 0;
  mHeld = false;
  mTotal = 0;
  mCallback = nullptr;
  mResolved = false;
}

// Destructors run first, while the image, imports and twins can still be read. Words are restored
// next, before the joined copies they may lie in are freed. mError is left alone, so the reason
// for the failure survives.
void DynamicLoader::Abandon() {
  RunDestructors();
  UndoRelocations();
  DiscardSymbols();
  FreeLoadState();
}

// The symbols go first, so that no other object can find this one while its objects are being
// destroyed. The image and the imports stay usable for the destructors and are given up last. On a
// loader that holds nothing, each step finds nothing to do.
void DynamicLoader::Unload() {
  DiscardSymbols();
  RunDestructors();
  freeArray(mPatches, mPatchCapacity);
  mPatchCount = mPatchCapacity = 0;
  FreeLoadState();
}
