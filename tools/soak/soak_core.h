// The soak tool's records and reckoning, apart from the game: one match's figures and their CSV row,
// the worker's result file, the bands, the summary (each figure's mean, spread and band verdict) and the
// SVG plot. Everything here is plain text in and out, so it is checked without playing a match.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace soak {

// The figures counted for each side, in the CSV's column order (each as "home_<name>", "away_<name>").
enum SideFigure : int {
  kGoals,
  kShootoutGoals,
  kShots,
  kOnTarget,
  kPossession,
  kPasses,
  kPassesCompleted,
  kCrosses,
  kTackles,
  kFouls,
  kYellowCards,
  kRedCards,
  kOffsides,
  kCorners,
  kThrowIns,
  kGoalKicks,
  kDirectFreeKicks,
  kIndirectFreeKicks,
  kPenalties,
  kSaves,
  kKickOffs,
  kSideFigures
};
const char* sideFigureName(int figure);

// What became of a match: played to full time, left before it (its clock stood still: a hang), or the
// worker failed (a crash, a sanitizer's report, the time limit, no result).
constexpr const char* kFullTime = "full time";
constexpr const char* kLeftPrefix = "left at ";

struct MatchRow {
  int64_t seed = 0;
  std::string home, away;
  std::string result;
  int32_t side[2][kSideFigures] = {};
  int32_t extraTime = 0, shootout = 0;  // the match had these periods
  int64_t ticks = 0;
  int64_t outOfBounds = 0;  // ticks on which a player or the ball was outside the world's bounds
  // The two machine figures: they differ from run to run, so they are the row's last two columns.
  double wallSeconds = 0;
  double peakMB = 0;
};
// A match that went on after the second half (extra time, a shoot-out) gives football's figures as
// they stood when the second half ended: the bands are figures of two 45-minute halves. The restarts
// taken and the shoot-out goals stay the whole match's, since their bands ask only that they occur.
void takeNormalTimeFigures(MatchRow* row, const int32_t normalTime[2][kSideFigures]);
// The teams of a seed's match: the ordered pairs of distinct teams in turn, seed 1 taking the first. The
// seed, not the match's place in the run, chooses, so that a match of a run plays the same teams when
// its seed is played alone or in another run. Both ids are the only team's when there is one.
std::array<int64_t, 2> pairForSeed(const std::vector<int64_t>& teams, int64_t seed);
bool playedToFullTime(const MatchRow& row);
bool hung(const MatchRow& row);
bool failed(const MatchRow& row);

// The lines of a text without their ends ('\n' or "\r\n"); no empty last line for a text that ends
// with its line end.
std::vector<std::string> lines(const std::string& text);

std::string csvHeader();
std::string csvRow(const MatchRow& row);
// Columns of the header that hold machine figures (the last ones), for comparing two runs.
constexpr int kMachineColumns = 2;
// A row written by csvRow back into a record; false with the reason on a malformed row.
bool parseCsvRow(const std::string& line, MatchRow* row, std::string* why);

// One match as a worker reports it: the row and, for the plot, the pitch, the shots and the possession
// by minute of the shown clock.
struct Shot {
  int side;
  float x, z;  // normalised so that every period plays in one direction
  int kind;    // 0 on target, 1 off target, 2 offside, 3 goal
};
struct MatchResult {
  MatchRow row;
  float halfWidth = 0, halfLength = 0;
  std::vector<Shot> shots;
  std::vector<std::array<int64_t, 2>> possession;  // ticks on the ball of each side, by minute
};
std::string formatResult(const MatchResult& result);
bool parseResult(const std::string& text, MatchResult* result, std::string* why);

// Bands: "figure check [low high]" per line, '#' starts a comment. A mean band holds the figure's mean
// over the matches played; an every band holds each match's value; occurs asks that the figure's total
// over the run be at least one.
enum class Check { kMean, kEvery, kOccurs };
struct Band {
  std::string figure;
  Check check = Check::kMean;
  double low = 0, high = 0;
};
bool parseBands(const std::string& text, std::vector<Band>* bands, std::string* why);

// The summary's figures, each a list of values per match (none where the match does not define it).
bool isFigure(const std::string& name);
std::vector<double> figureValues(const std::string& figure, const MatchRow& row);

struct FigureSummary {
  std::string name;
  int count = 0;  // values
  double mean = 0, spread = 0, min = 0, max = 0, total = 0;
  std::vector<Band> bands;
  std::vector<bool> held;
};
struct Summary {
  int matches = 0, played = 0, hangs = 0, failures = 0;
  std::vector<FigureSummary> figures;
  int bandsHeld = 0, bandsFailed = 0;
};
Summary summarise(const std::vector<MatchRow>& rows, const std::vector<Band>& bands);
std::string formatSummary(const Summary& summary);

// The plot: the band table and, when a match is given, its shot map and possession over time.
std::string plotSvg(const Summary& summary, const MatchResult* match);

}  // namespace soak
