// The animation instance a defender plays while he closes down, jockeys or marks in the block state
// (action state 33): every animation step it analyses his target (the ball carrier or the attacker he
// marks), chooses a behaviour (close down, pad contain, pad marking, computer marking, press marking, or
// holding through a reaction), steers a marking move group with the wanted heading and speed, and may
// switch to a shielding clip or an interception clip. The block state writes its pace settings into it
// every tick and asks it the questions below. Game thread only.
#pragma once

#include <cstdint>

#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct SequenceDataSet;
namespace Animation {
class MoveGroupSequence;
class Sequence;
}  // namespace Animation

class MarkingInstance : public Animation::SequenceInstance {
 public:
  // Made from the instance pool by the block state: the defender, the body's movement turn, speed and
  // move-group parameter (the run-cycle phase), and the sequence handle of his own move group. With no
  // pool block for its channel the instance still steers its root but shows nothing.
  MarkingInstance(AiPlayer* defender, float moveHeading, float speed, float moveGroupParameter, uint32_t handle);
  ~MarkingInstance() override;

  void Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  void Successor(Animation::InstanceRef* out) override;
  Animation::Sequence* GetSequence() const override;
  float Speed() const override { return m_currentSpeed; }
  float MoveDirection() const override { return m_clipHeading; }
  float Phase() const override { return m_moveGroupParameter; }
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  int32_t Kind() const override { return 6; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void SetRootState(const float rootState[3]) override;
  void SetHeading(float heading) override;
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const Animation::SequenceBank* bank) const override;

  // DJB2 of "MarkingInstance", computed once.
  static uint32_t StaticTypeId();
  // The instance the body plays, when it is a marking instance (null otherwise or without a body).
  static MarkingInstance* Of(const AiPlayer* p);

  // The block state's pace settings, written every tick in which this is the body's instance.
  void SetPace(AiPlayer* markTarget, float guardDistance, float pursuitSpeed, float sideSpeed, bool forcedPace);

  // The queries of the block state:
  //   IsFree          no reaction hold, no turn guard and no queued clip (a tackle may start);
  //   IsSettled       no pending ball event and no queued clip of any kind;
  //   IsFacingTarget  a mark target, the ball as target, and the defender within 0.3056 turn of the
  //                   target's direction to the ball;
  //   SideFlagA/B     the defender lies goal side of his target within the marking angle (A) or close
  //                   in front of him (B);
  //   AsksToHold      the first hold condition: the reaction hold runs (the defender is still reading
  //                   the carrier's last touch, so he neither blocks nor tackles);
  //   HoldsForSide    the second hold condition: a mark target and side flag A clear (he is not yet
  //                   goal side);
  //   AllowsJostle    side flag B set and no reaction hold: he stands close in front of the carrier and
  //                   is not reacting, the one place from which a jostle makes sense.
  bool IsFree() const;
  bool IsSettled() const;
  bool IsFacingTarget() const;
  bool SideFlagA() const { return m_sideFlagA != 0; }
  bool SideFlagB() const { return m_sideFlagB != 0; }
  bool AsksToHold() const;
  bool HoldsForSide() const;
  bool AllowsJostle() const;

  // A ball event the defender should react to, ticksAhead from now at point.
  void OnBallEvent(int32_t ticksAhead, const Vec3& point);
  // The reaction the block state schedules when the carrier touches the ball; true when scheduled.
  bool ScheduleReaction(int32_t base, float heading, bool manualRequest);
  // The carrier notice, passed on by the block state: a touch ticks ahead at point (a ball event), and a
  // change of his movement (a reaction to schedule with value as its base).
  void OnCarrierTouch(int32_t ticks, const Vec3& point);
  void OnCarrierMove(int32_t ticks, float heading, float value);

  // The block state's reads: the two approach speeds, the forced pace, the target, the guard distance,
  // the contact misses it counted (the defender's contact-miss byte, read and cleared each step), the
  // tick of his last contact, the reaction hold (which the block state may set), and the target point.
  float PursuitSpeed() const { return m_pursuitSpeed; }
  float SideSpeed() const { return m_sideSpeed; }
  bool ForcedPace() const { return m_forcedPace != 0; }
  AiPlayer* MarkTarget() const { return m_markTarget; }
  float GuardDistance() const { return m_guardDistance; }
  int32_t MissCount() const { return m_missCount; }
  int32_t LastContactTick() const { return m_lastContactTick; }
  int32_t ReactionHold() const { return m_reactionHold; }
  void SetReactionHold(int32_t ticks) { m_reactionHold = ticks; }
  const Vec3& TargetPosition() const { return m_targetPosition; }
  const Vec3& TargetVelocity() const { return m_targetVelocity; }
  float WantedSpeed() const { return m_wantedSpeed; }
  float WantedHeading() const { return m_wantedHeading; }
  AiPlayer* Defender() const { return m_defender; }
  // The close-down stand-off distance, the tick of the last shield clip (-1: none yet) and whether the
  // instance steers automatically this step.
  float StandOff() const { return m_standOff; }
  int32_t LastShieldTick() const { return m_lastShieldTick; }
  bool AutoMode() const { return m_autoMode != 0; }
  bool PressMarking() const { return m_pressMarking != 0; }
  // The interception clip the instance plays, and the one-off clip of any kind (a shield, a turn, an
  // interception) it plays; null when none.
  const Animation::Sequence* InterceptionClip() const { return m_interceptionClip; }
  const Animation::Sequence* PendingClip() const { return m_pendingClip ? m_pendingClip->GetSequence() : nullptr; }

 private:
  friend struct MarkingAccess;
  AiPlayer* m_defender = nullptr;
  AiPlayer* m_markTarget = nullptr;
  Animation::InstanceRef m_channel;
  Animation::InstanceRef m_moveGroupInstance;
  Animation::MoveGroupSequence* m_moveGroup = nullptr;
  Animation::InstanceRef m_pendingClip;
  Animation::Sequence* m_shieldClip = nullptr;
  Animation::Sequence* m_interceptionClip = nullptr;
  uint32_t m_handle = 0;

  Vec3 m_guardPoint{};
  Vec3 m_targetPosition{};
  Vec3 m_targetVelocity{};
  Vec3 m_ballEventPoint{};
  Vec3 m_history[15]{};
  int32_t m_sideChoice = 0;

  float m_targetDistance = 0.0f;
  float m_interceptionDistance = 96.0f;
  float m_guardDistance = 0.0f;
  float m_standOff = 192.0f;

  int32_t m_reactionHold = 0;
  int32_t m_ballEventOffset = -1;
  int32_t m_interceptionRetry = 0;
  int32_t m_reentryGuard = 50;
  int32_t m_manualToAutoHold = 0;
  int32_t m_turnGuard = 5;
  int32_t m_pressPointHold = -1;
  int32_t m_lastShieldTick = -1;
  int32_t m_interceptionRequestTick = -1000;
  int32_t m_missCount = 0;
  int32_t m_lastContactTick = -1000;
  int32_t m_rating = 0;

  float m_pursuitSpeed = 0.0f;
  float m_sideSpeed = 0.0f;
  float m_baseSpeed = 5.0f;
  float m_wantedSpeed = 0.0f;
  float m_wantedHeading = 0.0f;
  float m_lookHeading = 0.0f;
  float m_sideOffset = 0.0f;
  float m_moveGroupParameter = 0.0f;
  float m_currentSpeed = 0.0f;
  float m_clipHeading = 0.0f;
  float m_guardHeading = 0.0f;

  uint8_t m_sideFlagA = 1;
  uint8_t m_sideFlagB = 1;
  uint8_t m_sideOffsetSet = 0;
  uint8_t m_ballAsTarget = 0;
  uint8_t m_freeBall = 0;
  uint8_t m_forcedPace = 0;
  uint8_t m_autoMode = 0;
  uint8_t m_eventPending = 0;
  uint8_t m_containMode = 0;
  uint8_t m_interceptionQueued = 0;
  uint8_t m_interceptionRequest = 0;
  uint8_t m_interceptionRetryArmed = 0;  // a failed first search waits for the retry to try the second table
  uint8_t m_padSteered = 0;  // the pad behaviour steered the move group this step through the run steering
  float m_lean = 0.0f;       // the body lean the run steering keeps
  float m_stepTicks = 0.0f;  // the step's dt (the run steering steps only with time passing)
  uint8_t m_stoppedByPad = 0;
  uint8_t m_steeringOff = 0;
  uint8_t m_hadHumanController = 0;
  uint8_t m_shieldQueued = 0;
  uint8_t m_pressMarking = 0;
  uint8_t m_padPulse = 0;
  uint8_t m_tackleLineSteering = 0;
  // The press marking's kept meeting point and its wanted speed (held for 15 steps, 30 with forced pace),
  // and the heading of the last clip switch with its tick.
  Vec3 m_pressPoint{};
  float m_pressSpeed = 0.0f;
  float m_pressSwitchHeading = 0.0f;
  int32_t m_pressSwitchTick = -1000;
};

// The press marking's meeting-point search along the holder's path. The holder runs from start along
// heading at currentSpeed toward topSpeed (speeding up by 0.4 a tick), lead ticks ahead of his path; a
// probe d along the path lies at d + offset; its margin is (the holder's time to cover d + lead) minus
// (the defender's time to the probe point + extra). Up to 10 probes: the first at d = 0 (a margin of 0 or
// more ends the search; with acceptStart it is the fallback), then one step beyond the best probe, the
// step starting at 48: doubled while the margins improve (all negative), turned back at half size on the
// first margin of 0 or more, then doubled on a positive margin and halved on any other. True with the
// probe's distance along the path (offset included) in *outAlong.
struct MeetingPath {
  Vec3 start;
  float heading;
  float currentSpeed, topSpeed;
  float lead, offset, extra;
  bool acceptStart;
};
using MeetingTimeFn = float (*)(const Vec3& point, void* context);
bool MARKING_findMeetingPoint(const MeetingPath& path, MeetingTimeFn defenderTime, void* context, float* outAlong);
// The holder's ticks to cover d from speed u toward top speed c at 0.4 a tick.
float MARKING_holderTimeToCover(float d, float u, float c);

// The interception searches over a table of clips. Each clip is tried as played from the defender's root
// at his facing: its start speed must lie within speedTolerance of his current speed, its whole heading
// change within changeTolerance of the change he needs (his facing to the ball where the clip meets it),
// and the ball's predicted path, read from 4 ticks before to 4 ticks after the clip's contact tick, must
// pass within 16 of its contact point (event 27, placed from the clip's start), within 24 of its height;
// with nearOnly the contact must also lie 48 to 192 from the start and ahead of him. Of the clips that
// qualify the one whose contact tick lies nearest the tick the ball passes its contact point wins (the
// first on ties). The path is the ball's prediction, ticks ahead of now.
struct InterceptionQuery {
  Vec3 root;
  float facing;
  float speed;
  float speedTolerance;
  float changeTolerance;
  bool nearOnly;
};
struct InterceptionChoice {
  Animation::Sequence* clip;
  int32_t contactTick;  // ticks from the clip's start
  float timingError;    // ticks between the clip's contact and the ball's passing
  Vec3 contact;         // where the clip meets the ball
};
bool MARKING_searchInterception(const SequenceDataSet* table, const InterceptionQuery& q, InterceptionChoice* out);

// The marking code's three interception tables (bank column 29 with flags 2, column 1 with flags 8,
// column 1 with flags 0x400000), built when the bank loads and freed at its shutdown
// (MARKING_buildDataSets, MARKING_freeDataSets in ai/defence/interface.h); index 0..2, null outside.
const SequenceDataSet* MARKING_dataSet(int32_t index);
