#include "presentation/replay/replay_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "replay_fixture.h"

namespace {

struct Ring : ::testing::Test {
  ScriptedMatch match;
  void SetUp() override { REPLAY_setHost(&match); }
  void TearDown() override { REPLAY_setHost(nullptr); }

  void record(ReplayManager& m, int32_t ticks) {
    for (int32_t i = 0; i < ticks; ++i) {
      ++match.tick;
      match.Remember();
      m.Tick();
    }
  }
  // Positions of the sample at a whole tick against what that tick showed, within the packing.
  void expectShows(ReplayManager& m, int32_t tick) {
    const ReplaySample& s = m.Sample();
    const auto& c = match.captured.at(tick);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(s.ballPosition[k], c.ball[k], 0.25f) << tick;
    for (int slot = 0; slot < 11; ++slot)
      for (int k = 0; k < 3; ++k) {
        ASSERT_NEAR(s.homePositions[slot][k], c.actors[slot][k], 0.25f) << tick << " slot " << slot;
        ASSERT_NEAR(s.awayPositions[slot][k], c.actors[11 + slot][k], 0.25f) << tick << " slot " << slot;
      }
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(s.refereePosition[k], c.actors[22][k], 0.25f);
  }
};

// A recorder held before it has recorded anything (the walk-out before the kick-off) still fills the pair
// it shows from its captures, so that the people a cut-scene drives are posed; a reset empties it again.
TEST_F(Ring, AHeldRecorderFillsItsPairBeforeTheRingHasFrames) {
  ReplayManager m(400000);
  ASSERT_TRUE(m.Valid());
  EXPECT_FALSE(m.PairFilled());
  m.SetHold(true);
  record(m, 1);
  EXPECT_FALSE(m.PairFilled()) << "one capture: the older frame is not one yet";
  record(m, 1);
  EXPECT_EQ(m.FrameCount(), 0);
  EXPECT_TRUE(m.PairFilled());
  m.Reset();
  EXPECT_FALSE(m.PairFilled());
}

TEST_F(Ring, EveryRecordedTickIsReproducedSeekingBothWays) {
  ReplayManager m(400000);
  ASSERT_TRUE(m.Valid());
  record(m, 600);
  EXPECT_EQ(m.FrameCount(), 601);  // the starting state twice over the discontinuity, then a step a tick
  EXPECT_EQ(m.Play(-1), 601);
  EXPECT_EQ(match.started, 1);
  const int32_t first = 101, last = 700;
  for (int32_t t = last; t >= first; --t) {
    EXPECT_FALSE(m.Seek(static_cast<float>(t)));
    expectShows(m, t);
  }
  for (int32_t t = first; t <= last; ++t) {
    EXPECT_FALSE(m.Seek(static_cast<float>(t)));
    expectShows(m, t);
  }
  // Half-way between two ticks the positions lie half-way.
  m.Seek(300.5f);
  const float mid = 0.5f * (ScriptedMatch::X(300, 4) + ScriptedMatch::X(301, 4));
  EXPECT_NEAR(m.Sample().homePositions[4][0], mid, 0.25f);
  // Stepping by frames moves by recorded states.
  m.Seek(400.0f);
  EXPECT_FALSE(m.StepBy(-3.0f));
  EXPECT_FLOAT_EQ(m.Position(), 397.0f);
  EXPECT_TRUE(m.StepBy(1.0e6f));
  EXPECT_FLOAT_EQ(m.Position(), 700.0f);
}

TEST_F(Ring, AfterWrappingASeekToTheOldestTickStopsAtTheTailAndSaysSo) {
  ReplayManager m(15200 + 60000);
  match.tick = 5000;
  record(m, 1000);
  EXPECT_LT(m.FrameCount(), 900);  // the ring has dropped its oldest frames
  const int32_t oldest = match.tick - m.FrameCount() + 1;
  EXPECT_FLOAT_EQ(m.OldestTick(), static_cast<float>(oldest));
  m.Play(7);
  EXPECT_TRUE(m.Seek(0.0f));
  EXPECT_FLOAT_EQ(m.Position(), static_cast<float>(oldest));
  expectShows(m, oldest);
  EXPECT_TRUE(m.SeekRelative(-1.0f));
  EXPECT_FALSE(m.Seek(static_cast<float>(oldest + 1)));
  expectShows(m, oldest + 1);
  EXPECT_TRUE(m.Seek(1.0e9f));
  expectShows(m, match.tick);
}

TEST_F(Ring, StopOnlyForItsOwnPlaybackAndRecordingResumesWhereItWas) {
  ReplayManager m(200000);
  record(m, 50);
  m.Play(3);
  m.Seek(120.0f);
  EXPECT_EQ(m.Stop(4), 3);
  EXPECT_TRUE(m.IsPlaying());
  m.Tick();  // keeps the position while playing
  EXPECT_FLOAT_EQ(m.Position(), 120.0f);
  EXPECT_EQ(m.Stop(-1), -1);
  EXPECT_FALSE(m.IsPlaying());
  EXPECT_EQ(match.stopped, 1);
  record(m, 10);
  m.Play(-1);
  for (int32_t t = match.tick; t > match.tick - 60; --t) {
    m.Seek(static_cast<float>(t));
    expectShows(m, t);
  }
}

TEST_F(Ring, ASampleAtTheSameAlphaIsTheCachedOneAndACutIsNeverBlended) {
  ReplayManager m(200000);
  record(m, 5);
  match.subTick = 0.5f;
  const float before = m.Sample().ballPosition[0];
  ASSERT_NE(before, 0.0f);
  m.Reset();  // changes the records under the sample without a tick
  EXPECT_EQ(m.Sample().ballPosition[0], before);
  match.subTick = 0.25f;
  EXPECT_EQ(m.Sample().ballPosition[0], 0.0f);

  record(m, 3);
  m.MarkCut();
  record(m, 1);  // the newer state follows a cut: the older one is shown whole
  const int32_t t = match.tick;
  for (float alpha : {0.0f, 0.3f, 0.9f}) {
    match.subTick = alpha;
    EXPECT_NEAR(m.Sample().homePositions[2][0], ScriptedMatch::X(t - 1, 2), 0.25f) << alpha;
  }
  record(m, 1);  // now the older one is the cut: the newer one is shown whole
  for (float alpha : {0.0f, 0.6f}) {
    match.subTick = alpha;
    EXPECT_NEAR(m.Sample().homePositions[2][0], ScriptedMatch::X(t + 1, 2), 0.25f) << alpha;
  }
}

TEST_F(Ring, HoldKeepsTheRingAndADiscontinuityIsNotBlendedAcross) {
  ReplayManager m(200000);
  record(m, 20);
  const int32_t frames = m.FrameCount();
  m.SetHold(true);
  record(m, 30);
  EXPECT_EQ(m.FrameCount(), frames);
  EXPECT_FALSE(m.IsRecording());
  m.SetHold(false);
  match.jump = 3000.0f;
  record(m, 5);
  m.Play(-1);
  // The held ticks are not in the ring, and between the last tick before the hold and the first after
  // it the positions do not slide: the jump is stored at the old tick.
  const int32_t before = 120, after = 151;
  for (float t : {120.0f, 120.5f, 135.0f, 151.0f}) {
    EXPECT_FALSE(m.Seek(t));
    expectShows(m, after);
  }
  m.Seek(static_cast<float>(before) - 0.001f);
  expectShows(m, before);
  m.Seek(static_cast<float>(before - 1));
  expectShows(m, before - 1);
}

struct Saved : Ring {
  std::vector<uint8_t> save(ReplayManager& m) {
    std::vector<uint8_t> block(static_cast<size_t>(m.SavedStateSize()));
    m.SaveState(block.data());
    return block;
  }
};

TEST_F(Saved, ABlockLoadsIntoAnotherManagerAndPlaysTheSameTicks) {
  ReplayManager a(15200 + 60000);
  record(a, 1000);  // wrapped, so the block joins two pieces
  ASSERT_LT(a.FrameCount(), 900);
  a.Play(-1);
  a.Seek(1050.0f);  // saving while playing keeps the position
  const std::vector<uint8_t> block = save(a);
  EXPECT_FLOAT_EQ(a.Position(), 1050.0f);
  a.Stop(-1);

  ReplayManager b(15200 + 60000);
  const char* error = nullptr;
  ASSERT_TRUE(b.LoadState(block.data(), static_cast<int32_t>(block.size()), &error)) << error;
  EXPECT_EQ(b.FrameCount(), a.FrameCount());
  b.Play(-1);
  const int32_t oldest = match.tick - b.FrameCount() + 1;
  for (int32_t t = match.tick; t >= oldest; --t) {
    ASSERT_FALSE(b.Seek(static_cast<float>(t)));
    expectShows(b, t);
  }
}

TEST_F(Saved, ABadBlockIsRefusedWholeWithAReason) {
  ReplayManager a(200000);
  record(a, 30);
  const std::vector<uint8_t> good = save(a);
  auto at32 = [](std::vector<uint8_t>& v, size_t at, int32_t value) { memcpy(v.data() + at, &value, 4); };
  auto at16 = [](std::vector<uint8_t>& v, size_t at, uint16_t value) { memcpy(v.data() + at, &value, 2); };
  const int32_t length = static_cast<int32_t>(good.size()) - 3812;
  const uint16_t t0 = static_cast<uint16_t>(good[3812] | good[3813] << 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, auto change) {
    std::vector<uint8_t> v = good;
    change(v);
    cases.push_back({what, v});
  };
  add("version", [&](auto& v) { at32(v, 0, 2); });
  add("odd length", [&](auto& v) { at32(v, 4, length - 1); });
  add("too long for the ring", [&](auto& v) {
    at32(v, 4, 200000);
    v.resize(3812 + 200000);
  });
  add("cut short", [&](auto& v) { v.resize(v.size() - 2); });
  add("frame size odd", [&](auto& v) { at16(v, 3812, static_cast<uint16_t>(t0 + 1)); });
  add("frame size below 6", [&](auto& v) { at16(v, 3812, 4); });
  add("ends differ", [&](auto& v) { at16(v, 3812 + t0 - 2, static_cast<uint16_t>(t0 + 2)); });
  add("not chaining to L", [&](auto& v) { at32(v, 4, length - 2); });
  add("count beyond the frames", [&](auto& v) { at32(v, 8, 1000); });
  add("negative length", [&](auto& v) { at32(v, 4, -2); });

  ReplayManager b(200000);
  record(b, 7);
  const int32_t frames = b.FrameCount();
  const float x = b.Sample().homePositions[1][0];
  for (Case& c : cases) {
    const char* error = nullptr;
    EXPECT_FALSE(b.LoadState(c.block.data(), static_cast<int32_t>(c.block.size()), &error)) << c.what;
    EXPECT_NE(error, nullptr) << c.what;
    EXPECT_EQ(b.FrameCount(), frames) << c.what;
    EXPECT_EQ(b.Sample().homePositions[1][0], x) << c.what;
  }
  const char* error = nullptr;
  EXPECT_TRUE(b.LoadState(good.data(), static_cast<int32_t>(good.size()), &error));
}

TEST_F(Ring, AStateLongerThanItsSlotIsStoredAsNoInstance) {
  struct Long : ScriptedMatch {
    int32_t ActorState(int32_t slot, uint8_t* out, int32_t room) override {
      if (slot != 4) return ScriptedMatch::ActorState(slot, out, room);
      return 200;
    }
  } longer;
  REPLAY_setHost(&longer);
  ReplayManager m(200000);
  ++longer.tick;
  m.Tick();
  int32_t first;
  memcpy(&first, m.LiveNewer().actorStates[4], 4);
  EXPECT_EQ(first, -2);
  memcpy(&first, m.LiveNewer().actorStates[5], 4);
  EXPECT_EQ(first, -1);
}

}  // namespace
