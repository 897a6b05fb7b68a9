// Stand-in of shooting, passing and set pieces until they exist: the stoppage handlers run each
// interruption of play in a few timed steps and set up the restart at its spot, and the kicks are plain
// launches of the ball towards a team-mate or into the goal, with an error that the player's attributes
// shrink. The match flow says when a stoppage's scene is over (event 46), and the next step of the
// stoppage follows.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/rules/officials.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/setpieces/restart.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/subs.h"
#include "platform/core/sys.h"

namespace {

struct Situation {
  int32_t index;   // the handler started last
  bool running;    // its routine still runs
  int32_t tick;
  int32_t phase;
  int32_t serial;     // counts the handlers started
};
Situation g_situation{};
// The serial of the handler whose routine runs now. The events a routine fires can start the next
// handler (a decided shoot-out's miss starts the period end); ending itself then must not end that one.
int32_t g_runningSerial = 0;

// The play log (kStandinPlayLog, read at match start): 1 restarts, shots, goals and fouls; 2 also
// passes, handlers and the state of play every 100 ticks.
int32_t g_log = 0;
const char* const kRestartNames[] = {"kick-off", "throw-in", "corner", "goal kick", "penalty", "free kick", "shoot-out kick"};

void playLog(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void playLog(int32_t level, const char* format, ...) {
  if (g_log < level) return;
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  PRINT_progress("Play (stand-in) %d: %s\n", g_aiEngine.matchTick, line);
}

AiEngineState& engine() { return g_aiEngine; }
const FieldGeometry& field() { return g_fieldGeometry; }
int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : 0; }

void end() {
  if (g_situation.serial == g_runningSerial) g_situation.running = false;
}

void fireEmpty(MatchEventId id) {
  uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {};
  MATCHEVENT_fire(id, payload);
}

Vec3 refereePosition() {
  const Vec3* ref = REFEREE_position();
  return ref ? *ref : Vec3{0.0f, 0.0f, 0.0f};
}

// An event record whose spot is the referee's position.
void fireRefereePosition(MatchEventId id, AiPlayer* player) {
  MatchEventRecord record{};
  record.player = player;
  record.spot = refereePosition();
  MATCHEVENT_fire(id, &record);
}

float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The spot of the restart about to be taken.
Vec3 restartSpot(int32_t state) {
  const AiEngineState& e = engine();
  const FieldGeometry& f = field();
  const Vec3 out = g_ballSim.outPoint;
  const AiTeam* t = TEAM_get(e.restartTeam);
  // The end the restarting team attacks: +z when its side is 0.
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
      s = g_rules.foul.position;
      FIELD_clampToPitch(&s);
      break;
    default: break;
  }
  s.y = 0.0f;
  return s;
}

// The restarting team has somebody to take the restart; if the layout gave nobody the ball, the
// player nearest to it takes it.
void ensureTaker(int32_t state) {
  const AiEngineState& e = engine();
  const AiTeam* t = TEAM_get(e.restartTeam);
  if (!t) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
    if (ACTION_isRestartTaker(t->players[i])) return;
  AiPlayer* p = state == AI_GS_GOALKICK ? t->goalkeeper : nullptr;
  if (!p) p = TEAM_findNearestPlayer(&e.restartSpot, t->index, state == AI_GS_GOALKICK ? SKIP_NOBODY : 0, nullptr);
  if (p) RESTART_startWithBall(p);
}

void restartSetup() {
  Situation& s = g_situation;
  AiEngineState& e = engine();
  if (s.phase == 0) {
    if (AiPlayer* h = g_ballSim.holder) BALL_release(h, false);
    const int32_t state = e.restartState;
    if (state < AI_GS_KICKOFF || state > AI_GS_SHOOTOUT_KICK) {
      end();
      return;
    }
    if (state == AI_GS_KICKOFF) MATCH_setupKickOff();
    e.matchFlags |= AI_MF_STOPPAGE | AI_MF_SETPIECE;
    e.restartSpot = restartSpot(state);
    g_ballSim.outPoint = e.restartSpot;
    BALL_placeAt(&e.restartSpot, false);
    MATCH_setGameState(state, e.restartTeam);
    if (state == AI_GS_KICKOFF) {
      // Everybody lines up at once in his own half.
      for (int32_t team = 0; team < 2; ++team) {
        TEAM_placeAtFormation(team, state, false);
        TEAM_resetBodiesToWalk(team);
      }
    }
    ensureTaker(state);
    s.phase = 1;
    s.tick = 0;
    return;
  }
  // The players take their places before the referee lets the taker go.
  if (s.tick >= 50) {
    if (e.gameState == AI_GS_KICKOFF || e.gameState == AI_GS_PENALTY || e.gameState == AI_GS_FREEKICK)
      fireRefereePosition(MEV_RESTART_WHISTLE, nullptr);
    g_rules.foul.offender = nullptr;
    g_rules.foul.victim = nullptr;
    g_rules.foul.advantagePending = 0;
    end();
  }
}

void foulWhistle() {
  Situation& s = g_situation;
  AiEngineState& e = engine();
  CurrentFoul& c = g_rules.foul;
  if (s.phase == 0) {
    playLog(1, "foul by %d/%d, card %d", teamOf(c.offender), c.offender ? c.offender->index : -1, c.card);
    MATCH_setGameState(AI_GS_SETPIECE_A, e.restartTeam);
    AiPlayer* off = c.offender;
    int32_t code = 1;
    if (c.card != 0 && off) {
      const bool second = c.card == 1 && STATS_hasYellowCard(off);
      STATS_bookPlayer(teamOf(off), off->index, c.card == 2 ? 2 : 1);
      int32_t shown = 0;
      MATCH_getClock(&shown, nullptr);
      STATS_recordBooking(teamOf(off), off->playerId, c.card == 2 || second, shown / 60, false);
      if (second) c.card = 2;
      code = second ? 3 : c.card == 2 ? 4 : 2;
      if (c.card == 2) c.bookingPending = 1;
    }
    fireEmpty(MEV_FOUL_WHISTLE);
    FoulDecisionPayload decision{};
    decision.code = code;
    decision.offendingSide = teamOf(off);
    MATCHEVENT_fire(MEV_FOUL_DECISION, &decision);
    s.phase = 1;
    s.tick = 0;
    return;
  }
  if (s.tick >= (c.card != 0 ? 30 : 1)) {
    fireEmpty(MEV_FOUL_RESTART_DUE);
    end();
  }
}

void sendOff() {
  AiPlayer* off = g_rules.foul.offender;
  end();
  if (!off || !off->team) return;
  const int32_t side = off->team->index;
  if (!TEAM_removePlayer(side, off->playerId)) {
    MATCH_forfeit(side);
    fireEmpty(MEV_PERIOD_TIME_UP);
  }
}

void offside() {
  if (g_situation.tick == 0) return;
  MATCH_setGameState(AI_GS_SETPIECE_B, engine().restartTeam);
  fireRefereePosition(MEV_OFFSIDE_WHISTLE, g_rules.foul.offender);
  end();
}

void goal() {
  Situation& s = g_situation;
  if (s.phase == 0) {
    int32_t home = 0, away = 0;
    RULES_getScores(&home, &away);
    playLog(1, "goal, %d-%d", home, away);
    MATCH_setGameState(AI_GS_SETPIECE_C, engine().restartTeam);
    s.phase = 1;
    s.tick = 0;
  } else if (s.tick >= 60) {
    fireEmpty(MEV_STOPPAGE_SCENE_OVER);
    end();
  }
}

void periodEnd() {
  Situation& s = g_situation;
  if (s.phase == 0) {
    s.phase = 1;
    s.tick = 0;
  }
  if (s.phase == 1 && s.tick >= 40) {
    fireEmpty(MEV_PAUSED_FOR_DRILL);
    RULES_setStateFromPeriodEnd();
    PeriodEndPayload ended{refereePosition(), engine().clock.resultKind == 2 ? 1 : 0};
    MATCHEVENT_fire(MEV_PERIOD_ENDED, &ended);
    s.phase = 2;
    s.tick = 0;
  } else if (s.phase == 2 && s.tick >= 20) {
    fireEmpty(MEV_STOPPAGE_SCENE_OVER);
    end();
  }
}

void shootoutKick() {
  const BallSim& b = g_ballSim;
  const FieldGeometry& f = field();
  const float d = std::fabs(std::fabs(b.livePos.z) - f.halfLength);
  const int32_t limit = d < 48.0f ? 250 : 95;
  const bool beyond = std::fabs(b.livePos.z) > f.halfLength + 48.0f;
  const bool wide = std::fabs(b.livePos.x) > f.goalHalfWidth + 48.0f;
  const bool held = b.holder && teamOf(b.holder) != engine().restartTeam;
  if (beyond || wide || BALL_getSpeed() <= 0.0f || held || g_situation.tick > limit) {
    // The rules take any out-of-play decision during the shoot-out as a failed kick.
    fireEmpty(MEV_OUT_FOR_THROW_IN);
    end();
  }
}

void substitution() {
  SUBS_applyPending();
  engine().matchFlags &= ~AI_MF_SETPIECE;
  end();
  engine().refereePhase = 1;
  fireEmpty(MEV_SUBSTITUTIONS_DONE);
}

void ballOut() {
  if (g_situation.tick >= 50) {
    fireEmpty(MEV_STOPPAGE_SCENE_OVER);
    end();
  }
}

void matchOver() {}

// Advantage: when the fouled side still has the ball after a moment, play goes on; otherwise the foul
// is given.
void advantage() {
  Situation& s = g_situation;
  CurrentFoul& c = g_rules.foul;
  if (s.phase == 0) {
    s.phase = 1;
    c.advantagePending = 1;
    return;
  }
  if (s.tick < 30) return;
  const AiPlayer* h = g_ballSim.holder;
  const bool kept = h && c.victim && h->team == c.victim->team;
  c.advantagePending = 0;
  if (kept) {
    end();
    FoulRecord played{};
    played.offendingSide = teamOf(c.offender);
    MATCHEVENT_fire(MEV_FOUL_PLAYED_ON, &played);
    fireEmpty(MEV_FOUL_DECISION_DONE);
    return;
  }
  // The rules punish the foul and replace this handler.
  FoulRecord r{};
  r.offender = c.offender;
  r.victim = c.victim;
  r.severity = 0.2f;
  MATCHEVENT_fire(MEV_FOUL_PUNISHED, &r);
  end();
}

void deadBall() {
  MATCH_setGameState(AI_GS_STOPPAGE, engine().restartTeam);
  end();
}

void runHandler() {
  // A handler started by this one's events runs inside it; this one's own end stays its own.
  const int32_t outer = g_runningSerial;
  g_runningSerial = g_situation.serial;
  switch (g_situation.index) {
    case 1: deadBall(); break;
    case 2: restartSetup(); break;
    case 3: foulWhistle(); break;
    case 4: sendOff(); break;
    case 5: offside(); break;
    case 6: goal(); break;
    case 7: periodEnd(); break;
    case 11: shootoutKick(); break;
    case 14: substitution(); break;
    case 15: ballOut(); break;
    case 16: matchOver(); break;
    case 17: advantage(); break;
    default: break;  // 8, 9, 10, 12 and 13 run nothing
  }
  g_runningSerial = outer;
}

// ---------------------------------------------------------------------------------------------------
// Kicks

const Vec3& ball() { return g_ballSim.livePos; }
float attribute(const AiPlayer* p, int32_t i) { return static_cast<float>(AiPlayer::GetAttribute(p, i, false)); }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float attackGoalZ(const AiPlayer* p) { return AiPlayer::GetAttackDirSign(p) * field().halfLength; }

// The stand-in's kick action: the holder lets go, the ball is struck and every struck ball is
// announced (the event log, the play phase and the commentary hear it).
void strike(AiPlayer* p, const Vec3& v, int32_t kind) {
  BallSim& b = g_ballSim;
  if (b.holder) BALL_release(b.holder, true);
  BALL_kickWithVelocity(p, &v, 0.0f, 0.0f, 0, kind);
  // The keeper answers every kick that can reach a goal in the kick's own tick.
  GK_reactToKick(p, 0.0f, (kind & KICK_KIND_SHOT) ? GK_KICK_SHOT : GK_KICK_DEAD_BALL, 0.0f, 1.0f);
  MatchEventRecord r{};
  r.player = p;
  r.flags = kind;
  r.side = p->team ? p->team->index : 0;
  r.position = *p->Position();
  r.ballPosition = b.livePos;
  MATCHEVENT_fire(MEV_BALL_STRUCK, &r);
}

// Turns an aimed point into a launch: along the ground for short passes, lofted for long ones; error
// grows with distance and shrinks with the skill given (0..100).
void launchTo(AiPlayer* p, Vec3 target, float skill, int32_t kind, bool lofted) {
  const Vec3 from = ball();
  float d = distXZ(from, target);
  if (d < 1.0f) d = 1.0f;
  const float error = (1.0f - std::fmin(skill, 100.0f) / 120.0f) * d * 0.18f;
  target.x += SIMRAND_float(-error, error);
  target.z += SIMRAND_float(-error, error);
  d = std::fmax(distXZ(from, target), 1.0f);
  const float ux = (target.x - from.x) / d, uz = (target.z - from.z) / d;
  Vec3 v{};
  if (lofted) {
    const float vy = std::fmin(4.0f + d * 0.004f, 11.0f);
    const float xz = std::fmin(d / (vy * 10.0f * 0.9f) + 1.0f, 28.0f);
    v = {ux * xz, vy, uz * xz};
  } else {
    const float xz = std::fmin(std::fmax(d * 0.018f + 4.0f, 8.0f), 24.0f);
    v = {ux * xz, 0.0f, uz * xz};
  }
  strike(p, v, kind);
}

// The restart's kicks: a pass goes to where the receiver will be, a shot into the goal the taker attacks,
// a clearance long and high upfield.
void pass(AiPlayer* from, AiPlayer* to) {
  if (!from || !to || !to->actor) return;
  playLog(2, "pass %d/%d to %d over %.0f", teamOf(from), from->index, to->index, distXZ(ball(), *to->Position()));
  const Vec3 at = *to->Position();
  const float d = distXZ(ball(), at);
  // Lead the receiver by where he runs in the time the ball takes.
  const float t = d / 16.0f;
  Vec3 target{at.x + to->actor->velocity.x * t * 0.7f, 0.0f, at.z + to->actor->velocity.z * t * 0.7f};
  FIELD_clampToPitch(&target);
  const bool lofted = d > 1300.0f;
  launchTo(from, target, attribute(from, lofted ? 9 : 12), KICK_KIND_PASS, lofted);
}

void shoot(AiPlayer* p) {
  if (!p) return;
  const FieldGeometry& f = field();
  const float goalZ = attackGoalZ(p);
  const float acc = attribute(p, 15), power = attribute(p, 16);
  const float d = std::fabs(goalZ - ball().z) + std::fabs(ball().x) * 0.3f;
  const float aimX = SIMRAND_float(-f.goalHalfWidth * 0.85f, f.goalHalfWidth * 0.85f);
  const float spread = (1.0f - std::fmin(acc, 100.0f) / 150.0f) * (80.0f + d * 0.3f);
  const Vec3 target{aimX + SIMRAND_float(-spread, spread), 0.0f, goalZ};
  const float dist = std::fmax(distXZ(ball(), target), 1.0f);
  const float speed = std::fmin(20.0f + power * 0.09f, 31.0f);
  const float t = dist / speed;
  const float height = SIMRAND_float(8.0f, 120.0f) + SIMRAND_float(0.0f, spread * 0.3f);
  const float vy = std::fmin(height / t + 0.1f * t, 12.0f);
  const Vec3 v{(target.x - ball().x) / dist * speed, vy, (target.z - ball().z) / dist * speed};
  const bool onTarget = std::fabs(target.x) < f.goalHalfWidth && height < f.goalHeight;
  STATS_recordShotAt(teamOf(p), p->index, &ball(), onTarget);
  strike(p, v, KICK_KIND_SHOT);
}

void clear(AiPlayer* p) {
  if (!p) return;
  const float dir = AiPlayer::GetAttackDirSign(p);
  // Hit for distance more than aim: now and then it runs on over the touchline.
  Vec3 target{SIMRAND_float(-field().halfWidth * 1.05f, field().halfWidth * 1.05f), 0.0f,
              ball().z + dir * SIMRAND_float(1400.0f, 2000.0f)};
  target.z = std::fmax(std::fmin(target.z, field().halfLength - 100.0f), -(field().halfLength - 100.0f));
  launchTo(p, target, attribute(p, 9), KICK_KIND_CLEAR, true);
}


// Every struck ball of the match, for the play log: shots at level 1, passes at level 2.
void onBallStruck(int32_t, void* payload) {
  const auto* r = static_cast<const MatchEventRecord*>(payload);
  if (r == nullptr || r->player == nullptr) return;
  if ((r->flags & KICK_KIND_SHOT) != 0)
    playLog(1, "shot by %d/%d from %.0f %.0f", teamOf(r->player), r->player->index, r->ballPosition.x, r->ballPosition.z);
  else if ((r->flags & KICK_KIND_PASS) != 0)
    playLog(2, "pass by %d/%d from %.0f %.0f", teamOf(r->player), r->player->index, r->ballPosition.x, r->ballPosition.z);
}

// Every restart taken (events 48 and its late twin), for the play log. The rules' own handler may have
// moved the game state into play already; the restart is then the state before.
void onRestartTaken(int32_t, void*) {
  const AiEngineState& e = engine();
  const bool moved = e.gameState == AI_GS_IN_PLAY || e.gameState == AI_GS_LATE_PLAY;
  const int32_t state = moved ? e.previousGameState : e.gameState;
  const AiPlayer* taker = e.restartTaker;
  if (state < AI_GS_KICKOFF || state > AI_GS_SHOOTOUT_KICK || taker == nullptr) return;
  playLog(1, "%s taken by %d/%d", kRestartNames[state], teamOf(taker), taker->index);
}

}  // namespace

void SITUATION_start(int32_t n) {
  Situation& s = g_situation;
  playLog(2, "handler %d in game state %d", n, engine().gameState);
  s.index = n >= 0 && n <= 17 ? n : 0;
  s.running = s.index != 0;
  s.serial += 1;
  s.tick = 0;
  s.phase = 0;
  if (s.running) runHandler();
}

void SITUATION_update() {
  Situation& s = g_situation;
  AiEngineState& e = engine();
  if (g_log >= 2 && e.matchTick % 100 == 0) {
    const BallSim& b = g_ballSim;
    playLog(2, "state %d, ball %.0f %.0f %.0f at %.1f, held by %d/%d", e.gameState, b.livePos.x, b.livePos.y, b.livePos.z,
            BALL_getSpeed(), b.holder ? teamOf(b.holder) : -1, b.holder ? b.holder->index : -1);
  }
  if (!(e.matchFlags & AI_MF_RESERVED40)) s.tick += e.stepTicks > 0 ? e.stepTicks : 1;
  if (s.running) runHandler();
}

int32_t SITUATION_getActive() { return g_situation.running ? g_situation.index : 0; }

void SITUATION_resetHandlers() {
  g_situation = Situation{};
  g_log = kStandinPlayLog.Get();
  MATCHEVENT_register(MEV_BALL_STRUCK, MATCHEVENT_RECORD_SIZE, onBallStruck);
  MATCHEVENT_register(MEV_RESTART_TAKEN, 0, onRestartTaken);
  MATCHEVENT_register(MEV_RESTART_TAKEN_LATE, 0, onRestartTaken);
}

// The stand-in's kicks are not timed to a target: nothing to re-aim after a bounce.
void BALL_retargetAfterBounce(Vec3*, BallRetarget*, int32_t, int32_t, Vec3*) {}

// The stand-in keeps no count of who touched a free kick: it is never reported untouched.

void KICK_takeRestart(AiPlayer* taker) {
  if (!taker || !taker->team) return;
  AiEngineState& e = engine();
  const int32_t state = e.gameState;
  AiTeam* t = taker->team;
  e.restartTaker = taker;
  g_rules.setPiecePlayer = taker;
  // The taker is at the ball: the presentation starts recording play for its replays from here.
  MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
  if (state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK) {
    shoot(taker);
  } else if (state == AI_GS_CORNER) {
    // Into the box, towards the penalty spot, give or take.
    Vec3 target{SIMRAND_float(-360.0f, 360.0f), 0.0f, attackGoalZ(taker) - AiPlayer::GetAttackDirSign(taker) * SIMRAND_float(250.0f, 650.0f)};
    launchTo(taker, target, AiPlayer::GetAttribute(taker, 6, false), KICK_KIND_PASS | KICK_KIND_RESTART, true);
  } else {
    // The best free team-mate: near for a throw-in, further up for the rest.
    AiPlayer* best = nullptr;
    float bestScore = -1e9f;
    const float dir = AiPlayer::GetAttackDirSign(taker);
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* q = t->players[i];
      if (!q || q == taker || q == t->goalkeeper || !q->actor) continue;
      const float d = distXZ(ball(), *q->Position());
      float score = -std::fabs(d - (state == AI_GS_THROWIN ? 350.0f : 900.0f));
      score += (q->Position()->z - ball().z) * dir * (state == AI_GS_GOALKICK ? 0.5f : 0.2f);
      float opp = 0.0f;
      if (PLAYER_findNearestOpponent(q)) opp = distXZ(*PLAYER_findNearestOpponent(q)->Position(), *q->Position());
      score += std::fmin(opp, 400.0f) * 0.8f + SIMRAND_float(0.0f, 120.0f);
      if (state == AI_GS_THROWIN && d > 900.0f) score -= 2000.0f;
      if (score > bestScore) {
        bestScore = score;
        best = q;
      }
    }
    if (state == AI_GS_FREEKICK && std::fabs(attackGoalZ(taker) - ball().z) < 1100.0f &&
        std::fabs(ball().x) < 900.0f && SIMRAND_range(0, 99) < 60) {
      shoot(taker);
    } else if (best) {
      pass(taker, best);
      g_ballSim.kickKind |= KICK_KIND_RESTART;
    } else {
      clear(taker);
    }
  }
  MATCHEVENT_fire(state == AI_GS_SHOOTOUT_KICK ? MEV_RESTART_TAKEN_LATE : MEV_RESTART_TAKEN, nullptr);
}
