// The foul commentary: the follow-up after the decision, the award line and its rating costs, and the
// card lines as play restarts.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/rules/rules.h"
#include "match/squads/team_sheet.h"

namespace audiotest {
namespace {

// Stages one foul at a time straight in the shared audio context, calls a single commentary
// function and reads what it said and recorded. Foul fills in offender, victim, decision and
// place; the test then calls the follow-up, award or sanction function itself, since no match
// event is fired. Spoken lines are read from Sink or Codes, costs from the play-phase touches and
// card counts from the team records. Tables call SetUp again for each case, because all of this
// state is global.
class FoulTest : public DirectorTest {
 protected:
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_STOPPAGE;
    g_aiEngine.clock.periodSeconds = 1000;
    g_aiEngine.matchTick = 5000;
    g_playPhase = PlayPhaseRecord{};
    g_rules.foul = CurrentFoul{};
    for (int16_t& t : g_ballSim.ring.eventTick) t = -1;
    AiAUDIO_setlanguage("eng");
  }
  void TearDown() override {
    TEAMSHEET_get(0)->teamId = TEAMSHEET_get(1)->teamId = 0;
    g_rules.foul = CurrentFoul{};
    AiAUDIO_setlanguage(nullptr);
    DirectorTest::TearDown();
  }
  // Team 1's player fouls team 0's at (x, z); the victim had the ball.
  static void Foul(float x, float z, int16_t sanction, int16_t injury, int16_t detail, int16_t kind = 0) {
    Place(1, 6, x, z + 60.0f);
    Place(0, 8, x, z);
    AiAudioContext& c = g_aiAudio;
    c.offender = P(1, 6);
    c.victim = P(0, 8);
    c.sanctionKind = sanction;
    c.victimInjury = injury;
    c.foulDetail = detail;
    c.foulKind = kind;
    c.victimHadBall = 1;
    c.inFoulSequence = 0;
    g_rules.foul.position = {x, 0.0f, z};
  }
  // SetUp zeroes the play phase, so the value is the cost of the current case alone.
  static int32_t PointsB(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].b; }
};

TEST_F(FoulTest, TheFollowUpIsLeftToOtherLinesInTheAreaAndAtTheCornerFlag) {
  struct Case {
    const char* what;
    float x, z;
    int16_t sanction, injury, kind;
    bool speaks;
  };
  // The last two rows share sanction 6 and kind 1 and differ in place, so the corner flag alone
  // explains the silence. Injury 2 in the third row still counts as no injury, while 3 in the
  // first row speaks.
  const Case cases[] = {
      {"an injury in midfield", 0.0f, 300.0f, 1, 3, 0, true},
      {"a foul in the area without a card or injury", 0.0f, 2300.0f, 1, 0, 0, false},
      {"a foul in the other area without a card or injury", 0.0f, -2300.0f, 2, 2, 0, false},
      {"a late tackle at the corner flag", 1650.0f, 2560.0f, 6, 0, 1, false},
      {"the same tackle in midfield", 1000.0f, 0.0f, 6, 0, 1, true},
  };
  for (const Case& k : cases) {
    SetUp();
    Foul(k.x, k.z, k.sanction, k.injury, 1, k.kind);
    // True comes back for the silent cases too; only the sink tells whether a line was said.
    EXPECT_TRUE(AiAUDIO_foulfollowup());
    EXPECT_EQ(!Sink().empty(), k.speaks) << k.what << ": " << Describe(Sink());
  }
}

TEST_F(FoulTest, TheAwardCostsTheOffenderAndCountsHisTeamsRecord) {
  struct Case {
    const char* what;
    int32_t penalty;
    int16_t detail;
    int32_t cost;
    int16_t straightReds, sentOff, yellows, penalties;
  };
  // Detail 1 is no card, 2 a yellow, 3 a second yellow and 4 a straight red. A second yellow adds
  // to both yellowCards and sentOff, a straight red to straightReds and sentOff.
  const Case cases[] = {
      {"a penalty", 1, 1, -25, 0, 0, 0, 1},
      {"a free kick", 0, 1, -4, 0, 0, 0, 0},
      {"a yellow card", 0, 2, -8, 0, 0, 1, 0},
      {"a second yellow", 0, 3, -25, 0, 1, 1, 0},
      {"a straight red with a free kick", 0, 4, -50, 1, 1, 0, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    Foul(0.0f, 300.0f, 1, 0, k.detail);
    g_rules.foul.penalty = k.penalty;
    AiAUDIO_foulaward();
    EXPECT_EQ(PointsB(P(1, 6)), k.cost) << k.what;
    const AiAudioTeamRecord& r = g_aiAudio.teams[1];
    EXPECT_EQ(r.straightReds, k.straightReds) << k.what;
    EXPECT_EQ(r.sentOff, k.sentOff) << k.what;
    EXPECT_EQ(r.yellowCards, k.yellows) << k.what;
    EXPECT_EQ(r.penaltiesConceded, k.penalties) << k.what;
    EXPECT_EQ(g_aiAudio.cardLinePending, k.detail != 1) << k.what;
    ASSERT_FALSE(Codes().empty()) << k.what;
    EXPECT_EQ(Codes()[0], 2) << k.what;
    EXPECT_EQ(g_aiAudio.lastFoulLineTick, 5000);
  }
}

TEST_F(FoulTest, TheHardFoulLineIsOnlyEverSaidInEnglish) {
  for (const char* language : {"fre", "ger"}) {
    // The line is drawn among several, so one silent run would prove little.
    for (int run = 0; run < 20; ++run) {
      SetUp();
      AiAUDIO_setlanguage(language);
      Foul(0.0f, 300.0f, 1, 2, 2);
      // Every other line of the award has been said often: 855 would win any draw it took part in.
      for (int32_t id : {858, 856, 859}) g_aiAudio.useCount[id] = 50;
      AiAUDIO_foulaward();
      for (const Said& s : Sink()) EXPECT_FALSE(s.code == -1 && s.args[0] == 855) << language;
    }
  }
  SetUp();
  Foul(0.0f, 300.0f, 1, 2, 2);
  // The same counts make 855 come out in English, which shows that its absence above is due to the
  // language.
  for (int32_t id : {858, 856, 859}) g_aiAudio.useCount[id] = 50;
  AiAUDIO_foulaward();
  EXPECT_EQ(Sink().front(), (Said{-1, {855}})) << Describe(Sink());
}

TEST_F(FoulTest, TheCardLineAsPlayRestartsComesOnce) {
  Foul(0.0f, 300.0f, 1, 0, 2);
  g_aiAudio.cardLinePending = 1;
  AiAUDIO_onsanctionstep();
  EXPECT_TRUE(SaidEvent(2, {8, 8})) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.cardLinePending, 0);
  Sink().clear();
  // The first call cleared the pending flag, so neither this step nor the restart lines may repeat
  // the card.
  AiAUDIO_onsanctionstep();
  AiAUDIO_cardrestartlines();
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
}

TEST_F(FoulTest, ARivalryIsNamedWithTheFirstSanctionLineOnly) {
  // Two teams of a rivalry pair; a free kick deep in the offender's own half.
  TEAMSHEET_get(0)->teamId = 1370;
  TEAMSHEET_get(1)->teamId = 1369;
  // No SetUp between the passes: the second must remember that the rivalry was named, turning the
  // last word from 1 to 0.
  for (int32_t expected : {0x1, 0}) {
    Foul(0.0f, 1600.0f, 1, 0, 1);
    Sink().clear();
    AiAUDIO_sanctionlines();
    EXPECT_TRUE(SaidEvent(34, {4, 4, 0, expected})) << Describe(Sink());
  }
}

}  // namespace
}  // namespace audiotest
