// Pose blending: a weighted sum of several poses over a DOF mask. One kind evaluates a list of child
// animation evaluators (each writes its pose through its parameter 1) and sums their poses; the other
// sums poses that already exist. DOFs outside the mask are left alone; neither the weights nor the
// summed rotations are normalised here (the matrix builders take rotations as they come).
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

// Children are evaluated inside a blend, and a child may itself blend; a graph that leads back to a
// blend being evaluated stops at this depth instead of recursing for ever.
constexpr int kMaxBlendDepth = 16;

// Blends into the output pose over the mask (null: the output map's default mask). count children /
// poses with one weight each. False when nothing was done.
bool BlendAnims(const float* weights, uint32_t count, uint8_t* const* children, PoseRef& out, const DofMask* mask);
bool BlendPoses(const float* weights, uint32_t count, void* const* poses, PoseRef& out, const DofMask* mask);

struct BlendAnimsEval {
  // Parameters: 0 numAnims (u16), 1 blendAnims (evaluator instances), 2 blendWeights, 3 pose (output),
  // 4 boneMask (optional).
  static void Evaluate(uint8_t* instance);
};

struct BlendPosesEval {
  // Parameters: 0 numPoses (u16), 1 blendPoses (pose objects), 2 blendWeights, 3 pose (output),
  // 4 boneMask (optional).
  static void Evaluate(uint8_t* instance);
};

}  // namespace QvglAnim
