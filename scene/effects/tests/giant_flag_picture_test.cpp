// A giant crowd flag drawn on the offscreen OpenGL device: nothing while the cut-scene player has not
// shown it, then the crumpled, rippled sheet over its tagged area, compared with a golden image; skipped
// where no offscreen context can be made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "match/core/engine_state.h"
#include "platform/math/vmath.h"
#include "scene/effects/effects.h"
#include "scene/effects/giant_flag.h"
#include "scene/effects/tags.h"
#include "scene/effects/tests/effects_picture_fixture.h"
#include "testkit/golden_image.h"

namespace giant_flag_picture_test {

class GiantFlagPictureTest : public EffectsPictureTest {
 protected:
  void SetUp() override {
    EffectsPictureTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    g_aiEngine.matchTick = 250;
    const int32_t owners[4] = {0, 1, 1, 1};
    EFFECTS_setStandOwners(owners);
    // Stand A's lit area: 400 wide and 240 high, facing a camera 900 in front of it.
    const std::string tags =
        "4\nGiantFlagLitATL 1 Position\n-200 360 0\nGiantFlagLitATR 1 Position\n200 360 0\n"
        "GiantFlagLitABL 1 Position\n-200 120 0\nGiantFlagLitABR 1 Position\n200 120 0\n";
    ASSERT_TRUE(TAG_parse(tags.data(), tags.size()));
    // The crumples are drawn from the effects' generator: a fixed seed gives one picture.
    MATH_srand(91);
    GiantFlag_init(nullptr);
    ASSERT_EQ(GiantFlag_slotCount(), 1);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      GiantFlag_release();
      GiantFlag_setVisible(false);
      TAG_releaseAll();
    }
    EffectsPictureTest::TearDown();
  }
  testkit::Image Frame() {
    const float eye[3] = {0.0f, 240.0f, 900.0f}, target[3] = {0.0f, 240.0f, 0.0f};
    BeginFrame(eye, target);
    GiantFlag_update();
    SGR_endFrame();
    return Picture();
  }
  static int32_t Drawn(const testkit::Image& p) {
    int32_t n = 0;
    for (uint32_t c : p.argb) n += (c | 0xFF000000u) != 0xFF000000u;
    return n;
  }
};

TEST_F(GiantFlagPictureTest, TheShownFlagCoversItsAreaAndMatchesTheGoldenImage) {
  const testkit::Image hidden = Frame();
  ASSERT_FALSE(hidden.argb.empty());
  EXPECT_EQ(Drawn(hidden), 0);
  GiantFlag_setVisible(true);
  Frame();  // the first frame ripples the other slot's parity; the second ripples this flag
  const testkit::Image shown = Frame();
  ASSERT_FALSE(shown.argb.empty());
  // The sheet spans about a quarter of the picture's width around its centre, nothing at the corners.
  EXPECT_GT(Drawn(shown), 320 * 240 / 20);
  EXPECT_NE(shown.At(160, 120) | 0xFF000000u, 0xFF000000u);
  EXPECT_EQ(shown.At(5, 5) | 0xFF000000u, 0xFF000000u);
  const testkit::GoldenResult r = testkit::CompareGolden(shown, std::string(ZEVO_GOLDEN_DIR) + "/giant_flag.png");
  EXPECT_TRUE(r.ok) << r.message;
}

}  // namespace giant_flag_picture_test
