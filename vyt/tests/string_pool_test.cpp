/*
 * Checks the fixed table of pool names and the interning of script strings, whose users are
 * counted so that equal texts share one value. The fixture brings up the string allocator, then
 * the values, then the pool, and takes them down in reverse, since each layer uses the ones below
 * it. The user count is read through getGCRoot.
 */
#include <gtest/gtest.h>

#include "fake_host.h"
#include "vyt/string_pool.h"
#include "vyt/value.h"

namespace {

class StringPoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    vyttest::resetHost();
    table_ = vyttest::makeTable();
    QVStringC::MemInitialize(&table_);
    ASSERT_TRUE(VytValuesInitialise(&table_, 64));
    ASSERT_TRUE(VytInitStringPool(16));
  }
  void TearDown() override {
    VytFreeStringPool();
    VytValuesShutdown();
    QVStringC::MemUninitialize();
    // A block still listed here means that some string, value or table was not given back.
    EXPECT_EQ(vyttest::host().blocks.size(), 0u);
  }
  VytUserFunctions table_{};
};

TEST_F(StringPoolTest, PoolEntriesByCode) {
  struct Case {
    StringCode code;
    const char* text;
  } cases[] = {{kSC_proto, "__proto__"}, {kSC_prototype, "prototype"}, {kSC_u_alpha, "_alpha"},
               {kSC_onEnterFrame, "onEnterFrame"}, {kSC_yMin, "yMin"}};
  for (auto& c : cases) EXPECT_STREQ(StringPool::GetString(c.code).c_str(), c.text);
  EXPECT_EQ(StringPool::GetString(kSC_prototype).GetHashValue(), 1689) << "pool names carry their hash";
  // The table is sorted without regard to case with "_" before letters.
  for (uint32_t i = 1; i < kStringCodeCount; ++i) {
    const QVStringC& a = StringPool::GetString(static_cast<StringCode>(i - 1));
    const QVStringC& b = StringPool::GetString(static_cast<StringCode>(i));
    // Comparing each name with its neighbour proves the whole order and also rules out two names
    // that differ only in case.
    EXPECT_LT(a.CompareNoCase(b), 0) << a.c_str() << " / " << b.c_str();
  }
}

TEST_F(StringPoolTest, InternedValuesAreSharedByExactText) {
  VytString* a = VytInternString("score");
  VytString* b = VytInternString("score");
  VytString* c = VytInternString("Score");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c) << "letter case matters";
  EXPECT_EQ(a->getGCRoot(), 2u);
  EXPECT_EQ(VytInternedStringCount(), 2u);
  VytDrainReleaseAtEnd();  // the table's reference keeps them
  EXPECT_STREQ(a->Text().c_str(), "score");

  // a and b are the same value with two users, so the first release only lowers the count and the
  // second removes the entry.
  VytReleaseInternedString(a);
  EXPECT_EQ(VytInternedStringCount(), 2u);
  VytReleaseInternedString(b);
  EXPECT_EQ(VytInternedStringCount(), 1u);
  VytString* again = VytInternString("score");
  EXPECT_EQ(again->getGCRoot(), 1u) << "a fresh entry after the last release";

  VytString* e1 = VytInternString("");
  VytString* e2 = VytInternString("");
  EXPECT_EQ(e1, e2);
}

TEST_F(StringPoolTest, UsersSaturateAt255) {
  VytString* v = nullptr;
  for (int i = 0; i < 300; ++i) v = VytInternString("many");
  // 300 interns pass the limit of 255, after which the true number of users is lost; 300 releases
  // therefore must not remove the entry.
  EXPECT_EQ(v->getGCRoot(), 255u);
  for (int i = 0; i < 300; ++i) VytReleaseInternedString(v);
  EXPECT_EQ(VytInternedStringCount(), 1u) << "a saturated value stays until the table goes";
}

}  // namespace
