// The result printed when the game leaves a match: the two teams, the score, the goals and each team's
// main statistics, as the match itself recorded them in its team sheets and statistics (nothing is
// counted here). Gathering reads the match; formatting works on the gathered record alone, so that it
// can be checked without a match.
#pragma once

#include <cstddef>
#include <cstdint>

#include "match/interface.h"

constexpr int MATCHREPORT_NAME = 48;

struct MatchReportTeam {
  char name[MATCHREPORT_NAME];
  int32_t goals;
  int32_t shootoutGoals;
  bool forfeited;
  int32_t shots, shotsOnTarget, possession, corners, offsides, fouls, yellowCards, redCards;
  int32_t passes, passesCompleted;
};

struct MatchReportGoal {
  int32_t side;     // the side the goal counts for
  int32_t minute;   // on the shown clock, counted from 1
  bool addedTime;   // in the period's added time: minute is the period's last
  bool ownGoal;     // the scorer plays for the other side
  bool penalty;
  char scorer[MATCHREPORT_NAME];
};

enum : int32_t {
  MATCHREPORT_BEFORE_KICKOFF = 0,  // left before the clock started
  MATCHREPORT_LEFT = 1,            // left during play
  MATCHREPORT_FULL_TIME = 2,
};

struct MatchReport {
  int32_t end;       // MATCHREPORT_*
  int32_t minute;    // where the clock stood (from 1), when the match was left during play
  bool addedTime;
  MatchReportTeam teams[2];  // home first
  MatchReportGoal goals[STATS_GOALS_MAX];
  int32_t goalCount;
};

// Fills the record from the match's team sheets, statistics and clock; false (and nothing filled) when
// there are no team sheets.
bool MATCHREPORT_gather(MatchReport* out);
// The report as text, always terminated within size; answers the length the whole text needs (as
// snprintf does), so a larger buffer can be taken.
size_t MATCHREPORT_format(const MatchReport& report, char* out, size_t size);
// Gathers, formats and prints the report on the standard output, then hands it to the listener.
void MATCHREPORT_print();
// Called with the report each time the match is left, after it is printed, while the match's sheets,
// statistics and clock still hold the match (a tool that measures matches reads them then); null
// removes it.
using MatchReportListener = void (*)(const MatchReport& report);
void MATCHREPORT_setListener(MatchReportListener listener);
