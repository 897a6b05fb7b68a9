// What the rest of the game calls in the match engine: the per-tick update and its set-up, the match
// state the shell reads, the match event bus, the match command stream with the human controllers'
// records, the team sheets and the simulation's random generator.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Match state

// The match state that the shell reads.
struct AiMatchState {
  int32_t state;             // 5, 9 and 13 are tested
  uint32_t flags;            // 0x10 suspends input and game time; 0x20 finished; 0x40 practice pause
  int32_t gameMode;
  uint8_t computerControl[2];
  uint8_t humanSide[2];
  int32_t practiceMode;
  float ball[3];             // the ball state floats summed into the online check value
  int32_t checkInt;          // the integer of the match state summed with them
};
AiMatchState& AI_getMatchState();

// ---------------------------------------------------------------------------------------------------
// Set-up and the per-tick update

// Starts a match set-up for two teams (called by the front end's match set-up).
struct MatchTeamIds {
  int32_t homeTeamId;
  int32_t awayTeamId;
  int32_t matchValue;
};
void MATCH_loadTeams(const MatchTeamIds& ids);

// What the match engine's set-up is given: the online mode and the resident animation objects.
struct AiInitObjects {
  int32_t online;
  const void* ai;
  const void* skeleton;
  const void* skinnedSkeleton;
};
typedef void (*AI_CALLBACK)();
void AI_setCallbacks(AI_CALLBACK cutScene, AI_CALLBACK audio, AI_CALLBACK render);
void AI_init(const AiInitObjects* objects, int32_t count, int32_t unused, int32_t adboardSet, int32_t lightingSet,
             int32_t unused2, int32_t online, void* animListBuffer);
void AI_matchStart();
void AI_restart();
void AI_reset();
void AI_halfStart();

// Match ticks per second: "GAME_SPEED" (50 when absent) adjusted by "OPTIONS/GAME_SPEED".
int MATCH_getTickRate();
void AI_tick(int32_t step, int32_t tickSixtieths);
// The per-tick tactic update switch, and the tactic update with 6 steps at once on frames without a
// tick.
void AI_setTacticsEnabled(int on);
void AI_stepTacticsIdle();

// ---------------------------------------------------------------------------------------------------
// Match event bus

typedef void (*MATCHEVENT_HANDLER)(int32_t id, void* payload);
// 1 when the handler is (now or already) registered.
int32_t MATCHEVENT_register(int32_t id, int32_t payloadSize, MATCHEVENT_HANDLER handler);
void MATCHEVENT_fire(int32_t id, void* payload);
// Every registration cleared, when the match side is left.
void MATCHEVENT_clearAll();
// The engine's own handlers registered for the coming match.
void MATCHEVENT_prepareMatch();

// ---------------------------------------------------------------------------------------------------
// Match command stream and human controllers

void AICMD_allocBuffer();
void AICMD_open();
void AICMD_freeBuffer();
// Appends one command to the current frame of the stream (dropped when the frame is full).
void AICMD_add(uint8_t id, const void* payload, uint16_t size);

constexpr int AICMD_CONTROLLERS = 25;     // controller records (command ids 0..24)
constexpr int AICMD_ASSIGN = 25;          // controller assignment {controller, side, 0, 0}
constexpr int AICMD_SEED = 29;            // the simulation seed (4 bytes)
constexpr int AICMD_START = 51;           // executes the command frame of the tick
constexpr int CONTROLLER_RECORD_BYTES = 480;
constexpr int CONTROLLER_COMMAND_BYTES = 96;  // from the record's eighth byte on
constexpr int CONTROLLER_INPUT_BYTES = 48;
// Command ids are bytes and payload sizes 16-bit in the command stream.
static_assert(AICMD_CONTROLLERS <= 256 && AICMD_ASSIGN >= 0 && AICMD_ASSIGN <= 255);
static_assert(CONTROLLER_COMMAND_BYTES >= 0 && CONTROLLER_COMMAND_BYTES <= 65535);

// A controller's record and the input block inside it; null outside 0..AICMD_CONTROLLERS-1.
uint8_t* CONTROLLER_get(int number);
uint8_t* CONTROLLER_getInputBlock(int number);

// ---------------------------------------------------------------------------------------------------
// Team sheets and the simulation's random generator

struct TeamSheet;
TeamSheet* TEAMSHEET_get(int side);
void TEAMSHEET_reset(TeamSheet* sheet);

// The simulation's one random generator: every random draw of the match comes from it, so that a match
// replays from its command stream. SIMRAND_get answers 0..65535.
void SIMRAND_seed(int32_t seed);
int32_t SIMRAND_get();
