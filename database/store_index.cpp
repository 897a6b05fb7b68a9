// Column indexes of run-time table stores: sorted entries in small blocks, kept up to date row by row.
#include "database/store_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "database/engine.h"
#include "database/store.h"

namespace DB {

namespace {

// Keeps sorted entries of a few 32-bit words in a directory of blocks, and on top of that an index
// from a column value to the keys of the rows holding it. A row becomes one entry, with the value
// or text hash in word 0 and key columns after it. Creation sorts the whole store's entries and
// loads them in bulk; later changes insert or erase single entries. A look-up searches the
// directory, then one block, and walks forward while word 0 matches. Entries are worked out from
// the row at each call, so a removal must come before the row or its text changes.
inline int32_t LoadI32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}

}  // namespace

// FNV-1a: xor with the byte, then multiply modulo 2^32. The unsigned cast keeps bytes from 0x80 up
// from being sign-extended where char is signed. Different texts can share a hash, so equal hashes
// do not prove equal texts.
uint32_t TextKey(const char* bytes, size_t length) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
  return h;
}

// ---------------------------------------------------------------------------------------------------
// Entry blocks

EntryBlocks::~EntryBlocks() { Clear(); }

void EntryBlocks::Clear() {
  for (int32_t b = 0; b < blockCount_; ++b) Free(blocks_[b]);
  Free(blocks_);
  blocks_ = nullptr;
  blockCount_ = blockCapacity_ = 0;
  count_ = 0;
}

// The size counts all 256 entries because Block declares only one word. The words stay
// uninitialised, so nothing at or past count may be read. The caller owns the block until
// InsertBlock succeeds.
EntryBlocks::Block* EntryBlocks::NewBlock() {
  size_t bytes = offsetof(Block, words) + sizeof(int32_t) * static_cast<size_t>(width_) * kBlockEntries;
  auto* block = static_cast<Block*>(Alloc(bytes));
  if (block) block->count = 0;
  return block;
}

// Word 0 decides first, so entries of one value lie together, ordered by their keys. Hashes are
// compared as signed too: 0x80000000 sorts before 0.
int32_t EntryBlocks::Compare(const int32_t* a, const int32_t* b) const {
  for (int32_t w = 0; w < width_; ++w)
    if (a[w] != b[w]) return a[w] < b[w] ? -1 : 1;
  return 0;
}

// Reads the first entry of blocks, so no block in the directory may be empty. With blocks starting
// at 10, 20 and 30, entry 25 gives block 1 and entry 5 gives block 0. It also gives 0 when there
// are no blocks, so callers check for that first.
int32_t EntryBlocks::BlockFor(const int32_t* entry) const {
  int32_t lo = 0, hi = blockCount_;  // the answer is the last block whose first entry is not above
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    if (Compare(blocks_[mid]->words, entry) <= 0)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Takes over the block only when it returns true; on false the directory is unchanged and the
// caller must free the block. The entry total is left to the caller.
bool EntryBlocks::InsertBlock(int32_t at, Block* block) {
  if (blockCount_ == blockCapacity_) {
    int32_t grown = blockCapacity_ ? blockCapacity_ * 2 : 8;
    auto* bigger = static_cast<Block**>(Alloc(sizeof(Block*) * static_cast<size_t>(grown)));
    if (!bigger) return false;
    if (blocks_) memcpy(bigger, blocks_, sizeof(Block*) * static_cast<size_t>(blockCount_));
    Free(blocks_);
    blocks_ = bigger;
    blockCapacity_ = grown;
  }
  memmove(blocks_ + at + 1, blocks_ + at, sizeof(Block*) * static_cast<size_t>(blockCount_ - at));
  blocks_[at] = block;
  ++blockCount_;
  return true;
}

// Leaves the entry total alone, so the block's entries must already be erased or copied to a
// neighbour.
void EntryBlocks::RemoveBlock(int32_t at) {
  Free(blocks_[at]);
  memmove(blocks_ + at, blocks_ + at + 1, sizeof(Block*) * static_cast<size_t>(blockCount_ - at - 1));
  --blockCount_;
}

bool EntryBlocks::Assign(const int32_t* sorted, int32_t count) {
  Clear();
  // Blocks are filled to 15/16: a few entries more fit in each before it must split.
  const int32_t fill = kBlockEntries - kBlockEntries / 16;
  // The fill is 240, so 500 entries make blocks of 240, 240 and 20. A count of zero makes no block
  // at all.
  for (int32_t done = 0; done < count;) {
    Block* block = NewBlock();
    if (!block || !InsertBlock(blockCount_, block)) {
      // This block is not in the directory, so Clear would not free it.
      Free(block);
      Clear();
      return false;
    }
    int32_t n = std::min(count - done, fill);
    memcpy(block->words, sorted + static_cast<size_t>(done) * width_, sizeof(int32_t) * static_cast<size_t>(n) * width_);
    block->count = n;
    done += n;
    count_ += n;
  }
  return true;
}

// Equal entries are kept side by side. When memory runs out it returns false with the entries as
// they were.
bool EntryBlocks::Insert(const int32_t* entry) {
  if (blockCount_ == 0) {
    Block* block = NewBlock();
    if (!block || !InsertBlock(0, block)) {
      Free(block);
      return false;
    }
  }
  int32_t b = BlockFor(entry);
  Block* block = blocks_[b];
  if (block->count == kBlockEntries) {
    // A full block passes its last entry to the next block, or its first to the one before, when
    // that has room for it and the new one: blocks stay full rather than split.
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(width_);
    // Two free places are needed because the new entry may itself land in the neighbour that has
    // just taken one.
    if (b + 1 < blockCount_ && blocks_[b + 1]->count <= kBlockEntries - 2) {
      Block* next = blocks_[b + 1];
      memmove(next->words + width_, next->words, bytes * static_cast<size_t>(next->count));
      memcpy(next->words, block->words + static_cast<size_t>(block->count - 1) * width_, bytes);
      ++next->count;
      --block->count;
      // The next block now starts lower, so the target must be looked up again. If 50 was passed
      // to a block that began at 60, a new 55 belongs after it in that block.
      block = blocks_[BlockFor(entry)];
    } else if (b > 0 && blocks_[b - 1]->count <= kBlockEntries - 2) {
      Block* previous = blocks_[b - 1];
      memcpy(previous->words + static_cast<size_t>(previous->count) * width_, block->words, bytes);
      ++previous->count;
      memmove(block->words, block->words + width_, bytes * static_cast<size_t>(block->count - 1));
      --block->count;
      block = blocks_[BlockFor(entry)];
    }
  }
  if (block->count == kBlockEntries) {
    // A full block between full ones gives its upper half to a new one after it.
    Block* upper = NewBlock();
    if (!upper || !InsertBlock(b + 1, upper)) {
      Free(upper);
      return false;
    }
    // Each half gets 128 entries. The new entry goes to the upper one when it is not below its
    // first entry, the same choice BlockFor would make.
    int32_t half = kBlockEntries / 2;
    memcpy(upper->words, block->words + static_cast<size_t>(half) * width_,
           sizeof(int32_t) * static_cast<size_t>(kBlockEntries - half) * width_);
    upper->count = kBlockEntries - half;
    block->count = half;
    if (Compare(upper->words, entry) <= 0) block = upper;
  }
  // After the entries not above it.
  int32_t lo = 0, hi = block->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (Compare(block->words + static_cast<size_t>(mid) * width_, entry) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  int32_t* at = block->words + static_cast<size_t>(lo) * width_;
  // The block holds at most 255 entries here, so the shift stays inside it.
  memmove(at + width_, at, sizeof(int32_t) * static_cast<size_t>(block->count - lo) * width_);
  memcpy(at, entry, sizeof(int32_t) * static_cast<size_t>(width_));
  ++block->count;
  ++count_;
  return true;
}

bool EntryBlocks::Erase(const int32_t* entry) {
  if (blockCount_ == 0) return false;
  // If equal entries span several blocks, this picks the last block starting with one, so
  // searching a single block is enough.
  int32_t b = BlockFor(entry);
  Block* block = blocks_[b];
  int32_t lo = 0, hi = block->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (Compare(block->words + static_cast<size_t>(mid) * width_, entry) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == block->count || Compare(block->words + static_cast<size_t>(lo) * width_, entry) != 0) return false;
  int32_t* at = block->words + static_cast<size_t>(lo) * width_;
  memmove(at, at + width_, sizeof(int32_t) * static_cast<size_t>(block->count - lo - 1) * width_);
  --block->count;
  --count_;
  if (block->count == 0) {
    RemoveBlock(b);
  } else if (block->count < kBlockEntries / 4 && b + 1 < blockCount_ &&
             block->count + blocks_[b + 1]->count <= kBlockEntries * 3 / 4) {
    // A block grown small takes in the next one.
    Block* next = blocks_[b + 1];
    // Merging needs fewer than 64 entries here and at most 192 together, such as 63 and 129. That
    // leaves at least 64 places free, so the next few inserts do not split the block again.
    memcpy(block->words + static_cast<size_t>(block->count) * width_, next->words,
           sizeof(int32_t) * static_cast<size_t>(next->count) * width_);
    block->count += next->count;
    RemoveBlock(b + 1);
  }
  return true;
}

EntryBlocks::Place EntryBlocks::LowerBound(int32_t key) const {
  // The last block whose first entry lies below the key holds the first entry that does not (or the
  // next block starts with it).
  int32_t lo = 0, hi = blockCount_;
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    // Strictly below, unlike BlockFor: with blocks starting at 7, 7 and 9 after one starting at 3,
    // key 7 gives the block of 3, whose tail may already hold 7s.
    if (blocks_[mid]->words[0] < key)
      lo = mid;
    else
      hi = mid;
  }
  Place place{lo, 0};
  if (blockCount_ == 0) return place;
  const Block* block = blocks_[lo];
  int32_t a = 0, b = block->count;
  while (a < b) {
    int32_t mid = a + (b - a) / 2;
    if (block->words[static_cast<size_t>(mid) * width_] < key)
      a = mid + 1;
    else
      b = mid;
  }
  place.entry = a;
  if (a == block->count) place = Place{lo + 1, 0};
  return place;
}

// The pointer leads into the block, so it holds only until the entries next change.
const int32_t* EntryBlocks::At(Place place) const {
  if (place.block >= blockCount_ || place.entry >= blocks_[place.block]->count) return nullptr;
  return blocks_[place.block]->words + static_cast<size_t>(place.entry) * width_;
}

void EntryBlocks::Advance(Place* place) const {
  if (place->block >= blockCount_) return;
  if (++place->entry >= blocks_[place->block]->count) {
    ++place->block;
    place->entry = 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Store indexes

StoreIndex* StoreIndex::Create(TableStore* store, const TableInfo* table, int32_t column) {
  if (!store || !table || column < 0 || column >= table->nColumns) return nullptr;
  const ColumnLocation& location = table->locations[column];
  if (location.type != kColumnInt && location.type != kColumnPacked && location.type != kColumnText) return nullptr;
  int32_t keys = std::min(store->KeyCount(), kMaxKeys);
  void* memory = Alloc(sizeof(StoreIndex));
  if (!memory) return nullptr;
  // Built in place in memory from Alloc, so it must be ended through Destroy and not with delete.
  auto* index = new (memory) StoreIndex(store, column, location, keys);
  // Every row's entry, sorted, then into full blocks.
  int32_t width = 1 + keys;
  int32_t n = store->RowCount();
  auto* flat = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(n ? n : 1) * width));
  auto* order = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(n ? n : 1)));
  auto* sorted = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(n ? n : 1) * width));
  bool ok = flat && order && sorted;
  if (ok) {
    int32_t i = 0;
    for (int32_t r = store->FirstRow(); r >= 0 && i < n; r = store->NextRow(r), ++i) {
      index->EntryOf(store->Slot(r), flat + static_cast<size_t>(i) * width);
      order[i] = i;
    }
    n = i;
    // Sorts positions rather than entries, whose width is known only at run time. The order must
    // match EntryBlocks::Compare, since Assign takes its input as sorted without checking.
    std::sort(order, order + n, [flat, width](int32_t a, int32_t b) {
      const int32_t* x = flat + static_cast<size_t>(a) * width;
      const int32_t* y = flat + static_cast<size_t>(b) * width;
      for (int32_t w = 0; w < width; ++w)
        if (x[w] != y[w]) return x[w] < y[w];
      return false;
    });
    for (int32_t j = 0; j < n; ++j)
      memcpy(sorted + static_cast<size_t>(j) * width, flat + static_cast<size_t>(order[j]) * width,
             sizeof(int32_t) * static_cast<size_t>(width));
    ok = index->entries_.Assign(sorted, n);
  }
  Free(flat);
  Free(order);
  Free(sorted);
  if (!ok) {
    index->Destroy();
    return nullptr;
  }
  return index;
}

void StoreIndex::Destroy() {
  this->~StoreIndex();
  Free(this);
}

// Compares the place in the row, not the column number or type.
bool StoreIndex::Covers(const ColumnLocation& location) const {
  return location.byteOffset == location_.byteOffset && location.bitOffset == location_.bitOffset &&
         location.width == location_.width;
}

void StoreIndex::EntryOf(const uint8_t* row, int32_t* entry) const {
  const ColumnLocation& l = location_;
  if (l.type == kColumnPacked) {
    // The sum is unsigned so that it wraps instead of overflowing a signed integer.
    entry[0] = static_cast<int32_t>(ReadPackedBits(row + l.byteOffset, l.bitOffset, l.width) + static_cast<uint32_t>(l.add));
  } else if (l.type == kColumnInt) {
    entry[0] = LoadI32(row + l.byteOffset);
  } else {
    // A text's hash, from the store's own texts or through the engine for the file's.
    uint32_t h = static_cast<uint32_t>(LoadI32(row + l.byteOffset));
    // The empty text's hash stays in place for a row without a text and for one whose text cannot
    // be reached.
    uint32_t hash = TextKey("", 0);
    const TableStore::Bytes& texts = store_->texts;
    if ((h & kRuntimeBits) == (store_->TableHandle() | kRuntimeTextBit)) {
      uint32_t o = h & (kFileHandleLimit - 1);
      if (o + 2 <= texts.size) {
        uint32_t n = texts.data[o] | (texts.data[o + 1] << 8);
        // Subtracting from the size avoids a sum that could wrap; the test before it keeps the
        // difference from going below zero.
        if (n <= texts.size - o - 2) hash = TextKey(reinterpret_cast<const char*>(texts.data + o + 2), n);
      }
    } else if (h != kNoRecord && store_->engine_) {
      Engine* engine = store_->engine_;
      const uint8_t* head = engine->Span(h, 2);
      uint32_t n = head ? (head[0] | (head[1] << 8)) : 0;
      const uint8_t* bytes = head && n ? engine->Span(h + 2, n) : nullptr;
      if (bytes) {
        hash = TextKey(reinterpret_cast<const char*>(bytes), n);
      } else if (head && n) {
        // Span can give the length but no address for the bytes; the text is then read through
        // ReadText so that it gets the same hash.
        Text text = engine->ReadText(h);
        hash = TextKey(text.c_str(), text.size());
      }
    }
    entry[0] = static_cast<int32_t>(hash);
  }
  for (int32_t k = 0; k < keys_; ++k) entry[1 + k] = LoadI32(row + 4 * k);
}

// A failed insert leaves a row out of the index, so the failure sticks: every later call returns
// false as well, even if its own insert works.
bool StoreIndex::Add(const uint8_t* row) {
  int32_t entry[1 + kMaxKeys];
  EntryOf(row, entry);
  if (!entries_.Insert(entry)) failed_ = true;
  return !failed_;
}

// The row and its text must still be as they were when added. Otherwise the entry worked out here
// matches nothing and the old one stays behind.
void StoreIndex::Remove(const uint8_t* row) {
  int32_t entry[1 + kMaxKeys];
  EntryOf(row, entry);
  entries_.Erase(entry);
}

StoreIndex::Cursor StoreIndex::Begin(int32_t key) const {
  Cursor cursor;
  cursor.place = entries_.LowerBound(key);
  cursor.key = key;
  cursor.started = false;
  for (int32_t& k : cursor.last) k = 0;
  return cursor;
}

// For key 7, the entries {7,1,2}, {7,1,2}, {7,3,0} and {9,1,1} give the keys (1,2), then (3,0),
// then false. The keys returned point into a block, so a caller that changes indexed rows during
// the walk must copy them first.
bool StoreIndex::Next(Cursor* cursor, const int32_t** keys) const {
  for (;;) {
    const int32_t* e = entries_.At(cursor->place);
    if (!e || e[0] != cursor->key) return false;
    // Advancing before the duplicate test lets the continue below make progress.
    entries_.Advance(&cursor->place);
    // Rows sharing their keys come once: the store brings every row of those keys.
    if (cursor->started && memcmp(cursor->last, e + 1, sizeof(int32_t) * static_cast<size_t>(keys_)) == 0) continue;
    memcpy(cursor->last, e + 1, sizeof(int32_t) * static_cast<size_t>(keys_));
    cursor->started = true;
    *keys = e + 1;
    return true;
  }
}

}  // namespace DB
