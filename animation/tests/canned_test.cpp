#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "animation/canned_instance.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_channel.h"
#include "animation/tests/bank_fixture.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

// Without a pose driver the segments' animations stand still, so every root motion here comes from
// the clips' displacement tracks and every turn from their heading offsets and end headings.
class CannedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
  }
  void SetUp() override {
    bank_fixture::Begin(8);
  }
  void TearDown() override {
    bank_fixture::End(bank);
  }
  void Load(const testkit::BankImage& img) {
    const char* error = nullptr;
    bank = bank_fixture::Load(img, &error);
    ASSERT_NE(bank, nullptr) << error;
  }
  CannedSequence* Clip(int i) { return static_cast<CannedSequence*>(bank->At(i)); }
  SequenceBank* bank = nullptr;
};

testkit::BankSegment Segment(int16_t start, int16_t length, int16_t offset, uint8_t blendOut = 0) {
  testkit::BankSegment g;
  g.anim = "CLIP";
  g.startTick = start;
  g.lengthTicks = length;
  g.headingOffset = offset;
  g.blendOutLow = blendOut;
  g.animEndAndBlend = static_cast<uint16_t>(length);
  return g;
}

testkit::BankTrack Track(uint16_t from, uint16_t to, uint16_t curve, float dx, float dz) {
  testkit::BankTrack t;
  t.type = 0;
  t.a = from;
  t.b = to;
  t.c = curve;
  t.dx = dx;
  t.dz = dz;
  return t;
}

// One 40-tick clip for each list of displacement tracks.
testkit::BankImage TrackClips(const std::vector<std::vector<testkit::BankTrack>>& tracks) {
  testkit::BankImage img;
  for (const auto& t : tracks) {
    testkit::BankSequence s;
    s.name = "tracks";
    s.segments = {Segment(0, 40, 0)};
    s.tracks = t;
    img.sequences.push_back(s);
  }
  return img;
}

// Clip 0: a quarter turn left, then an eighth back from tick 20 (the first segment fades out over
// 4 ticks), an end heading of 0.1 at its playable end 35 (sequence end 40); it moves (10, 20) over
// ticks 0-10 in a straight line.
// Clip 1: no turns; moves 12 along +x over 0-12; plays on into clip 0 from tick 6.
testkit::BankImage Clips() {
  testkit::BankImage img;
  testkit::BankSequence a;
  a.name = "turn";
  a.segments = {Segment(0, 24, 4096, 4), Segment(20, 20, -2048, 5)};
  a.motion.endHeading = 0.1f;
  a.tracks = {Track(0, 10, 3, 10.0f, 20.0f)};
  img.sequences.push_back(a);
  testkit::BankSequence b;
  b.name = "step";
  b.segments = {Segment(0, 12, 0)};
  b.tracks = {Track(0, 12, 3, 12.0f, 0.0f)};
  b.motion.targetKind = 1;
  b.motion.targetIndex = 0;
  b.motion.startTick = 6;
  img.sequences.push_back(b);
  return img;
}

TEST_F(CannedTest, HeadingFollowsTheSegmentOffsetsAndTheEndHeadingOnlyAtThePlayableEnd) {
  Load(Clips());
  const CannedSequence* c = Clip(0);
  EXPECT_FLOAT_EQ(c->SequenceEnd(), 40.0f);
  EXPECT_FLOAT_EQ(c->GetEndTime(), 35.0f);
  EXPECT_EQ(c->SegmentAt(19.5f), 0);
  EXPECT_EQ(c->SegmentAt(20.0f), 1);
  struct Case {
    float t, heading;
  } cases[] = {{0.0f, 0.25f}, {10.0f, 0.25f}, {25.0f, 0.125f}, {34.9f, 0.125f}, {35.0f, 0.225f}, {60.0f, 0.225f}};
  for (const Case& k : cases) {
    EXPECT_FLOAT_EQ(c->GetHeadingAt(k.t, false), k.heading) << k.t;
    EXPECT_FLOAT_EQ(c->GetHeadingAt(k.t, true), -k.heading) << k.t;
  }
  // Played from the start the clip turns by its first offset too; over no time it does not turn.
  EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, 10.0f, false), 0.25f);
  EXPECT_FLOAT_EQ(c->GetHeadingChange(10.0f, 25.0f, false), -0.125f);
  EXPECT_FLOAT_EQ(c->GetHeadingChange(10.0f, 25.0f, true), 0.125f);
  EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, 0.0f, false), 0.0f);
  EXPECT_FLOAT_EQ(c->GetHeadingChange(7.0f, 7.0f, false), 0.0f);
  EXPECT_FLOAT_EQ(c->GetHeadingChange(25.0f, 100.0f, false), 0.1f);
}

TEST_F(CannedTest, ATimesSegmentIsTheLastWhoseInPointIsAtOrBeforeIt) {
  // In-points out of order and repeated (0, 20, 10, 20): the last segment that qualifies wins, and a time
  // before every in-point (or no number) is in the first segment.
  testkit::BankImage img;
  testkit::BankSequence s;
  s.name = "shuffled";
  s.segments = {Segment(0, 10, 0), Segment(20, 10, 0), Segment(10, 10, 0), Segment(20, 10, 0)};
  img.sequences.push_back(s);
  Load(img);
  const CannedSequence* c = Clip(0);
  struct Case {
    float t;
    int32_t segment;
  } cases[] = {{-1.0f, 0}, {0.0f, 0}, {9.9f, 0}, {10.0f, 2}, {19.9f, 2}, {20.0f, 3}, {500.0f, 3}, {std::nanf(""), 0}};
  for (const Case& k : cases) EXPECT_EQ(c->SegmentAt(k.t), k.segment) << k.t;
}

TEST_F(CannedTest, TheWholeClipsTurnFollowsTheMirrorFlagAndTheEndHeading) {
  Load(Clips());
  CannedSequence* c = Clip(0);
  const float end = c->SequenceEnd();
  // Asked in turn, twice over: one mirror flag's answer is not the other's.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, end, false), 0.225f) << i;
    EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, end, true), -0.225f) << i;
    EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, 100.0f, false), 0.225f) << i;  // past the end: the same turn
  }
  c->motion.endHeading = -0.05f;
  EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, end, false), 0.075f);
  EXPECT_FLOAT_EQ(c->GetHeadingChange(0.0f, end, true), -0.075f);
  // An end heading stored relative to the turn up to the link (4.0 above it) is worked out from the turn
  // without it; the whole turn then ends on the stored heading.
  c->motion.endHeading = 4.1f;
  c->motion.linkTicks = 40;
  c->DeriveHeadings();
  EXPECT_NEAR(c->motion.endHeading, -0.025f, 1e-6f);  // 4.1f stores 0.1 only to within a few of its last bits
  EXPECT_NEAR(c->GetHeadingChange(0.0f, end, false), 0.1f, 1e-6f);
}

TEST_F(CannedTest, TracksStillToComeAddNothingUnlessTheirCurveWeighsBeforeItsStart) {
  // Three linear tracks one after another: +10 x over 0-10, +10 z over 10-20, -5 x over 20-30; "early"
  // gives the last one the logistic curve, which weighs 1 - 0.982014 before its start; "unordered" lists
  // the last one first.
  const testkit::BankTrack first = Track(0, 10, 3, 10.0f, 0.0f), second = Track(10, 20, 3, 0.0f, 10.0f);
  const testkit::BankTrack last = Track(20, 30, 3, -5.0f, 0.0f), lastEarly = Track(20, 30, 1, -5.0f, 0.0f);
  const std::vector<std::vector<testkit::BankTrack>> tracks = {
      {first, second, last}, {first, second, lastEarly}, {last, first, second}};
  Load(TrackClips(tracks));
  const float early = -5.0f * (1.0f - 0.982014f);
  struct Case {
    int clip;
    float t, tFrom, dx, dz;
  } cases[] = {
      {0, 5.0f, 0.0f, 5.0f, 0.0f},   {0, 15.0f, 0.0f, 10.0f, 5.0f},  {0, 25.0f, 15.0f, -2.5f, 5.0f},
      {0, 5.0f, 15.0f, -5.0f, -5.0f},  // the earlier time is the later one here: the second track counts
      {0, 0.0f, 0.0f, 0.0f, 0.0f},   {1, 5.0f, 0.0f, 5.0f + early, 0.0f}, {1, 0.0f, 0.0f, early, 0.0f},
      {2, 5.0f, 0.0f, 5.0f, 0.0f},   {2, 15.0f, 0.0f, 10.0f, 5.0f},
  };
  for (const Case& k : cases) {
    float dx = 1.0f, dz = 1.0f;
    EXPECT_TRUE(Clip(k.clip)->GetTrackOffset(k.t, false, k.tFrom, &dx, &dz));
    EXPECT_FLOAT_EQ(dx, k.dx) << k.clip << " " << k.t << " " << k.tFrom;
    EXPECT_FLOAT_EQ(dz, k.dz) << k.clip << " " << k.t << " " << k.tFrom;
  }
}

// A playing clip's memo carries the sum of the tracks already done from step to step: its sums must be the
// clip's own floats, bit for bit, stepping on, at the tracks' starts and ends, asked back after later
// times, and for another clip read through the same memo. The clips mix tracks in and out of order, a
// track that never starts (its end not after its start, with a curve that weighs before it) and a track
// of the other kind.
TEST_F(CannedTest, TheMemoSumsTheTracksDoneAsTheClipDoes) {
  const testkit::BankTrack first = Track(0, 10, 3, 10.0f, 0.0f), second = Track(10, 20, 3, 0.0f, 10.0f);
  const testkit::BankTrack last = Track(20, 30, 3, -5.0f, 0.0f), never = Track(15, 15, 1, 3.0f, -7.0f);
  testkit::BankTrack other = Track(5, 25, 0, 0.0f, 0.0f);
  other.type = 1;
  const std::vector<std::vector<testkit::BankTrack>> tracks = {
      {first, second, last}, {last, first, second}, {first, never, second, last}, {other, first, second, never}};
  Load(TrackClips(tracks));
  std::vector<float> times;
  for (float t = 0.0f; t < 36.0f; t += 0.75f) times.push_back(t);
  for (float t : {10.0f, 15.0f, 15.5f, 20.0f, 30.0f, 5.0f, 25.0f, 12.0f, 40.0f, 0.0f}) times.push_back(t);
  for (bool mirror : {false, true}) {
    RootSampleMemo memo;
    for (int round = 0; round < 2; ++round)
      for (int clip = 0; clip < static_cast<int>(tracks.size()); ++clip)
        for (float t : times) {
          float dx = 1.0f, dz = 1.0f, ex = 1.0f, ez = 1.0f;
          const bool kept = Clip(clip)->GetTrackOffset(t, mirror, 0.0f, &dx, &dz, &memo);
          ASSERT_EQ(kept, Clip(clip)->GetTrackOffset(t, mirror, 0.0f, &ex, &ez)) << clip << " " << t;
          EXPECT_EQ(dx, ex) << clip << " " << t << " " << mirror;
          EXPECT_EQ(dz, ez) << clip << " " << t << " " << mirror;
        }
  }
}

TEST_F(CannedTest, TracksMoveTheRootAndMirroringSwapsTheirSide) {
  Load(Clips());
  const CannedSequence* c = Clip(0);
  float x, y, z;
  c->GetRootOffsetAt(5.0f, false, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(z, 10.0f);
  EXPECT_EQ(y, 0.0f);
  c->GetRootOffsetAt(100.0f, true, &x, &y, &z);
  EXPECT_FLOAT_EQ(x, -10.0f);
  EXPECT_FLOAT_EQ(z, 20.0f);

  // Displacement is measured in the frame the body faces at the reference time: a quarter turn in.
  float distance, direction;
  c->GetDisplacement(0.0f, 10.0f, 0.0f, false, &distance, &direction);
  EXPECT_FLOAT_EQ(distance, std::sqrt(500.0f));
  EXPECT_NEAR(direction, std::atan2(10.0f, 20.0f) / 6.2831853f, 1e-6f);
  c->GetDisplacement(0.0f, 10.0f, 5.0f, false, &distance, &direction);
  EXPECT_NEAR(direction, std::atan2(10.0f, 20.0f) / 6.2831853f - 0.25f, 1e-6f);

  // Tracks from a start time; a curve that is not linear already weighs a little before its start.
  float dx = 0, dz = 0;
  EXPECT_TRUE(c->GetTrackOffset(8.0f, false, 4.0f, &dx, &dz));
  EXPECT_FLOAT_EQ(dx, 4.0f);
  EXPECT_FLOAT_EQ(dz, 8.0f);
  testkit::BankImage img = Clips();
  img.sequences[0].tracks[0].c = 1;
  img.sequences[1].tracks.clear();
  SequenceBank::Delete(bank);
  Load(img);
  EXPECT_TRUE(Clip(0)->GetTrackOffset(0.0f, false, 0.0f, &dx, &dz));
  EXPECT_FLOAT_EQ(dz, 20.0f * (1.0f - BLEND_curve(1, 0.0f)));
  dx = dz = 7.0f;
  EXPECT_FALSE(Clip(1)->GetTrackOffset(5.0f, false, 0.0f, &dx, &dz));
  EXPECT_EQ(dx, 7.0f);
}

// A track weighs 1 - BLEND_curve(curve, its progress), bit for bit, before its start, under way, at and past
// its end, for the table curves and the linear ones past them; every curve has faded to 0 at its end.
TEST_F(CannedTest, ATracksWeightIsItsCurvesAtEveryStage) {
  for (uint16_t curve : {0, 1, 2, 3, 9}) {
    EXPECT_EQ(BLEND_curve(curve, 1.0f), 0.0f) << curve;
    testkit::BankImage img = Clips();
    img.sequences[0].tracks[0].c = curve;
    SequenceBank::Delete(bank);
    Load(img);
    const CannedSequence* c = Clip(0);
    const CannedTrack& k = c->tracks[0];
    ASSERT_EQ(k.type, 0);
    ASSERT_LT(k.a, k.b);
    const float a = static_cast<float>(k.a), b = static_cast<float>(k.b);
    for (float t : {0.0f, a, a + 0.3f, 0.5f * (a + b), b - 0.01f, b, b + 5.0f}) {
      const float e = t <= a ? 0.0f : (t >= b ? 1.0f : (t - a) / (b - a));
      const float w = 1.0f - BLEND_curve(curve, e);
      float dx = 0, dz = 0;
      ASSERT_TRUE(c->GetTrackOffset(t, false, 0.0f, &dx, &dz));
      EXPECT_EQ(dx, 0.0f + 1.0f * w * k.dx) << curve << " " << t;
      EXPECT_EQ(dz, 0.0f + 1.0f * w * k.dz) << curve << " " << t;
    }
  }
}

// The memo a playing instance reads its samples through answers with the clip's own floats, bit for bit:
// for a time asked again, for the same time on the other side, and after more times than it keeps.
TEST_F(CannedTest, TheRootSampleMemoAnswersAsTheClipDoes) {
  Load(Clips());
  const CannedSequence* c = Clip(0);
  RootSampleMemo memo;
  struct Ask {
    float t;
    bool mirror;
  } asks[] = {{5.0f, false}, {5.0f, true},  {5.0f, false}, {0.0f, false}, {-0.0f, false}, {10.0f, false},
              {25.0f, false}, {35.0f, true}, {60.0f, false}, {5.0f, true}, {20.0f, false}, {5.0f, false}};
  for (const Ask& a : asks) {
    EXPECT_EQ(memo.HeadingAt(*c, a.t, a.mirror), c->GetHeadingAt(a.t, a.mirror)) << a.t << " " << a.mirror;
    float x = 0, z = 0, ex = 0, ey = 0, ez = 0;
    memo.RootOffsetAt(*c, a.t, a.mirror, &x, &z);
    c->GetRootOffsetAt(a.t, a.mirror, &ex, &ey, &ez);
    EXPECT_EQ(x, ex) << a.t << " " << a.mirror;
    EXPECT_EQ(z, ez) << a.t << " " << a.mirror;
  }
  // Step by step through the turn, as an instance steps, the memo's answers are the clip's.
  for (bool mirror : {false, true}) {
    RootSampleMemo steps;
    for (float t0 = 0.0f; t0 < 45.0f; t0 += 0.75f) {
      float d0, h0, d1, h1;
      c->GetDisplacement(t0, t0 + 0.75f, t0, mirror, &d0, &h0);
      c->GetDisplacement(t0, t0 + 0.75f, t0, mirror, &d1, &h1, &steps);
      EXPECT_EQ(d0, d1) << t0;
      EXPECT_EQ(h0, h1) << t0;
      EXPECT_EQ(c->GetHeadingChange(t0, t0 + 0.75f, mirror), c->GetHeadingChange(t0, t0 + 0.75f, mirror, &steps)) << t0;
    }
  }
}

TEST_F(CannedTest, StartTimesAreKeptInsideTheClipAndTheRateSetsItsLength) {
  Load(Clips());
  const float origin[3] = {0, 0, 0};
  struct Case {
    float start, rate, expectStart, timeLeft;
  } cases[] = {
      {-5.0f, 1.0f, 0.0f, 35.0f},  // before the start: from 0
      {99.0f, 1.0f, 35.0f, 0.0f},  // beyond the end: from the playable end, nothing left
      {5.0f, 2.0f, 5.0f, 15.0f},   // twice as fast: half the ticks
      {5.0f, 0.0f, 5.0f, 0.0f},    // stopped: no time left rather than a division by zero
  };
  for (const Case& k : cases) {
    InstanceRef ref;
    ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), k.rate, k.start, false));
    auto* in = static_cast<CannedSequenceInstance*>(ref.Get());
    EXPECT_EQ(in->GetTime(), k.start);  // as given until it starts
    in->Start(origin, 0.0f);
    EXPECT_EQ(in->StartTime(), k.expectStart);
    EXPECT_EQ(in->GetTime(), k.expectStart);
    EXPECT_FLOAT_EQ(in->TimeLeft(), k.timeLeft) << k.start << " " << k.rate;
  }
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 2.0f, 0.0f, false));
  ref->Start(origin, 0.0f);
  ref->Advance(17.5f);
  EXPECT_FLOAT_EQ(ref->GetTime(), 35.0f);
  EXPECT_FLOAT_EQ(ref->TimeLeft(), 0.0f);
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 0.0f, 3.0f, false));
  ref->Start(origin, 0.0f);
  ref->Advance(2.0f);
  EXPECT_EQ(ref->GetTime(), 3.0f);
  EXPECT_EQ(ref->Speed(), 0.0f);
}

TEST_F(CannedTest, AnInstanceMovesAndTurnsTheRootInItsHeadingAndMirrorsToTheOtherSide) {
  Load(Clips());
  const float origin[3] = {100.0f, 5.0f, 200.0f};
  for (bool mirror : {false, true}) {
    InstanceRef ref;
    ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(1), 1.0f, 0.0f, mirror));
    // Facing +z the clip steps along +x (mirrored along -x) at 1 a tick.
    ref->Start(origin, 0.0f);
    EXPECT_FLOAT_EQ(ref->Speed(), 1.0f);
    EXPECT_FLOAT_EQ(ref->MoveDirection(), mirror ? -0.25f : 0.25f);
    ref->Advance(4.0f);
    const float* root = ref->GetRootState();
    EXPECT_NEAR(root[0], mirror ? 96.0f : 104.0f, 1e-4f);
    EXPECT_EQ(root[1], 5.0f);
    EXPECT_NEAR(root[2], 200.0f, 1e-4f);
    EXPECT_FLOAT_EQ(ref->Speed(), 1.0f);
  }

  // The turning clip, facing +x: its first offset turns the body a quarter at once, and the root
  // moves in the heading the body had before each step.
  InstanceRef ref;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 1.0f, 0.0f, true));
  ref->Start(origin, 0.25f);
  ref->Advance(10.0f);
  EXPECT_FLOAT_EQ(ref->GetHeading(), 0.0f);  // mirrored: a quarter turn right
  const float* root = ref->GetRootState();
  EXPECT_NEAR(root[0], 100.0f + 20.0f, 1e-3f);  // (-10, 20) in the body's frame, turned to +x
  EXPECT_NEAR(root[2], 200.0f + 10.0f, 1e-3f);
  ref->Advance(30.0f);
  EXPECT_NEAR(ref->GetHeading(), SEQ_wrap(0.25f - 0.225f), 1e-6f);
  // Setting the heading keeps what was turned.
  auto* in = static_cast<CannedSequenceInstance*>(ref.Get());
  in->SetHeading(0.5f);
  EXPECT_NEAR(in->BaseHeading(), 0.5f - in->Turned(), 1e-6f);
}

TEST_F(CannedTest, SuccessorsLoopOrFollowTheMotionTarget) {
  Load(Clips());
  // No target: the clip loops from 0 at the same rate and mirror.
  InstanceRef ref, next;
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(0), 1.5f, 12.0f, true));
  ref->Successor(&next);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->RefCount(), 1);
  auto* loop = static_cast<CannedSequenceInstance*>(next.Get());
  EXPECT_EQ(loop->Clip(), Clip(0));
  EXPECT_EQ(loop->StartTime(), 0.0f);
  EXPECT_EQ(loop->Rate(), 1.5f);
  EXPECT_TRUE(loop->Mirror());
  EXPECT_EQ(loop->TypeId(), SEQ_typeHash("CannedSequenceInstance"));

  // A canned target: from its start tick at this rate and mirror.
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&ref, Clip(1), 0.5f, 0.0f, true));
  ref->Successor(&next);
  ASSERT_TRUE(next);
  auto* follow = static_cast<CannedSequenceInstance*>(next.Get());
  EXPECT_EQ(follow->Clip(), Clip(0));
  EXPECT_EQ(follow->StartTime(), 6.0f);
  EXPECT_EQ(follow->Rate(), 0.5f);
  EXPECT_TRUE(follow->Mirror());

  // The target itself starts at rate 1, not mirrored.
  InstanceRef made;
  Clip(1)->GetMotionTarget()->CreateInstance(&made, true);
  ASSERT_TRUE(made);
  EXPECT_EQ(static_cast<CannedSequenceInstance*>(made.Get())->StartTime(), 6.0f);
  EXPECT_FALSE(static_cast<CannedSequenceInstance*>(made.Get())->Mirror());

  // No block free: nothing follows, and nothing breaks.
  next.Reset();
  made.Reset();
  std::vector<InstanceRef> hold(8);
  for (auto& h : hold) SEQ_makeInstance<CannedSequenceInstance>(&h, Clip(0), 1.0f, 0.0f, false);
  ASSERT_EQ(g_sequenceInstancePool->FreeCount(), 0u);
  ref->Successor(&next);
  EXPECT_FALSE(next);
}

}  // namespace

namespace {

TEST_F(CannedTest, AChannelContinuesACannedClipFromWhereItIs) {
  Load(Clips());
  InstanceRef holder, clip, next;
  ASSERT_TRUE(SEQ_makeInstance<SequenceChannel>(&holder, nullptr));
  auto* ch = static_cast<SequenceChannel*>(holder.Get());
  ch->Successor(&next);
  EXPECT_FALSE(next);  // nothing plays
  ASSERT_TRUE(SEQ_makeInstance<CannedSequenceInstance>(&clip, Clip(0), 2.0f, 4.0f, true));
  ch->Play(clip, 0.0f, 0.0f, 0, 0);
  clip->Advance(3.0f);
  ch->Successor(&next);
  ASSERT_TRUE(next);
  ASSERT_NE(next.Get(), clip.Get());
  auto* c = static_cast<CannedSequenceInstance*>(next.Get());
  EXPECT_EQ(c->Clip(), Clip(0));
  EXPECT_EQ(c->StartTime(), 10.0f);
  EXPECT_EQ(c->Rate(), 2.0f);
  EXPECT_TRUE(c->Mirror());
}

}  // namespace
