/*
 * Checks the reference-counted string class against a fake host that records each text block it
 * hands out. The fixture resets that host and installs its function table before a test. After the
 * test body has destroyed its strings, it expects the host to hold no blocks, so a leak in an
 * edit, copy or conversion fails the test that caused it. Expected values are mostly literals; the
 * zero-hash case recomputes the hash itself to find its input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_host.h"
#include "vyt/qvstring.h"

namespace {

class QVStringTest : public ::testing::Test {
protected:
  void SetUp() override {
    vyttest::resetHost();
    table_ = vyttest::makeTable();
    // The table is passed by address, so it lives in the fixture, which outlasts every string in
    // the test body.
    QVStringC::MemInitialize(&table_);
  }
  void TearDown() override {
    EXPECT_EQ(vyttest::host().blocks.size(), 0u) << "every text block goes back to the host";
    QVStringC::MemUninitialize();
  }
  VytUserFunctions table_{};
};

TEST_F(QVStringTest, HashFoldsCaseAndNeverGivesZero) {
  struct Case {
    const char* text;
    uint16_t hash;
  } cases[] = {{"", 0x9DC5}, {"abc", 0xE90B}, {"ABC", 0xE90B}, {"prototype", 1689}, {"__proto__", 27581}};
  for (auto& c : cases) EXPECT_EQ(QVStringC::CalculateHashValue(c.text), c.hash) << c.text;

  // Search a short text whose raw 16-bit hash is 0: it must come out as 0x4567.
  bool found = false;
  char buf[4] = {0};
  // All three bytes start at 1, since a 0 would end the text early and the hash would cover fewer
  // bytes than this loop does.
  for (int a = 1; a < 256 && !found; ++a)
    for (int b = 1; b < 256 && !found; ++b)
      for (int c = 1; c < 256 && !found; ++c) {
        buf[0] = static_cast<char>(a), buf[1] = static_cast<char>(b), buf[2] = static_cast<char>(c);
        uint32_t h = 0x811C9DC5u;
        for (int i = 0; i < 3; ++i) {
          // Bytes from 0x80 up are sign-extended: 0xE9 becomes 0xFFFFFFE9, which also flips bits 8
          // to 15 of the hash, so an unsigned widening would give other 16-bit results.
          uint32_t x = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(buf[i])));
          if (x >= 65 && x <= 90) x += 32;
          h = (h ^ x) * 16777619u;
        }
        if ((h & 0xFFFF) == 0) found = true;
      }
  ASSERT_TRUE(found);
  EXPECT_EQ(QVStringC::CalculateHashValue(buf), 0x4567);
}

TEST_F(QVStringTest, EmptyTextIsSharedAndHashedOnDemand) {
  QVStringC s("");
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Data(), QVStringC::EmptyData());
  EXPECT_EQ(s.GetHashValue(), 0);
  EXPECT_EQ(s.UpdateHashValue(), 0x9DC5);
  EXPECT_EQ(vyttest::host().blocks.size(), 0u);
}

TEST_F(QVStringTest, CopiesShareAndEditsArePrivate) {
  QVStringC a("hello");
  QVStringC b(a);
  EXPECT_EQ(a.Data(), b.Data());
  EXPECT_EQ(a.GetInternalRefCount(), 2);
  b.Append(" world");
  EXPECT_STREQ(a.c_str(), "hello");
  EXPECT_STREQ(b.c_str(), "hello world");
  QVStringC& same = a;
  a = same;  // self-assignment keeps the text
  EXPECT_STREQ(a.c_str(), "hello");

  // Reserve(0) on a shared block empties this holder only.
  QVStringC c(a);
  c.Reserve(0);
  EXPECT_TRUE(c.IsEmpty());
  EXPECT_STREQ(a.c_str(), "hello");
}

TEST_F(QVStringTest, BlockSizesFollowTheCapacityRule) {
  QVStringC s("abcde");  // capacity 5 | 3 = 7, block (5 + 12) & ~3 = 16 bytes
  EXPECT_EQ(s.GetInternalMaxSize(), 7);
  // begin() names the block of s only while it is the sole block, so this comes before t is built.
  EXPECT_EQ(vyttest::host().blocks.begin()->second, 16u);
  QVStringC t("x");
  for (int i = 0; i < 40; ++i) t.Append("y");
  EXPECT_EQ(t.Size(), 41);
  EXPECT_GE(t.GetInternalMaxSize(), 41);
  EXPECT_EQ(t.GetInternalMaxSize() & 3, 3);
}

TEST_F(QVStringTest, ComparisonsTable) {
  QVStringC abc("abc"), ABC("ABC"), abd("abd"), ab("ab");
  EXPECT_FALSE(abc == ABC);
  EXPECT_TRUE(abc.EqualNoCase(ABC));
  abc.UpdateHashValue();
  ABC.UpdateHashValue();
  EXPECT_TRUE(abc.EqualNoCaseHash(ABC));
  EXPECT_EQ(abc.Compare(abd), -1);
  EXPECT_EQ(abd.Compare(abc), 1);
  EXPECT_EQ(ab.Compare(abc), -1);
  // 0xC3 is 195, above 'a' at 97; as a signed char it would be -61 and sort first.
  EXPECT_EQ(QVStringC("\xC3").Compare("a"), 1) << "bytes compare unsigned";
  EXPECT_EQ(abc.CompareNoCase("ABD"), -1);
  EXPECT_TRUE(abc == "abc");
}

TEST_F(QVStringTest, EditingOperations) {
  QVStringC s("hello world");
  EXPECT_STREQ(s.Mid(6).c_str(), "world");
  // The range covers positions -2 to 1, and only 0 and 1 exist, which leaves "he".
  EXPECT_STREQ(s.Mid(-2, 4).c_str(), "he");
  EXPECT_EQ(s.Mid(0).Data(), s.Data()) << "a part covering the whole string shares the block";
  EXPECT_STREQ(s.Left(4).c_str(), "hell");
  EXPECT_EQ(s.Find("o"), 4);
  EXPECT_EQ(s.Find("o", 5), 7);
  EXPECT_EQ(s.Find("o", 11), -1);
  // A negative start means the beginning, not a distance from the end: 11 - 3 = 8 would miss the
  // 'w' at 6.
  EXPECT_EQ(s.Find('w', -3), 6);

  QVStringC r(s);
  r.Remove(-2, 7);
  EXPECT_STREQ(r.c_str(), " world");
  EXPECT_STREQ(s.c_str(), "hello world");

  QVStringC t("Path/File.TXT  ");
  t.TrimRight(" ");
  EXPECT_TRUE(t.RemoveSuffix(".TXT"));
  EXPECT_FALSE(t.RemoveSuffix(".txt"));
  t.MakeLower();
  EXPECT_STREQ(t.c_str(), "path/file");

  QVStringC f;
  f.Format("%s-%d", "frame", 42);
  EXPECT_STREQ(f.c_str(), "frame-42");
  f.Format("%0300d", 7);  // needs more than four times the format's length
  EXPECT_EQ(f.Size(), 300);

  QVStringC self("ab");
  // The argument points into the string's own block. Capacity is 2 | 3 = 3 and the result needs 4,
  // so the block must grow while its old text is still being read.
  self.Append(self.c_str());
  EXPECT_STREQ(self.c_str(), "abab");
  EXPECT_STREQ(QVStringC::Concat("x", QVStringC("y")).c_str(), "xy");
  EXPECT_STREQ(QVStringC('z', 3).c_str(), "zzz");
}

TEST_F(QVStringTest, LongTextsAreCutAtSixteenBits) {
  std::string big(70000, 'q');
  QVStringC s(big.c_str());
  // The length is clamped; wrapping would give 70000 - 65536 = 4464.
  EXPECT_EQ(s.Size(), 65535);
  s.Append("more");
  EXPECT_EQ(s.Size(), 65535);
}

TEST_F(QVStringTest, ShareCountNeverWraps) {
  QVStringC a("shared");
  std::vector<QVStringC> copies;
  copies.reserve(70000);
  for (int i = 0; i < 70000; ++i) copies.push_back(a);
  // With 70001 holders a wrapping count would read 4465.
  EXPECT_EQ(a.GetInternalRefCount(), 0xFFFF);
  EXPECT_STREQ(copies.back().c_str(), "shared");
  // These 70000 releases outnumber the largest count of 65535, yet the text must survive for a.
  copies.clear();
  EXPECT_STREQ(a.c_str(), "shared");
}

TEST_F(QVStringTest, Utf8Routines) {
  // The literal is split because 'A' is a hex digit and would otherwise join the \xA9 escape.
  const char text[] = "\xC3\xA9" "A";
  EXPECT_EQ(QVStringC::UTF8_GetSize(text), 2);
  EXPECT_EQ(QVStringC::UTF8_GetBuffer(text, 5), nullptr);
  EXPECT_EQ(QVStringC::UTF8_GetBuffer(text, 1), text + 2);
  EXPECT_EQ(QVStringC::UTF8_GetCharacter(text), 0xE9u);

  char out[4];
  ASSERT_EQ(QVStringC::UTF8_SetCharacter(out, 0x20AC), 3);
  EXPECT_EQ(std::memcmp(out, "\xE2\x82\xAC", 3), 0);
  ASSERT_EQ(QVStringC::UTF8_SetCharacter(out, 0x1F600), 4);
  EXPECT_EQ(QVStringC::UTF8_GetCharacter(out), 0x1F600u);
  EXPECT_FALSE(QVStringC::UTF8_IsValid(0x110000));

  // A cut multi-byte sequence at the end of a text is not read past its terminator.
  const char cut[] = "\xE2\x82";
  const char* next = nullptr;
  QVStringC::UTF8_ReadCharacter(cut, &next);
  // 0xE2 announces three bytes but two are present, so reading stops on the terminator.
  EXPECT_EQ(next, cut + 2);

  QVStringC s("\xC3\xA9t\xC3\xA9 ok");
  EXPECT_EQ(s.UTF8_Length(), 6);
  EXPECT_STREQ(s.UTF8_Mid(1, 2).c_str(), "t\xC3\xA9");
  EXPECT_STREQ(s.UTF8_Mid(-1, 2).c_str(), "\xC3\xA9");
  // Positions count characters: "ok" starts at byte 6 but is character 4, as each accented letter
  // takes two bytes.
  EXPECT_EQ(s.UTF8_Find("ok"), 4);
  s.UTF8_MakeUpper();
  EXPECT_STREQ(s.c_str(), "\xC3\x89T\xC3\x89 OK");
  s.UTF8_MakeLower();
  EXPECT_STREQ(s.c_str(), "\xC3\xA9t\xC3\xA9 ok");
  QVStringC one;
  one.UTF8_SetOneCharacter(0x20AC);
  EXPECT_STREQ(one.c_str(), "\xE2\x82\xAC");
  QVStringC part;
  part.UTF8_Append(s.c_str(), 2);
  EXPECT_STREQ(part.c_str(), "\xC3\xA9t");
}

}  // namespace
