// The frame profiler with a cycle counter of the test's: samples, nested scopes and silent counters.
#include <gtest/gtest.h>

#include "qvgl/render/profiler.h"

namespace {

uint64_t g_now = 0;
uint64_t now() { return g_now; }

class ProfilerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    Profiler::SetCycleSource(now);
    // A clean frame boundary: the first frame after the source changed stores nothing.
    Profiler::EndFrame();
  }
  void TearDown() override { Profiler::SetCycleSource(nullptr); }
};

TEST_F(ProfilerTest, TheFirstFrameStoresNoSamplesAndAHalfFrameCounterSamples20) {
  ProfileCounter counter("half", 0xFFFFFFFFu);
  Profiler::SetCycleSource(now);
  const int ring = Profiler::RingIndex();
  g_now += 1000;
  Profiler::EndFrame();
  EXPECT_EQ(Profiler::RingIndex(), ring);  // first frame: nothing stored

  ProfileScope scope(&counter);
  g_now += 100;
  scope.Begin();
  g_now += 500;
  scope.End();
  g_now += 400;
  Profiler::EndFrame();
  EXPECT_EQ(Profiler::RingIndex(), (ring + 1) % ProfileCounter::kRing);
  EXPECT_FLOAT_EQ(counter.samples[ring], 20.0f);
  EXPECT_FLOAT_EQ(counter.sampleSum, 20.0f);
  EXPECT_EQ(counter.cyclesThisFrame, 0u);  // cleared for the next frame
  EXPECT_EQ(counter.highestCycles, 500u);
}

TEST_F(ProfilerTest, ANestedScopeChargesOnlyItsOwnTimeAndResumesItsParent) {
  ProfileCounter outer("outer", 0xFFFFFFFFu), inner("inner", 0xFFFFFFFFu);
  ProfileScope a(&outer), b(&inner);
  a.Begin();
  g_now += 100;
  b.Begin();
  EXPECT_FALSE(a.IsRunning());
  g_now += 300;
  b.End();
  EXPECT_TRUE(a.IsRunning());
  g_now += 50;
  a.End();
  EXPECT_EQ(outer.cyclesThisFrame, 150u);
  EXPECT_EQ(inner.cyclesThisFrame, 300u);
  Profiler::EndFrame();
}

TEST_F(ProfilerTest, ACounterSilentFor32FramesIsCountedOut) {
  ProfileCounter quiet("quiet", 0xFFFFFFFFu);
  for (int i = 0; i < 40; ++i) {
    g_now += 1000;
    Profiler::EndFrame();
  }
  EXPECT_EQ(quiet.silentFrames, ProfileCounter::kRing);
  EXPECT_FLOAT_EQ(quiet.sampleSum, 0.0f);
}

}  // namespace
