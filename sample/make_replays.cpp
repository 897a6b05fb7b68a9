// The action replays' programs and the crowd intensity table, written from the readable sources in
// replays/:
//   sequences.txt  the choreography sequences (see its header) -> data/cmn/be/replays.bin
//   intensity.txt  the 7 x 9 crowd intensity table             -> intensty.txt
// Both files are read back through the game's own readers and compared with what was meant; the
// generator refuses to write when a camera a sequence cuts to is not in the generated replay cameras
// (so it runs after zevo_make_cameras), when a program has no condition (it could never be chosen), or
// when a count goes past what the file can hold.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "presentation/camera/camera_data.h"
#include "presentation/replay/choreo_data.h"
#include "presentation/replay/crowd_intensity.h"
#include "sample/generator_files.h"
#include "testkit/replays_writer.h"

namespace {

namespace fs = std::filesystem;
using testkit::ReplayOpDef;
using testkit::ReplaySequenceDef;

// The number becomes the sequence's kind in the written file. No word stands for 4, so a source
// line asking for that kind is refused as an unknown incident.
const std::map<std::string, int8_t> kIncidents = {
    {"foul", 0},           {"offside", 1},        {"restart", 2},         {"corner", 3},
    {"goal", 5},           {"shootout", 6},       {"highlight-goal", 7},  {"highlight-foul", 8},
    {"highlight-restart", 9}};

// A name's place in this list is its bit in an event mask: "goal" is bit 0, "throw-in" bit 3,
// "tag-over-bar" bit 25. Reordering or inserting names changes the meaning of every mask built
// from them.
const char* const kKinds[26] = {"goal",           "out-of-play",   "frame-hit",    "throw-in",
                                "foul-suffered",  "stoppage",      "event-84",     "kick-2",
                                "kick-1",         "kick-8",        "kick-20",      "kick-4",
                                "reception-82",   "reception-81",  "keeper-a",     "keeper-b",
                                "keeper-c",       "tag-after-kick", "tag-free-kick", "tag-penalty",
                                "tag-70-on-9",    "tag-70-on-10",  "tag-70-on-11", "tag-long-reception",
                                "tag-attacking-reception", "tag-over-bar"};

// The number is the first operand of op 7, which a "target" line produces.
const std::map<std::string, int32_t> kTargets = {
    {"ball", 0},     {"ball-then-out", 1}, {"player", 2},       {"player-high", 3},
    {"player-mid", 4}, {"opponent", 5},    {"opponent-high", 6}, {"opponent-mid", 7},
    {"keeper", 8},   {"keeper-high", 9},   {"keeper-mid", 10}};

// Turns names joined by '|' into a mask with one bit for each, so "goal|throw-in" gives 0x1 | 0x8
// = 0x9. A lone "-" gives 0, which the playback ops accept and a condition refuses.
uint32_t kindMask(const std::string& text, const std::string& where) {
  if (text == "-") return 0;
  uint32_t mask = 0;
  size_t at = 0;
  // The test is <= so that a trailing bar is noticed: for "goal|" the second pass starts at 5, the
  // text's length, finds an empty name and refuses it.
  while (at <= text.size()) {
    const size_t bar = text.find('|', at);
    const std::string name = text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    bool found = false;
    if (name == "kick") {
      // "kick" is shorthand for the five kick names at once, bits 7 to 11 or 0xF80. It holds only
      // while those five stay side by side at places 7 to 11 of kKinds.
      mask |= 0x1fu << 7;
      found = true;
    }
    for (int32_t k = 0; k < 26 && !found; ++k) {
      if (name == kKinds[k]) {
        mask |= 1u << k;
        found = true;
      }
    }
    if (!found) throw std::runtime_error(where + ": unknown event kind '" + name + "'");
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return mask;
}

// Reads the whole word as a number or throws with the file and line. The standard conversion's own
// failures, both for text that is no number and for one out of range, derive from
// std::logic_error, so the one handler below rewords them all.
double number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const double v = std::stod(text, &used);
    // std::stod stops quietly at the first character it cannot use: "12x" would give 12 with used
    // at 2 of 3. The throw lands in this function's own handler.
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::logic_error&) {
    throw std::runtime_error(where + ": '" + text + "' is not a number");
  }
}

int32_t whole(const std::string& text, const std::string& where) {
  const double v = number(text, where);
  // The value goes through a double, so "3.0" and "1e3" pass as 3 and 1000. The limit of a million
  // keeps the cast within int32_t, and a NaN fails the first test because it never equals itself.
  if (v != std::floor(v) || std::fabs(v) > 1.0e6) throw std::runtime_error(where + ": '" + text + "' is not a whole number");
  return static_cast<int32_t>(v);
}

int32_t fixed16(const std::string& text, const std::string& where) {
  const double v = number(text, where);
  if (v <= 0.0 || v > 16.0) throw std::runtime_error(where + ": a rate lies above 0 and at most 16");
  // 16.16 fixed point: a rate of 1 is stored as 65536, 0.5 as 32768 and the largest, 16, as
  // 1048576.
  return static_cast<int32_t>(std::lround(v * 65536.0));
}

// A cut op holds an index into cameras, not a name, so the two lists belong together and cameras
// must not be reordered once sequences refer to it.
struct Source {
  std::vector<ReplaySequenceDef> sequences;
  std::vector<std::string> cameras;
};

// Gives a camera's index, adding the name at its first use. Repeated cuts to one camera share an
// entry, so the limit counts different names, and a known name is still found when the list is
// full.
int32_t cameraIndex(Source& src, const std::string& name, const std::string& where) {
  for (size_t k = 0; k < src.cameras.size(); ++k)
    if (src.cameras[k] == name) return static_cast<int32_t>(k);
  if (name.empty() || name.size() > 63) throw std::runtime_error(where + ": a camera name has 1 to 63 characters");
  if (src.cameras.size() == CHOREO_CAMERA_NAMES) throw std::runtime_error(where + ": more than 64 cameras");
  src.cameras.push_back(name);
  return static_cast<int32_t>(src.cameras.size() - 1);
}

// Reads the text line by line with one sequence under construction: "sequence" opens it, the lines
// after it add conditions and ops, and "end" checks it and copies it to the result. Ops keep the
// order of their lines; the first bad line throws.
Source readSequences(const fs::path& path) {
  std::istringstream text(sample::readFile(path));
  Source src;
  std::string line;
  int lineNo = 0;
  bool open = false;
  // Where the open sequence began. Faults that show only at "end" or at the end of the file are
  // reported against this line.
  std::string start;
  ReplaySequenceDef seq;
  while (std::getline(text, line)) {
    ++lineNo;
    const std::string where = path.filename().string() + ":" + std::to_string(lineNo);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    // A '#' starts a comment only as the first character after the indent; further along a line it
    // is read as part of the words.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string word;
    while (in >> word) w.push_back(word);
    const std::string& op = w[0];
    // The count includes the op word itself, so need(3) asks for an op with two values, and the
    // message reports n - 1.
    auto need = [&](size_t n) {
      if (w.size() != n) throw std::runtime_error(where + ": '" + op + "' takes " + std::to_string(n - 1) + " values");
    };
    if (op == "sequence") {
      if (open) throw std::runtime_error(where + ": sequence inside a sequence");
      need(4);
      const auto it = kIncidents.find(w[1]);
      if (it == kIncidents.end()) throw std::runtime_error(where + ": unknown incident '" + w[1] + "'");
      if (w[2] != "pass") throw std::runtime_error(where + ": expected 'pass <n>'");
      const int32_t pass = whole(w[3], where);
      if (pass < 0 || pass > 9) throw std::runtime_error(where + ": a pass lies in 0 to 9");
      // seq outlives the loop, so it is emptied here; otherwise the conditions and ops of the
      // sequence before would carry over.
      seq = ReplaySequenceDef{};
      seq.kind = it->second;
      seq.pass = static_cast<int8_t>(pass);
      open = true;
      start = where;
      continue;
    }
    // "sequence" has already gone on to the next line, so whatever gets here must belong to an
    // open sequence.
    if (!open) throw std::runtime_error(where + ": '" + op + "' outside a sequence");
    if (op == "end") {
      need(1);
      if (seq.conditions.empty()) throw std::runtime_error(start + ": a sequence without a condition is never chosen");
      if (seq.ops.size() >= CHOREO_OPS) throw std::runtime_error(start + ": more than 49 ops");
      src.sequences.push_back(seq);
      open = false;
    } else if (op == "when") {
      if (w.size() != 2 && w.size() != 4) throw std::runtime_error(where + ": when <kinds> [zones <zones>]");
      testkit::ReplayConditionDef c;
      c.eventMask = kindMask(w[1], where);
      if (c.eventMask == 0) throw std::runtime_error(where + ": a condition names at least one kind");
      // All bits set means no restriction. Leaving out "zones" and writing "zones anywhere"
      // therefore give the same condition.
      c.sideBits = 0xffffffffu;
      if (w.size() == 4) {
        if (w[2] != "zones") throw std::runtime_error(where + ": expected 'zones'");
        // Base 0 lets the prefix choose the notation: "0x30" is 48, "48" is 48, and a leading zero
        // means octal, so "010" is 8.
        if (w[3] != "anywhere") c.sideBits = static_cast<uint32_t>(std::stoul(w[3], nullptr, 0));
      }
      if (seq.conditions.size() == CHOREO_MAX_CONDITIONS) throw std::runtime_error(where + ": more than 5 conditions");
      seq.conditions.push_back(c);
    } else if (op == "back" || op == "play-to" || op == "play-before") {
      need(3);
      const int32_t code = op == "back" ? 1 : op == "play-to" ? 3 : 4;
      // The kinds go in the first operand and the number in the second: "back goal 50" becomes {1,
      // 0x1, 50}. Here "-" is allowed and leaves the mask 0.
      seq.ops.push_back({code, static_cast<int32_t>(kindMask(w[1], where)), whole(w[2], where)});
    } else if (op == "play-out") {
      need(1);
      seq.ops.push_back({5, 0, 0});
    } else if (op == "cut") {
      // The camera is cut from the raw line, not from the split words, so its name may contain
      // spaces. With no quote at all, q1 + 1 wraps to 0 and the second search finds nothing
      // either.
      const size_t q1 = line.find('"'), q2 = line.find('"', q1 + 1);
      if (q1 == std::string::npos || q2 == std::string::npos) throw std::runtime_error(where + ": the camera needs quotes");
      std::istringstream rest(line.substr(q2 + 1));
      std::string blend, extra;
      // Exactly one word may follow the closing quote; a missing blend or a second word is
      // refused.
      if (!(rest >> blend) || (rest >> extra)) throw std::runtime_error(where + ": cut \"<camera>\" <blend frames>");
      seq.ops.push_back({6, cameraIndex(src, line.substr(q1 + 1, q2 - q1 - 1), where), whole(blend, where)});
    } else if (op == "target") {
      need(2);
      const auto it = kTargets.find(w[1]);
      if (it == kTargets.end()) throw std::runtime_error(where + ": unknown target '" + w[1] + "'");
      seq.ops.push_back({7, it->second, 0});
    } else if (op == "rate") {
      need(2);
      // The rate is the first operand in 16.16 fixed point; "ramp" stores its rate the same way
      // and adds a whole number as the second.
      seq.ops.push_back({8, fixed16(w[1], where), 0});
    } else if (op == "ramp") {
      need(3);
      seq.ops.push_back({9, fixed16(w[1], where), whole(w[2], where)});
    } else if (op == "transition") {
      need(3);
      const int32_t type = whole(w[1], where);
      if (type < 0 || type > 19) throw std::runtime_error(where + ": a transition type lies in 0 to 19");
      seq.ops.push_back({11, type, whole(w[2], where)});
    } else if (op == "effect") {
      need(3);
      seq.ops.push_back({13, whole(w[1], where), whole(w[2], where)});
    } else if (op == "effect-stop") {
      need(2);
      seq.ops.push_back({15, whole(w[1], where), 0});
    } else {
      throw std::runtime_error(where + ": unknown line '" + op + "'");
    }
  }
  // Without this check a last sequence lacking its "end" would be dropped silently, since only
  // "end" adds it to the result.
  if (open) throw std::runtime_error(start + ": sequence without end");
  if (src.sequences.size() > static_cast<size_t>(CHOREO_MAX_SEQUENCES))
    throw std::runtime_error("more than 50 sequences");
  return src;
}

// The table as written: seven rows of a minute range and nine digits, one per goal difference.
CrowdIntensityTable readIntensity(const fs::path& path) {
  std::istringstream text(sample::readFile(path));
  CrowdIntensityTable table = {};
  std::string line;
  int lineNo = 0, row = 0;
  while (std::getline(text, line)) {
    ++lineNo;
    const std::string where = path.filename().string() + ":" + std::to_string(lineNo);
    // The carriage return counts as blank here, so an empty line with a Windows ending is skipped;
    // on other lines the word reader drops it as white space.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream in(line);
    // The minute range is read only to step over it. A row's place in the file decides its index,
    // and the range must be one word, or its other parts would be taken for cells.
    std::string minutes, word;
    in >> minutes;
    std::vector<int32_t> cells;
    while (in >> word) cells.push_back(whole(word, where));
    // Tested before anything is stored, so an eighth row cannot write past the table.
    if (row == 7) throw std::runtime_error(where + ": more than 7 rows");
    if (cells.size() != 9) throw std::runtime_error(where + ": a row has 9 cells");
    for (int32_t c = 0; c < 9; ++c) {
      // The writer gives each cell a single character, '0' plus its value, so 10 or more could not
      // be written.
      if (cells[c] < 0 || cells[c] > 9) throw std::runtime_error(where + ": a cell is a digit");
      table.cell[row][c] = static_cast<uint8_t>(cells[c]);
    }
    ++row;
  }
  if (row != 7) throw std::runtime_error(path.filename().string() + ": 7 rows are needed");
  return table;
}

// The file's order: each goal difference's seven rows, one line per goal difference.
std::vector<uint8_t> writeIntensity(const CrowdIntensityTable& table) {
  // Words only in the comment: every digit of the file is a cell.
  std::string text = "# crowd intensity: one line per goal difference, from the heaviest defeat to the biggest lead;\n"
                     "# one digit per quarter of an hour of the match clock\n";
  // The loops turn the table round: the source has a line per minute range, the output a line per
  // goal difference. The cell at row 2, column 5 becomes the third digit of the sixth line.
  for (int32_t c = 0; c < 9; ++c) {
    for (int32_t r = 0; r < 7; ++r) {
      text += static_cast<char>('0' + table.cell[r][c]);
      text += r < 6 ? ' ' : '\n';
    }
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Both outputs are built and checked in memory and written only at the end, so a failed check
// leaves neither file written. The camera files are read from the output folder and must already
// be there.
void build(const fs::path& sources, const fs::path& out) {
  const fs::path dir = sources / "replays";
  const Source src = readSequences(dir / "sequences.txt");
  const std::vector<uint8_t> bytes = testkit::writeReplays(src.sequences, src.cameras);
  std::unique_ptr<ChoreoData> back(new ChoreoData());
  const char* error = nullptr;
  if (!CHOREO_parse(bytes.data(), bytes.size(), back.get(), &error)) throw std::runtime_error(std::string("replays.bin: ") + error);
  if (back->sequenceCount != static_cast<int32_t>(src.sequences.size()))
    throw std::runtime_error("replays.bin reads back with another sequence count");
  for (size_t i = 0; i < src.sequences.size(); ++i) {
    const ReplaySequenceDef& s = src.sequences[i];
    const ChoreoSequence& b = back->sequences[i];
    bool same = b.kind == s.kind && b.pass == s.pass && b.conditionCount == static_cast<int32_t>(s.conditions.size());
    for (size_t k = 0; same && k < s.ops.size(); ++k)
      same = b.ops[k].op == s.ops[k].op && b.ops[k].a == s.ops[k].a && b.ops[k].b == s.ops[k].b;
    if (!same) throw std::runtime_error("replays.bin sequence " + std::to_string(i) + " reads back differently");
  }
  // Every camera a program cuts to is one of the generated replay cameras (the camera data points into
  // the files' bytes, which stay here while it is asked).
  CameraData cameras;
  const char* const files[2] = {"camera.dat", "replay.dat"};
  std::string data[2];
  for (int32_t k = 0; k < 2; ++k) {
    data[k] = sample::readFile(out / files[k]);
    if (!cameras.Parse(reinterpret_cast<const uint8_t*>(data[k].data()), data[k].size(), files[k]))
      throw std::runtime_error(cameras.LastError());
  }
  // A negative index from Find means the name is not known.
  for (const std::string& name : src.cameras)
    if (cameras.Find(name.c_str()) < 0) throw std::runtime_error("replays.bin cuts to a camera that does not exist: " + name);

  const CrowdIntensityTable table = readIntensity(dir / "intensity.txt");
  const std::vector<uint8_t> intensity = writeIntensity(table);
  // Both tables start zeroed and are compared as whole blocks of bytes, so a cell put in the wrong
  // row or column shows up unless the two values are equal.
  CrowdIntensityTable check = {};
  CROWD_parseIntensity(reinterpret_cast<const char*>(intensity.data()), intensity.size(), &check);
  if (std::memcmp(&check, &table, sizeof table) != 0) throw std::runtime_error("intensty.txt reads back differently");

  sample::writeFile(out / "data" / "cmn" / "be" / "replays.bin", bytes);
  sample::writeFile(out / "intensty.txt", intensity);
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_replays", build); }
