#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "qvgl/core/address.h"
#include "qvgl/core/alloc.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/string.h"
#include "qvgl/core/tests/image_fixture.h"

using namespace QvglAnim;
using QvglCore::DataImage;
using qvgl_test::Arena;
using qvgl_test::Get32;
using qvgl_test::Put32;

namespace {

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

struct LayoutSpec {
  uint32_t templ = 0;
  uint32_t size = 0;
  uint16_t own = 0;
  uint16_t length = 0, elem = 0, repeat = 0;
  std::vector<uint16_t> strings, selfs, skipped, slots;
};

// Writes a block with a layout record at the arena's cursor; returns it.
uint8_t* PutBlock(Arena& a, const LayoutSpec& l, uint8_t flags = 1, const std::vector<uint32_t>& switchKeys = {}) {
  size_t offsets = l.strings.size() + l.selfs.size() + l.skipped.size() + l.slots.size();
  uint32_t bytes = static_cast<uint32_t>(4 + 28 + 2 * offsets + (flags & 2 ? 4 + 8 * switchKeys.size() : 0));
  uint8_t* b = a.take(bytes, 2);
  b[0] = flags;
  Put16(b + 2, static_cast<uint16_t>(l.slots.size()));
  uint8_t* r = b + 4;
  Put32(r, l.templ);
  Put32(r + 8, l.size);
  Put16(r + 12, l.own);
  Put16(r + 14, l.length);
  Put16(r + 16, l.elem);
  Put16(r + 18, l.repeat);
  Put16(r + 20, static_cast<uint16_t>(l.strings.size()));
  Put16(r + 22, static_cast<uint16_t>(l.selfs.size()));
  Put16(r + 24, static_cast<uint16_t>(l.skipped.size()));
  Put16(r + 26, static_cast<uint16_t>(l.slots.size()));
  uint8_t* o = r + 28;
  for (const auto* v : {&l.strings, &l.selfs, &l.skipped, &l.slots})
    for (uint16_t x : *v) {
      Put16(o, x);
      o += 2;
    }
  if (flags & 2) {
    Put32(o, static_cast<uint32_t>(switchKeys.size()));
    for (size_t i = 0; i < switchKeys.size(); ++i) Put32(o + 4 + 8 * i, switchKeys[i]);
  }
  return b;
}

// Root (own 48): template of 20 bytes, 3 repeated bytes, a string at 12, a self pointer at 24, child
// slots at 32 and none; two children of 16 bytes each with a template of 8 bytes.
struct Tree {
  Arena a;
  QvglCore::String name{"object-info-name"};
  uint8_t* root = nullptr;
  uint8_t* templ = nullptr;
  DataImage img() { return DataImage{a.base(), static_cast<uint32_t>(a.mem.size()), nullptr}; }

  Tree() {
    templ = a.take(32);
    for (int i = 0; i < 32; ++i) templ[i] = static_cast<uint8_t>(0xA0 + i);
    Put32(templ + 12, name.Handle());
    uint8_t* childTempl = a.take(16);
    std::memset(childTempl, 0x5C, 16);
    LayoutSpec r;
    r.templ = a.off(templ);
    r.size = 48 + 16 + 16;
    r.own = 48;
    r.length = 20;
    r.elem = 1;
    r.repeat = 3;
    r.strings = {12};
    r.selfs = {24};
    r.skipped = {2};
    r.slots = {32, 0xFFFF};
    root = PutBlock(a, r);
    LayoutSpec c;
    c.templ = a.off(childTempl);
    c.size = 16;
    c.own = 16;
    c.length = 8;
    PutBlock(a, c);
    PutBlock(a, c);
  }
};

TEST(QvglObjectInfo, BuildsTheTreeFromItsBlocks) {
  Tree t;
  uint32_t has = 0, size = 0;
  ObjectInfo::GetInstanceSize(t.root, &has, &size);
  ASSERT_EQ(has, 1u);
  ASSERT_EQ(size, 80u);
  uint32_t refs = QvglCore::RefCount(reinterpret_cast<const uint8_t*>(t.name.Chars()) - 8);
  alignas(16) uint8_t mem[96];
  std::memset(mem, 0xEE, sizeof(mem));
  uint8_t* cursor = mem;
  ASSERT_EQ(ObjectInfo::Instantiate(t.img(), t.root, &cursor), 1);
  EXPECT_EQ(cursor, mem + 80);
  EXPECT_EQ(mem[16], t.templ[16]);
  for (int i = 20; i < 23; ++i) EXPECT_EQ(mem[i], t.templ[20]) << i;  // one byte repeated
  EXPECT_EQ(mem[23], 0xEE);
  EXPECT_EQ(Get32(mem + 12), t.name.Handle());
  EXPECT_EQ(QvglCore::RefCount(reinterpret_cast<const uint8_t*>(t.name.Chars()) - 8), refs + 1);
  EXPECT_EQ(ObjectInfo::Field(mem, Get32(mem + 24)), mem + 24);  // self pointer
  EXPECT_EQ(ObjectInfo::Field(mem, Get32(mem + 32)), mem + 48);  // first child
  EXPECT_EQ(ObjectInfo::InfoOf(mem), t.root);
  EXPECT_EQ(ObjectInfo::FirstChild(mem), mem + 48);
  EXPECT_EQ(mem[48 + 2], 0x5C);
  EXPECT_EQ(mem[48 + 8], 0xEE);  // past the child's template length
  EXPECT_EQ(ObjectInfo::InfoOf(mem + 64), ObjectInfo::FirstChildInfo(t.root) + 32);  // second child's block
  EXPECT_EQ(mem[80], 0xEE);  // nothing written past the tree
  EXPECT_EQ(ObjectInfo::Destroy(mem), mem + 80);
  EXPECT_EQ(QvglCore::RefCount(reinterpret_cast<const uint8_t*>(t.name.Chars()) - 8), refs);
}

TEST(QvglObjectInfo, RepeatedElementsAndAllocatedTrees) {
  Arena a;
  uint8_t* templ = a.take(16);
  for (int i = 0; i < 16; ++i) templ[i] = static_cast<uint8_t>(i);
  LayoutSpec l;
  l.templ = a.off(templ);
  l.size = l.own = 32;
  l.length = 8;
  l.elem = 4;
  l.repeat = 3;
  uint8_t* block = PutBlock(a, l);
  DataImage img{a.base(), static_cast<uint32_t>(a.mem.size()), nullptr};
  QvglCore::ReleaseAddress(QvglCore::AcquireAddress(&l));  // the address table's own storage comes first
  int64_t before = QvglCore::AllocatedBytes();
  int32_t entries = QvglCore::AddressEntryCount();
  uint8_t* inst = nullptr;
  ASSERT_EQ(ObjectInfo::Create(img, block, &inst), 1);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(inst + 8 + 4 * k, templ + 8, 4), 0) << k;
  ObjectInfo::Free(inst);
  EXPECT_EQ(QvglCore::AllocatedBytes(), before);
  EXPECT_EQ(QvglCore::AddressEntryCount(), entries);

  // A block without a layout record builds nothing.
  uint8_t* bare = a.take(4, 4);
  bare[0] = 0;
  uint32_t has = 9, size = 9;
  ObjectInfo::GetInstanceSize(bare, &has, &size);
  EXPECT_EQ(has + size, 0u);
  uint8_t one = 0x77;
  uint8_t* cursor = &one;
  EXPECT_EQ(ObjectInfo::Instantiate(img, bare, &cursor), 0);
  EXPECT_EQ(cursor, &one);
  EXPECT_EQ(one, 0x77);
}

TEST(QvglObjectInfo, DestroyStepsOverEachChildByItsSize) {
  // A root of 16 bytes with two children: the first takes 32 bytes for an own part of 16, the second
  // follows it at 48.
  Arena a;
  LayoutSpec r;
  r.size = 16 + 32 + 16;
  r.own = 16;
  r.slots = {8, 12};
  uint8_t* root = PutBlock(a, r);
  LayoutSpec wide;
  wide.size = 32;
  wide.own = 16;
  PutBlock(a, wide);
  LayoutSpec small;
  small.size = small.own = 16;
  PutBlock(a, small);
  DataImage img{a.base(), static_cast<uint32_t>(a.mem.size()), nullptr};
  QvglCore::ReleaseAddress(QvglCore::AcquireAddress(&r));  // the address table's own storage comes first
  int32_t entries = QvglCore::AddressEntryCount();
  alignas(16) uint8_t mem[64];
  uint8_t* cursor = mem;
  ASSERT_EQ(ObjectInfo::Instantiate(img, root, &cursor), 1);
  EXPECT_EQ(ObjectInfo::Field(mem, Get32(mem + 12)), mem + 48);
  EXPECT_EQ(ObjectInfo::Destroy(mem), mem + 64);
  EXPECT_EQ(QvglCore::AddressEntryCount(), entries) << "every block of the tree gave its address back";
}

TEST(QvglObjectInfo, DamagedBlocksAreRefusedWhole) {
  struct Case {
    const char* what;
    std::function<void(Tree&)> damage;
  } cases[] = {
      {"children larger than the tree", [](Tree& t) { Put32(t.root + 4 + 8, 60); }},
      {"own part larger than the tree", [](Tree& t) { Put16(t.root + 4 + 12, 90); }},
      {"string past the own part", [](Tree& t) { Put16(t.root + 4 + 28, 46); }},
      {"self pointer over the header", [](Tree& t) { Put16(t.root + 4 + 30, 4); }},
      {"child slot past the own part", [](Tree& t) { Put16(t.root + 4 + 34, 48); }},
      {"template outside the image", [](Tree& t) { Put32(t.root + 4, static_cast<uint32_t>(t.a.mem.size() - 8)); }},
      {"strings without a template", [](Tree& t) { Put32(t.root + 4, 0); }},
      {"template and repeats past the own part", [](Tree& t) { Put16(t.root + 4 + 18, 40); }},
      {"repeats beyond counting", [](Tree& t) {
         Put16(t.root + 4 + 16, 0xFFFF);
         Put16(t.root + 4 + 18, 0xFFFF);
       }},
      {"child count against slot count", [](Tree& t) { Put16(t.root + 2, 3); }},
      {"child without a layout", [](Tree& t) { const_cast<uint8_t*>(ObjectInfo::FirstChildInfo(t.root))[0] = 0; }},
      {"switch table larger than the image", [](Tree& t) {
         t.root[0] |= 2;
         Put32(const_cast<uint8_t*>(ObjectInfo::SwitchTable(t.root)), 0x00FFFFFF);
       }},
  };
  for (const Case& c : cases) {
    Tree t;
    c.damage(t);
    alignas(16) uint8_t mem[96];
    std::memset(mem, 0xEE, sizeof(mem));
    uint8_t* cursor = mem;
    EXPECT_EQ(ObjectInfo::Instantiate(t.img(), t.root, &cursor), kObjectInfoDamaged) << c.what;
    EXPECT_EQ(cursor, mem) << c.what;
    EXPECT_EQ(mem[0], 0xEE) << c.what;
  }
}

}  // namespace
