// Engine, page cache, allocation and the checks made when an image is opened.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "database/engine.h"
#include "database/query.h"
#include "database/source.h"
#include "database/store.h"
#include "platform/core/sys.h"

namespace DB {

namespace {

// Process-wide current engine and the allocator new blocks come from. SetCurrent changes both
// together, while Create switches the allocator first and the engine afterwards. Nothing here
// locks them, so threads that share them need their own ordering.
Engine* g_engine = nullptr;
HeapAllocator g_heap;
// Starts at the heap so that Alloc works before the first engine exists; Engine::Release puts it
// back there when the current engine dies.
Allocator* g_allocator = &g_heap;

// Every block starts with the allocator that made it, so frees never depend on which engine is current.
constexpr size_t kBlockHeader = 16;

// memcpy allows any alignment, which matters because texts and packed fields put no alignment on
// the bytes around them. The value is taken in the machine's own byte order.
inline uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Allocation

void* Allocator::Alloc(size_t) { return nullptr; }
void Allocator::Free(void*) {}

// malloc(0) may return null, which a caller would take for out of memory, so a size of zero asks
// for one byte.
void* HeapAllocator::Alloc(size_t size) { return malloc(size ? size : 1); }
void HeapAllocator::Free(void* p) { free(p); }

// Asks the allocator for 16 bytes more than requested, stores the allocator's address at the front
// and returns the address behind it: a request for 100 bytes takes 116 and returns block + 16.
// Returns null when the allocator fails or the sum would overflow size_t.
void* Alloc(size_t size) {
  Allocator* allocator = g_allocator ? g_allocator : &g_heap;
  if (size > SIZE_MAX - kBlockHeader) return nullptr;
  auto* block = static_cast<uint8_t*>(allocator->Alloc(size + kBlockHeader));
  if (!block) return nullptr;
  memcpy(block, &allocator, sizeof allocator);
  return block + kBlockHeader;
}

// Accepts null, otherwise only pointers that DB::Alloc returned: it steps back 16 bytes and reads
// the allocator from there. A pointer from plain malloc would make it read foreign memory as an
// allocator.
void Free(void* p) {
  if (!p) return;
  uint8_t* block = static_cast<uint8_t*>(p) - kBlockHeader;
  Allocator* allocator;
  memcpy(&allocator, block, sizeof allocator);
  allocator->Free(block);
}

// ---------------------------------------------------------------------------------------------------
// Page cache

PageCache::~PageCache() { Drop(); }

// Frees the two bookkeeping tables but not the page buffer, which belongs to whoever passed it to
// Reset. With usable_ false, Span, Read and LoadPage refuse to work until a later Reset succeeds.
void PageCache::Drop() {
  Free(pages_);
  Free(slots_);
  pages_ = nullptr;
  slots_ = nullptr;
  usable_ = false;
  wholeFile_ = false;
}

// Only sets up the geometry and the empty tables; the first access does the reading. With pages of
// 4096 bytes the shift is 12 and the mask 4095, a buffer of 65536 bytes gives 16 slots, and a file
// of 10000 bytes counts as 3 pages. Any failure leaves the cache unusable, since Drop has already
// run.
bool PageCache::Reset(FileSource* source, uint8_t* buffer, int32_t bufferSize, int32_t pageSize, Text* error) {
  Drop();
  source_ = source;
  buffer_ = buffer;
  bufferSize_ = bufferSize;
  pageSize_ = pageSize;
  pageShift_ = pageSize > 0 ? BitWidth(pageSize - 1) : 0;
  offsetMask_ = pageSize > 0 ? static_cast<uint32_t>(pageSize - 1) : 0;
  slotCount_ = pageSize > 0 && bufferSize > 0 ? bufferSize / pageSize : 0;
  fileSize_ = source ? source->Size() : 0;
  filePageCount_ = pageSize > 0 ? static_cast<int32_t>((static_cast<uint64_t>(fileSize_) + pageSize - 1) / pageSize) : 0;
  clock_ = 0;
  loadCount_ = 0;
  if (!source || !buffer || bufferSize <= 0) {
    if (error) *error = "database page cache needs a source and a buffer";
    return false;
  }
  // Page numbers come from a shift and offsets within a page from a mask, which only works for
  // powers of two.
  if (pageSize < 256 || (pageSize & (pageSize - 1)) != 0) {
    if (error) *error = Format("database page size %d is not a power of two of at least 256", pageSize);
    return false;
  }
  // A file that fits the buffer completely is kept without slots, so a buffer smaller than one
  // page is refused only for a larger file.
  if (fileSize_ > static_cast<uint32_t>(bufferSize) && slotCount_ < 1) {
    if (error) *error = Format("database buffer of %d bytes holds no page of %d bytes", bufferSize, pageSize);
    return false;
  }
  // pages_ has one entry per page of the file and gives its address in the buffer; slots_ has one
  // entry per page of the buffer and gives the file offset held there. Loading and evicting must
  // change both together. At least one entry is allocated so that null can only mean out of
  // memory.
  pages_ = static_cast<PageEntry*>(Alloc(sizeof(PageEntry) * (filePageCount_ ? filePageCount_ : 1)));
  slots_ = static_cast<uint32_t*>(Alloc(sizeof(uint32_t) * (slotCount_ ? slotCount_ : 1)));
  if (!pages_ || !slots_) {
    Drop();
    if (error) *error = "database page cache: out of memory";
    return false;
  }
  memset(pages_, 0, sizeof(PageEntry) * (filePageCount_ ? filePageCount_ : 1));
  for (int32_t i = 0; i < slotCount_; ++i) slots_[i] = kNoRecord;  // empty slot
  usable_ = true;
  return true;
}

// The first call reads the head of the file, whatever h is; each later call brings in the page
// that holds h, at the cost of the least recently used one. h must lie inside the file, because it
// indexes pages_ unchecked.
bool PageCache::LoadPage(uint32_t h) {
  if (!usable_) return false;
  ++loadCount_;
  if (loadCount_ == 1) {
    // First access: the buffer's worth of the file's head in one request.
    uint32_t n = fileSize_ < static_cast<uint32_t>(bufferSize_) ? fileSize_ : static_cast<uint32_t>(bufferSize_);
    if (!source_->Read(0, n, buffer_)) {
      // Counts as not loaded, so the next access tries the head again instead of looking for pages
      // that were never filled.
      loadCount_ = 0;
      return false;
    }
    // From here on a handle is simply an offset into the buffer, and neither slots_ nor pages_ is
    // consulted again.
    if (fileSize_ <= static_cast<uint32_t>(bufferSize_)) {
      wholeFile_ = true;
      return true;
    }
    // With a file of 100000 bytes, a buffer of 32768 and pages of 4096, the single read fills
    // slots 0 to 7 with pages 0 to 7. The page of h may still be absent after that; Resolve then
    // calls again.
    int32_t count = slotCount_ < filePageCount_ ? slotCount_ : filePageCount_;
    for (int32_t i = 0; i < count; ++i) {
      slots_[i] = static_cast<uint32_t>(i) * static_cast<uint32_t>(pageSize_);
      pages_[i].address = buffer_ + static_cast<size_t>(i) * pageSize_;
      pages_[i].lastUse = 0;
    }
    return true;
  }
  // Least recently used slot; an empty slot is the oldest of all, the first one wins ties.
  int32_t victim = 0;
  uint32_t oldest = 0;
  bool haveEmpty = false;
  for (int32_t s = 0; s < slotCount_; ++s) {
    if (slots_[s] == kNoRecord) {
      if (!haveEmpty) victim = s;
      haveEmpty = true;
      continue;
    }
    if (haveEmpty) continue;
    // The unsigned difference stays right when the clock wraps past its 32 bits, which comparing
    // the lastUse values directly would not.
    uint32_t age = clock_ - pages_[slots_[s] >> pageShift_].lastUse;
    if (s == 0 || age > oldest) {
      oldest = age;
      victim = s;
    }
  }
  // The old page is forgotten before its bytes are overwritten. If the read below fails, the slot
  // is simply empty and no entry points at half-replaced data.
  if (slots_[victim] != kNoRecord) {
    PageEntry& old = pages_[slots_[victim] >> pageShift_];
    old.address = nullptr;
    old.lastUse = 0;
    slots_[victim] = kNoRecord;
  }
  uint8_t* address = buffer_ + static_cast<size_t>(victim) * pageSize_;
  uint32_t pageStart = h & ~offsetMask_;
  if (!source_->Read(pageStart, static_cast<uint32_t>(pageSize_), address)) return false;
  // Recorded only after the read succeeded. lastUse is still 0 or old here; Resolve stamps it when
  // its next attempt finds the page.
  pages_[h >> pageShift_].address = address;
  slots_[victim] = pageStart;
  return true;
}

// Turns a file offset into an address and marks its page as used. Three attempts cover the longest
// path: the first loads the head, the second finds the page missing and loads it, the third
// returns it. Callers check usable_ and the file size beforehand. The address holds only until
// another load reuses the slot.
const uint8_t* PageCache::Resolve(uint32_t h) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (wholeFile_) return buffer_ + h;
    if (loadCount_ > 0) {
      ++clock_;
      PageEntry& entry = pages_[h >> pageShift_];
      if (entry.address) {
        entry.lastUse = clock_;
        return entry.address + (h & offsetMask_);
      }
    }
    if (!LoadPage(h)) return nullptr;
  }
  return nullptr;
}

// Gives direct access without copying, or null when the range leaves the file, crosses a page or
// cannot be read. With pages of 4096 bytes, 10 bytes at 4090 cross a page, since 4090 + 10 is
// above 4096, and the caller must fall back to Read.
const uint8_t* PageCache::Span(uint32_t h, uint32_t n) {
  // h is compared first so that fileSize_ - h cannot wrap; h + n could overflow and let a bad
  // range through.
  if (!usable_ || h >= fileSize_ || n > fileSize_ - h) return nullptr;
  // Only the first load tells whether the whole file is in the buffer. Without it here, a range
  // crossing a page would be refused even for a small file.
  if (!wholeFile_ && loadCount_ == 0 && !LoadPage(h)) return nullptr;  // the first access reads the head
  if (wholeFile_) return buffer_ + h;
  if ((h & offsetMask_) + n > static_cast<uint32_t>(pageSize_)) return nullptr;
  return Resolve(h);
}

// Copies page by page, so the range may cross any number of pages: 10 bytes at 4090 come as 6 and
// then 4 with pages of 4096. After a failure the destination may be partly filled.
bool PageCache::Read(uint32_t h, uint32_t n, void* destination) {
  // Reading zero bytes succeeds up to and including the end of the file; any other range outside
  // it fails.
  if (!usable_ || h >= fileSize_ || n > fileSize_ - h) return n == 0 && usable_ && h <= fileSize_;
  auto* out = static_cast<uint8_t*>(destination);
  while (n > 0) {
    const uint8_t* p = Resolve(h);
    if (!p) return false;
    uint32_t chunk = wholeFile_ ? n : static_cast<uint32_t>(pageSize_) - (h & offsetMask_);
    if (chunk > n) chunk = n;
    memcpy(out, p, chunk);
    out += chunk;
    h += chunk;
    n -= chunk;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Engine

Engine* Engine::Current() { return g_engine; }

// Makes later allocations come from the engine's allocator. Passing null clears the engine but
// leaves the allocator as it was.
void Engine::SetCurrent(Engine* engine) {
  g_engine = engine;
  if (engine) g_allocator = engine->allocator_;
}

// The engine becomes current before its image is checked, because the tables built by OpenImage
// are allocated through g_allocator. The source and buffer are kept as pointers and must outlive
// their use by the engine. A failed create releases the new engine and leaves none current, even
// if another was current before.
Engine* Engine::Create(FileSource* source, Allocator* allocator, uint8_t* buffer, int32_t bufferSize,
                       int32_t pageSize, bool columnCache, Text* error) {
  g_allocator = allocator ? allocator : &g_heap;
  void* memory = Alloc(sizeof(Engine));
  if (!memory) {
    if (error) *error = "database engine: out of memory";
    return nullptr;
  }
  // Built in place in a block from DB::Alloc, which is why Release calls the destructor by hand
  // and then Free instead of delete.
  auto* engine = new (memory) Engine();
  engine->allocator_ = g_allocator;
  engine->source_ = source;
  engine->columnCache_ = columnCache;
  SetCurrent(engine);
  if (!engine->cache_.Reset(source, buffer, bufferSize, pageSize, error) || !engine->OpenImage(error)) {
    engine->Release();
    return nullptr;
  }
  return engine;
}

Engine::~Engine() {
  for (int slot = kMaxStores - 1; slot >= 1; --slot) {
    if (!slots_[slot]) continue;
    // A store that outlives its engine (the run-time list keeps it) must not point at it.
    if (slots_[slot]->engine_ == this) slots_[slot]->engine_ = nullptr;
    // Drops only this engine's reference; the store lives on if someone else holds one, which is
    // why its back pointer was cleared first.
    slots_[slot]->Release();
    slots_[slot] = nullptr;
  }
  FreeIndexes();
  FreeTables();
  while (retired_) {
    Retired* next = retired_->next;
    for (int32_t i = 0; i < retired_->count; ++i) {
      Free(retired_->tables[i].locations);
      Free(retired_->tables[i].keyStarts);
    }
    Free(retired_->tables);
    Free(retired_);
    retired_ = next;
  }
  cache_.Drop();
}

// The last reference destroys the engine. The current engine and allocator are noted before the
// destructor runs and set again afterwards, so releasing a non-current engine leaves the current
// one in place. Free still works at that point because the block itself names its allocator.
void Engine::Release() {
  if (--refs_ > 0) return;
  Engine* previous = g_engine;
  Allocator* previousAllocator = g_allocator;
  this->~Engine();
  Free(this);
  // Never leave a dead engine or its allocator current.
  if (previous == this) {
    g_engine = nullptr;
    g_allocator = &g_heap;
  } else {
    g_engine = previous;
    g_allocator = previous ? previous->allocator_ : previousAllocator;
  }
}

// lastTable_ points into this array and has to go with it, otherwise FindTable would read freed
// memory.
void Engine::FreeTables() {
  lastTable_ = nullptr;
  for (int32_t i = 0; i < tableCount_; ++i) {
    Free(tables_[i].locations);
    Free(tables_[i].keyStarts);
  }
  Free(tables_);
  tables_ = nullptr;
  tableCount_ = 0;
}

void Engine::RetireTables() {
  // Result sets made before a change of file still point at these descriptions; they are kept until
  // the engine goes.
  if (!tables_) return;
  auto* retired = static_cast<Retired*>(Alloc(sizeof(Retired)));
  if (!retired) SYS_error("DB::Engine::SetSource - OUT OF MEMORY\n");
  retired->tables = tables_;
  retired->count = tableCount_;
  retired->next = retired_;
  retired_ = retired;
  // The remembered table now belongs to the old file; keeping it would let FindTable return a
  // description whose handles mean something else in the new one.
  lastTable_ = nullptr;
  tables_ = nullptr;
  tableCount_ = 0;
}

// Swaps the buffer and page size under the same file. The table descriptions stay valid because
// they hold file offsets, not addresses, but addresses taken earlier from Span no longer follow
// the cache. If Reset fails, file reads fail until a later one succeeds.
bool Engine::Reconfigure(uint8_t* buffer, int32_t bufferSize, int32_t pageSize, Text* error) {
  MakeCurrent();
  return cache_.Reset(source_, buffer, bufferSize, pageSize, error);
}

// The order matters: take the stores and their table names, set the old tables aside, open the new
// image, bind the stores again, then resolve the indexes. The result tells only whether the image
// opened; a store or index that finds no match does not make it false.
bool Engine::SetSource(FileSource* source, Text* error) {
  MakeCurrent();
  // The stores follow their tables by name into the new file (their handles would name other tables).
  TableStore* held[kMaxStores] = {};
  Text names[kMaxStores];
  for (int slot = 1; slot < kMaxStores; ++slot) {
    TableStore* store = slots_[slot];
    if (!store) continue;
    // The name must be read now, while the cache still serves the old file.
    names[slot] = TableName(TableByHeader(store->HeaderHandle()));
    // Held before DetachStore drops the slot's reference, which may be the last one.
    store->AddRef();
    held[slot] = store;
    DetachStore(slot);
  }
  source_ = source;
  // Has to happen before OpenImage, which begins with FreeTables and would free the descriptions
  // that old result sets still use.
  RetireTables();
  const uint8_t* buffer = cache_.Buffer();
  // The buffer, its size and the page size stay; the image is checked again.
  bool ok = cache_.Reset(source, const_cast<uint8_t*>(buffer), cache_.BufferSize(), cache_.PageSize(), error) &&
            OpenImage(error);
  for (int slot = 1; slot < kMaxStores; ++slot) {
    if (!held[slot]) continue;
    // A store whose table is missing, or has another record size, stays detached, and the release
    // below may then destroy it.
    if (ok && !names[slot].empty()) BindStore(held[slot], names[slot].c_str());
    held[slot]->Release();
  }
  // Indexes follow their table and column by name; one the new file cannot have stays empty.
  for (ValueIndex* index = indexes_; index; index = index->next) {
    Text why;
    if (!ok) {
      FreeIndexData(index);
    } else if (!ResolveIndex(index, &why)) {
      PRINT_alert("DB::Engine::SetSource - %s\n", why.c_str());
    }
  }
  return ok;
}

// Serves both kinds of handle. Below 32 MB it is a file offset and goes to the cache; above, its
// slot bits choose a store, the text bit chooses between texts and records, and the low 25 bits
// are the offset in those bytes.
const uint8_t* Engine::Span(uint32_t h, uint32_t n) {
  if (!IsRuntimeHandle(h)) return cache_.Span(h, n);
  if (h == kNoRecord) return nullptr;
  TableStore* store = StoreInSlot(RuntimeSlot(h));
  if (!store) return nullptr;
  cache_.Tick();
  const TableStore::Bytes& bytes = (h & kRuntimeTextBit) ? store->texts : store->records;
  uint32_t offset = h & (kFileHandleLimit - 1);
  if (!bytes.data || offset > bytes.size || n > bytes.size - offset) return nullptr;
  return bytes.data + offset;
}

// Only file ranges need the piecewise copy. A store's bytes lie in one block, so a null Span there
// means a bad range and not a page boundary.
bool Engine::Read(uint32_t h, uint32_t n, void* destination) {
  if (!IsRuntimeHandle(h)) return cache_.Read(h, n, destination);
  const uint8_t* p = Span(h, n);
  if (!p) return false;
  memcpy(destination, p, n);
  return true;
}

// Falls back to a copy when the four bytes cross a page. Failure gives 0, which looks the same as
// a stored 0, so callers that care must have checked the handle before.
uint32_t Engine::ReadU32(uint32_t h) {
  const uint8_t* p = Span(h, 4);
  if (p) return LoadU32(p);
  uint8_t bytes[4];
  return Read(h, 4, bytes) ? LoadU32(bytes) : 0;
}

// ----- opening checks

bool Engine::CheckText(uint32_t h, uint32_t* lowest) {
  // A text is a two-byte length, low byte first, followed by that many bytes: length bytes 5 and 1
  // mean 5 + 256 = 261. Both the length and the bytes must lie in the file.
  uint32_t size = cache_.FileSize();
  if (IsRuntimeHandle(h) || h >= size || size - h < 2) return false;
  uint8_t length[2];
  if (!cache_.Read(h, 2, length)) return false;
  uint32_t n = length[0] | (length[1] << 8);
  if (n > size - h - 2) return false;
  // lowest collects the smallest offset of any object seen so far; OpenImage uses it to find the
  // end of the root directory.
  if (h < *lowest) *lowest = h;
  return true;
}

// A name hash holds two seeds and an entry count, 12 bytes in all, then 4 bytes per entry. The
// product is taken in 64 bits because a damaged count times 4 could wrap to a small number and
// pass.
bool Engine::CheckNameHash(uint32_t h, uint32_t* lowest, Text* error) {
  uint32_t size = cache_.FileSize();
  if ((h & 3) != 0 || h < 16 || h >= size || size - h < 12) {
    if (error) *error = Format("database image: name hash at %u lies outside the file", h);
    return false;
  }
  uint32_t entries = ReadU32(h + 8);
  if (entries < 1 || static_cast<uint64_t>(entries) * 4 > size - h - 12) {
    if (error) *error = Format("database image: name hash at %u has %u entries, more than the file holds", h, entries);
    return false;
  }
  if (h < *lowest) *lowest = h;
  return true;
}

// Hashes the name twice, once with each seed, and adds the two entries found: entries 3 and 4 give
// index 7. A name that is not in the set still yields some number, possibly negative or too large,
// so callers check the range and compare the stored name.
int32_t Engine::HashIndex(uint32_t hashHandle, const char* name, size_t length) {
  uint32_t seed1 = ReadU32(hashHandle);
  uint32_t seed2 = ReadU32(hashHandle + 4);
  uint32_t size = ReadU32(hashHandle + 8);
  if (size == 0) return -1;
  uint32_t a = HashName(name, length, seed1, size);
  uint32_t b = HashName(name, length, seed2, size);
  return static_cast<int32_t>(ReadU32(hashHandle + 12 + 4 * a) + ReadU32(hashHandle + 12 + 4 * b));
}

// Checks one table and fills its description, testing each offset and count before relying on it.
// At th stand the record count and the header's offset, with the records from th + 8. The header
// has 28 fixed bytes, then minimum and maximum per packed column, then one name handle per column.
// On failure the locations stay in info, for FreeTables to release.
bool Engine::CheckTable(uint32_t th, int32_t index, TableInfo* info, uint32_t* lowest, Text* error) {
  uint32_t size = cache_.FileSize();
  if ((th & 3) != 0 || th >= size || size - th < 8) {
    if (error) *error = Format("database image: table %d at %u lies outside the file", index, th);
    return false;
  }
  int32_t n = static_cast<int32_t>(ReadU32(th));
  uint32_t header = ReadU32(th + 4);
  if (n < 0) {
    if (error) *error = Format("database image: table %d has a negative record count", index);
    return false;
  }
  if ((header & 3) != 0 || header < 16 || header >= size || size - header < 28) {
    if (error) *error = Format("database image: header of table %d at %u lies outside the file", index, header);
    return false;
  }
  info->tableHandle = th;
  info->headerHandle = header;
  info->rootIndex = index;
  info->recordCount = n;
  info->nameHandle = ReadU32(header);
  info->columnHashHandle = ReadU32(header + 4);
  info->recordSize = ReadU32(header + 8);
  info->nInt = static_cast<int32_t>(ReadU32(header + 12));
  info->nFloat = static_cast<int32_t>(ReadU32(header + 16));
  info->nString = static_cast<int32_t>(ReadU32(header + 20));
  info->nPacked = static_cast<int32_t>(ReadU32(header + 24));
  if (info->nInt < 0 || info->nFloat < 0 || info->nString < 0 || info->nPacked < 0) {
    if (error) *error = Format("database image: table %d has a negative column count", index);
    return false;
  }
  // Summed in 64 bits since four large counts would overflow 32. With 2 integer, 1 float, 1 text
  // and 3 packed columns there are 7 columns, the header takes 28 + 24 + 28 = 80 bytes and the
  // name handles begin at byte 52.
  uint64_t columns = static_cast<uint64_t>(info->nInt) + info->nFloat + info->nString + info->nPacked;
  uint64_t headerBytes = 28 + 8 * static_cast<uint64_t>(info->nPacked) + 4 * columns;
  if (headerBytes > size - header) {
    if (error) *error = Format("database image: header of table %d is larger than the file", index);
    return false;
  }
  info->nColumns = static_cast<int32_t>(columns);
  info->columnNamesHandle = header + 28 + 8 * static_cast<uint32_t>(info->nPacked);
  if (!CheckText(info->nameHandle, lowest)) {
    if (error) *error = Format("database image: name of table %d lies outside the file", index);
    return false;
  }
  Text tableName = ReadText(info->nameHandle);
  if (!CheckNameHash(info->columnHashHandle, lowest, error)) return false;

  info->locations = static_cast<ColumnLocation*>(Alloc(sizeof(ColumnLocation) * (columns ? columns : 1)));
  if (!info->locations) {
    if (error) *error = "database image: out of memory";
    return false;
  }
  // Columns are numbered integers first, then floats, texts and packed ones. The first three kinds
  // take one 4-byte word each, so their byte offset is 4 times their index; ReadKey relies on
  // this.
  int32_t words = info->nInt + info->nFloat + info->nString;
  for (int32_t c = 0; c < words; ++c) {
    ColumnLocation& l = info->locations[c];
    l.byteOffset = 4 * c;
    l.bitOffset = 0;
    l.width = 32;
    l.add = 0;
    l.max = 0;
    l.type = c < info->nInt ? kColumnInt : c < info->nInt + info->nFloat ? kColumnFloat : kColumnText;
  }
  // Packed columns follow the words bit by bit without gaps. After 4 words, a column of 0 to 99
  // takes 7 bits at byte 16, bit 0; one of 1 to 40 takes 6 bits at byte 16, bit 7; the next begins
  // at bit 13, which is byte 17, bit 5.
  uint64_t bit = 0;
  for (int32_t k = 0; k < info->nPacked; ++k) {
    int32_t lo = static_cast<int32_t>(ReadU32(header + 28 + 8 * k));
    int32_t hi = static_cast<int32_t>(ReadU32(header + 32 + 8 * k));
    if (hi < lo) {
      if (error) *error = Format("database image: table \"%s\" packed column %d has max %d below min %d",
                                 tableName.c_str(), k, hi, lo);
      return false;
    }
    // Subtracted as unsigned because the distance from a very negative minimum to a large maximum
    // does not fit a signed 32-bit integer.
    int width = BitWidth(static_cast<int32_t>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo)));
    ColumnLocation& l = info->locations[words + k];
    l.byteOffset = static_cast<int32_t>(4 * words + bit / 8);
    l.bitOffset = static_cast<int32_t>(bit % 8);
    l.width = width;
    l.add = lo;
    l.max = hi;
    l.type = kColumnPacked;
    bit += width;
  }
  // The bits are rounded up to whole bytes: 4 words and 13 bits need 18 bytes, and as record sizes
  // are multiples of 4 the record has at least 20. A size of 0 is refused when there are records,
  // since they would all share one handle.
  uint64_t needed = 4 * static_cast<uint64_t>(words) + (bit + 7) / 8;
  if ((info->recordSize & 3) != 0 || info->recordSize < needed || (n > 0 && info->recordSize == 0)) {
    if (error) *error = Format("database image: table \"%s\" record size %u does not fit its columns (%llu bytes)",
                               tableName.c_str(), info->recordSize, static_cast<unsigned long long>(needed));
    return false;
  }
  if (static_cast<uint64_t>(n) * info->recordSize > size - th - 8) {
    if (error) *error = Format("database image: table \"%s\" has %d records of %u bytes, more than the file holds",
                               tableName.c_str(), n, info->recordSize);
    return false;
  }
  // Column names must be texts in the file, and the column hash must find each at its own index.
  for (int32_t c = 0; c < info->nColumns; ++c) {
    uint32_t nameHandle = ReadU32(info->columnNamesHandle + 4 * c);
    if (!CheckText(nameHandle, lowest)) {
      if (error) *error = Format("database image: table \"%s\" column %d name lies outside the file", tableName.c_str(), c);
      return false;
    }
    Text name = ReadText(nameHandle);
    // This also rejects a name used twice: the hash gives one index per name, so it cannot match
    // both columns.
    if (HashIndex(info->columnHashHandle, name.c_str(), name.size()) != c) {
      if (error) *error = Format("database image: table \"%s\" column hash does not find column \"%s\"",
                                 tableName.c_str(), name.c_str());
      return false;
    }
  }
  // Records: texts inside the file, keys in ascending order. The walk also fills the table of key
  // starts, so a paged file is read once.
  uint32_t first = th + 8;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t record = first + static_cast<uint32_t>(i) * info->recordSize;
    for (int32_t c = info->nInt + info->nFloat; c < words; ++c) {
      uint32_t text = ReadU32(record + 4 * c);
      if (!CheckText(text, lowest)) {
        if (error) *error = Format("database image: table \"%s\" record %d column %d holds a bad text handle %u",
                                   tableName.c_str(), i, c, text);
        return false;
      }
    }
    // Compares neighbours over all integer columns, the first difference deciding: (5, 2) may
    // follow (5, 1), but (4, 9) may not. Equal keys are accepted.
    if (i > 0) {
      uint32_t previous = record - info->recordSize;
      for (int32_t k = 0; k < info->nInt; ++k) {
        int32_t a = static_cast<int32_t>(ReadU32(previous + 4 * k));
        int32_t b = static_cast<int32_t>(ReadU32(record + 4 * k));
        if (a < b) break;
        if (a > b) {
          if (error) *error = Format("database image: table \"%s\" records %d and %d are out of key order",
                                     tableName.c_str(), i - 1, i);
          return false;
        }
      }
    }
  }
  if (th < *lowest) *lowest = th;
  if (header < *lowest) *lowest = header;
  return true;
}

// Checks the whole image before any query runs, so a damaged file is refused here with a reason.
// It reads the table hash, walks the root directory while building the descriptions, and last
// confirms that the hash finds each table by name.
bool Engine::OpenImage(Text* error) {
  FreeTables();
  uint32_t size = cache_.FileSize();
  if (size < 16) {
    if (error) *error = Format("database image of %u bytes is too small", size);
    return false;
  }
  // Offsets of 32 MB and more are taken by the handles of stores; a larger file would make the two
  // kinds indistinguishable.
  if (size >= kFileHandleLimit) {
    if (error) *error = Format("database image of %u bytes is larger than 32 MB", size);
    return false;
  }
  uint8_t head[16];
  if (!cache_.Read(0, 16, head)) {
    if (error) *error = "database image: the file could not be read";
    return false;
  }
  tableHashHandle_ = LoadU32(head + 12);
  uint32_t lowest = size;
  if (!CheckNameHash(tableHashHandle_, &lowest, error)) return false;
  // The root directory is the run of table handles from offset 16 up to the first object of the image.
  int32_t capacity = 0;
  // The directory stores no count. lowest shrinks as each table is checked, and the walk stops
  // where the next entry would run into it: with the lowest object at 40, entries 0 to 5 fit and
  // the image has six tables.
  for (int32_t i = 0; 16 + 4 * static_cast<uint64_t>(i) + 4 <= lowest; ++i) {
    uint32_t handle = ReadU32(16 + 4 * i);
    if (handle < 16 + 4 * static_cast<uint64_t>(i) + 4) {
      if (error) *error = Format("database image: table %d at %u overlaps the root directory", i, handle);
      return false;
    }
    if (i == capacity) {
      int32_t grown = capacity ? capacity * 2 : 16;
      auto* tables = static_cast<TableInfo*>(Alloc(sizeof(TableInfo) * grown));
      if (!tables) {
        if (error) *error = "database image: out of memory";
        return false;
      }
      // Every new entry is constructed before the old ones are copied over the front, so the
      // unused ones hold proper default values when CheckTable gets to them.
      for (int32_t t = 0; t < grown; ++t) new (&tables[t]) TableInfo();
      if (tables_) memcpy(static_cast<void*>(tables), tables_, sizeof(TableInfo) * tableCount_);
      Free(tables_);
      tables_ = tables;
      capacity = grown;
    }
    // Counted before the check so that a table that fails halfway is still covered by FreeTables,
    // including the locations it already allocated.
    ++tableCount_;
    if (!CheckTable(handle, i, &tables_[i], &lowest, error)) return false;
  }
  for (int32_t i = 0; i < tableCount_; ++i) {
    Text name = ReadText(tables_[i].nameHandle);
    // Also refuses two tables of the same name, as the hash can lead to only one of them.
    if (HashIndex(tableHashHandle_, name.c_str(), name.size()) != i) {
      if (error) *error = Format("database image: table hash does not find table \"%s\"", name.c_str());
      return false;
    }
  }
  return true;
}

// ----- tables and columns

const TableInfo* Engine::Table(int32_t index) const {
  return index >= 0 && index < tableCount_ ? &tables_[index] : nullptr;
}

const TableInfo* Engine::FindTable(const char* name, size_t length) {
  // No tables also means that tableHashHandle_ may not lead to a usable hash, so it is not
  // consulted.
  if (!name || tableCount_ == 0) return nullptr;
  // Queries on one table usually follow each other.
  if (lastTable_ && TextEquals(lastTable_->nameHandle, name, length)) return lastTable_;
  int32_t i = HashIndex(tableHashHandle_, name, length);
  if (i < 0 || i >= tableCount_) return nullptr;
  // The hash gives some index for any name; only the stored name says it is the table asked for.
  if (!TextEquals(tables_[i].nameHandle, name, length)) return nullptr;
  lastTable_ = &tables_[i];
  return lastTable_;
}

const TableInfo* Engine::FindTable(const char* name) { return FindTable(name, name ? strlen(name) : 0); }

// Builds the key starts of a file table once and returns them with the key range. keyMin and
// keyMax are left untouched when the table is not one of the current file's, such as a retired
// description.
const int32_t* Engine::FileKeyStarts(const TableInfo* table, int32_t* keyMin, int32_t* keyMax) {
  if (!table || table < tables_ || table >= tables_ + tableCount_) return nullptr;  // of a file left behind
  TableInfo* info = &tables_[table - tables_];
  if (!info->keyStartsTried) {
    // Made on first use: a table whose records a store took over may never need it. The records were
    // found in key order when the file was opened.
    info->keyStartsTried = true;
    KeyStartsBuilder starts(this, info);
    for (int32_t i = 0; i < info->recordCount; ++i)
      starts.Add(i, info->tableHandle + 8 + static_cast<uint32_t>(i) * info->recordSize);
    starts.Finish();
  }
  *keyMin = info->keyMin;
  *keyMax = info->keyMax;
  return info->keyStarts;
}

// Leads from a store back to its table, by header offset. A plain search, and null when the
// current file has no table with that header.
const TableInfo* Engine::TableByHeader(uint32_t headerHandle) const {
  for (int32_t i = 0; i < tableCount_; ++i)
    if (tables_[i].headerHandle == headerHandle) return &tables_[i];
  return nullptr;
}

Text Engine::TableName(const TableInfo* table) { return table ? ReadText(table->nameHandle) : Text(); }

// Returns -1 for an unknown column. As with tables, the hash only proposes an index and the stored
// name has to confirm it.
int32_t Engine::ColumnIndex(const TableInfo* table, const char* name, size_t length) {
  if (!table || !name || table->nColumns == 0) return -1;
  int32_t i = HashIndex(table->columnHashHandle, name, length);
  if (i < 0 || i >= table->nColumns) return -1;
  if (!TextEquals(ReadU32(table->columnNamesHandle + 4 * static_cast<uint32_t>(i)), name, length)) return -1;
  return i;
}

int32_t Engine::ColumnIndex(const TableInfo* table, const char* name) {
  return ColumnIndex(table, name, name ? strlen(name) : 0);
}

// An unknown column gives a default-constructed location and no error.
ColumnLocation Engine::Location(const TableInfo* table, const char* name, size_t length) {
  int32_t i = ColumnIndex(table, name, length);
  return i < 0 ? ColumnLocation() : table->locations[i];
}

ColumnLocation Engine::Location(const TableInfo* table, const char* name) {
  return Location(table, name, name ? strlen(name) : 0);
}

int32_t Engine::ColumnType(const TableInfo* table, const char* name) { return Location(table, name).type; }

Text Engine::ColumnName(const TableInfo* table, int32_t column) {
  if (!table || column < 0 || column >= table->nColumns) return Text();
  return ReadText(ReadU32(table->columnNamesHandle + 4 * static_cast<uint32_t>(column)));
}

// Gives the name in place, without a copy and without a terminating zero. It fails when the name
// crosses a page, where ColumnName still works, and the bytes hold only until the cache loads
// another page.
bool Engine::ColumnNameView(const TableInfo* table, int32_t column, const char** bytes, size_t* length) {
  if (!table || column < 0 || column >= table->nColumns) return false;
  uint32_t h = ReadU32(table->columnNamesHandle + 4 * static_cast<uint32_t>(column));
  const uint8_t* p = Span(h, 2);
  if (!p) return false;
  uint32_t n = p[0] | (p[1] << 8);
  const uint8_t* text = n ? Span(h + 2, n) : p + 2;
  if (!text) return false;
  *bytes = reinterpret_cast<const char*>(text);
  *length = n;
  return true;
}

// ----- texts and fields

bool Engine::TextEquals(uint32_t h, const char* s, size_t length) {
  uint8_t lengthBytes[2];
  const uint8_t* head = Span(h, 2);
  if (!head) {
    if (!Read(h, 2, lengthBytes)) return false;
    head = lengthBytes;
  }
  // The length is taken out before the next Span, which may load a page over the one head points
  // into.
  uint32_t n = head[0] | (head[1] << 8);
  if (n != length) return false;
  if (n == 0) return true;
  if (const uint8_t* p = Span(h + 2, n)) return memcmp(p, s, n) == 0;
  uint8_t chunk[256];
  // The text crosses a page, so it is compared in pieces of up to 256 bytes: 600 bytes go as 256,
  // 256 and 88.
  for (uint32_t done = 0; done < n;) {
    uint32_t part = n - done < sizeof chunk ? n - done : static_cast<uint32_t>(sizeof chunk);
    if (!Read(h + 2 + done, part, chunk) || memcmp(chunk, s + done, part) != 0) return false;
    done += part;
  }
  return true;
}

// Copies the text out, so the result does not depend on the cache. A missing handle or failed read
// gives the empty text, and a failure halfway discards the part already read.
Text Engine::ReadText(uint32_t h) {
  Text out;
  uint8_t lengthBytes[2];
  if (h == kNoRecord) return out;
  const uint8_t* head = Span(h, 2);
  if (!head) {
    if (!Read(h, 2, lengthBytes)) return out;
    head = lengthBytes;
  }
  uint32_t n = head[0] | (head[1] << 8);
  if (n == 0) return out;
  if (const uint8_t* p = Span(h + 2, n)) {
    out.Assign(reinterpret_cast<const char*>(p), n);
    return out;
  }
  char chunk[256];
  for (uint32_t done = 0; done < n;) {
    uint32_t part = n - done < sizeof chunk ? n - done : static_cast<uint32_t>(sizeof chunk);
    if (!Read(h + 2 + done, part, chunk)) return Text();
    out.Append(chunk, part);
    done += part;
  }
  return out;
}

// Reads any column kind as an integer; an absent column or record gives 0. For floats and texts
// the result is the raw word, meaning the float's bits or the text handle.
int32_t Engine::ReadInt(const ColumnLocation& l, uint32_t record) {
  if (l.type == kColumnAbsent || record == kNoRecord) return 0;
  uint32_t h = record + static_cast<uint32_t>(l.byteOffset);
  if (l.type != kColumnPacked) return static_cast<int32_t>(ReadU32(h));
  int count = PackedByteCount(l.bitOffset, l.width);
  const uint8_t* p = Span(h, static_cast<uint32_t>(count));
  // Large enough for any field: 32 bits starting at bit 7 end within 5 bytes.
  uint8_t bytes[8];
  if (!p) {
    if (!Read(h, static_cast<uint32_t>(count), bytes)) return 0;
    p = bytes;
  }
  // Packed values are stored as the distance from the column's minimum: a stored 3 with minimum
  // -10 reads as -7. The sum is unsigned so that it wraps correctly for negative minimums.
  return static_cast<int32_t>(ReadPackedBits(p, l.bitOffset, l.width) + static_cast<uint32_t>(l.add));
}

// Does not convert: the four bytes are taken as a float whatever the column type, so an integer
// column must go through ReadInt.
float Engine::ReadFloat(const ColumnLocation& l, uint32_t record) {
  if (l.type == kColumnAbsent || record == kNoRecord) return 0.0f;
  uint32_t bits = ReadU32(record + static_cast<uint32_t>(l.byteOffset));
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

Text Engine::FieldToString(const ColumnLocation& l, uint32_t record) {
  if (l.type == kColumnAbsent || record == kNoRecord) return Text();
  // The record holds only a handle to the text, which may lead into the file or into a store's
  // texts; ReadText follows either.
  if (l.type == kColumnText) return ReadText(ReadU32(record + static_cast<uint32_t>(l.byteOffset)));
  if (l.type == kColumnFloat) return FloatToText(ReadFloat(l, record));
  return IntToText(ReadInt(l, record));
}

// Works for integer columns only, which come first in a record, so the key's number times 4 is its
// offset. The record is not checked for being missing.
int32_t Engine::ReadKey(uint32_t record, int32_t key) {
  return static_cast<int32_t>(ReadU32(record + 4 * static_cast<uint32_t>(key)));
}

// ----- stores

StorePair Engine::CreateTableStore(const char* tableName, int32_t keptValue, int32_t extraRows, int32_t textBytes,
                                   bool startEmpty) {
  // Makes a store for a file table without attaching it; queries see it only after AttachStore. An
  // empty pair means an unknown table, bad sizes or no memory.
  MakeCurrent();
  StorePair pair;
  const TableInfo* table = FindTable(tableName);
  // Only tables with name index 0 .. 62 have a slot for a store.
  if (!table || table->rootIndex > kMaxStores - 2 || extraRows < 0 || textBytes < 0) return pair;
  // Room for the copied file rows and the extra ones, behind 8 bytes laid out like a table in the
  // file: 90 file rows and 10 extra of 20 bytes need 8 + 100 * 20 = 2008.
  uint64_t rows = static_cast<uint64_t>(extraRows) + (startEmpty ? 0 : table->recordCount);
  uint64_t recordBytes = 8 + rows * table->recordSize;
  if (recordBytes >= kFileHandleLimit || static_cast<uint64_t>(textBytes) >= kFileHandleLimit) return pair;
  void* memory = Alloc(sizeof(TableStore));
  if (!memory) return pair;
  auto* store = new (memory) TableStore();
  // A plain pointer without a reference, so that engine and store do not keep each other alive;
  // the engine clears it when it goes.
  store->engine_ = this;
  store->headerHandle_ = table->headerHandle;
  // Slot numbers are the table index plus one, since slot 0 would give handles that look like file
  // offsets. Table 2 gets slot 3 and handles from 100663296 upwards.
  store->tableHandle_ = static_cast<uint32_t>(table->rootIndex + 1) << 25;
  store->recordSize = table->recordSize;
  store->fileRecordCount = table->recordCount;
  store->keptValue = keptValue;
  store->startEmpty = startEmpty;
  // shadow has one bit per file record, rounded up to bytes: 100 records take 13.
  bool ok = store->records.Reserve(static_cast<uint32_t>(recordBytes)) && store->records.Resize(8) &&
            store->EnsureSlots(0) && store->texts.Reserve(static_cast<uint32_t>(textBytes)) &&
            store->shadow.Resize(static_cast<uint32_t>((table->recordCount + 7) / 8));
  if (ok) {
    memcpy(store->records.data + 4, &table->headerHandle, 4);
    if (!startEmpty) ok = store->LoadFileRows();
  }
  if (!ok) {
    store->Release();
    return pair;
  }
  pair.engine = this;
  pair.store = store;
  return pair;
}

void Engine::AttachStore(const StorePair& pair) {
  if (pair.engine != this || !pair.store) return;
  int slot = RuntimeSlot(pair.store->TableHandle());
  if (slot < 1 || slot >= kMaxStores) return;
  // The new reference is taken before the old store is released, so attaching the store already in
  // the slot does not destroy it. The caller keeps its own reference.
  pair.store->AddRef();
  pair.store->ForgetTable();
  if (slots_[slot]) slots_[slot]->Release();
  slots_[slot] = pair.store;
}

// Puts a store in the slot of the named table, refilling it when its handles or the file's row
// count no longer match. On false the slot is unchanged.
bool Engine::BindStore(TableStore* store, const char* tableName) {
  MakeCurrent();
  const TableInfo* table = FindTable(tableName);
  if (!store || !table || table->rootIndex > kMaxStores - 2) return false;
  // The rows are kept in the file's record layout: a table of another record size cannot take them.
  if (table->recordSize != store->recordSize) {
    PRINT_alert("DB::Engine::BindStore - table \"%s\" has records of %u bytes, the store %u\n", tableName,
                table->recordSize, store->recordSize);
    return false;
  }
  uint32_t tableHandle = static_cast<uint32_t>(table->rootIndex + 1) << 25;
  bool moved = store->tableHandle_ != tableHandle || store->headerHandle_ != table->headerHandle ||
               store->fileRecordCount != table->recordCount;
  store->engine_ = this;
  store->ForgetTable();
  if (moved) {
    // Another file: the handles follow the table, and the store starts again from the new file's rows.
    store->tableHandle_ = tableHandle;
    store->headerHandle_ = table->headerHandle;
    store->fileRecordCount = table->recordCount;
    // The header offset inside the store's own records must follow the new file as well, as it
    // stands where a file table has it.
    if (store->records.size >= 8) memcpy(store->records.data + 4, &table->headerHandle, 4);
    // Sized anew because the number of file records may differ.
    store->shadow.Release();
    if (!store->shadow.Resize(static_cast<uint32_t>((table->recordCount + 7) / 8))) return false;
    store->Reset();
  }
  if (store->needsFileRows_) {
    store->needsFileRows_ = false;
    store->LoadFileRows();
  }
  int slot = table->rootIndex + 1;
  store->AddRef();
  if (slots_[slot]) slots_[slot]->Release();
  slots_[slot] = store;
  return true;
}

// Clears the back pointer first, because others may still hold the store after the slot lets go of
// it.
void Engine::DetachStore(int slot) {
  if (slot < 1 || slot >= kMaxStores || !slots_[slot]) return;
  if (slots_[slot]->engine_ == this) slots_[slot]->engine_ = nullptr;
  slots_[slot]->Release();
  slots_[slot] = nullptr;
}

TableStore* Engine::StoreFor(const TableInfo* table) const {
  if (!table) return nullptr;
  int slot = table->rootIndex + 1;
  if (slot < 1 || slot >= kMaxStores) return nullptr;
  TableStore* store = slots_[slot];
  // The slot alone is not enough: a retired table can share its index with a current one, and the
  // header offset tells them apart.
  return store && store->HeaderHandle() == table->headerHandle ? store : nullptr;
}

bool Engine::IsShadowed(const TableInfo* table, int32_t index) const {
  TableStore* store = StoreFor(table);
  return store && store->IsShadowed(index);
}

// ---------------------------------------------------------------------------------------------------
// Interface

Interface& Interface::operator=(const Interface& o) {
  if (this != &o) {
    // Taken before the release so that two interfaces on the same engine cannot drop it to zero in
    // between.
    if (o.engine_) o.engine_->AddRef();
    Release();
    engine_ = o.engine_;
  }
  return *this;
}

// The old engine is released first, so after a failure the interface holds none and error_ keeps
// the reason.
bool Interface::Create(FileSource* source, Allocator* allocator, uint8_t* buffer, int32_t bufferSize,
                       int32_t pageSize, bool columnCache) {
  Release();
  error_.Clear();
  engine_ = Engine::Create(source, allocator, buffer, bufferSize, pageSize, columnCache, &error_);
  if (!engine_) PRINT_alert("DB::Interface - %s\n", error_.c_str());
  return engine_ != nullptr;
}

void Interface::Release() {
  if (!engine_) return;
  Engine* engine = engine_;
  // Cleared before the release, so the interface does not point at an engine while it is being
  // destroyed.
  engine_ = nullptr;
  engine->Release();
}

// A failure is only kept in error_, whereas SetSource also prints it.
bool Interface::Reconfigure(uint8_t* buffer, int32_t bufferSize, int32_t pageSize) {
  if (!engine_) return false;
  error_.Clear();
  return engine_->Reconfigure(buffer, bufferSize, pageSize, &error_);
}

// After a failure the interface still holds the engine, so another source can be tried on it.
bool Interface::SetSource(FileSource* source) {
  if (!engine_) return false;
  error_.Clear();
  bool ok = engine_->SetSource(source, &error_);
  if (!ok) PRINT_alert("DB::Interface - %s\n", error_.c_str());
  return ok;
}

// The returned store carries a reference that the caller has to release. Null means no engine, no
// such table or no store in its slot.
TableStore* Interface::GetTableStore(const char* tableName) {
  if (!engine_) return nullptr;
  engine_->MakeCurrent();
  TableStore* store = engine_->StoreFor(engine_->FindTable(tableName));
  if (store) store->AddRef();
  return store;
}

void Interface::AttachStore(const StorePair& pair) {
  if (!engine_) return;
  engine_->MakeCurrent();
  engine_->AttachStore(pair);
}

bool Interface::CreateIndex(const char* tableName, const char* columnName) {
  if (!engine_) return false;
  error_.Clear();
  return engine_->CreateIndex(tableName, columnName, &error_);
}

// Gives 0 for an unknown table as well as for one without columns.
int32_t Interface::CountColumns(const char* tableName) {
  if (!engine_) return 0;
  engine_->MakeCurrent();
  const TableInfo* table = engine_->FindTable(tableName);
  return table ? table->nColumns : 0;
}

}  // namespace DB
