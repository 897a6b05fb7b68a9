/*
 * Turns records of simulated football matches into text and back, and judges a run of them against
 * expected bands. One match travels as a result text: a marker line, the CSV header, the row, then
 * pitch, shot and possession lines, which formatResult writes and parseResult reads. summarise
 * takes rows plus the bands from parseBands, draws each figure's values from one table of
 * functions, and hands a Summary to formatSummary for a text table or plotSvg for a drawing. The
 * parsers return false with a reason and fill their output only on success, so a caller's old
 * value survives bad input.
 */
#include "tools/soak/soak_core.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace soak {

namespace {

// Indexed by the side figure constants, so the order here must match theirs. The names also become
// CSV column names, which means that renaming one changes the header parseResult compares against.
constexpr const char* kSideFigureNames[kSideFigures] = {
    "goals",   "shootout_goals", "shots",     "on_target",    "possession",   "passes",          "passes_completed",
    "crosses", "tackles",        "fouls",     "yellow_cards", "red_cards",    "offsides",        "corners",
    "throw_ins", "goal_kicks",   "direct_free_kicks", "indirect_free_kicks", "penalties", "saves", "kick_offs"};

// First line of a result text, compared whole, so a change to this string makes earlier result
// files unreadable.
constexpr const char* kResultMagic = "zevo-soak-result 1";

// Walks the line once with a flag for being inside quotes, where commas are plain text. The line
// "a ""b""",c gives the two fields a "b" and c. An empty line still gives one empty field, because
// the list starts with one.
std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A doubled quote must be tested before a single one; otherwise its first half would end the
      // quoted part.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The inverse of splitCsv for one field: text holding a comma, quote or newline is wrapped in
// quotes and its own quotes are doubled. Other text goes out unchanged.
std::string csvText(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Accepts the text only if all of it is a decimal integer within low and high, both included. On
// failure *out keeps its value.
bool toInteger(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  if (text.empty()) return false;
  // strtoll sets errno on overflow but does not clear it on success, so a stale error would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // The end pointer test refuses trailing characters, such as 12x, and text with no digits, where
  // strtoll stops at the start.
  if (errno != 0 || end == nullptr || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

bool toNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also reads inf and nan, and gives infinity for numbers too large. Letting these through
  // would spoil the band comparisons and the drawing's coordinates.
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

std::string format(const char* fmt, double value) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

// A number as short as it reads: no trailing zeros.
std::string shortNumber(double v) {
  // Two decimals first, then the zeros and a bare point come off: 2.50 becomes 2.5 and 100.00
  // becomes 100. The point stops the zero stripping, so the zeros of 100 itself stay.
  std::string s = format("%.2f", v);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.001 prints as -0.00 and would be left as -0.
  return s == "-0" ? "0" : s;
}

// Splits on runs of spaces, tabs and carriage returns, so leading, trailing and repeated blanks
// give no empty words, and a blank line gives an empty list.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}


int32_t total(const MatchRow& r, int figure) { return r.side[0][figure] + r.side[1][figure]; }

// The summary's figures. A football figure is defined only for a match played to full time; the run's
// own figures (hangs, failures, bounds, ticks, machine figures) for every match they apply to.
struct FigureDef {
  const char* name;
  // Returns the match's contribution: no value when the figure does not apply, one as a rule, two
  // where each side counts by itself. The lambdas in the table capture nothing, which lets them
  // convert to this plain function pointer.
  std::vector<double> (*values)(const MatchRow& r);
};

std::vector<double> one(double v) { return {v}; }
// A percentage, 30 of 40 giving 75. With a whole of zero there is no value at all instead of 0, so
// a match without shots does not pull down the mean of on_target_pct.
std::vector<double> share(int32_t part, int32_t whole) {
  return whole > 0 ? std::vector<double>{100.0 * part / whole} : std::vector<double>{};
}

// Wraps an expression on r so that a match not played to full time gives no value. An argument
// with commas inside braces needs its own parentheses, as in the possession entry, because the
// preprocessor splits at commas that only braces enclose.
#define PLAYED(expr) [](const MatchRow& r) { return playedToFullTime(r) ? (expr) : std::vector<double>{}; }
// The one list of figures: band files may name just these, and summarise reports them in this
// order. A new entry is picked up by the lookup, the summary and the plot without other changes,
// apart from any new column its data needs.
const FigureDef kFigures[] = {
    {"goals", PLAYED(one(total(r, kGoals)))},
    {"shots", PLAYED(one(total(r, kShots)))},
    {"on_target_pct", PLAYED(share(total(r, kOnTarget), total(r, kShots)))},
    {"passes", PLAYED(one(total(r, kPasses)))},
    {"pass_completion_pct", PLAYED(share(total(r, kPassesCompleted), total(r, kPasses)))},
    {"possession", PLAYED((std::vector<double>{double(r.side[0][kPossession]), double(r.side[1][kPossession])}))},
    {"corners", PLAYED(one(total(r, kCorners)))},
    {"fouls", PLAYED(one(total(r, kFouls)))},
    {"offsides", PLAYED(one(total(r, kOffsides)))},
    {"yellow_cards", PLAYED(one(total(r, kYellowCards)))},
    {"red_cards", PLAYED(one(total(r, kRedCards)))},
    {"crosses", PLAYED(one(total(r, kCrosses)))},
    {"tackles", PLAYED(one(total(r, kTackles)))},
    {"saves", PLAYED(one(total(r, kSaves)))},
    {"kick_offs", PLAYED(one(total(r, kKickOffs)))},
    {"throw_ins", PLAYED(one(total(r, kThrowIns)))},
    {"goal_kicks", PLAYED(one(total(r, kGoalKicks)))},
    {"direct_free_kicks", PLAYED(one(total(r, kDirectFreeKicks)))},
    {"indirect_free_kicks", PLAYED(one(total(r, kIndirectFreeKicks)))},
    {"penalties", PLAYED(one(total(r, kPenalties)))},
    {"extra_time", PLAYED(one(r.extraTime))},
    {"shootout", PLAYED(one(r.shootout))},
    {"hangs", [](const MatchRow& r) { return failed(r) ? std::vector<double>{} : one(hung(r) ? 1 : 0); }},
    {"failures", [](const MatchRow& r) { return one(failed(r) ? 1 : 0); }},
    {"out_of_bounds", [](const MatchRow& r) { return failed(r) ? std::vector<double>{} : one(double(r.outOfBounds)); }},
    {"ticks", PLAYED(one(double(r.ticks)))},
    {"wall_s", PLAYED(one(r.wallSeconds))},
    {"peak_mb", PLAYED(one(r.peakMB))},
};
#undef PLAYED

const char* checkName(Check c) { return c == Check::kMean ? "mean" : c == Check::kEvery ? "every" : "occurs"; }

std::string bandText(const Band& b) {
  if (b.check == Check::kOccurs) return "occurs";
  return std::string(checkName(b.check)) + " " + shortNumber(b.low) + "-" + shortNumber(b.high);
}

// Judges one band on the figures summarise has just worked out. The limits are inclusive. A mean
// band looks at the average alone, so a single wild match can pass it, while an every band fails
// on the first value outside.
bool holds(const Band& b, const FigureSummary& f, const std::vector<double>& values) {
  // Settled before the empty test, since it asks only whether the sum over the run reaches 1.
  if (b.check == Check::kOccurs) return f.total >= 1;
  if (values.empty()) return false;  // nothing to judge is no pass
  if (b.check == Check::kMean) return f.mean >= b.low && f.mean <= b.high;
  for (double v : values)
    if (v < b.low || v > b.high) return false;
  return true;
}

}  // namespace

// Splits at newlines and drops a carriage return at each line's end, so files with Windows line
// endings read the same.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test includes start equal to the size, so the text after the last newline is taken even
  // when it is empty.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    if (!out.back().empty() && out.back().back() == '\r') out.back().pop_back();
    start = end + 1;
  }
  // Removes the empty piece left by a final newline: "a\nb\n" gives two lines, and empty text
  // gives none. Only one is removed, so further blank lines at the end remain.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

const char* sideFigureName(int figure) { return figure >= 0 && figure < kSideFigures ? kSideFigureNames[figure] : ""; }

namespace {

// Whether a side figure is football's figure at 90 minutes rather than the whole match's.
bool countedOverNormalTime(int figure) {
  switch (figure) {
    case kShootoutGoals:
    case kThrowIns:
    case kGoalKicks:
    case kDirectFreeKicks:
    case kIndirectFreeKicks:
    case kPenalties:
    case kKickOffs:
      return false;
    // A newly added side figure lands here and is counted over normal time unless it is listed
    // above.
    default:
      return true;
  }
}

}  // namespace

// Overwrites the chosen figures of both sides with the counts in normalTime. The row must already
// hold its whole-match figures, because the ones not chosen, such as throw-ins and penalties, are
// left as they are.
void takeNormalTimeFigures(MatchRow* row, const int32_t normalTime[2][kSideFigures]) {
  for (int s = 0; s < 2; ++s)
    for (int f = 0; f < kSideFigures; ++f)
      if (countedOverNormalTime(f)) row->side[s][f] = normalTime[s][f];
}

// Lists the ordered pairs of different teams and picks one by seed, so a seed gives the same
// fixture whenever the team list is the same. Teams 1, 2, 3 give six pairs: seed 1 is 1 against 2,
// seed 3 is 2 against 1, and seed 7 starts over.
std::array<int64_t, 2> pairForSeed(const std::vector<int64_t>& teams, int64_t seed) {
  std::vector<std::array<int64_t, 2>> pairs;
  for (int64_t h : teams)
    for (int64_t a : teams)
      if (h != a) pairs.push_back({h, a});
  if (pairs.empty()) {
    // With no two different teams, the sole team plays itself; an empty list gives 0 for both
    // sides.
    const int64_t only = teams.empty() ? 0 : teams.front();
    return {only, only};
  }
  const int64_t n = static_cast<int64_t>(pairs.size());
  // The remainder of a negative number is negative in C++, so n is added before the second
  // remainder. With six pairs, seed 0 gives -1, then 5, the last pair.
  return pairs[static_cast<size_t>(((seed - 1) % n + n) % n)];
}

bool playedToFullTime(const MatchRow& row) { return row.result == kFullTime; }
// rfind from position 0 can match only at the start, which makes this a prefix test without
// searching the rest of the string.
bool hung(const MatchRow& row) { return row.result.rfind(kLeftPrefix, 0) == 0; }
// Whatever is neither full time nor a hang counts as failed, so an unknown result text ends up
// here.
bool failed(const MatchRow& row) { return !playedToFullTime(row) && !hung(row); }

// Fixes the column order: four leading columns, a home and away pair for each side figure, then
// six of the match's own. csvRow and parseCsvRow follow the same order and must change together
// with it.
std::string csvHeader() {
  std::string h = "seed,home,away,result";
  for (int f = 0; f < kSideFigures; ++f) {
    h += std::string(",home_") + kSideFigureNames[f];
    h += std::string(",away_") + kSideFigureNames[f];
  }
  return h + ",extra_time,shootout,ticks,out_of_bounds,wall_s,peak_mb";
}

std::string csvRow(const MatchRow& r) {
  std::string s = std::to_string(r.seed) + "," + csvText(r.home) + "," + csvText(r.away) + "," + csvText(r.result);
  for (int f = 0; f < kSideFigures; ++f) s += "," + std::to_string(r.side[0][f]) + "," + std::to_string(r.side[1][f]);
  s += "," + std::to_string(r.extraTime) + "," + std::to_string(r.shootout) + "," + std::to_string(r.ticks) + "," +
       std::to_string(r.outOfBounds);
  // Wall time keeps two decimals and memory one, so a row read back holds the rounded values.
  return s + "," + format("%.2f", r.wallSeconds) + "," + format("%.1f", r.peakMB);
}

// Reads the columns in csvHeader's order into a local row and copies it out at the end.
bool parseCsvRow(const std::string& line, MatchRow* row, std::string* why) {
  const std::vector<std::string> f = splitCsv(line);
  const size_t expected = 4 + 2 * kSideFigures + 6;
  // Every later index into f relies on this exact count.
  if (f.size() != expected) {
    *why = "the row has " + std::to_string(f.size()) + " columns, not " + std::to_string(expected);
    return false;
  }
  MatchRow r;
  int64_t v = 0;
  size_t i = 0;
  // Reads the column at i into v and steps on only when it is good, so on failure i still names
  // the bad column, reported counting from 1.
  auto integer = [&](int64_t low, int64_t high, const char* what) {
    if (toInteger(f[i], low, high, &v)) {
      ++i;
      return true;
    }
    *why = std::string("column ") + std::to_string(i + 1) + " (" + what + ") is not a number in range: \"" + f[i] + "\"";
    return false;
  };
  if (!integer(INT64_MIN, INT64_MAX, "seed")) return false;
  r.seed = v;
  r.home = f[i++];
  r.away = f[i++];
  r.result = f[i++];
  for (int k = 0; k < kSideFigures; ++k)
    for (int s = 0; s < 2; ++s) {
      if (!integer(INT32_MIN, INT32_MAX, kSideFigureNames[k])) return false;
      r.side[s][k] = static_cast<int32_t>(v);
    }
  if (!integer(0, 1, "extra_time")) return false;
  r.extraTime = static_cast<int32_t>(v);
  if (!integer(0, 1, "shootout")) return false;
  r.shootout = static_cast<int32_t>(v);
  if (!integer(0, INT64_MAX, "ticks")) return false;
  r.ticks = v;
  if (!integer(0, INT64_MAX, "out_of_bounds")) return false;
  r.outOfBounds = v;
  if (!toNumber(f[i], &r.wallSeconds) || !toNumber(f[i + 1], &r.peakMB)) {
    *why = "the machine figures are not numbers";
    return false;
  }
  *row = r;
  return true;
}

std::string formatResult(const MatchResult& m) {
  std::string s = std::string(kResultMagic) + "\n" + csvHeader() + "\n" + csvRow(m.row) + "\n";
  s += "pitch " + format("%.1f", m.halfWidth) + " " + format("%.1f", m.halfLength) + "\n";
  for (const Shot& shot : m.shots)
    s += "shot " + std::to_string(shot.side) + " " + format("%.1f", shot.x) + " " + format("%.1f", shot.z) + " " +
         std::to_string(shot.kind) + "\n";
  for (size_t minute = 0; minute < m.possession.size(); ++minute)
    s += "possession " + std::to_string(minute) + " " + std::to_string(m.possession[minute][0]) + " " +
         std::to_string(m.possession[minute][1]) + "\n";
  return s;
}

// Checks the marker and the exact header before the row, since columns in another order could
// still parse as numbers and land in the wrong figures. The lines after the row may come in any
// order, and any line not recognised fails the whole text.
bool parseResult(const std::string& text, MatchResult* out, std::string* why) {
  const std::vector<std::string> all = lines(text);
  if (all.size() < 3 || all[0] != kResultMagic) {
    *why = "not a soak result (its first line is not \"" + std::string(kResultMagic) + "\")";
    return false;
  }
  if (all[1] != csvHeader()) {
    *why = "its columns are not this tool's";
    return false;
  }
  MatchResult m;
  if (!parseCsvRow(all[2], &m.row, why)) return false;
  // Caps what a damaged file can make the parser allocate; the minute limit matters most, as one
  // line's index sets the size of the possession list.
  constexpr size_t kMaxMinutes = 1000, kMaxShots = 10000;
  for (size_t n = 3; n < all.size(); ++n) {
    const std::vector<std::string> w = words(all[n]);
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    double a = 0, b = 0;
    int64_t i = 0, j = 0, k = 0;
    // Both halves must be above zero because shotMap divides by them. If the line is repeated, the
    // last one counts.
    if (w.size() == 3 && w[0] == "pitch" && toNumber(w[1], &a) && toNumber(w[2], &b) && a > 0 && b > 0) {
      m.halfWidth = static_cast<float>(a);
      m.halfLength = static_cast<float>(b);
    } else if (w.size() == 5 && w[0] == "shot" && toInteger(w[1], 0, 1, &i) && toNumber(w[2], &a) &&
               toNumber(w[3], &b) && toInteger(w[4], 0, 3, &k)) {
      if (m.shots.size() >= kMaxShots) {
        *why = where + "more than " + std::to_string(kMaxShots) + " shots";
        return false;
      }
      m.shots.push_back({static_cast<int>(i), static_cast<float>(a), static_cast<float>(b), static_cast<int>(k)});
    } else if (w.size() == 4 && w[0] == "possession" && toInteger(w[1], 0, kMaxMinutes - 1, &k) &&
               toInteger(w[2], 0, INT64_MAX, &i) && toInteger(w[3], 0, INT64_MAX, &j)) {
      // Minutes may be missing or out of order. If minute 3 comes first, minutes 0 to 2 are filled
      // with zeros, which possessionChart later skips. A repeated minute replaces the earlier one.
      if (static_cast<size_t>(k) >= m.possession.size()) m.possession.resize(static_cast<size_t>(k) + 1, {0, 0});
      m.possession[static_cast<size_t>(k)] = {i, j};
    } else {
      *why = where + "not understood: \"" + all[n] + "\"";
      return false;
    }
  }
  *out = m;
  return true;
}

// One band a line, with everything after # ignored. A figure may have several bands, and each is
// judged by itself.
bool parseBands(const std::string& text, std::vector<Band>* bands, std::string* why) {
  std::vector<Band> out;
  const std::vector<std::string> all = lines(text);
  for (size_t n = 0; n < all.size(); ++n) {
    std::string line = all[n];
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const std::vector<std::string> w = words(line);
    // Blank and comment lines are skipped but still counted in n, so the line numbers in messages
    // match the file.
    if (w.empty()) continue;
    const std::string where = "line " + std::to_string(n + 1) + ": ";
    Band b;
    b.figure = w[0];
    // Refused here because summarise matches bands by name and would silently ignore one for an
    // unknown figure.
    if (!isFigure(b.figure)) {
      *why = where + "no figure is called \"" + b.figure + "\"";
      return false;
    }
    if (w.size() == 2 && w[1] == "occurs") {
      b.check = Check::kOccurs;
    } else if (w.size() == 4 && (w[1] == "mean" || w[1] == "every")) {
      b.check = w[1] == "mean" ? Check::kMean : Check::kEvery;
      if (!toNumber(w[2], &b.low) || !toNumber(w[3], &b.high) || b.low > b.high) {
        *why = where + "a band needs two numbers, the low one first";
        return false;
      }
    } else {
      *why = where + "expected \"figure mean|every low high\" or \"figure occurs\"";
      return false;
    }
    out.push_back(b);
  }
  *bands = out;
  return true;
}

bool isFigure(const std::string& name) {
  for (const FigureDef& d : kFigures)
    if (name == d.name) return true;
  return false;
}

std::vector<double> figureValues(const std::string& figure, const MatchRow& row) {
  for (const FigureDef& d : kFigures)
    if (figure == d.name) return d.values(row);
  return {};
}

// Counts the outcomes first, then gathers each figure's values over all the rows and judges its
// bands. Values are pooled, so possession contributes two for each full match and its count is not
// the number of matches.
Summary summarise(const std::vector<MatchRow>& rows, const std::vector<Band>& bands) {
  Summary s;
  s.matches = static_cast<int>(rows.size());
  for (const MatchRow& r : rows) {
    if (playedToFullTime(r)) ++s.played;
    if (hung(r)) ++s.hangs;
    if (failed(r)) ++s.failures;
  }
  for (const FigureDef& d : kFigures) {
    FigureSummary f;
    f.name = d.name;
    std::vector<double> values;
    for (const MatchRow& r : rows)
      for (double v : d.values(r)) values.push_back(v);
    f.count = static_cast<int>(values.size());
    // Guards the division by the count and the dereference of min_element, which returns the end
    // iterator on an empty list.
    if (!values.empty()) {
      f.min = *std::min_element(values.begin(), values.end());
      f.max = *std::max_element(values.begin(), values.end());
      for (double v : values) f.total += v;
      f.mean = f.total / f.count;
      double squares = 0;
      for (double v : values) squares += (v - f.mean) * (v - f.mean);
      // The sample standard deviation, dividing by one less than the count: values 1, 2, 3 have
      // mean 2, squares 2 and spread 1. A single value would divide by zero, so it gets 0.
      f.spread = f.count > 1 ? std::sqrt(squares / (f.count - 1)) : 0.0;
    }
    for (const Band& b : bands) {
      if (b.figure != f.name) continue;
      const bool ok = holds(b, f, values);
      f.bands.push_back(b);
      // held runs parallel to bands; formatSummary and bandTable read both with the same index.
      f.held.push_back(ok);
      ++(ok ? s.bandsHeld : s.bandsFailed);
    }
    s.figures.push_back(f);
  }
  return s;
}

std::string formatSummary(const Summary& s) {
  std::string out = "Soak summary: " + std::to_string(s.matches) + " matches, " + std::to_string(s.played) +
                    " played to full time, " + std::to_string(s.hangs) + " left before it (hang), " +
                    std::to_string(s.failures) + " failed\n";
  char line[256];
  std::snprintf(line, sizeof line, "%-20s %6s %10s %10s %10s %10s  %-18s %s\n", "figure", "values", "mean", "spread",
                "min", "max", "band", "verdict");
  out += line;
  std::string failedNames;
  for (const FigureSummary& f : s.figures) {
    // A figure without bands still gets one row. One with several prints its numbers on the first
    // row only, and the others show just band and verdict.
    const size_t rows = std::max<size_t>(f.bands.size(), 1);
    for (size_t i = 0; i < rows; ++i) {
      const bool banded = i < f.bands.size();
      const std::string band = banded ? bandText(f.bands[i]) : "-";
      const char* verdict = !banded ? "" : f.held[i] ? "held" : "FAILED";
      if (i == 0)
        std::snprintf(line, sizeof line, "%-20s %6d %10.2f %10.2f %10.2f %10.2f  %-18s %s\n", f.name.c_str(), f.count,
                      f.mean, f.spread, f.min, f.max, band.c_str(), verdict);
      else
        std::snprintf(line, sizeof line, "%-20s %6s %10s %10s %10s %10s  %-18s %s\n", "", "", "", "", "", "",
                      band.c_str(), verdict);
      out += line;
      // Collected while the table is built, so the closing line can name each failed band without
      // a second pass.
      if (banded && !f.held[i]) failedNames += (failedNames.empty() ? "" : ", ") + f.name + " (" + band + ")";
    }
  }
  const int bands = s.bandsHeld + s.bandsFailed;
  if (s.bandsFailed == 0)
    out += "Every band held (" + std::to_string(bands) + " bands over " + std::to_string(s.matches) + " matches)\n";
  else
    out += std::to_string(s.bandsFailed) + " of " + std::to_string(bands) + " bands FAILED: " + failedNames + "\n";
  return out;
}

// ---------------------------------------------------------------------------------------------------
// The plot

namespace {

std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string num(double v) { return format("%.1f", v); }

// The string s is escaped, so team names may hold & or <. extra goes in as it is and must already
// be well-formed attributes.
std::string text(double x, double y, const std::string& s, const char* extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + extra + ">" + escapeXml(s) + "</text>\n";
}

std::string rect(double x, double y, double w, double h, const char* style) {
  // SVG treats a negative width or height as an error, so both are held at zero or more.
  return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(std::max(w, 0.0)) + "\" height=\"" +
         num(std::max(h, 0.0)) + "\" " + style + "/>\n";
}

std::string lineSvg(double x1, double y1, double x2, double y2, const char* style) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
         style + "/>\n";
}

constexpr double kWidth = 900;
constexpr double kRowHeight = 22;

// One row per band: the band as a green stretch on the figure's own scale, the matches' range as a line
// and the mean as a dot; an occurs band as its total.
std::string bandTable(const Summary& s, double* y) {
  std::string out = text(20, *y, "Bands", "font-size=\"18\" font-weight=\"bold\"");
  *y += 12;
  const double scaleX = 330, scaleW = 400;
  for (const FigureSummary& f : s.figures) {
    for (size_t i = 0; i < f.bands.size(); ++i) {
      const Band& b = f.bands[i];
      *y += kRowHeight;
      const char* colour = f.held[i] ? "#2a7d2a" : "#c0392b";
      out += text(20, *y, f.name);
      out += text(180, *y, bandText(b), "fill=\"#555\"");
      out += text(760, *y, f.held[i] ? "held" : "FAILED", (std::string("fill=\"") + colour + "\" font-weight=\"bold\"").c_str());
      if (b.check == Check::kOccurs) {
        out += text(scaleX, *y, "total " + shortNumber(f.total) + " over " + std::to_string(s.matches) + " matches");
        // An occurs band has no low and high to draw a scale from.
        continue;
      }
      // The scale starts at 0 and leaves a quarter above the band, or more if a match went higher.
      // A band of 2-4 with a largest value of 3 gives 5, so the green runs from 490 to 650. The
      // floor of 1 keeps the division below from being by zero.
      const double top = std::max({b.high * 1.25, f.max, 1.0});
      auto at = [&](double v) { return scaleX + scaleW * std::clamp(v / top, 0.0, 1.0); };
      out += lineSvg(scaleX, *y - 5, scaleX + scaleW, *y - 5, "stroke=\"#ccc\"");
      out += rect(at(b.low), *y - 12, at(b.high) - at(b.low), 14, "fill=\"#bfe3bf\"");
      if (f.count > 0) {
        out += lineSvg(at(f.min), *y - 5, at(f.max), *y - 5, (std::string("stroke=\"") + colour + "\" stroke-width=\"2\"").c_str());
        out += "<circle cx=\"" + num(at(f.mean)) + "\" cy=\"" + num(*y - 5) + "\" r=\"5\" fill=\"" + colour + "\"/>\n";
      }
      out += text(scaleX + scaleW + 4, *y, shortNumber(top), "font-size=\"10\" fill=\"#888\"");
    }
  }
  *y += 30;
  return out;
}

std::string shotMap(const MatchResult& m, double* y) {
  const MatchRow& r = m.row;
  std::string out = text(20, *y, "Seed " + std::to_string(r.seed) + ": " + r.home + " " + std::to_string(r.side[0][kGoals]) +
                                     " - " + std::to_string(r.side[1][kGoals]) + " " + r.away + " (" + r.result + ")",
                         "font-size=\"18\" font-weight=\"bold\"");
  *y += 14;
  // The pitch lies along the drawing: its length across, its width down.
  const double w = 600, h = m.halfLength > 0 ? w * m.halfWidth / m.halfLength : 400, x0 = 20, y0 = *y;
  // Moves a pitch coordinate, measured from the centre, to the drawing: z of 0 lands at 320, the
  // halfway line, and z of halfLength at 620, the right edge. x is mapped down the page in the
  // same way.
  auto px = [&](double z) { return x0 + w * (z / (2 * m.halfLength) + 0.5); };
  auto py = [&](double x) { return y0 + h * (x / (2 * m.halfWidth) + 0.5); };
  out += rect(x0, y0, w, h, "fill=\"#dcefd6\" stroke=\"#4a7d3a\" stroke-width=\"2\"");
  out += lineSvg(x0 + w / 2, y0, x0 + w / 2, y0 + h, "stroke=\"#4a7d3a\"");
  const char* colours[2] = {"#c0392b", "#2c5aa0"};
  int counts[2] = {0, 0};
  // px and py divide by these, so without pitch sizes no shots are placed.
  if (m.halfLength > 0 && m.halfWidth > 0) {
    for (const Shot& s : m.shots) {
      const char* c = colours[s.side == 1 ? 1 : 0];
      ++counts[s.side == 1 ? 1 : 0];
      // Kind 3 is filled in the side's colour and drawn larger, 0 is white, and 1 and 2 stay open,
      // with 2 also dashed, in line with the legend below.
      const std::string fill = s.kind == 3 ? c : s.kind == 0 ? "#ffffff" : "none";
      const char* dash = s.kind == 2 ? " stroke-dasharray=\"2,2\"" : "";
      out += "<circle cx=\"" + num(px(s.z)) + "\" cy=\"" + num(py(s.x)) + "\" r=\"" + (s.kind == 3 ? "7" : "5") +
             "\" fill=\"" + fill + "\" stroke=\"" + c + "\" stroke-width=\"2\"" + dash + "/>\n";
    }
  }
  out += text(x0 + w + 20, y0 + 20, r.home + ": " + std::to_string(counts[0]) + " shots", "fill=\"#c0392b\"");
  out += text(x0 + w + 20, y0 + 40, r.away + ": " + std::to_string(counts[1]) + " shots", "fill=\"#2c5aa0\"");
  out += text(x0 + w + 20, y0 + 70, "filled: goal", "font-size=\"11\"");
  out += text(x0 + w + 20, y0 + 85, "white: on target", "font-size=\"11\"");
  out += text(x0 + w + 20, y0 + 100, "open: off target", "font-size=\"11\"");
  out += text(x0 + w + 20, y0 + 115, "dashed: offside", "font-size=\"11\"");
  *y = y0 + h + 40;
  return out;
}

// Plots the home side's share of each minute's two counts, so the away share is what remains above
// the line.
std::string possessionChart(const MatchResult& m, double* y) {
  std::string out = text(20, *y, "Possession by minute (" + m.row.home + ")", "font-size=\"18\" font-weight=\"bold\"");
  *y += 14;
  const double x0 = 40, y0 = *y, w = 780, h = 160;
  out += rect(x0, y0, w, h, "fill=\"none\" stroke=\"#888\"");
  out += lineSvg(x0, y0 + h / 2, x0 + w, y0 + h / 2, "stroke=\"#bbb\" stroke-dasharray=\"4,3\"");
  out += text(4, y0 + 10, "100%", "font-size=\"10\"");
  out += text(4, y0 + h / 2 + 4, "50%", "font-size=\"10\"");
  out += text(4, y0 + h, "0%", "font-size=\"10\"");
  const size_t minutes = m.possession.size();
  std::string points;
  for (size_t i = 0; i < minutes; ++i) {
    const int64_t all = m.possession[i][0] + m.possession[i][1];
    // A minute with no possession has no share. Leaving it out avoids dividing by zero, and the
    // line runs straight across the gap.
    if (all <= 0) continue;
    const double share = static_cast<double>(m.possession[i][0]) / static_cast<double>(all);
    // The first minute sits at the left edge and the last at the right; a lone minute goes in the
    // middle, where the division would otherwise be by zero.
    const double x = x0 + w * (minutes > 1 ? static_cast<double>(i) / static_cast<double>(minutes - 1) : 0.5);
    // SVG's y grows downwards, so the share is turned over: 0.6 lies 64 below the top of the 160
    // high box.
    points += num(x) + "," + num(y0 + h * (1 - share)) + " ";
  }
  if (!points.empty()) out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"2\"/>\n";
  out += text(x0, y0 + h + 16, "minute 1", "font-size=\"10\"");
  out += text(x0 + w - 60, y0 + h + 16, "minute " + std::to_string(minutes), "font-size=\"10\"");
  *y = y0 + h + 40;
  return out;
}

}  // namespace

// The match is optional: with null the drawing holds only the title and the band table.
std::string plotSvg(const Summary& s, const MatchResult* match) {
  double y = 30;
  std::string body = text(20, y, "Soak: " + std::to_string(s.matches) + " matches, " + std::to_string(s.bandsHeld) +
                                     " bands held, " + std::to_string(s.bandsFailed) + " failed",
                          "font-size=\"20\" font-weight=\"bold\"");
  y += 20;
  body += bandTable(s, &y);
  if (match != nullptr) {
    body += shotMap(*match, &y);
    body += possessionChart(*match, &y);
  }
  // Put together last, because the height of the image and of its white background is where y
  // ended up. The background comes before the body so that it lies underneath.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         num(kWidth) + "\" height=\"" + num(y) + "\" font-family=\"sans-serif\" font-size=\"13\">\n" +
         rect(0, 0, kWidth, y, "fill=\"#ffffff\"") + body + "</svg>\n";
}

}  // namespace soak
