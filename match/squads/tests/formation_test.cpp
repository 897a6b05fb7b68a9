// Formations: the table and its fall-backs, the formation diagram, and the restart layouts of the
// formation places (kick-off circle, throw-in receivers and markers, shoot-out, kick-off pair).
#include "match/squads/formation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "match/tests/teams_fixture.h"

namespace {

using matchtest::P;
using matchtest::Teams;
using matchtest::TeamsTest;

FormationRow Row(const char* name, int32_t id, std::initializer_list<int32_t> codes) {
  FormationRow r{};
  std::strncpy(r.name, name, sizeof r.name - 1);
  r.id = id;
  int k = 0;
  for (int32_t c : codes) r.positions[k++] = c;
  return r;
}

class Formations : public ::testing::Test {
 protected:
  void TearDown() override { FormationCommon::Get()->Unload(); }
};

TEST_F(Formations, FindFallsBackToTheFirstRow) {
  FormationCommon* fc = FormationCommon::Get();
  EXPECT_EQ(fc->Find(1), nullptr);  // empty table
  const FormationRow rows[2] = {Row("4_4_2", 7, {0, 3, 4, 6, 7, 12, 14, 16, 18, 24, 26}),
                                Row("3_5_2", 9, {0, 4, 5, 6, 12, 14, 15, 16, 18, 24, 26})};
  fc->SetRows(rows, 2);
  EXPECT_EQ(fc->Find(9)->id, 9);
  EXPECT_EQ(fc->Find(42)->id, 7);
  EXPECT_EQ(fc->IndexOf(9), 1);
  EXPECT_EQ(fc->IndexOf(42), 0);
  EXPECT_EQ(fc->GetIdAt(1), 9);
  EXPECT_EQ(fc->GetIdAt(2), -1);

  // The line-up pass reads the slots of a formation from the table.
  int32_t slots[FORMATION_SLOTS];
  int32_t count = 0;
  ASSERT_TRUE(FORMATION_lineupSlots(9, slots, &count));
  EXPECT_EQ(count, 11);
  EXPECT_EQ(slots[2], 5);
  EXPECT_FALSE(FORMATION_lineupSlots(42, slots, &count));  // unknown: the line-up keeps its own slots

  std::vector<FormationRow> many(25, rows[0]);
  fc->SetRows(many.data(), 25);
  EXPECT_EQ(fc->Count(), FORMATION_MAX_ROWS);
}

// Points of the diagram at the depth of the deepest line.
int DeepestLine(const int32_t out[11][2]) {
  int lowest = 0, n = 0;
  for (int i = 1; i < 11; ++i) lowest = std::min(lowest, out[i][1]);
  for (int i = 1; i < 11; ++i) n += out[i][1] == lowest;
  return n;
}

TEST_F(Formations, DiagramPutsTheCentreBackWithTheSweeperOnlyIn1432) {
  // GK, SW, CB, RB, LB, then midfield and attack.
  const std::initializer_list<int32_t> codes = {0, 1, 5, 3, 7, 12, 14, 16, 18, 26, 29};
  const FormationRow rows[2] = {Row("1_4_3_2", 1, codes), Row("other", 2, codes)};
  FormationCommon::Get()->SetRows(rows, 2);
  int32_t out[11][2];
  ASSERT_TRUE(FormationCommon::Get()->ComputePositions(1, out));
  EXPECT_EQ(out[0][0], 0);
  EXPECT_EQ(out[0][1], 0);
  EXPECT_EQ(DeepestLine(out), 2);  // sweeper and centre back
  EXPECT_EQ(out[1][1], -1900);      // bucket 0 sits 200 below its line
  ASSERT_TRUE(FormationCommon::Get()->ComputePositions(2, out));
  EXPECT_EQ(DeepestLine(out), 1);  // the sweeper alone
}

TEST_F(Formations, DiagramSpreadsALineOfFourAcrossThePitch) {
  const FormationRow row = Row("4_4_2", 3, {0, 3, 4, 6, 7, 12, 14, 16, 18, 26, 28});
  FormationCommon::Get()->SetRows(&row, 1);
  int32_t out[11][2];
  ASSERT_TRUE(FormationCommon::Get()->ComputePositions(3, out));
  std::vector<int> back;
  for (int i = 1; i <= 4; ++i) back.push_back(out[i][0]);
  std::sort(back.begin(), back.end());
  EXPECT_EQ(back, (std::vector<int>{-1162, -387, 388, 1163}));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(out[i][1], -1700);  // no sweeper line: no offset
}

TEST_F(TeamsTest, KickOffMovesPlacesOutOfTheCentreCircle) {
  Teams().target[0][9] = {180.0f, 0.0f, -240.0f};  // 300 from the centre spot
  Teams().target[1][10] = {0.0f, 0.0f, 0.0f};      // on it: straight back into his half
  Teams().target[1][9] = {0.0f, 0.0f, 600.0f};     // outside: stays
  FormationBE::SetupForRestart(AI_GS_KICKOFF);
  const Vec3* a = FormationBE::GetSlot(0, 9);
  EXPECT_NEAR(std::hypot(a->x, a->z), 528.0f, 1e-3f);
  EXPECT_NEAR(a->x / a->z, 180.0f / -240.0f, 1e-5f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(1, 10)->z, 528.0f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(1, 9)->z, 600.0f);
  // Goalkeepers stand on their own goal line whatever the strategies say.
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 0)->z, -2640.0f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(1, 0)->z, 2640.0f);
}

TEST_F(TeamsTest, KickOffPairIsTheForwardsNearestTheCentre) {
  Teams().target[0][9] = {0.0f, 0.0f, -600.0f};
  Teams().target[0][10] = {0.0f, 0.0f, -700.0f};
  Teams().target[0][5] = {0.0f, 0.0f, -100.0f};  // a midfielder nearer still
  FormationBE::SetupForRestart(AI_GS_CORNER);     // plain strategy places
  AiPlayer *taker, *partner;
  FormationBE::FindKickOffPair(0, &taker, &partner);
  EXPECT_EQ(taker, P(0, 9));
  EXPECT_EQ(partner, P(0, 10));
  // Without forwards the nearest players take it.
  P(0, 9)->role = P(0, 10)->role = 16;
  FormationBE::FindKickOffPair(0, &taker, &partner);
  EXPECT_EQ(taker, P(0, 5));
  EXPECT_EQ(partner, P(0, 9));
}

TEST_F(TeamsTest, ThrowInOnTheNegativeTouchLine) {
  g_aiEngine.restartTeam = 0;
  g_aiEngine.restartSpot = {-1728.0f, 0.0f, 300.0f};
  // Four of team 0 near the spot (the nearest takes it), three of team 1 to mark them.
  Teams().target[0][5] = {-1500.0f, 0.0f, 310.0f};
  Teams().target[0][6] = {-1400.0f, 0.0f, 600.0f};
  Teams().target[0][7] = {-1400.0f, 0.0f, 0.0f};
  Teams().target[0][8] = {-1300.0f, 0.0f, 400.0f};
  Teams().target[1][5] = {-1300.0f, 0.0f, 700.0f};
  Teams().target[1][6] = {-1300.0f, 0.0f, 350.0f};
  Teams().target[1][7] = {-1300.0f, 0.0f, 100.0f};
  FormationBE::SetupForRestart(AI_GS_THROWIN);
  EXPECT_EQ(TEAM_get(0)->throwInTaker, P(0, 5));
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 5)->x, -1728.0f);
  // Team 0 attacks +z: receiver 1 is the highest, receiver 3 the lowest; receiver 2 stands 960 inside.
  EXPECT_EQ(FormationBE::GetRestartReceiver(0, 1), P(0, 6));
  EXPECT_EQ(FormationBE::GetRestartReceiver(0, 2), P(0, 8));
  EXPECT_EQ(FormationBE::GetRestartReceiver(0, 3), P(0, 7));
  const Vec3* r2 = FormationBE::GetSlot(0, 8);
  EXPECT_FLOAT_EQ(r2->x, -1728.0f + 960.0f);
  EXPECT_FLOAT_EQ(r2->z, 300.0f + 48.0f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 6)->z, 300.0f + 624.0f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 7)->z, 300.0f - 528.0f);
  // Team 1 (side 1): rank 1 is its highest player and marks receiver 1, 144 towards the goal team 0 attacks.
  EXPECT_EQ(TEAM_get(1)->throwInTaker, nullptr);
  EXPECT_EQ(FormationBE::GetRestartMarker(1, 1), P(1, 5));
  EXPECT_EQ(FormationBE::GetRestartMarker(1, 3), P(1, 7));
  const Vec3* r1 = FormationBE::GetSlot(0, 6);
  const Vec3* m1 = FormationBE::GetSlot(1, 5);
  EXPECT_NEAR(std::hypot(m1->x - r1->x, m1->z - r1->z), 144.0f, 1e-3f);
  EXPECT_GT(m1->z, r1->z);
}

TEST_F(TeamsTest, ThrowInReceiverBeyondTheGoalLineIsPulledIn) {
  g_aiEngine.restartTeam = 0;
  g_aiEngine.restartSpot = {1728.0f, 0.0f, 2400.0f};
  for (int i = 5; i <= 8; ++i) Teams().target[0][i] = {1500.0f, 0.0f, 2000.0f + 50.0f * i};
  FormationBE::SetupForRestart(AI_GS_THROWIN);
  AiPlayer* r1 = FormationBE::GetRestartReceiver(0, 1);
  ASSERT_NE(r1, nullptr);
  const Vec3* at = FormationBE::GetSlot(0, r1->index);
  // z 2400 + 624 lies 384 beyond the goal line: x moves 192 towards the centre, z is clamped.
  EXPECT_FLOAT_EQ(at->z, 2640.0f - 48.0f);
  EXPECT_FLOAT_EQ(at->x, 1728.0f - 288.0f - 192.0f);
}

TEST_F(TeamsTest, ShootOutGathersEverybodyNearTheCentre) {
  Teams().target[0][4] = {1000.0f, 0.0f, -1000.0f};
  FormationBE::SetupForRestart(AI_GS_SHOOTOUT_KICK);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 4)->x, 300.0f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 4)->z, -300.0f);
  EXPECT_FLOAT_EQ(FormationBE::GetSlot(0, 0)->z, 0.0f);
  // The shoot-out place is taken as it is, without the onside correction.
  Vec3 place;
  ASSERT_TRUE(FormationBE::GetPlayerPlace(AI_GS_SHOOTOUT_KICK, P(0, 4), &place));
  EXPECT_FLOAT_EQ(place.x, 300.0f);
}

TEST_F(TeamsTest, PenaltyKeepsOutfieldPlayersOutOfTheAreaAndOffTheKickersLine) {
  g_ballSim.livePos = {0.0f, 0.0f, 2640.0f - 576.0f};
  for (int t = 0; t < 2; ++t)
    for (int i = 1; i < 11; ++i) Teams().target[t][i] = {-900.0f + 180.0f * i, 0.0f, 2300.0f};
  FormationBE::SetupForRestart(AI_GS_PENALTY);
  const Vec3 spot{0.0f, 0.0f, 2640.0f - 576.0f};
  for (int t = 0; t < 2; ++t)
    for (int i = 1; i < 11; ++i) {
      const Vec3* p = FormationBE::GetSlot(t, i);
      const bool inArea = std::fabs(p->x) < 1072.0f && p->z > 2640.0f - 864.0f - 32.0f;
      EXPECT_FALSE(inArea) << t << "/" << i << " at " << p->x << "," << p->z;
      if (std::fabs(p->x) < 240.0f) {
        EXPECT_GE(std::hypot(p->x - spot.x, p->z - spot.z), 959.0f) << t << "/" << i;
      }
      EXPECT_GE(std::fabs(p->x), 96.0f) << t << "/" << i;  // nobody straight in front of the kicker
    }
}

}  // namespace
