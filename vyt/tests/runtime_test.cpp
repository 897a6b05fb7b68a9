/*
 * Drives the runtime through its public calls and checks loading, frame stepping, shutdown and the
 * render transform stack against a fake host. The fixture installs two frame hooks that only count
 * frames and record block streams, so a test reads progress from g_frames and g_blocks. A movie is
 * first held under a name, then requested with VytLoadMovie, and Settle runs before the level is
 * inspected. What the host was asked to do is read back by counting log entries that start with a
 * given prefix.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime_fixture.h"
#include "vyt/holder.h"
#include "vyt/movie_image.h"

namespace {

using testkit::VytMovieBuilder;
using vyttest::host;

int g_frames = 0;
std::vector<uint32_t> g_blocks;

class RuntimeLifeTest : public vyttest::RuntimeTest {
protected:
  void SetUp() override {
    vyttest::RuntimeTest::SetUp();
    // The hooks are plain functions that can only reach globals, so both counters are cleared here
    // or one test would see the frames of the one before.
    g_frames = 0;
    g_blocks.clear();
    VytFrameHooks hooks{};
    hooks.updateDisplay = [] { ++g_frames; };
    hooks.runBlock = [](VytMovieImage*, uint32_t stream, VytValue*) { g_blocks.push_back(stream); };
    VytSetFrameHooks(hooks);
  }
  VytCIH* LoadSimple(uint32_t period) {
    Hold("simple", vyttest::simpleMovie(period));
    VytLoadMovie("simple", "_level0");
    Settle();
    VytCIH* level0 = VytGetLevel(0);
    EXPECT_EQ(level0->getVtblIndex(), static_cast<uint32_t>(kVytCIHMovie));
    // The count restarts after loading, so a test sees just the frames its own VytAdvance calls
    // run.
    g_frames = 0;
    return level0;
  }
};

TEST_F(RuntimeLifeTest, AdvanceRunsWholeFramesAndCarriesTheRest) {
  EXPECT_FALSE(VytAdvance(100)) << "no movie in level 0";
  VytCIH* level0 = LoadSimple(33);
  EXPECT_FALSE(VytAdvance(0));
  EXPECT_TRUE(VytAdvance(100));
  // With a period of 33, 100 holds three whole frames: 3 * 33 = 99 goes to the clock and 1 stays
  // in the remainder.
  EXPECT_EQ(g_frames, 3);
  EXPECT_EQ(level0->instance->remainder, 1u);
  EXPECT_EQ(VytGetClock(), 99u);
  // 1 + 31 = 32 is one short of a frame, so nothing runs until the next call adds the missing 1.
  EXPECT_FALSE(VytAdvance(31));
  EXPECT_EQ(level0->instance->remainder, 32u);
  EXPECT_TRUE(VytAdvance(1));
  EXPECT_EQ(g_frames, 4);
  EXPECT_EQ(level0->instance->remainder, 0u);

  VytSetRecording(true);
  EXPECT_TRUE(VytAdvance(1000));
  EXPECT_EQ(g_frames, 5) << "one frame per call while recording";
  // Recording takes one period off however much is waiting: 1000 - 33 = 967.
  EXPECT_EQ(level0->instance->remainder, 967u);
  VytSetRecording(false);
}

// A period of 0 would fit into any elapsed time without end; the call has to run one frame and
// drop the rest.
TEST_F(RuntimeLifeTest, ZeroPeriodDoesNotSpin) {
  VytCIH* level0 = LoadSimple(0);
  EXPECT_TRUE(VytAdvance(50));
  EXPECT_EQ(g_frames, 1);
  EXPECT_EQ(level0->instance->remainder, 0u);
  EXPECT_FALSE(VytAdvance(0));
}

TEST_F(RuntimeLifeTest, ReadyMovieIsPlacedAgainWithoutAskingTheHost) {
  LoadSimple(33);
  VytLoadMovie("simple", "_level0");
  Settle();
  EXPECT_EQ(host().count("8:simple"), 1);
  // Two "11:" entries against one "8:" entry show that the second load was placed from the record
  // already held.
  EXPECT_EQ(host().count("11:simple>"), 2);
  EXPECT_EQ(VytGetLevel(0)->getVtblIndex(), static_cast<uint32_t>(kVytCIHMovie));
  EXPECT_EQ(VytLoadQueue::Count(), 1);

  VytLoadMovie("simple", "_level3");
  Settle(100);
  EXPECT_EQ(VytGetLevel(3)->getVtblIndex(), static_cast<uint32_t>(kVytCIHMovie));
  EXPECT_EQ(VytFirstLevel()->Level(), 0);
  EXPECT_EQ(VytFirstLevel()->next->Level(), 3);
}

// Each VytLoadMovie allows one report. The 1 sent before any load is dropped, 0x336699 passes,
// 0x111111 is dropped as the second of its load, and the new load lets 0x222222 through.
TEST_F(RuntimeLifeTest, FirstFrameValueReachesTheHostOncePerLoad) {
  VytReportFirstFrameValue(1);
  LoadSimple(33);
  VytReportFirstFrameValue(0x336699);
  VytReportFirstFrameValue(0x111111);
  VytLoadMovie("simple", "_level0");
  VytReportFirstFrameValue(0x222222);
  EXPECT_EQ(host().count("4:"), 2);
  EXPECT_EQ(host().count("4:" + std::to_string(0x336699)), 1);
  EXPECT_EQ(host().count("4:" + std::to_string(0x222222)), 1);
}

TEST_F(RuntimeLifeTest, EmptyNameEmptiesTheTarget) {
  LoadSimple(33);
  VytLoadMovie("", "_level0");
  Settle();
  VytCIH* level0 = VytGetLevel(0);
  EXPECT_EQ(level0->getVtblIndex(), static_cast<uint32_t>(kVytCIHEmptyLevel));
  EXPECT_EQ(level0->instance, nullptr);
  EXPECT_FALSE(VytAdvance(100));
  // The record outlives its removal from the level, which is what lets a later load of the same
  // name reuse it.
  EXPECT_EQ(VytLoadQueue::FindReady("simple")->state, kVytMovieReplaced) << "kept for reuse";
}

TEST_F(RuntimeLifeTest, NamesMatchWithoutCaseAndSlashDirection) {
  VytMovieData* a = VytLoadQueue::Acquire("Menus\\Main");
  VytMovieData* b = VytLoadQueue::Acquire("menus/MAIN");
  EXPECT_EQ(a, b);
  EXPECT_EQ(VytLoadQueue::Count(), 1);
  a->Release();
  b->Release();
  // Both references are gone by now, yet the record is still found: releasing a record does not
  // take it out of the queue.
  EXPECT_EQ(VytLoadQueue::Find("MENUS/main"), a);
}

TEST_F(RuntimeLifeTest, MovieImportingFromAFailedLoadIsNeverPlaced) {
  VytMovieBuilder b;
  b.Import("missing", "Thing", 1);
  Hold("main", b.Build());
  VytLoadMovie("main", "_level0");
  Settle();
  EXPECT_EQ(host().count("8:missing"), 1);
  // The movie itself has arrived and is relocated, but the import holds it back, so the level
  // stays empty.
  EXPECT_EQ(VytLoadQueue::Find("main")->state, kVytMovieRelocated);
  EXPECT_EQ(VytGetLevel(0)->getVtblIndex(), static_cast<uint32_t>(kVytCIHEmptyLevel));
  EXPECT_EQ(host().count("11:"), 0);
}

TEST_F(RuntimeLifeTest, RefusedImageCountsAsAFailedLoad) {
  testkit::VytMovieFiles f = vyttest::simpleMovie();
  // Cutting the constants to 8 bytes makes the image fail its checks when the host answers.
  f.constants.resize(8);
  Hold("bad", f);
  VytLoadMovie("bad", "_level0");
  Settle();
  EXPECT_EQ(host().count("5:<WARNING> movie \"bad\" refused"), 1);
  EXPECT_EQ(VytLoadQueue::Find("bad")->state, kVytMovieAsked);
  EXPECT_EQ(VytGetLevel(0)->getVtblIndex(), static_cast<uint32_t>(kVytCIHEmptyLevel));
}

TEST_F(RuntimeLifeTest, SecondAnswerForAMovieIsGivenBack) {
  vyttest::HeldMovie& held = Hold("simple", vyttest::simpleMovie());
  VytLoadMovie("simple", "_level0");
  VytUpdate(0);
  ASSERT_EQ(host().loadRequests.size(), 1u);
  // The record is kept from the request so that the same load can be answered a second time by
  // hand.
  VytMovieData* record = host().loadRequests[0].second;
  Answer();
  int released = host().count("9:");
  VytOnMovieLoaded(record, held.image(), held.imageSize, held.constants(), held.constantSize,
                   reinterpret_cast<void*>(0x77));
  // The second answer carries the handle 0x77, which the log prints in decimal as 119.
  EXPECT_EQ(host().count("9:119"), 1) << "the unwanted copy goes back to the host";
  EXPECT_EQ(host().count("9:"), released + 1);
  EXPECT_EQ(record->state, kVytMovieRelocated);
}

TEST_F(RuntimeLifeTest, ImportCyclesAreTakenDownAtShutdown) {
  VytMovieBuilder a, b;
  a.Import("b", "x", 1);
  a.Character(2, 7, {0});
  a.Export("y", 2);
  b.Import("a", "y", 1);
  b.Character(2, 7, {0});
  b.Export("x", 2);
  Hold("a", a.Build());
  Hold("b", b.Build());
  VytLoadMovie("a", "_level0");
  Settle();
  EXPECT_EQ(VytLoadQueue::Find("a")->state, kVytMovieRelocated) << "waits for b, which waits for a";
  // TearDown checks that both records and their tables went back to the host.
}

TEST_F(RuntimeLifeTest, InitActionsRunOncePerLoadPackagesFirst) {
  VytMovieBuilder b;
  // The block of sprite 1 is assembled first but named second in the frame, so the expected order
  // does not follow the stream offsets.
  uint32_t own = b.Actions("push \"own\" trace");
  uint32_t pkg = b.Actions("push \"pkg\" trace");
  b.Sprite(1, {{}});
  b.Sprite(2, {{}});
  b.Export("__Packages.tools", 2);
  uint32_t ownCmd = b.InitCommand(1, own);
  b.MainFrames({{b.InitCommand(2, pkg), ownCmd, b.PlaceCommand(1, 1, "a")}});
  vyttest::HeldMovie& held = Hold("main", b.Build());
  VytLoadMovie("main", "_level0");
  Settle();
  VytCIH* level0 = VytGetLevel(0);
  VytRunInitActions(level0, 1);
  VytRunInitActions(level0, 1);
  // Three calls give two blocks: neither the repeat for frame 1 nor the call for frame 2 runs a
  // block again.
  VytRunInitActions(level0, 2);
  ASSERT_EQ(g_blocks.size(), 2u);
  EXPECT_EQ(g_blocks[0], pkg);
  EXPECT_EQ(g_blocks[1], own);

  // The negated character indices go back to their stored form at unload.
  VytShutdown();
  EXPECT_EQ(held.imageBytes(), held.original);
  // The runtime is started again so that the fixture's tear-down finds it running, as after the
  // other tests.
  ASSERT_TRUE(VytInitialise(nullptr));
}

TEST_F(RuntimeLifeTest, StartAndStopGiveEveryByteBack) {
  VytShutdown();
  EXPECT_EQ(host().blocks.size(), 0u);
  // Each pass lets that many allocations succeed and fails the next one, so the start is broken
  // off at twelve different points and must return its blocks each time.
  for (long fail = 0; fail < 12; ++fail) {
    host().failAfter = host().allocCalls + fail;
    EXPECT_FALSE(VytInitialise(nullptr)) << "allocation " << fail << " failing";
    EXPECT_FALSE(VytIsRunning());
    EXPECT_EQ(host().blocks.size(), 0u);
  }
  host().failAfter = -1;
  VytInitParams params;
  params.releaseAtEndSize = 16384;
  params.unloadListSize = 0;
  ASSERT_TRUE(VytInitialise(&params));
  EXPECT_EQ(VytParams().releaseAtEndSize, 16384);
  EXPECT_EQ(VytGetScriptVersion(), 6);
}

TEST_F(RuntimeLifeTest, RenderTransformsStackAndStopAtTheBlock) {
  VytRenderTransform* t = VytPushRenderTransform();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->matrix[0], 1.0f);
  EXPECT_EQ(t->matrix[5], 1.0f);
  EXPECT_EQ(t->matrix[1], 0.0f);
  EXPECT_EQ(t->multiply[3], 1.0f);
  EXPECT_EQ(t->add[0], 0.0f);
  // Starts at 1 for the push made above; the loop ends when the block is full and a push answers
  // null.
  int pushed = 1;
  while (VytPushRenderTransform()) ++pushed;
  EXPECT_EQ(pushed, static_cast<int>(16384 / sizeof(VytRenderTransform)));
  for (int i = 0; i < pushed; ++i) VytPopRenderTransform();
  EXPECT_EQ(VytTopRenderTransform(), nullptr);
}

}  // namespace
