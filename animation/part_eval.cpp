#include "animation/part_eval.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "animation/pose_driver.h"
#include "platform/memory/mem.h"
#include "qvgl/anim/eval_util.h"
#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/matrices.h"
#include "qvgl/anim/raw_anim.h"
#include "qvgl/anim/root_motion.h"
#include "qvgl/core/data_image.h"
#include "qvgl/core/math.h"

using Animation::Joint;
using Animation::Pose;
using Animation::PoseDriver;

namespace {

Pose* g_poseBuffer = nullptr;
float* g_skinBuffer = nullptr;

float WrapTurns(float a) {
  if (a > -0.5f && a < 0.5f) return a;
  float f = a - static_cast<float>(static_cast<int64_t>(a));
  if (f >= 0.5f) f -= 1.0f;
  else if (f < -0.5f) f += 1.0f;
  return f;
}

// Root tracks are sampled unmirrored; the callers mirror the results themselves. A record that is not
// sound reads as facing 0 at the origin.
float SampleFacing(const void* record, float time) {
  float f = 0.0f;
  if (record == nullptr || !QvglAnim::RootAnim::SampleFacing(record, time, false, &f)) return 0.0f;
  return f;
}

void SamplePosition(const void* record, float time, float out[3]) {
  if (record == nullptr || !QvglAnim::RootAnim::SamplePosition(record, time, false, out)) out[0] = out[2] = 0.0f;
}

void Transpose(float* m) { QvglCore::Transpose44(m, m); }

// One joint's local matrix as QvglCore::QuatTransToMatrix builds it, held in four rows.
struct LocalRows {
  float r[16];
};

inline void LocalFromRecord(const Joint& jt, LocalRows* l) {
  const float x = jt.rotation[0], y = jt.rotation[1], z = jt.rotation[2], w = jt.rotation[3];
  float* m = l->r;
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + z * w);
  m[2] = 2 * (x * z - y * w);
  m[3] = 0;
  m[4] = 2 * (x * y - z * w);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + x * w);
  m[7] = 0;
  m[8] = 2 * (x * z + y * w);
  m[9] = 2 * (y * z - x * w);
  m[10] = 1 - 2 * (x * x + y * y);
  m[11] = 0;
  m[12] = jt.translation[0];
  m[13] = jt.translation[1];
  m[14] = jt.translation[2];
  m[15] = 1;
}

}  // namespace

void POSE_worldChain(const Pose* pose, const Vec3* position, int count, int bones, const int16_t* parents,
                     float* out) {
  // The same products as local matrices followed by ANIM_concatenateParents (MAT44_multiply's sums, term
  // by term and in its order, zero terms included), so every bit agrees; only the intermediate copies and
  // calls are gone. This runs for every body of every tick.
  for (int i = 0; i < count; ++i) {
    LocalRows l;
    LocalFromRecord(pose->joints[i], &l);
    if (i == 0) {
      l.r[12] += position->x;
      l.r[13] += position->y;
      l.r[14] += position->z;
    }
    float* m = out + 16 * i;
    const int p = i < bones ? parents[i] : -1;
    if (p < 0 || p >= i) {
      std::memcpy(m, l.r, sizeof l.r);
      continue;
    }
    const float* b = out + 16 * p;
    const __m128 b0 = _mm_loadu_ps(b), b1 = _mm_loadu_ps(b + 4), b2 = _mm_loadu_ps(b + 8), b3 = _mm_loadu_ps(b + 12);
    for (int r = 0; r < 4; ++r) {
      __m128 s = _mm_mul_ps(_mm_set1_ps(l.r[4 * r]), b0);
      s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(l.r[4 * r + 1]), b1));
      s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(l.r[4 * r + 2]), b2));
      s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(l.r[4 * r + 3]), b3));
      _mm_storeu_ps(m + 4 * r, s);
    }
  }
}

void POSE_sqtsToMatrices(int count, int total, const float* records, bool fromTable, float* out) {
  for (int i = 0; i < total; ++i) {
    float* m = out + 16 * i;
    if (i < count) {
      const float* rec = records + 12 * i;
      QvglCore::QuatTransToMatrix(rec + 4, rec + 8, m);
    } else if (fromTable) {
      const float* entry = Animation::BindPoseEntry(i);
      if (entry != nullptr) QvglCore::QuatTransToMatrix(entry, entry + 4, m);
      else MAT44_identity(m);
    }
  }
}

void POSE_localMatrices(const Pose* pose, int count, int total, float* out) {
  POSE_sqtsToMatrices(count, total, &pose->joints[0].scale[0], true, out);
}

void POSE_localMatricesAt(const Pose* pose, float* out, const Vec3* position, int count) {
  POSE_localMatrices(pose, count, count, out);
  out[12] += position->x;
  out[13] += position->y;
  out[14] += position->z;
}

int POSE_worldMatrices(const Pose* pose, const Vec3* position, float* out) {
  POSE_worldJoints(pose, position, Animation::kBodyJoints, out);
  return Animation::kBodyJoints;
}

void POSE_worldJoints(const Pose* pose, const Vec3* position, int count, float* out) {
  if (count > Animation::kBodyJoints) count = Animation::kBodyJoints;
  PoseDriver* d = PoseDriver::Instance();
  if (d != nullptr) {
    d->WorldMatrices(pose, out, position, count);
  } else {
    // Without a driver the body's own parent table serves.
    int16_t parents[Animation::kBodyJoints];
    for (int i = 0; i < Animation::kBodyJoints; ++i) parents[i] = static_cast<int16_t>(Animation::BodyParent(i));
    POSE_worldChain(pose, position, count, count, parents, out);
  }
}

void ANIM_concatenateParents(int count, const int16_t* parents, float* m) {
  for (int i = 0; i < count; ++i) {
    const int p = parents[i];
    if (p >= 0 && p < i) MAT44_multiplySafe(m + 16 * i, m + 16 * p, m + 16 * i);
  }
}

void ANIM_applyInverseBind(int count, const float* inverseBind, float* m) {
  if (inverseBind == nullptr) return;
  for (int i = 0; i < count; ++i) MAT44_multiplySafe(inverseBind + 16 * i, m + 16 * i, m + 16 * i);
}

bool ANIM_createRenderBuffers() {
  if (g_skinBuffer != nullptr) return true;
  g_skinBuffer = static_cast<float*>(MEM_alloc("Animation::SkinBuffer", Animation::kSkinBufferMatrices * 64, 0));
  g_poseBuffer = static_cast<Pose*>(MEM_alloc("Animation::PoseBuffer", 2 * sizeof(Pose), 0));
  if (g_skinBuffer == nullptr || g_poseBuffer == nullptr) {
    ANIM_destroyRenderBuffers();
    return false;
  }
  std::memset(g_skinBuffer, 0, Animation::kSkinBufferMatrices * 64);
  POSE_setBindPose(&g_poseBuffer[0]);
  POSE_setBindPose(&g_poseBuffer[1]);
  return true;
}

void ANIM_destroyRenderBuffers() {
  if (g_skinBuffer != nullptr) MEM_free(g_skinBuffer);
  if (g_poseBuffer != nullptr) MEM_free(g_poseBuffer);
  g_skinBuffer = nullptr;
  g_poseBuffer = nullptr;
}

Pose* ANIM_getPoseBuffer() { return g_poseBuffer; }
float* ANIM_getSkinBuffer() { return g_skinBuffer; }

namespace Animation {

namespace {

// Where each part's joints lie in the output pose: runs of rotation or translation vectors.
struct PartRun {
  int floatAt, joint, count;
  bool rotation;
};
struct PartLayout {
  int firstJoint;
  PartRun runs[3];
  int runCount;
};
constexpr PartLayout kPartLayouts[] = {
    {0, {{0, 0, 1, true}, {4, 0, 1, false}, {8, 1, 25, true}}, 3},
    {26, {{108, 26, 15, true}, {168, 26, 15, false}, {}}, 2},
    {41, {{228, 41, 5, true}, {}, {}}, 1},
    {46, {{248, 46, 5, true}, {}, {}}, 1},
};

const PartLayout* LayoutOf(int firstJoint) {
  for (const PartLayout& l : kPartLayouts)
    if (l.firstJoint == firstJoint) return &l;
  return nullptr;
}

// The run's joints whose vector starts inside the window (the first `window` floats of the output pose).
int JointsInside(const PartRun& run, uint32_t window) {
  const uint32_t at = static_cast<uint32_t>(run.floatAt);
  if (at >= window) return 0;
  const uint32_t inside = (window - at + 3) / 4;
  return inside < static_cast<uint32_t>(run.count) ? static_cast<int>(inside) : run.count;
}

// The part's values turned half round about y, in each joint's own frame: a rotation (x, y, z, w)
// becomes (-x, y, -z, w), a translation (x, y, z) becomes (-x, y, -z). Done to what an evaluator mirrored
// through z = 0, it gives the mirror through x = 0; done twice it is nothing (exact sign changes).
void TurnPartHalfRound(const PartLayout& l, float* f, uint32_t window) {
  for (int r = 0; r < l.runCount; ++r) {
    float* v = f + l.runs[r].floatAt;
    for (int j = JointsInside(l.runs[r], window); j > 0; --j, v += 4) {
      v[0] = -v[0];
      v[2] = -v[2];
    }
  }
}

// The part's vectors inside the window copied into the game pose's joint records, four floats each (a
// translation's fourth float is the record's last value).
void CopyPartOut(const PartLayout& l, const float* f, uint32_t window, Pose* pose) {
  for (int r = 0; r < l.runCount; ++r) {
    const PartRun& run = l.runs[r];
    const float* from = f + run.floatAt;
    Joint* jt = &pose->joints[run.joint];
    const size_t field = run.rotation ? offsetof(Joint, rotation) : offsetof(Joint, translation);
    for (int j = JointsInside(run, window); j > 0; --j, from += 4, ++jt)
      std::memcpy(reinterpret_cast<uint8_t*>(jt) + field, from, 16);
  }
}

}  // namespace

void PoseDriver::EvaluatePart(uint8_t* evaluator, float time, bool mirror, Pose* pose, int firstJoint,
                              uint32_t window) {
  m_mirror = mirror ? 1 : 0;
  m_time = time * 0.5f;
  if (evaluator == nullptr || m_pose == nullptr) return;
  const PartLayout* layout = LayoutOf(firstJoint);
  float* out = reinterpret_cast<float*>(m_pose + 16);
  // Inside a window only its floats are put at rest, turned and read: the evaluation inside it reads
  // nothing outside (BodyWindow), and what lies outside is not read afterwards.
  if (window > static_cast<uint32_t>(kRuntimePoseFloats)) window = kRuntimePoseFloats;
  std::memcpy(out, m_restPose, 4 * window);
  // A body whose sides lie along x is mirrored across x: the evaluator's mirror through z turned half
  // round. The rest values are turned first, so that a channel the animation does not write comes out at
  // rest again.
  const bool acrossX = mirror && m_lateralX && layout != nullptr;
  if (acrossX) TurnPartHalfRound(*layout, out, window);
  QvglAnim::SetPoseWindow(window < static_cast<uint32_t>(kRuntimePoseFloats) ? window : ~0u);
  // The body's clips are raw ones nearly always: those run straight, without the kind's dispatch.
  if (!QvglAnim::RawAnimEval::EvaluateIfCurrent(evaluator)) QvglAnim::Evaluator::Evaluate(evaluator);
  QvglAnim::SetPoseWindow(~0u);
  if (acrossX) TurnPartHalfRound(*layout, out, window);
  if (layout == nullptr) return;
  CopyPartOut(*layout, out, window, pose);
  if (firstJoint == 0) pose->joints[0].scale[0] = 1.0f;
}

void PoseDriver::EvaluateBody(EvaluatorSlot* slot, const void* rootAnimation, float heading, bool mirror, float time,
                              Pose* pose) {
  if (slot == nullptr) return;
  EvaluatePart(slot->evaluator, time, mirror, pose, 0);
  TurnBodyRoot(rootAnimation, heading, mirror, time, pose);
}

void PoseDriver::EvaluateBodyPlaying(EvaluatorSlot* slot, const void* animation, const void* rootAnimation,
                                     float heading, bool mirror, float time, Pose* pose, int lastJoint) {
  if (slot == nullptr) return;
  // A slot of this driver that still plays the animation evaluates it; otherwise the spare is set to it.
  const bool ours = slot >= m_slots && slot < m_slots + kEvaluatorSlots;
  uint8_t* evaluator = slot->evaluator;
  if (!ours || slot->animation == nullptr || slot->animation->GetData() != animation) {
    if (m_spare.animation == nullptr) return;
    if (m_spare.animation->GetData() != animation) m_spare.animation->SetData(const_cast<void*>(animation));
    evaluator = m_spare.evaluator;
  }
  EvaluatePart(evaluator, time, mirror, pose, 0, BodyWindow(lastJoint));
  TurnBodyRoot(rootAnimation, heading, mirror, time, pose);
}

void PoseDriver::TurnBodyRoot(const void* rootAnimation, float heading, bool mirror, float time, Pose* pose) {
  float f = SampleFacing(rootAnimation, time * 0.5f);
  // The root's facing mirrored about the body's front: facing 0 where its sides lie along z, a quarter
  // turn where they lie along x.
  if (mirror) f = m_lateralX ? 0.5f - f : -f;
  POSE_turnRoot(pose, WrapTurns(f - 0.25f) + heading);
}

void PoseDriver::EvaluateFace(const void* source, float time, bool mirror, Pose* pose) {
  if (m_faceAnimation != nullptr) m_faceAnimation->SetData(const_cast<void*>(source));
  EvaluatePart(m_faceEvaluator, time, mirror, pose, 26);
}

void PoseDriver::EvaluateHandL(const void* source, float time, bool mirror, Pose* pose) {
  if (m_handAnimationL != nullptr) m_handAnimationL->SetData(const_cast<void*>(source));
  EvaluatePart(m_handEvaluatorL, time, mirror, pose, 41);
}

void PoseDriver::EvaluateHandR(const void* source, float time, bool mirror, Pose* pose) {
  if (m_handAnimationR != nullptr) m_handAnimationR->SetData(const_cast<void*>(source));
  // The right hand's animation is the left one's mirror image.
  EvaluatePart(m_handEvaluatorR, time, !mirror, pose, 46);
}

float PoseDriver::RootFacingAt(const void* rootAnimation, bool mirror, float time) {
  const float f = SampleFacing(rootAnimation, time * 0.5f);
  return mirror ? -f : f;
}

void PoseDriver::RootOffsetAt(const void* rootAnimation, bool mirror, float time, float* x, float* z) {
  float p[3] = {0, 0, 0};
  SamplePosition(rootAnimation, time * 0.5f, p);
  *x = mirror ? p[2] : -p[2];
  *z = p[0];
}

void PoseDriver::WorldMatrices(const Pose* pose, float* out, const Vec3* position, int count) {
  if (count > kPoseJoints) count = kPoseJoints;
  const int bones = static_cast<int>(m_skeletonView.BoneCount()) < count ? static_cast<int>(m_skeletonView.BoneCount()) : count;
  POSE_worldChain(pose, position, count, bones, m_parents, out);
}

void PoseDriver::SkinMatrices(const Pose* pose, float* out, int poseJoints, int count, const float* inverseBind) {
  if (count > kPoseJoints) count = kPoseJoints;
  if (poseJoints > count) poseJoints = count;
  POSE_localMatrices(pose, poseJoints, count, out);
  const int bones = static_cast<int>(m_skeletonView.BoneCount()) < count ? static_cast<int>(m_skeletonView.BoneCount()) : count;
  ANIM_concatenateParents(bones, m_parents, out);
  ANIM_applyInverseBind(bones, inverseBind, out);
  for (int i = 0; i < count; ++i) Transpose(out + 16 * i);
}

void PoseDriver::FlagMatrices(float time, float* out) {
  m_time = time;
  m_mirror = 0;
  if (m_flagEvaluator == nullptr || m_flagPose == nullptr) return;
  QvglAnim::Evaluator::Evaluate(m_flagEvaluator);
  QvglAnim::PoseDofMap map = PoseMapOf(m_flagPose);
  const float* floats = reinterpret_cast<const float*>(m_flagPose + 16);
  float records[kFlagBones * 12];
  for (int i = 0; i < kFlagBones; ++i) {
    float* r = records + 12 * i;
    if (!map.GetBoneSqt(static_cast<uint32_t>(i), floats, r, r + 4, r + 8)) {
      const float identity[12] = {1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
      std::memcpy(r, identity, sizeof identity);
    }
  }
  POSE_sqtsToMatrices(kFlagBones, kFlagBones, records, false, out);
  // The flag's skeleton has exactly its 14 bones (checked when the graph was built).
  if (!QvglAnim::LocalToSkinning(m_flagSkeletonView, out)) QvglAnim::ConcatenateParents(m_flagSkeletonView, out);
  for (int i = 0; i < kFlagBones; ++i) Transpose(out + 16 * i);
}

}  // namespace Animation
