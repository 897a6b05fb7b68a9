// Model instances and part models over objects made by the ELF writer, with the renderer on the
// recording device: shared records, bounded tables, LOD choice by projected size, layer sorting, the
// lighting kind of each part and its application, named variables and primitive states, texture
// overrides, and the end of a scene.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "model_objects.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/tar.h"
#include "scene/core/tests/fixture.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "testkit/big_writer.h"
#include "testkit/model_writer.h"

using namespace SGSM;
using scenetest::Entry;

namespace {

class ModelsTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    SGR_setBakedLighting(0);
    SGR_forceDirectionalLighting(0);
    // Cleared last, so that Logged counts what the test causes and not the messages of the start.
    SGR_clearDebugText();
  }
  void TearDown() override {
    // Runs while the objects member still exists, because the records point into those images.
    // Deleting all objects leaves the render method package in place, so that is freed separately,
    // and the base class comes last.
    SGR_deleteAllObjects();
    SGR_freeRenderMethodPackage();
    SGR_setBakedLighting(0);
    SceneTest::TearDown();
  }
  // An object kept alive for the test; its key is its first byte.
  std::vector<uint8_t>& Object(const std::string& model, float radius = 1.0f, const std::vector<Entry>& entries = {},
                               bool bad = false) {
    objects.push_back(scenetest::modelObject(model, radius, entries, bad));
    return objects.back();
  }
  PartModel* Add(ModelInstance* instance, std::vector<uint8_t>& object, const char* name, int layer = 0,
                 int group = 0) {
    // The object's address serves both as the key and as the image, so adding the same object
    // twice shares one record. No release function is passed: the memory stays with the fixture.
    // Note that the group comes before the layer here, the other way round from Add.
    return SGSM_addPartModel(instance, group, layer, object.data(), object.data(),
                             static_cast<uint32_t>(object.size()), nullptr, name, 0);
  }
  int Logged(const std::string& part) const {
    int n = 0;
    // Counts log lines that contain the text, not occurrences within a line, so 1 means the
    // message was printed once.
    for (int i = 0; i < SGR_LOG_LINES; ++i) n += std::string(SGR_logLine(i)).find(part) != std::string::npos;
    return n;
  }
  // An instance whose centre lies where its projected size is `size` (in front of the camera).
  Mat44 At(float size) {
    // With the camera at the origin looking along -z, the projected size is the projection scale
    // divided by the distance. A scale of 400 and a size of 40 would put the centre at z = -10.
    // The view matrix is set as a side effect, and size must not be 0.
    Mat44 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    SGR_setViewMatrix(m);
    m.m[14] = -SGR_getProjectionScale() / size;
    return m;
  }
  // A list, because adding an element leaves the others where they are: tests hold references to
  // earlier objects while they create new ones.
  std::list<std::vector<uint8_t>> objects;
};

TEST_F(ModelsTest, OneKeyGivesOneSharedRecordAndARefusedObjectGivesNone) {
  std::vector<uint8_t>& pitch = Object("pitch");
  ModelRecord* a = SGR_acquireModel(pitch.data(), pitch.data(), static_cast<uint32_t>(pitch.size()), nullptr, true);
  ModelRecord* b = SGR_acquireModel(pitch.data(), pitch.data(), static_cast<uint32_t>(pitch.size()), nullptr, true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // The second call with the same key only raises the count; no new record is taken from the
  // table.
  EXPECT_EQ(a->references, 2);
  EXPECT_EQ(a->modelCount, 1);
  EXPECT_EQ(SGSM_getRecordCount(), 1);

  // The object has a relocation against a symbol that nothing defines, so it cannot be resolved.
  // The record count stays at 1 afterwards, which shows that a refused object does not keep a slot
  // in the table.
  std::vector<uint8_t>& bad = Object("bad", 1.0f, {}, true);
  EXPECT_EQ(SGR_acquireModel(bad.data(), bad.data(), static_cast<uint32_t>(bad.size()), nullptr, true), nullptr);
  EXPECT_EQ(Logged("model object refused"), 1);
  EXPECT_EQ(SGSM_getRecordCount(), 1);
  ModelInstance* instance = SGSM_createModelInstance("stad");
  EXPECT_EQ(Add(instance, bad, "badp"), nullptr);
  EXPECT_EQ(instance->partCount, 0);
}

TEST_F(ModelsTest, FullTablesRefuseTheNextEntryWithAnError) {
  // All parts use this one object and therefore one record, so the part tables fill up without the
  // record table getting in the way.
  std::vector<uint8_t>& shared = Object("shared");
  // Instances: the 121st.
  for (int i = 0; i < kMaxInstances; ++i) ASSERT_NE(SGSM_createModelInstance("inst"), nullptr);
  EXPECT_EQ(SGSM_createModelInstance("more"), nullptr);
  // Parts: the 48th of an instance, then the 513th in all.
  ModelInstance* first = SGSM_getInstanceAt(0);
  for (int i = 0; i < kMaxPartsPerInstance; ++i) ASSERT_NE(Add(first, shared, "part"), nullptr);
  EXPECT_EQ(Add(first, shared, "part"), nullptr);
  // Ten instances with 47 parts make 470, and the eleventh takes the remaining 42 of the 512.
  // Instance 119 is still empty, so its refusal comes from the total and not from its own limit.
  for (int i = 1; SGSM_getPartCount() < kMaxParts; ++i)
    while (SGSM_getInstanceAt(i)->partCount < kMaxPartsPerInstance && SGSM_getPartCount() < kMaxParts)
      ASSERT_NE(Add(SGSM_getInstanceAt(i), shared, "part"), nullptr);
  EXPECT_EQ(Add(SGSM_getInstanceAt(119), shared, "part"), nullptr);
  EXPECT_EQ(SGSM_getPartCount(), kMaxParts);
  // Pages: the 16th of an instance.
  TexturePage pages[kMaxPagesPerInstance + 1];
  // Attaching returns nothing, so the one page too many shows only in the count, which stops at
  // the limit, and in the empty slot read back below.
  for (TexturePage& p : pages) SGSM_attachTexturePage(first, &p);
  EXPECT_EQ(first->pageCount, kMaxPagesPerInstance);
  EXPECT_EQ(SGSM_getInstancePage(first, kMaxPagesPerInstance), nullptr);
  // Layers and groups outside their tables.
  EXPECT_EQ(Add(SGSM_getInstanceAt(119), shared, "part", 31), nullptr);
  EXPECT_GE(Logged("error:"), 3);

  // Records: the 257th.
  SGR_deleteAllObjects();
  // The tables must be empty here, or the loop below would reach the record limit before its last
  // object.
  EXPECT_EQ(SGSM_getInstanceCount(), 0);
  EXPECT_EQ(SGSM_getRecordCount(), 0);
  for (int i = 0; i < kMaxRecords; ++i) {
    // The differing names are not what separates these objects: the key is the address, and each
    // object has its own.
    std::vector<uint8_t>& o = Object("m" + std::to_string(i));
    ASSERT_NE(SGR_acquireModel(o.data(), o.data(), static_cast<uint32_t>(o.size()), nullptr, true), nullptr) << i;
  }
  std::vector<uint8_t>& extra = Object("extra");
  EXPECT_EQ(SGR_acquireModel(extra.data(), extra.data(), static_cast<uint32_t>(extra.size()), nullptr, true), nullptr);
  EXPECT_EQ(Logged("all 256 model records are in use"), 1);
}

TEST_F(ModelsTest, LodRangesChooseTheEntryByProjectedSize) {
  // The entries given by the scene, or only the parts' ranges: the group is the same.
  for (bool explicitEntries : {true, false}) {
    SCOPED_TRACE(explicitEntries ? "entries given" : "ranges only");
    std::vector<uint8_t>& near = Object("near");
    std::vector<uint8_t>& far = Object("far");
    ModelInstance* instance = SGSM_createModelInstance("play");
    PartModel* high = Add(instance, near, "high");
    PartModel* low = Add(instance, far, "low_");
    // A range runs from its upper size down to its lower one, and -1 as the upper size means no
    // limit. The first part covers 40 and above, the second everything below 40 down to 10.
    SGSM_setPartLodValues(high, -1.0f, 40.0f);
    SGSM_setPartLodValues(low, 40.0f, 10.0f);
    if (explicitEntries) {
      SGSM_setLodEntry(instance, 0, 0, -1.0f, 40.0f);
      SGSM_setLodEntry(instance, 0, 1, 40.0f, 10.0f);
    }
    EXPECT_EQ(instance->lodGroups[0].count, 2);
    SGSM_setInstanceBounds(instance, {0, 0, 0}, 0.0f);
    // The lower bound belongs to its range: 40 still picks entry 0 and 10 still picks entry 1,
    // while 9.5 is below both and gives -1. The closing 50 checks that the instance comes back
    // after having had no entry.
    struct Case {
      float size;
      int entry, drawn;
    } cases[] = {{400.0f, 0, 1}, {40.0f, 0, 1}, {39.0f, 1, 1}, {10.0f, 1, 1}, {9.5f, -1, 0}, {50.0f, 0, 1}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.size);
      Mat44 m = At(c.size);
      SGSM_setInstanceMatrix(instance, &m);
      // The choice is made here from the matrix just set, and the index and the draw below use the
      // stored result. It returns 1 even at size 9.5, where nothing is drawn: the instance counts
      // as visible, it merely has no fitting entry.
      EXPECT_EQ(SGSM_updateInstanceLod(instance), 1);
      EXPECT_EQ(SGSM_getLodIndex(instance, 0), c.entry);
      EXPECT_EQ(SGSM_drawInstanceLayer(instance, 0), c.drawn);
    }
    // Looks an entry up by its exact range rather than by a size, and gives its index in the
    // group.
    EXPECT_EQ(SGSM_findLodEntry(instance, 40.0f, 10.0f, 0), 1);
    EXPECT_EQ(SGSM_getLodIndex(instance, 3), -1);  // a group without entries
    SGSM_resetLod(instance);
    EXPECT_EQ(SGSM_getLodIndex(instance, 0), -1);
  }
}

TEST_F(ModelsTest, ANegativeRadiusIsDrawnAtEveryDistanceWithSizeMinusOne) {
  std::vector<uint8_t>& sky = Object("sky");
  ModelInstance* instance = SGSM_createModelInstance("sky_");
  PartModel* part = Add(instance, sky, "skyp");
  SGSM_setPartLodValues(part, -1.0f, 0.0f);
  // The ordinary range comes first on purpose: size -1 must pass over it and pick the entry whose
  // upper size is -1.
  SGSM_setLodEntry(instance, 0, 0, 40.0f, 10.0f);
  SGSM_setLodEntry(instance, 0, 1, -1.0f, 0.0f);
  SGSM_setInstanceBounds(instance, {0, 0, 0}, -1.0f);
  // Just in front of the camera, a million units away, and behind it; the position must not
  // matter.
  for (float z : {-1.0f, -1.0e6f, 50.0f}) {
    Mat44 m = At(1.0f);
    m.m[14] = z;
    SGSM_setInstanceMatrix(instance, &m);
    float size = 0.0f;
    EXPECT_TRUE(SGSM_projectedSize(instance, &size));
    EXPECT_EQ(size, -1.0f);
    EXPECT_EQ(SGSM_updateInstanceLod(instance), 1);
    EXPECT_EQ(SGSM_getLodIndex(instance, 0), 1);
    EXPECT_EQ(SGSM_drawInstanceLayer(instance, 0), 1);
  }
  // Not visible at all: nothing is drawn.
  SGSM_setInstanceVisible(instance, 0);
  EXPECT_EQ(SGSM_updateInstanceLod(instance), 0);
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 0), 0);
}

TEST_F(ModelsTest, PartsAreDrawnByLayerOnceSorted) {
  std::vector<uint8_t>& object = Object("body");
  ModelInstance* instance = SGSM_createModelInstance("play");
  PartModel* a = Add(instance, object, "aaaa", 7);
  PartModel* b = Add(instance, object, "bbbb", 7);
  PartModel* c = Add(instance, object, "cccc", 5);
  EXPECT_EQ(instance->layerMask, 1u << 5 | 1u << 7);
  // Sorting puts layer 5 before layer 7 and keeps parts of one layer in the order they were added.
  // It also records where each layer begins: c is at 0, so layer 7 starts at 1 with a and b.
  SGSM_sortInstanceParts(instance);
  EXPECT_EQ(SGSM_getPart(instance, 0), c);
  EXPECT_EQ(SGSM_getPart(instance, 1), a);
  EXPECT_EQ(SGSM_getPart(instance, 2), b);
  EXPECT_EQ(instance->layerStart[5], 0);
  EXPECT_EQ(instance->layerStart[7], 1);
  SGSM_setInstanceBounds(instance, {0, 0, 0}, -1.0f);
  ASSERT_EQ(SGSM_updateInstanceLod(instance), 1);
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 5), 1);
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 7), 2);
  // Disabling takes effect at the next draw, without sorting again or updating the LOD.
  SGSM_setPartEnabled(a, false);
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 7), 1);
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 6), 0);
}

TEST_F(ModelsTest, TheLightingKindFollowsTheEntriesAndTheLightingSwitches) {
  std::vector<uint8_t>& lit = Object("lit", 1.0f, {{"Light", "l0", 112}, {"ComputationIndex", "ci", 4}});
  std::vector<uint8_t>& twice = Object("twice", 1.0f, {{"Light", "l0", 112}, {"Light", "l1", 112}});
  std::vector<uint8_t>& irrad = Object("irrad", 1.0f, {{"IrradLight", "IrradBlock", 160}, {"Light", "l0", 112}});
  std::vector<uint8_t>& dark = Object("dark");
  // A part without a light entry gets kind 0, even with baked lighting on. With one, baked
  // lighting gives 3, or 4 for Ball_main. Otherwise an irradiance block gives 2 unless directional
  // lighting is forced, and a plain Light entry gives 1.
  struct Case {
    const char* name;
    std::vector<uint8_t>* object;
    bool baked, irradiance;
    int kind;
  } cases[] = {
      {"Ball_main", &lit, false, true, 1},  {"Ball_main", &lit, true, true, 4},  {"Shirt", &lit, true, true, 3},
      {"Shirt", &irrad, false, true, 2},    {"Shirt", &irrad, false, false, 1}, {"Shirt", &irrad, true, true, 3},
      {"Ball_main", &dark, true, true, 0},  {"Shirt", &twice, false, true, 1},
  };
  ModelInstance* instance = SGSM_createModelInstance("play");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(c.baked ? " baked" : "") + (c.irradiance ? " irradiance" : ""));
    // The switches are set before the part is added, because the kind is chosen at that moment and
    // stored in the part.
    SGR_setBakedLighting(c.baked);
    SGR_forceDirectionalLighting(!c.irradiance);
    PartModel* part = Add(instance, *c.object, c.name);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->lightingKind, c.kind);
    EXPECT_EQ((part->flags & kPartNotApplied) != 0, c.kind >= 3);
  }
  // Two "Light" entries: the first is used and the warning is printed once.
  EXPECT_EQ(Logged("more then one LightBlock in model 'Shirt'"), 1);
  // The parts stay in the instance in the order of the cases, so index 7 is the object with two
  // Light entries, 2 the baked Shirt and 4 the Shirt with the irradiance block.
  EXPECT_EQ(instance->parts[7]->lightEntry, SGSM_findModelVariable(instance->parts[7], "Light") ?
                                                SGSM_firstVariableValue(SGSM_findModelVariable(instance->parts[7], "Light")) : nullptr);
  // Baked parts get computation index 2.
  uint16_t index = 0;
  // The writer filled the entry with zeros, so a 2 found here was written into the object's image
  // when the part was added. It is a 16-bit value, copied bytewise so that its alignment does not
  // matter.
  std::memcpy(&index, SGSM_firstVariableValue(SGSM_findModelVariable(instance->parts[2], "ComputationIndex")), 2);
  EXPECT_EQ(index, 2);
  // The irradiance type comes from the name.
  PartModel* hud = Add(instance, dark, "HUD_Ball");
  PartModel* ball = Add(instance, dark, "ball");
  EXPECT_EQ(hud->irradianceType, 1);
  EXPECT_EQ(ball->irradianceType, 3);
  EXPECT_EQ(instance->parts[4]->irradianceType, 2);
}

TEST_F(ModelsTest, DrawingAPartAppliesItsLighting) {
  std::vector<uint8_t>& lit = Object("lit", 1.0f, {{"Light", "l0", 112}});
  std::vector<uint8_t>& irrad = Object("irrad", 1.0f, {{"IrradLight", "IrradBlock", 160}});
  ModelInstance* instance = SGSM_createModelInstance("play");
  PartModel* kind1 = Add(instance, lit, "Shirt");
  PartModel* kind2 = Add(instance, irrad, "Shorts");
  ASSERT_EQ(kind1->lightingKind, 1);
  ASSERT_EQ(kind2->lightingKind, 2);
  float block[40];
  // 40 floats fill the 160 bytes of the IrradBlock entry. With every value and the intensity at
  // 0.5, the scale ends halfway between 0.5 and 1, at 0.75, and a coefficient becomes 0.5 x 0.5 =
  // 0.25.
  for (int i = 0; i < 40; ++i) block[i] = 0.5f;
  SGR_setInstanceIrradiance(instance, block, 0.5f, -1);
  SGSM_setInstanceBounds(instance, {0, 0, 0}, -1.0f);
  SGSM_updateInstanceLod(instance);
  // The lighting is written into the model's own image during the draw, so the entries are read
  // after this call and not before.
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 0), 2);
  // Kind 1: the light block, set 0's colours without cover.
  const SGR_LightBlock* written = static_cast<const SGR_LightBlock*>(SGSM_firstVariableValue(SGSM_findModelVariable(kind1, "Light")));
  EXPECT_EQ(written->colour[0][0], SGR_getLightSet(0).colour[0][0]);
  EXPECT_EQ(written->ambient[0], SGR_getLightBlock().ambient[0]);
  // Kind 2, type 2: the colour scale blends towards 1, the coefficients scale by the intensity.
  const float* irradiance = static_cast<const float*>(SGSM_firstVariableValue(SGSM_findModelVariable(kind2, "IrradLight::IrradBlock")));
  EXPECT_FLOAT_EQ(irradiance[0], 0.75f);
  EXPECT_FLOAT_EQ(irradiance[39], 0.25f);
}

TEST_F(ModelsTest, VariablesAreFoundByNameOrPatternAndPrimitiveStatesChange) {
  std::vector<uint8_t>& object =
      Object("net", 1.0f, {{"Coordinate4", "LightMul0", 16}, {"Coordinate4", "LightMul1", 16}, {"GeoPrimState", "gp", 68}});
  ModelInstance* instance = SGSM_createModelInstance("Net_");
  PartModel* part = Add(instance, object, "mesh");
  // The full type and name match one entry. The type alone, below, walks both Coordinate4 entries
  // in the order they were added, so its second value is the one found here. The name alone works
  // as a pattern too.
  VariableIterator* it = SGSM_findModelVariable(part, "Coordinate4::LightMul1");
  ASSERT_NE(it, nullptr);
  void* first = SGSM_firstVariableValue(it);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(SGSM_nextVariableValue(it), nullptr);
  VariableIterator* both = SGSM_findModelVariable(part, "Coordinate4");
  ASSERT_NE(both, nullptr);
  EXPECT_NE(SGSM_firstVariableValue(both), nullptr);
  EXPECT_EQ(SGSM_nextVariableValue(both), first);
  VariableIterator* pattern = SGSM_findModelVariable(part, "LightMul0");
  ASSERT_NE(pattern, nullptr);
  EXPECT_NE(SGSM_firstVariableValue(pattern), first);
  EXPECT_EQ(SGSM_findModelVariable(part, "Nothing::Here"), nullptr);
  EXPECT_EQ(Logged("WARNING: couldn't QVGL variable 'Nothing::Here'!"), 1);

  // The state does not store the arguments as they are: after 1, 5 and 99 it reads back blend mode
  // 2, test method 7 and compare value 99.
  SGR_setPartBlend(part, true, true, 1, 5, 99);
  const GeoPrimState state =
      GeoPrimState::FromImage(SGSM_firstVariableValue(SGSM_findModelVariable(part, "GeoPrimState")));
  EXPECT_EQ(state.GetAlphaBlendMode(), 2);
  EXPECT_TRUE(state.GetAlphaTestEnable());
  EXPECT_EQ(state.GetAlphaTestMethod(), 7);
  int32_t value = 0;
  EXPECT_TRUE(state.GetAlphaCompareValue(&value));
  EXPECT_EQ(value, 99);
  SGR_setPartDepth(part, false, false);
  // The image is looked up and read again after the change, instead of relying on the state object
  // made above.
  const GeoPrimState depth =
      GeoPrimState::FromImage(SGSM_firstVariableValue(SGSM_findModelVariable(part, "GeoPrimState")));
  EXPECT_EQ(depth.GetDepthTestMethod(), 8);
  EXPECT_EQ(depth.GetZWrite(), 0);
}

TEST_F(ModelsTest, TextureOverridesFindTheirTarAndWarnWithoutOne) {
  // The object writer puts the first four letters of the entry's name into the TAR image, and this
  // is the code the override is matched by.
  std::vector<uint8_t>& kit = Object("kit", 1.0f, {{"QVGL::TAR", "shrt", TAR::kImageSize}});
  ModelInstance* instance = SGSM_createModelInstance("play");
  ASSERT_NE(Add(instance, kit, "body"), nullptr);
  TextureOverride* found = SGSM_createTextureOverride(instance, FourCC("shrt"));
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found->target, nullptr);
  EXPECT_FALSE(found->disabled);
  SHAPE* shape = TAR::FallbackShape();
  SGSM_setTextureOverride(found, shape);
  EXPECT_EQ(found->target->GetShape(), shape);
  // An override is created even when no TAR matches, so callers get a valid pointer. It is marked
  // disabled, and setting a shape on it later has no effect and does no harm.
  TextureOverride* missing = SGSM_createTextureOverride(instance, FourCC("sock"));
  ASSERT_NE(missing, nullptr);
  EXPECT_TRUE(missing->disabled);
  EXPECT_EQ(Logged("warning: no TAR of target 'sock' could be found in object 'play'"), 1);
  SGSM_setTextureOverride(missing, shape);  // without effect
}

// Two people draw the same body model, each in his own kit: each instance's pages go back onto the
// shared model before its parts draw, whichever instance bound them last.
TEST_F(ModelsTest, InstancesSharingAModelDrawEachWithItsOwnPages) {
  std::vector<uint8_t> package =
      testkit::BigWriter().align(128).add("qvglrm.o", testkit::writeRenderMethodPackage()).build();
  ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
  // The pool has to exist before the two shapes are allocated from it below.
  SGSM_createTexturePool(1);
  testkit::ModelObjectSpec spec;
  testkit::ModelGroup& group = spec.models.emplace_back(testkit::ModelSpec{"body", {}}).groups.emplace_back();
  group.name = "body";
  testkit::ModelMesh& mesh = group.meshes.emplace_back();
  mesh.method = "DATexture";
  mesh.texture = "jrsy";
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.indices = {0, 1, 2};
  std::vector<uint8_t> image = testkit::writeModelObject(spec);
  TexturePage kits[2];
  ModelInstance* people[2] = {};
  for (int i = 0; i < 2; ++i) {
    kits[i].code = FourCC("jrsy");
    kits[i].inUse = true;
    kits[i].ownsPoolMemory = false;
    kits[i].image = SGSM_allocShape(8, 8, 125, 0);
    ASSERT_NE(kits[i].image, nullptr);
    people[i] = SGSM_createModelInstance("play");
    // Both instances pass the same address as the key, so they end up with one record and the same
    // textures. Without that sharing the test would show nothing.
    ASSERT_NE(SGSM_addPartModel(people[i], 0, 1, image.data(), image.data(), static_cast<uint32_t>(image.size()),
                                nullptr, "body", 1),
              nullptr);
    SGSM_attachTexturePage(people[i], &kits[i]);
    SGSM_setInstanceBounds(people[i], {0, 0, 0}, -1.0f);
    SGSM_sortInstanceParts(people[i]);
  }
  // One record, one model, one texture record "jrsy" for both.
  ASSERT_EQ(SGSM_getPart(people[0], 0)->model, SGSM_getPart(people[1], 0)->model);
  TextureOverride* jersey = SGSM_createTextureOverride(people[0], FourCC("jrsy"));
  ASSERT_NE(jersey, nullptr);
  ASSERT_NE(jersey->target, nullptr);
  EXPECT_EQ(jersey->target->GetShape(), kits[1].image);  // the last page attached
  SGR_beginFrame(true);
  // The shared texture holds the second kit at this point, so the first draw already has to switch
  // it. Going back to person 0 shows that the pages are bound at every draw, not just at the
  // first.
  for (int person : {0, 1, 0}) {
    SGSM_updateInstanceLod(people[person]);
    EXPECT_EQ(SGSM_drawInstanceLayer(people[person], 1), 1);
    EXPECT_EQ(jersey->target->GetShape(), kits[person].image) << "person " << person;
  }
  SGR_endFrame();
  // The model image and the kits are locals and would be gone before TearDown runs, so the order
  // is settled here: the objects that use the pages first, then the pages, then the pool they came
  // from.
  SGR_deleteAllObjects();
  for (TexturePage& kit : kits) SGSM_freePage(&kit);
  SGSM_destroyTexturePool();
  SGR_freeRenderMethodPackage();
}

TEST_F(ModelsTest, DeletingAllObjectsKeepsThePackageAndEmptiesThePools) {
  std::vector<uint8_t>& object = Object("pitch");
  ModelInstance* instance = SGSM_createModelInstance("stad");
  ASSERT_NE(Add(instance, object, "grnd"), nullptr);
  // The morph model is loaded from the same address as the part, and its hold on the record must
  // also be given up for the record count to reach 0.
  ASSERT_NE(SGSM_createMorphModel("face", object.data(), object.data(), static_cast<uint32_t>(object.size())), nullptr);
  SGR_deleteAllObjects();
  EXPECT_EQ(SGSM_getInstanceCount(), 0);
  EXPECT_EQ(SGSM_getPartCount(), 0);
  EXPECT_EQ(SGSM_getRecordCount(), 0);
  EXPECT_EQ(Logged("SGR: Deleted 1 objects"), 1);
  // Without the archive the package is not there, and says so.
  EXPECT_FALSE(SGR_loadRenderMethodPackage());
  EXPECT_EQ(SGR_getRenderMethodPackage(), nullptr);
}

TEST_F(ModelsTest, TheRenderMethodPackageOutlivesTheScenesObjects) {
  std::vector<uint8_t> archive =
      testkit::BigWriter().align(128).add("qvglrm.o", scenetest::modelObject("method", 1.0f, {})).build();
  // An archive without a member named qvglrm.o is refused, whatever else it contains.
  std::vector<uint8_t> noMember = testkit::BigWriter().add("other.o", std::string_view("x")).build();
  EXPECT_FALSE(SGR_takeRenderMethodPackage(noMember.data(), static_cast<uint32_t>(noMember.size()), nullptr));
  static int released = 0;
  // The lambda has to convert to a plain function pointer and cannot capture, hence the static
  // counter. Its initialiser runs once per process, so it is set again here in case the test is
  // repeated.
  released = 0;
  ASSERT_TRUE(SGR_takeRenderMethodPackage(archive.data(), static_cast<uint32_t>(archive.size()),
                                          [](void*) { ++released; }));
  ModelRecord* package = SGR_getRenderMethodPackage();
  ASSERT_NE(package, nullptr);
  std::vector<uint8_t>& object = Object("pitch");
  ModelInstance* instance = SGSM_createModelInstance("stad");
  ASSERT_NE(Add(instance, object, "grnd"), nullptr);
  // The package takes up a record like any model: one for it and one for the pitch.
  EXPECT_EQ(SGSM_getRecordCount(), 2);
  SGR_deleteAllObjects();
  EXPECT_EQ(SGSM_getRecordCount(), 1);
  EXPECT_EQ(SGR_getRenderMethodPackage(), package);
  EXPECT_TRUE(package->loader->IsResolved());
  // Freeing the package is what triggers the release function. The count of 1 below shows that
  // deleting the scene's objects did not already call it, or that it was not called twice.
  SGR_freeRenderMethodPackage();
  EXPECT_EQ(SGSM_getRecordCount(), 0);
  EXPECT_EQ(released, 1);
}

// A part whose file is loaded again gives its object up at once: a texture page finished before the new
// file arrives detaches every instance's textures, and neither that nor a draw may reach the old object.
TEST_F(ModelsTest, APartLoadedAgainLetsGoOfItsOldObjectUntilTheNewOneArrives) {
  std::vector<uint8_t>& first = Object("first", 1.0f, {{"Light", "l0", 112}});
  std::vector<uint8_t>& second = Object("second", 1.0f, {{"Light", "l0", 112}});
  ModelInstance* instance = SGSM_createModelInstance("play");
  PartModel* part = Add(instance, first, "Shirt");
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->model, nullptr);
  SGSM_setPartTexture(instance, FourCC("jrsy"), nullptr);
  SGSM_setInstanceBounds(instance, {0, 0, 0}, -1.0f);
  SGSM_updateInstanceLod(instance);
  ASSERT_EQ(SGSM_drawInstanceLayer(instance, 0), 1);

  // The part is found by the key of its object and its name. The part itself stays in the
  // instance, so the pointer held by the test remains valid; only what refers to the old object is
  // cleared.
  SGSM_resetPartModel(first.data(), "Shirt");
  EXPECT_EQ(part->model, nullptr);
  EXPECT_EQ(part->lightEntryCount, 0);
  EXPECT_FALSE(part->enabled);
  // Both calls go through the instances while this part has no model, and must pass over it.
  SGSM_detachAllTextures();
  SGSM_reattachAllTextures();
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 0), 0);

  // The new object comes with a new key. Its lighting kind is worked out afresh, and the part is
  // enabled again by this call alone, as the draw below shows without any further setup.
  ASSERT_TRUE(SGSM_replacePartModel(part, second.data(), second.data(), static_cast<uint32_t>(second.size()), nullptr));
  EXPECT_NE(part->model, nullptr);
  EXPECT_EQ(part->lightingKind, 1);
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 0), 1);
}

// A model drawn through the package's render methods fills the methods' buffers from its own image; once
// the scene's objects are deleted the image may be freed, and a later device reset (a new video mode)
// refills nothing from it.
TEST_F(ModelsTest, ADeletedModelsImageIsNotReadWhenTheDeviceIsReset) {
  std::vector<uint8_t> package =
      testkit::BigWriter().align(128).add("qvglrm.o", testkit::writeRenderMethodPackage()).build();
  ASSERT_TRUE(SGR_takeRenderMethodPackage(package.data(), static_cast<uint32_t>(package.size()), nullptr));
  testkit::ModelObjectSpec spec;
  testkit::ModelGroup& group = spec.models.emplace_back(testkit::ModelSpec{"quad", {}}).groups.emplace_back();
  group.name = "quad_STDCULLN";
  testkit::ModelMesh& mesh = group.meshes.emplace_back();
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.indices = {0, 1, 2};
  // Allocated by hand so that it can be freed in the middle of the test. Any later read of it then
  // touches freed memory, which a memory checker reports.
  auto* image = new std::vector<uint8_t>(testkit::writeModelObject(spec));
  ModelInstance* instance = SGSM_createModelInstance("test");
  ASSERT_NE(SGSM_addPartModel(instance, 0, 1, image->data(), image->data(), static_cast<uint32_t>(image->size()),
                              nullptr, "quad", 0),
            nullptr);
  SGSM_setInstanceBounds(instance, {0, 0, 0}, -1.0f);
  SGSM_sortInstanceParts(instance);
  SGR_beginFrame(true);
  SGSM_updateInstanceLod(instance);
  // This draw is needed for the test to mean anything: it is what makes the render method take its
  // vertices from the image.
  EXPECT_EQ(SGSM_drawInstanceLayer(instance, 1), 1);
  SGR_endFrame();
  SGR_deleteAllObjects();
  delete image;
  SGR_setVideoMode(320, 240, 32, 32, 24, 1);  // the device is reset and its buffers restored
  SGR_beginFrame(true);
  SGR_endFrame();
  // The package's bytes are a local vector too, so it is freed here, before they go out of scope.
  // TearDown frees it again, which must do nothing when no package is left.
  SGR_freeRenderMethodPackage();
}

}  // namespace
