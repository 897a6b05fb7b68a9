// The 2-D overlay: flat screen-space pictures (sub-images of texture sheets and coloured quads) that
// the HUD, the pop-ups, the loading screen and several effects draw inside the open frame. Every vertex
// goes through the top of a 2-D transform stack and a colour-transform stack, and triangles are batched
// into one of two scene draw arrays (untextured, textured) of at most 100 triangles; a change of sheet
// or kind flushes the batch first. Also here: a small tree of layout nodes that places pictures relative
// to each other, the "RMDA" draw-array modules that render modules fill with their own triangles, and
// screen quads over the immediate API.
//
// Region names are four-character codes: a 32-bit value whose bytes, most significant first, spell the
// four characters. A sheet's sub-image table stores each name that way, and SGSM_findSubImage reads the
// same word the same way, so one table serves both.
//
// The stacks take 64 pushes above their base entry: a 65th push and a pop of the base entry are refused
// with a line in the renderer's log, the stack unchanged.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/core/immediate.h"

struct SHAPE;

namespace RM2D {

constexpr int kStackDepth = 64;
constexpr int kBatchTriangles = 100;
constexpr int kNodeSlots = 10;

// (x, y) -> (a x + b y + tx, c x + d y + ty).
struct Transform {
  float a, b, tx, c, d, ty;
};
// Applied to a colour: each channel = min(255, channel * multiply / 256 + add), where a multiply
// channel of 0xFF counts as 256, so the neutral entry {0xFFFFFFFF, 0} changes nothing.
struct ColourTransform {
  uint32_t multiply, add;
};
struct Vertex {
  float x, y;
  uint32_t colour;
  float u, v;
};
// A mesh vertex of RM2D_drawRegionMesh: u and v run 0..1 over the region.
struct MeshVertex {
  float x, y, u, v;
};
struct ColouredMeshVertex {
  float x, y;
  uint32_t colour;
  float u, v;
};

struct Sheet;
struct Region {
  uint32_t name;  // four-character code
  Sheet* sheet;
  int32_t width, height;  // pixels
  float u, v;             // texture coordinates of the top-left texel
  float du, dv;           // extent in texture coordinates
  int32_t x, y;           // pixel position in the sheet
};
struct Sheet {
  SHAPE* shape;
  // For a sheet made from a user-interface image: the image item and the runtime value that holds its
  // texture when the regions were built (null for a sheet made from a shape).
  const void* image;
  const void* value;
  int32_t width, height;
  int32_t regionCount, regionCapacity;
  Region* regions;
  Region* white;  // the region "_tu_", or null
  const char* tag;
};

// A layout node: its own picture drawn at (x, y) relative to the parent, and ten child slots. A slot
// that holds the node itself draws the node's picture once more, shifted by (x, y) from the copy before.
class Node {
 public:
  Node() = default;
  virtual ~Node() = default;
  // The node's own picture, at the current transform's origin.
  virtual void Draw() {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  float width = 0, height = 0, x = 0, y = 0;
  Node* parent = nullptr;
  Node* children[kNodeSlots] = {};
};

typedef void (*NodeCallback)(void* argument);
class CallbackNode : public Node {
 public:
  void Draw() override;
  NodeCallback function = nullptr;
  void* argument = nullptr;
};

// Draws its region over the node's size at the origin, white, through the rotated drawing (angle 0).
class PictureNode : public Node {
 public:
  void Draw() override;
  const Region* region = nullptr;
};

}  // namespace RM2D

// The code of the first four characters of name, the first in the high byte ("_tu_" -> 0x5F74755F).
constexpr uint32_t RM2D_code(const char* name) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

// --- Batch and stacks ----------------------------------------------------------------------------------

// No current draw array, sheet or count.
void RM2D_resetBatch();
// Identity transforms and neutral colour transforms, the batch arrays and the two draw arrays; called at
// match entry (again: made afresh).
void RM2D_init();
// Frees the arrays and the draw arrays.
void RM2D_release();
bool RM2D_isInitialised();
// Draws what is pending.
void RM2D_flush();
// Triangles pending, and the pending vertices of the array being filled (3 per triangle).
int32_t RM2D_pendingTriangles();
bool RM2D_pendingTextured();
const float* RM2D_pendingPositions();  // x, y, z, w per vertex
const float* RM2D_pendingTexCoords();  // u, v, -, - per vertex
const uint32_t* RM2D_pendingColours();
// Batches drawn since RM2D_init.
int32_t RM2D_flushCount();
const RM2D::Sheet* RM2D_currentSheet();

// Push copies the top; false (with a log line) when refused.
bool RM2D_pushTransform();
bool RM2D_popTransform();
RM2D::Transform RM2D_getTransform();
void RM2D_loadTransform(const RM2D::Transform& t);
void RM2D_identity();
void RM2D_scale(float sx, float sy);
void RM2D_translate(float tx, float ty);
// Angle in turns: the top = top x (cos, -sin; sin, cos).
void RM2D_rotate(float angle);
void RM2D_rotateAbout(float px, float py, float angle);
void RM2D_transformPoint(float x, float y, float* outX, float* outY);

bool RM2D_pushColour();
bool RM2D_popColour();
RM2D::ColourTransform RM2D_getColour();
// Each multiply channel = top x c / 256; each add channel = min(255, top + c).
void RM2D_multiplyColour(uint32_t colour);
void RM2D_addColour(uint32_t colour);
uint32_t RM2D_applyColour(uint32_t colour);

// --- Drawing -------------------------------------------------------------------------------------------

// Vertices in overlay space, transformed and tinted here.
void RM2D_drawTriangle(const RM2D::Vertex& v0, const RM2D::Vertex& v1, const RM2D::Vertex& v2);
void RM2D_drawQuad(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight,
                   uint32_t bottomLeft, uint32_t bottomRight);
void RM2D_drawQuadColour(float x, float y, float width, float height, uint32_t colour);
void RM2D_drawQuadLeftRight(float x, float y, float width, float height, uint32_t left, uint32_t right);
void RM2D_drawQuadTopBottom(float x, float y, float width, float height, uint32_t top, uint32_t bottom);
// A negative width (height) mirrors the region horizontally (vertically).
void RM2D_drawRegion(const RM2D::Region* region, float x, float y, float width, float height, uint32_t colour);
void RM2D_drawRegionNatural(const RM2D::Region* region, float x, float y, uint32_t colour);
void RM2D_drawRegionRotated(const RM2D::Region* region, float x, float y, float width, float height, bool centre,
                            float angle, uint32_t colour);
// A triangle strip over the region (n vertices, n - 2 triangles).
void RM2D_drawRegionMesh(const RM2D::MeshVertex* mesh, int32_t count, const RM2D::Region* region, uint32_t colour);
void RM2D_drawRegionMesh(const RM2D::ColouredMeshVertex* mesh, int32_t count, const RM2D::Region* region);

// --- Sheets --------------------------------------------------------------------------------------------

// A sheet over the shape, its regions from the shape's sub-image table (or one region named 0 over the
// whole image); allocated under `name` as its tag. Null for a null or empty shape.
RM2D::Sheet* RM2D_createSheet(const char* name, SHAPE* shape);
// Rebuilds the regions when the shape, the user-interface value, the size or the region count changed.
void RM2D_refreshSheet(RM2D::Sheet* sheet, SHAPE* shape, const void* value = nullptr);

// Sheets over the images of the user-interface runtime. The runtime sits above the scene, so what an
// image item shows is asked through a look-up its host installs: the shape the item's texture holds and
// the runtime value that holds that texture (a new value means the runtime replaced the texture). False
// when the item shows nothing now.
typedef bool (*RM2D_ImageLookup)(const void* image, SHAPE** shape, const void** value);
// Null removes the look-up.
void RM2D_setImageLookup(RM2D_ImageLookup lookup);
// A sheet over what the image item shows now, as RM2D_createSheet makes one over a shape. Null, with a
// line in the renderer's log, when no look-up is installed or the item shows nothing.
RM2D::Sheet* RM2D_createSheetFromImage(const char* name, const void* image);
// Asks the look-up again and rebuilds the regions when the item's shape, value, size or region count
// changed; a sheet whose item now shows nothing keeps its regions.
void RM2D_refreshSheetFromImage(RM2D::Sheet* sheet);
void RM2D_destroySheet(RM2D::Sheet* sheet);
const RM2D::Region* RM2D_findRegion(const RM2D::Sheet* sheet, uint32_t code);
const RM2D::Region* RM2D_getRegion(const RM2D::Sheet* sheet, int32_t index);
// Linear search of a table of `count` entries of `stride` bytes whose first word is the key.
const void* RM2D_findEntry(const void* table, int32_t count, int32_t stride, uint32_t key);
// Makes the region's sheet current (flushing and binding when it changes).
void RM2D_setRegionTexture(const RM2D::Region* region);

// --- Layout nodes --------------------------------------------------------------------------------------

void NODE_init(RM2D::Node* node, float width, float height);
// The first free slot; an eleventh child is ignored.
void NODE_addChild(RM2D::Node* parent, RM2D::Node* child);
float NODE_getHeight(const RM2D::Node* node);
float NODE_getWidth(const RM2D::Node* node);
void NODE_draw(RM2D::Node* node);

// --- Draw-array modules --------------------------------------------------------------------------------

struct RMDA {
  struct Texture {
    float width, height, u, v, du, dv;
  };
  int32_t capacity, count;
  SGRDA* array;
  const RM2D::Sheet* sheet;
  SHAPE* shape;
  int32_t sheetWidth, sheetHeight;
  Texture* textures;
  int32_t textureCount;
  float* positions;  // capacity x 3 vertices x 4 floats
  float* uvs;        // the same, textured modules only
  uint32_t* colours; // capacity x 3
};
// With a sheet, each of the names (four-character codes) becomes a texture-list entry from its region
// (an unknown name an empty entry). False when memory is short (the module left cleared).
bool RMDA_create(RMDA* module, const RM2D::Sheet* sheet, SHAPE* shape, int32_t capacity, int32_t textureCount,
                 const uint32_t* names);
void RMDA_destroy(RMDA* module);
void RMDA_begin(RMDA* module);
void RMDA_draw(RMDA* module);

// --- Screen quads --------------------------------------------------------------------------------------

void QUAD_begin();
void QUAD_end();
void QUAD_draw(SHAPE** image, float x, float y, float width, float height, uint32_t colour);
