// Models arriving in an object, on the recording device: the twin's geoprims draw the enabled groups
// and the children, patches are written before a draw, morph targets change the stream data, and a
// damaged record is refused.
#include <cstring>
#include <string>

#include "fixture.h"
#include "pcode_fixture.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/model.h"
#include "testkit/elf32_writer.h"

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

enum class Damage { None, MethodIsData, PatchOutside, VerticesPastTheSection };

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
    m.Put(at + 12, 1);                           // State: none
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
  for (Damage damage : {Damage::MethodIsData, Damage::PatchOutside}) {
    SCOPED_TRACE(static_cast<int>(damage));
    g_reports.clear();
    Load(damage);
    ASSERT_NE(parent, nullptr);
    EXPECT_TRUE(parent->IsRefused());
    EXPECT_TRUE(reported("Model 'parent'"));
    const size_t mark = script.Mark();
    EXPECT_FALSE(parent->Render(identity));
    EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 0u);
    loader.Unload();
  }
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
