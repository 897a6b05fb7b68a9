// The goalkeeper's record, the save table (its loader's checks, the marks, the choice) and the save
// planning and kick reaction on small tables and a ball kicked at the goal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/defence/interface.h"
#include "ai/defence/keeper_internal.h"
#include "animation/match_actor.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "ai/defence/tests/keeper_fixture.h"
#include "match/tests/ball_fixture.h"
#include "match/tests/bodies_fixture.h"
#include "match/tests/match_fixture.h"
#include "testkit/savetable_writer.h"
#include "testkit/sequence_bank_writer.h"

namespace {

using balltest::BallTest;
using testkit::SaveTableRecord;

constexpr float kTwoPi = 6.28318530718f;

// A record whose save point, for a keeper at k with save heading 0, is the point w.
SaveTableRecord recordAt(const Vec3& k, const Vec3& w, uint8_t kind) {
  SaveTableRecord r;
  r.contactDistance = r.endDistance = std::hypot(w.x - k.x, w.z - k.z);
  r.contactHeading = r.endHeading = std::atan2(w.x - k.x, w.z - k.z) / kTwoPi;
  r.contactHeight = w.y;
  r.kind = kind;
  r.sequence = 30;
  return r;
}

// Records no search takes: misses far above any ball.
SaveTableRecord filler() {
  SaveTableRecord r;
  r.kind = GK_KIND_MISS;
  r.contactHeight = 5000.0f;
  return r;
}

std::vector<uint8_t> image(const std::vector<std::vector<SaveTableRecord>>& groups) {
  return testkit::saveTableImage(groups, SaveGroupCounts, SAVE_GROUPS, filler());
}

void install(const std::vector<std::vector<SaveTableRecord>>& groups) {
  const std::vector<uint8_t> bytes = image(groups);
  ASSERT_TRUE(GK_installSaveTable(bytes.data(), bytes.size(), nullptr, 0));
}

class Keeper : public keepertest::KeeperOnHisLine {
 protected:
  // A ground shot at the middle of team 0's goal from z0, rolling at speed.
  static void Shoot(float z0, float speed) { Kick({0.0f, 0.0f, z0}, {0.0f, 0.0f, -speed}); }
  // One record per group from first to last, each placed on the ball predicted at its tick (moved dz
  // along z).
  void RecordsOnThePath(int first, int last, uint8_t kind, float dz = 0.0f) {
    std::vector<std::vector<SaveTableRecord>> groups(SAVE_GROUPS);
    for (int g = first; g <= last; ++g) {
      Vec3 at{};
      BALL_getFuturePos(g, true, &at);
      at.z += dz;
      groups[g].push_back(recordAt(*keeper_->Position(), at, kind));
    }
    install(groups);
  }
};

// ---------------------------------------------------------------------------------------------------
// The record

TEST_F(Keeper, StanceSettlesAfterEightRepeatsOutsidePenalties) {
  GK_reportStance(keeper_, 2);
  for (int i = 0; i < 7; ++i) GK_reportStance(keeper_, 2);
  EXPECT_EQ(GK_getSettledStance(keeper_), 1);
  GK_reportStance(keeper_, 2);
  EXPECT_EQ(GK_getSettledStance(keeper_), 2);
  for (int32_t state : {AI_GS_PENALTY, AI_GS_SHOOTOUT_KICK}) {
    g_aiEngine.gameState = state;
    EXPECT_EQ(GK_getSettledStance(keeper_), 1) << state;
  }
  g_aiEngine.gameState = AI_GS_IN_PLAY;
  GK_reportStance(keeper_, 4);  // another stance starts the count again
  EXPECT_EQ(GK_getSettledStance(keeper_), 1);
  // The other side's keeper has his own record.
  EXPECT_EQ(GK_getSettledStance(TEAM_getPlayer(1, 0)), 1);
}

TEST_F(Keeper, ContactListHoldsSixAndTheChargeCountdownStopsAtZero) {
  const Vec3 p{1.0f, 2.0f, 3.0f};
  for (int i = 0; i < GK_MAX_CONTACTS; ++i) EXPECT_TRUE(GK_addContact(keeper_, i, &p));
  EXPECT_FALSE(GK_addContact(keeper_, 6, &p));
  EXPECT_EQ(GK_getContactCount(keeper_), GK_MAX_CONTACTS);
  EXPECT_EQ(GK_getContact(keeper_, 6), nullptr);
  GK_startChargeCooldown(keeper_);
  for (int i = 0; i < 25; ++i) GK_countdownStep(keeper_);
  EXPECT_EQ(GK_getChargeCooldown(keeper_), 0);
}

// Whoever comes by the ball, neither keeper braces for a shot any more; when the holder lets it go,
// neither waits for a set-piece kick, and only a keeper who had it in a scripted animation loses it
// from his hands by that.
TEST_F(Keeper, PossessionClearsBothKeepersShotAndKickAlerts) {
  AiPlayer* other = TEAM_getPlayer(1, 0);
  AiPlayer* striker = TEAM_getPlayer(1, 9);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(striker, nullptr);
  GK_setShotAlert(keeper_, 1);
  GK_setShotAlert(other, 1);
  BALL_giveToPlayer(striker, false);
  EXPECT_EQ(GK_getShotAlert(keeper_), 0);
  EXPECT_EQ(GK_getShotAlert(other), 0);

  GK_setExpectingKick(keeper_, 1);
  GK_setExpectingKick(other, 1);
  BALL_release(striker, false);
  EXPECT_EQ(GK_getExpectingKick(keeper_), 0);
  EXPECT_EQ(GK_getExpectingKick(other), 0);

  const struct {
    int32_t state;
    bool stillHolding;
  } cases[] = {{ACTIONSTATE_SCRIPTED_ANIM, false}, {ACTIONSTATE_KEEPER_WITH_BALL, true}};
  for (const auto& c : cases) {
    BALL_giveToPlayer(keeper_, true);
    GK_setHoldingBall(keeper_, 1);
    keeper_->actionState.state = c.state;
    BALL_release(keeper_, false);
    EXPECT_EQ(GK_isHoldingBall(keeper_), c.stillHolding) << c.state;
  }
}

// His tick drops any restart-taker mark and shows his ready pose by his state: none while idle, taking
// a penalty or a restart kick, left as it is in his play and charge states, shown in all others.
TEST_F(Keeper, HisTickClearsTheTakerMarkAndSetsHisReadyPoseByState) {
  const struct {
    int32_t state, shown;
  } kCases[] = {{ACTIONSTATE_STAND, 0},       {ACTIONSTATE_PENALTY_TAKER, 0}, {ACTIONSTATE_IDLE_WALK, 0},
                {ACTIONSTATE_KEEPER_SET_PIECE_KICK, 0}, {ACTIONSTATE_KEEPER_PLAY, 2}, {ACTIONSTATE_KEEPER_CHARGE, 2},
                {ACTIONSTATE_KEEPER_SAVE, 1}};
  for (const auto& c : kCases) {
    keeper_->actionState.state = c.state;
    keeper_->restartPending = true;
    keeper_->keeperIdleShown = 2;
    GK_brainTick(keeper_);
    EXPECT_FALSE(keeper_->restartPending) << c.state;
    EXPECT_EQ(keeper_->keeperIdleShown, c.shown) << c.state;
  }
}

// ---------------------------------------------------------------------------------------------------
// The table

TEST(SaveTable, LoaderRefusesAnImageItCannotUse) {
  std::vector<std::vector<SaveTableRecord>> groups(SAVE_GROUPS);
  const std::vector<uint8_t> good = image(groups);
  ASSERT_EQ(good.size(), SAVE_TABLE_BYTES);
  char why[96];
  EXPECT_TRUE(GK_checkSaveTable(good.data(), good.size(), why, sizeof why));

  EXPECT_FALSE(GK_checkSaveTable(good.data(), 1000, why, sizeof why));
  EXPECT_NE(std::string(why).find("1000"), std::string::npos) << why;
  EXPECT_NE(std::string(why).find("123936"), std::string::npos) << why;

  struct Case {
    size_t offset;
    uint8_t value;
    bool ok;
  } cases[] = {
      {20, 254, true}, {20, 255, false},  // sequence: the last name is empty
      {22, 23, true},  {22, 24, false}, {22, 0xFF, true},  // step, or none
      {26, 3, true},   {26, 4, false},  // landing pose
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    bad[32 * 1000 + c.offset] = c.value;
    EXPECT_EQ(GK_checkSaveTable(bad.data(), bad.size(), why, sizeof why), c.ok) << c.offset << " " << int(c.value);
    // A refused image leaves the table as it was.
    if (!c.ok) EXPECT_FALSE(GK_installSaveTable(bad.data(), bad.size(), nullptr, 0));
  }
}

TEST_F(Keeper, NearestGroupSkipsTheTickItselfAndSmallGroups) {
  install({});
  EXPECT_EQ(GK_findNearestSaveGroup(9, 10, false), 10);  // group 9 holds 35 but is never its own candidate
  EXPECT_EQ(GK_findNearestSaveGroup(8, 1, false), 9);
  EXPECT_EQ(GK_findNearestSaveGroup(78, 1000, false), 0);
  GK_markSaveCandidates(keeper_, 0, SAVE_GROUPS, SAVEMODE_SAVE, SAVEHANDLING_EITHER);  // the fillers are misses
  EXPECT_EQ(GK_findNearestSaveGroup(9, 1, true), 0);
}

TEST_F(Keeper, MarkingStopsAt499PointsAndAnUnmarkedRecordIsNeverChosen) {
  Shoot(-2000.0f, 20.0f);
  Vec3 ball{};
  BALL_getFuturePos(20, true, &ball);
  const Vec3 k = *keeper_->Position();
  std::vector<std::vector<SaveTableRecord>> groups(SAVE_GROUPS);
  // Catches everywhere in groups 20..40 (more than 499), the one on the ball in group 20, marked last.
  for (int g = 20; g <= 40; ++g)
    for (int i = 0; i < SaveGroupCounts[g]; ++i) groups[g].push_back(recordAt(k, {40.0f, 50.0f, k.z + 60.0f}, GK_KIND_CATCH));
  groups[20][SaveGroupCounts[20] - 1] = recordAt(k, ball, GK_KIND_CATCH);
  install(groups);
  GK_markSaveCandidates(keeper_, 20, 41, SAVEMODE_SAVE, SAVEHANDLING_EITHER);
  int marked = 0;
  for (int g = 20; g <= 40; ++g)
    for (int i = 0; i < SaveGroupCounts[g]; ++i) marked += GK_saveGroup(g)[i].mark != 0;
  EXPECT_EQ(marked, SAVE_POINTS - 1);
  EXPECT_EQ(GK_saveGroup(20)[SaveGroupCounts[20] - 1].mark, 0);
  SaveChoice c;
  float best = 1e6f;
  EXPECT_FALSE(GK_chooseSaveInGroup(keeper_, 20, &c, SAVEMODE_SAVE, SAVEHANDLING_EITHER, &best, 20, false, false, false));
}

// A double save (a catch with two reach points) is marked only for a fast ball near the keeper, and only
// when neither its end nor a reach point comes within 128 of a post and of the goal line: a reach point
// as far behind the line as that is no nearer the frame than one as far in front.
TEST_F(Keeper, ADoubleSaveIsMarkedForAFastBallClearOfTheFrame) {
  const float line = g_fieldGeometry.halfLength;
  struct Case {
    float reachHeading, reachDistance;  // the clip's second reach point from the keeper
    float ballZ;                        // where the ball is now (x 0)
    bool marked;
  } kCases[] = {
      {0.25f, 150.0f, -line + 900.0f, true},    // clear of the post
      {0.5f, 60.0f, -line + 900.0f, false},     // at the post, 40 in front of the line
      {0.5f, 300.0f, -line + 900.0f, true},     // at the post but 200 behind the line
      {0.25f, 150.0f, -line + 300.0f, false},   // 234 from the contact: 19.5 a tick is too slow
      {0.25f, 150.0f, -line + 1200.0f, false},  // more than 960 from the keeper
  };
  constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];
  // One save clip per case; every clip's first reach point lies 80 straight ahead.
  const auto reach = [](uint16_t tick, float heading, float distance) {
    return testkit::bankIntEvent(28, tick, {uint32_t(tick + 2), testkit::bankFloatBits(heading), 0u,
                                            uint32_t(distance), 60u});
  };
  testkit::BankImage img;
  for (int i = 0; i < kCaseCount; ++i) {
    testkit::BankSequence clip = testkit::bankCellClip(SaveSequenceNames[30 + i], 20);
    clip.events = {reach(10, 0.0f, 80.0f), reach(12, kCases[i].reachHeading, kCases[i].reachDistance)};
    img.sequences.push_back(clip);
  }
  ASSERT_TRUE(matchtest::GameHeap());
  bodytest::AnimatedBodies bodies;
  ASSERT_TRUE(bodies.Open(img, 32));
  keeper_->actor->position = {SAVE_POST_X, 0.0f, -line + 100.0f};
  const Vec3 k = *keeper_->Position();
  for (int i = 0; i < kCaseCount; ++i) {
    const Case& c = kCases[i];
    Shoot(c.ballZ, 20.0f);
    // Caught 80 straight ahead of him, ending 150 to his right, clear of the post.
    SaveTableRecord r = recordAt(k, {k.x, 60.0f, k.z + 80.0f}, GK_KIND_CATCH);
    r.endHeading = 0.25f;
    r.endDistance = 150.0f;
    r.reachPoints = 2;
    r.sequence = static_cast<uint16_t>(30 + i);
    std::vector<std::vector<SaveTableRecord>> groups(SAVE_GROUPS);
    groups[12].push_back(r);
    install(groups);
    GK_markSaveCandidates(keeper_, 12, 13, SAVEMODE_SAVE, SAVEHANDLING_EITHER);
    EXPECT_EQ(GK_saveGroup(12)[0].mark != 0, c.marked) << c.reachHeading << " " << c.reachDistance << " " << c.ballZ;
  }
}

// The choice against a ball seen from (0, 0, -1600) going straight at the goal, predicted on the ground
// at (0, 8, -2600).
class Choice : public Keeper {
 protected:
  SaveView View(bool pad, bool frame) {
    SaveView v;
    v.ball = {0.0f, 0.0f, -1600.0f};
    v.predicted = {0.0f, 8.0f, -2600.0f};
    v.padFlag = pad;
    v.frameHit = frame;
    return v;
  }
  // Installs the records in group 12 (marked), and answers the best score of that group.
  bool Choose(const std::vector<SaveTableRecord>& records, const SaveView& v, float* score, int32_t handling = 0) {
    std::vector<std::vector<SaveTableRecord>> groups(SAVE_GROUPS);
    groups[12] = records;
    install(groups);
    GK_markSaveCandidates(keeper_, 12, 13, SAVEMODE_SAVE, handling);
    SaveChoice c;
    *score = 1e6f;
    return GK_chooseSaveInView(keeper_, v, 12, &c, SAVEMODE_SAVE, handling, score, false, false, false);
  }
};

TEST_F(Choice, PadFlagDoublesTheHeightToleranceOfAnEveryStanceRecord) {
  const Vec3 k = *keeper_->Position();
  SaveTableRecord every = recordAt(k, {0.0f, 22.0f, -2600.0f}, GK_KIND_CATCH);  // 14 above the ball: 9 < 14 <= 18
  SaveTableRecord one = every;
  one.stanceMask = 0x01;
  float score = 0.0f;
  EXPECT_FALSE(Choose({every}, View(false, false), &score));
  EXPECT_FALSE(Choose({one}, View(true, false), &score));
  ASSERT_TRUE(Choose({every}, View(true, false), &score));
  EXPECT_NEAR(score, 3.125f * 14.0f * 0.75f, 0.01f);
}

TEST_F(Choice, PredictedWoodworkRejectsPointsNearAPostAndCostsNearerOnes) {
  const Vec3 k = *keeper_->Position();
  const float line = -g_fieldGeometry.halfLength;
  // A ball predicted along the line of save points 60 and 100 from the post.
  SaveView v = View(false, true);
  v.predicted = {SAVE_POST_X + 60.0f, 8.0f, line};
  v.ball = {v.predicted.x, 0.0f, line + 1000.0f};
  float score = 0.0f;
  EXPECT_FALSE(Choose({recordAt(k, {SAVE_POST_X + 60.0f, 8.0f, line}, GK_KIND_DEFLECT)}, v, &score));
  v.predicted.x = SAVE_POST_X + 100.0f;
  v.ball.x = v.predicted.x;
  const SaveTableRecord far = recordAt(k, {SAVE_POST_X + 100.0f, 8.0f, line + 2.0f}, GK_KIND_DEFLECT);
  ASSERT_TRUE(Choose({far}, v, &score));
  float without = 0.0f;
  v.frameHit = false;
  ASSERT_TRUE(Choose({far}, v, &without));
  EXPECT_NEAR(score - without, 10.0f * (128.0f - std::hypot(100.0f, 2.0f)), 0.05f);
}

// ---------------------------------------------------------------------------------------------------
// Planning

TEST(SaveWindow, ArrivalTicksSearched) {
  struct Case {
    int32_t n, latest, wideGroup;
    bool ok;
    int32_t first, last;
  } cases[] = {
      {4, 4, -1, true, 7, 12},    // an out-of-play event 4 ahead still searches 7..11
      {4, 4, 18, true, 7, 12},    // a wide group at 18 stretches it to 19, the five-tick cap cuts it back
      {4, 4, 5, true, 5, 10},     // a wide group below the window starts it there
      {20, 80, -1, true, 17, 22},
      {-1, 60, -1, true, 7, 12},  // no meeting tick known
      {90, 80, -1, false, 0, 0},  // beyond the table
  };
  for (const Case& c : cases) {
    int32_t first = 0, last = 0;
    EXPECT_EQ(GK_saveWindow(c.n, c.latest, c.wideGroup, &first, &last), c.ok) << c.n;
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first) << c.n << " " << c.wideGroup;
    EXPECT_EQ(last, c.last) << c.n << " " << c.wideGroup;
  }
}

TEST_F(Keeper, DeflectionReportsOneTickFewerAndSteersNothingItself) {
  Shoot(-2200.0f, 20.0f);
  RecordsOnThePath(7, 40, GK_KIND_DEFLECT);
  Vec3 contact{};
  int32_t ticks = 0, mode = SAVEMODE_SAVE;
  ASSERT_TRUE(GK_executeSave(keeper_, &contact, &ticks, &mode, SAVEHANDLING_DEFLECT, false, GK_KICK_SHOT, false, false,
                             false));
  EXPECT_EQ(GK_getSaveKind(keeper_), GK_KIND_DEFLECT);
  EXPECT_EQ(ticks, GK_getContactTick(keeper_) - g_aiEngine.matchTick - 1);
  EXPECT_EQ(GK_getSavePlanned(keeper_), 1);
  EXPECT_EQ(GK_getFollowUp(keeper_), 0);
  EXPECT_EQ(GK_getSaveDifficulty(), static_cast<int32_t>(std::hypot(contact.x - keeper_->Position()->x,
                                                                    contact.z - keeper_->Position()->z)) +
                                        static_cast<int32_t>(contact.y))
      << "the record's contact distance plus its height";
}

TEST_F(Keeper, AMissPassingNearTheBallStartsFiveTicksLater) {
  Shoot(-2200.0f, 20.0f);
  // 10 short of the ball along its path: sqrt(0 + 0 + (32 - 10)^2) is below 32.
  RecordsOnThePath(7, 40, GK_KIND_DEFLECT, 10.0f);
  Vec3 contact{};
  int32_t ticks = 0, mode = SAVEMODE_MISS;
  ASSERT_TRUE(GK_executeSave(keeper_, &contact, &ticks, &mode, SAVEHANDLING_EITHER, false, GK_KICK_SHOT, false, false,
                             false));
  EXPECT_EQ(GK_getSaveKind(keeper_), GK_KIND_MISS);
  // The record's group is its arrival tick, so the lead is 0 and 5 more are added.
  EXPECT_EQ(GK_getSaveStartTick(keeper_), g_aiEngine.matchTick + 5);
  EXPECT_EQ(GK_getWarpTicks(keeper_), 0);
}

TEST_F(Keeper, AReactionIsInstalledButAsksForNoRelaunch) {
  Shoot(-2200.0f, 20.0f);
  install({});
  Vec3 contact{};
  int32_t ticks = 0, mode = SAVEMODE_REACTION;
  EXPECT_FALSE(GK_executeSave(keeper_, &contact, &ticks, &mode, SAVEHANDLING_EITHER, false, GK_KICK_SHOT, false, false,
                              false));
  EXPECT_EQ(GK_getSavePlanned(keeper_), 1);
  EXPECT_EQ(GK_getSaveKind(keeper_), GK_KIND_REACTION);
  EXPECT_EQ(GK_getReactionActive(keeper_), 1);
  EXPECT_EQ(GK_getReactionFlight(keeper_), g_ballSim.flightSerial);
  EXPECT_GE(GK_getReactionEndTick(keeper_), g_aiEngine.matchTick);
  EXPECT_STREQ(GK_getLandingPose(keeper_), "STANDING");
}

// A ball that is already as near the keeper as it will come gets a never-nearer reaction; one that
// comes nearer first gets a row of its situation.
TEST_F(Keeper, AReactionToABallMovingAwayIsANeverNearerRow) {
  const float line = -g_fieldGeometry.halfLength;
  install({});
  const struct {
    Vec3 from, velocity;
    bool neverNearer;
  } kCases[] = {
      {{300.0f, 40.0f, line + 200.0f}, {0.0f, 0.0f, 20.0f}, true},    // rolling away from him
      {{300.0f, 40.0f, line + 200.0f}, {-2.0f, 0.0f, -5.0f}, false},  // passing in front of him
  };
  for (const auto& c : kCases) {
    for (int seed = 1; seed <= 4; ++seed) {  // either row of the pair, either side
      SIMRAND_seed(seed);
      Kick(c.from, c.velocity);
      Vec3 ball{};
      const SaveRecord* r = nullptr;
      GK_chooseReaction(keeper_, &ball, &r);
      ASSERT_NE(r, nullptr);
      const std::string name = SaveSequenceNames[r->sequence];
      EXPECT_EQ(name == "KEEPER_NOCHANCE8_F" || name == "KEEPER_NOCHANCE9_F", c.neverNearer) << name;
    }
  }
}

TEST_F(Keeper, NoPlanThroughTheWoodwork) {
  const float line = g_fieldGeometry.halfLength;
  const Vec3 from{0.0f, 50.0f, line - 600.0f};
  const Vec3 post{SAVE_POST_X + 4.8f, 50.0f, line + 20.0f}, bar{0.0f, g_fieldGeometry.goalHeight + 4.8f, line + 20.0f};
  EXPECT_TRUE(GK_crossesWoodwork(&from, &post));
  EXPECT_TRUE(GK_crossesWoodwork(&from, &bar));
  const Vec3 inside{0.0f, 60.0f, line - 10.0f}, through{0.0f, 60.0f, line + 20.0f};
  EXPECT_FALSE(GK_crossesWoodwork(&from, &inside));
  EXPECT_FALSE(GK_crossesWoodwork(&from, &through));
}

// ---------------------------------------------------------------------------------------------------
// The reaction

TEST_F(Keeper, ACrossbarStrikeFortyTicksAheadIsAMissSeventyPerCentOfTheTime) {
  tunables_.SetFloat("GK_HANDLING_SKILL", 0.4f);
  tunables_.Set("GK_FORCE_SAVE", 1);  // the ordinary decision then always saves
  GK_readSwitches();
  AiPlayer* kicker = TEAM_getPlayer(1, 9);
  const float line = -g_fieldGeometry.halfLength;
  const Vec3 from{0.0f, 0.0f, line + 900.0f};
  kicker->actor->position = from;
  // A shot that strikes the bar 38 to 42 ticks ahead.
  bool found = false;
  for (float vy = 2.0f; vy < 12.0f && !found; vy += 0.02f) {
    Kick(from, {0.0f, vy, -24.0f});
    Vec3 at{};
    BALL_getFuturePos(81, true, &at);
    int32_t flags = 0;
    const int32_t ahead = GK_frameStrikeAhead(&at, &flags);
    found = ahead >= 38 && ahead <= 42 && (flags & BALL_EF_BAR) != 0;
  }
  ASSERT_TRUE(found);
  int misses = 0;
  constexpr int kDraws = 1000;
  SIMRAND_seed(77);
  for (int i = 0; i < kDraws; ++i) {
    bool over = false;
    misses += GK_decideMode(keeper_, kicker, GK_KICK_SHOT, 0.0f, 1.0f, &over) == SAVEMODE_MISS;
  }
  EXPECT_NEAR(misses, 0.7 * kDraws, 0.05 * kDraws);
}

TEST_F(Keeper, ABallArrivingInTenTicksIsAlwaysDeflected) {
  Shoot(-2200.0f, 20.0f);
  for (int seed = 1; seed <= 20; ++seed) {
    SIMRAND_seed(seed);
    EXPECT_EQ(GK_decideHandling(keeper_, 30.0f, 10), SAVEHANDLING_DEFLECT);
  }
}

// A shot he is judged to save, arriving too soon for the handling rule to let him catch it: with no
// parry that meets the ball, the catch that does is planned, not a miss.
TEST_F(Keeper, ASaveWithNoParryThatMeetsTheBallIsCaught) {
  Shoot(-g_fieldGeometry.halfLength + 220.0f, 20.0f);  // about ten ticks away: the rule says parry
  RecordsOnThePath(7, 40, GK_KIND_CATCH);
  Vec3 contact{};
  int32_t ticks = 0, mode = SAVEMODE_SAVE;
  ASSERT_TRUE(GK_executeSave(keeper_, &contact, &ticks, &mode, SAVEHANDLING_EITHER, false, GK_KICK_SHOT, false, false,
                             false));
  EXPECT_EQ(mode, SAVEMODE_SAVE);
  EXPECT_EQ(GK_getSaveKind(keeper_), GK_KIND_CATCH);
}

TEST_F(Keeper, AWaitForTheBounceIsDroppedWhenTheBallIsPlayed) {
  Shoot(-2200.0f, 20.0f);
  install({});
  AiPlayer* kicker = TEAM_getPlayer(1, 9);
  GK_setDelayedReaction(keeper_, kicker, 0.0f, GK_KICK_SECOND, 0.5f, 1.0f, 3);
  Shoot(-2100.0f, 18.0f);  // touched again: a new flight
  for (int i = 0; i < 5; ++i) GK_tickDelayedReaction(keeper_);
  EXPECT_EQ(GK_record(keeper_).delayedReaction.countdown, 0);
  EXPECT_EQ(GK_getSavePlanned(keeper_), 0);
}

TEST_F(Keeper, InHisSaveOrTackleStateOnlyTheClipHoldsHisReactionBack) {
  ASSERT_TRUE(matchtest::GameHeap());
  // A body needs a bank to stand in.
  testkit::BankImage img;
  img.sequences.push_back(testkit::bankCellClip("STAND", 30));
  bodytest::AnimatedBodies bodies;
  ASSERT_TRUE(bodies.Open(img, 32));
  Animation::MatchActor* body = bodies.Animate(keeper_);
  ASSERT_NE(body, nullptr);
  keeper_->team->goalkeeper = keeper_;
  install({});
  AiPlayer* kicker = TEAM_getPlayer(1, 9);
  // A reaction that gets past its refusals clears the save difficulty first.
  const struct {
    int32_t state;
    uint8_t inClip;
    bool answered;
  } kCases[] = {{38, 1, false}, {38, 0, true}, {16, 1, false}, {16, 0, true}, {13, 1, true}};
  for (const auto& c : kCases) {
    Shoot(-2200.0f, 20.0f);
    keeper_->actionState.state = c.state;
    body->inClip = c.inClip;
    GK_setSaveDifficulty(77);
    GK_reactToKick(kicker, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
    EXPECT_EQ(GK_getSaveDifficulty() != 77, c.answered) << c.state << " in clip " << int(c.inClip);
  }
}

TEST_F(Keeper, AKickFromHisOwnSideIsNoSaveWhileHisHandlingIsBarred) {
  keeper_->team->goalkeeper = keeper_;
  AiPlayer* other = TEAM_getPlayer(1, 0);
  other->team->goalkeeper = other;
  other->actor->position = {0.0f, 0.0f, g_fieldGeometry.halfLength - 20.0f};
  install({});
  // A reaction that gets past its refusals marks a kick met in state 23.
  const struct {
    AiPlayer* kicker;
    int32_t barred, answered;
  } kCases[] = {{TEAM_getPlayer(0, 4), 1, 0}, {TEAM_getPlayer(0, 4), 0, 1}, {TEAM_getPlayer(1, 9), 1, 1}};
  for (const auto& c : kCases) {
    Shoot(-2200.0f, 20.0f);
    keeper_->team->outfieldTouchFlag = c.barred;
    keeper_->actionState.state = 23;
    GK_reactToKick(c.kicker, 0.0f, GK_KICK_SHOT, 0.0f, 1.0f);
    EXPECT_EQ(GK_getKickDuringState23(keeper_), c.answered) << c.kicker->team->index << " barred " << c.barred;
  }
  keeper_->team->outfieldTouchFlag = 0;
}

}  // namespace
