// The body's named poses and the joint curves built from them (anim/poses.csv, anim/joint_curves.csv),
// shared by the generator of the body's animation image, which writes each curve as a raw animation,
// and the bank's generator, which lets the clips a curve names play it.
//
// A pose turns body joints (0-25) from the bind pose, each by a pitch about its own x axis (the body's
// side-to-side axis: positive leans the trunk forward and swings a hanging limb back), then a yaw about
// its y axis, then a roll about its z axis, in degrees; the pelvis may be lowered (units). "stand" is the
// bind pose. A curve keys poses at fractions of a clip's length, from 0 to 1, and eases between them.
// Its animation has kJointCurveFrames + 1 keys, a key a frame, and plays over a clip of any length by
// the rate of the clip's segment.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample/generator_files.h"
#include "testkit/anim_image_writer.h"

namespace sample {

constexpr int kJointCurveFrames = 50;
constexpr int kPosedJoints = 26;
constexpr const char* kBindPoseName = "stand";

struct BodyPose {
  std::array<std::array<double, 3>, kPosedJoints> degrees{};  // pitch, yaw, roll of each joint
  double lower = 0;                                            // the pelvis lowered by this much
};

struct JointCurve {
  std::string name;
  std::vector<std::pair<double, std::string>> keys;  // fraction of the clip, pose
  // Sequences (or the clips of a group: NAME.*) that play it; empty when only the move groups' loops do
  // (gaits.csv names its curves).
  std::vector<std::string> clips;
  std::string where;
};

struct BodyPoses {
  std::map<std::string, BodyPose> poses;
  std::vector<JointCurve> curves;
};

namespace body_poses_detail {

// Rows of a CSV file with a header, as column -> text, each with its file:line.
inline std::vector<std::pair<std::string, std::map<std::string, std::string>>> rowsOf(const std::filesystem::path& file) {
  std::istringstream text(readFile(file));
  std::vector<std::string> columns;
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> rows;
  std::string line;
  for (int number = 1; std::getline(text, line); ++number) {
    if (line.empty() || line[0] == '#' || line == "\r") continue;
    const std::string where = file.filename().string() + ":" + std::to_string(number);
    const std::vector<std::string> fields = splitCsvLine(line, where);
    if (columns.empty()) {
      for (const std::string& f : fields) columns.push_back(f.substr(0, f.find(':')));
      continue;
    }
    if (fields.size() != columns.size())
      throw std::runtime_error(where + ": " + std::to_string(fields.size()) + " fields, the header names " +
                               std::to_string(columns.size()));
    std::map<std::string, std::string> cells;
    for (size_t i = 0; i < columns.size(); ++i) cells[columns[i]] = fields[i];
    rows.emplace_back(where, cells);
  }
  return rows;
}

inline double numberIn(const std::string& where, const std::string& what, const std::string& text, double low,
                       double high) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || end == nullptr || *end != '\0' || !std::isfinite(v) || v < low || v > high) {
    std::ostringstream m;
    m << where << ": " << what << " '" << text << "' is not a number in " << low << " to " << high;
    throw std::runtime_error(m.str());
  }
  return v;
}

using Quat = std::array<double, 4>;  // x, y, z, w

inline Quat multiply(const Quat& a, const Quat& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

inline Quat axisTurn(int axis, double degrees) {
  const double h = degrees * 3.141592653589793 / 360.0;
  Quat q{0, 0, 0, std::cos(h)};
  q[static_cast<size_t>(axis)] = std::sin(h);
  return q;
}

// Pitch, then yaw, then roll, each about the joint's own axes.
inline Quat jointTurn(const std::array<double, 3>& d) {
  return multiply(multiply(axisTurn(0, d[0]), axisTurn(1, d[1])), axisTurn(2, d[2]));
}

inline Quat slerp(const Quat& a, Quat b, double t) {
  double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  if (dot < 0) {
    for (double& v : b) v = -v;
    dot = -dot;
  }
  Quat out;
  if (dot > 0.9995) {
    for (size_t i = 0; i < 4; ++i) out[i] = a[i] + t * (b[i] - a[i]);
  } else {
    const double theta = std::acos(dot), s = std::sin(theta);
    const double wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
    for (size_t i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * b[i];
  }
  const double n = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
  for (double& v : out) v /= n;
  return out;
}

}  // namespace body_poses_detail

// Reads poses.csv and joint_curves.csv of an animation source folder; a bad row stops with its file,
// line and reason.
inline BodyPoses readBodyPoses(const std::filesystem::path& animFolder) {
  using namespace body_poses_detail;
  BodyPoses out;
  out.poses[kBindPoseName] = BodyPose{};
  std::set<std::string> defined;
  for (const auto& [where, cells] : rowsOf(animFolder / "poses.csv")) {
    const std::string name = cells.at("pose");
    if (name.empty() || name == kBindPoseName) throw std::runtime_error(where + ": a pose needs a name other than stand");
    BodyPose& pose = out.poses[name];
    const double jointNumber = numberIn(where, "joint", cells.at("joint"), 0, kPosedJoints - 1);
    if (jointNumber != std::floor(jointNumber)) throw std::runtime_error(where + ": a joint is a whole number");
    const int joint = static_cast<int>(jointNumber);
    if (!defined.insert(name + "/" + std::to_string(joint)).second)
      throw std::runtime_error(where + ": joint " + std::to_string(joint) + " of " + name + " given twice");
    pose.degrees[static_cast<size_t>(joint)] = {numberIn(where, "pitch", cells.at("pitch"), -180, 180),
                                                numberIn(where, "yaw", cells.at("yaw"), -180, 180),
                                                numberIn(where, "roll", cells.at("roll"), -180, 180)};
    const double lower = numberIn(where, "lower", cells.at("lower"), -30, 48);
    if (lower != 0.0 && joint != 0) throw std::runtime_error(where + ": only the pelvis (joint 0) is lowered");
    if (joint == 0) pose.lower = lower;
  }
  std::set<std::string> names, clips;
  for (const auto& [where, cells] : rowsOf(animFolder / "joint_curves.csv")) {
    JointCurve c;
    c.where = where;
    c.name = cells.at("curve");
    if (c.name.empty() || c.name == "AAAAAA" || c.name.size() > 31 || c.name.find('.') != std::string::npos)
      throw std::runtime_error(where + ": a curve's name is 1-31 characters without a dot, not AAAAAA");
    if (!names.insert(c.name).second) throw std::runtime_error(where + ": curve " + c.name + " given twice");
    std::istringstream keys(cells.at("keys"));
    for (std::string key; keys >> key;) {
      const size_t at = key.find('@');
      if (at == std::string::npos) throw std::runtime_error(where + ": a key is POSE@FRACTION, not " + key);
      const std::string pose = key.substr(0, at);
      if (!out.poses.count(pose)) throw std::runtime_error(where + ": no pose " + pose + " in poses.csv");
      const double f = numberIn(where, "a key's fraction", key.substr(at + 1), 0, 1);
      if (!c.keys.empty() && f <= c.keys.back().first)
        throw std::runtime_error(where + ": the keys' fractions must rise");
      c.keys.emplace_back(f, pose);
    }
    if (c.keys.size() < 2 || c.keys.front().first != 0.0 || c.keys.back().first != 1.0)
      throw std::runtime_error(where + ": a curve keys poses from 0 to 1");
    std::istringstream list(cells.at("clips"));
    for (std::string clip; list >> clip;) {
      if (!clips.insert(clip).second) throw std::runtime_error(where + ": " + clip + " plays two curves");
      c.clips.push_back(clip);
    }
    out.curves.push_back(c);
  }
  return out;
}

// One key of a curve at a frame: each joint's turn eased between the poses around it.
inline testkit::AnimBodyKey jointCurveKey(const BodyPoses& poses, const JointCurve& curve,
                                          const std::vector<testkit::AnimJoint>& body, int frame) {
  using namespace body_poses_detail;
  const double x = static_cast<double>(frame) / kJointCurveFrames;
  size_t k = 0;
  while (k + 2 < curve.keys.size() && curve.keys[k + 1].first <= x) ++k;
  const auto& [x0, from] = curve.keys[k];
  const auto& [x1, to] = curve.keys[k + 1];
  double t = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
  t = t * t * (3.0 - 2.0 * t);
  const BodyPose& a = poses.poses.at(from);
  const BodyPose& b = poses.poses.at(to);
  testkit::AnimBodyKey key{};
  for (size_t j = 0; j < kPosedJoints; ++j) {
    const Quat q = slerp(jointTurn(a.degrees[j]), jointTurn(b.degrees[j]), t);
    const Quat bind{body[j].rotation[0], body[j].rotation[1], body[j].rotation[2], body[j].rotation[3]};
    const Quat r = multiply(bind, q);
    for (size_t c = 0; c < 4; ++c) key.rotation[j][c] = static_cast<float>(r[c]);
  }
  const double lower = a.lower + t * (b.lower - a.lower);
  key.pelvis[0] = body[0].translation[0];
  key.pelvis[1] = static_cast<float>(body[0].translation[1] - lower);
  key.pelvis[2] = body[0].translation[2];
  return key;
}

// Every curve as an animation of the body's image, named as the curve.
inline std::vector<testkit::AnimClip> jointCurveAnimations(const BodyPoses& poses,
                                                           const std::vector<testkit::AnimJoint>& body) {
  std::vector<testkit::AnimClip> out;
  for (const JointCurve& c : poses.curves) {
    testkit::AnimClip clip;
    clip.name = c.name;
    for (int f = 0; f <= kJointCurveFrames; ++f) clip.bodyKeys.push_back(jointCurveKey(poses, c, body, f));
    out.push_back(clip);
  }
  return out;
}

// The rate (animation ticks a sequence tick, x 256) at which a clip of this many ticks plays a curve
// from its first frame to its last: the evaluator counts a frame every two animation ticks.
inline int16_t jointCurveRate(int ticks) {
  const long rate = std::lround(2.0 * kJointCurveFrames * 256.0 / std::max(ticks, 1));
  return static_cast<int16_t>(std::min(rate, 32767L));
}

}  // namespace sample
