// The pose driver: the one object that ties the animation system to the animation runtime. It installs
// the runtime's allocator, creates the object registry and the variable context, reads the type
// description, starts the runtime, loads the crowd flag's image and registers the body's images
// (animations, skeleton, skinned skeleton). From named objects of those images it builds two evaluator
// graphs in the context's namespace tree: the flag graph ("Flag") and, for bodies, the body graph
// ("AnimNodeCg": one output pose, the face and two hand evaluators and a pool of 175 evaluators, one
// per body animation that may play at the same time). Every evaluator finds "pose", "time" and
// "mirror" in its graph's namespace and "animation" in its own.
//
// Set-up checks every step: a step that fails is reported (PRINT_alert) with its result, everything
// built so far is torn down and no driver exists. Game thread only; evaluations never overlap (they
// share the time, the mirror flag and the output pose).
#pragma once

#include <cstdint>

#include "animation/pose_handle.h"
#include "animation/pose_math.h"
#include "animation/pose_pool.h"
#include "qvgl/anim/plugins.h"
#include "qvgl/anim/pose.h"
#include "qvgl/core/variables.h"

namespace Animation {

constexpr int kEvaluatorSlots = 175;
constexpr int kExtraImages = 4;
constexpr int kFlagBones = 14;
constexpr int kRuntimePoseFloats = 268;
extern const char kFlagImagePath[];
extern const char kDefaultAnimation[];  // "AAAAAA": every body animation image exports it and its ".root"

struct DriverConfig {
  uint8_t bodies = 1;
  int32_t poseCount = 25;
  // Loaded object images and how many bytes the caller holds at each (they stay the caller's).
  void* animationImage = nullptr;
  uint32_t animationSize = 0;
  void* skeletonImage = nullptr;
  uint32_t skeletonSize = 0;
  void* skinSkeletonImage = nullptr;
  uint32_t skinSkeletonSize = 0;
  const char* typeTextPath = "data\\cmn\\be\\motion.big|anmstruc.txt";
  int32_t handleCount = 75;
  int32_t nodeCount = 600;
  // Evaluator kinds of the game's own, added to the runtime before any image is linked.
  QvglAnim::EvalPlugin* const* extraPlugins = nullptr;
  int32_t extraPluginCount = 0;
};

// The evaluator slot that an animation leaf holds.
struct EvaluatorSlot {
  EvaluatorSlot* next;
  uint8_t* evaluator;
  QvglCore::Variable* animation;
};

// Steps of the set-up, as reported when one fails.
enum class DriverStep : int32_t {
  kNone, kAllocate, kPosePool, kAllocator, kRegistry, kContext, kTypeText, kRuntime, kFlagImage, kImage,
  kNamespace, kVariable, kObject, kInstance, kResolve,
};

class PoseDriver {
 public:
  // Builds the driver (nothing when one exists); null when a step failed. status, when given,
  // receives 1 or the failed step's result.
  static PoseDriver* Create(const DriverConfig& config, int32_t* status = nullptr);
  static void Destroy();
  // Inline: the pose services and the root samples ask for it on every call.
  static PoseDriver* Instance() { return s_instance; }
  // The step and result of the last failed set-up (kNone and 1 after a good one).
  static DriverStep FailedStep();
  static int32_t FailedResult();

  // Looks an export up under "<prefix>.<name>" (prefix given, possibly empty) or under name; without a
  // prefix a name not found falls back to "AAAAAA" (or "AAAAAA.root" for a name containing ".root").
  // With a namespace, adds a typed variable of the address there (variable out, when given).
  void* FindSymbol(const char* prefix, const char* name, const char* variable, QvglCore::Namespace* ns,
                   const char* typeName, QvglCore::Variable** out = nullptr);
  AnimationPair FindAnimationPair(const char* name, bool withRoot);

  // The evaluator pool: slots are reused last in, first out. Take gives null when every slot is out.
  EvaluatorSlot* TakeEvaluator(const void* animation);
  void GiveEvaluator(EvaluatorSlot* slot);
  int32_t FreeEvaluatorCount() const;

  // Images of a cut-scene, at most four at a time; false when none is free or it does not link.
  bool AddAnimEbo(void* image, uint32_t size);
  void RemoveAnimEbo(void* image);

  // Evaluation.
  // window: the output pose floats that are read afterwards (QvglAnim::SetPoseWindow), ~0u for all.
  void EvaluatePart(uint8_t* evaluator, float time, bool mirror, Pose* pose, int firstJoint, uint32_t window = ~0u);
  void EvaluateBody(EvaluatorSlot* slot, const void* rootAnimation, float heading, bool mirror, float time, Pose* pose);
  // EvaluateBody for a leaf sampled earlier: its slot's evaluator while the slot still plays animation,
  // else a spare one set to it (the values are the same). Joints 0..lastJoint are written as EvaluateBody
  // writes them; the evaluation may leave out what lies past them.
  void EvaluateBodyPlaying(EvaluatorSlot* slot, const void* animation, const void* rootAnimation, float heading,
                           bool mirror, float time, Pose* pose, int lastJoint);
  void EvaluateFace(const void* source, float time, bool mirror, Pose* pose);
  void EvaluateHandL(const void* source, float time, bool mirror, Pose* pose);
  void EvaluateHandR(const void* source, float time, bool mirror, Pose* pose);
  float RootFacingAt(const void* rootAnimation, bool mirror, float time);
  void RootOffsetAt(const void* rootAnimation, bool mirror, float time, float* x, float* z);

  // Matrices.
  void WorldMatrices(const Pose* pose, float* out, const Vec3* position, int count);
  void SkinMatrices(const Pose* pose, float* out, int poseJoints, int count, const float* inverseBind);
  const float* InverseBindMatrices() const;
  void FlagMatrices(float time, float* out);
  static int FlagFrameCount() { return 101; }
  void SetDefaultFaceAndHands(Pose* pose) { POSE_setDefaultFaceAndHands(pose); }
  void SetBindPose(Pose* pose) { POSE_setBindPose(pose); }

  PoseLists* Pools() { return m_pools; }
  float Time() const { return m_time; }
  bool Mirror() const { return m_mirror != 0; }
  // The body's side-to-side axis, read from its skeleton's mirrored bone pairs: x (true) or z, the axis
  // the evaluators mirror through.
  bool LateralAxisIsX() const { return m_lateralX; }
  const float* OutputPose() const;
  const QvglAnim::Skeleton& BodySkeleton() const { return m_skeletonView; }
  // The output pose floats that hold the body joints 0..lastJoint, when the evaluation of those alone may
  // stop there (no mirror pair of the pose's DOF map lies across that bound); ~0u when it may not.
  uint32_t BodyWindow(int lastJoint) const;
  EvaluatorSlot* Slot(int i) { return i >= 0 && i < kEvaluatorSlots ? &m_slots[i] : nullptr; }
  uint8_t* FaceEvaluator() { return m_faceEvaluator; }
  uint8_t* HandEvaluatorL() { return m_handEvaluatorL; }
  uint8_t* HandEvaluatorR() { return m_handEvaluatorR; }
  uint8_t* FlagEvaluator() { return m_flagEvaluator; }
  QvglCore::VariableContext* Context() { return m_context; }
  void* ExtraImage(int i) const { return i >= 0 && i < kExtraImages ? m_animEbos[i].image : nullptr; }

 private:
  static inline PoseDriver* s_instance = nullptr;  // the one driver Create built
  struct Holder {
    void* image = nullptr;
    uint32_t size = 0;
  };

  PoseDriver() = default;
  ~PoseDriver() = default;
  bool Fail(DriverStep step, int32_t result, const char* what);
  bool InitRuntime(const char* typeTextPath);
  bool LoadFlagImage();
  bool BuildGraphs();
  bool BuildFlagGraph(QvglCore::Namespace* root);
  bool BuildBodyGraph(QvglCore::Namespace* root);
  // Registers (links) an image in a holder: 1 or the registry's result.
  int32_t Hold(Holder* holder, void* image, uint32_t size);
  static void Release(Holder* holder);
  bool MakeNamespace(const char* name, QvglCore::Namespace* parent, QvglCore::Namespace** out);
  bool AddVariable(QvglCore::Namespace* ns, const char* type, const char* name, void* data, uint16_t elementSize,
                   int32_t kind, QvglCore::Variable** out = nullptr);
  // Builds the object an exported information block describes; it must be at least minSize bytes.
  bool MakeInstance(const char* prefix, const char* name, uint8_t** out, uint32_t minSize = 0);
  bool MakeEvaluator(const char* prefix, const char* name, QvglCore::Namespace* ns, uint8_t** out);
  void Shutdown();
  static void FreeObject(uint8_t** object);
  // The root's facing from its track at the time, mirrored as the body is, turned by heading.
  void TurnBodyRoot(const void* rootAnimation, float heading, bool mirror, float time, Pose* pose);

  DriverConfig m_config;
  PoseLists* m_pools = nullptr;
  RuntimeAllocatorFactory* m_factory = nullptr;
  QvglCore::VariableContext* m_context = nullptr;
  bool m_registry = false;
  bool m_runtime = false;

  // Body graph.
  Holder m_animEbo, m_skelEbo, m_skinSkelEbo;
  uint8_t* m_pose = nullptr;
  int32_t m_transformMode = 0;
  uint8_t* m_matrices = nullptr;
  const uint8_t* m_skeleton = nullptr;
  QvglAnim::Skeleton m_skeletonView;
  // The body skeleton's parent of each bone, read once when the skeleton is bound: every world pose of
  // every tick chains its matrices through them.
  int16_t m_parents[kPoseJoints] = {};
  uint8_t* m_faceEvaluator = nullptr;
  uint8_t* m_handEvaluatorL = nullptr;
  uint8_t* m_handEvaluatorR = nullptr;
  QvglCore::Variable* m_faceAnimation = nullptr;
  QvglCore::Variable* m_handAnimationL = nullptr;
  QvglCore::Variable* m_handAnimationR = nullptr;
  EvaluatorSlot m_slots[kEvaluatorSlots] = {};
  EvaluatorSlot* m_freeSlots = nullptr;
  // Outside the pool: evaluates a sampled leaf whose slot has since gone to another animation.
  EvaluatorSlot m_spare = {};
  uint32_t m_bodyWindows[kBodyJoints] = {};

  float m_time = 0.0f;
  uint8_t m_mirror = 0;
  bool m_lateralX = false;
  // The output pose as the skeleton left it, put back before every evaluation: an animation writes only
  // the channels it carries, and without this a joint it lacks would keep whatever the last evaluation,
  // of any body, left there.
  float m_restPose[kRuntimePoseFloats] = {};

  // Flag graph.
  uint8_t* m_flagPose = nullptr;
  const uint8_t* m_flagSkeleton = nullptr;
  QvglAnim::Skeleton m_flagSkeletonView;
  QvglCore::Variable* m_flagAnimation = nullptr;
  uint8_t* m_flagEvaluator = nullptr;
  uint8_t* m_flagMatrices = nullptr;
  int32_t m_flagTransformMode = 0;
  Holder m_flagEbo;
  void* m_flagImage = nullptr;
  Holder m_animEbos[kExtraImages];
};

// The pose DOF map of a built runtime pose (its map field leads into the image of its object
// information), or an invalid map.
QvglAnim::PoseDofMap PoseMapOf(const uint8_t* pose);

}  // namespace Animation
