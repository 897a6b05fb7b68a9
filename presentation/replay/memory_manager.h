// Block memory: one caller-owned buffer cut into fixed-size blocks, handed out as chunks (growable byte
// streams made of a chain of blocks). The highlight store keeps one clip per chunk. The manager never
// allocates: its trackers live at the start of the buffer.
#pragma once

#include <cstdint>

class MemoryManager {
 public:
  // Lays the buffer out (chunk trackers, block trackers, blocks) and prints what it made; the rest of
  // the buffer that fills no whole block is reported as wasted.
  MemoryManager(uint8_t* buffer, int32_t size, int32_t chunkCount, int32_t blockSize);

  // Frees every chunk and block.
  void Reset();
  // Takes a free chunk with one block. The caller checks FreeChunks() and FreeBlocks() first.
  int32_t AllocChunk();
  void FreeChunk(int32_t chunk);
  // Appends bytes to a chunk, linking new blocks as it fills; false (chunk unchanged) when the free
  // blocks cannot hold them.
  bool Append(int32_t chunk, const void* source, int32_t length);
  // Copies length bytes from offset of a chunk; false (nothing copied) when they lie outside its data.
  bool Read(int32_t chunk, int32_t offset, void* destination, int32_t length) const;
  // Bytes of the blocks in the chunk's chain.
  int32_t AllocatedSize(int32_t chunk) const;
  // Bytes stored in a chunk (0 for a bad or free chunk).
  int32_t Length(int32_t chunk) const;
  bool IsChunkUsed(int32_t chunk) const;

  int32_t BlockSize() const { return blockSize_; }
  int32_t BlockCount() const { return blockCount_; }
  int32_t FreeBlocks() const { return freeBlocks_; }
  int32_t ChunkCount() const { return chunkCount_; }
  int32_t FreeChunks() const { return freeChunks_; }
  int32_t FirstBlock(int32_t chunk) const;

 private:
  // The trackers keep the buffer's byte layout (20 and 12 bytes); a block's bytes are addressed by
  // their offset from the block area rather than by a pointer.
  struct ChunkTracker {
    int32_t used, first, last, bytesLeft, length;
  };
  struct BlockTracker {
    int32_t used, next, data;
  };
  static_assert(sizeof(ChunkTracker) == 20 && sizeof(BlockTracker) == 12);

  bool ValidChunk(int32_t chunk) const { return chunk >= 0 && chunk < chunkCount_ && chunks_[chunk].used; }
  int32_t TakeBlock();

  uint8_t* blocks_ = nullptr;
  int32_t blockSize_;
  int32_t blockCount_ = 0;
  int32_t freeBlocks_ = 0;
  BlockTracker* blockTrackers_ = nullptr;
  int32_t chunkCount_;
  int32_t freeChunks_ = 0;
  ChunkTracker* chunks_ = nullptr;
  int32_t firstFreeBlock_ = 0;
  int32_t firstFreeChunk_ = 0;
};
