/*
 * Checks the JVX decoder from its tables and arithmetic up to whole streams. Tests write bits with
 * JvxBits or encode a JvxImage, wrap them as a chunk, and let a Feed pass the chunks to the codec
 * driver, whose GetFrame returns the planes to compare. Chunk kind 'k' is a key frame, 'm' a
 * predicted frame that later frames build on, and 'e' a disposable one. A frame's pixels have to
 * be copied before it is released, and frames have to be released before more are requested,
 * because the picture pool is small.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <cstdio>

#include "platform/core/sys.h"
#include "testkit/jvx_writer.h"
#include "video/tests/feed.h"
#include "video/jvx.h"

namespace {

using testkit::JvxBits;
using testkit::JvxImage;
using Bytes = std::vector<uint8_t>;
using videotest::Feed;

// The memory hooks are installed for the fixture's whole life, so every Feed, codec and frame made
// in a test body is gone before they are removed.
class Jvx : public ::testing::Test {
 protected:
  videotest::HookScope hooks_;
};

// A 16 x 16 frame whose six blocks are each coded by `block`.
template <class F>
Bytes oneMacroblock(char kind, F block, int q = 4) {
  // Blocks 0 to 3 are the luma quarters (top left, top right, bottom left, bottom right), 4 is
  // plane 1 and 5 is plane 2. No mode bits are written, so a callback for a predicted frame has to
  // write them itself.
  JvxBits bits;
  for (int b = 0; b < 6; ++b) block(bits, b);
  return testkit::jvx_chunk(kind, 16, 16, q, bits.bytes());
}

// Copies row by row because a plane's stride may exceed its width; the result has no padding and
// stays valid after the frame is released. Width and height are taken to be even.
JvxImage picture(const FRAME* f) {
  JvxImage im(f->width, f->height);
  for (int r = 0; r < f->height; ++r) memcpy(&im.y[size_t(r) * f->width], f->plane[0] + r * f->stride[0], size_t(f->width));
  for (int r = 0; r < f->height / 2; ++r) {
    memcpy(&im.u[size_t(r) * (f->width / 2)], f->plane[1] + r * f->stride[1], size_t(f->width / 2));
    memcpy(&im.v[size_t(r) * (f->width / 2)], f->plane[2] + r * f->stride[2], size_t(f->width / 2));
  }
  return im;
}

// Largest difference between two samples. The loop follows a's length, so b must be at least as
// long; two empty inputs give 0.
int maxDiff(const Bytes& a, const Bytes& b) {
  int m = 0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

TEST_F(Jvx, CodeTableIsPrefixFree) {
  int count = 0;
  const JVX_CODE* codes = JVX_codes(&count);
  // The escape 000001 and the code 10 are not in JVX_codes, but they share its bitstream, so they
  // join the check by hand.
  std::vector<std::string> all = {"10", "000001"};
  for (int i = 0; i < count; ++i) {
    std::string s;
    // A code's bits are right-aligned in the word and sent highest first, so the string is built
    // from bit length - 1 down to 0.
    for (int k = codes[i].length - 1; k >= 0; --k) s += char('0' + ((codes[i].bits >> k) & 1));
    all.push_back(s);
  }
  // Both orders of each pair are tried, so a duplicate code fails as well as a shorter one that
  // begins a longer one.
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = 0; j < all.size(); ++j) {
      if (i != j) {
        EXPECT_NE(all[j].compare(0, all[i].size(), all[i]), 0) << all[i] << " prefixes " << all[j];
      }
    }
  }
  EXPECT_EQ(count, 111);
}

TEST_F(Jvx, SmallValues) {
  struct Case {
    uint32_t bits;
    int value;
  } cases[] = {{0x0u << 31, 0}, {0x20u << 26, 1}, {0x3Fu << 26, -1}, {0x2Fu << 26, 16}, {0x30u << 26, -16}};
  // The code starts at the word's top bit. A 0 bit alone means 0; a 1 is followed by five two's
  // complement bits, where values from 0 up are raised by one since 0 has its own code: 01111 is
  // 15 and gives 16, 10000 gives -16.
  for (const Case& c : cases) EXPECT_EQ(JVX_readsmall(c.bits, nullptr), c.value) << std::hex << c.bits;
}

TEST_F(Jvx, DequantAndFrameRate) {
  int32_t d[64];
  JVX_dequant(1, d);
  // Factors are 16.16 fixed point, so 65536 is 1.0 and the DC value passes unscaled. The last
  // factor, 107619 * 83 / 8 = 1116547.1, is cut to a whole number.
  EXPECT_EQ(d[0], 65536);
  EXPECT_EQ(d[1], 11812);    // 5906 * 16 / 8
  EXPECT_EQ(d[63], 1116547);  // 107619 * 83 / 8
  JVX_dequant(3, d);
  EXPECT_EQ(d[1], 35436);
  EXPECT_EQ(JVX_scanorder()[1], 8) << "the second zig-zag position (row 0, column 1) is stored transposed";
  EXPECT_EQ(JVX_scanorder()[2], 1);

  // The codec is attached when the first chunk is taken, so a frame is fetched before the rate is
  // read. The 25 is the writer's default, as no rate is passed here.
  Feed feed({oneMacroblock('k', [](JvxBits& b, int) { b.dc(0); b.endOfBlock(); })});
  ASSERT_NE(feed.driver().GetFrame(0), nullptr);
  EXPECT_FLOAT_EQ(feed.driver().FrameRate(), 25.0f);
}

TEST_F(Jvx, InverseTransformMatchesTheDirectSum) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-40 * 65536, 40 * 65536);
  const double pi = 3.14159265358979323846;
  // Weight of coefficient k at sample n in the reference sum. The factor 2 * cos(k * pi / 16)
  // belongs to the scaling JVX_idct expects of its input, so this is not the plain cosine basis.
  auto w = [pi](int k, int n) { return k == 0 ? 1.0 : 2 * std::cos(k * pi / 16) * std::cos((2 * n + 1) * k * pi / 16); };
  for (int round = 0; round < 20; ++round) {
    // About a third of the coefficients are non-zero, and they shrink with their index, within
    // 40.0 / (1 + j) in 16.16.
    int64_t in[64] = {};
    for (int j = 0; j < 64; ++j)
      if (rng() % 3 == 0) in[j] = coef(rng) / (1 + j);
    int32_t out[64];
    JVX_idct(in, out);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        double s = 0;
        // The input is stored transposed: the index's upper three bits go with x and the lower
        // three with y, while the output is in ordinary row order.
        for (int j = 0; j < 64; ++j) s += in[j] / 65536.0 * w(j >> 3, x) * w(j & 7, y);
        // The transform returns whole numbers, so it may differ from the exact sum by about one.
        EXPECT_NEAR(out[y * 8 + x], s, 1.01) << round << " " << x << "," << y;
      }
  }
}

TEST_F(Jvx, DcOnlyBlockFillsWithItsValue) {
  // Samples are the DC value plus 128: 0x10 gives 144 in the first five blocks, and -100 gives 28
  // in the last, which is plane 2.
  Feed feed({oneMacroblock('k', [](JvxBits& b, int k) { b.dc(k == 5 ? -100 : 0x10); b.endOfBlock(); })});
  FRAME* f = feed.driver().GetFrame(0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, FRAME_KIND_JVX);
  EXPECT_EQ(SHAPE_type(f->shape), 0x6C);
  EXPECT_EQ(SHAPE_width(f->shape), 16);
  for (int i = 0; i < 16 * 16; ++i) ASSERT_EQ(f->plane[0][i], 144);
  EXPECT_EQ(f->plane[1][63], 144);
  EXPECT_EQ(f->plane[2][0], 28);
}

// Hand-written codes decode to the same block as the escape form of the same run and level.
TEST_F(Jvx, TableCodesAgreeWithTheirEscapes) {
  // The strings leave out the sign, which follows as one bit, 1 for negative. Run counts the
  // positions skipped: "011" has run 1, so its level 1 lands on zig-zag position 2.
  struct Case {
    const char* bits;
    int run, level;
  } cases[] = {{"11", 0, 1},          {"011", 1, 1},          {"0100", 0, 2},           {"00101", 0, 3},
               {"0000110", 0, 4},     {"00100110", 0, 5},     {"0000001010", 0, 7},     {"000000011101", 0, 8},
               {"000000011111", 17, 1}, {"0000000011010", 0, 12}, {"00000000011111", 0, 16},
               {"000000000011000", 0, 32}, {"0000000000010011", 1, 15}, {"0000000000011111", 27, 1}};
  for (const Case& c : cases) {
    for (int sign : {0, 1}) {
      Bytes table = oneMacroblock('k', [&](JvxBits& b, int) {
        b.dc(3);
        b.put(c.bits);
        b.put(uint32_t(sign), 1);
        b.endOfBlock();
      });
      Bytes escape = oneMacroblock('k', [&](JvxBits& b, int) {
        b.dc(3);
        b.escape(c.run, sign ? -c.level : c.level);
        b.endOfBlock();
      });
      Feed a({table}), e({escape});
      FRAME* fa = a.driver().GetFrame(0);
      FRAME* fe = e.driver().GetFrame(0);
      ASSERT_TRUE(fa && fe) << c.bits;
      // One comparison covers all three planes, 256 + 64 + 64 bytes, which relies on a 16 x 16
      // frame keeping them back to back.
      EXPECT_EQ(memcmp(fa->plane[0], fe->plane[0], 16 * 16 * 3 / 2), 0) << c.bits << " sign " << sign;
      bool changed = false;
      // 131 is the DC value 3 plus 128. Without this check two decodings that both dropped the
      // coefficient would pass as equal.
      for (int i = 0; i < 256; ++i) changed |= fa->plane[0][i] != 131;
      EXPECT_TRUE(changed) << c.bits << ": the coefficient changed the block";
    }
  }
}

TEST_F(Jvx, EscapeGivesLevelAndRun) {
  // 000001 1111111111 000010: level -1 at run 2, that is zig-zag position 3.
  Bytes chunk = oneMacroblock('k', [](JvxBits& b, int) {
    b.dc(0);
    b.put("000001 1111111111 000010");
    b.endOfBlock();
  }, 2);
  Feed feed({chunk});
  FRAME* f = feed.driver().GetFrame(0);
  ASSERT_NE(f, nullptr);
  int32_t dq[64];
  JVX_dequant(2, dq);
  int64_t in[64] = {};
  // The factor table is indexed by the stored, transposed position, the same index that places the
  // coefficient in the block.
  in[JVX_scanorder()[3]] = -int64_t(dq[JVX_scanorder()[3]]);
  EXPECT_EQ(JVX_scanorder()[3], 2) << "row 2, column 0 of the scan, stored transposed";
  int32_t expect[64];
  JVX_idct(in, expect);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(f->plane[0][y * 16 + x], std::clamp(expect[y * 8 + x], -128, 127) + 128);
}

TEST_F(Jvx, EncodedPicturesDecodeClosely) {
  const JvxImage key = JvxImage::pattern(64, 48, 4);
  const JvxImage next = JvxImage::pattern(64, 48, 6);
  Bytes k = testkit::jvx_encode_key(key, 2);
  Feed first({k});
  FRAME* fk = first.driver().GetFrame(0);
  ASSERT_NE(fk, nullptr);
  // The next picture is encoded against the decoded key frame, not the original, because the
  // decoder predicts from what it decoded itself. Otherwise the key frame's coding loss would add
  // to the measured error.
  const JvxImage decodedKey = picture(fk);
  EXPECT_LE(maxDiff(decodedKey.y, key.y), 12);
  EXPECT_LE(maxDiff(decodedKey.u, key.u), 6);

  Bytes m = testkit::jvx_encode_predicted('m', next, decodedKey, 2);
  Feed feed({k, m});
  FRAME* a = feed.driver().GetFrame(0);
  ASSERT_NE(a, nullptr);
  feed.driver().ReleaseFrame(a);
  FRAME* b = feed.driver().GetFrame(1);
  ASSERT_NE(b, nullptr);
  EXPECT_LE(maxDiff(picture(b).y, next.y), 16);
  EXPECT_LT(m.size(), k.size()) << "the moved picture is mostly predicted";
}

TEST_F(Jvx, ZeroVectorMacroblockCopiesTheReference) {
  const JvxImage key = JvxImage::pattern(32, 32, 3);
  Bytes k = testkit::jvx_encode_key(key, 3);
  JvxBits bits;
  for (int mb = 0; mb < 4; ++mb) {
    // After the 1 bit come the vector's two components and then one brightness offset for each of
    // the six blocks.
    bits.put(1, 1);  // all six blocks predicted
    bits.small(0);
    bits.small(0);
    for (int b = 0; b < 6; ++b) bits.small(0);
  }
  Bytes e = testkit::jvx_chunk('e', 32, 32, 3, bits.bytes());
  Feed feed({k, e});
  FRAME* fk = feed.driver().GetFrame(0);
  ASSERT_NE(fk, nullptr);
  const JvxImage ref = picture(fk);
  feed.driver().ReleaseFrame(fk);
  FRAME* fe = feed.driver().GetFrame(1);
  ASSERT_NE(fe, nullptr);
  // The caller has released the key frame, but the codec still holds it as its reference, so the
  // new picture has to go into another buffer.
  EXPECT_NE(fe, fk);
  const JvxImage got = picture(fe);
  EXPECT_EQ(got.y, ref.y);
  EXPECT_EQ(got.u, ref.u);
  EXPECT_EQ(got.v, ref.v);
}

TEST_F(Jvx, PredictedBlocksMoveAndOffset) {
  // Reference: a DC-coded key frame with distinct quarter values; then a predicted frame whose single
  // macroblock of a 32 x 16 picture takes the mask form with a vector of (16, 0) for the top-left luma
  // block only, brightened by 2 x 5, and vectors that leave the picture pulled back inside it.
  JvxBits kb;
  // One row per macroblock, in block order: four luma quarters, then the two chroma blocks. All
  // are distinct within a plane, so a sample shows which block it was copied from.
  const int dc[2][6] = {{-60, -40, -20, 0, 10, 20}, {40, 50, 60, 70, -10, -20}};
  for (int mb = 0; mb < 2; ++mb)
    for (int b = 0; b < 6; ++b) {
      kb.dc(dc[mb][b]);
      kb.endOfBlock();
    }
  JvxBits pb;
  pb.put(0x41, 8);  // 01 000001: block 0 predicted
  pb.small(16);
  pb.small(0);
  pb.small(5);
  // The five blocks outside the mask are coded on their own with DC 0 and so come out as 128,
  // whatever the reference holds.
  for (int b = 1; b < 6; ++b) {
    pb.dc(0);
    pb.endOfBlock();
  }
  pb.put(1, 1);  // all predicted, vector (16, 16) leaves the picture: clamped to (16, 0)
  // From the macroblock's own corner (16, 0) this vector points at (32, 16). A 16 x 16 source has
  // to lie within the 32 x 16 picture, so its corner goes back to (16, 0).
  pb.small(16);
  pb.small(16);
  for (int b = 0; b < 6; ++b) pb.small(0);
  Feed feed({testkit::jvx_chunk('k', 32, 16, 1, kb.bytes()), testkit::jvx_chunk('m', 32, 16, 1, pb.bytes())});
  FRAME* k = feed.driver().GetFrame(0);
  ASSERT_NE(k, nullptr);
  feed.driver().ReleaseFrame(k);
  FRAME* m = feed.driver().GetFrame(1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->plane[0][0], 40 + 128 + 10) << "top-left block from the second macroblock, +2c";
  EXPECT_EQ(m->plane[0][8], 128);
  EXPECT_EQ(m->plane[0][16], 40 + 128) << "second macroblock copies itself after clamping";
  // Column 24 of row 8, in the second macroblock's bottom right luma block, coded with DC 70.
  EXPECT_EQ(m->plane[0][16 + 8 * 32 + 8], 70 + 128);
  EXPECT_EQ(m->plane[1][8], -10 + 128);
}

TEST_F(Jvx, ReferencesPoolAndCatchingUp) {
  const JvxImage im = JvxImage::pattern(32, 32, 0);
  Bytes k = testkit::jvx_encode_key(im, 4);
  JvxBits same;
  for (int mb = 0; mb < 4; ++mb) {
    same.put(1, 1);
    same.small(0);
    same.small(0);
    for (int b = 0; b < 6; ++b) same.small(0);
  }
  Bytes m = testkit::jvx_chunk('m', 32, 32, 4, same.bytes());
  Bytes e = testkit::jvx_chunk('e', 32, 32, 4, same.bytes());
  // 0 k, 1 e, 2 m, 3 e, 4 e, 5 m, 6 k, 7 e
  Feed feed({k, e, m, e, e, m, k, e});
  CODEC_DRIVER& d = feed.driver();
  FRAME* f0 = d.GetFrame(0);
  ASSERT_NE(f0, nullptr);
  EXPECT_EQ(f0->refCount, 2) << "a key frame is also the codec's reference";
  d.ReleaseFrame(f0);
  EXPECT_EQ(f0->refCount, 1);
  FRAME* f1 = d.GetFrame(1);
  EXPECT_EQ(f1->refCount, 1) << "a disposable frame belongs to the caller alone";
  d.ReleaseFrame(f1);
  d.ReleaseFrame(f1);  // a second release is ignored
  // Asking for frame 4 with two chunks read: m = 1, so the next chunk (2, 'm') is decoded anyway.
  FRAME* f2 = d.GetFrame(4);
  ASSERT_NE(f2, nullptr);
  // FramesRead counts chunks taken, not the frame number asked for: 0, 1 and 2 make three.
  EXPECT_EQ(d.FramesRead(), 3);
  d.ReleaseFrame(f2);
  // Frame 6 with four read after taking chunk 3: m = 2, the disposable chunks 3 and 4 are dropped and
  // 5 ('m') decoded.
  FRAME* f5 = d.GetFrame(6);
  ASSERT_NE(f5, nullptr);
  EXPECT_EQ(d.FramesRead(), 6);
  d.ReleaseFrame(f5);
  // The previous request for 6 ended on chunk 5, so asking for 6 again takes the next chunk, the
  // key frame.
  FRAME* f6 = d.GetFrame(6);
  ASSERT_NE(f6, nullptr);
  d.ReleaseFrame(f6);
  FRAME* f7 = d.GetFrame(7);
  ASSERT_NE(f7, nullptr);
  d.ReleaseFrame(f7);
  EXPECT_EQ(d.GetFrame(8), nullptr) << "end of stream";
  EXPECT_EQ(feed.outstanding(), 0) << "every chunk was given back";
}

TEST_F(Jvx, FarBehindSkipsToTheNextKeyFrame) {
  const JvxImage im = JvxImage::pattern(16, 16, 0);
  Bytes k = testkit::jvx_encode_key(im, 4);
  Bytes m = testkit::jvx_encode_predicted('m', im, im, 4);
  Feed feed({k, m, m, m, m, m, k, m});
  CODEC_DRIVER& d = feed.driver();
  d.ReleaseFrame(d.GetFrame(0));
  // Taking chunk 1 makes two read, which leaves 10 - 2 = 8. That far behind even 'm' chunks are
  // passed over; decoding can resume only at a key frame, since it needs no reference.
  FRAME* f = d.GetFrame(10);  // m = 8 behind
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(d.FramesRead(), 7) << "chunks 1 to 5 passed over, the key frame 6 decoded";
  EXPECT_EQ(static_cast<JVX_CODEC_INTERNAL*>(d.Codec())->SkippedChunks(), 5);
}

TEST_F(Jvx, CorruptFramesAreRefusedWithoutReadingPastTheChunk) {
  const JvxImage im = JvxImage::pattern(32, 32, 2);
  Bytes k = testkit::jvx_encode_key(im, 2);
  Bytes cut = k;
  // Keeps the header and a third of the bits, so the chunk looks valid until the decoder runs out
  // of data.
  cut.resize(JVX_HEADER_SIZE + (k.size() - JVX_HEADER_SIZE) / 3);  // bitstream ends early
  Bytes runaway = oneMacroblock('k', [](JvxBits& b, int) {
    b.dc(0);
    // DC is position 0, so a run of 40 puts this coefficient on 41, still inside the 64; only the
    // next one leaves the block.
    b.escape(40, 1);
    b.escape(40, 1);  // position 82: past the block
    b.endOfBlock();
  });
  Bytes badCode = oneMacroblock('k', [](JvxBits& b, int) {
    b.dc(0);
    b.put("0000000000000001");  // no such code
  });
  Bytes m = testkit::jvx_encode_predicted('m', im, im, 2);
  for (const Bytes& bad : {cut, runaway, badCode}) {
    // The bad key frame and the predicted frame that depends on it are passed over.
    const int w = bad == cut ? 32 : 16;
    // The three chunks of a feed share one picture size: 32 x 32 for the cut frame, 16 x 16 for
    // the others.
    Bytes good = w == 32 ? k : oneMacroblock('k', [](JvxBits& b, int) { b.dc(1); b.endOfBlock(); });
    Bytes pm = w == 32 ? m : oneMacroblock('m', [](JvxBits& b, int) { b.put(0, 2); for (int i = 0; i < 6; ++i) { b.dc(0); b.endOfBlock(); } });
    Feed feed({bad, pm, good});
    FRAME* f = feed.driver().GetFrame(0);
    ASSERT_NE(f, nullptr);
    // A single GetFrame went through all three chunks. Only the bad key frame counts as corrupt,
    // and a count of 2 shows the good one became the codec's reference.
    EXPECT_EQ(feed.driver().FramesRead(), 3);
    EXPECT_EQ(static_cast<JVX_CODEC_INTERNAL*>(feed.driver().Codec())->CorruptFrames(), 1);
    EXPECT_EQ(f->refCount, 2);
    feed.driver().ReleaseFrame(f);
    EXPECT_EQ(feed.driver().GetFrame(1), nullptr);
  }
}

TEST_F(Jvx, UnusableFirstChunkGivesNoFrames) {
  // A width of 24 is not a whole number of 16-pixel macroblocks; the next chunk has a usable size
  // but a frame rate of 0.
  Bytes odd = testkit::jvx_chunk('k', 24, 16, 2, Bytes(64, 0));
  Bytes zeroRate = testkit::jvx_chunk('k', 16, 16, 2, Bytes(64, 0), 0);
  Bytes tiny(10, 'J');
  for (const Bytes& c : {odd, zeroRate}) {
    // The chunk is fed twice to show that a later one does not revive the stream, and that both
    // are given back.
    Feed feed({c, c});
    EXPECT_EQ(feed.driver().GetFrame(0), nullptr);
    EXPECT_EQ(feed.driver().GetFrame(1), nullptr);
    EXPECT_EQ(feed.outstanding(), 0);
  }
  Feed shortChunk({tiny});
  EXPECT_EQ(shortChunk.driver().GetFrame(0), nullptr);
}

TEST_F(Jvx, HoldingEveryFrameIsFatal) {
  const JvxImage im = JvxImage::pattern(16, 16, 0);
  Bytes k = testkit::jvx_encode_key(im, 4);
  Bytes e = testkit::jvx_encode_predicted('e', im, im, 4);
  // The statement runs in a child process, so the fatal hook and the frames kept there do not
  // reach other tests.
  EXPECT_DEATH(
      {
        SYS_setfatalhook([](const char* message) {
          // The expected text is matched against the child's stderr, so the message goes there
          // before _exit ends the process without running destructors.
          fputs(message, stderr);
          _exit(SYS_ERROR_EXITCODE);
        });
        Feed feed({k, e, e});
        feed.driver().GetFrame(0);  // the caller keeps it; the codec keeps it as reference
        feed.driver().GetFrame(1);  // takes the last free picture
        feed.driver().GetFrame(2);
      },
      "JVX_CODEC_INTERNAL::CreateB\\(\\) out of frames");
}

}  // namespace
