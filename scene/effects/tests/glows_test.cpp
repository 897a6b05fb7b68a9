// The light effects: what each needs to draw, the glows' size by distance, the lamps' flare, the sun's
// disc and bloom, the camera situation that switches them off, the flashes' areas, and the order the
// program's effects are drawn in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene/effects/glows.h"
#include "scene/effects/tests/sprite_fixture.h"

namespace glows_test {

using Effects::RM::AtmosGlow;
using Effects::RM::CamFlash;
using Effects::RM::LightGlow;
using Effects::RM::PinLight;
using Effects::RM::Sun;
using spritetest::Rect;

class GlowsTest : public spritetest::SpriteTest {
 protected:
  // One tag of one point.
  static std::string Point(const std::string& name, float x, float y, float z) {
    return name + " 1 Position\n" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
  }
  static std::string Lamp(float x, float y, float z, float dx, float dy, float dz) {
    return "LightGlowA 1 Position Direction\n" + std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(z) + " " + std::to_string(dx) + " " + std::to_string(dy) + " " + std::to_string(dz) + "\n";
  }
  void OnlyTags(int32_t count, const std::string& body) {
    TAG_releaseAll();
    ASSERT_TRUE(Tags(File(count, body)));
  }
  // The flash areas: area k spans x 400 k - 300 .. 400 k - 100 and y -100 .. 100 at z -1000; the
  // top-left tag has `extra` more points far off to the right.
  static std::string FlashAreas(int32_t areas, int32_t extra) {
    std::string body;
    const char* corners[4] = {"TL", "TR", "BL", "BR"};
    for (int32_t c = 0; c < 4; ++c) {
      const int32_t n = areas + (c == 0 ? extra : 0);
      body += std::string("CamFlash") + corners[c] + " " + std::to_string(n) + " Position\n";
      for (int32_t k = 0; k < n; ++k) {
        const float x = k < areas ? 400.0f * k - 300.0f + (c % 2 ? 200.0f : 0.0f) : 50000.0f;
        body += std::to_string(x) + (c < 2 ? " 100" : " -100") + " -1000\n";
      }
    }
    return body;
  }
  static bool InAnArea(const float p[3], int32_t areas) {
    for (int32_t k = 0; k < areas; ++k)
      if (p[0] >= 400.0f * k - 300.0f && p[0] <= 400.0f * k - 100.0f && p[1] >= -100.0f && p[1] <= 100.0f &&
          p[2] == -1000.0f)
        return true;
    return false;
  }
};

TEST_F(GlowsTest, EveryLightNeedsItsTagsAndTheLightAtlas) {
  const std::string tags = Point("AtmosGlowA", 0, 0, -7000) + Lamp(0, 0, -1000, 0, 0, 1) +
                           Point("PinLightA", 0, 0, -1000) + Point("Sun", 0, 0, -60000) + FlashAreas(1, 0);
  for (const auto& [withTags, withAtlas] : {std::pair{true, false}, {false, true}, {true, true}}) {
    TAG_releaseAll();
    EFFECTS_sceneUnload();
    Effects::RM::SharedDrawArray().Init();
    if (withTags) ASSERT_TRUE(Tags(File(8, tags)));
    if (withAtlas) ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false));
    AtmosGlow atmos;
    LightGlow lamps;
    PinLight pins;
    Sun sun;
    CamFlash flashes;
    pins.alwaysOn = true;
    for (Effects::RM::Effect* e : std::initializer_list<Effects::RM::Effect*>{&atmos, &lamps, &pins, &sun, &flashes}) {
      e->Init();
      e->Update(1.0f);
      const int32_t drawn = Triangles([e] { e->Render(); });
      if (withTags && withAtlas) EXPECT_GT(drawn, 0) << effectstest::RecordingEffect::Code(e->GetType());
      else EXPECT_EQ(drawn, 0) << effectstest::RecordingEffect::Code(e->GetType()) << withTags << withAtlas;
      e->Reset();
    }
  }
}

TEST_F(GlowsTest, AnAtmosphericGlowHasFullSizeFromItsDistanceOnAndShrinksTowardsTheCamera) {
  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false));
  const RM2D::Region* atms = Image(5, "lght", "atms");
  ASSERT_NE(atms, nullptr);
  struct Case {
    const char* tag;
    float z;
    float width;  // on the screen; 0: nothing drawn
    uint32_t colour;
  } cases[] = {
      {"AtmosGlowA", -7000, 2 * 2500.0f / 7000 * 320, 0x2C666094},  // beyond 3500: full size
      {"AtmosGlowA", -1750, 2 * 1250.0f / 1750 * 320, 0x2C666094},  // half the distance, half the size
      {"AtmosGlowD", -2500, 2 * 1000.0f / 2500 * 320, 0x186673A1},
      {"AtmosGlowB", 100, 0, 0},  // behind the camera
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(OnlyTags(1, Point(c.tag, 0, 0, c.z)));
    AtmosGlow glow;
    glow.Init();
    const std::vector<Rect> rects = Drawn([&] { glow.Render(); });
    if (c.width == 0) {
      EXPECT_TRUE(rects.empty()) << c.tag;
      continue;
    }
    ASSERT_EQ(rects.size(), 1u) << c.tag;
    EXPECT_NEAR(rects[0].Width(), c.width, 0.01f) << c.tag << " " << c.z;
    EXPECT_NEAR(rects[0].Height(), c.width * 0.75f, 0.01f) << "the screen is 480 high";
    EXPECT_NEAR(rects[0].ax + rects[0].bx, 640.0f, 0.01f) << "centred on the screen";
    EXPECT_EQ(rects[0].colour, c.colour);
    EXPECT_FLOAT_EQ(rects[0].u0, atms->u);
    EXPECT_FLOAT_EQ(rects[0].u1, atms->u + atms->du);
    EXPECT_FLOAT_EQ(rects[0].v1, atms->v + atms->dv);
  }
}

TEST_F(GlowsTest, ALampFlaresOnlyWhenItAimsAtTheCameraAndTheCameraFacesIt) {
  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false));
  const float base = 2 * 256.0f / 1000 * 320;  // size 512 at distance 1000
  struct Case {
    const char* what;
    std::string tag;
    float haloWidth, coreWidth;  // 0: no rectangle
  } cases[] = {
      {"aimed away", Lamp(0, 0, -1000, 0, 0, -1), base, 0},
      {"aimed across", Lamp(0, 0, -1000, 1, 0, 0), base, 0},
      {"no direction", Point("LightGlowA", 0, 0, -1000), base, 0},
      // g = 1: the halo twice the base, the core five times (the core scale).
      {"aimed at the camera", Lamp(0, 0, -1000, 0, 0, 1), 2 * base, 5 * base},
      {"off the screen", Lamp(5000, 0, -1000, 0, 0, -1), 0, 0},
      {"behind", Lamp(0, 0, 1000, 0, 0, -1), 0, 0},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(OnlyTags(1, c.tag));
    LightGlow lamps;
    lamps.Init();
    const std::vector<Rect> rects = Drawn([&] { lamps.Render(); });
    const size_t expected = (c.haloWidth > 0 ? 1u : 0u) + (c.coreWidth > 0 ? 1u : 0u);
    ASSERT_EQ(rects.size(), expected) << c.what;
    if (c.haloWidth > 0) {
      EXPECT_NEAR(rects[0].Width(), c.haloWidth, 0.01f) << c.what;
      EXPECT_EQ(rects[0].colour, 0xFF647496u);
    }
    if (c.coreWidth > 0) {
      EXPECT_NEAR(rects[1].Width(), c.coreWidth, 0.01f) << c.what;
      EXPECT_NEAR(rects[1].Height(), c.coreWidth * 0.75f, 0.01f);
      EXPECT_EQ(rects[1].colour, 0xBE647496u);
      EXPECT_FLOAT_EQ(rects[1].u0, Image(5, "lght", "glwc")->u);
    }
  }
  // Half-way aims stay dark until the product passes 1 - 1 / sharpness.
  const float p[3] = {0, 0, -1000}, half[3] = {0, 0.6f, 0.8f};
  EXPECT_FLOAT_EQ(LightGlow::Flare(p, half, 3.2f), 0.0f);
  const float d[3] = {0, 0, 1};
  EXPECT_FLOAT_EQ(LightGlow::Flare(p, d, 3.2f), 1.0f);
}

TEST_F(GlowsTest, TheSunBehindTheCameraDrawsNothingAndItsBloomGrowsAsTheCameraLooksIntoIt) {
  // Looking away (a = 0) the bloom spans 0.2 of the disc's width; looking straight at it, 20 times.
  const float aside[3] = {60000, 0, 0}, ahead[3] = {0, 0, -60000};
  EXPECT_NEAR(Sun::BloomFraction(aside), 0.1f, 1e-6f);
  EXPECT_NEAR(Sun::BloomFraction(ahead), 10.0f, 1e-4f);

  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false));
  ASSERT_NO_FATAL_FAILURE(OnlyTags(1, Point("Sun", 0, 0, 60000)));
  Sun sun;
  sun.Init();
  EXPECT_EQ(Triangles([&] { sun.Render(); }), 0) << "behind the camera";
  ASSERT_NO_FATAL_FAILURE(OnlyTags(1, Point("Sun", 0, 0, -60000)));
  sun.Init();
  EXPECT_EQ(Triangles([&] { sun.Render(); }), 10) << "the disc and four quadrants of bloom";
  sun.Reset();
  EFFECTS_sceneUnload();
  Effects::RM::SharedDrawArray().Init();

  // The disc and the bloom drawn under different depth tests are two batches: each is read back from an
  // atlas that lacks the other's image.
  const float disc = 2 * 1500.0f / 60000 * 320;
  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false, AtlasShape({"sunl"})));
  sun.Init();
  std::vector<Rect> rects = Drawn([&] { sun.Render(); });
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].Width(), disc, 0.01f);
  EXPECT_EQ(rects[0].colour, 0xFFFFC88Cu);
  sun.Reset();
  EFFECTS_sceneUnload();
  Effects::RM::SharedDrawArray().Init();

  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false, AtlasShape({"sunb"})));
  const RM2D::Region* bloom = Image(5, "lght", "sunb");
  ASSERT_NE(bloom, nullptr);
  sun.Init();
  rects = Drawn([&] { sun.Render(); });
  ASSERT_EQ(rects.size(), 4u);
  for (const Rect& r : rects) {
    // Each quadrant starts at the disc's centre with the image's first texel corner there, and reaches
    // ten disc widths out with its far edges pulled in.
    EXPECT_NEAR(r.ax, 320.0f, 0.01f);
    EXPECT_NEAR(r.ay, 240.0f, 0.01f);
    EXPECT_NEAR(std::fabs(r.Width()), 10 * disc, 0.05f);
    EXPECT_NEAR(std::fabs(r.Height()), 10 * disc * 0.75f, 0.05f);
    EXPECT_FLOAT_EQ(r.u0, bloom->u);
    EXPECT_FLOAT_EQ(r.v0, bloom->v);
    EXPECT_FLOAT_EQ(r.u1, bloom->u + bloom->du - 0.005f);
    EXPECT_FLOAT_EQ(r.v1, bloom->v + bloom->dv - 0.005f);
    EXPECT_EQ(r.colour, 0xBEFFC864u);
  }
  // The four quadrants point four different ways.
  EXPECT_LT(rects[0].Width() * rects[1].Width(), 0.0f);
  EXPECT_LT(rects[0].Height() * rects[2].Height(), 0.0f);
}

TEST_F(GlowsTest, WhileTheCameraSuppressesThemTheLightsSwitchOffAtTheNextUpdate) {
  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false));
  ASSERT_NO_FATAL_FAILURE(OnlyTags(8, Point("AtmosGlowA", 0, 0, -7000) + Lamp(0, 0, -1000, 0, 0, 1) +
                                          Point("PinLightA", 0, 0, -1000) + Point("Sun", 0, 0, -60000) +
                                          FlashAreas(1, 0)));
  AtmosGlow atmos;
  LightGlow lamps;
  Sun sun;
  CamFlash flashes;
  EffectCamera& cam = EFFECTS_camera();
  for (Effects::RM::Effect* e : std::initializer_list<Effects::RM::Effect*>{&atmos, &lamps, &sun, &flashes}) {
    cam.cameraSuppressed = false;
    e->Init();
    EXPECT_TRUE(e->enabled);
    cam.cameraSuppressed = true;
    EXPECT_TRUE(e->enabled) << "until the next update";
    EXPECT_FALSE(e->Update(1.0f));
    EXPECT_FALSE(e->enabled);
    EXPECT_EQ(Triangles([e] { e->Render(); }), 0);
    cam.cameraSuppressed = false;
    EXPECT_TRUE(e->Update(1.0f));
    EXPECT_GT(Triangles([e] { e->Render(); }), 0);
  }
  // The pin lights switch themselves off at every update, whatever the camera; only always-on ones draw.
  PinLight pins;
  pins.Init();
  EXPECT_TRUE(pins.enabled);
  EXPECT_FALSE(pins.Update(1.0f));
  EXPECT_EQ(Triangles([&] { pins.Render(); }), 0);
  pins.alwaysOn = true;
  EXPECT_TRUE(pins.Update(1.0f));
  const std::vector<Rect> rects = Drawn([&] { pins.Render(); });
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_NEAR(rects[0].Width(), 2 * 67.5f / 1000 * 320, 0.01f);
  EXPECT_EQ(rects[0].colour, 0xFFFFFFFFu);
}

TEST_F(GlowsTest, CameraFlashesUseOnlyThePointsAllFourCornerTagsHave) {
  ASSERT_NO_FATAL_FAILURE(AddAtlases(true, false));
  // The top-left tag has a third point far to the right; the others two.
  ASSERT_NO_FATAL_FAILURE(OnlyTags(4, FlashAreas(2, 1)));
  CamFlash flashes;
  flashes.Init();
  ASSERT_EQ(flashes.flashAreaCount, 2);
  // Placed in the stands from the start: the first update after a load does not move them.
  for (const float* f : flashes.flashes) EXPECT_TRUE(InAnArea(f, 2)) << f[0] << " " << f[1];
  bool seen[2] = {};
  for (int32_t frame = 0; frame < 100; ++frame) {
    flashes.Update(1.0f);
    for (const float* f : flashes.flashes) {
      ASSERT_TRUE(InAnArea(f, 2)) << f[0] << " " << f[1];
      seen[f[0] > 0.0f ? 1 : 0] = true;
    }
  }
  EXPECT_TRUE(seen[0] && seen[1]) << "both areas take flashes";
  // A clock that stands still leaves them where they are.
  float before[4][3];
  std::memcpy(before, flashes.flashes, sizeof before);
  flashes.Update(0.0f);
  EXPECT_EQ(std::memcmp(before, flashes.flashes, sizeof before), 0);
  const std::vector<Rect> rects = Drawn([&] { flashes.Render(); });
  ASSERT_EQ(rects.size(), 4u);
  for (const Rect& r : rects) {
    EXPECT_NEAR(r.Width(), 2 * 64.0f / 1000 * 320, 0.01f);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
  }
  // One corner tag missing: no flash at all.
  ASSERT_NO_FATAL_FAILURE(OnlyTags(1, Point("CamFlashTL", 0, 0, -1000)));
  flashes.Reset();
  flashes.Init();
  EXPECT_EQ(flashes.flashAreaCount, 0);
  flashes.Update(1.0f);
  EXPECT_EQ(Triangles([&] { flashes.Render(); }), 0);
}

TEST_F(GlowsTest, TheProgramsEffectsAreRegisteredInDrawOrder) {
  Effects::RM::RegisterBuiltIns();
  const Effects::RM::EffectRegistry& r = Effects::RM::Registry();
  ASSERT_EQ(r.counts[0], 1);
  EXPECT_EQ(r.lists[0][0]->GetType(), EFFECTS_code("sunl"));
  std::vector<uint32_t> order;
  for (int32_t i = 0; i < r.counts[1]; ++i) order.push_back(r.lists[1][i]->GetType());
  int32_t last = -1;
  for (const char* code : {"aglw", "blns", "camf", "lglw", "pinl"}) {
    const auto at = std::find(order.begin(), order.end(), EFFECTS_code(code));
    ASSERT_NE(at, order.end()) << code;
    EXPECT_GT(at - order.begin(), last) << code;
    last = static_cast<int32_t>(at - order.begin());
  }
  EXPECT_EQ(Effects::RM::Find(EFFECTS_code("lglw")), &Effects::RM::LightGlowEffect());
  Effects::RM::ClearRegistry();
}

}  // namespace glows_test
