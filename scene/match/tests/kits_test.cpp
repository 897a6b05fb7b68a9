// Colours, kits and the match choices of the first set-up pass, on the small database of the fixture.
#include <gtest/gtest.h>

#include <cstring>

#include "database/match_squads.h"
#include "foundation/tunables/game_keys.h"
#include "scene/match/tests/assets_fixture.h"

namespace assetstest {
namespace {

using matchtest::ScopedTunables;

class KitsTest : public AssetsTest {};

TEST_F(KitsTest, ColourIdsTurnIntoArgbAndBadRowsAreRefused) {
  MATCHASSETS_loadColourTable();
  // Two kinds of miss are kept apart. Ids 2 and 4 have no usable row and give 0, fully
  // transparent, while 65, -1 and 1000000 lie outside the table and give opaque black. Id 64 still
  // has a colour of its own, so 64 and 65 mark the upper edge.
  const struct {
    int32_t id;
    uint32_t argb;
  } cases[] = {{0, 0u}, {1, 0xFFFF0000u}, {2, 0u} /* red 300: refused */, {3, 0xFF010203u}, {4, 0u} /* no row */,
               {64, 0xFF0000FFu}, {65, 0xFF000000u}, {-1, 0xFF000000u}, {1000000, 0xFF000000u}};
  for (const auto& c : cases) EXPECT_EQ(MATCHASSETS_colourIdToArgb(c.id), c.argb) << c.id;
  EXPECT_EQ(MATCHASSETS_indicatorColour(3), 0xFF2F3986u);
  EXPECT_EQ(MATCHASSETS_indicatorColour(15), 0xFF000000u);
  EXPECT_EQ(MATCHASSETS_indicatorColour(-1), 0xFF000000u);
}

TEST_F(KitsTest, NumberColourBands) {
  // Inside a covered range a band is 22 ids wide and is named by its first id: 242 gives 1 + 10 *
  // 22 = 221, 290 gives 247 + 22 = 269, and 898 gives 701 + 8 * 22 = 877. Ids between the ranges,
  // such as 243, 291 and 700, give 0.
  const struct {
    int32_t id, band;
  } cases[] = {{0, 0}, {1, 1}, {22, 1}, {23, 23}, {242, 221}, {243, 0}, {247, 247}, {290, 269}, {291, 0},
               {700, 0}, {701, 701}, {898, 877}, {899, 0}};
  for (const auto& c : cases) EXPECT_EQ(MATCHASSETS_numberColourBand(c.id), c.band) << c.id;
}

TEST_F(KitsTest, MissingKitsFallBackToABlankKit) {
  KitRecord kit{};
  kit.year = 2027;
  // A stale colour goes in, so the 0 found after the look-up proves that a miss overwrites the
  // record instead of leaving it as it came.
  kit.jerseyColour[0] = 33;
  EXPECT_EQ(MATCHASSETS_lookupKit(&kit, nullptr, 101, 3), KITTYPE_NONE);
  EXPECT_EQ(kit.teamId, 101);
  EXPECT_EQ(kit.jerseyColour[0], 0);
  EXPECT_EQ(kit.collarGeometry, 1);
  EXPECT_EQ(kit.numberPlacementFront, 1);
  EXPECT_EQ(kit.shortsNumberPlacement, 1);
  EXPECT_EQ(kit.flagBytes[1], 1);
  // The year is an input held in the record itself, so it is set again before each further
  // look-up. A missing type 0 is reported as KITTYPE_NO_HOME, apart from the KITTYPE_NONE that
  // type 3 gave.
  kit.year = 1999;
  EXPECT_EQ(MATCHASSETS_lookupKit(&kit, nullptr, 101, 0), KITTYPE_NO_HOME);
  kit.year = 2027;
  EXPECT_EQ(MATCHASSETS_lookupKit(&kit, nullptr, 101, 0), KITTYPE_HOME);
  EXPECT_EQ(kit.jerseyColour[2], 7);
  EXPECT_EQ(kit.reservedColourA, 1);
  EXPECT_EQ(kit.numberPlacementBack, 2);
  EXPECT_EQ(kit.jerseyNumberColourId, 25);
}

TEST_F(KitsTest, GenericGoalkeeperKitsOfAssetIdsTwentyApartAreOneKit) {
  ScopedTunables keys{{"HOME_KIT_YEAR", 2027}, {"AWAY_KIT_YEAR", 2027}, {"HOME_TEAM_KIT", 0}, {"AWAY_TEAM_KIT", 1}};
  EnterMatch();
  const KitRecord& home = g_matchRenderData.kits[KIT_HOME_KEEPER];
  const KitRecord& away = g_matchRenderData.kits[KIT_AWAY_KEEPER];
  EXPECT_EQ(home.teamId, 5001);
  EXPECT_EQ(away.teamId, 5001);
  // The generic row's jersey number colour id 0 gives the outfield kit's band start less one (25 lies
  // in the band from 23; 50 in the band from 45); its shorts id 5 gives the band start + 4.
  EXPECT_EQ(home.jerseyNumberColourId, 22);
  EXPECT_EQ(home.shortsNumberColourId, 27);
  EXPECT_EQ(away.jerseyNumberColourId, 44);
  EXPECT_EQ(home.nameColour, 44);
  // Colours from the outfield kit, words 3 and 8 set to 1.
  EXPECT_EQ(home.jerseyColour[0], 5);
  // 20 belongs to the outfield kit that AWAY_TEAM_KIT 1 selects; with the automatic kit of the
  // next test the same side reads 40.
  EXPECT_EQ(away.jerseyColour[0], 20);
  EXPECT_EQ(home.reservedColourA, 1);
  EXPECT_EQ(home.reservedColourB, 1);
  // The outfield kits keep their type, copies and side.
  EXPECT_EQ(g_matchRenderData.kits[KIT_HOME].kitType, KITTYPE_HOME);
  EXPECT_EQ(g_matchRenderData.kits[KIT_AWAY].kitType, KITTYPE_AWAY);
  EXPECT_EQ(g_matchRenderData.kits[KIT_AWAY].teamIdCopy, 121);
  EXPECT_EQ(g_matchRenderData.kits[KIT_AWAY].side, 1);
  EXPECT_EQ(g_matchRenderData.kits[KIT_HOME].homeFlag, 1);
  const int32_t referee = g_matchRenderData.kits[KIT_OFFICIALS].teamId;
  // The officials' kit may be one of four, so the test accepts the range 6009 to 6012 rather than
  // one value.
  EXPECT_TRUE(referee >= 6009 && referee <= 6012) << referee;
  EXPECT_EQ(g_matchRenderData.kits[KIT_OFFICIALS].kitType, KITTYPE_REFEREE);
}

TEST_F(KitsTest, AnAutomaticKitReadsTheOnlyRowOfItsSideThenTheClashChangesOnlyTheTypes) {
  ScopedTunables keys{{"HOME_KIT_YEAR", 2027}, {"AWAY_KIT_YEAR", 2027}, {"HOME_TEAM_KIT", 6}, {"AWAY_TEAM_KIT", 6}};
  struct Clash {
    static void Resolve(int32_t home, int32_t away, int32_t* homeType, int32_t* awayType) {
      EXPECT_EQ(home, 1);
      EXPECT_EQ(away, 2);
      // The types are still automatic when the hook is called, and it writes the final ones
      // through the pointers. Home becomes type 1 yet keeps colour 5 of its type-0 row, which
      // shows that no second look-up follows the clash.
      EXPECT_EQ(*homeType, KITTYPE_AUTO);
      *homeType = 1;
      *awayType = 0;
    }
  };
  MatchAssetsLinks links;
  links.resolveKitClash = Clash::Resolve;
  // The link has to be in place before EnterMatch, because the clash is resolved during match
  // entry.
  MATCHASSETS_setLinks(&links);
  EnterMatch();
  const KitRecord& home = g_matchRenderData.kits[KIT_HOME];
  const KitRecord& away = g_matchRenderData.kits[KIT_AWAY];
  EXPECT_EQ(home.kitType, 1);
  EXPECT_EQ(away.kitType, 0);
  // The side word was 0 for both during the look-up: each reads its team's type-0 row of 2027.
  EXPECT_EQ(home.jerseyColour[0], 5);
  EXPECT_EQ(away.jerseyColour[0], 40);
}

TEST_F(KitsTest, KitOverridesAndTheDemoBuild) {
  {
    // The overrides have a block of their own, so that they are gone before the demo part asks for
    // a generic kit.
    ScopedTunables keys{{"REF_KIT_OVERRIDE", 6011}, {"GENERIC_GOALIE_KIT_OVERRIDE", 5017}};
    EnterMatch();
    EXPECT_EQ(g_matchRenderData.kits[KIT_OFFICIALS].teamId, 6011);
    EXPECT_EQ(g_matchRenderData.kits[KIT_HOME_KEEPER].teamId, 5017);
  }
  ScopedTunables demo{{"DEMO_VAR", 1}};
  // The last random number is noted to show that the demo build takes kit 5001 without a draw: a
  // draw would move the sequence on.
  const int32_t before = SIMRAND_getLast();
  KitRecord kit{};
  MATCHASSETS_genericGoalieKit(&kit, nullptr);
  EXPECT_EQ(kit.teamId, 5001);
  EXPECT_EQ(SIMRAND_getLast(), before);
}

struct LightCase {
  int lighting, weatherOption;
  int32_t plain, forWeather;
};

TEST_F(KitsTest, LightingSetsWithAndWithoutRain) {
  // LIGHTING is not the set number: 0, 1, 2 and 3 give sets 1, 0, 3 and 4, and the unknown 9 falls
  // back to set 1. Weather option 1 turns set 0 into 2 and set 3 into 5, while sets 1 and 4 stay
  // as they are.
  const LightCase cases[] = {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 2}, {2, 1, 3, 5}, {3, 1, 4, 4}, {1, 0, 0, 0}, {9, 0, 1, 1}};
  for (const LightCase& c : cases) {
    ScopedTunables keys{{"LIGHTING", c.lighting}, {"OPTIONS/WEATHER", c.weatherOption}};
    EXPECT_EQ(MATCHASSETS_getLightingSet(), c.plain) << c.lighting;
    EXPECT_EQ(MATCHASSETS_getLightingSetForWeather(), c.forWeather) << c.lighting << " " << c.weatherOption;
  }
}

TEST_F(KitsTest, WeatherChoice) {
  {
    ScopedTunables keys{{"OPTIONS/WEATHER", 2}};
    // The choice is also written back to the option, so code that reads the option afterwards sees
    // 0 and no longer 2.
    EXPECT_EQ(MATCHASSETS_chooseWeather(), 0);
    EXPECT_EQ(kWeatherOption.Get(), 0);
  }
  {
    // WV_WEATHER outweighs the player's option: 0 is asked for, yet 1 is chosen and stored.
    ScopedTunables keys{{"OPTIONS/WEATHER", 0}, {"WV_WEATHER", 1}};
    EXPECT_EQ(MATCHASSETS_chooseWeather(), 1);
    EXPECT_EQ(kWeatherOption.Get(), 1);
  }
  ScopedTunables keys{{"OPTIONS/WEATHER", 1}, {"STADIUM", 1}};
  EnterMatch();
  EXPECT_EQ(g_matchRenderData.weather, 1);
  EXPECT_TRUE(MATCHASSETS_isRainVisible());
  EXPECT_EQ(g_matchRenderData.roofClosed, 0);
  EXPECT_EQ(g_matchRenderData.openAir, 1);
  // Under a roof that closes the rain stays outside.
  ScopedTunables roof{{"STADIUM", 2}};
  // The weather option is still 1 on this second entry, so the stadium alone accounts for the rain
  // no longer showing.
  EnterMatch();
  EXPECT_FALSE(MATCHASSETS_isRainVisible());
  EXPECT_EQ(g_matchRenderData.roofClosed, 1);
  EXPECT_EQ(g_matchRenderData.openAir, 0);
}

class RegionHost : public DB::MatchSetupHost {
 public:
  int32_t Random() override { return 0; }
  void CreateEntry(int32_t, int32_t, int32_t) override {}
  int32_t TournamentRegion() override { return region; }
  // Left open to change, so that one host can answer with different regions between calls.
  int32_t region = 8;
};

TEST_F(KitsTest, ScoreStyleAndHomeZone) {
  MATCHASSETS_chooseClockStyle(1318);
  EXPECT_EQ(g_matchRenderData.scoreStyle, 2);
  EXPECT_EQ(g_matchRenderData.homeZone, 5);
  MATCHASSETS_chooseClockStyle(-1);
  EXPECT_EQ(g_matchRenderData.scoreStyle, 8);
  MATCHASSETS_chooseClockStyle(1);
  EXPECT_EQ(g_matchRenderData.scoreStyle, 0);
  EXPECT_EQ(g_matchRenderData.homeZone, 3);
  RegionHost host;
  DB::GetMatchDataProvider()->SetHost(&host);
  MATCHASSETS_chooseClockStyle(1318);
  // Region 8 outweighs the argument: 1318 gave style 2 before the host was set.
  EXPECT_EQ(g_matchRenderData.scoreStyle, 8);
  host.region = 4;
  // The region is asked for afresh on each call, so changing it on the host is enough to bring
  // style 2 back.
  MATCHASSETS_chooseClockStyle(1318);
  EXPECT_EQ(g_matchRenderData.scoreStyle, 2);
}

TEST_F(KitsTest, StadiumModelOwnOrForced) {
  {
    ScopedTunables keys{{"STADIUM", 2}, {"LIGHTING", 2}};
    EXPECT_EQ(MATCHASSETS_chooseStadiumModel(), 23);
  }
  // Stadium 1 and lighting 0 are there to be overwritten. A forced model is traced back to its
  // stadium and lighting: 24 belongs to stadium 2 under lighting 3, next to the 23 that lighting 2
  // gave.
  ScopedTunables keys{{"STADIUM", 1}, {"LIGHTING", 0}, {"STADIUM_MODEL", 24}};
  EXPECT_EQ(MATCHASSETS_chooseStadiumModel(), 24);
  EXPECT_EQ(kStadium.Get(), 2);
  EXPECT_EQ(kLighting.Get(), 3);
  EXPECT_EQ(MATCHASSETS_teamEffectAsset(2), 9);
  EXPECT_EQ(MATCHASSETS_teamEffectAsset(77), 0);
}

TEST_F(KitsTest, OnlyTheClearDayKeepsTheStadiumShadowsAtBothGoals) {
  for (int lighting = 0; lighting < 4; ++lighting) {
    ScopedTunables keys{{"STADIUM", 1}, {"LIGHTING", lighting}, {"OPTIONS/WEATHER", 0}};
    EnterMatch();
    // With no rain LIGHTING 0 alone gives set 1, so the shadows 7 and 9 are expected in the first
    // pass and 0 in the other three.
    const bool clearDay = g_matchRenderData.lightingSet == 1;
    EXPECT_EQ(g_matchRenderData.goalEnds[0].shadow, clearDay ? 7 : 0) << lighting;
    EXPECT_EQ(g_matchRenderData.goalEnds[1].shadow, clearDay ? 9 : 0) << lighting;
    EXPECT_EQ(g_matchRenderData.night, lighting == 2 ? 1 : 0);
  }
  // The stadium row's pitch type 1 takes one of its three layouts, none of the first three.
  EXPECT_EQ(g_matchRenderData.pitchType, 1);
  EXPECT_TRUE(g_matchRenderData.pitchLayout >= 2 && g_matchRenderData.pitchLayout <= 6);
  // The flag follows the layout that was drawn: layout 2 gives 1, layouts 3 to 6 give 0.
  EXPECT_EQ(g_matchRenderData.pitchLayoutFlag, g_matchRenderData.pitchLayout <= 2 ? 1 : 0);
}

TEST_F(KitsTest, AnUnknownPitchTypeTakesTheFirstTypesLayoutsAndName) {
  // The stadium row says type 7: no textures are named for it, so the match names its pitch type 0,
  // whose layouts it takes (the scene loads "data/pitch_<type>_<layout>.fsh").
  ScopedTunables keys{{"STADIUM", 2}};
  EnterMatch();
  EXPECT_EQ(g_matchRenderData.pitchType, 0);
  // The layout is drawn at random, so each one open to type 0 is accepted; 2 is not among them.
  EXPECT_TRUE(g_matchRenderData.pitchLayout == 0 || g_matchRenderData.pitchLayout == 1 || g_matchRenderData.pitchLayout == 3);
  EXPECT_GE(g_matchRenderData.localisationVariant, 4);  // code 1: 2 + (r & 1) + 2
}

}  // namespace
}  // namespace assetstest
