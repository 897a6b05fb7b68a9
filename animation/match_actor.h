// The animated body of every person on the pitch and of the front end's 3-D player. On top of the
// animation controller it carries the locomotion the match AI steers: the AI sets a move target, a
// desired speed and a wanted facing; every update the body turns its movement heading and its facing
// towards them through two turn filters, accelerates towards a target speed that drops near the
// target, drives the playing move group (walk or run cycle) with the result, starts a turn clip once
// a new direction has settled, slides the root for scripted displacements, turns the head and leans.
// Standing bodies play weighted idle clips; moving ones switch between the walk and the run cycle with
// hysteresis; the body can predict where its current move ends.
//
// What the body needs of the match and of the player actions (the simulation's random numbers, the
// ball and the game state, turn clips, the player actions' own instances) comes through
// MATCHACTOR_setHooks; without a hook the body does without (random 0, no ball, no turn clips).
// Units: ticks, turns (0 faces +Z), pitch units, speeds in units per tick. Game thread only.
#pragma once

#include <cstdint>

#include "animation/actor_anim.h"
#include "platform/math/vmath.h"

namespace Animation {

class MatchActor;
class MoveGroupSequence;
class Sequence;
class SequenceBank;

// A damped turn towards a target heading: gains on the smoothed error, the error and its change.
struct TurnFilter {
  float gains[3];
  float smoothed;
  float change;
  float previous;
  float Step(float current, float target, float limit);
  void Reset() { smoothed = change = previous = 0.0f; }
};
static_assert(sizeof(TurnFilter) == 24, "a turn filter is six floats");

// Decides when a fed heading has settled: one small change after large ones settles it, and at most
// five large changes in a row count as real turns.
struct HeadingSettle {
  float heading = 0.0f;
  int32_t count = 1;
  int32_t budget = 5;
  int32_t settled = 1;
  void Reset() { *this = HeadingSettle{}; }
  void Update(float h);
};

struct MatchActorHooks {
  // The simulation's random generator.
  uint32_t (*random)();
  // True while the ball is in play, with its position.
  bool (*ballInPlay)(Vec3* ball);
  // A turn clip for the body (out may stay null), and the blend time and curve a turn clip asks for
  // when it is played (without: no blend and the instance's own curve).
  void (*createTurn)(InstanceRef* out, MatchActor* actor, float facingTarget, float moveHeadingTarget,
                     float desiredSpeed);
  void (*turnBlend)(const SequenceInstance* turn, float* blendTime, int32_t* curve);
  // The player actions' own instance that the body defers to, and the facing it gives.
  bool (*isPrescription)(const SequenceInstance* instance);
  float (*prescriptionFacing)(SequenceInstance* instance);
};
void MATCHACTOR_setHooks(const MatchActorHooks* hooks);

// One idle of the match bank.
struct IdleEntry {
  uint8_t restricted;
  uint32_t flags;
  int32_t weight;
  Sequence* sequence;
};
constexpr int kIdleTableSize = 40;
extern IdleEntry g_idleTable[kIdleTableSize];
extern int32_t g_idleCount;

constexpr uint16_t kIdleCategory = 16;

class MatchActor : public ActorAnim {
 public:
  MatchActor(void* context, SequenceBank* bank);
  ~MatchActor() override;

  void Update(float dt, bool transition) override;
  SequenceBank* Play(const InstanceRef& instance, float heading, float blendTime, TransitionHandler handler,
                     void* handlerObject, uint32_t userData, int32_t curve, int32_t rootMode) override;
  void SetHeading(float heading) override;
  virtual void PlayClip(Sequence* sequence, float heading, float rate, float startTime, float blendTime, bool mirror,
                        TransitionHandler handler, void* handlerObject, uint32_t userData, int32_t curve,
                        int32_t rootMode);

  float GetMoveHeading() const { return moveHeading; }
  float GetMoveTurn() const;
  const Vec3* GetVelocity();
  void FacePoint(const Vec3* point);
  void SetMoveTarget(const Vec3* point, int32_t mode);
  void SetDesiredSpeed(float v) { desiredSpeed = v > maxSpeed ? maxSpeed : v; }
  // Slides the root by (dx, dz) over duration ticks; with decay the slide's velocity then dies away;
  // with profile a slide of 4.5 ticks or more starts and ends slower than its middle.
  void SetLocomotion(float dx, float dz, float duration, bool decay, bool profile);
  void SetHeadTarget(const Vec3* target, bool fromPose, float maxUp, float maxDown);
  float GetSequenceTime() const;
  Sequence* GetCurrentSequence() const;
  // The current sequence when the current instance is a canned clip, else null.
  Sequence* GetCannedSequence() const;
  bool IsCannedMirrored() const;
  // The sequence the body's channel plays now (its current instance's), null without a body or one.
  static Sequence* GetChannelSequence(const MatchActor* body);

  // Idles, the walk/run switch and predictions.
  static void BuildIdleTable(SequenceBank* bank);
  void ChooseIdle(InstanceRef* out, bool randomStart);
  void ChooseSpecialIdle(InstanceRef* out, int32_t set);
  static InstanceRef* IdleTransition(InstanceRef* result, ActorAnim* actor, InstanceRef* pending, float* heading,
                                     float* blendTime, int32_t* curve, NextHandler* next, void* handlerObject);
  void UpdateIdleAndMoveGroup();
  // Placed anew (blend 0) or handed over from the ball-carrier animation (blend 8): the fresh walk cycle
  // fades in over blendTicks.
  void ResetLocomotion(bool restart, MoveGroupSequence* runGroup = nullptr, float blendTicks = 0.0f);
  void RestartMoveGroup();
  void PredictMove(int32_t ticks, Vec3* outPoint, float* outDistance, float* outHeading, float deceleration,
                   bool includeStop);
  void PredictPosition(float t, Vec3* outPoint, SequenceInstance* instance = nullptr);

  // Fields the AI and the player actions read and write directly.
  float targetSpeed = 0.0f;
  float speed = 0.0f;
  float facingTarget = 0.0f;
  float facing = 0.0f;
  float movePhase = 0.0f;
  float wantedFacing = 0.0f;
  float desiredSpeed = 0.0f;
  TurnFilter* facingFilter = nullptr;
  float moveHeadingTarget = 0.0f;
  float moveHeading = 0.0f;
  TurnFilter* moveHeadingFilter = nullptr;
  SequenceBank* bank = nullptr;
  MoveGroupSequence* currentMoveGroup = nullptr;
  MoveGroupSequence* walkMoveGroup = nullptr;
  MoveGroupSequence* phaseMoveGroup = nullptr;
  int32_t switchCount = 0;
  int32_t standCount = 0;
  int32_t idleDelay = 0;
  InstanceRef moveGroupInstance;
  InstanceRef clipInstance;
  InstanceRef turnInstance;
  uint8_t inClip = 0;
  uint8_t idleClip = 0;
  Vec3 slideVelocity = {0.0f, 0.0f, 0.0f};
  float slideTime = 0.0f;
  uint8_t slideDecay = 0;
  Vec3 slideStartVelocity = {0.0f, 0.0f, 0.0f};
  Vec3 slideMidVelocity = {0.0f, 0.0f, 0.0f};
  Vec3 slideEndVelocity = {0.0f, 0.0f, 0.0f};
  float slideDuration = 0.0f;
  uint8_t slideProfile = 0;
  Vec3 velocity = {0.0f, 0.0f, 0.0f};
  Vec3 moveTarget = {0.0f, 0.0f, 0.0f};
  Vec3 lastMoveTarget = {0.0f, 0.0f, 0.0f};
  HeadingSettle headingSettle;
  uint8_t moveTargetMode = 0;
  float maxSpeed = 9.0f;
  float acceleration = 0.4f;
  uint8_t idlesEnabled = 1;
  uint32_t idleFlags = 0;
  float headYaw = 0.0f;
  float headYawTarget = 0.0f;
  float headPitch = 0.0f;
  float headPitchTarget = 0.0f;
  float lean = 0.0f;
  uint8_t leanHold = 0;
  uint8_t headTargetSet = 0;
  uint8_t headTracking = 1;
  uint8_t turnClipsEnabled = 1;
  uint8_t turnOption = 1;
  uint8_t moveGroupSteering = 1;
  uint8_t steerDuringBlend = 1;
  float turnMinDistance = 159.84f;
  uint8_t firstIdle = 0;
  float eyeHeight = 96.0f;
  uint8_t quantiseHeadings = 1;
  uint8_t skipSteering = 0;
  uint8_t faceBallInPlay = 1;

 private:
  // The sine and cosine of the move heading GetVelocity last worked out, by the heading's bits.
  struct HeadingSinCos {
    uint32_t bits = 0;
    bool kept = false;
    float s = 0.0f, c = 0.0f;
  } m_headingSinCos;
  void Steer();
  void SteerMoveGroup(float dt);
  void StepSlide(float dt);
  void TurnHead();
  void Lean();
  // Plays a fresh instance of group with the body's move turn, speed and phase.
  void PlayMoveGroup(MoveGroupSequence* group, float heading, float blendTime);
  void ReadInstance(const SequenceInstance* instance);
};

// value + (goal - value) clamped to [-step, step].
float MATH_approach(float value, float goal, float step);
// sign(value) x floor(|value| / step + 0.5) x step: halves round away from zero.
float MATH_roundToStep(float value, float step);
// The playable end of a canned sequence; 0 for any other.
float SEQ_getEndTime(const Sequence* sequence);

}  // namespace Animation
