// Evaluator plug-ins: the fourteen kinds of evaluator the animation runtime runs, each described by one
// static record (type name, init, cleanup and evaluate operations, parameter list), collected in the
// runtime's plug-in table and published to the object linker under the kind's type name (the record)
// and the type name followed by "_Evaluate" (its evaluate operation), so that loaded evaluator objects
// reach them by name. The runtime also publishes the parameter-slot accessor
// "QvglAnim::Evaluator::GetExternalVariable" and gives every evaluator type its unload hook.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/core/string.h"

namespace QvglCore {
class Linker;
}

namespace QvglAnim {

enum : int32_t {
  kAnimNoMemory = -98,
  kPluginTableFull = -405,  // an add past the table's capacity is refused
};

using InitFn = void (*)(const uint8_t* initData, uint8_t* instance);
using CleanupFn = void (*)(uint8_t* instance);
using EvaluateFn = void (*)(uint8_t* instance);

struct ParamDesc {
  const QvglCore::String* type;
  const QvglCore::String* name;
};

struct EvalPlugin {
  QvglCore::String typeName;
  InitFn init;
  CleanupFn cleanup;
  EvaluateFn evaluate;
  uint32_t paramCount;
  const ParamDesc* params;
};

class PluginTable {
 public:
  // Replaces an entry of the same type name, else appends and publishes the record and its evaluate
  // operation; kPluginTableFull when no entry is free.
  int32_t Add(EvalPlugin* plugin);
  EvalPlugin* Find(const QvglCore::String& typeName) const;
  // Gives every evaluator type the type description defines its unload hook.
  void BindTypes(QvglCore::Linker* linker);
  // The entry index of a record, or -1.
  int32_t IndexOf(const EvalPlugin* plugin) const;
  // The record whose evaluate operation is fn, or null.
  EvalPlugin* FindByEvaluate(const void* fn) const;
  // Counts every change of any table (an entry added or replaced, a table made or destroyed): an answer
  // worked out from a table holds while the count stays.
  static uint32_t Changes();

  EvalPlugin** entries = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  QvglCore::Linker* linker = nullptr;
};

struct RuntimeConfig {
  uint32_t extraCapacity = 0;
  QvglCore::Linker* linker = nullptr;  // null: the registry's linker
};

class Runtime {
 public:
  // The singleton, created on first use; null only when memory is short.
  static Runtime* Get();
  // Creates the table (capacity extra + 32), publishes the slot accessor, adds the fourteen kinds and
  // binds their types. The type description must have been parsed into the linker first.
  int32_t Init(const RuntimeConfig& config);
  int32_t AddPlugin(EvalPlugin* plugin);
  EvalPlugin* FindPlugin(QvglCore::String typeName) const;
  // Destroys the table and the singleton.
  static void Shutdown();

  PluginTable* Table() const { return m_table; }
  QvglCore::Linker* GetLinker() const { return m_table ? m_table->linker : nullptr; }

 private:
  PluginTable* m_table = nullptr;
};

// The fourteen built-in records, in registration order.
constexpr int kBuiltinPluginCount = 14;
EvalPlugin* BuiltinPlugin(int index);
// Calls of a built-in kind's evaluate and init operations so far (statistics).
uint32_t BuiltinEvaluateCalls(int index);
uint32_t BuiltinInitCalls(int index);
// The evaluate operation a built-in record is published with (null for another index): a caller that runs
// a kind's evaluation directly checks with it that the instance's kind is that one, and counts the call.
EvaluateFn BuiltinEvaluate(int index);
void CountBuiltinEvaluate(int index);

// Interned names the runtime shares (static for the process).
namespace Names {
const QvglCore::String& Text(const char* text);  // one interned string per distinct text, kept for good
}

}  // namespace QvglAnim
