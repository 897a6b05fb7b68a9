// Effect atlases for tests: a small texture whose sub-image table names the images an effect looks up,
// handed to an atlas group the way the scene load does; and a camera snapshot made from a camera view
// of the render data the way the renderer makes its view matrix.
#pragma once

#include <cmath>
#include <initializer_list>
#include <list>
#include <vector>

#include "scene/effects/effects.h"
#include "scene/match/render_data.h"
#include "scene/match/render_manager.h"
#include "testkit/bytes.h"
#include "testkit/shape_writer.h"

namespace effectstest {

// Atlases of 16 x 16 images side by side; they live as long as the holder.
class Atlases {
 public:
  bool Add(int32_t group, const char* key, std::initializer_list<const char*> images) {
    std::vector<uint8_t> table;
    uint32_t x = 0;
    for (const char* image : images) {
      const size_t at = table.size();
      table.resize(at + 24, 0);
      testkit::putLe32(table, at, EFFECTS_code(image));
      testkit::putLe32(table, at + 8, x);
      testkit::putLe32(table, at + 16, 16);
      testkit::putLe32(table, at + 20, 16);
      x += 16;
    }
    shapes_.push_back(testkit::ShapeBuilder(125, 64, 16).subimages(table).build());
    return Share(group, key);
  }
  // The last atlas made serves one more group.
  bool Share(int32_t group, const char* key) {
    return EFFECTS_addAtlas(group, {EFFECTS_code(key), reinterpret_cast<SHAPE*>(shapes_.back().data())});
  }

 private:
  std::list<std::vector<uint8_t>> shapes_;
};

// The snapshot of a 640 x 480 view from `eye` with heading and pitch in radians, its field of view in
// degrees (as the renderer keeps it); the render data's camera view says the same.
inline void LookFrom(const float eye[3], float heading, float pitch, float fieldOfView = 45.0f) {
  for (int32_t k = 0; k < 3; ++k) g_matchRenderData.cameraView[k] = eye[k];
  g_matchRenderData.cameraView[6] = heading;
  g_matchRenderData.cameraView[7] = pitch;
  EffectCamera& cam = EFFECTS_camera();
  RM_viewMatrix(eye, pitch, heading, 0.0f, cam.view.m);
  // A 4:3 perspective that looks down -z, as the renderer's does.
  const float ys = 1.0f / std::tan(fieldOfView * 3.14159265f / 360.0f), xs = ys * 0.75f;
  const float n = 10.0f, f = 30000.0f;
  cam.projection = {{xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0}};
  cam.fieldOfView = fieldOfView;
  cam.nearZ = 10.0f;
  cam.farZ = 30000.0f;
  cam.width = 640.0f;
  cam.height = 480.0f;
  for (int32_t k = 0; k < 3; ++k) cam.eye[k] = eye[k];
}

// Puts the camera snapshot back as it was at start (tests after these expect a fresh one).
inline void ForgetCamera() { EFFECTS_camera() = EffectCamera{}; }

}  // namespace effectstest
