// The run records of a set play's roles: for each candidate, the run into the gap between the opponents
// around his direction from the ball, and what the choice of a receiver weighs (his time to the run
// point, his nearest opponent, the touch line, the run's length and whether the gap is wide). The
// goalkeeper's throw-out picks its receiver from them. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

struct SetPlayRunRecord {
  AiPlayer* candidate;      // filled in by the caller; a record without one is passed over
  Vec3 runPoint;
  float runHeading;         // from the player, turns
  float reachTicks;         // the candidate's time to the run point
  AiPlayer* nearestOpponent;
  float opponentDistance;
  float touchLineDistance;  // signed: positive inside the pitch
  float runDistance;        // from the player to the run point
  uint8_t open;             // the free angle exceeds 1/12 turn
};

// Fills each record of a candidate from the player's point of view (the ball); answers how many were
// filled, 0 when none.
int32_t SETPLAY_RoleRunInfoWrapper(const AiPlayer* player, SetPlayRunRecord* records, int32_t count);
void SETPLAY_RoleRunInfo(const AiPlayer* player, SetPlayRunRecord* record);

// The goalkeeper's throw-out receiver along the aim heading: his best scored team-mate's record goes
// out; false when nobody scores.
bool KEEPER_chooseThrowReceiver(AiPlayer* keeper, SetPlayRunRecord* out, float aimHeading);
