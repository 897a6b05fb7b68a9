// The carrier notice, the direction bins and their lookups, the transition list with its limits and
// the intercept-move search, over small banks of blended contacts.
#include "ai/actions/moves/contact_bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ai/actions/moves/press.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/tests/two_teams_fixture.h"
#include "animation/contact.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "platform/memory/mem.h"
#include "testkit/sequence_bank_writer.h"

namespace {

TEST(ContactBins, DirectionSectors) {
  const struct {
    float direction;
    int32_t sector;
  } kCases[] = {{0.06f, 0}, {0.07f, 1}, {-0.07f, 7}, {1.0f, 0}, {0.5f, 4}, {-0.5f, 4}, {0.9f, 7}};
  for (const auto& c : kCases) EXPECT_EQ(BINS_sector(c.direction), c.sector) << c.direction;
}

TEST(ContactBins, ASlowSpeedTakesTheFullestNeighbourAndTheLowerOneOnATie) {
  BINS_clear();
  // Direction 0.07: the sectors of 0.07 - 1/8, 0.07 and 0.07 + 1/8 are 0, 1 and 2.
  g_contactBins.count[0] = 3;
  g_contactBins.count[1] = 3;
  EXPECT_EQ(BINS_findBin(4.9f, 0.07f), 0);
  g_contactBins.count[1] = 4;
  EXPECT_EQ(BINS_findBin(4.9f, 0.07f), 1);
  g_contactBins.count[2] = 5;
  EXPECT_EQ(BINS_findBin(4.9f, 0.07f), 2);
  // From 5.0 the fast bin of the direction's own sector, however full the others.
  EXPECT_EQ(BINS_findBin(5.0f, 0.07f), 9);
  BINS_clear();
}

TEST(ContactBins, NearestSectorsKeepOnlyTheClosestWithinTwo) {
  BINS_clear();
  ContactBinEntry e[4] = {};
  const float turns[4] = {0.0f, 0.125f, 0.25f, 0.375f};  // sectors 0, 1, 2, 3
  for (int32_t i = 0; i < 4; ++i) {
    e[i].startMoveTurn = turns[i];
    g_contactBins.bins[5][i] = &e[i];
  }
  g_contactBins.count[5] = 4;
  ContactBinList out{};
  EXPECT_EQ(BINS_collectNearestSectors(5, 0.125f, &out), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.entries[0], &e[1]);
  EXPECT_EQ(BINS_collectNearestSectors(5, 0.5f, &out), 1);  // sector 4: only sector 3 is one away
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.entries[0], &e[3]);
  // Sector 6 lies 2 from sector 0 around the ring (and 3 or more from the rest): admitted at 2.
  EXPECT_EQ(BINS_collectNearestSectors(5, 0.75f, &out), 2);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.entries[0], &e[0]);
  e[0].startMoveTurn = 0.375f;
  e[1].startMoveTurn = 0.375f;
  e[2].startMoveTurn = 0.375f;
  EXPECT_EQ(BINS_collectNearestSectors(5, 0.75f, &out), 2);  // all 3 away: nothing
  EXPECT_EQ(out.count, 0);
  BINS_clear();
}

// A bank of blended contacts (column 17) over canned members (column 0). Each member meets the ball at
// its tick, `distance` ahead along `direction` from its start root, starting on one of the motions.
struct Member {
  const char* name;
  uint16_t tick;
  float direction;
  uint32_t distance;
  uint16_t motion;
  float travel = 0.0f;  // root travel straight ahead over the clip's 30 ticks
};
struct Group {
  std::vector<uint16_t> members;
  uint32_t flags;
};

class Blended : public TwoTeams {
 protected:
  void SetUp() override {
    TwoTeams::SetUp();
    Animation::g_sequenceBankRegistry.Reset();
    Animation::SequenceInstanceMemPool::Create(4);
    for (AiPlayer* p : {TEAM_getPlayer(0, 6), TEAM_getPlayer(1, 6)}) p->contact = PlayerContactRecord{};
  }
  void TearDown() override {
    TRANSITION_freeTables();
    Animation::SequenceInstanceMemPool::Destroy();
    Animation::g_globalSequenceBank = nullptr;
    if (bank != nullptr) Animation::SequenceBank::Delete(bank);
    Animation::g_sequenceBankRegistry.Reset();
    TwoTeams::TearDown();
  }
  void Load(const std::vector<Member>& members, const std::vector<Group>& groups,
            const std::vector<testkit::BankMotion>& motions) {
    testkit::BankImage img;
    img.motions = motions;
    for (const Member& m : members) {
      testkit::BankSequence s = testkit::bankClip(m.name, 30, 0.0f, m.travel);
      s.motionIndex = m.motion;
      s.events = {testkit::bankIntEvent(27, m.tick, {testkit::bankFloatBits(m.direction), m.distance, 0})};
      img.sequences.push_back(s);
    }
    for (size_t i = 0; i < groups.size(); ++i) {
      const Group& g = groups[i];
      testkit::BankSequence s = testkit::bankGroup("blended" + std::to_string(i), 4, g.members);
      s.category = TRANSITION_COLUMN;
      s.flags = g.flags;
      img.sequences.push_back(s);
    }
    const std::vector<uint8_t> image = testkit::writeSequenceBank(img);
    bank = Animation::SequenceBank::LoadFromImage(image.data(), image.size(), nullptr);
    ASSERT_NE(bank, nullptr);
    Animation::g_globalSequenceBank = bank;
    TRANSITION_initTables();
  }
  // The ball at rest at the point for the whole prediction.
  static void BallAt(const Vec3& at) {
    g_ballSim.livePos = at;
    g_ballSim.speedXZ = 0.0f;
    for (int32_t i = 0; i < 120; ++i) g_ballSim.ring.entries[i] = BallRingEntry{at.x, at.y, at.z, 0};
    g_ballSim.ring.startSlot = 0;
    g_ballSim.ring.aheadCount = 120;
  }
  Animation::SequenceBank* bank = nullptr;
};

TEST_F(Blended, BinsAndTheListRefuseWhatDoesNotFitAndKeepKeyTicksWhole) {
  // Eight members, one for each direction sector; the first meets the ball at tick 300.
  std::vector<Member> members;
  static const char* const kNames[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
  for (uint16_t k = 0; k < 8; ++k) members.push_back({kNames[k], k == 0 ? uint16_t{300} : uint16_t{12}, k / 8.0f, 20, 0});
  members.push_back({"fast", 12, 0.25f, 20, 1});
  std::vector<Group> groups;
  for (int32_t i = 0; i < 41; ++i) groups.push_back({{0}, 0x0008});  // 41 for slow sector 0
  for (int32_t i = 0; i < 130; ++i) groups.push_back({{static_cast<uint16_t>(1 + i % 7)}, 0x2000});
  groups.push_back({{8}, 0x4000});  // fast, sector 2, beyond the 150 entries
  Load(members, groups, {testkit::bankMoveStart(0.0f, 0.0f, 0.0f), testkit::bankMoveStart(6.0f, 0.125f, 0.0f)});

  EXPECT_EQ(g_contactBins.count[0], BINS_PER_BIN);  // the 41st is refused
  EXPECT_EQ(g_contactBins.entryCount, BINS_MAX_ENTRIES);
  int32_t binned = 0;
  for (int32_t b = 0; b < BINS_COUNT; ++b) {
    EXPECT_LE(g_contactBins.count[b], BINS_PER_BIN) << b;
    binned += g_contactBins.count[b];
  }
  EXPECT_EQ(binned, BINS_MAX_ENTRIES);
  const ContactBinEntry* first = g_contactBins.bins[0][0];
  EXPECT_EQ(first->firstKeyTick, 300);
  EXPECT_EQ(first->lastKeyTick, 300);
  EXPECT_FLOAT_EQ(first->firstDistance, 20.0f);
  EXPECT_EQ(first->flag, 0);
  // The transition list takes only the 0x2000 moves, up to 128.
  EXPECT_EQ(g_transitionList.count, TRANSITION_MAX);
  EXPECT_EQ(g_transitionList.sequence[0]->flags, 0x2000u);
  // The fast move comes after the 150 entries are taken: its bin stays empty.
  EXPECT_EQ(g_contactBins.count[BINS_SECTORS + 2], 0);
}

TEST_F(Blended, AFastMoveGoesToTheFastBinOfItsSector) {
  Load({{"slow", 12, 0.25f, 20, 0}, {"fast", 12, 0.25f, 20, 1}}, {{{0}, 0x8008}, {{1}, 0x0008}},
       {testkit::bankMoveStart(0.0f, 0.0f, 0.0f), testkit::bankMoveStart(6.0f, 0.125f, 0.0f)});
  ASSERT_EQ(g_contactBins.count[2], 1);
  ASSERT_EQ(g_contactBins.count[BINS_SECTORS + 2], 1);
  EXPECT_EQ(g_contactBins.bins[2][0]->flag, 1);
  EXPECT_FLOAT_EQ(g_contactBins.bins[BINS_SECTORS + 2][0]->startMoveTurn, 0.125f);
}

TEST_F(Blended, NearestPhaseKeepsTheClosestBucket) {
  Load({{"p0", 12, 0.0f, 20, 0}, {"p1", 12, 0.0f, 20, 1}, {"p2", 12, 0.0f, 20, 2}}, {{{0}, 8}, {{1}, 8}, {{2}, 8}},
       {testkit::bankMoveStart(0.0f, 0.0f, 0.0f), testkit::bankMoveStart(0.0f, 0.0f, 0.1f), testkit::bankMoveStart(0.0f, 0.0f, 0.2f)});
  ContactBinList all{};
  all.count = g_contactBins.entryCount;
  for (int32_t i = 0; i < all.count; ++i) all.entries[i] = &g_contactBins.entries[i];
  ContactBinList out{};
  EXPECT_EQ(BINS_collectNearestPhase(&all, 0.0f, &out), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.entries[0], &g_contactBins.entries[0]);
  EXPECT_EQ(BINS_collectNearestPhase(&all, 0.1f, &out), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.entries[0], &g_contactBins.entries[1]);
  // Half a stride away counts as the same phase (the other foot).
  EXPECT_EQ(BINS_collectNearestPhase(&all, 0.7f, &out), 0);
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.entries[0], &g_contactBins.entries[2]);
}

TEST_F(Blended, TheInterceptSearchFindsTheEarliestMoveAndCachesItForTheTick) {
  // Keys at ticks 10 and 20, the ball 30 ahead of the start root; the clip's root runs 30 in 30 ticks.
  Load({{"k10", 10, 0.0f, 30, 0, 30.0f}, {"k20", 20, 0.0f, 30, 0, 30.0f}}, {{{0, 1}, 0x2000}},
       {testkit::bankMoveStart(0.0f, 0.0f, 0.0f)});
  ASSERT_EQ(g_transitionList.count, 1);
  me->actor->position = {0.0f, 0.0f, 100.0f};
  BallAt({0.0f, 0.0f, 140.0f});
  ASSERT_TRUE(TRANSITION_findInterceptMove(me, true));
  const PlayerContactRecord& c = me->contact;
  EXPECT_EQ(c.planContactTick, g_aiEngine.matchTick + 10);
  EXPECT_EQ(c.interceptStartTick, g_aiEngine.matchTick);
  EXPECT_EQ(CARRIER_sequence(c.interceptSequence), g_transitionList.sequence[0]);
  EXPECT_FLOAT_EQ(c.interceptFacing, 0.0f);
  EXPECT_NEAR(c.interceptNeededRoot.z, 110.0f, 1e-3f);
  EXPECT_NEAR(c.interceptContactRoot.z, 120.0f, 1e-3f);
  EXPECT_NEAR(c.planContactPoint.z, 140.0f, 1e-3f);
  // The same tick answers from the cache, whatever changed.
  BallAt({0.0f, 0.0f, 2000.0f});
  EXPECT_TRUE(TRANSITION_findInterceptMove(me, true));

  // A standing tackle just after the ball changed sides, outside his own half: the move turns 1/12
  // aside (to the right on a tie) and the contact point follows it.
  g_ballSim.holder = TEAM_getPlayer(1, 6);
  g_ballSim.prevHolder = TEAM_getPlayer(0, 3);
  g_ballSim.changeTick = g_aiEngine.matchTick - 10;
  INTERCEPT_turnAside(me);
  EXPECT_EQ(me->contact.interceptAside, 1);
  EXPECT_NEAR(me->contact.interceptFacing, -1.0f / 12.0f, 1e-6f);
  EXPECT_NEAR(me->contact.interceptAsidePoint.x, -15.0f, 1e-3f);
  EXPECT_NEAR(me->contact.interceptAsidePoint.z, 120.0f + 30.0f * std::cos(3.14159265f / 6.0f), 1e-3f);

  // Too far to run: nothing.
  ++g_aiEngine.matchTick;
  BallAt({0.0f, 0.0f, 200.0f});
  EXPECT_FALSE(TRANSITION_findInterceptMove(me, true));
}

TEST_F(Blended, APlayerFacingAwayNeverFindsAMove) {
  Load({{"k10", 10, 0.0f, 30, 0}, {"k20", 20, 0.0f, 30, 0}}, {{{0, 1}, 0x2000}}, {testkit::bankMoveStart(0.0f, 0.0f, 0.0f)});
  BallAt({0.0f, 0.0f, 40.0f});
  me->actor->heading = 0.5f;
  me->contact.planTick = -1;
  EXPECT_FALSE(TRANSITION_findInterceptMove(me, true));
  EXPECT_EQ(me->contact.planTick, -1);  // not cached: turning back this tick still searches
  me->actor->heading = 0.0f;
  EXPECT_TRUE(TRANSITION_findInterceptMove(me, true));
}

TEST_F(Blended, TheCarriersTouchShortensTheSearch) {
  Load({{"k10", 10, 0.0f, 30, 0}, {"k20", 20, 0.0f, 30, 0}}, {{{0, 1}, 0x2000}}, {testkit::bankMoveStart(0.0f, 0.0f, 0.0f)});
  BallAt({0.0f, 0.0f, 40.0f});
  AiPlayer* carrier = TEAM_getPlayer(1, 6);
  g_ballSim.lastToucher = carrier;
  g_scheduledTouch = ScheduledTouch{1, {}, g_aiEngine.matchTick + 8, {}, 11 + carrier->index};
  ASSERT_EQ(CARRIER_ticksToNextTouch(), 8);
  EXPECT_FALSE(TRANSITION_findInterceptMove(me, false));  // the touch comes before the contact at 10
  ++g_aiEngine.matchTick;
  g_scheduledTouch = ScheduledTouch{0, {}, 0, {}, -1};
  EXPECT_TRUE(TRANSITION_findInterceptMove(me, false));
}

TEST_F(Blended, AnnouncementsWithoutALastToucherChangeNothing) {
  g_carrierNotice = CarrierNotice{};
  g_carrierNotice.touchTick = 77;
  const CarrierNotice before = g_carrierNotice;
  const Vec3 point{10.0f, 0.0f, 20.0f};
  g_ballSim.lastToucher = nullptr;
  CARRIER_announceTouch(5, &point);
  CARRIER_announceMove(5, 1.0f);
  EXPECT_EQ(std::memcmp(&before, &g_carrierNotice, sizeof before), 0);

  AiPlayer* carrier = TEAM_getPlayer(1, 6);
  carrier->actor->velocity = {3.0f, 0.0f, 0.0f};
  g_ballSim.lastToucher = carrier;
  g_ballSim.livePos = {10.0f, 0.0f, 0.0f};
  CARRIER_announceTouch(5, &point);
  EXPECT_EQ(g_carrierNotice.kind, CARRIER_NOTICE_TOUCH);
  EXPECT_EQ(g_carrierNotice.touchTick, g_aiEngine.matchTick + 5);
  EXPECT_FLOAT_EQ(g_carrierNotice.touchHeading, 0.0f);
  EXPECT_FALSE(CARRIER_touchHasPassed());
  CARRIER_announceMove(-3, 1.0f);
  EXPECT_EQ(g_carrierNotice.kind, CARRIER_NOTICE_MOVE);
  EXPECT_EQ(g_carrierNotice.moveTick, g_aiEngine.matchTick - 3);
  EXPECT_FLOAT_EQ(g_carrierNotice.moveHeading, 0.25f);
  g_aiEngine.matchTick += 6;
  EXPECT_TRUE(CARRIER_touchHasPassed());
}

TEST_F(Blended, EveryDribbleTouchIsAnnouncedToTheDefenders) {
  g_carrierNotice = CarrierNotice{};
  const Vec3 target{0.0f, 0.0f, 90.0f};
  g_ballSim.lastToucher = me;  // in DRIBBLE since the fixture's set-up
  AiPlayer::CountDribbleTouch(nullptr, me, &target, 0.0f, 9, nullptr);
  EXPECT_EQ(g_carrierNotice.kind, CARRIER_NOTICE_TOUCH);
  EXPECT_EQ(g_carrierNotice.touchTick, g_aiEngine.matchTick + 9);
  EXPECT_FLOAT_EQ(g_carrierNotice.touchPoint.z, 90.0f);
  // Out of DRIBBLE the touch is not his to count or announce.
  g_carrierNotice = CarrierNotice{};
  Put(me, ACTIONSTATE_PLAY);
  AiPlayer::CountDribbleTouch(nullptr, me, &target, 0.0f, 9, nullptr);
  EXPECT_EQ(g_carrierNotice.touchTick, 0);
}

}  // namespace

#ifdef ZEVO_SAMPLE_ROOT
namespace {

// The sample's generated bank: its closing-down moves fill every direction sector of both speed classes,
// its transition moves take a defender onto the ball from every speed and from runs to either side, and
// its reactions make a data set.
TEST(SampleBankContactBins, EverySectorAndSpeedClassHoldsAMove) {
  if (MEM_getheap(0) == nullptr) MEM_initdefault();
  std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const char* error = nullptr;
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
  ASSERT_NE(bank, nullptr) << (error != nullptr ? error : "");
  Animation::SequenceBank* previous = Animation::g_globalSequenceBank;
  Animation::g_globalSequenceBank = bank;
  TRANSITION_initTables();
  for (int32_t b = 0; b < BINS_COUNT; ++b) EXPECT_GT(g_contactBins.count[b], 0) << "bin " << b;
  // Transition moves for every running speed straight ahead and for runs off to both sides.
  int32_t facingMatched = 0, left = 0, right = 0;
  bool ahead[4] = {};
  for (int32_t i = 0; i < g_transitionList.count; ++i) {
    facingMatched += g_transitionList.flag[i];
    left += g_transitionList.startMoveTurn[i] > 0.0916667f ? 1 : 0;
    right += g_transitionList.startMoveTurn[i] < -0.0916667f ? 1 : 0;
    const float s = g_transitionList.startSpeed[i];
    if (std::fabs(g_transitionList.startMoveTurn[i]) < 0.0916667f)
      for (int32_t k = 0; k < 4; ++k) ahead[k] = ahead[k] || std::fabs(s - 3.0f * k) < 3.1f;
  }
  for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(ahead[k]) << "speed " << 3 * k;
  EXPECT_GT(facingMatched, 0);
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  ASSERT_NE(g_reactionDataSet, nullptr);
  EXPECT_GE(g_reactionDataSet->count, 6);
  TRANSITION_freeTables();
  Animation::g_globalSequenceBank = previous;
  Animation::SequenceBank::Delete(bank);
}

}  // namespace
#endif
