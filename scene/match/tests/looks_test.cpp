// The appearance records: set up from the line-ups at match entry, the style setters, and the frame's
// check against the line-ups (sendings-off, substitutes).
#include <gtest/gtest.h>

#include <cstring>

#include "scene/match/tests/assets_fixture.h"

namespace assetstest {
namespace {

using matchtest::ScopedTunables;

class LooksTest : public AssetsTest {};

TEST_F(LooksTest, TheRecordsHoldTheLineUpsThenTheReferee) {
  ScopedTunables keys{{"HOME_KIT_YEAR", 2027}, {"AWAY_KIT_YEAR", 2027}};
  EnterMatch();
  const MatchRenderData& d = g_matchRenderData;
  EXPECT_EQ(d.activeRecords, 23);
  EXPECT_EQ(d.onPitch[0], 11);
  EXPECT_EQ(d.onPitch[1], 11);
  for (int32_t i = 0; i < 22; ++i) {
    const PlayerLook& look = d.looks[i];
    // Records run side by side in blocks of eleven: record 15 is side 1, index 4, and holds player
    // 100 * 2 + 4 = 204.
    const int32_t side = i / 11, k = i % 11;
    EXPECT_EQ(look.side, side);
    EXPECT_EQ(look.index, k);
    EXPECT_EQ(look.playerId, 100 * (side + 1) + k) << i;
    EXPECT_EQ(look.jerseyNumber, k + 1);
    // Index 0 is the goalkeeper of either side and wears the keeper kit; the other ten wear the
    // outfield kit.
    const int32_t kit = k == 0 ? (side == 0 ? KIT_HOME_KEEPER : KIT_AWAY_KEEPER) : (side == 0 ? KIT_HOME : KIT_AWAY);
    EXPECT_EQ(look.kitIndex, kit) << i;
    EXPECT_EQ(look.goalkeeperFlag, k == 0 ? 1 : 0);
    EXPECT_EQ(look.head[0], 7000 + k);
    EXPECT_EQ(look.visible, 1);
    EXPECT_STREQ(look.surname, "Surname");
    EXPECT_GE(look.random, 0.0f);
    EXPECT_LE(look.random, 1.0f);
  }
  // The captain (player 1 of each side) wears the captain variant.
  EXPECT_EQ(d.looks[1].captainVariant, 1);
  EXPECT_EQ(d.looks[2].plainVariant, 1);
  // The home kit's placements: back 2, front 1, name at 2, shorts number at 1.
  EXPECT_EQ(d.looks[3].backNumber, 2);
  // Placements count from 1 but the flags from 0, so a name at placement 2 sets nameShown[1], and
  // the shorts number at 1 sets shortsNumber[0].
  EXPECT_EQ(d.looks[3].nameShown[1], 1);
  EXPECT_EQ(d.looks[3].shortsNumber[0], 1);
  // Record 22 follows the two blocks of eleven and is the last one counted in activeRecords.
  const PlayerLook& referee = d.looks[22];
  EXPECT_EQ(referee.side, 2);
  EXPECT_EQ(referee.index, 0);
  EXPECT_STREQ(referee.fullName, "Ref");
  EXPECT_EQ(referee.kitIndex, KIT_OFFICIALS);
  EXPECT_EQ(referee.jerseyNumber, -1);
  EXPECT_EQ(referee.height, 178);
  EXPECT_FLOAT_EQ(referee.verticalScale, 1.0f);
  // The assistants take records 23 and 24 with one of the two variants each.
  for (int32_t i = 23; i < 25; ++i) {
    // The assistants are reached through the accessor because the block keeps them in a separate
    // member behind the 23 records, and activeRecords does not count them.
    const PlayerLook* a = MATCHASSETS_look(i);
    EXPECT_EQ(a->side, 2);
    EXPECT_EQ(a->assistantVariant[0] + a->assistantVariant[1], 1);
    EXPECT_EQ(a->head[0], -19);
  }
  EXPECT_STREQ(d.sides[0].name, "Home United");
  EXPECT_EQ(d.teamId[1], 2);
}

TEST_F(LooksTest, ALongTeamNameIsCutAndTerminated) {
  TEAMSHEET_get(0)->longName = std::string(100, 'x').c_str();
  TEAMSHEET_get(0)->players[4].fullName = std::string(90, 'y').c_str();
  EnterMatch();
  // 63 characters and the terminator fill the 64 bytes of the name; a longer copy would run into
  // the side's goals, which start at byte 64.
  EXPECT_EQ(std::strlen(g_matchRenderData.sides[0].name), 63u);
  EXPECT_EQ(std::strlen(g_matchRenderData.looks[4].fullName), 63u);
}

TEST_F(LooksTest, VerticalScaleFollowsHeightWithinItsLimits) {
  PlayerLook look{};
  // Ten centimetres above 178 add 0.064. At that rate 200 would give 1.1408 and 140 would give
  // 0.7568, so these two cases land on the limits 1.1 and 0.85.
  const struct {
    int32_t height;
    float scale;
  } cases[] = {{178, 1.0f}, {200, 1.1f}, {140, 0.85f}, {188, 1.064f}};
  for (const auto& c : cases) {
    look.height = c.height;
    MATCHASSETS_setPlayerScale(&look);
    EXPECT_NEAR(look.verticalScale, c.scale, 1e-5f) << c.height;
    EXPECT_EQ(look.horizontalScale[0], 1.0f);
  }
  ScopedTunables extremes{{"PLAYER_SCALE_USE_EXTREMES", 1}};
  // 178 would give a scale of 1.0, so the results below show that the switch ignores the record's
  // height and goes by the parity of its index.
  look.height = 178;
  look.index = 3;  // odd: 240 cm, capped
  MATCHASSETS_setPlayerScale(&look);
  EXPECT_NEAR(look.verticalScale, 1.1f, 1e-5f);
  look.index = 4;  // even: 140 cm, floored
  MATCHASSETS_setPlayerScale(&look);
  EXPECT_NEAR(look.verticalScale, 0.85f, 1e-5f);
}

TEST_F(LooksTest, CreatedFacesTakeTwentyEightSlotsInTurn) {
  TEAMSHEET_get(0)->players[5].face = "dna";
  EnterMatch();
  EXPECT_EQ(g_matchRenderData.looks[5].head[0], -999999);  // slot 0
  EXPECT_EQ(g_matchRenderData.looks[5].createdFace, 1);
  EXPECT_EQ(g_matchRenderData.looks[5].faceParamCount, 65);
  EXPECT_EQ(g_matchRenderData.looks[6].createdFace, 0);
  // Match entry used slot 0, so these 27 calls take slots 1 to 27, and the head id is the slot
  // less 999999. The next call finds the slots used up and starts again at 0, sharing its id with
  // the first face.
  for (int32_t n = 2; n <= 28; ++n) MATCHASSETS_setupLook(&g_matchRenderData.looks[5], false);
  EXPECT_EQ(g_matchRenderData.looks[5].head[0], 27 - 999999);
  MATCHASSETS_setupLook(&g_matchRenderData.looks[5], false);  // the 29th
  EXPECT_EQ(g_matchRenderData.looks[5].head[0], -999999);
}

TEST_F(LooksTest, StyleSetters) {
  PlayerLook look{};
  const PlayerLook before = look;
  MATCHASSETS_setAccessory(&look, 0, 9);
  MATCHASSETS_setAccessory(&look, 15, 9);
  // Kinds 0 and 15 lie just outside 1 to 14 and must leave the whole record untouched, byte for
  // byte.
  EXPECT_EQ(std::memcmp(&look, &before, sizeof look), 0);
  // The kinds do not map to slots in order, and some go to the face pieces instead of the
  // accessories. Each kind stores a different value, so a write to the wrong slot would be
  // noticed.
  const struct {
    int32_t kind;
    int32_t* slot;
  } slots[] = {{1, &look.accessories[5]}, {4, &look.accessories[11]}, {11, &look.facePieces[9]},
               {12, &look.facePieces[10]}, {13, &look.accessories[0]}, {14, &look.accessories[1]}};
  for (const auto& s : slots) {
    MATCHASSETS_setAccessory(&look, s.kind, 40 + s.kind);
    EXPECT_EQ(*s.slot, 40 + s.kind) << s.kind;
  }
  MATCHASSETS_setCollarStyle(&look, 2);
  // Style 2 raises two flags at once, hence the sum of 2.
  EXPECT_EQ(look.collarFlags[2] + look.collarFlags[3], 2);
  // A style without flags clears those of the style before it, yet its number is still stored as
  // the type.
  MATCHASSETS_setCollarStyle(&look, 9);
  int32_t set = 0;
  for (int32_t f : look.collarFlags) set += f;
  EXPECT_EQ(set, 0);
  EXPECT_EQ(look.collarType, 9);
  MATCHASSETS_setLegStyle(&look, 4);
  EXPECT_EQ(look.legFlags[2], 1);
  MATCHASSETS_setSleeves(&look, 3);
  EXPECT_EQ(look.captainVariant, 1);
  EXPECT_EQ(look.alwaysOne, 1);
  // Sleeve style 7 clears all three flags, so alwaysOne follows the style too, whatever its name
  // says.
  MATCHASSETS_setSleeves(&look, 7);
  EXPECT_EQ(look.captainVariant + look.plainVariant + look.alwaysOne, 0);
}

TEST_F(LooksTest, ARandomFaceNeverTakesARemainderByZero) {
  PlayerLook look{};
  look.faceParamCount = 65;
  for (int n = 0; n < 20; ++n) {
    MATCHASSETS_randomiseFace(&look, 1.0f);
    EXPECT_EQ(look.head[0], -999999);
    EXPECT_TRUE(look.faceBase >= 0 && look.faceBase < 4);
    // Piece 1 has a count of 0 and pieces 2..10 no row: piece 0 each time.
    for (int i = 1; i < 11; ++i) EXPECT_EQ(look.facePieces[i], 0) << i;
    // Bases run from 0 to 3, so the condition leaves out base 1 alone.
    if (look.faceBase % 3 != 1) {
      EXPECT_LT(look.facePieces[0], 3);
    }
    EXPECT_LT(look.faceParams[64], 1.0f);
  }
}

TEST_F(LooksTest, ASentOffPlayerIsHiddenOnceHisIndexPassesTheCount) {
  EnterMatch();
  // With ten players left, indices 0 to 9 remain valid: record 10 is hidden and marked as having
  // left, and record 9 stays as it was.
  TEAM_get(0)->playerCount = 10;
  MATCHASSETS_syncLineUps();
  EXPECT_EQ(g_matchRenderData.onPitch[0], 10);
  EXPECT_EQ(g_matchRenderData.looks[10].visible, 0);
  EXPECT_EQ(g_matchRenderData.looks[10].leftPitch, -1);
  EXPECT_EQ(g_matchRenderData.looks[9].visible, 1);
  EXPECT_EQ(g_matchRenderData.looks[9].leftPitch, 0);
}

TEST_F(LooksTest, ASubstituteInNoEntryRenumbersTheSideAndShowsWithinAFrame) {
  EnterMatch();
  // The records' order has drifted from the line-up's further down.
  g_matchRenderData.looks[8].index = 9;
  g_matchRenderData.looks[9].index = 8;
  // Player 101 goes off for 150: the first record checked finds its player nowhere.
  AiPlayer* p = TEAM_getPlayer(0, 1);
  p->playerId = 150;
  // The entry is fetched after the player's id has changed but while the sheet still lists the old
  // one. Both must then name 150, since the record takes its jersey number 19 from the sheet.
  TeamSheetPlayer* entry = p->Entry();
  ASSERT_NE(entry, nullptr);
  entry->playerId = 150;
  entry->jerseyNumber = 19;
  // State 3 lets the update compare the records with the line-ups; in state 9, used in the next
  // test, it leaves them alone.
  g_aiEngine.gameState = 3;
  MATCHASSETS_update();
  // The whole side is renumbered, which also undoes the swap of records 8 and 9.
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(g_matchRenderData.looks[i].index, i);
  EXPECT_EQ(g_matchRenderData.looks[1].playerId, 150);
  EXPECT_EQ(g_matchRenderData.looks[1].jerseyNumber, 19);
  EXPECT_EQ(g_matchRenderData.looks[1].drawnVisible, 1);
  EXPECT_EQ(MATCHASSETS_findLook(0, 150), 1);
  EXPECT_EQ(MATCHASSETS_findLook(1, 150), -1);
}

TEST_F(LooksTest, OpenPlayLeavesTheRecordsAlone) {
  EnterMatch();
  TEAM_getPlayer(1, 4)->playerId = 777;
  g_aiEngine.gameState = 9;
  MATCHASSETS_update();
  EXPECT_EQ(g_matchRenderData.looks[15].playerId, 204);
}

TEST_F(LooksTest, PosingGoesThroughTheHookAndClearsTheFrameFlags) {
  EnterMatch();
  // A static can be used in the lambda without a capture, so the lambda still converts to a plain
  // function pointer.
  static int32_t posed = -1;
  MATCHASSETS_setPoseHook([](int32_t record, void*, int32_t) { posed = record; });
  g_matchRenderData.looks[7].frameFlags[2] = 1;
  MATCHASSETS_poseLook(7, nullptr, 1);
  EXPECT_EQ(posed, 7);
  EXPECT_EQ(g_matchRenderData.looks[7].frameFlags[2], 0);
  // The hook is taken back so that it does not stay set for the tests that follow.
  MATCHASSETS_setPoseHook(nullptr);
}

}  // namespace
}  // namespace assetstest
