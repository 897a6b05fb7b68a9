// Two development aids beside the match camera. The debug free camera is camera scheme 9: with
// "ALLOW_DEBUG_FREE_CAM" set and scheme 9 chosen the match is paused and the view is flown with the
// keyboard and mouse of the game window (with no window, or an inactive one, it stands still). The
// debug camera override is a fixed camera given by "CAMERA/OVERRIDE" and its companions, or by the
// shadow-capture switch; while "USE_DEBUG_CAMERA" is set the render side takes its view from it.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

// The debug input device: keyboard and cursor read once per poll.
class DebugInputDevice {
 public:
  // Reads the keys and the cursor, then re-centres the cursor; all zero while the window is inactive.
  void Poll();
  uint32_t Buttons() const { return buttons_; }
  // Cursor movement since the last poll, pixels x 3/2.
  int32_t MouseDeltaX() const { return mouseX_; }
  int32_t MouseDeltaY() const { return mouseY_; }
  int32_t AxisX() const { return axisX_; }  // -255 left arrow, +255 right arrow
  int32_t AxisY() const { return axisY_; }  // +255 up arrow, -255 down arrow
  int32_t KeyQ() const { return keyQ_; }
  int32_t KeyE() const { return keyE_; }
  int32_t Reserved() const { return 0; }
  // Where the cursor was at the poll (window pixels) and whether the mouse's first button was down.
  int32_t CursorX() const { return cursorX_; }
  int32_t CursorY() const { return cursorY_; }
  bool FirstButton() const { return firstButton_; }

 private:
  uint32_t buttons_ = 0;
  int32_t mouseX_ = 0, mouseY_ = 0, axisX_ = 0, axisY_ = 0, keyQ_ = 0, keyE_ = 0;
  int32_t cursorX_ = 0, cursorY_ = 0;
  bool firstButton_ = false;
};

// Button word bits.
enum : uint32_t {
  DEBUGPAD_ACCEPT = 0x1, DEBUGPAD_BACK = 0x2, DEBUGPAD_SHIFT = 0x4, DEBUGPAD_CTRL = 0x8, DEBUGPAD_Z = 0x10,
  DEBUGPAD_X = 0x20, DEBUGPAD_LEFT_MOUSE = 0x40, DEBUGPAD_RIGHT_MOUSE = 0x80, DEBUGPAD_LEFT = 0x400,
  DEBUGPAD_RIGHT = 0x800, DEBUGPAD_UP = 0x1000, DEBUGPAD_DOWN = 0x2000, DEBUGPAD_DIGIT0 = 0x8000,
};

// The fixed debug camera (degrees and match units).
struct DebugCameraOverride {
  float pitch = 15.56f, heading = -165.9f, roll = 0.0f, lens = 60.0f;
  float nearPlane = 20.0f, farPlane = 85000.0f;
  float x = 0.75f, y = 2.01f, z = 0.16f;
};

// Called when the match scene loads: resets the record unless the override is in use, then takes
// "CAMERA/OVERRIDE" 1 and "PITCH_SHADOW_CAPTURE" (which wins) into it.
void CAMERA_initDebugOverride();
const DebugCameraOverride& CAMERA_getDebugOverride();
// Whether "USE_DEBUG_CAMERA" is set: the render side then takes its view from the override.
bool CAMERA_isDebugOverrideInUse();
// -pitch, -heading and -roll in radians, and the position.
void CAMERA_getOverrideAngles(float* pitch, float* heading, float* roll, Vec3* position);
// The lens in radians and the planes; each output may be null.
void CAMERA_getOverrideLens(float* lens, float* nearPlane, float* farPlane);
// A row-vector view matrix from angles in degrees and a position: roll about z, pitch about x, heading
// about y, then the negated position.
void CAMERA_viewMatrixFromAngles(float pitch, float heading, float roll, const Vec3& position, float out[16]);
