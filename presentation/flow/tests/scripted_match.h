// A scripted double of everything the match flow reads and asks through its host: the tests set the
// match's state in plain fields and read back what the flow asked for. Events go through the real event
// bus; FlowFixture records the ones the flow fires.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "match/core/event_bus.h"
#include "match/analysis/event_log.h"
#include "platform/memory/mem.h"
#include "presentation/flow/flow_host.h"
#include "presentation/flow/match_flow.h"

namespace flowtest {

// Fields in the first two groups are mostly inputs, but some are also written by the flow through
// the setters, such as paused, cameraScheme, cameraSituation, cutsceneState and wear, so a test
// must set those again before its next case. Host calls with an empty body here drop the request,
// and a test cannot observe them through this class.
class ScriptedMatch : public FlowHost {
 public:
  // ---- Engine state the tests script
  int32_t gameState = 9, previousGameState = 9, restartKind = 0, restartSide = 0, secondRestartSide = 0;
  Vec3 restartSpot{0.0f, 0.0f, 0.0f};
  int32_t restartMarker = 0, restartSheetFlag = 1;
  bool restartChosen = false;
  int32_t direction[2] = {0, 1};
  int32_t drill = 0, periodIndex = 0, periodKind = 0, periodFlags = 0;
  int32_t periodLength = 2700, periodElapsed = 0, stoppageDrawn = 0, clockSeconds = 0, tick = 0;
  // LeadingTeam is worked out from score, so a test that scripts a goal sets only this array.
  int32_t score[2] = {0, 0}, tension = 1, endStateSide = 0;
  bool userWon = false, paused = false, subsPending = false, scenarioActive = false;
  int32_t scenarioPeriod = -1, nextPeriod = 1;
  FlowFoulRecord foul{-1, {0.0f, 0.0f, 0.0f}, -1, 0, 0, 0};
  bool forfeited[2] = {false, false}, foulPointOk = true;
  AiPlayer* taker = nullptr;    // answered by PickRestartTaker
  AiPlayer* nearest = nullptr;  // answered by FindNearestPlayer
  AiPlayer* injured = nullptr;
  int32_t injuredSide = -1;
  Vec3 outPoint{0.0f, 0.0f, 0.0f};
  int32_t touchSerial = 0, ballBits = 0, holderSide = -1, possessionSide = 2;
  Vec3 holderPosition{0.0f, 0.0f, 0.0f};
  float sideLine[2] = {-1000.0f, 1000.0f};
  bool freeKickUntouched = false, atMarker = false;
  int32_t freeKickShotMarker = 0;
  MatchEventLog log;

  // ---- Neighbours' state
  int32_t cameraScheme = 3, cameraSituation = 0, cameraHeight = 0, cameraZoom = 0;
  // scriptFound has a second use: its address is the script pointer that ChooseCutscene hands out.
  bool scriptFound = false, scriptAccepted = true;
  // The double moves cutsceneState from any value to 1 on an accepted start, from 3 to 4 on an
  // advance and to 0 on a stop. Nothing here takes it from 1 to 3, so a test that wants the
  // waiting state must write 3 itself.
  int32_t cutsceneState = 0, cutsceneSituation = 0;
  bool cutsceneActive = false, cutscenePlaying = false;
  bool replayOn = true, replayPlaying = false, highlightPlaying = false;
  int32_t replayFrames = 0, highlights = 0, choreoKind = 0;
  bool choreoPrepared = false, choreoFinished = false;
  float crowdIntensity = 0.0f;
  int32_t excitement = 50;
  int32_t freePages = 350, wear = 0, stadiumModel = 0, loaderBusyCalls = 0;
  bool connected = false, disconnected = false, outOfSync = false, localHost = true, enteredOnline = false;
  int32_t localMachine = 0, competitionMode = 0, tournamentStage = 0;
  int32_t pausePad[4] = {-1, -1, -1, -1};
  int32_t padSide[4] = {0, 0, 0, 0};  // by machine
  int32_t machineSide[4] = {2, 2, 2, 2};

  // ---- What the flow asked for
  int32_t resumes = 0, drillBytesCleared = 0, subsApplied = 0, cornersAwarded = 0;
  // A null passed to SetRestartPlayer is kept as an entry too, so the size counts calls and not
  // players.
  std::vector<AiPlayer*> restartPlayers;
  std::vector<int32_t> notifications;  // kinds
  // The whole history in call order; cameraSituation holds only the latest one.
  std::vector<std::pair<int32_t, int32_t>> situations;  // (situation, blend)
  std::vector<std::pair<int32_t, int32_t>> params;
  std::vector<std::pair<int32_t, int32_t>> transitions;  // (type, duration)
  std::vector<std::pair<int32_t, int32_t>> popups;
  std::vector<int32_t> highlightsStored;  // frames
  std::vector<int32_t> controlMachines;
  int32_t popupStops = 0, cutsceneStops = 0, cutsceneResets = 0, replayResets = 0, transitionEnds = 0;
  int32_t assetPasses = 0, assetPassesEnded = 0, checkpoints = 0, lostConnections = 0, resumeGames = 0;
  int32_t menusClosed = 0, results = 0, pushes = 0, pops = 0, choreoStops = 0, loaderServices = 0;
  bool replayHold = false, clockHeld = false;
  // ServiceLoader alone counts this down. With 3, LoaderBusy answers true until the third service
  // and false after it.
  int32_t loaderBusyFor = 0;  // services until the loader is idle

  // ---- The host
  int32_t GameState() override { return gameState; }
  int32_t PreviousGameState() override { return previousGameState; }
  int32_t RestartKind() override { return restartKind; }
  int32_t RestartSide() override { return restartSide; }
  int32_t SecondRestartSide() override { return secondRestartSide; }
  Vec3 RestartSpot() override { return restartSpot; }
  int32_t RestartMarker() override { return restartMarker; }
  int32_t RestartSheetFlag() override { return restartSheetFlag; }
  void SetRestartPlayer(AiPlayer* p) override { restartPlayers.push_back(p); }
  bool RestartChosen() override { return restartChosen; }
  // A side other than 0 or 1 answers 0, which is also the default direction of side 0, so the two
  // cannot be told apart by the answer.
  int32_t SideDirection(int32_t side) override { return side == 0 || side == 1 ? direction[side] : 0; }
  int32_t PracticeDrill() override { return drill; }
  int32_t PeriodIndex() override { return periodIndex; }
  int32_t PeriodKind() override { return periodKind; }
  int32_t PeriodFlags() override { return periodFlags; }
  int32_t PeriodLengthSeconds() override { return periodLength; }
  int32_t PeriodElapsedSeconds() override { return periodElapsed; }
  int32_t StoppageTimeDrawn() override { return stoppageDrawn; }
  int32_t ClockSeconds() override { return clockSeconds; }
  int32_t MatchTick() override { return tick; }
  int32_t Score(int32_t side) override { return side == 0 || side == 1 ? score[side] : 0; }
  // 2 stands for a level score: 1-0 gives 0, 0-2 gives 1 and 1-1 gives 2.
  int32_t LeadingTeam() override { return score[0] > score[1] ? 0 : score[1] > score[0] ? 1 : 2; }
  int32_t ScoreTension(int32_t, int32_t) override { return tension; }
  bool DidUserTeamWin() override { return userWon; }
  int32_t EndStateSide() override { return endStateSide; }
  bool IsPaused() override { return paused; }
  void SetPaused(bool on) override { paused = on; }
  void HoldClock(bool on) override { clockHeld = on; }
  void SetupPeriods(int32_t) override {}
  void SetPeriod(int32_t) override {}
  void ResumeAfterPresentation() override { ++resumes; }
  void ClearDrillRestartByte() override { ++drillBytesCleared; }
  // Answers false without writing to either pointer, so a caller must not read them after a false.
  bool FlushPendingPlayer(int32_t*, int32_t*) override { return false; }
  bool SubsPending() override { return subsPending; }
  void ApplySubs() override { ++subsApplied; }
  AiPlayer* PendingSubstitute(int32_t) override { return nullptr; }
  bool ScenarioActive() override { return scenarioActive; }
  int32_t ScenarioPeriod() override { return scenarioPeriod; }
  AiPlayer* ScenarioPlayer() override { return nullptr; }
  int32_t NextPeriodIndex() override { return nextPeriod; }
  FlowFoulRecord LastFoul() override { return foul; }
  bool HasTeamForfeited(int32_t side) override { return side == 0 || side == 1 ? forfeited[side] : false; }
  bool TestFoulPoint() override { return foulPointOk; }
  AiPlayer* PickRestartTaker(int32_t, int32_t) override { return taker; }
  AiPlayer* FindNearestPlayer(const Vec3&, int32_t) override { return nearest; }
  // The null test comes first because injured is null by default; without it a null player would
  // compare equal and get injuredSide. Players other than the injured one answer -1.
  int32_t PlayerSide(const AiPlayer* p) override { return p && p == injured ? injuredSide : -1; }
  Vec3 OutOfPlayPoint() override { return outPoint; }
  int32_t BallTouchSerial() override { return touchSerial; }
  int32_t BallStateBits() override { return ballBits; }
  int32_t BallHolderSide() override { return holderSide; }
  Vec3 BallHolderPosition() override { return holderPosition; }
  int32_t PossessionSide() override { return possessionSide; }
  float PitchSideLine(int32_t side) override { return side == 0 || side == 1 ? sideLine[side] : 0.0f; }
  bool FreeKickUntouched() override { return freeKickUntouched; }
  int32_t FreeKickShotMarker() override { return freeKickShotMarker; }
  bool AnyPlayerAtMarker() override { return atMarker; }
  void AwardCorner() override { ++cornersAwarded; }
  void Notify(int32_t kind, int32_t, int32_t) override { notifications.push_back(kind); }
  int32_t RestartValue() override { return 0; }
  // Handed out by reference, so events a test adds to log show up in the flow's next read without
  // any further call.
  const MatchEventLog& EventLog() override { return log; }
  void RegisterEventLog() override {}
  void ResetEventLog() override { log.Reset(); }

  int32_t CameraScheme() override { return cameraScheme; }
  int32_t CameraSituation() override { return cameraSituation; }
  // The call is recorded and also made current, so that a flow which asks CameraSituation
  // afterwards sees its own change as it would with a real camera.
  void SetCameraSituation(int32_t s, int32_t b) override {
    situations.push_back({s, b});
    cameraSituation = s;
  }
  void SetCameraParam(int32_t i, int32_t v) override { params.push_back({i, v}); }
  // Push and pop are only counted. A pop does not bring back an earlier scheme, height or zoom, so
  // tests compare the counts and not the restored values.
  void PushCameraSettings() override { ++pushes; }
  void PopCameraSettings() override { ++pops; }
  void SetCameraScheme(int32_t s) override { cameraScheme = s; }
  int32_t CameraHeight() override { return cameraHeight; }
  int32_t CameraZoom() override { return cameraZoom; }
  void SetCameraHeight(int32_t l) override { cameraHeight = l; }
  void SetCameraZoom(int32_t l) override { cameraZoom = l; }

  // The pointer is a non-null token and does not lead to a real ScriptEntry, so it may be compared
  // or passed back to StartCutscene, which ignores it, but not read through. When nothing is found
  // the caller's pointer is set to null.
  bool ChooseCutscene(int32_t, ScriptEntry** script) override {
    *script = scriptFound ? reinterpret_cast<ScriptEntry*>(&scriptFound) : nullptr;
    return scriptFound;
  }
  // A refused script leaves cutsceneState as it was, so a test can tell a refusal from a start by
  // the state alone.
  bool StartCutscene(ScriptEntry*) override {
    if (scriptAccepted) cutsceneState = 1;
    return scriptAccepted;
  }
  void StopCutscene() override {
    ++cutsceneStops;
    cutsceneState = 0;
  }
  // Only state 3 can be advanced; from any other state the call changes nothing and answers false.
  bool AdvanceCutscene(bool) override {
    if (cutsceneState != 3) return false;
    cutsceneState = 4;
    return true;
  }
  void ResetCutscene() override { ++cutsceneResets; }
  int32_t CutsceneState() override { return cutsceneState; }
  bool CutsceneActive() override { return cutsceneActive; }
  // States 4 and 5 count as playing without the flag, so a cut-scene advanced through
  // AdvanceCutscene is playing at once. The flag lets a test claim the same in any other state.
  bool CutscenePlaying() override { return cutscenePlaying || cutsceneState == 4 || cutsceneState == 5; }
  int32_t CutsceneSituation() override { return cutsceneSituation; }
  void SetSubstitutes(AiPlayer*, AiPlayer*) override {}
  void SkipCutsceneToLastShot() override {}

  bool ReplayOn() override { return replayOn; }
  bool ReplayPlaying() override { return replayPlaying; }
  void SetReplayHold(bool on) override { replayHold = on; }
  void ResetReplay() override { ++replayResets; }
  int32_t ReplayFrameCount() override { return replayFrames; }
  // Storing does not raise highlights, so HighlightCount keeps the scripted number until the test
  // changes it.
  bool StoreHighlight(int32_t frames, int32_t, int32_t) override {
    highlightsStored.push_back(frames);
    return true;
  }
  int32_t HighlightCount() override { return highlights; }
  void RewindHighlights() override {}
  void NextHighlight() override {}
  bool HighlightPlaying() override { return highlightPlaying; }
  void LoadChoreography() override {}
  bool PrepareChoreography(bool) override { return choreoPrepared; }
  void StartChoreography(bool) override {}
  bool RunChoreography() override { return choreoFinished; }
  void StopChoreography() override { ++choreoStops; }
  void ResetChoreographyCursor() override {}
  int32_t ChoreographyKind() override { return choreoKind; }
  void LoadCrowdIntensity() override {}
  float CrowdOverallIntensity() override { return crowdIntensity; }
  int32_t CrowdExcitement(int32_t, int32_t) override { return excitement; }

  void ShowPopup(int32_t type, int32_t duration) override { popups.push_back({type, duration}); }
  void StopPopup() override { ++popupStops; }
  void StartTransition(int32_t type, int32_t duration, bool) override { transitions.push_back({type, duration}); }
  void EndTransition() override { ++transitionEnds; }
  void ResetStadiumVariant() override {}
  void AdvanceStadiumVariant() override {}
  void BeginAssetLoad() override { ++assetPasses; }
  void EndAssetLoad() override { ++assetPassesEnded; }
  int32_t FreeTexturePages() override { return freePages; }
  int32_t PitchWear() override { return wear; }
  void SetPitchWear(int32_t level) override { wear = level; }
  int32_t StadiumModel() override { return stadiumModel; }
  // Polling counts the call but makes no progress. A wait loop must call ServiceLoader as well, or
  // a scripted loaderBusyFor above 0 keeps it waiting for ever.
  bool LoaderBusy() override {
    ++loaderBusyCalls;
    return loaderBusyFor > 0;
  }
  void ServiceLoader() override {
    ++loaderServices;
    if (loaderBusyFor > 0) --loaderBusyFor;
  }

  bool Connected() override { return connected; }
  bool Disconnected() override { return disconnected; }
  bool OutOfSync() override { return outOfSync; }
  bool LocalHost() override { return localHost; }
  int32_t LocalMachine() override { return localMachine; }
  bool EnteredOnline() override { return enteredOnline; }
  void Checkpoint() override { ++checkpoints; }
  void LostConnection() override { ++lostConnections; }

  void ResumeGame() override { ++resumeGames; }
  // The event goes out on the real bus, so its registered handlers, the fixture's recorder among
  // them, are reached from inside this call. The payload is a local and ends with it, so a handler
  // has to copy what it wants to keep.
  void ClosePauseMenu() override {
    ++menusClosed;
    PauseMenuPayload close{0, 0, 0, 0, 0};
    MATCHEVENT_fire(MEV_MENU_CLOSE, &close);
  }
  void SetOverlayInput(bool) override {}
  void SetOnlineClientMouse(bool) override {}
  void AnnounceResults() override { ++results; }
  int32_t CompetitionMode() override { return competitionMode; }
  int32_t TournamentStage() override { return tournamentStage; }
  int32_t TournamentIntro(FlowStepState*) override { return 1; }
  // The text names its id, so a test can check which one was asked for: id 12 gives "text 12", cut
  // to the caller's size.
  void LanguageText(int32_t id, char* out, int32_t size) override {
    std::snprintf(out, static_cast<size_t>(size), "text %d", id);
  }

  // Machines outside 0 to 3 answer -1, the same as a machine whose pad was never scripted.
  int32_t PausePad(int32_t machine) override { return machine >= 0 && machine < 4 ? pausePad[machine] : -1; }
  // The pad argument is ignored: the side is scripted per machine. An unknown machine answers 2,
  // not the 0 that the array starts with.
  int32_t PadSide(int32_t, int32_t machine) override { return machine >= 0 && machine < 4 ? padSide[machine] : 2; }
  int32_t MachineSide(int32_t machine) override { return machine >= 0 && machine < 4 ? machineSide[machine] : 2; }
  void SetControlMachine(int32_t machine) override { controlMachines.push_back(machine); }
};

// One fired event as the fixture saw it: the id and the payload's first word.
struct FiredEvent {
  int32_t id;
  int32_t word0;
  // All zero when the event came without a payload, so a null payload and a payload of zeros look
  // the same here.
  int32_t words[5];
};

// A bus handler gets no context pointer, so the recorder needs a list it can reach without the
// fixture. The list is shared by every test in the process, which is why SetUp empties it.
inline std::vector<FiredEvent>& firedEvents() {
  static std::vector<FiredEvent> events;
  return events;
}

// The words are copied because the payload belongs to the code that fires it and may be gone when
// the test looks. The copy is always 20 bytes, so a payload fired on a recorded event must be at
// least that large.
inline void recordEvent(int32_t id, void* payload) {
  FiredEvent e{id, 0, {0, 0, 0, 0, 0}};
  if (payload) {
    std::memcpy(e.words, payload, sizeof e.words);
    e.word0 = e.words[0];
  }
  firedEvents().push_back(e);
}

// Brings up the heap and then the tunables on the first call; later calls find both ready and just
// return the database. The contents therefore carry over from test to test.
inline Mirelin& tunables() {
  if (!MEM_getheap(0)) MEM_initdefault();
  Mirelin& db = Mirelin::Instance();
  // Static, so that the memory given to InitInPlace lasts as long as the single database that uses
  // it.
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  return db;
}

// A match flow over a scripted match, with the flow's own handlers registered and a recorder on the
// events the flow fires.
class FlowFixture : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each starts from the defaults above.
  ScriptedMatch match;

  // The bus is cleared before anything registers, since a later clear would drop those handlers.
  // The recorder and the host are in place before MATCHFLOW_init, so the flow has a host from its
  // start and events fired during the start are recorded.
  void SetUp() override {
    Mirelin& db = tunables();
    // The database outlives a test, so keys that an earlier one set are removed here; otherwise
    // results would depend on the order of the tests.
    for (const char* key : {"PRACTICE_MODE", "LAGGY_ASYNC_LOAD", "SYNCTEST_SOAK", "FORCE_ONLINE_BE_MODE",
                            "SUPER_SOAK", "PLAYING_SAVED_HIGHLIGHTS", "DEMO_VAR", "JUST_QUIT_ONLINE",
                            "PRACTICEMODEFIRSTTIME", "STANDIN_PLAY_LOG"})
      db.Remove(key);
    db.SetInt("CHOREO_SKIP_ALL_SEQUENCES", 0);
    MATCHEVENT_clearAll();
    firedEvents().clear();
    // Only these events are recorded. For any other id countFired answers 0 even if the flow fired
    // it, so a test of a new event must add it here.
    for (MatchEventId id : {MEV_CUTSCENE_SKIPPED, MEV_FLOW_NOTE, MEV_MENU_OPEN, MEV_MENU_CLOSE, MEV_CROWD_MOOD,
                            MEV_HIGHLIGHT_REEL, MEV_PAUSE_REQUEST, MEV_NEAR_MISS_REMARK, MEV_CORNER_SCENE,
                            MEV_CORNER_SCENE_REPLAY, MEV_CUE, MEV_SUBSTITUTIONS_DONE, MEV_SHOOTOUT_KICKER_UP})
      MATCHEVENT_register(id, 0, recordEvent);
    MATCHFLOW_setHost(&match);
    MATCHFLOW_init();
  }

  // The flow shuts down while its host is still installed, and the host pointer is dropped last,
  // before match is destroyed with the fixture.
  void TearDown() override {
    MATCHFLOW_shutdown();
    MATCHEVENT_clearAll();
    MATCHFLOW_setHost(nullptr);
  }

  // The sequences pending on a queue, front first.
  static std::vector<int32_t> pending(int32_t queue) {
    std::vector<int32_t> out;
    const FlowQueue* q = MATCHFLOW_getQueue(queue);
    // The entries may wrap round the end of the ring: with head on the last cell, the second entry
    // is read from cell 0.
    for (int32_t i = 0; i < q->pending; ++i) out.push_back(q->ring[(q->head + i) % MATCHFLOW_RING]);
    return out;
  }

  static void fire(MatchEventId id, void* payload = nullptr) { MATCHEVENT_fire(id, payload); }

  // Counts since the last clear, which is made by SetUp, by settle or by the test itself.
  static int32_t countFired(int32_t id) {
    int32_t n = 0;
    for (const FiredEvent& e : firedEvents()) n += e.id == id ? 1 : 0;
    return n;
  }

  // Only the flow is updated. The scripted tick and clocks stand still unless the test moves them
  // between calls.
  static void frames(int32_t n) {
    for (int32_t i = 0; i < n; ++i) MATCHFLOW_update();
  }

  // Empties both queues and lets the pause rules take requests at once.
  static void settle() {
    // The queues are emptied first so that the 60 updates do not work through old sequences, and
    // the events are dropped last so that those fired meanwhile are not counted. The counters and
    // lists in match are not reset.
    MATCHFLOW_clearQueues();
    frames(60);
    firedEvents().clear();
  }
};

}  // namespace flowtest
