// The effects' shared vertex batch: one textured scene draw array over three arrays of 1500 vertices,
// filled as a strip or as screen-aligned rectangles from corner pairs, and flushed whenever it is full.
#include <cstring>

#include "platform/memory/mem.h"
#include "scene/core/constants.h"
#include "scene/core/immediate.h"
#include "scene/effects/effects.h"

namespace Effects::RM {

namespace {
constexpr int32_t kDepthAlways = 8;
constexpr int32_t kCompareGreater = 5;
constexpr int32_t kBytes = DrawArray::kVertices * 16;
constexpr int32_t kPrimTriangles = 2, kPrimStrip = 3;
}  // namespace

DrawArray& SharedDrawArray() {
  static DrawArray array;
  return array;
}

void DrawArray::Init() {
  if (coords != nullptr || texCoords != nullptr || colours != nullptr) return;
  coords = static_cast<float*>(MEM_allocalign("Effects::RM::DrawArray::Coords", kBytes, 16, 0, 0));
  texCoords = static_cast<float*>(MEM_allocalign("Effects::RM::DrawArray::TexCoords", kBytes, 16, 0, 0));
  colours = static_cast<uint32_t*>(
      MEM_allocalign("Effects::RM::DrawArray::Colours", kVertices * static_cast<int32_t>(sizeof(uint32_t)), 16, 0, 0));
  if (coords == nullptr || texCoords == nullptr || colours == nullptr) {
    Release();
    return;
  }
  for (int32_t i = 0; i < kVertices * 4; ++i) coords[i] = texCoords[i] = 1.0f;
  std::memset(colours, 0xFF, sizeof(uint32_t) * kVertices);
  drawArray = SGRDA_createTextured(nullptr, texCoords, coords, colours);
  if (drawArray != nullptr) {
    GeoPrimState* state = SGRDA_getState(drawArray);
    state->SetDepthTestMethod(kDepthAlways);
    state->SetZWritesEnable(0);
    state->SetTransparencyMethod(1);
    state->SetAlphaBlendMode(1);
    state->SetAlphaTestEnable(1);
    state->SetAlphaTestMethod(kCompareGreater);
    state->SetAlphaCompareValue(0);
  }
  writeVertex = 0;
  triangleCount = 0;
  locked = false;
  flushes = trianglesDrawn = 0;
}

void DrawArray::Release() {
  // Init makes all three arrays or none, so whatever exists here is freed.
  if (drawArray != nullptr) SGRDA_destroy(drawArray);
  drawArray = nullptr;
  triangleCount = writeVertex = vertexCount = 0;
  locked = false;
  if (coords) MEM_free(coords);
  if (texCoords) MEM_free(texCoords);
  if (colours) MEM_free(colours);
  coords = texCoords = nullptr;
  colours = nullptr;
}

void DrawArray::Begin(SHAPE* texture) {
  savedFog = SGR_isFogOn();
  SGR_setFogAllowed(false);
  Flush();
  if (texture != nullptr && drawArray != nullptr) SGRDA_setTexture(drawArray, texture);
}

void DrawArray::Flush() {
  if (triangleCount <= 0) return;
  if (drawArray != nullptr) {
    if (locked) SGRDA_unlock(drawArray);
    // The primitive follows the way Emit counted the triangles: a list for the rectangles, a strip
    // otherwise. A list read over a strip's count would run past the 1500 vertices written.
    SGRDA_setPrimType(drawArray, mode == kQuadPairs ? kPrimTriangles : kPrimStrip);
    SGRDA_draw(drawArray, triangleCount);
  }
  locked = false;
  ++flushes;
  trianglesDrawn += triangleCount;
  writeVertex = 0;
  triangleCount = 0;
}

void DrawArray::End() {
  Flush();
  SGR_setFogAllowed(true);
  if (savedFog) SGR_reapplyFog();
}

void DrawArray::Emit(float x, float y, float z) {
  if (coords == nullptr) return;
  if (!locked) {
    if (drawArray != nullptr) SGRDA_lock(drawArray);
    locked = true;
  }
  auto write = [this](int32_t vertex, float x, float y, float z) {
    float* c = coords + 4 * vertex;
    c[0] = x, c[1] = y, c[2] = z, c[3] = 1.0f;
    float* t = texCoords + 4 * vertex;
    t[0] = u, t[1] = v;
    colours[vertex] = colour;
  };
  if (mode == kStrip) {
    write(writeVertex++, x, y, z);
    if (++vertexCount > 2) ++triangleCount;
    if (writeVertex >= kVertices) {
      Flush();
      if (drawArray != nullptr) SGRDA_lock(drawArray);
      locked = true;
      vertexCount = 0;
    }
    return;
  }
  if (mode != kQuadPairs) return;
  float* c = coords + 4 * writeVertex;
  float* t = texCoords + 4 * writeVertex;
  if (vertexCount % 2 == 0) {
    // Corner A: vertices 0 and 5 whole, vertex 1's y, z and v, vertex 4's x and u.
    write(writeVertex, x, y, z);
    write(writeVertex + 5, x, y, z);
    c[4 + 1] = y, c[4 + 2] = z, c[4 + 3] = 1.0f, t[4 + 1] = v;
    c[16 + 0] = x, c[16 + 3] = 1.0f, t[16 + 0] = u;
  } else {
    // Corner B: vertices 2 and 3 whole, vertex 1's x and u, vertex 4's y, z and v.
    write(writeVertex + 2, x, y, z);
    write(writeVertex + 3, x, y, z);
    c[4 + 0] = x, t[4 + 0] = u;
    c[16 + 1] = y, c[16 + 2] = z, t[16 + 1] = v;
    for (int32_t i = 0; i < 6; ++i) colours[writeVertex + i] = colour;
    writeVertex += 6;
    triangleCount += 2;
    if (triangleCount >= kTriangles) Flush();
  }
  ++vertexCount;
}

}  // namespace Effects::RM
