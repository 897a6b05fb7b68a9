// Viewports (windows, projections, nesting, published matrices, sphere culling) and the frustum's
// box test, on the recording device.
#include <cmath>
#include <cstring>

#include "fixture.h"
#include "host/gfx/helpers.h"
#include "qvgl/render/symbols.h"

using namespace host::gfx;

namespace {

// Drives viewports and a frustum on a recording device and checks both the calls the device
// receives and the matrices left in the ViewPort statics. Each test runs on a display opened by
// the fixture, sets up its viewports, and begins one before asking what is visible, because
// culling reads the view matrix that Begin() publishes. The expected numbers follow from simple
// set-ups: a 90-degree view that is not clipped has side planes of slope 1.
Matrix translation(float x, float y, float z) {
  Matrix m;
  MatrixIdentity(&m);
  m.m[3][0] = x;
  m.m[3][1] = y;
  m.m[3][2] = z;
  return m;
}

// Compares bits, so no rounding is allowed for: it suits matrices that were copied, or computed by
// the same call from the same inputs.
bool equal(const Matrix& a, const Matrix& b) { return std::memcmp(&a, &b, sizeof(Matrix)) == 0; }

class ViewPortTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests use display without
    // checking it.
    ASSERT_TRUE(MakeSystem());
    display = OpenDisplay();
    ASSERT_TRUE(opened);
  }
  PCDisplay* display = nullptr;
};

}  // namespace

TEST_F(ViewPortTest, AWindowPartlyOffTheDisplayIsClippedAndItsProjectionShifted) {
  ViewPort* v = display->CreateViewPort();
  v->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  v->SetWindow(-320, 0, 640, 480, 0.0f, 1.0f);
  float x, y, w, h, minZ, maxZ;
  v->GetWindow(&x, &y, &w, &h, &minZ, &maxZ);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(w, 320.0f);
  EXPECT_EQ(h, 480.0f);
  const Matrix& p = v->GetProjectionMatrix();
  EXPECT_FLOAT_EQ(p.m[0][0], 2.0f);  // x scale 2 on cot(45 degrees)
  // The window's centre is at 0 and the visible part's at 160, so the shift is 2 * (0 - 160) / 320
  // = -1, and the matrix holds it negated.
  EXPECT_FLOAT_EQ(p.m[2][0], 1.0f);  // shifted by the half that is cut off
  // The window's centre is at the display's left edge: a sphere left of it is gone, one right is seen.
  Matrix identity;
  MatrixIdentity(&identity);
  v->SetViewMatrix(identity);
  v->Begin();
  // Nothing left of the window's centre is visible, so the left plane is x = 0: the sphere's
  // centre is 3 outside it, more than the radius of 2.
  EXPECT_FALSE(v->IsSphereVisible({-3.0f, 0.0f, -10.0f}, 2.0f));
  EXPECT_TRUE(v->IsSphereVisible({3.0f, 0.0f, -10.0f}, 2.0f));
  v->End();
  // A window inside the display keeps the plain projection: m00 = cot(fov / 2), m11 scaled by the aspect.
  v->SetWindow(0, 0, 640, 480, 0.0f, 1.0f);
  v->SetPerspective(60.0f, 4.0f / 3.0f, 1.0f, 65535.0f);
  const float cot = 1.0f / std::tan(30.0f * 3.1415927f / 180.0f);
  EXPECT_NEAR(v->GetProjectionMatrix().m[0][0], cot, 1e-5f);
  EXPECT_NEAR(v->GetProjectionMatrix().m[1][1], cot * 4.0f / 3.0f, 1e-5f);
  EXPECT_FLOAT_EQ(v->GetProjectionMatrix().m[2][3], -1.0f);
  EXPECT_FLOAT_EQ(v->GetProjectionMatrix().m[2][0], 0.0f);
  // Nothing visible at all: an empty window.
  v->SetWindow(700, 0, 100, 100, 0.0f, 1.0f);
  // Both edges are clamped to the display's right edge, which leaves a width of 0.
  v->GetWindow(&x, &y, &w, &h, nullptr, nullptr);
  EXPECT_EQ(w * h, 0.0f);
}

TEST_F(ViewPortTest, BeginPublishesMatricesAndScreenInfo) {
  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 640, 480, 0.0f, 1.0f);
  v->SetPerspective(60.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
  const Matrix view = translation(0, 0, -5);
  EXPECT_EQ(v->SetViewMatrix(view), v);  // inactive: answers itself
  const size_t mark = script.Mark();
  v->SetClearColour(0xFF102030u);
  v->Begin();
  v->Clear(0xFF);
  EXPECT_EQ(display->GetCurrentViewPort(), v);
  EXPECT_EQ(script.Count(Op::BeginScene, mark), 1u);
  EXPECT_EQ(script.Count(Op::SetViewport, 0u, 0u, mark), 1u);
  // Clear() keeps only the low three bits of 0xFF, which gives 7.
  EXPECT_EQ(script.Count(Op::Clear, 0u, 7u, mark), 1u);
  EXPECT_EQ(last_arg(script, Op::Clear, 2), 0xFF102030u);
  EXPECT_TRUE(equal(ViewPort::gpViewMatrix, view));
  EXPECT_TRUE(equal(ViewPort::gpProjectionMatrix, v->GetProjectionMatrix()));
  Matrix vp;
  MatrixMultiply(&vp, &view, &v->GetProjectionMatrix());
  EXPECT_TRUE(equal(ViewPort::gpViewProjectionMatrix, vp));
  const float* info = QVGL::RenderMethodConstants::gScreenInfo;
  // Half the size, negated, then 1 / 320 and -1 / 240.
  EXPECT_FLOAT_EQ(info[0], -320.0f);
  EXPECT_FLOAT_EQ(info[1], -240.0f);
  EXPECT_FLOAT_EQ(info[2], 0.003125f);
  EXPECT_FLOAT_EQ(info[3], -0.004166667f);
  // An active viewport publishes a new view at once.
  const Matrix moved = translation(1, 2, 3);
  // Null means that the view was applied at once, by ending and beginning the viewport again.
  EXPECT_EQ(v->SetViewMatrix(moved), nullptr);
  EXPECT_TRUE(equal(ViewPort::gpViewMatrix, moved));
  EXPECT_TRUE(v->IsActive());
  v->End();
  EXPECT_EQ(display->GetCurrentViewPort(), nullptr);
  // The view change restarted the scene, so the calls are compared with each other and not with 1.
  EXPECT_EQ(script.Count(Op::BeginScene, mark), script.Count(Op::EndScene, mark));
  // The published matrices are found by name.
  bool found = false;
  // The pool gives the address of the static matrix, so a reader sees later changes through the
  // same pointer.
  EXPECT_EQ(g_symbolPool.Find("QVGL::ViewPort::gpModelViewProjectionMatrix", &found),
            &ViewPort::gpModelViewProjectionMatrix);
  EXPECT_TRUE(found);
}

TEST_F(ViewPortTest, AViewportBegunInsideAnotherGivesItBackAtItsEnd) {
  ViewPort* a = display->CreateViewPort();
  ViewPort* b = display->CreateViewPort();
  ViewPort* c = display->CreateViewPort();
  a->SetWindow(0, 0, 640, 480, 0, 1);
  b->SetWindow(0, 0, 320, 240, 0, 1);
  c->SetWindow(0, 0, 100, 100, 0, 1);
  a->SetViewMatrix(translation(1, 0, 0));
  b->SetViewMatrix(translation(2, 0, 0));
  c->SetViewMatrix(translation(3, 0, 0));
  a->Begin();
  b->Begin();
  EXPECT_FALSE(a->IsActive());
  EXPECT_TRUE(equal(ViewPort::gpViewMatrix, translation(2, 0, 0)));
  c->Begin();  // three deep
  c->End();
  // c's end begins b again, and b still has a as its parent, since being interrupted does not
  // clear it.
  EXPECT_TRUE(b->IsActive());
  EXPECT_EQ(display->GetCurrentViewPort(), b);
  b->End();
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(display->GetCurrentViewPort(), a);
  EXPECT_TRUE(equal(ViewPort::gpViewMatrix, translation(1, 0, 0)));
  EXPECT_FLOAT_EQ(QVGL::RenderMethodConstants::gScreenInfo[0], -320.0f);
  a->End();
  EXPECT_EQ(display->GetCurrentViewPort(), nullptr);
  EXPECT_FALSE(a->IsActive() || b->IsActive() || c->IsActive());
}

TEST_F(ViewPortTest, SpheresAreCulledAgainstNearFarAndOneSidePlanePerAxis) {
  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 640, 480, 0, 1);
  v->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  Matrix identity;
  MatrixIdentity(&identity);
  v->SetViewMatrix(identity);
  v->Begin();
  // The near plane is at z = -1, so the centre is 2 behind it, exactly the radius; only a greater
  // distance culls.
  EXPECT_TRUE(v->IsSphereVisible({0, 0, 1.0f}, 2.0f));      // touching the near plane from behind
  EXPECT_FALSE(v->IsSphereVisible({0, 0, 1.01f}, 2.0f));
  EXPECT_FALSE(v->IsSphereVisible({0, 0, -103.0f}, 2.0f));  // beyond the far plane
  EXPECT_TRUE(v->IsSphereVisible({0, 0, -50.0f}, 1.0f));
  // At depth 10 the right plane is at x = 10; the centre is 10 past it sideways, 7.07 at right
  // angles.
  EXPECT_FALSE(v->IsSphereVisible({20.0f, 0, -10.0f}, 1.0f));
  EXPECT_FALSE(v->IsSphereVisible({0, -20.0f, -10.0f}, 1.0f));
  EXPECT_TRUE(v->IsSphereVisible({10.5f, 0, -10.0f}, 1.0f));  // reaching in over the right plane
  v->End();
  // An orthographic view tests only near and far.
  v->SetOrthographicUnit(1.0f, 1.0f, 100.0f);
  v->Begin();
  EXPECT_TRUE(v->IsSphereVisible({500.0f, 0, -10.0f}, 1.0f));
  v->End();
  // A pixel-space view: the window's pixels map to -1..1 with y downwards.
  v->SetOrthographic(0.0f, 1.0f);
  const Matrix& p = v->GetProjectionMatrix();
  EXPECT_FLOAT_EQ(640.0f * p.m[0][0] + p.m[3][0], 1.0f);
  EXPECT_FLOAT_EQ(0.0f * p.m[1][1] + p.m[3][1], 1.0f);
  EXPECT_FLOAT_EQ(480.0f * p.m[1][1] + p.m[3][1], -1.0f);
}

TEST_F(ViewPortTest, TheFrustumCullsBoxesOutsideOnePlane) {
  ViewPort* v = display->CreateViewPort();
  v->SetWindow(0, 0, 640, 480, 0, 1);
  v->SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
  Matrix identity;
  MatrixIdentity(&identity);
  v->SetViewMatrix(identity);
  v->Begin();
  ViewFrustum f;
  // Build() takes the current display's current viewport, so v has to be begun first.
  f.Build();
  for (float fraction : f.visible) EXPECT_EQ(fraction, 1.0f);
  EXPECT_NEAR(f.sides[0][0], -1.0f, 1e-6f);
  EXPECT_NEAR(f.sides[1][0], 1.0f, 1e-6f);
  EXPECT_NEAR(f.sides[2][0], 1.0f, 1e-6f);
  EXPECT_NEAR(f.sides[3][0], -1.0f, 1e-6f);
  const struct {
    const char* what;
    Vector3 minimum, maximum;
    bool visible;
  } cases[] = {
      {"inside", {-1, -1, -20}, {1, 1, -10}, true},
      {"behind the camera", {-1, -1, -0.5f}, {1, 1, 3}, false},
      {"containing the whole frustum", {-1000, -1000, -1000}, {1000, 1000, 1000}, true},
      {"past the left plane", {-30, -1, -20}, {-25, 1, -10}, false},
      {"past the far plane", {-1, -1, -300}, {1, 1, -200}, false},
      {"beyond the far left corner, outside no single plane", {-130, -1, -130}, {-101, 1, -99}, true},
  };
  // The last box lies wholly outside, but it has corners inside the left plane (x -101, z -130)
  // and others inside the far plane (z -99), so it counts as visible: the test may keep too much.
  for (const auto& c : cases) EXPECT_EQ(f.IsBoxVisible(c.minimum, c.maximum), c.visible) << c.what;
  // With no points there is none inside, so the answer is true.
  EXPECT_TRUE(f.AllOutside(nullptr, 0, 0));
  // The view matrix moves the boxes into view space.
  v->SetViewMatrix(translation(0, 0, 200));
  f.Build();
  // This is the box that was past the far plane above: the view moves it to z -100 to 0, within
  // reach.
  EXPECT_TRUE(f.IsBoxVisible({-1, -1, -300}, {1, 1, -200}));
  v->End();
}
