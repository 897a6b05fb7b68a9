// The frame profiler: code runs inside nested timing scopes, each charging its exclusive processor
// cycles to a named counter; Profiler::EndFrame (run by the display before it presents) takes one
// sample per counter per frame into a 32-frame ring (a sample is the counter's share of the frame in
// graph pixels, 40 a whole frame). An overlay draws a box and a bar graph per counter; it is off unless
// g_profilerVisible is set.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstdint>

class ProfileCounter {
 public:
  static constexpr int kRing = 32;

  ProfileCounter(const char* name, uint32_t colour);
  ~ProfileCounter() { Unlink(); }
  ProfileCounter(const ProfileCounter&) = delete;
  ProfileCounter& operator=(const ProfileCounter&) = delete;
  // Out of the counter list.
  void Unlink();
  void StoreSample(uint32_t frameCycles, int ring);

  const char* name;
  float rawSamples[kRing] = {};
  float rawSum = 0.0f;
  float samples[kRing] = {};
  float sampleSum = 0.0f;  // the current value: 1280 is every frame of the ring spent here
  uint32_t colour;
  uint32_t cyclesThisFrame = 0;
  uint32_t highestCycles = 0;
  float highestSample = 0.0f;
  int silentFrames = 0;  // frames in a row without cycles, up to 32
  int32_t hiddenSince = 0;
  ProfileCounter* next = nullptr;
};

class ProfileScope {
 public:
  explicit ProfileScope(ProfileCounter* counter) : mCounter(counter) {}
  void Begin();
  void End();
  bool IsRunning() const { return mRunning; }

 private:
  ProfileCounter* mCounter;
  ProfileScope* mParent = nullptr;
  ProfileScope* mChild = nullptr;
  uint64_t mStart = 0;
  bool mRunning = false;
};

class Profiler {
 public:
  static void EndFrame();
  static void RecordFrame(uint32_t frameCycles);
  static void DrawOverlay();
  static ProfileCounter* FirstCounter();
  static int RingIndex();
  // The cycle counter the profiler reads (the processor's unless a test gives its own).
  static void SetCycleSource(uint64_t (*source)());
  static ProfileCounter& ProfilerCounter();
  static ProfileCounter& UnprofiledCounter();
};

extern bool g_profilerVisible;
