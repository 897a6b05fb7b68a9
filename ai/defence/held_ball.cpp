// The ball a player holds while no animation carries it: a goalkeeper's in his hands, on the pitch side
// of him; an outfield holder's at his feet in front of him, along his run. A dribbler's and a receiver's
// touches roll the ball themselves: theirs is left where the touches put it.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

constexpr float kFeetAhead = 18.0f;   // the ball in front of an outfield holder
constexpr float kHandsOut = 14.0f;    // the ball in a keeper's hands, towards the pitch
constexpr float kHandsHeight = 90.0f;

bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY || g_aiEngine.gameState == AI_GS_LATE_PLAY; }

Vec3 heldAt(const AiPlayer* p) {
  const PlayerBody* b = p->actor;
  if (p == p->team->goalkeeper) {
    // Never behind him over his own line.
    const float out = p->team->side == 1 ? -1.0f : 1.0f;
    return {b->position.x, kHandsHeight, b->position.z + out * kHandsOut};
  }
  float h = b->heading;
  const float v2 = b->velocity.x * b->velocity.x + b->velocity.z * b->velocity.z;
  if (v2 > 1.0f) h = MATH_atan2(b->velocity.x, b->velocity.z);
  return {b->position.x + MATH_sin(h) * kFeetAhead, g_ballSim.radius, b->position.z + MATH_cos(h) * kFeetAhead};
}

}  // namespace

void BALL_handleFreeBall() {
  AiPlayer* h = g_ballSim.holder;
  if (!inPlay() || h == nullptr || h->team == nullptr || h->actor == nullptr) return;
  if (DRIBBLE_isTouching(h) || TRAP_isTouching(h)) return;
  const Vec3 at = heldAt(h);
  // The ball at a running holder's feet goes where he goes. Left as placed, with no velocity and a
  // standing prediction, every reader of its flight (a tackler's contact point, an interception, the
  // keeper's anticipation) saw it stop dead where it lay while he ran on. A keeper's ball in his hands
  // stays put: he carries it.
  const Vec3 v = h != h->team->goalkeeper ? PLAYER_bodyVelocity(h) : Vec3{0.0f, 0.0f, 0.0f};
  BALL_placeMovingAt(&at, &v, true);
}
