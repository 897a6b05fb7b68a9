// Builds the cut-scene scripts of the sample data, "data/cmn/be/script.bin", from the readable trees in
// <sources>/scripts/*.txt, and reads the file back the way the game's script library indexes and
// expands it before writing it: a script count over the library's 80, a script whose expansion does
// not fit the descriptor buffer, or a tree that does not read back as written stops the build.
//
// A source file holds scripts; '#' starts a comment. A script starts at the left margin:
//   script <name> <situation> <variant>[,<variant>...]
// (one script per variant, the name suffixed "_V<variant>" when there are several), and its trees
// follow, two spaces deeper per level, one node a line:
//   shot <name> <start frame> <end frame> [<weight>]     a camera shot (weight 1 when left out)
//   transition <kind> <duration> [<weight>]              a screen transition
//   event <kind> [<a> [<b> [<c>]]]                       a timed presentation event
//   empty                                                a node that does nothing
//   <condition> [<value>]                                a condition node over the lines below it
// Conditions, with the value their parent compares (0 when left out): all (play every child in
// order), shuffle (every child, in random order), pick (one child by weight, shots not repeated until
// all were shown), stadium, hero, night, side, leader, crowd0, crowd1, crowd, timing, fresh (one child
// by weight, no shot twice in one cut-scene), flagged, rating, momentum, substitute, player.
//
// Usage: zevo_make_scripts <sources> <output folder>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/generator_files.h"
#include "testkit/script_writer.h"

namespace fs = std::filesystem;
using sample::readFile;
using sample::writeFile;
using testkit::ScriptDef;
using testkit::ScriptNodeDef;

namespace {

const std::map<std::string, uint32_t> kConditions = {
    {"all", 100},     {"shuffle", 101}, {"pick", 102},     {"stadium", 103},  {"hero", 104},     {"night", 105},
    {"side", 106},    {"leader", 107},  {"crowd0", 108},   {"crowd1", 109},   {"crowd", 110},    {"timing", 111},
    {"fresh", 112},   {"flagged", 113}, {"rating", 114},   {"momentum", 115}, {"substitute", 116},
    {"player", 117},
};

int16_t small(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used);
    if (used == text.size() && v >= INT16_MIN && v <= INT16_MAX) return static_cast<int16_t>(v);
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": " + text + " is not a 16-bit whole number");
}

struct Line {
  std::string where;
  int indent;
  std::vector<std::string> words;
};

ScriptNodeDef node(const std::vector<Line>& lines, size_t& i);

// The children of a condition: the lines right below it, one level deeper, with their own subtrees.
std::vector<ScriptNodeDef> children(const std::vector<Line>& lines, size_t& i, int indent) {
  std::vector<ScriptNodeDef> out;
  while (i < lines.size() && lines[i].indent > indent) {
    if (lines[i].indent != indent + 2) throw std::runtime_error(lines[i].where + ": indent two spaces per level");
    out.push_back(node(lines, i));
  }
  return out;
}

ScriptNodeDef node(const std::vector<Line>& lines, size_t& i) {
  const Line& line = lines[i++];
  const std::vector<std::string>& w = line.words;
  const std::string& kind = w[0];
  auto arg = [&](size_t k, int16_t fallback) { return k < w.size() ? small(w[k], line.where) : fallback; };
  auto need = [&](size_t least, size_t most) {
    if (w.size() < least || w.size() > most) throw std::runtime_error(line.where + ": wrong number of values for " + kind);
  };
  auto leaf = [&](ScriptNodeDef n) {
    if (i < lines.size() && lines[i].indent > line.indent) throw std::runtime_error(line.where + ": a leaf has no children");
    return n;
  };
  if (kind == "shot") {
    need(4, 5);
    return leaf(ScriptNodeDef::shotLeaf(w[1], arg(2, 0), arg(3, 0), arg(4, 1)));
  }
  if (kind == "transition") {
    need(3, 4);
    return leaf(ScriptNodeDef::transition(arg(1, 0), arg(2, 0), arg(3, 1)));
  }
  if (kind == "event") {
    need(2, 5);
    return leaf(ScriptNodeDef::event(arg(1, 0), arg(2, 0), arg(3, 0), arg(4, 0)));
  }
  if (kind == "empty") {
    need(1, 1);
    ScriptNodeDef n;
    n.code = 99;  // outside every node kind: read as a node that does nothing
    return leaf(n);
  }
  const auto condition = kConditions.find(kind);
  if (condition == kConditions.end()) throw std::runtime_error(line.where + ": unknown node " + kind);
  need(1, 2);
  const int16_t value = arg(1, 0);
  std::vector<ScriptNodeDef> kids = children(lines, i, line.indent);
  if (kids.empty()) throw std::runtime_error(line.where + ": a condition needs children");
  return ScriptNodeDef::condition(condition->second, value, std::move(kids));
}

void readScripts(const fs::path& file, std::vector<ScriptDef>& scripts) {
  std::istringstream text(readFile(file));
  std::vector<std::pair<Line, std::vector<Line>>> blocks;  // a script line and its tree lines
  int number = 0;
  for (std::string raw; std::getline(text, raw);) {
    ++number;
    const std::string where = file.filename().string() + ":" + std::to_string(number);
    if (const size_t hash = raw.find('#'); hash != std::string::npos) raw.resize(hash);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.find('\t') != std::string::npos) throw std::runtime_error(where + ": indent with spaces");
    Line line{where, static_cast<int>(raw.find_first_not_of(' ')), {}};
    std::istringstream words(raw);
    for (std::string word; words >> word;) line.words.push_back(word);
    if (line.words.empty()) continue;
    if (line.indent == 0) {
      if (line.words[0] != "script" || line.words.size() != 4)
        throw std::runtime_error(where + ": expected script <name> <situation> <variants>");
      blocks.push_back({line, {}});
    } else if (blocks.empty() || line.indent % 2 != 0) {
      throw std::runtime_error(where + ": a tree line outside a script, or an odd indent");
    } else {
      blocks.back().second.push_back(line);
    }
  }
  for (const auto& [head, lines] : blocks) {
    ScriptDef def;
    def.situation = small(head.words[2], head.where);
    std::vector<int16_t> variants;
    std::istringstream list(head.words[3]);
    for (std::string v; std::getline(list, v, ',');) variants.push_back(small(v, head.where));
    for (size_t i = 0; i < lines.size();) {
      if (lines[i].indent != 2) throw std::runtime_error(lines[i].where + ": a tree starts two spaces in");
      def.roots.push_back(node(lines, i));
    }
    if (def.roots.empty()) throw std::runtime_error(head.where + ": a script without trees");
    for (int16_t v : variants) {
      def.variant = v;
      def.name = head.words[1] + (variants.size() > 1 ? "_V" + std::to_string(v) : "");
      scripts.push_back(def);
    }
  }
}

void shotsOf(const ScriptNodeDef& n, std::vector<std::string>& out) {
  if (n.code == testkit::SCRIPT_SHOT) out.push_back(n.shot);
  for (const ScriptNodeDef& c : n.children) shotsOf(c, out);
}

void build(const fs::path& sources, const fs::path& out) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(sources / "scripts"))
    if (entry.is_regular_file() && entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<ScriptDef> scripts;
  for (const fs::path& file : files) readScripts(file, scripts);
  if (scripts.empty()) throw std::runtime_error("no scripts in " + (sources / "scripts").string());

  std::vector<uint8_t> image;
  try {
    image = testkit::writeScriptFile(scripts);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(std::string("the scripts do not fit the file: ") + e.what());
  }
  const std::vector<testkit::ScriptInfo> read = testkit::readScriptFile(image);
  if (read.size() != scripts.size()) throw std::runtime_error("the file reads back a different number of scripts");
  for (size_t i = 0; i < read.size(); ++i) {
    std::vector<std::string> shots;
    for (const ScriptNodeDef& root : scripts[i].roots) shotsOf(root, shots);
    if (read[i].name != scripts[i].name || read[i].situation != scripts[i].situation ||
        read[i].variant != scripts[i].variant || read[i].shots != shots)
      throw std::runtime_error(scripts[i].name + ": reads back differently from its source");
  }
  writeFile(out / "data/cmn/be/script.bin", image);
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_scripts", build); }
