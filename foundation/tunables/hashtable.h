// The string-keyed table under the tunables database: DJB2 hashes, chained buckets, a fixed node array
// with a free list, all in one block (owned, or laid over the caller's memory).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class MirelinAllocator;

namespace System {

class HASHTABLE {
 public:
  struct Node {
    uint32_t hash;
    int32_t next;     // index of the next node in the chain or the free list, -1 at the end
    const char* key;  // the key text; the table keeps its address only
    void* value;
    uint32_t length;  // of the key text, so that a lookup compares a known number of bytes
  };

  class Iterator {
   public:
    void Reset(const HASHTABLE* table);
    // The next node's value and key text; false at the end.
    bool Next(void** value, const char** key);

   private:
    const HASHTABLE* table_ = nullptr;
    uint32_t bucket_ = 0;
    int32_t node_ = -1;
  };

  static constexpr uint32_t kDefaultSeed = 5381;

  // Bytes of a table block with the given bucket count (a power of two).
  static constexpr size_t BlockSize(uint32_t bucketCount);
  static constexpr uint32_t BucketsFor(uint32_t entries);  // smallest power of two >= entries (at least 1)
  static constexpr size_t HeaderBytes();
  static uint32_t HashKey(const char* key, uint32_t seed);
  static uint32_t HashBytes(const char* key, size_t length, uint32_t seed);  // length excludes the zero
  static uint32_t HashKeyUpper(const char* key, uint32_t seed);  // as if a-z were upper case

  // A table from the module allocator (SetAllocator), or from fallback when none is installed; null
  // when there is neither or it has no memory. The table remembers where its block came from.
  static HASHTABLE* Create(uint32_t entries, MirelinAllocator* fallback = nullptr);
  // A table laid over the caller's block; null when the block is too small or misaligned.
  static HASHTABLE* InitInPlace(void* block, size_t blockSize, uint32_t bucketCount);
  static void Destroy(HASHTABLE* table);
  static void SetAllocator(MirelinAllocator* allocator);
  static MirelinAllocator* GetAllocator();

  void* Find(const char* key) const;
  // Lookup that treats the key's a-z as A-Z; stored keys are expected in upper case.
  Node* FindNodeUpper(const char* key) const;
  Node* FindNode(const char* key) const;
  // 1 when a node was added, 0 when the same key got the new value, -1 when no node is free.
  int Insert(const char* key, void* value);
  bool Remove(const char* key);
  void SetSeed(uint32_t seed);
  bool HasFreeNode() const { return freeList >= 0; }
  uint32_t BucketCount() const { return mask + 1; }

  uint32_t mask;
  uint32_t seed;
  bool ownsMemory;
  Node* nodes;
  int32_t* buckets;
  int32_t freeList;
  MirelinAllocator* allocator;  // the allocator that gave an owned block

 private:
  void Build(uint32_t bucketCount);
};

constexpr size_t HASHTABLE::HeaderBytes() {
  return (sizeof(HASHTABLE) + alignof(HASHTABLE::Node) - 1) & ~(alignof(HASHTABLE::Node) - 1);
}

constexpr size_t HASHTABLE::BlockSize(uint32_t bucketCount) {
  return HeaderBytes() + static_cast<size_t>(bucketCount) * (sizeof(Node) + sizeof(int32_t));
}

constexpr uint32_t HASHTABLE::BucketsFor(uint32_t entries) {
  uint32_t n = 1;
  while (n < entries && n < 0x40000000u) n <<= 1;
  return n;
}

// DJB2 over the bytes and the terminating zero. Eight bytes at a time: h * 33^8 plus each byte times
// its power of 33, which gives the same 32-bit result as the byte loop without its serial chain.
inline uint32_t HASHTABLE::HashKey(const char* key, uint32_t seed) { return HashBytes(key, std::strlen(key), seed); }

inline uint32_t HASHTABLE::HashBytes(const char* key, size_t n, uint32_t seed) {
  static constexpr uint32_t P1 = 33u, P2 = P1 * 33u, P3 = P2 * 33u, P4 = P3 * 33u, P5 = P4 * 33u, P6 = P5 * 33u,
                            P7 = P6 * 33u, P8 = P7 * 33u;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  uint32_t h = seed;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h = h * P8 + p[i] * P7 + p[i + 1] * P6 + p[i + 2] * P5 + p[i + 3] * P4 + p[i + 4] * P3 + p[i + 5] * P2 +
        p[i + 6] * P1 + p[i + 7];
  }
  for (; i < n; ++i) h = h * 33u + p[i];
  return h * 33u;  // the terminating zero
}

// Keys are told apart by their text as well as their hash: two keys whose hashes collide stay two
// entries. Inline: every tunable read goes through here.
inline HASHTABLE::Node* HASHTABLE::FindNode(const char* key) const {
  size_t n = std::strlen(key);
  uint32_t h = HashBytes(key, n, seed);
  for (int32_t i = buckets[h & mask]; i >= 0; i = nodes[i].next) {
    const Node& node = nodes[i];
    if (node.hash == h && node.length == n && std::memcmp(node.key, key, n) == 0) return const_cast<Node*>(&node);
  }
  return nullptr;
}

}  // namespace System
