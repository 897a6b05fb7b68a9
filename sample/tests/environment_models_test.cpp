// The generated models as the scene takes them, with the renderer on the recording device: the
// render-method package holds every method the models and the scene's Parts name, every model object
// loads after it with none of its models refused, each stadium (with its crowd) keeps under 40,000
// triangles and the pitch under 2,000, each stadium carries the light multipliers its module mixes and
// geometry parts in all ten cull groups, and the ball's part is lit as a ball.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <vector>

#include "qvgl/render/loader.h"
#include "qvgl/render/model.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/immediate.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"

namespace environment_models_test {

using SGSM::ModelRecord;

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;

// Puts the render-method package in place before a test loads any model, and gives the tests
// Acquire, which loads and checks an object, and Triangles, which counts what it draws.
class EnvironmentModelsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    package = bytesOf(kRoot / "data/qvglrm.big");
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    // Empties the log after the package has loaded, so the scan at the end of the model test sees
    // only what came later.
    SGR_clearDebugText();
  }
  void TearDown() override {
    // Models go first, then the package they were loaded after, then the base fixture's renderer:
    // the reverse of the set-up.
    SGR_deleteAllObjects();
    SGR_freeRenderMethodPackage();
    SceneTest::TearDown();
  }
  // The object's record, its models checked whole.
  ModelRecord* Acquire(const std::string& name) {
    // The bytes are stored in the fixture before the renderer gets a pointer to them, so they
    // outlive this call.
    std::vector<uint8_t>& bytes = objects.emplace_back(bytesOf(kRoot / name));
    EXPECT_FALSE(bytes.empty()) << name;
    ModelRecord* r = SGR_acquireModel(bytes.data(), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, true);
    EXPECT_NE(r, nullptr) << name;
    // EXPECT_NE records the failure but does not return, so the null record has to be stopped here
    // before its models are read.
    if (!r) return nullptr;
    EXPECT_GT(r->modelCount, 0) << name;
    for (int32_t i = 0; i < r->modelCount; ++i) {
      EXPECT_FALSE(r->models[i]->IsRefused()) << name << " " << r->models[i]->GetName();
      EXPECT_GT(r->models[i]->GetGeoPrimCount(), 0u) << name;
    }
    return r;
  }
  // Triangles drawn by the record's models: each geoprim's index count (its parameter block) / 3.
  static size_t Triangles(const ModelRecord* r) {
    size_t n = 0;
    // A null record counts as 0 triangles. Acquire has already reported that failure, so a
    // stadium's sum can carry on with the other crowds.
    for (int32_t i = 0; r && i < r->modelCount; ++i)
      for (uint32_t g = 0; g < r->models[i]->GetGeoPrimCount(); ++g) {
        const GeoPrim* p = r->models[i]->GetGeoPrim(g);
        int32_t params[4] = {};
        // Copies the first four integers of slot 0 and uses only the first, the index count: 36
        // indices give 12 triangles. The division is done for each geoprim, before the sum.
        std::memcpy(params, p->slots[0].data, sizeof params);
        n += static_cast<size_t>(params[0]) / 3;
      }
    return n;
  }
  std::vector<uint8_t> package;
  // A list, not a vector, so adding an object never moves the earlier ones, whose addresses the
  // renderer was given.
  std::list<std::vector<uint8_t>> objects;
};

TEST_F(EnvironmentModelsTest, ThePackageHoldsTheMethodsTheModelsAndTheScenesPartsName) {
  const DynamicLoader* loader = SGR_getRenderMethodPackage()->loader;
  for (const char* name : {"DAGouraud", "DATexture", "PostFX"}) {
    // Reset for each name, so an address found for one method cannot make the next one pass.
    void* address = nullptr;
    EXPECT_TRUE(loader->GetAddr("RenderMethod", name, &address) && address) << name;
  }
}

TEST_F(EnvironmentModelsTest, EveryModelLoadsWholeAndKeepsToItsBudget) {
  for (int stadium = 1; stadium <= 6; ++stadium) {
    const std::string name = "data/stadium_" + std::to_string(stadium) + ".o";
    ModelRecord* r = Acquire(name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->modelCount, 2) << name << ": the lit and the shaded tiers";
    // The budget covers six objects together: the stadium with both its tiers, and the four crowd
    // stands added below.
    size_t triangles = Triangles(r);
    for (int stand = 0; stand < 4; ++stand)
      triangles += Triangles(Acquire("data/crowd_" + std::to_string(stadium) + "_" + std::to_string(stand) + ".o"));
    EXPECT_LT(triangles, 40000u) << name;
    // The lower bound catches a stadium that is nearly empty, which would pass the upper limit
    // easily.
    EXPECT_GT(triangles, 1000u) << name;
    // Geometry parts in every cull group, the boards and the multipliers the module mixes.
    Model* lower = r->models[0];
    for (const char* group : {"standA0_STDCULLN", "standB0_STDCULLE", "corner0_STDCULLNE", "benches_STDCULLL",
                              "track_STDCULLX", "boards_STDCULLX"})
      EXPECT_NE(lower->FindGroup(group), nullptr) << name << " " << group;
    EXPECT_NE(r->models[1]->FindGroup("standC7_STDCULLS"), nullptr) << name;
    EXPECT_NE(lower->FindTextureGroup("brd0"), nullptr) << name;
    // Only the presence of the two multipliers is checked; the address is not read.
    void* mul = nullptr;
    EXPECT_TRUE(r->loader->GetAddr("Coordinate4", "LightMul0", &mul)) << name;
    EXPECT_TRUE(r->loader->GetAddr("Coordinate4", "LightMul1", &mul)) << name;
    // The records go before the bytes they were acquired from. Clearing both on each pass keeps
    // one stadium in memory at a time, and r and lower must not be used after this.
    SGR_deleteAllObjects();
    objects.clear();
  }
  ModelRecord* pitch = Acquire("data/pitch.o");
  EXPECT_LT(Triangles(pitch), 2000u);
  EXPECT_NE(pitch->models[0]->FindTextureGroup("grss"), nullptr);
  EXPECT_NE(pitch->models[0]->FindTextureGroup("wear"), nullptr);
  ModelRecord* grass = Acquire("data/grass.o");
  EXPECT_LT(Triangles(grass), 2000u);
  EXPECT_NE(grass->models[0]->FindTextureGroup("gshl"), nullptr);
  for (int style = 0; style < 4; ++style)
    for (const char* end : {"p", "m"}) {
      // Two ends with four styles make eight objects, goal_p_0 to goal_m_3. The net's texture
      // group is looked up in the second of each object's two models.
      ModelRecord* goal = Acquire("data/goal_" + std::string(end) + "_" + std::to_string(style) + ".o");
      ASSERT_NE(goal, nullptr);
      EXPECT_EQ(goal->modelCount, 2);
      EXPECT_NE(goal->models[1]->FindTextureGroup("nett"), nullptr);
    }
  EXPECT_NE(Acquire("data/cflag.o")->models[0]->FindTextureGroup("flag"), nullptr);
  // The balls need no checks beyond those Acquire makes itself: the object loads, has models, and
  // none is refused or without geometry.
  for (int type = 0; type < 4; ++type) Acquire("Ball_" + std::to_string(type) + ".o");
  // Comes last so that it covers the loads above, catching complaints that left a usable record
  // behind. The search is case-sensitive and matches these words anywhere in a line.
  for (int i = 0; i < SGR_LOG_LINES; ++i) {
    const std::string line = SGR_logLine(i);
    EXPECT_EQ(line.find("error"), std::string::npos) << line;
    EXPECT_EQ(line.find("warning"), std::string::npos) << line;
    EXPECT_EQ(line.find("refused"), std::string::npos) << line;
  }
}

TEST_F(EnvironmentModelsTest, TheBallIsLitAsABallAndTheStadiumByItsLightBlock) {
  std::vector<uint8_t> ball = bytesOf(kRoot / "Ball_0.o"), stadium = bytesOf(kRoot / "data/stadium_1.o");
  ModelInstance* instance = SGSM_createModelInstance("ball");
  PartModel* part = SGSM_addPartModel(instance, 0, 5, ball.data(), ball.data(), static_cast<uint32_t>(ball.size()),
                                      nullptr, "Ball_0.o", 0);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->irradianceType, 3);
  // The ball's part must get lighting kind 2, where the stadium's part below gets kind 1.
  EXPECT_EQ(part->lightingKind, 2);
  ModelInstance* stand = SGSM_createModelInstance("stad");
  PartModel* lower = SGSM_addPartModel(stand, 0, 2, stadium.data(), stadium.data(),
                                       static_cast<uint32_t>(stadium.size()), nullptr, "data/stadium_1.o", 1);
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->lightingKind, 1);
  // The same multiplier that the model test asks the loader for as type and name is found here on
  // the part, under the two joined by "::".
  EXPECT_NE(SGSM_findModelVariable(lower, "Coordinate4::LightMul0"), nullptr);
}

}  // namespace environment_models_test
