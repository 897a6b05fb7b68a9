// The scene binding table against the indices the scene files rely on: every fixed index names what it
// must, the data entries land on the render data's own fields, and the person blocks repeat one layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"

namespace {

// Gives the byte offset of a field in the render data block, cast to int32_t because the table's
// offsets are signed and use -1 for entries that are not data. Nested and indexed designators such
// as beachBalls[3][16] work too, so a row can point inside an array without a hand-computed
// number.
#define AT(f) static_cast<int32_t>(offsetof(MatchRenderData, f))

// One expected row of the table. The offset is compared for every kind, so a row that is not a
// data entry must carry -1 here to match.
struct Fixed {
  int32_t index;
  SceneBindingKind kind;
  const char* name;  // null: any name
  int32_t offset;    // -1: not a data entry
};

TEST(SceneBindings, EveryIndexTheScenesRelyOnNamesWhatItMust) {
  // The second goal end starts one whole GoalEnd after the first, so the rows below can check the
  // same inner offsets (0, 96 and 100) in both records.
  const int32_t kGoal = AT(goalEnds), kGoal2 = kGoal + static_cast<int32_t>(sizeof(GoalEnd));
  // Indices do not run in step with offsets: 45, 41 and 37 are expected at bytes 0, 16 and 32 of
  // crowdFrameCodes. An offset therefore cannot be worked out from a neighbouring index, and each
  // new row needs its own.
  const Fixed cases[] = {
      // The render manager's switches, in the block in the order 5, 6, 9, 10, 7, 8.
      {5, SCENEBINDING_DATA, "RMCONFIG_DATA/PITCH_DETAIL_RENDER", AT(renderSwitches) + 0},
      {6, SCENEBINDING_DATA, "RMCONFIG_DATA/PITCH_SHADOW_RENDER", AT(renderSwitches) + 4},
      {9, SCENEBINDING_DATA, "RMCONFIG_DATA/TRACK_RENDER", AT(renderSwitches) + 8},
      {10, SCENEBINDING_DATA, "RMCONFIG_DATA/CROWD_NETS_RENDER", AT(renderSwitches) + 12},
      {7, SCENEBINDING_DATA, "RMCONFIG_DATA/CROWD_RENDER", AT(renderSwitches) + 16},
      {8, SCENEBINDING_DATA, "RMCONFIG_DATA/SIDELINE_ELEMENT_RENDER", AT(renderSwitches) + 20},
      {4, SCENEBINDING_DATA, nullptr, AT(openAir)},
      {11, SCENEBINDING_DATA, nullptr, AT(stadiumModel)},
      {17, SCENEBINDING_DATA, nullptr, AT(stadiumVariantCodes)},
      {20, SCENEBINDING_DATA, nullptr, AT(stadiumVariantCodes) + 12},
      {21, SCENEBINDING_DATA, nullptr, AT(stadiumVariantAdvance)},
      {22, SCENEBINDING_DATA, nullptr, AT(teamId)},
      {25, SCENEBINDING_DATA, nullptr, AT(randomBit) + 4},
      {32, SCENEBINDING_DATA, nullptr, AT(cornerFlags)},
      {45, SCENEBINDING_DATA, nullptr, AT(crowdFrameCodes)},
      {41, SCENEBINDING_DATA, nullptr, AT(crowdFrameCodes) + 16},
      {37, SCENEBINDING_DATA, nullptr, AT(crowdFrameCodes) + 32},
      {52, SCENEBINDING_DATA, nullptr, AT(crowdFrameCodes) + 60},
      {55, SCENEBINDING_DATA, nullptr, AT(crowdTeamIds)},
      {56, SCENEBINDING_DATA, nullptr, AT(crowdTeamIds) + 12},
      {57, SCENEBINDING_DATA, nullptr, AT(pitchLayout)},
      {58, SCENEBINDING_DATA, nullptr, AT(pitchLayoutFlag)},
      {61, SCENEBINDING_DATA, nullptr, AT(pitchWear)},
      {62, SCENEBINDING_DATA, nullptr, AT(stadiumView)},
      {63, SCENEBINDING_DATA, nullptr, AT(pitchMatrix)},
      {64, SCENEBINDING_DATA, nullptr, AT(ballMatrix)},
      {69, SCENEBINDING_DATA, nullptr, AT(ballShadowMatrices) + 3 * 64},
      {91, SCENEBINDING_DATA, nullptr, kGoal},
      {92, SCENEBINDING_DATA, nullptr, kGoal + 100},
      {93, SCENEBINDING_DATA, nullptr, kGoal + 96},
      {96, SCENEBINDING_DATA, nullptr, kGoal2},
      {97, SCENEBINDING_DATA, nullptr, kGoal2 + 100},
      {99, SCENEBINDING_DATA, nullptr, kGoal2 + 96},
      {101, SCENEBINDING_DATA, nullptr, AT(cornerFlagRecords)},
      {104, SCENEBINDING_DATA, nullptr, AT(cornerFlagRecords) + 3 * 96},
      {105, SCENEBINDING_DATA, nullptr, AT(cornerFlagRecords) + 80},
      {108, SCENEBINDING_DATA, nullptr, AT(cornerFlagRecords) + 3 * 96 + 80},
      {169, SCENEBINDING_DATA, nullptr, AT(flagsShared)},
      {183, SCENEBINDING_DATA, nullptr, AT(shared.levelOfDetail)},
      {191, SCENEBINDING_DATA, nullptr, AT(shared.levelOfDetail) + 14 * 4},
      {195, SCENEBINDING_DATA, nullptr, AT(shared.levelOfDetail) + 8 * 4},
      {280, SCENEBINDING_DATA, nullptr, AT(kits[KIT_HOME_KEEPER].teamId)},
      {281, SCENEBINDING_DATA, nullptr, AT(kits[KIT_HOME].teamId)},
      {285, SCENEBINDING_DATA, nullptr, AT(kits[KIT_OFFICIALS].teamId)},
      {310, SCENEBINDING_DATA, nullptr, AT(kits[KIT_HOME_KEEPER].shortsNumberColourId)},
      {274, SCENEBINDING_DATA, nullptr, AT(kits[KIT_HOME].teamIdCopy)},
      {277, SCENEBINDING_DATA, nullptr, AT(kits[KIT_AWAY].side)},
      {1927, SCENEBINDING_DATA, nullptr, AT(beachBalls)},
      {1934, SCENEBINDING_DATA, nullptr, AT(beachBalls[3][16])},
      {1937, SCENEBINDING_DATA, nullptr, AT(confetti)},
      {1940, SCENEBINDING_DATA, nullptr, AT(streamers) + 4},
      // Callbacks of the render modules.
      {171, SCENEBINDING_CALLBACK, "SmallFlags_initInstance", -1},
      {173, SCENEBINDING_CALLBACK, "EFFECTS_sceneLoad", -1},
      {216, SCENEBINDING_CALLBACK, "RMNet_init", -1},
      {219, SCENEBINDING_CALLBACK, "Shadows_initBatch", -1},
      {222, SCENEBINDING_CALLBACK, "RMGrass_init", -1},
      {225, SCENEBINDING_CALLBACK, "RMRain_bind", -1},
      {228, SCENEBINDING_CALLBACK, "STADIUM_initHook", -1},
      {229, SCENEBINDING_CALLBACK, "STADIUM_update", -1},
      {231, SCENEBINDING_CALLBACK, "STADIUM_initPitchDetail", -1},
      {234, SCENEBINDING_CALLBACK, "STADIUM_hideInstance", -1},
      {235, SCENEBINDING_CALLBACK, "STADIUM_hideInstance", -1},
      {237, SCENEBINDING_CALLBACK, "CORNERFLAGS_init", -1},
      {238, SCENEBINDING_CALLBACK, "CORNERFLAGS_update", -1},
      {250, SCENEBINDING_CALLBACK, "BALL_registerHighlightEvent", -1},
      {251, SCENEBINDING_CALLBACK, "BALL_updateLighting", -1},
      {1917, SCENEBINDING_CALLBACK, "SceneFx_applyFog", -1},
      {1918, SCENEBINDING_CALLBACK, "SceneFx_reapplyFog", -1},
      {1919, SCENEBINDING_CALLBACK, "GiantFlag_init", -1},
      {1921, SCENEBINDING_CALLBACK, "GiantFlag_update", -1},
      {1924, SCENEBINDING_CALLBACK, "BEACHBALL_sceneLoad", -1},
      {1926, SCENEBINDING_CALLBACK, "BEACHBALL_update", -1},
      {1941, SCENEBINDING_CALLBACK, "RMNet_applyAlphaTest", -1},
      {1942, SCENEBINDING_CALLBACK, "RMNet_applyAlphaTest", -1},
      // The advertising boards' handles, the spare words and the gap.
      {1903, SCENEBINDING_MODULE, nullptr, -1},
      {1906, SCENEBINDING_MODULE, nullptr, -1},
      {1907, SCENEBINDING_SPARE, nullptr, -1},
      {1912, SCENEBINDING_SPARE, nullptr, -1},
      {1913, SCENEBINDING_EMPTY, "", -1},
      {1916, SCENEBINDING_EMPTY, "", -1},
  };
  for (const Fixed& c : cases) {
    const SceneBinding& b = SCENEBINDING_get(c.index);
    // Proves that the entry handed back is the one asked for, before its other fields are trusted.
    EXPECT_EQ(b.index, c.index);
    EXPECT_EQ(b.kind, c.kind) << c.index;
    // A null name has to be skipped, since EXPECT_STREQ fails when just one of its two strings is
    // null.
    if (c.name) {
      EXPECT_STREQ(b.name, c.name) << c.index;
    }
    EXPECT_EQ(b.offset, c.offset) << c.index << " " << b.name;
    // A data entry resolves to the start of the global block plus its offset, so index 6 must give
    // the address 4 bytes into renderSwitches. Every other kind must give null, so that a
    // callback's or module's index is never taken for storage.
    if (c.kind == SCENEBINDING_DATA)
      EXPECT_EQ(SCENEBINDING_dataAddress(c.index), reinterpret_cast<uint8_t*>(&g_matchRenderData) + c.offset);
    else
      EXPECT_EQ(SCENEBINDING_dataAddress(c.index), nullptr) << c.index;
  }
}

TEST(SceneBindings, PersonFieldsRepeatOneLayoutForTheTwentyThreeRecords) {
  // Field 0 is the world matrix, 2 the first shadow matrix; 48..59 the accessories; 62 the face
  // parameters.
  const struct {
    // The field's number within one person's run of indices, and the byte offset in PlayerLook it
    // must map to.
    int32_t field, offset;
  } fields[] = {{0, static_cast<int32_t>(offsetof(PlayerLook, world))},
                {2, static_cast<int32_t>(offsetof(PlayerLook, shadowMatrices))},
                {6, static_cast<int32_t>(offsetof(PlayerLook, shadowLight))},
                {46, static_cast<int32_t>(offsetof(PlayerLook, lookMode))},
                {48, static_cast<int32_t>(offsetof(PlayerLook, accessories))},
                {60, static_cast<int32_t>(offsetof(PlayerLook, position))},
                {61, static_cast<int32_t>(offsetof(PlayerLook, faceParams))}};
  for (const auto& f : fields) EXPECT_EQ(SCENEBINDING_lookFieldOffset(f.field), f.offset) << f.field;
  // The first, middle and last of the 23 records: a wrong stride in either the indices or the
  // memory shows up at 11 or 22 even when record 0 is right.
  for (int32_t r : {0, 11, 22}) {
    for (const auto& f : fields) {
      // Person entries are laid out record by record, so a field's index is the first person
      // index, plus one full run of fields for each earlier record, plus the field's number.
      const int32_t index = SCENEBINDING_LOOK_FIRST + SCENEBINDING_LOOK_FIELDS * r + f.field;
      EXPECT_EQ(SCENEBINDING_dataAddress(index), reinterpret_cast<uint8_t*>(MATCHASSETS_look(r)) + f.offset) << index;
      // Person entries are named by record and byte offset, so a field 64 bytes into record 11
      // would be "look11+64". Looking that name up must lead back to the same index; moving a
      // field in PlayerLook changes its name as well as its address.
      const std::string name = "look" + std::to_string(r) + "+" + std::to_string(f.offset);
      EXPECT_EQ(SCENEBINDING_find(name.c_str()), index);
    }
  }
  // The person block must end exactly where the advertising boards' handles begin, at 1903. Adding
  // a field or a record moves this sum and would shift every fixed index after it.
  EXPECT_EQ(SCENEBINDING_LOOK_FIRST + SCENEBINDING_LOOK_FIELDS * SCENEBINDING_LOOK_RECORDS, 1903);
}

TEST(SceneBindings, EveryDataEntryLiesInsideTheBlockAndOutsideIsOpen) {
  // Walks the whole table, not just the fixed rows, and requires each entry's stored index to
  // equal its position.
  for (int32_t i = 0; i < SCENEBINDING_COUNT; ++i) {
    const SceneBinding& b = SCENEBINDING_get(i);
    EXPECT_EQ(b.index, i);
    if (b.kind == SCENEBINDING_DATA) {
      EXPECT_GE(b.offset, 0) << i;
      // Leaves room for at least one 4-byte word, so the highest offset accepted is
      // MATCHRENDER_SIZE - 4. The table's entries carry no length here, so for a matrix only the
      // first word is covered.
      EXPECT_LE(b.offset + 4, MATCHRENDER_SIZE) << i;
    }
    // Open and empty entries may go without a name; data, callback, module and spare entries may
    // not.
    if (b.kind != SCENEBINDING_OPEN && b.kind != SCENEBINDING_EMPTY) {
      EXPECT_NE(b.name[0], 0) << i;
    }
  }
  // Indices outside the table answer with an open entry instead of reading past the array: one
  // below the start, the one after 1942, and one far beyond.
  for (int32_t i : {-1, 1943, 100000}) EXPECT_EQ(SCENEBINDING_get(i).kind, SCENEBINDING_OPEN);
  EXPECT_EQ(SCENEBINDING_find("STADIUM_initHook"), 228);
  EXPECT_EQ(SCENEBINDING_find("nothing of the kind"), -1);
  // The gap entries such as 1913 have an empty name themselves, so a plain string comparison would
  // find one of them; an empty name has to be refused explicitly.
  EXPECT_EQ(SCENEBINDING_find(""), -1);
}

}  // namespace

#undef AT
