/*
 * Checks object information blocks in a data image, and builds, walks and destroys the instances
 * they describe. A block holds flags and a child count, then an optional layout, an optional
 * switch table and its child blocks; an instance likewise has the parent's own part first and the
 * children after it. Check must pass before Build, which does not test offsets and counts again.
 * Build takes references on strings and on the information address, and Destroy gives them back,
 * finding the layout through the handle kept in the instance.
 */
#include "qvgl/core/object_info.h"

#include <cstring>

#include "qvgl/core/address.h"
#include "qvgl/core/alloc.h"
#include "qvgl/core/string.h"

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;
using QvglCore::Store32;

namespace {

constexpr int kMaxDepth = 32;
constexpr uint32_t kHeaderBytes = 8;  // link word and information handle
constexpr uint32_t kMaxSwitchEntries = 4096;

// offsets holds 16-bit field offsets in four runs of s, p, u and n entries: strings copied from
// the template, fields set to their own offset, fields left alone, and slots that receive a
// child's offset.
struct Layout {
  uint32_t templ;
  uint32_t size;
  uint16_t own;
  uint16_t length;
  uint16_t elem;
  uint16_t repeat;
  uint16_t s, p, u, n;
  const uint8_t* offsets;
};

Layout ReadLayout(const uint8_t* info) {
  const uint8_t* r = info + 4;
  Layout l;
  l.templ = Load32(r);
  l.size = Load32(r + 8);
  l.own = Load16(r + 12);
  l.length = Load16(r + 14);
  l.elem = Load16(r + 16);
  l.repeat = Load16(r + 18);
  l.s = Load16(r + 20);
  l.p = Load16(r + 22);
  l.u = Load16(r + 24);
  l.n = Load16(r + 26);
  l.offsets = r + 28;
  return l;
}

bool HasLayout(const uint8_t* info) { return (info[0] & 1) != 0; }

// The address right after the block's own records (layout and switch table).
const uint8_t* AfterRecords(const uint8_t* info) {
  const uint8_t* p = info + 4;
  if (HasLayout(info)) {
    Layout l = ReadLayout(info);
    p = l.offsets + 2u * (static_cast<uint32_t>(l.s) + l.p + l.u + l.n);
  }
  if (info[0] & 2) p += 4 + 8u * Load32(p);
  return p;
}

// Up to 65535 * 65535 bytes, so kept wide.
uint64_t RepeatBytes(const Layout& l) {
  return l.repeat == 0 ? 0 : (l.elem == 1 ? l.repeat : static_cast<uint64_t>(l.elem) * l.repeat);
}

// Checks one block and its children; next receives the block after its subtree.
int32_t CheckBlock(const DataImage& img, const uint8_t* info, uint32_t capacity, bool isChild, int depth,
                   const uint8_t** next) {
  // The depth limit bounds the recursion here and also in Build, which has none of its own.
  if (depth > kMaxDepth || !img.Holds(info, 4)) return kObjectInfoDamaged;
  uint8_t flags = info[0];
  uint16_t children = Load16(info + 2);
  if (!HasLayout(info)) {
    if (isChild || children != 0) return kObjectInfoDamaged;
  }
  const uint8_t* p = info + 4;
  Layout l{};
  if (HasLayout(info)) {
    if (!img.Holds(info, 4 + 28)) return kObjectInfoDamaged;
    l = ReadLayout(info);
    uint32_t offsetCount = static_cast<uint32_t>(l.s) + l.p + l.u + l.n;
    if (!img.Holds(l.offsets, 2u * offsetCount)) return kObjectInfoDamaged;
    // own must cover the link word and the handle, while size covers the children too. Holding
    // size to the room left in the parent keeps every subtree inside it.
    if (l.size > capacity || l.own < kHeaderBytes || l.own > l.size) return kObjectInfoDamaged;
    if (l.n != children) return kObjectInfoDamaged;
    if (l.length + RepeatBytes(l) > l.own) return kObjectInfoDamaged;
    if (l.templ == 0) {
      if (l.s != 0) return kObjectInfoDamaged;
    } else {
      // The template stores the repeated element once: length 16, elem 8 and repeat 4 need 24
      // readable bytes but fill 48 in the instance.
      uint32_t readable = l.length + (l.repeat == 0 ? 0u : (l.elem == 1 ? 1u : l.elem));
      if (img.At(l.templ, readable) == nullptr) return kObjectInfoDamaged;
    }
    for (uint32_t i = 0; i < offsetCount; ++i) {
      uint32_t o = Load16(l.offsets + 2 * i);
      // With s = 2, p = 1, u = 1 and n = 2, index 3 is skipped and 4 and 5 are slots, where 0xFFFF
      // means no field points to that child.
      bool skipped = i >= static_cast<uint32_t>(l.s) + l.p && i < static_cast<uint32_t>(l.s) + l.p + l.u;
      bool slot = i >= static_cast<uint32_t>(l.s) + l.p + l.u;
      if (skipped || (slot && o == 0xFFFF)) continue;
      if (o < kHeaderBytes || o + 4u > l.own) return kObjectInfoDamaged;
      // A string is copied from the template, so the template must hold it.
      if (i < l.s && img.At(l.templ + o, 4) == nullptr) return kObjectInfoDamaged;
    }
    p = l.offsets + 2u * offsetCount;
  }
  if (flags & 2) {
    if (!img.Holds(p, 4)) return kObjectInfoDamaged;
    uint32_t count = Load32(p);
    // The cap is tested first, so 8 * count is at most 32768 and cannot overflow.
    if (count > kMaxSwitchEntries || !img.Holds(p, 4 + 8u * count)) return kObjectInfoDamaged;
    p += 4 + 8u * count;
  }
  if (flags & 4) {
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15);
    // Children and data would both begin right after the records, so a block may have only one of
    // them. Just the start of the data is checked, as the block gives no length for it.
    if (children != 0 || !img.Holds(reinterpret_cast<const void*>(a), 0)) return kObjectInfoDamaged;
  }
  uint32_t used = l.own;
  for (uint16_t j = 0; j < children; ++j) {
    if (!img.Holds(p, 4) || !HasLayout(p)) return kObjectInfoDamaged;
    uint32_t room = l.size - used;
    const uint8_t* after = nullptr;
    int32_t r = CheckBlock(img, p, room, true, depth + 1, &after);
    if (r != 1) return r;
    used += ReadLayout(p).size;
    p = after;
  }
  *next = p;
  return 1;
}

// Returns the block after info's subtree, which is how the child loop finds the next sibling. root
// stays the outermost instance, and stored offsets count from it at every depth.
const uint8_t* Build(const DataImage& img, const uint8_t* info, uint8_t* at, uint8_t* root) {
  Layout l = ReadLayout(info);
  Store32(at, 0);
  if (l.templ != 0) {
    const uint8_t* t = img.base + l.templ;
    std::memcpy(at, t, l.length);
    if (l.repeat > 0) {
      if (l.elem == 1) {
        std::memset(at + l.length, t[l.length], l.repeat);
      } else {
        for (uint32_t k = 0; k < l.repeat; ++k) std::memcpy(at + l.length + k * l.elem, t + l.length, l.elem);
      }
    }
    for (uint32_t i = 0; i < l.s; ++i) {
      uint32_t o = Load16(l.offsets + 2 * i);
      uint32_t handle = Load32(t + o);
      // The instance becomes one more owner of the string, and Destroy releases this reference.
      QvglCore::AddRefHandle(handle);
      Store32(at + o, handle);
    }
  }
  for (uint32_t i = 0; i < l.p; ++i) {
    uint32_t o = Load16(l.offsets + 2 * (l.s + i));
    // In a child 48 bytes into the root, a field at o = 12 holds 60, its own place.
    Store32(at + o, static_cast<uint32_t>(at + o - root));
  }
  const uint8_t* slots = l.offsets + 2u * (static_cast<uint32_t>(l.s) + l.p + l.u);
  uint8_t* child = at + l.own;
  const uint8_t* childInfo = AfterRecords(info);
  uint16_t children = Load16(info + 2);
  for (uint16_t j = 0; j < children; ++j) {
    uint32_t s = Load16(slots + 2 * j);
    if (s != 0xFFFF) Store32(at + s, static_cast<uint32_t>(child - root));
    uint32_t childSize = ReadLayout(childInfo).size;
    childInfo = Build(img, childInfo, child, root);
    child += childSize;
  }
  // Has to follow the template copy, which can cover these bytes.
  Store32(at + 4, ObjectInfo::kInfoTag | QvglCore::AcquireAddress(const_cast<uint8_t*>(info)));
  return childInfo;
}

}  // namespace

void ObjectInfo::GetInstanceSize(const void* infoIn, uint32_t* hasLayout, uint32_t* size) {
  const uint8_t* info = static_cast<const uint8_t*>(infoIn);
  bool has = info != nullptr && HasLayout(info);
  *hasLayout = has ? 1 : 0;
  *size = has ? ReadLayout(info).size : 0;
}

// A root has no parent to fit into, hence the open capacity. blockBytes is written only on success
// and leaves out a data block.
int32_t ObjectInfo::Check(const DataImage& img, const void* info, uint32_t* blockBytes) {
  const uint8_t* next = nullptr;
  int32_t r = CheckBlock(img, static_cast<const uint8_t*>(info), 0xFFFFFFFFu, false, 0, &next);
  if (r == 1 && blockBytes) *blockBytes = static_cast<uint32_t>(next - static_cast<const uint8_t*>(info));
  return r;
}

// The caller provides the layout's size in bytes at the cursor. Result 0 means a valid block
// without a layout, with nothing written and the cursor unmoved; on 1 the cursor passes the
// instance, so several can be placed in a row.
int32_t ObjectInfo::Instantiate(const DataImage& img, const void* infoIn, uint8_t** cursor) {
  const uint8_t* info = static_cast<const uint8_t*>(infoIn);
  if (info == nullptr || cursor == nullptr || *cursor == nullptr) return kObjectInfoDamaged;
  int32_t r = Check(img, info);
  if (r != 1) return r;
  if (!HasLayout(info)) return 0;
  uint8_t* at = *cursor;
  Build(img, info, at, at);
  *cursor = at + ReadLayout(info).size;
  return 1;
}

int32_t ObjectInfo::Create(const DataImage& img, const void* info, uint8_t** instance) {
  *instance = nullptr;
  // GetInstanceSize reads the layout unchecked, so this has to come first.
  int32_t r = Check(img, info);
  if (r != 1) return r;
  uint32_t has = 0, size = 0;
  GetInstanceSize(info, &has, &size);
  if (!has) return 0;
  uint8_t* mem = static_cast<uint8_t*>(QvglCore::Alloc(size, 16, "QvglAnim::ObjectInfo", false));
  if (mem == nullptr) return kObjectInfoNoMemory;
  uint8_t* cursor = mem;
  r = Instantiate(img, info, &cursor);
  if (r != 1) {
    QvglCore::Free(mem, size);
    return r;
  }
  *instance = mem;
  return 1;
}



uint8_t* ObjectInfo::FirstChild(uint8_t* instance) {
  const uint8_t* info = InfoOf(instance);
  return info ? instance + ReadLayout(info).own : nullptr;
}


// root must be the outermost instance, since stored offsets count from it. With a size of 96, the
// value 60 gives root + 60, while 0 and 96 give null.
uint8_t* ObjectInfo::Field(uint8_t* root, uint32_t value) {
  if (root == nullptr || value == 0) return nullptr;
  const uint8_t* info = InfoOf(root);
  if (info == nullptr || value >= ReadLayout(info).size) return nullptr;
  return root + value;
}

uint8_t* ObjectInfo::Destroy(uint8_t* instance) {
  const uint8_t* info = InfoOf(instance);
  if (info == nullptr) return instance;
  Layout l = ReadLayout(info);
  for (uint32_t i = 0; i < l.s; ++i) {
    uint32_t o = Load16(l.offsets + 2 * i);
    QvglCore::ReleaseHandle(Load32(instance + o));
    Store32(instance + o, 0);
  }
  // Children sit one after the other from the end of the parent's own part, each taking its
  // layout's size (which may be more than its own part and its children).
  uint8_t* child = instance + l.own;
  for (uint16_t j = 0; j < Load16(info + 2); ++j) {
    const uint8_t* childInfo = InfoOf(child);
    // Without its layout the child's size is unknown, so the siblings after it cannot be found.
    if (childInfo == nullptr) break;
    uint32_t childSize = ReadLayout(childInfo).size;
    Destroy(child);
    child += childSize;
  }
  // Released last, because the steps above still read the information block.
  QvglCore::ReleaseAddress(Load32(instance + 4) & ~kTagMask);
  Store32(instance + 4, 0);
  return instance + l.size;
}

void ObjectInfo::Free(uint8_t* instance) {
  if (instance == nullptr) return;
  const uint8_t* info = InfoOf(instance);
  if (info == nullptr) return;
  // Read before Destroy clears the handle that leads to the layout. It equals the size Create
  // allocated.
  uint32_t size = ReadLayout(info).size;
  Destroy(instance);
  QvglCore::Free(instance, size);
}

const uint8_t* ObjectInfo::FirstChildInfo(const void* info) { return AfterRecords(static_cast<const uint8_t*>(info)); }

// The result points at the count word; the 8-byte entries start 4 bytes after it.
const uint8_t* ObjectInfo::SwitchTable(const void* infoIn) {
  const uint8_t* info = static_cast<const uint8_t*>(infoIn);
  if (!(info[0] & 2)) return nullptr;
  const uint8_t* p = info + 4;
  if (HasLayout(info)) {
    Layout l = ReadLayout(info);
    p = l.offsets + 2u * (static_cast<uint32_t>(l.s) + l.p + l.u + l.n);
  }
  return p;
}

uint32_t ObjectInfo::SwitchCount(const void* info) {
  const uint8_t* t = SwitchTable(info);
  return t ? Load32(t) : 0;
}

const uint8_t* ObjectInfo::DataBlock(const void* infoIn) {
  const uint8_t* info = static_cast<const uint8_t*>(infoIn);
  if (!(info[0] & 4)) return nullptr;
  // The address is rounded, not the image offset: records ending at 0x1234 put the data at 0x1240.
  // CheckBlock rounds the same way, so the two must change together.
  uintptr_t a = reinterpret_cast<uintptr_t>(AfterRecords(info));
  return reinterpret_cast<const uint8_t*>((a + 15) & ~static_cast<uintptr_t>(15));
}

}  // namespace QvglAnim
