// The stoppage handlers, their table and their per-tick step, and the rules' small tests they share
// (the offside list, the advantage test, the shoot-out's dead kick).
#include "ai/kicks/stoppages/situations.h"

#include <bit>
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/action_queries.h"
#include "ai/defence/chase.h"
#include "ai/defence/idle_walk.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/setpieces/freekick.h"
#include "ai/kicks/setpieces/throwin.h"
#include "ai/kicks/shooting/shot_state.h"
#include "ai/team/interface.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/notify.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/rules/officials.h"
#include "match/rules/rules.h"
#include "match/setpieces/restart.h"
#include "match/squads/subs.h"

SituationState g_situationState;

namespace {

// The rules' flags that only the handlers keep: the advantage notice on screen, a period that ends
// without its wait, the throw-in's offside exemption counter, the player the stoppage scene shows and
// how long a set kick's ball has waited on its spot with nobody to take it.
struct StoppageFlags {
  uint8_t advantageNoticeShown;
  int32_t immediatePeriodEnd;
  int32_t throwInExemption;
  AiPlayer* notePlayer;
  int32_t takerlessTicks;
};
StoppageFlags g_flags;

constexpr int32_t kAdvantageNotice = 7;  // the notification kind of the advantage notice
constexpr float kGoalHalfWidth = 201.408f;

SituationState& S() { return g_situationState; }
AiEngineState& E() { return g_aiEngine; }
CurrentFoul& foul() { return g_rules.foul; }
const FieldGeometry& field() { return g_fieldGeometry; }
int32_t sideOf(const AiPlayer* p) { return p && p->team ? p->team->index & 1 : 0; }

// The events a handler fires can start the next handler inside it (a decided shoot-out's last kick
// starts the period's end): from then on the running routine may no longer end or step the handler.
int32_t g_startSerial = 0;    // counts the handlers started
int32_t g_runningSerial = 0;  // the start whose routine runs now
bool replaced() { return g_runningSerial != g_startSerial; }

void end() {
  if (!replaced()) S().handler = nullptr;
}
void nextPhase(int32_t phase) {
  if (replaced()) return;
  S().phase = phase;
  S().tick = 0;
}

void runHandler() {
  const int32_t outer = g_runningSerial;
  g_runningSerial = g_startSerial;
  S().handler();
  g_runningSerial = outer;
}
// "After n ticks": the first call at which the tick exceeds n.
bool after(uint32_t n) { return S().tick > n; }

void fireEmpty(MatchEventId id) {
  uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {};
  MATCHEVENT_fire(id, payload);
}

Vec3 refereePosition() {
  const Vec3* ref = REFEREE_position();
  return ref ? *ref : Vec3{0.0f, 0.0f, 0.0f};
}

void fireRefereePosition(MatchEventId id, AiPlayer* player) {
  MatchEventRecord record{};
  record.player = player;
  record.spot = refereePosition();
  MATCHEVENT_fire(id, &record);
}

float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// Where the pending restart's ball goes: the centre spot, the touch line where the ball went out, the
// corner, the goal area, the penalty spot, or the foul's place.
Vec3 restartBallSpot(int32_t state) {
  const AiEngineState& e = E();
  const FieldGeometry& f = field();
  const Vec3 out = g_ballSim.outPoint;
  const AiTeam* t = TEAM_get(e.restartTeam);
  const float attackZ = t && t->side == 1 ? -1.0f : 1.0f;
  Vec3 s = e.restartSpot;
  switch (state) {
    case AI_GS_KICKOFF: s = f.centreSpot; break;
    case AI_GS_THROWIN:
      s = {sign(out.x) * (f.halfWidth - 8.0f), 0.0f, std::fmax(-f.halfLength + 16.0f, std::fmin(out.z, f.halfLength - 16.0f))};
      break;
    case AI_GS_CORNER: s = {sign(out.x) * (f.halfWidth - 16.0f), 0.0f, attackZ * (f.halfLength - 16.0f)}; break;
    case AI_GS_GOALKICK:
      s = {sign(out.x) * f.goalAreaWidth * 0.5f * 0.8f, 0.0f, -attackZ * (f.halfLength - f.goalAreaDepth)};
      break;
    case AI_GS_PENALTY:
    case AI_GS_SHOOTOUT_KICK: s = {0.0f, 0.0f, attackZ * (f.halfLength - f.penaltySpotDistance)}; break;
    case AI_GS_FREEKICK:
      s = foul().position;
      FIELD_clampToPitch(&s);
      break;
    default: break;
  }
  s.y = 0.0f;
  return s;
}

// A restart whose layout gave nobody the ball still gets a taker: the keeper for a goal kick, else the
// restarting side's player nearest the spot.
void ensureTaker(int32_t state) {
  const AiEngineState& e = E();
  const AiTeam* t = TEAM_get(e.restartTeam);
  if (!t) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
    if (ACTION_isRestartTaker(t->players[i])) return;
  AiPlayer* p = state == AI_GS_GOALKICK ? t->goalkeeper : nullptr;
  if (!p) p = TEAM_findNearestPlayer(&e.restartSpot, t->index, state == AI_GS_GOALKICK ? SKIP_NOBODY : 0, nullptr);
  if (p) KEEPER_startSetPieceKick(p);
}

bool restartSetupStillRunning() { return TEAM_hasRestartTaker(0) || TEAM_hasRestartTaker(1); }

// A set kick's taker can drop out of his taker state before the kick (an obstacle reaction or a fall
// knocks him down); nothing else would give the kick to anybody, and the ball would wait on its spot
// for ever. Once the set-up is over and the ball has lain untaken for a while, the restarting side's
// nearest player takes it.
constexpr int32_t kTakerlessWait = 50;

bool ballWaitsOnSpot() {
  const Vec3& b = g_ballSim.livePos;
  const Vec3& spot = E().restartSpot;
  return g_ballSim.holder == nullptr && BALL_getSpeed() < 0.01f && std::fabs(b.x - spot.x) < 1.0f &&
         std::fabs(b.z - spot.z) < 1.0f;
}

bool anyoneTakes() {
  for (int32_t team = 0; team < 2; ++team) {
    const AiTeam* t = TEAM_get(team);
    for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* p = t->players[i];
      if (ACTION_isRestartTaker(p) || (p != nullptr && p->actionState.state == ACTIONSTATE_FREEKICK_FOOT_ON_BALL))
        return true;
    }
  }
  return false;
}

void keepSetKickTaken() {
  const AiEngineState& e = E();
  const int32_t gs = e.gameState;
  const bool setKick = gs == AI_GS_FREEKICK || gs == AI_GS_CORNER || gs == AI_GS_GOALKICK;
  if (!setKick || S().handler != nullptr || (e.matchFlags & AI_MF_RESTART_SETUP) != 0 || anyoneTakes() || !ballWaitsOnSpot()) {
    g_flags.takerlessTicks = 0;
    return;
  }
  g_flags.takerlessTicks += e.stepTicks > 0 ? e.stepTicks : 1;
  if (g_flags.takerlessTicks < kTakerlessWait) return;
  g_flags.takerlessTicks = 0;
  // The one who dropped out may lie beyond the boards, where every walk back ends in the same reaction:
  // the nearest outfield player standing on the pitch takes the kick (the keeper his goal kick).
  const AiTeam* t = TEAM_get(e.restartTeam);
  if (t == nullptr) return;
  AiPlayer* taker = gs == AI_GS_GOALKICK ? t->goalkeeper : nullptr;
  const bool keeperKick = taker != nullptr;
  float best = 0.0f;
  for (int32_t i = 0; !keeperKick && i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    const int32_t st = p != nullptr ? p->actionState.state : ACTIONSTATE_FALLEN;
    if (p == nullptr || p->actor == nullptr || p->role == 0 || st == ACTIONSTATE_FALLEN || st == ACTIONSTATE_WINDED ||
        !FIELD_isOnPitch(p->Position(), 0.0f))
      continue;
    const float d = MATH_distSqXZ(p->Position(), &e.restartSpot);
    if (taker == nullptr || d < best) {
      taker = p;
      best = d;
    }
  }
  if (taker == nullptr) return;
  STOPPAGE_playLog(1, "set kick untaken: %d/%d takes it", t->index, taker->index);
  KEEPER_startSetPieceKick(taker);
}

void removeAdvantageNotice() {
  if (!g_flags.advantageNoticeShown) return;
  NOTIFY_cancel(nullptr, kAdvantageNotice);
  g_flags.advantageNoticeShown = 0;
}

// Ticks until the ball's predicted leaving of the field; 0 when none is predicted.
int32_t ticksUntilBallLeaves() {
  const BallPredictRing& r = g_ballSim.ring;
  if (r.firstEventTick <= 0) return 0;
  return r.firstEventTick - g_ballSim.flightAge;
}

bool inOwnHalf(int32_t team, const Vec3& p) {
  const AiTeam* t = TEAM_get(team);
  return t && (t->side == 1 ? p.z > 0.0f : p.z < 0.0f);
}

// How many ticks the player needs to reach the ball; 10000 when there is nobody.
float reachTicks(AiPlayer* p) {
  if (!p || !p->actor) return 10000.0f;
  float tick = 10000.0f;
  if (!CHASE_interceptBall(p, p->actor->maxSpeed, 400.0f, nullptr, &tick, nullptr, false, nullptr)) return 10000.0f;
  return tick;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The handlers

void SITUATION_deadBall() {
  MATCH_setGameState(AI_GS_STOPPAGE, E().restartTeam);
  end();
}

void SITUATION_restartSetup() {
  SituationState& s = S();
  AiEngineState& e = E();
  const int32_t pending = e.restartState;
  if (s.phase == 0) {
    if (pending < AI_GS_KICKOFF || pending > AI_GS_SHOOTOUT_KICK) {
      // Nothing to restart (a period's end): the flow goes on without a set-up.
      end();
      return;
    }
    // At every restart a side without a human reviews its mentality, before the shapes are laid out
    // for the restart with it.
    for (int32_t team = 0; team < 2; ++team) TEAM_reviewMentality(team);
    if (AiPlayer* h = g_ballSim.holder) BALL_release(h, false);
    if (pending == AI_GS_KICKOFF) MATCH_setupKickOff();
    // The set-up flag holds the clock only while the players take their places: once the set-up is
    // over the clock runs while the taker gets ready (unless the stopping clock waits for play).
    e.matchFlags |= AI_MF_STOPPAGE | AI_MF_RESTART_SETUP;
    // Nobody is left over as still taking his place from an earlier restart: the marks of this one are
    // set by those who must still get there (the taker on his way, a player walking back), and a stale
    // one would hold this set-up and every taker's wait on it.
    for (int32_t team = 0; team < 2; ++team) TEAM_setRestartTakerFlags(team, false);
    e.restartSpot = restartBallSpot(pending);
    g_ballSim.outPoint = e.restartSpot;
    BALL_placeAt(&e.restartSpot, false);
    STOPPAGE_setFocusPoint(&g_ballSim.livePos);
    if (pending == AI_GS_KICKOFF) {
      // Everybody lines up at once in his own half.
      for (int32_t team = 0; team < 2; ++team) {
        TEAM_placeAtFormation(team, pending, false);
        TEAM_resetBodiesToWalk(team);
      }
    }
    LINESMEN_placeForRestart();
    // The state change lays out both shapes and hands out the restart roles.
    MATCH_setGameState(pending, e.restartTeam);
    ensureTaker(pending);
    nextPhase(1);
    if (replaced()) return;
  }
  if (s.phase == 1) {
    if (e.clock.matchSeconds + e.clock.periodSeconds >= 1 && e.clock.periodKind != 4 && SUBS_isPending()) {
      e.refereePhase = 7;
      end();
      int32_t value[MATCHEVENT_MAXPAYLOAD / 4] = {};
      // A computer side's substitution carries its manager's reason for it; a human side's carries 0.
      const int32_t cpuSide = SUBS_getQueuedCpuTeam();
      value[0] = cpuSide == 0 || cpuSide == 1 ? CPUMANAGER_getSubReason(cpuSide) : 0;
      MATCHEVENT_fire(MEV_SUBSTITUTION_DUE, value);
      return;
    }
    nextPhase(2);
  }
  if (s.phase == 2) {
    REFEREE_placeForState(pending);
    LINESMEN_placeForRestart();
    if (pending == AI_GS_KICKOFF || e.practiceMode != 0) CONTROL_giveAllToBall();
    fireEmpty(MEV_RESTART_SET_UP);
    if (replaced()) return;
    nextPhase(3);
    if (pending != AI_GS_SHOOTOUT_KICK) nextPhase(4);
  }
  if (s.phase == 3) {
    // A shoot-out kick's set-up holds its 100 ticks, and the wait for the players starts on the next.
    if (s.tick < 100) return;
    nextPhase(4);
    return;
  }
  if (s.phase == 4) {
    if (restartSetupStillRunning() && s.tick < 100) return;
    nextPhase(5);
  }
  if (s.phase == 5) {
    const int32_t state = e.gameState;
    const bool waits = state == AI_GS_KICKOFF || state == AI_GS_PENALTY || state == AI_GS_FREEKICK ||
                       state == AI_GS_SHOOTOUT_KICK;
    if (waits) {
      if (s.tick < 50) return;
      if (!(state == AI_GS_FREEKICK && foul().card == 0)) fireRefereePosition(MEV_RESTART_WHISTLE, nullptr);
      if (replaced()) return;
    }
    e.matchFlags &= ~AI_MF_RESTART_SETUP;
    end();
    foul().offender = nullptr;
    foul().victim = nullptr;
    foul().advantagePending = 0;
  }
}

void SITUATION_foulWhistle() {
  SituationState& s = S();
  AiEngineState& e = E();
  CurrentFoul& c = foul();
  AiPlayer* off = c.offender;
  if (off) STOPPAGE_setFocusPoint(off->Position());
  const bool card = c.card != 0;
  if (s.phase == 0) {
    MATCH_setGameState(AI_GS_SETPIECE_A, e.restartTeam);
    c.secondYellow = 0;
    if (card && off) {
      // The booking record keeps whether the referee showed red straight away, which a second yellow
      // turned red is not.
      const bool straightRed = c.card == 2;
      int32_t shown = 0;
      MATCH_getClock(&shown, nullptr);
      if (c.card == 1 && STATS_hasYellowCard(off)) {
        // A second yellow: booked yellow, shown red.
        STATS_bookPlayer(sideOf(off), off->index, 1);
        c.card = 2;
        c.secondYellow = 1;
      } else {
        STATS_bookPlayer(sideOf(off), off->index, c.card);
      }
      if (c.card == 2) SUBS_cancel(sideOf(off), off->playerId);
      STATS_recordBooking(sideOf(off), off->playerId, c.card == 2, shown / 60, straightRed);
    }
    STOPPAGE_playLog(1, "foul by %d/%d, card %d", sideOf(off), off ? off->index : -1, c.card);
    g_flags.notePlayer = c.victim;
    fireEmpty(MEV_FOUL_WHISTLE);
    FoulDecisionPayload decision{};
    decision.code = !card ? 1 : c.secondYellow ? 3 : c.card == 2 ? 4 : 2;
    decision.offendingSide = sideOf(off);
    if (decision.code >= 2) g_rules.tolerance.team[sideOf(off)] = 0.0f;
    MATCHEVENT_fire(MEV_FOUL_DECISION, &decision);
    e.matchFlags &= ~AI_MF_RESTART_SETUP;
    nextPhase(1);
    return;
  }
  if (s.phase == 1) {
    if (card && !after(30)) return;
    nextPhase(2);
    return;
  }
  if (card && !after(30)) return;
  if (c.card == 2 || c.secondYellow) c.bookingPending = 1;
  end();
  fireEmpty(MEV_FOUL_RESTART_DUE);
  const int32_t severity = RULES_getFoulSeverity();
  if (severity == 1 || severity == 2) fireEmpty(MEV_STOPPAGE_SCENE_OVER);
}

void SITUATION_sendOff() {
  AiPlayer* off = foul().offender;
  end();
  if (!off || !off->team) return;
  const int32_t side = sideOf(off);
  const bool human = off->controller != nullptr;
  STOPPAGE_playLog(1, "sent off %d/%d", side, off->index);
  if (!TEAM_removePlayer(side, off->playerId)) {
    // The sheet refuses to go below its minimum: the side forfeits. (A keeper it keeps on the pitch
    // is no forfeit.)
    if (off->team->playerCount - 1 < TEAM_MIN_ACTIVE) {
      MATCH_forfeit(side);
      fireEmpty(MEV_PERIOD_TIME_UP);
    }
    return;
  }
  if (human) CONTROL_giveAllToBall();
}

void SITUATION_offside() {
  if (S().tick == 0) return;
  AiEngineState& e = E();
  CurrentFoul& c = foul();
  MATCH_setGameState(AI_GS_SETPIECE_B, e.restartTeam);
  AiPlayer* off = c.offender;
  if (off) {
    const int32_t end = AiPlayer::GetAttackDirSign(off) > 0.0f ? 1 : 0;
    const bool inArea = FIELD_inTeamPenaltyArea(end, off->Position(), 0.0f);
    MATCHEVENT_fireCue(inArea ? CUE_OFFSIDE_IN_AREA : CUE_OFFSIDE, off, c.victim);
  }
  STOPPAGE_playLog(1, "offside, %d/%d", sideOf(off), off ? off->index : -1);
  g_flags.notePlayer = off;
  g_rules.refereeSignal[0] = 0;
  end();
  fireRefereePosition(MEV_OFFSIDE_WHISTLE, off);
}

void SITUATION_goal() {
  SituationState& s = S();
  if (s.phase == 0) {
    int32_t home = 0, away = 0;
    RULES_getScores(&home, &away);
    STOPPAGE_playLog(1, "goal, %d-%d", home, away);
    MATCH_setGameState(AI_GS_SETPIECE_C, E().restartTeam);
    nextPhase(1);
    return;
  }
  if (after(60)) {
    end();
    fireEmpty(MEV_STOPPAGE_SCENE_OVER);
  }
}

namespace {
void periodEnds() {
  fireEmpty(MEV_PAUSED_FOR_DRILL);
  RULES_setStateFromPeriodEnd();
  PeriodEndPayload ended{refereePosition(), E().clock.resultKind == 2 ? 1 : 0};
  STOPPAGE_playLog(1, "period over");
  MATCHEVENT_fire(MEV_PERIOD_ENDED, &ended);
}
}  // namespace

void SITUATION_periodEnd() {
  SituationState& s = S();
  if (s.phase == 0) nextPhase(1);
  if (s.phase == 1) {
    const bool now = g_flags.immediatePeriodEnd != 0 || RULES_hasTeamForfeited(0) || RULES_hasTeamForfeited(1);
    if (now) {
      end();
      g_flags.immediatePeriodEnd = 0;
      periodEnds();
      return;
    }
    if (!after(40)) return;
    periodEnds();
    nextPhase(2);
    return;
  }
  if (after(20)) {
    end();
    g_flags.immediatePeriodEnd = 0;
    fireEmpty(MEV_STOPPAGE_SCENE_OVER);
  }
}

bool SHOOTOUT_isKickDead() {
  const BallSim& b = g_ballSim;
  const FieldGeometry& f = field();
  return std::fabs(b.livePos.x) > kGoalHalfWidth + 16.0f || std::fabs(b.livePos.z) > f.halfLength + 48.0f ||
         b.livePos.z * b.velocity.z < 0.0f;
}

void SITUATION_shootoutKick() {
  const BallSim& b = g_ballSim;
  const FieldGeometry& f = field();
  const float d = std::fabs(std::fabs(b.livePos.z) - f.halfLength);
  const uint32_t limit = d < 48.0f ? 250 : 95;
  const int32_t kicking = E().restartTeam;  // the kicking side
  const bool beyond = std::fabs(b.livePos.z) > f.halfLength + 48.0f;
  const bool wide = std::fabs(b.livePos.x) > kGoalHalfWidth + 48.0f;
  const bool held = b.holder && sideOf(b.holder) != kicking;
  const bool dead = b.lastToucher && b.lastToucher != g_rules.shootout.kicker && SHOOTOUT_isKickDead();
  if (beyond || wide || BALL_getSpeed() <= 0.0f || held || dead || S().tick > limit) {
    end();
    fireEmpty(MEV_OUT_FOR_THROW_IN);
  }
}

void SITUATION_substitution() {
  SUBS_applyPending();
  E().matchFlags &= ~AI_MF_SETPIECE;
  end();
  E().refereePhase = 1;
  fireEmpty(MEV_SUBSTITUTIONS_DONE);
}

void SITUATION_ballOut() {
  if (after(50)) {
    end();
    fireEmpty(MEV_STOPPAGE_SCENE_OVER);
  }
}

void SITUATION_matchOver() { E().engineFlags |= AI_EF_MATCH_OVER; }

void SITUATION_playOn() {
  foul().advantagePending = 0;
  end();
  removeAdvantageNotice();
  FoulRecord played{};
  played.offendingSide = sideOf(foul().offender);
  STOPPAGE_playLog(1, "advantage, play on");
  MATCHEVENT_fire(MEV_FOUL_PLAYED_ON, &played);
  fireEmpty(MEV_FOUL_DECISION_DONE);
}

namespace {
// The foul is given: the rules punish it (event 58) and start the foul's whistle in place of this
// handler.
void giveFoul() {
  foul().advantagePending = 0;
  FoulRecord r{};
  r.offender = foul().offender;
  r.victim = foul().victim;
  MATCHEVENT_fire(MEV_FOUL_PUNISHED, &r);
}

bool ballInAir() {
  const BallSim& b = g_ballSim;
  return b.livePos.y > 64.0f || b.livePos.y > b.radius + 0.5f;
}
}  // namespace

void SITUATION_advantage() {
  SituationState& s = S();
  CurrentFoul& c = foul();
  AiPlayer* victim = c.victim;
  const int32_t vs = victim ? sideOf(victim) : sideOf(c.offender) ^ 1;
  const int32_t os = vs ^ 1;
  if (s.phase == 0) {
    nextPhase(1);
    c.advantagePending = 1;
  }
  if (c.dive) {
    c.advantagePending = 0;
    MATCHEVENT_fire(MEV_FOUL_PUNISHED, nullptr);
    return;
  }
  const int32_t leaves = ticksUntilBallLeaves();
  const bool crossesGoalLine = BALL_willCrossGoalLine() != 0;
  if (!(inOwnHalf(vs, g_ballSim.livePos) && crossesGoalLine) && leaves > 0 && leaves < 3) {
    giveFoul();
    return;
  }
  if (s.tick < 20) {
    c.advantagePending = 0;
    return;
  }
  if (!g_flags.advantageNoticeShown && s.tick > 20) {
    const int32_t values[4] = {std::bit_cast<int32_t>(30.0f), std::bit_cast<int32_t>(20.0f), 0, 0};
    NOTIFY_add(nullptr, kAdvantageNotice, 190, values);
    g_flags.advantageNoticeShown = 1;
  }
  // The next player on the ball.
  AiPlayer* next = g_ballSim.holder;
  if (!next) {
    int32_t when = 0;
    AiPlayer* scheduled = nullptr;
    const bool has = BALL_getScheduledTouch(&scheduled, &when, nullptr);
    next = has ? scheduled : nullptr;
    if (!has || when - E().matchTick > 15) {
      AiPlayer* vp = TEAM_getPlayerWithBallAtFeet(TEAM_get(vs));
      AiPlayer* op = TEAM_getPlayerWithBallAtFeet(TEAM_get(os));
      const float vt = reachTicks(vp), ot = reachTicks(op);
      if (vp && vt < ot)
        next = vp;
      else if (op && ot != 10000.0f)
        next = op;
    }
  }
  if (crossesGoalLine && leaves >= 0 && leaves < 55) {
    SITUATION_playOn();
    return;
  }
  // A shot of the offending side in flight (its shot state holds the ball's current flight): played on
  // when it was struck after the foul. (Serial 0 is no flight: a shot state that struck nothing yet.)
  const TeamShotState* shot = TeamShotState::ForTeam(os);
  if (shot != nullptr && shot->shotFlightSerial != 0 && shot->shotFlightSerial == g_ballSim.flightSerial) {
    if (g_ballSim.flightAge < static_cast<int32_t>(s.tick)) SITUATION_playOn();
    return;
  }
  if (next && RULES_isOffsideCandidate(next)) {
    for (const OffsideRecord& r : g_rules.offside)
      if (r.receiver == next && r.distance > 48.0f) {
        SITUATION_playOn();
        return;
      }
  }
  if (victim && victim->team) {
    const float sixth = field().length / 6.0f;
    const float z = victim->Position()->z;
    const bool defensiveThird = victim->team->side == 1 ? z > sixth : z < -sixth;
    if (defensiveThird) {
      giveFoul();
      return;
    }
  }
  if (!next) {
    if (after(190)) giveFoul();
    return;
  }
  if (sideOf(next) == vs) {
    if (RULES_hasClearAdvantage(next, next->Position()) || c.card == 0) {
      if (s.tick >= 121) SITUATION_playOn();
      return;
    }
    giveFoul();
    return;
  }
  // A ball in the air that the fouled side kicked is still theirs to win, whoever brushed it since.
  const AiPlayer* last = g_ballSim.kicker;
  if (ballInAir() && last && sideOf(last) == vs) return;
  giveFoul();
}

// ---------------------------------------------------------------------------------------------------
// The table and its step

namespace {
void emptySituation() {}
}  // namespace

const SituationHandler g_situationHandlers[SITUATION_COUNT] = {
    nullptr,                 SITUATION_deadBall,  SITUATION_restartSetup, SITUATION_foulWhistle,
    SITUATION_sendOff,       SITUATION_offside,   SITUATION_goal,         SITUATION_periodEnd,
    emptySituation,          emptySituation,      emptySituation,         SITUATION_shootoutKick,
    emptySituation,          emptySituation,      SITUATION_substitution, SITUATION_ballOut,
    SITUATION_matchOver,     SITUATION_advantage,
};

void SITUATION_start(int32_t n) {
  SituationState& s = S();
  STOPPAGE_playLog(2, "handler %d in game state %d", n, E().gameState);
  s.index = n >= 0 && n < SITUATION_COUNT ? n : 0;
  s.handler = g_situationHandlers[s.index];
  s.tick = 0;
  s.phase = 0;
  g_startSerial += 1;
  if (s.handler) runHandler();
}

void SITUATION_update() {
  SituationState& s = S();
  AiEngineState& e = E();
  STOPPAGE_logStateOfPlay();
  if (g_flags.throwInExemption > 0) g_flags.throwInExemption -= 1;
  if (!(e.matchFlags & AI_MF_RESERVED40)) s.tick += static_cast<uint32_t>(e.stepTicks > 0 ? e.stepTicks : 1);
  if (s.handler) runHandler();
  keepSetKickTaken();
  if ((s.handler == nullptr || s.index != SITUATION_ADVANTAGE) && g_flags.advantageNoticeShown) removeAdvantageNotice();
}

int32_t SITUATION_getActive() { return S().handler ? S().index : 0; }

void SITUATION_resetHandlers() {
  g_situationState = SituationState{};
  g_flags = StoppageFlags{};
  g_startSerial = g_runningSerial = 0;
  STOPPAGE_startPlayLog();
  FREEKICK_matchStart();
  THROWIN_reset();
}

// ---------------------------------------------------------------------------------------------------
// Rules' tests

bool RULES_isOffsideCandidate(const AiPlayer* p) {
  if (!p) return false;
  for (const OffsideRecord& r : g_rules.offside) {
    if (!r.receiver) break;
    if (r.receiver == p) return true;
  }
  return false;
}

bool RULES_hasClearAdvantage(const AiPlayer* p, const Vec3* position) {
  if (!p || !position) return false;
  if (AiPlayer::IsInAttackingRange(p, nullptr) || FIELD_inPenaltyArea(position)) return true;
  return AiPlayer::GetOpponentPressure(p, 0, nullptr, nullptr, SKIP_NOBODY) == 0.0f && FIELD_distanceToGoal(position) < 1120.0f;
}

void RULES_startThrowInOffsideExemption() { g_flags.throwInExemption = THROWIN_OFFSIDE_EXEMPTION_TICKS; }
bool RULES_throwInExemptionRunning() { return g_flags.throwInExemption > 0; }

// The current set piece is the rules' set-piece player's (the restart taker the set-piece states and
// the shoot-out record): its side is his team's index. No set-piece state keeps a type word of its own,
// so the type is 0, and no goal-kick test is made beyond the keeper's catch and the near miss the rules
// judge themselves.
AiPlayer* SETPIECE_getPlayer() { return g_rules.setPiecePlayer; }
int32_t SETPIECE_getSide() {
  const AiPlayer* p = g_rules.setPiecePlayer;
  return p != nullptr && p->team != nullptr ? p->team->index : -1;
}
int32_t SETPIECE_getType() { return 0; }
bool SETPIECE_goalKickTest() { return false; }
