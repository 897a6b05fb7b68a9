#include <cmath>
#include <cstring>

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

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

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

bool REPLAY_decodeDelta(const uint8_t* frame, int32_t size, PackedFrame* words, bool forwards) {
  if (size < 6 || static_cast<int32_t>(le16(frame)) != size) return false;
  const int32_t codesAt = static_cast<int32_t>(le16(frame + 2));
  const int32_t end = size - 2;
  if (codesAt < 4 || codesAt > end) return false;
  int32_t valueAt = 4;
  int32_t bit = codesAt * 8;
  const int32_t bitEnd = end * 8;
  int32_t w = 0;
  while (w < REPLAY_PACKED_WORDS) {
    if (bit >= bitEnd) return false;
    // Five bits from the current one (zeros past the end), as a window into the code table.
    const int32_t byte = bit >> 3;
    uint32_t two = static_cast<uint32_t>(frame[byte]) << 8;
    if (byte + 1 < end) two |= frame[byte + 1];
    const int32_t window = static_cast<int32_t>((two >> (11 - (bit & 7))) & 31u);
    const int32_t symbol = kWindow.symbol[window];
    if (symbol < 0 || bit + kWindow.length[window] > bitEnd) return false;
    bit += kWindow.length[window];
    const int32_t n = kCodes[symbol].valueBytes;
    if (valueAt + n > codesAt) return false;
    uint32_t value = 0;
    for (int32_t k = 0; k < n; ++k) value |= static_cast<uint32_t>(frame[valueAt + k]) << (8 * k);
    valueAt += n;
    if (symbol == 0) {
      ++w;
      continue;
    }
    if (symbol == 1) {
      if (value < 1 || w + static_cast<int32_t>(value) > REPLAY_PACKED_WORDS) return false;
      w += static_cast<int32_t>(value);
      continue;
    }
    uint32_t d = value;
    if (symbol == 5) d = value - 256u;
    if (symbol == 6) d = value - 65536u;
    if (symbol == 7) d = value - 16777216u;
    words->words[w] = forwards ? words->words[w] + d : words->words[w] - d;
    ++w;
  }
  return true;
}
