// The loading box on the recording device with a clock of the test's: its bar grows a tile every ten
// ticks, it draws into an open frame or presents a frame of its own, it stands still once stopped, and a
// file without both images leaves it undrawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "scene/core/tests/fixture.h"
#include "scene/match/fonts.h"
#include "scene/match/loading_screen.h"
#include "testkit/shape_writer.h"

namespace loading_screen_test {

int32_t g_ticks = 0;

std::vector<uint8_t> boxFile(bool withTile) {
  testkit::ShapeFileWriter file;
  file.add("pict", testkit::ShapeBuilder(125, 64, 64).build());
  if (withTile) file.add("anim", testkit::ShapeBuilder(125, 12, 12).build());
  return file.build();
}

class LoadingScreenTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Start();
    FONTS_init();
    g_ticks = 1000;
    LoadingScreen::SetClock([] { return g_ticks; });
    ASSERT_TRUE(LoadingScreen::UseFile(file.data(), file.size()));
  }
  void TearDown() override {
    LoadingScreen::Stop();
    LoadingScreen::SetClock(nullptr);
    FONTS_shutdown();
    SceneTest::TearDown();
  }
  // One update a tick for `ticks` ticks; the tiles each drew.
  static std::vector<int32_t> updateEveryTick(int32_t ticks) {
    std::vector<int32_t> tiles;
    for (int32_t t = 0; t < ticks; ++t) {
      ++g_ticks;
      LoadingScreen::Update();
      tiles.push_back(LoadingScreen::Instance().tilesDrawn);
    }
    return tiles;
  }

  std::vector<uint8_t> file = boxFile(true);
};

// Two ticks a frame and five frames a tile: into an open frame the bar gains its tiles 10 ticks apart, up
// to five, and starts again when the 24 frames wrap; a frame of its own shows each later tile a frame later.
TEST_F(LoadingScreenTest, TheBarGrowsATileEveryTenTicks) {
  LoadingScreen::Start();
  EXPECT_TRUE(FE_isLoadingScreenUp());
  SGR_beginFrame(true);
  const std::vector<int32_t> tiles = updateEveryTick(50);
  SGR_endFrame();
  std::vector<int32_t> rises;
  for (size_t t = 1; t < tiles.size(); ++t)
    if (tiles[t] > tiles[t - 1]) rises.push_back(static_cast<int32_t>(t));
  EXPECT_EQ(rises, (std::vector<int32_t>{1, 11, 21, 31, 41, 49}));
  EXPECT_EQ(tiles[0], 0);
  EXPECT_EQ(tiles[1], 1);
  EXPECT_EQ(tiles[45], 5);
  EXPECT_EQ(tiles[47], 0) << "frame 24 wraps to 0";
  EXPECT_FALSE(LoadingScreen::Instance().ownFrame);

  // No frame open: each update presents one of its own, whose bar is a frame behind from the second tile.
  LoadingScreen::Start();
  const uint32_t presented = SGR_getFramesPresented();
  const std::vector<int32_t> own = updateEveryTick(14);
  EXPECT_EQ(SGR_getFramesPresented(), presented + 14);
  EXPECT_TRUE(LoadingScreen::Instance().ownFrame);
  EXPECT_EQ(own[11], 1);  // frame 6: the second tile waits for frame 7
  EXPECT_EQ(own[13], 2);
}

// After Stop an update draws nothing, presents nothing and leaves the animation where it stopped.
TEST_F(LoadingScreenTest, AnUpdateAfterStopDoesNothing) {
  LoadingScreen::Start();
  updateEveryTick(9);
  LoadingScreen::Stop();
  EXPECT_FALSE(FE_isLoadingScreenUp());
  const LoadingBox before = LoadingScreen::Instance();
  const uint32_t presented = SGR_getFramesPresented();
  g_ticks += 40;
  LoadingScreen::Update();
  const LoadingBox& after = LoadingScreen::Instance();
  EXPECT_EQ(after.tilesDrawn, -1);
  EXPECT_EQ(after.frame, before.frame);
  EXPECT_EQ(after.accumulated, before.accumulated);
  EXPECT_EQ(after.lastTicks, before.lastTicks);
  EXPECT_EQ(SGR_getFramesPresented(), presented);
}

// A file that is damaged or lacks the tile is refused and the box stays undrawn while started.
TEST_F(LoadingScreenTest, AFileWithoutBothImagesLeavesTheBoxUndrawn) {
  const std::vector<uint8_t> pictureOnly = boxFile(false);
  const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(file.size() / 2));
  for (const std::vector<uint8_t>* bad : {&pictureOnly, &cut}) {
    EXPECT_FALSE(LoadingScreen::UseFile(bad->data(), bad->size()));
    LoadingScreen::Start();
    const uint32_t presented = SGR_getFramesPresented();
    updateEveryTick(3);
    EXPECT_EQ(LoadingScreen::Instance().tilesDrawn, -1);
    EXPECT_EQ(SGR_getFramesPresented(), presented);
  }
  EXPECT_FALSE(LoadingScreen::UseFile(nullptr, 0));
}

}  // namespace loading_screen_test
