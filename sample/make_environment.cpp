// Builds the match's surroundings for the sample data from the readable tables of scene/: for every
// sample stadium and lighting set the stadium lighting (the direct-light tunables of each set code and
// "baked.ini", the irradiance files "i_<stadium>_<set>.irr" with their "i_xx_<set>.irr" fallbacks and
// the coverage maps "covmap-<stadium>-<set>.fsh", the stands' shadow cast onto the pitch) and the
// effect location tags "data/tag-<stadium>-<set>.loc" placed from the stands; the pitch textures (grass
// in mowing stripes for each pitch type and layout, with the markings drawn from the engine's own pitch
// geometry, and the three wear levels), the corner flags' four wave frames and the film grain; the
// render-method package "data/qvglrm.big" and the models it draws (a stadium for every model index of
// "stadiummodelmap" with its crowd, the pitch, the grass shells, the goals with their static nets in four styles, the
// balls and the corner flag); and the match scene "data/BEscene.cs", whose objects name the game's
// variables and render callbacks through the scene binding table (scene/match/bindings.csv), with the
// people's and the overlay's objects and the front end's two scenes of people/people_scene.cpp.
//
// Every file is read back before it is written: the lighting files through the game's lighting readers,
// the shapes through the shape checker and the texture pages' "TXLY" parser, the models through the
// graphics library's loader after the package, the tags through the tag file's own grammar, the scene
// through the checking scene reader against the binding table. Anything that does not read back, any tag
// an effect looks up that a file lacks, and a model over its budget stops the build naming the file.
//
// The scene effects "scfx-<stadium>-<set>.txt", skin shading "s_<stadium>_<set>.skn" and shadow settings
// "shad_<stadium>_<set>.shd" (with their fallbacks) follow the same sets, from scene/effects.csv.
//
// Usage: zevo_make_environment <sample sources> <output folder>
#include <algorithm>
#include <array>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "generator_files.h"
#include "model_check.h"
#include "people/people_files.h"
#include "people/people_scene.h"
#include "match/ball/field.h"
#include "platform/shape/shape.h"
#include "scene/graph/lighting.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/match_assets.h"
#include "scene/match/scene_bindings.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/viewport.h"
#include "testkit/big_writer.h"
#include "testkit/bytes.h"
#include "testkit/model_writer.h"
#include "testkit/scene_writer.h"
#include "testkit/shape_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr float kYard = 48.0f;
constexpr int kMatchLightingSets = 6;   // 0..5 in a match; 6 and 7 are the front end's
constexpr int kAllLightingSets = 8;

// --- Sources -----------------------------------------------------------------------------------------

int toInt(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const int v = std::stoi(text, &used);
    if (used == text.size()) return v;
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": \"" + text + "\" is not a whole number");
}

float toFloat(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const float v = std::stof(text, &used);
    if (used == text.size() && std::isfinite(v)) return v;
  } catch (const std::logic_error&) {
  }
  throw std::runtime_error(where + ": \"" + text + "\" is not a number");
}

void requireFields(const std::vector<std::string>& row, size_t count) {
  if (row.size() != count + 1)
    throw std::runtime_error(row.back() + ": " + std::to_string(row.size() - 1) + " fields, " + std::to_string(count) +
                             " expected");
}

struct Stadium {
  int id = 0, pitchType = 0;
  float wallSide = 0, wallEnd = 0, wallHeight = 0;
  float tierDepth = 0, lowerRise = 0, upperRise = 0, roofHeight = 0, roofReach = 0, towerHeight = 0;
};

struct LightingSet {
  int set = 0;
  std::string code;
  float sunElevation = 0, sunAzimuth = 0;
  float sun[3], sky[3], ground[3];
  std::string coverage;
  float mulLow = 1, mulHigh = 1, lowPos = 0, highPos = 0, scale = 1;
};

struct Effects {
  int set = 0;
  int fogOn = 0;
  float fogStart = 0, fogEnd = 0, fogDensity = 0;
  int grainAlpha = 0, gradientAlpha = 0;
  float shadowAlpha = 0;
  int softShadows = 0;
};

struct PitchType {
  int type = 0;
  float grass[3];
  float stripe = 0, stripeLength = 0;
};

// One grass shell: its height above the pitch, its alpha and its shade.
struct GrassShell {
  float height = 0, alpha = 0, brightness = 0;
};

struct Sources {
  std::vector<Stadium> stadiums;
  std::vector<LightingSet> sets;
  std::vector<PitchType> pitches;
  std::vector<Effects> effects;
  std::vector<GrassShell> shells;
  // Each stadium model index of "stadiummodelmap" with the stadium whose stands it shows.
  std::map<int, int> models;
  float halfWidth = 0, halfLength = 0;
};

Sources readSources(const fs::path& root) {
  Sources s;
  std::map<int, Stadium> byId;
  for (const auto& row : sample::csvRows(root / "db/stadiums.csv")) {
    Stadium st;
    st.id = toInt(row.at(0), row.back());
    st.pitchType = toInt(row.at(9), row.back());
    byId[st.id] = st;
  }
  for (const auto& row : sample::csvRows(root / "stadiums/surrounds.csv")) {
    const int id = toInt(row.at(0), row.back());
    if (!byId.count(id)) throw std::runtime_error(row.back() + ": stadium " + row[0] + " is not in stadiums.csv");
    Stadium& st = byId[id];
    st.wallSide = toFloat(row.at(5), row.back());
    st.wallEnd = toFloat(row.at(6), row.back());
    st.wallHeight = toFloat(row.at(7), row.back());
  }
  std::set<int> withStands;
  for (const auto& row : sample::csvRows(root / "scene/stands.csv")) {
    requireFields(row, 7);
    const int id = toInt(row[0], row.back());
    if (!byId.count(id)) throw std::runtime_error(row.back() + ": stadium " + row[0] + " is not in stadiums.csv");
    Stadium& st = byId[id];
    st.tierDepth = toFloat(row[1], row.back());
    st.lowerRise = toFloat(row[2], row.back());
    st.upperRise = toFloat(row[3], row.back());
    st.roofHeight = toFloat(row[4], row.back());
    st.roofReach = toFloat(row[5], row.back());
    st.towerHeight = toFloat(row[6], row.back());
    if (st.tierDepth <= 0 || st.towerHeight <= 0) throw std::runtime_error(row.back() + ": a stand needs depth and towers");
    withStands.insert(id);
  }
  for (auto& [id, st] : byId) {
    if (!withStands.count(id)) throw std::runtime_error("stands.csv: stadium " + std::to_string(id) + " has no stands");
    if (st.wallSide <= 0) throw std::runtime_error("surrounds.csv: stadium " + std::to_string(id) + " has no wall");
    s.stadiums.push_back(st);
  }
  for (const auto& row : sample::csvRows(root / "scene/lighting.csv")) {
    requireFields(row, 19);
    LightingSet l;
    l.set = toInt(row[0], row.back());
    l.code = row[1];
    if (l.set != static_cast<int>(s.sets.size()))
      throw std::runtime_error(row.back() + ": lighting sets must come in order from 0");
    if (l.code != LIGHTING_setCode(l.set))
      throw std::runtime_error(row.back() + ": set " + row[0] + " has the code \"" + LIGHTING_setCode(l.set) +
                               "\" in the game, not \"" + l.code + "\"");
    l.sunElevation = toFloat(row[2], row.back());
    l.sunAzimuth = toFloat(row[3], row.back());
    for (int c = 0; c < 3; ++c) {
      l.sun[c] = toFloat(row[4 + c], row.back());
      l.sky[c] = toFloat(row[7 + c], row.back());
      l.ground[c] = toFloat(row[10 + c], row.back());
    }
    l.coverage = row[13];
    if (l.coverage != "sun" && l.coverage != "sky" && l.coverage != "none")
      throw std::runtime_error(row.back() + ": coverage is sun, sky or none");
    l.mulLow = toFloat(row[14], row.back());
    l.mulHigh = toFloat(row[15], row.back());
    l.lowPos = toFloat(row[16], row.back());
    l.highPos = toFloat(row[17], row.back());
    l.scale = toFloat(row[18], row.back());
    s.sets.push_back(l);
  }
  if (s.sets.size() != kAllLightingSets) throw std::runtime_error("lighting.csv: lighting sets 0 to 7 are needed");
  for (const auto& row : sample::csvRows(root / "scene/pitch.csv")) {
    requireFields(row, 6);
    PitchType p;
    p.type = toInt(row[0], row.back());
    if (p.type != static_cast<int>(s.pitches.size())) throw std::runtime_error(row.back() + ": pitch types come in order from 0");
    for (int c = 0; c < 3; ++c) p.grass[c] = toFloat(row[1 + c], row.back());
    p.stripe = toFloat(row[4], row.back());
    p.stripeLength = toFloat(row[5], row.back());
    if (p.stripeLength <= 0) throw std::runtime_error(row.back() + ": a stripe needs a length");
    s.pitches.push_back(p);
  }
  for (const auto& row : sample::csvRows(root / "scene/effects.csv")) {
    requireFields(row, 9);
    Effects e;
    e.set = toInt(row[0], row.back());
    if (e.set != static_cast<int>(s.effects.size())) throw std::runtime_error(row.back() + ": lighting sets come in order from 0");
    e.fogOn = toInt(row[1], row.back());
    e.fogStart = toFloat(row[2], row.back());
    e.fogEnd = toFloat(row[3], row.back());
    e.fogDensity = toFloat(row[4], row.back());
    e.grainAlpha = toInt(row[5], row.back());
    e.gradientAlpha = toInt(row[6], row.back());
    e.shadowAlpha = toFloat(row[7], row.back());
    e.softShadows = toInt(row[8], row.back());
    // The game clamps these; a value it would change is a mistake in the table.
    if (e.fogOn < 0 || e.fogOn > 1 || e.fogStart < 0 || e.fogStart > 0.99f || e.fogEnd < 0.01f || e.fogEnd > 4.0f ||
        e.fogStart > e.fogEnd || e.fogDensity < 0 || e.fogDensity > 1 || e.grainAlpha < 0 || e.grainAlpha > 255 ||
        e.gradientAlpha < 0 || e.gradientAlpha > 255 || e.softShadows < 0 || e.softShadows > 4)
      throw std::runtime_error(row.back() + ": a value outside what the game takes");
    s.effects.push_back(e);
  }
  if (s.effects.size() != kAllLightingSets) throw std::runtime_error("effects.csv: lighting sets 0 to 7 are needed");
  for (const auto& row : sample::csvRows(root / "scene/grass.csv")) {
    requireFields(row, 4);
    if (toInt(row[0], row.back()) != static_cast<int>(s.shells.size()))
      throw std::runtime_error(row.back() + ": shells come in order from 0");
    GrassShell g;
    g.height = toFloat(row[1], row.back());
    g.alpha = toFloat(row[2], row.back());
    g.brightness = toFloat(row[3], row.back());
    const float below = s.shells.empty() ? 0.0f : s.shells.back().height;
    if (!(g.height > below) || !(g.alpha > 0) || g.alpha > 1 || !(g.brightness >= 0) || g.brightness > 1)
      throw std::runtime_error(row.back() + ": a shell lies above the one before it, with alpha and brightness 0..1");
    s.shells.push_back(g);
  }
  if (s.shells.empty()) throw std::runtime_error("grass.csv: the grass needs a shell");
  for (const auto& row : sample::csvRows(root / "meta/stadiummodelmap.csv")) {
    requireFields(row, 5);
    const int id = toInt(row[0], row.back());
    if (!byId.count(id)) throw std::runtime_error(row.back() + ": stadium " + row[0] + " is not in stadiums.csv");
    for (int c = 1; c < 5; ++c) {
      const int model = toInt(row[static_cast<size_t>(c)], row.back());
      if (model < 1) throw std::runtime_error(row.back() + ": a stadium model index is 1 or more");
      auto [it, added] = s.models.emplace(model, id);
      if (!added && it->second != id)
        throw std::runtime_error(row.back() + ": model " + std::to_string(model) + " is already stadium " +
                                 std::to_string(it->second) + "'s");
    }
  }
  for (const Stadium& st : s.stadiums)
    if (st.pitchType < 0 || st.pitchType >= static_cast<int>(s.pitches.size()))
      throw std::runtime_error("pitch.csv: no pitch type " + std::to_string(st.pitchType) + " for stadium " +
                               std::to_string(st.id));
  // The pitch the match is played on: the engine lays it out from the sample's match tunables.
  const fs::path matchIni = root / "archives/ini/match.ini";
  if (!FIELD_init(sample::iniFloat(matchIni, "FIELD_WIDTH"), sample::iniFloat(matchIni, "FIELD_LENGTH"), -1, 0))
    throw std::runtime_error("match.ini: the engine refused the pitch");
  s.halfWidth = g_fieldGeometry.halfWidth;
  s.halfLength = g_fieldGeometry.halfLength;
  return s;
}

// --- Geometry of the stands --------------------------------------------------------------------------

struct V3 {
  float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
V3 normalised(V3 a) {
  const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  return l > 0 ? a * (1.0f / l) : a;
}

// Stand s (0..3 for A..D): A behind the goal at +z, B along the touch line at +x, C behind the goal at
// -z, D along -x. A point of a stand: u 0..1 along it from the left to the right as seen from the pitch,
// v 0..1 up its slope from the front of the lower tier (v 0) to the back of the upper tier (v 1), the
// lower tier being v 0..0.5.
struct StandFrame {
  V3 origin;   // the front's left end at the wall's top
  V3 along;    // left to right, the stand's length
  V3 outward;  // unit vector away from the pitch
};

StandFrame standFrame(const Sources& s, const Stadium& st, int stand) {
  const float hw = s.halfWidth, hl = s.halfLength;
  const float sideX = hw + st.wallSide, endZ = hl + st.wallEnd;
  switch (stand) {
    case 0: return {{sideX, st.wallHeight, endZ}, {-2 * sideX, 0, 0}, {0, 0, 1}};
    case 1: return {{sideX, st.wallHeight, -endZ}, {0, 0, 2 * endZ}, {1, 0, 0}};
    case 2: return {{-sideX, st.wallHeight, -endZ}, {2 * sideX, 0, 0}, {0, 0, -1}};
    default: return {{-sideX, st.wallHeight, endZ}, {0, 0, -2 * endZ}, {-1, 0, 0}};
  }
}

V3 standPoint(const Sources& s, const Stadium& st, int stand, float u, float v) {
  const StandFrame f = standFrame(s, st, stand);
  const float depth = 2.0f * st.tierDepth * v;
  const float rise = v <= 0.5f ? st.lowerRise * (v / 0.5f) : st.lowerRise + st.upperRise * ((v - 0.5f) / 0.5f);
  return f.origin + f.along * u + f.outward * depth + V3{0, rise, 0};
}

// Where a stand's top sits: its back at the top of the upper tier (or the roof's front edge).
float standTop(const Stadium& st) { return st.wallHeight + st.lowerRise + st.upperRise; }

V3 towerPosition(const Sources& s, const Stadium& st, int corner) {
  const float x = s.halfWidth + st.wallSide + 2 * st.tierDepth, z = s.halfLength + st.wallEnd + 2 * st.tierDepth;
  const float sx = (corner == 0 || corner == 3) ? 1.0f : -1.0f, sz = corner < 2 ? 1.0f : -1.0f;
  return {sx * x, st.towerHeight, sz * z};
}

// Whether the ray from p towards direction d (upwards) passes through one of the stands. Each stand is
// the solid under its slope: beyond the wall, up to the height the slope reaches at that depth, and
// under the roof where the stand has one.
bool standsBlock(const Sources& s, const Stadium& st, V3 p, V3 d) {
  if (d.y <= 0) return true;
  const float hw = s.halfWidth + st.wallSide, hl = s.halfLength + st.wallEnd;
  const float backDepth = 2.0f * st.tierDepth;
  const float ceiling = std::max(standTop(st), st.roofHeight) + 1.0f;
  for (float t = 0; t < 40000.0f; t += 48.0f) {
    const V3 q = p + d * t;
    if (q.y > ceiling) return false;
    const float depthX = std::fabs(q.x) - hw, depthZ = std::fabs(q.z) - hl;
    const float depth = std::max(depthX, depthZ);
    if (depth > backDepth) return false;  // out past the back of the stands
    if (depth < 0) continue;
    const float v = depth / backDepth;
    const float slope = v <= 0.5f ? st.wallHeight + st.lowerRise * (v / 0.5f)
                                  : st.wallHeight + st.lowerRise + st.upperRise * ((v - 0.5f) / 0.5f);
    if (q.y <= slope) return true;
    if (st.roofHeight > 0 && depth >= backDepth - st.roofReach && std::fabs(q.y - st.roofHeight) < 24.0f) return true;
  }
  return false;
}

V3 sunDirection(const LightingSet& l) {
  const double e = l.sunElevation * kPi / 180.0, a = l.sunAzimuth * kPi / 180.0;
  return {static_cast<float>(std::cos(e) * std::sin(a)), static_cast<float>(std::sin(e)),
          static_cast<float>(std::cos(e) * std::cos(a))};
}

// Sky directions on a fixed grid over the upper hemisphere, with their solid-angle weights.
struct SkySample {
  V3 d;
  float weight;
};
const std::vector<SkySample>& skySamples() {
  static const std::vector<SkySample> samples = [] {
    std::vector<SkySample> out;
    const int rings = 6, segments = 12;
    for (int r = 0; r < rings; ++r) {
      const double e0 = (kPi / 2) * r / rings, e1 = (kPi / 2) * (r + 1) / rings, e = (e0 + e1) / 2;
      const double ringArea = 2 * kPi * (std::sin(e1) - std::sin(e0));
      for (int k = 0; k < segments; ++k) {
        const double a = 2 * kPi * (k + 0.5) / segments;
        out.push_back({{static_cast<float>(std::cos(e) * std::sin(a)), static_cast<float>(std::sin(e)),
                        static_cast<float>(std::cos(e) * std::cos(a))},
                       static_cast<float>(ringArea / segments)});
      }
    }
    return out;
  }();
  return samples;
}

// --- Lighting files ----------------------------------------------------------------------------------

std::string fmt(const char* format, double a) {
  char text[64];
  std::snprintf(text, sizeof text, format, a);
  return text;
}

std::string directLightFile(const LightingSet& l, const std::string& what) {
  std::string t = "// " + what + ", made by zevo_make_environment from sample/scene/lighting.csv.\n"
                  "// Set 0 lights open ground, set 1 ground the stands cover (the key light dimmed).\n[LIGHTS]\n";
  const V3 sun = sunDirection(l);
  const V3 dirs[3] = {sun, {-sun.x, 1.0f, -sun.z}, {0.0f, -1.0f, 0.0f}};
  for (int set = 0; set < 2; ++set) {
    for (int light = 0; light < 3; ++light) {
      const float* colour = light == 0 ? l.sun : light == 1 ? l.sky : l.ground;
      const float k = set == 1 && light == 0 ? 0.15f : 1.0f;
      for (int c = 0; c < 3; ++c)
        t += "COL_" + std::to_string(set) + "_" + std::to_string(light) + "_" + std::to_string(c) + " = " +
             fmt("%.4f", colour[c] * k) + "\n";
      const V3 d = normalised(dirs[light]);
      const float axis[3] = {d.x, d.y, d.z};
      for (int c = 0; c < 3; ++c)
        t += "DIR_" + std::to_string(set) + "_" + std::to_string(light) + "_" + std::to_string(c) + " = " +
             fmt("%.4f", axis[c]) + "\n";
    }
    for (int c = 0; c < 3; ++c)
      t += "COL_" + std::to_string(set) + "_3_" + std::to_string(c) + " = " +
           fmt("%.4f", 0.5f * (l.sky[c] + l.ground[c]) * (set == 1 ? 0.8f : 1.0f)) + "\n";
  }
  return t;
}

// The nine spherical-harmonic basis values of direction d (bands 0 to 2).
std::array<double, 9> shBasis(V3 d) {
  return {0.282095, 0.488603 * d.y, 0.488603 * d.z, 0.488603 * d.x, 1.092548 * d.x * d.y, 1.092548 * d.y * d.z,
          0.315392 * (3.0 * d.z * d.z - 1.0), 1.092548 * d.x * d.z, 0.546274 * (d.x * d.x - d.y * d.y)};
}

// Ten coefficient vectors of the light reaching a point: the sky (the stands' colour where `blocked`
// says a direction is hidden), the ground bounce from below and, when lit, the key light. Vector 9 is 0.
using Coefficients = std::array<std::array<double, 3>, 10>;
Coefficients project(const LightingSet& l, bool lit, const std::vector<bool>* blocked) {
  Coefficients c{};
  const std::vector<SkySample>& sky = skySamples();
  for (size_t i = 0; i < sky.size(); ++i) {
    const bool hidden = blocked && (*blocked)[i];
    const auto b = shBasis(sky[i].d);
    const V3 down = {sky[i].d.x, -sky[i].d.y, sky[i].d.z};
    const auto bd = shBasis(down);
    for (int k = 0; k < 9; ++k)
      for (int ch = 0; ch < 3; ++ch) {
        const double skyColour = hidden ? 0.35 * l.ground[ch] : l.sky[ch];
        c[k][ch] += sky[i].weight * (skyColour * b[k] + l.ground[ch] * bd[k]) / (2 * kPi);
      }
  }
  if (lit) {
    const auto b = shBasis(sunDirection(l));
    for (int k = 0; k < 9; ++k)
      for (int ch = 0; ch < 3; ++ch) c[k][ch] += l.sun[ch] * b[k];
  }
  return c;
}

std::string irradianceFile(const LightingSet& l, const std::vector<bool>* blocked) {
  std::string t;
  t += fmt("irradMultiplierLow %f\n", l.mulLow);
  t += fmt("irradMultiplierHigh %f\n", l.mulHigh);
  t += fmt("irradMultiplierLowPos %f\n", l.lowPos);
  t += fmt("irradMultiplierHighPos %f\n", l.highPos);
  t += fmt("rimShadowBias %f\n", 0.0);
  t += fmt("shadowScaleR %f\n", 1.0);
  t += fmt("shadowScaleG %f\n", 1.0);
  t += fmt("shadowScaleB %f\n", 1.0);
  t += fmt("shadowToneDown %f\n", 0.0);
  t += fmt("irradianceScale %f\n", l.scale);
  const Coefficients lit = project(l, true, blocked), shadow = project(l, false, blocked);
  for (const Coefficients* c : {&lit, &shadow}) {
    t += c == &lit ? "lit\n" : "shadow\n";
    for (const auto& v : *c) {
      char line[96];
      std::snprintf(line, sizeof line, "%f, %f, %f\n", v[0], v[1], v[2]);
      t += line;
    }
  }
  t += "unused\n";
  for (int i = 0; i < 10; ++i) t += fmt("%f\n", 0.0);
  return t;
}

// The sky directions the stands hide from the centre spot.
std::vector<bool> blockedFromCentre(const Sources& s, const Stadium& st) {
  std::vector<bool> out;
  for (const SkySample& k : skySamples()) out.push_back(standsBlock(s, st, {0, 1, 0}, k.d));
  return out;
}

// The coverage map: 255 where the pitch is most open, lower where the stands shade it (the share of
// the sky they hide, and in sunshine mostly the sun's shadow). u runs down the pitch's length from +z, v across its
// width from -x, as the light rig samples it. Empty when the set has no map or nothing is shaded.
constexpr int kCoverageWidth = 64, kCoverageHeight = 32;
// The share of the sky (cosine-weighted: low sky counts little) that each texel of the map sees past
// the stands.
std::vector<float> skySeenOverPitch(const Sources& s, const Stadium& st) {
  std::vector<float> out(kCoverageWidth * kCoverageHeight);
  for (int v = 0; v < kCoverageHeight; ++v)
    for (int u = 0; u < kCoverageWidth; ++u) {
      const float z = s.halfLength - (u + 0.5f) / kCoverageWidth * 2 * s.halfLength;
      const float x = -s.halfWidth + (v + 0.5f) / kCoverageHeight * 2 * s.halfWidth;
      float seen = 0, all = 0;
      for (const SkySample& k : skySamples()) {
        const float w = k.weight * k.d.y;
        all += w;
        if (!standsBlock(s, st, {x, 1, z}, k.d)) seen += w;
      }
      out[static_cast<size_t>(v * kCoverageWidth + u)] = seen / all;
    }
  return out;
}

std::vector<uint8_t> coverageMap(const Sources& s, const Stadium& st, const LightingSet& l,
                                 const std::vector<float>& skySeen) {
  if (l.coverage == "none") return {};
  const V3 sun = sunDirection(l);
  std::vector<float> light(kCoverageWidth * kCoverageHeight, 1.0f);
  float brightest = 0;
  for (int v = 0; v < kCoverageHeight; ++v)
    for (int u = 0; u < kCoverageWidth; ++u) {
      const float z = s.halfLength - (u + 0.5f) / kCoverageWidth * 2 * s.halfLength;
      const float x = -s.halfWidth + (v + 0.5f) / kCoverageHeight * 2 * s.halfWidth;
      float& value = light[static_cast<size_t>(v * kCoverageWidth + u)];
      value = skySeen[static_cast<size_t>(v * kCoverageWidth + u)];
      // In sunshine the sun's own shadow counts most; the sky the stands hide still darkens the rest.
      if (l.coverage == "sun") value = 0.25f * value + (standsBlock(s, st, {x, 1, z}, sun) ? 0.0f : 0.75f);
      brightest = std::max(brightest, value);
    }
  // The map is relative (the rig spreads its darkest to its brightest texel over full cover to none):
  // the most open point of the pitch is 255.
  std::vector<uint8_t> pixels(kCoverageWidth * kCoverageHeight * 4);
  bool shaded = false, open = false;
  for (size_t i = 0; i < light.size(); ++i) {
    const float k = brightest > 0 ? light[i] / brightest : 0.0f;
    const uint8_t c = static_cast<uint8_t>(std::lround(std::clamp(k, 0.0f, 1.0f) * 255.0f));
    (c < 255 ? shaded : open) = true;
    testkit::putLe32(pixels, 4 * i, 0xFF000000u | c << 16 | c << 8 | c);
  }
  if (!shaded || !open) return {};  // a uniform map would read as cover everywhere
  return testkit::ShapeFileWriter("G354").add("covm", testkit::ShapeBuilder(125, kCoverageWidth, kCoverageHeight)
                                                          .pixels(pixels)
                                                          .build())
      .build();
}

// --- Location tags -----------------------------------------------------------------------------------

struct Tag {
  std::string name;
  bool direction = false;
  std::vector<std::array<float, 6>> points;
};

const char* const kCorners[4] = {"TL", "TR", "BL", "BR"};
const char kStands[4] = {'A', 'B', 'C', 'D'};

// The corners of an area of a stand: u0..u1 along it, v0..v1 up it (TL, TR at the top).
void areaTags(std::vector<Tag>* tags, const std::string& prefix, const Sources& s, const Stadium& st, int stand,
              float u0, float u1, float v0, float v1) {
  const float us[4] = {u0, u1, u0, u1}, vs[4] = {v1, v1, v0, v0};
  for (int c = 0; c < 4; ++c) {
    const V3 p = standPoint(s, st, stand, us[c], vs[c]);
    tags->push_back({prefix + kCorners[c], false, {{p.x, p.y, p.z, 0, 0, 0}}});
  }
}

Tag pointsAlong(const std::string& name, const Sources& s, const Stadium& st, int stand, float v, int count,
                float lift = 0) {
  Tag t{name, false, {}};
  for (int i = 0; i < count; ++i) {
    const V3 p = standPoint(s, st, stand, (i + 0.5f) / count, v);
    t.points.push_back({p.x, p.y + lift, p.z, 0, 0, 0});
  }
  return t;
}

std::vector<Tag> locationTags(const Sources& s, const Stadium& st, const LightingSet& l) {
  std::vector<Tag> tags;
  // Floodlights: the four corner towers aimed at the centre spot, and lamps along the roofs' fronts.
  Tag towers{"LightGlowA", true, {}}, atmos{"AtmosGlowA", false, {}};
  for (int c = 0; c < 4; ++c) {
    const V3 p = towerPosition(s, st, c);
    const V3 aim = normalised(V3{0, 0, 0} - p);
    towers.points.push_back({p.x, p.y, p.z, aim.x, aim.y, aim.z});
    atmos.points.push_back({p.x, p.y + 400, p.z, 0, 0, 0});
  }
  tags.push_back(towers);
  tags.push_back(atmos);
  const char* roofGlow[3] = {"LightGlowB", "LightGlowC", "LightGlowD"};
  const char* roofAtmos[3] = {"AtmosGlowB", "AtmosGlowC", "AtmosGlowD"};
  for (int g = 0; g < 3; ++g) {
    Tag lamps{roofGlow[g], true, {}}, glow{roofAtmos[g], false, {}};
    for (int stand = g % 2; stand < 4; stand += 2) {
      for (int i = 0; i < 3; ++i) {
        const V3 p = standPoint(s, st, stand, (i + 1) / 4.0f, 1.0f) + V3{0, 150.0f + 100.0f * g, 0};
        const V3 aim = normalised(V3{0, 0, 0} - p);
        lamps.points.push_back({p.x, p.y, p.z, aim.x, aim.y, aim.z});
        glow.points.push_back({p.x, p.y + 300, p.z, 0, 0, 0});
      }
    }
    tags.push_back(lamps);
    tags.push_back(glow);
  }
  for (int stand = 0; stand < 4; ++stand)
    tags.push_back(pointsAlong(std::string("PinLight") + kStands[stand], s, st, stand, 1.0f, 6, 60));
  // The sun, far away along the key light, by day only.
  Tag sun{"Sun", false, {}};
  if (l.coverage == "sun") {
    const V3 d = sunDirection(l) * 60000.0f;
    sun.points.push_back({d.x, d.y, d.z, 0, 0, 0});
  }
  tags.push_back(sun);
  // Photographers' flashes: one area per stand's lower tier, point k of each corner tag being area k's.
  for (int c = 0; c < 4; ++c) {
    Tag t{std::string("CamFlash") + kCorners[c], false, {}};
    for (int stand = 0; stand < 4; ++stand) {
      const float u = (c % 2) ? 0.9f : 0.1f, v = c < 2 ? 0.45f : 0.05f;
      const V3 p = standPoint(s, st, stand, u, v);
      t.points.push_back({p.x, p.y, p.z, 0, 0, 0});
    }
    tags.push_back(t);
  }
  for (int stand = 0; stand < 4; ++stand) {
    const std::string letter(1, kStands[stand]);
    // Areas of the lit lower tier and the shaded upper one.
    areaTags(&tags, "BalloonsLit" + letter, s, st, stand, 0.15f, 0.85f, 0.05f, 0.45f);
    areaTags(&tags, "BalloonsShad" + letter, s, st, stand, 0.15f, 0.85f, 0.55f, 0.95f);
    areaTags(&tags, "BeachballsLit" + letter, s, st, stand, 0.3f, 0.7f, 0.1f, 0.4f);
    areaTags(&tags, "BeachballsShad" + letter, s, st, stand, 0.3f, 0.7f, 0.6f, 0.9f);
    areaTags(&tags, "GiantFlagLit" + letter, s, st, stand, 0.35f, 0.65f, 0.1f, 0.45f);
    areaTags(&tags, "GiantFlagShad" + letter, s, st, stand, 0.35f, 0.65f, 0.55f, 0.9f);
    // Balloons over the pitch: strips between the lines and the wall in front of the stand.
    {
      const StandFrame f = standFrame(s, st, stand);
      const float gap = (stand % 2 == 0) ? st.wallEnd : st.wallSide;
      const float us[4] = {0.1f, 0.9f, 0.1f, 0.9f};
      for (const char* kind : {"Lit", "Shad"}) {
        const float inward0 = std::strcmp(kind, "Lit") == 0 ? 0.2f : 0.6f;
        for (int c = 0; c < 4; ++c) {
          const float in = gap * (c < 2 ? inward0 : inward0 + 0.3f);
          const V3 p = f.origin + f.along * us[c] - f.outward * in;
          tags.push_back({"PitchBalloons" + std::string(kind) + letter + kCorners[c], false, {{p.x, 0.0f, p.z, 0, 0, 0}}});
        }
      }
    }
    tags.push_back(pointsAlong("Confetti" + letter, s, st, stand, 0.6f, 8));
    tags.push_back(pointsAlong("Streamers" + letter, s, st, stand, 0.0f, 8));
    // The small flags' points are their poles' tops, held up two yards above the rows.
    tags.push_back(pointsAlong("PoleFlagLit" + letter, s, st, stand, 0.25f, 6, 100.0f));
    tags.push_back(pointsAlong("PoleFlagShad" + letter, s, st, stand, 0.75f, 6, 100.0f));
  }
  // Fireworks: flares along every stand's top, rockets off the roofs, and the sky box over the pitch.
  Tag flares{"FireworkFlare", false, {}}, roofs{"FireworkRoof", false, {}};
  for (int stand = 0; stand < 4; ++stand) {
    for (const auto& p : pointsAlong("", s, st, stand, 1.0f, 4).points) flares.points.push_back(p);
    for (const auto& p : pointsAlong("", s, st, stand, 0.9f, 2, std::max(st.roofHeight - standTop(st), 0.0f) + 40).points)
      roofs.points.push_back(p);
  }
  tags.push_back(flares);
  tags.push_back(roofs);
  const float skyY = std::max(st.towerHeight, st.roofHeight) + 1500;
  tags.push_back({"FireworkSkyTL", false, {{-s.halfWidth, skyY + 1500, s.halfLength, 0, 0, 0}}});
  tags.push_back({"FireworkSkyBR", false, {{s.halfWidth, skyY, -s.halfLength, 0, 0, 0}}});
  return tags;
}

std::string tagFile(const std::vector<Tag>& tags) {
  std::string t = std::to_string(tags.size()) + "\n";
  for (const Tag& tag : tags) {
    t += tag.name + " " + std::to_string(tag.points.size()) + (tag.direction ? " Position Direction\n" : " Position\n");
    for (const auto& p : tag.points) {
      char line[160];
      if (tag.direction)
        std::snprintf(line, sizeof line, "%.2f %.2f %.2f %.4f %.4f %.4f\n", p[0], p[1], p[2], p[3], p[4], p[5]);
      else
        std::snprintf(line, sizeof line, "%.2f %.2f %.2f\n", p[0], p[1], p[2]);
      t += line;
    }
  }
  return t;
}

// Every tag name the effects, the giant and small flags and the beach balls look up.
std::vector<std::string> requiredTagNames() {
  std::vector<std::string> names = {"Sun", "FireworkFlare", "FireworkRoof", "FireworkSkyTL", "FireworkSkyBR"};
  for (const char* base : {"AtmosGlow", "LightGlow", "PinLight", "Confetti", "Streamers", "PoleFlagLit", "PoleFlagShad"})
    for (char stand : kStands) names.push_back(base + std::string(1, stand));
  for (const char* corner : kCorners) names.push_back(std::string("CamFlash") + corner);
  for (const char* base : {"Balloons", "PitchBalloons", "Beachballs", "GiantFlag"})
    for (const char* kind : {"Lit", "Shad"})
      for (char stand : kStands)
        for (const char* corner : kCorners) names.push_back(base + std::string(kind) + stand + corner);
  return names;
}

// Reads a tag file by its grammar (a count line, then per tag a header "<name> <count>" naming
// "Position" and optionally "Direction", then one line of 3 or 6 numbers per point) and answers the
// tags with their point counts; throws naming the line when it does not read back whole.
std::map<std::string, size_t> readTagFile(const std::string& text, const std::string& file) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) throw std::runtime_error(file + ": the last line has no line feed");
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  size_t line = 0;
  auto where = [&] { return file + ":" + std::to_string(line + 1); };
  int count = 0;
  if (lines.empty() || std::sscanf(lines[0].c_str(), "%d", &count) != 1 || count < 0)
    throw std::runtime_error(file + ":1: no tag count");
  std::map<std::string, size_t> out;
  ++line;
  for (int t = 0; t < count; ++t, ++line) {
    if (line >= lines.size()) throw std::runtime_error(where() + ": tag " + std::to_string(t) + " is missing");
    char name[64];
    int points = 0;
    if (std::sscanf(lines[line].c_str(), "%63s %d", name, &points) != 2 || points < 0 || std::strlen(name) >= 32)
      throw std::runtime_error(where() + ": not a tag header");
    const bool position = lines[line].find("Position") != std::string::npos;
    const bool direction = lines[line].find("Direction") != std::string::npos;
    if (!position) throw std::runtime_error(where() + ": " + name + " carries no position");
    if (out.count(name)) throw std::runtime_error(where() + ": " + name + " is given twice");
    out[name] = static_cast<size_t>(points);
    for (int p = 0; p < points; ++p) {
      ++line;
      float v[6];
      const int want = direction ? 6 : 3;
      if (line >= lines.size() ||
          std::sscanf(lines[line].c_str(), "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != want)
        throw std::runtime_error(where() + ": point " + std::to_string(p) + " of " + name + " does not read");
    }
  }
  if (line != lines.size()) throw std::runtime_error(where() + ": lines after the last tag");
  return out;
}

// --- Scene effects, skin shading and shadows ----------------------------------------------------------

int byte255(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Fog (the fifteen-field form), film grain, gradient, the grain's repeat and the three lines the game
// reads and ignores.
std::string sceneEffectsFile(const LightingSet& l, const Effects& e) {
  char t[512];
  const int r = byte255(l.sky[0]), g = byte255(l.sky[1]), b = byte255(l.sky[2]);
  const int gr = byte255(l.ground[0]), gg = byte255(l.ground[1]), gb = byte255(l.ground[2]);
  std::snprintf(t, sizeof t,
                "%d %d %d %d 255 255 0 0 255 %.3f %.3f 0.0 0.0 %.3f 0\n"
                "%d %d 128 128 128 0 128 128 128 0\n"
                "%d %d %d %d %d %d %d %d %d 0\n"
                "2.5 1.75\n"
                "0 0 0\n"
                "0 0 0 0 0 0 0\n"
                "0 0 0 0\n",
                e.fogOn, r, g, b, e.fogStart, e.fogEnd, e.fogDensity, e.grainAlpha > 0 ? 1 : 0, e.grainAlpha,
                e.gradientAlpha > 0 ? 1 : 0, e.gradientAlpha, b, g, r, e.gradientAlpha, gb, gg, gr);
  return t;
}

std::string skinFile(const LightingSet& l) {
  const V3 d = sunDirection(l) * -1.0f;
  char t[512];
  std::snprintf(t, sizeof t,
                "subsurfon 1\ncolour 40 2 22\ndensity 60\nspecularon 1\ncolour %d %d %d\npower 20.0\n"
                "direction %.4f %.4f %.4f\nbindToCamera 0\nCameraOffset 0.0 0.0 0.0\nrimon 1\ncolour %d %d %d\n"
                "niscolour 255 255 255\n",
                byte255(l.sun[0] * 0.8f), byte255(l.sun[1] * 0.8f), byte255(l.sun[2] * 0.8f), d.x, d.y, d.z,
                byte255(0.5f + 0.5f * l.sky[0]), byte255(0.5f + 0.5f * l.sky[1]), byte255(0.5f + 0.5f * l.sky[2]));
  return t;
}

// By day one hard shadow along the sun (its position is a direction); at night one from each
// floodlight tower (positions), and soft shadows under each player.
std::string shadowFile(const Sources& s, const Stadium* st, const LightingSet& l, const Effects& e) {
  const bool night = l.coverage == "none" && l.sky[0] + l.sky[1] + l.sky[2] < 0.5f;
  const int hard = night && st ? 4 : 1;
  std::string t;
  auto line = [&](const std::string& key, double v, bool integer = false) {
    char text[96];
    if (integer) std::snprintf(text, sizeof text, "%s %d\n", key.c_str(), static_cast<int>(v));
    else std::snprintf(text, sizeof text, "%s %f\n", key.c_str(), v);
    t += text;
  };
  line("Num_Hard_Shadows", hard, true);
  line("Num_Soft_Shadows", e.softShadows, true);
  line("Draw_Soft_Foot_Shadow", 1, true);
  // The soft shadows' alphas are bytes (0-255) of the blob texture's darkness.
  line("Soft_Shadow_Min_Dist_Alpha", 150.0);
  line("Soft_Shadow_Max_Dist_Alpha", 40.0);
  line("Foot_Shadow_Min_Distance", 0.0);
  line("Foot_Shadow_Max_Distance", 24.0);
  line("Foot_Shadow_Min_Distance_Alpha", 120.0);
  line("Foot_Shadow_Max_Distance_Alpha", 0.0);
  line("Foot_Shadow_Min_Distance_Size", 10.0);
  line("Foot_Shadow_Max_Distance_Size", 16.0);
  for (int i = 0; i < 4; ++i) {
    const std::string k = "Hard_Shadow_" + std::to_string(i) + "_";
    V3 pos = sunDirection(l);
    if (night && st) pos = towerPosition(s, *st, i);
    const float alpha = i < hard ? e.shadowAlpha : 0.0f;
    line(k + "Col_r", 0.0), line(k + "Col_g", 0.0), line(k + "Col_b", 0.0), line(k + "Col_a", alpha);
    line(k + "Toe_a", alpha), line(k + "Fade", 0.002);
    line(k + "Pos_x", pos.x), line(k + "Pos_y", pos.y), line(k + "Pos_z", pos.z);
  }
  for (int i = 0; i < 4; ++i) {
    const std::string k = "Soft_Shadow_" + std::to_string(i) + "_";
    const double turn = kPi / 2 * i + kPi / 4;
    line(k + "h_mult", 1.6), line(k + "v_mult", 1.0), line(k + "adj", 0.5);
    line(k + "Pos_x", 4000.0 * std::sin(turn)), line(k + "Pos_y", 2500.0), line(k + "Pos_z", 4000.0 * std::cos(turn));
  }
  return t;
}

// Reads a text of "\n"-ended lines against one scanf pattern and field count per line, in order, and
// throws naming the file and line when a line is missing or does not give all its fields.
void readLines(const std::string& text, const std::string& file, const std::vector<std::pair<std::string, int>>& lines) {
  size_t at = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) throw std::runtime_error(file + ":" + std::to_string(n + 1) + ": the line is missing");
    const std::string line = text.substr(at, end - at);
    double v[16];
    const int got = std::sscanf(line.c_str(), lines[n].first.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                                &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15]);
    if (got != lines[n].second)
      throw std::runtime_error(file + ":" + std::to_string(n + 1) + ": \"" + line + "\" does not read as \"" +
                               lines[n].first + "\"");
    at = end + 1;
  }
}

void checkSceneEffects(const std::string& text, const std::string& file) {
  readLines(text, file, {{"%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", 15},
                         {"%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", 10},
                         {"%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", 10},
                         {"%lf %lf", 2},
                         {"%lf %lf %lf", 3},
                         {"%lf %lf %lf %lf %lf %lf %lf", 7},
                         {"%lf %lf %lf %lf", 4}});
}

void checkSkin(const std::string& text, const std::string& file) {
  readLines(text, file, {{"subsurfon %lf", 1}, {"colour %lf %lf %lf", 3}, {"density %lf", 1}, {"specularon %lf", 1},
                         {"colour %lf %lf %lf", 3}, {"power %lf", 1}, {"direction %lf %lf %lf", 3},
                         {"bindToCamera %lf", 1}, {"CameraOffset %lf %lf %lf", 3}, {"rimon %lf", 1},
                         {"colour %lf %lf %lf", 3}, {"niscolour %lf %lf %lf", 3}});
}

void checkShadows(const std::string& text, const std::string& file) {
  std::vector<std::pair<std::string, int>> lines;
  for (const char* key : {"Num_Hard_Shadows", "Num_Soft_Shadows", "Draw_Soft_Foot_Shadow", "Soft_Shadow_Min_Dist_Alpha",
                          "Soft_Shadow_Max_Dist_Alpha", "Foot_Shadow_Min_Distance", "Foot_Shadow_Max_Distance",
                          "Foot_Shadow_Min_Distance_Alpha", "Foot_Shadow_Max_Distance_Alpha",
                          "Foot_Shadow_Min_Distance_Size", "Foot_Shadow_Max_Distance_Size"})
    lines.push_back({std::string(key) + " %lf", 1});
  for (int i = 0; i < 4; ++i)
    for (const char* key : {"Col_r", "Col_g", "Col_b", "Col_a", "Toe_a", "Fade", "Pos_x", "Pos_y", "Pos_z"})
      lines.push_back({"Hard_Shadow_" + std::to_string(i) + "_" + key + " %lf", 1});
  for (int i = 0; i < 4; ++i)
    for (const char* key : {"h_mult", "v_mult", "adj", "Pos_x", "Pos_y", "Pos_z"})
      lines.push_back({"Soft_Shadow_" + std::to_string(i) + "_" + key + " %lf", 1});
  readLines(text, file, lines);
}

// --- Textures ----------------------------------------------------------------------------------------

uint32_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

std::string txly(const char* code, int width, int height, const std::vector<uint8_t>& pixels) {
  // The content id tells pages of one code with different pictures apart (never 0).
  return "TXLY," + std::string(code) + ",0,0," + std::to_string(width) + "," + std::to_string(height) + "," +
         std::to_string((fnv1a(pixels) & 0x7FFFFFFFu) | 1u);
}

std::vector<uint8_t> shapeFile(const char* name, int type, int width, int height, const std::vector<uint8_t>& pixels) {
  return testkit::ShapeFileWriter("G354")
      .add(name, testkit::ShapeBuilder(type, width, height).pixels(pixels).comment(txly(name, width, height, pixels)).build())
      .build();
}

uint16_t rgb565(float r, float g, float b) {
  auto q = [](float v, int bits) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 255.0f) / 255.0f * ((1 << bits) - 1)));
  };
  return static_cast<uint16_t>(q(r, 5) << 11 | q(g, 6) << 5 | q(b, 5));
}

float dist(float a, float b) { return std::sqrt(a * a + b * b); }

// Distance from a point to the pitch's markings, all taken from the engine's pitch geometry: the
// boundary, the halfway line, the centre circle and spot, at each end the penalty area, the goal area,
// the penalty spot and the arc outside the area, and the quarter circles at the corners.
float markingDistance(float x, float z) {
  const FieldGeometry& g = g_fieldGeometry;
  const float circle = 10.0f * kYard;  // the centre circle's and the arcs' radius: ten yards
  const float corner = 1.0f * kYard;
  auto segment = [](float px, float pz, float ax, float az, float bx, float bz) {
    const float dx = bx - ax, dz = bz - az;
    const float t = std::clamp(((px - ax) * dx + (pz - az) * dz) / (dx * dx + dz * dz), 0.0f, 1.0f);
    return dist(px - (ax + t * dx), pz - (az + t * dz));
  };
  const float hw = g.halfWidth, hl = g.halfLength;
  float d = 1e9f;
  d = std::min(d, segment(x, z, -hw, -hl, hw, -hl));
  d = std::min(d, segment(x, z, -hw, hl, hw, hl));
  d = std::min(d, segment(x, z, -hw, -hl, -hw, hl));
  d = std::min(d, segment(x, z, hw, -hl, hw, hl));
  d = std::min(d, segment(x, z, -hw, 0, hw, 0));
  d = std::min(d, std::fabs(dist(x, z) - circle));
  d = std::min(d, std::max(dist(x, z) - 0.25f * kYard, 0.0f));
  for (float end : {-1.0f, 1.0f}) {
    const float line = end * hl;
    const float box = end * g.penaltyLine, small = end * g.goalAreaLine;
    const float pa = g.penaltyAreaHalfWidth, ga = g.goalAreaHalfWidth;
    d = std::min(d, segment(x, z, -pa, line, -pa, box));
    d = std::min(d, segment(x, z, pa, line, pa, box));
    d = std::min(d, segment(x, z, -pa, box, pa, box));
    d = std::min(d, segment(x, z, -ga, line, -ga, small));
    d = std::min(d, segment(x, z, ga, line, ga, small));
    d = std::min(d, segment(x, z, -ga, small, ga, small));
    const float spot = end * (hl - g.penaltySpotDistance);
    d = std::min(d, std::max(dist(x, z - spot) - 0.2f * kYard, 0.0f));
    // The arc: the part of the circle round the spot that lies outside the penalty area.
    if (std::fabs(z) < std::fabs(box)) d = std::min(d, std::fabs(dist(x, z - spot) - circle));
    for (float side : {-1.0f, 1.0f}) {
      const float r = dist(x - side * hw, z - line);
      if (std::fabs(x) <= hw && std::fabs(z) <= hl) d = std::min(d, std::fabs(r - corner));
    }
  }
  return d;
}

constexpr int kPitchWidth = 128, kPitchHeight = 256;
constexpr float kPitchMargin = 1.08f;  // the texture covers a little beyond the lines

// How much of each texel the markings cover (the same on every pitch), from 4 x 4 samples a texel.
const std::vector<float>& markingCover(const Sources& s) {
  static std::vector<float> cover;
  if (!cover.empty()) return cover;
  cover.assign(static_cast<size_t>(kPitchWidth) * kPitchHeight, 0.0f);
  const float w = s.halfWidth * kPitchMargin, l = s.halfLength * kPitchMargin;
  const float lineHalf = 0.0625f * kYard;  // lines of an eighth of a yard
  const float texel = 2 * w / kPitchWidth;
  for (int v = 0; v < kPitchHeight; ++v)
    for (int u = 0; u < kPitchWidth; ++u) {
      float mark = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const float x = -w + (u + (sx + 0.5f) / 4) / kPitchWidth * 2 * w;
          const float z = l - (v + (sy + 0.5f) / 4) / kPitchHeight * 2 * l;
          mark += std::clamp((lineHalf + texel * 0.5f - markingDistance(x, z)) / texel, 0.0f, 1.0f);
        }
      cover[static_cast<size_t>(v * kPitchWidth + u)] = mark / 16;
    }
  return cover;
}

// The grass of a pitch type in the mowing pattern of one of its three layouts (0 stripes, 1 squares,
// 2 diagonal bands), with the markings over it.
std::vector<uint8_t> pitchTexture(const Sources& s, const PitchType& p, int pattern) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kPitchWidth) * kPitchHeight * 2);
  const std::vector<float>& cover = markingCover(s);
  const float w = s.halfWidth * kPitchMargin, l = s.halfLength * kPitchMargin;
  for (int v = 0; v < kPitchHeight; ++v)
    for (int u = 0; u < kPitchWidth; ++u) {
      float shade = 0;
      for (int sy = 0; sy < 2; ++sy)
        for (int sx = 0; sx < 2; ++sx) {
          const float x = -w + (u + (sx + 0.5f) / 2) / kPitchWidth * 2 * w;
          const float z = l - (v + (sy + 0.5f) / 2) / kPitchHeight * 2 * l;
          // Mowing stripes: across the pitch, in squares, or in diagonal bands.
          int band = static_cast<int>(std::floor(z / p.stripeLength));
          if (pattern == 1) band += static_cast<int>(std::floor(x / p.stripeLength));
          if (pattern == 2) band = static_cast<int>(std::floor((x + z) / (p.stripeLength * 1.41421356f)));
          shade += (band & 1) ? p.stripe * 0.5f : -p.stripe * 0.5f;
        }
      shade /= 4;
      const float mark = cover[static_cast<size_t>(v * kPitchWidth + u)];
      float rgb[3];
      for (int c = 0; c < 3; ++c) rgb[c] = p.grass[c] * (1 + shade) * (1 - mark) + 240.0f * mark;
      testkit::putLe16(pixels, 2 * static_cast<size_t>(v * kPitchWidth + u), rgb565(rgb[0], rgb[1], rgb[2]));
    }
  return pixels;
}

// Worn ground as alpha over the grass: level 0 none, 1 the goalmouths, 2 the goalmouths further and
// the centre circle too.
constexpr int kWearWidth = 64, kWearHeight = 128;
std::vector<uint8_t> wearTexture(const Sources& s, int level) {
  std::vector<uint8_t> pixels(static_cast<size_t>(kWearWidth) * kWearHeight * 4);
  const FieldGeometry& g = g_fieldGeometry;
  const float w = s.halfWidth * kPitchMargin, l = s.halfLength * kPitchMargin;
  for (int v = 0; v < kWearHeight; ++v)
    for (int u = 0; u < kWearWidth; ++u) {
      const float x = -w + (u + 0.5f) / kWearWidth * 2 * w;
      const float z = l - (v + 0.5f) / kWearHeight * 2 * l;
      float wear = 0;
      if (level > 0) {
        const float reach = level == 1 ? g.goalAreaDepth : g.penaltySpotDistance;
        for (float end : {-1.0f, 1.0f}) {
          const float d = dist(x / 1.5f, z - end * s.halfLength);
          wear = std::max(wear, 1.0f - d / reach);
        }
        if (level == 2) wear = std::max(wear, 0.6f * (1.0f - dist(x, z) / (10.0f * kYard)));
      }
      const uint32_t a = static_cast<uint32_t>(std::lround(std::clamp(wear, 0.0f, 1.0f) * 200.0f));
      testkit::putLe32(pixels, 4 * static_cast<size_t>(v * kWearWidth + u), a << 24 | 0x6E5A3Cu);
    }
  return pixels;
}

// The corner flags' four wave frames "aglf".."dglf": a flag on its pole, its cloth rippled by a phase
// that moves on a quarter turn per frame.
std::vector<uint8_t> cornerFlagFile() {
  testkit::ShapeFileWriter file("G354");
  const char* codes[4] = {"aglf", "bglf", "cglf", "dglf"};
  for (int frame = 0; frame < 4; ++frame) {
    std::vector<uint8_t> pixels(32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        uint32_t argb = 0;
        if (x < 2) argb = 0xFFE0E0E0u;  // the pole
        const float wave = 3.0f * std::sin(static_cast<float>(kPi) * (x / 12.0f + frame * 0.5f)) * (x / 32.0f);
        if (x >= 2 && y >= 2 + wave && y < 18 + wave) argb = ((x / 6 + y / 6) & 1) ? 0xFFF0D020u : 0xFFD02020u;
        testkit::putLe32(pixels, 4 * static_cast<size_t>(y * 32 + x), argb);
      }
    file.add(codes[frame], testkit::ShapeBuilder(125, 32, 32).pixels(pixels).comment(txly(codes[frame], 32, 32, pixels)).build());
  }
  return file.build();
}

// The players' soft shadows' blob `shdw`: black, opaque in the middle and fading to nothing at the rim.
std::vector<uint8_t> shadowBlobFile() {
  std::vector<uint8_t> pixels(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const float r = dist((x + 0.5f) / 16.0f - 1.0f, (y + 0.5f) / 16.0f - 1.0f);
      const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
      testkit::putLe32(pixels, 4 * static_cast<size_t>(y * 32 + x), static_cast<uint32_t>(std::lround(a * a * 255.0f)) << 24);
    }
  return shapeFile("shdw", 125, 32, 32, pixels);
}

// The film grain `noiz`: grey noise around the middle from a fixed sequence.
std::vector<uint8_t> noiseFile() {
  std::vector<uint8_t> pixels(64 * 64 * 4);
  uint32_t state = 0x2027u;
  for (size_t i = 0; i < 64 * 64; ++i) {
    state = state * 1664525u + 1013904223u;
    const uint32_t c = 96 + ((state >> 24) & 63);
    testkit::putLe32(pixels, 4 * i, 0xFF000000u | c << 16 | c << 8 | c);
  }
  return shapeFile("noiz", 125, 64, 64, pixels);
}

// The crowd's cards: for each stand a file of the fourteen frames its slots cycle through ("id00" to
// "id03" idle, "ex00" to "ex07" excited, "de00" and "de01" dejected), each a row of supporters drawn
// from a fixed sequence of the stand's own, their arms and heads placed by the frame.
std::vector<std::string> crowdFrameCodes() {
  std::vector<std::string> codes;
  for (int i = 0; i < 4; ++i) codes.push_back("id0" + std::to_string(i));
  for (int i = 0; i < 8; ++i) codes.push_back("ex0" + std::to_string(i));
  for (int i = 0; i < 2; ++i) codes.push_back("de0" + std::to_string(i));
  return codes;
}

std::vector<uint8_t> crowdFile(int stand) {
  constexpr int kW = 64, kH = 32, kPeople = 8;
  const uint32_t shirts[6] = {0xFFC83232u, 0xFF3250C8u, 0xFFE6E6E6u, 0xFF32A050u, 0xFFE6C832u, 0xFF503C78u};
  uint32_t state = 0xC0FFEEu + static_cast<uint32_t>(stand) * 7919u;
  auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 16; };
  uint32_t shirt[kPeople], skin[kPeople];
  int height[kPeople];
  for (int p = 0; p < kPeople; ++p) {
    shirt[p] = shirts[next() % 6];
    skin[p] = 0xFF000000u | (next() % 2 ? 0xE0B090u : 0x8C5A3Cu);
    height[p] = 2 + static_cast<int>(next() % 4);
  }
  testkit::ShapeFileWriter file("G354");
  for (const std::string& code : crowdFrameCodes()) {
    const int kind = code[0] == 'i' ? 0 : code[0] == 'e' ? 1 : 2;
    const int frame = code[3] - '0';
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH * 4, 0);
    auto put = [&](int x, int y, uint32_t argb) {
      if (x >= 0 && x < kW && y >= 0 && y < kH) testkit::putLe32(pixels, 4 * static_cast<size_t>(y * kW + x), argb);
    };
    for (int p = 0; p < kPeople; ++p) {
      const int cx = 4 + p * 8;
      // Excited supporters bob up and down, each a little out of step; dejected ones slump.
      int lift = kind == 1 ? static_cast<int>(std::lround(2.0 * std::sin((frame + p) * kPi / 4))) : 0;
      if (kind == 2) lift = -2 - frame;
      const int top = 10 + height[p] - lift;
      for (int y = top + 5; y < kH; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) put(x, y, shirt[p]);
      for (int y = top; y < top + 5; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x) put(x, y, skin[p]);
      // Arms: down when idle (a hand raised now and then), up when excited, hanging when dejected.
      const bool raised = kind == 1 ? ((frame + p) % 3 != 0) : (kind == 0 && frame == (p % 4) && p % 2 == 0);
      for (int side : {-1, 1}) {
        for (int k = 0; k < 5; ++k) put(cx + side * 3, raised ? top - 1 + k : top + 6 + k, raised ? skin[p] : shirt[p]);
      }
    }
    file.add(code, testkit::ShapeBuilder(125, kW, kH).pixels(pixels).comment(txly(code.c_str(), kW, kH, pixels)).build());
  }
  return file.build();
}

// --- Models ------------------------------------------------------------------------------------------
//
// Every model is drawn by the render-method package's fixed-function methods (testkit/model_writer.h):
// its vertex colours carry the lighting set's shading baked from the key light and the sky, so that the
// models look right before the scene lights them; the "Light", "IrradLight::IrradBlock",
// "ComputationIndex" and "GeoPrimState" entries the scene's lighting and primitive-state setters write
// are there all the same.

uint32_t argbOf(float r, float g, float b, float a = 1.0f) {
  auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

// A colour shaded by a face's normal under a light from above and slightly to the side (the same for
// every lighting set: the set's own light reaches the models through the scene's lighting).
uint32_t shaded(const float rgb[3], V3 normal, float alpha = 1.0f) {
  const V3 key = normalised(V3{0.35f, 0.8f, 0.45f});
  const V3 n = normalised(normal);
  const float k = 0.55f + 0.45f * std::max(0.0f, n.x * key.x + n.y * key.y + n.z * key.z);
  return argbOf(rgb[0] * k, rgb[1] * k, rgb[2] * k, alpha);
}

V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A mesh under construction: quads and boxes of one method and texture.
struct MeshBuilder {
  testkit::ModelMesh mesh;
  MeshBuilder(const char* method = "DAGouraud", const std::string& texture = "") {
    mesh.method = method;
    mesh.texture = texture;
  }
  // A quad a b c d (in order round its edge) with texture coordinates running 0..u across and 0..v up.
  void quad(V3 a, V3 b, V3 c, V3 d, uint32_t argb, float u = 1, float v = 1) {
    if (mesh.vertices.size() + 4 > 65536) throw std::runtime_error("a generated mesh outgrew 16-bit indices");
    const uint16_t base = static_cast<uint16_t>(mesh.vertices.size());
    const V3 p[4] = {a, b, c, d};
    const float uv[4][2] = {{0, v}, {u, v}, {u, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) mesh.vertices.push_back({p[i].x, p[i].y, p[i].z, argb, uv[i][0], uv[i][1]});
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(static_cast<uint16_t>(base + i));
  }
  void shadedQuad(V3 a, V3 b, V3 c, V3 d, const float rgb[3], float u = 1, float v = 1) {
    quad(a, b, c, d, shaded(rgb, cross(b - a, d - a)), u, v);
  }
  // An upright box from lo to hi (five faces: no bottom).
  void box(V3 lo, V3 hi, const float rgb[3]) {
    const V3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z},
                     {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    shadedQuad(c[0], c[1], c[5], c[4], rgb);
    shadedQuad(c[1], c[2], c[6], c[5], rgb);
    shadedQuad(c[2], c[3], c[7], c[6], rgb);
    shadedQuad(c[3], c[0], c[4], c[7], rgb);
    shadedQuad(c[4], c[5], c[6], c[7], rgb);
  }
  bool empty() const { return mesh.vertices.empty(); }
};

testkit::ModelGroup group(const std::string& name, std::vector<MeshBuilder> meshes) {
  testkit::ModelGroup g;
  g.name = name;
  for (MeshBuilder& m : meshes)
    if (!m.empty()) g.meshes.push_back(std::move(m.mesh));
  return g;
}

std::vector<uint8_t> lightEntry() {
  std::vector<float> block(28, 0.0f);
  block[0] = block[5] = block[10] = 1.0f;  // the directions along x, y and z
  return testkit::floatBytes(block);
}

// A default primitive state's image, made in cleared memory so that its padding bytes are 0 and the
// file the same on every build.
std::vector<uint8_t> stateEntry() {
  alignas(GeoPrimState) unsigned char block[sizeof(GeoPrimState)] = {};
  const GeoPrimState* state = new (block) GeoPrimState;
  std::vector<uint8_t> bytes(GeoPrimState::kImageSize);
  std::memcpy(bytes.data(), state, bytes.size());
  return bytes;
}

// The entries the scene's lighting finds in every lit model.
void lightingEntries(testkit::ModelObjectSpec* o, bool irradiance) {
  o->entries.push_back({"Light", "Light", lightEntry()});
  if (irradiance) o->entries.push_back({"IrradLight", "IrradBlock", testkit::floatBytes(std::vector<float>(40, 0.0f))});
  o->entries.push_back({"ComputationIndex", "ComputationIndex", std::vector<uint8_t>(4, 0)});
}

// The ten groups the stadium's culling knows, in its order.
const char* const kCullGroups[10] = {"NE", "NW", "SE", "SW", "N", "S", "E", "W", "L", "X"};
// The compass side of each stand: A at +z is north, B at +x east, C south, D west.
const char* const kStandSides[4] = {"N", "E", "S", "W"};
constexpr int kStandSegments = 8;

// The cull groups a part of that name joins, as the stadium's culling reads it: at each "STDCULL", every
// group whose name begins the text after it.
std::vector<int> cullGroupsOf(const std::string& name) {
  std::vector<int> out;
  for (size_t at = name.find("STDCULL"); at != std::string::npos; at = name.find("STDCULL", at + 1))
    for (int g = 0; g < 10; ++g)
      if (name.compare(at + 7, std::strlen(kCullGroups[g]), kCullGroups[g]) == 0 &&
          std::find(out.begin(), out.end(), g) == out.end())
        out.push_back(g);
  return out;
}

constexpr size_t kStadiumTriangles = 40000, kPitchTriangles = 2000;
constexpr size_t kCullGroupParts = 19;

// Every one of the ten cull groups holds at least one geometry part and no more than the culling keeps.
void checkCullGroups(const testkit::ModelObjectSpec& o, const std::string& name) {
  size_t counts[10] = {};
  for (const testkit::ModelSpec& m : o.models)
    for (const testkit::ModelGroup& g : m.groups)
      for (int c : cullGroupsOf(g.name)) ++counts[c];
  for (int c = 0; c < 10; ++c)
    if (counts[c] == 0 || counts[c] > kCullGroupParts)
      throw std::runtime_error(name + ": cull group " + kCullGroups[c] + " holds " + std::to_string(counts[c]) +
                               " parts, 1 to " + std::to_string(kCullGroupParts) + " wanted");
}

// The stadium: each stand in segments along its length, the lower tier (lit) in model 0 and the upper
// tier (shaded) with the roof in model 1; the corners with their floodlight towers, the track and the
// advertising boards round the pitch (textures "ltr0" to "ltr2" through the board slot "brd0"), and the
// players' benches seen only by the cut-scenes' cameras.
testkit::ModelObjectSpec stadiumModels(const Sources& s, const Stadium& st) {
  const float concrete[3] = {0.62f, 0.6f, 0.57f}, seatsLow[3] = {0.7f, 0.18f, 0.16f}, seatsHigh[3] = {0.2f, 0.3f, 0.62f};
  const float roofColour[3] = {0.78f, 0.8f, 0.82f}, steel[3] = {0.5f, 0.52f, 0.55f}, track[3] = {0.55f, 0.28f, 0.2f};
  testkit::ModelObjectSpec o;
  testkit::ModelSpec lower{"stadium_lower", {}}, upper{"stadium_upper", {}};
  constexpr int kRows = 8;
  for (int stand = 0; stand < 4; ++stand) {
    const StandFrame f = standFrame(s, st, stand);
    for (int seg = 0; seg < kStandSegments; ++seg) {
      const float u0 = static_cast<float>(seg) / kStandSegments, u1 = static_cast<float>(seg + 1) / kStandSegments;
      const std::string name = std::string("stand") + kStands[stand] + std::to_string(seg) + "_STDCULL" + kStandSides[stand];
      for (int tier = 0; tier < 2; ++tier) {
        MeshBuilder steps;
        for (int row = 0; row < kRows; ++row) {
          const float v0 = 0.5f * tier + 0.5f * row / kRows, v1 = 0.5f * tier + 0.5f * (row + 1) / kRows;
          const V3 a = standPoint(s, st, stand, u0, v0), b = standPoint(s, st, stand, u1, v0);
          const V3 c = standPoint(s, st, stand, u1, v1), d = standPoint(s, st, stand, u0, v1);
          // The riser up to the next row, then its seats.
          const V3 bRise = {b.x, c.y, b.z}, aRise = {a.x, d.y, a.z};
          steps.shadedQuad(a, b, bRise, aRise, concrete);
          steps.shadedQuad(aRise, bRise, c, d, tier == 0 ? seatsLow : seatsHigh);
        }
        if (tier == 1) {
          // The back wall behind the top row, down to the ground.
          const V3 topL = standPoint(s, st, stand, u0, 1.0f), topR = standPoint(s, st, stand, u1, 1.0f);
          steps.shadedQuad(V3{topR.x, 0, topR.z}, V3{topL.x, 0, topL.z}, topL, topR, concrete);
          if (st.roofHeight > 0) {
            // The roof: from above the back wall forward by its reach, sloping down to its front edge.
            const float reach = st.roofReach / (2.0f * st.tierDepth);
            V3 backL = topL, backR = topR;
            backL.y = backR.y = std::max(st.roofHeight + 120.0f, topL.y + 80.0f);
            const V3 frontL = standPoint(s, st, stand, u0, std::max(0.0f, 1.0f - reach)),
                     frontR = standPoint(s, st, stand, u1, std::max(0.0f, 1.0f - reach));
            const V3 fl = {frontL.x, st.roofHeight, frontL.z}, fr = {frontR.x, st.roofHeight, frontR.z};
            steps.shadedQuad(fl, fr, backR, backL, roofColour);
            steps.shadedQuad(topL, topR, backR, backL, concrete);
          }
        } else {
          // The wall in front of the lower tier, from the ground to its front.
          const V3 a = standPoint(s, st, stand, u0, 0), b = standPoint(s, st, stand, u1, 0);
          steps.shadedQuad(V3{a.x, 0, a.z}, V3{b.x, 0, b.z}, b, a, concrete);
        }
        (tier == 0 ? lower : upper).groups.push_back(group(name, {steps}));
      }
      (void)f;
    }
  }
  // The corners: the gap between two stands filled by a wall and a floodlight tower with its lamps.
  const char* corners[4] = {"NE", "NW", "SW", "SE"};
  for (int c = 0; c < 4; ++c) {
    const V3 t = towerPosition(s, st, c);
    const float sx = t.x > 0 ? 1.0f : -1.0f, sz = t.z > 0 ? 1.0f : -1.0f;
    MeshBuilder corner, tower;
    const float x0 = sx * (s.halfWidth + st.wallSide), z0 = sz * (s.halfLength + st.wallEnd);
    const float top = standTop(st);
    corner.shadedQuad(V3{x0, 0, t.z}, V3{t.x, 0, z0}, V3{t.x, top, z0}, V3{x0, top, t.z}, concrete);
    tower.box(V3{t.x - 40, 0, t.z - 40}, V3{t.x + 40, st.towerHeight - 120, t.z + 40}, steel);
    const float white[3] = {1.0f, 0.98f, 0.9f};
    tower.box(V3{t.x - 150, st.towerHeight - 120, t.z - 150}, V3{t.x + 150, st.towerHeight + 60, t.z + 150}, white);
    lower.groups.push_back(group(std::string("corner") + std::to_string(c) + "_STDCULL" + corners[c], {corner, tower}));
  }
  // The track round the pitch out to the stands' walls, always drawn.
  {
    MeshBuilder ring;
    const float iw = s.halfWidth + 96, il = s.halfLength + 96;
    const float ow = s.halfWidth + st.wallSide, ol = s.halfLength + st.wallEnd;
    const float y = -1.0f;
    ring.shadedQuad(V3{-ow, y, ol}, V3{ow, y, ol}, V3{iw, y, il}, V3{-iw, y, il}, track);
    ring.shadedQuad(V3{ow, y, -ol}, V3{-ow, y, -ol}, V3{-iw, y, -il}, V3{iw, y, -il}, track);
    ring.shadedQuad(V3{ow, y, ol}, V3{ow, y, -ol}, V3{iw, y, -il}, V3{iw, y, il}, track);
    ring.shadedQuad(V3{-ow, y, -ol}, V3{-ow, y, ol}, V3{-iw, y, il}, V3{-iw, y, -il}, track);
    lower.groups.push_back(group("track_STDCULLX", {ring}));
  }
  // The advertising boards: a panel along each side and end, facing the pitch, in the scrolling
  // board's texture.
  {
    MeshBuilder boards("DATexture", "brd0");
    const float h = 40.0f, bw = s.halfWidth + 150, bl = s.halfLength + 150;
    const uint32_t lit = argbOf(1, 1, 1);
    boards.quad(V3{-bw, 0, bl}, V3{bw, 0, bl}, V3{bw, h, bl}, V3{-bw, h, bl}, lit, 6, 1);
    boards.quad(V3{bw, 0, -bl}, V3{-bw, 0, -bl}, V3{-bw, h, -bl}, V3{bw, h, -bl}, lit, 6, 1);
    boards.quad(V3{bw, 0, bl}, V3{bw, 0, -bl}, V3{bw, h, -bl}, V3{bw, h, bl}, lit, 10, 1);
    boards.quad(V3{-bw, 0, -bl}, V3{-bw, 0, bl}, V3{-bw, h, bl}, V3{-bw, h, -bl}, lit, 10, 1);
    lower.groups.push_back(group("boards_STDCULLX", {boards}));
  }
  // The benches beside the halfway line, on the west touch line.
  {
    MeshBuilder benches;
    const float bx = -(s.halfWidth + 60);
    for (float z : {-400.0f, 400.0f}) {
      benches.box(V3{bx - 60, 0, z - 150}, V3{bx - 40, 70, z + 150}, steel);
      benches.box(V3{bx - 40, 0, z - 150}, V3{bx, 30, z + 150}, seatsHigh);
    }
    lower.groups.push_back(group("benches_STDCULLL", {benches}));
  }
  o.models.push_back(lower);
  o.models.push_back(upper);
  // The light multipliers the stadium mixes, the lighting entries and a primitive state.
  o.entries.push_back({"Coordinate4", "LightMul0", testkit::floatBytes({1, 1, 1, 1})});
  o.entries.push_back({"Coordinate4", "LightMul1", testkit::floatBytes({0, 0, 0, 0})});
  o.entries.push_back({"GeoPrimState", "State", stateEntry()});
  lightingEntries(&o, false);
  return o;
}

// The pitch: a grid of quads over the texture's extent in the grass texture "grss", and the wear over
// it in "wear".
constexpr int kPitchCellsAcross = 12, kPitchCellsAlong = 18;
testkit::ModelObjectSpec pitchModel(const Sources& s) {
  const float w = s.halfWidth * kPitchMargin, l = s.halfLength * kPitchMargin;
  MeshBuilder grass("DATexture", "grss"), wear("DATexture", "wear");
  const uint32_t white = argbOf(1, 1, 1);
  for (int j = 0; j < kPitchCellsAlong; ++j)
    for (int i = 0; i < kPitchCellsAcross; ++i) {
      const float x0 = -w + 2 * w * i / kPitchCellsAcross, x1 = -w + 2 * w * (i + 1) / kPitchCellsAcross;
      const float z0 = l - 2 * l * j / kPitchCellsAlong, z1 = l - 2 * l * (j + 1) / kPitchCellsAlong;
      const float u0 = static_cast<float>(i) / kPitchCellsAcross, u1 = static_cast<float>(i + 1) / kPitchCellsAcross;
      const float v0 = static_cast<float>(j) / kPitchCellsAlong, v1 = static_cast<float>(j + 1) / kPitchCellsAlong;
      for (MeshBuilder* m : {&grass, &wear}) {
        const uint16_t base = static_cast<uint16_t>(m->mesh.vertices.size());
        const float y = m == &wear ? 0.5f : 0.0f;
        m->mesh.vertices.push_back({x0, y, z0, white, u0, v0});
        m->mesh.vertices.push_back({x1, y, z0, white, u1, v0});
        m->mesh.vertices.push_back({x1, y, z1, white, u1, v1});
        m->mesh.vertices.push_back({x0, y, z1, white, u0, v1});
        for (uint16_t k : {0, 1, 2, 0, 2, 3}) m->mesh.indices.push_back(static_cast<uint16_t>(base + k));
      }
    }
  testkit::ModelObjectSpec o;
  o.models.push_back({"pitch", {group("pitch_grass", {grass}), group("pitch_wear", {wear})}});
  lightingEntries(&o, false);
  return o;
}

// The grass shells: each shell of scene/grass.csv a grid of quads over the grass module's pitch quad
// (1.1 of the half-width across, 1.12 of the half-length along) with its texture repeat (160 across,
// 91.428574 along), in the blade texture `gshl`, which the module generates and binds when the match's
// scene starts; its colour is the shell's shade and alpha.
constexpr int kShellCellsAcross = 4, kShellCellsAlong = 6;
testkit::ModelObjectSpec grassModel(const Sources& s) {
  const float w = s.halfWidth * 1.1f, l = s.halfLength * 1.12f;
  const float repeatAcross = 160.0f, repeatAlong = 91.428574f;
  testkit::ModelSpec model;
  model.name = "grass_shells";
  for (size_t k = 0; k < s.shells.size(); ++k) {
    const GrassShell& g = s.shells[k];
    MeshBuilder shell("DATexture", "gshl");
    const uint32_t colour = argbOf(g.brightness, g.brightness, g.brightness, g.alpha);
    for (int j = 0; j < kShellCellsAlong; ++j)
      for (int i = 0; i < kShellCellsAcross; ++i) {
        const float x0 = -w + 2 * w * i / kShellCellsAcross, x1 = -w + 2 * w * (i + 1) / kShellCellsAcross;
        const float z0 = -l + 2 * l * j / kShellCellsAlong, z1 = -l + 2 * l * (j + 1) / kShellCellsAlong;
        const float u0 = repeatAcross * i / kShellCellsAcross, u1 = repeatAcross * (i + 1) / kShellCellsAcross;
        const float v0 = repeatAlong * j / kShellCellsAlong, v1 = repeatAlong * (j + 1) / kShellCellsAlong;
        const uint16_t base = static_cast<uint16_t>(shell.mesh.vertices.size());
        shell.mesh.vertices.push_back({x0, g.height, z0, colour, u0, v0});
        shell.mesh.vertices.push_back({x1, g.height, z0, colour, u1, v0});
        shell.mesh.vertices.push_back({x1, g.height, z1, colour, u1, v1});
        shell.mesh.vertices.push_back({x0, g.height, z1, colour, u0, v1});
        for (uint16_t c : {0, 2, 1, 0, 3, 2}) shell.mesh.indices.push_back(static_cast<uint16_t>(base + c));
      }
    model.groups.push_back(group("grass_shell_" + std::to_string(k), {shell}));
  }
  testkit::ModelObjectSpec o;
  o.models.push_back(model);
  lightingEntries(&o, false);
  return o;
}

// A goal at one end: the posts and crossbar of the pitch record's sizes and, in a second model, the
// static net of one of the four styles (box, sloping back, deep with stanchions, shallow) textured
// "nett". The goal's matrix only moves it to its goal line, so the end at -z is built mirrored.
constexpr int kNetStyles = 4;
testkit::ModelObjectSpec goalModels(int style, bool minusZ) {
  const FieldGeometry& g = g_fieldGeometry;
  const float hw = g.goalHalfWidth, h = g.goalHeight, frame = g.goalConstants[3];
  const float depths[kNetStyles] = {128.0f, 140.0f, 176.0f, 96.0f};
  const float backTop[kNetStyles] = {1.0f, 0.45f, 0.8f, 0.9f};  // the back's top as a share of the height
  const float depth = depths[style], back = h * backTop[style];
  const float sz = minusZ ? -1.0f : 1.0f;
  auto P = [&](float x, float y, float z) { return V3{x, y, sz * z}; };
  const float white[3] = {0.95f, 0.95f, 0.95f};
  MeshBuilder frameMesh;
  const float r = frame * 0.5f;
  frameMesh.box(P(-hw - r, 0, -r), P(-hw + r, h + r, r), white);
  frameMesh.box(P(hw - r, 0, -r), P(hw + r, h + r, r), white);
  frameMesh.box(P(-hw - r, h - r, -r), P(hw + r, h + r, r), white);
  if (style == 2) {
    // Stanchions holding the net out behind the goal.
    const float grey[3] = {0.6f, 0.6f, 0.62f};
    for (float x : {-hw, hw}) frameMesh.box(P(x - 2, 0, r), P(x + 2, 4, depth), grey);
  }
  if (minusZ)
    for (size_t i = 0; i < frameMesh.mesh.indices.size(); i += 3) std::swap(frameMesh.mesh.indices[i + 1], frameMesh.mesh.indices[i + 2]);
  MeshBuilder net("DATexture", "nett");
  const uint32_t netColour = argbOf(1, 1, 1);
  const float around = 63.0f / (2 * depth + 2 * hw), up = 12.0f / h;
  auto netQuad = [&](V3 a, V3 b, V3 c, V3 d, float u, float v) { net.quad(a, b, c, d, netColour, u, v); };
  netQuad(P(-hw, 0, 0), P(-hw, 0, depth), P(-hw, back, depth), P(-hw, h, 0), around * depth, up * h);
  netQuad(P(hw, 0, depth), P(hw, 0, 0), P(hw, h, 0), P(hw, back, depth), around * depth, up * h);
  netQuad(P(-hw, 0, depth), P(hw, 0, depth), P(hw, back, depth), P(-hw, back, depth), around * 2 * hw, up * back);
  netQuad(P(-hw, h, 0), P(hw, h, 0), P(hw, back, depth), P(-hw, back, depth), around * 2 * hw, up * depth);
  testkit::ModelObjectSpec o;
  o.models.push_back({"goal_frame", {group("goal_frame", {frameMesh})}});
  o.models.push_back({"goal_net", {group("goal_net", {net})}});
  o.entries.push_back({"GeoPrimState", "NetState", stateEntry()});
  lightingEntries(&o, false);
  return o;
}

// The net's texture `nett` of each style: a mesh of cords over transparency (squares, diamonds,
// hexagon-like rows, a fine square mesh).
std::vector<uint8_t> netTexture(int style) {
  constexpr int kN = 32;
  std::vector<uint8_t> pixels(kN * kN * 4, 0);
  for (int y = 0; y < kN; ++y)
    for (int x = 0; x < kN; ++x) {
      bool cord = false;
      switch (style) {
        case 0: cord = x % 16 < 2 || y % 16 < 2; break;
        case 1: cord = (x + y) % 16 < 2 || (x - y + 32) % 16 < 2; break;
        case 2: cord = y % 16 < 2 || ((y / 16) % 2 ? (x + 8) % 16 : x % 16) < 2; break;
        default: cord = x % 8 < 1 || y % 8 < 1; break;
      }
      testkit::putLe32(pixels, 4 * static_cast<size_t>(y * kN + x), cord ? 0xFFF0F0F0u : 0x00FFFFFFu);
    }
  return pixels;
}

// The ball of each type, "Ball_<type>": a sphere of 8 rings by 12 segments in the ball texture "ball",
// lit by irradiance.
constexpr int kBallTypes = 4;
testkit::ModelObjectSpec ballModel(int type) {
  constexpr float kRadius = 4.5f;  // the match render data's ball radius
  MeshBuilder sphere("DATexture", "ball");
  constexpr int kRings = 8, kSegments = 12;
  for (int r = 0; r <= kRings; ++r)
    for (int k = 0; k <= kSegments; ++k) {
      const double e = kPi * (static_cast<double>(r) / kRings - 0.5), a = 2 * kPi * k / kSegments;
      const V3 n = {static_cast<float>(std::cos(e) * std::cos(a)), static_cast<float>(std::sin(e)),
                    static_cast<float>(std::cos(e) * std::sin(a))};
      const float white[3] = {1, 1, 1};
      sphere.mesh.vertices.push_back({n.x * kRadius, n.y * kRadius + kRadius, n.z * kRadius, shaded(white, n),
                                      static_cast<float>(k) / kSegments * 2, static_cast<float>(r) / kRings});
    }
  for (int r = 0; r < kRings; ++r)
    for (int k = 0; k < kSegments; ++k) {
      const uint16_t a = static_cast<uint16_t>(r * (kSegments + 1) + k), b = static_cast<uint16_t>(a + kSegments + 1);
      for (uint16_t i : {a, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1), a,
                         static_cast<uint16_t>(b + 1), b})
        sphere.mesh.indices.push_back(i);
    }
  testkit::ModelObjectSpec o;
  o.models.push_back({"Ball_" + std::to_string(type), {group("Ball_" + std::to_string(type), {sphere})}});
  lightingEntries(&o, true);
  return o;
}

// The ball's texture of each type: panels in two colours.
std::vector<uint8_t> ballTexture(int type) {
  const uint32_t second[kBallTypes] = {0xFF202020u, 0xFFC02020u, 0xFF2040C0u, 0xFFE0B020u};
  std::vector<uint8_t> pixels(32 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      testkit::putLe32(pixels, 4 * static_cast<size_t>(y * 32 + x), ((x / 4 + y / 4) % 3 == 0) ? second[type] : 0xFFF4F4F4u);
  return pixels;
}

// The crowd of one stand: a card per seat block on every row of both tiers, standing on the seats and
// facing the pitch, each drawn in one of the four slots "crw0" to "crw3" whose textures follow the
// stand's crowd cycles.
testkit::ModelObjectSpec crowdModel(const Sources& s, const Stadium& st, int stand) {
  std::vector<MeshBuilder> slots;
  for (int k = 0; k < 4; ++k) slots.emplace_back("DATexture", "crw" + std::to_string(k));
  constexpr int kRows = 8, kCards = 24;
  const uint32_t white = argbOf(1, 1, 1);
  const float cardHeight = 70.0f;
  for (int row = 0; row < 2 * kRows; ++row) {
    const float v = (row + 0.5f) / (2 * kRows);
    for (int c = 0; c < kCards; ++c) {
      const float u0 = (c + 0.05f) / kCards, u1 = (c + 0.95f) / kCards;
      const V3 a = standPoint(s, st, stand, u0, v), b = standPoint(s, st, stand, u1, v);
      slots[static_cast<size_t>((row * 7 + c * 3) % 4)].quad(a, b, b + V3{0, cardHeight, 0}, a + V3{0, cardHeight, 0}, white);
    }
  }
  testkit::ModelObjectSpec o;
  o.models.push_back({std::string("crowd") + kStands[stand], {group(std::string("crowd") + kStands[stand], slots)}});
  lightingEntries(&o, false);
  return o;
}

// A corner flag: its pole and its cloth, a quad in the slot "flag" that the flag's texture name (the
// wave frames "aglf" to "dglf") follows. The flag's matrix turns it a quarter turn about x, which takes
// the model's +z to the world's up: the pole runs along +z.
testkit::ModelObjectSpec cornerFlagModel() {
  MeshBuilder pole, cloth("DATexture", "flag");
  const float yellow[3] = {0.95f, 0.85f, 0.2f};
  pole.box(V3{-1.5f, -1.5f, 0}, V3{1.5f, 1.5f, 72}, yellow);
  cloth.quad(V3{0, 0, 46}, V3{0, -28, 46}, V3{0, -28, 70}, V3{0, 0, 70}, argbOf(1, 1, 1));
  testkit::ModelObjectSpec o;
  o.models.push_back({"corner_flag", {group("corner_flag", {pole, cloth})}});
  lightingEntries(&o, false);
  return o;
}

// The advertising boards' three variants "ltr0" to "ltr2": panels of two colours with a band of
// blocks across them, a different pair for each variant.
std::vector<uint8_t> boardsFile() {
  testkit::ShapeFileWriter file("G354");
  const uint32_t colours[3][2] = {{0xFF1C3C8Cu, 0xFFF0F0F0u}, {0xFFC8281Eu, 0xFFF5D23Cu}, {0xFF146E3Cu, 0xFFFAFAFAu}};
  for (int variant = 0; variant < 3; ++variant) {
    constexpr int kW = 64, kH = 16;
    std::vector<uint8_t> pixels(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool mark = y >= 4 && y < 12 && (x / 4 + variant) % 3 != 0 && x % 16 < 12;
        testkit::putLe32(pixels, 4 * static_cast<size_t>(y * kW + x), colours[variant][mark ? 1 : 0]);
      }
    const std::string code = "ltr" + std::to_string(variant);
    file.add(code, testkit::ShapeBuilder(125, kW, kH).pixels(pixels).comment(txly(code.c_str(), kW, kH, pixels)).build());
  }
  return file.build();
}

// --- The match scene ---------------------------------------------------------------------------------

int binding(const char* name) {
  const int32_t index = SCENEBINDING_find(name);
  if (index < 0) throw std::runtime_error(std::string("the scene binding table has no entry \"") + name + "\"");
  return index;
}

int32_t fourCC(const std::string& code) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

testkit::ScenePartSpec part(int32_t layer, const std::string& model, std::vector<int32_t> args = {},
                            int32_t matrixSource = -1, int32_t enable = -1) {
  testkit::ScenePartSpec p;
  p.layer = layer;
  p.model = model;
  p.args = std::move(args);
  p.matrixSource = matrixSource;
  p.enable = enable;
  return p;
}

testkit::SceneSpec matchScene() {
  testkit::SceneSpec s;
  s.banner = "Zevo Football match scene";
  s.layers = 25;
  auto object = [&](const char* name, const char* tag) -> testkit::SceneObjectSpec& {
    testkit::SceneObjectSpec& o = s.objects.emplace_back();
    o.name = name;
    o.modelTag = tag;
    return o;
  };
  // The pitch: its grass for the stadium's pitch type and the layout, and its wear.
  {
    testkit::SceneObjectSpec& o = object("ptch", "ptch");
    o.setup = binding("STADIUM_initPitchDetail");
    o.show = binding("RMCONFIG_DATA/PITCH_DETAIL_RENDER");
    o.matrix = binding("pitch_matrix");
    o.parts.push_back(part(0, "data/pitch.o", {}, binding("pitch_matrix")));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "ptch";
    g.files.push_back({"data/pitch_%d_%d.fsh", {binding("pitch_type"), binding("pitch_layout")}});
    g.files.push_back({"data/pwear_%d.fsh", {binding("pitch_wear")}});
    o.groups.push_back(g);
  }
  // The stadium of the chosen model, its two parts (the lower tiers with everything round the pitch,
  // the upper tiers with the roofs), its own hooks and the advertising boards, whose slot follows the
  // board variant.
  {
    testkit::SceneObjectSpec& o = object("stad", "stad");
    o.setup = binding("STADIUM_initHook");
    o.draw = binding("STADIUM_update");
    o.drawLayer = 0;
    o.argument = binding("stadium_model");
    for (int i = 0; i < 2; ++i) o.parts.push_back(part(2, "data/stadium_%d.o", {binding("stadium_model")}));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "stad";
    g.files.push_back({"data/boards.fsh", {}});
    g.bindings.push_back({fourCC("brd0"), binding("stadium_variant_0")});
    o.groups.push_back(g);
  }
  // The corner flags, when the option shows them: one model at each flag's matrix, its cloth in the
  // slot that follows the wave frames.
  {
    testkit::SceneObjectSpec& o = object("cflg", "cflg");
    o.presence = binding("corner_flags_option");
    o.presenceValue = 1;
    o.setup = binding("CORNERFLAGS_init");
    o.draw = binding("CORNERFLAGS_update");
    o.drawLayer = 2;
    for (int i = 0; i < 4; ++i)
      o.parts.push_back(part(2, "data/cflag.o", {}, binding(("corner_flag_matrix_" + std::to_string(i)).c_str())));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "cflg";
    g.files.push_back({"data/cflag.fsh", {}});
    g.bindings.push_back({fourCC("flag"), binding("corner_flag_texture_0")});
    o.groups.push_back(g);
  }
  // The goals at both ends: the frame, and the static net of the stadium's net style while its switch
  // is on; the net's texture `nett` of that style, drawn alpha-tested (the net module's set-up of the
  // nets' primitive states).
  for (const char* end : {"pz", "mz"}) {
    const std::string e = end;
    testkit::SceneObjectSpec& o = object(("gl" + e).c_str(), ("gl" + e).c_str());
    // Each goal's own entry of the two the table gives the set-up, so that each object keeps its own key.
    o.setup = binding("RMNet_applyAlphaTest") + (e == "mz" ? 1 : 0);
    if (std::string(SCENEBINDING_get(o.setup).name) != "RMNet_applyAlphaTest")
      throw std::runtime_error("the scene binding table has one \"RMNet_applyAlphaTest\" entry, two are wanted");
    const int32_t matrix = binding(("goal_" + e + "_matrix").c_str()), style = binding(("goal_" + e + "_net_style").c_str());
    o.matrix = matrix;
    const std::string file = "data/goal_" + std::string(1, end[0]) + "_%d.o";
    o.parts.push_back(part(5, file, {style}, matrix));
    o.parts.push_back(part(5, file, {style}, matrix, binding(("goal_" + e + "_static_net").c_str())));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "nett";
    g.files.push_back({"data/nett_%d.fsh", {style}});
    o.groups.push_back(g);
  }
  // The render modules of the surroundings, each an object with its callbacks.
  struct Module {
    const char* name;
    const char* setup;
    const char* draw;
    const char* release;
    int layer;
    const char* show;
  };
  const Module modules[] = {
      {"shdw", "Shadows_initBatch", "Shadows_draw", "Shadows_releaseBatch", 3, "RMCONFIG_DATA/PITCH_SHADOW_RENDER"},
      {"gras", "RMGrass_init", "RMGrass_update", "RMGrass_release", 4, nullptr},
      {"nett", "RMNet_init", "RMNet_update", "RMNet_release", 6, nullptr},
      {"rain", "RMRain_bind", "RMRain_update", "RMRain_release", 21, "rain_visible"},
      {"efct", "EFFECTS_sceneLoad", "EFFECTS_updateAndDrawFirst", "EFFECTS_sceneUnload", 20, nullptr},
      {"efc2", nullptr, "EFFECTS_drawSecond", nullptr, 22, nullptr},
      {"gflg", "GiantFlag_init", "GiantFlag_update", "GiantFlag_release", 7, nullptr},
      {"scfx", "SceneFx_applyShading", "SceneFx_drawPasses", nullptr, 23, nullptr},
      {"grad", nullptr, "SceneFx_drawGradient", nullptr, 24, nullptr},
  };
  for (const Module& m : modules) {
    testkit::SceneObjectSpec& o = object(m.name, m.name);
    if (m.setup) o.setup = binding(m.setup);
    if (m.draw) o.draw = binding(m.draw);
    if (m.release) o.release = binding(m.release);
    if (m.show) o.show = binding(m.show);
    o.drawLayer = m.layer;
    // The grass shells at the pitch's matrix; the grass module binds its blade texture into them.
    if (std::strcmp(m.name, "gras") == 0) o.parts.push_back(part(m.layer, "data/grass.o", {}, binding("pitch_matrix")));
    // The film grain's texture is the scene effects' `noiz`, found in the object's first page.
    if (std::strcmp(m.name, "scfx") == 0) {
      testkit::SceneTextureGroupSpec g;
      g.pageTag = "scfx";
      g.files.push_back({"data/noiz.fsh", {}});
      o.groups.push_back(g);
    }
    // The players' soft shadows are drawn with the blob of the object's page.
    if (std::strcmp(m.name, "shdw") == 0) {
      testkit::SceneTextureGroupSpec g;
      g.pageTag = "shdw";
      g.files.push_back({"data/shadow.fsh", {}});
      o.groups.push_back(g);
    }
    // The giant flags' cloth, the pictures the small flags wear too: the home team's flag in the first
    // group and the away team's in the second (both pictures are pages "flag", so each group gives the
    // object one page, in group order).
    if (std::strcmp(m.name, "gflg") == 0)
      for (const char* team : {"home_team_id", "away_team_id"}) {
        testkit::SceneTextureGroupSpec g;
        g.pageTag = "gflg";
        g.files.push_back({people::kGiantFlagFormat, {binding(team)}});
        o.groups.push_back(g);
      }
    // The effects' atlases: one sheet per key, each a page of the object that the effects' load finds by
    // its code.
    if (std::strcmp(m.name, "efct") == 0) {
      testkit::SceneTextureGroupSpec g;
      g.pageTag = "efct";
      for (const char* key : {"blns", "lbcf", "conf", "strm", "fwks", "lght"})
        g.files.push_back({std::string(people::kEffectFolder) + key + ".fsh", {}});
      o.groups.push_back(g);
    }
  }
  // The small crowd flags: 15 objects for the home side's records, then 5 for the away side's, each
  // present while its record is shown and hidden with its side's group; the flags' own callbacks place
  // and animate it, its pole and cloth skinned at the record's matrix, the cloth in the side's flag.
  for (int i = 0; i < 20; ++i) {
    const bool home = i < 15;
    const std::string n = std::to_string(i);
    char name[8];
    std::snprintf(name, sizeof name, "sf%02d", i);
    testkit::SceneObjectSpec& o = object(name, "sflg");
    o.presence = binding(("small_flag_shown_" + n).c_str());
    o.presenceValue = 1;
    o.show = binding(home ? "small_flags_home" : "small_flags_away");
    o.matrix = binding(("small_flag_matrix_" + n).c_str());
    // Round the pole (100 below the flag's point) and the cloth (52 along x from it).
    o.bounds = true;
    o.centre[0] = 26.0f;
    o.centre[1] = -50.0f;
    o.radius = 70.0f;
    o.setup = binding("SmallFlags_initInstance");
    o.draw = binding("SmallFlags_drawInstance");
    o.drawLayer = 2;
    o.argument = binding(("small_flag_" + n).c_str());
    o.parts.push_back(part(2, people::kFlagFile, {}, o.matrix));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "sflg";
    g.files.push_back({people::kGiantFlagFormat, {binding(home ? "home_team_id" : "away_team_id")}});
    o.groups.push_back(g);
  }
  // The crowd of each stand: its cards in four slots whose textures follow the frame codes the crowd
  // cycles write.
  for (int stand = 0; stand < 4; ++stand) {
    const std::string tag = "crd" + std::string(1, static_cast<char>('a' + stand));
    testkit::SceneObjectSpec& o = object(tag.c_str(), tag.c_str());
    o.show = binding("RMCONFIG_DATA/CROWD_RENDER");
    o.parts.push_back(part(2, "data/crowd_%d_" + std::to_string(stand) + ".o", {binding("stadium_model")}));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "crwd";
    g.files.push_back({"data/crowd_" + std::to_string(stand) + ".fsh", {}});
    for (int slot = 0; slot < 4; ++slot)
      g.bindings.push_back({fourCC("crw" + std::to_string(slot)),
                            binding(("crowd_frame_" + std::to_string(stand) + "_" + std::to_string(slot)).c_str())});
    o.groups.push_back(g);
  }
  // The ball of the match's ball type, with its lighting hooks.
  {
    testkit::SceneObjectSpec& o = object("ball", "ball");
    o.setup = binding("BALL_registerHighlightEvent");
    o.draw = binding("BALL_updateLighting");
    o.drawLayer = 5;
    o.matrix = binding("ball_matrix");
    o.parts.push_back(part(5, "Ball_%d.o", {binding("ball_type")}, binding("ball_matrix")));
    testkit::SceneTextureGroupSpec g;
    g.pageTag = "ball";
    g.files.push_back({"data/ball_%d.fsh", {binding("ball_type")}});
    o.groups.push_back(g);
  }
  // The people and the overlay.
  people::addMatchSceneObjects(s, [](const char* name) { return binding(name); });
  // The fog first, then every object in table order.
  s.hooks.push_back({1, binding("SceneFx_applyFog")});
  for (int i = 0; i < static_cast<int>(s.objects.size()); ++i) s.hooks.push_back({0, i});
  s.hooks.push_back({1, binding("SceneFx_reapplyFog")});
  return s;
}

// The scene read back against the binding table: every index it names exists, callbacks sit where
// callbacks go and variables where variables go, and format strings take one integer per argument.
testkit::SceneView checkScene(const std::vector<uint8_t>& bytes, const std::string& file = "data/BEscene.cs") {
  testkit::SceneView view;
  std::string error;
  if (!testkit::readScene(bytes, SCENEBINDING_COUNT, &view, &error))
    throw std::runtime_error(file + " does not read back: " + error);
  for (const auto& [index, what] : view.bindings) {
    const SceneBinding& b = SCENEBINDING_get(index);
    const bool wantsCallback = what.find("set-up") != std::string::npos || what.find("draw") != std::string::npos ||
                               what.find("release") != std::string::npos || what.find("callback") != std::string::npos;
    const bool isCallback = b.kind == SCENEBINDING_CALLBACK;
    if (b.kind == SCENEBINDING_OPEN || b.kind == SCENEBINDING_EMPTY || wantsCallback != isCallback)
      throw std::runtime_error(file + ": " + what + " names binding " + std::to_string(index) + " (\"" +
                               b.name + "\")");
  }
  return view;
}

// --- Read-back checks --------------------------------------------------------------------------------

void checkShapes(const std::vector<uint8_t>& file, const std::string& name) {
  char why[160] = "";
  if (!SHAPE_checkfile(file.data(), file.size(), why, sizeof why))
    throw std::runtime_error(name + " is not a whole shape file: " + why);
  for (uint32_t e = 0; e < SHAPE_getentrycount(file.data()); ++e) {
    const SHAPE* shape = SHAPE_getentry(file.data(), e);
    const uint8_t* text = shape ? SHAPE_findcomment(shape) : nullptr;
    if (!text) continue;
    uint32_t length = 0;
    std::memcpy(&length, text - 4, 4);
    SGSM::PageLayout layout{};
    if (!SGSM_parsePageLayout(reinterpret_cast<const char*>(text), length, &layout))
      throw std::runtime_error(name + ": shape " + std::to_string(e) + " has a TXLY comment the pages refuse");
  }
}

void checkIrradiance(const std::string& text, const std::string& name) {
  StadiumLightRig& rig = LIGHTRIG_get();
  rig.irradianceScale = -1.0f;
  if (!LIGHTING_parseIrradiance(text.c_str(), text.size() + 1) || rig.irradianceScale < 0.0f)
    throw std::runtime_error(name + " does not read back through the irradiance reader");
}

void checkLightFile(const std::string& text, const std::string& name) {
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  static Mirelin db;
  static bool ready = db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  if (!ready || db.ParseText(text.data(), text.size(), nullptr) <= 0)
    throw std::runtime_error(name + " does not parse as tunables");
  for (int set = 0; set < 2; ++set)
    for (int light = 0; light < 4; ++light)
      for (int c = 0; c < 3; ++c) {
        const std::string key = "LIGHTS/COL_" + std::to_string(set) + "_" + std::to_string(light) + "_" + std::to_string(c);
        if (!db.Exists(key.c_str())) throw std::runtime_error(name + " lacks " + key);
      }
}

void build(const fs::path& root, const fs::path& out) {
  const Sources s = readSources(root);
  auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) { sample::writeFile(out / name, bytes); };
  auto writeText = [&](const std::string& name, const std::string& text) {
    write(name, std::vector<uint8_t>(text.begin(), text.end()));
  };
  // Direct lights per set code, and the baked lighting (the clear day's).
  std::set<std::string> codes;
  for (const LightingSet& l : s.sets) {
    if (!codes.insert(l.code).second) continue;
    const std::string name = "direct_" + l.code + ".ini";
    const std::string text = directLightFile(l, "The direct lights of lighting set code \"" + l.code + "\"");
    checkLightFile(text, name);
    writeText(name, text);
  }
  {
    const std::string text = directLightFile(s.sets[1], "The lights of baked lighting (the clear day's)");
    checkLightFile(text, "baked.ini");
    writeText("baked.ini", text);
  }
  // Irradiance without a stadium (open sky) for every set.
  for (const LightingSet& l : s.sets) {
    const std::string name = "i_xx_" + std::to_string(l.set) + ".irr", text = irradianceFile(l, nullptr);
    checkIrradiance(text, name);
    writeText(name, text);
  }
  // Scene effects, skin and shadows without a stadium, for every set.
  for (const LightingSet& l : s.sets) {
    const Effects& e = s.effects[static_cast<size_t>(l.set)];
    const std::string n = std::to_string(l.set);
    const std::string fx = sceneEffectsFile(l, e), skin = skinFile(l), shadows = shadowFile(s, nullptr, l, e);
    checkSceneEffects(fx, "scfx-xxx-" + n + ".txt");
    checkSkin(skin, "s_xx_" + n + ".skn");
    checkShadows(shadows, "shad_xx" + n + ".shd");
    writeText("scfx-xxx-" + n + ".txt", fx);
    writeText("s_xx_" + n + ".skn", skin);
    writeText("shad_xx" + n + ".shd", shadows);
  }
  const std::vector<std::string> required = requiredTagNames();
  for (const Stadium& st : s.stadiums) {
    const std::vector<bool> blocked = blockedFromCentre(s, st);
    const std::vector<float> skySeen = skySeenOverPitch(s, st);
    for (int set = 0; set < kMatchLightingSets; ++set) {
      const LightingSet& l = s.sets[static_cast<size_t>(set)];
      const std::string suffix = std::to_string(st.id) + "_" + std::to_string(set);
      const std::string irr = "i_" + suffix + ".irr", irrText = irradianceFile(l, &blocked);
      checkIrradiance(irrText, irr);
      writeText(irr, irrText);
      const std::vector<uint8_t> cover = coverageMap(s, st, l, skySeen);
      const std::string covName = "covmap-" + std::to_string(st.id) + "-" + std::to_string(set) + ".fsh";
      if (!cover.empty()) {
        checkShapes(cover, covName);
        write(covName, cover);
      } else if (l.coverage != "none") {
        throw std::runtime_error(covName + ": the stands shade nothing of the pitch (or all of it)");
      }
      const Effects& e = s.effects[static_cast<size_t>(set)];
      const std::string fxName = "scfx-" + std::to_string(st.id) + "-" + std::to_string(set) + ".txt";
      const std::string fx = sceneEffectsFile(l, e);
      checkSceneEffects(fx, fxName);
      writeText(fxName, fx);
      const std::string skinName = "s_" + suffix + ".skn", skin = skinFile(l);
      checkSkin(skin, skinName);
      writeText(skinName, skin);
      const std::string shadowName = "shad_" + suffix + ".shd", shadows = shadowFile(s, &st, l, e);
      checkShadows(shadows, shadowName);
      writeText(shadowName, shadows);
      const std::string tagName = "data/tag-" + std::to_string(st.id) + "-" + std::to_string(set) + ".loc";
      const std::string tags = tagFile(locationTags(s, st, l));
      const std::map<std::string, size_t> back = readTagFile(tags, tagName);
      for (const std::string& name : required)
        if (!back.count(name)) throw std::runtime_error(tagName + " has no tag " + name);
      writeText(tagName, tags);
    }
  }
  // Pitch textures: every pitch type in the three layouts the match's set-up picks from for it (named by
  // the layout it stores, mown in the pattern of the pick), and the three wear levels.
  for (const PitchType& p : s.pitches)
    for (int pick = 0; pick < MATCHASSETS_PITCH_LAYOUT_PICKS; ++pick) {
      const int32_t layout = MATCHASSETS_pitchLayout(p.type, pick);
      const std::string name = "data/pitch_" + std::to_string(p.type) + "_" + std::to_string(layout) + ".fsh";
      const std::vector<uint8_t> file = shapeFile("grss", 120, kPitchWidth, kPitchHeight, pitchTexture(s, p, pick));
      checkShapes(file, name);
      write(name, file);
    }
  for (int level = 0; level < 3; ++level) {
    const std::string name = "data/pwear_" + std::to_string(level) + ".fsh";
    const std::vector<uint8_t> file = shapeFile("wear", 125, kWearWidth, kWearHeight, wearTexture(s, level));
    checkShapes(file, name);
    write(name, file);
  }
  for (const auto& [name, file] : {std::make_pair(std::string("data/cflag.fsh"), cornerFlagFile()),
                                   std::make_pair(std::string("data/noiz.fsh"), noiseFile()),
                                   std::make_pair(std::string("data/shadow.fsh"), shadowBlobFile())}) {
    checkShapes(file, name);
    write(name, file);
  }
  for (int stand = 0; stand < 4; ++stand) {
    const std::string name = "data/crowd_" + std::to_string(stand) + ".fsh";
    const std::vector<uint8_t> file = crowdFile(stand);
    checkShapes(file, name);
    write(name, file);
  }
  // The render-method package, then every model, each read back through the loader after it and held
  // to its budget: a stadium (with its crowd) under 40,000 triangles, the pitch under 2,000.
  const std::vector<uint8_t> package = testkit::writeRenderMethodPackage();
  write("data/qvglrm.big", testkit::BigWriter().align(128).add("qvglrm.o", package).build());
  auto writeModel = [&](const std::string& name, const testkit::ModelObjectSpec& spec) {
    const std::vector<uint8_t> object = testkit::writeModelObject(spec);
    sample::checkModelObject(package, object, name, spec);
    write(name, object);
    size_t triangles = 0;
    for (const testkit::ModelSpec& m : spec.models) triangles += testkit::modelTriangles(m);
    return triangles;
  };
  for (const auto& [model, stadiumId] : s.models) {
    const int id = stadiumId;
    const Stadium& st = *std::find_if(s.stadiums.begin(), s.stadiums.end(), [&](const Stadium& x) { return x.id == id; });
    const std::string name = "data/stadium_" + std::to_string(model) + ".o";
    const testkit::ModelObjectSpec stadium = stadiumModels(s, st);
    checkCullGroups(stadium, name);
    size_t triangles = writeModel(name, stadium);
    for (int stand = 0; stand < 4; ++stand)
      triangles += writeModel("data/crowd_" + std::to_string(model) + "_" + std::to_string(stand) + ".o",
                              crowdModel(s, st, stand));
    if (triangles >= kStadiumTriangles)
      throw std::runtime_error(name + ": " + std::to_string(triangles) + " triangles with its crowd, the budget is " +
                               std::to_string(kStadiumTriangles));
  }
  if (const size_t triangles = writeModel("data/pitch.o", pitchModel(s)); triangles >= kPitchTriangles)
    throw std::runtime_error("data/pitch.o: " + std::to_string(triangles) + " triangles, the budget is " +
                             std::to_string(kPitchTriangles));
  if (const size_t triangles = writeModel("data/grass.o", grassModel(s)); triangles >= kPitchTriangles)
    throw std::runtime_error("data/grass.o: " + std::to_string(triangles) + " triangles, the budget is " +
                             std::to_string(kPitchTriangles));
  for (int style = 0; style < kNetStyles; ++style) {
    writeModel("data/goal_p_" + std::to_string(style) + ".o", goalModels(style, false));
    writeModel("data/goal_m_" + std::to_string(style) + ".o", goalModels(style, true));
    const std::string name = "data/nett_" + std::to_string(style) + ".fsh";
    const std::vector<uint8_t> file = shapeFile("nett", 125, 32, 32, netTexture(style));
    checkShapes(file, name);
    write(name, file);
  }
  for (int type = 0; type < kBallTypes; ++type) {
    writeModel("Ball_" + std::to_string(type) + ".o", ballModel(type));
    const std::string name = "data/ball_" + std::to_string(type) + ".fsh";
    const std::vector<uint8_t> file = shapeFile("ball", 125, 32, 16, ballTexture(type));
    checkShapes(file, name);
    write(name, file);
  }
  writeModel("data/cflag.o", cornerFlagModel());
  {
    const std::vector<uint8_t> file = boardsFile();
    checkShapes(file, "data/boards.fsh");
    write("data/boards.fsh", file);
  }
  // The scene last: every file its format strings can name must exist by now.
  const std::vector<uint8_t> scene = testkit::writeScene(matchScene());
  checkScene(scene);
  write("data/BEscene.cs", scene);
  // The front end's player view and globe.
  for (const auto& [file, spec] : {std::pair{people::kFrontEndSceneFile, people::frontEndScene(binding)},
                                   std::pair{people::kGlobeSceneFile, people::globeScene(binding)}}) {
    const std::vector<uint8_t> bytes = testkit::writeScene(spec);
    checkScene(bytes, file);
    write(file, bytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return sample::generatorMain(argc, argv, "zevo_make_environment",
                               [](const char* sources, const char* output) { build(sources, output); });
}
