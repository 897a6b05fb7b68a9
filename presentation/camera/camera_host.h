// What the match camera reads of the running match and asks of its neighbours: the pitch, the ball and
// the players, the restart, the replay frame and recorder, the choreography, the cut-scene player, the
// match flow's published stadium cull value, the render settings, the pause, and the debug device's
// keyboard and cursor. The camera reaches all of them through one CameraHost, so that its tests can run
// it against a scripted double.
//
// Every operation has a neutral default (no ball movement, no players, in play, nothing playing), which
// is what the camera sees until the boot installs the game's host (CAMERA_setHost). Players are opaque:
// the camera only hands them back to the host. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

class CameraHost {
 public:
  virtual ~CameraHost() = default;

  // ---- The pitch and the ball (match units; x across, z along, goals at z = +-half length)
  virtual float PitchHalfWidth() { return 1680.0f; }
  virtual float PitchHalfLength() { return 2640.0f; }
  virtual Vec3 BallPosition() { return {0.0f, 0.0f, 0.0f}; }
  virtual Vec3 BallVelocity() { return {0.0f, 0.0f, 0.0f}; }
  // The ball's current kick kind (1 a kick-off's first touch).
  virtual int32_t BallKickKind() { return 0; }
  virtual bool BallReceptionInProgress() { return false; }

  // ---- The players
  virtual AiPlayer* BallHolder() { return nullptr; }
  virtual AiPlayer* PreviousHolder() { return nullptr; }
  virtual AiPlayer* LastKicker() { return nullptr; }
  virtual AiPlayer* RestartTaker() { return nullptr; }
  // The player numbered n (camera parameter 25), null when there is none.
  virtual AiPlayer* PlayerByNumber(int32_t) { return nullptr; }
  // The subjects of the subject-follow shot: 1 the goalkeeper of the restart's team, 3 the restart's
  // second involved player, 4 the set piece's second player, 5 its shooter, 6 the match's best player.
  virtual AiPlayer* SubjectPlayer(int32_t) { return nullptr; }
  virtual Vec3 PlayerPosition(AiPlayer*) { return {0.0f, 0.0f, 0.0f}; }
  virtual Vec3 PlayerVelocity(AiPlayer*) { return {0.0f, 0.0f, 0.0f}; }
  // The attacking-direction flag of the player's team; -1 without a team.
  virtual int32_t PlayerTeamDirection(AiPlayer*) { return -1; }
  // The foot flag byte of the player's team-sheet entry.
  virtual int32_t PlayerFootFlag(AiPlayer*) { return 0; }
  // The second axis of the first stick of the player's controller; false without a controller.
  virtual bool PlayerStickY(AiPlayer*, float*) { return false; }
  // The set-piece taker's aim, turns (0 outside the taking states).
  virtual float AimHeading(AiPlayer*) { return 0.0f; }
  virtual float AimElevation(AiPlayer*) { return 0.0f; }
  // A tracking point of the player's body (bone 1, 5), and the length in frames of its current clip
  // (0 without one).
  virtual Vec3 PlayerBone(AiPlayer* p, int32_t) { return PlayerPosition(p); }
  virtual int32_t PlayerClipFrames(AiPlayer*) { return 0; }
  // Sends every player but the subject to action state 6, placed at and moving to (14000, 0, 14000).
  virtual void ClearPitchFor(AiPlayer*) {}

  // ---- The match state and the frame stepper
  virtual int32_t GameState() { return 9; }
  // The type of the last restart (0 a kick-off), -1 none.
  virtual int32_t LastRestartType() { return -1; }
  // The restart's state word (2 once the throw-in is being taken).
  virtual int32_t RestartStateWord() { return 0; }
  virtual Vec3 RestartPoint() { return {0.0f, 0.0f, 0.0f}; }
  virtual int32_t MatchTickRate() { return 60; }
  // The engine's tick count (for the camera trace).
  virtual int32_t MatchTick() { return 0; }
  // The frame stepper's speed-adjusted tick rate, 16.16.
  virtual void SetStepperTickRate(int32_t) {}
  virtual void SetMatchPaused(bool) {}

  // ---- Replays, highlights, the choreography and the cut-scene player
  virtual bool ReplayPlaying() { return false; }
  virtual Vec3 ReplayBallPosition() { return BallPosition(); }
  // The attacking-direction flag of the replay frame's team in possession; -1 without one.
  virtual int32_t ReplayPossessionDirection() { return -1; }
  // Tells the replay recorder that the camera cut in this frame.
  virtual void NoteCameraCut() {}
  // While the flow shows the highlights reel and the replay manager holds clips: true, with the current
  // clip's goal-end flag.
  virtual bool HighlightGoalEnd(int32_t*) { return false; }
  virtual Vec3 ChoreographyFocus() { return {0.0f, 0.0f, 0.0f}; }
  virtual int32_t ChoreographyGoalEnd() { return 0; }
  virtual int32_t ChoreographyMode() { return 0; }
  virtual bool CutscenePlaying() { return false; }
  // The cut-scene's current camera shot: eye x, y, z, target x, y, z, lens, roll in degrees, and its
  // near value; false without one.
  virtual bool CutsceneShot(float[8], int32_t*) { return false; }

  // ---- The match flow and the render settings
  virtual int32_t PublishedCullValue() { return published_; }
  virtual void PublishCullValue(int32_t value) { published_ = value; }
  virtual int32_t CrowdNetsSetting() { return crowdNets_; }
  virtual void SetCrowdNetsSetting(int32_t value) { crowdNets_ = value; }
  virtual void RequestSceneRefresh() {}
  // Sets an integer tunable ("USE_DEBUG_CAMERA" from the debug override).
  virtual void SetTunableInt(const char*, int32_t) {}

  // ---- The debug device (keyboard and cursor of the game window)
  virtual bool WindowActive() { return false; }
  // Virtual-key states, high bit down.
  virtual void KeyStates(uint8_t state[256]) {
    for (int i = 0; i < 256; ++i) state[i] = 0;
  }
  // Cursor in window pixels and the left/right mouse buttons; false without a window.
  virtual bool Cursor(int32_t*, int32_t*, bool*, bool*) { return false; }
  virtual void ScreenSize(int32_t* width, int32_t* height) { *width = 640, *height = 480; }
  virtual void CentreCursor() {}

 private:
  int32_t published_ = -130;
  int32_t crowdNets_ = 1;
};

// Installs the host (null: the neutral one). The boot installs the game's.
void CAMERA_setHost(CameraHost* host);
CameraHost& CAMERA_host();
