// The match engine's shared state: one fixed record that the rest of the match simulation and its
// neighbours (player actions, kicks, goalkeeping, team AI, presentation, the shell) read and write
// directly between and during ticks. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// Game states.
enum : int32_t {
  AI_GS_KICKOFF = 0,
  AI_GS_THROWIN = 1,
  AI_GS_CORNER = 2,
  AI_GS_GOALKICK = 3,
  AI_GS_PENALTY = 4,
  AI_GS_FREEKICK = 5,
  AI_GS_SHOOTOUT_KICK = 6,
  AI_GS_LATE_PLAY = 7,     // play continues briefly after the period's time
  AI_GS_STOPPAGE = 8,      // ball dead while the restart is prepared
  AI_GS_IN_PLAY = 9,
  AI_GS_SETPIECE_A = 10,   // 10, 11 and 13: set-piece handler states
  AI_GS_SETPIECE_B = 11,
  AI_GS_PERIOD_START = 12, // waiting for a period's kick-off
  AI_GS_SETPIECE_C = 13,
  AI_GS_PERIOD_OVER = 14,  // another period follows
  AI_GS_DRAW = 15,         // match over as a draw; also the idle state before the first period
  AI_GS_LEVEL = 16,        // match over after a comparison with no winner
  AI_GS_WON = 17,
  AI_GS_FORFEIT = 18,
};

// Engine flags.
enum : int32_t {
  AI_EF_RESTARTED = 0x1,            // cleared when play restarts
  AI_EF_SETUP = 0x2,                // cleared by every restart set-up
  AI_EF_CONTROLLERS_CHANGED = 0x4,  // a controller changed side; handled by the next update
  AI_EF_PERIOD_ENDED = 0x8,
  AI_EF_PAUSED = 0x10,              // set and cleared by the match flow
  AI_EF_SHOOTOUT_SCORED = 0x20,
  AI_EF_DRILL_PAUSE = 0x40,
  AI_EF_RESTART_PAIRED = 0x80,
  AI_EF_MATCH_OVER = 0x100,         // the match-over stoppage runs: nothing restarts
};

// Match flags.
enum : int32_t {
  AI_MF_STOPPAGE = 0x1,     // the ball is dead
  AI_MF_SETPIECE = 0x2,     // a period start, or the flow holding the clock: the clock waits
  AI_MF_TIME_UP = 0x4,      // the period's playing time has run out
  AI_MF_PERIOD_ENDED = 0x8,
  AI_MF_DECIDED = 0x10,     // the match result is decided
  AI_MF_NOT_RUNNING = 0x20, // over or not yet started: AI_tick runs no update
  AI_MF_RESERVED40 = 0x40,
  AI_MF_RESTART_SETUP = 0x80,  // the restart set-up runs (the players take their places)
};

// One row of the period table.
struct MatchPeriod {
  int32_t minutes;  // football minutes on the shown clock
  int32_t kind;     // 0 another follows; 1 last, a draw stands; 2 last when decided; 3 golden goal; 4 shoot-out
  int32_t length;   // real seconds of playing time before stoppage time
  int32_t side;     // team 0's direction of attack
  int32_t coin;
};
constexpr int MATCH_PERIODS = 7;
extern MatchPeriod g_matchPeriods[MATCH_PERIODS];

// The clock block.
struct AiClock {
  int32_t currentPeriod;
  int32_t nextPeriod;
  int32_t periodLength;
  int32_t periodKind;
  int32_t matchSeconds;    // every earlier period counted at its nominal length
  int32_t periodSeconds;
  int32_t secondTicks;     // ticks towards the next second
  int32_t stoppageSeconds;
  int32_t endNoted;        // the referee has decided that the period may end
  int32_t refereeTimer;
  int32_t resultKind;      // 1 continue, 2 end of match
  int32_t winner;          // 0, 1; 2 none
  int32_t kickOffTeam;     // of the next period, toggled at every period end
  int32_t shootoutPeriod;  // the current period is a shoot-out
};

struct AiEngineState {
  int32_t gameState;
  int32_t restartState;       // state the next restart begins in (0..6), or 8 while a period ends
  int32_t periodEndState;     // 14..18
  int32_t previousGameState;
  int32_t stateChangeTick;
  uint8_t teamUpdateParity;
  uint8_t restartDrillFlag;
  int32_t practiceMode;       // bound to "PRACTICE_MODE"
  int32_t practicePlayers;    // bound to "PRACTICE_PLAYERS"
  int32_t practicePlayersCpu; // bound to "PRACTICE_PLAYERS_CPU"
  int32_t oneOnOne;           // bound to "ONE_ON_ONE": a debug layout of the players' brain pass
  int32_t drillRestartTick;
  int32_t restartTeam;        // 0, 1; 2 none
  int32_t restartSide;
  int32_t lastHolderTeam;
  AiPlayer* restartTaker;
  AiPlayer* thinkingPlayer;   // the player whose brain ran last this tick; the referee's step clears it
  AiPlayer* scorer;
  AiPlayer* ownGoalScorer;
  int32_t goalWords[2];
  AiPlayer* designatedReceiver;
  int32_t shootoutKicker;
  int32_t previousShootoutKicker;
  int32_t setPieceWords[2];
  int32_t setPieceRestartPending;
  int32_t lastActingController;      // -1 none
  int32_t previousActingController;  // -1 none
  int32_t holdingTicks;
  int32_t slowHoldingTicks;
  const Vec3* cameraFocus;
  Vec3 restartSpot;
  Vec3 restartOrigin;
  Vec3 ballFallback;   // where the ball is placed while no ball simulation is installed
  Vec3 ballPlacement;  // the point of the last ball placement the engine asked for
  int32_t teamSide[2]; // each team's direction of attack in the current period
  int32_t engineFlags;
  int32_t matchFlags;
  int32_t matchTick;
  int32_t stepTicks;
  int32_t stepSixtieths;
  int32_t tickAccumulator;      // 16.16
  int32_t sixtiethsAccumulator; // 16.16
  int32_t restartKickCountdown; // floored at 0
  int32_t stoppageCountdown;    // stops at or below 0
  uint8_t refereeShown;
  uint8_t linesmenShown;
  uint8_t online;
  int32_t tacticsEnabled;
  int32_t tickRate;             // "GAME_SPEED"
  int32_t refereePhase;
  int32_t matchCategory;        // kept by the front end; drawn when 0
  int32_t morale[2];            // drawn per match, home first
  int32_t possessionTeam;       // 2 none
  int32_t possessionPlayer;     // -1 none
  int32_t foulRecordTick;
  AiPlayer* lookAtPlayer;       // the player whose brain ran last; cleared by the referee every tick
  AiClock clock;
  // The set pieces' words: bit value 2 of the game-flow flags while a corner or free-kick taker waits
  // to kick (cleared at every restart); the short restart limits option (a human taker is hurried).
  int32_t gameFlowFlags;
  uint8_t shortRestartLimits;
  // The pending shot marker (MATCH_takePendingShotMarker): 0 none, 1 free kick, 2 corner, 3 throw-in;
  // the team that took the restart, and the last tick it holds (-1 until the ball is in play).
  int32_t pendingShotMarker;
  int32_t pendingShotTeam;
  int32_t pendingShotUntil;
};

extern AiEngineState g_aiEngine;
// The set pieces' names for the engine's words above.
inline int32_t& g_gameFlowFlags = g_aiEngine.gameFlowFlags;
inline uint8_t& g_shortRestartLimits = g_aiEngine.shortRestartLimits;
