// The animation controller of one animated person. It owns the person's sequence channel, remembers the
// instance it last started, splits each time step at the moment that instance ends so that the next one
// starts exactly there, asks a transition handler what to play next, keeps the root position in step
// with the channel, and turns the channel's output into a local pose or into world-space joint matrices
// on demand.
//
// Time is in simulation ticks, headings in turns wrapped to [-0.5, 0.5) (0 faces +Z), positions in
// pitch units, Y up. Game thread only.
#pragma once

#include <cstdint>

#include "animation/pose_handle.h"
#include "animation/pose_math.h"
#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"
#include "platform/math/vmath.h"

namespace Animation {

class ActorAnim;

struct NextHandler;

// Asked, when the pending instance ends, what to play next. It may change the heading, the blend time,
// the blend curve and the handler for the next instance (next->handler, null at the call); it returns
// `result` holding the instance to start next, or left null.
typedef InstanceRef* (*TransitionHandler)(InstanceRef* result, ActorAnim* actor, InstanceRef* pending,
                                          float* heading, float* blendTime, int32_t* curve, NextHandler* next,
                                          void* handlerObject);
struct NextHandler {
  TransitionHandler handler;
};

class ActorAnim {
 public:
  ActorAnim(void* context, int32_t skeleton);
  ActorAnim(const ActorAnim&) = delete;
  ActorAnim& operator=(const ActorAnim&) = delete;
  virtual ~ActorAnim();

  virtual void Update(float dt, bool transition);
  // Starts the instance through the channel; inside a transition handler the request is kept and only
  // used when the handler returns nothing. The bank of the instance's sequence, or null.
  virtual SequenceBank* Play(const InstanceRef& instance, float heading, float blendTime, TransitionHandler handler,
                             void* handlerObject, uint32_t userData, int32_t curve, int32_t rootMode);
  virtual PoseHandle* Sample(int32_t flags);
  virtual Pose* GetLocalPose(int32_t flags);
  virtual void ReleaseSample();
  // The world position of localPoint in the frame of a body joint (0-25), and the joint's world matrix
  // when outMatrix is given. Nothing is written for a joint outside the body.
  virtual void GetJointTransform(int32_t joint, const Vec3* localPoint, Vec3* outPoint, float* outMatrix);
  virtual void SetHeading(float heading);

  // Puts the instance into the channel without blending.
  void Cut(const InstanceRef& instance, TransitionHandler handler, void* handlerObject, uint32_t userData,
           bool keepHeading);
  void SetEventHandler(TransitionHandler handler, void* object) {
    m_transitionHandler = handler;
    m_handlerObject = object;
  }
  void SetEventObject(void* object) { m_handlerObject = object; }
  void SetPosition(const float rootState[3]);
  float GetHeading() const;
  float GetTargetHeading() const;

  // Splits dt at the end of the pending instance into FirstStep() and Remainder().
  void SplitStep(float dt);
  // SplitStep, then Update(first part, true), then Update(remainder, false).
  void Step(float dt);

  // The 26 body joints' world matrices for this tick. The body is sampled at the first request of a tick
  // (of this or GetWorldJoints), with the root where it stands then; each joint is computed at most once.
  const float* GetWorldPose();
  // The same matrices, of which only joints 0..lastJoint (a joint's parents come before it) are sure to be
  // this tick's: for a reader of a few joints, who is spared the evaluation of the rest.
  const float* GetWorldJoints(int lastJoint);
  // The body sampled for this tick as the first request of GetWorldJoints would sample it, no joint
  // computed: for a caller that needs only that this tick's pose exists (to be last tick's next tick).
  // What the sample depends on is taken now; the pose itself is built at its first read, if any.
  void SampleThisTick();
  // Last tick's 26 matrices, or null when the last tick asked for none.
  const float* GetPreviousWorldPose();
  // Every pose sampled and not evaluated whole is evaluated now: the animations it plays are about to go.
  static void SettleSampledPoses();

  // Serials count from 0 again (when a new match bank is in).
  static void ResetSerialCounter();

  static InstanceRef* DefaultTransition(InstanceRef* result, ActorAnim* actor, InstanceRef* pending, float* heading,
                                        float* blendTime, int32_t* curve, NextHandler* next, void* handlerObject);

  SequenceChannel* Channel() const { return static_cast<SequenceChannel*>(m_channel.Get()); }
  const InstanceRef& Pending() const { return m_pending; }
  const float* Position() const { return m_position; }
  void* Context() const { return m_context; }
  int32_t Skeleton() const { return m_skeleton; }
  int32_t Serial() const { return m_serial; }
  TransitionHandler Handler() const { return m_transitionHandler; }
  void* HandlerObject() const { return m_handlerObject; }
  uint32_t UserData() const { return m_userData; }
  bool InHandler() const { return m_inHandler != 0; }
  float FirstStep() const { return m_firstStep; }
  float Remainder() const { return m_remainder; }
  bool CrossesEnd() const { return m_crossesEnd != 0; }
  PoseHandle* Handle() const { return m_poseHandle; }
  ActorAnimHandleList* HandleCache() const { return m_handleCache; }

 protected:
  void CopyPosition();

  InstanceRef m_channel;
  void* m_context = nullptr;
  float m_position[3] = {0.0f, 0.0f, 0.0f};
  int32_t m_skeleton = 0;
  PoseHandle* m_poseHandle = nullptr;
  Pose* m_localPose = nullptr;
  ActorAnimHandleList* m_handleCache = nullptr;
  int32_t m_serial = 0;
  InstanceRef m_pending;
  TransitionHandler m_transitionHandler = nullptr;
  TransitionHandler m_defaultTransition = nullptr;
  uint32_t m_userData = 0;
  void* m_handlerObject = nullptr;
  uint8_t m_inHandler = 0;
  struct Deferred {
    float heading = 0.0f;
    float blendTime = 0.0f;
    InstanceRef instance;
    TransitionHandler handler = nullptr;
    void* handlerObject = nullptr;
    uint32_t userData = 0;
    int32_t curve = 0;
  } m_deferred;
  float m_firstStep = 0.0f;
  float m_remainder = 0.0f;
  uint8_t m_crossesEnd = 0;
  // A tick's body as sampled (kept flat, so that what it plays is evaluated only when asked for) and its
  // world matrices, joints 0..ready computed. Most bodies asked for are never read: their sample is put
  // off (deferred, built into the snapshot at the first read) when the channel's instances allow it.
  struct TickPose {
    PoseSnapshot snapshot;
    DeferredSample deferred;
    Vec3 position = {0.0f, 0.0f, 0.0f};
    int32_t ready = -1;
    bool sampled = false;
    bool built = false;
    float matrices[kBodyJoints * 16] = {};
  };
  void SampleTick(TickPose* t);
  // The handle's sample into the snapshot (or, too large a tree, evaluated whole at once).
  void KeepSample(TickPose* t);
  void ComputeJoints(TickPose* t, int lastJoint);
  TickPose m_ticks[2];
  int32_t m_now = 0;  // this tick's entry; the other is last tick's
  bool m_hasPrevious = false;
  // Every actor, for SettleSampledPoses.
  ActorAnim* m_nextActor = nullptr;
  ActorAnim* m_previousActor = nullptr;
};

}  // namespace Animation
