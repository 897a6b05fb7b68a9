// Draw arrays, dynamic models and the immediate batches on the recording device.
#include <deque>

#include "fixture.h"
#include "pcode_fixture.h"
#include "qvgl/render/draw_array.h"

using namespace host::gfx;
using namespace pcode;

namespace {

// The order is the order of the GeoPrim's slots: slot 0 takes the parameters, 1 the state, 2 the
// vertices and 3 the indices, as the dynamic model test fills them by hand.
const char* const kNames[] = {"Parameters", "State", "Vertices", "Indices", nullptr};

// Three floats and a 32-bit colour make 16 bytes, the same 16 that SetUp() gives to stream();
// change both together.
struct Vertex {
  float x, y, z;
  uint32_t colour;
};

class DrawArrayTest : public ObjectTest {
 protected:
  void SetUp() override {
    ObjectTest::SetUp();
    code = block({program({op(69, {1, 0}), op(1), op(33), stream(0, 16, 66), indices(), op(48)})});
    fx = effect(1, {1});
    // The code is sized in words but the effect in bytes, hence the factor of 4. Both live in
    // members, so they outlast the method, which TearDown() deletes.
    method = new RenderMethod(code.data(), static_cast<uint32_t>(code.size()), fx.data(), fx.size() * 4, kNames, 1,
                              "array");
    Open();
    slots.assign(4, GeoPrimSlot{0, nullptr});
    geoprim = {method, slots.data(), 4};
    // 20000 is more than the 16384 a draw is cut to, so the clamping test can ask for too much
    // with real memory behind it.
    vertices.assign(20000, Vertex{0, 0, 0, 0xFFFFFFFFu});
    idx.assign(20000, 0);
  }
  // The array goes before the method its GeoPrim points at, and both go before the base class
  // shuts the system down. A test that never calls Bound() leaves array null, which delete
  // accepts.
  void TearDown() override {
    delete array;
    delete method;
    ObjectTest::TearDown();
  }
  // Call it once per test, since TearDown() deletes only the last array made. The checks are
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  DrawArray* Bound() {
    array = new DrawArray();
    EXPECT_TRUE(array->SetRenderMethod(&geoprim));
    EXPECT_TRUE(array->SetParametersVar("Parameters"));
    EXPECT_TRUE(array->SetUserVar("State", &state, false));
    EXPECT_TRUE(array->SetUserVar("Vertices", vertices.data(), true));
    EXPECT_TRUE(array->SetUserVar("Indices", idx.data(), true));
    EXPECT_FALSE(array->SetUserVar("Nothing", idx.data(), true));
    EXPECT_TRUE(array->SetPrimitiveType(4));
    return array;
  }

  Words code, fx;
  RenderMethod* method = nullptr;
  DrawArray* array = nullptr;
  std::vector<GeoPrimSlot> slots;
  GeoPrim geoprim;
  GeoPrimState state;
  std::vector<Vertex> vertices;
  std::vector<uint16_t> idx;
};

TEST_F(DrawArrayTest, CountsAreClampedAndAZeroIndexCountIsTheVertexCount) {
  DrawArray* a = Bound();
  size_t mark = script.Mark();
  // The six vertices also stand for the missing index count, and 6 / 3 = 2 triangles is argument 4
  // of the draw.
  ASSERT_TRUE(a->Draw(6, 0));
  EXPECT_EQ(a->GetParameters()[0], 6);
  EXPECT_EQ(a->GetParameters()[3], 0);  // dirty at first
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawIndexedPrimitive, 4), 2u);
  ASSERT_TRUE(a->Draw(20000, 20000));
  EXPECT_EQ(a->GetParameters()[1], 16384);
  EXPECT_EQ(a->GetParameters()[0], 16384);
  // The counts went from 6 to 16384, yet the flag is 1: new counts alone do not make the array
  // dirty.
  EXPECT_EQ(a->GetParameters()[3], 1);  // unchanged since the last draw
  EXPECT_EQ(slots[2].count, 16384);
  // Locked: refused; unlocked, dirty again.
  a->Lock();
  EXPECT_FALSE(a->Draw(3, 3));
  a->Unlock();
  EXPECT_TRUE(a->Draw(3, 3));
  EXPECT_EQ(a->GetParameters()[3], 0);
}

TEST_F(DrawArrayTest, AFanIsRefusedAndTheTypeKept) {
  DrawArray* a = Bound();
  // Bound() chose type 4, and neither the fan (6) nor 0 may replace it.
  EXPECT_FALSE(a->SetPrimitiveType(6));
  EXPECT_FALSE(a->SetPrimitiveType(0));
  EXPECT_EQ(a->GetPrimitiveType(), 4);
  EXPECT_TRUE(a->SetPrimitiveType(5));
  EXPECT_EQ(a->GetPrimitiveType(), 5);
}

TEST_F(DrawArrayTest, DynamicModelListsGrowAndDrawEveryEntry) {
  DynamicModel m;
  // One entry more than the first capacity of 16, so the last Add() has to grow the list to 32.
  std::vector<GeoPrim> prims(17, GeoPrim{nullptr, nullptr, 0});
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.Add(&prims[i]), i);
  EXPECT_EQ(m.GetCapacity(), 16);
  EXPECT_EQ(m.Add(&prims[16]), 16);
  EXPECT_EQ(m.GetCapacity(), 32);
  // Entries without a render method draw nothing; a real one draws with set 0.
  int32_t params[4] = {3, 3, 0, 0};
  slots[0] = {1, params};
  slots[1] = {1, &state};
  slots[2] = {3, vertices.data()};
  slots[3] = {3, idx.data()};
  m.Add(&geoprim);
  // Any value but 0 would do; it lets the check below see that Render() selects set 0.
  g_currentSet = 5;
  const size_t mark = script.Mark();
  m.Render();
  EXPECT_EQ(g_currentSet, 0);
  EXPECT_EQ(script.Count(Op::DrawIndexedPrimitive, mark), 1u);
}

class BatchTest : public ObjectTest {};

TEST_F(BatchTest, InitTwiceAllocatesOnceAndLineListsFlushOnlyInTheGouraudBatch) {
  Open();
  GouraudBatch g;
  // The count is shared by all batches in the process, so only its growth can be checked.
  const int before = GouraudBatch::InitCount();
  ASSERT_TRUE(g.Init());
  ASSERT_TRUE(g.Init());
  EXPECT_EQ(GouraudBatch::InitCount(), before + 1);
  TextureBatch t;
  ASSERT_TRUE(t.Init());
  const float p[4] = {0, 0, 0, 1}, uv[3] = {0, 0, 1};
  g.SetPrimitiveType(2);
  t.SetPrimitiveType(2);
  size_t mark = script.Mark();
  g.AddVertex(p, 0xFFFFFFFFu);
  g.AddVertex(p, 0xFFFFFFFFu);
  g.EndPrimitive();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  EXPECT_EQ(g.GetVertexCount(), 0u);
  mark = script.Mark();
  t.AddVertex(p, 0xFFFFFFFFu, uv);
  t.AddVertex(p, 0xFFFFFFFFu, uv);
  t.EndPrimitive();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 0u);
  EXPECT_EQ(t.GetVertexCount(), 2u);
  t.Flush();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  // Position 12, colour 4 and two texture coordinates 8 make 24 bytes.
  EXPECT_EQ(last_arg(script, Op::DrawPrimitiveUP, 2), 24u);  // stride
}

TEST_F(BatchTest, AFullTriangleStripDrawsTwiceAndCarriesItsLastTwoVertices) {
  Open();
  GouraudBatch g;
  ASSERT_TRUE(g.Init());
  g.SetPrimitiveType(5);
  const size_t mark = script.Mark();
  // x holds the vertex number, so the carried vertices can be told apart. A strip of n vertices
  // has n - 2 triangles, and the one vertex past 16384 needs the two before it to form its own.
  for (uint32_t i = 0; i < 16385; ++i) {
    const float p[4] = {static_cast<float>(i), 0, 0, 1};
    g.AddVertex(p, 0xFFFFFFFFu);
  }
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::DrawPrimitiveUP, 1), 16382u);  // 16384 strip vertices
  // The second batch starts with the first's last two vertices, then the new one.
  ASSERT_EQ(g.GetVertexCount(), 3u);
  // A vertex is four 32-bit values here, so v[0], v[4] and v[8] are the x of three neighbours.
  const float* v = reinterpret_cast<const float*>(g.GetVertices());
  EXPECT_EQ(v[0], 16382.0f);
  EXPECT_EQ(v[4], 16383.0f);
  EXPECT_EQ(v[8], 16384.0f);
  g.EndPrimitive();
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 2u);
  EXPECT_EQ(last_arg(script, Op::DrawPrimitiveUP, 1), 1u);
}

TEST_F(BatchTest, TriangleListsFlushOnWholeTrianglesAndHomogeneousCoordinatesAreDivided) {
  Open();
  TextureBatch t;
  ASSERT_TRUE(t.Init());
  t.SetPrimitiveType(4);
  // The fourth position value and the third texture value are divisors: 2, 4, 6 over 2 is stored
  // as 1, 2, 3, and 1, 3 over 2 as 0.5, 1.5. The colour sits between them at v[3].
  const float p[4] = {2, 4, 6, 2}, uv[3] = {1, 3, 2};
  t.AddVertex(p, 0xFF00FF00u, uv);
  const float* v = reinterpret_cast<const float*>(t.GetVertices());
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_EQ(v[4], 0.5f);
  EXPECT_EQ(v[5], 1.5f);
  const size_t mark = script.Mark();
  for (uint32_t i = 1; i < 16383; ++i) t.AddVertex(p, 0, uv);  // 16383 = 3 x 5461: flushed when whole
  EXPECT_EQ(script.Count(Op::DrawPrimitiveUP, mark), 1u);
  EXPECT_EQ(t.GetVertexCount(), 0u);
}

}  // namespace
