// Restarts: the zones of the pitch, the set play a restart takes, its steps turned into pitch positions,
// the pairing of players with steps (takers first, the rest by the least distance), the actions they
// start, and each team's action states for a new game state.
#include "ai/actions/interface.h"
#include "match/setpieces/restart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "match/rules/rules.h"
#include "match/tests/teams_fixture.h"
#include "testkit/setplay_writer.h"

namespace {

using matchtest::P;
using matchtest::Teams;
using matchtest::TeamsTest;
using testkit::SetPlayDef;
using testkit::SetPlayRoleDef;
using testkit::SetPlayStepDef;

constexpr float W = 1728.0f, L = 2640.0f;

SetPlayStepDef Step(int side, int order, float x, float z, int kind = 0) {
  SetPlayStepDef s;
  s.side = side;
  s.order = order;
  s.kind = kind;
  s.keys.push_back({x, z});
  s.keys.push_back({x + 10.0f, z});
  return s;
}

// A routine for the +x, +z corner of the pitch: a taker role (lead and lay-off), a flagged player, plain
// attackers spread in front of goal and a defending role of a wall and markers.
SetPlayDef Routine(int kind, int attackers = 8) {
  SetPlayDef d;
  d.kind = kind;
  d.spotX = 300.0f;
  d.spotZ = 1700.0f;
  SetPlayRoleDef takers;
  takers.id = ROLEKIND_TAKER;
  takers.steps.push_back(Step(0, 0, W - 20.0f, L - 20.0f));  // lead
  takers.steps.push_back(Step(0, 1, W - 300.0f, L - 200.0f));  // lay-off
  d.roles.push_back(takers);
  SetPlayRoleDef flagged;
  flagged.id = ROLEKIND_FLAGGED;
  flagged.steps.push_back(Step(0, 2, 0.0f, L - 400.0f));
  d.roles.push_back(flagged);
  SetPlayRoleDef plain;
  plain.id = 5;
  for (int i = 0; i < attackers; ++i) plain.steps.push_back(Step(0, 3 + i, -800.0f + 200.0f * i, L - 600.0f, 2));
  d.roles.push_back(plain);
  SetPlayRoleDef wall;
  wall.id = ROLEKIND_WALL;
  for (int i = 0; i < 3; ++i) wall.steps.push_back(Step(1, i, -100.0f + 100.0f * i, L - 900.0f, 3));
  d.roles.push_back(wall);
  SetPlayRoleDef markers;
  markers.id = 6;
  for (int i = 0; i < 7; ++i) markers.steps.push_back(Step(1, 3 + i, -700.0f + 200.0f * i, L - 500.0f));
  d.roles.push_back(markers);
  return d;
}

class Restarts : public TeamsTest {
 protected:
  void SetUp() override {
    TeamsTest::SetUp();
    // Attackers of team 0 in the +z half, defenders of team 1 near their goal.
    for (int i = 1; i < 11; ++i) {
      Teams().target[0][i] = {-900.0f + 180.0f * i, 0.0f, 1200.0f + 50.0f * i};
      Teams().target[1][i] = {-900.0f + 180.0f * i, 0.0f, 2000.0f};
    }
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 11; ++i) AiPlayer::PlaceAt(P(t, i), &Teams().target[t][i]);
    FormationBE::SetupForRestart(AI_GS_CORNER);
  }

  // Loads a library with the routine under every corner id and as the direct free kick of zone 8.
  void LoadLibrary(const SetPlayDef& corner, const SetPlayDef& freeKick) {
    testkit::SetPlayLibraryWriter w;
    for (int n : {0, 1, 2, 3, 0x20, 0x21, 0x22, 0x23}) w.add(0, n, 0, corner);
    w.add(1, 0, 8, freeKick);
    index_ = w.index();
    archive_ = w.archive();
    ASSERT_TRUE(SETPLAY_loadLibrary(index_.data(), index_.size(), archive_.data(), archive_.size()));
  }

  // Builds, pairs and starts a routine parsed straight from its file.
  void Run(const SetPlayDef& def, const Vec3& spot, int restartTeam = 0) {
    file_ = testkit::writeSetPlay(def);
    SetPlay* sp = SETPLAY_parse(file_.data(), file_.size());
    ASSERT_NE(sp, nullptr);
    g_aiEngine.restartTeam = restartTeam;
    RESTART_buildRoles(sp, &spot);
    RESTART_assignRoles(restartTeam);
    RESTART_startRoles();
  }

  static const SetPlayRole* RoleOf(const AiPlayer* p) {
    const RestartStep* s = RESTART_getPlayerSlot(p);
    return s ? s->role : nullptr;
  }
  static bool IsLayOff(const AiPlayer* p) {
    const RestartStep* s = RESTART_getPlayerSlot(p);
    return s && s->role->id == ROLEKIND_TAKER && s->role->steps[0] != s->step;
  }

  std::vector<uint8_t> index_, archive_, file_;
};

// The set-up's orderings: ascending keys, and a record without its player or step equal to any other.
TEST(RestartOrderings, CompareByKeyAndTreatMissingRecordsAsEqual) {
  AiPlayer seven{}, three{};
  seven.index = 7;
  three.index = 3;
  const RestartAssignment a{&seven, nullptr}, b{&three, nullptr}, none{nullptr, nullptr};
  EXPECT_EQ(RESTART_comparePairings(&a, &b), 1);
  EXPECT_EQ(RESTART_comparePairings(&b, &a), -1);
  EXPECT_EQ(RESTART_comparePairings(&a, &a), 0);
  EXPECT_EQ(RESTART_comparePairings(&none, &a), 0);
  EXPECT_EQ(RESTART_comparePairings(&b, &none), 0);

  SetPlayStep low{}, high{};
  low.words[2] = -4;
  high.words[2] = 12;
  const RestartStep x{{}, &low, nullptr}, y{{}, &high, nullptr}, empty{{}, nullptr, nullptr};
  EXPECT_EQ(RESTART_compareSetPlaySlots(&x, &y), -1);
  EXPECT_EQ(RESTART_compareSetPlaySlots(&y, &x), 1);
  EXPECT_EQ(RESTART_compareSetPlaySlots(&y, &y), 0);
  EXPECT_EQ(RESTART_compareSetPlaySlots(&empty, &y), 0);
}

TEST_F(Restarts, ZonesKindsAndClasses) {
  struct {
    Vec3 point;
    int zoneId, kind, freeKickClassTeam0;
  } cases[] = {
      {{W - 10, 0, L - 10}, 0, 1, 1},                 // by the corner flag
      {{-(W - 10), 0, L - 10}, 0, 6, 1},              // the other quadrant reads mirrored
      {{W - 10, 0, -(L - 10)}, 0, 6, 2},              // in team 0's own half
      {{0, 0, L - 900}, 8, 8, 0},                     // in front of the penalty area
      {{-(W - 1100), 0, -(L - 1300)}, 9, 3, 2},       // central, both negative: not mirrored
      {{0, 0, 0}, -1, 0, 2},                          // midfield: no zone
  };
  for (const auto& c : cases) {
    const RestartZone* z = RESTART_findZone(&c.point);
    EXPECT_EQ(z ? z->id : -1, c.zoneId) << c.point.x << "," << c.point.z;
    EXPECT_EQ(RESTART_getZoneKind(&c.point), c.kind) << c.point.x << "," << c.point.z;
    EXPECT_EQ(RESTART_getFreeKickZoneClass(0, &c.point), c.freeKickClassTeam0) << c.point.x << "," << c.point.z;
  }
  Vec3 centre;
  const Vec3 p{-(W - 10), 0, -(L - 10)};
  ASSERT_TRUE(RESTART_getZoneCentre(&p, &centre));
  EXPECT_FLOAT_EQ(centre.x, -(W - 1095.84f / 2));
  EXPECT_FLOAT_EQ(centre.z, -(L - 216.0f));
  float xMax, xMin, zMax, zMin;
  RESTART_getZoneBounds(5, &xMax, &xMin, &zMax, &zMin);  // kind 2 mirrored in x
  EXPECT_FLOAT_EQ(xMax, -W);
  EXPECT_FLOAT_EQ(xMin, -(W - 576.0f - 516.0f));
  EXPECT_FLOAT_EQ(zMax, L - 864.0f);
  EXPECT_FLOAT_EQ(zMin, L - 1632.0f - 480.0f);
}

TEST_F(Restarts, VariantTableChoosesTheRoutine) {
  struct {
    int state;
    Vec3 spot;
    int a, b, practice;
    int id, zoneKey;
  } cases[] = {
      {2, {W, 0, L}, 2, 1, 0, 0x22, 0},
      {2, {-W, 0, L}, 3, 0, 0, 3, 0},
      {5, {0, 0, L - 900}, 3, 1, 0, 0x10000, 8},          // kind 8: always direct free kick 0
      {5, {W - 700, 0, L - 1000}, 0, 0, 0, 0x10000, 5},   // variant A 0: direct free kick 0
      {5, {W - 700, 0, L - 1000}, 2, 1, 0, 0x20025, 5},   // middle zone, variant B 1
      {5, {-(W - 700), 0, L - 1000}, 3, 0, 0, 0x20006, 5},  // mirrored kind 5 reads the same row
      {5, {W - 1100, 0, L - 1300}, -1, -1, 14, 0x20008, 9},  // unset A counts as 1 in the drills
  };
  for (const auto& c : cases) {
    g_setPieceRestart.variantA = c.a;
    g_setPieceRestart.variantB = c.b;
    g_aiEngine.practiceMode = c.practice;
    int32_t key = -1;
    EXPECT_EQ(RESTART_chooseSetPlayId(c.state, &c.spot, &key), c.id) << c.spot.x << "," << c.spot.z;
    EXPECT_EQ(key, c.zoneKey);
  }
}

TEST_F(Restarts, StepsAreTurnedMovedAndMirroredToTheBallsCorner) {
  SetPlayDef d;
  SetPlayRoleDef role;
  role.id = 5;
  role.value = 0.25f;
  role.startX = 100.0f;
  role.startZ = 200.0f;
  role.steps.push_back(Step(0, 5, 10.0f, 0.0f));
  role.steps.push_back(Step(0, 1, 0.0f, 0.0f));
  role.steps.push_back(Step(1, 0, 0.0f, 0.0f));
  d.roles.push_back(role);
  SetPlayRoleDef flagged = role;
  flagged.flag = 1;
  flagged.steps = {Step(0, 3, 10.0f, 0.0f)};
  d.roles.push_back(flagged);
  file_ = testkit::writeSetPlay(d);
  SetPlay* sp = SETPLAY_parse(file_.data(), file_.size());
  ASSERT_NE(sp, nullptr);
  const Vec3 ball{-W, 0.0f, L};
  RESTART_buildRoles(sp, &ball);
  const SetPieceRestart& r = g_setPieceRestart;
  ASSERT_EQ(r.stepCount[0], 3);
  ASSERT_EQ(r.stepCount[1], 1);
  // Sorted by ordering number: 1, 3, 5.
  EXPECT_EQ(r.steps[0][0].step->words[2], 1);
  EXPECT_EQ(r.steps[0][2].step->words[2], 5);
  // (10, 0) turned a quarter turn back (flag clear) is (0, 10); moved by the start; x mirrored.
  EXPECT_NEAR(r.steps[0][2].position.x, -100.0f, 1e-3f);
  EXPECT_NEAR(r.steps[0][2].position.z, 210.0f, 1e-3f);
  // A flagged role first mirrors x, then turns forwards: (-10, 0) -> (0, 10).
  EXPECT_NEAR(r.steps[0][1].position.x, -100.0f, 1e-3f);
  EXPECT_NEAR(r.steps[0][1].position.z, 210.0f, 1e-3f);
  EXPECT_TRUE(r.mirrorX);
  EXPECT_FALSE(r.mirrorZ);
}

TEST_F(Restarts, CornerTakerBySideOfThePitch) {
  SetTakers(0, 3, 4, 5, 6, -1);
  struct {
    Vec3 spot;
    int taker;
  } cases[] = {{{W, 0, L}, 3}, {{-W, 0, L}, 4}, {{-W, 0, -L}, 3}, {{W, 0, -L}, 4}};
  for (const auto& c : cases) {
    Run(Routine(SETPLAY_CORNER), c.spot);
    const RestartStep* s = RESTART_getPlayerSlot(P(0, c.taker));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->role->id, ROLEKIND_TAKER);
    EXPECT_EQ(s->step, s->role->steps[0]) << c.spot.x << "," << c.spot.z;
    EXPECT_EQ(g_setPieceRestart.kickTaker, P(0, c.taker));
    EXPECT_EQ(P(0, c.taker)->actionState.state, ACTIONSTATE_FREEKICK_WAIT);
  }
}

TEST_F(Restarts, EveryOutfieldPlayerGetsHisOwnStep) {
  SetTakers(0, 3, 4, 5, 6, -1);
  Run(Routine(SETPLAY_CORNER), {W, 0, L});
  for (int t = 0; t < 2; ++t) {
    std::set<const RestartStep*> used;
    for (int i = 1; i < 11; ++i) {
      const RestartStep* s = RESTART_getPlayerSlot(P(t, i));
      ASSERT_NE(s, nullptr) << t << "/" << i;
      EXPECT_TRUE(used.insert(s).second);
      EXPECT_EQ(s->step->words[0], t == 0 ? 0 : 1);  // the attacking side's steps go to the restart team
    }
    EXPECT_EQ(RESTART_getPlayerSlot(P(t, 0)), nullptr);  // goalkeepers keep their own play
  }
  // Actions by role: lay-off, flagged, plain, wall.
  int counts[64] = {};
  for (int t = 0; t < 2; ++t)
    for (int i = 1; i < 11; ++i) ++counts[P(t, i)->actionState.state];
  EXPECT_EQ(counts[ACTIONSTATE_FREEKICK_WAIT], 1);
  EXPECT_EQ(counts[ACTIONSTATE_FREEKICK_FOOT_ON_BALL], 1);
  EXPECT_EQ(counts[ACTIONSTATE_WALL], 3);
  EXPECT_EQ(counts[ACTIONSTATE_SETPIECE_POSITION], 15);
  for (int i = 1; i < 11; ++i)
    if (RoleOf(P(0, i))->id == ROLEKIND_FLAGGED) {
      EXPECT_EQ(Teams().stateArg[0][i], 1);
    }
  // The wall: its ends recorded by body x and the engine told.
  EXPECT_TRUE(g_aiEngine.engineFlags & AI_EF_RESTART_PAIRED);
  EXPECT_GE(g_setPieceRestart.wall[0].x, g_setPieceRestart.wall[3].x);
  // Each marker faces an attacker of his role only when the roles are shared: here none are.
  EXPECT_EQ(RESTART_getMarkedOpponent(P(1, 1)), nullptr);
}

TEST_F(Restarts, PairingMinimisesTheTotalDistance) {
  // Two plain steps, each right on one player's place: each goes to the player standing on it.
  SetPlayDef d;
  SetPlayRoleDef plain;
  plain.id = 5;
  const Vec3 a = *FormationBE::GetSlot(0, 2), b = *FormationBE::GetSlot(0, 7);
  plain.steps.push_back(Step(0, 0, b.x, b.z));
  plain.steps.push_back(Step(0, 1, a.x, a.z));
  d.roles.push_back(plain);
  d.kind = SETPLAY_CORNER;
  SetTakers(0, -1, -1, -1, -1, -1);
  TEAM_get(0)->playerCount = 3;  // two outfield players for two steps
  for (int i = 1; i < 3; ++i) *FormationBE::GetSlot(0, i) = i == 1 ? b : a;
  Run(d, {W, 0, L});
  EXPECT_NEAR(RESTART_getPlayerSlot(P(0, 1))->position.x, b.x, 1e-3f);
  EXPECT_NEAR(RESTART_getPlayerSlot(P(0, 2))->position.x, a.x, 1e-3f);
}

TEST_F(Restarts, NineOutfieldPlayersTakeTheFirstNineSteps) {
  SetTakers(0, 3, 4, 5, 6, -1);
  TEAM_get(0)->playerCount = 10;
  Run(Routine(SETPLAY_CORNER, 10), {W, 0, L});  // twelve attacking steps
  for (int i = 1; i < 10; ++i) {
    const RestartStep* s = RESTART_getPlayerSlot(P(0, i));
    ASSERT_NE(s, nullptr);
    EXPECT_LT(s->step->words[2], 9) << "player " << i;
  }
  EXPECT_EQ(RESTART_getPlayerSlot(P(0, 10)), nullptr);  // not on the pitch
}

TEST_F(Restarts, DesignatedTakersAreKeptOffTheLayOff) {
  // The free-kick taker and the fifth taker stand right on the lay-off step; at a corner another player
  // takes the kick, and neither of them is sent to the lay-off.
  for (int fifth : {-1, 7}) {
    SetTakers(0, 3, 4, 5, -1, fifth);
    const float layOffX = W - 300.0f, layOffZ = L - 200.0f;
    *FormationBE::GetSlot(0, 5) = {layOffX, 0.0f, layOffZ};
    *FormationBE::GetSlot(0, 7) = {layOffX + 5.0f, 0.0f, layOffZ};
    Run(Routine(SETPLAY_CORNER), {W, 0, L});
    EXPECT_FALSE(IsLayOff(P(0, 5)));
    if (fifth == 7) {
      EXPECT_FALSE(IsLayOff(P(0, 7)));
    }
    if (fifth < 0) {
      EXPECT_TRUE(IsLayOff(P(0, 7)));  // the undesignated player nearest takes it
    }
  }
  // At a free kick the designated taker takes the lead step itself.
  SetTakers(0, 3, 4, 5, -1, -1);
  Run(Routine(SETPLAY_DIRECT_FREE_KICK), {0, 0, L - 900});
  EXPECT_EQ(g_setPieceRestart.kickTaker, P(0, 5));
  EXPECT_EQ(P(0, 5)->actionState.state, ACTIONSTATE_FREEKICK_TAKER);
}

class TeamRestart : public Restarts {
 protected:
  void Place(int state, int team, Vec3 spot) {
    g_aiEngine.gameState = state;
    g_aiEngine.restartTeam = team;
    g_aiEngine.restartSpot = spot;
    ++g_aiEngine.stateChangeTick;
    for (int t = 0; t < 2; ++t) RESTART_setupTeam(t);
  }
};

TEST_F(TeamRestart, FreeKickInOwnHalfHasNoSetPlay) {
  LoadLibrary(Routine(SETPLAY_CORNER), Routine(SETPLAY_DIRECT_FREE_KICK));
  SetTakers(0, 3, 4, 9, -1, -1);
  const Vec3 spot = *P(0, 2)->Position();  // in team 0's own half? place one there
  const Vec3 own{spot.x, 0.0f, -300.0f};
  AiPlayer::PlaceAt(P(0, 2), &own);
  // A corner's routine before it must not stay in the record: the free kick reads as having none.
  Place(AI_GS_CORNER, 0, {W, 0.0f, L});
  ASSERT_NE(g_setPieceRestart.setPlay, nullptr);
  Place(AI_GS_FREEKICK, 0, {own.x + 10.0f, 0.0f, -310.0f});
  EXPECT_EQ(g_setPieceRestart.setPlay, nullptr);
  EXPECT_EQ(g_aiEngine.restartTaker, P(0, 2));  // the nearest, not the designated taker
  EXPECT_EQ(State(0, 2), ACTIONSTATE_KEEPER_SET_PIECE_KICK);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(State(t, 0), 3) << "goalkeepers play on";
    for (int i = 1; i < 11; ++i)
      if (!(t == 0 && i == 2)) {
        EXPECT_EQ(State(t, i), 0) << t << "/" << i;
      }
  }
  EXPECT_EQ(RESTART_getPlayerSlot(P(0, 4)), nullptr);
}

TEST_F(TeamRestart, FreeKickWithARoutineMovesTheBallToItsSpot) {
  LoadLibrary(Routine(SETPLAY_CORNER), Routine(SETPLAY_DIRECT_FREE_KICK));
  SetTakers(0, 3, 4, 9, -1, -1);
  Place(AI_GS_FREEKICK, 0, {-100.0f, 0.0f, L - 900.0f});  // zone 8
  EXPECT_EQ(g_setPieceRestart.setPlayId, 0x10000);
  EXPECT_FLOAT_EQ(g_aiEngine.restartSpot.x, -300.0f);  // the routine's spot, mirrored to the ball's side
  EXPECT_FLOAT_EQ(g_aiEngine.restartSpot.z, 1700.0f);
  EXPECT_EQ(g_aiEngine.restartTaker, P(0, 9));
  EXPECT_EQ(State(0, 9), ACTIONSTATE_FREEKICK_TAKER);
  EXPECT_EQ(State(1, 0), 3);
  EXPECT_NE(RESTART_getPlayerSlot(P(1, 4)), nullptr);
}

TEST_F(TeamRestart, MissingRoutineLeavesTheDefaultRoles) {
  // An index whose corners are all missing from the archive.
  testkit::SetPlayLibraryWriter w;
  for (int n : {0, 1, 2, 3, 0x20, 0x21, 0x22, 0x23}) w.addIndexOnly(0, n, 0);
  index_ = w.index();
  archive_ = w.archive();
  ASSERT_TRUE(SETPLAY_loadLibrary(index_.data(), index_.size(), archive_.data(), archive_.size()));
  SetTakers(0, 3, 4, 9, -1, -1);
  Place(AI_GS_CORNER, 0, {W, 0.0f, L});
  EXPECT_EQ(g_setPieceRestart.setPlay, nullptr);
  EXPECT_EQ(State(0, 3), ACTIONSTATE_KEEPER_SET_PIECE_KICK);
  for (int i = 1; i < 11; ++i) {
    EXPECT_EQ(RESTART_getPlayerSlot(P(0, i)), nullptr);
    EXPECT_EQ(RESTART_getMarkedOpponent(P(0, i)), nullptr);
  }
  EXPECT_EQ(State(1, 5), 0);
  // And with no library at all.
  SETPLAY_freeLibrary();
  Place(AI_GS_FREEKICK, 0, {0.0f, 0.0f, L - 900.0f});
  EXPECT_EQ(State(0, 9), ACTIONSTATE_KEEPER_SET_PIECE_KICK);
}

TEST_F(TeamRestart, KickOffThrowInPenaltyAndStoppages) {
  SetTakers(1, -1, -1, -1, 8, -1);
  Place(AI_GS_KICKOFF, 1, {0, 0, 0});
  int takers = 0;
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 11; ++i) {
      const int s = State(t, i);
      if (t == 0 || (s != 8 && s != 9)) {
        EXPECT_EQ(s, 3) << t << "/" << i;
      }
      if (t == 1 && (s == 8 || s == 9)) {
        ++takers;
        EXPECT_EQ(Teams().stateArg[1][i], 1);
      }
    }
  EXPECT_EQ(takers, 2);

  P(0, 0)->actionState.state = 13;
  P(1, 0)->actionState.state = 5;
  Place(AI_GS_THROWIN, 0, {W, 0.0f, 500.0f});
  EXPECT_EQ(State(0, 0), 13);
  EXPECT_EQ(State(1, 0), 5);
  AiPlayer* thrower = TEAM_get(0)->throwInTaker;
  ASSERT_NE(thrower, nullptr);
  EXPECT_EQ(thrower->actionState.state, 10);
  for (int i = 1; i < 11; ++i)
    if (P(1, i) != nullptr) {
      EXPECT_EQ(State(1, i), 1);
    }

  Place(AI_GS_PENALTY, 1, {0, 0, -(L - 576.0f)});
  EXPECT_EQ(State(1, 8), 11);

  // A goalkeeper holding the ball in another state keeps it; one in play idles.
  P(0, 0)->actionState.state = 5;
  P(1, 0)->actionState.state = 13;
  Place(AI_GS_SETPIECE_A, 0, {0, 0, 0});
  EXPECT_EQ(State(0, 0), 5);
  EXPECT_EQ(State(1, 0), 27);
  EXPECT_EQ(State(0, 4), 27);
}

}  // namespace
