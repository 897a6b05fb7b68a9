// The camera's stage operations, shared by its source files. Not for callers outside the camera.
#pragma once

#include <cstdint>

#include "presentation/camera/match_camera.h"

class CameraData;
class CameraHost;

namespace camera_detail {

MatchCamera* Camera();
CameraHost& Host();
// The camera data (null before it exists).
CameraData* Data();

// Stage set operations (blend mode first) and per-update operations.
void SetFocus(CameraSettings& s, int32_t blend, int32_t kind, int32_t a, int32_t b);
void SetBound(CameraSettings& s, int32_t blend, int32_t kind, int32_t a);
void SetShot(CameraSettings& s, int32_t blend, int32_t kind, const char* first, const char* second);
void SetMotion(CameraSettings& s, int32_t blend, int32_t kind, int32_t a, int32_t b);
void UpdateFocus(CameraSettings& s);
void UpdateBound(CameraSettings& s);
void UpdateShot(CameraSettings& s);
void UpdateMotion(CameraSettings& s, float dt);
void UpdateEffect(CameraSettings& s, float dt);
void StartEffect(CameraSettings& s, int32_t kind, float value);
void StopEffect(CameraSettings& s);
// Applies the shake generator with a magnitude to a view (restarting it first when asked).
void ApplyShake(CameraView& v, float magnitude, bool restart);
// Shot kind 4 for one record at a point (the waypoint of a two-leg blend).
CameraView EvaluateMirrorShot(CameraSettings& s, const char* name, const Vec3& point);
// Runs the set-up of a situation in a scheme (situation 26: the stored custom set-up).
void RunSetup(CameraSettings& s, int32_t scheme, int32_t situation, int32_t blend);

// The debug free camera (scheme 9 with "ALLOW_DEBUG_FREE_CAM").
bool DebugFreeCameraAllowed();
void DebugFreeCameraStep(CameraView& view);

// Every one of eye, target, lens, roll, near and far as a x (1 - w) + b x w; heading and pitch derived.
CameraView BlendViews(const CameraView& a, const CameraView& b, float w);
// The live or the replay frame's ball, as parameter 0 says.
Vec3 FocusBall(const CameraSettings& s);
float Clamp(float v, float lo, float hi);
// The running quake's starting amplitude (for tests).
float CAMERA_quakeAmplitude();

}  // namespace camera_detail
