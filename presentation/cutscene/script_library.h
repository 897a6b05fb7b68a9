// The cut-scene script library: the file "script.bin" (kept whole in memory), the index of its scripts
// and the expansion of one script into its decision trees, which the tree evaluator and the cut-scene
// player walk. Every count, length, offset and string index of the file is checked once, when the
// library is built: a bad file is refused whole, with a message, and then no cut-scene plays.
#pragma once

#include <cstddef>
#include <cstdint>

// Node codes of a script body.
enum : uint32_t {
  SCRIPT_CODE_TRANSITION = 0,
  SCRIPT_CODE_SHOT = 1,
  SCRIPT_CODE_EVENT = 10,
  SCRIPT_CODE_CONDITION_FIRST = 100,
  SCRIPT_CODE_CONDITION_LAST = 117,
};

constexpr int32_t SCRIPT_MAX_SCRIPTS = 80;
constexpr int32_t SCRIPT_MAX_LEAVES = 64;
// The descriptor's room as the file counts it: a header, then 4 bytes per root, 32 per node and 4 per
// child reference. Our nodes are larger on 64-bit; the storage is sized by these counts instead.
constexpr int32_t SCRIPT_DESCRIPTOR_BYTES = 62464;
constexpr int32_t SCRIPT_DESCRIPTOR_HEADER = 280;
constexpr int32_t SCRIPT_MAX_NODES = (SCRIPT_DESCRIPTOR_BYTES - SCRIPT_DESCRIPTOR_HEADER) / 32;
constexpr int32_t SCRIPT_MAX_REFS = (SCRIPT_DESCRIPTOR_BYTES - SCRIPT_DESCRIPTOR_HEADER) / 4;

// One node of an expanded script. Payloads point into the loaded file (read them with the accessors
// below: the file's words need not be aligned).
struct ScriptNode {
  const uint8_t* event;       // {i16 kind, a, b, c}
  const uint8_t* transition;  // {i16 kind, i16 duration}, i32 weight
  const uint8_t* shot;        // {i16 name string index, start frame, end frame, weight}
  int32_t shotOrdinal;        // running number of the script's shot leaves, from 0
  const uint8_t* condition;   // i32 value, i32 child count
  int32_t conditionKind;      // 0 to 17
  ScriptNode** children;
  int32_t childCount;
};

struct ScriptEntry {
  const uint8_t* record;
  int32_t name;        // string index of the script's name
  int32_t roots;       // trees in the body
  int32_t recordSize;  // 12 + body length
  int32_t situation;   // the cut-scene kind the match flow asks for
  int32_t variant;
  int32_t useCount;    // + 1 each time the script is expanded
};

struct ScriptDescriptor {
  int32_t situation, variant, h1;
  ScriptNode** roots;
  int32_t rootCount;
  ScriptNode* leaves[SCRIPT_MAX_LEAVES];
  int32_t leafCount;
};

namespace PRES {

class ScriptLibrary {
 public:
  // Indexes a checked file (ScriptLibrary_check); the data stays the caller's.
  bool Build(const uint8_t* data, uint32_t fileSize);

  const uint8_t* data = nullptr;
  uint32_t size = 0;  // bytes of header, records and strings
  const char** strings = nullptr;
  int32_t count = 0;
  ScriptEntry entries[SCRIPT_MAX_SCRIPTS] = {};
  int32_t stringCount = 0;
  uint32_t fileSize = 0;
};

}  // namespace PRES

// Checks a whole file the way the library reads it: the header, S ≤ 80 records each inside the file, N
// NUL-terminated strings inside the file, every script's trees (codes, payloads inside the body, child
// counts, string indexes |i| < N, nesting) and its expansion within the descriptor's room. False with a
// message in error (when given) naming the script and the fault.
bool ScriptLibrary_check(const void* data, size_t size, char* error, size_t errorSize);

// Builds the library over the resident file (once) and the descriptor storage. A file that fails the
// check is refused with a message ("/// script.bin refused: ..."): the library then holds no script.
// False when refused or when there is no file.
bool ScriptLibrary_create(const void* data, size_t size);
void ScriptLibrary_destroy();
PRES::ScriptLibrary* ScriptLibrary_get();

// The script count (0 when the tunable "DISABLE_NIS" is 1), an entry by index, a string by |index|.
int32_t ScriptLibrary_getCount();
ScriptEntry* ScriptLibrary_getEntry(int32_t index);
const char* ScriptLibrary_getString(int32_t index);
// The index of an entry in the library, -1 when it is not one of its entries.
int32_t ScriptLibrary_indexOf(const ScriptEntry* entry);

const char* ScriptEntry_getName(const ScriptEntry* entry);
int32_t ScriptEntry_getSituation(const ScriptEntry* entry);
int32_t ScriptEntry_getVariant(const ScriptEntry* entry);
// Expands the entry into the one descriptor (the entry expanded last is returned as it is, uncounted).
ScriptDescriptor* ScriptEntry_expand(ScriptEntry* entry);

// The shuffle bag's "already shown" marks of the shot leaves: kept per match beside the file (the file
// itself is never written), set from the sign of each shot's string index at match start.
void ScriptLibrary_resetMarks();
bool ScriptNode_isShown(const ScriptNode* node);
void ScriptNode_setShown(const ScriptNode* node, bool shown);

// Payload readers.
int16_t SCRIPT_i16(const uint8_t* p, int32_t index);
int32_t SCRIPT_i32(const uint8_t* p, int32_t index);
// The shot leaf's fields: |name string index|, start and end frames, weight.
int32_t ScriptNode_shotName(const ScriptNode* node);
const char* ScriptNode_shotText(const ScriptNode* node);
