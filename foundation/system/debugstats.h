// Measurement and test aids kept in the shipped program, all off unless a tunable or a marker file
// switches them on: the automatic exit that ends unattended runs (with the marker file
// "finished.txt"), the memory log of every allocation and free ("MEMORY_LOG.csv"), load-time stages
// with a report, frame-rate statistics, memory dumps, a timing print for start-up steps, per-frame
// event metrics and the render manager's timer metrics.
//
// What these need from subsystems above this library (text drawing, the screen size, the match state,
// the task loop's event counters, the graphics library's counters and the main loop's exit request)
// comes through STATS_setHooks; an empty hook does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Neighbours

// One event counter of the task loop: the current count and the 29 frames before it, newest first.
struct STATS_COUNTERVIEW {
  int32_t* count;
  int32_t* history;
};

struct STATS_HOOKS {
  void (*drawText)(int x, int y, const char* text);
  void (*screenSize)(int* width, int* height);
  int32_t (*matchState)();
  bool (*eventCounter)(int kind, STATS_COUNTERVIEW* view);  // kinds 0..7
  const char* (*eventName)(int kind);
  bool (*graphicsCounters)(uint32_t counters[6]);  // vertices, polygons, primitives, VS, PS, streams
  void (*requestExit)();  // when empty, the installed main loop's exit request
};
void STATS_setHooks(const STATS_HOOKS* hooks);

// ---------------------------------------------------------------------------------------------------
// Automatic exit

void AUTOEXIT_init(bool enabled, int32_t fePasses, int32_t bePasses, int32_t timeoutFrames);
// The tunables "AUTO_EXIT_ENABLED", "AUTO_EXIT_FE_PASSES", "AUTO_EXIT_BE_PASSES" and
// "AUTO_EXIT_TIMEOUT_IN_FRAMES" handed to AUTOEXIT_init.
void AUTOEXIT_initFromTunables();
void AUTOEXIT_countFrame();
void AUTOEXIT_enterFrontEnd();
void AUTOEXIT_enterMatch();
bool AUTOEXIT_isDue();
// What the front-end and match tasks run every frame: counts the frame and, once the exit is due, ends
// the memory log, writes the end-of-run statistics and shuts down with the marker "finished.txt".
void AUTOEXIT_frame();
int32_t AUTOEXIT_frameCount();
int AUTOEXIT_phase();

namespace Autoexit {
// Creates the empty marker file, ends the memory log and asks the main loop to exit.
void shutdown(const char* marker);
}  // namespace Autoexit

// ---------------------------------------------------------------------------------------------------
// Memory log

// Logging is on when force is set, when a file "DO_MEM" exists in the working folder, or when it was on
// already. In every case the out-of-memory report and the heap hooks are installed; the free hook
// clears every freed block's bytes.
void MEMLOG_start(void* heapStart, bool force);
void MEMLOG_label(const char* name);
void MEMLOG_end();
bool MEMLOG_isLogging();

// ---------------------------------------------------------------------------------------------------
// Load-time stages: 1 boot to front end, 2 front end to match, 3 match to front end

void STATS_clearStages();
void STATS_stageStart(int slot);
void STATS_stageEnd(int slot);
void STATS_stagesClose();
int32_t STATS_stageDuration(int slot);  // ticks; 0 until the stage ended

// ---------------------------------------------------------------------------------------------------
// Frame rates, dumps and timing

void STATS_frameRateStart();
void STATS_recordFrame(float seconds);
// Mean frames per second and deviation of a set (0: match state 9, 1: otherwise); false when empty.
bool STATS_frameRate(int set, float* mean, float* deviation);

// Each answers false when the file could not be written.
bool STATS_dumpFrameRates(const char* file);
// Where an end-of-run file (the frame rates, the automatic exit's marker, the memory and timer reports)
// is written: beside the saves, since an installed game's own folder may not be writable, or in the
// folder the tunable "RUN_REPORT_FOLDER" names; the current folder when there is no save folder.
bool STATS_reportPath(const char* name, char* out, size_t size);
// The folder "RUN_REPORT_FOLDER" names; null or empty when it names none.
const char* STATS_runReportFolder();
bool STATS_dumpMemory(int heapId, const char* file);
bool STATS_writeLoadTimes(const char* file);
void STATS_dumpEndOfRun();

// Prints a timing line on the standard output when "CD_TIMING_ON" is set; answers the ticks since the
// previous print (0 when nothing was printed).
int TIMING_print(const char* message);

// Before every render while "DEBUG_MAINLOOP" is set: the task loop's event counters over 30 frames.
void STATS_frameMetrics();

// The render manager's 21 timers: seven measures with a running-mean, a latest and a 60-sample variant.
constexpr int STATS_TIMERS = 21;
void STATS_timerInit();
void STATS_timerAdd(int index, float value);
void STATS_timerSample();
void STATS_drawTimers();
float STATS_timerValue(int index);
const char* STATS_timerName(int index);
void STATS_setTimerDisplayMode(int mode);
