/*
 * Checks root motion records, which hold sampled ground positions and facings, against values
 * worked out by hand. PutRoot writes a record into a test image, RootAnim::Bind accepts or refuses
 * it, and Facing and Position then sample it. The last test drives the same data through the two
 * evaluators, with parameters bound to instance slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvgl/anim/root_motion.h"
#include "qvgl/anim/tests/eval_fixture.h"

using namespace QvglAnim;
using namespace anim_test;

namespace {

struct Sample {
  int16_t x, z;
  uint16_t facing;
};

// Lays out 24 header bytes, then n pairs of x and z, then n facings, so a record takes 24 + 6n
// bytes. Returns its offset in the image.
uint32_t PutRoot(Image& img, float rate, float scale, const std::vector<Sample>& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  uint32_t at = img.Take(24 + 6 * n, 4);
  img.F32(at + 12, rate);
  img.F32(at + 16, scale);
  img.U16(at + 20, static_cast<uint16_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    img.U16(at + 24 + 4 * i, static_cast<uint16_t>(s[i].x));
    img.U16(at + 26 + 4 * i, static_cast<uint16_t>(s[i].z));
    img.U16(at + 24 + 4 * n + 2 * i, s[i].facing);
  }
  return at;
}

TEST(QvglRootAnim, FacingUnwrapsTheShortWayAndMirrors) {
  Image img;
  uint32_t rec = PutRoot(img, 1.0f, 1.0f, {{0, 0, 65000}, {0, 0, 100}, {0, 0, 16384}, {0, 0, 16384}});
  RootAnim r;
  ASSERT_TRUE(RootAnim::Bind(img.At(rec), img.used - (rec - img.origin), &r));
  // A full turn is 65535 units, so 65000 counts as -535, and halfway to 100 is -535 + 0.5 * 635 =
  // -217.5.
  EXPECT_FLOAT_EQ(r.Facing(0.5f, false), -217.5f / 65535.0f);
  // Mirrored, the same angles run the other way round.
  EXPECT_FLOAT_EQ(r.Facing(0.5f, true), 217.5f / 65535.0f);
  EXPECT_FLOAT_EQ(r.Facing(2.5f, true), -16384.0f / 65535.0f);
  // Past the end the last sample holds, whatever the fraction; far past it too.
  EXPECT_FLOAT_EQ(r.Facing(3.7f, false), 16384.0f / 65535.0f);
  // This time is far outside the integer range, so it must be clamped before it becomes a sample
  // index.
  EXPECT_FLOAT_EQ(r.Facing(1.0e30f, false), 16384.0f / 65535.0f);
  EXPECT_FLOAT_EQ(r.Facing(NAN, false), -535.0f / 65535.0f);  // read as time 0
}

TEST(QvglRootAnim, PositionInterpolatesScalesAndExtrapolatesBeforeTheStart) {
  Image img;
  uint32_t rec = PutRoot(img, 2.0f, 0.5f, {{10, 20, 0}, {30, -20, 0}, {50, 0, 0}});
  RootAnim r;
  // Three samples need exactly 24 + 6 * 3 bytes, so a record that just fits must bind.
  ASSERT_TRUE(RootAnim::Bind(img.At(rec), 24 + 18, &r));
  float out[3] = {7, 7, 7};
  r.Position(0.25f, false, out);  // sample 0.5
  // x is (10 + 0.5 * 20) * 0.5 = 10 and z is (20 - 0.5 * 40) * 0.5 = 0. The height in out[1] keeps
  // its old 7.
  EXPECT_FLOAT_EQ(out[0], 10.0f);
  EXPECT_FLOAT_EQ(out[1], 7.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  r.Position(0.25f, true, out);
  EXPECT_FLOAT_EQ(out[0], -10.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);  // never mirrored
  // Between -1 and 0 the truncation keeps samples 0 and 1 with a negative fraction.
  r.Position(-0.25f, false, out);
  // Time -0.25 at rate 2 is sample -0.5: x is (10 - 10) * 0.5 and z is (20 + 20) * 0.5.
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 20.0f);
  // Below -1 both samples are the first.
  r.Position(-5.0f, false, out);
  EXPECT_FLOAT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(out[2], 10.0f);
}

TEST(QvglRootAnim, RecordsThatDoNotFitAreRefused) {
  Image img;
  uint32_t rec = PutRoot(img, 1.0f, 1.0f, {{0, 0, 0}, {0, 0, 0}});
  RootAnim r;
  // Two samples need 36 bytes, and this offers one fewer.
  EXPECT_FALSE(RootAnim::Bind(img.At(rec), 24 + 11, &r));
  // A count of zero is refused however much room there is.
  img.U16(rec + 20, 0);
  EXPECT_FALSE(RootAnim::Bind(img.At(rec), 64, &r));
}

class QvglRootEval : public EvalTest {};

TEST_F(QvglRootEval, EvaluatorsSampleTheBoundAnimation) {
  LinkedImage li;
  uint32_t rec = PutRoot(li.img, 1.0f, 2.0f, {{1, 2, 0}, {3, 4, 32767}});
  li.Link();
  float time = 0.5f, facing = 9.0f, pos[3] = {9, 9, 9};
  uint8_t mirror = 1;
  Instance f(4, 0), p(4, 0);
  for (Instance* i : {&f, &p}) {
    i->Bind(0, &time);
    i->Bind(1, li.At(rec));
  }
  f.Bind(3, &facing);
  p.Bind(3, pos);
  RootFacingEval::Evaluate(f.get());
  RootPosEval::Evaluate(p.get());
  EXPECT_FLOAT_EQ(facing, 16383.5f / 65535.0f);
  // Halfway x is 2 and z is 3, doubled by the scale of 2; the height stays 9.
  EXPECT_FLOAT_EQ(pos[0], 4.0f);
  EXPECT_FLOAT_EQ(pos[1], 9.0f);
  EXPECT_FLOAT_EQ(pos[2], 6.0f);
  // Mirror is a byte equal to 1.
  p.Bind(2, &mirror);
  RootPosEval::Evaluate(p.get());
  EXPECT_FLOAT_EQ(pos[0], -4.0f);
  mirror = 2;
  RootPosEval::Evaluate(p.get());
  EXPECT_FLOAT_EQ(pos[0], 4.0f);
  // Without an output nothing is written; without an animation neither.
  f.Bind(3, nullptr);
  RootFacingEval::Evaluate(f.get());
  f.Bind(3, &facing);
  f.Bind(1, nullptr);
  facing = 9.0f;
  RootFacingEval::Evaluate(f.get());
  EXPECT_FLOAT_EQ(facing, 9.0f);
}

}  // namespace
