// Viewports and the frustum test.
#include "qvgl/render/viewport.h"

#include <cmath>
#include <cstring>

#include "host/gfx/helpers.h"
#include "qvgl/render/display.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/system.h"

using namespace host::gfx;

// Turns a window, a projection and a view matrix into the device's viewport and the published
// matrices, and tests spheres and boxes against what is visible. SetWindow() clips to the display
// and records scale, offsets and visible fractions, which the projection setters build into the
// matrix. Begin() sends the window to the device and publishes the matrices; End() hands over to
// the viewport that was interrupted. Culling reads gpViewMatrix, so a viewport has to be begun
// first. This flag is true while one viewport replaces another, and tells End() not to bring a
// parent back.
bool g_viewportBeginning = false;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;

Matrix identity() {
  Matrix m;
  MatrixIdentity(&m);
  return m;
}

// A world-space point through a matrix with w = 1.
Vector3 transform(const Vector3& p, const Matrix& m) {
  // Points are row vectors, so the translation is in the fourth row. The fourth column is ignored,
  // which limits this to matrices without perspective.
  return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
          p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
          p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

struct Clamped {
  float left, right, top, bottom;
};

// Each edge is clamped by itself, so a window wholly outside collapses to zero size: x 700 and
// width 100 on a display 640 wide give left = right = 640.
Clamped clampToDisplay(float x, float y, float w, float h, float displayWidth, float displayHeight) {
  auto clamp = [](float v, float high) { return v < 0.0f ? 0.0f : (v > high ? high : v); };
  return {clamp(x, displayWidth), clamp(x + w, displayWidth), clamp(y, displayHeight), clamp(y + h, displayHeight)};
}

// {tan(angle), sin(pi/2 - angle)} of the four side planes.
void sidePlanes(float t, float aspect, const float visible[4], float sides[4][2]) {
  // Left, right, top, bottom, with t the tangent of half the field of view. A half that is cut off
  // brings its plane towards the axis: fraction 0 gives slope 0.
  const float angles[4] = {std::atan(-t * visible[0]), std::atan(t * visible[1]), std::atan(visible[2] * t / aspect),
                           std::atan(-(visible[3] * t / aspect))};
  for (int i = 0; i < 4; ++i) {
    sides[i][0] = std::tan(angles[i]);
    // This sine is the cosine of the angle; it turns a distance measured along x or y into the
    // distance at right angles to the plane, 0.7071 at 45 degrees.
    sides[i][1] = std::sin(kHalfPi - angles[i]);
  }
}

}  // namespace

Matrix ViewPort::gpViewMatrix = identity();
Matrix ViewPort::gpProjectionMatrix = identity();
Matrix ViewPort::gpViewProjectionMatrix = identity();
Matrix ViewPort::gpModelMatrix = identity();
Matrix ViewPort::gpModelViewMatrix = identity();
Matrix ViewPort::gpModelViewProjectionMatrix = identity();

ViewPort::ViewPort(PCDisplay* display) : mSelf(this), mDisplay(display) {
  MatrixIdentity(&mProjection);
  MatrixIdentity(&mView);
  MatrixIdentity(&mViewProjection);
  SetPerspective(mFieldOfView, mAspect, mNear, mFar);
}

// Registers addresses, not values, so what Begin() writes later is seen by whoever looked a name
// up before.
void ViewPort::PublishMatrices() {
  QVGL::AddSymbol("QVGL::ViewPort::gpProjectionMatrix", &gpProjectionMatrix);
  QVGL::AddSymbol("QVGL::ViewPort::gpViewMatrix", &gpViewMatrix);
  QVGL::AddSymbol("QVGL::ViewPort::gpModelMatrix", &gpModelMatrix);
  QVGL::AddSymbol("QVGL::ViewPort::gpModelViewMatrix", &gpModelViewMatrix);
  QVGL::AddSymbol("QVGL::ViewPort::gpViewProjectionMatrix", &gpViewProjectionMatrix);
  QVGL::AddSymbol("QVGL::ViewPort::gpModelViewProjectionMatrix", &gpModelViewProjectionMatrix);
}

void ViewPort::SetWindow(float x, float y, float w, float h, float minZ, float maxZ) {
  float displayWidth = 0.0f, displayHeight = 0.0f;
  if (mDisplay) mDisplay->GetSize(&displayWidth, &displayHeight);
  const Clamped c = clampToDisplay(x, y, w, h, displayWidth, displayHeight);
  mWindow.X = static_cast<uint32_t>(c.left);
  mWindow.Y = static_cast<uint32_t>(c.top);
  mWindow.Width = static_cast<uint32_t>(c.right - static_cast<float>(mWindow.X));
  mWindow.Height = static_cast<uint32_t>(c.bottom - static_cast<float>(mWindow.Y));
  mWindow.MinZ = minZ;
  mWindow.MaxZ = maxZ;
  auto inside = [&] {
    mScaleX = mScaleY = 1.0f;
    mOffsetX = mOffsetY = 0.0f;
    for (float& v : mVisible) v = 1.0f;
  };
  if (static_cast<float>(mWindow.Width) == w && static_cast<float>(mWindow.Height) == h) {
    inside();
    mOrthoOffsetX = -1.0f;
    mOrthoOffsetY = 1.0f;
  } else if (mWindow.Width * mWindow.Height != 0) {
    const float vw = c.right - c.left, vh = c.bottom - c.top;
    const float cx = x + w / 2, cy = y + h / 2;
    // For x -320 and width 640, of which 0 to 320 is visible, the scale is 2: it makes up for the
    // viewport being only half as wide as the window.
    mScaleX = w / vw;
    mScaleY = h / vh;
    const float dx = (cx - (c.left + vw / 2)) / vw;
    const float dy = -(cy - (c.top + vh / 2)) / vh;
    mOffsetX = 2 * dx;
    mOffsetY = 2 * dy;
    // Places pixel 0 of the whole window: in the same example -1 - 2 = -3, and pixel 320, at the
    // display's edge, lands on 2 - 3 = -1.
    mOrthoOffsetX = 2 * dx - mScaleX;
    mOrthoOffsetY = 2 * dy + mScaleY;
    // Fractions of each half, measured from the window's centre. A fraction is negative when the
    // centre itself is cut off, and the plane then leans to the other side.
    mVisible[0] = (cx - c.left) / (w / 2);
    mVisible[1] = (c.right - cx) / (w / 2);
    mVisible[2] = (cy - c.top) / (h / 2);
    mVisible[3] = (c.bottom - cy) / (h / 2);
  } else {
    mWindow.X = mWindow.Y = mWindow.Width = mWindow.Height = 0;
    inside();
    mOrthoOffsetX = mOrthoOffsetY = 0.0f;
  }
  // The scale, offsets and fractions are part of the projection, so it is rebuilt from its stored
  // parameters. Both orthographic forms have kind 1; mOrthographic marks the pixel-space one.
  if (mProjectionKind == 0) SetPerspective(mFieldOfView, mAspect, mNear, mFar);
  else if (mOrthographic) SetOrthographic(mNear, mFar);
  else SetOrthographicUnit(mAspect, mNear, mFar);
}

void ViewPort::GetWindow(float* x, float* y, float* width, float* height, float* minZ, float* maxZ) const {
  if (x) *x = static_cast<float>(mWindow.X);
  if (y) *y = static_cast<float>(mWindow.Y);
  if (width) *width = static_cast<float>(mWindow.Width);
  if (height) *height = static_cast<float>(mWindow.Height);
  if (minZ) *minZ = mWindow.MinZ;
  if (maxZ) *maxZ = mWindow.MaxZ;
}

void ViewPort::SetPerspective(float fieldOfView, float aspect, float nearZ, float farZ) {
  // The angle is in degrees and spans the width; the height follows from the aspect. Unclipped, 60
  // degrees and 4/3 give 1.732 for x and 2.309 for y.
  MatrixPerspectiveFovRH(&mProjection, fieldOfView * kPi * 0.0055555557f, 1.0f, nearZ, farZ);
  mProjection.m[0][0] *= mScaleX;
  mProjection.m[1][1] *= mScaleY * aspect;
  // Clip-space w is -z here, so after the division this entry comes out with its sign turned, as
  // +mOffsetX.
  mProjection.m[2][0] = -mOffsetX;
  mProjection.m[2][1] = -mOffsetY;
  mFieldOfView = fieldOfView;
  mAspect = aspect;
  mNear = nearZ;
  mFar = farZ;
  mProjectionKind = 0;
  mOrthographic = false;
  sidePlanes(std::tan(fieldOfView * kPi * 0.0055555557f / 2), aspect, mVisible, mSides);
}

void ViewPort::SetOrthographicUnit(float aspect, float nearZ, float farZ) {
  MatrixOrthoRH(&mProjection, 2.0f, 2.0f, nearZ, farZ);
  mProjection.m[0][0] *= mScaleX;
  mProjection.m[1][1] *= mScaleY * aspect;
  mProjection.m[3][0] = mOffsetX;
  mProjection.m[3][1] = mOffsetY;
  mFieldOfView = 0.0f;
  mAspect = aspect;
  mNear = nearZ;
  mFar = farZ;
  mProjectionKind = 1;
  mOrthographic = false;
}

void ViewPort::SetOrthographic(float nearZ, float farZ) {
  MatrixOrthoOffCenterRH(&mProjection, 0.0f, static_cast<float>(mWindow.Width), static_cast<float>(mWindow.Height),
                         0.0f, nearZ, farZ);
  // Replaces the library's -1 and 1, which hold only for a window that is wholly visible.
  mProjection.m[3][0] = mOrthoOffsetX;
  mProjection.m[3][1] = mOrthoOffsetY;
  mFieldOfView = 0.0f;
  mAspect = 1.0f;
  mNear = nearZ;
  mFar = farZ;
  mProjectionKind = 1;
  mOrthographic = true;
}

void ViewPort::GetProjection(float* fieldOfView, float* aspect, float* nearZ, float* farZ) const {
  if (fieldOfView) *fieldOfView = mFieldOfView;
  if (aspect) *aspect = mAspect;
  if (nearZ) *nearZ = mNear;
  if (farZ) *farZ = mFar;
}

ViewPort* ViewPort::SetViewMatrix(const Matrix& view) {
  mView = view;
  if (!mActive) return this;
  Reapply();
  return nullptr;
}

void ViewPort::Reapply() {
  // Ended and begun again without the interrupted viewport coming back in between.
  g_viewportBeginning = true;
  // With the flag set End() keeps mParent, so the nesting survives; Begin() clears the flag.
  End();
  Begin();
}

void ViewPort::Begin() {
  g_viewportBeginning = true;
  if (mDisplay) {
    ViewPort* current = mDisplay->GetCurrentViewPort();
    if (current && current->mActive) {
      current->End();  // keeps its own parent, and is not begun again here
      // A viewport begun twice must not become its own parent, or its End() would begin it again.
      if (current != this) mParent = current;
    }
    mDisplay->SetCurrentViewPort(this);
  }
  if (g_d3dDevice) {
    if (mDisplay) g_d3dDevice->SetRenderTarget(mDisplay->GetBackBufferSurface(), mDisplay->GetDepthStencilSurface());
    g_d3dDevice->BeginScene();
    // Comes after SetRenderTarget(), which in Direct3D resets the viewport to the whole target.
    g_d3dDevice->SetViewport(&mWindow);
  }
  mActive = true;
  MatrixMultiply(&mViewProjection, &mView, &mProjection);
  gpViewMatrix = mView;
  gpProjectionMatrix = mProjection;
  gpViewProjectionMatrix = mViewProjection;
  float* info = QVGL::RenderMethodConstants::gScreenInfo;
  const float halfWidth = -static_cast<float>(mWindow.Width) / 2, halfHeight = -static_cast<float>(mWindow.Height) / 2;
  // An empty window is left out because it would divide by zero.
  if ((info[0] != halfWidth || info[1] != halfHeight) && mWindow.Width && mWindow.Height) {
    info[0] = halfWidth;
    info[1] = halfHeight;
    // Together these map pixels to clip space: for 640 x 480, (0 - 320) / 320 = -1 at the left and
    // (0 - 240) / -240 = 1 at the top.
    info[2] = -1.0f / halfWidth;
    info[3] = 1.0f / halfHeight;
  }
  g_viewportBeginning = false;
}

void ViewPort::End() {
  if (mDisplay) mDisplay->SetCurrentViewPort(nullptr);
  if (g_d3dDevice) g_d3dDevice->EndScene();
  mActive = false;
  if (g_viewportBeginning) return;  // interrupted: the new viewport brings this one back at its end
  ViewPort* parent = mParent;
  // Cleared before the parent begins, so that a later End() does not bring it back a second time.
  mParent = nullptr;
  if (parent) parent->Begin();
}

void ViewPort::Clear(uint32_t flags) {
  if (g_d3dDevice) g_d3dDevice->Clear(0, nullptr, flags & 7, mClearColour, mClearDepth, 0);
}

// The view is the published one but the planes are this viewport's, so the answer fits only while
// this viewport is active. True may also come back for a sphere just outside an edge where two
// planes meet.
bool ViewPort::IsSphereVisible(const Vector3& centre, float radius) const {
  const Vector3 c = transform(centre, gpViewMatrix);
  if (c.z + mNear > radius || -(c.z + mFar) > radius) return false;
  // The orthographic setters leave mSides alone, so it still belongs to the last perspective view
  // and must not be read here.
  if (mProjectionKind == 1) return true;
  // c.z is negative in front of the camera, so this is how far the centre is past the right plane:
  // x 20, z -10 and slope 1 give 10.
  float d = c.x + c.z * mSides[1][0];
  if (d > 0) {
    if (d * mSides[1][1] > radius) return false;
  } else {
    d = c.x + c.z * mSides[0][0];
    if (d < 0 && -(d * mSides[0][1]) > radius) return false;
  }
  d = c.y + c.z * mSides[2][0];
  if (d > 0) {
    if (d * mSides[2][1] > radius) return false;
  } else {
    d = c.y + c.z * mSides[3][0];
    if (d < 0 && -(d * mSides[3][1]) > radius) return false;
  }
  return true;
}

// --- The frustum --------------------------------------------------------------------------------------

namespace {

Vector3 sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void planeThrough(const Vector3& p0, const Vector3& p1, const Vector3& p2, float plane[4]) {
  Vector3 n = cross(sub(p1, p0), sub(p2, p0));
  const float length = std::sqrt(dot(n, n));
  // Points on one line give no normal; the plane stays zero and culls nothing.
  if (length > 0.0f) n = {n.x / length, n.y / length, n.z / length};
  plane[0] = n.x;
  plane[1] = n.y;
  plane[2] = n.z;
  plane[3] = -dot(p0, n);
}

}  // namespace

void ViewFrustum::Build() {
  PCDisplay* display = QVGL::GetCurrentDisplay();
  ViewPort* viewport = display ? display->GetCurrentViewPort() : nullptr;
  if (!viewport) {
    std::memset(planes, 0, sizeof(planes));  // every point lies on every plane: nothing is culled
    return;
  }
  float x, y, w, h, fieldOfView, aspect, nearZ, farZ, displayWidth = 0.0f, displayHeight = 0.0f;
  viewport->GetWindow(&x, &y, &w, &h, nullptr, nullptr);
  viewport->GetProjection(&fieldOfView, &aspect, &nearZ, &farZ);
  display->GetSize(&displayWidth, &displayHeight);
  const Clamped c = clampToDisplay(x, y, w, h, displayWidth, displayHeight);
  const float cw = c.right - c.left, ch = c.bottom - c.top;
  if ((cw == w && ch == h) || cw * ch == 0.0f) {
    for (float& v : visible) v = 1.0f;
  } else {
    visible[0] = (x + w / 2 - c.left) / (w / 2);
    visible[1] = (c.right - (x + w / 2)) / (w / 2);
    visible[2] = (y + h / 2 - c.top) / (h / 2);
    visible[3] = (c.bottom - (y + h / 2)) / (h / 2);
  }
  const float t = std::tan(fieldOfView * 0.0087266462f);
  const float angles[4] = {std::atan(-t * visible[0]), std::atan(t * visible[1]), std::atan(visible[2] / aspect * t),
                           std::atan(-1.0f / aspect * visible[3] * t)};
  for (int i = 0; i < 4; ++i) {
    sides[i][0] = std::tan(angles[i]);
    sides[i][1] = std::sin(kHalfPi - angles[i]);
  }
  const float lt = sides[0][0], rt = sides[1][0], ut = sides[2][0], dt = sides[3][0];
  auto corner = [](float a, float b, float z) { return Vector3{a * z, b * z, -z}; };
  const Vector3 ntl = corner(lt, ut, nearZ), ntr = corner(rt, ut, nearZ), nbr = corner(rt, dt, nearZ),
                nbl = corner(lt, dt, nearZ);
  const Vector3 ftl = corner(lt, ut, farZ), ftr = corner(rt, ut, farZ), fbr = corner(rt, dt, farZ),
                fbl = corner(lt, dt, farZ);
  // The order of the three points turns each normal inwards; swapping two would cull what is
  // inside. Here the normal is (0, 0, -1), so points beyond the near plane come out positive.
  planeThrough(ntr, nbr, nbl, planes[0]);  // near
  planeThrough(ftl, fbl, fbr, planes[1]);  // far
  planeThrough(ntl, nbl, fbl, planes[2]);  // left
  planeThrough(fbr, fbl, nbl, planes[3]);  // bottom
  planeThrough(ftr, fbr, nbr, planes[4]);  // right
  planeThrough(ntl, ftl, ftr, planes[5]);  // top
}

bool ViewFrustum::AllOutside(const Vector3* points, int count, int plane) const {
  const float* p = planes[plane];
  for (int i = 0; i < count; ++i)
    if (p[0] * points[i].x + p[1] * points[i].y + p[2] * points[i].z + p[3] >= 0.0f) return false;
  return true;
}

bool ViewFrustum::IsBoxVisible(const Vector3& minimum, const Vector3& maximum) const {
  Vector3 corners[8];
  for (int i = 0; i < 8; ++i) {
    const Vector3 world = {(i & 1) ? maximum.x : minimum.x, (i & 2) ? maximum.y : minimum.y,
                           (i & 4) ? maximum.z : minimum.z};
    // The planes are in view space and do not depend on the view matrix, so a moved camera needs
    // no new Build(), while a new projection or window does.
    corners[i] = transform(world, ViewPort::gpViewMatrix);
  }
  for (int plane = 0; plane < 6; ++plane)
    if (AllOutside(corners, 8, plane)) return false;
  return true;
}
