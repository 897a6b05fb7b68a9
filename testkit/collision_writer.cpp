/*
 * Makes box geometry and serialises collision objects into a file image. Each object is written as
 * its bounds, four 16-bit counts and then the four arrays in the order of those counts, so one box
 * from collisionBox takes 24 + 8 + 96 + 72 + 96 + 48 = 344 bytes.
 */
#include "testkit/collision_writer.h"

#include <cstring>

namespace testkit {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  put32(out, bits);
}

}  // namespace

CollisionObject collisionBox(std::array<float, 3> lo, std::array<float, 3> hi) {
  CollisionObject o;
  o.boxMin = lo;
  o.boxMax = hi;
  // Bits 0, 1 and 2 of the corner number choose hi on x, y and z: corner 5 is (hi, lo, hi). The
  // face and edge tables below rely on this numbering.
  for (int i = 0; i < 8; ++i) o.points.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
  o.normals = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  // Two triangles per side: +x, -x, +y, -y, +z, -z.
  const uint16_t quads[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
  // n indexes both quads and normals, so their orders must agree. Each quad is split along its
  // first diagonal, +x giving 1,3,7 and 1,7,5, wound counter-clockwise seen from outside when lo
  // is below hi.
  for (uint16_t n = 0; n < 6; ++n) {
    o.faces.push_back({n, quads[n][0], quads[n][1], quads[n][2]});
    o.faces.push_back({n, quads[n][0], quads[n][2], quads[n][3]});
  }
  // The ends of an edge differ in one bit: four edges along x, then y, then z.
  const uint16_t edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : edges) o.edges.push_back({e[0], e[1]});
  return o;
}

std::vector<uint8_t> writeCollisionFile(const std::vector<CollisionObject>& objects, int32_t count, uint32_t header0,
                                        uint32_t header1) {
  std::vector<uint8_t> out;
  put32(out, header0);
  put32(out, header1);
  // A count of 0 is written as 0; the records that follow are the same whatever count says.
  put32(out, static_cast<uint32_t>(count >= 0 ? count : static_cast<int32_t>(objects.size())));
  for (const CollisionObject& o : objects) {
    for (float f : o.boxMin) putFloat(out, f);
    for (float f : o.boxMax) putFloat(out, f);
    put16(out, static_cast<uint16_t>(o.points.size()));
    put16(out, static_cast<uint16_t>(o.normals.size()));
    put16(out, static_cast<uint16_t>(o.faces.size()));
    put16(out, static_cast<uint16_t>(o.edges.size()));
    for (const auto& p : o.points)
      for (float f : p) putFloat(out, f);
    for (const auto& n : o.normals)
      for (float f : n) putFloat(out, f);
    for (const auto& face : o.faces)
      for (uint16_t v : face) put16(out, v);
    for (const auto& e : o.edges)
      for (uint16_t v : e) put16(out, v);
  }
  return out;
}

}  // namespace testkit
