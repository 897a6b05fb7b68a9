// The library's own render methods: built at the first device, their shader techniques chosen where
// the device has shaders and the fixed-function ones where it has none, drawn through copies.
#include "fixture.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/effect.h"

using namespace host::gfx;

namespace {

class BuiltinTest : public ObjectTest {};

TEST_F(BuiltinTest, TheBuiltInsAreBuiltAndChooseShadersWhereTheDeviceHasThem) {
  Open();
  struct Expect {
    RenderMethod* m;
    uint32_t slots;
    int32_t slot0, slot1;
  } cases[] = {{&g_gouraudRenderMethod, 1, 0, -1}, {&g_textureRenderMethod, 2, 0, 3}, {&g_textureVytRenderMethod, 1, 0, -1}};
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.m->GetName());
    ASSERT_TRUE(e.m->IsConstructed());
    EXPECT_FALSE(e.m->IsRefused());
    ASSERT_EQ(e.m->GetProgramSlots(), e.slots);
    EXPECT_EQ(e.m->GetEffect()->GetSelectedIndex(0), e.slot0);
    if (e.slots > 1) {
      EXPECT_EQ(e.m->GetEffect()->GetSelectedIndex(1), e.slot1);
    }
    EXPECT_NE(e.m->GetProgram(0), nullptr);
  }
  for (const std::string& r : g_reports) ADD_FAILURE() << r;
}

TEST_F(BuiltinTest, WithoutShadersTheFixedFunctionTechniquesDraw) {
  script.caps.VertexShaderVersion = 0;
  script.caps.PixelShaderVersion = 0;
  Open();
  EXPECT_EQ(g_gouraudRenderMethod.GetEffect()->GetSelectedIndex(0), 1);
  EXPECT_EQ(g_textureRenderMethod.GetEffect()->GetSelectedIndex(0), 1);
  EXPECT_EQ(g_textureRenderMethod.GetEffect()->GetSelectedIndex(1), 4);
  EXPECT_EQ(g_textureVytRenderMethod.GetEffect()->GetSelectedIndex(0), -1);  // needs vertex shaders

  // A copy of "Gouraud" through a draw array: one fixed-function pass with the world, view and
  // projection transforms of its variables.
  RenderMethod* copy = new RenderMethod(&g_gouraudRenderMethod);
  ASSERT_TRUE(copy->IsConstructed());
  std::vector<GeoPrimSlot> slots(8, GeoPrimSlot{0, nullptr});
  GeoPrim g = {copy, slots.data(), 8};
  Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  GeoPrimState state;
  struct V {
    float x, y, z;
    uint32_t c;
  } v[3] = {{0, 0, 0, 0xFFFFFFFFu}, {1, 0, 0, 0xFFFFFFFFu}, {0, 1, 0, 0xFFFFFFFFu}};
  uint16_t idx[3] = {0, 1, 2};
  DrawArray* a = new DrawArray();
  ASSERT_TRUE(a->SetRenderMethod(&g));
  ASSERT_TRUE(a->SetParametersVar("Parameters"));
  for (const char* m : {"ModelMatrix", "ViewMatrix", "ProjectionMatrix", "MVPMatrix"})
    ASSERT_TRUE(a->SetUserVar(m, &identity, false));
  ASSERT_TRUE(a->SetUserVar("State", &state, false));
  ASSERT_TRUE(a->SetUserVar("InterleavedVertices", v, true));
  ASSERT_TRUE(a->SetUserVar("Indices", idx, true));
  const size_t mark = script.Mark();
  ASSERT_TRUE(a->Draw(3, 3));
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitive, 4), 1u);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_WORLD, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetTransform, TS_PROJECTION, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetVertexShader, FVF_XYZ | FVF_DIFFUSE, mark), 1u);
  delete a;
  delete copy;
}

}  // namespace
