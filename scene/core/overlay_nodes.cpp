// The 2-D overlay's layout nodes, draw-array modules and screen quads (scene/core/overlay.h).
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/shape/shape.h"
#include "qvgl/render/hooks.h"
#include "scene/core/overlay.h"

using RM2D::Node;

// --- Layout nodes --------------------------------------------------------------------------------------

void RM2D::CallbackNode::Draw() {
  if (function) function(argument);
}

// The picture goes to 0, 0 because NODE_draw has already moved the origin to the node's place.
void RM2D::PictureNode::Draw() { RM2D_drawRegionRotated(region, 0, 0, width, height, true, 0.0f, 0xFFFFFFFFu); }

void NODE_init(Node* node, float width, float height) {
  if (!node) return;
  node->width = width;
  node->height = height;
  node->x = node->y = 0;
  node->parent = nullptr;
  std::fill(std::begin(node->children), std::end(node->children), nullptr);
}

// The child takes the first empty slot, so slot order is draw order. When every slot is taken,
// nothing changes and the child's parent stays as it was.
void NODE_addChild(Node* parent, Node* child) {
  if (!parent || !child) return;
  // A node may repeat itself, but an ancestor as a child would make the tree a loop.
  for (const Node* p = parent->parent; p; p = p->parent)
    if (p == child) return;
  for (Node*& slot : parent->children) {
    if (slot) continue;
    slot = child;
    // A node holding itself keeps its own parent.
    if (child != parent) child->parent = parent;
    return;
  }
}

// Returns the lowest edge reached by the children, not the node's own height. A child at y 10 with
// height 20, holding one at y 5 with height 8, gives 13 + 10 + 20 = 43. A self entry must not
// recurse, or the walk would never end.
float NODE_getHeight(const Node* node) {
  if (!node) return 0;
  float best = 0;
  for (const Node* child : node->children) {
    if (!child || !(child->y > 0)) continue;
    const float h = child == node ? node->y + node->height : NODE_getHeight(child) + child->y + child->height;
    best = std::max(best, h);
  }
  return best;
}

// Widths add up instead of taking the furthest edge, and x only decides whether a child counts:
// children at x 5 and 40 with widths 30 and 50 give 80.
float NODE_getWidth(const Node* node) {
  if (!node) return 0;
  float sum = 0;
  for (const Node* child : node->children) {
    if (!child || !(child->x > 0)) continue;
    sum += child == node ? node->x + node->width : NODE_getWidth(child) + child->width;
  }
  return sum;
}

// Children draw inside the node's transform, so their positions are relative to it. If the push
// fails, the whole subtree is skipped and nothing is popped.
void NODE_draw(Node* node) {
  if (!node || !RM2D_pushTransform()) return;
  RM2D_translate(node->x, node->y);
  node->Draw();
  for (Node* child : node->children) {
    if (child == node) {
      // The second move adds to the first and lasts until the pop: a node at 10, 5 repeats at 20,
      // 10, and children in later slots start from there too.
      RM2D_translate(node->x, node->y);
      node->Draw();
    } else if (child) {
      NODE_draw(child);
    }
  }
  RM2D_popTransform();
}

// --- Draw-array modules --------------------------------------------------------------------------------

namespace {

// Capacity counts triangles: 48 bytes are three vertices of four floats, and the 12 below are
// three 32-bit colours.
size_t vertexBytes(const RMDA* m) { return static_cast<size_t>(m->capacity) * 48; }
size_t colourBytes(const RMDA* m) { return static_cast<size_t>(m->capacity) * 12; }
size_t textureBytes(const RMDA* m) { return sizeof(RMDA::Texture) * static_cast<size_t>(m->textureCount); }

}  // namespace

// The module is reset without freeing, so one already in use must go through RMDA_destroy first. A
// sheet's own shape takes precedence over the shape argument.
bool RMDA_create(RMDA* module, const RM2D::Sheet* sheet, SHAPE* shape, int32_t capacity, int32_t textureCount,
                 const uint32_t* names) {
  if (!module) return false;
  *module = RMDA{};
  if (capacity <= 0) return false;
  module->capacity = capacity;
  module->sheet = sheet;
  module->shape = sheet ? sheet->shape : shape;
  module->positions = static_cast<float*>(QVGL::Alloc(vertexBytes(module), "SGSM::RMDA::COORD array"));
  module->colours = static_cast<uint32_t*>(QVGL::Alloc(colourBytes(module), "SGSM::RMDA::colour array"));
  bool ok = module->positions && module->colours;
  if (ok && module->shape) {
    module->uvs = static_cast<float*>(QVGL::Alloc(vertexBytes(module), "SGSM::RMDA::uv array"));
    ok = module->uvs != nullptr;
    if (ok) module->array = SGRDA_createTextured(module->shape, module->uvs, module->positions, module->colours);
  } else if (ok) {
    module->array = SGRDA_createGouraud(module->positions, module->colours);
  }
  ok = ok && module->array;
  if (ok) {
    std::memset(module->positions, 0, vertexBytes(module));
    std::memset(module->colours, 0, colourBytes(module));
    if (module->uvs) std::memset(module->uvs, 0, vertexBytes(module));
    SGRDA_setPrimType(module->array, 2);
    SGRDA_setZWrite(module->array, 0);
    SGRDA_setBlendMode(module->array, 0);
  }
  // Entries keep the order of names, so a name the sheet lacks leaves a zeroed entry instead of
  // shifting the later ones.
  if (ok && sheet && textureCount > 0 && names) {
    module->sheetWidth = sheet->width;
    module->sheetHeight = sheet->height;
    module->textureCount = textureCount;
    module->textures = static_cast<RMDA::Texture*>(QVGL::Alloc(textureBytes(module), "SGSM::RMDA::texture list"));
    ok = module->textures != nullptr;
    const float W = static_cast<float>(sheet->width), H = static_cast<float>(sheet->height);
    for (int32_t i = 0; ok && i < textureCount; ++i) {
      const RM2D::Region* r = RM2D_findRegion(sheet, names[i]);
      module->textures[i] = r ? RMDA::Texture{static_cast<float>(r->width), static_cast<float>(r->height),
                                              static_cast<float>(r->x) / W, static_cast<float>(r->y) / H,
                                              static_cast<float>(r->width - 1) / W, static_cast<float>(r->height - 1) / H}
                              : RMDA::Texture{};
    }
  }
  if (!ok) {
    SGR_printf("RMDA: no memory for a module of %d triangles\n", capacity);
    RMDA_destroy(module);
  }
  return ok;
}

// Block sizes are worked out again from capacity and textureCount, so neither may change after
// RMDA_create.
void RMDA_destroy(RMDA* module) {
  if (!module) return;
  SGRDA_destroy(module->array);
  QVGL::Free(module->positions, vertexBytes(module));
  QVGL::Free(module->uvs, vertexBytes(module));
  QVGL::Free(module->colours, colourBytes(module));
  QVGL::Free(module->textures, textureBytes(module));
  *module = RMDA{};
}

void RMDA_begin(RMDA* module) {
  if (module) module->count = 0;
}

void RMDA_draw(RMDA* module) {
  // The count may run past capacity, but no more triangles are drawn than the arrays hold.
  if (module && module->array && module->count > 0) SGRDA_draw(module->array, std::min(module->count, module->capacity));
}

// --- Screen quads --------------------------------------------------------------------------------------

namespace {
struct QuadState {
  bool open = false;
  SHAPE** image = nullptr;
};
QuadState g_quad;
}  // namespace

void QUAD_begin() {
  SGR_setZWrite(0);
  g_quad = QuadState{};
}

void QUAD_draw(SHAPE** image, float x, float y, float width, float height, uint32_t colour) {
  // Consecutive quads with the same handle address share one batch. The open test is needed as
  // well, since a null image would equal the initial state and no batch would start.
  if (!g_quad.open || image != g_quad.image) {
    if (g_quad.open) SGR_end();
    SGR_setTextureFromHandle(image);
    SGR_begin(2);
    g_quad.open = true;
    g_quad.image = image;
  }
  // Two triangles share the diagonal from top right to bottom left, hence six vertices for four
  // corners.
  const float corners[6][4] = {{x, y, 0, 0},          {x + width, y, 1, 0},          {x, y + height, 0, 1},
                               {x + width, y, 1, 0},  {x, y + height, 0, 1},         {x + width, y + height, 1, 1}};
  for (const auto& c : corners) {
    SGR_setColour(colour);
    SGR_setUVValues(c[2], c[3]);
    SGR_vertexValues(c[0], c[1], 0.0f, 1.0f);
  }
}

// Closes the last batch, if a quad was drawn, and turns depth writing on whatever it was before
// QUAD_begin.
void QUAD_end() {
  if (g_quad.open) SGR_end();
  g_quad = QuadState{};
  SGR_setZWrite(1);
}
