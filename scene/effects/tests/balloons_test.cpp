// The balloons: how many a team may have by its choice, the areas they rise from by kind, stand and
// shade, the switches that free them or stop their release, their flight, and their sprites.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qvgl/render/geoprim_state.h"
#include "scene/core/immediate.h"
#include "scene/effects/balloons.h"
#include "scene/effects/tests/sprite_fixture.h"

namespace balloons_test {

using Effects::RM::Balloons;
using spritetest::Rect;

constexpr uint32_t kCrowd = EFFECTS_code("crwd"), kPitch = EFFECTS_code("ptch"), kSpawn = EFFECTS_code("spwn");

class BalloonsTest : public spritetest::SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    balloons = std::make_unique<Balloons>();
    // Home: blue and red; away: green and white.
    g_matchRenderData.teamEffectAsset[0] = 1;
    g_matchRenderData.teamEffectAsset[1] = 4;
  }
  // Stand s's areas lie at x 1000 s .. 1000 s + 400: the crowd's lit ones at height 100..300, the shaded
  // ones at 500..700, both at depth 0; the pitch's lit ones at height 0, depth 50, the shaded ones depth 80.
  static std::string Areas(bool crowd, bool pitch, const std::string& stands = "ABCD", bool lit = true,
                           bool shaded = true) {
    std::string body;
    for (char stand : stands) {
      const float x = 1000.0f * (stand - 'A');
      if (crowd && lit) body += Area(std::string("BalloonsLit") + stand, x, x + 400, 100, 300, 0);
      if (crowd && shaded) body += Area(std::string("BalloonsShad") + stand, x, x + 400, 500, 700, 0);
      if (pitch && lit) body += Area(std::string("PitchBalloonsLit") + stand, x, x + 400, 0, 0, 50);
      if (pitch && shaded) body += Area(std::string("PitchBalloonsShad") + stand, x, x + 400, 0, 0, 80);
    }
    return body;
  }
  void UseTags(const std::string& body) {
    TAG_releaseAll();
    int32_t count = 0;
    for (size_t at = body.find(" Position"); at != std::string::npos; at = body.find(" Position", at + 1)) ++count;
    ASSERT_TRUE(Tags(File(count, body)));
  }
  // The stand a balloon rose in front of, from its x.
  static int32_t StandOf(const Balloons::Balloon& b) { return static_cast<int32_t>(b.x / 1000.0f); }
  void Updates(int32_t n, float dt) {
    for (int32_t i = 0; i < n; ++i) balloons->Update(dt);
  }
  template <typename F>
  void ForLiving(int32_t team, F f) {
    for (int32_t i = 0; i < Balloons::kPerTeam; ++i)
      if (balloons->teams[team].balloons[i].age >= 0.0f) f(i, balloons->teams[team].balloons[i]);
  }

  std::unique_ptr<Balloons> balloons;
};

TEST_F(BalloonsTest, ATeamMayHaveAsManyBalloonsAsItsChoiceGives) {
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, false)));
  // No effect table: every choice is none, and nothing rises however long the balloons are on.
  host.region = 9;
  EFFECTS_loadTeamChoices();
  balloons->Init();
  balloons->SetKindEnabled(kCrowd, true);
  EXPECT_TRUE(balloons->IsKindEnabled(0));
  Updates(300, 1.0f);
  EXPECT_EQ(balloons->Living(0), 0);
  EXPECT_EQ(balloons->Living(1), 0);
  // "effects0": the home side's choice is 1 (500 balloons), the away side's 2 (1000).
  host.region = 0;
  EFFECTS_loadTeamChoices();
  balloons->Init();
  EXPECT_EQ(balloons->teams[0].maxBalloons, 500);
  EXPECT_EQ(balloons->teams[1].maxBalloons, 1000);
  Updates(300, 1.0f);
  EXPECT_GT(balloons->Living(0), 0);
  ForLiving(0, [](int32_t i, const Balloons::Balloon&) { EXPECT_LT(i, 500); });
  EXPECT_GT(balloons->Living(1), 500);
}

TEST_F(BalloonsTest, AnAreaWithoutTagsReleasesNothingAndItsSlotsWaitForALaterFrame) {
  host.firstMatch = true;  // "effects3": a thousand each
  EFFECTS_loadTeamChoices();
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, false, "B")));
  balloons->Init();
  balloons->SetTeamEnabled(kCrowd, 0, true);
  // The home side owns stands A and C, neither of which has areas.
  Updates(200, 0.0f);
  EXPECT_EQ(balloons->Living(0), 0);
  // Stand A's lit area alone: balloons rise from it only, in the team's full colours; stand C's and the
  // shaded picks still release nothing.
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, false, "A", true, false)));
  balloons->Init();
  Updates(200, 0.0f);
  const int32_t living = balloons->Living(0);
  EXPECT_GT(living, 50);
  EXPECT_LT(living, 700) << "only a quarter of the picks find an area";
  ForLiving(0, [](int32_t, const Balloons::Balloon& b) {
    EXPECT_TRUE(b.x >= 0 && b.x <= 400 && b.y >= 100 && b.y <= 300) << b.x << " " << b.y;
    const bool blue = b.colour[2] == 0xDD && b.colour[0] == 0, red = b.colour[0] == 0xDD && b.colour[2] == 0;
    EXPECT_TRUE(blue || red);
    EXPECT_EQ(b.colour[3], 0xFF);
  });
  // Shaded areas give the same colours at half strength.
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, false, "A", false, true)));
  balloons->SetKindEnabled(kCrowd, false);
  balloons->SetTeamEnabled(kCrowd, 0, true);
  balloons->Init();
  Updates(200, 0.0f);
  EXPECT_GT(balloons->Living(0), 0);
  ForLiving(0, [](int32_t, const Balloons::Balloon& b) {
    EXPECT_TRUE(b.y >= 500 && b.y <= 700) << b.y;
    EXPECT_EQ(b.colour[0] + b.colour[2], 0x6E);
    EXPECT_EQ(b.colour[3], 0xFF);
  });
}

TEST_F(BalloonsTest, PitchBalloonsOfTheHomeSideRiseInFrontOfStandAAndTheAwaySidesOfStandB) {
  host.firstMatch = true;
  EFFECTS_loadTeamChoices();
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(false, true)));
  balloons->Init();
  balloons->SetKindEnabled(kPitch, true);
  Updates(200, 0.0f);
  for (int32_t team = 0; team < 2; ++team) {
    EXPECT_GT(balloons->Living(team), 100) << team;
    ForLiving(team, [team](int32_t, const Balloons::Balloon& b) {
      EXPECT_EQ(StandOf(b), team);
      EXPECT_EQ(b.y, 0.0f);
    });
  }
}

TEST_F(BalloonsTest, SwitchingTheCrowdKindOffForTheAwaySideFreesAllItsBalloonsOfEitherKind) {
  host.firstMatch = true;
  EFFECTS_loadTeamChoices();
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, true)));
  balloons->Init();
  balloons->SetEnabled(true);
  Updates(200, 0.0f);
  int32_t pitch = 0;
  ForLiving(1, [&pitch](int32_t, const Balloons::Balloon& b) { pitch += b.z > 0.0f ? 1 : 0; });
  ASSERT_GT(pitch, 0) << "some of the away side's balloons rose from the pitch";
  const int32_t home = balloons->Living(0);
  balloons->SetTeamEnabled(kCrowd, 1, false);
  EXPECT_EQ(balloons->Living(1), 0);
  EXPECT_EQ(balloons->Living(0), home);
  // A team outside the two changes nothing.
  balloons->SetTeamEnabled(kCrowd, -1, false);
  balloons->SetTeamEnabled(0, 2, false);
  EXPECT_EQ(balloons->Living(0), home);
  // The pitch kind is still on for the away side: new ones rise from the pitch alone.
  EXPECT_TRUE(balloons->IsTeamEnabled(1));
  EXPECT_FALSE(balloons->kinds[0].teamKindEnabled[1]);
  Updates(100, 0.0f);
  EXPECT_GT(balloons->Living(1), 0);
  ForLiving(1, [](int32_t, const Balloons::Balloon& b) { EXPECT_GT(b.z, 0.0f); });
}

TEST_F(BalloonsTest, TheCutSceneCommandsReachTheBalloonsAndStoppingTheReleaseLeavesFlyingOnes) {
  Effects::RM::RegisterBuiltIns();
  Balloons& b = Effects::RM::BalloonsEffect();
  host.firstMatch = true;
  EFFECTS_loadTeamChoices();
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, false)));
  b.Init();
  // A goal of the home side (situation 5, incident team 0): the home crowd's balloons only.
  EffectsCutsceneContext goal;
  goal.situation = 5, goal.incidentTeam = 0;
  EFFECTS_runCutsceneCommand(0, goal);
  EXPECT_TRUE(b.IsTeamEnabled(0));
  EXPECT_FALSE(b.IsTeamEnabled(1));
  for (int32_t i = 0; i < 100; ++i) b.Update(1.0f);
  const int32_t flying = b.Living(0);
  ASSERT_GT(flying, 0);
  const float height = b.teams[0].balloons[0].y;
  // "spwn" off: no new balloons, those in the air keep rising.
  EFFECTS_runCutsceneCommand(21, goal);
  for (int32_t i = 0; i < 100; ++i) b.Update(1.0f);
  EXPECT_EQ(b.Living(0), flying);
  if (b.teams[0].balloons[0].age >= 0.0f) EXPECT_GT(b.teams[0].balloons[0].y, height);
  EFFECTS_runCutsceneCommand(20, goal);
  for (int32_t i = 0; i < 100; ++i) b.Update(1.0f);
  EXPECT_GT(b.Living(0), flying);
  // The end of the cut-scene frees them all; a goal with no incident player switches nothing.
  EFFECTS_endCutscene();
  EXPECT_EQ(b.Living(0), 0);
  EXPECT_FALSE(b.IsKindEnabled(0));
  goal.incidentTeam = -1;
  EFFECTS_runCutsceneCommand(0, goal);
  EXPECT_FALSE(b.IsKindEnabled(0));
  b.Reset();
}

TEST_F(BalloonsTest, ABalloonRisesWithAFadingLiftAndIsFreedAboveTheTop) {
  host.firstMatch = true;
  EFFECTS_loadTeamChoices();
  ASSERT_NO_FATAL_FAILURE(UseTags(Areas(true, false)));
  balloons->Init();
  balloons->teams[0].maxBalloons = 1;
  balloons->SetTeamEnabled(kCrowd, 0, true);
  for (int32_t i = 0; i < 2000 && balloons->Living(0) == 0; ++i) balloons->Update(0.0f);
  ASSERT_EQ(balloons->Living(0), 1);
  balloons->SetTeamEnabled(kSpawn, 0, false);
  const Balloons::Balloon& b = balloons->teams[0].balloons[0];
  EXPECT_FLOAT_EQ(b.ay, 0.2f);
  EXPECT_FLOAT_EQ(b.vy, 0.0f);
  EXPECT_LE(std::fabs(b.vx), 0.5f);
  const float start = b.y;
  balloons->Update(1.0f);
  EXPECT_NEAR(b.ay, 0.183f, 1e-6f);
  EXPECT_NEAR(b.y, start + 0.183f, 1e-4f);
  // The lift is gone after twelve ticks; the balloon keeps the upward speed it gained.
  Updates(19, 1.0f);
  EXPECT_EQ(b.ay, 0.0f);
  EXPECT_NEAR(b.vy, 11 * 0.2f - 0.017f * 66, 1e-4f);
  float highest = b.y;
  for (int32_t i = 0; i < 3000 && balloons->Living(0) == 1; ++i) {
    highest = b.y;
    balloons->Update(1.0f);
  }
  EXPECT_EQ(balloons->Living(0), 0);
  EXPECT_LE(highest, 2000.0f);
  EXPECT_GT(highest, 2000.0f - 2.0f);
}

TEST_F(BalloonsTest, LivingBalloonsOfEnabledTeamsAreDrawnInTheirColours) {
  ASSERT_NO_FATAL_FAILURE(AddAtlases(false, true));
  balloons->Init();
  Balloons::Balloon& b = balloons->teams[1].balloons[7];
  b = Balloons::Balloon{};
  b.x = 0, b.y = 0, b.z = -1000;
  b.colour[0] = 0x11, b.colour[1] = 0x22, b.colour[2] = 0x33, b.colour[3] = 0x80;
  b.age = 3;
  EXPECT_EQ(Triangles([&] { balloons->Render(); }), 0) << "no kind on";
  balloons->SetTeamEnabled(kCrowd, 0, true);
  EXPECT_EQ(Triangles([&] { balloons->Render(); }), 0) << "the away side's kinds are off";
  balloons->kinds[1].teamKindEnabled[1] = true;
  const std::vector<Rect> rects = Drawn([&] { balloons->Render(); });
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].Width(), 2 * 20.0f / 1000 * 320, 0.01f);
  EXPECT_NEAR(rects[0].Height(), 2 * 25.0f / 1000 * 240, 0.01f);
  EXPECT_EQ(rects[0].colour, 0x80112233u);
  Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
  if (d.drawArray != nullptr) {
    // Solid sprites: alpha-blended and writing depth.
    EXPECT_EQ(SGRDA_getState(d.drawArray)->GetAlphaBlendMode(), 1);
  }
  // A thousand balloons a side: every one in view drawn, in batches of 250.
  for (int32_t team = 0; team < 2; ++team)
    for (int32_t i = 0; i < Balloons::kPerTeam; ++i) {
      Balloons::Balloon& o = balloons->teams[team].balloons[i];
      o = b;
      o.x = static_cast<float>(i % 40) * 25.0f - 500.0f;
    }
  balloons->kinds[0].teamKindEnabled[1] = false;
  EXPECT_EQ(Triangles([&] { balloons->Render(); }), 4000);
}

}  // namespace balloons_test
