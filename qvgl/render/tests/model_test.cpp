// Models arriving in an object, on the recording device: the twin's geoprims draw the enabled groups
// and the children, patches are written before a draw, morph targets change the stream data, and a
// damaged record is refused. On the OpenGL device offscreen: a model skinned by a vertex shader from a
// matrix palette, with a morph, compared with a golden image.
#include <cstring>
#include <string>

#include "fixture.h"
#include "pcode_fixture.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/effect.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/model.h"
#include "testkit/elf32_writer.h"
#include "testkit/golden_image.h"
#include "testkit/shader_assembler.h"

using namespace host::gfx;
using namespace pcode;

namespace {

using W = testkit::Elf32Writer;

const char* const kNames[] = {"Parameters", "State", "Vertices", "Indices", "World", nullptr};

std::vector<uint8_t> bytesOf(const Words& w) {
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

uint32_t fbits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A render method "m" of the five variables above: state by copy, a stream of 16-byte vertices, 16-bit
// indices, the world transform, an indexed draw. Returns its typed symbol.
int addRenderMethod(W& w) {
  const Words code =
      block({program({op(69, {1, 0xFFFFFFFFu}), op(1), op(33), stream(0, 16, 66), indices(), op(51, {4}), op(48)})});
  const int pcode = w.Section(".pcode", bytesOf(code));
  const int effectData = w.Section(".effect", bytesOf(effect(1, {1})));
  std::vector<uint8_t> texts;
  for (int i = 0; kNames[i]; ++i) texts.insert(texts.end(), kNames[i], kNames[i] + std::strlen(kNames[i]) + 1);
  const int strings = w.Section(".names", texts);
  const int names = w.Section(".namelist", std::vector<uint8_t>(6 * 4, 0));
  const int record = w.Section(".rm", std::vector<uint8_t>(52, 0));
  w.Word(record, 40, 0xFFFFFFFFu);
  w.Relocation(record, 0, W::kR32, w.Symbol("pcode", pcode, 0));
  w.Relocation(record, 8, W::kR32, w.Symbol("effect", effectData, 0));
  w.Relocation(record, 20, W::kR32, w.Symbol("namelist", names, 0));
  uint32_t at = 0;
  for (int i = 0; kNames[i]; ++i) {
    w.Relocation(names, 4u * static_cast<uint32_t>(i), W::kR32, w.Symbol("name" + std::to_string(i), strings, at));
    at += static_cast<uint32_t>(std::strlen(kNames[i]) + 1);
  }
  return w.Symbol(W::Typed("RenderMethod", "m"), record, 0);
}

// The data section of the models, word by word, with pointers as relocations to symbols placed in it.
struct ModelData {
  explicit ModelData(W& writer) : w(writer) {}
  W& w;
  int section = 0;
  std::vector<uint8_t> d = std::vector<uint8_t>(2048, 0);
  struct Pointer {
    uint32_t at, target;
  };
  std::vector<Pointer> pointers;
  std::vector<std::pair<uint32_t, int>> symbolPointers;
  void Put(uint32_t at, uint32_t v) { std::memcpy(&d[at], &v, 4); }
  void Point(uint32_t at, uint32_t target) { pointers.push_back({at, target}); }
  void PointSymbol(uint32_t at, int symbol) { symbolPointers.push_back({at, symbol}); }
  void Text(uint32_t at, const char* s) { std::memcpy(&d[at], s, std::strlen(s) + 1); }
  void Finish() {
    section = w.Section(".models", d);
    for (size_t i = 0; i < pointers.size(); ++i)
      w.Relocation(section, pointers[i].at, W::kR32, w.Symbol("p" + std::to_string(i), section, pointers[i].target));
    for (const auto& p : symbolPointers) w.Relocation(section, p.first, W::kR32, p.second);
  }
};

enum class Damage {
  None,
  MethodIsData,
  PatchOutside,
  VerticesPastTheSection,
  // The render-state and texture records the model names from outside its image.
  RecordsMadeAtLoad,    // a state made from a text, a texture group of two sets with a TAR per set
  StateIsAConstant,     // the state slot names a constant of the game, not a state
  StateInTheImage,      // the state slot names bytes of the image
  StateIsATexture,      // the state slot names a TAR
  TextureIsAConstant,   // the texture group names a constant of the game
  TextureArrayTooShort,  // one TAR where the group wants one per set
  ChildLoop              // the child lists the parent as its own child
};

// Models "parent" (two groups "legs" and "head", the first enabled, a child in its first list, a patch,
// a morph target) and "child" (no groups), drawing 3 vertices through "m".
std::vector<uint8_t> modelObject(Damage damage, uint32_t* modelsOffset) {
  W w;
  const int method = addRenderMethod(w);
  ModelData m(w);
  // One render-method entry at `at`: the method and the five slots.
  auto entry = [&](uint32_t at) {
    if (damage == Damage::MethodIsData) m.Point(at, 660);
    else m.PointSymbol(at, method);
    m.Put(at + 4, 1), m.Point(at + 8, 660);     // Parameters
    m.Put(at + 12, 1);                           // State: none, unless a case names one
    if (damage == Damage::RecordsMadeAtLoad)
      m.PointSymbol(at + 16, w.Symbol(W::Typed("QVGL::GeoPrimState", "RUNTIME_ALLOC::SetCullEnable=true")));
    if (damage == Damage::StateIsAConstant) m.PointSymbol(at + 16, w.Symbol("&elsewhere"));
    if (damage == Damage::StateInTheImage) m.Point(at + 16, 1020);
    if (damage == Damage::StateIsATexture)
      m.PointSymbol(at + 16, w.Symbol(W::Typed("QVGL::TAR", "RUNTIME_ALLOC::SHAPENAME=abcd,1")));
    m.Put(at + 20, damage == Damage::VerticesPastTheSection ? 65536 : 3), m.Point(at + 24, 728);  // Vertices
    m.Put(at + 28, 3), m.Point(at + 32, 784);   // Indices
    m.Put(at + 36, 1), m.Point(at + 40, 792);   // World
  };
  // The parent.
  m.Put(8, 1);  // one set
  m.Put(156, 2);
  m.Point(160, 512);
  m.Point(164, 256);  // the child, drawn with the parent's matrix
  m.Point(184, 860);
  m.Point(196, 520);
  m.Put(200, 1);
  m.Point(204, 540);
  m.Point(208, 976);
  m.Point(212, 896);
  m.Point(512, 1500), m.Point(516, 1505);
  m.Text(1500, "legs"), m.Text(1505, "head");
  m.d[520 + 4 + 2] = 1;  // "legs" enabled, "head" not
  m.Put(540 + 4, 1);
  entry(540 + 8);
  m.Put(540 + 52, 0);
  // The child: no groups, one entry.
  m.Put(256 + 8, 1);
  m.Put(256 + 200, 1);
  m.Point(256 + 204, 600);
  m.Put(600 + 4, 1);
  entry(600 + 8);
  if (damage == Damage::ChildLoop) m.Point(256 + 164, 0);
  // Draw parameters, vertices (base copy, set 0, changed flag), indices, world.
  m.Put(660, 3), m.Put(664, 3);
  for (uint32_t v = 0; v < 3; ++v) {
    for (uint32_t copy : {680u, 728u}) {
      m.Put(copy + 16 * v, fbits(static_cast<float>(v)));
      m.Put(copy + 16 * v + 12, 0xFFFFFF10u);
    }
  }
  m.d[784] = 0, m.d[786] = 1, m.d[788] = 2;
  for (int i = 0; i < 4; ++i) m.Put(792 + 20 * i, fbits(1.0f));
  // Morph weights: group "face", one stream (key 7, 3 vertices of 16 bytes, one copy).
  m.Point(860 + 4, 1510), m.Text(1510, "face");
  m.Put(860 + 8, 1);
  m.Put(860 + 12, 7), m.Put(860 + 16, 3 | (32u << 16)), m.Put(860 + 20, 48), m.Point(860 + 24, 728);
  // Morph targets: "face", one block of weight 0 (0.5), two channels of 8-bit deltas on the blue byte:
  // one of the stream's 3 vertices, one of 2 (another vertex count: skipped).
  m.Point(896 + 8, 1000), m.Put(1000, fbits(0.5f));
  m.Put(896 + 16, 1);
  m.Point(896 + 20, 1510), m.Put(896 + 24, 1);
  m.Put(896 + 28, 0), m.Put(896 + 32, 2);
  const uint32_t header8 = 1u << 30 | 1u << 28;
  m.Put(896 + 36, header8 | 3), m.Put(896 + 40, 3), m.Put(896 + 44, 12), m.Put(896 + 48, 7);
  m.d[896 + 52] = 3, m.d[896 + 53] = static_cast<uint8_t>(-3);
  m.Put(896 + 56, header8 | 2), m.Put(896 + 60, 2), m.Put(896 + 64, 12), m.Put(896 + 68, 7);
  m.d[896 + 72] = 50, m.d[896 + 73] = 50;
  // One patch: the word at 1020 becomes 0x1234 before each draw.
  m.Put(976, 1);
  if (damage == Damage::PatchOutside) m.PointSymbol(980, w.Symbol("&elsewhere"));
  else m.Point(980, 1020);
  m.Put(984, 0x1234);
  // A texture group "kit" of one TAR, one per set, over two sets.
  if (damage == Damage::RecordsMadeAtLoad || damage == Damage::TextureIsAConstant ||
      damage == Damage::TextureArrayTooShort) {
    m.Put(8, 2);
    m.Point(188, 1040), m.Point(1040, 1520), m.Text(1520, "kit");
    m.Put(1044, 1);
    if (damage == Damage::TextureIsAConstant) m.PointSymbol(1048, w.Symbol("&elsewhere"));
    else
      m.PointSymbol(1048, w.Symbol(W::Typed("QVGL::TAR", damage == Damage::TextureArrayTooShort
                                                            ? "RUNTIME_ALLOC::SHAPENAME=abcd,1"
                                                            : "RUNTIME_ALLOC::SHAPENAME=abcd,2")));
    m.d[1052] = 1, m.d[1054] = 1;  // one bit, set: per set
  }
  m.Finish();
  w.Symbol(W::Typed("Model", "parent"), m.section, 0);
  w.Symbol(W::Typed("Model", "child"), m.section, 256);
  std::vector<uint8_t> image = w.Build();
  *modelsOffset = w.SectionOffset(m.section);
  return image;
}

uint32_t g_elsewhere[4];
void* elsewhere(const char* name, bool* found) {
  *found = std::strcmp(name, "&elsewhere") == 0;
  return *found ? g_elsewhere : nullptr;
}

class ModelTest : public ObjectTest {
 protected:
  void Load(Damage damage = Damage::None) {
    image = modelObject(damage, &modelsOffset);
    ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), elsewhere)) << loader.GetError();
    void* p = nullptr;
    ASSERT_TRUE(loader.GetAddr("Model", "parent", &p));
    parent = static_cast<Model*>(p);
    ASSERT_TRUE(loader.GetAddr("Model", "child", &p));
    child = static_cast<Model*>(p);
  }
  void TearDown() override {
    loader.Unload();
    ObjectTest::TearDown();
  }
  // The bytes of the loaded image at an offset of the models' section.
  uint8_t* At(uint32_t offset) { return image.data() + modelsOffset + offset; }
  uint32_t Word(uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, At(offset), 4);
    return v;
  }

  std::vector<uint8_t> image;
  uint32_t modelsOffset = 0;
  DynamicLoader loader;
  Model* parent = nullptr;
  Model* child = nullptr;
  Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

}  // namespace

TEST_F(ModelTest, AModelDrawsItsEnabledGroupsAndItsChildrenAndWritesItsPatches) {
  Open();
  Load();
  ASSERT_NE(parent, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_FALSE(parent->IsRefused());
  EXPECT_EQ(parent->GetGroupCount(), 2);
  EXPECT_EQ(parent->GetGeoPrimCount(), 1u);
  EXPECT_EQ(parent->GetLastDrawnFrame(), g_frameCounter - 5);
  EXPECT_EQ(Model::FromRecord(At(0)), parent);

  size_t mark = script.Mark();
  EXPECT_TRUE(parent->Render(identity));
  // The parent's enabled group and the child: two draws of three vertices read from the image.
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 2u);
  EXPECT_EQ(Word(1020), 0x1234u);
  EXPECT_EQ(parent->GetLastDrawnFrame(), g_frameCounter);

  // Every group disabled: only the child draws.
  uint8_t* legs = parent->FindGroup("legs");
  ASSERT_EQ(legs, At(520 + 4));
  EXPECT_EQ(parent->FindGroup("head"), At(520 + 8));
  EXPECT_EQ(parent->FindGroup("arms"), nullptr);
  legs[2] = 0;
  mark = script.Mark();
  EXPECT_TRUE(parent->Render(identity));
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
}

TEST_F(ModelTest, MorphsAddWeightedDeltasAndSkipChannelsOfAnotherVertexCount) {
  Open();
  Load();
  parent->ApplyMorphs();
  // 0.5 x 3 adds 1 (truncated), 0.5 x -3 adds -1; the third vertex has no delta; the channel of two
  // vertices changes nothing (it would have added 25).
  EXPECT_EQ(Word(728 + 12), 0xFFFFFF11u);
  EXPECT_EQ(Word(728 + 28), 0xFFFFFF0Fu);
  EXPECT_EQ(Word(728 + 44), 0xFFFFFF10u);
  EXPECT_EQ(Word(776) & 1u, 1u);  // the stream's changed flag
  parent->RestoreMorphBase();
  EXPECT_EQ(Word(728 + 12), 0xFFFFFF10u);
  EXPECT_EQ(Word(728 + 28), 0xFFFFFF10u);

  EXPECT_EQ(parent->RunMorphCommand("Morph"), 2);
  EXPECT_EQ(parent->RunMorphCommand("ClearMorph"), 2);
  EXPECT_EQ(parent->RunMorphCommand("Other"), 0);
  EXPECT_EQ(parent->RunMorphCommand(nullptr), 0);
}

TEST_F(ModelTest, DamagedModelsAreRefusedAndDrawNothing) {
  Open();
  const struct {
    Damage damage;
    const char* why;
  } cases[] = {{Damage::MethodIsData, "render-method table"},
               {Damage::PatchOutside, "patch"},
               {Damage::StateIsAConstant, "names no render-state record"},
               {Damage::StateInTheImage, "bytes of its image"},
               {Damage::StateIsATexture, "names no render-state record"},
               {Damage::TextureIsAConstant, "names no TAR"},
               {Damage::TextureArrayTooShort, "one element per set"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    g_reports.clear();
    Load(c.damage);
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->IsRefused());
    EXPECT_TRUE(reported("Model 'parent'"));
    EXPECT_TRUE(reported(c.why));
    const size_t mark = script.Mark();
    EXPECT_FALSE(parent->Render(identity));
    EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 0u);
    loader.Unload();
  }
}

TEST_F(ModelTest, AChildListLeadingBackToItsParentIsCut) {
  Open();
  Load(Damage::ChildLoop);
  // Parent and child draw once each, every frame; the way back to the parent is reported once.
  for (int frame = 0; frame < 2; ++frame) {
    const size_t mark = script.Mark();
    EXPECT_TRUE(parent->Render(identity));
    EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 2u);
  }
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_TRUE(reported("lead back"));
}

TEST_F(ModelTest, RecordsMadeAtLoadAreTakenAndUsed) {
  Open();
  Load(Damage::RecordsMadeAtLoad);
  ASSERT_NE(parent, nullptr);
  EXPECT_FALSE(parent->IsRefused());
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
  // The state made from its text is the one drawn with: culling on.
  const size_t mark = script.Mark();
  EXPECT_TRUE(parent->Render(identity));
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 2u);
  bool culled = false;
  for (size_t i = mark; i < script.Log().size(); ++i)
    culled |= script.Log()[i].op == Op::SetRenderState && script.Log()[i].args[0] == RS_CULLMODE &&
              script.Log()[i].args[1] == CULL_CCW;
  EXPECT_TRUE(culled);
  // The group's TARs, one per set, all take the shape.
  const uint8_t* kit = parent->FindTextureGroup("kit");
  ASSERT_NE(kit, nullptr);
  EXPECT_TRUE(parent->SetTextureGroupShape(kit, nullptr));
  EXPECT_FALSE(parent->SetTexture("other", nullptr));
}

TEST_F(ModelTest, ASlotReadsNoMoreThanItsSectionHolds) {
  Open();
  Load(Damage::VerticesPastTheSection);
  ASSERT_EQ(parent->GetGeoPrim(0)->slots[2].count, 65536);
  EXPECT_LT(parent->GetGeoPrim(0)->slots[2].bytes, 65536u * 16);
  const size_t mark = script.Mark();
  parent->Render(identity);
  // The child's three vertices are sent; the parent's 65,536 are not read at all.
  for (size_t i = mark; i < script.Log().size(); ++i) {
    if (script.Log()[i].op == Op::LockBuffer) {
      EXPECT_LE(script.Log()[i].args[2], 3u * 16 * 4);
    }
  }
}

TEST(ModelDataTableTest, EntriesAreFoundByTheStartOfTheirTypeNames) {
  W w;
  ModelData m(w);
  // A table of five entries, the count's upper bits set (they are not part of it), then one entry
  // claimed past the section's end.
  const char* types[] = {"Light0", "GeoPrimState", "ComputationIndex", "Light1", "Lightning"};
  m.Put(4, 0xF0000006u);
  for (uint32_t i = 0; i < 5; ++i) {
    m.Point(8 + 8 * i, 1600 + 20 * i);
    m.Text(1600 + 20 * i, types[i]);
    m.Put(12 + 8 * i, 100 + i);
  }
  m.d.resize(1720);
  m.Put(1720 - 16 + 4, 5);  // a second table, at the section's end, that claims five entries
  m.Finish();
  std::vector<uint8_t> image = w.Build();
  // Six entries claimed: five fit, the sixth would run past the section's end (1,720 bytes).
  const uint32_t offset = w.SectionOffset(m.section);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  const uint8_t* table = image.data() + offset;
  const uint8_t* end = ModelDataTable::End(&loader, table);
  ASSERT_EQ(end, table + 8 + 8 * 6);  // the sixth entry is inside the section: zero words
  EXPECT_EQ(ModelDataTable::FindFirst(&loader, table, "Light"), table + 8);
  EXPECT_EQ(ModelDataTable::FindEnd(&loader, table, "Light"), table + 8 + 8 * 5);
  EXPECT_EQ(ModelDataTable::FindFirst(&loader, table, "GeoPrimState"), table + 16);
  EXPECT_EQ(ModelDataTable::FindEnd(&loader, table, "ComputationIndex"), table + 32);
  EXPECT_EQ(ModelDataTable::FindFirst(&loader, table, "Texture"), end);
  EXPECT_EQ(ModelDataTable::FindEnd(&loader, table, "Texture"), end);
  // A table whose count runs past its section ends with the last entry inside it.
  const uint8_t* late = image.data() + offset + 1720 - 16;
  EXPECT_EQ(ModelDataTable::End(&loader, late), late + 16);
  loader.Unload();
}

// --- A skinned model with a morph on the OpenGL device ----------------------------------------------

namespace {

const char* const kSkinNames[] = {"Parameters", "State", "Bones", "Palette", "MVPMatrix", "Vertices", "Indices", nullptr};

// A render method "skin": the palette of two matrices (opcode 28 with two single-matrix entries, 19
// uploading them from c10), the model-view-projection matrix at c0, a stream of 20-byte vertices
// (position, bone register offset, colour) and a vertex shader that moves each vertex by its bone.
int addSkinningMethod(W& w) {
  const Words code = block({program({op(69, {0, 0xFFFFFFFFu}), op(1), op(1), op(28, {0, 0, 2}), op(19, {10, 32}),
                                     op(35, {0}), stream(0, 20, 0), indices(), op(48)})});
  const std::vector<uint32_t> shader = testkit::VertexShaderTokens(R"(
    vs.1.1
    mov a0.x, v1.x
    m4x4 r0, v0, c[a0.x + 10]   ; the bone's matrix
    m4x4 oPos, r0, c0
    mov oD0, v2
  )");
  Words fx = {1, 0, 5, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), vsd_reg(1, VSDT_FLOAT1), vsd_reg(2, VSDT_COLOR), VSD_END,
              1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 6, static_cast<uint32_t>(shader.size())};
  fx.insert(fx.end(), shader.begin(), shader.end());
  fx.insert(fx.end(), {7u, 0u});
  Words stages = defaultStageBlock();
  stages[1 + TextureStageBlock::kColourOp] = TOP_SELECTARG1;
  stages[1 + TextureStageBlock::kColourArg1] = TA_DIFFUSE;
  stages[1 + TextureStageBlock::kAlphaOp] = TOP_SELECTARG1;
  stages[1 + TextureStageBlock::kAlphaArg1] = TA_DIFFUSE;
  fx.insert(fx.end(), stages.begin(), stages.end());
  const int pcode = w.Section(".pcode", bytesOf(code));
  const int effectData = w.Section(".effect", bytesOf(fx));
  std::vector<uint8_t> texts;
  for (int i = 0; kSkinNames[i]; ++i)
    texts.insert(texts.end(), kSkinNames[i], kSkinNames[i] + std::strlen(kSkinNames[i]) + 1);
  const int strings = w.Section(".names", texts);
  const int names = w.Section(".namelist", std::vector<uint8_t>(8 * 4, 0));
  const int record = w.Section(".rm", std::vector<uint8_t>(52, 0));
  w.Word(record, 40, 0xFFFFFFFFu);
  w.Relocation(record, 0, W::kR32, w.Symbol("pcode", pcode, 0));
  w.Relocation(record, 8, W::kR32, w.Symbol("effect", effectData, 0));
  w.Relocation(record, 20, W::kR32, w.Symbol("namelist", names, 0));
  uint32_t at = 0;
  for (int i = 0; kSkinNames[i]; ++i) {
    w.Relocation(names, 4u * static_cast<uint32_t>(i), W::kR32, w.Symbol("name" + std::to_string(i), strings, at));
    at += static_cast<uint32_t>(std::strlen(kSkinNames[i]) + 1);
  }
  return w.Symbol(W::Typed("RenderMethod", "skin"), record, 0);
}

// Model "body": two quads, the first on bone 0 (moved left and down), the second on bone 1 (turned a
// quarter and moved right); a morph target "stretch" pulls one corner of the second quad outwards.
std::vector<uint8_t> skinnedModelObject(uint32_t* modelsOffset) {
  W w;
  const int method = addSkinningMethod(w);
  ModelData m(w);
  m.Put(8, 1);
  m.Put(200, 1);
  m.Point(204, 300);
  m.Point(184, 1200);
  m.Point(212, 1300);
  // The render-method table: one entry of seven slots.
  m.Put(304, 1);
  m.PointSymbol(308, method);
  const uint32_t slots[7][2] = {{1, 400}, {1, 0}, {2, 420}, {2, 460}, {1, 600}, {8, 840}, {12, 1040}};
  for (uint32_t v = 0; v < 7; ++v) {
    m.Put(312 + 8 * v, slots[v][0]);
    if (slots[v][1]) m.Point(316 + 8 * v, slots[v][1]);
  }
  m.Put(400, 12), m.Put(404, 8);
  // Bone descriptors: entry 0 takes matrix 0, entry 1 matrix 1.
  m.Put(420, 0), m.Put(436, 1);
  // Matrix 0: a move by (-0.45, -0.2); matrix 1: a quarter turn and a move by (0.45, 0.1).
  const float palette[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.45f, -0.2f, 0, 1},
                                {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.45f, 0.1f, 0, 1}};
  for (int k = 0; k < 16; ++k) m.Put(460 + 4 * k, fbits(palette[0][k])), m.Put(524 + 4 * k, fbits(palette[1][k]));
  for (int i = 0; i < 4; ++i) m.Put(600 + 20 * i, fbits(1.0f));
  // Vertices: the base copy at 680, the drawn copy at 840, the changed flag after it (at 1000).
  const float corners[4][2] = {{-0.3f, 0.3f}, {0.3f, 0.3f}, {-0.3f, -0.3f}, {0.3f, -0.3f}};
  for (uint32_t copy : {680u, 840u})
    for (uint32_t v = 0; v < 8; ++v) {
      const uint32_t at = copy + 20 * v;
      m.Put(at, fbits(corners[v % 4][0])), m.Put(at + 4, fbits(corners[v % 4][1])), m.Put(at + 8, fbits(0.5f));
      m.Put(at + 12, fbits(v < 4 ? 0.0f : 4.0f));  // the bone's first register, relative to c10
      m.Put(at + 16, v < 4 ? 0xFFE04020u : 0xFF20C060u);
    }
  const uint16_t quads[12] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6};
  std::memcpy(&m.d[1040], quads, sizeof(quads));
  // Morph weights: group "stretch", the vertex stream (key 1, 8 vertices of 20 bytes, one copy).
  m.Point(1204, 1500), m.Text(1500, "stretch");
  m.Put(1208, 1);
  m.Put(1212, 1), m.Put(1216, 8 | (40u << 16)), m.Put(1220, 160), m.Point(1224, 840);
  // Morph target "stretch": weight 0 of the array (1.0), a channel of three floats per vertex moving
  // vertex 5 by (0.2, 0.15, 0).
  m.Point(1300 + 8, 1480), m.Put(1480, fbits(1.0f));
  m.Put(1300 + 16, 1);
  m.Point(1300 + 20, 1500), m.Put(1300 + 24, 1);
  m.Put(1300 + 28, 0), m.Put(1300 + 32, 1);
  m.Put(1300 + 36, 3u << 30 | 96), m.Put(1300 + 40, 8), m.Put(1300 + 44, 0), m.Put(1300 + 48, 1);
  m.Put(1300 + 52 + 12 * 5, fbits(0.2f)), m.Put(1300 + 56 + 12 * 5, fbits(0.15f));
  m.Finish();
  w.Symbol(W::Typed("Model", "body"), m.section, 0);
  std::vector<uint8_t> image = w.Build();
  *modelsOffset = w.SectionOffset(m.section);
  return image;
}

using GlModelTest = OffscreenRenderTest;

}  // namespace

TEST_F(GlModelTest, ASkinnedModelWithAMorphMatchesTheGoldenImage) {
  uint32_t offset = 0;
  std::vector<uint8_t> image = skinnedModelObject(&offset);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  void* p = nullptr;
  ASSERT_TRUE(loader.GetAddr("Model", "body", &p));
  auto* body = static_cast<Model*>(p);
  ASSERT_FALSE(body->IsRefused());
  ASSERT_TRUE(loader.GetAddr("RenderMethod", "skin", &p));
  EXPECT_EQ(static_cast<RenderMethod*>(p)->GetEffect()->GetSelectedIndex(0), 0);  // the vertex shader
  body->ApplyMorphs();
  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 64, 64, 0.0f, 1.0f);
  v->SetClearColour(0xFF000000u);
  const Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  display->BeginFrame();
  v->Begin();
  v->Clear(3);
  EXPECT_TRUE(body->Render(identity));
  v->End();
  display->EndFrame();
  const testkit::Image picture = Grab(64, 64);
  loader.Unload();
  ASSERT_EQ(picture.width, 64);
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
  // The first quad moved left and down (its middle at x -0.45, y -0.2: pixel 17, 38), the second
  // right and up (pixel 46, 29); the middle of the picture stays clear.
  EXPECT_EQ(picture.At(17, 38), 0xFFE04020u);
  EXPECT_EQ(picture.At(46, 29), 0xFF20C060u);
  EXPECT_EQ(picture.At(32, 60), 0xFF000000u);
  const testkit::GoldenResult r = testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/skinned_morph_model.png");
  EXPECT_TRUE(r.ok) << r.message;
}
