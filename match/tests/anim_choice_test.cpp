// The match's random choices among animation sequences: a sequence of a bank cell, and the variant of a
// group whose motion heading suits a direction.
#include <gtest/gtest.h>

#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/maths.h"
#include "match/random.h"
#include "platform/memory/mem.h"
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
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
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

}  // namespace
