// The generated players as the renderer takes them, on the recording device: the body's four levels and
// every head and hair load after the render-method package with every skinned render method built
// (none refused), the nearest level is named for the whole skeleton and the others for the body's
// joints, a player keeps under its triangle budgets at the nearest and the farthest level with the
// heaviest choice of collar, sleeves and socks, every head word the sample's people can leave names
// its files, and the skinning moves every vertex with the palette and a bone's vertices with that bone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "animation/part_eval.h"
#include "platform/shape/shape.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/model.h"
#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "sample/tests/sample_bytes.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/models.h"
#include "testkit/scene_writer.h"

namespace people_models_test {

using SGSM::ModelRecord;
using host::gfx::Op;

namespace fs = std::filesystem;
const fs::path kRoot = ZEVO_SAMPLE_ROOT;
const fs::path kSources = ZEVO_SAMPLE_SOURCES;

using sample_tests::bytesOf;

std::string named(const char* format, std::vector<int32_t> args) { return testkit::formatSceneName(format, args); }

int slotNamed(const GeoPrim* p, const char* name) {
  for (uint32_t v = 0; v < p->method->GetVariableCount(); ++v)
    if (std::strcmp(p->method->GetVariableNames()[v], name) == 0) return static_cast<int>(v);
  return -1;
}

class PeopleModelsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    package = bytesOf(kRoot / "data/qvglrm.big");
    ASSERT_FALSE(package.empty());
    ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
    SGR_clearDebugText();
  }
  void TearDown() override {
    SGR_deleteAllObjects();
    SGR_freeRenderMethodPackage();
    SceneTest::TearDown();
  }
  // The object's record, every model whole and every render method built (a skinned one with its geometry).
  ModelRecord* Acquire(const std::string& name) {
    std::vector<uint8_t>& bytes = objects.emplace_back(bytesOf(kRoot / name));
    EXPECT_FALSE(bytes.empty()) << name;
    if (bytes.empty()) return nullptr;
    ModelRecord* r = SGR_acquireModel(bytes.data(), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, true);
    EXPECT_NE(r, nullptr) << name;
    if (!r) return nullptr;
    for (int32_t i = 0; i < r->modelCount; ++i) {
      Model* m = r->models[i];
      EXPECT_FALSE(m->IsRefused()) << name << " " << m->GetName();
      EXPECT_GT(m->GetGeoPrimCount(), 0u) << name;
      for (uint32_t g = 0; g < m->GetGeoPrimCount(); ++g) {
        const GeoPrim* p = m->GetGeoPrim(g);
        EXPECT_FALSE(p->method->IsRefused()) << name << " " << p->method->GetName();
        if (slotNamed(p, "SkinnedVertices") >= 0) EXPECT_TRUE(p->method->HasGeometry()) << name << " " << p->method->GetName();
      }
    }
    return r;
  }
  // The triangles the model draws with only the named groups of its switched ones on: the primitives
  // of the recorded indexed draws.
  size_t Drawn(Model* m, const std::set<std::string>& off) {
    for (const std::string& g : off) {
      uint8_t* group = m->FindGroup(g.c_str());
      EXPECT_NE(group, nullptr) << m->GetName() << " " << g;
      if (group) group[2] = 0;
    }
    const size_t mark = script.Mark();
    const host::gfx::Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    m->Render(identity);
    size_t n = 0;
    for (size_t i = mark; i < script.Log().size(); ++i)
      if (script.Log()[i].op == Op::DrawIndexedPrimitive) n += script.Log()[i].args[4];
    for (const std::string& g : off)
      if (uint8_t* group = m->FindGroup(g.c_str())) group[2] = 1;
    return n;
  }
  // Skins the geoprim with the skin buffer as it stands and answers each vertex's source and skinned
  // position.
  std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> Skin(const GeoPrim* p) {
    std::vector<std::pair<std::array<float, 3>, std::array<float, 3>>> out;
    const int source = slotNamed(p, "SkinnedVertices");
    EXPECT_GE(source, 0);
    if (source < 0) return out;
    const size_t mark = script.Mark();
    p->method->Render(*p);
    uint32_t base = 0;
    for (size_t i = mark; i < script.Log().size(); ++i)
      if (script.Log()[i].op == Op::SetIndices) base = script.Log()[i].args[1];
    const uint32_t count = static_cast<uint32_t>(p->slots[source].count);
    ::VertexBuffer* b = QVGL::GetStreamBinding(0);
    uint8_t* bytes = nullptr;
    if (!b || host::gfx::failed(b->DeviceBuffer()->Lock(base * 40, count * 40, &bytes, host::gfx::LOCK_READONLY)) || !bytes) {
      ADD_FAILURE() << "no skinned stream";
      return out;
    }
    const auto* from = static_cast<const uint8_t*>(p->slots[source].data);
    for (uint32_t v = 0; v < count; ++v) {
      std::array<float, 3> a, s;
      std::memcpy(a.data(), from + 40 * v, 12);
      std::memcpy(s.data(), bytes + 40 * v, 12);
      out.push_back({a, s});
    }
    b->DeviceBuffer()->Unlock();
    return out;
  }
  std::vector<uint8_t> package;
  std::list<std::vector<uint8_t>> objects;
};

std::vector<int> column(const char* file, const char* name) {
  const fs::path path = kSources / "db" / file;
  const size_t at = sample::headerColumns(path).at(name);
  std::vector<int> values;
  for (const auto& row : sample::csvRows(path)) values.push_back(std::stoi(row[at]));
  return values;
}

TEST_F(PeopleModelsTest, EveryLevelLoadsSkinnedAndAPlayerKeepsToItsBudgets) {
  ModelRecord* body = Acquire(people::kBodyFile);
  ASSERT_NE(body, nullptr);
  ASSERT_EQ(body->modelCount, 4) << "one model per level, the nearest first";
  EXPECT_NE(std::string(body->models[0]->GetName()).find("m228"), std::string::npos);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(std::string(body->models[i]->GetName()).find("m228"), std::string::npos);
  // The heaviest choice: short sleeves (with bare arms), socks below the knee, one collar.
  const std::set<std::string> off = {"collar_b", "collar_c", "collar_d", "collar_e", "collar_f", "collar_g", "sleeve_long",
                                     "legs_long"};
  size_t heads[3] = {}, hair[3] = {};
  std::set<int> faces = {-19}, hairs = {0, 1};
  for (int f : column("players.csv", "facetypeid")) faces.insert(-f);
  for (int h : column("players.csv", "hairtypeid")) hairs.insert(-h);
  for (int f : column("referees.csv", "refereeheadid")) faces.insert(f);
  for (const auto& [format, ids, most] : {std::tuple{people::kHeadFormat, faces, heads}, std::tuple{people::kHairFormat, hairs, hair}})
    for (int id : ids) {
      ModelRecord* r = Acquire(named(format, {id}));
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(r->modelCount, 3) << named(format, {id});
      EXPECT_NE(std::string(r->models[0]->GetName()).find("m228"), std::string::npos);
      for (int level = 0; level < 3; ++level) most[level] = std::max(most[level], Drawn(r->models[level], {}));
    }
  const size_t high = Drawn(body->models[0], off) + heads[0] + hair[0];
  const size_t slow = Drawn(body->models[3], off) + heads[2] + hair[2];
  EXPECT_LT(high, people::kHighTriangleBudget);
  EXPECT_LT(slow, people::kSlowTriangleBudget);
  EXPECT_GT(high, 3 * slow) << "the levels thin out";
  // The switched groups the scene's style flags name, and the decals' slots at the nearer levels.
  for (const char* g : {"collar_a", "collar_g", "sleeve_long", "sleeve_short", "legs_long", "legs_short"})
    for (int i = 0; i < 4; ++i) EXPECT_NE(body->models[i]->FindGroup(g), nullptr) << i << " " << g;
  for (const char* slot : {"jrsy", "shrt", "sock", "skin", "Tnme", "Lnme", "bnmb", "fnmb", "rnmb", "lnmb", "dlbs", "drfs"})
    EXPECT_NE(body->models[0]->FindTextureGroup(slot), nullptr) << slot;
  EXPECT_EQ(body->models[3]->FindTextureGroup("bnmb"), nullptr);
  for (int i = 0; i < SGR_LOG_LINES; ++i) {
    const std::string line = SGR_logLine(i);
    EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_EQ(line.find("refused"), std::string::npos) << line;
  }
}

TEST_F(PeopleModelsTest, EveryHeadWordOfTheSamplesPeopleNamesItsTextures) {
  // The fallback words of every player (face, hair colour, facial hair style), the referees' heads and
  // the assistants' (-19, colour 1, style 1).
  std::set<std::pair<int, int>> faces = {{-19, 1}};
  std::set<int> colours = {1};
  const std::vector<int> face = column("players.csv", "facetypeid"), style = column("players.csv", "facialhairstyleid");
  for (size_t i = 0; i < face.size(); ++i) faces.insert({-face[i], style[i]});
  for (int c : column("players.csv", "haircolorid")) colours.insert(c);
  for (int f : column("referees.csv", "refereeheadid")) faces.insert({f, 0});
  for (const auto& [id, s] : faces) {
    const std::string name = named(people::kFaceTextureFormat, {id, s});
    const std::vector<uint8_t> file = bytesOf(kRoot / name);
    ASSERT_TRUE(SHAPE_checkfile(file.data(), file.size(), nullptr, 0)) << name;
    std::set<std::string> entries;
    for (uint32_t e = 0; e < SHAPE_getentrycount(file.data()); ++e) {
      char code[5] = {};
      SHAPE_getentryname(file.data(), e, reinterpret_cast<uint32_t*>(code));
      entries.insert(code);
    }
    EXPECT_TRUE(entries.count("tp01") && entries.count("skin")) << name;
  }
  for (int c : colours) {
    const std::vector<uint8_t> file = bytesOf(kRoot / named(people::kHairTextureFormat, {c}));
    EXPECT_TRUE(SHAPE_checkfile(file.data(), file.size(), nullptr, 0)) << c;
  }
}

TEST_F(PeopleModelsTest, TheSkinningMovesEveryVertexWithThePaletteAndALimbWithItsBone) {
  ModelRecord* body = Acquire(people::kBodyFile);
  ASSERT_NE(body, nullptr);
  float* palette = ANIM_getSkinBuffer();
  ASSERT_NE(palette, nullptr);
  // The skin buffer holds the pose driver's matrices as it hands them over, transposed: a move's
  // x, y and z sit at elements 3, 7 and 11.
  auto setAll = [&](float dy) {
    for (int b = 0; b < Animation::kSkinBufferMatrices; ++b) {
      float* m = palette + 16 * b;
      std::fill(m, m + 16, 0.0f);
      m[0] = m[5] = m[10] = m[15] = 1.0f;
      m[7] = dy;
    }
  };
  for (int level : {0, 3}) {
    Model* m = body->models[level];
    size_t checked = 0, moved = 0, right = 0;
    for (uint32_t g = 0; g < m->GetGeoPrimCount(); ++g) {
      // Everything rises with a palette that lifts every bone.
      setAll(100.0f);
      for (const auto& [source, skinned] : Skin(m->GetGeoPrim(g))) {
        EXPECT_NEAR(skinned[1], source[1] + 100.0f, 0.05f);
        EXPECT_NEAR(skinned[0], source[0], 0.05f);
        ++checked;
      }
      // Only the left knee's bone moves (forward): some vertices follow, none on the right side.
      setAll(0.0f);
      palette[16 * 19 + 11] = 10.0f;
      for (const auto& [source, skinned] : Skin(m->GetGeoPrim(g))) {
        const bool follows = skinned[2] > source[2] + 0.5f;
        moved += follows;
        right += follows && source[0] < -1.0f;
      }
    }
    EXPECT_GT(checked, 100u) << level;
    EXPECT_GT(moved, 10u) << level;
    EXPECT_EQ(right, 0u) << level;
  }
  setAll(0.0f);
}

TEST_F(PeopleModelsTest, TheGlobeIsASphereOfRadiusOneHundredInItsTexture) {
  ModelRecord* globe = Acquire(people::kGlobeModelFile);
  ASSERT_NE(globe, nullptr);
  float centre[3], radius = 0;
  globe->models[0]->GetBounds(centre, &radius);
  EXPECT_NEAR(radius, 100.0f * std::sqrt(3.0f), 1.0f) << "the box round a sphere of radius 100";
  EXPECT_NE(globe->models[0]->FindTextureGroup("glob"), nullptr);
  EXPECT_NE(Acquire(people::kGlobeRingFile), nullptr);
}

TEST_F(PeopleModelsTest, TheFlagsClothFollowsItsChainAndThePoleItsRoot) {
  ModelRecord* flag = Acquire(people::kFlagFile);
  ASSERT_NE(flag, nullptr);
  ASSERT_EQ(flag->modelCount, 1);
  Model* m = flag->models[0];
  EXPECT_NE(m->FindTextureGroup("flag"), nullptr);
  EXPECT_NE(m->FindGroup("pole"), nullptr);
  float* palette = ANIM_getSkinBuffer();
  ASSERT_NE(palette, nullptr);
  for (int b = 0; b < 14; ++b) {
    float* p = palette + 16 * b;
    std::fill(p, p + 16, 0.0f);
    p[0] = p[5] = p[10] = p[15] = 1.0f;
    p[11] = static_cast<float>(b);  // each bone of the chain pushed forward by its number (transposed)
  }
  size_t cloth = 0;
  for (uint32_t g = 0; g < m->GetGeoPrimCount(); ++g)
    for (const auto& [source, skinned] : Skin(m->GetGeoPrim(g))) {
      // Bone b stands 4 b along the chain: every vertex moves with the bone under it, the pole not at all.
      const float bone = std::round(source[0] / 4.0f);
      EXPECT_NEAR(skinned[2] - source[2], bone, 0.01f) << source[0];
      cloth += bone > 0;
    }
  EXPECT_GT(cloth, 40u);
  std::fill(palette, palette + 16 * Animation::kSkinBufferMatrices, 0.0f);
}

}  // namespace people_models_test
