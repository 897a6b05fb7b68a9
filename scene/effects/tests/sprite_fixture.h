// The light and balloon effects' tests: atlases made in the test (the light atlas of group 5 and the
// balloon atlas of group 0, each image 8 x 8 in one row), a camera at the origin looking down -z whose
// projection keeps x and y and divides by the distance (so a sprite of half-size h at distance d is
// 2 h / d * 320 pixels wide on the 640 x 480 screen), and the rectangles the shared batch received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/shape/shape.h"
#include "scene/core/overlay.h"
#include "scene/effects/tests/effects_fixture.h"
#include "testkit/shape_writer.h"

namespace spritetest {

// One rectangle of the batch: corner A, corner B, their texture corners and the colour.
struct Rect {
  float ax, ay, az, bx, by, bz;
  float u0, v0, u1, v1;
  uint32_t colour;
  float Width() const { return bx - ax; }
  float Height() const { return by - ay; }
};

class SpriteTest : public effectstest::EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    Effects::RM::SharedDrawArray().Init();
    ASSERT_NE(Effects::RM::SharedDrawArray().coords, nullptr);
    EffectCamera& cam = EFFECTS_camera();
    cam.width = 640, cam.height = 480;
    cam.view = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    cam.projection = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0}};
    cam.eye[0] = cam.eye[1] = cam.eye[2] = 0.0f;
    cam.cameraSuppressed = false;
  }
  void TearDown() override {
    EFFECTS_sceneUnload();
    EffectsTest::TearDown();
  }
  // An atlas texture naming each image (8 x 8) in one row.
  static std::vector<uint8_t> AtlasShape(std::initializer_list<const char*> images) {
    return testkit::ShapeBuilder(125, 64, 8).subimages(testkit::subImageRow(images, 8, 8)).build();
  }
  // The light atlas in group 5 and the balloon atlas in group 0.
  void AddAtlases(bool light = true, bool balloons = true) {
    AddAtlases(light, balloons, AtlasShape({"atms", "glwl", "glwc", "pinl", "sunl", "sunb", "flsh"}));
  }
  void AddAtlases(bool light, bool balloons, std::vector<uint8_t> lightShape) {
    light_ = std::move(lightShape);
    balloon_ = AtlasShape({"blns"});
    if (light) ASSERT_TRUE(EFFECTS_addAtlas(5, {EFFECTS_code("lght"), reinterpret_cast<SHAPE*>(light_.data())}));
    if (balloons) ASSERT_TRUE(EFFECTS_addAtlas(0, {EFFECTS_code("blns"), reinterpret_cast<SHAPE*>(balloon_.data())}));
  }
  static const RM2D::Region* Image(int32_t group, const char* atlas, const char* image) {
    EffectAtlas* a = EFFECTS_findAtlas(group, EFFECTS_code(atlas));
    return a != nullptr ? RM2D_findRegion(a->sheet, RM2D_code(image)) : nullptr;
  }
  // Runs the render and answers the rectangles it drew, read back from the batch's arrays, which a flush
  // leaves as they are: so the render must draw in one batch.
  template <typename F>
  std::vector<Rect> Drawn(F render) {
    Effects::RM::DrawArray& d = Effects::RM::SharedDrawArray();
    const int32_t before = d.trianglesDrawn, flushes = d.flushes;
    render();
    const int32_t rects = (d.trianglesDrawn - before) / 2;
    EXPECT_LE(d.flushes - flushes, 1) << "the rectangles of more than one batch cannot be read back";
    std::vector<Rect> out;
    for (int32_t i = 0; i < rects && i < Effects::RM::DrawArray::kTriangles / 2; ++i) {
      const float* a = d.coords + 4 * (6 * i);
      const float* b = d.coords + 4 * (6 * i + 2);
      const float* ta = d.texCoords + 4 * (6 * i);
      const float* tb = d.texCoords + 4 * (6 * i + 2);
      out.push_back({a[0], a[1], a[2], b[0], b[1], b[2], ta[0], ta[1], tb[0], tb[1], d.colours[6 * i]});
    }
    return out;
  }
  // The triangles a render drew, in any number of batches.
  template <typename F>
  static int32_t Triangles(F render) {
    const int32_t before = Effects::RM::SharedDrawArray().trianglesDrawn;
    render();
    return Effects::RM::SharedDrawArray().trianglesDrawn - before;
  }

  std::vector<uint8_t> light_, balloon_;
};

}  // namespace spritetest
