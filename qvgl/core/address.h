// 32-bit handles of addresses. Records laid out for 32-bit fields (external-variable slots, built
// instance headers) cannot hold a 64-bit address, so they hold a handle from this table instead:
//   bits 0-19   index + 1 of the entry (0: no address)
//   bits 20-29  the entry's generation, so that a handle kept past its entry's release reads null
// Handles fit in 30 bits, so a handle shifted left by two still fits a 32-bit word.
//
// Two kinds of entry: shared entries are found by address and counted (AcquireAddress adds one
// reference, ReleaseAddress drops one); owned entries belong to one owner, are never shared, and can
// be retargeted so that every holder of the handle follows the owner's data.
// Game thread only.
#pragma once

#include <cstdint>

namespace QvglCore {

constexpr uint32_t kAddressHandleBits = 30;
constexpr uint32_t kAddressIndexBits = 20;
constexpr uint32_t kAddressIndexMask = (1u << kAddressIndexBits) - 1;
constexpr uint32_t kAddressGenMask = (1u << (kAddressHandleBits - kAddressIndexBits)) - 1;

// One entry of the table (address.cpp keeps them).
struct AddressEntry {
  void* address;
  void* owner;     // null for a shared entry
  uint32_t refs;   // 0: free
  uint16_t gen;
  bool owned;
  int32_t nextFree;
};

// Where the entries are now: animation reads handles several times for every pose it evaluates, so the
// look-up below is inline rather than a call. Only address.cpp writes it, whenever the entries move.
struct AddressEntries {
  const AddressEntry* entries;
  int32_t count;
};
extern constinit AddressEntries g_addressEntries;

// The shared handle of an address with one more reference; 0 for null or when memory is short.
uint32_t AcquireAddress(void* address);
void AddRefAddress(uint32_t handle);
// Drops one reference of a shared handle; a stale, owned or null handle is ignored.
void ReleaseAddress(uint32_t handle);

// A new owned handle; 0 when memory is short.
uint32_t CreateOwnedAddress(void* address, void* owner);
void SetOwnedAddress(uint32_t handle, void* address);
void DestroyOwnedAddress(uint32_t handle);

// The address of a live handle; null for 0 or a stale handle.
inline void* AddressOf(uint32_t handle) {
  const uint32_t idx = handle & kAddressIndexMask;
  if (idx == 0 || idx > static_cast<uint32_t>(g_addressEntries.count)) return nullptr;
  const AddressEntry& e = g_addressEntries.entries[idx - 1];
  if (e.refs == 0 || e.gen != ((handle >> kAddressIndexBits) & kAddressGenMask)) return nullptr;
  return e.address;
}
// The owner of a live owned handle, else null.
void* OwnerOf(uint32_t handle);
// Live entries (tests).
int32_t AddressEntryCount();

}  // namespace QvglCore
