// A rectangle of a display with its camera: the window in display pixels, the depth range, a
// perspective or orthographic projection, a view matrix and a clear colour. Between Begin and End it
// is the display's current viewport: the device renders into the display's surfaces through its
// window, a scene is open, and the view, projection and view-projection matrices are published in the
// matrices render methods read by name ("QVGL::ViewPort::gpViewMatrix", ...; PublishMatrices).
//
// Viewports nest: beginning one while another is active ends the active one, and ending the new one
// begins the interrupted one again. A window may reach beyond the display: the device viewport is then
// clipped to the display and the projection scaled and shifted, so that the visible part shows what
// the whole window would show there.
//
// Matrices use row vectors (a point transforms as p x M) and a right-handed view space looking down -z.
// Made by PCDisplay::CreateViewPort. Game thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "host/gfx/types.h"

class PCDisplay;

class ViewPort {
 public:
  explicit ViewPort(PCDisplay* display);
  ~ViewPort() = default;
  ViewPort(const ViewPort&) = delete;
  ViewPort& operator=(const ViewPort&) = delete;

  // The window in display pixels (clamped to the display when stored) and the depth range; the
  // projection follows.
  void SetWindow(float x, float y, float width, float height, float minZ, float maxZ);
  // The stored (clamped) window.
  void GetWindow(float* x, float* y, float* width, float* height, float* minZ, float* maxZ) const;
  // A horizontal field of view in degrees; aspect is width over height.
  void SetPerspective(float fieldOfView, float aspect, float nearZ, float farZ);
  // A view of two units across, centred.
  void SetOrthographicUnit(float aspect, float nearZ, float farZ);
  // A pixel-space view of the window, y downwards.
  void SetOrthographic(float nearZ, float farZ);
  void GetProjection(float* fieldOfView, float* aspect, float* nearZ, float* farZ) const;
  float GetNear() const { return mNear; }
  float GetFar() const { return mFar; }
  float GetFieldOfView() const { return mFieldOfView; }
  float GetAspect() const { return mAspect; }
  int GetProjectionKind() const { return mProjectionKind; }  // 0 perspective, 1 orthographic
  const host::gfx::Matrix& GetProjectionMatrix() const { return mProjection; }

  // Copies the matrix; an active viewport publishes it at once (and answers null), an inactive one
  // answers itself.
  ViewPort* SetViewMatrix(const host::gfx::Matrix& view);
  const host::gfx::Matrix* GetViewMatrix() const { return &mView; }
  void SetClearColour(uint32_t argb) { mClearColour = argb; }

  void Begin();
  void End();
  bool IsActive() const { return mActive; }
  // Clears the window: flags 1 target, 2 depth, 4 stencil.
  void Clear(uint32_t flags);

  // Whether a world-space sphere can be seen (orthographic views test only near and far).
  bool IsSphereVisible(const host::gfx::Vector3& centre, float radius) const;
  // Models test their bounding spheres against the viewport when this is not 0.
  void SetSphereCulling(int on) { mSphereCulling = on; }
  int GetSphereCulling() const { return mSphereCulling; }

  // The six published matrices into the symbol pool.
  static void PublishMatrices();
  static host::gfx::Matrix gpViewMatrix, gpProjectionMatrix, gpViewProjectionMatrix;
  static host::gfx::Matrix gpModelMatrix, gpModelViewMatrix, gpModelViewProjectionMatrix;

  ViewPort* mNext = nullptr;  // the display's viewport list

 private:
  void Reapply();

  ViewPort* mSelf;
  bool mOrthographic = false;
  ViewPort* mParent = nullptr;  // the viewport this one interrupted
  int mSphereCulling = 0;
  host::gfx::Viewport mWindow = {0, 0, 0, 0, 0.0f, 1.0f};
  PCDisplay* mDisplay;
  int mProjectionKind = 0;
  uint32_t mClearColour = 0;
  host::gfx::Matrix mProjection, mView, mViewProjection;
  float mFieldOfView = 60.0f, mAspect = 1.3333334f, mNear = 1.0f, mFar = 65535.0f;
  float mScaleX = 1.0f, mScaleY = 1.0f, mOffsetX = 0.0f, mOffsetY = 0.0f;
  float mOrthoOffsetX = -1.0f, mOrthoOffsetY = 1.0f;
  float mSides[4][2] = {};  // {tangent, cosine} of the left, right, upper and lower planes
  float mVisible[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // visible fractions of the four half-sizes
  float mClearDepth = 1.0f;
  bool mActive = false;
};

// The culling record of the scene renderer: the current viewport's frustum, as planes in view space
// whose normals point inwards.
class ViewFrustum {
 public:
  // From the current display's current viewport; without one, nothing is culled.
  void Build();
  // Whether a world-space box can be seen: it is culled only when all its corners lie outside one plane.
  bool IsBoxVisible(const host::gfx::Vector3& minimum, const host::gfx::Vector3& maximum) const;
  // Every point (view space) lies outside the plane; true for no points.
  bool AllOutside(const host::gfx::Vector3* points, int count, int plane) const;

  float sides[4][2] = {};                        // {tangent, cosine}: left, right, upper, lower
  float visible[4] = {1.0f, 1.0f, 1.0f, 1.0f};   // visible fractions
  float planes[6][4] = {};                       // near, far, left, bottom, right, top: normal and distance
};

// Set while a viewport begins (the viewport it interrupts is then not begun again by its end).
extern bool g_viewportBeginning;
