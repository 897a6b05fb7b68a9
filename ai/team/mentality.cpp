// The CPU team manager (attitude, substitutions, difficulty factor) and the team mentality (mentality
// word and directional-tactic slots).
#include "ai/team/mentality.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "ai/kicks/stoppages/situations.h"
#include "ai/team/interface.h"
#include "foundation/system/tunable.h"
#include "match/analysis/difficulty.h"
#include "match/analysis/momentum.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"
#include "match/rules/clock.h"
#include "match/rules/rules.h"
#include "match/squads/subs.h"
#include "match/squads/team_sheet.h"

// Fed with shares between 0 and 1: the larger the input, the smaller the weight or chance read
// from it.
const float kMentalityFallingCurve[11] = {1, 0.948f, 0.8f, 0.498f, 0.375f, 0.268f, 0.204f, 0.166f, 0.113f, 0.054f, 0};
const float kMentalityCentralCurve[11] = {0, 0, 0.036f, 0.191f, 0.6f, 0.868f, 0.973f, 1, 1, 1, 1};
// Has ten samples where the other two curves have eleven, so its length argument has to be 10.
const float kMentalityTimeCurve[10] = {0, 0.129f, 0.226f, 0.323f, 0.409f, 0.5f, 0.581f, 0.667f, 0.786f, 1};

namespace {

// Computer substitutions are made only while this is non-zero (the sample sets it to 1).
Tunable<int32_t> kDoCpuSub{"DO_CPU_SUB"};
// Test switches that force an attitude decision: 0 (shut the game down) after 2 % of the match, 4 (all
// out) after 5 %. Read once a match from the tunables as they stand at its start: a tunable reloaded
// during a match must not change a replay's or the other machine's decisions.
Tunable<int32_t> kTestSafe{"TEST_SAFE_EGT"};
Tunable<int32_t> kTestDesperate{"TEST_DESPERATE_EGT"};

// Indexed by goal difference + 4: four behind reads 1.0, level 0.5, four ahead 0.
constexpr float kUrgencyByDifference[9] = {1.0f, 0.945f, 0.84f, 0.7f, 0.5f, 0.3f, 0.166f, 0.061f, 0.0f};
// Per slot 0..3 the levels of urgency, central play and time factor a switch-on has to beat.
constexpr float kSlotLevels[4][3] = {{0.7f, 0.0f, 0.5f}, {0.0f, 0.6f, 0.2f}, {0.5f, 0.0f, 0.5f}, {0.9f, 0.0f, 0.8f}};
// The least share of a half between two re-draws, by difficulty level 0..4.
constexpr float kChangeInterval[5] = {0.25f, 0.2f, 0.2f, 0.2f, 0.2f};
// In match ticks. It limits both how long a raised substitution reason stays usable and how long a
// serious foul counts as recent.
constexpr int32_t kReasonWindow = 250;
constexpr int32_t kOpponentSubWindow = 2000;

// The manager's whole memory, indexed by side. CPUMANAGER_hashRecords feeds each field to the
// state hash, so a field added here has to be added there too.
struct ManagerState {
  // 0 to 4, with 2 neutral. CPUMANAGER_update skips a side with human players, which keeps
  // whatever the reset or CPUMANAGER_setAttitude gave it.
  int32_t attitude[2];
  // Written only by CPUMANAGER_resetTeam, so later substitutions and sendings-off do not change
  // it.
  int32_t strength[2];
  CpuTeamRecord records[2];
  // The opponent's substitutions seen so far and the tick the count last grew (-1 never).
  int32_t opponentSubsSeen[2];
  int32_t opponentSubTick[2];
  int32_t testSafe, testDesperate;
};
ManagerState g_manager;

bool validSide(int32_t side) { return side == 0 || side == 1; }
int32_t now() { return g_aiEngine.matchTick; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A side without a team record counts as having no human. The functions that decide for the
// computer use this to leave human sides alone.
bool hasHuman(int32_t side) {
  const AiTeam* t = TEAM_get(side);
  return t && t->humanCount > 0;
}

int32_t goalsOf(int32_t side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  return s ? s->stats[STAT_GOALS] : 0;
}
// Positive when the side leads, negative when it trails.
int32_t difference(int32_t side) { return goalsOf(side) - goalsOf(1 - side); }

// The role category of a player: 1 defender, 2 midfielder, 3 forward (0 the goalkeeper).
int32_t categoryOf(const AiPlayer* p) {
  const int32_t line = POSITION_line(p->role);
  return line < 0 ? 0 : line;
}

// A player record is on the pitch until he is sent off. The sheet's substitution mark is no test: it is
// set on both players of a swap, so it also marks the substitute who came on in the same record and the
// player still playing while his swap waits.
bool onPitch(const AiPlayer* p) {
  if (!p || !p->actor) return false;
  const TeamSheetPlayer* e = p->Entry();
  return !(e && e->offPitch);
}

// The fraction of both periods played: 450 seconds with a period of 300 give 450 / 600 = 0.75. The
// clamp holds added time at 1, as the curves expect; CPUMANAGER_matchFraction is the same without
// the clamp.
float matchFractionClamped() {
  const AiClock& c = g_aiEngine.clock;
  if (c.periodLength <= 0) return 0.0f;
  return clampf(static_cast<float>(c.matchSeconds) / (2.0f * static_cast<float>(c.periodLength)), 0.0f, 1.0f);
}

int32_t shownClock() {
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  return shown;
}

// own / opponent squad strength; 1.0 when the opponent's is 0 (no outfield player to judge by).
float strengthRatio(int32_t side) {
  const int32_t other = g_manager.strength[1 - side];
  return other > 0 ? static_cast<float>(g_manager.strength[side]) / static_cast<float>(other) : 1.0f;
}

// The side is conveyed through its first player; without a team record the cue goes out with a
// null player.
void fireCue(int32_t side, MatchCue cue) {
  const AiTeam* t = TEAM_get(side);
  MATCHEVENT_fireCue(cue, t ? t->players[0] : nullptr, nullptr);
}

}  // namespace

// Differences beyond four goals count as four: d = -6 becomes -4, index 0, and gives 1.0; d = 1
// reads index 5, 0.3.
float MENTALITY_urgencyForDifference(int32_t d) {
  d = d < -4 ? -4 : d > 4 ? 4 : d;
  return kUrgencyByDifference[d + 4];
}

// ---------------------------------------------------------------------------------------------------
// CPU team manager

const CpuTeamRecord* CPUMANAGER_record(int32_t side) { return validSide(side) ? &g_manager.records[side] : nullptr; }
int32_t CPUMANAGER_getStrength(int32_t side) { return validSide(side) ? g_manager.strength[side] : 0; }
// An invalid side reads as the neutral attitude 2, not as the lowest.
int32_t TEAMAI_getAttitude(int32_t side) { return validSide(side) ? g_manager.attitude[side] : 2; }
void CPUMANAGER_setAttitude(int32_t side, int32_t attitude) {
  if (validSide(side)) g_manager.attitude[side] = attitude < 0 ? 0 : attitude > 4 ? 4 : attitude;
}

// Not clamped: it passes 1 once matchSeconds exceeds two periods, and is 0 while no period length
// is set.
float CPUMANAGER_matchFraction() {
  const AiClock& c = g_aiEngine.clock;
  if (c.periodLength <= 0) return 0.0f;
  return static_cast<float>(c.matchSeconds) / (2.0f * static_cast<float>(c.periodLength));
}

// Needs the team and the sheet already filled in, because strength is summed from the players on
// the pitch at this moment and the starting attitude comes from the sheet's mentality word.
void CPUMANAGER_resetTeam(int32_t side) {
  if (!validSide(side)) return;
  const AiTeam* t = TEAM_get(side);
  const TeamSheet* sheet = TEAMSHEET_get(side);
  int32_t strength = sheet ? 400 * sheet->ratingHalf : 0;
  if (t) {
    static constexpr int32_t kAttributes[6] = {12, 5, 11, 19, 10, 35};
    // Starts at 1, so the player in slot 0 adds nothing to the strength.
    for (int32_t i = 1; i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* p = t->players[i];
      if (!onPitch(p)) continue;
      for (int32_t a : kAttributes) strength += AiPlayer::GetAttribute(p, a, true);
    }
  }
  g_manager.strength[side] = strength;
  const int32_t word = sheet ? sheet->mentality : 0;
  // Word 1 starts the side at attitude 3, word 2 at 1, and other values at the neutral 2.
  // TeamMentality::GetLevel writes the word with the same coding.
  g_manager.attitude[side] = word == 1 ? 3 : word == 2 ? 1 : 2;
  for (CpuTeamRecord& r : g_manager.records) r = CpuTeamRecord{};
  // The opponent's present count is the baseline, so only substitutions logged after the reset
  // register as new.
  g_manager.opponentSubsSeen[side] = STATS_countSubstitutions(1 - side);
  g_manager.opponentSubTick[side] = -1;
  g_manager.testSafe = kTestSafe.Get();
  g_manager.testDesperate = kTestDesperate.Get();
}

void CPUMANAGER_setSubReason(int32_t side, int32_t code) {
  if (validSide(side)) g_manager.records[side].reasonCode = code;
}
int32_t CPUMANAGER_getSubReason(int32_t side) { return validSide(side) ? g_manager.records[side].reasonCode : 0; }

// Raising a reason again only restarts its window. The flag waits until CPUMANAGER_pickSubReason
// chooses among the fresh ones and clears them all.
void CPUMANAGER_raiseReason(int32_t side, int32_t slot) {
  if (!validSide(side) || slot < 0 || slot >= CPU_SUB_REASONS) return;
  g_manager.records[side].reasonFlag[slot] = 1;
  g_manager.records[side].reasonTick[slot] = now();
}

// Each call for an existing player takes a number from the simulation's random sequence, so an
// extra call, or a different order of calls, changes every later draw.
int32_t CPUMANAGER_getSubScore(int32_t side, int32_t playerIndex) {
  const AiPlayer* p = TEAM_getPlayer(side, playerIndex);
  if (!p) return 0;
  int32_t score = 0;
  for (int32_t a : {7, 12, 15, 16, 9})
    if (AiPlayer::GetAttributeRating(p, a) == 3) score += 8;
  const TeamSheetPlayer* e = p->Entry();
  // One unit of firstCounters[3] outweighs the 40 points that all five attributes above can give
  // together.
  if (e) score += 1000 * e->firstCounters[3] + 4 * e->firstCounters[1] + 2 * e->thirdCounters[1] + e->thirdCounters[5];
  // Energy, the slowly falling ceiling of a player's fitness, not the stamina that a sprint takes and
  // a rest gives back: a substitution judges how much a player has left for the rest of the match.
  score += static_cast<int32_t>(6.0f * clampf(p->energy, 0.0f, 1.0f));
  // A small random part, so that players with nearly equal scores are not always replaced in the
  // same order.
  score += SIMRAND_range(0, 5);
  // A booking costs as much as two top-rated attributes, which brings the player nearer to being
  // taken off.
  if (e && e->yellowCard) score -= 16;
  return score;
}

// Only raises flags; the reason code changes when CPUMANAGER_pickSubReason runs afterwards.
void CPUMANAGER_noteSubReasons(int32_t side, int32_t playerIndex) {
  const AiPlayer* p = TEAM_getPlayer(side, playerIndex);
  if (!p) return;
  const TeamSheetPlayer* e = p->Entry();
  if (e && e->yellowCard) CPUMANAGER_raiseReason(side, CPUREASON_BOOKED);
  if (p->energy < 0.5f) CPUMANAGER_raiseReason(side, CPUREASON_TIRED);
}

// Starts at a random slot and takes the first fresh reason, so no slot has a fixed priority. With
// no fresh reason the code stays 0.
void CPUMANAGER_pickSubReason(int32_t side) {
  if (!validSide(side)) return;
  CpuTeamRecord& r = g_manager.records[side];
  r.reasonCode = 0;
  const int32_t start = SIMRAND_range(0, 10);
  // Eleven steps, wrapped at CPU_SUB_REASONS, reach every slot only while there are no more than
  // eleven reasons.
  for (int32_t k = 0; k <= 10; ++k) {
    const int32_t slot = (start + k) % CPU_SUB_REASONS;
    // A reason raised at tick 1000 still counts at 1249 and no longer at 1250.
    if (r.reasonFlag[slot] && now() - r.reasonTick[slot] < kReasonWindow) {
      r.reasonCode = slot;
      break;
    }
  }
  // Every flag is cleared, chosen or not, so that the next substitution is not explained by an old
  // reason.
  for (int32_t s = 0; s < CPU_SUB_REASONS; ++s) {
    r.reasonFlag[s] = 0;
    r.reasonTick[s] = 0;
  }
}

// Makes at most one substitution of each kind until the record is reset. It picks the
// lowest-scoring eligible player of that line and returns true only when SUBS_make accepts the
// swap. The goal difference that callers pass is not used.
bool CPUMANAGER_makeSubstitution(int32_t side, int32_t, int32_t kind) {
  if (!validSide(side) || kind < CPUSUB_DEFENDER || kind > CPUSUB_FORWARD) return false;
  CpuTeamRecord& r = g_manager.records[side];
  // A reference into the record, so setting done below marks this kind as used.
  uint8_t& done = kind == CPUSUB_DEFENDER     ? r.defenderSubDone
                  : kind == CPUSUB_MIDFIELDER ? r.midfielderSubDone
                                              : r.forwardSubDone;
  if (done) return false;
  const int32_t remaining = SUBS_getRemaining(side);
  if (remaining < 1) return false;
  // The midfield change is mostly refused: the draw must be at most 2 with one or two
  // substitutions left, at most 16 with three or more.
  if (kind == CPUSUB_MIDFIELDER && SIMRAND_range(0, 100) > (remaining < 3 ? 2 : 16)) return false;
  AiTeam* t = TEAM_get(side);
  if (!t) return false;
  AiPlayer* candidate = nullptr;
  int32_t best = 0;
  for (int32_t i = 1; i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* p = t->players[i];
    if (!onPitch(p) || p == t->goalkeeper || p->substitutionRequested) continue;
    // Nobody who came on as a substitute, nor anybody whose swap is queued, is taken off.
    const TeamSheetPlayer* e = p->Entry();
    if (e && (e->substitutionPending || e->substituted)) continue;
    // Relies on the CPUSUB_ values being the same numbers as the line categories 1 to 3.
    if (categoryOf(p) != kind) continue;
    // Scored only after the filters, since each score uses up a random number.
    const int32_t score = CPUMANAGER_getSubScore(side, p->index);
    // The strict comparison keeps the earlier player when scores are equal.
    if (!candidate || score < best) {
      candidate = p;
      best = score;
    }
  }
  if (!candidate) return false;
  const int32_t bench = TEAMSHEET_pickBenchPlayer(side, candidate->role);
  if (bench < 0) return false;
  // The marks below are set only after the swap is accepted, so a refused attempt leaves the kind
  // open for another try.
  if (!SUBS_make(side, candidate->playerId, bench)) return false;
  candidate->substitutionRequested = 1;
  done = 1;
  CPUMANAGER_noteSubReasons(side, candidate->index);
  // Raised just before the choice, so at least one fresh reason is there even when the player is
  // neither booked nor tired.
  CPUMANAGER_raiseReason(side, CPUREASON_SUBSTITUTED);
  CPUMANAGER_pickSubReason(side);
  STOPPAGE_playLog(1, "computer substitution %d/%d off (kind %d, reason %d)", side, candidate->index, kind,
                   g_manager.records[side].reasonCode);
  return true;
}

// The stronger the side, the likelier it attacks with everything: a ratio of 1.0 gives a chance of
// 55. Three or more goals behind it does not try, and no random number is drawn.
bool CPUMANAGER_rollAllOut(int32_t side, int32_t d) {
  if (!validSide(side) || hasHuman(side) || d <= -3) return false;
  const float r = strengthRatio(side);
  const int32_t chance = r > 1.25f ? 65 : r > 0.95f ? 55 : r > 0.8f ? 40 : 25;
  return SIMRAND_range(0, 100) < chance;
}

// Works the other way round from the all-out roll: the weaker side is the likelier to defend its
// lead. Even strength and a two-goal lead give 55 + 15 = 70.
bool CPUMANAGER_rollShutDown(int32_t side, int32_t d, float m) {
  if (!validSide(side) || hasHuman(side)) return false;
  const float r = strengthRatio(side);
  int32_t chance = r > 1.5f ? 25 : r > 1.2f ? 40 : r > 0.8f ? 55 : 65;
  if (d >= 2) {
    chance += 15;
    // Past this point a lead of two or more shuts the game down for certain, without using a
    // random number.
    if (m > 0.88f) return true;
  }
  return SIMRAND_range(0, 100) < chance;
}

// Only the substitutions of an opponent with human players count; between two computer sides this
// is false.
bool CPUMANAGER_opponentSubbedRecently(int32_t side) {
  if (!validSide(side) || !hasHuman(1 - side)) return false;
  return g_manager.opponentSubTick[side] >= 0 && now() - g_manager.opponentSubTick[side] < kOpponentSubWindow;
}

bool CPUMANAGER_recentSeriousFoul(int32_t side) {
  if (!validSide(side)) return false;
  // The foul the referee judged last, of the grade he calls serious (a card is no test: a serious foul
  // need not draw one, and a foul too many draws one without being serious). A second foul within the
  // window hides the first: play stops for nearly every foul, so two in five seconds hardly happen.
  const CurrentFoul& f = g_rules.foul;
  const AiPlayer* o = f.offender;
  // The lower bound rejects a foul whose tick lies ahead of the current one; without it the
  // negative age would pass as recent.
  return o && o->team && o->team->index == side && f.serious && now() - f.tick >= 0 && now() - f.tick < kReasonWindow;
}

// Trailing moves the attitude up with time and leading moves it down. One behind at m = 0.8 with
// even strength gives 4 when the roll of 55 succeeds, else 3. The roll is repeated at each
// decision, so a side at 4 can drop back to 3.
int32_t CPUMANAGER_chooseAttitude(int32_t side, int32_t old, int32_t d, float m) {
  int32_t a;
  if (d == 0) {
    // After an equaliser an all-out side steps down to 3 first; the next decision while still
    // level brings it to 2.
    a = old == 4 ? 3 : 2;
  } else if (d < 0) {
    a = m < 0.3f ? 2 : m < 0.75f ? 3 : CPUMANAGER_rollAllOut(side, d) ? 4 : 3;
  } else if (m < 0.75f) {
    a = 2;
  } else if (m < 0.88f) {
    // A lead of three goals stays at the neutral 2 in this phase, while a smaller one already
    // turns cautious.
    a = d >= 3 ? 2 : 1;
  } else {
    a = CPUMANAGER_rollShutDown(side, d, m) ? 0 : 1;
  }
  // The test switches come last and override the result; with both set, 4 wins once m passes 0.05.
  if (g_manager.testSafe != 0 && m > 0.02f) a = 0;
  if (g_manager.testDesperate != 0 && m > 0.05f) a = 4;
  return a;
}

// Runs every tick for a computer side. The opponent's log comes first because the substitution
// interval depends on it, and the timed substitutions use the attitude from before this tick's
// decision.
void CPUMANAGER_update(int32_t side) {
  if (!validSide(side) || hasHuman(side)) return;
  AiTeam* t = TEAM_get(side);
  if (!t) return;
  // The opponent's substitution log, watched for a new entry.
  const int32_t subs = STATS_countSubstitutions(1 - side);
  if (subs > g_manager.opponentSubsSeen[side]) g_manager.opponentSubTick[side] = now();
  // Stored even when it has not grown, so each new entry sets the tick only once.
  g_manager.opponentSubsSeen[side] = subs;

  const int32_t old = g_manager.attitude[side];
  const int32_t d = difference(side);
  const float m = CPUMANAGER_matchFraction();
  const bool subsOn = kDoCpuSub.Get() != 0;
  if (subsOn) {
    // The spacing in ticks of the timed attempts: one in 1200, or one in 400 after the opponent
    // has changed a player, in which case that is raised as a reason too.
    int32_t c = 1200;
    if (CPUMANAGER_opponentSubbedRecently(side)) {
      CPUMANAGER_raiseReason(side, CPUREASON_OPPONENT_SUBBED);
      c = 400;
    }
    if (now() % c == 0) {
      if (old == 3 && m > 0.6f)
        CPUMANAGER_makeSubstitution(side, d, CPUSUB_FORWARD);
      else if (old == 2 && m > 0.7f && m < 0.8f)
        CPUMANAGER_makeSubstitution(side, d, CPUSUB_MIDFIELDER);
    }
    if (d >= 0 && CPUMANAGER_recentSeriousFoul(side)) {
      CPUMANAGER_makeSubstitution(side, d, CPUSUB_DEFENDER);
      g_manager.records[side].reasonCode = CPUREASON_SERIOUS_FOUL;
    }
  }

  // The attitude moves only with a full side, as the ball is about to go dead or at the 98-second mark.
  // The moment is asked first: it is rare, and the side is counted only then.
  const BallSim& b = g_ballSim;
  // How many ticks ahead of the ball's present flight age its predicted exit lies; a negative
  // event tick means that no exit is predicted.
  const int32_t outAhead = b.ring.eventTick[BALL_EV_OUT] - b.flightAge;
  const bool aboutDead = b.ring.eventTick[BALL_EV_OUT] >= 0 && (outAhead == 1 || outAhead == 2);
  // The second moment is a single tick, 98 times periodLength, so it moves with the length of the
  // match: tick 29400 for a period of 300.
  if (!aboutDead && now() != 98 * g_aiEngine.clock.periodLength) return;
  int32_t onPitchCount = 0;
  for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) onPitchCount += onPitch(t->players[i]) ? 1 : 0;
  // A side reduced by a sending-off keeps the attitude it had.
  if (onPitchCount < 11) return;

  const AiPlayer* previous = b.prevHolder;
  // If the previous holder of the ball is this side's player, his waiting swap is withdrawn. This
  // comes before the attitude decision, which may ask for a swap of its own.
  if (SUBS_isPending() && BALL_willCrossGoalLine() && previous && previous->team == t)
    SUBS_cancel(side, previous->playerId);

  const int32_t a = CPUMANAGER_chooseAttitude(side, old, d, m);
  g_manager.attitude[side] = a;
  // Cues and substitutions belong to the change, not to the state, so a side that stays at 4 or 0
  // does not repeat them.
  if (a != old) {
    STOPPAGE_playLog(1, "attitude of %d: %d to %d (goal difference %d)", side, old, a, d);
    // Up and down are announced only when leaving the neutral 2; a step from 3 to 4 fires no cue.
    if (old == 2 && a == 3) fireCue(side, CUE_ATTITUDE_UP);
    if (old == 2 && a == 1) fireCue(side, CUE_ATTITUDE_DOWN);
    if (a == 0) fireCue(side, CUE_ATTITUDE_LOWEST);
    if (subsOn && a == 4) CPUMANAGER_makeSubstitution(side, d, CPUSUB_FORWARD);
    if (subsOn && a == 0) CPUMANAGER_makeSubstitution(side, d, CPUSUB_DEFENDER);
  }
}

// Even strength gives 0.25 and a ratio of 4 or more gives 1.0, before the reduction for side 1 and
// the increase for trailing.
void CPUMANAGER_updateDifficultyFactor(int32_t side) {
  if (!validSide(side) || hasHuman(side)) return;
  float f = 0.25f * std::fmin(strengthRatio(side), 4.0f);
  if (side == 1) f *= 0.8f;
  const float m = CPUMANAGER_matchFraction();
  // The same deficit weighs more early on: two behind at m = 0.3 gives 2 / 0.8 = 2.5 and raises
  // the factor by 1.125, while at m = 0.5 it gives exactly 2 and changes nothing.
  const float t = static_cast<float>(-difference(side)) / (m + 0.5f);
  if (t > 2.0f) f *= 1.0f + 0.25f * (std::fmin(t, 4.0f) - 2.0f);
  DIFFICULTY_setTeamFactor(side, clampf(f, 0.0f, 1.0f));
}

// The order of the fields is part of the hash: machines that are compared must feed the same
// fields in the same order.
void CPUMANAGER_hashRecords(StateHasher& h) {
  const ManagerState& m = g_manager;
  for (int32_t s = 0; s < 2; ++s) {
    h.I32(m.attitude[s]);
    h.I32(m.strength[s]);
    const CpuTeamRecord& r = m.records[s];
    h.U8(r.midfielderSubDone);
    h.U8(r.forwardSubDone);
    h.U8(r.defenderSubDone);
    for (int32_t k = 0; k < CPU_SUB_REASONS; ++k) {
      h.U8(r.reasonFlag[k]);
      h.I32(r.reasonTick[k]);
    }
    h.I32(r.reasonCode);
    h.I32(m.opponentSubsSeen[s]);
    h.I32(m.opponentSubTick[s]);
  }
  h.I32(m.testSafe);
  h.I32(m.testDesperate);
}

// ---------------------------------------------------------------------------------------------------
// Team mentality

TeamMentality::TeamMentality(int32_t t)
    : team(t),
      strengthRatio(1.0f),
      attackRatio(1.0f),
      lastChangeSecond(0),
      lastChangeClock(0),
      urgency(0.0f),
      centralPlay(0.0f),
      timeFactor(0.0f) {}

// These ratios are opponent over own, the reverse of the manager's strengthRatio: above 1 the
// opponent is stronger. The overall rating is a sum, so a missing player lowers it; forwards and
// defenders are averaged, so their numbers do not matter.
void TeamMentality::ComputeStrengthRatios() {
  float overall[2] = {0.0f, 0.0f};
  float forwards[2] = {0.0f, 0.0f}, defenders[2] = {0.0f, 0.0f};
  int32_t forwardCount[2] = {0, 0}, defenderCount[2] = {0, 0};
  for (int32_t s = 0; s < 2; ++s) {
    const AiTeam* t = TEAM_get(s);
    if (!t) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      const AiPlayer* p = t->players[i];
      if (!onPitch(p)) continue;
      overall[s] += AiPlayer::GetAttributeScaled(p, 0, false);
      const float pair = AiPlayer::GetAttributeScaled(p, 35, false) + AiPlayer::GetAttributeScaled(p, 11, false);
      const int32_t c = categoryOf(p);
      if (c == CPUSUB_FORWARD) {
        forwards[s] += pair;
        ++forwardCount[s];
      } else if (c == CPUSUB_DEFENDER) {
        defenders[s] += pair;
        ++defenderCount[s];
      }
    }
  }
  const int32_t own = team & 1, other = 1 - own;
  // Without a rating of its own the side counts as equal, which also avoids a division by zero.
  strengthRatio = overall[own] > 0.0f ? overall[other] / overall[own] : 1.0f;
  const float theirForwards =
      forwardCount[other] > 0 ? forwards[other] / static_cast<float>(forwardCount[other]) : 0.0f;
  const float ownDefenders = defenderCount[own] > 0 ? defenders[own] / static_cast<float>(defenderCount[own]) : 0.0f;
  attackRatio = ownDefenders > 0.0f ? theirForwards / ownDefenders : 1.0f;
  // The limit of 2 matters to DrawOffsideFlag, which halves attackRatio to get a curve input
  // between 0 and 1.
  strengthRatio = clampf(strengthRatio, 0.0f, 2.0f);
  attackRatio = clampf(attackRatio, 0.0f, 2.0f);
}

// A product, so it is 0 at kick-off whatever the rest. One goal behind at 0.8 of the match in
// category 1 gives 0.7 * 0.8 * 0.9 = 0.504.
float TeamMentality::ComputeUrgency() const {
  const int32_t level = g_momentum.matchCategory;
  const float crowd = level <= 0 ? 0.8f : level == 1 ? 0.9f : 1.0f;
  return MENTALITY_urgencyForDifference(difference(team & 1)) * matchFractionClamped() * crowd;
}

// Samples the curve with the centre lane's share of the side's lane ticks; before the first tick
// is counted the share is 0.
float TeamMentality::ComputeCentralPlay() const {
  const TeamSheet* s = TEAMSHEET_get(team & 1);
  if (!s) return 0.0f;
  const float lanes = static_cast<float>(s->stats[STAT_WING_A_TICKS]) +
                      static_cast<float>(s->stats[STAT_WING_B_TICKS]) +
                      static_cast<float>(s->stats[STAT_CENTRE_LANE_TICKS]);
  const float x = lanes > 0.0f ? static_cast<float>(s->stats[STAT_CENTRE_LANE_TICKS]) / lanes : 0.0f;
  return AIMATH_sampleCurve(x, kMentalityCentralCurve, 11);
}

float TeamMentality::ComputeTimeFactor() const {
  return AIMATH_sampleCurve(matchFractionClamped(), kMentalityTimeCurve, 10);
}

// Measured in periods since the last re-draw: at level 2 with a period of 300 seconds more than 60
// must have passed. The clamp turns a negative elapsed time into 0, which is never due.
bool TeamMentality::IsChangeDue() const {
  const AiClock& c = g_aiEngine.clock;
  if (c.periodLength <= 0) return false;
  const float q =
      clampf(static_cast<float>(c.matchSeconds - lastChangeSecond) / static_cast<float>(c.periodLength), 0.0f, 1.0f);
  int32_t level = kDifficultyLevel.Get();
  level = level < 0 ? 0 : level > 4 ? 4 : level;
  return q > kChangeInterval[level];
}

// Wider than the score: level with less than half the possession counts too, and so does a goal
// entry whose shown clock is earlier than that of the last re-draw, even for a side in front.
bool TeamMentality::IsBehind() const {
  const int32_t side = team & 1;
  const int32_t d = difference(side);
  if (d < 0) return true;
  if (d == 0 && STATS_getPossessionPercent(side) < 50) return true;
  const GoalEntry* g = STATS_findGoal(1, side, 0);
  return g && g->clock < lastChangeClock;
}

// Attitudes 0 and 1 give word 2 at once, while 3 and 4 give word 1 only after 0.7 of the match;
// otherwise it is 0.
int32_t TeamMentality::GetLevel() const {
  const int32_t a = TEAMAI_getAttitude(team & 1);
  if (a == 0 || a == 1) return 2;
  if (a == 3 || a == 4) return matchFractionClamped() > 0.7f ? 1 : 0;
  return 0;
}

// Adds up how far urgency, central play and time fall short of the slot's levels, so 0 means all
// are reached. Slot 0 with urgency 0.504 and time 0.6 gives 0.196, which a draw from 0 to 1 beats
// about four times in five.
float TeamMentality::GetSlotThreshold(int32_t slot) const {
  if (slot < 0 || slot > 3) return FLT_MAX;
  const float* l = kSlotLevels[slot];
  float t = std::fmax(0.0f, l[0] - urgency) + std::fmax(0.0f, l[1] - centralPlay) + std::fmax(0.0f, l[2] - timeFactor);
  const TeamSheet* s = TEAMSHEET_get(team & 1);
  // A switch set in the saved tactics is a fifth easier to turn on: 0.196 becomes 0.157.
  if (s && s->savedTacticSwitches[slot] != 0) t *= 0.8f;
  return t;
}

// A weighted draw among 2, 1 and 0. Mode 2 gains weight the less the opponent uses the centre
// lane, mode 1 the less he is in the middle third, and mode 0 has a fixed 0.5. Without an opponent
// sheet only mode 0 is left.
int32_t TeamMentality::DrawLengthMode() const {
  const TeamSheet* own = TEAMSHEET_get(team & 1);
  const TeamSheet* them = TEAMSHEET_get(1 - (team & 1));
  float w2 = 0.0f, w1 = 0.0f;
  if (them) {
    const float lanes = static_cast<float>(them->stats[STAT_WING_A_TICKS]) +
                        static_cast<float>(them->stats[STAT_WING_B_TICKS]) +
                        static_cast<float>(them->stats[STAT_CENTRE_LANE_TICKS]);
    const float x = lanes > 0.0f ? static_cast<float>(them->stats[STAT_CENTRE_LANE_TICKS]) / lanes : 0.0f;
    w2 = AIMATH_sampleCurve(x, kMentalityFallingCurve, 11);
    const float o = 0.7f * static_cast<float>(them->stats[STAT_OWN_THIRD_TICKS]);
    const float a = static_cast<float>(them->stats[STAT_ATTACK_THIRD_TICKS]);
    const float c = static_cast<float>(them->stats[STAT_MIDDLE_THIRD_TICKS]);
    // The floor of 1 prevents a division by zero before any ticks are counted.
    const float u = std::fmax(o + a + c, 1.0f);
    // Mode 1 gets weight only when the middle third has the smallest share. Ticks of 300 own, 300
    // attack and 200 middle give 210, 300 and 200 after the 0.7 weighting, so it qualifies.
    if (c / u < o / u && c / u < a / u) w1 = AIMATH_sampleCurve(c / u, kMentalityFallingCurve, 11);
  }
  if (own && own->savedTacticSwitches[4] == 2) w2 *= 1.2f;
  if (own && own->savedTacticSwitches[4] == 1) w1 *= 1.2f;
  const float w0 = 0.5f;
  // Scaled by the sum of the weights, so they need not add up to 1.
  const float r = static_cast<float>(SIMRAND_get()) * (w2 + w1 + w0) / 65535.0f;
  float sum = w2;
  if (sum > r) return 2;
  sum += w1;
  if (sum > r) return 1;
  return 0;
}

// The better the opponent's forwards are against the side's defenders, the lower the chance:
// attackRatio is halved and read from the falling curve.
int32_t TeamMentality::DrawOffsideFlag() const {
  return static_cast<float>(SIMRAND_get()) / 65535.0f <
                 AIMATH_sampleCurve(0.5f * attackRatio, kMentalityFallingCurve, 11)
             ? 1
             : 0;
}

// Each slot takes one random number in slot order, so reordering the loop would change the
// results. Slots other than 4 and 5 that lie outside 0 to 3 get a threshold of FLT_MAX and stay
// off.
void TeamMentality::RedrawTacticSlots() {
  TeamSheet* s = TEAMSHEET_get(team & 1);
  if (!s) return;
  for (int32_t i = 0; i < SHEET_TACTIC_SWITCHES; ++i) {
    if (i == 4)
      s->tacticSwitches[i] = DrawLengthMode();
    else if (i == 5)
      s->tacticSwitches[i] = DrawOffsideFlag();
    else
      s->tacticSwitches[i] = static_cast<float>(SIMRAND_get()) / 65535.0f > GetSlotThreshold(i) ? 1 : 0;
  }
}

// Has to run before a re-draw, since GetSlotThreshold reads these three stored values.
void TeamMentality::Refresh() {
  urgency = ComputeUrgency();
  centralPlay = ComputeCentralPlay();
  timeFactor = ComputeTimeFactor();
}

void TeamMentality::RedrawAndStamp() {
  RedrawTacticSlots();
  if (const TeamSheet* s = TEAMSHEET_get(team & 1)) {
    const int32_t* v = s->tacticSwitches;
    STOPPAGE_playLog(1, "tactic switches of %d re-drawn: %d %d %d %d %d %d %d", team & 1, v[0], v[1], v[2], v[3], v[4],
                     v[5], v[6]);
  }
  // Two clocks are stamped because they serve different tests: match seconds for the interval in
  // IsChangeDue, the shown clock for the goal comparison in IsBehind.
  lastChangeSecond = g_aiEngine.clock.matchSeconds;
  lastChangeClock = shownClock();
}

// Unlike Update it recomputes the strength ratios and re-draws without waiting for the interval.
void TeamMentality::ResetForHalf() {
  ComputeStrengthRatios();
  Refresh();
  TeamSheet* s = TEAMSHEET_get(team & 1);
  // Before any time has been played, or on a user's side, the sheet's switches and mentality word
  // stay as they were set.
  if (!s || s->userSide || g_aiEngine.clock.matchSeconds <= 0) return;
  if (IsBehind()) RedrawAndStamp();
  s->mentality = GetLevel();
}

// Leaves the strength ratios as ResetForHalf computed them. The mentality word is rewritten at
// every call, the switches only when a change is due and the side counts as behind.
void TeamMentality::Update() {
  Refresh();
  if (IsChangeDue() && IsBehind()) RedrawAndStamp();
  if (TeamSheet* s = TEAMSHEET_get(team & 1)) s->mentality = GetLevel();
}

// Covers the stored values that later re-draws depend on; a new member that influences them
// belongs here as well.
void TeamMentality::Hash(StateHasher& h) const {
  h.I32(team);
  h.F32(strengthRatio);
  h.F32(attackRatio);
  h.I32(lastChangeSecond);
  h.I32(lastChangeClock);
  h.F32(urgency);
  h.F32(centralPlay);
  h.F32(timeFactor);
}
