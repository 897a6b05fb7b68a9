// Writer of the stadium collision files ("coll-<n>-<lighting>.bin"): a 12-byte header (two words and
// the object count) followed by the object records, little-endian, for tests and fuzz seeds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testkit {

struct CollisionObject {
  std::array<float, 3> boxMin{};
  std::array<float, 3> boxMax{};
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<uint16_t, 4>> faces;  // normal index, three point indices
  std::vector<std::array<uint16_t, 2>> edges;
};

// A box-shaped object spanning min..max with its eight corners, the six face normals, twelve triangles
// and the twelve edges.
CollisionObject collisionBox(std::array<float, 3> boxMin, std::array<float, 3> boxMax);

// The file image. count, when not negative, is written in place of the real object count.
std::vector<uint8_t> writeCollisionFile(const std::vector<CollisionObject>& objects, int32_t count = -1,
                                        uint32_t header0 = 0, uint32_t header1 = 0);

}  // namespace testkit
