// The block's second set-up pass, the crowd cycles, the highlight save and restore, and the planar
// shadows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/tunables/game_keys.h"
#include "match/core/engine_state.h"
#include "scene/match/tests/assets_fixture.h"

namespace assetstest {
namespace {

using matchtest::ScopedTunables;

// Adds nothing to AssetsTest; it only gives these tests a suite name of their own on top of the
// shared set-up.
class BlockTest : public AssetsTest {};

// Packs four characters into one word with the first in the highest byte, so "bann" becomes
// 0x62616E6E. The parameter is an array of exactly five characters, four plus the terminator, so a
// literal of another length does not compile.
constexpr uint32_t Code(const char (&s)[5]) {
  return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 | static_cast<uint32_t>(s[2]) << 8 |
         static_cast<uint32_t>(s[3]);
}

// The event carries the address of this function's own parameter, so a handler has to read the
// mood before the call returns.
void FireMood(int32_t k) { MATCHEVENT_fire(MEV_CROWD_MOOD, &k); }

TEST_F(BlockTest, TheSecondPassFillsTheFixedValues) {
  EnterMatch();
  const MatchRenderData& d = g_matchRenderData;
  EXPECT_EQ(d.setUp, 1);
  EXPECT_EQ(d.secondPass, 1);
  EXPECT_EQ(d.officials, 3);
  EXPECT_EQ(d.shared.frontEndMarker, -1000);
  EXPECT_FLOAT_EQ(d.shared.levelOfDetail[2], 1.2f);
  EXPECT_EQ(d.value122352, -165);
  EXPECT_EQ(d.stadiumView, -130);
  EXPECT_EQ(d.bannerCode, Code("bann"));
  EXPECT_EQ(d.stadiumVariantCodes[3], Code("ltr0"));
  EXPECT_EQ(d.goalEnds[0].value108, -124);
  EXPECT_EQ(d.goalEnds[1].staticNet, 1);
  // Goal ends at +-(half length - 4.8).
  EXPECT_FLOAT_EQ(d.goalEnds[0].matrix[14], 2640.0f - 4.8f);
  // With a half length of 2640 the two ends stand at z = 2635.2 and -2635.2; element 14 is the z
  // translation.
  EXPECT_FLOAT_EQ(d.goalEnds[1].matrix[14], -(2640.0f - 4.8f));
  // Stands 0 and 2 hold the home supporters, 1 and 3 the away ones, with their teams' effects.
  const int32_t standTeams[4] = {1, 2, 1, 2}, standEffects[4] = {4, 9, 4, 9};
  // Stands alternate between the teams, so an even stand expects team 1 with effect 4 and an odd
  // one team 2 with effect 9.
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(d.standTeamIds[s], standTeams[s]) << s;
    EXPECT_EQ(d.standEffectAssets[s], standEffects[s]) << s;
  }
  EXPECT_EQ(d.teamEffectAsset[0], 4);
  EXPECT_EQ(d.teamEffectAsset[1], 9);
  EXPECT_EQ(d.confetti[0], 1);
  // Which of the two is set may differ from run to run, so only their sum is pinned: 0 and 1 pass
  // in either order.
  EXPECT_EQ(d.randomBit[0] + d.randomBit[1], 1);
  EXPECT_EQ(d.cornerFlags, 1);
  EXPECT_FLOAT_EQ(d.pitchMatrix[15], 1.0f);
}

// The confetti and streamer choices are asked for by side (0 home, 1 away; the effects keep them by side,
// whatever the teams' ids), and each is raised to at least 1.
TEST_F(BlockTest, TheSecondPassTakesEachSidesEffectChoicesRaisedToOne) {
  // Static so that the lambda below can reach it without a capture. It therefore outlives the test
  // body and is cleared first, in case the test is repeated in one process.
  static std::vector<std::string> asked;
  asked.clear();
  MatchAssetsLinks links;
  links.effectChoice = [](int32_t side, const char* effect) {
    asked.push_back(std::to_string(side) + " " + effect);
    const bool confetti = std::strcmp(effect, "confetti") == 0;
    // Each side gets one choice of 2 and one of 0, in opposite places, so swapped sides or swapped
    // effects would show. The zeros must come out as 1.
    return side == 0 ? (confetti ? 2 : 0) : (confetti ? 0 : 2);
  };
  // The link has to be in place before EnterMatch, because the choices are asked for during that
  // call.
  MATCHASSETS_setLinks(&links);
  EnterMatch();
  const MatchRenderData& d = g_matchRenderData;
  EXPECT_EQ(d.confetti[0], 2);
  EXPECT_EQ(d.streamers[0], 1);
  EXPECT_EQ(d.confetti[1], 1);
  EXPECT_EQ(d.streamers[1], 2);
  // Comparing the whole list also proves that each choice is asked for exactly once and in this
  // order.
  EXPECT_EQ(asked, (std::vector<std::string>{"0 confetti", "0 streamers", "1 confetti", "1 streamers"}));
}

TEST_F(BlockTest, ExcitedHomeStandsAnimateEachSlotAtItsOwnSpeedOnceOpenPlayStops) {
  EnterMatch();
  g_matchRenderData.crowdAnimation = 1;
  FireMood(0);
  // Stands 0 and 2 hold the home crowd (away flag clear), stands 1 and 3 the away crowd.
  EXPECT_EQ(CROWDMOOD_standTable(0), 4);  // excited, home copy
  EXPECT_EQ(CROWDMOOD_standTable(2), 4);
  EXPECT_EQ(CROWDMOOD_standTable(1), 0);  // idle, away copy
  // The four slots start at different points of the cycle, so they do not move in unison.
  const float start[4] = {0.0f, 2.0f, 5.0f, 8.0f};
  // In state 9 an update must leave every slot's time alone; in state 3, set below, the same call
  // advances each slot by one step of its own speed.
  g_aiEngine.gameState = 9;
  MATCHASSETS_update();
  for (int s = 0; s < 4; ++s) EXPECT_FLOAT_EQ(CROWDMOOD_slotTime(0, s), start[s]);
  g_aiEngine.gameState = 3;
  MATCHASSETS_update();
  const float speed[4] = {0.17f, 0.20f, 0.22f, 0.29f};
  for (int s = 0; s < 4; ++s) EXPECT_FLOAT_EQ(CROWDMOOD_slotTime(0, s), start[s] + speed[s]) << s;
  // Slot 3 started at 8.0 and one update adds 0.29, so its time of 8.29 falls in frame 8.
  EXPECT_EQ(g_matchRenderData.crowdFrameCodes[0][3], Code("ex06"));  // frame 8 of the cycle, on the way back
  EXPECT_EQ(g_matchRenderData.crowdFrameCodes[1][0], Code("id00"));
  FireMood(5);
  EXPECT_EQ(CROWDMOOD_standTable(1), 2);  // dejected, away copy
  // A mood with no reaction of its own sends every stand back to its idle table: 3 for the home
  // stands, 0 for the away ones.
  FireMood(42);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(CROWDMOOD_standTable(s), s % 2 == 0 ? 3 : 0);
}

TEST_F(BlockTest, OneCrowdTeamOnBothSidesGetsTheHomeCopy) {
  // Both team sheets now carry id 1. This must happen before EnterMatch, which builds the stands
  // from the sheets; stands 1 and 3 then react with table 4 just like 0 and 2.
  TEAMSHEET_get(1)->teamId = 1;
  EnterMatch();
  FireMood(3);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(CROWDMOOD_standTable(s), 4) << s;
}

TEST_F(BlockTest, PracticeModeTwoRegistersNoCrowdHandler) {
  // Set before EnterMatch, since that is when the handler would be registered. Mood 0 moved the
  // home stands to table 4 in the earlier test; here they stay at 3.
  ScopedTunables keys{{"PRACTICE_MODE", 2}};
  EnterMatch();
  FireMood(0);
  EXPECT_EQ(CROWDMOOD_standTable(0), 3);
}

TEST_F(BlockTest, SaveThenRestoreGivesBackTheBlockAndTheTeams) {
  ScopedTunables keys{{"HOME_TEAM", 1}, {"AWAY_TEAM", 2}, {"STADIUM", 1}, {"LIGHTING", 2}};
  EnterMatch();
  std::vector<uint8_t> saved(MATCHASSETS_getSaveSize());
  MATCHASSETS_save(saved.data());
  // Both team keys and the whole block are overwritten after the save, so the values checked below
  // can only come from the restore.
  Mirelin::Instance().SetInt("HOME_TEAM", 1318);
  Mirelin::Instance().SetInt("AWAY_TEAM", 1318);
  std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
  // Starts as a non-null text, so the check below proves that a successful restore sets it to null
  // itself.
  const char* error = "unset";
  ASSERT_TRUE(MATCHASSETS_restore(saved.data(), static_cast<int32_t>(saved.size()), &error));
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(std::memcmp(&g_matchRenderData, saved.data(), saved.size()), 0);
  EXPECT_EQ(kHomeTeam.Get(), 1);
  EXPECT_EQ(kAwayTeam.Get(), 2);
  // LIGHTING 2 made this a night match, and the memset had cleared the flag to 0.
  EXPECT_EQ(g_matchRenderData.night, 1);
}

TEST_F(BlockTest, ABadSavedBlockIsRefusedAndNothingChanges) {
  ScopedTunables keys{{"HOME_TEAM", 1}, {"AWAY_TEAM", 2}};
  EnterMatch();
  std::vector<uint8_t> good(MATCHASSETS_getSaveSize());
  MATCHASSETS_save(good.data());
  // Each entry spoils one thing in an otherwise good copy: a value out of range, an index that
  // does not fit its record, or a name filled to its last byte so that no terminating zero
  // remains.
  const std::vector<std::function<void(MatchRenderData&)>> damages = {
      [](MatchRenderData& b) { b.savedHomeTeam = 999; },
      [](MatchRenderData& b) { b.savedAwayTeam = -4; },
      [](MatchRenderData& b) { b.scoreStyle = 9; },
      [](MatchRenderData& b) { b.homeZone = 7; },
      [](MatchRenderData& b) { b.lightingSet = 8; },
      [](MatchRenderData& b) { b.onPitch[1] = 12; },
      [](MatchRenderData& b) { b.kits[2].sockColour[1] = 65; },
      [](MatchRenderData& b) { b.kits[0].jerseyColour[0] = -1; },
      [](MatchRenderData& b) { std::memset(b.sides[1].name, 'a', sizeof b.sides[1].name); },
      [](MatchRenderData& b) { b.looks[4].kitIndex = 5; },
      [](MatchRenderData& b) { b.looks[22].side = 3; },
      [](MatchRenderData& b) { b.looks[12].index = 11; },
      [](MatchRenderData& b) { b.looks[22].index = 3; },
      [](MatchRenderData& b) { std::memset(b.looks[0].surname, 'z', sizeof b.looks[0].surname); },
  };
  // The live block and the teams are something else while the highlight loads.
  Mirelin::Instance().SetInt("HOME_TEAM", 1318);
  // Differs from the saved copy, as HOME_TEAM does, so even a partly applied restore would be
  // noticed.
  g_matchRenderData.scoreStyle = 5;
  const MatchRenderData live = g_matchRenderData;
  for (size_t i = 0; i < damages.size(); ++i) {
    // A fresh copy for each round keeps the damages apart, so every refusal is due to its own
    // field.
    std::vector<uint8_t> bad = good;
    damages[i](*reinterpret_cast<MatchRenderData*>(bad.data()));
    const char* error = nullptr;
    EXPECT_FALSE(MATCHASSETS_restore(bad.data(), static_cast<int32_t>(bad.size()), &error)) << i;
    EXPECT_NE(error, nullptr) << i;
    EXPECT_EQ(std::memcmp(&g_matchRenderData, &live, sizeof live), 0) << i;
    EXPECT_EQ(kHomeTeam.Get(), 1318) << i;
  }
  const char* error = nullptr;
  // A sound block with the wrong length, then a null block with the right length: neither may be
  // read.
  EXPECT_FALSE(MATCHASSETS_restore(good.data(), 1000, &error));
  EXPECT_FALSE(MATCHASSETS_restore(nullptr, MATCHRENDER_SIZE, &error));
}

TEST_F(BlockTest, ABlockWhoseTeamsCannotBeStoredIsRefusedAndNothingChanges) {
  ScopedTunables keys{{"HOME_TEAM", 1}, {"AWAY_TEAM", 2}};
  EnterMatch();
  std::vector<uint8_t> saved(MATCHASSETS_getSaveSize());
  MATCHASSETS_save(saved.data());
  // A tunables table with no room left for "AWAY_TEAM", which this machine has not set.
  Mirelin& db = Mirelin::Instance();
  // HOME_TEAM stays in the table and can still be written, while AWAY_TEAM would need a new entry.
  // The restore must therefore fail without leaving the saved home team, 1, behind.
  db.Remove("AWAY_TEAM");
  db.SetInt("HOME_TEAM", 1318);
  std::vector<std::string> filler;
  // The bound only keeps the loop finite; it normally ends at the first key the table does not
  // take, which is then the last name in filler.
  for (uint32_t n = 0; n < 4 * Mirelin::kGlobalMaxKeys; ++n) {
    filler.push_back("BLOCK_TEST_FILLER_" + std::to_string(n));
    db.SetInt(filler.back().c_str(), static_cast<int32_t>(n));
    if (!db.Exists(filler.back().c_str())) break;
  }
  // Had the table never filled up, the restore could succeed and the test would show nothing, so
  // it stops here.
  ASSERT_FALSE(db.Exists(filler.back().c_str()));
  ASSERT_FALSE(db.Exists("AWAY_TEAM"));
  g_matchRenderData.scoreStyle = 7;
  const MatchRenderData live = g_matchRenderData;
  const char* error = nullptr;
  EXPECT_FALSE(MATCHASSETS_restore(saved.data(), static_cast<int32_t>(saved.size()), &error));
  EXPECT_NE(error, nullptr);
  EXPECT_EQ(std::memcmp(&g_matchRenderData, &live, sizeof live), 0);
  EXPECT_EQ(kHomeTeam.Get(), 1318);
  EXPECT_FALSE(db.Exists("AWAY_TEAM"));
}

TEST_F(BlockTest, PlanarShadowsNeverDivideByZero) {
  MatchRenderData& d = g_matchRenderData;
  const float p[3] = {1.0f, 2.0f, 3.0f};
  float m[16];
  // By day the light position is a direction.
  d.night = 0;
  // The slopes are -x/y and -z/y of the direction: -10/20 = -0.5 and 40/20 = 2. Multiplied by the
  // model's height of 2 and added to its x and z, they give translations of 0 and 7.
  const float day[3] = {10.0f, 20.0f, -40.0f};
  std::memcpy(d.hardLightPosition[1], day, sizeof day);
  MATCHASSETS_shadowMatrixFromLight(1, p, m);
  EXPECT_FLOAT_EQ(m[4], -0.5f);
  EXPECT_FLOAT_EQ(m[6], 2.0f);
  EXPECT_FLOAT_EQ(m[12], -0.5f * 2.0f + 1.0f);
  EXPECT_FLOAT_EQ(m[14], 2.0f * 2.0f + 3.0f);
  // At night the direction runs from the model to the light.
  d.night = 1;
  // Less the model's position (1, 2, 3) this is the direction (0, 10, 5), so the slopes are 0 and
  // -5/10 = -0.5.
  const float lamp[3] = {1.0f, 12.0f, 8.0f};
  std::memcpy(d.hardLightPosition[2], lamp, sizeof lamp);
  MATCHASSETS_shadowMatrixFromLight(2, p, m);
  EXPECT_FLOAT_EQ(m[4], 0.0f);
  EXPECT_FLOAT_EQ(m[6], -0.5f);
  // A light level with or below the model, a day light with y = 0, or no light at all: flat.
  const struct {
    // The height that would be divided by is 0 in the first row (2 - 2), -5 in the second and 0 in
    // the third. The last row asks for light 7, which does not exist.
    int night;
    int light;
    float pos[3];
  } flat[] = {{1, 0, {5.0f, 2.0f, 5.0f}}, {1, 0, {5.0f, -3.0f, 5.0f}}, {0, 0, {5.0f, 0.0f, 5.0f}}, {0, 7, {0, 0, 0}}};
  for (const auto& c : flat) {
    d.night = c.night;
    // Always written to light 0, so in the row that asks for light 7 the position plays no part.
    std::memcpy(d.hardLightPosition[0], c.pos, sizeof c.pos);
    MATCHASSETS_shadowMatrixFromLight(c.light, p, m);
    // Covers the elements not compared below, where an infinity or NaN from a division would
    // otherwise go unseen.
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(m[4], 0.0f);
    EXPECT_EQ(m[6], 0.0f);
    // Without slopes the shadow lies straight under the model, at its own x and z.
    EXPECT_EQ(m[12], p[0]);
    EXPECT_EQ(m[14], p[2]);
  }
}

}  // namespace
}  // namespace assetstest
