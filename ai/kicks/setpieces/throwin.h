// The throw-in: the thrower (action state 10) stands 48 outside the touch line with the ball in his
// hands, three team-mates offer themselves as receivers and three opponents mark them; a receiver is
// chosen by a human's button or by the computer (who may first send him on a run), and the thrower
// plays a short or medium throw clip and releases the ball at its release tick towards a target found
// for that receiver, by the ring search of throwin_target.cpp or by leading his run. The routine ends
// once the ball is inside the pitch. The kick log of every carried-out kick lives here too, since the
// ring search is its reader. Game thread only.
//
// Units: pitch units (48 to the yard) in the XZ plane, headings in turns (0 along +z), times in ticks.
#pragma once

#include <cstdint>

#include "ai/kicks/passing/pass_queries.h"
#include "platform/math/vmath.h"

class AiPlayer;

// Clip names of the routine (the global sequence bank): the hold pose, a posed pole whose pose position
// 0..10 aims the arms from -0.25 to +0.25 turn, and the short and medium throws with their release.
inline constexpr const char* THROWIN_HOLD_CLIP = "THROW_IN_COMP";
inline constexpr const char* THROWIN_SHORT_CLIP = "KI_THROW_IN";
inline constexpr const char* THROWIN_MEDIUM_CLIP = "THROW_IN_MED";

// The throw-in record the thrower and the kick buttons share. The style carries over to the next
// throw-in unless a button or the computer's choice sets it.
enum : int32_t { THROWIN_STYLE_SHORT = 0, THROWIN_STYLE_LONG = 1 };
struct ThrowInRecord {
  AiPlayer* taker;     // set up by the thrower; null when no throw-in was set up
  AiPlayer* receiver;  // the chosen receiver, null until chosen
  int32_t style;       // THROWIN_STYLE_*
};
extern ThrowInRecord g_throwIn;

// The thrower's work area (his ActionStateScratch). Players are kept as places in their team (-1
// none), never as addresses: the work area is part of the hashed match state.
struct ThrowInView {
  int32_t restartDeadline;  // match tick after which a human side's throw goes ahead without a button
  int8_t receivers[3];      // the thrower's side's receiver candidates
  int8_t markers[3];        // the other side's players marking them, same index
  int32_t plannedReceiver;  // 0..2
  float aim;                // smoothed turn from the thrower's facing to his nearest human team-mate
  int32_t runTimer;         // match tick: the chosen receiver's delayed run, or when the throw may go
  uint8_t delayedRun;
  uint8_t mediumThrow;
  uint8_t hasBase[3];
  Vec3 delayedRunTarget;
  Vec3 base[3];             // each receiver's formation point at the set-up; his jog stays near it
};
ThrowInView THROWIN_getView(const AiPlayer* thrower);

// The update function of row 10.
void THROWIN_Update(AiPlayer* thrower);
// Forgets the throw-in record and the kick log (match start).
void THROWIN_reset();

// The plain throw target: the receiver's position (or the override) led along his run for the ball's
// flight, with an error of up to 5% of a throw beyond 720 on each axis. The flight ticks go out.
void THROWIN_LeadTarget(AiPlayer* receiver, Vec3* outTarget, int32_t* outTicks, const Vec3* receiverOverride);
// The flight of a throw of distance d over an apex of 0.1 d + 48, from and to the ground.
int32_t THROWIN_FlightTicks(float distance);
// The target lies ahead: the thrower is not nearer to it than the receiver (or the point given) and it
// lies within 1/12 turn of the direction to him.
bool THROWIN_IsTargetAhead(const AiPlayer* thrower, const AiPlayer* receiver, const Vec3* target,
                           const Vec3* receiverPoint);
// The thrower's team-mate with a human controller nearest him (octagonal distance); with none, the
// planned receiver.
AiPlayer* THROWIN_NearestHumanMate(const AiPlayer* thrower);
// The receivers' idle jog near their base points, staggered over 45 ticks.
void THROWIN_ReceiverJog(AiPlayer* thrower, const ThrowInView* view);
// The distance of a throw that flies the distance l from the ball, and its flight ticks: at least 576;
// at most 1440, or 2160 near the goal the thrower attacks; between, the ticks of the target (n) capped
// at 1.25 x the flight of that distance.
void THROWIN_ClampThrow(float l, bool nearGoal, int32_t n, float* outDistance, int32_t* outTicks);

// ---------------------------------------------------------------------------------------------------
// The ring search (throwin_target.cpp)

// The throw type 0..5 of a throw to the receiver (0 plain; 1 a moving thrower, 2 a pressed one, 4 a long
// throw, 5 one turned away), from a chance that changes every 30 ticks.
int32_t THROWIN_ChooseThrowType(AiPlayer* thrower, const AiPlayer* receiver);
// The chance 0..99 of that choice: ((match tick + the thrower's id) / 30) mod 100.
int32_t THROWIN_TypeChance(const AiPlayer* thrower);
// The speed range of a throw: kind 4 against the receiver's distance, any other against the throw's.
void THROWIN_SpeedRange(int32_t kind, float distance, float* low, float* high);
// The flight ticks of a quick and of a slow throw of the kind over the distance (throwDistance), the
// speed range read at rangeDistance, for a thrower of passing skill 0..1.
float THROWIN_FastTicks(int32_t kind, float rangeDistance, float throwDistance, float passing, bool special,
                        bool contested);
float THROWIN_SlowTicks(int32_t kind, float rangeDistance, float throwDistance, float passing, bool special);
// The candidate's score: 0.2 (V + M) + 0.4 I + 0.3 L for a plain throw; a special throw wants an
// interception factor near 0.3 (0.4 with the alternative flag).
float THROWIN_ScoreCandidate(const ThrowCandidate* c, int32_t kind, bool special, bool alternative);
// The throw target for the receiver: candidates on three rings ahead of him, each weighed against the
// opponents who threaten the throw's line; the best wins. False when none qualified and his lead point
// is not near; then the caller leads him itself. useGivenType takes *type as given (non-zero special);
// *type receives the special flag either way.
bool THROWIN_FindTarget(AiPlayer* thrower, AiPlayer* receiver, Vec3* outTarget, int32_t* outTicks, bool useGivenType,
                        uint8_t* type, int32_t unused, const Vec3* receiverOverride);
// Whether the player will have to turn away to reach the point: a clip of his own plays, or it lies
// more than 1/3 turn off his facing.
bool THROWIN_FacingAway(const AiPlayer* player, const Vec3* point);
// The run time of a player who first brakes and turns when the way lies more than 1/8 turn off his
// movement (after n ticks of turning at 0.02 a tick).
float THROWIN_TurnRunTime(const AiPlayer* player, float distance, float heading, float topSpeed, int32_t n);

// The log of the last 32 kicks carried out: who kicked, when, and whether it was first time.
struct KickLogRecord {
  int32_t player;  // his place in his team
  int32_t side;    // his team's index
  int32_t tick;
  int32_t value;
  uint8_t firstTime;
  uint8_t valid;
};
struct KickLog {
  KickLogRecord records[32];
  int32_t writeIndex;
};
extern KickLog g_kickLog;
void KICKLOG_Record(AiPlayer* player, int32_t value);
// The side's first-time kicks in a row, newest first, no older than window ticks.
int32_t KICKLOG_CountRecent(int32_t side, int32_t window);
void KICKLOG_reset();
