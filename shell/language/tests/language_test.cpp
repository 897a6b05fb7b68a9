// The text language, its string cache and the database modes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "database/holders.h"
#include "database/runtime_tables.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "shell/language/langcache.h"
#include "shell/language/language.h"
#include "shell/language/modes.h"
#include "foundation/tunables/mirelin.h"
#include "testkit/db_writer.h"

using testkit::DbImageWriter;
using testkit::DbTable;

namespace {

// The bytes of a language database with the one table and two columns that Language::LookupText
// queries.
std::vector<uint8_t> LanguageImage(const std::vector<std::pair<int, std::string>>& texts) {
  DbTable t("language");
  t.Int("textid").Text("string");
  for (const auto& [id, text] : texts) t.Row({id, text});
  return DbImageWriter().Add(t).Build();
}

// A data folder in a temporary folder made current: language files under data/cmn/fe/ and a game
// database, with the tunables, heaps and file system the language needs.
class LanguageTest : public ::testing::Test {
 protected:
  // Starts only what is not yet running, since heaps, tunables and file system belong to the
  // process and an earlier test may have started them. The working directory moves because the
  // language paths are relative ("data/cmn/fe/...").
  void SetUp() override {
    if (!MEM_getheap(0)) {
      ASSERT_NE(MEM_init(48 << 20), 0);
    }
    Mirelin& tunables = Mirelin::Instance();
    // Static, because the tunables object outlives the fixture and goes on using this block in
    // later tests.
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (!tunables.IsInitialised()) {
      ASSERT_TRUE(tunables.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr));
    }
    if (!FILESYS_isrunning()) {
      ASSERT_TRUE(FILESYS_init(0, 0, 0));
      // Remembered so that TearDown shuts down the file system only when this fixture started it.
      startedFiles_ = true;
    }
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string tmpl = std::string(base && base[0] ? base : "/tmp");
    mkdir(tmpl.c_str(), 0755);
    tmpl += "/languageXXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
    // terminator.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    root_ = buf.data();
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // mkdir makes one level at a time, so the parents come first.
    mkdir("data", 0755);
    mkdir("data/cmn", 0755);
    mkdir("data/cmn/fe", 0755);
  }
  void TearDown() override {
    // First, while the files still exist; it also puts the mode back to 0, so the next test starts
    // as at boot.
    DB::CloseAll();
    // The language is the process's, and a closed database reopens with its last parameters: back to
    // those of one never opened (the whole file), so that no buffer sized for this test's files stays.
    Language::Instance().Database().Open(0, 0x80000, -1);
    Language::Instance().Close();
    // CloseAll leaves the flag and the collation alone, so a test that entered match mode or set
    // an order would pass them on to the next one.
    Language::Instance().SetUseStringCache(false);
    Language::Instance().SetCollation(System::WSTRING(), System::WSTRING());
    if (startedFiles_) FILESYS_shutdown();
    // Leaves the temporary folder before it is deleted.
    if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldCwd_;
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The smallest files the mode changes need: one team, and a meta table without rows. The game
  // file has no "teamwrite" table, which the modes test counts on.
  void WriteGame() {
    DbTable teams("teams");
    teams.Int("teamid");
    teams.Row({1});
    DbTable meta("meta");
    meta.Int("id");
    Write("data/cmn/zevo.db", DbImageWriter().Add(teams).Build());
    Write("data/cmn/meta.db", DbImageWriter().Add(meta).Build());
  }
  std::string root_;
  std::string oldCwd_;
  bool startedFiles_ = false;
};

}  // namespace

TEST_F(LanguageTest, AvailableListsAndIsoCodes) {
  // Only the sizes matter here, so zeros will do for contents. The 700 bytes of the German file
  // must win over the 300 of the French one.
  Write("data/cmn/fe/fre.db", std::vector<uint8_t>(300, 0));
  Write("data/cmn/fe/ger.db", std::vector<uint8_t>(700, 0));
  Mirelin::Instance().SetString("AVAILABLE_LANGS", "eng, fre, ger");
  Language& language = Language::Instance();
  language.LoadAvailable();
  EXPECT_EQ(language.LargestDatabase(), 700u);
  EXPECT_NE(DB::LanguageDb::HeapId(), 0);
  ASSERT_EQ(language.GetAvailableCount(), 3);
  EXPECT_STREQ(language.GetFirstAvailable(), "eng");
  EXPECT_STREQ(language.GetNextAvailable(), "fre");
  EXPECT_STREQ(language.GetNextAvailable(), "ger");
  EXPECT_STREQ(language.GetNextAvailable(), "");
  // "spani" is cut to "spa", and the line feed at the end adds no third entry.
  language.LoadAvailableFrom("spani,\tita\n");
  ASSERT_EQ(language.GetAvailableCount(), 2);
  EXPECT_TRUE(language.IsAvailable("spa"));
  EXPECT_FALSE(language.IsAvailable("spani"));
  EXPECT_TRUE(Language::ListContains("eng fre", "fre"));
  EXPECT_FALSE(Language::ListContains("eng fre", "ger"));
  // A null list empties the offer, so the shared Language object keeps no codes from this test.
  language.LoadAvailableFrom(nullptr);

  const char* iso[][2] = {{"mex", "es"}, {"spa", "es"}, {"brp", "bp"}, {"chi", "ch"}, {"gre", "el"}, {"xyz", "en"}};
  for (auto& row : iso) EXPECT_STREQ(Language::IsoCodeOf(row[0]), row[1]) << row[0];

  // A region counts only for pt and es, so "de_AT@euro" is plain German. "C" is too short, "POSIX"
  // has a third letter, and "xx" is in no table: all three fall back to "eng".
  const char* locales[][2] = {{"en_GB.UTF-8", "eng"}, {"pt_BR.UTF-8", "brp"}, {"pt_PT", "por"}, {"es_MX", "mex"},
                              {"es_ES.UTF-8", "spa"}, {"de_AT@euro", "ger"}, {"nb_NO", "nor"}, {"zh_CN", "chi"},
                              {"C", "eng"}, {"POSIX", "eng"}, {"xx_YY", "eng"}, {"", "eng"}};
  for (auto& row : locales) EXPECT_STREQ(Language::CodeFromLocale(row[0]), row[1]) << row[0];
  for (const char* bad : {"", "../x", "a/b", "..", "c:x", "a\\b"}) EXPECT_FALSE(Language::IsUsableCode(bad)) << bad;
  EXPECT_TRUE(Language::IsUsableCode("eng"));
}

// Sets the variables from the weakest to the strongest, so each new one must override those before
// it.
TEST(LanguageCodes, SystemLocaleOrder) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = getenv(names[i]);
    // Kept apart from the value, because a variable set to nothing must come back as empty and not
    // as unset.
    had[i] = v != nullptr;
    if (v) saved[i] = v;
    unsetenv(names[i]);
  }
  EXPECT_STREQ(Language::SystemCode(), "eng");
  setenv("LANG", "fr_FR.UTF-8", 1);
  EXPECT_STREQ(Language::SystemCode(), "fre");
  setenv("LC_MESSAGES", "it_IT", 1);
  EXPECT_STREQ(Language::SystemCode(), "ita");
  setenv("LC_ALL", "pl_PL", 1);
  EXPECT_STREQ(Language::SystemCode(), "pol");
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

TEST(LanguageCompare, CaseAndCollation) {
  Language& language = Language::Instance();
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Collation: a-acute and a-grave share a rank; o-umlaut ranks after both.
  const uint16_t chars[] = {0xE1, 0xE0, 0xF6, 0};
  const uint16_t ranks[] = {1, 1, 2, 0};
  language.SetCollation(System::WSTRING(chars), System::WSTRING(ranks));
  // For a-grave against o-umlaut the positions are 1 and 2 and the ranks 1 and 2: the ranks
  // differ, so the lower position sorts first. a-acute and a-grave share rank 1, so the loop moves
  // on and both strings end together: 0.
  const Case cases[] = {
      {"abc", "ABD", -1}, {"ab", "abc", -1},   {"abc", "ab", 1},           {"Abc", "aBC", 0},
      {"", "", 0},        {"", "a", -1},       {"\xC3\xA1", "\xC3\xA0", 0}, {"\xC3\xA1", "\xC3\xB6", -1},
      {"\xC3\xB6", "\xC3\xA0", 1}, {"x\xC3\xB1", "x\xC3\xA1", 0},  // n-tilde is not in the list: equal
  };
  for (const Case& c : cases) EXPECT_EQ(Language::CompareText(c.a, c.b), c.expected) << c.a << " / " << c.b;
  // The string classes compare through the language.
  EXPECT_TRUE(System::STRING("ENG").EqualsText("eng"));
  EXPECT_TRUE(language.Is(language.GetCode()));
}

TEST_F(LanguageTest, TextsFromTheLanguageDatabase) {
  // Text 5 has two adjacent spaces and text 6 is empty, for the no-break and the "is empty" cases.
  Write("data/cmn/fe/eng.db", LanguageImage({{99, "Zevo Football"}, {5, "two  spaces"}, {6, ""}, {7, "x"}}));
  Write("data/cmn/fe/ger.db", LanguageImage({{99, "Zevo Fussball"}}));
  Language& language = Language::Instance();
  language.Set("eng");
  EXPECT_STREQ(language.GetText(99).c_str(), "Zevo Football");
  EXPECT_STREQ(language.GetText(6).c_str(), "$6 is empty");
  EXPECT_STREQ(language.GetText(1234).c_str(), "$1234 not found");
  // Two spaces of one byte become two characters of two bytes: 11 bytes grow to 13.
  EXPECT_EQ(language.GetTextNonBreaking(5).Length(), language.GetText(5).Length() + 2);
  EXPECT_STREQ(language.GetTextNonBreaking(5).c_str(), "two\xC2\xA0\xC2\xA0spaces");
  EXPECT_STREQ(System::GetLocalText(99).c_str(), "Zevo Football");
  EXPECT_STREQ(Language_GetText(99), "Zevo Football");
  EXPECT_STREQ(language.GetIsoCode().c_str(), "en");
  language.Set("ger");
  EXPECT_STREQ(language.GetCode(), "ger");
  EXPECT_STREQ(language.GetText(99).c_str(), "Zevo Fussball");
  // A code that would leave the data folder is refused and the language stays.
  language.Set("../ger");
  EXPECT_STREQ(language.GetCode(), "ger");
  // No such database: every text a placeholder.
  language.Set("xxx");
  // "xxx" has the form of a code, so Set accepts it although no file exists; only the look-ups
  // tell.
  EXPECT_STREQ(language.GetText(99).c_str(), "$99 not found");
  language.Close();
  // The string cache is not in use here, so this goes to the database and not to the emptied
  // cache, which would miss as well.
  EXPECT_STREQ(language.GetText(99).c_str(), "$99 not found");
}

namespace {
// At namespace scope because the hook is a plain function pointer and carries no state.
int g_refreshes = 0;
void CountRefresh() { ++g_refreshes; }
}  // namespace

TEST_F(LanguageTest, EverySwitchRunsTheRefreshHookAndARefusedCodeDoesNot) {
  Write("data/cmn/fe/eng.db", LanguageImage({{99, "Zevo Football"}}));
  Language& language = Language::Instance();
  g_refreshes = 0;
  Language_setRefreshHook(CountRefresh);
  language.Set("eng");
  language.Set("ger");  // no database, still a switch
  // Refused before anything changes, so the hook does not run.
  language.Set("../ger");
  Language_setRefreshHook(nullptr);
  // Counts nothing, since the hook was taken out before it: the two counted switches are "eng" and
  // "ger".
  language.Set("eng");
  EXPECT_EQ(g_refreshes, 2);
  language.Close();
}

TEST_F(LanguageTest, StringCache) {
  std::vector<std::pair<int, std::string>> texts;
  // Each cached id gets a text that names its index, so a look-up that lands on a neighbour shows
  // at once.
  for (int i = 0; i < DB::LanguageDb::kEntries; ++i) texts.push_back({DB::LanguageDb::IdAt(i), "text " + std::to_string(i)});
  texts[1].second = "x";  // one character: held in the entry
  // 113 lies in the gap between the ranges 104 to 112 and 118, so the database has it and the
  // cache does not.
  texts.push_back({113, "not cached"});
  // Brings 113 from the end to its place by id.
  std::sort(texts.begin(), texts.end());
  Write("data/cmn/fe/eng.db", LanguageImage(texts));
  Language& language = Language::Instance();
  language.LoadAvailableFrom("eng");
  DB::LanguageDb::CreateHeap();
  // The switch itself fills the cache; no separate Fill is needed.
  language.Set("eng");
  ASSERT_NE(DB::LanguageDb::HeapId(), 0);
  EXPECT_EQ(DB::LanguageDb::IdAt(0), 104);
  EXPECT_EQ(DB::LanguageDb::IdAt(DB::LanguageDb::kEntries - 1), 200000000);
  bool found = false;
  EXPECT_STREQ(DB::LanguageDb::Find(104, &found).c_str(), "text 0");
  EXPECT_TRUE(found);
  // 418 entries counted from 0, so the last text is number 417.
  EXPECT_STREQ(DB::LanguageDb::Find(200000000, &found).c_str(), "text 417");
  EXPECT_TRUE(found);
  // Index 1 is id 105, whose text was replaced by the single character above.
  EXPECT_STREQ(DB::LanguageDb::Find(105, &found).c_str(), "x");
  EXPECT_TRUE(DB::LanguageDb::IsInline(105));
  EXPECT_FALSE(DB::LanguageDb::IsInline(104));
  EXPECT_STREQ(DB::LanguageDb::Find(113, &found).c_str(), "");
  EXPECT_FALSE(found);
  // In a match the cache answers first; a miss falls back to the database.
  language.SetUseStringCache(true);
  EXPECT_STREQ(language.GetText(104).c_str(), "text 0");
  // The cache misses with a message, then GetText reads the database.
  EXPECT_STREQ(language.GetText(113).c_str(), "not cached");
  language.SetUseStringCache(false);
  DB::LanguageDb::Clear();
  EXPECT_EQ(DB::LanguageDb::HeapId(), 0);
  EXPECT_STREQ(DB::LanguageDb::Find(104, &found).c_str(), "");
  // After Clear the id is still known and answers a hit with the empty text, whereas 113 above was
  // a true miss.
  EXPECT_TRUE(found);
}

TEST_F(LanguageTest, ModesOpenAndCloseTheHolders) {
  WriteGame();
  Write("data/cmn/fe/eng.db", LanguageImage({{99, "Zevo Football"}, {104, "Kick-off"}}));
  Mirelin::Instance().SetString("AVAILABLE_LANGS", "eng");
  Language& language = Language::Instance();
  language.Set("eng");
  // Runs the boot order: it measures the language file, opens the databases with that size and
  // then fills the cache.
  DB::Init();
  EXPECT_EQ(DB::GetMode(), 1);
  ASSERT_NE(DB::GetGameDb(), nullptr);
  ASSERT_TRUE(DB::GetMetaDatabase().IsOpen());
  EXPECT_EQ(DB::GetGameDatabase().CountRows("teams"), 1);
  EXPECT_EQ(DB::GetRuntimeRowCount("language"), 0);  // the language database's run-time table
  // Compared with LargestDatabase() and not with this file's size, because a larger file from an
  // earlier test in the same process remains the largest.
  EXPECT_EQ(language.Database().BufferSize(), static_cast<int32_t>(language.LargestDatabase()));
  DB::Interface* game = DB::GetGameDb();
  DB::OpenFrontEndDatabases();  // already in the front end: nothing re-opens
  // The same pointer shows that the second call returned early in mode 1.
  EXPECT_EQ(DB::GetGameDb(), game);

  DB::EnterMatchMode();
  EXPECT_EQ(DB::GetMode(), 2);
  EXPECT_EQ(DB::GetGameDb(), nullptr);
  EXPECT_EQ(language.Database().PageSize(), 256);
  EXPECT_EQ(language.Database().BufferSize(), 0x8000);
  EXPECT_TRUE(language.UsesStringCache());
  // 104 is a cached id, filled during Init, so the answer needs no page of the database.
  EXPECT_STREQ(language.GetText(104).c_str(), "Kick-off");
  EXPECT_STREQ(language.GetText(99).c_str(), "Zevo Football");  // a miss, read through the pages

  // Back from the match: the game database closed by EnterMatchMode opens again and the cache goes
  // out of use.
  DB::OpenFrontEndDatabases();
  EXPECT_EQ(DB::GetMode(), 1);
  EXPECT_NE(DB::GetGameDb(), nullptr);
  EXPECT_FALSE(language.UsesStringCache());
  EXPECT_EQ(DB::GetRuntimeRowCount("teamwrite"), 0);  // not in this game database
  DB::CloseAll();
  EXPECT_EQ(DB::GetMode(), 0);
  EXPECT_EQ(DB::GetGameDb(), nullptr);
  EXPECT_FALSE(DB::GetMetaDatabase().IsOpen());
}
