/*
 * Turns the state of a match into a record and the record into a text report. MATCHREPORT_gather
 * copies names, statistics, clock and goals out of the team sheets and match statistics;
 * MATCHREPORT_format then works from that record and the text language alone. MATCHREPORT_print
 * joins the two, writes the text to standard output and passes the record to the listener, if one
 * is set.
 */
#include "shell/tasks/match_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/language/console_texts.h"
#include "shell/language/language.h"

namespace {

// Taking the array by reference makes sizeof the real buffer size, so a long name is cut and still
// terminated. Null gives an empty name.
void copyName(char (&out)[MATCHREPORT_NAME], const char* text) {
  std::snprintf(out, sizeof out, "%s", text != nullptr ? text : "");
}

bool hasText(const System::STRING& s) { return s.c_str() != nullptr && s.c_str()[0] != '\0'; }

// The name a player is shown by: his short name, else his full name or surname, else his id.
void playerName(char (&out)[MATCHREPORT_NAME], int32_t side, int32_t playerId) {
  // Looks on the given side first, then on the other, so a player listed only on the other sheet
  // is still found.
  for (int32_t s : {side, 1 - side}) {
    const TeamSheet* sheet = TEAMSHEET_get(s);
    if (sheet == nullptr || playerId == 0) continue;
    for (int32_t i = 0; i < sheet->Count(); ++i) {
      const TeamSheetPlayer& p = sheet->players[i];
      if (p.playerId != playerId) continue;
      for (const System::STRING* text : {&p.name, &p.fullName, &p.surname}) {
        if (hasText(*text)) {
          copyName(out, text->c_str());
          return;
        }
      }
    }
  }
  // Reached for id 0, for an id on neither sheet and for a player whose three names are all blank.
  // Id 0 gives "unknown", id 57 gives "player 57".
  std::snprintf(out, sizeof out, playerId != 0 ? "player %d" : "unknown", static_cast<int>(playerId));
}

// The shown clock's last second of a period: the minutes of every period up to it.
int32_t periodEndSeconds(int32_t period) {
  // With 45 minutes in each of the first two rows, period 0 ends at 2700 and period 1 at 5400.
  // Negative lengths count as 0, a period past the table sums all its rows, and a negative period
  // gives 0.
  int32_t minutes = 0;
  for (int32_t row = 0; row <= period && row < MATCH_PERIODS; ++row) minutes += std::max(g_matchPeriods[row].minutes, 0);
  return minutes * 60;
}

// A minute in football's way of counting, from the shown clock's seconds: the first minute is 1.
int32_t minuteOf(int32_t seconds) { return std::max(seconds, 0) / 60 + 1; }

// The sheet is used without a null check; MATCHREPORT_gather makes sure both exist before calling.
void gatherTeam(int32_t side, MatchReportTeam* t) {
  const TeamSheet* sheet = TEAMSHEET_get(side);
  *t = MatchReportTeam{};
  // Falls back from the long name to the short one, and below to "Home" or "Away" in the text
  // language, so the report has a name to print.
  copyName(t->name, hasText(sheet->longName) ? sheet->longName.c_str() : sheet->shortName.c_str());
  if (t->name[0] == '\0')
    copyName(t->name, side == 0 ? Language_GetTextOr(CONSOLE_TEXT_HOME, "Home") : Language_GetTextOr(CONSOLE_TEXT_AWAY, "Away"));
  const int32_t* s = sheet->stats;
  t->goals = s[STAT_GOALS];
  t->shootoutGoals = s[STAT_SHOOTOUT_GOALS];
  t->forfeited = sheet->forfeited != 0;
  t->shots = s[STAT_SHOTS];
  t->shotsOnTarget = s[STAT_SHOTS_ON_TARGET];
  t->possession = STATS_getPossessionPercent(side);
  t->corners = s[STAT_CORNERS];
  t->offsides = s[STAT_OFFSIDES];
  t->fouls = s[STAT_FOULS];
  t->yellowCards = s[STAT_YELLOW_CARDS];
  t->redCards = s[STAT_RED_CARDS];
  t->passes = s[STAT_PASSES];
  t->passesCompleted = s[STAT_PASSES_COMPLETED];
}

// Appends to a bounded buffer and keeps count of what the whole text needs.
struct Writer {
  char* out;
  size_t size;
  size_t length = 0;

  [[gnu::format(printf, 2, 3)]] void Add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Once the text has outgrown the buffer nothing more is written, but vsnprintf with size 0
    // still measures. With size 10 and 8 characters in, adding 5 stores one more and the
    // terminator, and length becomes 13.
    char* at = length < size ? out + length : nullptr;
    const int n = std::vsnprintf(at, at != nullptr ? size - length : 0, format, args);
    va_end(args);
    // A negative result is a formatting error and leaves the length as it was.
    if (n > 0) length += static_cast<size_t>(n);
  }
};

void statRow(Writer& w, int width, const char* label, int32_t home, int32_t away, const char* unit = "") {
  char a[24], b[24];
  // Number and unit are joined first so that the column is right-aligned as one piece, as with
  // "55%".
  std::snprintf(a, sizeof a, "%d%s", static_cast<int>(home), unit);
  std::snprintf(b, sizeof b, "%d%s", static_cast<int>(away), unit);
  w.Add("  %-18s %*s %*s\n", label, width, a, width, b);
}

}  // namespace

bool MATCHREPORT_gather(MatchReport* out) {
  // Refuses before anything is written, so on false the caller's record is unchanged.
  if (out == nullptr || TEAMSHEET_get(0) == nullptr || TEAMSHEET_get(1) == nullptr) return false;
  MatchReport& r = *out;
  r = MatchReport{};
  for (int32_t side = 0; side < 2; ++side) gatherTeam(side, &r.teams[side]);

  const AiMatchState& state = AI_getMatchState();
  int32_t shown = 0, added = 0;
  MATCH_getClock(&shown, &added);
  // Full time needs both a positive checkInt and a state within this range. Otherwise a clock that
  // has moved means the match was left, and one still at zero that it had not begun.
  if (state.checkInt > 0 && state.state >= AI_GS_DRAW && state.state <= AI_GS_FORFEIT)
    r.end = MATCHREPORT_FULL_TIME;
  else if (shown > 0 || added > 0)
    r.end = MATCHREPORT_LEFT;
  else
    r.end = MATCHREPORT_BEFORE_KICKOFF;
  // A clock standing on a whole minute (a period's end, the shoot-out after extra time) is in that
  // minute, not the next.
  r.addedTime = added > 0;
  // The || binds before the ?:, so added time and whole minutes share the first branch: 2700 s
  // gives 45, while 2701 s gives 46. The lower bound of 1 keeps added time in the first minute
  // from showing 0.
  r.minute = r.addedTime || (shown > 0 && shown % 60 == 0) ? std::max(shown / 60, 1) : minuteOf(shown);

  const MatchStats& stats = g_matchStats;
  // Keeps the loop inside the goal array whatever count is stored.
  const int32_t count = std::clamp(stats.goalCount, 0, STATS_GOALS_MAX);
  for (int32_t i = 0; i < count; ++i) {
    const GoalEntry& g = stats.goals[i];
    // Shoot-out goals are left out of the list; the team record carries their number in
    // shootoutGoals.
    if (g.flags & GOAL_SHOOTOUT) continue;
    MatchReportGoal& goal = r.goals[r.goalCount++];
    goal.side = GOAL_creditedSide(&g);
    goal.ownGoal = (g.flags & GOAL_OWN) != 0;
    goal.penalty = (g.flags & GOAL_PENALTY) != 0;
    // A goal at or after its period's end is shown as added time. With an end of 2700, a clock of
    // 2760 gives minute 45 with the added mark, and 2699 gives a plain 45.
    const int32_t end = periodEndSeconds(g.period);
    goal.addedTime = end > 0 && g.clock >= end;
    goal.minute = goal.addedTime ? end / 60 : minuteOf(g.clock);
    // An own goal counts for one side and was scored by a player of the other.
    playerName(goal.scorer, (g.flags & GOAL_SIDE1) ? 1 : 0, g.scorerId);
  }
  return true;
}

// Answers the length of the whole text without its terminator, even when less was stored, so a
// result of size or more means the text was cut.
size_t MATCHREPORT_format(const MatchReport& r, char* out, size_t size) {
  Writer w{out, size};
  if (out != nullptr && size > 0) out[0] = '\0';
  const MatchReportTeam& home = r.teams[0];
  const MatchReportTeam& away = r.teams[1];

  w.Add("\n");
  // Every text comes from the text language; the numbers and names are put into it, never the other
  // way round (a text from a data file is not a format).
  char line[256];
  if (r.end == MATCHREPORT_FULL_TIME) {
    w.Add("%s", Language_GetTextOr(CONSOLE_TEXT_FULL_TIME, "Full time"));
  } else if (r.end == MATCHREPORT_LEFT) {
    char minute[16];
    std::snprintf(minute, sizeof minute, "%d%s'", static_cast<int>(r.minute), r.addedTime ? "+" : "");
    const char* args[] = {minute};
    Language_Format(CONSOLE_TEXT_LEFT_AT, "Match left at {0}", line, sizeof line, args, 1);
    w.Add("%s", line);
  } else {
    w.Add("%s", Language_GetTextOr(CONSOLE_TEXT_LEFT_BEFORE_KICKOFF, "Match left before the kick-off"));
  }
  w.Add(": %s %d - %d %s\n", home.name, static_cast<int>(home.goals), static_cast<int>(away.goals), away.name);
  // The penalties line depends on a goal in the shoot-out; at 0 - 0 it is left out.
  if (home.shootoutGoals > 0 || away.shootoutGoals > 0) {
    char a[16], b[16];
    std::snprintf(a, sizeof a, "%d", static_cast<int>(home.shootoutGoals));
    std::snprintf(b, sizeof b, "%d", static_cast<int>(away.shootoutGoals));
    const char* args[] = {a, b};
    Language_Format(CONSOLE_TEXT_ON_PENALTIES, "{0} - {1} on penalties", line, sizeof line, args, 2);
    w.Add("  %s\n", line);
  }
  for (const MatchReportTeam* t : {&home, &away}) {
    if (!t->forfeited) continue;
    const char* args[] = {t->name};
    Language_Format(CONSOLE_TEXT_FORFEITED, "{0} forfeited the match", line, sizeof line, args, 1);
    w.Add("  %s\n", line);
  }

  // Clamped again because the record comes from the caller and need not have been filled by
  // MATCHREPORT_gather.
  const int32_t goals = std::clamp(r.goalCount, 0, STATS_GOALS_MAX);
  // The longer name sets the column width, so the scorers line up for both teams.
  const int nameWidth = static_cast<int>(std::max(std::strlen(home.name), std::strlen(away.name)));
  if (goals > 0) w.Add("%s:\n", Language_GetTextOr(CONSOLE_TEXT_GOALS, "Goals"));
  for (int32_t i = 0; i < goals; ++i) {
    const MatchReportGoal& g = r.goals[i];
    char minute[16];
    std::snprintf(minute, sizeof minute, "%d%s'", static_cast<int>(g.minute), g.addedTime ? "+" : "");
    // Own goal is tested first, so a goal with both marks is noted as an own goal.
    const char* note = g.ownGoal   ? Language_GetTextOr(CONSOLE_TEXT_OWN_GOAL, "own goal")
                       : g.penalty ? Language_GetTextOr(CONSOLE_TEXT_PENALTY, "penalty")
                                   : nullptr;
    // The team shown is the one credited, so an own goal stands beside a scorer from the other
    // side. Any side but 1 is taken as home, which keeps the index in range.
    w.Add("  %6s  %-*s  %s%s%s%s\n", minute, nameWidth, r.teams[g.side == 1 ? 1 : 0].name, g.scorer,
          note != nullptr ? " (" : "", note != nullptr ? note : "", note != nullptr ? ")" : "");
  }

  // Before the kick-off there are no figures worth a table, so the text ends here.
  if (r.end == MATCHREPORT_BEFORE_KICKOFF) return w.length;
  // At least 9 wide, so that short team names still leave room for entries such as "310/402".
  const int width = std::max(nameWidth, 9);
  w.Add("  %-18s %*s %*s\n", Language_GetTextOr(CONSOLE_TEXT_STATISTICS, "Statistics"), width, home.name, width,
        away.name);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_SHOTS, "Shots"), home.shots, away.shots);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_ON_TARGET, "On target"), home.shotsOnTarget, away.shotsOnTarget);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_POSSESSION, "Possession"), home.possession, away.possession, "%");
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_CORNERS, "Corners"), home.corners, away.corners);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_OFFSIDES, "Offsides"), home.offsides, away.offsides);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_FOULS, "Fouls"), home.fouls, away.fouls);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_YELLOW_CARDS, "Yellow cards"), home.yellowCards, away.yellowCards);
  statRow(w, width, Language_GetTextOr(CONSOLE_TEXT_RED_CARDS, "Red cards"), home.redCards, away.redCards);
  // The row is dropped when neither side has a pass on record, rather than showing 0/0 twice.
  if (home.passes > 0 || away.passes > 0) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%d/%d", static_cast<int>(home.passesCompleted), static_cast<int>(home.passes));
    std::snprintf(b, sizeof b, "%d/%d", static_cast<int>(away.passesCompleted), static_cast<int>(away.passes));
    w.Add("  %-18s %*s %*s\n", Language_GetTextOr(CONSOLE_TEXT_PASSES_COMPLETED, "Passes completed"), width, a, width, b);
  }
  return w.length;
}

namespace {
MatchReportListener g_listener = nullptr;
}

// There is one listener: a new one replaces the old, and null turns the call off.
void MATCHREPORT_setListener(MatchReportListener listener) { g_listener = listener; }

void MATCHREPORT_print() {
  // The record and the text buffer are static and reused, so calls must not overlap and the next
  // call overwrites the record.
  static MatchReport report;
  // Without both team sheets nothing is printed and the listener is not called.
  if (!MATCHREPORT_gather(&report)) return;
  static char text[8192];
  MATCHREPORT_format(report, text, sizeof text);
  std::fputs(text, stdout);
  // Flushed so that the report is out before the listener runs.
  std::fflush(stdout);
  if (g_listener != nullptr) g_listener(report);
}
