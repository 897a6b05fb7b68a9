// The front end's player view: a 3-D footballer in a menu, animated with the front end's own bank
// ("fe_anims.bin"), turned by the pads and the mouse, and moved between four view presets (pose modes)
// with an eased change. A database player (any id but -1 and 200000 or above) is dressed from the game
// database; a created player from the created-player defaults, with the face editor's store. The
// player is person 0 of the match render data; its scene is "data/FEscene.cs".
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/frontend/frontend_scene.h"
#include "scene/match/render_data.h"

namespace Animation {
class MatchActor;
}

// Pose modes: 0 idle, 1 and 2, 3 standing.
constexpr int32_t FESCENE_POSE_MODES = 4;
constexpr int32_t FESCENE_EASING_STEPS = 20;
// The preset change lasts this many frames.
constexpr int32_t FESCENE_MOTION_FRAMES = 19;
constexpr int32_t FESCENE_START_ROTATION = -5;
// The rotation's two control schemes (the screens choose one).
constexpr int32_t FESCENE_ROTATION_SCHEMES = 2;

// Whether a player id is a database player's (neither -1 nor 200000 and above).
bool FESCENE_isDatabasePlayer(int32_t playerId);
// The view preset (height, depth) of a pose mode; mode 0's for a mode outside 0..3.
void FESCENE_preset(int32_t mode, float* height, float* depth);
// The easing table e(k), k = 0..19: 1 - sqrt(1 - 0.1 k) below 10, 1 + sqrt(0.1 k - 1) from 10.
void FESCENE_buildEasing(float table[FESCENE_EASING_STEPS]);

// The preset change between two pose modes' presets.
struct FeSceneMotion {
  float fromHeight, fromDepth;
  float toHeight, toDepth;
  float height, depth;  // the view's now
  int32_t step;         // 0..19; 19 when the change is over
};
// One frame of the change while its step is below 19: step + 1, then the view moves to
// from + (to - from) x 0.5 x e(step).
void FESCENE_stepMotion(FeSceneMotion* motion, const float easing[FESCENE_EASING_STEPS]);

// The base rectangle of the view on a screen of W x H pixels: x = int(0.7333333 W) - int(0.39 W),
// y = int(0.29 H) - int(0.6 H) / 2, width 2 int(0.39 W), height 2 int(0.6 H).
struct FeViewRect {
  int32_t x, y, width, height;
};
FeViewRect FESCENE_viewRect(int32_t screenWidth, int32_t screenHeight);

// What the rotation reads of the pads and the mouse in one front-end frame.
struct PlayerViewInput {
  static constexpr int32_t kPads = 10;
  static constexpr int32_t kControls = 28;
  bool buffered = false;  // the input system holds buffered input (else the rotation does nothing)
  bool padPresent[kPads] = {};
  uint8_t padValues[kPads][kControls] = {};
  // The mouse in screen pixels on a screen of the given size.
  int32_t mouseX = 0, mouseY = 0;
  bool mouseHeld = false;
  int32_t screenWidth = 640, screenHeight = 480;
};

namespace GUI {

class VisagenPlayer final : public FrontEndScene {
 public:
  static constexpr const char* kSceneFile = "data/FEscene.cs";
  static constexpr const char* kAnimationObject = "fe_anims.ebo";
  static constexpr const char* kStandAnimation = "FK_STAND";
  static constexpr float kIdleBlend = 8.0f;
  static constexpr float kStandBlend = 20.0f;

  // The one player view, made on first use; Existing answers null until then (and after its release).
  static VisagenPlayer* Instance();
  static VisagenPlayer* Existing();

  void SetPoseMode(int32_t mode);
  // Plays the requested idle, else one of the three at random; when it ends the next idle starts.
  void PlayIdle();
  // Plays the named clip; when it ends an idle (idleAfter) or the stand starts.
  void PlayAnimation(const char* name, bool idleAfter);
  void SetIdleName(const char* name);
  void SetRotationControls(int32_t scheme);
  void UpdateRotation(const PlayerViewInput& input);
  // Taken at the next Render.
  void SetPlayerData(const PlayerLook& look, const KitRecord& kit);
  // The pose hook of the match assets: the animated body's pose into the buffer.
  static void GetPose(int32_t record, void* pose, int32_t full);
  // What follows a clip's end (the view's body's transition handler asks): the next instance into
  // *result (an InstanceRef) with its blend time; false when nothing follows.
  static bool OnClipEnd(void* self, void* result, float* blendTime);

  bool IsDatabasePlayer() const { return databasePlayer_; }
  int32_t Rotation() const { return rotation_; }
  int32_t PoseMode() const { return poseMode_; }
  const FeSceneMotion& Motion() const { return motion_; }
  const KitRecord& Kit() const { return kit_; }
  Animation::MatchActor* Body() const { return body_; }
  const char* CurrentClip() const { return currentClip_; }

 protected:
  void Init() override;
  void Render() override;
  void Release() override;
  const char* SceneFile() const override { return kSceneFile; }
  void BeforeRefresh() override;
  void AfterRefreshRequests() override;
  void AfterRefresh() override;
  void AfterSetUp() override;

 private:
  VisagenPlayer() = default;
  void FillDatabasePlayer(PlayerLook* look);
  void FillCreatedPlayer(PlayerLook* look);
  void StartAnimation();
  void StopAnimation();
  bool Play(const char* name, float blend, bool idleAfter);

  Animation::MatchActor* body_ = nullptr;
  // What the screens hand in, taken at the next Render.
  PlayerLook handedLook_{};
  KitRecord handedKit_{};
  char idleName_[32] = {};
  char currentClip_[32] = {};
  bool idleAfter_ = true;
  PlayerLook lookCopy_{};
  KitRecord kit_{};
  // The animation images this view loaded (released at Release).
  void* images_[4] = {};
  bool playerDataPending_ = false;
  bool databasePlayer_ = false;
  bool animationStarted_ = false;
  int32_t poseMode_ = 0;
  int32_t previousPoseMode_ = 0;
  FeSceneMotion motion_{};
  float easing_[FESCENE_EASING_STEPS] = {};
  int32_t lastFrameTick_ = -1;
  int32_t rotation_ = FESCENE_START_ROTATION;
  int32_t rotationScheme_ = 0;
  bool dragging_ = false;
  int32_t dragX_ = 0, dragRotation_ = 0;
};

}  // namespace GUI
