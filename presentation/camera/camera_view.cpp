/*
 * Turns an eye and target pair into heading and pitch and back with one sign convention, so AimAt
 * after DeriveAngles moves the target only along its line of sight.
 */
#include "presentation/camera/camera_view.h"

#include <cmath>

void CameraView::DeriveAngles() {
  const float dx = eyeX - targetX, dy = eyeY - targetY, dz = eyeZ - targetZ;
  // The sine of 3/2 pi is -1, so AimAt still looks down from above; coinciding points get pi/2.
  if (dx == 0.0f && dz == 0.0f) {
    heading = 0.0f;
    pitch = dy > 0.0f ? 4.712389f : 1.5707964f;
    return;
  }
  heading = std::atan2(dx, dz);
  pitch = std::atan2(-dy, std::sqrt(dx * dx + dz * dz));
}

void CameraView::AimAt(float d) {
  const float cp = std::cos(pitch);
  targetY = eyeY + d * std::sin(pitch);
  targetX = eyeX - d * cp * std::sin(heading);
  targetZ = eyeZ - d * cp * std::cos(heading);
}

void CameraView::Repair() {
  if (lens < 0.0000001f) lens = 0.0000001f;
  // Near is raised before far is compared with it: 2 and 3 become 5 and 5.
  if (nearPlane < 5.0f) nearPlane = 5.0f;
  if (farPlane < nearPlane) farPlane = nearPlane;
}

float CameraView::EyeTargetDistance() const {
  const float dx = eyeX - targetX, dy = eyeY - targetY, dz = eyeZ - targetZ;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void CameraView::ToFloats(float out[12]) const {
  out[0] = eyeX, out[1] = eyeY, out[2] = eyeZ;
  out[3] = targetX, out[4] = targetY, out[5] = targetZ;
  out[6] = lens, out[7] = roll, out[8] = nearPlane, out[9] = farPlane, out[10] = heading, out[11] = pitch;
}
