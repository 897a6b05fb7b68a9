// The release of the ball (action state 30) and the searches of a run: a free running direction among
// the players near a point, and the best spot on the defending side's offside line for a through ball.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/team/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "ai/defence/defence_keys.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// The searches' weights and boxes (tunable files: keepers.ini and teamai.ini).
Tunable<float> kFosMaxAngle{"FOS_MAX_ANGLE"};
Tunable<float> kFosThreatX{"FOS_THREAT_DISTANCE_X"};
Tunable<float> kFosThreatZ{"FOS_THREAT_DISTANCE_Z"};
Tunable<float> kFsSpaceMod{"FS_SPACE_MOD"};
Tunable<float> kFsDistanceMod{"FS_DISTANCE_MOD"};
Tunable<float> kOflThreatX{"OFL_THREAT_DISTANCE_X"};
Tunable<float> kOflThreatZ{"OFL_THREAT_DISTANCE_Z"};
Tunable<float> kOflBoxThreatX{"OFL_BOX_THREAT_DISTANCE_X"};
// Bound with its neighbours so the tunable file's key is known, though no rule of the searches reads it.
[[maybe_unused]] Tunable<float> kOflBoxThreatZ{"OFL_BOX_THREAT_DISTANCE_Z"};
Tunable<float> kOflBoxGoalPostZ{"OFL_BOX_THREAT_GOAL_POST_Z"};
Tunable<float> kOflSafeDistance{"OFL_EVAL_SAFE_DISTANCE"};
Tunable<float> kOflSpaceMod{"OFL_SPACE_MOD"};
Tunable<float> kOflTowardGoalMod{"OFL_TOWARD_GOAL_MOD"};
Tunable<float> kOflAvailTimeMod{"OFL_AVAIL_TIME_MOD"};

int32_t now() { return g_aiEngine.matchTick; }

// An angle in turns brought into [0, 1).
float unit(float a) {
  const float r = a - std::floor(a);
  return r >= 1.0f ? 0.0f : r;
}

// Up to 11 values in ascending order: a value within 0.0001 of one already there is not added, and when
// the list is full the largest values are the ones dropped.
struct GapList {
  static constexpr int32_t kCapacity = TEAM_PLAYERS;
  float values[kCapacity];
  int32_t count = 0;

  void Add(float v) {
    int32_t at = 0;
    while (at < count && values[at] < v) ++at;
    if ((at < count && values[at] - v < 0.0001f) || (at > 0 && v - values[at - 1] < 0.0001f)) return;
    if (at == kCapacity) return;
    const int32_t last = count < kCapacity ? count : kCapacity - 1;
    for (int32_t i = last; i > at; --i) values[i] = values[i - 1];
    values[at] = v;
    if (count < kCapacity) ++count;
  }
};

// Calls f for every player of both teams on the pitch.
template <typename F>
void eachPlayer(F&& f) {
  for (int32_t team = 0; team < 2; ++team) {
    AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i)
      if (AiPlayer* q = t->players[i]; q != nullptr && q->actor != nullptr) f(q);
  }
}

// The touch a through ball is played to: the scheduled touch, else, while the ball is in the recorded
// kick's flight, where and when that kick was meant to arrive (a pass along the ground has no landing,
// yet its receiver's spot is known); false without either.
bool touchPoint(Vec3* point, int32_t* tick) {
  if (BALL_getScheduledTouch(nullptr, tick, point)) return true;
  const BallSim& b = g_ballSim;
  if (b.recordedFlightSerial != b.flightSerial) return false;
  *point = b.recordedTarget;
  *tick = b.recordedArrivalTick;
  return true;
}

}  // namespace

bool ANGLE_inArc(float from, float to, float angle) {
  if (from < to) return angle > from && angle < to;
  if (from > to) return angle > from || angle < to;
  return false;
}

bool FIELD_isHeadingTowardsBox(const Vec3* point, float heading, int32_t side) {
  if (point == nullptr) return false;
  const float z = side == 1 ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
  const Vec3 left{-1056.0f, 0.0f, z};
  const Vec3 right{1056.0f, 0.0f, z};
  float a = unit(ANGLE_headingXZ(point, &left));
  float b = unit(ANGLE_headingXZ(point, &right));
  if (side != 1) std::swap(a, b);
  return ANGLE_inArc(a, b, unit(heading));
}

int32_t RUN_findFreeDirection(AiPlayer* p, const Vec3* point, float heading, float* outHeading) {
  if (p == nullptr || point == nullptr) return -1;
  const float h = unit(heading);
  const float maxAngle = kFosMaxAngle.Get();
  const float start = unit(h - maxAngle);
  const float end = unit(h + maxAngle);
  const BallSim& b = g_ballSim;
  GapList gaps;
  eachPlayer([&](AiPlayer* q) {
    if (q == p || q == b.holder || q == b.lastToucher || q->remainingMoveTicks != 0) return;
    const Vec3& at = *q->Position();
    if (!(std::fabs(at.x - point->x) < kFosThreatX.Get()) || !(std::fabs(at.z - point->z) < kFosThreatZ.Get())) return;
    const float toHim = unit(ANGLE_headingXZ(point, &at));
    if (ANGLE_inArc(start, end, toHim)) gaps.Add(unit(toHim - start));
  });
  if (gaps.count == 0) return 0;
  // The gaps between the arc's start, the players' headings and the arc's end, as offsets from the start.
  float bounds[GapList::kCapacity + 2];
  int32_t n = 0;
  bounds[n++] = 0.0f;
  for (int32_t i = 0; i < gaps.count; ++i) bounds[n++] = gaps.values[i];
  bounds[n++] = unit(end - start);
  float best = 0.0f;
  float chosen = h;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const float a = unit(start + bounds[i]);
    float bEnd = unit(start + bounds[i + 1]);
    if (bEnd < a) bEnd += 1.0f;
    const float mid = unit(a + (bEnd - a) * 0.5f);
    // The turn from the heading to the gap's middle is measured the short way round: a gap whose
    // middle lies across 0 from the heading is as near as one on the same side.
    const float turn = std::fabs(ANGLE_wrap(h - mid));
    const float score = kFsSpaceMod.Get() * (bEnd - a) + kFsDistanceMod.Get() * std::fabs(0.51f - turn);
    if (score > best) {
      best = score;
      chosen = mid;
    }
  }
  if (outHeading != nullptr) *outHeading = chosen;
  return 1;
}

float RUN_scoreOffsideGap(AiPlayer* runner, const Vec3* runnerPosition, const Vec3* candidate, float halfGap,
                          float inversePitchWidth, float ticks, float inverseTicks, const Vec3* touch) {
  float score = kOflSafeDistance.Get() * kOflSpaceMod.Get() * halfGap;
  if (ticks < 1.0f || runnerPosition == nullptr || candidate == nullptr) return score;
  const float pitchWidth = inversePitchWidth > 0.0f ? 1.0f / inversePitchWidth : 0.0f;
  const float x = std::fabs(candidate->x);
  const bool wideTouch = touch != nullptr && std::fabs(touch->x) > kWingX.Get();
  score += kOflTowardGoalMod.Get() * (wideTouch ? x : pitchWidth - x) * inversePitchWidth;
  const float top = runner != nullptr && runner->actor != nullptr ? runner->actor->maxSpeed : 0.0f;
  if (top > 0.0f) {
    const float r = std::round(std::sqrt(MATH_distSqXZ(runnerPosition, candidate)) / top);
    if (r < ticks) score += (ticks - r) * kOflAvailTimeMod.Get() * inverseTicks;
  }
  return score;
}

void RUN_chooseOffsideLineSpot(AiPlayer* runner, Vec3* out) {
  if (out == nullptr) return;
  *out = {0.0f, 0.0f, 0.0f};
  if (runner == nullptr || runner->team == nullptr) return;
  const FieldGeometry& f = g_fieldGeometry;
  float line = 0.0f;
  TEAM_getOffsideLine(runner->team->index, &line);
  Vec3 touch = g_ballSim.livePos;
  int32_t touchTick = now();
  touchPoint(&touch, &touchTick);
  const Vec3& at = *runner->Position();
  const float dir = AiPlayer::GetAttackDirSign(runner);
  float xLo, xHi, zLo, zHi;
  float runZ = line;
  if (std::fabs(touch.z) <= kOflBoxGoalPostZ.Get() || std::fabs(at.x) > kWingX.Get()) {
    xLo = at.x - kOflThreatX.Get();
    xHi = at.x + kOflThreatX.Get();
    zLo = line - kOflThreatZ.Get();
    zHi = line + kOflThreatZ.Get();
    // A touch beyond the line (further from the halfway line) is where the run goes.
    if ((touch.z - line) * dir > 0.0f) runZ = touch.z;
  } else {
    xLo = -kOflBoxThreatX.Get();
    xHi = kOflBoxThreatX.Get();
    const float goal = dir * f.halfLength;
    const float inner = goal - dir * 2.0f * kOflThreatZ.Get();
    zLo = std::fmin(goal, inner);
    zHi = std::fmax(goal, inner);
    const float deep = goal - dir * kOflThreatZ.Get();
    if ((deep - line) * dir > 0.0f) runZ = deep;
  }
  runZ -= dir * AiPlayer::GetAttributeScaled(runner, 35, false) * 80.0f;
  xLo = std::fmax(xLo, -f.halfWidth);
  xHi = std::fmin(xHi, f.halfWidth);
  GapList gaps;
  eachPlayer([&](AiPlayer* q) {
    if (q == runner || q->remainingMoveTicks != 0) return;
    const Vec3& p = *q->Position();
    if (p.x > xLo && p.x < xHi && p.z > zLo && p.z < zHi) gaps.Add(p.x);
  });
  const float t = static_cast<float>(touchTick - now());
  const float inverse = t >= 1.0f ? 1.0f / t : 0.0f;
  const float width = 2.0f * f.halfWidth;
  const float inverseWidth = width > 0.0f ? 1.0f / width : 0.0f;
  float bounds[GapList::kCapacity + 2];
  int32_t n = 0;
  bounds[n++] = xLo;
  for (int32_t i = 0; i < gaps.count; ++i) bounds[n++] = gaps.values[i];
  bounds[n++] = xHi;
  float best = 0.0f;
  float bestX = 0.0f;
  for (int32_t i = 0; i + 1 < n; ++i) {
    const float mid = (bounds[i] + bounds[i + 1]) * 0.5f;
    const Vec3 candidate{mid, 0.0f, runZ};
    const float score = RUN_scoreOffsideGap(runner, &at, &candidate, mid - bounds[i], inverseWidth, t, inverse, &touch);
    if (score > best) {
      best = score;
      bestX = mid;
    }
  }
  *out = {bestX, 0.0f, runZ};
}

// ---------------------------------------------------------------------------------------------------
// The release of the ball (state 30)

namespace {

// The state's work area (zeroed at entry).
struct ReleaseScratch {
  uint8_t wasCarrying;
  uint8_t noChallenge;
  uint8_t hasPendingTouch;
  uint32_t pendingTouch;       // CARRIER_sequenceRef of the touch's clip
  int32_t pendingSerial;       // the flight serial when the touch was made
  int32_t pendingContactTick;  // the clip's ball-contact tick
};
static_assert(sizeof(ReleaseScratch) <= ACTION_SCRATCH_BYTES);

ReleaseScratch& release(AiPlayer* p) { return *reinterpret_cast<ReleaseScratch*>(p->scratch); }

constexpr float kChallengeSpeed = 6.0f;
constexpr float kChallengeReach = 48.0f;
constexpr float kMoveGroupBlend = 8.0f;

// The time into the body's current move (0 without one).
float moveTime(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr && a->Pending() ? a->Pending()->GetTime() : 0.0f;
}

bool playsMoveGroup(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  return a != nullptr && a->Pending() && a->Pending()->Kind() == 6;
}

// Back to play, the body going on with his locomotion move group.
void playOnWithMoveGroup(AiPlayer* p) {
  if (!playsMoveGroup(p)) ACTION_playMoveGroup(p, ACTION_groupOf(p->actor->locomotionGroup), kMoveGroupBlend);
  AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
}

Animation::InstanceRef* RELEASE_onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                          float*, float*, int32_t*, Animation::NextHandler*, void* object) {
  // Nothing is chosen here: the finished move's own successor continues.
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (p != nullptr && p->actionState.state == ACTIONSTATE_RELEASE_BALL) {
    p->actionState.phase = 1;
    p->actionState.ticksInState = 0;
  }
  return result;
}

void releasePhase0(AiPlayer* p) {
  ReleaseScratch& s = release(p);
  PlayerActionState& st = p->actionState;
  if (p->runOrder.runOn != 0 && st.ticksInState > 14) {
    KICKBTN_startSupportRun(p);
    return;
  }
  AiPlayer* opponent = PLAYER_findNearestOpponent(p);
  if (s.wasCarrying != 0 && s.noChallenge == 0 && opponent != nullptr && opponent->actor != nullptr &&
      std::hypot(opponent->actor->velocity.x, opponent->actor->velocity.z) > kChallengeSpeed &&
      MATH_distSqXZ(p->Position(), opponent->Position()) <= kChallengeReach * kChallengeReach) {
    ContactOutcome outcome{};
    outcome.kind = 14;
    outcome.first = opponent;
    outcome.second = p;
    outcome.firstClass = 2;
    outcome.secondClass = 2;
    CONTACT_enterReaction(p, opponent, CONTACT_REACT_HIT, &outcome);
    return;
  }
  const BallSim& b = g_ballSim;
  if (moveTime(p) <= 2.0f && b.lastToucher != nullptr && AiPlayer::HasStruckBall(b.lastToucher) &&
      CONTACT_pickBallContactMove(p, false, false, false))
    return;  // the contact clip plays in FALLEN, which returns him to play
  if (s.hasPendingTouch == 0 || s.pendingSerial == b.flightSerial ||
      static_cast<float>(s.pendingContactTick) < moveTime(p) + 3.0f) {
    if (p->remainingMoveTicks > 0) {
      AiPlayer::SetMoveTarget(p, p->Position());
      return;
    }
    if (playsMoveGroup(p)) {
      st.phase = 1;
      st.ticksInState = 0;
    }
    return;
  }
  playOnWithMoveGroup(p);
}

void releasePhase1(AiPlayer* p) {
  if (p->runOrder.runOn != 0) {
    KICKBTN_startSupportRun(p);
    if (p->actionState.state != ACTIONSTATE_RELEASE_BALL) return;
  }
  const SetPlayState* play = SetPlayState::Instance();
  if ((play->phase != SETPLAY_TO_PARTNER && play->phase != SETPLAY_RETURNED) || play->initiator != p) {
    AiPlayer::SetActionState(p, ACTIONSTATE_PLAY, true, 0, 0);
    p->setPieceByte = 0;
    return;
  }
  if (release(p).hasPendingTouch != 0) p->contact.ballTouchLockoutTick = now() + 3;
  // The one-two's passer runs on to its run target (nothing when he is already there).
  AiPlayer::StartPhaseRun(p, &play->runTarget);
}

}  // namespace

void AiPlayer::StartReleaseBall(AiPlayer* p, bool wasCarrying, const Animation::Sequence* touch) {
  if (p == nullptr) return;
  AiPlayer::SetActionState(p, ACTIONSTATE_RELEASE_BALL, false, 0, 0);
  // Only a clip commits him: a running move group never ends (its time left is the largest float), so
  // counting it as a move to play out would hold a runner on the spot for twenty seconds.
  const float left = ACTION_committedTimeLeft(p);
  p->remainingMoveTicks = (left < 1000.0f ? static_cast<int32_t>(left) : 1000) + 1;
  ReleaseScratch& s = release(p);
  s.wasCarrying = wasCarrying ? 1 : 0;
  BallSim& b = g_ballSim;
  if (b.holder == p) BALL_release(p, true);
  if (b.lastToucher == p) BALL_setLastToucher(nullptr);
  if (b.animHolder == p) b.animHolder = nullptr;
  if (touch != nullptr) {
    const bool shielded = touch->category == 15 && (touch->flags & 0x1000u) != 0;
    if (shielded || (touch->GetKind() == 6 && (touch->flags & 0x200u) != 0)) s.noChallenge = 1;
    const Animation::SequenceEvent* contact = nullptr;
    // A touch that meets the ball low (below 32 high) may still be his to play after the release.
    if (touch->category == 15 && !shielded && touch->FindContactEvent(&contact) && contact->ContactZ() < 32) {
      s.hasPendingTouch = 1;
      s.pendingTouch = CARRIER_sequenceRef(touch);
      s.pendingSerial = b.flightSerial;
      s.pendingContactTick = contact->tick;
    }
  }
  if (Animation::MatchActor* body = ACTION_actor(p)) body->SetEventHandler(&RELEASE_onMoveEnd, p);
}

void RELEASEBALL_update(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  if (p->actionState.phase == 0)
    releasePhase0(p);
  else
    releasePhase1(p);
}
