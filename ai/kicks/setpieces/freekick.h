// The direct free kick: its taker (action state 43, FREEKICK_TAKER), who walks to the ball, aims, may
// call a team-mate to roll the ball aside and strikes a lofted ball, a short pass or a shot; his
// layoff partner (state 44, FREEKICK_FOOT_ON_BALL), who stands with a foot on the ball and lays it off
// so that his roll and the taker's contact fall on one tick; and the shot itself: the two kick types
// with their curve ranges, the signature takers, the aim of the two sticks, the computer's target, the
// miss model read from tunable tables, the DRIVEN and FINESSE launch solvers (FINESSE searches for the
// lowest flight over the wall), the kick clip's name and run-up, and the late dip of a FINESSE shot.
// Distances in 1/48 yard, headings and angles in turns, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/states/set_piece_support.h"
#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class ActorAnim;
class InstanceRef;
class Sequence;
struct NextHandler;
}  // namespace Animation

// Kick kinds and shot styles of the taker.
enum : int32_t { FREEKICK_KIND_LOFTED = 1, FREEKICK_KIND_SHORT_PASS = 2, FREEKICK_KIND_SHOT = 4 };
enum : int32_t { FREEKICK_STYLE_NONE = -1, FREEKICK_STYLE_DRIVEN = 0, FREEKICK_STYLE_FINESSE = 1, FREEKICK_STYLE_LOFTED = 2 };
enum : int32_t { FREEKICK_TYPE_SHORT = 0, FREEKICK_TYPE_LONG = 1 };
// Aim stages of g_freeKickAimStage.
enum : int32_t { FREEKICK_AIM_IDLE = 0, FREEKICK_AIM_HUMAN = 1, FREEKICK_AIM_DECIDED = 4 };

// The run-up and kick clip reserve the ball for this long: longer than any kick clip, so the
// reservation always ends at the kick (or when the taker leaves his state), never by running out.
constexpr int32_t FREEKICK_RESERVED_TOUCH_TICKS = 2084;

// One row of the two kick types. Angles in turns.
struct KickTypeRecord {
  float minCurve, maxCurve;
  float straightBand;    // a curve of smaller magnitude counts as a straight shot
  float startCurve;      // set when the type is selected
  float finesseSpinAdd;  // FINESSE spin added at the far end of the curve range
  float finesseSpinCut;  // FINESSE spin term inside the straight band
  float spinSpread;      // spread of the normally distributed spin roll
  float nearSpinFactor;  // spin factor at 960 units and nearer (rising to 1 at 2400)
  const char* name;      // last part of the kick clip's name
};
extern const KickTypeRecord FREEKICK_kickTypes[2];

// A taker with clips of his own: his database id, the suffix of his clip names and whether he takes
// the "LONG" type from a near spot.
struct SignatureTaker {
  int32_t playerId;
  const char* name;
  int32_t longFlag;
};
constexpr int32_t FREEKICK_SIGNATURE_TAKERS = 3;
extern const SignatureTaker FREEKICK_signatureTakers[FREEKICK_SIGNATURE_TAKERS];

// FREEKICK_TAKER's view of the work area. It starts with the set pieces' shared view (the kick serial,
// the preferred-foot byte, the aim heading and elevation that the wall, the runners and the camera
// read); players are kept as their place in the team (-1 none) and clips as CARRIER_sequenceRef, so
// the hashed work area holds no address.
struct FreeKickScratch {
  SetPieceView shared;  // kickSerial, footFlag, aimHeading, aimElevation
  uint32_t kickSequence;
  Vec3 runUpPoint;      // where the kick clip starts (height 0)
  float runUpHeading;   // body heading at the start of the kick clip
  uint8_t isDirect;     // the set play is a direct free kick
  uint8_t straight;     // the curve lies inside the straight band
  uint8_t decided;      // the kick has been chosen
  uint8_t partnerAvailable;
  uint8_t highPower;
  uint8_t quick;        // entered from a corner or indirect free-kick taker's wait
  int32_t kickKind;     // FREEKICK_KIND_*
  int32_t shotStyle;    // FREEKICK_STYLE_*
  Vec3 aimPoint;        // the point the solver aims at
  Vec3 strikePoint;     // the target after the miss model
  float spin;
  float power;          // 0..1
  float loftCurl;
  int32_t zone;         // curve zone 0..2, -1 at entry
  int32_t kickType;     // FREEKICK_TYPE_*
  int32_t typeChangesLeft;
  float curve;
  float solvedHeading;
  float strikeHeading;
  float strikeElevation;
  int32_t words[2];     // zero: read by nobody yet
  float spinRoll;
  float powerBandLow, powerBandHigh;
  Vec3 passTarget;
  int32_t flightTicks;
  int32_t touchTick;    // tick of the reserved touch, 0 when none is held
  int32_t receiver;     // team place, -1 none
  int32_t layoffPartner;  // team place, -1 none
  int32_t countdown;    // the tick phase 4 waits for, then the ticks phase 5 waits
  int32_t walkFromTick;
  int32_t signature;    // row of FREEKICK_signatureTakers, -1 none
  int32_t kickTick;     // tick of the kick
};
static_assert(sizeof(FreeKickScratch) <= 900, "the taker's view must fit the work area");

// FREEKICK_FOOT_ON_BALL's view: the shared view holds the layoff clip, spot, foot byte and whether the
// clip has its touch event (28); then his heading, his delay and his taker.
struct FootOnBallScratch {
  SetPieceView shared;  // layoffSequence, layoffSpot, footFlag, hasLayoffEvent
  float layoffHeading;
  int32_t layoffDelay;
  int32_t taker;        // team place, -1 none
};

inline FreeKickScratch* FREEKICK_view(AiPlayer* p) { return reinterpret_cast<FreeKickScratch*>(p->scratch); }
inline FootOnBallScratch* FOOTONBALL_view(AiPlayer* p) { return reinterpret_cast<FootOnBallScratch*>(p->scratch); }

// The free kicks' match-wide record: the aim stage and target the aim display reads, and the miss and
// width tables read from the tunables at every match start (a match replays from its seed, so a
// table changed between matches is read again).
struct FreeKickAimDisplay {
  int32_t side;
  Vec3 target;
  float size;
  float accuracyScale;
  float powerScale;
  float alpha;
  float distance;
};
struct FreeKickRecord {
  int32_t aimStage;         // FREEKICK_AIM_*
  Vec3 target;              // the point a human aims at (g_freeKickTarget)
  FreeKickAimDisplay display;
  float missTable[11];      // M[0] = 0, M[1..10] at 5..50 yards
  float widthTable[6];      // W[0] = 0, W[1..5] at a chance of 0.2..1.0
};
extern FreeKickRecord g_freeKick;

// Match start: the aim stage idle, the target cleared and both tables read.
void FREEKICK_matchStart();

// ---------------------------------------------------------------------------------------------------
// The taker (state 43) and the layoff partner (state 44)

// Kick choices of the set-play buttons while the player is in state 43; each does nothing when the kick
// is decided or a layoff partner still walks to the ball. Declared with the kicks (interface.h):
// FREEKICK_chooseDriven, _chooseFinesse, _chooseLoftedNear, _chooseLoftedFar, _chooseShortPass.
void FREEKICK_chooseLofted(AiPlayer* taker, float power, float nearDist, float farDist, float lowApex, float highApex);
// Calls the layoff partner (forced "SHORT" kick type; the flag goes with event 170).
void FREEKICK_callLayoffPartner(AiPlayer* taker, int32_t flag);
// The taker's layoff partner: the one set, else the team-mate of three passes nearest the ball.
AiPlayer* FREEKICK_findLayoffPartner(AiPlayer* taker);
AiPlayer* FREEKICK_layoffPartnerOf(AiPlayer* taker);
// The partner's answer to the taker whose contact falls takerContactTick into his clip: extra ticks the
// taker waits, or -1 while the partner is not ready.
int32_t FOOTONBALL_signal(AiPlayer* partner, int32_t takerContactTick);
// True when the kick is ready to be taken (the computer's at tick 250, a human's once decided).
bool FREEKICK_decideStep(AiPlayer* taker);
// Refreshes the taker's help line while he aims (the notification of kind 5, message 10026).
void FREEKICK_refreshAimHelp(AiPlayer* taker);
void FREEKICK_walkToRunUp(AiPlayer* taker);
// The end callbacks of the kick and layoff clips: PLAY at once.
Animation::InstanceRef* FREEKICK_onKickAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                               Animation::InstanceRef* pending, float* heading, float* blendTime,
                                               int32_t* curve, Animation::NextHandler* next, void* player);
Animation::InstanceRef* FOOTONBALL_onAnimEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                             Animation::InstanceRef* pending, float* heading, float* blendTime,
                                             int32_t* curve, Animation::NextHandler* next, void* player);

// ---------------------------------------------------------------------------------------------------
// The shot (kick kind 4)

// 2: no room behind the ball; 1: farther than 1776 from the goal centre; 0: near.
int32_t DFK_classifySpot();
// The kick type at the taker's entry from the spot class and the signature table (changes left, type
// and signature row), then FREEKICK_selectKickType forced.
void FREEKICK_initKickType(AiPlayer* taker);
void FREEKICK_selectKickType(AiPlayer* taker, int32_t kickType, bool forced, int32_t flag);
// The curve range of the taker's kick type: positive curves with the foot flag set, else negative.
void DFK_curveRange(const FreeKickScratch* s, float* lower, float* upper);
int32_t DFK_curveZone(float lower, float upper, float curve, int32_t footFlag);
void FREEKICK_aimStep(AiPlayer* taker);
// The kick clip's name for a shot (style, zone, type; no signature suffix) into out.
void DFK_kickClipName(int32_t style, int32_t zone, bool straight, int32_t kickType, char* out, int32_t size);
void FREEKICK_pickKickSequence(AiPlayer* taker);
void DFK_takeHumanTarget(AiPlayer* taker);
void DFK_chooseCpuTarget(AiPlayer* taker);
// The human's aim target: the goal-line crossing of the aim from the kick spot.
void DFK_humanAimTarget(AiPlayer* taker, Vec3* out);
// The chance (0.01..0.99) that a shot by the taker at the target misses; outBase the distance table's m.
float DFK_missChance(const AiPlayer* taker, const Vec3* target, int32_t shotAccuracy, int32_t shotPower,
                     float* outBase);
// Half-width and half-height (units) of the target offset for a miss chance.
void DFK_spreadForChance(float chance, float* outWidth, float* outHeight);
void DFK_applyInaccuracy(AiPlayer* taker, Vec3* target, int32_t shotAccuracy, int32_t shotPower);
// The launch velocity at aimPoint for the taker's style and power (zero for no style); the ball is left
// at rest on its spot and every trial flight is made on a copy of the ball.
void DFK_solveStrike(AiPlayer* taker, float power, Vec3* outVelocity, bool human);
// The ball's predicted path (from its current flight) passes through the wall.
bool DFK_pathHitsWall();
// A ray-triangle crossing, both edge parameters within 0..1 and the determinant at least 0.0001.
bool DFK_rayHitsTriangle(const Vec3* origin, const Vec3* dir, const Vec3* a, const Vec3* b, const Vec3* c);
// The late dip of a FINESSE shot (taker's phase 7): true once done or no longer due.
bool DFK_lateDip(AiPlayer* taker);
// The launch of a shot: table flight time for the speed, height change to the target, the table's curl.
void BALL_solveShotLaunch(const Vec3* from, const Vec3* target, float curl, float speed, float maxY, Vec3* out);
