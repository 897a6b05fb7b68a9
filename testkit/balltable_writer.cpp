/*
 * Serialises the ball's flight tables to memory or to a file, always rebuilding them first; a
 * refused rebuild yields an empty image and no file.
 */
#include "testkit/balltable_writer.h"

#include <fstream>

#include "match/ball/ball.h"

namespace testkit {

std::vector<uint8_t> ballTableImage() {
  if (!BALL_rebuildTables()) return {};
  std::vector<uint8_t> image(BALL_TABLE_IMAGE_BYTES);
  BALL_writeTableImage(image.data());
  return image;
}

bool writeBallTableFile(const std::string& path) {
  const std::vector<uint8_t> image = ballTableImage();
  if (image.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // A failed open leaves the stream failed through the write, so this one test covers both.
  return static_cast<bool>(out);
}

}  // namespace testkit
