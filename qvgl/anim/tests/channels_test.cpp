/*
 * Builds packed animation groups field by field in a scratch image, binds readers to them and
 * compares the decoded floats with hand-worked values. Keys come in blocks: a quantised start row,
 * then small deltas added one after another. The tests follow the path of playback: bind, prepare
 * the steps, decode or cache two neighbouring keys, then blend them into a pose, optionally by
 * channel list or through a mirror map. A group has to be placed before the view it is bound with
 * is taken. The refusal tests overwrite one header field of a good group and expect binding to
 * fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvgl/anim/channels.h"
#include "qvgl/anim/tests/anim_fixture.h"

using namespace QvglAnim;
using anim_test::Image;

namespace {

// A pose DOF map of 4 vectors whose mirror table pairs vectors 0 and 1 with 3 and 2 (DOF 12 and 8).
PoseDofMap MirrorMap(Image& img) {
  // Entry i is the first DOF of the partner of vector i, with four floats to a vector, so the
  // component within the vector is kept when the vector changes.
  uint32_t mirror = img.U16s({12, 8, 4, 0});
  uint32_t map = img.Take(28, 4);
  img.U16(map + 2, 4);
  img.U32(map + 16, mirror);
  PoseDofMap m;
  EXPECT_EQ(PoseDofMap::Bind(img.View(), img.At(map), &m), 1);
  return m;
}

// The bias, scale, a and c lists run parallel to dofs: PutF1 indexes them up to dofs.size(), so a
// shorter list would be read past its end.
struct F1Spec {
  std::vector<uint16_t> dofs;
  // Log2 of the keys in a block: 2 means a start row plus three delta rows, 0 means start rows
  // alone.
  uint16_t shift = 0;
  std::vector<float> bias, scale;
  std::vector<uint16_t> a, c, starts;
  std::vector<uint8_t> deltas;
};

// Lays out a separate DOF table, then the group: a 12-byte header, 8 bytes of bias and scale and 4
// of a and c per channel, 2 per start and 1 per delta. Example() takes 12 + 12 + 4 + 6 = 34 bytes.
// It returns an offset, since callers turn it into an address only when binding.
uint32_t PutF1(Image& img, const F1Spec& s) {
  uint32_t ch = static_cast<uint32_t>(s.dofs.size());
  uint32_t table = img.Take(2 + 2 * ch, 2);
  img.U16(table, static_cast<uint16_t>(ch));
  for (uint32_t i = 0; i < ch; ++i) img.U16(table + 2 + 2 * i, s.dofs[i]);
  uint32_t g = img.Take(static_cast<uint32_t>(12 + 12 * ch + 2 * s.starts.size() + s.deltas.size()), 4);
  img.U32(g, table);
  img.U16(g + 4, static_cast<uint16_t>(ch));
  // Counts start values, not blocks: two channels with two blocks give 4.
  img.U16(g + 6, static_cast<uint16_t>(s.starts.size()));
  img.U16(g + 10, s.shift);
  for (uint32_t i = 0; i < ch; ++i) {
    img.F32(g + 12 + 8 * i, s.bias[i]);
    img.F32(g + 12 + 8 * i + 4, s.scale[i]);
    img.U16(g + 12 + 8 * ch + 4 * i, s.a[i]);
    img.U16(g + 12 + 8 * ch + 4 * i + 2, s.c[i]);
  }
  uint32_t at = g + 12 + 12 * ch;
  // Starts are grouped by block, one value per channel: {3, 4, 5, 6} for two channels is (3, 4) in
  // block 0 and (5, 6) in block 1.
  for (uint16_t v : s.starts) {
    img.U16(at, v);
    at += 2;
  }
  for (uint8_t d : s.deltas) img.U8(at++, d);
  return g;
}

// One translation channel at DOF 6: bias 0, scale 0.5, a 32768, c 255 (offset 0.5, step 1.0), blocks
// of 4 keys; block 0 starts at 10 with deltas (0, 2, 1), block 1 starts at 20 with deltas (4, 0, 0).
F1Spec Example() {
  F1Spec s;
  s.dofs = {6};
  s.shift = 2;
  s.bias = {0};
  s.scale = {0.5f};
  s.a = {32768};
  s.c = {255};
  s.starts = {10, 20};
  s.deltas = {0, 2, 1, 4, 0, 0};
  return s;
}

TEST(QvglDeltaF1, KeysDecodeFromBlockStartsAndSteps) {
  Image img;
  DeltaF1 g;
  const uint32_t placed1 = PutF1(img, Example());  // before the view: placing grows the image
  ASSERT_EQ(DeltaF1::Bind(img.View(), img.At(placed1), &g), 1);
  float steps[2];
  g.PrepareSteps(steps);
  EXPECT_FLOAT_EQ(steps[0], 0.5f);
  EXPECT_FLOAT_EQ(steps[1], 1.0f);
  // A start decodes to bias + scale * start, and each later key adds offset + step * delta. Key 4
  // is 0 + 0.5 * 20 = 10, and key 5 adds 0.5 + 1.0 * 4 to reach 14.5.
  const float expected[8] = {5.0f, 5.5f, 8.0f, 9.5f, 10.0f, 14.5f, 15.0f, 15.5f};
  for (uint32_t key = 0; key < 8; ++key) {
    uint32_t block;
    int32_t row;
    // With four keys to a block, key 4 splits into block 1, row -1 (the start itself) and key 5
    // into block 1, row 0.
    g.SplitKey(key, &block, &row);
    float v = 0;
    ASSERT_TRUE(g.DecodeKey(steps, block, row, &v)) << key;
    EXPECT_FLOAT_EQ(v, expected[key]) << key;
  }
  float v = 0;
  EXPECT_FALSE(g.DecodeKey(steps, 2, -1, &v));  // no third block
  EXPECT_FALSE(g.DecodeKey(steps, 0, 3, &v));   // rows stop at 2

  // Every key a block start.
  F1Spec flat;
  flat.dofs = {0, 1};
  flat.bias = {1, 0};
  flat.scale = {2, 1};
  flat.a = {0, 0};
  flat.c = {0, 0};
  flat.starts = {3, 4, 5, 6};
  DeltaF1 f;
  const uint32_t placed2 = PutF1(img, flat);
  ASSERT_EQ(DeltaF1::Bind(img.View(), img.At(placed2), &f), 1);
  EXPECT_EQ(f.KeyCount(), 2u);
  float two[2];
  ASSERT_TRUE(f.DecodeKey(steps, 1, -1, two));
  // Key 1 takes the second pair of starts: 1 + 2 * 5 = 11 and 0 + 1 * 6 = 6.
  EXPECT_FLOAT_EQ(two[0], 11.0f);
  EXPECT_FLOAT_EQ(two[1], 6.0f);
}

TEST(QvglDeltaF1, CacheDecodesOnlyWhatChanged) {
  Image img;
  DeltaF1 g;
  const uint32_t placed3 = PutF1(img, Example());
  ASSERT_EQ(DeltaF1::Bind(img.View(), img.At(placed3), &g), 1);
  float steps[2];
  g.PrepareSteps(steps);
  float a = -1, b = -1;
  // An update may exchange the two buffer pointers instead of copying, so the checks read through
  // c and not through a and b.
  KeyCache c{0, 0, &a, &b};
  ASSERT_EQ(g.FillCache(steps, nullptr, 0, 1, &c), 2);  // start row, then one step
  EXPECT_FLOAT_EQ(*c.cache0, 5.0f);
  EXPECT_FLOAT_EQ(*c.cache1, 5.5f);
  struct Step {
    uint16_t key0, key1;
    // Expected return value: the number of rows decoded, counting a start row as one. Key 7 needs
    // its start and three deltas and key 0 only its start, hence 5 at the loop seam.
    int32_t rows;
    float v0, v1;
  } steps_[] = {
      {0, 1, 0, 5.0f, 5.5f},    // the same keys: nothing decoded
      {1, 2, 1, 5.5f, 8.0f},    // swap, one row
      {2, 3, 1, 8.0f, 9.5f},
      {3, 4, 1, 9.5f, 10.0f},   // key 4 starts block 1: a start row
      {4, 5, 1, 10.0f, 14.5f},
      {7, 0, 5, 15.5f, 5.0f},   // loop seam: both decoded
      {7, 0, 0, 15.5f, 5.0f},
  };
  // The order of the entries matters, because each update begins from the keys the previous one
  // left in the cache.
  for (const Step& s : steps_) {
    EXPECT_EQ(g.UpdateCache(steps, nullptr, s.key0, s.key1, &c), s.rows) << s.key0;
    EXPECT_FLOAT_EQ(*c.cache0, s.v0) << s.key0;
    EXPECT_FLOAT_EQ(*c.cache1, s.v1) << s.key0;
  }
  // The group ends at key 7. A failed update leaves the cached keys and values as they were.
  EXPECT_EQ(g.UpdateCache(steps, nullptr, 7, 8, &c), -1);  // a key past the group
  EXPECT_EQ(c.key0, 7);
  EXPECT_FLOAT_EQ(*c.cache1, 5.0f);
}

TEST(QvglDeltaF1, WritesInterpolatedValuesMirroredOrNot) {
  Image img;
  PoseDofMap mirror = MirrorMap(img);
  DeltaF1 g;
  const uint32_t placed4 = PutF1(img, Example());
  ASSERT_EQ(DeltaF1::Bind(img.View(), img.At(placed4), &g), 1);
  // These stand for two decoded keys, halfway between which lies 5 + 0.5 * (8 - 5) = 6.5.
  float c0 = 5.0f, c1 = 8.0f;
  float pose[16] = {};
  g.WriteScalars(0.5f, pose, 16, nullptr, &c0, &c1);
  EXPECT_FLOAT_EQ(pose[6], 6.5f);
  g.WriteVectors(0.5f, &mirror, pose, 16, nullptr, &c0, &c1);  // DOF 6: vector 1, z -> DOF 8 + 2, negated
  EXPECT_FLOAT_EQ(pose[10], -6.5f);
  float small[4] = {};
  g.WriteScalars(0.5f, small, 4, nullptr, &c0, &c1);  // DOF 6 is outside a 4-float pose
  for (float v : small) EXPECT_EQ(v, 0.0f);

  // Constants, by channel list.
  uint32_t table = img.U16s({3, 1, 5, 14});
  // A constant group is an 8-byte header and one plain float per channel, with no steps or blocks.
  uint32_t k = img.Take(8 + 12, 4);
  img.U32(k, table);
  img.U16(k + 4, 3);
  img.F32(k + 8, 1.5f);
  img.F32(k + 12, 2.5f);
  img.F32(k + 16, 3.5f);
  DeltaF1Const cg;
  ASSERT_EQ(DeltaF1Const::Bind(img.View(), img.At(k), &cg), 1);
  // The cache is indexed by channel number, not by position in the list, so picking 2 and 0 leaves
  // slot 1 untouched.
  const uint16_t picked[] = {2, 0};
  ChannelList list{2, picked};
  float cache[3] = {0, 0, 0};
  cg.CopyToCache(&list, cache);
  EXPECT_EQ(cache[1], 0.0f);
  EXPECT_EQ(cache[2], 3.5f);
  float p2[16] = {};
  cg.WriteVectors(&mirror, p2, 16, &list, cache);  // DOF 14 (vector 3, z) -> 0 + 2 negated; DOF 1 -> 13
  EXPECT_FLOAT_EQ(p2[2], -3.5f);
  EXPECT_FLOAT_EQ(p2[13], 1.5f);
  // The group has channels 0 to 2, so 3 is the first number out of range.
  const uint16_t bad[] = {3};
  ChannelList badList{1, bad};
  EXPECT_FALSE(cg.CheckList(badList));
  cg.CopyToCache(&badList, cache);  // refused whole
}

TEST(QvglDeltaF1, DamagedGroupsAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(F1Spec&);
    uint32_t field;
    uint16_t value;
  } cases[] = {
      {"starts not a whole number of blocks", nullptr, 6, 3},
      {"block size past 2^15", nullptr, 10, 16},
      {"more blocks than the image holds", nullptr, 6, 4000},
      {"channels without a DOF each", nullptr, 4, 2},
  };
  for (const Case& c : cases) {
    Image img;
    F1Spec s = Example();
    uint32_t g = PutF1(img, s);
    // The count or shift is changed after placing, while the data keeps its size. With field 4 set
    // to 2, for instance, the group claims two channels but its DOF table still lists one.
    img.U16(g + c.field, c.value);
    DeltaF1 out;
    EXPECT_EQ(DeltaF1::Bind(img.View(), img.At(g), &out), kPoseDamaged) << c.what;
  }
}

// ---- DeltaQ ----

void Quat12(Image& img, uint32_t at, uint16_t w0, uint16_t w1, uint16_t w2) {
  img.U16(at, w0);
  img.U16(at + 2, w1);
  img.U16(at + 4, w2);
}

// Two channels (DOF 0 and 4), the first with 4-bit deltas; blocks of 2 keys (one delta row), 2 blocks.
uint32_t PutQ(Image& img, uint16_t shift = 1) {
  uint32_t table = img.U16s({2, 0, 4});
  // A block of 2^shift keys has one start and 2^shift - 1 delta rows, so shift 0 leaves both delta
  // areas empty.
  uint32_t blocks = 2, rows = (1u << shift) - 1;
  // One 16-bit word per 4-bit channel per delta row; the other channel takes three bytes per row
  // in the area behind it.
  uint32_t words = 1 * rows * blocks;
  uint32_t g = img.Take(16 + 4 + 6 * 4 + 2 * words + 3 * rows * blocks, 4);
  img.U32(g, table);
  img.U16(g + 4, 2);
  img.U16(g + 6, 4);
  img.U16(g + 10, shift);
  img.U16(g + 12, 1);
  img.U16(g + 14, static_cast<uint16_t>(words));
  // Starts begin after the 16-byte header and two bytes per channel, at 6 bytes for each
  // quaternion.
  uint32_t starts = g + 16 + 4;
  for (uint32_t i = 0; i < 4; ++i) Quat12(img, starts + 6 * i, 0x8000, 0x8000, 0x8000);
  uint32_t d4 = starts + 24;
  for (uint32_t r = 0; r < words; ++r) img.U16(d4 + 2 * r, 0xF000);
  uint32_t d6 = d4 + 2 * words;
  for (uint32_t r = 0; r < rows * blocks; ++r) {
    img.U8(d6 + 3 * r, 0xFD);      // x = 63, w high bits 01
    img.U8(d6 + 3 * r + 1, 0x06);  // y = 1, w middle bits 10
    img.U8(d6 + 3 * r + 2, 0x0B);  // z = 2, w low bits 11
  }
  return g;
}

TEST(QvglDeltaQ, TwelveBitStartsAndDeltaRows) {
  Image img;
  float q[4];
  uint32_t at = img.Take(6, 2);
  Quat12(img, at, 0x8000, 0x8000, 0x8000);
  DecodeQuat12(img.At(at), q);
  EXPECT_NEAR(q[0], 4096.0f / 4095.0f - 1.0f, 1e-6f);
  EXPECT_NEAR(q[2], 0.000244f, 1e-6f);
  EXPECT_FLOAT_EQ(q[3], -1.0f);
  // Each word holds a component in its high 12 bits, mapped as n * 2 / 4095 - 1, and four bits of
  // w in its low end, the first word giving the highest. The nibbles F, 0, 0 make w 0xF00.
  Quat12(img, at, 0xFFFF, 0x0000, 0x7FF0);
  DecodeQuat12(img.At(at), q);
  EXPECT_NEAR(q[0], 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(q[1], -1.0f);
  EXPECT_NEAR(q[3], 0xF00 * 0.0004884005f - 1.0f, 1e-6f);

  DeltaQ g;
  const uint32_t placed5 = PutQ(img);
  ASSERT_EQ(DeltaQ::Bind(img.View(), img.At(placed5), &g), 1);
  float prepared[4];
  g.PrepareSteps(prepared);
  EXPECT_FLOAT_EQ(prepared[0], 0.003921628f);
  EXPECT_FLOAT_EQ(prepared[1], 0.06692811f);
  EXPECT_FLOAT_EQ(prepared[3], 0.015935265f);
  // Round numbers replace the prepared steps, as an offset and step pair per channel. With offsets
  // of 0, a delta of 15 at step 0.1 adds exactly 1.5.
  const float steps[4] = {0.0f, 0.1f, 0.0f, 0.01f};
  float start[8], key1[8];
  ASSERT_TRUE(g.DecodeKey(steps, 0, -1, start));
  ASSERT_TRUE(g.DecodeKey(steps, 0, 0, key1));
  EXPECT_NEAR(key1[0] - start[0], 1.5f, 1e-6f);  // 4-bit word 0xF000: x only
  EXPECT_NEAR(key1[1] - start[1], 0.0f, 1e-6f);
  EXPECT_NEAR(key1[3] - start[3], 0.0f, 1e-6f);
  EXPECT_NEAR(key1[4] - start[4], 0.63f, 1e-6f);  // 6-bit: x 63, y 1, z 2, w 0b011011
  EXPECT_NEAR(key1[5] - start[5], 0.01f, 1e-6f);
  EXPECT_NEAR(key1[6] - start[6], 0.02f, 1e-6f);
  EXPECT_NEAR(key1[7] - start[7], 0.27f, 1e-6f);
  // Stepping from key 0 gives key 1.
  float stepped[8];
  // Stepping adds one delta row to a key already decoded, which must match decoding that key from
  // its block start.
  ASSERT_TRUE(g.StepKey(steps, 0, 0, start, stepped));
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(stepped[i], key1[i]) << i;
  // The selected form touches only its channels.
  const uint16_t second[] = {1};
  ChannelList list{1, second};
  float only[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ASSERT_TRUE(g.DecodeKey(steps, 0, 0, only, &list));
  EXPECT_EQ(only[0], 9.0f);
  EXPECT_FLOAT_EQ(only[4], key1[4]);

  // Every key a block start.
  DeltaQ flat;
  const uint32_t placed6 = PutQ(img, 0);
  ASSERT_EQ(DeltaQ::Bind(img.View(), img.At(placed6), &flat), 1);
  EXPECT_EQ(flat.KeyCount(), 2u);
  ASSERT_TRUE(flat.DecodeKey(steps, 1, -1, key1));
  EXPECT_FLOAT_EQ(key1[3], -1.0f);
  // Blocks of one key have no delta row, so row 0 is refused.
  EXPECT_FALSE(flat.DecodeKey(steps, 1, 0, key1));
}

TEST(QvglDeltaQ, CacheAndRotationWrites) {
  Image img;
  PoseDofMap mirror = MirrorMap(img);
  DeltaQ g;
  const uint32_t placed7 = PutQ(img);
  ASSERT_EQ(DeltaQ::Bind(img.View(), img.At(placed7), &g), 1);
  float steps[4];
  g.PrepareSteps(steps);
  float a[8], b[8];
  KeyCache c{0, 0, a, b};
  EXPECT_EQ(g.FillCache(steps, nullptr, 0, 1, &c), 2);
  EXPECT_EQ(g.UpdateCache(steps, nullptr, 0, 1, &c), 0);
  EXPECT_EQ(g.UpdateCache(steps, nullptr, 1, 2, &c), 1);  // swap, block 1 start
  EXPECT_EQ(c.cache0, b);

  // Writes: the seam keeps q1 in q0's hemisphere.
  struct Case {
    const char* what;
    float q0[4], q1[4];
    // Set when the blend crosses the loop seam. The opposite pair has a dot product of -0.95, so
    // q1 is negated and the result stays at q0; without the flag the two cancel to zero.
    bool seam;
    float f;
    // The blend is a plain weighted sum and is not normalised: the first case gives (0.25, 0, 0,
    // 0.75).
    float expect[4];
  } cases[] = {
      {"plain blend", {0, 0, 0, 1}, {1, 0, 0, 0}, false, 0.25f, {0.25f, 0, 0, 0.75f}},
      {"seam, same hemisphere", {0, 0, 0, 1}, {0.6f, 0, 0, 0.8f}, true, 0.5f, {0.3f, 0, 0, 0.9f}},
      {"seam, opposite: no trip through zero", {0.1f, 0.2f, 0.3f, 0.9f}, {-0.1f, -0.2f, -0.3f, -0.9f}, true, 0.5f,
       {0.1f, 0.2f, 0.3f, 0.9f}},
      {"no seam, opposite", {0.1f, 0.2f, 0.3f, 0.9f}, {-0.1f, -0.2f, -0.3f, -0.9f}, false, 0.5f, {0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    float q0[8] = {k.q0[0], k.q0[1], k.q0[2], k.q0[3]}, q1[8] = {k.q1[0], k.q1[1], k.q1[2], k.q1[3]};
    const uint16_t first[] = {0};
    ChannelList list{1, first};
    float pose[16] = {};
    g.WriteRotations(k.f, nullptr, k.seam, pose, 16, &list, q0, q1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(pose[i], k.expect[i], 1e-6f) << k.what << " " << i;
  }
  // Mirrored: (-x, -y, z, w) at the mirror vector (channel 1 at DOF 4 -> vector 8).
  float q[8] = {0, 0, 0, 0, 0.1f, 0.2f, 0.3f, 0.9f};
  float pose[16] = {};
  const uint16_t second[] = {1};
  ChannelList list{1, second};
  g.WriteRotations(0.0f, &mirror, false, pose, 16, &list, q, q);
  EXPECT_FLOAT_EQ(pose[8], -0.1f);
  EXPECT_FLOAT_EQ(pose[9], -0.2f);
  EXPECT_FLOAT_EQ(pose[10], 0.3f);
  EXPECT_FLOAT_EQ(pose[11], 0.9f);
  // The mirrored rotation goes only to the partner vector, not to its own DOF 4.
  EXPECT_EQ(pose[4], 0.0f);

  // Constant rotations.
  uint32_t table = img.U16s({1, 12});
  uint32_t k = img.Take(8 + 6, 4);
  img.U32(k, table);
  img.U16(k + 4, 1);
  Quat12(img, k + 8, 0x8000, 0x8000, 0xFFFF);
  DeltaQConst cq;
  ASSERT_EQ(DeltaQConst::Bind(img.View(), img.At(k), &cq), 1);
  float cache[4];
  cq.CopyToCache(nullptr, cache);
  float p2[16] = {};
  cq.WriteRotations(&mirror, p2, 16, nullptr, cache);  // vector 3 mirrors onto vector 0
  EXPECT_FLOAT_EQ(p2[0], -cache[0]);
  EXPECT_FLOAT_EQ(p2[2], cache[2]);
  EXPECT_NEAR(p2[3], 0xF * 0.0004884005f - 1.0f, 1e-6f);
  // A rotation is written whole or not at all: floats 12 to 14 would fit, yet none of them is
  // touched.
  cq.WriteRotations(nullptr, p2, 15, nullptr, cache);  // DOF 12..15 does not fit 15 floats
  EXPECT_EQ(p2[12], 0.0f);
}

TEST(QvglDeltaQ, DamagedGroupsAreRefused) {
  struct Case {
    const char* what;
    uint32_t field;
    uint16_t value;
  } cases[] = {
      {"more 4-bit channels than channels", 12, 3},
      {"4-bit area smaller than its rows", 14, 1},
      {"starts not whole blocks", 6, 5},
      {"blocks past the image", 6, 2000},
  };
  for (const Case& c : cases) {
    Image img;
    uint32_t g = PutQ(img);
    // The good group has 2 channels, 4 starts and 2 words of 4-bit deltas, so 5 starts leave one
    // over, and 1 word cannot cover one delta row in each of two blocks.
    img.U16(g + c.field, c.value);
    DeltaQ out;
    EXPECT_EQ(DeltaQ::Bind(img.View(), img.At(g), &out), kPoseDamaged) << c.what;
  }
}

}  // namespace
