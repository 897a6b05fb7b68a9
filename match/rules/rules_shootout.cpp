// The penalty shoot-out, and the rules' share of the engine's steps and queries.
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/rules/officials.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"

namespace {

// A missing team reads as direction 0.
int32_t direction(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->side : 0;
}

// The list position of the sheet's n-th shoot-out kicker in the team. Without one (an empty order, or a
// kicker no longer in the team) the first player still on the pitch kicks, so that a sent-off player is
// never called up; 0 when even that fails, so that the side still names a valid slot.
int32_t kickerIndex(int32_t side, int32_t n) {
  const TeamSheet* s = TEAMSHEET_get(side);
  if (!s) return 0;
  // A negative id means the order has no n-th kicker, so it is not looked up in the team.
  const int32_t id = s->NextShootoutKicker(n);
  const int32_t i = id < 0 ? -1 : TEAM_indexOfPlayerId(side, id);
  if (i >= 0 && i < TEAM_PLAYERS) return i;
  const AiTeam* team = TEAM_get(side);
  const int32_t counted = team != nullptr ? TEAM_countedPlayers(team) : 0;
  for (int32_t k = 0; k < counted; ++k) {
    const AiPlayer* p = TEAM_getPlayer(side, k);
    if (p && s->IsOnPitch(p->playerId)) return k;
  }
  return 0;
}

// The stored index is checked again here, and one outside the team falls back to slot 0.
AiPlayer* kickerAt(int32_t side) {
  const int32_t i = g_rules.shootout.kickerIndex[side];
  return TEAM_getPlayer(side, i >= 0 && i < TEAM_PLAYERS ? i : 0);
}

// Chosen by restartSide, which RULES_startShootout takes from team 0's direction. It does not
// follow restartTeam, so both sides kick at the same end.
void penaltySpotOfRestartSide(Vec3* out) { *out = g_fieldGeometry.penaltySpot[g_aiEngine.restartSide & 1]; }

// Sets the focus point but leaves the engine's camera pointer alone.
void stoppageFocus() {
  RULES_setRestartFocus(g_aiEngine.restartState);
}

}  // namespace

// A winner of 2 means nobody has won yet.
void RULES_clearShootout() {
  g_rules.shootout = ShootoutState{};
  g_rules.shootout.winner = 2;
  // A new or restarted match is out of the shoot-out; a new shoot-out sets the mode again.
  if (g_rules.refereeMode == 2) g_rules.refereeMode = 0;
}

// The clearing has to come before everything written here, since it wipes the shoot-out state and
// takes the referee out of mode 2. Team 0 kicks first.
void RULES_startShootout() {
  AiEngineState& e = g_aiEngine;
  ShootoutState& so = g_rules.shootout;
  e.restartTeam = 0;
  RULES_clearShootout();
  for (int32_t side = 0; side < 2; ++side) {
    TeamSheet* s = TEAMSHEET_get(side);
    // An order chosen before the shoot-out loses whoever was sent off or substituted since.
    if (s && s->shootoutCount != 0) s->DropUnavailableShootoutKickers();
    // Also reached when dropping players has emptied the chosen order, hence a second test instead
    // of an else.
    if (s && s->shootoutCount == 0) s->BuildShootoutOrder();
  }
  so.kicksLeft[0] = so.kicksLeft[1] = 5;
  so.flags = 0;
  so.firstSide = 0;
  so.kickerIndex[0] = kickerIndex(0, 0);
  so.previousKicker = nullptr;
  so.kicker = kickerAt(0);
  // Marks: 0 is empty, 1 missed, 2 scored and 3 the kick now due.
  so.marks[0][0] = 3;
  g_rules.refereeMode = 2;
  e.restartSide = direction(0);
  Vec3 spot;
  penaltySpotOfRestartSide(&spot);
  BALL_placeAt(&spot, false);
  g_ballSim.outPoint = spot;
  e.restartState = AI_GS_SHOOTOUT_KICK;
  e.cameraFocus = &g_ballSim.livePos;
  const AiTeam* t1 = TEAM_get(1);
  if (t1 && t1->humanCount > 0 && t1->goalkeeper) GK_placeForPenalty(t1->goalkeeper);
  e.refereePhase = 0;
  MATCH_setGameState(AI_GS_PERIOD_START, 0);
}

// Returns 2 while the shoot-out goes on, else the winning side. A kick reported after the decision
// changes no score and gets the same winner back.
int32_t RULES_shootoutAfterKick(bool scored) {
  if (g_aiEngine.practiceMode == 2) return 2;
  ShootoutState& so = g_rules.shootout;
  so.flags = (so.flags & ~(SHOOTOUT_CAN_WIN_BEFORE | SHOOTOUT_MUST_SCORE_BEFORE)) |
             ((so.flags & SHOOTOUT_CAN_WIN) ? SHOOTOUT_CAN_WIN_BEFORE : 0) |
             ((so.flags & SHOOTOUT_MUST_SCORE) ? SHOOTOUT_MUST_SCORE_BEFORE : 0);
  if (so.flags & SHOOTOUT_DECIDED) return so.winner;
  const int32_t s = so.flags & SHOOTOUT_SIDE_NEXT;
  const int32_t o = s ^ 1;
  so.kicksLeft[s] -= 1;
  STATS_recordGoal(s, so.kicker ? so.kicker->playerId : 0, !scored, true, so.pair, true);
  if (scored) so.goals[s] += 1;
  so.marks[s][so.pair % 5] = scored ? 2 : 1;
  int32_t w = 2;
  // The kick just taken is already off kicksLeft. A side wins once the other cannot catch up: 3
  // goals against 0 with 2 kicks left decides it, with 3 left it does not.
  if (so.goals[s] > so.goals[o] + so.kicksLeft[o]) w = s;
  else if (so.goals[o] > so.goals[s] + so.kicksLeft[s]) w = o;
  int32_t result;
  if (w == 2) {
    // Level after all the kicks: each side gets one more, and this repeats pair by pair until one
    // leads.
    if (so.kicksLeft[s] == 0 && so.kicksLeft[o] == 0) so.kicksLeft[s] = so.kicksLeft[o] = 1;
    so.flags = (so.flags & ~SHOOTOUT_SIDE_NEXT) | o;
    // A pair is complete when the turn returns to the side that began. The marks hold five pairs,
    // so they are wiped when the sixth starts.
    if (o == so.firstSide) {
      so.pair += 1;
      if (so.pair % 5 == 0)
        for (auto& side : so.marks)
          for (int32_t& mark : side) mark = 0;
    }
    so.kickerIndex[o] = kickerIndex(o, so.pair);
    so.marks[o][so.pair % 5] = 3;
    so.flags &= ~(SHOOTOUT_CAN_WIN | SHOOTOUT_MUST_SCORE);
    // Both flags are for side o, which kicks next. At 3-3 with none left for s and one for o, a
    // goal wins: 3 < 4. At 4 for s and 3 for o with the same kicks left, o must score: 3 + 1 - 1 <
    // 4.
    if (so.goals[s] + so.kicksLeft[s] < so.goals[o] + 1) so.flags |= SHOOTOUT_CAN_WIN;
    if (so.goals[o] + so.kicksLeft[o] - 1 < so.goals[s]) so.flags |= SHOOTOUT_MUST_SCORE;
    result = 2;
  } else {
    so.flags = (so.flags | SHOOTOUT_DECIDED) & ~(SHOOTOUT_CAN_WIN | SHOOTOUT_MUST_SCORE);
    so.winner = w;
    result = w;
  }
  so.previousKicker = so.kicker;
  // Once decided, the turn has not passed on, so this is again a kicker of the side that kicked
  // last.
  so.kicker = kickerAt(so.flags & SHOOTOUT_SIDE_NEXT);
  return result;
}

void RULES_shootoutKickScored(int32_t goalSide) {
  AiEngineState& e = g_aiEngine;
  e.engineFlags = goalSide ? (e.engineFlags | AI_EF_SHOOTOUT_SCORED) : (e.engineFlags & ~AI_EF_SHOOTOUT_SCORED);
  const int32_t c = RULES_shootoutAfterKick(true);
  // Read after RULES_shootoutAfterKick, which passes the turn to the other side.
  e.restartTeam = g_rules.shootout.flags & SHOOTOUT_SIDE_NEXT;
  if (c == 2) {
    // Phase 14 makes the next ready event set up another kick; phase 9 below leads to the end of
    // the match. The goal events come before the state change because they read the game state.
    e.refereePhase = 14;
    e.restartState = AI_GS_SHOOTOUT_KICK;
    RULES_goalEvents();
    penaltySpotOfRestartSide(&g_ballSim.outPoint);
    MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
    stoppageFocus();
    SITUATION_start(SITUATION_GOAL);
  } else {
    e.matchFlags |= AI_MF_PERIOD_ENDED;
    e.refereePhase = 9;
    RULES_goalEvents();
    MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
    stoppageFocus();
    RULES_endMatchByScore(c);
  }
}

void RULES_shootoutKickMissed(MatchEventId id) {
  AiEngineState& e = g_aiEngine;
  // The goalkeeper's side won the kick.
  const int32_t keeperSide = (g_rules.shootout.flags & SHOOTOUT_SIDE_NEXT) ^ 1;
  e.engineFlags = keeperSide ? (e.engineFlags | AI_EF_SHOOTOUT_SCORED) : (e.engineFlags & ~AI_EF_SHOOTOUT_SCORED);
  const int32_t c = RULES_shootoutAfterKick(false);
  e.restartTeam = g_rules.shootout.flags & SHOOTOUT_SIDE_NEXT;
  // The referee signals just for a ball that went over a line; a miss reported by another event
  // gets none.
  if (id >= MEV_OUT_FOR_GOAL_KICK && id <= MEV_OUT_FOR_THROW_IN) {
    const Vec3* ref = REFEREE_position();
    MatchEventRecord record{};
    record.spot = ref ? *ref : Vec3{0.0f, 0.0f, 0.0f};
    MATCHEVENT_fire(MEV_GOAL_KICK_SIGNALLED, &record);
  }
  MATCHEVENT_fire(MEV_SHOOTOUT_KICK_MISSED, nullptr);
  if (c == 2) {
    penaltySpotOfRestartSide(&g_ballSim.outPoint);
    e.refereePhase = 14;
    e.restartState = AI_GS_SHOOTOUT_KICK;
    MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
    stoppageFocus();
    SITUATION_start(SITUATION_BALL_OUT);
  } else {
    e.refereePhase = 9;
    e.matchFlags |= AI_MF_PERIOD_ENDED;
    MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
    stoppageFocus();
    RULES_endMatchByScore(c);
  }
  MATCHEVENT_fire(MEV_SHOOTOUT_NO_GOAL, nullptr);
}

bool GuiIsAfterShootout() { return (g_rules.shootout.flags & SHOOTOUT_DECIDED) != 0; }

// The shoot-out counts as one extra goal for its leader: a 2-2 match with 4-3 on kicks gives 3 and
// 2.
int32_t MATCH_getDecidingScore(int32_t side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  if (!s) return 0;
  const int32_t o = side == 0 ? 1 : 0;
  const ShootoutState& so = g_rules.shootout;
  return s->stats[STAT_GOALS] + (so.goals[side & 1] > so.goals[o] ? 1 : 0);
}

bool MATCH_isUndecided() { return !g_matchStats.resultsStored && !GuiIsAfterShootout(); }

void RULES_clearBookingPending() {
  g_rules.foul.bookingPending = 0;
  STATS_clearSentOffPending();
}

// Passes a touch on to the rules before it happens, if the ball has one scheduled.
void RULES_checkImminentTouch() {
  AiPlayer* toucher = nullptr;
  if (BALL_getScheduledTouch(&toucher, nullptr, nullptr)) RULES_onImminentTouch(toucher);
}

bool RULES_isShootoutInProgress() { return g_rules.refereeMode == 2; }
