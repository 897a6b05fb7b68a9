// The animation instance that drives a dribbling body. Each tick it runs a stride cycle (a move group
// whose speed, phase and heading it sets itself), accelerates towards the wanted speed, steers after the
// ball and stays behind it, and decides from the wanted heading and speed when to play a touch or turn
// clip. At the clip's contact frame it plans and launches the ball's next short roll and reports the
// touch through its callbacks; between touches it predicts when the body next reaches the ball, which
// the match uses to schedule the carrier's next touch. Game thread only, inside one body's update.
#pragma once

#include <cstdint>

#include "ai/actions/moves/dribble_moves.h"
#include "animation/move_group.h"
#include "animation/sequence_channel.h"
#include "animation/sequence_instance.h"
#include "platform/math/vmath.h"

class AiPlayer;
class DribbleInstance;

// The touch at contact: target, heading and ticks of the roll; and the touch clip's start with the
// ticks to its contact.
using DribbleTouchFn = void (*)(DribbleInstance* instance, AiPlayer* player, const Vec3* target, float heading,
                                int32_t ticks, Animation::SequenceInstance* touch);
using DribbleTouchStartFn = void (*)(DribbleInstance* instance, AiPlayer* player, int32_t ticksToContact,
                                     Animation::SequenceInstance* touch);

// A move group whose owner sets its speed, phase and heading every tick: its own step only moves its
// clock.
class DrivenMoveGroupInstance : public Animation::MoveGroupInstance {
 public:
  using MoveGroupInstance::MoveGroupInstance;
  void Advance(float dt) override { m_time += dt; }
};

// One window of the next touch: ticks from now (negative: none) and where the ball is then.
struct DribbleTouchWindow {
  int32_t ticks;
  Vec3 ball;
};

// Speed categories 0 jog, 1 run, 2 sprint: 2 from 7.5, 1 above 3.0.
int32_t DRIBBLE_speedCategory(float speed);

// The dribble's small geometry (headings in turns, 0 along +Z): the heading of a ground vector, the
// ground distance of two points, a point moved along a heading, the ball n ticks ahead and its ground
// speed.
float DRIBBLE_headingOf(float dx, float dz);
float DRIBBLE_distXZ(const Vec3& a, const Vec3& b);
Vec3 DRIBBLE_along(const Vec3& from, float distance, float heading);
Vec3 DRIBBLE_ballAhead(int32_t n);
float DRIBBLE_ballGroundSpeed();
// Whether a body at `body` has run past the ball rolling along `travel`: more than 32 from it and in
// front of it along that line.
bool DRIBBLE_isPastBall(const Vec3& body, const Vec3& ball, float travel);

class DribbleInstance : public Animation::SequenceInstance {
 public:
  DribbleInstance(float initialSpeed, float wantedSpeed, float phase, DribbleTouchFn touchCallback,
                  DribbleTouchStartFn touchStartCallback, AiPlayer* player, Animation::SequenceBank* bank,
                  Animation::SequenceBank* bank2);
  ~DribbleInstance() override;

  void Sample(Animation::PoseHandle* poseHandle, Animation::ActorAnimHandleList* handleCache, int32_t flags) override;
  void Advance(float dt) override;
  void Start(const float rootState[3], float heading) override;
  Animation::Sequence* GetSequence() const override;
  float Speed() const override;
  float MoveDirection() const override;
  float Phase() const override { return GetRunPhase(); }
  float GetTime() const override;
  bool GetHandles(uint32_t* primary, uint32_t* secondary) const override;
  int32_t Kind() const override { return 0; }
  uint32_t TypeId() const override { return StaticTypeId(); }
  void WriteState(uint8_t** cursor, int32_t* byteCount) override;
  bool UsesBank(const Animation::SequenceBank* bank) const override;

  static uint32_t StaticTypeId();

  void Reset(float speed, float wantedSpeed, float phase);
  void SetWantedSpeed(float speed, bool sprint);
  void SetWantedHeading(float heading);
  void SetTurnRating(int32_t r) { turnRating = r; }
  void SetDribbleRating(int32_t r) { dribbleRating = r; }
  void SetJostle(bool on, AiPlayer* opponent);
  // The earlier of the two windows and the other one; true when the earlier's ticks are not negative.
  bool GetNextTouch(DribbleTouchWindow* first, DribbleTouchWindow* second) const;
  void GetTouchWindow(int32_t* startTick, int32_t* endTick, Vec3* endPosition) const;
  bool CanInterrupt() const;
  void ApplyTouchRate();
  float GetRunPhase() const;
  // A touch supplied from outside, taken once at the next decision when it fits.
  void SetCustomTouch(const DribbleTouchMove& move);

  // The steps of the update, open to the carrier code.
  void UpdateSpeedLimits(float w0);
  bool SelectMoveGroup();
  void RestartMoveGroup();
  void PredictBallGap();
  void PlanTouchRoll();
  // Plays the move's clip from now towards its contact (none: a bare touch at once).
  void StartTouch(const DribbleTouchMove* move);
  // Distance covered over t ticks accelerating from speed towards v, and the end speed.
  void DistanceOverTicks(float t, float v, float* distance, float* endSpeed) const;
  // The sector of an angle relative to the body, 0 ahead, 1-3 left, 4 back, 5-7 right.
  int32_t DirectionBin(float angle) const;
  bool IsTouchFeasible(const DribbleTouchMove* move, float* outBallHeight, bool relaxed) const;
  // The same against a given ball at the move's contact frame.
  bool IsTouchFeasibleAt(const DribbleTouchMove* move, const Vec3& ball, bool relaxed) const;
  // The nearest move of the touch-move table by direction, then start speed, then flags.
  static const DribbleTouchMove* FindTouchMove(float speed, float direction, float phase, uint32_t flags);
  const DribbleTouchMove* PickChaseTrap(float speed, float angle, float phase);
  // The touch choice of a decision: the move to play (null with a bare touch or none), *bare when the
  // bare touch is taken, g the turn relative to the body.
  const DribbleTouchMove* ChooseTouch(float g, int32_t wantedTurnBin, float dBall, bool closing, bool* bare);
  // The bare touch's feet test beyond 25.5 from the ball: the ball-side foot within 29.5 of it, or
  // nearer it than the other foot with the body nearer still.
  bool FeetReachBall(float dBall) const;
  // The named move for the turn choice, before the skill search (null: none matched).
  const DribbleTouchMove* ChooseNamedTurn(float g, int32_t bin);
  // The skill the search uses and the flags and touch rate of its band.
  int32_t SearchSkill() const;
  static uint32_t SkillBandFlags(int32_t skill, float* rate);

  // The instance's own pose and locomotion.
  Vec3 position = {0.0f, 0.0f, 0.0f};
  float heading = 0.0f;
  Animation::InstanceRef channel;
  Animation::MoveGroupSequence* moveGroup = nullptr;
  Animation::InstanceRef touchInstance;
  Animation::InstanceRef runInstance;
  DribbleTouchFn touchCallback = nullptr;
  DribbleTouchStartFn touchStartCallback = nullptr;
  DribbleTouchMove customTouch = {};
  bool customTouchPending = false;
  AiPlayer* player = nullptr;
  AiPlayer* jostleOpponent = nullptr;
  float speedAfterTouch = 0.0f;
  int32_t speedCategory = 0;
  float acceleration = 0.4f;
  float speed = 0.0f, smoothedSpeed = 0.0f;
  int32_t tickCount = 0;
  float runPhase = 0.0f;
  Vec3 rollTarget = {0.0f, 0.0f, 0.0f};
  int32_t rollTicks = 0;
  float rollDistance = 0.0f;
  DribbleTouchWindow windowA = {-1, {0.0f, 0.0f, 0.0f}};
  DribbleTouchWindow windowB = {-1, {0.0f, 0.0f, 0.0f}};
  int32_t touchCount = 0, ticksSinceTouch = 0, decisionCountdown = 0, ticksInRun = 0, holdUntil = 0;
  float ticksToContact = 3.4028235e38f;
  float headingOffset = 0.0f;
  float wantedHeading = 0.5f, wantedSpeed = 0.0f;
  bool sprinting = false, jostling = false;
  int32_t ticksJostling = 0;
  int32_t turnRating = 2, dribbleRating = 2;
  float rollHeading = 0.0f;
  int32_t turnBin = 0;
  bool stopBallAtContact = false;
  const DribbleTouchMove* touchMove = nullptr;
  const DribbleTouchMove* previousTouchMove = nullptr;
  int32_t lastWantedBin = 0, lastBinChangeTick = 0, turnHoldUntilTick = 0;
  Vec3 bodyAtTouchEnd = {0.0f, 0.0f, 0.0f}, ballAtContact = {0.0f, 0.0f, 0.0f};
  bool dirty = true;
  Animation::SequenceBank* bank = nullptr;
  Animation::SequenceBank* bank2 = nullptr;
  int32_t touchStartTick = 0, touchEndTick = 0;
  Vec3 touchEndPosition = {0.0f, 0.0f, 0.0f};
  float touchRate = 1.0f;
  float maxSpeed = 0.0f;

 private:
  Animation::SequenceChannel* Channel() const { return static_cast<Animation::SequenceChannel*>(channel.Get()); }
  void MakeChannel();
  void PlayRun(float blend);
  void EndTouchClip(float dt);
  void RunStep(float dt, float w0);
  void TakeContact();
  float PhaseStep(float v) const;
  bool ChooseAllowed(int32_t* bin);
};

// Whether the instance is a dribble instance (type id test), and it, or null.
DribbleInstance* DRIBBLE_asInstance(Animation::SequenceInstance* instance);

// A fresh instance of the instance's kind continuing where it is (a move group at the same group,
// phase, speed and offset; a canned clip or branching touch as a canned clip at the same time, rate and
// mirror; a contact pole at the same pole and time), not yet started. Out stays empty for other kinds or
// without a free block.
void SEQINST_clone(const Animation::SequenceInstance* instance, Animation::InstanceRef* out);
// What a strike or the end of the ball state plays in place of a dribble's channel: while the channel
// still blends into a move group, the channel itself with a fresh move group cross-faded in; otherwise
// a clone of its current instance started at the channel's root. Out stays empty when none can be made.
void SEQINST_takeOverChannel(Animation::SequenceChannel* channel, Animation::InstanceRef* out);
