// The match engine core: a fixed-tick simulation over fixed global state (match/core/engine_state.h). The
// shell drives it: AI_init once when the resident match data is loaded, the seed command and
// AI_matchStart per match, AI_halfStart at every period, AI_tick from the frame stepper once per
// simulation tick, AI_reset when the match side is left. AI_update is one tick: it executes the tick's
// command frame and then runs every part of the simulation in a fixed order, calling each part by name
// (the player AI's through ai/*/interface.h). Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"
#include "match/core/engine_state.h"
#include "platform/math/vmath.h"

// Simulation ticks per second as set (the kick power-up also reads it: a fast game holds less input).
inline Tunable<int32_t> kGameSpeed{"GAME_SPEED", 50};

// One motion archive: the animation image and the two skeleton images handed to the animation system,
// with their sizes in bytes (the images are checked against them before anything in them is read).
struct AiMotionArchive {
  const void* animation;
  const void* skeleton;
  const void* skinSkeleton;
  // Bytes of each image (0 when unknown: the animation system then cannot take it).
  uint32_t animationSize = 0, skeletonSize = 0, skinSkeletonSize = 0;
};

// What AI_init was given, for the animation start-up (MATCH_startAnimation).
struct AiInitArgs {
  const AiMotionArchive* motionArchives;
  int32_t count;
  int32_t collisionFileNum;
  int32_t lightingSet;
  uint8_t online;
  void* globalBankArg;
};
const AiInitArgs& AI_getInitArgs();

// Initialises the engine from the tunables. Refuses (false, nothing changed) when "FIELD_WIDTH" or
// "FIELD_LENGTH" is not a positive number: the pitch measures divide by them.
bool AI_init(const AiMotionArchive* motionArchives, int32_t count, int32_t unused, int32_t collisionFileNum,
             int32_t lightingSet, int32_t unused2, uint8_t online, void* globalBankArg);
// Whether the tunables give a pitch and a ball (in the weather "OPTIONS/WEATHER" names) that a match
// can be played with; each fault is reported on the alert channel. The start-up and the match's set-up
// ask before a match begins, so that an unusable one ends the run instead of kicking off without a
// pitch or with a ball that never lands.
bool AI_checkSetUp();

// The display's key of a player for the timed notifications, installed by the boot:
// playerKeyHook(team, playerId) answers the key (-1 none). Null disables it.
typedef int32_t (*AI_PLAYERKEYHOOK)(int32_t team, int32_t playerId);
void AI_setPlayerKeyHook(AI_PLAYERKEYHOOK playerKeyHook);
// The player-key hook's answer, -1 without one.
int32_t AI_playerKey(int32_t team, int32_t playerId);
// The match's commentary director, installed by the boot: called once per update, after the players,
// the ball and the rules. Null disables it.
typedef void (*AI_AUDIOHOOK)();
void AI_setAudioHook(AI_AUDIOHOOK hook);
// Whether a cut-scene script plays (the bodies' obstacle pass rests then), asked of the presentation
// through the hook the boot installs; false without one.
typedef bool (*AI_CUTSCENEHOOK)();
void AI_setCutsceneHook(AI_CUTSCENEHOOK hook);
bool AI_isCutscenePlaying();

void AI_matchStart();
void AI_halfStart();
void AI_reset();
// One simulation tick from the frame stepper: amount 0x10000 and sixtieths (60 x 65536) / tick rate.
void AI_tick(int32_t amount, int32_t sixtieths);
void AI_update(int32_t amount, int32_t sixtieths);

// What each step of AI_update costs, for the benchmarks. Off in the game: without a clock the update reads
// none. With one, every update adds each step's clock difference to its sum until the sums are cleared.
// The clock is the caller's (the benchmark gives a monotonic wall clock: the thread's CPU clock costs a
// system call a read), so the engine asks the system nothing. Play does not depend on it.
enum AiStep : int32_t {
  AI_STEP_ACTORS,         // the bodies' animation clocks
  AI_STEP_BALL_RULES,     // controllers, the ball's flight, the rules, momentum, the linesmen
  AI_STEP_TEAM_BRAIN,     // the analysis, tactics, set play, loose ball, the teams and the team brain
  AI_STEP_MOVEMENT,       // the players' movement and their bodies' animation
  AI_STEP_PLAYER_BRAINS,  // each player's brain
  AI_STEP_ACTIONS,        // the player actions' think, with the kicks and the goalkeeping they start
  AI_STEP_REST,           // contacts, injuries, possession, statistics, the commentary, the camera focus
  AI_STEP_COUNT
};
using AiStepClock = int64_t (*)();
void AI_setStepClock(AiStepClock clock);  // nullptr turns the sums off
void AI_clearStepCosts();
int64_t AI_stepCost(int32_t step);       // the sum of the step's clock differences; 0 for an unknown step
const char* AI_stepName(int32_t step);   // a short name for reports ("actions", ...); "" for an unknown step

// "GAME_SPEED" (50 when absent) shifted by the game-speed option "OPTIONS/GAME_SPEED" (0 slower -4,
// 2 faster +4, 3 fastest +8, anything else, or no option, normal); at least 1, since the frame stepper
// divides by it.
int32_t MATCH_getTickRate();
void AI_setTacticsEnabled(int32_t flag);
void AI_stepTacticsIdle();

void MATCH_setGameState(int32_t state, int32_t team);
// Where a shooter stands, seen from the goal he attacks: 0 in his own half, 1 in the other half outside
// the penalty area, 2 in the penalty area, 3 in the goal area. The kick event's shot flags carry it.
int32_t MATCH_shotZone(const AiPlayer* player);
// The pending shot marker: the set piece an attack came from, for the kick event of the shot it makes.
// A restart arms it for the side that takes it (1 a free kick, 2 a corner kick, 3 a throw-in; any other
// restart clears it) and it holds for ten seconds from the ball coming into play. Taking it clears it;
// it answers its value only for a kicker of that side within that time, else 0.
constexpr int32_t MATCH_SHOT_MARKER_TICKS = 500;
int32_t MATCH_takePendingShotMarker(const AiPlayer* kicker);
// The marker as it stands, for anyone but the kicker (the match flow picks the free kick's cut-scene by
// it): armed from the restart until it is taken or its ten seconds are over, else 0. Reading it
// leaves it armed.
int32_t MATCH_pendingShotMarker();
// Restart set-ups. Team numbers outside 0..1 are refused.
void MATCH_setupKickOff();
void MATCH_setupThrowInAt(int32_t team, const Vec3* point);
void MATCH_setupFreeKickAt(int32_t team, const Vec3* point);
void MATCH_setupCorner(int32_t team, int32_t lateralSide);
void MATCH_setupPenaltyKick(int32_t team);
void MATCH_setupGoalKick(int32_t team);
// Where the engine last asked for the ball to be placed (the restart set-ups place the ball there).
const Vec3* AI_getBallPlacement();

void AI_pauseForDrill();
void AI_resumeFromDrill();
void AI_advanceActors();
void POSANA_updateBallTarget();

