// The crowd excitement: "c_excite.bin" read with its refusals, the envelopes (attack, hold, release,
// re-trigger, sustain), how the slots combine, the level's range, ScaleExcitement and the match events
// that start the slots.
#include <gtest/gtest.h>

#include <vector>

#include "audio/game/audio_system.h"
#include "audio/game/excitement.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/game/tests/director_fixture.h"
#include "match/rules/rules.h"

namespace {

using Audio::Excitement;

struct Rec {
  uint8_t id, weight, duration, attack, release, combine, unit;
};

std::vector<uint8_t> table(const std::vector<Rec>& recs) {
  std::vector<uint8_t> out;
  for (const Rec& r : recs) out.insert(out.end(), {r.id, r.weight, r.duration, r.attack, r.release, r.combine, r.unit, 0});
  return out;
}

// An excitement of its own over a table, outside play (so the tension stays put).
struct Crowd {
  explicit Crowd(const std::vector<Rec>& recs) {
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    const std::vector<uint8_t> t = table(recs);
    EXPECT_TRUE(e.SetTable(t.data(), t.size()));
    e.tension = 0.0f;
  }
  float Step() {
    e.Update();
    return e.level;
  }
  Excitement e;
};

TEST(ExcitementTable, RecordsAreReadWithTheirTimeUnits) {
  const std::vector<uint8_t> t = table({{128, 50, 3, 1, 2, 1, 0}, {20, 120, 2, 1, 1, 3, 1}, {179, 10, 1, 0, 0, 0, 2}});
  Audio::ExcitementSlot slots[Audio::kExcitementSlots];
  int32_t count = -1;
  ASSERT_TRUE(Audio::EXCITE_parse(t.data(), t.size(), slots, &count, nullptr));
  ASSERT_EQ(count, 3);
  EXPECT_EQ(slots[0].eventId, 128);
  EXPECT_FLOAT_EQ(slots[0].weight, 0.5f);
  EXPECT_EQ(slots[0].duration, 3);
  EXPECT_EQ(slots[0].remaining, 3);
  EXPECT_EQ(slots[1].duration, 120);  // in seconds of 60 updates
  EXPECT_EQ(slots[1].attack, 60);
  EXPECT_EQ(slots[1].combine, Audio::EXCITE_MAXIMUM);
  EXPECT_EQ(slots[2].duration, 60);
  EXPECT_EQ(slots[2].sustain, 1);
  EXPECT_FALSE(slots[0].active);
}

TEST(ExcitementTable, BadFilesAreRefusedAndLeaveTheTensionAlone) {
  struct Case {
    const char* what;
    size_t bytes;
  } cases[] = {{"a ragged record", 8 * 3 + 5}, {"one byte", 1}, {"23 records", 8 * 23}};
  for (const Case& c : cases) {
    std::vector<uint8_t> t(c.bytes, 1);
    Audio::ExcitementSlot slots[Audio::kExcitementSlots];
    int32_t count = -1;
    const char* error = nullptr;
    EXPECT_FALSE(Audio::EXCITE_parse(t.data(), t.size(), slots, &count, &error)) << c.what;
    EXPECT_EQ(count, 0) << c.what;
    EXPECT_NE(error, nullptr) << c.what;
    Excitement e;
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    EXPECT_FALSE(e.SetTable(t.data(), t.size()));
    e.tension = 0.25f;
    e.Trigger(1);
    e.Update();
    EXPECT_FLOAT_EQ(e.level, 0.25f) << c.what;
  }
  // Exactly 22 records are fine.
  std::vector<uint8_t> full(8 * 22, 1);
  Excitement e;
  EXPECT_TRUE(e.SetTable(full.data(), full.size()));
  EXPECT_EQ(e.slotCount, 22);
}

TEST(ExcitementEnvelope, NoAttackAndNoReleaseGiveTheFullWeightUntilExpiry) {
  Crowd c({{50, 40, 4, 0, 0, 1, 0}});
  c.e.Trigger(50);
  std::vector<float> levels;
  for (int i = 0; i < 7; ++i) levels.push_back(c.Step());
  // Four updates at the full weight, then nothing.
  const std::vector<float> expected = {0.4f, 0.4f, 0.4f, 0.4f, 0.0f, 0.0f, 0.0f};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(levels[i], expected[i], 1e-6f) << i;
  EXPECT_FALSE(c.e.slots[0].active);
}

TEST(ExcitementEnvelope, AttackHoldRelease) {
  Crowd c({{50, 80, 10, 4, 4, 1, 0}});
  c.e.Trigger(50);
  std::vector<float> levels;
  for (int i = 0; i < 11; ++i) levels.push_back(c.Step());
  const std::vector<float> expected = {0.2f, 0.4f, 0.6f, 0.8f, 0.8f, 0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f};
  ASSERT_EQ(levels.size(), expected.size());
  for (size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], expected[i], 1e-5f) << i;
}

TEST(ExcitementEnvelope, ARetriggerInTheReleaseContinuesWithoutAJump) {
  Crowd c({{50, 80, 20, 8, 8, 1, 0}});
  c.e.Trigger(50);
  float before = 0.0f;
  for (int i = 0; i < 16; ++i) before = c.Step();  // well into the release
  ASSERT_LT(before, 0.8f);
  ASSERT_GT(before, 0.0f);
  c.e.Trigger(50);
  const float after = c.Step();
  // One update's step of the attack at most, and rising again.
  EXPECT_NEAR(after, before, 0.8f / 8.0f + 1e-5f);
  float next = c.Step();
  EXPECT_GT(next, after);
  // During the attack a re-trigger changes nothing; in the hold it holds again.
  const int32_t remaining = c.e.slots[0].remaining;
  c.e.Trigger(50);
  EXPECT_EQ(c.e.slots[0].remaining, remaining);
}

TEST(ExcitementEnvelope, ARetriggerOfAWeightlessSlotInItsReleaseRestartsTheAttack) {
  Crowd c({{50, 0, 10, 3, 3, 1, 0}});
  c.e.Trigger(50);
  for (int i = 0; i < 8; ++i) c.Step();
  c.e.Trigger(50);
  EXPECT_EQ(c.e.slots[0].remaining, 10);
}

TEST(ExcitementEnvelope, ASustainingSlotHoldsUntilReset) {
  Crowd c({{50, 30, 1, 0, 0, 1, 2}});  // 60 updates, sustained
  c.e.Trigger(50);
  for (int i = 0; i < 500; ++i) c.Step();
  EXPECT_NEAR(c.e.level, 0.3f, 1e-5f);
  c.e.Reset();
  EXPECT_FLOAT_EQ(c.Step(), 0.0f);
}

TEST(ExcitementSum, AnActiveMaximumHidesTheOthers) {
  Crowd c({{50, 30, 10, 0, 0, 1, 0}, {51, 50, 10, 0, 0, 0, 0}, {52, 20, 10, 0, 0, 3, 0}});
  c.e.Trigger(50);
  EXPECT_NEAR(c.Step(), 0.3f, 1e-5f);
  c.e.Trigger(51);
  EXPECT_NEAR(c.Step(), 0.15f, 1e-5f);  // product 0.5 x sum 0.3
  c.e.Trigger(52);
  EXPECT_NEAR(c.Step(), 0.2f, 1e-5f);
}

TEST(ExcitementSum, TheLevelStaysWithin0And1WhateverTheWeights) {
  for (uint8_t weight : {0, 1, 99, 100, 101, 200, 255}) {
    for (uint8_t combine : {0, 1, 2, 3, 7}) {
      Crowd c({{50, weight, 6, 2, 2, combine, 0}, {51, 255, 6, 0, 0, 1, 0}, {52, weight, 6, 1, 1, 2, 0}});
      for (int id : {50, 51, 52}) c.e.Trigger(id);
      for (float tension : {-2.0f, 0.0f, 0.9f, 3.0f}) {
        c.e.tension = tension;
        for (int i = 0; i < 8; ++i) {
          const float level = c.Step();
          EXPECT_GE(level, 0.0f);
          EXPECT_LE(level, 1.0f);
        }
      }
    }
  }
}

class ExcitementScaleTest : public audiotest::AudioTest {};

TEST_F(ExcitementScaleTest, ScaleExcitementFollowsTheLevelAndTheCrowdMood) {
  Audio::Init();
  Excitement& e = Excitement::Get();
  e.level = 1.0f;
  EXPECT_EQ(Audio::ScaleExcitement(1, 5), 5);
  e.level = 0.0f;
  EXPECT_EQ(Audio::ScaleExcitement(1, 5), 1);
  e.level = 0.5f;
  EXPECT_EQ(Audio::ScaleExcitement(1, 5), 3);
  // (0, 2) is the presentation's crowd mood, rounded and kept to 0..2.
  for (auto [mood, expected] : {std::pair<float, int>{1.0f, 1}, {1.6f, 2}, {0.2f, 0}, {9.0f, 2}, {-3.0f, 0}}) {
    audiotest::scene().crowdMood = mood;
    EXPECT_EQ(Audio::ScaleExcitement(0, 2), expected) << mood;
  }
  e.level = 0.0f;
}

// The match events that start the slots, over a real pair of teams.
class ExcitementEventsTest : public audiotest::DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    g_aiAudioContext = AiAudioTournamentContext{};
    // -1 and -2 stand for the table's first two slots (the touches outside and inside the area).
    const std::vector<uint8_t> t = table({{200, 10, 50, 0, 0, 1, 0},
                                          {201, 20, 50, 0, 0, 1, 0},
                                          {129, 30, 50, 0, 0, 1, 0},
                                          {130, 40, 50, 0, 0, 1, 0},
                                          {179, 50, 50, 0, 0, 1, 0},
                                          {81, 1, 50, 0, 0, 1, 0},
                                          {20, 60, 50, 0, 0, 1, 0}});
    ASSERT_TRUE(e().SetTable(t.data(), t.size()));
    e().Reset();
  }
  void TearDown() override {
    e().SetTable(nullptr, 0);
    DirectorTest::TearDown();
  }
  static Excitement& e() { return Excitement::Get(); }
  static std::vector<int> Active() {
    std::vector<int> ids;
    for (int32_t i = 0; i < e().slotCount; ++i)
      if (e().slots[i].active) ids.push_back(e().slots[i].eventId);
    e().Reset();
    return ids;
  }
};

TEST_F(ExcitementEventsTest, EventsStartTheirSlots) {
  GoalRecord g{};
  g.scorer = P(0, 9);
  g.scorerIsHome = 1;
  MATCHEVENT_fire(MEV_GOAL, &g);
  EXPECT_EQ(Active(), (std::vector<int>{129}));
  g.ownGoal = 1;  // a home defender into his own net counts for the away side
  MATCHEVENT_fire(MEV_GOAL, &g);
  EXPECT_EQ(Active(), (std::vector<int>{130}));

  int32_t step = 1;
  MATCHEVENT_fire(MEV_PRESENTATION_STEP, &step);
  EXPECT_EQ(Active(), (std::vector<int>{179}));
  step = 2;
  MATCHEVENT_fire(MEV_PRESENTATION_STEP, &step);
  EXPECT_EQ(Active(), std::vector<int>{});

  // A first touch in the attacking third: the table's second slot inside a penalty area, the first
  // outside; in his own half nothing.
  Place(0, 9, 0.0f, 2400.0f);
  Fire(MEV_HIGH_BALL_TOUCH, P(0, 9));
  EXPECT_EQ(Active(), (std::vector<int>{201}));
  Place(0, 9, 0.0f, 1500.0f);
  Fire(MEV_HIGH_BALL_TOUCH, P(0, 9));
  EXPECT_EQ(Active(), (std::vector<int>{200}));
  Place(0, 9, 0.0f, -1500.0f);
  Fire(MEV_HIGH_BALL_TOUCH, P(0, 9));
  EXPECT_EQ(Active(), std::vector<int>{});

  // A near miss counts when it went out close to the goal.
  NearMissPayload m{};
  m.player = P(0, 9);
  m.wide = 100;
  m.high = 50;
  MATCHEVENT_fire(MEV_NEAR_MISS, &m);
  EXPECT_EQ(Active(), (std::vector<int>{20}));
  m.wide = 300;
  MATCHEVENT_fire(MEV_NEAR_MISS, &m);
  EXPECT_EQ(Active(), std::vector<int>{});
}

TEST_F(ExcitementEventsTest, TheTensionRisesWithTheBallNearAGoalAndFallsBack) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Place(0, 9, 0.0f, 2500.0f);
  Give(P(0, 9));
  for (int i = 0; i < 100; ++i) e().Update();
  const float high = e().tension;
  EXPECT_NEAR(high, 100 * 0.00333f, 1e-3f);
  Give(nullptr);
  g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 100; ++i) e().Update();
  EXPECT_LT(e().tension, high);
  EXPECT_GE(e().level, 0.0f);
  e().tension = 0.0f;
}

}  // namespace
