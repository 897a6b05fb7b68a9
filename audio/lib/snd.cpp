// Configuration, start and shutdown, the periodic service and the library lock.
#include <cstring>
#include <mutex>

#include "audio/lib/output.h"
#include "audio/lib/snd_internal.h"
#include "audio/lib/voks.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"

namespace snd {

namespace {

// Holds the settings, heap, lock and tables the whole library runs on, and takes them from
// configuration through start to shutdown. Settings gather in s.config, probed on first use and
// clamped by SND_setconfig; SND_start then builds voices, bank table, mixer and output from them
// inside the heap recorded by SND_setmemory. While started is set, SND_service runs the registered
// callbacks. SND_shutdown takes things down in roughly the reverse order and drops the heap, but
// keeps the settings for a later start.
State g_state;
std::recursive_mutex g_ownMutex;

void ownLock() { g_ownMutex.lock(); }
void ownUnlock() { g_ownMutex.unlock(); }
void voksLock() { VOKS_lock(); }
void voksUnlock() { VOKS_unlock(); }
void noService() {}

void fillDefaults(SND_CONFIG& c) {
  std::memset(&c, 0, sizeof(c));
  c.minRate = 11025;
  c.maxRate = 48000;
  c.minChannels = 1;
  c.maxChannels = 2;
  c.maxVoices = 255;
  c.hwMixCaps = 0;
  c.randomSeed = 0;
  c.bankSlots = 16;
  c.outputRate = 44100;
  c.voices = 32;
  c.leadAdjust = 0;
  c.controlPeriod = -1.0f;
  c.stealEqual = 1;
  c.useSimd = 1;
  c.hwMixRequest = 0;
  c.resampleQuality = 25;
  c.streams = 16;
  c.outputChannels = 2;
  c.lowFrequency = 0;
  c.decoderCount = 1;
  c.decoders[0] = 36;
  c.serviceHook = noService;
}

// Probes the device once and keeps the result, which SND_getconfig returns on later calls too. If
// the probe fails, maxChannels stays at the default 2.
void ensureConfig() {
  State& s = g_state;
  if (s.configFilled) return;
  s.configFilled = true;
  fillDefaults(s.config);
  int channels = 2, rate = 48000;
  s.probeResult = output_probe(&channels, &rate);
  if (s.probeResult == 0) s.config.maxChannels = uint8_t(channels);
}

int serviceTask(int, int) {
  SND_service();
  return 0;
}

void shutdownAtExit() { SND_shutdown(); }

bool g_atExit = false;
bool g_serviceAdded = false;

}  // namespace

State& state() { return g_state; }

}  // namespace snd

using namespace snd;

int SND_getconfig(SND_CONFIG* config) {
  ensureConfig();
  if (config) *config = g_state.config;
  return g_state.probeResult;
}

int SND_setconfig(const SND_CONFIG* in) {
  State& s = g_state;
  ensureConfig();
  if (!in) return 0;
  SND_CONFIG& c = s.config;
  if (s.started) {
    // Only the resampler's quality may change while the library runs.
    c.resampleQuality = in->resampleQuality;
    return 0;
  }
  c.randomSeed = in->randomSeed;
  c.bankSlots = in->bankSlots;
  c.outputRate = in->outputRate;
  c.voices = in->voices;
  c.leadAdjust = in->leadAdjust;
  c.controlPeriod = in->controlPeriod;
  c.stealEqual = in->stealEqual;
  c.useSimd = in->useSimd;
  c.hwMixRequest = in->hwMixRequest;
  c.resampleQuality = in->resampleQuality;
  c.streams = in->streams;
  c.outputChannels = in->outputChannels;
  c.lowFrequency = in->lowFrequency;
  c.decoderCount = in->decoderCount;
  std::memcpy(c.decoders, in->decoders, sizeof(c.decoders));
  std::memcpy(c.threeChannelDirs, in->threeChannelDirs, sizeof(c.threeChannelDirs));
  c.serviceHook = in->serviceHook;

  if (c.outputChannels < c.minChannels) c.outputChannels = c.minChannels;
  if (c.outputChannels > c.maxChannels) c.outputChannels = c.maxChannels;
  // After the clamp a 3 is left only where the device allows at least 3, so 2 is in range.
  if (c.outputChannels == 3) c.outputChannels = 2;  // no three-speaker layout exists
  if (c.outputRate < c.minRate) c.outputRate = c.minRate;
  if (c.outputRate > c.maxRate) c.outputRate = c.maxRate;
  if (c.voices > c.maxVoices) c.voices = c.maxVoices;
  if (c.streams > 32) c.streams = 32;
  if (!c.hwMixCaps) c.hwMixRequest = 0;
  if (c.outputChannels == 2 || c.outputChannels == 4) c.lowFrequency = 0;
  int count = c.decoderCount > SND_MAX_DECODERS ? SND_MAX_DECODERS : c.decoderCount;
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (c.decoders[i]) c.decoders[kept++] = c.decoders[i];
  for (int i = kept; i < SND_MAX_DECODERS; ++i) c.decoders[i] = 0;
  c.decoderCount = uint8_t(kept);
  // The -1 marker must be resolved before the range check, which would otherwise turn it into 10
  // instead of 20.
  if (c.controlPeriod == -1.0f) c.controlPeriod = 20.0f;
  // Written as a negated comparison so that a NaN also ends up as 10.
  if (!(c.controlPeriod >= 10.0f)) c.controlPeriod = 10.0f;
  if (c.controlPeriod > 100.0f) c.controlPeriod = 100.0f;
  if (c.useSimd && !(SND_cpufeatures() & 2)) c.useSimd = 0;
  if (!c.serviceHook) c.serviceHook = noService;
  return 0;
}

int SND_setvoices(int selector, int voices) {
  if (selector != 0) return SND_ERR_SELECTOR;
  if (g_state.started) return 0;
  SND_CONFIG c;
  SND_getconfig(&c);
  // Clamped before narrowing: 300 becomes 255, where a bare cast to 8 bits would give 44.
  c.voices = uint8_t(voices < 0 ? 0 : voices > 255 ? 255 : voices);
  return SND_setconfig(&c);
}

int SND_setrandomseed(int32_t seed) {
  SND_CONFIG c;
  SND_getconfig(&c);
  c.randomSeed = seed;
  SND_setconfig(&c);
  return 0;
}

int SND_setbankslots(int slots) {
  SND_CONFIG c;
  SND_getconfig(&c);
  c.bankSlots = uint16_t(slots < 0 ? 0 : slots > 0xFFFF ? 0xFFFF : slots);
  SND_setconfig(&c);
  return 0;
}

// Only records the block; coreStart sets up the heap in it. The memory must stay valid until
// SND_shutdown, because the bank table lives there.
int SND_setmemory(int selector, void* heap, uint32_t bytes) {
  if (selector != 0) return SND_ERR_SELECTOR;
  g_state.heap = heap;
  g_state.heapBytes = bytes;
  return 0;
}

int SND_addservicetask() {
  if (!g_serviceAdded) {
    g_serviceAdded = true;
    SYNCTASK_add(serviceTask, 0, 1);
    SYS_atexit(shutdownAtExit);
  }
  ensureConfig();
  g_state.config.serviceHook = noService;
  return 0;
}

// Call this while nobody holds the lock. SND_unlock looks up its function afresh, so a swap
// between lock and unlock would release the VOKS lock without having taken it and leave g_ownMutex
// held.
int SND_installlock() {
  State& s = g_state;
  if (!s.lockInstalled) {
    s.lockInstalled = true;
    s.lockFn = voksLock;
    s.unlockFn = voksUnlock;
  }
  return 0;
}

void SND_lock() {
  State& s = g_state;
  (s.lockFn ? s.lockFn : ownLock)();
  // Counted after locking, and uncounted before unlocking, so the depth changes only while the
  // lock is held.
  ++s.lockDepth;
}

void SND_unlock() {
  State& s = g_state;
  --s.lockDepth;
  (s.unlockFn ? s.unlockFn : ownUnlock)();
}

// Add callbacks after the library has started, since coreStart empties the list. Duplicates are
// accepted: a function added twice runs twice per pass, and one removal takes out only its first
// entry.
int SND_addservice(void (*fn)()) {
  State& s = g_state;
  if (!fn) return SND_ERR_HANDLE;
  if (s.serviceCount >= MAX_SERVICES) return SND_ERR_NOSLOT;
  s.services[s.serviceCount++] = fn;
  return 0;
}

int SND_removeservice(void (*fn)()) {
  State& s = g_state;
  for (int i = 0; i < s.serviceCount; ++i) {
    if (s.services[i] != fn) continue;
    // Closes the gap by shifting, which keeps the remaining callbacks in the order they were
    // added.
    for (int k = i; k + 1 < s.serviceCount; ++k) s.services[k] = s.services[k + 1];
    --s.serviceCount;
    return 0;
  }
  return SND_ERR_HANDLE;
}

void SND_service() {
  State& s = g_state;
  if (!s.started) return;
  // The count is read on each turn, so a callback added during the pass still runs in it.
  for (int i = 0; i < s.serviceCount; ++i) s.services[i]();
}

bool SND_isstarted() { return g_state.started; }

// The result belongs to a different numbering and must not be compared with SND_ERR_ values:
// SND_ERR_HANDLE (-8) becomes -10, which internally is SND_ERR_NOTSTARTED. Unlisted codes,
// positive ones included, become -6.
int SND_translateerror(int code) {
  switch (code) {
    case 0: return 0;
    case -19: return -1;
    case -18: return -7;
    case -15: return -8;
    case -14: return -4;
    case -10: return -9;
    case -9:
    case -6: return -2;
    case -8: return -10;
    case -7: return -11;
    default: return -6;
  }
}

namespace {

// Serves both a failed start and shutdown. Call it under the lock and before heapforget, as the
// bank table is freed back into the heap.
void freeTables() {
  State& s = g_state;
  voices_destroy();
  SND_free(s.banks);
  s.banks = nullptr;
  s.bankCount = 0;
}

// Starts the library over its heap; 0 or the driver's code.
int coreStart() {
  State& s = g_state;
  if (s.started) return 0;
  if (!heapinit(s.heap, s.heapBytes)) return SND_ERR_MEMORY;
  if (s.config.voices == 0) {
    SND_CONFIG c;
    SND_getconfig(&c);
    SND_setconfig(&c);
  }
  SND_seedrandom(s.config.randomSeed);
  // From here SND_setconfig accepts only the resampler quality, so the counts that size the tables
  // below stay fixed.
  s.started = true;
  SND_lock();
  bool ok = voices_create(s.config.voices);
  // Zero bank slots is a valid setting: no table is made and the start goes on.
  if (ok && s.config.bankSlots > 0) {
    s.banks = static_cast<BankSlot*>(SND_alloc(sizeof(BankSlot) * s.config.bankSlots));
    ok = s.banks != nullptr;
    if (ok) {
      std::memset(s.banks, 0, sizeof(BankSlot) * s.config.bankSlots);
      s.bankCount = s.config.bankSlots;
    }
  }
  s.masterGain = 1.0f;
  s.tick = 0;
  s.serviceCount = 0;
  ok = ok && mixer_create();
  if (ok) mixer_setlayout(s.config.outputChannels, s.config.lowFrequency != 0);
  SND_unlock();
  // Opened last and outside the lock, because the mixer thread takes that lock and needs the mixer
  // and tables in place. A failure here or in any step above shares the cleanup below.
  int code = ok ? output_open(s.outputs, s.config.outputRate) : SND_ERR_MEMORY;
  if (code != 0) {
    SND_lock();
    mixer_destroy();
    freeTables();
    s.started = false;
    SND_unlock();
    heapforget();
    return code;
  }
  if (!g_atExit) {
    g_atExit = true;
    SYS_atexit(shutdownAtExit);
  }
  return 0;
}

}  // namespace

int SND_start(uint32_t version) {
  (void)version;  // every version of the caller's interface is served the same way
  State& s = g_state;
  SND_CONFIG c;
  int probe = SND_getconfig(&c);
  if (probe < 0) return SND_translateerror(probe);
  if (s.started) return 0;
  c.decoderCount = 1;
  c.decoders[0] = 36;
  c.outputChannels = 2;
  // Needed even when the caller configured nothing, since it resolves defaults such as the control
  // period of -1. The two channels set above are clamped too, so a one-channel device gets 1.
  SND_setconfig(&c);
  coreStart();
  return 0;
}

int SND_shutdown() {
  State& s = g_state;
  if (s.started) {
    // Modules, players and streams go first, while the banks, voices and mixer still exist.
    if (s.unloadModules) s.unloadModules();
    if (s.stopPlayers) s.stopPlayers();
    if (s.closeStreams) s.closeStreams();
    SND_releasesamplebank(-1);
    // The mixer thread takes the lock in its pass, so it is stopped outside the lock.
    output_close();
    SND_lock();
    mixer_destroy();
    freeTables();
    // Read before heapforget drops the heap.
    s.peakUse = heappeak();
    s.started = false;
    SND_unlock();
  }
  heapforget();
  // Done even if the library was not running, so SND_setmemory must be called again before the
  // next start.
  s.heap = nullptr;
  s.heapBytes = 0;
  return 0;
}
