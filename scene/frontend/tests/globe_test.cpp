// The front end's globe: the texture's country swatches and colours, zoom and selection with their
// fades and tweens, the short way round, the rim plane and the script functions' continent cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "match/tests/match_fixture.h"
#include "platform/shape/shape.h"
#include "qvgl/render/tar.h"
#include "scene/core/sgr.h"
#include "scene/frontend/globe.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"

namespace {

class Globe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    GLOBE_init();
  }
  void TearDown() override { GLOBE_release(); }

  // A 16 x 16 texture of ocean with country 5 from texel 20 on, country 7 from texel 100, an id of 200
  // at texel 60, and no texel of country 9.
  void LoadTexture() {
    texels.assign(16 * 16, 0xff000000u);
    for (int i = 20; i < 24; ++i) texels[i] = countryTexel(5);
    for (int i = 100; i < 104; ++i) texels[i] = countryTexel(7);
    texels[60] = 0xffffff00u;  // red and green full: id 16 + 256
    GLOBE_prepareTexture(texels.data(), 16, 16);
  }
  // Green steps of 1/256 of a turn of ids: id = G x 256 / 255 cut, so G = id gives id for ids below 256.
  static uint32_t countryTexel(int id) { return 0xff000000u | uint32_t(id) << 8; }

  std::vector<uint32_t> texels;
};

constexpr float kTolerance = 1e-3f;

TEST_F(Globe, TheTextureGetsOceanSwatchesAndTheContinentsColours) {
  LoadTexture();
  EXPECT_EQ(texels[0], 0x9956687bu) << "ocean";
  EXPECT_EQ(GLOBE_getSwatchTexel(5), 20);
  EXPECT_EQ(GLOBE_getSwatchTexel(7), 100);
  EXPECT_EQ(GLOBE_getSwatchTexel(9), 0);
  EXPECT_EQ(texels[60], 0xffffff00u) << "an id past the table is left alone";
  // Each swatch is 4 x 4 texels painted neutral, rows of the texture's width.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(texels[20 + y * 16 + x], 0xffa8a8a8u) << x << "," << y;
  const GlobeColour row2 = GLOBE_getCountryColour(2), row68 = GLOBE_getCountryColour(68);
  EXPECT_NEAR(row2.a, 1.0f, kTolerance);
  EXPECT_NEAR(row2.r, 60.0f / 255.0f, kTolerance);
  EXPECT_NEAR(row68.r, 50.0f / 255.0f, kTolerance);
  EXPECT_EQ(row68.g, 0.0f);
  // A country without texels changes nothing on screen when coloured.
  const std::vector<uint32_t> before = texels;
  GLOBE_setCountryColour(9, {1, 1, 0, 0});
  GLOBE_advance(1.0f);
  EXPECT_EQ(texels, before);
}

TEST_F(Globe, ATextureSmallerThanASwatchIsNeverWrittenPast) {
  std::vector<uint32_t> tiny(3, countryTexel(4));
  tiny[0] = 0xff000000u;
  GLOBE_prepareTexture(tiny.data(), 3, 1);  // the swatch starts at texel 1 of a 3 x 1 texture
  EXPECT_EQ(GLOBE_getSwatchTexel(4), 1);
  EXPECT_EQ(tiny[1], 0xffa8a8a8u);
  EXPECT_EQ(tiny[2], 0xffa8a8a8u);
}

TEST_F(Globe, ZoomingInTwiceDoesNothingTheSecondTimeAndEndsOnTarget) {
  EXPECT_EQ(GLOBE_getSelectedCountry(), 62);
  EXPECT_EQ(GLOBE_getCurrentContinent(), 3);
  GLOBE_zoom(1);
  EXPECT_EQ(GLOBE_getSelectedCountry(), 49) << "the first country of the current continent";
  GLOBE_advance(0.6f);
  const Vec3 halfway = GLOBE_getPosition();
  GLOBE_zoom(1);
  GLOBE_zoom(7);
  GLOBE_advance(0.0f);
  EXPECT_EQ(GLOBE_getPosition().x, halfway.x) << "no new tween started";
  GLOBE_advance(0.6f);
  EXPECT_NEAR(GLOBE_getPosition().x, 60.0f, kTolerance);
  EXPECT_NEAR(GLOBE_getPosition().z, 0.0f, kTolerance);
  EXPECT_NEAR(GLOBE_getScale(), 0.9f, kTolerance);
  float pitch, yaw;
  GLOBE_getTurn(&pitch, &yaw);
  EXPECT_NEAR(pitch, 23.0f, kTolerance);
  EXPECT_NEAR(yaw, -37.0f, kTolerance);
  // The selected country ends in the selected colour, the others in their own.
  EXPECT_NEAR(GLOBE_getShownColour(49).g, 0.7608f, kTolerance);
  EXPECT_NEAR(GLOBE_getShownColour(50).r, GLOBE_getCountryColour(50).r, kTolerance);
  EXPECT_FLOAT_EQ(GLOBE_getTransitionTime(), 1.2f);
}

TEST_F(Globe, TurningFrom165ToMinus177GoesThroughHalfATurn) {
  GLOBE_selectCountry(115);  // yaw 165
  GLOBE_advance(1.0f);
  float yaw;
  GLOBE_getTurn(nullptr, &yaw);
  ASSERT_NEAR(yaw, 165.0f, kTolerance);
  GLOBE_selectCountry(117);  // yaw -177: 18 degrees on through 180, not 342 back through 0
  for (int i = 0; i < 7; ++i) {
    GLOBE_advance(0.1f);
    GLOBE_getTurn(nullptr, &yaw);
    EXPECT_GE(yaw, -195.0f - kTolerance) << i << ": 165 a turn back";
    EXPECT_LE(yaw, -177.0f + kTolerance) << i;
  }
  EXPECT_NEAR(yaw, -177.0f, kTolerance);
}

TEST_F(Globe, ANewFadeStartsFromTheColourShownNow) {
  GLOBE_selectContinent(4);
  GLOBE_advance(0.3f);  // halfway from neutral to the highlight
  const GlobeColour half = GLOBE_getShownColour(101);
  EXPECT_NEAR(half.r, (0.6588f + 0.2157f) / 2, kTolerance);
  GLOBE_selectContinent(3);  // continent 4 fades back out, from where it is
  GLOBE_advance(0.0001f);
  EXPECT_NEAR(GLOBE_getShownColour(101).r, half.r, 2e-3f);
  GLOBE_advance(0.6f);
  EXPECT_NEAR(GLOBE_getShownColour(101).r, 0.6588f, kTolerance);
  EXPECT_NEAR(GLOBE_getShownColour(49).r, 0.2157f, kTolerance);
}

TEST_F(Globe, TheRimPlaneFacesTheEye) {
  GLOBE_computeRim({0.0f, 0.0f, -500.0f});
  const float* plane = GLOBE_getPlaneEquation();
  EXPECT_NEAR(plane[0], 0.0f, kTolerance);
  EXPECT_NEAR(plane[2], 1.0f, kTolerance);
  EXPECT_NEAR(plane[3], 480.0f, kTolerance);
  EXPECT_NEAR(GLOBE_getRimCentre().z, -480.0f, kTolerance);
  EXPECT_NEAR(GLOBE_getRimRadius(), 0.9798f, kTolerance);
  // An eye inside the globe leaves the plane as it was.
  GLOBE_computeRim({0.0f, 0.0f, -50.0f});
  EXPECT_NEAR(GLOBE_getPlaneEquation()[3], 480.0f, kTolerance);
  const float* rim = GLOBE_getFresnelColour();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rim[i], 1.0f);
}

TEST_F(Globe, TheScriptFunctionsCycleContinentsAndIgnoreBadNumbers) {
  std::vector<int32_t> seen;
  GLOBE_selectContinent(1);
  for (int i = 0; i < 6; ++i) {
    GuiSetGlobeContinentNext();
    seen.push_back(GLOBE_getCurrentContinent());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 6, 4, 5, 3, 1}));
  seen.clear();
  for (int i = 0; i < 6; ++i) {
    GuiSetGlobeContinentPrev();
    seen.push_back(GLOBE_getCurrentContinent());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 5, 4, 6, 2, 1}));
  GuiSetGlobeContinent(9);
  GuiSetGlobeCountry(-1);
  GuiSetGlobeCountryBaseColour(500, 1, 2, 3);
  EXPECT_EQ(GLOBE_getCurrentContinent(), 1);
  GuiSetGlobeContinentByCountry(120);
  EXPECT_EQ(GLOBE_getCurrentContinent(), 5);
  GuiSetGlobeCountryBaseColour(120, 255, 0, 0);
  EXPECT_EQ(GLOBE_getCountryColour(120).r, 1.0f);
  GuiSetGlobeCountryResetColour(120);
  EXPECT_NEAR(GLOBE_getCountryColour(120).r, 0.2157f, kTolerance) << "its continent's highlight";
}

TEST_F(Globe, TheSceneLoadTakesThePagesTextureRecordSoThatRepaintsReachTheDrawnSphere) {
  // The page makes its texture record only on first use, after the load; the globe's repaints refresh
  // that record, whose device texture the globe model's records share.
  SGR_deleteAllObjects();
  SGSM_createTexturePoolOfSize(1 << 20);
  SGSM::ModelInstance* instance = SGSM_createModelInstance("glob");
  SGSM::TexturePage* page = SGSM_newPage(SGSM::FourCC("glob"), SGSM::FourCC("test"));
  ASSERT_NE(page, nullptr);
  page->image = SGSM_allocShape(16, 16, SHAPE_TYPE_ARGB8888, 0);
  page->block = reinterpret_cast<uint8_t*>(page->image);
  SGSM_attachTexturePage(instance, page);
  ASSERT_EQ(page->texture, nullptr);
  GLOBE_sceneLoad(instance, nullptr);
  EXPECT_NE(page->texture, nullptr);
  EXPECT_EQ(page->texture->GetShape(), page->image);
  SGR_deleteAllObjects();
  SGSM_destroyTexturePool();
}

TEST(GlobeOutsideItsScene, CallsBeforeInitAndAfterReleaseDoNothing) {
  GLOBE_zoom(1);
  GLOBE_selectCountry(5);
  GLOBE_sceneLoad(nullptr, nullptr);
  GLOBE_draw(nullptr, nullptr);
  EXPECT_FALSE(GLOBE_isActive());
  EXPECT_EQ(GLOBE_getSwatchTexel(5), 0);
}

}  // namespace
