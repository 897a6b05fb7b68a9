// The decision trees of a cut-scene script: evaluated against the match situation when the script
// starts, they give the ordered list of leaves to play (camera shots, screen transitions and timed
// events). Every random choice draws from the simulation's generator through the host, so a recorded
// or online match makes the same choices everywhere.
#pragma once

#include <cstdint>

#include "presentation/cutscene/script_library.h"

class AiPlayer;

struct ScriptContext {
  int32_t situation;
  int32_t variant;
  bool night;
  AiPlayer* focusPlayer;
  AiPlayer* secondPlayer;
};

// The side the running script is about (0 or 1); the player sets it before evaluating.
void SCRIPT_setSide(int32_t side);
int32_t SCRIPT_getSide();

// The current substitute for condition kind 16 (the player's selection).
void SCRIPT_setSubstitute(AiPlayer* p);

// A node's value: a shot's weight, a transition's weight, a condition's value, else 0.
int32_t ScriptNode_getValue(const ScriptNode* node);
bool ScriptNode_isLeaf(const ScriptNode* node);

void ScriptDescriptor_evaluate(ScriptDescriptor* descriptor, const ScriptContext& context);
void ScriptNode_evaluate(ScriptDescriptor* descriptor, ScriptNode* node, const ScriptContext& context);
