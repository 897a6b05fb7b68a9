// What the rest of the game calls in the player actions: the 49 action states a player can be in (the
// constant table the match's per-tick steps read, entered only through AiPlayer::SetActionState, which
// is declared with the player), and the end of a player's time on the ball when play stops.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AnimGameplayHooks;
class StateHasher;
struct BallCarrierSequence;
namespace Animation {
struct MatchActorHooks;
}

// The action states, indexes into AI::s_actionStateTable.
enum : int32_t {
  ACTIONSTATE_STAND = 0,
  ACTIONSTATE_FACE_BALL = 1,
  ACTIONSTATE_RUN_TO_POINT = 2,
  ACTIONSTATE_PLAY = 3,
  ACTIONSTATE_DOWN_HOLD = 4,
  ACTIONSTATE_SCRIPTED_ANIM = 5,
  ACTIONSTATE_FALLEN = 6,
  ACTIONSTATE_WINDED = 7,
  ACTIONSTATE_KICKOFF_TAKER = 8,
  ACTIONSTATE_KICKOFF_PARTNER = 9,
  ACTIONSTATE_THROW_IN = 10,
  ACTIONSTATE_PENALTY_TAKER_B = 11,
  ACTIONSTATE_PENALTY_TAKER = 12,
  ACTIONSTATE_KEEPER_PLAY = 13,
  ACTIONSTATE_KEEPER_SAVE_STEP = 14,
  ACTIONSTATE_KEEPER_COLLECT_RUN = 15,
  ACTIONSTATE_KEEPER_SAVE = 16,
  ACTIONSTATE_KEEPER_COLLECT = 17,
  ACTIONSTATE_KEEPER_SAVE_18 = 18,
  ACTIONSTATE_KEEPER_SAVE_19 = 19,
  ACTIONSTATE_KEEPER_WITH_BALL = 20,
  ACTIONSTATE_KEEPER_CHARGE = 21,
  ACTIONSTATE_KEEPER_DISTRIBUTE = 22,
  ACTIONSTATE_KEEPER_GET_UP = 23,
  ACTIONSTATE_KEEPER_TAKE_BALL = 24,
  ACTIONSTATE_PENALTY_KEEPER = 25,
  ACTIONSTATE_PENALTY_COMPOSURE = 26,
  ACTIONSTATE_IDLE_WALK = 27,
  ACTIONSTATE_DRIBBLE = 28,
  ACTIONSTATE_TRAP = 29,
  ACTIONSTATE_RELEASE_BALL = 30,
  ACTIONSTATE_PHASE_MOVE = 31,
  ACTIONSTATE_ANIM_TEST = 32,
  ACTIONSTATE_BLOCK = 33,
  ACTIONSTATE_CONTACT34 = 34,
  ACTIONSTATE_CONTACT35 = 35,
  ACTIONSTATE_CONTACT36 = 36,
  ACTIONSTATE_CONTACT37 = 37,
  ACTIONSTATE_TACKLE = 38,
  ACTIONSTATE_JOSTLE = 39,
  ACTIONSTATE_UNUSED40 = 40,
  ACTIONSTATE_UNUSED41 = 41,
  ACTIONSTATE_KEEPER_SET_PIECE_KICK = 42,
  ACTIONSTATE_FREEKICK_TAKER = 43,
  ACTIONSTATE_FREEKICK_FOOT_ON_BALL = 44,
  ACTIONSTATE_FREEKICK_WAIT = 45,
  ACTIONSTATE_WALL = 46,
  ACTIONSTATE_SETPIECE_POSITION = 47,
  ACTIONSTATE_WALL_CHARGER = 48,
  ACTIONSTATE_COUNT = 49,
};

// Bits of a row's flag word and what the match does while a player is in a row with the bit.
enum : uint32_t {
  ACTIONFLAG_NO_CONTACT = 0x0001,          // no tackle or jostle contact starts against him
  ACTIONFLAG_NO_BALL_BODY = 0x0002,        // the ball neither strikes nor sticks to his body
  ACTIONFLAG_NO_HEAD_LOOK = 0x0004,        // no head target
  ACTIONFLAG_OWN_ACCEL = 0x0008,           // the state sets the acceleration limit itself
  ACTIONFLAG_NOT_AVAILABLE = 0x0020,       // the team's nearest-player search skips him
  ACTIONFLAG_PLAYER_COLLISION = 0x0080,    // player-to-player collision on at entry
  ACTIONFLAG_NO_AUTO_TURN = 0x0200,        // no automatic steered turns
  ACTIONFLAG_RESTRICTED_TURNS = 0x0400,    // no turn clips of sequences flagged 0x400
  ACTIONFLAG_OWN_STANCE = 0x0800,          // the stance step is skipped
  ACTIONFLAG_LOOK_AT_BALL = 0x1000,        // the head follows the live ball
  ACTIONFLAG_POSE_AIMED_LOOK = 0x2000,     // the head is aimed from the animated head pose
};

using ActionStateUpdateFn = void (*)(AiPlayer*);
using ActionStateExitFn = void (*)(AiPlayer*);

struct ActionStateDef {
  ActionStateUpdateFn update;
  ActionStateExitFn exit;  // null: none
  uint32_t flags;
};

namespace AI {
extern const ActionStateDef s_actionStateTable[ACTIONSTATE_COUNT];
}

// The real roots of a t^2 + b t + c = 0 in no particular order: 0, 1 (r2 = r1, also at a zero
// discriminant) or 2.
int32_t MATH_solveQuadratic(float a, float b, float c, float* r1, float* r2);

// The clearance of a goalkeeper or receiver: with the ball 8 ticks ahead within his reach (240, 640 for
// a ball above 96), a keeper's own check passed and AiPlayer::ShouldClearBall, the clearance (command
// 12) towards the touch line on the ball's side a third of the pitch from his goal; true when asked.
bool KEEPER_tryClearance(AiPlayer* p);

// The flag word of the player's current row; 0 for no player or a state outside the table.
uint32_t ACTION_stateFlags(const AiPlayer* p);
// Ends the player's dribble or trap when play stops.
void ACTION_releaseBallState(AiPlayer* p);
// Whether the player takes a restart (a kick-off, throw-in, penalty, goal kick or set-piece kick).
bool ACTION_isRestartTaker(const AiPlayer* p);
// The player actions' own match-start resets, run by the engine's match start: each side's trap
// record, the jostle blocks and shared random values, the scheduled touch (a touch the last match
// scheduled would otherwise be taken for one of this match's) with the run of quick touches, and the
// free-kick wall.
void TRAP_resetSides();
void JOSTLE_matchStart();
void BALL_resetScheduledTouch();
void WALL_matchStart();
// The player actions' and kicks' own match records, field by field, into the per-tick state hash: the
// scheduled touch, the signature moves and the 22 action-command slots.
void ACTION_hashRecords(StateHasher& h);
// The player's body plays a trap move's first touch: the ball rolls free until his dribble.
bool TRAP_isTouching(const AiPlayer* p);
// The player's side lets the present flight run (its released-ball serial becomes the ball's): none of
// its players in PLAY takes this flight again until the ball is played anew.
void TEAM_letBallRun(AiPlayer* p);
// The touches of the ball in the player's current dribble.
int32_t ACTION_touchCount(const AiPlayer* p);
// The player dribbles with touches of the ball (his body plays a dribble instance, or a strike or kick
// of the dribble that meets the ball itself): the ball rolls free between them.
bool DRIBBLE_isTouching(const AiPlayer* p);
// The ball carried along a dribble or trap animation: the sequence the player plays with its ball keys
// (false: none), whether his animation carries the ball without keys, and a point given in a body
// part's frame (code) turned into the world with the part's orientation (false: nothing placed).
bool ACTION_carrierSequence(AiPlayer* p, BallCarrierSequence* out);
bool ACTION_animationCarriesBall(AiPlayer* p);
bool ACTION_bodyPointToWorld(AiPlayer* p, const Vec3* local, int32_t code, Vec3* outPos, Quat* outOrientation);

// The player actions' share of the animation system's calls upward, filled into the records the match
// installs (either may be null): the automatic steered turn of a body and its blend, and the turn data
// set built when the bank loads and freed at its shutdown.
void ACTION_fillAnimationLinks(Animation::MatchActorHooks* actors, AnimGameplayHooks* gameplay);

// The human controllers' tactic buttons: quick tactics and mentality (once per tick, after the injuries).
void CONTROL_updateTacticButtons();

// The update and exit functions of the rows the player actions own.
void STAND_update(AiPlayer* p);
void FACEBALL_update(AiPlayer* p);
void RUNTOPOINT_update(AiPlayer* p);
void RUNTOPOINT_exit(AiPlayer* p);
void PLAY_update(AiPlayer* p);
void PLAY_exit(AiPlayer* p);
void DOWNHOLD_update(AiPlayer* p);      // the holds and falls (ai/kicks/setpieces/injury.cpp)
void SCRIPTEDANIM_update(AiPlayer* p);
void FALLEN_update(AiPlayer* p);  // FALLEN and WINDED
void KICKOFF_UpdateTaker(AiPlayer* p);    // the kick-off pair (ai/kicks/setpieces/kickoff.cpp)
void KICKOFF_UpdatePartner(AiPlayer* p);
void THROWIN_Update(AiPlayer* p);        // the thrower (ai/kicks/setpieces/throwin.cpp)
void PENALTY_takerUpdate(AiPlayer* p);  // both penalty-taker rows
void PENALTY_keeperUpdate(AiPlayer* p);
void IDLEWALK_update(AiPlayer* p);
void DRIBBLE_update(AiPlayer* p);
void DRIBBLE_exit(AiPlayer* p);
void TRAP_update(AiPlayer* p);
void TRAP_exit(AiPlayer* p);
void ANIMTEST_update(AiPlayer* p);
void BLOCK_update(AiPlayer* p);
void BLOCK_exit(AiPlayer* p);
void JOSTLE_update(AiPlayer* p);
void JOSTLE_exit(AiPlayer* p);
// The player stands behind the ball holder: more than a third of a turn off his movement heading.
bool JOSTLE_isBehindCarrier(const AiPlayer* player);
// The direction bin (0..7) of a jostling defender around the carrier, -1 when he is not alongside.
int32_t JOSTLE_getBin(const AiPlayer* carrier, const AiPlayer* defender);
// The tick stamp the block state sets (tick + delay) lies before now (ai/actions/states/block_state.h).
bool BLOCK_isAvoidanceDelayOver();
void FREEKICK_takerUpdate(AiPlayer* p);   // the free-kick taker and his layoff partner
void FREEKICK_takerExit(AiPlayer* p);     // (ai/kicks/setpieces/freekick.cpp)
void FREEKICK_footOnBallUpdate(AiPlayer* p);
void FREEKICK_waitUpdate(AiPlayer* p);
// The free-kick wall (ai/actions/states/wall.h): the restart set-up puts each wall player in through
// WALL_enter, which places him on his layout spot at once.
void WALL_enter(AiPlayer* p);
void WALL_update(AiPlayer* p);
void WALL_exit(AiPlayer* p);
void SETPIECE_positionUpdate(AiPlayer* p);
void SETPIECE_positionExit(AiPlayer* p);
void WALLCHARGER_update(AiPlayer* p);
void WALLCHARGER_exit(AiPlayer* p);
// The wall's command to every idle wall player of the defending side, each with his own delay; true
// when given.
bool WALL_issueCommand(AiPlayer* player, int32_t command, int32_t delay);
// The human's buttons for the free-kick wall he controls: jump at the next kick, send the charger.
void WALL_jump(AiPlayer* p);
void WALL_charge(AiPlayer* p);

// What the match's player steps ask of the player actions: whether he contests the ball (jostling, a
// receiver with a contest partner, a shielding dribbler), whether he dribbles fast (sprinting) or in
// control (a touch phase); a switch of controller has nothing to tell (0).
struct HumanController;
bool ACTION_isContestingBall(const AiPlayer* p);
bool ACTION_isDribbleFast(const AiPlayer* p);
bool ACTION_isDribbleControlled(const AiPlayer* p);
// The notification after a controller changed player; its answer is the switch's result.
int32_t CONTROL_onSwitched(HumanController* c);
// The engine's move-group steering step towards a heading and speed: the body's move group is steered
// by the walk (IDLE_WALK) or the run steering, which may start a turn or transition clip; snap: the
// heading is snapped to 1/8 turn below speed 8.0.
void MOVEGROUP_steer(AiPlayer* p, float heading, float speed, bool snap);
// The timed move-group routine, run at once by a reset while it is pending.
void MOVEGROUP_timedEnd(AiPlayer* p);
// The move group the body plays (SEQUENCE_NONE: none) and a switch of the body to another, blended in
// over blendTicks.
uint16_t MOVEGROUP_playing(AiPlayer* p);
void MOVEGROUP_switch(AiPlayer* p, uint16_t group, float blendTicks);
// Where the body's head looks: a point, whether it is aimed from the head pose, how far up and down.
void ACTION_setHeadTarget(AiPlayer* p, const Vec3* target, bool fromPose, float maxUp, float maxDown);
// The body slides by (dx, dz) over ticks (decay: how the slide fades afterwards).
void ACTION_slideBody(AiPlayer* p, float dx, float dz, float ticks, int32_t decay);
// The kick that started the ball's current flight towards a team-mate, as the dribble and pass code
// records it in the ball's recorded kick: its kind, flight serial and target; false while none is recorded.
struct LastKickRecord {
  int32_t kind;
  int32_t flightSerial;
  AiPlayer* target;
};
bool ACTION_getLastKickRecord(LastKickRecord* out);
// The loose-ball step: in play, each side without a ball carrier sends the player who takes a loose
// ball (a set-piece runner who meets it, else the first to it once the flight is 26 ticks old) to take
// control of it; his trap state runs him onto the ball. The match runs it every tick.
void LOOSEBALL_update();
// The ball's touch serial is still the one the set-piece kick was struck with.
bool SETPIECE_isFreeKickUntouched();
// The set-piece kick serial (the ball's touch serial when a free kick or corner was struck): -1 again
// at every restart set-up.
void SETPIECE_resetKickSerial();
// The ball's next scheduled touch: whose, at which tick and where; false when none is ahead.
bool BALL_getScheduledTouch(AiPlayer** outPlayer, int32_t* outTick, Vec3* outPoint);
