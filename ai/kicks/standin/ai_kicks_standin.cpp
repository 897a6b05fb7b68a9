// Stand-in of the restart kicks until they exist: plain launches of the ball towards a team-mate, with an
// error that the player's attributes shrink.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"

namespace {

AiEngineState& engine() { return g_aiEngine; }
const FieldGeometry& field() { return g_fieldGeometry; }

// ---------------------------------------------------------------------------------------------------
// Kicks

const Vec3& ball() { return g_ballSim.livePos; }
float attribute(const AiPlayer* p, int32_t i) { return static_cast<float>(AiPlayer::GetAttribute(p, i, false)); }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }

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

// The restart's kicks: a pass goes to where the receiver will be, a clearance long and high upfield.
void pass(AiPlayer* from, AiPlayer* to) {
  if (!from || !to || !to->actor) return;
  const Vec3 at = *to->Position();
  const float d = distXZ(ball(), at);
  // Lead the receiver by where he runs in the time the ball takes.
  const float t = d / 16.0f;
  Vec3 target{at.x + to->actor->velocity.x * t * 0.7f, 0.0f, at.z + to->actor->velocity.z * t * 0.7f};
  FIELD_clampToPitch(&target);
  const bool lofted = d > 1300.0f;
  launchTo(from, target, attribute(from, lofted ? 9 : 12), KICK_KIND_PASS, lofted);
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

}  // namespace

// The stand-in's kicks are not timed to a target: nothing to re-aim after a bounce.
void BALL_retargetAfterBounce(Vec3*, BallRetarget*, int32_t, int32_t, Vec3*) {}

void KICK_takeRestart(AiPlayer* taker) {
  if (!taker || !taker->team) return;
  AiEngineState& e = engine();
  const int32_t state = e.gameState;
  AiTeam* t = taker->team;
  e.restartTaker = taker;
  g_rules.setPiecePlayer = taker;
  // The taker is at the ball: the presentation starts recording play for its replays from here.
  MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
  // The best free team-mate further up.
  AiPlayer* best = nullptr;
  float bestScore = -1e9f;
  const float dir = AiPlayer::GetAttackDirSign(taker);
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (!q || q == taker || q == t->goalkeeper || !q->actor) continue;
    const float d = distXZ(ball(), *q->Position());
    float score = -std::fabs(d - 900.0f);
    score += (q->Position()->z - ball().z) * dir * 0.2f;
    float opp = 0.0f;
    if (PLAYER_findNearestOpponent(q)) opp = distXZ(*PLAYER_findNearestOpponent(q)->Position(), *q->Position());
    score += std::fmin(opp, 400.0f) * 0.8f + SIMRAND_float(0.0f, 120.0f);
    if (score > bestScore) {
      bestScore = score;
      best = q;
    }
  }
  if (best) {
    pass(taker, best);
    g_ballSim.kickKind |= KICK_KIND_RESTART;
  } else {
    clear(taker);
  }
  MATCHEVENT_fire(state == AI_GS_SHOOTOUT_KICK ? MEV_RESTART_TAKEN_LATE : MEV_RESTART_TAKEN, nullptr);
}
