// The string-keyed table under the tunables database: DJB2 hashes, chained buckets, a fixed node array
// with a free list, all in one block (owned, or laid over the caller's memory).
#pragma once

#include <cstddef>
#include <cstdint>

class MirelinAllocator;

namespace System {

class HASHTABLE {
 public:
  struct Node {
    uint32_t hash;
    int32_t next;     // index of the next node in the chain or the free list, -1 at the end
    const char* key;  // the key text; the table keeps its address only
    void* value;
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
  static size_t BlockSize(uint32_t bucketCount);
  static uint32_t BucketsFor(uint32_t entries);  // smallest power of two >= entries (at least 1)
  static uint32_t HashKey(const char* key, uint32_t seed);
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

}  // namespace System
