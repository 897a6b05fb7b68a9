/*
 * Provides storage and queueing primitives that build on one another: Pool threads a free list
 * through a caller's block, List draws its links from a Pool, an allocator interface or the heap,
 * and Hash and AsynchCallback combine the two. Both of these keep one pool for their payload and
 * another for the links, so an insertion takes from both and gives the payload back if no link can
 * be had. Pool, List and Hash do no locking of their own; AsynchCallback guards its queue with a
 * mutex. The wildcard matcher and the profiler table stand apart from the rest.
 */
#include "foundation/system/runtime.h"

#include <cctype>
#include <cstring>
#include <new>

#include "platform/core/timer.h"
#include "platform/memory/mem.h"

namespace System {

// ---------------------------------------------------------------------------------------------------
// Pool

size_t Pool::Init(void* block, size_t bytes, size_t elementSize) {
  // All fields are reset before the arguments are checked, so a refused Init leaves an empty pool
  // whose Take returns null.
  base_ = nullptr;
  capacity_ = 0;
  freeCount_ = 0;
  freeHead_ = nullptr;
  elementSize_ = 0;
  if (block == nullptr || elementSize == 0) return 0;
  // Every element must hold the free-list link and keep it aligned.
  constexpr size_t kAlign = alignof(void*);
  if (elementSize < sizeof(void*)) elementSize = sizeof(void*);
  elementSize = (elementSize + kAlign - 1) & ~(kAlign - 1);
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  // With 8-byte pointers, a block at 0x1003 of 100 bytes and elements of 12 bytes: the size rounds
  // up to 16, the start moves to 0x1008, 5 bytes are skipped and 95 / 16 gives 5 elements.
  uintptr_t aligned = (start + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
  size_t skip = aligned - start;
  // Without this test the unsigned subtraction below would wrap to a huge capacity.
  if (bytes <= skip) return 0;
  base_ = reinterpret_cast<uint8_t*>(aligned);
  elementSize_ = elementSize;
  capacity_ = (bytes - skip) / elementSize;
  // Thread in address order: the head is the lowest element.
  void* next = nullptr;
  for (size_t i = capacity_; i-- > 0;) {
    void* e = base_ + i * elementSize_;
    *static_cast<void**>(e) = next;
    next = e;
  }
  freeHead_ = next;
  freeCount_ = capacity_;
  return capacity_;
}

// Pops the most recently returned element. Its first bytes still hold the old free-list link, so
// the taker must initialise it.
void* Pool::Take() {
  void* e = freeHead_;
  if (e == nullptr) return nullptr;
  freeHead_ = *static_cast<void**>(e);
  --freeCount_;
  return e;
}

// Checks range and stride only: an address inside an element is refused, but a free element counts
// as owned just like a taken one.
bool Pool::Owns(const void* element) const {
  if (base_ == nullptr || element == nullptr) return false;
  uintptr_t p = reinterpret_cast<uintptr_t>(element);
  uintptr_t b = reinterpret_cast<uintptr_t>(base_);
  if (p < b || p >= b + capacity_ * elementSize_) return false;
  return (p - b) % elementSize_ == 0;
}

// Overwrites the start of the element with the link, so its contents must be read before this
// call. The caller gives an element back once per Take.
bool Pool::Give(void* element) {
  if (!Owns(element) || freeCount_ >= capacity_) return false;
  *static_cast<void**>(element) = freeHead_;
  freeHead_ = element;
  ++freeCount_;
  return true;
}

void* Pool::At(size_t index) const { return index < capacity_ ? base_ + index * elementSize_ : nullptr; }

// ---------------------------------------------------------------------------------------------------
// List

List::~List() { Clear(); }

void List::Init(Pool* linkPool, ListAllocator* allocator) {
  // Existing links must go back to the source they came from before that source is replaced.
  Clear();
  linkPool_ = linkPool;
  allocator_ = allocator;
}

List::Link* List::NewLink() {
  if (linkPool_ != nullptr) return static_cast<Link*>(linkPool_->Take());
  if (allocator_ != nullptr) return static_cast<Link*>(allocator_->AllocLink(sizeof(Link)));
  return static_cast<Link*>(MEM_alloc("System::List::Link", sizeof(Link), kLinkFlags));
}

// Tests the sources in the same order as NewLink, so that a link returns to where it was taken.
void List::FreeLink(Link* link) {
  if (linkPool_ != nullptr) {
    linkPool_->Give(link);
  } else if (allocator_ != nullptr) {
    allocator_->FreeLink(link);
  } else {
    MEM_free(link);
  }
}

bool List::InsertAfter(Link* at, void* item) {
  // The link is obtained before anything changes, so a failure leaves the list as it was.
  Link* l = NewLink();
  if (l == nullptr) return false;
  l->item = item;
  if (at == nullptr) {
    l->next = head_;
    head_ = l;
  } else {
    l->next = at->next;
    at->next = l;
  }
  ++count_;
  return true;
}

bool List::PushFront(void* item) { return InsertAfter(nullptr, item); }

// Walks the whole list, so the cost grows with its length. In an empty list last stays null, which
// InsertAfter treats as the front.
bool List::PushBack(void* item) {
  Link* last = head_;
  while (last != nullptr && last->next != nullptr) last = last->next;
  return InsertAfter(last, item);
}

void* List::PopFront() {
  Link* l = head_;
  if (l == nullptr) return nullptr;
  head_ = l->next;
  --count_;
  // The item is read before FreeLink, because a pool writes its own link over these bytes.
  void* item = l->item;
  FreeLink(l);
  return item;
}

bool List::Remove(void* item) {
  // Walks the address of each pointer rather than the links, so unlinking the head needs no
  // special case.
  for (Link** at = &head_; *at != nullptr; at = &(*at)->next) {
    if ((*at)->item == item) {
      Link* l = *at;
      *at = l->next;
      --count_;
      FreeLink(l);
      return true;
    }
  }
  return false;
}

// Tests head_ and not the popped item, since a stored null item would look like an empty list.
// Only links are released; the items belong to the caller.
void List::Clear() {
  while (head_ != nullptr) PopFront();
}

// ---------------------------------------------------------------------------------------------------
// Hash

HashKey NameHash(const char* name, uint32_t seed) {
  uint32_t h1 = seed;
  uint32_t h2 = (seed + 12345u) & 0xFFu;
  if (name == nullptr) name = "";
  for (const char* p = name;; ++p) {
    int8_t b = static_cast<int8_t>(std::tolower(static_cast<unsigned char>(*p)));
    uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(b));
    h1 = h1 * 33u + v;
    // Uses h1 as just updated, so these two lines cannot be swapped.
    h2 = (h2 * 32u + v + h1) & 0xFFu;
    if (*p == '\0') break;
  }
  return HashKey{h1, static_cast<uint8_t>(h2)};
}

Hash::~Hash() { Destroy(); }

bool Hash::Init(uint32_t bucketCount, uint32_t capacity, uint32_t seed) {
  Destroy();
  // A power of two lets a mask pick the bucket: with 8 buckets, h1 = 3201 goes to 3201 & 7 = 1.
  if (bucketCount == 0 || (bucketCount & (bucketCount - 1)) != 0 || capacity == 0) return false;
  // Keeps the byte counts below within int32_t: 2^24 entries of 16 bytes are 2^28 bytes.
  if (capacity > (1u << 24)) return false;
  seed_ = seed;
  entryBlock_ = MEM_alloc("System::Hash::HashEntry pool", static_cast<int32_t>(capacity * sizeof(Entry)), 0);
  linkBlock_ = MEM_alloc("System::Hash::List Link pool", static_cast<int32_t>(capacity * sizeof(List::Link)), 0);
  bucketBlock_ = MEM_alloc("System::Hash::HashEntryList pool", static_cast<int32_t>(bucketCount * sizeof(List)), 0);
  if (entryBlock_ == nullptr || linkBlock_ == nullptr || bucketBlock_ == nullptr) {
    Destroy();
    return false;
  }
  entryPool_.Init(entryBlock_, capacity * sizeof(Entry), sizeof(Entry));
  linkPool_.Init(linkBlock_, capacity * sizeof(List::Link), sizeof(List::Link));
  buckets_ = static_cast<List*>(bucketBlock_);
  for (uint32_t i = 0; i < bucketCount; ++i) {
    // The block is raw memory, so each list is constructed in place; Destroy runs the matching
    // destructors.
    new (&buckets_[i]) List();
    buckets_[i].Init(&linkPool_);
  }
  bucketCount_ = bucketCount;
  capacity_ = capacity;
  entryCount_ = 0;
  return true;
}

void Hash::Destroy() {
  if (buckets_ != nullptr) {
    // The lists go first: their destructors hand links back to linkPool_, whose elements live in
    // linkBlock_. The stored values are not freed.
    for (uint32_t i = 0; i < bucketCount_; ++i) buckets_[i].~List();
  }
  buckets_ = nullptr;
  MEM_free(entryBlock_);
  MEM_free(linkBlock_);
  MEM_free(bucketBlock_);
  entryBlock_ = linkBlock_ = bucketBlock_ = nullptr;
  entryPool_ = Pool();
  linkPool_ = Pool();
  bucketCount_ = capacity_ = entryCount_ = 0;
}

bool Hash::Insert(HashKey key, void* value) {
  if (buckets_ == nullptr) return false;
  Entry* e = static_cast<Entry*>(entryPool_.Take());
  if (e == nullptr) return false;
  e->h1 = key.h1;
  e->h2 = key.h2;
  e->value = value;
  List& bucket = buckets_[key.h1 & (bucketCount_ - 1)];
  // Appended, so that the first of two equal keys stays the one found.
  if (!bucket.PushBack(e)) {
    // Returns the entry so that a failed insertion does not use up capacity.
    entryPool_.Give(e);
    return false;
  }
  ++entryCount_;
  return true;
}

void* Hash::Find(HashKey key) const {
  if (buckets_ == nullptr) return nullptr;
  for (List::Link* l = buckets_[key.h1 & (bucketCount_ - 1)].Head(); l != nullptr; l = l->next) {
    const Entry* e = static_cast<const Entry*>(l->item);
    if (e->h1 == key.h1 && e->h2 == key.h2) return e->value;
  }
  return nullptr;
}

bool Hash::Remove(HashKey key, void* value) {
  if (buckets_ == nullptr) return false;
  List& bucket = buckets_[key.h1 & (bucketCount_ - 1)];
  for (List::Link* l = bucket.Head(); l != nullptr; l = l->next) {
    Entry* e = static_cast<Entry*>(l->item);
    if (e->h1 == key.h1 && e->h2 == key.h2 && e->value == value) {
      // This frees the link l points to, so the loop must not advance afterwards; the return below
      // ensures that.
      bucket.Remove(e);
      entryPool_.Give(e);
      --entryCount_;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// AsynchCallback

AsynchCallback::AsynchCallback() {
  MUTEX_init(&lock_);
  linkPool_.Init(links_, sizeof links_, sizeof(List::Link));
  recordPool_.Init(records_, sizeof records_, sizeof(Record));
  pending_.Init(&linkPool_);
}

AsynchCallback::~AsynchCallback() {
  {
    // The queue is drained here because members are destroyed in reverse order: linkPool_ goes
    // before pending_, whose own destructor must then find nothing to return. Calls still queued
    // are dropped without running. The inner scope ends the lock before the mutex is destroyed.
    MutexLock hold(&lock_);
    while (Record* r = static_cast<Record*>(pending_.PopFront())) recordPool_.Give(r);
  }
  MUTEX_destroy(&lock_);
}

bool AsynchCallback::Enqueue(Function function, void* argument, int32_t key) {
  MutexLock hold(&lock_);
  Record* r = static_cast<Record*>(recordPool_.Take());
  if (r == nullptr) return false;
  r->function = function;
  r->argument = argument;
  r->key = key;
  if (!pending_.PushBack(r)) {
    recordPool_.Give(r);
    return false;
  }
  return true;
}

// Copies the oldest record and frees its slot under the lock, then calls outside it. The called
// function can therefore enqueue again, even if the queue was full. A null function is consumed
// and still answers true.
bool AsynchCallback::RunOne() {
  Record call;
  {
    MutexLock hold(&lock_);
    Record* r = static_cast<Record*>(pending_.PopFront());
    if (r == nullptr) return false;
    call = *r;
    recordPool_.Give(r);
    running_ = true;
  }
  if (call.function != nullptr) call.function(call.argument);
  {
    MutexLock hold(&lock_);
    running_ = false;
  }
  return true;
}

// Also runs calls that are enqueued while it works. The step follows each call and comes once more
// at the end, so three calls give four steps and an empty queue gives one.
void AsynchCallback::RunAll(StepCallback step) {
  while (RunOne()) {
    SYNCTASK_run(0);
    if (step != nullptr) step();
  }
  if (step != nullptr) step();
}

bool AsynchCallback::HasPending() {
  MutexLock hold(&lock_);
  return pending_.Count() != 0;
}

uint32_t AsynchCallback::PendingCount() {
  MutexLock hold(&lock_);
  return pending_.Count();
}

// Peeks without removing. A record queued with key -1 cannot be told from an empty queue.
int32_t AsynchCallback::FirstKey() {
  MutexLock hold(&lock_);
  const Record* r = static_cast<const Record*>(pending_.Front());
  return r != nullptr ? r->key : -1;
}

// ---------------------------------------------------------------------------------------------------
// Wildcards

bool WildcardMatch(const char* pattern, const char* text) {
  if (pattern == nullptr || text == nullptr) return false;
  // Iterative matcher with one back-track point: the most recent star.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star != nullptr) {
      // Lets the star swallow one more character and retries. For "*ab" on "aab", the first try
      // fails at the second 'a'; resume moves to index 1 and "ab" then matches.
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool WildcardMatchCopy(const char* pattern, const char* text) {
  if (pattern == nullptr || text == nullptr) return false;
  char p[512];
  char t[512];
  std::strncpy(p, pattern, sizeof p - 1);
  // strncpy writes no terminator when the source fills the given size, so the last byte is set by
  // hand.
  p[sizeof p - 1] = '\0';
  std::strncpy(t, text, sizeof t - 1);
  t[sizeof t - 1] = '\0';
  return WildcardMatch(p, t);
}

// ---------------------------------------------------------------------------------------------------
// ProfilerData

void ProfilerData::Init() {
  enabled_ = false;
  count_ = 0;
  entries_ = nullptr;
}

void ProfilerData::Free() {
  MEM_free(entries_);
  entries_ = nullptr;
  count_ = 0;
}

// The old table is gone even if the new one fails. Zero succeeds and leaves no table; more than
// 2^20 records are refused, which keeps the byte count within int32_t.
bool ProfilerData::Allocate(uint32_t n) {
  Free();
  if (n == 0 || n > 1u << 20) return n == 0;
  entries_ = static_cast<Record*>(MEM_alloc("System::YA_PROFILER_DATA", static_cast<int32_t>(n * sizeof(Record)), 0x100));
  if (entries_ == nullptr) return false;
  std::memset(static_cast<void*>(entries_), 0, n * sizeof(Record));
  count_ = n;
  return true;
}

void ProfilerData::Enable(bool flag) {
  enabled_ = flag;
  // The table of 100 records is created on the first call whatever the flag; an existing one is
  // kept with its contents.
  if (entries_ == nullptr) Allocate(100);
}

// Answers 0 when disabled, without a table or for an unknown key, so a stored 0 looks the same as
// a missing one.
int32_t ProfilerData::Find(uint32_t key) const {
  if (!enabled_ || entries_ == nullptr) return 0;
  for (uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].key == key) return entries_[i].value;
  }
  return 0;
}

}  // namespace System
