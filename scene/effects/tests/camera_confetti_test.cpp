// Confetti before the camera: the counts and colours each stand's groups take from the team switched on,
// flakes born inside the view of a camera turned any way, the glint of a flake facing the camera, and
// which flakes are replaced.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/effects/camera_confetti.h"
#include "scene/effects/tests/atlas_fixture.h"
#include "scene/effects/tests/effects_fixture.h"

namespace camera_confetti_test {

using Effects::RM::CameraConfetti;
using effectstest::EffectsTest;

class CameraConfettiTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // Home wears pair 7 (sky blue, white), away pair 9 (red, dark grey).
    g_matchRenderData.teamEffectAsset[0] = 7;
    g_matchRenderData.teamEffectAsset[1] = 9;
    Effects::RM::Register(&c, 1);
    c.SetEnabled(false);
    c.ClearFlakes();
    for (int32_t& n : c.groupCount) n = 0;
    // "effects0": confetti 2 for the home team (50 flakes a group), 1 for the away team (25).
    EFFECTS_loadTeamChoices();
    Effects::RM::SharedDrawArray().Init();
  }
  void TearDown() override {
    EFFECTS_sceneUnload();
    effectstest::ForgetCamera();
    EffectsTest::TearDown();
  }
  void Load() {
    ASSERT_TRUE(atlases.Add(1, "lbcf", {"lbcf"}));
    EFFECTS_sceneLoad(EffectsSceneContext{});
    ASSERT_NE(c.atlas, nullptr);
  }
  // The flake's place in normalised screen coordinates, false when behind the camera.
  static bool OnScreen(const float p[3]) {
    float q[4], n[4];
    if (!EFFECTS_toView(q, p)) return false;
    EFFECTS_project(n, q);
    return std::fabs(n[0]) <= 1.0f && std::fabs(n[1]) <= 1.0f;
  }

  CameraConfetti& c = Effects::RM::CameraConfettiEffect();
  effectstest::Atlases atlases;
};

TEST_F(CameraConfettiTest, TheTeamSwitchedOnGivesItsCountsAndColoursToEveryStand) {
  // Stands A and C are the home team's, B and D the away team's.
  const struct {
    int32_t team;  // -1: SetEnabled (on)
    int32_t home, away;
    int32_t countA, countB;
    uint8_t redA, redB;
  } cases[] = {
      {-1, 1, 1, 50, 25, 0x87, 0xDD},
      {1, 0, 1, 25, 25, 0xDD, 0xDD},  // the away team on switches the home team off
      {0, 1, 0, 50, 50, 0x87, 0x87},
  };
  for (const auto& k : cases) {
    if (k.team < 0) c.SetEnabled(true);
    else c.SetTeamEnabled(0, k.team, true);
    EXPECT_TRUE(c.IsKindEnabled(0));
    EXPECT_EQ(c.IsTeamEnabled(0), k.home == 1) << k.team;
    EXPECT_EQ(c.IsTeamEnabled(1), k.away == 1) << k.team;
    for (int32_t g : {0, 1, 4, 5}) EXPECT_EQ(c.groupCount[g], k.countA) << k.team << " group " << g;
    for (int32_t g : {2, 3, 6, 7}) EXPECT_EQ(c.groupCount[g], k.countB) << k.team << " group " << g;
    EXPECT_EQ(c.groupColour[0][0], k.redA);
    EXPECT_EQ(c.groupColour[2][0], k.redB);
    // Odd groups take the secondary colour: white for home, dark grey for away.
    EXPECT_EQ(c.groupColour[3][0], k.team == 0 ? 0xDD : 0x2A);
  }
  c.SetTeamEnabled(0, 0, false);
  EXPECT_FALSE(c.IsKindEnabled(0));
  c.SetEnabled(false);
  EXPECT_FALSE(c.IsTeamEnabled(1));
}

TEST_F(CameraConfettiTest, FlakesAreBornInTheViewOfACameraTurnedAnyWayAndNoChoiceDrawsNone) {
  ASSERT_NO_FATAL_FAILURE(Load());
  c.SetEnabled(true);
  const float eye[3] = {1000, 1500, -2000};
  for (const auto& [heading, pitch] : {std::pair{0.0f, 0.0f}, {0.7f, -0.3f}, {-2.5f, 0.4f}}) {
    effectstest::LookFrom(eye, heading, pitch);
    c.ClearFlakes();
    Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
    const int32_t before = d.trianglesDrawn, flushes = d.flushes;
    c.Render();
    // 2 x 50 + 2 x 25 flakes a side: nearly all of them in view at once, two triangles each in one strip,
    // joined to the one before by four of no area unless it starts a batch.
    EXPECT_EQ(c.ActiveFlakes(), 300);
    EXPECT_GE(c.flakesDrawn, 280) << heading << " " << pitch;
    const int32_t batches = d.flushes - flushes;
    EXPECT_EQ(batches, (c.flakesDrawn * 6 + 1499) / 1500);
    EXPECT_EQ(d.trianglesDrawn - before, 6 * c.flakesDrawn - 4 * batches);
    int32_t inView = 0;
    for (const auto& group : c.flakes)
      for (const CameraConfetti::Flake& f : group) inView += f.active && OnScreen(f.position) ? 1 : 0;
    EXPECT_GE(inView, 280);
  }
  // Neither team chose confetti: nothing falls even while switched on.
  matchtest::ScopedTunables none({{"FORCE_FULL_EFFECTS", 0}});
  host.region = 9;
  EFFECTS_loadTeamChoices();
  c.ClearFlakes();
  c.SetEnabled(true);
  c.Render();
  EXPECT_EQ(c.flakesDrawn, 0);
  EXPECT_EQ(c.ActiveFlakes(), 0);
}

TEST_F(CameraConfettiTest, AFlakeFacingTheCameraGlintsWhiteAndLeftFlakesAreReplaced) {
  ASSERT_NO_FATAL_FAILURE(Load());
  const float eye[3] = {0, 1000, 0};
  effectstest::LookFrom(eye, 0.0f, 0.0f);
  c.SetEnabled(true);
  for (int32_t& n : c.groupCount) n = 0;
  c.groupCount[0] = 1;
  // Untilted and spinning about the line of sight, the flake faces the camera all the time.
  CameraConfetti::Flake& f = c.flakes[0][0];
  f = CameraConfetti::Flake{};
  f.position[1] = 1000, f.position[2] = -100;
  f.spinAxis[2] = 1.0f;
  f.spinSpeed = 0.05f;
  f.active = true;
  c.Render();
  EXPECT_EQ(c.flakesDrawn, 1);
  EXPECT_TRUE(f.seen);
  EXPECT_EQ(Effects::RM::SharedDrawArray().colours[0], 0xFFFFFFFFu);
  // Spun a quarter turn about the vertical it is edge-on and keeps its group's colour (home primary).
  f.spinAxis[2] = 0.0f, f.spinAxis[1] = 1.0f;
  f.spin = 0.25f, f.spinSpeed = 0.0f;
  c.Render();
  EXPECT_EQ(c.flakesDrawn, 1);
  EXPECT_EQ(Effects::RM::SharedDrawArray().colours[0], 0xFF87CEFAu);

  // Out of view: a flake that was seen is replaced, one never seen falls on; at the ground it goes.
  const struct {
    float y, z;
    bool seen;
    bool active;
  } cases[] = {{1000, 500, true, false}, {1000, 500, false, true}, {0, -100, false, false}};
  for (const auto& k : cases) {
    f = CameraConfetti::Flake{};
    f.position[1] = k.y, f.position[2] = k.z;
    f.spinAxis[1] = 1.0f;
    f.fallSpeed = 1.0f;
    f.seen = k.seen;
    f.active = true;
    c.Render();
    EXPECT_EQ(f.active, k.active) << k.y << " " << k.z << " " << k.seen;
  }
}

TEST_F(CameraConfettiTest, TheCutSceneCommandForTheIncidentTeamReachesTheEffect) {
  Effects::RM::ClearRegistry();
  Effects::RM::Register(&c, 1);
  EffectsCutsceneContext context;
  context.situation = 5;
  context.incidentTeam = 1;
  EFFECTS_runCutsceneCommand(18, context);
  EXPECT_TRUE(c.IsTeamEnabled(1));
  EXPECT_FALSE(c.IsTeamEnabled(0));
  EXPECT_EQ(c.groupCount[0], 25);
  EFFECTS_runCutsceneCommand(19, context);
  EXPECT_FALSE(c.IsKindEnabled(0));
}

}  // namespace camera_confetti_test
