// The dribble's move tables: the bins they are keyed by, the touch key's layout, what the bank scan takes
// and leaves, the tables' room, and the key look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/actions/moves/dribble_moves.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/tests/match_fixture.h"
#include "testkit/sequence_bank_writer.h"

using Animation::Sequence;
using Animation::SequenceBank;

namespace {

TEST(DribbleBins, DirectionBinsAngleAndSpeedBands) {
  struct Case {
    float angle;
    int32_t bin;
  };
  const Case bins[] = {{0.0f, 0},     {0.0624f, 0},  {0.0625f, 1}, {0.125f, 1}, {0.1874f, 1}, {0.1875f, 2},
                       {-0.0625f, 0}, {-0.0626f, 7}, {-0.125f, 7}, {0.5f, 4},   {-0.5f, 4},   {0.9999f, 0},
                       {-0.25f, 6},   {0.4375f, 4},  {1.25f, 2}};
  for (const Case& c : bins) EXPECT_EQ(DRIBBLE_directionBin8(c.angle), c.bin) << c.angle;
  const float angles[8] = {0.0f, 0.125f, 0.25f, 0.375f, -0.5f, -0.375f, -0.25f, -0.125f};
  for (int32_t b = 0; b < 8; ++b) {
    EXPECT_FLOAT_EQ(DRIBBLE_binAngle(b), angles[b]) << b;
    EXPECT_EQ(DRIBBLE_directionBin8(DRIBBLE_binAngle(b)), b);
  }
  struct Band {
    float speed;
    int32_t band;
  };
  const Band bands[] = {{0.0f, 0}, {2.99f, 0}, {3.0f, 1}, {5.5f, 1}, {5.51f, 2}, {8.0f, 2}, {8.01f, 3}, {12.0f, 3}};
  for (const Band& b : bands) EXPECT_EQ(DRIBBLE_speedBand(b.speed), b.band) << b.speed;
}

TEST(DribbleKeys, FieldsRoundTripBitForBit) {
  for (uint32_t flags : {0u, 0x1u, 0x2aaau, 0x3fffu, 0xffffffffu})
    for (int32_t dir = 0; dir < 8; ++dir)
      for (int32_t face = 0; face < 8; ++face)
        for (float speed : {1.0f, 4.0f, 6.0f, 9.0f}) {
          const uint32_t k = DRIBBLE_makeTouchKey(DRIBBLE_binAngle(dir), speed, flags, DRIBBLE_binAngle(face));
          EXPECT_EQ(k & 7u, static_cast<uint32_t>(dir));
          EXPECT_EQ(k >> 3 & 3u, static_cast<uint32_t>(DRIBBLE_speedBand(speed)));
          EXPECT_EQ(k >> 5 & 0x3fffu, flags & 0x3fffu);
          EXPECT_EQ(k >> 19 & 7u, static_cast<uint32_t>(face));
          EXPECT_EQ(k >> 22, 0u);
        }
  const DribbleTouchKey a{5u, nullptr}, b{9u, nullptr};
  EXPECT_LT(DRIBBLE_compareKeys(&a, &b), 0);
  EXPECT_GT(DRIBBLE_compareKeys(&b, &a), 0);
}

// A touch clip of the dribble cell: direction event (99: none), start speed through its linked motion
// record, flags.
testkit::BankSequence Touch(const std::string& name, float direction, uint16_t motion, uint32_t flags) {
  testkit::BankSequence s = testkit::bankClip(name, 20, 0.0f, 60.0f);
  s.category = 15;
  s.flags = flags;
  s.motionIndex = motion;
  s.motion.targetKind = 6;
  s.motion.startSpeed = 6.5f;
  if (direction != 99.0f) s.events.push_back(testkit::bankFloatEvent(21, 8, {direction, 0.05f, 0.05f}));
  s.events.push_back(testkit::bankIntEvent(27, 8, {testkit::bankFloatBits(0.0f), 20u, 5u}));
  return s;
}

testkit::BankMotion Start(float speed) {
  testkit::BankMotion m;
  m.targetKind = 6;
  m.startSpeed = speed;
  return m;
}

class DribbleTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(matchtest::GameHeap()); }
  void TearDown() override {
    DRIBBLE_clearTouchMoves();
    Animation::g_globalSequenceBank = nullptr;
    SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
  }
  void Load(const testkit::BankImage& img) {
    Animation::g_sequenceBankRegistry.Reset();
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    bank = SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    Animation::g_globalSequenceBank = bank;
  }
  SequenceBank* bank = nullptr;
};

TEST_F(DribbleTables, ScanTakesTouchesWithDirectionAndSpeedAndRefusesPastItsRoom) {
  testkit::BankImage img;
  img.motions = {Start(7.0f), Start(9.0f), Start(2.0f)};
  // Two refused before the room runs out: no direction event, a start above 8.0. Then 66 touches of
  // which 64 fit. Then the keyed touches: 1026 of mask 2 (1024 fit), one flagged 0x2000000 (never
  // keyed), one of flag 8 starting above 8.0 (not keyed).
  img.sequences.push_back(Touch("NODIR", 99.0f, 0, 1));
  img.sequences.push_back(Touch("FAST", 0.1f, 1, 1));
  for (int i = 0; i < 66; ++i) img.sequences.push_back(Touch("T" + std::to_string(i), 0.01f * i, 0, 1));
  img.sequences.push_back(Touch("IGNORED", 0.0f, 0, 0x2000002));
  img.sequences.push_back(Touch("FASTKEY", 0.0f, 1, 0x8));
  for (int i = 0; i < 1026; ++i)
    img.sequences.push_back(Touch("K" + std::to_string(i), 0.125f * (i % 8), i % 2 == 0 ? 0 : 2, 0x2 | (i % 5) << 9));
  Load(img);
  testing::internal::CaptureStderr();
  DRIBBLE_initTouchMoves(bank);
  const std::string printed = testing::internal::GetCapturedStderr();
  const DribbleMoveTables& t = g_dribbleMoves;
  ASSERT_EQ(t.touchMoveCount, 64);
  EXPECT_EQ(t.touchMoves[0].clip, bank->FindByName("T0"));
  EXPECT_EQ(t.touchMoves[63].clip, bank->FindByName("T63"));
  EXPECT_FLOAT_EQ(t.touchMoves[5].direction, 0.05f);
  EXPECT_FLOAT_EQ(t.touchMoves[5].clipStartSpeed, 7.0f);
  EXPECT_FLOAT_EQ(t.touchMoves[5].clipEndSpeed, 6.5f);
  EXPECT_EQ(t.touchMoves[5].move.startMoveTurn, 0.0f);
  EXPECT_EQ(t.keyCount, 1024);
  for (int32_t i = 1; i < t.keyCount; ++i) ASSERT_LE(t.keys[i - 1].key, t.keys[i].key);
  for (int32_t i = 0; i < t.keyCount; ++i) {
    EXPECT_NE(t.keys[i].sequence, bank->FindByName("IGNORED"));
    EXPECT_NE(t.keys[i].sequence, bank->FindByName("FASTKEY"));
  }
  EXPECT_NE(printed.find("touch-move table's 64 rows are taken"), std::string::npos) << printed;
  EXPECT_NE(printed.find("touch-key table's 1024 rows are taken"), std::string::npos) << printed;
  // One message per table, however many are left out.
  EXPECT_EQ(printed.find("touch-move table"), printed.rfind("touch-move table"));
}

}  // namespace
