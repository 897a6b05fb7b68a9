// What the match flow reads of the running match and asks of its neighbours: the match engine's state
// and its few presentation calls, the camera, the cut-scene player, the replays and the choreography, the
// pop-ups, the scene, the network session, the pause screens, the competitions and the input system.
// The flow reaches all of them through one FlowHost, so that it can run against a scripted double.
//
// EngineFlowHost (engine_flow_host.h) answers over the match engine and the layers below the flow; the
// boot derives the game's own host from it for the layers above (network, screens, front end,
// competitions, input) and installs it with MATCHFLOW_setHost. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
class MatchEventLog;
struct FlowStepState;
struct ScriptEntry;

// The last foul as the flow reads it.
struct FlowFoulRecord {
  int32_t offenderSide;   // 0, 1; -1 none
  Vec3 point;             // where it was committed
  int32_t takerSide;      // side of the recorded taker; -1 none
  int32_t flag;           // the record's flag
  int32_t kind;
  int32_t subValue;
};

class FlowHost {
 public:
  virtual ~FlowHost() = default;

  // ---- The match engine's state
  virtual int32_t GameState() = 0;
  virtual int32_t PreviousGameState() = 0;
  // The kind of the restart being set up or just taken (1 throw-in .. 5 free kick, 0 kick-off).
  virtual int32_t RestartKind() = 0;
  // The side awarded the restart (2 when neither), and the restart's second side word.
  virtual int32_t RestartSide() = 0;
  virtual int32_t SecondRestartSide() = 0;
  virtual Vec3 RestartSpot() = 0;
  // The restart player's marker character (0 when he has none) and his team-sheet flag byte.
  virtual int32_t RestartMarker() = 0;
  virtual int32_t RestartSheetFlag() = 0;
  virtual void SetRestartPlayer(AiPlayer* p) = 0;
  // Whether the engine has already chosen the restart (its "restart chosen" flag).
  virtual bool RestartChosen() = 0;
  // Each side's direction of attack (1 towards -z, 0 towards +z).
  virtual int32_t SideDirection(int32_t side) = 0;
  virtual int32_t PracticeDrill() = 0;
  virtual int32_t PeriodIndex() = 0;
  virtual int32_t PeriodKind() = 0;
  // Bit 0: stoppage time counts to 0.97778 of the period; bit 3: the period has ended; bit 4: the match
  // is over.
  virtual int32_t PeriodFlags() = 0;
  virtual int32_t PeriodLengthSeconds() = 0;
  virtual int32_t PeriodElapsedSeconds() = 0;
  // The stoppage time drawn for the current period, seconds.
  virtual int32_t StoppageTimeDrawn() = 0;
  // The displayed clock in whole seconds (stops at the period's nominal end).
  virtual int32_t ClockSeconds() = 0;
  virtual int32_t MatchTick() = 0;
  virtual int32_t Score(int32_t side) = 0;
  // 0 or 1 leads, 2 level.
  virtual int32_t LeadingTeam() = 0;
  virtual int32_t ScoreTension(int32_t side, int32_t extraGoals) = 0;
  virtual bool DidUserTeamWin() = 0;
  // The side value of the match-over states 16 to 18 (the winner).
  virtual int32_t EndStateSide() = 0;
  // The match's paused mark (set while a back-end menu is open).
  virtual bool IsPaused() = 0;
  virtual void SetPaused(bool on) = 0;
  // Holds the match clock (the match's set-piece flag) while a replay runs.
  virtual void HoldClock(bool on) = 0;
  virtual void SetupPeriods(int32_t kind) = 0;
  virtual void SetPeriod(int32_t index) = 0;
  // Tells the engine that a presentation is over (the officials are ready: event 46).
  virtual void ResumeAfterPresentation() = 0;
  virtual void ClearDrillRestartByte() = 0;
  // When the engine holds a pending player record: completes it and answers true with his side and id.
  virtual bool FlushPendingPlayer(int32_t* side, int32_t* playerId) = 0;
  virtual bool SubsPending() = 0;
  virtual void ApplySubs() = 0;
  // The incoming player of the first pending substitution of side, null when none.
  virtual AiPlayer* PendingSubstitute(int32_t side) = 0;
  virtual bool ScenarioActive() = 0;
  // The active scenario's period value and its player (-1 and null without a scenario).
  virtual int32_t ScenarioPeriod() = 0;
  virtual AiPlayer* ScenarioPlayer() = 0;
  virtual int32_t NextPeriodIndex() = 0;
  virtual FlowFoulRecord LastFoul() = 0;
  virtual bool HasTeamForfeited(int32_t side) = 0;
  virtual bool TestFoulPoint() = 0;
  virtual AiPlayer* PickRestartTaker(int32_t side, int32_t kind) = 0;
  virtual AiPlayer* FindNearestPlayer(const Vec3& point, int32_t side) = 0;
  // The side of a player, -1 when he has none.
  virtual int32_t PlayerSide(const AiPlayer* p) = 0;
  virtual Vec3 OutOfPlayPoint() = 0;
  virtual int32_t BallTouchSerial() = 0;
  virtual int32_t BallStateBits() = 0;
  // The side of the player holding the ball (-1 when nobody does) and where he stands.
  virtual int32_t BallHolderSide() = 0;
  virtual Vec3 BallHolderPosition() = 0;
  virtual int32_t PossessionSide() = 0;
  virtual float PitchSideLine(int32_t side) = 0;
  virtual bool FreeKickUntouched() = 0;
  virtual int32_t FreeKickShotMarker() = 0;
  virtual bool AnyPlayerAtMarker() = 0;
  virtual void AwardCorner() = 0;
  // A timed notification without player (kind, countdown, first value).
  virtual void Notify(int32_t kind, int32_t countdown, int32_t value) = 0;
  // The engine's current restart value (the first value of a kind-4 notification).
  virtual int32_t RestartValue() = 0;
  virtual const MatchEventLog& EventLog() = 0;
  virtual void RegisterEventLog() = 0;
  virtual void ResetEventLog() = 0;

  // ---- The camera
  virtual int32_t CameraScheme() = 0;
  virtual int32_t CameraSituation() = 0;
  virtual void SetCameraSituation(int32_t situation, int32_t blend) = 0;
  virtual void SetCameraParam(int32_t index, int32_t value) = 0;
  virtual void PushCameraSettings() = 0;
  virtual void PopCameraSettings() = 0;
  virtual void SetCameraScheme(int32_t scheme) = 0;
  virtual int32_t CameraHeight() = 0;
  virtual int32_t CameraZoom() = 0;
  virtual void SetCameraHeight(int32_t level) = 0;
  virtual void SetCameraZoom(int32_t level) = 0;

  // ---- The cut-scene player (states: 0 idle, 1 requested, 3 ready, 4 playing, 5 stopping)
  virtual bool ChooseCutscene(int32_t kind, ScriptEntry** script) = 0;
  virtual bool StartCutscene(ScriptEntry* script) = 0;
  virtual void StopCutscene() = 0;
  virtual bool AdvanceCutscene(bool keep) = 0;
  virtual void ResetCutscene() = 0;
  virtual int32_t CutsceneState() = 0;
  virtual bool CutsceneActive() = 0;
  virtual bool CutscenePlaying() = 0;
  virtual int32_t CutsceneSituation() = 0;
  virtual void SetSubstitutes(AiPlayer* home, AiPlayer* away) = 0;
  virtual void SkipCutsceneToLastShot() = 0;

  // ---- Replays, highlights and the choreography
  virtual bool ReplayOn() = 0;
  virtual bool ReplayPlaying() = 0;
  virtual void SetReplayHold(bool on) = 0;
  virtual void ResetReplay() = 0;
  virtual int32_t ReplayFrameCount() = 0;
  virtual bool StoreHighlight(int32_t frames, int32_t importance, int32_t filter) = 0;
  virtual int32_t HighlightCount() = 0;
  virtual void RewindHighlights() = 0;
  virtual void NextHighlight() = 0;
  virtual bool HighlightPlaying() = 0;
  virtual void LoadChoreography() = 0;
  virtual bool PrepareChoreography(bool fromHighlight) = 0;
  virtual void StartChoreography(bool highlight) = 0;
  // One frame of the running choreography: true when it is over.
  virtual bool RunChoreography() = 0;
  virtual void StopChoreography() = 0;
  virtual void ResetChoreographyCursor() = 0;
  // The kind (first word) of the running choreography's sequence block.
  virtual int32_t ChoreographyKind() = 0;
  virtual void LoadCrowdIntensity() = 0;
  virtual float CrowdOverallIntensity() = 0;
  virtual int32_t CrowdExcitement(int32_t side, int32_t extraGoals) = 0;

  // ---- Pop-ups and the scene
  virtual void ShowPopup(int32_t type, int32_t duration) = 0;
  // Interrupts the pop-up on screen and empties the pop-up texts.
  virtual void StopPopup() = 0;
  virtual void StartTransition(int32_t type, int32_t duration, bool hold) = 0;
  virtual void EndTransition() = 0;
  virtual void ResetStadiumVariant() = 0;
  virtual void AdvanceStadiumVariant() = 0;
  virtual void BeginAssetLoad() = 0;
  virtual void EndAssetLoad() = 0;
  virtual int32_t FreeTexturePages() = 0;
  virtual int32_t PitchWear() = 0;
  virtual void SetPitchWear(int32_t level) = 0;
  // The stadium model chosen for the match.
  virtual int32_t StadiumModel() = 0;
  virtual bool LoaderBusy() = 0;
  virtual void ServiceLoader() = 0;

  // ---- The network session
  virtual bool Connected() = 0;
  virtual bool Disconnected() = 0;
  virtual bool OutOfSync() = 0;
  virtual bool LocalHost() = 0;
  virtual int32_t LocalMachine() = 0;
  virtual bool EnteredOnline() = 0;
  virtual void Checkpoint() = 0;
  virtual void LostConnection() = 0;

  // ---- The pause screens, the front end and the competitions
  virtual void ResumeGame() = 0;
  virtual void ClosePauseMenu() = 0;
  virtual void SetOverlayInput(bool on) = 0;
  virtual void SetOnlineClientMouse(bool on) = 0;
  virtual void AnnounceResults() = 0;
  // The competition mode (8 the tournament) and the tournament's stage (6 the final).
  virtual int32_t CompetitionMode() = 0;
  virtual int32_t TournamentStage() = 0;
  // One frame of the tournament intro movie step: 1 when it is over.
  virtual int32_t TournamentIntro(FlowStepState* state) = 0;
  // The language text of id, into out (size bytes, NUL-terminated).
  virtual void LanguageText(int32_t id, char* out, int32_t size) = 0;

  // ---- The input system (4 machines of 10 pads)
  // The first pad of the machine whose pause button is down, -1 when none.
  virtual int32_t PausePad(int32_t machine) = 0;
  // 0 home, 1 away, 2 none.
  virtual int32_t PadSide(int32_t pad, int32_t machine) = 0;
  virtual int32_t MachineSide(int32_t machine) = 0;
  virtual void SetControlMachine(int32_t machine) = 0;
};
