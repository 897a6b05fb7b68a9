// Render methods and their Pcode on the recording device: construction and copies, the interpreter's
// slots, streams, transforms and passes, and the checks of damaged blocks.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "fixture.h"
#include "pcode_fixture.h"
#include "qvgl/render/effect.h"
#include "qvgl/render/loader.h"
#include "testkit/elf32_writer.h"

using namespace host::gfx;
using namespace pcode;

namespace {

const char* const kNames[] = {"Parameters", "State", "Vertices", "Indices", "World", nullptr};

// Fixed-function program: state by copy, a dynamic stream, dynamic indices, the world transform,
// an indexed draw whose primitives come from the index count.
Words fixedProgram(uint32_t drawCode = 48) {
  return program({op(69, {1, 0xFFFFFFFFu}), op(1), op(33), stream(0, 16, 66), indices(), op(51, {4}), op(drawCode)});
}

struct Vertex {
  float x, y, z;
  uint32_t colour;
};

class RenderMethodTest : public ObjectTest {
 protected:
  void SetUp() override {
    // The states the methods last set outlive a device; a test starts from the program's first ones.
    g_renderMethodStates = RenderMethodStates{};
    ObjectTest::SetUp();
  }
  void TearDown() override {
    for (RenderMethod* m : made) delete m;
    made.clear();
    ObjectTest::TearDown();
  }
  // The method draws from the caller's words, which live as long as the test.
  RenderMethod* Make(const Words& codeIn, const Words& fxIn, const char* const* names = kNames) {
    Words& code = words.emplace_back(codeIn);
    Words& fx = words.emplace_back(fxIn);
    RenderMethod* m = new RenderMethod(code.data(), static_cast<uint32_t>(code.size()), fx.data(), fx.size() * 4,
                                       names, 1, "test");
    made.push_back(m);
    return m;
  }
  // A draw of n vertices and m indices through the fixed program's variables.
  void Fill(Draw& d, uint32_t n, uint32_t m) {
    vertices.assign(n, Vertex{0, 0, 0, 0xFFFFFFFFu});
    idx.assign(m, 0);
    d.slots.assign(5, GeoPrimSlot{0, nullptr});
    d.slots[1] = {1, &state};
    d.slots[2] = {static_cast<int32_t>(n), vertices.data()};
    d.slots[3] = {static_cast<int32_t>(m), idx.data()};
    d.slots[4] = {1, &world};
    d.params[0] = static_cast<int32_t>(m);
    d.params[1] = static_cast<int32_t>(n);
  }

  std::vector<RenderMethod*> made;
  std::deque<Words> words;
  std::vector<Vertex> vertices;
  std::vector<uint16_t> idx;
  GeoPrimState state;
  Matrix world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

TEST_F(RenderMethodTest, StaticMethodsAreBuiltAtTheFirstDeviceAndSlotsRunTheirTechniquesProgram) {
  // Technique 0 (group 1) serves slots 0 and 1; technique 1 (group 2) slot 2.
  Words code = block({fixedProgram(48), fixedProgram(16)});
  Words fx = effect(3, {1, 2});
  RenderMethod* m = Make(code, fx);
  m->SetTechniqueVariable(4);  // the first 16 bits of "World" choose the slot
  EXPECT_FALSE(m->IsConstructed());
  Open();
  ASSERT_TRUE(m->IsConstructed());
  ASSERT_EQ(m->GetProgramSlots(), 3u);
  uint32_t* own = m->GetPcode();
  EXPECT_EQ(m->GetProgram(0), own);
  EXPECT_EQ(m->GetProgram(1), own);
  EXPECT_EQ(m->GetProgram(2), own + fixedProgram(48).size());
  EXPECT_EQ(RenderMethod::FindProgram(2, own, static_cast<uint32_t>(code.size())), nullptr);
  EXPECT_EQ(RenderMethod::FindProgram(-1, own, static_cast<uint32_t>(code.size())), nullptr);

  Draw d;
  Fill(d, 6, 6);
  d.slots[4].data = nullptr;  // slot 0 without a technique value
  m->SetTechniqueVariable(-1);
  GeoPrim g = d.geoprim(m);
  size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitive, 4), 2u);  // 6 indices of a triangle list
  // Slot 2 runs the plain draw of the primitive-count parameter.
  Matrix choose = world;  // read as a matrix too
  const int16_t two = 2;
  std::memcpy(&choose, &two, 2);
  d.slots[4] = {1, &choose};
  d.params[2] = 7;
  m->SetTechniqueVariable(4);
  g = d.geoprim(m);
  mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 0u);
  EXPECT_EQ(script.Count(Op::DrawPrimitive, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawPrimitive, 2), 7u);
}

TEST_F(RenderMethodTest, APlaceholderKeepsLaterVariablesInTheirSlots) {
  // Slot 1 ("State") is not used: a 1 stands in its place and the stream still reads slot 2.
  Words code = block({program({op(69, {1, 0}), op(1), op(1), stream(0, 16, 66), indices(), op(1), op(48)})});
  Words fx = effect(1, {1});
  RenderMethod* m = Make(code, fx);
  Open();
  Draw d;
  Fill(d, 9, 9);
  d.slots[1] = {0, nullptr};
  GeoPrim g = d.geoprim(m);
  const size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::CreateVertexBuffer, 0), 4u * 9 * 16);  // four times the need
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitive, 4), 3u);
}

TEST_F(RenderMethodTest, DynamicBuffersGrowFourfoldAndUnchangedDataIsNotCopied) {
  Words code = block({fixedProgram()});
  Words fx = effect(1, {1});
  RenderMethod* m = Make(code, fx);
  Open();
  Draw d;
  Fill(d, 3, 3);
  GeoPrim g = d.geoprim(m);
  m->Render(g);
  // Unchanged: bound, not written.
  d.params[3] = 1;
  g = d.geoprim(m);
  size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::LockBuffer, mark), 0u);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 0u);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  // Four times the first count fits the buffer made; one vertex more replaces it.
  d.params[3] = 0;
  Fill(d, 12, 12);
  g = d.geoprim(m);
  mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 0u);
  EXPECT_GE(script.Count(Op::LockBuffer, mark), 1u);
  Fill(d, 13, 12);
  g = d.geoprim(m);
  mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::CreateVertexBuffer, 0), 4u * 13 * 16);
}

TEST_F(RenderMethodTest, ScreenSpaceWorldSetsIdentityViewAndProjectionOnce) {
  Words code = block({program({op(69, {1, 0}), op(1), op(33), stream(0, 16, 66), indices(), op(62, {4}), op(62, {4}),
                               op(48)})});
  const char* const names[] = {"Parameters", "State", "Vertices", "Indices", "World", "Spare", nullptr};
  Words fx = effect(1, {1});
  RenderMethod* m = Make(code, fx, names);
  Open();
  Draw d;
  Fill(d, 3, 3);
  d.slots.push_back({0, nullptr});
  GeoPrim g = d.geoprim(m);
  size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_WORLD, mark), 2u);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_VIEW, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_PROJECTION, mark), 1u);
  // Still identity at the next draw; forgotten once something else set the transforms.
  mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_VIEW, mark), 0u);
  QVGL::ForgetIdentityViewProjection();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_VIEW, mark), 1u);
}

TEST_F(RenderMethodTest, PassSubProgramsRunPerPassAndEveryPassDraws) {
  // Three passes, sub-programs for two: the third pass reruns nothing and still draws.
  Words sub = join({op(76, {0, 16, 66, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0, 0, 0, 2, 0xFFFFFFFFu}), op(51, {4}),
                    op(68), op(51, {4}), op(68)});
  Words pass = {(67u << 16) | static_cast<uint32_t>(sub.size() + 1)};
  pass.insert(pass.end(), sub.begin(), sub.end());
  Words code = block({program({op(69, {1, 0}), op(1), op(33), op(1), indices(), op(1), pass})});
  Words fx = effect(1, {1}, 3);
  RenderMethod* m = Make(code, fx);
  Open();
  ASSERT_FALSE(m->IsRefused());
  Draw d;
  Fill(d, 6, 6);
  GeoPrim g = d.geoprim(m);
  const size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 3u);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_WORLD, mark), 2u);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 1u);
}

TEST_F(RenderMethodTest, ACopyMadeBeforeTheDeviceRendersAfterItAndLeavesTheParentsEffect) {
  Words code = block({fixedProgram()});
  Words fx = effect(1, {1});
  RenderMethod* parent = Make(code, fx);
  RenderMethod* copy = new RenderMethod(parent);
  made.push_back(copy);
  EXPECT_FALSE(copy->IsConstructed());
  Open();
  ASSERT_TRUE(copy->IsConstructed());
  EXPECT_EQ(copy->GetEffect(), parent->GetEffect());
  EXPECT_NE(copy->GetPcode(), parent->GetPcode());  // its own block, its own buffers
  Draw d;
  Fill(d, 3, 3);
  GeoPrim g = d.geoprim(copy);
  size_t mark = script.Mark();
  copy->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 1u);
  // A copy made now is complete at once; the parent's buffers are not the copy's.
  parent->Render(g);
  RenderMethod* late = new RenderMethod(parent);
  ASSERT_TRUE(late->IsConstructed());
  mark = script.Mark();
  g = d.geoprim(late);
  late->Render(g);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 1u);
  ETTObject* effect = parent->GetEffect();
  delete late;
  made.erase(std::find(made.begin(), made.end(), copy));
  delete copy;
  EXPECT_EQ(parent->GetEffect(), effect);
  g = d.geoprim(parent);
  mark = script.Mark();
  parent->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
}

TEST_F(RenderMethodTest, MutedSharedUploadsBecomeNoOperations) {
  Words code = block({program({op(69, {1, 0}), op(1), op(10), op(2, {0, 4}), op(12, {4}), op(16)})});
  Words fx = effect(1, {1});
  RenderMethod* m = Make(code, fx);
  const uint32_t* w = m->GetPcode();
  m->MuteSharedUploads(1);  // remembers the link
  m->MuteSharedUploads(0);
  EXPECT_EQ(w[4] >> 16, 10u);
  m->MuteSharedUploads(1);
  EXPECT_EQ(w[4] >> 16, 1u);
  EXPECT_EQ(w[5] >> 16, 1u);
  EXPECT_EQ(w[5] & 0xFFFF, 3u);  // the length stays
  EXPECT_EQ(w[8] >> 16, 1u);
}

// Damaged blocks: each is refused with one report and draws nothing.
TEST_F(RenderMethodTest, DamagedBlocksAreRefused) {
  const Words begin = op(69, {1, 0});
  struct Case {
    const char* what;
    Words code;
  } cases[] = {
      {"opcode past the table", block({program({begin, op(1), op(78), op(16)})})},
      {"zero length", block({program({begin, Words{1u << 16}, op(16)})})},
      {"length past the block", Words{(69u << 16) | 3, 1, 0, (16u << 16) | 40, 0, 0}},
      {"no draw at the end", Words{(69u << 16) | 3, 1, 0, 0, 0}},
      {"no begin draw", block({program({op(1), op(16)})})},
      {"stage 8", block({program({begin, op(1), op(1), op(9, {8, 0}), op(16)})})},
      {"stream 16", block({program({begin, op(1), op(1), stream(16, 16, 66), op(16)})})},
      {"constants past the registers", block({program({begin, op(1), op(1), op(2, {95, 8}), op(16)})})},
      {"skinning groups over 129", block({program({begin, op(1), op(1), op(28, {100, 20, 10}), op(16)})})},
      {"variable past the names", block({program({begin, op(1), op(51, {5}), op(16)})})},
      {"cursor past the names",
       block({program({begin, op(1), op(1), op(1), op(1), op(1), op(1), op(10), op(16)})})},
      {"static indices without a count", block({program({begin, op(1), op(7, {2, 0, 0xFFFFFFFFu, 0, 0}), op(16)})})},
      {"sub-program past its block", block({program({begin, op(1), Words{(64u << 16) | 2, (51u << 16) | 2}, op(16)})})},
      {"block without its end", Words{(69u << 16) | 3, 1, 0, (16u << 16) | 1, 0}},
  };
  Open();
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    char error[160] = "";
    EXPECT_FALSE(RenderMethod::Validate(c.code.data(), static_cast<uint32_t>(c.code.size()), 5, 96, error,
                                        sizeof(error)));
    EXPECT_NE(error[0], 0);
  }
  // Through a render method: one report, nothing drawn, however often it is asked.
  Words fx = effect(1, {1});
  g_reports.clear();
  RenderMethod* m = Make(cases[0].code, fx);
  m->Construct(nullptr);
  EXPECT_TRUE(m->IsRefused());
  Draw d;
  Fill(d, 3, 3);
  GeoPrim g = d.geoprim(m);
  const size_t mark = script.Mark();
  m->Render(g);
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawPrimitive, mark), 0u);
  EXPECT_EQ(g_reports.size(), 1u);
  // A good block passes, and a draw bringing too few slots is refused.
  Words good = block({fixedProgram()});
  EXPECT_TRUE(RenderMethod::Validate(good.data(), static_cast<uint32_t>(good.size()), 5, 96, nullptr, 0));
  RenderMethod* ok = Make(good, fx);
  ok->Construct(nullptr);
  g = d.geoprim(ok);
  g.slotCount = 3;
  ok->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 0u);
}

TEST_F(RenderMethodTest, LightsAndColourFactorTakeTheirVariables) {
  const char* const names[] = {"Parameters", "Lights", "Factor", nullptr};
  Words code = block({program({op(69, {1, 0}), op(1), op(50, {1, 1}), op(77, {2}), op(16)})});
  Words fx = effect(1, {1});
  RenderMethod* m = Make(code, fx, names);
  Open();
  float lightSet[28] = {};
  lightSet[0] = 1.0f;  // light 0 along +x
  for (int i = 12; i < 24; ++i) lightSet[i] = 1.0f;
  lightSet[24] = 0.5f;  // ambient 0.5 red, alpha 1
  lightSet[27] = 1.0f;
  float factor[4] = {1.0f, 0.0f, 0.5f, 1.0f};
  Draw d;
  d.slots = {{0, nullptr}, {1, lightSet}, {1, factor}};
  GeoPrim g = d.geoprim(m);
  const size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_LIGHTING, 1u, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_AMBIENT, 0xFF800000u, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetLight, mark), 3u);
  EXPECT_EQ(script.Count(Op::SetRenderState, RS_TEXTUREFACTOR, 0xFFFF007Fu, mark), 1u);
}

}  // namespace

// Render methods arriving in an object: the record's words are relocated into the image, the Pcode and
// names read within their sections; a damaged block is refused, the load itself goes on.
namespace {

std::vector<uint8_t> bytesOf(const Words& w) {
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// An object holding one render method "m" with the given Pcode.
std::vector<uint8_t> renderMethodObject(const Words& code) {
  using W = testkit::Elf32Writer;
  W w;
  const int pcode = w.Section(".pcode", bytesOf(code));
  const int effectData = w.Section(".effect", bytesOf(effect(1, {1})));
  std::vector<uint8_t> texts;
  for (const char* n : kNames) {
    if (!n) break;
    texts.insert(texts.end(), n, n + std::strlen(n) + 1);
  }
  const int strings = w.Section(".names", texts);
  const int names = w.Section(".namelist", std::vector<uint8_t>(6 * 4, 0));
  const int record = w.Section(".rm", std::vector<uint8_t>(52, 0));
  const int sPcode = w.Symbol("pcode", pcode, 0);
  const int sEffect = w.Symbol("effect", effectData, 0);
  const int sNames = w.Symbol("namelist", names, 0);
  w.Word(record, 40, 0xFFFFFFFFu);  // no technique variable
  w.Relocation(record, 0, W::kR32, sPcode);
  w.Relocation(record, 8, W::kR32, sEffect);
  w.Relocation(record, 20, W::kR32, sNames);
  uint32_t at = 0;
  for (int i = 0; kNames[i]; ++i) {
    const int s = w.Symbol("name" + std::to_string(i), strings, at);
    w.Relocation(names, 4u * static_cast<uint32_t>(i), W::kR32, s);
    at += static_cast<uint32_t>(std::strlen(kNames[i]) + 1);
  }
  w.Symbol(W::Typed("RenderMethod", "m"), record, 0);
  return w.Build();
}

TEST_F(RenderMethodTest, ALoadedRenderMethodDrawsAndADamagedOneIsRefused) {
  Open();
  std::vector<uint8_t> image = renderMethodObject(block({fixedProgram()}));
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  void* object = nullptr;
  ASSERT_TRUE(loader.GetAddr("RenderMethod", "m", &object));
  auto* m = static_cast<RenderMethod*>(object);
  ASSERT_TRUE(m->IsConstructed());
  EXPECT_FALSE(m->IsRefused());
  ASSERT_EQ(m->GetVariableCount(), 5u);
  EXPECT_STREQ(m->GetVariableNames()[4], "World");
  Draw d;
  Fill(d, 3, 3);
  GeoPrim g = d.geoprim(m);
  const size_t mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  loader.Unload();

  // A block whose program names a stage past the eighth: loaded, refused, draws nothing.
  std::vector<uint8_t> bad = renderMethodObject(
      block({program({op(69, {1, 0}), op(1), op(9, {9, 0}), stream(0, 16, 66), indices(), op(1), op(48)})}));
  DynamicLoader second;
  g_reports.clear();
  ASSERT_TRUE(second.Load(bad.data(), static_cast<uint32_t>(bad.size()), nullptr)) << second.GetError();
  ASSERT_TRUE(second.GetAddr("RenderMethod", "m", &object));
  m = static_cast<RenderMethod*>(object);
  EXPECT_TRUE(m->IsRefused());
  EXPECT_TRUE(reported("stage"));
  g = d.geoprim(m);
  const size_t again = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, again), 0u);
  second.Unload();
}

}  // namespace
