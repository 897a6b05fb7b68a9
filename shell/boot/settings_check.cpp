/*
 * Decides whether a run's settings let the game start, and prints the usage text. While the
 * settings files load, an observer on the settings store marks each command-line argument whose
 * key gets written. The later check of the command line uses those marks to accept names that have
 * no declaration, so the noting must start before the load and end before that check. Bad
 * command-line values and unknown names are counted and stop the start, while bad values from
 * files only bring warnings. A second round, once the database and the texts are available, tests
 * teams, squads, the report folder and the language. Every refusal ends in the same shared exit
 * code, which the caller reads back after a false answer.
 */
#include "shell/boot/settings_check.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "database/computed.h"
#include "database/holders.h"
#include "database/query.h"
#include "foundation/system/debugstats.h"
#include "foundation/tunables/game_keys.h"
#include "host/os/files.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/tunables/sources.h"
#include "platform/core/sys.h"
#include "shell/boot/boot.h"
#include "shell/boot/config.h"
#include "shell/language/language.h"

namespace {

// Keeps the general code 1 until a refusal stores its own, so a start that fails for any other
// reason needs no call to the setter.
int g_startFailureCode = SHELL_EXIT_FAILED_START;

// Changes ASCII letters only, whatever the locale; every other byte passes through as it is.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name of an argument, upper-cased as the settings parser stores it, in out; false when it has none
// or it does not fit.
bool argumentName(const char* argument, char* out, size_t size) {
  // Nothing is written to out on a false answer, so a caller must not read the buffer then.
  if (argument == nullptr || size == 0) return false;
  // One leading "-" is dropped and no more: "-half_seconds=120" gives HALF_SECONDS.
  const char* name = argument[0] == '-' ? argument + 1 : argument;
  const char* equals = std::strchr(name, '=');
  const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
  // A length equal to size is refused too, because the terminator needs the last place.
  if (length == 0 || length >= size) return false;
  for (size_t i = 0; i < length; ++i) out[i] = upper(name[i]);
  out[length] = '\0';
  return true;
}

// The text after "=", or null when the argument has none.
const char* argumentValue(const char* argument) {
  // The answer points into the argument itself. "KEY=" gives an empty text, which is not the same
  // as null, and "KEY=a=b" gives "a=b" since the first "=" counts.
  const char* equals = argument != nullptr ? std::strchr(argument, '=') : nullptr;
  return equals != nullptr ? equals + 1 : nullptr;
}

// The declared family whose pattern the key matches. A family that begins with its run-time part
// ("*_*", "*_POOR") could match almost any name, typos included: it proves nothing of a name.
const TunableDeclaration* declaredStemFor(const char* key) {
  for (const TunableDeclaration* d = TUNABLES_first(); d != nullptr; d = d->Next()) {
    // Patterns that start with "*" and duplicates of another declaration are passed over; of the
    // rest, the first match in declaration order wins.
    if (d->IsStem() && d->DuplicateOf() == nullptr && d->Key()[0] != '*' && TUNABLES_matchesPattern(key, d->Key()))
      return d;
  }
  return nullptr;
}

// A number as the settings parser reads one: blanks around it, an optional "-", then decimal digits with
// at most one point, or "0x" and hexadecimal digits. *isWhole says whether it has no point.
bool parseNumber(const char* text, double* value, bool* isWhole) {
  char buffer[Mirelin::kValueBuffer];
  size_t length = std::strlen(text);
  // The length is tested before blanks are trimmed, so the copy below fits with its terminator
  // whatever the trimming leaves.
  if (length >= sizeof buffer) return false;
  while (length > 0 && blank(text[length - 1])) --length;
  size_t start = 0;
  while (start < length && blank(text[start])) ++start;
  std::memcpy(buffer, text + start, length - start);
  buffer[length - start] = '\0';
  const char* p = buffer;
  // The sign is taken off before the "0x" test, so "-0x10" reads as -16. A leading "+" is refused
  // by the scan below.
  const bool negative = *p == '-';
  if (negative) ++p;
  const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
  if (hex) p += 2;
  size_t digits = 0;
  bool point = false;
  // The whole text is vetted here because strtod alone would take more than the settings parser's
  // form: exponents, "inf", or a number followed by other text. "1e5" fails at the "e".
  for (const char* q = p; *q != '\0'; ++q) {
    const char c = *q;
    const bool digit = (c >= '0' && c <= '9') ||
                       (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (digit) {
      // Counting digits lets the test after the loop refuse "", "-", "." and "0x", which hold no
      // wrong character but no number either.
      ++digits;
    } else if (c == '.' && !point && !hex) {
      // A point makes the number not whole even when nothing follows it: "5." and "5.0" both read
      // as 5 with isWhole false.
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // The conversions set errno on a range error but never clear it, so a value left from an earlier
  // call would refuse a good number.
  errno = 0;
  const double v = hex ? static_cast<double>(std::strtoull(p, nullptr, 16)) : std::strtod(p, nullptr);
  // ERANGE covers hexadecimal numbers over 64 bits and decimals beyond a double. value and isWhole
  // are written only after this test, so a refusal leaves the caller's values untouched.
  if (errno == ERANGE || !std::isfinite(v)) return false;
  *value = negative ? -v : v;
  *isWhole = !point;
  return true;
}

// An int bound is printed in full, since "%g" keeps six significant digits and would show
// 2147483647 as 2.14748e+09.
void formatNumber(double v, TunableType type, char* out, size_t size) {
  if (type == TunableType::kInt) std::snprintf(out, size, "%.0f", v);
  else std::snprintf(out, size, "%g", v);
}

// A key is reported once however often the command line repeats it.
bool seenBefore(const char* const* arguments, int index, const char* key) {
  char other[Mirelin::kKeyBuffer];
  // Looks only at the arguments before index, so the first use of a key is the one reported. Names
  // compare upper-cased: "-foo=1" and "-FOO=2" are one key.
  for (int i = 0; i < index; ++i) {
    if (argumentName(arguments[i], other, sizeof other) && std::strcmp(other, key) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// The usage

struct UsageLine {
  const char* setting;  // the key, and its value's form
  const char* meaning;
};

// The form of the first text matters to printMeaning: a single "KEY=..." gets its declared range
// added, while an entry with a comma or without "=" is printed as it stands. A meaning and its
// range must fit the 512 bytes there, or the end is cut off.
constexpr UsageLine kCommonSettings[] = {
    {"HOME_TEAM=<id>, AWAY_TEAM=<id>", "the two teams (an id the game database does not hold lists the valid ones)"},
    {"SIMRAND_SEED=<number>", "fixes every random draw of the run: one seed, one match"},
    {"TEXT_LANGUAGE_OVERRIDE=<code>", "the text language (\"eng\", \"fre\": a code without texts lists the languages)"},
    {"HALF_SECONDS=<seconds>", "a short test length of every period (0 or 1: the match's own length)"},
    {"OPTIONS/HALF_LENGTH=<minutes>", "the real minutes a half lasts"},
    {"SKIP_BE", "no match: from front end to front end"},
    {"STANDIN_FE_FRAMES=<frames>", "frames the stand-in front end runs before it starts the match"},
    {"STANDIN_MATCH_TICKS=<ticks>", "engine ticks after which the match is left (0: played out)"},
    {"AUTO_EXIT_ENABLED=1", "ends the run by itself after a front end, a match and a front end (run.sh sets it "
                            "when there is no display)"},
    {"AUTO_EXIT_TIMEOUT_IN_FRAMES=<frames>", "frames after which the automatic exit ends a phase that runs on"},
    {"RUN_REPORT_FOLDER=<folder>", "where an automatic exit leaves finished.txt and frame_rate.csv (an existing "
                                   "folder; the save folder when unset)"},
    {"DO_NOT_CREATE_SAVE_FOLDER", "makes nothing in the documents folder"},
    {"DEBUG_STATE_HASH=<file>", "writes a hash of the whole match state for every engine tick"},
    {"DEBUG_RECORD_COMMANDS=<file>", "records the match's command stream, with the seed it was played with"},
    {"DEBUG_PLAY_COMMANDS=<file>", "plays a recording back in place of the live input (under the seed it was "
                                   "made with; another SIMRAND_SEED is refused)"},
    {"DEBUG_PLAY_RECORDED_SEED", "with DEBUG_PLAY_COMMANDS: plays the recording under its own seed, whatever "
                                 "SIMRAND_SEED says"},
    {"DEBUG_REPLAY_SEEK_CHECK=<ticks>", "records that many match ticks, seeks the replay to each forwards and "
                                        "backwards, compares the positions, prints the result and exits (1 on a "
                                        "mismatch)"},
    {"SCREENSHOT=<file.png>", "writes a match frame as a PNG (with the camera and the people's screen "
                              "positions in <file.png>.txt); headless it is drawn offscreen"},
    {"SCREENSHOT_FRAME=<n>, SCREENSHOT_MINUTE=<m>", "the screenshot's frame: n render frames into the match, or "
                                                    "the first whose clock shows minute m"},
    {"SCREENSHOT_SIZE=<w>x<h>, SCREENSHOT_QUIT=1", "the screenshot's size; the run ends once it is written"},
    {"SCREENSHOT_EVERY=<m>", "a screenshot every m match minutes instead, each named by its minute "
                             "(shot.png at minute 3: shot-003.png)"},
    {"AUDIO=0, SFX=0, MUSIC=0", "switch all sound, the effects or the music off"},
    {"WINDOWED=<0 or 1>", "a window instead of the full screen"},
};

// Prints text from column 6, wrapped before column 100.
void printWrapped(const char* text) {
  // 94 is the 100 columns less the indent of 6.
  constexpr size_t kWidth = 94;
  const char* line = text;
  while (*line != '\0') {
    size_t length = std::strlen(line);
    if (length > kWidth) {
      // The search starts at the character just past the limit, so a line of exactly 94 characters
      // followed by a space is kept whole.
      length = kWidth;
      while (length > 0 && line[length] != ' ') --length;
      // A word longer than the line is cut at the limit; with a length of 0 the outer loop would
      // never move on.
      if (length == 0) length = kWidth;
    }
    std::printf("      %.*s\n", static_cast<int>(length), line);
    line += length;
    while (*line == ' ') ++line;
  }
}

// The meaning of a setting, with the declared range of a single setting (the text before "=" names it).
void printMeaning(const UsageLine& line) {
  char text[512];
  std::snprintf(text, sizeof text, "%s", line.meaning);
  char key[Mirelin::kKeyBuffer];
  const char* equals = std::strchr(line.setting, '=');
  const size_t length = equals != nullptr ? static_cast<size_t>(equals - line.setting) : 0;
  // An entry that names several settings has no single range to show, so it skips the lookup.
  if (equals != nullptr && std::strchr(line.setting, ',') == nullptr && length < sizeof key) {
    std::memcpy(key, line.setting, length);
    key[length] = '\0';
    const TunableDeclaration* d = TUNABLES_find(key);
    if (d != nullptr && d->HasRange()) {
      char lo[32], hi[32];
      formatNumber(d->RangeLo(), d->Type(), lo, sizeof lo);
      formatNumber(d->RangeHi(), d->Type(), hi, sizeof hi);
      const size_t used = std::strlen(text);
      // Appends to the copied meaning. A float setting with an open lower bound of 0 and an upper
      // one of 10 gains "; above 0 to 10".
      std::snprintf(text + used, sizeof text - used, "; %s%s to %s", d->RangeOpenLo() ? "above " : "", lo, hi);
    }
  }
  printWrapped(text);
}

}  // namespace

int SHELL_startFailureCode() { return g_startFailureCode; }
void SHELL_setStartFailureCode(int code) { g_startFailureCode = code; }

// Strips every leading "-" and compares the whole remaining word, so "--Help" asks for the usage
// and "help=1" does not.
bool SHELL_wantsUsage(int count, const char* const* arguments) {
  for (int i = 0; i < count && arguments != nullptr; ++i) {
    const char* a = arguments[i];
    if (a == nullptr) continue;
    while (*a == '-') ++a;
    char word[8];
    size_t n = 0;
    for (; a[n] != '\0' && n + 1 < sizeof word; ++n) word[n] = upper(a[n]);
    word[n] = '\0';
    // Text left over means the word is longer than the buffer's seven letters and can be none of
    // the words below.
    if (a[n] != '\0') continue;
    if (std::strcmp(word, "HELP") == 0 || std::strcmp(word, "H") == 0 || std::strcmp(word, "?") == 0) return true;
  }
  return false;
}

void SHELL_printUsage() {
  std::printf(
      "Usage: zevo [-SETTING[=VALUE]]...   (from the folder that holds the game's data; ./run.sh passes its\n"
      "       arguments on)\n"
      "\n"
      "Each argument sets one setting for this run, over every settings file. A name is upper case (it is\n"
      "read without case); a setting given without a value is set to 1. An unknown name or a value that\n"
      "does not suit its setting stops the game before it starts, with the nearest known names.\n"
      "\n"
      "Common settings:\n");
  for (const UsageLine& line : kCommonSettings) {
    std::printf("  -%s\n", line.setting);
    printMeaning(line);
  }
  char registry[1024];
  // When no path can be made, the usual place is shown instead, so the usage still prints.
  if (!RegistryFilePath(SHELL_PRODUCT_TITLE, registry, sizeof registry))
    std::snprintf(registry, sizeof registry, "~/.config/%s/registry.ini", SHELL_PRODUCT_TITLE);
  std::printf(
      "\n"
      "Settings files, read in this order (a later one wins; the command line wins over all):\n"
      "  %s\n"
      "      the user's settings (the file $ZEVO_REGISTRY names, when set)\n"
      "  data/cmn/ini.big, data/cmn/ini_pc.big, config.dat\n"
      "      the game's settings archives, in the game's folder\n"
      "  common.ini, ai.ini, stars.ini, sku.ini, product.ini, locale.ini, career.ini, player.ini,\n"
      "  situation.ini, user.ini\n"
      "      loose settings files in the game's folder\n"
      "\n"
      "Environment: PRINT_CHANNEL and PRINT_DEVICE choose the debug output (PRINT_CHANNEL=all shows it all);\n"
      "ZEVO_DOCUMENTS the documents folder of the saves; SDL_VIDEODRIVER=dummy runs headless.\n"
      "Progress goes to standard output, errors and warnings to standard error.\n"
      "\n"
      "Exit codes: 0 the run ended as asked; 1 the game could not start (damaged or missing data);\n"
      "2 settings refused; 3 another copy of the game is running.\n",
      registry);
  // Standard output may be buffered, above all into a file or a pipe; the flush puts the text out
  // before the caller goes on.
  std::fflush(stdout);
}

// The tests run from form to size to range, and the first that fails gives the reason. A text
// setting takes any value, the empty one included, but not a missing one.
bool SHELL_checkSettingValue(const TunableDeclaration& d, const char* value, char* why, size_t size) {
  // Copies the reason into the caller's buffer at once, so a reason built in a local array may be
  // passed. A null why or a size of 0 just drops the text.
  auto refuse = [&](const char* reason) {
    if (why != nullptr && size > 0) std::snprintf(why, size, "%s", reason);
    return false;
  };
  if (why != nullptr && size > 0) why[0] = '\0';
  if (d.Type() == TunableType::kText) {
    if (value == nullptr) return refuse("it needs a value (\"=text\")");
    return true;
  }
  // Stands for a setting given without a value. It still goes through the range test, so a bare
  // key is refused where 1 is out of range.
  double number = 1.0;
  bool whole = true;
  if (value != nullptr && !parseNumber(value, &number, &whole))
    return refuse(d.Type() == TunableType::kInt ? "not a whole number" : "not a number");
  // The limits are compared as doubles, before any conversion to 32 bits could overflow:
  // -2147483648 passes, while 2147483648 and 0xFFFFFFFF are refused.
  if (d.Type() == TunableType::kInt && (!whole || number < -2147483648.0 || number > 2147483647.0))
    return refuse(!whole ? "not a whole number" : "too large for a whole number of 32 bits");
  if (!d.NumberInRange(number)) {
    char lo[32], hi[32], reason[128];
    formatNumber(d.RangeLo(), d.Type(), lo, sizeof lo);
    formatNumber(d.RangeHi(), d.Type(), hi, sizeof hi);
    std::snprintf(reason, sizeof reason, "out of its range, %s%s to %s", d.RangeOpenLo() ? "above " : "", lo, hi);
    return refuse(reason);
  }
  return true;
}

// Fills a table row by row, where cell j of row i is the least number of edits that turns the
// first i letters of a into the first j of b. "HOEM" against "HOME" gives 1, one swap.
int SHELL_nameDistance(const char* a, const char* b) {
  constexpr size_t kMax = 64;
  const size_t n = std::strlen(a), m = std::strlen(b);
  // Names too long for the rows get the longer length as their distance. SHELL_nearestNames allows
  // at most a quarter of the key's length or 2, so such a name is never offered.
  if (n >= kMax || m >= kMax) return static_cast<int>(n > m ? n : m);
  // Three rows of the optimal-string-alignment table.
  int before[kMax + 1], previous[kMax + 1], current[kMax + 1];
  // Row 0: an empty start of a becomes j letters of b by j insertions.
  for (size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      const int cost = upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1;
      // The best of three moves: keep or change a letter (diagonal), remove one (the row above),
      // insert one (the cell to the left).
      int best = previous[j - 1] + cost;
      if (previous[j] + 1 < best) best = previous[j] + 1;
      if (current[j - 1] + 1 < best) best = current[j - 1] + 1;
      // A swap reaches two rows and two columns back. The test i > 1 is needed because before
      // holds nothing until the first row is done. For "HOEM" and "HOME" the last cell takes
      // before[2] + 1, which is 0 + 1.
      if (i > 1 && j > 1 && upper(a[i - 1]) == upper(b[j - 2]) && upper(a[i - 2]) == upper(b[j - 1]) &&
          before[j - 2] + 1 < best)
        best = before[j - 2] + 1;
      current[j] = best;
    }
    // The order matters: previous must be saved into before while it still holds the older row.
    std::memcpy(before, previous, sizeof previous);
    std::memcpy(previous, current, sizeof current);
  }
  // The last row was copied from current into previous, so the answer stands here; with an empty a
  // it is row 0, the length of b.
  return previous[m];
}

// Keeps a short sorted list and inserts each near name into it. out receives the pointers from
// names, not copies, so the names must outlive it.
int SHELL_nearestNames(const char* key, const char* const* names, int count, const char** out, int max) {
  if (key == nullptr || names == nullptr || out == nullptr || max <= 0) return 0;
  // A typo changes a few letters of a name: up to one in four, and at least two.
  const int length = static_cast<int>(std::strlen(key));
  // HOME_TEAM has 9 letters and allows 2 edits; TEXT_LANGUAGE_OVERRIDE has 22 and allows 5.
  const int limit = length / 4 > 2 ? length / 4 : 2;
  int distances[16];
  // distances runs in step with out and has 16 places, so a larger max is cut to that.
  if (max > 16) max = 16;
  int found = 0;
  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    if (name == nullptr || name[0] == '\0') continue;
    const int d = SHELL_nameDistance(key, name);
    // Distance 0 is the key itself, case aside, which would be no help as a suggestion.
    if (d == 0 || d > limit) continue;
    bool repeat = false;
    // The same name can come from the declarations and from the store; it is offered once.
    for (int k = 0; k < found && !repeat; ++k) repeat = std::strcmp(out[k], name) == 0;
    if (repeat) continue;
    // Insert in order of distance, then name.
    int at = found;
    while (at > 0 && (distances[at - 1] > d || (distances[at - 1] == d && std::strcmp(out[at - 1], name) > 0))) --at;
    // The list is full and this name sorts behind all of it.
    if (at >= max) continue;
    // In a full list the last entry is overwritten and so drops out. The shift below runs from the
    // end, so no entry is lost before it has been moved.
    const int last = found < max ? found : max - 1;
    for (int k = last; k > at; --k) {
      out[k] = out[k - 1];
      distances[k] = distances[k - 1];
    }
    out[at] = name;
    distances[at] = d;
    if (found < max) ++found;
  }
  return found;
}

// Judges each argument in turn by its form, its exact declaration, a declared family, and last the
// keys the files define. What is left is unknown and gets suggestions. One bad argument does not
// end the loop, so a single start reports them all.
int SHELL_checkCommandLine(int count, const char* const* arguments, const SHELL_SETTINGSOURCES& sources) {
  int refused = 0;
  for (int i = 0; i < count && arguments != nullptr; ++i) {
    const char* argument = arguments[i];
    const char* why = nullptr;
    if (!SHELL_checkArgument(argument, &why)) {
      PRINT_alert("Command line: \"%s\" is refused: %s\n", argument != nullptr ? argument : "", why);
      ++refused;
      continue;
    }
    char key[Mirelin::kKeyBuffer];
    if (!argumentName(argument, key, sizeof key)) continue;
    const char* value = argumentValue(argument);
    const TunableDeclaration* d = TUNABLES_find(key);
    // The exact declaration is tried first, so its own type and range win over those of a family
    // whose pattern also matches.
    if (d == nullptr) d = declaredStemFor(key);
    if (d != nullptr) {
      char reason[160];
      if (!SHELL_checkSettingValue(*d, value, reason, sizeof reason)) {
        PRINT_alert("Command line: %s=%s is refused: %s\n", key, value != nullptr ? value : "(no value)", reason);
        ++refused;
      }
      // A declared key is finished here, good or bad; the steps below are for undeclared names
      // only.
      continue;
    }
    // A key known only from the files has no declared type or range, so its value is accepted
    // untested.
    if (sources.definedByFiles != nullptr && sources.definedByFiles(key, sources.context)) continue;
    // Must stand before the count: "-FOO=1 -foo=2" with an unknown FOO is one refusal, not two.
    if (seenBefore(arguments, i, key)) continue;
    ++refused;
    // The nearest declared keys and settings the files define.
    constexpr int kMaxNames = 2048;
    // Static to keep 2048 pointers off the stack. It is filled anew for each unknown name, so
    // nothing carries over.
    static const char* names[kMaxNames];
    int n = 0;
    for (const TunableDeclaration* t = TUNABLES_first(); t != nullptr && n < kMaxNames; t = t->Next()) {
      // A family's key is a pattern and not a name a user could type, so it is not offered.
      if (!t->IsStem() && t->DuplicateOf() == nullptr) names[n++] = t->Key();
    }
    // The declared keys went in first, so when the array fills up it is these further names that
    // are left out.
    for (int k = 0; k < sources.otherNameCount && n < kMaxNames; ++k) names[n++] = sources.otherNames[k];
    const char* nearest[3];
    const int found = SHELL_nearestNames(key, names, n, nearest, 3);
    if (found == 0) {
      PRINT_alert("Command line: unknown setting %s (no known setting has a name near it)\n", key);
    } else {
      char list[512];
      size_t used = 0;
      for (int k = 0; k < found; ++k) {
        // Three names read "A, B or C", two read "A or B".
        const int w = std::snprintf(list + used, sizeof list - used, "%s%s", k == 0 ? "" : (k + 1 == found ? " or " : ", "),
                                    nearest[k]);
        // snprintf answers the length it wanted, not what it wrote; stopping here keeps used
        // inside the buffer, and the list is still terminated.
        if (w < 0 || static_cast<size_t>(w) >= sizeof list - used) break;
        used += static_cast<size_t>(w);
      }
      PRINT_alert("Command line: unknown setting %s; did you mean %s?\n", key, list);
    }
  }
  return refused;
}

// Compares the stored type and value of every declared key in the store with its declaration. It
// changes nothing in the store.
int SHELL_warnFileSettings(int count, const char* const* commandLine) {
  Mirelin& db = Mirelin::Instance();
  int warnings = 0;
  for (const TunableDeclaration* d = TUNABLES_first(); d != nullptr; d = d->Next()) {
    if (d->IsStem() || d->DuplicateOf() != nullptr || !db.Exists(d->Key())) continue;
    // A key also given on the command line is left out, since its value was not the file's choice
    // and is judged in SHELL_checkCommandLine.
    bool named = false;
    char key[Mirelin::kKeyBuffer];
    for (int i = 0; i < count && !named; ++i)
      named = argumentName(commandLine[i], key, sizeof key) && std::strcmp(key, d->Key()) == 0;
    if (named) continue;
    const int32_t type = db.GetType(d->Key());
    const char* problem = nullptr;
    double number = 0.0;
    // A stored int suits both number types, so 5 is fine for a float setting, while a stored float
    // does not suit an int setting.
    if (d->Type() == TunableType::kText) {
      if (type != Mirelin::kString) problem = "not a text";
    } else if (type == Mirelin::kInt) {
      number = db.GetInt(d->Key());
    } else if (type == Mirelin::kFloat && d->Type() == TunableType::kFloat) {
      number = db.GetFloat(d->Key());
    } else {
      problem = d->Type() == TunableType::kInt ? "not a whole number" : "not a number";
    }
    // Declared outside the range test because problem may point into it until the warning is
    // printed.
    char reason[128];
    // The range is tested only when the kind was right; otherwise number was never read from the
    // store.
    if (problem == nullptr && !d->NumberInRange(number)) {
      char lo[32], hi[32];
      formatNumber(d->RangeLo(), d->Type(), lo, sizeof lo);
      formatNumber(d->RangeHi(), d->Type(), hi, sizeof hi);
      std::snprintf(reason, sizeof reason, "out of its range, %s%s to %s", d->RangeOpenLo() ? "above " : "", lo, hi);
      problem = reason;
    }
    if (problem == nullptr) continue;
    char text[96];
    db.ValueToText(d->Key(), text, sizeof text);
    PRINT_alert("Settings: %s = %s, from a settings file, is %s; it is kept as it stands\n", d->Key(), text, problem);
    ++warnings;
  }
  return warnings;
}

namespace {

// True when a and b have one length and differ in exactly one letter (case aside).
bool oneLetterApart(const char* a, const char* b) {
  // Letters are compared place by place, so HOME_TEAN and HOME_TEAM are one apart, but two swapped
  // neighbours count as two differences and do not match.
  int differences = 0;
  size_t i = 0;
  for (; a[i] != '\0' && b[i] != '\0'; ++i)
    if (upper(a[i]) != upper(b[i]) && ++differences > 1) return false;
  // Both texts must end at the same place; a missing or added letter is therefore not reported.
  return a[i] == '\0' && b[i] == '\0' && differences == 1;
}

}  // namespace

int SHELL_warnMisspelledFileKeys() {
  int warnings = 0;
  MirelinIterator it;
  Mirelin::Instance().BeginIteration(&it, "*");
  for (const char* key = it.Next(); key != nullptr; key = it.Next()) {
    // A key that is declared or belongs to a declared family is right as it stands, even if it
    // lies one letter from another.
    if (TUNABLES_find(key) != nullptr || declaredStemFor(key) != nullptr) continue;
    for (const TunableDeclaration* d = TUNABLES_first(); d != nullptr; d = d->Next()) {
      if (d->IsStem() || d->DuplicateOf() != nullptr || !oneLetterApart(key, d->Key())) continue;
      PRINT_alert("Settings: %s, from a settings file, is no known setting; is it a damaged %s?%s\n", key, d->Key(),
                  Mirelin::Instance().Exists(d->Key()) ? "" : " That setting is not set");
      ++warnings;
      // One warning for each key: the first declared name that is one letter away is the one
      // shown.
      break;
    }
  }
  return warnings;
}

// ---------------------------------------------------------------------------------------------------
// The boot's checks

namespace {

constexpr int kMaxKeys = 256;
// Indexed by the argument's place on the command line, not by key, so a repeated key has a mark at
// each place. Arguments past kMaxKeys get none.
bool g_definedByFiles[kMaxKeys];
int g_argumentCount = 0;
const char* const* g_arguments = nullptr;

// Runs for the store's writes while the noting is on, and marks every argument with the key's
// name.
void noteFileKey(const char* key, void*) {
  char name[Mirelin::kKeyBuffer];
  for (int i = 0; i < g_argumentCount && i < kMaxKeys; ++i) {
    // A mark is never taken back, so an argument already marked needs no second comparison.
    if (g_definedByFiles[i] || !argumentName(g_arguments[i], name, sizeof name)) continue;
    // The argument's name is already upper case and the key may not be, so the key is raised
    // letter by letter. Both must end together: a key that only begins with the name is no match.
    size_t k = 0;
    while (name[k] != '\0' && upper(key[k]) == name[k]) ++k;
    if (name[k] == '\0' && key[k] == '\0') g_definedByFiles[i] = true;
  }
}

// Fits the callback of SHELL_SETTINGSOURCES. The key arrives upper-cased by argumentName, so a
// plain comparison is enough.
bool definedByFiles(const char* key, void*) {
  char name[Mirelin::kKeyBuffer];
  for (int i = 0; i < g_argumentCount && i < kMaxKeys; ++i) {
    if (g_definedByFiles[i] && argumentName(g_arguments[i], name, sizeof name) && std::strcmp(name, key) == 0)
      return true;
  }
  return false;
}

// Every key of the store that a source other than the command line holds, for the nearest names.
int storeNames(const char** out, int capacity) {
  // Hands out the iterator's own key pointers, which must stay valid until the command line has
  // been checked.
  MirelinIterator it;
  Mirelin::Instance().BeginIteration(&it, "*");
  int n = 0;
  char name[Mirelin::kKeyBuffer];
  for (const char* key = it.Next(); key != nullptr && n < capacity; key = it.Next()) {
    // Names that came from the command line alone are kept out: with two different typos of one
    // setting, each would otherwise be offered as the correction of the other.
    bool commandLineOnly = false;
    for (int i = 0; i < g_argumentCount && !commandLineOnly; ++i)
      commandLineOnly = !g_definedByFiles[i < kMaxKeys ? i : 0] && argumentName(g_arguments[i], name, sizeof name) &&
                        std::strcmp(name, key) == 0;
    if (!commandLineOnly) out[n++] = key;
  }
  return n;
}

// The list of the game database's teams, "1 England, 2 France", in out.
void teamList(char* out, size_t size) {
  // Emptied first, so a missing database or an empty table leaves a text the caller can print as
  // "(none)". size must be at least 1.
  out[0] = '\0';
  DB::Interface* game = DB::GetGameDb();
  if (game == nullptr) return;
  DB::ResultSetHandle rows = game->Query("teams").Execute();
  size_t used = 0;
  for (int32_t r = 0; r < rows.GetNumRows(); ++r) {
    const int32_t id = rows->GetRow(r).GetInt("teamid");
    const int w = std::snprintf(out + used, size - used, "%s%d %s", r == 0 ? "" : ", ", static_cast<int>(id),
                                DB::GetTeamName(id).c_str());
    // When an entry does not fit, the text is cut back to the end of the last whole one, so no
    // half name is shown.
    if (w < 0 || static_cast<size_t>(w) >= size - used) {
      out[used] = '\0';
      return;
    }
    used += static_cast<size_t>(w);
  }
}

// The players the game database links to a team; -1 without a database.
int32_t squadSize(int32_t id) {
  DB::Interface* game = DB::GetGameDb();
  if (game == nullptr) return -1;
  // Counts the link rows without fetching the players themselves.
  return game->Query("teamplayerlinks").Where(DB::EqualsCondition("teamid", id)).Count();
}

bool teamExists(int32_t id) {
  DB::Interface* game = DB::GetGameDb();
  if (game == nullptr) return true;  // no database: the boot has said so and stopped
  DB::ResultSetHandle rows = game->Query("teams").Where(DB::EqualsCondition("teamid", id)).Execute();
  return rows.GetNumRows() > 0;
}

}  // namespace

// Must run before the settings files load. The arguments and the cleared marks are in place before
// the observer is set, because the observer reads both.
void SHELL_beginNotingFileKeys() {
  g_argumentCount = SHELL_getArguments(&g_arguments);
  std::memset(g_definedByFiles, 0, sizeof g_definedByFiles);
  Mirelin::Instance().SetWriteObserver(noteFileKey, nullptr);
}

// Every write up to this call counts as a file's or a default's. Command-line values stored before
// it would mark themselves as known, and typos would pass.
void SHELL_endNotingFileKeys() { Mirelin::Instance().SetWriteObserver(nullptr, nullptr); }

bool SHELL_checkSettings() {
  // The marks go by argument position, so this must be the same argument list that the noting
  // began with.
  g_argumentCount = SHELL_getArguments(&g_arguments);
  // The counts of both warning passes are dropped on purpose: a flawed settings file does not stop
  // the start.
  SHELL_warnFileSettings(g_argumentCount, g_arguments);
  SHELL_warnMisspelledFileKeys();
  static const char* names[Mirelin::kGlobalMaxKeys + 1];
  // storeNames fills names while this is built, so the pointer and the count describe the same
  // array.
  const SHELL_SETTINGSOURCES sources{definedByFiles, nullptr, names,
                                     storeNames(names, static_cast<int>(Mirelin::kGlobalMaxKeys))};
  const int refused = SHELL_checkCommandLine(g_argumentCount, g_arguments, sources);
  if (refused == 0) return true;
  PRINT_alert("Command line: %d setting%s refused: the game does not start (zevo --help lists the common settings)\n",
              refused, refused == 1 ? "" : "s");
  SHELL_setStartFailureCode(SHELL_EXIT_BAD_SETTINGS);
  return false;
}

namespace {

// The common end of the checks against the data: it answers false, so a caller can return its
// result directly.
bool refuseAgainstData() {
  PRINT_alert("Settings: the game does not start (zevo --help lists the common settings)\n");
  SHELL_setStartFailureCode(SHELL_EXIT_BAD_SETTINGS);
  return false;
}

// Only reports; the caller still has to stop the start.
void refuseLanguage(const char* language, const char* why) {
  const char* list = kAvailableLanguages.Get();
  PRINT_alert("Settings: TEXT_LANGUAGE_OVERRIDE=%s is refused: %s; the languages are %s\n", language, why,
              list != nullptr && list[0] != '\0' ? list : "(none)");
}

}  // namespace

constexpr int32_t kSideOnThePitch = 11;

// Needs the game database open. Each check clears ok and goes on, so one start shows every problem
// before the closing line.
bool SHELL_checkSettingsAgainstData() {
  bool ok = true;
  for (const Tunable<int32_t>* key : {&kHomeTeam, &kAwayTeam}) {
    // A team setting that is not set is no error here; its default is looked at with the squads
    // below.
    if (!key->Exists() || teamExists(key->Get())) continue;
    char list[1024];
    teamList(list, sizeof list);
    PRINT_alert("Settings: %s=%d is refused: the game database has no such team; its teams are %s\n", key->Key(),
                static_cast<int>(key->Get()), list[0] != '\0' ? list : "(none)");
    ok = false;
  }
  // A side needs eleven players to take the field: a shorter squad would play a match of empty places.
  // The front end's own choice (teams 1 and 2) when the settings name none is checked the same way.
  const int32_t sides[2] = {kHomeTeam.Exists() ? kHomeTeam.Get() : 1, kAwayTeam.Exists() ? kAwayTeam.Get() : 2};
  for (int side = 0; side < 2; ++side) {
    if (!teamExists(sides[side])) continue;  // said above, or the database's own choice
    const int32_t players = squadSize(sides[side]);
    // -1 means there was no database to count in, and is not a short squad. Eleven players pass,
    // ten are refused.
    if (players < 0 || players >= kSideOnThePitch) continue;
    PRINT_alert("Settings: the %s team, %d %s, has %d player%s in the game database; a match needs %d\n",
                side == 0 ? "home" : "away", static_cast<int>(sides[side]), DB::GetTeamName(sides[side]).c_str(),
                static_cast<int>(players), players == 1 ? "" : "s", kSideOnThePitch);
    ok = false;
  }
  // The automatic exit's reports go there at the end of the run: a folder that is not there would lose
  // them after the whole run.
  const char* reports = STATS_runReportFolder();
  // An unset or empty folder name passes, as then there is no named folder to look for.
  if (reports != nullptr && reports[0] != '\0' && !host::dir_exists(reports)) {
    PRINT_alert("Settings: RUN_REPORT_FOLDER=%s is refused: there is no such folder\n", reports);
    ok = false;
  }
  const char* language = GAME_textLanguageOverride();
  // Without a list of languages the choice cannot be judged at this point; SHELL_checkTextLanguage
  // still tests it by reading a text.
  if (language != nullptr && kAvailableLanguages.Exists() && !SHELL_isLanguageAvailable(language)) {
    refuseLanguage(language, "the game has no texts in that language");
    ok = false;
  }
  // The closing line and the exit code come only when ok is false, because "||" stops at a true
  // left side.
  return ok || refuseAgainstData();
}

// Must run after the text language is chosen, since it judges the language by a text that is
// actually loaded. Without an override there is nothing of the user's to refuse.
bool SHELL_checkTextLanguage() {
  const char* language = GAME_textLanguageOverride();
  if (language == nullptr) return true;
  // A language listed but without its texts would read every text as its number.
  const char* title = Language_GetText(99);
  // One sample text stands for the whole language: null, empty or starting with "$" counts as not
  // readable.
  if (title != nullptr && title[0] != '\0' && title[0] != '$') return true;
  refuseLanguage(language, "its texts cannot be read");
  return refuseAgainstData();
}
