// Kit dirt: the dirt step, the roll on each event with the draws it takes from the match's generator,
// the registration switch, and the textures an area shows.
#include <gtest/gtest.h>

#include "match/core/event_bus.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "scene/interface.h"
#include "scene/players/kit_decals.h"
#include "scene/players/tests/people_fixture.h"

namespace {

using peopletest::PeopleTest;

// The generator's next n values, leaving its state as it was.
std::vector<int32_t> Peek(int n) {
  const SimRandState saved = SIMRAND_getState();
  std::vector<int32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(SIMRAND_get());
  SIMRAND_setState(saved);
  return v;
}

// Seeds the generator at the first seed whose next draw (the roll) lies in [lo, hi).
void SeedForRoll(int32_t lo, int32_t hi) {
  for (int32_t seed = 1; seed < 10000; ++seed) {
    SIMRAND_seed(seed);
    const int32_t roll = Peek(1)[0] % 100;
    if (roll >= lo && roll < hi) return;
  }
  FAIL() << "no seed gives a roll in [" << lo << ", " << hi << ")";
}

// How many draws were taken since `before`.
int DrawsSince(const SimRandState& before) {
  const SimRandState after = SIMRAND_getState();
  SIMRAND_setState(before);
  for (int n = 0; n < 64; ++n) {
    const SimRandState now = SIMRAND_getState();
    if (std::memcmp(&now, &after, sizeof now) == 0) return n;
    SIMRAND_get();
  }
  return -1;
}

class KitDirtTest : public PeopleTest {
 protected:
  void SetUp() override {
    PeopleTest::SetUp();
    MATCHEVENT_clearAll();
    team.index = 1;
    player.team = &team;
    player.index = 3;  // record 3 + 11 x 1
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    PeopleTest::TearDown();
  }
  PlayerDrawFlags& Flags(int32_t record) { return g_matchRenderData.looks[record].dirtFlags; }
  bool Clean(int32_t record) {
    for (int32_t s : Flags(record).slots)
      if (s != 0) return false;
    return true;
  }

  AiTeam team{};
  AiPlayer player{};
};

TEST_F(KitDirtTest, DirtStepDarkensTheDrawnAreaAndKeepsItsFirstVariant) {
  struct Case {
    int32_t level, variant;  // the drawn area before
    bool clean;              // true: the area takes the drawn variant at level 1
    int32_t wantLevel, wantVariant;
  };
  const Case cases[] = {{0, 0, true, 1, -1}, {1, 2, false, 2, 2}, {2, 1, false, 2, 1}};
  for (const Case& c : cases) {
    SIMRAND_seed(77);
    const std::vector<int32_t> next = Peek(2);
    const int32_t slot = next[0] & 7, drawn = next[1] % 3;
    PlayerDrawFlags flags{};
    flags.Reset();
    flags.slots[slot] = c.level << 2 | c.variant;
    const SimRandState before = SIMRAND_getState();
    flags.AddDirt();
    EXPECT_EQ(DrawsSince(before), 2);
    EXPECT_EQ(flags.Level(slot), c.wantLevel);
    EXPECT_EQ(flags.Variant(slot), c.clean ? drawn : c.wantVariant);
    for (int32_t s = 0; s < PlayerDrawFlags::kSlots; ++s)
      if (s != slot) EXPECT_EQ(flags.slots[s], 0);
  }
}

TEST_F(KitDirtTest, RollTakesTwoDrawsAndFourWhenDirtIsAdded) {
  FoulRecord tackle{};
  tackle.offender = &player;
  MatchEventRecord touch{};
  touch.player = &player;
  struct Case {
    const char* what;
    int32_t id;
    void* payload;
    int32_t foulType;
    int32_t rollLo, rollHi;
    int32_t weather;
    bool dirt;
  };
  const Case cases[] = {
      {"a diving save under 50", MEV_KEEPER_DIVING_SAVE, &touch, 0, 0, 50, 0, true},
      {"a low touch at 25..49 in the dry", MEV_LOW_BALL_TOUCH, &touch, 0, 25, 50, 0, false},
      {"a low touch at 25..49 in the rain", MEV_LOW_BALL_TOUCH, &touch, 0, 25, 50, 1, true},
      {"a contact fall under 40", MEV_CONTACT_FALL, &tackle, 0, 0, 40, 0, true},
      {"a tackle of a foul kind", MEV_TACKLE_KIND, &tackle, 2, 0, 40, 0, false},
      {"a tackle with the word at 32 clear", MEV_TACKLE_KIND, &tackle, 0, 0, 40, 0, true},
      {"an event that dirties nobody", MEV_PLAY_RESTARTED, &touch, 0, 0, 40, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flags(14).Reset();
    tackle.foulType = c.foulType;
    matchtest::ScopedTunables weather{{"OPTIONS/WEATHER", c.weather}};
    SeedForRoll(c.rollLo, c.rollHi);
    const SimRandState before = SIMRAND_getState();
    PlayerDirt_onEvent(c.id, c.payload);
    EXPECT_EQ(DrawsSince(before), c.dirt ? 4 : 2);
    EXPECT_EQ(!Clean(14), c.dirt);
    for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r)
      if (r != 14) EXPECT_TRUE(Clean(r)) << "record " << r;
  }
}

// The contact reports travel as foul records: the bus copies only a foul record's bytes of them (a
// larger registration read past the tackle's record on its stack).
TEST_F(KitDirtTest, ContactReportsAreRegisteredAtTheirRecordsSize) {
  MATCHEVENT_clearAll();
  SCENE_startMatch();
  FoulRecord report{};
  report.offender = &player;
  SeedForRoll(0, 40);
  MATCHEVENT_fire(MEV_CONTACT_FALL, &report);
  EXPECT_FALSE(Clean(14));
  MATCHEVENT_fire(MEV_TACKLE_KIND, &report);
}

TEST_F(KitDirtTest, PlayersOffRegistersNoRollSoNothingIsDrawn) {
  MatchEventRecord touch{};
  touch.player = &player;
  // Each event fired with the payload it carries: the contact reports are 64 bytes, so registering them
  // for more would make the bus read past the caller's record.
  FoulRecord tackle{};
  tackle.offender = &player;
  for (int32_t off : {1, 0}) {
    MATCHEVENT_clearAll();
    matchtest::ScopedTunables keys{{"USER_DEFINED_PLAYERS_OFF", off}};
    SCENE_startMatch();
    SeedForRoll(0, 50);
    const SimRandState before = SIMRAND_getState();
    for (int32_t id : {MEV_LOW_BALL_TOUCH, MEV_KEEPER_DIVING_SAVE, MEV_KEEPER_TOUCH, MEV_RESERVED_124})
      MATCHEVENT_fire(static_cast<MatchEventId>(id), &touch);
    for (int32_t id : {MEV_CONTACT_FALL, MEV_TACKLE_KIND}) MATCHEVENT_fire(static_cast<MatchEventId>(id), &tackle);
    if (off == 1) {
      EXPECT_EQ(DrawsSince(before), 0);
      EXPECT_TRUE(Clean(14));
    } else {
      EXPECT_GE(DrawsSince(before), 12);  // two at least for each of the six
    }
  }
}

TEST_F(KitDirtTest, AreasShowTheirStateTexturesFromTheInstancePages) {
  SGSM::ModelInstance* instance = Dress(5);
  SGSM::TexturePage* blank = Page(instance, "blnk");
  SGSM::TexturePage* dt22 = Page(instance, "DT22");
  Page(instance, "DT11");
  PlayerDrawFlags& flags = Flags(5);
  flags.slots[0] = 2 << 2 | 1;  // level 2, variant 1: DT22
  flags.slots[7] = 1 << 2 | 2;  // level 1, variant 2: DT31, which the pages lack
  PlayerDirt_apply(5);
  EXPECT_EQ(SlotTexture(instance, "dlbs"), dt22->image);
  EXPECT_EQ(SlotTexture(instance, "dlfj"), blank->image);
  EXPECT_EQ(SlotTexture(instance, "drfs"), nullptr);  // keeps what the scene gave it
  // A record without an instance, and one outside the table, are left alone.
  PlayerDirt_apply(6);
  PlayerDirt_apply(40);
  // The match start clears every kit.
  PlayerDirt_resetAll();
  EXPECT_TRUE(Clean(5));
  EXPECT_EQ(SlotTexture(instance, "dlbs"), blank->image);
}

}  // namespace
