// The pass to the set play's designated player: a ground ball he runs onto, paced by the distance,
// the carrier's passing and his turn, never sooner than the player can get there.

#include <cmath>

#include "ai/defence/chase.h"
#include "ai/kicks/ball/kick_solver.h"
#include "ai/kicks/passing/pass_evaluator.h"
#include "ai/team/interface.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

void PassEvaluator::TargetSetPlayPass(Vec3* outTarget, int32_t* outTicks, int32_t) {
  // The ball goes to the point the one-two's runner was sent to.
  const AiPlayer* designated = SetPlayState::RunningInitiator();
  Vec3 ahead = kickPoint;
  MATH_pointAtHeading(&kickPoint, 960.0f, aim, &ahead);
  Vec3 target = designated != nullptr ? SetPlayState::ReturnTarget() : ahead;
  target.y = 0.0f;
  KeepOnPitch(&kickPoint, &target, &target);
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&kickPoint, &target, &d, &h);
  d = d < 48.0f ? 48.0f : d > 960.0f ? 960.0f : d;
  const float speed = TurnFactor(&target) * (0.0177f * d + 1.0f - d * notPassing * 0.003125f);
  float ticks = BALL_rollTimeForDistance(&kickPoint, &target, speed);
  if (designated != nullptr) {
    float rd = 0.0f, rh = 0.0f;
    MATH_distAndHeadingXZ(designated->Position(), &target, &rd, &rh);
    ticks = std::fmax(ticks, CHASE_timeToReach(designated, rd, rh, AiPlayer::GetSpeedFactor(designated)));
  }
  *outTarget = target;
  // A roll that never gets there (no speed left) is as slow as a flight may be.
  ticks = ticks >= 0.0f && ticks < 100000.0f ? ticks : 100000.0f;
  *outTicks = LimitFlightTicks(&target, static_cast<int32_t>(ticks), 1.0f);
}
