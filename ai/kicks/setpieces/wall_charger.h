// The wall charger (action state 48): the defender the free-kick wall sends from behind it
// (WALL_sendRunner). He runs to a point just past one end of the wall, waits there in the free-kick
// stand loop, and when the wall tells him the kick is on its way he sprints at a short pass or plays the
// "SP_WALL_BULLET_MAN" run at the ball; then he plays on. Distances in 1/48 yard, headings in turns,
// times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// WALL_CHARGER's view of the player's work area; the run clip is kept as CARRIER_sequenceRef.
struct WallChargerScratch {
  uint32_t runSequence;   // the chosen variant of "SP_WALL_BULLET_MAN", 0 none
  Vec3 chargerSpot;       // where he waits (height 0)
  float chargerHeading;   // the heading at which the run would end there
  uint8_t runMirrored;    // the run is played mirrored (round the wall's smaller-X end)
  float runRootHeading;   // the run's root heading, negated when mirrored
  int32_t side;           // -1 or +1: which wall end he goes round
  int32_t kickKind;       // from the kick notice, 0 until then
};
WallChargerScratch* WALLCHARGER_view(AiPlayer* p);

// Where the charger waits, for code that reads a player's layout point.
extern Vec3 g_chargerSlot;

// Which wall end a charger takes: +1 or -1 by the side of the line from the ball to the goal that the
// wall centre lies on (mirrored in the negative half), -1 in the positive half for a wall in line with
// the goal; 0 only when the cross product is exactly 0.001.
int32_t WALLCHARGER_sideOf(const Vec3& ball, const Vec3& wallCentre, const Vec3& goal);
int32_t WALLCHARGER_getSide();
// The point on the circle round the ball through the wall centre (radius at least 480) that lies an
// 80-unit chord past the direction of the wall end of *side (+1 the larger-X end), away from the
// centre's direction; a side of 0 is drawn first.
void WALLCHARGER_targetPast(int32_t* side, Vec3* out);
// The charger's side and spot: round the other end when the spot would fall on the wall.
void WALLCHARGER_chooseTarget(AiPlayer* p);
void WALLCHARGER_start(AiPlayer* p);
// The kick notice (kinds as the wall's); only while he has not started his run.
void WALLCHARGER_onKick(AiPlayer* p, int32_t kickKind);
