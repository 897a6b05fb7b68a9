// The match's top-down debug view of a fixed state, drawn by the renderer core on the offscreen OpenGL
// device and compared with a golden image; skipped where no offscreen context can be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "qvgl/render/display.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/offscreen_fixture.h"
#include "scene/match/debug_view.h"
#include "testkit/golden_image.h"

namespace {

class DebugViewTest : public OffscreenSceneTest {};

}  // namespace

TEST_F(DebugViewTest, AFixedMatchStateMatchesTheGoldenImage) {
  // A pitch of 105 x 68 yards (48 units a yard), two sides of three, the ball in the air near the
  // away side's area, twelve minutes and a half gone, 1 - 0.
  DebugViewState s;
  s.halfLength = 2520.0f;
  s.halfWidth = 1632.0f;
  const float places[6][2] = {{0, -2400}, {-800, -1200}, {900, -300}, {0, 2400}, {700, 1400}, {-500, 600}};
  for (int i = 0; i < 6; ++i) s.players[s.playerCount++] = {places[i][0], places[i][1], i < 3 ? 0 : 1};
  s.ball[0] = 300, s.ball[1] = 200, s.ball[2] = 1800;
  s.clockSeconds = 12 * 60 + 30;
  s.score[0] = 1;
  SGR_beginFrame(true);
  DEBUGVIEW_draw(s);
  SGR_endFrame();
  const testkit::Image picture = Picture();
  ASSERT_FALSE(picture.argb.empty());
  // The grass at the centre spot's side, a home player, the ball.
  const float scale = std::min(picture.width * 0.9f / 5040.0f, picture.height * 0.8f / 3264.0f);
  auto at = [&](float x, float z) {
    return picture.At(static_cast<int>(picture.width * 0.5f + z * scale), static_cast<int>(picture.height * 0.55f + x * scale));
  };
  EXPECT_EQ(at(-800, -1200), 0xFFE0302Au);
  EXPECT_EQ(at(700, 1400), 0xFF2A4AE0u);
  EXPECT_EQ(at(300, 1800), 0xFFFFE040u);
  EXPECT_EQ(at(400, -600), 0xFF1E6B2Au);
  const testkit::GoldenResult r =
      testkit::CompareGolden(picture, std::string(ZEVO_GOLDEN_DIR) + "/debug_view.png");
  EXPECT_TRUE(r.ok) << r.message;
}
