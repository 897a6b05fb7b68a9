// Static and CPU-skinned geometry of loaded render methods on the recording device: buffers made once
// from the object's data and shared by the slots' programs, bound per buffer set; changed vertex data
// uploaded by its dirty word; streams skinned from the matrix palette; vertex colours lit on the CPU;
// and data that does not lie in the object refused.
#include <cstring>
#include <string>

#include "fixture.h"
#include "pcode_fixture.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/display.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/rendermethod.h"
#include "testkit/elf32_writer.h"

using namespace host::gfx;
using namespace pcode;

namespace {

using W = testkit::Elf32Writer;
constexpr uint32_t kNone = 0xFFFFFFFFu;

std::vector<uint8_t> bytesOf(const Words& w) {
  std::vector<uint8_t> b(w.size() * 4);
  std::memcpy(b.data(), w.data(), b.size());
  return b;
}

// An object with one render method "m": its Pcode, whose words at `sources` (word index, byte offset)
// name the data section.
std::vector<uint8_t> geometryObject(const Words& code, const Words& fx, const char* const* names,
                                    const std::vector<uint8_t>& data,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& sources) {
  W w;
  const int pcode = w.Section(".pcode", bytesOf(code));
  const int effectData = w.Section(".effect", bytesOf(fx));
  const int dataSection = w.Section(".geometry", data);
  for (size_t i = 0; i < sources.size(); ++i)
    w.Relocation(pcode, 4 * sources[i].first, W::kR32, w.Symbol("d" + std::to_string(i), dataSection, sources[i].second));
  std::vector<uint8_t> texts;
  uint32_t count = 0;
  for (; names[count]; ++count) texts.insert(texts.end(), names[count], names[count] + std::strlen(names[count]) + 1);
  const int strings = w.Section(".names", texts);
  const int list = w.Section(".namelist", std::vector<uint8_t>(4 * (count + 1), 0));
  const int record = w.Section(".rm", std::vector<uint8_t>(52, 0));
  w.Word(record, 40, 0xFFFFFFFFu);
  w.Relocation(record, 0, W::kR32, w.Symbol("pcode", pcode, 0));
  w.Relocation(record, 8, W::kR32, w.Symbol("effect", effectData, 0));
  w.Relocation(record, 20, W::kR32, w.Symbol("namelist", list, 0));
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    w.Relocation(list, 4 * i, W::kR32, w.Symbol("name" + std::to_string(i), strings, at));
    at += static_cast<uint32_t>(std::strlen(names[i]) + 1);
  }
  w.Symbol(W::Typed("RenderMethod", "m"), record, 0);
  return w.Build();
}

const char* const kStaticNames[] = {"Parameters", "State", "Vertices", "Indices", "World", nullptr};

// A fixed-function program drawing a static stream of 16-byte vertices (copies per set) with static
// indices. Its source words are at 12 and 20 from its start.
Words staticProgram(uint32_t vertices, int32_t copies, uint32_t format = 66, uint32_t stride = 16) {
  return program({op(69, {1, kNone}), op(1), op(33),
                  op(4, {0, stride, format, kNone, 0, 0, 0, vertices, static_cast<uint32_t>(copies), 0}),
                  op(7, {2, 0, kNone, 0, 3}), op(51, {4}), op(48)});
}

struct Vertex16 {
  float x, y, z;
  uint32_t colour;
};

class GeometryTest : public ObjectTest {
 protected:
  void SetUp() override {
    g_renderMethodStates = RenderMethodStates{};
    ObjectTest::SetUp();
  }
  void TearDown() override {
    g_currentSet = 0;
    loader.Unload();
    ObjectTest::TearDown();
  }
  RenderMethod* Load(const Words& code, const Words& fx, const char* const* names, const std::vector<uint8_t>& data,
                     const std::vector<std::pair<uint32_t, uint32_t>>& sources) {
    image = geometryObject(code, fx, names, data, sources);
    if (!loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) {
      ADD_FAILURE() << loader.GetError();
      return nullptr;
    }
    void* p = nullptr;
    loader.GetAddr("RenderMethod", "m", &p);
    return static_cast<RenderMethod*>(p);
  }
  // The bytes the device holds in the buffer bound to stream 0, from a vertex on.
  std::vector<uint8_t> Bound(uint32_t first, uint32_t bytes, uint32_t stride) {
    ::VertexBuffer* b = QVGL::GetStreamBinding(0);
    std::vector<uint8_t> out;
    uint8_t* p = nullptr;
    if (!b || failed(b->DeviceBuffer()->Lock(first * stride, bytes, &p, LOCK_READONLY)) || !p) return out;
    out.assign(p, p + bytes);
    b->DeviceBuffer()->Unlock();
    return out;
  }

  std::vector<uint8_t> image;
  DynamicLoader loader;
  GeoPrimState state;
  Matrix world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// Two copies of three vertices (the second copy's colours differ), then three indices.
std::vector<uint8_t> twoCopies() {
  std::vector<uint8_t> data(112, 0);
  for (uint32_t c = 0; c < 2; ++c)
    for (uint32_t v = 0; v < 3; ++v) {
      const Vertex16 x = {static_cast<float>(v), 0, 0, c ? 0xFF00FF00u : 0xFFFF0000u};
      std::memcpy(&data[48 * c + 16 * v], &x, 16);
    }
  const uint16_t idx[3] = {0, 1, 2};
  std::memcpy(&data[96], idx, 6);
  return data;
}

}  // namespace

TEST_F(GeometryTest, StaticBuffersAreMadeOnceSharedByEverySlotAndBoundPerSet) {
  // Two programs (techniques 0 and 1 over three slots), both drawing the same static geometry.
  const Words code = block({staticProgram(3, 2), staticProgram(3, 2)});
  const uint32_t second = static_cast<uint32_t>(staticProgram(3, 2).size());
  Open();
  size_t mark = script.Mark();
  RenderMethod* m = Load(code, effect(3, {1, 2}), kStaticNames, twoCopies(),
                         {{12, 0}, {20, 96}, {second + 12, 0}, {second + 20, 96}});
  ASSERT_NE(m, nullptr);
  ASSERT_FALSE(m->IsRefused()) << (g_reports.empty() ? "" : g_reports[0]);
  // One vertex buffer per copy and one index buffer, for all three slots.
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 2u);
  EXPECT_EQ(script.Count(Op::CreateIndexBuffer, mark), 1u);
  ASSERT_NE(m->GetProgram(2), m->GetProgram(0));
  EXPECT_EQ(m->GetProgram(2)[5 + 4], m->GetProgram(0)[5 + 4]);   // the later program shares the records
  EXPECT_EQ(m->GetProgram(0)[5 + 10], 1u);                        // created by the first
  EXPECT_EQ(m->GetProgram(2)[5 + 10], 0u);

  Draw d;
  d.slots.assign(5, GeoPrimSlot{0, nullptr});
  d.slots[1] = {1, &state};
  d.slots[4] = {1, &world};
  d.params[0] = 3, d.params[1] = 4;
  GeoPrim g = d.geoprim(m);
  for (int32_t set : {0, 1, 5}) {
    SCOPED_TRACE(set);
    g_currentSet = set;
    mark = script.Mark();
    m->Render(g);
    EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
    EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 0u);
    // Set 1 draws the second copy; a set past the copies draws the first.
    const std::vector<uint8_t> bound = Bound(0, 48, 16);
    ASSERT_EQ(bound.size(), 48u);
    uint32_t colour;
    std::memcpy(&colour, &bound[12], 4);
    EXPECT_EQ(colour, set == 1 ? 0xFF00FF00u : 0xFFFF0000u);
  }
  // A copy makes buffers of its own; when it goes, the parent still draws with its own.
  g_currentSet = 0;
  mark = script.Mark();
  auto* copy = new RenderMethod(m);
  EXPECT_EQ(script.Count(Op::CreateVertexBuffer, mark), 2u);
  EXPECT_EQ(script.Count(Op::CreateIndexBuffer, mark), 1u);
  GeoPrim gc = d.geoprim(copy);
  copy->Render(gc);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  delete copy;
  mark = script.Mark();
  m->Render(g);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  EXPECT_EQ(Bound(0, 48, 16).size(), 48u);
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
}

TEST_F(GeometryTest, ChangedVertexDataGoesUpForTheSetWhoseDirtyWordIsSet) {
  Open();
  RenderMethod* m = Load(block({staticProgram(3, 2)}), effect(1, {1}), kStaticNames, twoCopies(), {{12, 0}, {20, 96}});
  ASSERT_NE(m, nullptr);
  ASSERT_FALSE(m->IsRefused());
  // The game's copy of the data: both blocks, then a dirty word per set (set 1 dirty).
  std::vector<uint8_t> game = twoCopies();
  game.resize(96 + 8);
  for (uint32_t v = 0; v < 3; ++v) {
    const uint32_t blue = 0xFF0000FFu;
    std::memcpy(&game[48 + 16 * v + 12], &blue, 4);
  }
  const uint32_t dirty[2] = {1, 3};
  std::memcpy(&game[96], dirty, 8);
  Draw d;
  d.slots.assign(5, GeoPrimSlot{0, nullptr});
  d.slots[1] = {1, &state};
  d.slots[2] = {3, game.data(), game.size()};
  d.slots[4] = {1, &world};
  d.params[0] = 3, d.params[1] = 4;
  GeoPrim g = d.geoprim(m);
  g_currentSet = 1;
  m->UploadChangedGeometry(g);
  uint32_t after[2];
  std::memcpy(after, &game[96], 8);
  EXPECT_EQ(after[0], 1u);  // another set's word is left
  EXPECT_EQ(after[1], 2u);  // bit 0 cleared
  m->Render(g);
  std::vector<uint8_t> bound = Bound(0, 48, 16);
  ASSERT_EQ(bound.size(), 48u);
  uint32_t colour;
  std::memcpy(&colour, &bound[16 + 12], 4);
  EXPECT_EQ(colour, 0xFF0000FFu);
  // Nothing dirty: nothing goes up.
  const size_t mark = script.Mark();
  m->UploadChangedGeometry(g);
  EXPECT_EQ(script.Count(Op::LockBuffer, mark), 0u);
}

TEST_F(GeometryTest, GeometryThatDoesNotLieInTheObjectIsRefused) {
  Open();
  struct Case {
    const char* what;
    Words code;
    int noGeometry;
  } cases[] = {
      // 1,000 vertices of 16 bytes from a section of 112 bytes.
      {"does not lie in the object", block({staticProgram(1000, 1)}), 0},
      {"stride", block({staticProgram(3, 1, 66, 0)}), 0},
      {"copies", block({staticProgram(3, 65)}), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_reports.clear();
    RenderMethod* m = Load(c.code, effect(1, {1}), kStaticNames, twoCopies(), {{12, 0}, {20, 96}});
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->IsRefused());
    EXPECT_TRUE(reported(c.what));
    EXPECT_FALSE(m->HasGeometry());
    loader.Unload();
  }
  // A skinned stream narrower than its position and normal.
  char error[160] = "";
  const Words narrow = block({program({op(69, {0, kNone}), op(1), op(75, {0, 24, 0x10, kNone, 0, 0, 3, 1, 0, kNone, 0}),
                                        op(16)})});
  EXPECT_FALSE(RenderMethod::Validate(narrow.data(), static_cast<uint32_t>(narrow.size()), 5, 96, error, sizeof(error)));
  EXPECT_NE(std::string(error).find("skinned"), std::string::npos);
}

namespace {

const char* const kSkinNames[] = {"Parameters", "Bones", "Palette", "Skin", "Indices", nullptr};

// A vertex-shader program skinning four 32-byte vertices (position, palette entry, normal, colour) on
// the CPU from a palette of one blended and two single entries. The source words are at 15 and 25.
Words skinProgram() {
  return program({op(69, {0, kNone}), op(1), op(28, {0, 1, 2}), op(22),
                  op(75, {0, 32, 0x10 | 0x40 | 0x6, kNone, 0, 0, 4, 1, 0, kNone, 0}), op(7, {2, 0, kNone, 0, 3}),
                  op(48)});
}

struct SkinVertex {
  float x, y, z;
  uint32_t bone;
  float nx, ny, nz;
  uint32_t colour;
};

}  // namespace

TEST_F(GeometryTest, ACpuSkinnedStreamMovesPositionsAndNormalsByItsBones) {
  Open();
  std::vector<uint8_t> data(4 * 32 + 8, 0);
  const SkinVertex source[4] = {{1, 1, 1, 1, 0, 0, 1, 0xFF102030u},
                                {1, 0, 0, 2, 1, 0, 0, 0xFF405060u},
                                {5, 5, 5, 7, 0, 0, 1, 0xFF708090u},   // entry 7: past the palette
                                {1, 0, 0, 0, 0, 0, 1, 0xFF000000u}};  // the blend of both
  std::memcpy(data.data(), source, sizeof(source));
  const uint16_t idx[3] = {0, 1, 2};
  std::memcpy(&data[128], idx, 6);
  RenderMethod* m = Load(block({skinProgram()}), effect(1, {1}), kSkinNames, data, {{15, 0}, {25, 128}});
  ASSERT_NE(m, nullptr);
  ASSERT_FALSE(m->IsRefused()) << (g_reports.empty() ? "" : g_reports[0]);
  // Bone descriptors (matrices 0 and 1 at half weight each, then each alone) and the matrices as the
  // pose driver hands them over, transposed for shader constants: a move by (1, 2, 3) and a quarter turn
  // about z taking x to y (row vectors: the rows (0, 1, 0), (-1, 0, 0), (0, 0, 1)).
  const uint32_t half = 0x3F000000u;
  uint32_t bones[12] = {half, half | 1u, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  const float matrices[2][16] = {{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1},
                                 {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  Draw d;
  d.slots.assign(5, GeoPrimSlot{0, nullptr});
  d.slots[1] = {3, bones, sizeof(bones)};
  d.slots[2] = {2, matrices, sizeof(matrices)};
  d.params[0] = 3, d.params[1] = 4;
  GeoPrim g = d.geoprim(m);
  size_t mark = script.Mark();
  m->Render(g);
  ASSERT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  const uint32_t first = m->GetProgram(0)[9 + 11];
  std::vector<uint8_t> bound = Bound(first, 128, 32);
  ASSERT_EQ(bound.size(), 128u);
  SkinVertex out[4];
  std::memcpy(out, bound.data(), 128);
  EXPECT_FLOAT_EQ(out[0].x, 2);
  EXPECT_FLOAT_EQ(out[0].y, 3);
  EXPECT_FLOAT_EQ(out[0].z, 4);
  EXPECT_FLOAT_EQ(out[0].nz, 1);
  EXPECT_FLOAT_EQ(out[1].x, 0);
  EXPECT_FLOAT_EQ(out[1].y, 1);
  EXPECT_FLOAT_EQ(out[1].z, 0);
  EXPECT_FLOAT_EQ(out[1].nx, 0);
  EXPECT_FLOAT_EQ(out[1].ny, 1);
  EXPECT_EQ(out[1].colour, 0xFF405060u);
  EXPECT_FLOAT_EQ(out[2].x, 5);  // left as the source gives it
  EXPECT_EQ(out[2].bone, 7u);
  // Half of (2, 2, 3) and half of (0, 1, 0); both keep the normal along z.
  EXPECT_NEAR(out[3].x, 1.0f, 1e-5f);
  EXPECT_NEAR(out[3].y, 1.5f, 1e-5f);
  EXPECT_NEAR(out[3].z, 1.5f, 1e-5f);
  EXPECT_NEAR(out[3].nz, 1.0f, 1e-5f);
  // A second draw in the frame takes the ring's next region.
  m->Render(g);
  EXPECT_NE(m->GetProgram(0)[9 + 11], first);
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
}

TEST_F(GeometryTest, VertexColoursAreLitFromTheirNormalsOnTheCpu) {
  Open();
  // 28-byte vertices: position, normal, colour (format XYZ | NORMAL | DIFFUSE).
  struct Lit {
    float x, y, z, nx, ny, nz;
    uint32_t colour;
  };
  std::vector<uint8_t> data(3 * 28 + 8, 0);
  const Lit source[3] = {{0, 0, 0, 0, 0, 1, 0xFFFFFFFFu}, {1, 0, 0, 0, 0, -1, 0xFFFFFFFFu}, {2, 0, 0, 0, 0, 1, 0x80808080u}};
  std::memcpy(data.data(), source, sizeof(source));
  RenderMethod* m = Load(block({staticProgram(3, 1, 0x52, 28)}), effect(1, {1}), kStaticNames, data, {{12, 0}, {20, 84}});
  ASSERT_NE(m, nullptr);
  ASSERT_FALSE(m->IsRefused()) << (g_reports.empty() ? "" : g_reports[0]);
  // One light along +z of colour (1, 0.4, 0, 1), the others dark; ambient (0.2, 0.2, 0.2, 0).
  float lights[28] = {};
  lights[8] = 1;
  lights[12] = 1, lights[13] = 0.4f, lights[15] = 1;
  lights[24] = lights[25] = lights[26] = 0.2f;
  Draw d;
  d.slots.assign(5, GeoPrimSlot{0, nullptr});
  d.slots[1] = {1, &state};
  d.slots[4] = {1, &world};
  d.params[0] = 3, d.params[1] = 4;
  GeoPrim g = d.geoprim(m);
  ASSERT_TRUE(m->LightStreams(g, lights));
  m->Render(g);
  std::vector<uint8_t> bound = Bound(0, 84, 28);
  ASSERT_EQ(bound.size(), 84u);
  Lit out[3];
  std::memcpy(out, bound.data(), 84);
  EXPECT_EQ(out[0].colour, 0xFFFF9933u);  // (1, 0.4 + 0.2, 0 + 0.2), alpha 1
  EXPECT_EQ(out[1].colour, 0xFF333333u);  // facing away: the ambient colour, the light's alpha
  EXPECT_EQ(out[2].colour, 0x80B36633u);  // a colour of 128s: (0.502 + 0.2, 0.2 + 0.2, 0.2), alpha 0.502
  // The source stays as it was, so lighting again gives the same colours.
  ASSERT_TRUE(m->LightStreams(g, lights));
  bound = Bound(0, 84, 28);
  std::memcpy(out, bound.data(), 84);
  EXPECT_EQ(out[0].colour, 0xFFFF9933u);
  loader.Unload();
  // Without colours in the format the stream cannot be lit.
  m = Load(block({staticProgram(3, 1, 0x12, 28)}), effect(1, {1}), kStaticNames, data, {{12, 0}, {20, 84}});
  ASSERT_NE(m, nullptr);
  g = d.geoprim(m);
  EXPECT_FALSE(m->LightStreams(g, lights));
}
