/*
 * Divides one buffer into chunk trackers, block trackers and data blocks, and links blocks into
 * chains by index. AllocChunk starts a chain with one block, Append extends it through TakeBlock,
 * Read walks it and FreeChunk returns it. The free counts and the two first-free indexes are
 * shared by these methods and must change together with the used marks. A buffer that cannot be
 * laid out leaves zero chunks and blocks, so later requests are refused.
 */
#include "presentation/replay/memory_manager.h"

#include <cstring>

#include "platform/core/sys.h"

MemoryManager::MemoryManager(uint8_t* buffer, int32_t size, int32_t chunkCount, int32_t blockSize)
    : blockSize_(blockSize), chunkCount_(chunkCount) {
  // The construction lines are progress, not alerts: a clean run says nothing on the alert channel.
  PRINT_progress("Constructing MemoryManager with size %i, block size %i, chunk count %i.\n", size, blockSize,
                 chunkCount);
  const int64_t chunkBytes = int64_t{chunkCount} * static_cast<int64_t>(sizeof(ChunkTracker));
  int64_t trackerBytes = 0;
  if (buffer && blockSize > 0 && chunkCount >= 0 && chunkBytes <= size) {
    // The buffer must be aligned for int32_t; the 20-byte chunk trackers keep the block trackers
    // behind them aligned as well.
    chunks_ = reinterpret_cast<ChunkTracker*>(buffer);
    // Trackers are counted before their own space is deducted, so there may be a few more than
    // blocks. With 1048576 bytes, 11 chunks and 4096-byte blocks: 220 bytes of chunk trackers, 255
    // block trackers in 3060 bytes, then 255 blocks and 816 bytes wasted.
    const int64_t trackerCount = (size - chunkBytes) / blockSize;
    trackerBytes = trackerCount * static_cast<int64_t>(sizeof(BlockTracker));
    blockTrackers_ = reinterpret_cast<BlockTracker*>(buffer + chunkBytes);
    const int64_t rest = size - chunkBytes - trackerBytes;
    blockCount_ = rest > 0 ? static_cast<int32_t>(rest / blockSize) : 0;
    blocks_ = buffer + chunkBytes + trackerBytes;
  } else {
    chunkCount_ = 0;
  }
  PRINT_progress("Chunk trackers allocated, memory usage: %i.\n", static_cast<int32_t>(chunks_ ? chunkBytes : 0));
  PRINT_progress("Block trackers allocated, memory usage: %i.\n", static_cast<int32_t>(trackerBytes));
  PRINT_progress("Blocks allocated, count: %i, memory usage: %i.\n", blockCount_, blockCount_ * blockSize_);
  freeChunks_ = chunkCount_;
  freeBlocks_ = blockCount_;
  Reset();
  const int64_t used = (chunks_ ? chunkBytes : 0) + trackerBytes + int64_t{blockCount_} * blockSize_;
  PRINT_progress("Done constructing MemoryManager, wasted memory: %ib.\n", static_cast<int32_t>(size - used));
}

void MemoryManager::Reset() {
  for (int32_t i = 0; i < chunkCount_; ++i) chunks_[i] = {0, -1, -1, blockSize_, 0};
  // A block's data offset is fixed here; taking and freeing blocks changes only used and next.
  for (int32_t i = 0; i < blockCount_; ++i) blockTrackers_[i] = {0, -1, i * blockSize_};
  freeChunks_ = chunkCount_;
  freeBlocks_ = blockCount_;
  firstFreeBlock_ = 0;
  firstFreeChunk_ = 0;
  PRINT_progress("MemoryManager reset.\n");
}

// Requires a free block, which both callers check. firstFreeBlock_ is the lowest free index, so
// the search for the next one only moves forward; it equals blockCount_ when all are taken.
int32_t MemoryManager::TakeBlock() {
  const int32_t block = firstFreeBlock_;
  blockTrackers_[block].used = 1;
  blockTrackers_[block].next = -1;
  --freeBlocks_;
  while (firstFreeBlock_ < blockCount_ && blockTrackers_[firstFreeBlock_].used) ++firstFreeBlock_;
  return block;
}

int32_t MemoryManager::AllocChunk() {
  if (freeChunks_ < 1 || freeBlocks_ < 1) return -1;  // callers check first; never hand out a used chunk
  const int32_t chunk = firstFreeChunk_;
  const int32_t block = TakeBlock();
  chunks_[chunk] = {1, block, block, blockSize_, 0};
  --freeChunks_;
  while (firstFreeChunk_ < chunkCount_ && chunks_[firstFreeChunk_].used) ++firstFreeChunk_;
  return chunk;
}

void MemoryManager::FreeChunk(int32_t chunk) {
  if (!ValidChunk(chunk)) return;
  // The chain's start must be read before the tracker is wiped, and each next link before its
  // block is cleared, or the rest of the chain would be lost.
  int32_t block = chunks_[chunk].first;
  chunks_[chunk] = {0, -1, -1, blockSize_, 0};
  ++freeChunks_;
  if (chunk < firstFreeChunk_) firstFreeChunk_ = chunk;
  while (block >= 0) {
    const int32_t next = blockTrackers_[block].next;
    blockTrackers_[block].used = 0;
    blockTrackers_[block].next = -1;
    ++freeBlocks_;
    if (block < firstFreeBlock_) firstFreeBlock_ = block;
    block = next;
  }
}

bool MemoryManager::Append(int32_t chunk, const void* source, int32_t length) {
  if (!ValidChunk(chunk) || length < 0) return false;
  ChunkTracker& c = chunks_[chunk];
  // Checking the whole length first, in 64 bits, means a refused append has changed nothing and
  // TakeBlock cannot run out midway.
  if (int64_t{length} > int64_t{c.bytesLeft} + int64_t{freeBlocks_} * blockSize_) return false;
  const uint8_t* from = static_cast<const uint8_t*>(source);
  int32_t left = length;
  while (left > 0) {
    // A new block is linked only when more bytes are waiting, so an exactly full chunk holds no
    // empty tail block. Appending 5000 bytes to a new chunk with 4096-byte blocks puts 904 in a
    // second block and leaves 3192 there.
    if (c.bytesLeft == 0) {
      const int32_t block = TakeBlock();
      blockTrackers_[c.last].next = block;
      c.last = block;
      c.bytesLeft = blockSize_;
    }
    const int32_t n = left < c.bytesLeft ? left : c.bytesLeft;
    std::memcpy(blocks_ + blockTrackers_[c.last].data + (blockSize_ - c.bytesLeft), from, static_cast<size_t>(n));
    c.bytesLeft -= n;
    from += n;
    left -= n;
  }
  c.length += length;
  return true;
}

bool MemoryManager::Read(int32_t chunk, int32_t offset, void* destination, int32_t length) const {
  if (!ValidChunk(chunk) || offset < 0 || length < 0 || int64_t{offset} + length > chunks_[chunk].length)
    return false;
  int32_t block = chunks_[chunk].first;
  // Skips whole blocks first: offset 5000 with 4096-byte blocks passes one link and starts 904
  // bytes into the second.
  for (int32_t i = offset / blockSize_; i > 0; --i) block = blockTrackers_[block].next;
  int32_t within = offset % blockSize_;
  uint8_t* to = static_cast<uint8_t*>(destination);
  int32_t left = length;
  while (left > 0) {
    const int32_t n = left < blockSize_ - within ? left : blockSize_ - within;
    std::memcpy(to, blocks_ + blockTrackers_[block].data + within, static_cast<size_t>(n));
    to += n;
    left -= n;
    within = 0;
    if (left > 0) block = blockTrackers_[block].next;
  }
  return true;
}

int32_t MemoryManager::AllocatedSize(int32_t chunk) const {
  if (!ValidChunk(chunk)) return 0;
  // Rounds up, so 4096 bytes count as one 4096-byte block and 4097 as two. An empty chunk still
  // counts one, the block AllocChunk gave it.
  const int32_t blocks = (chunks_[chunk].length + blockSize_ - 1) / blockSize_;
  return blockSize_ * (blocks > 1 ? blocks : 1);
}

int32_t MemoryManager::Length(int32_t chunk) const { return ValidChunk(chunk) ? chunks_[chunk].length : 0; }
bool MemoryManager::IsChunkUsed(int32_t chunk) const { return ValidChunk(chunk); }
int32_t MemoryManager::FirstBlock(int32_t chunk) const { return ValidChunk(chunk) ? chunks_[chunk].first : -1; }
