// The match camera: one object, created at start-up and kept for the whole run, that decides every
// simulation tick from where and with which lens the match is seen. Inside it is a pipeline of four
// stages that the current situation set-up configures: focus (a point of interest), bound (keep it in
// the pitch or drag a box after it), shot (turn it into a view, mostly from named camera-data records)
// and motion (smooth the shot and blend from the previous one). Two settings records form a one-deep
// stack so that a replay can change situations freely and return to the saved state exactly.
//
// Randomness (the quake's direction and the shake) comes from the match's generator, SIMRAND_get, so a
// recording and both online machines see the same; an update with a time step of 0 (the paused match)
// evaluates the shot but draws nothing, so a pause's length never changes the random stream.
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"
#include "presentation/camera/camera_view.h"

class AiPlayer;

constexpr int32_t kCameraParams = 27;

// Blend modes of every set operation and of CAMERA_setSituation.
enum : int32_t { CAMERA_CUT = 0, CAMERA_KEEP = 1, CAMERA_BLEND = 2, CAMERA_BLEND_WAYPOINT = 3 };

// The look-ahead of focus kind 20: the offset moves from one velocity to the next over a frame count.
struct LookAhead {
  float progress = 0.0f, step = 1.0f, scale = 0.0f, limit = 0.0f;
  float fromX = 0.0f, fromZ = 0.0f, toX = 0.0f, toZ = 0.0f;
};

struct CameraOneLegBlend {
  float duration = 0.0f, remaining = 0.0f;
  bool linear = false;
  CameraView snapshot;
  int32_t snapshotCull = 0;
};

struct CameraTwoLegBlend {
  float duration = 0.0f, remaining = 0.0f;
  bool linear = false;
  CameraView snapshot, waypoint;
  float split = 0.5f;
  bool first = false;
  int32_t snapshotCull = 0;
};

// A caller's own set-up (situation 26).
struct CameraCustomSetup {
  int32_t focusKind = 0, focusA = 0, focusB = 0;
  int32_t boundKind = 0, boundA = 0, boundB = 0;
  int32_t shotKind = 0;
  const char* firstName = nullptr;
  const char* secondName = nullptr;
  int32_t motionKind = 0, motionA = 0, motionB = 0;
};

class CameraSettings {
 public:
  // A fresh record: the look-ahead at step 1, then reset.
  CameraSettings();
  // Every field zeroed, then situation 0, no effect, the parameter defaults, stadium cull -130 and the
  // crowd-nets value of the render setting.
  void Reset();
  // Stores a custom set-up and runs situation 26 with the blend mode.
  void SetCustomSituation(int32_t blend, int32_t focusKind, int32_t focusA, int32_t focusB, int32_t boundKind,
                          int32_t boundA, int32_t boundB, int32_t shotKind, const char* firstName,
                          const char* secondName, int32_t motionKind, int32_t motionA, int32_t motionB);

  float clock = 0.0f;
  float lastStep = 0.0f;
  int32_t scheme = 0;
  int32_t situation = 0;
  int32_t params[kCameraParams] = {};
  // Parameter 3: the waypoint record of a two-leg blend; parameter 10: the subject of the follow shot.
  const char* waypointName = nullptr;
  Vec3 subjectPoint = {0.0f, 0.0f, 0.0f};
  AiPlayer* subjectBody = nullptr;

  CameraView output;
  Vec3 focusPoint = {0.0f, 0.0f, 0.0f}, boundedPoint = {0.0f, 0.0f, 0.0f};
  CameraView shotView, motionView;
  int32_t outputCull = 0;
  int32_t crowdNets = 0;
  int32_t focusKind = 0, boundKind = 0, shotKind = 0, motionKind = 0;
  int32_t effectKind = 0;
  float effectDuration = 0.0f, effectElapsed = 0.0f;
  int32_t focusA = 0, focusB = 0, boundA = 0, boundB = 0;
  const char* firstName = nullptr;
  const char* secondName = nullptr;
  int32_t motionA = 0, motionB = 0;
  bool firstFocus = false, firstBound = false, firstShot = false, firstMotion = false;
  bool cut = false;
  int32_t workingCull = 0;

  // Focus stage.
  Vec3 heldTakerPoint = {0.0f, 0.0f, 0.0f};
  bool ballOffset = false;
  AiPlayer* lastHolderSeen = nullptr;
  LookAhead look;
  // Bound stage.
  bool locked = false;
  Vec3 lockedPoint = {0.0f, 0.0f, 0.0f};
  int32_t lockCountdown = 0;
  Vec3 boxCentre = {0.0f, 0.0f, 0.0f}, boxSmoothed = {0.0f, 0.0f, 0.0f}, storedPoint = {0.0f, 0.0f, 0.0f};
  // Motion stage.
  float smoothFactor = 0.0f;
  CameraView smoothed;
  CameraOneLegBlend oneLeg;
  CameraTwoLegBlend twoLeg;
  float goal[9] = {}, previousGoal[9] = {}, value[9] = {}, goalSlope[9] = {}, velocity[9] = {};
  float stiffness = 0.0f;
  float switchStart = 0.0f;
  float yawOffset = 0.0f, pitchOffset = 0.0f, referenceAimHeading = 0.0f, referenceAimElevation = 0.0f;
  // Shot stage (weights in thousandths, so that a speed in thousandths per update lands exactly).
  int32_t possessionDirection = 0;
  int32_t possessionWeight = 0, halfWeight = 0, touchlineWeight = 0;
  float timedStart = 0.0f;
  bool chosenSide = false, sideDecided = false, shotLocked = false;
  CameraView lockedView;
  int32_t subjectKind = 0;
  AiPlayer* subject = nullptr;
  bool subjectIsBody = false;
  Vec3 subjectPt = {0.0f, 0.0f, 0.0f};
  bool subjectDone = false;
  int32_t clipLength = 0, frameCounter = 0;
  float framing = 0.0f;
  int32_t subjectSnapshotCull = 0;
  int32_t throwCounter = 0, throwLimit = 0;
  int32_t goalEndFlag = 0;
  int32_t orbitAngle = 0;
  float flyAngle = 0.0f;

  CameraCustomSetup custom;

 private:
  struct ZeroTag {};
  explicit CameraSettings(ZeroTag) {}
};

class MatchCamera {
 public:
  CameraSettings settings[2];
  int32_t current = 0;
  int32_t heightLevel = 5;
  int32_t zoomLevel = 5;
  CameraView view;
  float viewFloats[12] = {};

  CameraSettings& Current() { return settings[current]; }
  // The camera's view before any update: eye (0, 100, 100), target (0, 0, 0), lens pi/8, near 15,
  // far 15000.
  void InitView();
};

// ---------------------------------------------------------------------------------------------------
// The flat operations (each acts on the current settings record; without a camera each does nothing and
// answers the neutral value given).

MatchCamera* CAMERA_get();
MatchCamera* CAMERA_create();
void CAMERA_applyOptions();
int CAMERA_getScheme();                       // 3 without a camera
bool CAMERA_setScheme(int scheme);
int CAMERA_getSituation();                    // 0 without a camera
bool CAMERA_setSituation(int situation, int blend);
int32_t CAMERA_getParam(int index);           // 0 outside 0..26
bool CAMERA_setParam(int index, int value);   // false outside 0..26
// Parameters 3 and 10, typed: the waypoint record's name, and the follow shot's subject.
void CAMERA_setWaypointName(const char* name);
void CAMERA_setSubjectPoint(const Vec3& point);
void CAMERA_setSubjectBody(AiPlayer* body);
void CAMERA_setHeight(int level);
void CAMERA_setZoom(int level);
int CAMERA_getHeight();                       // -1 without a camera
int CAMERA_getZoom();
// Adds 16-bit steps to the orbit's heading, elevation (kept in 1000..16383) and lens (1450..16384).
void CAMERA_adjustOrbit(int32_t heading, int32_t elevation, int32_t lens);
bool CAMERA_pushSettings();
bool CAMERA_popSettings();
void CAMERA_stopEffect();
CameraSettings* CAMERA_getSettings();
void CAMERA_update(float seconds);
// The view as twelve floats (eye, target, lens, roll, near, far, heading, pitch); null without camera.
const float* CAMERA_getView();
const CameraView* CAMERA_getCameraView();
// Closes the camera trace ("DEBUG_CAMERA_TRACE"), if one is being written.
void CAMERA_closeTrace();
// The match events the camera handles (167, 168, 169, 172, 173; 9, 10 and 170 are ignored).
void CAMERA_onEvent(int32_t id, void* payload);
