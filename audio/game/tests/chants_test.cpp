// The crowd chants over an in-test "chants.bin": the records read with their refusals, the per-match
// lists, practice, the shared stream left to a song, the goal and kick-off songs and the fades. What
// the chants queue is seen through the file paths the streams resolve.
#include <cstring>
#include <string>
#include <vector>

#include "audio/game/chants.h"
#include "audio/game/music_player.h"
#include "audio/game/tests/audio_fixture.h"
#include "audio/game/tournament_context.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"
#include "match/squads/team_sheet.h"

namespace audiotest {
namespace {

using Audio::Chants;

struct Rec {
  int32_t key;
  int16_t kind, list;
  std::string name;
};

std::vector<uint8_t> chantsBin(const std::vector<Rec>& recs) {
  std::vector<uint8_t> out;
  for (const Rec& r : recs) {
    std::vector<uint8_t> b(Audio::kChantRecordBytes, 0);
    std::memcpy(b.data(), &r.key, 4);
    std::memcpy(b.data() + 4, &r.kind, 2);
    std::memcpy(b.data() + 6, &r.list, 2);
    std::memcpy(b.data() + 8, r.name.data(), std::min<size_t>(r.name.size(), 12));
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Archives in memory that keep every stream file the chants queue.
class QueuedFiles : public MemoryFiles {
 public:
  bool Resolve(char* path, size_t) override {
    const char* bar = std::strchr(path, '|');
    if (bar && std::strstr(path, "chants.big")) {
      std::string member(bar + 1);
      queued.push_back(member.size() > 4 ? member.substr(0, member.size() - 4) : member);  // without ".asf"
    }
    return true;
  }
  std::vector<std::string> queued;
};

constexpr int32_t kHome = 11, kAway = 22;  // the teams' asset ids; chant indices 1 and 2; sheet key 78

class ChantsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // The chant files through the recorder.
    for (auto& m : files_.members) queued_.members.insert(m);
    queued_.Put("chants.big", "x.asf", std::vector<uint8_t>{0});
    Audio::SetFiles(&queued_);
    std::memset(&g_aiEngine, 0, sizeof g_aiEngine);
    g_aiEngine.clock.periodLength = 2700;
    g_aiEngine.gameState = AI_GS_PERIOD_START;
    g_aiAudioContext = AiAudioTournamentContext{};
    FIELD_init(3456.0f, 5280.0f, -1, 0);
    g_ballSim.livePos = {0.0f, 0.0f, 0.0f};
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      for (int i = 0; i < SHEET_PLAYERS; ++i) sheet->players[i] = TeamSheetPlayer();
      for (int i = 0; i < 11; ++i) {
        sheet->players[i].playerId = 100 * (side + 1) + i;
        sheet->players[i].originalName = 1;
      }
      sheet->playerCount = 11;
      for (int32_t& s : sheet->stats) s = 0;
    }
    MATCHEVENT_clearAll();
    Audio::ClearMatchEvents();
  }
  void TearDown() override {
    Audio::MusicPlayer::Get().Stop();
    Audio::LeaveMatch();
    Audio::ClearMatchEvents();
    MATCHEVENT_clearAll();
    AudioTest::TearDown();
    Audio::SetFiles(nullptr);
  }

  // Audio up with a chant table, then the match set up for the two teams.
  void Start(const std::vector<Rec>& recs, int32_t homeKey = 78, int32_t awayKey = 78) {
    queued_.Put("audio.big", "chants.bin", chantsBin(recs));
    Audio::Init();
    Chants::SetupMatch(kHome, kAway, 1, 2, homeKey, awayKey);
    Chants::SetVolume(100, 0);
    queued_.queued.clear();
  }
  static Chants& c() { return Chants::Get(); }
  // The record names in a side's list.
  static std::vector<std::string> List(int team, int list) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < c().Count(team, list); ++i) names.push_back(c().Records()[size_t(c().Entry(team, list, i))].name);
    return names;
  }
  std::vector<std::string> Queued() {
    std::vector<std::string> q = queued_.queued;
    queued_.queued.clear();
    return q;
  }
  static void Fire(MatchEventId id) {
    MatchEventRecord r{};
    MATCHEVENT_fire(id, &r);
  }
  static void Goals(int home, int away) {
    TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
    TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
  }

  QueuedFiles queued_;
};

// Every list of the home side, each with one chant of the home team.
std::vector<Rec> fullTable() {
  std::vector<Rec> recs;
  for (int16_t list = 0; list <= 18; ++list) {
    if (list == 13 || list == 17) continue;
    recs.push_back({kHome, Audio::CHANT_TEAM, list, "h" + std::to_string(list)});
    recs.push_back({kAway, Audio::CHANT_TEAM, list, "a" + std::to_string(list)});
  }
  recs.push_back({109, Audio::CHANT_PLAYER, 13, "p109"});
  recs.push_back({78, Audio::CHANT_SHEET, 17, "anthem"});
  return recs;
}

TEST(ChantTable, RecordsThatCannotBePlayedAreSkipped) {
  const std::vector<uint8_t> good = chantsBin({{1, 1, 0, "fine"}, {1, 1, 21, "last"}});
  std::vector<uint8_t> bad = chantsBin({{1, 1, 22, "toohigh"}, {1, 1, -1, "negative"}, {1, 1, 0, "../up"},
                                        {1, 1, 0, "a|b"}, {1, 1, 0, ""}, {1, 1, 0, "twelve chars"}});
  std::memset(bad.data() + 5 * Audio::kChantRecordBytes + 8, 'x', 12);  // no terminator
  std::vector<uint8_t> all = good;
  all.insert(all.end(), bad.begin(), bad.end());
  all.insert(all.end(), {1, 2, 3});  // a ragged tail
  int32_t skipped = 0;
  const std::vector<Audio::ChantRecord> recs = Audio::CHANTS_parse(all.data(), all.size(), &skipped);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_STREQ(recs[0].name, "fine");
  EXPECT_EQ(recs[1].list, 21);
  EXPECT_EQ(skipped, 6);
  EXPECT_TRUE(Audio::CHANTS_parse(nullptr, 40, &skipped).empty());
}

TEST_F(ChantsTest, ATeamWithoutItsOwnChantsSingsOnlyPlayerChantsAndAnthems) {
  Start({{99, Audio::CHANT_TEAM, 0, "other"},
         {7, Audio::CHANT_COUNTRY, 15, "othercountry"},
         {105, Audio::CHANT_PLAYER, 13, "p105"},
         {205, Audio::CHANT_PLAYER, 13, "p205"},
         {999, Audio::CHANT_PLAYER, 13, "nobody"},
         {78, Audio::CHANT_SHEET, 17, "anthem78"},
         {50, Audio::CHANT_SHEET, 17, "anthem50"}});
  for (int team = 0; team < 2; ++team)
    for (int list = 0; list < Audio::kChantLists; ++list)
      if (list != 13 && list != 17) EXPECT_EQ(c().Count(team, list), 0) << team << " " << list;
  EXPECT_EQ(List(0, 13), std::vector<std::string>{"p105"});
  EXPECT_EQ(List(1, 13), std::vector<std::string>{"p205"});
  EXPECT_EQ(List(0, 17), std::vector<std::string>{"anthem78"});
  EXPECT_EQ(List(1, 17), std::vector<std::string>{"anthem78"});
}

TEST_F(ChantsTest, ACountrysLateChantOrSongIsLeftOutBesideTheTeamsOwn) {
  Start({{kHome, Audio::CHANT_TEAM, 1, "teamlate"},
         {1, Audio::CHANT_COUNTRY, 1, "countrylate"},
         {kHome, Audio::CHANT_TEAM, 6, "teamsong"},
         {1, Audio::CHANT_COUNTRY, 6, "countrysong"},
         {1, Audio::CHANT_COUNTRY, 0, "countrygen"},
         {kHome, Audio::CHANT_TEAM, 0, "teamgen"},
         // A country chant before any team chant of its list stays.
         {2, Audio::CHANT_COUNTRY, 1, "awaycountry"},
         {kAway, Audio::CHANT_TEAM, 1, "awayteam"}});
  EXPECT_EQ(List(0, 1), std::vector<std::string>{"teamlate"});
  EXPECT_EQ(List(0, 6), std::vector<std::string>{"teamsong"});
  EXPECT_EQ(List(0, 0), (std::vector<std::string>{"countrygen", "teamgen"}));
  EXPECT_EQ(List(1, 1), (std::vector<std::string>{"awaycountry", "awayteam"}));
  // The away side's kick-off song is the home supporters'.
  EXPECT_EQ(List(1, 6), std::vector<std::string>{});
}

TEST_F(ChantsTest, FinalAndSpecialOccasionListsGoToTheHomeSide) {
  const std::vector<Rec> recs = {{0, 1, 19, "final"}, {0, 1, 20, "ordinary"}, {0, 1, 21, "special"}};
  Start(recs);
  EXPECT_EQ(List(0, 19), std::vector<std::string>{});
  EXPECT_EQ(List(0, 20), std::vector<std::string>{"ordinary"});
  g_aiAudioContext.finalGame = 1;
  c().SortRecords(kHome, kAway, 1, 2, 78, 78);
  EXPECT_EQ(List(0, 19), std::vector<std::string>{"final"});
  EXPECT_EQ(List(0, 20), std::vector<std::string>{"special"});
  EXPECT_EQ(List(1, 20), std::vector<std::string>{});
}

TEST_F(ChantsTest, PracticeEmptiesTheListsAndNothingIsSung) {
  Mirelin::Instance().SetInt("PRACTICE_MODE", 3);
  Start(fullTable());
  for (int team = 0; team < 2; ++team)
    for (int list = 0; list < Audio::kChantLists; ++list) EXPECT_EQ(c().Count(team, list), 0);
  PeriodStartPayload start{};
  MATCHEVENT_fire(MEV_PERIOD_START, &start);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  for (int i = 0; i < 400; ++i) Chants::Update();
  EXPECT_EQ(Queued(), std::vector<std::string>{});
}

TEST_F(ChantsTest, AMatchOpensWithItsChantsAndSingsThroughPlay) {
  Start(fullTable(), 78, 78);
  PeriodStartPayload start{};
  MATCHEVENT_fire(MEV_PERIOD_START, &start);
  EXPECT_EQ(Queued(), std::vector<std::string>{});  // both sheets 78: no away song at the first kick-off
  for (int i = 0; i < 30; ++i) Chants::Update();
  // The special start: the home side's late chant, then a general chant of each side.
  EXPECT_EQ(Queued(), (std::vector<std::string>{"h1", "h0", "a0"}));
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Mirelin::Instance().SetInt("CHANTS_HOME_DROWNS_AWAY_PERCENTAGE", 0);
  for (int i = 0; i < 3000; ++i) Chants::Update();
  EXPECT_FALSE(Queued().empty());
}

TEST_F(ChantsTest, AGoalFadesTheStreamsThenItsScorerAndItsSideAreSung) {
  std::vector<Rec> recs = fullTable();
  recs.push_back({105, Audio::CHANT_PLAYER, 13, "p105"});
  Start(recs);
  Goals(1, 0);
  GoalRecord g{};
  g.scorerId = 105;
  g.scorerIsHome = 1;
  MATCHEVENT_fire(MEV_GOAL, &g);
  EXPECT_EQ(c().fade, Chants::FADE_BOTH);
  // Nothing starts while the streams fade; once silent, the scorer's chant and a goal chant.
  for (int i = 0; i < 200 && c().fade != Chants::FADE_NONE; ++i) {
    EXPECT_EQ(Queued(), std::vector<std::string>{});
    Chants::Update();
  }
  ASSERT_EQ(c().fade, Chants::FADE_NONE);
  Chants::Update();
  EXPECT_EQ(Queued(), (std::vector<std::string>{"p105", "h12"}));
  // At the next kick-off: the home side's 1-0 chant, and the away supporters sing back the home song.
  int32_t kickOff = 0;
  MATCHEVENT_fire(MEV_KICKOFF_TAKEN, &kickOff);
  EXPECT_EQ(Queued(), (std::vector<std::string>{"h3", "h6"}));
  // An own goal is not sung.
  g.ownGoal = 1;
  MATCHEVENT_fire(MEV_GOAL, &g);
  for (int i = 0; i < 200; ++i) Chants::Update();
  for (const std::string& q : Queued()) EXPECT_NE(q, "h12");
}

TEST_F(ChantsTest, ASongOnTheSharedStreamIsLeftAlone) {
  Start(fullTable(), 78, 50);
  std::vector<uint8_t> song(Audio::kSongRecordBytes, 0);
  std::memcpy(song.data(), "song", 4);
  Audio::MusicPlayer& m = Audio::MusicPlayer::Get();
  m.SetSongList(song.data(), song.size());
  ASSERT_TRUE(m.Play(0, 0, true));
  m.Stream().SetVolume(90, 0);
  const int volume = m.Stream().GetVolume();
  Queued();
  // The first kick-off would start the away song on the shared stream, and a substitution the kick-off
  // song.
  PeriodStartPayload start{};
  MATCHEVENT_fire(MEV_PERIOD_START, &start);
  Fire(MEV_PLAYER_GOING_OFF);
  int32_t step = 60;
  MATCHEVENT_fire(MEV_PRESENTATION_STEP, &step);
  Chants::FadeAll();
  Chants::FadeForAction(true);
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  for (int i = 0; i < 3000; ++i) Chants::Update();
  Chants::Stop();
  for (const std::string& q : Queued()) EXPECT_NE(q[0], 'a') << q;
  EXPECT_TRUE(m.HoldsStream());
  EXPECT_EQ(m.Stream().GetVolume(), volume);
  m.SetSongList(nullptr, 0);
}

TEST_F(ChantsTest, CommentaryDucksTheChants) {
  Mirelin::Instance().SetInt("CHANTS_INGAME_DUCKER", 50);
  Start(fullTable());
  MATCHEVENT_fire(MEV_COMMENTARY_AUDIBLE, nullptr);
  EXPECT_FLOAT_EQ(c().duck, 0.5f);
  MATCHEVENT_fire(MEV_COMMENTARY_FINISHED, nullptr);
  EXPECT_FLOAT_EQ(c().duck, 1.0f);
}

}  // namespace
}  // namespace audiotest
