#include "qvgl/anim/evaluator.h"

#include <cstring>
#include "qvgl/core/data_image.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/object_info.h"

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::ExternalVariable;
using QvglCore::Load32;
using QvglCore::Store32;

uint32_t Evaluator::SwitchFlags(const uint8_t* instance) { return Load32(instance + 20); }

// An evaluator object inside a linked image is bounded by the image; a built one by its own part.
namespace {

// Bytes of the evaluator object at instance: its own part when built, else what its image holds.
size_t ObjectRoom(const uint8_t* instance) {
  // Asked for every parameter read of every evaluation: the block is looked up once.
  if (const uint8_t* info = ObjectInfo::InfoOf(instance)) return ObjectInfo::OwnBytes(info);
  DataImage img = DataImage::Of(instance);
  return img.Valid() ? img.Room(instance) : 0;
}

// The header is read only where the object really has one.
bool HasHeader(const uint8_t* instance) { return instance != nullptr && ObjectRoom(instance) >= kEvalHeaderBytes; }

}  // namespace

size_t ObjectBytes(const void* object) {
  return object == nullptr ? 0 : ObjectRoom(static_cast<const uint8_t*>(object));
}

uint32_t Evaluator::SlotCapacity(const uint8_t* instance) {
  size_t room = 0;
  room = ObjectRoom(instance);
  return room < kEvalHeaderBytes ? 0 : static_cast<uint32_t>((room - kEvalHeaderBytes) / kSlotBytes);
}

ExternalVariable* Evaluator::GetExternalVariable(void* instanceIn, uint32_t index) {
  uint8_t* instance = static_cast<uint8_t*>(instanceIn);
  if (instance == nullptr || index >= SlotCapacity(instance) || index >= ParamCount(instance)) return nullptr;
  return reinterpret_cast<ExternalVariable*>(instance + kEvalHeaderBytes + kSlotBytes * index);
}

EvalPlugin* Evaluator::CurrentPlugin(const uint8_t* instance) {
  Runtime* rt = Runtime::Get();
  PluginTable* table = rt ? rt->Table() : nullptr;
  if (table == nullptr) return nullptr;
  uint32_t word = Load32(instance + 16);
  if ((word & QvglCore::kSlotTag) == kPluginWordTag) {
    uint32_t i = word & ~QvglCore::kSlotTag;
    return i < table->count ? table->entries[i] : nullptr;
  }
  if (table->linker == nullptr) return nullptr;
  // A word naming a linker slot: the slot's target and the record that runs it are worked out again only
  // when something was linked, unlinked or published since (the link generation), the table changed or
  // the record no longer runs the operation it was found by. Every evaluation of every body asks this.
  struct Kept {
    uint32_t word = 0;
    const PluginTable* table = nullptr;
    uint32_t changes = 0;
    uint32_t generation = 0;
    EvalPlugin* plugin = nullptr;
    EvaluateFn evaluate = nullptr;
  };
  static Kept kept;
  const uint32_t changes = PluginTable::Changes(), generation = QvglCore::Linker::Generation();
  if (kept.plugin != nullptr && kept.word == word && kept.table == table && kept.changes == changes &&
      kept.generation == generation && kept.plugin->evaluate == kept.evaluate)
    return kept.plugin;
  EvalPlugin* p = table->FindByEvaluate(table->linker->SlotTarget(word));
  if (p != nullptr) kept = Kept{word, table, changes, generation, p, p->evaluate};
  return p;
}

int32_t Evaluator::Evaluate(uint8_t* instance) {
  EvalPlugin* p = HasHeader(instance) ? CurrentPlugin(instance) : nullptr;
  if (p == nullptr || p->evaluate == nullptr) return kEvalUnknownKind;
  p->evaluate(instance);
  return 1;
}

void Evaluator::Unload(void* instanceIn) {
  uint8_t* instance = static_cast<uint8_t*>(instanceIn);
  uint32_t cap = SlotCapacity(instance);
  if (cap == 0) return;
  uint32_t n = ParamCount(instance);
  if (n > cap) n = cap;
  for (uint32_t i = 0; i < n; ++i)
    reinterpret_cast<ExternalVariable*>(instance + kEvalHeaderBytes + kSlotBytes * i)->Bind(nullptr, nullptr);
}

void* ParameterValue(uint8_t* instance, uint32_t index) {
  int32_t status = 0;
  void* value = nullptr;
  ReadParameter(Evaluator::GetExternalVariable(instance, index), &status, &value);
  return value;
}

namespace {

// The init record of the switch-table entry keyed by an animation type, moved to the front of the
// table; its plug-in must be a registered one.
const uint8_t* LookUpSwitch(const uint8_t* instance, uint32_t key, EvalPlugin** plugin) {
  *plugin = nullptr;
  const uint8_t* info = ObjectInfo::InfoOf(instance);
  if (info == nullptr || key == 0) return nullptr;
  uint8_t* table = const_cast<uint8_t*>(ObjectInfo::SwitchTable(info));
  if (table == nullptr) return nullptr;
  uint32_t count = Load32(table);
  uint8_t* entries = table + 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (Load32(entries + 8 * i) != key) continue;
    uint32_t record = Load32(entries + 8 * i + 4);
    if (i > 0) {
      uint8_t found[8];
      std::memcpy(found, entries + 8 * i, 8);
      std::memmove(entries + 8, entries, 8 * i);
      std::memcpy(entries, found, 8);
    }
    DataImage img = DataImage::Of(info);
    const uint8_t* init = img.At(record, 8);
    if (init == nullptr) return nullptr;
    Runtime* rt = Runtime::Get();
    PluginTable* pt = rt ? rt->Table() : nullptr;
    EvalPlugin* p = static_cast<EvalPlugin*>(img.Slot(Load32(init + 4)));
    if (pt == nullptr || pt->IndexOf(p) < 0) return nullptr;
    *plugin = p;
    return init;
  }
  return nullptr;
}

}  // namespace

bool SwitchKind(const void* previous, const void* next, uint8_t* instance, int32_t* result) {
  if (result) *result = 1;
  if (previous == next || next == nullptr || !HasHeader(instance)) return false;
  uint32_t flags = Evaluator::SwitchFlags(instance);
  if (flags & 1u) return false;
  uint32_t key = Load32(next);
  EvalPlugin* plugin = nullptr;
  const uint8_t* init = LookUpSwitch(instance, key, &plugin);
  if (init == nullptr) {
    if (result) *result = kSwitchNoEntry;
    return false;
  }
  if ((flags & 2u) && previous != nullptr && Load32(previous) == key) {
    if (plugin->init) plugin->init(init, instance);
    return false;
  }
  Runtime* rt = Runtime::Get();
  Store32(instance + 16, kPluginWordTag | static_cast<uint32_t>(rt->Table()->IndexOf(plugin)));
  if (plugin->init) plugin->init(init, instance);
  Store32(instance + 20, flags | 3u);
  Evaluator::Evaluate(instance);
  Store32(instance + 20, Load32(instance + 20) & ~1u);
  return true;
}

}  // namespace QvglAnim
