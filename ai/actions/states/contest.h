// Contested receptions: two receivers of opposite sides in TRAP going for the same ball. Side by side at
// a loose ball they jostle (TRAP phase 7) until one is fitted a push pair or takes the ball; a receiver
// meeting an opponent who already has the ball at his feet plays a jostle pair, a forward jostle or an
// aggressive tackle and then runs on at the ball (phase 10). Also the three pair tables the trap moves'
// set-up fills (TRAP_initMoves). Game thread only.
#pragma once

#include <cstdint>

#include "animation/actor_anim.h"

class AiPlayer;
struct BallCarrierState;
struct JostleTable;
namespace Animation {
class Sequence;
}  // namespace Animation

// The pair tables by the other player's direction from the facing (push), or from the run heading or
// facing (shoulder for slow or close players, pull otherwise). In each row the "carrier" half of
// JostleRow is the first clip (the winner's, or the contest's starter), the "defender" half the second.
extern JostleTable TRAP_pushTable;
extern JostleTable TRAP_shoulderTable;
extern JostleTable TRAP_pullTable;
// Empties and fills the three tables (from TRAP_initMoves).
void TRAP_initContestTables();

// The per-tick contest test (stored in trapContested), and the steps of TRAP that follow it: the
// positions of a contesting pair, the loose-ball contest.
bool TRAP_checkContest(AiPlayer* player, BallCarrierState* block);
void TRAP_holdContestPositions(AiPlayer* player);
void TRAP_checkLooseContest(BallCarrierState* block, AiPlayer* player);
// Both faster than 4 at speeds within 1 of each other, at least 64 apart, the other within 1/9 turn of
// the player's run heading.
bool TRAP_canContestFaceToFace(const AiPlayer* a, const AiPlayer* b);
// From TRAP phase 0 against the opponents' receiver: true when a contest move started.
bool TRAP_startContestMove(AiPlayer* player, AiPlayer* carrier);
// TRAP phases 7 (the loose-ball jostle) and 10 (the contest clip, then the run at the ball).
void TRAP_updateJostle(AiPlayer* player);
void TRAP_updateRunToBall(AiPlayer* player);
// The jostle at a loose ball, of the given intensity (the jostle instance's speed), facing the contest
// partner; phase 7.
void TRAP_startJostle(AiPlayer* player, float intensity);
// The successor of a push pair's clip: the jostle again, intensity 2, towards the partner.
Animation::InstanceRef* TRAP_startJostleTowards(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                Animation::InstanceRef* pending, float* heading, float* blendTime,
                                                int32_t* curve, Animation::NextHandler* next, void* player);

// The pieces, open to their tests: the aggressive tackle's test and pair (clean or one of four fouls by
// the draw), the kind of a jostle pair (0 both fast, 1 between, 2 slow or close), and the push-pair fit
// for the winner's time to the ball T: the entry index and its rate, -1 when no clip fits within a tick.
bool TRAP_canAggressiveTackle(AiPlayer* player, AiPlayer* carrier);
void TRAP_pickAggressiveTackle(AiPlayer* player, AiPlayer* carrier, Animation::Sequence** outFirst,
                               Animation::Sequence** outSecond);
const char* TRAP_foulPairName(int32_t draw);
int32_t TRAP_jostleKind(const AiPlayer* player, const AiPlayer* carrier);
// The aggressive tackle's pair: the player placed by the first clip's root relative to the second's from
// the carrier (who plays the second where he runs), both down (WINDED) for their clips, the player
// drifting to his place by the second clip's marker (event 14), and the challenge judged.
bool TRAP_playContestPair(AiPlayer* player, AiPlayer* carrier, Animation::Sequence* first,
                          Animation::Sequence* second);
int32_t TRAP_fitPushPair(const JostleTable* table, int32_t row, float T, float* outRate);
