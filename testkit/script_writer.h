// Writer and checking reader of the cut-scene script file ("script.bin"), for tests and the sample
// data. A script is a forest of small decision trees in prefix order: condition nodes choose among
// their children, leaves name a camera shot, a screen transition or a timed event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Node codes of the script body.
enum : uint32_t {
  SCRIPT_TRANSITION = 0,
  SCRIPT_SHOT = 1,
  SCRIPT_EVENT = 10,
  SCRIPT_CONDITION_FIRST = 100,
  SCRIPT_CONDITION_LAST = 117,
};

// What the game's library can hold: scripts in its index, and bytes of the descriptor one script
// expands into (a 280-byte header, then 4 per root, 32 per node and 4 per child reference).
constexpr int32_t kScriptMaxScripts = 80;
constexpr int32_t kScriptDescriptorBytes = 62464;
constexpr int32_t kScriptDescriptorHeader = 280;

struct ScriptNodeDef {
  uint32_t code = 0;
  // Condition: value (what the parent compares) and children. Shot: name, start and end frames, weight.
  // Transition: kind, duration, weight. Event: kind and its three arguments.
  int32_t value = 0;
  std::string shot;
  int16_t a = 0, b = 0, c = 0, d = 0;
  std::vector<ScriptNodeDef> children;

  static ScriptNodeDef transition(int16_t kind, int16_t duration, int32_t weight);
  static ScriptNodeDef shotLeaf(const std::string& name, int16_t start, int16_t end, int16_t weight,
                                bool shown = false);
  static ScriptNodeDef event(int16_t kind, int16_t a, int16_t b, int16_t c);
  static ScriptNodeDef condition(uint32_t code, int32_t value, std::vector<ScriptNodeDef> children);
  bool shown = false;  // a shot written with a negative string index
};

struct ScriptDef {
  std::string name;
  int16_t h1 = 0;  // copied into the descriptor, not used by the player
  int16_t situation = 0, variant = 0;
  std::vector<ScriptNodeDef> roots;
};

// The file: header, records, then the string table (script and shot names, each once, in order of
// first use). Throws std::invalid_argument when a count or length does not fit its 16-bit field.
std::vector<uint8_t> writeScriptFile(const std::vector<ScriptDef>& scripts);

// What the checking reader found for one script.
struct ScriptInfo {
  std::string name;
  int32_t situation = 0, variant = 0, roots = 0;
  int32_t nodes = 0, descriptorBytes = 0;
  std::vector<std::string> shots;
};

// Reads a script file the way the game's library indexes and expands it, and throws
// std::runtime_error naming the script and the fault when a count, length, string index or limit is
// broken: more than 80 scripts, a record or body running past the file, a body whose trees do not end
// exactly at its length, a string index outside the table, an unterminated string, or a script whose
// expansion would not fit the descriptor buffer.
std::vector<ScriptInfo> readScriptFile(const std::vector<uint8_t>& file);

}  // namespace testkit
