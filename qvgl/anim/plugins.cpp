/*
 * Builds the records of the built-in evaluator kinds from one constant table and serves them
 * through a plug-in table searched by type name, record address or evaluate operation.
 * PreparePlugins copies kKinds once into static records, interning their names, and Runtime::Init
 * then adds those records in row order to a newly allocated table. Add publishes through the
 * table's linker, so that is set before the first add, and BindTypes comes last because it walks
 * the entries. The table holds pointers and does not own the records: Shutdown frees the entry
 * array, the table and the singleton.
 */
#include "qvgl/anim/plugins.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "qvgl/anim/blend.h"
#include "qvgl/anim/bone_query.h"
#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/events.h"
#include "qvgl/anim/ik.h"
#include "qvgl/anim/matrices.h"
#include "qvgl/anim/raw_anim.h"
#include "qvgl/anim/root_motion.h"
#include "qvgl/anim/skel_delta.h"
#include "qvgl/anim/user_anims.h"
#include "qvgl/core/alloc.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/registry.h"
#include "qvgl/core/variables.h"

namespace QvglAnim {

using QvglCore::String;

namespace {

// Null until Runtime::Get first succeeds and again after Shutdown, so a later Get makes a fresh
// runtime that needs its own Init.
Runtime* g_runtime = nullptr;

// The built-in kinds take 14 of these, which leaves 18 entries for AddPlugin; an extraCapacity of
// 8 makes a table of 40 and leaves 26.
constexpr uint32_t kBaseCapacity = 32;

// Calls of each kind's operations, for statistics and tests.
uint32_t g_evaluateCalls[kBuiltinPluginCount];
// Stays 0 for kinds whose row in kKinds names NoInit, because that operation does not count.
uint32_t g_initCalls[kBuiltinPluginCount];

// Default body for KindInit: a kind with nothing to prepare, such as row 9, still has its init
// calls counted.
void NoKindInit(const uint8_t*, uint8_t*) {}

// Wraps a kind's operation so that calls made through its record are counted. K must equal the
// kind's row in kKinds, since BuiltinEvaluateCalls reads the counter by that index.
template <int K, EvaluateFn F>
void KindEvaluate(uint8_t* instance) {
  ++g_evaluateCalls[K];
  F(instance);
}
template <int K, InitFn F = NoKindInit>
void KindInit(const uint8_t* initData, uint8_t* instance) {
  ++g_initCalls[K];
  F(initData, instance);
}
void NoInit(const uint8_t*, uint8_t*) {}
void NoCleanup(uint8_t*) {}

void EmptyTypeInit(void*) {}
void EvaluatorTypeCleanup(void* instance) { Evaluator::Unload(instance); }

struct KindSpec {
  const char* type;
  InitFn init;
  EvaluateFn evaluate;
  // Pairs a row leaves out are null, which ends its list; a row that fills all eight, as
  // BonePosEval_0 does, is ended by the bound instead.
  const char* params[8][2];  // name, type
};

// A row's position is the index the Builtin functions take. Inserting a row in the middle shifts
// the later ones, whose K arguments then have to move with them.
const KindSpec kKinds[kBuiltinPluginCount] = {
    {"QvglAnim::PoseToMatricesEval_0", NoInit, KindEvaluate<0, PoseToMatricesEval::Evaluate>,
     {{"pose", "QvglAnim::Pose_0"}, {"poseMatrices", "QV::Math::Matrix44"}, {"skeleton", "QvglAnim::Skeleton_0"},
      {"poseTransformMode", "QvglAnim::PoseTrasformMode"}, {"boneMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::SkelMatricesEval_0", NoInit, KindEvaluate<1, SkelMatricesEval::Evaluate>,
     {{"poseMatrices", "QV::Math::Matrix44"}, {"skeleton", "QvglAnim::Skeleton_0"},
      {"matrixTransformMode", "QvglAnim::MatrixTransformMode"}, {"boneMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::RawAnimEval_0", KindInit<2, RawAnimEval::Init>, KindEvaluate<2, RawAnimEval::Evaluate>,
     {{"time", "float"}, {"pose", "QvglAnim::Pose_0"}, {"animation", "QvglAnim::Animation_0"}, {"mirror", "bool"},
      {"boneMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::BlendPosesEval_0", NoInit, KindEvaluate<3, BlendPosesEval::Evaluate>,
     {{"numPoses", "unsigned short"}, {"blendPoses", "QvglAnim::PoseArray_0"}, {"blendWeights", "float"},
      {"pose", "QvglAnim::Pose_0"}, {"boneMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::BonePosEval_0", KindInit<4, BonePosEval::Init>, KindEvaluate<4, BonePosEval::Evaluate>,
     {{"skeleton", "QvglAnim::Skeleton_0"}, {"animation", "QvglAnim::Animation_0"}, {"refTime", "float"},
      {"time", "float"}, {"query", "QvglAnim::BonePosQuery_0"}, {"boneSqts", "QvglAnim::Sqt_0"},
      {"relative", "bool"}, {"mirror", "bool"}}},
    {"QvglAnim::SkelDeltaAnimEval_0", KindInit<5, SkelDeltaAnimEval::Init>, KindEvaluate<5, SkelDeltaAnimEval::Evaluate>,
     {{"time", "float"}, {"pose", "QvglAnim::Pose_0"}, {"animation", "QvglAnim::Animation_0"}, {"mirror", "bool"},
      {"boneMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::EventBitPackAnimEval_0", KindInit<6, EventBitPackAnimEval::Init>, KindEvaluate<6, EventBitPackAnimEval::Evaluate>,
     {{"time", "float"}, {"previousTime", "float"}, {"eventHandler", "QvglAnim::EventHandler_0"},
      {"animation", "QvglAnim::Animation_0"}, {"eventMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::UserDeltaAnimEval_0", KindInit<7, UserDeltaAnimEval::Init>, KindEvaluate<7, UserDeltaAnimEval::Evaluate>,
     {{"time", "float"}, {"userObject", "QvglAnim::UserObject_0"}, {"animation", "QvglAnim::Animation_0"}}},
    {"QvglAnim::MorphDeltaAnimEval_0", KindInit<8, MorphDeltaAnimEval::Init>, KindEvaluate<8, MorphDeltaAnimEval::Evaluate>,
     {{"time", "float"}, {"weights", "QvglAnim::FloatArray"}, {"animation", "QvglAnim::Animation_0"}}},
    {"QvglAnim::UserAttributeEval_0", KindInit<9>, KindEvaluate<9, UserAttributeEval::Evaluate>,
     {{"userObject", "QvglAnim::UserObject_0"}, {"animation", "QvglAnim::Animation_0"}}},
    {"QvglAnim::IkEval_0", NoInit, KindEvaluate<10, IkEval::Evaluate>,
     {{"positions", "QV::Math::Vector4"}, {"ik", "QvglAnim::Ik_0"}, {"skeleton", "QvglAnim::Skeleton_0"},
      {"pose", "QvglAnim::Pose_0"}}},
    {"QvglAnim::BlendAnimsEval_0", NoInit, KindEvaluate<11, BlendAnimsEval::Evaluate>,
     {{"numAnims", "unsigned short"}, {"blendAnims", "QvglAnim::EvaluatorArray_0"}, {"blendWeights", "float"},
      {"pose", "QvglAnim::Pose_0"}, {"boneMask", "QvglAnim::DofMask_0"}}},
    {"QvglAnim::RootPosEval_0", NoInit, KindEvaluate<12, RootPosEval::Evaluate>,
     {{"time", "float"}, {"animation", "QvglAnim::Animation_0"}, {"mirror", "bool"},
      {"rootPosition", "QV::Math::Vector3"}}},
    {"QvglAnim::RootFacingEval_0", NoInit, KindEvaluate<13, RootFacingEval::Evaluate>,
     {{"time", "float"}, {"animation", "QvglAnim::Animation_0"}, {"mirror", "bool"}, {"rootFacing", "float"}}},
};

EvalPlugin g_plugins[kBuiltinPluginCount];
// Each record's params pointer leads into its row here, so this storage has to last as long as the
// records.
ParamDesc g_params[kBuiltinPluginCount][8];
bool g_pluginsReady = false;

// Fills the records on the first call and returns at the flag afterwards. BuiltinPlugin calls it
// too, so the records can be had before any runtime exists.
void PreparePlugins() {
  if (g_pluginsReady) return;
  for (int k = 0; k < kBuiltinPluginCount; ++k) {
    const KindSpec& s = kKinds[k];
    uint32_t n = 0;
    while (n < 8 && s.params[n][0] != nullptr) {
      // The spec lists name then type while ParamDesc holds type then name, hence element 1 before
      // element 0.
      g_params[k][n] = ParamDesc{&Names::Text(s.params[n][1]), &Names::Text(s.params[n][0])};
      ++n;
    }
    EvalPlugin& p = g_plugins[k];
    p.typeName = Names::Text(s.type);
    p.init = s.init;
    p.cleanup = NoCleanup;
    p.evaluate = s.evaluate;
    p.paramCount = n;
    p.params = g_params[k];
  }
  g_pluginsReady = true;
}

}  // namespace

// Searches linearly and appends a text not seen before. The array is static and never grows, so
// its elements do not move and the addresses kept in ParamDesc stay good.
const String& Names::Text(const char* text) {
  static String names[192];
  static int count = 0;
  for (int i = 0; i < count; ++i)
    if (names[i].Equals(text)) return names[i];
  if (count == 192) {
    static String overflow;
    overflow.Set(text, false);
    return overflow;
  }
  names[count].Set(text, false);
  return names[count++];
}

EvalPlugin* BuiltinPlugin(int index) {
  PreparePlugins();
  return (index >= 0 && index < kBuiltinPluginCount) ? &g_plugins[index] : nullptr;
}

uint32_t BuiltinEvaluateCalls(int index) { return index >= 0 && index < kBuiltinPluginCount ? g_evaluateCalls[index] : 0; }
// Reads kKinds rather than the prepared records, so it needs no PreparePlugins call first. The
// result is the counting wrapper, so a caller that runs it must not also call
// CountBuiltinEvaluate, or the call is counted twice.
EvaluateFn BuiltinEvaluate(int index) { return index >= 0 && index < kBuiltinPluginCount ? kKinds[index].evaluate : nullptr; }
void CountBuiltinEvaluate(int index) {
  if (index >= 0 && index < kBuiltinPluginCount) ++g_evaluateCalls[index];
}
uint32_t BuiltinInitCalls(int index) { return index >= 0 && index < kBuiltinPluginCount ? g_initCalls[index] : 0; }

// ---- Plug-in table ----

namespace {
uint32_t g_tableChanges = 0;
}  // namespace

uint32_t PluginTable::Changes() { return g_tableChanges; }

int32_t PluginTable::Add(EvalPlugin* plugin) {
  if (plugin == nullptr) return 0;
  // Moves before the outcome is known, so a refused add changes the count as well; that costs
  // holders of a remembered answer one needless lookup.
  ++g_tableChanges;
  String name(plugin->typeName);
  for (uint32_t i = 0; i < count; ++i)
    if (entries[i]->typeName == name) {
      entries[i] = plugin;
      return 1;
    }
  // Tested after the search for the same name, so a full table can still have an entry replaced.
  if (count >= capacity) return kPluginTableFull;
  entries[count++] = plugin;
  if (linker != nullptr) {
    linker->SetExport(name, QvglCore::AssetName(), plugin);
    char buffer[256];
    // For example, "QvglAnim::IkEval_0" is published as "QvglAnim::IkEval_0_Evaluate". snprintf
    // returns the length the whole text needs, so 256 or more means it was cut; type names of up
    // to 246 characters fit.
    int n = std::snprintf(buffer, sizeof(buffer), "%s%s", name.Chars() ? name.Chars() : "", "_Evaluate");
    // A name too long for the buffer publishes no evaluate operation rather than a cut one.
    if (n > 0 && n < static_cast<int>(sizeof(buffer)))
      linker->SetExport(String(buffer), QvglCore::AssetName(), reinterpret_cast<void*>(plugin->evaluate));
  }
  return 1;
}

EvalPlugin* PluginTable::Find(const String& typeName) const {
  for (uint32_t i = 0; i < count; ++i)
    if (entries[i]->typeName == typeName) return entries[i];
  return nullptr;
}

int32_t PluginTable::IndexOf(const EvalPlugin* plugin) const {
  for (uint32_t i = 0; i < count; ++i)
    if (entries[i] == plugin) return static_cast<int32_t>(i);
  return -1;
}

// For the built-in kinds the stored pointer is the KindEvaluate wrapper, so that is the address to
// pass, not the kind's own Evaluate function.
EvalPlugin* PluginTable::FindByEvaluate(const void* fn) const {
  if (fn == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (reinterpret_cast<const void*>(entries[i]->evaluate) == fn) return entries[i];
  return nullptr;
}

void PluginTable::BindTypes(QvglCore::Linker* l) {
  if (l == nullptr) return;
  for (uint32_t i = 0; i < count; ++i) {
    const String& name = entries[i]->typeName;
    // Types the linker does not know are passed over, which is why the type description must be
    // parsed before Init.
    if (l->FindType(name) != nullptr) l->SetTypeCallbacks(name.Chars(), EmptyTypeInit, EvaluatorTypeCleanup);
  }
  // This evaluator type has no row in kKinds, so the loop above does not reach it through the
  // built-in records.
  l->SetTypeCallbacks("QvglAnim::SkelAnimCacheEval_0", EmptyTypeInit, EvaluatorTypeCleanup);
}

// ---- Runtime ----

Runtime* Runtime::Get() {
  if (g_runtime == nullptr) {
    void* mem = QvglCore::Alloc(sizeof(Runtime), 16, "QvglAnim::Runtime", false);
    if (mem == nullptr) return nullptr;
    g_runtime = new (mem) Runtime();
  }
  return g_runtime;
}

int32_t Runtime::Init(const RuntimeConfig& config) {
  // A second Init keeps the existing table and ignores the new configuration.
  if (m_table != nullptr) return 1;
  QvglCore::Linker* linker = config.linker;
  // The linker may still be null here; the table then works for lookups but publishes nothing and
  // binds no types.
  if (linker == nullptr && QvglCore::GetRegistry() != nullptr) linker = QvglCore::GetRegistry()->GetLinker();
  void* mem = QvglCore::Alloc(sizeof(PluginTable), 16, "QvglAnim::PluginTable", false);
  if (mem == nullptr) return kAnimNoMemory;
  PluginTable* table = new (mem) PluginTable();
  table->capacity = config.extraCapacity + kBaseCapacity;
  size_t bytes = sizeof(EvalPlugin*) * table->capacity;
  table->entries = static_cast<EvalPlugin**>(QvglCore::Alloc(bytes, alignof(EvalPlugin*), "", false));
  if (table->entries == nullptr) {
    table->~PluginTable();
    QvglCore::Free(mem, sizeof(PluginTable));
    return kAnimNoMemory;
  }
  std::memset(table->entries, 0, bytes);
  table->linker = linker;
  // Stored after both allocations have succeeded, so a failed Init leaves no table behind and can
  // be tried again.
  m_table = table;
  ++g_tableChanges;
  QvglCore::RegisterSlotAccessor(&Evaluator::GetExternalVariable);
  if (linker != nullptr)
    linker->SetExport(Names::Text("QvglAnim::Evaluator::GetExternalVariable"), QvglCore::AssetName(),
                      reinterpret_cast<void*>(&Evaluator::GetExternalVariable));
  PreparePlugins();
  for (int k = 0; k < kBuiltinPluginCount; ++k) table->Add(&g_plugins[k]);
  table->BindTypes(linker);
  return 1;
}

int32_t Runtime::AddPlugin(EvalPlugin* plugin) { return m_table ? m_table->Add(plugin) : 0; }

EvalPlugin* Runtime::FindPlugin(String typeName) const { return m_table ? m_table->Find(typeName) : nullptr; }

void Runtime::Shutdown() {
  if (g_runtime == nullptr) return;
  ++g_tableChanges;
  if (PluginTable* t = g_runtime->m_table) {
    // The size is worked out from capacity as in Init, so capacity must not change while the table
    // lives, and the array has to go before the table that describes it.
    QvglCore::Free(t->entries, sizeof(EvalPlugin*) * t->capacity);
    t->~PluginTable();
    QvglCore::Free(t, sizeof(PluginTable));
  }
  QvglCore::UnregisterSlotAccessor(&Evaluator::GetExternalVariable);
  g_runtime->~Runtime();
  QvglCore::Free(g_runtime, sizeof(Runtime));
  g_runtime = nullptr;
}

}  // namespace QvglAnim
