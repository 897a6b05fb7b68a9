// The library's name tables: the global symbol pool (addresses that loaded objects and render methods
// bind to by name) and the two registries of typed objects, the load-time one (typed symbols of loaded
// objects) and the run-time one (objects made on demand from "RUNTIME_ALLOC::" texts).
//
// Declared here as far as the graphics system uses them (it registers its types and publishes its
// constants at start-up and takes them back at shutdown); the relocatable-object loader owns them.
#pragma once

#include <cstdint>

class DynamicLoader;

class SymbolPool {
 public:
  // Returns the pool's copy of the name.
  const char* Add(const char* name, void* address);
  void* Find(const char* name, bool* found) const;
  void Remove(const char* name);
  void Clear();
  void Destroy();
};

// The registered functions take these forms; the registry keeps them as TypeFunction.
using TypeFunction = void (*)();
using LoadConstructor = void (*)(void* object, DynamicLoader* loader, const char* name);
using LoadDestructor = void (*)(void* object);
using RuntimeConstructor = void* (*)(const char* text, DynamicLoader* loader, uint32_t* extra, bool* needsRelease,
                                     const char* fullName);
using RuntimeRelease = void (*)(void* object, uint32_t extra);

class TypeRegistry {
 public:
  void Register(const char* type, TypeFunction constructor, TypeFunction destructor);
  void Unregister(const char* type);
  TypeFunction FindConstructor(const char* type) const;
  TypeFunction FindDestructor(const char* type) const;
  void Destroy();
};

extern SymbolPool g_symbolPool;
extern TypeRegistry g_loadTypeRegistry;
extern TypeRegistry g_runtimeTypeRegistry;
