// Builds the set-play library of the sample data, "setplays.bin" (the index) and "setplays.big" (the
// routines), from a few routine families and one parameter row per routine (setplays/routines.csv).
// The pitch and the restart zones come from the engine itself, laid out for the sample's match
// tunables, so a free kick's routine is drawn for the ball at its zone's centre. Before writing, the
// library is read back through the match's own set-play code and the restart chooser is asked for
// every corner and free kick it can take: a routine it would not find, a step off the pitch or a
// defender closer to the ball than the distance the laws ask for stops the build.
//
// Usage: zevo_make_setplays <sources> <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "match/core/engine_state.h"
#include "match/ball/field.h"
#include "match/setpieces/restart.h"
#include "match/setpieces/setplay.h"
#include "sample/generator_files.h"
#include "testkit/setplay_writer.h"

namespace fs = std::filesystem;
using sample::iniFloat;
using sample::readFile;
using sample::splitCsvLine;
using sample::writeFile;

namespace {

// Ten yards: no defender may stand nearer to the ball at a corner or a free kick.
constexpr float kTenYards = 480.0f;
constexpr int32_t kOutfield = 10;

struct Pt {
  float x, z;
};

float dist(Pt a, Pt b) { return std::hypot(a.x - b.x, a.z - b.z); }

// One parameter row.
struct Row {
  std::string where;
  int32_t kind = 0;  // 0 corner, 1 direct, 2 indirect free kick
  int32_t number = 0;
  std::vector<int32_t> zones;  // free kicks: the restart zones (the library's variant); corners: none
  std::string family;
  float aim = 0, depth = 0;  // the delivery's target: x across the goal (+ towards the ball's side), depth
  int32_t box = 0;           // attackers attacking the target, each with his marker
  int32_t wall = 0;          // defenders in the wall
};

float number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const float v = std::stof(text, &used);
    if (used == text.size()) return v;
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": " + text + " is not a number");
}

int32_t whole(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const long v = std::stol(text, &used, 0);  // 0x20 reads as hexadecimal
    if (used == text.size() && v >= INT32_MIN && v <= INT32_MAX) return static_cast<int32_t>(v);
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": " + text + " is not a whole number");
}

std::vector<Row> readRows(const fs::path& file) {
  std::istringstream text(readFile(file));
  std::vector<Row> rows;
  std::string line;
  int lineNumber = 0;
  bool header = true;
  while (std::getline(text, line)) {
    ++lineNumber;
    if (line.empty() || line == "\r" || line[0] == '#') continue;
    const std::string where = file.filename().string() + ":" + std::to_string(lineNumber);
    const std::vector<std::string> f = splitCsvLine(line, where);
    if (header) {
      if (f.size() != 8 || f[0] != "kind") throw std::runtime_error(where + ": expected the 8 column names");
      header = false;
      continue;
    }
    if (f.size() != 8) throw std::runtime_error(where + ": wrong number of values");
    Row r;
    r.where = where;
    if (f[0] == "corner") r.kind = SETPLAY_CORNER;
    else if (f[0] == "direct") r.kind = SETPLAY_DIRECT_FREE_KICK;
    else if (f[0] == "indirect") r.kind = SETPLAY_INDIRECT_FREE_KICK;
    else throw std::runtime_error(where + ": kind must be corner, direct or indirect");
    r.number = whole(f[1], where);
    if (r.number < 0 || r.number > 0xFFFF) throw std::runtime_error(where + ": number out of range");
    std::istringstream zones(f[2]);
    for (std::string z; zones >> z;) {
      const int32_t id = whole(z, where);
      if (id < 0 || id >= RESTART_ZONES) throw std::runtime_error(where + ": no restart zone " + z);
      r.zones.push_back(id);
    }
    if ((r.kind == SETPLAY_CORNER) != r.zones.empty())
      throw std::runtime_error(where + ": corners take no zones, free kicks at least one");
    r.family = f[3];
    r.aim = number(f[4], where);
    r.depth = number(f[5], where);
    r.box = whole(f[6], where);
    r.wall = whole(f[7], where);
    if (r.depth < 60 || r.depth > 1000) throw std::runtime_error(where + ": depth must be 60..1000");
    if (r.box < 1 || r.wall < 0) throw std::runtime_error(where + ": needs at least one box runner");
    rows.push_back(r);
  }
  return rows;
}

// Assembles a routine side by side: ordering numbers run per side in the order the steps are added,
// so the takers come first and the fill positions last.
class Routine {
 public:
  Routine(int32_t kind, Pt ball) {
    def_.kind = kind;
    def_.spotX = ball.x;
    def_.spotZ = ball.z;
  }

  // A role whose keys are pitch positions.
  testkit::SetPlayRoleDef& role(int32_t id) {
    def_.roles.push_back({});
    def_.roles.back().id = id;
    return def_.roles.back();
  }
  // A role whose keys are laid out from the ball: +z towards `towards`, +x to its right.
  testkit::SetPlayRoleDef& ballRole(int32_t id, Pt ball, Pt towards) {
    testkit::SetPlayRoleDef& r = role(id);
    r.startX = ball.x;
    r.startZ = ball.z;
    // The roles turn their keys by minus the angle in turns: this value points +z along the line.
    r.value = -std::atan2(towards.x - ball.x, towards.z - ball.z) / 6.28318530718f;
    return r;
  }
  void step(testkit::SetPlayRoleDef& r, int32_t side, int32_t kind, std::vector<Pt> keys) {
    testkit::SetPlayStepDef s;
    s.side = side;
    s.kind = kind;
    s.order = order_[side]++;
    for (Pt k : keys) s.keys.push_back({k.x, k.z});
    r.steps.push_back(s);
  }
  int32_t count(int32_t side) const { return order_[side]; }
  const testkit::SetPlayDef& def() const { return def_; }

 private:
  testkit::SetPlayDef def_;
  int32_t order_[2] = {0, 0};
};

struct Pitch {
  float W, L;  // half width and half length
  float clampX(float x) const { return std::clamp(x, -W + 40, W - 40); }
  float clampZ(float z) const { return std::clamp(z, -L + 40, L - 20); }
  Pt in(Pt p) const { return {clampX(p.x), clampZ(p.z)}; }
};

// A defender's point kept ten yards from the ball (pushed straight away from it).
Pt awayFromBall(Pt p, Pt ball, const Pitch& pitch) {
  const float d = dist(p, ball);
  if (d >= kTenYards + 10) return p;
  const float dx = d > 1 ? (p.x - ball.x) / d : 0.0f, dz = d > 1 ? (p.z - ball.z) / d : -1.0f;
  return pitch.in({ball.x + dx * (kTenYards + 10), ball.z + dz * (kTenYards + 10)});
}

// Where a free kick in a zone is drawn for: the middle of the part of the zone that the chooser reads
// as that zone (points are folded into the +x, +z quadrant and the first zone in table order wins, so
// a zone may be partly hidden by one before it).
Pt zoneSpot(int32_t id) {
  const RestartZone* zone = RESTART_getZone(id);
  const float x0 = std::max(0.0f, zone->xEdge - zone->width), z0 = std::max(0.0f, zone->zEdge - zone->depth);
  double sx = 0, sz = 0;
  int32_t n = 0;
  for (float x = x0 + 6; x < zone->xEdge; x += 12)
    for (float z = z0 + 6; z < zone->zEdge; z += 12) {
      const Vec3 p{x, 0, z};
      if (RESTART_findZone(&p) != zone) continue;
      sx += x;
      sz += z;
      ++n;
    }
  if (n == 0) throw std::runtime_error("restart zone " + std::to_string(id) + " is hidden by the zones before it");
  const Pt spot{static_cast<float>(sx / n), static_cast<float>(sz / n)};
  const Vec3 p{spot.x, 0, spot.z};
  if (RESTART_findZone(&p) != zone)
    throw std::runtime_error("the middle of restart zone " + std::to_string(id) + " lies outside it");
  return spot;
}

// Families:
//   cross   the ball is delivered at the target (aim, depth): `box` attackers run onto it from a line
//           further out, each followed by his marker; corners and free kicks from wide
//   short   a corner played short: the taker role has a second player a few yards along the goal line
//           who takes the ball back, the rest as cross
//   shot    a direct free kick: the taker behind the ball, a wall of `wall` defenders ten yards away on
//           the line to the goal, runners following up onto the target for a rebound
//   layoff  an indirect free kick squared to a second player of the taker role beside the ball, who
//           shoots; a wall and runners as shot
// Every routine fills both sides to ten steps: attackers at the edge of the area and back in their
// half, defenders on the posts, in the goal area, at the edge of the area and one left upfield.
testkit::SetPlayDef makeRoutine(const Row& row, Pt ball, const Pitch& pitch) {
  const float W = pitch.W, L = pitch.L;
  const Pt goal{0, L};
  const bool corner = row.kind == SETPLAY_CORNER;
  const bool twoTakers = row.family == "short" || row.family == "layoff";
  if (row.family != "cross" && row.family != "short" && row.family != "shot" && row.family != "layoff")
    throw std::runtime_error(row.where + ": no family " + row.family);
  if (corner ? row.family != "cross" && row.family != "short" : row.family == "short")
    throw std::runtime_error(row.where + ": family " + row.family + " is not for this kind");
  if (corner && row.wall != 0) throw std::runtime_error(row.where + ": a corner has no wall");
  if ((twoTakers ? 2 : 1) + row.box > kOutfield || row.wall + row.box + 1 > kOutfield)
    throw std::runtime_error(row.where + ": too many players for ten a side");

  Routine r(row.kind, ball);
  // The takers.
  if (corner) {
    testkit::SetPlayRoleDef& t = r.role(ROLEKIND_TAKER);
    r.step(t, 0, 0, {{W - 45, L - 45}, {W - 15, L - 15}});
    if (twoTakers) r.step(t, 0, 2, {{W - 330, L - 70}, {W - 280, L - 40}});
  } else {
    testkit::SetPlayRoleDef& t = r.ballRole(ROLEKIND_TAKER, ball, goal);
    r.step(t, 0, 0, {{-30, -110}, {0, -25}});
    if (twoTakers) r.step(t, 0, 2, {{-160, -40}, {-170, -10}});
  }
  // The wall, ten yards from the ball on the line to the goal.
  if (row.wall > 0) {
    testkit::SetPlayRoleDef& w = r.ballRole(ROLEKIND_WALL, ball, goal);
    for (int32_t i = 0; i < row.wall; ++i)
      r.step(w, 1, 3, {{(static_cast<float>(i) - (row.wall - 1) * 0.5f) * 44.0f, kTenYards + 12}});
  }
  // The runners onto the target, each with his marker in one role (a player's marked opponent is the
  // other side's player of his role).
  const float startLine = L - std::max(row.depth + 380.0f, 650.0f);
  for (int32_t i = 0; i < row.box; ++i) {
    const float spread = static_cast<float>(i) - (row.box - 1) * 0.5f;
    const Pt target = pitch.in({row.aim + spread * 120.0f, L - row.depth - static_cast<float>(i % 2) * 90.0f});
    const Pt start = pitch.in({row.aim * 0.4f + spread * 190.0f, startLine - static_cast<float>(i % 3) * 50.0f});
    testkit::SetPlayRoleDef& duel = r.role(5);
    r.step(duel, 0, i % 2 == 0 ? 3 : 2, {start, target});
    const Pt markStart = awayFromBall(pitch.in({start.x * 0.92f, start.z + 70}), ball, pitch);
    const Pt markEnd = awayFromBall(pitch.in({target.x * 0.92f, target.z + 60}), ball, pitch);
    r.step(duel, 1, 3, {markStart, markEnd});
  }
  // Attackers to ten: the edge of the area, then back towards halfway.
  const Pt attackFill[] = {{-row.aim * 0.3f, L - 1010}, {-650, 350}, {650, 350}, {0, -150}, {-300, L - 1300},
                           {300, L - 1300}, {-900, L - 1500}, {900, L - 1500}};
  testkit::SetPlayRoleDef& support = r.role(6);
  for (Pt p : attackFill) {
    if (r.count(0) == kOutfield) break;
    r.step(support, 0, 0, {pitch.in(p), pitch.in({p.x, p.z + 40})});
  }
  // Defenders to ten: the posts, the goal area, the edge of the area, one left upfield.
  const Pt defendFill[] = {{210, L - 25}, {-210, L - 25}, {0, L - 270}, {-330, L - 300}, {330, L - 300},
                           {0, L - 900}, {-450, -120}, {-600, L - 700}, {600, L - 700}, {450, -120}};
  testkit::SetPlayRoleDef& cover = r.role(8);
  for (Pt p : defendFill) {
    if (r.count(1) == kOutfield) break;
    const Pt at = awayFromBall(pitch.in(p), ball, pitch);
    r.step(cover, 1, p.z > 0 ? 3 : 2, {at, at});
  }
  if (r.count(0) != kOutfield || r.count(1) != kOutfield)
    throw std::runtime_error(row.where + ": the fill positions do not reach ten a side");
  return r.def();
}

std::string code(int32_t id, int32_t key) {
  char text[48];
  std::snprintf(text, sizeof text, "0x%05x in zone %d", static_cast<unsigned>(id), key);
  return text;
}

// Reads the library back the way the match does and walks every restart the chooser can answer.
void check(const std::vector<uint8_t>& index, const std::vector<uint8_t>& archive, const Pitch& pitch) {
  if (!SETPLAY_loadLibrary(index.data(), index.size(), archive.data(), archive.size()))
    throw std::runtime_error("the index does not load");
  for (int32_t i = 0; i < SETPLAY_entryCount(); ++i) {
    SetPlay* sp = SETPLAY_load(i);
    if (!sp) throw std::runtime_error("index entry " + std::to_string(i) + " does not load");
    const Vec3 ball = sp->spot;
    RESTART_buildRoles(sp, &ball);
    const SetPieceRestart& r = g_setPieceRestart;
    for (int32_t side = 0; side < 2; ++side) {
      if (r.stepCount[side] != kOutfield)
        throw std::runtime_error("index entry " + std::to_string(i) + " has not ten steps a side");
      for (int32_t s = 0; s < r.stepCount[side]; ++s) {
        const Vec3& p = r.steps[side][s].position;
        if (std::fabs(p.x) > pitch.W || std::fabs(p.z) > pitch.L)
          throw std::runtime_error("index entry " + std::to_string(i) + " has a step off the pitch");
        if (side == 1 && dist({p.x, p.z}, {ball.x, ball.z}) < kTenYards)
          throw std::runtime_error("index entry " + std::to_string(i) + " has a defender within ten yards");
      }
    }
  }
  const float W = pitch.W, L = pitch.L;
  for (int32_t state : {AI_GS_CORNER, AI_GS_FREEKICK}) {
    std::vector<Vec3> spots;
    if (state == AI_GS_CORNER) {
      spots = {{W, 0, L}, {-W, 0, L}, {W, 0, -L}, {-W, 0, -L}};
    } else {
      for (int32_t z = 0; z < RESTART_ZONES; ++z) {
        const Pt c = zoneSpot(z);
        for (float sx : {1.0f, -1.0f})
          for (float sz : {1.0f, -1.0f}) spots.push_back({sx * c.x, 0, sz * c.z});
      }
    }
    for (const Vec3& spot : spots)
      for (int32_t practice : {0, 14})
        for (int32_t b = -1; b <= 1; ++b)
          for (int32_t a = -1; a <= 3; ++a) {
            g_aiEngine.practiceMode = practice;
            g_setPieceRestart.variantA = a;
            g_setPieceRestart.variantB = b;
            int32_t key = 0;
            const int32_t id = RESTART_chooseSetPlayId(state, &spot, &key);
            if (!SETPLAY_find(static_cast<uint32_t>(id), key))
              throw std::runtime_error("no routine for the chooser's " + code(id, key));
          }
  }
  g_aiEngine.practiceMode = 0;
  SETPLAY_freeLibrary();
}

void build(const fs::path& sources, const fs::path& out) {
  const fs::path matchIni = sources / "archives/ini/match.ini";
  const float width = iniFloat(matchIni, "FIELD_WIDTH"), length = iniFloat(matchIni, "FIELD_LENGTH");
  if (!FIELD_init(width, length, -1, -1)) throw std::runtime_error("the pitch does not set up");
  RESTART_reset();
  const Pitch pitch{width / 2, length / 2};

  testkit::SetPlayLibraryWriter library;
  std::set<std::pair<int32_t, int32_t>> written;  // {id, variant}
  for (const Row& row : readRows(sources / "setplays/routines.csv")) {
    const int32_t id = row.kind << 16 | row.number;
    std::vector<int32_t> variants = row.zones.empty() ? std::vector<int32_t>{0} : row.zones;
    for (int32_t zoneId : variants) {
      const Pt ball = row.zones.empty() ? Pt{pitch.W, pitch.L} : zoneSpot(zoneId);
      if (!written.insert({id, zoneId}).second)
        throw std::runtime_error(row.where + ": a second routine for " + code(id, zoneId));
      library.add(row.kind, row.number, zoneId, makeRoutine(row, ball, pitch));
    }
  }
  const std::vector<uint8_t> index = library.index(), archive = library.archive();
  check(index, archive, pitch);
  writeFile(out / "setplays.bin", index);
  writeFile(out / "setplays.big", archive);
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_setplays", build); }
