/*
 * Measures a running game and writes down what it finds: frames counted per phase, a log of heap
 * blocks, load-stage times, frame rates, event counts and timer averages. The game reaches it by
 * direct calls and by the hook table kept in g_hooks, whose entries are tested for null before
 * use. AUTOEXIT_frame joins the parts at the end of an unattended run: it closes the memory log,
 * dumps the reports, then has the marker written and the exit requested. The memory log state is
 * guarded by g_memLock because heap hooks feed it; the other state is plain globals without a
 * lock.
 */
#include "foundation/system/debugstats.h"


#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/os/clock.h"
#include "host/os/cpu.h"
#include "host/os/files.h"
#include "host/os/memory.h"
#include "platform/core/arena_check.h"
#include "platform/core/crc.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"
#include "platform/memory/mem.h"
#include "foundation/system/allocator.h"
#include "foundation/system/fileio.h"
#include "foundation/system/mainloop_access.h"
#include "foundation/system/text_file.h"
#include "foundation/system/tunable.h"

namespace {

Tunable<int32_t> kAutoExitEnabled{"AUTO_EXIT_ENABLED"};
Tunable<int32_t> kAutoExitFePasses{"AUTO_EXIT_FE_PASSES"};
Tunable<int32_t> kAutoExitBePasses{"AUTO_EXIT_BE_PASSES"};
Tunable<int32_t> kAutoExitTimeout{"AUTO_EXIT_TIMEOUT_IN_FRAMES"};
Tunable<const char*> kRunReportFolder{"RUN_REPORT_FOLDER", nullptr, "where the run's reports are written (the save folder when empty)"};
// 0 records nothing, 1 records frame times and draws the running result, and another value records
// without drawing.
Tunable<int32_t> kDumpFrameRateInfo{"DUMP_FRAMERATE_INFO"};
Tunable<int32_t> kDumpMemory{"DUMP_MEMORY"};
Tunable<int32_t> kDumpTimerInfo{"DUMP_TIMER_INFO"};
Tunable<int32_t> kCdTimingOn{"CD_TIMING_ON"};

// Starts with null entries, so the code works before STATS_setHooks is called: text is dropped and
// the screen size falls back to a default.
STATS_HOOKS g_hooks = {};

void drawText(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void drawText(int x, int y, const char* format, ...) {
  if (g_hooks.drawText == nullptr) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_hooks.drawText(x, y, line);
}

// The default is stored first, so the outputs are set even when there is no hook.
void screenSize(int* width, int* height) {
  *width = 640;
  *height = 480;
  if (g_hooks.screenSize != nullptr) g_hooks.screenSize(width, height);
}

int timerFrequency() {
  int f = TIMER_frequency();
  return f > 0 ? f : 100;  // a stopped timer counts at its default rate
}

// ---------------------------------------------------------------------------------------------------
// State

struct {
  bool enabled;
  // Frames since the current phase was entered, not since the run began.
  int32_t frameCount;
  int32_t timeoutFrames;
  // Passes still to be entered. The count drops on entry, so 0 means the last wanted pass is
  // already running or over.
  int32_t fePassesLeft;
  int32_t bePassesLeft;
  // 0 until a phase is entered, then 1 for the front end and 2 for a match.
  int32_t phase;
  bool phaseEndedWhenDone;  // a phase with its passes done ended before its timeout
  bool exited;              // the exit has run: it runs once
  int32_t frontEnds;        // phases entered, for the marker's account of the run
  int32_t matches;
} g_autoExit;

// Times are TIMER ticks. The duration is set by the end call and outlives the two flags, so it can
// be read after the stages are closed.
struct Stage {
  bool started;
  bool ended;
  int32_t start;
  int32_t duration;
} g_stages[4];

// A count, a sum and a sum of squares are enough to derive mean and variance, so no single frame
// time has to be kept.
struct FrameSet {
  int32_t count;
  int32_t previous;
  float sum;
  float sumSquares;
  const char* name;
};
struct {
  int32_t enabled;
  // Index into sets: 0 for MATCH, 1 for OTHER. 2 means that no frame has been recorded yet and is
  // not a valid index.
  int current;
  FrameSet sets[2];
} g_frames = {0, 2, {{0, 0, 0.0f, 0.0f, "MATCH"}, {0, 0, 0.0f, 0.0f, "OTHER"}}};

int32_t g_timingPrevious = 0;
bool g_timingStarted = false;

// The memory log. Its lock is never destroyed: the heap hooks may run on any thread at any time.
std::mutex g_memLock;
// Atomic so that the heap hooks can turn away cheaply without the lock. A writer must test it
// again under g_memLock, since the log may be closed in between.
std::atomic<bool> g_logging{false};
int g_memFile = -1;
// Writes name their own file offset, so this must advance by exactly the bytes flushed or lines
// would overwrite each other.
uint64_t g_memPosition = 0;
char g_memBuffer[1024];
size_t g_memFill = 0;
// Sum of the extents logged since the log was opened. Frees add a negative extent, so freeing
// blocks that are older than the log can take it below zero.
int64_t g_memTotal = 0;

// Under g_memLock.
void memFlush() {
  if (g_memFile >= 0 && g_memFill > 0) {
    host::file_pwrite(g_memFile, g_memBuffer, g_memFill, g_memPosition);
    g_memPosition += g_memFill;
  }
  // Emptied even without a file, so that memAppend has room after a flush in either case.
  g_memFill = 0;
}

// Under g_memLock: appends a line (cut to 1,023 characters), writing the buffer first when it is full.
void memAppend(const char* line) {
  size_t n = std::strlen(line);
  if (n > sizeof g_memBuffer - 1) n = sizeof g_memBuffer - 1;
  // With 1,000 characters held, a line of 100 would make 1,100, over the limit of 1,023, so the
  // held text goes out first. As a line is itself cut to 1,023, it fits after the flush.
  if (g_memFill + n > sizeof g_memBuffer - 1) memFlush();
  std::memcpy(g_memBuffer + g_memFill, line, n);
  g_memFill += n;
}

void memPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The caller must hold g_memLock, as for memAppend.
void memPrintf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  memAppend(line);
}

uint64_t physicalMemory() {
  return host::physical_memory();
}

void heapName(uint32_t flags, char out[9]) {
  MEM_HEAP* heap = MEM_getheap(static_cast<int>(flags & MEM_FLAG_HEAPMASK));
  out[0] = '\0';
  if (heap == nullptr) return;
  // Eight bytes are copied whatever they hold and the ninth is set to zero, so a heap name that
  // fills its field without a terminator still prints correctly.
  std::memcpy(out, heap->name, 8);
  out[8] = '\0';
}

// Owner and pool names are looked up before the lock is taken, which keeps the locked part down to
// the total and the line itself. Callers pass extent and size negative for a free.
void logBlock(const char* op, const char* name, void* pointer, int32_t extent, uint32_t flags, int32_t size) {
  char owner[256];
  ReportBlockName(name, owner, sizeof owner);
  char pool[9];
  heapName(flags, pool);
  std::lock_guard<std::mutex> hold(g_memLock);
  // MEMLOG_end may have closed the file after the caller's own test; this second test, under the
  // lock, keeps a late row out of a closed log.
  if (!g_logging.load()) return;
  g_memTotal += extent;
  memPrintf("%s,%s,%p,%i,%s,%i,%i,%i\n", op, owner, pointer, extent, pool, static_cast<int>(TIMER_get()),
            static_cast<int>(g_memTotal), size);
}

void afterAlloc(MEM_HOOKINFO* info) {
  // Heap number 0 is the one logged: blocks whose heap bits are not zero are passed over, and so
  // are failed allocations.
  if (!g_logging.load() || info->pointer == nullptr || (info->flags & MEM_FLAG_HEAPMASK) != 0) return;
  logBlock("A", info->name, info->pointer, info->extent, info->flags, info->size);
}

// Must run while the block is still whole, because its tag is read from it and its contents are
// cleared here. The clearing does not depend on logging or on the heap number.
void beforeFree(MEM_HOOKINFO* info) {
  if (info->pointer == nullptr) return;
  if (g_logging.load() && (info->flags & MEM_FLAG_HEAPMASK) == 0)
    logBlock("F", MEM_gettag(info->pointer), info->pointer, -info->extent, info->flags, -info->size);
  // Freed memory reads zero, so that a use after free shows at once.
  if (info->size > 0) std::memset(info->pointer, 0, static_cast<size_t>(info->size));
}

int outOfMemory(const char* name, int32_t size, uint32_t) {
  // The log is ended first, so the rows still in the buffer reach the file before anything else
  // happens.
  MEMLOG_end();
  PRINT_alert("\nERROR\nOut of memory allocating: %s, size: %i\n\n", name != nullptr ? name : "", static_cast<int>(size));
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Timers

const char* const kTimerNames[STATS_TIMERS] = {
    "aFPS", "FPS", "FPS60", "aVERT", "VERT", "VERT60", "aPOLY", "POLY", "POLY60", "aPRIM", "PRIM",
    "PRIM60", "aVS", "VS", "VS60", "aPS", "PS", "PS60", "aSTRM", "STRM", "STRM60",
};
struct Timer {
  // How many samples make one average: 0 averages over the whole run, 1 keeps the latest sample,
  // 60 gives a new average after 60 samples.
  int32_t samplesPerAverage;
  int32_t count;
  float sum;
  float average;
};
Timer g_timers[STATS_TIMERS];
bool g_timersReady = false;
// 0 shows two timers, 1 shows four, and another value shows them all.
int g_timerDisplayMode = 1;
// 0 until the first sample, which has no earlier time to measure from.
uint64_t g_lastSampleNs = 0;

// Frame metrics: frame times in hundreds of cycles, newest first.
constexpr int kHistory = 30;
uint64_t g_lastCycles = 0;
int64_t g_frameTimes[kHistory];

}  // namespace

// The table is copied, so the caller's struct need not outlive the call. Null puts back the empty
// table.
void STATS_setHooks(const STATS_HOOKS* hooks) { g_hooks = hooks != nullptr ? *hooks : STATS_HOOKS{}; }

// ---------------------------------------------------------------------------------------------------
// Automatic exit

void AUTOEXIT_init(bool enabled, int32_t fePasses, int32_t bePasses, int32_t timeoutFrames) {
  // Restarts the whole account, including the exited flag. Negative pass counts become 0, which
  // makes a phase count as done as soon as it is entered.
  g_autoExit = {enabled, 0, timeoutFrames, fePasses > 0 ? fePasses : 0, bePasses > 0 ? bePasses : 0, 0, false, false,
                0, 0};
}

void AUTOEXIT_initFromTunables() {
  AUTOEXIT_init(kAutoExitEnabled.Get() != 0, kAutoExitFePasses.Get(), kAutoExitBePasses.Get(), kAutoExitTimeout.Get());
}

void AUTOEXIT_countFrame() {
  // Stops at the largest value, since going past it would overflow a signed integer.
  if (g_autoExit.enabled && g_autoExit.frameCount < INT32_MAX) ++g_autoExit.frameCount;
}

namespace {
bool passesDone() {
  // Phase 0 is never done, so a run cannot end during start-up even when both pass counts are 0.
  return (g_autoExit.phase == 1 && g_autoExit.fePassesLeft < 1) || (g_autoExit.phase == 2 && g_autoExit.bePassesLeft < 1);
}

// A phase whose passes are done may end before its timeout (a short front end or match): the exit is
// then due at once, or a run whose phases are all shorter than the timeout would never end.
void enterPhase(int32_t phase, int32_t* passesLeft) {
  // Has to come before the phase changes, as passesDone looks at the phase being left. With one
  // front-end pass, the first entry leaves 0 passes; entering the match then finds that phase
  // done, and the exit is due at once.
  if (passesDone()) g_autoExit.phaseEndedWhenDone = true;
  if (*passesLeft > 0) --*passesLeft;
  g_autoExit.phase = phase;
  // The timeout is measured afresh in each phase.
  g_autoExit.frameCount = 0;
}
}  // namespace

void AUTOEXIT_enterFrontEnd() {
  if (!g_autoExit.enabled) return;
  enterPhase(1, &g_autoExit.fePassesLeft);
  ++g_autoExit.frontEnds;
}

void AUTOEXIT_enterMatch() {
  if (!g_autoExit.enabled) return;
  enterPhase(2, &g_autoExit.bePassesLeft);
  ++g_autoExit.matches;
}

bool AUTOEXIT_isDue() {
  if (!g_autoExit.enabled) return false;
  if (g_autoExit.phaseEndedWhenDone) return true;
  // The comparison is strict: a timeout of 300 frames is met at frame 301.
  return passesDone() && g_autoExit.timeoutFrames < g_autoExit.frameCount;
}

void AUTOEXIT_frame() {
  AUTOEXIT_countFrame();
  if (g_autoExit.exited || !AUTOEXIT_isDue()) return;
  // Set before the work starts, so that a later frame, or a call made from within the shutdown,
  // does not run the exit again.
  g_autoExit.exited = true;
  MEMLOG_end();
  STATS_dumpEndOfRun();
  char marker[SHELL_PATHSIZE];
  // When no report path can be made the marker is null; the exit is still requested.
  Autoexit::shutdown(STATS_reportPath("finished.txt", marker, sizeof marker) ? marker : nullptr);
}

const char* STATS_runReportFolder() { return kRunReportFolder.Get(); }

// On failure the output is left as an empty string, unless the arguments themselves were unusable.
// Callers skip their report on false.
bool STATS_reportPath(const char* name, char* out, size_t size) {
  if (name == nullptr || out == nullptr || size == 0) return false;
  const char* folder = kRunReportFolder.Get();
  if (folder == nullptr || folder[0] == '\0') folder = SHELL_getSaveFolder();
  // Without a folder for them the reports are left out: the game's own folder is no place for them.
  if (folder == nullptr || folder[0] == '\0') {
    out[0] = '\0';
    return false;
  }
  const int n = std::snprintf(out, size, "%s/%s", folder, name);
  // snprintf returns the length it needed. A path of 300 characters for a buffer of 256 is refused
  // whole, because a cut path would name a different file.
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

int32_t AUTOEXIT_frameCount() { return g_autoExit.frameCount; }
int AUTOEXIT_phase() { return g_autoExit.phase; }

namespace Autoexit {

// The marker says what ended the run, where it stood and when, for whoever finds it after an unattended
// run (its presence alone is what a script waits for).
void shutdown(const char* marker) {
  if (marker != nullptr && marker[0] != '\0') {
    TextFile file(marker);
    if (file.IsOpen()) {
      const char* phase = g_autoExit.phase == 2 ? "match" : g_autoExit.phase == 1 ? "front end" : "start-up";
      // During start-up this takes the front-end count, which is still 0 then.
      const int32_t number = g_autoExit.phase == 2 ? g_autoExit.matches : g_autoExit.frontEnds;
      file.Printf("finished: the automatic exit, in %s %d after %d frames (%d front ends and %d matches run)\n",
                  phase, static_cast<int>(number), static_cast<int>(g_autoExit.frameCount),
                  static_cast<int>(g_autoExit.frontEnds), static_cast<int>(g_autoExit.matches));
      char now[32];
      file.Printf("time: %s\n", host::wall_time_utc(now, sizeof now) ? now : "unknown");
    }
    if (!file.Close()) PRINT_alert("Autoexit::shutdown - cannot write %s\n", marker);
  }
  // Does nothing when AUTOEXIT_frame has already ended the log; it matters for callers that come
  // here directly.
  MEMLOG_end();
  // A hook takes the place of the main loop's own exit request; the two are not both made.
  if (g_hooks.requestExit != nullptr)
    g_hooks.requestExit();
  else
    SHELL_mainLoop().RequestExit();
}

}  // namespace Autoexit

// ---------------------------------------------------------------------------------------------------
// Memory log

void MEMLOG_start(void* heapStart, bool force) {
  // Besides the argument, a file named DO_MEM in the working directory turns the log on. A log
  // already running counts as on.
  bool on = force || g_logging.load() || host::file_exists("DO_MEM");
  if (on) {
    std::lock_guard<std::mutex> hold(g_memLock);
    bool opened = false;
    // A file that is already open is kept together with its total, so a second start neither
    // truncates the log nor repeats the header.
    if (g_memFile < 0) {
      g_memFile = host::file_open("MEMORY_LOG.csv", host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_TRUNCATE);
      g_memPosition = 0;
      g_memFill = 0;
      g_memTotal = 0;
      opened = g_memFile >= 0;
    }
    if (opened) {
      int64_t heapSize = System::RealMemory::HeapSize();
      // Physical memory in bytes does not fit 32 bits on most machines: it is written whole.
      memPrintf("%s,mem size,%lld,heap size,%lld,heap start,%p,code size?,%lld\n"
                "op,name,data addr,~block size,pool,tick,total,data size\n",
                "MEMLOG", static_cast<long long>(physicalMemory()), static_cast<long long>(heapSize), heapStart,
                static_cast<long long>(heapSize - static_cast<int64_t>(reinterpret_cast<intptr_t>(heapStart))));
      // Turned on after the header is written, with the lock still held, so the header comes
      // before the first block row.
      g_logging.store(true);
    } else if (g_memFile < 0) {
      PRINT_alert("MEMLOG_start - cannot create MEMORY_LOG.csv\n");
    }
  }
  // Installed even when logging stays off: the hooks also clear freed memory and report a failed
  // allocation.
  MEM_outofmemoryhook = outOfMemory;
  MEM_sethooks(nullptr, afterAlloc, beforeFree, nullptr);
}

void MEMLOG_label(const char* name) {
  std::lock_guard<std::mutex> hold(g_memLock);
  if (!g_logging.load()) return;
  memPrintf("LABEL,%i,%s\n", static_cast<int>(TIMER_get()), name != nullptr ? name : "");
}

// The order matters: the closing label goes into the buffer, the buffer into the file, and then
// the file is closed. A repeated call returns at the flag. A later start creates the file anew and
// discards the earlier contents.
void MEMLOG_end() {
  std::lock_guard<std::mutex> hold(g_memLock);
  if (!g_logging.load()) return;
  memPrintf("LABEL,%i,%s\n", static_cast<int>(TIMER_get()), "END_RUN");
  memFlush();
  host::file_close(g_memFile);
  g_memFile = -1;
  g_logging.store(false);
}

bool MEMLOG_isLogging() { return g_logging.load(); }

// ---------------------------------------------------------------------------------------------------
// Load-time stages

void STATS_clearStages() {
  for (Stage& s : g_stages) s = {false, false, 0, 0};
}

void STATS_stageStart(int slot) {
  // The first start of a slot wins; later ones are ignored until the stages are closed or cleared.
  if (slot < 0 || slot > 3 || g_stages[slot].started) return;
  g_stages[slot].started = true;
  g_stages[slot].start = TIMER_get();
}

void STATS_stageEnd(int slot) {
  // An end without a start, or a second end, leaves the recorded duration alone.
  if (slot < 0 || slot > 3 || !g_stages[slot].started || g_stages[slot].ended) return;
  g_stages[slot].duration = TIMER_get() - g_stages[slot].start;
  g_stages[slot].ended = true;
}

void STATS_stagesClose() {
  for (Stage& s : g_stages) {
    // Only the flags of finished stages are reset, so they can be timed again while their
    // durations stay readable. A stage still running keeps its start time.
    if (s.ended) s.started = s.ended = false;
  }
}

int32_t STATS_stageDuration(int slot) { return slot >= 0 && slot <= 3 ? g_stages[slot].duration : 0; }

// ---------------------------------------------------------------------------------------------------
// Frame rates

void STATS_frameRateStart() {
  g_frames.enabled = kDumpFrameRateInfo.Get();
  if (g_frames.enabled == 0) return;
  for (FrameSet& s : g_frames.sets) s.count = s.previous = 0, s.sum = s.sumSquares = 0.0f;
  g_frames.current = 2;
}

// Both outputs are set to zero first, so callers may ignore a false result and print zeros. The
// samples are seconds per frame: frames of 0.01 and 0.03 give an average of 0.02 and so a mean of
// 50 frames per second. Their mean square is 0.0005, less 0.0004 for the squared average, so the
// variance is 0.0001 and the root 0.01.
bool STATS_frameRate(int set, float* mean, float* deviation) {
  *mean = 0.0f;
  *deviation = 0.0f;
  if (set < 0 || set > 1 || g_frames.sets[set].count == 0) return false;
  const FrameSet& s = g_frames.sets[set];
  float average = s.sum / static_cast<float>(s.count);
  // Written as a negated test so that a NaN average is refused along with zero and negative ones.
  if (!(average > 0.0f)) return false;
  float variance = s.sumSquares / static_cast<float>(s.count) - average * average;
  float root = variance > 0.0f ? std::sqrt(variance) : 0.0f;  // rounding can make it slightly negative
  *mean = 1.0f / average;
  *deviation = root / (average + root);
  return true;
}

void STATS_recordFrame(float seconds) {
  if (g_frames.enabled == 0) return;
  int32_t state = g_hooks.matchState != nullptr ? g_hooks.matchState() : 0;
  // Match state 9 is booked under MATCH and any other state under OTHER. Without a hook the state
  // reads 0, so the frame goes to OTHER.
  g_frames.current = state == 9 ? 0 : 1;
  FrameSet& s = g_frames.sets[g_frames.current];
  s.count += 1;
  s.sum += seconds;
  s.sumSquares += seconds * seconds;
  float mean, deviation;
  if (g_frames.enabled == 1 && STATS_frameRate(g_frames.current, &mean, &deviation)) {
    int width, height;
    screenSize(&width, &height);
    drawText(50, height - 30, "%s %2.2f %2.2f", s.name, static_cast<double>(mean), static_cast<double>(deviation));
  }
}

namespace {

// A report that could not be written whole (a full disk, a device error) says so: an empty or cut file
// left without a word would pass for a run that measured nothing.
bool closeReport(TextFile& out, const char* file) {
  if (out.Close()) return true;
  PRINT_alert("Cannot write %s: the report is incomplete\n", file != nullptr ? file : "");
  return false;
}

}  // namespace

bool STATS_dumpFrameRates(const char* file) {
  if (file == nullptr || file[0] == '\0') {
    PRINT_alert("\nDumpFrameRates: missing file name\n");
    return false;
  }
  TextFile out(file);
  if (!out.IsOpen()) {
    PRINT_alert("\nDumpFrameRates: Cannot open %s for writing\n", file);
    return false;
  }
  // One row per set under a header of the same four columns.
  out.Printf("%s LABEL,N,average FPS,stdev FPS\n", "FRAMERATE");
  for (int i = 0; i < 2; ++i) {
    float mean, deviation;
    STATS_frameRate(i, &mean, &deviation);
    out.Printf("%s,%d,%.2f,%.2f\n", g_frames.sets[i].name, static_cast<int>(g_frames.sets[i].count),
               static_cast<double>(mean), static_cast<double>(deviation));
  }
  return closeReport(out, file);
}

// ---------------------------------------------------------------------------------------------------
// Memory dump

namespace {

// A copy of what the report needs from a block header, so that formatting and file output can
// happen after the heap lock is released. The size is the payload alone, while the extent runs
// from header to header.
struct MemoryRow {
  const uint8_t* payload;
  const char* tag;
  int32_t size;
  int64_t extent;
  uint32_t flags;
  uint32_t crc;
  bool free;
};

// The walks read the block headers, which the heap keeps poisoned under AddressSanitizer: they are
// built as the heap's own code is.
ARENA_INTERNAL size_t countBlocks(MEM_HEAP* heap) {
  size_t n = 0;
  if (heap->hasLock) MUTEX_lock(&heap->lock);
  for (MEM_BLOCKHDR* b = heap->low; b != nullptr; b = b->next) ++n;
  if (heap->hasLock) MUTEX_unlock(&heap->lock);
  return n;
}

ARENA_INTERNAL size_t collectBlocks(MEM_HEAP* heap, MemoryRow* rows, size_t capacity) {
  size_t count = 0;
  if (heap->hasLock) MUTEX_lock(&heap->lock);
  // The lock is released between counting and collecting, so the heap may have grown meanwhile.
  // The caller's spare rows take up some growth, and the capacity test leaves out whatever goes
  // beyond them.
  for (MEM_BLOCKHDR* b = heap->low; b != nullptr && count < capacity; b = b->next) {
    MemoryRow& r = rows[count++];
    r.payload = reinterpret_cast<const uint8_t*>(b) + MEM_HDRSIZE;
    // Measured as the distance to the next header, so it includes this block's own header and any
    // padding. The last block has no next one and gets 0.
    r.extent = b->next != nullptr ? reinterpret_cast<const uint8_t*>(b->next) - reinterpret_cast<const uint8_t*>(b) : 0;
    r.flags = b->flags;
    r.size = b->size;
    // A sentinel is not counted as free space even if its free flag is set. It has no owner
    // either, so the next line asks for no tag.
    r.free = (b->flags & MEM_FLAG_FREE) != 0 && (b->flags & MEM_FLAG_SENTINEL) == 0;
    r.tag = r.free || (b->flags & MEM_FLAG_SENTINEL) != 0 ? nullptr : MEM_gettag(r.payload);
    r.crc = 0;
    // Free blocks, empty blocks and those with flag 0x8000 keep a checksum of 0. For the rest the
    // payload is read while the lock is held, and 16 bits of the result are kept.
    if (!r.free && (b->flags & 0x8000) == 0 && b->size > 0)
      r.crc = CRC_update(r.payload, static_cast<size_t>(b->size), 64490) & 0xFFFF;
  }
  if (heap->hasLock) MUTEX_unlock(&heap->lock);
  return count;
}

}  // namespace

bool STATS_dumpMemory(int heapId, const char* file) {
  if (file == nullptr || file[0] == '\0') {
    PRINT_alert("\nDumpMemoryToFile: missing file name\n");
    return false;
  }
  MEM_HEAP* heap = MEM_getheap(heapId);
  if (heap == nullptr) return false;
  using Row = MemoryRow;
  // Counted, then copied under the heap's lock into a table from the C library, so that nothing is
  // allocated from the heap while it is walked; the file is written afterwards.
  size_t capacity = countBlocks(heap) + 64;
  Row* rows = static_cast<Row*>(std::malloc(capacity * sizeof(Row)));
  if (rows == nullptr) return false;
  size_t count = collectBlocks(heap, rows, capacity);

  TextFile out(file);
  if (!out.IsOpen()) {
    std::free(rows);
    return false;
  }
  out.Printf("%s %i %lld name,data addr,data size,block size,type,crc,pool\n", "MEMOUT",
             static_cast<int>(System::RealMemory::HeapSize()), static_cast<long long>(physicalMemory()));
  int64_t freeTotal = 0;
  for (size_t i = 0; i < count; ++i) {
    const Row& r = rows[i];
    if (r.free) {
      out.Printf("SPACE::SPACE,%p,%lld,%lld,%x,0,0\n", static_cast<const void*>(r.payload),
                 static_cast<long long>(r.extent - MEM_HDRSIZE), static_cast<long long>(r.extent), r.flags);
      // Adds whole extents, headers included, so this total is larger than the sum of the data
      // sizes printed in the free rows.
      freeTotal += r.extent;
    } else {
      char owner[256];
      ReportBlockName(r.tag, owner, sizeof owner);
      out.Printf("%s,%p,%d,%lld,%x,%x,%i\n", owner, static_cast<const void*>(r.payload), static_cast<int>(r.size),
                 static_cast<long long>(r.extent), r.flags, r.crc, static_cast<int>(r.flags & 0x3F));
    }
  }
  std::free(rows);
  out.Printf("TOTAL FREE MEMORY:,,%lld,,%x\n", static_cast<long long>(freeTotal), 0x8000);
  out.Printf("TOTAL FREE MEMORY:,total;largest,%d,%d,%x\n", static_cast<int>(MEM_totalfree(heapId)),
             static_cast<int>(MEM_largestfree(heapId)), 0x8000);
  return closeReport(out, file);
}

// ---------------------------------------------------------------------------------------------------
// Load times and the end of a run

bool STATS_writeLoadTimes(const char* file) {
  TextFile out(file);
  if (!out.IsOpen()) {
    PRINT_alert("\n\n\nCannot open %s for writing\n", file != nullptr ? file : "");
    return false;
  }
  out.Printf(MEMLOG_isLogging() ? "Buildtype: Release Mem-Logging\n\n" : "Buildtype: Release\n\n");
  // Held as a double so that the divisions below keep their fractions: 250 ticks at a rate of 100
  // print as 2.500000. A stage that has not ended since the last clear prints 0.
  double frequency = timerFrequency();
  out.Printf("Boot to FE loading time, %f\n\n", g_stages[1].duration / frequency);
  out.Printf("FE to BE loading time, %f\n\n", g_stages[2].duration / frequency);
  out.Printf("BE to FE loading time, %f\n\n", g_stages[3].duration / frequency);
  return closeReport(out, file);
}

// The memory dump and the load times need their tunable to be exactly 1. The frame-rate report is
// written whenever a path can be made, with zeros if nothing was recorded.
void STATS_dumpEndOfRun() {
  char path[SHELL_PATHSIZE];
  if (kDumpMemory.Get() == 1 && STATS_reportPath("memory_out_end_run.csv", path, sizeof path))
    STATS_dumpMemory(0, path);
  if (STATS_reportPath("frame_rate.csv", path, sizeof path)) STATS_dumpFrameRates(path);
  if (kDumpTimerInfo.Get() == 1 && STATS_reportPath("TimerMetrics.csv", path, sizeof path))
    STATS_writeLoadTimes(path);
}

// Returns the ticks since the last printed message, or 0 when timing is off or the message was
// held back. The first call sets the reference to the current tick, so it measures 0.
int TIMING_print(const char* message) {
  if (kCdTimingOn.Get() == 0) return 0;
  if (message == nullptr) message = "";
  int32_t now = TIMER_get();
  if (!g_timingStarted) {
    g_timingStarted = true;
    g_timingPrevious = now;
  }
  // Messages marked with '0' as their eleventh character are printed once per tick at most.
  if (std::strlen(message) > 10 && message[10] == '0' && now == g_timingPrevious) return 0;
  int32_t ticks = now - g_timingPrevious;
  // Ticks are shown as hundredths of a second, so 250 ticks print as 2.50.
  std::printf("TIME {%3d} (%2.2f)[%2.2f] (%s)\n", static_cast<int>(ticks), ticks * 0.01, now * 0.01, message);
  g_timingPrevious = now;
  return static_cast<int>(ticks);
}

// ---------------------------------------------------------------------------------------------------
// Frame metrics

void STATS_frameMetrics() {
  uint64_t t = host::rdtsc() / 100;
  int64_t d = static_cast<int64_t>(t - g_lastCycles);
  g_lastCycles = t;
  STATS_COUNTERVIEW views[8] = {};
  bool have[8] = {};
  // The views point into the provider's own counter and history, which are read and then changed
  // below. A counter whose hook call fails is left out of the rest of the function.
  for (int k = 0; k < 8; ++k) have[k] = g_hooks.eventCounter != nullptr && g_hooks.eventCounter(k, &views[k]);
  // If the scaled cycle count has not advanced there is no frame time to divide by, so history and
  // drawing are skipped. The counters are still reset at the end.
  if (d >= 1) {
    // The ranges overlap, hence memmove. The oldest of the 30 times falls off and slot 0 is freed
    // for the new one.
    std::memmove(g_frameTimes + 1, g_frameTimes, sizeof g_frameTimes - sizeof g_frameTimes[0]);
    g_frameTimes[0] = d;
    for (int k = 0; k < 8; ++k) {
      if (!have[k]) continue;
      const char* name = g_hooks.eventName != nullptr ? g_hooks.eventName(k) : "";
      int32_t counts[kHistory];
      counts[0] = *views[k].count;
      // Places the 29 earlier counts behind the current one, so that counts[i] and g_frameTimes[i]
      // describe the same frame. The history must therefore hold at least 29 entries.
      std::memcpy(counts + 1, views[k].history, sizeof(int32_t) * (kHistory - 1));
      int64_t total = 0, time = 0;
      int32_t least = counts[0], most = counts[0], fewer = 0;
      bool none = false;
      double fastest = 0.0, slowest = 0.0;
      bool first = true;
      for (int i = 0; i < kHistory; ++i) {
        total += counts[i];
        time += g_frameTimes[i];
        if (counts[i] < least) least = counts[i];
        if (counts[i] > most) most = counts[i];
        // Frames with no event are counted here too. The sum is later shown as a share of the 30
        // frames, so 15 such frames read 0.50.
        if (counts[i] < 2) ++fewer;
        if (counts[i] == 0) none = true;
        // Frames without events have no cost per event, and leaving them out avoids a division by
        // zero. A frame time of 5000 with 4 events gives 1250, in hundreds of cycles.
        if (counts[i] > 0) {
          double per = static_cast<double>(g_frameTimes[i]) / counts[i];
          if (first || per < fastest) fastest = per;
          if (first || per > slowest) slowest = per;
          first = false;
        }
      }
      // Total time over total events, so busy frames weigh more than they would in a mean of the
      // per-frame values.
      double average = total > 0 ? static_cast<double>(time) / static_cast<double>(total) : 0.0;
      // The figures for this frame need at least one event now. Otherwise only the average over
      // the window is drawn, and nothing at all if the window is empty.
      if (counts[0] >= 1) {
        drawText(50, 140 + 18 * k, "%s %6.2f  ave%6.2f (%3d ) min%6.2f  max%6.2f", name,
                 static_cast<double>(d) / counts[0], average, static_cast<int>(total), fastest, slowest);
      } else if (total >= 1) {
        drawText(50, 140 + 18 * k, "%s    .    ave%6.2f (%3d ) min   .    max   ", name, average, static_cast<int>(total));
      }
      char bar[11];
      // Kept within 0 to 10 so that the stars and the terminator fit the 11 bytes of bar.
      int stars = counts[0] < 0 ? 0 : (counts[0] > 10 ? 10 : counts[0]);
      std::memset(bar, '*', static_cast<size_t>(stars));
      bar[stars] = '\0';
      drawText(100, 280 + 18 * k, "%s : %d (min %2d) (max %2d) (single %4.2f): %s", name, static_cast<int>(counts[0]),
               static_cast<int>(least), static_cast<int>(most), fewer * (1.0 / 30.0), bar);
      if (none) drawText(50, 280 + 18 * k, "++++++");
      // The history moves on by one frame.
      std::memmove(views[k].history + 1, views[k].history, sizeof(int32_t) * (kHistory - 2));
      // Saved before the loop below sets the counter to zero; after that the frame's count would
      // be lost.
      views[k].history[0] = *views[k].count;
    }
  }
  for (int k = 0; k < 8; ++k) {
    // Counting starts from zero for the next frame, including after a call that drew nothing.
    if (have[k]) *views[k].count = 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Timer metrics

void STATS_timerInit() {
  for (int i = 0; i < STATS_TIMERS; ++i) {
    // The timers come in groups of three in the order of kTimerNames: whole run, latest sample, 60
    // samples. Index 8 has variant 2, which is POLY60.
    int variant = i % 3;
    g_timers[i] = {variant == 0 ? 0 : (variant == 1 ? 1 : 60), 0, 0.0f, 0.0f};
  }
  g_timersReady = true;
}

void STATS_timerAdd(int index, float value) {
  if (!g_timersReady) STATS_timerInit();
  if (index < 0 || index >= STATS_TIMERS) return;
  Timer& t = g_timers[index];
  t.count += 1;
  t.sum += value;
  // A finished period replaces the average and starts the next one empty. Timers with a period of
  // 0 never get here and keep adding to their sum.
  if (t.samplesPerAverage != 0 && t.count >= t.samplesPerAverage) {
    t.average = t.sum / static_cast<float>(t.count);
    t.count = 0;
    t.sum = 0.0f;
  }
}

void STATS_timerSample() {
  if (!g_timersReady) STATS_timerInit();
  uint64_t now = host::clock_ns();
  // The first call has no earlier time and gives 0, so no rate is added; the graphics counters are
  // still sampled. Later, 20 ms between calls gives 50 frames per second.
  double elapsed = g_lastSampleNs != 0 ? static_cast<double>(now - g_lastSampleNs) * 1e-9 : 0.0;
  g_lastSampleNs = now;
  if (elapsed > 0.0) {
    float fps = static_cast<float>(1.0 / elapsed);
    for (int i = 0; i < 3; ++i) STATS_timerAdd(i, fps);
  }
  uint32_t counters[6] = {};
  if (g_hooks.graphicsCounters != nullptr && g_hooks.graphicsCounters(counters)) {
    // The first three timers hold the frame rate, so counter m starts at 3 + 3 * m. Counter 1 goes
    // to indexes 6, 7 and 8. If the hook reports false, no zeros are added and the averages stay
    // as they were.
    for (int m = 0; m < 6; ++m)
      for (int v = 0; v < 3; ++v) STATS_timerAdd(3 + 3 * m + v, static_cast<float>(counters[m]));
  }
}

float STATS_timerValue(int index) {
  if (!g_timersReady) STATS_timerInit();
  if (index < 0 || index >= STATS_TIMERS) return 0.0f;
  const Timer& t = g_timers[index];
  // A timer with a period shows its last finished average, which is 0 until the first period is
  // complete. The whole-run timers are averaged here on demand, with a guard for having no samples
  // yet.
  if (t.samplesPerAverage != 0) return t.average;
  return t.count != 0 ? t.sum / static_cast<float>(t.count) : 0.0f;
}

const char* STATS_timerName(int index) { return index >= 0 && index < STATS_TIMERS ? kTimerNames[index] : ""; }

void STATS_setTimerDisplayMode(int mode) { g_timerDisplayMode = mode; }

void STATS_drawTimers() {
  static const int kMode0[] = {1, 2};
  // Indexes into kTimerNames: FPS, FPS60, POLY and POLY60.
  static const int kMode1[] = {1, 2, 7, 8};
  int all[STATS_TIMERS];
  for (int i = 0; i < STATS_TIMERS; ++i) all[i] = i;
  // Showing everything is the default, so a mode other than 0 or 1 needs no case of its own. The
  // counts set below must match the lengths of the two tables.
  const int* shown = all;
  int count = STATS_TIMERS;
  if (g_timerDisplayMode == 0) {
    shown = kMode0;
    count = 2;
  } else if (g_timerDisplayMode == 1) {
    shown = kMode1;
    count = 4;
  }
  int width, height;
  screenSize(&width, &height);
  for (int i = 0; i < count; ++i)
    drawText(width - 155, 50 + 20 * i, "%s %.2f", kTimerNames[shown[i]], static_cast<double>(STATS_timerValue(shown[i])));
}
