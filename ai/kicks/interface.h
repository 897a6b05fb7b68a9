// What the rest of the game calls in shooting, passing and set pieces: the stoppage handlers that the
// rules start and step, the touch and kick that every player's contact with the ball goes through, and
// the kicks the player actions ask for.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

#include "ai/kicks/ball/kick_solver.h"
// The geometry and position tests shared with the goalkeeping and the side tactics, the kick buttons.
#include "ai/kicks/buttons/kick_buttons.h"
#include "ai/kicks/buttons/pad_geometry.h"
#include "ai/kicks/commands/action_commands.h"
#include "ai/kicks/passing/pass_evaluator.h"
// The free-direction search, the first touch's push and the queries shared with the passing code.
#include "ai/kicks/passing/pass_queries.h"
// The side's shot state, SHOT_take's model and the shot-on-goal estimates the keeper's judgement asks.
#include "ai/kicks/shooting/shot_state.h"
// The run records of a set play's roles and the goalkeeper's throw-out receiver.
#include "ai/kicks/passing/role_runs.h"
// Penalty kicks: the taker's and keeper's states, the composure duel's settings and the celebration's end.
#include "ai/kicks/setpieces/penalty.h"
#include "platform/math/vmath.h"

class AiPlayer;
class StateHasher;
struct BallRetarget;

// The stoppage handlers, by the index the rules start them with. Starting one runs it once at once; the
// rules' step then runs the active one each tick until it ends itself. The reserved slots run nothing:
// starting one only records its index (the referee's flow starts 9 and 10 on its way to a match's end).
enum Situation : int32_t {
  SITUATION_NONE = 0,
  SITUATION_DEAD_BALL = 1,        // game state 8 for the restart side; no caller starts it
  SITUATION_RESTART_SETUP = 2,    // sets up the pending restart
  SITUATION_FOUL_WHISTLE = 3,     // a foul given, its booking
  SITUATION_SEND_OFF = 4,         // the offender walks off
  SITUATION_OFFSIDE = 5,
  SITUATION_GOAL = 6,             // a goal, and a shoot-out goal while the shoot-out goes on
  SITUATION_PERIOD_END = 7,       // a period or the shoot-out ends
  SITUATION_RESERVED_8 = 8,
  SITUATION_RESERVED_9 = 9,
  SITUATION_RESERVED_10 = 10,
  SITUATION_SHOOTOUT_KICK = 11,   // a shoot-out kick in flight
  SITUATION_RESERVED_12 = 12,
  SITUATION_RESERVED_13 = 13,
  SITUATION_SUBSTITUTION = 14,    // the queued substitutions
  SITUATION_BALL_OUT = 15,        // the ball out for a throw-in, corner or goal kick; a shoot-out miss
  SITUATION_MATCH_OVER = 16,
  SITUATION_ADVANTAGE = 17,       // a foul let run for advantage
  SITUATION_COUNT = 18,
};
void SITUATION_start(int32_t n);
void SITUATION_update();
// The handler started last while it runs; SITUATION_NONE when none runs.
int32_t SITUATION_getActive();
// Forgets any handler and every count of the set pieces (match start).
void SITUATION_resetHandlers();

// Kind bits of a kick.
enum : int32_t {
  KICK_KIND_PASS = 0x2,    // counted as a pass attempt
  KICK_KIND_SHOT = 0x4,
  KICK_KIND_CLEAR = 0x8,
  KICK_KIND_RESTART = 0x10,
};

// ---------------------------------------------------------------------------------------------------
// Ball kicks. Every kick re-solves the launch from the ball's drag model or the flight tables, records
// the touch and starts a new flight. Flags are the touch flags the match keeps with the last kick
// (bit 0x2 also keeps the landing marks as the kick set them).

// The derived constants of the ball's coefficients; the ball calls it whenever they change (physics
// tunables loaded, an override set or cleared). groundDecay is the share of its speed a ball on the
// ground loses each tick (1 - the rolling coefficient).
void BALL_setFlightConstants(float airResistanceY, float gravity, float groundDecay);
// The touch: the teams' and the ball's last toucher and kicker, his state, the touch flags and the
// match statistics.
void BALL_registerTouch(AiPlayer* p, int32_t flags);
// The backspin of a steep ball: "AUTO_BACKSPIN_MULTIPLIER" x vy / vh within 0..1 when vy x 6 > vh, else 0.
float BALL_applyAutoBackspin(float verticalSpeed, float horizontalSpeed);
// That multiplier (kicks that want none, or their own, set it for their launch and put it back).
extern Tunable<float> kAutoBackspinMultiplier;
// Re-places the ball and launches it with the velocity and sidespin; the backspin given is replaced by
// the automatic one. The touch value is the word the ball keeps with the touch.
void BALL_kickWithVelocity(AiPlayer* p, const Vec3* velocity, float spin, float backspin, int32_t touchValue,
                           int32_t flags);
// A dribble or trap touch: the horizontal velocity that covers the way to the target in time ticks,
// corrected once when the prediction misses by more than the tolerance (a ratio).
void BALL_kickOverTime(AiPlayer* p, float verticalSpeed, const Vec3* target, int32_t time, int32_t flags,
                       float backspin, float tolerance);
void BALL_makeDeflectRequest(BallDeflectRequest* r, const Vec3* normal, float restitution, const Vec3* surfaceVelocity);
// The ball bounced off a surface by the request; false (no flight) when it already leaves it. A
// positive maxSpeed caps the result; without headingMode the goalkeeping adjusts the launch.
bool BALL_kickToPoint(AiPlayer* p, const BallDeflectRequest* request, float rotation, float speedFactor, bool mirror,
                      bool headingMode, float heading, float maxSpeed);
bool BALL_deflectOffBody(AiPlayer* p, const Vec3* normal, float restitution, const Vec3* surfaceVelocity);
bool BALL_canDeflect(const Vec3* normal, float restitution, const Vec3* surfaceVelocity);
// A ground ball to the target in time ticks (spin kept, no backspin).
void BALL_kickToPointTimed(AiPlayer* p, const Vec3* target, int32_t time, int32_t flags);
// A dribble touch: the ground kick to the target in time ticks, popped up a little (more at a foot
// plant or a ball just touched), flat and slowed for a ball already off the ground, with backspin 0.5.
void BALL_dribbleKick(AiPlayer* p, const Vec3* target, int32_t time, int32_t flags);
// The kick of passes, lobs and clearances: the table launch for time ticks with the spin; correct
// re-aims once when the prediction lands more than 1.6 from the target. exact asks for the exact
// solver without spin (the tables answer when it finds nothing).
void BALL_launchKick(AiPlayer* p, const Vec3* target, int32_t time, float spin, int32_t flags, bool exact, bool correct);
// A lofted ball from the lofted table (a low or short one along the ground), stretched once when its
// prediction lands more than 8 from the target (always with flags 0x2000, the keeper's steered
// re-launch, whose prediction passes through the goal frame and the nets).
void BALL_kickFromTable(AiPlayer* p, const Vec3* target, int32_t time, float spin, float backspin, int32_t flags,
                        bool low);

// The kick action's launch of a kick order by its mode (deflection, table, launched, solved velocity,
// shot); false when nothing was launched (a deflection off a surface the ball leaves, a shot the shot
// model did not take).
bool KICK_launchOrder(AiPlayer* p, const KickOrder* order);

// The shot at ball contact, on the shooter's team's shot state: the aimed heading, the body flags of
// the contact (0x4 header, 0x8 volley or first time, 0x2 chip, 0x200 soft), the power 0..1, the kick's
// heading and the strike's value; false when no shot was launched.
bool SHOT_take(AiPlayer* shooter, float aimedHeading, int32_t bodyFlags, float power, float kickHeading, int32_t extra);

// Launch velocities from the flight tables (match/ball's BallFlightTables). A time outside 0..479
// gives a zero velocity and status 1.
int32_t BALL_tableLaunchVelocity(const Vec3* from, const Vec3* to, float curl, int32_t time, Vec3* out);
// The size of the table launch from the live ball to the target, without curl.
float BALL_launchSpeedFor(const Vec3* target, int32_t time);
// A lofted flight of time ticks; short (under 15 ticks) or low and under 576 units, along the ground.
int32_t BALL_loftedLaunchVelocity(const Vec3* from, const Vec3* to, int32_t time, float curl, bool low, Vec3* out);

// Re-aims a timed kick after its first bounce, ticksLeft before its target tick: the ball's integrator
// calls it with the flight's place and velocity, which it may change.
void BALL_retargetAfterBounce(Vec3* pos, BallRetarget* record, int32_t flag, int32_t ticksLeft, Vec3* vel);


// The corner and indirect free-kick taker (state 45) and the set-piece runs and marking (state 47),
// with the restart set-up's entries FREEKICK_WAIT_enter and SETPIECE_POSITION_enter.
#include "ai/kicks/setpieces/corner.h"
#include "ai/kicks/setpieces/setpiece_runs.h"
// The waiting taker's quick free kick: he becomes the direct free-kick taker and calls his layoff
// partner.
void FREEKICK_TAKER_enterQuick(AiPlayer* player);

// ---------------------------------------------------------------------------------------------------
// What the kick buttons ask of the set pieces: the direct free-kick taker's kick choices with the
// button's power (ai/kicks/setpieces/freekick.cpp), the penalty taker's aim offsets and kick kind
// (penalty.h), and the throw-in's receiver chosen by a human (style 0 short, 1 long; true when he is one
// of the throw's listed receivers and was chosen, throwin.h).
void FREEKICK_chooseDriven(AiPlayer* taker, float power);
void FREEKICK_chooseFinesse(AiPlayer* taker, float power);
void FREEKICK_chooseLoftedNear(AiPlayer* taker, float power);
void FREEKICK_chooseLoftedFar(AiPlayer* taker, float power);
void FREEKICK_chooseShortPass(AiPlayer* taker, float power);
// The direct free kick's taker enters state 43 (the restart set-up's layout taker; a quick free kick
// from a corner or indirect taker's wait walks to the ball and calls a layoff partner), and the layoff
// partner enters state 44 beside his taker (ai/kicks/setpieces/freekick.h).
void FREEKICK_TAKER_enter(AiPlayer* player);
void FOOTONBALL_enter(AiPlayer* player, AiPlayer* taker);
// The free kicks' match-wide records into the per-tick state hash: the aim stage and target, the
// game-flow bits and the miss tables.
void FREEKICK_hashRecords(StateHasher& h);
// The set-piece runners' start ticks for a kick whose ball arrives delay ticks from now.
void SETPIECE_syncRunStarts(int32_t delay);
enum : int32_t { PENALTY_KICK_FINESSE = 0, PENALTY_KICK_DRIVEN = 1, PENALTY_KICK_CHIP = 2 };
void PENALTY_setAim(AiPlayer* taker, float width, float height, int32_t kind);
bool THROWIN_chooseReceiver(AiPlayer* receiver, int32_t style);
// The throw-in being taken, as the controller switch reads it: the thrower, and by slot the three
// receivers listed for his side and the three opponents marking them (null where the layout names
// nobody). False while no thrower has set one up: none yet this restart, or his state has ended.
struct ThrowInLists {
  AiPlayer* thrower;
  AiPlayer* receivers[3];
  AiPlayer* markers[3];
};
bool THROWIN_getLists(ThrowInLists* out);


// ---------------------------------------------------------------------------------------------------
// What the match asks of the set-piece code, the kick requests and the injuries.

// The human controller's per-tick set-piece control of its player and the action-command button step
// (in that order, the flick between them); the second-stick action of the set-piece and skill controls.
void SETPIECE_controlStep(AiPlayer* player);
void ACTIONCMD_padStep(int32_t setPieceValue, AiPlayer* player);
void PAD_secondStickAction(AiPlayer* player, int32_t arg);
// The current set piece: its side (-1: none), its type word and its player (the restart taker).
int32_t SETPIECE_getSide();
int32_t SETPIECE_getType();
AiPlayer* SETPIECE_getPlayer();
// The set-piece test that turns a goal kick's cue into the keeper's (without a recorded set-piece player).
bool SETPIECE_goalKickTest();
// When the ball leaves a player (event 54): the rules' offside records are emptied, then each team-mate
// of his beyond the offside line (offside distance above -16, not holding the ball) is noted with his
// distance and position, unless offside is off, a penalty or shoot-out kick is taken, or his side's
// player nearest the ball is in his own half, is the passer or takes a kick-off or throw-in. His side's
// offside flag is set, and event 56 fires when somebody was noted.
void RULES_recordOffsidePositions(AiPlayer* passer);
// The kick power records of both sides and the button handlers that fill them (POWERUP_*).
#include "ai/kicks/commands/power_up.h"
// The injuries (ai/kicks/setpieces/injury.h): a contact's roll, its result applied to a player, and a
// foul's result applied to its victim.
#include "ai/kicks/setpieces/injury.h"
// The first touch's push of a first-time reception: where the receiver knocks the ball (heading,
// distance, ticks and the touch's vertical speed). The push heading is the free direction next to the
// wanted heading (on the side away from the reference heading when they differ); a short push goes 288
// (384 in its variant), any other the candidate distance the receiver runs onto at 5 to 15 a tick that
// scores best against the opponents, else 192 straight on or a turned push's reach.
void FIRSTTOUCH_FindPushTarget(AiPlayer* player, float referenceHeading, float wantedHeading, float baseTicks,
                               float curveInput, int32_t power, const Vec3* contactPoint, float runParameter,
                               float* outHeading, float* outDistance, float* outTicks, float* outSpeed,
                               bool shortPush, bool shortVariant);
