/*
 * Maps key text to a value pointer, with the bucket chains and the free list both threaded by
 * index through one fixed node array. Create and InitInPlace obtain the block in different ways
 * and hand it to Build; Destroy tells the two apart by ownsMemory. Insert takes a node from the
 * free list and Remove gives it back, so the table never grows. Each node keeps its hash, which
 * depends on the seed, so SetSeed has to rehash every key.
 */
#include "foundation/tunables/hashtable.h"

#include <cstring>
#include <new>

#include "foundation/tunables/mirelin.h"

namespace System {
namespace {

MirelinAllocator* g_tableAllocator = nullptr;

inline unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

bool EqualUpper(const char* stored, const char* key) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(stored);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(key);
  for (;; ++a, ++b) {
    if (*a != Upper(*b)) return false;
    if (*a == 0) return true;
  }
}


}  // namespace

// Must give what HashBytes gives for the same key in upper case, or FindNodeUpper would search the
// wrong bucket. The terminating zero is mixed in too (h * 33 + 0), as HashBytes does with its last
// multiplication.
uint32_t HASHTABLE::HashKeyUpper(const char* key, uint32_t seed) {
  uint32_t h = seed;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  for (;; ++p) {
    h = h * 33u + Upper(*p);
    if (*p == 0) return h;
  }
}

void HASHTABLE::Build(uint32_t bucketCount) {
  mask = bucketCount - 1;
  seed = kDefaultSeed;
  nodes = reinterpret_cast<Node*>(reinterpret_cast<char*>(this) + HeaderBytes());
  buckets = reinterpret_cast<int32_t*>(nodes + bucketCount);
  for (uint32_t i = 0; i < bucketCount; ++i) {
    // Every node starts on the free list: with 4 buckets the links run 0, 1, 2, 3, -1. There are
    // as many nodes as buckets, so 4 keys fill the table however they hash.
    nodes[i] = Node{0, i + 1 < bucketCount ? static_cast<int32_t>(i + 1) : -1, nullptr, nullptr, 0};
    buckets[i] = -1;
  }
  freeList = 0;
}

HASHTABLE* HASHTABLE::Create(uint32_t entries, MirelinAllocator* fallback) {
  MirelinAllocator* source = g_tableAllocator != nullptr ? g_tableAllocator : fallback;
  if (source == nullptr) return nullptr;
  uint32_t bucketCount = BucketsFor(entries);
  MirelinRequest request{4, 1, 1, "System::HASHTABLE", 0};
  void* block = source->Alloc(BlockSize(bucketCount), request);
  if (block == nullptr) return nullptr;
  if (reinterpret_cast<uintptr_t>(block) % alignof(Node) != 0) {
    source->Free(block, 0);
    return nullptr;
  }
  HASHTABLE* table = new (block) HASHTABLE();
  table->Build(bucketCount);
  table->ownsMemory = true;
  table->allocator = source;
  return table;
}

HASHTABLE* HASHTABLE::InitInPlace(void* block, size_t blockSize, uint32_t bucketCount) {
  // The mask reaches every bucket only when the count is a power of two: 8 & 7 is 0, but 6 & 5 is
  // 4. Zero would pass that test, hence its own check.
  if (block == nullptr || bucketCount == 0 || (bucketCount & (bucketCount - 1)) != 0) return nullptr;
  if (reinterpret_cast<uintptr_t>(block) % alignof(Node) != 0) return nullptr;
  if (BlockSize(bucketCount) > blockSize) return nullptr;
  HASHTABLE* table = new (block) HASHTABLE();
  table->Build(bucketCount);
  table->ownsMemory = false;
  table->allocator = nullptr;
  return table;
}

void HASHTABLE::Destroy(HASHTABLE* table) {
  if (table == nullptr) return;
  if (table->ownsMemory) {
    if (table->allocator != nullptr) table->allocator->Free(table, 0);
  } else {
    // The caller keeps the block; the zeroed header has null nodes, which Iterator::Next takes as
    // an empty table.
    std::memset(static_cast<void*>(table), 0, sizeof *table);
  }
}

void HASHTABLE::SetAllocator(MirelinAllocator* allocator) { g_tableAllocator = allocator; }
MirelinAllocator* HASHTABLE::GetAllocator() { return g_tableAllocator; }

HASHTABLE::Node* HASHTABLE::FindNodeUpper(const char* key) const {
  uint32_t h = HashKeyUpper(key, seed);
  for (int32_t i = buckets[h & mask]; i >= 0; i = nodes[i].next) {
    if (nodes[i].hash == h && EqualUpper(nodes[i].key, key)) return &nodes[i];
  }
  return nullptr;
}

void* HASHTABLE::Find(const char* key) const {
  Node* node = FindNode(key);
  return node != nullptr ? node->value : nullptr;
}

int HASHTABLE::Insert(const char* key, void* value) {
  Node* existing = FindNode(key);
  if (existing != nullptr) {
    existing->value = value;
    return 0;
  }
  if (freeList < 0) return -1;
  int32_t index = freeList;
  Node& node = nodes[index];
  freeList = node.next;
  size_t length = std::strlen(key);
  node.hash = HashBytes(key, length, seed);
  node.key = key;
  node.length = static_cast<uint32_t>(length);
  node.value = value;
  int32_t& head = buckets[node.hash & mask];
  node.next = head;
  head = index;
  return 1;
}

bool HASHTABLE::Remove(const char* key) {
  uint32_t h = HashKey(key, seed);
  // link points at the index that leads to the current node, either the bucket head or the
  // previous node's next, so the first node of a chain needs no special case.
  int32_t* link = &buckets[h & mask];
  while (*link >= 0) {
    Node& node = nodes[*link];
    if (node.hash == h && std::strcmp(node.key, key) == 0) {
      int32_t index = *link;
      *link = node.next;
      node = Node{0, freeList, nullptr, nullptr, 0};
      freeList = index;
      return true;
    }
    link = &node.next;
  }
  return false;
}

void HASHTABLE::SetSeed(uint32_t newSeed) {
  // Stored hashes depend on the seed: rebuild the chains so that existing keys stay reachable.
  seed = newSeed;
  uint32_t bucketCount = mask + 1;
  // All nodes are first gathered on one chain; rehashing bucket by bucket could meet a node that
  // had already been moved.
  int32_t chain = -1;
  for (uint32_t b = 0; b < bucketCount; ++b) {
    for (int32_t i = buckets[b]; i >= 0;) {
      int32_t next = nodes[i].next;
      nodes[i].next = chain;
      chain = i;
      i = next;
    }
    buckets[b] = -1;
  }
  while (chain >= 0) {
    int32_t next = nodes[chain].next;
    Node& node = nodes[chain];
    node.hash = HashKey(node.key, seed);
    node.next = buckets[node.hash & mask];
    buckets[node.hash & mask] = chain;
    chain = next;
  }
}

void HASHTABLE::Iterator::Reset(const HASHTABLE* table) {
  table_ = table;
  bucket_ = 0;
  node_ = -1;
}

bool HASHTABLE::Iterator::Next(void** value, const char** key) {
  if (table_ == nullptr || table_->nodes == nullptr) return false;
  // Steps on from the node returned last time, so that key must not be removed during the walk:
  // its next link would then lead into the free list.
  if (node_ >= 0) node_ = table_->nodes[node_].next;
  while (node_ < 0) {
    if (bucket_ > table_->mask) return false;
    node_ = table_->buckets[bucket_++];
  }
  if (value != nullptr) *value = table_->nodes[node_].value;
  if (key != nullptr) *key = table_->nodes[node_].key;
  return true;
}

}  // namespace System
