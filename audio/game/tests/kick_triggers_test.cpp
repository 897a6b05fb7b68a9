// The commentary on struck balls, passes and restarts, over the director's fixture: each case scripts
// positions, kick flags and the ball's predicted flight, and reads back what was said and noted, the
// play kind and the rating points the triggers wrote into the match.
#include "audio/game/tests/director_fixture.h"

#include "audio/game/phrase_ids.h"
#include "audio/game/triggers.h"
#include "match/analysis/match_facts.h"
#include "match/rules/rules.h"
#include "match/tests/doubles/ai_doubles.h"

namespace audiotest {
namespace {

// Most cases call Place, then Strike, then either Flight with RunDeferred to play out a long ball,
// or set prevHolder and holder by hand and call AiAUDIO_onholderchange to play out a reception.
// Flight comes after Strike, so the prediction it writes is in place when the deferred check runs.
class TriggerTest : public DirectorTest {
 protected:
  // Besides running before each test, this is called at the top of every table-driven loop, so it
  // has to stay repeatable: no TearDown happens between two rows.
  void SetUp() override {
    DirectorTest::SetUp();
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.clock.periodSeconds = 1000;
    // PointsA and PointsB read this record, so clearing it makes the expected points plain totals
    // that start from zero.
    g_playPhase = PlayPhaseRecord{};
    NoFlight();
  }
  // No predicted flight: no landing and no crossing of any line.
  static void NoFlight() {
    BallPredictRing& r = g_ballSim.ring;
    // A tick of -1 marks an event that is not predicted, which is why 0 would not do as the
    // cleared value.
    for (int16_t& t : r.eventTick) t = -1;
    r.bounceListCount = 0;
    r.startSlot = 0;
    r.predictedTicks = 100;
    g_ballSim.flightAge = 0;
    g_ballSim.apexHeight = 0.0f;
    g_ballSim.livePos.y = 0.0f;
  }
  // A flight that first lands at (x, z) with the given peak still to come.
  static void Flight(float x, float z, float peak) {
    // Starting from the empty prediction keeps every eventTick at -1, so the flight has a landing
    // but crosses no line. With startSlot at 0, the landing at tick 30 goes straight into
    // entries[30].
    NoFlight();
    BallPredictRing& r = g_ballSim.ring;
    r.bounceListCount = 1;
    r.bounceTicks[0] = 30;
    r.entries[30] = {x, 0.0f, z, 0};
    g_ballSim.apexHeight = peak;
  }
  // Strikes the ball as event 85 does; the ball leaves the kicker's feet.
  static void Strike(AiPlayer* p, int32_t flags) {
    // The strike point is taken from the ball, so Place must have put the player in position
    // first. The flags table relies on this when it expects kickOrigin.z to equal the z the kicker
    // was placed at.
    g_ballSim.livePos = p->actor->position;
    g_ballSim.holder = nullptr;
    AiAUDIO_onballstruck(p, flags);
  }
  // Runs the deferred flight check when it is due.
  static void RunDeferred() {
    // A fatal assertion leaves only this helper, not the calling test. The caller goes on to its
    // own expectations, so an unarmed check can show up as several failures.
    ASSERT_NE(g_aiAudio.deferredCallback, nullptr);
    // Jumps straight to the due tick instead of stepping there, so nothing else that runs per tick
    // takes place in between.
    g_aiEngine.matchTick += g_aiAudio.deferredDelay;
    AiAudioCallback call = g_aiAudio.deferredCallback;
    // The slot is emptied before the call, not after it, so that a callback arming a further check
    // would not have it wiped.
    g_aiAudio.deferredCallback = nullptr;
    call();
  }
  static int32_t PointsA(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].a; }
  static int32_t PointsB(const AiPlayer* p) { return g_playPhase.touches[p->team->index][p->sheetIndex].b; }
};

TEST_F(TriggerTest, AStruckBallIsRemarkedAtOnceOrCheckedInFlightByItsFlags) {
  struct Case {
    const char* what;
    int32_t flags;
    float z;  // team 0 attacks +z
    std::vector<Said> said;
    int32_t deferredDelay;  // -1: nothing armed
    int32_t playKind;
  };
  // The half decides as much as the flags. 0x18 is 0x10 with 0x8: at z 800 it is remarked at once,
  // while at z -800 it gives the same delay of 16 and play kind 1 as 0x8 alone.
  const Case cases[] = {
      {"a strike from distance in their half", 0x18, 800.0f, {{-1, {1397}}, {12, {1, 8192}}}, -1, 0},
      {"a volley in their half", 0x20, 800.0f, {{-1, {1399}}, {12, {1, 32768}}}, -1, 0},
      {"a strike from distance in his own half is a followed long ball", 0x18, -800.0f, {}, 16, 1},
      {"a followed long ball", 0x8, -800.0f, {}, 16, 1},
      {"a long ball forward, not heading out", 0x800, -800.0f, {{-1, {1388}}, {12, {1, 16}}}, -1, 1},
      {"a through pass from midfield", 0x1, 0.0f, {}, 37, 0},
      {"a plain pass in their half", 0x2, 800.0f, {}, -1, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    Place(0, 7, 100.0f, k.z);
    Strike(P(0, 7), k.flags);
    EXPECT_EQ(Sink(), k.said) << k.what << ": " << Describe(Sink());
    // Both outcomes are checked: a remark made at once must leave no callback behind, or the same
    // kick could be spoken of twice.
    if (k.deferredDelay < 0) {
      EXPECT_EQ(g_aiAudio.deferredCallback, nullptr) << k.what;
    } else {
      EXPECT_NE(g_aiAudio.deferredCallback, nullptr) << k.what;
      EXPECT_EQ(g_aiAudio.deferredDelay, k.deferredDelay) << k.what;
    }
    EXPECT_EQ(g_playPhase.phase, k.playKind) << k.what;
    EXPECT_EQ(g_aiAudio.kicker, P(0, 7));
    EXPECT_EQ(g_aiAudio.kickOrigin.z, k.z);
  }
}

// The peak of 90 is what keeps this ball silent; the next test uses 300 and gets its lines. The
// flight from z -1500 to z 500 still counts as direction 1, and that is stored for comparison with
// a later long ball.
TEST_F(TriggerTest, ALowLongBallSaysNothingButItsLandingDirectionCounts) {
  Place(0, 5, 0.0f, -1500.0f);
  Strike(P(0, 5), 0x8);
  Flight(0.0f, 500.0f, 90.0f);
  RunDeferred();
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.landingDirection, 1);
  EXPECT_EQ(g_aiAudio.previousLandingDirection, 1);
}

// The second kicker belongs to team 1, which attacks -z. From z 1500, a landing at -2500 therefore
// reverses the first ball's flight, while one at 2500 repeats it and heads towards his own goal.
// At a gap of 200 the first ball no longer matters and the plain long ball line is used.
TEST_F(TriggerTest, TwoLongBallsWithin150TicksAreCalledByTheirDirections) {
  struct Case {
    const char* what;
    float secondLandingZ;
    int32_t gap;
    int32_t phrase;
    std::vector<int32_t> args;
  };
  const Case cases[] = {
      {"back the way it came", -2500.0f, 100, 1395, {1, 2048}},
      {"the same way again", 2500.0f, 100, 1390, {1, 64}},
      {"later, and back towards his own goal: a plain long ball", 2500.0f, 200, 1392, {1, 256}},
  };
  for (const Case& k : cases) {
    SetUp();
    g_aiEngine.clock.periodSeconds = 100;  // too early for star remarks
    Place(0, 5, 0.0f, -200.0f);
    Strike(P(0, 5), 0x8);
    Flight(0.0f, 1500.0f, 300.0f);
    RunDeferred();
    // RunDeferred has already moved the clock on by the 16 ticks of a followed long ball. Adding
    // the gap less 16 puts the two strikes exactly the gap apart: 16 + 84 = 100.
    g_aiEngine.matchTick += k.gap - 16;
    Place(1, 5, 0.0f, 1500.0f);
    // Drops what the first long ball caused to be said, so the count of two below covers the
    // second ball alone.
    Sink().clear();
    Strike(P(1, 5), 0x8);
    Flight(0.0f, k.secondLandingZ, 300.0f);
    RunDeferred();
    ASSERT_EQ(Sink().size(), 2u) << k.what << ": " << Describe(Sink());
    EXPECT_EQ(Sink()[0], (Said{-1, {k.phrase}})) << k.what;
    EXPECT_EQ(Sink()[1], (Said{12, k.args})) << k.what;
  }
}

// The kick carries no flags at all, so the position and the nearby opponent have to arm the check.
// The opponent stands 200 away, at the same x and with z -2100 against -2300. The call, the two
// points and play kind 7 are read after the landing is known.
TEST_F(TriggerTest, AClearanceFromTheBoxUnderPressureIsCalledAndRated) {
  Place(0, 2, 300.0f, -2300.0f);  // inside his own penalty area
  Place(1, 9, 300.0f, -2100.0f);  // an opponent within 400 of the ball
  Strike(P(0, 2), 0);
  ASSERT_NE(g_aiAudio.deferredCallback, nullptr);
  EXPECT_EQ(g_aiAudio.deferredDelay, 37);
  Flight(300.0f, 500.0f, 400.0f);  // lands beyond the halfway line
  RunDeferred();
  EXPECT_EQ(Sink(), (std::vector<Said>{{-1, {837}}, {1, {1, 4, 0, 0, 0}}})) << Describe(Sink());
  EXPECT_EQ(PointsB(P(0, 2)), 2);
  EXPECT_EQ(g_playPhase.phase, 7);
}

TEST_F(TriggerTest, APassOf80OrLessIsNeverRemarked) {
  for (int team : {0, 1}) {
    SetUp();
    Place(0, 6, 0.0f, 500.0f);
    // The receiver is about 72 from the kicker, the root of 60 squared plus 40 squared, so just
    // under the limit. Team 0 makes it a completed pass and team 1 an interception, and both must
    // stay silent.
    Place(team, 8, 60.0f, 540.0f);
    Strike(P(0, 6), 0x2);
    g_ballSim.prevHolder = P(0, 6);
    g_ballSim.holder = P(team, 8);
    Sink().clear();
    EXPECT_FALSE(AiAUDIO_onholderchange(P(team, 8))) << team;
    EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  }
}

// The first two rows have the same pass of 2500 and differ only in the flag. The last two share
// the flag and differ in length, 2500 against 1000, which changes both the phrase and the event
// argument.
TEST_F(TriggerTest, AKeepersPassIsRemarkedOnlyWithItsKickFlag) {
  struct Case {
    int32_t flags;
    float receiverZ;
    std::vector<Said> said;
  };
  const Case cases[] = {
      {0x2, 0.0f, {}},
      {0x200, 0.0f, {{-1, {1294}}, {7, {1, 32768}}}},
      {0x200, -1500.0f, {{-1, {1292}}, {7, {1, 8192}}}},
  };
  for (const Case& k : cases) {
    SetUp();
    Place(0, 0, 0.0f, -2500.0f);
    Place(0, 9, 0.0f, k.receiverZ);
    Strike(P(0, 0), k.flags);
    g_ballSim.prevHolder = P(0, 0);
    g_ballSim.holder = P(0, 9);
    Sink().clear();
    AiAUDIO_onholderchange(P(0, 9));
    EXPECT_EQ(Sink(), k.said) << k.flags << " " << k.receiverZ << ": " << Describe(Sink());
  }
}

TEST_F(TriggerTest, ABackPassIsCalledOnlyWhenTheKeeperIsInPlay) {
  for (bool inPlay : {false, true}) {
    SetUp();
    Place(0, 3, 300.0f, -1400.0f);  // outside his own area
    Place(0, 0, 0.0f, -2500.0f);
    P(0, 0)->team->outfieldTouchFlag = inPlay ? 1 : 0;
    Strike(P(0, 3), 0x2);
    // Strike left the ball without a holder, so both ends of the pass are filled in before the
    // trigger is called.
    g_ballSim.prevHolder = P(0, 3);
    g_ballSim.holder = P(0, 0);
    Sink().clear();
    AiAUDIO_onholderchange(P(0, 0));
    const std::vector<Said> backPass = {{-1, {Phrase::kKeeperTakesBackPass}}, {15, {1, 1, 0}}};
    // Comparing the match with inPlay covers both directions. When the keeper is not in play this
    // only rules out the back pass line and would accept some other remark.
    EXPECT_EQ(Sink() == backPass, inPlay) << Describe(Sink());
  }
  // The last pass of the loop leaves the flag at 1, so it is put back by hand.
  P(0, 0)->team->outfieldTouchFlag = 0;
}

TEST_F(TriggerTest, AnInterceptedCornerIsCalledAndCostsThePasser) {
  Place(0, 8, 1500.0f, 2550.0f);  // the corner taker
  Place(1, 4, 200.0f, 1500.0f);   // cuts it out outside the area
  Strike(P(0, 8), 0x2);
  // The phases are set after Strike because a strike can write the play kind itself, as the flags
  // table shows. Going from 2 to 0 makes the corner the previous kind, so swapping these calls
  // would lose it.
  PLAYPHASE_setPhase(2);
  PLAYPHASE_setPhase(0);  // the change of holder: the corner is the previous kind
  g_ballSim.prevHolder = P(0, 8);
  g_ballSim.holder = P(1, 4);
  Sink().clear();
  EXPECT_TRUE(AiAUDIO_onholderchange(P(1, 4)));
  EXPECT_EQ(Sink(), (std::vector<Said>{{-1, {1417}}, {14, {1, 0, 2, 0}}})) << Describe(Sink());
  EXPECT_EQ(PointsA(P(0, 8)), -1);
}

// The second run-up is fired with play kind 4 already set by the first, and must add nothing.
TEST_F(TriggerTest, APenaltyInPlayIsAnnouncedOnce) {
  Fire(MEV_PENALTY_RUN_UP, P(0, 9));
  EXPECT_EQ(Sink(), (std::vector<Said>{{2, {256, 0x800000}}, {-1, {901}}})) << Describe(Sink());
  EXPECT_EQ(g_playPhase.phase, 4);
  Sink().clear();
  Fire(MEV_PENALTY_RUN_UP, P(0, 9));
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
}

TEST_F(TriggerTest, TheShootoutScoreIsSaidOncePerRound) {
  g_aiEngine.clock.periodKind = 4;
  g_rules.shootout = ShootoutState{};
  g_rules.shootout.goals[0] = 2;
  g_rules.shootout.goals[1] = 1;
  g_rules.shootout.pair = 3;
  // Every candidate is said once already but the score line, which the picker prefers.
  for (int32_t id : {901, 1714, 1727, 1711}) g_aiAudio.useCount[id] = 1;
  AiAUDIO_onpenaltytaken(P(1, 9));
  EXPECT_TRUE(SaidEvent(25, {256})) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.lastShootoutRound, 3);
  EXPECT_EQ(g_aiAudio.lastScoringTeam, 2);
  Sink().clear();
  // The pair is still 3, equal to lastShootoutRound, so the score line is held back and another
  // candidate is said instead. Once the shootout is decided, even those fall silent.
  AiAUDIO_onpenaltytaken(P(0, 9));
  EXPECT_FALSE(SaidEvent(25, {256})) << Describe(Sink());
  EXPECT_TRUE(SaidEvent(2, {256, 0x800000})) << Describe(Sink());
  g_rules.shootout.flags = SHOOTOUT_DECIDED;
  Sink().clear();
  AiAUDIO_onpenaltytaken(P(0, 9));
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  g_rules.shootout = ShootoutState{};
}

TEST_F(TriggerTest, TwoCornersByOneTeamWithinTwoMinutesSendTwelve) {
  g_aiEngine.clock.periodSeconds = 1500;
  g_aiEngine.restartTeam = 0;
  AiAUDIO_cornerline();
  g_aiEngine.clock.periodSeconds = 1560;
  AiAUDIO_cornerline();
  g_aiEngine.restartTeam = 1;
  AiAUDIO_cornerline();
  // Team 0's last corner was at 1560, so this one at 1800 comes 240 seconds later, past the limit
  // of 120. The earlier pair were 60 seconds apart and gave 12.
  g_aiEngine.restartTeam = 0;
  g_aiEngine.clock.periodSeconds = 1800;
  AiAUDIO_cornerline();
  EXPECT_EQ(Codes(), (std::vector<int32_t>{14, 14, 14, 14}));
  ASSERT_EQ(Sink().size(), 4u);
  EXPECT_EQ(Sink()[0].args[2], 4);
  EXPECT_EQ(Sink()[1].args[2], 12);
  EXPECT_EQ(Sink()[2].args[2], 4) << "another team";
  EXPECT_EQ(Sink()[3].args[2], 4) << "more than two minutes later";
}

TEST_F(TriggerTest, ASubstitutionIsAnnouncedFiftyTicksAfterTheBatch) {
  g_aiEngine.clock.periodSeconds = 600;
  Fire(MEV_PLAYER_GOING_OFF);  // no player: nothing recorded
  EXPECT_EQ(g_aiAudio.pendingSubPlayer, nullptr);
  MATCHEVENT_fire(MEV_PLAYER_GOING_OFF, P(1, 0));
  EXPECT_EQ(g_aiAudio.pendingSubPlayer, P(1, 0));
  EXPECT_EQ(g_aiAudio.pendingSubReason, 2) << "a goalkeeper";
  EXPECT_EQ(g_aiAudio.teams[1].subsInBatch, 1);
  MATCHEVENT_fire(MEV_SUBSTITUTIONS_DONE, nullptr);
  // 49 silent ticks and then one more pin the delay to exactly 50. Speaking also clears the
  // pending player and the batch count, leaving both ready for the next batch.
  Tick(49);
  EXPECT_TRUE(Sink().empty()) << Describe(Sink());
  Tick(1);
  EXPECT_TRUE(SaidEvent(26, {1, 16})) << Describe(Sink());
  EXPECT_EQ(g_aiAudio.pendingSubPlayer, nullptr);
  EXPECT_EQ(g_aiAudio.teams[1].subsInBatch, 0);
}

}  // namespace
}  // namespace audiotest
