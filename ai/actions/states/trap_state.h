// TRAP (action state 29): the player receiving the ball. He runs onto a pass or a loose ball, plays a
// trap move or a canned receive, takes the first touch (possibly a first-time kick) and then keeps the
// ball in DRIBBLE or gives it up. TRAP shares the carrier view of the work area with DRIBBLE
// (carrier_state.h). Also the way every other state hands a player the ball (AiPlayer::GainBallControl)
// and the anticipation moves, with which a receiver who has a kick queued meets the ball first time.
// Game thread only.
#pragma once

#include <cstdint>

#include "animation/actor_anim.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct BallCarrierState;
namespace Animation {
class Sequence;
class BlendedContactSequence;
class SequenceInstance;
}  // namespace Animation

// What the receives of the match did, for the play log: trap moves started, first touches taken,
// passes that reached their receiver. Reset when the bank's tables are built.
struct TrapCounts {
  int32_t traps, firstTouches, passesReceived;
};
extern TrapCounts g_trapCounts;

// Each side's receive record: the serial of a ball the side let run (-1 none) and the side's next
// receiver (team x 11 + place, -1 none).
struct TrapSideRecord {
  int32_t releasedBallSerial;
  int32_t nextReceiver;
};
extern TrapSideRecord g_trapSides[2];
// Neither side has a next receiver (a kick leaves the foot, or a deflection meant for one fails).
void TRAP_clearNextReceivers();

// Every other player of the player's team in TRAP gives the ball up.
void TEAM_cancelOtherTraps(AiPlayer* p);
// The side's released-ball serial differs from the ball's: the ball is not one the side let run.
bool TEAM_ballSerialChanged(AiPlayer* p);

// A first-time kick asked for by the kick buttons while he waits for the ball (no touch yet).
void TRAP_requestFirstTimeKick(AiPlayer* p, float heading, int32_t power);

// Queries: in TRAP and the first of the receivers to the ball; in TRAP while the body plays none of the
// receive instances; the move-group phase's time counter.
bool TRAP_isFirstToReach(AiPlayer* p);
float TRAP_getMoveGroupTime(AiPlayer* p);
// The body plays a trap instance (its first touch is under way or done).
bool TRAP_isPlayingTrap(const AiPlayer* p);

// Steering at the goal line: near the goal he attacks the wanted heading is turned so that the ball stays
// on the pitch.
void TRAP_limitHeadingAtGoalLine(AiPlayer* p);

// The receive starts (the runs onto the ball beside them: receive_runs.h): a prescribed run to a standing
// trap for a ball in the air, or along the ground; the restart receive of the kick-off (its trap instance
// handed back to be played).
bool TRAP_startAerialReceive(AiPlayer* p, int32_t ticks, int32_t start);
bool TRAP_startGroundReceive(AiPlayer* p, int32_t ticks, int32_t start);
bool TRAP_startKickoffReceive(AiPlayer* p, Animation::InstanceRef* out);

// The animation callbacks of the receive: a run's clip ended, the trap clip ended, the canned receive
// ended.
Animation::InstanceRef* TRAP_onRunEvent(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                        Animation::InstanceRef* pending, float* heading, float* blendTime,
                                        int32_t* curve, Animation::NextHandler* next, void* player);
Animation::InstanceRef* TRAP_onTrapEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                       Animation::InstanceRef* pending, float* heading, float* blendTime,
                                       int32_t* curve, Animation::NextHandler* next, void* player);
Animation::InstanceRef* TRAP_onCannedReceiveEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                Animation::InstanceRef* pending, float* heading, float* blendTime,
                                                int32_t* curve, Animation::NextHandler* next, void* player);

// The pieces of the per-tick update, open to their tests: how much the run slows for the touch (2 full
// speed, 1 1.5 less, 0 2.0 less); whether the body can outrun a ball (speed v, turn error e, distance d);
// the stumble or fall of a first-time trap at its contact tick.
// The aligned canned receive: started (phase 9, the clip's end gives control) or the ball taken at once
// when it runs away from him; false when he is not within 160 of the ball 9 ticks ahead or nothing fits.
bool TRAP_startCannedReceive(AiPlayer* p);
// The directed receive (a blended contact of column 1) whose contact best fits the ball and the wanted
// heading: by the turn error x 0.5 + (speed error / 36 + height error x 0.3) x 0.25, among the keys whose
// root the body can reach (within 12 plus a unit a tick); the key's tick and member. Null when none.
Animation::BlendedContactSequence* TRAP_findDirectedSequence(AiPlayer* p, float wantedHeading, int32_t* outTick,
                                                             Animation::Sequence** outMember);
// Where the current flight was aimed: the pass record's target while the flight is the recorded pass,
// else the ball's landing point.
Vec3 TRAP_kickTarget();
// The meetings of phase 5's collect run (ticks ahead, the player's distance off the ball's line): a ball
// taken without a trap move and running past, from the line through the kick's target and the ball
// (20 ticks; receive mode 2: 10 with the intercept flag, else 25, and he becomes the flight's receiver);
// and the lofted through ball (kind 4) meant for him, before its first bounce, along its flight.
bool TRAP_interceptPoint(BallCarrierState* s, AiPlayer* p, int32_t* outTicks, float* outDistance);
bool TRAP_findKickMeeting(AiPlayer* p, int32_t* outTicks, float* outDistance);
int32_t TRAP_speedBand(AiPlayer* p);
bool TRAP_canOutrunBall(float v, float e, float d);
void TRAP_playStumble(AiPlayer* p);

// Anticipation: a receiver with a kick queued meets the ball first time with a strike move, becoming a
// DRIBBLE carrier in phase 3. Request flags: 1, 2 fixed window moves or the header (sequence-flag masks
// 0x10, 0x20), 4 a stand variant or the clearing volley, 8 a searched move, 0x10 the two-player header,
// 0x20 a bicycle kick. True when the move started.
bool DRIBBLE_startAnticipation(AiPlayer* p, int32_t flags);
bool DRIBBLE_tryFirstTimeAnticipation(AiPlayer* p);
bool DRIBBLE_chooseAnticipation(AiPlayer* p);

// What TRAP asks of the defenders' states: the player starts a jostle with the carrier (jostle.h).
// Whether the carrier stands in his line to the ball: BLOCK_isInLineToBall (ai/actions/moves/press.h).
bool JOSTLE_start(AiPlayer* p, AiPlayer* carrier);
