// Skeleton matrices: local bone matrices from a pose, concatenated down the hierarchy into global
// matrices, and global matrices times the inverse bind matrices for skinning. Two evaluator kinds do
// this for loaded evaluator graphs; the animation layer calls the concatenations directly as well.
//
// Matrices are 16 floats in rows applied to row vectors, one per bone in bone order, so a child's
// global matrix is its local matrix times its parent's global matrix. A skeleton's parents precede
// their children (its view checks that), so one pass in bone order concatenates the whole body.
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/pose.h"

namespace QvglAnim {

// Pose transform modes of the pose-to-matrices kind; any other value leaves local matrices.
enum : uint32_t { kPoseToGlobal = 1, kPoseToSkinning = 2 };
// Matrix transform modes of the skeleton-matrices kind; any other value does nothing.
enum : uint32_t { kMatConcatenate = 0, kMatInverseBind = 1, kMatBoth = 2 };

// out = a * b; out may be a or b.
void MatrixMultiply(const float a[16], const float b[16], float out[16]);

// M[i] = M[i] * M[parent(i)] for every bone with a parent, in bone order.
void ConcatenateParents(const Skeleton& skeleton, float* matrices);
// M[i] = IB[i] * M[i]; false (nothing done) for a skeleton without inverse bind matrices.
bool ApplyInverseBind(const Skeleton& skeleton, float* matrices);
bool LocalToSkinning(const Skeleton& skeleton, float* matrices);
// The same for the bones of list 3 of a mask, run by run; bones past the skeleton are passed over.
// The parents of the masked bones must be up to date.
void ConcatenateParentsMasked(const Skeleton& skeleton, float* matrices, const DofMask& mask);
bool ApplyInverseBindMasked(const Skeleton& skeleton, float* matrices, const DofMask& mask);

struct PoseToMatricesEval {
  // Parameters: 0 pose, 1 poseMatrices (one per skeleton bone), 2 skeleton, 3 poseTransformMode,
  // 4 boneMask (optional).
  static void Evaluate(uint8_t* instance);
};

struct SkelMatricesEval {
  // Parameters: 0 poseMatrices, 1 skeleton, 2 matrixTransformMode, 3 boneMask (optional).
  static void Evaluate(uint8_t* instance);
};

}  // namespace QvglAnim
