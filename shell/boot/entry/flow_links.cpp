// The game's host of the match flow: what the flow reads of the match engine and asks of the camera,
// the cut-scenes, the replays, the scene, the network session, the pause screens, the front end, the
// competitions and the input system, each through its owner's interface.
#include "shell/boot/flow_links.h"

#include <cstdio>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "competition/interface.h"
#include "foundation/system/asynchloader.h"
#include "foundation/tunables/game_keys.h"
#include "gui/interface.h"
#include "match/ball/ball.h"
#include "match/analysis/event_log.h"
#include "match/ball/field.h"
#include "match/interface.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/notify.h"
#include "match/rules/officials.h"
#include "match/players/players.h"
#include "match/squads/situation.h"
#include "match/squads/subs.h"
#include "online/interface.h"
#include "platform/core/sys.h"
#include "presentation/flow/flow_host.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "screens/interface.h"
#include "shell/input/input_system.h"
#include "shell/language/language.h"
#include "shell/boot/mainloop.h"
#include "video/players/players.h"

namespace {

// The pad control that pauses the match.
constexpr int kPauseControl = 8;

// -1 for no player or no team; LastFoul, BallHolderSide and PlayerSide pass that value on to the
// flow.
int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }
bool validSide(int32_t side) { return side == 0 || side == 1; }

// What the stadium intro asks of the game: the session, the competition, the quit request and the pads.
class GameIntroHost : public IntroHost {
 public:
  bool Online() override { return NetGame_IsConnected(); }
  // The competition mode is the tournament's region: 8 the finals.
  int32_t TournamentRegion() override { return COMPETITION_getMode(); }
  bool Quitting() override { return FE_quitRequested(); }
  // The input system may be absent, so each input call here fetches it anew: the questions then
  // answer false and the actions do nothing.
  bool InputAvailable() override {
    const InputSystem* input = INPUTSYSTEM_get();
    return input && input->IsInputAvailable();
  }
  void UpdateInput() override {
    if (InputSystem* input = INPUTSYSTEM_get()) input->Update();
  }
  bool AnyButtonDown() override {
    const InputSystem* input = INPUTSYSTEM_get();
    return input && input->IsAnyButtonDown();
  }
  void EndInputFrame() override {
    if (InputSystem* input = INPUTSYSTEM_get()) input->EndFrame();
  }
};

// Handed to the stadium intro on each step by GameFlowHost::TournamentIntro, which is its only
// user.
GameIntroHost g_introHost;

// Keeps no data: what the flow changes goes straight into the shared engine state, so the camera
// and cut-scene hosts, which read the same fields, see it at their next call.
class GameFlowHost : public FlowHost {
 public:
  // ---- The match engine
  int32_t GameState() override { return g_aiEngine.gameState; }
  int32_t PreviousGameState() override { return g_aiEngine.previousGameState; }
  int32_t RestartKind() override { return g_aiEngine.restartState; }
  int32_t RestartSide() override { return g_aiEngine.restartTeam; }
  // Reads a different engine field from RestartSide: restartSide here, restartTeam there. The two
  // may hold different sides.
  int32_t SecondRestartSide() override { return g_aiEngine.restartSide; }
  Vec3 RestartSpot() override { return g_aiEngine.restartSpot; }
  // The engine keeps no marker for its restart players yet.
  int32_t RestartMarker() override { return 0; }
  int32_t RestartSheetFlag() override { return 1; }
  // Writes the field that GameCameraHost::RestartTaker and the cut-scenes' MomentPlayer::kRestart
  // read, so a new taker changes whom they show.
  void SetRestartPlayer(AiPlayer* p) override { g_aiEngine.restartTaker = p; }
  bool RestartChosen() override { return false; }
  int32_t SideDirection(int32_t side) override { return validSide(side) ? g_aiEngine.teamSide[side] : 0; }
  int32_t PracticeDrill() override { return g_aiEngine.practiceMode; }
  int32_t PeriodIndex() override { return g_aiEngine.clock.currentPeriod; }
  int32_t PeriodKind() override { return g_aiEngine.clock.periodKind; }
  // Translates the engine's flags into the flow's own bits: period ended gives 0x8, match decided
  // 0x10, and both together 0x18. The other match flags are not passed on.
  int32_t PeriodFlags() override {
    const int32_t m = g_aiEngine.matchFlags;
    return ((m & AI_MF_PERIOD_ENDED) ? 0x8 : 0) | ((m & AI_MF_DECIDED) ? 0x10 : 0);
  }
  int32_t PeriodLengthSeconds() override { return g_aiEngine.clock.periodLength; }
  int32_t PeriodElapsedSeconds() override { return g_aiEngine.clock.periodSeconds; }
  int32_t StoppageTimeDrawn() override { return g_aiEngine.clock.stoppageSeconds; }
  // Answers the clock that MATCH_getClock reports as shown, not the raw periodSeconds that
  // PeriodElapsedSeconds reads.
  int32_t ClockSeconds() override {
    int32_t shown = 0;
    MATCH_getClock(&shown, nullptr);
    return shown;
  }
  int32_t MatchTick() override { return g_aiEngine.matchTick; }
  int32_t Score(int32_t side) override {
    int32_t home = 0, away = 0;
    RULES_getScores(&home, &away);
    return side == 0 ? home : side == 1 ? away : 0;
  }
  int32_t LeadingTeam() override { return MATCH_getLeadingTeam(); }
  int32_t ScoreTension(int32_t side, int32_t extraGoals) override { return MATCH_getScoreTension(side, extraGoals); }
  // A winner outside 0 and 1, as when no side has won, gives false, and so does a winning side
  // whose sheet has no userSide.
  bool DidUserTeamWin() override {
    const int32_t winner = g_aiEngine.clock.winner;
    const TeamSheet* sheet = validSide(winner) ? TEAMSHEET_get(winner) : nullptr;
    return sheet && sheet->userSide != 0;
  }
  int32_t EndStateSide() override { return g_aiEngine.clock.winner; }
  bool IsPaused() override { return (g_aiEngine.engineFlags & AI_EF_PAUSED) != 0; }
  // Changes only the engine's pause flag, which IsPaused reads back; the camera's SetMatchPaused
  // goes through BE_pause and BE_unpause instead.
  void SetPaused(bool on) override {
    if (on) g_aiEngine.engineFlags |= AI_EF_PAUSED;
    else g_aiEngine.engineFlags &= ~AI_EF_PAUSED;
  }
  // The clock is held by the engine's set-piece flag, so releasing it also clears that flag if
  // something else had set it. The masks leave the other bits of matchFlags alone, among them
  // those PeriodFlags reads.
  void HoldClock(bool on) override {
    if (on) g_aiEngine.matchFlags |= AI_MF_SETPIECE;
    else g_aiEngine.matchFlags &= ~AI_MF_SETPIECE;
  }
  void SetupPeriods(int32_t kind) override { MATCH_setupPeriods(kind); }
  void SetPeriod(int32_t index) override { MATCH_setPeriod(index); }
  void ResumeAfterPresentation() override { REFEREE_officialsReady(0); }
  // Once cleared, GameCutsceneHost::DrillRestartSpot stops offering the drill's restart spot.
  void ClearDrillRestartByte() override { g_aiEngine.restartDrillFlag = 0; }
  bool FlushPendingPlayer(int32_t*, int32_t*) override { return false; }
  bool SubsPending() override { return SUBS_isPending(); }
  void ApplySubs() override { SUBS_applyPending(); }
  AiPlayer* PendingSubstitute(int32_t) override { return nullptr; }
  bool ScenarioActive() override { return SituationMode::GetActive() != nullptr; }
  // -1 means that no scenario is running, so it must not be used as a period.
  int32_t ScenarioPeriod() override {
    const SituationMode* s = SituationMode::GetActive();
    return s ? s->restartPeriod : -1;
  }
  AiPlayer* ScenarioPlayer() override { return nullptr; }
  int32_t NextPeriodIndex() override { return g_aiEngine.clock.nextPeriod; }
  // Filled by position: offender's side, place, victim's side, a zero, the card and a zero. A
  // change in the order of the record's fields has to be followed here. A side is -1 when its
  // player is missing.
  FlowFoulRecord LastFoul() override {
    const CurrentFoul& f = g_rules.foul;
    return FlowFoulRecord{teamOf(f.offender), f.position, teamOf(f.victim), 0, f.card, 0};
  }
  bool HasTeamForfeited(int32_t side) override { return RULES_hasTeamForfeited(side); }
  bool TestFoulPoint() override { return true; }
  // The side is tested first, so a neutral 2 or an unknown -1 gives null and does not reach the
  // team lookup; FindNearestPlayer does the same.
  AiPlayer* PickRestartTaker(int32_t side, int32_t kind) override {
    return validSide(side) ? TEAM_getKickTaker(side, kind) : nullptr;
  }
  AiPlayer* FindNearestPlayer(const Vec3& point, int32_t side) override {
    return validSide(side) ? TEAM_findNearestPlayer(&point, side, 0, nullptr) : nullptr;
  }
  int32_t PlayerSide(const AiPlayer* p) override { return teamOf(p); }
  Vec3 OutOfPlayPoint() override { return g_ballSim.outPoint; }
  int32_t BallTouchSerial() override { return g_ballSim.touchTick; }
  int32_t BallStateBits() override { return static_cast<int32_t>(g_ballSim.ballFlags); }
  int32_t BallHolderSide() override { return teamOf(g_ballSim.holder); }
  Vec3 BallHolderPosition() override {
    const AiPlayer* h = g_ballSim.holder;
    return h ? *h->Position() : g_ballSim.livePos;
  }
  // 2 stands for nobody. A player on the ball decides at once; only a loose ball is judged by its
  // height and by who had it last.
  int32_t PossessionSide() override {
    if (g_ballSim.holder) return teamOf(g_ballSim.holder);
    // A loose ball above 16 belongs to nobody: at a height of 20 the answer is 2, while at 5, or
    // at exactly 16, it still counts for the last holder's side.
    if (g_ballSim.livePos.y > 16.0f) return 2;
    return validSide(g_aiEngine.lastHolderTeam) ? g_aiEngine.lastHolderTeam : 2;
  }
  // Without the teams' own lines, each side's line is the far goal line: his whole half counts.
  float PitchSideLine(int32_t side) override {
    // With a halfLength of 2640, a side whose direction is 1 gets 2640 and any other gets -2640.
    // An invalid side has direction 0 and so takes the negative line too.
    return SideDirection(side) == 1 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
  }
  bool FreeKickUntouched() override {
    return SETPIECE_isFreeKickUntouched();
  }
  // 1 while a free kick's attack is pending (the free kick's own cut-scene), 2 and 3 for corners and
  // throw-ins, else 0; the kicker's read clears it, this one does not.
  int32_t FreeKickShotMarker() override { return MATCH_pendingShotMarker(); }
  // Answered by the end of the penalty celebration, not by a search through the players'
  // positions.
  bool AnyPlayerAtMarker() override { return PENALTY_isCelebrationDone(); }
  void AwardCorner() override { RULES_awardCorner(false); }
  // A notice carries four values; the flow's single one goes first and the other three are zero.
  void Notify(int32_t kind, int32_t countdown, int32_t value) override {
    const int32_t values[4] = {value, 0, 0, 0};
    NOTIFY_add(nullptr, kind, countdown, values);
  }
  // The same engine field as RestartKind, so the two answers agree.
  int32_t RestartValue() override { return g_aiEngine.restartState; }
  const MatchEventLog& EventLog() override { return g_matchEventLog; }
  void RegisterEventLog() override { MatchEventLog::Register(); }
  void ResetEventLog() override { g_matchEventLog.Reset(); }

  // ---- The camera
  int32_t CameraScheme() override { return CAMERA_getScheme(); }
  int32_t CameraSituation() override { return CAMERA_getSituation(); }
  void SetCameraSituation(int32_t situation, int32_t blend) override { CAMERA_setSituation(situation, blend); }
  void SetCameraParam(int32_t index, int32_t value) override { CAMERA_setParam(index, value); }
  void PushCameraSettings() override {
    // The push stands first in the condition so that it runs whatever the log level; with the
    // operands swapped, the settings would be saved only while logging is on. The line is printed
    // only when the push succeeded.
    if (CAMERA_pushSettings() && kStandinPlayLog.Get() >= 1) PRINT_progress("Camera %d: settings pushed\n", g_aiEngine.matchTick);
  }
  void PopCameraSettings() override {
    // As with the push, the order of the operands matters: the pop must run even when nothing is
    // logged.
    if (CAMERA_popSettings() && kStandinPlayLog.Get() >= 1) PRINT_progress("Camera %d: settings popped\n", g_aiEngine.matchTick);
  }
  void SetCameraScheme(int32_t scheme) override { CAMERA_setScheme(scheme); }
  int32_t CameraHeight() override { return CAMERA_getHeight(); }
  int32_t CameraZoom() override { return CAMERA_getZoom(); }
  void SetCameraHeight(int32_t level) override { CAMERA_setHeight(level); }
  void SetCameraZoom(int32_t level) override { CAMERA_setZoom(level); }

  // ---- Cut-scenes
  bool ChooseCutscene(int32_t kind, ScriptEntry** script) override { return NIS_chooseScript(kind, script); }
  bool StartCutscene(ScriptEntry* script) override { return NIS_start(script); }
  void StopCutscene() override { NIS_stop(); }
  bool AdvanceCutscene(bool keep) override { return NIS_advance(keep); }
  void ResetCutscene() override { NIS_reset(); }
  int32_t CutsceneState() override { return NIS_getState(); }
  bool CutsceneActive() override { return NIS_isActive(); }
  bool CutscenePlaying() override { return NIS_isPlaying(); }
  int32_t CutsceneSituation() override { return NIS_getSituation(); }
  void SetSubstitutes(AiPlayer* home, AiPlayer* away) override { NIS_setSubstitutes(home, away); }
  void SkipCutsceneToLastShot() override { NIS_skipToLastShot(); }

  // ---- Replays and the choreography (every flat replay operation answers 0 while replays are off)
  bool ReplayOn() override { return true; }
  bool ReplayPlaying() override { return REPLAY_isPlaying(); }
  // Passes the flow's wish on directly; the cut-scenes' HoldReplay sets the same hold, so the
  // later of the two calls decides.
  void SetReplayHold(bool on) override { REPLAY_setHold(on); }
  void ResetReplay() override { REPLAY_reset(); }
  int32_t ReplayFrameCount() override { return REPLAY_getFrameCount(); }
  bool StoreHighlight(int32_t frames, int32_t importance, int32_t filter) override {
    return REPLAY_storeHighlight(frames, importance, filter);
  }
  int32_t HighlightCount() override { return REPLAY_getNumHighlights(); }
  void RewindHighlights() override { REPLAY_rewindHighlights(); }
  void NextHighlight() override { REPLAY_nextHighlight(); }
  bool HighlightPlaying() override { return REPLAY_isHighlightPlaying(); }
  void LoadChoreography() override { g_choreoPlayer.Load("data\\cmn\\be\\replays.bin"); }
  bool PrepareChoreography(bool fromHighlight) override { return g_choreoPlayer.Prepare(fromHighlight); }
  void StartChoreography(bool highlight) override { g_choreoPlayer.Start(highlight); }
  // One step of the choreography. Any result other than 0 from Run is reported to the flow as
  // true.
  bool RunChoreography() override { return g_choreoPlayer.Run(0) != 0; }
  void StopChoreography() override { g_choreoPlayer.Stop(); }
  void ResetChoreographyCursor() override { g_choreoPlayer.ResetCursor(); }
  int32_t ChoreographyKind() override { return g_choreoPlayer.RunningKind(); }
  void LoadCrowdIntensity() override { CROWD_loadIntensity(); }
  float CrowdOverallIntensity() override { return CROWD_getOverallIntensity(); }
  int32_t CrowdExcitement(int32_t side, int32_t extraGoals) override { return CROWD_getExcitement(side, extraGoals); }

  // ---- Pop-ups and the scene
  void ShowPopup(int32_t type, int32_t duration) override { POPUP_show(type, duration); }
  // The pop-up is stopped before its texts are reset, so they are not emptied under one that is
  // still showing.
  void StopPopup() override {
    POPUP_stop();
    POPUP_resetTexts();
  }
  // Unlike the cut-scene host, the flow chooses the hold itself; EndTransition is its way to
  // finish one.
  void StartTransition(int32_t type, int32_t duration, bool hold) override { TRANSITION_start(type, duration, hold); }
  void EndTransition() override { TRANSITION_end(); }
  void ResetStadiumVariant() override { STADIUM_resetTextureVariant(); }
  void AdvanceStadiumVariant() override { STADIUM_advanceTextureVariant(); }
  void BeginAssetLoad() override { RM_beginAssetLoad(); }
  void EndAssetLoad() override { RM_endAssetLoad(); }
  int32_t FreeTexturePages() override { return SGSM_getFreePageCount(); }
  int32_t PitchWear() override { return MATCHASSETS_getPitchWear(); }
  void SetPitchWear(int32_t level) override { MATCHASSETS_setPitchWear(level); }
  int32_t StadiumModel() override { return MATCHASSETS_getStadiumModel(); }
  // Only a running batch counts as busy. With no loader the answer is false, so a wait on it ends
  // at once.
  bool LoaderBusy() override {
    const System::AsynchLoader* loader = System::AsynchLoader::Instance();
    return loader && loader->State() == System::AsynchLoader::kBatchRunning;
  }
  // LoaderBusy only reads the state; this is the call that gives the loader its update, so a
  // waiting caller should keep making it.
  void ServiceLoader() override {
    if (System::AsynchLoader* loader = System::AsynchLoader::Instance()) loader->Update();
  }

  // ---- The network session
  bool Connected() override { return NetGame_IsConnected(); }
  bool Disconnected() override { return NetGame_IsDisconnected(); }
  bool OutOfSync() override { return NetGame_IsOutOfSync(); }
  bool LocalHost() override { return NetGame_IsLocalHost(); }
  int32_t LocalMachine() override { return NetGame_GetControlMachine(); }
  bool EnteredOnline() override { return OnlineState_HasEnteredOnline(); }
  void Checkpoint() override { NetGame_Checkpoint(); }
  void LostConnection() override { NetGame_OnLostConnection(); }

  // ---- The pause screens, the front end and the competitions
  void ResumeGame() override { GuiResumeGame(); }
  void ClosePauseMenu() override { GUI_ClosePauseMenu(); }
  void SetOverlayInput(bool on) override { GUI_SetOverlayInput(on); }
  void SetOnlineClientMouse(bool on) override { GUI_SetOnlineClientMouse(on); }
  void AnnounceResults() override { RESULTS_announceDue(); }
  int32_t CompetitionMode() override { return COMPETITION_getMode(); }
  int32_t TournamentStage() override { return TOURNAMENT_getStage(); }
  // The state belongs to the caller and carries the intro from one step to the next, so the same
  // object has to be passed each time.
  int32_t TournamentIntro(FlowStepState* state) override { return VIDEO_stadiumIntroStep(state, g_introHost); }
  void LanguageText(int32_t id, char* out, int32_t size) override {
    // A missing or zero-sized buffer is refused, because there would be no room even for the
    // terminator.
    if (!out || size <= 0) return;
    // The text is kept in a local so that its characters stay alive during the copy. With a size
    // of 8, at most 7 characters and the terminator are written; the "%s" keeps percent signs in
    // the text from acting as formats.
    const System::STRING text = Language::Instance().GetText(id);
    std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  }

  // ---- The input system
  int32_t PausePad(int32_t machine) override {
    const InputSystem* input = INPUTSYSTEM_get();
    if (!input) return -1;
    for (int pad = 0; pad < INPUT_SLOTS; ++pad) {
      const LogicalInput* frame = input->GetLogicalInput(pad, machine);
      // The kind is tested before the pad values are read, since the record can hold other kinds
      // of device, whose data must not be read as pad values.
      if (frame && RecordIsPadKind(frame->kind) && frame->r.pad.values[kPauseControl] != 0) return pad;
    }
    return -1;
  }
  // 2 is the answer without an input system, the same number PossessionSide uses for nobody, so
  // callers must allow for a side beyond 0 and 1.
  int32_t PadSide(int32_t pad, int32_t machine) override {
    const InputSystem* input = INPUTSYSTEM_get();
    return input ? input->GetPadSide(pad, machine) : 2;
  }
  int32_t MachineSide(int32_t machine) override {
    const InputSystem* input = INPUTSYSTEM_get();
    return input ? input->GetMachineSide(machine) : 2;
  }
  void SetControlMachine(int32_t machine) override {
    if (InputSystem* input = INPUTSYSTEM_get()) input->SetControlMachine(machine);
  }
};

// One object for the whole run, so the pointer that MATCHFLOW_setHost receives stays good.
GameFlowHost g_flowHost;

}  // namespace

// Declared here by hand and not through a header, so each name and parameter list must match its
// definition in the other source file; a mismatch shows up only when the program is linked.
void GAME_installCameraLinks();
void GAME_installReplayLinks();
void GAME_installAssetsLinks();
void GAME_installRenderLinks();

// The single entry that connects all the links. The flow host calls into the camera, the
// cut-scenes, the pop-ups and the replays, so this has to finish before the flow takes its first
// step.
void GAME_installFlowLinks() {
  GAME_installCutsceneLinks();
  MATCHFLOW_setHost(&g_flowHost);
  GAME_installCameraLinks();
  GAME_installReplayLinks();
  GAME_installAssetsLinks();
  GAME_installRenderLinks();
}
