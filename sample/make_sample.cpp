// Builds the bundled sample data from its readable sources:
//
//   <sources>/ini/*.ini            loose tunable files beside data/
//   <sources>/ini/render/*.ini     the render configurations, loose in data/cmn/
//   <sources>/config/*.ini         packed into config.dat
//   <sources>/archives/ini/*.ini   packed into data/cmn/ini.big
//   <sources>/archives/ini_pc/*.ini packed into data/cmn/ini_pc.big
//   <sources>/db/<table>.csv       tables of data/cmn/zevo.db
//   <sources>/meta/<table>.csv     tables of data/cmn/meta.db
//   <sources>/lang/<code>.csv      the text database data/cmn/fe/<code>.db (table "language")
//   <sources>/input/devdata.dat    the installed controller configuration data/input/devdata.dat
//   <sources>/anim/body.csv        the body's images ai.ebo, skl.ebo and skin_skl.ebo
//   <sources>/anim/poses.csv, joint_curves.csv  the joint curves ai.ebo carries for the bank's clips
//   <sources>/anim/flag.csv        the crowd flag's image data/cmn/be/flag.ebo
//                                  (and the motion archive data/cmn/be/motion.big with anmstruc.txt)
//   <sources>/stadiums/surrounds.csv the boards, walls and goal frames round each pitch, and with
//   <sources>/scene/stands.csv     the stands' rise behind the walls, the collision files
//                                  coll-<stadium>-<lighting set>.bin beside data/
//
// and the archive file table data/zevo.fat over a small archive. CSV files name their columns in the
// first line as name:int, name:packed:min:max, name:float or name:text; a value may be quoted ("a, b"
// and "" for a quote). The int columns are a table's key: the engine sorts records by them and joins
// one table to another by every int column of the joined table, so any other whole number is packed
// into the bits its min..max range needs (a value outside that range is refused). Lines starting with
// '#' are comments.
//
// Usage: zevo_make_sample <sources> <output folder>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/body_poses.h"
#include "sample/generator_files.h"
#include "testkit/anim_image_writer.h"
#include "testkit/big_writer.h"
#include "testkit/collision_writer.h"
#include "testkit/db_writer.h"
#include "testkit/fat_writer.h"

namespace fs = std::filesystem;
using sample::iniFloat;
using sample::readFile;
using sample::splitCsvLine;
using sample::writeFile;

namespace {

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> iniArchive(const fs::path& folder) {
  testkit::BigWriter big;
  for (const fs::path& file : filesIn(folder, ".ini")) big.add(file.filename().string(), readFile(file));
  return big.build();
}

testkit::DbTable csvTable(const fs::path& file, const std::string& tableName) {
  std::istringstream text(readFile(file));
  std::string line;
  if (!std::getline(text, line)) throw std::runtime_error(file.string() + ": empty");
  testkit::DbTable table(tableName);
  std::vector<char> kinds;
  std::vector<std::pair<long, long>> ranges;
  for (const std::string& column : splitCsvLine(line, file.string())) {
    size_t colon = column.find(':');
    if (colon == std::string::npos) throw std::runtime_error(file.string() + ": column " + column + " has no type");
    std::string name = column.substr(0, colon), type = column.substr(colon + 1);
    long low = 0, high = 0;
    if (type == "packed" || type.rfind("packed:", 0) == 0) {
      size_t second = type.find(':', 7);
      try {
        if (second == std::string::npos) throw std::invalid_argument("no maximum");
        low = std::stol(type.substr(7, second - 7));
        high = std::stol(type.substr(second + 1));
      } catch (const std::logic_error&) {
        throw std::runtime_error(file.string() + ": column " + name + " needs packed:min:max");
      }
      if (low > high || low < INT32_MIN || high > INT32_MAX)
        throw std::runtime_error(file.string() + ": column " + name + " has an empty range");
      table.Packed(name, static_cast<int32_t>(low), static_cast<int32_t>(high));
      type = "packed";
    } else if (type == "int") {
      table.Int(name);
    } else if (type == "float") {
      table.Float(name);
    } else if (type == "text") {
      table.Text(name);
    } else {
      throw std::runtime_error(file.string() + ": unknown type " + type);
    }
    kinds.push_back(type[0]);
    ranges.emplace_back(low, high);
  }
  int lineNumber = 1;
  while (std::getline(text, line)) {
    ++lineNumber;
    if (line.empty() || line == "\r" || line[0] == '#') continue;
    std::string where = file.string() + ":" + std::to_string(lineNumber);
    std::vector<std::string> fields = splitCsvLine(line, where);
    if (fields.size() != kinds.size()) throw std::runtime_error(where + ": wrong number of values");
    std::vector<testkit::DbValue> row;
    for (size_t i = 0; i < fields.size(); ++i) {
      try {
        if (kinds[i] == 'i' || kinds[i] == 'p') {
          size_t used = 0;
          long v = std::stol(fields[i], &used);
          if (used != fields[i].size()) throw std::invalid_argument(fields[i]);
          if (kinds[i] == 'i' ? v < INT32_MIN || v > INT32_MAX : v < ranges[i].first || v > ranges[i].second)
            throw std::runtime_error(where + ": " + fields[i] + " is outside the column's range");
          row.emplace_back(static_cast<int>(v));
        } else if (kinds[i] == 'f') {
          row.emplace_back(std::stod(fields[i]));
        } else {
          row.emplace_back(fields[i]);
        }
      } catch (const std::logic_error&) {
        throw std::runtime_error(where + ": " + fields[i] + " is not a number");
      }
    }
    table.Row(std::move(row));
  }
  return table;
}

// Joints of an animation source: index, parent, name and the bind translation from the parent, in
// index order.
std::vector<testkit::AnimJoint> jointsOf(const fs::path& file) {
  std::istringstream text(readFile(file));
  std::string line;
  std::getline(text, line);
  std::vector<testkit::AnimJoint> joints;
  int lineNumber = 1;
  while (std::getline(text, line)) {
    ++lineNumber;
    if (line.empty() || line == "\r") continue;
    const std::string where = file.string() + ":" + std::to_string(lineNumber);
    const std::vector<std::string> f = splitCsvLine(line, where);
    if (f.size() != 6) throw std::runtime_error(where + ": wrong number of values");
    try {
      if (std::stoi(f[0]) != static_cast<int>(joints.size())) throw std::runtime_error(where + ": joints out of order");
      testkit::AnimJoint j;
      j.parent = std::stoi(f[1]);
      for (int c = 0; c < 3; ++c) j.translation[c] = std::stof(f[3 + static_cast<size_t>(c)]);
      joints.push_back(j);
    } catch (const std::logic_error&) {
      throw std::runtime_error(where + ": not a number");
    }
  }
  return joints;
}

void buildAnimation(const fs::path& sources, const fs::path& out) {
  const std::vector<testkit::AnimJoint> body = jointsOf(sources / "anim/body.csv");
  // The match's body image carries the joint curves the bank's clips play.
  writeFile(out / "ai.ebo", testkit::buildBodyAnimImage(body, testkit::AnimEvaluatorSpec(),
                                                        sample::jointCurveAnimations(sample::readBodyPoses(sources / "anim"), body)));
  // The front end's player view animates the same body through an object of its own.
  writeFile(out / "fe_anims.ebo", testkit::buildBodyAnimImage(body, testkit::AnimEvaluatorSpec()));
  writeFile(out / "skl.ebo", testkit::buildSkeletonImage(body, ".Skeleton"));
  writeFile(out / "skin_skl.ebo", testkit::buildSkeletonImage(body, ".SkinSkeleton"));
  writeFile(out / "data/cmn/be/flag.ebo",
            testkit::buildFlagImage(jointsOf(sources / "anim/flag.csv"), 101, testkit::AnimEvaluatorSpec()));
  testkit::BigWriter motion;
  motion.add("anmstruc.txt", testkit::animTypeText());
  writeFile(out / "data/cmn/be/motion.big", motion.build());
}

// The surroundings of one stadium: boards along every line, the stand's front wall further out, the
// stand itself right behind the wall, and a low frame behind each goal. Each run of boards, wall or
// stand is one box reaching to the corners, so the corners are closed and a box that straddles a line's
// extension lies in both cells beside it. To the ball the stand is a face as high as its back row
// (standRise above the wall's top): its tiers climb from the wall's top, and a ball lofted over the wall
// meets the seats there. Without it a ball over the wall flew on past the world's edge until the restart
// placed it.
std::vector<testkit::CollisionObject> surrounds(const std::vector<float>& v, float standRise, float halfWidth,
                                                float halfLength) {
  const float boardSide = v[0], boardEnd = v[1], boardHeight = v[2], depth = v[3], wallSide = v[4], wallEnd = v[5],
              wallHeight = v[6], goalHalf = v[7], goalGap = v[8], goalHeight = v[9];
  std::vector<testkit::CollisionObject> objects;
  auto ring = [&](float side, float end, float height) {
    const float x0 = halfWidth + side, z0 = halfLength + end;
    for (float s : {1.0f, -1.0f}) {
      // Along a touch line, then behind a goal line.
      objects.push_back(testkit::collisionBox({s > 0 ? x0 : -x0 - depth, 0, -z0 - depth},
                                              {s > 0 ? x0 + depth : -x0, height, z0 + depth}));
      objects.push_back(testkit::collisionBox({-x0 - depth, 0, s > 0 ? z0 : -z0 - depth},
                                              {x0 + depth, height, s > 0 ? z0 + depth : -z0}));
    }
  };
  ring(boardSide, boardEnd, boardHeight);
  ring(wallSide, wallEnd, wallHeight);
  ring(wallSide + depth, wallEnd + depth, wallHeight + standRise);
  for (float s : {1.0f, -1.0f}) {
    const float z0 = halfLength + goalGap;
    objects.push_back(testkit::collisionBox({-goalHalf, 0, s > 0 ? z0 : -z0 - depth},
                                            {goalHalf, goalHeight, s > 0 ? z0 + depth : -z0}));
  }
  return objects;
}

// How far each stadium's stand climbs above its wall's top: its two tiers' rises (scene/stands.csv).
std::map<int, float> standRises(const fs::path& file) {
  std::map<int, float> rises;
  std::istringstream text(readFile(file));
  std::string line;
  int lineNumber = 0;
  bool header = true;
  while (std::getline(text, line)) {
    ++lineNumber;
    if (line.empty() || line == "\r" || line[0] == '#') continue;
    const std::string where = file.string() + ":" + std::to_string(lineNumber);
    const std::vector<std::string> fields = splitCsvLine(line, where);
    if (header) {
      header = false;
      continue;
    }
    if (fields.size() < 4) throw std::runtime_error(where + ": a stand needs its stadium and both tiers' rises");
    try {
      const int stadium = std::stoi(fields[0]);
      const float rise = std::stof(fields[2]) + std::stof(fields[3]);
      if (!(rise > 0)) throw std::invalid_argument(fields[2]);
      rises[stadium] = rise;
    } catch (const std::logic_error&) {
      throw std::runtime_error(where + ": the stadium and the tiers' rises must be positive numbers");
    }
  }
  return rises;
}

void buildCollision(const fs::path& sources, const fs::path& out) {
  const fs::path file = sources / "stadiums/surrounds.csv";
  const std::map<int, float> rises = standRises(sources / "scene/stands.csv");
  const fs::path matchIni = sources / "archives/ini/match.ini";
  const float halfWidth = iniFloat(matchIni, "FIELD_WIDTH") / 2, halfLength = iniFloat(matchIni, "FIELD_LENGTH") / 2;
  std::istringstream text(readFile(file));
  std::string line;
  int lineNumber = 0;
  size_t columns = 0;
  while (std::getline(text, line)) {
    ++lineNumber;
    if (line.empty() || line == "\r" || line[0] == '#') continue;
    const std::string where = file.string() + ":" + std::to_string(lineNumber);
    std::vector<std::string> fields = splitCsvLine(line, where);
    if (columns == 0) {
      columns = fields.size();
      if (columns != 11) throw std::runtime_error(where + ": expected 11 columns");
      continue;
    }
    if (fields.size() != columns) throw std::runtime_error(where + ": wrong number of values");
    std::vector<float> values;
    int stadium = 0;
    try {
      size_t used = 0;
      stadium = std::stoi(fields[0], &used);
      if (used != fields[0].size() || stadium < 0) throw std::invalid_argument(fields[0]);
      for (size_t i = 1; i < fields.size(); ++i) {
        values.push_back(std::stof(fields[i], &used));
        if (used != fields[i].size() || !(values.back() > 0)) throw std::invalid_argument(fields[i]);
      }
    } catch (const std::logic_error&) {
      throw std::runtime_error(where + ": every value must be a positive number");
    }
    // Boards inside the wall, the goal frame inside the boards behind the goal.
    if (!(values[0] + values[3] < values[4]) || !(values[1] + values[3] < values[5]) ||
        !(values[8] + values[3] < values[1]))
      throw std::runtime_error(where + ": the boards must stand between the goal frame and the wall");
    const auto rise = rises.find(stadium);
    if (rise == rises.end()) throw std::runtime_error(where + ": stadium " + fields[0] + " has no stand in scene/stands.csv");
    const std::vector<uint8_t> image =
        testkit::writeCollisionFile(surrounds(values, rise->second, halfWidth, halfLength));
    for (int lighting : {0, 1, 3, 4})
      writeFile(out / ("coll-" + std::to_string(stadium) + "-" + std::to_string(lighting) + ".bin"), image);
  }
}

void build(const fs::path& sources, const fs::path& out) {
  for (const fs::path& file : filesIn(sources / "ini", ".ini")) {
    std::string text = readFile(file);
    writeFile(out / file.filename(), std::vector<uint8_t>(text.begin(), text.end()));
  }
  for (const fs::path& file : filesIn(sources / "ini/render", ".ini")) {
    std::string text = readFile(file);
    writeFile(out / "data/cmn" / file.filename(), std::vector<uint8_t>(text.begin(), text.end()));
  }
  writeFile(out / "config.dat", iniArchive(sources / "config"));
  writeFile(out / "data/cmn/ini.big", iniArchive(sources / "archives/ini"));
  writeFile(out / "data/cmn/ini_pc.big", iniArchive(sources / "archives/ini_pc"));

  testkit::DbImageWriter game;
  for (const fs::path& file : filesIn(sources / "db", ".csv")) game.Add(csvTable(file, file.stem().string()));
  writeFile(out / "data/cmn/zevo.db", game.Build());

  testkit::DbImageWriter meta;
  for (const fs::path& file : filesIn(sources / "meta", ".csv")) meta.Add(csvTable(file, file.stem().string()));
  writeFile(out / "data/cmn/meta.db", meta.Build());

  for (const fs::path& file : filesIn(sources / "lang", ".csv")) {
    testkit::DbImageWriter language;
    language.Add(csvTable(file, "language"));
    writeFile(out / "data/cmn/fe" / (file.stem().string() + ".db"), language.Build());
  }

  std::string controllers = readFile(sources / "input/devdata.dat");
  writeFile(out / "data/input/devdata.dat", std::vector<uint8_t>(controllers.begin(), controllers.end()));

  buildAnimation(sources, out);
  buildCollision(sources, out);

  testkit::FatWriter fat;
  fat.archive("cmn/sample.big")
      .add("readme.txt", std::string("Sample data of Zevo Football, built from the readable sources in sample/.\n"))
      .add("teams.csv", readFile(sources / "db/teams.csv"), true);
  fs::create_directories(out / "data");
  fat.writeTo(out.string());
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_sample", build); }
