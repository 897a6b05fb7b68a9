// What the rest of the game calls in goalkeeping and defending: the goalkeepers' brain and restarts, a
// player starting a restart with the ball, the ball chase, the free ball, and challenges on the ball
// carrier.
#pragma once

#include <cstdint>

// The goalkeepers' records and save table (GK_loadSaveTable, GK_resetAll), and their answer to every kick
// at goal (GK_reactToKick).
#include "ai/defence/keeper.h"
// The time-to-reach estimates, the first-to-ball search, the interception contests and the human's
// player switch (CHASE_*).
#include "ai/defence/chase.h"
// The body capsules against the ball and against other bodies, the tick's body-ball pass and hand balls
// (CONTACT_*, HANDBALL_*).
#include "ai/defence/body_contact.h"
// Ball-contact moves (states 35 and 37), contact reactions (state 36), the release of the ball (state
// 30) and the run searches.
#include "ai/defence/contact_moves.h"
#include "ai/defence/keeper_record.h"
// The keeper in open play: positioning, collections and the save states (KEEPER_*, GK_planCollect).
#include "ai/defence/keeper_states.h"
#include "platform/math/vmath.h"

// The body capsules' tests the tackles need: the tackler's body reaches the victim's legs, one player's
// contact with the ball this tick (react: the ball is deflected and he may fall), and whether the
// player's move lets him be tackled.
bool CONTACT_bodiesTouch(AiPlayer* tackler, AiPlayer* victim);
bool CONTACT_ballContactStep(AiPlayer* p, bool react);
bool CONTACT_isTackleable(AiPlayer* p);
// A ball-contact clip of the player that meets the last toucher's touch, played in FALLEN: allowFlagged
// admits clips of flag 0x1, forced answers a touch 8 ticks ahead (and halves both shot-duel shares),
// anyHeight skips the height test; true when one started.
bool CONTACT_pickBallContactMove(AiPlayer* p, bool allowFlagged, bool forced, bool anyHeight);
// The same choice asked without starting the clip or touching the shot-duel shares: whether a
// ball-contact move would be found.
bool CONTACT_findBallContactMove(AiPlayer* p, bool allowFlagged, bool forced, bool anyHeight);
// The marking code's three sequence data sets, built and freed with the bank's action tables; and the
// carrier notice handed to a player whose body plays a marking instance (its OnCarrierTouch with the
// ticks to the touch and the touch point, its OnCarrierMove with the ticks to the move, the carrier's
// movement heading and the announcer's value). The stand-in has no data sets and no marking instance.
void MARKING_buildDataSets();
void MARKING_freeDataSets();
void MARKING_tellCarrierTouch(AiPlayer* p, int32_t ticks, const Vec3* point);
void MARKING_tellCarrierMove(AiPlayer* p, int32_t ticks, float heading, float value);

class AiPlayer;
struct AiTeam;

// The goalkeeper's step of the team's brain pass: his ready flag by state, then his think (the countdowns
// of his record and his action state).
void GK_brainTick(AiPlayer* keeper);
// He stands on his goal line at a stoppage (facing a penalty taker, in the penalty duel); he plays on.
void GK_takeStoppagePosition(AiPlayer* keeper);
void GK_resumePlay(AiPlayer* keeper);

// A new ball flight the defending goalkeeper may react to (the kick kinds GK_KICK_*, keeper.h): the
// kicker, the kick's variant, its kind, its value and a factor.
void GK_reactToKick(AiPlayer* kicker, float variant, int32_t kind, float value, float factor);

// A kick from the ground at a goal kick or a restart's fallback taker (action state 42,
// KEEPER_startSetPieceKick).
#include "ai/defence/keeper_setpiece.h"


// The goalkeeper's two per-think countdown steps, before his action state runs (GK_tickDelayedReaction
// in keeper.h is the other).
void GK_countdownStep(AiPlayer* keeper);
// The think pass of every player: kept apart from the other bodies (PLAYER_separateFromOthers, with the
// sidesteps, bumps and the kick's lane steering), then off the nets, boards and (a keeper's ball) the
// area's lines (ENV_collidePlayer, with the segments built at match start and with the collision mesh).
#include "ai/defence/environment.h"
#include "ai/defence/separation.h"


// The ball when no animation carries it, after the bodies' capsules met it: a holder who is neither
// dribbling nor trapping keeps it at his feet, a goalkeeper in his hands (held_ball.cpp). Nobody takes a
// loose ball here: the loose-ball step and PLAY send a player onto it, and his trap takes it.
void BALL_handleFreeBall();

// Tackles: the move tables, the judgement of a contact with the carrier (TACKLE_judgeContact), the
// admission tests (CONTACT_isAllowed), the start of the tackle (TACKLE_start), the paired moves
// (CONTACT_startTackleMove) and the contact reports (CONTACT_report*).
#include "ai/defence/tackle.h"
// The goalkeeper's distribution step: above 1 while a distribution is under way.
int32_t KEEPER_getDistributionStep(const AiPlayer* keeper);
// The goalkeeper with the ball in his hands and his throws, rolls, punts and drops to his feet
// (KEEPER_chooseThrow, KEEPER_choosePunt, KEEPER_dropBallToFeet; states 20 and 22).
#include "ai/defence/keeper_distribution.h"

// The action-state rows the goalkeeping and defending own (AI::s_actionStateTable).
void GK_playUpdate(AiPlayer* keeper);            // 13 KEEPER_PLAY
void GK_state14Update(AiPlayer* keeper);         // 14
void GK_state15Update(AiPlayer* keeper);         // 15
void GK_state16Update(AiPlayer* keeper);         // 16
void GK_state17Update(AiPlayer* keeper);         // 17, 18 and 19
void GK_withBallUpdate(AiPlayer* keeper);        // 20 KEEPER_WITH_BALL
void GK_chargeUpdate(AiPlayer* keeper);          // 21 KEEPER_CHARGE
void GK_distributeUpdate(AiPlayer* keeper);      // 22 KEEPER_DISTRIBUTE
void GK_state23Update(AiPlayer* keeper);         // 23
void GK_state24Update(AiPlayer* keeper);         // 24
void GK_penaltyComposureUpdate(AiPlayer* p);     // 26 PENALTY_COMPOSURE
void IDLEWALK_exit(AiPlayer* p);                 // exit of 27 IDLE_WALK
void RELEASEBALL_update(AiPlayer* p);            // 30 RELEASE_BALL
void CONTACT_state34Update(AiPlayer* p);         // 34
void CONTACT_state35Update(AiPlayer* p);         // 35
void CONTACT_state36Update(AiPlayer* p);         // 36
void CONTACT_state37Update(AiPlayer* p);         // 37
void TACKLE_update(AiPlayer* p);                 // 38 TACKLE
void GK_setPieceKickUpdate(AiPlayer* keeper);    // 42 KEEPER_SET_PIECE_KICK

// The goalkeeper's own check before he clears the ball with his feet: his hands are barred (a team-mate's
// pass back) or the ball 8 ticks ahead lies outside his penalty area.
bool KEEPER_canClear(const AiPlayer* keeper);
// The keeper facing a penalty: put at the centre of his goal line, standing there, into the penalty
// duel (state 26); nothing for a keeper already in it.
void GK_placeForPenalty(AiPlayer* keeper);
// The zone (0..4, the penalty's aim zones) the side's keeper guesses a penalty will go to: his penalty
// duel's choice (the centre without one).
int32_t KEEPER_getPenaltyGuess(int32_t side);
// The support runs of kinds 5 and 6 (the run to a point): a better target than the run's own for kind
// 5, a free heading from the touch point for kind 6; false (output untouched) when none is found.
bool RUN_pickSupportTarget(AiPlayer* p, Vec3* out);
bool RUN_pickSupportHeading(AiPlayer* p, float* out);
