#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "presentation/replay/replay_frame.h"

namespace {

// The symbols of a ring frame, read from its code stream with the code table written out as text.
std::vector<int> symbolsOf(const uint8_t* frame) {
  const char* codes[9] = {"001", "010", "00000", "011", "11", "00001", "100", "101", "0001"};
  const int32_t size = frame[0] | frame[1] << 8;
  const int32_t at = frame[2] | frame[3] << 8;
  std::string bits;
  for (int32_t i = at; i < size - 2; ++i)
    for (int b = 7; b >= 0; --b) bits += ((frame[i] >> b) & 1) ? '1' : '0';
  std::vector<int> out;
  int words = 0;
  size_t pos = 0;
  int valueAt = 4;
  while (words < 900) {
    int found = -1;
    for (int s = 0; s < 9 && found < 0; ++s)
      if (bits.compare(pos, strlen(codes[s]), codes[s]) == 0) found = s;
    if (found < 0) return {};
    pos += strlen(codes[found]);
    out.push_back(found);
    if (found == 1) words += frame[valueAt];
    else words += 1;
    const int valueBytes[9] = {0, 1, 1, 2, 3, 1, 2, 3, 4};
    valueAt += valueBytes[found];
  }
  return out;
}

TEST(ReplayCodec, WordChangesTakeTheirSymbolAndDecodeBothWays) {
  struct Case {
    int64_t delta;
    int symbol;
  } cases[] = {{1, 2},  {254, 2},   {255, 3},   {65534, 3},    {65535, 4},    {16777215, 4}, {16777216, 8},
               {-1, 5}, {-256, 5},  {-257, 6},  {-65536, 6},   {-65537, 7},   {-16777216, 7}, {-16777217, 8},
               {0x7fffffff, 8}};
  for (const Case& c : cases) {
    PackedFrame older = {}, newer = {};
    older.words[0] = 0x40000000u;
    older.words[899] = 7;
    newer = older;
    newer.words[0] = older.words[0] + static_cast<uint32_t>(c.delta);
    uint8_t frame[REPLAY_MAX_RING_FRAME];
    const int32_t size = REPLAY_encodeDelta(older, newer, frame);
    EXPECT_EQ(REPLAY_symbolFor(static_cast<uint32_t>(c.delta)), c.symbol) << c.delta;
    const std::vector<int> symbols = symbolsOf(frame);
    ASSERT_FALSE(symbols.empty()) << c.delta;
    EXPECT_EQ(symbols[0], c.symbol) << c.delta;
    EXPECT_EQ(size % 2, 0);
    PackedFrame w = older;
    ASSERT_TRUE(REPLAY_decodeDelta(frame, size, &w, true));
    EXPECT_EQ(0, memcmp(&w, &newer, sizeof w)) << c.delta;
    ASSERT_TRUE(REPLAY_decodeDelta(frame, size, &w, false));
    EXPECT_EQ(0, memcmp(&w, &older, sizeof w)) << c.delta;
  }
}

TEST(ReplayCodec, RunsOfUnchangedWords) {
  struct Case {
    int changedAt;  // a changed word ends a run that starts at word 0 (-1: none changes)
    std::vector<int> head;
  } cases[] = {
      {3, {0, 0, 0, 2}},  // three unchanged words are three symbols 0
      {4, {1, 2}},        // four are one run
      {255, {1, 2}},      // 255 still one run
      {256, {1, 0, 2}},   // 256: a full run and one more word
  };
  for (const Case& c : cases) {
    PackedFrame older = {}, newer = {};
    newer.words[c.changedAt] = 5;
    uint8_t frame[REPLAY_MAX_RING_FRAME];
    const int32_t size = REPLAY_encodeDelta(older, newer, frame);
    const std::vector<int> s = symbolsOf(frame);
    ASSERT_GE(s.size(), c.head.size());
    EXPECT_EQ(std::vector<int>(s.begin(), s.begin() + static_cast<long>(c.head.size())), c.head) << c.changedAt;
    PackedFrame w = older;
    ASSERT_TRUE(REPLAY_decodeDelta(frame, size, &w, true));
    EXPECT_EQ(w.words[c.changedAt], 5u);
  }
  // A run that reaches word 899 stops there: 899 = 3 × 255 + 134 words after the changed word 0.
  PackedFrame older = {}, newer = {};
  newer.words[0] = 1;
  uint8_t frame[REPLAY_MAX_RING_FRAME];
  const int32_t size = REPLAY_encodeDelta(older, newer, frame);
  EXPECT_EQ(symbolsOf(frame), (std::vector<int>{2, 1, 1, 1, 1}));
  EXPECT_EQ(frame[4 + 1 + 3], 134);
  PackedFrame w = older;
  EXPECT_TRUE(REPLAY_decodeDelta(frame, size, &w, true));
}

TEST(ReplayCodec, ABadFrameIsRefusedNotOverrun) {
  PackedFrame older = {}, newer = {};
  for (int i = 0; i < 900; ++i) newer.words[i] = static_cast<uint32_t>(i * 977);
  uint8_t frame[REPLAY_MAX_RING_FRAME];
  const int32_t size = REPLAY_encodeDelta(older, newer, frame);
  PackedFrame w = older;
  EXPECT_FALSE(REPLAY_decodeDelta(frame, size - 2, &w, true));  // first size word disagrees
  frame[2] = static_cast<uint8_t>(size), frame[3] = static_cast<uint8_t>(size >> 8);  // codes start at the end
  EXPECT_FALSE(REPLAY_decodeDelta(frame, size, &w, true));
}

// Frames mixing every symbol, decoded both ways; each frame cut short (into a buffer of exactly its
// new size, so that a read past it is caught) is refused.
TEST(ReplayCodec, MixedFramesRoundTripAndShortenedOnesAreRefused) {
  std::mt19937 random(7);
  const int64_t deltas[] = {1, 200, 300, 70000, 20000000, -5, -300, -70000, -20000000};
  for (int round = 0; round < 40; ++round) {
    PackedFrame older = {}, newer = {};
    for (int i = 0; i < 900; ++i) older.words[i] = random();
    newer = older;
    for (int i = 0; i < 900; ++i)
      if (random() % 3 == 0) newer.words[i] += static_cast<uint32_t>(deltas[random() % 9]);
    uint8_t frame[REPLAY_MAX_RING_FRAME];
    const int32_t size = REPLAY_encodeDelta(older, newer, frame);
    PackedFrame w = older;
    ASSERT_TRUE(REPLAY_decodeDelta(frame, size, &w, true));
    ASSERT_EQ(0, memcmp(&w, &newer, sizeof w)) << round;
    ASSERT_TRUE(REPLAY_decodeDelta(frame, size, &w, false));
    ASSERT_EQ(0, memcmp(&w, &older, sizeof w)) << round;
    if (round % 10 != 0) continue;
    for (int32_t cut = 6; cut < size; cut += 2) {
      std::vector<uint8_t> shortened(frame, frame + cut);
      shortened[0] = static_cast<uint8_t>(cut), shortened[1] = static_cast<uint8_t>(cut >> 8);
      if (shortened[2] + (shortened[3] << 8) > cut - 2) shortened[2] = shortened[3] = 4;
      PackedFrame scratch = older;
      EXPECT_FALSE(REPLAY_decodeDelta(shortened.data(), cut, &scratch, true)) << cut;
    }
  }
}

TEST(ReplayPacking, ValuesSaturateAndRebuiltValuesPackAgainToThemselves) {
  struct Case {
    float value, scale;
    int16_t packed;
  } cases[] = {{8191.75f, 4.0f, 32767},  {8192.0f, 4.0f, 32763},  {1.0e9f, 4.0f, 32763},
               {-8192.0f, 4.0f, -32763}, {-1.0e9f, 4.0f, -32763}, {10.3f, 4.0f, 41},
               {-10.3f, 4.0f, -41},      {2.0f, 30000.0f, 32767},  {-2.0f, 30000.0f, -32767}};
  for (const Case& c : cases) EXPECT_EQ(REPLAY_packValue(c.value, c.scale), c.packed) << c.value;
  // Seeking packs records rebuilt from the ring again, so every stored value must survive the trip.
  for (int32_t i = -32767; i <= 32767; ++i) {
    ASSERT_EQ(REPLAY_packValue(static_cast<float>(static_cast<int16_t>(i)) * 0.25f, 4.0f), i);
  }
  PackedFrame packed = {};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(packed.words);
  ReplayFrame rebuilt = {};
  for (int32_t i = -32767; i <= 32767; i += 1) {
    const int16_t v = static_cast<int16_t>(i);
    memcpy(bytes + 36, &v, 2);    // an actor's height
    memcpy(bytes + 3580, &v, 2);  // the ball rotation's w
    REPLAY_unpackFrame(packed, &rebuilt);
    PackedFrame again;
    REPLAY_packFrame(rebuilt, &again);
    ASSERT_EQ(0, memcmp(&again, &packed, sizeof packed)) << i;
  }
}

}  // namespace
