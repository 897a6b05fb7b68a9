// Object images and the object linker.
//
// An object image (".ebo") is typed data laid out by a tool: a 96-byte header, sections of typed
// items, a type table, import and export tables by name and a string table; all tables little-endian,
// item data optionally in swapped byte order. The linker checks an image whole, then fixes it up in
// place: swaps the item data once when needed, turns string offsets into interned strings, resolves
// imports against the exports of every linked image and those the program supplies, and calls the
// types' set-up functions. Unlinking reverses every step, so the image reads as it was written.
//
// 32-bit fields stay 32 bits on a 64-bit host. A linked image's fields hold:
//   ptr fields    the offset of the target from the image start (0 for none), unchanged by linking;
//                 in a section instance, an offset of 0x80000000 or more is template + (v - 0x80000000);
//   import slots  0 while unresolved, else 0xC0000000 | the linker's handle of the export entry;
//   String        the intern handle of the text (`String::Handle`);
//   AssetName     an odd id, or twice the intern handle of the name.
// `Linker::Resolve` turns a ptr field or slot value into an address. An image can name only exports
// and types the program or other images defined: no value in it ever becomes a code address.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/alloc.h"
#include "qvgl/core/asset.h"
#include "qvgl/core/string.h"
#include "qvgl/core/types.h"

namespace QvglCore {

enum : int32_t {
  kEboNoMemory = 0,
  kEboProgramExport = -236,  // an image exports a name and asset the program supplies itself
  kEboNoCurrentExport = -242,
  kEboBadExportIndex = -244,
  kEboBadImportIndex = -245,
  kEboDamaged = -246,        // a count, offset, string or instance lies outside its place
  kEboMisaligned = -247,
  kEboBadVersion = -248,
  kEboBadMagic = -249,
  kEboBadSection = -250,
  kEboUnknownType = -251,
  kEboNoExport = -252,
};

// A short text for a result code of the graphics core, for logs and error messages.
const char* ResultText(int32_t code);

constexpr uint32_t kEboMagic = 0x004F4245;
constexpr uint32_t kEboVersion = 17;
constexpr uint32_t kEboHeaderSize = 96;
constexpr uint32_t kEboMaxSize = 0x40000000;  // offsets, template offsets and slot handles stay apart
constexpr uint32_t kSlotTag = 0xC0000000;

// Read access to an image's header and tables (all checked before linking).
class EboFile {
 public:
  struct Section {
    uint16_t flags;
    uint16_t itemCount;
    uint32_t itemTable;  // from the section start
    uint32_t valueA;
    uint32_t valueB;
    uint32_t size;
  };
  struct Item {
    uint16_t flags;
    uint16_t type;
    int32_t count;
    int32_t stride;
    int32_t dataOffset;  // from the item record
  };

  static int32_t CheckHeader(const void* image);
  static uint32_t Read32(const void* image, uint32_t offset);
  static uint16_t Read16(const void* image, uint32_t offset);
  static uint32_t TotalSize(const void* image) { return Read32(image, 8); }
  static uint32_t SectionCount(const void* image) { return Read16(image, 36); }
  static uint32_t TypeCount(const void* image) { return Read16(image, 38); }
  static uint32_t ImportCount(const void* image) { return Read16(image, 40); }
  static uint32_t ExportCount(const void* image) { return Read16(image, 42); }
  static uint32_t StringCount(const void* image) { return Read16(image, 44); }
  // Text of a string offset: in the embedded table, else in the registered external table named by
  // the image; "StringTableNotLoaded" when that table is not registered; null for an offset that
  // names no text.
  static const char* GetString(const void* image, uint32_t offset);
  static const char* TypeName(const void* image, uint32_t index);
  // Offset of section index from the image start; 0 when out of range.
  static uint32_t SectionOffset(const void* image, uint32_t index);
  static int32_t GetSection(const void* image, uint32_t index, uint32_t* valueA, uint32_t* valueB);
  static Section ReadSection(const void* image, uint32_t offset);
  static Item ReadItem(const void* image, uint32_t offset);
};

struct ExportEntry;
struct ImportWaiter;
struct LinkedImage;
struct InstanceRecord;

class Linker {
 public:
  Linker();
  ~Linker();
  Linker(const Linker&) = delete;
  Linker& operator=(const Linker&) = delete;

  // Types.
  int32_t RegisterBuiltins();
  TypeDescriptor* FindType(const String& name) const;
  TypeDescriptor* FindType(const char* name) const;
  int32_t ParseTypes(const char* text, size_t length);
  int32_t ParseTypesText(const char* text);
  int32_t SetTypeCallbacks(const char* typeName, TypeFn init, TypeFn cleanup);
  TypeDescriptor* FirstType() const { return m_types; }

  // Images. bytes is how much memory the caller holds at image; the header's size must fit it.
  int32_t Validate(const void* image, uint32_t bytes) const;
  int32_t Link(void* image, uint32_t bytes);
  int32_t Unlink(void* image);
  int32_t UnlinkAll();
  bool IsLinked(const void* image) const;
  // A count that moves on with every image linked or unlinked and every export's address set, in any
  // linker: a reading of image contents kept under one value stays true while the value holds.
  static uint32_t Generation();
  // The linked image whose bytes hold the address, or null.
  void* ImageContaining(const void* address) const;
  // The same image with its size, found in one walk of the images (null and 0 when none holds it).
  void* ImageContaining(const void* address, uint32_t* size) const;
  void* FirstImage() const;
  void* NextImage(const void* image) const;
  uint32_t ImageSize(const void* image) const;

  // Address of a ptr field's or import slot's value in a linked image; null for 0 or a value that
  // leads nowhere.
  void* Resolve(const void* image, uint32_t value) const;
  // Address an import slot value stands for.
  void* SlotTarget(uint32_t slotValue) const;

  // Section instances. Instantiate copies the section of a linked image that holds the address into
  // a new unlinked image (allocated by the core allocator, aligned to 128): its pointers into the
  // section become offsets in the copy, pointers elsewhere offsets into the template with bit 31 set,
  // and it carries the imports and exports that fall inside the section. Result 1 with no instance
  // when no linked image holds the address; 0 when the address lies in no section or memory is short.
  int32_t Instantiate(const void* address, void** instance);
  // Unlinks the instance if needed and frees it.
  void DestroyInstance(void* instance);
  // The template of a section instance, or null.
  void* TemplateOf(const void* instance) const;

  // Exports. FindExport gives 1 with the address (null while only imports wait for it) or -252.
  int32_t FindExport(const String& name, const AssetName& asset, void** address) const;
  int32_t FindExport(const char* name, const AssetName& asset, void** address) const;
  // Supplies an export from the program and fills every import waiting for it. Images cannot
  // replace what the program supplies.
  int32_t SetExport(const String& name, const AssetName& asset, void* address);
  int32_t ExportEntryCount() const;

  // Per-image export access.
  static int32_t GetImport(const void* image, uint32_t index, uint32_t* slotCount, uint32_t* slotArray,
                           const char** name, uint32_t* asset);
  static int32_t GetExport(const void* image, uint32_t index, uint32_t* dataOffset, const char** name,
                           uint32_t* asset);
  // Export searches by name in one image; the index equals the export count when none matches.
  static uint32_t FindFirstExport(void* image, const char* name);
  static uint32_t FindNextExport(void* image);
  static int32_t CurrentExport(const void* image, uint32_t* dataOffset, const char** name, uint32_t* asset);

 private:
  friend class TypeDescriptor;
  ExportEntry* FindOrAddExport(const String& name, const AssetName& asset, bool create);
  void RemoveExport(ExportEntry* e);
  void SetEntryAddress(ExportEntry* e, void* address);
  LinkedImage* Record(const void* image) const;
  InstanceRecord* InstanceOf(const void* image) const;
  void DestroyTypes();
  int32_t Fixup(uint8_t* image, TypeDescriptor** types, int pass) const;

  TypeDescriptor* m_types = nullptr;
  LinkedImage* m_images = nullptr;
  VectorAlloc<ExportEntry*> m_buckets[32];
  VectorAlloc<ExportEntry*> m_entryById;  // index = entry handle; null where free
  InstanceRecord* m_instances = nullptr;
  // The image ImageContaining found last, and the link generation it was found in.
  mutable uint8_t* m_hitBase = nullptr;
  mutable uint32_t m_hitSize = 0;
  mutable uint32_t m_hitGeneration = 0;
};

}  // namespace QvglCore
