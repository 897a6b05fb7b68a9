/*
 * Exercises the animation start-up in its two phases, ANIM_init and then ANIM_loadGlobalBank, and
 * the ANIM_shutdown that undoes both. Gameplay hooks that only count their calls show which tables
 * each phase binds or drops. The fixture takes its configuration from the driver fixture and
 * writes a small bank image in memory, so the tests can load a good, a missing or a broken bank
 * and then inspect the globals left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/anim_system.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "driver_fixture.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

struct Calls {
  int moveTables = 0, turnMade = 0, turnDropped = 0, idles = 0;
  SequenceBank* bank = nullptr;
};
// Global because the hooks are captureless lambdas stored in a plain table and have no object to
// count in.
Calls g_calls;

const AnimGameplayHooks kHooks = {
    [](SequenceBank* b) { ++g_calls.moveTables, g_calls.bank = b; },
    [](SequenceBank*) { ++g_calls.turnMade; },
    [] { ++g_calls.turnDropped; },
    [](SequenceBank*) { ++g_calls.idles; },
};

class AnimSystem : public driver_test::Driver {
 protected:
  void SetUp() override {
    Driver::SetUp();
    // Counts start at zero for each test, since the global outlives the fixture.
    g_calls = Calls{};
    ANIM_setGameplayHooks(&kHooks);
    anim_.animationImage = config_.animationImage;
    anim_.animationSize = config_.animationSize;
    anim_.skeletonImage = config_.skeletonImage;
    anim_.skeletonSize = config_.skeletonSize;
    anim_.skinSkeletonImage = config_.skinSkeletonImage;
    anim_.skinSkeletonSize = config_.skinSkeletonSize;
    anim_.extraPlugins = config_.extraPlugins;
    anim_.extraPluginCount = config_.extraPluginCount;
  }
  void TearDown() override {
    // Shut down while the hooks are still set, as shutdown calls the turn-dropped hook; a repeated
    // shutdown does nothing.
    ANIM_shutdown();
    ANIM_setGameplayHooks(nullptr);
    Driver::TearDown();
  }
  // The game reads the bank through the System runtime's loader; here the image is handed over as a
  // caller that preloaded it does.
  void MakeBank() {
    testkit::BankImage image;
    testkit::BankSequence table;
    table.name = "CAMERA";
    table.kind = 8;
    image.sequences.push_back(table);
    bank_ = testkit::writeSequenceBank(image);
  }
  bool LoadBank(bool skipMoveTables) {
    return ANIM_loadGlobalBank(bank_.data(), static_cast<uint32_t>(bank_.size()), kMatchBankPath, skipMoveTables);
  }
  std::vector<uint8_t> bank_;
  static void ExpectNothingOfTheBankPhase() {
    EXPECT_EQ(g_globalSequenceBank, nullptr);
    EXPECT_EQ(g_sequenceInstancePool, nullptr);
    EXPECT_EQ(g_sequenceBankRegistry.Count(), 0);
    // The counters only go up, so a sum of zero means that none of the three hooks ran.
    EXPECT_EQ(g_calls.moveTables + g_calls.turnMade + g_calls.idles, 0);
  }
  AnimConfig anim_;
};

TEST_F(AnimSystem, AMissingOrBrokenBankStopsTheStartUpWithNothingLeft) {
  ASSERT_TRUE(ANIM_init(anim_));
  // The first phase stands by itself: the context and pose driver exist before any bank is loaded.
  EXPECT_NE(ANIM_context(), nullptr);
  EXPECT_NE(PoseDriver::Instance(), nullptr);
  EXPECT_FALSE(ANIM_loadGlobalBank(nullptr, 0, kMatchBankPath, false));
  ExpectNothingOfTheBankPhase();

  // The space after \x01 ends the hex escape; a hex digit there would be read as part of it.
  const std::string broken = "SQB\x01 and then nothing useful";
  EXPECT_FALSE(ANIM_loadGlobalBank(broken.data(), static_cast<uint32_t>(broken.size()), kMatchBankPath, false));
  ExpectNothingOfTheBankPhase();

  ANIM_shutdown();
  EXPECT_EQ(PoseDriver::Instance(), nullptr);
  EXPECT_EQ(ANIM_context(), nullptr);
  // No turn table was made, so shutdown has none to drop.
  EXPECT_EQ(g_calls.turnDropped, 0);
}

TEST_F(AnimSystem, LoadingTheBankCreatesThePoolAndBindsTheGameplayTables) {
  MakeBank();
  // Loading is refused until ANIM_init has run, even with a good image.
  EXPECT_FALSE(LoadBank(false));  // not started
  struct Case {
    bool skipMoveTables;
    int moveTables;
  } cases[] = {{false, 1}, {true, 0}};
  for (const Case& c : cases) {
    // Each round compares absolute counts, so the previous round's calls must be cleared first.
    g_calls = Calls{};
    ASSERT_TRUE(ANIM_init(anim_));
    ASSERT_TRUE(LoadBank(c.skipMoveTables));
    ASSERT_NE(g_globalSequenceBank, nullptr);
    EXPECT_NE(g_globalSequenceBank->FindByName("CAMERA"), nullptr);
    ASSERT_NE(g_sequenceInstancePool, nullptr);
    EXPECT_EQ(g_sequenceInstancePool->BlockCount(), 200u);
    // Skipping the move tables leaves out that hook alone; the turn and idle hooks still run once.
    EXPECT_EQ(g_calls.moveTables, c.moveTables);
    EXPECT_EQ(g_calls.turnMade, 1);
    EXPECT_EQ(g_calls.idles, 1);
    EXPECT_FALSE(LoadBank(false));  // one bank per phase
    ANIM_shutdown();
    EXPECT_EQ(g_calls.turnDropped, 1);
    EXPECT_EQ(g_globalSequenceBank, nullptr);
    EXPECT_EQ(g_sequenceInstancePool, nullptr);
    EXPECT_EQ(PoseDriver::Instance(), nullptr);
  }
}

TEST_F(AnimSystem, RepeatedStartUpAndShutdownLeakNothing) {
  MakeBank();
  // An ASSERT inside the lambda leaves only the lambda, so the test goes on after a failed cycle.
  auto cycle = [this] {
    ASSERT_TRUE(ANIM_init(anim_));
    ASSERT_TRUE(LoadBank(false));
    ANIM_shutdown();
    ANIM_shutdown();  // twice is harmless
  };
  // One cycle runs before measuring, so that memory allocated once and kept is not taken for a
  // leak.
  cycle();
  const int32_t free = MEM_totalfree(0);
  // Three more cycles must leave the free total unchanged; a block lost in each would lower it
  // three times.
  for (int i = 0; i < 3; ++i) cycle();
  EXPECT_EQ(MEM_totalfree(0), free);
}

TEST(AnimAllocation, WrappersReachTheHeapWithTheirAlignment) {
  // This test does not use the driver fixture, so it makes sure of the heap itself.
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  void* p = ANIM_alloc("Animation::Test", 40, 0, 64, 0);
  ASSERT_NE(p, nullptr);
  // The fourth argument, 64, is the alignment that the returned address must meet.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  MEM_freeBlock(p);
}

}  // namespace
