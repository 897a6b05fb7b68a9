// What the shot model's files share: the model switch and the small measures of the shooter, the ball
// and the attacked goal. Private to ai/kicks/shooting.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "platform/math/vmath.h"

// 1 keeps the older aim and error rules: the aim bends the pressed heading toward the posts by the
// shooter's accuracy, the direction error is not rolled.
inline Tunable<int32_t> kOldShootingModel{"OLD_SHOOTING_MODEL", 0, TunableRange<int32_t>{0, 1}};

namespace shot {

constexpr float kGoalHalfWidth = 201.408f;

inline bool OldModel() { return kOldShootingModel.Get() != 0; }
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float Abs(float v) { return v < 0.0f ? -v : v; }
inline float Sign(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }
// A uniform draw 0..1 of the match's generator.
inline float Uniform() { return static_cast<float>(SIMRAND_get() & 0xFFFF) * (1.0f / 65535.0f); }
inline float HeadingXZ(float fx, float fz, float tx, float tz) { return MATH_atan2(tx - fx, tz - fz); }
inline float DistXZ(const Vec3& a, float x, float z) { return MATH_length2D(x - a.x, z - a.z); }

// The z of the goal line the player attacks.
inline float GoalZ(const AiPlayer* p) { return AiPlayer::GetAttackDirSign(p) * g_fieldGeometry.halfLength; }
inline Vec3 BodyOf(const AiPlayer* p) { return p && p->actor ? p->actor->position : Vec3{}; }
inline float FacingOf(const AiPlayer* p) { return p && p->actor ? p->actor->heading : 0.0f; }
// The heading the body moves along (its facing while it stands).
inline float MoveHeadingOf(const AiPlayer* p) {
  if (!p || !p->actor) return 0.0f;
  const Vec3& v = p->actor->velocity;
  return v.x != 0.0f || v.z != 0.0f ? MATH_atan2(v.x, v.z) : p->actor->heading;
}
inline float BallSpeedXZ() { return MATH_length2D(g_ballSim.velocity.x, g_ballSim.velocity.z); }
// The ball is higher than 64 units: a shot at it is a header or a high volley.
inline bool BallHigh() { return g_ballSim.livePos.y > 64.0f; }
// The keeper charges the ball (his state 21) within 560 units of it.
bool KeeperCharging(const AiPlayer* keeper);
// The star bit of the shooter's sheet (1 finisher, 2 long shot, 6 header), or the key's value when set.
uint8_t StarBit(const AiPlayer* p, int32_t bit, const Tunable<int32_t>& key);

}  // namespace shot
