/*
 * Checks the vector operations and the sequence look-up against small hand-worked values. The
 * vector tests need no set-up and cover the edge cases too: a zero divisor, a zero vector and a
 * destination that is also the source. The look-up test builds a bank image in memory, loads it,
 * and resets the global bank registry before and after.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/memory/mem.h"
#include "scene/ops/vector_ops.h"
#include "testkit/sequence_bank_writer.h"

namespace {

// Copies the bits out so that two floats can be compared exactly; EXPECT_FLOAT_EQ would let a
// last-digit rounding difference pass.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(VectorOps, DivideByMultipliesWithOneReciprocal) {
  Vec3 v{3.0f, 6.0f, 9.0f};
  Vec3& same = v.DivideBy(3.0f);
  EXPECT_EQ(&same, &v);
  EXPECT_FLOAT_EQ(v.x, 1.0f);
  EXPECT_FLOAT_EQ(v.y, 2.0f);
  EXPECT_FLOAT_EQ(v.z, 3.0f);
  // Each component is the product with 1 / d, not its own quotient.
  const float r = 1.0f / 3.0f;
  Vec3 w{0.7f, -11.3f, 1.0e7f};
  w.DivideBy(3.0f);
  EXPECT_EQ(bitsOf(w.x), bitsOf(0.7f * r));
  EXPECT_EQ(bitsOf(w.y), bitsOf(-11.3f * r));
  EXPECT_EQ(bitsOf(w.z), bitsOf(1.0e7f * r));
}

TEST(VectorOps, DividingByZeroOfEitherSignGivesTheZeroVector) {
  // -0.0f compares equal to 0.0f, so both signs take the zero-factor branch; the chained second
  // division shows that the result stays an ordinary zero vector.
  for (float zero : {0.0f, -0.0f}) {
    Vec3 v{3.0f, 6.0f, 9.0f};
    v.DivideBy(zero).DivideBy(2.0f);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
  }
}

TEST(VectorOps, LengthAndSetLength) {
  Vec3 v{3.0f, 4.0f, 12.0f};
  EXPECT_FLOAT_EQ(v.Length(), 13.0f);
  // The length is 13, since 9 + 16 + 144 = 169, so asking for 26 doubles each component.
  v.SetLength(26.0f);
  EXPECT_FLOAT_EQ(v.x, 6.0f);
  EXPECT_FLOAT_EQ(v.y, 8.0f);
  EXPECT_FLOAT_EQ(v.z, 24.0f);
  v.SetLength(1.0f);
  EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
  // A zero vector has no direction: it stays zero rather than filling with infinities.
  Vec3 zero{0.0f, 0.0f, 0.0f};
  zero.SetLength(5.0f);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
}

TEST(VectorOps, GroundDistanceIgnoresHeightAndScaleWorksInPlace) {
  // The heights differ by 105, but only dx = -3 and dz = -4 count, giving 5.
  const Vec3 a{0.0f, 100.0f, 0.0f}, b{3.0f, -5.0f, 4.0f};
  EXPECT_FLOAT_EQ(MATH_distXZ(&a, &b), 5.0f);
  EXPECT_FLOAT_EQ(MATH_distXZ(&b, &b), 0.0f);
  Vec3 out{};
  EXPECT_EQ(VEC3_scale(&out, &b, 2.0f), &out);
  EXPECT_FLOAT_EQ(out.x, 6.0f);
  EXPECT_FLOAT_EQ(out.y, -10.0f);
  EXPECT_FLOAT_EQ(out.z, 8.0f);
  Vec3 same = b;
  VEC3_scale(&same, &same, -0.5f);
  EXPECT_FLOAT_EQ(same.x, -1.5f);
  EXPECT_FLOAT_EQ(same.y, 2.5f);
  EXPECT_FLOAT_EQ(same.z, -2.0f);
}

TEST(VectorOps, FindHandleWritesTheHandleInEveryCase) {
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  Animation::g_sequenceBankRegistry.Reset();
  testkit::BankImage image;
  // The two sequences differ only in name, so a look-up that ignored the name could not pass
  // reliably.
  for (const char* name : {"RUN_A", "TRAP_B"}) {
    testkit::BankSequence s;
    s.name = name;
    s.kind = 1;
    testkit::BankSegment g;
    g.anim = "RUN";
    g.lengthTicks = 30;
    s.segments.push_back(g);
    image.sequences.push_back(s);
  }
  const std::vector<uint8_t> bytes = testkit::writeSequenceBank(image);
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr);
  ASSERT_NE(bank, nullptr);

  Animation::Sequence* handle = nullptr;
  EXPECT_TRUE(Animation::SequenceBank::FindHandle(bank, &handle, "TRAP_B"));
  EXPECT_EQ(handle, bank->FindByName("TRAP_B"));
  EXPECT_NE(handle, nullptr);
  // An unknown name writes none over whatever the handle held.
  EXPECT_FALSE(Animation::SequenceBank::FindHandle(bank, &handle, "NOT_THERE"));
  EXPECT_EQ(handle, nullptr);
  // A match whose bank did not load finds nothing.
  handle = bank->FindByName("RUN_A");
  // The handle was refilled just before, so the null checked below must have been written by this
  // call.
  EXPECT_FALSE(Animation::SequenceBank::FindHandle(nullptr, &handle, "RUN_A"));
  EXPECT_EQ(handle, nullptr);

  Animation::SequenceBank::Delete(bank);
  Animation::g_sequenceBankRegistry.Reset();
}

}  // namespace
