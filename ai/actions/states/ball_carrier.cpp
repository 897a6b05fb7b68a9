// Kick requests, touch scheduling, entering DRIBBLE and leaving the ball states.
#include <cmath>

#include "ai/actions/states/carrier_state.h"
#include "animation/match_actor.h"
#include "match/ball/ball.h"
#include "match/players/players.h"

namespace {

Animation::MatchActor* actorOf(const AiPlayer* p) {
  return p != nullptr && p->actor != nullptr ? static_cast<Animation::MatchActor*>(p->actor->anim) : nullptr;
}

float ballSpeed() {
  const Vec3& v = g_ballSim.velocity;
  return std::sqrt(v.x * v.x + v.z * v.z);
}

}  // namespace

bool AiPlayer::IsDribblingSlowly(AiPlayer* p) {
  const Animation::MatchActor* a = actorOf(p);
  const float body = a != nullptr ? a->speed : 0.0f;
  const float ball = ballSpeed();
  if (ball > 6.0f || body > 4.5f) return false;
  return body <= 4.0f || ball <= 4.5f;
}
