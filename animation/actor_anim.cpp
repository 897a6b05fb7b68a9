/*
 * Plays sequences for one actor through a channel and turns the result into local poses and world
 * joint matrices. A step advances the channel, runs a transition if the pending instance ends
 * inside that step, then flips a pair of tick poses so the last tick stays readable. World
 * matrices are lazy: the first request in a tick captures a sample, and joints are evaluated only
 * as far as a caller asks. The pose handle is scratch shared by the sampling paths, so a sample
 * has to be used before the next one clears it. Actors also link into one global list, which lets
 * outstanding poses be finished in a single pass.
 */
#include "animation/actor_anim.h"

#include <cstring>
#include <new>

#include "animation/part_eval.h"
#include "animation/sequence.h"
#include "platform/memory/mem.h"

namespace Animation {

namespace {
int32_t g_actorSerial = 0;
ActorAnim* g_firstActor = nullptr;
// The body's joints are all a joint transform or a world pose reads (the evaluation below keeps only the
// body part and puts the face and hands in their default pose), so the sample leaves out the face and
// hand layers: building their nodes was a fifth of the sample's cost, for nothing.
constexpr int32_t kBodyOnly = 0;
}  // namespace

ActorAnim::ActorAnim(void* context, int32_t skeleton) : m_context(context), m_skeleton(skeleton) {
  m_serial = g_actorSerial++;
  m_poseHandle = POSE_allocHandle(context, static_cast<uint32_t>(skeleton));
  m_defaultTransition = &ActorAnim::DefaultTransition;
  SEQ_makeInstance<SequenceChannel>(&m_channel, context);
  // Update and the destructor both accept a null cache, so a failed allocation here leaves the
  // actor usable by them.
  if (void* mem = MEM_allocalign("Animation::ActorAnimHandleList", sizeof(ActorAnimHandleList), 16, 0, 0)) {
    m_handleCache = new (mem) ActorAnimHandleList();
    m_handleCache->Create(context);
  }
  // Reads the root state from the channel, so it has to follow SEQ_makeInstance above.
  CopyPosition();
  m_nextActor = g_firstActor;
  if (g_firstActor != nullptr) g_firstActor->m_previousActor = this;
  g_firstActor = this;
}

ActorAnim::~ActorAnim() {
  // Only the list head has no previous actor, so the global pointer moves just in that case.
  if (m_previousActor != nullptr) m_previousActor->m_nextActor = m_nextActor;
  else if (g_firstActor == this) g_firstActor = m_nextActor;
  if (m_nextActor != nullptr) m_nextActor->m_previousActor = m_previousActor;
  // Built with placement new in MEM_allocalign memory, so it is torn down by hand: contents,
  // destructor, then the block.
  if (m_handleCache != nullptr) {
    m_handleCache->Destroy();
    m_handleCache->~ActorAnimHandleList();
    MEM_free(m_handleCache);
    m_handleCache = nullptr;
  }
  if (m_localPose != nullptr) POSE_freePose(m_context, m_localPose);
  m_localPose = nullptr;
  if (m_poseHandle != nullptr) {
    POSE_clearHandle(m_context, m_poseHandle);
    POSE_freeHandle(m_context, m_poseHandle);
  }
  m_poseHandle = nullptr;
  m_deferred.instance.Reset();
  m_pending.Reset();
  m_channel.Reset();
}

// Actors already alive keep their serials, so numbers can repeat after a reset.
void ActorAnim::ResetSerialCounter() { g_actorSerial = 0; }

void ActorAnim::CopyPosition() {
  if (SequenceChannel* c = Channel()) std::memcpy(m_position, c->GetRootState(), sizeof(m_position));
}

// Writes the channel as well as the local copy; otherwise the CopyPosition at the end of the next
// Update would bring the old position back.
void ActorAnim::SetPosition(const float rootState[3]) {
  if (SequenceChannel* c = Channel()) c->SetRootState(rootState);
  std::memcpy(m_position, rootState, sizeof(m_position));
}

float ActorAnim::GetHeading() const {
  SequenceChannel* c = Channel();
  return c != nullptr ? SEQ_wrap(c->GetHeading()) : 0.0f;
}

float ActorAnim::GetTargetHeading() const {
  SequenceChannel* c = Channel();
  return c != nullptr ? c->TargetHeading() : 0.0f;
}

void ActorAnim::SetHeading(float heading) {
  if (SequenceChannel* c = Channel()) c->SetHeading(heading);
}

// Starts an instance at once, or stores the request in m_deferred when called from inside a
// transition handler, where Update picks it up afterwards. Either way the returned bank is that of
// the requested instance, and null if the instance is empty or has no sequence.
SequenceBank* ActorAnim::Play(const InstanceRef& instance, float heading, float blendTime, TransitionHandler handler,
                              void* handlerObject, uint32_t userData, int32_t curve, int32_t rootMode) {
  heading = SEQ_wrap(heading);
  if (m_inHandler) {
    // The handler's own answer wins; this request is used only when it returns nothing, and then
    // replays without its root mode.
    m_deferred.heading = heading;
    m_deferred.blendTime = blendTime;
    m_deferred.instance = instance;
    m_deferred.handler = handler;
    m_deferred.handlerObject = handlerObject;
    m_deferred.userData = userData;
    m_deferred.curve = curve;
  } else {
    m_transitionHandler = handler;
    m_pending = instance;
    if (SequenceChannel* c = Channel()) c->Play(instance, heading, blendTime, curve, rootMode);
    m_userData = userData;
    m_handlerObject = handlerObject;
  }
  Sequence* s = instance ? instance->GetSequence() : nullptr;
  return s != nullptr ? s->GetBank() : nullptr;
}

// Unlike Play, this never looks at m_inHandler, so it replaces the pending instance immediately.
void ActorAnim::Cut(const InstanceRef& instance, TransitionHandler handler, void* handlerObject, uint32_t userData,
                    bool keepHeading) {
  m_transitionHandler = handler;
  m_pending = instance;
  if (SequenceChannel* c = Channel()) c->Cut(instance, keepHeading);
  m_userData = userData;
  m_handlerObject = handlerObject;
}

// Divides dt at the end of the pending instance. With 0.02 left and dt 0.05, the first step is
// 0.02, the remainder 0.03 and the end is crossed. The test is strict, so exactly dt left does not
// cross, and with nothing pending the huge limit keeps ordinary steps whole.
void ActorAnim::SplitStep(float dt) {
  const float left = m_pending ? m_pending->TimeLeft() : 3.4028235e38f;
  if (left < dt) {
    m_firstStep = left;
    m_crossesEnd = 1;
    m_remainder = dt - left;
  } else {
    m_firstStep = 0.0f;
    m_remainder = dt;
    m_crossesEnd = 0;
  }
}

// The first update reaches the end and switches instance, so the remainder already plays the new
// one. Only the second flips the tick poses, once per step, and it must run even when no end is
// crossed.
void ActorAnim::Step(float dt) {
  SplitStep(dt);
  Update(m_firstStep, true);
  Update(m_remainder, false);
}

// Carries on with the pending instance's successor, using that instance's own blend-out time and
// curve. With nothing pending the result is empty, and blend time and curve keep the caller's
// values.
InstanceRef* ActorAnim::DefaultTransition(InstanceRef* result, ActorAnim* actor, InstanceRef* pending, float* heading,
                                          float* blendTime, int32_t* curve, NextHandler*, void*) {
  *heading = actor->GetHeading();
  if (pending != nullptr && *pending) {
    *blendTime = (*pending)->BlendOut();
    *curve = (*pending)->BlendCurve();
    (*pending)->Successor(result);
  } else {
    result->Reset();
  }
  return result;
}

void ActorAnim::Update(float dt, bool transition) {
  if (m_handleCache != nullptr) m_handleCache->Age();
  SequenceChannel* channel = Channel();
  if (dt > 0.0f && channel != nullptr) channel->Advance(dt);
  if (!transition) {
    // This tick's pose becomes last tick's as it is (computed or not); a tick that asked for none leaves
    // none.
    m_hasPrevious = m_ticks[m_now].sampled;
    m_now ^= 1;
    m_ticks[m_now].sampled = false;
  } else if (m_crossesEnd) {
    float heading = GetHeading();
    float blendTime = m_pending ? m_pending->BlendOut() : 0.0f;
    int32_t curve = m_pending ? m_pending->BlendCurve() : 0;
    NextHandler next = {nullptr};
    InstanceRef result;
    if (m_transitionHandler != nullptr) {
      // While this is set, a Play made by the handler lands in m_deferred instead of changing the
      // channel under the transition.
      m_inHandler = 1;
      m_deferred.instance.Reset();
      m_transitionHandler(&result, this, &m_pending, &heading, &blendTime, &curve, &next, m_handlerObject);
      m_inHandler = 0;
      // The deferred request brings its own handler, object and user data, so these replace the
      // ones the finished instance had.
      if (!result && m_deferred.instance) {
        heading = m_deferred.heading;
        blendTime = m_deferred.blendTime;
        result = m_deferred.instance;
        next.handler = m_deferred.handler;
        m_handlerObject = m_deferred.handlerObject;
        m_userData = m_deferred.userData;
        curve = m_deferred.curve;
      }
      m_deferred.instance.Reset();
    }
    if (!result) m_defaultTransition(&result, this, &m_pending, &heading, &blendTime, &curve, &next, m_handlerObject);
    // next.handler began as null, so a custom handler serves one transition unless it names a
    // follower or a deferred Play supplied one.
    m_transitionHandler = next.handler;
    Play(result, heading, blendTime, next.handler, m_handlerObject, m_userData, curve, 0);
  }
  CopyPosition();
}

// The returned handle belongs to the actor and holds this sample only until the next clear.
PoseHandle* ActorAnim::Sample(int32_t flags) {
  POSE_clearHandle(m_context, m_poseHandle);
  if (SequenceChannel* c = Channel()) c->Sample(m_poseHandle, m_handleCache, flags);
  return m_poseHandle;
}

// The pose is allocated on first use, overwritten by later calls and freed by the destructor, so
// callers must not free it. It is null if the allocation fails.
Pose* ActorAnim::GetLocalPose(int32_t flags) {
  if (m_localPose == nullptr) m_localPose = POSE_allocPose(m_context);
  Sample(flags);
  if (m_localPose != nullptr) POSE_evaluate(m_context, m_poseHandle, m_localPose, flags != 0, 0.0f);
  return m_localPose;
}

void ActorAnim::ReleaseSample() { POSE_clearHandle(m_context, m_poseHandle); }

// Takes a fresh sample rather than using the tick poses. If no pose can be allocated, the outputs
// are left untouched.
void ActorAnim::GetJointTransform(int32_t joint, const Vec3* localPoint, Vec3* outPoint, float* outMatrix) {
  Sample(kBodyOnly);
  if (Pose* pose = POSE_allocPose(m_context)) {
    POSE_evaluate(m_context, m_poseHandle, pose, false, 0.05f);
    const Vec3 position = {m_position[0], m_position[1], m_position[2]};
    POSE_jointTransform(pose, joint, &position, localPoint, outPoint, outMatrix);
    POSE_freePose(m_context, pose);
  }
  ReleaseSample();
}

namespace {
constexpr float kWorldPoseTolerance = 0.05f;
constexpr int kLastBodyJoint = kBodyJoints - 1;
}  // namespace

void ActorAnim::SampleTick(TickPose* t) {
  t->sampled = true;
  t->ready = -1;
  // Kept with the sample because the joints may be evaluated after the actor has moved on, even in
  // the next tick.
  t->position = {m_position[0], m_position[1], m_position[2]};
  SequenceChannel* c = Channel();
  t->built = c == nullptr || !c->DeferChannelSample(&t->deferred);
  if (!t->built) {
    // The handle is left as a sample leaves it.
    ReleaseSample();
    return;
  }
  Sample(kBodyOnly);
  KeepSample(t);
}

// On success ready stays at -1 and the snapshot is evaluated on demand; otherwise ready jumps to
// the last body joint, which keeps later calls away from the snapshot.
void ActorAnim::KeepSample(TickPose* t) {
  if (!POSE_snapshot(m_poseHandle, &t->snapshot)) {
    // Too large a tree to keep: evaluated whole now, from the handle.
    if (Pose* pose = POSE_allocPose(m_context)) {
      POSE_evaluate(m_context, m_poseHandle, pose, false, kWorldPoseTolerance);
      POSE_worldMatrices(pose, &t->position, t->matrices);
      POSE_freePose(m_context, pose);
    }
    t->ready = kLastBodyJoint;
  }
  ReleaseSample();
}

void ActorAnim::ComputeJoints(TickPose* t, int lastJoint) {
  if (!t->built) {
    // The sample put off is built as Sample(kBodyOnly) would have built it then.
    t->built = true;
    POSE_clearHandle(m_context, m_poseHandle);
    t->deferred.Play(m_context, m_poseHandle, m_handleCache, kBodyOnly);
    KeepSample(t);
    // KeepSample may have evaluated the whole body already, in which case there is no snapshot to
    // read.
    if (t->ready >= lastJoint) return;
  }
  if (Pose* pose = POSE_allocPose(m_context)) {
    POSE_evaluateSnapshot(t->snapshot, pose, kWorldPoseTolerance, lastJoint);
    // Takes a count, not an index: lastJoint 5 asks for six matrices.
    POSE_worldJoints(pose, &t->position, lastJoint + 1, t->matrices);
    POSE_freePose(m_context, pose);
  }
  t->ready = lastJoint;
}

// The index is clamped to the body joints. Matrices past lastJoint may not belong to this tick,
// and the storage is reused once two steps have passed.
const float* ActorAnim::GetWorldJoints(int lastJoint) {
  if (lastJoint < 0) lastJoint = 0;
  if (lastJoint > kLastBodyJoint) lastJoint = kLastBodyJoint;
  TickPose& t = m_ticks[m_now];
  if (!t.sampled) SampleTick(&t);
  if (t.ready < lastJoint) ComputeJoints(&t, lastJoint);
  return t.matrices;
}

// Captures the sample without evaluating joints, which is enough for GetPreviousWorldPose to
// answer after the next step.
void ActorAnim::SampleThisTick() {
  TickPose& t = m_ticks[m_now];
  if (!t.sampled) SampleTick(&t);
}

const float* ActorAnim::GetWorldPose() { return GetWorldJoints(kLastBodyJoint); }

// Null when the last tick was never sampled. Otherwise missing joints are worked out now, from the
// sample and position stored then.
const float* ActorAnim::GetPreviousWorldPose() {
  if (!m_hasPrevious) return nullptr;
  TickPose& t = m_ticks[m_now ^ 1];
  if (t.ready < kLastBodyJoint) ComputeJoints(&t, kLastBodyJoint);
  return t.matrices;
}

// Completes both tick poses of each listed actor, after which none still depends on its snapshot
// or deferred sample. Ticks that were not sampled are skipped, not sampled here.
void ActorAnim::SettleSampledPoses() {
  for (ActorAnim* a = g_firstActor; a != nullptr; a = a->m_nextActor) {
    TickPose& now = a->m_ticks[a->m_now];
    if (now.sampled && now.ready < kLastBodyJoint) a->ComputeJoints(&now, kLastBodyJoint);
    TickPose& before = a->m_ticks[a->m_now ^ 1];
    if (a->m_hasPrevious && before.ready < kLastBodyJoint) a->ComputeJoints(&before, kLastBodyJoint);
  }
}

}  // namespace Animation
