// The input queue, its recording and playback.
#include "vyt/input_queue.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "vyt/movie_loader.h"
#include "vyt/runtime.h"
#include "vyt/user_functions.h"
#include "vyt/value.h"

namespace {

// Input is kept as 32-bit words in one bounded array, which live calls from the host or records of
// a playback fill and the display side reads and empties. Words from either source enter through
// append, so a recording catches both. Recording writes byte records stamped with the runtime
// clock; playback reads them back in readDueRecords once g_playTime reaches their stamp, one
// VytPlaybackInput call per host frame. The name list ties the two to movie loading: playback
// stands still while a named movie is awaited or not yet placed. VytInputInitialise must run
// before the rest.
uint32_t* g_queue = nullptr;
int32_t g_capacity = 0;
int32_t g_count = 0;
VytMousePosition g_press{}, g_release{};

// Playback: the stream, the read position, the playback time and the names of the movies that the
// stream and this run have made ready (1: named by the stream only, 2: ready here only, 3: both).
const uint8_t* g_stream = nullptr;
uint32_t g_streamSize = 0, g_readAt = 0, g_playTime = 0;
constexpr int kNameSlots = 32;
struct NameEntry {
  QVStringC name;
  int state;
};
NameEntry* g_names = nullptr;  // kNameSlots entries while running
int g_nameCount = 0;

constexpr uint8_t kRecordFrameMark = 3;
constexpr uint8_t kRecordMovie = 6;

const VytUserFunctions* host() { return VytGetUserFunctions(); }

void writeRecord(const uint8_t* bytes, uint32_t n) {
  const VytUserFunctions* h = host();
  if (h && h->recordWrite) h->recordWrite(bytes, n);
}
void putClock(uint8_t* at) {
  uint32_t c = VytGetClock();
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(c >> (8 * i));
}
uint32_t readWord(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

void frameMarkText(uint32_t clock) {
  const VytUserFunctions* h = host();
  if (!h || !h->frameMark) return;
  char text[16];
  std::snprintf(text, sizeof text, "%06u", clock);
  h->frameMark(text);
}

// Appends a word (a repeat of the last word, or one past the capacity, is dropped) and records it.
void append(uint32_t w) {
  if (g_count >= g_capacity) return;
  // The comparison looks at the previous word only: A, A, B, A leaves A, B, A.
  if (g_count > 0 && g_queue[g_count - 1] == w) return;
  g_queue[g_count++] = w;
  // Words from a playback pass here too, so a recording made meanwhile stores them again under the
  // current clock.
  if (VytIsRecording()) {
    uint8_t r[8];
    putClock(r);
    for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(w >> (8 * i));
    writeRecord(r, 8);
  }
}

// Live calls are refused during playback so that they cannot mix with the recorded words. The
// queue pointer is null when the capacity is zero.
bool liveInputTaken() { return VytIsRunning() && !VytIsPlayback() && g_queue; }

NameEntry* findName(const char* name) {
  for (int i = 0; i < g_nameCount; ++i)
    if (g_names[i].name.EqualNoCase(name)) return &g_names[i];
  return nullptr;
}
void addName(const char* name, int state) {
  // A stream that names more movies than the list holds waits on none of the extra ones.
  if (!g_names || g_nameCount >= kNameSlots) return;
  g_names[g_nameCount].name = name;
  g_names[g_nameCount].state = state;
  ++g_nameCount;
}
void clearNames() {
  for (int i = 0; i < g_nameCount; ++i) g_names[i].name = QVStringC();
  g_nameCount = 0;
}
// The stream must catch up with a movie, or this run with the stream.
bool waitingForMovies() {
  // State 3 still counts as waiting. A movie known to both sides holds the playback until
  // VytInputMoviesPlaced empties the list.
  for (int i = 0; i < g_nameCount; ++i)
    if (g_names[i].state != 2) return true;
  return false;
}

// Reads every record due at the playback time. A record cut short by the stream's end ends it.
void readDueRecords() {
  while (g_readAt < g_streamSize) {
    // Five bytes, a clock and a kind byte, is the shortest record. Subtracting from the size keeps
    // the test free of overflow.
    if (g_streamSize - g_readAt < 5) {
      g_readAt = g_streamSize;
      return;
    }
    const uint8_t* r = g_stream + g_readAt;
    uint32_t clock = readWord(r);
    // The read position stays on this record, so a later step tries it again.
    if (clock > g_playTime) return;
    // The two low bits suffice: 3 stays 3, 6 becomes 2, and an event record has its word here,
    // whose low byte ends in 0 or 1.
    uint8_t kind = r[4] & 3u;
    if (kind == 2) {
      const uint8_t* name = r + 5;
      // The search is bounded by the bytes left, so a name without its zero cannot be read past
      // the stream.
      const void* end = std::memchr(name, 0, g_streamSize - g_readAt - 5);
      if (!end) {
        g_readAt = g_streamSize;
        return;
      }
      uint32_t len = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - name);
      QVStringC text(reinterpret_cast<const char*>(name), static_cast<int>(len));
      if (NameEntry* e = findName(text.c_str())) {
        if (e->state == 2) e->state = 3;
      } else {
        addName(text.c_str(), VytLoadQueue::FindReady(text.c_str()) ? 3 : 1);
      }
      g_readAt += 5 + len + 1;
      // The stream waits here until this run has the movie too.
      if (waitingForMovies()) return;
    } else if (kind == 3) {
      // While recording, VytRecordFrameMark sends the host its text, so sending it here would
      // double it.
      if (!VytIsRecording()) frameMarkText(clock);
      g_readAt += 5;
    } else {
      if (g_streamSize - g_readAt < 8) {
        g_readAt = g_streamSize;
        return;
      }
      append(readWord(r + 4));
      g_readAt += 8;
    }
  }
}

}  // namespace

// ---- the queue ------------------------------------------------------------------------------------

void VytQueueEvent(uint32_t code, uint32_t parameter) {
  // The mask keeps 15 parameter bits. Code 3 with parameter 5 gives 393216 + 20, and the kind bits
  // stay 0.
  if (liveInputTaken()) append(code << 17 | (parameter << 2 & 0x1FFFCu));
}

void VytQueueKeyEvent(uint32_t code, uint32_t key, uint32_t character) {
  if (liveInputTaken()) append(code << 17 | (key << 10 & 0x1FC00u) | (character << 2 & 0x3FCu) | 1u);
}

void VytQueueMouseEvent(int32_t x, int32_t y, uint32_t buttons, uint32_t code) {
  if (!liveInputTaken()) return;
  // The word has no room for coordinates, so the latest press and release are kept beside the
  // queue, even if append drops the word.
  if (code == kVytMousePress) g_press = {x, y, buttons};
  if (code == kVytMouseRelease) g_release = {x, y, buttons};
  append(code << 17 | (buttons & 0xFFu) << 2 | 1u);
}

void VytFlushInput() {
  if (!VytIsPlayback()) g_count = 0;
}

int32_t VytInputCount() { return g_count; }
uint32_t VytInputAt(int32_t i) { return i >= 0 && i < g_count ? g_queue[i] : 0; }
void VytInputClear() { g_count = 0; }
// Words beyond max are discarded, not kept for later: with 10 queued and max 4, four are copied
// and the queue is empty. A negative max copies nothing and answers 0.
int32_t VytTakeQueuedInput(uint32_t* out, int32_t max) {
  int32_t n = g_count < max ? g_count : max;
  if (n > 0) std::memcpy(out, g_queue, static_cast<size_t>(n) * sizeof(uint32_t));
  g_count = 0;
  return n < 0 ? 0 : n;
}
const VytMousePosition& VytMousePressPosition() { return g_press; }
const VytMousePosition& VytMouseReleasePosition() { return g_release; }

// ---- recording and playback -----------------------------------------------------------------------

void VytStartRecording() {
  if (VytIsRunning()) VytSetRecording(true);
}
void VytStopRecording() { VytSetRecording(false); }

void VytRecordFrameMark() {
  if (!VytIsRecording()) return;
  frameMarkText(VytGetClock());
  uint8_t r[5];
  putClock(r);
  r[4] = kRecordFrameMark;
  writeRecord(r, 5);
}

void VytStartPlayback(const void* stream, uint32_t size) {
  if (!VytIsRunning() || !stream) return;
  g_stream = static_cast<const uint8_t*>(stream);
  g_streamSize = size;
  g_readAt = g_playTime = 0;
  clearNames();
  g_count = 0;
  VytSetPlayback(true);
}

void VytStopPlayback() {
  VytSetPlayback(false);
  g_stream = nullptr;
  g_streamSize = g_readAt = 0;
  clearNames();
}

void VytPlaybackInput() {
  if (!VytIsPlayback()) return;
  // Reading may itself meet a movie to wait for, which is why the wait is tested again below.
  if (!waitingForMovies()) readDueRecords();
  // Stopping empties the name list, so this last call does not wait and still goes on to the frame
  // step.
  if (g_readAt >= g_streamSize) {
    VytStopPlayback();
    VytSetRecording(false);
  }
  if (waitingForMovies()) {
    VytMovieLoader::ProcessLoads();
    return;
  }
  if (VytLevelZeroHasMovie()) {
    // The mark depends on the frame having advanced, but the playback time moves on either way.
    if (VytAdvance(1)) VytRecordFrameMark();
    ++g_playTime;
  } else {
    VytMovieLoader::ProcessLoads();
  }
}

void VytInputMovieReady(const char* name) {
  if (VytIsRecording()) {
    size_t n = std::strlen(name);
    uint8_t head[5];
    putClock(head);
    head[4] = kRecordMovie;
    // One record: the clock, the kind byte, then the name with its terminating zero.
    uint32_t size = static_cast<uint32_t>(5 + n + 1);
    // Without memory the record is skipped, and the playback bookkeeping below still takes place.
    uint8_t* r = static_cast<uint8_t*>(VytAlloc(size));
    if (r) {
      std::memcpy(r, head, 5);
      std::memcpy(r + 5, name, n + 1);
      writeRecord(r, size);
      VytFree(r, size);
    }
  }
  if (!VytIsPlayback()) return;
  if (NameEntry* e = findName(name)) {
    // The stream named this movie first; with both sides level it no longer blocks
    // VytInputMayPlaceMovies.
    if (e->state == 1) e->state = 3;
  } else {
    addName(name, 2);
  }
}

bool VytInputMayPlaceMovies() {
  if (!VytIsPlayback()) return true;
  // A name in state 1 has been reached by the stream but is not ready here. Placing is held back
  // until it is.
  for (int i = 0; i < g_nameCount; ++i)
    if (g_names[i].state == 1) return false;
  return true;
}

void VytInputMoviesPlaced() {
  if (VytIsPlayback()) clearNames();
}

// ---- life cycle -----------------------------------------------------------------------------------

bool VytInputInitialise(const VytInitParams& params) {
  g_capacity = params.inputQueueSize > 0 ? params.inputQueueSize : 0;
  g_count = 0;
  g_press = g_release = VytMousePosition{};
  g_stream = nullptr;
  g_streamSize = g_readAt = g_playTime = 0;
  // A capacity of zero is a valid setup without a queue, so it allocates nothing and does not
  // count as a failure.
  g_queue = g_capacity ? static_cast<uint32_t*>(VytAlloc(static_cast<uint32_t>(g_capacity) * 4u)) : nullptr;
  void* names = VytAlloc(sizeof(NameEntry) * kNameSlots);
  g_names = names ? static_cast<NameEntry*>(names) : nullptr;
  // The block is raw memory; each string must be constructed before addName may assign to it.
  if (g_names)
    for (int i = 0; i < kNameSlots; ++i) new (&g_names[i]) NameEntry{QVStringC(), 0};
  g_nameCount = 0;
  return (g_queue || !g_capacity) && g_names;
}

void VytInputShutdown() {
  if (g_queue) VytFree(g_queue, static_cast<uint32_t>(g_capacity) * 4u);
  g_queue = nullptr;
  g_capacity = g_count = 0;
  if (g_names) {
    // All slots were constructed at the start, so all are destroyed, not just the first
    // g_nameCount.
    for (int i = 0; i < kNameSlots; ++i) g_names[i].~NameEntry();
    VytFree(g_names, sizeof(NameEntry) * kNameSlots);
  }
  g_names = nullptr;
  g_nameCount = 0;
  g_stream = nullptr;
  g_streamSize = g_readAt = 0;
}
