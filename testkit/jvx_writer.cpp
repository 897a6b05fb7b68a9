/*
 * Encodes small pictures into JVX chunks and wraps payloads in movie chunks. JvxBits gathers the
 * bitstream; the key encoder codes each block from its samples, while the predicted encoder first
 * searches a reference image for a match and codes just the blocks that match badly. Codes, scan
 * order and dequantisation factors come from video/jvx.h, so the stream follows the same tables.
 * The finished bits go through jvx_chunk, which adds the header.
 */
#include "testkit/jvx_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "video/jvx.h"

namespace testkit {

// Bits go in highest first, filling 16-bit words from the top, and each word is stored low byte
// first. A single 1 bit put into an empty stream therefore gives the bytes 00 80.
void JvxBits::put(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // A fresh word starts as zeros, so zero bits just advance the count and the unused tail of the
    // last word stays zero.
    if (count_ % 16 == 0) bits_.insert(bits_.end(), {0, 0});
    if ((bits >> i) & 1) {
      const size_t word = count_ / 16, bit = 15 - count_ % 16;
      bits_[word * 2 + (bit >= 8 ? 1 : 0)] |= uint8_t(1u << (bit & 7));
    }
    ++count_;
  }
}

// Characters other than 0 and 1 are skipped, so spaces can be used to group the bits.
void JvxBits::put(const std::string& text) {
  for (char c : text)
    if (c == '0' || c == '1') put(c == '1', 1);
}

// Zero is the single bit 0. Otherwise a 1, a sign bit and four bits follow: 1 is 100000, 16 is
// 101111, -16 is 110000 and -1 is 111111.
void JvxBits::small(int value) {
  if (value < -16 || value > 16) throw std::invalid_argument("small value out of range");
  if (value == 0) put(0, 1);
  else if (value > 0) put(0x20 | (value - 1), 6);
  else put(0x30 | (value + 16), 6);
}

void JvxBits::dc(int value) { put(uint32_t(value) & 0xFF, 8); }

// The table is searched by magnitude and the sign follows as one bit, 1 for negative. Pairs of run
// and level that have no code go out through escape.
void JvxBits::coefficient(int run, int level) {
  int count = 0;
  const JVX_CODE* codes = JVX_codes(&count);
  for (int i = 0; i < count; ++i) {
    if (codes[i].run == run && codes[i].level == std::abs(level)) {
      put(codes[i].bits, codes[i].length);
      put(level < 0, 1);
      return;
    }
  }
  escape(run, level);
}

// The level is written in 10-bit two's complement, so -1 becomes 0x3FF and no sign bit follows.
// The run must be below 64 to fit its 6 bits.
void JvxBits::escape(int run, int level) {
  put(JVX_ESCAPE_BITS, JVX_ESCAPE_LENGTH);
  put(uint32_t(level) & 0x3FF, 10);
  put(uint32_t(run), 6);
}

void JvxBits::endOfBlock() { put(JVX_EOB_BITS, JVX_EOB_LENGTH); }

std::vector<uint8_t> JvxBits::bytes() const { return bits_; }

// The chroma planes have half the width and height, rounded down.
JvxImage::JvxImage(int w, int h, uint8_t fill)
    : width(w), height(h), y(size_t(w) * h, fill), u(size_t(w / 2) * (h / 2), fill), v(size_t(w / 2) * (h / 2), fill) {}

JvxImage JvxImage::pattern(int w, int h, int shift) {
  JvxImage im(w, h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      // The ramp stays in place while shift moves the checkerboard, which gives motion to predict
      // between two patterns. The sum reaches at most 199 + 30 = 229, below the 240 of the square.
      int val = (c * 3 + r * 2) / 4 % 200 + ((((c + shift) >> 3) ^ (r >> 3)) & 1) * 30;
      if (c >= shift && c < shift + 24 && r >= shift && r < shift + 24) val = 240;
      im.y[size_t(r) * w + c] = uint8_t(val);
    }
  for (int r = 0; r < h / 2; ++r)
    for (int c = 0; c < w / 2; ++c) {
      im.u[size_t(r) * (w / 2) + c] = uint8_t(96 + (c * 2) % 64);
      im.v[size_t(r) * (w / 2) + c] = uint8_t(160 - (r * 2) % 64);
    }
  return im;
}

std::vector<uint8_t> jvx_chunk(char kind, int width, int height, int q, const std::vector<uint8_t>& bitstream,
                               uint32_t duration) {
  std::vector<uint8_t> out(JVX_HEADER_SIZE + bitstream.size(), 0);
  out[0] = 'J';
  out[1] = 'V';
  out[2] = 'X';
  out[3] = uint8_t(kind);
  // The stored size counts the header as well as the bitstream.
  const uint32_t size = uint32_t(JVX_HEADER_SIZE + bitstream.size());
  memcpy(&out[4], &size, 4);
  memcpy(&out[12], &duration, 4);
  out[16] = uint8_t(width);
  out[17] = uint8_t(width >> 8);
  out[18] = uint8_t(height);
  out[19] = uint8_t(height >> 8);
  out[21] = uint8_t(q);
  if (!bitstream.empty()) memcpy(&out[JVX_HEADER_SIZE], bitstream.data(), bitstream.size());
  return out;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// The decoder's basis for frequency k at position n: 1 for k = 0, else 2 cos(k pi/16) cos((2n+1) k pi/16).
double basis(int k, int n) {
  if (k == 0) return 1.0;
  return 2.0 * std::cos(k * kPi / 16.0) * std::cos((2 * n + 1) * k * kPi / 16.0);
}

// Sum of the squares of basis(k, n) over the eight positions. The basis functions are orthogonal,
// so dividing a dot product by this gives the coefficient.
double basisNorm(int k) { return k == 0 ? 8.0 : 16.0 * std::cos(k * kPi / 16.0) * std::cos(k * kPi / 16.0); }

}  // namespace

// Writes the rounded mean first, then the other 63 coefficients in scan order as pairs of zero run
// and level, then the end code. Each coefficient is found by projecting the samples on the
// decoder's basis. Reads 8 rows of 8 samples, stride apart.
void jvx_code_block(JvxBits& bits, const uint8_t* samples, int stride, int q) {
  double r[8][8];
  double mean = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      r[y][x] = samples[y * stride + x] - 128.0;
      mean += r[y][x];
    }
  mean /= 64.0;
  int d = int(std::lround(mean));
  d = d < -128 ? -128 : d > 127 ? 127 : d;
  bits.dc(d);
  int32_t dq[64];
  JVX_dequant(q, dq);
  const uint8_t* scan = JVX_scanorder();
  int run = 0;
  for (int pos = 1; pos < 64; ++pos) {
    const int j = scan[pos];
    // Position 10, for example, is horizontal frequency 1 and vertical frequency 2.
    const int g = j >> 3, i = j & 7;  // horizontal and vertical frequency
    double dot = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) dot += (r[y][x] - d) * basis(g, x) * basis(i, y);
    const double c = dot / (basisNorm(g) * basisNorm(i));
    // The factor is scaled by 65536: with dq[j] = 131072, a step of 2, a coefficient of 7 gives
    // 3.5 and rounds to level 4. A zero factor gives level 0 instead of a division by zero.
    long level = dq[j] ? std::lround(c * 65536.0 / dq[j]) : 0;
    // Keeps the level within the 10 signed bits of an escape.
    level = level < -511 ? -511 : level > 511 ? 511 : level;
    if (level == 0) {
      ++run;
      continue;
    }
    bits.coefficient(run, int(level));
    run = 0;
  }
  // Zeros after the last coded level are not written; the end code stands for them.
  bits.endOfBlock();
}

namespace {

// Luma block b (0-3) or chroma block 4/5 of macroblock (x, y) in an image.
const uint8_t* blockAt(const JvxImage& im, int b, int x, int y, int* stride) {
  if (b < 4) {
    *stride = im.width;
    // Blocks 0 to 3 run left to right, then down: block 3 of the macroblock at (16, 32) starts at
    // column 24, row 40.
    return im.y.data() + size_t(y + (b >> 1) * 8) * im.width + x + (b & 1) * 8;
  }
  *stride = im.width / 2;
  const std::vector<uint8_t>& p = b == 4 ? im.u : im.v;
  return p.data() + size_t(y / 2) * (im.width / 2) + x / 2;
}

const uint8_t* sourceAt(const JvxImage& ref, int b, int x, int y, int dx, int dy) {
  int stride;
  if (b < 4) return blockAt(ref, b, x + dx, y + dy, &stride);
  // blockAt halves the position for chroma, so the vector is halved rounding down and doubled
  // again to keep that exact: dx = -3 becomes -4 here and moves the chroma by -2 samples.
  return blockAt(ref, b, x + 2 * (dx >> 1), y + 2 * (dy >> 1), &stride);
}

// Best brightness offset of a predicted block and its error.
int offsetFor(const uint8_t* src, int ss, const uint8_t* ref, int rs, long* error) {
  long sum = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) sum += src[r * ss + c] - ref[r * rs + c];
  // Offsets count in steps of 2, hence 128 and not 64: a sum of 640 is a mean of 10 and gives
  // offset 5. The limit of 16 is the range that small() accepts.
  int off = int(std::lround(sum / 128.0));
  off = off < -16 ? -16 : off > 16 ? 16 : off;
  long err = 0;
  int worst = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      int v = ref[r * rs + c] + 2 * off;
      v = v < 0 ? 0 : v > 255 ? 255 : v;
      const int e = std::abs(src[r * ss + c] - v);
      err += e;
      worst = std::max(worst, e);
    }
  // A block with one badly wrong sample (an edge that moved) is coded instead.
  *error = worst > 12 ? err + 100000 : err;
  return off;
}

}  // namespace

// Width and height must be multiples of 16, because blocks are read without bounds checks. Each
// macroblock gives four luma blocks, then one of u and one of v.
std::vector<uint8_t> jvx_encode_key(const JvxImage& image, int q, uint32_t duration) {
  JvxBits bits;
  for (int y = 0; y < image.height; y += 16)
    for (int x = 0; x < image.width; x += 16)
      for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* s = blockAt(image, b, x, y, &stride);
        jvx_code_block(bits, s, stride, q);
      }
  return jvx_chunk('k', image.width, image.height, q, bits.bytes(), duration);
}

// Tries the 81 vectors from -4 to 4 in both directions for each macroblock and keeps the one with
// the smallest total error, the first found on a tie. The reference must have the same size as the
// image, and both sides must be multiples of 16.
std::vector<uint8_t> jvx_encode_predicted(char kind, const JvxImage& image, const JvxImage& ref, int q,
                                          uint32_t duration) {
  JvxBits bits;
  const long threshold = 64 * 4;  // mean error of 4 per sample
  for (int y = 0; y < image.height; y += 16)
    for (int x = 0; x < image.width; x += 16) {
      int bestDx = 0, bestDy = 0, bestMask = 0;
      long bestErr = -1;
      int bestOff[6] = {};
      for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx) {
          // The source must lie wholly inside the reference. The zero vector passes this, so a
          // candidate is found for each macroblock.
          if (x + dx < 0 || y + dy < 0 || x + dx + 16 > image.width || y + dy + 16 > image.height) continue;
          long total = 0;
          int mask = 0, off[6];
          for (int b = 0; b < 6; ++b) {
            int ss, rs = b < 4 ? ref.width : ref.width / 2;
            const uint8_t* s = blockAt(image, b, x, y, &ss);
            long err;
            off[b] = offsetFor(s, ss, sourceAt(ref, b, x, y, dx, dy), rs, &err);
            // Bit b marks a block good enough to predict; the others are coded from their samples
            // even under the chosen vector.
            if (err <= threshold) mask |= 1 << b;
            total += err;
          }
          if (bestErr < 0 || total < bestErr) {
            bestErr = total;
            bestDx = dx;
            bestDy = dy;
            bestMask = mask;
            memcpy(bestOff, off, sizeof off);
          }
        }
      // Three forms: 1 when all six blocks are predicted, 01 and the six mask bits when some are,
      // 00 when none is. Mask 0x05 is written as 01000101.
      if (bestMask == 0x3F) {
        bits.put(1, 1);
      } else if (bestMask) {
        bits.put(0x40 | bestMask, 8);
      } else {
        bits.put(0, 2);
      }
      // The vector is sent once for the macroblock, and just when some block uses it.
      if (bestMask) {
        bits.small(bestDx);
        bits.small(bestDy);
      }
      for (int b = 0; b < 6; ++b) {
        if (bestMask & (1 << b)) {
          bits.small(bestOff[b]);
        } else {
          int stride;
          const uint8_t* s = blockAt(image, b, x, y, &stride);
          jvx_code_block(bits, s, stride, q);
        }
      }
    }
  return jvx_chunk(kind, image.width, image.height, q, bits.bytes(), duration);
}

std::vector<uint8_t> movie_chunk(const char id[4], const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(8 + payload.size());
  memcpy(out.data(), id, 4);
  // The size field includes the 8 bytes of id and size.
  const uint32_t size = uint32_t(payload.size() + 8);
  memcpy(&out[4], &size, 4);
  if (!payload.empty()) memcpy(&out[8], payload.data(), payload.size());
  return out;
}

void movie_append(std::vector<uint8_t>& file, const std::vector<uint8_t>& chunk) {
  file.insert(file.end(), chunk.begin(), chunk.end());
}

std::vector<uint8_t> movie_vp6_header(int width, int height, uint32_t rate, uint32_t scale) {
  std::vector<uint8_t> payload(24, 0);  // the chunk is 32 bytes: fields at chunk offsets 12, 14, 24, 28
  // Payload offsets are the chunk offsets less 8, so the width at chunk offset 12 goes to index 4.
  payload[4] = uint8_t(width);
  payload[5] = uint8_t(width >> 8);
  payload[6] = uint8_t(height);
  payload[7] = uint8_t(height >> 8);
  memcpy(&payload[16], &rate, 4);
  // The field has two bytes, so just the low 16 bits of scale are kept.
  const uint16_t s = uint16_t(scale);
  memcpy(&payload[20], &s, 2);
  return movie_chunk("MVhd", payload);
}

}  // namespace testkit
