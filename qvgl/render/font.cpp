/*
 * Draws text as textured screen-space quads, gathered in system memory and sent to the device in
 * indexed batches. FontPrepare gives a font a record and a texture made from its page, converting
 * the page when the device cannot use it as it is. FontBegin then sets the device state and copies
 * the font's values, each FontDrawGlyph appends one quad, and FontEnd draws what is left. The
 * arrays, the render state and the copied values are shared by all fonts, so one font's begin and
 * end must not enclose another's. The two hook tables offer these functions to the text library.
 */
#include "qvgl/render/font.h"

#include <cstring>

#include "host/gfx/types.h"
#include "platform/shape/shape.h"
#include "qvgl/render/bindings.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/system.h"
#include "qvgl/render/tar.h"

namespace {

constexpr uint32_t kGlyphFvf = 0x144;  // XYZRHW, DIFFUSE, TEX1
constexpr int kMaxFonts = 64;
constexpr uint32_t kTexOpCapsModulate = 0x8;

struct GlyphVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
// The device reads the array by the layout kGlyphFvf names: 16 bytes of position, 4 of colour and
// 8 of texture coordinates. Reordering or padding the fields would break every glyph.
static_assert(sizeof(GlyphVertex) == 28);

// What the backend keeps per prepared font.
struct FontRecord {
  // Null marks a free record.
  const TEXT_FONT* font;
  TAR* tar;
  // Owned by the record; null while the texture is made from the font's own page.
  SHAPE* converted;
  // The page the texture was made from, not owned. FontPrepare compares it to avoid building the
  // same texture twice.
  const SHAPE* current;
};
FontRecord g_fonts[kMaxFonts];
int g_preparedFonts = 0;
// 0 means not chosen yet; the first conversion then settles it for the later ones.
int g_fontShapeType = 0;

GlyphVertex* g_vertices = nullptr;
uint16_t* g_indices = nullptr;
int g_capacity = 0;  // glyphs
int g_vertexCount = 0, g_indexCount = 0;
GeoPrimState g_textState;
TextureStageBlock g_textStages = TextureStageBlock::Defaults();

// Copied from the font by FontBegin: xs and ys scale positions, ou and ov shift texel positions,
// and us and vs turn texels into texture coordinates.
struct Current {
  float z, rhw, xs, ys, us, vs, ou, ov;
  uint32_t colour;
} g_current;

// The whole table is searched before a free record is used, so a font never gets two. Null means
// the font is unknown or, with make set, that the table is full.
FontRecord* find(const TEXT_FONT* font, bool make) {
  FontRecord* free = nullptr;
  for (FontRecord& r : g_fonts) {
    if (r.font == font) return &r;
    if (!r.font && !free) free = &r;
  }
  if (make && free) {
    *free = {font, nullptr, nullptr, nullptr};
    return free;
  }
  return nullptr;
}

// A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Without device information, or for a page whose type has no format, the answer is false, which
// sends the page through conversion.
bool supported(const SHAPE* page) {
  DeviceInfo* info = QVGL::GetDeviceInfo();
  const uint32_t format = QVGL::ShapeTypeToFormat(page);
  if (!info || format == 0) return false;
  for (int i = 0; i < DeviceInfo::kFormatCount; ++i)
    if (info->textureFormats[i] != 0 && static_cast<uint32_t>(info->textureFormats[i]) == format) return true;
  return false;
}

// The texture goes before the converted shape it was made from. The record itself and its current
// page are left for the caller to update.
void releaseTexture(FontRecord& r) {
  if (r.tar) QVGL::Delete(r.tar);
  r.tar = nullptr;
  if (r.converted) SHAPE_free(r.converted);
  r.converted = nullptr;
}

void drawBatch() {
  // The indices count from the start of the batch, so no base vertex left by another draw may be
  // added.
  QVGL::SetPendingBaseVertex(0);
  if (g_vertexCount > 0)
    QVGL::DrawIndexedPrimitiveUP(0, static_cast<uint32_t>(g_vertexCount), g_vertices, sizeof(GlyphVertex),
                                 static_cast<uint32_t>(g_indexCount), g_indices);
  g_vertexCount = g_indexCount = 0;
}

const TEXT_HOOKS kHooks = {
    [](TEXT_FONT* f, const TEXT_GLYPH* g, float x, float y) { QVGL::FontDrawGlyph(f, g, x, y); },
    QVGL::FontBegin, QVGL::FontEnd, QVGL::FontPrepare, QVGL::FontRelease};
const TEXT_BATCHHOOKS kBatchHooks = {sizeof(TEXT_BATCHHOOKS), QVGL::FontDrawGlyphRun, nullptr, nullptr};

}  // namespace

// The result is a new shape that the caller must free, or null on failure. Its height is rounded
// up to a power of two with zeroed rows at the bottom: 100 rows become 128. Glyphs keep their
// texel positions, as nothing above moves.
SHAPE* FONT_convertshapetype(const SHAPE* shape) {
  if (!shape) return nullptr;
  if (g_fontShapeType == 0) {
    DeviceInfo* info = QVGL::GetDeviceInfo();
    if (info) g_fontShapeType = QVGL::FormatToShapeType(info->currentMode.Format);
    if (g_fontShapeType == 0) g_fontShapeType = SHAPE_TYPE_ARGB8888;
  }
  SHAPE* converted = SHAPE_convert(shape, g_fontShapeType);
  if (!converted) return nullptr;
  const int width = SHAPE_width(converted), height = SHAPE_height(converted);
  if (powerOfTwo(height)) return converted;
  int h2 = 2;
  while (h2 < height) h2 *= 2;
  // The shape maker takes a bit layout; find the one of the type.
  int layout = 0;
  for (int n : {4, 8, 1555, 565, 888, 8888, 484, 4444, 6666, 2101010})
    if (SHAPE_typeforbits(n) == g_fontShapeType) layout = n;
  // A type that matches none of the listed layouts leaves layout at 0, and the conversion fails.
  SHAPE* tall = layout ? SHAPE_create(width, h2, layout, 0, 0, 0, 0, 0) : nullptr;
  if (!tall) {
    SHAPE_free(converted);
    return nullptr;
  }
  // Bytes of pixels in one row: 256 pixels of 16 bits take 512. Rows are copied one by one because
  // each shape has its own row addresses.
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(SHAPE_typebitsperpixel(g_fontShapeType)) / 8;
  for (int y = 0; y < h2; ++y) {
    uint8_t* to = SHAPE_pixeladdr(tall, 0, y, 0);
    if (y < height) std::memcpy(to, SHAPE_pixeladdr(converted, 0, y, 0), row);
    else std::memset(to, 0, row);
  }
  SHAPE_free(converted);
  return tall;
}

namespace QVGL {

void SetFontShapeType(int type) { g_fontShapeType = type; }
const TEXT_HOOKS* GetTextHooks() { return &kHooks; }
const TEXT_BATCHHOOKS* GetTextBatchHooks() { return &kBatchHooks; }

void FontPrepare(TEXT_FONT* font) {
  const SHAPE* page = font ? TEXT_fontbitmap(font) : nullptr;
  if (!page) return;
  // A font prepared again is counted once, so that its one release frees the glyph arrays.
  FontRecord* r = find(font, false);
  if (!r) {
    r = find(font, true);
    if (!r) {
      ReportError(0, "QVGL::FontPrepare -- ERROR: more than %d fonts are prepared.\n", kMaxFonts);
      return;
    }
    ++g_preparedFonts;
  }
  const SHAPE* used = page;
  if (supported(page) && powerOfTwo(SHAPE_height(page))) {
    if (r->current != page) {
      releaseTexture(*r);
      r->tar = New<TAR>("Font TAR", const_cast<SHAPE*>(page));
    }
  } else if (r->current != page) {
    releaseTexture(*r);
    r->converted = FONT_convertshapetype(page);
    if (r->converted) r->tar = TAR::CreateFromShape(r->converted);
    else ReportError(0, "QVGL::FontPrepare -- ERROR: the font page cannot be converted.\n");
  }
  // The inverse sizes below must come from the shape the texture was made from, since padding
  // changes the height.
  if (r->converted) used = r->converted;
  r->current = page;

  // A cell at texel 64 of a page 256 wide gets u = 64 / 256 = 0.25. A zero size is replaced by 1
  // to avoid dividing by zero.
  TEXT_setfontfloat(font, TEXT_VALUE_INVWIDTH, 1.0f / static_cast<float>(SHAPE_width(used) ? SHAPE_width(used) : 1));
  TEXT_setfontfloat(font, TEXT_VALUE_INVHEIGHT, 1.0f / static_cast<float>(SHAPE_height(used) ? SHAPE_height(used) : 1));
  TEXT_setfontfloat(font, TEXT_VALUE_DEPTH, 0.0f);
  TEXT_setfontfloat(font, TEXT_VALUE_W, 1.0f);
  TEXT_setfontfloat(font, TEXT_VALUE_TEXELX, 0.0f);
  TEXT_setfontfloat(font, TEXT_VALUE_TEXELY, 0.0f);
  TEXT_setfontfloat(font, TEXT_VALUE_SCALEX, 1.0f);
  TEXT_setfontfloat(font, TEXT_VALUE_SCALEY, 1.0f);

  g_textState.SetPrimitiveType(4);
  g_textState.SetAlphaBlendMode(1);
  g_textState.SetAlphaTestMethod(5);
  g_textState.SetCullEnable(0);
  g_textState.SetDepthTestMethod(4);
  g_textState.SetShading(1);
  g_textState.SetTextureEnable(1);
  g_textState.SetTransparencyMethod(1);

  // Allocated for the first prepared font and shared until the last is released.
  if (!g_vertices) {
    QvglSystem* system = GetSystem();
    g_capacity = system ? system->GetFontGlyphCapacity() : 1024;
    // 16384 glyphs are the most 16-bit indices can reach: 4 * 16384 = 65536 vertices, numbered 0
    // to 65535.
    if (g_capacity <= 0 || g_capacity > 16384) g_capacity = 1024;
    g_vertices = static_cast<GlyphVertex*>(Alloc(sizeof(GlyphVertex) * 4 * g_capacity, "Font vertices"));
    g_indices = static_cast<uint16_t*>(Alloc(sizeof(uint16_t) * 6 * g_capacity, "Font indices"));
  }

  DeviceInfo* info = GetDeviceInfo();
  // On a device that cannot modulate, the texture alone is shown and the glyph colour has no
  // effect.
  const bool modulate = !info || (info->caps.TextureOpCaps & kTexOpCapsModulate) != 0;
  uint32_t* s = g_textStages.states[0];
  s[TextureStageBlock::kColourOp] = s[TextureStageBlock::kAlphaOp] =
      modulate ? host::gfx::TOP_MODULATE : host::gfx::TOP_SELECTARG1;
  s[TextureStageBlock::kColourArg1] = s[TextureStageBlock::kAlphaArg1] = host::gfx::TA_TEXTURE;
  s[TextureStageBlock::kColourArg2] = s[TextureStageBlock::kAlphaArg2] = host::gfx::TA_DIFFUSE;
}

int FontRelease(TEXT_FONT* font) {
  FontRecord* r = find(font, false);
  if (!r) return 0;
  releaseTexture(*r);
  *r = {nullptr, nullptr, nullptr, nullptr};
  if (g_preparedFonts > 0) --g_preparedFonts;
  // The sizes passed here rely on g_capacity being unchanged since the allocation; FontPrepare
  // sets it only while there are no arrays.
  if (g_preparedFonts == 0) {
    Free(g_vertices, sizeof(GlyphVertex) * 4 * g_capacity);
    Free(g_indices, sizeof(uint16_t) * 6 * g_capacity);
    g_vertices = nullptr;
    g_indices = nullptr;
  }
  return 1;
}

void FontBegin(TEXT_FONT* font) {
  // Vertices left from a string that was never ended are dropped.
  g_vertexCount = g_indexCount = 0;
  FontRecord* r = find(font, false);
  if (!font || !g_d3dDevice) return;
  SetVertexShader(kGlyphFvf);
  if (r && r->tar) r->tar->SetFilterMode(TEXT_getfontvalue(font, TEXT_VALUE_RENDER0) == 1 ? 2 : 1);
  if (TEXT_getfontvalue(font, TEXT_VALUE_RENDER1) == 0) {
    g_textState.SetZWritesEnable(0);
    g_textState.SetDepthTestMethod(8);
  } else {
    g_textState.SetZWritesEnable(1);
    g_textState.SetDepthTestMethod(4);
  }
  g_textState.Apply();
  ClearPixelShader();
  g_textStages.Apply();
  if (r && r->tar) {
    r->tar->SetStage(0);
    r->tar->Apply();
  }
  // The stored value is changed together with the device's, so later code that compares against it
  // does not skip a needed change.
  if (g_renderMethodStates.lighting) {
    g_renderMethodStates.lighting = 0;
    g_d3dDevice->SetRenderState(host::gfx::RS_LIGHTING, 0);
  }
  if (g_renderMethodStates.fogEnable) {
    g_renderMethodStates.fogEnable = 0;
    g_d3dDevice->SetRenderState(host::gfx::RS_FOGENABLE, 0);
  }
  // Read once per string, so a font value changed after this point shows only from the next
  // FontBegin.
  g_current = {TEXT_getfontfloat(font, TEXT_VALUE_DEPTH),    TEXT_getfontfloat(font, TEXT_VALUE_W),
               TEXT_getfontfloat(font, TEXT_VALUE_SCALEX),   TEXT_getfontfloat(font, TEXT_VALUE_SCALEY),
               TEXT_getfontfloat(font, TEXT_VALUE_INVWIDTH), TEXT_getfontfloat(font, TEXT_VALUE_INVHEIGHT),
               TEXT_getfontfloat(font, TEXT_VALUE_TEXELX),   TEXT_getfontfloat(font, TEXT_VALUE_TEXELY),
               TEXT_getfontvalue(font, TEXT_VALUE_COLOUR)};
}

int FontDrawGlyph(TEXT_FONT*, const TEXT_GLYPH* glyph, float x, float y) {
  if (!glyph || !g_vertices) return g_vertexCount;
  // A full batch is drawn and the string goes on in a new one.
  if (g_vertexCount + 4 > 4 * g_capacity) drawBatch();
  const float w = static_cast<float>(TEXT_glyphwidth(glyph)), h = static_cast<float>(TEXT_glyphheight(glyph));
  const float gu = static_cast<float>(TEXT_glyphcellx(glyph)), gv = static_cast<float>(TEXT_glyphcelly(glyph));
  const float dx = static_cast<float>(TEXT_glyphxoffset(glyph)), dy = static_cast<float>(TEXT_glyphyoffset(glyph));
  const Current& c = g_current;
  // Taken after a possible flush, so it counts within the current batch. The second glyph has base
  // 4 and indices 4, 5, 7, 7, 5, 6: two triangles sharing the edge from top right to bottom left.
  const uint16_t base = static_cast<uint16_t>(g_vertexCount);
  const uint16_t order[6] = {0, 1, 3, 3, 1, 2};
  for (uint16_t k : order) g_indices[g_indexCount++] = static_cast<uint16_t>(base + k);
  // Corners run top left, top right, bottom right, bottom left. With x = 100, offset 2, width 8
  // and scale 1.5, the left edge is at 103 and the right at 115.
  const float xs[4] = {x + dx * c.xs, x + (dx + w) * c.xs, x + (dx + w) * c.xs, x + dx * c.xs};
  const float ys[4] = {y + dy * c.ys, y + dy * c.ys, y + (dy + h) * c.ys, y + (dy + h) * c.ys};
  // The scale is left out here: a stretched glyph still covers the same texels of the page.
  const float us[4] = {(gu + c.ou) * c.us, (gu + w + c.ou) * c.us, (gu + w + c.ou) * c.us, (gu + c.ou) * c.us};
  const float vs[4] = {(gv + c.ov) * c.vs, (gv + c.ov) * c.vs, (gv + h + c.ov) * c.vs, (gv + h + c.ov) * c.vs};
  for (int i = 0; i < 4; ++i) g_vertices[g_vertexCount++] = {xs[i], ys[i], c.z, c.rhw, c.colour, us[i], vs[i]};
  return g_vertexCount;
}

void FontDrawGlyphRun(TEXT_FONT* font, const TEXT_GLYPHPOS* runs, int count) {
  for (int i = 0; runs && i < count; ++i) FontDrawGlyph(font, runs[i].glyph, runs[i].x, runs[i].y);
}

void FontEnd(TEXT_FONT*) { drawBatch(); }

TAR* GetFontTexture(const TEXT_FONT* font) {
  FontRecord* r = find(font, false);
  return r ? r->tar : nullptr;
}
// Answers the shape the texture was really made from, so after a conversion its height may exceed
// that of the font's page.
const SHAPE* GetFontShape(const TEXT_FONT* font) {
  FontRecord* r = find(font, false);
  return r ? (r->converted ? r->converted : r->current) : nullptr;
}
bool FontWasConverted(const TEXT_FONT* font) {
  FontRecord* r = find(font, false);
  return r && r->converted;
}
int GetPreparedFontCount() { return g_preparedFonts; }

}  // namespace QVGL
