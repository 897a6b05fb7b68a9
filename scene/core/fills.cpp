// The 2-D fills around the full-screen movies' bars, through the immediate API. A file of its own, so that
// a test of the movie player can count these calls with doubles of its own.
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"

namespace {
int32_t g_projectionBefore2D = 0;
}  // namespace

void SGR_begin2D() {
  g_projectionBefore2D = SGR_getProjectionMode();
  SGR_set2D(true);
  SGR_setTexture(nullptr);
}

void SGR_end2D() {
  if (g_projectionBefore2D == 2) SGR_set2D(false);
  g_projectionBefore2D = 0;
}

void SGR_fillRect(float x, float y, float width, float height, uint32_t colour) {
  if (!(width > 0.0f) || !(height > 0.0f)) return;
  SGR_begin(3);  // a strip
  SGR_setColour(colour);
  SGR_vertexValues(x, y, 0.0f, 1.0f);
  SGR_vertexValues(x + width, y, 0.0f, 1.0f);
  SGR_vertexValues(x, y + height, 0.0f, 1.0f);
  SGR_vertexValues(x + width, y + height, 0.0f, 1.0f);
  SGR_end();
}
