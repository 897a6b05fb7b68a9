// IDLE_WALK (state 27): where the players not involved in a restart spend a stoppage. At entry the
// state plans a short script from the kind of stoppage and random draws (slow down, wait, walk a few
// paces toward a team-mate or a point, play a reaction clip, stop and face the focus point), then runs
// it step by step; once the script is used up the player waits until the state is left. When the ball
// is in play again, or for the restarts that need the players in their places, the player goes back
// to PLAY.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/idle_walk.h"
#include "ai/defence/keeper_record.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/rules/rules.h"

namespace {

using Animation::Sequence;

constexpr int32_t kReactionKind = 1;      // the bank's cell of reaction clips: canned clips ...
constexpr int32_t kReactionCategory = 9;  // ... of category 9
constexpr float kArrived = 32.0f;

// A uniform draw in [0, 1] from the match generator.
float uniform() { return static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f; }

bool isKeeper(const AiPlayer* p) { return p && p->team && p->team->goalkeeper == p; }
int32_t gameState() { return g_aiEngine.gameState; }

float speedOf(const AiPlayer* p) {
  const Vec3& v = p->actor->velocity;
  return MATH_sqrt(v.x * v.x + v.z * v.z);
}
float facingOf(const AiPlayer* p) { return ANGLE_wrap(p->actor->heading); }
float moveHeadingOf(const AiPlayer* p) {
  const Vec3& v = p->actor->velocity;
  return v.x == 0.0f && v.z == 0.0f ? facingOf(p) : MATH_atan2(v.x, v.z);
}
float headingTo(const Vec3& from, const Vec3& to) { return MATH_atan2(to.x - from.x, to.z - from.z); }
float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }
Vec3 ahead(const AiPlayer* p, float heading, float d) {
  const Vec3& at = *p->Position();
  return {at.x + MATH_sin(heading) * d, 0.0f, at.z + MATH_cos(heading) * d};
}

void setTarget(AiPlayer* p, const Vec3& at) { BODY_setMoveTarget(p->actor, &at, 1); }

// How far the body runs in ticks when it changes its present speed toward target at 0.4 a tick and
// then holds it.
float runDistance(const AiPlayer* p, int32_t ticks, float target) {
  const float s = speedOf(p), t = static_cast<float>(ticks);
  const float a = target < s ? -0.4f : 0.4f;
  const float tr = (target - s) / a;
  if (t < tr) return t * (s + 0.5f * a * t);
  return tr * (s + 0.5f * a * tr) + target * (t - tr);
}

// Where that run ends along the move heading.
Vec3 predictRun(const AiPlayer* p, float target, int32_t ticks) { return ahead(p, moveHeadingOf(p), runDistance(p, ticks, target)); }

// The run ends off the pitch: beyond a touch line, or within a margin of a goal line.
bool runsOffPitch(const AiPlayer* p, bool wide) {
  const Vec3 end = predictRun(p, speedOf(p) + 0.001f, 10);
  const FieldGeometry& f = g_fieldGeometry;
  return std::fabs(end.x) > f.halfWidth || std::fabs(end.z) > f.halfLength - (wide ? 160.0f : 64.0f);
}

// The body plays a clip of its own: a canned clip that is not one of the bank's idles (a reaction or
// stop clip, or what the state before left playing). The idle steps wait for it to end.
bool bodyPlaysOwnClip(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Sequence* s = a != nullptr ? a->GetCannedSequence() : nullptr;
  return s != nullptr && s->category != Animation::kIdleCategory;
}

// The body plays the clip the step started.
bool playsOwnClip(const AiPlayer* p, const IdleStep& s) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (a == nullptr || bank == nullptr || s.clip < 0) return false;
  return a->GetCurrentSequence() == bank->At(s.clip);
}

const Vec3& facePointOf(const IdleStep& s) { return s.hasFacePoint ? s.facePoint : g_stoppageFocusPoint; }

void turnToward(AiPlayer* p, float heading) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  const float facing = facingOf(p);
  a->wantedFacing = std::fabs(ANGLE_wrap(heading - facing)) < 0.25f ? heading : ANGLE_lerp(facing, heading, 0.05f);
}

float approach(float v, float goal, float step) { return v < goal ? std::fmin(v + step, goal) : std::fmax(v - step, goal); }

// ---------------------------------------------------------------------------------------------------
// Reaction clips

// The selector's direction bits become the one of the face point's direction from the facing.
uint32_t resolveDirection(const AiPlayer* p, uint32_t selector, const Vec3& face) {
  if ((selector & IDLE_SELECTOR_DIRECTIONS) != IDLE_SELECTOR_DIRECTIONS) return selector;
  const float turn = ANGLE_wrap(headingTo(*p->Position(), face) - facingOf(p));
  uint32_t bit = 0x8000000;
  if (std::fabs(turn) > 0.375f)
    bit = turn > 0.0f ? 0x4 : 0x8;
  else if (turn > 0.125f)
    bit = 0x1;
  else if (turn < -0.125f)
    bit = 0x2;
  return (selector & ~IDLE_SELECTOR_DIRECTIONS) | bit;
}

// A clip's motion speed: the ground its root covers over its length, per tick; negative for a clip that
// turns by more than a quarter turn (it ends going the other way). Not the bank's placement offset, which
// is 0 for any clip not placed against another: every clip then read as standing.
float clipSpeed(const Sequence* s) {
  const Animation::CannedSequence* c = Animation::SEQ_asCanned(s);
  const float length = Animation::SEQ_getEndTime(s);
  if (c == nullptr || length <= 0.0f) return 0.0f;
  float distance = 0.0f, direction = 0.0f;
  c->GetDisplacement(0.0f, length, 0.0f, false, &distance, &direction);
  const float v = distance / length;
  return std::fabs(c->GetHeadingChange(0.0f, length, false)) > 0.25f ? -v : v;
}

// The reaction clip of the cell carrying every bit of include and none of exclude whose speed is nearest
// the body's; -1 when none is near enough.
int32_t chooseClip(const AiPlayer* p, uint32_t include, uint32_t exclude, float* outSpeed) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr || include == 0) return -1;
  float body = speedOf(p);
  const float off = std::fabs(ANGLE_wrap(moveHeadingOf(p) - facingOf(p)));
  if (body > 1.0f && off > 0.15f && off < 0.35f) return -1;
  if (off > 0.35f) body = -body;
  int32_t best = -1;
  float bestDiff = 100.0f;
  for (Sequence* s = bank->FindFirst(kReactionKind, kReactionCategory, static_cast<int32_t>(include), true); s != nullptr;
       s = bank->FindNext()) {
    if ((s->flags & exclude) != 0) continue;
    const float v = clipSpeed(s);
    const float diff = std::fabs(v - body);
    if (diff < bestDiff) {
      bestDiff = diff;
      best = s->index;
      if (outSpeed) *outSpeed = v;
    }
  }
  return best;
}

bool playClip(AiPlayer* p, IdleStep& s) {
  Animation::MatchActor* a = ACTION_actor(p);
  Sequence* clip = Animation::g_globalSequenceBank ? Animation::g_globalSequenceBank->At(s.clip) : nullptr;
  if (a == nullptr || clip == nullptr) return false;
  a->PlayClip(clip, facingOf(p), 1.0f, 0.0f, IDLEWALK_stepBlendTime(&s), false, nullptr, nullptr, 0,
              clip->motion.blendCurve, 0);
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Step executors: each answers whether its step is finished.

float nextStepSpeed(const IdleScript& script) {
  const int32_t n = script.stepIndex + 1;
  if (n >= script.stepCount) return 0.0f;
  const IdleStep& s = script.steps[n];
  return s.kind == IDLESTEP_WALK ? s.speed : 0.0f;
}

bool runWait(AiPlayer* p, IdleScript& script) {
  if (bodyPlaysOwnClip(p)) return false;
  PlayerBody* b = p->actor;
  const float v = speedOf(p);
  const float heading = moveHeadingOf(p);
  setTarget(p, ahead(p, heading, 480.0f));
  const float step = v > 5.0f ? 0.07f : 0.02f;
  float want = approach(b->desiredSpeed, nextStepSpeed(script), step);
  if (want < 0.0f) want = 0.0f;
  if (want > b->maxSpeed) want = b->maxSpeed;
  if (isKeeper(p)) want = 0.0f;
  BODY_setDesiredSpeed(b, want);
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return false;
  const float facing = facingOf(p);
  if (v <= 3.0f) {
    // Walking slowly he keeps looking where he looks, whatever the step before turned him to.
    a->wantedFacing = facing;
  } else if (std::fabs(ANGLE_wrap(heading - facing)) < 0.25f) {
    a->wantedFacing = heading;
  } else {
    // Running well off his facing (backing away) he keeps his back to the way he goes.
    a->wantedFacing = ANGLE_lerp(facing, heading + 0.5f, 0.05f);
  }
  return false;
}

// The walking turn on the spot for a turn of a turns (positive to the left): 45, 90 or 135 degrees to
// the side of the turn.
const char* walkTurnClip(float a) {
  if (a > 0.0f) return a > 0.375f ? "WALK_TURN_135L" : a > 0.25f ? "WALK_TURN_90L" : "WALK_TURN_45L";
  return a < -0.375f ? "WALK_TURN_135R" : a < -0.25f ? "WALK_TURN_90R" : "WALK_TURN_45R";
}

// A slow body setting off toward a target well round from his facing turns on the spot first (the
// step's move heading is the body's as it sets off).
void turnOnTheSpot(AiPlayer* p, const IdleStep& s) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return;
  const float facing = facingOf(p);
  const float turn = ANGLE_wrap(headingTo(*p->Position(), s.target) - facing);
  if (std::fabs(turn) <= 0.208333f || speedOf(p) >= 3.0f || std::fabs(ANGLE_wrap(s.lastMoveHeading - facing)) > 0.305556f)
    return;
  Sequence* clip = ACTION_sequenceNamed(walkTurnClip(turn));
  if (clip == nullptr) return;
  a->PlayClip(clip, facing, s.speed <= 0.5f ? 0.6f : 0.8f, 0.0f, 10.0f, false, nullptr, nullptr, 0,
              clip->motion.blendCurve, 0);
}

bool runWalk(AiPlayer* p, IdleScript& script, IdleStep& s) {
  PlayerBody* b = p->actor;
  const float d = distXZ(*p->Position(), s.target);
  if (s.subStep == 0) {
    s.subStep = 1;
    if (speedOf(p) < 1.5f && d < kArrived) {
      setTarget(p, *p->Position());
      BODY_setDesiredSpeed(b, 0.0f);
      return true;
    }
    s.headingCorrection = ANGLE_wrap(headingTo(*p->Position(), s.target) - moveHeadingOf(p));
    s.lastMoveHeading = moveHeadingOf(p);
    turnOnTheSpot(p, s);
    // The arm goes up a few paces into the walk, not as he sets off.
    if (s.flag) AiPlayer::SetTimedCallback(p, AiPlayer::ArmUpGestureCallback, 20 + SIMRAND_get() % 10);
  }
  if (s.walkKind == IDLEWALK_TO_CORNER) {
    // A walk to the corner keeps its target on the near side of the goal post line.
    const float post = g_fieldGeometry.goalHalfWidth;
    if (std::fabs(s.target.x) < post) s.target.x = s.target.x < 0.0f ? -post : post;
  }
  s.headingCorrection *= std::fabs(s.headingCorrection) < 0.05f ? 0.7f : 0.975f;
  setTarget(p, s.target);
  float goal = s.speed;
  // While his run swings round he hardly gains speed.
  const float move = moveHeadingOf(p);
  float rate = std::fabs(ANGLE_wrap(move - s.lastMoveHeading)) < 0.0611111f ? 0.11f : 0.02f;
  s.lastMoveHeading = move;
  if (s.walkKind == IDLEWALK_STRAIGHT && std::fabs(s.headingCorrection) > 0.0277778f && goal > 1.4f) goal = 1.4f;
  if (s.walkKind == IDLEWALK_WITH_STOP) {
    goal *= 0.8f;
    rate = 0.25f;
  }
  BODY_setDesiredSpeed(b, approach(b->desiredSpeed, goal, rate));
  turnToward(p, headingTo(*p->Position(), s.target));
  script.speedDelta = -0.1f;
  return d < kArrived;
}

bool runClip(AiPlayer* p, IdleScript& script, IdleStep& s, uint32_t include, uint32_t exclude) {
  PlayerBody* b = p->actor;
  if (s.subStep == 0) {
    if (bodyPlaysOwnClip(p)) return false;
    s.clip = chooseClip(p, include & ~IDLE_SELECTOR_BLEND_MOVING, exclude, &s.speed);
    if (s.clip < 0) {
      turnToward(p, moveHeadingOf(p));
      return true;
    }
    s.subStep = 1;
  }
  if (s.subStep == 1) {
    const float v = speedOf(p);
    if (runsOffPitch(p, false) || (!isKeeper(p) && std::fabs(v - s.speed) > 0.3f && v >= 0.6f)) {
      script.speedDelta = v <= 1.0f ? -0.1f : -0.2f;
      BODY_setDesiredSpeed(b, std::fmax(0.0f, b->desiredSpeed + script.speedDelta));
      turnToward(p, headingTo(*p->Position(), facePointOf(s)));
      return false;
    }
    if (!playClip(p, s)) return true;
    s.subStep = 2;
    return false;
  }
  return !playsOwnClip(p, s);
}

bool runStopAndFace(AiPlayer* p, IdleScript& script, IdleStep& s) {
  static const uint32_t kInclude[5] = {0x80000, 0, 0, 0, 0x100000};
  static const uint32_t kExclude[5] = {0, 0x100000, 0x980000, 0x880000, 0};
  PlayerBody* b = p->actor;
  const int32_t mode = script.stopMode >= 0 && script.stopMode < 5 ? script.stopMode : 2;
  if (s.subStep == 0) {
    const int32_t coast = 30 + SIMRAND_get() % 10;
    setTarget(p, predictRun(p, 0.0f, coast));
    s.subStep = 1;
  }
  BODY_setDesiredSpeed(b, approach(b->desiredSpeed, 0.0f, 0.2f));
  const float face = headingTo(*p->Position(), facePointOf(s));
  if (s.subStep == 1) {
    // Coasting he turns with his run; the stop clip then turns him to the face point.
    turnToward(p, moveHeadingOf(p));
    if (speedOf(p) > 0.6f) return false;
    uint32_t include = kInclude[mode] | (mode == 4 && speedOf(p) > 0.1f ? IDLE_SELECTOR_BLEND_MOVING : 0);
    include |= resolveDirection(p, IDLE_SELECTOR_DIRECTIONS, facePointOf(s));
    s.clip = chooseClip(p, include, kExclude[mode], &s.speed);
    s.subStep = s.clip >= 0 && playClip(p, s) ? 2 : 3;
    return false;
  }
  turnToward(p, face);
  if (s.subStep == 2 && playsOwnClip(p, s)) return false;
  return speedOf(p) < 0.1f && std::fabs(ANGLE_wrap(face - facingOf(p))) < 0.05f;
}

bool runWalkToPlayer(AiPlayer* p, IdleStep& s) {
  PlayerBody* b = p->actor;
  const AiPlayer* q = IDLEWALK_stepPlayer(&s);
  if (q == nullptr || q->actor == nullptr) return true;
  const float side = ANGLE_wrap(q->actor->heading + 0.25f);
  const Vec3& at = *q->Position();
  const Vec3 target{at.x + MATH_sin(side) * 27.2f, 0.0f, at.z + MATH_cos(side) * 27.2f};
  const float d = distXZ(*p->Position(), target);
  if (s.subStep == 0) {
    s.subStep = 1;
    if (speedOf(p) < 1.5f && distXZ(*p->Position(), at) < kArrived) return true;
    BODY_setDesiredSpeed(b, 9.5f);
  }
  setTarget(p, target);
  const float speed = speedOf(q) >= 3.0f ? 9.5f : 1.5f + 8.0f * std::fmin(0.00125f * d, 1.0f);
  BODY_setDesiredSpeed(b, speed);
  if (Animation::MatchActor* a = ACTION_actor(p)) a->SetHeadTarget(&at, false, 0.25f, 0.25f);
  return d < kArrived;
}

bool runStep(AiPlayer* p, IdleScript& script) {
  IdleStep& s = script.steps[script.stepIndex];
  if (s.duration > 0 && script.stepTick >= s.duration) return true;
  switch (s.kind) {
    case IDLESTEP_WAIT: return runWait(p, script);
    case IDLESTEP_WALK: return runWalk(p, script, s);
    case IDLESTEP_CLIP:
      return runClip(p, script, s, resolveDirection(p, s.selector, facePointOf(s)), 0);
    case IDLESTEP_STOP_AND_FACE: return runStopAndFace(p, script, s);
    case IDLESTEP_WALK_TO_PLAYER: return runWalkToPlayer(p, s);
    default: return true;
  }
}

// ---------------------------------------------------------------------------------------------------
// Planning

// The kind of stoppage: the game state, or the state before it while the ball is merely dead.
int32_t stoppageKind() {
  const AiEngineState& e = g_aiEngine;
  int32_t k = e.gameState;
  if (k == AI_GS_STOPPAGE || (e.previousGameState == AI_GS_SHOOTOUT_KICK && k != AI_GS_PERIOD_START)) k = e.previousGameState;
  return k;
}

// The players the match recorded for the stoppage: the last kicker, the foul's or offside's two, the
// scorer.
struct Recorded {
  AiPlayer* kicker;
  AiPlayer* first;
  AiPlayer* second;
};
Recorded recorded() {
  Recorded r{g_ballSim.kicker, nullptr, nullptr};
  const CurrentFoul& f = g_rules.foul;
  const int32_t k = stoppageKind();
  if (k == AI_GS_SETPIECE_A || k == AI_GS_SETPIECE_B) {
    r.first = f.offender;
    r.second = f.victim;
  } else if (k == AI_GS_SETPIECE_C) {
    // The goal's credit: the own-goal scorer, and the scorer (the same player when he put it into
    // his own net with nobody of the other side to credit).
    r.first = g_aiEngine.ownGoalScorer;
    r.second = g_aiEngine.scorer;
  }
  return r;
}

AiPlayer* nearestTeamMate(const AiPlayer* p, const AiPlayer* of) {
  if (of == nullptr || of->team == nullptr) return nullptr;
  AiPlayer* best = nullptr;
  float bestD = 1e30f;
  for (int32_t i = 0; i < TEAM_countedPlayers(of->team); ++i) {
    AiPlayer* q = of->team->players[i];
    if (q == nullptr || q == of || q == p || q->actor == nullptr) continue;
    const float d = distXZ(*q->Position(), *of->Position());
    if (d < bestD) {
      bestD = d;
      best = q;
    }
  }
  return best;
}

bool sameSide(const AiPlayer* a, const AiPlayer* b) { return a && b && a->team == b->team; }

// The stoppage plan: answers whether it made steps.
bool stoppagePlan(AiPlayer* p, IdleScript& script) {
  const int32_t before = script.stepCount;
  const Recorded r = recorded();
  const int32_t k = stoppageKind();
  const Vec3& at = *p->Position();
  switch (k) {
    case AI_GS_THROWIN:
    case AI_GS_CORNER:
    case AI_GS_GOALKICK:
      if (p == r.kicker) {
        IDLEWALK_clearSteps(&script);
        if (p->actionState.previousState == ACTIONSTATE_PENALTY_TAKER_B)
          IDLEWALK_addWait(&script, 0);
        else
          IDLEWALK_addSequence(&script, uniform() < 0.8f ? 0x420100 : 0x500000, nullptr, 0);
      } else if (sameSide(p, r.kicker)) {
        AiPlayer* mate = nearestTeamMate(p, r.kicker);
        if (mate != nullptr && distXZ(at, *mate->Position()) > 160.0f) {
          if (uniform() < 0.6f)
            IDLEWALK_addWalkToPlayer(&script, mate, 0);
          else
            IDLEWALK_addSequence(&script, 0x600000, nullptr, 0);
        } else {
          IDLEWALK_addSequence(&script, p->actionState.previousState == ACTIONSTATE_PENALTY_KEEPER ? 0x2480000 : 0x500000,
                               nullptr, 0);
        }
      } else if (distXZ(at, g_aiEngine.restartSpot) < 640.0f && r.kicker && distXZ(at, *r.kicker->Position()) > 640.0f) {
        IDLEWALK_addWalk(&script, &g_aiEngine.restartSpot, IDLEWALK_WITH_STOP, 1.7f, false, 0);
      } else if (SIMRAND_get() % 10 > 6) {
        IDLEWALK_addSequence(&script, 2, nullptr, 0);
      }
      break;
    case AI_GS_SHOOTOUT_KICK:
    case AI_GS_LATE_PLAY:
      if (p == r.first)
        IDLEWALK_addSequence(&script, r.first == r.second ? 0x2480000 : 0x2500000, nullptr, 0);
      else if (r.first && !sameSide(p, r.first) && !isKeeper(p))
        IDLEWALK_addSequence(&script, r.first == r.second ? 0x500000 : 0x480000, nullptr, 0);
      break;
    case AI_GS_SETPIECE_A:
      if (p == r.first) {
        if (uniform() < 0.4f && r.second)
          IDLEWALK_addWalk(&script, r.second->Position(), IDLEWALK_WITH_STOP, 1.1f, false, 0);
        else
          IDLEWALK_addSequence(&script, 0x600000, nullptr, 0);
      } else if (p == r.second) {
        if (r.first) IDLEWALK_addWalk(&script, r.first->Position(), IDLEWALK_WITH_STOP, 1.1f, false, 0);
      } else if (r.second && nearestTeamMate(nullptr, r.second) == p && distXZ(at, *r.second->Position()) < 480.0f) {
        if (uniform() < 0.6f && r.first)
          IDLEWALK_addWalk(&script, r.first->Position(), IDLEWALK_WITH_STOP, 1.1f, false, 0);
        else
          IDLEWALK_addSequence(&script, 0x600000, nullptr, 0);
      }
      break;
    case AI_GS_SETPIECE_B:
      if (p == r.first) {
        if (uniform() < 0.25f) {
          const Vec3 touch{at.x < 0.0f ? -g_fieldGeometry.halfWidth : g_fieldGeometry.halfWidth, 0.0f, at.z};
          IDLEWALK_addWalk(&script, &touch, IDLEWALK_WITH_STOP, 1.1f, false, 0);
        } else {
          IDLEWALK_addWalk(&script, &g_ballSim.livePos, IDLEWALK_WITH_STOP, 1.1f, false, 0);
        }
      } else if (r.first && !sameSide(p, r.first) && isKeeper(p)) {
        IDLEWALK_addFlaggedSequence(&script, nullptr, 3, true, 0);
      }
      break;
    case AI_GS_SETPIECE_C:
      if (g_aiEngine.practiceMode == 0 && p == r.second) {
        if (r.first != r.second) {
          const FieldGeometry& f = g_fieldGeometry;
          Vec3 corner{(at.x < 0.0f ? -1.0f : 1.0f) * (f.halfWidth - 144.0f), 0.0f,
                      (at.z < 0.0f ? -1.0f : 1.0f) * (f.halfLength - 144.0f)};
          if (uniform() < 0.3f) corner = {(at.x + corner.x) * 0.5f, 0.0f, (at.z + corner.z) * 0.5f};
          IDLEWALK_addWalk(&script, &corner, IDLEWALK_TO_CORNER, 9.5f, uniform() < 0.8f, 0);
          IDLEWALK_addSequence(&script, 0x400020, nullptr, 0);
        } else {
          IDLEWALK_addSequence(&script, 0x420100, nullptr, 0);
        }
      }
      break;
    default: break;
  }
  return script.stepCount > before;
}

// The secondary plan: always ends with a stop-and-face step.
bool secondaryPlan(AiPlayer* p, IdleScript& script) {
  const Recorded r = recorded();
  const int32_t k = stoppageKind();
  const FieldGeometry& f = g_fieldGeometry;
  if (k == AI_GS_SHOOTOUT_KICK) {
    const float own = p->team && p->team->side == 1 ? f.halfLength : -f.halfLength;
    const Vec3 line{0.0f, 0.0f, isKeeper(p) ? 0.0f : own};
    IDLEWALK_addWalk(&script, &line, IDLEWALK_STRAIGHT, 9.5f, false, 0);
  } else if (k == AI_GS_SETPIECE_C && r.second) {
    const bool near = sameSide(p, r.second) && (distXZ(*p->Position(), *r.second->Position()) < 640.0f ||
                                                nearestTeamMate(nullptr, r.second) == p);
    if (near && p != r.second) {
      IDLEWALK_addWalkToPlayer(&script, r.second, 0);
      IDLEWALK_addSequence(&script, 0x400020, nullptr, 0);
    } else if (!isKeeper(p)) {
      if (SIMRAND_get() % 3 == 0 || distXZ(*p->Position(), *r.second->Position()) > 800.0f) {
        if (sameSide(p, r.first)) {
          script.stopMode = 0;
          IDLEWALK_addSequence(&script, 0x480000, nullptr, 0);
        } else {
          script.stopMode = uniform() < 0.5f ? 3 : 4;
        }
      } else {
        IDLEWALK_addSequence(&script, 0x500000, nullptr, 0);
      }
    }
  } else {
    // The side that caused the stoppage: the foul's (offside's) recorded player's at a foul or an
    // offside, else the last kicker's; at a throw-in and a foul only with the ball deep in the half
    // that side attacks.
    const AiPlayer* causer = k == AI_GS_SETPIECE_A || k == AI_GS_SETPIECE_B ? r.first : r.kicker;
    if ((k == AI_GS_THROWIN || k == AI_GS_SETPIECE_A) && causer != nullptr &&
        g_ballSim.livePos.z * AiPlayer::GetAttackDirSign(causer) <= 800.0f)
      causer = nullptr;
    const bool causing = causer && sameSide(p, causer);
    const float u = uniform();
    if (causing && u < 0.4f) {
      IDLEWALK_clearSteps(&script);
      script.stopMode = 4;
    } else if (causing && u < 0.9f) {
      script.stopMode = 3;
    } else if (!causing && u < 0.2f) {
      IDLEWALK_clearSteps(&script);
      script.stopMode = 0;
    } else if (!causing && u < 0.6f) {
      script.stopMode = 1;
    } else {
      script.stopMode = 2;
      if (runsOffPitch(p, true)) IDLEWALK_clearSteps(&script);
    }
  }
  IDLEWALK_addFlaggedSequence(&script, nullptr, script.stopMode, false, 0);
  return true;
}

// The walk point: a keeper's beside his goal mouth, an outfield player's anywhere round the centre.
Vec3 walkPoint(const AiPlayer* p) {
  if (isKeeper(p)) {
    const FieldGeometry& f = g_fieldGeometry;
    const float x = p->Position()->x < 0.0f ? -320.0f : 320.0f;
    const float z = f.halfLength - 240.0f;
    return {x, 0.0f, p->team->side == 0 ? -z : z};
  }
  const float x = static_cast<float>(SIMRAND_range(0, 2400) - 1200);
  const float z = static_cast<float>(SIMRAND_range(0, 4000) - 2000);
  return {x, 0.0f, z};
}

void plan(AiPlayer* p, IdleScript& script) {
  const int32_t prev = p->actionState.previousState;
  Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && prev != ACTIONSTATE_PENALTY_TAKER && prev != ACTIONSTATE_PENALTY_TAKER_B &&
      prev != ACTIONSTATE_PENALTY_KEEPER)
    a->SetEventHandler(nullptr, nullptr);
  AiPlayer::EndArmUpGesture(p);
  p->actor->moveTargetMode = 1;
  p->actor->headingSnap = 0;
  const float v = speedOf(p);
  if (v <= 0.1f) {
    setTarget(p, *p->Position());
    BODY_setDesiredSpeed(p->actor, 0.0f);
  } else {
    setTarget(p, ahead(p, moveHeadingOf(p), v * 120.0f * 0.5f));
    BODY_setDesiredSpeed(p->actor, v);
  }
  script = IdleScript{};
  script.speedDelta = -0.1f;
  const int32_t gs = gameState();
  if (g_aiEngine.practiceMode == 0) {
    if (gs == AI_GS_SETPIECE_A || gs == AI_GS_SETPIECE_B || gs == AI_GS_LEVEL || gs == AI_GS_WON) {
      const int32_t wait = 10 + SIMRAND_get() % 10;
      IDLEWALK_addWait(&script, wait);
    }
    script.planKind = 0;
    if (stoppagePlan(p, script)) {
      script.planKind = 1;
    } else {
      if (!runsOffPitch(p, false)) {
        const Vec3 to = g_ballSim.holder ? *g_ballSim.holder->Position() : g_ballSim.livePos;
        const float f = std::fmin(0.0003125f * distXZ(*p->Position(), to), 1.0f);
        const float u1 = uniform(), u2 = uniform();
        const int32_t wait = static_cast<int32_t>(f * 60.0f * u1 + 5.0f * u2 + 10.0f * f);
        if (wait > 8) IDLEWALK_addWait(&script, wait);
      }
      if (secondaryPlan(p, script)) script.planKind = 2;
    }
  }
  const Vec3 point = walkPoint(p);
  if (uniform() < 0.3f)
    IDLEWALK_addWalk(&script, &point, IDLEWALK_STRAIGHT, 0.9f, false, SIMRAND_range(15, 50));
  else
    IDLEWALK_addWait(&script, SIMRAND_range(20, 60));
  const float u = uniform();
  IDLEWALK_addWalk(&script, &point, IDLEWALK_STRAIGHT, u < 0.4f ? 1.7f : u < 0.7f ? 1.1f : 5.1f, false, 0);
  script.stepIndex = 0;
  script.stepTick = 0;
  p->actionState.ticksInState = 0;
  p->actionState.phase = 1;
}

}  // namespace

void IDLEWALK_update(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  switch (gameState()) {
    case AI_GS_IN_PLAY:
    case AI_GS_GOALKICK:
    case AI_GS_SHOOTOUT_KICK:
    case AI_GS_FREEKICK:
    case AI_GS_THROWIN:
    case AI_GS_CORNER: AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0); return;
    default: break;
  }
  // An idling keeper has no save to make: a plan left from before the stoppage is dropped.
  if (isKeeper(p)) {
    GK_setSavePlanned(p, 0);
    GK_setMoveCommitted(p, 0);
  }
  IdleScript* script = IDLEWALK_scriptOf(p);
  if (script == nullptr) return;
  if (p->actionState.phase == 0) plan(p, *script);
  while (script->stepIndex < script->stepCount) {
    if (!runStep(p, *script)) {
      script->stepTick += 1;
      return;
    }
    script->stepIndex += 1;
    script->stepTick = 0;
  }
  // The script is used up: the player waits until the state is left.
  if (IDLEWALK_addWait(script, 0) == nullptr) {
    // A full script is replaced by its endless wait.
    IDLEWALK_clearSteps(script);
    IDLEWALK_addWait(script, 0);
  }
  script->stepTick = 0;
  runStep(p, *script);
}
