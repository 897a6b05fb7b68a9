/*
 * Pins down the exact behaviour of the string classes: where text is stored, how capacity grows,
 * how numbers and UTF-8 are converted, and how placeholders are filled. Short texts live inside
 * the object and longer ones in a heap block, so many cases sit right at that border or move a
 * text across it. A global environment creates the heap before the first test, and Text() turns
 * results into std::string for comparison. The last test installs a language function that stays
 * set until it is replaced, so it also removes it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/memory/mem.h"
#include "foundation/system/string.h"

using System::STRING;
using System::WSTRING;

namespace {

// The string classes draw their blocks from the default heap, which must exist.
class HeapEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_NE(MEM_init(16 << 20), 0); }
};
// Registration has to happen before the tests start, which the initialiser of this constant
// ensures. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto* const kHeap = ::testing::AddGlobalTestEnvironment(new HeapEnvironment);

// Uses the stored length instead of searching for the zero, so a wrong length shows up in a
// comparison.
std::string Text(const STRING& s) { return std::string(s.Text(), static_cast<size_t>(s.Length())); }

TEST(String, InlineUpToSixtyThreeBytesHeapAbove) {
  STRING inlineText(std::string(63, 'a').c_str());
  EXPECT_TRUE(inlineText.IsInline());
  EXPECT_EQ(inlineText.Capacity(), 63);
  STRING heapText(std::string(64, 'b').c_str());
  EXPECT_FALSE(heapText.IsInline());
  EXPECT_EQ(heapText.Capacity(), 64);
  STRING copy(heapText);
  EXPECT_FALSE(copy.IsInline());
  EXPECT_EQ(Text(copy), std::string(64, 'b'));
  STRING empty;
  // An empty string reports the whole inline room, whereas one built from text reports just that
  // text's length, 10 for "0123456789" in the next test.
  EXPECT_EQ(empty.Capacity(), 63);
  EXPECT_EQ(empty.Length(), 0);
  STRING repeated(70, 'x');
  EXPECT_FALSE(repeated.IsInline());
  EXPECT_EQ(Text(repeated), std::string(70, 'x'));
  STRING nullText(static_cast<const char*>(nullptr));
  EXPECT_EQ(nullText.Length(), 0);
}

TEST(String, GrowthStepsByOnePointSeven) {
  STRING s(std::string(63, 'a').c_str());
  s.AppendText("b");
  // The new capacity is the old one times 1.7, cut to a whole number, plus 1: 63 gives 107 + 1 =
  // 108, 108 gives 183 + 1 = 184, and 10 gives 17 + 1 = 18.
  EXPECT_EQ(s.Capacity(), 108);
  EXPECT_FALSE(s.IsInline());
  EXPECT_EQ(Text(s), std::string(63, 'a') + "b");
  // Adds 45 characters to the 64 present; 109 is the first length that no longer fits 108.
  s.AppendText(std::string(108 - 64 + 1, 'c').c_str());
  EXPECT_EQ(s.Capacity(), 184);

  STRING small("0123456789");
  EXPECT_EQ(small.Capacity(), 10);
  small.AppendText("x");
  EXPECT_EQ(small.Capacity(), 18);
  EXPECT_TRUE(small.IsInline());
  // A big insert takes exactly what it needs.
  STRING big("ab");
  big.AppendText(std::string(500, 'z').c_str());
  // 2 + 500 characters go far beyond the step from 2, so the needed 502 is taken as it is.
  EXPECT_EQ(big.Capacity(), 502);
}

TEST(String, GrowingFromItsOwnTextKeepsTheText) {
  STRING s(std::string(60, 'q').c_str());
  s.Append(s);  // grows past the inline buffer while reading from it
  EXPECT_EQ(Text(s), std::string(120, 'q'));
  STRING h("head-");
  h.AppendText(std::string(100, 't').c_str());
  std::string expected = Text(h);
  // 105 characters grow by 103 to 208, which does not fit the present block. The source range
  // points into that block, so its text must survive until it has been copied.
  h.InsertRange(0, h.Text() + 2, h.Text() + h.Length());  // from the tail that moves, on a heap block
  EXPECT_EQ(Text(h), expected.substr(2) + expected);
}

TEST(String, InsertEraseFind) {
  STRING s("hello world");
  s.InsertChars(5, ",", 1);
  EXPECT_EQ(Text(s), "hello, world");
  // An empty range inserts nothing, and the answer is the text's length, not the position asked
  // for.
  EXPECT_EQ(s.InsertRange(0, nullptr, nullptr), 12);
  // The range is half open: 5 to 6 removes the comma alone, and the answer is where the text
  // continues.
  int32_t at = s.Erase(5, 6);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(Text(s), "hello world");
  EXPECT_EQ(s.Data()[11], '\0');  // the vacated tail is zeroed
  EXPECT_EQ(s.Find("world"), 6);
  // A failed search answers the length, not -1, so callers must compare with Length().
  EXPECT_EQ(s.Find("xyz"), s.Length());
  EXPECT_EQ(s.Find(0, s.Length(), "", 0), 0);
  EXPECT_EQ(Text(STRING::ConcatText(STRING("a"), "b")), "ab");
  EXPECT_EQ(Text(STRING::Concat(STRING("a"), STRING("c"))), "ac");
  EXPECT_TRUE(s.EqualsText("hello world"));
  EXPECT_TRUE(s.NotEqualsText("hello"));
}

TEST(String, SwapAndAssignMoveInlineAndHeapTexts) {
  STRING a("short");
  STRING b(std::string(80, 'L').c_str());
  // One text is inline and the other on the heap. Inline characters belong to their object, so
  // swapping pointers would not be enough; they have to be moved.
  a.Swap(b);
  EXPECT_EQ(Text(a), std::string(80, 'L'));
  EXPECT_FALSE(a.IsInline());
  EXPECT_EQ(Text(b), "short");
  EXPECT_TRUE(b.IsInline());
  STRING c("one");
  STRING d("two");
  c.Swap(d);
  EXPECT_EQ(Text(c), "two");
  EXPECT_EQ(Text(d), "one");
  c = a;
  EXPECT_EQ(Text(c), std::string(80, 'L'));
  STRING& same = c;
  c = same;  // assigned to itself
  EXPECT_EQ(Text(c), std::string(80, 'L'));
  // Detach() gives the heap block to the caller, who must release it with MEM_free(), and leaves
  // the string empty.
  char* block = c.Detach();
  EXPECT_EQ(std::string(block), std::string(80, 'L'));
  EXPECT_EQ(c.Length(), 0);
  MEM_free(block);
}

TEST(String, FromIntAndFromFloat) {
  EXPECT_EQ(Text(STRING::FromInt(0)), "0");
  EXPECT_EQ(Text(STRING::FromInt(-42)), "-42");
  // The smallest integer has no positive counterpart in 32 bits, so a conversion that just negates
  // it would overflow.
  EXPECT_EQ(Text(STRING::FromInt(INT_MIN)), "-2147483648");
  EXPECT_EQ(Text(STRING::FromInt(INT_MAX)), "2147483647");
  EXPECT_EQ(Text(STRING::FromFloat(2.5f)), "2.5");
  // Trailing zeros are dropped after a non-zero fraction, but a whole number keeps all nine
  // decimals.
  EXPECT_EQ(Text(STRING::FromFloat(2.0f)), "2.000000000");
  EXPECT_EQ(Text(STRING::FromFloat(-1.5f)), "-1.5");
  // The whole part is 0 and carries no sign, so the minus has to be kept separately.
  EXPECT_EQ(Text(STRING::FromFloat(-0.5f)), "-0.5");
  EXPECT_EQ(Text(STRING::FromFloat(0.05f)), "0.05");
  // The whole part is above INT_MAX, so it must not pass through a signed 32-bit integer.
  EXPECT_EQ(Text(STRING::FromFloat(3e9f)), "3000000000.000000000");
}

TEST(String, Utf8Conversions) {
  // "€" is E2 82 AC; "é" is C3 A9.
  STRING s("a\xC3\xA9\xE2\x82\xAC");
  WSTRING w = s.ToWide();
  ASSERT_EQ(w.Length(), 3);
  EXPECT_EQ(w.Text()[0], 'a');
  // C3 A9 gives 3 * 64 + 0x29 = 0xE9; the three bytes of the next character give 0x2000 + 0x80 +
  // 0x2C = 0x20AC.
  EXPECT_EQ(w.Text()[1], 0xE9);
  EXPECT_EQ(w.Text()[2], 0x20AC);
  EXPECT_EQ(Text(w.ToUtf8()), "a\xC3\xA9\xE2\x82\xAC");

  const uint16_t euro[] = {0x20AC, 0};
  EXPECT_EQ(Text(WSTRING(euro).ToUtf8()), "\xE2\x82\xAC");

  // Stray continuation bytes and cut sequences decode to 0 one step at a time and stop at the end.
  STRING bad("\x80x\xE2\x82");
  WSTRING wb = bad.ToWide();
  ASSERT_EQ(wb.Length(), 3);  // 80 | x | E2 82 cut short by the end
  EXPECT_EQ(wb.Text()[0], 0);
  EXPECT_EQ(wb.Text()[1], 'x');
  EXPECT_EQ(wb.Text()[2], 0);
  const char* cut = "\xC3";
  const char* cursor = cut;
  EXPECT_EQ(STRING::DecodeUtf8(&cursor), 0u);
  // The cursor stops on the terminating zero and does not step over it, so a decoding loop still
  // sees the end.
  EXPECT_EQ(cursor, cut + 1);

  char out[8] = {};
  char* end = System::EncodeUtf8(out, 0x1F600);
  EXPECT_EQ(end - out, 4);
  EXPECT_EQ(std::string(out), "\xF0\x9F\x98\x80");

  // A whole text stops before the first character that would not fit with its zero.
  const uint16_t title[] = {'a', 0xE9, 0x20AC, 'b', 0};
  char small[7];
  // The first three characters take 1 + 2 + 3 = 6 bytes, and the zero fills the seventh. The "b"
  // would need an eighth, so it is left out; the answer does not count the zero.
  EXPECT_EQ(System::EncodeUtf8Text(title, small, sizeof small), 6u);
  EXPECT_EQ(std::string(small), "a\xC3\xA9\xE2\x82\xAC");
  char roomy[16];
  EXPECT_EQ(System::EncodeUtf8Text(title, roomy, sizeof roomy), 7u);
  EXPECT_EQ(std::string(roomy), "a\xC3\xA9\xE2\x82\xAC" "b");
  char one[1] = {'x'};
  // One byte has room for the zero only, so the old 'x' must be overwritten.
  EXPECT_EQ(System::EncodeUtf8Text(title, one, sizeof one), 0u);
  EXPECT_EQ(one[0], 0);

  EXPECT_EQ(Text(STRING::Latin1ToUtf8("caf\xE9")), "caf\xC3\xA9");

  WSTRING longWide(70, 'w');
  EXPECT_FALSE(longWide.IsInline());
  WSTRING copy(longWide);
  EXPECT_EQ(copy.Length(), 70);
  WSTRING shortWide(3, 'v');
  shortWide.Swap(copy);
  EXPECT_EQ(shortWide.Length(), 70);
  EXPECT_TRUE(copy.IsInline());
}

TEST(SmallStringTest, InlineAndHeap) {
  System::SmallString empty(nullptr);
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_STREQ(empty.Text(), "");
  // Fifteen characters and their zero fill 16 bytes, the most that stays inline; one more
  // character moves the text to the heap.
  System::SmallString fifteen("123456789012345");
  EXPECT_TRUE(fifteen.IsInline());
  System::SmallString sixteen("1234567890123456");
  EXPECT_FALSE(sixteen.IsInline());
  EXPECT_STREQ(sixteen.Text(), "1234567890123456");
  EXPECT_EQ(sixteen.Capacity(), 16);
}

TEST(TextFormatTest, Placeholders) {
  EXPECT_EQ(Text(TextFormat_Ints2(STRING("{0} of {1}"), 3, 7)), "3 of 7");
  EXPECT_EQ(Text(TextFormat_String(STRING("{0}-{0}"), STRING("ab"))), "ab-ab");
  // A backslash before the first occurrence keeps every occurrence and the backslash.
  EXPECT_EQ(Text(TextFormat_String(STRING("\\{0} and {0}"), STRING("x"))), "\\{0} and {0}");
  // An argument holding a placeholder is not expanded again.
  EXPECT_EQ(Text(TextFormat_String(STRING("{0}!"), STRING("{0}"))), "{0}!");
  System::TextFormat f(STRING("{1}/{0}"));
  // Arguments are numbered by the order of the calls, not by where the placeholders stand, so "a"
  // replaces {0} at the end of the text.
  f.ArgText("a").ArgInt(-5);
  EXPECT_EQ(Text(f.text), "-5/a");
  EXPECT_EQ(f.nextIndex, 2);
}

TEST(TextFormatTest, LocalisedTextsComeFromTheLanguage) {
  System::SetTextLanguageFunctions(nullptr, [](int32_t id) { return id == 7 ? STRING("{0} goals") : STRING(); });
  EXPECT_EQ(Text(TextFormat_LocalInt(7, 2)), "2 goals");
  // With the function removed, a text id yields an empty text instead of a call through null.
  System::SetTextLanguageFunctions(nullptr, nullptr);
  EXPECT_EQ(Text(TextFormat_LocalInt(7, 2)), "");
}

}  // namespace
