/*
 * Evaluates, blends and turns poses held as node trees, one tree for each of a handle's four part
 * slots. Leaves start with one reference, are shared by caches and handles, and get their time,
 * mirror flag and, for body leaves, heading when set into a slot. Blend, turn and reset nodes have
 * no count and belong to the slot or parent that holds them. A handle is evaluated into a pose
 * directly, or its first tree is copied into a flat snapshot for later. Nodes, handles, temporary
 * poses and evaluators come from the driver, so it must exist first.
 */
#include "animation/pose_handle.h"

#include <cmath>
#include <cstring>
#include <new>

#include "animation/pose_driver.h"
#include "platform/memory/mem.h"

using Animation::AnimationPair;
using Animation::Pose;
using Animation::PoseDriver;
using Animation::PoseHandle;
using Animation::PoseNode;

namespace {

Animation::PoseLists* Pools() {
  PoseDriver* d = PoseDriver::Instance();
  return d != nullptr ? d->Pools() : nullptr;
}

void FreeNode(PoseNode* node) {
  if (Animation::PoseLists* pools = Pools()) pools->FreeNode(node);
}

// The part slot a flag writes: 1 body, 2 face, 4 and 8 the hand slots as the mirror flag turns them.
int SlotOf(int32_t flag, bool mirror) {
  // The swap has to match the choice of hand evaluator in Evaluate: flag 4 mirrored and flag 8
  // unmirrored share slot 3 and EvaluateHandL, the other two cases share slot 2 and EvaluateHandR.
  // An unknown flag gives -1, which POSE_setPart refuses.
  switch (flag) {
    case 1: return 0;
    case 2: return 1;
    case 4: return mirror ? 3 : 2;
    case 8: return mirror ? 2 : 3;
    default: return -1;
  }
}

void Evaluate(PoseDriver* d, PoseNode* node, Pose* pose, float t);

// Evaluates one child of a blend whose other child does not count.
void EvaluateOne(PoseDriver* d, const PoseNode* blend, bool second, Pose* pose, float t) {
  // The tolerance is passed on unscaled because this child stands for the whole blend. It writes
  // straight into pose, so the blend's joint range is not applied.
  Evaluate(d, second ? blend->blend.second : blend->blend.first, pose, t);
}

// Walks the tree depth first. t is the least share of the result that a blend child must have to
// be evaluated at all; a null node leaves the pose as it is.
void Evaluate(PoseDriver* d, PoseNode* node, Pose* pose, float t) {
  if (node == nullptr) return;
  switch (node->kind) {
    case Animation::kNodeAnimation:
      d->EvaluateBody(node->anim.slot, node->anim.rootAnimation, node->anim.heading, node->anim.mirror != 0,
                      node->anim.time, pose);
      break;
    case Animation::kNodeStatic: {
      const bool mirror = node->still.mirror != 0;
      if (node->still.flag == 2) d->EvaluateFace(node->still.pose, node->still.time, mirror, pose);
      else if ((node->still.flag == 8) != mirror) d->EvaluateHandL(node->still.pose, node->still.time, mirror, pose);
      else d->EvaluateHandR(node->still.pose, node->still.time, mirror, pose);
      break;
    }
    case Animation::kNodeBlend: {
      const float w = node->blend.weight;
      // With t = 0.1 and w = 0.95 the first child's share is 0.05, so the second is taken alone.
      // When t is large enough for both tests to hold, the heavier child still wins.
      if (w < t || 1.0f - w < t) {
        EvaluateOne(d, node, w >= 0.5f, pose, t);
        break;
      }
      // Catches the end weights when the tolerance is 0 and the test above lets them through. The
      // divisions by w and 1 - w below rely on it.
      if (w <= 0.0f || w >= 1.0f) {
        EvaluateOne(d, node, w > 0.0f, pose, t);
        break;
      }
      // Both temporaries stay taken while the children are evaluated, so each level of nested
      // blends holds two more poses from the pool.
      Pose* a = d->Pools()->AllocPose();
      Pose* b = a != nullptr ? d->Pools()->AllocPose() : nullptr;
      if (b == nullptr) {
        // No room for the two temporaries: the child that weighs more stands for the blend.
        d->Pools()->FreePose(a);
        EvaluateOne(d, node, w >= 0.5f, pose, t);
        break;
      }
      // Dividing by the child's share keeps the tolerance relative to the final pose. With t = 0.1
      // and w = 0.8 the first child gets 0.5: a nested blend there with weight 0.4 drops its
      // second side, whose share of the whole would be 0.2 * 0.4 = 0.08.
      Evaluate(d, node->blend.first, a, t / (1.0f - w));
      Evaluate(d, node->blend.second, b, t / w);
      POSE_blendJoints(a, pose, b, w, node->blend.firstJoint, node->blend.lastJoint);
      d->Pools()->FreePose(b);
      d->Pools()->FreePose(a);
      break;
    }
    case Animation::kNodeTurned:
      // The child has to come first: its evaluation writes the pose that the turn then works on.
      Evaluate(d, node->turned.child, pose, t);
      POSE_turnRoot(pose, node->turned.angle);
      break;
    case Animation::kNodeDefaultPart:
      POSE_resetPartJoints(pose, node->reset.part);
      break;
    default:
      break;
  }
}

using Animation::PoseSnapshot;

// Copies node and its children into out from out->count on; the node's index, or -1 when out is full.
int32_t CopyNode(const PoseNode* node, PoseSnapshot* out) {
  if (out->count >= PoseSnapshot::kCapacity) return -1;
  // Entries are laid out parent first, so a first child is at index + 1 and just the second needs
  // a stored index. A blend of (blend of A and B) and C becomes 0 outer, 1 inner, 2 A, 3 B, 4 C,
  // with second = 4 in the outer entry and 3 in the inner one.
  const int32_t at = out->count++;
  // Only the fields of the node's kind are written (and read by EvaluateCopy).
  PoseSnapshot::Node& n = out->nodes[at];
  // A null child still takes an entry, which keeps the index + 1 rule true for its parent.
  n.kind = 0;
  if (node != nullptr) {
    n.kind = node->kind;
    switch (node->kind) {
      case Animation::kNodeAnimation:
        n.slot = node->anim.slot;
        // Records what the slot plays now. The snapshot holds no reference, so the slot may have
        // gone to another leaf by the time it is evaluated, and EvaluateBodyPlaying needs this to
        // notice.
        n.source = n.slot != nullptr && n.slot->animation != nullptr ? n.slot->animation->GetData() : nullptr;
        n.rootAnimation = node->anim.rootAnimation;
        n.value = node->anim.heading;
        n.mirror = node->anim.mirror;
        n.time = node->anim.time;
        break;
      case Animation::kNodeStatic:
        n.source = node->still.pose;
        n.flag = node->still.flag;
        n.mirror = node->still.mirror;
        n.time = node->still.time;
        break;
      case Animation::kNodeBlend:
        n.value = node->blend.weight;
        n.flag = node->blend.firstJoint;
        n.lastJoint = node->blend.lastJoint;
        break;
      case Animation::kNodeTurned:
        n.value = node->turned.angle;
        break;
      case Animation::kNodeDefaultPart:
        n.flag = node->reset.part;
        break;
      default:
        break;
    }
  }
  if (node == nullptr) return at;
  if (node->kind == Animation::kNodeBlend) {
    if (CopyNode(node->blend.first, out) < 0) return -1;
    const int32_t second = CopyNode(node->blend.second, out);
    if (second < 0) return -1;
    out->nodes[at].second = second;
  } else if (node->kind == Animation::kNodeTurned) {
    if (CopyNode(node->turned.child, out) < 0) return -1;
  }
  return at;
}

// Evaluate's steps over a snapshot's node i, the joints past lastJoint left out where that saves work.
void EvaluateCopy(PoseDriver* d, const PoseSnapshot& s, int32_t i, Pose* pose, float t, int lastJoint) {
  // Keep the tolerance tests and fallbacks in step with Evaluate, or a snapshot and its tree will
  // give different poses. Here i + 1 stands for the first child and n.second for the second.
  const PoseSnapshot::Node& n = s.nodes[i];
  switch (n.kind) {
    case Animation::kNodeAnimation:
      d->EvaluateBodyPlaying(n.slot, n.source, n.rootAnimation, n.value, n.mirror != 0, n.time, pose, lastJoint);
      break;
    case Animation::kNodeStatic: {
      const bool mirror = n.mirror != 0;
      if (n.flag == 2) d->EvaluateFace(n.source, n.time, mirror, pose);
      else if ((n.flag == 8) != mirror) d->EvaluateHandL(n.source, n.time, mirror, pose);
      else d->EvaluateHandR(n.source, n.time, mirror, pose);
      break;
    }
    case Animation::kNodeBlend: {
      const float w = n.value;
      if (w < t || 1.0f - w < t) {
        EvaluateCopy(d, s, w >= 0.5f ? n.second : i + 1, pose, t, lastJoint);
        break;
      }
      if (w <= 0.0f || w >= 1.0f) {
        EvaluateCopy(d, s, w > 0.0f ? n.second : i + 1, pose, t, lastJoint);
        break;
      }
      Pose* a = d->Pools()->AllocPose();
      Pose* b = a != nullptr ? d->Pools()->AllocPose() : nullptr;
      if (b == nullptr) {
        d->Pools()->FreePose(a);
        EvaluateCopy(d, s, w >= 0.5f ? n.second : i + 1, pose, t, lastJoint);
        break;
      }
      EvaluateCopy(d, s, i + 1, a, t / (1.0f - w), lastJoint);
      EvaluateCopy(d, s, n.second, b, t / w, lastJoint);
      // The children may have left out joints past lastJoint, so the blend must not read them: a
      // node that covers joints up to 20 stops at 12 when lastJoint is 12.
      POSE_blendJoints(a, pose, b, w, n.flag, n.lastJoint < lastJoint ? n.lastJoint : lastJoint);
      d->Pools()->FreePose(b);
      d->Pools()->FreePose(a);
      break;
    }
    case Animation::kNodeTurned:
      EvaluateCopy(d, s, i + 1, pose, t, lastJoint);
      POSE_turnRoot(pose, n.value);
      break;
    case Animation::kNodeDefaultPart:
      POSE_resetPartJoints(pose, n.flag);
      break;
    default:
      break;
  }
}

}  // namespace

// Copies the first filled part alone. An empty or null handle succeeds with a count of 0, which
// POSE_evaluateSnapshot ignores. After false the tree is cut short and some second indices are
// unset, so the snapshot must not be evaluated.
bool POSE_snapshot(const PoseHandle* handle, PoseSnapshot* out) {
  out->count = 0;
  if (handle == nullptr) return true;
  for (const PoseNode* node : handle->parts)
    if (node != nullptr) return CopyNode(node, out) >= 0;
  return true;
}

void POSE_evaluateSnapshot(const PoseSnapshot& snapshot, Pose* pose, float tolerance, int lastJoint) {
  PoseDriver* d = PoseDriver::Instance();
  if (d == nullptr || pose == nullptr || snapshot.count == 0) return;
  EvaluateCopy(d, snapshot, 0, pose, tolerance, lastJoint);
}

// ---- Pose services ----

PoseHandle* POSE_allocHandle(void*, uint32_t skeleton) {
  Animation::PoseLists* pools = Pools();
  return pools != nullptr ? pools->AllocHandle(skeleton) : nullptr;
}

// Gives up the handle's reference on each part; a leaf that a cache still holds lives on.
void POSE_clearHandle(void* context, PoseHandle* handle) {
  if (handle == nullptr) return;
  for (PoseNode*& n : handle->parts) {
    if (n == nullptr) continue;
    POSE_releaseTree(context, n);
    n = nullptr;
  }
}

void POSE_freeHandle(void* context, PoseHandle* handle) {
  if (handle == nullptr) return;
  POSE_clearHandle(context, handle);
  if (Animation::PoseLists* pools = Pools()) pools->FreeHandle(handle);
}

uint32_t POSE_getSkeleton(void*, const PoseHandle* handle) { return handle != nullptr ? handle->skeleton : 0; }

Pose* POSE_allocPose(void*) {
  Animation::PoseLists* pools = Pools();
  return pools != nullptr ? pools->AllocPose() : nullptr;
}

void POSE_freePose(void*, Pose* pose) {
  if (Animation::PoseLists* pools = Pools()) pools->FreePose(pose);
}

// Returns true even without a driver, when the pair comes back empty, so callers have to look at
// the pair itself.
bool POSE_findAnimation(void*, int32_t flags, const char* name, AnimationPair* out) {
  PoseDriver* d = PoseDriver::Instance();
  *out = d != nullptr ? d->FindAnimationPair(name, (flags & 1) != 0) : AnimationPair{};
  return true;
}

bool POSE_defaultPartSource(void* context, int32_t flag, AnimationPair* out) {
  // Only the body source is looked up with its root animation; both hands share one source.
  const char* name = flag == 1 ? Animation::kDefaultAnimation : (flag == 2 ? "FACEDFLT" : "HANDFTL");
  return POSE_findAnimation(context, flag == 1 ? 1 : 0, name, out);
}

// The new leaf's one reference belongs to the caller. Heading, mirror and time are not set here,
// so the leaf has to pass through POSE_setPart before it is evaluated. A body leaf also holds an
// evaluator slot until its last reference goes.
PoseNode* POSE_makeLeaf(void*, int32_t flag, const AnimationPair& key, uint32_t value) {
  PoseDriver* d = PoseDriver::Instance();
  if (d == nullptr) return nullptr;
  PoseNode* node = d->Pools()->AllocNode();
  if (node == nullptr) return nullptr;
  if (flag & 1) {
    Animation::EvaluatorSlot* slot = d->TakeEvaluator(key.animation);
    if (slot == nullptr) {
      // Every evaluator is playing: no leaf rather than one that cannot be evaluated.
      d->Pools()->FreeNode(node);
      return nullptr;
    }
    node->kind = Animation::kNodeAnimation;
    node->anim.slot = slot;
    node->anim.rootAnimation = key.root;
    node->anim.refs = 1;
    node->anim.skeleton = value;
  } else {
    node->kind = Animation::kNodeStatic;
    node->still.pose = key.animation;
    node->still.flag = flag;
    node->still.refs = 1;
  }
  return node;
}

void POSE_setPart(void* context, PoseHandle* handle, int32_t flag, PoseNode* node, float heading, bool mirror,
                  float time) {
  if (handle == nullptr || node == nullptr) return;
  const int slot = SlotOf(flag, mirror);
  if (slot < 0) return;
  // Setting the node a slot already holds again takes no second reference.
  const int32_t more = handle->parts[slot] == node ? 0 : 1;
  // These values live in the node and not in the slot, so every holder of a shared leaf sees the
  // last ones set. Other node kinds have no count: the handle simply takes them over.
  if (node->kind == Animation::kNodeAnimation) {
    node->anim.refs += more;
    node->anim.heading = heading;
    node->anim.mirror = mirror ? 1 : 0;
    node->anim.time = time;
    node->anim.skeleton = handle->skeleton;
  } else if (node->kind == Animation::kNodeStatic) {
    node->still.refs += more;
    node->still.mirror = mirror ? 1 : 0;
    node->still.time = time;
    node->still.flag = flag;
  }
  // The old tree goes after the new reference is taken, because it may contain the new node, for
  // example as the child of a turn node. Released first, a leaf with no other holder would be
  // freed while being set.
  if (handle->parts[slot] != nullptr && handle->parts[slot] != node) POSE_releaseTree(context, handle->parts[slot]);
  handle->parts[slot] = node;
}

// The slot's reference moves into the turn node, so no count changes. Repeated calls nest and
// their angles add up. On null the handle is unchanged.
PoseNode* POSE_turnBody(void*, PoseHandle* handle, float angle) {
  if (handle == nullptr || handle->parts[0] == nullptr) return nullptr;
  Animation::PoseLists* pools = Pools();
  PoseNode* node = pools != nullptr ? pools->AllocNode() : nullptr;
  if (node == nullptr) return nullptr;
  node->kind = Animation::kNodeTurned;
  node->turned.angle = angle;
  node->turned.child = handle->parts[0];
  handle->parts[0] = node;
  return node;
}

// The new node is allocated before the old tree is released, so a failed call leaves the part as
// it was.
PoseNode* POSE_resetPart(void* context, PoseHandle* handle, int32_t part) {
  if (handle == nullptr || part < 0 || part > 3) return nullptr;
  Animation::PoseLists* pools = Pools();
  PoseNode* node = pools != nullptr ? pools->AllocNode() : nullptr;
  if (node == nullptr) return nullptr;
  node->kind = Animation::kNodeDefaultPart;
  node->reset.part = part;
  POSE_releaseTree(context, handle->parts[part]);
  handle->parts[part] = node;
  return node;
}

// Merges b into a, with w as the share of b. Every part of b is moved or released, so b ends up
// empty; a part that b lacks stays as a has it.
void POSE_blend(void* context, PoseHandle* a, PoseHandle* b, float w) {
  if (a == nullptr || b == nullptr) return;
  for (int i = 0; i < 4; ++i) {
    PoseNode* nb = b->parts[i];
    if (nb == nullptr) continue;
    PoseNode* na = a->parts[i];
    b->parts[i] = nullptr;
    // Two static leaves with the same source and nearly the same time, say 0.5000 and 0.5004,
    // would blend to about the same pose, so the first stands for both at any weight and no node
    // or temporaries are spent.
    if (i > 0 && na != nullptr && na->kind == Animation::kNodeStatic && nb->kind == Animation::kNodeStatic &&
        na->still.pose == nb->still.pose && std::fabs(na->still.time - nb->still.time) < 0.001f) {
      POSE_releaseTree(context, nb);
      continue;
    }
    if (na == nullptr) {
      a->parts[i] = nb;
      continue;
    }
    // A weight of 0 or less is the first side alone and one of 1 or more the second, at any tolerance (the
    // evaluation of a blend node takes that side with the tolerance and joints unchanged). The side kept
    // stands in the blend's place: the other is let go now instead of being copied into every snapshot
    // and passed over. A third of the blends a match makes are such.
    if (w <= 0.0f) {
      POSE_releaseTree(context, nb);
      continue;
    }
    if (w >= 1.0f) {
      POSE_releaseTree(context, na);
      a->parts[i] = nb;
      continue;
    }
    Animation::PoseLists* pools = Pools();
    PoseNode* blend = pools != nullptr ? pools->AllocNode() : nullptr;
    if (blend == nullptr) {
      // No node for the blend: the side that weighs more stays.
      if (w >= 0.5f) {
        POSE_releaseTree(context, na);
        a->parts[i] = nb;
      } else {
        POSE_releaseTree(context, nb);
      }
      continue;
    }
    // The blend node takes over both slot references, so neither leaf count changes.
    blend->kind = Animation::kNodeBlend;
    blend->blend.weight = w;
    blend->blend.first = na;
    blend->blend.second = nb;
    Animation::PartJoints(i, &blend->blend.firstJoint, &blend->blend.lastJoint);
    a->parts[i] = blend;
  }
}

// Returns the handle's skeleton even when nothing could be evaluated, and 0 for a null handle.
// With no parts set, the pose is left untouched.
uint32_t POSE_evaluate(void*, PoseHandle* handle, Pose* pose, bool allParts, float tolerance) {
  PoseDriver* d = PoseDriver::Instance();
  if (handle == nullptr || pose == nullptr || d == nullptr) return handle != nullptr ? handle->skeleton : 0;
  for (PoseNode* node : handle->parts) {
    if (node == nullptr) continue;
    Evaluate(d, node, pose, tolerance);
    // Without allParts the first filled slot is the only one evaluated, and the face and hands get
    // their defaults.
    if (!allParts) {
      POSE_setDefaultFaceAndHands(pose);
      break;
    }
  }
  return handle->skeleton;
}

// Drops a caller's reference to a leaf. Other kinds are left alone, because releasing one here
// would free a node that a handle still points to.
void POSE_releaseNode(void* context, PoseNode* node) {
  if (node != nullptr && (node->kind == Animation::kNodeAnimation || node->kind == Animation::kNodeStatic))
    POSE_releaseTree(context, node);
}

// True means that this node itself was freed. A typical leaf goes from 1 (made by a cache) to 2
// (set in a handle), back to 1 when the handle is cleared and to 0 when the cache lets go; only
// then does its evaluator return to the pool.
bool POSE_releaseTree(void* context, PoseNode* node) {
  if (node == nullptr) return false;
  switch (node->kind) {
    case Animation::kNodeAnimation:
      if (--node->anim.refs > 0) return false;
      if (PoseDriver* d = PoseDriver::Instance()) d->GiveEvaluator(node->anim.slot);
      node->anim.slot = nullptr;
      break;
    case Animation::kNodeStatic:
      if (--node->still.refs > 0) return false;
      node->still.pose = nullptr;
      break;
    case Animation::kNodeBlend:
      POSE_releaseTree(context, node->blend.first);
      POSE_releaseTree(context, node->blend.second);
      break;
    case Animation::kNodeTurned:
      POSE_releaseTree(context, node->turned.child);
      break;
    case Animation::kNodeDefaultPart:
      break;
    default:
      return false;
  }
  FreeNode(node);
  return true;
}

// ---- Caches ----

namespace Animation {

// Zeroes the entries without releasing them, so a cache that holds nodes needs Clear first.
void AnimHandleCache::Init(void* context, int32_t flag) {
  std::memset(m_entries, 0, sizeof m_entries);
  m_keyed = 0;
  m_context = context;
  m_flag = flag;
}

PoseNode* AnimHandleCache::GetNode(const AnimationPair& key, uint32_t value) {
  // Age 0 means handed out since the last Age call. Such a leaf is passed over, because a second
  // user would overwrite its time and mirror flag; the same animation then gets a second entry.
  for (Entry& e : m_entries)
    if (e.key != nullptr && e.key == key.animation && e.age != 0) {
      e.age = 0;
      return e.node;
    }
  Entry* pick = nullptr;
  for (Entry& e : m_entries)
    if (e.key == nullptr) {
      pick = &e;
      break;
    }
  if (pick == nullptr) {
    // With no empty entry the oldest is replaced, the lowest index on a tie. Handles that still
    // hold its leaf keep it alive.
    pick = &m_entries[0];
    for (Entry& e : m_entries)
      if (e.age > pick->age) pick = &e;
  }
  // Releasing before making lets the new leaf use the evaluator just freed when the pool is empty.
  // An entry with a null key may still own a node, made for a null animation, so this is not
  // limited to keyed entries.
  POSE_releaseTree(m_context, pick->node);
  PoseNode* node = POSE_makeLeaf(m_context, m_flag, key, value);
  m_keyed -= pick->key != nullptr ? 1 : 0;
  *pick = node != nullptr ? Entry{key.animation, key.root, 0, node} : Entry{};
  m_keyed += pick->key != nullptr ? 1 : 0;
  return node;
}

void AnimHandleCache::Age(bool expire) {
  // Every body ages its four caches twice a tick, and the layer caches stay empty while only bodies are
  // sampled.
  if (m_keyed == 0) return;
  for (Entry& e : m_entries) {
    if (e.key == nullptr) continue;
    ++e.age;
    // Drops just the cache's reference; a handle that still uses the leaf is not affected.
    if (expire && e.age > kExpiry) {
      POSE_releaseTree(m_context, e.node);
      e = Entry{};
      --m_keyed;
    }
  }
}

void AnimHandleCache::Clear() {
  for (Entry& e : m_entries) {
    POSE_releaseTree(m_context, e.node);
    e = Entry{};
  }
  m_keyed = 0;
}

// The cache pointers must be null on entry: a failed allocation runs Destroy over the whole array,
// including those not reached yet.
bool ActorAnimHandleList::Create(void* context) {
  static const int32_t kFlags[4] = {1, 2, 4, 8};
  for (int i = 0; i < 4; ++i) {
    void* mem = MEM_allocalign("Animation::AnimHandleCache", sizeof(AnimHandleCache), 16, 0, 0);
    if (mem == nullptr) {
      Destroy();
      return false;
    }
    m_caches[i] = new (mem) AnimHandleCache();
    m_caches[i]->Init(context, kFlags[i]);
  }
  return true;
}

void ActorAnimHandleList::Destroy() {
  for (AnimHandleCache*& c : m_caches) {
    if (c == nullptr) continue;
    // Clear has to run before the memory goes, or the references held by the entries would be lost
    // along with their evaluators.
    c->Clear();
    c->~AnimHandleCache();
    MEM_free(c);
    c = nullptr;
  }
}

AnimHandleCache* ActorAnimHandleList::GetCache(int32_t flag) {
  switch (flag) {
    case 1: return m_caches[0];
    case 2: return m_caches[1];
    case 4: return m_caches[2];
    case 8: return m_caches[3];
    default: return nullptr;
  }
}

void ActorAnimHandleList::Age() {
  // Body leaves (index 0) age but do not expire; they go when their entry is reused or the cache
  // is cleared. Face and hand leaves expire.
  for (int i = 0; i < 4; ++i)
    if (m_caches[i] != nullptr) m_caches[i]->Age(i != 0);
}

void ActorAnimHandleList::Clear() {
  for (AnimHandleCache* c : m_caches)
    if (c != nullptr) c->Clear();
}

}  // namespace Animation
