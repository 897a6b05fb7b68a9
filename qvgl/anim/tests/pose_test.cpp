/*
 * Builds small binary images by hand, binds DOF maps, masks and skeletons to them, and checks what
 * the bound objects return and what they refuse. Offsets and counts are written straight into the
 * image bytes, so each test also pins down the layout that Bind reads. The bound objects read the
 * image in place, so the image has to outlive them, and a test can damage bytes either before or
 * after binding. Bind returns 1 when it accepts the data and kPoseDamaged when it refuses it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "qvgl/anim/pose.h"
#include "qvgl/anim/tests/anim_fixture.h"

using namespace QvglAnim;
using anim_test::Image;

namespace {

// A map of 4 DOF vectors: bone 0 fully animated (scale 0, rotation 4, translation 8), bone 1 nothing
// animated and no constants, bone 2 with two scale bits (scale from constants 0) and translation
// from constants 4, bone 3 rotation animated at 12.
struct MapFixture {
  Image img;
  // Byte offset of the 28-byte map header inside img, not a pointer; tests patch header fields
  // relative to it.
  uint32_t map = 0;
  float pose[16];
  MapFixture() {
    uint32_t constants = img.Floats({2, 3, 4, 1, 10, 20, 30, 1});
    uint32_t bones = img.Take(32, 4);
    auto bone = [&](int i, uint8_t flags, uint16_t s, uint16_t r, uint16_t t) {
      // A bone record is 8 bytes: flags at 0, then the scale, rotation and translation indices at
      // 2, 4 and 6. Flag bits 0-2 stand for scale x, y, z, bit 3 for the whole rotation, and bits
      // 4-6 for translation x, y, z.
      img.U8(bones + 8 * i, flags);
      img.U16(bones + 8 * i + 2, s);
      img.U16(bones + 8 * i + 4, r);
      img.U16(bones + 8 * i + 6, t);
    };
    bone(0, 0x7F, 0, 4, 8);
    bone(1, 0, kNoIndex, kNoIndex, kNoIndex);
    bone(2, 0x03, 0, kNoIndex, 4);
    bone(3, 0x08, kNoIndex, 12, kNoIndex);
    // One entry per vector, holding the first float of its mirror: vectors 1 and 2 exchange (4 and
    // 8), while 0 and 3 map to themselves.
    uint32_t mirror = img.U16s({0, 8, 4, 12});
    uint32_t runs = img.U16s({0x0040});
    uint32_t mask = img.Mask({{{4, 2, 0}}, {}, {}});
    map = img.Take(28, 4);
    img.U16(map + 2, 4);
    img.U16(map + 4, 1);
    img.U32(map + 8, constants);
    img.U32(map + 12, bones);
    img.U32(map + 16, mirror);
    img.U32(map + 20, runs);
    img.U32(map + 24, mask);
    // Each value names its own float, so an expected 104 means pose float 4 was read.
    for (int i = 0; i < 16; ++i) pose[i] = static_cast<float>(100 + i);
  }
};

TEST(QvglPose, BonePartsComeFromThePoseTheConstantsOrTheDefaults) {
  MapFixture f;
  PoseDofMap m;
  ASSERT_EQ(PoseDofMap::Bind(f.img.View(), f.img.At(f.map), &m), 1);
  // A 16-byte header plus 4 vectors of 16 bytes.
  EXPECT_EQ(m.PoseSize(), 80u);
  EXPECT_TRUE(m.DefaultMask().Valid());
  float s[4], r[4], t[4];
  ASSERT_TRUE(m.GetBoneSqt(0, f.pose, s, r, t));
  EXPECT_EQ(s[0], 100);
  EXPECT_EQ(r[0], 104);
  EXPECT_EQ(t[3], 111);
  ASSERT_TRUE(m.GetBoneSqt(1, f.pose, s, r, t));
  const float one[4] = {1, 1, 1, 1}, ident[4] = {0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(s, one, 16), 0);
  EXPECT_EQ(std::memcmp(r, ident, 16), 0);
  EXPECT_EQ(std::memcmp(t, ident, 16), 0);
  ASSERT_TRUE(m.GetBoneSqt(2, f.pose, s, r, t));  // two scale bits: the whole vector from the constants
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(t[1], 20);

  struct IndexCase {
    uint32_t code, index;
  } idx[] = {{1, 0}, {7, 0}, {2, 1}, {4, 2}, {8, 4}, {16, 8}, {112, 8}, {32, 9}, {64, 10}, {3, 0}};
  // A code with several bits gives the index of its lowest one: 112 is 16 + 32 + 64, so it answers
  // 8 like 16 alone.
  for (const IndexCase& c : idx) {
    uint32_t got = 99;
    ASSERT_TRUE(m.DofIndex(0, c.code, &got));
    EXPECT_EQ(got, c.index) << c.code;
  }
  // Filled with -1 so that a default of 0 can be told from an element that was not written.
  float d[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(m.GetDefault(2, kDofScaleY, d));
  EXPECT_EQ(d[1], 3);
  ASSERT_TRUE(m.GetDefault(1, kDofTransZ, d));
  EXPECT_EQ(d[2], 0);
  ASSERT_TRUE(m.GetDefault(1, kDofScaleX, d));
  EXPECT_EQ(d[0], 1);
  ASSERT_TRUE(m.GetDefault(2, kDofTranslation, d));
  EXPECT_EQ(d[2], 30);

  float q[4];
  ASSERT_TRUE(Pose::GetBoneRotation(m, f.pose, 3, q));
  EXPECT_EQ(q[0], 112);
  ASSERT_TRUE(Pose::GetBoneRotation(m, f.pose, 2, q));  // not animated: the default
  EXPECT_EQ(q[3], 1);
  const float nq[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_TRUE(Pose::SetBoneRotation(m, f.pose, 3, nq));
  EXPECT_EQ(f.pose[12], 0.5f);
  // Bone 2 has no animated rotation, so the pose has no place to store one and the write is
  // refused.
  EXPECT_FALSE(Pose::SetBoneRotation(m, f.pose, 2, nq));
  uint32_t mirror = 0;
  // Float 6 lies in vector 1; the answer is the start of the mirror vector, 8, without the offset
  // inside it.
  ASSERT_TRUE(m.MirrorOf(6, &mirror));
  EXPECT_EQ(mirror, 8u);
  EXPECT_FALSE(m.MirrorOf(16, &mirror));
}

TEST(QvglPose, IndicesFromDataAreChecked) {
  MapFixture f;
  PoseDofMap m;
  ASSERT_EQ(PoseDofMap::Bind(f.img.View(), f.img.At(f.map), &m), 1);
  float s[4], r[4], t[4];
  EXPECT_FALSE(m.GetBoneSqt(m.BoneCapacity(), f.pose, s, r, t));
  // A rotation index past the pose, a constant index past the image.
  uint32_t bones = QvglCore::Load32(f.img.At(f.map + 12));
  // Set after Bind, so the lookup itself must catch it: four floats from 14 would end at 18, past
  // the pose's 16.
  f.img.U16(bones + 8 * 3 + 4, 14);
  EXPECT_FALSE(m.GetBoneSqt(3, f.pose, s, r, t));
  f.img.U16(bones + 8 * 2 + 2, 0xFFF0);
  EXPECT_FALSE(m.GetBoneSqt(2, f.pose, s, r, t));

  struct Damage {
    const char* what;
    uint32_t at;
    uint32_t value;
    bool wide;
  } cases[] = {
      {"mirror entry past the pose", QvglCore::Load32(f.img.At(f.map + 16)) + 2, 16, false},
      {"run codes outside the image", f.map + 20, 0x7FFFFFF0, true},
      {"mask outside the image", f.map + 24, 0x10000, true},
      {"more vectors than the mirror table holds", f.map + 2, 0x7000, false},
  };
  // Each case damages a fresh fixture. Offsets taken from f fit g because both constructors place
  // the same blocks in the same order.
  for (const Damage& c : cases) {
    MapFixture g;
    if (c.wide) g.img.U32(c.at, c.value);
    else g.img.U16(c.at, static_cast<uint16_t>(c.value));
    EXPECT_EQ(PoseDofMap::Bind(g.img.View(), g.img.At(g.map), &m), kPoseDamaged) << c.what;
  }
}

TEST(QvglPose, MasksSelectRunsAndBlendInOneHemisphere) {
  Image img;
  // Lists 0..7 with ends (2, 2, 3, ...): list 1 is empty.
  uint32_t at = img.Mask({{{0, 1, 0}, {8, 2, 0}}, {}, {{4, 1, 7}}, {{0, 3, 0}}, {}, {}, {}, {}});
  DofMask mask;
  ASSERT_EQ(DofMask::Bind(img.At(at), img.used - at, &mask), 1);
  EXPECT_EQ(mask.ListCount(), 8u);
  uint32_t first = 9, count = 9;
  mask.GetList(1, &first, &count);
  EXPECT_EQ(count, 0u);
  // Lists lie back to back: list 2 starts where list 1 ends, at entry 2, and stops at its own end,
  // 3.
  mask.GetList(2, &first, &count);
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(count, 1u);
  // A run covers first up to but not including first + count: {8, 2} holds 9 but not 10, and {0,
  // 1} does not reach 4.
  EXPECT_TRUE(mask.Contains(0, 9));
  EXPECT_FALSE(mask.Contains(0, 4));
  EXPECT_FALSE(mask.Contains(0, 10));
  DofMask::Run run;
  ASSERT_TRUE(mask.FindRun(3, 2, &run));
  EXPECT_EQ(run.count, 3);
  EXPECT_FALSE(mask.FindRun(9, 0, &run));
  EXPECT_EQ(DofMask::Bind(img.At(at), 4 + 16 + 8, &mask), kPoseDamaged);  // runs cut off

  // The refused Bind was given this same mask, so it is bound again before blending uses it.
  ASSERT_EQ(DofMask::Bind(img.At(at), img.used - at, &mask), 1);
  float dst[16], src[16];
  for (float& v : dst) v = 7;
  Pose::ResetForBlend(dst, 16, mask);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[4 + 3], 1);  // list 2 vector
  EXPECT_EQ(dst[8], 0);
  const float q[4] = {0.6f, 0, 0, 0.8f};
  for (int i = 0; i < 16; ++i) src[i] = q[i % 4];
  Pose::AddWeighted(mask, 0.5f, src, dst, 16);
  // Only the first vector is negated; floats 4-7 keep q, so dst[4] simply adds up as 0.3 + 0.3.
  for (int i = 0; i < 4; ++i) src[i] = -q[i];
  Pose::AddWeighted(mask, 0.5f, src, dst, 16);
  EXPECT_FLOAT_EQ(dst[0], 0.6f);  // q and -q add up to 2w q
  EXPECT_FLOAT_EQ(dst[3], 0.8f);
  // Component mask 7: x, y, z only.
  EXPECT_FLOAT_EQ(dst[4], 0.6f);
  // Still the 1 that ResetForBlend put there, since the component mask leaves w out of the sum.
  EXPECT_FLOAT_EQ(dst[7], 1.0f);
}

TEST(QvglPose, SkeletonsCheckTheirParents) {
  Image img;
  uint32_t skel = img.Take(64 + 3 * 64, 16);
  uint32_t parents = img.U16s({0xFFFF, 0, 1});
  img.U16(skel + 10, 3);
  img.U32(skel + 12, parents);
  // Element 1 of bone 1's matrix: the matrices follow the 64-byte header, 64 bytes per bone.
  img.F32(skel + 64 + 64 + 4, 5.0f);
  Skeleton s;
  ASSERT_EQ(Skeleton::Bind(img.View(), img.At(skel), &s), 1);
  EXPECT_EQ(s.Parent(0), -1);
  EXPECT_EQ(s.Parent(2), 1);
  float m[16];
  ASSERT_TRUE(s.InverseBind(1, m));
  EXPECT_EQ(m[1], 5.0f);
  EXPECT_FALSE(s.InverseBind(3, m));

  // The parent table right after the header: no inverse bind matrices.
  Image img2;
  uint32_t s2 = img2.Take(64, 16);
  uint32_t p2 = img2.U16s({0xFFFF, 0});
  // The check below depends on this adjacency: with no gap after the header there is no room for
  // matrices.
  ASSERT_EQ(p2, s2 + 64);
  img2.U16(s2 + 10, 2);
  img2.U32(s2 + 12, p2);
  ASSERT_EQ(Skeleton::Bind(img2.View(), img2.At(s2), &s), 1);
  EXPECT_FALSE(s.HasInverseBind());

  img.U16(parents + 2, 2);  // a parent after its child
  EXPECT_EQ(Skeleton::Bind(img.View(), img.At(skel), &s), kPoseDamaged);
  // Restores a valid parent so that the bone count is the only damage in the next check.
  img.U16(parents + 2, 0);
  img.U16(skel + 10, 200);  // more bones than the image holds
  EXPECT_EQ(Skeleton::Bind(img.View(), img.At(skel), &s), kPoseDamaged);
}

}  // namespace
