// Bone position queries: where given bones are at a time, optionally relative to where a reference bone
// was at a reference time, without touching any pose the game renders. The instance owns four child
// objects, in this order: a private pose, private global matrices (one per bone, from byte 16 of the
// object), an animation evaluator that fills the private pose, and a pose-to-matrices evaluator that
// turns it into global matrices. It binds the children's parameters to its own and writes one scale,
// rotation and translation record per queried bone.
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

// Made by the game: the reference bone and the bones to report.
struct BonePosQuery {
  uint16_t referenceBone;
  uint16_t count;
  const uint16_t* bones;
};

// One record per queried bone: scale (x, y, z written), rotation, translation (x, y, z written).
struct Sqt {
  float scale[4];
  float rotation[4];
  float translation[4];
};

void DecomposeMatrix(const float m[16], float scale[4], float rotation[4], float translation[4]);

struct BonePosEval {
  static constexpr uint32_t kOwnBytes = 304;
  // Parameters: 0 skeleton, 1 animation, 2 refTime, 3 time, 4 query (BonePosQuery), 5 boneSqts (Sqt
  // array, one per queried bone), 6 relative (optional, true when unbound), 7 mirror (optional).
  static void Evaluate(uint8_t* instance);
  static void Init(const uint8_t* initData, uint8_t* instance);
  // Times the reference matrix was computed (tests and statistics).
  static uint64_t ReferenceUpdates();
};

}  // namespace QvglAnim
