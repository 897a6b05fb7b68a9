// The per-tick life of the players: the team analysis (who is on the ball, who chases, the offside line,
// possession), the three team passes of every update (movement, brains, think), run prediction and the
// movement rules the player actions call, stamina and fatigue, and moving human controllers between
// team-mates. Game thread only; nothing is allocated per tick.
//
// The player actions, the goalkeeping and the team AI are called by name through their interface
// headers (their stand-ins until they are built). A player with no state routine walks or runs to his
// formation place and stands there. An animated body takes the rest of its step in the movement pass
// (BODY_advancePlayer); without one the body record moves itself towards its move target.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
struct HumanController;

// Team analysis and possession.
enum : int32_t { POSSESSION_NOBODY = 0, POSSESSION_OURS = 1, POSSESSION_THEIRS = 2 };
void TEAM_update(int32_t team);
int32_t TEAM_getOffsideLine(int32_t attackingTeam, float* out);
float TEAM_computeOffsideLine(int32_t team);
void TEAM_refreshDefensiveLines();
void TEAM_findBallPathPlayer(AiTeam* t);
void TEAM_updateOffsideFlag(AiTeam* t);
void TEAM_updatePossession(AiTeam* t);
int32_t TEAM_getPossessionOwner(const AiTeam* t);
bool TEAM_isFirstToBallDue(const AiTeam* t);
bool TEAM_isPossessionState(const AiTeam* t, int32_t state);
bool TEAM_hasPossession(AiTeam* t);
bool TEAM_hasPossessionByIndex(int32_t team);
AiTeam* TEAM_getTeamInPossession();
int32_t TEAM_getPossessionTime();
int32_t TEAM_ticksToBall(int32_t team);
// The tick at which the team can first reach the ball, written by the ball chase.
void TEAM_setBallArrivalTick(int32_t team, int32_t tick);

// The team passes of every update.
void TEAM_updateMovement(int32_t team);
void TEAM_runPlayerBrains(int32_t team);
void TEAM_runPlayerThink(int32_t team);
// In practice modes 2 to 4, the players beyond the practice counts are taken off or parked.
void TEAM_applyPracticeLayout(int32_t team);
// Every body starts walking afresh at its move target (facing the ball, but for the kick-off taker).
void TEAM_resetBodiesToWalk(int32_t team);

// Player steps.
void PLAYER_think(AiPlayer* p);
void PLAYER_keeperThink(AiPlayer* p);
bool PLAYER_isKeeperThinkDue(AiPlayer* p);
void PLAYER_runActionState(AiPlayer* p);
void PLAYER_keepRestartDistance(AiPlayer* p);
bool PLAYER_isClearOfRestart(const AiPlayer* p);
void PLAYER_updateBody(AiPlayer* p);
void PLAYER_steer(AiPlayer* p);
// The stand-in action: to the formation place, walking when near, running when far.
void PLAYER_standInAction(AiPlayer* p);
// Look modes of ChooseLookTarget.
enum : int32_t {
  LOOK_NONE = 0,
  LOOK_BALL = 1,
  LOOK_LANDING = 2,
  LOOK_PLAYER = 3,
  LOOK_OBJECT = 5,
  LOOK_MARK_AND_BALL = 6,
};
void PLAYER_updateLookAndIdles(AiPlayer* p);
bool PLAYER_chooseLookTarget(AiPlayer* p, Vec3* out);
void PLAYER_setIdleFlags(AiPlayer* p);
// The player's indicator rows of this tick.
void PLAYER_postIndicators(AiPlayer* p);
bool PLAYER_isSubstitutionSuggested(AiPlayer* p);
// The ball's position ticks ahead; as the last toucher the ball's near path may bend to the player,
// else his body slides by (dx, dz) less the bend. dx and dz receive the slide. Answers out.
Vec3* PLAYER_alignToFutureBall(AiPlayer* p, Vec3* out, float* dx, float* dz, float ticks, int32_t decay);
// Whom a skill move aims at: a close opponent ahead, the goalkeeper in his area, or a team-mate ahead.
AiPlayer* PLAYER_findTargetAhead(AiPlayer* p, float heading);
AiPlayer* PLAYER_findNearestOpponent(const AiPlayer* p);

// Movement rules.
float PLAYER_getRunSpeed(AiPlayer* p, float base);
float PLAYER_scaleSpeedByPosition(const AiPlayer* p, float v);
bool PLAYER_predictRun(const AiPlayer* p, float ticks, float targetSpeed, float* outDist, float* outSpeed);
bool RUN_predict(float speed, float ticks, float targetSpeed, float* outDist, float* outSpeed);
float RUN_timeToCover(float speed, float distance, float targetSpeed);
float RUN_timeToReach(float distance, float heading, float targetHeading, float speed, float targetSpeed);
// The turn rate of a run at a speed (turns per tick): 0.02 above 4.0, else 0.06.
float PRESCRIPTION_turnRate(float speed);
void PLAYER_adjustPlaceOnside(const AiPlayer* p, const Vec3* place, Vec3* out);
// The body's current speed (its animation's when one is installed).
float PLAYER_bodySpeed(const AiPlayer* p);
// How far above his head height he reaches: 1 + (height in cm - 178) x 0.0064, kept within 0.85..1.1
// (1 without a sheet entry).
float PLAYER_jumpFactor(const AiPlayer* p);
// The direction the body moves in: its velocity's heading, else (standing) its facing.
float PLAYER_bodyMoveHeading(const AiPlayer* p);
// The body's velocity on the ground: its speed along its move heading (zero while it stands).
Vec3 PLAYER_bodyVelocity(const AiPlayer* p);

// Stamina and fatigue.
enum : int32_t {
  STAMINA_REST = 0,
  STAMINA_RUN = 1,
  STAMINA_DRIBBLE = 2,
  STAMINA_HEAVY = 3,
  STAMINA_EFFORT = 4,
  STAMINA_PERIOD_END = 5,
  STAMINA_EXHAUSTED = 6,
  STAMINA_INJURY = 7,
  STAMINA_SECOND = 8,
};
void PLAYER_initFitness(AiPlayer* p);
void PLAYER_updateStamina(AiPlayer* p, int32_t kind);
int32_t TEAM_updateStamina(AiTeam* t, int32_t kind);
void PLAYER_fitnessTick(AiPlayer* p);
void TEAM_recoverBench(int32_t team);
// Computer teams (in an ordinary match) ask for a substitute for each injured player while they have
// substitutions left; then their team manager runs.
void TEAM_handleInjuries();
// The party mode's no-fatigue flag of a team.
void TEAM_setNoFatigue(int32_t team, bool on);

// Moving controllers between team-mates.
int32_t CONTROL_switchPlayer(AiPlayer* from, AiPlayer* to, bool notifyBoth, uint8_t reason, int32_t switchValue);
HumanController* CONTROLLER_findNthOfTeam(int32_t n, int32_t team);
void CONTROL_giveToPlayer(int32_t n, AiPlayer* p);
bool CONTROL_pullToPlayer(AiPlayer* p, AiPlayer* keep);
void CONTROL_pullOnBallGain(AiPlayer* p);
void CONTROL_giveAllToBall();
// A player who leaves play (held down, sent off) hands his controller to the free outfield team-mate
// nearest the ball (any free team-mate when no outfield one is left); reason is the switch's reason.
void CONTROL_moveFromLeavingPlayer(AiPlayer* p, uint8_t reason);
// 0 no switch possible, 1 a new player found (and switched to when apply), 2 p stays the best choice.
int32_t CONTROL_autoSwitch(AiPlayer* p, bool apply);
// At a throw-in, the player p's controller goes to next: from the throw's receivers when p's team
// throws, from their markers otherwise; the one after p in that list (cyclically) without a
// controller, or the first such when p is not listed, else the nearest free team-mate to the ball
// (the thrower left out), else p. p when no throw-in is set up.
AiPlayer* THROWIN_nextReceiver(AiPlayer* p);
// The nearest team-mate within about 693 whose heading from p is within 1/8 turn of d, leaving out the
// last toucher and players with a controller.
AiPlayer* TEAM_findTeammateInDirection(AiPlayer* p, float d);
// The team-mate best placed in a direction from origin; kinds 0..5 and 7 weigh distance and angle.
AiPlayer* PLAYER_findDirectionalTeammate(AiPlayer* p, const Vec3* origin, float heading, int32_t kind, float x,
                                         bool anyAngle);
// A point ahead of the player in the direction his stick gives.
void PLAYER_getStickAimPoint(AiPlayer* p, Vec3* out);
