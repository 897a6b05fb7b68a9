// Where a goalkeeper's distribution and a set piece's long or short kick go: the keeper's choice between
// a throw to a free team-mate, a goal kick into space and a long kick to a forward; the long and short
// set-piece targets with their scatter; and two small tests used around goal kicks. The choosers write a
// DistributionPlan, which the kicking state (the keeper's set-piece kick, action state 42) then plays.
// Distances in pitch units (1/48 yard), headings in turns. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// Plan kinds.
enum : int32_t {
  DISTRIBUTION_LONG = 1,   // a lofted kick
  DISTRIBUTION_SHORT = 2,  // a pass along the ground or a throw
};

// A kick's plan, kept in the kicker's action-state work area. The receiver is kept as team x 11 + place
// + 1 (0 none), never as an address: the work area is part of the hashed match state.
struct DistributionPlan {
  float heading;          // the kick's direction
  int32_t kind;           // DISTRIBUTION_*
  Vec3 target;
  int32_t kickSolution;   // the kick's flight ticks
  float power;            // 0..1
  float facing;           // the kicker's facing the choice looks along (the calling state writes it)
  uint8_t chosen;         // the set-piece target is chosen: the pickers do nothing more
  int32_t receiver;
};

// The plan of a player taking a set-piece kick (action state 42); null in any other state.
DistributionPlan* DISTRIBUTION_planOf(AiPlayer* kicker);
AiPlayer* DISTRIBUTION_receiver(const DistributionPlan* plan);
void DISTRIBUTION_setReceiver(DistributionPlan* plan, const AiPlayer* receiver);

// The computer keeper's choice: a throw to a safe team-mate, else a goal kick into space (at a goal kick)
// or a long kick to a forward. Fills heading, kind and power.
void KEEPER_chooseDistribution(DistributionPlan* plan, AiPlayer* keeper);
// The safest outfield team-mate within a twelfth of a turn of the plan's facing and 144..2064 away
// (approximate distance), with his rating; null when none rates above 0.
AiPlayer* KEEPER_findThrowReceiver(const DistributionPlan* plan, AiPlayer* keeper, float* outRating);
void KEEPER_planGoalKick(DistributionPlan* plan, AiPlayer* keeper);
void KEEPER_planLongKick(DistributionPlan* plan, AiPlayer* keeper);

// The set-piece targets along the plan's heading, t in 0..1 choosing the distance; nothing once the plan
// is chosen. Long: 960..2880 (1440..3120 at a goal kick) with a scatter the kicker's long passing shrinks;
// short: the team-mate nearest the point 144..2064 ahead.
void SETPIECE_pickLongKickTarget(AiPlayer* kicker, float t);
void SETPIECE_pickShortKickTarget(AiPlayer* kicker, float t);
void SETPIECE_pickLongKickTargetFor(DistributionPlan* plan, AiPlayer* kicker, float t);
void SETPIECE_pickShortKickTargetFor(DistributionPlan* plan, AiPlayer* kicker, float t);

// A goalkeeper at a goal kick whose team trails by one or two goals late in the match.
bool TEAMAI_isChasingGame(const AiPlayer* player);
// Every fifth goal kick of the match (the goal-kick set-up's choice between its variants).
bool TEAMAI_isFifthGoalKick();
