// A person's loaded assets applied (the kit textures no kit file gave) and the refresh bytes of a
// person's scene instance.
#include <gtest/gtest.h>

#include "platform/shape/shape.h"
#include "scene/match/frame_calls.h"
#include "scene/match/scene_calls.h"
#include "scene/players/player_render.h"
#include "scene/players/tests/people_fixture.h"

namespace {

using peopletest::PeopleTest;

class PlayerAssetsTest : public PeopleTest {};

TEST_F(PlayerAssetsTest, KitTexturesNoKitFileGaveShowPlainClothAndLoadedOnesAreLeftAlone) {
  SGSM::ModelInstance* instance = Dress(4);
  Page(instance, "shrt");  // the kit file gave the shorts only
  RMPlayer_applyAssets(4);
  SHAPE* cloth = RMPlayer_plainCloth();
  ASSERT_NE(cloth, nullptr);
  EXPECT_EQ(SlotTexture(instance, "jrsy"), cloth);
  EXPECT_EQ(SlotTexture(instance, "sock"), cloth);
  EXPECT_EQ(SlotTexture(instance, "shrt"), nullptr) << "a texture the kit file gave is not replaced";
  // An undyed light cloth, not the renderer's magenta missing-texture checker.
  EXPECT_EQ(SHAPE_type(cloth) & 0x7F, SHAPE_TYPE_ARGB8888);
  EXPECT_EQ(SHAPE_getpixel(cloth, 1, 2, 0), 0xFFC8C8C8u);
  // A record without an instance, or outside the table, is left alone.
  RMPlayer_applyAssets(5);
  RMPlayer_applyAssets(-1);
  RMPlayer_applyAssets(23);
}

TEST_F(PlayerAssetsTest, RefreshBytesAreSetPerRecordAndClearedTogether) {
  RMPlayer_clearRefresh(2);
  RMPlayer_clearRefresh(3);
  RMPlayer_requestRefresh(2);
  EXPECT_TRUE(RMPlayer_refreshRequested(2));
  EXPECT_FALSE(RMPlayer_refreshRequested(3));
  RMPlayer_clearRefresh(2);
  EXPECT_FALSE(RMPlayer_refreshRequested(2));
  // Records outside 0..22 are ignored, never written.
  RMPlayer_requestRefresh(23);
  RMPlayer_requestRefresh(-1);
  EXPECT_FALSE(RMPlayer_refreshRequested(23));
  EXPECT_FALSE(RMPlayer_refreshRequested(-1));
}

}  // namespace
