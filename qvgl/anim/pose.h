// Poses, pose DOF maps, skeletons and DOF masks.
//
// A pose is a flat array of floats (the DOFs of one body) in vectors of four, starting 16 bytes into
// the pose object. Its pose DOF map says which DOFs drive each bone's scale, rotation and translation,
// holds the constant values of the parts that are not animated, pairs DOF vectors for mirroring and
// names a default DOF mask. A skeleton gives the bone hierarchy and inverse bind matrices; a DOF mask
// selects parts of a pose as lists of runs.
//
// The maps, skeletons and masks are loaded data. Each is read through a view made by `Bind`, which
// checks the record's counts and tables against the image that holds it; afterwards every index a
// record supplies (bone, DOF, constant, mirror and parent indices) is checked before use, and an
// operation handed a bad one does nothing and reports false.
// Quaternions are (x, y, z, w); matrices are 16 floats in rows applied to row vectors.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/data_image.h"

namespace QvglAnim {

enum : int32_t {
  kPoseDamaged = -246,  // a count, index or table of the record leads outside its place
};

// DOF type codes: the parts of a bone.
enum : uint32_t {
  kDofScaleX = 1, kDofScaleY = 2, kDofScaleZ = 4, kDofScale = 7, kDofRotation = 8,
  kDofTransX = 16, kDofTransY = 32, kDofTransZ = 64, kDofTranslation = 112,
};

constexpr uint16_t kNoIndex = 0xFFFF;

struct BoneRecord {
  uint8_t flags;
  uint16_t scale;
  uint16_t rotation;
  uint16_t translation;
};

class DofMask {
 public:
  struct Run {
    uint16_t first;
    uint16_t count;
    uint8_t low;  // low 7 bits: a component mask or a start element, by list
  };

  // Checks the header, the list ends and that the runs lie inside room bytes.
  static int32_t Bind(const void* mask, size_t room, DofMask* out);

  bool Valid() const { return m_base != nullptr; }
  bool SharedMirrorLists() const { return m_shared; }
  uint32_t ListCount() const { return m_lists; }
  // Index of the first run of a list and its run count (0 for a list the mask does not have).
  void GetList(uint32_t list, uint32_t* first, uint32_t* count) const;
  Run GetRun(uint32_t index) const;
  // The first run of the list with first <= value < first + count; false when none.
  bool FindRun(uint32_t list, uint32_t value, Run* out) const;
  bool Contains(uint32_t list, uint32_t value) const;
  uint32_t RunCount() const { return m_runs; }

 private:
  const uint8_t* m_base = nullptr;
  uint32_t m_lists = 0;
  uint32_t m_runs = 0;
  bool m_shared = false;
};

class PoseDofMap {
 public:
  // Checks the header fields, the mirror table (every entry a vector of the pose), the run codes and
  // where the constants, bone records and default mask start.
  static int32_t Bind(const QvglCore::DataImage& image, const void* map, PoseDofMap* out);

  bool Valid() const { return m_rec != nullptr; }
  uint32_t DofVectorCount() const { return m_vectors; }
  uint32_t DofCount() const { return 4u * m_vectors; }
  uint32_t RunCount() const { return m_runCount; }
  uint16_t RunCode(uint32_t i) const;
  uint32_t PoseSize() const { return 16u * (m_vectors + 1u); }
  uint32_t BoneCapacity() const { return m_boneCap; }
  // Floats of the constant stream available from its start.
  uint32_t ConstantCount() const { return m_constCount; }
  const uint8_t* Constants() const { return m_constants; }
  // The DOF index of the mirror vector of a DOF's vector; false for an index outside the pose.
  bool MirrorOf(uint32_t dof, uint32_t* mirrorDof) const;
  // The default mask (invalid when the map has none).
  const DofMask& DefaultMask() const { return m_mask; }

  bool GetBone(uint32_t bone, BoneRecord* out) const;
  // The index of a part of a bone (scale x, y, z, rotation, translation x, y, z); 0 for other codes.
  // Whether the part is animated is not looked at.
  bool DofIndex(uint32_t bone, uint32_t code, uint32_t* index) const;
  // Scale, rotation and translation of a bone: from the pose, the constants or the defaults.
  bool GetBoneSqt(uint32_t bone, const float* pose, float scale[4], float rotation[4], float translation[4]) const;
  // A part that is not animated, read from the constants (or its default).
  bool GetDefault(uint32_t bone, uint32_t code, float* out) const;

 private:
  bool ReadVector(uint32_t index, bool animated, const float* pose, const float fallback[4], float out[4]) const;

  const uint8_t* m_rec = nullptr;
  uint32_t m_vectors = 0;
  uint32_t m_runCount = 0;
  const uint8_t* m_constants = nullptr;
  uint32_t m_constCount = 0;
  const uint8_t* m_bones = nullptr;
  uint32_t m_boneCap = 0;
  const uint8_t* m_mirror = nullptr;
  const uint8_t* m_runs = nullptr;
  DofMask m_mask;
};

class Skeleton {
 public:
  // Checks the bone count, the parent table (every parent before its child) and the matrices' room.
  static int32_t Bind(const QvglCore::DataImage& image, const void* skeleton, Skeleton* out);

  uint32_t BoneCount() const { return m_bones; }
  // -1 for a root.
  int32_t Parent(uint32_t bone) const;
  bool HasInverseBind() const { return m_inverse != nullptr; }
  // The inverse bind matrix of a bone (16 floats), false without matrices or for a bad bone.
  bool InverseBind(uint32_t bone, float out[16]) const;

 private:
  uint32_t m_bones = 0;
  const uint8_t* m_parents = nullptr;
  const uint8_t* m_inverse = nullptr;
};

// Pose operations on the DOF floats of a pose (floatCount floats).
struct Pose {
  static bool GetBoneRotation(const PoseDofMap& map, const float* pose, uint32_t bone, float out[4]);
  // The bone's rotation must be animated.
  static bool SetBoneRotation(const PoseDofMap& map, float* pose, uint32_t bone, const float rotation[4]);
  // List 0 vectors become (0, 0, 0, 0), list 1 and 2 vectors (0, 0, 0, 1). Runs outside the pose are
  // passed over.
  static void ResetForBlend(float* pose, uint32_t floatCount, const DofMask& mask);
  // dst += weight * src over the mask, keeping rotations in the hemisphere of what dst holds.
  static void AddWeighted(const DofMask& mask, float weight, const float* src, float* dst, uint32_t floatCount);
  // Per-bone transforms (12 floats) or local matrices (16 floats) through the map's run codes
  // (qvgl/anim/pose_runs.h); the masked forms write only what list 4 of the mask selects.
  static int32_t ToTransforms(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords);
  static int32_t ToTransformsMasked(const PoseDofMap& map, const float* pose, const DofMask& mask, float* out,
                                    uint32_t outRecords);
  static int32_t ToMatrices(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords,
                            const DofMask* mask);
};

}  // namespace QvglAnim
