// Penalty kicks, in a match (action state 11) and in a shoot-out (12), against the keeper's state 25.
// The outcome is decided before the kick and then staged: the taker's power against thresholds set by a
// pulsing sweet spot gives a result class (blockable, reachable, unstoppable, wild); the keeper's dive
// zone, the aim zone and the class choose a dive from the reaction table and a save mode; from these
// the ball's target on the goal line (or at the keeper's hands) and its arrival tick are worked out so
// that the kick clip, the ball's flight and the dive meet. Both players end with a celebration or an
// upset chosen from how the kick went. One kick at a time: the record below is the match's only one.
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class ActorAnim;
class InstanceRef;
class Sequence;
struct NextHandler;
}  // namespace Animation

// Aim and dive zones: 0 top and 1 low on the negative-x side, 2 the centre, 3 top and 4 low on the
// positive-x side (seen in the goal's own frame; mirroring swaps 0 and 3, 1 and 4).
enum : int32_t { PENALTY_ZONE_COUNT = 5, PENALTY_ZONE_CENTRE = 2 };
// Result classes.
enum : int32_t {
  PENALTY_RESULT_BLOCKABLE = 0,
  PENALTY_RESULT_REACHABLE = 1,
  PENALTY_RESULT_UNSTOPPABLE = 2,
  PENALTY_RESULT_WILD = 3,
};
// Save modes: 0 a chip the keeper dives into (staged as a save), 1 a save at the dive's save event,
// 2 wild (wide, over, or off the post and out), 3 a goal past the keeper, 4 a save with a scattered
// meeting point, 5 a save with a randomly turned rebound.
enum : int32_t {
  PENALTY_SAVE_CHIP_CAUGHT = 0,
  PENALTY_SAVE = 1,
  PENALTY_SAVE_WILD = 2,
  PENALTY_SAVE_GOAL = 3,
  PENALTY_SAVE_SCATTERED = 4,
  PENALTY_SAVE_REBOUND = 5,
};
// Celebration modes of the follow-ups: 3 a goal (or a decided shoot-out the taker's side won), else 1. The
// taker celebrates on 3 and is upset on 1; the keeper the other way round.
enum : int32_t { PENALTY_FOLLOW_SAVED = 1, PENALTY_FOLLOW_SCORED = 3 };

// The dive's save event (its type-55 event): the tick the hands meet the ball, where (angle from the
// keeper's facing, distance from his start, height) and the ball's rebound in his frame (x to his left,
// y up, z toward the pitch; units a tick).
struct PenaltySaveEvent {
  int32_t contactTick;
  float angle;
  uint16_t distance;
  uint16_t height;
  Vec3 rebound;
};

struct PenaltyState {
  int32_t celebrationMode;  // the save mode until the follow-ups; then 1 or 3
  int32_t saveMode;         // the staged save mode, kept for the keeper after the taker's follow-up
  int32_t aimZone;          // -1 before it is chosen
  int32_t diveZone;
  int32_t runUpStyle;       // 0..2
  int32_t kickKind;         // PENALTY_KICK_* of ai/kicks/interface.h
  int32_t resultClass;
  float resultValue;
  int32_t decidedClass;     // the class the result model gave, before the keeper's reaction changed it
  int32_t guessedZone;      // the keeper's own guess (or stick), before the save mode moved it
  int32_t keeperStartTick, arrivalTick, flightTicks;
  uint8_t leftFoot;
  Vec3 ballTarget;
  PenaltySaveEvent saveEvent;
  Vec3 keeperStart;
  float keeperHeading;
  int32_t reactionCode;
  char diveName[16];        // the reaction's dive clip
  uint8_t kickDone, keeperDecided, mirror;
  uint8_t reactionChosen;   // the ball target and arrival tick hold
  uint8_t diveStarted;
  uint8_t ballPlayed;
  int32_t diveStartTick;
  float runUpDistance, runUpAngle;
  Vec3 runUpStart;
  // The human taker's button: its kind (-1 none yet) and aim offsets.
  int32_t humanKind;
  float aimWidth, aimHeight;
  // The sweet spot.
  uint8_t sweetSpotReady;
  float kickerComposure, keeperReach;
  int32_t pulseCounter;
  float pulseOffset, pulsePeriod, sweetValue;
  // Thresholds: wild T3 (the sweet value), unstoppable T2 and blockable T1.
  float wildThreshold, unstoppableThreshold, blockableThreshold;
};
extern PenaltyState g_penalty;

// A row of the keeper's reaction table.
struct PenaltyReaction {
  const char* nameA;
  const char* nameB;
  int32_t code;
};

// The action-state rows: the taker (11 and 12) and the keeper (25).
void PENALTY_takerUpdate(AiPlayer* p);
void PENALTY_keeperUpdate(AiPlayer* p);

// The keeper's composure duel moves these; the setters keep them within 0..1.
void PENALTY_setKickerComposure(float value);
float PENALTY_getKickerComposure();
void PENALTY_setKeeperReach(float value);
float PENALTY_getKeeperReach();

// The human taker's button: the aim offsets the power-up measured and the kick kind.
void PENALTY_setAim(AiPlayer* taker, float width, float height, int32_t kind);

// The zone a player's stick points at (the centre without a player, a stick under half way or no
// direction); a chip is read as top left or top right.
int32_t PENALTY_getStickZone(AiPlayer* p);
// The same from the stick's deflection, whether it has a direction, its angle (turns) and the kind.
int32_t PENALTY_zoneForStick(float magnitude, bool hasDirection, float angle, int32_t kind);

// The thresholds for the taker against the keeper at the current sweet value (into g_penalty, and the
// display's unstoppable start and width).
void PENALTY_computeThresholds(const AiPlayer* taker, const AiPlayer* keeper);
// The result class (and g_penalty's result value) of the kick about to be taken.
int32_t PENALTY_decideResult(AiPlayer* taker, AiPlayer* keeper);
// The save mode for aim, dive and class with g_penalty's kick kind and keeper reach; it may lower
// g_penalty's result class and move its dive zone.
int32_t PENALTY_decideSaveMode(int32_t aim, int32_t dive, int32_t resultClass);
// The reaction table's row for aim, dive and class (each 0..4, 0..4, 0..3).
const PenaltyReaction& PENALTY_reactionRow(int32_t aim, int32_t dive, int32_t resultClass);
// The kick clip's row: its name and whether it is played mirrored.
const char* PENALTY_kickClip(int32_t style, int32_t kind, int32_t aim, bool leftFoot, bool* mirror);
// The run-up of a kick clip for a left- or right-footed taker: the distance from the ball and the angle
// off the line to the goal (from its contact event; a default without the clip).
void PENALTY_getRunUp(const Animation::Sequence* clip, bool leftFoot, float* distance, float* angle);
// The keeper's reaction: the save mode, the dive row, the flight, the ball's target and arrival tick; the
// dive starts when its time has come.
void PENALTY_chooseKeeperReaction(AiPlayer* keeper);
// A pressure kick: late in a tight match, or a shoot-out kick that can win or must score.
bool PENALTY_isPressureKick(const AiPlayer* taker);

// The follow-ups at the end of the kick and of the dive (animation end callbacks; the object is the
// player), and the taker's return to play.
Animation::InstanceRef* PENALTY_chooseShooterFollowUp(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                      Animation::InstanceRef* pending, float* heading,
                                                      float* blendTime, int32_t* curve, Animation::NextHandler* next,
                                                      void* player);
Animation::InstanceRef* PENALTY_chooseKeeperFollowUp(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                                     Animation::InstanceRef* pending, float* heading,
                                                     float* blendTime, int32_t* curve, Animation::NextHandler* next,
                                                     void* player);
void PENALTY_returnToPlay(AiPlayer* p);
// Some player's clip has reached its end-of-celebration marker (event 32).
bool PENALTY_isCelebrationDone();
