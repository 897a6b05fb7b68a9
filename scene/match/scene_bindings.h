// The scene binding table: what each of the 1943 indices that scene files name addresses. Scene files
// reach game variables and render callbacks only by these indices, so the table is a contract with the
// scene data; its one source is scene/match/bindings.csv (and bindings_look.csv for the 23 blocks of
// person fields), from which both this table and the scene generator are built.
//
// Most variables are fields of the match render data; their addresses are known here. Callbacks and the
// variables that render modules own get their addresses when those modules exist: until then they
// resolve to null, and a scene that binds them binds nothing.
#pragma once

#include <cstdint>

enum SceneBindingKind : uint8_t {
  SCENEBINDING_OPEN = 0,  // no row names the index: nothing is bound there
  SCENEBINDING_DATA,      // a field of g_matchRenderData at `offset`
  SCENEBINDING_MODULE,    // a variable a render module owns
  SCENEBINDING_CALLBACK,  // a render callback
  SCENEBINDING_SPARE,     // a word the scene may fill
  SCENEBINDING_EMPTY      // deliberately no entry
};

struct SceneBinding {
  int32_t index;
  SceneBindingKind kind;
  const char* name;  // "" for open and empty entries
  int32_t offset;    // bytes into MatchRenderData for data entries, else -1
};

constexpr int32_t SCENEBINDING_COUNT = 1943;
// The person blocks: field i of record r is binding SCENEBINDING_LOOK_FIRST + 69 r + i.
constexpr int32_t SCENEBINDING_LOOK_FIRST = 316;
constexpr int32_t SCENEBINDING_LOOK_FIELDS = 69;
constexpr int32_t SCENEBINDING_LOOK_RECORDS = 23;

// Entry `index`; an open entry (kind SCENEBINDING_OPEN, name "") outside 0..1942.
const SceneBinding& SCENEBINDING_get(int32_t index);
// The first index whose name is `name` (person fields are named "look<r>+<offset in the record>"); -1.
int32_t SCENEBINDING_find(const char* name);
// The offset in a PlayerLook record of person field i (0..68); -1 outside.
int32_t SCENEBINDING_lookFieldOffset(int32_t field);
// The address a data entry names inside the match render data; null for every other entry.
void* SCENEBINDING_dataAddress(int32_t index);
