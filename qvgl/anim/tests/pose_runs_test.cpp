#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvgl/anim/pose_runs.h"
#include "qvgl/anim/tests/anim_fixture.h"
#include "qvgl/core/math.h"

using namespace QvglAnim;
using anim_test::Image;

namespace {

uint16_t Code(uint32_t length, uint32_t present, uint32_t sources) {
  return static_cast<uint16_t>((length << 6) | (present << 3) | sources);
}

// A map of `vectors` DOF vectors with the given constants and run codes (and no bones).
PoseDofMap MakeMap(Image& img, uint16_t vectors, const std::vector<float>& constants,
                   const std::vector<uint16_t>& codes) {
  uint32_t c = img.Take(static_cast<uint32_t>(4 * constants.size() + 4), 16);
  for (size_t i = 0; i < constants.size(); ++i) img.F32(c + 4 * static_cast<uint32_t>(i), constants[i]);
  uint32_t mirror = img.Take(2u * vectors + 2, 2);
  for (uint16_t v = 0; v < vectors; ++v) img.U16(mirror + 2 * v, static_cast<uint16_t>(4 * v));
  uint32_t runs = img.Take(static_cast<uint32_t>(2 * codes.size() + 2), 2);
  for (size_t i = 0; i < codes.size(); ++i) img.U16(runs + 2 * static_cast<uint32_t>(i), codes[i]);
  uint32_t map = img.Take(28, 4);
  img.U16(map + 2, vectors);
  img.U16(map + 4, static_cast<uint16_t>(codes.size()));
  img.U32(map + 8, c);
  img.U32(map + 16, mirror);
  img.U32(map + 20, runs);
  img.used = map + 28;
  PoseDofMap m;
  EXPECT_EQ(PoseDofMap::Bind(img.View(), img.At(map), &m), 1);
  return m;
}

TEST(QvglPoseRuns, RunsTakeTheirPartsFromTheirStreams) {
  Image img;
  // Run 0: one bone, nothing present. Run 1: two bones, all parts, rotation from the constants.
  PoseDofMap map = MakeMap(img, 4, {0, 0, 0, 1, 0.6f, 0, 0, 0.8f}, {0x0040, Code(2, 7, 2)});
  float pose[16];
  for (int i = 0; i < 16; ++i) pose[i] = static_cast<float>(i + 1);
  float out[3 * 12];
  RunCursors end;
  ASSERT_EQ(PoseRuns::ToTransforms(map, pose, out, 3, &end), 1);
  const float identity[12] = {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(out, identity, sizeof(identity)), 0);
  // Scale block (vectors 0, 1) then translation block (vectors 2, 3) of the pose.
  EXPECT_EQ(out[12], 1);
  EXPECT_EQ(out[24], 5);
  EXPECT_EQ(out[12 + 8], 9);
  EXPECT_EQ(out[24 + 8], 13);
  EXPECT_EQ(out[12 + 4 + 3], 1);     // rotation of bone 1 from constant vector 0
  EXPECT_EQ(out[24 + 4], 0.6f);       // rotation of bone 2 from constant vector 1
  EXPECT_EQ(end.animated, 16u);
  EXPECT_EQ(end.constant, 8u);
  EXPECT_EQ(end.records, 3u);

  float m[3 * 16];
  ASSERT_EQ(PoseRuns::ToMatrices(map, pose, m, 3), 1);
  const float id16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(m, id16, 64), 0);
  float expect[16];
  const float s[3] = {5, 6, 7}, q[4] = {0.6f, 0, 0, 0.8f}, t[3] = {13, 14, 15};
  QvglCore::ScaleQuatTransToMatrix(s, q, t, expect);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[32 + i], expect[i]) << i;
}

TEST(QvglPoseRuns, MatricesOfEachSetOfParts) {
  Image img;
  // Eight one-bone runs, every part from the pose: present 0..7.
  std::vector<uint16_t> codes;
  for (uint32_t p = 0; p < 8; ++p) codes.push_back(Code(1, p, 0));
  PoseDofMap map = MakeMap(img, 12, {}, codes);
  // Pose vectors in order of use: scale (2, 3, 4), rotation (0.6, 0, 0, 0.8), translation (7, 8, 9).
  std::vector<float> pose;
  for (uint32_t p = 0; p < 8; ++p) {
    if (p & 1) pose.insert(pose.end(), {2, 3, 4, 1});
    if (p & 2) pose.insert(pose.end(), {0.6f, 0, 0, 0.8f});
    if (p & 4) pose.insert(pose.end(), {7, 8, 9, 1});
  }
  ASSERT_EQ(pose.size(), 48u);
  float m[8 * 16];
  ASSERT_EQ(PoseRuns::ToMatrices(map, pose.data(), m, 8), 1);
  const float s[3] = {2, 3, 4}, q[4] = {0.6f, 0, 0, 0.8f}, t[3] = {7, 8, 9}, one[3] = {1, 1, 1};
  const float noQ[4] = {0, 0, 0, 1}, zero[3] = {0, 0, 0};
  for (uint32_t p = 0; p < 8; ++p) {
    float expect[16];
    QvglCore::ScaleQuatTransToMatrix((p & 1) ? s : one, (p & 2) ? q : noQ, (p & 4) ? t : zero, expect);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[16 * p + i], expect[i], 1e-6f) << "parts " << p << " element " << i;
  }
}

TEST(QvglPoseRuns, MaskedWalkWritesOnlyTheSelectedRecords) {
  Image img;
  // Run 0: 2 bones (rotation from the pose); run 1: 4 bones (translation from the pose);
  // run 2: 1 bone (scale from the constants).
  PoseDofMap map = MakeMap(img, 6, {3, 3, 3, 1}, {Code(2, 2, 0), Code(4, 4, 0), Code(1, 1, 1)});
  uint32_t at = img.Mask({{}, {}, {}, {}, {{1, 2, 2}, {3, 1, 5}}});  // run 1 elements 2..3; a bad entry
  img.used += 0;
  DofMask mask;
  ASSERT_EQ(DofMask::Bind(img.At(at), img.used - at, &mask), 1);
  float pose[24];
  for (int i = 0; i < 24; ++i) pose[i] = static_cast<float>(i);
  std::vector<float> out(7 * 12, -5.0f);
  RunCursors masked, full;
  ASSERT_EQ(PoseRuns::ToTransformsMasked(map, pose, mask, out.data(), 7, &masked), 1);
  std::vector<float> all(7 * 12);
  ASSERT_EQ(PoseRuns::ToTransforms(map, pose, all.data(), 7, &full), 1);
  for (uint32_t r = 0; r < 7; ++r) {
    bool selected = r == 4 || r == 5;  // run 1 starts at record 2
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ(out[12 * r + k], selected ? all[12 * r + k] : -5.0f) << "record " << r << " float " << k;
  }
  EXPECT_EQ(out[12 * 4 + 8], 8 + 8);  // translation vector 2 of run 1's block (which starts at float 8)
  EXPECT_EQ(masked.animated, full.animated);
  EXPECT_EQ(masked.constant, full.constant);
  EXPECT_EQ(masked.records, full.records);
  // The matrix form through the pose's own entry point writes the same records only.
  std::vector<float> mats(7 * 16, -5.0f);
  ASSERT_EQ(Pose::ToMatrices(map, pose, mats.data(), 7, &mask), 1);
  EXPECT_EQ(mats[16 * 3], -5.0f);
  EXPECT_EQ(mats[16 * 4 + 12], 16.0f);
  EXPECT_EQ(mats[16 * 6 + 15], -5.0f);
}

TEST(QvglPoseRuns, RunsThatOutgrowTheirStreamsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint16_t> codes;
    uint32_t outRecords;
  } cases[] = {
      {"animated vectors past the pose", {Code(3, 7, 0)}, 8},
      // The format does not count the constants: they are bounded by the image that holds them.
      {"constant vectors past the image", {Code(600, 1, 1)}, 600},
      {"records past the output", {Code(5, 0, 0)}, 4},
  };
  for (const Case& c : cases) {
    Image img;
    PoseDofMap map = MakeMap(img, 8, {1, 1, 1, 1}, c.codes);
    float pose[32] = {};
    std::vector<float> out(16 * 600, 0);
    EXPECT_EQ(PoseRuns::ToMatrices(map, pose, out.data(), c.outRecords), kPoseDamaged) << c.what;
    EXPECT_EQ(out[0], 0) << c.what;
  }
}

}  // namespace
