// Typed tunable declarations: what a read answers with and without the key, that a change of the store
// is seen through the cached value, and the registry of declarations with its duplicate check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/tests/system_fixture.h"
#include "foundation/system/tunable.h"

namespace {

class TunableTest : public ::testing::Test {
 protected:
  void SetUp() override { SHELL_setTunableReader(&store); }
  void TearDown() override { SHELL_setTunableReader(nullptr); }
  systest::MapTunables store;
};

int occurrences(const TunableDeclaration* wanted) {
  int n = 0;
  for (const TunableDeclaration* d = TUNABLES_first(); d != nullptr; d = d->Next()) n += d == wanted;
  return n;
}

TEST_F(TunableTest, MissingKeyReadsItsDefaultAndAChangeIsSeen) {
  Tunable<int32_t> speed{"TEST_SPEED", 50};
  Tunable<float> scale{"TEST_SCALE", 1.5f};
  Tunable<const char*> name{"TEST_NAME", "none"};
  Tunable<int32_t> zero{"TEST_ZERO"};
  EXPECT_EQ(speed.Get(), 50);
  EXPECT_FALSE(speed.Exists());
  EXPECT_EQ(scale.Get(), 1.5f);
  EXPECT_STREQ(name.Get(), "none");
  EXPECT_EQ(zero.Get(), 0);

  store.SetInt("TEST_SPEED", 0);  // present and 0 is not absent
  store.SetInt("TEST_SCALE", 3);
  store.SetText("TEST_NAME", "abc");
  EXPECT_EQ(speed.Get(), 0);
  EXPECT_TRUE(speed.Exists());
  EXPECT_EQ(scale.Get(), 3.0f);
  EXPECT_STREQ(name.Get(), "abc");
  store.SetInt("TEST_SPEED", 46);
  EXPECT_EQ(speed.Get(), 46);

  // Without a store every key is absent.
  SHELL_setTunableReader(nullptr);
  EXPECT_EQ(speed.Get(), 50);
  EXPECT_STREQ(name.Get(), "none");
}

// A reader installed for a while (a test's settings) and taken away again hands the keys back to the
// base reader, even when the base was set while the other was in place (the global store made mid-test).
TEST_F(TunableTest, TakingAnInstalledReaderAwayHandsTheKeysBackToTheBase) {
  Tunable<int32_t> speed{"TEST_SPEED", 50};
  systest::MapTunables base;
  base.SetInt("TEST_SPEED", 7);
  store.SetInt("TEST_SPEED", 9);
  SHELL_setBaseTunableReader(&base);
  EXPECT_EQ(speed.Get(), 9);
  SHELL_setTunableReader(nullptr);
  EXPECT_EQ(SHELL_tunableReader(), &base);
  EXPECT_EQ(speed.Get(), 7);
  SHELL_setBaseTunableReader(nullptr);
  EXPECT_EQ(speed.Get(), 50);
}

TEST_F(TunableTest, RegistryListsEachDeclarationOnceWithItsTypeDefaultAndRange) {
  const TunableDeclaration* gone = nullptr;
  {
    Tunable<int32_t> mode{"TEST_MODE", 3, TunableRange<int32_t>{0, 18}};
    Tunable<float> rate{"TEST_RATE", 0.5f, TunableRange<float>{0.0f, 1.0f, true}, "a rate above 0"};
    TunableStem<int32_t> pad{"TEST_PAD*_LEVEL"};
    gone = &mode;
    for (const TunableDeclaration* d : std::vector<const TunableDeclaration*>{&mode, &rate, &pad})
      EXPECT_EQ(occurrences(d), 1) << d->Key();
    EXPECT_EQ(TUNABLES_find("TEST_MODE"), &mode);
    EXPECT_EQ(mode.Type(), TunableType::kInt);
    EXPECT_EQ(mode.FallbackNumber(), 3.0);
    EXPECT_TRUE(mode.HasRange());
    EXPECT_TRUE(mode.InRange(18));
    EXPECT_FALSE(mode.InRange(19));
    EXPECT_EQ(rate.Type(), TunableType::kFloat);
    EXPECT_STREQ(rate.Help(), "a rate above 0");
    EXPECT_FALSE(rate.InRange(0.0f));  // the open end
    EXPECT_TRUE(rate.InRange(1.0f));
    EXPECT_TRUE(pad.IsStem());
    EXPECT_EQ(TUNABLES_find("TEST_PAD*_LEVEL"), nullptr);  // a stem names no key
  }
  EXPECT_EQ(occurrences(gone), 0);
  EXPECT_EQ(TUNABLES_find("TEST_MODE"), nullptr);
}

TEST_F(TunableTest, OneKeyDeclaredTwiceIsCaught) {
  const int before = TUNABLES_reportDuplicates();
  {
    Tunable<int32_t> first{"TEST_TWICE"};
    Tunable<float> second{"TEST_TWICE"};
    Tunable<int32_t> third{"TEST_TWICE"};
    EXPECT_EQ(first.DuplicateOf(), nullptr);
    EXPECT_EQ(second.DuplicateOf(), &first);
    EXPECT_EQ(third.DuplicateOf(), &first);
    EXPECT_EQ(TUNABLES_reportDuplicates(), before + 2);
    {
      // The first going away leaves its first repeat standing alone.
      Tunable<int32_t> early{"TEST_EARLY"};
      Tunable<const char*> late{"TEST_EARLY"};
      EXPECT_EQ(late.DuplicateOf(), &early);
    }
    EXPECT_EQ(TUNABLES_reportDuplicates(), before + 2);
  }
  EXPECT_EQ(TUNABLES_reportDuplicates(), before);
  // The library's own declarations name each key once.
  EXPECT_EQ(before, 0);
}

TEST_F(TunableTest, StemReadsKeysOfItsPatternOnly) {
  TunableStem<int32_t> level{"TEST_SWITCH*_LEVEL", -1};
  store.SetInt("TEST_SWITCH2_LEVEL", 4);
  EXPECT_EQ(level.Get("TEST_SWITCH2_LEVEL"), 4);
  EXPECT_EQ(level.Get("TEST_SWITCH3_LEVEL"), -1);
  int32_t v = 0;
  EXPECT_FALSE(level.GetIf("TEST_SWITCH3_LEVEL", &v));
  EXPECT_EQ(v, 0);
  // A key outside the pattern is a fault of the caller: it reads as absent.
  store.SetInt("OTHER_KEY", 5);
  EXPECT_EQ(level.Get("OTHER_KEY"), -1);

  struct Case {
    const char* key;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"OPTIONS/VIBRATION3", "OPTIONS/VIBRATION*", true},  {"OPTIONS/VIBRATION", "OPTIONS/VIBRATION*", true},
      {"OPTIONS/VIBRATIO", "OPTIONS/VIBRATION*", false},  {"A1_B2_C", "A*_C", true},
      {"A1_B2_CX", "A*_C", false},                        {"CPUBG/KEY", "*/KEY", true},
      {"CPUBG/KEYS", "*/KEY", false},                     {"X_POOR", "X_*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TUNABLES_matchesPattern(c.key, c.pattern), c.matches) << c.key << " " << c.pattern;
}

std::vector<std::string> g_created;

TEST_F(TunableTest, KeysDeclaredForLoadAreCreatedWhenNoSourceSetThem) {
  Tunable<int32_t> set{"TEST_LOAD_SET", 1, TunableFlags::kCreatedAtLoad};
  Tunable<int32_t> unset{"TEST_LOAD_UNSET", 1, TunableFlags::kCreatedAtLoad};
  Tunable<int32_t> plain{"TEST_LOAD_PLAIN", 1};
  store.SetInt("TEST_LOAD_SET", 5);
  g_created.clear();
  TUNABLES_createDeclaredKeys([](const char* key) {
    g_created.push_back(key);
    return true;
  });
  std::vector<std::string> ours;
  for (const std::string& k : g_created)
    if (k.rfind("TEST_LOAD_", 0) == 0) ours.push_back(k);
  EXPECT_EQ(ours, std::vector<std::string>{"TEST_LOAD_UNSET"});
}

}  // namespace
