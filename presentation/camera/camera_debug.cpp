/*
 * Flies a camera view from keyboard and mouse input, and keeps one fixed camera record filled from
 * tunables. Each free-camera step polls the shared device, turns its buttons, axes and cursor
 * offset into a turn and a translation, and writes both back to the view. The override record is
 * written by CAMERA_initDebugOverride and afterwards only read, through getters that convert its
 * degrees to radians. Window input and tunable writes go through CAMERA_host(). The matrix builder
 * at the end works on its arguments alone.
 */
#include "presentation/camera/camera_debug.h"

#include <cmath>

#include "foundation/system/tunable.h"
#include "presentation/camera/camera_host.h"
#include "presentation/camera/camera_internal.h"

namespace {

Tunable<int32_t> kAllowFreeCam{"ALLOW_DEBUG_FREE_CAM"};
Tunable<int32_t> kOverrideOn{"CAMERA/OVERRIDE"};
Tunable<float> kOverridePitch{"CAMERA/PITCH"};
Tunable<float> kOverrideHeading{"CAMERA/HEADING"};
Tunable<float> kOverrideLens{"CAMERA/LENSANGLE"};
Tunable<float> kOverrideX{"CAMERA/X"};
Tunable<float> kOverrideY{"CAMERA/Y"};
Tunable<float> kOverrideZ{"CAMERA/Z"};
Tunable<int32_t> kShadowCapture{"PITCH_SHADOW_CAPTURE"};
// CAMERA_initDebugOverride also sets this tunable by name through the host, so the strings there
// must stay equal to this one.
Tunable<int32_t> kUseDebugCamera{"USE_DEBUG_CAMERA"};

// Virtual-key codes the device reads.
enum : int {
  // Letters and digits need no entry: their virtual-key codes equal their ASCII characters, so 'B'
  // or '0' + n indexes the key table directly.
  VK_BACKSPACE = 0x08, VK_ENTER = 0x0D, VK_SHIFT = 0x10, VK_CTRL = 0x11, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
  VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
};

DebugInputDevice g_device;
DebugCameraOverride g_override;

// Tests the high bit alone; the low bits of a state byte do not count as a press.
bool down(const uint8_t* keys, int vk) { return (keys[vk] & 0x80) != 0; }

}  // namespace

void DebugInputDevice::Poll() {
  CameraHost& h = CAMERA_host();
  *this = DebugInputDevice{};
  // The record was cleared just above, so leaving here drops keys that were held when the window
  // lost focus.
  if (!h.WindowActive()) return;
  uint8_t keys[256];
  h.KeyStates(keys);
  int32_t cx = 0, cy = 0;
  bool left = false, right = false;
  const bool cursor = h.Cursor(&cx, &cy, &left, &right);
  int32_t width = 0, height = 0;
  h.ScreenSize(&width, &height);
  uint32_t b = 0;
  if (down(keys, VK_ENTER) || down(keys, VK_SPACE)) b |= DEBUGPAD_ACCEPT;
  if (down(keys, 'B') || down(keys, 'C') || down(keys, VK_ESCAPE) || down(keys, VK_BACKSPACE)) b |= DEBUGPAD_BACK;
  if (right || down(keys, VK_SHIFT)) b |= DEBUGPAD_SHIFT;
  if (down(keys, VK_CTRL)) b |= DEBUGPAD_CTRL;
  if (down(keys, 'Z')) b |= DEBUGPAD_Z;
  if (down(keys, 'X')) b |= DEBUGPAD_X;
  if (left) b |= DEBUGPAD_LEFT_MOUSE;
  if (right) b |= DEBUGPAD_RIGHT_MOUSE;
  if (down(keys, VK_LEFT) || down(keys, 'A')) b |= DEBUGPAD_LEFT;
  if (down(keys, VK_RIGHT) || down(keys, 'D')) b |= DEBUGPAD_RIGHT;
  if (down(keys, VK_UP) || down(keys, 'W')) b |= DEBUGPAD_UP;
  if (down(keys, VK_DOWN) || down(keys, 'S')) b |= DEBUGPAD_DOWN;
  // Digit n takes bit 15 + n, so '9' sets 0x8000 << 9 = 0x1000000.
  for (int n = 0; n < 10; ++n)
    if (down(keys, '0' + n)) b |= DEBUGPAD_DIGIT0 << n;
  buttons_ = b;
  // Only the arrows drive the axes; W, A, S and D set just the button bits. In DebugFreeCameraStep
  // an arrow therefore moves 0.02 * 255 = 5.1 units a step and a letter key 1 unit. Opposite
  // arrows cancel to 0.
  const bool l = down(keys, VK_LEFT), r = down(keys, VK_RIGHT), u = down(keys, VK_UP), d = down(keys, VK_DOWN);
  axisX_ = l && !r ? -255 : r && !l ? 255 : 0;
  axisY_ = u && !d ? 255 : d && !u ? -255 : 0;
  keyQ_ = down(keys, 'Q') ? 255 : 0;
  keyE_ = down(keys, 'E') ? 255 : 0;
  if (cursor) {
    cursorX_ = cx, cursorY_ = cy;
    firstButton_ = left;
    // The offset from the window centre stands for movement. With a width of 640 and the cursor at
    // 330 it is 10 * 3 / 2 = 15; multiplying first keeps the half that integer division would
    // lose.
    mouseX_ = (cx - width / 2) * 3 / 2;
    mouseY_ = (cy - height / 2) * 3 / 2;
    // Must come after the cursor is read: the next poll's offset counts as movement only because
    // the cursor starts from the centre again.
    h.CentreCursor();
  }
}

namespace camera_detail {

bool DebugFreeCameraAllowed() { return kAllowFreeCam.Get() != 0; }

void DebugFreeCameraStep(CameraView& view) {
  CameraHost& h = CAMERA_host();
  DebugInputDevice& dev = g_device;
  dev.Poll();
  // The step works on negated angles and negates them back when it stores them, so both places
  // must change together.
  float p = -view.pitch, hd = -view.heading;
  const uint32_t b = dev.Buttons();
  // With the left button down the mouse offset feeds the translation below in place of the axes,
  // and this first turn is skipped.
  const bool leftMouse = (b & DEBUGPAD_LEFT_MOUSE) != 0;
  if (!leftMouse) {
    p += static_cast<float>(dev.MouseDeltaY()) * 0.00002f;
    hd += static_cast<float>(dev.MouseDeltaX()) * 0.00002f;
  }
  // These give the viewing direction as a unit vector. With p and hd both 0 and kCameraPi as pi, a
  // forward axis of 255 moves the eye by about -5.1 along z.
  const float s1 = std::sin(kCameraPi - hd), c1 = std::cos(kCameraPi - hd);
  const float s2 = std::sin(p - kCameraPi * 0.5f), c2 = std::cos(p - kCameraPi * 0.5f);
  float a = static_cast<float>(dev.AxisX()), f = static_cast<float>(dev.AxisY());
  if (leftMouse) {
    a = static_cast<float>(dev.MouseDeltaX());
    f = -static_cast<float>(dev.MouseDeltaY());
  }
  // Blocks only the one-unit steps from the button bits; a non-zero axis or mouse offset still
  // moves the eye.
  const bool held = (b & (DEBUGPAD_SHIFT | DEBUGPAD_RIGHT_MOUSE)) != 0;
  float mx = 0.0f, my = 0.0f, mz = 0.0f;
  if (f != 0.0f) {
    mx = -0.02f * f * s1 * s2, my = -0.02f * f * c2, mz = -0.02f * f * c1 * s2;
  } else if (!held) {
    if (b & DEBUGPAD_UP) mx -= s1 * s2, my -= c2, mz -= c1 * s2;
    if (b & DEBUGPAD_DOWN) mx += s1 * s2, my += c2, mz += c1 * s2;
  }
  // The sideways direction leaves pitch out and never changes my, so strafing stays level however
  // steep the view is.
  const float s3 = std::sin(kCameraPi * 0.5f - hd), c3 = std::cos(kCameraPi * 0.5f - hd);
  if (a != 0.0f) {
    mx += 0.02f * a * s3, mz += 0.02f * a * c3;
  } else if (!held) {
    if (b & DEBUGPAD_LEFT) mx -= s3, mz -= c3;
    if (b & DEBUGPAD_RIGHT) mx += s3, mz += c3;
  }
  if (b & DEBUGPAD_Z) my -= 5.0f;
  if (b & DEBUGPAD_X) my += 5.0f;
  int32_t width = 0, height = 0;
  h.ScreenSize(&width, &height);
  // Ignores a press in the bottom strip of the window: at height 480 the strip is 106 rows, so
  // only rows above 374 turn the view. The translation was already computed from the angles before
  // this turn.
  if (dev.CursorY() < height - static_cast<int32_t>(static_cast<float>(height) * 0.2213542f) && dev.FirstButton()) {
    p += static_cast<float>(dev.CursorY() - height / 2) * 2.0f * 0.00002f;
    hd += static_cast<float>(dev.CursorX() - width / 2) * 2.0f * 0.00002f;
  }
  view.pitch = -p;
  view.heading = -hd;
  view.lens = 1.0471976f;
  view.eyeX += mx, view.eyeY += my, view.eyeZ += mz;
  view.AimAt(500.0f);
  view.nearPlane = 2.0f;
  view.farPlane = 6000.0f;
}

}  // namespace camera_detail

void CAMERA_initDebugOverride() {
  if (kUseDebugCamera.Get() == 0) g_override = DebugCameraOverride{};
  // Roll and the two planes have no tunable here, so they keep what the record already held.
  if (kOverrideOn.Get() == 1) {
    g_override.pitch = kOverridePitch.Get();
    g_override.heading = kOverrideHeading.Get();
    g_override.lens = kOverrideLens.Get();
    g_override.x = kOverrideX.Get();
    g_override.y = kOverrideY.Get();
    g_override.z = kOverrideZ.Get();
    // Once the host applies this, CAMERA_isDebugOverrideInUse answers true and the next call skips
    // the reset at the top.
    CAMERA_host().SetTunableInt("USE_DEBUG_CAMERA", 1);
  }
  if (kShadowCapture.Get() != 0) {
    g_override.pitch = 90.0f;
    g_override.heading = -90.0f;
    g_override.lens = 90.0f;
    g_override.x = 0.0f, g_override.y = 3400.0f, g_override.z = 0.0f;
    CAMERA_host().SetTunableInt("USE_DEBUG_CAMERA", 1);
  }
}

// The reference is to the shared record, so a later CAMERA_initDebugOverride shows through it.
const DebugCameraOverride& CAMERA_getDebugOverride() { return g_override; }

bool CAMERA_isDebugOverrideInUse() { return kUseDebugCamera.Get() != 0; }

// Any output may be null. A stored heading of -90 degrees comes out as about +1.5708.
void CAMERA_getOverrideAngles(float* pitch, float* heading, float* roll, Vec3* position) {
  constexpr float k = 0.017453292f;
  if (pitch) *pitch = -g_override.pitch * k;
  if (heading) *heading = -g_override.heading * k;
  if (roll) *roll = -g_override.roll * k;
  if (position) *position = {g_override.x, g_override.y, g_override.z};
}

void CAMERA_getOverrideLens(float* lens, float* nearPlane, float* farPlane) {
  if (lens) *lens = g_override.lens * 0.017453292f;
  if (nearPlane) *nearPlane = g_override.nearPlane;
  if (farPlane) *farPlane = g_override.farPlane;
}

namespace {

// Collects the product in r before writing out, so out may be the same array as an input, as the
// chained calls below rely on.
void multiply(const float a[16], const float b[16], float out[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[i * 4 + k] * b[k * 4 + j];
      r[i * 4 + j] = sum;
    }
  for (int i = 0; i < 16; ++i) out[i] = r[i];
}

}  // namespace

// Takes degrees and applies no sign change, so the negated radians from CAMERA_getOverrideAngles
// do not fit here.
void CAMERA_viewMatrixFromAngles(float pitch, float heading, float roll, const Vec3& position, float out[16]) {
  constexpr float k = 0.017453292f;
  // Row vectors: v' = v * M, so each step multiplies on the right.
  const float cr = std::cos(roll * k), sr = std::sin(roll * k);
  const float cp = std::cos(pitch * k), sp = std::sin(pitch * k);
  const float ch = std::cos(heading * k), sh = std::sin(heading * k);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float rz[16] = {cr, sr, 0, 0, -sr, cr, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float rx[16] = {1, 0, 0, 0, 0, cp, sp, 0, 0, -sp, cp, 0, 0, 0, 0, 1};
  const float ry[16] = {ch, 0, -sh, 0, 0, 1, 0, 0, sh, 0, ch, 0, 0, 0, 0, 1};
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -position.x, -position.y, -position.z, 1};
  float m[16];
  multiply(identity, rz, m);
  multiply(m, rx, m);
  multiply(m, ry, m);
  multiply(m, t, out);
}
