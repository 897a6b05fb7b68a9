// Relocatable objects: models, scenes and the render-method package ("qvglrm.o") reach the library as
// ELF32 object files (little-endian, MIPS relocation numbering). A DynamicLoader turns such an image
// into live data in place: it checks the whole file, rewrites the names of typed symbols
// ("__Type:::name" becomes "name", 0, 0x7F, "Type", 0), resolves undefined symbols (against the objects
// loaded before, an address callback, g_symbolPool, or objects made on demand for "RUNTIME_ALLOC::"
// names through g_runtimeTypeRegistry), applies the relocations and builds the typed objects through
// g_loadTypeRegistry, render methods first. Unloading ends them in reverse order.
//
// On a 64-bit host a relocated 32-bit word never holds an address. It holds either an offset into the
// image (the word's file offset space: symbol's section offset + value + addend), or, with the top bit
// set, an index into the loader's import table (an address from outside plus the addend). Readers turn
// a word into a pointer with Target. A typed object that has a live twin (the constructor's result) is
// reached through its twin: an offset naming the object's image, a look-up by name and a symbol of
// another object resolved to it all give the twin. The 16-bit and 26-bit relocation forms apply only
// to offsets in the image.
//
// The loader fails closed: a file it cannot take whole (cut short, a table or a piece of data outside
// the image, an index past its table, an unsupported section or relocation kind, a symbol nobody
// defines, an object that cannot be made) makes Load return false with the reason in GetError (also
// reported through QVGL::ReportError); nothing is then constructed, no relocation stays applied, and
// the module list is as before. A failed load may leave the typed names of the image rewritten.
//
//   DynamicLoader loader;
//   if (!loader.Load(image, size, nullptr)) ... loader.GetError() ...
//   void* model = nullptr; loader.GetAddr("Model", "pitch", &model);
//   ... loader.Unload();   // then the caller frees the image
//
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicLoader;

// What a symbol of a loaded image is.
struct SymbolInfo {
  const char* name;  // the plain name
  const char* type;  // "" for an untyped symbol
  void* address;     // the live object or data; null when the symbol is neither defined nor found
  int own;           // 1 unless the symbol was resolved from elsewhere
};

// Asked for undefined names before the symbol pool; sets *found when it knows the name.
using AddressCallback = void* (*)(const char* name, bool* found);

// The symbols of one parsed image, linked into g_moduleList (newest first) until discarded.
class DynamicModule {
 public:
  DynamicModule* Next() const { return mNext; }
  DynamicLoader* Owner() const { return mOwner; }
  // A symbol this image defines itself (not one it resolved from elsewhere), by plain name; the later
  // symbol index wins among equal names. A typed object gives its twin.
  bool FindDefined(const char* name, void** address) const;

 private:
  friend class DynamicLoader;
  struct Section;
  struct SymbolState;
  DynamicModule() = default;

  DynamicModule* mNext = nullptr;
  DynamicModule* mPrev = nullptr;
  DynamicLoader* mOwner = nullptr;
  AddressCallback mCallback = nullptr;
  bool mResolved = false;
  uint32_t mSectionCount = 0;
  Section* mSections = nullptr;
  const uint8_t* mSymbols = nullptr;  // the ".symtab" data, 16 bytes a symbol
  uint32_t mSymbolCount = 0;
  const char* mStrings = nullptr;  // the ".strtab" data
  uint32_t mStringsSize = 0;
  int32_t mBuckets[256];
  int32_t* mChain = nullptr;
  uint8_t* mDefined = nullptr;
  SymbolState* mStates = nullptr;
};

extern DynamicModule* g_moduleList;

class DynamicLoader {
 public:
  static constexpr uint32_t kImportBit = 0x80000000u;

  DynamicLoader() = default;
  ~DynamicLoader();
  DynamicLoader(const DynamicLoader&) = delete;
  DynamicLoader& operator=(const DynamicLoader&) = delete;

  // Parses and resolves an image that stays the caller's, in place and alive until Unload. An image
  // is loaded once: loading rewrites it.
  bool Load(void* image, uint32_t imageSize, AddressCallback callback);
  // The same for an image whose bytes from firstPieceSize on lie in secondPiece. With defer the
  // resolution waits for Resolve (the symbols are findable meanwhile).
  bool LoadSplit(void* firstPiece, uint32_t firstPieceSize, void* secondPiece, uint32_t secondPieceSize, bool defer,
                 AddressCallback callback);
  // Resolves, relocates and constructs; true at once when already done, false without a module or when
  // the load fails (the module is then let go).
  bool Resolve();

  // The address of a symbol of the type ("" or null for untyped) and plain name; without a match, the
  // address callback's answer. False and null without a module. An untyped symbol marked absolute
  // (st_other 1) gives its value; a typed one is never absolute (its object or its place in the image).
  bool GetAddr(const char* type, const char* name, void** address) const;
  // All zero for a bad index or no module.
  SymbolInfo GetSymbolInfo(uint32_t index) const;
  uint32_t GetSymbolCount() const;
  // From the index in *cursor upwards, the first symbol of the type; the cursor is left one past it.
  bool FindSymbolOfType(const char* type, uint32_t* cursor, SymbolInfo* info) const;
  bool FindAddressOfType(const char* type, uint32_t* cursor, void** address) const;

  // Remembers an address the render-method constructor wrote into a loaded object.
  bool AddPatchAddress(void* address);
  uint32_t GetPatchCount() const { return mPatchCount; }
  // The symbols go (the loaded objects stay usable, and their words readable).
  void DiscardSymbols();
  // Everything goes: symbols, objects (in reverse order of construction), run-time objects, patches.
  void Unload();
  void RunDestructors();

  // --- Reading the words of a loaded image ---------------------------------------------------------
  // What a relocated word points at: a live object, a place in the image, or an import (address plus
  // addend). Null for 0, for an offset outside the image and for an import index past the table.
  // available, when given, receives the bytes that may be read there: those left in its section (in
  // its piece once the symbols are discarded; none in the symbol, string and relocation tables),
  // SIZE_MAX for a live object or an import, 0 for null.
  void* Target(uint32_t word, size_t* available = nullptr) const;
  // The same for the little-endian word stored at field.
  void* TargetAt(const void* field, size_t* available = nullptr) const;
  // Bytes that may be read from a place of the loaded image on, to the end of its section (of its piece
  // once the symbols are discarded); 0 for a place outside them.
  size_t BytesAt(const void* place) const;
  // Copies bytes of the loaded image (as relocated) by file offset; false outside it.
  bool CopyOut(uint32_t offset, void* destination, uint32_t size) const;
  uint32_t GetImportCount() const { return mImportCount; }

  bool IsResolved() const { return mResolved; }
  DynamicModule* GetModule() const { return mModule; }
  // Why the last load failed ("" after a success).
  const char* GetError() const { return mError; }

 private:
  friend class DynamicModule;
  struct Import;
  struct Twin;
  struct Joined;
  struct Destructor;
  struct Release;
  struct Undo;

  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Parse();
  bool ReadBytes(uint64_t offset, void* out, uint32_t size) const;
  uint8_t* Map(uint64_t offset, uint64_t size);
  uint8_t* MapOffset(uint64_t offset, size_t* available) const;
  bool ResolveSymbols();
  bool ResolveByName(uint32_t symbol);
  bool ApplyRelocations();
  bool ConstructObjects();
  int32_t AddImport(void* base, uint32_t addend);
  void UndoRelocations();
  void Abandon();
  void FreeLoadState();
  void* TwinAt(uint32_t offset, bool* isTwin) const;
  size_t SectionLimit(uint64_t offset, size_t available) const;
  void* SymbolAddress(uint32_t symbol) const;
  const char* TypeOf(uint32_t symbol) const;
  bool IsAbsolute(uint32_t symbol) const;

  DynamicModule* mModule = nullptr;
  uint8_t* mFirst = nullptr;
  uint32_t mFirstSize = 0;
  uint8_t* mSecond = nullptr;
  uint32_t mSecondSize = 0;
  uint64_t mTotal = 0;
  AddressCallback mCallback = nullptr;
  bool mResolved = false;
  bool mHeld = false;  // an image is in hand

  Joined* mJoined = nullptr;  // sections that cross from the first piece into the second
  uint32_t mJoinedCount = 0;
  Import* mImports = nullptr;
  uint32_t mImportCount = 0, mImportCapacity = 0;
  Twin* mTwins = nullptr;  // sorted by offset
  uint32_t mTwinCount = 0, mTwinCapacity = 0;
  void** mSymbolTwins = nullptr;  // per symbol: its live object, null when none
  uint32_t mSymbolTwinCount = 0;
  Destructor* mDestructors = nullptr;
  uint32_t mDestructorCount = 0, mDestructorCapacity = 0;
  Release* mReleases = nullptr;  // newest first
  void** mPatches = nullptr;
  uint32_t mPatchCount = 0, mPatchCapacity = 0;
  Undo* mUndo = nullptr;
  uint32_t mUndoCount = 0, mUndoCapacity = 0;
  char mError[256] = "";
};
