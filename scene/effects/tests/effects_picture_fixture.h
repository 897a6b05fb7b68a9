// The effects' picture tests: the renderer on the offscreen OpenGL device at 320 x 240, the match render
// data cleared and no match links, and a frame opened from a camera at eye looking at target; skipped
// where no offscreen context can be made.
#pragma once

#include <cstring>

#include "scene/core/tests/offscreen_fixture.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"

class EffectsPictureTest : public OffscreenSceneTest {
 protected:
  void SetUp() override {
    OffscreenSceneTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SGR_setVideoMode(320, 240, 32, 32, 24, 1);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    MATCHASSETS_setLinks(nullptr);
    STADIUM_setLinks(nullptr);
  }
  // A black frame opened with a 45-degree perspective from eye towards target; the render camera's eye
  // in the match render data is eye.
  static void BeginFrame(const float eye[3], const float target[3]) {
    for (int i = 0; i < 3; ++i) g_matchRenderData.cameraView[i] = eye[i];
    SGR_setClearColour(0.0f, 0.0f, 0.0f);
    SGR_setPerspective(45.0f, 20.0f, 30000.0f);
    SGR_setViewMatrix(LookAt(eye, target));
    SGR_beginFrame(true);
  }
};
