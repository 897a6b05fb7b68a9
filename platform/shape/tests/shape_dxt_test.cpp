// Block compression: decoding rules and the encoder's exact cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/shape/shape.h"

namespace {

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A 4x4 block of B, G, R, A pixels from ARGB words.
std::vector<uint8_t> pixels(const std::vector<uint32_t>& argb) {
  std::vector<uint8_t> v(argb.size() * 4);
  memcpy(v.data(), argb.data(), v.size());
  return v;
}

void encode(const std::vector<uint32_t>& argb, uint8_t* block, int kind) {
  const auto px = pixels(argb);
  SHAPE_dxtencodeimage(px.data(), block, 4, 4, kind, 100);
}

std::vector<uint32_t> decode(const uint8_t* blocks, int kind, int w = 4, int h = 4) {
  std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEFu);
  SHAPE_dxtdecodeimage(reinterpret_cast<uint8_t*>(out.data()), h, blocks, kind, w);
  return out;
}

}  // namespace

TEST(ShapeDxt, TransparentBlock) {
  uint8_t b[8];
  encode(std::vector<uint32_t>(16, 0x10FFFFFFu), b, 1);
  EXPECT_EQ(u16(b), 0);
  EXPECT_EQ(u16(b + 2), 0x0821);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(b[i], 0xFF);
  for (uint32_t v : decode(b, 1)) EXPECT_EQ(v, 0u);
}

TEST(ShapeDxt, OneColourBlocks) {
  uint8_t b[8];
  encode(std::vector<uint32_t>(16, 0xFFFF0000u), b, 1);
  EXPECT_EQ(u16(b), 0xF800);
  EXPECT_EQ(u16(b + 2), 0);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(b[i], 0);
  for (uint32_t v : decode(b, 1)) EXPECT_EQ(v, 0xFFFF0000u);
  encode(std::vector<uint32_t>(16, 0xFF000000u), b, 1);  // black: c0 = c1, three-colour mode, still black
  EXPECT_EQ(u16(b), 0);
  EXPECT_EQ(u16(b + 2), 0);
  for (uint32_t v : decode(b, 1)) EXPECT_EQ(v, 0xFF000000u);
}

TEST(ShapeDxt, TwoColoursExact) {
  std::vector<uint32_t> in(16);
  // Colours that 5:6:5 holds exactly.
  for (int i = 0; i < 16; ++i) in[i] = (i % 3) ? 0xFF0800FFu : 0xFFFFFF00u;
  for (int kind : {1, 3, 5}) {
    uint8_t b[16];
    encode(in, b, kind);
    const uint8_t* c = kind == 1 ? b : b + 8;
    EXPECT_GT(u16(c), u16(c + 2)) << kind;
    const auto out = decode(b, kind);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(out[i], in[i]) << kind << " pixel " << i;
    }
  }
  // One transparent and one opaque colour.
  std::vector<uint32_t> t(16, 0xFF00FF00u);
  t[5] = 0;
  uint8_t b[8];
  encode(t, b, 1);
  EXPECT_EQ(u16(b), 0);
  EXPECT_EQ(u16(b + 2), 0x07E0);
  const auto out = decode(b, 1);
  EXPECT_EQ(out[5], 0u);
  EXPECT_EQ(out[0], 0xFF00FF00u);
}

TEST(ShapeDxt, InexactColoursAreRefined) {
  // A colour 5:6:5 cannot hold is met through the interpolated colours, nearer than the cut colour.
  std::vector<uint32_t> in(16, 0xFF7F3D9Au);
  uint8_t b[8];
  encode(in, b, 1);
  EXPECT_GT(u16(b), u16(b + 2));
  const auto out = decode(b, 1);
  for (int i = 0; i < 16; ++i) {
    for (int c = 0; c < 24; c += 8) EXPECT_NEAR(double((out[i] >> c) & 255), double((in[i] >> c) & 255), 2.0) << i;
  }
  // The cut colour alone would be off by several levels in red.
  EXPECT_GT(0x7Fu - (SHAPE_dxtexpand565(uint16_t((0x7F >> 3) << 11)) >> 16 & 255), 2u);
}

TEST(ShapeDxt, DecodeRules) {
  // c0 = c1: colour 2 equals both, colour 3 is transparent black, for every kind.
  const uint8_t colour[8] = {0x1F, 0x00, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};  // indices 0,1,2,3 per row
  uint8_t b3[16], b5[16];
  memset(b3, 0xFF, 8);
  memcpy(b3 + 8, colour, 8);
  b5[0] = b5[1] = 255;
  memset(b5 + 2, 0xFF, 6);  // codes 7 everywhere: would read 255 in six-value mode, but the level is opaque
  memcpy(b5 + 8, colour, 8);
  for (int kind : {1, 3, 5}) {
    const auto out = decode(kind == 1 ? colour : kind == 3 ? b3 : b5, kind);
    EXPECT_EQ(out[0], 0xFF0000FFu) << kind;
    EXPECT_EQ(out[2], 0xFF0000FFu) << kind;
    EXPECT_EQ(out[3], 0u) << kind;
  }
  // Four-colour mode uses 5/8 and 3/8.
  const uint8_t four[8] = {0x00, 0xF8, 0x00, 0x00, 0xE4, 0, 0, 0};
  const auto f = decode(four, 1);
  EXPECT_EQ(f[2], 0xFF9F0000u);  // 5 x 255 / 8
  EXPECT_EQ(f[3], 0xFF5F0000u);  // 3 x 255 / 8
  // Interpolated alpha, both modes.
  uint8_t a[16] = {200, 100, 0x88, 0xC6, 0xFA, 0, 0, 0};  // codes 0..7 along row 0 and the start of row 1
  uint8_t px[64] = {};
  SHAPE_dxtdecodealpha(px, 16, a, 5);
  const int want8[8] = {200, 100, 186, 171, 157, 143, 129, 114};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[4 * i + 3], want8[i]) << i;
  a[0] = 100;
  a[1] = 200;
  SHAPE_dxtdecodealpha(px, 16, a, 5);
  const int want6[8] = {100, 200, 120, 140, 160, 180, 0, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(px[4 * i + 3], want6[i]) << i;
  const uint8_t ex[8] = {0x10, 0x32, 0, 0, 0, 0, 0, 0xF0};
  SHAPE_dxtdecodealpha(px, 16, ex, 3);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 17);
  EXPECT_EQ(px[11], 34);
  EXPECT_EQ(px[48 + 15], 255);
}

TEST(ShapeDxt, SmallLevelWritesOnlyItsPixels) {
  const uint8_t colour[8] = {0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0};
  const auto out = decode(colour, 1, 2, 2);
  ASSERT_EQ(out.size(), 4u);
  for (uint32_t v : out) EXPECT_EQ(v, 0xFF0000FFu);
  // 6 x 5: edge blocks stay inside the level.
  std::vector<uint8_t> blocks(4 * 8, 0);
  for (int i = 0; i < 4; ++i) blocks[8 * i] = 0x1F;
  const auto e = decode(blocks.data(), 1, 6, 5);
  for (uint32_t v : e) EXPECT_EQ(v, 0xFF0000FFu);
}

TEST(ShapeDxt, AlphaKindsKeepAlpha) {
  std::vector<uint32_t> in(16);
  for (int i = 0; i < 16; ++i) in[i] = (uint32_t(i * 17) << 24) | 0x00406080u;
  uint8_t b[16];
  encode(in, b, 3);
  auto out = decode(b, 3);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i] >> 24, uint32_t(i * 17)) << i;
  encode(in, b, 5);
  out = decode(b, 5);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(double(out[i] >> 24), i * 17.0, 18.5) << i;
  EXPECT_FALSE(SHAPE_dxthasalpha(b, 0, 5));
  EXPECT_TRUE(SHAPE_dxthasalpha(b, 1, 5));
}

TEST(ShapeDxt, EncodeQualityOnGradient) {
  const int w = 32, h = 32;
  std::vector<uint32_t> img(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img[size_t(y) * w + x] = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(x * 4 + y) << 8 | 0x40;
  const auto px = pixels(img);
  std::vector<uint8_t> blocks(size_t(w / 4) * (h / 4) * 8);
  SHAPE_dxtencodeimage(px.data(), blocks.data(), w, h, 1, 100);
  const auto out = decode(blocks.data(), 1, w, h);
  double se = 0;
  for (size_t i = 0; i < img.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double((img[i] >> (8 * c)) & 255) - double((out[i] >> (8 * c)) & 255);
      se += d * d;
    }
  EXPECT_LT(std::sqrt(se / (img.size() * 3)), 3.0);
}

TEST(ShapeDxt, PackShapeKeepsStoredSize) {
  SHAPE* s = SHAPE_create(30, 30, 32, 0, 0, 0, 0, 64);
  ASSERT_NE(s, nullptr);
  SHAPE* d = SHAPE_dxtpack(s, 1, 100);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(SHAPE_type(d), 96);
  EXPECT_EQ(SHAPE_width(d), 30);
  EXPECT_EQ(SHAPE_recordsize(d), 16u + 8 * 8 * 8);
  EXPECT_NE(SHAPE_findattachment(d), nullptr);
  SHAPE_free(d);
  // Mip levels are packed one by one and decode again.
  SHAPE* m = SHAPE_create(16, 16, 32, 0, 4, 0, 0, 64);
  for (int l = 0; l <= 4; ++l)
    for (int y = 0; y < (16 >> l); ++y)
      for (int x = 0; x < (16 >> l); ++x) SHAPE_setpixel(m, x, y, l, 0xFF0000FFu);
  SHAPE* p = SHAPE_dxtpack(m, 5, 100);
  SHAPE* u = SHAPE_unpack(p);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(SHAPE_mipcount(u), 4);
  EXPECT_EQ(SHAPE_width(u), 16);
  for (int l = 0; l <= 4; ++l) EXPECT_EQ(SHAPE_getpixel(u, 0, 0, l), 0xFF0000FFu) << l;
  for (SHAPE* q : {s, m, p, u}) SHAPE_free(q);
}

namespace {

// Squared colour error of an encoded 4x4 block (kind 1) against its pixels, opaque pixels only.
uint64_t blockError(const std::vector<uint32_t>& in, const uint8_t* block) {
  const auto out = decode(block, 1);
  uint64_t se = 0;
  for (int i = 0; i < 16; ++i) {
    if ((in[i] >> 24) < 0x60) continue;
    for (int c = 0; c < 24; c += 8) {
      const int d = int((in[i] >> c) & 255) - int((out[i] >> c) & 255);
      se += uint64_t(d * d);
    }
  }
  return se;
}

// The least error any pair of the block's own 5:6:5 colours reaches in four-colour mode, every pixel
// taking its nearest decoded colour.
uint64_t bestOwnPairError(const std::vector<uint32_t>& in) {
  std::vector<uint16_t> own;
  for (uint32_t p : in) {
    const uint16_t c = uint16_t(((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31));
    bool seen = false;
    for (uint16_t o : own) seen |= o == c;
    if (!seen) own.push_back(c);
  }
  uint64_t best = UINT64_MAX;
  for (size_t i = 0; i < own.size(); ++i)
    for (size_t j = 0; j < own.size(); ++j) {
      if (own[i] <= own[j]) continue;
      // Row 0 takes indices 0, 1, 2, 3: its decoded pixels are the palette.
      const uint8_t b[8] = {uint8_t(own[i]), uint8_t(own[i] >> 8), uint8_t(own[j]), uint8_t(own[j] >> 8), 0xE4, 0, 0, 0};
      const auto pal = decode(b, 1);
      uint64_t se = 0;
      for (int p = 0; p < 16; ++p) {
        uint64_t near = UINT64_MAX;
        for (int k = 0; k < 4; ++k) {
          uint64_t d2 = 0;
          for (int c = 0; c < 24; c += 8) {
            const int d = int((in[p] >> c) & 255) - int((pal[k] >> c) & 255);
            d2 += uint64_t(d * d);
          }
          near = std::min(near, d2);
        }
        se += near;
      }
      best = std::min(best, se);
    }
  return best;
}

// Blocks of many colours along a random line with noise, from a fixed generator.
std::vector<uint32_t> lineBlock(std::mt19937& rng, int noise) {
  int from[3], to[3];
  for (int c = 0; c < 3; ++c) {
    from[c] = int(rng() % 256);
    to[c] = int(rng() % 256);
  }
  std::vector<uint32_t> in(16);
  for (int i = 0; i < 16; ++i) {
    const int t = int(rng() % 256);
    uint32_t p = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      int v = from[c] + (to[c] - from[c]) * t / 255 + (noise ? int(rng() % unsigned(2 * noise + 1)) - noise : 0);
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      p |= uint32_t(v) << (8 * c);
    }
    in[i] = p;
  }
  return in;
}

}  // namespace

TEST(ShapeDxt, ManyColoursFitNearlyAsWellAsTheirOwnPairs) {
  // Blocks of many colours are fitted along their principal axis instead of trying every pair of their
  // own colours; on colours spread over a whole line the pairs search is hard to beat, and the fit has
  // to stay close to it.
  std::mt19937 rng(77);
  uint64_t ours = 0, pairs = 0;
  for (int n = 0; n < 150; ++n) {
    const auto in = lineBlock(rng, n % 3 == 0 ? 0 : 12);
    uint8_t b[8];
    encode(in, b, 1);
    EXPECT_GT(u16(b), u16(b + 2)) << n;  // opaque: four-colour mode
    ours += blockError(in, b);
    pairs += bestOwnPairError(in);
  }
  EXPECT_LT(double(ours), 1.08 * double(pairs));
}

TEST(ShapeDxt, TransparentPixelsAmongManyColours) {
  std::mt19937 rng(5);
  for (int n = 0; n < 40; ++n) {
    auto in = lineBlock(rng, 20);
    for (int i = 0; i < 16; ++i)
      if (rng() % 4 == 0) in[i] = (in[i] & 0x00FFFFFFu) | (uint32_t(rng() % 0x60) << 24);  // transparent
    in[n % 16] |= 0xFF000000u;                                                                // one opaque at least
    uint8_t b[8];
    encode(in, b, 1);
    EXPECT_LE(u16(b), u16(b + 2)) << n;  // three-colour mode keeps the transparent index
    const auto out = decode(b, 1);
    uint64_t se = 0;
    int opaque = 0;
    for (int i = 0; i < 16; ++i) {
      if ((in[i] >> 24) < 0x60) {
        EXPECT_EQ(out[i], 0u) << n << " pixel " << i;
        continue;
      }
      EXPECT_EQ(out[i] >> 24, 255u) << n << " pixel " << i;
      ++opaque;
      for (int c = 0; c < 24; c += 8) {
        const int d = int((in[i] >> c) & 255) - int((out[i] >> c) & 255);
        se += uint64_t(d * d);
      }
    }
    // Three colours on a line with noise of +-20: well within 40 levels per channel on average.
    EXPECT_LT(std::sqrt(double(se) / (3.0 * opaque)), 40.0) << n;
  }
}

TEST(ShapeDxt, EdgeBlocksReadOnlyTheImage) {
  // 7 x 6: the right and bottom blocks are partial; the pixels sit in storage of exactly that size, so
  // a read beyond the image is caught by the address checker.
  const int w = 7, h = 6;
  std::mt19937 rng(9);
  for (int kind : {1, 3, 5}) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
      const uint32_t v = 40 + rng() % 160;
      px[i] = uint8_t(v);
      px[i + 1] = uint8_t(v / 2 + 30);
      px[i + 2] = uint8_t(255 - v);
      px[i + 3] = uint8_t(kind == 1 ? 255 : 100 + rng() % 156);
    }
    const int bytes = kind == 1 ? 8 : 16;
    std::vector<uint8_t> blocks(size_t((w + 3) / 4) * ((h + 3) / 4) * bytes);
    SHAPE_dxtencodeimage(px.data(), blocks.data(), w, h, kind, 100);
    const auto out = decode(blocks.data(), kind, w, h);
    double se = 0;
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 4; ++c) {
        const double d = double(px[4 * size_t(i) + c]) - double((out[size_t(i)] >> (8 * c)) & 255);
        se += d * d;
      }
    EXPECT_LT(std::sqrt(se / (w * h * 4)), 12.0) << kind;
  }
}

TEST(ShapeDxt, QualityOnlyMattersForBlocksOfManyColours) {
  // The early stop needs more distinct colours than the colour-count limit (9 at quality 25), so
  // blocks of fewer encode the same at quality 25 as at 100; noisy blocks of 16 may differ.
  const int w = 32, h = 32;
  std::mt19937 rng(3);
  std::vector<uint8_t> few(size_t(w) * h * 4), many(few.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &few[(size_t(y) * w + x) * 4];
      const int k = int(rng() % 6);  // six colours per block at most
      p[0] = uint8_t(8 * (x / 4) + 40 * k);
      p[1] = uint8_t(200 - 16 * (y / 4) - 20 * k);
      p[2] = uint8_t(30 + 33 * k);
      p[3] = 255;
      uint8_t* q = &many[(size_t(y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(rng() % 256);
      q[3] = 255;
    }
  std::vector<uint8_t> a(size_t(w / 4) * (h / 4) * 8), b(a.size());
  SHAPE_dxtencodeimage(few.data(), a.data(), w, h, 1, 100);
  SHAPE_dxtencodeimage(few.data(), b.data(), w, h, 1, 25);
  EXPECT_EQ(a, b);
  // Noisy blocks: quality 25 may stop early but never does better overall.
  SHAPE_dxtencodeimage(many.data(), a.data(), w, h, 1, 100);
  SHAPE_dxtencodeimage(many.data(), b.data(), w, h, 1, 25);
  auto error = [&](const std::vector<uint8_t>& blocks) {
    const auto out = decode(blocks.data(), 1, w, h);
    double se = 0;
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) {
        const double d = double(many[4 * size_t(i) + c]) - double((out[size_t(i)] >> (8 * c)) & 255);
        se += d * d;
      }
    return se;
  };
  EXPECT_LE(error(a), error(b));
}

namespace {

// Root-mean-square colour error of an opaque kind-1 level decoded the way graphics cards do: thirds
// for four-colour blocks, halves for three-colour ones.
double thirdsError(const std::vector<uint8_t>& px, const std::vector<uint8_t>& blocks, int w, int h) {
  double se = 0;
  for (int by = 0; by < h; by += 4)
    for (int bx = 0; bx < w; bx += 4) {
      const uint8_t* b = &blocks[(size_t(by / 4) * (w / 4) + bx / 4) * 8];
      const uint16_t c0 = u16(b), c1 = u16(b + 2);
      const uint32_t e0 = SHAPE_dxtexpand565(c0), e1 = SHAPE_dxtexpand565(c1);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          const int index = (b[4 + y] >> (2 * x)) & 3;
          for (int k = 0; k < 3; ++k) {
            const int p = int((e0 >> (8 * k)) & 255), q = int((e1 >> (8 * k)) & 255);
            const int v = index == 0 ? p : index == 1 ? q
                        : c0 > c1 ? (index == 2 ? (2 * p + q) / 3 : (p + 2 * q) / 3)
                                  : (index == 2 ? (p + q) / 2 : 0);
            const double d = double(px[(size_t(by + y) * w + bx + x) * 4 + k]) - v;
            se += d * d;
          }
        }
    }
  return std::sqrt(se / (double(w) * h * 3));
}

}  // namespace

TEST(ShapeDxt, SmoothGradientsSuitBothDecoders) {
  // A gradient slow enough that most blocks hold one or two 5:6:5 colours: they are met by mixing a
  // pair, and a mix tuned to the library's 5/8 alone lands off under the cards' thirds.
  const int w = 128, h = 128;
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(40 + (x + y) / 4);
      p[1] = uint8_t(90 + y / 2);
      p[2] = uint8_t(150 + x / 2);
      p[3] = 255;
    }
  std::vector<uint8_t> blocks(size_t(w / 4) * (h / 4) * 8);
  SHAPE_dxtencodeimage(px.data(), blocks.data(), w, h, 1, 100);
  std::vector<uint8_t> own(px.size());
  SHAPE_dxtdecodeimage(own.data(), h, blocks.data(), 1, w);
  double se = 0;
  for (size_t i = 0; i < px.size(); ++i)
    if (i % 4 != 3) se += (double(px[i]) - own[i]) * (double(px[i]) - own[i]);
  const double ownError = std::sqrt(se / (double(w) * h * 3)), commonError = thirdsError(px, blocks, w, h);
  // A fit to the library's decoder alone gives about 0.85 here and 1.2 under thirds.
  EXPECT_LT(ownError, 0.95);
  EXPECT_LT(commonError, 1.05);
}

TEST(ShapeDxt, RepeatedBlocksEncodeAsOnTheirOwn) {
  // A level's encoder reuses what it found for blocks of one colour and of two colours in the same
  // numbers; every block must come out as SHAPE_dxtencodeblock makes it alone.
  const int w = 64, h = 64;
  std::mt19937 rng(9);
  static const uint32_t kColours[4] = {0xFFC81E1Eu, 0xFF1E3C96u, 0x40F0D000u, 0xFF7F3D9Au};
  std::vector<uint32_t> img(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int area = (x / 16 + y / 16) % 4;
      uint32_t c = kColours[area];
      if ((x + 2 * y) % 13 == 0) c = kColours[(area + 1) % 4];  // two colours in varying numbers
      if (y >= 48) c = 0xFF000000u | (rng() & 0xFFFFFFu);
      img[size_t(y) * w + x] = c;
    }
  const auto px = pixels(img);
  for (int quality : {100, 25})
    for (int kind : {1, 3, 5}) {
      const int bytes = kind == 1 ? 8 : 16;
      std::vector<uint8_t> whole(size_t(w / 4) * (h / 4) * bytes), alone(bytes);
      SHAPE_dxtencodeimage(px.data(), whole.data(), w, h, kind, quality);
      const int countLimit = quality == 100 ? 15 : 9;
      for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx) {
          SHAPE_dxtencodeblock(&px[(size_t(by) * 4 * w + bx * 4) * 4], alone.data(), w, 4, 4, kind,
                               uint32_t(quality) * 104857u, countLimit, uint32_t(100 - quality) * 200u);
          ASSERT_TRUE(std::equal(alone.begin(), alone.end(), whole.begin() + (size_t(by) * (w / 4) + bx) * bytes))
              << "kind " << kind << " quality " << quality << " block " << bx << "," << by;
        }
    }
}
