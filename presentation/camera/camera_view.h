// The match camera's output view and the three operations every producer of a view uses: deriving
// heading and pitch from eye and target, aiming the target at a distance along them, and repairing a
// view built from interpolated values. Lengths are match units, angles radians.
#pragma once

#include <cstdint>

struct CameraView {
  float eyeX = 0.0f, eyeY = 0.0f, eyeZ = 0.0f;
  float targetX = 0.0f, targetY = 0.0f, targetZ = 0.0f;
  float lens = 0.0f;  // full angle of view
  float roll = 0.0f;
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  float heading = 0.0f;  // atan2(eye.x - target.x, eye.z - target.z)
  float pitch = 0.0f;    // atan2(-(eye.y - target.y), horizontal eye-target distance)

  // Heading and pitch from eye and target; straight above or below the target the heading is 0 and the
  // pitch 3/2 pi (eye above) or pi/2.
  void DeriveAngles();
  // Keeps eye, heading and pitch and puts the target at distance d along them.
  void AimAt(float d);
  // Lens at least 1e-7, near at least 5, far at least near.
  void Repair();
  float EyeTargetDistance() const;
  // The twelve values in their order (eye, target, lens, roll, near, far, heading, pitch).
  void ToFloats(float out[12]) const;
};

constexpr float kCameraPi = 3.14159265358979f;
constexpr float kCameraTwoPi = 6.28318530717959f;
// A 16-bit angle (65536 a turn) in radians.
constexpr float kCameraAngle16 = kCameraTwoPi / 65536.0f;
