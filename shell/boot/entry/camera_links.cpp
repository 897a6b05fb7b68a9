// The game's host of the match camera: what the camera reads of the match engine, the ball and the
// players, and asks of the replays, the cut-scene player, the match flow, the render settings, the frame
// stepper and the game window, each through its owner's interface.
#include <cstring>

#include "ai/actions/interface.h"
#include "foundation/system/tunable.h"
#include "host/input/devices.h"
#include "host/window/window.h"
#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/ball/field.h"
#include "match/interface.h"
#include "match/players/players.h"
#include "platform/window/window.h"
#include "presentation/camera/camera_host.h"
#include "presentation/cutscene/nis.h"
#include "presentation/interface.h"
#include "presentation/replay/replay_manager.h"
#include "scene/interface.h"
#include "shell/boot/config.h"
#include "shell/tasks/matchframe.h"

namespace {

// The render setting the crowd nets are drawn by (bound by the render manager, which is not built yet).
Tunable<int32_t> kCrowdNetsSetting{"RMCONFIG_DATA/CROWD_NETS_RENDER", 1};

// Windows virtual-key codes, used in Cursor as indexes into the 256-byte key table, not as masks
// on one byte.
constexpr int kMouseLeft = 0x01, kMouseRight = 0x02;

// Keeps no state of its own: every answer is read from the engine's globals or its owner at the
// moment of the call, so two calls with an engine step between them may disagree.
class GameCameraHost : public CameraHost {
 public:
  // A width that is zero or negative counts as not set up yet: a halfWidth of 0 gives 1680, so
  // camera limits built on it do not collapse to a point.
  float PitchHalfWidth() override { return g_fieldGeometry.halfWidth > 0.0f ? g_fieldGeometry.halfWidth : 1680.0f; }
  float PitchHalfLength() override {
    return g_fieldGeometry.halfLength > 0.0f ? g_fieldGeometry.halfLength : 2640.0f;
  }
  Vec3 BallPosition() override { return g_ballSim.livePos; }
  Vec3 BallVelocity() override { return g_ballSim.velocity; }
  int32_t BallKickKind() override { return g_ballSim.kickKind; }
  bool BallReceptionInProgress() override { return (g_ballSim.currentFlags & BALL_EF_RECEPTION) != 0; }

  AiPlayer* BallHolder() override { return g_ballSim.holder; }
  AiPlayer* PreviousHolder() override { return g_ballSim.prevHolder; }
  AiPlayer* LastKicker() override { return g_playPhase.lastKicker; }
  AiPlayer* RestartTaker() override { return g_aiEngine.restartTaker; }
  // Kind 1 is the goalkeeper of the side that restarts. A restartTeam other than 0 or 1 falls back
  // to side 0, so -1 gives side 0's goalkeeper; other kinds have no subject.
  AiPlayer* SubjectPlayer(int32_t kind) override {
    if (kind == 1) {
      const int32_t team = g_aiEngine.restartTeam;
      return TEAM_findGoalkeeper(team == 0 || team == 1 ? team : 0);
    }
    return nullptr;
  }
  // This moves the real match players, not just their picture, and nothing in this class puts them
  // back afterwards.
  void ClearPitchFor(AiPlayer* subject) override {
    // The shot shows the subject alone: everybody else leaves the picture.
    const Vec3 away = {14000.0f, 0.0f, 14000.0f};
    for (int32_t team = 0; team < 2; ++team) {
      for (int32_t i = 0; i < TEAM_PLAYERS; ++i) {
        AiPlayer* p = TEAM_getPlayer(team, i);
        // The subject is known by its pointer alone, so a null subject sends both teams away.
        if (p == nullptr || p == subject) continue;
        AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, false, 0, 0);
        AiPlayer::PlaceAt(p, &away);
        // The move target gets the same far point as the position, so no earlier target on the
        // pitch is left to walk back to.
        AiPlayer::MoveTo(p, &away);
      }
    }
  }
  // A missing player or position gives the origin, which a caller cannot tell from a player who
  // really stands there.
  Vec3 PlayerPosition(AiPlayer* p) override {
    const Vec3* at = p != nullptr ? p->Position() : nullptr;
    return at != nullptr ? *at : Vec3{0.0f, 0.0f, 0.0f};
  }
  Vec3 PlayerVelocity(AiPlayer* p) override {
    return p != nullptr && p->actor != nullptr ? p->actor->velocity : Vec3{0.0f, 0.0f, 0.0f};
  }
  // -1 covers no player, no team and a team index outside 0 and 1; the range test also guards the
  // read of teamSide.
  int32_t PlayerTeamDirection(AiPlayer* p) override {
    if (p == nullptr || p->team == nullptr) return -1;
    const int32_t side = p->team->index;
    return side == 0 || side == 1 ? g_aiEngine.teamSide[side] : -1;
  }
  // When this returns false, *y keeps what the caller put there. The x axis is fetched only
  // because the pad call delivers both.
  bool PlayerStickY(AiPlayer* p, float* y) override {
    if (p == nullptr || p->controller == nullptr) return false;
    float x = 0.0f;
    PAD_getLeftStickAxes(p->controller, &x, y);
    return true;
  }

  int32_t GameState() override { return g_aiEngine.gameState; }
  int32_t LastRestartType() override { return g_aiEngine.restartState; }
  // The engine keeps no separate word for a throw-in being taken: the throw-in camera always runs.
  int32_t RestartStateWord() override { return 2; }
  Vec3 RestartPoint() override { return g_aiEngine.restartSpot; }
  // A floor of 1 lets callers divide by the rate: 0 or a negative rate becomes 1, while 50 stays
  // 50.
  int32_t MatchTickRate() override {
    const int32_t rate = MATCH_getTickRate();
    return rate < 1 ? 1 : rate;
  }
  int32_t MatchTick() override { return g_aiEngine.matchTick; }
  void SetStepperTickRate(int32_t fixed) override { BE_setTickRateBase(fixed); }
  void SetMatchPaused(bool on) override {
    if (on) BE_pause();
    else BE_unpause();
  }

  bool ReplayPlaying() override { return REPLAY_isPlaying(); }
  // Without a running replay, or without a sample in one, the live ball stands in, so the camera
  // has a point to follow in each case.
  Vec3 ReplayBallPosition() override {
    const ReplaySample* s = REPLAY_isPlaying() ? REPLAY_sample() : nullptr;
    return s ? Vec3{s->ballPosition[0], s->ballPosition[1], s->ballPosition[2]} : BallPosition();
  }
  void NoteCameraCut() override { REPLAY_markCut(); }
  Vec3 ChoreographyFocus() override {
    float p[3];
    g_choreoPlayer.GetTarget(p);
    return {p[0], p[1], p[2]};
  }
  int32_t ChoreographyGoalEnd() override { return g_choreoPlayer.IncidentFlag(); }
  int32_t ChoreographyMode() override { return g_choreoPlayer.TargetMode(); }
  bool CutscenePlaying() override { return NIS_isPlaying(); }
  bool CutsceneShot(float view[8], int32_t* nearValue) override { return NIS_getCameraShot(view, nearValue); }

  int32_t PublishedCullValue() override { return MATCHFLOW_getLastCameraMode(); }
  void PublishCullValue(int32_t value) override { MATCHFLOW_setLastCameraMode(value); }
  int32_t CrowdNetsSetting() override { return kCrowdNetsSetting.Get(); }
  // The existence test matters when the wanted value equals the default: with no key stored,
  // asking for 1 would look like no change, and the key would not be written.
  void SetCrowdNetsSetting(int32_t value) override {
    if (kCrowdNetsSetting.Get() != value || !kCrowdNetsSetting.Exists()) MIRELIN_setInt("RMCONFIG_DATA/CROWD_NETS_RENDER", value);
  }
  void RequestSceneRefresh() override { RM_requestAssetRefresh(); }
  void SetTunableInt(const char* key, int32_t value) override { MIRELIN_setInt(key, value); }

  bool WindowActive() override {
    MAINWINDOW* w = getmainwindowrecord();
    return w != nullptr && w->hwnd != nullptr && winisactive();
  }
  void KeyStates(uint8_t state[256]) override { host::input_backend()->GetKeyboardVkState(state); }
  // The outputs are written only on success; without a window or a cursor position the caller's
  // values stay as they were.
  bool Cursor(int32_t* x, int32_t* y, bool* left, bool* right) override {
    MAINWINDOW* w = getmainwindowrecord();
    int cx = 0, cy = 0;
    if (w == nullptr || w->hwnd == nullptr || !host::cursor_position(w->hwnd, &cx, &cy)) return false;
    // The top bit of a key's byte says the key is down; the 0x80 mask leaves out the other bits,
    // such as the toggle state.
    uint8_t keys[256];
    host::input_backend()->GetKeyboardVkState(keys);
    *x = cx, *y = cy;
    *left = (keys[kMouseLeft] & 0x80) != 0;
    *right = (keys[kMouseRight] & 0x80) != 0;
    return true;
  }
  // 640 by 480 is the answer while there is no window, so a caller that divides by the size does
  // not meet a zero.
  void ScreenSize(int32_t* width, int32_t* height) override {
    MAINWINDOW* w = getmainwindowrecord();
    int cw = 640, ch = 480;
    if (w != nullptr && w->hwnd != nullptr) host::window_client_size(w->hwnd, &cw, &ch);
    *width = cw, *height = ch;
  }
  // Halves the client size with integer division: 1280 by 720 gives 640, 360, and an odd width of
  // 1281 also gives 640.
  void CentreCursor() override {
    MAINWINDOW* w = getmainwindowrecord();
    if (w == nullptr || w->hwnd == nullptr) return;
    int32_t width = 0, height = 0;
    ScreenSize(&width, &height);
    host::cursor_warp(w->hwnd, width / 2, height / 2);
  }
};

// Lives as long as the program, so the address given to CAMERA_setHost stays valid.
GameCameraHost g_cameraHost;

}  // namespace

// Kept outside the unnamed namespace because GAME_installFlowLinks calls it from another source
// file.
void GAME_installCameraLinks() { CAMERA_setHost(&g_cameraHost); }
