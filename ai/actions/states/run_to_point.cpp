// RUN_TO_POINT: a computer outfield player's run while the ball is in play, into space for a pass, in
// support of the next touch, or on to a chosen point, held onside, ended as soon as it no longer makes
// sense.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/turn_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/contest.h"
#include "ai/actions/states/jostle.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/kicks/passing/pass_queries.h"
#include "ai/team/interface.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

Tunable<float> kCloseSupportDist{"CLOSESUPPORT_DIST", 0.0f, "How far a close-support runner keeps from the next touch"};

constexpr float kMinRun = 48.0f;

struct RunScratch {
  int32_t pairEndTick;
  uint8_t pairPlaying;
};

RunScratch& view(AiPlayer* p) { return *reinterpret_cast<RunScratch*>(p->scratch); }
int32_t now() { return g_aiEngine.matchTick; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }
float sign0(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

bool isNextOnBall(const AiPlayer* p) {
  return g_aiEngine.designatedReceiver == p || g_aiEngine.restartTaker == p;
}

// The receiver the ball's last kick names: the pass record's, while the ball is still on that pass's
// flight (any touch since starts a new flight), or the designated receiver of the restart kick or the
// keeper's distribution.
bool namedByLastKick(const AiPlayer* p) {
  const BallSim& b = g_ballSim;
  if (b.recordedReceiver == p && b.recordedFlightSerial == b.flightSerial) return true;
  return b.kicker != nullptr && g_aiEngine.designatedReceiver == p;
}

// The next touch point and tick: the scheduled touch, else the recorded landing of the ball.
bool nextTouch(Vec3* point, int32_t* tick) {
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    for (AiPlayer* q : t->players)
      if (q != nullptr && AiPlayer::GetScheduledTouch(q, tick, point)) return true;
  }
  return false;
}

bool endTest(AiPlayer* p, float offsideZ) {
  AiTeam* t = p->team;
  const AiPlayer* holder = g_ballSim.holder;
  if (!inPlay() || p->role == 0 || p->controller != nullptr || (holder != nullptr && holder->role == 0) ||
      !TEAM_hasPossession(t))
    return true;
  const RunToPointOrder& r = p->runOrder;
  const AiPlayer* toucher = g_ballSim.lastToucher;
  const bool kindOk = r.kind == 5 || r.kind == 6 || r.kind == 1 || toucher == nullptr || toucher->team == t;
  const bool holderOk = holder != nullptr || !isNextOnBall(p);
  const bool distOk = r.kind == 6 || distXZ(p->actor->position, r.target) >= 32.0f;
  if (!(kindOk && holderOk && distOk)) return true;
  if (toucher != nullptr && AiPlayer::IsKickQueued(const_cast<AiPlayer*>(toucher))) return false;
  if (!namedByLastKick(p)) {
    // He would stand offside.
    const float a35 = AiPlayer::GetAttributeScaled(p, 35, false);
    float margin = std::fmin(std::fmax((1.0f - a35) * 96.0f + 24.0f, 24.0f), 120.0f) * 0.5f;
    if (r.kind == 3) margin *= 0.5f;
    const float attack = AiPlayer::GetAttackDirSign(p);
    if (p->actor->position.z * attack > std::fabs(offsideZ) + margin && !isNextOnBall(p)) return true;
  }
  const FieldGeometry& f = g_fieldGeometry;
  const Vec3& at = p->actor->position;
  if (!FIELD_isInsideMargin(&at, 8.0f)) return true;
  if (std::fabs(at.z) > f.halfLength - 336.0f && std::fabs(at.x) < 288.0f) return true;
  const int32_t minTicks = r.kind == 1 || r.kind == 2 ? 51 : 7;
  if (p->actionState.ticksInState < minTicks) return false;
  return RUN_isOnCollisionCourse(p);
}

bool playsMoveGroup(const AiPlayer* p) { return MOVEGROUP_playing(const_cast<AiPlayer*>(p)) != SEQUENCE_NONE; }

bool runsAsHeFaces(const AiPlayer* p) {
  return std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(p) - p->actor->heading)) <= 1.0f / 9.0f;
}

// The pull table's pair for the bearing of the opponent: the runner's half on him, the other half on the
// opponent, each at its body's run heading; both rest until their clip ends. False when the bin is empty.
bool playCrossingPair(AiPlayer* p, AiPlayer* o) {
  const float bearing = ANGLE_wrap(AiPlayer::GetHeadingToPlayer(p, o) - p->actor->heading);
  const JostleBin& bin = TRAP_pullTable.bins[ANGLE_toOctant(bearing)];
  if (bin.count <= 0) return false;
  const JostleRow& row = bin.rows[SIMRAND_get() % bin.count];
  Animation::MatchActor* mine = ACTION_actor(p);
  Animation::MatchActor* theirs = ACTION_actor(o);
  if (mine == nullptr || theirs == nullptr || Animation::SEQ_asCanned(row.carrierSequence) == nullptr ||
      Animation::SEQ_asCanned(row.defenderSequence) == nullptr)
    return false;
  mine->PlayClip(row.carrierSequence, PLAYER_bodyMoveHeading(p), 1.0f, 0.0f, 8.0f, row.carrierMirror != 0, nullptr,
                 nullptr, 0, row.carrierSequence->motion.blendCurve, 0);
  theirs->PlayClip(row.defenderSequence, PLAYER_bodyMoveHeading(o), 1.0f, 0.0f, 8.0f, row.defenderMirror != 0,
                   nullptr, nullptr, 0, row.defenderSequence->motion.blendCurve, 0);
  RunScratch& s = view(p);
  s.pairEndTick = now() + static_cast<int32_t>(row.carrierEndTime);
  s.pairPlaying = 1;
  PLAY_startPairClip(o, now() + static_cast<int32_t>(row.defenderEndTime));
  return true;
}

void endRun(AiPlayer* p) {
  p->runOrder.active = 0;
  p->runOrder.kind = 3;
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
}

// A kind-2 runner and the ball's holder heading into each other (their bearings add to under half a
// turn) whose next ten ticks of running end within 80 of each other: the team brain's carrier-lane
// avoidance re-plans this tick's target and speed. The order's own point is kept, so the run goes on
// once the holder has passed.
void avoidHolder(AiPlayer* p, Vec3* target, float* speed) {
  const AiPlayer* h = g_ballSim.holder;
  if (h == nullptr || h == p || h->actor == nullptr) return;
  const Vec3& at = p->actor->position;
  const Vec3& ht = h->actor->position;
  const float mine = PLAYER_bodyMoveHeading(p), theirs = PLAYER_bodyMoveHeading(h);
  const float a = std::fabs(ANGLE_wrap(ANGLE_headingXZ(&at, &ht) - mine));
  const float b = std::fabs(ANGLE_wrap(ANGLE_headingXZ(&ht, &at) - theirs));
  if (a + b >= 0.5f) return;
  Vec3 pa, ha;
  MATH_pointAtHeading(&at, 10.0f * PLAYER_bodySpeed(p), mine, &pa);
  MATH_pointAtHeading(&ht, 10.0f * PLAYER_bodySpeed(h), theirs, &ha);
  if (MATH_distSqXZ(&pa, &ha) < 80.0f * 80.0f) AIManager::AvoidCarrierLane(p, target, speed);
}

void ballSideRule(AiPlayer* p, Vec3* target) {
  const Vec3& ball = g_ballSim.livePos;
  if (AiPlayer::GetDistanceToBall(p) < 288.0f && std::fabs(target->x - ball.x) < 288.0f)
    target->x = ball.x - sign0(ball.x) * 384.0f;
}

}  // namespace

AiPlayer* RUN_findCrossingOpponent(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->team->opponent == nullptr || p->actor == nullptr) return nullptr;
  const Vec3& at = p->actor->position;
  if (!playsMoveGroup(p) || at.z * AiPlayer::GetAttackDirSign(p) >= 0.0f) return nullptr;
  if (now() - view(p).pairEndTick < 50) return nullptr;
  float d = 0.0f;
  AiPlayer* o = TEAM_findNearestPlayer(&at, p->team->opponent->index, SKIP_NOBODY, &d);
  if (o == nullptr || o->actor == nullptr || o->actionState.state != ACTIONSTATE_PLAY || d > 64.0f) return nullptr;
  if (!playsMoveGroup(o) || now() - PLAY_getPairEndTick(o) < 50) return nullptr;
  if (!runsAsHeFaces(p) || !runsAsHeFaces(o)) return nullptr;
  return g_simRandPeriodic[3].value % 100 > 69 ? o : nullptr;
}

bool AiPlayer::StartPhaseRun(AiPlayer* p, const Vec3* point) {
  if (p == nullptr || point == nullptr || p->actor == nullptr || p->team == nullptr || !inPlay()) return false;
  if (p->role == 0) {
    const int32_t side = p->team->side & 1;
    const bool ownThird = (p->actor->position.z - g_fieldGeometry.thirdLineZ[side] >= 0.0f) == (side == 1);
    if (ownThird) return false;
  }
  if (distXZ(p->actor->position, *point) < kMinRun) return false;
  p->runOrder.target = *point;
  p->runOrder.active = 1;
  p->runOrder.kind = 2;
  p->runOrder.onsideHoldTicks = 0;
  if (g_ballSim.holder != nullptr && g_ballSim.holder != p && g_ballSim.holder->team == p->team)
    AiPlayer::SetTimedCallback(p, AiPlayer::ArmUpGestureCallback, 5 + SIMRAND_get() % 30);
  // Entering a state sends the body to where it stands: the run's point is set after the entry, and the
  // state's first update runs with it.
  AiPlayer::SetActionState(p, ACTIONSTATE_PHASE_MOVE, false, 0, 0);
  BODY_setMoveTarget(p->actor, point, 1);
  if (p->stateUpdateFn != nullptr) p->stateUpdateFn(p);
  return true;
}

void AiPlayer::StartRunToPoint(AiPlayer* p, const Vec3* point, int32_t percent) {
  if (p == nullptr || point == nullptr || p->actor == nullptr || !inPlay() || p->role == 0 || p->controller != nullptr)
    return;
  const int32_t st = p->actionState.state;
  if (st == ACTIONSTATE_DRIBBLE || st == ACTIONSTATE_TRAP || st == 40 || st == ACTIONSTATE_KEEPER_SET_PIECE_KICK ||
      p->remainingMoveTicks != 0)
    return;
  if (distXZ(p->actor->position, *point) < kMinRun) return;
  p->runOrder.target = *point;
  p->runOrder.active = 1;
  p->runOrder.kind = 3;
  p->runOrder.onsideHoldTicks = AiPlayer::GetAttribute(p, 35, false) * percent / 100;
  // Entering a state sends the body to where it stands, so the run's target is set after the entry.
  AiPlayer::SetActionState(p, ACTIONSTATE_RUN_TO_POINT, false, 0, 0);
  BODY_setMoveTarget(p->actor, point, 1);
}

void RUNTOPOINT_update(AiPlayer* p) {
  if (p == nullptr || p->team == nullptr || p->actor == nullptr) return;
  RunScratch& s = view(p);
  float offsideZ = 0.0f;
  TEAM_getOffsideLine(p->team->index, &offsideZ);
  if (s.pairPlaying && now() == s.pairEndTick) {
    ACTION_playMoveGroup(p, ACTION_groupOf(p->phaseMoveGroup), 8.0f);
    s.pairPlaying = 0;
  }
  // The ball is his to take: the kick was meant for him, or his side sent him to the loose ball.
  if (namedByLastKick(p) || p->team->firstToBall == p) {
    AiPlayer::GainBallControl(p, 0);
    return;
  }
  if (s.pairPlaying) return;
  if (endTest(p, offsideZ)) {
    endRun(p);
    return;
  }
  if (AiPlayer* o = RUN_findCrossingOpponent(p); o != nullptr && playCrossingPair(p, o)) return;
  RunToPointOrder& r = p->runOrder;
  float speed = p->actor->desiredSpeed;
  float accel = 0.222f;
  Vec3 target = r.target;
  const Vec3 at = p->actor->position;
  const Vec3& ball = g_ballSim.livePos;
  const float top = AiPlayer::GetSpeedFactor(p);
  switch (r.kind) {
    case 1: {
      const float h = ANGLE_headingXZ(&at, &r.target);
      MATH_pointAtHeading(&at, 1920.0f, h, &target);
      speed = top;
      r.kind = 2;
      const Vec3& face = distXZ(at, target) < 144.0f || speed < 7.0f ? ball : target;
      ACTION_facePoint(p, &face);
      break;
    }
    case 2:
      ballSideRule(p, &target);
      ACTION_facePoint(p, distXZ(at, target) >= 144.0f ? &target : &ball);
      speed = top;
      avoidHolder(p, &target, &speed);
      break;
    case 5:
    case 6: {
      Vec3 touch;
      int32_t tick = -1;
      bool has = nextTouch(&touch, &tick);
      // Without a scheduled touch, a recorded kick's flight meets its next touch where it lands.
      if (!has && g_ballSim.recordedFlightSerial == g_ballSim.flightSerial) {
        const int32_t landing = BALL_getLandingTick(0);
        if (landing >= 0) {
          touch = *BALL_getLandingPos(0);
          tick = now() + landing - g_ballSim.flightAge;
          has = true;
        }
      }
      if (r.kind == 6 && (!has || tick - now() < 5)) {
        endRun(p);
        return;
      }
      if (AiPlayer* last = g_ballSim.lastToucher; last != nullptr && last->team == p->team) {
        p->lookMode = LOOK_OBJECT;
        p->lookPlayer = last;
        ACTION_facePoint(p, last->Position());
        ACTION_setFaceBallWhenSlow(p, false);
      }
      if (r.kind == 5) {
        RUN_pickSupportTarget(p, &target);
      } else {
        float h = ANGLE_headingXZ(&touch, &at);
        RUN_pickSupportHeading(p, &h);
        const float d = kCloseSupportDist.Get();
        MATH_pointAtHeading(&touch, d, h, &target);
      }
      speed = top;
      if (has && tick > now()) speed = std::fmin(top, distXZ(at, target) / static_cast<float>(tick - now()));
      break;
    }
    default: {
      const FieldGeometry& f = g_fieldGeometry;
      const float zl = f.halfLength - 288.0f;
      target.z = std::fmax(std::fmin(target.z, zl), -zl);
      if (g_ballSim.lastToucher != nullptr && !AiPlayer::IsKickQueued(g_ballSim.lastToucher)) ballSideRule(p, &target);
      speed = top;
      // The side's pass target runs on: the pass is his to meet.
      const PassEvaluator* ev = PassEvaluator::ForTeam(p->team->index);
      const bool passTarget = ev != nullptr && ev->receiver == p;
      if (!passTarget && std::fabs(at.z - offsideZ) < 48.0f && r.onsideHoldTicks > 0) {
        ACTION_facePoint(p, &ball);
        target.z = offsideZ;
        if (distXZ(at, target) < 64.0f) target.x -= 64.0f;
        speed = 1.5f;
        --r.onsideHoldTicks;
      }
      const float d = distXZ(at, target);
      ACTION_facePoint(p, d < 384.0f ? &ball : &target);
      accel = d > 1920.0f ? 0.05f : d > 960.0f ? 0.1f : 0.222f;
      break;
    }
  }
  target.y = 0.0f;
  FIELD_clampToPitch(&target);
  BODY_setMoveTarget(p->actor, &target, 1);
  AiPlayer::SetDesiredSpeed(p, speed);
  p->actor->acceleration = accel;
}

void RUNTOPOINT_exit(AiPlayer* p) {
  if (p == nullptr) return;
  ACTION_setFaceBallWhenSlow(p, true);
  p->lookMode = 1;
}
