// Joint matrices from game poses and the two render buffers.
//
// Matrices are 16 floats in rows applied to row vectors, translation in row 3. Local matrices come
// from a pose's rotation and translation; world matrices concatenate them down the body's parent
// table with the root placed at a position; skinning matrices apply the inverse bind matrices after
// that and are stored transposed, as the renderer's shader constants take them.
//
// The render buffers belong to the scene renderer's life: `ANIM_createRenderBuffers` at its start-up,
// `ANIM_destroyRenderBuffers` at its shutdown. The SkinBuffer holds 102 matrices, the PoseBuffer two
// poses (the first is what the renderer evaluates a person into before drawing).
// Game thread only.
#pragma once

#include "animation/pose_math.h"
#include "platform/math/vmath.h"

namespace Animation {
constexpr int kSkinBufferMatrices = 102;
}  // namespace Animation

// Matrix i < count from record i (rotation floats 4-7, translation floats 8-10 of a 12-float record);
// count <= i < total from the bind-pose table entry i (table must be given then).
void POSE_sqtsToMatrices(int count, int total, const float* records, bool fromTable, float* out);
void POSE_localMatrices(const Animation::Pose* pose, int count, int total, float* out);
// Local matrices of the first count joints with position added to the root's translation.
void POSE_localMatricesAt(const Animation::Pose* pose, float* out, const Vec3* position, int count);
// World matrices of the 26 body joints at position into out (26 matrices); 26.
int POSE_worldMatrices(const Animation::Pose* pose, const Vec3* position, float* out);
// The first count of them (each joint's parents come before it, so these are the same values).
void POSE_worldJoints(const Animation::Pose* pose, const Vec3* position, int count, float* out);
// The joints read by position: the ankles, whose points are the body's feet.
constexpr int POSE_JOINT_LEFT_ANKLE = 20;
constexpr int POSE_JOINT_RIGHT_ANKLE = 24;
// Where joint j of a set of world matrices stands (its matrix's translation row).
inline Vec3 POSE_jointPosition(const float* world, int joint) {
  const float* m = world + joint * 16;
  return {m[12], m[13], m[14]};
}
// World matrices of the first count joints at position into out, the first bones of them chained down
// the parent table: bit for bit what POSE_localMatricesAt and ANIM_concatenateParents give, in one pass.
void POSE_worldChain(const Animation::Pose* pose, const Vec3* position, int count, int bones, const int16_t* parents,
                     float* out);

// The matrices of bone count over a parent table (-1 for a root, parents before children):
// M[i] = M[i] x M[parent]. Bones whose parent lies outside the table are left local.
void ANIM_concatenateParents(int count, const int16_t* parents, float* matrices);
// M[i] = inverseBind[i] x M[i].
void ANIM_applyInverseBind(int count, const float* inverseBind, float* matrices);

bool ANIM_createRenderBuffers();
void ANIM_destroyRenderBuffers();
Animation::Pose* ANIM_getPoseBuffer();
float* ANIM_getSkinBuffer();
