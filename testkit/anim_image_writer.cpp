/*
 * Lays out animation objects (pose, matrices, evaluator, skeleton, clips) in the single data
 * section of an object image. Record writers append typed fields to a Writer and return the offset
 * at which their record starts, which other records can then store as a pointer or exportAt can
 * publish under a name. Each public builder hands a fill function to twoPass, which runs it twice
 * because stored pointers depend on where the section finally lies. The DOF helpers fix the body's
 * numbering once, so that the pose template, its map and the clips agree on where a joint is kept.
 */
#include "testkit/anim_image_writer.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "testkit/object_image_writer.h"

namespace testkit {

namespace {

constexpr int kBodyJoints = 51;
// Four floats each, 268 in all: 51 rotations plus 16 translations (the root's and those of the 15
// face joints).
constexpr int kBodyVectors = 67;
constexpr char kInfoAsset[] = "QvglAnim::ObjectInfo_0";
constexpr char kAnimAsset[] = "QvglAnim::Animation_0";
constexpr char kSkeletonAsset[] = "QvglAnim::Skeleton_0";

// One section's data with the items that type it, written field by field. Pointer fields are image
// offsets, so the section's place in the image (base) must be known: images are laid out twice, the
// first time to learn it.
struct Writer {
  EboBuilder& b;
  // 0 on the first pass, the learned offset on the second.
  uint32_t base;
  std::vector<uint8_t> d;
  std::vector<EboItem> items;

  uint32_t here() const { return static_cast<uint32_t>(d.size()); }
  // A field that directly follows one of the same type and size extends that item instead of
  // opening a new one: three f32 calls in a row leave one item with stride 4 and count 3. The
  // offset is taken before the bytes go in, as the test for adjacency needs the field's start.
  void add(const std::string& type, uint32_t size, const void* bytes) {
    const uint32_t at = here();
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    d.insert(d.end(), p, p + size);
    if (!items.empty() && items.back().type == type && items.back().stride == static_cast<int32_t>(size) &&
        items.back().at + items.back().count * size == at) {
      ++items.back().count;
      return;
    }
    items.push_back({type, 1, static_cast<int32_t>(size), at, 0});
  }
  void i8(uint8_t v) { add("i8", 1, &v); }
  void i16(uint16_t v) { add("i16", 2, &v); }
  void i32(uint32_t v) { add("i32", 4, &v); }
  void f32(float v) { add("f32", 4, &v); }
  // A pointer to a place in this section (0 for none).
  void ptr(uint32_t local) {
    const uint32_t v = local != 0 ? base + local : 0;
    add("ptr", 4, &v);
  }
  void str(const std::string& text) {
    const uint32_t v = b.str(text);
    add("String", 4, &v);
  }
  // Twenty bytes: two strings, then three zero words. The type goes before the name, while
  // AnimEvaluatorSpec keeps its pairs as {name, type}.
  void slot(const std::string& type, const std::string& name) {
    const uint32_t v[5] = {b.str(type), b.str(name), 0, 0, 0};
    add("ExternalVariable", 20, v);
  }
  // Alignment counts from the start of the section. The filler goes through i8 so that an item
  // covers it as well.
  void align(uint32_t n) {
    while (d.size() % n) i8(0);
  }
  void finish(EboBuilder& out) {
    EboSection s;
    s.data = d;
    s.items = items;
    out.sections.push_back(s);
  }
};

// Builds an image whose single section is written by fill (called twice).
std::vector<uint8_t> twoPass(const std::function<void(Writer&, EboBuilder&)>& fill) {
  uint32_t base = 0;
  for (int pass = 0; pass < 2; ++pass) {
    // A new builder for each pass keeps the strings, imports and exports of the first pass out of
    // the second. Fill must write the same fields both times, or the learned base no longer holds.
    EboBuilder b;
    Writer w{b, base, {}, {}};
    fill(w, b);
    w.align(4);
    w.finish(b);
    std::vector<uint8_t> image = b.build();
    if (pass == 1) {
      // Every pointer of this pass was made with base, so an image whose section lies elsewhere is
      // refused rather than returned.
      if (b.dataOffset(0) != base) throw std::runtime_error("anim image: section moved between passes");
      return image;
    }
    base = b.dataOffset(0);
  }
  return {};
}

void exportAt(EboBuilder& b, const std::string& name, const char* asset, uint32_t at) {
  // The 0 beside the offset is the index of the only section twoPass writes.
  b.exports.push_back({name, 0, asset, {0, at}});
}

// Object information block: a layout record with S string fields, no children.
uint32_t infoBlock(Writer& w, uint32_t templ, uint32_t size, uint16_t length, uint16_t repeatSize,
                   uint16_t repeatCount, const std::vector<uint16_t>& strings) {
  // The fixed part takes 32 bytes and the 16-bit string offsets, counted from the template's
  // start, follow it. The size is stored in 32 bits and again in 16, so it must stay below 65536
  // for the two to agree.
  w.align(4);
  const uint32_t at = w.here();
  w.i8(1);
  w.i8(0);
  w.i16(0);
  w.ptr(templ);
  w.i32(0);
  w.i32(size);
  w.i16(static_cast<uint16_t>(size));
  w.i16(length);
  w.i16(repeatSize);
  w.i16(repeatCount);
  w.i16(static_cast<uint16_t>(strings.size()));
  w.i16(0);
  w.i16(0);
  w.i16(0);
  for (uint16_t s : strings) w.i16(s);
  return at;
}

// A start and a count; low fills the bottom seven bits of the word that packs the count.
struct MaskRun {
  uint16_t first, count;
  uint8_t low;
};

// Writes a count word, a running end index for each list, then the runs of all lists back to back.
// A list's runs lie between the previous end and its own, so an empty list repeats the end before
// it. The body's lists hold 3, 2, 0, 1 and 4 runs: the first word is (5 << 1) | 1 = 11 and the
// ends are 3, 5, 5, 6, 10.
uint32_t dofMask(Writer& w, const std::vector<std::vector<MaskRun>>& lists, bool shared) {
  w.align(4);
  const uint32_t at = w.here();
  w.i16(static_cast<uint16_t>((lists.size() << 1) | (shared ? 1 : 0)));
  w.i16(0);
  uint16_t end = 0;
  for (const auto& l : lists) {
    end = static_cast<uint16_t>(end + l.size());
    w.i16(end);
  }
  for (const auto& l : lists)
    for (const MaskRun& r : l) {
      w.i16(r.first);
      // The count gets the upper nine bits, so it can reach 511; a count of 40 with low 0 packs to
      // 5120.
      w.i16(static_cast<uint16_t>((r.count << 7) | (r.low & 0x7F)));
    }
  w.align(4);
  return at;
}

// rotation is an index into the pose's DOF floats. translation is one too when the builders set
// flags to 0x78; with 0x08 it is an index into the map's constants.
struct BoneRecord {
  uint8_t flags;
  uint16_t rotation, translation;
};

// Pose DOF map; returns its offset.
uint32_t poseMap(Writer& w, uint16_t vectors, const std::vector<float>& constants, const std::vector<BoneRecord>& bones,
                 const std::vector<uint16_t>& mirror, const std::vector<uint16_t>& runs, uint32_t mask) {
  // The arrays are written first because the record at the end stores their offsets. The returned
  // offset is that of the record, not of the start of the constants.
  w.align(16);
  const uint32_t constAt = w.here();
  for (float f : constants) w.f32(f);
  const uint32_t bonesAt = w.here();
  for (const BoneRecord& r : bones) {
    w.i8(r.flags);
    w.i8(0);
    w.i16(0xFFFF);
    w.i16(r.rotation);
    w.i16(r.translation);
  }
  const uint32_t mirrorAt = w.here();
  for (uint16_t m : mirror) w.i16(m);
  const uint32_t runsAt = w.here();
  for (uint16_t r : runs) w.i16(r);
  w.align(4);
  const uint32_t at = w.here();
  w.i16(0);
  w.i16(vectors);
  w.i16(static_cast<uint16_t>(runs.size()));
  w.i16(0);
  // With no constants, constAt would equal bonesAt and point at the bone records, so null is
  // stored.
  w.ptr(constants.empty() ? 0 : constAt);
  w.ptr(bonesAt);
  w.ptr(mirrorAt);
  w.ptr(runsAt);
  w.ptr(mask);
  return at;
}

// A runtime pose template (header with its map, then the DOF floats) and its information block.
uint32_t poseObject(Writer& w, uint32_t map, const std::vector<float>& dofs) {
  // The header is 16 bytes, so the body's 268 floats give a size of 1088. The template is stored
  // whole: length equals size and there is no repeat.
  w.align(16);
  const uint32_t templ = w.here();
  w.i32(0);
  w.i32(0);
  w.i32(0);
  w.ptr(map);
  for (float f : dofs) w.f32(f);
  const uint32_t size = 16 + 4 * static_cast<uint32_t>(dofs.size());
  return infoBlock(w, templ, size, static_cast<uint16_t>(size), 0, 0, {});
}

// A matrices object: a 64-byte header, then one matrix per bone, all zero.
uint32_t matricesObject(Writer& w, int bones) {
  // Only 20 zero bytes are stored for the whole object. The length covers 16 of them, and a
  // one-byte repeat counted size - 16 times accounts for the rest: 51 bones give a size of 64 + 64
  // * 51 = 3328 and a count of 3312.
  w.align(16);
  const uint32_t templ = w.here();
  for (int i = 0; i < 5; ++i) w.i32(0);
  const uint32_t size = 64 + 64 * static_cast<uint32_t>(bones);
  return infoBlock(w, templ, size, 16, 1, static_cast<uint16_t>(size - 16), {});
}

// An evaluator template (header, parameter slots, private state) and its information block; the
// accessor and evaluate words are imports.
uint32_t evaluatorObject(Writer& w, EboBuilder& b, const AnimEvaluatorSpec& spec) {
  w.align(16);
  const uint32_t templ = w.here();
  const uint32_t params = static_cast<uint32_t>(spec.params.size());
  w.i32(0);
  w.i32(0);
  w.i32(params);
  // An import records here() before its word is written. With the two lines swapped it would name
  // the next field, four bytes further on.
  b.imports.push_back({"QvglAnim::Evaluator::GetExternalVariable", 0, "", {{0, w.here()}}});
  w.ptr(0);
  b.imports.push_back({spec.type + "_Evaluate", 0, "", {{0, w.here()}}});
  w.ptr(0);
  w.i32(0);
  std::vector<uint16_t> strings;
  for (uint32_t i = 0; i < params; ++i) {
    // Each slot starts with its two strings, and the slots start after the 24-byte header, so
    // parameter 1 adds the offsets 44 and 48.
    strings.push_back(static_cast<uint16_t>(24 + 20 * i));
    strings.push_back(static_cast<uint16_t>(28 + 20 * i));
    w.slot(spec.params[i].second, spec.params[i].first);
  }
  // State is written in whole words; stateBytes is rounded down to a multiple of 4 here and in
  // size alike. The default spec gives 24 + 100 + 512 = 636 bytes.
  for (uint32_t i = 0; i < spec.stateBytes / 4; ++i) w.i32(0);
  const uint32_t size = 24 + 20 * params + (spec.stateBytes / 4) * 4;
  return infoBlock(w, templ, size, static_cast<uint16_t>(size), 0, 0, strings);
}

// A raw animation: keys x rotations (4 floats) at rotDofs, keys x translations (3 floats) at transDofs.
uint32_t rawClip(Writer& w, int keys, const std::vector<uint16_t>& rotDofs, const std::vector<uint16_t>& transDofs,
                 const std::function<void(int key, int channel, float out[4])>& rotation,
                 const std::function<void(int key, int channel, float out[3])>& translation, bool loop) {
  // One DOF index per channel, rotations before translations, in the order of the channel numbers
  // handed to the callbacks.
  w.align(4);
  const uint32_t table = w.here();
  for (uint16_t d : rotDofs) w.i16(d);
  for (uint16_t d : transDofs) w.i16(d);
  w.align(16);
  const uint32_t at = w.here();
  w.str("QvglAnim::RawAnim_0");
  w.ptr(0);
  w.i16(0);
  // The last frame is an index, one less than the key count, so a clip needs at least one key.
  w.i16(static_cast<uint16_t>(keys - 1));
  w.ptr(0);
  w.ptr(table);
  w.i16(static_cast<uint16_t>(keys));
  w.i16(static_cast<uint16_t>(rotDofs.size()));
  w.i16(static_cast<uint16_t>(transDofs.size()));
  w.i16(0);
  w.i16(0);
  w.i16(0);
  w.i32(0);
  w.i8(loop ? 1 : 0);
  for (int i = 0; i < 11; ++i) w.i8(0);
  // The header above is 48 bytes, which keeps the samples on a 16-byte boundary. Rotation c of key
  // k lies 16 * (k * rotDofs.size() + c) bytes into them, and the rotations of all keys come
  // before the first translation.
  for (int k = 0; k < keys; ++k)
    for (size_t c = 0; c < rotDofs.size(); ++c) {
      float q[4];
      rotation(k, static_cast<int>(c), q);
      for (float f : q) w.f32(f);
    }
  for (int k = 0; k < keys; ++k)
    for (size_t c = 0; c < transDofs.size(); ++c) {
      float t[3];
      translation(k, static_cast<int>(c), t);
      for (float f : t) w.f32(f);
    }
  return at;
}

// A root track with a constant facing, moving a fixed step per key from the origin.
uint32_t rootClip(Writer& w, int samples, uint16_t facing, int16_t stepX = 0, int16_t stepZ = 0) {
  w.align(4);
  const uint32_t at = w.here();
  w.str("QvglAnim::RootAnim_0");
  w.ptr(0);
  w.i16(0);
  w.i16(static_cast<uint16_t>(samples - 1));
  w.f32(1.0f);
  w.f32(1.0f);
  w.i16(static_cast<uint16_t>(samples));
  w.i16(0);
  for (int i = 0; i < samples; ++i) {
    // Positions are cut to 16 bits, negative ones in two's complement: a step of -3 gives 0xFFFA
    // at sample 2. The x, z pairs come first and the facings follow as an array of their own.
    w.i16(static_cast<uint16_t>(stepX * i));
    w.i16(static_cast<uint16_t>(stepZ * i));
  }
  for (int i = 0; i < samples; ++i) w.i16(facing);
  w.align(4);
  return at;
}

uint32_t skeletonRecord(Writer& w, const std::vector<AnimJoint>& joints) {
  const std::vector<float> world = animWorldMatrices(joints);
  w.align(16);
  const uint32_t at = w.here();
  const uint32_t n = static_cast<uint32_t>(joints.size());
  // Worked out ahead because the header points past the matrices: 64 bytes of header, then 64 per
  // joint. A field added to the header changes this sum.
  const uint32_t parents = at + 64 + 64 * n;
  w.i32(0);
  w.i32(0);
  w.i16(0);
  w.i16(static_cast<uint16_t>(n));
  w.ptr(parents);
  for (int i = 0; i < 12; ++i) w.i32(0);
  for (uint32_t j = 0; j < n; ++j) {
    // Inverse of a rigid world matrix: the transposed rotation, the translation turned back.
    const float* m = &world[16 * j];
    float inv[16] = {};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) inv[4 * r + c] = m[4 * c + r];
    // Reads the transposed rotation from inv, so it has to follow the loop above. Without
    // rotation, a joint at (1, 2, 3) gets the last row (-1, -2, -3).
    for (int c = 0; c < 3; ++c) inv[12 + c] = -(m[12] * inv[c] + m[13] * inv[4 + c] + m[14] * inv[8 + c]);
    inv[15] = 1.0f;
    for (float f : inv) w.f32(f);
  }
  // A parent of -1 is stored as 0xFFFF.
  for (const AnimJoint& j : joints) w.i16(static_cast<uint16_t>(static_cast<int16_t>(j.parent)));
  w.align(4);
  return at;
}

// Where the body's runtime pose keeps a joint's rotation and translation (DOF index; 0xFFFF when the
// translation is a constant).
uint16_t bodyRotationDof(int j) {
  // Blocks of four floats: the root's rotation at 0 and its translation at 4, joints 1-25 from 8
  // to 107, the face's rotations from 108 to 167, its translations from 168 to 227 and the hands
  // from 228 to 267.
  if (j == 0) return 0;
  if (j <= 25) return static_cast<uint16_t>(8 + 4 * (j - 1));
  if (j <= 40) return static_cast<uint16_t>(108 + 4 * (j - 26));
  return static_cast<uint16_t>(228 + 4 * (j - 41));
}
uint16_t bodyTranslationDof(int j) {
  if (j == 0) return 4;
  if (j >= 26 && j <= 40) return static_cast<uint16_t>(168 + 4 * (j - 26));
  return 0xFFFF;
}
// Constant translations: joints 1-25, then 41-50.
uint16_t bodyConstantTranslation(int j) {
  // An index into the constants, not the DOFs, meant only for joints where bodyTranslationDof
  // answers 0xFFFF. Joint 25 is at 96 and joint 41 at 100, so the list has no gap;
  // buildBodyAnimImage fills it in this order.
  return static_cast<uint16_t>(j <= 25 ? 4 * (j - 1) : 100 + 4 * (j - 41));
}

void bodyClip(Writer& w, EboBuilder& b, const std::vector<AnimJoint>& joints, const AnimClip& clip) {
  // A posed clip animates the body part only (joints 0-25 and the pelvis's place): the face and the
  // hands are other evaluators' parts.
  const bool posed = !clip.bodyKeys.empty();
  // The DOF lists and the joint lists grow in step, so a channel number in the callbacks below
  // leads back to its joint.
  std::vector<uint16_t> rot, trans;
  std::vector<int> rotJoint, transJoint;
  for (int j = 0; j < (posed ? 26 : kBodyJoints); ++j) {
    rot.push_back(bodyRotationDof(j));
    rotJoint.push_back(j);
    if (bodyTranslationDof(j) != 0xFFFF) {
      trans.push_back(bodyTranslationDof(j));
      transJoint.push_back(j);
    }
  }
  const int keys = posed ? static_cast<int>(clip.bodyKeys.size()) : clip.keys;
  const uint32_t at = rawClip(
      w, keys, rot, trans,
      [&](int k, int c, float q[4]) {
        const int j = rotJoint[static_cast<size_t>(c)];
        if (posed && j < 26) {
          std::memcpy(q, clip.bodyKeys[static_cast<size_t>(k)].rotation[j], 16);
          return;
        }
        std::memcpy(q, joints[static_cast<size_t>(j)].rotation, 16);
        if (c == 0 && clip.turn != 0.0f) {
          // Half the angle, as a quaternion takes it: key k has turned by 2 * pi * turn * k. A
          // turn of 0.25 gives pi / 4 at key 1 and the quaternion (0, 0.707, 0, 0.707), a quarter
          // turn about y.
          const float h = 3.14159265f * clip.turn * static_cast<float>(k);
          q[0] = 0.0f;
          q[1] = std::sin(h);
          q[2] = 0.0f;
          q[3] = std::cos(h);
        }
      },
      [&](int k, int c, float t[3]) {
        const int j = transJoint[static_cast<size_t>(c)];
        // Joint 0 is the only translation channel of a posed clip, so the copy below serves clips
        // without body keys.
        if (posed && j == 0) {
          std::memcpy(t, clip.bodyKeys[static_cast<size_t>(k)].pelvis, 12);
          return;
        }
        std::memcpy(t, joints[static_cast<size_t>(j)].translation, 12);
      },
      false);
  exportAt(b, clip.name, kAnimAsset, at);
  // The root track gets as many samples as the clip has keys, so both end on the same frame.
  if (clip.withRoot) exportAt(b, clip.name + ".root", kAnimAsset, rootClip(w, keys, clip.facing, clip.stepX, clip.stepZ));
}

// The body layout indexes joints by fixed numbers up to 50, so a list of another length is
// refused. A parent of -1 passes, and joint 0 can have no other kind than a negative one.
void checkBody(const std::vector<AnimJoint>& joints) {
  if (joints.size() != kBodyJoints) throw std::runtime_error("anim image: a body has 51 joints");
  for (size_t j = 0; j < joints.size(); ++j)
    if (joints[j].parent >= static_cast<int>(j)) throw std::runtime_error("anim image: a parent must come first");
}

}  // namespace

// One forward pass: a joint's local matrix is multiplied by its parent's finished world matrix, so
// parents must have smaller indices than their children. The translation sits in the last row
// (12-14), and the rotations are taken to be unit quaternions.
std::vector<float> animWorldMatrices(const std::vector<AnimJoint>& joints) {
  std::vector<float> world(16 * joints.size());
  for (size_t j = 0; j < joints.size(); ++j) {
    const float* q = joints[j].rotation;
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    float local[16] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                       2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                       2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
                       joints[j].translation[0], joints[j].translation[1], joints[j].translation[2], 1};
    float* out = &world[16 * j];
    const int p = joints[j].parent;
    if (p < 0) {
      std::memcpy(out, local, sizeof local);
      continue;
    }
    const float* pm = &world[16 * static_cast<size_t>(p)];
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        out[4 * r + c] = local[4 * r] * pm[c] + local[4 * r + 1] * pm[4 + c] + local[4 * r + 2] * pm[8 + c] +
                         local[4 * r + 3] * pm[12 + c];
  }
  return world;
}

// These layouts have to match the writers above field for field. RawAnim_0, for example, is 48
// bytes with its 12-byte header, just what rawClip writes before the samples; a change on one side
// needs the same change on the other.
std::string animTypeText() {
  return R"(// Types of the animation objects: the records the images hold, the graph objects built from them and
// the evaluator kinds the runtime publishes. Pointer fields are 32-bit image offsets.
QvglAnim::Animation_0 { String type; ptr info; i16 unused; i16 lastFrame; }
QvglAnim::RawAnim_0 { QvglAnim::Animation_0 header; ptr keyTimes; ptr dofTable; i16 keys; i16 groups[5]; i32 unused; i8 loop; pad rest[11]; }
QvglAnim::RootAnim_0 { QvglAnim::Animation_0 header; f32 rate; f32 scale; i16 samples; i16 unused; }
QvglAnim::Skeleton_0 { i32 unused[2]; i16 unused2; i16 boneCount; ptr parents; i32 rest[12]; }
QvglAnim::DofMask_0 { i16 lists; i16 unused; }
QvglAnim::PoseDofMap_0 { i16 unused; i16 vectors; i16 runs; i16 unused2; ptr constants; ptr bones; ptr mirror; ptr runCodes; ptr defaultMask; }
QvglAnim::Pose_0 { i32 link; i32 info; i32 unused; ptr map; }
QvglAnim::ObjectInfo_0 { i8 flags; i8 unused; i16 children; ptr template; i32 word; i32 size; i16 own; i16 length; i16 repeatSize; i16 repeatCount; i16 strings; i16 selfPointers; i16 skipped; i16 childSlots; }
QvglAnim::Evaluator_0 { i32 link; i32 info; i32 params; ptr accessor; ptr evaluate; i32 flags; }
QvglAnim::RawAnimEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[5]; }
QvglAnim::SkelDeltaAnimEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[5]; }
QvglAnim::PoseToMatricesEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[5]; }
QvglAnim::SkelMatricesEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[4]; }
QvglAnim::RootPosEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[4]; }
QvglAnim::RootFacingEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[4]; }
QvglAnim::BlendAnimsEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[5]; }
QvglAnim::BlendPosesEval_0 { QvglAnim::Evaluator_0 header; ExternalVariable params[5]; }
)";
}

std::vector<uint8_t> buildBodyAnimImage(const std::vector<AnimJoint>& joints, const AnimEvaluatorSpec& evaluator,
                                        const std::vector<AnimClip>& extraClips) {
  checkBody(joints);
  return twoPass([&](Writer& w, EboBuilder& b) {
    // Default mask: rotations, translations, every bone, every run.
    const uint32_t mask = dofMask(w,
                                  {{{0, 1, 0}, {8, 40, 0}, {228, 10, 0}},
                                   {{4, 1, 7}, {168, 15, 7}},
                                   {},
                                   {{0, kBodyJoints, 0}},
                                   {{0, 1, 0}, {1, 25, 0}, {2, 15, 0}, {3, 10, 0}}},
                                  true);
    std::vector<float> constants;
    // Four floats a joint, the fourth being 1: joints 1-25 fill 0-99 and the hands 100-139, as
    // bodyConstantTranslation expects.
    for (int j = 1; j <= 25; ++j)
      for (int c = 0; c < 4; ++c) constants.push_back(c < 3 ? joints[static_cast<size_t>(j)].translation[c] : 1.0f);
    for (int j = 41; j <= 50; ++j)
      for (int c = 0; c < 4; ++c) constants.push_back(c < 3 ? joints[static_cast<size_t>(j)].translation[c] : 1.0f);
    std::vector<BoneRecord> bones;
    for (int j = 0; j < kBodyJoints; ++j) {
      const bool movesItself = bodyTranslationDof(j) != 0xFFFF;
      bones.push_back({static_cast<uint8_t>(movesItself ? 0x78 : 0x08), bodyRotationDof(j),
                       movesItself ? bodyTranslationDof(j) : bodyConstantTranslation(j)});
    }
    // Mirror pairs: the arms (6-11 and 12-17), the legs (18-21 and 22-25) and the hands.
    std::vector<uint16_t> mirror(kBodyVectors);
    // Indexed by vector but holding DOF indices, hence the factor 4. Each vector starts as its own
    // mirror, and those never paired stay so.
    for (int v = 0; v < kBodyVectors; ++v) mirror[static_cast<size_t>(v)] = static_cast<uint16_t>(4 * v);
    auto pair = [&](int a, int b2) {
      mirror[static_cast<size_t>(a)] = static_cast<uint16_t>(4 * b2);
      mirror[static_cast<size_t>(b2)] = static_cast<uint16_t>(4 * a);
    };
    // Joint j of 1-25 has vector j + 1, so 7 + k and 13 + k are joints 6 + k and 12 + k. The hands
    // start at vector 228 / 4 = 57, which pairs joints 41-45 with 46-50.
    for (int k = 0; k < 6; ++k) pair(7 + k, 13 + k);
    for (int k = 0; k < 4; ++k) pair(19 + k, 23 + k);
    for (int k = 0; k < 5; ++k) pair(57 + k, 62 + k);
    // Runs (constant stream bit 2: translation): the root, the spine and limbs, the face, the hands.
    const std::vector<uint16_t> runs = {static_cast<uint16_t>((6 << 3) | (1 << 6)),
                                        static_cast<uint16_t>(4 | (6 << 3) | (25 << 6)),
                                        static_cast<uint16_t>((6 << 3) | (15 << 6)),
                                        static_cast<uint16_t>(4 | (6 << 3) | (10 << 6))};
    const uint32_t map = poseMap(w, kBodyVectors, constants, bones, mirror, runs, mask);
    std::vector<float> dofs(4 * kBodyVectors, 0.0f);
    for (int j = 0; j < kBodyJoints; ++j) {
      // The template starts in the bind pose; joints with constant translations have only a
      // rotation to fill in.
      std::memcpy(&dofs[bodyRotationDof(j)], joints[static_cast<size_t>(j)].rotation, 16);
      if (bodyTranslationDof(j) != 0xFFFF) {
        std::memcpy(&dofs[bodyTranslationDof(j)], joints[static_cast<size_t>(j)].translation, 12);
        dofs[bodyTranslationDof(j) + 3u] = 1.0f;
      }
    }
    exportAt(b, ".Pose", kInfoAsset, poseObject(w, map, dofs));
    exportAt(b, ".MatricesObject", kInfoAsset, matricesObject(w, kBodyJoints));
    exportAt(b, ".AnimEvaluator", kInfoAsset, evaluatorObject(w, b, evaluator));
    bodyClip(w, b, joints, AnimClip{"AAAAAA", 2, 0.0f, true, 16384});
    for (const AnimClip& c : extraClips) bodyClip(w, b, joints, c);
  });
}

std::vector<uint8_t> buildClipImage(const std::vector<AnimJoint>& joints, const std::vector<AnimClip>& clips) {
  checkBody(joints);
  return twoPass([&](Writer& w, EboBuilder& b) {
    for (const AnimClip& c : clips) bodyClip(w, b, joints, c);
  });
}

// Takes a list of any length, but parents must still precede their children for animWorldMatrices.
std::vector<uint8_t> buildSkeletonImage(const std::vector<AnimJoint>& joints, const std::string& exportName) {
  return twoPass([&](Writer& w, EboBuilder& b) { exportAt(b, exportName, kSkeletonAsset, skeletonRecord(w, joints)); });
}

std::vector<uint8_t> buildFlagImage(const std::vector<AnimJoint>& joints, int frames, const AnimEvaluatorSpec& evaluator) {
  const uint16_t n = static_cast<uint16_t>(joints.size());
  return twoPass([&](Writer& w, EboBuilder& b) {
    // The bone count goes into nine bits here and into the bits from 6 up of the run code below,
    // so a chain can have at most 511 bones.
    const uint32_t mask = dofMask(w, {{{0, n, 0}}, {}, {}, {{0, n, 0}}, {{0, n, 0}}}, true);
    std::vector<float> constants;
    std::vector<BoneRecord> bones;
    std::vector<uint16_t> mirror;
    for (uint16_t j = 0; j < n; ++j) {
      for (int c = 0; c < 4; ++c) constants.push_back(c < 3 ? joints[j].translation[c] : 1.0f);
      // The two indices are equal but belong to different arrays: the rotation is in the pose's
      // DOFs, the translation in the constants.
      bones.push_back({0x08, static_cast<uint16_t>(4 * j), static_cast<uint16_t>(4 * j)});
      mirror.push_back(static_cast<uint16_t>(4 * j));
    }
    const uint32_t map = poseMap(w, n, constants, bones, mirror, {static_cast<uint16_t>(4 | (6 << 3) | (n << 6))}, mask);
    std::vector<float> dofs;
    for (const AnimJoint& j : joints) dofs.insert(dofs.end(), j.rotation, j.rotation + 4);
    exportAt(b, ".FlagPose", kInfoAsset, poseObject(w, map, dofs));
    exportAt(b, ".FlagMatricesObject", kInfoAsset, matricesObject(w, n));
    exportAt(b, ".FlagAnimEvaluator", kInfoAsset, evaluatorObject(w, b, evaluator));
    exportAt(b, ".FlagSkeleton", kSkeletonAsset, skeletonRecord(w, joints));
    std::vector<uint16_t> rot;
    for (uint16_t j = 0; j < n; ++j) rot.push_back(static_cast<uint16_t>(4 * j));
    // A wave running down the chain: each bone swings about y by up to 0.02 turns.
    const uint32_t flag = rawClip(
        w, frames, rot, {},
        [&](int k, int c, float q[4]) {
          // Dividing by frames - 1 puts the last key a whole cycle after the first, so the loop
          // closes without a jump; frames must be at least 2. Each bone is a seventh of a cycle
          // ahead of the one before.
          const float phase = 6.2831853f * (static_cast<float>(k) / static_cast<float>(frames - 1) +
                                            static_cast<float>(c) / 7.0f);
          const float h = 3.14159265f * 0.02f * std::sin(phase);
          q[0] = 0.0f;
          q[1] = std::sin(h);
          q[2] = 0.0f;
          q[3] = std::cos(h);
        },
        [](int, int, float*) {}, true);
    exportAt(b, "Flag", kAnimAsset, flag);
  });
}

}  // namespace testkit
