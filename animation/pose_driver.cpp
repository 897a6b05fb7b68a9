/*
 * Builds, holds and takes down the object graph the pose evaluators run on. Create prepares the
 * runtime, loads the flag image and builds the flag graph and, if configured, the body graph; it
 * publishes the driver only once all of that has succeeded. A graph consists of objects
 * instantiated from descriptions in registered images, tied together by named variables, some of
 * which point straight at the driver's own fields. Evaluation therefore writes a field such as
 * m_time and then runs an evaluator. Body evaluators are handed out from a linked free list, and
 * Shutdown takes down whatever part of this exists.
 */
#include "animation/pose_driver.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "animation/actor_anim.h"
#include "animation/part_eval.h"
#include "platform/core/sys.h"
#include "platform/file/fileload.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/plugins.h"
#include "qvgl/core/data_image.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/registry.h"

namespace Animation {

using QvglCore::AssetName;
using QvglCore::Namespace;
using QvglCore::String;
using QvglCore::Variable;

const char kFlagImagePath[] = "data\\cmn\\be\\flag.ebo";
// The export FindSymbol falls back on when a name looked up without a prefix is not found.
const char kDefaultAnimation[] = "AAAAAA";

namespace {

// The first failure since Create last began; Fail leaves both values alone once a step is
// recorded, so the root cause survives the failures that follow from it.
DriverStep g_failedStep = DriverStep::kNone;
int32_t g_failedResult = 1;

const char* StepName(DriverStep step) {
  // Indexed by the step's numeric value, so the order must follow the declaration of DriverStep. A
  // value outside the table reads as "?".
  static const char* const kNames[] = {"none", "driver memory", "pose pool", "allocator", "object registry",
                                       "variable context", "type description", "animation runtime", "flag image",
                                       "object image", "namespace", "variable", "object lookup", "instance",
                                       "resolve"};
  const int i = static_cast<int>(step);
  return i >= 0 && i < static_cast<int>(sizeof kNames / sizeof kNames[0]) ? kNames[i] : "?";
}

// Typed variables: type name, element size and kind.
struct TypedKind {
  const char* type;
  uint16_t size;
  int32_t kind;
};
constexpr TypedKind kFloat = {"float", 4, QvglCore::kVarData};
constexpr TypedKind kBool = {"bool", 1, QvglCore::kVarData};
constexpr TypedKind kTransformMode = {"QvglAnim::PoseTrasformMode", 4, QvglCore::kVarData};
constexpr TypedKind kMatrices = {"QV::Math::Matrix44", 64, QvglCore::kVarData};
constexpr TypedKind kAnimation = {"QvglAnim::Animation_0", 12, QvglCore::kVarData};
constexpr TypedKind kPose = {"QvglAnim::Pose_0", 16, QvglCore::kVarData};
constexpr TypedKind kSkeleton = {"QvglAnim::Skeleton_0", 64, QvglCore::kVarData};
// The one kind here whose data must already exist: AddVariable refuses a kVarObject without an
// object, while kVarData may start at null and be filled later through SetData.
constexpr TypedKind kEvaluator = {"QvglAnim::Evaluator_0", 24, QvglCore::kVarObject};
constexpr TypedKind kUntyped = {"Missing typename function", 4, QvglCore::kVarData};

// Matches by the text of the type name. An unknown name yields kUntyped, so callers can read size
// and kind without a null test.
const TypedKind& KindOfType(const char* typeName) {
  static const TypedKind* const kAll[] = {&kFloat, &kBool, &kTransformMode, &kMatrices, &kAnimation,
                                          &kPose,  &kSkeleton, &kEvaluator};
  for (const TypedKind* k : kAll)
    if (std::strcmp(k->type, typeName) == 0) return *k;
  return kUntyped;
}

constexpr char kObjectInfoType[] = "QvglAnim::ObjectInfo_0";

// Whether a built pose holds every DOF float its map names.
bool PoseHoldsItsMap(const uint8_t* pose, const QvglAnim::PoseDofMap& map) {
  // The object must have room for a 16-byte header and four bytes for each DOF: a map of 268 DOFs
  // needs 16 + 4 x 268 = 1088 bytes. The product is formed in 64 bits so that a large count cannot
  // wrap round and pass. Without an info, has stays 0 and the answer is false.
  const uint8_t* info = QvglAnim::ObjectInfo::InfoOf(pose);
  uint32_t has = 0, size = 0;
  if (info != nullptr) QvglAnim::ObjectInfo::GetInstanceSize(info, &has, &size);
  return map.Valid() && has && 16u + 4ull * map.DofCount() <= size;
}

// Whether the skeleton's left and right bones lie mirrored across x = 0 rather than z = 0: for every
// pair of bones whose rotations the map's mirror table exchanges, the bind translations are compared;
// a pair that stands apart along one axis and level along the other votes for it. The evaluators mirror
// through z = 0, the layout they were made for; a body laid out side to side along x needs their
// mirrored values turned half round (PoseDriver::EvaluatePart).
bool PairsMirrorAcrossX(const QvglAnim::PoseDofMap& map, const float* pose, uint32_t bones) {
  if (bones > static_cast<uint32_t>(kPoseJoints)) bones = static_cast<uint32_t>(kPoseJoints);
  // Two coordinates that differ by no more than this count as equal.
  constexpr float kLevel = 1e-3f;
  int32_t acrossX = 0, acrossZ = 0;
  for (uint32_t b = 0; b < bones; ++b) {
    QvglAnim::BoneRecord rb{};
    uint32_t mirrorDof = 0;
    // Only bones with flag bit 8 and a rotation exchanged with another one can vote. A rotation
    // that is its own mirror partner belongs to no pair.
    if (!map.GetBone(b, &rb) || (rb.flags & 8) == 0 || !map.MirrorOf(rb.rotation, &mirrorDof) || mirrorDof == rb.rotation)
      continue;
    // Searching upwards from b + 1 meets a pair at its lower-numbered bone only, so two bones that
    // name each other vote once.
    for (uint32_t c = b + 1; c < bones; ++c) {
      QvglAnim::BoneRecord rc{};
      if (!map.GetBone(c, &rc) || (rc.flags & 8) == 0 || rc.rotation != mirrorDof) continue;
      float s[4], r[4], tb[4], tc[4];
      // Only the translations are compared; s and r are scratch, and the second call overwrites
      // them.
      if (!map.GetBoneSqt(b, pose, s, r, tb) || !map.GetBoneSqt(c, pose, s, r, tc)) break;
      const auto level = [](float a, float b) { return (a > b ? a - b : b - a) <= kLevel; };
      // Bones at (0.1, y, 0) and (-0.1, y, 0) have opposite x and equal z, and vote for x. The
      // last test drops pairs that lie at zero on the axis in question, since they would pass as
      // opposite without standing apart.
      if (level(tb[0], -tc[0]) && level(tb[2], tc[2]) && !level(tb[0], 0.0f)) ++acrossX;
      else if (level(tb[2], -tc[2]) && level(tb[0], tc[0]) && !level(tb[2], 0.0f)) ++acrossZ;
      // The partner has been found, so the search ends whether or not the pair voted.
      break;
    }
  }
  // A tie, including no votes at all, keeps the z layout, for which the evaluators' values are
  // used unturned.
  return acrossX > acrossZ;
}

// The output pose floats of body joints 0..lastJoint (part 0's runs: the root's rotation and translation,
// then one rotation a joint).
uint32_t BodyFloats(int lastJoint) { return 8u + 4u * static_cast<uint32_t>(lastJoint > 0 ? lastJoint : 0); }

// floats when every mirror pair of the map lies on one side of it (an evaluation stopped there mirrors
// what lies inside as the whole one does), else ~0u.
uint32_t MirrorClosedWindow(const QvglAnim::PoseDofMap& map, uint32_t floats) {
  // The value ~0u stands for no window. It also answers a window that would cover the whole map,
  // where stopping early gains nothing.
  if (!map.Valid() || floats >= map.DofCount()) return ~0u;
  // DOFs are taken four at a time, as vectors; one without a mirror partner cannot straddle the
  // limit and is passed over.
  for (uint32_t d = 0; d < map.DofCount(); d += 4) {
    uint32_t m = 0;
    if (!map.MirrorOf(d, &m)) continue;
    const bool inside = d < floats;
    // With 88 floats, a vector at 80 paired with 84 passes, since 84 + 4 = 88 still fits; paired
    // with 88 it ends at 92 and the window is refused. Vectors outside are tested too, so a
    // partner reaching in from beyond the limit is also caught.
    if (inside ? m + 4 > floats : m < floats) return ~0u;
  }
  return floats;
}

}  // namespace

DriverStep PoseDriver::FailedStep() { return g_failedStep; }
int32_t PoseDriver::FailedResult() { return g_failedResult; }

// The pose's word at byte 12 locates its map inside the image that holds the pose's info. Where a
// step finds nothing the map comes back unbound, so callers test it before relying on its
// contents.
QvglAnim::PoseDofMap PoseMapOf(const uint8_t* pose) {
  QvglAnim::PoseDofMap map;
  if (pose == nullptr) return map;
  const uint8_t* info = QvglAnim::ObjectInfo::InfoOf(pose);
  if (info == nullptr) return map;
  QvglCore::DataImage image = QvglCore::DataImage::Of(info);
  const uint8_t* at = image.At(QvglCore::Load32(pose + 12), 28);
  if (at != nullptr) QvglAnim::PoseDofMap::Bind(image, at, &map);
  return map;
}

// Records and prints the first failure only, and returns false in every case, so that a step can
// end with "return Fail(...)".
bool PoseDriver::Fail(DriverStep step, int32_t result, const char* what) {
  if (g_failedStep == DriverStep::kNone) {
    g_failedStep = step;
    // 1 is the success code and must not be reported as a failure. It can arrive here when a call
    // succeeded but gave nothing usable, such as a null root namespace in BuildGraphs; it is then
    // stored as 0.
    g_failedResult = result == 1 ? 0 : result;
    // A result of 0 carries no more than the failure itself (a file that is missing or unreadable).
    if (g_failedResult == 0) PRINT_alert("PoseDriver - %s failed (%s)\n", StepName(step), what ? what : "");
    else PRINT_alert("PoseDriver - %s failed (%s): %s\n", StepName(step), what ? what : "", QvglCore::ResultText(g_failedResult));
  }
  return false;
}

// ---- Life cycle ----

PoseDriver* PoseDriver::Create(const DriverConfig& config, int32_t* status) {
  // There is one driver at a time: a second call hands back the existing one with status 1 and
  // does not look at the new config.
  if (s_instance != nullptr) {
    if (status) *status = 1;
    return s_instance;
  }
  g_failedStep = DriverStep::kNone;
  g_failedResult = 1;
  void* mem = MEM_allocalign("Animation::PoseDriver", sizeof(PoseDriver), 16, 0, 0);
  if (mem == nullptr) {
    // Fail is a member function, so without memory for the driver a temporary one on the stack
    // records and prints the failure.
    PoseDriver scratch;
    scratch.Fail(DriverStep::kAllocate, QvglAnim::kAnimNoMemory, "Animation::PoseDriver");
    if (status) *status = g_failedResult;
    return nullptr;
  }
  PoseDriver* d = new (mem) PoseDriver();
  d->m_config = config;
  bool ok = true;
  // The pose lists get no poses when no bodies are to be played; handles and nodes are still
  // provided.
  d->m_pools = PoseLists::Create(config.handleCount, config.nodeCount, config.bodies ? config.poseCount : 0);
  if (d->m_pools == nullptr) ok = d->Fail(DriverStep::kPosePool, QvglAnim::kAnimNoMemory, "Animation::PoseLists");
  // Each step runs only if those before it succeeded, and the order matters: the flag image is
  // added to the registry InitRuntime creates, and the graphs need its variable context and the
  // flag image's exports.
  ok = ok && d->InitRuntime(config.typeTextPath);
  ok = ok && d->LoadFlagImage();
  ok = ok && d->BuildGraphs();
  if (!ok) {
    // Shutdown copes with a driver built only part of the way. The destructor is called by hand
    // because the object was placed into memory from MEM_allocalign.
    d->Shutdown();
    d->~PoseDriver();
    MEM_free(d);
    if (status) *status = g_failedResult;
    return nullptr;
  }
  s_instance = d;
  if (config.bodies) {
    d->m_pools->WarmPoses();
    // The render buffers may have been created before BuildBodyGraph entered this skeleton's rest
    // values in the bind-pose table, so the first pose is set again. There is no buffer when the
    // renderer has not made one.
    if (Pose* buffer = ANIM_getPoseBuffer()) POSE_setBindPose(buffer);
  }
  if (status) *status = 1;
  return d;
}

void PoseDriver::Destroy() {
  if (s_instance == nullptr) return;
  // Poses sampled and not yet evaluated are evaluated while their images and evaluators are still here:
  // a body that outlives the driver reads them afterwards.
  ActorAnim::SettleSampledPoses();
  PoseDriver* d = s_instance;
  // Cleared after the settling, which still needs the driver, and before the teardown, so that no
  // one is handed a driver that is half taken down.
  s_instance = nullptr;
  d->Shutdown();
  d->~PoseDriver();
  MEM_free(d);
}

// Sets up the registry, variable context, type descriptions and runtime in that order; the types
// are parsed by the registry's linker, which the runtime is then given as well. Whatever was
// reached is noted in members, so that Shutdown can undo a partial start.
bool PoseDriver::InitRuntime(const char* path) {
  // The runtime's pool allocator (pose_pool.h) is not installed into the graphics core: the core keeps
  // blocks beyond one driver's life (interned names kept for good, its address table) and frees each
  // through whatever allocator is installed when it frees it, so an allocator that comes and goes with
  // the driver would be handed blocks of the heap and leave its own stranded.
  int32_t r = QvglCore::Registry::Create();
  if (r != 1) return Fail(DriverStep::kRegistry, r, "Registry::Create");
  m_registry = true;
  r = QvglCore::CreateVariableContext(&m_context);
  if (r != 1) {
    // Shutdown destroys any context that is not null, so a failed creation must leave none behind.
    m_context = nullptr;
    return Fail(DriverStep::kContext, r, "CreateVariableContext");
  }
  uint32_t size = 0;
  char* text = static_cast<char*>(FILE_loadsizequiet(path, &size, FILELOAD_TOP));
  if (text == nullptr) return Fail(DriverStep::kTypeText, 0, path);
  r = QvglCore::GetRegistry()->GetLinker()->ParseTypes(text, size);
  // The text is freed before the result is tested, so a parse failure does not leak it.
  FILESYS_free(text);
  if (r != 1) return Fail(DriverStep::kTypeText, r, path);
  QvglAnim::RuntimeConfig rc;
  rc.extraCapacity = 10;
  rc.linker = QvglCore::GetRegistry()->GetLinker();
  QvglAnim::Runtime* runtime = QvglAnim::Runtime::Get();
  if (runtime == nullptr) return Fail(DriverStep::kRuntime, QvglAnim::kAnimNoMemory, "Runtime::Get");
  // Set before Init, so that a runtime whose Init or plugins fail is still shut down.
  m_runtime = true;
  r = runtime->Init(rc);
  if (r != 1) return Fail(DriverStep::kRuntime, r, "Runtime::Init");
  for (int32_t i = 0; i < m_config.extraPluginCount; ++i) {
    r = runtime->AddPlugin(m_config.extraPlugins[i]);
    if (r != 1) return Fail(DriverStep::kRuntime, r, "Runtime::AddPlugin");
  }
  return true;
}

bool PoseDriver::LoadFlagImage() {
  const uint32_t size = FILE_sizequiet(kFlagImagePath);
  if (size == 0) return Fail(DriverStep::kFlagImage, 0, kFlagImagePath);
  // Object images start on a multiple of 128.
  m_flagImage = MEM_allocalign("SGSM::FlagAnim", static_cast<int32_t>(size), 128, 0, 0);
  if (m_flagImage == nullptr) return Fail(DriverStep::kFlagImage, QvglAnim::kAnimNoMemory, kFlagImagePath);
  // A short read counts as a failure. The memory stays in m_flagImage on every failure from here
  // on, and Shutdown frees it.
  if (FILE_loadatquiet(kFlagImagePath, m_flagImage, static_cast<int32_t>(size)) != size)
    return Fail(DriverStep::kFlagImage, 0, kFlagImagePath);
  const int32_t r = Hold(&m_flagEbo, m_flagImage, size);
  if (r != 1) return Fail(DriverStep::kImage, r, kFlagImagePath);
  return true;
}

// Registers an image and remembers it in the holder, first releasing what the holder had. The
// holder is filled only after AddObject succeeds, so a failure leaves it empty. Returns 1 on
// success, 0 for a missing image and otherwise AddObject's code. The memory must stay in place
// until Release.
int32_t PoseDriver::Hold(Holder* holder, void* image, uint32_t size) {
  Release(holder);
  if (image == nullptr || size == 0) return 0;
  const int32_t r = QvglCore::GetRegistry()->AddObject(image, size);
  if (r != 1) return r;
  holder->image = image;
  holder->size = size;
  return 1;
}

void PoseDriver::Release(Holder* holder) {
  if (holder->image == nullptr) return;
  if (QvglCore::Registry* reg = QvglCore::GetRegistry()) {
    // The image memory belongs to whoever loaded it.
    reg->RemoveBlock(holder->image, [](void*, size_t, void*) {}, nullptr);
    reg->Flush();
  }
  // Emptied even when there is no registry any more, which makes a second Release do nothing.
  holder->image = nullptr;
  holder->size = 0;
}

// Takes the address of the pointer so that it can be cleared; freeing the same member again then
// has no effect.
void PoseDriver::FreeObject(uint8_t** object) {
  if (*object == nullptr) return;
  QvglAnim::ObjectInfo::Free(*object);
  *object = nullptr;
}

// Undoes Create from any stage it reached: members are tested before use and reset afterwards. The
// order follows the dependencies: evaluators let go of their variables, images leave the registry,
// the registry and the variable context go, then the instances, the runtime and last the flag
// image's memory.
void PoseDriver::Shutdown() {
  if (m_flagAnimation != nullptr) m_flagAnimation->SetData(nullptr);
  for (Variable* v : {m_faceAnimation, m_handAnimationL, m_handAnimationR})
    if (v != nullptr) v->SetData(nullptr);
  // Evaluators leave their variables before the variables and the images go.
  for (uint8_t* e : {m_flagEvaluator, m_faceEvaluator, m_handEvaluatorL, m_handEvaluatorR})
    if (e != nullptr) QvglAnim::Evaluator::Unload(e);
  for (EvaluatorSlot& s : m_slots)
    if (s.evaluator != nullptr) QvglAnim::Evaluator::Unload(s.evaluator);
  if (m_spare.evaluator != nullptr) QvglAnim::Evaluator::Unload(m_spare.evaluator);
  Release(&m_animEbo);
  Release(&m_skelEbo);
  Release(&m_skinSkelEbo);
  for (Holder& h : m_animEbos) Release(&h);
  Release(&m_flagEbo);
  // The releases above need the registry, so it is destroyed only after the last of them.
  if (m_registry) QvglCore::Registry::Destroy();
  m_registry = false;
  PoseLists::Destroy(m_pools);
  m_pools = nullptr;
  // The variables go before the instances their data points at.
  if (m_context != nullptr) QvglCore::DestroyVariableContext(m_context);
  m_context = nullptr;
  // These variables went with the context, so the pointers to them must not outlive it.
  m_faceAnimation = m_handAnimationL = m_handAnimationR = m_flagAnimation = nullptr;
  FreeObject(&m_flagPose);
  FreeObject(&m_flagMatrices);
  FreeObject(&m_flagEvaluator);
  FreeObject(&m_faceEvaluator);
  FreeObject(&m_handEvaluatorL);
  FreeObject(&m_handEvaluatorR);
  FreeObject(&m_pose);
  FreeObject(&m_matrices);
  for (EvaluatorSlot& s : m_slots) {
    // The evaluator is freed before the slot is reset, since the reset would lose the pointer to
    // it.
    FreeObject(&s.evaluator);
    s = EvaluatorSlot{};
  }
  FreeObject(&m_spare.evaluator);
  m_spare = EvaluatorSlot{};
  m_freeSlots = nullptr;
  if (m_runtime) QvglAnim::Runtime::Shutdown();
  m_runtime = false;
  // The flag objects were instantiated from descriptions in this image, so its memory is given
  // back after them. The three body images are the caller's and are not freed here.
  if (m_flagImage != nullptr) MEM_free(m_flagImage);
  m_flagImage = nullptr;
  m_skeleton = m_flagSkeleton = nullptr;
}

// ---- Symbols, variables and instances ----

void* PoseDriver::FindSymbol(const char* prefix, const char* name, const char* variable, Namespace* ns,
                             const char* typeName, Variable** out) {
  // Looks up an export by name and type and, when a namespace and variable name are given, also
  // makes a variable for it. Returns the address or null; a failure to make the variable shows
  // only in *out, which is cleared first.
  if (out) *out = nullptr;
  QvglCore::Registry* reg = QvglCore::GetRegistry();
  if (reg == nullptr || name == nullptr) return nullptr;
  QvglCore::Linker* linker = reg->GetLinker();
  char exportName[64];
  // An empty prefix differs from none: "" with "Pose" looks for ".Pose", while a null prefix looks
  // for "Pose" itself.
  if (prefix != nullptr) std::snprintf(exportName, sizeof exportName, "%s.%s", prefix, name);
  else std::snprintf(exportName, sizeof exportName, "%s", name);
  AssetName asset;
  asset.AssignText(typeName);
  void* address = nullptr;
  if (linker->FindExport(exportName, asset, &address) != 1) address = nullptr;
  // Only names without a prefix fall back on the default animation; prefixed objects must exist. A
  // missing "walk.root" tries the default's ".root" export, so that root motion is not replaced by
  // a body clip. A non-null result therefore does not prove that the requested name exists.
  if (address == nullptr && prefix == nullptr) {
    std::snprintf(exportName, sizeof exportName, "%s%s", kDefaultAnimation,
                  std::strstr(name, ".root") != nullptr ? ".root" : "");
    if (linker->FindExport(exportName, asset, &address) != 1) address = nullptr;
  }
  // Made even if nothing was found: a data variable then starts at null, while an object variable
  // is refused by AddVariable.
  if (ns != nullptr && variable != nullptr) AddVariable(ns, typeName, variable, address, KindOfType(typeName).size,
                                                        KindOfType(typeName).kind, out);
  return address;
}

// Looks up a clip and, if asked, its root motion under the same name with ".root" added. Each
// falls back on the default by itself, so a clip without root motion can be paired with the
// default's. No variables are made, as no namespace is passed.
AnimationPair PoseDriver::FindAnimationPair(const char* name, bool withRoot) {
  AnimationPair pair;
  pair.animation = FindSymbol(nullptr, name, "animation", nullptr, kAnimation.type);
  if (withRoot) {
    char rootName[128];
    std::snprintf(rootName, sizeof rootName, "%s%s", name ? name : "", ".root");
    pair.root = FindSymbol(nullptr, rootName, "animation", nullptr, kAnimation.type);
  }
  return pair;
}

bool PoseDriver::MakeNamespace(const char* name, Namespace* parent, Namespace** out) {
  const int32_t r = QvglCore::CreateNamespace(name, parent, out);
  if (r != 1) return Fail(DriverStep::kNamespace, r, name);
  return true;
}

bool PoseDriver::AddVariable(Namespace* ns, const char* type, const char* name, void* data, uint16_t elementSize,
                             int32_t kind, Variable** out) {
  // Cleared first, so that a caller who tests only the variable sees a failure as null.
  if (out) *out = nullptr;
  if (name == nullptr) return Fail(DriverStep::kVariable, QvglCore::kVarBadName, "(null)");
  // An object variable without its object is not made (its object was not built).
  if (kind == QvglCore::kVarObject && data == nullptr) return Fail(DriverStep::kVariable, 0, name);
  Variable* v = nullptr;
  const int32_t r = ns->CreateVariable(String(type), String(name), AssetName(), data, elementSize, 1, kind, nullptr, &v);
  if (r != 1) return Fail(DriverStep::kVariable, r, name);
  if (out) *out = v;
  return true;
}

// Builds an object from its exported description in freshly allocated memory. *out is set only
// once everything has succeeded, so a failed call leaves the caller nothing to free.
bool PoseDriver::MakeInstance(const char* prefix, const char* name, uint8_t** out, uint32_t minSize) {
  *out = nullptr;
  const uint8_t* info = static_cast<const uint8_t*>(FindSymbol(prefix, name, nullptr, nullptr, kObjectInfoType));
  if (info == nullptr) return Fail(DriverStep::kObject, QvglCore::kEboNoExport, name);
  QvglCore::DataImage image = QvglCore::DataImage::Of(info);
  int32_t r = QvglAnim::ObjectInfo::Check(image, info);
  if (r != 1) return Fail(DriverStep::kInstance, r, name);
  uint32_t has = 0, size = 0;
  QvglAnim::ObjectInfo::GetInstanceSize(info, &has, &size);
  // minSize is what the fixed offsets used on the object require. For the flag's pose it is 16 +
  // 16 x 14 = 240 bytes, a header and one vector for each of its 14 bones.
  if (!has || size == 0 || size < minSize) return Fail(DriverStep::kInstance, QvglAnim::kObjectInfoDamaged, name);
  uint8_t* mem = static_cast<uint8_t*>(QvglCore::Alloc(size, 16, "", false));
  if (mem == nullptr) return Fail(DriverStep::kInstance, QvglAnim::kAnimNoMemory, name);
  // Instantiate gets a separate cursor that it may move; mem keeps the start of the block for the
  // free below and for *out.
  uint8_t* cursor = mem;
  r = QvglAnim::ObjectInfo::Instantiate(image, info, &cursor);
  if (r != 1) {
    QvglCore::Free(mem, size);
    return Fail(DriverStep::kInstance, r, name);
  }
  *out = mem;
  return true;
}

bool PoseDriver::MakeEvaluator(const char* prefix, const char* name, Namespace* ns, uint8_t** out) {
  // If adding the variable fails, *out still owns the evaluator, and Shutdown frees it through the
  // member it was stored in.
  if (!MakeInstance(prefix, name, out)) return false;
  return AddVariable(ns, kEvaluator.type, "AnimEvaluator", *out, kEvaluator.size, kEvaluator.kind);
}

// ---- Graphs ----

bool PoseDriver::BuildGraphs() {
  Namespace* root = nullptr;
  int32_t r = m_context->FindNamespace("/", &root);
  // A lookup that succeeds but gives no namespace is a failure too.
  if (r != 1 || root == nullptr) return Fail(DriverStep::kNamespace, r, "/");
  if (!BuildFlagGraph(root)) return false;
  if (m_config.bodies && !BuildBodyGraph(root)) return false;
  // Resolving comes last, when the variables of every graph that was asked for exist.
  m_context->Resolve();
  return true;
}

bool PoseDriver::BuildFlagGraph(Namespace* root) {
  Namespace *flag = nullptr, *eval = nullptr, *toMatrices = nullptr;
  if (!MakeNamespace("Flag", root, &flag) || !MakeNamespace("flageval", flag, &eval)) return false;
  if (!MakeInstance("", "FlagPose", &m_flagPose, 16 + 16 * kFlagBones) ||
      !AddVariable(flag, kPose.type, "pose", m_flagPose, kPose.size, kPose.kind))
    return false;
  // These variables point at the driver's own fields, which the body graph shares. FlagMatrices
  // and EvaluatePart therefore set both before each evaluation, or one would run with the other's
  // time and mirroring.
  if (!AddVariable(flag, kFloat.type, "time", &m_time, kFloat.size, kFloat.kind) ||
      !AddVariable(flag, kBool.type, "mirror", &m_mirror, kBool.size, kBool.kind))
    return false;
  if (!MakeNamespace("ToMatricesNode", flag, &toMatrices)) return false;
  m_flagTransformMode = 0;
  if (!AddVariable(toMatrices, kTransformMode.type, "poseTransformMode", &m_flagTransformMode, kTransformMode.size,
                   kTransformMode.kind))
    return false;
  // The matrices start 64 bytes into the object, so it must hold 64 + 64 x 14 = 960 bytes.
  if (!MakeInstance("", "FlagMatricesObject", &m_flagMatrices, 64 + 64 * kFlagBones) ||
      !AddVariable(toMatrices, kMatrices.type, "poseMatrices", m_flagMatrices + 64, kMatrices.size, kMatrices.kind))
    return false;
  m_flagSkeleton = static_cast<const uint8_t*>(FindSymbol("", "FlagSkeleton", "skeleton", toMatrices, kSkeleton.type));
  if (m_flagSkeleton == nullptr) return Fail(DriverStep::kObject, QvglCore::kEboNoExport, "FlagSkeleton");
  int32_t r = QvglAnim::Skeleton::Bind(QvglCore::DataImage::Of(m_flagSkeleton), m_flagSkeleton, &m_flagSkeletonView);
  // The count must match exactly: FlagMatrices builds kFlagBones local matrices and then
  // concatenates them by this skeleton.
  if (r != 1 || m_flagSkeletonView.BoneCount() != kFlagBones) return Fail(DriverStep::kObject, r == 1 ? 0 : r, "FlagSkeleton");
  if (FindSymbol(nullptr, "Flag", "animation", eval, kAnimation.type, &m_flagAnimation) == nullptr ||
      m_flagAnimation == nullptr)
    return Fail(DriverStep::kObject, QvglCore::kEboNoExport, "Flag");
  if (!MakeEvaluator("", "FlagAnimEvaluator", eval, &m_flagEvaluator)) return false;
  const QvglAnim::PoseDofMap flagMap = PoseMapOf(m_flagPose);
  // FlagMatrices reads the evaluated floats through this map, so the pose must be large enough for
  // all that the map names.
  if (flagMap.DofVectorCount() == 0 || !PoseHoldsItsMap(m_flagPose, flagMap))
    return Fail(DriverStep::kObject, QvglAnim::kPoseDamaged, "FlagPose");
  return true;
}

bool PoseDriver::BuildBodyGraph(Namespace* root) {
  Namespace* body = nullptr;
  if (!MakeNamespace("AnimNodeCg", root, &body)) return false;
  // The three body images stay the caller's memory and must remain in place while the driver
  // lives. Hold answers 0 for an absent one, so all three are required. They are registered before
  // the lookups below, which search the exports.
  int32_t r = Hold(&m_animEbo, m_config.animationImage, m_config.animationSize);
  if (r != 1) return Fail(DriverStep::kImage, r, "animation image");
  r = Hold(&m_skelEbo, m_config.skeletonImage, m_config.skeletonSize);
  if (r != 1) return Fail(DriverStep::kImage, r, "skeleton image");
  r = Hold(&m_skinSkelEbo, m_config.skinSkeletonImage, m_config.skinSkeletonSize);
  if (r != 1) return Fail(DriverStep::kImage, r, "skinned skeleton image");

  const char* prefix = "";
  Namespace* secondary[3] = {};
  static const char* const kSecondary[3] = {"secondaryevalf", "secondaryevalhl", "secondaryevalhr"};
  for (int i = 0; i < 3; ++i)
    if (!MakeNamespace(kSecondary[i], body, &secondary[i])) return false;
  if (!MakeInstance(prefix, "Pose", &m_pose, 16 + 4 * kRuntimePoseFloats) ||
      !AddVariable(body, kPose.type, "pose", m_pose, kPose.size, kPose.kind))
    return false;
  if (!AddVariable(body, kFloat.type, "time", &m_time, kFloat.size, kFloat.kind) ||
      !AddVariable(body, kBool.type, "mirror", &m_mirror, kBool.size, kBool.kind))
    return false;
  Namespace* toMatrices = nullptr;
  if (!MakeNamespace("ToMatricesNode", body, &toMatrices)) return false;
  m_transformMode = 0;
  if (!AddVariable(toMatrices, kTransformMode.type, "poseTransformMode", &m_transformMode, kTransformMode.size,
                   kTransformMode.kind))
    return false;
  if (!MakeInstance(prefix, "MatricesObject", &m_matrices, 64 + 64 * kPoseJoints) ||
      !AddVariable(toMatrices, kMatrices.type, "poseMatrices", m_matrices + 64, kMatrices.size, kMatrices.kind))
    return false;
  m_skeleton = static_cast<const uint8_t*>(FindSymbol(prefix, "Skeleton", "skeleton", toMatrices, kSkeleton.type));
  if (m_skeleton == nullptr) return Fail(DriverStep::kObject, QvglCore::kEboNoExport, "Skeleton");
  r = QvglAnim::Skeleton::Bind(QvglCore::DataImage::Of(m_skeleton), m_skeleton, &m_skeletonView);
  if (r != 1) return Fail(DriverStep::kObject, r, "Skeleton");
  // Kept as a plain table for WorldMatrices and SkinMatrices, which chain the joints by it; bones
  // beyond kPoseJoints are left out.
  for (uint32_t bone = 0; bone < m_skeletonView.BoneCount() && bone < static_cast<uint32_t>(kPoseJoints); ++bone)
    m_parents[bone] = static_cast<int16_t>(m_skeletonView.Parent(bone));

  // The output pose must have the layout the part copies read: 67 vectors.
  QvglAnim::PoseDofMap map = PoseMapOf(m_pose);
  // EvaluatePart copies kRuntimePoseFloats floats without consulting the map, so a smaller pose is
  // refused here.
  if (map.DofCount() < kRuntimePoseFloats || !PoseHoldsItsMap(m_pose, map))
    return Fail(DriverStep::kObject, QvglAnim::kPoseDamaged, "Pose");
  const float* floats = reinterpret_cast<const float*>(m_pose + 16);
  // Taken before any evaluator has written to the pose. EvaluatePart copies these values back
  // before each evaluation, so a channel the animation does not write reads as rest, not as the
  // previous body's value.
  std::memcpy(m_restPose, floats, sizeof m_restPose);
  for (uint32_t bone = 0; bone < m_skeletonView.BoneCount() && bone < static_cast<uint32_t>(kPoseJoints); ++bone) {
    float scale[4], rotation[4], translation[4];
    // A bone the map cannot supply keeps the bind-pose table entry it had.
    if (map.GetBoneSqt(bone, floats, scale, rotation, translation)) SetBindPoseEntry(static_cast<int>(bone), rotation, translation);
  }
  m_lateralX = PairsMirrorAcrossX(map, floats, m_skeletonView.BoneCount());
  // Worked out once for each last joint. For joint 20 the window is 8 + 4 x 20 = 88 floats, or ~0u
  // when a mirror pair straddles that limit, in which case the whole pose is evaluated.
  for (int last = 0; last < kBodyJoints; ++last) m_bodyWindows[last] = MirrorClosedWindow(map, BodyFloats(last));

  // Face, left hand, right hand: these arrays run parallel to kSecondary and must keep its order.
  Variable** secondaryAnimation[3] = {&m_faceAnimation, &m_handAnimationL, &m_handAnimationR};
  uint8_t** secondaryEvaluator[3] = {&m_faceEvaluator, &m_handEvaluatorL, &m_handEvaluatorR};
  for (int i = 0; i < 3; ++i) {
    // The animation starts at null; EvaluateFace, EvaluateHandL and EvaluateHandR set it before
    // evaluating.
    if (!AddVariable(secondary[i], kAnimation.type, "animation", nullptr, kAnimation.size, kAnimation.kind,
                     secondaryAnimation[i]) ||
        !MakeEvaluator(prefix, "AnimEvaluator", secondary[i], secondaryEvaluator[i]))
      return false;
  }
  for (int i = 0; i < kEvaluatorSlots; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "Eval%d\n", i);
    Namespace* ns = nullptr;
    if (!MakeNamespace(name, body, &ns)) return false;
    if (!AddVariable(ns, kAnimation.type, "animation", nullptr, kAnimation.size, kAnimation.kind, &m_slots[i].animation) ||
        !MakeEvaluator(prefix, "AnimEvaluator", ns, &m_slots[i].evaluator))
      return false;
    // Strings the slots into the free list in index order, the last one ending it.
    m_slots[i].next = i + 1 < kEvaluatorSlots ? &m_slots[i + 1] : nullptr;
  }
  m_freeSlots = &m_slots[0];
  Namespace* spare = nullptr;
  // The spare stays out of the free list. EvaluateBodyPlaying uses it for an animation that the
  // slot it was given no longer plays.
  if (!MakeNamespace("EvalSpare", body, &spare)) return false;
  if (!AddVariable(spare, kAnimation.type, "animation", nullptr, kAnimation.size, kAnimation.kind, &m_spare.animation) ||
      !MakeEvaluator(prefix, "AnimEvaluator", spare, &m_spare.evaluator))
    return false;
  return true;
}

// A joint outside the body gets ~0u, which EvaluatePart cuts down to the full pose.
uint32_t PoseDriver::BodyWindow(int lastJoint) const {
  return lastJoint >= 0 && lastJoint < kBodyJoints ? m_bodyWindows[lastJoint] : ~0u;
}

const float* PoseDriver::OutputPose() const { return m_pose ? reinterpret_cast<const float*>(m_pose + 16) : nullptr; }

const float* PoseDriver::InverseBindMatrices() const {
  // The matrices lie 64 bytes into the skeleton. Null when it has none; ANIM_applyInverseBind then
  // leaves the matrices as they are.
  return m_skeleton != nullptr && m_skeletonView.HasInverseBind() ? reinterpret_cast<const float*>(m_skeleton + 64)
                                                                   : nullptr;
}

// ---- Evaluator pool ----

EvaluatorSlot* PoseDriver::TakeEvaluator(const void* animation) {
  // Takes the head of the free list. When all slots are out the result is null, which EvaluateBody
  // and EvaluateBodyPlaying accept by doing nothing.
  EvaluatorSlot* slot = m_freeSlots;
  if (slot == nullptr) return nullptr;
  m_freeSlots = slot->next;
  slot->next = nullptr;
  slot->animation->SetData(const_cast<void*>(animation));
  return slot;
}

void PoseDriver::GiveEvaluator(EvaluatorSlot* slot) {
  if (slot == nullptr) return;
  // Drops the animation, so that a waiting slot holds no pointer into an image that may be
  // removed.
  slot->animation->SetData(nullptr);
  // A slot must be given back only once: returning the one already at the head would link it to
  // itself, and FreeEvaluatorCount would never reach the end.
  slot->next = m_freeSlots;
  m_freeSlots = slot;
}

int32_t PoseDriver::FreeEvaluatorCount() const {
  int32_t n = 0;
  for (const EvaluatorSlot* s = m_freeSlots; s != nullptr; s = s->next) ++n;
  return n;
}

// ---- Extra images ----

bool PoseDriver::AddAnimEbo(void* image, uint32_t size) {
  // A sample put off may look an animation up by name when it is built: it is built before the name
  // can find another.
  ActorAnim::SettleSampledPoses();
  // Uses the first empty holder; the result is false when none is left or the registry refuses the
  // image. The memory stays the caller's.
  for (Holder& h : m_animEbos) {
    if (h.image != nullptr) continue;
    return Hold(&h, image, size) == 1;
  }
  return false;
}

void PoseDriver::RemoveAnimEbo(void* image) {
  // Poses sampled earlier and not yet evaluated may play the image's animations: they are evaluated now.
  if (image != nullptr) ActorAnim::SettleSampledPoses();
  for (Holder& h : m_animEbos) {
    // Empty holders have a null image, so a null argument must not count as a match.
    if (h.image != image || image == nullptr) continue;
    // The face and hand variables keep the last clip they were given, which may lie in this image.
    // They are cleared before it goes and set again at the next evaluation.
    for (Variable* v : {m_faceAnimation, m_handAnimationL, m_handAnimationR})
      if (v != nullptr) v->SetData(nullptr);
    Release(&h);
    break;
  }
  // Whatever is still held is linked afresh.
  for (Holder& h : m_animEbos) {
    if (h.image == nullptr) continue;
    // Copied first because Release empties the holder, and the address and size are needed to
    // register the image again.
    Holder again = h;
    Release(&h);
    Hold(&h, again.image, again.size);
  }
}

}  // namespace Animation
