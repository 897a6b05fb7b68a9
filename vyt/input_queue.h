// Input for the UI runtime: the queue of 32-bit event words the host feeds, the last mouse press and
// release, and the recording of input into a byte stream through the host and its playback.
//
// Event word: bits 0-1 kind (0 raw, 1 key or mouse), bits 2-9 the character, the buttons or the low
// parameter bits, bits 10-16 the key or the high parameter bits, bits 17-31 the code.
#pragma once

#include <cstdint>

struct VytValue;
struct VytInitParams;

constexpr uint32_t kVytMousePress = 501;
constexpr uint32_t kVytMouseRelease = 502;

// Queuing (nothing while the runtime is not running or a playback runs).
void VytQueueEvent(uint32_t code, uint32_t parameter);
void VytQueueKeyEvent(uint32_t code, uint32_t key, uint32_t character);
void VytQueueMouseEvent(int32_t x, int32_t y, uint32_t buttons, uint32_t code);
void VytFlushInput();  // empties the queue unless a playback runs

// What the readers of the queue (the display side) see.
int32_t VytInputCount();
uint32_t VytInputAt(int32_t i);
void VytInputClear();  // empties the queue whatever runs
// Copies up to `max` queued words into `out`, empties the queue and answers how many were copied: the
// form in which the display side's frame step takes its input.
int32_t VytTakeQueuedInput(uint32_t* out, int32_t max);
struct VytMousePosition {
  int32_t x, y;
  uint32_t buttons;
};
const VytMousePosition& VytMousePressPosition();
const VytMousePosition& VytMouseReleasePosition();

// Recording: every queued event, each frame mark and each movie made ready is written through the
// host's slot 6 as records that start with the runtime clock.
void VytStartRecording();
void VytStopRecording();
void VytRecordFrameMark();  // when recording: slot 7 gets "%06d" of the clock, and a frame-mark record
// Playback of a recorded stream kept by the caller until the playback ends. The live queue calls are
// ignored meanwhile.
void VytStartPlayback(const void* stream, uint32_t size);
void VytStopPlayback();
void VytPlaybackInput();  // one step per host frame

// The movie loader's part in playback: a movie became ready here (also written while recording);
// whether ready movies may be placed now; the placing is over.
void VytInputMovieReady(const char* name);
bool VytInputMayPlaceMovies();
void VytInputMoviesPlaced();

// Life cycle, run by VytInitialise and VytShutdown.
bool VytInputInitialise(const VytInitParams& params);
void VytInputShutdown();
