// Arbitrary bytes as a stadium collision file: the loader must refuse what does not fit the file, and
// whatever it accepts must hold only indices inside each object's arrays and cell lists that match
// their boxes.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "match/ball/field.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = FIELD_init(3600.0f, 5600.0f, -1, -1);
  if (!ready) std::abort();
  std::vector<uint8_t> image(data, data + size);
  image.shrink_to_fit();
  if (!FIELD_loadCollisionImage(image.empty() ? nullptr : image.data(), image.size())) {
    if (g_fieldGeometry.objectCount != 0) std::abort();
    return 0;
  }
  const FieldGeometry& f = g_fieldGeometry;
  for (int32_t i = 0; i < f.objectCount; ++i) {
    const COLLISION_OBJECT_DEF& o = f.objects[i];
    for (int k = 0; k < o.faceCount; ++k) {
      if (o.faces[k].normal >= o.normalCount) std::abort();
      for (uint16_t p : o.faces[k].points)
        if (p >= o.pointCount) std::abort();
    }
    for (int k = 0; k < o.edgeCount; ++k)
      if (o.edges[k].points[0] >= o.pointCount || o.edges[k].points[1] >= o.pointCount) std::abort();
  }
  for (int c = 0; c < FIELD_COLLISION_CELLS; ++c) {
    const CollisionCell& cell = f.cells[c];
    if (cell.count != cell.capacity) std::abort();
    for (int32_t k = 0; k < cell.count; ++k) {
      const COLLISION_OBJECT_DEF* o = cell.objects[k];
      if (o < f.objects || o >= f.objects + f.objectCount) std::abort();
      if (!FIELD_regionContains(c, &o->boxMin, &o->boxMax)) std::abort();
    }
  }
  return 0;
}
