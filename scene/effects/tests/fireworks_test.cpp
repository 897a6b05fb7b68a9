// The fireworks: only under the clear night, sky rockets only with both corners of their box, the roof
// volley once per command, the same shower frame after frame, smoke and the flash of a sky burst, the
// salvos that go up together, and the sprites they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "match/tests/match_fixture.h"
#include "scene/effects/fireworks.h"
#include "scene/effects/tests/atlas_fixture.h"
#include "scene/effects/tests/effects_fixture.h"

namespace fireworks_test {

using Effects::RM::Fireworks;
using effectstest::EffectsTest;
using Instance = Fireworks::Instance;
using Particle = Fireworks::Particle;

class FireworksTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    Effects::RM::Register(&f, 1);
    f.SetEnabled(false);
    Effects::RM::SharedDrawArray().Init();
  }
  void TearDown() override {
    EFFECTS_sceneUnload();
    effectstest::ForgetCamera();
    EffectsTest::TearDown();
  }
  // Two flares, two roof points and the sky box, as the stadium's tags give them.
  static std::string AllTags() {
    return File(4,
                "FireworkFlare 2 Position\n-1000 800 -3000\n1000 800 -3000\n"
                "FireworkRoof 2 Position\n-2000 2000 -4000\n2000 2000 -4000\n"
                "FireworkSkyTL 1 Position\n-3000 4000 -6000\nFireworkSkyBR 1 Position\n3000 3000 -4000\n");
  }
  static float ValueOf(uint32_t argb, int32_t shift) { return static_cast<float>((argb >> shift) & 0xFF); }

  Fireworks& f = Effects::RM::FireworksEffect();
};

TEST_F(FireworksTest, OnlyTheClearNightKeepsAnyKindOn) {
  // "LIGHTING" 0..3 gives the lighting sets 1, 0, 3 and 4; rain does not matter.
  for (const auto& [lighting, weather, on] : {std::tuple{0, 0, false}, {1, 0, false}, {2, 0, true}, {2, 1, true},
                                              {3, 0, false}}) {
    matchtest::ScopedTunables tunables({{"LIGHTING", lighting}, {"OPTIONS/WEATHER", weather}});
    EFFECTS_runCutsceneCommand(10, {});
    EFFECTS_runCutsceneCommand(12, {});
    EXPECT_TRUE(f.IsKindEnabled(EFFECTS_code("skys")));
    f.Update(2.0f);
    EXPECT_EQ(f.IsKindEnabled(EFFECTS_code("skys")), on) << lighting;
    EXPECT_EQ(f.IsKindEnabled(EFFECTS_code("flrs")), on) << lighting;
  }
  EFFECTS_runCutsceneCommand(15, {});
  EXPECT_FALSE(f.IsKindEnabled(0));
}

TEST_F(FireworksTest, SkyRocketsNeedBothCornersOfTheirBox) {
  const struct {
    const char* tags;
    int32_t slots;
  } cases[] = {
      {"0\n", 0},
      {"1\nFireworkSkyTL 1 Position\n0 3000 0\n", 0},
      {"1\nFireworkSkyBR 1 Position\n0 3000 0\n", 0},
      {"2\nFireworkSkyTL 1 Position\n0 3000 0\nFireworkSkyBR 1 Position\n10 4000 10\n", 25},
  };
  for (const auto& k : cases) {
    TAG_releaseAll();
    ASSERT_TRUE(Tags(k.tags));
    EFFECTS_sceneLoad(EffectsSceneContext{});
    EXPECT_EQ(f.sky.slotCount, k.slots) << k.tags;
    EFFECTS_sceneUnload();
  }
}

TEST_F(FireworksTest, TheRoofFiresOneVolleyPerCommandWithTheSameInstances) {
  ASSERT_TRUE(Tags(AllTags()));
  EFFECTS_sceneLoad(EffectsSceneContext{});
  ASSERT_EQ(f.roofs.count, 2);
  const Instance* rockets = f.roofs.rockets;
  // The burst is turned as its rocket is, within 10 degrees.
  EXPECT_EQ(f.roofs.bursts[1].angleX, f.roofs.rockets[1].angleX);
  EXPECT_LE(std::fabs(f.roofs.rockets[1].angleZ), 10.0f);
  EFFECTS_runCutsceneCommand(14, {});
  int32_t steps = 0;
  while (f.roofOn && steps < 100) {
    f.Step(0.125f);
    ++steps;
  }
  // The bursts (0.9 s) end at the eighth step, the rockets (1 s) once past their life at the ninth; the
  // tenth finds none burning.
  EXPECT_EQ(steps, 10);
  for (int32_t j = 0; j < 2; ++j) {
    EXPECT_EQ(f.roofs.rockets[j].active, 1);
    EXPECT_EQ(f.roofs.rockets[j].age, 0.0f);
  }
  EFFECTS_runCutsceneCommand(14, {});
  EXPECT_TRUE(f.roofOn);
  f.Step(0.1f);
  EXPECT_EQ(f.roofs.rockets, rockets);
  EXPECT_FLOAT_EQ(f.roofs.rockets[0].age, 0.1f);
}

TEST_F(FireworksTest, ASkyBurstFiresInItsBoxWithAFlashAndSalvosGoUpSevenTogether) {
  ASSERT_TRUE(Tags(AllTags()));
  EFFECTS_sceneLoad(EffectsSceneContext{});
  f.SetKindEnabled(EFFECTS_code("skys"), true);
  // Every slot waits 0.9 to 2.7 s; all salvos fire at the first step.
  for (const Fireworks::SkySlot& s : f.sky.slots) {
    EXPECT_GE(s.burst.waitLimit, 0.9f);
    EXPECT_LE(s.burst.waitLimit, 2.7f);
  }
  f.Step(0.01f);
  std::set<float> salvoPlaces;
  for (const Fireworks::SkySlot& s : f.sky.slots) {
    EXPECT_EQ(s.burst.active, 0);
    EXPECT_EQ(s.salvo.active, 1);
    EXPECT_EQ(s.salvo.type, 8);
    salvoPlaces.insert(s.salvoPosition[0]);
  }
  EXPECT_EQ(salvoPlaces.size(), 4u);  // 7 + 7 + 7 + 4
  EXPECT_EQ(f.sky.slots[6].salvoPosition[2], f.sky.slots[0].salvoPosition[2]);
  EXPECT_NE(f.sky.slots[7].salvoPosition[0], f.sky.slots[6].salvoPosition[0]);
  f.Step(2.8f);
  for (const Fireworks::SkySlot& s : f.sky.slots) {
    ASSERT_EQ(s.burst.active, 1);
    EXPECT_TRUE(s.burst.type >= 5 && s.burst.type <= 7);
    EXPECT_EQ(s.burst.colourTo, s.burst.type == 7 ? 8 : s.burst.type == 5 ? 7 : 6);
    EXPECT_GE(s.burst.seedIndex, 1);
    EXPECT_LE(s.burst.seedIndex, 256);
    EXPECT_TRUE(s.burstPosition[0] >= -3000 && s.burstPosition[0] <= 3000);
    EXPECT_TRUE(s.burstPosition[1] >= 3000 && s.burstPosition[1] <= 4000);
    EXPECT_TRUE(s.burstPosition[2] >= -6000 && s.burstPosition[2] <= -4000);
    EXPECT_EQ(s.flash.type, 9);
    EXPECT_EQ(s.flash.seedIndex, 1);
    EXPECT_EQ(s.flash.waitLimit, s.burst.waitLimit);
  }
}

TEST_F(FireworksTest, AShowerIsTheSameEachFrameUntilItAges) {
  Instance burst{};
  burst.type = 6, burst.active = 1, burst.seedIndex = 77, burst.colourFrom = 5, burst.colourTo = 6;
  burst.age = 0.4f;
  const float origin[3] = {0, 3000, 0};
  Particle a[40], b[40];
  burst.seed = burst.seedIndex;
  ASSERT_EQ(f.MakeParticles(burst, origin, a, 40), 40);
  burst.seed = burst.seedIndex;
  ASSERT_EQ(f.MakeParticles(burst, origin, b, 40), 40);
  for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(a[i].position[1], b[i].position[1]);
  burst.seed = burst.seedIndex;
  burst.age = 0.5f;
  f.MakeParticles(burst, origin, b, 40);
  EXPECT_NE(a[0].position[1], b[0].position[1]);
  // Half-way through its life a type-6 particle shades from white to red and has started to fade.
  EXPECT_EQ(ValueOf(a[0].colour, 16), 255.0f);
  EXPECT_LT(ValueOf(a[0].colour, 8), 255.0f);
  // Room for fewer particles than the type has writes no more.
  EXPECT_EQ(f.MakeParticles(burst, origin, a, 3), 3);
  burst.type = 12;
  EXPECT_EQ(f.MakeParticles(burst, origin, a, 40), 0);
}

TEST_F(FireworksTest, SmokeIsDarkGreyFadingFrom150AndTheFlashGrowsTo2000InAFifthOfASecond) {
  Instance smoke{};
  smoke.type = 0, smoke.active = 1, smoke.seedIndex = 1, smoke.colourFrom = 4, smoke.colourTo = 4;
  const float origin[3] = {0, 0, 0};
  Particle p[80];
  for (float age : {0.0f, 3.0f, 7.5f}) {
    smoke.seed = smoke.seedIndex;
    smoke.age = age;
    ASSERT_EQ(f.MakeParticles(smoke, origin, p, 80), 80);
    for (const Particle& q : p) {
      EXPECT_EQ(q.colour & 0xFFFFFFu, 0x141414u);
      EXPECT_LE(ValueOf(q.colour, 24), 150.0f);
    }
  }

  // The flash: one particle whose phase is nearly its age (seed 1), 10 to 2000 units over 0.2 s, at full
  // strength for the first half and fading over the second.
  Instance flash{};
  flash.type = 9, flash.active = 1, flash.seedIndex = 1, flash.colourFrom = 5, flash.colourTo = 5;
  const struct {
    float age;
    float alpha;
  } cases[] = {{0.02f, 255}, {0.1f, 255}, {0.15f, 127.5f}, {0.19f, 25.5f}};
  for (const auto& k : cases) {
    flash.seed = flash.seedIndex;
    flash.age = k.age;
    ASSERT_EQ(f.MakeParticles(flash, origin, p, 80), 1);
    const float size = 10.0f + 1990.0f * k.age / 0.2f;
    EXPECT_NEAR(p[0].halfWidth * 2.0f, size, 5.0f) << k.age;
    EXPECT_EQ(p[0].halfHeight, p[0].halfWidth);
    EXPECT_NEAR(ValueOf(p[0].colour, 24), k.alpha, 2.0f) << k.age;
    EXPECT_EQ(p[0].colour & 0xFFFFFFu, 0xFFFFFFu);
  }
}

TEST_F(FireworksTest, FlaresInViewDrawTwoTrianglesASpriteAndNothingWithoutTheAtlas) {
  matchtest::ScopedTunables night({{"LIGHTING", 2}});
  ASSERT_TRUE(Tags(AllTags()));
  const float eye[3] = {0, 1000, 0};
  effectstest::LookFrom(eye, 0.0f, 0.0f);
  for (const bool withAtlas : {false, true}) {
    EFFECTS_sceneUnload();
    Effects::RM::SharedDrawArray().Init();
    effectstest::Atlases atlases;
    if (withAtlas) ASSERT_TRUE(atlases.Add(4, "fwks", {"sprk", "smke"}));
    EFFECTS_sceneLoad(EffectsSceneContext{});
    f.SetKindEnabled(EFFECTS_code("flrs"), true);
    f.Step(0.5f);
    Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
    const int32_t before = d.trianglesDrawn;
    f.Render();
    if (!withAtlas) {
      EXPECT_EQ(f.spritesDrawn, 0);
      continue;
    }
    // Two flares of 150 sparks, 40 high sparks and 80 smoke puffs, nearly all in view.
    EXPECT_GT(f.spritesDrawn, 400);
    EXPECT_LE(f.spritesDrawn, 540);
    EXPECT_EQ(d.trianglesDrawn - before, 2 * f.spritesDrawn);
    EXPECT_FALSE(f.passOpen);
  }
}

}  // namespace fireworks_test
