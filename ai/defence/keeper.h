// The goalkeeper's answer to a kick: which keeper answers, whether and how he reacts, the save planned
// from the save table (or a reaction animation when no save fits), and the ball steered to his hands.
// The plan is written into the keeper's GoalkeeperRecord (keeper_record.h). Game thread only.
#pragma once

#include <cstdint>

#include "ai/defence/save_table.h"
#include "platform/math/vmath.h"

class AiPlayer;

// Kinds of kick a reaction answers.
enum : int32_t {
  GK_KICK_DEAD_BALL = 1,  // a kick from a dead-ball or kick action
  GK_KICK_LOW = 2,        // takes the low-ball path of the re-launch
  GK_KICK_SHOT = 4,       // an ordinary shot, or the keeper's own re-check
  GK_KICK_SECOND = 8,     // a shot of the second shooting variant
};

// Answers a kick in the kick's own tick (right after the launch): variant and value go on to the
// re-launch and the save judgement; factor is 1.0 from every caller.
void GK_reactToKick(AiPlayer* kicker, float variant, int32_t kind, float value, float factor);
// The outcome decided for the kick just made, from its predicted flight: a SaveMode, or GK_NO_REACTION
// when the keeper lets it go; over: the ball passes over the bar.
constexpr int32_t GK_NO_REACTION = -1;
int32_t GK_decideMode(AiPlayer* keeper, AiPlayer* kicker, int32_t kind, float value, float factor, bool* outOver);
// Where and when the shot comes at this keeper's goal; false when it does not.
bool GK_analyseShot(AiPlayer* keeper, float* outSpeed, int32_t* outTick, float* outDistance);
int32_t GK_decideHandling(AiPlayer* keeper, float speed, int32_t tick);
bool GK_decideSave(AiPlayer* keeper, float value, float factor);
void GK_setDelayedReaction(AiPlayer* keeper, AiPlayer* kicker, float variant, int32_t kind, float value, float factor,
                           int32_t delay);
void GK_tickDelayedReaction(AiPlayer* keeper);

// Turns the decided outcome (mode, in and out) into a plan in the keeper's record; true when the ball
// should be re-launched to outContact in outTicks. A reaction is installed but answers false.
bool GK_executeSave(AiPlayer* keeper, Vec3* outContact, int32_t* outTicks, int32_t* mode, int32_t handling,
                    bool widenHeight, int32_t kickKind, bool wide, bool passThrough, bool stepless);
// The reaction animation for the ball's closest approach; answers the lead in ticks.
int32_t GK_chooseReaction(AiPlayer* keeper, Vec3* outBall, const SaveRecord** outRecord);
void GK_recordReachTicks(AiPlayer* keeper, const char* sequence, int32_t ticks);
void GK_buildContactList(AiPlayer* keeper);

// The window of arrival ticks searched for a meeting at tick n (n <= 0: unknown) before the latest tick
// latest; wideGroup is the nearest large group with the wide flag (-1 without). False when no tick fits.
bool GK_saveWindow(int32_t n, int32_t latest, int32_t wideGroup, int32_t* first, int32_t* last);
// Whether a ball going straight from from to to would pass through a post or the bar of either goal.
bool GK_crossesWoodwork(const Vec3* from, const Vec3* to);
