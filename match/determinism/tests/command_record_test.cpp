/*
 * Checks that command frames put into a recording come back unchanged, and that a damaged or cut
 * file is refused when it is opened. The writer gathers frames behind a header; the reader checks
 * the whole block in Open, then hands the frames out in order through Next. Most tests start from
 * one 140-byte sample, and the damage table addresses it by fixed offsets, so changing the
 * sample's frames means redoing those offsets.
 */
#include "match/determinism/command_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "match/determinism/command_stream.h"

namespace {

std::vector<uint8_t> frameOf(std::initializer_list<uint8_t> bytes) { return std::vector<uint8_t>(bytes); }

// Two frames: the seed with its end command, and one controller input with its end command.
std::vector<uint8_t> sampleFile() {
  CommandRecordWriter w;
  // Eight bytes: the id, the payload length 4 as two little-endian bytes, four payload bytes, and
  // the end command, which has no length field but counts as the second command.
  const std::vector<uint8_t> seed = frameOf({CMD_OPTIONS_RANDOMSEED, 4, 0, 1, 2, 3, 4, CMD_END_FRAME});
  EXPECT_TRUE(w.Add(seed.data(), 2, static_cast<int32_t>(seed.size())));
  std::vector<uint8_t> input = {5, 96, 0};
  // Each input byte equals its index, so a frame handed back at a shifted offset shows as a wrong
  // value.
  for (int i = 0; i < 96; ++i) input.push_back(static_cast<uint8_t>(i));
  input.push_back(CMD_END_FRAME);
  EXPECT_TRUE(w.Add(input.data(), 2, static_cast<int32_t>(input.size())));
  return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

TEST(CommandRecord, FramesComeBackAsWritten) {
  const std::vector<uint8_t> file = sampleFile();
  // A 24-byte header, then 4 bytes of command count and size ahead of each frame's own bytes.
  ASSERT_EQ(file.size(), 24u + 4 + 8 + 4 + 100);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "ZCMR");
  CommandRecordReader r;
  ASSERT_EQ(r.Open(file.data(), file.size()), CMDRECORD_OK);
  EXPECT_EQ(r.FrameCount(), 2u);
  const uint8_t* frame;
  int32_t count, size;
  ASSERT_TRUE(r.Next(&frame, &count, &size));
  EXPECT_EQ(count, 2);
  ASSERT_EQ(size, 8);
  EXPECT_EQ(frame[0], CMD_OPTIONS_RANDOMSEED);
  EXPECT_EQ(frame[7], CMD_END_FRAME);
  ASSERT_TRUE(r.Next(&frame, &count, &size));
  EXPECT_EQ(size, 100);
  EXPECT_EQ(frame[3 + 95], 95);
  EXPECT_FALSE(r.Next(&frame, &count, &size));
  EXPECT_EQ(r.FramesRead(), 2u);
}

TEST(CommandRecord, DamagedFilesAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = sampleFile();
  struct Case {
    const char* what;
    size_t at;          // byte to overwrite
    uint8_t value;
    CmdRecordError error;
  };
  // The first frame's count is at 24, its size at 26 and its bytes at 28 to 35. A size of 200
  // overruns the 112 bytes left from there. A count of 3 finds no third command, and 1 leaves the
  // end command over. A payload of 9 needs 12 bytes in a frame of 8, and id 0 in the last byte has
  // no room for its length.
  const Case cases[] = {
      {"magic", 0, 'X', CMDRECORD_BAD_MAGIC},
      {"version", 4, 3, CMDRECORD_BAD_VERSION},
      {"header size", 6, 20, CMDRECORD_BAD_HEADER},
      {"frame count", 8, 3, CMDRECORD_BAD_COUNT},
      {"data length", 12, 0, CMDRECORD_BAD_LENGTH},
      {"seed flags", 16, 2, CMDRECORD_BAD_HEADER},
      {"frame size past the end", 26, 200, CMDRECORD_BAD_FRAME},
      {"frame size over a frame", 27, 0x40, CMDRECORD_BAD_FRAME},
      {"command count too high", 24, 3, CMDRECORD_BAD_COMMANDS},
      {"command count too low", 24, 1, CMDRECORD_BAD_COMMANDS},
      {"payload length past its frame", 29, 9, CMDRECORD_BAD_COMMANDS},
      {"a command id with a payload where none was", 35, 0, CMDRECORD_BAD_COMMANDS},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    file[c.at] = c.value;
    CommandRecordReader r;
    EXPECT_EQ(r.Open(file.data(), file.size()), c.error) << c.what;
    const uint8_t* frame;
    int32_t count, size;
    EXPECT_FALSE(r.Next(&frame, &count, &size)) << c.what;
    EXPECT_STRNE(CMDRECORD_errorText(r.Error()), "no error") << c.what;
  }
  // Every cut of the file short of its end is refused, never read past.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    CommandRecordReader r;
    EXPECT_NE(r.Open(cut.data(), cut.size()), CMDRECORD_OK) << n;
  }
  // One byte too many is refused too: 117 bytes follow a header that declares 116.
  std::vector<uint8_t> longer = good;
  longer.push_back(CMD_END_FRAME);
  CommandRecordReader r;
  EXPECT_EQ(r.Open(longer.data(), longer.size()), CMDRECORD_BAD_LENGTH);
}

TEST(CommandRecord, TheWriterRefusesWhatNoFrameCanHoldAndStaysAPrefix) {
  CommandRecordWriter w;
  const uint8_t end = CMD_END_FRAME;
  EXPECT_TRUE(w.Add(&end, 1, 1));
  std::vector<uint8_t> huge(AICMD_FRAMESIZE, CMD_END_FRAME);
  EXPECT_FALSE(w.Add(huge.data(), AICMD_FRAMESIZE, AICMD_FRAMESIZE));
  EXPECT_EQ(w.Error(), CMDRECORD_BAD_FRAME);
  EXPECT_FALSE(w.Add(&end, 1, 1));  // nothing after a lost frame
  EXPECT_EQ(w.FrameCount(), 1u);
  CommandRecordReader r;
  EXPECT_EQ(r.Open(w.Data(), w.Size()), CMDRECORD_OK);
  w.Clear();
  EXPECT_EQ(w.Error(), CMDRECORD_OK);
  EXPECT_EQ(w.Size(), CMDRECORD_HEADER_SIZE);
  EXPECT_EQ(r.Open(w.Data(), w.Size()), CMDRECORD_OK);  // an empty recording is a recording
  EXPECT_EQ(r.FrameCount(), 0u);
}

// The recording keeps the seed of the run it was made in; one of the first version, which had none, is
// still read, without a seed.
TEST(CommandRecord, TheSeedIsKeptAndTheFirstVersionIsStillRead) {
  std::vector<uint8_t> file = sampleFile();
  CommandRecordReader r;
  ASSERT_EQ(r.Open(file.data(), file.size()), CMDRECORD_OK);
  // The sample's random seed command is frame data and does not count as the recording's own seed,
  // which SetSeed stores in the header.
  EXPECT_FALSE(r.HasSeed());
  CommandRecordWriter w;
  w.SetSeed(-7);
  const uint8_t end = CMD_END_FRAME;
  ASSERT_TRUE(w.Add(&end, 1, 1));
  ASSERT_EQ(r.Open(w.Data(), w.Size()), CMDRECORD_OK);
  EXPECT_TRUE(r.HasSeed());
  EXPECT_EQ(r.Seed(), -7);
  w.Clear();
  ASSERT_EQ(r.Open(w.Data(), w.Size()), CMDRECORD_OK);
  EXPECT_FALSE(r.HasSeed());

  // The same frames under a first-version header.
  std::vector<uint8_t> old(file.begin(), file.begin() + 16);
  old[4] = CMDRECORD_VERSION_V1;
  old[6] = CMDRECORD_HEADER_SIZE_V1;
  old.insert(old.end(), file.begin() + CMDRECORD_HEADER_SIZE, file.end());
  ASSERT_EQ(r.Open(old.data(), old.size()), CMDRECORD_OK);
  EXPECT_FALSE(r.HasSeed());
  EXPECT_EQ(r.FrameCount(), 2u);
  const uint8_t* frame;
  int32_t count, size;
  ASSERT_TRUE(r.Next(&frame, &count, &size));
  EXPECT_EQ(frame[0], CMD_OPTIONS_RANDOMSEED);
  // A first-version header that claims the second version's size is refused.
  old[6] = CMDRECORD_HEADER_SIZE;
  EXPECT_EQ(r.Open(old.data(), old.size()), CMDRECORD_BAD_HEADER);
}

}  // namespace
