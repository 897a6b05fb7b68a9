/*
 * Turns a loaded object image into usable records in place, and back again. Link checks the whole
 * image, then swaps scalars, replaces string offsets with intern handles, registers exports, joins
 * imports to entries by name and asset, and runs the type callbacks; Unlink undoes this. An import
 * slot holds kSlotTag and an entry's id instead of an address, and SlotTarget looks the id up, so
 * an export can move without its holders being rewritten by hand. Instantiate copies one section
 * into an image of its own, in file form, ready for Link.
 */
#include "qvgl/core/linker.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QvglCore {

// ---- Run-time records (kept beside the images, never inside them) ----

struct ImportWaiter {
  // Joins the waiters of one export entry, across images. A resolved import stays in the list, so
  // that a later change of the address reaches its slots.
  ImportWaiter* prev = nullptr;
  ImportWaiter* next = nullptr;
  // Null when the entry could not be created; the import then stays unresolved.
  ExportEntry* entry = nullptr;
  uint8_t* record = nullptr;
};

// One name and asset pair, made by whichever comes first, an export or an import of it. It is
// removed once it has no address, no waiter and no program mark, so a waiting import keeps it
// alive for a later export.
struct ExportEntry {
  String name;
  AssetName asset;
  void* address = nullptr;
  uint32_t id = 0;        // the value import slots carry, with kSlotTag
  bool program = false;   // supplied by SetExport: images cannot replace it
  ImportWaiter* waiting = nullptr;
};

// Ties a section copy to the image it was taken from. The copy's pointers to places outside its
// section lead into the template, so the template has to stay in memory while the copy is used.
struct InstanceRecord {
  uint8_t* base = nullptr;
  uint8_t* templ = nullptr;
  uint32_t sectionOffset = 0;  // of the copied section in the template
  uint32_t templateSize = 0;
  InstanceRecord* next = nullptr;
};

// waiters is one array with an element for each import record of the image, in the same order;
// importCount is kept to free it with its right size.
struct LinkedImage {
  uint8_t* base = nullptr;
  uint32_t size = 0;
  LinkedImage* prev = nullptr;
  LinkedImage* next = nullptr;
  ImportWaiter* waiters = nullptr;
  uint32_t importCount = 0;
};

namespace {

uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Recognised by its address, not its letters, so a table text that reads the same is not taken for
// it.
const char kNotLoaded[] = "StringTableNotLoaded";

// Subtracts rather than adds, so that a large offset or length cannot wrap round and pass.
bool InRange(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Where an image keeps its strings.
struct StringSource {
  const uint8_t* table = nullptr;  // embedded table start, or the external table
  uint32_t size = 0;               // bytes of the table that texts may use
  bool external = false;
  bool missing = false;            // external table not registered

  // A count of 0 makes the word at 32 the key of a registered external table. Otherwise the texts
  // are walked from offset 4 on to find where the table ends, each padded to an even length: ab
  // takes 4 bytes with its zero and a pad, abc takes 4 as well. False means a text ran out of the
  // image.
  bool Load(const uint8_t* image, uint32_t imageSize) {
    uint32_t count = Get16(image + 44);
    uint32_t at = Get32(image + 32);
    if (count == 0) {
      void* t = nullptr;
      external = true;
      if (FindStringTable(at, &t) != 1) {
        // A missing table does not fail here; Text then answers kNotLoaded, which Validate refuses
        // wherever it needs a name.
        missing = true;
        return true;
      }
      table = static_cast<const uint8_t*>(t);
      size = StringTableSize(t);
      return true;
    }
    if (!InRange(at, 4, imageSize)) return false;
    uint64_t p = static_cast<uint64_t>(at) + 4;
    for (uint32_t i = 0; i < count; ++i) {
      if (p >= imageSize) return false;
      const void* nul = std::memchr(image + p, 0, imageSize - p);
      if (nul == nullptr) return false;
      uint64_t len = static_cast<const uint8_t*>(nul) - (image + p) + 1;
      p += len + (len & 1);
      if (p > imageSize) return false;
    }
    table = image + at;
    size = static_cast<uint32_t>(p - at);
    return true;
  }

  // The text at an offset, or null when the offset names none.
  const char* Text(uint32_t offset) const {
    if (missing) return kNotLoaded;
    if (external) {
      // Offset 0 stands for no text in both kinds of table; an embedded one starts its texts at 4.
      if (offset == 0 || offset >= size) return nullptr;
      if (std::memchr(table + offset, 0, size - offset) == nullptr) return nullptr;
      return reinterpret_cast<const char*>(table + offset);
    }
    // Inside the table and ended inside it (a pad byte after the last text need not be zero).
    if (offset < 4 || offset >= size || std::memchr(table + offset, 0, size - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(table + offset);
  }
};

// Offsets of the embedded texts, for turning strings back into offsets when unlinking.
class OffsetIndex {
 public:
  // Repeats the walk of Load, so src must have loaded. The keys are views into the image's own
  // string table and src is held by reference; both have to outlive the index.
  OffsetIndex(const uint8_t* image, const StringSource& src) : m_src(src) {
    if (src.external || src.missing) return;
    uint32_t count = Get16(image + 44);
    uint32_t p = 4;
    for (uint32_t i = 0; i < count && p < src.size; ++i) {
      const char* t = reinterpret_cast<const char*>(src.table + p);
      size_t len = std::strlen(t) + 1;
      m_offsets.emplace(std::string_view(t, len - 1), p);  // the first of equal texts wins
      p += static_cast<uint32_t>(len + (len & 1));
    }
  }
  uint32_t Find(const char* text) const {
    if (text == nullptr) return 0;
    if (m_src.external) return m_src.missing ? 0 : StringTableOffsetOf(m_src.table, text);
    auto it = m_offsets.find(std::string_view(text));
    return it == m_offsets.end() ? 0 : it->second;
  }

 private:
  const StringSource& m_src;
  std::unordered_map<std::string_view, uint32_t> m_offsets;
};

bool IsSwappedScalar(const TypeDescriptor* t) { return t->size == 2 || t->size == 4; }

// Checks every value of the non-plain fields and notes where the ptr fields are.
class CheckVisitor : public InstanceVisitor {
 public:
  CheckVisitor(const uint8_t* image, uint32_t size, uint32_t templateSize, bool swapped, const StringSource& src,
               std::vector<uint8_t>& ptrs)
      : m_image(image), m_size(size), m_templateSize(templateSize), m_swapped(swapped), m_src(src), m_ptrs(ptrs) {
    skipPlain = true;
  }
  bool Leaf(const TypeDescriptor* t, uint8_t* p) override {
    if (t->kind != kKindPtr && t->kind != kKindString && t->kind != kKindAssetName) return true;
    // The image may still be in file order and must not be written here, so the swap is done on a
    // copy of the value.
    uint32_t v = Get32(p);
    if (m_swapped) v = __builtin_bswap32(v);
    if (t->kind == kKindPtr) {
      uint32_t at = static_cast<uint32_t>(p - m_image);
      // One bit for each byte of the image marks where a pointer field starts: offset 100 sets bit
      // 4 of byte 12. Validate later holds the import slots against it.
      m_ptrs[at >> 3] |= static_cast<uint8_t>(1u << (at & 7));
      // A section instance also points into its template, with bit 31 set.
      return v < m_size || (v >= 0x80000000u && v - 0x80000000u < m_templateSize);
    }
    if (v == 0) return true;
    // An odd value is a numeric id, which only an asset field may hold; text offsets are even.
    if (v & 1) return t->kind == kKindAssetName;
    const char* text = m_src.Text(v);
    return text != nullptr && text != kNotLoaded;
  }

 private:
  const uint8_t* m_image;
  uint32_t m_size;
  uint32_t m_templateSize;
  bool m_swapped;
  const StringSource& m_src;
  std::vector<uint8_t>& m_ptrs;
};

class LoadVisitor : public InstanceVisitor {
 public:
  LoadVisitor(bool swap, const StringSource& src) : m_swap(swap), m_src(src) { skipPlain = !swap; }
  bool Leaf(const TypeDescriptor* t, uint8_t* p) override {
    // The swap comes first, since the offset read below has to be in native order.
    if (m_swap && IsSwappedScalar(t)) {
      if (t->size == 2) Put16(p, __builtin_bswap16(Get16(p)));
      else Put32(p, __builtin_bswap32(Get32(p)));
    }
    if (t->kind != kKindString && t->kind != kKindAssetName) return true;
    uint32_t v = Get32(p);
    if (v == 0 || (v & 1)) return true;
    String s(m_src.Text(v));
    uint32_t h = s.Handle();
    // The field gets a reference of its own; the local String gives its one up on return. An asset
    // field stores twice the handle, so handle 21 becomes 42 and bit 0 stays free to mark ids.
    if (h != 0) AddRefHandle(h);
    Put32(p, t->kind == kKindString ? h : h << 1);
    return true;
  }

 private:
  bool m_swap;
  const StringSource& m_src;
};

class UnfixVisitor : public InstanceVisitor {
 public:
  explicit UnfixVisitor(const OffsetIndex& index) : m_index(index) { skipPlain = true; }
  bool Leaf(const TypeDescriptor* t, uint8_t* p) override {
    if (t->kind != kKindString && t->kind != kKindAssetName) return true;
    uint32_t v = Get32(p);
    if (v == 0 || (t->kind == kKindAssetName && (v & 1))) return true;
    uint32_t h = t->kind == kKindString ? v : v >> 1;
    // The text is looked up before the reference goes, since releasing may free it. A text missing
    // from the table leaves 0.
    Put32(p, m_index.Find(HandleChars(h)));
    ReleaseHandle(h);
    return true;
  }

 private:
  const OffsetIndex& m_index;
};

class CallVisitor : public InstanceVisitor {
 public:
  explicit CallVisitor(bool construct) : m_construct(construct) { skipNoCallbacks = true; }
  bool Leaf(const TypeDescriptor*, uint8_t*) override { return true; }
  bool Enter(const TypeDescriptor* t, uint8_t* p) override {
    TypeFn fn = m_construct ? t->init : t->cleanup;
    if (fn != nullptr) fn(p);
    return true;
  }

 private:
  bool m_construct;
};

// Visits every item instance of an image with bounds of its section's data.
template <typename Fn>
bool ForEachItem(const uint8_t* image, Fn fn) {
  // Sections lie back to back, and an item's data offset counts from its own 16-byte record. For a
  // section at 640 with its item table at 20 and two items, the records are at 660 and 676 and
  // data may start at 692; an offset of 16 in the second record means 692. A false from fn ends
  // the visit.
  uint32_t sec = Get32(image + 16);
  uint32_t n = Get16(image + 36);
  for (uint32_t s = 0; s < n; ++s) {
    EboFile::Section sh = EboFile::ReadSection(image, sec);
    uint32_t dataLo = sec + sh.itemTable + 16u * sh.itemCount;
    for (uint32_t i = 0; i < sh.itemCount; ++i) {
      uint32_t rec = sec + sh.itemTable + 16 * i;
      EboFile::Item it = EboFile::ReadItem(image, rec);
      if (!fn(it, static_cast<int64_t>(rec) + it.dataOffset, dataLo, sec + sh.size)) return false;
    }
    sec += sh.size;
  }
  return true;
}

uint32_t Bucket(const String& name, const AssetName& asset) {
  return ((asset.Value() + name.Handle()) * 0x9E3779B9u) >> 27;
}

}  // namespace

const char* ResultText(int32_t code) {
  switch (code) {
    case 1: return "success";
    case 102: return "queued until the destination is free";
    case 0: return "failed (syntax error or no memory)";
    case -98: return "no memory";
    case -142: return "address waiting to be freed";
    case -143: return "null address or missing argument";
    case -144: return "destination overlaps a pending move";
    case -145: return "source already waiting to move";
    case -146: return "destination overlaps a registered block";
    case -147: return "no block starts at the source";
    case -148: return "no block starts at the address";
    case -150: return "size 0";
    case -151: return "block overlaps a registered block";
    case -194: return "text buffer too small";
    case -197: return "asset id is even";
    case -198: return "string table in the wrong slot";
    case -199: return "string table already registered";
    case -200: return "all string table slots used";
    case -201: return "string table not found";
    case -202: return "string table still referenced";
    case -203: return "string table damaged";
    case -235: return "buffer smaller than the image";
    case kEboProgramExport: return "image exports a name the program supplies";
    case -237: return "written size differs from the computed size";
    case -238: return "export already written with another address";
    case -239: return "first member more aligned than its structure";
    case -240: return "members added to a type that is not a structure";
    case -241: return "import slot already listed under another name";
    case kEboNoCurrentExport: return "no current export";
    case kEboBadExportIndex: return "export index out of range";
    case kEboBadImportIndex: return "import index out of range";
    case kEboDamaged: return "image damaged: a count, offset or string lies outside its place";
    case kEboMisaligned: return "image not aligned to 128 bytes";
    case kEboBadVersion: return "image version is not 17";
    case kEboBadMagic: return "not an object image";
    case kEboBadSection: return "section index out of range";
    case kEboUnknownType: return "unknown type name";
    case kEboNoExport: return "no export of that name and asset";
    case -283: return "chunk size 0";
    case -284: return "variables exist";
    case -285: return "namespaces exist";
    case -286: return "255 blockers in the namespace already";
    case -287: return "the root namespace has no parent";
    case -288: return "variable of another context";
    case -289: return "namespace name of 257 characters or more";
    case -290: return "null variable";
    case -292: return "bad namespace path";
    case -293: return "null type name";
    case -294: return "null or invalid name";
    case -295: return "null namespace";
    case -296: return "null parent namespace";
    case -297: return "the root namespace cannot be destroyed";
    case -298: return "blocker key exists";
    case -299: return "alias key exists";
    case -300: return "variable key exists";
    case -301: return "variable not found";
    case -302: return "namespace not found";
    case -303: return "child namespace exists";
    case -304: return "index out of range";
    case -354: return "data of an alias or blocker cannot be set";
    case -405: return "plug-in table full";
    case -406: return "parameter not bound";
    case -407: return "evaluator names no registered kind";
    case -408: return "no switch-table entry for the animation's type";
    default: return "unknown result";
  }
}

// ---- EboFile ----

uint32_t EboFile::Read32(const void* image, uint32_t offset) { return Get32(static_cast<const uint8_t*>(image) + offset); }
uint16_t EboFile::Read16(const void* image, uint32_t offset) { return Get16(static_cast<const uint8_t*>(image) + offset); }

// The header reads in native order even when the item data still waits for swapping. Alignment is
// tested last, so a buffer that is no image says so first.
int32_t EboFile::CheckHeader(const void* image) {
  if (Read32(image, 0) != kEboMagic) return kEboBadMagic;
  if (Read32(image, 4) != kEboVersion) return kEboBadVersion;
  if (reinterpret_cast<uintptr_t>(image) % 128 != 0) return kEboMisaligned;
  return 1;
}

// Walks the whole embedded string table on each call to find its end, so a loop over names costs
// the table's size each time.
const char* EboFile::GetString(const void* image, uint32_t offset) {
  StringSource src;
  if (!src.Load(static_cast<const uint8_t*>(image), TotalSize(image))) return nullptr;
  return src.Text(offset);
}

const char* EboFile::TypeName(const void* image, uint32_t index) {
  if (index >= TypeCount(image)) return nullptr;
  return GetString(image, Read32(image, Read32(image, 20) + 4 * index));
}

// No table lists the sections, so their sizes are added up from the first. The 0 for a bad index
// cannot be a section, as the header lies there.
uint32_t EboFile::SectionOffset(const void* image, uint32_t index) {
  if (index >= SectionCount(image)) return 0;
  uint32_t off = Read32(image, 16);
  for (uint32_t i = 0; i < index; ++i) off += Read32(image, off + 16);
  return off;
}

int32_t EboFile::GetSection(const void* image, uint32_t index, uint32_t* valueA, uint32_t* valueB) {
  if (index >= SectionCount(image)) return kEboBadSection;
  Section s = ReadSection(image, SectionOffset(image, index));
  if (valueA) *valueA = s.valueA;
  if (valueB) *valueB = s.valueB;
  return 1;
}

EboFile::Section EboFile::ReadSection(const void* image, uint32_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(image) + offset;
  return Section{Get16(p), Get16(p + 2), Get32(p + 4), Get32(p + 8), Get32(p + 12), Get32(p + 16)};
}

EboFile::Item EboFile::ReadItem(const void* image, uint32_t offset) {
  const uint8_t* p = static_cast<const uint8_t*>(image) + offset;
  return Item{Get16(p), Get16(p + 2), static_cast<int32_t>(Get32(p + 4)), static_cast<int32_t>(Get32(p + 8)),
              static_cast<int32_t>(Get32(p + 12))};
}

// ---- Linker ----

Linker::Linker() = default;

// Instances go first: UnlinkAll would unlink them too, but DestroyInstance also frees their
// memory.
Linker::~Linker() {
  while (m_instances != nullptr) DestroyInstance(m_instances->base);
  UnlinkAll();
}

namespace {
// Shared by all linkers. Linking, unlinking and any change of an entry's address move it, so a
// holder of a looked-up address can tell when to look again.
uint32_t g_linkGeneration = 0;
}  // namespace

uint32_t Linker::Generation() { return g_linkGeneration; }

LinkedImage* Linker::Record(const void* image) const {
  for (LinkedImage* r = m_images; r != nullptr; r = r->next)
    if (r->base == image) return r;
  return nullptr;
}

bool Linker::IsLinked(const void* image) const { return image != nullptr && Record(image) != nullptr; }

void* Linker::ImageContaining(const void* address) const {
  const uint8_t* a = static_cast<const uint8_t*>(address);
  for (LinkedImage* r = m_images; r != nullptr; r = r->next)
    if (a >= r->base && a < r->base + r->size) return r->base;
  return nullptr;
}

// New images are linked in at the front, so the walk runs from the newest to the oldest.
void* Linker::FirstImage() const { return m_images ? m_images->base : nullptr; }

void* Linker::NextImage(const void* image) const {
  LinkedImage* r = Record(image);
  return (r && r->next) ? r->next->base : nullptr;
}

void* Linker::ImageContaining(const void* address, uint32_t* size) const {
  const uint8_t* a = static_cast<const uint8_t*>(address);
  // Records are read image after image from the same few images: the last image found answers again while
  // nothing has been linked or unlinked since (every change moves the generation), as the images do not
  // overlap and the walk would find it.
  if (m_hitBase != nullptr && m_hitGeneration == g_linkGeneration && a >= m_hitBase && a < m_hitBase + m_hitSize) {
    *size = m_hitSize;
    return m_hitBase;
  }
  for (LinkedImage* r = m_images; r != nullptr; r = r->next)
    if (a >= r->base && a < r->base + r->size) {
      m_hitBase = r->base;
      m_hitSize = r->size;
      m_hitGeneration = g_linkGeneration;
      *size = r->size;
      return r->base;
    }
  *size = 0;
  return nullptr;
}

uint32_t Linker::ImageSize(const void* image) const {
  LinkedImage* r = Record(image);
  return r ? r->size : 0;
}

// A slot value carries an entry's id under the tag. Id 0 is never given out, and a freed id finds
// null until a new entry takes it.
void* Linker::SlotTarget(uint32_t v) const {
  if ((v & kSlotTag) != kSlotTag) return nullptr;
  uint32_t id = v & ~kSlotTag;
  if (id == 0 || static_cast<int32_t>(id) >= m_entryById.Count()) return nullptr;
  ExportEntry* e = m_entryById.At(static_cast<int32_t>(id));
  return e ? e->address : nullptr;
}

// Tries the value as an import slot, then as an offset into the image, then, for a section
// instance, as a template offset with bit 31 set: 0x80000040 is byte 0x40 of the template.
// Anything else gives null, as does an image that is not linked, unless the value is a slot.
void* Linker::Resolve(const void* image, uint32_t v) const {
  if (v == 0) return nullptr;
  if ((v & kSlotTag) == kSlotTag) return SlotTarget(v);
  LinkedImage* r = Record(image);
  if (r == nullptr) return nullptr;
  if (v < r->size) return r->base + v;
  InstanceRecord* inst = InstanceOf(image);
  if (inst != nullptr && v >= 0x80000000u && v - 0x80000000u < inst->templateSize)
    return inst->templ + (v - 0x80000000u);
  return nullptr;
}

// Reads without writing to the image, so a refused image stays unchanged. The order matters: the
// string table comes first because types, imports and exports are checked through it, and the item
// walks come before the imports because they fill the pointer map. The image must be in file form;
// a linked one holds handles where offsets are expected.
int32_t Linker::Validate(const void* imageIn, uint32_t bytes) const {
  const uint8_t* image = static_cast<const uint8_t*>(imageIn);
  if (image == nullptr || bytes < kEboHeaderSize) return kEboDamaged;
  int32_t r = EboFile::CheckHeader(image);
  if (r != 1) return r;
  uint32_t size = Get32(image + 8);
  if (size < kEboHeaderSize || size > bytes || size >= kEboMaxSize) return kEboDamaged;
  uint16_t order = Get16(image + 12), pending = Get16(image + 14);
  if (order > 1 || pending > 1) return kEboDamaged;
  // Link clears the pending mark when it swaps, so an image linked a second time is not swapped
  // back.
  bool swapped = order == 1 && pending == 1;

  StringSource src;
  if (!src.Load(image, size)) return kEboDamaged;
  auto stringOk = [&](uint32_t off, bool allowZero) -> int32_t {
    if (off == 0) return allowZero ? 1 : kEboDamaged;
    const char* t = src.Text(off);
    if (t == kNotLoaded) return kEboUnknownType;
    return t != nullptr && (off & 1) == 0 ? 1 : kEboDamaged;
  };
  auto assetOk = [&](uint32_t v) -> int32_t { return (v & 1) ? 1 : stringOk(v, true); };

  // Types.
  uint32_t typeCount = Get16(image + 38), typeOff = Get32(image + 20);
  if (!InRange(typeOff, 4ull * typeCount, size)) return kEboDamaged;
  std::vector<TypeDescriptor*> types(typeCount);
  for (uint32_t i = 0; i < typeCount; ++i) {
    uint32_t off = Get32(image + typeOff + 4 * i);
    const char* name = src.Text(off);
    if (name == nullptr) return kEboDamaged;
    types[i] = FindType(name);
    if (types[i] == nullptr) return kEboUnknownType;
  }

  // Sections lie one after the other; the tables stay out of them.
  uint32_t secBegin = Get32(image + 16);
  if (secBegin < kEboHeaderSize || secBegin > size) return kEboDamaged;
  uint32_t secEnd = secBegin;
  for (uint32_t s = 0, n = Get16(image + 36); s < n; ++s) {
    if (!InRange(secEnd, 20, size)) return kEboDamaged;
    EboFile::Section sh = EboFile::ReadSection(image, secEnd);
    if (sh.size < 20 || !InRange(secEnd, sh.size, size)) return kEboDamaged;
    if (sh.itemTable < 20 || !InRange(sh.itemTable, 16ull * sh.itemCount, sh.size)) return kEboDamaged;
    secEnd += sh.size;
  }
  // A table may lie before or after the sections but not reach into them, since Link rewrites
  // section data in place. With sections from 640 to 1024, 24 bytes at 616 or at 1024 pass and 24
  // bytes at 620 do not.
  auto outside = [&](uint64_t off, uint64_t len) {
    return InRange(off, len, size) && (len == 0 || off + len <= secBegin || off >= secEnd);
  };
  uint32_t impCount = Get16(image + 40), impOff = Get32(image + 24);
  uint32_t expCount = Get16(image + 42), expOff = Get32(image + 28);
  if (!outside(typeOff, 4ull * typeCount) || !outside(impOff, 24ull * impCount) ||
      !outside(expOff, 12ull * expCount))
    return kEboDamaged;
  if (!src.external && !outside(src.table - image, src.size)) return kEboDamaged;

  // Items: inside their section's data, not overlapping one another, every value sound.
  std::vector<uint8_t> ptrs(size / 8 + 1, 0);
  std::vector<std::pair<int64_t, int64_t>> extents;
  int64_t budget = 1 << 24;
  // For a section instance being linked, pointers into the template are allowed up to the
  // template's size; Instantiate has already recorded it.
  InstanceRecord* inst = InstanceOf(image);
  CheckVisitor check(image, size, inst ? inst->templateSize : 0, swapped, src, ptrs);
  bool itemsOk = ForEachItem(image, [&](const EboFile::Item& it, int64_t start, uint32_t lo, uint32_t hi) {
    if (it.type >= typeCount || it.count < 0 || (it.count > 1 && it.stride < 0)) return false;
    if (it.count == 0) return true;
    if (start < lo || start > hi) return false;
    const TypeDescriptor* t = types[it.type];
    WalkBounds b{image + lo, image + hi, swapped, &budget};
    uint8_t* base = const_cast<uint8_t*>(image);
    if (t->size == 1 && t->plain) {  // bytes that no pass touches
      // Only the last byte needs the test: 10 instances from 700 with stride 1 need hi to be at
      // least 710.
      return start + static_cast<int64_t>(it.count - 1) * it.stride + 1 <= hi;
    }
    if (it.count > static_cast<int64_t>(hi - lo)) return false;
    int64_t end = start;
    for (int32_t k = 0; k < it.count; ++k) {
      int64_t at = start + static_cast<int64_t>(k) * it.stride;
      if (at < lo || at > hi) return false;
      if (k > 0 && at < end) return false;  // instances may not overlap
      uint8_t* after = t->Walk(base + at, 1, check, b);
      if (after == nullptr) return false;
      end = after - image;
    }
    if (end > start) extents.emplace_back(start, end);
    return true;
  });
  if (!itemsOk) return kEboDamaged;
  // Once the items are sorted by start, any overlap shows between neighbours: 700 to 740 followed
  // by 732 to 760 is refused.
  std::sort(extents.begin(), extents.end());
  for (size_t i = 1; i < extents.size(); ++i)
    if (extents[i].first < extents[i - 1].second) return kEboDamaged;

  // Imports: slots are ptr fields of the items.
  for (uint32_t i = 0; i < impCount; ++i) {
    const uint8_t* rec = image + impOff + 24 * i;
    if ((r = stringOk(Get32(rec + 8), false)) != 1 || (r = assetOk(Get32(rec + 12))) != 1) return r;
    // Both the slot array and the slots in it are given relative to the import record, and may lie
    // before it.
    int64_t arr = static_cast<int64_t>(impOff + 24 * i) + static_cast<int32_t>(Get32(rec + 16));
    uint32_t slots = Get32(rec + 20);
    if (arr < 0 || !outside(static_cast<uint64_t>(arr), 4ull * slots)) return kEboDamaged;
    for (uint32_t k = 0; k < slots; ++k) {
      int64_t at = static_cast<int64_t>(impOff + 24 * i) + static_cast<int32_t>(Get32(image + arr + 4 * k));
      if (at < 0 || at + 4 > size) return kEboDamaged;
      // A slot has to be the start of a pointer field found above; Link writes there, and anywhere
      // else it would overwrite other data.
      if ((ptrs[at >> 3] & (1u << (at & 7))) == 0) return kEboDamaged;
    }
  }

  // Exports: data inside the image, never a name the program supplies.
  for (uint32_t i = 0; i < expCount; ++i) {
    const uint8_t* rec = image + expOff + 12 * i;
    if ((r = stringOk(Get32(rec), false)) != 1 || (r = assetOk(Get32(rec + 4))) != 1) return r;
    int64_t at = static_cast<int64_t>(expOff + 12 * i) + static_cast<int32_t>(Get32(rec + 8));
    if (at < 0 || at >= size) return kEboDamaged;
    // Looks the name up without interning it. A name that is not interned belongs to no entry, so
    // there is no program export to clash with.
    String name = String::Existing(src.Text(Get32(rec)));
    uint32_t av = Get32(rec + 4);
    AssetName asset;
    if (av & 1) asset.SetId(av);
    else if (av != 0) asset.AssignText(src.Text(av));
    if (!name.IsNull()) {
      ExportEntry* e = const_cast<Linker*>(this)->FindOrAddExport(name, asset, false);
      if (e != nullptr && e->program) return kEboProgramExport;
    }
  }
  return 1;
}

int32_t Linker::Link(void* imageIn, uint32_t bytes) {
  uint8_t* image = static_cast<uint8_t*>(imageIn);
  if (image == nullptr || bytes < kEboHeaderSize) return kEboDamaged;
  int32_t r = EboFile::CheckHeader(image);
  if (r != 1) return r;
  // Asked before Validate, since a linked image holds handles in place of string offsets and could
  // be refused. Linking twice has no further effect.
  if (IsLinked(image)) return 1;
  r = Validate(image, bytes);
  if (r != 1) return r;

  uint32_t size = Get32(image + 8);
  uint32_t typeCount = Get16(image + 38), typeOff = Get32(image + 20);
  uint32_t impCount = Get16(image + 40), impOff = Get32(image + 24);
  uint32_t expCount = Get16(image + 42), expOff = Get32(image + 28);
  StringSource src;
  src.Load(image, size);

  // The three allocations come before the first write to the image, so a shortage here leaves it
  // as it was.
  TypeDescriptor** types = static_cast<TypeDescriptor**>(
      Alloc(sizeof(TypeDescriptor*) * (typeCount ? typeCount : 1), 8, "QvglCore::Linker types", true));
  LinkedImage* rec = static_cast<LinkedImage*>(Alloc(sizeof(LinkedImage), 16, "QvglCore::Linker image", false));
  ImportWaiter* waiters = impCount ? static_cast<ImportWaiter*>(Alloc(sizeof(ImportWaiter) * impCount, 16,
                                                                       "QvglCore::Linker imports", false))
                                   : nullptr;
  if (types == nullptr || rec == nullptr || (impCount && waiters == nullptr)) {
    Free(types, sizeof(TypeDescriptor*) * (typeCount ? typeCount : 1));
    Free(rec, sizeof(LinkedImage));
    Free(waiters, sizeof(ImportWaiter) * impCount);
    return kEboNoMemory;
  }
  for (uint32_t i = 0; i < typeCount; ++i) types[i] = FindType(src.Text(Get32(image + typeOff + 4 * i)));

  bool swap = Get16(image + 12) == 1 && Get16(image + 14) == 1;
  if (swap) Put16(image + 14, 0);
  LoadVisitor load(swap, src);
  ForEachItem(image, [&](const EboFile::Item& it, int64_t start, uint32_t lo, uint32_t hi) {
    const TypeDescriptor* t = types[it.type];
    if (t->size == 1 && t->plain) return true;
    WalkBounds b{image + lo, image + hi, false, nullptr};
    for (int32_t k = 0; k < it.count; ++k) {
      // Counts are read before their instance is swapped, so they read in the image's order.
      b.swapped = swap;
      t->Walk(image + start + static_cast<int64_t>(k) * it.stride, 1, load, b);
    }
    return true;
  });

  new (rec) LinkedImage;
  rec->base = image;
  rec->size = size;
  rec->importCount = impCount;
  rec->waiters = waiters;

  // Exports first, so that this image's own imports of them resolve at once.
  for (uint32_t i = 0; i < expCount; ++i) {
    uint8_t* er = image + expOff + 12 * i;
    String name(src.Text(Get32(er)));
    AssetName asset;
    uint32_t av = Get32(er + 4);
    if (av & 1) asset.SetId(av);
    else if (av != 0) asset.AssignText(src.Text(av));
    ExportEntry* e = FindOrAddExport(name, asset, true);
    // The offset counts from the record: a record at 900 holding -200 exports the data at 700. An
    // entry that already has an address from another image is pointed here instead.
    if (e != nullptr) SetEntryAddress(e, er + static_cast<int32_t>(Get32(er + 8)));
  }
  for (uint32_t i = 0; i < impCount; ++i) {
    uint8_t* ir = image + impOff + 24 * i;
    ImportWaiter* w = new (&waiters[i]) ImportWaiter;
    w->record = ir;
    String name(src.Text(Get32(ir + 8)));
    AssetName asset;
    uint32_t av = Get32(ir + 12);
    if (av & 1) asset.SetId(av);
    else if (av != 0) asset.AssignText(src.Text(av));
    ExportEntry* e = FindOrAddExport(name, asset, true);
    if (e == nullptr) continue;
    w->entry = e;
    // The waiter joins the list whether or not the export is there yet; without an address the
    // slots wait for SetEntryAddress.
    w->next = e->waiting;
    if (e->waiting) e->waiting->prev = w;
    e->waiting = w;
    if (e->address != nullptr) {
      uint32_t slots = Get32(ir + 20);
      uint8_t* arr = ir + static_cast<int32_t>(Get32(ir + 16));
      for (uint32_t k = 0; k < slots; ++k) Put32(ir + static_cast<int32_t>(Get32(arr + 4 * k)), kSlotTag | e->id);
    }
  }

  // Init callbacks run last, when strings and the imports that have an export are in place. The
  // image joins the list after them, so a callback that asks the linker about this image does not
  // find it yet.
  CallVisitor construct(true);
  ForEachItem(image, [&](const EboFile::Item& it, int64_t start, uint32_t lo, uint32_t hi) {
    const TypeDescriptor* t = types[it.type];
    WalkBounds b{image + lo, image + hi, false, nullptr};
    for (int32_t k = 0; k < it.count && !t->noCallbacks; ++k)
      t->Walk(image + start + static_cast<int64_t>(k) * it.stride, 1, construct, b);
    return true;
  });

  rec->next = m_images;
  if (m_images) m_images->prev = rec;
  m_images = rec;
  ++g_linkGeneration;
  Free(types, sizeof(TypeDescriptor*) * (typeCount ? typeCount : 1));
  return 1;
}

// Takes the image back to file form in place, though in native byte order, so it can be linked
// again. Cleanup callbacks run first, while strings and imports still work; exports and imports go
// next; string fields turn back into offsets last. An image that is not linked counts as success.
int32_t Linker::Unlink(void* imageIn) {
  uint8_t* image = static_cast<uint8_t*>(imageIn);
  LinkedImage* rec = image ? Record(image) : nullptr;
  if (rec == nullptr) return 1;
  uint32_t size = rec->size;
  uint32_t typeCount = Get16(image + 38), typeOff = Get32(image + 20);
  uint32_t expCount = Get16(image + 42), expOff = Get32(image + 28);
  StringSource src;
  src.Load(image, size);
  TypeDescriptor** types = static_cast<TypeDescriptor**>(
      Alloc(sizeof(TypeDescriptor*) * (typeCount ? typeCount : 1), 8, "QvglCore::Linker types", true));
  // Returned before anything is changed, so the image stays linked and Unlink can be called again.
  if (types == nullptr) return kEboNoMemory;
  for (uint32_t i = 0; i < typeCount; ++i) types[i] = FindType(src.Text(Get32(image + typeOff + 4 * i)));

  CallVisitor destruct(false);
  ForEachItem(image, [&](const EboFile::Item& it, int64_t start, uint32_t lo, uint32_t hi) {
    const TypeDescriptor* t = types[it.type];
    WalkBounds b{image + lo, image + hi, false, nullptr};
    for (int32_t k = 0; k < it.count && t != nullptr && !t->noCallbacks; ++k)
      t->Walk(image + start + static_cast<int64_t>(k) * it.stride, 1, destruct, b);
    return true;
  });

  for (uint32_t i = 0; i < expCount; ++i) {
    uint8_t* er = image + expOff + 12 * i;
    String name = String::Existing(src.Text(Get32(er)));
    AssetName asset = AssetName::FromValue(0);
    uint32_t av = Get32(er + 4);
    if (av & 1) asset.SetId(av);
    else if (av != 0) asset.AssignText(src.Text(av));
    ExportEntry* e = name.IsNull() ? nullptr : FindOrAddExport(name, asset, false);
    if (e == nullptr) continue;
    // Only this image's own export is withdrawn; a later image that took the name over keeps it.
    if (e->address == er + static_cast<int32_t>(Get32(er + 8))) SetEntryAddress(e, nullptr);
    // An entry with waiters stays, so the entry pointers of the waiters below remain valid and a
    // later export can serve them.
    if (e->address == nullptr && e->waiting == nullptr && !e->program) RemoveExport(e);
  }

  for (uint32_t i = 0; i < rec->importCount; ++i) {
    ImportWaiter* w = &rec->waiters[i];
    uint8_t* ir = w->record;
    uint32_t slots = Get32(ir + 20);
    uint8_t* arr = ir + static_cast<int32_t>(Get32(ir + 16));
    // A tagged id must not outlast its waiter, as nothing would clear the slot when the export
    // leaves.
    for (uint32_t k = 0; k < slots; ++k) Put32(ir + static_cast<int32_t>(Get32(arr + 4 * k)), 0);
    ExportEntry* e = w->entry;
    if (e == nullptr) continue;
    if (w->prev) w->prev->next = w->next;
    else e->waiting = w->next;
    if (w->next) w->next->prev = w->prev;
    if (e->address == nullptr && e->waiting == nullptr && !e->program) RemoveExport(e);
  }

  // The embedded string table was not altered by linking, so it still gives each text its offset.
  OffsetIndex index(image, src);
  UnfixVisitor unfix(index);
  ForEachItem(image, [&](const EboFile::Item& it, int64_t start, uint32_t lo, uint32_t hi) {
    const TypeDescriptor* t = types[it.type];
    if (t == nullptr || t->plain) return true;
    WalkBounds b{image + lo, image + hi, false, nullptr};
    for (int32_t k = 0; k < it.count; ++k) t->Walk(image + start + static_cast<int64_t>(k) * it.stride, 1, unfix, b);
    return true;
  });
  // Clears the name and position of the export search, which the image keeps in its header.
  Put32(image + 76, 0);
  Put16(image + 92, 0);

  ++g_linkGeneration;
  if (rec->prev) rec->prev->next = rec->next;
  else m_images = rec->next;
  if (rec->next) rec->next->prev = rec->prev;
  Free(rec->waiters, sizeof(ImportWaiter) * rec->importCount);
  rec->~LinkedImage();
  Free(rec, sizeof(LinkedImage));
  Free(types, sizeof(TypeDescriptor*) * (typeCount ? typeCount : 1));
  return 1;
}

// Unlink removes the first image each time, so the loop ends, or stops at the first failure with
// the rest still linked. Entries left over, such as those the program supplied, go after that, and
// the types last, because Unlink looks them up.
int32_t Linker::UnlinkAll() {
  while (m_images != nullptr) {
    int32_t r = Unlink(m_images->base);
    if (r != 1) return r;
  }
  for (VectorAlloc<ExportEntry*>& bucket : m_buckets) {
    for (int32_t i = 0; i < bucket.Count(); ++i) {
      ExportEntry* e = bucket.At(i);
      e->~ExportEntry();
      Free(e, sizeof(ExportEntry));
    }
    bucket.Clear();
  }
  m_entryById.Clear();
  DestroyTypes();
  return 1;
}

// ---- Exports ----

ExportEntry* Linker::FindOrAddExport(const String& name, const AssetName& asset, bool create) {
  // An entry has to match in both name and asset, so one name can have an entry per asset.
  VectorAlloc<ExportEntry*>& bucket = m_buckets[Bucket(name, asset)];
  for (int32_t i = 0; i < bucket.Count(); ++i) {
    ExportEntry* e = bucket.At(i);
    if (e->name == name && e->asset == asset) return e;
  }
  if (!create) return nullptr;
  void* mem = Alloc(sizeof(ExportEntry), 16, "QvglCore::Linker export", false);
  if (mem == nullptr) return nullptr;
  ExportEntry* e = new (mem) ExportEntry;
  e->name.Assign(name);
  e->asset.Assign(asset);
  // Handles are reused from freed entries first.
  int32_t id = 0;
  for (int32_t i = 1; i < m_entryById.Count(); ++i)
    if (m_entryById.At(i) == nullptr) {
      id = i;
      break;
    }
  if (id == 0) {
    // Index 0 is filled with null on first use, so that ids start at 1 and a bare tag names
    // nothing. The id -1 marks a failed push.
    if (m_entryById.Count() == 0 && !m_entryById.PushBack(nullptr)) id = -1;
    if (id == 0) {
      id = m_entryById.Count();
      if (!m_entryById.PushBack(e)) id = -1;
    }
  } else {
    m_entryById.At(id) = e;
  }
  if (id < 0 || !bucket.PushBack(e)) {
    if (id > 0) m_entryById.At(id) = nullptr;
    e->~ExportEntry();
    Free(e, sizeof(ExportEntry));
    return nullptr;
  }
  e->id = static_cast<uint32_t>(id);
  return e;
}

// The caller has made sure that nothing waits for the entry. Its bucket is worked out from the
// name and asset it holds, so those must not change while it is listed. The id becomes free for
// the next new entry.
void Linker::RemoveExport(ExportEntry* e) {
  VectorAlloc<ExportEntry*>& bucket = m_buckets[Bucket(e->name, e->asset)];
  for (int32_t i = 0; i < bucket.Count(); ++i)
    if (bucket.At(i) == e) {
      bucket.Erase(i);
      break;
    }
  if (static_cast<int32_t>(e->id) < m_entryById.Count()) m_entryById.At(static_cast<int32_t>(e->id)) = nullptr;
  e->~ExportEntry();
  Free(e, sizeof(ExportEntry));
}

void Linker::SetEntryAddress(ExportEntry* e, void* address) {
  ++g_linkGeneration;
  e->address = address;
  // The slots hold the id rather than the address, so replacing one address by another writes the
  // same value again; what changes them is gaining or losing an address.
  uint32_t value = address ? (kSlotTag | e->id) : 0;
  for (ImportWaiter* w = e->waiting; w != nullptr; w = w->next) {
    uint8_t* ir = w->record;
    uint32_t slots = Get32(ir + 20);
    uint8_t* arr = ir + static_cast<int32_t>(Get32(ir + 16));
    for (uint32_t k = 0; k < slots; ++k) Put32(ir + static_cast<int32_t>(Get32(arr + 4 * k)), value);
  }
}

int32_t Linker::FindExport(const String& name, const AssetName& asset, void** address) const {
  // Success means that an entry exists. One that merely has imports waiting gives success with a
  // null address, so callers have to test the address too.
  ExportEntry* e = name.IsNull() ? nullptr : const_cast<Linker*>(this)->FindOrAddExport(name, asset, false);
  if (address) *address = e ? e->address : nullptr;
  return e ? 1 : kEboNoExport;
}

int32_t Linker::FindExport(const char* name, const AssetName& asset, void** address) const {
  return FindExport(String::Existing(name), asset, address);
}

int32_t Linker::SetExport(const String& name, const AssetName& asset, void* address) {
  ExportEntry* e = FindOrAddExport(name, asset, true);
  if (e == nullptr) return kEboNoMemory;
  // A null address withdraws the program's claim, after which images may export the name again.
  // The entry goes unless imports wait for it.
  e->program = address != nullptr;
  SetEntryAddress(e, address);
  if (e->address == nullptr && e->waiting == nullptr) RemoveExport(e);
  return 1;
}

int32_t Linker::ExportEntryCount() const {
  int32_t n = 0;
  for (const VectorAlloc<ExportEntry*>& b : m_buckets) n += b.Count();
  return n;
}

// ---- Section instances ----

InstanceRecord* Linker::InstanceOf(const void* image) const {
  for (InstanceRecord* r = m_instances; r != nullptr; r = r->next)
    if (r->base == image) return r;
  return nullptr;
}

void* Linker::TemplateOf(const void* instance) const {
  InstanceRecord* r = InstanceOf(instance);
  return r ? r->templ : nullptr;
}

namespace {

// Turns a copy of linked section data back into file form for a section instance.
class InstancingVisitor : public QvglCore::InstanceVisitor {
 public:
  InstancingVisitor(const OffsetIndex& index, uint32_t secStart, uint32_t secSize)
      : m_index(index), m_secStart(secStart), m_secSize(secSize) {
    skipPlain = true;
  }
  bool Leaf(const TypeDescriptor* t, uint8_t* p) override {
    uint32_t v = Get32(p);
    if (v == 0) return true;
    if (t->kind == kKindPtr) {
      // For a section at 640 of 256 bytes, pointer 700 lies inside and becomes kEboHeaderSize +
      // 60. Pointer 600 gives a large number when 640 is taken away, as the subtraction is
      // unsigned, so it counts as outside and becomes 0x80000258, a place in the template.
      if ((v & kSlotTag) == kSlotTag) Put32(p, 0);  // an import slot: resolved again when linked
      else if (v - m_secStart < m_secSize) Put32(p, v - m_secStart + kEboHeaderSize);
      else Put32(p, 0x80000000u | v);
    } else if (t->kind == kKindString) {
      Put32(p, m_index.Find(HandleChars(v)));  // the template keeps its reference
    } else if (t->kind == kKindAssetName && (v & 1) == 0) {
      Put32(p, m_index.Find(HandleChars(v >> 1)));
    }
    return true;
  }

 private:
  const OffsetIndex& m_index;
  uint32_t m_secStart;
  uint32_t m_secSize;
};

}  // namespace

// Builds, in one block, a small image that holds the one section the address lies in. The result
// is in file form and still has to be linked. An address outside the linked images gives success
// with a null result; one in a template's header or tables gives 0.
int32_t Linker::Instantiate(const void* address, void** out) {
  if (out) *out = nullptr;
  const uint8_t* a = static_cast<const uint8_t*>(address);
  uint8_t* holder = static_cast<uint8_t*>(ImageContaining(a));
  if (holder == nullptr) return 1;

  // Work on the original template: an address in an instance maps to its template's section.
  uint8_t* templ = holder;
  uint32_t secOff = 0;
  if (InstanceRecord* ir = InstanceOf(holder)) {
    if (static_cast<uint32_t>(a - holder) < kEboHeaderSize) return 0;
    templ = ir->templ;
    secOff = ir->sectionOffset;
    // The copied section follows the header in an instance, so the address maps back by that
    // difference. An instance made from an instance thus shares the first template.
    a = templ + secOff + (a - holder - kEboHeaderSize);
  } else {
    uint32_t at = static_cast<uint32_t>(a - templ);
    uint32_t off = EboFile::Read32(templ, 16);
    for (uint32_t i = 0, n = EboFile::SectionCount(templ); i < n; ++i) {
      uint32_t size = EboFile::Read32(templ, off + 16);
      if (at >= off && at < off + size) {
        secOff = off;
        break;
      }
      off += size;
    }
    if (secOff == 0) return 0;
  }
  if (!IsLinked(templ)) return 0;
  uint32_t tsize = EboFile::TotalSize(templ);
  EboFile::Section sh = EboFile::ReadSection(templ, secOff);
  StringSource src;
  src.Load(templ, tsize);

  uint32_t typeCount = EboFile::TypeCount(templ), typeOff = EboFile::Read32(templ, 20);
  uint32_t impCount = EboFile::ImportCount(templ), impOff = EboFile::Read32(templ, 24);
  uint32_t expCount = EboFile::ExportCount(templ), expOff = EboFile::Read32(templ, 28);
  auto inSection = [&](int64_t pos) { return pos >= secOff && pos < static_cast<int64_t>(secOff) + sh.size; };
  auto slotPos = [&](uint32_t rec, uint32_t k) {
    uint32_t arr = rec + EboFile::Read32(templ, rec + 16);
    return static_cast<int64_t>(rec) + static_cast<int32_t>(EboFile::Read32(templ, arr + 4 * k));
  };
  // This pass just counts, to size the block; the copying pass below must keep the same records,
  // or the tables would overrun their places.
  uint32_t keptImports = 0, keptSlots = 0, keptExports = 0;
  for (uint32_t i = 0; i < impCount; ++i) {
    uint32_t rec = impOff + 24 * i, n = 0;
    for (uint32_t k = 0, sc = EboFile::Read32(templ, rec + 20); k < sc; ++k) n += inSection(slotPos(rec, k)) ? 1 : 0;
    keptImports += n ? 1 : 0;
    keptSlots += n;
  }
  for (uint32_t i = 0; i < expCount; ++i) {
    uint32_t rec = expOff + 12 * i;
    keptExports += inSection(static_cast<int64_t>(rec) + static_cast<int32_t>(EboFile::Read32(templ, rec + 8))) ? 1 : 0;
  }
  uint32_t stringBytes = src.external ? 0 : src.size;
  // After the header come the section, types, imports, slot arrays, exports and strings. With 256
  // section bytes, 2 types, 1 import with 3 slots and 1 export, these start at 0, 256, 264, 288,
  // 300 and 312 past the header.
  uint32_t typeAt = kEboHeaderSize + sh.size;
  uint32_t importAt = typeAt + 4 * typeCount;
  uint32_t slotsAt = importAt + 24 * keptImports;
  uint32_t exportAt = slotsAt + 4 * keptSlots;
  uint32_t stringAt = exportAt + 12 * keptExports;
  uint32_t size = stringAt + stringBytes;

  uint8_t* inst = static_cast<uint8_t*>(Alloc(size, 128, "QvglCore::Linker instance", false));
  if (inst == nullptr) return kEboNoMemory;
  void* recMem = Alloc(sizeof(InstanceRecord), 16, "QvglCore::Linker instance record", false);
  if (recMem == nullptr) {
    Free(inst, size);
    return kEboNoMemory;
  }
  std::memcpy(inst, templ, kEboHeaderSize);
  // Clears the rest of the header, with the template's export search in it.
  std::memset(inst + 48, 0, kEboHeaderSize - 48);
  // Item offsets count from their own records, which move with the section, so they stay right.
  std::memcpy(inst + kEboHeaderSize, templ + secOff, sh.size);
  std::memcpy(inst + typeAt, templ + typeOff, 4 * typeCount);
  uint32_t ir = importAt, sp = slotsAt;
  for (uint32_t i = 0; i < impCount; ++i) {
    uint32_t rec = impOff + 24 * i, first = sp;
    for (uint32_t k = 0, sc = EboFile::Read32(templ, rec + 20); k < sc; ++k) {
      int64_t pos = slotPos(rec, k);
      if (!inSection(pos)) continue;
      // Stored relative to the new record at ir. The data lies before it, so the number is
      // negative and is read back as signed.
      Put32(inst + sp, static_cast<uint32_t>(pos - secOff + kEboHeaderSize - ir));
      sp += 4;
    }
    // An import with no slot in this section is left out; ir stays put for the next one.
    if (sp == first) continue;
    std::memset(inst + ir, 0, 8);
    std::memcpy(inst + ir + 8, templ + rec + 8, 8);
    Put32(inst + ir + 16, first - ir);
    Put32(inst + ir + 20, (sp - first) / 4);
    ir += 24;
  }
  uint32_t er = exportAt;
  for (uint32_t i = 0; i < expCount; ++i) {
    uint32_t rec = expOff + 12 * i;
    int64_t pos = static_cast<int64_t>(rec) + static_cast<int32_t>(EboFile::Read32(templ, rec + 8));
    if (!inSection(pos)) continue;
    std::memcpy(inst + er, templ + rec, 8);
    Put32(inst + er + 8, static_cast<uint32_t>(pos - secOff + kEboHeaderSize - er));
    er += 12;
  }
  // Copied whole, so the string offsets in the type, import and export records still fit.
  if (stringBytes) std::memcpy(inst + stringAt, src.table, stringBytes);
  Put32(inst + 8, size);
  Put16(inst + 12, Get16(templ + 12));
  Put16(inst + 14, 0);  // the copy is in native order already
  Put32(inst + 16, kEboHeaderSize);
  Put32(inst + 20, typeAt);
  Put32(inst + 24, importAt);
  Put32(inst + 28, exportAt);
  if (!src.external) Put32(inst + 32, stringAt);
  Put16(inst + 36, 1);
  Put16(inst + 40, static_cast<uint16_t>(keptImports));
  Put16(inst + 42, static_cast<uint16_t>(keptExports));

  StringSource instSrc;
  instSrc.Load(inst, size);
  OffsetIndex index(inst, instSrc);
  // The section still holds the template's handles and slot values; this turns them into file form
  // for the copy.
  InstancingVisitor unfix(index, secOff, sh.size);
  ForEachItem(inst, [&](const EboFile::Item& it, int64_t start, uint32_t lo, uint32_t hi) {
    const TypeDescriptor* t = FindType(EboFile::TypeName(inst, it.type));
    if (t == nullptr || t->plain) return true;
    WalkBounds b{inst + lo, inst + hi, false, nullptr};
    for (int32_t k = 0; k < it.count; ++k) t->Walk(inst + start + static_cast<int64_t>(k) * it.stride, 1, unfix, b);
    return true;
  });

  // Recorded before linking, because Validate needs the template's size to accept the pointers
  // with bit 31 set.
  InstanceRecord* r = new (recMem) InstanceRecord;
  r->base = inst;
  r->templ = templ;
  r->sectionOffset = secOff;
  r->templateSize = tsize;
  r->next = m_instances;
  m_instances = r;
  if (out) *out = inst;
  return 1;
}

void Linker::DestroyInstance(void* instance) {
  InstanceRecord** link = &m_instances;
  while (*link != nullptr && (*link)->base != instance) link = &(*link)->next;
  if (*link == nullptr) return;
  // Comes before the memory goes, as Unlink writes to the copy and takes its waiters off the
  // entries. A copy that was not linked passes through unchanged.
  Unlink(instance);
  InstanceRecord* r = *link;
  *link = r->next;
  Free(r->base, EboFile::TotalSize(r->base));
  r->~InstanceRecord();
  Free(r, sizeof(InstanceRecord));
}

// ---- Per-image tables ----

int32_t Linker::GetImport(const void* image, uint32_t index, uint32_t* slotCount, uint32_t* slotArray,
                          const char** name, uint32_t* asset) {
  if (index >= EboFile::ImportCount(image)) return kEboBadImportIndex;
  uint32_t rec = EboFile::Read32(image, 24) + 24 * index;
  if (slotCount) *slotCount = EboFile::Read32(image, rec + 20);
  // Counts from the image's start, while the elements of the array count from the import record.
  if (slotArray) *slotArray = rec + EboFile::Read32(image, rec + 16);
  if (name) *name = EboFile::GetString(image, EboFile::Read32(image, rec + 8));
  if (asset) *asset = EboFile::Read32(image, rec + 12);
  return 1;
}

int32_t Linker::GetExport(const void* image, uint32_t index, uint32_t* dataOffset, const char** name,
                          uint32_t* asset) {
  if (index >= EboFile::ExportCount(image)) return kEboBadExportIndex;
  uint32_t rec = EboFile::Read32(image, 28) + 12 * index;
  if (dataOffset) *dataOffset = rec + EboFile::Read32(image, rec + 8);
  if (name) *name = EboFile::GetString(image, EboFile::Read32(image, rec));
  if (asset) *asset = EboFile::Read32(image, rec + 4);
  return 1;
}

namespace {

// The name's handle and the last position live in the image header, so an image carries one search
// at a time. No match stores and returns a number not below the export count.
uint32_t SearchFrom(void* imageIn, uint32_t from) {
  uint8_t* image = static_cast<uint8_t*>(imageIn);
  uint32_t n = EboFile::ExportCount(image);
  const char* wanted = HandleChars(Get32(image + 76));
  uint32_t i = from;
  for (; i < n && wanted != nullptr; ++i) {
    const char* name = nullptr;
    Linker::GetExport(image, i, nullptr, &name, nullptr);
    if (name != nullptr && std::strcmp(name, wanted) == 0) break;
  }
  if (wanted == nullptr) i = n;
  Put16(image + 92, static_cast<uint16_t>(i));
  return i;
}

}  // namespace

uint32_t Linker::FindFirstExport(void* image, const char* name) {
  String s = String::Existing(name);
  // Stores the wanted name for the calls that follow, so this has to come before FindNextExport
  // and CurrentExport.
  Put32(static_cast<uint8_t*>(image) + 76, s.Handle());
  return SearchFrom(image, 0);
}

uint32_t Linker::FindNextExport(void* image) {
  uint32_t cur = Get16(static_cast<uint8_t*>(image) + 92);
  return SearchFrom(image, cur + 1);
}

int32_t Linker::CurrentExport(const void* image, uint32_t* dataOffset, const char** name, uint32_t* asset) {
  uint32_t cur = Get16(static_cast<const uint8_t*>(image) + 92);
  // Either no search was started or the last one found nothing.
  if (cur >= EboFile::ExportCount(image) || Get32(static_cast<const uint8_t*>(image) + 76) == 0)
    return kEboNoCurrentExport;
  return GetExport(image, cur, dataOffset, name, asset);
}

}  // namespace QvglCore
