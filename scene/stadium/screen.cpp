// The screen-drawing operations the render modules share: the full-screen quad, 2-D rectangles, the 2-D
// brackets, and the pop-up movies' icon hooks.
#include "scene/core/immediate.h"
#include "scene/core/overlay.h"
#include "scene/core/sgr.h"
#include "scene/hud/hud.h"
#include "scene/stadium/links.h"
#include "scene/stadium/scene_fx.h"

namespace {

// Two triangles over four corners (top-left, top-right, bottom-left, bottom-right): 0, 1, 2 and 1, 2, 3.
void drawCorners(SHAPE** texture, const float xy[4][2], const uint32_t colours[4], const float uvs[4][2]) {
  // A null handle selects no texture, so the quad never picks up one left set by an earlier draw.
  if (texture) SGR_setTextureFromHandle(texture);
  else SGR_setTexture(nullptr);
  SGR_begin(2);
  static constexpr int kOrder[6] = {0, 1, 2, 1, 2, 3};
  // Corners 1 and 2 are the shared diagonal and go out twice, so four corners become six vertices,
  // each with its own colour and texture coordinates.
  for (int i : kOrder) {
    SGR_setColour(colours[i]);
    SGR_setUVValues(uvs[i][0], uvs[i][1]);
    SGR_vertexValues(xy[i][0], xy[i][1], 0.0f, 1.0f);
  }
  SGR_end();
}

void drawIcon(int32_t slot, float left, float top, float right, float bottom) {
  PopupIcon_draw(slot, left, top, right, bottom);
}

}  // namespace

// Takes its size from the current screen. Depth writing and testing are switched on afterwards
// whatever they were before, so a caller that had them off must switch them off again.
void Screen_drawFullQuad(SHAPE** texture, const uint32_t colours[4], const float uvs[4][2]) {
  SGR_setZWrite(0);
  SGR_setDepthTest(0);
  Mat44 identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  SGR_setMatrix(identity);
  const float w = SGR_getScreenWidth(), h = SGR_getScreenHeight();
  const float xy[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
  drawCorners(texture, xy, colours, uvs);
  SGR_setZWrite(1);
  SGR_setDepthTest(1);
}

// Must be paired with Screen_end2D. The pairs do not nest: an inner end switches the depth test
// back on while the outer pair is still drawing.
void Screen_begin2D() {
  SGR_set2D(true);
  SGR_setDepthTest(0);
  SGR_setTextureFilter(0);
}

void Screen_end2D() {
  SGR_setDepthTest(1);
  SGR_set2D(false);
  SGR_setTextureFilter(1);
}

void Screen_drawRectColours(float x, float y, float width, float height, const uint32_t colours[4], const float uvs[4],
                            SHAPE** texture) {
  // For x 10, y 20, width 100 and height 50 the corners are (10, 20), (110, 20), (10, 70) and
  // (110, 70).
  const float xy[4][2] = {{x, y}, {x + width, y}, {x, y + height}, {x + width, y + height}};
  // Null uvs stand for the whole texture, 0 to 1 both ways.
  const float u0 = uvs ? uvs[0] : 0.0f, v0 = uvs ? uvs[1] : 0.0f, u1 = uvs ? uvs[2] : 1.0f, v1 = uvs ? uvs[3] : 1.0f;
  const float corners[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
  drawCorners(texture, xy, colours, corners);
}

void Screen_drawRect(float x, float y, float width, float height, uint32_t colour, const float uvs[4], SHAPE** texture) {
  const uint32_t colours[4] = {colour, colour, colour, colour};
  Screen_drawRectColours(x, y, width, height, colours, uvs, texture);
}

// --- Pop-up icons ---------------------------------------------------------------------------------------

void PopupIcon_begin() {
  // The caller's transform is saved and replaced, so the icon's position does not depend on it;
  // PopupIcon_end has to follow to restore it.
  RM2D_pushTransform();
  RM2D_identity();
  // The renderer's widescreen switch is the option "OPTIONS/WIDESCREEN".
  if (!SGR_isWidescreen()) RM2D_translate(107.0f, 0.0f);
}

void PopupIcon_end() {
  RM2D_popTransform();
  RM2D_flush();
}

void PopupIcon_draw(int32_t slot, float x1, float y1, float x2, float y2) {
  PopupIcon_begin();
  const StadiumLinks& links = STADIUM_links();
  // Sides 1 and 3 share page 0 and side 2 takes page 1. With any other side, no link or no region,
  // nothing is drawn, but the transform is still restored.
  const int32_t side = links.padSide ? links.padSide(slot) : 0;
  const RM2D::Sheet* page = nullptr;
  if (side == 1 || side == 3) page = INDICATOR_getSidePage(0);
  else if (side == 2) page = INDICATOR_getSidePage(1);
  // The region is drawn by size, so the second corner is made relative: x1 = 10 and x2 = 42 give a
  // width of 32.
  if (const RM2D::Region* item = page ? RM2D_getRegion(page, 0) : nullptr)
    RM2D_drawRegion(item, x1, y1, x2 - x1, y2 - y1, 0xFFFFFFFFu);
  PopupIcon_end();
}

const PopupIconHook kPopupIconHooks[3] = {
    {"POPUP_ICON_0", [](float l, float t, float r, float b) { drawIcon(0, l, t, r, b); }},
    {"POPUP_ICON_1", [](float l, float t, float r, float b) { drawIcon(1, l, t, r, b); }},
    {"POPUP_ICON_2", [](float l, float t, float r, float b) { drawIcon(2, l, t, r, b); }},
};
