// The action queue and the per-run tables of the frame loop: a ring of pending frame actions and
// function calls that runs after the display update, the interval timers, and the instances waiting
// for their first frame. Also the collector, which marks from these tables.
#pragma once

#include <cstdint>

class VytMovieImage;
struct VytCIH;
struct VytInitParams;
struct VytValue;

namespace VytActionQueue {
bool Initialise(const VytInitParams& params);
void Shutdown();  // releases every entry, timer and pending instance and frees the tables
void Clear();     // releases every entry, timer and pending instance

// Entries take references; a full ring drops the new entry.
bool QueueFrameActions(const VytMovieImage* movie, uint32_t stream, VytCIH* clip, int32_t frameMarker);
bool QueueFrameActionsFirst(const VytMovieImage* movie, uint32_t stream, VytCIH* clip, int32_t frameMarker);
bool QueueCall(VytValue* thisValue, VytValue* function, int32_t argumentCount);
bool QueueCallFirst(VytValue* thisValue, VytValue* function, int32_t argumentCount);
void RemoveClipActions(VytCIH* clip);
int Count();
void RunActions();

// Interval timers.
int32_t SetInterval(VytValue* thisValue, VytValue* function, float intervalMs, VytValue* const* args, int32_t argc);
void ClearInterval(int32_t slot);
void AdvanceTimers(uint32_t ms);
void RemoveClipTimers(VytCIH* clip);
int ActiveTimers();
float TimeLeft(int32_t slot);

// Instances placed this frame that still wait for their first frame.
bool AddPendingInstance(VytCIH* holder);
void ProcessPendingInstances();

void Mark();
}  // namespace VytActionQueue

// The event word current while an action runs, and the one the input side sets.
uint32_t VytCurrentEventWord();
void VytSetCurrentEventWord(uint32_t word);

// The display side's hook for each pending instance (button state, first frame of a sprite).
extern void (*VytPendingInstanceHook)(VytCIH* holder);

// Collection of cycles: one stop-the-world mark and sweep, and the shutdown form that frees all.
void VytCollectGarbage();
void VytCollectAll();
