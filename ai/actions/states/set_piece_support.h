// Services of the ball states to the set pieces: the touch serial with which a free kick or corner was
// struck (so that the set-piece states can tell whether the kick is still in the air untouched), the
// layoff partner of a free kick, where set-piece runners will be, the move of a set-piece kick's target
// by the taker's skill, the taker and his aim, and the free kick's strike spot. The loose-ball step and
// the serial's reset are declared with the player actions (ai/actions/interface.h). Distances in 1/48
// yard, headings in turns, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/interface.h"
#include "match/players/players.h"
#include "platform/math/vmath.h"

// The view of the work area of the set-piece states (43 to 47) that these services read: the kick
// serial every state keeps, the runner's final point, the tick his run starts and whether he guards a
// post (state 47), and the layoff of a foot-on-ball partner (state 44): his clip, the spot he plays
// it from, which foot, and whether the clip has the layoff's events. The aim of a taker (42, 43, 45).
struct SetPieceView {
  int32_t kickSerial;
  Vec3 finalPoint;
  int32_t runStartTick;
  uint8_t postGuard;
  uint8_t footFlag;
  uint8_t hasLayoffEvent;
  uint8_t pad;
  uint32_t layoffSequence;  // CARRIER_sequenceRef, 0 none
  Vec3 layoffSpot;
  float aimHeading;
  float aimElevation;
};
inline SetPieceView* SETPIECE_view(AiPlayer* p) { return reinterpret_cast<SetPieceView*>(p->scratch); }

extern int32_t g_freeKickTouchSerial;

// Every player of both sides in states 43 to 47 keeps the serial; so does the match.
void SETPIECE_recordKickSerial(int32_t serial);
int32_t SETPIECE_getKickSerial();
// Some player of either side is in state 45, 46 or 47.
bool SETPIECE_anyPlayerWaiting();
// The body stands at point, still, facing the ball.
void SETPIECE_placeAtSlot(AiPlayer* player, const Vec3* point);
// The team-mate of the taker to whom a free kick is laid off, or null.
AiPlayer* SETPIECE_findLayoffPartner(AiPlayer* taker);
// Where the player will be ticks from now (a runner of state 47 on his way to his final point).
void SETPIECE_predictRunnerPos(AiPlayer* player, int32_t ticks, Vec3* out);
// Where a kick from `from` to `to` taking ticks comes down through height (the flight a parabola with
// its apex half way), and after how many ticks; either out may be null.
void SETPIECE_pointAtHeight(const Vec3* from, const Vec3* to, int32_t ticks, float height, Vec3* outPoint,
                            int32_t* outTicks);
// The taker's skill moves the target towards his side's runner nearest the ball's way in (or, for the
// weakest, towards a defender).
void SETPIECE_adjustKickTarget(AiPlayer* taker, int32_t ticks, Vec3* target);
// The set-piece taker (the match's, else the first player in state 42, 43 or 45), or null; a given
// player's (or the taker's) aim heading and elevation, 0 outside those states.
AiPlayer* SETPIECE_getTaker();
float SETPIECE_getTakerAimHeading(AiPlayer* player);
float SETPIECE_getTakerAimElevation(AiPlayer* player);
// Where a foot-on-ball partner lays the ball off, and in how many ticks; false without the clip's events.
bool SETPIECE_layoffTarget(AiPlayer* partner, Vec3* outTarget, int32_t* outTicks);
// The free kick's strike spot: a layoff partner's target, else the restart spot.
void SETPIECE_getKickSpot(Vec3* out);
