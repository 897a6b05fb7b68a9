#include <cmath>
#include <cstring>

#include "platform/core/wstr.h"
#include "presentation/replay/replay_frame.h"

namespace {

struct Code {
  uint32_t bits;
  int32_t length;
  int32_t valueBytes;
};
// Symbol 0 word unchanged, 1 a run of 4 to 255 unchanged words, 2-4 growth by one, two and three bytes,
// 5-7 shrinking by one, two and three bytes, 8 any other change.
constexpr Code kCodes[9] = {{0b001, 3, 0}, {0b010, 3, 1}, {0b00000, 5, 1}, {0b011, 3, 2}, {0b11, 2, 3},
                            {0b00001, 5, 1}, {0b100, 3, 2}, {0b101, 3, 3}, {0b0001, 4, 4}};

struct Tree {
  int32_t node[33];
  Tree() {
    for (int32_t& n : node) n = -1;
    for (int32_t s = 0; s < 9; ++s) {
      int32_t at = 0;
      for (int32_t b = kCodes[s].length - 1; b >= 0; --b) at = 2 * at + 1 + static_cast<int32_t>((kCodes[s].bits >> b) & 1);
      node[at] = s;
    }
  }
};
const Tree kTree;

// The symbol and code length for every 5-bit window, read off the tree (no code is longer than 5).
struct Window {
  int8_t symbol[32];
  int8_t length[32];
  Window() {
    for (int32_t v = 0; v < 32; ++v) {
      int32_t node = 0;
      symbol[v] = -1;
      length[v] = 0;
      for (int32_t b = 4; b >= 0 && symbol[v] < 0; --b) {
        node = 2 * node + 1 + ((v >> b) & 1);
        if (kTree.node[node] >= 0) {
          symbol[v] = static_cast<int8_t>(kTree.node[node]);
          length[v] = static_cast<int8_t>(5 - b);
        }
      }
    }
  }
};
const Window kWindow;

uint32_t le16(const uint8_t* p) { return MEM_readle(p, 2); }

void put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void putI16(uint8_t* base, int32_t at, int16_t v) { put16(base + at, static_cast<uint16_t>(v)); }
int16_t getI16(const uint8_t* base, int32_t at) { return static_cast<int16_t>(le16(base + at)); }

// 1/30000 of a stored value, moved by an ulp or two where needed so that it packs back to the same
// value: records rebuilt from the ring are packed again (saved blocks, clips) and must not drift.
float unpackFine(int16_t stored) {
  float v = static_cast<float>(stored) * (1.0f / 30000.0f);
  const float towards = stored > 0 ? 2.0f : -2.0f;  // away from zero: packing truncates
  for (int32_t k = 0; k < 4 && REPLAY_packValue(v, 30000.0f) != stored; ++k) v = std::nextafter(v, towards);
  return v;
}

}  // namespace

int16_t REPLAY_packValue(float value, float scale) {
  // A quarter-unit field keeps at most 8190.75 either way; the others clamp at the 16-bit range.
  if (scale == 4.0f) {
    if (value > 8191.75f) return 32763;
    if (value < -8191.75f) return -32763;
  }
  const float v = value * scale;
  if (!(v == v)) return 0;
  if (v >= 32767.0f) return 32767;
  if (v <= -32767.0f) return -32767;
  return static_cast<int16_t>(v);
}

void REPLAY_packFrame(const ReplayFrame& f, PackedFrame* packed) {
  uint8_t* b = reinterpret_cast<uint8_t*>(packed->words);
  std::memset(b, 0, sizeof(PackedFrame));
  std::memcpy(b + 0, &f.flags, 4);
  std::memcpy(b + 4, f.netState, 32);
  for (int32_t i = 0; i < REPLAY_ACTORS; ++i) {
    putI16(b, 36 + 2 * i, REPLAY_packValue(f.actorPositions[i][1], 30000.0f));
    putI16(b, 84 + 2 * i, REPLAY_packValue(f.actorPositions[i][0], 4.0f));
    putI16(b, 130 + 2 * i, REPLAY_packValue(f.actorPositions[i][2], 4.0f));
  }
  std::memcpy(b + 176, f.actorStates, sizeof f.actorStates);
  putI16(b, 3580, REPLAY_packValue(f.ballRotation[3], 30000.0f));
  for (int32_t k = 0; k < 3; ++k) {
    putI16(b, 3582 + 2 * k, REPLAY_packValue(f.ballRotation[k], 30000.0f));
    putI16(b, 3588 + 2 * k, REPLAY_packValue(f.ballPosition[k], 4.0f));
  }
  std::memcpy(b + 3596, &f.tick, 4);
}

void REPLAY_unpackFrame(const PackedFrame& packed, ReplayFrame* f) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(packed.words);
  std::memcpy(&f->flags, b + 0, 4);
  std::memcpy(f->netState, b + 4, 32);
  for (int32_t i = 0; i < REPLAY_ACTORS; ++i) {
    f->actorPositions[i][1] = unpackFine(getI16(b, 36 + 2 * i));
    f->actorPositions[i][0] = getI16(b, 84 + 2 * i) * 0.25f;
    f->actorPositions[i][2] = getI16(b, 130 + 2 * i) * 0.25f;
  }
  std::memcpy(f->actorStates, b + 176, sizeof f->actorStates);
  f->ballRotation[3] = unpackFine(getI16(b, 3580));
  for (int32_t k = 0; k < 3; ++k) {
    f->ballRotation[k] = unpackFine(getI16(b, 3582 + 2 * k));
    f->ballPosition[k] = getI16(b, 3588 + 2 * k) * 0.25f;
  }
  std::memcpy(&f->tick, b + 3596, 4);
}

int32_t REPLAY_symbolFor(uint32_t d) {
  const int64_t s = static_cast<int32_t>(d);
  if (d == 0) return 0;
  if (d <= 254) return 2;
  if (d <= 65534) return 3;
  if (d <= 16777215) return 4;
  if (s > 0) return 8;
  if (s >= -256) return 5;
  if (s >= -65536) return 6;
  if (s >= -16777216) return 7;
  return 8;
}

int32_t REPLAY_encodeDelta(const PackedFrame& older, const PackedFrame& newer, uint8_t* out) {
  // The value bytes go first; the codes are gathered apart and appended behind them.
  uint8_t codes[(REPLAY_PACKED_WORDS * 5 + 7) / 8 + 1] = {};
  int32_t codeBits = 0;
  int32_t at = 4;
  auto emit = [&](int32_t symbol, uint32_t value) {
    const Code& c = kCodes[symbol];
    for (int32_t b = c.length - 1; b >= 0; --b, ++codeBits)
      if ((c.bits >> b) & 1) codes[codeBits >> 3] |= static_cast<uint8_t>(0x80u >> (codeBits & 7));
    for (int32_t k = 0; k < c.valueBytes; ++k) out[at++] = static_cast<uint8_t>(value >> (8 * k));
  };
  for (int32_t w = 0; w < REPLAY_PACKED_WORDS;) {
    if (older.words[w] == newer.words[w]) {
      int32_t run = 1;
      while (run < 255 && w + run < REPLAY_PACKED_WORDS && older.words[w + run] == newer.words[w + run]) ++run;
      if (run > 3) {
        emit(1, static_cast<uint32_t>(run));
      } else {
        for (int32_t k = 0; k < run; ++k) emit(0, 0);
      }
      w += run;
      continue;
    }
    const uint32_t d = newer.words[w] - older.words[w];
    const int32_t symbol = REPLAY_symbolFor(d);
    uint32_t value = d;
    if (symbol == 5) value = d + 256u;
    if (symbol == 6) value = d + 65536u;
    if (symbol == 7) value = d + 16777216u;
    emit(symbol, value);
    ++w;
  }
  if (at & 1) out[at++] = 0;  // the code stream starts at an even offset
  const int32_t symbolsAt = at;
  const int32_t codeBytes = (codeBits + 7) / 8;
  std::memcpy(out + at, codes, static_cast<size_t>(codeBytes));
  at += codeBytes;
  if (at & 1) out[at++] = 0;
  const int32_t total = at + 2;
  put16(out, total);
  put16(out + 2, symbolsAt);
  put16(out + total - 2, total);
  return total;
}

// The decoder runs once per frame walked, so a seek across half a minute runs it some 1500 times. The
// codes are read from a 64-bit window that is refilled four bytes at a time, and two symbols come out
// of each table look-up (any two codes fit in ten bits), which halves the chain of dependent steps
// that bounds its speed. Values are read four bytes at a time where that stays inside the frame.
namespace {

struct SymbolPair {
  uint8_t first, second, firstLength, secondLength;
};

struct PairTable {
  SymbolPair entry[1024];
  PairTable() {
    for (int32_t v = 0; v < 1024; ++v) {
      const int32_t a = kWindow.symbol[v >> 5];
      const int32_t la = kWindow.length[v >> 5];
      const int32_t rest = (v << la) & 1023;
      const int32_t b = kWindow.symbol[rest >> 5];
      entry[v] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(la),
                  static_cast<uint8_t>(kWindow.length[rest >> 5])};
    }
  }
};
const PairTable kPairs;

constexpr uint32_t kValueMask[5] = {0u, 0xffu, 0xffffu, 0xffffffu, 0xffffffffu};
constexpr uint32_t kBias[9] = {0, 0, 0, 0, 0, 256u, 65536u, 16777216u, 0};

inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the host is little-endian, as the frames are
}

class Decoder {
 public:
  Decoder(const uint8_t* frame, int32_t size, int32_t codesAt, uint32_t* words, bool forwards)
      : frame_(frame),
        codes_(frame + codesAt),
        codesEnd_(frame + size - 2),
        valueEnd_(codesAt),
        fastValues_(size - 4),
        left_(static_cast<int64_t>(size - 2 - codesAt) * 8),
        sign_(forwards ? 0u : 0xffffffffu),
        words_(words) {}

  bool Run() {
    while (w_ < REPLAY_PACKED_WORDS) {
      Refill();
      const SymbolPair& pair = kPairs.entry[buffer_ >> 54];
      if (!Apply(pair.first, pair.firstLength)) return false;
      if (w_ >= REPLAY_PACKED_WORDS) break;
      if (!Apply(pair.second, pair.secondLength)) return false;
    }
    return true;
  }

 private:
  // Keeps at least 33 bits in the window; past the end of the codes it shifts in zero bits, which
  // left_ does not count, so a symbol reaching into them is refused.
  void Refill() {
    if (bits_ > 32) return;
    if (codesEnd_ - codes_ >= 4) {
      buffer_ |= static_cast<uint64_t>(__builtin_bswap32(load32(codes_))) << (32 - bits_);
      codes_ += 4;
      bits_ += 32;
      return;
    }
    while (bits_ <= 56) {
      const uint64_t b = codes_ < codesEnd_ ? *codes_++ : 0u;
      buffer_ |= b << (56 - bits_);
      bits_ += 8;
    }
  }

  bool Apply(int32_t symbol, int32_t length) {
    left_ -= length;
    if (left_ < 0) return false;
    buffer_ <<= length;
    bits_ -= length;
    const int32_t n = kCodes[symbol].valueBytes;
    if (valueAt_ + n > valueEnd_) return false;
    uint32_t value;
    if (valueAt_ <= fastValues_) {
      value = load32(frame_ + valueAt_) & kValueMask[n];
    } else {
      value = 0;
      for (int32_t k = 0; k < n; ++k) value |= static_cast<uint32_t>(frame_[valueAt_ + k]) << (8 * k);
    }
    valueAt_ += n;
    if (symbol == 1) {
      if (value < 1 || w_ + static_cast<int32_t>(value) > REPLAY_PACKED_WORDS) return false;
      w_ += static_cast<int32_t>(value);
      return true;
    }
    const uint32_t d = value - kBias[symbol];  // 0 for an unchanged word (no value bytes, no bias)
    words_[w_] += (d ^ sign_) - sign_;  // d forwards, -d backwards
    ++w_;
    return true;
  }

  const uint8_t* frame_;
  const uint8_t* codes_;
  const uint8_t* codesEnd_;
  int32_t valueEnd_;
  int32_t fastValues_;
  int64_t left_;
  uint32_t sign_;
  uint32_t* words_;
  uint64_t buffer_ = 0;
  int32_t bits_ = 0;
  int32_t valueAt_ = 4;
  int32_t w_ = 0;
};

}  // namespace

bool REPLAY_decodeDelta(const uint8_t* frame, int32_t size, PackedFrame* words, bool forwards) {
  if (size < 6 || static_cast<int32_t>(le16(frame)) != size) return false;
  const int32_t codesAt = static_cast<int32_t>(le16(frame + 2));
  if (codesAt < 4 || codesAt > size - 2) return false;
  return Decoder(frame, size, codesAt, words->words, forwards).Run();
}
