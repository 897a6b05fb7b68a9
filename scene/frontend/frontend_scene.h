// The front end's 3-D scenes: a scene file loaded into a texture pool of the scene's own, drawn every
// front-end frame into viewport 1 inside a menu, re-requested when the screen changes what it shows,
// and released when the screen closes. `GUI::FrontEndScene` is the protocol the front-end screens call;
// the player view (player_view.h) and the globe (`GUI::FrontEndGlobe`, below) are its two scenes. One
// front-end scene runs at a time.
//
// What it asks of the layers above (the camera's options) comes through FrontEndSceneLinks, which the
// boot installs. Every file comes through the scene's files (SGSM_getSceneFiles). Game thread only.
#pragma once

#include <cstdint>

struct KitRecord;
struct PlayerLook;

namespace SGSM {
class Scene;
}

struct FrontEndSceneLinks {
  // The camera takes the player's options (CAMERA_applyOptions).
  void (*applyCameraOptions)() = nullptr;
};
// Copies the links; null returns to the neutral ones (nothing is called).
void FESCENE_setLinks(const FrontEndSceneLinks* links);

// The bound front-end values a scene start resets.
constexpr int32_t FESCENE_MARKER = -1000;         // binding 182
constexpr int32_t FESCENE_STADIUM_MODEL = -1111;  // binding 11
constexpr int32_t FESCENE_LIGHTING_PLAYER_VIEW = 6;
constexpr int32_t FESCENE_LIGHTING_GLOBE = 7;
// The lens of the camera block of both scenes (radians).
constexpr float FESCENE_LENS = 0.731293f;
constexpr float FESCENE_FIELD_OF_VIEW = 41.9f;

// The frame time in 50ths of a second: the ticks since *lastTick at frequency ticks per second, or 0.01
// on the first frame (a last tick of 0 or less) and while the timer stands still; *lastTick becomes now.
float FESCENE_frameTime(int32_t now, int32_t* lastTick, int32_t frequency);

namespace GUI {

class FrontEndScene {
 public:
  virtual ~FrontEndScene() = default;

  // Loads the scene file and requests its files (nothing when already set up).
  void Start();
  void StartWith(int32_t playerId, int32_t teamId);
  // Per front-end frame: services the loader while the scene loads (for at most a thirtieth of a second
  // on the platform timer, drawing nothing), sets the scene up once its files are in, then draws.
  void Frame();
  // Re-requests what changed, waits for it and applies it (only when ready).
  void Refresh();
  // Releases everything; Start loads it again.
  void Stop();
  // Binds the person's face textures now when the scene is ready, else once it is.
  void AttachFaces(PlayerLook* look, int32_t index);
  // Dresses the kit for the team: a goalkeeper's against the other kit with kit type 2, an outfield
  // player's with neither. A generic goalkeeper kit (5000..5015) becomes the team's own, 5000 + team
  // mod 16. Answers the look-up's kit type.
  static int32_t SelectKit(bool goalkeeper, int32_t teamId, KitRecord* kit, const KitRecord* otherKit);

  bool IsReady() const { return ready_; }
  bool IsSetUp() const { return setUp_; }
  bool IsReleased() const { return released_; }
  bool FacesPending() const { return facesPending_; }
  SGSM::Scene* GetScene() const { return scene_; }
  int32_t PlayerId() const { return playerId_; }
  int32_t TeamId() const { return teamId_; }

 protected:
  virtual void Init() = 0;
  // The view set-up of each frame, before the scene is drawn.
  virtual void Render() = 0;
  virtual void Release() = 0;
  virtual const char* SceneFile() const = 0;
  virtual void BeforeRefresh() {}
  virtual void AfterRefreshRequests() {}
  virtual void AfterRefresh() {}
  virtual void AfterSetUp() {}
  // Binds the faces AttachFaces asked for (RMPlayer_attachFaceTextures) and refreshes the textures.
  void BindFaces();

  SGSM::Scene* scene_ = nullptr;
  void* sceneImage_ = nullptr;
  bool widescreen_ = false;
  bool ready_ = false;
  bool setUp_ = false;
  bool released_ = false;
  int32_t playerId_ = -1;
  int32_t teamId_ = 0;
  // The faces AttachFaces asked for, pending until the scene is ready.
  PlayerLook* facesLook_ = nullptr;
  int32_t facesIndex_ = 0;
  bool facesPending_ = false;

 private:
  bool SetUpWhenLoaded();
  static void OnSceneFile(void* data, int32_t size, int32_t handle, void* user);
  bool poolHeld_ = false;
};

// The globe's scene ("data/VZEscene.cs"): lighting set 7 and the globe's state; each frame viewport 1
// over the whole screen, the eye 300 units in front of the globe.
class FrontEndGlobe final : public FrontEndScene {
 public:
  static constexpr const char* kSceneFile = "data/VZEscene.cs";
  // The one globe scene, made on first use; Exists answers without making it.
  static FrontEndGlobe* Instance();
  static bool Exists();

 protected:
  void Init() override;
  void Render() override;
  void Release() override;
  const char* SceneFile() const override { return kSceneFile; }

 private:
  FrontEndGlobe() = default;
};

}  // namespace GUI

// The front end's scene callbacks by their names in the binding table (the globe's); null for a name
// that is not theirs. Declared for the render manager in scene/match/frame_calls.h.
