// The game's links of the match assets: the camera's view and situation, the replay's sample and poses,
// and the cut-scene player's state, read by the per-frame update of the match render data, and the
// effects' team choices its set-up pass reads; what the player render set-up asks of the front end, the
// network session, the camera and the replays; and the replay position and net state the stadium's
// modules read.
#include <cstring>

#include "animation/match_actor.h"
#include "match/players/players.h"
#include "match/rules/officials.h"
#include "online/interface.h"
#include "presentation/camera/camera_debug.h"
#include "presentation/camera/match_camera.h"
#include "presentation/flow/match_flow.h"
#include "presentation/interface.h"
#include "presentation/replay/replay.h"
#include "presentation/replay/replay_manager.h"
#include "scene/effects/effects.h"
#include "scene/match/assets_links.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_manager.h"
#include "scene/players/player_links.h"
#include "scene/stadium/links.h"
#include "shell/boot/mainloop.h"
#include "shell/input/input_system.h"
#include "vyt/random.h"

namespace {

bool cameraView(float view[12]) {
  const float* v = CAMERA_getView();
  if (v == nullptr) return false;
  std::memcpy(view, v, 12 * sizeof(float));
  return true;
}

bool replaySample(MatchAssetsSample* out) {
  const ReplaySample* s = REPLAY_sample();
  if (s == nullptr) return false;
  std::memcpy(out->homePositions, s->homePositions, sizeof out->homePositions);
  std::memcpy(out->awayPositions, s->awayPositions, sizeof out->awayPositions);
  std::memcpy(out->refereePosition, s->refereePosition, sizeof out->refereePosition);
  std::memcpy(out->ballPosition, s->ballPosition, sizeof out->ballPosition);
  std::memcpy(out->ballRotation, s->ballRotation, sizeof out->ballRotation);
  std::memcpy(out->cameraView, s->cameraView, sizeof out->cameraView);
  return true;
}

// The body of record `record`: the referee's for 22, else the line-up player's at the record's index on
// its side. The assistants are never posed from the recording.
const PlayerBody* recordBody(int32_t record) {
  if (record == 22) return g_referee.body;
  const PlayerLook* look = MATCHASSETS_look(record);
  if (record > 22 || look == nullptr) return nullptr;
  const AiPlayer* p = TEAM_getPlayer(look->side, look->index);
  return p ? p->actor : nullptr;
}

bool poseFromReplay(int32_t slot, void* pose, int32_t record, bool full) {
  ReplayManager* manager = REPLAY_manager();
  const PlayerBody* body = recordBody(record);
  if (!REPLAY_isOn() || manager == nullptr || body == nullptr || body->anim == nullptr) return false;
  return manager->PoseSlot(slot, static_cast<Animation::Pose*>(pose), *static_cast<const Animation::MatchActor*>(body->anim),
                           full);
}

// The debug camera override in place of the camera's angles, eye and lens while "USE_DEBUG_CAMERA" is
// set; the view is built again from the override unless `rebuild` is false ("LOCK_DEBUG_CAMERA"), which
// keeps the last one. The target lies 500 units along the line of sight; a view without planes takes the
// override's.
bool debugCameraView(float view[12], bool rebuild) {
  static float last[12];
  static bool built = false;
  if (!CAMERA_isDebugOverrideInUse()) return false;
  if (rebuild || !built) {
    float pitch = 0.0f, heading = 0.0f, roll = 0.0f, lens = 0.0f, nearPlane = 0.0f, farPlane = 0.0f;
    Vec3 eye{};
    CAMERA_getOverrideAngles(&pitch, &heading, &roll, &eye);
    CAMERA_getOverrideLens(&lens, &nearPlane, &farPlane);
    std::memcpy(last, view, sizeof last);
    const float position[3] = {eye.x, eye.y, eye.z};
    float m[16];
    RM_viewMatrix(position, pitch, heading, roll, m);
    // The view looks down its -z: the world's direction of that is minus the matrix's third column.
    for (int i = 0; i < 3; ++i) {
      last[i] = position[i];
      last[3 + i] = position[i] - 500.0f * m[4 * i + 2];
    }
    last[6] = lens;
    last[7] = roll;
    if (!(last[9] > last[8])) {
      last[8] = nearPlane;
      last[9] = farPlane;
    }
    last[10] = heading;
    last[11] = pitch;
    built = true;
  }
  std::memcpy(view, last, sizeof last);
  return true;
}

void setPoseBlendValue(float value) {
  if (ReplayManager* manager = REPLAY_manager()) manager->poseBlendValue = value;
}

}  // namespace

void GAME_installAssetsLinks() {
  MatchAssetsLinks links;
  links.cameraView = cameraView;
  links.cameraSituation = [] { return static_cast<int32_t>(CAMERA_getSituation()); };
  links.debugCameraView = debugCameraView;
  links.replayPlaying = REPLAY_isPlaying;
  links.replaySample = replaySample;
  links.poseFromReplay = poseFromReplay;
  links.cutScenePlaying = NIS_isPlaying;
  links.cutSceneSituation = NIS_getSituation;
  links.cutSceneRestored = NIS_isMatchRestored;
  links.stopCutScene = NIS_stop;
  links.effectChoice = [](int32_t side, const char* effect) { return EFFECTS_getChoice(effect, side); };
  MATCHASSETS_setLinks(&links);

  RMPlayerLinks players;
  players.frontEndRunning = FE_isRunning;
  players.onlineConnected = NetGame_IsConnected;
  players.cameraScheme = [] { return static_cast<int32_t>(CAMERA_getScheme()); };
  players.highlightPlaying = REPLAY_isHighlightPlaying;
  players.setPoseBlendValue = setPoseBlendValue;
  RMPlayer_setLinks(&players);

  // The stadium's modules: the replay position and the goal net's state of the replay sample.
  StadiumLinks stadium;
  stadium.replayPosition = REPLAY_getStartTime;
  stadium.replayNetState = [](uint8_t out[32]) {
    const ReplaySample* s = REPLAY_sample();
    if (s == nullptr) return false;
    std::memcpy(out, s->netState, 32);
    return true;
  };
  // The stadium's view value and the pop-up icons: the camera's scheme, the flow's camera value, the
  // side of a pad on this machine (the input system's 0 home, 1 away, 2 none, as 1, 2 and 0), and the
  // user-interface runtime's generator for the grass.
  stadium.cameraScheme = [] { return static_cast<int32_t>(CAMERA_getScheme()); };
  stadium.lastCameraMode = MATCHFLOW_getLastCameraMode;
  stadium.padSide = [](int32_t slot) -> int32_t {
    const InputSystem* input = INPUTSYSTEM_get();
    const int side = input ? input->GetPadSide(slot, input->GetControlMachine()) : 2;
    return side == 0 ? 1 : (side == 1 ? 2 : 0);
  };
  stadium.uiRandom = VytRandom;
  STADIUM_setLinks(&stadium);
}
