#include <cstring>

#include "qvgl/render/hooks.h"
#include "qvgl/render/symbols.h"

// One block: the address, then the name and its terminator.
struct SymbolEntry {
  void* address;
  char name[1];
};

SymbolPool g_symbolPool;
TypeRegistry g_loadTypeRegistry;
TypeRegistry g_runtimeTypeRegistry;

namespace {

// A slot whose entry was removed. A probe passes over it; a slot never used ends a probe, since an entry
// is always stored in the first slot that was free from its hash on, and a slot never used was free then.
SymbolEntry g_removedMark = {nullptr, {0}};
SymbolEntry* const kRemoved = &g_removedMark;

size_t entrySize(const char* name) { return offsetof(SymbolEntry, name) + std::strlen(name) + 1; }

void freeEntry(SymbolEntry* e) { QVGL::Free(e, entrySize(e->name)); }

}  // namespace

uint32_t SymbolPool::Hash(const char* name, uint32_t capacity) {
  uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    const int32_t c = static_cast<signed char>(*p);
    h = h ^ ((h << 5) ^ static_cast<uint32_t>(c));
  }
  return capacity ? h % capacity : 0;
}

bool SymbolPool::Insert(SymbolEntry* entry) {
  if (!mpSymbolTable) {
    const size_t bytes = sizeof(SymbolEntry*) * kInitialCapacity;
    mpSymbolTable = static_cast<SymbolEntry**>(QVGL::Alloc(bytes, "QVGL::SymbolPool::mpSymbolTable"));
    if (!mpSymbolTable) return false;
    std::memset(mpSymbolTable, 0, bytes);
    mCapacity = kInitialCapacity;
    mCount = 0;
  }
  uint32_t slot = Hash(entry->name, mCapacity);
  while (mpSymbolTable[slot] && mpSymbolTable[slot] != kRemoved) slot = (slot + 1) % mCapacity;
  mpSymbolTable[slot] = entry;
  if (++mCount < mCapacity) return true;

  // Full: a table twice the size takes every entry again, in the old slot order.
  const uint32_t newCapacity = mCapacity * 2;
  const size_t bytes = sizeof(SymbolEntry*) * newCapacity;
  auto* table = static_cast<SymbolEntry**>(QVGL::Alloc(bytes, "QVGL::SymbolPool::mpSymbolTable"));
  if (!table) {
    // Keep the full table; the entry just stored stays findable, and the next Add finds no slot.
    QVGL::ReportError(0, "SymbolPool - no memory to grow to %u entries\n", newCapacity);
    return true;
  }
  std::memset(table, 0, bytes);
  SymbolEntry** old = mpSymbolTable;
  const uint32_t oldCapacity = mCapacity;
  mpSymbolTable = table;
  mCapacity = newCapacity;
  mCount = 0;
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    SymbolEntry* e = old[i];
    if (!e || e == kRemoved) continue;
    uint32_t s = Hash(e->name, mCapacity);
    while (mpSymbolTable[s]) s = (s + 1) % mCapacity;
    mpSymbolTable[s] = e;
    ++mCount;
  }
  QVGL::Free(old, sizeof(SymbolEntry*) * oldCapacity);
  return true;
}

const char* SymbolPool::Add(const char* name, void* address) {
  if (!name) return nullptr;
  // A full table that could not grow takes nothing more.
  if (mpSymbolTable && mCount >= mCapacity) return nullptr;
  const size_t size = entrySize(name);
  auto* e = static_cast<SymbolEntry*>(QVGL::Alloc(size, "QVGL::SymbolEntry"));
  if (!e) return nullptr;
  e->address = address;
  std::memcpy(e->name, name, size - offsetof(SymbolEntry, name));
  if (!Insert(e)) {
    QVGL::Free(e, size);
    return nullptr;
  }
  return e->name;
}

int64_t SymbolPool::FindSlot(const char* name) const {
  if (!mpSymbolTable || !name) return -1;
  uint32_t slot = Hash(name, mCapacity);
  for (uint32_t n = 0; n <= mCapacity; ++n) {
    const SymbolEntry* e = mpSymbolTable[slot];
    if (!e) return -1;
    if (e != kRemoved && std::strcmp(e->name, name) == 0) return slot;
    slot = (slot + 1) % mCapacity;
  }
  return -1;
}

void* SymbolPool::Find(const char* name, bool* found) const {
  const int64_t slot = FindSlot(name);
  if (found) *found = slot >= 0;
  return slot >= 0 ? mpSymbolTable[slot]->address : nullptr;
}

void SymbolPool::Remove(const char* name) {
  const int64_t slot = FindSlot(name);
  if (slot < 0) return;
  freeEntry(mpSymbolTable[slot]);
  mpSymbolTable[slot] = kRemoved;
  // An empty pool gives its table back: symbols published without a running system (a renderer that
  // found no device) would otherwise leave it behind, to be freed later under other allocation hooks.
  if (--mCount == 0) Destroy();
}

void SymbolPool::Clear() {
  if (!mpSymbolTable) return;
  for (uint32_t i = 0; i < mCapacity; ++i) {
    if (mpSymbolTable[i] && mpSymbolTable[i] != kRemoved) freeEntry(mpSymbolTable[i]);
    mpSymbolTable[i] = nullptr;
  }
  mCount = 0;
}

void SymbolPool::Destroy() {
  Clear();
  QVGL::Free(mpSymbolTable, sizeof(SymbolEntry*) * mCapacity);
  mpSymbolTable = nullptr;
  mCapacity = 0;
}

// ---------------------------------------------------------------------------------------------------

void TypeRegistry::Register(const char* type, TypeFunction constructor, TypeFunction destructor) {
  mConstructors.Add(type, reinterpret_cast<void*>(constructor));
  mDestructors.Add(type, reinterpret_cast<void*>(destructor));
}

void TypeRegistry::Unregister(const char* type) {
  mConstructors.Remove(type);
  mDestructors.Remove(type);
}

TypeFunction TypeRegistry::FindConstructor(const char* type) const {
  return reinterpret_cast<TypeFunction>(mConstructors.Find(type, nullptr));
}

TypeFunction TypeRegistry::FindDestructor(const char* type) const {
  return reinterpret_cast<TypeFunction>(mDestructors.Find(type, nullptr));
}

void TypeRegistry::Destroy() {
  mConstructors.Destroy();
  mDestructors.Destroy();
}

namespace QVGL {

const char* AddSymbol(const char* name, void* address) { return g_symbolPool.Add(name, address); }
void RemoveSymbol(const char* name) { g_symbolPool.Remove(name); }
void* FindSymbol(const char* name, bool* found) { return g_symbolPool.Find(name, found); }

}  // namespace QVGL
