// The UI runtime's entry points for its host: start and stop, load movies, advance by elapsed time,
// render, and the per-frame update. The host fills the callback table (VytHostCallbacks) before
// VytInitialise; the runtime reaches the host only through it.
#pragma once

#include <cstdint>

#include "vyt/user_functions.h"

struct VytCIH;
class VytMovieImage;
struct VytValue;

// The table the host fills before VytInitialise.
VytUserFunctions& VytHostCallbacks();

// Brings the runtime up with the block (none: the defaults). False when the host gives no memory for
// the central objects; the runtime is then not running.
bool VytInitialise(const VytInitParams* params);
void VytShutdown();
bool VytIsRunning();
const VytInitParams& VytParams();

// Loads a movie into a level or target ("" empties the target).
void VytLoadMovie(const char* movieName, const char* targetPath);
// Runs as many whole frames of the level-0 movie as the elapsed time and the carried remainder
// allow; answers whether a frame ran.
bool VytAdvance(uint32_t elapsedMs);
// The host's per-frame step: advance (or, with no movie in level 0, process loads), drain the
// release-at-end vector, collect when asked.
void VytUpdate(uint32_t elapsedMs);
void VytRender();
void VytRequestGarbageCollect();
bool VytGarbageCollectRequested();
// Width and height recorded in the level-0 movie, 0 and 0 without one.
void VytGetMovieSize(int32_t* width, int32_t* height);
void VytSetScriptVersion(int version);  // 0: not set yet
int VytGetScriptVersion();              // 6 until a movie sets it
uint32_t VytGetClock();                 // milliseconds of movie time

// The display side reports the value of each background entry it meets in a frame's control list;
// the first one after each VytLoadMovie goes to the host (slot 4).
void VytReportFirstFrameValue(uint32_t value);

// Recording and playback state (driven by the input recorder).
void VytSetRecording(bool on);
bool VytIsRecording();
void VytSetPlayback(bool on);
bool VytIsPlayback();

// The holder of level n, created empty and linked in level order when missing; none when the
// runtime is not running or memory runs out.
VytCIH* VytGetLevel(int32_t n);
VytCIH* VytFirstLevel();  // the level list in level order (through next)
bool VytLevelZeroHasMovie();

// Per-frame work of the parts of the runtime above the core; each may be left empty.
struct VytFrameHooks {
  void (*advanceTimers)(uint32_t periodMs);
  void (*updateDisplay)();                   // every level one frame on
  void (*runActions)();                      // the queued actions
  void (*postActions)();                     // the display list's step after the actions
  void (*placeFirstFrame)(VytCIH* holder);   // a freshly loaded movie shows its first frame
  void (*render)();                          // draws the levels
  void (*collectGarbage)();
  // Runs one action block of a movie with `thisValue` as its target.
  void (*runBlock)(VytMovieImage* movie, uint32_t stream, VytValue* thisValue);
};
void VytSetFrameHooks(const VytFrameHooks& hooks);
const VytFrameHooks& VytGetFrameHooks();

// The render transform stack: each entry a 4x4 matrix, four colour multipliers and four offsets.
struct VytRenderTransform {
  float matrix[16];
  float multiply[4];
  float add[4];
};
VytRenderTransform* VytPushRenderTransform();  // a fresh identity entry; none when the stack is full
void VytPopRenderTransform();
VytRenderTransform* VytTopRenderTransform();
