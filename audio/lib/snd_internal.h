// State shared by the parts of the sound library. Not for callers outside audio/lib.
#pragma once

#include <cstdint>

#include "audio/lib/decoders.h"
#include "audio/lib/node.h"
#include "audio/lib/snd.h"
#include "audio/lib/tagged.h"
#include "platform/core/arena_check.h"

namespace snd {

constexpr int MAX_VOICES = 256;
constexpr int MAX_OUTPUTS = 6;
constexpr int MAX_SENDS = 1;
constexpr int MAX_SERVICES = 6;
constexpr int MAX_TICK_CALLBACKS = 8;

struct Voice {
  int32_t handle;        // generation plus voice index; -1 for the other channels of a group
  int16_t chan[6];       // voice indices of the region's channels; the first is the voice itself
  uint8_t channels;
  uint16_t sample;
  uint16_t bank;
  uint32_t length;
  int32_t loopStart, loopEnd;
  uint16_t panAngle;
  int16_t panSpread;
  uint16_t rate;
  uint8_t format;
  uint16_t decoderFlags;
  uint8_t group;
  uint8_t groupMark;
  int16_t master;        // -1 for the first channel
  uint8_t priority;
  uint8_t volumeByte;
  uint32_t startTick;
  float rampIncrement, rampTarget, volume;
  int32_t envRate, envLevel, envTicks;
  uint8_t envCount, envIndex;
  const uint8_t* envelope;
  float finalGain;
  uint8_t lowFrequency;
  int16_t panOffset[6];
  uint8_t level;
  uint8_t send[MAX_SENDS];
  uint8_t bendInput;
  uint8_t volModLength, volModIndex, pitchModLength, pitchModIndex;
  uint8_t inUse;         // 1 playing, 2 reserved (ended, handle still valid)
  uint16_t speedFactor;
  const uint8_t* volumeCurve;
  const uint8_t* bendCurve;
  const uint8_t* volumeMod;
  const uint8_t* pitchMod;
  int16_t pitchModDepth, bendRange, basePitch;
  uint16_t ratio, pitchFactor, finalPitch;
  uint16_t lowPass, highPass;
};

struct VoiceMix {
  Node* chain;
  float target[MAX_OUTPUTS];
  float used[MAX_OUTPUTS];
  float sendTarget[MAX_SENDS];
  float sendUsed[MAX_SENDS];
  bool changed;
  bool live;
};

struct BankSlot {
  const uint8_t* bank;
  uint32_t bytes;
  uint8_t busy;
};

struct TickCallback {
  void (*fn)(void* user);
  void* user;
};

struct State {
  bool started;
  int lockDepth;
  void* heap;
  uint32_t heapBytes;
  SND_CONFIG config;
  bool configFilled;
  int probeResult;
  void (*lockFn)();
  void (*unlockFn)();
  bool lockInstalled;
  void (*services[MAX_SERVICES])();
  int serviceCount;
  // Hooks the other parts of the library install for shutdown.
  void (*unloadModules)();
  void (*stopPatches)();
  void (*stopPlayers)();
  void (*pausePlayers)();
  void (*closeStreams)();
  int peakUse;

  // Voices.
  Voice* voices;
  VoiceMix* mix;
  int voiceCount;
  uint32_t tick;          // control ticks since start
  int32_t generation;
  float masterGain;
  BankSlot* banks;
  int bankCount;

  // Mixer.
  int outputs;            // internal output channels, the low-frequency one included
  int mainOutputs;
  bool lowFrequencyOut;
  uint8_t* panTable;      // outputs x 256 gain bytes
  int slotMap[MAX_OUTPUTS];
  uint32_t controlCountdown;
  uint32_t controlTicks;  // restart after 30000
  uint64_t framesOut;
  float patchClock;
  int patchClockRounded;
  TickCallback tickList[MAX_TICK_CALLBACKS];
  int tickCount;
  float* mixBuffers;      // outputs + sends + scratch, 64-byte aligned
  void* mixBlock;
};

State& state();

// Heap. Under AddressSanitizer every block is followed by a red zone, and the red zones, free space
// and the heap's own records are poisoned, so a read past a block or of a freed one is reported.
// Release builds keep no red zone. Forgetting the heap hands its memory back unpoisoned.
constexpr uint32_t kHeapRedZone = kArenaChecked ? 16 : 0;
bool heapinit(void* heap, uint32_t size);
void heapforget();
int heappeak();

// Voices.
bool voices_create(int count);
void voices_destroy();
void voice_stop(int index);       // stops the voice and its group
void voice_free(int index);       // the voice's sound has ended
void voices_controltick();
void voice_recompute_gains(int index);
int voice_find(int handle);       // the voice index of a live handle, or -1
int voices_allocate(int count, int priority, int* chosen);
uint16_t pitch_ratio(int cents);
int16_t pan_angle(int pan);

// A stream's voices: one per channel at priority 101 (never stolen), each playing from the queue.
struct StreamVoiceSpec {
  int channels;
  int rate;
  int format;
  VoiceQueue* queue;
  SetupBlock setup[6];
  uint16_t pitchFactor, speedFactor, lowPass, highPass;
};
// The master's handle, or a negative code; indices receives the voice index of each channel.
int voice_startstream(const StreamVoiceSpec& spec, int* indices);
void voice_setpitchfactor(int index, int pitchFactor, int speedFactor);
void voice_setfilters(int index, int lowPass, int highPass);

// Mixer.
bool mixer_create();
void mixer_destroy();
void mixer_setlayout(int mainOutputs, bool lowFrequency);
void mixer_render(int16_t* out, int frames);
// A mixed sample on the 16-bit scale to a saturated 16-bit sample, rounded to nearest even.
int16_t snd_tosample(float x);
void mixer_setstep(int voice);
// Builds a voice channel's chain; 0 or an error code.
int mixer_buildchain(int voice, const SourceSpec& spec, const SetupBlock& setup);
void mixer_freechain(int voice);
int mixer_addtick(void (*fn)(void* user), void* user);
int mixer_removetick(void (*fn)(void* user), void* user);

// Output.
int output_probe(int* maxChannels, int* maxRate);
int output_open(int channels, int rate);
void output_close();

}  // namespace snd
