// Trap moves: the 87 fixed records of the animations with which a receiver meets a ball coming to him,
// the reach test that says whether a contact move can meet the predicted ball (shared with the contact
// moves and the dribble), and the fixed orders in which the trap moves are tried for each situation.
// The records are filled once when the global bank loads and only read afterwards. Heights and
// distances in 1/48 yard, directions in turns, times in ticks. Game thread only.
#pragma once

#include <cstdint>

#include "ai/actions/moves/contact_moves.h"

struct BallCarrierState;
struct Vec3;
namespace Animation {
class ContactPoleInstance;
}

// The running families are six records each, indexed by side x 2 + firstTime (side 0 chase, 1 ball
// in from the left, 2 from the right; firstTime 1 for the first-time-kick variant).
enum TrapFamily : int32_t {
  TRAPFAM_FOOT_9SP,
  TRAPFAM_FOOT_7SP,
  TRAPFAM_FOOT_3SP,
  TRAPFAM_LEG_9SP,
  TRAPFAM_LEG_7SP,
  TRAPFAM_LEG_3SP,
  TRAPFAM_CLOSE_9SP,
  TRAPFAM_CLOSE_7SP,
  TRAPFAM_CLOSE_3SP,
  TRAPFAM_RUNNING_COUNT
};
constexpr int32_t TRAP_FAMILY_SIZE = 6;

// Every record, in binding order: the running families first (family x 6 + index), then the rest.
enum TrapMoveId : int32_t {
  TM_BEHIND_9SP_L = TRAPFAM_RUNNING_COUNT * TRAP_FAMILY_SIZE,  // ball from behind, by kind 0 / 1
  TM_BEHIND_9SP_R,
  TM_BEHIND_7SP_L,
  TM_BEHIND_7SP_R,
  TM_SLIDING,  // three, by side
  TM_OVERHEAD_7SP_L = TM_SLIDING + 3,
  TM_OVERHEAD_7SP_R,
  TM_OVERHEAD_9SP_L,
  TM_OVERHEAD_9SP_R,
  TM_0SP_FOOT,
  TM_0SP_FT_FOOT,
  TM_0SP_CLOSE,
  TM_0SP_FT_CLOSE,
  TM_0SP_DEAD,
  TM_0SP_LFOOT_FACE,
  TM_0SP_RFOOT_FACE,
  TM_SSL_FOOT,
  TM_SSL_CLOSE_FOOT,
  TM_SSL_FOOT_CP,
  TM_SSL_FOOT_TIGHT,
  TM_SSL_CHEST,
  TM_SSR_FOOT,
  TM_SSR_CLOSE_FOOT,
  TM_SSR_FOOT_CP,
  TM_SSR_FOOT_TIGHT,
  TM_SSR_CHEST,
  TM_BP,
  TM_S_TIGHT,
  TM_S_FT_TIGHT,
  TM_S_FOOT_0_CLOSE,
  TM_FAKE_SHOT,  // bound for the fake shot; the trap choice never tries it
  TRAP_MOVE_COUNT
};
static_assert(TRAP_MOVE_COUNT == 87, "the trap catalogue has 87 records");

extern const char* const g_trapMoveNames[TRAP_MOVE_COUNT];
extern ContactMove g_trapMoves[TRAP_MOVE_COUNT];

inline int32_t TRAP_runningId(int32_t family, int32_t side, int32_t firstTime) {
  return family * TRAP_FAMILY_SIZE + side * 2 + firstTime;
}

// Binds every record (a right-leg name gets its left-leg name as alternate); the tight traps take any
// ball down to the ground. Once per bank load, before the contact moves.
void TRAP_initMoves();
// Empties every record (the bank is going away).
void TRAP_clearMoves();

// What the reach test measured: the ball's height at contact, the error of the run's heading (turns)
// and of its speed.
struct ReachResult {
  float ballHeight;
  float headingError;
  float speedError;
};
// Whether the move, started tickOffset ticks from now, meets the predicted ball at its contact frame.
// A move without a contact event never does. ignoreHeights leaves out the height window.
bool CONTACTMOVE_reachTest(AiPlayer* player, const ContactMove* move, bool ignoreHeights, ReachResult* out,
                           int32_t tickOffset);

// The incoming ball against the run: side 0 chase, 1 in from the left, 2 from the right; kind 0 or 1
// for a ball nearly along the run (left, right), else 2.
void TRAP_classifyIncoming(AiPlayer* player, int32_t* outSide, int32_t* outKind);
// The member of a canned move group for a wanted turn: a special member (column 5, flag 0x100) at once
// when takeSpecial, else the member whose ball direction is nearest the turn within 1/8 turn (first on
// ties), as its variant that best fits the stride phase. Null when none.
Animation::Sequence* TRAP_pickGroupMember(const ContactMove* move, float wantedTurn, float stridePhase,
                                          bool takeSpecial);

// One trap move tried for the player in TRAP: false when it does not fit now, or fits better next tick
// (it is then held for one tick), or the ball is taken without a move; true when it (or the queued
// kick) started.
bool TRAP_tryMove(AiPlayer* player, int32_t move, bool checkDirection);
// Where the move's first touch should send the ball: a first-time kick's heading (for a player of
// excellent control the clearest of opponents within 1/16 turn of it, seen from the ball); a fast ball
// met at full speed by a pole group along its line (outAlongLine); else the wanted heading kept off
// the pitch's edges.
float TRAP_wantedTouchHeading(AiPlayer* player, const ContactMove* move, bool* outAlongLine);
// Starts the move: its clip aligned to meet the ball, the touch scheduled. False when another player's
// touch comes first or a group has no member for the turn.
bool TRAP_startMove(AiPlayer* player, int32_t move);
// The pole of a trap move as it starts, seen from the play heading: a header-like pole (column 6, flag
// 0x100) steers the ball 1/8 turn off it; with the touch at risk of leaving the pitch, a pole that would
// turn the ball more than 1/8 turn towards a line is turned to the nearest of a quarter turn either side,
// straight on and back whose touch stays on the pitch. contact: the root point at the contact.
void TRAP_steerPole(AiPlayer* player, Animation::ContactPoleInstance* pole, float playHeading, const Vec3& contact);
// The choice made each tick while no move runs; true when a move (or the queued kick) started.
bool TRAP_chooseMove(BallCarrierState* block, AiPlayer* player);
bool TRAP_chooseRunningMove(AiPlayer* player, int32_t side, int32_t kind, int32_t firstTime, bool risk);
bool TRAP_chooseStandingMove(AiPlayer* player, int32_t firstTime);
bool TRAP_chooseOverheadMove(AiPlayer* player, float relativeBallHeading);
bool TRAP_trySlidingTrap(AiPlayer* player, int32_t side);
bool TRAP_trySlideTackle(AiPlayer* player);

// The tunable rate of a first-time stumble for a player's rating (0..3) of attribute 5.
float TRAP_stumbleRate(int32_t rating);
