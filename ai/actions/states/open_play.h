// Open play without the ball: STAND and FACE_BALL (parking a player while the ball is dead), PLAY (the
// default state: locomotion, restart zones, the team AI's positioning order, and the hand-overs to
// tackle, block, jump or take the ball), RUN_TO_POINT (a computer player's run), the human's tactic
// buttons, the arm-up gesture and the table that tells locomotion move groups from other clips.
// Game thread only.
#pragma once

#include <cstdint>

#include "match/players/body_links.h"
#include "match/players/players.h"
#include "platform/math/vmath.h"

struct HumanController;
namespace Animation {
class MatchActor;
class MoveGroupSequence;
class Sequence;
class SequenceInstance;
}  // namespace Animation

// "STUPID_TEAM": bit (team index + 1) freezes that team in STAND.
bool STAND_isTeamFrozen(const AiPlayer* p);

void CONTROL_checkTacticButtons(HumanController* c);
// Toggles quick tactic k (0..7) of a team while its tactics display shows; fires event 189 and shows
// the display in any case.
void TEAM_toggleQuickTactic(int32_t k, int32_t team);

// The eight locomotion move groups (engine initialisation) and the test against them.
void MOVEGROUP_buildLocomotionTable();
bool MOVEGROUP_isLocomotion(uint32_t handle);

// The animated body of a player (null without animation), the instance it plays (null: none or no
// body), and the global bank's sequence of a name (null without a bank or the name). The body is asked
// for in nearly every state's update, so its lookup is inline.
inline Animation::MatchActor* ACTION_actor(const AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr || p->actor->anim == nullptr || !BODY_animated()) return nullptr;
  return static_cast<Animation::MatchActor*>(p->actor->anim);
}
// His movement heading: his animation's, which a standing body keeps where its steering points; only a
// body without animation reads it from the velocity (standing: the facing).
float ACTION_moveHeading(const AiPlayer* p);
Animation::SequenceInstance* ACTION_playing(const AiPlayer* p);
// The time left of the clip the body plays: 0 without one, and for a move group, which never ends.
float ACTION_committedTimeLeft(const AiPlayer* p);
Animation::Sequence* ACTION_sequenceNamed(const char* name);
// Plays a move group on the body (heading change = move heading minus facing, at the body's speed);
// false without a body, group or free instance (the body keeps its animation).
bool ACTION_playMoveGroup(AiPlayer* p, Animation::Sequence* group, float blendTime);
// The global bank's sequence for a locomotion handle of g_moveGroups (null for none).
Animation::Sequence* ACTION_groupOf(uint16_t index);
// The same handle's move group (null for none, or when the bank's item there is no move group).
Animation::MoveGroupSequence* ACTION_moveGroupOf(uint16_t index);
// The wanted facing of the body (nothing without animation), its face-the-ball-when-slow switch.
void ACTION_facePoint(AiPlayer* p, const Vec3* point);
void ACTION_setFaceBallWhenSlow(AiPlayer* p, bool on);

// PLAY's pieces.
bool PLAY_walkBackForRestart(AiPlayer* p, Vec3* target);
bool PLAY_shouldJumpOver(AiPlayer* p);
bool PLAY_shouldBlock(AiPlayer* p, bool keeperHoldsBall);
bool PLAY_shouldTackleCarrier(AiPlayer* p, bool keeperHoldsBall);
bool PLAY_shouldTakeBall(AiPlayer* p, bool keeperHoldsBall);
void PLAY_humanSteer(AiPlayer* p);
// The jump's start offset into its clip for a ball that far away.
int32_t PLAY_jumpStartOffset(float ballDistance);
// How many jump-overs and turn clips the states have started (the play log counts them).
int32_t PLAY_jumpCount();
// PLAY's paired clip: an opponent's run sidestepping him plays its half on him until endTick (PLAY then
// rests); the tick his last pair ended.
void PLAY_startPairClip(AiPlayer* p, int32_t endTick);
int32_t PLAY_getPairEndTick(const AiPlayer* p);
// RUN_TO_POINT's sidestep: the nearest opponent crossing the runner's path in his own half, on the
// shared 200-tick draw (null when none).
AiPlayer* RUN_findCrossingOpponent(AiPlayer* p);

// The trap state's test that PLAY asks: in TRAP while the body plays none of the receive instances (a
// trap move, a run steered onto the ball, a prescribed run to a trap, a jostle).
bool TRAP_isIdleInTrap(AiPlayer* p);
