/*
 * Writes a two-sequence file with the testkit writer, parses it and compares the fields, then
 * damages copies of the same bytes, one fault per copy, and expects a refusal. The damage is
 * placed by fixed offsets, so a change to the sample's conditions or to the file layout moves its
 * targets. A refusal must also give a reason and leave no sequences behind.
 */
#include "presentation/replay/choreo_data.h"

#include <gtest/gtest.h>

#include <memory>

#include "testkit/replays_writer.h"

namespace {

std::vector<uint8_t> sample() {
  testkit::ReplaySequenceDef goal;
  goal.kind = 2;
  goal.pass = 1;
  goal.conditions = {{1u << 0, 0x11}, {1u << 7 | 1u << 8, 0x02}};
  goal.ops = {{6, 3, 2}, {7, 1, 0}, {3, 128, 30}, {0, 0, 0}};
  testkit::ReplaySequenceDef plain;
  plain.kind = 6;
  return testkit::writeReplays({goal, plain}, {"behind_goal", "high_side", "low_side", "net_cam"});
}

TEST(ChoreoData, ReadsWhatTheWriterWrote) {
  const std::vector<uint8_t> file = sample();
  auto data = std::make_unique<ChoreoData>();
  const char* error = nullptr;
  ASSERT_TRUE(CHOREO_parse(file.data(), file.size(), data.get(), &error)) << error;
  ASSERT_EQ(data->sequenceCount, 2);
  const ChoreoSequence& s = data->sequences[0];
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.pass, 1);
  ASSERT_EQ(s.conditionCount, 2);
  EXPECT_EQ(s.masks[1], (1u << 7 | 1u << 8));
  EXPECT_EQ(s.sideBits[0], 0x11u);
  EXPECT_EQ(s.ops[2].op, 3);
  EXPECT_EQ(s.ops[2].b, 30);
  EXPECT_EQ(data->sequences[1].conditionCount, 0);
  EXPECT_STREQ(data->cameraNames[3], "net_cam");
  EXPECT_STREQ(data->cameraNames[40], "");
}

TEST(ChoreoData, ABadFileIsRefusedWhole) {
  const std::vector<uint8_t> good = sample();
  // The first sequence's ops start at byte 100; firstOps + 4 = 104 is the second field of its
  // first op, the camera index 3 in {6, 3, 2}.
  const size_t firstOps = 16 + 4 + 16 + 64;
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    long resize;
  } cases[] = {
      {"count above 50", 12, {51, 0, 0, 0}, 0},
      {"negative count", 12, {0xff, 0xff, 0xff, 0xff}, 0},
      {"six conditions", 17, {6}, 0},
      {"camera index 64", firstOps + 4, {64, 0, 0, 0}, 0},
      {"camera index negative", firstOps + 4, {0xff, 0xff, 0xff, 0xff}, 0},
      {"cut short", 0, {}, -1},
      {"trailing bytes", 0, {}, 1},
      {"name not terminated", good.size() - 64, std::vector<uint8_t>(64, 'a'), 0},
      {"header only", 0, {}, -static_cast<long>(good.size() - 15)},
  };
  auto data = std::make_unique<ChoreoData>();
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    for (size_t k = 0; k < c.bytes.size(); ++k) file[c.at + k] = c.bytes[k];
    // A negative resize cuts bytes off the end: -(size - 15) leaves 15, one short of the 16 bytes
    // before the first sequence.
    file.resize(static_cast<size_t>(static_cast<long>(file.size()) + c.resize));
    const char* error = nullptr;
    EXPECT_FALSE(CHOREO_parse(file.data(), file.size(), data.get(), &error)) << c.what;
    EXPECT_NE(error, nullptr) << c.what;
    EXPECT_EQ(data->sequenceCount, 0) << c.what;
  }
}

}  // namespace
