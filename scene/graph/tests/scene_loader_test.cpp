// The scene runtime over scenes made with the testkit writer, files served by a double of the loader
// and models made by the ELF writer, with the renderer on the recording device: the whole-file check,
// presence and show variables, the render slots and layer switches, the request passes (what a later
// pass asks for, parameterised and morphing names, the fallback model), texture bindings, the fixed
// capacities and the existence query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "model_objects.h"
#include "scene_files_double.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/texture_pool.h"
#include "testkit/scene_writer.h"
#include "testkit/shape_writer.h"

namespace scene_loader_test {

using namespace SGSM;

// --- The binding table of the tests: 0..99 integers, 100..149 floats, 200..209 callbacks, 300 a
// variable whose owner is not built (null), everything else no entry.
int32_t g_ints[100];
float g_floats[50];
std::vector<int> g_calls;

// Each N makes a separate function with its own address, and the function logs N, so the log shows
// which binding was called and when.
template <int N>
void callback(void*, void*) {
  g_calls.push_back(N);
}
const SceneCallback kCallbacks[10] = {callback<200>, callback<201>, callback<202>, callback<203>, callback<204>,
                                      callback<205>, callback<206>, callback<207>, callback<208>, callback<209>};

// Serves as the binding table when a scene is checked or loaded. Index 110 gives g_floats[10], 202
// gives callback<202>, and 300 is a known variable with a null address. An index outside the
// ranges, such as 1943, returns an empty target, and the scene naming it is refused.
SceneBindingTarget resolve(int32_t i) {
  if (i >= 0 && i < 100) return {kBindingVariable, &g_ints[i], nullptr};
  if (i >= 100 && i < 150) return {kBindingVariable, &g_floats[i - 100], nullptr};
  if (i >= 200 && i < 210) return {kBindingCallback, nullptr, kCallbacks[i - 200]};
  if (i == 300) return {kBindingVariable, nullptr, nullptr};
  return {};
}

using Files = scenetest::MemoryFiles;

std::string txly(const char* code, int w, int h, const char* id) {
  return "TXLY," + std::string(code) + ",0,0," + std::to_string(w) + "," + std::to_string(h) + "," + id;
}

std::vector<uint8_t> shape32(int w, int h, uint32_t colour, const std::string& comment) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &colour, 4);
  return testkit::ShapeBuilder(125, w, h).pixels(pixels).comment(comment).build();
}

// Every test gets a fresh texture pool, file double and zeroed variables around one scene. The
// scene's bytes live in image, a member, so they stay in place until TearDown has purged the
// scene. A test sets up files and variables, calls Load, then changes variables and calls Refresh
// for each later pass.
class SceneLoaderTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    SGR_clearDebugText();
    SGSM_createTexturePoolOfSize(1 << 20);
    SGSM_setSceneFiles(&files);
    SGSM_setMorphModelsTransient(1);
    // The variables are globals that outlive a test, so a value left by an earlier one would
    // change file names and presence here.
    std::memset(g_ints, 0, sizeof g_ints);
    std::memset(g_floats, 0, sizeof g_floats);
    g_calls.clear();
  }
  void TearDown() override {
    // The scene goes first, while the files and pool it uses still exist; the file pointer is
    // cleared before the member it points to is destroyed.
    SGSM_purgeScene(scene);
    SGR_deleteAllObjects();
    SGSM_setSceneFiles(nullptr);
    SGSM_destroyTexturePool();
    SceneTest::TearDown();
  }
  // pad adds zero bytes after the model, which makes the file larger without changing the model in
  // front.
  void Model(const std::string& name, size_t pad = 0) {
    std::vector<uint8_t> bytes = scenetest::modelObject("body", -1.0f, {});
    bytes.resize(bytes.size() + pad, 0);
    files.disk[name] = bytes;
  }
  // Loads the spec and runs the first pass to completion and the set-up.
  void Load(const testkit::SceneSpec& spec) {
    // The assertion below leaves only this function, so callers wrap Load in
    // ASSERT_NO_FATAL_FAILURE to stop on a failed load. requested is not cleared, so after Load it
    // lists the first pass.
    image = testkit::writeScene(spec);
    char error[256] = {};
    scene = SGSM_loadScene(image.data(), static_cast<uint32_t>(image.size()), resolve, error, sizeof error);
    ASSERT_NE(scene, nullptr) << error;
    // Requests only join the double's queue; Run delivers them, along with the ones their
    // completions add, so the files are in before SGSM_initScene runs.
    SGSM_requestSceneFiles(scene);
    files.Run();
    SGSM_initScene(scene);
  }
  void Refresh() {
    files.requested.clear();
    SGSM_refreshSceneFiles(scene);
    files.Run();
    SGSM_updateScene(scene);
  }
  int Logged(const std::string& part) const {
    int n = 0;
    // The comparison adds 0 or 1, so a line counts once however often it contains the text. SetUp
    // clears the log, so the count belongs to this test.
    for (int i = 0; i < SGR_LOG_LINES; ++i) n += std::string(SGR_logLine(i)).find(part) != std::string::npos;
    return n;
  }
  Files files;
  std::vector<uint8_t> image;
  Scene* scene = nullptr;
};

// args are binding indexes, not values: {3} puts the value of g_ints[3] into the name.
testkit::ScenePartSpec part(int layer, const std::string& model, std::vector<int32_t> args = {}) {
  testkit::ScenePartSpec p;
  p.layer = layer;
  p.model = model;
  p.args = std::move(args);
  return p;
}

// --- The whole-file check ----------------------------------------------------------------------------

int32_t at(const std::vector<uint8_t>& f, size_t off) {
  int32_t v;
  std::memcpy(&v, &f[off], 4);
  return v;
}
void put(std::vector<uint8_t>& f, size_t off, int32_t v) { std::memcpy(&f[off], &v, 4); }
// Overwrites the first match in place and moves nothing, so a replacement of the same length keeps
// the offsets in the file valid.
void putText(std::vector<uint8_t>& f, const std::string& from, const std::string& to) {
  auto it = std::search(f.begin(), f.end(), from.begin(), from.end());
  ASSERT_NE(it, f.end()) << from;
  std::copy(to.begin(), to.end(), it);
}

TEST(SceneFileCheck, ADamagedFileIsRefusedNamingTheField) {
  testkit::SceneSpec s;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = "ptch";
  o.modelTag = "ptch";
  o.draw = 200;
  o.show = 5;
  testkit::ScenePartSpec p = part(3, "m_%d_xd.o", {7});
  p.variables = {{0, 8}};
  o.parts.push_back(p);
  s.hooks = {{0, 0}, {1, 201}};
  s.variableNames = {"Coordinate4::LightMul0"};
  const std::vector<uint8_t> good = testkit::writeScene(s);
  // Header bytes 68 and 88 hold the offsets of the object and hook tables. A hook is eight bytes,
  // kind then value, so hook + 4 is the object of hook 0 and hook + 12 the callback of hook 1.
  const size_t obj = static_cast<size_t>(at(good, 68)), prt = static_cast<size_t>(at(good, obj + 68)),
               hook = static_cast<size_t>(at(good, 88)), named = static_cast<size_t>(at(good, prt + 52));
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* field;
  } cases[] = {
      {"a short header", [](auto& f) { f.resize(100); }, "header"},
      {"objects past the end", [](auto& f) { put(f, 64, 1000); }, "object table"},
      {"an index outside the table", [&](auto& f) { put(f, obj + 12, 1943); }, "object variable"},
      {"a variable where a callback goes", [&](auto& f) { put(f, obj + 76, 5); }, "callback is needed"},
      {"a callback where a variable goes", [&](auto& f) { put(f, obj + 12, 200); }, "variable is needed"},
      {"a callback hook naming a variable", [&](auto& f) { put(f, hook + 12, 7); }, "hook callback"},
      {"a hook of a missing object", [&](auto& f) { put(f, hook + 4, 3); }, "hook object"},
      {"a layer past 30", [&](auto& f) { put(f, prt, 31); }, "part layer"},
      {"six arguments", [&](auto& f) { put(f, prt + 40, 6); }, "argument count"},
      {"a string conversion", [](auto& f) { putText(f, "m_%d_xd", "m_%s_xd"); }, "other than %d"},
      {"two conversions for one argument", [](auto& f) { putText(f, "_xd", "_%d"); }, "argument count"},
      {"a name index outside its list", [&](auto& f) { put(f, named, 1); }, "name index"},
      {"a text cut off", [](auto& f) { f.resize(f.size() - 1); }, "terminator"},
      {"an already loaded file", [](auto& f) { put(f, 60, 1); }, "loaded flag"},
  };
  char error[256];
  ASSERT_TRUE(SGSM_checkScene(good.data(), static_cast<uint32_t>(good.size()), resolve, error, sizeof error)) << error;
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    // Emptied so that the text of the case before cannot satisfy the search.
    error[0] = 0;
    EXPECT_EQ(SGSM_loadScene(bad.data(), static_cast<uint32_t>(bad.size()), resolve, error, sizeof error), nullptr)
        << c.what;
    EXPECT_NE(std::string(error).find(c.field), std::string::npos) << c.what << ": " << error;
  }
  // A zero-padded width and a percent sign are allowed; a variable whose owner is not built binds its default.
  std::vector<uint8_t> padded = good;
  // Both texts are seven characters long. The new name has one conversion for its one argument, as
  // %% takes none: a value of 7 would give 07%x.o.
  putText(padded, "m_%d_xd", "%02d%%x");
  put(padded, obj + 20, 300);
  EXPECT_TRUE(SGSM_checkScene(padded.data(), static_cast<uint32_t>(padded.size()), resolve, error, sizeof error))
      << error;
}

// --- Presence, show variables, render slots and layers --------------------------------------------------

TEST_F(SceneLoaderTest, PresenceDecidesOnceAndSlotsComeLayerCallbackParts) {
  Model("a.o");
  Model("b.o");
  testkit::SceneSpec s;
  s.layers = 25;
  testkit::SceneObjectSpec& always = s.objects.emplace_back();
  always.name = "alwy";
  always.draw = 200;
  always.drawLayer = 3;
  always.show = 2;
  always.parts = {part(3, "a.o"), part(22, "a.o")};
  testkit::SceneObjectSpec& absent = s.objects.emplace_back();
  absent.name = "absn";
  // Needs g_ints[1] to be 1, but it is 0 at load, so the object is left out: no instance, no
  // slots, and no request for its b_ file.
  absent.presence = 1;
  absent.presenceValue = 1;
  absent.draw = 201;
  absent.drawLayer = 3;
  absent.parts = {part(3, "b_%d.o", {9})};
  testkit::SceneObjectSpec& late = s.objects.emplace_back();
  late.name = "late";
  late.draw = 202;
  late.drawLayer = 22;
  s.hooks = {{0, 0}, {0, 1}, {0, 2}};
  g_ints[2] = 1;
  ASSERT_NO_FATAL_FAILURE(Load(s));

  EXPECT_NE(SGSM_getSceneObjectInstance(scene, 0), nullptr);
  EXPECT_EQ(SGSM_getSceneObjectInstance(scene, 1), nullptr);
  EXPECT_EQ(files.requested, (std::vector<std::string>{"a.o", "a.o"}));
  // Layer 3: its marker, then object 0's callback before its parts; layer 22: object 0's parts, then
  // object 2's callback (table order).
  std::vector<std::pair<int, int>> slots;
  for (int32_t i = 0; i < SGSM_getRenderSlotCount(scene); ++i) {
    int32_t kind, value;
    SGSM_getRenderSlot(scene, i, &kind, &value);
    // Kind 2 is a layer marker whose value is the layer, kind 1 an object's callback and kind 0 a
    // part, both with the object's index. Markers of the layers without content are dropped here.
    if (kind != 2 || value == 3 || value == 22) slots.push_back({kind, value});
  }
  EXPECT_EQ(slots, (std::vector<std::pair<int, int>>{{2, 3}, {1, 0}, {0, 0}, {2, 22}, {0, 0}, {1, 2}}));
  // 25 layer markers, object 0's callback and two parts, and object 2's callback.
  EXPECT_EQ(SGSM_getRenderSlotCount(scene), 25 + 4);

  SGSM_drawScene(scene);
  EXPECT_EQ(g_calls, (std::vector<int>{200, 202}));
  // With every switch off only layers from 20 up are drawn.
  g_calls.clear();
  for (int32_t l = 0; l < SGSM_getLayerCount(); ++l) SGSM_setLayerEnabled(l, false);
  SGSM_drawScene(scene);
  EXPECT_EQ(g_calls, (std::vector<int>{202}));
  // The switches take no scene, so they are put back for the checks that follow.
  for (int32_t l = 0; l < SGSM_getLayerCount(); ++l) SGSM_setLayerEnabled(l, true);
  // A show variable of 0 hides the object from the next frame on; the presence never comes back.
  g_calls.clear();
  g_ints[2] = 0;
  // This would now satisfy the absent object's presence, and the next line would change its file
  // name; still nothing is requested.
  g_ints[1] = 1;
  g_ints[9] = 4;
  Refresh();
  EXPECT_TRUE(files.requested.empty());
  SGSM_drawScene(scene);
  EXPECT_EQ(g_calls, (std::vector<int>{202}));
  EXPECT_EQ(SGSM_getSceneObjectInstance(scene, 1), nullptr);
}

// --- Request passes ----------------------------------------------------------------------------------

TEST_F(SceneLoaderTest, LaterPassesAskOnlyForWhatChangedAndNamesFollowTheirRules) {
  Model("m228_05.o");
  Model("m228_06.o", 4096);  // larger than the first: the part's buffer grows
  Model("head_morph_base.o");
  Model("head_morph_target.o");
  Model("body.ord");
  // The companion's first word is the model's size.
  const uint32_t bodySize = static_cast<uint32_t>(files.disk["body.ord"].size());
  // The size is written low byte first in two bytes, with two zero bytes above, so the model must
  // stay below 65536 bytes.
  files.disk["body.orp"] = {static_cast<uint8_t>(bodySize), static_cast<uint8_t>(bodySize >> 8), 0, 0, 1, 2, 3, 4};
  testkit::SceneSpec s;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = "play";
  o.parts.push_back(part(1, "m237_%02d.o", {3}));
  // A morphing part asks for a base and a target file: head_%d.o becomes head_morph_base.o and
  // head_morph_target.o, whatever g_ints[4] holds.
  testkit::ScenePartSpec head = part(1, "head_%d.o", {4});
  head.morphCount = 5;
  head.morphWeights = 110;
  o.parts.push_back(head);
  o.parts.push_back(part(1, "body.ord"));
  testkit::SceneTextureGroupSpec g;
  g.files.push_back({"t21_%d.fsh", {6}});
  o.groups.push_back(g);
  s.hooks = {{0, 0}};
  g_ints[3] = 5;
  g_ints[4] = 1;
  g_ints[5] = 2;
  ASSERT_NO_FATAL_FAILURE(Load(s));
  // The absent "t21_" texture is never asked for; the morphing part's files never name its argument.
  EXPECT_EQ(files.requested, (std::vector<std::string>{"m228_05.o", "head_morph_base.o", "head_morph_target.o",
                                                       "body.ord", "body.orp"}));
  EXPECT_EQ(files.flags["head_morph_target.o"], 0x100u);
  EXPECT_EQ(SGSM_getSceneStats(scene).fallbackModels, 0);

  Refresh();
  EXPECT_TRUE(files.requested.empty());
  g_ints[3] = 6;
  g_ints[4] = 9;
  Refresh();
  // 5 to 6 gives a new name for the first part. The change of g_ints[4] asks for both morph files
  // again under the same names, and body.ord has no argument, so it stays as loaded.
  EXPECT_EQ(files.requested, (std::vector<std::string>{"m228_06.o", "head_morph_base.o", "head_morph_target.o"}));
  EXPECT_EQ(SGSM_getSceneStats(scene).fallbackModels, 0);
  EXPECT_EQ(SGSM_getSceneStats(scene).modelRequestsInUse, 0);
}

TEST_F(SceneLoaderTest, AMissingModelDrawsTheFallbackAndSaysSoOnce) {
  testkit::SceneSpec s;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = "gone";
  // Neither file is on the disk; g_ints[1] is 0, so the second name becomes lost_0.o.
  o.parts = {part(2, "lost.o"), part(2, "lost_%d.o", {1})};
  s.hooks = {{0, 0}};
  ASSERT_NO_FATAL_FAILURE(Load(s));
  EXPECT_EQ(SGSM_getSceneStats(scene).fallbackModels, 2);
  EXPECT_EQ(Logged("couldn't load 'lost.o', using dummy geometery"), 1);
  EXPECT_EQ(Logged("couldn't load 'lost_0.o', using dummy geometery"), 1);
  ModelInstance* instance = SGSM_getSceneObjectInstance(scene, 0);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->partCount, 2);
}

TEST_F(SceneLoaderTest, ARunOutCapacityIsReportedNotOverrun) {
  // 102 parts with one argument: the first pass holds 350 model requests, a later one 100.
  testkit::SceneSpec s;
  for (int k = 0; k < 3; ++k) {
    testkit::SceneObjectSpec& o = s.objects.emplace_back();
    o.name = "crd" + std::to_string(k);
    for (int i = 0; i < 34; ++i) o.parts.push_back(part(1, "c_%d.o", {3}));
    s.hooks.push_back({0, k});
  }
  Model("c_0.o");
  Model("c_1.o");
  ASSERT_NO_FATAL_FAILURE(Load(s));
  EXPECT_EQ(SGSM_getSceneStats(scene).capacityErrors, 0);
  // All 102 parts share this variable, so one change renames every file from c_0.o to c_1.o and
  // they all need a request in the same pass.
  g_ints[3] = 1;
  Refresh();
  const SceneStats st = SGSM_getSceneStats(scene);
  // 102 requests against room for 100 leave two refused.
  EXPECT_EQ(st.capacityErrors, 2);
  EXPECT_EQ(st.modelRequestsHigh, 100);
  EXPECT_GE(Logged("out of model requests (100)"), 1);
}

// --- Texture bindings --------------------------------------------------------------------------------

TEST_F(SceneLoaderTest, TheThirdChangeOfATextureBindingGoesThroughAnOverride) {
  Model("flag.o");
  files.disk["flag.fsh"] = testkit::ShapeFileWriter()
                               .add("fla0", shape32(4, 4, 0xFF0000FFu, txly("fla0", 4, 4, "1")))
                               .add("fla1", shape32(4, 4, 0xFF00FF00u, txly("fla1", 4, 4, "2")))
                               .build();
  testkit::SceneSpec s;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = "cflg";
  o.parts = {part(2, "flag.o")};
  testkit::SceneTextureGroupSpec g;
  g.files.push_back({"flag.fsh", {}});
  // Ties the texture code "flag" to g_ints[7], whose value is the code of the picture to show.
  g.bindings.push_back({static_cast<int32_t>(FourCC("flag")), 7});
  o.groups.push_back(g);
  s.hooks = {{0, 0}};
  g_ints[7] = static_cast<int32_t>(FourCC("fla0"));
  ASSERT_NO_FATAL_FAILURE(Load(s));
  EXPECT_EQ(SGSM_getSceneStats(scene).textureSets, 1);
  // An unchanged variable sets nothing; a code the pages lack waits for the next refresh.
  SGSM_refreshSceneTextures(scene, false);
  g_ints[7] = static_cast<int32_t>(FourCC("none"));
  SGSM_refreshSceneTextures(scene, false);
  EXPECT_EQ(SGSM_getSceneStats(scene).textureSets, 1);
  // The load was the first set and this is the second, still without an override; going back to
  // fla0 below is the third and takes one.
  g_ints[7] = static_cast<int32_t>(FourCC("fla1"));
  SGSM_refreshSceneTextures(scene, false);
  EXPECT_EQ(SGSM_getSceneStats(scene).textureOverrides, 0);
  g_ints[7] = static_cast<int32_t>(FourCC("fla0"));
  SGSM_refreshSceneTextures(scene, false);
  EXPECT_EQ(SGSM_getSceneStats(scene).textureSets, 3);
  EXPECT_EQ(SGSM_getSceneStats(scene).textureOverrides, 1);
}

// --- Existence query ---------------------------------------------------------------------------------

TEST_F(SceneLoaderTest, TheExistenceQueryMatchesOnlyTheSameVariablesInOrder) {
  Model("k_1_2.o");
  testkit::SceneSpec s;
  testkit::SceneObjectSpec& o = s.objects.emplace_back();
  o.name = "kits";
  o.parts = {part(1, "k_%d_%d.o", {10, 11})};
  s.hooks = {{0, 0}};
  g_ints[10] = 1;
  g_ints[11] = 2;
  ASSERT_NO_FATAL_FAILURE(Load(s));
  VariableList list;
  // The list keeps the variables' addresses, so the query sees their current values: with 3 in
  // g_ints[11] the name becomes k_1_3.o, which is not on the disk.
  list.Add(&g_ints[10]);
  list.Add(&g_ints[11]);
  EXPECT_TRUE(SGSM_sceneFileExists(scene, list));
  g_ints[11] = 3;
  EXPECT_FALSE(SGSM_sceneFileExists(scene, list));
  list.Clear();
  list.Add(&g_ints[11]);
  list.Add(&g_ints[10]);
  // Back to 2 so that the file exists again, and the order of the variables is the one reason left
  // for a false.
  g_ints[11] = 2;
  EXPECT_FALSE(SGSM_sceneFileExists(scene, list));
  // The list already holds two, so three more adds reach or pass its limit; count stops at kMax.
  for (int i = 0; i < 3; ++i) list.Add(&g_ints[i]);
  EXPECT_EQ(list.count, VariableList::kMax);
}

}  // namespace scene_loader_test
