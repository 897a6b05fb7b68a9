// The ball of a cut-scene shot. The shot's ball sequence (a scripted sequence) holds kicks as tracks and
// events that hold the ball, put it in a hand or bounce it off something; between those moments the
// ball flies under the match ball's flight model. CineBallFlight precomputes 1000 ticks of flight from
// the current state; CineBallController reads the sequence as the shot time advances and tells the
// flight what to do.
//
// Units: ticks, pitch units, headings in turns (0 faces +Z); the ball's radius is 5.85. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

namespace Animation {

class ActorAnim;
class ScriptedSequence;
struct SequenceEvent;

constexpr float kCineBallRadius = 5.85f;

class CineBallFlight {
 public:
  static constexpr int kPathTicks = 1000;
  struct PathEntry {
    Vec3 position;
    Vec3 velocity;
    float tick;
  };

  // One set of constants for every cut-scene ball.
  static void SetPhysics(float airXZ, float airY, float gravity, float groundFriction, float spinEffect,
                         float spinDecay);

  // At rest at the origin, no spin, identity orientation.
  void Init();
  // Places the ball and rebuilds the path with the current velocity and spin.
  void SetPosition(const Vec3* p);
  // Launches from the position at the cursor.
  void SetVelocity(const Vec3* v);
  // Moves the cursor along the path; past its end the path is rebuilt from where the ball is with the
  // velocity of the last launch.
  void Advance(float dt);
  void GetPosition(Vec3* out) const;
  void GetVelocity(Vec3* out) const;
  float GetSpeed() const;
  // Launches so that the ball reaches target after ticks (without spin): along the ground, or lofted
  // with a side spin. A kick of no time places the ball at the target; a lofted kick of negative time
  // does nothing.
  void Kick(const Vec3* target, float ticks, bool ground, float spin);
  void KickGround(const Vec3* target, float ticks);
  void KickLofted(const Vec3* target, float ticks, float spin);
  void BounceOffSurface(const SequenceEvent* e);
  void LandOnSurface(const SequenceEvent* e);
  static Quat ComputeSpinStep(const Vec3* v, float spin);

  const Vec3& Current() const { return m_current; }
  const Quat& Orientation() const { return m_orientation; }
  const Quat& SpinStep() const { return m_spinStep; }
  float Spin() const { return m_spin; }
  float Cursor() const { return m_cursor; }
  const Vec3& LaunchVelocity() const { return m_velocity; }
  const PathEntry& Path(int i) const { return m_path[i < 0 ? 0 : (i >= kPathTicks ? kPathTicks - 1 : i)]; }

 private:
  void BuildPath();
  void Interpolate(Vec3* position, Vec3* velocity) const;
  void UpdateOrientation(const Vec3* p, const Vec3* v);

  Vec3 m_position = {0.0f, 0.0f, 0.0f};
  Vec3 m_velocity = {0.0f, 0.0f, 0.0f};
  Vec3 m_current = {0.0f, 0.0f, 0.0f};
  Quat m_orientation = {0.0f, 0.0f, 0.0f, 1.0f};
  Quat m_spinStep = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_spin = 0.0f;
  float m_cursor = 0.0f;
  PathEntry m_path[kPathTicks] = {};
};

// The person whose hands may hold the ball: the world point of a point given in the frame of one of his
// body joints (0-25). False when he cannot be posed (the ball then stays where it was).
class CineBallCarrier {
 public:
  virtual ~CineBallCarrier() = default;
  virtual bool JointPoint(int32_t joint, const Vec3* localPoint, Vec3* outPoint) = 0;
};

class CineBallController {
 public:
  enum Mode : int32_t { kFlying = 0, kHeld = 1, kLeftHand = 2, kRightHand = 3 };

  void Init(CineBallFlight* flight);
  // Forgets the sequence and any hold; the flight stays.
  void Reset();
  void Bind(const ScriptedSequence* sequence, float baseHeading, const Vec3* base, bool mirror,
            const Vec3* carrierPosition, float carrierHeading, float time);
  // Moves the shot time on by dt; actor is the one whose hands may hold the ball (may be null).
  void Advance(float dt, ActorAnim* actor);
  // The same with the carrier posed by its caller (a cut-scene's driven person, who is drawn from his clip
  // and has no animation controller of his own).
  void Advance(float dt, CineBallCarrier& carrier);

  const Vec3& Ball() const { return m_ball; }
  int32_t GetMode() const { return m_mode; }
  float HoldTime() const { return m_holdTime; }
  float Time() const { return m_time; }
  bool Pending() const { return m_pending != 0; }
  const Vec3& HandOffset() const { return m_handOffset; }

 private:
  void Step(float dt, CineBallCarrier* carrier);
  void Read(float from, float to);

  float m_time = 0.0f;
  float m_baseHeading = 0.0f;
  Vec3 m_base = {0.0f, 0.0f, 0.0f};
  Vec3 m_carrierPosition = {0.0f, 0.0f, 0.0f};
  float m_carrierHeading = 0.0f;
  Vec3 m_ball = {0.0f, 0.0f, 0.0f};
  Vec3 m_handOffset = {0.0f, 0.0f, 0.0f};
  float m_holdTime = 0.0f;
  uint8_t m_pending = 0;
  uint8_t m_mirror = 0;
  int32_t m_mode = kFlying;
  CineBallFlight* m_flight = nullptr;
  const ScriptedSequence* m_sequence = nullptr;
};

}  // namespace Animation

// out = (centre.x + sin(heading) distance, centre.y, centre.z + cos(heading) distance).
void MATH_pointAtHeadingXZ(const Vec3* centre, float distance, float heading, Vec3* out);
