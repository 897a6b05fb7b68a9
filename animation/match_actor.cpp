/*
 * Drives one body's locomotion on top of ActorAnim: where it heads, how fast, which way it faces,
 * and when it changes between move groups, turns, idles and clips. Update first reads the motion
 * back from the playing instance, then turns the wanted target and facing into goals, lets turns,
 * idles and group changes replace what plays, applies any slide, and steers a playing move group
 * just before the base update. Play keeps the flags, counters and instance references in step with
 * each new instance. Idles come from one table shared by all bodies, and game knowledge comes
 * through hooks that may be unset.
 */
#include "animation/match_actor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "animation/canned_instance.h"
#include "animation/branching_touch.h"
#include "animation/cine_ball.h"
#include "animation/contact.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/memory/mem.h"

namespace Animation {

// Entries hold raw pointers to the bank's sequences, so the table has to be rebuilt before further
// use once that bank is gone.
IdleEntry g_idleTable[kIdleTableSize];
int32_t g_idleCount = 0;

namespace {

MatchActorHooks g_hooks = {};

// Without a hook every draw is 0, which gives ChooseIdle a rate of 0.85, no mirroring and a start
// at 0.
uint32_t Random() { return g_hooks.random != nullptr ? g_hooks.random() : 0u; }

bool IsMoveGroup(const SequenceInstance* i) {
  return i != nullptr && i->TypeId() == MoveGroupInstance::StaticTypeId();
}

bool IsCanned(const SequenceInstance* i) {
  return i != nullptr && i->TypeId() == CannedSequenceInstance::StaticTypeId();
}

// Clips that play a canned timeline: the canned instance and the two contact instances.
bool IsClip(const SequenceInstance* i) {
  if (i == nullptr) return false;
  const uint32_t id = i->TypeId();
  return id == CannedSequenceInstance::StaticTypeId() || id == BlendedContactInstance::StaticTypeId() ||
         id == ContactPoleInstance::StaticTypeId();
}

bool IsIdle(const Sequence* s) { return s != nullptr && s->category == kIdleCategory; }

MoveGroupSequence* MoveGroupNamed(SequenceBank* bank, const char* name) {
  Sequence* s = bank != nullptr ? bank->FindByName(name) : nullptr;
  // The kind check is what permits the cast. A missing bank, a missing name or another kind gives
  // null, so users of the groups must cope with a body that has none.
  return s != nullptr && s->GetKind() == 6 ? static_cast<MoveGroupSequence*>(s) : nullptr;
}

TurnFilter* NewTurnFilter() {
  void* mem = MEM_allocalign("", sizeof(TurnFilter), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  // Built in place in memory from MEM_allocalign, so the destructor of MatchActor hands it to
  // MEM_free instead of deleting it.
  TurnFilter* f = new (mem) TurnFilter{};
  // In the order Step uses them: the smoothed error, the error itself and its change since the
  // last step.
  f->gains[0] = 0.1f;
  f->gains[1] = 0.05f;
  f->gains[2] = -0.05f;
  return f;
}

void PointAtHeading(const float* from, float distance, float heading, Vec3* out) {
  const Vec3 centre = {from[0], from[1], from[2]};
  MATH_pointAtHeadingXZ(&centre, distance, heading, out);
}

}  // namespace

// The struct is copied, so the caller's may go away afterwards; null clears all hooks.
void MATCHACTOR_setHooks(const MatchActorHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : MatchActorHooks{}; }

float MATH_approach(float value, float goal, float step) {
  // Moves by at most step and lands exactly on the goal: from 5 towards 10 by 2 gives 7, from 9
  // gives 10. The step must not be negative.
  return value + std::min(std::max(goal - value, -step), step);
}

float MATH_roundToStep(float value, float step) {
  // Rounds the magnitude and restores the sign, so halves go away from zero: -0.1 with step 0.0625
  // is 1.6 steps, rounds to 2 and gives -0.125.
  const float n = std::floor(std::fabs(value) / step + 0.5f) * step;
  return value < 0.0f ? -n : n;
}

float SEQ_getEndTime(const Sequence* sequence) {
  const CannedSequence* c = SEQ_asCanned(sequence);
  return c != nullptr ? c->GetEndTime() : 0.0f;
}

// Returns the turn to add, not the new heading. With the gains from NewTurnFilter and a zero
// state, an error of 0.1 smooths to 0.02 and gives 0.002 + 0.005 - 0.005 = 0.002. The state
// carries over between calls, so each heading needs its own filter.
float TurnFilter::Step(float current, float target, float limit) {
  const float e = SEQ_wrap(target - current);
  smoothed = SEQ_wrap((smoothed * 4.0f + e) * 0.2f);
  change = SEQ_wrap(e - previous);
  previous = e;
  const float out = gains[0] * smoothed + gains[1] * e + gains[2] * change;
  return SEQ_wrap(std::min(std::max(out, -limit), limit));
}

void HeadingSettle::Update(float h) {
  settled = 0;
  const float d = SEQ_wrap(h - heading);
  // A steady reading right after a changed one settles, because the change set count to 1. The
  // budget bounds the wait for a heading that keeps moving: after five changes it is 0, and the
  // sixth reading settles whatever its difference.
  if (std::fabs(d) < 0.0277778f || budget < 1) {
    if (count-- <= 1) {
      settled = 1;
      budget = 5;
    }
  } else {
    count = 1;
    --budget;
  }
  heading = h;
}

// ---------------------------------------------------------------- life

MatchActor::MatchActor(void* context, SequenceBank* bankIn) : ActorAnim(context, 0), bank(bankIn) {
  facingFilter = NewTurnFilter();
  moveHeadingFilter = NewTurnFilter();
  phaseMoveGroup = MoveGroupNamed(bank, "PHASE_MOVEGROUP");
  walkMoveGroup = MoveGroupNamed(bank, "PLAYER_WALK_MG");
  if (walkMoveGroup != nullptr) SEQ_makeInstance<MoveGroupInstance>(&moveGroupInstance, walkMoveGroup, 0.0f, speed, movePhase);
  // Hold the first instance apart: Play may drop the body's own reference.
  const InstanceRef first = moveGroupInstance;
  Play(first, facing, 0.0f, nullptr, nullptr, 0, 0, 0);
  // Names the running group although the walk group was just started; Update replaces it with the
  // group that really plays on its first step with a positive dt.
  currentMoveGroup = phaseMoveGroup;
}

MatchActor::~MatchActor() {
  if (facingFilter != nullptr) MEM_free(facingFilter);
  if (moveHeadingFilter != nullptr) MEM_free(moveHeadingFilter);
  facingFilter = moveHeadingFilter = nullptr;
  turnInstance.Reset();
  clipInstance.Reset();
  moveGroupInstance.Reset();
}

void MatchActor::SetHeading(float heading) {
  // The wanted facing moves too, otherwise the next Steer would turn the body back to the old one.
  facing = wantedFacing = heading;
  ActorAnim::SetHeading(heading);
}

void MatchActor::ReadInstance(const SequenceInstance* i) {
  // With no instance the last motion values stand, so a following move group can still be seeded
  // from them.
  if (i == nullptr) return;
  moveHeading = i->MoveDirection();
  speed = i->Speed();
  facing = i->GetHeading();
  movePhase = i->Phase();
  inClip = IsClip(i) ? 1 : 0;
}

SequenceBank* MatchActor::Play(const InstanceRef& instanceIn, float heading, float blendTime, TransitionHandler handler,
                               void* handlerObject, uint32_t userData, int32_t curve, int32_t rootMode) {
  const InstanceRef instance = instanceIn;  // the argument may be one of the body's own references
  SequenceBank* b = ActorAnim::Play(instance, heading, blendTime, handler, handlerObject, userData, curve, rootMode);
  ReadInstance(instance.Get());
  // ReadInstance leaves the flag alone for an empty instance, so it is cleared here.
  if (!instance) inClip = 0;
  moveGroupSteering = steerDuringBlend = faceBallInPlay = 1;
  const Sequence* s = instance ? instance->GetSequence() : nullptr;
  idleClip = IsIdle(s) ? 1 : 0;
  // The counters survive only a change to the walk group; anything else starts the waits for a
  // group switch or an idle afresh.
  if (s == nullptr || s != walkMoveGroup) switchCount = standCount = 0;
  // Only the reference matching what now plays is kept. This can release the instance the caller
  // passed in, which is why the local copy above is needed.
  if (inClip) moveGroupInstance.Reset();
  else clipInstance.Reset();
  CopyPosition();
  return b;
}

void MatchActor::PlayClip(Sequence* sequence, float heading, float rate, float startTime, float blendTime, bool mirror,
                          TransitionHandler handler, void* handlerObject, uint32_t userData, int32_t curve,
                          int32_t rootMode) {
  CannedSequence* c = SEQ_asCanned(sequence);
  // A sequence that is not canned, or an instance that can't be made, leaves the current play
  // running.
  if (c == nullptr || !SEQ_makeInstance<CannedSequenceInstance>(&clipInstance, c, rate, startTime, mirror)) return;
  const InstanceRef clip = clipInstance;
  Play(clip, heading, blendTime, handler, handlerObject, userData, curve, rootMode);
}

// ---------------------------------------------------------------- accessors

float MatchActor::GetMoveTurn() const { return SEQ_wrap(moveHeading - GetHeading()); }

const Vec3* MatchActor::GetVelocity() {
  // Asked once a tick; a body standing or running straight on keeps its heading's bits from tick to tick.
  const uint32_t bits = std::bit_cast<uint32_t>(moveHeading);
  // Comparing bits instead of floats lets even a NaN heading match itself; the kept flag covers
  // the first call, when no bits have been stored.
  if (!m_headingSinCos.kept || bits != m_headingSinCos.bits) {
    // One reduction for both, the same values as MATH_sin and MATH_cos.
    MATH_sincos(&moveHeading, &m_headingSinCos.s, &m_headingSinCos.c);
    m_headingSinCos.bits = bits;
    m_headingSinCos.kept = true;
  }
  velocity = {m_headingSinCos.s * speed, 0.0f, m_headingSinCos.c * speed};
  return &velocity;
}

void MatchActor::FacePoint(const Vec3* point) {
  // Takes effect at the next Steer, which copies it to the facing target that the filter follows.
  wantedFacing = MATH_atan2(point->x - m_position[0], point->z - m_position[2]);
}

void MatchActor::SetMoveTarget(const Vec3* point, int32_t mode) {
  // A nonzero mode makes Steer brake on arrival; with 0 the body keeps its desired speed past the
  // point.
  moveTargetMode = static_cast<uint8_t>(mode);
  moveTarget = {point->x, 0.0f, point->z};
}

float MatchActor::GetSequenceTime() const { return m_pending ? m_pending->GetTime() : 0.0f; }

Sequence* MatchActor::GetCurrentSequence() const { return m_pending ? m_pending->GetSequence() : nullptr; }

Sequence* MatchActor::GetCannedSequence() const {
  return IsCanned(m_pending.Get()) ? m_pending->GetSequence() : nullptr;
}

bool MatchActor::IsCannedMirrored() const {
  return IsCanned(m_pending.Get()) && static_cast<const CannedSequenceInstance*>(m_pending.Get())->Mirror();
}

// ---------------------------------------------------------------- update

void MatchActor::Update(float dt, bool transition) {
  // The instance may have changed its own motion since the last tick, and everything below steers
  // from these values.
  if (SequenceInstance* p = m_pending.Get()) {
    speed = p->Speed();
    movePhase = p->Phase();
    moveHeading = p->MoveDirection();
    facing = p->GetHeading();
    inClip = IsClip(p) ? 1 : 0;
  }
  // During a transition no new goals are set and no idle, turn or group change is started from
  // here.
  if (!transition) {
    Steer();
    UpdateIdleAndMoveGroup();
    TurnHead();
    Lean();
  }
  StepSlide(dt);
  // Read again, because the steering and idle steps above can have played something else.
  SequenceInstance* p = m_pending.Get();
  if (IsMoveGroup(p)) {
    // On a zero step a move group is left as it is, and a set skipSteering waits for the next real
    // step.
    if (dt <= 0.0f) return;
    // Adopts whatever group instance is playing, so the body's reference also follows one that
    // came from a handler or a successor.
    moveGroupInstance = m_pending;
    MoveGroupInstance* mg = static_cast<MoveGroupInstance*>(p);
    currentMoveGroup = mg->GetMoveGroup();
    speed = mg->Speed();
    moveHeading = mg->MoveDirection();
    facing = mg->GetFacing();
    SequenceChannel* c = Channel();
    // A turn being prepared holds steering off, so the group doesn't turn the body before the turn
    // clip does. With steerDuringBlend clear, steering also waits for a channel whose blend has
    // run out.
    if (!skipSteering && moveGroupSteering && !turnInstance &&
        (steerDuringBlend || (c != nullptr && c->BlendTimeLeft() <= 0.0f)))
      SteerMoveGroup(dt);
    // Good for one move-group step only; other instances leave it set.
    skipSteering = 0;
    ActorAnim::Update(dt, transition);
    if (m_pending) movePhase = m_pending->Phase();
  } else if (p != nullptr && g_hooks.isPrescription != nullptr && g_hooks.isPrescription(p)) {
    ActorAnim::Update(dt, transition);
    // The base update may have replaced or dropped the instance, so it is fetched and tested again
    // before being asked for its facing.
    SequenceInstance* q = m_pending.Get();
    if (q != nullptr && g_hooks.isPrescription(q)) {
      if (g_hooks.prescriptionFacing != nullptr) facing = g_hooks.prescriptionFacing(q);
      movePhase = q->Phase();
    }
  } else {
    ActorAnim::Update(dt, transition);
    if (m_pending) movePhase = m_pending->Phase();
  }
}

void MatchActor::SteerMoveGroup(float dt) {
  MoveGroupInstance* mg = static_cast<MoveGroupInstance*>(m_pending.Get());
  Vec3 ball;
  // A slow or slowing body faces the ball in place of its wanted facing; at speed 6 or more with a
  // target of 8 or more it keeps the target from Steer.
  if (faceBallInPlay && (speed < 6.0f || targetSpeed < 8.0f) && g_hooks.ballInPlay != nullptr &&
      g_hooks.ballInPlay(&ball))
    facingTarget = MATH_atan2(ball.x - m_position[0], ball.z - m_position[2]);
  // The limit is per call and not scaled by dt: a moving body turns at most 0.02, while one at
  // speed 1 or less is practically free to turn.
  const float limit = speed > 1.0f ? 0.02f : 1.0f;
  if (moveHeadingFilter != nullptr)
    moveHeading = SEQ_wrap(moveHeading + moveHeadingFilter->Step(moveHeading, moveHeadingTarget, limit));
  if (facingFilter != nullptr) facing = SEQ_wrap(facing + facingFilter->Step(facing, facingTarget, limit));
  // A nearly still body has no travel direction worth easing, so it sets off straight towards its
  // target.
  if (speed < 0.1f) moveHeading = moveHeadingTarget;
  speed = MATH_approach(speed, targetSpeed, dt * acceleration);
  mg->SetSpeed(speed);
  mg->SetFacing(facing);
  mg->SetTravelDirection(moveHeading);
  // Read back so that the body carries the speed the instance reports, which need not be the one
  // asked for.
  speed = mg->Speed();
}

void MatchActor::Steer() {
  const float dx = moveTarget.x - m_position[0], dz = moveTarget.z - m_position[2];
  const float d = MATH_sqrt(dx * dx + dz * dz);
  lastMoveTarget = moveTarget;
  moveHeadingTarget = MATH_atan2(dx, dz);
  facingTarget = SEQ_wrap(wantedFacing);
  targetSpeed = desiredSpeed;
  // Snapping keeps small target movements from changing the goals: 0.1 becomes 0.125 and stays
  // there up to about 0.156.
  if (quantiseHeadings) {
    facingTarget = MATH_roundToStep(facingTarget, 0.0625f);
    moveHeadingTarget = MATH_roundToStep(moveHeadingTarget, 0.0625f);
  }
  // At 86 units the cap is 80 * 0.00625 = 0.5 of maxSpeed; from 166 units outwards it is the whole
  // of it.
  if (moveTargetMode) {
    // Slow down over the last 166 units, to a stop within 6.
    const float cap = std::min(std::max(d - 6.0f, 0.0f) * 0.00625f, 1.0f) * maxSpeed;
    if (desiredSpeed > cap) targetSpeed = cap;
    // The exact 0 matters: UpdateIdleAndMoveGroup counts standing ticks only while the target
    // speed is not above 0.
    if (targetSpeed <= 0.1f) targetSpeed = 0.0f;
  }
  if (!skipSteering && (!inClip || idleClip) && turnClipsEnabled && d > turnMinDistance) {
    headingSettle.Update(moveHeadingTarget);
    // The turn is asked for again while the heading still changes, so the one finally played fits
    // the latest targets. Once settled, an instance already held is kept.
    if ((!headingSettle.settled || !turnInstance) && g_hooks.createTurn != nullptr)
      g_hooks.createTurn(&turnInstance, this, facingTarget, moveHeadingTarget, desiredSpeed);
    if (headingSettle.settled) {
      if (turnInstance) {
        const InstanceRef turn = turnInstance;
        float blendTime = 0.0f;
        int32_t curve = turn->BlendCurve();
        if (g_hooks.turnBlend != nullptr) g_hooks.turnBlend(turn.Get(), &blendTime, &curve);
        Play(turn, GetHeading(), blendTime, nullptr, nullptr, 0, curve, 0);
      }
      // Reset even when no turn was made, so the next tick starts a new wait for a steady heading.
      headingSettle.Reset();
      turnInstance.Reset();
    }
  } else {
    // Any condition failing abandons a prepared turn; keeping it would go on blocking
    // SteerMoveGroup in Update.
    headingSettle.Reset();
    turnInstance.Reset();
  }
}

void MatchActor::SetLocomotion(float dx, float dz, float duration, bool decay, bool profile) {
  // A slide lasts at least one tick, which also keeps the divisions below away from zero.
  duration = std::max(duration, 1.0f);
  slideVelocity = {dx / duration, 0.0f, dz / duration};
  slideTime = slideDuration = duration;
  slideDecay = decay ? 1 : 0;
  // Shorter slides stay at constant speed, since the profile needs room between its two end ticks;
  // 4.5 also keeps duration - 2 well above zero.
  slideProfile = profile && duration >= 4.5f ? 1 : 0;
  if (slideProfile) {
    // One tick at r at each end and e in between cover the plain slide's distance.
    const float r = duration < 7.0f ? 0.75f : 0.6f;
    // For 6 ticks r is 0.75 and e is 1 + 0.5 / 4 = 1.125, so the total is 2 * 0.75 + 4 * 1.125 = 6
    // plain ticks.
    const float e = 1.0f + 2.0f * (1.0f - r) / (duration - 2.0f);
    slideStartVelocity = slideEndVelocity = {r * slideVelocity.x, 0.0f, r * slideVelocity.z};
    slideMidVelocity = {e * slideVelocity.x, 0.0f, e * slideVelocity.z};
  }
}

void MatchActor::StepSlide(float dt) {
  if (dt <= 0.0f) return;
  float rest = dt;
  if (slideTime > 0.0f) {
    // The last step is cut to the time left, so a plain slide covers exactly the distance asked
    // for.
    const float step = std::min(dt, slideTime);
    Vec3 v = slideVelocity;
    if (slideProfile) {
      // The phase is told from the time left: still the full duration means the first tick, under
      // 1.05 means the last. This relies on steps of about one tick.
      if (std::fabs(slideTime - slideDuration) < 0.05f) v = slideStartVelocity;
      else if (slideTime < 1.05f) v = slideEndVelocity;
      else v = slideMidVelocity;
    }
    const float at[3] = {m_position[0] + v.x * step, m_position[1], m_position[2] + v.z * step};
    SetPosition(at);
    slideTime -= dt;
    rest = 1.0f - step;
  }
  // Decay starts when the timed part has ended. In one-tick steps a velocity of 2 drops to 1.5, 1,
  // 0.5 and 0, adding 3 units before the flag clears.
  if (slideDecay && rest > 0.0f) {
    slideVelocity.x = MATH_approach(slideVelocity.x, 0.0f, rest * 0.5f);
    slideVelocity.z = MATH_approach(slideVelocity.z, 0.0f, rest * 0.5f);
    const float at[3] = {m_position[0] + slideVelocity.x * rest, m_position[1], m_position[2] + slideVelocity.z * rest};
    SetPosition(at);
    if (std::fabs(slideVelocity.x) < 0.1f && std::fabs(slideVelocity.z) < 0.1f) slideDecay = 0;
  }
}

void MatchActor::SetHeadTarget(const Vec3* target, bool fromPose, float maxUp, float maxDown) {
  const float dx = target->x - m_position[0], dz = target->z - m_position[2];
  const float ax = std::fabs(dx), az = std::fabs(dz);
  // The larger side plus half the smaller approximates the length without a root: sides of 300 and
  // 400 give 550 where the exact length is 500.
  const float dist = ax + az - 0.5f * std::min(ax, az);
  const float heading = GetHeading();
  if (!fromPose) {
    headYawTarget = dx == 0.0f && dz == 0.0f ? heading : MATH_atan2(dx, dz);
    // Looking up is negative, hence the sign change and the lower bound of -maxUp.
    headPitchTarget = std::min(std::max(-MATH_atan2(target->y - eyeHeight, dist), -maxUp), maxDown);
  } else {
    // This path measures the head's own direction in the world joints and corrects both angles by
    // it, so the joints must hold a usable pose.
    const float* m = GetWorldJoints(5) + 5 * 16;  // the head
    const float o = MATH_atan2(m[1 * 4 + 2], m[2 * 4 + 2]);
    headYawTarget = dx == 0.0f && dz == 0.0f ? heading : SEQ_wrap(MATH_atan2(dx, dz) + heading - o + 0.25f);
    const float b = MATH_atan2(-m[0 * 4 + 1], m[0 * 4 + 0]) + 0.25f;
    headPitchTarget = -MATH_atan2(target->y - eyeHeight, dist) - b;
    // With the head joint low or the target close, the body looks straight ahead instead.
    if (m[3 * 4 + 1] < 48.0f || dist < 160.0f) {
      headYawTarget = heading;
      headPitchTarget = 0.0f;
    }
  }
  // Lasts until the next TurnHead, which clears it; a target has to be set again for every tick it
  // should hold.
  headTargetSet = 1;
}

void MatchActor::TurnHead() {
  const float heading = GetHeading();
  if (!(headTargetSet && headTracking)) {
    headYawTarget = heading;
    headPitchTarget = 0.0f;
  }
  // The target is a world heading but the stored yaw is relative to the body, so a turning body
  // keeps looking at the same place. The step is per call, not per unit of time.
  headYaw = MATH_approach(headYaw, SEQ_wrap(headYawTarget - heading), 0.02f);
  // The final range applies whatever limits SetHeadTarget was given.
  headPitch = std::min(std::max(MATH_approach(headPitch, headPitchTarget, 0.02f), -0.12f), 0.01f);
  if (SequenceChannel* c = Channel()) {
    c->Prefix()[0] = headYaw;
    c->Prefix()[1] = headPitch;
  }
  headTargetSet = 0;
}

void MatchActor::Lean() {
  // Handed to the channel before easing, so a lean just set arrives at full strength; the hold
  // then spares it the easing for one call.
  if (SequenceChannel* c = Channel()) c->Prefix()[2] = lean;
  if (!leanHold) lean = MATH_approach(lean, 0.0f, 0.004f);
  leanHold = 0;
}

// ---------------------------------------------------------------- idles and the walk/run switch

Sequence* MatchActor::GetChannelSequence(const MatchActor* body) {
  const SequenceChannel* c = body != nullptr ? body->Channel() : nullptr;
  return c != nullptr ? c->GetSequence() : nullptr;
}

void MatchActor::BuildIdleTable(SequenceBank* b) {
  g_idleCount = 0;
  if (b != nullptr) {
    // The table keeps the first 40 idles of the bank.
    for (Sequence* s = b->FindFirst(1, kIdleCategory, -1, false); s != nullptr && g_idleCount < kIdleTableSize;
         s = b->FindNext()) {
      const SequenceEvent* w = s->FindEvent(38);
      // Bit 0 is split off as the restricted mark, so ChooseIdle can't count it as a shared flag.
      // An idle without event 38 gets weight 0.
      g_idleTable[g_idleCount++] = {static_cast<uint8_t>(s->flags & 1u), s->flags & ~1u, w != nullptr ? w->Int(0) : 0, s};
    }
  }
  ActorAnim::ResetSerialCounter();
}

void MatchActor::ChooseIdle(InstanceRef* out, bool randomStart) {
  out->Reset();
  // The draw of 0 to 19 gives rates from 0.85 to 1.04.
  const float rate = 1.0f + (static_cast<float>(static_cast<int32_t>(Random() % 20u)) - 15.0f) * 0.01f;
  bool mirror = (Random() & 1u) != 0;
  const uint32_t f = idleFlags;
  // Idles marked 0x200, and those marked with any of the four special bits that make up 0x7800,
  // stay out unless the body's flags ask for such idles.
  uint32_t excluded = (f & 0x200u) ? 0u : 0x200u;
  if ((f & 0x7800u) == 0) excluded |= 0x7800u;
  auto counts = [&](const IdleEntry& e) {
    // An idle needs at least one flag in common with the body, so a body with no flags gets the
    // default idle.
    return ((f & 1u) || !e.restricted) && (e.flags & excluded) == 0 && (e.flags & f) != 0;
  };
  int64_t sum = 0;
  for (int32_t i = 0; i < g_idleCount; ++i)
    if (counts(g_idleTable[i])) sum += g_idleTable[i].weight;
  int64_t pick = sum > 0 ? static_cast<int64_t>(Random() % static_cast<uint64_t>(sum)) : 0;
  const IdleEntry* chosen = nullptr;
  for (int32_t i = 0; i < g_idleCount && chosen == nullptr; ++i) {
    if (!counts(g_idleTable[i])) continue;
    // Walks the weights until the draw is used up: with 3, 1 and 2 a draw of 3 leaves 0 after the
    // first and -1 after the second, which is chosen. A weight of 0 never makes it negative.
    pick -= g_idleTable[i].weight;
    if (pick < 0) chosen = &g_idleTable[i];
  }
  CannedSequence* clip;
  float start = 0.0f;
  if (chosen == nullptr) {
    clip = SEQ_asCanned(bank != nullptr ? bank->FindByName("DEFAULT_IDLE") : nullptr);
  } else {
    clip = SEQ_asCanned(chosen->sequence);
    const int32_t end = clip != nullptr ? static_cast<int32_t>(clip->GetEndTime()) : 0;
    if (randomStart && end > 0) start = static_cast<float>(Random() % static_cast<uint32_t>(end));
    // Flag 0x100 marks an idle that must play unmirrored.
    if (chosen->flags & 0x100u) mirror = false;
  }
  // A bank without the default idle has nothing to play here.
  if (clip != nullptr) SEQ_makeInstance<CannedSequenceInstance>(out, clip, rate, start, mirror);
}

void MatchActor::ChooseSpecialIdle(InstanceRef* out, int32_t set) {
  static const uint32_t kSets[4] = {0x800u, 0x1000u, 0x2000u, 0x4000u};
  switchCount = standCount = 0;
  const uint32_t kept = idleFlags;
  // Narrowing the flags to one special bit makes ChooseIdle accept only unrestricted idles
  // carrying it; the body's own flags come back below. Masking with 3 keeps any set number inside
  // the table.
  idleFlags = kSets[set & 3];
  ChooseIdle(out, false);
  idleFlags = kept;
}

InstanceRef* MatchActor::IdleTransition(InstanceRef* result, ActorAnim* actor, InstanceRef*, float*, float* blendTime,
                                        int32_t*, NextHandler* next, void*) {
  // Naming itself as the next handler lets one idle follow another until something else is played.
  next->handler = &MatchActor::IdleTransition;
  *blendTime = 20.0f;
  // Installed only by a MatchActor on itself.
  static_cast<MatchActor*>(actor)->ChooseIdle(result, false);
  return result;
}

void MatchActor::PlayMoveGroup(MoveGroupSequence* group, float heading, float blendTime) {
  if (group == nullptr) return;
  InstanceRef fresh;
  // Seeded with the present turn, speed and phase, so the new group takes up the motion where the
  // old one is.
  if (!SEQ_makeInstance<MoveGroupInstance>(&fresh, group, GetMoveTurn(), speed, movePhase)) return;
  moveGroupInstance = fresh;
  Play(fresh, heading, blendTime, nullptr, nullptr, 0, 0, 0);
}

void MatchActor::UpdateIdleAndMoveGroup() {
  // A body that is fast and means to stay so needs neither an idle nor the walk group; its
  // counters stay as they are.
  if (speed > 2.5f && targetSpeed > 2.5f) return;
  SequenceInstance* p = m_pending.Get();
  if (IsMoveGroup(p) && walkMoveGroup != nullptr && currentMoveGroup != nullptr) {
    const float walkMax = walkMoveGroup->GetMaxSpeed(GetMoveTurn());
    if (currentMoveGroup->Handle() == walkMoveGroup->Handle()) {
      // The wish for more speed must last 11 ticks in a row, since one tick without it clears the
      // count.
      switchCount = targetSpeed > 2.5f || walkMax < targetSpeed ? switchCount + 1 : 0;
      if (switchCount > 10) {
        PlayMoveGroup(phaseMoveGroup, GetHeading(), 8.0f);
        switchCount = standCount = 0;
      }
    } else if (idlesEnabled && phaseMoveGroup != nullptr && currentMoveGroup->Handle() == phaseMoveGroup->Handle()) {
      // Going back takes 31 ticks against 11 for leaving, so a target speed near the limit doesn't
      // make the body flip between groups.
      switchCount = targetSpeed < 2.5f || walkMax > targetSpeed ? switchCount + 1 : 0;
      if (switchCount > 30) {
        PlayMoveGroup(walkMoveGroup, GetHeading(), 8.0f);
        switchCount = standCount = 0;
      }
    }
  }
  const Sequence* playing = m_pending ? m_pending->GetSequence() : nullptr;
  if (targetSpeed <= 0.0f) {
    ++standCount;
  } else {
    standCount = 0;
    // A wish to move ends an idle at once, without waiting for its clip to finish.
    if (IsIdle(playing)) {
      PlayMoveGroup(walkMoveGroup, GetHeading(), 12.0f);
      switchCount = standCount = 0;
    }
  }
  // Read again because the walk group may just have replaced the idle.
  playing = m_pending ? m_pending->GetSequence() : nullptr;
  // Idles start only from the walk group, after more standing ticks than the current delay.
  if (idlesEnabled && standCount > idleDelay && !IsIdle(playing) && playing != nullptr && playing == walkMoveGroup) {
    InstanceRef idle;
    // The first idle cuts in at a random time with no blend, so bodies starting together don't
    // move in unison.
    if (firstIdle) {
      ChooseIdle(&idle, true);
      if (idle) Play(idle, GetHeading(), 0.0f, nullptr, nullptr, 0, 0, 0);
      firstIdle = 0;
    } else {
      ChooseIdle(&idle, false);
      if (idle) Play(idle, GetHeading(), 20.0f, nullptr, nullptr, 0, 0, 0);
    }
    // Play was given no handler, so the chain of idles is installed after it.
    SetEventHandler(&MatchActor::IdleTransition, nullptr);
    // The next wait is 60 to 559 ticks, cut below to the idle's end time when that is shorter.
    idleDelay = static_cast<int32_t>(Random() % 500u) + 60;
    const int32_t end = idle ? static_cast<int32_t>(SEQ_getEndTime(idle->GetSequence())) : idleDelay;
    if (end < idleDelay) idleDelay = end;
    standCount = 0;
  }
}

void MatchActor::ResetLocomotion(bool restart, MoveGroupSequence* runGroup, float blendTicks) {
  // With no delay, the first standing tick is already enough to start an idle.
  idleDelay = 0;
  firstIdle = 1;
  if (!restart) return;
  if (runGroup != nullptr) phaseMoveGroup = runGroup;
  clipInstance.Reset();
  if (walkMoveGroup != nullptr) {
    InstanceRef fresh;
    if (SEQ_makeInstance<MoveGroupInstance>(&fresh, walkMoveGroup, GetMoveTurn(), speed, movePhase)) {
      moveGroupInstance = fresh;
      Play(fresh, facing, blendTicks, nullptr, nullptr, 0, 0, 0);
    }
  }
  // Set after Play to name the running group until Update reads the one that is playing.
  currentMoveGroup = phaseMoveGroup;
}

void MatchActor::RestartMoveGroup() {
  // Only a canned clip is replaced. Update writes currentMoveGroup for move groups alone, so it
  // still names the group used before the clip.
  if (!IsCanned(m_pending.Get()) || currentMoveGroup == nullptr) return;
  InstanceRef fresh;
  if (!SEQ_makeInstance<MoveGroupInstance>(&fresh, currentMoveGroup, GetMoveTurn(), speed, movePhase)) return;
  moveGroupInstance = fresh;
  Play(fresh, facing, 0.0f, nullptr, nullptr, 0, 0, 0);
}

// ---------------------------------------------------------------- predictions

void MatchActor::PredictMove(int32_t ticks, Vec3* outPoint, float* outDistance, float* outHeading, float deceleration,
                             bool includeStop) {
  SequenceChannel* c = Channel();
  const float v = c != nullptr ? c->Speed() : 0.0f;
  if (deceleration < 0.01f) deceleration = 0.01f;
  // Stopping distance at constant deceleration: speed 6 and 0.5 give 36 / 1 = 36 units. The floor
  // above prevents a division by zero.
  const float stop = includeStop ? v * v / (2.0f * deceleration) : 0.0f;
  float distance, heading;
  SequenceInstance* p = m_pending.Get();
  const uint32_t type = p != nullptr ? p->TypeId() : 0;
  if (type == CannedSequenceInstance::StaticTypeId() || type == BranchingTouch::StaticTypeId() ||
      (type == ContactPoleInstance::StaticTypeId() && static_cast<ContactPoleInstance*>(p)->Pole() != nullptr)) {
    // What is left of the clip, from now to its playable end.
    const float now = p->GetTime();
    float direction = 0.0f;
    distance = 0.0f;
    if (type == ContactPoleInstance::StaticTypeId()) {
      const ContactPoleInstance* ci = static_cast<const ContactPoleInstance*>(p);
      ci->Pole()->GetDisplacement(ci->ContactValue(), now, ci->Pole()->GetEndTime(), now, false, &distance, &direction);
    } else {
      const CannedSequence* clip = SEQ_asCanned(p->GetSequence());
      // A playing clip's own samples: its root at its time and its heading there are the ones its last
      // step asked for, and the segments it has played whole are walked already.
      RootSampleMemo* memo =
          type == CannedSequenceInstance::StaticTypeId() ? static_cast<CannedSequenceInstance*>(p)->RootMemo() : nullptr;
      if (clip != nullptr) clip->GetDisplacement(now, clip->GetEndTime(), now, false, &distance, &direction, memo);
    }
    // The clip's direction is relative to the heading at the present time, so that heading is
    // added to get a world direction.
    heading = SEQ_wrap(p->GetHeading() + direction);
    // A fast canned move runs on past its clip.
    if (type == CannedSequenceInstance::StaticTypeId() && v > 7.0f)
      distance = 0.75f * (distance + static_cast<float>(ticks) * v + stop);
  } else {
    distance = static_cast<float>(ticks) * v + stop;
    heading = moveHeading;
  }
  if (outDistance != nullptr) *outDistance = distance;
  if (outHeading != nullptr) *outHeading = heading;
  if (outPoint != nullptr) PointAtHeading(m_position, distance, heading, outPoint);
}

void MatchActor::PredictPosition(float t, Vec3* outPoint, SequenceInstance* instance) {
  if (outPoint == nullptr) return;
  SequenceInstance* p = instance != nullptr ? instance : m_pending.Get();
  if (p == nullptr) {
    *outPoint = {m_position[0], m_position[1], m_position[2]};
    return;
  }
  const bool canned = IsCanned(p);
  if (canned || p->TypeId() == BlendedContactInstance::StaticTypeId()) {
    TimedSequenceInstance* ti = static_cast<TimedSequenceInstance*>(p);
    const float left = ti->TimeLeft();
    // Splits the time at the clip's end: for t = 30 with 20 left, 20 are taken from the clip and
    // 10 from what follows.
    const float part = std::min(t, left);
    const float rest = std::max(t - left, 0.0f);
    const float now = ti->GetTime();
    const bool mirror = ti->Mirror();
    float distance = 0.0f, direction = 0.0f, turn = 0.0f;
    if (canned) {
      const CannedSequence* clip = static_cast<CannedSequenceInstance*>(p)->Clip();
      clip->GetDisplacement(now, now + part, now, mirror, &distance, &direction);
      turn = clip->GetHeadingChange(now, now + part, mirror);
    } else {
      const BlendedContactInstance* bi = static_cast<const BlendedContactInstance*>(p);
      const BlendedContactSequence* seq = static_cast<const BlendedContactSequence*>(bi->GetSequence());
      seq->GetDisplacement(bi->ContactTick(), now, now + part, now, mirror, &distance, &direction);
      turn = seq->GetHeadingChange(bi->ContactTick(), now, now + part, mirror);
    }
    PointAtHeading(m_position, distance, SEQ_wrap(ti->GetHeading() + direction), outPoint);
    if (rest > 0.0f) {
      // The move group that follows carries on at its own speed (a trial instance, dropped after).
      InstanceRef next;
      ti->Successor(&next);
      // Another kind of successor adds nothing, and the prediction stays at the clip's end.
      if (IsMoveGroup(next.Get())) {
        const float root[3] = {outPoint->x, outPoint->y, outPoint->z};
        // Started where the clip will end, turned by the clip's own heading change, so that its
        // speed and direction are those after the clip.
        next->Start(root, SEQ_wrap(GetHeading() + turn));
        PointAtHeading(root, next->Speed() * rest, next->MoveDirection(), outPoint);
      }
    }
    return;
  }
  // Everything else is taken to go straight on at its present speed.
  PointAtHeading(m_position, p->Speed() * t, p->MoveDirection(), outPoint);
}

}  // namespace Animation
