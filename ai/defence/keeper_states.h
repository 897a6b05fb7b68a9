// The goalkeeper in open play: his default state and positioning against the current threat, the
// collection of loose balls and crosses that comes off his line (the 85 collection moves), and the states
// that play a planned save or collection through to the contact with the ball and the get-up after it.
// Plans live in his GoalkeeperRecord (keeper_record.h); the kick reaction (keeper.h) writes save plans,
// GK_planCollect writes collection plans. Game thread only.
//
// The states' flow: 13 (play) goes to 14 (step before a save) or 16 (save) when the record holds a
// committed move, to 20 (ball in hands, ACTIONSTATE_KEEPER_WITH_BALL) the tick he holds the ball, and to
// 21 (charge) when the positioning decides to come out. A collection plan passes 16 -> 15 (run to the
// start point) -> 17 (the move). 16 and 17 end in 13, 23 (get-up) or, through KEEPER_saveEndCallback with
// the ball caught, 20. 23 ends in 13, 27 (idle walk), 15 or 16.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class Sequence;
}

// Who or what the keeper positions and charges against this tick: a player (or none), the point, and the
// ticks until that point is reached (0 when it is there now).
struct KeeperThreat {
  AiPlayer* player;
  Vec3 point;
  int32_t ticks;
};

// ---- Collection of loose balls and crosses ----

// One row of the collection move table: the move's clip, where the ball meets the keeper and where he
// ends, relative to the approach heading (turns) in 1/48 yard, the contact height, the COLLECT_* flags,
// the tick of the contact from the move's start and the follow-up code the save state reads.
struct CollectMove {
  const char* sequence;
  float contactHeading;
  float contactDistance;
  float endHeading;
  float endDistance;
  float contactHeight;
  uint32_t flags;
  int32_t contactTick;
  int32_t followUp;
};
enum : uint32_t {
  COLLECT_HANDS = 0x1,
  COLLECT_QUICK = 0x4,     // the only kind while he is not settled and no goal is coming
  COLLECT_RELAXED = 0x8,   // only when nobody else can get there for a long while
  COLLECT_HIGH_CATCH = 0x10,
  COLLECT_HIGH_LINE = 0x20,  // at the goal line, only when a goal is coming
  COLLECT_ALONG = 0x40,      // taken along the ball's direction of travel
};
constexpr int32_t COLLECT_MOVE_COUNT = 85;
const CollectMove* GK_collectMoves();

// Plans a collection into the keeper's record (mayLeave: 1 from the play state, 0 from the get-up choice
// and the charge); callers read moveCommitted or collectPlanned afterwards.
void GK_planCollect(AiPlayer* keeper, int32_t mayLeave);
// The keeper cannot be at point within ticks (a reaction of 8 ticks, a reach of 190 and 7.5 per tick).
bool GK_cannotReachInTime(const AiPlayer* keeper, const Vec3* point, int32_t ticks);
// The chance (0..1) that he comes for a free kick landing at landing.
float GK_freeKickComeOutChance(const AiPlayer* keeper, const Vec3* landing);
// Ticks he needs to reach point under the engine's run-time model; speedLimit <= 0: his top speed.
float GK_timeToReach(const AiPlayer* keeper, const Vec3* point, float speedLimit);
// The team-mate who was to receive the ball goes back to open play.
void GK_releaseReceiver(AiPlayer* keeper);
bool GK_isFlamboyant(const AiPlayer* keeper);
// A scheduled touch of the ball lies in or near a goal mouth and not well after the ball goes out; its
// player, point and tick through the three getters (valid only while this answers true).
bool GK_scheduledTouchInReach();
AiPlayer* GK_scheduledTouchPlayer();
Vec3 GK_scheduledTouchPoint();
int32_t GK_scheduledTouchTick();
// A move's start point within three post diameters of a post in both x and z (he would run into it).
bool GK_isTightToPost(const Vec3* p);
// The handling box in front of his goal ("CHARGE_STRIP_BOX_WIDTH" x 16 wide, "..._LENGTH" x 16 deep).
bool GK_inHandlingBox(const AiPlayer* keeper, const Vec3* point);
// The player stands wide of the area near the goal his side attacks, where crosses come from.
bool GK_isCrossingPosition(const AiPlayer* p);
// The keeper may not handle a ball his own side plays to him: his team's keeper-in-play mark is up (an
// outfield team-mate has had the ball since the keeper let it go; the opponents' touch takes it down).
bool GK_isHandlingBarred(const AiPlayer* keeper);

// ---- Default state and positioning ----

// Movement codes of KEEPER_choosePosition.
enum : int32_t {
  KEEPER_MOVE_CLOSE = 1,
  KEEPER_MOVE_SUPPORT = 2,
  KEEPER_MOVE_NORMAL = 3,
  KEEPER_MOVE_FACE_TARGET = 4,
  KEEPER_MOVE_CALLED_OUT = 5,  // a human holds the keeper-charge input
  KEEPER_MOVE_CHARGE = 6,
};

int32_t KEEPER_choosePosition(const KeeperThreat* threat, AiPlayer* keeper, Vec3* outTarget);
void KEEPER_anchorPosition(const KeeperThreat* threat, const AiPlayer* keeper, float distance, Vec3* out);
void KEEPER_anticipatePoint(Vec3* out, const KeeperThreat* threat, const AiPlayer* keeper, int32_t percent);
// In the team frame (own goal line at +half length).
bool KEEPER_isThreatWide(const Vec3* teamFramePoint);
void KEEPER_findThreat(KeeperThreat* out, AiPlayer* keeper);
int32_t KEEPER_readyLevel(AiPlayer* keeper);
bool KEEPER_isHolderNearerGoal(const AiPlayer* keeper, const AiPlayer* holder);
inline bool FLOAT_inRange(float value, float low, float high) { return low <= value && value <= high; }
bool KEEPER_canClaimBall(AiPlayer* keeper, float* inOut);
bool KEEPER_tryClaimBall(AiPlayer* keeper, float value);
// True when it blended into a move group (recover and feet planted); else the plan is cleared, the ball
// let go and states 14 and 15 go back to 13.
bool KEEPER_endSave(bool recover, AiPlayer* keeper);
void KEEPER_cancelReaction(AiPlayer* keeper);
bool KEEPER_settleMoveGroup(AiPlayer* keeper);

// ---- Save states ----

void KEEPER_saveStateUpdate(AiPlayer* keeper);
void KEEPER_deflectBall(AiPlayer* keeper);
float KEEPER_deflectAccuracy(float skill, float speed, float flightAge);
// The get-up clip for the landing pose turned toward the ball ("GETUP_STANDING_STAND" when the bank
// lacks the exact one).
const Animation::Sequence* KEEPER_getUpSequence(AiPlayer* keeper, const char* pose);
void KEEPER_getUp(AiPlayer* keeper, const char* pose);
bool KEEPER_getUpChoice(AiPlayer* keeper, int32_t* outState);
bool KEEPER_steerMoveGroup(AiPlayer* keeper);
void KEEPER_slide(AiPlayer* keeper, float dx, float dz, int32_t ticks);
// The restart role assignment puts the keeper back into play.
void KEEPER_resetForRestart(AiPlayer* keeper);

// ---- From the charge (built beside the holding and distribution) ----

// The positioning asks whether to come out at the threat; the claim picks up a ball outside his area.
bool KEEPER_shouldCharge(AiPlayer* keeper, const KeeperThreat* threat);
bool KEEPER_tryPickUpBall(AiPlayer* keeper);
