// Contact moves: what a record takes from its sequence (height band, direction window, start values,
// kind), the window test with its closed and open bounds, and the signature table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/states/action_queries.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;
using Animation::SequenceBank;

namespace {

constexpr float kWindow = 23.0f / 360.0f;

testkit::BankMotion MoveStart(float speed, float moveTurn) {
  testkit::BankMotion m;
  m.targetKind = 6;
  m.startSpeed = speed;
  m.headingOffset = moveTurn;
  m.phase = 0.3f;
  return m;
}

testkit::BankSequence Move(const char* name, uint16_t motion, uint16_t category, int contactHeight, float direction) {
  testkit::BankSequence s = testkit::bankClip(name, 30, 0.0f, 0.0f);
  s.category = category;
  s.motionIndex = motion;
  if (contactHeight >= 0)
    s.events.push_back(testkit::bankIntEvent(27, 12, {testkit::bankFloatBits(0.0f), 20u,
                                                     static_cast<uint32_t>(contactHeight)}));
  if (direction != 99.0f) s.events.push_back(testkit::bankFloatEvent(21, 12, {direction, 0.05f, 0.05f}));
  return s;
}

class ContactMoves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void SetUp() override {
    Animation::g_sequenceBankRegistry.Reset();
    testkit::BankImage img;
    img.motions = {MoveStart(6.0f, 0.1f), MoveStart(0.5f, 0.2f)};
    // 0-2: volley members with direction events -0.2, 0.0, 0.1 (the first in column 15, contact at
    // height 30); 3-5: members that all say 0; 6: a slow start; 7, 8: names of the signature table;
    // then the groups.
    img.sequences = {Move("V0", 0, 15, 30, -0.2f), Move("V1", 0, 1, 30, 0.0f),  Move("V2", 0, 1, 30, 0.1f),
                     Move("Z0", 0, 1, -1, 0.0f),   Move("Z1", 0, 1, -1, 0.0f),  Move("Z2", 0, 1, -1, 0.0f),
                     Move("SLOW", 1, 1, 10, 99.0f), Move("7SP_LOB_SHOT_RFOOT_90L_STUMBLE", 0, 1, -1, 99.0f),
                     Move("7SP_MORWENT_LOB_SHOT_RFOOT_90L", 0, 1, -1, 99.0f),
                     testkit::bankGroup("WIDE", 7, {0, 1, 2}), testkit::bankGroup("NARROW", 7, {3, 4, 5}),
                     testkit::bankGroup("EMPTY", 7, {})};
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    bank = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    Animation::g_globalSequenceBank = bank;
    std::memset(&body, 0, sizeof body);
    std::memset(static_cast<void*>(&player), 0, sizeof player);
    player.actor = &body;
    body.position = {0.0f, 0.0f, 0.0f};
    g_ballSim.livePos = {100.0f, 0.0f, 0.0f};  // a quarter turn round from +Z
  }
  void TearDown() override {
    g_signatureMoveCount = 0;
    Animation::g_globalSequenceBank = nullptr;
    SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  Sequence* Named(const char* n) const { return bank->FindByName(n); }
  SequenceBank* bank = nullptr;
  PlayerBody body;
  AiPlayer player;
};

TEST_F(ContactMoves, FillTakesHeightsWindowAndStartFromTheSequence) {
  ContactMove m{};
  CONTACTMOVE_fill(Named("V0"), &m, nullptr);
  EXPECT_EQ(m.kind, CONTACTMOVE_CANNED);
  EXPECT_EQ(m.sequence, Named("V0"));
  ASSERT_NE(m.contactEvent, nullptr);
  EXPECT_FLOAT_EQ(m.maxBallHeight, 38.0f);
  EXPECT_FLOAT_EQ(m.minBallHeight, 28.4f);
  // A canned move keeps the default window whatever its own direction event says.
  EXPECT_FLOAT_EQ(m.minDirection, -kWindow);
  EXPECT_FLOAT_EQ(m.maxDirection, kWindow);
  EXPECT_FLOAT_EQ(m.startSpeed, 6.0f);
  EXPECT_FLOAT_EQ(m.startMoveTurn, 0.1f);
  EXPECT_FLOAT_EQ(m.startPhase, 0.3f);
  EXPECT_EQ(m.standingStart, 0);
  EXPECT_EQ(m.footContact, 1);  // column 15

  CONTACTMOVE_fill(Named("WIDE"), &m, nullptr);
  EXPECT_EQ(m.kind, CONTACTMOVE_GROUP_MEMBER);
  EXPECT_EQ(m.sequence, Named("WIDE"));
  EXPECT_FLOAT_EQ(m.minDirection, -0.2f);
  EXPECT_FLOAT_EQ(m.maxDirection, 0.1f);
  EXPECT_FLOAT_EQ(m.maxBallHeight, 38.0f);  // the first member's contact

  CONTACTMOVE_fill(Named("NARROW"), &m, nullptr);
  EXPECT_FLOAT_EQ(m.minDirection, -kWindow);
  EXPECT_FLOAT_EQ(m.maxDirection, kWindow);
  EXPECT_EQ(m.contactEvent, nullptr);
  EXPECT_FLOAT_EQ(m.maxBallHeight, 8.0f);
  EXPECT_FLOAT_EQ(m.minBallHeight, -1.6f);
  EXPECT_EQ(m.footContact, 0);

  // A slow start is a standing start: no speed or move-turn, played towards the ball.
  CONTACTMOVE_fill(Named("SLOW"), &m, nullptr);
  EXPECT_EQ(m.standingStart, 1);
  EXPECT_EQ(m.startSpeed, 0.0f);
  EXPECT_EQ(m.startMoveTurn, 0.0f);
  EXPECT_FLOAT_EQ(m.startPhase, 0.3f);
  EXPECT_NEAR(CONTACTMOVE_getPlayHeading(&player, &m), 0.25f, 1e-5f);

  // An empty group, a missing name: the defaults and nothing else.
  ContactMove e{};
  CONTACTMOVE_fill(Named("EMPTY"), &e, nullptr);
  EXPECT_EQ(e.sequence, nullptr);
  EXPECT_FLOAT_EQ(e.maxDirection, kWindow);
  CONTACTMOVE_bind("NOT_IN_THE_BANK", &e, nullptr);
  EXPECT_EQ(e.sequence, nullptr);
  EXPECT_EQ(e.contactEvent, nullptr);
}

TEST_F(ContactMoves, WindowIsClosedForTheMoveOpenForTheAlternate) {
  ContactMove main{}, alt{};
  main.standingStart = alt.standingStart = 1;  // played at the heading to the ball, 0.25
  // Binary fractions, so that the bounds are met exactly.
  main.minDirection = -0.0625f;
  main.maxDirection = 0.0625f;
  alt.minDirection = 0.0625f;
  alt.maxDirection = 0.125f;
  alt.startPhase = 0.9f;  // tells the copies apart
  ContactMoveChoice c{};
  struct Case {
    float wanted;
    bool openBelow, fits;
    float copiedPhase;
  };
  const Case cases[] = {
      {0.3125f, false, true, 0.0f},    // exactly on the main move's upper bound
      {0.1875f, false, true, 0.0f},    // exactly on its lower bound
      {0.34375f, false, true, 0.9f},   // inside the alternate only
      {0.375f, false, false, 0.0f},    // exactly on the alternate's upper bound: not taken
      {0.125f, false, false, 0.0f},    // below both
      {0.125f, true, true, 0.0f},      // far below, but only the upper bound counts
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CONTACTMOVE_selectMove(&player, k.wanted, &main, &c, &alt, k.openBelow), k.fits) << k.wanted;
    EXPECT_FLOAT_EQ(c.move.startPhase, k.copiedPhase) << k.wanted;
    EXPECT_NEAR(c.relativeDirection, k.wanted - 0.25f, 1e-6f);
  }
}

TEST_F(ContactMoves, SignatureTableSubstitutesByChanceAndRefusesA25thRow) {
  CONTACTMOVE_initAll();
  EXPECT_EQ(g_signatureMoveCount, 16);
  const uint32_t base = Named("7SP_LOB_SHOT_RFOOT_90L_STUMBLE")->Handle();
  const uint32_t own = Named("7SP_MORWENT_LOB_SHOT_RFOOT_90L")->Handle();
  SIMRAND_seed(3);
  int replaced = 0;
  for (int i = 0; i < 3000; ++i) {
    uint32_t s = base;
    SIGNATUREMOVE_substitute(250, &s);
    replaced += s == own;
    uint32_t t = base;
    SIGNATUREMOVE_substitute(251, &t);
    ASSERT_EQ(t, base);
  }
  EXPECT_NEAR(replaced, 1980, 120);
  // A row whose signature is not in the bank replaces nothing.
  uint32_t lane = Named("V0")->Handle();
  g_signatureMoveCount = 0;
  SIGNATUREMOVE_add(9, "V0", "NOT_IN_THE_BANK", 1.0f);
  SIGNATUREMOVE_substitute(9, &lane);
  EXPECT_EQ(lane, Named("V0")->Handle());
  // A failed draw goes on to the player's later rows.
  g_signatureMoveCount = 0;
  SIGNATUREMOVE_add(9, "V0", "V1", 0.0f);
  SIGNATUREMOVE_add(9, "V0", "V2", 1.0f);
  SIGNATUREMOVE_substitute(9, &lane);
  EXPECT_EQ(lane, Named("V2")->Handle());
  for (int i = 2; i < SIGNATUREMOVE_ROWS; ++i) EXPECT_TRUE(SIGNATUREMOVE_add(7, "V0", "V1", 1.0f));
  EXPECT_FALSE(SIGNATUREMOVE_add(7, "V0", "V2", 1.0f));
  EXPECT_EQ(g_signatureMoveCount, SIGNATUREMOVE_ROWS);
}

}  // namespace
