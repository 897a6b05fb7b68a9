// Builds the kick solver's flight tables for the sample data with the engine's own ball physics:
// "balltab.bin" (dry pitch) and "balltabr.bin" (rain), each the 13,920-byte image the game loads at
// match start. The physics come from the sample's tunable file, so the tables always match the ball
// the game plays with.
//
// Usage: zevo_make_balltables <tunable file> <output folder>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "foundation/tunables/mirelin.h"
#include "match/ball/ball.h"

namespace {

bool writeImage(const std::string& path) {
  uint8_t image[BALL_TABLE_IMAGE_BYTES];
  BALL_writeTableImage(image);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image), sizeof image);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zevo_make_balltables <tunable file> <output folder>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "zevo_make_balltables: cannot read " << argv[1] << "\n";
    return 1;
  }
  Mirelin& db = Mirelin::Instance();
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  if (!db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr) ||
      db.ParseText(text.data(), text.size(), nullptr) <= 0) {
    std::cerr << "zevo_make_balltables: no tunables in " << argv[1] << "\n";
    return 1;
  }
  db.SetInt("REBUILD_BALL_TABLES", 1);
  for (int32_t weather = 0; weather <= 1; ++weather) {
    db.SetInt("OPTIONS/WEATHER", weather);
    const std::string path = std::string(argv[2]) + "/" + BALL_tableFileName(weather);
    if (!BALL_calculateTables() || !writeImage(path)) {
      std::cerr << "zevo_make_balltables: could not build " << path << "\n";
      return 1;
    }
  }
  return 0;
}
