// The stadium hooks on a model instance written by the model writer, on the recording device: the cull
// groups read from the models' named geometry parts with their boxes, the light multipliers, the
// transparency states of each layer, and the switch that leaves culling out.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "match/tests/match_fixture.h"
#include "qvgl/render/geoprim_state.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/models.h"
#include "scene/match/render_data.h"
#include "scene/stadium/stadium.h"
#include "testkit/big_writer.h"
#include "testkit/model_writer.h"

namespace stadium_instance_test {

// One triangle is enough for a box: its first two vertices give the x range and the lowest y and
// z, the third gives y 30 and z 5. Box(100, 110) spans 100..110, 0..30 and -5..5.
testkit::ModelMesh Box(float x0, float x1) {
  testkit::ModelMesh m;
  m.vertices = {{x0, 0, -5}, {x1, 0, -5}, {x1, 30, 5}};
  m.indices = {0, 1, 2};
  return m;
}

// The state is built in place in a zeroed, suitably aligned buffer, and its first kImageSize bytes
// are taken as the image that goes into the model object.
std::vector<uint8_t> StateBytes(int32_t compareValue) {
  alignas(GeoPrimState) unsigned char block[sizeof(GeoPrimState)] = {};
  GeoPrimState* state = new (block) GeoPrimState;
  state->SetAlphaCompareValue(compareValue);
  std::vector<uint8_t> bytes(GeoPrimState::kImageSize);
  std::memcpy(bytes.data(), state, bytes.size());
  return bytes;
}

class StadiumInstanceTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    package = testkit::BigWriter().align(128).add("qvglrm.o", testkit::writeRenderMethodPackage()).build();
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    testkit::ModelObjectSpec spec;
    // m refers into spec.models, so adding another model while it is in use could leave it
    // dangling.
    testkit::ModelSpec& m = spec.models.emplace_back();
    m.name = "stands";
    m.groups.push_back({"north_STDCULLN", {Box(0, 10)}});
    m.groups.push_back({"corner_STDCULLNW", {Box(100, 110)}});
    m.groups.push_back({"track_STDCULLX", {Box(-50, 50)}});
    m.groups.push_back({"plain", {Box(-1, 1)}});
    // Both multipliers start at 2, a value no check expects, so a 1 or 0 found later was written
    // by the stadium code.
    spec.entries.push_back({"Coordinate4", "LightMul0", testkit::floatBytes({2, 2, 2, 2})});
    spec.entries.push_back({"Coordinate4", "LightMul1", testkit::floatBytes({2, 2, 2, 2})});
    // One compare value lies outside 186 to 188 and one inside, so that layer 2 has a state to
    // change and a state to leave.
    spec.entries.push_back({"GeoPrimState", "Plain", StateBytes(0)});
    spec.entries.push_back({"GeoPrimState", "Kept", StateBytes(187)});
    lower = testkit::writeModelObject(spec);
    // A second copy gives each part bytes of its own, so what is done to one layer cannot show in
    // the other.
    upper = lower;
    instance = SGSM_createModelInstance("stad");
    ASSERT_NE(instance, nullptr);
    // Two parts over two copies of one object: the first in layer 1, the second in layer 2.
    ASSERT_NE(SGSM_addPartModel(instance, 0, 1, lower.data(), lower.data(), static_cast<uint32_t>(lower.size()),
                                nullptr, "lower", 1),
              nullptr);
    ASSERT_NE(SGSM_addPartModel(instance, 0, 2, upper.data(), upper.data(), static_cast<uint32_t>(upper.size()),
                                nullptr, "upper", 1),
              nullptr);
  }
  // The cull groups keep pointers to the parts' visibility records, so they are emptied here
  // rather than left for the next test to reach through. The base class comes last because its
  // set-up came first.
  void TearDown() override {
    SGR_deleteAllObjects();
    SGR_freeRenderMethodPackage();
    STADIUM_resetCullGroups();
    SceneTest::TearDown();
  }
  const float* Mul(int part, const char* name) {
    return static_cast<const float*>(SGSM_firstVariableValue(SGSM_findModelVariable(instance->parts[part], name)));
  }
  std::vector<GeoPrimState> States(int part) {
    std::vector<GeoPrimState> out;
    SGR_forEachGeoPrimState(
        instance->parts[part], [](GeoPrimState* s, void* a) { static_cast<std::vector<GeoPrimState>*>(a)->push_back(*s); },
        &out);
    return out;
  }

  std::vector<uint8_t> package, lower, upper;
  ModelInstance* instance = nullptr;
};

TEST_F(StadiumInstanceTest, CullGroupsLightsAndStates) {
  matchtest::ScopedTunables t({{"STADIUM_CULL_ENABLED", 1}});
  STADIUM_initHook(instance, nullptr);
  // Each of the two parts gives its named geometry parts.
  EXPECT_EQ(STADIUM_cullGroup(4).count, 4);  // N: both "north" and both "corner"
  // The NW name joins group 1 as well as group 4, so the corner parts count in both: 2 here and 2
  // of the 4 above.
  EXPECT_EQ(STADIUM_cullGroup(1).count, 2);  // NW
  EXPECT_EQ(STADIUM_cullGroup(9).count, 2);  // X
  EXPECT_EQ(STADIUM_cullGroup(0).count, 0);
  const StadiumCullGroup& nw = STADIUM_cullGroup(1);
  EXPECT_FLOAT_EQ(nw.minimum[0], 100.0f);
  EXPECT_FLOAT_EQ(nw.maximum[0], 110.0f);
  EXPECT_FLOAT_EQ(nw.maximum[1], 30.0f);
  EXPECT_FLOAT_EQ(nw.minimum[2], -5.0f);
  EXPECT_FLOAT_EQ(STADIUM_cullGroup(4).minimum[0], 0.0f);

  EXPECT_FLOAT_EQ(Mul(0, "Coordinate4::LightMul0")[0], 1.0f);
  EXPECT_FLOAT_EQ(Mul(1, "Coordinate4::LightMul1")[3], 0.0f);
  // The update moves the whole weight from the first multiplier to the second in the colour
  // components; the fourth components stay at 1 and 0.
  STADIUM_update(instance, nullptr);
  for (int p = 0; p < 2; ++p) {
    EXPECT_FLOAT_EQ(Mul(p, "Coordinate4::LightMul0")[0], 0.0f);
    EXPECT_FLOAT_EQ(Mul(p, "Coordinate4::LightMul0")[3], 1.0f);
    EXPECT_FLOAT_EQ(Mul(p, "Coordinate4::LightMul1")[2], 1.0f);
    EXPECT_FLOAT_EQ(Mul(p, "Coordinate4::LightMul1")[3], 0.0f);
  }
  // The mix is the first multiplier's share and the second gets the rest, here 1 - 1 = 0.
  STADIUM_setLightMix(7.0f);  // held to 1
  EXPECT_FLOAT_EQ(Mul(1, "Coordinate4::LightMul0")[1], 1.0f);
  EXPECT_FLOAT_EQ(Mul(1, "Coordinate4::LightMul1")[1], 0.0f);

  // Layer 2: every state but the ones with compare values 186 to 188 alpha-tested and blended.
  const std::vector<GeoPrimState> states = States(1);
  ASSERT_EQ(states.size(), 2u);
  // Both counts are checked after the loop, as a branch that was never entered would otherwise
  // pass unnoticed.
  int changed = 0, kept = 0;
  for (const GeoPrimState& s : states) {
    int32_t value = 0;
    s.GetAlphaCompareValue(&value);
    if (value == 187) {
      ++kept;
      GeoPrimState untouched;
      EXPECT_EQ(s.GetAlphaTestMethod(), untouched.GetAlphaTestMethod());
      // Without this line the check above would also pass if 7 were the default method.
      EXPECT_NE(s.GetAlphaTestMethod(), 7);
    } else {
      ++changed;
      EXPECT_EQ(value, 4);
      EXPECT_TRUE(s.GetAlphaTestEnable());
      EXPECT_EQ(s.GetAlphaTestMethod(), 7);
      EXPECT_EQ(s.GetAlphaBlendMode(), 1);
    }
  }
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(kept, 1);
}

TEST_F(StadiumInstanceTest, CullingSwitchedOffBuildsNoGroups) {
  matchtest::ScopedTunables t({{"STADIUM_CULL_ENABLED", 0}});
  // Emptied first, so that the zero counts below do not depend on what ran before.
  STADIUM_resetCullGroups();
  STADIUM_initHook(instance, nullptr);
  for (int g = 0; g < STADIUM_CULL_GROUPS; ++g) EXPECT_EQ(STADIUM_cullGroup(g).count, 0) << g;
  // The pitch layout flag makes the fifth pitch word 135.
  g_matchRenderData.pitchLayoutFlag = 1;
  STADIUM_publishVariables();
  STADIUM_initHook(instance, nullptr);
  EXPECT_EQ(STADIUM_published().pitchParams[4], 135u);
}

}  // namespace stadium_instance_test
