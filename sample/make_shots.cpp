// Builds the cut-scenes' shot archives of the sample data, "data/cmn/be/shots/<shot>.viv", from the rows
// of <sources>/scripts/shots.csv (the columns are described at the top of that file), and
// "data/cmn/be/plmotion.big", which holds the archives of the shots the scripts name most often so that
// the first shot of a cut-scene is used in place, and "nis_curves.ebo": the joint curves the cast play
// (<sources>/scripts/motion: poses.csv and joint_curves.csv in the forms of the match's animation
// sources, each curve naming the actors that play it as SHOT/<actor>), an image of the body's raw
// animations that the player keeps for the match. Each archive is read back through the cut-scene
// player's own reader (the archive directory, the sequence bank and its role events) before it is
// written. A shot the scripts name without a row, a row no script names, clips shorter than a script's
// end frame, an unknown camera move or cast token, a walk for an actor the cast has not, a curve for a
// shot or actor that does not exist, or an archive larger than half the player's stream buffer stops the
// build.
//
// Usage: zevo_make_shots <sources> <output folder>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/sequence.h"
#include "platform/memory/mem.h"
#include "presentation/cutscene/nis.h"
#include "sample/body_poses.h"
#include "sample/generator_files.h"
#include "testkit/anim_image_writer.h"
#include "testkit/big_writer.h"
#include "testkit/shot_writer.h"

namespace fs = std::filesystem;
using sample::readFile;
using sample::writeFile;

namespace {

// The resident shots: the most named ones.
constexpr size_t kResidentShots = 6;
constexpr float kTurn = 6.2831853f;

struct Use {
  int32_t count = 0;
  int32_t lastEnd = 0;
};

// Every shot the scripts name, with how often and the largest end frame.
std::map<std::string, Use> shotsOfScripts(const fs::path& folder) {
  std::map<std::string, Use> uses;
  const std::regex line(R"(^\s*shot\s+(\S+)\s+(-?\d+)\s+(-?\d+))");
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    std::istringstream text(readFile(entry.path()));
    std::string l;
    std::smatch m;
    while (std::getline(text, l)) {
      if (!std::regex_search(l, m, line)) continue;
      Use& u = uses[m[1]];
      ++u.count;
      u.lastEnd = std::max(u.lastEnd, std::stoi(m[3]));
    }
  }
  return uses;
}

// The camera keys of a move around a cast standing about the origin.
std::vector<testkit::ShotKey> cameraMove(const std::string& move, int16_t frames, const std::string& where) {
  std::vector<testkit::ShotKey> keys;
  const uint16_t end = static_cast<uint16_t>(frames);
  auto key = [&](uint16_t t, uint16_t channel, float v) { keys.push_back({t, channel, 0, v, 0.0f, 0.0f}); };
  if (move == "orbit") {
    for (uint16_t i = 0; i <= 4; ++i) {
      const uint16_t t = static_cast<uint16_t>(end * i / 4);
      const float a = kTurn * (0.375f + 0.25f * static_cast<float>(i) / 4.0f);
      key(t, 0, 520.0f * std::cos(a));
      key(t, 2, 520.0f * std::sin(a));
    }
    key(0, 1, 180.0f);
  } else if (move == "dolly") {
    key(0, 0, -420.0f), key(end, 0, 420.0f);
    key(0, 1, 140.0f);
    key(0, 2, -480.0f);
  } else if (move == "crane") {
    key(0, 1, 90.0f), key(end, 1, 760.0f);
    key(0, 2, -560.0f), key(end, 2, -380.0f);
  } else {
    throw std::runtime_error(where + ": unknown camera move " + move + " (orbit, dolly or crane)");
  }
  key(0, 4, 70.0f);  // the cast's chests
  key(0, 6, 0.62f);
  return keys;
}

std::vector<testkit::ShotActor> castOf(const std::string& text, const std::string& where) {
  std::vector<testkit::ShotActor> cast;
  std::istringstream tokens(text);
  std::string token;
  const std::regex role(R"((\d+|KEYSLOT\d+)/([0-4])(?:/([0-2]))?)");
  std::smatch m;
  while (tokens >> token) {
    if (!std::regex_match(token, m, role)) throw std::runtime_error(where + ": bad cast token " + token);
    testkit::ShotActor a;
    a.sideRule = std::stoi(m[2]);
    if (m[3].matched) a.flag = std::stoi(m[3]);
    if (m[1].str().rfind("KEYSLOT", 0) == 0) {
      a.name = m[1];
    } else {
      a.castKind = std::stoi(m[1]);
      if (a.castKind < 1 || a.castKind > 18 || a.castKind == 13)
        throw std::runtime_error(where + ": cast kind " + m[1].str() + " is not one the player casts");
    }
    cast.push_back(a);
  }
  if (cast.size() > static_cast<size_t>(NIS_MAX_ACTORS)) throw std::runtime_error(where + ": more than 25 actors");
  // The cast stands in an arc facing the camera's side.
  for (size_t i = 0; i < cast.size(); ++i) {
    const float a = kTurn * (0.5f + static_cast<float>(i) / static_cast<float>(cast.size() + 1));
    cast[i].x = 90.0f * std::cos(a);
    cast[i].z = 90.0f * std::sin(a);
    cast[i].heading = 0.5f;
  }
  return cast;
}

// How far each actor walks over the shot, "dx:dz" a token in cast order (units, in the frame he faces).
void walksOf(const std::string& text, std::vector<testkit::ShotActor>* cast, const std::string& where) {
  std::istringstream tokens(text);
  std::string token;
  const std::regex walk(R"((-?\d+):(-?\d+))");
  std::smatch m;
  size_t i = 0;
  while (tokens >> token) {
    if (!std::regex_match(token, m, walk)) throw std::runtime_error(where + ": bad walk " + token + " (dx:dz)");
    if (i >= cast->size()) throw std::runtime_error(where + ": a walk for an actor the cast has not");
    const float dx = std::stof(m[1]), dz = std::stof(m[2]);
    if (std::fabs(dx) > 2000.0f || std::fabs(dz) > 2000.0f) throw std::runtime_error(where + ": a walk beyond 2000 units");
    (*cast)[i].dx = dx;
    (*cast)[i].dz = dz;
    ++i;
  }
}

// The actors a shot lights, "actor:kind:from-to" a token (the actor's place in the cast, the highlight's
// kind 0 or 1, its first frame and the frame it ends at): an item of type 36 on the actor's clip.
void highlightsOf(const std::string& text, std::vector<testkit::ShotActor>* cast, int16_t frames, const std::string& where) {
  std::istringstream tokens(text);
  std::string token;
  const std::regex highlight(R"((\d+):([01]):(\d+)-(\d+))");
  std::smatch m;
  while (tokens >> token) {
    if (!std::regex_match(token, m, highlight))
      throw std::runtime_error(where + ": bad highlight " + token + " (actor:kind:from-to)");
    const size_t actor = std::stoul(m[1]);
    const int from = std::stoi(m[3]), to = std::stoi(m[4]);
    if (actor >= cast->size()) throw std::runtime_error(where + ": a highlight for an actor the cast has not");
    if (from >= to || to > frames) throw std::runtime_error(where + ": a highlight's frames lie outside the shot");
    (*cast)[actor].items.push_back(
        {36, static_cast<uint16_t>(from), {0, static_cast<uint32_t>(std::stoi(m[2])), static_cast<uint32_t>(to)}});
  }
}

// The ball a shot puts in an actor's hand, "actor:left|right:from-to" (the actor's place in the cast, the
// hand, the frame he takes it and the frame he lets it drop): the shot's ball track, owned by his clip and
// lying at his feet until he takes it, with the hold as its event 57 (left) or 58 (right).
void ballOf(const std::string& text, testkit::ShotDef* shot, const std::string& where) {
  std::istringstream tokens(text);
  std::string token;
  const std::regex held(R"((\d+):(left|right):(\d+)-(\d+))");
  std::smatch m;
  int32_t balls = 0;
  while (tokens >> token) {
    if (!std::regex_match(token, m, held))
      throw std::runtime_error(where + ": bad ball " + token + " (actor:left|right:from-to)");
    if (++balls > 1) throw std::runtime_error(where + ": a shot has one ball");
    const size_t actor = std::stoul(m[1]);
    const int from = std::stoi(m[3]), to = std::stoi(m[4]);
    if (actor >= shot->actors.size()) throw std::runtime_error(where + ": a ball for an actor the cast has not");
    if (from >= to || to > shot->frames) throw std::runtime_error(where + ": a ball's frames lie outside the shot");
    shot->ballOwner = static_cast<int32_t>(actor);
    shot->ballX = shot->actors[actor].x;
    shot->ballZ = shot->actors[actor].z;
    const uint16_t type = m[2] == "left" ? 57 : 58;
    shot->ballItems.push_back({type, static_cast<uint16_t>(from), {static_cast<uint32_t>(to), 0, 0}});
  }
}

// The body of the animation sources (anim/body.csv: joint, parent, name, x, y, z).
std::vector<testkit::AnimJoint> bodyOf(const fs::path& file) {
  std::istringstream text(readFile(file));
  std::string line;
  std::getline(text, line);
  std::vector<testkit::AnimJoint> joints;
  for (int number = 2; std::getline(text, line); ++number) {
    if (line.empty() || line == "\r") continue;
    const std::string where = file.filename().string() + ":" + std::to_string(number);
    const std::vector<std::string> f = sample::splitCsvLine(line, where);
    if (f.size() != 6) throw std::runtime_error(where + ": a joint is joint,parent,name,x,y,z");
    testkit::AnimJoint j;
    j.parent = std::stoi(f[1]);
    for (size_t c = 0; c < 3; ++c) j.translation[c] = std::stof(f[3 + c]);
    joints.push_back(j);
  }
  return joints;
}

void checkReadBack(const std::vector<uint8_t>& archive, const testkit::ShotDef& shot) {
  NisShotData data;
  if (!NIS_openShot(archive.data(), archive.size(), shot.name.c_str(), &data))
    throw std::runtime_error(shot.name + ": the player refuses its archive");
  NisActorRole roles[NIS_MAX_ACTORS];
  const int32_t count = NIS_shotRoles(data, roles, NIS_MAX_ACTORS);
  bool same = count == static_cast<int32_t>(shot.actors.size()) && data.camera != nullptr;
  // The ball's track names its carrier's clip and holds its hand event.
  same = same && (data.ball != nullptr) == !shot.ballItems.empty();
  if (same && data.ball != nullptr) {
    same = data.ball->GetCannedSequence() == roles[shot.ballOwner].channel;
    for (const testkit::ShotItem& item : shot.ballItems)
      same = same && data.ball->FindLatestEvent(item.type, 0.0f, static_cast<float>(shot.frames)) != nullptr;
  }
  for (int32_t i = 0; same && i < count; ++i) {
    same = roles[i].sideRule == shot.actors[i].sideRule && roles[i].castKind == shot.actors[i].castKind &&
           shot.actors[i].name == roles[i].name && roles[i].channel->GetKind() == 1;
    same = same && roles[i].flag == shot.actors[i].flag;
    for (const testkit::ShotItem& item : shot.actors[i].items) {
      const Animation::SequenceEvent* read = roles[i].channel->FindEvent(item.type);
      same = same && read != nullptr && read->tick == item.tick;
    }
    // The clip names the curve its actor plays, which the player finds by that name.
    const auto* clip = static_cast<const Animation::CannedSequence*>(roles[i].channel);
    const std::string curve = shot.actors[i].curve.empty() ? "CLIP" : shot.actors[i].curve;
    same = same && clip->segmentCount == 1 && curve == clip->segments[0].name;
  }
  NIS_closeShot(&data);
  if (!same) throw std::runtime_error(shot.name + ": its actors or camera read back differently");
}

void build(const fs::path& sources, const fs::path& out) {
  if (MEM_getheap(0) == nullptr) MEM_initdefault();  // the banks are built on the game's heap
  const std::map<std::string, Use> uses = shotsOfScripts(sources / "scripts");
  const fs::path table = sources / "scripts/shots.csv";
  std::istringstream text(readFile(table));
  std::string line;
  int32_t number = 0;
  std::map<std::string, std::vector<uint8_t>> archives;
  // The cast's joint curves, each played by the actors it names (SHOT/<actor>).
  const sample::BodyPoses motion = sample::readBodyPoses(sources / "scripts/motion");
  std::map<std::string, int32_t> curvesPlayed;
  for (const sample::JointCurve& c : motion.curves) {
    if (c.name.rfind("NIS_", 0) != 0) throw std::runtime_error(c.where + ": a cut-scene curve's name begins NIS_");
    for (const std::string& clip : c.clips)
      if (!std::regex_match(clip, std::regex(R"([A-Z0-9_]+/\d+)")))
        throw std::runtime_error(c.where + ": " + clip + " is not SHOT/<actor>");
  }
  while (std::getline(text, line)) {
    ++number;
    if (line.empty() || line[0] == '#' || line.rfind("shot,", 0) == 0) continue;
    const std::string where = table.filename().string() + ":" + std::to_string(number);
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (cells.size() == 3) cells.push_back("");
    while (cells.size() < 7) cells.push_back("");
    if (cells.size() != 7) throw std::runtime_error(where + ": a row is shot,move,frames,cast,walk,highlight,ball");
    testkit::ShotDef shot;
    shot.name = cells[0];
    auto use = uses.find(shot.name);
    if (use == uses.end()) throw std::runtime_error(where + ": no script names the shot " + shot.name);
    if (archives.count(shot.name)) throw std::runtime_error(where + ": " + shot.name + " is given twice");
    const int32_t frames = std::stoi(cells[2]);
    if (frames < use->second.lastEnd || frames > 2000)
      throw std::runtime_error(where + ": " + cells[2] + " frames, but a script plays " + shot.name + " to frame " +
                               std::to_string(use->second.lastEnd));
    shot.frames = static_cast<int16_t>(frames);
    shot.actors = castOf(cells[3], where);
    walksOf(cells[4], &shot.actors, where);
    highlightsOf(cells[5], &shot.actors, shot.frames, where);
    ballOf(cells[6], &shot, where);
    shot.curveRate = sample::jointCurveRate(shot.frames);
    for (const sample::JointCurve& c : motion.curves)
      for (const std::string& clip : c.clips) {
        const size_t slash = clip.rfind('/');
        if (slash == std::string::npos || clip.substr(0, slash) != shot.name) continue;
        const size_t actor = static_cast<size_t>(std::stoul(clip.substr(slash + 1)));
        if (actor >= shot.actors.size()) throw std::runtime_error(c.where + ": " + shot.name + " has no actor " + clip.substr(slash + 1));
        shot.actors[actor].curve = c.name;
        ++curvesPlayed[clip];
      }
    shot.camera = cameraMove(cells[1], shot.frames, where);
    std::vector<uint8_t> archive = testkit::writeShotArchive(shot);
    if (archive.size() > static_cast<size_t>(NIS_STREAM_BYTES / 2))
      throw std::runtime_error(where + ": the archive is larger than half the stream buffer");
    checkReadBack(archive, shot);
    archives[shot.name] = std::move(archive);
  }
  for (const auto& [name, use] : uses)
    if (!archives.count(name)) throw std::runtime_error(name + " is named by a script but has no row in shots.csv");
  for (const sample::JointCurve& c : motion.curves)
    for (const std::string& clip : c.clips)
      if (!curvesPlayed.count(clip)) throw std::runtime_error(c.where + ": no shot " + clip.substr(0, clip.rfind('/')));
  for (const auto& [name, archive] : archives) writeFile(out / "data/cmn/be/shots" / (name + ".viv"), archive);

  std::vector<std::pair<int32_t, std::string>> ranked;
  for (const auto& [name, use] : uses) ranked.push_back({-use.count, name});
  std::sort(ranked.begin(), ranked.end());
  testkit::BigWriter resident;
  // Object images start on 128-byte boundaries.
  resident.align(128);
  for (size_t i = 0; i < ranked.size() && i < kResidentShots; ++i)
    resident.add(ranked[i].second + ".viv", archives[ranked[i].second]);
  const std::vector<testkit::AnimJoint> body = bodyOf(sources / "anim/body.csv");
  resident.add(NIS_CURVES_MEMBER, testkit::buildClipImage(body, sample::jointCurveAnimations(motion, body)));
  writeFile(out / "data/cmn/be/plmotion.big", resident.build());
}

}  // namespace

int main(int argc, char** argv) { return sample::generatorMain(argc, argv, "zevo_make_shots", build); }
