// Ball out of play, goals and who scored them, the awards that stop play, the referee's phase machine
// and the drill restarts.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/rules/officials.h"
#include "match/players/body_links.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/rules/rules_players.h"
#include "match/squads/situation.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"

namespace {

// A test switch: the referee calls no foul and no offside.
Tunable<int32_t> kRefCallNoFoul{"REFCALL_NO_FOUL"};

// The judgement of a ball that went out compares its x, taken as a distance from the middle of the
// goal, and its height with these, so they share the units of the ball's out point.
constexpr float kGoalHalfWidth = 201.408f;
constexpr float kCrossbar = 136.96f;
constexpr float kGoalAreaHalfWidth = 480.0f;

// The engine's camera focus is a pointer to this variable, so it has to outlive the call that sets
// it; RULES_setRestartFocus rewrites it in place.
Vec3 g_focus{};

// The restart taker while the ball's going out is judged. Going out ends his restart before the goal it
// may be is written down, and a penalty goal is one only when its taker scored it.
AiPlayer* g_takerAtOut = nullptr;

using namespace rulesplayers;

// False for nobody and for a player without a team. teamOf would answer 0 for both and so count
// them as team 0, which is why the goal credit asks here.
bool onSide(const AiPlayer* p, int32_t side) { return p && p->team && p->team->index == side; }
int32_t humans(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->humanCount : 0;
}
// The end a team defends: 0 for the negative z end, 1 for the positive one. A missing team reads
// as 0.
int32_t direction(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->side : 0;
}
int32_t mode() { return g_aiEngine.practiceMode; }

// The restart state has to be set before this call, because it selects the focus.
void stoppageFocus() {
  RULES_setRestartFocus(g_aiEngine.restartState);
  g_aiEngine.cameraFocus = &g_focus;
}

// An event record whose spot is the referee's position.
void refereeEvent(MatchEventId id) {
  const Vec3* ref = REFEREE_position();
  MatchEventRecord record{};
  record.spot = ref ? *ref : kOrigin;
  MATCHEVENT_fire(id, &record);
}

// Fields not passed here stay zero or null. RULES_onPlayEvent takes the restart's team from team
// and a goal's side from side, so a goal has to fill the last argument.
void fireRules(MatchEventId id, int32_t type, int32_t team, int32_t side = 0) {
  RulesRecord r{};
  r.restartType = type;
  r.team = team;
  r.side = side;
  MATCHEVENT_fire(id, &r);
}

// The last kicker, else the holder, else the last toucher.
AiPlayer* lastPlayer() {
  const BallSim& b = g_ballSim;
  if (b.kicker) return b.kicker;
  if (b.holder) return b.holder;
  return b.lastToucher;
}

// The team whose restart it is when a drill puts the ball back for its practising side.
int32_t drillTeam() { return humans(0) == 0 ? 1 : 0; }
// Agrees with drillTeam when exactly one team has humans. With humans on both, this gives 1 and
// drillTeam 0; with none, this gives 0 and drillTeam 1.
int32_t practisingTeam() { return humans(1) > 0 ? 1 : 0; }

}  // namespace

bool RULES_isFoulKickHandlerActive() { return SITUATION_getActive() == SITUATION_FOUL_WHISTLE; }

// An active foul whistle answers true for either team, before the team is even looked up.
// Otherwise one counted player in a scripted animation is enough.
bool RULES_anyPlayerInState5(int32_t team) {
  if (RULES_isFoulKickHandlerActive()) return true;
  const AiTeam* t = TEAM_get(team);
  if (t == nullptr) return false;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    const AiPlayer* p = t->players[i];
    if (p != nullptr && p->actionState.state == ACTIONSTATE_SCRIPTED_ANIM) return true;
  }
  return false;
}

// Turns a restart state into the point the camera looks at. The throw-in case changes the ball's
// out point instead, 32 further on each call, so this should run once per award.
void RULES_setRestartFocus(int32_t s) {
  const AiEngineState& e = g_aiEngine;
  const FieldGeometry& f = g_fieldGeometry;
  // A throw-in, corner or goal kick is awarded before the set-up places its ball, so the restart spot
  // still holds the last restart's: these three take the point where the ball crossed the line. The
  // corner drills put their corner's side in the restart spot themselves.
  const bool drillCorner = s == AI_GS_CORNER && (mode() == 5 || mode() == 6);
  const bool fromOutPoint = (s == AI_GS_THROWIN || s == AI_GS_CORNER || s == AI_GS_GOALKICK) && !drillCorner;
  const Vec3 spot = fromOutPoint ? g_ballSim.outPoint : e.restartSpot;
  // A coordinate of exactly zero counts as the positive side, so the sign is never zero and a
  // corner or goal kick cannot collapse onto the centre line.
  const float sx = spot.x < 0.0f ? -1.0f : 1.0f;
  const float sz = spot.z < 0.0f ? -1.0f : 1.0f;
  switch (s) {
    case 0: g_focus = f.centreSpot; break;
    case 1: {
      // The out point moves 32 further out, on the touch line the ball crossed: the set-up reads its
      // side and its z for the ball and the thrower.
      g_ballSim.outPoint = {spot.x + sx * 32.0f, 0.0f, spot.z};
      return;
    }
    case 2: {
      g_focus = {sx * (f.halfWidth - 48.0f), 0.0f, sz * (f.halfLength - 48.0f)};
      // RULES_awardCorner writes just the x of the restart spot, so the z found here may belong to
      // the wrong end. It is mirrored until it lies at the end the practising team attacks:
      // positive z for direction 0, negative for direction 1.
      if ((mode() == 5 || mode() == 6) && (g_focus.z > 0.0f) != (direction(practisingTeam()) == 0)) g_focus.z = -g_focus.z;
      break;
    }
    // Half the goal area's width from the middle, on the side where the ball went out, and level
    // with the front edge of the goal area.
    case 3: g_focus = {sx * f.goalAreaWidth * 0.5f, 0.0f, sz * (f.halfLength - f.goalAreaDepth)}; break;
    // The spots are indexed by the end they lie at, so a team of direction 0 kicks at spot 1. Case
    // 6 has the end itself in restartSide and uses it directly.
    case 4: g_focus = f.penaltySpot[direction(e.restartTeam) == 0 ? 1 : 0]; break;
    case 5: {
      g_focus = g_rules.foul.position;
      const AiTeam* ot = g_rules.foul.offender ? g_rules.foul.offender->team : nullptr;
      // A foul in the offender's own half is held at least 288 short of his goal line; at a half
      // length of 1600, a foul at z 1500 gets its focus at 1312. Fouls in the other half, or
      // without an offender's team, keep their position.
      const float limit = f.halfLength - 288.0f;
      const bool offenderHalf = ot && (ot->side == 1 ? g_focus.z >= 0.0f : g_focus.z < 0.0f);
      if (offenderHalf && std::fabs(g_focus.z) > limit) g_focus.z = g_focus.z < 0.0f ? -limit : limit;
      break;
    }
    case 6: g_focus = f.penaltySpot[e.restartSide & 1]; break;
    default: g_focus = {spot.x, 0.0f, spot.z}; break;
  }
}

// Reads the scorers that RULES_creditGoal left in the engine state, so the credit has to come
// first. An own goal turns the side round: a scorer from team 0 gives scoring side 1, and the
// keeper reported as beaten is team 0's.
void RULES_goalEvents() {
  const AiEngineState& e = g_aiEngine;
  AiPlayer* scorer = e.ownGoalScorer ? e.ownGoalScorer : e.scorer;
  const int32_t scoringSide = e.ownGoalScorer ? (teamOf(e.ownGoalScorer) ^ 1) : teamOf(e.scorer);
  GoalRecord g{};
  g.keeper = TEAM_findGoalkeeper(scoringSide ^ 1);
  g.scorer = scorer;
  g.scorerId = scorer ? scorer->playerId : 0;
  g.scorerIsHome = scoringSide == 0 ? 1 : 0;
  g.ownGoal = e.ownGoalScorer ? 1 : 0;
  g.opponentSide = direction(scoringSide ^ 1);
  g.scorerSideHuman = humans(scoringSide) > 0 ? 1 : 0;
  // Taken from the state the kick was made in. RULES_goalScored and RULES_shootoutKickScored
  // therefore call this before they switch the game to the stoppage.
  const bool shootout = e.gameState == AI_GS_SHOOTOUT_KICK || e.gameState == AI_GS_LATE_PLAY;
  MATCHEVENT_fire(shootout ? MEV_SHOOTOUT_GOAL : MEV_GOAL_IN_PLAY, &g);
  MATCHEVENT_fire(MEV_GOAL, &g);
  MATCHEVENT_fire(scoringSide == 0 ? MEV_GOAL_FOR_SIDE0 : MEV_GOAL_FOR_SIDE1, nullptr);
}

// The argument is the side the goal counts for. Later steps overrule earlier ones: the kicker,
// then the holder, then the special cases of the conceding side, and last a fallback, so that a
// goal has a name whenever a player can be found.
void RULES_creditGoal(int32_t e) {
  AiEngineState& s = g_aiEngine;
  const BallSim& b = g_ballSim;
  const int32_t conceding = e ^ 1;
  AiPlayer* K = b.lastTeamToucher[e & 1];
  AiPlayer* H = b.kicker;
  AiPlayer* P = b.holder;
  // A touch after the kick by someone else is a deflection.
  AiPlayer* I = b.lastToucher && b.lastToucher != H ? b.lastToucher : nullptr;
  s.scorer = nullptr;
  s.ownGoalScorer = nullptr;
  s.goalWords[0] = e;
  if (onSide(H, e)) s.scorer = H;
  if (onSide(P, e)) s.scorer = P;
  // The conceding keeper's own kick of kind 1 is not charged to him. The goal goes to the scoring
  // side's last toucher, unless a team-mate of the keeper touched the ball afterwards, who then
  // has an own goal.
  if (onSide(H, conceding) && isKeeper(H) && b.kickKind == 1) {
    s.scorer = K;
    if (onSide(I, conceding)) s.ownGoalScorer = I;
  }
  // A conceding holder gets the own goal, with two exceptions: an outfield player in action state
  // 39, and the keeper when the kick was of kind 1, which the test above deals with.
  if (onSide(P, conceding) && ((!isKeeper(P) && P->actionState.state != 39) || (isKeeper(P) && b.kickKind != 1)))
    s.ownGoalScorer = P;
  // Nobody was named by kick or hold. The scoring side's last toucher gets the goal; without one
  // it becomes an own goal by the conceding kicker, the holder, the player nearest to where the
  // ball went out, or finally the keeper.
  if (!s.scorer && !s.ownGoalScorer) {
    s.scorer = K;
    if (!K) {
      AiPlayer* og = nullptr;
      if (onSide(H, conceding)) og = H;
      else if (onSide(P, conceding)) og = P;
      else og = TEAM_findNearestPlayer(&b.outPoint, conceding, SKIP_NOBODY, nullptr);
      if (!og) og = TEAM_findGoalkeeper(conceding);
      s.ownGoalScorer = og;
      s.scorer = og;
    }
  }
  // One player cannot stand as both, and the own goal wins. Two different players may both stay
  // set, which is why readers have to test ownGoalScorer first.
  if (s.ownGoalScorer && s.scorer == s.ownGoalScorer) s.scorer = nullptr;
}

// The side passed in is not used: everything comes from the scorers RULES_creditGoal stored. The
// goal is recorded and its events fired before the game state changes, since both depend on the
// state of play at the goal.
void RULES_goalScored(int32_t) {
  AiEngineState& e = g_aiEngine;
  e.matchFlags |= AI_MF_STOPPAGE;
  AiPlayer* credited = e.ownGoalScorer ? e.ownGoalScorer : e.scorer;
  int32_t kickOff = 0;
  // The conceding side kicks off. With an own goal by a team 1 player, team 1 kicks off while the
  // goal counts for side 0. In modes 3 and 4 team 0 kicks off whoever scored.
  if (mode() != 3 && mode() != 4) kickOff = e.ownGoalScorer ? teamOf(e.ownGoalScorer) : (teamOf(e.scorer) ^ 1);
  const bool own = e.ownGoalScorer != nullptr;
  const int32_t side = own ? (teamOf(e.ownGoalScorer) ^ 1) : teamOf(e.scorer);
  // judgeBallOut has already cleared the restart taker when a goal comes through it, so the copy
  // kept by RULES_onBallOut stands in. Without it a penalty would be recorded as an ordinary goal.
  AiPlayer* taker = e.restartTaker ? e.restartTaker : g_takerAtOut;
  const bool penalty = e.previousGameState == AI_GS_PENALTY && e.scorer && e.scorer == taker;
  int32_t shown = 0;
  MATCH_getClock(&shown, nullptr);
  // An own goal is listed under the side it counts for, with the defender's id.
  STATS_recordGoal(side, credited ? credited->playerId : 0, own, penalty, shown, false);
  // In this kind of period a goal ends the period: phase 9 leads RULES_onFlowEvent to end the
  // match by score, so no restart is prepared.
  if (e.clock.periodKind == 3) {
    e.refereePhase = 9;
    e.matchFlags |= AI_MF_PERIOD_ENDED;
    RULES_goalEvents();
  } else {
    e.refereePhase = 0;
    e.restartState = g_rules.refereeMode == 2 ? AI_GS_SHOOTOUT_KICK : AI_GS_KICKOFF;
    RULES_goalEvents();
    // The ball left play in the goal, but the next restart is from the middle, so the out point is
    // moved there before the state changes.
    g_ballSim.outPoint = g_fieldGeometry.centreSpot;
  }
  MATCH_setGameState(AI_GS_STOPPAGE, kickOff);
  stoppageFocus();
  SITUATION_start(SITUATION_GOAL);
}

// The caller sets restartTeam first; the state change, the statistics and the choice of keeper all
// read it. The restart state must also be in place before stoppageFocus.
void RULES_awardGoalKick() {
  AiEngineState& e = g_aiEngine;
  e.matchFlags |= AI_MF_STOPPAGE;
  e.restartState = AI_GS_GOALKICK;
  MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
  stoppageFocus();
  e.refereePhase = 1;
  SITUATION_start(SITUATION_BALL_OUT);
  if (TeamSheet* s = TEAMSHEET_get(e.restartTeam)) s->stats[STAT_GOAL_KICKS] += 1;
  AiPlayer* keeper = TEAM_getPlayer(e.restartTeam, 0);
  const Vec3& out = g_ballSim.outPoint;
  // What kind of goal kick it is, for the presentation.
  MatchEventId kind = MEV_GOAL_KICK_AFTER_SET_PIECE;
  // A keeper who caught the ball as it went out takes it from his hands.
  if (keeper && GK_isHoldingBall(keeper)) {
    kind = MEV_GOAL_KICK_KEEPER;
  } else if (!g_rules.setPiecePlayer || mode() != 0) {
    if (SETPIECE_goalKickTest()) kind = MEV_GOAL_KICK_KEEPER;
    else if (std::fabs(out.x) <= kGoalAreaHalfWidth + 64.0f && out.y <= kCrossbar + 48.0f && mode() == 0)
      kind = MEV_GOAL_KICK_NEAR_MISS;
    else kind = MEV_GOAL_KICK;
  }
  MATCHEVENT_fire(kind, nullptr);
  refereeEvent(MEV_GOAL_KICK_SIGNALLED);
}

void RULES_awardCornerKick() {
  AiEngineState& e = g_aiEngine;
  if (e.gameState == AI_GS_PENALTY) {
    refereeEvent(MEV_GOAL_KICK_SIGNALLED);
  } else {
    MatchEventRecord record{};
    record.spot = g_ballSim.livePos;
    MATCHEVENT_fire(MEV_CORNER_SIGNALLED, &record);
  }
  if (TeamSheet* s = TEAMSHEET_get(e.restartTeam)) s->stats[STAT_CORNERS] += 1;
  e.matchFlags |= AI_MF_STOPPAGE;
  e.restartState = AI_GS_CORNER;
  const Vec3& out = g_ballSim.outPoint;
  // Picks one of two kick takers by the corner's quadrant: 0 when x and z have the same sign, 1
  // when they differ. An out point of (700, 1500) or (-700, -1500) gives 0, and (-700, 1500) gives
  // 1. The corner drills pair their takers with the same quadrants.
  const int32_t k = (out.x > 0.0f) == (out.z > 0.0f) ? 0 : 1;
  e.restartTaker = TEAM_getKickTaker(e.restartTeam, k);
  MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
  stoppageFocus();
  e.refereePhase = 1;
  SITUATION_start(SITUATION_BALL_OUT);
  MATCHEVENT_fire(MEV_CORNER_AWARDED, nullptr);
  MATCHEVENT_fire(e.restartTeam == 0 ? MEV_CORNER_FOR_SIDE0 : MEV_CORNER_FOR_SIDE1, nullptr);
}

// The caller sets restartTeam first. stoppageFocus does more here than aim the camera: it moves
// the out point outside the touch line for the set-up to read.
void RULES_awardThrowIn() {
  AiEngineState& e = g_aiEngine;
  refereeEvent(MEV_THROW_IN_SIGNALLED);
  e.matchFlags |= AI_MF_STOPPAGE;
  e.restartState = AI_GS_THROWIN;
  MATCH_setGameState(AI_GS_STOPPAGE, e.restartTeam);
  stoppageFocus();
  e.refereePhase = 1;
  SITUATION_start(SITUATION_BALL_OUT);
  MATCHEVENT_fire(MEV_THROW_IN_AWARDED, nullptr);
}

namespace {

// Decides what a ball out of play means and announces it as an event, which comes back to
// RULES_onPlayEvent for the award. Drills are sorted out first, then the line that was crossed,
// then goal, corner or goal kick. Whatever the award reads, such as the scorers, has to be written
// before the event is fired.
void judgeBallOut() {
  AiEngineState& e = g_aiEngine;
  BallSim& b = g_ballSim;
  const FieldGeometry& f = g_fieldGeometry;
  AiPlayer* taker = e.restartTaker;
  e.restartTaker = nullptr;
  AiPlayer* q = lastPlayer();
  Vec3& out = b.outPoint;
  // In these drills the ball is treated as put out by player 0 of the side facing the humans,
  // whoever touched it, so the restart goes to the practising team.
  if ((mode() == 3 && e.practicePlayersCpu <= 1) || mode() == 4) {
    if (humans(0) > 0) q = TEAM_getPlayer(1, 0);
    else if (humans(1) > 0) q = TEAM_getPlayer(0, 0);
    const int32_t dir = q && q->team ? q->team->side : 0;
    const bool ownEnd = q && q->team && (dir == 1 ? out.z > f.halfLength : out.z < -f.halfLength);
    // Behind that side's own goal line but outside the goal, the out point is moved to the touch
    // line, halfway up the half. There the touch line distance below is the larger one, so what
    // would have been a corner becomes a throw-in.
    if (ownEnd && (std::fabs(out.x) > kGoalHalfWidth || out.y > kCrossbar)) {
      out.z = dir != 0 ? f.halfLength * 0.5f : -f.halfLength * 0.5f;
      out.x = out.x > 0.0f ? f.halfWidth : -f.halfWidth;
    }
  }
  if (mode() == 5 || mode() == 6) {
    RULES_awardCorner(true);
    return;
  }
  if (mode() >= 7 && mode() <= 18) {
    RULES_setupDrillFreeKick(true);
    return;
  }
  const int32_t qTeam = teamOf(q);
  // In this referee mode a ball that goes out without a goal just asks for a pause. Goals carry on
  // to the judgement below.
  if (g_rules.refereeMode == 1 && !(b.ballFlags & BALL_BF_OUT_AFTER_GOAL)) {
    fireRules(MEV_PAUSE_REQUEST, 0, e.restartTeam);
    return;
  }
  int32_t signalType = 0, signalTeam = 0;
  // How far the ball is past each line, with its radius allowed for. The larger distance decides:
  // 5 past the touch line and 20 past the goal line is a goal line matter. A tie goes to the goal
  // line.
  const float w = std::fabs(out.x) - (b.radius + f.halfWidth);
  const float g = std::fabs(out.z) - (b.radius + f.halfLength);
  if (w > g) {
    if (e.gameState == AI_GS_IN_PLAY) fireRules(MEV_OUT_FOR_THROW_IN, 1, qTeam ^ 1);
    signalType = 1;
    signalTeam = qTeam ^ 1;
  } else {
    bool inGoal = (b.ballFlags & BALL_BF_OUT_AFTER_GOAL) != 0;
    // The side attacking the goal the ball went into: side 1 attacks the goal team 0 defends.
    const int32_t attacking = TEAM0_isInOwnHalf(out.z) ? 1 : 0;
    AiPlayer* thrower = g_rules.setPiecePlayer ? g_rules.setPiecePlayer : taker;
    // With the goal refused, the ball is judged below like any other that crossed the goal line,
    // so a corner or goal kick can still follow.
    if (inGoal && e.previousGameState == AI_GS_THROWIN && q && q == thrower) {
      // No goal straight from a throw-in.
      fireRules(MEV_THROW_IN_INTO_GOAL, 0, qTeam ^ 1);
      inGoal = false;
    }
    if (inGoal && e.previousGameState == AI_GS_FREEKICK && taker && teamOf(taker) != attacking && b.lastToucher &&
        b.lastToucher->index == taker->index) {
      // A free kick straight into the kicker's own goal is a corner, not an own goal.
      fireRules(MEV_OUT_FOR_CORNER, 2, attacking);
      signalType = 2;
      signalTeam = attacking;
    } else if (inGoal) {
      // In the shoot-out the end of the pitch does not tell who scored, so the side whose turn it
      // is gets the goal.
      const int32_t scoring = e.clock.periodKind == 4 ? (g_rules.shootout.flags & SHOOTOUT_SIDE_NEXT) : attacking;
      // Has to come before the goal event: its handler reads the scorers stored here to record the
      // goal and choose the kick-off side.
      RULES_creditGoal(scoring);
      // Both sides may pause by default. Once humans play, the scoring side may, and the other
      // side may only if the scoring side has no human: with humans on both and a goal for side 0,
      // the permissions are 1 and 0.
      g_rules.pausePermission[0] = g_rules.pausePermission[1] = 1;
      if (humans(0) > 0 || humans(1) > 0) {
        int32_t fs = 0;
        if (e.ownGoalScorer) fs = teamOf(e.ownGoalScorer) ^ 1;
        else if (e.scorer) fs = teamOf(e.scorer);
        g_rules.pausePermission[fs] = 1;
        g_rules.pausePermission[fs ^ 1] = humans(fs) == 0 ? 1 : 0;
      }
      fireRules(MEV_GOAL_DETECTED, 6, 0, scoring);
      signalType = 6;
      signalTeam = scoring;
    } else if (e.gameState == AI_GS_IN_PLAY || e.gameState == AI_GS_PENALTY) {
      const bool predicted = BALL_willCrossGoalLine() != 0;
      if (e.gameState == AI_GS_IN_PLAY && !predicted && g_rules.refereeMode != 2 &&
          std::fabs(out.x) <= kGoalAreaHalfWidth) {
        // The attempt belongs to the kicker, or to the last toucher when there is neither kicker
        // nor holder. It is reported just for the side attacking this goal, so a defender's
        // clearance is no near miss.
        AiPlayer* n = b.kicker ? b.kicker : (!b.holder ? b.lastToucher : nullptr);
        if (onSide(n, attacking)) {
          // Distances past the post and above the bar, divided by 16 and cut to whole numbers. An
          // x of 300 gives 98.592 / 16, so 6; a height of 100 is under the bar and gives -2.
          const float wide = (std::fmax(std::fabs(out.x), -out.x) - kGoalHalfWidth) * 0.0625f;
          NearMissPayload miss{n, static_cast<int32_t>(wide), static_cast<int32_t>((out.y - kCrossbar) * 0.0625f)};
          MATCHEVENT_fire(MEV_NEAR_MISS, &miss);
        }
      }
      // In open play a ball put over the player's own goal line is a corner and over the other
      // line a goal kick. Both go to the opposing team, hence the flipped team below.
      const bool overOwnLine = q && q->team && (q->team->side == 1 ? out.z > 0.0f : out.z < 0.0f);
      // A penalty kicked over the line by its taker is a goal kick, as in open play; saved or
      // deflected over, it is the defenders' own line. The previous state stays the penalty's for all
      // the play that follows it, so it decides nothing here.
      const bool afterPenalty = e.gameState == AI_GS_PENALTY;
      const int32_t type = overOwnLine || afterPenalty ? 2 : 3;
      fireRules(type == 2 ? MEV_OUT_FOR_CORNER : MEV_OUT_FOR_GOAL_KICK, type, qTeam ^ 1);
      signalType = type;
      signalTeam = qTeam ^ 1;
    }
  }
  // Written last, after the events and their handlers have run. Late play shows a fixed signal
  // whatever was judged; otherwise the signal repeats the type and team decided above.
  if (e.gameState == AI_GS_LATE_PLAY) {
    g_rules.refereeSignal[0] = 18;
    g_rules.refereeSignal[1] = 2;
  } else {
    g_rules.refereeSignal[0] = signalType;
    g_rules.refereeSignal[1] = signalTeam;
  }
}

}  // namespace

void RULES_onBallOut() {
  // The goal that going out may be is written from inside the judgement, after the restart taker has
  // been let go: it reads him here, and nothing reads him once the judgement is over.
  g_takerAtOut = g_aiEngine.restartTaker;
  judgeBallOut();
  g_takerAtOut = nullptr;
}

// The payload is read as a RulesRecord for one unbroken range of event ids, so the order of those
// ids matters. The foul events carry a FoulRecord and are cast in their own cases; for all other
// ids the record stays zero.
void RULES_onPlayEvent(int32_t id, void* payload) {
  AiEngineState& e = g_aiEngine;
  RulesRecord r{};
  if (payload && id >= MEV_OUT_FOR_GOAL_KICK && id <= MEV_BALL_TO_RECEIVER)
    r = *static_cast<const RulesRecord*>(payload);
  // Awards are ignored while a foul is being punished, so that a ball rolling out meanwhile cannot
  // replace the free kick.
  if (g_rules.foul.punishing) return;
  // The shoot-out takes a reduced set of events: any ball over a line is a miss, a goal is a
  // score, and nothing reaches the ordinary awards.
  if (g_rules.refereeMode == 2) {
    if (id >= MEV_OUT_FOR_GOAL_KICK && id <= MEV_OUT_FOR_THROW_IN)
      RULES_shootoutKickMissed(static_cast<MatchEventId>(id));
    else if (id == MEV_GOAL_DETECTED) RULES_shootoutKickScored(r.side);
    else if (id == MEV_BALL_OUT_OF_PLAY && !RULES_isFoulKickHandlerActive() &&
             (e.gameState == AI_GS_IN_PLAY || e.gameState == AI_GS_LATE_PLAY))
      RULES_onBallOut();
    return;
  }
  // Advantage ends at the first event other than the ball going out. That one is let through
  // because its judgement fires a more exact event, which then comes back here and shows whether
  // the fouled side scored.
  if (g_rules.foul.advantagePending && id != MEV_BALL_OUT_OF_PLAY) {
    if (id == MEV_GOAL_DETECTED && g_rules.foul.victim && r.side == teamOf(g_rules.foul.victim)) {
      // The fouled side scored: the goal stands.
      g_rules.foul.advantagePending = 0;
      RULES_goalScored(r.side);
    } else {
      RULES_punishFoul(nullptr);
      g_rules.foul.advantagePending = 0;
    }
    return;
  }
  const int32_t m = mode();
  switch (id) {
    case MEV_OUT_FOR_GOAL_KICK:
      e.restartTeam = r.team;
      if (m == 0 || m == 3 || m == 4) {
        RULES_awardGoalKick();
      } else if (m == 5 || m == 6) {
        // A corner drill repeats itself: a goal or a ball over the goal line leads to another
        // corner for the drill's side.
        e.restartTeam = drillTeam();
        RULES_awardCornerKick();
      }
      break;
    case MEV_OUT_FOR_CORNER:
      e.restartTeam = r.team;
      if (m == 0 || (m >= 3 && m <= 6)) RULES_awardCornerKick();
      break;
    case MEV_OUT_FOR_THROW_IN:
      e.restartTeam = r.team;
      RULES_awardThrowIn();
      break;
    case MEV_GOAL_DETECTED:
      if (m == 0 || m == 3 || m == 4) {
        RULES_goalScored(r.side);
      } else if (m == 5 || m == 6) {
        e.restartTeam = drillTeam();
        RULES_awardCornerKick();
      }
      break;
    case MEV_BALL_LEFT_HOLDER:
      // Offside works in two steps: positions are noted when the ball leaves a player, here, and
      // judged when it goes to a receiver, in the next case.
      if (m <= 4) RULES_recordOffsidePositions(r.player);
      break;
    case MEV_BALL_TO_RECEIVER: {
      const int32_t noFoul = kRefCallNoFoul.Get();
      if (!RULES_offsideSwitchedOff() && noFoul != 1 && m == 0 &&
          (e.gameState == AI_GS_IN_PLAY || e.gameState == AI_GS_FREEKICK))
        RULES_checkOffside(r.player);
      break;
    }
    case MEV_POSSIBLE_FOUL:
      if (m <= 4) RULES_onFoul(static_cast<const FoulRecord*>(payload));
      break;
    case MEV_FOUL_PUNISHED: {
      const int32_t noFoul = kRefCallNoFoul.Get();
      // From mode 5 on, a foul is punished just while a drill restart is being set up.
      // RULES_setupDrillFreeKick raises that flag before it fires this event.
      if (noFoul == 1 || (m >= 5 && !e.restartDrillFlag)) break;
      RULES_punishFoul(static_cast<const FoulRecord*>(payload));
      g_rules.foul.advantagePending = 0;
      break;
    }
    case MEV_BALL_OUT_OF_PLAY:
      // Once an award has stopped play, the state is neither of these, so the same ball is not
      // judged a second time.
      if (!RULES_isFoulKickHandlerActive() && (e.gameState == AI_GS_IN_PLAY || e.gameState == AI_GS_LATE_PLAY))
        RULES_onBallOut();
      break;
    default: break;
  }
}

// Runs the referee from one step to the next. Each ready event acts on the current phase and
// leaves behind the phase the next one will find.
void RULES_onFlowEvent(int32_t id, void*) {
  AiEngineState& e = g_aiEngine;
  switch (id) {
    case MEV_SHOOTOUT_KICKER_UP: {
      // The next kicker of the side's shoot-out order.
      const int32_t i = g_rules.shootout.kickerIndex[e.restartTeam & 1];
      g_rules.setPiecePlayer = TEAM_getPlayer(e.restartTeam, i >= 0 && i < TEAM_PLAYERS ? i : 0);
      break;
    }
    case MEV_OFFICIALS_READY: {
      switch (e.refereePhase) {
        case 0:
        case 1:
          g_rules.setPiecePlayer = nullptr;
          if (g_rules.foul.bookingPending) {
            SITUATION_start(SITUATION_SEND_OFF);
            g_rules.foul.bookingPending = 0;
          }
          if (SituationMode::GetActive() != nullptr) SituationMode::ApplyRestart();
          // The phase was 0 or 1 on entry, so it can be 8 here only if one of the calls above
          // changed it; then, outside the shoot-out, no restart is set up.
          if (e.clock.periodKind == 4 || e.refereePhase != 8) SITUATION_start(SITUATION_RESTART_SETUP);
          break;
        case 7: e.refereePhase = 1; SITUATION_start(SITUATION_SUBSTITUTION); break;
        case 8: e.refereePhase = 0; SITUATION_start(SITUATION_MATCH_OVER); break;
        case 9:
          // After a shoot-out the winner is already settled, so phase 8 is entered at once by
          // firing the ready event again from within its own handler. The ticks are cleared first
          // so that the inner pass does not count them.
          if (e.clock.periodKind == 4) {
            e.refereePhase = 8;
            g_rules.refereeClockTicks = 0;
            MATCHEVENT_fire(MEV_OFFICIALS_READY, nullptr);
          } else {
            int32_t home = 0, away = 0;
            RULES_getScores(&home, &away);
            // The side with more goals is passed on: 2-1 gives 0 and 1-2 gives 1.
            RULES_endMatchByScore(away >= home ? 1 : 0);
            e.refereePhase = 8;
          }
          break;
        case 12: SITUATION_start(SITUATION_RESERVED_10); e.refereePhase = 8; break;
        case 13: e.refereePhase = 12; SITUATION_start(SITUATION_RESERVED_9); break;
        // Follows a shoot-out kick that left the contest open: the old kicker is dropped and the
        // next kick set up.
        case 14:
          g_rules.setPiecePlayer = nullptr;
          SITUATION_start(SITUATION_RESTART_SETUP);
          MATCHEVENT_fire(MEV_SHOOTOUT_NEXT_KICK, nullptr);
          e.refereePhase = 1;
          break;
        default: break;
      }
      // The ticks gathered for the referee are added to the clock once and then cleared, or the
      // next ready event would add them again.
      RULES_advanceClock(g_rules.refereeClockTicks);
      g_rules.refereeClockTicks = 0;
      break;
    }
    case MEV_RESTART_TAKEN:
    case MEV_RESTART_TAKEN_LATE:
      // The stoppage is undone here: its flags, the ball's out mark and the camera focus set by
      // stoppageFocus. A late restart goes on to late play and the shoot-out kick instead of open
      // play.
      e.engineFlags &= ~AI_EF_RESTARTED;
      e.matchFlags &= ~(AI_MF_STOPPAGE | AI_MF_SETPIECE);
      g_ballSim.ballFlags &= ~BALL_BF_OUT;
      e.cameraFocus = nullptr;
      if (id == MEV_RESTART_TAKEN_LATE) e.clock.refereeTimer = 0;
      TALLY_currentRestartTaken();
      MATCH_setGameState(id == MEV_RESTART_TAKEN ? AI_GS_IN_PLAY : AI_GS_LATE_PLAY, e.restartTeam);
      MATCHEVENT_fire(MEV_PLAY_RESTARTED, nullptr);
      if (id == MEV_RESTART_TAKEN_LATE) SITUATION_start(SITUATION_SHOOTOUT_KICK);
      break;
    case MEV_RUN_UP_REACHED: e.drillRestartTick = e.matchTick; break;
    default: break;
  }
}

// The drill flag lets one set-up through at a time. Modes 5 and 6 are the two corners at the end
// the practising team attacks; RULES_setRestartFocus uses just the sign of x, so it has to be
// stored before the event is fired.
void RULES_awardCorner(bool fire) {
  AiEngineState& e = g_aiEngine;
  if (e.restartDrillFlag) return;
  const int32_t t = practisingTeam();
  int32_t k = 0;
  float x = 0.0f;
  if (mode() == 5) {
    x = direction(t) != 0 ? -1200.0f : 1200.0f;
    k = 0;
  } else if (mode() == 6) {
    x = direction(t) != 1 ? -1200.0f : 1200.0f;
    k = 1;
  } else {
    return;
  }
  e.restartSpot.x = x;
  e.restartTaker = TEAM_getKickTaker(t, k);
  e.drillRestartTick = e.matchTick;
  if (fire) fireRules(MEV_OUT_FOR_CORNER, 2, t);
  e.restartDrillFlag = 1;
}

void RULES_setupDrillFreeKick(bool fire) {
  AiEngineState& e = g_aiEngine;
  if ((e.restartDrillFlag && e.restartState != 0) || g_rules.foul.offender) return;
  const int32_t m = mode();
  if (m < 7 || m > 18) return;
  // Modes 7 to 12 give positions 1 to 6, and 13 to 18 give them again. Mode 9 is position 3: x
  // within 720 of the middle, and z between 1320 and 900 short of the goal line.
  const int32_t c = (m - 7) % 6 + 1;
  // Drill boxes widen and deepen with the position index, all in front of the goal.
  const float halfL = g_fieldGeometry.halfLength;
  // The x is drawn before the z; swapping the draws or adding one would give different spots from
  // the same random state.
  const float x = SIMRAND_float(-240.0f * c, 240.0f * c);
  float z = SIMRAND_float(halfL - 960.0f - 120.0f * c, halfL - 900.0f);
  float xs = x;
  const int32_t t = practisingTeam();
  AiPlayer* kicker = TEAM_getKickTaker(t, 2);
  // The spot is drawn for the positive z end. For a team attacking the other end both coordinates
  // change sign, a half turn that keeps left and right the same from the kicker's view.
  if ((z >= 0.0f) == (direction(t) != 0)) {
    xs = -x;
    z = -z;
  }
  CurrentFoul& f = g_rules.foul;
  // The drill poses as a foul by the opponents' player 0. Having an offender also makes the next
  // call return early, until the foul is cleared.
  f.victim = kicker;
  f.offender = TEAM_getPlayer(t ^ 1, 0);
  e.restartTaker = kicker;
  const Vec3 at{xs, 0.0f, z};
  e.restartSpot = at;
  g_ballSim.outPoint = at;
  f.position = at;
  if (e.gameState == AI_GS_KICKOFF) BALL_placeAt(&at, false);
  g_focus = at;
  e.cameraFocus = &g_focus;
  // Set before the event below, since the handler refuses a punished foul in these modes without
  // it.
  e.restartDrillFlag = 1;
  e.drillRestartTick = e.matchTick;
  if (fire) {
    FoulRecord r{};
    r.kind = 1;
    r.offender = f.offender;
    r.victim = kicker;
    MATCHEVENT_fire(MEV_FOUL_PUNISHED, &r);
  }
}

// The size given for each event has to match the record type its handler casts to. The flow events
// carry nothing, and RULES_onFlowEvent ignores its payload.
void RULES_registerHandlers() {
  MATCHEVENT_register(MEV_BALL_OUT_OF_PLAY, MATCHEVENT_RECORD_SIZE, RULES_onPlayEvent);
  for (MatchEventId id : {MEV_OUT_FOR_CORNER, MEV_OUT_FOR_THROW_IN, MEV_OUT_FOR_GOAL_KICK, MEV_GOAL_DETECTED,
                          MEV_BALL_TO_RECEIVER, MEV_BALL_LEFT_HOLDER})
    MATCHEVENT_register(id, sizeof(RulesRecord), RULES_onPlayEvent);
  for (MatchEventId id : {MEV_POSSIBLE_FOUL, MEV_FOUL_PUNISHED})
    MATCHEVENT_register(id, sizeof(FoulRecord), RULES_onPlayEvent);
  for (MatchEventId id : {MEV_PERIOD_TIME_UP, MEV_PAUSED_FOR_DRILL, MEV_SHOOTOUT_KICKER_UP, MEV_OFFICIALS_READY,
                          MEV_RESTART_TAKEN, MEV_RESTART_TAKEN_LATE, MEV_RUN_UP_REACHED})
    MATCHEVENT_register(id, 0, RULES_onFlowEvent);
}

// Does nothing unless the ball is attached to this player's body. The release comes first; the
// animation link and its flag are then cleared together, so neither still says the ball is held.
void RULES_dropKeeperBall(AiPlayer* p) {
  BallSim& b = g_ballSim;
  if (p == nullptr || b.animHolder != p) return;
  BALL_release(p, true);
  // The ball is no longer carried by his body, whether or not he was still its holder.
  b.animHolder = nullptr;
  b.ballFlags &= ~BALL_BF_ANIM_HELD;
  PlayerBody* body = p->actor;
  if (body != nullptr && body->anim != nullptr && BODY_animated())
    BODY_resetAnimationLocomotion(body->anim, true, body->locomotionGroup);
  if (isKeeper(p)) {
    // Ends his hold on the ball, so that the next period does not find him still holding one.
    GK_onCarriedBallLeftArea(p);
    GK_resumePlay(p);
  }
}

// A missing team is passed over, and a team without a goalkeeper is harmless because the call
// above accepts null.
void RULES_dropBothKeeperBalls() {
  for (int32_t side = 0; side < 2; ++side)
    if (const AiTeam* t = TEAM_get(side)) RULES_dropKeeperBall(t->goalkeeper);
}
