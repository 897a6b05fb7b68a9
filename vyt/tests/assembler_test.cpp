// The test kit's action assembler, checked against hand-laid bytes: later tests trust its layout.
#include <gtest/gtest.h>

#include "testkit/vyt_movie_writer.h"

namespace {

using testkit::VytMovieBuilder;
using testkit::vytWord;

// Expects fields to start on a 4-byte boundary after their opcode, with gaps skipped. From s,
// which is itself aligned, the jump is at s + 1 with its field at s + 4, and the push is at s + 8
// with its fields at s + 12.
TEST(AssemblerTest, LaysOutFieldsAlignedAndBranchesRelative) {
  VytMovieBuilder b;
  uint32_t s = b.Actions("pushone jump @x push 5 @x pop");
  testkit::VytMovieFiles f = b.Build();
  const auto& img = f.image;
  ASSERT_EQ(s % 4, 0u);
  EXPECT_EQ(img[s], 0x5A);
  EXPECT_EQ(img[s + 1], 0x99);
  uint32_t jumpField = s + 4;  // the next 4-byte boundary after the opcode
  EXPECT_EQ(img[s + 8], 0x96);
  uint32_t pushFields = s + 12;
  EXPECT_EQ(vytWord(img, pushFields), 1u) << "one entry";
  // Skips the count word and the one entry word, which leads to s + 20.
  uint32_t after = pushFields + 8;
  // The distance counts from the end of the jump's own field: s + 20 less s + 8 gives 12.
  EXPECT_EQ(static_cast<int32_t>(vytWord(img, jumpField)), static_cast<int32_t>(after - (jumpField + 4)));
  EXPECT_EQ(img[after], 0x17);
  EXPECT_EQ(img[after + 1], 0x00) << "End closes the stream";
  // The entry names a constant record of kind 7 holding 5.
  uint32_t record = vytWord(img, vytWord(img, pushFields + 4));
  // The table's position is read from byte 28 of the constants, and a record takes eight bytes,
  // the kind and then the value.
  uint32_t table = vytWord(f.constants, 28);
  EXPECT_EQ(vytWord(f.constants, table + 8 * record), 7u);
  EXPECT_EQ(vytWord(f.constants, table + 8 * record + 4), 5u);
}

TEST(AssemblerTest, BlocksRecordTheirLengths) {
  VytMovieBuilder b;
  uint32_t s = b.Actions("function f(a) { pushone pop } try { pushzero } catch e { pop } with @w pop @w");
  testkit::VytMovieFiles f = b.Build();
  const auto& img = f.image;
  EXPECT_EQ(img[s], 0x9B);
  uint32_t fields = s + 4;
  EXPECT_EQ(vytWord(img, fields + 4), 1u) << "one parameter";
  EXPECT_EQ(vytWord(img, fields + 12), 2u) << "body of two actions";
  EXPECT_EQ(vytWord(img, fields + 16), 0x98765432u);
  // The function has 24 bytes of fields and a body of two one-byte actions, so the try opcode
  // follows at s + 30.
  uint32_t tryAt = fields + 24 + 2;
  EXPECT_EQ(img[tryAt], 0x8F);
  // Rounds to the next boundary after the opcode; s + 30 gives s + 32.
  uint32_t tf = (tryAt + 4) & ~3u;
  // Lengths of the try, catch and finally blocks in turn; a missing finally is 0.
  EXPECT_EQ(vytWord(img, tf), 1u);
  EXPECT_EQ(vytWord(img, tf + 4), 1u);
  EXPECT_EQ(vytWord(img, tf + 8), 0u);
  EXPECT_EQ(img[tf + 12], 1) << "catch present, into a variable";
  uint32_t withAt = tf + 20 + 2;
  EXPECT_EQ(img[withAt], 0x94);
  EXPECT_EQ(vytWord(img, (withAt + 4) & ~3u), 1u) << "the With block is one Pop long";
  // An undefined label and an unknown action name are both refused with an exception.
  EXPECT_THROW(VytMovieBuilder().Actions("jump @nowhere"), std::runtime_error);
  EXPECT_THROW(VytMovieBuilder().Actions("frobnicate"), std::runtime_error);
}

}  // namespace
