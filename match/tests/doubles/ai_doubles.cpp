/*
 * Answers the match's calls into the player AI with fixed results, counters and hooks a test
 * supplies. The state sits in the one AiDouble that Ai() hands out: a test sets answers or
 * function pointers in it, the match calls the functions here, and the test reads back the counts
 * and lists. Without a hook a call falls back to a neutral answer or does nothing. The state
 * outlives a single test, so Reset() has to run between tests or hooks and counts carry over. The
 * functions that enter an action state go through AiPlayer::SetActionState, so one hook there sees
 * them too.
 */
#include "match/tests/doubles/ai_doubles.h"

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "ai/team/interface.h"
#include "match/core/engine_state.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace aidouble {

// The function-local static is built on the first call, so it is ready however early a caller asks
// for it.
AiDouble& Ai() {
  static AiDouble state;
  return state;
}

// Assigns over the same object, so references from Ai() stay valid. The fields return to their
// declared defaults, which are not all zero: setPieceSide becomes -1 and saveChance 100.
void Reset() { Ai() = AiDouble{}; }

}  // namespace aidouble

using aidouble::Ai;

void SITUATION_start(int32_t n) {
  // Recorded before the hook runs, so Started(n) already counts this start inside the hook.
  // activeHandler is not touched here; a hook or the test has to set it.
  Ai().handlersStarted.push_back(n);
  if (Ai().onHandlerStart) Ai().onHandlerStart(n);
}
void SITUATION_update() { ++Ai().handlerUpdates; }
int32_t SITUATION_getActive() { return Ai().activeHandler; }
// Only the active handler goes back to 0; the list of started handlers stays for the test to read.
void SITUATION_resetHandlers() { Ai().activeHandler = 0; }

void TRAP_resetSides() { ++Ai().matchStarts; }
void JOSTLE_matchStart() {}
void BALL_resetScheduledTouch() {}
void WALL_matchStart() {}
void ACTION_hashRecords(StateHasher&) {}

void AIManager::Update() {
  ++Ai().managerUpdates;
  if (Ai().onManagerUpdate) Ai().onManagerUpdate();
}
void AIManager::MatchReset() {}
void AIManager::RestartReset() {}
void TEAMAI_hashRecords(StateHasher&) {}
TacticManager* TacticManager::Create() { return nullptr; }
void TacticManager::Destroy() {}
void TacticManager::Start() {}
void TacticManager::Update(int32_t) {}
void SetPlayState::Reset() {}
void SetPlayState::Destroy() {}
void SetPlayState::Update() {}
void STRATEGY_create(AiTeam*) {}

void CHASE_autoSwitchUpdate() { ++Ai().chaseUpdates; }
void CHASE_matchStart() {}
void CHASE_init() {}
void CHASE_hashRecords(StateHasher&) {}
void CONTACT_matchStart() {}
void CONTACT_hashRecords(StateHasher&) {}
bool CONTACT_updateBallContacts() {
  ++Ai().bodyContactPasses;
  return false;
}
void GK_resetAll() { ++Ai().keeperResets; }

void BALL_handleFreeBall() { ++Ai().freeBallSteps; }

void AiPlayer::SetActionState(AiPlayer* p, int32_t state, bool runNow, int32_t argA, int32_t argB) {
  // The hook replaces the recording below entirely: the player's actionState and scratch stay as
  // they were unless the hook writes them.
  if (Ai().setActionState) {
    Ai().setActionState(p, state, runNow, argA, argB);
    return;
  }
  // Without the player actions the state is only recorded.
  p->actionState.previousState = p->actionState.state;
  // The old state must be saved before this overwrites it: going from 5 to 42 leaves previousState
  // 5. Entering 42 again makes both 42.
  p->actionState.state = state;
  p->actionState.phase = 0;
  p->actionState.ticksInState = 0;
  p->actionState.startTick = g_aiEngine.matchTick;
  p->actionState.argA = argA;
  p->actionState.argB = argB;
  // The new state starts on zeroed scratch data, with nothing left from the state before. runNow
  // has no effect on this path.
  std::memset(p->scratch, 0, sizeof p->scratch);
}
// The restart's set-piece takers enter their states as any state change is recorded.
void FREEKICK_TAKER_enter(AiPlayer* p) { AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_TAKER, false, 0, 0); }
void FOOTONBALL_enter(AiPlayer* p, AiPlayer*) { AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_FOOT_ON_BALL, false, 0, 0); }
uint32_t ACTION_stateFlags(const AiPlayer* p) { return Ai().stateFlags ? Ai().stateFlags(p) : 0u; }
void ACTION_fillAnimationLinks(Animation::MatchActorHooks*, AnimGameplayHooks*) {}
void CONTROL_updateTacticButtons() {}
void ACTION_releaseBallState(AiPlayer* p) { AiPlayer::SetActionState(p, ACTIONSTATE_IDLE_WALK, false, 0, 0); }
// The wall player only takes his state.
void WALL_enter(AiPlayer* p) { AiPlayer::SetActionState(p, ACTIONSTATE_WALL, false, 0, 0); }

float AiPlayer::GetSpeedFactor(const AiPlayer*) { return 1.0f; }
bool TEAMAI_isOnRun(const AiPlayer*) { return Ai().onRun; }
void TeamStrategy::Init(int32_t team) { Ai().strategyInits.push_back(team); }
// Without a hook the && stops at the null pointer: the answer is false and out is not written.
bool TEAMAI_strategyTarget(AiPlayer* p, bool attack, Vec3* out) {
  return Ai().strategyTarget && Ai().strategyTarget(p, attack, out);
}

AiPlayer* CHASE_findFirstToBall(float, float*, int32_t) { return nullptr; }
void BALL_setFlightConstants(float airResistanceY, float gravity, float groundDecay) {
  ++Ai().verticalRebuilds;
  Ai().verticalArgs[0] = airResistanceY;
  Ai().verticalArgs[1] = gravity;
  Ai().verticalArgs[2] = groundDecay;
}

void ACTIONCMD_resetAll() { ++Ai().commandResets; }
// Shares its counter with GK_resumePlay, so a test sees the sum of both calls and cannot tell them
// apart.
void GK_takeStoppagePosition(AiPlayer*) { ++Ai().keeperCalls; }
void GK_resumePlay(AiPlayer*) { ++Ai().keeperCalls; }
// The set pieces' entries change the state and keep its argument (a post guard's flag).
void FREEKICK_WAIT_enter(AiPlayer* p) { AiPlayer::SetActionState(p, ACTIONSTATE_FREEKICK_WAIT, false, 0, 0); }
// The flag travels as argA, so it can be read from actionState.argA after the entry.
void SETPIECE_POSITION_enter(AiPlayer* p, int32_t postGuard) {
  AiPlayer::SetActionState(p, ACTIONSTATE_SETPIECE_POSITION, false, postGuard, 0);
}

void KEEPER_startSetPieceKick(AiPlayer* p) {
  // A player without a team still enters the state but counts nowhere. The count rises first, so a
  // setActionState hook already sees the new value.
  if (p->team) ++p->team->restartControlCount;
  AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_SET_PIECE_KICK, false, 0, 0);
}

void BALL_retargetAfterBounce(Vec3*, BallRetarget*, int32_t, int32_t, Vec3*) { ++Ai().retargets; }
// The kick is only recorded: the ball's own tests see what it asked for.
void BALL_kickWithVelocity(AiPlayer* p, const Vec3* velocity, float, float, int32_t, int32_t) {
  // Stores a copy, so the caller's vector need not outlive the call. velocity is dereferenced and
  // must not be null.
  Ai().kicks.push_back(*velocity);
  Ai().lastKicker = p;
}
bool SETPIECE_isFreeKickUntouched() { return Ai().freeKickUntouched; }
void SETPIECE_resetKickSerial() { ++Ai().kickSerialResets; }
// The pass evaluators are made and freed with the engine; the doubles keep none.
void PASS_initEngine() {}
void PASS_releaseEngine() {}
void LOOSEBALL_update() { ++Ai().looseBallSteps; }
int32_t ACTION_touchCount(const AiPlayer*) { return Ai().touchCount; }
bool ACTION_carrierSequence(AiPlayer* p, BallCarrierSequence* out) {
  return Ai().carrierSequence && Ai().carrierSequence(p, out);
}
bool ACTION_animationCarriesBall(AiPlayer*) { return false; }
bool ACTION_bodyPointToWorld(AiPlayer* p, const Vec3* local, int32_t code, Vec3* outPos, Quat* outOrientation) {
  return Ai().bodyPointToWorld && Ai().bodyPointToWorld(p, local, code, outPos, outOrientation);
}

bool ACTION_isContestingBall(const AiPlayer*) { return false; }
bool ACTION_isDribbleFast(const AiPlayer*) { return false; }
bool ACTION_isDribbleControlled(const AiPlayer*) { return false; }
int32_t CONTROL_onSwitched(HumanController*) { return 0; }
void MOVEGROUP_steer(AiPlayer*, float, float, bool) {}
void MOVEGROUP_timedEnd(AiPlayer*) {}
uint16_t MOVEGROUP_playing(AiPlayer* p) { return Ai().playingGroup ? Ai().playingGroup(p) : SEQUENCE_NONE; }
// Not tied to MOVEGROUP_playing: a switched group is reported as playing only if the test's two
// hooks share that state. The float argument is not passed on.
void MOVEGROUP_switch(AiPlayer* p, uint16_t group, float) {
  if (Ai().switchGroup) Ai().switchGroup(p, group);
}
void ACTION_setHeadTarget(AiPlayer* p, const Vec3* target, bool fromPose, float maxUp, float maxDown) {
  if (Ai().setHeadTarget) Ai().setHeadTarget(p, target, fromPose, maxUp, maxDown);
}
void ACTION_slideBody(AiPlayer* p, float dx, float dz, float ticks, int32_t decay) {
  if (Ai().slideBody) Ai().slideBody(p, dx, dz, ticks, decay);
}

bool CHASE_switchHumanPlayer(AiPlayer*, bool, float) { return false; }
void GK_countdownStep(AiPlayer*) {}
void GK_tickDelayedReaction(AiPlayer*) {}
// The keeper's step of the brain pass is his think.
void GK_brainTick(AiPlayer* p) { PLAYER_keeperThink(p); }
void PLAYER_separateFromOthers(AiPlayer* p) {
  if (Ai().jostleStep) Ai().jostleStep(p);
}
void ENV_collidePlayer(AiPlayer* p) {
  if (Ai().environmentStep) Ai().environmentStep(p);
}
void SPACING_countTick() {}
void SPACING_resetAll() {}
void SPACING_clearCounts() {}
void SPACING_hashRecords(StateHasher&) {}
void ENV_buildStaticSegments() {}
void ENV_buildMeshEdges() {}
void ENV_freeMeshEdges() {}

// No controllers are made: the teams' controller stays null and its steps are never reached.
void TeamController::Create(AiTeam*) {}
void TeamController::Destroy(AiTeam*) {}
void TeamController::Reset() {}
void TeamController::Update() {}
void TeamController::UpdateMentality() {}
void TeamController::ClearContext() {}
void CPUMANAGER_resetTeam(int32_t) {}
void CPUMANAGER_setSubReason(int32_t side, int32_t code) {
  if (Ai().cpuManagerSetSubReason) Ai().cpuManagerSetSubReason(side, code);
}
void CPUMANAGER_update(int32_t side) {
  if (Ai().cpuManagerUpdate) Ai().cpuManagerUpdate(side);
}
void CPUMANAGER_updateDifficultyFactor(int32_t side) {
  if (Ai().cpuManagerUpdateDifficultyFactor) Ai().cpuManagerUpdateDifficultyFactor(side);
}
int32_t CPUMANAGER_getSubScore(int32_t side, int32_t playerIndex) {
  return Ai().subScore ? Ai().subScore(side, playerIndex) : 0;
}

// The null check matters because keeperHolding is null by default; without it a null player would
// count as holding the ball.
bool GK_isHoldingBall(const AiPlayer* p) { return p != nullptr && p == Ai().keeperHolding; }
void GK_onBallGained() {}
void GK_onBallReleased(const AiPlayer*) {}
// Another player leaving the area changes nothing. GK_onBallReleased does not clear the keeper, so
// after a release he still counts as holding until this call or the test clears him.
void GK_onCarriedBallLeftArea(const AiPlayer* keeper) {
  if (keeper != nullptr && keeper == Ai().keeperHolding) Ai().keeperHolding = nullptr;
}
void GK_placeForPenalty(AiPlayer*) {}
void AiPlayer::ArmUpGestureCallback(AiPlayer* p) { Ai().armsRaised.push_back(p); }
// Only this call raises interceptCalls; CHASE_setMarginLevel stores its level without counting.
void CHASE_setAgeLevel(int32_t level) {
  Ai().ageLevel = level;
  ++Ai().interceptCalls;
}
void CHASE_setMarginLevel(int32_t level) { Ai().marginLevel = level; }

void SETPIECE_controlStep(AiPlayer*) {}
// The kick buttons: no context, no watcher, the stick never read.
void KICKBTN_initAll() {}
void KICKBTN_initController(int32_t) {}
void KICKBTN_updateContext(AiPlayer*) {}
void KICKBTN_update(AiPlayer*, int32_t) {}
int32_t KICKBTN_getStoredContext(int32_t) { return KICKBTN_CTX_NONE; }
bool KICKBTN_trackStick(HumanController*) { return false; }
void KICKBTN_readStickInput(AiPlayer*) {}
void ACTIONCMD_padStep(int32_t, AiPlayer*) {}
void PAD_secondStickAction(AiPlayer*, int32_t) {}
int32_t SETPIECE_getSide() { return Ai().setPieceSide; }
int32_t SETPIECE_getType() { return Ai().setPieceType; }
AiPlayer* SETPIECE_getPlayer() { return Ai().setPiecePlayer; }
bool THROWIN_getLists(ThrowInLists* out) {
  // Both refusals leave out unwritten, so the caller may use the lists only after a true answer.
  if (out == nullptr || Ai().throwIn.thrower == nullptr) return false;
  *out = Ai().throwIn;
  return true;
}
bool SETPIECE_goalKickTest() { return false; }
void RULES_recordOffsidePositions(AiPlayer*) {}
// Teams other than 0 and 1 get 0 instead of an index outside the array, for example the -1 that
// SETPIECE_getSide answers by default.
float POWERUP_readDisplay(int32_t team) { return team == 0 || team == 1 ? Ai().kickPower[team] : 0.0f; }
int32_t POWERUP_getKind(int32_t team) { return team == 0 || team == 1 ? Ai().kickKind[team] : 0; }
// Points into the shared double, so writes through it are seen by later calls and Reset() clears
// them in place.
TeamShotState* TeamShotState::ForTeam(int32_t team) {
  return team == 0 || team == 1 ? &Ai().shotStates[team] : nullptr;
}
// Either output may be null. The width is a plain difference: a window from 0.25 to 0.75 returns
// 0.5, and one with its ends swapped returns a negative width.
float TeamShotState::GetPowerWindow(float* low, float* high) const {
  if (low) *low = windowLow;
  if (high) *high = windowHigh;
  return windowHigh - windowLow;
}
void SHOT_resetStates() {}
void SHOT_releaseStates() {}
void SHOT_clearPressTiming() {}
int32_t SHOT_saveChance(const AiPlayer*) { return Ai().saveChance; }
bool SHOT_rollCloseChance(float, int32_t, float) { return false; }
bool SHOT_rollLongChance(float, float, float, int32_t, float) { return false; }
bool SHOT_nearEarlierGoal() { return false; }
void INJURY_apply(int32_t, AiPlayer* p, int32_t, int32_t kind, int32_t value, int32_t force) {
  // The braces fill Injury in its declared order, so reordering kind, value and force there would
  // silently mix them up here.
  Ai().injuries.push_back({p, kind, value, force});
}

void TEAMAI_refreshSide(int32_t) {}
int32_t TEAMAI_getAttitude(int32_t team) { return team == 0 || team == 1 ? Ai().attitude[team] : 0; }
bool ACTION_getLastKickRecord(LastKickRecord* out) { return Ai().lastKick && Ai().lastKick(out); }
bool BALL_getScheduledTouch(AiPlayer** outPlayer, int32_t* outTick, Vec3* outPoint) {
  return Ai().scheduledTouch && Ai().scheduledTouch(outPlayer, outTick, outPoint);
}
// Does not consult the scheduledTouch hook: a touch given there is seen through
// BALL_getScheduledTouch only.
bool AiPlayer::GetScheduledTouch(AiPlayer*, int32_t*, Vec3*) { return false; }

