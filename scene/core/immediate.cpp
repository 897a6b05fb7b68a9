// Immediate drawing, the texture cache, the screen grab and point projection.
#include <algorithm>
#include <cstring>

#include "host/gfx/device.h"
#include "platform/shape/shape.h"
#include "qvgl/render/display.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/tar.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/core/sgr_internal.h"

namespace {

// Gathers drawing settings in one static object and sends vertices to one of two library batches,
// textured or gouraud. Setters only record values; SGR_begin picks the batch and copies the
// settings into it, each vertex takes the colour and UV current at that moment, and SGR_end
// flushes. Textures come from a cache keyed by shape, from the screen grab, or from a draw array
// that lends its own. A grab is requested first and carried out later by SGR_serviceScreenGrab.
// Until SGR_initImmediate has built the batches, vertices are dropped.
constexpr int kCacheSize = 50;

struct Immediate {
  GeoPrimState state;
  GouraudBatch* gouraud = nullptr;
  TextureBatch* texture = nullptr;
  uint32_t colour = 0xFFFFFFFFu;
  float uv[3] = {0.0f, 0.0f, 1.0f};
  host::gfx::Matrix world = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  // Borrowed: the cache, the grab or a draw array owns the texture, so code that deletes one must
  // first see that it is not left here.
  TAR* current = nullptr;
  int32_t filter = 2;
  int32_t address = 3;
  // Owned textures, filling slots 0 to cached - 1 without gaps.
  TAR* cache[kCacheSize] = {};
  int32_t cached = 0;
  bool inPrimitive = false;
  // Fixed by SGR_begin, so a texture change before SGR_end can't send vertices to the other batch.
  bool batchTextured = false;
  uint32_t options = 0;
};
Immediate g_imm;

struct ScreenGrab {
  int32_t width = 0, height = 0;
  bool pending = false;
  SHAPE* shape = nullptr;
  TAR* texture = nullptr;
  // The same pointer as texture after a successful grab, null after a failed one.
  TAR* ready = nullptr;
};
ScreenGrab g_grab;

void resetImmediateState() {
  g_imm.state = GeoPrimState();
  g_imm.state.SetShading(1);
  g_imm.state.SetAlphaBlendMode(1);
  g_imm.state.SetDepthTestMethod(4);
  g_imm.state.SetTextureEnable(0);
  g_imm.state.SetTransparencyMethod(1);
}

// Defined after g_imm, so it runs once that object is constructed and gives it usable state even
// before SGR_initImmediate.
struct StateInit {
  StateInit() { resetImmediateState(); }
} g_stateInit;

bool drawing() { return SGR_getDisplay() && g_d3dDevice && g_imm.gouraud && g_imm.texture; }

bool powerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// -1 is still passed on to the batch, while -2 makes SGR_begin leave the batch's primitive type as
// it was.
int32_t libraryPrimitive(int32_t primitive) {
  switch (primitive) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 5;
    case 4: return -1;
    default: return -2;
  }
}

}  // namespace

namespace sgr_detail {
// The filter and the third UV value are not saved, so code that changes them between save and
// restore must put them back itself.
ImmediateSave SaveImmediate() {
  return {g_imm.state, g_imm.current, g_imm.address, g_imm.colour, g_imm.uv[0], g_imm.uv[1], g_imm.world};
}
void RestoreImmediate(const ImmediateSave& saved) {
  g_imm.state = saved.state;
  g_imm.current = saved.texture;
  g_imm.address = saved.address;
  g_imm.colour = saved.colour;
  g_imm.uv[0] = saved.u;
  g_imm.uv[1] = saved.v;
  g_imm.world = saved.world;
}
// The texture is neither cached nor owned here; the lender must keep it alive until another one is
// set.
void SetImmediateTexture(TAR* texture, int32_t address) {
  g_imm.current = texture;
  g_imm.address = address;
  g_imm.state.SetTextureEnable(texture ? 1 : 0);
}
}  // namespace sgr_detail

// Compare mode 3 gives method 4, for example. Modes outside 0 to 7 give -1, which the callers
// ignore by acting only on results above 0.
int32_t SGR_compareMethod(int32_t compareMode) {
  static const int32_t kMethods[8] = {1, 8, 2, 4, 3, 7, 5, 6};
  return compareMode >= 0 && compareMode < 8 ? kMethods[compareMode] : -1;
}

void SGR_initImmediate() {
  resetImmediateState();
  g_imm.colour = 0xFFFFFFFFu;
  g_imm.uv[0] = g_imm.uv[1] = 0.0f;
  g_imm.uv[2] = 1.0f;
  g_imm.current = nullptr;
  g_imm.filter = 2;
  g_imm.address = 3;
  g_imm.inPrimitive = false;
  // The settings above are reset on each call, but the batches are built once. A call made before
  // the display and device exist can be repeated later to build them.
  if (!SGR_getDisplay() || !g_d3dDevice || g_imm.gouraud) return;
  g_imm.gouraud = QVGL::New<GouraudBatch>("SGR::immediate gouraud");
  g_imm.texture = QVGL::New<TextureBatch>("SGR::immediate texture");
  if (g_imm.gouraud) g_imm.gouraud->Init();
  if (g_imm.texture) g_imm.texture->Init();
}

void SGR_shutdownImmediate() {
  SGR_clearTextureCache();
  QVGL::Delete(g_imm.gouraud);
  QVGL::Delete(g_imm.texture);
  // SGR_initImmediate builds batches only while this pointer is null, so clearing it allows a
  // restart.
  g_imm.gouraud = nullptr;
  g_imm.texture = nullptr;
  g_imm.current = nullptr;
}

GeoPrimState& SGR_immediateState() { return g_imm.state; }
TAR* SGR_currentTexture() { return g_imm.current; }
int32_t SGR_textureCacheCount() { return g_imm.cached; }
TAR* SGR_textureCacheEntry(int32_t index) { return index >= 0 && index < g_imm.cached ? g_imm.cache[index] : nullptr; }
uint32_t& SGR_immediateOptions() { return g_imm.options; }

void SGR_setBlendMode(int32_t mode) {
  if (mode == 0) g_imm.state.SetAlphaBlendMode(1);
  else if (mode == 1) g_imm.state.SetAlphaBlendMode(2);
  else if (mode == 3) g_imm.state.SetAlphaBlendMode(0);
}

void SGR_setTextureAddressMode(int32_t mode) {
  static const int32_t kModes[3] = {3, 1, 2};
  // Only recorded here; SGR_begin applies it to the texture. Mode 0 is stored as 3, and unknown
  // modes are ignored.
  if (mode >= 0 && mode < 3) g_imm.address = kModes[mode];
}

void SGR_setTextureFilter(int32_t filter) {
  if (filter >= 0 && filter < 3) g_imm.filter = filter + 1;
}

void SGR_setZWrite(int flag) {
  PCDisplay* d = SGR_getDisplay();
  const int on = flag ? 1 : 0;
  if (d && d->GetZWriteEnable() == on) return;
  if (d) d->SetZWriteEnable(on);
  g_imm.state.SetZWritesEnable(on);
}

void SGR_setDepthTest(int flag) { g_imm.state.SetDepthTestMethod(flag ? 4 : 8); }
void SGR_setAlphaTest(int flag) { g_imm.state.SetAlphaTestEnable(flag ? 1 : 0); }
void SGR_setAlphaRef(int32_t value) { g_imm.state.SetAlphaCompareValue(value); }
void SGR_setAlphaTestMethod(int32_t compareMode) {
  const int32_t method = SGR_compareMethod(compareMode);
  if (method > 0) g_imm.state.SetAlphaTestMethod(method);
}
void SGR_setCullEnable(int flag) { g_imm.state.SetCullEnable(flag ? 1 : 0); }
void SGR_setMatrix(const Mat44& m) { g_imm.world = SGR_toDevice(m); }

void SGR_setTexture(SHAPE* shape) {
  if (!shape) {
    g_imm.current = nullptr;
    g_imm.state.SetTextureEnable(0);
    return;
  }
  TAR* found = nullptr;
  // The match is by shape address alone, so the cache has to be cleared before a shape's memory is
  // reused for another picture.
  for (int32_t i = 0; i < g_imm.cached && !found; ++i)
    if (g_imm.cache[i]->GetShape() == shape) found = g_imm.cache[i];
  if (!found) {
    found = QVGL::New<TAR>("SGR::texture cache", shape);
    // On failure the previously selected texture stays current.
    if (!found) return;
    if (g_imm.cached < kCacheSize) {
      g_imm.cache[g_imm.cached++] = found;
    } else {
      // The oldest goes; the new one takes the first place.
      QVGL::Delete(g_imm.cache[kCacheSize - 1]);
      // Slots 0 to 48 move to 1 to 49 over the deleted pointer, and the count stays at 50. If the
      // deleted texture was the current one, g_imm.current is replaced just below.
      std::memmove(&g_imm.cache[1], &g_imm.cache[0], sizeof(TAR*) * (kCacheSize - 1));
      g_imm.cache[0] = found;
    }
  }
  g_imm.current = found;
  g_imm.state.SetTextureEnable(1);
}

void SGR_setTextureFromHandle(SHAPE** handle) { SGR_setTexture(handle ? *handle : nullptr); }

void SGR_setScreenGrabTexture() {
  g_imm.state.SetTextureEnable(1);
  // Null until a grab has succeeded; SGR_begin then takes the gouraud batch.
  g_imm.current = g_grab.ready;
}

void SGR_clearTextureCache() {
  for (int32_t i = 0; i < g_imm.cached; ++i) {
    // Only a current texture that the cache owns is forgotten; one lent by the grab or a draw
    // array stays selected.
    if (g_imm.current == g_imm.cache[i]) g_imm.current = nullptr;
    QVGL::Delete(g_imm.cache[i]);
    g_imm.cache[i] = nullptr;
  }
  g_imm.cached = 0;
}

void SGR_begin(int32_t primitive) {
  const int32_t type = libraryPrimitive(primitive);
  // Both flags are set even if nothing can be drawn, so SGR_end has a matching begin to close.
  g_imm.batchTextured = g_imm.current != nullptr;
  g_imm.inPrimitive = true;
  if (!drawing()) return;
  // The batch draws its vertices with the current world matrix (a draw array's own, for instance).
  (g_imm.current ? static_cast<ImmediateBatch*>(g_imm.texture) : static_cast<ImmediateBatch*>(g_imm.gouraud))->SetWorld(g_imm.world);
  if (g_imm.current) {
    // Filter and address mode are stored in the texture itself, so each begin sets them again and
    // overrides what an earlier user left.
    g_imm.current->SetFilterMode(g_imm.filter);
    g_imm.current->SetClampMode(g_imm.address);
    g_imm.texture->SetGeoPrimState(g_imm.state);
    g_imm.texture->SetTexture(g_imm.current);
    if (type >= -1) g_imm.texture->SetPrimitiveType(type);
  } else {
    g_imm.gouraud->SetGeoPrimState(g_imm.state);
    if (type >= -1) g_imm.gouraud->SetPrimitiveType(type);
  }
}

void SGR_setColour(uint32_t argb) { g_imm.colour = argb; }
void SGR_setUV(const float uv[2]) { SGR_setUVValues(uv[0], uv[1]); }
void SGR_setUVValues(float u, float v) {
  g_imm.uv[0] = u;
  g_imm.uv[1] = v;
}

void SGR_vertex(const float position[3]) { SGR_vertexValues(position[0], position[1], position[2], 1.0f); }

// The fourth value is ignored: w is 1 for each vertex.
void SGR_vertexValues(float x, float y, float z, float) {
  if (!g_imm.inPrimitive || !drawing()) return;
  const float p[4] = {x, y, z, 1.0f};
  if (g_imm.batchTextured)
    g_imm.texture->AddVertex(p, g_imm.colour, g_imm.uv);
  else
    g_imm.gouraud->AddVertex(p, g_imm.colour);
}

void SGR_end() {
  if (!g_imm.inPrimitive) return;
  // Cleared before the drawing test, so losing the display in mid-primitive doesn't leave the
  // primitive open.
  g_imm.inPrimitive = false;
  if (!drawing()) return;
  if (g_imm.batchTextured) {
    g_imm.texture->EndPrimitive();
    g_imm.texture->Flush();
  } else {
    g_imm.gouraud->EndPrimitive();
    g_imm.gouraud->Flush();
  }
}

// Reads three floats a point and writes four, so out needs room for 4 * count.
void SGR_projectPoints(const float* points, float* out, int32_t count) {
  if (!points || !out || count <= 0) return;
  Mat44 viewRows;
  SGR_getViewMatrix(&viewRows);
  const host::gfx::Matrix view = SGR_toDevice(viewRows);
  // Read without the outside-a-frame warning: projecting is allowed at any time.
  const host::gfx::Matrix& perspective = sgr_detail::PerspectiveMatrix();
  host::gfx::Matrix m = {};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) m.m[r][c] += view.m[r][k] * perspective.m[k][c];
  const float w = SGR_getScreenWidth(), h = SGR_getScreenHeight();
  for (int32_t i = 0; i < count; ++i) {
    const float* p = points + 3 * i;
    float t[4];
    for (int c = 0; c < 4; ++c) t[c] = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
    // A zero divisor gives f = 0, which puts the point at the centre of the screen. Negative
    // values are divided like the rest, so points behind the viewer aren't filtered out.
    const float f = t[3] != 0.0f ? 1.0f / t[3] : 0.0f;
    float* o = out + 4 * i;
    // Maps -1..1 to pixels with y turned over: on a 640 by 480 screen, 0.5 and 0.5 give x = 1.5 *
    // 640 * 0.5 = 480 and y = 0.5 * 480 * 0.5 = 120. The third output is depth before the
    // division.
    o[0] = (f * t[0] + 1.0f) * w * 0.5f;
    o[1] = (1.0f - f * t[1]) * h * 0.5f;
    o[2] = t[2];
    o[3] = 1.0f;
  }
}

// ---------------------------------------------------------------------------------------------------
// Screen grab

void SGR_requestScreenGrab(int32_t width, int32_t height) {
  g_grab.width = width;
  g_grab.height = height;
  g_grab.pending = true;
}

bool SGR_isScreenGrabReady() { return g_grab.ready != nullptr; }
TAR* SGR_getScreenGrabTexture() { return g_grab.ready; }
SHAPE* SGR_getScreenGrabShape() { return g_grab.shape; }

namespace {

// Alpha forced opaque in the back buffer's format, pixel by pixel.
void forceOpaque(uint8_t* pixels, size_t count, host::gfx::Format format) {
  using namespace host::gfx;
  // The mask covers just the alpha or unused top bits, so colour is untouched: 0x1234 in a 1-5-5-5
  // format becomes 0x9234. Formats not listed are left alone.
  uint32_t mask = 0;
  int bytes = 0;
  // The 10-bit format keeps its number though the device layer names no such format.
  constexpr uint32_t kA2B10G10R10 = 31;
  switch (static_cast<uint32_t>(format)) {
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: mask = 0xFF000000u; bytes = 4; break;
    case kA2B10G10R10: mask = 0xC0000000u; bytes = 4; break;
    case FMT_X1R5G5B5: case FMT_A1R5G5B5: mask = 0x8000u; bytes = 2; break;
    case FMT_A8R3G3B2: mask = 0xFF00u; bytes = 2; break;
    case FMT_X4R4G4B4: mask = 0xF000u; bytes = 2; break;
    default: return;
  }
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = pixels + i * static_cast<size_t>(bytes);
    if (bytes == 4) {
      uint32_t v;
      // The buffer is plain bytes, so memcpy avoids relying on its alignment.
      std::memcpy(&v, p, 4);
      v |= mask;
      std::memcpy(p, &v, 4);
    } else {
      uint16_t v;
      std::memcpy(&v, p, 2);
      v = static_cast<uint16_t>(v | mask);
      std::memcpy(p, &v, 2);
    }
  }
}

// Returns 0 for pixel sizes other than two or four bytes, which makes performGrab give up.
int shapeBitsFor(host::gfx::Format format, int bytes) {
  if (bytes == 4) return 32;
  if (bytes != 2) return 0;
  if (format == host::gfx::FMT_R5G6B5) return 565;
  return QVGL::FormatToShapeType(format);
}

void performGrab() {
  // Cleared before anything can fail, so a failed grab isn't tried again until the next request.
  // The old texture goes too, so a failure leaves no grab ready.
  g_grab.pending = false;
  if (g_grab.texture) QVGL::Delete(g_grab.texture);
  g_grab.texture = nullptr;
  g_grab.ready = nullptr;
  PCDisplay* display = SGR_getDisplay();
  if (!display || !g_d3dDevice) return;
  if (!powerOfTwo(g_grab.width) || !powerOfTwo(g_grab.height)) return;
  host::gfx::Surface* back = nullptr;
  if (g_d3dDevice->GetBackBuffer(0, host::gfx::BACKBUFFER_TYPE_MONO, &back) != host::gfx::OK || !back) return;
  host::gfx::SurfaceDesc desc;
  back->GetDesc(&desc);
  // GetBackBuffer added a reference; only the description is needed, so it is given back at once.
  back->Release();
  const int bytes = QVGL::FormatBits(desc.Format) / 8;
  const int bits = shapeBitsFor(desc.Format, bytes);
  size_t size = 0;
  uint8_t* pixels = static_cast<uint8_t*>(display->Screenshot(&size));
  // A size of exactly width * height * bytes, 1228800 for 640 by 480 at four bytes, shows that the
  // rows are packed. The row copy below depends on that.
  const size_t expected = static_cast<size_t>(desc.Width) * desc.Height * static_cast<size_t>(bytes);
  SHAPE* copy = (pixels && bits && size == expected)
                    ? SHAPE_create(static_cast<int>(desc.Width), static_cast<int>(desc.Height), bits, 0, 0, 0, 0, 0)
                    : nullptr;
  if (!copy) {
    if (pixels) QVGL::Free(pixels, size);
    // Also reached when the screenshot failed, its size was unexpected or its format has no shape
    // type.
    SGR_printf("Can't allocate space for back buffer shape in screen grab\n");
    return;
  }
  forceOpaque(pixels, static_cast<size_t>(desc.Width) * desc.Height, desc.Format);
  const int pitch = SHAPE_pitch(copy);
  // Source rows are packed but shape rows start pitch bytes apart, so they are copied one at a
  // time.
  for (uint32_t y = 0; y < desc.Height; ++y)
    std::memcpy(SHAPE_pixels(copy) + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                pixels + static_cast<size_t>(y) * desc.Width * static_cast<size_t>(bytes),
                desc.Width * static_cast<size_t>(bytes));
  QVGL::Free(pixels, size);
  // The shape is kept from grab to grab while its size and type still fit. Its texture was already
  // deleted above, so replacing it leaves no texture on a freed shape.
  if (!g_grab.shape || SHAPE_width(g_grab.shape) != g_grab.width || SHAPE_height(g_grab.shape) != g_grab.height ||
      SHAPE_type(g_grab.shape) != SHAPE_type(copy)) {
    if (g_grab.shape) SHAPE_free(g_grab.shape);
    g_grab.shape = SHAPE_create(g_grab.width, g_grab.height, bits, 0, 0, 0, 0, 0);
  }
  if (g_grab.shape) {
    // Nearest-pixel resampling into the grab's size.
    for (int32_t y = 0; y < g_grab.height; ++y) {
      // Rounds down, so the source row stays below desc.Height: from 480 rows to 256, row 128
      // reads 240 and row 255 reads 478. The 64-bit product can't overflow.
      const int sy = static_cast<int>(static_cast<int64_t>(y) * desc.Height / static_cast<uint32_t>(g_grab.height));
      for (int32_t x = 0; x < g_grab.width; ++x) {
        const int sx = static_cast<int>(static_cast<int64_t>(x) * desc.Width / static_cast<uint32_t>(g_grab.width));
        SHAPE_setpixel(g_grab.shape, x, y, 0, SHAPE_getpixel(copy, sx, sy, 0));
      }
    }
  }
  SHAPE_free(copy);
  if (!g_grab.shape) return;
  g_grab.texture = QVGL::New<TAR>("SGR::screen grab", g_grab.shape);
  g_grab.ready = g_grab.texture;
}

}  // namespace

void SGR_serviceScreenGrab() {
  if (g_grab.pending) performGrab();
}

void SGR_releaseScreenGrab() {
  // The current texture is only borrowed, so it is dropped before its owner deletes it. The
  // texture then goes before the shape it was made from.
  if (g_imm.current && g_imm.current == g_grab.ready) g_imm.current = nullptr;
  if (g_grab.texture) QVGL::Delete(g_grab.texture);
  if (g_grab.shape) SHAPE_free(g_grab.shape);
  g_grab.texture = nullptr;
  g_grab.shape = nullptr;
  g_grab.ready = nullptr;
  g_grab.pending = false;
}

