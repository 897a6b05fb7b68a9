// Situation analysis: small judgements about the state of play that players, keepers, the team AI,
// the display and the commentary ask for: where the ball will next be played, whether a player is in
// attacking range or has a clear run on goal, how many players stand nearer the goal line than the
// ball, how much pressure the nearest opponent puts on a player, how promising a shooting position is,
// how long a goalkeeper needs to reach a point and whether he can reach a shot, and the computer's
// decision to stop an attack with a tactical foul. The judgements on one player are AiPlayer's
// (IsInAttackingRange, HasClearRunOnGoal, ClassifyShotPosition, GetOpponentPressure). Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

struct SituationAnalysis {
  int32_t lastFoulTick;   // tick of the last tactical foul
  Vec3 ballAhead;
  int32_t ballAheadTick;  // tick it was computed; -1 stale
  int32_t shotVerdict;    // 0 none, 2 the ball will reach the net, 3 wide
  int32_t table[32][5];
  int32_t tableCount;
};
extern SituationAnalysis g_situationAnalysis;


void SITUATION_reset();
// The point where the ball will next be played, computed at most once per tick.
const Vec3* SITUATION_getBallAhead();
void SITUATION_countNearerGoal(const AiPlayer* p, const Vec3* point, int32_t* defenders, int32_t* attackers);
void SHOT_classifyKick(uint32_t* flags, const AiPlayer* p);
float GK_estimateReachTime(const AiPlayer* keeper, const Vec3* point, float skill, int32_t ticks, float dist3D);
bool GK_canReachShot(const AiPlayer* keeper, const Vec3* target, int32_t* outPercent, float power, float reach,
                     float skill);
// What the last GK_canReachShot weighed, for the play log (no play reads it).
struct ReachJudgement {
  int32_t tick;        // the prediction's tick nearest the keeper, 0 none
  Vec3 point;          // the ball there
  float reachTime;     // the keeper's estimated ticks to get there
  float bodyDistance;  // from his body (height 56) to the point
  float keeperToBall;  // his distance to the ball now
  float reach;         // the reach weighed by the save chance
  bool late, longChance, earlierGoal, result;
};
const ReachJudgement& GK_lastReachJudgement();
bool AI_considerTacticalFoul();
