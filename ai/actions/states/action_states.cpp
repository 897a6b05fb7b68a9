// The action-state machine: the constant table of the 49 rows (update, exit, flag word) and the one
// routine that moves a player from one row to another.
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/team/interface.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "platform/core/sys.h"

namespace {

// The two rows nothing uses.
void unusedUpdate(AiPlayer*) {}

// Upper bound on the speed a player is given on a state change; a body with a lower maximum keeps
// its own.
constexpr float kMaxDesiredSpeed = 7.0f;

// Gives the player the lower of his body's maximum and the cap: a maximum of 6.2 gives 6.2, one of
// 8.5 gives 7.0. Without a body there is no maximum to read, so the desired speed stays as it was.
void resetDesiredSpeed(AiPlayer* p) {
  if (!p->actor) return;
  const float top = p->actor->maxSpeed;
  AiPlayer::SetDesiredSpeed(p, top < kMaxDesiredSpeed ? top : kMaxDesiredSpeed);
}

}  // namespace

namespace AI {

// Rows are found by position alone, so their order must match the state numbers; the number in
// each row's comment is its index. States may share an update and differ only in flags, as 6 and 7
// do (0x08a5 against 0x0827). A null exit means the state has no cleanup beyond the common reset
// in ExitActionState.
const ActionStateDef s_actionStateTable[ACTIONSTATE_COUNT] = {
    {STAND_update, nullptr, 0x0080},                           // 0 STAND
    {FACEBALL_update, nullptr, 0x0080},                        // 1 FACE_BALL
    {RUNTOPOINT_update, RUNTOPOINT_exit, 0x0088},              // 2 RUN_TO_POINT
    {PLAY_update, PLAY_exit, 0x0088},                          // 3 PLAY
    {DOWNHOLD_update, nullptr, 0x00a0},                        // 4 DOWN_HOLD
    {SCRIPTEDANIM_update, nullptr, 0x00a4},                    // 5 SCRIPTED_ANIM
    {FALLEN_update, nullptr, 0x08a5},                          // 6 FALLEN
    {FALLEN_update, nullptr, 0x0827},                          // 7 WINDED
    {KICKOFF_UpdateTaker, nullptr, 0x0084},                    // 8 KICKOFF_TAKER
    {KICKOFF_UpdatePartner, nullptr, 0x0084},                  // 9 KICKOFF_PARTNER
    {THROWIN_Update, nullptr, 0x0004},                         // 10 THROW_IN
    {PENALTY_takerUpdate, nullptr, 0x0080},                    // 11 PENALTY_TAKER_B
    {PENALTY_takerUpdate, nullptr, 0x0080},                    // 12 PENALTY_TAKER
    {GK_playUpdate, nullptr, 0x0880},                          // 13 KEEPER_PLAY
    {GK_state14Update, nullptr, 0x0000},                       // 14
    {GK_state15Update, nullptr, 0x0000},                       // 15
    {GK_state16Update, nullptr, 0x0004},                       // 16
    {GK_state17Update, nullptr, 0x0004},                       // 17
    {GK_state17Update, nullptr, 0x0000},                       // 18
    {GK_state17Update, nullptr, 0x0000},                       // 19
    {GK_withBallUpdate, nullptr, 0x0a04},                      // 20 KEEPER_WITH_BALL
    {GK_chargeUpdate, nullptr, 0x0080},                        // 21 KEEPER_CHARGE
    {GK_distributeUpdate, nullptr, 0x0004},                    // 22 KEEPER_DISTRIBUTE
    {GK_state23Update, nullptr, 0x2080},                       // 23
    {GK_state24Update, nullptr, 0x0080},                       // 24
    {PENALTY_keeperUpdate, nullptr, 0x0804},                   // 25 PENALTY_KEEPER
    {GK_penaltyComposureUpdate, nullptr, 0x2a88},              // 26 PENALTY_COMPOSURE
    {IDLEWALK_update, IDLEWALK_exit, 0x0884},                  // 27 IDLE_WALK
    {DRIBBLE_update, DRIBBLE_exit, 0x0a04},                    // 28 DRIBBLE
    {TRAP_update, TRAP_exit, 0x1a00},                          // 29 TRAP
    {RELEASEBALL_update, nullptr, 0x08a5},                     // 30 RELEASE_BALL
    {PHASEMOVE_update, PHASEMOVE_exit, 0x0000},                // 31 PHASE_MOVE
    {ANIMTEST_update, nullptr, 0x0080},                        // 32 ANIM_TEST
    {BLOCK_update, BLOCK_exit, 0x0a8c},                        // 33 BLOCK
    {CONTACT_state34Update, nullptr, 0x0405},                  // 34
    {CONTACT_state35Update, nullptr, 0x060d},                  // 35
    {CONTACT_state36Update, nullptr, 0x020d},                  // 36
    {CONTACT_state37Update, nullptr, 0x0000},                  // 37
    {TACKLE_update, nullptr, 0x0005},                          // 38 TACKLE
    {JOSTLE_update, JOSTLE_exit, 0x0284},                      // 39 JOSTLE
    {unusedUpdate, nullptr, 0x0804},                           // 40
    {unusedUpdate, nullptr, 0x0004},                           // 41
    {GK_setPieceKickUpdate, nullptr, 0x0a0c},                  // 42 KEEPER_SET_PIECE_KICK
    {FREEKICK_takerUpdate, FREEKICK_takerExit, 0x0a0c},         // 43 FREEKICK_TAKER
    {FREEKICK_footOnBallUpdate, nullptr, 0x0804},              // 44 FREEKICK_FOOT_ON_BALL
    {FREEKICK_waitUpdate, nullptr, 0x0a04},                    // 45 FREEKICK_WAIT
    {WALL_update, WALL_exit, 0x0800},                          // 46 WALL
    {SETPIECE_positionUpdate, SETPIECE_positionExit, 0x0004},  // 47 SETPIECE_POSITION
    {WALLCHARGER_update, WALLCHARGER_exit, 0x0804},            // 48 WALL_CHARGER
};

}  // namespace AI

// Looks the flags up from the current state number at each call. A null player or a number outside
// the table gives 0, which reads as no flag set.
uint32_t ACTION_stateFlags(const AiPlayer* p) {
  if (!p) return 0;
  const int32_t s = p->actionState.state;
  return s >= 0 && s < ACTIONSTATE_COUNT ? AI::s_actionStateTable[s].flags : 0u;
}

// Ends the current state without choosing another: the state number and both handler pointers
// stay, so SetActionState must follow to install the next row.
void AiPlayer::ExitActionState(AiPlayer* p) {
  // The old state's exit sees its block and work area as they were.
  if (p->stateExitFn) p->stateExitFn(p);
  // The work area is shared by all states, so the next one starts from zeros. Values meant for the
  // new state must travel in argA and argB, since anything written here before the switch is lost.
  std::memset(p->scratch, 0, sizeof p->scratch);
  p->actionState.phase = 0;
  p->restartPending = false;
  p->remainingMoveTicks = 0;
  p->setPieceStep = 0;
  resetDesiredSpeed(p);
}

// Asking for the state the player is already in is a full restart: its exit runs, its work area is
// cleared and its tick count returns to 0.
void AiPlayer::SetActionState(AiPlayer* p, int32_t state, bool runNow, int32_t argA, int32_t argB) {
  if (!p) return;
  // Tested before the exit runs, so a refused call leaves the old state going with its work area
  // intact.
  if (state < 0 || state >= ACTIONSTATE_COUNT) {
    // A state outside the table would index past it; the player stays where he is.
    PRINT_printf(PRINT_CH_ALERT, "SetActionState: state %d refused (outside 0..%d)\n", static_cast<int>(state),
                 ACTIONSTATE_COUNT - 1);
    return;
  }
  // Must come before the block below is rewritten, so the old exit still reads its own state
  // number, arguments and tick count.
  ExitActionState(p);
  // Role 0 asking for state 3 gets state 13. The swap is made before the number is stored, so the
  // stored state, flags and handlers all come from the same row.
  if (p->role == 0 && state == ACTIONSTATE_PLAY) state = ACTIONSTATE_KEEPER_PLAY;
  PlayerActionState& a = p->actionState;
  // Copied before the state is overwritten; after a restart both hold the same number.
  a.previousState = a.state;
  a.argA = argA;
  a.argB = argB;
  a.state = state;
  a.phase = 0;
  a.ticksInState = 0;
  a.startTick = g_aiEngine.matchTick;
  if (p->actor) {
    // Set afresh on every switch, on for every role but 0, so a change made by the old state does
    // not carry over.
    p->actor->headingSnap = p->role != 0;
    p->actor->locomotionOn = 1;
  }
  const ActionStateDef& row = AI::s_actionStateTable[state];
  // This and the collision flag below are copies taken at the switch; writing the state number
  // directly would leave them and the handlers on the old row.
  p->bodyBallOff = (row.flags & ACTIONFLAG_NO_BALL_BODY) != 0;
  p->stateUpdateFn = row.update;
  // Kept for the next switch, when ExitActionState calls it.
  p->stateExitFn = row.exit;
  p->playerCollision = (row.flags & ACTIONFLAG_PLAYER_COLLISION) != 0;
  resetDesiredSpeed(p);
  p->headLookOverride = false;
  // The body stops steering toward any point of the old state.
  if (p->actor) BODY_setMoveTarget(p->actor, &p->actor->position, 1);
  // Runs last so the first update sees the finished setup and nothing above overwrites the speed
  // or move target it sets. Without runNow the switch only installs the handler.
  if (runNow && row.update) row.update(p);
}
