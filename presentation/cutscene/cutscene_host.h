// What the cut-scenes read of the running match and ask of their neighbours: the simulation's random
// generator, the score and clock, the players a moment is about and the engine values the decision trees
// compare, the competition's stage words and the network session, and the few calls a cut-scene makes
// (take-over of the match, camera situation, transitions, events, pop-ups). One CutsceneHost reaches
// all of them, so that the library, the trees, the choice and the player run against a scripted double.
//
// The boot installs the game's host (shell/boot/entry/cutscene_links.cpp) with NIS_setHost. Game thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

class AiPlayer;
namespace Animation {
class Sequence;
}

constexpr int32_t NIS_DRAW_FLAG_WORDS = 8;

// One channel of a shot: its role data (its first key's type-34 item), its clip and where the clip starts
// in the shot (its root record).
struct NisActorRole {
  int32_t sideRule;  // 0 random, 1 side 0, 2 side 1, 3 the focus side, 4 the other side
  int32_t castKind;  // 0, 1 to 18
  int32_t flag;
  char name[32];     // a player name, "KEYSLOT<n>", or empty
  bool turned;       // a type-35 item with a non-zero value: the shot is turned
  const Animation::Sequence* channel;
  float root[3];
  float rootHeading;  // turns
};

// The engine values a tree compares on a player's team-sheet entry.
enum class SheetValue { G, F, A, B, P };
// The players a moment can be about.
enum class MomentPlayer {
  kIncident,       // the player of the engine's current incident
  kState13,        // the engine's state-13 incident player
  kState14,        // the engine's state-14 player
  kState6,         // the engine's state-6 player
  kFoulOffender,   // the last foul's offender
  kFoulTaker,      // the last foul's recorded taker
  kRestart,        // the restart player
  kRestartReceiver,
  kLastKicker,     // the ball's last kicker, else holder, else last holder
};

// A scene toggle of a running script (event kind 10): the effect framework's cut-scene command 0..21 with
// what it needs of the cut-scene (its script's situation and variant, the leading team 0, 1 or 2 when
// level, the state-13 incident player's team or -1, and the script's index: the team of commands 8 and 9).
struct NisSceneToggle {
  int32_t command;
  int32_t situation;
  int32_t variant;
  int32_t leadingTeam;
  int32_t incidentTeam;
  int32_t index;
};

class CutsceneHost {
 public:
  virtual ~CutsceneHost() = default;

  // ---- Randomness and the session
  virtual int32_t Random() = 0;  // the simulation's generator
  virtual bool Connected() = 0;
  virtual bool OnlineFlow() = 0;  // connected and the online flow entered
  virtual bool PeerFlag() = 0;

  // ---- The match
  virtual int32_t Stadium() = 0;
  virtual bool Night() = 0;
  virtual int32_t Score(int32_t side) = 0;
  virtual int32_t LeadingTeam() = 0;  // 0, 1, or 2 when level
  virtual int32_t PeriodIndex() = 0;
  virtual int32_t ClockMinutes() = 0;
  virtual int32_t MatchTick() = 0;
  virtual int32_t PlayerSide(const AiPlayer* p) = 0;  // -1 without one
  virtual int32_t PlayerId(const AiPlayer* p) = 0;
  virtual AiPlayer* Player(int32_t side, int32_t index) = 0;
  virtual int32_t PlayerCount(int32_t side) = 0;
  virtual AiPlayer* MomentPlayerOf(MomentPlayer which) = 0;
  // The second of the restart side's formation pair (which 1) or the first (which 0).
  virtual AiPlayer* FormationPair(int32_t which) = 0;
  // The player of a side whose id equals the side's sheet player value Cp.
  virtual AiPlayer* SheetPlayer(int32_t side) = 0;
  // A squad member's shirt value and presence, by squad position 0 to 9 (the ten after the first).
  virtual bool SquadMember(int32_t side, int32_t position, int32_t* shirt) = 0;
  virtual int32_t RestartKind() = 0;

  // ---- Where the moment happens (the scene flip): neutral answers place every cut-scene at the centre.
  virtual bool Position(const AiPlayer*, float[3]) { return false; }
  virtual void BallPosition(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
  virtual void FoulPoint(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
  virtual void OutOfPlayPoint(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
  // The restart spot while a practice drill runs (false otherwise).
  virtual bool DrillRestartSpot(float[3]) { return false; }
  // The side's direction of attack in the period being played (above 0 towards +z).
  virtual int32_t SidePitchValue(int32_t) { return 0; }
  virtual float PitchHalfWidth() { return 3168.0f; }
  virtual float PitchHalfLength() { return 5040.0f; }

  // ---- Values the trees and the choice compare
  virtual int32_t Sheet(const AiPlayer* p, SheetValue which) = 0;
  virtual bool RecentPlayerIsLast(int32_t id) = 0;  // the recent list holds 2+ entries and ends with id
  virtual int32_t TeamRating(int32_t side) = 0;     // R
  virtual int32_t SideSheetValue(int32_t side) = 0; // V
  virtual int32_t MomentumState(int32_t side) = 0;
  virtual int32_t CrowdLevel(int32_t side) = 0;
  virtual int32_t TimingFlag(const AiPlayer* p) = 0;
  virtual bool Injured(const AiPlayer* p) = 0;
  virtual float Energy(const AiPlayer* p) = 0;
  // The cut-scene choice's inputs.
  virtual bool ScenarioActive() = 0;
  virtual bool FinalOrPresentation() = 0;  // the final, or the match's presentation flag
  virtual bool IsFinal() = 0;
  virtual int32_t CompetitionMode() = 0;
  virtual bool CompetitionFlag() = 0;
  virtual int32_t StageStatus(int32_t side, int32_t which) = 0;  // which 0 first, 1 second, 2 third
  virtual bool TeamRecordPositive(int32_t side) = 0;
  virtual int32_t EnginePhase() = 0;
  virtual bool FlowPhaseFlag() = 0;
  virtual int32_t GoalCount() = 0;
  // Goal record i: scoring side (bit 0), special flag (bit 1); its scorer.
  virtual int32_t GoalFlags(int32_t i) = 0;
  virtual AiPlayer* GoalScorer(int32_t i) = 0;
  virtual bool GoalLeadFlag() = 0;
  virtual int32_t ScorerTally(const AiPlayer* p) = 0;
  virtual int32_t ScorerRole(const AiPlayer* p) = 0;
  virtual int32_t PeriodTimeGap() = 0;  // |difference of the engine's two period times|
  virtual int32_t FoulSeverity() = 0;
  virtual int32_t SetPieceState() = 0;
  virtual bool SetPieceFlag() = 0;
  virtual float ThrowInX() = 0;
  virtual bool FreeKickRange() = 0;
  virtual int32_t MatchFlagWord() = 0;

  // ---- What a cut-scene does
  virtual void EnterCutsceneMode() = 0;
  virtual void LeaveCutsceneMode() = 0;
  virtual void SetCameraSituation(int32_t situation) = 0;
  virtual void StartTransition(int32_t kind, int32_t duration) = 0;
  // The same, with the transition's first frame presented at once (the black hold between two shots,
  // so that no frame of the next shot shows before it).
  virtual void StartTransitionNow(int32_t kind, int32_t duration) { StartTransition(kind, duration); }
  // Fires a match event whose payload is one int32 (or none when payload is null).
  virtual int32_t FireEvent(int32_t id, const int32_t* payload) = 0;
  // The same for an event of what is only drawn and heard (the cut-scene's rest cues and highlights):
  // fired outside the match's own count of events, so that it leaves the match's state as it was.
  virtual int32_t FirePresentationEvent(int32_t id, const int32_t* payload) { return FireEvent(id, payload); }
  // The referee's restart whistle (event 109 with his position).
  virtual void RefereeWhistle() = 0;
  virtual void ShowOrQueuePopup(int32_t type, int32_t param, int32_t delay) = 0;
  virtual void ApplyPendingSubs() = 0;
  virtual bool ReplayRecording() = 0;
  virtual void HoldReplay(bool on) = 0;
  virtual void MarkReplayCut() = 0;
  virtual bool VideoMode() = 0;  // the tunable "VIDEO_MODE" is 1
  virtual void Log(const char* text) = 0;
  // The scene's crowd and celebration effects: a scene toggle, and every effect off when a cut-scene
  // ends (neutral: nothing happens).
  virtual void SceneToggle(const NisSceneToggle&) {}
  virtual void SceneEffectsOff() {}
  // The match's lighting set (it picks a shot's lighting and luminosity), the stadium lighting frozen at a
  // shot's ten coefficient vectors (mirrored, then turned by angle turns) and let go again, and the
  // full-screen smoke overlay: its colour (amount, red, green, blue) and whether it shows.
  virtual int32_t LightingSet() { return 0; }
  virtual void FreezeLighting(const float[10][4], bool, float) {}
  virtual void EndFrozenLighting() {}
  virtual void SmokeOverlay(const uint8_t[4], bool) {}
  // The match ball's air resistance across and upwards and its gravity (out: xz, y, gravity), which a
  // shot's ball flies with (neutral: none, the ball flies straight).
  virtual void BallPhysics(float[3]) {}
  // The draw flags (the kit-dirt words) of the person drawn for a side's place 0..10: false when nobody is
  // drawn there. A take-over saves and clears them; the restore puts them back.
  virtual bool DrawFlags(int32_t, int32_t, int32_t[NIS_DRAW_FLAG_WORDS]) { return false; }
  virtual void SetDrawFlags(int32_t, int32_t, const int32_t[NIS_DRAW_FLAG_WORDS]) {}
  // The person drawn in a slot (side x 11 + place, 22 the referee, 23 and 24 the linesmen): one of his
  // four highlight words set (word 0 to 3), all four cleared (slot -1: everybody's), his shirt name shown
  // or not (the previous setting, -1 when nobody is drawn there), his look swapped in again and his look
  // mode. Neutral: nobody is drawn.
  virtual void SetHighlightWord(int32_t, int32_t) {}
  virtual void ClearHighlights(int32_t) {}
  virtual int32_t ShowName(int32_t, int32_t) { return -1; }
  virtual void SwapInPerson(int32_t) {}
  virtual void SetLookMode(int32_t, int32_t) {}
  // Loads the shot archive "<shot>.viv" into one half of the stream buffer (size bytes): the bytes
  // loaded, 0 when it is missing or larger than the half. The load is complete when the call returns.
  virtual size_t LoadShot(const char* archive, uint8_t* buffer, size_t size, bool secondHalf) = 0;
  // The size of "plmotion.big" (0 without one), and its load into a buffer of that size.
  virtual size_t PlmotionSize() = 0;
  virtual bool LoadPlmotion(uint8_t* buffer, size_t size) = 0;
};

// Answers "nothing" until the boot installs the game's host.
class NeutralCutsceneHost : public CutsceneHost {
 public:
  int32_t Random() override { return 0; }
  bool Connected() override { return false; }
  bool OnlineFlow() override { return false; }
  bool PeerFlag() override { return false; }
  int32_t Stadium() override { return 0; }
  bool Night() override { return false; }
  int32_t Score(int32_t) override { return 0; }
  int32_t LeadingTeam() override { return 2; }
  int32_t PeriodIndex() override { return 0; }
  int32_t ClockMinutes() override { return 0; }
  int32_t MatchTick() override { return 0; }
  int32_t PlayerSide(const AiPlayer*) override { return -1; }
  int32_t PlayerId(const AiPlayer*) override { return 0; }
  AiPlayer* Player(int32_t, int32_t) override { return nullptr; }
  int32_t PlayerCount(int32_t) override { return 0; }
  AiPlayer* MomentPlayerOf(MomentPlayer) override { return nullptr; }
  AiPlayer* FormationPair(int32_t) override { return nullptr; }
  AiPlayer* SheetPlayer(int32_t) override { return nullptr; }
  bool SquadMember(int32_t, int32_t, int32_t*) override { return false; }
  int32_t RestartKind() override { return 0; }
  int32_t Sheet(const AiPlayer*, SheetValue) override { return 0; }
  bool RecentPlayerIsLast(int32_t) override { return false; }
  int32_t TeamRating(int32_t) override { return 0; }
  int32_t SideSheetValue(int32_t) override { return 0; }
  int32_t MomentumState(int32_t) override { return 0; }
  int32_t CrowdLevel(int32_t) override { return 0; }
  int32_t TimingFlag(const AiPlayer*) override { return 1; }
  bool Injured(const AiPlayer*) override { return false; }
  float Energy(const AiPlayer*) override { return 1.0f; }
  bool ScenarioActive() override { return false; }
  bool FinalOrPresentation() override { return false; }
  bool IsFinal() override { return false; }
  int32_t CompetitionMode() override { return 0; }
  bool CompetitionFlag() override { return false; }
  int32_t StageStatus(int32_t, int32_t) override { return 0; }
  bool TeamRecordPositive(int32_t) override { return false; }
  int32_t EnginePhase() override { return 0; }
  bool FlowPhaseFlag() override { return false; }
  int32_t GoalCount() override { return 0; }
  int32_t GoalFlags(int32_t) override { return 0; }
  AiPlayer* GoalScorer(int32_t) override { return nullptr; }
  bool GoalLeadFlag() override { return false; }
  int32_t ScorerTally(const AiPlayer*) override { return 0; }
  int32_t ScorerRole(const AiPlayer*) override { return 0; }
  int32_t PeriodTimeGap() override { return 0; }
  int32_t FoulSeverity() override { return 0; }
  int32_t SetPieceState() override { return 0; }
  bool SetPieceFlag() override { return false; }
  float ThrowInX() override { return 0.0f; }
  bool FreeKickRange() override { return false; }
  int32_t MatchFlagWord() override { return 0; }
  void EnterCutsceneMode() override {}
  void LeaveCutsceneMode() override {}
  void SetCameraSituation(int32_t) override {}
  void StartTransition(int32_t, int32_t) override {}
  int32_t FireEvent(int32_t, const int32_t*) override { return 0; }
  void RefereeWhistle() override {}
  void ShowOrQueuePopup(int32_t, int32_t, int32_t) override {}
  void ApplyPendingSubs() override {}
  bool ReplayRecording() override { return false; }
  void HoldReplay(bool) override {}
  void MarkReplayCut() override {}
  bool VideoMode() override { return false; }
  void Log(const char*) override {}
  size_t LoadShot(const char*, uint8_t*, size_t, bool) override { return 0; }
  size_t PlmotionSize() override { return 0; }
  bool LoadPlmotion(uint8_t*, size_t) override { return false; }
};

// The host of the cut-scenes (the boot installs the game's; null restores a neutral one that answers
// "nothing" to every question and does nothing).
void NIS_setHost(CutsceneHost* host);
CutsceneHost& NIS_host();
