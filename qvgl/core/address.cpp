/*
 * Gives out 32-bit handles for addresses, made of a generation above a one-based entry index, so 0
 * can mean no handle. Shared entries are found by address through a hash and counted by
 * references; owned entries stay out of the hash and live until their creator destroys them. Both
 * kinds come from one table with a free list. Freeing an entry changes its generation, which makes
 * handles to it stale. All calls work on the same table and take no lock.
 */
#include "qvgl/core/address.h"

#include "qvgl/core/alloc.h"

namespace QvglCore {

constinit AddressEntries g_addressEntries = {nullptr, 0};

namespace {

constexpr uint32_t kIndexBits = kAddressIndexBits;
constexpr uint32_t kIndexMask = kAddressIndexMask;
constexpr uint32_t kGenMask = kAddressGenMask;
using Entry = AddressEntry;

// The live count covers both kinds of entry, sharedLive only those in the hash. The hash is kept
// at most half full, so a probe meets a free position.
struct Table {
  VectorAlloc<Entry> entries;
  VectorAlloc<int32_t> hash;  // open addressing over shared entries: entry index or -1
  int32_t firstFree = -1;
  int32_t live = 0;
  int32_t sharedLive = 0;
};

// Built on first use, so callers that run during static initialisation find it ready.
Table& T() {
  static Table t;
  return t;
}

// The mask needs a power-of-two capacity, which holds because the hash starts at 64 and doubles.
uint32_t HashOf(const void* p, int32_t cap) {
  uint64_t v = reinterpret_cast<uintptr_t>(p);
  v ^= v >> 17;
  v *= 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(v >> 32) & static_cast<uint32_t>(cap - 1);
}

// Returns null for handle 0, an index past the table, a freed entry or an old generation.
Entry* Lookup(uint32_t handle) {
  uint32_t idx = handle & kIndexMask;
  if (idx == 0) return nullptr;
  Table& t = T();
  if (static_cast<int32_t>(idx) > t.entries.Count()) return nullptr;
  Entry& e = t.entries.At(static_cast<int32_t>(idx - 1));
  if (e.refs == 0 || e.gen != ((handle >> kIndexBits) & kGenMask)) return nullptr;
  return &e;
}

uint32_t HandleOf(int32_t index) {
  const Entry& e = T().entries.At(index);
  return (static_cast<uint32_t>(e.gen) << kIndexBits) | static_cast<uint32_t>(index + 1);
}

int32_t NewEntry(void* address, void* owner, bool owned) {
  Table& t = T();
  int32_t i;
  // Reuse takes the entry freed last and leaves its generation as FreeEntry set it.
  if (t.firstFree >= 0) {
    i = t.firstFree;
    t.firstFree = t.entries.At(i).nextFree;
  } else {
    // The index plus one has to fit in the handle's index bits, which limits the table to
    // kIndexMask entries.
    if (t.entries.Count() >= static_cast<int32_t>(kIndexMask)) return -1;
    if (!t.entries.PushBack(Entry{nullptr, nullptr, 0, 0, false, -1})) return -1;
    i = t.entries.Count() - 1;
    // Growing may move the storage, so the published pointer and count must be renewed here.
    g_addressEntries = {t.entries.Data(), t.entries.Count()};
  }
  Entry& e = t.entries.At(i);
  e.address = address;
  e.owner = owner;
  e.refs = 1;
  e.owned = owned;
  e.nextFree = -1;
  ++t.live;
  return i;
}

void FreeEntry(int32_t i) {
  Table& t = T();
  Entry& e = t.entries.At(i);
  e.refs = 0;
  e.address = nullptr;
  e.owner = nullptr;
  e.gen = static_cast<uint16_t>((e.gen + 1) & kGenMask);
  e.nextFree = t.firstFree;
  t.firstFree = i;
  --t.live;
}

// Finds the hash position of an address: its entry's position, or the free position to insert at.
int32_t Probe(const void* address) {
  Table& t = T();
  int32_t cap = t.hash.Count();
  uint32_t h = HashOf(address, cap);
  for (int32_t n = 0; n < cap; ++n) {
    int32_t pos = static_cast<int32_t>((h + static_cast<uint32_t>(n)) & static_cast<uint32_t>(cap - 1));
    int32_t v = t.hash.At(pos);
    if (v == -1) return pos;
    if (v >= 0 && t.entries.At(v).address == address) return pos;
  }
  return -1;
}

// Rebuilds the hash at a new capacity, reinserting each entry because its position depends on the
// capacity. On failure the old contents are put back.
bool Rehash(int32_t cap) {
  Table& t = T();
  VectorAlloc<int32_t> old = t.hash;
  // A copy with a different count did not succeed, and the hash is still untouched at this point.
  if (old.Count() != t.hash.Count()) return false;
  if (!t.hash.Resize(0) || !t.hash.Resize(cap)) {
    t.hash = old;
    return false;
  }
  for (int32_t i = 0; i < cap; ++i) t.hash.At(i) = -1;
  for (int32_t i = 0; i < old.Count(); ++i) {
    int32_t v = old.At(i);
    if (v < 0) continue;
    t.hash.At(Probe(t.entries.At(v).address)) = v;
  }
  return true;
}

void Unhash(const void* address) {
  Table& t = T();
  int32_t pos = Probe(address);
  if (pos < 0 || t.hash.At(pos) < 0) return;
  // Backward-shift deletion keeps every probe chain unbroken.
  int32_t cap = t.hash.Count();
  t.hash.At(pos) = -1;
  int32_t i = pos;
  for (int32_t j = (i + 1) & (cap - 1); t.hash.At(j) != -1; j = (j + 1) & (cap - 1)) {
    int32_t v = t.hash.At(j);
    int32_t home = static_cast<int32_t>(HashOf(t.entries.At(v).address, cap));
    // An entry may fill the hole only if its home is not between the hole and itself. With the
    // hole at 5 and an entry at 7, home 5 moves, while home 6 stays because its probe never passes
    // 5. The second form handles a range that wraps past the end.
    bool movable = (i <= j) ? (home <= i || home > j) : (home <= i && home > j);
    if (movable) {
      t.hash.At(i) = v;
      t.hash.At(j) = -1;
      i = j;
    }
  }
}

}  // namespace

uint32_t AcquireAddress(void* address) {
  if (address == nullptr) return 0;
  Table& t = T();
  if (t.hash.Count() == 0 && !Rehash(64)) return 0;
  int32_t pos = Probe(address);
  if (pos >= 0 && t.hash.At(pos) >= 0) {
    Entry& e = t.entries.At(t.hash.At(pos));
    ++e.refs;
    return HandleOf(t.hash.At(pos));
  }
  // With 64 positions the 32nd shared entry still fits, and the 33rd doubles the hash first.
  if ((t.sharedLive + 1) * 2 > t.hash.Count()) {
    if (!Rehash(t.hash.Count() * 2)) return 0;
  }
  int32_t i = NewEntry(address, nullptr, false);
  if (i < 0) return 0;
  // Probed again because a rehash may have changed the position found above.
  t.hash.At(Probe(address)) = i;
  ++t.sharedLive;
  return HandleOf(i);
}

void AddRefAddress(uint32_t handle) {
  Entry* e = Lookup(handle);
  if (e != nullptr && !e->owned) ++e->refs;
}

void ReleaseAddress(uint32_t handle) {
  Entry* e = Lookup(handle);
  if (e == nullptr || e->owned) return;
  if (--e->refs > 0) return;
  e->refs = 1;  // keep it findable while it leaves the hash
  // Must come before FreeEntry, which clears the address that the probe compares.
  Unhash(e->address);
  --T().sharedLive;
  FreeEntry(static_cast<int32_t>((handle & kIndexMask) - 1));
}

// Nothing is looked up by address here, so two calls with one address give two handles.
uint32_t CreateOwnedAddress(void* address, void* owner) {
  int32_t i = NewEntry(address, owner, true);
  return i < 0 ? 0 : HandleOf(i);
}

// The address can change in place because owned entries are not hashed by it; shared handles are
// ignored.
void SetOwnedAddress(uint32_t handle, void* address) {
  Entry* e = Lookup(handle);
  if (e != nullptr && e->owned) e->address = address;
}

// Frees at once, as owned entries do not count references.
void DestroyOwnedAddress(uint32_t handle) {
  Entry* e = Lookup(handle);
  if (e != nullptr && e->owned) FreeEntry(static_cast<int32_t>((handle & kIndexMask) - 1));
}

void* OwnerOf(uint32_t handle) {
  Entry* e = Lookup(handle);
  return (e && e->owned) ? e->owner : nullptr;
}

int32_t AddressEntryCount() { return T().live; }

}  // namespace QvglCore
