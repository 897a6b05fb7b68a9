// Building blocks of the System runtime: fixed-size pools over caller blocks, lists of items whose links
// come from a pool, the two-part-key hash of names, the deferred-call queue that the asynchronous loader
// runs on the game thread, a wildcard matcher and the profiler table.
//
// Bookkeeping comes from pools sized at start, so steady-state work allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/sys.h"

namespace System {

// Elements of a caller's block threaded into a free list in address order. The pool never frees the
// block. Elements are at least pointer-sized and pointer-aligned.
class Pool {
 public:
  Pool() = default;
  // Uses bytes of block for elements of elementSize; answers the number of elements.
  size_t Init(void* block, size_t bytes, size_t elementSize);
  void* Take();                 // null when empty
  bool Give(void* element);     // false (and nothing changes) for an address that is not an element
  bool Owns(const void* element) const;
  size_t Capacity() const { return capacity_; }
  size_t FreeCount() const { return freeCount_; }
  size_t ElementSize() const { return elementSize_; }
  void* Base() const { return base_; }
  // The element at index (for walking every element); null outside the pool.
  void* At(size_t index) const;

 private:
  uint8_t* base_ = nullptr;
  size_t elementSize_ = 0;
  size_t capacity_ = 0;
  size_t freeCount_ = 0;
  void* freeHead_ = nullptr;
};

// Where a list takes its links from when it has no pool.
class ListAllocator {
 public:
  virtual void* AllocLink(size_t bytes) = 0;
  virtual void FreeLink(void* link) = 0;
  virtual ~ListAllocator() = default;
};

// A singly linked list of items. Links come from linkPool when set, else from the list's allocator
// interface, else from the default heap ("System::List::Link", top of the heap).
class List {
 public:
  struct Link {
    void* item;
    Link* next;
  };
  static constexpr uint32_t kLinkFlags = 0x100;

  List() = default;
  ~List();
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  void Init(Pool* linkPool, ListAllocator* allocator = nullptr);
  bool PushFront(void* item);
  bool PushBack(void* item);
  // Inserts item after link (at the front when link is null).
  bool InsertAfter(Link* link, void* item);
  void* PopFront();
  bool Remove(void* item);  // first link holding item
  void Clear();
  Link* Head() const { return head_; }
  void* Front() const { return head_ ? head_->item : nullptr; }
  uint32_t Count() const { return count_; }

 private:
  Link* NewLink();
  void FreeLink(Link* link);

  Link* head_ = nullptr;
  uint32_t count_ = 0;
  Pool* linkPool_ = nullptr;
  ListAllocator* allocator_ = nullptr;
};

// A key of the name hash: 32 bits and 8 bits.
struct HashKey {
  uint32_t h1;
  uint8_t h2;
  bool operator==(const HashKey& o) const { return h1 == o.h1 && h2 == o.h2; }
};

// The name hash: h1 = seed, h2 = (seed + 12345) mod 256; then for every byte b of the lower-cased
// name including its terminating zero (b taken as a signed 8-bit value): h1 = h1 * 33 + b and
// h2 = (h2 * 32 + b + h1) mod 256.
HashKey NameHash(const char* name, uint32_t seed);

// Two-part-key hash of values. Entries and bucket links come from pools of capacity elements; the
// bucket count is a power of two.
class Hash {
 public:
  struct Entry {
    uint32_t h1;
    uint8_t h2;
    void* value;
  };

  Hash() = default;
  ~Hash();
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;

  // False when memory cannot be had or the bucket count is not a power of two.
  bool Init(uint32_t bucketCount, uint32_t capacity, uint32_t seed);
  void Destroy();
  bool Insert(HashKey key, void* value);  // false when the pools are exhausted
  void* Find(HashKey key) const;          // the first entry with both parts equal
  void* FindName(const char* name) const { return Find(NameHash(name, seed_)); }
  bool Remove(HashKey key, void* value);  // the entry holding value under key
  uint32_t Seed() const { return seed_; }
  uint32_t EntryCount() const { return entryCount_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  uint32_t seed_ = 0;
  List* buckets_ = nullptr;
  uint32_t bucketCount_ = 0;
  uint32_t capacity_ = 0;
  uint32_t entryCount_ = 0;
  void* entryBlock_ = nullptr;
  void* linkBlock_ = nullptr;
  void* bucketBlock_ = nullptr;
  Pool entryPool_;
  Pool linkPool_;
};

// A queue of deferred calls under its own lock, run on the game thread.
class AsynchCallback {
 public:
  typedef void (*Function)(void* argument);
  typedef void (*StepCallback)();
  static constexpr uint32_t kCapacity = 50;

  AsynchCallback();
  ~AsynchCallback();
  AsynchCallback(const AsynchCallback&) = delete;
  AsynchCallback& operator=(const AsynchCallback&) = delete;

  bool Enqueue(Function function, void* argument, int32_t key);  // false when kCapacity are queued
  bool RunOne();
  void RunAll(StepCallback step);
  bool IsRunning() const { return running_; }
  bool HasPending();
  int32_t FirstKey();  // -1 when none
  uint32_t PendingCount();

 private:
  struct Record {
    Function function;
    void* argument;
    int32_t key;
  };
  MUTEX lock_;
  volatile bool running_ = false;
  List pending_;
  Pool linkPool_;
  Pool recordPool_;
  List::Link links_[kCapacity];
  Record records_[kCapacity];
};

// "*" matches any run of characters (also none), "?" any one character, anything else itself
// (case-sensitive).
bool WildcardMatch(const char* pattern, const char* text);
// The same on copies of at most 511 characters of each text.
bool WildcardMatchCopy(const char* pattern, const char* text);

// A table of keyed values for the debug overlay.
class ProfilerData {
 public:
  struct Record {
    uint32_t key;
    uint8_t body[132];
    int32_t value;
  };
  static_assert(sizeof(Record) == 140, "profiler records are 140 bytes");

  void Init();
  bool Allocate(uint32_t n);
  void Enable(bool flag);
  int32_t Find(uint32_t key) const;
  void Free();
  bool IsEnabled() const { return enabled_; }
  uint32_t Count() const { return count_; }
  Record* Records() { return entries_; }

 private:
  bool enabled_ = false;
  uint32_t count_ = 0;
  Record* entries_ = nullptr;
};

}  // namespace System
