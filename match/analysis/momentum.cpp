/*
 * Keeps a level from 0 to 2 for each side in g_momentum and turns it into a shift of the players'
 * match attributes. Start draws the first levels from kStart; after that OnCue picks a cue
 * function, which reads the newest statistics entry and hands the fitting rows of kCauses to
 * TryCause. TryCause rolls the chance and calls SetLevel, which reports, stores and applies the
 * new level. Update refreshes the stored clock and wears down high levels. An entry must be in its
 * statistics list before its cue arrives.
 */
#include "match/analysis/momentum.h"

#include "ai/team/interface.h"
#include "match/analysis/match_facts.h"
#include "match/squads/game_data.h"
#include <cmath>

#include "foundation/tunables/mirelin.h"
#include "match/rules/clock.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

Momentum g_momentum;

namespace {


struct Cause {
  int32_t delta;
  // Window in minutes of a 45-minute period; WithinMinutes scales periods of other lengths to it.
  int32_t minutes;
  // Team category 1 in match category 2 reads entry 1 x 3 + 2 = 5, which for cause 7 is 25
  // percent.
  int32_t chance[9];  // by team category x 3 + match category
};
const Cause kCauses[MOMENTUM_CAUSES] = {
    {+1, 15, {20, 25, 30, 50, 55, 60, 85, 95, 100}}, {+1, 0, {15, 25, 35, 35, 45, 55, 55, 65, 85}},
    {+1, 10, {30, 37, 45, 45, 55, 65, 65, 75, 85}},  {+1, 15, {15, 25, 35, 25, 35, 40, 55, 65, 75}},
    {+1, 0, {5, 15, 25, 25, 35, 45, 45, 55, 55}},    {+1, 0, {25, 35, 45, 45, 55, 65, 65, 75, 85}},
    {+1, 0, {35, 45, 55, 55, 65, 75, 75, 85, 95}},   {+1, 0, {5, 10, 15, 15, 20, 25, 25, 30, 35}},
    {-1, 15, {100, 80, 60, 90, 70, 50, 80, 60, 40}}, {-1, 15, {80, 60, 40, 70, 50, 30, 60, 40, 20}},
    {-1, 15, {85, 75, 65, 55, 45, 35, 25, 15, 15}},  {-1, 10, {55, 45, 35, 35, 25, 15, 15, 10, 5}},
    {-1, 0, {95, 85, 75, 75, 65, 55, 55, 45, 35}},   {-1, 0, {80, 70, 60, 60, 50, 40, 40, 35, 30}},
    {-1, 0, {80, 70, 90, 70, 60, 65, 65, 55, 65}},   {-1, 0, {80, 70, 90, 70, 60, 65, 65, 55, 65}},
    {-1, 0, {80, 70, 95, 70, 60, 70, 60, 50, 50}},   {0, 10, {}},
    {0, 30, {}},                                     {0, 10, {}},
    {-1, 0, {45, 35, 25, 40, 30, 20, 35, 25, 15}},
};

// Percent of drawing level 0, 1, 2 at the start, by team category and match category.
const int32_t kStart[3][3][3] = {
    {{70, 30, 0}, {50, 50, 0}, {30, 70, 0}},
    {{30, 50, 20}, {20, 50, 30}, {10, 50, 40}},
    {{0, 70, 30}, {0, 50, 50}, {0, 30, 70}},
};

// Indices 0, 3, 20 and 23 to 30 take no shift; ApplyToPlayer still sets them back to their base.
bool affected(int32_t i) { return i == 1 || i == 2 || (i >= 4 && i <= 19) || i == 21 || i == 22 || i >= 31; }

int32_t shownClock() {
  int32_t shown = 0;
  MATCH_getClock(&shown, nullptr);
  return shown;
}

int32_t periodMinutes(int32_t period) {
  return period >= 0 && period < MATCH_PERIODS ? g_matchPeriods[period].minutes : 0;
}
int32_t currentMinutes() { return periodMinutes(g_aiEngine.clock.currentPeriod); }

int32_t sideGoalsAfter(const GoalEntry* g, int32_t side) { return side == 0 ? g->homeGoals : g->awayGoals; }

int32_t redCards(int32_t side) {
  const TeamSheet* s = TEAMSHEET_get(side);
  return s ? s->stats[STAT_RED_CARDS] : 0;
}

// The fallback true lets the causes run when no presentation test is installed; a null player
// still stops them.
bool recordSetUp(const AiPlayer* p) { return p && MATCH_isPresentationRecordSet(p, true); }

// Each fitting cause is tried against the level the one before it left, so one goal can move a
// side two steps: an early goal by a low side with a red card may pass causes 0 and 4.
void goalCue() {
  // The statistics move the index down with the list when it drops its oldest goal.
  const int32_t first = g_matchStats.firstGoalIndex;
  const GoalEntry* g = STATS_findGoal(1, 2, first);
  if (!g) return;
  const int32_t s = GOAL_creditedSide(g), o = 1 - s;
  const int32_t b = sideGoalsAfter(g, s) - sideGoalsAfter(g, o);
  const GoalEntry* p = STATS_findGoal(2, 2, first);
  const GoalEntry* q = STATS_findGoal(2, s, first);
  // Goal times are scaled to a 45-minute period: with 5-minute periods a goal at 90 seconds counts
  // as 90 x 45 / 5 = 810, inside the 900 of the early test.
  const int32_t minutes = currentMinutes();
  // An early goal with none before it this period.
  if ((minutes == 0 || g->clock * 45 / minutes < 15 * 60) && !p) Momentum::TryCause(0, s);
  if (p && GOAL_creditedSide(p) == s) {
    Momentum::TryCause(1, s);
  } else if (p && b == 0) {
    if (Momentum::WithinMinutes(g->clock, p->clock, 11)) Momentum::TryCause(11, o);
  }
  // A late goal in the first period that levels or leads by one.
  if ((b == 0 || b == 1) && g_aiEngine.clock.currentPeriod == 0) {
    const int32_t m0 = periodMinutes(0);
    const int32_t left = m0 * 60 - g->clock;
    if (m0 == 0 || (left >= 0 && left * 45 / m0 < 10 * 60)) Momentum::TryCause(2, s);
  }
  if (b == -1) {
    // The goal clock runs on through both halves, so two 5-minute halves end at 600; a goal at 540
    // is 60 x 45 / 5 = 540 scaled seconds away, inside row 3's 900.
    if (g_aiEngine.clock.currentPeriod == 1 && Momentum::WithinMinutes(periodMinutes(1) * 120, g->clock, 3))
      Momentum::TryCause(3, s);
  } else if (b >= 2) {
    // Row 20 steps down, so a goal that puts the scoring side two or more ahead can lower that
    // same side.
    Momentum::TryCause(20, s);
  }
  if (q && Momentum::WithinMinutes(g->clock, q->clock, 10)) Momentum::TryCause(10, o);
  if (redCards(s) > 0) Momentum::TryCause(4, s);
  if (b == 0 && g_matchStats.goalCount > 2) {
    int32_t greatest = 0;
    // Walks back from the goal before the equaliser to the last level score for the widest gap:
    // 0-1, 0-2, 1-2, 2-2 gives 2.
    for (int32_t n = 2; n < g_matchStats.goalCount; ++n) {
      const GoalEntry* e = STATS_findGoal(n, 2, first);
      if (!e) break;
      const int32_t d = std::abs(static_cast<int32_t>(e->homeGoals) - static_cast<int32_t>(e->awayGoals));
      if (d == 0) break;
      if (d > greatest) greatest = d;
    }
    if (greatest >= 3) {
      Momentum::TryCause(6, s);
      Momentum::TryCause(12, o);
    } else if (greatest == 2) {
      Momentum::TryCause(5, s);
      Momentum::TryCause(12, o);
    }
  }
}

void shotCue() {
  const MatchStats& st = g_matchStats;
  if (st.shotCount <= 0) return;
  const ShotEntry& e = st.shots[st.shotCount - 1];
  if ((e.bits & 0x7f) != 0) return;
  const int32_t side = e.bits & 0x80 ? 1 : 0;
  float x = e.position.x, z = e.position.z;
  if (g_aiEngine.clock.currentPeriod & 1) {
    x = -x;
    z = -z;
  }
  const AiTeam* opponent = TEAM_get(1 - side);
  const int32_t end = opponent ? opponent->side : 1 - side;
  const float dz = z - g_fieldGeometry.goalLineZ[end == 1 ? 1 : 0];
  if (x * x + dz * dz < 1280.0f * 1280.0f) Momentum::TryCause(7, side);
}

void injuryCue() {
  const MatchStats& st = g_matchStats;
  if (st.injuryCount <= 0) return;
  const InjuryEntry& e = st.injuries[st.injuryCount - 1];
  if (e.severity < 2 || e.side > 1) return;
  if (recordSetUp(TEAM_findPlayerByIdAmong(e.side, e.playerId))) Momentum::TryCause(14, e.side);
}

// The colour of the card is not checked here, so the newest booking must be the red one. From a
// second red card on, causes 15 and 16 can together take a side from 2 to 0.
void redCardCue() {
  const MatchStats& st = g_matchStats;
  if (st.bookingCount <= 0) return;
  const BookingEntry& e = st.bookings[st.bookingCount - 1];
  const int32_t side = e.bits & 1;
  if (recordSetUp(TEAM_findPlayerByIdAmong(side, e.playerId))) Momentum::TryCause(15, side);
  if (redCards(side) > 1) Momentum::TryCause(16, side);
}

}  // namespace


int32_t Momentum::TeamCategory(int32_t morale) { return morale <= 39 ? 0 : morale <= 70 ? 1 : 2; }
int32_t Momentum::MatchCategory(int32_t v) { return v == 2 ? 2 : v == 1 ? 1 : 0; }

// With the flag at 0 the levels still move, but ApplyToPlayer uses the base values. Nothing is
// reapplied here; the change shows at the next application.
void Momentum::SetEnabled(bool flag) { Mirelin::Instance().SetInt(kMomentumEnabled.Key(), flag ? 1 : 0); }

void Momentum::Start(int32_t mc, int32_t c0, int32_t c1) {
  Momentum& m = g_momentum;
  m.clock = 0;
  m.teamCategory[0] = c0 < 0 ? 0 : c0 > 2 ? 2 : c0;
  m.teamCategory[1] = c1 < 0 ? 0 : c1 > 2 ? 2 : c1;
  m.matchCategory = mc < 0 ? 0 : mc > 2 ? 2 : mc;
  for (int32_t side = 0; side < 2; ++side) {
    m.lastChange[side] = 0;
    m.level[side] = 1;
    m.returnFactor[side] = 1.0f;
    TeamSheet* sheet = TEAMSHEET_get(side);
    for (int32_t i = 0; i < 11; ++i) {
      const TeamSheetPlayer* e = sheet ? sheet->GetPlayer(i) : nullptr;
      m.pace[side][i] = e ? e->GetMatchAttribute(11) : 0;
    }
  }
  m.firstGoalIndex = g_matchStats.firstGoalIndex = 0;
  if (GameDataInterface::Get().NeutralMomentum() || g_aiEngine.practiceMode != 0) {
    SetLevel(0, 1);
    SetLevel(1, 1);
    return;
  }
  for (int32_t side = 0; side < 2; ++side) {
    const int32_t r = SIMRAND_get() % 100;
    const int32_t* row = kStart[m.teamCategory[side]][m.matchCategory];
    int32_t level = 2, sum = 0;
    // The first running sum above r decides: the row 30, 50, 20 gives level 0 up to r = 29, level
    // 1 up to 79 and level 2 from 80.
    for (int32_t l = 0; l < 3; ++l) {
      sum += row[l];
      if (sum > r) {
        level = l;
        break;
      }
    }
    SetLevel(side, level);
  }
}

// The raised index keeps goals of earlier periods out of the searches, and the new lastChange
// gives a high level a full 15 scaled minutes before Update tries to lower it.
void Momentum::PeriodStart() {
  Momentum& m = g_momentum;
  m.firstGoalIndex = g_matchStats.goalCount;
  g_matchStats.firstGoalIndex = m.firstGoalIndex;
  m.clock = m.lastChange[0] = m.lastChange[1] = shownClock();
}

void Momentum::SetLevel(int32_t side, int32_t level) {
  if (side != 0 && side != 1) return;
  Momentum& m = g_momentum;
  MomentumPayload payload{m.level[side], level, side};
  // Fired before the level is stored, so g_momentum still holds the old one. Start can send equal
  // old and new levels.
  MATCHEVENT_fire(MEV_MOMENTUM_CHANGED, &payload);
  m.level[side] = level;
  m.lastChange[side] = m.clock;
  ApplyToTeam(side, level);
  m.returnFactor[side] = 1.0f;
}

void Momentum::ApplyToTeam(int32_t side, int32_t level) {
  const AiTeam* t = TEAM_get(side);
  if (!t) return;
  for (int32_t i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i)
    if (t->players[i]) ApplyToPlayer(t->players[i], level);
  TEAMAI_refreshSide(side);
}

void Momentum::ApplyToPlayer(AiPlayer* p, int32_t level) {
  if (!p || !p->team) return;
  if (kMomentumEnabled.Get() == 0) level = 1;
  const int32_t side = p->team->index;
  // The player's own entry: after a substitution or a sending-off the entry at his place in the team's
  // list belongs to somebody else, and the shift would miss the man on the pitch.
  TeamSheetPlayer* e = p->Entry();
  if (!e) return;
  for (int32_t i = 0; i < SHEET_ATTRIBUTES; ++i) {
    // Starting from the base keeps repeated calls from adding up, and level 1 restores it. A base
    // of 98 on a high side gives 103, cut to 100.
    int32_t v = e->GetBaseAttribute(i);
    if (affected(i)) v += level == 0 ? -5 : level == 2 ? 5 : 0;
    e->SetMatchAttribute(i, v < 0 ? 0 : v > 100 ? 100 : v);
  }
  if ((side == 0 || side == 1) && p->index >= 0 && p->index < 11) g_momentum.pace[side][p->index] = e->GetMatchAttribute(11);
}

// A period of no length passes everything; otherwise a negative gap fails, as does a row whose
// window is 0. The gap is 64 bits wide because it is multiplied by 45 before the division.
bool Momentum::WithinMinutes(int32_t later, int32_t earlier, int32_t cause) {
  const int32_t m = currentMinutes();
  if (m == 0) return true;
  const int64_t d = static_cast<int64_t>(later) - earlier;
  if (d < 0) return false;
  const int32_t window = cause >= 0 && cause < MOMENTUM_CAUSES ? kCauses[cause].minutes : 0;
  return d * 45 / m < window * 60;
}

void Momentum::TryCause(int32_t k, int32_t side) {
  if (k < 0 || k >= MOMENTUM_CAUSES || (side != 0 && side != 1)) return;
  Momentum& m = g_momentum;
  const Cause& c = kCauses[k];
  if (c.delta == 0) return;
  const int32_t level = m.level[side] + c.delta;
  if (level < 0 || level > 2) return;
  float chance = static_cast<float>(c.chance[m.teamCategory[side] * 3 + m.matchCategory]);
  // Every failed try to return to neutral makes the next one likelier.
  if (level == 1) {
    // Raised before use, so even the first try is scaled: 40 percent becomes 48, then 57.6, until
    // SetLevel puts the factor back to 1.
    m.returnFactor[side] *= 1.2f;
    chance *= m.returnFactor[side];
  }
  // The factor is 100 / 65535, so a draw of 65535 becomes 100 percent.
  if (static_cast<float>(SIMRAND_get()) * 0.0015259022f < chance) SetLevel(side, level);
}

void Momentum::Update() {
  Momentum& m = g_momentum;
  m.clock = shownClock();
  const int32_t side = g_aiEngine.matchTick & 1;
  const int32_t minutes = currentMinutes();
  if (m.level[side] != 2 || minutes == 0) return;
  if (static_cast<int64_t>(m.clock - m.lastChange[side]) * 45 / minutes < 15 * 60) return;
  const GoalEntry* g = STATS_findGoal(1, side, g_matchStats.firstGoalIndex);
  // Returns without touching lastChange, so this side is tested again on its next turn, two ticks
  // on.
  if (g && WithinMinutes(m.clock, g->clock, 8)) return;
  TryCause(8, side);
  // Set even after a failed try, which keeps tries 15 scaled minutes apart, or 100 seconds of
  // clock with 5-minute periods.
  m.lastChange[side] = m.clock;
}

void Momentum::OnCue(int32_t kind, int32_t) {
  switch (kind) {
    case 0: goalCue(); break;
    case 1: injuryCue(); break;
    case 2: redCardCue(); break;
    case 3: shotCue(); break;
    default: break;
  }
}
