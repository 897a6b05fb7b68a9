// The sound library: a software mixer of sample voices and streams that plays through the host's
// output device on its own thread. Every SND_ function returns 0 or a positive value on success and
// a negative code (SND_ERR_*) on failure. Memory comes only from the heap given with SND_setmemory.
#pragma once

#include <cstdint>

// Internal codes, returned by the SND_ functions as they are.
enum : int {
  SND_ERR_GENERAL = -1,
  SND_ERR_SELECTOR = -5,
  SND_ERR_MEMORY = -6,
  SND_ERR_HANDLE = -8,
  SND_ERR_NOSLOT = -9,
  SND_ERR_NOTSTARTED = -10,
  SND_ERR_NOROOM = -13,
  SND_ERR_NOTRUNNING = -14,
  SND_ERR_INUSE = -18,
};

constexpr int SND_MAX_DECODERS = 8;

struct SND_CONFIG {
  // Device limits: filled by the probe, never copied in by SND_setconfig.
  uint16_t minRate;
  uint16_t maxRate;
  uint8_t minChannels;
  uint8_t maxChannels;  // 1, 2, 4 or 5 (five main channels plus a low-frequency one)
  uint8_t maxVoices;
  uint8_t hwMixCaps;
  // Settable fields.
  int32_t randomSeed;
  uint16_t bankSlots;
  uint16_t outputRate;
  uint8_t voices;
  uint8_t leadAdjust;        // 255: 10 ms less output lead; 1: 20 ms more; 2: 50 ms more
  float controlPeriod;       // ms between patch ticks; -1.0 means 20
  uint8_t stealEqual;        // a new sound may take a voice of equal priority
  uint8_t useSimd;
  uint8_t hwMixRequest;
  uint8_t resampleQuality;   // 50 and above: cubic interpolation
  uint8_t streams;
  uint8_t outputChannels;    // 1, 2, 4 or 5
  uint8_t lowFrequency;      // 1 adds a low-frequency output channel
  uint8_t decoderCount;
  uint16_t decoders[SND_MAX_DECODERS];
  uint16_t threeChannelDirs[3];
  void (*serviceHook)();
};

// Configuration (before SND_start unless said otherwise).
int SND_getconfig(SND_CONFIG* config);
int SND_setconfig(const SND_CONFIG* config);
int SND_setvoices(int selector, int voices);
int SND_setrandomseed(int32_t seed);
int SND_setbankslots(int slots);
int SND_setmemory(int selector, void* heap, uint32_t bytes);

// Life cycle.
int SND_addservicetask();
int SND_installlock();
int SND_start(uint32_t version);
bool SND_isstarted();
int SND_shutdown();
void SND_service();
void SND_lock();
void SND_unlock();
int SND_translateerror(int code);
// Adds a callback to the list SND_service runs (at most 6); -9 when the list is full.
int SND_addservice(void (*fn)());
int SND_removeservice(void (*fn)());

// Heap, random numbers and processor features.
void* SND_alloc(uint32_t bytes);
void SND_free(void* block);
int SND_heapusage();
void SND_seedrandom(int32_t seed);
uint32_t SND_random();
int SND_cpufeatures();

// Sample banks. The bank image must stay in place while registered; imageBytes is how much of it was
// loaded, and the sizes the bank declares are checked against it.
int SND_registersamplebank(int* slot, const void* bank, uint32_t imageBytes);
int SND_releasesamplebank(int slot);
int SND_banksize(int slot);

// Playback.
struct SND_PARAMS {
  uint8_t volume;
  uint8_t pitchBend;  // 64 is no bend
  uint8_t note;
  uint8_t velocity;
  uint8_t level;
  uint8_t effectSend;
  int16_t panOffset;
  int16_t panSpread;
  uint16_t pitchFactor;  // 4096 = 1.0
  uint16_t speedFactor;  // 4096 = 1.0, 2048 to 8192
  uint16_t third;
  uint16_t lowPass;   // 65535 is open
  uint16_t highPass;  // 0 is off
};

void SND_defaultparams(SND_PARAMS* params);
int SND_playsample(int slot, int sample, const SND_PARAMS* params);
int SND_stopvoice(int handle);
int SND_voicevolume(int handle);
int SND_setvoicevolume(int handle, int volume);
int SND_setvoicepitch(int handle, int pitchFactor);
int SND_setvoicespeed(int handle, int speedFactor);
int SND_setvoicesend(int handle, int send);
int SND_setvoicelowpass(int handle, int cutoff);
int SND_setvoicehighpass(int handle, int cutoff);
int SND_setvoicelevel(int handle, int level);

// Milliseconds of sound written ahead of the output's play position.
int SND_outputlatency();

// Sound modules. The placement function is called with (image, resident bytes plus the banks' bytes,
// placement hint) and returns where the module shall live (the image itself will do). The whole image
// of imageBytes is checked first; a damaged one answers SND_ERR_HANDLE and nothing is registered.
// The library never frees module memory: the caller frees it after SND_unloadbank.
typedef void* (*SND_PLACEMENT)(void* image, uint32_t bytes, uint32_t hint);
int SND_loadbank(void* image, uint32_t imageBytes, const char* name, uint32_t tag, SND_PLACEMENT place);
int SND_unloadbank(int key);
int SND_modulecount();

// Streams: channels that play chunked stream files ("SCHl" header, "SCDl" data, "SCEl" end) read by
// a buffered stream on the game thread inside SND_service, several files back to back.
struct STRM_READER;
struct SND_STREAMSTATUS {
  int32_t active;    // active requests
  int32_t request;   // handle of the first one
  int32_t ms;        // queued, or buffered, milliseconds
};
struct SND_BUFFERSTATE {
  int32_t state;     // 0 waiting for data, 1 queued, 2 playing, 3 gone
  int32_t played, remaining, queued;  // milliseconds
};
int SND_streammemory(int requests, int queueCapacity);
int SND_openstream(const uint8_t* settings, int requests, int queueCapacity, void* memory, uint32_t bytes);
int SND_openexternalstream(STRM_READER* streamer, const uint8_t* settings, int requests, int queueCapacity, void* memory,
                           uint32_t bytes);
int SND_streamfile(int channel, int prebufferMs, const char* name, uint32_t offset);
int SND_streamdata(int channel, int prebufferMs, uint32_t streamerRequest);
int SND_stopstream(int channel);
int SND_closestream(int channel);
int SND_streamstatus(int channel, SND_STREAMSTATUS* out);
int SND_streambufferstate(int request, SND_BUFFERSTATE* out);
int SND_setstreamprebuffer(int request, int ms);
int SND_streamvolume(int channel, int rampMs, int volume);
// Voice controls; entry -1 reaches every output entry.
int SND_setstreamvolume(int channel, int entry, float volume);
int SND_setstreampitch(int channel, int pitchFactor);
int SND_setstreamspeed(int channel, int speedFactor);
int SND_setstreampan(int channel, int entry, float degrees);  // -1000000 returns to the defaults
int SND_setstreamsend(int channel, int send);
int SND_setstreamlowpass(int channel, int cutoff);
int SND_setstreamhighpass(int channel, int cutoff);
int SND_setstreamlevel(int channel, int level);
int SND_streamgetvolume(int channel);

// Stream players: a pool of stream channels that patch sound players of kinds 1 and 2 borrow to play
// sections of their module's file (the name and tag given to SND_loadbank: file and base offset).
// Returns the bytes per player left beyond what its channel needs.
int SND_initstreamplayers(void* memory, uint32_t bytes, int count);
int SND_stopstreamplayers();
int SND_pausestreamplayers();
struct SND_PLAYERINFO {
  bool active;
  int32_t handle;
  int priority;
  int channel;
};
int SND_streamplayerinfo(int index, SND_PLAYERINFO* out);
