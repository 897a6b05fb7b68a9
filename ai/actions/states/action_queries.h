// The strike and touch queries of the ball carrier that are flat functions; the per-player ones are
// AiPlayer's (match/players/players.h) and are defined beside them. Game thread only.
#pragma once

#include <cstdint>

namespace Animation {
class Sequence;
}

// How many ticks ahead a strike sequence looks for its touch (the ball's last kick style): 1024 without
// a sequence; 1 for a sequence of bank column 5 flagged 0x30 or of column 6 flagged 0x10; else 30.
int32_t STRIKE_touchAheadTicks(const Animation::Sequence* seq);

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;

// The one ball touch of the match scheduled ahead (at most one at a time): whose, when and where.
struct ScheduledTouch {
  uint8_t active;
  uint8_t pad[3];
  int32_t tick;
  Vec3 point;
  int32_t player;  // team x 11 + place, -1 none
};
extern ScheduledTouch g_scheduledTouch;

// The ball's flight serial at the last touch event (a touch on the same flight is a repeat, event 138).
extern int32_t g_touchEventSerial;

// Each team's carrier's next touch tick (-1: no carrier).
extern int32_t g_teamTouchTick[2];
// Records the player's next touch; a carrier touch due earlier stays the scheduled one. The player of
// the scheduled touch becomes the ball's last toucher.
void BALL_scheduleTouch(AiPlayer* p, int32_t tick, const Vec3* point);
// The earliest touch of either team's carrier (false: none scheduled), refreshing the team slots.
bool BALL_findEarliestCarrierTouch(int32_t* outTick, Vec3* outPoint, AiPlayer** outPlayer);
// The player's scheduled touch ends: the ball released from him, the earliest other carrier touch
// scheduled instead.
void BALL_clearScheduledTouch(AiPlayer* p);
// The first of the team in TRAP or with the ball at his feet in DRIBBLE; null when none.
AiPlayer* TEAM_getPlayerWithBallAtFeet(AiTeam* t);

// The dribbler's touch queued in DRIBBLE phase 2 and still ahead: its tick, heading and kind flags
// (false, outputs untouched, otherwise).
bool DRIBBLE_getQueuedTouch(AiPlayer* p, int32_t* outTick, float* outHeading, uint32_t* outFlags);
// True while a touch is scheduled and its tick has not passed; fills the outputs given.
bool BALL_getScheduledTouch(AiPlayer** outPlayer, int32_t* outTick, Vec3* outPoint);
// False only when the scheduled touch is the player's, still ahead and less than 20 ticks away.
bool BALL_isTouchFree(const AiPlayer* p);

// How hard the carrier's sprint input is held: a human's pad input 13 as his layout reads it (a pressure
// button gives its pressure), for a computer player 1 while his side's virtual pad holds its sprint flag,
// else 0 (not the pad flag of input 11: that is the computer's faster run, which is off while he sprints).
int32_t CARRIER_sprintInputValue(const AiPlayer* p);
// A sprint input held harder than this is not the sprint: the sprint test fails and the end of a chained
// move knocks the ball on by direction instead.
constexpr int32_t CARRIER_SPRINT_PRESS_LIMIT = 25;

// The signature moves: up to 24 rows {player database id, sequence, replacement, probability}. A
// player's first row whose sequence is the given one replaces it with its probability.
struct SignatureMove {
  int32_t playerId;
  uint32_t sequence;
  uint32_t replacement;
  float probability;
};
constexpr int32_t SIGNATUREMOVE_ROWS = 24;
extern SignatureMove g_signatureMoves[SIGNATUREMOVE_ROWS];
extern int32_t g_signatureMoveCount;
void SIGNATUREMOVE_substitute(int32_t playerId, uint32_t* sequence);

// The body flags the strike clip (the carrier view's strikeSequence) gives the shot at contact:
// column 15 from its flag word (0x10 when the clip's foot, right with 0x10000, is the player's
// preferred one; 0x20000 gives 0x80, 0x10 a chip 2, 0x20 gives 0x100, 0x100 a soft 0x200); column 5 a
// header 4 (5 with 0x20); column 6 a header 4 with 0x10 and a soft 0x200 with 0x4; plus the volley 8
// for a first-time strike (AiPlayer::IsFirstTimeStrike).
struct BallCarrierState;
int32_t STRIKE_kickFlags(AiPlayer* p, const BallCarrierState* carrier);
// Whether a carrier closing on his touch should slow: d is the distance between the two points;
// tight: d <= 4b; otherwise d <= 5(a - b) + 2b and d <= 5a.
bool STRIKE_shouldSlowForTouch(const Vec3* point, const Vec3* point2, float a, float b, bool tight);
// Whether the player wins the ball from his contest partner (always without one).
bool STRIKE_canWinContest(AiPlayer* p);
// The skill moves' roll of how a move comes off for the player (attribute 7): 1 a fumble (2 for a
// sequence flagged 0x40 that passes a second roll), 2, or 4.
int32_t SKILL_rollDifficultyClass(AiPlayer* p, const Animation::Sequence* seq);
// The class of a draw x (0..100) for attribute 7 scaled to 0..1: below the fumble curve 1 (2 with the
// extra bit), below fumble plus middle 2, else 4.
int32_t SKILL_difficultyClassFor(float attribute, float draw, bool extraBit);
// Whether the player picks the skill over the plain move: never below class 2 of attributes 7 or 11;
// 11 % at class 1 or less of 7, 30 % at class 2, always above.
bool SKILL_chooseBetween(AiPlayer* p);
// No opponent in the 480 x 480 square centred 160 ahead along the heading within 0.4 turn of it.
bool SKILL_isLaneFree(AiPlayer* p, float heading);
// The dribble's permissions for an automatic move (the queued kick's start drops the kick when one
// holds). Each needs an outfield player whose stick heading he can take without stopping to turn
// (within 1/8 turn of his movement and 1/3 turn of his facing, as the turn-around chase estimate asks)
// along a free lane (SKILL_isLaneFree). The turn: no live command, outside his own penalty area, the
// plan's move at least 0.95 played (PLAN_progress). The lane: no live command or a clearance, outside
// the penalty area he attacks. The lane back: no live command, outside his own penalty area.
struct ContactPlan;
bool SKILL_mayAutoTurn(AiPlayer* p, const ContactPlan* plan);
bool SKILL_mayAutoLane(AiPlayer* p, const ContactPlan* plan);
bool SKILL_mayAutoLaneBack(AiPlayer* p, const ContactPlan* plan);
// How far the plan's move has played, 0..1: 0 while a planned move waits to be started, the body's
// canned clip time over its end time while one plays, else 1 (nothing under way).
float PLAN_progress(const AiPlayer* p, const ContactPlan* plan);
// Keeps the plan's heading sending the ball onto the pitch: the point 128 from the ball along it (400
// for a long touch, the plan's bit-7 byte) must lie on the pitch; else the heading turned by +25/360,
// then by -25/360, the first that does; neither: the heading stays.
void STRIKE_keepAimOnPitch(const AiPlayer* p, ContactPlan* plan);
// The first of the three jump headers (0-45, 90-135 left, 90-135 right) whose direction window holds
// the heading relative to the header's play heading; null when none fits (or none is in the bank).
struct ContactMove;
const ContactMove* STRIKE_pickWindowMove(const AiPlayer* p, float heading);
// The nearest opponent within 288 stands within 1/8 turn of his facing while he runs where he faces.
bool SKILL_isFacingNearestThreat(AiPlayer* p);
// The start of a dribble's touch or turn clip (DRIBBLE phase 1; nothing otherwise; the regular touch of
// the run and the sprint transitions do not come here): counted in the match's run of quick touches
// (within 30 ticks of the one before), then the jostling defenders' stumble check with the ticks until
// the clip meets the ball, then the carrier's move notice with the same ticks.
void CARRIER_onTouchCallback(AiPlayer* p, int32_t ticksToContact);
// The match's run of quick touches: the touch and turn clips of the run that each started within 30
// ticks of the one before, by the same carrier (the carrier, his count, and the tick of his last clip, -1
// none). A clip that comes later, or from another carrier, starts the run again at 0. Emptied at every
// match start.
struct QuickTouchRun {
  const AiPlayer* player = nullptr;
  int32_t count = 0;
  int32_t lastTick = -1;
};
extern QuickTouchRun g_quickTouchRun;
// The quick touches in a row the holder has made (0 when the run is another player's).
int32_t CARRIER_quickTouches(const AiPlayer* holder);
// A contest partner in DRIBBLE (the player's early-contact byte clear) starts his touch again and
// both bodies stop.
void DRIBBLE_endPairAnimation(AiPlayer* p);

// The target turned away from the keeper's bearing by the player's facing error: only beyond his side's
// third line and with passing (attribute 12) at most 85. The target keeps its distance from the body.
// The table kick hands the pass's receiver as the keeper (nothing moves without one).
void STRIKE_pickShotTarget(AiPlayer* p, Vec3* target, const AiPlayer* keeper);
// A pass whose line from the ball passes within 0.0278 turn of a player (team-mate or opponent) within
// 192 of the ball is turned by 0.0556 turn towards the way the player attacks, at the same distance.
void STRIKE_pickPassTarget(AiPlayer* p, Vec3* target);
// A bicycle kick: in the opponents' penalty area, on one flight in five (one in ten in practice), with
// the skill for it, little pressure and no contest partner in front.
bool FIRSTTIME_isBicycleKickAllowed(AiPlayer* p);
// The first of the next count ticks of the ball's prediction at which the ball is within reach of the
// point across the ground, at whatever height (the nearer of the two ticks around the crossing); its
// position and tick index.
bool STRIKE_findBallContactTick(const Vec3* point, float reach, Vec3* outPoint, int32_t* outIndex, int32_t count);
