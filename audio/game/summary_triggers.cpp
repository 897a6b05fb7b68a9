// The commentary at the end of a period: the half-time summary, the word that extra time is coming, and
// the full-time summary with what the result means for the user's side in the tie, the group or the
// competition. Each is a bare speech event whose flag words the commentary data turns into lines.
#include <cstdint>
#include <initializer_list>

#include "audio/game/director.h"
#include "audio/game/flag_words.h"
#include "audio/game/links.h"
#include "audio/game/play_evaluation.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "match/analysis/stats.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"

namespace {

// Reads through to the shared context on each call, so nothing here keeps its own copy of the
// competition's state.
const AiAudioTournamentContext& tc() { return g_aiAudioContext; }
int32_t period() { return g_aiEngine.clock.currentPeriod; }
bool goldenGoal() { return g_aiEngine.clock.periodKind == 3; }
// Looks at the leg number alone. tieSecondLeg also asks for cupType 1, which matters where the leg
// number by itself must not select the tie's words.
bool secondLeg() { return tc().leg == 2; }
bool tieSecondLeg() { return tc().cupType == 1 && tc().leg == 2; }
bool groupStage() { return tc().cupType == 2; }
bool finals() { return tc().gameMode == 9; }

// Membership test for the small sets of status and mode numbers used below. The sets are written
// out at each use because they differ from rule to rule.
bool in(int32_t v, std::initializer_list<int32_t> set) {
  for (int32_t s : set)
    if (v == s) return true;
  return false;
}

// A side without a sheet counts as 0, so the sums and comparisons built on this need no check of
// their own. The stat index is not range checked.
int32_t sheetStat(int32_t team, int32_t stat) {
  const TeamSheet* s = TEAMSHEET_get(team);
  return s ? s->stats[stat] : 0;
}

// The three zone tallies of a side: its possession in its own third, the attacking third and the middle.
int32_t zone(int32_t team, int32_t k) { return sheetStat(team, STAT_OWN_THIRD_TICKS + k); }
// k runs 0 to 2 because the three tallies lie next to each other in the sheet's stats, starting at
// STAT_OWN_THIRD_TICKS.
int32_t zoneSum(int32_t team) { return zone(team, 0) + zone(team, 1) + zone(team, 2); }

// 0 home, 1 away when one side's figure beats the other's by a third; 2 otherwise.
int32_t dominant(int32_t home, int32_t away) {
  // Whole-number form of away < 3/4 of home. With 40 against 29, 116 < 120 gives 0; with 40
  // against 30, 120 < 120 fails and the answer is 2. Two zeros also give 2.
  if (4 * away < 3 * home) return 0;
  if (4 * home < 3 * away) return 1;
  return 2;
}

// Compares all the possession counted for each side, in whichever zone it fell.
int32_t territory() { return dominant(zoneSum(0), zoneSum(1)); }
// The chances: only once either side has more than two shots counted.
int32_t chances() {
  // The floor keeps tiny counts from naming a side: 2 against 0 gives 2, while 3 against 2 passes
  // the floor and gives 0, since 8 < 9.
  const int32_t a = AiAUDIO_teamcounters(0), b = AiAUDIO_teamcounters(1);
  return a > 2 || b > 2 ? dominant(a, b) : 2;
}

// Each side is judged alone: its shots counted, the penalties the other side conceded to it and
// its corners may come to 3 at most. One side with 4 is enough to end the quiet.
bool quietMatch() {
  const AiAudioContext& c = g_aiAudio;
  for (int32_t t = 0; t < 2; ++t)
    if (AiAUDIO_teamcounters(t) + c.teams[1 - t].penaltiesConceded + sheetStat(t, STAT_CORNERS) > 3) return false;
  return true;
}
bool busyKeepers() { return sheetStat(0, STAT_SAVES) > 2 && sheetStat(1, STAT_SAVES) > 2; }

// The second leg's aggregates (before this match plus now) level, and level on away goals as well.
bool aggregateLevel() { return tc().aggregateScores[0] + AiAUDIO_goals(0) == tc().aggregateScores[1] + AiAUDIO_goals(1); }
// Counts away goals twice. Side 0 was away in the first leg, so its earlier goals double; side 1
// is away now, so its present goals double. After 1-2 for side 0, a 2-1 now gives 2 + 2 = 2 + 2,
// level; a 3-2 gives 2 + 4 against 3 + 2, not level, although the aggregate is 4-4.
bool awayGoalsLevel() {
  return tc().aggregateScores[1] + 2 * AiAUDIO_goals(1) == AiAUDIO_goals(0) + 2 * tc().aggregateScores[0];
}

// The user's side (U), the other (O) and the result for U: 1 won, 2 lost, 4 level.
struct Sides {
  int32_t u, o, winner, result;
  int32_t ug, og;
};
// Needs the user's team to be 0 or 1, as the other side is taken as 1 minus it. The result follows
// AiAUDIO_leadingteam, where 2 means level, and not a comparison of ug with og.
Sides sides() {
  Sides s;
  s.u = AiAUDIO_userteam();
  s.o = 1 - s.u;
  s.winner = AiAUDIO_leadingteam();
  s.result = s.winner == 2 ? 4 : s.winner == s.u ? 1 : 2;
  s.ug = AiAUDIO_goals(s.u);
  s.og = AiAUDIO_goals(s.o);
  return s;
}
// U's stage status chosen by the result: the first-stage status after a win, the third after a loss,
// the second after a draw.
int32_t statusByResult(const Sides& s) {
  // Whatever is neither a win nor a loss takes the second-stage status, so a level result needs no
  // test of its own.
  const AiAudioTournamentContext& t = tc();
  return s.result == 1 ? t.firstStageStatus[s.u] : s.result == 2 ? t.thirdStageStatus[s.u] : t.secondStageStatus[s.u];
}
// Game numbers count from 1 here: the last game's number equals the number of games per team.
bool lastGroupGame(const Sides& s) { return tc().currentGame[s.u] == tc().gamesPerTeam; }
// The count is written as 0 when there is no team, so a caller that ignores the return value still
// reads a set number.
bool playersOnPitch(int32_t team, int32_t* n) {
  const AiTeam* t = TEAM_get(team);
  *n = t ? TEAM_countedPlayers(t) : 0;
  return t != nullptr;
}

// Numbers the scores in a triangle and sets that one bit: 0-0 is bit 0, 1-0 bit 1, 1-1 bit 2, 2-0
// bit 3, 2-1 bit 4 and 6-6 bit 27. Needs hi >= lo >= 0; the callers stop at 5 or 6 goals so that
// the bit stays inside the word.
int32_t scoreBit(int32_t hi, int32_t lo) { return int32_t(1u << (hi * (hi + 1) / 2 + lo)); }

}  // namespace

// Returns 0 or 1 for the side ahead over both legs, 2 for level or when this is no second leg. A
// caller that must tell those two apart has to test the leg itself.
int32_t AiAUDIO_aggregateleader() {
  if (!secondLeg()) return 2;
  // In these periods the leader of the match itself is the answer, without the first leg's goals.
  // This has to come before the aggregate is worked out.
  if (g_aiEngine.clock.periodKind == 4 || goldenGoal() || period() == 2) return AiAUDIO_leadingteam();
  const int32_t g0 = AiAUDIO_goals(0), g1 = AiAUDIO_goals(1);
  // In this period a level score goes to side 1, so 2 is not a possible answer here.
  if (period() == 3) return g1 >= g0 ? 1 : 0;
  const int32_t home = tc().aggregateScores[0] + g0, away = tc().aggregateScores[1] + g1;
  if (home != away) return home > away ? 0 : 1;
  // With the aggregate level, side 1's goals now are set against side 0's goals from the first
  // leg, both scored away. After 1-2 for side 0, a 3-2 now makes 4-4 and 2 > 1 gives side 1; a 2-1
  // now makes 3-3 and 1 = 1 gives 2.
  return g1 > tc().aggregateScores[0] ? 1 : g1 < tc().aggregateScores[0] ? 0 : 2;
}

// Builds one word by addition. That works like setting bits because each value added is a separate
// bit, or a value in the low four bits set once at the start; a new rule must keep to an unused
// bit.
int32_t AiAUDIO_halftimeword() {
  const AiAudioContext& c = g_aiAudio;
  int32_t hi, lo;
  AiAUDIO_scorepair(&hi, &lo);
  const Sides s = sides();
  // The shares of the three zones in the six tallies; 0 when nothing was counted (the share divides by
  // the sum).
  const int32_t sum = zoneSum(0) + zoneSum(1);
  int32_t share[3] = {0, 0, 0};
  // Widened to 64 bits before the multiplication by 100, which large tallies could overflow. The
  // shares round down and may add up to less than 100.
  for (int32_t k = 0; k < 3 && sum > 0; ++k) share[k] = int32_t(int64_t(zone(0, k) + zone(1, k)) * 100 / sum);
  const int32_t t = territory(), ch = chances();

  int32_t v = 0;
  if (hi - lo <= 1 && hi != 0) {
    // The low four bits tell who stood out in a close score with goals: 3 for no side in either
    // measure, 6 for chances alone, 9 for territory alone, 12 for both. The two measures need not
    // name the same side.
    v = ch == 2 ? (t == 2 ? 3 : 9) : (t == 2 ? 6 : 12);
    // Both sides have scored and neither has been two goals ahead at any time, going by the
    // recorded biggest lead.
    if (lo > 0 && c.biggestLead < 2) v += 0x80000;
  }
  if (hi == lo) {
    if (quietMatch()) v += 0x4000000;
    else if (busyKeepers()) v += 0x8000000;
  } else {
    // The scores differ in this branch, so matching side 0's goals with hi is enough to find the
    // leader.
    const int32_t leader = AiAUDIO_goals(0) == hi ? 0 : 1, other = 1 - leader;
    if (t == leader) v += 0x2000000;
    if (ch == leader) v += 0x1000000;
    // Territory held by the trailing side is mentioned up to a three-goal gap; the same remark
    // about chances below has no such limit.
    if (t == other && hi - lo <= 3) v += 0x800000;
    if (ch == other) v += 0x400000;
    // As the scores differ, this holds just when the user's side is behind. The bits then tell
    // whether the other side or the user's had the better chances.
    if (lo == s.ug) {
      if (ch == s.o) v += 0x10000000;
      else if (ch == s.u) v += 0x20000000;
    }
  }
  // Low scores get their own pair of bits. A quiet 0-0 therefore carries both 0x4000000 from above
  // and 16 from here.
  if (hi <= 1 && lo <= 1) {
    if (quietMatch()) v += 16;
    else if (busyKeepers()) v += 32;
  }
  // The losing side must have scored: 3-1 and 5-2 are lopsided, but 4-2 is not, and neither is
  // 3-0.
  const bool lopsided = lo > 0 && lo * 2 < hi;
  // Play stuck in midfield: tallies of 250, 270 and 480 give shares of 25, 27 and 48 and pass.
  // Once this branch is taken the ordinary score rules below are skipped, even if it adds nothing,
  // as at 2-1.
  if (share[2] >= 45 && share[0] < 30 && share[1] < 30) {
    if (hi <= 1) v += 0x20000;
    else if (hi > 3 && lopsided) v += 0x8000;
    else if (hi > 2 && lo > 2) v += 0x10000;
  } else if (hi <= 1) {
    if (AiAUDIO_teamcounters(0) + AiAUDIO_teamcounters(1) > 4) v += 0x2000;
  } else if (hi > 2) {
    if (lopsided) v += 0x4000;
    else if (lo > 2) v += 0x1000;
  }
  const int32_t injuries = g_matchStats.injuryCount;
  // Injuries, penalty goals and dismissals each have one bit for exactly one and another for
  // several, so at most one of each pair is set.
  v += injuries == 1 ? 0x400 : injuries > 1 ? 0x80 : 0;
  const int32_t penaltyGoals = c.teams[0].penaltyGoals + c.teams[1].penaltyGoals;
  v += penaltyGoals == 1 ? 0x800 : penaltyGoals > 1 ? 0x100 : 0;
  const int32_t sentOff = c.teams[0].sentOff + c.teams[1].sentOff;
  v += sentOff == 1 ? 0x200 : sentOff > 1 ? 0x40 : 0;
  // Level on away goals replaces the plain level bit; the two are not sent together.
  if (AiAUDIO_intournament() && secondLeg() && aggregateLevel()) v += awayGoalsLevel() ? 0x200000 : 0x100000;
  return v;
}

// The word has three layers: how the match was won or drawn, whether the aggregate says something
// different, and a mark for very high scores.
int32_t AiAUDIO_scoreoutcomeword() {
  const AiAudioContext& c = g_aiAudio;
  const Sides s = sides();
  int32_t hi, lo;
  AiAUDIO_scorepair(&hi, &lo);
  const int32_t leader = AiAUDIO_aggregateleader();
  const bool tie = secondLeg() && AiAUDIO_intournament();
  const int32_t deflection = g_playPhase.situationFlag;
  int32_t w = 0;
  if (s.winner != 2) {
    const bool won = s.winner == s.u;
    const int32_t mine = won ? s.ug : s.og, theirs = won ? s.og : s.ug;
    // The values for a win by U, then for a win by O.
    static const int32_t kWin[2][9] = {
        {0x400000, 0x800000, 0x2000000, 0x1000000, 0x80000, 0x40000, 0x210000, 0x10000, 0x30000},
        {0x800, 0x1000, 0x4000, 0x2000, 0x200, 0x100, 0x60, 0x20, 0xA0}};
    // Entries 0 to 3 are for a shootout, 4 and 5 for a golden goal, 6 for a big win, 8 for a
    // narrow one and 7 for the rest. Entries 6 and 8 contain the bit of entry 7 plus one of their
    // own.
    const int32_t* k = kWin[won ? 0 : 1];
    // The match went one way and the tie did not follow. After a win by the user's side a level
    // aggregate counts as well; after a defeat the user's side must actually lead.
    if (tie && (won ? leader != s.u : leader == s.u)) w = won ? 0x4000000 : 0x8000000;
    // The shootout and the golden goal are tested before the margin, because there the goal
    // difference does not describe how the match was decided.
    if (AiAUDIO_inshootout()) {
      const int32_t state = c.shootoutEndState;
      w += state == 1 ? k[0] : state == 3 ? (deflection == 1 || deflection == 2 ? k[2] : k[1]) : k[3];
    } else if (goldenGoal()) {
      w += c.ownGoal ? k[4] : k[5];
    } else if (mine > 3 && theirs * 2 < mine) {
      w += k[6];
    } else {
      const int32_t margin = mine - theirs;
      // Narrow means one goal, or two when more than seven were scored: 5-3 has eight goals and
      // takes k[8], 4-2 has six and takes k[7].
      w += margin == 1 || (margin <= 2 && mine + theirs > 7) ? k[8] : k[7];
    }
  } else if (tie && leader != 2) {
    // The match is level but the tie is not, so the word names who leads the tie in place of the
    // draw.
    w = leader == s.u ? 0x10000000 : 0x20000000;
  } else {
    w = AiAUDIO_intournament() ? 0x8000 : 0x8001;
  }
  // Takes over where AiAUDIO_fulltimesummary has no score bit left, from seven goals up: 7-7 adds
  // 8, 7-3 adds 0x10 and 7-4 adds 4.
  if (hi > 6 || lo >= 7) w += hi == lo ? 8 : lo * 2 < hi ? 0x10 : 4;
  return w;
}

int32_t AiAUDIO_resultword() {
  const AiAudioContext& c = g_aiAudio;
  const AiAudioTournamentContext& t = tc();
  const Sides s = sides();
  const int32_t a = AiAUDIO_goals(0), b = AiAUDIO_goals(1);
  // The base is one of four values: home win, away win, goalless draw, draw with goals. The rest
  // is added on top.
  int32_t w = a > b ? 1 : b > a ? 2 : a == 0 ? 4 : 8;
  if (a >= 3 && b >= 3) w += 0x100000;
  const bool uOneNil = s.ug == 1 && s.og == 0, oOneNil = s.og == 1 && s.ug == 0;
  // For a 1-0 the first-goal bit wins over the late-goal bit when both records name the same side.
  if (c.firstGoalTeam == s.u && uOneNil) w += 0x200000;
  else if (c.lateGoalTeam == s.u && uOneNil) w += 0x400000;
  if (c.firstGoalTeam == s.o && oOneNil) w += 0x800000;
  else if (c.lateGoalTeam == s.o && oOneNil) w += 0x1000000;
  if (t.cupType == 1) {
    // A first leg decides nothing about the tie, so it ends with the score bits alone.
    if (!secondLeg()) return w;
    const int32_t home = t.aggregateScores[0] + a, away = t.aggregateScores[1] + b;
    // One side is ahead over both legs without winning today, for example 3-1 up before a 0-1
    // defeat.
    if (home > away && a <= b) w += 0x1000;
    else if (away > home && b <= a) w += 0x2000;
    if (a == b) {
      // In a drawn match an equal aggregate falls to side 0 if it scored more away than side 1 has
      // now: after 1-1 in the first leg, a 0-0 gives 0 < 1 and side 0 is ahead.
      const bool homeAhead = home > away || (home == away && b < t.aggregateScores[0]);
      w += homeAhead ? 0x840 : 0x480;
    }
  } else if (t.cupType == 2) {
    if (s.result == 1 && in(t.firstStageStatus[s.u], {1, 2, 7, 8})) w += 0x10000;
    if (s.result == 2 && in(t.thirdStageStatus[s.u], {5, 9})) w += 0x20000;
    if (s.result == 4) {
      if (in(t.secondStageStatus[s.u], {1, 2, 7, 8})) w += 0x40000;
      else if (in(t.secondStageStatus[s.u], {5, 9})) w += 0x80000;
    }
    // Outside game mode 9 both sides are marked by their number, whichever is the user's: the
    // winner by its first-stage status, the loser by its third-stage one.
    if (!finals()) {
      if (a > b) {
        if (in(t.firstStageStatus[0], {1, 2, 7, 8})) w += 0x10;
        if (in(t.thirdStageStatus[1], {5, 9})) w += 0x100;
      } else if (b > a) {
        if (in(t.firstStageStatus[1], {1, 2, 7, 8})) w += 0x20;
        if (in(t.thirdStageStatus[0], {5, 9})) w += 0x200;
      } else {
        for (int32_t team = 0; team < 2; ++team) {
          const int32_t st = t.secondStageStatus[team];
          if (in(st, {1, 2, 7, 8})) w += team == 0 ? 0x40 : 0x80;
          if (in(st, {5, 9})) {
            w += team == 0 ? 0x400 : 0x800;
            // An extra bit when the draw alone puts the side in this set, that is, when its status
            // after a win would have been outside it.
            if (!in(t.firstStageStatus[team], {5, 9})) w += team == 0 ? 0x4000 : 0x8000;
          }
        }
      }
    }
  } else if (t.cupType >= 3) {
    // Goes by the goals alone, so equal scores add nothing here.
    w += a > b ? 0x110 : b > a ? 0x220 : 0;
  }
  return w;
}

// Uses its own numbering, 2 for a win and 1 for a defeat, the reverse of Sides::result. A draw and
// a tournament match both give 0.
int32_t AiAUDIO_friendlyresult() {
  if (AiAUDIO_intournament()) return 0;
  const Sides s = sides();
  return s.result == 1 ? 2 : s.result == 2 ? 1 : 0;
}

int32_t AiAUDIO_competitionword() {
  const AiAudioTournamentContext& t = tc();
  const bool group = groupStage(), firstLeg = t.leg == 1;
  switch (t.gameMode) {
    case 1:
      // Outside its group stage mode 1 falls through to the leg words it shares with modes 5 and
      // 8.
      if (group) return 64;
      [[fallthrough]];
    case 5:
    case 8: return firstLeg ? 128 : 256;
    case 3: return t.groupRoundKind == 2 ? 0x10000 : 0x20000;
    case 4: return group ? 64 : firstLeg ? 128 : 0x80000;
    case 2:
    case 6: return 64;
    case 7: return group ? 0x8000 : firstLeg ? 128 : 0x100000;
    case 9:
      if (group) {
        // Game three and any later number share one value.
        const int32_t game = t.currentGame[AiAUDIO_userteam()];
        return game == 1 ? 512 : game == 2 ? 1024 : 2048;
      }
      switch (t.cupType) {
        case 3: return 4096;
        case 4: return 8192;
        case 5: return 32;
        case 6: return 16;
        case 7: return 4;
        default: return 0;
      }
    default: return 0;
  }
}

void AiAUDIO_tieresultwords(int32_t out[5]) {
  const AiAudioContext& c = g_aiAudio;
  const AiAudioTournamentContext& t = tc();
  const Sides s = sides();
  // Names for the caller's five slots. They are references, so each addition below writes straight
  // into out.
  int32_t& t3 = out[0];
  int32_t& t4 = out[1];
  int32_t& t5 = out[2];
  int32_t& t6 = out[3];
  int32_t& t7 = out[4];
  t3 = t4 = t5 = t6 = 0;
  t7 = AiAUDIO_competitionword();
  const bool won = s.result == 1, lost = s.result == 2, level = s.result == 4;
  const bool shootout = AiAUDIO_inshootout();
  const int32_t state = c.shootoutEndState;
  const int32_t leader = AiAUDIO_aggregateleader();
  if (t.cupType == 1) {
    if (won) {
      if (!secondLeg()) {
        t5 += 0x20;
      } else {
        if (goldenGoal()) t5 += c.ownGoal ? 2 : 1;
        else if (shootout) t6 += state == 1 ? 0x8000 : state == 3 ? 0x10000 : 0x20000;
        // Winning the second leg is not yet winning the tie: the value depends on whether the
        // user's side also leads the aggregate.
        t5 += leader != s.u ? 0x40 : 0x400;
      }
    } else if (level) {
      // The last value is the sign bit, written as unsigned and cast because it does not fit a
      // positive int32_t.
      t6 += !secondLeg() ? 0x20000000 : leader != s.u ? 0x40000000 : int32_t(0x80000000u);
    } else if (!secondLeg()) {
      t6 += 0x800000;
    } else {
      if (goldenGoal()) t6 += c.ownGoal ? 0x80000 : 0x40000;
      else if (shootout) t6 += state == 1 ? 0x20 : state == 3 ? 0x40 : 0x80;
      // With the aggregate level neither bit is added.
      if (leader == s.u) t6 += 0x10000000;
      else if (leader == s.o) t6 += 0x1000000;
    }
  } else if (t.cupType == 2) {
    // The status already reflects today's result, so the tests below ask where the side now
    // stands, and pick then chooses the value by win, loss or draw.
    const int32_t status = statusByResult(s);
    const int32_t mode = t.gameMode;
    // marked records that the user's status was 2, 4 or 8 in one of the listed modes. settled is
    // set for statuses 1 to 4, 7 and 8, and stays false for 5, 6 and 9.
    bool marked = false, settled = false;
    if (in(mode, {1, 4, 6, 7}) || (mode == 3 && t.groupRoundKind == 3)) {
      if (in(status, {2, 4, 8})) {
        t3 += won ? 0x40 : lost ? 0x80 : 0x100;
        marked = true;
      }
    }
    auto pick = [&](int32_t w, int32_t l, int32_t d) { return won ? w : lost ? l : d; };
    if (in(status, {3, 4})) {
      t4 += pick(0x200000, 0x80, 0x10000);
      settled = true;
      if (finals() && t.currentGame[s.u] == 3) {
        if (won) t5 += 0x400;
        else if (lost) t6 += 0x10000000;
      }
    } else if (in(status, {1, 2})) {
      t4 += pick(0x20000000, 0x8000, 0x100000);
      if (won) t5 += 0x400;
      else t6 += lost ? 0x10000000 : int32_t(0x80000000u);
      settled = true;
    } else if (status == 6) {
      t4 += pick(0x10000000, 0x4000, 0x80000);
    } else if (status == 5) {
      if (won) t4 += 0x400000, t5 += 0x40;
      else if (lost) t4 += 0x100, t6 += 0x1000000;
      else t4 += 0x20000, t6 += 0x40000000;
    } else if (in(status, {7, 8})) {
      t3 += pick(8, 0x10, 0x20);
      settled = true;
    } else if (status == 9) {
      t3 += pick(1, 2, 4);
    } else if (t.currentGame[s.u] >= t.gamesPerTeam - 1) {
      t4 += pick(0x800000, 0x200, 0x40000);
    }
    // These replace the competition word set at the top; they do not add to it.
    if (marked && mode == 6) t7 = 0x40000;
    else if (mode == 3 && t.groupRoundKind == 3) t7 = 0x40;
    if (!finals()) {
      if (settled && t7 != 0x40) {
        if (won) t5 += 0x400;
        else t6 += lost ? 0x10000000 : int32_t(0x80000000u);
      } else if (!settled) {
        t7 += 0x40;
      }
    }
    // Must stay last: it wipes all that was gathered above, including the competition word, so
    // event 126 gets zeros in these five places.
    if (marked && mode == 4 && t.groupRoundKind == 3) t3 = t4 = t5 = t6 = t7 = 0;
  } else if (t.cupType >= 3 && t.cupType <= 5) {
    if (!won) {
      // Each value contains 0x1000000, the mark for not having won, plus a detail of how it ended.
      // A shootout is also noted in t3. A level result lands here too.
      if (goldenGoal()) t6 += c.ownGoal ? 0x1080000 : 0x1040000;
      else if (shootout && state == 1) t6 += 0x3000000, t3 += 0x400;
      else if (shootout && state == 3) t6 += 0x5000000, t3 += 0x800;
      else if (shootout) t6 += 0x9000000, t3 += 0x1000;
      else t6 += 0x1000000;
    } else {
      // The same scheme for a win: 0x400 is in each value, with one more bit for a golden goal, an
      // own goal or the shootout's end state.
      t5 += goldenGoal() ? (c.ownGoal ? 0x402 : 0x401) : !shootout ? 0x400 : state == 1 ? 0x480 : state == 3 ? 0x500 : 0x600;
    }
  } else if (t.cupType == 6 || t.cupType == 7) {
    // Base bit 0x200 for a win and 1 for anything else, each joined by one detail bit when a
    // golden goal or a shootout decided it.
    if (won) t6 += goldenGoal() ? (c.ownGoal ? 0xA00 : 0x600) : !shootout ? 0x200 : state == 1 ? 0x8200 : state == 3 ? 0x10200 : 0x20200;
    else t6 += goldenGoal() ? (c.ownGoal ? 5 : 3) : !shootout ? 1 : state == 1 ? 0x21 : state == 3 ? 0x41 : 0x81;
  }
}

// Gives the user's team flags after a win that ends the competition's path, by the finalGame mark
// or cupType 6; 0 otherwise.
int32_t AiAUDIO_winnerword() {
  const Sides s = sides();
  if (s.result != 1 || !(tc().finalGame || tc().cupType == 6)) return 0;
  return AiAUDIO_teamflagsB(s.u);
}

// Fills one of the three words: out[0] after a win, out[1] after a draw, out[2] after a defeat.
// The others stay 0. The bit values differ between the words, so they cannot be shared.
void AiAUDIO_recordwords(int32_t out[3]) {
  const AiAudioContext& c = g_aiAudio;
  const Sides s = sides();
  out[0] = out[1] = out[2] = 0;
  const int32_t uz = zoneSum(s.u), oz = zoneSum(s.o);
  // The three-quarter test of dominant, turned to the user's side and the other. Both flags are
  // false when the figures are close.
  const bool uZones = 4 * oz < 3 * uz, oZones = 4 * uz < 3 * oz;
  const int32_t ut = AiAUDIO_teamcounters(s.u), ot = AiAUDIO_teamcounters(s.o);
  const bool chanceTest = ut > 2 || ot > 2;
  // Trailing here means fewer chances, not fewer goals. With 2 against 3, 8 < 9 makes the user's
  // side trail.
  const bool uTrail = chanceTest && 4 * ut < 3 * ot, oTrail = chanceTest && 4 * ot < 3 * ut;
  int32_t un = 0, on = 0;
  playersOnPitch(s.u, &un);
  playersOnPitch(s.o, &on);
  if (s.result == 1) {
    int32_t& r = out[0];
    if (c.shootoutEndState != 0) r += 0x20;
    if (c.heavyDefeatTeam == s.u) r += 2;
    if (c.ownGoalLeadTeam == s.u) r += 0x4000;
    if (un < on && c.fewerPlayersGoalTeam == s.u) r += 0x80;
    else if (un > on && c.morePlayersGoalTeam == s.u) r += 0x400;
    // One reason for the win is chosen, in this order: a penalty when the margin is one, the first
    // goal when it is at most two, then the late goal. After a defeat the first goal has no margin
    // limit.
    if (c.penaltyLeadTeam == s.u && s.ug - s.og == 1) r += 0x8000;
    else if (c.firstGoalTeam == s.u && s.ug - s.og <= 2) r += 4;
    else if (c.lateGoalTeam == s.u) r += 0x40;
    if (uTrail) r += 0x200;
    else if (oTrail) r += 0x1000;
    if (s.og == 0) r += 0x10000;
    // 6-2 passes, since 4 < 6; 6-3 does not.
    if (s.ug > 5 && s.og * 2 < s.ug) r += 0x2000;
    if (uZones) r += 2048;
    else if (oZones) r += 256;
  } else if (s.result == 2) {
    int32_t& r = out[2];
    if (c.shootoutEndState != 0) r += 0x40;
    if (c.heavyDefeatTeam == s.o) r += 4;
    if (c.ownGoalLeadTeam == s.o) r += 0x8000;
    if (on < un && c.fewerPlayersGoalTeam == s.o) r += 0x800;
    else if (on > un && c.morePlayersGoalTeam == s.o) r += 0x100;
    if (c.penaltyLeadTeam == s.o && s.og - s.ug == 1) r += 0x10000;
    else if (c.firstGoalTeam == s.o) r += 8;
    else if (c.lateGoalTeam == s.o) r += 0x80;
    if (oTrail) r += 8192;
    else if (uTrail) r += 1024;
    if (uZones) r += 0x1000;
    if (s.ug == 0) r += 0x20000;
    if (s.og > 5 && s.ug * 2 < s.og) r += 0x4000;
    if (oZones) r += 0x200;
  } else {
    int32_t& r = out[1];
    if (c.heavyDefeatTeam == s.o) r += 8;
    else if (c.heavyDefeatTeam == s.u) r += 4;
    if (s.ug == 0 && s.og == 0) r += 0x1000;
    // Covers both views of a draw with uneven numbers: the short side scored while short, or the
    // fuller side scored with its advantage.
    if (on < un && (c.fewerPlayersGoalTeam == s.o || c.morePlayersGoalTeam == s.u)) r += 0x200;
    else if (un < on && (c.fewerPlayersGoalTeam == s.u || c.morePlayersGoalTeam == s.o)) r += 0x20;
    if (oTrail) r += 2048;
    else if (uTrail) r += 128;
    if (uZones) r += 0x400;
    else if (oZones) r += 0x40;
    if (s.ug >= 1 && c.biggestLead < 2) r += 1;
    // The result is level, so the user's goals stand for both sides' here.
    if (s.ug > 6) r += 0x100;
  }
}

void AiAUDIO_standingwords(int32_t* n9, int32_t* n8) {
  const AiAudioTournamentContext& t = tc();
  const Sides s = sides();
  const int32_t status = statusByResult(s);
  const bool won = s.result == 1;
  int32_t a = 0, b = 0;
  // Said after the last group game in game mode 9. The fallback 1 covers any status outside the
  // two lists.
  if (finals() && groupStage() && lastGroupGame(s)) a += in(status, {1, 2, 3, 4, 7, 8}) ? 4 : in(status, {5, 6, 9}) ? 2 : 1;
  const int32_t uAgg = t.aggregateScores[s.u] + s.ug, oAgg = t.aggregateScores[s.o] + s.og;
  // May be true with equal totals, as AiAUDIO_aggregateleader also weighs away goals.
  const bool uLeadsAgg = AiAUDIO_aggregateleader() == s.u;
  if (tieSecondLeg()) {
    if (goldenGoal()) a += won ? 0x20000 : 8;
    else if (AiAUDIO_inshootout()) a += won ? 0x40000 : 16;
    const int32_t m = uAgg > oAgg ? uAgg - oAgg : oAgg - uAgg;
    if (uLeadsAgg) {
      if (m <= 1) a += 0x800;
      else if (t.firstLegOutcome[s.u] == 1 && s.ug > s.og + 3) a += 0x2000;
      else if (uAgg == oAgg) a += 0x4000;
    } else {
      if (m <= 1) a += 0x80;
      else if (t.firstLegOutcome[s.u] == -1 && s.og > s.ug + 3) a += 0x200;
      else if (uAgg == oAgg) a += 0x400;
    }
  }
  // The three sets do not overlap, so one value at most is added. Passing 0 leaves that set
  // unmentioned, as mode 2 does.
  auto statusRule = [&](int32_t one, int32_t five, int32_t two) {
    if (in(status, {1, 3, 7})) b += one;
    else if (in(status, {5, 6, 9})) b += five;
    else if (in(status, {2, 4, 8})) b += two;
  };
  switch (t.gameMode) {
    case 1:
      if (groupStage()) statusRule(1, 8, 0x100);
      else if (tieSecondLeg()) b += uLeadsAgg ? 1 : 8;
      break;
    case 2: statusRule(1, 8, 0); break;
    case 3: statusRule(t.groupRoundKind == 3 ? 1 : 0x80, 8, 0x100); break;
    case 4:
      if (groupStage()) statusRule(1, 8, 0x100);
      else if (tieSecondLeg()) b += uLeadsAgg ? 512 : 8;
      break;
    case 5:
    case 8:
      if (tieSecondLeg()) b += uLeadsAgg ? 1 : 8;
      break;
    case 6:
    case 7:
      if (t.gameMode == 6) statusRule(1, 8, 0x100);
      if (groupStage()) {
        if (in(status, {2, 4, 8})) b += 0x100;
        if (in(status, {5, 6, 9})) b += 8;
      } else if (tieSecondLeg()) {
        b += uLeadsAgg ? 512 : 8;
      }
      break;
    case 9:
      if (groupStage()) {
        if (in(status, {1, 3, 7})) b += 2;
      } else if (t.cupType == 3) {
        b += won ? 4 : 16;
      } else if (t.cupType == 4) {
        // A win is reported in b, anything else in a, so the two outputs must be read together.
        if (won) b += 0x10000;
        else a += 0x20;
      } else if (t.cupType == 5) {
        if (won) b += 0x8000;
        else a += 0x40;
      } else if (t.cupType == 6) {
        b += won ? 0x840 : 0x20;
      }
      break;
    default: break;
  }
  *n9 = a;
  *n8 = b;
}

int32_t AiAUDIO_groupgameword() {
  if (!(finals() && groupStage())) return 0;
  const int32_t game = tc().currentGame[AiAUDIO_userteam()];
  return game == 1 ? 1 : game == 2 ? 2 : 4;
}

int32_t AiAUDIO_stagewords() {
  const AiAudioTournamentContext& t = tc();
  const Sides s = sides();
  // Starts from the result, 1, 2 or 4; the additions begin at 8 and leave those low bits intact.
  int32_t w = s.result;
  if (t.cupType == 1 && secondLeg()) {
    const bool leads = AiAUDIO_aggregateleader() == s.u;
    // A draw shares the values of a defeat here, while the low bits still tell them apart.
    w += s.result == 1 ? (leads ? 32 : 256) : (leads ? 64 : 512);
  } else if (t.cupType == 2) {
    // Several statuses add their bit only in the last group game; before it the word may hold just
    // the result.
    const bool last = lastGroupGame(s);
    if (s.result == 1) {
      const int32_t st = t.firstStageStatus[s.u];
      if (in(st, {1, 2})) w += last ? 0x20 : 8;
      else if (in(st, {3, 4})) w += last ? 0x20 : 0;
      else if (st == 5) w += 0x100;
      else if (st == 6) w += 0x800;
      else if (in(st, {7, 8})) w += last ? 0x4000 : 0;
      else if (st == 9) w += 0x20000;
    } else if (s.result == 2) {
      const int32_t st = t.thirdStageStatus[s.u];
      if (in(st, {1, 2, 3, 4})) w += last ? 0x40 : 0;
      else if (st == 5) w += last ? 0x200 : 0x10;
      else if (st == 6) w += 0x1000;
      else if (in(st, {7, 8})) w += last ? 0x8000 : 0;
      else if (st == 9) w += 0x40000;
    } else {
      const int32_t st = t.secondStageStatus[s.u];
      if (in(st, {1, 2, 3, 4})) w += last ? 0x80 : 0;
      else if (st == 5) w += 0x400;
      else if (st == 6) w += 0x2000;
      else if (in(st, {7, 8})) w += 0x10000;
      else if (st == 9) w += 0x80000;
    }
  } else if (t.cupType >= 3 && t.cupType <= 5) {
    w += s.result == 1 ? 32 : 512;
  }
  return w;
}

int32_t AiAUDIO_stadiumword() {
  // Pairs of a stadium number and its bit. A stadium that is not listed gives 0.
  static const int32_t kStadiums[][2] = {{9, 4},     {30, 1},    {41, 2},    {131, 8},   {132, 512}, {133, 256},
                                         {134, 32},  {135, 1024}, {136, 128}, {137, 2048}, {138, 16},  {139, 64}};
  for (const auto& s : kStadiums)
    if (s[0] == tc().stadium) return s[1];
  return 0;
}

void AiAUDIO_halftimesummary() {
  AiAudioContext& c = g_aiAudio;
  const Sides s = sides();
  const int32_t r = AiAUDIO_halftimeword();
  const int32_t v = s.result == 1 ? 1 : s.result == 4 ? 4 : 2;
  const int32_t d = AiAUDIO_momentumflags(s.u);
  const int32_t id = tc().teamIds[s.u];
  const int32_t e = AiAUDIO_competitionflags();
  const int32_t f = AiAUDIO_resultword();
  int32_t hi, lo;
  AiAUDIO_scorepair(&hi, &lo);
  // Stores the side that is far behind, as at 7-3 but not at 7-4. AiAUDIO_recordwords reads it at
  // full time, where a win or draw by that side earns a bit of its own.
  if (hi > 6 && lo * 2 < hi) c.heavyDefeatTeam = int16_t(AiAUDIO_goals(0) == lo ? 0 : 1);
  // From six goals up there is no bit per score, just one for lopsided and one for the rest: 6-2
  // gives 0x800000, 6-3 gives 0x400000. Both lie above bit 20, which 5-5 uses.
  const int32_t score = hi > 5 || lo > 5 ? (lo * 2 < hi ? 0x800000 : 0x400000) : scoreBit(hi, lo);
  // The second argument is the number of values that follow, here and in the other calls; keep the
  // two in step.
  AiAUDIO_say(6, 1, score);
  // The score is sent in any case; the longer summary is left out when the half gave no flag at
  // all.
  if (r != 0) {
    const int32_t cup = tc().cupType;
    AiAUDIO_say(76, 1, cup == 4 ? 9 : cup == 5 ? 17 : cup == 6 ? 33 : 1);
    AiAUDIO_say(80, 6, r, v, d, id, e, f);
  }
}

void AiAUDIO_extratimecoming() {
  const int32_t p = AiAUDIO_roundflags(), m = AiAUDIO_competitionflags();
  const bool online = AUDIO_links().online && AUDIO_links().online();
  // The online link may be unset, which counts as offline. An offline match of type 0 gets the
  // short event without round or competition flags.
  if (tc().matchType == 0 && !online) AiAUDIO_say(71, 3, 1, 0, 0);
  else if (tieSecondLeg() && AiAUDIO_aggregateleader() != 2) AiAUDIO_say(3, 6, p, 0, 0x1000000, m, 0, 0);
  else AiAUDIO_say(3, 6, p, 8, 0, m, 0, 0);
}

void AiAUDIO_fulltimesummary() {
  const AiAudioTournamentContext& t = tc();
  const Sides s = sides();
  int32_t hi, lo;
  AiAUDIO_scorepair(&hi, &lo);
  // Stays 0 beyond six goals, where the outcome word carries the high-score mark.
  int32_t score = hi <= 6 && lo <= 6 ? scoreBit(hi, lo) : 0;
  const int32_t y = AiAUDIO_scoreoutcomeword();
  const int32_t fr = AiAUDIO_friendlyresult();
  int32_t rec[3];
  AiAUDIO_recordwords(rec);
  if (AiAUDIO_intournament()) {
    int32_t tie[5];
    AiAUDIO_tieresultwords(tie);
    const int32_t x = AiAUDIO_firstlegflags();
    const int32_t w = AiAUDIO_winnerword();
    int32_t n9, n8;
    AiAUDIO_standingwords(&n9, &n8);
    const int32_t g = AiAUDIO_groupgameword(), st = AiAUDIO_stagewords();
    // The order of the arguments is not the order of the array: tie[4] down to tie[1] come first
    // and tie[0] follows two other words.
    AiAUDIO_say(126, 10, tie[4], tie[3], tie[2], tie[1], y, x, tie[0], w, score, fr);
    AiAUDIO_say(127, 10, n9, rec[2], rec[1], rec[0], n8, g, st, x, AiAUDIO_leadflags(s.u), AiAUDIO_momentumflags(s.u));
  } else {
    // After a shootout the score is dropped if there is an outcome word to speak instead.
    if (AiAUDIO_inshootout() && y != 0) score = 0;
    AiAUDIO_say(71, 3, y, score, fr);
    AiAUDIO_say(77, 3, rec[2], rec[1], rec[0]);
  }
  const int32_t highlights = AUDIO_links().highlightCount ? AUDIO_links().highlightCount() : 0;
  if (highlights == 0 && !AiAUDIO_inextratime()) {
    // A level score outside a cup, or in a challenge, gets no stadium line and no replay mark.
    if (!((t.cupType == 0 || t.challenge) && AiAUDIO_goals(0) == AiAUDIO_goals(1))) {
      AiAUDIO_say(74, 2, 1, AiAUDIO_stadiumword());
      AiAUDIO_markreplayline();
    }
  }
}

void AiAUDIO_onperiodend() {
  AiAudioContext& c = g_aiAudio;
  // Cleared at each period end and set again just on the paths that lead to the full-time summary.
  c.finalWhistleSaid = 0;
  const int32_t p = AiAUDIO_roundflags(), m = AiAUDIO_competitionflags();
  const bool another = g_aiEngine.gameState == AI_GS_PERIOD_OVER;
  switch (period()) {
    case 0: AiAUDIO_halftimesummary(); break;
    case 1:
      // Extra time comes in two ways: the engine reports the period over in a cup of type 3 or
      // above, or a second leg ends with no leader over the two legs.
      if ((another && tc().cupType > 2) || (tieSecondLeg() && AiAUDIO_aggregateleader() == 2)) {
        AiAUDIO_extratimecoming();
      } else {
        c.finalWhistleSaid = 1;
        AiAUDIO_fulltimesummary();
      }
      break;
    case 2:
    case 3:
      // With another period to come just a short word is sent, 2 or 4 by the period that ended;
      // otherwise the match is over and control falls through to the full-time summary.
      if (another) {
        AiAUDIO_say(3, 6, p, period() == 2 ? 2 : 4, 0, m, 0, 0);
        break;
      }
      [[fallthrough]];
    case 4:
    case 6:
      c.finalWhistleSaid = 1;
      AiAUDIO_fulltimesummary();
      break;
    default: break;
  }
}
