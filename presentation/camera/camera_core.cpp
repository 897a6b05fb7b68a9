// The match camera's object, its two settings records, options, parameters, events and the per-tick
// update that runs the four stages.
#include <cinttypes>
#include <cstring>
#include <new>

#include "foundation/system/text_file.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "platform/core/sys.h"
#include "presentation/camera/camera_data.h"
#include "presentation/camera/camera_debug.h"
#include "presentation/camera/camera_host.h"
#include "presentation/camera/camera_internal.h"

namespace {

// A fixed scheme for every match (the height and zoom options are then not read).
Tunable<int32_t> kSchemeOverride{"CAMERA_SCHEME"};
Tunable<int32_t> kTransitionSpeed{"CAM_TRANSITION_SPEED", 10};
// Debug: a file that receives one line per camera update (tick, situation, eye, target, lens).
Tunable<const char*> kTraceFile{"DEBUG_CAMERA_TRACE", nullptr};

// Null until CAMERA_create succeeds. The functions here test it, so a call made too early does
// nothing or returns a default.
MatchCamera* g_camera = nullptr;
CameraHost g_neutralHost;
// Not null at any time: CAMERA_setHost puts the neutral host back for a null argument, which is
// why the code calls through it untested.
CameraHost* g_host = &g_neutralHost;
TextFile* g_trace = nullptr;
// Set before the open is attempted, so a file that cannot be opened raises one alert instead of
// one per update. CAMERA_closeTrace clears it again.
bool g_traceTried = false;

void traceUpdate(const MatchCamera& cam) {
  if (!g_traceTried) {
    g_traceTried = true;
    const char* name = kTraceFile.Get();
    if (name != nullptr && name[0] != '\0') {
      g_trace = new (std::nothrow) TextFile(name);
      if (g_trace != nullptr && !g_trace->IsOpen()) {
        PRINT_alert("Camera trace: cannot write %s\n", name);
        delete g_trace;
        g_trace = nullptr;
      }
    }
  }
  if (g_trace == nullptr) return;
  const CameraView& v = cam.view;
  // CAMERA_update calls this last, so the line shows the view after its limits were applied, and
  // the situation of the record current at that moment.
  g_trace->Printf("%" PRId32 " %d %.3f %.3f %.3f %.3f %.3f %.3f %.5f\n", g_host->MatchTick(),
                  static_cast<int>(cam.settings[cam.current].situation), v.eyeX, v.eyeY, v.eyeZ, v.targetX, v.targetY,
                  v.targetZ, v.lens);
}

}  // namespace

namespace camera_detail {
MatchCamera* Camera() { return g_camera; }
CameraHost& Host() { return *g_host; }
CameraData* Data() { return CAMERADATA_get(); }
}  // namespace camera_detail

using namespace camera_detail;

void CAMERA_setHost(CameraHost* host) { g_host = host != nullptr ? host : &g_neutralHost; }
CameraHost& CAMERA_host() { return *g_host; }

// ---------------------------------------------------------------------------------------------------
// Settings records

CameraSettings::CameraSettings() {
  // The look-ahead must hold its start values before Reset runs, because Reset saves it and puts
  // it back.
  look = LookAhead{};
  look.step = 1.0f;
  Reset();
}

// Rebuilds the record through the ZeroTag constructor. The default constructor calls Reset itself,
// so using it here would recurse without end.
void CameraSettings::Reset() {
  // The look-ahead smoother is set up by its focus kind and kept across resets.
  const LookAhead keep = look;
  *this = CameraSettings(ZeroTag{});
  look = keep;
  situation = 0;
  effectKind = 0;
  params[1] = 50;
  params[4] = 50;
  params[6] = 10;
  params[7] = 50;
  params[9] = 5;
  params[12] = 2;
  // Entries 19 and 20 are the elevation and lens that CAMERA_adjustOrbit changes; both defaults
  // lie inside the ranges it keeps.
  params[19] = 8192;
  params[20] = 11000;
  // The tunable is read at each reset, so a changed speed reaches a record at its next Reset.
  params[21] = params[22] = kTransitionSpeed.Get();
  params[23] = -2;
  workingCull = -130;
  // Starts from the host's setting, so that the first CAMERA_setSituation asks for a scene refresh
  // only if the nets really change.
  crowdNets = CAMERA_host().CrowdNetsSetting();
}

void CameraSettings::SetCustomSituation(int32_t blend, int32_t focusKind_, int32_t focusA_, int32_t focusB_,
                                        int32_t boundKind_, int32_t boundA_, int32_t boundB_, int32_t shotKind_,
                                        const char* firstName_, const char* secondName_, int32_t motionKind_,
                                        int32_t motionA_, int32_t motionB_) {
  // Stored before the setup runs, so that the setup of situation 26 finds the new description in
  // the record.
  custom = {focusKind_, focusA_, focusB_, boundKind_, boundA_, boundB_, shotKind_, firstName_, secondName_,
            motionKind_, motionA_, motionB_};
  // Compared by address: the current record takes the full path, which also updates the crowd nets
  // and the host. The in-place path below leaves both alone.
  if (g_camera != nullptr && &g_camera->Current() == this) {
    CAMERA_setSituation(26, blend);
    return;
  }
  // A record that is not the current one (a caller holding it across a push) is set up in place.
  RunSetup(*this, scheme, 26, blend);
  situation = 26;
}

void MatchCamera::InitView() {
  view = CameraView{};
  view.eyeX = 0.0f, view.eyeY = 100.0f, view.eyeZ = 100.0f;
  // Radians: pi / 8, a picture angle of 22.5 degrees.
  view.lens = 0.3926991f;
  view.nearPlane = 15.0f;
  view.farPlane = 15000.0f;
  view.DeriveAngles();
  // Filled here too, so that CAMERA_getView has usable values before the first update.
  view.ToFloats(viewFloats);
}

// ---------------------------------------------------------------------------------------------------
// Creation and options

MatchCamera* CAMERA_create() {
  if (g_camera != nullptr) return g_camera;
  g_camera = new (std::nothrow) MatchCamera();
  if (g_camera == nullptr) return nullptr;
  g_camera->current = 0;
  // Needs g_camera already assigned, since the options and the scheme are applied through that
  // pointer.
  CAMERA_applyOptions();
  return g_camera;
}

// The camera data is created first, but its files are only queued by that, so record names may not
// resolve yet when this returns.
MatchCamera* CAMERA_get() {
  if (CAMERADATA_get() == nullptr) CAMERADATA_create();
  return g_camera != nullptr ? g_camera : CAMERA_create();
}

// Acts on the record that is current when the event arrives; with settings pushed, the saved
// record 0 is not touched.
void CAMERA_onEvent(int32_t id, void* payload) {
  if (g_camera == nullptr) return;
  CameraSettings& s = g_camera->Current();
  int32_t words[2] = {0, 0};
  switch (id) {
    case MEV_PENALTY_SETUP:
      CAMERA_setSituation(23, CAMERA_CUT);
      break;
    case MEV_SET_PIECE_KICK_MOVE:
      s.params[26] = 1;
      break;
    case MEV_SET_PIECE_CONTACT_SOON:
      CAMERA_setSituation(0, CAMERA_CUT);
      break;
    case MEV_CAMERA_EFFECT_START:
      if (payload == nullptr) return;
      std::memcpy(words, payload, 8);
      // Effect 5 is the one handled here. The second word is scaled by a thousandth: 2500 starts
      // the effect with 2.5.
      if (words[0] == 5) StartEffect(s, 1, static_cast<float>(words[1]) * 0.001f);
      break;
    case MEV_CAMERA_EFFECT_STOP:
      if (payload == nullptr) return;
      std::memcpy(words, payload, 4);
      // Stops the effect only if it is the kind that the start event began; an effect of another
      // kind keeps running.
      if (words[0] == 5 && s.effectKind == 1) StopEffect(s);
      break;
    default:
      break;
  }
}

// Registers the handlers even without a camera, as CAMERA_onEvent ignores events until there is
// one. With a camera it returns the view, levels and record 0 to their defaults, then applies the
// options.
void CAMERA_applyOptions() {
  MATCHEVENT_register(MEV_RESERVED_9, 0, CAMERA_onEvent);
  MATCHEVENT_register(MEV_RESERVED_10, 0, CAMERA_onEvent);
  MATCHEVENT_register(MEV_PENALTY_SETUP, 0, CAMERA_onEvent);
  MATCHEVENT_register(MEV_SET_PIECE_KICK_MOVE, 0, CAMERA_onEvent);
  MATCHEVENT_register(MEV_SET_PIECE_CONTACT_SOON, 0, CAMERA_onEvent);
  MATCHEVENT_register(MEV_FREE_KICK_TYPE, 12, CAMERA_onEvent);
  MATCHEVENT_register(MEV_CAMERA_EFFECT_START, 8, CAMERA_onEvent);
  MATCHEVENT_register(MEV_CAMERA_EFFECT_STOP, 4, CAMERA_onEvent);
  if (g_camera == nullptr) return;
  MatchCamera& cam = *g_camera;
  cam.InitView();
  cam.heightLevel = 5;
  cam.zoomLevel = 5;
  cam.current = 0;
  cam.settings[0].Reset();
  // The early return keeps both levels at 5. Values outside 0 to 8 become 0 here and below, so
  // neither source can select scheme 9, the debug free camera.
  if (kSchemeOverride.Exists()) {
    const int32_t scheme = kSchemeOverride.Get();
    CAMERA_setScheme(scheme >= 0 && scheme <= 8 ? scheme : 0);
    return;
  }
  const int32_t scheme = kCameraOption.Get();
  CAMERA_setScheme(scheme >= 0 && scheme <= 8 ? scheme : 0);
  auto level = [](int32_t option) {
    // Maps an option to a level by tens after adding one: 49 gives 5, 99 gives 10, 8 gives 0.
    // Results outside 0 to 10 are clamped.
    const int32_t l = (option + 1) / 10;
    return l < 0 ? 0 : l > 10 ? 10 : l;
  };
  cam.heightLevel = level(kCameraHeightOption.Get());
  cam.zoomLevel = level(kCameraZoomOption.Get());
}

// ---------------------------------------------------------------------------------------------------
// Scheme, situation, parameters, levels

int CAMERA_getScheme() { return g_camera != nullptr ? g_camera->Current().scheme : 3; }

bool CAMERA_setScheme(int scheme) {
  if (g_camera == nullptr) return true;
  CameraSettings& s = g_camera->Current();
  // CAMERA_update pauses the match on each update in scheme 9, so leaving that scheme has to
  // release the pause.
  if (DebugFreeCameraAllowed() && s.scheme == 9) g_host->SetMatchPaused(false);
  s.scheme = scheme;
  // Runs the present situation's setup again as a cut, now under the new scheme. The event
  // follows, so listeners already read the new scheme.
  CAMERA_setSituation(s.situation, CAMERA_CUT);
  MATCHEVENT_fire(MEV_CAMERA_SCHEME_CHANGED, nullptr);
  return true;
}

int CAMERA_getSituation() { return g_camera != nullptr ? g_camera->Current().situation : 0; }

bool CAMERA_setSituation(int situation, int blend) {
  if (g_camera == nullptr) return true;
  CameraSettings& s = g_camera->Current();
  // During the setup the record's situation field still holds the old number; it is replaced at
  // the end.
  RunSetup(s, s.scheme, situation, blend);
  // Situation 32 shows the nets in any case; otherwise scheme 1 or a playing replay hides them.
  const int32_t nets = situation == 32 ? 1 : s.scheme == 1 || g_host->ReplayPlaying() ? 0 : 1;
  g_host->SetCrowdNetsSetting(nets);
  if (nets != s.crowdNets) {
    s.crowdNets = nets;
    g_host->RequestSceneRefresh();
  }
  s.situation = situation;
  return true;
}

// Returns 0 for a bad index or without a camera, which a caller cannot tell from a stored 0.
// CAMERA_setParam does report the failure.
int32_t CAMERA_getParam(int index) {
  if (g_camera == nullptr || index < 0 || index >= kCameraParams) return 0;
  return g_camera->Current().params[index];
}

bool CAMERA_setParam(int index, int value) {
  if (g_camera == nullptr || index < 0 || index >= kCameraParams) return false;
  g_camera->Current().params[index] = value;
  return true;
}

// Like the two subject setters below, this writes to the current record: a value set after a push
// is gone after the pop.
void CAMERA_setWaypointName(const char* name) {
  if (g_camera != nullptr) g_camera->Current().waypointName = name;
}

void CAMERA_setSubjectPoint(const Vec3& point) {
  if (g_camera != nullptr) g_camera->Current().subjectPoint = point;
}

void CAMERA_setSubjectBody(AiPlayer* body) {
  if (g_camera != nullptr) g_camera->Current().subjectBody = body;
}

namespace {
int32_t clampLevel(int level) { return level < 0 ? 0 : level > 10 ? 10 : level; }
}  // namespace

void CAMERA_setHeight(int level) {
  if (g_camera != nullptr) g_camera->heightLevel = clampLevel(level);
}
void CAMERA_setZoom(int level) {
  if (g_camera != nullptr) g_camera->zoomLevel = clampLevel(level);
}
// Without a camera both getters return -1, which lies outside the level range 0 to 10.
int CAMERA_getHeight() { return g_camera != nullptr ? g_camera->heightLevel : -1; }
int CAMERA_getZoom() { return g_camera != nullptr ? g_camera->zoomLevel : -1; }

// The heading adds up without limit; the elevation stays within 1000 to 16383 and the lens within
// 1450 to 16384. From the default 8192, an elevation step of 9000 would reach 17192 and stops at
// 16383.
void CAMERA_adjustOrbit(int32_t heading, int32_t elevation, int32_t lens) {
  if (g_camera == nullptr) return;
  int32_t* p = g_camera->Current().params;
  p[18] += heading;
  p[19] = p[19] + elevation < 1000 ? 1000 : p[19] + elevation > 16383 ? 16383 : p[19] + elevation;
  p[20] = p[20] + lens < 1450 ? 1450 : p[20] + lens > 16384 ? 16384 : p[20] + lens;
}

// One level deep: record 1 starts as a copy of record 0, and a second push before the pop is
// refused with false.
bool CAMERA_pushSettings() {
  if (g_camera == nullptr || g_camera->current != 0) return false;
  g_camera->settings[1] = g_camera->settings[0];
  g_camera->current = 1;
  return true;
}

bool CAMERA_popSettings() {
  if (g_camera == nullptr || g_camera->current == 0) return false;
  // The effect belongs to the pushed record, so it is stopped while that record is still current.
  // Record 0 then continues from where it stood, its clock not having advanced meanwhile.
  StopEffect(g_camera->Current());
  g_camera->current = 0;
  return true;
}

void CAMERA_stopEffect() {
  if (g_camera != nullptr) StopEffect(g_camera->Current());
}

// The pointer stays on the record that was current at the call, even after a push or pop.
CameraSettings* CAMERA_getSettings() { return g_camera != nullptr ? &g_camera->Current() : nullptr; }

// ---------------------------------------------------------------------------------------------------
// The update

void CAMERA_update(float seconds) {
  if (g_camera == nullptr) return;
  MatchCamera& cam = *g_camera;
  CameraSettings& s = cam.Current();
  s.clock += seconds;
  s.lastStep = seconds;
  // The cull value starts each update from the published one, so it carries over when no stage
  // replaces it.
  s.workingCull = g_host->PublishedCullValue();
  // The stages run in this order, and the result is taken from the motion stage's view.
  UpdateFocus(s);
  UpdateBound(s);
  UpdateShot(s);
  UpdateMotion(s, seconds);
  // A paused update leaves the quake where it stands.
  if (seconds > 0.0f) UpdateEffect(s, seconds);
  // Cleared after all stages have run, so that each can see its flag during the update that
  // follows a setup.
  s.firstFocus = s.firstBound = s.firstShot = s.firstMotion = false;
  s.outputCull = s.workingCull;
  s.output = s.motionView;
  // The settings record may have changed under a motion-timed switch: read the current one again.
  CameraSettings& now = cam.Current();
  if (DebugFreeCameraAllowed() && now.scheme == 9) {
    // Repeated on each update, so the match stays paused while the free camera steps the view
    // directly.
    g_host->SetMatchPaused(true);
    DebugFreeCameraStep(cam.view);
  } else {
    cam.view = now.output;
  }
  CameraView& v = cam.view;
  // These limits act on the shared view and not on the record's output. The near plane is settled
  // before the far plane, which depends on it: near 2 and far 4 become 5 and 6.
  if (v.lens <= 0.0f) v.lens = 0.0001f;
  if (v.nearPlane <= 5.0f) v.nearPlane = 5.0f;
  if (v.farPlane <= v.nearPlane) v.farPlane = v.nearPlane + 1.0f;
  if (v.eyeY < 0.0f) v.eyeY = 0.0001f;
  v.ToFloats(cam.viewFloats);
  // A cutscene keeps the published cull value as it is.
  if (!g_host->CutscenePlaying()) g_host->PublishCullValue(now.outputCull);
  traceUpdate(cam);
}

// Points into the camera object, so the floats change in place with each update.
const float* CAMERA_getView() { return g_camera != nullptr ? g_camera->viewFloats : nullptr; }
const CameraView* CAMERA_getCameraView() { return g_camera != nullptr ? &g_camera->view : nullptr; }

void CAMERA_closeTrace() {
  if (g_trace != nullptr) {
    if (!g_trace->Close()) PRINT_alert("Camera trace: not all lines could be written\n");
    delete g_trace;
    g_trace = nullptr;
  }
  // Lets the next update try to open the trace file again.
  g_traceTried = false;
}

// Leaves the camera object itself in place; only the trace and the camera data go.
void CAMERA_freeData() {
  CAMERA_closeTrace();
  CAMERADATA_free();
}
