// The statistic pop-ups: text builders, thresholds, the never-shown types, the player history, the
// composites and the movies' data query.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/tunables/mirelin.h"
#include "platform/memory/mem.h"
#include "presentation/popups/popups.h"

namespace {

// A scripted PopupHost whose answers are plain fields, so a test changes one field and calls
// POPUP_show again. With the defaults there are no shots, fouls, substitutions, forfeits or form,
// and LeadingTeam answers 2.
struct ScriptedStats : PopupHost {
  std::deque<int32_t> randoms;
  // Counts every request, even one made when the queue is empty, so a count of 0 proves the
  // generator was not asked at all.
  int32_t draws = 0;
  int32_t shots[2] = {0, 0};
  AiPlayer* foulFirst = nullptr;
  int32_t fouls1 = 0;
  int32_t subs = 0;
  int32_t fired = 0;
  int32_t Random() override {
    ++draws;
    // An exhausted script yields 0, which picks the lower bound of a "min + r mod span" draw.
    if (randoms.empty()) return 0;
    const int32_t r = randoms.front();
    randoms.pop_front();
    return r;
  }
  const char* Text(int32_t) override { return "T"; }
  const char* TeamName(int32_t side) override { return side == 0 ? "Home & Co" : "Away"; }
  const char* TeamShortName(int32_t) override { return "TM"; }
  int32_t TeamStat(int32_t side, PopupTeamStat s) override { return s == PopupTeamStat::kShots ? shots[side] : 0; }
  int32_t ElapsedSeconds() override { return 0; }
  AiPlayer* FoulPlayer() override { return foulFirst; }
  int32_t FoulCard() override { return 1; }
  AiPlayer* FoulFirst() override { return foulFirst; }
  AiPlayer* FoulSecond() override { return foulFirst; }
  AiPlayer* Scorer() override { return nullptr; }
  int32_t ScoringSide() override { return 0; }
  int32_t LastGoalSeconds() override { return 0; }
  const char* CommonName(const AiPlayer*) override { return "Name"; }
  int32_t Shirt(const AiPlayer*) override { return 9; }
  int32_t PlayerSide(const AiPlayer*) override { return 0; }
  // Players here are made-up addresses that must never be dereferenced; the address itself serves
  // as the id, so 0x8 reads back as "8".
  int32_t PlayerId(const AiPlayer* p) override { return static_cast<int32_t>(reinterpret_cast<intptr_t>(p)); }
  int32_t PlayerStat(const AiPlayer*, PopupPlayerStat s) override { return s == PopupPlayerStat::kFouls1 ? fouls1 : 0; }
  // Records 0 to subs - 1 are active, all for side 0 and with the same player in both roles.
  bool Substitution(int32_t i, int32_t* team, AiPlayer** a, AiPlayer** b) override {
    if (i >= subs) return false;
    *team = 0;
    *a = *b = reinterpret_cast<AiPlayer*>(0x8);
    return true;
  }
  int32_t FireOpened(const PopupState*) override { return ++fired, 0; }

  PopupFixture fixture{};
  PopupForm form{};
  bool forfeited[2] = {false, false};
  int32_t lead = 2;
  void Fixture(PopupFixture* out) override { *out = fixture; }
  bool Forfeited(int32_t side) override { return forfeited[side]; }
  int32_t DecidingScore(int32_t side) override { return side == 0 ? 3 : 0; }
  void Form(int32_t, PopupForm* out) override { *out = form; }
  int32_t LeadingTeam() override { return lead; }
  // Entry 0 has a full name of 35 characters to reach the fallback to the common name; the other
  // entries keep their full name.
  bool SheetEntry(int32_t, int32_t i, int32_t* shirt, const char** common, const char** full) override {
    *shirt = i + 1;
    *common = "Short";
    *full = i == 0 ? "A Name Much Longer Than Twenty-Five" : "Full Name";
    return true;
  }
  // Addresses start at 8 rather than 0, because null would mean that no player is there.
  AiPlayer* OnPitch(int32_t, int32_t i) override { return reinterpret_cast<AiPlayer*>(static_cast<intptr_t>(8 * (i + 1))); }
  // Multiples of 10 keep the scaling by 1.1 in whole numbers: point 10 has x 100 and comes out as
  // 110, with y unchanged at 10.
  bool FormationPositions(int32_t, int32_t out[11][2]) override {
    for (int32_t i = 0; i < 11; ++i) out[i][0] = 10 * i, out[i][1] = i;
    return true;
  }
};

// These live at namespace scope because the hooks are plain function pointers, and a lambda
// converts to one only when it captures nothing.
std::vector<int32_t> g_opened;
int32_t g_closed = 0;
std::vector<std::string> g_movies;

class PopupsTest : public ::testing::Test {
 protected:
  // The tunables are one instance for the whole process. The guards make this callable from SetUp
  // and from each Set, and the block is static because the instance keeps working in it after this
  // function returns.
  static Mirelin& Tunables() {
    if (!MEM_getheap(0)) MEM_initdefault();
    Mirelin& db = Mirelin::Instance();
    alignas(8) static char block[Mirelin::GlobalBlockBytes()];
    if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
    return db;
  }
  void SetUp() override {
    Tunables();
    g_opened.clear();
    g_closed = 0;
    POPUP_setHost(&stats);
    POPUP_setHooks([](int32_t type) { g_opened.push_back(type); }, [] { ++g_closed; });
    // Thresholds, the player history and the times shown outlive a test, so each test starts by
    // clearing them.
    POPUP_resetCounters();
  }
  void TearDown() override {
    // Bounds left in the shared store would change the draws of the next test.
    for (const char* k : keys) Tunables().Remove(k);
    POPUP_setHooks(nullptr, nullptr);
    // stats is destroyed with the fixture, so the module must let go of it here.
    POPUP_setHost(nullptr);
    POPUP_stop();
  }
  // Remembers the key for TearDown. Only the pointer is stored, so pass a string literal.
  void Set(const char* key, int32_t v) {
    Tunables().SetInt(key, v);
    keys.push_back(key);
  }
  ScriptedStats stats;
  std::vector<const char*> keys;
};

TEST(PopupText, ClockAndNames) {
  struct Clock {
    int32_t seconds;
    const char* text;
  };
  // Minutes run on past an hour and are not padded, while seconds take two digits: 3725 = 62 * 60
  // + 5 gives "62:05".
  for (const Clock& c : {Clock{3725, "62:05"}, Clock{6000, "100:00"}, Clock{59, "0:59"}, Clock{0, "0:00"}}) {
    char out[16];
    POPUP_formatClock(c.seconds, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.seconds;
  }
  struct Name {
    const char* in;
    const char* out;
  };
  // "Ab De Fghijkl" has 13 characters and is shortened, while "Abcdef Ghijk" has exactly 12 and
  // stays. Kept words may leave a result above 12, as the 14 of "A.of Defghijkl" show. A last word
  // of 12 characters stands alone without initials, and a single long word is not cut.
  for (const Name& n : {Name{"Ab De Fghijkl", "A.D.Fghijkl"}, Name{"Ab of Defghijkl", "A.of Defghijkl"},
                        Name{"Abcdef Ghijk", "Abcdef Ghijk"}, Name{"Ab St. Cdefghij", "A.St. Cdefghij"},
                        Name{"Ab Cd Efghijklmnop", "Efghijklmnop"}, Name{"Abcdefghijklmno", "Abcdefghijklmno"}}) {
    char out[64];
    POPUP_abbreviateName(n.in, out, sizeof out);
    EXPECT_STREQ(out, n.out) << n.in;
  }
}

// The threshold applies to both sides' shots together. 3 + 2 = 5 misses the first threshold of 6
// and 3 + 3 reaches it; that showing raises it by 4 to 10, so 6 + 3 = 9 declines and 6 + 4 opens.
TEST_F(PopupsTest, TeamShotThresholdsAreDrawnAndRaised) {
  Set("POPUP/FIRST_MIN_TEAM_SHOTS", 6);
  Set("POPUP/FIRST_MAX_TEAM_SHOTS", 6);
  Set("POPUP/NEXT_MIN_TEAM_SHOTS", 4);
  Set("POPUP/NEXT_MAX_TEAM_SHOTS", 4);
  stats.shots[0] = 3, stats.shots[1] = 2;
  EXPECT_EQ(POPUP_show(22, 300), 0);
  EXPECT_TRUE(g_opened.empty());
  stats.shots[1] = 3;
  POPUP_show(22, 300);
  EXPECT_EQ(g_opened, std::vector<int32_t>{22});
  EXPECT_EQ(stats.draws, 0) << "equal bounds draw nothing";
  stats.shots[0] = 6;
  stats.shots[1] = 3;
  POPUP_show(22, 300);
  EXPECT_EQ(g_opened.size(), 1u) << "the next needs 10";
  stats.shots[1] = 4;
  POPUP_show(22, 300);
  EXPECT_EQ(g_opened.size(), 2u);
}

TEST_F(PopupsTest, ARangeDrawUsesTheMatchGenerator) {
  Set("POPUP/FIRST_MIN_TEAM_SHOTS", 2);
  Set("POPUP/FIRST_MAX_TEAM_SHOTS", 5);
  stats.randoms = {7};  // 2 + 7 mod 4 = 5
  // 4 would pass the lower bound of 2, so declining here shows that the drawn 5 is in force.
  stats.shots[0] = 4;
  POPUP_show(22, 300);
  EXPECT_TRUE(g_opened.empty());
  stats.shots[0] = 5;
  POPUP_show(22, 300);
  EXPECT_EQ(g_opened.size(), 1u);
}

TEST_F(PopupsTest, NeverShownTypesOnlyClearTheStopFlag) {
  // The flag has to be 1 beforehand, or finding it 0 afterwards would prove nothing.
  POPUP_stop();
  ASSERT_EQ(POPUP_getState().stop, 1);
  EXPECT_EQ(POPUP_show(3, 300), 0);
  EXPECT_EQ(POPUP_getState().stop, 0);
  EXPECT_TRUE(g_opened.empty());
}

TEST_F(PopupsTest, The33rdPlayerSharesTheFirstHistoryEntry) {
  Set("POPUP/FIRST_MIN_PLAYER_FOULS", 2);
  Set("POPUP/FIRST_MAX_PLAYER_FOULS", 2);
  Set("POPUP/NEXT_MIN_PLAYER_FOULS", 5);
  Set("POPUP/NEXT_MAX_PLAYER_FOULS", 5);
  // With no fouls all 32 players decline, yet each still takes a history entry and gets a
  // threshold, which fills the POPUP_HISTORY entries.
  stats.fouls1 = 0;
  for (intptr_t id = 1; id <= 32; ++id) {
    stats.foulFirst = reinterpret_cast<AiPlayer*>(id * 8);
    POPUP_show(27, 300);  // draws each player's first threshold: 2
  }
  stats.foulFirst = reinterpret_cast<AiPlayer*>(8);
  stats.fouls1 = 2;
  POPUP_show(27, 300);  // player 1 passes, his threshold becomes 7
  ASSERT_EQ(g_opened.size(), 1u);
  // Two fouls would pass a fresh first threshold of 2, so declining proves that this player got no
  // entry of his own.
  stats.foulFirst = reinterpret_cast<AiPlayer*>(33 * 8);
  POPUP_show(27, 300);
  EXPECT_EQ(g_opened.size(), 1u) << "the 33rd player reads player 1's threshold of 7";
  stats.fouls1 = 7;
  POPUP_show(27, 300);
  EXPECT_EQ(g_opened.size(), 2u);
}

TEST(PopupText, TitlesPositionGroupsAndFormats) {
  struct Title {
    bool party, flag;
    int32_t region, stage, id;
  };
  // The rows fix the precedence: party mode beats the tournament flag, and the flag beats the
  // region. In region 0 the id follows the stage, 2 giving 834302 and 6 giving 834306, while stage
  // 7 has no title.
  for (const Title& t : {Title{true, true, 4, 1, 8391}, Title{false, true, 4, 1, 834301}, Title{false, false, 7, 1, 333203},
                         Title{false, false, 8, 1, 834303}, Title{false, false, 8, 2, 333290}, Title{false, false, 0, 2, 834302},
                         Title{false, false, 0, 6, 834306}, Title{false, false, 0, 7, 0}}) {
    PopupFixture f{};
    f.party = t.party, f.tournamentFlag = t.flag, f.region = t.region, f.stage = t.stage;
    EXPECT_EQ(POPUP_titleText(f), t.id) << t.region << "/" << t.stage;
  }
  // The pairs sit on the group borders: 8 and 9, 25 and 26, 31 and 32. Slot 0 alone is the keeper.
  const int32_t groups[][2] = {{0, 1592}, {8, 2203}, {9, 2202}, {25, 2202}, {26, 2201}, {31, 2201}, {32, 0}, {-1, 0}};
  for (const auto& g : groups) EXPECT_EQ(POPUP_positionGroupText(g[0]), g[1]) << g[0];
  const char* args[] = {"2", "1"};
  char out[32];
  // "{2}" has no argument when count is 2, so it vanishes and its parentheses stay.
  POPUP_format("{0} - {1} ({2})", args, 2, out, sizeof out);
  EXPECT_STREQ(out, "2 - 1 ()");
}

// Each fixture type declines without its record and composes with it.
TEST_F(PopupsTest, FixtureTypesNeedTheirRecords) {
  struct Case {
    int32_t type;
    void (*give)(ScriptedStats&);
    int32_t slot;
    const char* text;
  };
  const Case cases[] = {
      {1, [](ScriptedStats& s) { s.fixture.legNumber = 2, s.fixture.legCount = 2; }, 1, "Home & Co T Away "},
      {9, [](ScriptedStats& s) { s.forfeited[1] = true; }, 0, "T"},
      {18, [](ScriptedStats& s) { s.form.count = 5; }, 0, "T Home & Co"},
      {19, [](ScriptedStats& s) { s.form.count = 5; }, 0, "T Away"},
      {20, [](ScriptedStats& s) { s.fixture.meetings = 1; }, 0, "Home & Co T Away"},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps one case's record from satisfying the next.
    ScriptedStats fresh;
    POPUP_setHost(&fresh);
    g_opened.clear();
    EXPECT_EQ(POPUP_show(c.type, 300), 0);
    EXPECT_TRUE(g_opened.empty()) << c.type << " without its record";
    c.give(fresh);
    POPUP_show(c.type, 300);
    EXPECT_EQ(g_opened, std::vector<int32_t>{c.type});
    EXPECT_STREQ(POPUP_getState().texts[c.slot], c.text) << c.type;
    EXPECT_EQ(POPUP_getState().hint2, 2) << c.type;
  }
  ScriptedStats noForm;
  noForm.form.count = 5;
  noForm.fixture.noForm = true;
  POPUP_setHost(&noForm);
  EXPECT_EQ(POPUP_show(18, 300), 0) << "the set-up's no-form flag";
  // noForm goes out of scope before TearDown detaches the host, so the fixture's member is put
  // back first.
  POPUP_setHost(&stats);
}

TEST_F(PopupsTest, LineupsAndFormations) {
  POPUP_show(37, 300);
  // A reference to the one state, not a copy: each later POPUP_show changes what s reads.
  const PopupState& s = POPUP_getState();
  EXPECT_EQ(s.hint1, 2);
  EXPECT_STREQ(s.texts[0], "Away");
  EXPECT_STREQ(s.texts[1], "1");
  EXPECT_STREQ(s.texts[11], "11");
  EXPECT_STREQ(s.texts[12], "Short") << "a full name of 26 characters or more gives the common name";
  EXPECT_STREQ(s.texts[13], "Full Name");
  // Type 38 takes its players from OnPitch instead of the sheet, hence shirt 9 and "Name" rather
  // than 1 and "Short".
  POPUP_show(38, 300);
  EXPECT_STREQ(s.texts[1], "Home & Co");
  EXPECT_STREQ(s.texts[2], "9") << "shirts from slot 2";
  EXPECT_STREQ(s.texts[13], "Name") << "names from slot 13";
  EXPECT_STREQ(s.texts[24], "0,0,11,1,22,2,33,3,44,4,55,5,66,6,77,7,88,8,99,9,110,10,") << "x scaled by 1.1";
  stats.lead = 1;
  POPUP_show(45, 300);
  EXPECT_EQ(s.hint3, 3);
  EXPECT_STREQ(s.texts[26], "1") << "the leading side";
  EXPECT_EQ(g_opened, (std::vector<int32_t>{37, 38, 45}));
}

TEST_F(PopupsTest, CompositeOpensItsOwnMovieWithTheMemberType) {
  Set("POPUP/FIRST_MIN_PLAYER_FOULS", 1);
  Set("POPUP/FIRST_MAX_PLAYER_FOULS", 1);
  Set("POPUP/MAX_TIMES_TEAMANDPLAYER_FOULS_SHOWN_PER_GAME", -1);  // 28 declines
  stats.foulFirst = reinterpret_cast<AiPlayer*>(8);
  stats.fouls1 = 1;
  POPUP_show(46, 300);
  EXPECT_EQ(g_opened, std::vector<int32_t>{46});
  // The hook gets the requested 46, but the state carries the member that passed, so readers of
  // the state must not expect the composite's number.
  EXPECT_EQ(POPUP_getState().type, 27);
  EXPECT_STREQ(POPUP_movieFor(46), "popups/stats");
}

TEST_F(PopupsTest, SubstitutionsFillTheirSlots) {
  EXPECT_EQ(POPUP_show(12, 300), 0);
  EXPECT_TRUE(g_opened.empty()) << "no active record";
  stats.subs = 4;
  POPUP_show(12, 300);
  ASSERT_EQ(g_opened, std::vector<int32_t>{12});
  const PopupState& s = POPUP_getState();
  EXPECT_STREQ(s.texts[20], "8");
  EXPECT_STREQ(s.texts[21], "0");
  EXPECT_STREQ(s.texts[5], "Name");
  EXPECT_STREQ(s.texts[10], "");
}

TEST_F(PopupsTest, MovieDataAnswersStopOrTheStateWithEscapedTexts) {
  std::vector<std::string> calls;
  static std::vector<std::string>* sink;
  // The links are plain function pointers too, so they reach the local vector through this static
  // pointer, which must be set before any movie call.
  sink = &calls;
  POPUP_setMovieLinks({[](const char* m, const char* level) { sink->push_back(std::string(m) + "@" + level); },
                       [](const char* f) { sink->push_back(f); }, [] { return true; }, [](int32_t) {}});
  // Replaces the recording hooks from SetUp, so POPUP_show now runs through to loadMovie.
  POPUP_installMovieHooks();
  POPUP_show(13, 300);
  ASSERT_EQ(calls, std::vector<std::string>{"popups/fixture@_level0"});
  char data[4096];
  ASSERT_TRUE(POPUP_getPopupData(data, sizeof data));
  const std::string text = data;
  // 300 sixtieths of a second become 5000 milliseconds. Strings are numbered from 1, so texts[2]
  // is string3, and its "&" is escaped because a bare one would end the pair.
  EXPECT_EQ(text.rfind("rtype=obj&stop=0&popupType=13&duration=5000&string1=&string2=&string3=Home %26 Co - Away&", 0), 0u)
      << text;
  EXPECT_NE(text.find("&string28=&homeTeamID="), std::string::npos);
  POPUP_stop();
  EXPECT_EQ(calls.back(), "DoInterrupt");
  ASSERT_TRUE(POPUP_getPopupData(data, sizeof data));
  EXPECT_STREQ(data, "rtype=obj&stop=1");
  // The stop answer has 16 characters, so 8 bytes cannot hold it.
  EXPECT_FALSE(POPUP_getPopupData(data, 8));
  for (int32_t type : {12, 36, 39, 45}) {
    calls.clear();
    POPUP_openMovie(type);
    EXPECT_EQ(calls[0], std::string(type == 12 ? "popups/substitu" : type == 36 ? "popups/lineup" : "popups/formatio") + "@_level0");
  }
  // calls dies with this test, so the links that write to it through sink are removed.
  POPUP_setMovieLinks({});
}

}  // namespace
