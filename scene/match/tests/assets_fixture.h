// The match assets' tests: two teams of eleven (the match's teams fixture) and a small game and meta
// database: teams 1 and 2 (asset ids 101 and 121, twenty apart), team 1318 (a national score style),
// kits of 2027, the generic goalkeeper kit 5001, the referee kits, four colours and one stadium.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "database/holders.h"
#include "database/match_squads.h"
#include "database/tests/gamedb_fixture.h"
#include "match/core/event_bus.h"
#include "match/determinism/random.h"
#include "match/tests/teams_fixture.h"
#include "scene/match/assets_links.h"
#include "scene/match/match_assets.h"
#include "testkit/db_writer.h"

namespace assetstest {

// The meta database opened through its holder, as the game database fixture does it.
class MetaDbFile {
 public:
  // Writes the image to a temporary file of its own and opens the shared meta database on it. The
  // ASSERT macros return from this function alone, so a caller must check for fatal failures
  // itself.
  void Open(const std::vector<uint8_t>& image) {
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/metadbXXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable copy ending in a zero
    // byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    // If the directory from the environment cannot be used, one more attempt is made in /tmp. The
    // name is rebuilt from a fresh pattern for it.
    if (fd < 0) {
      pattern = "/tmp/metadbXXXXXX";
      name.assign(pattern.begin(), pattern.end());
      name.push_back(0);
      fd = mkstemp(name.data());
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    close(fd);
    path_ = name.data();
    DB::GetMetaDatabase().SetPath(path_.c_str());
    if (!DB::GetMetaDatabase().IsOpen()) DB::GetMetaDatabase().Open(0, 0x80000, -1);
    ASSERT_NE(DB::GetMetaDatabase().GetInterface(), nullptr);
  }
  // Closes the database before removing its file. The path is empty if Open never got as far as
  // storing it, and then there is nothing to remove.
  ~MetaDbFile() {
    DB::GetMetaDatabase().Close();
    if (!path_.empty()) unlink(path_.c_str());
  }

 private:
  std::string path_;
};

// Rows are positional: three plain columns and the 18 packed ones make 21 values, so a column
// added to the list needs a value at the same place in every row.
inline testkit::DbTable KitsTable() {
  testkit::DbTable kits("teamkits");
  kits.Int("teamid").Int("kittype").Int("year");
  const char* packed[] = {"jerseycolor1", "jerseycolor2", "jerseycolor3", "namecolor", "shortcolor1", "shortcolor2",
                          "shortcolor3", "sockcolor1", "sockcolor2", "collargeometry", "numberplacementfront",
                          "numberplacementback", "nameplacement", "shortnumberplacement", "wrinkle",
                          "jerseynumbercolorid", "shortsnumbercolorid", "shortsnumberhotspotid"};
  for (const char* c : packed) kits.Packed(c, 0, 999);
  // team, type, year, jersey 1-3, name, shorts 1-3, socks 1-2, collar, front, back, name placement,
  // shorts placement, wrinkle, jersey number colour, shorts number colour, hotspot
  kits.Row({101, 0, 2027, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 1, 2, 2, 1, 4, 25, 30, 2});
  // The jersey to sock colours run 5 to 13, 20 to 28 and 40 to 48 in the first three rows, so a
  // value read from the wrong kit or column shows up as a different number.
  kits.Row({121, 1, 2027, 20, 21, 22, 23, 24, 25, 26, 27, 28, 2, 0, 1, 1, 2, 5, 50, 52, 1});
  kits.Row({121, 0, 2027, 40, 41, 42, 43, 44, 45, 46, 47, 48, 4, 1, 1, 0, 0, 6, 1, 2, 0});
  // The generic goalkeeper kit of both teams (101 and 121 both give 5001).
  kits.Row({5001, 2, 0, 60, 60, 60, 44, 60, 60, 60, 60, 60, 1, 0, 0, 0, 0, 0, 0, 5, 0});
  // The four referee rows differ in their id alone.
  for (int ref = 6009; ref <= 6012; ++ref) kits.Row({ref, 5, 0, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  return kits;
}

inline std::vector<uint8_t> GameImage() {
  testkit::DbTable teams("teams");
  teams.Int("teamid").Packed("assetid", 0, 9999).Packed("zorvantazoneid", 0, 9);
  // Teams 1 and 2 have asset ids that differ from their team ids. The kit rows are keyed by 101
  // and 121, so a search with the plain team id finds no kit.
  teams.Row({1, 101, 3}).Row({2, 121, 2}).Row({1318, 1318, 5});
  testkit::DbTable colours("coloridtorgb");
  colours.Int("colorid").Int("red").Int("green").Int("blue");
  // Colour 2 has a red of 300, more than a byte holds, and the ids jump from 3 to 64, leaving a
  // gap in the table.
  colours.Row({1, 255, 0, 0}).Row({2, 300, 0, 0}).Row({3, 1, 2, 3}).Row({64, 0, 0, 255});
  testkit::DbTable stadiums("stadiums");
  stadiums.Int("stadiumid").Packed("shadowleft", 0, 99).Packed("shadowright", 0, 99).Packed("localizationcode", 0, 9)
      .Packed("pitchtype", 0, 9).Packed("hasretractableroof", 0, 1);
  stadiums.Row({1, 7, 9, 0, 1, 0}).Row({2, 7, 9, 1, 7, 1});
  return testkit::DbImageWriter().Add(teams).Add(KitsTable()).Add(colours).Add(stadiums).Build();
}

inline std::vector<uint8_t> MetaImage() {
  testkit::DbTable models("stadiummodelmap");
  models.Int("id").Packed("clearday", 0, 999).Packed("overcastday", 0, 999).Packed("clearnight", 0, 999)
      .Packed("sunset", 0, 999);
  // The tens digit is the stadium and the units digit the column: 23 is stadium 2 on a clear
  // night.
  models.Row({1, 11, 12, 13, 14}).Row({2, 21, 22, 23, 24});
  testkit::DbTable effects("teameffectsassetmap");
  effects.Int("teamid").Packed("assetindex", 0, 21);
  effects.Row({1, 4}).Row({2, 9});
  testkit::DbTable pieces("facialpiecescount");
  pieces.Int("featureindex").Int("skintone").Packed("count", 0, 255);
  // Feature 1 has a row with a count of zero, which is a different case from a feature with no row
  // at all.
  pieces.Row({0, 1, 3}).Row({1, 1, 0});
  return testkit::DbImageWriter().Add(models).Add(effects).Add(pieces).Build();
}

// Base for tests that need both databases, two filled team sheets and the asset module's shared
// state reset.
class AssetsTest : public matchtest::TeamsTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    matchtest::TeamsTest::SetUp();
    // A fatal failure inside Open ends only Open; the wrapper stops the set-up here as well.
    ASSERT_NO_FATAL_FAILURE(game_.Open(GameImage()));
    ASSERT_NO_FATAL_FAILURE(meta_.Open(MetaImage()));
    for (int side = 0; side < 2; ++side) {
      TeamSheet* sheet = TEAMSHEET_get(side);
      // Sides 0 and 1 become teams 1 and 2, matching the rows in both databases; the captains are
      // 101 and 201.
      sheet->teamId = side + 1;
      sheet->longName = side == 0 ? "Home United" : "Away Rovers";
      sheet->captain = 100 * (side + 1) + 1;
      for (int i = 0; i < 11; ++i) {
        TeamSheetPlayer& e = sheet->players[i];
        e.jerseyNumber = i + 1;
        e.surname = "Surname";
        e.fullName = "Full Name";
        e.face = "";
        // Both sides get the same asset ids, 7000 to 7010, so these do not tell the teams apart.
        e.assetId = 7000 + i;
      }
    }
    // Links, hook, face slots and events live outside the fixture, so whatever an earlier test
    // left there is cleared before each test.
    MATCHASSETS_setLinks(nullptr);
    MATCHASSETS_setPoseHook(nullptr);
    MATCHASSETS_resetFaceSlots();
    MATCHEVENT_clearAll();
    DB::GetMatchDataProvider()->SetHost(nullptr);
  }
  void TearDown() override {
    // Links and the data host are dropped before the base fixture tears down, so nothing a test
    // installed stays registered past it.
    MATCHASSETS_setLinks(nullptr);
    MATCHEVENT_clearAll();
    DB::GetMatchDataProvider()->SetHost(nullptr);
    matchtest::TeamsTest::TearDown();
  }
  // Both set-up passes, as the match entry runs them.
  static void EnterMatch() {
    // SetUp does not run these passes, so a test can change the sheets or links before calling
    // them.
    MATCHASSETS_loadColourTable();
    MATCHASSETS_setupTeams();
    MATCHASSETS_setupMatch();
  }

  // Members are destroyed after TearDown, in reverse order, so both databases stay open throughout
  // it and the meta database closes first.
  dbtest::GameDbFile game_;
  MetaDbFile meta_;
};

}  // namespace assetstest
