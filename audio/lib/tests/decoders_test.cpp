/*
 * Checks the sound decoders by feeding them small hand-built streams and comparing the decoded
 * samples with known values. The playback tests fill a spec with format, kind, data and loop
 * bounds, let source_create turn it into a node, and pull float samples from it with repeated
 * Process calls, so position and history must survive from one call to the next. The XaBlock tests
 * call the block decoder directly and pass its two history values along themselves. Nodes live in
 * a static heap that is set up again for each fixture test, so a node has to go before that heap
 * is forgotten.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/lib/decoders.h"
#include "audio/lib/snd_internal.h"
#include "testkit/sound_writer.h"

namespace {

alignas(16) uint8_t g_heap[262144];

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(snd::heapinit(g_heap, sizeof(g_heap))); }
  void TearDown() override {
    // The node has to be deleted while its heap still exists. node_ may be null here, since some
    // tests never create a node and the streamed ones clear the pointer themselves.
    snd::heap_delete(node_);
    snd::heapforget();
  }

  // Builds a mono node over a private copy of the bytes and replaces the previous node, so one
  // test can call it several times. In these tests format 8 is 16-bit PCM, 9 is 8-bit PCM, 10 is
  // XA, and 4 and 22 are speech. Loop bounds of -1 mean no loop.
  snd::Node* Make(int format, snd::SourceKind kind, const std::vector<uint8_t>& data, uint32_t length,
                  int32_t loopStart = -1, int32_t loopEnd = -1) {
    // The spec only points at the bytes, so they are kept in a member that outlives this call;
    // callers often pass a temporary.
    data_ = data;
    snd::SourceSpec s{};
    s.format = format;
    s.kind = kind;
    s.channels = 1;
    s.data = data_.data();
    s.bytes = uint32_t(data_.size());
    s.length = length;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    int err = 0;
    snd::heap_delete(node_);
    node_ = snd::source_create(s, &err);
    EXPECT_EQ(err, 0);
    return node_;
  }

  std::vector<float> Pull(int frames, int* result = nullptr) {
    // Prefilled with -1 so that a sample Process never wrote can't pass for decoded silence.
    std::vector<float> out(frames, -1.0f);
    int r = node_->Process(out.data(), frames);
    if (result) *result = r;
    return out;
  }

  std::vector<uint8_t> data_;
  snd::Node* node_ = nullptr;
};

TEST_F(DecoderTest, OneShotPcmDeliversTheRestThenZerosThenEnds) {
  Make(8, snd::KIND_ONESHOT, testkit::pcm16({100, -200, 32767, -32768}), 4);
  int r;
  std::vector<float> a = Pull(3, &r);
  EXPECT_EQ(r, 3);
  EXPECT_EQ(a, (std::vector<float>{100, -200, 32767}));
  // Only one sample is left, yet the request still reports 4 frames, with zeros after the -32768.
  // Done() is true from then on, and only the following request returns a negative result.
  std::vector<float> b = Pull(4, &r);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(b, (std::vector<float>{-32768, 0, 0, 0}));
  EXPECT_TRUE(node_->Done());
  Pull(4, &r);
  EXPECT_LT(r, 0);

  Make(9, snd::KIND_ONESHOT, testkit::pcm8({1, -128}), 2);
  // 8-bit samples are scaled by 256 to the 16-bit range: 1 becomes 256 and -128 becomes -32768.
  EXPECT_EQ(Pull(2), (std::vector<float>{256, -32768}));
}

TEST_F(DecoderTest, LoopedPcmJumpsBackToTheLoopStart) {
  Make(8, snd::KIND_LOOPED, testkit::pcm16({1, 2, 3, 4, 5}), 5, 1, 4);
  // The loop end is exclusive: with bounds 1 and 4, indices 1 to 3 repeat (values 2, 3, 4) and the
  // 5 at index 4 is never heard.
  EXPECT_EQ(Pull(9), (std::vector<float>{1, 2, 3, 4, 2, 3, 4, 2, 3}));
  EXPECT_FALSE(node_->Done());
}

TEST_F(DecoderTest, DeclaredSizesAreCheckedAgainstTheData) {
  // The byte count must cover the declared length. Four 16-bit samples need 8 bytes. XA packs 28
  // samples into a 15-byte block and a started block counts whole, so 56 samples need 30 bytes and
  // 57 need 45. A loop also needs 0 <= start < end <= length in the cases below.
  struct Case {
    int format;
    size_t bytes;
    uint32_t length;
    int32_t loopStart, loopEnd;
    snd::SourceKind kind;
    bool ok;
  } cases[] = {
      {8, 8, 4, -1, -1, snd::KIND_ONESHOT, true},
      {8, 7, 4, -1, -1, snd::KIND_ONESHOT, false},
      {9, 3, 4, -1, -1, snd::KIND_ONESHOT, false},
      {10, 30, 56, -1, -1, snd::KIND_ONESHOT, true},
      {10, 29, 56, -1, -1, snd::KIND_ONESHOT, false},
      {10, 45, 57, -1, -1, snd::KIND_ONESHOT, true},
      {8, 10, 5, 3, 6, snd::KIND_LOOPED, false},   // loop end past the sample
      {8, 10, 5, 4, 2, snd::KIND_LOOPED, false},   // loop backwards
      {8, 10, 5, -1, 3, snd::KIND_LOOPED, false},
      {7, 100, 4, -1, -1, snd::KIND_ONESHOT, false},  // no such format
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d(c.bytes, 0);
    snd::SourceSpec s{};
    s.format = c.format;
    s.kind = c.kind;
    s.channels = 1;
    s.data = d.data();
    s.bytes = uint32_t(d.size());
    s.length = c.length;
    s.loopStart = c.loopStart;
    s.loopEnd = c.loopEnd;
    EXPECT_EQ(snd::source_check(s) == 0, c.ok) << "format " << c.format << " bytes " << c.bytes;
  }
}

TEST(XaBlock, FilterAndShiftCases) {
  // A sample is nibble x 2^(12 - shift) plus a prediction from the last two outputs, s1 being the
  // newer. Filter 2 weighs them by 1.796875 and -0.8125, so 100 and 50 give 179.6875 - 40.625 =
  // 139.0625. Filter 0 ignores the history, which is why the 500s in the second case have no
  // effect.
  struct Case {
    int filter, shift, nibble;
    float s1, s2;
    float expect;
  } cases[] = {
      {0, 12, 7, 0, 0, 7.0f},
      {0, 12, -8, 500, 500, -8.0f},
      {0, 0, 1, 0, 0, 4096.0f},
      {0, 13, 7, 0, 0, 0.0f},  // shifts above 12 give nothing
      {1, 12, 0, 100, 0, 93.75f},
      {2, 12, 0, 100, 50, 139.0625f},
      {3, 12, 0, 100, 50, 110.15625f},
      {2, 8, -1, 1000, -1000, -16.0f + 1796.875f + 812.5f},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = testkit::xaBlock(c.filter, c.shift, std::vector<int>(28, c.nibble));
    float out[28], s1 = c.s1, s2 = c.s2;
    // The result is the number of bytes consumed, 15 for a predicted block; 0 means the block was
    // refused.
    ASSERT_EQ(snd::xa_decode_block(b.data(), uint32_t(b.size()), out, &s1, &s2), 15);
    EXPECT_FLOAT_EQ(out[0], c.expect) << "filter " << c.filter << " shift " << c.shift;
    EXPECT_FLOAT_EQ(s1, out[27]);
    EXPECT_FLOAT_EQ(s2, out[26]);
  }
}

TEST(XaBlock, NibblesHighFirstAndRawBlocksResetTheHistory) {
  std::vector<int> nib;
  // Runs through all sixteen nibble values from -8 to 7. With filter 0 and shift 12 the output
  // equals the nibble, so two nibbles read in the wrong order would show up directly.
  for (int i = 0; i < 28; ++i) nib.push_back(i % 16 - 8);
  std::vector<uint8_t> b = testkit::xaBlock(0, 12, nib);
  float out[28], s1 = 0, s2 = 0;
  snd::xa_decode_block(b.data(), 15, out, &s1, &s2);
  for (int i = 0; i < 28; ++i) EXPECT_EQ(out[i], float(nib[i]));

  std::vector<uint8_t> raw = testkit::xaRawBlock(-300, 1200, {5, -6});
  // A raw block takes 61 bytes and replaces the history with the pair stored in it, not with its
  // own last two samples.
  ASSERT_EQ(snd::xa_decode_block(raw.data(), uint32_t(raw.size()), out, &s1, &s2), 61);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[1], -6.0f);
  EXPECT_EQ(s1, -300.0f);
  EXPECT_EQ(s2, 1200.0f);
  // The next block predicts from the stored history.
  std::vector<uint8_t> next = testkit::xaBlock(1, 12, std::vector<int>(28, 0));
  snd::xa_decode_block(next.data(), 15, out, &s1, &s2);
  EXPECT_FLOAT_EQ(out[0], -300.0f * 0.9375f);
}

TEST(XaBlock, DamagedBlocksAreRefused) {
  float out[28], s1 = 0, s2 = 0;
  std::vector<uint8_t> b = testkit::xaBlock(4, 0, {});
  EXPECT_EQ(snd::xa_decode_block(b.data(), 15, out, &s1, &s2), 0);  // no fifth filter
  EXPECT_EQ(snd::xa_decode_block(b.data(), 14, out, &s1, &s2), 0);
  std::vector<uint8_t> raw = testkit::xaRawBlock(0, 0, {});
  // One byte short of the 61 that a raw block needs.
  EXPECT_EQ(snd::xa_decode_block(raw.data(), 60, out, &s1, &s2), 0);
}

TEST_F(DecoderTest, XaOneShotHandsOutPartialBlocksAcrossRequests) {
  std::vector<int> nib(28);
  for (int i = 0; i < 28; ++i) nib[i] = i % 8;
  std::vector<uint8_t> d = testkit::xaBlock(0, 12, nib);
  std::vector<uint8_t> d2 = testkit::xaBlock(0, 12, std::vector<int>(28, -1));
  d.insert(d.end(), d2.begin(), d2.end());
  Make(10, snd::KIND_ONESHOT, d, 40);
  // Leaves 18 samples of the first block undelivered. The next request must hand those out first,
  // then 12 from the second block up to the length of 40, then one zero.
  std::vector<float> a = Pull(10);
  std::vector<float> b = Pull(31);
  EXPECT_EQ(a[9], 1.0f);
  EXPECT_EQ(b[0], 2.0f);
  EXPECT_EQ(b[17], 3.0f);   // sample 27
  EXPECT_EQ(b[18], -1.0f);  // second block
  EXPECT_EQ(b[29], -1.0f);  // sample 39, the last
  EXPECT_EQ(b[30], 0.0f);   // past the length of 40
  EXPECT_TRUE(node_->Done());
}

TEST_F(DecoderTest, XaLoopRestoresTheHistoryAtTheLoopStart) {
  // Block 0 raw (history 10, 20), block 1 predicts with filter 1 from block 0's end.
  std::vector<uint8_t> d = testkit::xaRawBlock(0, 0, std::vector<int16_t>(28, 64));
  for (int i = 0; i < 2; ++i) {
    std::vector<uint8_t> b = testkit::xaBlock(1, 12, std::vector<int>(28, 1));
    d.insert(d.end(), b.begin(), b.end());
  }
  // Raw blocks make the byte offsets of later blocks differ from (n / 28) x 15, so loop inside block 0.
  Make(10, snd::KIND_LOOPED, d, 84, 2, 30);
  std::vector<float> first = Pull(30);
  // Replays samples 2 to 29. The last two belong to block 1 and come out as 1 and 1 + 0.9375 =
  // 1.9375 only if it predicts from the zero history that block 0 leaves behind.
  std::vector<float> again = Pull(28);
  EXPECT_EQ(first[2], 64.0f);
  for (int i = 0; i < 28; ++i) EXPECT_FLOAT_EQ(again[i], first[2 + i]) << i;
}

// Bits of a speech stream header: reduced flag, threshold, first gain, gain ratio.
testkit::BitWriter speechHeader(int thresholdV) {
  testkit::BitWriter w;
  // The threshold field counts down from 32: a value of 0 gives 32 and 1 gives 31.
  w.bits(0, 1).bits(uint32_t(thresholdV), 4).bits(0, 4).bits(0, 6);
  return w;
}

TEST_F(DecoderTest, SpeechSimpleCodeWhenTheFirstIndexReachesTheThreshold) {
  testkit::BitWriter w = speechHeader(0);  // threshold 32
  w.bits(32, 6);  // first index 32: coefficient 0, not below the threshold
  for (int i = 0; i < 3; ++i) w.bits(32, 6);
  for (int i = 0; i < 8; ++i) w.bits(16, 5);  // table entry 32: 0
  for (int sf = 0; sf < 4; ++sf) {
    w.bits(108, 8).bits(0, 4).bits(0, 6);  // lag, no pitch gain, fixed gain 8
    if (sf == 0) w.code("11").code("10").code("0");
    // A subframe holds 108 samples and four of them make a frame of 432. The first subframe
    // already has three codes written, so 105 remain.
    int rest = sf == 0 ? 105 : 108;
    for (int i = 0; i < rest; ++i) w.code("0");
  }
  Make(4, snd::KIND_ONESHOT, w.bytes(), 432);
  std::vector<float> out = Pull(432);
  // With all coefficients and the pitch gain at zero, the output is just the coded pulse times the
  // fixed gain: code 11 is +2 and gives 2 x 8 = 16, code 10 is -2 and gives -16.
  EXPECT_FLOAT_EQ(out[0], 16.0f);
  EXPECT_FLOAT_EQ(out[1], -16.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  for (int i = 3; i < 432; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(DecoderTest, SpeechRunLengthCodeAndZeroRuns) {
  testkit::BitWriter w = speechHeader(1);  // threshold 31
  w.bits(0, 6);  // first index 0 (coefficient 0) is below the threshold: run-length code
  for (int i = 0; i < 3; ++i) w.bits(32, 6);
  for (int i = 0; i < 8; ++i) w.bits(16, 5);
  w.bits(108, 8).bits(0, 4).bits(0, 6);
  // state 0: +1, 0, -1, +2 (to state 1); state 1: +1 (to state 0); zero run of 7 + 3; state 0: -3.
  w.code("10").code("00").code("01").code("1101").code("011").code("11111111").bits(3, 6).code("11100");
  // The codes above cover 16 samples: five single values, a run of 7 + 3 = 10 zeros, and the -3.
  for (int i = 0; i < 108 - 16; ++i) w.code("00");
  for (int sf = 1; sf < 4; ++sf) {
    w.bits(108, 8).bits(0, 4).bits(0, 6);
    w.code("11111111").bits(63, 6);  // 70 zeros, cut at the subframe's end
    // 70 + 38 = 108, which fills the subframe exactly.
    for (int i = 0; i < 38; ++i) w.code("00");
  }
  Make(22, snd::KIND_ONESHOT, w.bytes(), 432);
  std::vector<float> out = Pull(432);
  const float expect[] = {8, 0, -8, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -24};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], expect[i]) << i;
  for (int i = 16; i < 432; ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(DecoderTest, SpeechLoopReplaysFromTheLoopStart) {
  testkit::BitWriter w = speechHeader(0);
  for (int frame = 0; frame < 2; ++frame) {
    w.bits(40, 6);  // a non-zero coefficient, so the filter state matters
    for (int i = 0; i < 3; ++i) w.bits(32, 6);
    for (int i = 0; i < 8; ++i) w.bits(16, 5);
    for (int sf = 0; sf < 4; ++sf) {
      // A non-zero pitch gain makes each subframe depend on earlier output too, so a jump back
      // that restored only the read position would give different samples.
      w.bits(30, 8).bits(9, 4).bits(3, 6);
      for (int i = 0; i < 108; ++i) w.code(i % 5 == 0 ? "11" : i % 7 == 0 ? "10" : "0");
    }
  }
  // The loop from 400 to 500 crosses the frame boundary at 432, so replaying it means decoding the
  // second frame again from the right bit position and state.
  Make(4, snd::KIND_LOOPED, w.bytes(), 864, 400, 500);
  std::vector<float> first = Pull(500);
  std::vector<float> again = Pull(100);
  for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(again[i], first[400 + i]) << i;
  // Keeps the comparison above from passing on two stretches of silence.
  EXPECT_NE(first[450], 0.0f);
}

TEST_F(DecoderTest, SpeechDataCutShortEndsTheSound) {
  testkit::BitWriter w = speechHeader(0);
  w.bits(32, 6).bits(5, 7);
  // The stream stops inside its first frame although ten frames are declared. Unlike short PCM or
  // XA data, this isn't refused at creation; it only shows while decoding, where the request is
  // filled with zeros and the sound ends.
  Make(4, snd::KIND_ONESHOT, w.bytes(), 4320);
  int r;
  std::vector<float> out = Pull(500, &r);
  EXPECT_EQ(r, 500);
  EXPECT_TRUE(node_->Done());
  for (float v : out) ASSERT_EQ(v, 0.0f);
}

TEST_F(DecoderTest, SilentFormatsEndAtOnce) {
  Make(16, snd::KIND_ONESHOT, {}, 100);
  int r;
  // Creation succeeds even without data, but the very first request already reports the end,
  // despite the declared length of 100.
  Pull(10, &r);
  EXPECT_LT(r, 0);
}

TEST_F(DecoderTest, StreamedPcmTakesQueuedBlocksAndWaitsWithout) {
  snd::VoiceQueue* q = snd::queue_create(4, 1);
  ASSERT_NE(q, nullptr);
  std::vector<uint8_t> a = testkit::pcm16({1, 2, 3}), b = testkit::pcm16({4, 5});
  snd::SourceSpec s{};
  s.format = 8;
  s.kind = snd::KIND_STREAMED;
  s.channels = 1;
  s.queue = q;
  int err;
  node_ = snd::source_create(s, &err);
  ASSERT_NE(node_, nullptr);
  std::vector<float> out(4);
  // Zero means wait for more data, unlike the negative result that marks the end of a one-shot
  // sound.
  EXPECT_EQ(node_->Process(out.data(), 4), 0);  // nothing queued yet
  snd::QueueBlock blk{};
  blk.frames = 3;
  blk.data[0] = a.data();
  blk.bytes[0] = uint32_t(a.size());
  ASSERT_TRUE(snd::queue_push(q, blk));
  blk.frames = 2;
  blk.data[0] = b.data();
  blk.bytes[0] = uint32_t(b.size());
  ASSERT_TRUE(snd::queue_push(q, blk));
  // A queue created with 4 entries holds 3, so this push takes the last place and the next one
  // fails.
  EXPECT_TRUE(snd::queue_push(q, blk));
  EXPECT_FALSE(snd::queue_push(q, blk));  // capacity - 1 entries at most
  // One request spans two queued blocks: three samples from the first and one from the second.
  EXPECT_EQ(node_->Process(out.data(), 4), 4);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
  snd::heap_delete(node_);
  // The node was created on this queue and is deleted before it. Clearing the pointer keeps
  // TearDown from deleting the node a second time.
  node_ = nullptr;
  snd::queue_destroy(q);
}

TEST_F(DecoderTest, StreamedXaBlocksCarryTheirHistory) {
  snd::VoiceQueue* q = snd::queue_create(4, 1);
  ASSERT_NE(q, nullptr);
  // Each block: s1 and s2 little-endian, then ADPCM blocks predicting from them.
  std::vector<uint8_t> a = {100, 0, 0, 0};
  // All nibbles are zero, so the output is pure prediction: 100 x 0.9375 = 93.75 for the first
  // block and 1000 x 0.9375 = 937.5 for the second. Had the first block's decayed history carried
  // over, sample 28 would be only about 15.
  std::vector<uint8_t> x = testkit::xaBlock(1, 12, std::vector<int>(28, 0));
  a.insert(a.end(), x.begin(), x.end());
  std::vector<uint8_t> b = {0xE8, 0x03, 0, 0};  // 1000
  b.insert(b.end(), x.begin(), x.end());
  snd::SourceSpec s{};
  s.format = 10;
  s.kind = snd::KIND_STREAMED;
  s.channels = 1;
  s.queue = q;
  int err;
  node_ = snd::source_create(s, &err);
  ASSERT_NE(node_, nullptr);
  snd::QueueBlock blk{};
  blk.frames = 28;
  blk.data[0] = a.data();
  blk.bytes[0] = uint32_t(a.size());
  snd::queue_push(q, blk);
  blk.data[0] = b.data();
  blk.bytes[0] = uint32_t(b.size());
  snd::queue_push(q, blk);
  std::vector<float> out = Pull(56);
  EXPECT_FLOAT_EQ(out[0], 93.75f);
  EXPECT_FLOAT_EQ(out[28], 937.5f);  // the second block starts from its own history
  snd::heap_delete(node_);
  node_ = nullptr;
  snd::queue_destroy(q);
}

}  // namespace
