/*
 * Turns the difficulty level and the question of who is human into parameters for the computer's
 * play. DIFFICULTY_init clears the shared g_difficulty and fills its ten rows from the tunables;
 * it must run before values are read and before DIFFICULTY_matchStart, whose mood and saved level
 * it would wipe. DIFFICULTY_getValue picks a row by level and kind of match and leans it towards
 * the next harder one by the team's factor. DIFFICULTY_update grades new passes for the ball chase
 * and periodically rolls the close-down flags.
 */
#include "match/analysis/difficulty.h"

#include "ai/actions/interface.h"
#include "ai/defence/interface.h"
#include "ai/team/interface.h"
#include <cstdio>
#include <cstring>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"
#include "match/rules/clock.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/analysis/stats.h"

DifficultyBlock g_difficulty;

namespace {


// The order is the row index: 0-4 for matches with a computer side, 5-9 for matches between
// humans, each from easiest to hardest. baseRow and loadRow rely on that split at 5.
const char* const kPrefixes[DIFFICULTY_ROWS] = {"CPUBG",  "CPUAM",  "CPUPR",  "CPUWC",  "CPUPF",
                                                "USERBG", "USERAM", "USERPR", "USERWC", "USERPF"};

// The key names are the data's own, spelling included. Slots 2, 3 and 8 have no key and stay 0: the
// free-kick lead scale (slot 3) therefore always answers its floor of 0.2, and a computer side's
// pass-reaction skill (slot 8) is 0, or 1 when it attacks all out.
const char* const kSlotNames[DIFFICULTY_SLOTS] = {
    "CPU_GOALIE_SKILL", "CPU_BAD_PASS_PERCENT", nullptr, nullptr,
    "CPU_BAD_TACKLE_PERCENT", "CPU_BAD_MARKBALL_PERCENT", "CPU_CLOSEDOWN_SPEED_SCALE",
    "CPU_NORMAL_SPRINT_PERCENT", nullptr, "CPU_AGGRESIVE_DIF_TEAM_TIME",
    "CPU_AGGRESIVE_DIF_PLAYER_TIME", "CPU_CALL_2ND_DEFENDER_TIME", "CPU_MIN_TIME_UPDATING_FREEDIR",
    "CPU_MIN_TIME_UPDATING_TACTIC", "CPU_MIN_TIME_UPDATING_RELAY_TACTIC", "CPU_MIN_TIME_RELEASE_BALL",
    "CPU_TIME_START_TO_AVOID_FROM_JOSTLING", "CPU_FREQUENCY_USING_SPECIEL_DRIBBLE",
    "CPU_LIMIT_MARKED_RATING_TO_CLEARANCE", "CPU_MIN_TIME_UNMARKED_LONG_SHOT", "CPU_ACTION_ERROR_RATE",
    "CPU_ACTION_ERROR_SCALE", "CPU_SHOT_ACTION_SKILL", "CPU_MAKING_REACTION_TIME_SCALE",
    "CPU_PASS_DRIBBLE_RATE", "CPU_Z_RATE", "CPU_GOOD_CLOSEDOWN_PERCENT", "HUMAN_GOALIE_SKILL",
    "HUMAN_INTERCEPT_SKILL"};

Mirelin& db() { return Mirelin::Instance(); }

// A row's values: the row's prefix, a slash and the slot's name ("CPUBG/CPU_GOALIE_SKILL").
TunableStem<int32_t> kCpuRowValue{"CPU*/*", 0, "a parameter of a row for matches against the computer"};
TunableStem<int32_t> kUserRowValue{"USER*/*", 0, "a parameter of a row for matches between humans"};
// A test switch: every match at the hardest level.
Tunable<int32_t> kTestPerfectLevel{"TEST_PERFECT_LEVEL"};

bool perfectLevel() { return kTestPerfectLevel.Get() != 0; }

int32_t humans(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  return t ? t->humanCount : 0;
}

bool bothHuman() { return humans(0) > 0 && humans(1) > 0; }

int32_t goals(int32_t team) {
  const TeamSheet* s = TEAMSHEET_get(team);
  return s ? s->stats[STAT_GOALS] : 0;
}

int32_t teamOf(const AiPlayer* p) { return p && p->team ? p->team->index : -1; }

// The row a parameter starts from: the current level among the computer rows, unless both sides have
// human controllers.
int32_t baseRow() {
  // The test switch affects only the computer rows.
  if (!bothHuman()) return perfectLevel() ? 4 : DIFFICULTY_level();
  return DIFFICULTY_level() + 5;
}

// Grades a pass from 0 to 3 by the receiving side's skill margin and the score. The target must
// belong to team 0 or 1, as t indexes skill; passReaction turns away a target without a team.
int32_t gradePass(const AiPlayer* kicker, const AiPlayer* target, int32_t kind) {
  const int32_t t = teamOf(target);
  const int32_t o = 1 - t;
  const int32_t s = goals(t) - goals(o);
  const bool excellent = AiPlayer::GetAttributeRating(kicker, 12) == 3 && AiPlayer::GetAttributeRating(target, 15) == 3;
  if (bothHuman()) {
    if (kind == 2 && excellent) return s < 0 ? 3 : s == 0 ? 2 : 1;
    return 1;
  }
  int32_t skill[2];
  for (int32_t i = 0; i < 2; ++i) {
    skill[i] = DIFFICULTY_getValue(humans(i) > 0 ? DIFF_HUMAN_INTERCEPT_SKILL : DIFF_INTERCEPT_SKILL, i);
    if (TEAMAI_getAttitude(i) == 4) ++skill[i];
  }
  if (kind == 2 && excellent) ++skill[t];
  const int32_t d = skill[t] - skill[o];
  // Equal skill, a stronger side in front or a weaker side behind is the neutral grade 1. What
  // remains is a weaker side level or ahead, graded 0, and a stronger side level or behind: skill
  // 3 against 1 gives 3 when trailing and 2 when level.
  if (d == 0 || static_cast<int64_t>(s) * d > 0) return 1;
  if (d < 0) return 0;
  if (d == 1) return s != 0 ? 2 : 1;
  return s != 0 ? 3 : 2;
}

void passReaction() {
  BallSim& b = g_ballSim;
  // Each flight is graded once. The serial is stored only after grading, so a flight whose kick
  // record is not there yet is tried again on the next update.
  if (b.flightSerial == g_difficulty.lastFlightSerial) return;
  LastKickRecord kick{0, -1, nullptr};
  if (!b.kicker || !ACTION_getLastKickRecord(&kick)) return;
  if (!kick.target || kick.flightSerial != b.flightSerial || teamOf(kick.target) < 0) return;
  // The grade sets the ball chase's two levels: how old a flight must be before it may be contested
  // and the interceptor's margin.
  const int32_t grade = gradePass(b.kicker, kick.target, kick.kind);
  CHASE_setAgeLevel(grade);
  CHASE_setMarginLevel(grade);
  g_difficulty.lastFlightSerial = b.flightSerial;
}

}  // namespace


const char* DIFFICULTY_slotKey(int32_t slot) {
  return slot >= 0 && slot < DIFFICULTY_SLOTS ? kSlotNames[slot] : nullptr;
}

int32_t DIFFICULTY_level() {
  const int32_t l = kDifficultyLevel.Get();
  return l < 0 ? 0 : l > 4 ? 4 : l;
}

void DIFFICULTY_init() {
  std::memset(&g_difficulty, 0, sizeof g_difficulty);
  g_difficulty.lastFlightSerial = -1;
  DIFFICULTY_loadRows();
}

void DIFFICULTY_loadRows() {
  for (int32_t r = 0; r < DIFFICULTY_ROWS; ++r) DIFFICULTY_loadRow(kPrefixes[r], r);
  g_difficulty.rowCount = DIFFICULTY_ROWS;
}

// Clears each slot before reading it. The row number, not the prefix, chooses between the two
// stems, so a CPU prefix belongs to rows 0-4 and a USER prefix to rows 5-9.
void DIFFICULTY_loadRow(const char* prefix, int32_t row) {
  if (!prefix || row < 0 || row >= DIFFICULTY_ROWS) return;
  for (int32_t k = 0; k < DIFFICULTY_SLOTS; ++k) {
    g_difficulty.rows[row][k] = 0;
    if (!kSlotNames[k]) continue;
    char key[96];
    std::snprintf(key, sizeof key, "%s/%s", prefix, kSlotNames[k]);
    g_difficulty.rows[row][k] = (row < 5 ? kCpuRowValue : kUserRowValue).Get(key);
  }
}

void DIFFICULTY_setTeamFactor(int32_t team, float factor) {
  if (team != 0 && team != 1) return;
  g_difficulty.teamFactor[team] = factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
}

int32_t DIFFICULTY_getValue(int32_t slot, int32_t team) {
  if (slot < 0 || slot >= DIFFICULTY_SLOTS) return 0;
  const int32_t b = baseRow();
  const int32_t v = g_difficulty.rows[b][slot];
  // The hardest row of each group has nothing harder to lean towards.
  if (b == 4 || b == 9) return v;
  // A team other than 0 or 1 gets the plain row value. Otherwise 40 here, 45 in the next row and a
  // factor of 0.5 give 42.5, cut to 42.
  const float f = team == 0 || team == 1 ? g_difficulty.teamFactor[team] : 0.0f;
  return static_cast<int32_t>(static_cast<float>(v) + static_cast<float>(g_difficulty.rows[b + 1][slot] - v) * f);
}

// The current level's value as loaded, without the team factor.
int32_t DIFFICULTY_getRaw(int32_t slot) {
  if (slot < 0 || slot >= DIFFICULTY_SLOTS) return 0;
  return g_difficulty.rows[bothHuman() ? DIFFICULTY_level() + 5 : DIFFICULTY_level()][slot];
}

float DIFFICULTY_getLeadScaledValue(const AiPlayer* p) {
  static const float kByLead[5] = {0.75f, 0.5f, 0.3f, 0.15f, 0.05f};
  const int32_t t = teamOf(p);
  float v = static_cast<float>(DIFFICULTY_getValue(DIFF_LEAD_SCALE, t)) * 0.01f;
  if (t >= 0) {
    const int32_t lead = goals(t) - goals(1 - t);
    // Leads above 4 share the last entry, which keeps the index inside the table; a trailing side
    // is not scaled.
    if (lead >= 0) v *= kByLead[lead < 4 ? lead : 4];
  }
  return v < 0.2f ? 0.2f : v > 0.9f ? 0.9f : v;
}

void DIFFICULTY_update() {
  passReaction();
  // The flags hold for 2000 ticks, 40 seconds of play, and are rolled at tick 0 too. A higher
  // parameter makes the flag more likely.
  if (g_aiEngine.matchTick % 2000 == 0) {
    for (int32_t t = 0; t < 2; ++t)
      g_difficulty.closeDown[t] = SIMRAND_range(0, 100) < DIFFICULTY_getValue(DIFF_GOOD_CLOSEDOWN, t) ? 1 : 0;
  }
}

bool DIFFICULTY_getCloseDownFlag(int32_t team) {
  return (team == 0 || team == 1) && g_difficulty.closeDown[team] != 0;
}

void DIFFICULTY_matchStart() {
  const int32_t r = SIMRAND_range(0, 100);
  // Rolls up to 14 give mood 2, 15 to 29 mood 0, and the rest mood 1.
  g_difficulty.mood = r <= 14 ? 2 : r <= 29 ? 0 : 1;
  // Has to be read before the switch below overwrites the option. The unclamped value is kept, so
  // DIFFICULTY_restoreLevelOption writes back exactly what was set.
  g_difficulty.savedLevel = kDifficultyLevel.Get();
  g_difficulty.lastFlightSerial = -1;
  if (perfectLevel()) db().SetInt(kDifficultyLevel.Key(), 4);
}

// Needs a DIFFICULTY_matchStart before it, which stores the level put back here.
void DIFFICULTY_restoreLevelOption() {
  if (perfectLevel()) db().SetInt(kDifficultyLevel.Key(), g_difficulty.savedLevel);
}

bool DIFFICULTY_earlyMatchTest() {
  if (g_aiEngine.practiceMode != 0) return false;
  if (g_matchStats.goalCount > 3) return true;
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  // The limit is drawn anew on each call, so two calls at the same clock time can disagree; below
  // 400 the answer is always true.
  return shown < SIMRAND_range(400, 1200);
}

bool DIFFICULTY_goallessTest() {
  const int32_t length = g_aiEngine.clock.periodLength;
  // Mood 0 switches this off for the whole match; the length test also protects the division
  // below.
  if (g_difficulty.mood == 0 || length <= 0) return false;
  const float part = static_cast<float>(g_aiEngine.clock.matchSeconds) / static_cast<float>(2 * length);
  // With 300-second periods this starts after 396 of the 600 seconds, and one goal by either side
  // ends it.
  return part > 0.66f && g_matchStats.goalCount == 0;
}
