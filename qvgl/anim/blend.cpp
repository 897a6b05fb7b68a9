/*
 * Adds weighted poses into one output pose, either running child evaluators first or taking poses
 * that already exist. Each Evaluate unpacks its instance's parameters through ReadBlendParams and
 * hands them to BlendAnims or BlendPoses. Both settle on a mask, reset the output once and then
 * accumulate input by input through AddPose. Nested BlendAnims calls share g_depth, which bounds
 * their recursion.
 */
#include "qvgl/anim/blend.h"

namespace QvglAnim {

namespace {

int g_depth = 0;

const DofMask* MaskOrDefault(const DofMask* mask, const PoseRef& out) {
  if (mask != nullptr) return mask;
  return out.map.DefaultMask().Valid() ? &out.map.DefaultMask() : nullptr;
}

// A pose object that cannot be bound contributes nothing. The sum covers the shorter of the two
// poses, so inputs of 120 and 100 floats reach at most the first 100.
void AddPose(const DofMask& mask, float w, void* poseObject, PoseRef& out) {
  PoseRef src;
  if (!BindPose(poseObject, &src)) return;
  uint32_t floats = src.floats < out.floats ? src.floats : out.floats;
  Pose::AddWeighted(mask, w, src.dofs, out.dofs, floats);
}

}  // namespace

bool BlendAnims(const float* weights, uint32_t count, uint8_t* const* children, PoseRef& out, const DofMask* maskIn) {
  const DofMask* mask = MaskOrDefault(maskIn, out);
  // Both refusals come before the counter moves and the output is reset, so a false result leaves
  // out untouched.
  if (mask == nullptr || g_depth >= kMaxBlendDepth) return false;
  ++g_depth;
  Pose::ResetForBlend(out.dofs, out.floats, *mask);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* child = children[i];
    if (child == nullptr || Evaluator::GetExternalVariable(child, 1) == nullptr) continue;
    Evaluator::Evaluate(child);
    AddPose(*mask, weights[i], ParameterValue(child, 1), out);
  }
  // Pairs with the increment above; a return added between them would use up one level of depth
  // for good.
  --g_depth;
  return true;
}

bool BlendPoses(const float* weights, uint32_t count, void* const* poses, PoseRef& out, const DofMask* maskIn) {
  const DofMask* mask = MaskOrDefault(maskIn, out);
  if (mask == nullptr) return false;
  Pose::ResetForBlend(out.dofs, out.floats, *mask);
  for (uint32_t i = 0; i < count; ++i) AddPose(*mask, weights[i], poses[i], out);
  return true;
}

namespace {

// Reads the five parameters both kinds share; false when a required one is missing.
bool ReadBlendParams(uint8_t* instance, uint32_t* count, void** list, const float** weights, PoseRef* out,
                     DofMask* mask, bool* hasMask) {
  const uint16_t* n = Param<uint16_t>(instance, 0);
  *list = Param<void>(instance, 1);
  *weights = Param<float>(instance, 2);
  if (n == nullptr || *list == nullptr || *weights == nullptr || !BindPose(Param<void>(instance, 3), out)) return false;
  *count = *n;
  void* m = Param<void>(instance, 4);
  *hasMask = m != nullptr;
  // A mask that is bound but rejected by BindMask fails the whole read instead of falling back to
  // the default mask.
  return m == nullptr || BindMask(m, mask);
}

}  // namespace

void BlendAnimsEval::Evaluate(uint8_t* instance) {
  uint32_t count = 0;
  void* list = nullptr;
  const float* weights = nullptr;
  PoseRef out;
  DofMask mask;
  bool hasMask = false;
  if (!ReadBlendParams(instance, &count, &list, &weights, &out, &mask, &hasMask)) return;
  BlendAnims(weights, count, static_cast<uint8_t* const*>(list), out, hasMask ? &mask : nullptr);
}

void BlendPosesEval::Evaluate(uint8_t* instance) {
  uint32_t count = 0;
  void* list = nullptr;
  const float* weights = nullptr;
  PoseRef out;
  DofMask mask;
  bool hasMask = false;
  if (!ReadBlendParams(instance, &count, &list, &weights, &out, &mask, &hasMask)) return;
  BlendPoses(weights, count, static_cast<void* const*>(list), out, hasMask ? &mask : nullptr);
}

}  // namespace QvglAnim
