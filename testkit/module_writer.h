// Writer of sound module images: header, read-only data, patch definitions with their programs and
// instance templates, sample banks, and the fix-up and binding tables behind the banks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Read-only data (choice lists, weight records, tables) starts here in every module this writer makes.
constexpr uint32_t kModuleDataBase = 0x58;

struct ModuleInstr {
  uint8_t op;  // 0 end, 1 call (a = function), 2 move (a -> b), 3 set (a = b)
  uint32_t a = 0, b = 0, c = 0xFFFFFFFFu;
};
inline ModuleInstr callFn(uint32_t function, uint32_t state, uint32_t out = 0xFFFFFFFFu) { return {1, function, state, out}; }
inline ModuleInstr moveWord(uint32_t from, uint32_t to) { return {2, from, to, 0}; }
inline ModuleInstr setWord(uint32_t to, int32_t value) { return {3, to, uint32_t(value), 0}; }

struct ModuleBinding {
  uint32_t place;  // offset in the instance template; ignored for the trigger
  uint8_t kind;    // 0 variable, 1 event, 2 function
  uint16_t module, item;
  std::string name;
};

struct ModulePatch {
  ModuleBinding trigger;
  uint16_t maxInstances = 1;
  uint16_t variableBindings = 0, eventBindings = 0;
  uint8_t watch = 0, copyParams = 0;
  std::vector<uint32_t> playerSlots, postedSlots;
  uint32_t headerOffset = 0;         // of the instance header in the working area
  std::vector<uint8_t> templ;        // the working area's initial bytes (its size is the instance size)
  std::vector<ModuleInstr> code;
  std::vector<ModuleBinding> bindings;  // handles inside the template
  std::vector<uint32_t> dataRefs;       // template places holding module-relative data offsets
};

struct ModuleSpec {
  std::vector<uint8_t> data;  // at kModuleDataBase
  std::vector<ModulePatch> patches;
  std::vector<uint8_t> bankA, bankB;
  uint32_t hint = 0;
};

std::vector<uint8_t> writeSoundModule(const ModuleSpec& spec);

// Little-endian helpers for templates and data.
void putWord(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value);
void putFloat(std::vector<uint8_t>& bytes, uint32_t at, float value);

}  // namespace testkit
