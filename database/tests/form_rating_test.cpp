// The player form rating after a match: the goalkeeper's and the outfield score, the half-length
// factor, and the level lists (which must rise strictly).
#include <gtest/gtest.h>

#include "database/match_squads.h"
#include "database/tests/gamedb_fixture.h"
#include "foundation/tunables/mirelin.h"

namespace {

Mirelin& Tunables() {
  dbtest::EnsureDefaultHeap();
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  return db;
}

DB::FormStats Keeper(int saves, int conceded, int flag) {
  DB::FormStats s;
  s.slot = 0;
  s.started = true;
  s.halfSeconds = 360;  // 6 minutes: factor 1.0
  s.stat[11] = saves;
  s.stat[12] = conceded;
  s.sheetFlag = flag;
  return s;
}

TEST(FormRating, GoalkeeperScore) {
  // 25 + 4 x 12 + 20 (more than 10) + 20 (nothing conceded), and 20 more for a sheet flag of 0.
  EXPECT_EQ(DB::GetPlayerFormScore(Keeper(12, 0, 1)), 113);
  EXPECT_EQ(DB::GetPlayerFormScore(Keeper(12, 0, 0)), 133);
  // Four goals conceded and nothing saved: 25 - 20, never below 1.
  EXPECT_EQ(DB::GetPlayerFormScore(Keeper(0, 4, 1)), 5);
  EXPECT_EQ(DB::GetPlayerFormScore(Keeper(0, 9, 1)), 1);
  // Two-minute halves double the saves: 25 + 4 x 24 + 20 + 20.
  DB::FormStats shortHalf = Keeper(12, 0, 1);
  shortHalf.halfSeconds = 120;
  EXPECT_EQ(DB::GetPlayerFormScore(shortHalf), 161);
  // Halves outside 2..10 minutes take the nearest factor.
  shortHalf.halfSeconds = 30;
  EXPECT_EQ(DB::GetPlayerFormScore(shortHalf), 161);
}

TEST(FormRating, OutfieldScoreStaysPositiveAndRewardsPlay) {
  DB::FormStats idle;
  idle.slot = 17;
  idle.started = true;
  idle.minutes = 90;
  idle.sheetFlag = 1;
  idle.stat[3] = 5;  // beyond the table of four: -250
  EXPECT_EQ(DB::GetPlayerFormScore(idle), 1);
  DB::FormStats busy = idle;
  busy.stat[3] = 0;
  busy.minutes = 20;
  busy.stat[9] = 4;  // 3 each
  const int base = DB::GetPlayerFormScore(busy);
  busy.stat[9] = 5;
  EXPECT_EQ(DB::GetPlayerFormScore(busy), base + 3);
  // Statistics beyond their tables are read as the tables' last entries, never past them.
  busy.stat[7] = 9;
  busy.stat[8] = 40;
  EXPECT_GE(DB::GetPlayerFormScore(busy), 1);
}

TEST(FormRating, LevelsFromTheLists) {
  Mirelin& t = Tunables();
  // No list: every element -1, so the top level.
  t.Remove("PLAYER/GOALIE_FORM_");
  EXPECT_FLOAT_EQ(DB::GetPlayerFormRating(Keeper(12, 0, 1)), 5.0f);
  // 113 lies between 100 and 150, the third band: level 30 + 13 x 10 / 50 = 32.
  t.SetString("PLAYER/GOALIE_FORM_", "50,100,150,200,250,300,350,400,450");
  EXPECT_FLOAT_EQ(DB::GetPlayerFormRating(Keeper(12, 0, 1)), 1.6f);
  // The lowest band starts from 0: a score of 5 is level 10 + 5 x 10 / 50 = 11.
  EXPECT_FLOAT_EQ(DB::GetPlayerFormRating(Keeper(0, 4, 1)), 0.55f);
  // A list that does not rise strictly is refused and read as absent.
  t.SetString("PLAYER/GOALIE_FORM_", "50,100,100,200,250,300,350,400,450");
  EXPECT_FLOAT_EQ(DB::GetPlayerFormRating(Keeper(12, 0, 1)), 5.0f);
  t.SetString("PLAYER/GOALIE_FORM_", "0,100,150,200,250,300,350,400,450");
  EXPECT_FLOAT_EQ(DB::GetPlayerFormRating(Keeper(12, 0, 1)), 5.0f);
  t.Remove("PLAYER/GOALIE_FORM_");
}

}  // namespace
