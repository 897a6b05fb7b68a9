// Pose handles, pose nodes and the handle cache. Sampling an animated person does not compute a pose
// at once: it builds one small tree of pose nodes per body part (body, face, two hand slots) in a pose
// handle. Leaves play an animation at a time or use a static pose; inner nodes blend two subtrees or
// turn one about the vertical axis. Evaluating the handle walks the trees into a pose. A per-actor
// cache keeps the leaves of recently used animations so that they are not rebuilt every tick.
//
// Parts: 0 body (flag 1, joints 0-25), 1 face (flag 2, 26-40), 2 first hand slot (46-50), 3 second
// hand slot (41-45). Hand flags choose a slot with the mirror flag: flag 4 goes to slot 3 when
// mirrored, else slot 2; flag 8 to slot 3 when not mirrored, else slot 2.
// Every node and handle comes from the pose pool and goes back to it. Game thread only.
#pragma once

#include <cstdint>

#include "animation/pose_math.h"

namespace Animation {

struct EvaluatorSlot;

enum PoseNodeKind : int32_t {
  kNodeFree = 1,
  kNodeAnimation = 2,
  kNodeStatic = 3,
  kNodeBlend = 4,
  kNodeTurned = 5,
  kNodeDefaultPart = 6,
};

struct PoseNode {
  int32_t kind;
  union {
    struct {
      EvaluatorSlot* slot;
      const void* rootAnimation;
      float heading;
      uint8_t mirror;
      float time;
      int32_t refs;
      uint32_t skeleton;
    } anim;
    struct {
      const void* pose;
      int32_t flag;
      uint8_t mirror;
      float time;
      int32_t refs;
    } still;
    struct {
      float weight;  // of the second child
      PoseNode* first;
      PoseNode* second;
      int32_t firstJoint;
      int32_t lastJoint;
    } blend;
    struct {
      float angle;
      PoseNode* child;
    } turned;
    struct {
      int32_t part;
    } reset;
  };
};

struct PoseHandle {
  uint32_t skeleton;
  PoseNode* parts[4];
};

// An animation and its ".root" track, both looked up by name (a name not found falls back to the
// default animation "AAAAAA" and its root track).
struct AnimationPair {
  const void* animation = nullptr;
  const void* root = nullptr;
};

class AnimHandleCache {
 public:
  struct Entry {
    const void* key;
    const void* secondKey;
    uint32_t age;
    PoseNode* node;
  };
  static constexpr int kEntries = 5;
  static constexpr uint32_t kExpiry = 20;

  void Init(void* context, int32_t flag);
  // The leaf for key, handed out at most once per update; a second request builds a new leaf.
  PoseNode* GetNode(const AnimationPair& key, uint32_t value);
  // Every keyed entry grows one update older; with expire, one older than 20 is dropped.
  void Age(bool expire);
  void Clear();

  const Entry& At(int i) const { return m_entries[i]; }
  int32_t Flag() const { return m_flag; }

 private:
  Entry m_entries[kEntries] = {};
  int32_t m_keyed = 0;  // entries with a key
  void* m_context = nullptr;
  int32_t m_flag = 0;
};

// An actor's four caches, for the flags 1, 2, 4 and 8.
class ActorAnimHandleList {
 public:
  // False when a cache cannot be allocated (the list then holds none).
  bool Create(void* context);
  void Destroy();
  AnimHandleCache* GetCache(int32_t flag);
  // Ages all four; only the body cache keeps its entries however old.
  void Age();
  void Clear();

 private:
  AnimHandleCache* m_caches[4] = {};
};

}  // namespace Animation

// Pose services. Each takes the animation context first (not used).
Animation::PoseHandle* POSE_allocHandle(void* context, uint32_t skeleton);
void POSE_freeHandle(void* context, Animation::PoseHandle* handle);
void POSE_clearHandle(void* context, Animation::PoseHandle* handle);
uint32_t POSE_getSkeleton(void* context, const Animation::PoseHandle* handle);
Animation::Pose* POSE_allocPose(void* context);
void POSE_freePose(void* context, Animation::Pose* pose);
// The pair for a name (with its ".root" track only when flags bit 0 is set); always succeeds.
bool POSE_findAnimation(void* context, int32_t flags, const char* name, Animation::AnimationPair* out);
// flag 1: "AAAAAA" with its root; 2: "FACEDFLT"; 4 and 8: "HANDFTL".
bool POSE_defaultPartSource(void* context, int32_t flag, Animation::AnimationPair* out);
// A new leaf for the flag: an animation leaf with an evaluator slot (flag 1) or a static pose.
Animation::PoseNode* POSE_makeLeaf(void* context, int32_t flag, const Animation::AnimationPair& key, uint32_t value);
void POSE_setPart(void* context, Animation::PoseHandle* handle, int32_t flag, Animation::PoseNode* node, float heading,
                  bool mirror, float time);
Animation::PoseNode* POSE_turnBody(void* context, Animation::PoseHandle* handle, float angle);
Animation::PoseNode* POSE_resetPart(void* context, Animation::PoseHandle* handle, int32_t part);
void POSE_blend(void* context, Animation::PoseHandle* a, Animation::PoseHandle* b, float w);
// Evaluates the handle's trees into pose; the handle's skeleton id.
uint32_t POSE_evaluate(void* context, Animation::PoseHandle* handle, Animation::Pose* pose, bool allParts,
                       float tolerance);

namespace Animation {

// The body part of a sampled handle, copied flat with every value its evaluation reads, so that it can be
// evaluated later (and more than once) although the handle is cleared and its cached leaves are sampled
// again meanwhile. Nodes in pre-order: a blend's first child follows it, `second` indexes the other.
struct PoseSnapshot {
  static constexpr int kCapacity = 32;
  struct Node {
    int32_t kind;  // a PoseNodeKind; 0 stands for no node
    int32_t second;
    const void* source;  // the animation the leaf's evaluator plays, or the static pose
    EvaluatorSlot* slot;
    const void* rootAnimation;
    float value;  // the leaf's heading, the blend's weight or the turn's angle
    float time;
    int32_t flag;  // the static leaf's flag, the reset part or the blend's first joint
    int32_t lastJoint;
    uint8_t mirror;
  };
  Node nodes[kCapacity];
  int32_t count = 0;
};

}  // namespace Animation

// The part POSE_evaluate evaluates without allParts (the first the handle holds) into out; false when it
// does not fit (out is then of no use).
bool POSE_snapshot(const Animation::PoseHandle* handle, Animation::PoseSnapshot* out);
// What POSE_evaluate without allParts writes of joints 0..lastJoint (the face and hands are left as they
// are), from a snapshot. Joints past lastJoint hold no meaning afterwards.
void POSE_evaluateSnapshot(const Animation::PoseSnapshot& snapshot, Animation::Pose* pose, float tolerance,
                           int lastJoint);
// Drops one reference of a counted leaf; at 0 it goes back to the pool.
void POSE_releaseNode(void* context, Animation::PoseNode* node);
// Releases a whole tree; true when the node itself became free (and went back to the pool).
bool POSE_releaseTree(void* context, Animation::PoseNode* node);
