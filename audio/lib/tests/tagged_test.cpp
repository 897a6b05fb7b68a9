/*
 * Checks the tagged byte format by building small images, with TagWriter or byte by byte, and
 * reading them back at three levels: single fields, sample regions and stream headers. A TagReader
 * keeps its place between calls, so successive region_read calls walk on through one image, and
 * reading it again takes a fresh tag_begin. Each level reports trouble in its own way: the field
 * reader through its error flag, the region reader through REGION_BAD and the header reader by
 * answering false.
 */
#include <gtest/gtest.h>

#include "audio/lib/tagged.h"
#include "testkit/sound_writer.h"

namespace {

using testkit::TagWriter;

// Collects fields until tag_next answers false. That answer covers a proper end as well as a
// malformed field, so a caller who must tell them apart passes error, which receives the reader's
// flag after the loop.
std::vector<snd::TagField> readAll(const std::vector<uint8_t>& b, bool* error = nullptr) {
  snd::TagReader r;
  snd::tag_begin(&r, b.data(), uint32_t(b.size()));
  std::vector<snd::TagField> out;
  snd::TagField f;
  while (snd::tag_next(&r, &f)) out.push_back(f);
  if (error) *error = r.error;
  return out;
}

// Values are big-endian, and one to three bytes extend from their own top bit: FF 80 is -128 and
// 80 00 00 is -8388608. An empty value reads as 0.
TEST(TaggedReader, ShortValuesSignExtendFourByteValuesDoNot) {
  struct Case {
    std::vector<uint8_t> value;
    int32_t expect;
  } cases[] = {
      {{0x80}, -128},
      {{0x7F}, 127},
      {{0xFF, 0x80}, -128},
      {{0x80, 0x00, 0x00}, -8388608},
      {{0x12, 0x34, 0x56}, 0x123456},
      {{0xFF, 0xFF, 0xFF, 0xFE}, -2},  // 4 bytes: the bits as they stand
      {{0x80, 0x00, 0x00, 0x00}, int32_t(0x80000000u)},
      {{}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b{7, uint8_t(c.value.size())};
    b.insert(b.end(), c.value.begin(), c.value.end());
    b.push_back(255);
    auto f = readAll(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].value, c.expect) << "length " << c.value.size();
  }
}

TEST(TaggedReader, LongLengthsPaddingAndMarkers) {
  std::vector<uint8_t> block(256, 0xAB);
  TagWriter w;
  // Marker 252 is padding and yields no field wherever it stands, 253 comes back as a field of its
  // own, and 255 ends the list.
  w.marker(252).data(138, block).marker(252).marker(253).field(14, 100, 1).marker(252).marker(255);
  auto f = readAll(w.bytes());
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].tag, 138);
  EXPECT_EQ(f[0].length, 256u);
  EXPECT_EQ(w.bytes()[2], 0xFF);  // the long form was used
  EXPECT_EQ(f[1].tag, 253);
  EXPECT_EQ(f[2].value, 100);
}

TEST(TaggedReader, FieldsRunningPastTheRegionAreErrors) {
  const std::vector<std::vector<uint8_t>> broken = {
      {14},                           // tag without length
      {14, 3, 0x01},                  // value cut short
      {138, 255, 0x00, 0x00},         // long length cut short
      {138, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},  // 4 GB claimed
  };
  // Each input breaks in its first field, so nothing may be collected. The 4 GB case also catches
  // a wrapping bounds check: position 6 plus 0xFFFFFFFF is 5 in 32 bits, which would seem to fit.
  for (const auto& b : broken) {
    bool error = false;
    auto f = readAll(b, &error);
    EXPECT_TRUE(error);
    EXPECT_TRUE(f.empty());
  }
}

TEST(TaggedRegion, EmptyRegionHasTheDefaults) {
  std::vector<uint8_t> b{255};
  snd::TagReader r;
  snd::tag_begin(&r, b.data(), 1);
  snd::SampleRegion reg;
  EXPECT_EQ(snd::region_read(&r, &reg, b.data(), b.data() + 1), snd::REGION_LAST);
  EXPECT_EQ(reg.velLow, 0);
  EXPECT_EQ(reg.velHigh, 127);
  EXPECT_EQ(reg.keyHigh, 127);
  EXPECT_EQ(reg.rootKey, 60);
  EXPECT_EQ(reg.rate, 22050);
  EXPECT_EQ(reg.channels, 1);
  EXPECT_EQ(reg.format, 10);
  EXPECT_EQ(reg.loopEnd, -1);
  EXPECT_EQ(reg.envelope, nullptr);
}

TEST(TaggedRegion, RegionsAndSelfRelativeFields) {
  TagWriter w;
  w.field(3, 40, 1).field(16, -25, 2).field(140, 4, 2).field(136, 1000, 4).field(20, 0, 0).field(20, 0, 0)
      .field(20, 0, 0).field(20, 0, 0).field(20, 0, 0);  // a fifth event block is not kept
  w.marker(254);
  // The tag and length bytes come first, so the value starts two bytes after the current end.
  size_t curveField = w.bytes().size() + 2;
  w.field(18, 8, 4);  // points 8 bytes past its own first value byte
  w.marker(255);
  std::vector<uint8_t> b = w.bytes();
  // Leaves exactly 128 curve bytes, one for each gain step from 0 to 127.
  b.resize(curveField + 8 + 128, 0);
  snd::TagReader r;
  snd::tag_begin(&r, b.data(), uint32_t(b.size()));
  snd::SampleRegion reg;
  ASSERT_EQ(snd::region_read(&r, &reg, b.data(), b.data() + b.size()), snd::REGION_MORE);
  EXPECT_EQ(reg.keyLow, 40);
  EXPECT_EQ(reg.fineTune, -25);
  EXPECT_EQ(reg.flags, 4);
  EXPECT_EQ(reg.dataOffset[0], 1000u);
  EXPECT_EQ(reg.eventCount, 4);
  ASSERT_EQ(snd::region_read(&r, &reg, b.data(), b.data() + b.size()), snd::REGION_LAST);
  EXPECT_EQ(reg.volumeCurve, b.data() + curveField + 8);
  // A curve that would run past the data is refused with its region.
  b.resize(curveField + 8 + 127);
  snd::tag_begin(&r, b.data(), uint32_t(b.size()));
  // Steps over the first region, which is still intact; the curve belongs to the second.
  snd::region_read(&r, &reg, b.data(), b.data() + b.size());
  EXPECT_EQ(snd::region_read(&r, &reg, b.data(), b.data() + b.size()), snd::REGION_BAD);
}

TEST(TaggedRegion, ImpossibleChannelCountsAndRatesAreRefused) {
  // Voices keep their channels in arrays of six, so a count of 7 must not get past the region
  // reader.
  for (auto t : {std::pair{130, 0}, std::pair{130, 7}, std::pair{132, 0}}) {
    TagWriter w;
    w.field(t.first, t.second, 2).marker(255);
    snd::TagReader r;
    snd::tag_begin(&r, w.bytes().data(), uint32_t(w.bytes().size()));
    snd::SampleRegion reg;
    EXPECT_EQ(snd::region_read(&r, &reg, w.bytes().data(), w.bytes().data() + w.bytes().size()), snd::REGION_BAD);
  }
}

TEST(TaggedStream, PtAndGstrHeaders) {
  TagWriter pt;
  pt.raw({'P', 'T', 0, 0}).field(130, 2, 1).field(160, 8, 1).marker(255);
  snd::StreamHeader h;
  ASSERT_TRUE(snd::stream_header_read(pt.bytes().data(), uint32_t(pt.bytes().size()), &h));
  EXPECT_EQ(h.channels, 2);
  EXPECT_EQ(h.format, 8);
  EXPECT_EQ(h.rate, 22050);
  EXPECT_FALSE(h.gstr);

  // The tags follow 8 leading bytes here and 4 in the PT form, and an unstated rate is 48000
  // instead of 22050.
  TagWriter gs;
  gs.raw({'G', 'S', 'T', 'R', 1, 2, 3, 4}).field(133, 1000, 4).marker(255);
  ASSERT_TRUE(snd::stream_header_read(gs.bytes().data(), uint32_t(gs.bytes().size()), &h));
  EXPECT_TRUE(h.gstr);
  EXPECT_EQ(h.rate, 48000);
  EXPECT_EQ(h.length, 1000u);
  EXPECT_EQ(h.volume, 127);
  EXPECT_EQ(h.pan, 64);

  const uint8_t junk[] = {'X', 'Y', 0, 0, 255};
  EXPECT_FALSE(snd::stream_header_read(junk, sizeof(junk), &h));
  // Tag 130 claims four value bytes and one is left.
  const uint8_t cut[] = {'P', 'T', 0, 0, 130, 4, 0};
  EXPECT_FALSE(snd::stream_header_read(cut, sizeof(cut), &h));
}

}  // namespace
