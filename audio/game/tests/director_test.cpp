// The director's timers, foul record and handlers, the phrase picker, the flag words, the shared trigger
// questions and the play evaluation, over real match teams with scripted events.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/flag_words.h"
#include "audio/game/play_evaluation.h"
#include "audio/game/tournament_context.h"
#include "audio/game/triggers.h"
#include "foundation/system/allocator.h"
#include "animation/match_actor.h"
#include "match/rules/rules.h"
#include "match/tests/bodies_fixture.h"
#include "platform/memory/mem.h"
#include "match/analysis/stats.h"

namespace audiotest {
namespace {

// One counter per callback: slots 0 to 10 for countRun<N>, slot 11 for declineOnce. They outlive a
// test, so each timer test zeroes them first.
int g_runs[12];
// One instantiation per slot gives each timer its own function, so the counters show which ones
// ran. Returning true ends the timer.
template <int N>
bool countRun() {
  ++g_runs[N];
  return true;
}
// Returns false on its first run after a reset and true from the second on; false keeps the timer
// armed.
bool declineOnce() {
  ++g_runs[11];
  return g_runs[11] > 1;
}

TEST_F(DirectorTest, TenTimersRunTheEleventhIsRefusedAndAFreedOneArmsAgain) {
  for (int& r : g_runs) r = 0;
  AiAudioCallback calls[11] = {countRun<0>, countRun<1>, countRun<2>, countRun<3>, countRun<4>, countRun<5>,
                               countRun<6>, countRun<7>, countRun<8>, countRun<9>, countRun<10>};
  for (AiAudioCallback c : calls) AiAUDIO_addtimer(c, 5);
  EXPECT_EQ(AiAUDIO_activetimers(), 10);
  g_aiEngine.matchTick += 5;
  AiAUDIO_servicetimers();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g_runs[i], 1) << i;
  EXPECT_EQ(g_runs[10], 0);
  EXPECT_EQ(AiAUDIO_activetimers(), 0);
  AiAUDIO_addtimer(countRun<10>, 0);
  AiAUDIO_servicetimers();  // delay 0: due at the next service
  EXPECT_EQ(g_runs[10], 1);
}

TEST_F(DirectorTest, ADecliningTimerRunsAgainItsDelayAfterTheTickItDeclined) {
  for (int& r : g_runs) r = 0;
  AiAUDIO_addtimer(declineOnce, 10);
  g_aiEngine.matchTick = 10;
  AiAUDIO_servicetimers();
  EXPECT_EQ(g_runs[11], 1);
  // Declined at tick 10 with a delay of 10, the timer is next due at 20, so tick 19 must not run
  // it.
  g_aiEngine.matchTick = 19;
  AiAUDIO_servicetimers();
  EXPECT_EQ(g_runs[11], 1);
  g_aiEngine.matchTick = 20;
  AiAUDIO_servicetimers();
  EXPECT_EQ(g_runs[11], 2);
  EXPECT_EQ(AiAUDIO_activetimers(), 0);
}

TEST_F(DirectorTest, TheInjuryLevelIsTheVictimsAndFollowsTheInjuriesOption) {
  FoulRecord foul{};
  foul.offender = P(1, 3);
  foul.victim = P(0, 9);
  // The tackle names the victim that later contact results are matched against, so it has to be
  // fired first.
  MATCHEVENT_fire(MEV_TACKLE, &foul);
  FoulRecord other = foul;
  other.victim = P(0, 8);
  other.reaction = 3;
  MATCHEVENT_fire(MEV_CONTACT_RESULT, &other);
  EXPECT_EQ(g_aiAudio.victimInjury, 0);  // another player than the victim

  // With the option at 0, reaction 3 is stored as level 2; at 1 it is stored as 3. Of the three
  // contact results with reaction 3, seriousFouls ends up with two and injuries with one.
  Mirelin::Instance().SetInt("OPTIONS/INJURIES", 0);
  foul.reaction = 3;
  MATCHEVENT_fire(MEV_CONTACT_RESULT, &foul);
  EXPECT_EQ(g_aiAudio.victimInjury, 2);
  Mirelin::Instance().SetInt("OPTIONS/INJURIES", 1);
  MATCHEVENT_fire(MEV_CONTACT_RESULT, &foul);
  EXPECT_EQ(g_aiAudio.victimInjury, 3);
  EXPECT_EQ(g_aiAudio.injuries, 1);
  EXPECT_EQ(g_aiAudio.seriousFouls, 2);
}

TEST_F(DirectorTest, TheCornerOrGoalKickLineFollowsTheGameState) {
  struct Case {
    int32_t state;
    std::vector<Said> said;
  };
  const Case cases[] = {{AI_GS_CORNER, {{-1, {1437}}, {14, {1, 16, 0, 0}}}},
                        {AI_GS_GOALKICK, {{-1, {1443}}, {14, {4, 16, 0, 0}}}},
                        {AI_GS_IN_PLAY, {}}};
  for (const Case& c : cases) {
    Sink().clear();
    g_aiEngine.gameState = c.state;
    MATCHEVENT_fire(MEV_CORNER_OR_GOAL_KICK_LINE, nullptr);
    EXPECT_EQ(Sink(), c.said) << c.state << ": " << Describe(Sink());
  }
}

TEST_F(DirectorTest, TheHolderThirdCountsTicksAcrossPassesAndRestartsOnALoss) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Place(0, 5, 0.0f, -1500.0f);  // own third for team 0
  Place(0, 6, 100.0f, -1400.0f);
  Give(P(0, 5));
  Tick(10);
  Give(P(0, 6));
  Tick(5);
  // Fifteen ticks ran; the first only starts the count at 0, which leaves 14. The pass from player
  // 5 to player 6 does not restart it.
  EXPECT_EQ(g_aiAudio.zoneTicks, 14);
  // Still the same strip of the pitch as before, so the restart comes from the change of team and
  // not from the ball's movement.
  Place(1, 9, 0.0f, -1300.0f);  // team 1's attacking third
  Give(P(1, 9));
  Tick(1);
  EXPECT_EQ(g_aiAudio.zone, 0);
  EXPECT_EQ(g_aiAudio.zoneTicks, 0);
}

// ---------------------------------------------------------------------------------------------------
// Picker

TEST_F(DirectorTest, TheTwentyFirstCandidateIsRefused) {
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(AiAUDIO_addphrase(100 + i, 2, 12, 2, 1, i));
  EXPECT_FALSE(AiAUDIO_addphrase(200, 2, 12, 2, 1, 99));
  EXPECT_EQ(AiAUDIO_phrasecount(2), 20);
  // Each refusal has its own cause: categories 0 and 9 lie outside 1 to 8, 1886 is refused as a
  // phrase id, and 8 is refused as an argument count.
  EXPECT_FALSE(AiAUDIO_addphrase(1, 0, 12, 0));
  EXPECT_FALSE(AiAUDIO_addphrase(1, 9, 12, 0));
  EXPECT_FALSE(AiAUDIO_addphrase(1886, 1, 12, 0));
  EXPECT_FALSE(AiAUDIO_addphrase(1, 1, 12, 8, 1, 2, 3, 4, 5, 6, 7, 8));
}

TEST_F(DirectorTest, ASpokenLineLosesToAnUnspokenOne) {
  AiAUDIO_notephrase(500);
  for (int round = 0; round < 10; ++round) {
    Sink().clear();
    AiAUDIO_addphrase(500, 1, 12, 2, 1, 1);
    // A new id each round, because the line picked in the round before counts as spoken too;
    // reusing 501 would leave two spoken lines to choose from.
    AiAUDIO_addphrase(501 + round, 1, 12, 2, 1, 2);
    ASSERT_TRUE(AiAUDIO_playphrases());
    ASSERT_EQ(Sink().size(), 2u);
    EXPECT_EQ(Sink()[0].args[0], 501 + round);
  }
}

TEST_F(DirectorTest, CategoriesPlayInOrderAndEmptyAfterwards) {
  EXPECT_FALSE(AiAUDIO_playphrases());
  // Category 3 goes in before category 1, yet the codes come out as 12, then 7: the category
  // decides and not the order of adding.
  AiAUDIO_addphrase(30, 3, 7, 1, 3);
  AiAUDIO_addphrase(10, 1, 12, 2, 1, 5);
  EXPECT_TRUE(AiAUDIO_playphrases());
  EXPECT_EQ(Codes(), (std::vector<int32_t>{12, 7}));
  EXPECT_EQ(g_aiAudio.lastPhraseId, 30);
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(AiAUDIO_phrasecount(c), 0);
}

// ---------------------------------------------------------------------------------------------------
// Flag words and shared questions

void Score(int home, int away) {
  TEAMSHEET_get(0)->stats[STAT_GOALS] = home;
  TEAMSHEET_get(1)->stats[STAT_GOALS] = away;
}

TEST_F(DirectorTest, ScoreWordsFollowTheTables) {
  struct Case {
    int home, away;
    int32_t line;
  };
  for (const Case& c : {Case{2, 1, 0x10}, Case{7, 3, 0x10000000}, Case{7, 4, 0x20000000}, Case{0, 0, 1},
                        Case{6, 6, 0x8000000}}) {
    Score(c.home, c.away);
    EXPECT_EQ(AiAUDIO_scorelineflags(), c.line) << c.home << "-" << c.away;
  }
  Score(0, 3);
  // 4104 is 0x1000 + 0x8 and 0x408 is 0x400 + 0x8: both sides share 0x8 at 0-3, and the other bit
  // differs between the trailing and the leading side.
  EXPECT_EQ(AiAUDIO_scoreflags(0), 4104);
  EXPECT_EQ(AiAUDIO_scoreflags(1), 0x408);
  Score(1, 0);
  EXPECT_EQ(AiAUDIO_goalcountflags(0), 0x2 | 0x40000);
}

TEST_F(DirectorTest, RivalriesAreSymmetricAndTeamTablesAnswerAbsentTeams) {
  TEAMSHEET_get(0)->teamId = 1318;
  TEAMSHEET_get(1)->teamId = 1337;
  EXPECT_EQ(AiAUDIO_rivalryflags(), 0x2);
  std::swap(TEAMSHEET_get(0)->teamId, TEAMSHEET_get(1)->teamId);
  EXPECT_EQ(AiAUDIO_rivalryflags(), 0x2);
  EXPECT_EQ(AiAUDIO_teamflagsC(0), 0x2);
  TEAMSHEET_get(0)->teamId = 5;
  EXPECT_EQ(AiAUDIO_teamflagsA(0), 0);
  EXPECT_EQ(AiAUDIO_teamflagsC(0), 4096);
  EXPECT_EQ(AiAUDIO_teamflagsD(0), 4096);
}

TEST_F(DirectorTest, ABackFiveWithThreeMidfieldersIsDefensive) {
  const int32_t roles[11] = {0, 1, 2, 3, 4, 5, 10, 11, 12, 26, 27};
  AiTeam* t = TEAM_get(0);
  // Set on the match players, because SetUp has already applied the sheets; a change to a sheet's
  // slots would need TEAM_setupFromSheet again.
  for (int i = 0; i < 11; ++i) t->players[i]->role = roles[i];
  EXPECT_EQ(AiAUDIO_formationflags(0), 256);
  EXPECT_EQ(AiAUDIO_formationclass(256), 1);
}

TEST_F(DirectorTest, WithoutHumansOrAUserMarkTheHomeTeamIsTheUsers) {
  TEAM_get(0)->humanCount = TEAM_get(1)->humanCount = 0;
  EXPECT_EQ(AiAUDIO_userteam(), 0);
  TEAMSHEET_get(1)->userSide = 1;
  EXPECT_EQ(AiAUDIO_userteam(), 1);
  TEAM_get(0)->humanCount = 1;
  // Sheet 1 still carries its user mark, so a human on a team outranks the mark, and the mark
  // outranks the default of team 0.
  EXPECT_EQ(AiAUDIO_userteam(), 0);
}

TEST_F(DirectorTest, ARemarkIsHeldInsideAFoulSequenceAndInsideItsWindow) {
  struct Case {
    int32_t now, lastTick;
    uint8_t inFoul;
    bool speaks;
  };
  const Case cases[] = {{1000, 900, 0, false},  // 100 ticks after the last: inside a window of 150
                        {1049, 900, 0, false},
                        {1050, 900, 0, true},  // the window has passed
                        {5000, 900, 1, false}};  // a foul sequence silences every trigger
  for (const Case& c : cases) {
    g_aiEngine.matchTick = c.now;
    g_aiAudio.inFoulSequence = c.inFoul;
    int32_t tick = c.lastTick;
    EXPECT_EQ(AiAUDIO_mayremark(&tick, 150), c.speaks) << c.now;
    // The tick is moved to now only when the remark may be made, so a refused one does not
    // lengthen the window: from 900, tick 1049 is refused and 1050 passes.
    EXPECT_EQ(tick, c.speaks ? c.now : c.lastTick) << c.now;
  }
}

TEST_F(DirectorTest, APeriodWithoutLengthHasClockZero) {
  g_aiEngine.clock.periodLength = 0;
  g_aiEngine.clock.periodSeconds = 100;
  // A zero length is answered with 0 rather than used as a divisor.
  EXPECT_EQ(AiAUDIO_periodclock(), 0);
  g_aiEngine.clock.periodLength = 240;
  g_aiEngine.clock.periodSeconds = 120;
  // The clock is scaled to a half of 2700 seconds: 120 * 2700 / 240 = 1350.
  EXPECT_EQ(AiAUDIO_periodclock(), 1350);
}

// ---------------------------------------------------------------------------------------------------
// Play evaluation

TEST_F(DirectorTest, AStandingHolderGetsTheStandingFlagOnceAndStandingRestartsAt20) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  Place(0, 5, 0.0f, -200.0f);
  Give(P(0, 5));
  // The bound ends the loop if the flag never comes. Stopping at the first tick that shows it lets
  // standingTicks be read before it counts on from 20.
  for (int i = 0; i < 800; ++i) {
    Tick();
    if (g_aiAudio.run.flags & 0x1000) break;
  }
  EXPECT_TRUE(g_aiAudio.run.flags & 0x1000);
  EXPECT_EQ(g_aiAudio.run.standingTicks, 20);
  int sent = 0;
  for (const Said& s : Sink()) sent += s.code == 102 && (s.args[0] & 0x1000);
  EXPECT_EQ(sent, 1);
}

TEST_F(DirectorTest, ALongRunMakesTheHolderTheSoloRunner) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  AiPlayer* p = P(0, 9);
  // Team-mates far behind, opponents far to the side at their goal, so he is neither closed down nor clean
  // through.
  for (int i = 0; i < 11; ++i) {
    Place(0, i, 1500.0f, -2500.0f);
    Place(1, i, 1600.0f, 2500.0f);
  }
  Place(1, 0, 0.0f, 2600.0f);
  // A running body: an animated body (from a bank of one walk) whose animation's speed is above 4.
  // The same game heap as the audio suites make, whichever suite runs first.
  ASSERT_TRUE(System::RealMemory::Create(32 << 20));
  testkit::BankImage img;
  bodytest::AddWalkingGroups(img, {"PLAYER_WALK_MG"});
  bodytest::AnimatedBodies bodies;
  ASSERT_TRUE(bodies.Open(img, 4));
  Animation::MatchActor* body = bodies.Animate(p);
  ASSERT_NE(body, nullptr);
  body->speed = 6.0f;
  Place(0, 9, -600.0f, -900.0f);
  Give(p);
  Tick();
  // Position, velocity and ball move together, 12 per tick: 180 ticks carry him 2160, from z -900
  // to 1260.
  for (int i = 0; i < 180; ++i) {
    p->actor->position.z += 12.0f;
    p->actor->velocity = {0.0f, 0.0f, 12.0f};
    g_ballSim.livePos = p->actor->position;
    Tick();
  }
  // The checks below compare a pointer and a flag word without following the pointer, so they can
  // run after the bodies are closed.
  bodies.Close();
  EXPECT_EQ(g_aiAudio.run.soloRunner, p);
  EXPECT_TRUE(g_aiAudio.run.flags & 0x40);
}

TEST_F(DirectorTest, TwoNamingsWithin100TicksSayTheNameOnce) {
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  g_aiEngine.clock.periodSeconds = 600;
  g_aiEngine.matchTick = 5000;
  // Without a recorded kicker nobody is named, and the test would count no names at all.
  g_aiAudio.kicker = P(0, 2);
  AiPlayer* p = P(0, 6);
  Place(0, 6, 0.0f, -1500.0f);  // own third: kind 1
  AiAUDIO_nameplayer(p, false);
  g_aiEngine.matchTick += 99;
  AiAUDIO_nameplayer(p, false);
  int names = 0;
  for (const Said& s : Sink()) names += s.code == 83;
  EXPECT_EQ(names, 1);
  // 106 is the player id, 100 * (0 + 1) + 6, and 1 is the kind for his own third.
  EXPECT_TRUE(SaidEvent(83, {106, 1}));
  EXPECT_EQ(g_aiAudio.namedPlayer, p);
}

TEST_F(DirectorTest, NobodyIsNamedWithoutAKickOrInsideAFoulSequence) {
  g_aiEngine.clock.periodSeconds = 600;
  g_aiEngine.matchTick = 5000;
  AiAUDIO_nameplayer(P(0, 6), false);
  // The kicker is set now so that only the foul sequence can silence the second call.
  g_aiAudio.kicker = P(0, 2);
  g_aiAudio.inFoulSequence = 1;
  AiAUDIO_nameplayer(P(0, 6), false);
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
}

TEST_F(DirectorTest, AFourMinuteHalfDrawsCrowdChancesFrom20To39) {
  for (int seed = 0; seed < 20; ++seed) {
    AiAUDIO_setseed(seed);
    AiAUDIO_init();
    AiAUDIO_pickcrowdtimes(240);
    for (int32_t c : g_aiAudio.run.crowdChance) {
      EXPECT_GE(c, 20);
      EXPECT_LE(c, 39);
    }
  }
}

// One scripted stream with the commentary generator seeded gives one exact list, twice.
TEST_F(DirectorTest, OneSeedAndOneScriptGiveOneList) {
  auto run = [&] {
    // The second run starts with the first one's holder, positions and spoken phrases behind it,
    // so equal lists show that seeding, init and the values set here are enough to repeat the
    // stream.
    Sink().clear();
    AiAUDIO_setseed(1234);
    AiAUDIO_init();
    g_aiEngine.matchTick = 4000;
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.clock.periodSeconds = 900;
    for (int round = 0; round < 6; ++round) {
      // Each round offers the same four lines to one category, 1, 2, 3 and round again. The second
      // argument tells the lines apart: 64 << 2 = 256 goes with 1392.
      for (int i = 0; i < 4; ++i) AiAUDIO_addphrase(1390 + i, 1 + round % 3, 12, 2, 1, 64 << i);
      AiAUDIO_playphrases();
    }
    Fire(MEV_BALL_STRUCK, P(0, 4), 0x1);
    Place(0, 7, 0.0f, -200.0f);
    Give(P(0, 7));
    Tick(30);
    g_aiEngine.gameState = AI_GS_CORNER;
    MATCHEVENT_fire(MEV_CORNER_OR_GOAL_KICK_LINE, nullptr);
    return Sink();
  };
  const std::vector<Said> first = run();
  const std::vector<Said> second = run();
  EXPECT_EQ(first, second);
  // The picker deals out all four lines before it repeats one; the holder is named once the kick is
  // recorded; the corner line closes the stream.
  const std::vector<Said> expected = {{-1, {1392}}, {12, {1, 256}}, {-1, {1391}}, {12, {1, 128}}, {-1, {1393}},
                                      {12, {1, 512}},  {-1, {1390}}, {12, {1, 64}},  {-1, {1391}}, {12, {1, 128}},
                                      {-1, {1392}},   {12, {1, 256}}, {83, {107, 1}}, {-1, {1437}}, {14, {1, 16, 0, 0}}};
  EXPECT_EQ(first, expected) << Describe(first);
}

}  // namespace
}  // namespace audiotest
