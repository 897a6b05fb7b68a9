// Builds the match's sequence bank data/cmn/be/animlist.bin from the readable sources in <sources>/anim:
//
//   catalogue.csv  every name the game looks up, the family that makes it and who reads it
//   gaits.csv      move groups: top speeds by direction and cycle lengths
//   clips.csv      modelled clips: stands, idles, walk turns and the kick-off pair
//   dribble.csv    the dribble's touches and turns, each meeting the ball at its contact tick
//   chase.csv      the dribble's chase traps: contact-pole groups of clips made for ball heights
//   skills.csv     the skill moves: column 25's families by flag word, shields, flicks, fake shots
//   camera.csv     key tracks of the cut-scene camera
//   penalty.csv    the penalty's kicks, dives, follow-ups and the keeper's distractions
//   collects.csv   the goalkeeper's collection moves, get-ups and stand
//   intercepts.csv the marking instance's interception clips, by table
//   joint_curves.csv the clips that play a joint curve of the body's image rather than stand in its bind pose
//
// and the front end's player view's bank fe_anims.bin from fe_catalogue.csv and fe_clips.csv alike.
//
// No clip is typed frame by frame: each family turns its parameter row into a speed and heading curve,
// and the root tracks, heading steps and events are derived from that curve. Before the bank is kept,
// it is read back through the animation library's own loader and clip code, and every modelled clip is
// checked against its curve (root path and heading at every tick, loops closing seamlessly at their
// speed, ball contacts within reach). Any failure stops the build with the sequence and the reason.
//
// Usage: zevo_make_animbank <sources> <output folder>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "platform/memory/mem.h"
#include "sample/body_poses.h"
#include "sample/generator_files.h"
#include "testkit/sequence_bank_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr const char* kAnim = "AAAAAA";  // the body's default animation: clips here move by root tracks only
constexpr int kHeadingStepTicks = 2;     // a turn's heading advances at this step, one segment each
constexpr int kStubTicks = 30;
constexpr uint16_t kIdleCategory = 16;
// A foot reaches the ball from this close to this far from the root, up to this height (a header or a
// jump reaches higher: its row says how high).
constexpr float kMinReach = 6.0f, kMaxReach = 48.0f, kMaxContactHeight = 60.0f;
// Root position and heading must match the curve to these (units, turns).
constexpr float kPathTolerance = 0.02f, kHeadingTolerance = 1.5f / 16384.0f;

// ------------------------------------------------------------------------------------ CSV

struct Row {
  std::map<std::string, std::string> cells;
  std::string where;
  const std::string& text(const std::string& column) const {
    auto it = cells.find(column);
    if (it == cells.end()) throw std::runtime_error(where + ": no column " + column);
    return it->second;
  }
  double number(const std::string& column) const {
    const std::string& t = text(column);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || end == nullptr || *end != '\0' || !std::isfinite(v))
      throw std::runtime_error(where + ": " + column + " '" + t + "' is not a number");
    return v;
  }
  int integer(const std::string& column, int low, int high) const {
    const double v = number(column);
    if (v != std::floor(v) || v < low || v > high)
      throw std::runtime_error(where + ": " + column + " " + text(column) + " must be a whole number in " +
                               std::to_string(low) + "-" + std::to_string(high));
    return static_cast<int>(v);
  }
};

std::vector<Row> readCsv(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<Row> rows;
  std::vector<std::string> columns;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#' || line == "\r") continue;
    const std::string where = file.filename().string() + ":" + std::to_string(number);
    std::vector<std::string> fields = sample::splitCsvLine(line, where);
    if (columns.empty()) {
      for (std::string& f : fields) columns.push_back(f.substr(0, f.find(':')));
      continue;
    }
    if (fields.size() != columns.size())
      throw std::runtime_error(where + ": " + std::to_string(fields.size()) + " fields, the header names " +
                               std::to_string(columns.size()));
    Row row;
    row.where = where;
    for (size_t i = 0; i < columns.size(); ++i) row.cells[columns[i]] = fields[i];
    rows.push_back(row);
  }
  if (columns.empty()) throw std::runtime_error(file.string() + ": empty");
  return rows;
}

// ------------------------------------------------------------------------------------ curves

// A clip's root as a function of ticks: speed (units per tick) and heading (turns) at any time; travel
// follows the heading offset by `travel` turns. Position is the integral, taken tick by tick.
struct Curve {
  double ticks = 1;
  double speed0 = 0, speed1 = 0;  // eased between from..ticks
  double speedFrom = 0;           // the speed is 0 before this tick (a still lead-in)
  double speedUntil = 1e9;        // and 0 from this tick on (a body that stays where it arrived)
  double turn = 0;                // heading change over the clip, eased
  double turnFrom = 0;            // the heading holds until this tick (a strike turns after its contact)
  double travel = 0;              // direction of travel relative to the heading

  static double ease(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
  }
  double speedAt(double t) const {
    if (t < speedFrom || t >= speedUntil) return 0.0;
    const double span = ticks - speedFrom;
    return speed0 + (speed1 - speed0) * (span > 0 ? ease((t - speedFrom) / span) : 1.0);
  }
  double headingAt(double t) const {
    return turnFrom < ticks ? turn * ease((t - turnFrom) / (ticks - turnFrom)) : 0.0;
  }
  // The root's travel over [t, t + 1] by the midpoint rule on a fine grid (exact for constant speed).
  void step(int t, double* dx, double* dz) const {
    *dx = *dz = 0.0;
    constexpr int kSub = 16;
    for (int i = 0; i < kSub; ++i) {
      const double m = t + (i + 0.5) / kSub;
      const double a = (headingAt(m) + travel) * kTwoPi;
      *dx += std::sin(a) * speedAt(m) / kSub;
      *dz += std::cos(a) * speedAt(m) / kSub;
    }
  }
  // Root position at every whole tick 0..ticks.
  std::vector<std::pair<double, double>> path() const {
    std::vector<std::pair<double, double>> p{{0.0, 0.0}};
    for (int t = 0; t < static_cast<int>(ticks); ++t) {
      double dx, dz;
      step(t, &dx, &dz);
      p.push_back({p.back().first + dx, p.back().second + dz});
    }
    return p;
  }
};

// Degrees into (-180, 180]: a direction of 180 stays a half turn to the left.
double wrapDegrees(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

int16_t turnUnits(double turns) { return static_cast<int16_t>(std::lround(turns * 16384.0)); }

// A canned clip that plays the curve: one segment per heading step carrying the step's turn, and root
// tracks following the path (ticks of equal travel merged into one linear track).
testkit::BankSequence clipOf(const std::string& name, const Curve& c, uint16_t category) {
  testkit::BankSequence s;
  s.name = name;
  s.kind = 1;
  s.category = category;
  const int ticks = static_cast<int>(c.ticks);
  const bool turns = c.turn != 0.0;
  const int step = turns ? kHeadingStepTicks : ticks;
  int16_t previous = 0;
  for (int start = 0; start < ticks; start += step) {
    testkit::BankSegment g;
    g.anim = kAnim;
    g.startTick = static_cast<int16_t>(start);
    g.lengthTicks = static_cast<int16_t>(std::min(step, ticks - start));
    g.animEndAndBlend = static_cast<uint16_t>(g.lengthTicks & 0xFFF);
    const int16_t at = turnUnits(c.headingAt(start));
    g.headingOffset = static_cast<int16_t>(at - previous);
    previous = at;
    s.segments.push_back(g);
  }
  if (s.segments.size() > 255) throw std::runtime_error(name + ": too many heading steps");
  const auto p = c.path();
  for (int t = 0; t < ticks; ++t) {
    const double dx = p[t + 1].first - p[t].first, dz = p[t + 1].second - p[t].second;
    if (std::fabs(dx) < 1e-9 && std::fabs(dz) < 1e-9) continue;
    if (!s.tracks.empty() && s.tracks.back().b == t) {
      testkit::BankTrack& last = s.tracks.back();
      const double n = last.b - last.a;
      if (std::fabs(last.dx / n - dx) < 1e-6 && std::fabs(last.dz / n - dz) < 1e-6) {
        last.dx = static_cast<float>(last.dx + dx);
        last.dz = static_cast<float>(last.dz + dz);
        last.b = static_cast<uint16_t>(t + 1);
        continue;
      }
    }
    testkit::BankTrack k;
    k.type = 0;
    k.a = static_cast<uint16_t>(t);
    k.b = static_cast<uint16_t>(t + 1);
    k.c = 3;  // linear
    k.dx = static_cast<float>(dx);
    k.dz = static_cast<float>(dz);
    s.tracks.push_back(k);
  }
  if (s.tracks.size() > 255) throw std::runtime_error(name + ": too many root tracks");
  return s;
}

// ------------------------------------------------------------------------------------ the model

struct Modelled {
  std::string name;
  Curve curve;
  bool loop = false;
  float speed = 0;  // loops: the speed the move group plays them at
  int contact = -1;
  float reach = 0, height = 0;
  float topHeight = kMaxContactHeight;  // the highest contact the clip's body can make (a foot's; headers reach higher)
};

struct Gait {
  std::string group;
  std::vector<std::string> blends;  // one per direction
  float top[4] = {};
  // The joint curves its clips play (joint_curves.csv; empty: the bind pose): the still loop's, the
  // forward and back loops' below `runFrom` and from it, and the sideways loops'.
  std::string still, walk, run, side;
  float runFrom = 0;
  struct Loop {
    std::string name;
    int direction;
    float speed;
  };
  std::vector<Loop> loops;
  std::string where;
};

// A group of named members: a turn group (canned members in the turn data set's cell, each with the
// motion record its start values come from and its own record of the run it ends in), a contact pole
// (kind 3, of clips) or a group of poles (kind 3, of poles), a blended contact (kind 4) or a move's
// group of canned members (kind 7), with the bank column and flags it is found by.
struct TurnGroup {
  std::string name;
  std::vector<std::string> members;
  int32_t kind = 7;
  uint16_t category = 0;
  uint32_t flags = 0;
  std::vector<testkit::BankEvent> events;
};

struct Model {
  std::vector<testkit::BankSequence> clips, blends, groups, tables;
  std::vector<TurnGroup> turnGroups;
  std::vector<testkit::BankMotion> motions;
  std::map<std::string, std::string> variantOf;    // by member name: the head of its variant group
  std::vector<Modelled> modelled;
  std::vector<Gait> gaits;
  std::map<std::string, testkit::BankRoot> roots;  // by name: placed clips
  std::map<std::string, std::string> family;       // catalogue
  std::vector<std::string> dribbleClips;           // end in the dribble's stride
  std::vector<std::pair<std::string, std::string>> runClips;  // a clip played once and the move group it ends in
  std::vector<TurnGroup> poles, poleGroups;        // contact poles (of clips) and their groups (of poles)
  std::vector<TurnGroup> moveGroups;               // the named moves' groups (kinds 4 and 7)
  std::vector<std::pair<size_t, std::string>> linkTargets;  // a link's motion record and the clip it starts
};

const char* const kDirections[4] = {"F", "R", "B", "L"};

// A move played once (a kick, a reaction, a fall, a throw, a save) goes on in a move group at its end
// speed along its travel, as a turn does: without a follow-on a clip loops, and a body handed back to play
// would repeat the move, and its root motion, for ever. Outfield moves end in the run, the keeper's in his
// own run.
constexpr const char* kRunGroup = "PHASE_MOVEGROUP";
constexpr const char* kKeeperRunGroup = "PHASE_MARKING_05";

void endInRun(Model& m, testkit::BankSequence* s, double speed, double travel, const char* group = kRunGroup) {
  s->motion.targetKind = 6;
  s->motion.startSpeed = static_cast<float>(speed);
  s->motion.headingOffset = static_cast<float>(travel);
  s->motion.blendTicks = 6;
  m.runClips.push_back({s->name, group});
}

void addGaits(Model& m, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Gait gait;
    gait.group = r.text("group");
    const double top[4] = {r.number("forward"), r.number("side"), r.number("back"), r.number("side")};
    const int cycle = r.integer("cycle", 8, 200);
    const int steps = r.integer("steps", 1, 6);
    for (int i = 0; i < 4; ++i) {
      if (top[i] <= 0.0 || top[i] > 12.0) throw std::runtime_error(r.where + ": a top speed outside 0-12");
      gait.top[i] = static_cast<float>(top[i]);
    }
    gait.where = r.where;
    // The curves are optional columns: a source tree without them keeps its loops in the bind pose.
    auto curve = [&](const char* column) { return r.cells.count(column) ? r.text(column) : std::string(); };
    gait.still = curve("still"), gait.walk = curve("walk"), gait.run = curve("run"), gait.side = curve("sideways");
    gait.runFrom = r.cells.count("run_from") ? static_cast<float>(r.number("run_from")) : 0.0f;
    // The still loop shared by the four directions lets a body stand inside its move group.
    const std::string still = gait.group + ".STILL";
    Modelled stand{still, Curve{}, true, 0.0f};
    stand.curve.ticks = cycle * 2;
    m.modelled.push_back(stand);
    m.clips.push_back(clipOf(still, stand.curve, 0));
    for (int d = 0; d < 4; ++d) {
      testkit::BankSequence blend = testkit::bankSpeedBlend(gait.group + "." + kDirections[d], {});
      blend.speedEntries.push_back({0, 0.0f, 0.0f});

      for (int k = 1; k <= steps; ++k) {
        Modelled loop;
        loop.name = gait.group + "." + kDirections[d] + std::to_string(k);
        loop.loop = true;
        loop.speed = static_cast<float>(top[d] * k / steps);
        // Slower loops take longer over a stride.
        loop.curve.ticks = std::lround(cycle * (1.0 + 0.5 * (steps - k) / steps));
        loop.curve.speed0 = loop.curve.speed1 = loop.speed;
        loop.curve.travel = d * 0.25;
        m.modelled.push_back(loop);
        m.clips.push_back(clipOf(loop.name, loop.curve, 0));
        blend.speedEntries.push_back({0, 0.0f, loop.speed});
        gait.loops.push_back({loop.name, d, loop.speed});
      }
      gait.blends.push_back(blend.name);
      m.blends.push_back(blend);
    }
    m.groups.push_back(testkit::bankMoveGroup(gait.group, std::vector<testkit::BankMoveKey>(4)));
    m.gaits.push_back(gait);
  }
}

void addClips(Model& m, const std::vector<Row>& rows) {
  std::map<std::string, const Row*> byName;
  for (const Row& r : rows) byName[r.text("name")] = &r;
  for (const Row& r : rows) {
    Modelled c;
    c.name = r.text("name");
    const std::string family = r.text("family");
    c.curve.ticks = r.integer("ticks", 2, 2000);
    uint16_t category = 0;
    testkit::BankSequence s;
    if (family == "stand" || family == "idle") {
      c.loop = true;
      category = family == "idle" ? kIdleCategory : 0;
      s = clipOf(c.name, c.curve, category);
    } else if (family == "turn") {
      c.curve.speed0 = r.number("speed0");
      c.curve.speed1 = r.number("speed1");
      c.curve.turn = r.number("turn") / 360.0;
      if (std::fabs(c.curve.turn) > 0.5) throw std::runtime_error(r.where + ": a turn beyond half a turn");
      s = clipOf(c.name, c.curve, 0);
      endInRun(m, &s, c.curve.speed1, 0.0);
    } else if (family == "kick") {
      c.contact = r.integer("contact", 1, c.curve.ticks - 1);
      c.curve.speedFrom = c.contact;
      c.curve.speed1 = r.number("speed1");
      c.reach = static_cast<float>(r.number("reach"));
      c.height = static_cast<float>(r.number("height"));
      s = clipOf(c.name, c.curve, 0);
      // The ball, straight ahead of the still root, is met at the contact tick.
      testkit::BankEvent contact;
      contact.type = 27;
      contact.tick = static_cast<uint16_t>(c.contact);
      contact.values = {testkit::bankFloatBits(0.0f), static_cast<uint32_t>(std::lround(c.reach)),
                        static_cast<uint32_t>(std::lround(c.height))};
      // The pass: where the ball goes from the root and when it arrives.
      const int flight = r.integer("flight", 1, 1000);
      const double pass = r.number("pass");
      if (pass <= 0.0 || pass > 65535.0) throw std::runtime_error(r.where + ": pass outside 1-65535");
      testkit::BankEvent touch;
      touch.type = 28;
      touch.tick = static_cast<uint16_t>(c.contact);
      touch.values = {static_cast<uint32_t>(c.contact + flight),
                      testkit::bankFloatBits(static_cast<float>(r.number("passdir") / 360.0)), 0,
                      static_cast<uint32_t>(std::lround(pass)), 0, 0};
      s.events = {contact, touch};
      endInRun(m, &s, c.curve.speed1, 0.0);
      m.roots[c.name] = testkit::BankRoot{};
    } else if (family == "receive") {
      auto pair = byName.find(r.text("pair"));
      if (pair == byName.end() || pair->second->text("family") != "kick")
        throw std::runtime_error(r.where + ": pair " + r.text("pair") + " is no kick of clips.csv");
      const Row& k = *pair->second;
      // Stand `reach` beyond where the pass lands, facing back along it.
      const double dir = k.number("passdir") / 360.0;
      const double at = k.number("pass") + r.number("reach");
      testkit::BankRoot root;
      root.x = static_cast<float>(std::sin(dir * kTwoPi) * at);
      root.z = static_cast<float>(std::cos(dir * kTwoPi) * at);
      double facing = dir + 0.5;
      if (facing > 0.5) facing -= 1.0;
      root.heading = static_cast<float>(facing);
      m.roots[c.name] = root;
      s = clipOf(c.name, c.curve, 0);
      endInRun(m, &s, 0.0, 0.0);
    } else {
      throw std::runtime_error(r.where + ": unknown family " + family);
    }
    m.modelled.push_back(c);
    m.clips.push_back(s);
  }
}

// The turn clips of the run steering (turns.csv): each row a member of a turn group, a canned turn in
// the turn data set's cell (column 1, flag 0x100000) that starts at speed0 on move-turn `moveturn` and
// gait phase `phase`, and ends at speed1 still running on that move-turn. A row naming a `variant` head
// is another version of that member (the other foot).
constexpr uint16_t kTurnColumn = 1;
constexpr uint32_t kTurnFlags = 0x100000u;

void addTurns(Model& m, const std::vector<Row>& rows) {
  std::map<std::string, size_t> groups;
  // Record 0 stays empty: every other clip links it, and has no start values.
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    Modelled c;
    const std::string group = r.text("group");
    c.name = group + "." + r.text("member");
    c.curve.ticks = r.integer("ticks", 2, 2000);
    c.curve.speed0 = r.number("speed0");
    c.curve.speed1 = r.number("speed1");
    c.curve.turn = r.number("turn") / 360.0;
    c.curve.travel = r.number("moveturn") / 360.0;
    if (std::fabs(c.curve.turn) > 0.5) throw std::runtime_error(r.where + ": a turn beyond half a turn");
    testkit::BankSequence s = clipOf(c.name, c.curve, kTurnColumn);
    s.flags = kTurnFlags;
    testkit::BankMotion start;
    start.targetKind = 6;
    start.startSpeed = static_cast<float>(c.curve.speed0);
    start.headingOffset = static_cast<float>(c.curve.travel);
    start.phase = static_cast<float>(r.number("phase"));
    s.motionIndex = static_cast<uint16_t>(m.motions.size());
    m.motions.push_back(start);
    s.motion.targetKind = 6;
    s.motion.startSpeed = static_cast<float>(c.curve.speed1);
    s.motion.headingOffset = static_cast<float>(c.curve.travel);
    s.motion.blendTicks = 6;
    const std::string variant = r.text("variant");
    if (!variant.empty()) {
      m.variantOf[c.name] = group + "." + variant;
    } else {
      if (!groups.count(group)) {
        groups[group] = m.turnGroups.size();
        m.turnGroups.push_back(TurnGroup{group, {}, 7, 0, 0, {}});
      }
      m.turnGroups[groups[group]].members.push_back(c.name);
    }
    m.modelled.push_back(c);
    m.clips.push_back(s);
  }
  for (const TurnGroup& g : m.turnGroups) {
    testkit::BankSequence group = testkit::bankGroup(g.name, 7, {});
    m.groups.push_back(group);
  }
}

// A running clip of the dribble meets the ball: its contact event (27) places the ball `reach` ahead of
// the root at the contact tick, at the clip's height, seen from the clip's start (where the root must be
// now for the touch to fit); its direction event (21) sends the ball along `direction` within `width`
// each side; its start and end motion records are the dribble's stride, starting at gait phase `phase`.
void meetBall(Model& m, const Modelled& c, testkit::BankSequence* s, float direction, float width, float phase) {
  const auto path = c.curve.path();
  const double facing = c.curve.headingAt(c.contact);
  const double bx = path[c.contact].first + std::sin(facing * kTwoPi) * c.reach;
  const double bz = path[c.contact].second + std::cos(facing * kTwoPi) * c.reach;
  testkit::BankEvent contact;
  contact.type = 27;
  contact.tick = static_cast<uint16_t>(c.contact);
  contact.values = {testkit::bankFloatBits(static_cast<float>(std::atan2(bx, bz) / kTwoPi)),
                    static_cast<uint32_t>(std::lround(std::hypot(bx, bz))), static_cast<uint32_t>(std::lround(c.height))};
  testkit::BankEvent window;
  window.type = 21;
  window.tick = static_cast<uint16_t>(c.contact);
  window.values = {testkit::bankFloatBits(direction), testkit::bankFloatBits(width), testkit::bankFloatBits(width)};
  s->events = {window, contact};
  testkit::BankMotion start;
  start.targetKind = 6;
  start.startSpeed = static_cast<float>(c.curve.speed0);
  start.headingOffset = static_cast<float>(c.curve.travel);
  start.phase = phase;
  s->motionIndex = static_cast<uint16_t>(m.motions.size());
  m.motions.push_back(start);
  s->motion.targetKind = 6;
  s->motion.startSpeed = static_cast<float>(c.curve.speed1);
  s->motion.headingOffset = static_cast<float>(c.curve.travel);
  s->motion.blendTicks = 6;
  m.dribbleClips.push_back(c.name);
  m.modelled.push_back(c);
}

// The dribble's touches and turns (dribble.csv): a running clip that turns by `turn` while easing from
// speed0 to speed1, meets the ball `reach` ahead of its root at tick `contact` and sends it off along
// `balldir` (relative to the facing). The contact event places the ball from the clip's start (where the
// root must be now for the touch to fit); the direction event (21) gives the ball's exit with a window of
// a sixteenth of a turn each side; the touch event (28) where the roll goes. A row in the touch cell is
// a touch of the dribble's table (column 15, its flags); the others are found by name. Each starts from
// and ends in the dribble's stride.
constexpr uint16_t kTouchColumn = 15;

// A running clip's row (dribble.csv, skills.csv): its curve, contact tick, reach and contact height.
Modelled runningClipOf(const Row& r) {
  Modelled c;
  c.name = r.text("name");
  c.curve.ticks = r.integer("ticks", 4, 400);
  c.curve.speed0 = r.number("speed0");
  c.curve.speed1 = r.number("speed1");
  c.curve.turn = r.number("turn") / 360.0;
  if (std::fabs(c.curve.turn) > 0.5) throw std::runtime_error(r.where + ": a turn beyond half a turn");
  c.contact = r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1);
  c.reach = static_cast<float>(r.number("reach"));
  c.height = static_cast<float>(r.number("height"));
  return c;
}

void addDribble(Model& m, const std::vector<Row>& rows) {
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    Modelled c = runningClipOf(r);
    const bool cell = r.integer("cell", 0, 1) == 1;
    testkit::BankSequence s = clipOf(c.name, c.curve, cell ? kTouchColumn : 0);
    s.flags = static_cast<uint32_t>(r.integer("flags", 0, 0x3fffff));
    const float dir = static_cast<float>(r.number("balldir") / 360.0);
    meetBall(m, c, &s, dir, 0.0625f, static_cast<float>(r.number("phase")));
    testkit::BankEvent touch;
    touch.type = 28;
    touch.tick = static_cast<uint16_t>(c.contact);
    touch.values = {static_cast<uint32_t>(c.contact + r.integer("roll", 1, 200)), testkit::bankFloatBits(dir), 0,
                    static_cast<uint32_t>(std::lround(r.number("push"))), 0, 0};
    s.events.push_back(touch);
    const std::string variant = r.text("variant");
    if (!variant.empty()) m.variantOf[c.name] = variant;
    m.clips.push_back(s);
  }
}

// A keeper's move meeting the ball: the contact (27: heading, distance, height from the clip's start) and
// the ball-contact time (25), both at the contact tick.
std::vector<testkit::BankEvent> contactEvents(double heading, double reach, uint32_t height, int contact) {
  testkit::BankEvent hit;
  hit.type = 27;
  hit.tick = static_cast<uint16_t>(contact);
  hit.values = {testkit::bankFloatBits(static_cast<float>(heading)), static_cast<uint32_t>(std::lround(reach)), height};
  testkit::BankEvent time;
  time.type = 25;
  time.tick = static_cast<uint16_t>(contact);
  time.values = {0, 0, 0};
  return {hit, time};
}

// The goalkeeper's saves, reactions and steps (saves.csv): the body travels along `heading` at an even
// pace, to the ball at `reach` by tick `contact` where it stays (a step shuffles `reach` over the whole
// clip). A save meets the ball there: the contact (27) and ball-contact time (25) events at the contact
// tick, a deflection's push (55, its direction in the keeper's frame), a double save's two reach points
// (28). The save table's generator measures every record on these clips.
void addSaves(Model& m, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Modelled c;
    c.name = r.text("name");
    const std::string kind = r.text("kind");
    c.curve.ticks = r.integer("ticks", 2, 400);
    const double heading = r.number("heading"), reach = r.number("reach");
    if (std::fabs(heading) > 0.5 || reach < 0.0 || reach > 400.0)
      throw std::runtime_error(r.where + ": a heading beyond half a turn or a reach outside 0-400");
    c.curve.travel = heading;
    testkit::BankSequence s;
    if (kind == "step") {
      c.curve.speed0 = c.curve.speed1 = reach / c.curve.ticks;
      s = clipOf(c.name, c.curve, 0);
    } else if (kind == "catch" || kind == "deflect" || kind == "miss" || kind == "reaction") {
      const int contact = r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1);
      c.curve.speed0 = c.curve.speed1 = reach / contact;
      c.curve.speedUntil = contact;
      s = clipOf(c.name, c.curve, 0);
      const uint32_t height = static_cast<uint32_t>(r.integer("height", 0, 400));
      s.events = contactEvents(heading, reach, height, contact);
      if (kind == "deflect") {
        // A parry pushes the ball wide: out to the side the keeper dives to, about 20 degrees forward of
        // square and a little up, so that it leaves past the post and off his line rather than back into
        // the goalmouth where the shooter follows up. A save straight above him (heading 0) tips the ball
        // up and back over the bar.
        const bool overBar = heading == 0.0;
        const float side = heading >= 0.0 ? 1.0f : -1.0f;
        testkit::BankEvent push;
        push.type = 55;
        push.tick = static_cast<uint16_t>(contact);
        push.values.assign(14, 0);
        push.values[3] = testkit::bankFloatBits(overBar ? 0.0f : 0.85f * side);
        push.values[4] = testkit::bankFloatBits(overBar ? 0.75f : 0.35f);
        push.values[5] = testkit::bankFloatBits(overBar ? -0.6f : 0.35f);
        s.events.push_back(push);
      }
      const int points = r.integer("points", 0, 6);
      for (int k = 0; k < points; ++k) {
        // The reach points close in on the ball over the last ticks before the contact.
        const int tick = contact - 4 * (points - 1 - k);
        testkit::BankEvent point;
        point.type = 28;
        point.tick = static_cast<uint16_t>(std::max(tick, 0));
        point.values = {static_cast<uint32_t>(contact), testkit::bankFloatBits(static_cast<float>(heading)), 0,
                        static_cast<uint32_t>(std::lround(reach * (1.0 - 0.1 * (points - 1 - k)))), height, 0};
        s.events.push_back(point);
      }
    } else {
      throw std::runtime_error(r.where + ": unknown kind " + kind);
    }
    endInRun(m, &s, 0.0, 0.0, kKeeperRunGroup);
    if (m.family.count(c.name)) throw std::runtime_error(r.where + ": " + c.name + " is listed twice");
    m.family[c.name] = "save";
    m.modelled.push_back(c);
    m.clips.push_back(s);
  }
}

// The goalkeeper's collection moves, get-ups and stand (collects.csv). A collection travels at an even
// pace to where the move ends by its contact tick and stays there; the ball is met where its row says,
// from the clip's start (events 27 and 25). A get-up turns on the spot with its choice points (31, 30); a
// still holds its pose. Every contact is read back against its row before the bank is written.
void fail(const std::string& name, const std::string& what);

struct CollectRow {
  std::string name;
  float heading, distance, height;
  int contact;
  double endX, endZ;
};
std::vector<CollectRow> g_collects;

void addCollects(Model& m, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Modelled c;
    c.name = r.text("name");
    const std::string kind = r.text("kind");
    c.curve.ticks = r.integer("ticks", 2, 400);
    const double heading = r.number("heading");
    if (std::fabs(heading) > 0.5) throw std::runtime_error(r.where + ": a heading beyond half a turn");
    testkit::BankSequence s;
    if (kind == "collect") {
      const int contact = r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1);
      const double endHeading = r.number("endheading"), endDist = r.number("enddist");
      const double dist = r.number("dist");
      if (std::fabs(endHeading) > 0.5 || endDist < 0.0 || endDist > 400.0 || dist < 0.0 || dist > 400.0)
        throw std::runtime_error(r.where + ": an end or contact outside half a turn and 0-400");
      c.curve.travel = endHeading;
      c.curve.speed0 = c.curve.speed1 = endDist / contact;
      c.curve.speedUntil = contact;
      s = clipOf(c.name, c.curve, 0);
      const uint32_t height = static_cast<uint32_t>(r.integer("height", 0, 400));
      s.events = contactEvents(heading, dist, height, contact);
      endInRun(m, &s, 0.0, 0.0, kKeeperRunGroup);
      g_collects.push_back({c.name, static_cast<float>(heading), static_cast<float>(std::lround(dist)),
                            static_cast<float>(height), contact, std::sin(endHeading * kTwoPi) * endDist,
                            std::cos(endHeading * kTwoPi) * endDist});
    } else if (kind == "getup") {
      c.curve.turn = heading;
      s = clipOf(c.name, c.curve, 0);
      testkit::BankEvent late;
      late.type = 31;
      late.tick = 6;
      late.values = {0, 0, 0};
      testkit::BankEvent choice;
      choice.type = 30;
      choice.tick = static_cast<uint16_t>(r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1));
      choice.values = {0, 0, 0};
      s.events = {late, choice};
      endInRun(m, &s, 0.0, 0.0, kKeeperRunGroup);
    } else if (kind == "still") {
      s = clipOf(c.name, c.curve, 0);
    } else {
      throw std::runtime_error(r.where + ": unknown kind " + kind);
    }
    if (m.family.count(c.name)) throw std::runtime_error(r.where + ": " + c.name + " is listed twice");
    m.family[c.name] = "collect";
    m.modelled.push_back(c);
    m.clips.push_back(s);
  }
}

void checkCollects(const Animation::SequenceBank& bank) {
  for (const CollectRow& row : g_collects) {
    auto* s = bank.FindByName(row.name.c_str());
    if (s == nullptr || s->GetKind() != 1) {
      fail(row.name, "not found as a canned clip");
      continue;
    }
    auto* clip = static_cast<Animation::CannedSequence*>(s);
    const Animation::SequenceEvent* e = nullptr;
    if (!clip->FindContactEvent(&e) || e->tick != row.contact) {
      fail(row.name, "the contact is not at its row's tick");
      continue;
    }
    if (std::fabs(e->Float(0) - row.heading) > 1e-6f || static_cast<float>(e->ContactX()) != row.distance ||
        static_cast<float>(e->ContactZ()) != row.height) {
      fail(row.name, "the contact is not where its row meets the ball");
      continue;
    }
    float x, y, z;
    clip->GetRootOffsetAt(static_cast<float>(row.contact), false, &x, &y, &z);
    if (std::hypot(x - row.endX, z - row.endZ) > kPathTolerance) fail(row.name, "the move does not end where its row ends");
  }
  // The rows belong to the match's bank alone.
  g_collects.clear();
}

// The penalty's clips (penalty.csv). A kick runs up at `speed` along `heading` (turns off the facing) and
// stops at the ball, which lies `reach` ahead at `height` at tick `contact`: its contact event (27) places
// the ball from the clip's start, which is how the taker's run-up is measured. A dive travels along
// `heading` to `reach` by `contact` and stays; its save event (55) gives where the hands meet the ball
// (angle, distance from the start, height) and the ball's `rebound` (x left, y up, z forward, a tick),
// and an end-pose event (4, its text `pose`) how the keeper lies at its end. A follow-up is a still clip
// with its end-of-celebration marker (32) at tick `marker`; a still is a still clip of its length.
void addPenalty(Model& m, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    Modelled c;
    c.name = r.text("name");
    const std::string kind = r.text("kind");
    c.curve.ticks = r.integer("ticks", 2, 600);
    testkit::BankSequence s;
    if (kind == "kick") {
      c.contact = r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1);
      c.curve.speed0 = c.curve.speed1 = r.number("speed");
      c.curve.speedUntil = c.contact;
      c.curve.travel = r.number("heading");
      c.reach = static_cast<float>(r.number("reach"));
      c.height = static_cast<float>(r.number("height"));
      if (std::fabs(c.curve.travel) > 0.25) throw std::runtime_error(r.where + ": a run-up beyond a quarter turn");
      s = clipOf(c.name, c.curve, 0);
      const auto path = c.curve.path();
      const double bx = path[c.contact].first, bz = path[c.contact].second + c.reach;
      testkit::BankEvent contact;
      contact.type = 27;
      contact.tick = static_cast<uint16_t>(c.contact);
      contact.values = {testkit::bankFloatBits(static_cast<float>(std::atan2(bx, bz) / kTwoPi)),
                        static_cast<uint32_t>(std::lround(std::hypot(bx, bz))),
                        static_cast<uint32_t>(std::lround(c.height))};
      s.events = {contact};
      endInRun(m, &s, 0.0, 0.0);
    } else if (kind == "dive") {
      const int contact = r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1);
      const double heading = r.number("heading"), reach = r.number("reach");
      if (std::fabs(heading) > 0.5 || reach < 0.0 || reach > 400.0)
        throw std::runtime_error(r.where + ": a heading beyond half a turn or a reach outside 0-400");
      c.curve.travel = heading;
      c.curve.speed0 = c.curve.speed1 = reach / contact;
      c.curve.speedUntil = contact;
      s = clipOf(c.name, c.curve, 0);
      std::istringstream list(r.text("rebound"));
      std::vector<double> rebound;
      for (double v; list >> v;) rebound.push_back(v);
      if (rebound.size() != 3) throw std::runtime_error(r.where + ": a rebound is three numbers");
      testkit::BankEvent save;
      save.type = 55;
      save.tick = static_cast<uint16_t>(contact);
      save.values.assign(14, 0);
      save.values[0] = testkit::bankFloatBits(static_cast<float>(heading));
      save.values[1] = static_cast<uint32_t>(std::lround(reach));
      save.values[2] = static_cast<uint32_t>(r.integer("height", 0, 400));
      for (int k = 0; k < 3; ++k) save.values[3 + k] = testkit::bankFloatBits(static_cast<float>(rebound[k]));
      const std::string pose = r.text("pose");
      if (pose != "ON_LEFTSIDE" && pose != "ON_RIGHTSIDE" && pose != "ALLFOURS" && pose != "STANDING")
        throw std::runtime_error(r.where + ": unknown end pose " + pose);
      testkit::BankEvent end;
      end.type = 4;
      end.tick = static_cast<uint16_t>(c.curve.ticks - 1);
      end.text = pose;
      s.events = {save, end};
      endInRun(m, &s, 0.0, 0.0, kKeeperRunGroup);
    } else if (kind == "follow" || kind == "still") {
      s = clipOf(c.name, c.curve, 0);
      if (kind == "follow") {
        testkit::BankEvent marker;
        marker.type = 32;
        marker.tick = static_cast<uint16_t>(r.integer("marker", 0, static_cast<int>(c.curve.ticks) - 1));
        s.events = {marker};
      }
    } else {
      throw std::runtime_error(r.where + ": unknown kind " + kind);
    }
    if (m.family.count(c.name)) throw std::runtime_error(r.where + ": " + c.name + " is listed twice");
    m.family[c.name] = "penalty";
    m.modelled.push_back(c);
    m.clips.push_back(s);
  }
}

// The dribble's chase traps (chase.csv): a contact-pole group of two poles, each pole two running clips
// made for a ball height (event 42, the lower and upper of its pair in `heights`) that meet the ball
// `reach` ahead at tick `contact` at that height, the ball leaving along `balldir` within an eighth of a
// turn. The groups and poles sit in bank column 6 with flag 0x2 (a foot contact); the clips start from
// and end in the dribble's stride.
constexpr uint16_t kPoleColumn = 6;
constexpr uint32_t kPoleFlags = 0x2u;

void addChaseTraps(Model& m, const std::vector<Row>& rows) {
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    const std::string name = r.text("name");
    std::istringstream list(r.text("heights"));
    std::vector<double> heights;
    for (double h; list >> h;) heights.push_back(h);
    if (heights.size() != 4 || !std::is_sorted(heights.begin(), heights.end()) || heights[0] < 0.0)
      throw std::runtime_error(r.where + ": heights must be four rising numbers from 0");
    TurnGroup group{name, {}, 3, kPoleColumn, kPoleFlags, {}};
    for (int pole = 0; pole < 2; ++pole) {
      TurnGroup members{name + ".P" + std::to_string(pole), {}, 3, kPoleColumn, kPoleFlags, {}};
      for (int k = 0; k < 2; ++k) {
        Modelled c;
        c.name = members.name + (k == 0 ? "A" : "B");
        c.curve.ticks = r.integer("ticks", 4, 400);
        c.curve.speed0 = r.number("speed0");
        c.curve.speed1 = r.number("speed1");
        c.contact = r.integer("contact", 1, static_cast<int>(c.curve.ticks) - 1);
        c.reach = static_cast<float>(r.number("reach"));
        c.height = static_cast<float>(heights[pole * 2 + k]);
        testkit::BankSequence s = clipOf(c.name, c.curve, kPoleColumn);
        meetBall(m, c, &s, static_cast<float>(r.number("balldir") / 360.0), 0.125f, 0.0f);
        testkit::BankEvent value;
        value.type = 42;
        value.tick = 0;
        value.values = {testkit::bankFloatBits(c.height)};
        s.events.push_back(value);
        members.members.push_back(c.name);
        m.clips.push_back(s);
      }
      group.members.push_back(members.name);
      m.poles.push_back(members);
    }
    m.poleGroups.push_back(group);
  }
}

// ------------------------------------------------------------------------------------ named moves

// The tokens of a row's `extra` cell, name=value each ("special" alone).
std::map<std::string, std::string> tokensOf(const Row& r) {
  std::map<std::string, std::string> out;
  std::istringstream in(r.text("extra"));
  for (std::string t; in >> t;) {
    const size_t eq = t.find('=');
    out[t.substr(0, eq)] = eq == std::string::npos ? "" : t.substr(eq + 1);
  }
  for (const auto& [key, value] : out)
    if (key != "special" && key != "of" && key != "at" && key != "fall" && key != "touch" && key != "release" &&
        key != "variants" && key != "window" && key != "strike" && key != "gain" && key != "facing" &&
        key != "marker" && key != "pair" && key != "drop" && key != "foot" && key != "run")
      throw std::runtime_error(r.where + ": unknown extra " + key);
  return out;
}

std::vector<double> numbersOf(const Row& r, const std::string& text, char separator = ' ') {
  std::vector<double> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, separator)) {
    if (item.empty()) continue;
    char* end = nullptr;
    const double v = std::strtod(item.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(v))
      throw std::runtime_error(r.where + ": '" + item + "' is not a number");
    out.push_back(v);
  }
  return out;
}

// A direction in degrees as a member's name: +045, -090.
std::string directionName(double degrees) {
  char text[16];
  std::snprintf(text, sizeof text, "%+04d", static_cast<int>(std::lround(degrees)));
  return text;
}

testkit::BankEvent plainEvent(uint16_t type, int tick, std::vector<uint32_t> values) {
  testkit::BankEvent e;
  e.type = type;
  e.tick = static_cast<uint16_t>(std::max(tick, 0));
  e.values = std::move(values);
  return e;
}

// What a row of moves.csv or kicks.csv asks of every clip it makes.
struct StrikeSpec {
  uint16_t column = 0;
  uint32_t flags = 0;
  int ticks = 0, contact = 0;
  double speed0 = 0, speed1 = 0, travel = 0, turnShare = 0, reach = 0, top = kMaxContactHeight;
  double width = 22.5;        // degrees each side of the ball's direction
  int fall = -1, release = -1;  // ticks of the fall (49) and release (12) markers, none when negative
  double touchSpeed = 0;       // a first touch's speed (52), none when 0
  int windowTick = -1, windowTicks = 0;  // a contact window (45) from this tick for this many, none when negative
  int strikeTicks = -1;        // a strike (28) at the contact arriving this many ticks later, none when negative
  double strikeDistance = 0;   // ... this far along the first direction
  int gainTick = -1;           // the ball gained in the hands (57) at this tick, none when negative
  double facing = 0;           // a reaction's contact direction (20), with hasFacing
  bool hasFacing = false;
  bool run = false;            // a still played once: it ends in the run
  int markerTick = -1;         // a paired victim's marker (14) at this tick, none when negative
  int dropTick = -1;           // a held ball let fall from the hands (18) at this tick, none when negative
  int footTick = -1;           // the foot meets a dropped ball (1 and 27) at this tick, none when negative
  double footDistance = 0, footDegrees = 0, footHeight = 0;  // ... this far along this direction, this high
};

// The tackles' events of a clip (45, 28, 57; 20 and 14 of a reaction or a paired victim).
void tackleEvents(const StrikeSpec& k, testkit::BankSequence* s, int contact, double degrees);

// A clip that meets the ball at `height` and sends it along `degrees` (relative to its start facing):
// the body keeps its heading up to the contact and then turns the row's share of the ball's direction.
// A standing clip (speed0 0) stays still until the contact and steps through after it.
testkit::BankSequence strikeClip(Model& m, const std::string& name, const StrikeSpec& k, double height, double degrees,
                                 int contact) {
  Modelled c;
  c.name = name;
  c.curve.ticks = k.ticks;
  c.curve.speed0 = k.speed0;
  c.curve.speed1 = k.speed1;
  if (k.speed0 == 0.0) c.curve.speedFrom = contact;
  c.curve.travel = k.travel;
  c.curve.turn = std::clamp(degrees * k.turnShare, -180.0, 180.0) / 360.0;
  c.curve.turnFrom = contact;
  c.contact = contact;
  c.reach = static_cast<float>(k.reach);
  c.height = static_cast<float>(height);
  c.topHeight = static_cast<float>(k.top);
  testkit::BankSequence s = clipOf(name, c.curve, k.column);
  s.flags = k.flags;
  meetBall(m, c, &s, static_cast<float>(wrapDegrees(degrees) / 360.0), static_cast<float>(k.width / 360.0), 0.0f);
  if (k.fall >= 0) s.events.push_back(plainEvent(49, k.fall, {static_cast<uint32_t>(k.ticks - k.fall)}));
  if (k.release >= 0) s.events.push_back(plainEvent(12, contact + k.release, {}));
  if (k.touchSpeed > 0.0)
    s.events.push_back(plainEvent(52, contact, {testkit::bankFloatBits(static_cast<float>(k.touchSpeed))}));
  tackleEvents(k, &s, contact, degrees);
  return s;
}

void tackleEvents(const StrikeSpec& k, testkit::BankSequence* s, int contact, double degrees) {
  if (k.windowTick >= 0 && contact >= 0)
    s->events.push_back(plainEvent(45, k.windowTick, {static_cast<uint32_t>(k.windowTicks)}));
  if (k.strikeTicks >= 0)
    s->events.push_back(plainEvent(28, contact,
                                   {static_cast<uint32_t>(contact + k.strikeTicks),
                                    testkit::bankFloatBits(static_cast<float>(wrapDegrees(degrees) / 360.0)), 0,
                                    static_cast<uint32_t>(std::lround(k.strikeDistance)), 0, 0}));
  if (k.gainTick >= 0) s->events.push_back(plainEvent(57, k.gainTick, {}));
  if (k.hasFacing)
    s->events.push_back(plainEvent(20, 0, {testkit::bankFloatBits(static_cast<float>(wrapDegrees(k.facing) / 360.0)),
                                           testkit::bankFloatBits(0.125f), testkit::bankFloatBits(0.125f)}));
  if (k.markerTick >= 0) s->events.push_back(plainEvent(14, k.markerTick, {}));
}

// A clip without a ball: a stand, a stumble, a fall. Its body eases from speed0 to speed1 along its
// travel and turns `degrees` over its length.
void stillClip(Model& m, const std::string& name, const StrikeSpec& k, double degrees) {
  Modelled c;
  c.name = name;
  c.curve.ticks = k.ticks;
  c.curve.speed0 = k.speed0;
  c.curve.speed1 = k.speed1;
  c.curve.travel = k.travel;
  c.curve.turn = degrees / 360.0;
  testkit::BankSequence s = clipOf(name, c.curve, k.column);
  s.flags = k.flags;
  if (k.fall >= 0) s.events.push_back(plainEvent(49, k.fall, {static_cast<uint32_t>(k.ticks - k.fall)}));
  if (k.windowTick >= 0) s.events.push_back(plainEvent(45, k.windowTick, {static_cast<uint32_t>(k.windowTicks)}));
  if (k.release >= 0) s.events.push_back(plainEvent(12, k.release, {}));
  if (k.dropTick >= 0) s.events.push_back(plainEvent(18, k.dropTick, {}));
  if (k.footTick >= 0) {
    const uint32_t heading = testkit::bankFloatBits(static_cast<float>(wrapDegrees(k.footDegrees) / 360.0));
    const auto distance = static_cast<uint32_t>(std::lround(k.footDistance));
    const auto height = static_cast<uint32_t>(std::lround(k.footHeight));
    s.events.push_back(plainEvent(1, k.footTick, {heading, distance, height, 0, 0, 0}));
    s.events.push_back(plainEvent(27, k.footTick, {heading, distance, height}));
  }
  tackleEvents(k, &s, -1, 0.0);
  if (k.run) endInRun(m, &s, k.speed1, k.travel);
  m.modelled.push_back(c);
  m.clips.push_back(s);
}

// The named moves of the trap choice, the contact moves and the receives (moves.csv), one row a move:
//   canned  one clip meeting the ball at the first height along the first direction ("variants" more
//           of it sending the ball the mirrored way: the other foot's)
//   group   a group (kind 7) of clips, one a direction (event 21), all meeting the ball alike; "special"
//           adds the standing member (column 5, flag 0x100) a slow stand takes
//   pole    a contact-pole group (kind 3) of poles, one a direction, each of clips keyed by the heights
//           (event 42)
//   set     clips, one a direction, that join the variant group of the clip named by "of"
//   band    more poles of the contact-pole group named by "of", one a direction, of clips keyed by heights
//           above all of the group's: a trap taken higher with the thigh, the chest or the head
//   blend   a blended contact (kind 4) a direction, of clips meeting the ball at the ticks of "at"
//   still   a clip without a ball ("variants" more of it turning a little more each; "window" its contact
//           window, event 45, which also ends its events for the jostle pairs that time it; "release" its
//           release marker, event 12, at that tick; "drop" the tick the ball falls from the hands, event
//           18; "foot" T/D/DEG/H where the foot meets it, events 1 and 27; "run" a move played once, a
//           fall, a stumble, a push, a block, a throw, that ends in the run instead of looping as a stand does)
//   posed   a contact-pole group (kind 3) of one pole of still clips, a pose each, keyed by the pose
//           positions of `heights` (event 42): an instance blends the two poses around its position
void addMoves(Model& m, const std::vector<Row>& rows) {
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    const std::string name = r.text("name"), shape = r.text("shape");
    const auto extra = tokensOf(r);
    StrikeSpec k;
    k.column = static_cast<uint16_t>(r.integer("column", 0, 40));
    k.flags = static_cast<uint32_t>(r.integer("flags", 0, 0xfffffff));
    k.ticks = r.integer("ticks", 4, 400);
    k.speed0 = r.number("speed0");
    k.speed1 = r.number("speed1");
    k.travel = r.number("travel") / 360.0;
    k.turnShare = r.number("turn");
    k.reach = r.number("reach");
    k.width = r.number("width");
    if (r.number("top") > 0.0) k.top = r.number("top");
    if (extra.count("fall")) k.fall = static_cast<int>(numbersOf(r, extra.at("fall")).at(0));
    if (extra.count("release")) k.release = static_cast<int>(numbersOf(r, extra.at("release")).at(0));
    if (extra.count("touch")) k.touchSpeed = numbersOf(r, extra.at("touch")).at(0);
    if (extra.count("window")) {
      const std::vector<double> w = numbersOf(r, extra.at("window"), '/');
      if (w.size() != 2 || w[0] < 0.0 || w[0] + w[1] > k.ticks)
        throw std::runtime_error(r.where + ": a contact window is its start and length inside the clip (window=T/N)");
      k.windowTick = static_cast<int>(w[0]);
      k.windowTicks = static_cast<int>(w[1]);
    }
    if (extra.count("strike")) {
      const std::vector<double> t = numbersOf(r, extra.at("strike"), '/');
      if (t.size() != 2 || t[0] < 1.0 || t[1] <= 0.0 || t[1] > 65535.0)
        throw std::runtime_error(r.where + ": a strike is its flight ticks and distance (strike=T/D)");
      k.strikeTicks = static_cast<int>(t[0]);
      k.strikeDistance = t[1];
    }
    if (extra.count("gain")) k.gainTick = static_cast<int>(numbersOf(r, extra.at("gain")).at(0));
    if (extra.count("marker")) k.markerTick = static_cast<int>(numbersOf(r, extra.at("marker")).at(0));
    if (extra.count("drop")) k.dropTick = static_cast<int>(numbersOf(r, extra.at("drop")).at(0));
    if (extra.count("foot")) {
      const std::vector<double> f = numbersOf(r, extra.at("foot"), '/');
      if (f.size() != 4 || f[0] < 0.0 || f[1] < 0.0 || f[1] > 65535.0 || f[3] < 0.0 || f[3] > 65535.0)
        throw std::runtime_error(r.where + ": a foot contact is its tick, distance, direction and height (foot=T/D/DEG/H)");
      k.footTick = static_cast<int>(f[0]);
      k.footDistance = f[1];
      k.footDegrees = f[2];
      k.footHeight = f[3];
    }
    if (extra.count("facing")) {
      k.facing = numbersOf(r, extra.at("facing")).at(0);
      k.hasFacing = true;
    }
    k.run = extra.count("run") != 0;
    if (k.run && shape != "still") throw std::runtime_error(r.where + ": only a still ends in the run (run)");
    for (int t : {k.gainTick, k.markerTick, k.dropTick, k.footTick})
      if (t >= k.ticks) throw std::runtime_error(r.where + ": a marker after the clip's end");
    const std::vector<double> heights = numbersOf(r, r.text("heights")), dirs = numbersOf(r, r.text("dirs"));
    if (shape == "posed") {
      if (heights.size() < 2 || !std::is_sorted(heights.begin(), heights.end()))
        throw std::runtime_error(r.where + ": a posed pole lists two or more rising pose positions");
      TurnGroup top{name, {}, 3, k.column, k.flags, {}};
      TurnGroup pole{name + ".P0", {}, 3, k.column, k.flags, {}};
      for (size_t h = 0; h < heights.size(); ++h) {
        const std::string pose = pole.name + "." + std::to_string(h);
        stillClip(m, pose, k, 0.0);
        m.clips.back().events.push_back(plainEvent(42, 0, {testkit::bankFloatBits(static_cast<float>(heights[h]))}));
        pole.members.push_back(pose);
      }
      top.members.push_back(pole.name);
      m.poles.push_back(pole);
      m.poleGroups.push_back(top);
      continue;
    }
    if (shape == "still") {
      if (k.release >= k.ticks) throw std::runtime_error(r.where + ": a release after the clip's end");
      stillClip(m, name, k, r.number("turn"));
      // A paired victim's half joins the variant group of the tackler's, its root placed D from his
      // along DEG (pair=D/DEG).
      if (extra.count("of")) m.variantOf[name] = extra.at("of");
      if (extra.count("pair")) {
        const std::vector<double> at = numbersOf(r, extra.at("pair"), '/');
        if (at.size() != 2 || !extra.count("of")) throw std::runtime_error(r.where + ": pair=D/DEG places a victim of=");
        testkit::BankRoot root;
        root.x = static_cast<float>(std::sin(at[1] / 360.0 * kTwoPi) * at[0]);
        root.z = static_cast<float>(std::cos(at[1] / 360.0 * kTwoPi) * at[0]);
        m.roots[name] = root;
      }
      const int variants = extra.count("variants") ? static_cast<int>(numbersOf(r, extra.at("variants")).at(0)) : 1;
      for (int v = 1; v < variants; ++v) {
        const std::string variant = name + ".V" + std::to_string(v);
        stillClip(m, variant, k, r.number("turn") * (1.0 + 0.25 * v));
        m.variantOf[variant] = name;
      }
      continue;
    }
    if (heights.empty() || dirs.empty()) throw std::runtime_error(r.where + ": a move needs heights and directions");
    k.contact = r.integer("contact", 1, k.ticks - 1);
    if (shape == "canned") {
      m.clips.push_back(strikeClip(m, name, k, heights[0], dirs[0], k.contact));
      // The other foot's versions send the ball the mirrored way.
      const int variants = extra.count("variants") ? static_cast<int>(numbersOf(r, extra.at("variants")).at(0)) : 1;
      for (int v = 1; v < variants; ++v) {
        const std::string variant = name + ".V" + std::to_string(v);
        m.clips.push_back(strikeClip(m, variant, k, heights[0], -dirs[0], k.contact));
        m.variantOf[variant] = name;
      }
    } else if (shape == "group" || shape == "set") {
      TurnGroup group{name, {}, 7, k.column, k.flags, {}};
      for (double d : dirs) {
        const std::string member = name + "." + directionName(d);
        m.clips.push_back(strikeClip(m, member, k, heights[0], d, k.contact));
        group.members.push_back(member);
        if (shape == "set") {
          if (!extra.count("of")) throw std::runtime_error(r.where + ": a set names the clip it varies (of=)");
          m.variantOf[member] = extra.at("of");
        }
      }
      if (extra.count("special")) {
        // The standing member a slow stand takes: the ball met straight ahead.
        StrikeSpec still = k;
        still.column = 5;
        still.flags = 0x100;
        still.speed0 = still.speed1 = 0.0;
        m.clips.push_back(strikeClip(m, name + ".SPECIAL", still, heights[0], 0.0, k.contact));
        group.members.push_back(name + ".SPECIAL");
      }
      if (shape == "group") {
        m.moveGroups.push_back(group);
        m.groups.push_back(testkit::bankGroup(name, 7, {}));
      }
    } else if (shape == "pole") {
      TurnGroup top{name, {}, 3, k.column, k.flags, {}};
      for (size_t i = 0; i < dirs.size(); ++i) {
        TurnGroup pole{name + ".P" + std::to_string(i), {}, 3, k.column, k.flags, {}};
        for (size_t h = 0; h < heights.size(); ++h) {
          const std::string clip = pole.name + "." + std::to_string(h);
          testkit::BankSequence s = strikeClip(m, clip, k, heights[h], dirs[i], k.contact);
          s.events.push_back(plainEvent(42, 0, {testkit::bankFloatBits(static_cast<float>(heights[h]))}));
          m.clips.push_back(s);
          pole.members.push_back(clip);
        }
        top.members.push_back(pole.name);
        m.poles.push_back(pole);
      }
      m.poleGroups.push_back(top);
    } else if (shape == "band") {
      // A trap met higher with another part of the body: more poles of the contact-pole group named by
      // of=, one a direction, each of clips keyed by the heights, found by height before direction. The
      // trap reads its contact frame, distance and direction from the group's lowest pole, so a band
      // meets the ball at that pole's tick; its flag word tells the first touch which part met it
      // (0x8 the thigh or chest, 0x10 the head).
      if (!extra.count("of")) throw std::runtime_error(r.where + ": a band names the pole group it adds to (of=)");
      auto group = std::find_if(m.poleGroups.begin(), m.poleGroups.end(),
                                [&](const TurnGroup& g) { return g.name == extra.at("of"); });
      if (group == m.poleGroups.end())
        throw std::runtime_error(r.where + ": a band's pole group " + extra.at("of") + " comes before it");
      if (group->category != k.column)
        throw std::runtime_error(r.where + ": a band lies in its pole group's column");
      if (!std::is_sorted(heights.begin(), heights.end()))
        throw std::runtime_error(r.where + ": a band lists its heights rising");
      // Every clip of the group so far: each meets the ball at the band's contact tick, below the band.
      for (const TurnGroup& pole : m.poles) {
        if (std::find(group->members.begin(), group->members.end(), pole.name) == group->members.end()) continue;
        for (const std::string& clip : pole.members) {
          auto s = std::find_if(m.clips.begin(), m.clips.end(), [&](const testkit::BankSequence& c) { return c.name == clip; });
          if (s == m.clips.end()) throw std::runtime_error(r.where + ": " + clip + " is not made");
          for (const testkit::BankEvent& e : s->events) {
            if (e.type == 27 && e.tick != k.contact)
              throw std::runtime_error(r.where + ": a band meets the ball at its pole group's contact tick");
            if (e.type == 42 && std::bit_cast<float>(e.values.at(0)) >= heights.front())
              throw std::runtime_error(r.where + ": a band lies above every height of its pole group");
          }
        }
      }
      for (double d : dirs) {
        TurnGroup pole{group->name + ".P" + std::to_string(group->members.size()), {}, 3, k.column, k.flags, {}};
        for (size_t h = 0; h < heights.size(); ++h) {
          const std::string clip = pole.name + "." + std::to_string(h);
          testkit::BankSequence s = strikeClip(m, clip, k, heights[h], d, k.contact);
          s.events.push_back(plainEvent(42, 0, {testkit::bankFloatBits(static_cast<float>(heights[h]))}));
          m.clips.push_back(s);
          pole.members.push_back(clip);
        }
        group->members.push_back(pole.name);
        m.poles.push_back(pole);
      }
    } else if (shape == "blend") {
      if (!extra.count("at")) throw std::runtime_error(r.where + ": a blended contact lists its contact ticks (at=)");
      const std::vector<double> ticks = numbersOf(r, extra.at("at"), '/');
      for (double d : dirs) {
        TurnGroup blend{name + "." + directionName(d), {}, 4, k.column, k.flags, {}};
        StrikeSpec member = k;
        member.column = 0;
        member.flags = 0;
        for (double t : ticks) {
          const int contact = static_cast<int>(t);
          if (contact < 1 || contact >= k.ticks) throw std::runtime_error(r.where + ": a contact tick outside the clip");
          const std::string clip = blend.name + "." + std::to_string(contact);
          m.clips.push_back(strikeClip(m, clip, member, heights[0], d, contact));
          blend.members.push_back(clip);
          // The blend answers for its members with the first one's ball events.
          if (blend.events.empty()) blend.events = m.clips.back().events;
        }
        m.moveGroups.push_back(blend);
      }
    } else {
      throw std::runtime_error(r.where + ": unknown shape " + shape);
    }
  }
}

// The kick move table's clips (kicks.csv): for each row's flag word and foot (flag 0x10000 the right),
// clips at standing, jogging and running speeds meeting the ball in the strike cell (column 15), each
// sending it along one of eight directions (event 21), with its roll (28) and its release (12).
constexpr uint16_t kStrikeColumn = 15;
constexpr uint32_t kRightFootFlag = 0x10000u;
// A kick met at another time than as made: the dribble's keyed-touch table leaves it out (it is a strike
// only), the kick table keeps it with its kick.
constexpr uint32_t kKickTimingFlag = 0x2000000u;
const double kKickSpeeds[3] = {0.0, 4.0, 7.0};
const double kKickDirections[8] = {0, 45, 90, 135, 180, -135, -90, -45};

void addKicks(Model& m, const std::vector<Row>& rows) {
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    const std::string word = r.text("word"), feet = r.text("feet"), tag = r.text("tag");
    char* end = nullptr;
    const unsigned long flags = std::strtoul(word.c_str(), &end, 16);
    if (word.empty() || *end != '\0' || flags == 0 || flags > 0x3fffff)
      throw std::runtime_error(r.where + ": word " + word + " is not a flag word in hex");
    if (feet != "L" && feet != "R" && feet != "LR") throw std::runtime_error(r.where + ": feet are L, R or LR");
    if (tag.size() > 2 || tag.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos)
      throw std::runtime_error(r.where + ": a tag is at most two capital letters");
    StrikeSpec k;
    k.column = kStrikeColumn;
    k.ticks = r.integer("ticks", 4, 200);
    k.contact = r.integer("contact", 1, k.ticks - 1);
    k.reach = r.number("reach");
    k.turnShare = r.number("turn");
    k.width = 22.5;
    k.release = 4;
    const double height = r.number("height"), push = r.number("push");
    const int roll = r.integer("roll", 1, 200);
    for (char foot : feet) {
      k.flags = static_cast<uint32_t>(flags) | (foot == 'R' ? kRightFootFlag : 0u) | (tag.empty() ? 0u : kKickTimingFlag);
      for (double v : kKickSpeeds) {
        // Standing still until the contact, then a step through; running on and easing down.
        k.speed0 = v;
        k.speed1 = v == 0.0 ? 1.2 : v * 0.6;
        for (double d : kKickDirections) {
          char text[64];
          std::snprintf(text, sizeof text, "KICK.%05lX_%c_%s_%d%s%s", flags, foot, directionName(d).c_str(),
                        static_cast<int>(v), tag.empty() ? "" : "_", tag.c_str());
          testkit::BankSequence s = strikeClip(m, text, k, height, d, k.contact);
          s.events.push_back(plainEvent(28, k.contact,
                                        {static_cast<uint32_t>(k.contact + roll),
                                         testkit::bankFloatBits(static_cast<float>(wrapDegrees(d) / 360.0)), 0,
                                         static_cast<uint32_t>(std::lround(push)), 0, 0}));
          m.clips.push_back(s);
        }
      }
    }
  }
}

void addCameras(Model& m, const std::vector<Row>& rows) {
  std::map<std::string, testkit::BankSequence> tracks;
  std::vector<std::string> order;
  for (const Row& r : rows) {
    const std::string name = r.text("track");
    if (!tracks.count(name)) {
      order.push_back(name);
      tracks[name].name = name;
      tracks[name].kind = 8;
    }
    testkit::BankTableEntry e;
    e.a = static_cast<uint16_t>(r.integer("time", 0, 65535));
    e.c = static_cast<uint16_t>(r.integer("channel", 0, 12));
    e.d = static_cast<uint16_t>(r.integer("cue", 0, 1));
    const uint32_t value = testkit::bankFloatBits(static_cast<float>(r.number("value")));
    const uint32_t slope = testkit::bankFloatBits(static_cast<float>(r.number("slope")));
    e.e = static_cast<int32_t>(value);
    e.f = static_cast<int32_t>(value);
    e.g = static_cast<int32_t>(slope);
    e.h = static_cast<int32_t>(slope);
    testkit::BankSequence& s = tracks[name];
    s.tableEntries.push_back(e);
    s.valueA = std::max<int32_t>(s.valueA, e.a);  // the track's length in ticks
  }
  for (const std::string& name : order) m.tables.push_back(tracks[name]);
}

// The skill moves (skills.csv): running clips like the dribble's touches (contact, ball direction
// window 21 of `width` degrees each side, the touch 28 rolling in `roll` ticks to `push` ahead of the body
// then), in bank column
// `column` with the flag word that sorts them into families, and as each row asks: the input window 23
// (`input` degrees, `inwidth` each side), the stick-gesture pattern 47 (`gesture`: up to four words, each
// a 5-bit first code plus 32 x its second code), the shield's values 8 (`shield`: TICK/VALUE) and links
// (`links`: NAME@TICK each, a canned clip started from that tick of this one).
void addSkills(Model& m, const std::vector<Row>& rows) {
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    Modelled c = runningClipOf(r);
    c.curve.turnFrom = c.contact;  // the body keeps its heading up to the contact
    testkit::BankSequence s = clipOf(c.name, c.curve, static_cast<uint16_t>(r.integer("column", 0, 40)));
    s.flags = static_cast<uint32_t>(r.integer("flags", 0, 0x3fffff));
    const float dir = static_cast<float>(wrapDegrees(r.number("balldir")) / 360.0);
    meetBall(m, c, &s, dir, static_cast<float>(r.number("width") / 360.0), 0.0f);
    if (r.integer("roll", 0, 200) > 0) {
      // The touch sends the ball `push` ahead of where the body will be when it arrives, along the ball's
      // direction; the event gives that point from the clip's start.
      const int arrive = c.contact + r.integer("roll", 1, 200);
      const auto path = c.curve.path();
      const auto& body = path[std::min(arrive, static_cast<int>(c.curve.ticks))];
      const double push = r.number("push");
      const double tx = body.first + std::sin(dir * kTwoPi) * push, tz = body.second + std::cos(dir * kTwoPi) * push;
      testkit::BankEvent touch;
      touch.type = 28;
      touch.tick = static_cast<uint16_t>(c.contact);
      touch.values = {static_cast<uint32_t>(arrive), testkit::bankFloatBits(static_cast<float>(std::atan2(tx, tz) / kTwoPi)),
                      0, static_cast<uint32_t>(std::lround(std::hypot(tx, tz))), 0, 0};
      s.events.push_back(touch);
    }
    if (!r.text("input").empty()) {
      const float in = static_cast<float>(wrapDegrees(r.number("input")) / 360.0);
      const float w = static_cast<float>(r.number("inwidth") / 360.0);
      s.events.push_back(plainEvent(23, 0, {testkit::bankFloatBits(in), testkit::bankFloatBits(w), testkit::bankFloatBits(w)}));
    }
    const std::vector<double> words = numbersOf(r, r.text("gesture"));
    if (words.size() > 4) throw std::runtime_error(r.where + ": a gesture is at most four words");
    if (!words.empty()) {
      std::vector<uint32_t> values{0, 0, 0, 0, 0};
      for (size_t k = 0; k < words.size(); ++k) {
        if (words[k] < 1 || words[k] > 1023 || words[k] != std::floor(words[k]))
          throw std::runtime_error(r.where + ": a gesture word is a whole number 1-1023");
        values[1 + k] = static_cast<uint32_t>(words[k]);
      }
      s.events.push_back(plainEvent(47, 0, values));
    }
    if (!r.text("shield").empty()) {
      const std::vector<double> v = numbersOf(r, r.text("shield"), '/');
      if (v.size() != 2 || v[0] < 0 || v[0] >= c.curve.ticks || v[1] < 0 || v[1] > 65535)
        throw std::runtime_error(r.where + ": a shield is its tick and value (TICK/VALUE)");
      s.events.push_back(plainEvent(8, static_cast<int>(v[0]), {static_cast<uint32_t>(v[1])}));
    }
    std::istringstream links(r.text("links"));
    for (std::string link; links >> link;) {
      const size_t at = link.find('@');
      if (at == std::string::npos) throw std::runtime_error(r.where + ": a link is NAME@TICK");
      const int tick = std::atoi(link.c_str() + at + 1);
      if (tick < 1 || tick >= c.curve.ticks) throw std::runtime_error(r.where + ": a link's tick outside the clip");
      testkit::BankMotion motion;
      motion.targetKind = 1;
      motion.linkTicks = static_cast<uint16_t>(tick);
      motion.blendTicks = 4;
      s.links.push_back(testkit::BankLink{1, static_cast<uint16_t>(m.motions.size())});
      m.linkTargets.push_back({m.motions.size(), link.substr(0, at)});
      m.motions.push_back(motion);
    }
    m.clips.push_back(s);
  }
}

// The marking instance's interception clips (intercepts.csv): running steps and lunges that meet the
// ball, one row a set in the bank cell of one of its tables (`column`, `flags`): a clip for every turn of
// `turns` (degrees, eased over the whole clip, the travel following the facing) and every contact tick of
// `contacts`, easing from speed0 to speed1 and meeting the ball `reach` ahead at `height`; its contact
// event (27) places the ball from the clip's start, which is where the tables' search reads it, and the
// ball goes on along the facing at the contact (21). With `foot` set each clip has the other foot's
// version, a variant starting half a stride on, so that the search can take the one that suits the gait.
void addIntercepts(Model& m, const std::vector<Row>& rows) {
  if (m.motions.empty()) m.motions.push_back(testkit::BankMotion{});
  for (const Row& r : rows) {
    const std::string name = r.text("name");
    const auto column = static_cast<uint16_t>(r.integer("column", 0, 40));
    const auto flags = static_cast<uint32_t>(r.integer("flags", 1, 0xffffff));
    const int ticks = r.integer("ticks", 4, 400);
    const std::vector<double> turns = numbersOf(r, r.text("turns")), contacts = numbersOf(r, r.text("contacts"));
    if (turns.empty() || contacts.empty()) throw std::runtime_error(r.where + ": a set needs turns and contact ticks");
    const bool foot = r.integer("foot", 0, 1) == 1;
    for (double turn : turns) {
      if (std::fabs(turn) > 180.0) throw std::runtime_error(r.where + ": a turn beyond half a turn");
      for (double at : contacts) {
        if (at != std::floor(at) || at < 1 || at >= ticks) throw std::runtime_error(r.where + ": a contact tick outside the clip");
        for (int other = 0; other < (foot ? 2 : 1); ++other) {
          Modelled c;
          c.name = name + "." + directionName(turn) + "." + std::to_string(static_cast<int>(at)) + (other ? ".B" : "");
          c.curve.ticks = ticks;
          c.curve.speed0 = r.number("speed0");
          c.curve.speed1 = r.number("speed1");
          c.curve.turn = turn / 360.0;
          c.contact = static_cast<int>(at);
          c.reach = static_cast<float>(r.number("reach"));
          c.height = static_cast<float>(r.number("height"));
          testkit::BankSequence s = clipOf(c.name, c.curve, column);
          s.flags = flags;
          meetBall(m, c, &s, static_cast<float>(c.curve.headingAt(c.contact)), 0.0625f, other ? 0.5f : 0.0f);
          if (other) m.variantOf[c.name] = c.name.substr(0, c.name.size() - 2);
          m.clips.push_back(s);
        }
      }
    }
  }
}

// Lays the sequences out in the bank's order (kind, then category), points the groups at their members
// and checks the catalogue against what the families made.
testkit::BankImage layOut(Model& m, const std::vector<Row>& catalogue) {
  std::set<std::string> made;
  for (const auto* list : {&m.clips, &m.blends, &m.groups, &m.tables})
    for (const auto& s : *list) made.insert(s.name);
  for (const TurnGroup& g : m.poleGroups) made.insert(g.name);
  for (const Row& r : catalogue) {
    const std::string name = r.text("name"), family = r.text("family");
    if (m.family.count(name)) throw std::runtime_error(r.where + ": " + name + " is listed twice");
    m.family[name] = family;
    if (family == "stub") {
      if (made.count(name)) throw std::runtime_error(r.where + ": stub " + name + " is also modelled");
      Modelled still{name, Curve{}, false, 0.0f};
      still.curve.ticks = kStubTicks;
      m.modelled.push_back(still);
      m.clips.push_back(clipOf(name, still.curve, 0));
    } else if (family == "movegroup" || family == "clip" || family == "camera" || family == "turngroup" ||
               family == "dribble" || family == "polegroup" || family == "group") {
      if (!made.count(name)) throw std::runtime_error(r.where + ": " + name + " has no " + family + " row");
    } else {
      throw std::runtime_error(r.where + ": unknown family " + family);
    }
  }
  for (const auto* list : {&m.clips, &m.groups, &m.tables})
    for (const auto& s : *list)
      if (s.name.find('.') == std::string::npos && !m.family.count(s.name))
        throw std::runtime_error(s.name + " is made but not in catalogue.csv");
  for (const TurnGroup& g : m.poleGroups)
    if (!m.family.count(g.name)) throw std::runtime_error(g.name + " is made but not in catalogue.csv");

  std::stable_sort(m.clips.begin(), m.clips.end(),
                   [](const testkit::BankSequence& a, const testkit::BankSequence& b) { return a.category < b.category; });
  testkit::BankImage image;
  std::map<std::string, uint16_t> index;
  auto add = [&](const testkit::BankSequence& s) {
    if (index.count(s.name)) throw std::runtime_error(s.name + " is made twice");
    index[s.name] = static_cast<uint16_t>(image.sequences.size());
    image.sequences.push_back(s);
  };
  for (const auto& s : m.clips) add(s);
  // Groups of the same kind follow one another by column; their members come before them (a pole
  // before the pole group of its column, a clip before any group).
  auto addGroups = [&](std::vector<const TurnGroup*> groups) {
    std::stable_sort(groups.begin(), groups.end(),
                     [](const TurnGroup* a, const TurnGroup* b) { return a->category < b->category; });
    for (const TurnGroup* g : groups) {
      testkit::BankSequence seq = testkit::bankGroup(g->name, g->kind, {});
      seq.category = g->category;
      seq.flags = g->flags;
      seq.events = g->events;
      for (const std::string& member : g->members) {
        auto at = index.find(member);
        if (at == index.end()) throw std::runtime_error(g->name + ": its member " + member + " comes after it");
        seq.members.push_back(at->second);
      }
      // A pole starts as its first member does (its speed, move-turn and stride phase).
      if (g->kind == 3 && !seq.members.empty()) seq.motionIndex = image.sequences[seq.members[0]].motionIndex;
      add(seq);
    }
  };
  std::vector<const TurnGroup*> poles, blends, groups;
  for (const auto* list : {&m.poles, &m.poleGroups})
    for (const TurnGroup& g : *list) poles.push_back(&g);
  for (const TurnGroup& g : m.moveGroups) (g.kind == 4 ? blends : groups).push_back(&g);
  for (const TurnGroup& g : m.turnGroups) groups.push_back(&g);
  addGroups(poles);
  addGroups(blends);
  for (const Gait& g : m.gaits) {
    for (int d = 0; d < 4; ++d) {
      testkit::BankSequence blend =
          *std::find_if(m.blends.begin(), m.blends.end(), [&](const auto& b) { return b.name == g.blends[d]; });
      blend.speedEntries[0].index = index.at(g.group + ".STILL");
      for (size_t k = 1; k < blend.speedEntries.size(); ++k)
        blend.speedEntries[k].index = index.at(blend.name + std::to_string(k));
      add(blend);
    }
  }
  for (Gait& g : m.gaits) {
    testkit::BankSequence group = testkit::bankMoveGroup(g.group, {});
    for (int d = 0; d < 4; ++d) {
      testkit::BankMoveKey key;
      key.index = index.at(g.blends[d]);
      key.maxSpeed = g.top[d];
      group.moveKeys.push_back(key);
    }
    add(group);
  }
  addGroups(groups);
  for (const auto& s : m.tables) add(s);
  if (image.sequences.size() > 0xFFFE) throw std::runtime_error("too many sequences");
  // A turn ends in the run: its motion records continue in the phase move group.
  const uint16_t run = index.count("PHASE_MOVEGROUP") ? index.at("PHASE_MOVEGROUP") : 0;
  for (testkit::BankSequence& s : image.sequences)
    if (s.kind == 1 && s.flags == kTurnFlags) s.motion.targetIndex = run;
  image.motions = m.motions;
  for (testkit::BankMotion& r : image.motions)
    if (r.targetKind == 6) r.targetIndex = run;
  for (const auto& [motion, target] : m.linkTargets) {
    if (!index.count(target)) throw std::runtime_error("a link to " + target + ", which is not made");
    image.motions[motion].targetIndex = index.at(target);
  }
  // A dribble touch or turn ends in the dribble's stride.
  const uint16_t stride = index.count("DRIBBLE_MOVEGROUP_05") ? index.at("DRIBBLE_MOVEGROUP_05") : run;
  for (const std::string& name : m.dribbleClips) image.sequences[index.at(name)].motion.targetIndex = stride;
  for (const auto& [name, group] : m.runClips)
    image.sequences[index.at(name)].motion.targetIndex = index.count(group) ? index.at(group) : run;
  for (size_t i = 0; i < image.sequences.size(); ++i) {
    testkit::BankRoot r;
    auto placed = m.roots.find(image.sequences[i].name);
    if (placed != m.roots.end()) r = placed->second;
    r.sequenceIndex = r.firstVariant = static_cast<uint16_t>(i);
    image.roots.push_back(r);
  }
  // Variant groups: each variant follows its head (and the variants before it).
  for (const auto& [variant, head] : m.variantOf) {
    const uint16_t h = index.at(head), v = index.at(variant);
    testkit::BankRoot* last = &image.roots[h];
    while (last->nextVariant != 0xFFFF) last = &image.roots[last->nextVariant];
    last->nextVariant = v;
    image.roots[v].firstVariant = h;
  }
  return image;
}

// ------------------------------------------------------------------------------------ checks

std::vector<std::string> g_failures;

void fail(const std::string& name, const std::string& what) { g_failures.push_back(name + ": " + what); }

void checkClip(const Animation::SequenceBank& bank, const Modelled& c) {
  auto* s = bank.FindByName(c.name.c_str());
  if (s == nullptr || s->GetKind() != 1) return fail(c.name, "not found as a canned clip");
  auto* clip = static_cast<Animation::CannedSequence*>(s);
  if (std::fabs(clip->GetEndTime() - c.curve.ticks) > 1e-4) return fail(c.name, "its end is not its length");
  const auto path = c.curve.path();
  for (int t = 0; t <= static_cast<int>(c.curve.ticks); ++t) {
    float x, y, z;
    clip->GetRootOffsetAt(static_cast<float>(t), false, &x, &y, &z);
    const double off = std::hypot(x - path[t].first, z - path[t].second);
    if (off > kPathTolerance) {
      char text[160];
      std::snprintf(text, sizeof text, "root at tick %d is %.3f from its curve", t, off);
      return fail(c.name, text);
    }
    // Headings step every few ticks: compare with the curve at the step's start.
    const int stepStart = c.curve.turn != 0.0 ? std::min(t / kHeadingStepTicks * kHeadingStepTicks,
                                                         (static_cast<int>(c.curve.ticks) - 1) / kHeadingStepTicks *
                                                             kHeadingStepTicks)
                                              : 0;
    const double want = c.curve.headingAt(stepStart);
    const double got = clip->GetHeadingAt(static_cast<float>(t), false);
    if (std::fabs(got - want) > kHeadingTolerance) {
      char text[160];
      std::snprintf(text, sizeof text, "heading at tick %d is %.5f turn, its curve %.5f", t, got, want);
      return fail(c.name, text);
    }
  }
  if (c.loop) {
    // Seamless: the loop ends facing as it started and moving as it started.
    if (std::fabs(clip->GetHeadingChange(0.0f, clip->GetEndTime(), false)) > kHeadingTolerance)
      return fail(c.name, "a loop that turns");
    float d0, a0, d1, a1;
    const float end = clip->GetEndTime();
    clip->GetDisplacement(0.0f, 1.0f, 0.0f, false, &d0, &a0);
    clip->GetDisplacement(end - 1.0f, end, 0.0f, false, &d1, &a1);
    if (std::fabs(d0 - d1) > 1e-3f || (d0 > 1e-3f && std::fabs(Animation::SEQ_wrap(a0 - a1)) > 1e-4f))
      return fail(c.name, "a loop whose travel at its end differs from its start");
    if (std::fabs(d0 - c.speed) > 1e-3f) return fail(c.name, "a loop that does not move at its speed");
  }
  if (c.contact >= 0) {
    const Animation::SequenceEvent* e = nullptr;
    if (!clip->FindContactEvent(&e)) return fail(c.name, "no ball contact");
    if (e->tick != c.contact || e->tick >= clip->GetEndTime()) return fail(c.name, "the contact is not at its tick");
    // The ball as the event places it from the clip's start, against the root at the contact.
    const float dir = e->Float(0), dist = static_cast<float>(e->ContactX()), height = static_cast<float>(e->ContactZ());
    const float bx = std::sin(dir * static_cast<float>(kTwoPi)) * dist;
    const float bz = std::cos(dir * static_cast<float>(kTwoPi)) * dist;
    float x, y, z;
    clip->GetRootOffsetAt(e->tick, false, &x, &y, &z);
    const float reach = std::hypot(bx - x, bz - z);
    if (reach < kMinReach || reach > kMaxReach || height > c.topHeight) {
      char text[160];
      std::snprintf(text, sizeof text, "the ball at the contact is %.1f from the root at height %.1f", reach, height);
      return fail(c.name, text);
    }
  }
}

void checkGait(const Animation::SequenceBank& bank, const Gait& g) {
  auto* s = bank.FindByName(g.group.c_str());
  if (s == nullptr || s->GetKind() != 6) return fail(g.group, "not found as a move group");
  auto* group = static_cast<Animation::MoveGroupSequence*>(s);
  for (int d = 0; d < 4; ++d) {
    auto* b = bank.FindByName(g.blends[d].c_str());
    if (b == nullptr || b->GetKind() != 5) return fail(g.blends[d], "not found as a speed blend");
    auto* blend = static_cast<Animation::SpeedBlendSequence*>(b);
    if (std::fabs(Animation::SEQ_wrap(blend->travelAngle - d * 0.25f)) > 1e-4f)
      return fail(g.blends[d], "travels the wrong way");
    for (int i = 0; i < blend->entryCount; ++i)
      if (blend->entries[i].sequence == nullptr || std::fabs(blend->entries[i].rateScale - 1.0f) > 1e-3f)
        return fail(g.blends[d], "a loop whose own speed is not its blend speed");
    const float angle = d * 0.25f;
    if (group->GetMinSpeed(angle) != 0.0f) return fail(g.group, "a direction that cannot stand");
    if (std::fabs(group->GetMaxSpeed(angle) - g.top[d]) > 1e-4f) return fail(g.group, "a top speed off its row");
  }
}

// ------------------------------------------------------------------------------------ main

std::vector<uint8_t> checkedBank(Model& m, const std::vector<Row>& catalogue);

// The move groups' loops take their curves from gaits.csv: the still loop its still curve, the forward
// and back loops the walk below the row's running speed and the run from it (the walk at every speed
// for a group without a run), the sideways loops the side curve. A curve gaits.csv names that joint_curves.csv lacks, or a clip given a curve twice, stops
// the build.
void assignGaitCurves(const Model& m, sample::BodyPoses& poses) {
  auto add = [&](const Gait& g, const std::string& curve, const std::string& clip) {
    if (curve.empty()) return;
    for (sample::JointCurve& c : poses.curves) {
      if (c.name != curve) continue;
      for (const sample::JointCurve& other : poses.curves)
        for (const std::string& named : other.clips)
          if (named == clip || clip.rfind(named + ".", 0) == 0)
            throw std::runtime_error(g.where + ": " + clip + " plays " + other.name + " already");
      c.clips.push_back(clip);
      return;
    }
    throw std::runtime_error(g.where + ": no curve " + curve + " in joint_curves.csv");
  };
  for (const Gait& g : m.gaits) {
    add(g, g.still, g.group + ".STILL");
    for (const Gait::Loop& l : g.loops) {
      const bool sideways = l.direction == 1 || l.direction == 3;
      add(g, sideways ? g.side : l.speed >= g.runFrom && !g.run.empty() ? g.run : g.walk, l.name);
    }
  }
}

// The clips a joint curve names play its animation (joint_curves.csv, gaits.csv; the body's image
// carries it): the clip's one segment runs the curve from its first frame at the start to its last at
// the end. A name is a clip or a group whose clips (NAME.*) all play it. A name that matches nothing, a
// curve that no clip plays, or a clip that turns (a segment a heading step, each starting its animation
// again), stops the build.
void applyJointCurves(Model& m, const sample::BodyPoses& poses) {
  for (const sample::JointCurve& c : poses.curves) {
    if (c.clips.empty()) throw std::runtime_error(c.where + ": curve " + c.name + " names no clip, nor does gaits.csv");
    for (const std::string& name : c.clips) {
      int matched = 0;
      for (testkit::BankSequence& s : m.clips) {
        if (s.name != name && s.name.rfind(name + ".", 0) != 0) continue;
        if (s.segments.size() != 1)
          throw std::runtime_error(c.where + ": " + s.name + " turns; a joint curve plays in a clip of one segment");
        testkit::BankSegment& g = s.segments[0];
        g.anim = c.name;
        g.rate = sample::jointCurveRate(g.lengthTicks);
        ++matched;
      }
      if (matched == 0) throw std::runtime_error(c.where + ": no clip " + name + " for curve " + c.name);
    }
  }
}

int run(const fs::path& sources, const fs::path& out) {
  const fs::path anim = sources / "anim";
  Model m;
  addGaits(m, readCsv(anim / "gaits.csv"));
  addClips(m, readCsv(anim / "clips.csv"));
  addTurns(m, readCsv(anim / "turns.csv"));
  addDribble(m, readCsv(anim / "dribble.csv"));
  addChaseTraps(m, readCsv(anim / "chase.csv"));
  addMoves(m, readCsv(anim / "moves.csv"));
  if (fs::exists(anim / "skills.csv")) addSkills(m, readCsv(anim / "skills.csv"));
  if (fs::exists(anim / "intercepts.csv")) addIntercepts(m, readCsv(anim / "intercepts.csv"));
  addKicks(m, readCsv(anim / "kicks.csv"));
  addCameras(m, readCsv(anim / "camera.csv"));
  addSaves(m, readCsv(anim / "saves.csv"));
  if (fs::exists(anim / "penalty.csv")) addPenalty(m, readCsv(anim / "penalty.csv"));
  if (fs::exists(anim / "collects.csv")) addCollects(m, readCsv(anim / "collects.csv"));
  if (fs::exists(anim / "joint_curves.csv")) {
    sample::BodyPoses poses = sample::readBodyPoses(anim);
    assignGaitCurves(m, poses);
    applyJointCurves(m, poses);
  }
  const std::vector<uint8_t> bytes = checkedBank(m, readCsv(anim / "catalogue.csv"));
  // The front end's bank: the player view's idles and its stand (a source tree for the match's bank
  // alone has no front-end catalogue).
  const bool frontEnd = fs::exists(anim / "fe_catalogue.csv");
  Model fe;
  std::vector<uint8_t> feBytes;
  if (frontEnd) {
    addClips(fe, readCsv(anim / "fe_clips.csv"));
    feBytes = checkedBank(fe, readCsv(anim / "fe_catalogue.csv"));
  }
  if (!g_failures.empty()) {
    for (const std::string& f : g_failures) std::cerr << "zevo_make_animbank: " << f << "\n";
    std::cerr << "zevo_make_animbank: " << g_failures.size() << " check(s) failed; no bank written\n";
    return 1;
  }
  sample::writeFile(out / "data/cmn/be/animlist.bin", bytes);
  if (frontEnd) sample::writeFile(out / "fe_anims.bin", feBytes);
  return 0;
}

// Lays the model's sequences out as a bank (the names of `catalogue`), reads it back through the
// animation library and checks every name's kind, clip and gait; failures go to g_failures.
std::vector<uint8_t> checkedBank(Model& m, const std::vector<Row>& catalogue) {
  const testkit::BankImage image = layOut(m, catalogue);
  const std::vector<uint8_t> bytes = testkit::writeSequenceBank(image);
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  const char* error = nullptr;
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
  if (bank == nullptr) throw std::runtime_error(std::string("the bank does not load: ") + (error ? error : "?"));
  for (const auto& [name, family] : m.family) {
    Animation::Sequence* s = bank->FindByName(name.c_str());
    const int want = family == "movegroup"   ? 6
                     : family == "camera"    ? 8
                     : family == "turngroup" ? 7
                     : family == "group"     ? 7
                     : family == "polegroup" ? 3
                                             : 1;
    if (s == nullptr || s->GetKind() != want) fail(name, "not found as kind " + std::to_string(want));
  }
  for (const Modelled& c : m.modelled) checkClip(*bank, c);
  checkCollects(*bank);
  for (const Gait& g : m.gaits) checkGait(*bank, g);
  Animation::SequenceBank::Delete(bank);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_animbank", run); }
