// The goal net: the mesh of the game's shape, the push out of the ball, the contact zones, and the
// module's time steps, static-net switches and replays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/match_events.h"
#include "match/tests/match_fixture.h"
#include "scene/core/immediate.h"
#include "scene/match/frame_calls.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"
#include "scene/stadium/net.h"
#include "scene/stadium/rain.h"
#include "scene/stadium/tests/replay_double.h"

namespace net_test {

// Checks the goal net at three levels: the mesh and cloth built straight from a shape, the box
// test that decides contact, and the whole module driven through global state with no scene
// loaded. The module tests set the match tick, the ball and the static-net flags in the engine's
// globals, send a hit, call the update and read the module state back. Replays go through a double
// that holds a position and a small state block, so one update function is exercised both live and
// replayed. The globals outlive a test, so the module fixture puts them in a known state first.
constexpr int32_t kColumns = 31, kRows = 7;
// Wall vertices are stored column by column from the ground up, so the particle directly above
// another is the next index: Wall(3, 0) is 21 and Wall(3, 1) is 22. Columns 0 and 30 are the
// posts, 6 and 24 the back corners.
int32_t Wall(int32_t column, int32_t row) { return kRows * column + row; }
// Roof vertices follow the 217 wall vertices in rows of 17, with j counted from 1 and row 0 at the
// crossbar. Roof(5, 17) is 217 + 85 + 16 = 318, the last of the 319.
int32_t Roof(int32_t row, int32_t j) { return kColumns * kRows + 17 * row + (j - 1); }

// Builds the standard mesh for every test but leaves the cloth to the tests that need it, so Free
// must also accept a cloth that was never initialised.
class NetMeshTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    ASSERT_TRUE(mesh.Build(NetShape::Standard()));
  }
  void TearDown() override {
    cloth.Free();
    mesh.Free();
  }
  Vec3 At(int32_t v) const { return Vec3{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]}; }
  NetMesh mesh;
  NetCloth cloth;
};

TEST_F(NetMeshTest, TheGameShapeGivesItsCountsAndEachTriangleLiesOnItsFace) {
  EXPECT_EQ(mesh.vertexCount, 319);
  EXPECT_EQ(mesh.triangleCount, 576);
  EXPECT_EQ(mesh.indexCount, 1728);
  EXPECT_EQ(mesh.constraintCount, 548);
  int32_t pinned = 0;
  for (int32_t v = 0; v < mesh.vertexCount; ++v) pinned += mesh.movable[v] == 0;
  // Two posts of 7, the ground under the other 29 columns, 17 along the crossbar and 2 back
  // corners: 14 + 29 + 17 + 2 = 62.
  EXPECT_EQ(pinned, 62);
  // Posts, crossbar row, back top corners and ground pinned; the rest moves.
  for (int32_t v : {Wall(0, 3), Wall(30, 6), Roof(0, 9), Wall(6, 6), Wall(24, 6), Wall(12, 0)}) EXPECT_EQ(mesh.movable[v], 0) << v;
  for (int32_t v : {Wall(1, 1), Wall(12, 6), Roof(1, 9), Roof(5, 17)}) EXPECT_EQ(mesh.movable[v], 1) << v;
  // A constraint between two pinned particles could move neither of them, so the mesh must not
  // contain one.
  for (int32_t i = 0; i < mesh.constraintCount; ++i) {
    const NetConstraint& c = mesh.constraints[i];
    EXPECT_TRUE(mesh.movable[c.first] || mesh.movable[c.second]) << i;
  }
  // Roof first (216 triangles at the crossbar's height), then the right wall, the left wall, the back.
  const NetShape s = NetShape::Standard();
  const float top = s.lowerHeight + s.upperHeight;
  struct Face {
    int32_t triangles;
    int axis;
    float value;
  } faces[] = {{216, 1, top}, {72, 0, s.width / 2}, {72, 0, -s.width / 2}, {216, 2, s.depth}};
  // Runs on from face to face instead of restarting, so the check also fixes the order of the
  // faces in the index list: 648 + 216 + 216 + 648 = 1728 corners.
  int32_t corner = 0;
  for (const Face& f : faces)
    for (int32_t t = 0; t < 3 * f.triangles; ++t, ++corner) {
      ASSERT_LT(mesh.indices[corner], mesh.vertexCount);
      EXPECT_NEAR(mesh.positions[3 * mesh.indices[corner] + f.axis], f.value, 1e-3f) << corner;
    }
  // Texture coordinates repeat 63 times around and 12 times up: the back's top right corner.
  const float o = 63.0f / (2 * s.depth + s.width);
  // The last index lies on the back, where u follows x and v follows height, so both can be worked
  // out from the vertex's own position.
  const int32_t last = mesh.indexCount - 1;
  EXPECT_FLOAT_EQ(mesh.uvs[2 * last], o * mesh.positions[3 * mesh.indices[last]]);
  EXPECT_FLOAT_EQ(mesh.uvs[2 * last + 1], 12.0f / top * mesh.positions[3 * mesh.indices[last] + 1]);
}

TEST_F(NetMeshTest, ShapesThatCannotBeBuiltAreRefused) {
  NetShape s = NetShape::Standard();
  NetShape tooFine = s, noRows = s, flat = s;
  tooFine.widthSegments = 1000, tooFine.depthSegments = 1000;
  noRows.lowerRows = 0;
  flat.depth = 0.0f;
  for (const NetShape& bad : {tooFine, noRows, flat}) {
    // A fresh mesh for each shape, so the null pointer below is the result of this refusal alone.
    NetMesh m;
    EXPECT_FALSE(m.Build(bad));
    EXPECT_EQ(m.positions, nullptr);
  }
}

TEST_F(NetMeshTest, ThePushMovesTheNearestMovableParticleOneBallRadiusBeyondTheBall) {
  ASSERT_TRUE(cloth.Init(mesh.vertexCount, mesh.positions, mesh.constraintCount, mesh.constraints, mesh.movable, 9.8f));
  const float radius = 6.75f;
  // This offset is 0.75 long, well inside the ball, and gives the push its direction. A movable
  // particle therefore ends 0.75 + 6.75 = 7.5 units from its rest position. With a zero offset
  // there is no direction, and the particle is found but stays put.
  const Vec3 off{0.5f, 0.25f, 0.5f};
  struct Case {
    const char* what;
    int32_t near;      // the particle the ball is next to
    Vec3 offset;
    int32_t expected;  // the particle returned
    bool moves;
  } cases[] = {
      {"pinned on the ground hands on to the one above", Wall(3, 0), off, Wall(3, 1), true},
      {"pinned on the ground with a pinned one above", Wall(0, 0), off, Wall(0, 1), false},
      {"pinned above the ground", Roof(0, 5), off, Roof(0, 5), false},
      {"movable", Wall(12, 4), off, Wall(12, 4), true},
      {"exactly on a rest position", Wall(12, 4), Vec3{0, 0, 0}, Wall(12, 4), false},
  };
  for (const Case& c : cases) {
    // Without the reset, a particle pushed in an earlier case would still count as moved in this
    // one.
    cloth.Reset();
    const Vec3 r = At(c.near);
    const Vec3 p{r.x + c.offset.x, r.y + c.offset.y, r.z + c.offset.z};
    // The result names the particle chosen and does not prove that it moved, since a pinned one is
    // returned too. The hand-over from the ground goes up one particle only, even if that one is
    // pinned.
    EXPECT_EQ(cloth.Push(p, radius, 10 * radius), c.expected) << c.what;
    for (int32_t v = 0; v < mesh.vertexCount; ++v) {
      const Vec3& now = cloth.Current()[v];
      const Vec3 rest = At(v);
      const bool moved = now.x != rest.x || now.y != rest.y || now.z != rest.z;
      EXPECT_EQ(moved, c.moves && v == c.expected) << c.what << " particle " << v;
    }
    if (c.moves && c.near == c.expected) {
      // On the line from the rest position through the centre, one radius beyond the centre.
      const Vec3& q = cloth.Current()[c.expected];
      const float d = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
      EXPECT_NEAR(d, radius, 1e-3f) << c.what;
    }
  }
  // Nothing lies within the reach given as the last argument, 67.5 units here.
  EXPECT_EQ(cloth.Push(Vec3{0, 2000, 0}, radius, 10 * radius), -1);
}

TEST(NetContact, ZonesOneToFourTouchFromInsideFiveToEightFromOutsideOthersNever) {
  // The limits come in pairs for x, y and z, and the radius counts. At z = 125 the ball extends to
  // 131.75, past the back at 128, so zone 1 touches; on the roof at 140 it extends down to 133.25,
  // below 137, so zone 5 does.
  const NetContactBox box{-200, 200, 0, 137, 0, 128};
  const float r = 6.75f;
  const Vec3 nearBack{0, 50, 125}, midGoal{0, 50, 60}, onRoof{0, 140, 60}, outside{0, 50, -500};
  struct Case {
    int32_t zone;
    Vec3 ball;
    bool touches;
  } cases[] = {{1, nearBack, true},  {4, midGoal, false}, {2, Vec3{198, 50, 60}, true}, {5, onRoof, true},
               {8, outside, true},   {6, Vec3{0, 50, 140}, false}, {0, nearBack, false}, {9, onRoof, false},
               {-1, nearBack, false}, {1 << 30, onRoof, false}};
  for (const Case& c : cases) EXPECT_EQ(NET_touches(box, c.zone, c.ball, r), c.touches) << c.zone;
}

// The module with no scene: no texture, the engine's goal plane at 2640 - 4.8.
class NetModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    matchtest::Tunables();
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_fieldGeometry.halfLength = 2640.0f;
    g_fieldGeometry.goalConstants[3] = 9.6f;
    g_ballSim.radius = 6.75f;
    g_aiEngine.matchTick = 0;
    ReplayDouble::Install();
    BallFar();
    RMNet_init(nullptr, nullptr);
    // Set after the init, so the tests start with both static nets showing whatever the init did
    // to the flags.
    SetStaticNets(1);
  }
  void TearDown() override {
    RMNet_release(nullptr, nullptr);
    ReplayDouble::Remove();
  }
  static void SetStaticNets(int32_t v) { g_matchRenderData.goalEnds[0].staticNet = g_matchRenderData.goalEnds[1].staticNet = v; }
  static int32_t StaticNets() { return g_matchRenderData.goalEnds[0].staticNet + g_matchRenderData.goalEnds[1].staticNet; }
  static void BallFar() { SetBall(0.0f, 4.0f, 0.0f); }
  // Inside the goal at +z, close to the back of the net.
  static void BallAtTheBack() { SetBall(10.0f, 60.0f, 2640.0f - 4.8f + 125.0f); }
  static void SetBall(float x, float y, float z) {
    g_matchRenderData.ballPosition[0] = x, g_matchRenderData.ballPosition[1] = y, g_matchRenderData.ballPosition[2] = z;
  }
  // The hit is stamped with the current match tick, so tests call UpdateAt first to fix the moment
  // of impact.
  static void Hit(int32_t zone) {
    NetImpactPayload payload{};
    payload.zone = zone;
    RMNet_onNetHit(MEV_NET_IMPACT, &payload);
  }
  static void UpdateAt(int32_t tick) {
    g_aiEngine.matchTick = tick;
    RMNet_update(nullptr, nullptr);
  }
  // Leaves the match tick alone, because in a replay the time comes from the position. Bytes 24
  // and 28 are where RMNet_writeReplayState puts the hit's tick and zone. The playing flag stays
  // set afterwards.
  static void ReplayAt(float position, int32_t hitTick, int32_t zone) {
    ReplayDouble::playing = true;
    ReplayDouble::position = position;
    std::memcpy(ReplayDouble::netState + 24, &hitTick, 4);
    std::memcpy(ReplayDouble::netState + 28, &zone, 4);
    RMNet_update(nullptr, nullptr);
  }
  // Returns a copy, which stays valid when the module is released and built again for the next
  // run.
  static std::vector<float> Positions() {
    const NetModuleState& n = RMNet_state();
    const float* p = &n.cloth.Current()[0].x;
    return std::vector<float>(p, p + 3 * n.cloth.Count());
  }
};

TEST_F(NetModuleTest, AHitHidesTheStaticNetsForThreeHundredTicksAndDrawsBothGoals) {
  ASSERT_TRUE(RMNet_state().built);
  UpdateAt(1000);
  EXPECT_EQ(RMNet_state().drawArray->GetLastVertexCount(), 0u);  // at rest nothing is drawn
  Hit(1);
  EXPECT_EQ(StaticNets(), 0);
  EXPECT_EQ(RMNet_state().hitTick, 1000);
  // Nine updates of 30 / 60 = 0.5 s each take the energy from 5 to 0.5, with the hit 270 ticks
  // old.
  for (int32_t tick = 1030; tick <= 1270; tick += 30) UpdateAt(tick);
  EXPECT_EQ(StaticNets(), 0);
  EXPECT_FLOAT_EQ(RMNet_state().energy, 0.5f);
  EXPECT_EQ(RMNet_state().drawArray->GetLastVertexCount(), 1728u);
  UpdateAt(1300);
  EXPECT_EQ(StaticNets(), 2);
  // The hit's tick and zone are still written once its 300 ticks are over.
  uint8_t block[32] = {};
  RMNet_writeReplayState(block);
  int32_t tick, zone;
  std::memcpy(&tick, block + 24, 4);
  std::memcpy(&zone, block + 28, 4);
  EXPECT_EQ(tick, 1000);
  EXPECT_EQ(zone, 1);
}

TEST_F(NetModuleTest, TheStepStaysBetweenZeroAndHalfASecond) {
  struct Case {
    int32_t tick;
    float step;
  } cases[] = {{1006, 0.1f}, {1030, 0.5f}, {1000 + 100000, 0.5f}, {400, 0.0f}};
  // The first update sets the clock to 1000, whatever tick the last case ended on, and the hit
  // refills the energy to 5. Six ticks then give a step of 6 / 60 = 0.1, while tick 400 lies in
  // the past and counts as 0.
  for (const Case& c : cases) {
    UpdateAt(1000);
    Hit(3);
    UpdateAt(c.tick);
    EXPECT_FLOAT_EQ(RMNet_state().energy, 5.0f - c.step) << c.tick;
  }
}

TEST_F(NetModuleTest, OnlyZonesOneToEightPushTheNetLiveOrReplayed) {
  // The cloth after a hit and three steps, with the ball at the back of the net.
  auto run = [](int32_t zone, bool ballAtTheBack, bool replayed) {
    // Each run needs a fresh cloth, as the results are compared float by float. The playing flag
    // is cleared below because ReplayAt leaves it set.
    RMNet_release(nullptr, nullptr);
    RMNet_init(nullptr, nullptr);
    SetStaticNets(1);
    ReplayDouble::playing = false;
    if (ballAtTheBack) BallAtTheBack();
    else BallFar();
    if (replayed) {
      // Position 1000 delivers the hit; 1006, 1012 and 1018 then make the same three steps as the
      // live branch.
      for (int32_t t = 0; t <= 3; ++t) ReplayAt(1000.0f + 6.0f * static_cast<float>(t), 1000, zone);
    } else {
      UpdateAt(1000);
      Hit(zone);
      for (int32_t t = 1; t <= 3; ++t) UpdateAt(1000 + 6 * t);
    }
    return Positions();
  };
  for (bool replayed : {false, true}) {
    // The cloth moves even with the ball out of reach, so the baseline is a run with the same
    // steps and not the rest positions.
    const std::vector<float> untouched = run(1, false, replayed);
    EXPECT_NE(run(1, true, replayed), untouched) << replayed;
    for (int32_t zone : {0, 9, -2, 1 << 30}) EXPECT_EQ(run(zone, true, replayed), untouched) << zone << " " << replayed;
  }
}

TEST_F(NetModuleTest, ScrubbingAReplayBackResetsTheClothBeforeTheHitIsReplayed) {
  const NetModuleState& n = RMNet_state();
  auto atRest = [&] {
    // The previous positions lag one step behind the current ones, so they still equal the rest
    // positions after a single step from rest.
    return std::memcmp(n.cloth.Previous(), n.cloth.Rest(), sizeof(Vec3) * static_cast<size_t>(n.cloth.Count())) == 0;
  };
  ReplayAt(1000, 1000, 2);
  EXPECT_EQ(StaticNets(), 0);  // hidden while a replay plays
  EXPECT_FLOAT_EQ(n.energy, 5.0f);
  ReplayAt(1030, 1000, 2);
  ReplayAt(1060, 1000, 2);
  EXPECT_FALSE(atRest());
  EXPECT_FLOAT_EQ(n.energy, 4.0f);
  // Back to 10 ticks after the hit: from rest, one step of 10 ticks.
  ReplayAt(1010, 1000, 2);
  EXPECT_TRUE(atRest());
  EXPECT_FLOAT_EQ(n.energy, 5.0f - 10.0f / 60.0f);
  // A jump beyond the hit's life stops it; the cloth waits at rest.
  ReplayAt(1500, 1000, 2);
  EXPECT_LE(n.energy, 0.0f);
  EXPECT_TRUE(atRest());
}

TEST_F(NetModuleTest, WithThePhysicsSwitchedOffNothingIsBuiltAndTheStaticNetsShow) {
  RMNet_release(nullptr, nullptr);
  // The switch has to be in place before the init, which decides whether anything is built.
  matchtest::ScopedTunables off{{"RMCONFIG_DATA/DISABLE_NET_PHYSICS", 1}};
  RMNet_init(nullptr, nullptr);
  EXPECT_FALSE(RMNet_state().built);
  Hit(1);
  // Cleared by hand, so the update itself has to bring both static nets back.
  SetStaticNets(0);
  UpdateAt(10);
  EXPECT_EQ(StaticNets(), 2);
  RMNet_release(nullptr, nullptr);
}

// Goes from a binding's index to its name and from the name to the callback, so a shifted index or
// a renamed binding fails here. A name without a callback and a null name both give null.
TEST(StadiumCallbacks, TheNetAndRainBindingsResolveToTheirModules) {
  struct Case {
    int32_t index;
    StadiumSceneCallback callback;
  } cases[] = {{216, RMNet_init},   {217, RMNet_update},   {218, RMNet_release},  {1941, RMNet_applyAlphaTest},
               {1942, RMNet_applyAlphaTest}, {225, RMRain_bind}, {226, RMRain_update}, {227, RMRain_release}};
  for (const Case& c : cases) EXPECT_EQ(STADIUM_findSceneCallback(SCENEBINDING_get(c.index).name), c.callback) << c.index;
  EXPECT_EQ(STADIUM_findSceneCallback("RM_setCameraPerspective"), nullptr);
  EXPECT_EQ(STADIUM_findSceneCallback(nullptr), nullptr);
}

}  // namespace net_test
