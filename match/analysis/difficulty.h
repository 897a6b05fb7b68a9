// The computer opponent's skill: ten rows of integer parameters read from the tunables at engine
// initialisation, five for matches against the computer ("CPUBG" easiest .. "CPUPF" hardest) and five
// for matches between humans ("USERBG" .. "USERPF"). A parameter of one team lies between the current
// level's row and the next harder one, by a per-team factor that the computer team manager moves during
// the match. Beside the table: a mood drawn per match, a close-down dice per team every 2000 ticks and
// the grading of the interception reaction after a targeted pass. Game thread only.
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

// The difficulty option, 0 easiest .. 4 hardest.
inline Tunable<int32_t> kDifficultyLevel{"OPTIONS/DIFFICULTY_LEVEL", 0, TunableFlags::kCreatedAtLoad};

class AiPlayer;

constexpr int32_t DIFFICULTY_ROWS = 10;
constexpr int32_t DIFFICULTY_SLOTS = 29;

// Slots that have a name in the code.
enum : int32_t {
  DIFF_GOALIE_SKILL = 0,
  DIFF_LEAD_SCALE = 3,       // percent, scaled down by the team's lead; no key, so 0 as loaded
  DIFF_INTERCEPT_SKILL = 8,  // the computer's pass-reaction skill; no key, so 0 as loaded
  DIFF_Z_RATE = 25,         // how far the computer's options lean toward depth
  DIFF_GOOD_CLOSEDOWN = 26,
  DIFF_HUMAN_GOALIE_SKILL = 27,
  DIFF_HUMAN_INTERCEPT_SKILL = 28,
};

struct DifficultyBlock {
  int32_t rowCount;
  float teamFactor[2];
  int32_t rows[DIFFICULTY_ROWS][DIFFICULTY_SLOTS];
  uint8_t closeDown[2];
  int32_t mood;
  int32_t savedLevel;
  int32_t lastFlightSerial;  // the ball flight whose pass reaction was graded; -1 none
};
extern DifficultyBlock g_difficulty;


// The tunable key of a slot ("CPU_GOALIE_SKILL"); null for a slot without one.
const char* DIFFICULTY_slotKey(int32_t slot);

void DIFFICULTY_init();
void DIFFICULTY_loadRows();
void DIFFICULTY_loadRow(const char* prefix, int32_t row);
// factor is kept to [0, 1]; other team numbers are ignored.
void DIFFICULTY_setTeamFactor(int32_t team, float factor);
// Slots outside 0..28 answer 0.
int32_t DIFFICULTY_getValue(int32_t slot, int32_t team);
int32_t DIFFICULTY_getRaw(int32_t slot);
float DIFFICULTY_getLeadScaledValue(const AiPlayer* p);
void DIFFICULTY_update();
bool DIFFICULTY_getCloseDownFlag(int32_t team);
void DIFFICULTY_matchStart();
void DIFFICULTY_restoreLevelOption();
bool DIFFICULTY_earlyMatchTest();
bool DIFFICULTY_goallessTest();
// The current level option kept to 0..4.
int32_t DIFFICULTY_level();
