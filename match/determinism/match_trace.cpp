#include "match/determinism/match_trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/system/text_file.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "host/os/files.h"
#include "match/determinism/command_record.h"
#include "match/determinism/command_stream.h"
#include "match/determinism/state_hash.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"

namespace {

// A recording larger than this is refused before it is read.
constexpr uint32_t kMaxPlaybackBytes = CMDRECORD_MAX_BYTES;

// The debug files: the per-tick state hash, the recorded command stream and the one played back.
Tunable<const char*> kStateHashFile{"DEBUG_STATE_HASH"};
Tunable<const char*> kRecordCommandsFile{"DEBUG_RECORD_COMMANDS"};
Tunable<const char*> kPlayCommandsFile{"DEBUG_PLAY_COMMANDS"};
Tunable<int32_t> kPlayRecordedSeed{"DEBUG_PLAY_RECORDED_SEED", 0, TunableRange<int32_t>{0, 1},
                                   "plays a recording under the seed it was made with"};
// A file name tunable's value; null when it is absent, empty or not text.
const char* fileName(const char* value) { return value != nullptr && value[0] != '\0' ? value : nullptr; }

struct Trace {
  TextFile* hashes = nullptr;
  bool recording = false;
  CommandRecordWriter writer;
  uint8_t* playback = nullptr;  // the whole recording being played
  CommandRecordReader reader;
  uint32_t ticks = 0;
};
Trace* g_trace = nullptr;
int32_t g_runSeed = 0;

// Made on the first match that asks for a trace and kept for the program's life: the recording's buffer
// is reused from match to match.
Trace* makeTrace() {
  if (g_trace == nullptr) g_trace = new (std::nothrow) Trace{};
  return g_trace;
}

// The command stream calls these only while a trace exists (between begin and end).
void record(const uint8_t* frame, int32_t count, int32_t size) { g_trace->writer.Add(frame, count, size); }
bool play(const uint8_t** frame, int32_t* count, int32_t* size) { return g_trace->reader.Next(frame, count, size); }

void freePlayback(Trace& t) {
  std::free(t.playback);
  t.playback = nullptr;
  t.reader = CommandRecordReader{};
}

// Reads the whole recording; false (reported, unless quiet) when it is missing, too large or damaged.
bool loadPlayback(Trace& t, const char* name, bool quiet = false) {
  freePlayback(t);
  int32_t file = 0;
  if (!FILE_open(name, FILEMODE_READ, FILEPRI_ASYNC, &file)) {
    if (!quiet) PRINT_alert("Match playback: cannot open %s; the match runs live\n", name);
    return false;
  }
  const uint32_t size = FILE_handlesize(file, FILEPRI_ASYNC);
  bool ok = size > 0 && size <= kMaxPlaybackBytes;
  if (ok) {
    t.playback = static_cast<uint8_t*>(std::malloc(size));
    ok = t.playback != nullptr && FILE_read(file, 0, t.playback, size, FILEPRI_ASYNC) == size;
  }
  FILE_close(file, FILEPRI_ASYNC);
  if (!ok) {
    if (!quiet) PRINT_alert("Match playback: cannot read %s (%u bytes); the match runs live\n", name, size);
    freePlayback(t);
    return false;
  }
  const CmdRecordError error = t.reader.Open(t.playback, size);
  if (error != CMDRECORD_OK) {
    if (!quiet) PRINT_alert("Match playback: %s is damaged (%s); the match runs live\n", name, CMDRECORD_errorText(error));
    freePlayback(t);
    return false;
  }
  return true;
}

// Two debug files naming one file would overwrite each other (a hash file truncating the recording
// to be played): such a pair is refused, and no debug file is used.
bool namesOneFile(const char* a, const char* aSetting, const char* b, const char* bSetting) {
  if (a == nullptr || b == nullptr || !host::same_file(a, b)) return false;
  PRINT_alert("Match trace: %s and %s name one file (%s); no debug file is used\n", aSetting, bSetting, a);
  return true;
}

}  // namespace

bool MATCHTRACE_begin() {
  const char* hashName = fileName(kStateHashFile.Get());
  const char* recordName = fileName(kRecordCommandsFile.Get());
  const char* playName = fileName(kPlayCommandsFile.Get());
  if (g_trace == nullptr && hashName == nullptr && recordName == nullptr && playName == nullptr) return true;
  if (makeTrace() == nullptr) {
    PRINT_alert("Match trace: out of memory\n");
    return false;
  }
  Trace& t = *g_trace;
  MATCHTRACE_end();
  t.ticks = 0;
  if (namesOneFile(hashName, "DEBUG_STATE_HASH", playName, "DEBUG_PLAY_COMMANDS") ||
      namesOneFile(hashName, "DEBUG_STATE_HASH", recordName, "DEBUG_RECORD_COMMANDS") ||
      namesOneFile(recordName, "DEBUG_RECORD_COMMANDS", playName, "DEBUG_PLAY_COMMANDS"))
    return false;
  bool ok = true;
  // The recording is read before anything is written, so that no debug file can overwrite it.
  if (playName != nullptr) {
    if (loadPlayback(t, playName) && AICMD_startPlayback(play)) {
      PRINT_progress("Match playback: %u frames from %s\n", t.reader.FrameCount(), playName);
    } else {
      ok = false;
    }
  } else if (recordName != nullptr) {
    t.writer.Clear();
    t.writer.SetSeed(g_runSeed);
    t.recording = AICMD_startRecording(record);
    if (!t.recording) ok = false;
  }
  if (hashName != nullptr) {
    t.hashes = new (std::nothrow) TextFile(hashName);
    if (t.hashes == nullptr || !t.hashes->IsOpen()) {
      PRINT_alert("Match trace: cannot open %s for the state hashes\n", hashName);
      delete t.hashes;
      t.hashes = nullptr;
      ok = false;
    }
  }
  return ok;
}

void MATCHTRACE_tick() {
  if (g_trace == nullptr || g_trace->hashes == nullptr) return;
  Trace& t = *g_trace;
  ++t.ticks;
  t.hashes->Printf("%" PRIu32 " %016" PRIx64 "\n", t.ticks, MATCH_hashState());
}

void MATCHTRACE_end() {
  if (g_trace == nullptr) return;
  Trace& t = *g_trace;
  const AicmdStats stats = AICMD_getStats();
  if (stats.mode != CMD_MODE_PASSTHROUGH) AICMD_stopRecordingOrPlayback();
  if (t.hashes != nullptr) {
    if (!t.hashes->Close()) PRINT_alert("Match trace: the state hashes could not all be written\n");
    delete t.hashes;
    t.hashes = nullptr;
  }
  if (t.recording) {
    t.recording = false;
    const char* name = fileName(kRecordCommandsFile.Get());
    if (t.writer.Error() != CMDRECORD_OK)
      PRINT_alert("Match recording: stopped early (%s)\n", CMDRECORD_errorText(t.writer.Error()));
    int32_t file = 0;
    bool ok = name != nullptr && FILE_open(name, FILEMODE_WRITE, FILEPRI_ASYNC, &file);
    if (ok) {
      ok = FILE_write(file, 0, t.writer.Data(), t.writer.Size(), FILEPRI_ASYNC) == t.writer.Size();
      if (!FILE_close(file, FILEPRI_ASYNC)) ok = false;
    }
    if (ok)
      PRINT_progress("Match recording: %u frames to %s\n", t.writer.FrameCount(), name);
    else
      PRINT_alert("Match recording: cannot write %s\n", name != nullptr ? name : "(no name)");
  }
  freePlayback(t);
}

void MATCHTRACE_setRunSeed(int32_t seed) { g_runSeed = seed; }

bool MATCHTRACE_checkPlaybackSeed() {
  const char* name = fileName(kPlayCommandsFile.Get());
  if (name == nullptr) return true;
  Trace* t = makeTrace();
  if (t == nullptr || !loadPlayback(*t, name, true)) {
    if (t != nullptr) freePlayback(*t);
    return true;  // reported again, and played live, at the match
  }
  const bool hasSeed = t->reader.HasSeed();
  const int32_t seed = t->reader.Seed();
  freePlayback(*t);
  if (!hasSeed) {
    PRINT_alert("Match playback: %s does not say which seed it was made with; it is played under this run's\n",
                name);
    return true;
  }
  if (kPlayRecordedSeed.Get() != 0) {
    Mirelin::Instance().SetInt(kSimRandSeed.Key(), seed);
    PRINT_progress("Match playback: %s is played under its own seed, SIMRAND_SEED=%d\n", name, static_cast<int>(seed));
    return true;
  }
  if (kSimRandSeed.Exists() && kSimRandSeed.Get() == seed) return true;
  if (kSimRandSeed.Exists())
    PRINT_alert("Match playback: %s was recorded with SIMRAND_SEED=%d, not %d: played under another seed it would "
                "be another match\n", name, static_cast<int>(seed), static_cast<int>(kSimRandSeed.Get()));
  else
    PRINT_alert("Match playback: %s was recorded with SIMRAND_SEED=%d and this run has no fixed seed\n", name,
                static_cast<int>(seed));
  PRINT_alert("Match playback: give -SIMRAND_SEED=%d, or -DEBUG_PLAY_RECORDED_SEED to play it under its own seed\n",
              static_cast<int>(seed));
  return false;
}
