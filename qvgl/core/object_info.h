// Object information blocks: how to build a fresh run-time object (an evaluator graph, a pose) from a
// loaded image. A block says how large the instance tree is, which template bytes to copy, which fields
// are interned strings that take a reference, which fields point into the instance itself, and which
// child objects follow; it may also carry a kind-switch table and an aligned data block.
//
// Block layout (little-endian, offsets from the block): 0 flags (bit 0 layout record, bit 1 switch
// table, bit 2 data block), 2 child count, 4 layout record: 0 template (image offset), 4 unused word,
// 8 instance size of the whole tree, 12 first child offset (the object's own size), 14 template length
// L, 16 repeat element size E, 18 repeat count R, 20 string fields S, 22 self-pointer fields P,
// 24 skipped offsets U, 26 child slots N, 28 the S + P + U + N offsets. Then the switch table (count,
// then 8-byte entries), then the children's blocks depth first.
//
// A built object starts with a link word and, in its second word, a handle of its information block
// (qvgl/core/address.h) tagged with bit 30, which no pointer field of an image carries. Self-pointer and child-slot fields hold the byte offset of their target from
// the root of the built tree (`Field` resolves them), so a tree can be copied or moved as it stands.
// Blocks are checked whole before anything is built: every offset, size and count must stay inside
// the image, the instance and its parent.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/address.h"
#include "qvgl/core/data_image.h"

namespace QvglAnim {

enum : int32_t {
  kObjectInfoDamaged = -246,  // a count, offset or size leads outside its place
  kObjectInfoNoMemory = -98,
};

class ObjectInfo {
 public:
  // has layout 1 and the tree's size when the block has a layout record, else both 0.
  static void GetInstanceSize(const void* info, uint32_t* hasLayout, uint32_t* size);
  // 1 when the block and all its children can be built safely; the bytes the block tree takes.
  static int32_t Check(const QvglCore::DataImage& image, const void* info, uint32_t* blockBytes = nullptr);
  // Builds the tree at *cursor and advances it past the tree: 1, or 0 without a layout record (nothing
  // written), or kObjectInfoDamaged (nothing written). The memory at *cursor must hold the instance size.
  static int32_t Instantiate(const QvglCore::DataImage& image, const void* info, uint8_t** cursor);
  // Allocates (16-byte aligned, from the core allocator) and builds a tree.
  static int32_t Create(const QvglCore::DataImage& image, const void* info, uint8_t** instance);
  // Releases the strings of the instance and its children; the address after the tree.
  static uint8_t* Destroy(uint8_t* instance);
  // Destroy, then return the memory to the core allocator.
  static void Free(uint8_t* instance);

  // The information block of a built object (null once its block is gone). Inline, as the two below:
  // every evaluation asks them of its instance and its pose.
  static const uint8_t* InfoOf(const uint8_t* instance) {
    const uint32_t word = QvglCore::Load32(instance + 4);
    if ((word & kTagMask) != kInfoTag) return nullptr;
    return static_cast<const uint8_t*>(QvglCore::AddressOf(word & ~kTagMask));
  }
  // Whether the second word of the bytes at instance names an information block: only then does InfoOf
  // look one up (whose answer follows the address table, not only the linked images).
  static bool HasInfoWord(const uint8_t* instance) { return (QvglCore::Load32(instance + 4) & kTagMask) == kInfoTag; }
  static uint8_t* FirstChild(uint8_t* instance);
  // Bytes of an object's own part (where its first child starts), read from its information block.
  static uint32_t OwnBytes(const uint8_t* info) { return QvglCore::Load16(info + 4 + 12); }
  // The address a self-pointer or child-slot field of a tree stands for; null for 0 or outside.
  static uint8_t* Field(uint8_t* root, uint32_t value);
  // Accessors of a block: the first child's block, the switch table (null without one) and the data
  // block (null without one). The block must have passed Check.
  static const uint8_t* FirstChildInfo(const void* info);
  static const uint8_t* SwitchTable(const void* info);
  static const uint8_t* DataBlock(const void* info);
  static uint32_t SwitchCount(const void* info);

  // A built object's second word: its information block's address handle with bit 30 set. Pointer
  // fields of images never look like this (image offsets stay below 2^30, template references of
  // section instances have bit 31 set, import slots bits 31 and 30), so a built object is told apart
  // from the template it was built from.
  static constexpr uint32_t kInfoTag = 0x40000000;
  static constexpr uint32_t kTagMask = 0xC0000000;
};

}  // namespace QvglAnim
