/*
 * Reports the scale, rotation and translation of chosen bones by running a private animation and
 * matrix pipeline held in the instance's child objects. Evaluate locates the children, rebinds
 * them when the query or animation changes, and refreshes the inverse reference matrix when its
 * inputs change. It then evaluates the children at the current time, applies the inverse if the
 * result is relative, and decomposes one matrix per queried bone. The bindings and the inverse
 * persist in the instance between calls, so Init must run before the first Evaluate.
 */
#include "qvgl/anim/bone_query.h"

#include <cmath>
#include <cstring>

#include "qvgl/anim/matrices.h"
#include "qvgl/core/math.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/variables.h"

namespace QvglAnim {

using QvglCore::ExternalVariable;

namespace {

// Byte offsets of the state kept in the instance. The inverse fills bytes 224 to 287 and ends
// where the reference time begins; everything here has to stay below kOwnBytes, because children
// may start right there.
constexpr uint32_t kLastAnim = 192, kLastQuery = 200, kInverse = 224, kLastRefTime = 288, kMode = 292,
                   kMirrorBound = 296;
uint64_t g_referenceUpdates = 0;

struct Children {
  uint8_t* pose = nullptr;
  float* matrices = nullptr;
  uint32_t matrixCount = 0;
  uint8_t* anim = nullptr;
  uint8_t* toMatrices = nullptr;
};

// The four children, each whole inside the instance's tree.
bool FindChildren(uint8_t* instance, Children* out) {
  const uint8_t* info = ObjectInfo::InfoOf(instance);
  if (info == nullptr) return false;
  uint32_t has = 0, total = 0;
  ObjectInfo::GetInstanceSize(info, &has, &total);
  uint8_t* c = ObjectInfo::FirstChild(instance);
  if (!has || c == nullptr || c < instance + BonePosEval::kOwnBytes) return false;
  uint8_t* child[4];
  uint32_t size[4];
  for (int j = 0; j < 4; ++j) {
    // The walk trusts no size before checking it: the first 8 bytes must lie inside the tree
    // before the type information is looked up, and the full size must fit before stepping to the
    // next child.
    const uint8_t* ci = c + 8 <= instance + total ? ObjectInfo::InfoOf(c) : nullptr;
    if (ci == nullptr) return false;
    ObjectInfo::GetInstanceSize(ci, &has, &size[j]);
    if (!has || size[j] > static_cast<uint32_t>(instance + total - c)) return false;
    child[j] = c;
    c += size[j];
  }
  out->pose = child[0];
  out->matrices = reinterpret_cast<float*>(child[1] + 16);
  // Matrices are 64 bytes each after a 16-byte head, so a child of 1616 bytes holds 25.
  out->matrixCount = size[1] > 16 ? (size[1] - 16) / 64 : 0;
  out->anim = child[2];
  out->toMatrices = child[3];
  return Evaluator::GetExternalVariable(out->anim, 3) != nullptr &&
         Evaluator::GetExternalVariable(out->toMatrices, 3) != nullptr;
}

ExternalVariable* Slot(uint8_t* instance, uint32_t i) { return Evaluator::GetExternalVariable(instance, i); }

// Binds dst to what src is bound to: the same variable when there is one, else the same address.
void BindLike(ExternalVariable* dst, const ExternalVariable* src) {
  if (QvglCore::Variable* v = src->BoundVariable()) {
    if (dst->Bind(v, nullptr) == 1) return;
  }
  dst->SetData(src->Data());
}

// The animation evaluator has to run first, since the matrix evaluator reads the pose it fills.
// The mode is stored each time because the matrix evaluator's parameter 3 points at that field.
void EvaluateChildren(uint8_t* instance, const Children& c) {
  QvglCore::Store32(instance + kMode, kPoseToGlobal);
  Evaluator::Evaluate(c.anim);
  Evaluator::Evaluate(c.toMatrices);
}

// Evaluates the children at the reference time and keeps the inverse of the reference bone's matrix;
// the animation evaluator's time goes back to this instance's time afterwards.
void UpdateReference(uint8_t* instance, const Children& c, uint32_t referenceBone) {
  // Points the child at the copy of the reference time inside the instance, not at the caller's
  // variable.
  Slot(c.anim, 0)->SetData(instance + kLastRefTime);
  EvaluateChildren(instance, c);
  float* inverse = StateFloats(instance, kInverse);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A reference bone out of range or a matrix that cannot be inverted gives the identity, so
  // relative results then equal the global ones.
  if (referenceBone >= c.matrixCount || QvglCore::Inverse44(c.matrices + 16 * referenceBone, inverse) == 0.0f)
    std::memcpy(inverse, identity, 64);
  ++g_referenceUpdates;
  BindLike(Slot(c.anim, 0), Slot(instance, 3));
}

}  // namespace

uint64_t BonePosEval::ReferenceUpdates() { return g_referenceUpdates; }

void DecomposeMatrix(const float m[16], float scale[4], float rotation[4], float translation[4]) {
  // Scale is the length of each of the first three rows: a row of 0, 3, 4 gives 5. Lengths carry
  // no sign, so a reflection does not show in the scale.
  for (int r = 0; r < 3; ++r)
    scale[r] = std::sqrt(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]);
  QvglCore::MatrixToQuat(m, rotation);
  for (int i = 0; i < 3; ++i) translation[i] = m[12 + i];
}

void BonePosEval::Init(const uint8_t*, uint8_t* instance) {
  if (ObjectBytes(instance) < kOwnBytes) return;
  // Evaluate rejects a null query, so a null here can never match and the first successful pass
  // always binds the children.
  PutPtr(instance + kLastQuery, nullptr);
}

void BonePosEval::Evaluate(uint8_t* instance) {
  Children c;
  if (ObjectBytes(instance) < kOwnBytes || !FindChildren(instance, &c)) return;
  const void* anim = Param<void>(instance, 1);
  const float* refTime = Param<float>(instance, 2);
  const BonePosQuery* query = Param<BonePosQuery>(instance, 4);
  Sqt* out = Param<Sqt>(instance, 5);
  const uint8_t* relativeValue = Param<uint8_t>(instance, 6);
  bool relative = relativeValue == nullptr || *relativeValue != 0;
  bool mirrorBound = Param<void>(instance, 7) != nullptr;
  Skeleton skel;
  if (anim == nullptr || refTime == nullptr || Param<void>(instance, 3) == nullptr || query == nullptr ||
      out == nullptr || !BindSkeleton(Param<void>(instance, 0), &skel))
    return;
  // Every matrix the children write must fit the private matrices.
  if (skel.BoneCount() > c.matrixCount) return;

  // Query and animation are compared by address. A change of either redoes all the child bindings
  // before the reference is evaluated through them.
  if (query != GetPtr(instance + kLastQuery) || anim != GetPtr(instance + kLastAnim)) {
    std::memcpy(instance + kLastRefTime, refTime, 4);
    PutPtr(instance + kLastAnim, anim);
    PutPtr(instance + kLastQuery, query);
    Slot(c.anim, 1)->SetData(c.pose);
    BindLike(Slot(c.anim, 2), Slot(instance, 1));
    BindLike(Slot(c.anim, 3), Slot(instance, 7));
    Slot(c.toMatrices, 0)->SetData(c.pose);
    Slot(c.toMatrices, 1)->SetData(c.matrices);
    BindLike(Slot(c.toMatrices, 2), Slot(instance, 0));
    Slot(c.toMatrices, 3)->SetData(instance + kMode);
    UpdateReference(instance, c, query->referenceBone);
  } else if (QvglCore::LoadF(instance + kLastRefTime) != *refTime ||
             (relative && mirrorBound != (instance[kMirrorBound] != 0))) {
    std::memcpy(instance + kLastRefTime, refTime, 4);
    UpdateReference(instance, c, query->referenceBone);
  }

  // Needed even right after UpdateReference, which leaves the matrices at the reference time.
  EvaluateChildren(instance, c);
  const float* inverse = StateFloats(instance, kInverse);
  for (uint32_t i = 0; i < query->count; ++i) {
    uint32_t bone = query->bones[i];
    // A bone out of range leaves its record unwritten; later records keep their places because out
    // is indexed by i.
    if (bone >= skel.BoneCount()) continue;
    float m[16];
    std::memcpy(m, c.matrices + 16 * bone, 64);
    if (relative) MatrixMultiply(m, inverse, m);
    DecomposeMatrix(m, out[i].scale, out[i].rotation, out[i].translation);
  }
  instance[kMirrorBound] = mirrorBound ? 1 : 0;
}

}  // namespace QvglAnim
