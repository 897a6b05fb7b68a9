#include <gtest/gtest.h>

#include "foundation/tunables/mirelin.h"
#include "platform/math/vmath.h"
#include "platform/memory/mem.h"
#include "presentation/ops/presentation_ops.h"

namespace {

Mirelin& Tunables() {
  if (!MEM_getheap(0)) MEM_initdefault();
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  return db;
}

TEST(PresentationOps, DistanceTo) {
  const Vec3 o{0.0f, 0.0f, 0.0f}, p{3.0f, 4.0f, 12.0f}, q{-1.5f, 2.0f, 7.25f};
  EXPECT_EQ(o.DistanceTo(o), 0.0f);
  EXPECT_EQ(q.DistanceTo(q), 0.0f);
  EXPECT_FLOAT_EQ(o.DistanceTo(p), 13.0f);
  EXPECT_FLOAT_EQ(p.DistanceTo(o), 13.0f);
}

TEST(PresentationOps, RotateYTurnsPlusZTowardsMinusX) {
  Vec3 v{0.0f, 5.0f, 1.0f};
  v.RotateY(0.25f);
  EXPECT_NEAR(v.x, -1.0f, 1e-6f);
  EXPECT_EQ(v.y, 5.0f);
  EXPECT_NEAR(v.z, 0.0f, 1e-6f);
  // A whole turn gives the vector back, a half turn its mirror through the axis.
  const Vec3 start{2.5f, -1.0f, -7.0f};
  Vec3 whole = start, half = start;
  whole.RotateY(1.0f);
  half.RotateY(-0.5f);
  EXPECT_NEAR(whole.x, start.x, 1e-5f);
  EXPECT_NEAR(whole.z, start.z, 1e-5f);
  EXPECT_NEAR(half.x, -start.x, 1e-5f);
  EXPECT_NEAR(half.z, -start.z, 1e-5f);
  EXPECT_EQ(half.y, start.y);
}

TEST(PresentationOps, SetFloatAndSetBackLeavesBoundVariablesAsTheyWere) {
  Mirelin& db = Tunables();
  db.Remove("AUTO_BACKSPIN_MULTIPLIER");
  EXPECT_EQ(MIRELIN_setFloat("AUTO_BACKSPIN_MULTIPLIER", 1.25f), 1);  // created
  static float bound = 0.0f;  // stays bound for the rest of the run
  ASSERT_TRUE(db.BindFloat("AUTO_BACKSPIN_MULTIPLIER", &bound));
  EXPECT_EQ(bound, 1.25f);
  // A kick sets what it needs and then sets back what it found.
  const float found = db.GetFloat("AUTO_BACKSPIN_MULTIPLIER");
  EXPECT_EQ(MIRELIN_setFloat("AUTO_BACKSPIN_MULTIPLIER", 3.5f), 0);
  EXPECT_EQ(bound, 3.5f);
  MIRELIN_setFloat("AUTO_BACKSPIN_MULTIPLIER", found);
  EXPECT_EQ(bound, 1.25f);
  EXPECT_EQ(db.GetFloat("AUTO_BACKSPIN_MULTIPLIER"), 1.25f);
  db.Remove("AUTO_BACKSPIN_MULTIPLIER");
}

}  // namespace
