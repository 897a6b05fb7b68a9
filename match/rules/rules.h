// The referee's rules: fouls with the referee's strictness and advantage, cards, offside, the ball going
// out of play, goals and who is credited with them, the awards that stop play, the referee's phase
// machine, and the penalty shoot-out. The rules react to match events (ball out, fouls, offside checks,
// restart decisions, officials ready) and drive the stoppage handlers of the set-piece code through the
// engine's steps. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "match/core/match_events.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct HumanController;

// Payload of events 57, 58 and 118: a possible foul as the tackle code judged it. The same 64 bytes are
// the tackle code's contact report (events 23, 119 to 123 and 127), whose fields keep their offsets;
// the design's 4-byte victim at byte 4 takes bytes 8 to 15 here.
struct FoulRecord {
  AiPlayer* offender;
  AiPlayer* victim;
  int32_t spare16;
  int32_t offendingSide;  // 20: event 118 (the contact report keeps the victim's facing here)
  float severity;         // 24: 1/3 and above is serious; 4/9 and above can be a red-card foul
  int32_t contactResult;  // 28: the victim's contact result (0 none, 1 winded, 2 injured)
  int32_t foulType;       // 32: 0 the lightest; 1..3 never a direct free kick; 3 never a red card
  int32_t reaction;       // 36: the victim's reaction code
  uint8_t flagA;          // 40
  uint8_t flagB;          // 41
  uint8_t bookable;       // 42: (the contact report: from behind)
  uint8_t spare43;
  int32_t contactCode;    // 44
  int32_t kind;           // 48: 5 handball
  uint8_t spare52[12];
};
static_assert(offsetof(FoulRecord, severity) == 24 && offsetof(FoulRecord, foulType) == 32 &&
              offsetof(FoulRecord, flagA) == 40 && offsetof(FoulRecord, kind) == 48 && sizeof(FoulRecord) == 64);
constexpr int32_t FOUL_KIND_HANDBALL = 5;

// Payload of events 15, 50 to 55 and 131 (28 bytes in the design, whose offsets it keeps).
struct RulesRecord {
  AiPlayer* player;     // event 55: the receiver; event 54: the player who released the ball
  int32_t restartType;  // 8: 1 throw-in, 2 corner, 3 goal kick, 6 goal
  int32_t spare12;
  int32_t team;         // 16: the team that takes the restart
  int32_t side;         // 20: for a goal, the side that scored
  AiPlayer* second;     // 24: event 54
};
static_assert(offsetof(RulesRecord, team) == 16 && offsetof(RulesRecord, second) == 24 && sizeof(RulesRecord) >= 28 &&
              sizeof(RulesRecord) <= MATCHEVENT_MAXPAYLOAD);

// Payload of events 37, 38 and 128 (24 bytes in the design, with 4-byte players).
struct GoalRecord {
  AiPlayer* keeper;  // the conceding side's goalkeeper
  AiPlayer* scorer;
  int32_t scorerId;
  uint8_t scorerIsHome;
  uint8_t ownGoal;
  int32_t opponentSide;  // direction word of the scorer's opponent
  uint8_t scorerSideHuman;
};
static_assert(sizeof(GoalRecord) >= 24 && sizeof(GoalRecord) <= MATCHEVENT_MAXPAYLOAD);

// The referee's record of the foul being judged (read by presentation, audio and set pieces).
struct CurrentFoul {
  int32_t decision;  // 7 when the stoppage is for offside
  int32_t card;      // 0 none, 1 yellow, 2 red
  int32_t penalty;
  int32_t tick;
  int32_t foulType;
  Vec3 position;
  AiPlayer* defender;
  AiPlayer* offender;
  AiPlayer* victim;
  HumanController* offenderController;
  HumanController* victimController;
  uint8_t handball;
  int32_t advantagePending;  // the advantage handler is running
  int32_t punishing;         // event 58 is being processed: other events are ignored meanwhile
  int32_t bookingPending;    // a card must be shown when play has stopped
  int32_t secondYellow;      // the card shown was a second yellow, turned red
  uint8_t dive;              // the fouled player simulated the foul
  uint8_t serious;           // judged of the most serious grade (severity 1/3 and above)
};

struct RulesTolerance {
  float global;
  float team[2];
};

constexpr int32_t OFFSIDE_RECORDS = 10;
struct OffsideRecord {
  float distance;  // beyond the line at the pass (positive = offside)
  Vec3 position;
  AiPlayer* receiver;  // null: entry unused
};

// The shoot-out state.
enum : int32_t {
  SHOOTOUT_SIDE_NEXT = 0x1,
  SHOOTOUT_CAN_WIN = 0x2,
  SHOOTOUT_MUST_SCORE = 0x4,
  SHOOTOUT_CAN_WIN_BEFORE = 0x8,
  SHOOTOUT_MUST_SCORE_BEFORE = 0x10,
  SHOOTOUT_DECIDED = 0x80,
};
struct ShootoutState {
  int32_t marks[2][5];  // 0 none yet, 1 missed, 2 scored, 3 to be taken
  int32_t goals[2];
  int32_t kicksLeft[2];
  int32_t kickerIndex[2];  // list position of each side's next kicker
  int32_t pair;            // completed kick pairs
  int32_t firstSide;
  int32_t flags;
  int32_t winner;          // valid once decided
  AiPlayer* kicker;
  AiPlayer* previousKicker;
};

struct RulesState {
  CurrentFoul foul;
  CurrentFoul refereeCopy;  // the referee's copy of an offside decision
  RulesTolerance tolerance;
  int32_t pausePermission[2];
  OffsideRecord offside[OFFSIDE_RECORDS];
  int32_t appealUntil[2][11];  // tick until which a defender appeals for offside
  int32_t refereeMode;      // 0 normal, 1 staged situation, 2 shoot-out
  int32_t refereeSignal[2]; // kind, team
  int32_t refereeClockTicks;
  AiPlayer* setPiecePlayer;
  ShootoutState shootout;
};
extern RulesState g_rules;

// Fouls and advantage.
void RULES_onFoul(const FoulRecord* f);
void RULES_punishFoul(const FoulRecord* f);
bool RULES_protectShortTeam(int32_t playersOnPitch);
void RULES_clearFoulParties();
void RULES_resetFouls();
void RULES_clearTolerances();
void RULES_decayTolerances();

// Offside.
void RULES_onImminentTouch(AiPlayer* p);
void RULES_checkOffside(AiPlayer* p);
void RULES_appealOffside(int32_t defendingTeam, AiPlayer* attacker);
void RULES_awardOffside(int32_t cue, AiPlayer* p, const Vec3* position);
void RULES_clearOffsideRecords();
bool RULES_offsideSwitchedOff();

// Ball out, goals, restarts.
void RULES_registerHandlers();
void RULES_onPlayEvent(int32_t id, void* payload);
void RULES_onFlowEvent(int32_t id, void* payload);
void RULES_onBallOut();
void RULES_creditGoal(int32_t scoringSide);
void RULES_goalScored(int32_t scoringSide);
void RULES_goalEvents();
void RULES_awardGoalKick();
void RULES_awardCornerKick();
void RULES_awardThrowIn();
void RULES_awardCorner(bool fire);
void RULES_setupDrillFreeKick(bool fire);
void RULES_setRestartFocus(int32_t restartState);
bool RULES_isFoulKickHandlerActive();
// A player whose animation holds the ball lets it go: the ball leaves him (with the ball-left event), his
// holding clip stops, and a goalkeeper's hold ends and he plays on as a goalkeeper. Nothing for anyone
// else. RULES_dropBothKeeperBalls does it for both sides' goalkeepers.
void RULES_dropKeeperBall(AiPlayer* p);
void RULES_dropBothKeeperBalls();
// The free-kick handler is active, or a player of the team plays a scripted clip (action state 5).
bool RULES_anyPlayerInState5(int32_t team);

// Penalty shoot-out.
void RULES_clearShootout();
void RULES_startShootout();
int32_t RULES_shootoutAfterKick(bool scored);
void RULES_shootoutKickScored(int32_t goalSide);
void RULES_shootoutKickMissed(MatchEventId eventId);
bool GuiIsAfterShootout();
int32_t MATCH_getDecidingScore(int32_t side);
bool MATCH_isUndecided();

// Match start: no booking waits to be shown and no sending-off to be counted.
void RULES_clearBookingPending();
// The tick's check of a touch due soon by a team holding its offside line (RULES_onImminentTouch for
// the scheduled toucher, when one is known).
void RULES_checkImminentTouch();
// Whether the referee runs a penalty shoot-out.
bool RULES_isShootoutInProgress();
