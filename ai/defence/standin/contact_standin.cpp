// TEMPORARY stand-in of the body capsules' tests until the capsules and the body-ball pass exist
// (delete this file when they land): bodies meet when the victim's feet are within a leg's reach of the
// tackler's feet (a sliding tackler's feet lead him by a stride), the ball meets a body within a foot's
// reach of it at a foot's height, and everybody may be tackled.
#include <cmath>

#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {
constexpr float kFeetAhead = 28.0f;   // where a tackler's feet lead his root, along his facing
constexpr float kLegsMeet = 26.0f;    // feet to the other's root
constexpr float kBallReach = 30.0f;   // root to ball along the ground
constexpr float kBallHeight = 40.0f;
}  // namespace

bool CONTACT_bodiesTouch(AiPlayer* tackler, AiPlayer* victim) {
  if (tackler == nullptr || victim == nullptr || tackler->actor == nullptr || victim->actor == nullptr) return false;
  const Vec3& t = tackler->actor->position;
  const float h = tackler->actor->heading * 6.28318530718f;
  const Vec3 feet{t.x + std::sin(h) * kFeetAhead, 0.0f, t.z + std::cos(h) * kFeetAhead};
  const float r2 = kLegsMeet * kLegsMeet;
  return MATH_distSqXZ(&feet, &victim->actor->position) <= r2 || MATH_distSqXZ(&t, &victim->actor->position) <= r2;
}

bool CONTACT_ballContactStep(AiPlayer* p, bool) {
  if (p == nullptr || p->actor == nullptr || p->bodyBallOff) return false;
  const BallSim& b = g_ballSim;
  if (b.livePos.y > kBallHeight || MATH_distSqXZ(&p->actor->position, &b.livePos) > kBallReach * kBallReach) return false;
  // The player becomes the last toucher without keeping the ball.
  if (b.holder != nullptr && b.holder != p) BALL_release(b.holder, true);
  BALL_giveToPlayer(p, false);
  BALL_release(p, false);
  return true;
}

bool CONTACT_isTackleable(AiPlayer*) { return true; }
