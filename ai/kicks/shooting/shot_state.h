// The shot model. A shot is not aimed at a point the user picks: each side keeps one TeamShotState that
// follows the shot from the first press of the shot command to the kick. At the press it records the
// shooter, his attributes, the pressure on him and the power window; while he runs up it keeps
// re-aiming (which side of the goal, how far from the keeper); at the release it fixes the stars'
// finishes, whether the shot is a placed one and which foot strikes, and gives the kick animation its
// flag word; at ball contact SHOT_take turns all of it into the ball's launch.
//
// Headings are turns (0 along +Z), distances pitch units (1/48 yard), speeds units per tick, attributes
// the player's values x 0.01. Every random number comes from the match's generator. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "platform/math/vmath.h"

class AiPlayer;

// The keys that change a shot's outcome for debugging and tests. They stay out of the sample's files
// and every read goes through SHOT_debugKey, which answers "absent" in an online match so that one
// peer cannot change results the other does not see.
inline Tunable<int32_t> kPerfectShotEveryTime{"PERFECT_SHOT_EVERY_TIME", 0, "shots fly along their aim, no error"};
inline Tunable<float> kForcedShootingAccuracy{"FORCED_SHOOTING_ACCURACY", 0.0f, "every shooter's accuracy, 0..1"};
inline Tunable<float> kForcedShootingPowerAttr{"FORCED_SHOOTING_POWER_ATTR", 0.0f, "every shooter's power, 0..1"};
inline Tunable<float> kForcedShootingDiceRoll{"FORCED_SHOOTING_DICE_ROLL", 0.0f,
                                              "every roll of the direction error, 0..1"};
inline Tunable<int32_t> kShotForceWide{"SHOT_FORCE_WIDE", 0, "old aim model: the aim goes wide of the post"};
inline Tunable<int32_t> kShotForceWideX{"SHOT_FORCE_WIDE_X", 150, "how far outside the post a forced wide aim goes"};
inline Tunable<int32_t> kShotForceHitPost{"SHOT_FORCE_HIT_POST", 0, "old aim model: the aim goes at the post"};
inline Tunable<int32_t> kShotForceStarFinish{"SHOT_FORCE_STAR_FINISH", 0, "every shooter is (1) or is not (0) a star finisher"};
inline Tunable<int32_t> kShotForceStarHeader{"SHOT_FORCE_STAR_HEADER", 0, "every shooter is (1) or is not (0) a star header"};
inline Tunable<int32_t> kShotForceStarLongShot{"SHOT_FORCE_STAR_LONG_SHOT", 0,
                                               "every shooter is (1) or is not (0) a star long shooter"};
inline Tunable<float> kDefaultHeaderPressureFactor{"DEFAULT_HEADER_PRESSURE_FACTOR", 0.0f,
                                                   "every header's pressure factor, 0..1"};
inline Tunable<float> kHeaderDirectionError{"HEADER_DIRECTION_ERROR", 0.0f, "every header's direction error draw"};
inline Tunable<float> kHeaderElevationError{"HEADER_ELEVATION_ERROR", 0.0f, "every header's elevation error draw"};
inline Tunable<int32_t> kInsaneBall{"UNLOCKABLES/INSANE_BALL", 0, "the fast-ball unlockable: dribbled kicks fly in half the time"};

// The value of an outcome-changing debug key: false (out untouched) when the key is absent or the match
// is played online.
template <typename T>
bool SHOT_debugKey(const Tunable<T>& key, T* out);
extern template bool SHOT_debugKey<int32_t>(const Tunable<int32_t>& key, int32_t* out);
extern template bool SHOT_debugKey<float>(const Tunable<float>& key, float* out);
// The value of the key, or fallback when SHOT_debugKey answers absent.
template <typename T>
T SHOT_debugValue(const Tunable<T>& key, T fallback) {
  T v = fallback;
  return SHOT_debugKey(key, &v) ? v : fallback;
}

// The body flags of a contact (SHOT_take) and the speed classes of a shot.
enum : int32_t {
  SHOT_FLAG_CHIP = 0x2,
  SHOT_FLAG_HEADER = 0x4,
  SHOT_FLAG_VOLLEY = 0x8,       // a volley or a first-time contact
  SHOT_FLAG_PREFERRED = 0x10,   // the preferred foot strikes (speed classes)
  SHOT_FLAG_SOFT = 0x200,
};

class TeamShotState {
 public:
  AiPlayer* shooter;  // null while no shot is prepared
  float accuracy;
  float powerAttr;
  float longShotAttr;
  uint8_t starFinisher, starHeader, starLongShot;
  float animValue;
  float moveHeading;
  int32_t powerUpTicks;
  float aimX;
  uint8_t placedShot;
  uint8_t kickSide;    // 1 the left foot strikes (a preferred-foot value of 1), 0 the right
  uint8_t sideLocked;  // the foot was forced
  uint8_t immediate;   // taken first time
  float volleyOffset;
  int32_t shotFlightSerial;
  uint8_t highBall;
  float aimError;
  float facingAtRelease;
  float aimedHeading;
  float contactPower;
  Vec3 shooterPos;
  float aimHeading;
  float windowStart, windowLow, windowHigh;
  float aimDistance;
  float goalDistance;
  float aimOffFacing;
  float facing;
  float stickHeading;
  float commandValue;
  float pressure;
  AiPlayer* pressingOpponent;
  int32_t pressureClass;
  float pressure2;
  AiPlayer* pressingOpponent2;
  uint8_t setPlay;
  int32_t pressCount;
  int32_t pressSample;
  float aimPointX, aimPointZ;
  // The match's kick display keeps the bar of a shot hidden while this is set; the display clears it.
  uint8_t displayFlag;

  // The side's state (teams 0 and 1), created on first use; null for any other team.
  static TeamShotState* ForTeam(int32_t team);
  // Back to idle with no shooter (every match start).
  void Reset();

  // The press: shooter, aimed heading, set-play flag, accuracy, pressure, power window, power-up ticks.
  void BeginPowerUp(AiPlayer* p, float heading, bool setPlayShot);
  // Each fresh press: keeps the press whose flight age lies nearest the ball's best contact tick.
  void NotePressTiming();
  void ClearPressTiming();
  // The release: attributes, aim, placed-shot roll, foot.
  void Release(AiPlayer* p, float heading, float anim, bool immediateShot, bool setPlayShot, float extra);
  // Re-aims while the command lives; nothing without a shooter.
  void Track(float heading, float power, bool immediateShot, bool setPlayShot, float extra);
  // The last re-aim, inside SHOT_take.
  void ReaimAtContact(float heading, int32_t flags, float power, float kickHeading, float extra);
  void SetStickHeading(float heading) { stickHeading = heading; }
  float GetAimHeading() const { return aimHeading; }
  float GetAimX() const { return aimX; }
  bool IsShooter(const AiPlayer* p) const { return p != nullptr && p == shooter; }
  // The flag word of the kick animation; 0 without a shooter.
  int32_t GetShotFlags(float power, bool immediateShot);
  // 58 for a set-play shot, the shooter's own power-up ticks, 30 for anybody else.
  int32_t GetPowerUpTicks(const AiPlayer* p) const;
  // windowHigh - windowLow, with the two bounds.
  float GetPowerWindow(float* low, float* high) const;

  // The old model's aim rule from heading a (wrapped result).
  float AimHeading(float a, bool immediateShot);
  void ChooseFoot(bool placed, bool immediateShot);

  // At ball contact (SHOT_take).
  void ContactQuality(float* power) const;
  float SpeedFactor(int32_t flags, bool placed, float power);
  float ShotSpeed(bool placed, float power, float factor, float distance);
  float BendAngle();
  float BendInaccuracy(float bend);
  void ComputeAimError(int32_t flags);
  void ShotVelocity(float speed, float bend, float power, float heading, int32_t flags, bool placed, Vec3* out,
                    bool* override);
  void HeaderVelocity(float power, float heading, Vec3* out, bool* override);
  void SetPlayVelocity(float power, Vec3* out);

 private:
  void MeasurePressure();
  // The new model's aim from the kick point and the aimed heading (aimPointX/Z, aimX, aimHeading).
  void AimNewModel(const Vec3& from);
  // The aim heading's final pass for either model, then the facing and the distances.
  void Reaim(float heading, bool immediateShot);
  bool RollPlaced();
  float AimChangeAmount() const;
  float WeakFootAmount() const;
  // The old model's room: how far from the goal's middle a pressed heading still counts as on target.
  float OldAimRoom(float d, bool immediateShot) const;
};

// Both sides' states forgotten (the engine's reset) and reset (every match start).
void SHOT_releaseStates();
void SHOT_resetStates();
// Every side's press samples (the ball's flight changed).
void SHOT_clearPressTiming();

// x of the point where the heading a from (x, z) crosses the goal line it points at (kept to the
// pitch's width).
float SHOT_projectToGoalLine(float x, float z, float a);
// A header's error draw for the pressure factor p and the ball's speed s.
float SHOT_headerErrorDraw(float p, float s);
// A header rising steeper than 1/36 turn is kept to 1/18 turn and flies faster for it (at most x 1.1).
void SHOT_flattenHeader(float* elevation, float* speed);

// The shot-on-goal estimates of the match's keeper expectation. The save chance is a percentage 1..99;
// the two rolls draw once each (the close chance only past its early answers).
int32_t SHOT_saveChance(const AiPlayer* keeper);
bool SHOT_rollCloseChance(float distance, int32_t ticks, float time);
bool SHOT_rollLongChance(float keeperDistance, float distance, float skill, int32_t ticks, float time);
bool SHOT_nearEarlierGoal();
