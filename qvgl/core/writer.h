// Writer of object images. The caller declares sections, adds typed instances by address, names
// import slots and exports; the writer lays everything out, turns pointers into image offsets and
// strings into string-table offsets through the linker's type descriptors, and writes the image,
// optionally with the item data in swapped byte order. It can also be filled from a linked image.
//
// Instances are read in the linked form of their fields (see linker.h): a ptr field holds an offset
// from the pointer base (0 for none) or an import slot value, a String field an intern handle, an
// AssetName field an odd id or twice an intern handle. FromObject sets the pointer base to the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "qvgl/core/asset.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/string.h"
#include "qvgl/core/types.h"

namespace QvglCore {

enum : int32_t {
  kWriterSizeMismatch = -237,
  kWriterExportClash = -238,
  kWriterSlotClash = -241,
  kWriterNoRoom = -235,  // the buffer is smaller than the image
};

class EboWriter {
 public:
  EboWriter() = default;
  explicit EboWriter(Linker* linker) { Init(linker); }
  EboWriter(const EboWriter&) = delete;
  EboWriter& operator=(const EboWriter&) = delete;

  void Init(Linker* linker);
  void Clear();

  // Runs of consecutive plain items are written as one byte item ("i8", stride 0). Their bytes are
  // never swapped, since the linker does not swap bytes back.
  void SetMergePlain(bool on) { m_mergePlain = on; }
  // No string table is written; the header names the external table by identifier instead.
  void SetExternalStrings(bool on, uint32_t identifier = 0) {
    m_externalStrings = on;
    m_externalId = identifier;
  }
  void SetPointerBase(const void* base) { m_pointerBase = static_cast<const uint8_t*>(base); }

  int32_t AddSection(uint32_t valueA, uint32_t valueB);
  int32_t AddItem(int32_t section, const char* typeName, const void* instance);
  int32_t AddImportSlot(const char* name, const AssetName& asset, const void* slot);
  int32_t AddExport(const char* name, const AssetName& asset, const void* data);
  void AddString(const char* text);
  int32_t FromObject(const void* linkedImage);

  int32_t ComputeSize();
  // Writes the image into buffer (capacity bytes, 128-aligned for a direct link); -235 when it does
  // not fit, -237 when the bytes written differ from the computed size.
  int32_t Write(void* buffer, size_t capacity, bool swap);

  int64_t OffsetOf(const void* address);
  int64_t StringOffset(const char* text) const;
  uint16_t TypeIndex(const char* name) const;
  int32_t SectionCount() const { return static_cast<int32_t>(m_sections.size()); }
  int32_t ItemCount(int32_t section) const;

 private:
  struct Item {
    const TypeDescriptor* type = nullptr;
    int64_t size = 0;
    int64_t stride = 0;
    std::vector<const uint8_t*> instances;
  };
  struct Section {
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    bool mergePlain = false;
    std::vector<Item> items;
  };
  struct Import {
    String name;
    AssetName asset;
    std::vector<const uint8_t*> slots;
  };
  struct Export {
    String name;
    AssetName asset;
    const uint8_t* data = nullptr;
  };
  struct Placed {
    const uint8_t* src;
    int64_t size;
    int64_t offset;
  };
  // One item record as written.
  struct Record {
    int32_t section;
    int32_t firstItem;
    int32_t lastItem;  // > firstItem for a merged run
    bool merged;
  };

  int64_t Layout(bool emit, uint8_t* out, bool swap);
  void AddTypeName(const String& name);
  void AddAssetString(const AssetName& asset);

  Linker* m_linker = nullptr;
  std::vector<Section> m_sections;
  std::vector<String> m_typeNames;
  std::vector<Import> m_imports;
  std::vector<Export> m_exports;
  std::vector<String> m_strings;
  std::unordered_map<const char*, int64_t> m_stringOffsets;
  int64_t m_stringBytes = 4;
  std::unordered_map<const uint8_t*, int32_t> m_slotOwner;
  std::vector<Placed> m_placed;  // sorted by src after a layout
  bool m_laidOut = false;
  int64_t m_totalSize = 0;
  bool m_mergePlain = false;
  bool m_externalStrings = false;
  uint32_t m_externalId = 0;
  const uint8_t* m_pointerBase = nullptr;
};

}  // namespace QvglCore
