// The 2-D overlay's batch, stacks, sheets and regions (scene/core/overlay.h).
#include "scene/core/overlay.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/math/vmath.h"
#include "platform/shape/shape.h"
#include "qvgl/render/hooks.h"

using RM2D::ColourTransform;
using RM2D::Region;
using RM2D::Sheet;
using RM2D::Transform;
using RM2D::Vertex;

namespace {

// Three vertices for each of 100 triangles, so 300. RM2D_init and RM2D_release both size the
// arrays from this, four floats a vertex for positions and texture coordinates and one word for
// colours, so the sizes allocated and freed stay equal.
constexpr int kBatchVertices = 3 * RM2D::kBatchTriangles;
// More regions than any sheet holds; a table that claims more is cut here.
constexpr int32_t kRegionLimit = 4096;
// Field order is a, b, tx, c, d, ty, so the two ones are a and d.
constexpr Transform kIdentity = {1, 0, 0, 0, 1, 0};
constexpr ColourTransform kNeutral = {0xFFFFFFFFu, 0};

// A stack of 64 pushes over its base entry; an overflow and a pop of the base are refused and logged.
template <typename T>
struct Stack {
  // One entry more than the depth: entry 0 is the base, and 64 pushes fill entries 1 to 64.
  T entries[RM2D::kStackDepth + 1];
  int top;
  const char* what;

  // Sets the base along with the unused entries and drops whatever was pushed; pushes still open
  // at this point have nothing left to pop.
  void Reset(const T& base) {
    std::fill(std::begin(entries), std::end(entries), base);
    top = 0;
  }
  T& Top() { return entries[top]; }
  bool Push() {
    if (top >= RM2D::kStackDepth) {
      SGR_printf("RM2D: the %s stack is %d deep: push refused\n", what, RM2D::kStackDepth);
      return false;
    }
    // The new top starts as a copy, so changes made after a push build on the caller's state and
    // Pop brings that state back by stepping down.
    entries[top + 1] = entries[top];
    ++top;
    return true;
  }
  bool Pop() {
    if (top == 0) {
      SGR_printf("RM2D: the last %s cannot be popped\n", what);
      return false;
    }
    --top;
    return true;
  }
};

// The state shared by all the drawing calls. While triangles is above 0, the pending vertices
// belong to `current` and, if textured, to the shape of `sheet`; whatever changes either must
// flush first.
struct Batch {
  float* coords = nullptr;
  float* texCoords = nullptr;
  uint32_t* colours = nullptr;
  SGRDA* plain = nullptr;
  SGRDA* textured = nullptr;
  SGRDA* current = nullptr;
  const Sheet* sheet = nullptr;
  int32_t triangles = 0;
  int32_t flushes = 0;
  Stack<Transform> transforms = {{}, 0, "transform"};
  Stack<ColourTransform> tints = {{}, 0, "colour transform"};

  // Identity and neutral from the start, so drawing before the first match entry is not collapsed.
  Batch() {
    // The initialisers above leave all entries zero, and a zero transform would send every point
    // to (0, 0).
    transforms.Reset(kIdentity);
    tints.Reset(kNeutral);
  }
};
Batch g_batch;

void resetStacks() {
  g_batch.transforms.Reset(kIdentity);
  g_batch.tints.Reset(kNeutral);
}

Transform& top() { return g_batch.transforms.Top(); }
ColourTransform& colourTop() { return g_batch.tints.Top(); }

// A multiply channel of 0xFF is full scale (256), so the neutral entry is exact.
uint32_t scaleOf(uint32_t channel) { return channel == 0xFF ? 256u : channel; }
// The inverse of scaleOf. A scale of 256 does not fit a byte, so it is stored as 0xFF; a product
// with a smaller factor reaches at most 254, so 0xFF in a stored result still means full scale.
uint32_t channelOf(uint32_t scale) { return scale >= 256 ? 0xFFu : scale; }

// Runs op on the four bytes of both words separately, so no carry passes from one channel to the
// next. The result is masked to a byte, so an op that can exceed 255 has to clamp by itself.
uint32_t perChannel(uint32_t a, uint32_t b, uint32_t (*op)(uint32_t, uint32_t)) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) out |= (op((a >> shift) & 0xFF, (b >> shift) & 0xFF) & 0xFF) << shift;
  return out;
}

// The top transform times another: (x, y) goes through `by` first.
void concat(const Transform& by) {
  // The result is built in r first because t is read throughout the formula. Example: after
  // translate(10, 0) and then scale(2, 2), a is 2 and tx is 10, so x = 3 lands on 2 * 3 + 10 = 16.
  Transform& t = top();
  const Transform r = {t.a * by.a + t.b * by.c, t.a * by.b + t.b * by.d, t.a * by.tx + t.b * by.ty + t.tx,
                       t.c * by.a + t.d * by.c, t.c * by.b + t.d * by.d, t.c * by.tx + t.d * by.ty + t.ty};
  t = r;
}

// Transform and tint are applied here, when the vertex is made. Later changes to the stacks
// therefore do not touch triangles already in the batch.
Vertex makeVertex(float x, float y, uint32_t colour, float u, float v) {
  Vertex out;
  RM2D_transformPoint(x, y, &out.x, &out.y);
  out.colour = RM2D_applyColour(colour);
  out.u = u;
  out.v = v;
  return out;
}

void useSheet(const Sheet* sheet) {
  // The same sheet again costs nothing, but its shape is not bound again either. That is why
  // RM2D_refreshSheet clears the current sheet when it changes the shape.
  if (sheet == g_batch.sheet) return;
  // The pending triangles were made for the old sheet, so they must be drawn before the textured
  // array gets another shape.
  RM2D_flush();
  g_batch.sheet = sheet;
  if (sheet && g_batch.textured) SGRDA_setTexture(g_batch.textured, sheet->shape);
}

// One finished triangle of overlay vertices into the array of its kind.
void addTriangle(bool textured, const Vertex& a, const Vertex& b, const Vertex& c) {
  // Without the batch arrays, before RM2D_init or after its failure, triangles are dropped.
  if (!g_batch.coords) return;
  SGRDA* target = textured ? g_batch.textured : g_batch.plain;
  // Flushes when the arrays are full or when the pending triangles are of the other kind, since
  // both kinds fill the same arrays from the start. With 100 pending, the next triangle draws
  // those and becomes triangle 0.
  if (g_batch.triangles >= RM2D::kBatchTriangles || (g_batch.triangles > 0 && g_batch.current != target)) RM2D_flush();
  if (g_batch.triangles == 0) g_batch.current = target;
  const Vertex* vs[3] = {&a, &b, &c};
  // Triangles without a texture are moved half a unit right and down; textured ones, including
  // plain triangles on the white texel, are not.
  const float shift = textured ? 0.0f : 0.5f;
  for (int k = 0; k < 3; ++k) {
    // Vertex k of triangle n goes to slot 3n + k: the last vertex of triangle 2 is slot 8, its
    // floats starting at index 32. The fourth float of a position is not written and keeps the 1.0
    // that RM2D_init filled in.
    const int at = 3 * g_batch.triangles + k;
    float* p = g_batch.coords + 4 * at;
    p[0] = vs[k]->x + shift;
    p[1] = vs[k]->y + shift;
    p[2] = 0.0f;
    float* t = g_batch.texCoords + 4 * at;
    t[0] = vs[k]->u;
    t[1] = vs[k]->v;
    g_batch.colours[at] = vs[k]->colour;
  }
  ++g_batch.triangles;
}

// An untextured triangle: on the sheet's white texel when it has one, so the sheet stays bound.
void addPlainTriangle(Vertex a, Vertex b, Vertex c) {
  if (g_batch.sheet && g_batch.sheet->white) {
    const Region* w = g_batch.sheet->white;
    // The middle of the white region, the same for all three corners, so the texture colour is
    // constant over the triangle and the vertex colours decide the shading.
    const float u = w->u + w->du * 0.5f, v = w->v + w->dv * 0.5f;
    for (Vertex* p : {&a, &b, &c}) p->u = u, p->v = v;
    addTriangle(true, a, b, c);
    return;
  }
  // No white texel to use: the sheet is let go, so pending textured triangles are drawn now and
  // the next region drawn binds its sheet again.
  useSheet(nullptr);
  addTriangle(false, a, b, c);
}

template <typename T>
T* allocFilled(size_t count, const char* tag, T value) {
  T* p = static_cast<T*>(QVGL::Alloc(count * sizeof(T), tag));
  if (p) std::fill(p, p + count, value);
  return p;
}

// Fills the sheet from its shape in place, at creation and on refresh. Region pointers held by
// callers keep their address, but after a refresh they may describe another picture.
void buildRegions(Sheet* sheet) {
  SHAPE* shape = sheet->shape;
  const int32_t W = SHAPE_width(shape), H = SHAPE_height(shape);
  sheet->width = W;
  sheet->height = H;
  sheet->regionCount = 0;
  sheet->white = nullptr;
  const uint8_t* table = SHAPE_findsubimages(shape);
  uint32_t units = 0;
  // The word just before the table counts units of which three make one 24-byte entry: 12 units
  // are 4 regions. A count that is not a multiple of 3 is treated like a missing table.
  if (table) std::memcpy(&units, table - 4, 4);
  if (table && units % 3 == 0) {
    // Never more than the room reserved at creation, because the regions lie in the sheet's own
    // block and cannot grow.
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(units / 3, static_cast<uint32_t>(sheet->regionCapacity)));
    for (int32_t r = 0; r < n; ++r) {
      uint32_t f[6];
      std::memcpy(f, table + 24 * static_cast<size_t>(r), sizeof f);
      Region& g = sheet->regions[r];
      g.name = f[0];
      g.sheet = sheet;
      g.x = static_cast<int32_t>(f[2]);
      g.y = static_cast<int32_t>(f[3]);
      g.width = static_cast<int32_t>(f[4]);
      g.height = static_cast<int32_t>(f[5]);
      // Coordinates start at the centre of the first texel. For x = 10 and width = 32 in a sheet
      // 256 wide, u is 10.5 / 256 and u + du is 41.75 / 256, still inside the region's last texel,
      // 41.
      g.u = (static_cast<float>(g.x) + 0.5f) / static_cast<float>(W);
      g.v = (static_cast<float>(g.y) + 0.5f) / static_cast<float>(H);
      g.du = (static_cast<float>(g.width) - 0.75f) / static_cast<float>(W);
      g.dv = static_cast<float>(g.height) / static_cast<float>(H);
    }
    sheet->regionCount = n;
  } else {
    // One region named 0 over the whole image. This slot exists even at capacity 0, because
    // sheetBytes reserves at least one region.
    Region& g = sheet->regions[0];
    g = {0, sheet, W, H, 0.5f / static_cast<float>(W), 0.5f / static_cast<float>(H),
         (static_cast<float>(W) - 0.75f) / static_cast<float>(W), 1.0f, 0, 0};
    sheet->regionCount = 1;
  }
  // Has to come after regionCount is set, since the search runs over that many regions. Null when
  // the table has no such name, and then plain triangles go to the untextured array.
  sheet->white = const_cast<Region*>(RM2D_findRegion(sheet, RM2D_code("_tu_")));
}

// Regions the shape asks for: its table's count, else one.
int32_t regionsWanted(const SHAPE* shape) {
  const uint8_t* table = SHAPE_findsubimages(shape);
  uint32_t units = 0;
  if (table) std::memcpy(&units, table - 4, 4);
  if (!table || units % 3 != 0) return 1;
  // The limit is applied while the count is still unsigned, so a huge value cannot turn negative
  // in the conversion.
  return static_cast<int32_t>(std::min<uint32_t>(units / 3, kRegionLimit));
}

RM2D_ImageLookup g_imageLookup = nullptr;

size_t sheetBytes(int32_t capacity) { return sizeof(Sheet) + sizeof(Region) * static_cast<size_t>(std::max(capacity, 1)); }

}  // namespace

// --- Batch and stacks ----------------------------------------------------------------------------------

void RM2D_resetBatch() {
  // Pending triangles are forgotten, not drawn; call RM2D_flush first to keep them. The stacks and
  // the flush count stay as they are.
  g_batch.current = nullptr;
  g_batch.sheet = nullptr;
  g_batch.triangles = 0;
}

void RM2D_init() {
  // Frees what an earlier call made, so calling this again does not leak the arrays.
  RM2D_release();
  resetStacks();
  g_batch.coords = allocFilled<float>(4 * kBatchVertices, "SGSM::RM2D::Coords", 1.0f);
  g_batch.texCoords = allocFilled<float>(4 * kBatchVertices, "SGSM::RM2D::TexCoords", 1.0f);
  g_batch.colours = allocFilled<uint32_t>(kBatchVertices, "SGSM::RM2D::Colours", 0xFFFFFFFFu);
  // If one allocation fails all are given up, so a non-null coords, which is what
  // RM2D_isInitialised and addTriangle look at, means that all three arrays exist.
  if (!g_batch.coords || !g_batch.texCoords || !g_batch.colours) {
    SGR_printf("RM2D: no memory for the overlay batch\n");
    RM2D_release();
    return;
  }
  g_batch.plain = SGRDA_createGouraud(g_batch.coords, g_batch.colours);
  // Made without a shape; useSheet supplies it when the first sheet is used.
  g_batch.textured = SGRDA_createTextured(nullptr, g_batch.texCoords, g_batch.coords, g_batch.colours);
  // Both arrays get the same render state, so switching between plain and textured triangles
  // changes neither blending nor depth handling.
  for (SGRDA* array : {g_batch.plain, g_batch.textured}) {
    GeoPrimState* s = SGRDA_getState(array);
    if (!s) continue;
    s->SetDepthTestMethod(8);
    s->SetZWritesEnable(0);
    s->SetTransparencyMethod(1);
    s->SetAlphaBlendMode(1);
    s->SetAlphaTestEnable(1);
    s->SetAlphaTestMethod(5);
    s->SetAlphaCompareValue(0);
  }
  RM2D_resetBatch();
  g_batch.flushes = 0;
}

void RM2D_release() {
  // The draw arrays go first because they point into the vertex arrays freed below.
  SGRDA_destroy(g_batch.plain);
  SGRDA_destroy(g_batch.textured);
  QVGL::Free(g_batch.coords, sizeof(float) * 4 * kBatchVertices);
  QVGL::Free(g_batch.texCoords, sizeof(float) * 4 * kBatchVertices);
  QVGL::Free(g_batch.colours, sizeof(uint32_t) * kBatchVertices);
  g_batch.plain = g_batch.textured = nullptr;
  g_batch.coords = g_batch.texCoords = nullptr;
  g_batch.colours = nullptr;
  RM2D_resetBatch();
}

bool RM2D_isInitialised() { return g_batch.coords != nullptr; }

void RM2D_flush() {
  if (g_batch.triangles > 0 && g_batch.current) {
    SGRDA_draw(g_batch.current, g_batch.triangles);
    ++g_batch.flushes;
  }
  // Filling starts again at slot 0, while the sheet stays current so that drawing can go on
  // without binding it again.
  g_batch.triangles = 0;
}

int32_t RM2D_pendingTriangles() { return g_batch.triangles; }
// True also for plain triangles that were put on a sheet's white texel.
bool RM2D_pendingTextured() { return g_batch.triangles > 0 && g_batch.current == g_batch.textured; }
const float* RM2D_pendingPositions() { return g_batch.coords; }
const float* RM2D_pendingTexCoords() { return g_batch.texCoords; }
const uint32_t* RM2D_pendingColours() { return g_batch.colours; }
int32_t RM2D_flushCount() { return g_batch.flushes; }
const Sheet* RM2D_currentSheet() { return g_batch.sheet; }

bool RM2D_pushTransform() { return g_batch.transforms.Push(); }
bool RM2D_popTransform() { return g_batch.transforms.Pop(); }

Transform RM2D_getTransform() { return top(); }
void RM2D_loadTransform(const Transform& t) { top() = t; }
void RM2D_identity() { top() = kIdentity; }
void RM2D_scale(float sx, float sy) { concat({sx, 0, 0, 0, sy, 0}); }
void RM2D_translate(float tx, float ty) { concat({1, 0, tx, 0, 1, ty}); }

void RM2D_rotate(float angle) {
  const float c = MATH_cos(angle), s = MATH_sin(angle);
  // A quarter turn sends (1, 0) to (0, 1), which is clockwise on screen because y grows downwards.
  concat({c, -s, 0, s, c, 0});
}

void RM2D_rotateAbout(float px, float py, float angle) {
  // Each step is applied to a point before the ones already on the stack, so the calls read
  // backwards: the pivot is moved to the origin, turned, then moved back. The top is changed for
  // good; push first to get it back.
  RM2D_translate(px, py);
  RM2D_rotate(angle);
  RM2D_translate(-px, -py);
}

void RM2D_transformPoint(float x, float y, float* outX, float* outY) {
  const Transform& t = top();
  if (outX) *outX = t.a * x + t.b * y + t.tx;
  if (outY) *outY = t.c * x + t.d * y + t.ty;
}

bool RM2D_pushColour() { return g_batch.tints.Push(); }
bool RM2D_popColour() { return g_batch.tints.Pop(); }

ColourTransform RM2D_getColour() { return colourTop(); }

void RM2D_multiplyColour(uint32_t colour) {
  // Tints combine by multiplying: 0x80 on 0x80 gives 128 * 128 / 256 = 0x40, and 0xFF leaves the
  // other factor as it was.
  colourTop().multiply = perChannel(colourTop().multiply, colour,
                                    [](uint32_t t, uint32_t c) { return channelOf(scaleOf(t) * scaleOf(c) / 256); });
}

void RM2D_addColour(uint32_t colour) {
  colourTop().add = perChannel(colourTop().add, colour, [](uint32_t t, uint32_t c) { return std::min(255u, t + c); });
}

uint32_t RM2D_applyColour(uint32_t colour) {
  const ColourTransform& t = colourTop();
  // Multiply first, then add, whatever the order of the calls that set them. A channel of 200 with
  // multiply 0x80 and add 180 gives 100 + 180, cut to 255.
  const uint32_t scaled = perChannel(colour, t.multiply, [](uint32_t c, uint32_t m) { return c * scaleOf(m) / 256; });
  return perChannel(scaled, t.add, [](uint32_t c, uint32_t a) { return std::min(255u, c + a); });
}

// --- Drawing -------------------------------------------------------------------------------------------

void RM2D_drawTriangle(const Vertex& v0, const Vertex& v1, const Vertex& v2) {
  addPlainTriangle(makeVertex(v0.x, v0.y, v0.colour, v0.u, v0.v), makeVertex(v1.x, v1.y, v1.colour, v1.u, v1.v),
                   makeVertex(v2.x, v2.y, v2.colour, v2.u, v2.v));
}

void RM2D_drawQuad(float x, float y, float width, float height, uint32_t topLeft, uint32_t topRight,
                   uint32_t bottomLeft, uint32_t bottomRight) {
  const Vertex c[4] = {makeVertex(x, y, topLeft, 0, 0), makeVertex(x + width, y, topRight, 0, 0),
                       makeVertex(x, y + height, bottomLeft, 0, 0),
                       makeVertex(x + width, y + height, bottomRight, 0, 0)};
  // The two triangles share the edge from top right to bottom left, so four different corner
  // colours blend along that diagonal.
  addPlainTriangle(c[0], c[1], c[2]);
  addPlainTriangle(c[1], c[2], c[3]);
}

void RM2D_drawQuadColour(float x, float y, float width, float height, uint32_t colour) {
  RM2D_drawQuad(x, y, width, height, colour, colour, colour, colour);
}
void RM2D_drawQuadLeftRight(float x, float y, float width, float height, uint32_t left, uint32_t right) {
  RM2D_drawQuad(x, y, width, height, left, right, left, right);
}
void RM2D_drawQuadTopBottom(float x, float y, float width, float height, uint32_t topColour, uint32_t bottom) {
  RM2D_drawQuad(x, y, width, height, topColour, topColour, bottom, bottom);
}

namespace {

// A negative extent mirrors: the texture runs backwards, one texel over, from the far edge.
void mirror(float* from, float* to, float* at, float* extent, int32_t sheetSize) {
  // Zero and positive extents are left alone. An extent of -32 at 100 becomes 32 at 100 - 32 - 1 =
  // 67.
  if (*extent >= 0) return;
  const float t = 1.0f / static_cast<float>(sheetSize);
  // Saved because `from` is overwritten before `to` is worked out from it.
  const float oldFrom = *from;
  *from = *to - t;
  *to = oldFrom - t;
  *at = *at + *extent - 1;
  *extent = -*extent;
}

}  // namespace

void RM2D_drawRegion(const Region* region, float x, float y, float width, float height, uint32_t colour) {
  if (!region || !region->sheet) return;
  float left = region->u, topV = region->v, right = region->u + region->du, bottom = region->v + region->dv;
  // Mirroring has to come before the corners are made, as it changes position and size as well as
  // the texture coordinates. The two axes are independent.
  mirror(&left, &right, &x, &width, region->sheet->width);
  mirror(&topV, &bottom, &y, &height, region->sheet->height);
  // Binds the sheet before any triangle is added; addTriangle itself checks the kind of array but
  // not the sheet.
  useSheet(region->sheet);
  const Vertex c[4] = {makeVertex(x, y, colour, left, topV), makeVertex(x + width, y, colour, right, topV),
                       makeVertex(x, y + height, colour, left, bottom),
                       makeVertex(x + width, y + height, colour, right, bottom)};
  addTriangle(true, c[0], c[1], c[2]);
  addTriangle(true, c[1], c[2], c[3]);
}

void RM2D_drawRegionNatural(const Region* region, float x, float y, uint32_t colour) {
  if (!region) return;
  RM2D_drawRegion(region, x, y, static_cast<float>(region->width), static_cast<float>(region->height), colour);
}

void RM2D_drawRegionRotated(const Region* region, float x, float y, float width, float height, bool centre,
                            float angle, uint32_t colour) {
  // With the stack full nothing is drawn. Going on would turn the caller's own transform, with no
  // copy to restore.
  if (!RM2D_pushTransform()) return;
  // The pivot is the middle of the rectangle, or its (x, y) corner when centre is false.
  if (centre) RM2D_rotateAbout(x + width * 0.5f, y + height * 0.5f, angle);
  else RM2D_rotateAbout(x, y, angle);
  RM2D_drawRegion(region, x, y, width, height, colour);
  RM2D_popTransform();
}

namespace {

// A strip of mesh vertices over the region, each vertex's colour from `colourOf`.
template <typename V, typename ColourOf>
void drawStrip(const V* mesh, int32_t count, const Region* region, ColourOf colourOf) {
  // Fewer than three vertices make no triangle, so such a mesh draws nothing and leaves the
  // current sheet alone.
  if (!mesh || count < 3 || !region || !region->sheet) return;
  useSheet(region->sheet);
  auto vertex = [&](int32_t k) {
    return makeVertex(mesh[k].x, mesh[k].y, colourOf(mesh[k]), region->u + mesh[k].u * region->du,
                      region->v + mesh[k].v * region->dv);
  };
  // Vertices k, k + 1 and k + 2 form triangle k, so 5 vertices give 3 triangles. A strip may be
  // longer than the batch, as addTriangle flushes whenever it is full.
  for (int32_t k = 0; k + 2 < count; ++k) addTriangle(true, vertex(k), vertex(k + 1), vertex(k + 2));
}

}  // namespace

void RM2D_drawRegionMesh(const RM2D::MeshVertex* mesh, int32_t count, const Region* region, uint32_t colour) {
  drawStrip(mesh, count, region, [colour](const RM2D::MeshVertex&) { return colour; });
}

void RM2D_drawRegionMesh(const RM2D::ColouredMeshVertex* mesh, int32_t count, const Region* region) {
  drawStrip(mesh, count, region, [](const RM2D::ColouredMeshVertex& v) { return v.colour; });
}

// --- Sheets --------------------------------------------------------------------------------------------

Sheet* RM2D_createSheet(const char* name, SHAPE* shape) {
  if (!shape || SHAPE_width(shape) <= 0 || SHAPE_height(shape) <= 0) return nullptr;
  // Fixed for the life of the sheet: a later refresh with a larger table is cut to this many
  // regions.
  const int32_t capacity = regionsWanted(shape);
  void* block = QVGL::Alloc(sheetBytes(capacity), name ? name : "RM2D::Sheet");
  if (!block) return nullptr;
  Sheet* sheet = new (block) Sheet{};
  // The regions follow the Sheet in the same block, so one Free releases both.
  sheet->regions = reinterpret_cast<Region*>(sheet + 1);
  sheet->regionCapacity = capacity;
  sheet->shape = shape;
  // Only the pointer is kept, so the name must outlive the sheet.
  sheet->tag = name;
  buildRegions(sheet);
  return sheet;
}

void RM2D_refreshSheet(Sheet* sheet, SHAPE* shape, const void* value) {
  if (!sheet || !shape || SHAPE_width(shape) <= 0 || SHAPE_height(shape) <= 0) return;
  // Capped in the same way as buildRegions caps its count. With room for 4 and a table of 10, both
  // sides of the comparison below are 4, and the sheet is not rebuilt on each call.
  const int32_t wanted = std::min(regionsWanted(shape), sheet->regionCapacity);
  if (shape == sheet->shape && value == sheet->value && SHAPE_width(shape) == sheet->width &&
      SHAPE_height(shape) == sheet->height && wanted == sheet->regionCount)
    return;
  // Pending triangles carry coordinates of the old regions, so they are drawn first. Clearing the
  // current sheet makes the next use bind the new shape.
  if (g_batch.sheet == sheet) {
    RM2D_flush();
    g_batch.sheet = nullptr;
  }
  // More regions than the sheet has room for are cut to its room.
  sheet->shape = shape;
  sheet->value = value;
  // Tables are compared by count alone: an edited table with the same count, shape, value and size
  // does not reach this line.
  buildRegions(sheet);
}

void RM2D_setImageLookup(RM2D_ImageLookup lookup) { g_imageLookup = lookup; }

Sheet* RM2D_createSheetFromImage(const char* name, const void* image) {
  SHAPE* shape = nullptr;
  const void* value = nullptr;
  if (!g_imageLookup) {
    SGR_printf("RM2D: no user-interface images here: sheet '%s' not made\n", name ? name : "");
    return nullptr;
  }
  if (!image || !g_imageLookup(image, &shape, &value) || !shape) {
    SGR_printf("RM2D: the user-interface image of sheet '%s' shows nothing\n", name ? name : "");
    return nullptr;
  }
  Sheet* sheet = RM2D_createSheet(name, shape);
  if (!sheet) return nullptr;
  sheet->image = image;
  // Recorded so that the next refresh finds the same value and skips the rebuild.
  sheet->value = value;
  return sheet;
}

void RM2D_refreshSheetFromImage(Sheet* sheet) {
  // A sheet made directly from a shape has no image and is left as it is.
  if (!sheet || !sheet->image || !g_imageLookup) return;
  SHAPE* shape = nullptr;
  const void* value = nullptr;
  if (!g_imageLookup(sheet->image, &shape, &value) || !shape) return;
  RM2D_refreshSheet(sheet, shape, value);
}

void RM2D_destroySheet(Sheet* sheet) {
  if (!sheet) return;
  // Draws what still uses the sheet and forgets it, so the batch does not keep a pointer to freed
  // memory. Regions obtained from the sheet are gone after this call.
  if (g_batch.sheet == sheet) {
    RM2D_flush();
    g_batch.sheet = nullptr;
  }
  QVGL::Free(sheet, sheetBytes(sheet->regionCapacity));
}

// When a name occurs twice the first region wins. A one-region sheet without a table is found
// under code 0.
const Region* RM2D_findRegion(const Sheet* sheet, uint32_t code) {
  if (!sheet) return nullptr;
  for (int32_t i = 0; i < sheet->regionCount; ++i)
    if (sheet->regions[i].name == code) return &sheet->regions[i];
  return nullptr;
}

const Region* RM2D_getRegion(const Sheet* sheet, int32_t index) {
  if (!sheet || index < 0 || index >= sheet->regionCount) return nullptr;
  return &sheet->regions[index];
}

const void* RM2D_findEntry(const void* table, int32_t count, int32_t stride, uint32_t key) {
  // The key takes 4 bytes, so a smaller stride is refused. A count of zero or less finds nothing.
  if (!table || stride < 4) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(table);
  for (int32_t i = 0; i < count; ++i, p += stride) {
    uint32_t k;
    // Copied byte by byte, so entries need no alignment.
    std::memcpy(&k, p, 4);
    if (k == key) return p;
  }
  return nullptr;
}

void RM2D_setRegionTexture(const Region* region) {
  // Plain triangles drawn after this can use the sheet's white texel and stay in the same batch as
  // its pictures.
  if (region) useSheet(region->sheet);
}
