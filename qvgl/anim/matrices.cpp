/*
 * Turns arrays of local bone matrices, 16 floats per bone, into global or skinning matrices in
 * place. Local matrices are first multiplied by their parents' finished ones, and then each bone's
 * inverse bind matrix goes on the left. The masked forms do the same for the bones in list 3 of a
 * mask. The two evaluators bind their parameters and choose the steps by mode.
 */
#include "qvgl/anim/matrices.h"

#include <cstring>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

// The product is built in r, so out may be a or b; the callers below pass the same matrix as b or
// a and out.
void MatrixMultiply(const float a[16], const float b[16], float out[16]) {
  float r[16];
  for (int row = 0; row < 4; ++row) {
    const float* ar = a + 4 * row;
    for (int c = 0; c < 4; ++c) r[4 * row + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c] + ar[3] * b[12 + c];
  }
  std::memcpy(out, r, sizeof(r));
}

// Relies on parents coming before their children: bone 2 under bone 1 under bone 0 picks up m1
// after it has become m1 * m0. A second run would apply the parents again.
void ConcatenateParents(const Skeleton& skeleton, float* m) {
  uint32_t n = skeleton.BoneCount();
  for (uint32_t i = 0; i < n; ++i) {
    int32_t p = skeleton.Parent(i);
    if (p >= 0) MatrixMultiply(m + 16 * i, m + 16 * p, m + 16 * i);
  }
}

// Belongs after the whole parent pass, since a child must multiply by its parent's global matrix,
// not by one with the inverse bind already in it.
bool ApplyInverseBind(const Skeleton& skeleton, float* m) {
  if (!skeleton.HasInverseBind()) return false;
  float ib[16];
  for (uint32_t i = 0; i < skeleton.BoneCount(); ++i) {
    skeleton.InverseBind(i, ib);
    MatrixMultiply(ib, m + 16 * i, m + 16 * i);
  }
  return true;
}

bool LocalToSkinning(const Skeleton& skeleton, float* m) {
  // Tested before the parent pass so that a false return leaves the local matrices unchanged.
  if (!skeleton.HasInverseBind()) return false;
  ConcatenateParents(skeleton, m);
  return ApplyInverseBind(skeleton, m);
}

namespace {

template <class Fn>
void ForMaskedBones(const Skeleton& skeleton, const DofMask& mask, Fn fn) {
  uint32_t first = 0, count = 0;
  mask.GetList(3, &first, &count);
  uint32_t bones = skeleton.BoneCount();
  for (uint32_t r = first; r < first + count; ++r) {
    DofMask::Run run = mask.GetRun(r);
    // Runs are cut off at the skeleton's end: first 5 and count 4 on 7 bones visits 5 and 6.
    for (uint32_t b = run.first; b < static_cast<uint32_t>(run.first) + run.count && b < bones; ++b) fn(b);
  }
}

}  // namespace

// A parent outside the mask is used as it stands in m, so it must already be global. Runs must
// list parents before children and not overlap, or a bone would be multiplied twice.
void ConcatenateParentsMasked(const Skeleton& skeleton, float* m, const DofMask& mask) {
  ForMaskedBones(skeleton, mask, [&](uint32_t i) {
    int32_t p = skeleton.Parent(i);
    if (p >= 0) MatrixMultiply(m + 16 * i, m + 16 * p, m + 16 * i);
  });
}

bool ApplyInverseBindMasked(const Skeleton& skeleton, float* m, const DofMask& mask) {
  if (!skeleton.HasInverseBind()) return false;
  float ib[16];
  ForMaskedBones(skeleton, mask, [&](uint32_t i) {
    skeleton.InverseBind(i, ib);
    MatrixMultiply(ib, m + 16 * i, m + 16 * i);
  });
  return true;
}

void PoseToMatricesEval::Evaluate(uint8_t* instance) {
  PoseRef pose;
  Skeleton skel;
  float* matrices = Param<float>(instance, 1);
  const uint32_t* mode = Param<uint32_t>(instance, 3);
  if (!BindPose(Param<void>(instance, 0), &pose) || matrices == nullptr || mode == nullptr ||
      !BindSkeleton(Param<void>(instance, 2), &skel))
    return;
  DofMask mask;
  void* maskParam = Param<void>(instance, 4);
  // A mask that is given but does not bind ends the call; it is not treated as no mask.
  if (maskParam != nullptr && !BindMask(maskParam, &mask)) return;
  uint32_t bones = skel.BoneCount();
  if (!mask.Valid()) {
    if (Pose::ToMatrices(pose.map, pose.dofs, matrices, bones, nullptr) != 1) return;
    if (*mode == kPoseToGlobal) ConcatenateParents(skel, matrices);
    else if (*mode == kPoseToSkinning) LocalToSkinning(skel, matrices);
    return;
  }
  if (Pose::ToMatrices(pose.map, pose.dofs, matrices, bones, &mask) != 1) return;
  if (*mode == kPoseToGlobal) {
    ConcatenateParentsMasked(skel, matrices, mask);
  } else if (*mode == kPoseToSkinning && skel.HasInverseBind()) {
    // The inverse bind matrices are tested ahead of both steps, so without them the matrices stay
    // local, as in the unmasked branch.
    ConcatenateParentsMasked(skel, matrices, mask);
    ApplyInverseBindMasked(skel, matrices, mask);
  }
}

void SkelMatricesEval::Evaluate(uint8_t* instance) {
  float* matrices = Param<float>(instance, 0);
  const uint32_t* mode = Param<uint32_t>(instance, 2);
  Skeleton skel;
  if (matrices == nullptr || mode == nullptr || !BindSkeleton(Param<void>(instance, 1), &skel)) return;
  DofMask mask;
  void* maskParam = Param<void>(instance, 3);
  if (maskParam != nullptr && !BindMask(maskParam, &mask)) return;
  bool concat = *mode == kMatConcatenate || *mode == kMatBoth;
  bool inverse = *mode == kMatInverseBind || *mode == kMatBoth;
  // The inverse bind matrices are checked first, so that mode 2 is done whole or not at all.
  if (inverse && !skel.HasInverseBind()) return;
  // Parents first, for mode kMatBoth: the inverse bind pass must find finished global matrices.
  if (concat) {
    if (mask.Valid()) ConcatenateParentsMasked(skel, matrices, mask);
    else ConcatenateParents(skel, matrices);
  }
  if (inverse) {
    if (mask.Valid()) ApplyInverseBindMasked(skel, matrices, mask);
    else ApplyInverseBind(skel, matrices);
  }
}

}  // namespace QvglAnim
