// The game's hosts of the cut-scenes and the statistic pop-ups: what they read of the match engine, the
// presentation's own parts and the layers above (network, language, UI movies, front-end sound), each
// through its owner's interface. The pop-up hooks are installed in every mode, headless too, so that
// pop-ups draw the same random numbers with and without a display.
#include <cstdio>

#include "audio/game/interface.h"
#include "database/match_squads.h"
#include "foundation/tunables/game_keys.h"
#include "gui/interface.h"
#include "match/analysis/match_facts.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/interface.h"
#include "match/players/players.h"
#include "match/squads/formation.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"
#include "online/interface.h"
#include "platform/core/sys.h"
#include "platform/file/asyncfile.h"
#include "platform/file/fileload.h"
#include "presentation/cutscene/nis.h"
#include "presentation/interface.h"
#include "presentation/popups/popups.h"
#include "scene/effects/effects.h"
#include "scene/graph/lighting.h"
#include "scene/interface.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/players/kit_decals.h"
#include "scene/stadium/scene_fx.h"
#include "shell/boot/flow_links.h"
#include "shell/language/language.h"
#include "vyt/runtime.h"

namespace {

// -1 for no player or no team, so a result must be checked, for example with validSide, before it
// indexes a table of two sides.
int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }
// The guard for tables with one entry per side; any other number, 2 and -1 included, is refused.
bool validSide(int32_t side) { return side == 0 || side == 1; }
void copy(const Vec3& v, float out[3]) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// DrawFlags and SetDrawFlags copy slot by slot with the cut-scene's count; were the two sizes to
// differ, they would run past one array or leave part of the other uncopied.
static_assert(NIS_DRAW_FLAG_WORDS == PlayerDrawFlags::kSlots);

// The player record (0..21) drawn for a side's place, or -1.
int32_t lookRecord(int32_t side, int32_t index) {
  // Searched, not computed: a record is recognised by the side and index stored in it, so its
  // number need not be side x 11 + place. The first match wins.
  for (int32_t r = 0; r < 22; ++r) {
    const PlayerLook* look = MATCHASSETS_look(r);
    if (look != nullptr && look->side == side && look->index == index) return r;
  }
  return -1;
}

// The record drawn in a cut-scene slot (side x 11 + place, 22 the referee, 23 and 24 the linesmen), or
// null.
PlayerLook* lookOfSlot(int32_t slot) {
  // Officials have no side and place to search by; their slot number is the record number itself.
  if (slot >= 22 && slot <= 24) return MATCHASSETS_look(slot);
  // Slot 13 is side 13 / 11 = 1 and place 13 % 11 = 2. The range test comes first because a
  // negative slot would divide into a wrong side and place.
  const int32_t record = slot >= 0 && slot < 22 ? lookRecord(slot / 11, slot % 11) : -1;
  return record >= 0 ? MATCHASSETS_look(record) : nullptr;
}

// Shared by both hosts, so cut-scenes and pop-ups show the same score. A side other than 0 or 1
// scores 0.
int32_t score(int32_t side) {
  int32_t home = 0, away = 0;
  RULES_getScores(&home, &away);
  return side == 0 ? home : side == 1 ? away : 0;
}

// Only the questions overridden here are answered from the match; the rest keep the answers of
// NeutralCutsceneHost.
class GameCutsceneHost : public NeutralCutsceneHost {
 public:
  int32_t Random() override { return SIMRAND_get(); }
  bool Connected() override { return NetGame_IsConnected(); }
  // The same test as Connected: for cut-scenes, being connected and being in the online flow are
  // one thing.
  bool OnlineFlow() override { return NetGame_IsConnected(); }
  int32_t Stadium() override { return kStadium.Get(); }
  int32_t Score(int32_t side) override { return score(side); }
  int32_t LeadingTeam() override { return MATCH_getLeadingTeam(); }
  int32_t PeriodIndex() override { return g_aiEngine.clock.currentPeriod; }
  int32_t ClockMinutes() override { return MATCH_getClockMinutes(); }
  int32_t MatchTick() override { return g_aiEngine.matchTick; }
  int32_t PlayerSide(const AiPlayer* p) override { return teamOf(p); }
  // This is the player's index in the team, with 0 for null. GamePopupHost::PlayerId answers the
  // team sheet's playerId and -1 instead, so the two numbers must not be mixed.
  int32_t PlayerId(const AiPlayer* p) override { return p ? p->index : 0; }
  AiPlayer* Player(int32_t side, int32_t index) override { return TEAM_getPlayer(side, index); }
  int32_t PlayerCount(int32_t side) override {
    const AiTeam* t = TEAM_get(side);
    return t ? TEAM_countedPlayers(t) : 0;
  }
  // The result may be null for each of these moments, since the engine's fields are passed on as
  // they stand.
  AiPlayer* MomentPlayerOf(MomentPlayer which) override {
    switch (which) {
      // A scorer takes precedence: the foul's offender is used only while no scorer is recorded.
      case MomentPlayer::kIncident: return g_aiEngine.scorer ? g_aiEngine.scorer : g_rules.foul.offender;
      case MomentPlayer::kState13: return g_aiEngine.scorer;
      case MomentPlayer::kFoulOffender: return g_rules.foul.offender;
      case MomentPlayer::kFoulTaker: return g_rules.foul.victim;
      case MomentPlayer::kRestart: return g_aiEngine.restartTaker;
      case MomentPlayer::kRestartReceiver: return g_aiEngine.designatedReceiver;
      // Tried in order of closeness to the last kick: the recorded kicker, then the player on the
      // ball, then the last to touch it, who may be null as well.
      case MomentPlayer::kLastKicker:
        if (g_playPhase.lastKicker) return g_playPhase.lastKicker;
        return g_ballSim.holder ? g_ballSim.holder : g_ballSim.lastToucher;
      default: return nullptr;
    }
  }
  int32_t RestartKind() override { return g_aiEngine.restartState; }
  // The position lives in the actor, so a player without one has none; out is then left untouched.
  bool Position(const AiPlayer* p, float out[3]) override {
    if (!p || !p->actor) return false;
    copy(p->actor->position, out);
    return true;
  }
  void BallPosition(float out[3]) override { copy(g_ballSim.livePos, out); }
  void FoulPoint(float out[3]) override { copy(g_rules.foul.position, out); }
  void OutOfPlayPoint(float out[3]) override { copy(g_ballSim.outPoint, out); }
  // Valid only while the drill flag is set. GameFlowHost::ClearDrillRestartByte clears that flag,
  // after which this returns false and leaves out alone.
  bool DrillRestartSpot(float out[3]) override {
    if (!g_aiEngine.restartDrillFlag) return false;
    copy(g_aiEngine.restartSpot, out);
    return true;
  }
  // An unknown side gives 0 here, while GameCameraHost::PlayerTeamDirection gives -1 for one.
  int32_t SidePitchValue(int32_t side) override { return validSide(side) ? g_aiEngine.teamSide[side] : 0; }
  float PitchHalfWidth() override { return g_fieldGeometry.halfWidth; }
  float PitchHalfLength() override { return g_fieldGeometry.halfLength; }
  int32_t FoulSeverity() override { return RULES_getFoulSeverity(); }
  int32_t GoalCount() override { return g_matchStats.goalCount; }
  int32_t GoalFlags(int32_t i) override {
    // Both limits are needed: goalCount says how many goals were scored, STATS_GOALS_MAX how many
    // the array can hold. A goal beyond the array reads as 0, not as foreign memory.
    if (i < 0 || i >= g_matchStats.goalCount || i >= STATS_GOALS_MAX) return 0;
    // Bit 0 the side the goal counts for; the list's own-goal mark is the record's special flag.
    const GoalEntry& g = g_matchStats.goals[i];
    // An own goal credited to side 1 gives 1 | 2 = 3, and one credited to side 0 gives 2. Bit 0 is
    // already the side that gains, so readers must not swap it for own goals.
    return GOAL_creditedSide(&g) | ((g.flags & GOAL_OWN) ? 2 : 0);
  }
  // The engine keeps a single scorer, the latest. With three goals, index 2 gives that player, and
  // indexes 0 and 1 give null.
  AiPlayer* GoalScorer(int32_t i) override { return i == g_matchStats.goalCount - 1 ? g_aiEngine.scorer : nullptr; }

  // Cut-scenes stop the match through the drill pause, which LeaveCutsceneMode lifts; a caller
  // that enters without leaving keeps that pause in force.
  void EnterCutsceneMode() override { AI_pauseForDrill(); }
  void LeaveCutsceneMode() override { AI_resumeFromDrill(); }
  void SetCameraSituation(int32_t situation) override { CAMERA_setSituation(situation, 0); }
  // The last argument is the hold that GameFlowHost::StartTransition lets its caller choose;
  // cut-scene transitions do not ask for it.
  void StartTransition(int32_t kind, int32_t duration) override { TRANSITION_start(kind, duration, false); }
  void StartTransitionNow(int32_t kind, int32_t duration) override { TRANSITION_startNow(kind, duration, false); }
  // Handlers receive the address of a local copy: writes do not reach the caller's payload, and
  // the address is good only during the call. A null payload stays null, so a handler can tell it
  // from a value of 0.
  int32_t FireEvent(int32_t id, const int32_t* payload) override {
    int32_t value = payload ? *payload : 0;
    MATCHEVENT_fire(static_cast<MatchEventId>(id), payload ? &value : nullptr);
    return 0;
  }
  // The cut-scene's own cues and highlights are heard and seen only: outside the match's count of events.
  int32_t FirePresentationEvent(int32_t id, const int32_t* payload) override {
    int32_t value = payload ? *payload : 0;
    MATCHEVENT_fireOutside(static_cast<MatchEventId>(id), payload ? &value : nullptr);
    return 0;
  }
  // A highlight word is one of the record's four per-frame flags, which the scene binds.
  void SetHighlightWord(int32_t slot, int32_t word) override {
    // Only sets a flag; ClearHighlights takes it away again. An empty slot or a word outside 0 to
    // 3 is ignored.
    PlayerLook* look = lookOfSlot(slot);
    if (look != nullptr && word >= 0 && word < 4) look->frameFlags[word] = 1;
  }
  // A slot of 0 or more clears that one person; a negative slot is the request to clear across the
  // records.
  void ClearHighlights(int32_t slot) override {
    if (slot >= 0) {
      if (PlayerLook* look = lookOfSlot(slot)) for (int32_t& f : look->frameFlags) f = 0;
      return;
    }
    for (int32_t r = 0; r < 23; ++r)
      if (PlayerLook* look = MATCHASSETS_look(r)) for (int32_t& f : look->frameFlags) f = 0;
  }
  // The name flag shows the shirt name at its first place; the names are drawn again when it changes.
  int32_t ShowName(int32_t slot, int32_t shown) override {
    // Repeats the search of lookOfSlot because PlayerNames_render needs the record's number, not
    // just its pointer. Officials' slots give -1.
    const int32_t record = slot >= 0 && slot < 22 ? lookRecord(slot / 11, slot % 11) : -1;
    PlayerLook* look = record >= 0 ? MATCHASSETS_look(record) : nullptr;
    if (look == nullptr) return -1;
    const int32_t before = look->nameShown[0];
    // Drawing the names again is work, so a call that repeats the present flag skips it.
    if (before != shown) {
      look->nameShown[0] = shown;
      PlayerNames_render(record, -1);
    }
    return before;
  }
  // Slots 22 and above, the officials, are left out: only the 22 players can be swapped.
  void SwapInPerson(int32_t slot) override {
    if (slot >= 0 && slot < 22) MATCHASSETS_swapInPlayer(lookRecord(slot / 11, slot % 11));
  }
  void SetLookMode(int32_t slot, int32_t mode) override { MATCHASSETS_setLookMode(lookOfSlot(slot), mode); }
  void ShowOrQueuePopup(int32_t type, int32_t param, int32_t delay) override { POPUP_showOrQueue(type, param, delay); }
  void ApplyPendingSubs() override { SUBS_applyPending(); }
  bool ReplayRecording() override { return REPLAY_isRecording(); }
  void HoldReplay(bool on) override { REPLAY_setHold(on ? 1 : 0); }
  // A cut-scene's cut leaves two marks in the recording, the discontinuity and the cut; the
  // camera's NoteCameraCut leaves only the second.
  void MarkReplayCut() override {
    REPLAY_markDiscontinuity();
    REPLAY_markCut();
  }
  bool VideoMode() override { return kVideoMode.Get() == 1; }
  void Log(const char* text) override { PRINT_progress("%s", text); }
  // Copied field by field between the cut-scene's type and the effects' type, so a field added to
  // NisSceneToggle reaches the effects only if it is copied here too.
  void SceneToggle(const NisSceneToggle& t) override {
    EffectsCutsceneContext c;
    c.situation = t.situation;
    c.variant = t.variant;
    c.leadingTeam = t.leadingTeam;
    c.incidentTeam = t.incidentTeam;
    c.index = t.index;
    EFFECTS_runCutsceneCommand(t.command, c);
  }
  void SceneEffectsOff() override { EFFECTS_endCutscene(); }
  int32_t LightingSet() override { return MATCHASSETS_getLightingSet(); }
  // These coefficients are meant to hold for a shot; EndFrozenLighting is the counterpart that
  // clears them.
  void FreezeLighting(const float vectors[10][4], bool mirror, float angle) override {
    LIGHTING_setCoefficients(vectors, mirror, angle);
  }
  void EndFrozenLighting() override { LIGHTING_clearCoefficients(); }
  // The colour goes in before the switch, so the overlay does not come on in the colour of its
  // last use.
  void SmokeOverlay(const uint8_t colour[4], bool on) override {
    SceneFx_setOverlayColour(colour[0], colour[1], colour[2], colour[3]);
    SceneFx_setOverlayOn(on);
  }
  void BallPhysics(float out[3]) override {
    out[0] = g_ballSim.airResistanceXZ, out[1] = g_ballSim.airResistanceY, out[2] = g_ballSim.gravity;
  }
  // The draw flags of a place are the kit dirt of the record drawn there.
  bool DrawFlags(int32_t side, int32_t index, int32_t out[NIS_DRAW_FLAG_WORDS]) override {
    const int32_t record = lookRecord(side, index);
    if (record < 0) return false;
    for (int32_t k = 0; k < NIS_DRAW_FLAG_WORDS; ++k) out[k] = MATCHASSETS_look(record)->dirtFlags.slots[k];
    return true;
  }
  void SetDrawFlags(int32_t side, int32_t index, const int32_t in[NIS_DRAW_FLAG_WORDS]) override {
    const int32_t record = lookRecord(side, index);
    if (record < 0) return;
    for (int32_t k = 0; k < NIS_DRAW_FLAG_WORDS; ++k) MATCHASSETS_look(record)->dirtFlags.slots[k] = in[k];
    // Applied once, after the last slot is written, so the dirt is drawn from the complete new set
    // and not from a mix of old and new.
    PlayerDirt_apply(record);
  }
  // The shot archives lie beside the scripts; a load is started and completed at once, so a slow disk
  // never lengthens a cut-scene.
  size_t LoadShot(const char* archive, uint8_t* buffer, size_t size, bool) override {
    char path[160];
    std::snprintf(path, sizeof path, "data/cmn/be/shots/%s", archive);
    const uint32_t bytes = FILE_sizequiet(path);
    // Checked before any read, so an archive cannot overrun the buffer. A size of 0 is passed over
    // quietly; 300000 bytes for a buffer of 262144 raise the alert, and both return 0.
    if (bytes == 0 || bytes > size) {
      if (bytes > size) PRINT_alert("/// %s is larger than its half of the stream buffer\n", archive);
      return 0;
    }
    // Without the asynchronous loader the file is read directly, with the same buffer and the same
    // meaning of the result.
    if (!ASYNCFILE_isinitialised()) return FILE_loadatquiet(path, buffer, static_cast<int32_t>(bytes));
    const uint32_t request = ASYNCFILE_loadat(path, buffer, bytes);
    void* data = nullptr;
    uint32_t got = 0;
    // Releasing the request straight after making it is what completes the load here. Success
    // needs a real request, a release status of 1 and data in the caller's own buffer; anything
    // else counts as no shot.
    if (request == 0 || ASYNCFILE_release(request, &data, &got) != 1 || data != buffer) return 0;
    return got;
  }
  size_t PlmotionSize() override { return FILE_sizequiet(kPlmotion); }
  // The size is expected to come from PlmotionSize. A short read is a failure: 900 bytes out of
  // 1000 return false, though the buffer has by then been written in part.
  bool LoadPlmotion(uint8_t* buffer, size_t size) override {
    return FILE_loadatquiet(kPlmotion, buffer, static_cast<int32_t>(size)) == size;
  }

 private:
  static constexpr const char* kPlmotion = "data/cmn/be/plmotion.big";
};

// Returned names are pointers into the team sheets' own strings, so they hold only while the
// sheet's string is unchanged; missing sheets and players give an empty string, not null.
class GamePopupHost : public PopupHost {
 public:
  // The same source as the cut-scenes' Random, so an extra or a missing draw in either host shifts
  // the numbers the other one gets.
  int32_t Random() override { return SIMRAND_get(); }
  const char* Text(int32_t id) override { return Language_GetTextOr(id, ""); }
  const char* TeamName(int32_t side) override {
    const TeamSheet* s = validSide(side) ? TEAMSHEET_get(side) : nullptr;
    return s ? s->longName.c_str() : "";
  }
  const char* TeamShortName(int32_t side) override {
    const TeamSheet* s = validSide(side) ? TEAMSHEET_get(side) : nullptr;
    return s ? s->shortName.c_str() : "";
  }
  int32_t TeamStat(int32_t side, PopupTeamStat which) override {
    const TeamSheet* s = validSide(side) ? TEAMSHEET_get(side) : nullptr;
    if (!s) return 0;
    switch (which) {
      case PopupTeamStat::kShots: return s->stats[STAT_SHOTS];
      case PopupTeamStat::kShotsOnGoal: return s->stats[STAT_SHOTS_ON_TARGET];
      case PopupTeamStat::kFoulsCommitted: return s->stats[STAT_FOULS];
      case PopupTeamStat::kCorners: return s->stats[STAT_CORNERS];
      case PopupTeamStat::kYellowCards: return s->stats[STAT_YELLOW_CARDS];
      // Possession is a share worked out by the statistics, not a counter on the sheet, yet it too
      // answers 0 when the side has no sheet.
      case PopupTeamStat::kPossession: return STATS_getPossessionPercent(side);
    }
    return 0;
  }
  // Two parts are added: with matchSeconds at 2700 and periodSeconds at 600 the answer is 3300.
  int32_t ElapsedSeconds() override { return g_aiEngine.clock.matchSeconds + g_aiEngine.clock.periodSeconds; }
  AiPlayer* FoulPlayer() override { return g_rules.foul.offender; }
  int32_t FoulCard() override { return g_rules.foul.card; }
  AiPlayer* FoulFirst() override { return g_rules.foul.offender; }
  AiPlayer* FoulSecond() override { return g_rules.foul.victim; }
  AiPlayer* Scorer() override { return g_aiEngine.scorer; }
  // 0 is also a real side, so the answer means something only once a goal has been scored;
  // LastGoalSeconds has the same double meaning for 0.
  int32_t ScoringSide() override {
    const GoalEntry* g = STATS_getLastGoal();
    return g ? GOAL_creditedSide(g) : 0;
  }
  int32_t LastGoalSeconds() override {
    const GoalEntry* g = STATS_getLastGoal();
    return g ? g->clock : 0;
  }
  const char* CommonName(const AiPlayer* p) override {
    const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
    return e ? e->name.c_str() : "";
  }
  int32_t Shirt(const AiPlayer* p) override {
    const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
    return e ? e->jerseyNumber : 0;
  }
  int32_t PlayerSide(const AiPlayer* p) override { return teamOf(p); }
  int32_t PlayerId(const AiPlayer* p) override {
    const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
    return e ? e->playerId : -1;
  }
  int32_t PlayerStat(const AiPlayer* p, PopupPlayerStat which) override {
    const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
    if (!e) return 0;
    switch (which) {
      case PopupPlayerStat::kFouls1: return e->secondCounters[0];
      case PopupPlayerStat::kFouls2: return e->foulsSuffered;
      // Two counters make up the season's total: 7 goals and 2 competition goals show as 9.
      case PopupPlayerStat::kSeasonGoals: return e->goals + e->competitionGoals;
      default: return 0;
    }
  }
  bool Substitution(int32_t, int32_t*, AiPlayer**, AiPlayer**) override { return false; }
  int32_t FireOpened(const PopupState* state) override {
    // The event takes a writable pointer, hence the cast. Unlike FireEvent this passes the
    // pop-up's own state and no copy, so handlers must only read it.
    MATCHEVENT_fire(MEV_POPUP_OPENED, const_cast<PopupState*>(state));
    return 0;
  }

  // What the match set-up keeps: the referee; no competition, form or meeting records reach the match
  // yet, so those pop-ups decline.
  void Fixture(PopupFixture* out) override {
    *out = PopupFixture{};
    const DB::MatchDataProvider* setUp = DB::GetMatchDataProvider();
    // Without a match set-up the fixture stays in its cleared state. A name too long for the field
    // is cut to fit, with its terminator kept.
    if (setUp) std::snprintf(out->refereeName, sizeof out->refereeName, "%s", setUp->Values().refereeName.c_str());
  }
  bool Forfeited(int32_t side) override { return validSide(side) && RULES_hasTeamForfeited(side); }
  int32_t DecidingScore(int32_t side) override { return validSide(side) ? MATCH_getDecidingScore(side) : 0; }
  int32_t Goals(int32_t side) override { return score(side); }
  int32_t ShootoutScore(int32_t side) override { return validSide(side) ? g_rules.shootout.goals[side] : 0; }
  int32_t LeadingTeam() override { return MATCH_getLeadingTeam(); }
  // Only the latest goal is compared, which is enough: if that one fell in an earlier period, no
  // later goal exists.
  bool GoalThisPeriod() override {
    const GoalEntry* g = STATS_getLastGoal();
    return g && g->period == g_aiEngine.clock.currentPeriod;
  }
  bool LastGoalOwn() override {
    const GoalEntry* g = STATS_getLastGoal();
    return g && (g->flags & GOAL_OWN);
  }
  // The index runs over the whole sheet, up to Count(), while OnPitch counts places in the team.
  // On false the three outputs are not written.
  bool SheetEntry(int32_t side, int32_t i, int32_t* shirt, const char** common, const char** full) override {
    TeamSheet* s = validSide(side) ? TEAMSHEET_get(side) : nullptr;
    if (!s || i < 0 || i >= s->Count()) return false;
    const TeamSheetPlayer& e = s->players[i];
    *shirt = e.jerseyNumber;
    *common = e.name.c_str();
    *full = e.fullName.c_str();
    return true;
  }
  AiPlayer* OnPitch(int32_t side, int32_t i) override { return validSide(side) ? TEAM_getPlayer(side, i) : nullptr; }
  // Works from the sheet's formation, not from where the players stand now; false means no sheet
  // or no positions computed.
  bool FormationPositions(int32_t side, int32_t out[11][2]) override {
    const TeamSheet* s = validSide(side) ? TEAMSHEET_get(side) : nullptr;
    return s && FormationCommon::Get()->ComputePositions(s->formationId, out);
  }
  int32_t LineupSlot(const AiPlayer* p) override {
    const TeamSheetPlayer* e = p ? p->Entry() : nullptr;
    return e ? e->slot : -1;
  }
};

GameCutsceneHost g_cutsceneHost;
GamePopupHost g_popupHost;

// These plain functions fit the function pointers that POPUP_setMovieLinks takes, so the pop-ups
// need not name the layers above them.
void loadMovie(const char* movie, const char* level) { VytLoadMovie(movie, level); }
void callFunction(const char*) {}
bool guiInitialised() { return false; }
void playSfx(int32_t sfx) { Audio::PlayFrontEndSfx(sfx); }

}  // namespace

// The host and the movie links go in before the hooks, so a hook finds both in place when it runs.
// The links are matched by position in the braces, so their order must follow the structure's.
void GAME_installCutsceneLinks() {
  NIS_setHost(&g_cutsceneHost);
  POPUP_setHost(&g_popupHost);
  POPUP_setMovieLinks({loadMovie, callFunction, guiInitialised, playSfx});
  POPUP_installMovieHooks();
  // The pop-up movies' controller icons, drawn by the scene.
  for (const PopupIconHook& hook : kPopupIconHooks) GUI_AddDrawingHook(hook.name, hook.draw);
}
