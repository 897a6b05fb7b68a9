// The library's name tables: the global symbol pool (addresses that loaded objects and render methods
// bind to by name) and the two registries of typed objects, the load-time one (typed symbols of loaded
// objects, qvgl/render/loader.h) and the run-time one (objects made on demand from "RUNTIME_ALLOC::"
// texts).
//
// A pool is an open-addressed table of entries {address, name}, each one block of the allocation hook.
// Names are not checked for duplicates: a name added twice is two entries, and a look-up finds whichever
// comes first in probe order. The table doubles when it is full.
//
// The globals are constant-initialised, so they can be used before any constructor of the program runs.
// Game thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

class DynamicLoader;

struct SymbolEntry;

class SymbolPool {
 public:
  static constexpr uint32_t kInitialCapacity = 256;

  constexpr SymbolPool() = default;

  // Returns the pool's copy of the name; null when no memory could be had (nothing is added).
  const char* Add(const char* name, void* address);
  // The address of the first entry of that name in probe order; null with found false when absent.
  void* Find(const char* name, bool* found) const;
  // Removes the first entry of that name.
  void Remove(const char* name);
  // Every entry goes; the table stays.
  void Clear();
  // Every entry and the table go; the pool can be used again afterwards.
  void Destroy();

  uint32_t Count() const { return mCount; }
  uint32_t Capacity() const { return mCapacity; }

  // The slot a name hashes to in a table of that capacity.
  static uint32_t Hash(const char* name, uint32_t capacity);

 private:
  bool Insert(SymbolEntry* entry);
  int64_t FindSlot(const char* name) const;

  uint32_t mCount = 0;
  uint32_t mCapacity = 0;  // 0 until the first entry
  SymbolEntry** mpSymbolTable = nullptr;
};

// The registered functions take these forms; the registry keeps them as TypeFunction.
using TypeFunction = void (*)();
// Builds the live object of a typed symbol from its image in a loaded object and returns it (a twin
// made elsewhere, or the image itself when the object lives in place); null when it cannot be built,
// which fails the load.
using LoadConstructor = void* (*)(void* image, DynamicLoader* loader, const char* name);
// Ends what the constructor returned.
using LoadDestructor = void (*)(void* object);
// Makes the object a "RUNTIME_ALLOC::" text asks for; sets *needsRelease when the loader should release
// it at unload (with the release function and the extra word). Null fails the load.
using RuntimeConstructor = void* (*)(const char* text, DynamicLoader* loader, uint32_t* extra, bool* needsRelease,
                                     const char* fullName);
using RuntimeRelease = void (*)(void* object, uint32_t extra);

// Constructors and destructors by type name.
class TypeRegistry {
 public:
  constexpr TypeRegistry() = default;

  void Register(const char* type, TypeFunction constructor, TypeFunction destructor);
  void Unregister(const char* type);
  // Null when the type is not registered.
  TypeFunction FindConstructor(const char* type) const;
  TypeFunction FindDestructor(const char* type) const;
  void Destroy();

 private:
  SymbolPool mConstructors;
  SymbolPool mDestructors;
};

extern SymbolPool g_symbolPool;
extern TypeRegistry g_loadTypeRegistry;
extern TypeRegistry g_runtimeTypeRegistry;

namespace QVGL {

// The same as SymbolPool::Add, Remove and Find on g_symbolPool.
const char* AddSymbol(const char* name, void* address);
void RemoveSymbol(const char* name);
void* FindSymbol(const char* name, bool* found);

}  // namespace QVGL
