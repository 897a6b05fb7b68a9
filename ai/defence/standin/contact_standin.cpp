// TEMPORARY stand-in of the body capsules' tests until the capsules and the body-ball pass exist
// (delete this file when they land): bodies meet when the tackler is within a leg's reach of the
// victim, the ball meets a body within a foot's reach of it at a foot's height, and everybody may be
// tackled.
#include <cmath>

#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"

namespace {
constexpr float kBodiesMeet = 40.0f;  // root to root: a slide's legs reach the other's feet
constexpr float kBallReach = 30.0f;   // root to ball along the ground
constexpr float kBallHeight = 40.0f;
}  // namespace

bool CONTACT_bodiesTouch(AiPlayer* tackler, AiPlayer* victim) {
  if (tackler == nullptr || victim == nullptr || tackler->actor == nullptr || victim->actor == nullptr) return false;
  return MATH_distSqXZ(&tackler->actor->position, &victim->actor->position) <= kBodiesMeet * kBodiesMeet;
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
