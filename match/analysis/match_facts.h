// Match facts and player ratings: the small questions the commentary, crowd, presentation and front
// end ask about the match (how tense is the score, who leads, is it late, was that a cross into the
// box), the rating points each player earns for goals and saves and at the end of the match (summed
// per player in the play-phase record; the best sum is the player of the match), and the tracking of
// how long the current holder has kept the ball. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;

// 1 .. 3: how much the score matters after extraGoals more for team.
int32_t MATCH_getScoreTension(int32_t team, int32_t extraGoals);
// 2 a penalty without a card or a red card, 1 a yellow card, else 0.
int32_t RULES_getFoulSeverity();
// 0 or 1 for the leading side, 2 when level.
int32_t MATCH_getLeadingTeam();
bool MATCH_isLateSecondHalf();
bool MATCH_isExtraTime();
bool MATCH_isCrossIntoBox(const AiPlayer* from, const float* fromX, const AiPlayer* to);

bool PLAYPHASE_isTouched(const AiPlayer* p);
int32_t PLAYPHASE_getChainCount();
// Answers the phase it replaces.
int32_t PLAYPHASE_setPhase(int32_t phase);
void PLAYPHASE_markKickKind4();
// A shot judged on target: the on-target flag is set (a change of holder clears it), the shot is counted
// and the goalkeeper of the side that did not strike the ball carries the mark.
void BALL_markOnTarget();
// The on-target flag is set and the player carries the mark.
bool PLAYER_hasShotOnTarget(const AiPlayer* p);
// Shots marked on target since MATCH_clearShotOnTarget (or the last restart).
int32_t MATCH_getShotOnTargetCount();
// Clears the on-target flag, the count and the mark.
void MATCH_clearShotOnTarget();
void PLAYPHASE_addPoints(int32_t points, bool toB, const AiPlayer* p);
void PLAYPHASE_onFrameHit(int32_t id, void* payload);
void PLAYPHASE_resetForRestart();

void RATING_onGoal(const AiPlayer* keeper, const AiPlayer* scorer, uint32_t distance);
void RATING_onSave(int32_t kind, const AiPlayer* keeper, const AiPlayer* shooter, int32_t quality);
void RATING_addEndOfMatchBonus();
// Once per update, in play: ticks the current holder has kept the ball, and ticks of a loose low ball.
void BALL_trackHolderTime();

// The presentation sits above the match: whether its per-player record of a player is set up (its flag
// byte), which the momentum's injury and red-card causes and the score tension's first goal read. The
// boot installs the test once the presentation keeps such records; without it the answer is absent.
using PresentationRecordTest = bool (*)(const AiPlayer* p);
void MATCH_setPresentationRecordTest(PresentationRecordTest test);
bool MATCH_isPresentationRecordSet(const AiPlayer* p, bool absent);

