// Doubles of the player AI's routines that the match calls (ai/*/interface.h), for tests that run the
// real match without the AI. Each records that it ran or does the least the match relies on: an action
// state is only recorded, a player's top speed is 1, a restart with the ball enters action state 42,
// nobody is first to the ball and the team strategy has no target. A test can give the stoppage handlers
// an active handler and a reaction, and the action states and the strategy targets routines of its own.
// Reset() forgets everything.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/actions/interface.h"
#include "ai/kicks/interface.h"
#include "platform/math/vmath.h"

class AiPlayer;
struct AiTeam;
struct BallCarrierSequence;

namespace aidouble {

struct AiDouble {
  std::vector<int32_t> handlersStarted;        // SITUATION_start's arguments, in order
  int32_t activeHandler = 0;                   // what SITUATION_getActive answers
  void (*onHandlerStart)(int32_t n) = nullptr;  // run by SITUATION_start after it is recorded
  int32_t handlerUpdates = 0;                  // SITUATION_update
  int32_t managerUpdates = 0;                  // AIManager::Update
  void (*onManagerUpdate)() = nullptr;         // run by AIManager::Update after it is counted
  int32_t chaseUpdates = 0;                    // CHASE_autoSwitchUpdate
  int32_t keeperResets = 0;                    // GK_resetAll
  int32_t matchStarts = 0;                     // the player actions' match-start resets (TRAP_resetSides)
  int32_t freeBallSteps = 0;                   // BALL_handleFreeBall
  int32_t bodyContactPasses = 0;               // CONTACT_updateBallContacts
  int32_t keeperCalls = 0;                     // GK_takeStoppagePosition, GK_resumePlay
  int32_t commandResets = 0;                   // ACTIONCMD_resetAll
  int32_t kickSerialResets = 0;                // SETPIECE_resetKickSerial
  int32_t looseBallSteps = 0;                  // LOOSEBALL_update
  std::vector<int32_t> strategyInits;          // TeamStrategy::Init's teams, in order
  int32_t verticalRebuilds = 0;                // BALL_setFlightConstants
  int32_t retargets = 0;                       // BALL_retargetAfterBounce
  std::vector<Vec3> kicks;                     // BALL_kickWithVelocity's velocities, in order
  AiPlayer* lastKicker = nullptr;              // and its last player
  int32_t touchCount = 0;                      // what ACTION_touchCount answers
  bool freeKickUntouched = false;              // what SETPIECE_isFreeKickUntouched answers
  bool onRun = false;                          // what TEAMAI_isOnRun answers
  // The carried ball's sequence and the body's point in the world (ACTION_carrierSequence,
  // ACTION_bodyPointToWorld); none without them.
  bool (*carrierSequence)(AiPlayer* p, BallCarrierSequence* out) = nullptr;
  bool (*bodyPointToWorld)(AiPlayer* p, const Vec3* local, int32_t code, Vec3* outPos, Quat* outOrientation) = nullptr;
  float verticalArgs[3] = {};                  // its last arguments
  // AiPlayer::SetActionState in place of recording the state; the row flags ACTION_stateFlags answers
  // (absent: 0); TEAMAI_strategyTarget's answer.
  void (*setActionState)(AiPlayer* p, int32_t state, bool runNow, int32_t argA, int32_t argB) = nullptr;
  uint32_t (*stateFlags)(const AiPlayer* p) = nullptr;
  bool (*strategyTarget)(AiPlayer* p, bool attack, Vec3* out) = nullptr;
  // The body operations of the player actions (absent: no move group plays, nothing is taken), the
  // think pass's two steps and the computer team manager, each run in place of the double's default
  // when a test gives one; the manager's substitution score (absent: 0 for everybody).
  uint16_t (*playingGroup)(AiPlayer* p) = nullptr;
  void (*switchGroup)(AiPlayer* p, uint16_t group) = nullptr;
  void (*setHeadTarget)(AiPlayer* p, const Vec3* target, bool fromPose, float maxUp, float maxDown) = nullptr;
  void (*slideBody)(AiPlayer* p, float dx, float dz, float ticks, int32_t decay) = nullptr;
  void (*jostleStep)(AiPlayer* p) = nullptr;
  void (*environmentStep)(AiPlayer* p) = nullptr;
  void (*cpuManagerSetSubReason)(int32_t side, int32_t code) = nullptr;
  void (*cpuManagerUpdate)(int32_t side) = nullptr;
  void (*cpuManagerUpdateDifficultyFactor)(int32_t side) = nullptr;
  int32_t (*subScore)(int32_t side, int32_t playerIndex) = nullptr;
  // What the match reads of the set-piece code, the kick requests, the shot model, the team AI and the
  // kick record: the current set piece, each team's pending kick power and kind (the power stays after
  // it is read), its shot state, the keeper's reach factor, each team's attitude, the last kick record
  // (absent: none) and the ball's scheduled touch (absent: none).
  int32_t setPieceSide = -1;
  int32_t setPieceType = 0;
  AiPlayer* setPiecePlayer = nullptr;
  // The throw-in's thrower and lists THROWIN_getLists answers with; none while the thrower is null.
  ThrowInLists throwIn = {};
  float kickPower[2] = {};
  int32_t kickKind[2] = {};
  TeamShotState shotStates[2] = {};
  int32_t saveChance = 100;  // the keeper's reach as it is
  int32_t attitude[2] = {};
  bool (*lastKick)(LastKickRecord* out) = nullptr;
  bool (*scheduledTouch)(AiPlayer** outPlayer, int32_t* outTick, Vec3* outPoint) = nullptr;
  // The ball chase's flight-age and margin levels the difficulty set last and how often; the injuries
  // given {player, kind, value, force}; the arms raised.
  int32_t ageLevel = -1;
  int32_t marginLevel = -1;
  int32_t interceptCalls = 0;
  struct Injury {
    AiPlayer* player;
    int32_t kind, value, force;
  };
  std::vector<Injury> injuries;
  std::vector<AiPlayer*> armsRaised;          // AiPlayer::ArmUpGestureCallback's players
  // The keeper GK_isHoldingBall answers for, until his carried ball leaves his area.
  const AiPlayer* keeperHolding = nullptr;

  int32_t Started(int32_t n) const {
    int32_t count = 0;
    for (int32_t h : handlersStarted) count += h == n;
    return count;
  }
};

AiDouble& Ai();
void Reset();

}  // namespace aidouble
