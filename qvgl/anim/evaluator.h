// Evaluator instances. An instance is built from a loaded image by the object-information build
// (qvgl/core/object_info.h): a 24-byte header, one 20-byte parameter slot per parameter of its kind,
// then private state of the kind. Header words: 0 link, 4 information handle, 8 parameter count,
// 12 the slot accessor (linker slot value of "QvglAnim::Evaluator::GetExternalVariable"), 16 the
// current kind's evaluate operation (a linker slot value of "<type>_Evaluate" as built, or
// kPluginWordTag | plug-in index after a kind switch), 20 switch flags (bit 0 switching, bit 1 has
// switched). Only operations of registered plug-ins are ever called.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/anim/plugins.h"
#include "qvgl/core/data_image.h"
#include "qvgl/core/variables.h"

namespace QvglAnim {

enum : int32_t {
  kParamUnbound = -406,
  kEvalUnknownKind = -407,    // the evaluate word names no registered plug-in
  kSwitchNoEntry = -408,      // the switch table has no usable entry for the animation's type
};

constexpr uint32_t kEvalHeaderBytes = 24;
constexpr uint32_t kSlotBytes = 20;
constexpr uint32_t kPluginWordTag = 0x40000000;

struct Evaluator {
  // The slot of a parameter, or null past the instance's parameters (or past its memory).
  static QvglCore::ExternalVariable* GetExternalVariable(void* instance, uint32_t index);
  static uint32_t ParamCount(const uint8_t* instance) { return QvglCore::Load32(instance + 8); }
  static uint32_t SwitchFlags(const uint8_t* instance);
  // The plug-in whose evaluate operation the instance runs now, or null.
  static EvalPlugin* CurrentPlugin(const uint8_t* instance);
  // Runs the instance's current kind: 1, or kEvalUnknownKind.
  static int32_t Evaluate(uint8_t* instance);
  // Unload hook of evaluator types: unbinds every parameter slot.
  static void Unload(void* instance);
  // How many slots the instance's memory holds (0 when it cannot tell).
  static uint32_t SlotCapacity(const uint8_t* instance);
};

// Bytes of a run-time object: its own part when it was built from an information block, else what
// the linked image holding it has from there on; 0 when neither tells.
size_t ObjectBytes(const void* object);

// value = the bound address and status 1, or null and kParamUnbound.
inline void ReadParameter(const QvglCore::ExternalVariable* slot, int32_t* status, void** value) {
  void* v = slot ? slot->Data() : nullptr;
  *value = v;
  *status = v ? 1 : kParamUnbound;
}
// The value of parameter index of an instance, or null when it is unbound or out of range.
void* ParameterValue(uint8_t* instance, uint32_t index);
// ParameterValue of parameters 0..count-1 into values; room is ObjectBytes(instance), which the caller has
// already read (a kind checks its room before anything else), so it is not looked up again. Inline: every
// evaluation of every kind reads its parameters through it.
inline void ParameterValues(uint8_t* instance, size_t room, uint32_t count, void** values) {
  uint32_t bound = 0;
  if (instance != nullptr && room >= kEvalHeaderBytes) {
    // As SlotCapacity, from the room given.
    bound = static_cast<uint32_t>((room - kEvalHeaderBytes) / kSlotBytes);
    const uint32_t params = Evaluator::ParamCount(instance);
    if (params < bound) bound = params;
  }
  for (uint32_t i = 0; i < count; ++i) {
    values[i] = nullptr;
    if (i < bound)
      values[i] = reinterpret_cast<const QvglCore::ExternalVariable*>(instance + kEvalHeaderBytes + kSlotBytes * i)->Data();
  }
}

// Re-targets an instance to the kind of a newly bound animation. True when it switched and already
// evaluated the instance under the new kind. When the switch table has no entry for the animation's
// type the instance is left as it was and *result (when given) is kSwitchNoEntry.
bool SwitchKind(const void* previousAnimation, const void* newAnimation, uint8_t* instance,
                int32_t* result = nullptr);

}  // namespace QvglAnim
