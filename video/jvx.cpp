/*
 * Decodes JVX chunks into pooled planar pictures and decides which chunk becomes the next picture.
 * GetFrame pulls chunks from the driver, drops some when playback is late, and builds the frame
 * pool from the first recognised chunk. Decode then walks the macroblocks, filling each block
 * either by predictedBlock from the reference picture or by codedBlock through the code tables,
 * the dequantiser and the inverse transform. The reference picture is the state that links one
 * call to the next, so chunks must be decoded in stream order, and a lost reference means waiting
 * for a key frame. The lookup tables are built once and shared by all decoders.
 */
#include "video/jvx.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "platform/core/sys.h"
#include "video/avmem.h"

namespace {

// Coefficient codes after the first coefficient, as bit strings without the sign bit: {code, run, level}.
struct CodeText {
  // Text of '0' and '1', first bit of the stream first.
  const char* bits;
  uint8_t run, level;
};
// Run is the number of zero coefficients passed over before this one, and level is its size
// without sign. No code is the beginning of another, of the escape or of the end code, so the
// lookup tables can be filled without one entry overwriting another.
const CodeText kCodeText[] = {
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"00101", 0, 3},
    {"00111", 3, 1},
    {"00110", 4, 1},
    {"000110", 1, 2},
    {"000111", 5, 1},
    {"000101", 6, 1},
    {"000100", 7, 1},
    {"0000110", 0, 4},
    {"0000100", 2, 2},
    {"0000111", 8, 1},
    {"0000101", 9, 1},
    {"00100110", 0, 5},
    {"00100001", 0, 6},
    {"00100101", 1, 3},
    {"00100100", 3, 2},
    {"00100111", 10, 1},
    {"00100011", 11, 1},
    {"00100010", 12, 1},
    {"00100000", 13, 1},
    {"0000001010", 0, 7},
    {"0000001100", 1, 4},
    {"0000001011", 2, 3},
    {"0000001111", 4, 2},
    {"0000001001", 5, 2},
    {"0000001110", 14, 1},
    {"0000001101", 15, 1},
    {"0000001000", 16, 1},
    {"000000011101", 0, 8},
    {"000000011000", 0, 9},
    {"000000010011", 0, 10},
    {"000000010000", 0, 11},
    {"000000011011", 1, 5},
    {"000000010100", 2, 4},
    {"000000011100", 3, 3},
    {"000000010010", 4, 3},
    {"000000011110", 6, 2},
    {"000000010101", 7, 2},
    {"000000010001", 8, 2},
    {"000000011111", 17, 1},
    {"000000011010", 18, 1},
    {"000000011001", 19, 1},
    {"000000010111", 20, 1},
    {"000000010110", 21, 1},
    {"0000000011010", 0, 12},
    {"0000000011001", 0, 13},
    {"0000000011000", 0, 14},
    {"0000000010111", 0, 15},
    {"0000000010110", 1, 6},
    {"0000000010101", 1, 7},
    {"0000000010100", 2, 5},
    {"0000000010011", 3, 4},
    {"0000000010010", 5, 3},
    {"0000000010001", 9, 2},
    {"0000000010000", 10, 2},
    {"0000000011111", 22, 1},
    {"0000000011110", 23, 1},
    {"0000000011101", 24, 1},
    {"0000000011100", 25, 1},
    {"0000000011011", 26, 1},
    {"00000000011111", 0, 16},
    {"00000000011110", 0, 17},
    {"00000000011101", 0, 18},
    {"00000000011100", 0, 19},
    {"00000000011011", 0, 20},
    {"00000000011010", 0, 21},
    {"00000000011001", 0, 22},
    {"00000000011000", 0, 23},
    {"00000000010111", 0, 24},
    {"00000000010110", 0, 25},
    {"00000000010101", 0, 26},
    {"00000000010100", 0, 27},
    {"00000000010011", 0, 28},
    {"00000000010010", 0, 29},
    {"00000000010001", 0, 30},
    {"00000000010000", 0, 31},
    {"000000000011000", 0, 32},
    {"000000000010111", 0, 33},
    {"000000000010110", 0, 34},
    {"000000000010101", 0, 35},
    {"000000000010100", 0, 36},
    {"000000000010011", 0, 37},
    {"000000000010010", 0, 38},
    {"000000000010001", 0, 39},
    {"000000000010000", 0, 40},
    {"000000000011111", 1, 8},
    {"000000000011110", 1, 9},
    {"000000000011101", 1, 10},
    {"000000000011100", 1, 11},
    {"000000000011011", 1, 12},
    {"000000000011010", 1, 13},
    {"000000000011001", 1, 14},
    {"0000000000010011", 1, 15},
    {"0000000000010010", 1, 16},
    {"0000000000010001", 1, 17},
    {"0000000000010000", 1, 18},
    {"0000000000010100", 6, 3},
    {"0000000000011010", 11, 2},
    {"0000000000011001", 12, 2},
    {"0000000000011000", 13, 2},
    {"0000000000010111", 14, 2},
    {"0000000000010110", 15, 2},
    {"0000000000010101", 16, 2},
    {"0000000000011111", 27, 1},
    {"0000000000011110", 28, 1},
    {"0000000000011101", 29, 1},
    {"0000000000011100", 30, 1},
    {"0000000000011011", 31, 1},
};
constexpr int kCodeCount = sizeof(kCodeText) / sizeof(kCodeText[0]);

// Raster positions (row x 8 + column) in coding order. Only the Tables constructor reads this, to
// build the transposed scan.
const uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Quantiser weights, read by JVX_dequant at the stored index. Entry 0 is not used, because the
// first coefficient has a fixed factor.
const uint8_t kIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
                                  19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
                                  22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
                                  26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// Markers kept in Lookup::run. The longest run in the code table is 31, so they cannot be mistaken
// for a real one.
enum : uint8_t { kRunEob = 0xFE, kRunEscape = 0xFF };

struct Lookup {
  uint8_t length;  // 0: no such code
  uint8_t run;
  uint8_t level;
};

// Decoding tables: codes whose first 8 bits are not all zero are at most 12 bits long and are found by
// their top 12 bits; the rest (13 to 16 bits) by the 8 bits after the zeros.
struct Tables {
  JVX_CODE codes[kCodeCount];
  Lookup shortCodes[4096];
  Lookup longCodes[256];
  uint8_t scan[64];
  int32_t prescale[64];
  // Everything starts at zero, so a table entry no code fills keeps length 0 and is reported as
  // invalid by codedBlock.
  Tables() : codes{}, shortCodes{}, longCodes{}, scan{}, prescale{} {
    for (int i = 0; i < kCodeCount; ++i) {
      uint16_t bits = 0;
      int len = static_cast<int>(strlen(kCodeText[i].bits));
      for (int k = 0; k < len; ++k) bits = static_cast<uint16_t>(bits << 1 | (kCodeText[i].bits[k] == '1'));
      codes[i] = {bits, static_cast<uint8_t>(len), kCodeText[i].run, kCodeText[i].level};
      put(bits, len, {static_cast<uint8_t>(len), kCodeText[i].run, kCodeText[i].level});
    }
    put(JVX_EOB_BITS, JVX_EOB_LENGTH, {JVX_EOB_LENGTH, kRunEob, 0});
    put(JVX_ESCAPE_BITS, JVX_ESCAPE_LENGTH, {JVX_ESCAPE_LENGTH, kRunEscape, 0});
    for (int k = 0; k < 64; ++k) {
      const int r = kZigzag[k] >> 3, c = kZigzag[k] & 7;
      // Swaps row and column, since coefficients are stored by column: zig-zag position 1 is row
      // 0, column 1 and becomes index 8, while position 2 becomes index 1.
      scan[k] = static_cast<uint8_t>(c * 8 + r);
    }
    const double pi = 3.14159265358979323846;
    // idct1 leaves out one scale factor per frequency to save multiplications. Dividing each
    // coefficient by its row and column factors here makes up for it, so the two must be changed
    // together.
    auto s = [pi](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * pi / 16.0); };
    for (int j = 0; j < 64; ++j) prescale[j] = static_cast<int32_t>(std::lround(8192.0 / (s(j >> 3) * s(j & 7))));
  }
  // Stores the entry under every index that begins with the code, so one lookup finds it whatever
  // bits follow.
  void put(uint32_t bits, int len, Lookup e) {
    if (len <= 12 && (bits << (16 - len)) >> 8 != 0) {
      // For example "11" has base 3 << 10 = 3072 and fills the 1024 entries 3072 to 4095.
      const uint32_t base = bits << (12 - len);
      for (uint32_t i = 0; i < (1u << (12 - len)); ++i) shortCodes[base + i] = e;
    } else {
      // For example 0000000011010 (13 bits) gives low = 0xD0 and fills the 8 entries 0xD0 to 0xD7.
      const uint32_t low = (bits << (16 - len)) & 0xFF;
      for (uint32_t i = 0; i < (1u << (16 - len)); ++i) longCodes[low + i] = e;
    }
  }
};

// Built on the first call and kept until the program ends, so pointers into it stay valid.
const Tables& tables() {
  static const Tables t;
  return t;
}

// Reads a bitstream of 16-bit little-endian words from the top bit. Past the end it reads zeros and
// counts them, so the decoder can refuse a frame that used more bits than its chunk holds.
class BitReader {
 public:
  // The length is in 16-bit words, not bytes. Two words are loaded at once to fill the 32-bit
  // buffer.
  BitReader(const uint8_t* data, size_t words) : data_(data), words_(words) {
    buf_ = word() << 16;
    buf_ |= word();
    valid_ = 32;
  }
  // k must be 1 to 32, as a shift by 32 for k = 0 is undefined.
  uint32_t Peek(int k) const { return buf_ >> (32 - k); }
  uint32_t Top16() const { return buf_ >> 16; }
  // Takes at most 16 bits at a time. The refill keeps at least 16 bits in the buffer, which Top16
  // and the longest code rely on. With 20 bits held, skipping 6 leaves 14, and the next word goes
  // in shifted by 2, directly below them.
  void Skip(int k) {
    buf_ <<= k;
    valid_ -= k;
    consumed_ += static_cast<uint64_t>(k);
    if (valid_ <= 15) {
      buf_ |= word() << (16 - valid_);
      valid_ += 16;
    }
  }
  uint32_t Get(int k) {
    const uint32_t v = Peek(k);
    Skip(k);
    return v;
  }
  // True once the reader has certainly run past the data (two words are read ahead).
  bool Overrun() const { return next_ > words_ + 2; }
  // Exact, unlike Overrun: it counts bits used rather than words loaded, so reading ahead does not
  // trigger it.
  bool Exhausted() const { return consumed_ > static_cast<uint64_t>(words_) * 16; }

 private:
  uint32_t word() {
    // The index goes on counting past the end, which is what Overrun tests.
    const size_t i = next_++;
    if (i >= words_) return 0;
    return static_cast<uint32_t>(data_[2 * i] | data_[2 * i + 1] << 8);
  }
  const uint8_t* data_;
  size_t words_;
  size_t next_ = 0;
  uint32_t buf_ = 0;
  int valid_ = 0;
  uint64_t consumed_ = 0;
};

// A single 0 bit means 0. Otherwise six bits are used: a 1, a sign bit and four value bits, giving
// 1 to 16 or -16 to -1. So 100000 is 1, 101111 is 16, 110000 is -16 and 111111 is -1.
int readSmall(BitReader& br) {
  if (br.Peek(1) == 0) {
    br.Skip(1);
    return 0;
  }
  const uint32_t v = br.Get(6);
  const int k = static_cast<int>(v & 15);
  return (v & 16) ? k - 16 : k + 1;
}

// Samples are centred on 0 until here: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
inline uint8_t clampOut(int32_t v) { return static_cast<uint8_t>((v < -128 ? -128 : v > 127 ? 127 : v) + 128); }

inline int64_t mulHalfRoot2(int64_t x) {
  // The constant is half the square root of 2 scaled by 2^31. The shift by 32 takes one bit more,
  // which the doubling restores, so results are always even. The product needs 128 bits because x
  // is a 64-bit value.
  return static_cast<int64_t>((static_cast<__int128>(x) * 0x5A82799A) >> 32) * 2;
}
inline int64_t rot(double factor, int64_t x) { return std::llrint(factor * static_cast<double>(x)); }

// One dimension: frequencies y[0..7] (stride s) into positions d[0..7].
inline void idct1(const int64_t* y, int s, int64_t* d) {
  // Odd frequencies make t4 to t7, the part that changes sign between a position and its mirror
  // image.
  const int64_t z11 = y[1 * s] + y[7 * s], z4 = y[1 * s] - y[7 * s];
  const int64_t z13 = y[5 * s] + y[3 * s], z2 = y[5 * s] - y[3 * s];
  const int64_t t7a = z11 + z13;
  const int64_t t11 = mulHalfRoot2(z11 - z13);
  const int64_t z5 = rot(0.3826834, z4 + z2);
  const int64_t t12 = rot(1.3065630, z4) - z5;
  const int64_t t10 = rot(0.5411961, z2) + z5;
  const int64_t t4 = t10, t5 = t10 + t11, t6 = t11 + t12, t7 = t7a + t12;

  // Even frequencies make t0 to t3, the part both mirrored positions share.
  const int64_t e10 = y[0] + y[4 * s], e11 = y[0] - y[4 * s];
  const int64_t z1 = mulHalfRoot2(y[2 * s] - y[6 * s]);
  const int64_t e13 = y[2 * s] + y[6 * s] + z1, e12 = z1;
  const int64_t t0 = e10 + e13, t3 = e10 - e13, t1 = e11 + e12, t2 = e11 - e12;
  // Positions n and 7 - n are the sum and difference of the same two parts. With only y[0] set,
  // all eight outputs equal y[0].
  d[0] = t0 + t7;
  d[7] = t0 - t7;
  d[1] = t1 + t6;
  d[6] = t1 - t6;
  d[2] = t2 + t5;
  d[5] = t2 - t5;
  d[3] = t3 + t4;
  d[4] = t3 - t4;
}

// A coefficient beyond this (in 16.16) only comes from broken data; bounding it keeps every sum exact.
constexpr int64_t kCoefficientLimit = int64_t(1) << 36;

}  // namespace

// The count pointer may be null. The table belongs to this module and must not be freed.
const JVX_CODE* JVX_codes(int* count) {
  if (count) *count = kCodeCount;
  return tables().codes;
}

const uint8_t* JVX_scanorder() { return tables().scan; }

void JVX_dequant(int q, int32_t out[64]) {
  const Tables& t = tables();
  // Kept for callers that want all 64 factors. codedBlock scales the first coefficient itself and
  // does not read this one.
  out[0] = 65536;
  for (int j = 1; j < 64; ++j) {
    // The product needs 64 bits, while the result fits 32 for any one-byte q. For q = 8 and j = 4
    // the prescale is 8192 and the weight 26, giving 208 x 1024 = 212992, or 3.25 per level in
    // 16.16.
    const int64_t v = (static_cast<int64_t>(t.prescale[j]) * (static_cast<int64_t>(q * kIntraMatrix[j]) << 13) + 32768) >> 16;
    out[j] = static_cast<int32_t>(v);
  }
}

void JVX_idct(const int64_t in[64], int32_t out[64]) {
  int64_t work[64];
  for (int g = 0; g < 8; ++g) {
    const int64_t* col = in + g * 8;
    int64_t d[8];
    // With only the first value set, idct1 would return it in all eight places, so this shortcut
    // gives the same result.
    if ((col[1] | col[2] | col[3] | col[4] | col[5] | col[6] | col[7]) == 0) {
      for (int n = 0; n < 8; ++n) d[n] = col[0];
    } else {
      idct1(col, 1, d);
    }
    // Written by row, so that the second pass can read each row as eight neighbouring values.
    for (int n = 0; n < 8; ++n) work[n * 8 + g] = d[n];
  }
  for (int n = 0; n < 8; ++n) {
    int64_t d[8];
    idct1(work + n * 8, 1, d);
    for (int m = 0; m < 8; ++m) out[n * 8 + m] = static_cast<int32_t>(d[m] >> 16);
  }
}

int JVX_readsmall(uint32_t topBits, int* used) {
  // Orders the bytes so that BitReader's little-endian words give back topBits from its highest
  // bit down.
  uint8_t bytes[4] = {static_cast<uint8_t>(topBits >> 16), static_cast<uint8_t>(topBits >> 24),
                      static_cast<uint8_t>(topBits), static_cast<uint8_t>(topBits >> 8)};
  BitReader br(bytes, 2);
  const int v = readSmall(br);
  if (used) *used = (topBits >> 31) == 0 ? 1 : 6;
  return v;
}

// ---------------------------------------------------------------------------------------------------

namespace {

struct Planes {
  uint8_t* p[3];
  int stride[3];
};

Planes planesOf(const FRAME* f) { return {{f->plane[0], f->plane[1], f->plane[2]}, {f->stride[0], f->stride[1], f->stride[2]}}; }

// A coded block into dst; false on invalid data.
bool codedBlock(BitReader& br, const int32_t* dq, uint8_t* dst, int stride) {
  const Tables& t = tables();
  int64_t coef[64] = {};
  // The first coefficient is a plain signed byte, not a difference from a neighbouring block, so
  // blocks do not depend on each other.
  const int d = static_cast<int8_t>(br.Get(8));
  coef[0] = static_cast<int64_t>(d) * 65536;
  int pos = 1;
  bool any = false;
  for (;;) {
    const uint32_t top = br.Top16();
    // The wanted table depends on whether the top 8 bits are all zero. Zeros read past the end
    // land on longCodes[0], which no code fills, so a block cut short there is refused.
    const Lookup e = (top >> 8) ? t.shortCodes[top >> 4] : t.longCodes[top & 0xFF];
    if (e.length == 0) return false;
    br.Skip(e.length);
    if (e.run == kRunEob) break;
    int run, level;
    if (e.run == kRunEscape) {
      // An escape holds a 10-bit two's complement level and then a 6-bit run: 0x3FF is -1 and
      // 0x200 is -512. It has no separate sign bit.
      level = static_cast<int>(br.Get(10));
      if (level & 0x200) level -= 0x400;
      run = static_cast<int>(br.Get(6));
    } else {
      run = e.run;
      level = br.Get(1) ? -e.level : e.level;
    }
    pos += run;
    // Must come before the scan lookup, since a run of up to 63 can carry pos past the table. A
    // block filled to position 63 still needs its end code.
    if (pos > 63) return false;
    const int idx = t.scan[pos];
    int64_t v = static_cast<int64_t>(level) * dq[idx];
    coef[idx] = v > kCoefficientLimit ? kCoefficientLimit : v < -kCoefficientLimit ? -kCoefficientLimit : v;
    ++pos;
    any = true;
    if (br.Overrun()) return false;
  }
  // With the first coefficient alone, the transform would give d for every sample, so the block is
  // filled directly: d = 10 gives 138.
  if (!any) {
    const uint8_t value = clampOut(d);
    for (int r = 0; r < 8; ++r) memset(dst + r * stride, value, 8);
    return true;
  }
  int32_t samples[64];
  JVX_idct(coef, samples);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) dst[r * stride + c] = clampOut(samples[r * 8 + c]);
  return true;
}

void predictedBlock(int offset, const uint8_t* src, int srcStride, uint8_t* dst, int dstStride) {
  // The offset counts in steps of two, so brightness moves by -32 to 32. Reference pixels are
  // already 0 to 255 and need no recentring.
  const int add = 2 * offset;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int v = src[r * srcStride + c] + add;
      dst[r * dstStride + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void freeFrame(FRAME* f, void*) {
  // The planes point into the shape's memory, so this one call frees the pixels too.
  AV_free(f->shape);
  AV_delete(f);
}

}  // namespace

JVX_CODEC_INTERNAL::JVX_CODEC_INTERNAL() = default;

JVX_CODEC_INTERNAL::~JVX_CODEC_INTERNAL() {
  // Only forgotten, not released, because clearing the pool disposes of the frames.
  reference_ = nullptr;
  pool_.Clear(freeFrame, nullptr);
}

int JVX_CODEC_INTERNAL::Open(CODEC_DRIVER* driver, CHUNK_SLOT*) {
  // The first chunk is not examined here. GetFrame reads the picture size when it finds the pool
  // empty.
  driver_ = driver;
  chunksRead_ = 0;
  reference_ = nullptr;
  return CODEC_ACCEPTED;
}

CHUNK_SLOT* JVX_CODEC_INTERNAL::Take() {
  CHUNK_SLOT* s = driver_ ? driver_->NextChunk() : nullptr;
  // Dropped and unknown chunks count too, so the number follows the position in the stream that
  // GetFrame compares with the due frame.
  if (s) ++chunksRead_;
  return s;
}

void JVX_CODEC_INTERNAL::DropReference() {
  if (reference_) pool_.Release(reference_);
  reference_ = nullptr;
}

FRAME* JVX_CODEC_INTERNAL::CreateIorP() {
  // Two holds: one for the caller, given back through ReleaseFrame, and one for reference_, given
  // back by DropReference.
  FRAME* f = pool_.Take(2);
  if (!f) SYS_error("JVX_CODEC_INTERNAL::CreateIorP() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
  return f;
}

FRAME* JVX_CODEC_INTERNAL::CreateB() {
  // One hold, for the caller only, as nothing is predicted from a disposable frame.
  FRAME* f = pool_.Take(1);
  if (!f) SYS_error("JVX_CODEC_INTERNAL::CreateB() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
  return f;
}

// The caller has checked that the chunk holds a full header. The size fields are set only after
// every frame has been allocated.
bool JVX_CODEC_INTERNAL::ReadFirstChunk(const CHUNK_SLOT* slot) {
  const uint8_t* p = slot->payload;
  uint32_t duration;
  memcpy(&duration, p + 12, 4);
  const int w = p[16] | p[17] << 8;
  const int h = p[18] | p[19] << 8;
  // Whole macroblocks are required by Decode's loops, and a zero duration would divide by zero
  // below.
  if (duration == 0 || w <= 0 || h <= 0 || w % 16 || h % 16 || w > JVX_MAX_SIZE || h > JVX_MAX_SIZE) return false;
  // One more than the owner may hold, for the reference picture.
  const int count = (driver_ ? driver_->FramesInFlight() : 1) + 1;
  // A 16-byte header, then a full-size plane and two quarter-size ones: 640 x 480 needs 460800 +
  // 16 bytes.
  const size_t bytes = static_cast<size_t>(w) * h * 3 / 2 + 16;
  for (int i = 0; i < count; ++i) {
    FRAME* f = AV_new<FRAME>("");
    uint8_t* shape = f ? static_cast<uint8_t*>(AV_alloc("JVX_FRAME::m_Shape", bytes, 16)) : nullptr;
    if (!shape) {
      AV_delete(f);
      pool_.Clear(freeFrame, nullptr);
      return false;
    }
    memset(shape, 0, 16);
    shape[0] = SHAPE_TYPE_YUV420;
    shape[4] = static_cast<uint8_t>(w);
    shape[5] = static_cast<uint8_t>(w >> 8);
    shape[6] = static_cast<uint8_t>(h);
    shape[7] = static_cast<uint8_t>(h >> 8);
    *f = FRAME{};
    f->kind = FRAME_KIND_JVX;
    f->shape = reinterpret_cast<SHAPE*>(shape);
    f->plane[0] = shape + 16;
    f->plane[1] = f->plane[0] + w * h;
    f->plane[2] = f->plane[1] + w * h / 4;
    f->stride[0] = w;
    f->stride[1] = f->stride[2] = w / 2;
    f->width = w;
    f->height = h;
    pool_.Add(f);
  }
  width_ = w;
  height_ = h;
  duration_ = duration;
  // Duration is milliseconds in 16.16: 2621440 is 40 ms, which gives 25 frames a second.
  frameRate_ = static_cast<float>(1000.0 / (duration * (1.0 / 65536.0)));
  return true;
}

// On false the output may be partly written and must be thrown away.
bool JVX_CODEC_INTERNAL::Decode(const CHUNK_SLOT* slot, uint32_t id, FRAME* out) {
  const bool predicted = id != CHUNK_JVX_KEY;
  if (predicted && !reference_) return false;
  int32_t dq[64];
  JVX_dequant(slot->payload[21], dq);
  // GetFrame passes only chunks of at least JVX_HEADER_SIZE bytes, so the subtraction cannot wrap.
  // An odd last byte is ignored.
  BitReader br(slot->payload + JVX_HEADER_SIZE, (slot->size - JVX_HEADER_SIZE) / 2);
  const Planes dst = planesOf(out);
  Planes ref{};
  if (predicted) ref = planesOf(reference_);
  const int cw = width_ / 2, ch = height_ / 2;

  for (int y = 0; y < height_; y += 16) {
    for (int x = 0; x < width_; x += 16) {
      // Bit b of the mask set means block b is copied from the reference. Key frames keep 0, so
      // all six blocks are coded.
      int mask = 0, dx = 0, dy = 0;
      if (predicted) {
        bool vector = true;
        // A 1 bit means all six blocks are predicted, 01 is followed by a 6-bit mask, and 00 means
        // all are coded with no vector sent. For example 01 001111 predicts the four luma blocks
        // and codes both chroma blocks.
        if (br.Peek(1)) {
          br.Skip(1);
          mask = 0x3F;
        } else if (br.Peek(2) == 1) {
          mask = static_cast<int>(br.Get(8) & 0x3F);
        } else {
          br.Skip(2);
          vector = false;
        }
        if (vector) {
          dx = readSmall(br);
          dy = readSmall(br);
        }
      }
      // Blocks 0 to 3 are the luma quarters, left to right and top to bottom; 4 and 5 are the two
      // chroma planes at half size.
      for (int b = 0; b < 6; ++b) {
        uint8_t* d;
        int stride;
        if (b < 4) {
          stride = dst.stride[0];
          d = dst.p[0] + static_cast<ptrdiff_t>(y + (b >> 1) * 8) * stride + x + (b & 1) * 8;
        } else {
          stride = dst.stride[b - 3];
          d = dst.p[b - 3] + static_cast<ptrdiff_t>(y / 2) * stride + x / 2;
        }
        if (mask & (1 << b)) {
          const int c = readSmall(br);
          const uint8_t* s;
          int ss;
          if (b < 4) {
            // Vectors that leave the picture are pulled back inside it.
            const int sx = clampi(x + dx, 0, width_ - 16), sy = clampi(y + dy, 0, height_ - 16);
            // The clamp was applied to the whole 16 x 16 area, so its four blocks stay together
            // when a vector is pulled back.
            ss = ref.stride[0];
            s = ref.p[0] + static_cast<ptrdiff_t>(sy + (b >> 1) * 8) * ss + sx + (b & 1) * 8;
          } else {
            // The vector is halved rounding down, so 3 becomes 1 and -3 becomes -2.
            const int sx = clampi(x / 2 + (dx >> 1), 0, cw - 8), sy = clampi(y / 2 + (dy >> 1), 0, ch - 8);
            ss = ref.stride[b - 3];
            s = ref.p[b - 3] + static_cast<ptrdiff_t>(sy) * ss + sx;
          }
          predictedBlock(c, s, ss, d, stride);
        } else if (!codedBlock(br, dq, d, stride)) {
          return false;
        }
      }
      if (br.Overrun()) return false;
    }
  }
  // Catches a frame that ran only slightly past its data, which Overrun lets through.
  return !br.Exhausted();
}

FRAME* JVX_CODEC_INTERNAL::GetFrame(int n) {
  if (broken_ || !driver_) return nullptr;
  CHUNK_SLOT* slot = Take();
  if (!firstChunk_) {
    // Take has already counted this chunk: with n = 10 and 6 chunks read before the call, m is 3
    // and the search for a key frame starts.
    const int m = n - chunksRead_;
    if (m >= 3) {
      // Far behind: on to the next key frame.
      while (slot && !(slot->size >= 4 && CHUNK_idof(slot->payload) == CHUNK_JVX_KEY)) {
        driver_->ReleaseChunk(slot);
        ++skipped_;
        slot = Take();
      }
    } else {
      // A little behind: drop disposable frames; reference frames are always decoded.
      for (int i = 0; i < m && slot; ++i) {
        // Nothing is predicted from a disposable frame, so dropping it harms no later one. At the
        // first chunk of another kind, slot stops changing and the remaining passes do nothing.
        if (slot->size >= 4 && CHUNK_idof(slot->payload) == CHUNK_JVX_DISPOSABLE) {
          driver_->ReleaseChunk(slot);
          ++skipped_;
          slot = Take();
        }
      }
    }
  }
  for (;;) {
    if (!slot) {
      DropReference();
      return nullptr;
    }
    // A chunk too short for the header gets id 0 and is passed over as unknown.
    const uint32_t id = slot->size >= JVX_HEADER_SIZE ? CHUNK_idof(slot->payload) : 0;
    const bool known = id == CHUNK_JVX_KEY || id == CHUNK_JVX_REF || id == CHUNK_JVX_DISPOSABLE;
    if (known && pool_.Empty() && !ReadFirstChunk(slot)) {
      // Without a usable picture size the stream can give no frame at all.
      driver_->ReleaseChunk(slot);
      broken_ = true;
      return nullptr;
    }
    if (!known || (id != CHUNK_JVX_KEY && !reference_)) {
      // A chunk that is not a frame, or a predicted frame with nothing to predict from: on to a key.
      if (known) ++skipped_; else ++corrupt_;
      driver_->ReleaseChunk(slot);
      slot = Take();
      continue;
    }
    // A key frame needs no reference, so the old one goes back first and its memory may serve the
    // new frame.
    if (id == CHUNK_JVX_KEY) DropReference();
    FRAME* frame = id == CHUNK_JVX_DISPOSABLE ? CreateB() : CreateIorP();
    const bool ok = Decode(slot, id, frame);
    // The pixels are now in the frame, so the chunk can go back whether decoding worked or not.
    driver_->ReleaseChunk(slot);
    if (!ok) {
      // A corrupt frame is refused; what follows it cannot be trusted until the next key frame.
      ++corrupt_;
      while (frame->refCount > 0) pool_.Release(frame);
      // A failed disposable frame leaves the reference intact, and later predicted frames can
      // still use it.
      if (id != CHUNK_JVX_DISPOSABLE) DropReference();
      slot = Take();
      continue;
    }
    // Decode was still copying from the old reference, so it can be released only now, before the
    // new frame takes its place.
    if (id == CHUNK_JVX_REF) DropReference();
    if (id != CHUNK_JVX_DISPOSABLE) reference_ = frame;
    // Cleared only once a frame is delivered, so chunks are not dropped for lateness before the
    // first picture.
    firstChunk_ = false;
    return frame;
  }
}
