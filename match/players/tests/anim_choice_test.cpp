// The match's choices among animation sequences: a sequence of a bank cell, the variant of a group whose
// motion heading suits a direction, the compatible variant for a gait phase or for facing the ball, and
// the member of a group for a wanted heading.
#include <gtest/gtest.h>

#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/maths.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;
using Animation::SequenceBank;

namespace {

testkit::BankSequence Canned(const char* name, uint16_t category, uint32_t flags, float endHeading) {
  testkit::BankSequence s;
  s.name = name;
  s.kind = 1;
  s.category = category;
  s.flags = flags;
  s.motion.endHeading = endHeading;
  testkit::BankSegment g;
  g.anim = "RUN";
  g.lengthTicks = 30;
  s.segments.push_back(g);
  return s;
}

class AnimChoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(matchtest::GameHeap());
  }
  void SetUp() override {
    Animation::g_sequenceBankRegistry.Reset();
    // Cell (1, 1): b, c, d with flags 1, 1, 2. Variant group a -> c -> d -> e, each with its own end
    // heading; e lies half a turn from c, so the two count as the same line.
    testkit::BankImage img;
    img.sequences = {Canned("a", 0, 0, 0.0f), Canned("b", 1, 1, 0.1f), Canned("c", 1, 1, 0.2f),
                     Canned("d", 1, 2, -0.1f), Canned("e", 2, 0, 0.7f)};
    img.roots = {{0, 2, 0, 0, 0, 0, 0}, {1, 0xFFFF, 1, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0, 0},
                 {3, 4, 0, 0, 0, 0, 0}, {4, 0xFFFF, 0, 0, 0, 0, 0}};
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    m_bank = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(m_bank, nullptr);
  }
  void TearDown() override {
    Animation::g_globalSequenceBank = nullptr;
    SequenceBank::Delete(m_bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  SequenceBank* m_bank = nullptr;
};

TEST_F(AnimChoice, PickSequenceChoosesFairlyAmongTheCellAndLeavesOutAloneWhenEmpty) {
  Sequence* out = m_bank->At(0);
  SIMRAND_pickSequence(&out, 1, 3, -1, m_bank);  // an empty cell
  EXPECT_EQ(out, m_bank->At(0));
  SIMRAND_pickSequence(&out, 1, 1, 2, m_bank);  // one match
  EXPECT_EQ(out, m_bank->At(3));
  // Without a bank of its own the match bank is searched; with none loaded nothing changes.
  SIMRAND_pickSequence(&out, 1, 1, 1);
  EXPECT_EQ(out, m_bank->At(3));
  Animation::g_globalSequenceBank = m_bank;
  SIMRAND_seed(7);
  int counts[5] = {};
  for (int i = 0; i < 9000; ++i) {
    out = nullptr;
    SIMRAND_pickSequence(&out, 1, 1, -1);
    ASSERT_NE(out, nullptr);
    ++counts[out->index];
  }
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(counts[i], 3000, 250) << i;
  // Each result of the search costs one draw.
  SIMRAND_seed(7);
  SIMRAND_pickSequence(&out, 1, 1, 1);
  const int32_t third = SIMRAND_get();
  SIMRAND_seed(7);
  SIMRAND_get();
  SIMRAND_get();
  EXPECT_EQ(SIMRAND_get(), third);
}

TEST_F(AnimChoice, VariantByAngleTakesTheNearestLineAndSplitsTies) {
  Sequence* a = m_bank->At(0);
  Sequence* c = m_bank->At(2);
  Sequence* d = m_bank->At(3);
  Sequence* e = m_bank->At(4);
  EXPECT_EQ(SEQ_pickVariantByAngle(nullptr, 0.0f), nullptr);
  EXPECT_EQ(SEQ_pickVariantByAngle(c, 0.02f), a);
  EXPECT_EQ(SEQ_pickVariantByAngle(a, -0.12f), d);
  EXPECT_EQ(SEQ_pickVariantByAngle(a, 0.44f), d);  // the same line as -0.06: nearer -0.1 than 0
  // A sequence outside any group answers itself.
  EXPECT_EQ(SEQ_pickVariantByAngle(m_bank->At(1), 0.3f), m_bank->At(1));
  // c (0.2) and e (0.7) are the same line: each is chosen about half of the time.
  SIMRAND_seed(11);
  int cs = 0, es = 0;
  for (int i = 0; i < 4000; ++i) {
    Sequence* v = SEQ_pickVariantByAngle(a, 0.21f);
    cs += v == c;
    es += v == e;
  }
  EXPECT_EQ(cs + es, 4000);
  EXPECT_NEAR(cs, 2000, 200);
}

// Variants of one clip that differ in what can be swapped without a visible jump: a (head), b, c and
// f can stand in for a; d turns the body a quarter turn, e starts on another move-turn, g ends on one.
// Start values (gait phase, move-turn) come from the linked motion records, end move-turns from each
// clip's own record. A group (kind 7) holds a, d and m, where m turns back a quarter and is marked
// special (0x1000000) as well as 4, like d.
class VariantChoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(matchtest::GameHeap());
  }
  static testkit::BankMotion Start(float phase, float moveTurn) {
    testkit::BankMotion m;
    m.targetKind = 6;
    m.phase = phase;
    m.headingOffset = moveTurn;
    return m;
  }
  static testkit::BankSequence Clip(const char* name, uint16_t motionIndex, int16_t turn, uint32_t flags = 0,
                                    float endMoveTurn = 0.0f) {
    testkit::BankSequence s = testkit::bankClip(name, 20, 0.0f, 10.0f);
    s.motionIndex = motionIndex;
    s.flags = flags;
    s.segments[0].headingOffset = turn;  // 1/16384 turn
    s.motion.targetKind = 6;
    s.motion.headingOffset = endMoveTurn;
    return s;
  }
  void SetUp() override {
    Animation::g_sequenceBankRegistry.Reset();
    testkit::BankImage img;
    img.motions = {Start(0.0f, 0.0f), Start(0.3f, 0.0f), Start(0.55f, 0.0f),
                   Start(0.0f, 0.02f), Start(0.2f, 0.01f)};
    img.sequences = {Clip("a", 0, 0),          Clip("b", 1, 0),       Clip("c", 2, 0),
                     Clip("d", 0, 4096, 4),    Clip("e", 3, 0),       Clip("f", 4, 0),
                     Clip("g", 0, 0, 0, 0.05f), Clip("m", 0, -4096, 0x1000004u)};
    testkit::BankSequence group = testkit::bankGroup("grp", 7, {0, 3, 7});
    img.sequences.push_back(group);
    img.sequences.push_back(testkit::bankGroup("none", 7, {}));
    // Variant group a -> b -> c -> d -> e -> f -> g; m and the groups stand alone. The group's root
    // heading turns every wanted heading by 0.05.
    img.roots = {{0, 1, 0, 0, 0, 0, 0},      {1, 2, 0, 0, 0, 0, 0},      {2, 3, 0, 0, 0, 0, 0},
                 {3, 4, 0, 0, 0, 0, 0},      {4, 5, 0, 0, 0, 0, 0},      {5, 6, 0, 0, 0, 0, 0},
                 {6, 0xFFFF, 0, 0, 0, 0, 0}, {7, 0xFFFF, 7, 0, 0, 0, 0}, {8, 0xFFFF, 8, 0, 0, 0, 0.05f},
                 {9, 0xFFFF, 9, 0, 0, 0, 0}};
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    m_bank = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(m_bank, nullptr);
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
  }
  void TearDown() override {
    Animation::g_globalSequenceBank = nullptr;
    SequenceBank::Delete(m_bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  Sequence* S(int i) const { return m_bank->At(i); }
  SequenceBank* m_bank = nullptr;
};

TEST(HeadingDifference, OppositeDirectionsAreEqual) {
  struct Case {
    float a, b, want;
  };
  const Case cases[] = {{0.1f, 0.6f, 0.0f},   {0.3f, 0.0f, -0.2f}, {0.0f, 0.3f, 0.2f},
                        {-0.3f, 0.2f, 0.0f},  {0.26f, 0.0f, -0.24f}, {0.2f, -0.2f, -0.1f},
                        {1.05f, -0.95f, 0.0f}};
  for (const Case& c : cases)
    EXPECT_NEAR(SEQ_headingDifference(c.a, c.b), c.want, 1e-5f) << c.a << " " << c.b;
}

TEST_F(VariantChoice, CompatibleOnlyWithinFiveDegreesOnTurnStartAndEnd) {
  struct Case {
    int a, b;
    bool want;
  };
  const Case cases[] = {
      {0, 0, true},   // itself
      {0, 1, true},   // gait phase does not count
      {0, 3, false},  // turns a quarter
      {0, 4, false},  // starts 0.02 turn off
      {0, 5, true},   // starts 0.01 turn off
      {0, 6, false},  // ends 0.05 turn off
      {3, 7, false},  // turns the other way
  };
  for (const Case& c : cases) EXPECT_EQ(SEQ_areVariantsCompatible(S(c.a), S(c.b)), c.want) << c.a << " " << c.b;
  EXPECT_FALSE(SEQ_areVariantsCompatible(nullptr, S(0)));
  EXPECT_FALSE(SEQ_areVariantsCompatible(S(0), nullptr));
}

TEST_F(VariantChoice, CompatibleVariantByGaitPhase) {
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(nullptr, 0.0f), nullptr);
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(0), 0.3f), S(1));
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(0), 0.04f), S(2));  // 0.55 is the other foot's 0.05
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(0), 0.19f), S(5));
  // From a later variant the head is a candidate as well.
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(1), 0.01f), S(0));
  // Equally good: the given sequence stays; d and g match the phase exactly but do not fit.
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(0), 0.0f), S(0));
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(6), 0.3f), S(6));
  // Alone in its group.
  EXPECT_EQ(SEQ_pickCompatibleVariantByAngle(S(7), 0.3f), S(7));
}

TEST_F(VariantChoice, ForBallTurnsToTheBallOnlyWhenThePhaseChoiceLooksAway) {
  AiPlayer p = {};  // no body: stands at the origin
  g_ballSim.livePos = {100.0f, 0.0f, 0.0f};  // a quarter turn round from straight ahead
  EXPECT_EQ(SEQ_pickVariantForBall(nullptr, 0.0f, &p, 0.0f), nullptr);
  // a ends facing straight ahead, a quarter turn from the ball: d, which turns to it, wins.
  EXPECT_EQ(SEQ_pickVariantForBall(S(0), 0.0f, &p, 0.0f), S(3));
  // Already turned a little towards the ball, the phase choice sees it and stays.
  EXPECT_EQ(SEQ_pickVariantForBall(S(0), 0.0f, &p, 0.1f), S(0));
  EXPECT_EQ(SEQ_pickVariantForBall(S(0), 0.3f, &p, 0.1f), S(1));
  // Ball behind: nothing faces it, so the phase choice stands.
  g_ballSim.livePos = {0.0f, 0.0f, -100.0f};
  EXPECT_EQ(SEQ_pickVariantForBall(S(0), 0.3f, &p, 0.0f), S(1));
  // Without a player only the phase counts.
  EXPECT_EQ(SEQ_pickVariantForBall(S(0), 0.3f, nullptr, 0.0f), S(1));
}

TEST_F(VariantChoice, ByHeadingPrefersMaskedMembersWithinTheLimit) {
  Sequence* group = S(8);
  // Wanted -0.3 + 0.05 = -0.25: m (masked 4, turns -0.25) is exact.
  EXPECT_EQ(SEQ_pickVariantByHeading(group, -0.3f, 0.0f, 4, nullptr, 0.0f), S(7));
  // Without a mask m is left out as special: a (miss 0.25) beats d (miss 0.5), then the phase refines.
  EXPECT_EQ(SEQ_pickVariantByHeading(group, -0.3f, 0.3f, -1, nullptr, 0.0f), S(1));
  // Wanted 0.15: d is the best masked member but 0.1 turn off, past the limit; the search over all
  // plain members still finds d nearer than a (0.15 off).
  EXPECT_EQ(SEQ_pickVariantByHeading(group, 0.1f, 0.0f, 4, nullptr, 0.0f), S(3));
  // Wanted 0.05: masked d is 0.2 off, so the plain search takes a.
  EXPECT_EQ(SEQ_pickVariantByHeading(group, 0.0f, 0.0f, 4, nullptr, 0.0f), S(0));
  // With a player the ball decides between a's variants.
  AiPlayer p = {};
  g_ballSim.livePos = {100.0f, 0.0f, 0.0f};
  EXPECT_EQ(SEQ_pickVariantByHeading(group, 0.0f, 0.0f, -1, &p, 0.0f), S(3));
  EXPECT_EQ(SEQ_pickVariantByHeading(S(9), 0.0f, 0.0f, -1, nullptr, 0.0f), nullptr);  // empty group
  EXPECT_EQ(SEQ_pickVariantByHeading(S(0), 0.0f, 0.0f, -1, nullptr, 0.0f), nullptr);  // not a group
  EXPECT_EQ(SEQ_pickVariantByHeading(nullptr, 0.0f, 0.0f, -1, nullptr, 0.0f), nullptr);
}

}  // namespace
