// Writer of the ball's flight-table images ("balltab.bin", "balltabr.bin"): 13,920 bytes, little-endian.
// The tables come from the match engine's own rebuild, so that a written file and a rebuild at match
// start agree byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Rebuilds the tables from the ball physics tunables now set (the ball physics must be loaded: see
// BALL_loadPhysicsTunables and BALL_loadBounceTunables) and answers the image. Empty when the rebuild
// refuses the tunables.
std::vector<uint8_t> ballTableImage();

// Writes the image to path; false when it could not be built or written.
bool writeBallTableFile(const std::string& path);

}  // namespace testkit
