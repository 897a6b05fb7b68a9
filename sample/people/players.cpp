// The players' bodies, heads and hair (see players.h). Everything stands on the bind pose of the sample
// skeleton (anim/body.csv): a body is tubes along its bones, each vertex weighted to its two nearest
// bones by distance; a head an ellipsoid round the head joint (its lower face shared with the jaw at the
// nearest level); the hair a cap over it. Every mesh is skinned by the renderer's skinning render method
// (testkit/model_writer.h): the nearest level's models, named "m228_...", read the palette of the whole
// skeleton, the others the body's 26 joints.
#include "sample/people/players.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include "sample/generator_files.h"
#include "sample/model_check.h"
#include "sample/people/people_files.h"
#include "testkit/model_writer.h"
#include "testkit/picture.h"
#include "testkit/shape_writer.h"

namespace people {

namespace {

namespace fs = std::filesystem;
using testkit::BoneWeights;
using testkit::ModelMesh;
using testkit::ModelVertex;
using V3 = std::array<float, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr int kBodyJoints = 26;
// The jaw's index is the first one past the body's 26 joints (0..25), so a model can weight
// vertices to it only when its palette is larger than `kBodyJoints`; headModel tests exactly that.
constexpr int kHeadJoint = 5, kJawJoint = 26;

V3 add(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 mul(V3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// A vector shorter than 1e-6 has no usable direction and gives straight up instead of dividing by
// almost zero. frameOf relies on this for a tube that runs along the x axis.
V3 unit(V3 a) {
  const float l = std::sqrt(dot(a, a));
  return l > 1e-6f ? mul(a, 1.0f / l) : V3{0, 1, 0};
}
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

// Parses a whole field or throws with the row's place. std::stof stops quietly at the first
// character it cannot use, so "1.5x" would pass as 1.5; comparing `used` with the length rejects
// it. Empty and out-of-range text, which std::stof throws for itself, ends in the same message
// through the catch.
float number(const std::string& text, const std::string& where) {
  try {
    size_t used = 0;
    const float v = std::stof(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    throw std::runtime_error(where + ": \"" + text + "\" is not a number");
  }
}
int whole(const std::string& text, const std::string& where) { return sample::toInt(text, where); }
// The digits are checked before std::stoul because that would also take a sign, leading blanks or
// a "0x" prefix. The result is opaque ARGB: "FF8000" gives 0xFFFF8000.
uint32_t rgbHex(const std::string& text, const std::string& where) {
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw std::runtime_error(where + ": \"" + text + "\" is not an RGB colour of six hex digits");
  return 0xFF000000u | static_cast<uint32_t>(std::stoul(text, nullptr, 16));
}
// A row carries one element more than the file has columns: the last holds the row's place for
// error messages. That is why the size is compared with count + 1, and why callers pass row.back()
// as `where`.
void fields(const std::vector<std::string>& row, size_t count) {
  if (row.size() != count + 1) throw std::runtime_error(row.back() + ": " + std::to_string(count) + " fields expected");
}

// --- Sources -----------------------------------------------------------------------------------------

struct Skeleton {
  // Indexed by joint number, in the same space for the whole skeleton: readSources has already
  // summed the offsets along the parents.
  std::vector<V3> at;  // bind positions
  // Holds a negative number for a root; otherwise the index is smaller than the joint's own, which
  // readSources enforces.
  std::vector<int> parent;
  std::map<std::string, int> byName;
  int joint(const std::string& name, const std::string& where) const {
    auto it = byName.find(name);
    if (it == byName.end()) throw std::runtime_error(where + ": no joint \"" + name + "\" in anim/body.csv");
    return it->second;
  }
  // The segment a bone moves: from its joint to its first child (a point for a joint without one).
  std::pair<V3, V3> segment(int j) const {
    // The lowest-numbered child decides where the segment ends, so at a joint that branches, the
    // order of the rows in anim/body.csv matters to the weights.
    for (size_t c = 0; c < parent.size(); ++c)
      if (parent[c] == j) return {at[static_cast<size_t>(j)], at[c]};
    return {at[static_cast<size_t>(j)], at[static_cast<size_t>(j)]};
  }
};

// One tapered tube of the body, from a row of people/bodies.csv. `from` and `to` only give the
// axis, while `bones` lists the joints that may move it; the two need not agree. `group` names the
// model group it is drawn in and `texture` both its texture slot and the mesh it is merged into.
struct Tube {
  std::string name, group, texture;
  int from = 0, to = 0;
  // `start` and `end` are fractions of the way from joint `from` to joint `to`, and must differ
  // because tubePoint divides by their difference. `radiusA` belongs to `start` and `radiusB` to
  // `end`; `depth` multiplies the radius front to back, so a value below 1 flattens the tube.
  float start = 0, end = 1, radiusA = 1, radiusB = 1, depth = 1;
  std::vector<int> bones;
  // The rectangle of the texture that the tube covers: u goes round it, v along it from `start` to
  // `end`.
  float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
};

// One level of detail: the names of its three models and how finely they are cut. `sides` and
// `sections` cut the tubes round and along; heads and hair use twice `sides` round and `bands`
// from top to bottom.
struct Level {
  std::string body, head, hair;
  int sides = 4, sections = 1, bands = 2;
  bool decals = false;
};

// A patch on the tube named `tube`. `angle` is its middle and `width` its whole spread, both in
// degrees round the tube; `start` and `end` are fractions of the tube's own stretch, not of the
// distance between its joints.
struct Decal {
  std::string slot, tube;
  float angle = 0, width = 0, start = 0, end = 1;
};

// The sizes are full extents, halved where the ellipsoid is built. `jaw` is the share by which the
// width and depth shrink towards the chin, 0 for no narrowing. `id` is the head word that names
// the files.
struct Head {
  int id = 0;
  float width = 10, height = 12, depth = 11, jaw = 0;
  uint32_t skin = 0, eyes = 0;
};

// `front` and `back` say how far down the head the cap reaches at those sides, on the scale from 0
// at the crown to 1 at the chin. `volume` is a share of the head's width and `top` an extra height
// at the crown.
struct Hair {
  int id = 0;
  float volume = 0, front = 0.3f, back = 0.5f, top = 0;
};

struct Sources {
  Skeleton skeleton;
  std::vector<Tube> tubes;
  std::vector<Level> levels;
  std::vector<Decal> decals;
  std::vector<Head> heads;
  std::vector<Hair> hair;
  std::map<int, uint32_t> hairColours;
};

// Reads and checks the tables in an order that matters: the skeleton comes first because the tubes
// look up their joints by name, and the tubes come before the decals, which must name an existing
// one. Any bad row throws, so the mesh builders can index joints and find tubes without checking
// again.
Sources readSources(const fs::path& root) {
  Sources s;
  for (const auto& row : sample::csvRows(root / "anim/body.csv")) {
    fields(row, 6);
    const int j = whole(row[0], row.back()), p = whole(row[1], row.back());
    // The row number must equal the joint number, and a parent must come earlier, because the next
    // step adds the offset to the parent's finished position. A root passes with a negative
    // parent.
    if (j != static_cast<int>(s.skeleton.at.size()) || p >= j) throw std::runtime_error(row.back() + ": joints come in order, parents first");
    const V3 offset = {number(row[3], row.back()), number(row[4], row.back()), number(row[5], row.back())};
    s.skeleton.at.push_back(p < 0 ? offset : add(s.skeleton.at[static_cast<size_t>(p)], offset));
    s.skeleton.parent.push_back(p);
    s.skeleton.byName[row[2]] = j;
  }
  for (const auto& row : sample::csvRows(root / "people/bodies.csv")) {
    fields(row, 15);
    const std::string& w = row.back();
    Tube t;
    t.name = row[0], t.group = row[1], t.texture = row[2];
    t.from = s.skeleton.joint(row[3], w), t.to = s.skeleton.joint(row[4], w);
    t.start = number(row[5], w), t.end = number(row[6], w);
    t.radiusA = number(row[7], w), t.radiusB = number(row[8], w), t.depth = number(row[9], w);
    std::string bone;
    // The blank added to the end closes the last name, so "a b" yields both joints and repeated
    // blanks yield no empty names.
    for (const char c : row[10] + " ")
      if (c != ' ') bone += c;
      else if (!bone.empty()) t.bones.push_back(s.skeleton.joint(bone, w)), bone.clear();
    if (t.bones.empty()) throw std::runtime_error(w + ": a tube needs the bones that weight it");
    // The farther levels' palettes hold just these 26 matrices, and the same tubes are built for
    // all levels, so a higher joint cannot be used even though the nearest level would have it.
    // `from` and `to` are exempt, since only their positions are read.
    for (int b : t.bones)
      if (b >= kBodyJoints) throw std::runtime_error(w + ": bone " + std::to_string(b) + " is not one of the body's 26");
    t.u0 = number(row[11], w), t.u1 = number(row[12], w), t.v0 = number(row[13], w), t.v1 = number(row[14], w);
    if (t.texture != "jrsy" && t.texture != "shrt" && t.texture != "sock" && t.texture != "skin" && t.texture != "boot")
      throw std::runtime_error(w + ": no texture slot \"" + t.texture + "\"");
    s.tubes.push_back(t);
  }
  for (const auto& row : sample::csvRows(root / "people/levels.csv")) {
    fields(row, 8);
    Level l;
    l.body = row[1], l.head = row[2], l.hair = row[3];
    l.sides = whole(row[4], row.back()), l.sections = whole(row[5], row.back()), l.bands = whole(row[6], row.back());
    l.decals = whole(row[7], row.back()) != 0;
    // Three sides are the fewest that enclose a tube. Two bands are the fewest for a head: with
    // one, there would be only the crown and chin rows, both single points, and Builder::grid
    // would make no triangles.
    if (l.sides < 3 || l.sections < 1 || l.bands < 2) throw std::runtime_error(row.back() + ": 3 sides, 1 section and 2 bands at least");
    s.levels.push_back(l);
  }
  // The order of the rows is the order of the levels; the first column is not read. Later code
  // depends on there being four: writePlayers takes the first three for heads and hair, and the
  // scene's body parts take all of them.
  if (s.levels.size() != 4 || s.levels[0].body.find("m228") == std::string::npos)
    throw std::runtime_error("people/levels.csv: four levels, the nearest named \"m228...\" for the whole skeleton");
  for (const auto& row : sample::csvRows(root / "people/decals.csv")) {
    fields(row, 6);
    Decal d{row[0], row[1], number(row[2], row.back()), number(row[3], row.back()), number(row[4], row.back()),
            number(row[5], row.back())};
    if (d.slot.size() != 4) throw std::runtime_error(row.back() + ": a slot has four characters");
    if (std::none_of(s.tubes.begin(), s.tubes.end(), [&](const Tube& t) { return t.name == d.tube; }))
      throw std::runtime_error(row.back() + ": no tube \"" + d.tube + "\"");
    s.decals.push_back(d);
  }
  for (const auto& row : sample::csvRows(root / "people/heads.csv")) {
    fields(row, 7);
    const std::string& w = row.back();
    s.heads.push_back({whole(row[0], w), number(row[1], w), number(row[2], w), number(row[3], w), number(row[4], w),
                       rgbHex(row[5], w), rgbHex(row[6], w)});
  }
  for (const auto& row : sample::csvRows(root / "people/hair.csv")) {
    fields(row, 5);
    const std::string& w = row.back();
    s.hair.push_back({whole(row[0], w), number(row[1], w), number(row[2], w), number(row[3], w), number(row[4], w)});
  }
  for (const auto& row : sample::csvRows(root / "people/haircolours.csv")) {
    fields(row, 2);
    // Kept in a sorted map, so a repeated id replaces the earlier colour and begin() is the lowest
    // id, the one writePlayers takes for beards.
    s.hairColours[whole(row[0], row.back())] = rgbHex(row[1], row.back());
  }
  return s;
}

// Every head word the sample's people can leave for the scene has its row: each player's generic face,
// hair and hair colour (the fallback words), every referee's head, the assistants' face.
void checkCoverage(const fs::path& root, const Sources& s) {
  std::set<int> faces, hair, colours;
  for (const Head& h : s.heads) faces.insert(h.id);
  for (const Hair& h : s.hair) hair.insert(h.id);
  for (const auto& [c, rgb] : s.hairColours) colours.insert(c);
  auto need = [](const std::set<int>& have, int id, const std::string& what, const std::string& where) {
    if (!have.count(id)) throw std::runtime_error(where + ": no " + what + " " + std::to_string(id));
  };
  const fs::path players = root / "db/players.csv";
  const std::map<std::string, size_t> col = sample::headerColumns(players);
  for (const char* name : {"facetypeid", "hairtypeid", "haircolorid"})
    if (!col.count(name)) throw std::runtime_error("players.csv has no column " + std::string(name));
  for (const auto& row : sample::csvRows(players)) {
    // A player's face and hair types are negated to get their words: face type 7 needs the row
    // with id -7 in people/heads.csv. The hair colour here, and the referees' head ids below, are
    // looked up as they stand.
    need(faces, -whole(row[col.at("facetypeid")], row.back()), "head in people/heads.csv for head word", row.back());
    need(hair, -whole(row[col.at("hairtypeid")], row.back()), "hair in people/hair.csv for hair word", row.back());
    need(colours, whole(row[col.at("haircolorid")], row.back()), "hair colour in people/haircolours.csv", row.back());
  }
  const fs::path referees = root / "db/referees.csv";
  const std::map<std::string, size_t> rcol = sample::headerColumns(referees);
  if (!rcol.count("refereeheadid")) throw std::runtime_error("referees.csv has no column refereeheadid");
  for (const auto& row : sample::csvRows(referees))
    need(faces, whole(row[rcol.at("refereeheadid")], row.back()), "head in people/heads.csv for the referee's head", row.back());
  // These words appear in neither database table read above, so they are asked for as constants.
  need(faces, -19, "head in people/heads.csv for the assistants' head word", "people/heads.csv");
  need(hair, 1, "hair in people/hair.csv for the referees' hair word", "people/hair.csv");
  need(hair, 0, "hair in people/hair.csv for the assistants' hair word", "people/hair.csv");
  need(colours, 1, "hair colour in people/haircolours.csv for the assistants", "people/haircolours.csv");
}

// --- Meshes ------------------------------------------------------------------------------------------

float segmentDistance(V3 p, std::pair<V3, V3> seg) {
  const V3 d = sub(seg.second, seg.first);
  const float len2 = dot(d, d);
  // A bone without a child has a segment of no length; t stays 0 and the distance is that to the
  // joint itself. The clamp below measures from the nearer end for points that lie beyond the
  // segment.
  float t = len2 > 1e-9f ? dot(sub(p, seg.first), d) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const V3 q = sub(p, add(seg.first, mul(d, t)));
  return std::sqrt(dot(q, q));
}

// The two nearest of the bones weighted by the inverse fourth power of their distance, in eighths.
BoneWeights weightsAt(const Skeleton& k, V3 p, const std::vector<int>& bones) {
  std::vector<std::pair<float, int>> nearest;
  for (int b : bones) {
    // The added 0.5 keeps the inverse finite for a point that lies on the bone, and softens the
    // step between bones close by.
    const float d = segmentDistance(p, k.segment(b)) + 0.5f;
    nearest.push_back({1.0f / (d * d * d * d), b});
  }
  std::sort(nearest.begin(), nearest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  BoneWeights w;
  w.bones[0] = nearest[0].second;
  // A tube listing a single bone is bound to it rigidly; nearest[1] does not exist then.
  if (nearest.size() == 1) {
    w.weights[0] = 1;
    return w;
  }
  // The list is sorted heaviest first, so the share is at most a half and the second bone gets
  // four eighths at most. Distances of 1.5 and 2.5 become 2 and 3, their weights 1/16 and 1/81,
  // the share about 0.165, which times 8 rounds to 1: 7/8 and 1/8.
  const float share = nearest[1].first / (nearest[0].first + nearest[1].first);
  const int eighths = static_cast<int>(std::lround(share * 8));
  w.weights[0] = static_cast<float>(8 - eighths) / 8;
  // A share that rounds to nothing leaves the vertex on one bone. Eighths are exact in a float, so
  // the two weights add up to exactly 1.
  if (eighths > 0) w.bones[1] = nearest[1].second, w.weights[1] = static_cast<float>(eighths) / 8;
  return w;
}

// A fixed key light from above and in front, baked into the vertex colours.
uint32_t lit(V3 normal, uint32_t base = 0xFFFFFFFFu) {
  // The factor runs from 0.72 for normals facing away from the light to 1 for those facing it, so
  // no channel can pass 255 and no clamp is needed. White facing straight up gets about 0.946, or
  // 241 per channel; white facing away gets 184. The alpha is left as it was.
  const float k = 0.72f + 0.28f * std::max(0.0f, dot(normal, unit({0.3f, 0.8f, 0.5f})));
  auto ch = [&](int shift) { return static_cast<uint32_t>(std::lround(((base >> shift) & 255) * k)) << shift; };
  return (base & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

// A mesh growing by grids of vertices.
struct Builder {
  ModelMesh mesh;
  // A grid of rows x columns vertices (made by `at`), joined row to row; pinched rows (all one point)
  // give triangles rather than quads.
  template <typename F>
  void grid(int rows, int columns, F at) {
    // Several grids can share one mesh, as the tubes of one texture do, so the indices are offset
    // by the vertices already there.
    const auto first = static_cast<uint32_t>(mesh.vertices.size());
    std::vector<bool> pinched(static_cast<size_t>(rows), false);
    for (int r = 0; r < rows; ++r) {
      V3 p0{};
      bool same = true;
      for (int c = 0; c < columns; ++c) {
        ModelVertex v;
        BoneWeights w;
        V3 p = at(r, c, &v, &w);
        v.x = p[0], v.y = p[1], v.z = p[2];
        if (c == 0) p0 = p;
        else same = same && dot(sub(p, p0), sub(p, p0)) < 1e-8f;
        // Vertices and weights are appended together; skin[i] belongs to vertices[i], and both
        // lists must stay the same length.
        mesh.vertices.push_back(v);
        mesh.skin.push_back(w);
      }
      pinched[static_cast<size_t>(r)] = same;
    }
    // The indices are 16 bits wide, so 65,535 is the last vertex they can name. The test comes
    // before they are made, as a larger number would wrap round in the cast below.
    if (mesh.vertices.size() > 65536) throw std::runtime_error("a player mesh holds more than 65,536 vertices");
    for (int r = 0; r + 1 < rows; ++r)
      for (int c = 0; c + 1 < columns; ++c) {
        const auto i = [&](int rr, int cc) { return static_cast<uint16_t>(first + static_cast<uint32_t>(rr * columns + cc)); };
        // Each cell is cut in two triangles: this one has its edge on row r, the other on row r +
        // 1. Where a row is a single point, the triangle with its edge there would have no area
        // and is left out. A grid of 3 rows and 9 columns with both ends pinched makes 16
        // triangles instead of 32.
        if (!pinched[static_cast<size_t>(r)]) mesh.indices.insert(mesh.indices.end(), {i(r, c), i(r + 1, c), i(r, c + 1)});
        if (!pinched[static_cast<size_t>(r) + 1])
          mesh.indices.insert(mesh.indices.end(), {i(r, c + 1), i(r + 1, c), i(r + 1, c + 1)});
      }
  }
};

// The frame of a tube: its axis from `from` towards `to`, across it the x axis and the depth as near
// the z axis as the axis allows (so a point at angle 0 faces the front, +z, and at 90 degrees +x).
struct TubeFrame {
  V3 a, d, side, depth;
  float length;
};
TubeFrame frameOf(const Skeleton& k, const Tube& t) {
  TubeFrame f;
  f.a = k.at[static_cast<size_t>(t.from)];
  const V3 span = sub(k.at[static_cast<size_t>(t.to)], f.a);
  f.length = std::sqrt(dot(span, span));
  f.d = unit(span);
  // Takes from the x axis its part along the tube, leaving what is square to it. For a tube that
  // lies along x nothing is left, and unit() answers straight up: angle 90 then points up instead
  // of sideways, while angle 0 still faces the front.
  f.side = unit(sub(V3{1, 0, 0}, mul(f.d, f.d[0])));
  f.depth = unit(cross(f.side, f.d));
  // The cross product's sign depends on whether the tube runs up or down; turning it towards +z
  // keeps angle 0 in front for both.
  if (dot(f.depth, V3{0, 0, 1}) < 0) f.depth = mul(f.depth, -1);
  return f;
}

// The tube's point at fraction s of its length and angle `degrees`, lifted `lift` off its surface.
V3 tubePoint(const TubeFrame& f, const Tube& t, float s, float degrees, float lift, V3* normal) {
  const float q = (s - t.start) / (t.end - t.start);
  const float r = t.radiusA + (t.radiusB - t.radiusA) * q + lift;
  const double a = degrees * kPi / 180.0;
  const V3 around = add(mul(f.side, static_cast<float>(std::sin(a)) * r), mul(f.depth, static_cast<float>(std::cos(a)) * r * t.depth));
  if (normal)
    *normal = unit(add(mul(f.side, static_cast<float>(std::sin(a)) * t.depth), mul(f.depth, static_cast<float>(std::cos(a)))));
  return add(add(f.a, mul(f.d, s * f.length)), around);
}

// Adds one tube to the mesh as rings of vertices along the axis. The seam at the back has its
// vertices twice, so that the two can carry different texture coordinates. Weights are taken at
// the ring's centre on the axis, not at each vertex, so a whole ring shares them and keeps its
// shape when the bones move.
void tubeMesh(Builder& b, const Skeleton& k, const Tube& t, const Level& l) {
  const TubeFrame f = frameOf(k, t);
  // Boots are drawn without a texture (see bodyModel), so their dark colour has to come from the
  // vertices. The other tubes stay white and let the texture set the colour.
  const uint32_t colour = t.texture == "boot" ? 0xFF262626u : 0xFFFFFFFFu;
  b.grid(l.sections + 1, l.sides + 1, [&](int row, int column, ModelVertex* v, BoneWeights* w) {
    const float s = t.start + (t.end - t.start) * static_cast<float>(row) / static_cast<float>(l.sections);
    // Column 0 and the last meet at the back, so the front is the middle of the texture's range.
    const float degrees = -180.0f + 360.0f * static_cast<float>(column) / static_cast<float>(l.sides);
    V3 n;
    const V3 p = tubePoint(f, t, s, degrees, 0.0f, &n);
    v->argb = lit(n, colour);
    const float across = static_cast<float>(column) / static_cast<float>(l.sides);
    // The kit's front half is the left of its texture range: start at the back's left, at -90 degrees.
    const float u = std::fmod(across + 0.25f, 1.0f) + (column == l.sides ? 1.0f : 0.0f);
    v->u = t.u0 + (t.u1 - t.u0) * std::min(u, 1.0f);
    v->v = t.v0 + (t.v1 - t.v0) * static_cast<float>(row) / static_cast<float>(l.sections);
    *w = weightsAt(k, add(f.a, mul(f.d, s * f.length)), t.bones);
    return p;
  });
}

// A decal: a patch lifted just off its tube, the whole slot texture across it.
void decalMesh(Builder& b, const Skeleton& k, const Tube& t, const Decal& d) {
  const TubeFrame f = frameOf(k, t);
  constexpr int kSteps = 2;
  b.grid(kSteps + 1, kSteps + 1, [&](int row, int column, ModelVertex* v, BoneWeights* w) {
    // The patch's fractions are taken within the tube's stretch: on a tube from 0.2 to 0.8, a
    // patch starting at 0.25 begins at s = 0.2 + 0.6 * 0.25 = 0.35.
    const float s = t.start + (t.end - t.start) * (d.start + (d.end - d.start) * static_cast<float>(row) / kSteps);
    // Seen from outside, u runs from the patch's left to its right.
    const float degrees = d.angle + d.width * (static_cast<float>(column) / kSteps - 0.5f) * (std::fabs(d.angle) > 90 ? 1 : -1);
    V3 n;
    // The lift keeps the patch from lying in the same surface as the tube below it. The patch
    // takes its weights from the axis and the tube's bones just as tubeMesh does, so the two bend
    // together.
    const V3 p = tubePoint(f, t, s, degrees, 0.15f, &n);
    v->argb = lit(n);
    v->u = static_cast<float>(column) / kSteps;
    v->v = static_cast<float>(row) / kSteps;
    *w = weightsAt(k, add(f.a, mul(f.d, s * f.length)), t.bones);
    return p;
  });
}

// Builds one level's body: a model group for each group name, in the order the names first appear,
// and in it one mesh for each texture, holding all the tubes that share it. The decals follow in a
// group of their own, a mesh each since each has its own texture.
testkit::ModelSpec bodyModel(const Sources& s, const Level& l, const std::string& name, uint32_t palette) {
  testkit::ModelSpec m;
  m.name = name;
  std::vector<std::string> groups;
  for (const Tube& t : s.tubes)
    if (std::find(groups.begin(), groups.end(), t.group) == groups.end()) groups.push_back(t.group);
  for (const std::string& g : groups) {
    std::map<std::string, Builder> byTexture;
    for (const Tube& t : s.tubes)
      if (t.group == g) tubeMesh(byTexture[t.texture], s.skeleton, t, l);
    testkit::ModelGroup& group = m.groups.emplace_back();
    group.name = g;
    for (auto& [texture, b] : byTexture) {
      b.mesh.method = texture == "boot" ? "DASkinnedGouraud" : "DASkinned";
      if (texture != "boot") b.mesh.texture = texture;
      b.mesh.paletteMatrices = palette;
      group.meshes.push_back(std::move(b.mesh));
    }
  }
  if (l.decals) {
    testkit::ModelGroup& group = m.groups.emplace_back();
    group.name = "decals";
    for (const Decal& d : s.decals) {
      Builder b;
      // The search cannot fail: readSources refuses a decal whose tube does not exist.
      const Tube& t = *std::find_if(s.tubes.begin(), s.tubes.end(), [&](const Tube& x) { return x.name == d.tube; });
      decalMesh(b, s.skeleton, t, d);
      b.mesh.method = "DASkinned";
      b.mesh.texture = d.slot;
      b.mesh.paletteMatrices = palette;
      group.meshes.push_back(std::move(b.mesh));
    }
  }
  return m;
}

// The head's centre: above the head joint, a little forward.
V3 headCentre(const Skeleton& k, const Head& h) { return add(k.at[kHeadJoint], V3{0, h.height * 0.5f - 2.3f, 0.5f}); }

// A point of the head's ellipsoid at latitude v (0 the crown, 1 the chin) and angle `degrees` (0 the
// front), `grow` further out; the jaw narrows the lower half.
V3 headPoint(const Skeleton& k, const Head& h, float v, float degrees, float grow, V3* normal) {
  const double lat = v * kPi, a = degrees * kPi / 180.0;
  const float ring = static_cast<float>(std::sin(lat)), up = static_cast<float>(std::cos(lat));
  // Narrowing starts at the middle, where the factor is 1, so the two halves meet without a step.
  // With a jaw of 0.2, v = 0.75 gives 1 - 0.2 * 0.25 * 2 = 0.9.
  const float narrow = v > 0.5f ? 1.0f - h.jaw * (v - 0.5f) * 2.0f : 1.0f;
  const V3 unitPoint = {ring * static_cast<float>(std::sin(a)), up, ring * static_cast<float>(std::cos(a))};
  // This is the direction on the unit sphere, without the stretch of the three axes; it serves the
  // baked light only.
  if (normal) *normal = unitPoint;
  const V3 c = headCentre(k, h);
  return {c[0] + unitPoint[0] * (h.width * 0.5f * narrow + grow), c[1] + unitPoint[1] * (h.height * 0.5f + grow),
          c[2] + unitPoint[2] * (h.depth * 0.5f * narrow + grow)};
}

// A grid from crown to chin whose first and last rows shrink to points, with u = 0.5 at the front
// to match facePicture. The texture name "tp01" is the one faceFile stores the face under; the two
// must change together.
testkit::ModelSpec headModel(const Sources& s, const Head& h, const Level& l, const std::string& name, uint32_t palette) {
  Builder b;
  const int columns = 2 * l.sides;
  // True for the palette of the whole skeleton (51) and false for the body's (26), where joint 26
  // would lie just past the end.
  const bool jaw = palette > kJawJoint;
  b.grid(l.bands + 1, columns + 1, [&](int row, int column, ModelVertex* v, BoneWeights* w) {
    const float lat = static_cast<float>(row) / static_cast<float>(l.bands);
    const float degrees = -180.0f + 360.0f * static_cast<float>(column) / static_cast<float>(columns);
    V3 n;
    const V3 p = headPoint(s.skeleton, h, lat, degrees, 0.0f, &n);
    v->argb = lit(n);
    v->u = static_cast<float>(column) / static_cast<float>(columns);
    v->v = lat;
    w->bones[0] = kHeadJoint, w->weights[0] = 1;
    // The lower face moves with the jaw, where the skeleton has one.
    if (jaw && lat > 0.7f && std::fabs(degrees) < 70) w->bones[1] = kJawJoint, w->weights[0] = w->weights[1] = 0.5f;
    return p;
  });
  b.mesh.method = "DASkinned";
  b.mesh.texture = "tp01";
  b.mesh.paletteMatrices = palette;
  testkit::ModelSpec m;
  m.name = name;
  m.groups.push_back({"head", {std::move(b.mesh)}});
  return m;
}

testkit::ModelSpec hairModel(const Sources& s, const Hair& hair, const Level& l, const std::string& name, uint32_t palette) {
  // There is one hair model for all heads, so it is fitted to the first row of people/heads.csv; a
  // head much larger than that one would show through the cap.
  const Head& base = s.heads.front();
  Builder b;
  const int columns = 2 * l.sides;
  b.grid(l.bands + 1, columns + 1, [&](int row, int column, ModelVertex* v, BoneWeights* w) {
    const float degrees = -180.0f + 360.0f * static_cast<float>(column) / static_cast<float>(columns);
    const float facing = static_cast<float>((1.0 + std::cos(degrees * kPi / 180.0)) * 0.5);  // 1 at the front
    // The cap's lower edge slides between the two reaches as the angle goes round: with 0.3 in
    // front and 0.5 at the back, the sides (facing = 0.5) reach 0.4. All columns have the same
    // number of bands, spread over their own reach.
    const float reach = hair.back + (hair.front - hair.back) * facing;
    const float lat = reach * static_cast<float>(row) / static_cast<float>(l.bands);
    V3 n;
    // The 0.4 keeps even hair without volume off the skin. A volume of 0.1 on a head 15 wide puts
    // it 1.9 out.
    V3 p = headPoint(s.skeleton, base, lat, degrees, 0.4f + hair.volume * base.width, &n);
    // The extra height fades with the square of the distance from the crown: whole at the top, a
    // quarter at latitude 0.5. The first row's columns share latitude 0, so they rise together and
    // remain one point.
    p[1] += hair.top * (1.0f - lat) * (1.0f - lat);
    v->argb = lit(n);
    v->u = static_cast<float>(column) / static_cast<float>(columns);
    v->v = static_cast<float>(row) / static_cast<float>(l.bands);
    w->bones[0] = kHeadJoint, w->weights[0] = 1;
    return p;
  });
  b.mesh.method = "DASkinned";
  b.mesh.texture = "hair";
  b.mesh.paletteMatrices = palette;
  testkit::ModelSpec m;
  m.name = name;
  m.groups.push_back({"hair", {std::move(b.mesh)}});
  return m;
}

// The triangles a player of the level draws at most: the always drawn groups, the heaviest of each set
// of switched groups (collars, sleeves, socks) and the decals.
size_t bodyTriangles(const testkit::ModelSpec& m) {
  std::map<std::string, size_t> bySet;
  for (const testkit::ModelGroup& g : m.groups) {
    testkit::ModelSpec one;
    one.groups.push_back(g);
    const size_t n = testkit::modelTriangles(one);
    // The part of a group's name before the first underscore tells its set; a name without one is
    // a set by itself. Of groups "sleeve_a" with 40 triangles and "sleeve_b" with 30, only the 40
    // count, whereas groups starting with "body" keep their full names as keys and are all added.
    const std::string set = g.name.substr(0, g.name.find('_'));
    const std::string key = set == "body" || set == "decals" ? g.name : set;
    bySet[key] = std::max(bySet[key], n);
  }
  size_t total = 0;
  for (const auto& [set, n] : bySet) total += n;
  return total;
}

// --- Textures ----------------------------------------------------------------------------------------

uint32_t scaled(uint32_t argb, float k) {
  // Factors above 1 occur here, as in the hair's light strands, so unlike in lit() the channels
  // need the clamp: 220 * 1.2 = 264 becomes 255.
  auto ch = [&](int shift) { return static_cast<uint32_t>(std::clamp(std::lround(((argb >> shift) & 255) * k), 0L, 255L)) << shift; };
  return (argb & 0xFF000000u) | ch(16) | ch(8) | ch(0);
}

void disc(testkit::Picture& p, float cx, float cy, float rx, float ry, uint32_t colour) {
  for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; ++y)
    for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; ++x) {
      // Measured from the pixel's middle, scaled so that the ellipse's edge lies at 1.
      const float dx = (static_cast<float>(x) + 0.5f - cx) / rx, dy = (static_cast<float>(y) + 0.5f - cy) / ry;
      if (dx * dx + dy * dy <= 1.0f) p.set(x, y, colour);
    }
}

// The face as the head's texture coordinates wrap it: u round the head with the front in the middle, v
// from the crown (0) to the chin (1). Brows, eyes, nose, mouth and ears in the skin's shades, and the
// facial hair of the style.
constexpr int kFaceSize = 64;
testkit::Picture facePicture(const Head& h, int style, uint32_t beard) {
  testkit::Picture p(kFaceSize, kFaceSize, h.skin);
  const float c = kFaceSize * 0.5f;
  auto at = [&](float u, float v) { return std::pair<float, float>{u * kFaceSize, v * kFaceSize}; };
  for (float side : {-1.0f, 1.0f}) {
    // Across the picture, 360 degrees of the head fit in u, so 0.075 sets an eye 27 degrees from
    // the front, and the 0.25 used for the ears below sets them 90 degrees round, at the sides.
    // The white is drawn first because the iris covers its middle.
    const auto [ex, ey] = at(0.5f + side * 0.075f, 0.52f);
    disc(p, ex, ey, 2.6f, 1.6f, 0xFFF4F4F0u);
    disc(p, ex, ey, 1.2f, 1.2f, h.eyes);
    const auto [bx, by] = at(0.5f + side * 0.08f, 0.46f);
    for (int i = -3; i <= 3; ++i) p.set(static_cast<int>(bx) + i, static_cast<int>(by), scaled(h.skin, 0.45f));
    const auto [ax, ay] = at(0.5f + side * 0.25f, 0.55f);
    disc(p, ax, ay, 2.0f, 4.0f, scaled(h.skin, 0.85f));
  }
  disc(p, c, kFaceSize * 0.62f, 1.8f, 3.0f, scaled(h.skin, 0.88f));
  for (int i = -4; i <= 4; ++i) p.set(static_cast<int>(c) + i, static_cast<int>(kFaceSize * 0.72f), scaled(h.skin, 0.6f));
  // Facial hair: 1 stubble, 2 moustache, 3 goatee, 4 full beard.
  if (style == 2 || style == 4)
    for (int i = -4; i <= 4; ++i) p.set(static_cast<int>(c) + i, static_cast<int>(kFaceSize * 0.69f), beard);
  if (style == 3) disc(p, c, kFaceSize * 0.8f, 3.0f, 3.5f, beard);
  // The beard area spans x 19 to 43 from row 42 down to the chin. It is filled after the mouth has
  // been drawn, so the nine mouth pixels of row 46 are spared or a full beard would cover them.
  // Style 0 passes through without facial hair.
  for (int y = static_cast<int>(kFaceSize * 0.66f); y < kFaceSize; ++y)
    for (int x = static_cast<int>(kFaceSize * 0.3f); x < static_cast<int>(kFaceSize * 0.7f); ++x) {
      const bool mouth = y == static_cast<int>(kFaceSize * 0.72f) && std::abs(x - static_cast<int>(c)) <= 4;
      if (style == 4 && !mouth) p.set(x, y, beard);
      // The remainder is 0 where x + y is a multiple of 4, so a quarter of the pixels darken, in
      // diagonal lines: x = 20, y = 44 gives 272, which 4 divides.
      if (style == 1 && !mouth && (x * 7 + y * 3) % 4 == 0) p.set(x, y, scaled(h.skin, 0.7f));
    }
  return p;
}

// Holds the face and a plain page in the same skin colour under "skin", the slot name that bare
// parts of the body carry in people/bodies.csv. Keeping both in one file makes the limbs match the
// face.
std::vector<uint8_t> faceFile(const Head& h, int style, uint32_t beard) {
  testkit::ShapeFileWriter file("G354");
  file.add("tp01", testkit::pageShape("tp01", facePicture(h, style, beard)));
  testkit::Picture skin(8, 8, h.skin);
  file.add("skin", testkit::pageShape("skin", skin));
  return file.build();
}

// Hair: the colour in strands running down, from a fixed sequence.
std::vector<uint8_t> hairFile(uint32_t colour) {
  constexpr int kSize = 32;
  testkit::Picture p(kSize, kSize, colour);
  uint32_t seed = 0x2545F491u;
  for (int x = 0; x < kSize; ++x) {
    // The unsigned product wraps at 32 bits by rule, so the sequence is the same on each run, and
    // since it restarts for each colour, all hair textures share one pattern of strands. The top
    // byte gives a strand's brightness between 0.8 and 1.2, which then fades by up to a fifth
    // towards the bottom.
    seed = seed * 1664525u + 1013904223u;
    const float k = 0.8f + 0.4f * static_cast<float>(seed >> 24) / 255.0f;
    for (int y = 0; y < kSize; ++y) p.set(x, y, scaled(colour, k * (1.0f - 0.2f * static_cast<float>(y) / kSize)));
  }
  testkit::ShapeFileWriter file("G354");
  file.add("hair", testkit::pageShape("hair", p));
  return file.build();
}

// Formats that use only the id can be passed too: printf ignores surplus arguments. Names longer
// than 95 characters would be cut.
std::string named(const char* format, int id, int second = 0) {
  char name[96];
  std::snprintf(name, sizeof name, format, id, second);
  return name;
}

// The flag's chain: each bone's bind position along the cloth.
std::vector<V3> flagBones(const fs::path& root) {
  std::vector<V3> at;
  for (const auto& row : sample::csvRows(root / "anim/flag.csv")) {
    fields(row, 6);
    const int b = whole(row[0], row.back()), p = whole(row[1], row.back());
    if (b != static_cast<int>(at.size()) || p >= b) throw std::runtime_error(row.back() + ": bones come in order, parents first");
    const V3 offset = {number(row[3], row.back()), number(row[4], row.back()), number(row[5], row.back())};
    at.push_back(p < 0 ? offset : add(at[static_cast<size_t>(p)], offset));
  }
  if (at.size() != 14) throw std::runtime_error("anim/flag.csv: the flag has 14 bones, not " + std::to_string(at.size()));
  return at;
}

// Writes the object after reading it back through the loader after the package.
void emitModel(const std::vector<uint8_t>& package, const std::string& name, const testkit::ModelObjectSpec& spec,
               const FileWriter& write) {
  std::vector<uint8_t> bytes;
  try {
    bytes = testkit::writeModelObject(spec);
  } catch (const std::invalid_argument& e) {
    // The writer's complaint does not say which file it was building, so the name is added here.
    // The check below stands before `write`, so an object it throws for is never handed on.
    throw std::runtime_error(name + ": " + e.what());
  }
  sample::checkModelObject(package, bytes, name, spec);
  write(name, bytes);
}

}  // namespace

// Builds the cloth as two sheets, each 4 rows by 14 columns with a column bound wholly to its
// bone, and the pole as a four-sided tube bound to the first bone. Both meshes use the palette of
// the whole chain, so they share one set of matrices.
void writeFlag(const fs::path& root, const FileWriter& write) {
  const std::vector<V3> bones = flagBones(root);
  // A supporter's flag about a yard across (the chain's 13 links of anim/flag.csv) on a pole twice as
  // long, held with its top at the flag's point.
  constexpr float kClothHeight = 30.0f, kPoleBelow = 100.0f, kPoleRadius = 0.8f;
  const float top = bones.front()[1] + 1.0f;
  // The cloth hangs from the pole's top, one column of vertices at each bone of the chain, both faces.
  Builder cloth;
  const int columns = static_cast<int>(bones.size());
  for (int face = 0; face < 2; ++face)
    cloth.grid(4, columns, [&](int row, int column, ModelVertex* v, BoneWeights* w) {
      const V3 b = bones[static_cast<size_t>(column)];
      const float down = kClothHeight * static_cast<float>(row) / 3.0f;
      // On the back, column c lies at bone 13 - c and gets u = 1 - c / 13, the same value the
      // front has at that bone. Both faces thus show the same part of the picture at the same
      // place, as thin cloth does.
      v->u = face == 0 ? static_cast<float>(column) / static_cast<float>(columns - 1)
                       : 1.0f - static_cast<float>(column) / static_cast<float>(columns - 1);
      v->v = static_cast<float>(row) / 3.0f;
      v->argb = lit(face == 0 ? V3{0, 0, 1} : V3{0, 0, -1});
      w->bones[0] = column, w->weights[0] = 1;
      // The back face runs the other way round so that both face outwards.
      const float x = face == 0 ? b[0] : bones[static_cast<size_t>(columns - 1 - column)][0];
      if (face == 1) w->bones[0] = columns - 1 - column;
      // The small offset to either side keeps the two sheets from lying in one plane, where they
      // would flicker through each other.
      return V3{x, top - down, b[2] + (face == 0 ? 0.02f : -0.02f)};
    });
  cloth.mesh.method = "DASkinned";
  cloth.mesh.texture = "flag";
  cloth.mesh.paletteMatrices = static_cast<uint32_t>(bones.size());
  Builder pole;
  // Five columns make four sides, the last repeating the first to close the tube. The pole ends 1
  // above the cloth's top edge and reaches 100 below it.
  pole.grid(2, 5, [&](int row, int column, ModelVertex* v, BoneWeights* w) {
    const double a = 2.0 * kPi * column / 4.0;
    const V3 n = {static_cast<float>(std::sin(a)), 0, static_cast<float>(std::cos(a))};
    v->argb = lit(n, 0xFF8A6A40u);
    w->bones[0] = 0, w->weights[0] = 1;
    return V3{bones.front()[0] + n[0] * kPoleRadius, row == 0 ? top + 1.0f : top - kPoleBelow, bones.front()[2] + n[2] * kPoleRadius};
  });
  pole.mesh.method = "DASkinnedGouraud";
  pole.mesh.paletteMatrices = static_cast<uint32_t>(bones.size());
  testkit::ModelObjectSpec o;
  testkit::ModelSpec& m = o.models.emplace_back();
  m.name = "flag";
  m.groups.push_back({"cloth", {std::move(cloth.mesh)}});
  m.groups.push_back({"pole", {std::move(pole.mesh)}});
  emitModel(testkit::writeRenderMethodPackage(), kFlagFile, o, write);
}

// Builds both meshes by hand instead of with Builder, since they follow no bones and need no
// weights. The sphere has 25 rows of 49 vertices, 1,225 in all, well inside 16-bit indices.
void writeGlobeModels(const FileWriter& write) {
  const std::vector<uint8_t> package = testkit::writeRenderMethodPackage();
  constexpr float kRadius = 100.0f;
  constexpr int kBands = 24, kSegments = 48;
  // The sphere: texture coordinates by longitude and latitude, as the globe texture's map is drawn.
  testkit::ModelMesh sphere;
  sphere.method = "DATexture";
  sphere.texture = "glob";
  for (int b = 0; b <= kBands; ++b)
    for (int k = 0; k <= kSegments; ++k) {
      // Longitude starts at -180 degrees, so the middle of the map (k = 24, u = 0.5) faces +z. The
      // last column repeats the first position with u = 1; without it the final strip would run
      // the whole map backwards.
      const double lat = kPi * b / kBands, lon = 2.0 * kPi * k / kSegments - kPi;
      const V3 n = {static_cast<float>(std::sin(lat) * std::sin(lon)), static_cast<float>(std::cos(lat)),
                    static_cast<float>(std::sin(lat) * std::cos(lon))};
      ModelVertex v;
      v.x = n[0] * kRadius, v.y = n[1] * kRadius, v.z = n[2] * kRadius;
      v.argb = lit(n);
      v.u = static_cast<float>(k) / kSegments, v.v = static_cast<float>(b) / kBands;
      sphere.vertices.push_back(v);
    }
  for (int b = 0; b < kBands; ++b)
    for (int k = 0; k < kSegments; ++k) {
      const auto i = [&](int bb, int kk) { return static_cast<uint16_t>(bb * (kSegments + 1) + kk); };
      // At the poles a row is one point, so the triangle with an edge there is left out: the first
      // band lacks this one and the last band lacks the next.
      if (b > 0) sphere.indices.insert(sphere.indices.end(), {i(b, k), i(b + 1, k), i(b, k + 1)});
      if (b + 1 < kBands) sphere.indices.insert(sphere.indices.end(), {i(b, k + 1), i(b + 1, k), i(b + 1, k + 1)});
    }
  testkit::ModelObjectSpec globe;
  testkit::ModelSpec& g = globe.models.emplace_back();
  g.name = "globe";
  g.groups.push_back({"globe", {std::move(sphere)}});
  emitModel(package, kGlobeModelFile, globe, write);
  // The ring: a flat band round the rim, facing the viewer along +z.
  testkit::ModelMesh ring;
  // Each step adds an inner and an outer vertex, so even indices lie at radius 100 and odd ones at
  // 104. The strip below joins vertices i and i + 1 to the next pair, i + 2 and i + 3; the extra
  // step at k = 48 closes the ring.
  for (int k = 0; k <= kSegments; ++k)
    for (float r : {kRadius, kRadius * 1.04f}) {
      const double a = 2.0 * kPi * k / kSegments;
      ModelVertex v;
      v.x = static_cast<float>(std::cos(a)) * r, v.y = static_cast<float>(std::sin(a)) * r;
      v.argb = 0xC0FFFFFFu;
      ring.vertices.push_back(v);
    }
  for (int k = 0; k < kSegments; ++k) {
    const auto i = static_cast<uint16_t>(2 * k);
    ring.indices.insert(ring.indices.end(), {i, static_cast<uint16_t>(i + 2), static_cast<uint16_t>(i + 1),
                                             static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2),
                                             static_cast<uint16_t>(i + 3)});
  }
  testkit::ModelObjectSpec rim;
  testkit::ModelSpec& r = rim.models.emplace_back();
  r.name = "globering";
  r.groups.push_back({"ring", {std::move(ring)}});
  emitModel(package, kGlobeRingFile, rim, write);
}

// Reads and checks all tables first, then writes the body, the heads, the hair and last the
// textures. Triangle counts are gathered while the models are built, and the budget is tested once
// all are known.
void writePlayers(const fs::path& root, const FileWriter& write) {
  const Sources s = readSources(root);
  checkCoverage(root, s);
  const std::vector<uint8_t> package = testkit::writeRenderMethodPackage();
  auto emit = [&](const std::string& name, const testkit::ModelObjectSpec& spec) { emitModel(package, name, spec, write); };
  // The model's name alone decides its palette: 51 matrices for "m228", 26 otherwise. Body, head
  // and hair are judged each by its own name, so renaming a head in people/levels.csv also decides
  // whether its jaw can move.
  auto palette = [](const std::string& model) { return model.find("m228") != std::string::npos ? 51u : 26u; };
  // The body: one model per level, the nearest first, as the scene's four body parts take them in turn.
  testkit::ModelObjectSpec body;
  std::vector<size_t> triangles;
  for (const Level& l : s.levels) {
    body.models.push_back(bodyModel(s, l, l.body, palette(l.body)));
    triangles.push_back(bodyTriangles(body.models.back()));
  }
  emit(kBodyFile, body);
  // Heads and hair: three levels each; the farthest body level draws the last of them.
  auto headLevel = [&](size_t level) { return std::min(level, size_t{2}); };
  std::vector<size_t> headTriangles(s.levels.size(), 0), hairTriangles(s.levels.size(), 0);
  for (const Head& h : s.heads) {
    testkit::ModelObjectSpec o;
    for (size_t i = 0; i < 3; ++i) o.models.push_back(headModel(s, h, s.levels[i], s.levels[i].head, palette(s.levels[i].head)));
    for (size_t i = 0; i < s.levels.size(); ++i)
      headTriangles[i] = std::max(headTriangles[i], testkit::modelTriangles(o.models[headLevel(i)]));
    emit(named(kHeadFormat, h.id), o);
  }
  for (const Hair& h : s.hair) {
    testkit::ModelObjectSpec o;
    for (size_t i = 0; i < 3; ++i) o.models.push_back(hairModel(s, h, s.levels[i], s.levels[i].hair, palette(s.levels[i].hair)));
    for (size_t i = 0; i < s.levels.size(); ++i)
      hairTriangles[i] = std::max(hairTriangles[i], testkit::modelTriangles(o.models[headLevel(i)]));
    emit(named(kHairFormat, h.id), o);
  }
  const size_t high = triangles.front() + headTriangles.front() + hairTriangles.front();
  const size_t slow = triangles.back() + headTriangles.back() + hairTriangles.back();
  // A count equal to the budget is refused as well; it has to stay below.
  if (high >= kHighTriangleBudget || slow >= kSlowTriangleBudget)
    throw std::runtime_error("people/levels.csv: a player draws " + std::to_string(high) + " triangles at the nearest level and " +
                             std::to_string(slow) + " at the farthest, the budgets are " + std::to_string(kHighTriangleBudget) +
                             " and " + std::to_string(kSlowTriangleBudget));
  // The textures the head words name.
  const uint32_t beard = s.hairColours.begin()->second;
  // Each head gets five files, one for each style from 0 to 4.
  for (const Head& h : s.heads)
    for (int style = 0; style <= 4; ++style) write(named(kFaceTextureFormat, h.id, style), faceFile(h, style, beard));
  for (const auto& [colour, rgb] : s.hairColours) write(named(kHairTextureFormat, colour), hairFile(rgb));
}

}  // namespace people
