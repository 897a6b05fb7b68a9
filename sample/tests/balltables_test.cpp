// The flight tables the sample data ships are the ones the game builds from the same ball physics when
// asked to rebuild them ("REBUILD_BALL_TABLES"), byte for byte, and the game loads them as they are.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"

namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Mirelin& tunables() {
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.IsInitialised()) db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr);
  return db;
}

std::vector<uint8_t> tableImage() {
  std::vector<uint8_t> image(BALL_TABLE_IMAGE_BYTES);
  BALL_writeTableImage(image.data());
  return image;
}

TEST(SampleBallTables, TheGamesRebuildEqualsTheShippedFilesAndTheyLoadAsTheyAre) {
  Mirelin& db = tunables();
  const std::vector<uint8_t> ini = readBytes(ZEVO_SAMPLE_SOURCES "/archives/ini/match.ini");
  ASSERT_FALSE(ini.empty());
  ASSERT_GT(db.ParseText(reinterpret_cast<const char*>(ini.data()), ini.size(), nullptr), 0);

  for (int32_t weather = 0; weather <= 1; ++weather) {
    SCOPED_TRACE(BALL_tableFileName(weather));
    const std::vector<uint8_t> shipped = readBytes(std::string(ZEVO_SAMPLE_ROOT "/") + BALL_tableFileName(weather));
    ASSERT_EQ(shipped.size(), BALL_TABLE_IMAGE_BYTES);

    db.SetInt("OPTIONS/WEATHER", weather);
    db.SetInt("REBUILD_BALL_TABLES", 1);
    ASSERT_TRUE(BALL_calculateTables());
    EXPECT_EQ(tableImage(), shipped);

    // Loaded over other tables, the shipped image gives the same tables back.
    g_ballTables = BallFlightTables{{}, {}, {}, -1};
    ASSERT_TRUE(BALL_loadTableImage(shipped.data(), shipped.size(), weather));
    EXPECT_EQ(tableImage(), shipped);
    EXPECT_EQ(g_ballTables.loadedWeather, weather);
  }
  // Dry and rain bounce and roll differently, so their loft tables differ.
  EXPECT_NE(readBytes(ZEVO_SAMPLE_ROOT "/balltab.bin"), readBytes(ZEVO_SAMPLE_ROOT "/balltabr.bin"));
}

}  // namespace
