/*
 * Reads masks, pose DOF maps and skeletons in place from loaded bytes, and blends poses over the
 * runs a mask selects. Each Bind clears its output, checks the record's tables, and fills the
 * output as its last step, so a failed bind leaves an empty view. A bone lookup goes from
 * GetBone's record to a DOF or constant index, which is checked again before floats are copied
 * from the pose, the constants or the built-in defaults. For a blend, ResetForBlend prepares the
 * target and AddWeighted then adds each source pose using the same mask.
 */
#include "qvgl/anim/pose.h"

#include <cstring>

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;
using QvglCore::LoadF;

namespace {

const float kScaleDefault[4] = {1, 1, 1, 1};
const float kRotationDefault[4] = {0, 0, 0, 1};
// The fourth component is 1; ResetForBlend also uses this vector as the start value for lists 1
// and 2.
const float kTranslationDefault[4] = {0, 0, 0, 1};

}  // namespace

// ---- DOF masks ----

int32_t DofMask::Bind(const void* maskIn, size_t room, DofMask* out) {
  *out = DofMask();
  // A mask is a 16-bit head, two bytes not read here, one 16-bit end per list, then runs of four
  // bytes. A head of 7 means three lists with the shared flag set; ends of 2, 2 and 5 make list 1
  // empty and need 4 + 6 + 20 = 30 bytes.
  const uint8_t* mask = static_cast<const uint8_t*>(maskIn);
  if (mask == nullptr || room < 4) return kPoseDamaged;
  uint16_t head = Load16(mask);
  uint32_t lists = head >> 1;
  if (room < 4 + 2ull * lists) return kPoseDamaged;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < lists; ++i) {
    uint32_t end = Load16(mask + 4 + 2 * i);
    // Ends are cumulative and may repeat but not fall, otherwise the subtraction in GetList would
    // wrap to a huge count.
    if (end < previous) return kPoseDamaged;
    previous = end;
  }
  if (room < 4 + 2ull * lists + 4ull * previous) return kPoseDamaged;
  out->m_base = mask;
  out->m_lists = lists;
  out->m_runs = previous;
  out->m_shared = (head & 1) != 0;
  return 1;
}

void DofMask::GetList(uint32_t list, uint32_t* first, uint32_t* count) const {
  *first = 0;
  *count = 0;
  if (m_base == nullptr || list >= m_lists) return;
  // A list begins where the one before it ends, so just the ends are stored; list 0 begins at run
  // 0.
  uint32_t begin = list == 0 ? 0 : Load16(m_base + 4 + 2 * (list - 1));
  uint32_t end = Load16(m_base + 4 + 2 * list);
  *first = begin;
  *count = end - begin;
}

// The index is not checked here: it must come from a GetList range of a bound mask. The second
// word packs the count in its upper 9 bits, so 0x0187 gives a count of 3 and a low value of 7.
DofMask::Run DofMask::GetRun(uint32_t index) const {
  const uint8_t* r = m_base + 4 + 2 * m_lists + 4 * index;
  uint16_t w = Load16(r + 2);
  return Run{Load16(r), static_cast<uint16_t>(w >> 7), static_cast<uint8_t>(w & 0x7F)};
}

bool DofMask::FindRun(uint32_t list, uint32_t value, Run* out) const {
  uint32_t first = 0, count = 0;
  GetList(list, &first, &count);
  // Looks at every run until one matches, so it does not depend on the order of the runs, unlike
  // Contains.
  for (uint32_t i = first; i < first + count; ++i) {
    Run r = GetRun(i);
    if (r.first <= value && value < static_cast<uint32_t>(r.first) + r.count) {
      *out = r;
      return true;
    }
  }
  return false;
}

bool DofMask::Contains(uint32_t list, uint32_t value) const {
  uint32_t first = 0, count = 0;
  GetList(list, &first, &count);
  for (uint32_t i = first; i < first + count; ++i) {
    Run r = GetRun(i);
    // Stops at the first run that starts past the value, so the list's runs must be in ascending
    // order of first.
    if (r.first > value) return false;
    if (value < static_cast<uint32_t>(r.first) + r.count) return true;
  }
  return false;
}

// ---- Pose DOF maps ----

int32_t PoseDofMap::Bind(const DataImage& img, const void* mapIn, PoseDofMap* out) {
  *out = PoseDofMap();
  // The header is 28 bytes. An offset of 0 means no constants, bone records or default mask, while
  // the mirror and run tables are required as soon as their counts are above 0.
  const uint8_t* map = static_cast<const uint8_t*>(mapIn);
  if (!img.Holds(map, 28)) return kPoseDamaged;
  PoseDofMap m;
  m.m_vectors = Load16(map + 2);
  m.m_runCount = Load16(map + 4);
  uint32_t constants = Load32(map + 8), bones = Load32(map + 12), mirror = Load32(map + 16),
           runs = Load32(map + 20), mask = Load32(map + 24);
  if (constants != 0) {
    m.m_constants = img.At(constants, 0);
    // Constants are read as floats in place.
    if (m.m_constants == nullptr || (reinterpret_cast<uintptr_t>(m.m_constants) & 3) != 0) return kPoseDamaged;
    // No length is read from the record, so the limit is how many floats fit before the image's
    // room ends. The bone capacity below is found the same way and can exceed the body's real bone
    // count.
    m.m_constCount = static_cast<uint32_t>(img.Room(m.m_constants) / 4);
  }
  if (bones != 0) {
    m.m_bones = img.At(bones, 0);
    if (m.m_bones == nullptr) return kPoseDamaged;
    m.m_boneCap = static_cast<uint32_t>(img.Room(m.m_bones) / 8);
  }
  if (m.m_vectors > 0) {
    m.m_mirror = img.At(mirror, 2ull * m.m_vectors);
    if (m.m_mirror == nullptr) return kPoseDamaged;
    // Entries are DOF indices, not vector numbers, and a whole vector must fit behind each: with
    // 10 vectors the largest allowed entry is 36.
    for (uint32_t v = 0; v < m.m_vectors; ++v)
      if (Load16(m.m_mirror + 2 * v) + 4u > 4u * m.m_vectors) return kPoseDamaged;
  }
  if (m.m_runCount > 0) {
    m.m_runs = img.At(runs, 2ull * m.m_runCount);
    if (m.m_runs == nullptr) return kPoseDamaged;
  }
  if (mask != 0) {
    const uint8_t* p = img.At(mask, 4);
    if (p == nullptr || DofMask::Bind(p, img.Room(p), &m.m_mask) != 1) return kPoseDamaged;
  }
  // Valid tests this pointer, so it is set once all the checks have passed.
  m.m_rec = map;
  *out = m;
  return 1;
}

uint16_t PoseDofMap::RunCode(uint32_t i) const { return i < m_runCount ? Load16(m_runs + 2 * i) : 0; }

// Any component of a vector gives the same answer: DOF 13 lies in vector 3 and reads entry 3,
// which is the first DOF of the mirror vector.
bool PoseDofMap::MirrorOf(uint32_t dof, uint32_t* mirrorDof) const {
  if (dof >= DofCount()) return false;
  *mirrorDof = Load16(m_mirror + 2 * (dof / 4));
  return true;
}

// Success means the 8-byte record lies inside the image, not that the skeleton has such a bone.
// Byte 1 of the record is not read.
bool PoseDofMap::GetBone(uint32_t bone, BoneRecord* out) const {
  if (m_bones == nullptr || bone >= m_boneCap) return false;
  const uint8_t* b = m_bones + 8 * bone;
  *out = BoneRecord{b[0], Load16(b + 2), Load16(b + 4), Load16(b + 6)};
  return true;
}

// The index is returned unchecked: a part marked kNoIndex yields 65535 or slightly more, so
// callers must compare it with the range they read from.
bool PoseDofMap::DofIndex(uint32_t bone, uint32_t code, uint32_t* index) const {
  BoneRecord b;
  if (!GetBone(bone, &b)) return false;
  switch (code) {
    case kDofScaleX: case kDofScale: *index = b.scale; break;
    case kDofScaleY: *index = b.scale + 1u; break;
    case kDofScaleZ: *index = b.scale + 2u; break;
    case kDofRotation: *index = b.rotation; break;
    case kDofTransX: case kDofTranslation: *index = b.translation; break;
    case kDofTransY: *index = b.translation + 1u; break;
    case kDofTransZ: *index = b.translation + 2u; break;
    default: *index = 0; break;
  }
  return true;
}

bool PoseDofMap::ReadVector(uint32_t index, bool animated, const float* pose, const float fallback[4],
                            float out[4]) const {
  // The missing-index mark wins over the animated flag, so such a part takes its default even when
  // flagged as animated.
  if (index == kNoIndex) {
    std::memcpy(out, fallback, 16);
    return true;
  }
  if (animated) {
    if (pose == nullptr || index + 4u > DofCount()) return false;
    std::memcpy(out, pose + index, 16);
    return true;
  }
  if (index + 4u > m_constCount) return false;
  // Indices count floats but m_constants is a byte pointer, hence the factor 4; the pose pointer
  // above is already a float pointer and needs none.
  std::memcpy(out, m_constants + 4 * index, 16);
  return true;
}

bool PoseDofMap::GetBoneSqt(uint32_t bone, const float* pose, float s[4], float r[4], float t[4]) const {
  BoneRecord b;
  if (!GetBone(bone, &b)) return false;
  // Scale and translation come from the pose only when all three of their axis flags are set;
  // otherwise the whole vector is read from the constants. The chain stops at the first failure,
  // so on false the earlier outputs may already be written.
  return ReadVector(b.scale, (b.flags & 7) == 7, pose, kScaleDefault, s) &&
         ReadVector(b.rotation, (b.flags & 8) != 0, pose, kRotationDefault, r) &&
         ReadVector(b.translation, (b.flags & 0x70) == 0x70, pose, kTranslationDefault, t);
}

bool PoseDofMap::GetDefault(uint32_t bone, uint32_t code, float* out) const {
  BoneRecord b;
  if (!GetBone(bone, &b)) return false;
  // Reads one float with its own bound, as a single axis does not need the three floats after it.
  auto constant = [&](uint32_t i, float* v) {
    if (i >= m_constCount) return false;
    *v = LoadF(m_constants + 4 * i);
    return true;
  };
  switch (code) {
    case kDofScaleX: case kDofScaleY: case kDofScaleZ: {
      // A single-axis code writes out[c] and leaves the other elements alone: kDofScaleZ sets
      // out[2], so out needs room for the full vector.
      uint32_t c = code == kDofScaleX ? 0 : code == kDofScaleY ? 1 : 2;
      if (b.scale == kNoIndex) {
        out[c] = 1.0f;
        return true;
      }
      return constant(b.scale + c, out + c);
    }
    case kDofTransX: case kDofTransY: case kDofTransZ: {
      uint32_t c = code == kDofTransX ? 0 : code == kDofTransY ? 1 : 2;
      if (b.translation == kNoIndex) {
        out[c] = 0.0f;
        return true;
      }
      return constant(b.translation + c, out + c);
    }
    case kDofScale: case kDofRotation: case kDofTranslation: {
      uint16_t i = code == kDofScale ? b.scale : code == kDofRotation ? b.rotation : b.translation;
      if (i == kNoIndex) {
        const float* d = code == kDofScale ? kScaleDefault : code == kDofRotation ? kRotationDefault
                                                                                  : kTranslationDefault;
        // A scale or translation default writes three floats and leaves out[3] as it was, whereas
        // the constant path below writes four, so the caller must provide four in either case.
        std::memcpy(out, d, code == kDofRotation ? 16 : 12);
        return true;
      }
      if (i + 4u > m_constCount) return false;
      std::memcpy(out, m_constants + 4 * i, 16);
      return true;
    }
    default:
      return false;
  }
}

// ---- Skeletons ----

int32_t Skeleton::Bind(const DataImage& img, const void* skelIn, Skeleton* out) {
  *out = Skeleton();
  // A signed bone count is at byte 10 and the parent table's offset at byte 12 of a 64-byte
  // header. A count of 0 binds as an empty skeleton without reading the table.
  const uint8_t* skel = static_cast<const uint8_t*>(skelIn);
  if (!img.Holds(skel, 64)) return kPoseDamaged;
  int16_t count = static_cast<int16_t>(Load16(skel + 10));
  if (count < 0) return kPoseDamaged;
  Skeleton s;
  s.m_bones = static_cast<uint32_t>(count);
  if (count > 0) {
    s.m_parents = img.At(Load32(skel + 12), 2u * s.m_bones);
    if (s.m_parents == nullptr) return kPoseDamaged;
    for (uint32_t i = 0; i < s.m_bones; ++i) {
      int16_t p = static_cast<int16_t>(Load16(s.m_parents + 2 * i));
      // A parent must have a lower index than its child, so bone 0 must be a root and a bone
      // cannot be its own parent. The single-pass concatenation of matrices depends on this.
      if (p < -1 || p >= static_cast<int32_t>(i)) return kPoseDamaged;
    }
    // Inverse bind matrices, when present, start right after the header. A parent table in that
    // place means the skeleton has none, which is not an error.
    if (s.m_parents != skel + 64) {
      if (!img.Holds(skel + 64, 64ull * s.m_bones)) return kPoseDamaged;
      s.m_inverse = skel + 64;
    }
  }
  *out = s;
  return 1;
}

int32_t Skeleton::Parent(uint32_t bone) const {
  // An out-of-range bone gives the same -1 as a root, so the result alone does not prove that the
  // bone exists.
  if (bone >= m_bones) return -1;
  return static_cast<int16_t>(Load16(m_parents + 2 * bone));
}

bool Skeleton::InverseBind(uint32_t bone, float out[16]) const {
  if (m_inverse == nullptr || bone >= m_bones) return false;
  std::memcpy(out, m_inverse + 64 * bone, 64);
  return true;
}

// ---- Pose operations ----

bool Pose::GetBoneRotation(const PoseDofMap& map, const float* pose, uint32_t bone, float out[4]) {
  BoneRecord b;
  if (!map.GetBone(bone, &b)) return false;
  if (b.flags & 8) {
    if (b.rotation + 4u > map.DofCount()) return false;
    std::memcpy(out, pose + b.rotation, 16);
    return true;
  }
  return map.GetDefault(bone, kDofRotation, out);
}

bool Pose::SetBoneRotation(const PoseDofMap& map, float* pose, uint32_t bone, const float rotation[4]) {
  BoneRecord b;
  // A rotation that is not animated has no slot in the pose; its value lives in the map's
  // constants, which are not written here.
  if (!map.GetBone(bone, &b) || !(b.flags & 8) || b.rotation + 4u > map.DofCount()) return false;
  std::memcpy(pose + b.rotation, rotation, 16);
  return true;
}

namespace {

// The floats of a run that lie inside the pose: false when it does not fit whole.
bool RunFits(const DofMask::Run& r, uint32_t floatCount) {
  return static_cast<uint64_t>(r.first) + 4ull * r.count <= floatCount;
}

}  // namespace

void Pose::ResetForBlend(float* pose, uint32_t floatCount, const DofMask& mask) {
  uint32_t first = 0, count = 0;
  mask.GetList(0, &first, &count);
  for (uint32_t i = first; i < first + count; ++i) {
    DofMask::Run r = mask.GetRun(i);
    if (!RunFits(r, floatCount)) continue;
    // Zero rather than the identity, so that the first AddWeighted meets a dot product of 0 and
    // takes its source with the sign unchanged. That first pose then sets the hemisphere for the
    // later ones.
    std::memset(pose + r.first, 0, 16u * r.count);
  }
  for (uint32_t list = 1; list <= 2; ++list) {
    mask.GetList(list, &first, &count);
    for (uint32_t i = first; i < first + count; ++i) {
      DofMask::Run r = mask.GetRun(i);
      if (!RunFits(r, floatCount)) continue;
      for (uint32_t v = 0; v < r.count; ++v) std::memcpy(pose + r.first + 4 * v, kTranslationDefault, 16);
    }
  }
}

void Pose::AddWeighted(const DofMask& mask, float w, const float* src, float* dst, uint32_t floatCount) {
  uint32_t first = 0, count = 0;
  mask.GetList(0, &first, &count);
  for (uint32_t i = first; i < first + count; ++i) {
    DofMask::Run r = mask.GetRun(i);
    if (!RunFits(r, floatCount)) continue;
    for (uint32_t v = 0; v < r.count; ++v) {
      const float* s = src + r.first + 4 * v;
      float* d = dst + r.first + 4 * v;
      float dot = d[0] * s[0] + d[1] * s[1] + d[2] * s[2] + d[3] * s[3];
      // A quaternion and its negative are the same rotation, so a source pointing away is
      // subtracted instead of cancelling the sum. With dst (0, 0, 0, 0.5), src (0, 0, 0, -1) and w
      // 0.5, the dot is -0.5, k is -0.5 and dst becomes (0, 0, 0, 1). The sum is not normalized
      // here.
      float k = dot >= 0.0f ? w : -w;
      for (int c = 0; c < 4; ++c) d[c] += k * s[c];
    }
  }
  for (uint32_t list = 1; list <= 2; ++list) {
    mask.GetList(list, &first, &count);
    for (uint32_t i = first; i < first + count; ++i) {
      DofMask::Run r = mask.GetRun(i);
      if (!RunFits(r, floatCount)) continue;
      // Picks the components to add, bit 0 for x up to bit 3 for w: a low value of 5 adds x and z
      // and leaves y and w of dst untouched.
      uint32_t m = r.low == 7 ? 7u : r.low & 15u;
      for (uint32_t v = 0; v < r.count; ++v) {
        const float* s = src + r.first + 4 * v;
        float* d = dst + r.first + 4 * v;
        for (int c = 0; c < 4; ++c)
          if (m & (1u << c)) d[c] += w * s[c];
      }
    }
  }
}

}  // namespace QvglAnim
