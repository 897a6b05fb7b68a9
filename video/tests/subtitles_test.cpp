/*
 * Checks how tab-separated subtitle text becomes a table of rows, how a frame number finds its
 * row, and how a display gives rows their strings and places them. The parser tests compare parsed
 * rows with expected values, including the defaults for columns the header leaves out. The display
 * tests add a message table built in memory and the built-in font. There the order is parse,
 * SetUp, queries, Release, then SUBTITLE_free, because Release still writes to the table's rows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/msgtable.h"
#include "platform/text/text.h"
#include "testkit/msgtable_writer.h"
#include "video/subtitles.h"
#include "video/tests/feed.h"

namespace {

// The table text in a block of exactly its size, so that a read past the given length is caught.
struct Text {
  // The copy from begin to end leaves out the string's closing zero, so the length is the parser's
  // sole sign of where the text stops.
  explicit Text(const std::string& s) : bytes(s.begin(), s.end()) {}
  AV::SubtitleTable* parse() const { return AV::SUBTITLE_parse(bytes.data(), bytes.size()); }
  std::vector<char> bytes;
};

// 16-bit strings as message-table entries, terminated.
std::string wide(const std::string& s) {
  // Each character becomes its byte and a zero byte, a little-endian 16-bit unit, which is right
  // for plain ASCII. "short" gives 5 * 2 + 2 = 12 bytes with the terminator, the length compared
  // further down.
  std::string out;
  for (char c : s) {
    out += c;
    out += '\0';
  }
  out += std::string(2, '\0');
  return out;
}

class Subtitles : public ::testing::Test {
 protected:
  // As a member it is built before SetUp runs and outlives the test body, in the derived fixture
  // too.
  videotest::HookScope hooks_;
};

TEST_F(Subtitles, RowsInheritFromTheRowBeforeAndKeepFieldsWithoutANumber) {
  // The Y cell is empty in the second row and holds "x" in the third, so both keep the 400 of the
  // first. X, WIDTH, HEIGHT and JUSTIFY_X have no column here and show their defaults.
  const Text t("FRAME\tSTRINGID\tY\n0\t5\t400\n100\t6\t\n250\t7\tx\n");
  AV::SubtitleTable* table = t.parse();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 3);
  const int32_t frames[] = {0, 100, 250}, strings[] = {5, 6, 7};
  for (int i = 0; i < 3; ++i) {
    const AV::SubtitleRow& r = table->rows[i];
    EXPECT_EQ(r.frame, frames[i]);
    EXPECT_EQ(r.stringId, strings[i]);
    EXPECT_EQ(r.y, 400) << i;
    EXPECT_EQ(r.x, 32);
    EXPECT_EQ(r.width, 600);
    EXPECT_EQ(r.height, 50);
    EXPECT_EQ(r.justifyX, AV::SUBTITLE_CENTER);
  }
  // Frame 100 still shows the first row (the row applies above its FRAME); 101 the second.
  const struct {
    // Frames outside the table's range still get a row: -5 and 0 give the first although neither
    // is above its FRAME, and 100000 gives the last.
    int32_t frame, row;
  } lookups[] = {{-5, 0}, {0, 0}, {1, 0}, {100, 0}, {101, 1}, {250, 1}, {251, 2}, {100000, 2}};
  for (const auto& l : lookups) EXPECT_EQ(AV::SUBTITLE_rowForFrame(table, l.frame), &table->rows[l.row]) << l.frame;
  AV::SUBTITLE_free(table);
  EXPECT_EQ(AV::SUBTITLE_rowForFrame(nullptr, 3), nullptr);
}

TEST_F(Subtitles, CellsAreReadWithinTheirColumnsAndTheGivenLength) {
  struct Case {
    // The number of rows is checked first, then the other values against the last row alone; with
    // 0 rows they are not looked at. A frame of -1 is the default when the header has no FRAME
    // column.
    const char* text;
    int32_t rows;
    int32_t justifyX, x, a, frame;
  } cases[] = {
      {"JUSTIFY_X\n left\nmiddle\n", 2, AV::SUBTITLE_CENTER, 32, 255, -1},    // white space is not the word
      {"JUSTIFY_X\nleft\nmiddle\n", 2, AV::SUBTITLE_LEFT, 32, 255, -1},       // middle keeps the inherited code
      {"JUSTIFY_X\tX\nRight\t7\r\n", 1, AV::SUBTITLE_RIGHT, 7, 255, -1},     // any case; a carriage return ends it
      {"X\tA\n99999999999\t300\n", 1, AV::SUBTITLE_CENTER, 32, 44, -1},      // beyond 32 bits: kept; colour's low 8 bits
      {"X\n -12\n+4\n", 2, AV::SUBTITLE_CENTER, 4, 255, -1},
      {"FRAME\n10\n20", 1, AV::SUBTITLE_CENTER, 32, 255, 10},               // the last line has no line feed
      {"  FRAME\tunnamed\n3\t9\n", 1, AV::SUBTITLE_CENTER, 32, 255, 3},
      {"nothing to see\n1\n2\n", 0, 0, 0, 0, 0},                             // no keyword: an empty table
      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The text is a temporary that is gone after this line, so the rows read below must not depend
    // on it.
    AV::SubtitleTable* table = Text(c.text).parse();
    // Text without a keyword, even empty text, gives a table with a count of 0 and not null.
    ASSERT_NE(table, nullptr) << c.text;
    ASSERT_EQ(table->count, c.rows) << c.text;
    if (c.rows > 0) {
      const AV::SubtitleRow& last = table->rows[c.rows - 1];
      EXPECT_EQ(last.justifyX, c.justifyX) << c.text;
      EXPECT_EQ(last.x, c.x) << c.text;
      EXPECT_EQ(last.a, c.a) << c.text;
      EXPECT_EQ(last.frame, c.frame) << c.text;
    }
    AV::SUBTITLE_free(table);
  }
  // A header cell naming no column takes the first keyword found later in the text.
  AV::SubtitleTable* t = Text("pos\tFRAME\n1\t2\n").parse();
  // Both header cells end up meaning FRAME: "pos" finds the word further on, and the second cell
  // is the word itself. The row's cells are stored from left to right, so 2 replaces 1.
  ASSERT_EQ(t->count, 1);
  EXPECT_EQ(t->rows[0].frame, 2) << "the later cell of a column named twice";
  AV::SUBTITLE_free(t);
}

TEST_F(Subtitles, WithoutMemoryHooksThereIsNoTable) {
  AV_setallochooks(nullptr, nullptr, 0);
  EXPECT_EQ(Text("FRAME\n1\n").parse(), nullptr);
  // The hooks are global, so they go back in before the body ends and hooks_ is destroyed.
  AV_setallochooks(videotest::testAlloc, videotest::testFree, 0);
}

class SubtitleDisplayTest : public Subtitles {
 protected:
  void SetUp() override {
    testkit::MsgTableLayout layout;
    // One column of three strings, so the valid ids are 0 to 2.
    layout.columns = {{wide("zero"), wide("one two three four five six seven"), wide("short")}};
    file = testkit::write_msgtable(layout);
    ASSERT_TRUE(MSGTABLE_prepare(&strings, file.data(), file.size()));
    font = TEXT_builtinfont();
  }
  // Declared before strings, so the bytes passed to MSGTABLE_prepare are destroyed after it.
  std::vector<uint8_t> file;
  MSGTABLE strings{};
  TEXT_FONT* font = nullptr;
};

TEST_F(SubtitleDisplayTest, RowsGetTheirStringsOnlyForIdsInTheTable) {
  // The rows have ids -1 (the default), 2, 1, 3 and -3. The second inherits the width of 600, and
  // the last two inherit 40.
  const Text t("FRAME\tSTRINGID\tWIDTH\tSHAPE\n0\t\t600\t-1\n10\t2\t\t\n20\t1\t40\t\n30\t3\t\t\n40\t-3\t\t\n");
  AV::SubtitleTable* table = t.parse();
  ASSERT_EQ(table->count, 5);
  AV::SubtitleDisplay display;
  display.SetUp(&strings, true, font, nullptr, 0, table);
  EXPECT_EQ(display.RowText(&table->rows[0]), nullptr) << "the default STRINGID -1 has no text";
  ASSERT_NE(table->rows[1].text, nullptr);
  EXPECT_EQ(std::memcmp(table->rows[1].text, wide("short").data(), 12), 0);
  EXPECT_EQ(table->rows[1].wrapped, nullptr) << "short text fits";
  EXPECT_NE(table->rows[2].wrapped, nullptr) << "long text is wrapped to 40 units";
  EXPECT_EQ(display.RowText(&table->rows[3]), nullptr) << "beyond the table";
  EXPECT_EQ(display.RowText(&table->rows[4]), nullptr) << "below 0";
  EXPECT_EQ(table->rows[0].texture, nullptr);
  float x = 0, y = 0;
  EXPECT_FALSE(display.TextPosition(&table->rows[0], &x, &y));
  display.DrawRow(nullptr, &table->rows[0]);  // nothing to draw
  // Release clears the text pointers in the rows, so it has to come before the table is freed.
  display.Release();
  EXPECT_EQ(table->rows[1].text, nullptr);
  AV::SUBTITLE_free(table);
}

TEST_F(SubtitleDisplayTest, AlignmentCodesPlaceTheTextInTheScaledBox) {
  const Text t("STRINGID\tX\tY\tWIDTH\tHEIGHT\tJUSTIFY_X\tJUSTIFY_Y\n2\t10\t20\t200\t40\tright\ttop\n"
               "2\t\t\t\t\tleft\tbottom\n2\t\t\t\t\tcenter\tcenter\n");
  AV::SubtitleTable* table = t.parse();
  ASSERT_EQ(table->count, 3);
  AV::SubtitleDisplay display;
  display.SetUp(&strings, true, font, nullptr, 0, table);
  display.SetOffset(5, 100);
  display.SetScale(2, 1);
  float left = 0, top = 0, width = 0, height = 0;
  // The text is measured at the horizontal scale the display is given, then the font goes back to
  // 1 so that the last check can tell whether TextPosition restored it.
  TEXT_setfontfloat(font, TEXT_VALUE_SCALEX, 2);
  TEXT_measurestringw(font, static_cast<const uint16_t*>(display.RowText(&table->rows[0])), &left, &top, &width, &height);
  TEXT_setfontfloat(font, TEXT_VALUE_SCALEX, 1);
  ASSERT_GT(width, 0);
  // The offset is added unscaled: 10 + 5 and 20 + 100. The scale applies to the size: 200 * 2 and
  // 40 * 1.
  const float boxLeft = 15, boxTop = 120, boxWidth = 400, boxHeight = 40;
  // The word "right" puts the text at the left edge of the box and "left" puts it against the
  // right edge, while top and bottom match their words. Centred text alone is rounded down to
  // whole units.
  const float expected[3][2] = {{boxLeft + left, boxTop + top},
                                {boxLeft + boxWidth + left - width, boxTop + boxHeight + top - height},
                                {std::floor((boxWidth - width) * 0.5f + left + boxLeft),
                                 std::floor((boxHeight - height) * 0.5f + top + boxTop)}};
  for (int i = 0; i < 3; ++i) {
    float x = 0, y = 0;
    ASSERT_TRUE(display.TextPosition(&table->rows[i], &x, &y));
    EXPECT_EQ(x, expected[i][0]) << i;
    EXPECT_EQ(y, expected[i][1]) << i;
  }
  EXPECT_FLOAT_EQ(TEXT_getfontfloat(font, TEXT_VALUE_SCALEX), 1.0f) << "the font's scale is restored";
  display.Release();
  AV::SUBTITLE_free(table);
}

}  // namespace
