// The soak tool's rows, result files, bands, summary and plot.
#include "tools/soak/soak_core.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

soak::MatchRow Row(int64_t seed, int homeGoals, int awayGoals, int shots, int possession) {
  soak::MatchRow r;
  r.seed = seed;
  r.home = "Home";
  r.away = "Away";
  r.result = soak::kFullTime;
  r.side[0][soak::kGoals] = homeGoals;
  r.side[1][soak::kGoals] = awayGoals;
  r.side[0][soak::kShots] = shots;
  r.side[1][soak::kShots] = shots;
  r.side[0][soak::kOnTarget] = shots / 2;
  r.side[0][soak::kPossession] = possession;
  r.side[1][soak::kPossession] = 100 - possession;
  r.ticks = 280000;
  r.wallSeconds = 12.5;
  r.peakMB = 180.25;
  return r;
}

const soak::FigureSummary& Figure(const soak::Summary& s, const char* name) {
  for (const soak::FigureSummary& f : s.figures)
    if (f.name == name) return f;
  static soak::FigureSummary none;
  ADD_FAILURE() << "no figure " << name;
  return none;
}

TEST(SoakRows, RowAndResultFileReadBackAsWritten) {
  soak::MatchRow r = Row(17, 3, 1, 9, 55);
  r.home = "Name, with \"comma\"";
  r.side[1][soak::kKickOffs] = 4;
  r.shootout = 1;
  r.outOfBounds = 2;
  soak::MatchRow back;
  std::string why;
  ASSERT_TRUE(soak::parseCsvRow(soak::csvRow(r), &back, &why)) << why;
  EXPECT_EQ(soak::csvRow(back), soak::csvRow(r));
  EXPECT_EQ(back.home, r.home);

  soak::MatchResult m;
  m.row = r;
  m.halfWidth = 1680;
  m.halfLength = 2520;
  m.shots = {{0, 100.5f, 2000.0f, 0}, {1, -30.0f, -2400.0f, 3}};
  m.possession = {{10, 20}, {0, 0}, {5, 1}};
  soak::MatchResult parsed;
  ASSERT_TRUE(soak::parseResult(soak::formatResult(m), &parsed, &why)) << why;
  EXPECT_EQ(soak::formatResult(parsed), soak::formatResult(m));
}

TEST(SoakRows, MatchGoingOnAfterTheSecondHalfKeepsItsNinetyMinuteFigures) {
  // 2-2 with 30 shots at 90 minutes; extra time added a goal and 12 shots, a throw-in and a penalty.
  soak::MatchRow r = Row(3, 3, 2, 21, 48);
  r.side[0][soak::kThrowIns] = 41;
  r.side[1][soak::kPenalties] = 1;
  r.side[0][soak::kShootoutGoals] = 4;
  int32_t at90[2][soak::kSideFigures] = {};
  at90[0][soak::kGoals] = 2, at90[1][soak::kGoals] = 2;
  at90[0][soak::kShots] = 15, at90[1][soak::kShots] = 15;
  at90[0][soak::kOnTarget] = 6;
  at90[0][soak::kPossession] = 51, at90[1][soak::kPossession] = 49;
  at90[0][soak::kThrowIns] = 40;
  soak::takeNormalTimeFigures(&r, at90);
  struct Case {
    int side, figure, want;
  };
  for (const Case& c : {Case{0, soak::kGoals, 2}, Case{1, soak::kGoals, 2}, Case{0, soak::kShots, 15},
                        Case{1, soak::kShots, 15}, Case{0, soak::kOnTarget, 6}, Case{0, soak::kPossession, 51},
                        Case{1, soak::kPossession, 49},
                        // The restarts and the shoot-out count over the whole match.
                        Case{0, soak::kThrowIns, 41}, Case{1, soak::kPenalties, 1}, Case{0, soak::kShootoutGoals, 4}})
    EXPECT_EQ(r.side[c.side][c.figure], c.want) << soak::sideFigureName(c.figure) << " of side " << c.side;
}

TEST(SoakRows, DamagedRowsAndResultsAreRefusedWithAReason) {
  soak::MatchResult plain;
  plain.row = Row(1, 0, 0, 1, 50);
  const std::string good = soak::formatResult(plain);
  const std::string row = soak::csvRow(Row(1, 0, 0, 1, 50));
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"", "not a soak result"},
      {"zevo-soak-result 1\nseed,home\n" + row + "\n", "columns are not this tool's"},
      {good + "shot 2 0 0 0\n", "not understood"},                 // a third side
      {good + "possession 5000 1 1\n", "not understood"},          // a minute beyond any match
      {good + "pitch 0 10\n", "not understood"},                   // an empty pitch
      {good.substr(0, good.find(row)) + "1,a,b\n", "columns"},     // a short row
      {good + "shot 0 x 1 0\n", "not understood"},
  };
  for (const Case& c : cases) {
    soak::MatchResult m;
    std::string why;
    EXPECT_FALSE(soak::parseResult(c.text, &m, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
  soak::MatchRow r;
  std::string why;
  std::string bad = row;
  bad.replace(0, 1, "x");
  EXPECT_FALSE(soak::parseCsvRow(bad, &r, &why));
  EXPECT_NE(why.find("seed"), std::string::npos) << why;
}

// A match's teams follow its seed, whatever else the run plays: seed 1 the first ordered pair, and round
// again after the last, so that a seed of a run of 50 played alone (or from --first-seed) meets the same
// teams.
TEST(SoakRows, TheSeedChoosesTheTeams) {
  const std::vector<int64_t> three = {4, 7, 9};  // six ordered pairs
  const struct {
    int64_t seed;
    std::array<int64_t, 2> pair;
  } cases[] = {{1, {4, 7}}, {2, {4, 9}}, {3, {7, 4}}, {6, {9, 7}}, {7, {4, 7}}, {32, {4, 9}}, {0, {9, 7}}};
  for (const auto& c : cases) EXPECT_EQ(soak::pairForSeed(three, c.seed), c.pair) << c.seed;
  EXPECT_EQ(soak::pairForSeed({5, 5}, 3), (std::array<int64_t, 2>{5, 5}));
}

TEST(SoakBands, FileIsReadAndItsErrorsNamed) {
  std::vector<soak::Band> bands;
  std::string why;
  ASSERT_TRUE(soak::parseBands("# comment\n\ngoals mean 1.5 4  # trailing\npenalties occurs\nhangs every 0 0\n", &bands, &why))
      << why;
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].check, soak::Check::kMean);
  EXPECT_EQ(bands[0].low, 1.5);
  EXPECT_EQ(bands[1].check, soak::Check::kOccurs);
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"dribbles mean 1 2\n", "line 1: no figure is called \"dribbles\""},
      {"goals\ngoals mean 4 1\n", "line 1: expected"},
      {"goals mean 4 1\n", "line 1: a band needs two numbers, the low one first"},
      {"goals mean 1 nan\n", "two numbers"},
      {"goals sometimes 1 2\n", "expected"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(soak::parseBands(c.text, &bands, &why)) << c.text;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(SoakSummary, MeansSpreadsAndVerdicts) {
  std::vector<soak::MatchRow> rows = {Row(1, 1, 0, 10, 50), Row(2, 2, 2, 5, 75), Row(3, 0, 0, 0, 40)};
  soak::MatchRow hang = Row(4, 9, 9, 99, 50);
  hang.result = std::string(soak::kLeftPrefix) + "67'";
  soak::MatchRow crash;
  crash.seed = 5;
  crash.result = "signal 11";
  rows.push_back(hang);
  rows.push_back(crash);
  std::vector<soak::Band> bands;
  std::string why;
  ASSERT_TRUE(soak::parseBands("goals mean 1.5 4\nshots mean 15 35\npossession every 30 70\non_target_pct mean 25 50\n"
                               "penalties occurs\nhangs every 0 0\nfailures every 0 0\n",
                               &bands, &why))
      << why;
  const soak::Summary s = soak::summarise(rows, bands);
  EXPECT_EQ(s.matches, 5);
  EXPECT_EQ(s.played, 3);
  EXPECT_EQ(s.hangs, 1);
  EXPECT_EQ(s.failures, 1);
  // Only the matches played to full time count for football's figures: goals 1, 4, 0.
  const soak::FigureSummary& goals = Figure(s, "goals");
  EXPECT_EQ(goals.count, 3);
  EXPECT_NEAR(goals.mean, 5.0 / 3.0, 1e-9);
  EXPECT_NEAR(goals.spread, std::sqrt(((1 - 5.0 / 3) * (1 - 5.0 / 3) + (4 - 5.0 / 3) * (4 - 5.0 / 3) + (5.0 / 3) * (5.0 / 3)) / 2),
              1e-9);
  EXPECT_TRUE(goals.held[0]);
  EXPECT_FALSE(Figure(s, "shots").held[0]);  // 20, 10, 0: mean 10
  // Possession: every side of every match; 75 and 25 break it.
  EXPECT_EQ(Figure(s, "possession").count, 6);
  EXPECT_FALSE(Figure(s, "possession").held[0]);
  // On target is a share of the shots: 5 of 20 and 2 of 10; the match without a shot has none.
  EXPECT_EQ(Figure(s, "on_target_pct").count, 2);
  EXPECT_NEAR(Figure(s, "on_target_pct").mean, 22.5, 1e-9);
  EXPECT_FALSE(Figure(s, "penalties").held[0]);  // none over the run
  EXPECT_FALSE(Figure(s, "hangs").held[0]);
  EXPECT_FALSE(Figure(s, "failures").held[0]);
  EXPECT_EQ(s.bandsHeld, 1);
  EXPECT_EQ(s.bandsFailed, 6);
  const std::string text = soak::formatSummary(s);
  EXPECT_NE(text.find("6 of 7 bands FAILED: shots (mean 15-35), on_target_pct (mean 25-50), possession (every 30-70)"), std::string::npos) << text;

  // A band with no match to judge does not pass.
  const soak::Summary none = soak::summarise({crash}, bands);
  EXPECT_FALSE(Figure(none, "goals").held[0]);
  // Every band held says so.
  std::vector<soak::Band> easy;
  ASSERT_TRUE(soak::parseBands("goals mean 0 10\n", &easy, &why));
  EXPECT_NE(soak::formatSummary(soak::summarise(rows, easy)).find("Every band held (1 bands over 5 matches)"),
            std::string::npos);
}

TEST(SoakPlot, SvgHoldsTheBandsShotsAndPossessionAsEscapedText) {
  std::vector<soak::Band> bands;
  std::string why;
  ASSERT_TRUE(soak::parseBands("goals mean 1.5 4\npenalties occurs\n", &bands, &why));
  soak::MatchResult m;
  m.row = Row(3, 2, 1, 4, 60);
  m.row.home = "A&B <Home>";
  m.halfWidth = 1680;
  m.halfLength = 2520;
  m.shots = {{0, 0, 2000, 3}, {1, 500, -2000, 1}, {0, -200, 2400, 2}};
  m.possession = {{30, 20}, {10, 40}};
  const std::string svg = soak::plotSvg(soak::summarise({m.row}, bands), &m);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_NE(svg.find("A&amp;B &lt;Home&gt;"), std::string::npos);
  EXPECT_EQ(svg.find("<Home>"), std::string::npos);
  EXPECT_NE(svg.find("stroke-dasharray=\"2,2\""), std::string::npos);  // the offside shot
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find("FAILED"), std::string::npos);  // no penalty in one match
  // Without a match only the band table is drawn.
  EXPECT_EQ(soak::plotSvg(soak::summarise({m.row}, bands), nullptr).find("<polyline"), std::string::npos);
}

}  // namespace
