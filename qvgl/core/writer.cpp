/*
 * Builds an object image in two passes over the same layout code. The Add calls record source
 * addresses, names, imports and exports without copying instance data, so the sources must stay in
 * place until Write returns. ComputeSize runs Layout without output to fix where each instance
 * lands; Write then runs it again to copy the data and rewrite pointers and strings against those
 * offsets. New entries mark the layout stale, and OffsetOf lays out again on demand. FromObject
 * feeds a linked image through the same Add calls.
 */
#include "qvgl/core/writer.h"

#include <algorithm>
#include <cstring>

namespace QvglCore {

namespace {

// Copying through memcpy lets a field sit at any address, aligned or not; the value stays in host
// byte order.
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

// Rounds v up to a multiple of a, which must be above zero but need not be a power of two: 13 with
// 4 gives 16 / 4 * 4 = 16, and 16 stays 16 because 19 / 4 is 4.
int64_t RoundUp(int64_t v, int64_t a) { return (v + a - 1) / a * a; }

// Adds every text an instance names to the writer's string table.
class CollectVisitor : public InstanceVisitor {
 public:
  explicit CollectVisitor(EboWriter& w) : m_writer(w) { skipPlain = true; }
  bool Leaf(const TypeDescriptor* t, uint8_t* p) override {
    uint32_t v = Get32(p);
    if (t->kind == kKindString && v != 0) m_writer.AddString(HandleChars(v));
    // An odd value is an id and has no text to add. An even one is halved to recover the handle,
    // so 84 stands for handle 42.
    if (t->kind == kKindAssetName && v != 0 && (v & 1) == 0) m_writer.AddString(HandleChars(v >> 1));
    return true;
  }

 private:
  EboWriter& m_writer;
};

}  // namespace

// Clear leaves the linker and the options alone, so they are set here. It does drop the pointer
// base, which means SetPointerBase has to come after Init or Clear.
void EboWriter::Init(Linker* linker) {
  Clear();
  m_linker = linker;
  m_mergePlain = false;
  m_externalStrings = false;
  m_externalId = 0;
}

void EboWriter::Clear() {
  m_sections.clear();
  m_typeNames.clear();
  m_imports.clear();
  m_exports.clear();
  m_strings.clear();
  m_stringOffsets.clear();
  // The first four bytes of the table are reserved, so no string gets offset 0 and a written 0 can
  // mean no string.
  m_stringBytes = 4;
  m_slotOwner.clear();
  m_placed.clear();
  m_laidOut = false;
  m_totalSize = 0;
  m_pointerBase = nullptr;
}

// The map is keyed by character pointer, not by text, so spotting a duplicate relies on String
// giving equal texts the same pointer.
void EboWriter::AddString(const char* text) {
  if (text == nullptr) return;
  String s(text);
  if (m_stringOffsets.count(s.Chars())) return;
  int64_t len = static_cast<int64_t>(std::strlen(text)) + 1;
  m_stringOffsets[s.Chars()] = m_stringBytes;
  // The length with its terminator is rounded up to even: "ab" takes 3 + 1 bytes, "abc" takes 4.
  // Even offsets keep the low bit clear, which is what tells an asset name from an odd id in the
  // image.
  m_stringBytes += len + (len & 1);
  m_strings.push_back(s);
  m_laidOut = false;
}

// Gives -1 for null and for text that was not added; WriteVisitor turns that into 0.
int64_t EboWriter::StringOffset(const char* text) const {
  if (text == nullptr) return -1;
  String s = String::Existing(text);
  auto it = m_stringOffsets.find(s.Chars());
  return it == m_stringOffsets.end() ? -1 : it->second;
}

// A name's position in m_typeNames is the index written into item records, so the order must not
// change. The text also goes into the string table because the type table stores string offsets.
void EboWriter::AddTypeName(const String& name) {
  for (const String& t : m_typeNames)
    if (t == name) return;
  AddString(name.Chars());
  m_typeNames.push_back(name);
}

void EboWriter::AddAssetString(const AssetName& asset) {
  if (asset.IsName()) AddString(asset.Name());
}

uint16_t EboWriter::TypeIndex(const char* name) const {
  String s = String::Existing(name);
  for (size_t i = 0; i < m_typeNames.size(); ++i)
    if (!s.IsNull() && m_typeNames[i] == s) return static_cast<uint16_t>(i);
  return 0xFFFF;
}

int32_t EboWriter::AddSection(uint32_t valueA, uint32_t valueB) {
  Section s;
  s.valueA = valueA;
  s.valueB = valueB;
  // The option is copied here, so a later SetMergePlain affects only sections added after it.
  s.mergePlain = m_mergePlain;
  m_sections.push_back(s);
  m_laidOut = false;
  return static_cast<int32_t>(m_sections.size() - 1);
}

int32_t EboWriter::ItemCount(int32_t section) const {
  if (section < 0 || section >= SectionCount()) return 0;
  return static_cast<int32_t>(m_sections[section].items.size());
}

// Returns 1 when the instance was added, kTypeUnknown without a linker or a known type,
// kEboBadSection for an index out of range, and 0 when the instance's size comes back negative.
int32_t EboWriter::AddItem(int32_t section, const char* typeName, const void* instance) {
  if (m_linker == nullptr) return kTypeUnknown;
  const TypeDescriptor* t = m_linker->FindType(typeName);
  if (t == nullptr) return kTypeUnknown;
  if (section < 0 || section >= SectionCount()) return kEboBadSection;
  Section& s = m_sections[section];
  const uint8_t* p = static_cast<const uint8_t*>(instance);
  AddTypeName(t->name);
  // A merged run is recorded under i8, so that name must be in the type table before Layout asks
  // for its index.
  if (s.mergePlain && t->plain) AddTypeName(String("i8"));
  // Strings are gathered now because Layout needs their offsets settled. If a field is later
  // pointed at text that was not added, it is written as 0.
  CollectVisitor collect(*this);
  t->Walk(const_cast<uint8_t*>(p), 1, collect, WalkBounds{});
  // Only the last item can grow: adding A, A, B, A gives items of 2, 1 and 1 instances. A type of
  // size 0 is measured per instance, so each of its instances becomes an item of its own.
  if (!s.items.empty() && s.items.back().type == t && t->size != 0) {
    Item& it = s.items.back();
    it.instances.push_back(p);
    // The stride includes alignment padding and must match the padding in Layout: size 10 aligned
    // to 4 gives 12.
    it.stride = RoundUp(t->size, t->alignment);
  } else {
    Item it;
    it.type = t;
    it.size = t->SizeOf(p, 1);
    if (it.size < 0) return 0;
    it.stride = RoundUp(it.size, t->alignment);
    it.instances.push_back(p);
    s.items.push_back(std::move(it));
  }
  m_laidOut = false;
  return 1;
}

int32_t EboWriter::AddImportSlot(const char* name, const AssetName& asset, const void* slotIn) {
  const uint8_t* slot = static_cast<const uint8_t*>(slotIn);
  String n(name);
  auto owner = m_slotOwner.find(slot);
  // A slot belongs to one import. Naming the same import again succeeds without listing the slot
  // twice; a different one is a clash.
  if (owner != m_slotOwner.end()) {
    const Import& im = m_imports[owner->second];
    return (im.name == n && im.asset == asset) ? 1 : kWriterSlotClash;
  }
  int32_t index = -1;
  for (size_t i = 0; i < m_imports.size(); ++i)
    if (m_imports[i].name == n && m_imports[i].asset == asset) index = static_cast<int32_t>(i);
  if (index < 0) {
    Import im;
    im.name = n;
    im.asset = asset;
    AddString(name);
    AddAssetString(asset);
    m_imports.push_back(im);
    index = static_cast<int32_t>(m_imports.size() - 1);
  }
  m_imports[index].slots.push_back(slot);
  m_slotOwner[slot] = index;
  m_laidOut = false;
  return 1;
}

// Repeating an export with the same data address changes nothing and returns 1; the same name and
// asset with other data is a clash.
int32_t EboWriter::AddExport(const char* name, const AssetName& asset, const void* data) {
  String n(name);
  for (const Export& e : m_exports)
    if (e.name == n && e.asset == asset) return e.data == data ? 1 : kWriterExportClash;
  Export e;
  e.name = n;
  e.asset = asset;
  e.data = static_cast<const uint8_t*>(data);
  AddString(name);
  AddAssetString(asset);
  m_exports.push_back(e);
  m_laidOut = false;
  return 1;
}

// Adds to what the writer already holds instead of clearing it, and on an error returns at once
// with the entries made so far still in place. The image is read where it lies, so it must outlive
// the later Write.
int32_t EboWriter::FromObject(const void* imageIn) {
  const uint8_t* image = static_cast<const uint8_t*>(imageIn);
  if (m_linker == nullptr || !m_linker->IsLinked(image)) return kEboNoExport;
  m_pointerBase = image;
  uint32_t n = EboFile::SectionCount(image);
  uint32_t sec = EboFile::Read32(image, 16);
  for (uint32_t s = 0; s < n; ++s) {
    EboFile::Section sh = EboFile::ReadSection(image, sec);
    int32_t index = AddSection(sh.valueA, sh.valueB);
    for (uint32_t i = 0; i < sh.itemCount; ++i) {
      uint32_t rec = sec + sh.itemTable + 16 * i;
      EboFile::Item it = EboFile::ReadItem(image, rec);
      const char* typeName = EboFile::TypeName(image, it.type);
      const TypeDescriptor* t = m_linker->FindType(typeName);
      if (t == nullptr) return kTypeUnknown;
      // A byte run is written with stride 0; its bytes follow one another.
      int64_t stride = (it.stride == 0 && t->size == 1) ? 1 : it.stride;
      // Elements go in one by one, and AddItem gathers consecutive ones of a fixed-size type back
      // into one item. A run of 100 bytes becomes one item with 100 instances.
      for (int32_t k = 0; k < it.count; ++k) {
        // The data offset counts from the item record itself, not from the section or the image.
        int32_t r = AddItem(index, typeName, image + rec + it.dataOffset + k * stride);
        if (r != 1) return r;
      }
    }
    // Sections are chained by size alone, so the next header starts where this section ends.
    sec += sh.size;
  }
  for (uint32_t i = 0, ni = EboFile::ImportCount(image); i < ni; ++i) {
    uint32_t slotCount = 0, slotArray = 0, asset = 0;
    const char* name = nullptr;
    Linker::GetImport(image, i, &slotCount, &slotArray, &name, &asset);
    uint32_t rec = EboFile::Read32(image, 24) + 24 * i;
    AssetName a;
    if (asset & 1) a.SetId(asset);
    else if (asset != 0) a.AssignText(EboFile::GetString(image, asset));
    for (uint32_t k = 0; k < slotCount; ++k) {
      // Slot offsets are relative to the import record and signed, since slots may lie before it;
      // the cast keeps a backward distance negative.
      int32_t r = AddImportSlot(name, a, image + rec + static_cast<int32_t>(EboFile::Read32(image, slotArray + 4 * k)));
      if (r != 1) return r;
    }
  }
  return 1;
}

// Finds the last placement starting at or before the address, then checks its end. With 16 bytes
// from source 1000 placed at offset 80, address 1008 gives 88 and 1016 gives -1.
int64_t EboWriter::OffsetOf(const void* addressIn) {
  const uint8_t* a = static_cast<const uint8_t*>(addressIn);
  if (!m_laidOut) ComputeSize();
  auto it = std::upper_bound(m_placed.begin(), m_placed.end(), a,
                             [](const uint8_t* x, const Placed& p) { return x < p.src; });
  if (it == m_placed.begin()) return -1;
  --it;
  if (a >= it->src && a < it->src + it->size) return it->offset + (a - it->src);
  return -1;
}

// The placements are sorted for the binary search in OffsetOf. Layout calls OffsetOf only while
// emitting, so this measuring pass cannot call back into itself.
int32_t EboWriter::ComputeSize() {
  m_totalSize = Layout(false, nullptr, false);
  std::sort(m_placed.begin(), m_placed.end(), [](const Placed& x, const Placed& y) { return x.src < y.src; });
  m_laidOut = true;
  return static_cast<int32_t>(m_totalSize);
}

namespace {

// Rewrites a copied instance into file form: pointers to image offsets, strings to table offsets.
class WriteVisitor : public InstanceVisitor {
 public:
  WriteVisitor(EboWriter& w, const std::unordered_map<const uint8_t*, int32_t>& slots, const uint8_t* base,
               ptrdiff_t toSource, bool swap)
      : m_writer(w), m_slots(slots), m_base(base), m_toSource(toSource), m_swap(swap) {
    // Plain data needs no rewriting, but its numbers must still be visited when bytes are swapped.
    skipPlain = !swap;
  }
  bool Leaf(const TypeDescriptor* t, uint8_t* p) override {
    uint32_t v = Get32(p);
    if (t->kind == kKindPtr) {
      int64_t off = 0;
      // Import slots are keyed by source address, so the copied field is mapped back first: a copy
      // at 5000 made from 2000 has m_toSource -3000. Slots, and targets outside the added
      // instances, are written as 0.
      if (v != 0 && (v & kSlotTag) != kSlotTag && !m_slots.count(p + m_toSource) && m_base != nullptr)
        off = m_writer.OffsetOf(m_base + v);
      Put32(p, off < 0 ? 0 : static_cast<uint32_t>(off));
    } else if (t->kind == kKindString) {
      int64_t off = v ? m_writer.StringOffset(HandleChars(v)) : 0;
      Put32(p, off < 0 ? 0 : static_cast<uint32_t>(off));
    } else if (t->kind == kKindAssetName && v != 0 && (v & 1) == 0) {
      int64_t off = m_writer.StringOffset(HandleChars(v >> 1));
      Put32(p, off < 0 ? 0 : static_cast<uint32_t>(off));
    }
    // Swapping comes last because the steps above read and store the field in host order.
    if (m_swap) {
      if (t->size == 2) Put16(p, __builtin_bswap16(Get16(p)));
      else if (t->size == 4) Put32(p, __builtin_bswap32(Get32(p)));
    }
    return true;
  }

 private:
  EboWriter& m_writer;
  const std::unordered_map<const uint8_t*, int32_t>& m_slots;
  const uint8_t* m_base;
  ptrdiff_t m_toSource;
  bool m_swap;
};

}  // namespace

// Both passes must advance pos identically, whatever emit says; otherwise the offsets handed out
// by OffsetOf no longer match the bytes written. Returns the total size.
int64_t EboWriter::Layout(bool emit, uint8_t* out, bool swap) {
  int64_t pos = 0;
  auto pad = [&](int64_t a) {
    int64_t to = RoundUp(pos, a);
    if (emit) std::memset(out + pos, 0xDF, static_cast<size_t>(to - pos));
    pos = to;
  };
  if (!emit) m_placed.clear();
  pos = RoundUp(kEboHeaderSize, 4);
  if (emit) std::memset(out, 0, kEboHeaderSize);
  uint16_t i8 = TypeIndex("i8");

  for (size_t s = 0; s < m_sections.size(); ++s) {
    Section& sec = m_sections[s];
    int64_t start = pos;
    pos += 20;
    pad(4);
    int64_t itemTable = pos - start;
    // Item records: merged runs of plain items, or one per item.
    std::vector<Record> records;
    // With merging on, items plain, plain, not plain, plain give three records covering 0-1, 2 and
    // 3; with it off they give four.
    for (size_t i = 0; i < sec.items.size(); ++i) {
      bool plain = sec.items[i].type->plain;
      if (sec.mergePlain && plain && !records.empty() && records.back().merged &&
          records.back().lastItem == static_cast<int32_t>(i) - 1)
        records.back().lastItem = static_cast<int32_t>(i);
      else
        records.push_back(Record{static_cast<int32_t>(s), static_cast<int32_t>(i), static_cast<int32_t>(i),
                                 sec.mergePlain && plain});
    }
    int64_t recordsAt = pos;
    // Room for the records is reserved ahead of the data, and each is filled in once its data
    // position is known.
    pos += 16 * static_cast<int64_t>(records.size());
    pad(4);
    bool allPlain = true;
    for (size_t r = 0; r < records.size(); ++r) {
      const Record& rc = records[r];
      int64_t first = -1;
      for (int32_t i = rc.firstItem; i <= rc.lastItem; ++i) {
        Item& it = sec.items[i];
        pad(it.type->alignment);
        for (const uint8_t* src : it.instances) {
          pad(it.type->alignment);
          int64_t size = it.type->size ? it.type->size : it.type->SizeOf(src, 1);
          if (size < 0) size = 0;
          if (first < 0) first = pos;
          if (!emit) m_placed.push_back(Placed{src, size, pos});
          if (emit) {
            std::memcpy(out + pos, src, static_cast<size_t>(size));
            // Merged bytes, and plain ones without swapping, are final once copied. Other
            // instances are rewritten inside the output, leaving the source untouched.
            if (!rc.merged && !(it.type->plain && !swap)) {
              WriteVisitor wv(*this, m_slotOwner, m_pointerBase, src - (out + pos), swap);
              it.type->Walk(out + pos, 1, wv, WalkBounds{});
            }
          }
          pos += size;
        }
      }
      if (first < 0) first = pos;
      if (emit) {
        uint8_t* rec = out + recordsAt + 16 * static_cast<int64_t>(r);
        const Item& it = sec.items[rc.firstItem];
        if (rc.merged) {
          Put16(rec, 1);
          Put16(rec + 2, i8);
          // The byte count includes padding between merged items: 6 bytes, then 8 bytes aligned to
          // 4, make 6 + 2 + 8 = 16 when the run starts on a multiple of 4.
          Put32(rec + 4, static_cast<uint32_t>(pos - first));
          Put32(rec + 8, 0);
        } else {
          Put16(rec, it.type->plain);
          Put16(rec + 2, TypeIndex(it.type->name.Chars()));
          Put32(rec + 4, static_cast<uint32_t>(it.instances.size()));
          Put32(rec + 8, static_cast<uint32_t>(it.stride));
        }
        // Relative to this record: a record at 68 with data at 96 stores 28.
        Put32(rec + 12, static_cast<uint32_t>(first - (recordsAt + 16 * static_cast<int64_t>(r))));
      }
      for (int32_t i = rc.firstItem; i <= rc.lastItem; ++i) allPlain = allPlain && sec.items[i].type->plain;
    }
    pad(4);
    if (emit) {
      uint8_t* h = out + start;
      Put16(h, allPlain ? 1 : 0);
      Put16(h + 2, static_cast<uint16_t>(records.size()));
      Put32(h + 4, static_cast<uint32_t>(itemTable));
      Put32(h + 8, sec.valueA);
      Put32(h + 12, sec.valueB);
      Put32(h + 16, static_cast<uint32_t>(pos - start));
    }
  }

  pad(4);
  int64_t typeAt = pos;
  for (const String& t : m_typeNames) {
    if (emit) Put32(out + pos, static_cast<uint32_t>(StringOffset(t.Chars())));
    pos += 4;
  }
  pad(4);
  // All import records come first, followed by their slot arrays in the same order.
  int64_t importAt = pos;
  pos += 24 * static_cast<int64_t>(m_imports.size());
  pad(4);
  for (size_t i = 0; i < m_imports.size(); ++i) {
    const Import& im = m_imports[i];
    int64_t rec = importAt + 24 * static_cast<int64_t>(i);
    if (emit) {
      Put32(out + rec, 0);
      Put32(out + rec + 4, 0);
      Put32(out + rec + 8, static_cast<uint32_t>(StringOffset(im.name.Chars())));
      Put32(out + rec + 12, im.asset.IsName() ? static_cast<uint32_t>(StringOffset(im.asset.Name())) : im.asset.Value());
      Put32(out + rec + 16, static_cast<uint32_t>(pos - rec));
      Put32(out + rec + 20, static_cast<uint32_t>(im.slots.size()));
      for (size_t k = 0; k < im.slots.size(); ++k) {
        int64_t at = OffsetOf(im.slots[k]);
        // Items precede the imports, so this is normally negative: a slot at 100 and a record at
        // 400 store -300 in two's complement.
        Put32(out + pos + 4 * static_cast<int64_t>(k), static_cast<uint32_t>((at < 0 ? 0 : at) - rec));
      }
    }
    pos += 4 * static_cast<int64_t>(im.slots.size());
  }
  pad(4);
  int64_t exportAt = pos;
  for (const Export& e : m_exports) {
    if (emit) {
      int64_t at = OffsetOf(e.data);
      Put32(out + pos, static_cast<uint32_t>(StringOffset(e.name.Chars())));
      Put32(out + pos + 4, e.asset.IsName() ? static_cast<uint32_t>(StringOffset(e.asset.Name())) : e.asset.Value());
      // Counted from the start of this export record, not from the image.
      Put32(out + pos + 8, static_cast<uint32_t>((at < 0 ? 0 : at) - pos));
    }
    pos += 12;
  }
  pad(4);
  int64_t stringAt = pos;
  // Fields still carry offsets from this writer's own string map, so an external table has to use
  // the same layout.
  if (!m_externalStrings) {
    if (emit) {
      std::memset(out + pos, 0, 4);
      for (const String& s : m_strings) {
        int64_t at = stringAt + m_stringOffsets[s.Chars()];
        size_t len = std::strlen(s.Chars()) + 1;
        std::memcpy(out + at, s.Chars(), len);
        if (len & 1) out[at + static_cast<int64_t>(len)] = 0;
      }
    }
    pos += m_stringBytes;
  }

  // The header goes last, when the total size and table positions are known. It stays in host byte
  // order even when item data is swapped.
  if (emit) {
    Put32(out, kEboMagic);
    Put32(out + 4, kEboVersion);
    Put32(out + 8, static_cast<uint32_t>(pos));
    Put16(out + 12, swap ? 1 : 0);
    Put16(out + 14, swap ? 1 : 0);
    Put32(out + 16, static_cast<uint32_t>(RoundUp(kEboHeaderSize, 4)));
    Put32(out + 20, static_cast<uint32_t>(typeAt));
    Put32(out + 24, static_cast<uint32_t>(importAt));
    Put32(out + 28, static_cast<uint32_t>(exportAt));
    Put32(out + 32, m_externalStrings ? m_externalId : static_cast<uint32_t>(stringAt));
    Put16(out + 36, static_cast<uint16_t>(m_sections.size()));
    Put16(out + 38, static_cast<uint16_t>(m_typeNames.size()));
    Put16(out + 40, static_cast<uint16_t>(m_imports.size()));
    Put16(out + 42, static_cast<uint16_t>(m_exports.size()));
    Put16(out + 44, m_externalStrings ? 0 : static_cast<uint16_t>(m_strings.size()));
  }
  return pos;
}

int32_t EboWriter::Write(void* buffer, size_t capacity, bool swap) {
  // Measured afresh each time, because changing the string option does not mark the layout stale.
  int64_t size = ComputeSize();
  if (buffer == nullptr || static_cast<int64_t>(capacity) < size) return kWriterNoRoom;
  int64_t written = Layout(true, static_cast<uint8_t*>(buffer), swap);
  return written == size ? 1 : kWriterSizeMismatch;
}

}  // namespace QvglCore
