// What the clip actions ask of the display side, which owns frames, labels and display lists. The
// display side fills the table at start-up; an empty entry does nothing (a label is then never found).
#pragma once

#include <cstdint>

#include "vyt/qvstring.h"

struct VytCIH;
struct VytValue;

struct VytClipOps {
  void (*gotoFrame)(VytCIH* clip, int32_t frame);        // 0-based frame of the clip's timeline
  int32_t (*findFrameLabel)(VytCIH* clip, const QVStringC& label);  // -1 when missing
  void (*runFrameActions)(VytCIH* clip, int32_t frame);  // every action block of the frame, at once
  // Places a new instance of the source's character beside it (in its parent's list) at the depth,
  // under the name, with the source's matrix, colour and marks, and the init object's members.
  void (*cloneSprite)(VytCIH* source, const QVStringC& name, int32_t depth, VytValue* initObject);
  void (*removeFromParent)(VytCIH* clip);
  float (*getProperty)(VytCIH* clip, int index);         // 0: _x, 1: _y
  // The mouse position in stage coordinates.
  void (*mousePosition)(float* x, float* y);
};
void VytSetClipOps(const VytClipOps& ops);
// Fills the table with the display side's operations and hands the display side the clip copy, the
// variable loading of clips and the input queue (run at start-up).
void VytLinkClipActionsToDisplay();
const VytClipOps& VytGetClipOps();

// The playing flag of a clip's instance.
constexpr uint32_t kVytClipPlaying = 1u << 25;

// Duplicates a clip for the CloneSprite action and the clip method that duplicates clips: the source
// is resolved from `base` and `tellTarget`; a level root (no parent) is not duplicated.
void VytCloneSprite(VytValue* base, VytValue* tellTarget, VytValue* source, VytValue* newName, int32_t depth,
                    VytValue* initObject);
