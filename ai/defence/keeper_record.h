// Each side's goalkeeper plan and memory between ticks: the save, collection and reaction plans that the
// planners write and the keeper's states play, and the shared save difficulty. The two records live in
// one fixed record, g_goalkeepers, indexed by the keeper's team index, and are reached through one-line
// accessors that take the player and address his team's record. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct HumanController;

constexpr int32_t GK_MAX_REACH_TICKS = 6;
constexpr int32_t GK_MAX_CONTACTS = 6;
constexpr int32_t GK_DISTRIBUTION_PLAN = 10;

// What the planned move is.
enum : int32_t {
  GK_KIND_CATCH = 0,
  GK_KIND_DEFLECT = 1,
  GK_KIND_MISS = 2,
  GK_KIND_REACTION = 3,
  GK_KIND_COLLECT_NO_HANDS = 4,
  GK_KIND_COLLECT_HIGH = 5,
};

struct GoalkeeperContact {
  int32_t tick;
  Vec3 point;
};

// A kick reaction put off until the ball has bounced (a shot of kind 8 bouncing well in front of him).
struct GoalkeeperDelayedReaction {
  AiPlayer* kicker;
  float variant;
  int32_t kind;
  float value;
  float factor;
  int32_t countdown;
  int32_t flightSerial;
};

struct GoalkeeperRecord {
  int32_t savePlanned;
  int32_t moveCommitted;
  int32_t stepPhase;
  int32_t collectPlanned;
  const char* saveSequence;
  const char* stepSequence;
  int32_t saveTicks;
  int32_t collectTick;
  int32_t contactTick;
  int32_t reachTickCount;
  int32_t reachTicks[GK_MAX_REACH_TICKS];
  int32_t contactCount;
  GoalkeeperContact contacts[GK_MAX_CONTACTS];
  int32_t stance;        // 1 standing; 2, 4, 8, 16 the class of his movement relative to his facing
  int32_t stanceRepeat;
  Vec3 contactPoint;
  Vec3 animOrigin;
  Vec3 collectOrigin;
  int32_t saveKind;
  int32_t distributionKind;
  int32_t planFlight;
  float animHeading;
  float saveHeading;
  int32_t holdingBall;
  int32_t saveStanceMask;
  int32_t followUp;      // 2 after a catch, 0 after a deflection, 13 otherwise
  int32_t distributionPlan[GK_DISTRIBUTION_PLAN];
  const char* landingPose;
  int32_t recoveryTick;
  int32_t reactionActive;
  int32_t reactionEndTick;
  int32_t penaltyChoice;
  int32_t signalTick;
  int32_t signalValue;
  int32_t consideredFlight;
  HumanController* keeperController;
  float collectHeading;
  int32_t reactionFlight;
  uint8_t shotAlert;
  uint8_t expectingKick;  // raised when the other side's kick power-up starts
  float collectSpeed;
  int32_t saveStartTick;
  Vec3 saveOrigin;
  Vec3 warpOffset;
  int32_t warpTicks;
  uint8_t distributionKick;
  uint8_t playMoveFlag;
  uint8_t kickDuringState23;
  int32_t unmarkedAttackers;
  int32_t chargeCooldown;
  uint8_t pickUpFlag;
  int32_t pickUpTick;
  int32_t releaseValue;
  Vec3 releaseTarget;
  GoalkeeperDelayedReaction delayedReaction;
  int32_t withBallMode;
};

struct GoalkeeperState {
  GoalkeeperRecord records[2];
  int32_t saveDifficulty;  // shared by both keepers
};
extern GoalkeeperState g_goalkeepers;

// The record of the player's team (team 0's for a player without one).
GoalkeeperRecord& GK_record(const AiPlayer* p);

#define GK_FIELD_ACCESSORS(Type, Name, field)                                          \
  inline Type GK_get##Name(const AiPlayer* p) { return GK_record(p).field; }           \
  inline void GK_set##Name(const AiPlayer* p, Type value) { GK_record(p).field = value; }
GK_FIELD_ACCESSORS(int32_t, SavePlanned, savePlanned)
GK_FIELD_ACCESSORS(int32_t, MoveCommitted, moveCommitted)
GK_FIELD_ACCESSORS(int32_t, StepPhase, stepPhase)
GK_FIELD_ACCESSORS(int32_t, CollectPlanned, collectPlanned)
GK_FIELD_ACCESSORS(const char*, SaveSequence, saveSequence)
GK_FIELD_ACCESSORS(const char*, StepSequence, stepSequence)
GK_FIELD_ACCESSORS(int32_t, CollectTick, collectTick)
GK_FIELD_ACCESSORS(int32_t, ContactTick, contactTick)
GK_FIELD_ACCESSORS(int32_t, SaveKind, saveKind)
GK_FIELD_ACCESSORS(int32_t, DistributionKind, distributionKind)
GK_FIELD_ACCESSORS(int32_t, PlanFlight, planFlight)
GK_FIELD_ACCESSORS(float, AnimHeading, animHeading)
GK_FIELD_ACCESSORS(float, SaveHeading, saveHeading)
GK_FIELD_ACCESSORS(int32_t, HoldingBall, holdingBall)
GK_FIELD_ACCESSORS(int32_t, SaveStanceMask, saveStanceMask)
GK_FIELD_ACCESSORS(int32_t, FollowUp, followUp)
GK_FIELD_ACCESSORS(const char*, LandingPose, landingPose)
GK_FIELD_ACCESSORS(int32_t, RecoveryTick, recoveryTick)
GK_FIELD_ACCESSORS(int32_t, ReactionEndTick, reactionEndTick)
GK_FIELD_ACCESSORS(int32_t, PenaltyChoice, penaltyChoice)
GK_FIELD_ACCESSORS(int32_t, SignalTick, signalTick)
GK_FIELD_ACCESSORS(int32_t, SignalValue, signalValue)
GK_FIELD_ACCESSORS(int32_t, ConsideredFlight, consideredFlight)
GK_FIELD_ACCESSORS(HumanController*, KeeperController, keeperController)
GK_FIELD_ACCESSORS(float, CollectHeading, collectHeading)
GK_FIELD_ACCESSORS(int32_t, ReactionFlight, reactionFlight)
GK_FIELD_ACCESSORS(uint8_t, ShotAlert, shotAlert)
GK_FIELD_ACCESSORS(uint8_t, ExpectingKick, expectingKick)
GK_FIELD_ACCESSORS(float, CollectSpeed, collectSpeed)
GK_FIELD_ACCESSORS(int32_t, SaveStartTick, saveStartTick)
GK_FIELD_ACCESSORS(uint8_t, DistributionKick, distributionKick)
GK_FIELD_ACCESSORS(uint8_t, PlayMoveFlag, playMoveFlag)
GK_FIELD_ACCESSORS(uint8_t, KickDuringState23, kickDuringState23)
GK_FIELD_ACCESSORS(uint8_t, PickUpFlag, pickUpFlag)
GK_FIELD_ACCESSORS(int32_t, PickUpTick, pickUpTick)
GK_FIELD_ACCESSORS(int32_t, ReleaseValue, releaseValue)
GK_FIELD_ACCESSORS(int32_t, WithBallMode, withBallMode)
#undef GK_FIELD_ACCESSORS

inline int32_t GK_getUnmarkedAttackers(const AiPlayer* p) { return GK_record(p).unmarkedAttackers; }
inline int32_t GK_getChargeCooldown(const AiPlayer* p) { return GK_record(p).chargeCooldown; }
inline void GK_startChargeCooldown(const AiPlayer* p) { GK_record(p).chargeCooldown = 20; }
inline void GK_countDownCharge(const AiPlayer* p) {
  if (GK_record(p).chargeCooldown > 0) --GK_record(p).chargeCooldown;
}

// Points copied in, and read through a pointer to the record's copy.
inline void GK_setContactPoint(const AiPlayer* p, const Vec3* v) { GK_record(p).contactPoint = *v; }
inline const Vec3* GK_getContactPoint(const AiPlayer* p) { return &GK_record(p).contactPoint; }
inline void GK_setAnimOrigin(const AiPlayer* p, const Vec3* v) { GK_record(p).animOrigin = *v; }
inline const Vec3* GK_getAnimOrigin(const AiPlayer* p) { return &GK_record(p).animOrigin; }
inline void GK_setCollectOrigin(const AiPlayer* p, const Vec3* v) { GK_record(p).collectOrigin = *v; }
inline const Vec3* GK_getCollectOrigin(const AiPlayer* p) { return &GK_record(p).collectOrigin; }
inline void GK_setSaveOrigin(const AiPlayer* p, const Vec3* v) { GK_record(p).saveOrigin = *v; }
inline const Vec3* GK_getSaveOrigin(const AiPlayer* p) { return &GK_record(p).saveOrigin; }
inline void GK_setReleaseTarget(const AiPlayer* p, const Vec3* v) { GK_record(p).releaseTarget = *v; }
inline const Vec3* GK_getReleaseTarget(const AiPlayer* p) { return &GK_record(p).releaseTarget; }
void GK_setDistributionPlan(const AiPlayer* p, const int32_t plan[GK_DISTRIBUTION_PLAN]);
inline const int32_t* GK_getDistributionPlan(const AiPlayer* p) { return GK_record(p).distributionPlan; }

inline void GK_clearSaveTicks(const AiPlayer* p) { GK_record(p).saveTicks = 0; }
inline void GK_countSaveTick(const AiPlayer* p) { ++GK_record(p).saveTicks; }
inline int32_t GK_getSaveTicks(const AiPlayer* p) { return GK_record(p).saveTicks; }

inline void GK_clearReachTicks(const AiPlayer* p) { GK_record(p).reachTickCount = 0; }
inline int32_t GK_getReachTickCount(const AiPlayer* p) { return GK_record(p).reachTickCount; }
// The i-th reach tick; -1 outside the valid ones.
int32_t GK_getReachTick(const AiPlayer* p, int32_t i);
// Appends a reach tick; false (nothing kept) when six are held.
bool GK_addReachTick(const AiPlayer* p, int32_t tick);

inline void GK_clearContacts(const AiPlayer* p) { GK_record(p).contactCount = 0; }
inline int32_t GK_getContactCount(const AiPlayer* p) { return GK_record(p).contactCount; }
// Appends a ball-contact point; a seventh is refused (false).
bool GK_addContact(const AiPlayer* p, int32_t tick, const Vec3* point);
// The i-th contact; null outside the valid ones.
const GoalkeeperContact* GK_getContact(const AiPlayer* p, int32_t i);

// A reaction starts: its end tick is not known yet (-1).
void GK_setReactionActive(const AiPlayer* p, int32_t active);
inline int32_t GK_getReactionActive(const AiPlayer* p) { return GK_record(p).reactionActive; }

// The correction that moves the save animation so that the hands meet the ball: to - from over ticks.
void GK_setWarp(const AiPlayer* p, const Vec3* from, const Vec3* to, int32_t ticks);
void GK_clearWarp(const AiPlayer* p);
inline const Vec3* GK_getWarpOffset(const AiPlayer* p) { return &GK_record(p).warpOffset; }
inline int32_t GK_getWarpTicks(const AiPlayer* p) { return GK_record(p).warpTicks; }


// The stance the keeper's states report each tick: the same one again counts a repeat, another one
// starts the count again. The settled stance is the reported one once it has been repeated 8 times,
// outside game states 4 and 6; standing (1) otherwise.
void GK_reportStance(const AiPlayer* p, int32_t stance);
int32_t GK_getSettledStance(const AiPlayer* p);

inline void GK_clearSaveDifficulty() { g_goalkeepers.saveDifficulty = 0; }
inline void GK_setSaveDifficulty(int32_t d) { g_goalkeepers.saveDifficulty = d; }
inline void GK_addSaveDifficulty(int32_t d) { g_goalkeepers.saveDifficulty += d; }
inline int32_t GK_getSaveDifficulty() { return g_goalkeepers.saveDifficulty; }

// Zeroes both records and the save difficulty, empties the save points and clears every save-table
// mark (engine initialisation, match and half start).
void GK_resetAll();

// Keeper queries of the match.
bool GK_isHoldingBall(const AiPlayer* p);
// What the ball's possession tells the goalkeepers. A player came by the ball: neither keeper braces
// for a shot any more. The holder let it go: neither waits for a set-piece kick any more, and a keeper
// who had it in a scripted animation (action state 5) has it in his hands no longer. A keeper's
// carried ball went out of his area: his hold on it ends.
void GK_onBallGained();
void GK_onBallReleased(const AiPlayer* holder);
void GK_onCarriedBallLeftArea(const AiPlayer* keeper);
bool GK_inOwnPenaltyArea(const AiPlayer* p, const Vec3* point);
// The ball lies still on his goal line between the posts' reach, beyond him (a goalkeeper only).
bool GK_ballLooseOnLine(const AiPlayer* p);
// The ball put in the keeper's hands and his set-piece kick started (state 42).
void GK_giveBall(AiPlayer* keeper);
// A keeper under a human controller hands it to his team's player nearest the restart spot.
void GK_passControlForRestart(AiPlayer* p);
// 1 when the player's opponents have no keeper; else how far the ball's path in the next 10 ticks
// turns from the line to that keeper: 2 above 1/18 turn, 0 below 1/72, else 1.
int32_t GK_ballHeadingAtKeeper(const AiPlayer* p);
// The attackers near his goal that nobody marks, kept in the record.
void GK_countThreats(AiPlayer* keeper);
