// The Pcode interpreter: one handler per opcode, the per-draw state in file globals, operands read in
// place. Blocks were checked when their render method was built (RenderMethod::Validate), so handlers
// trust lengths, registers, streams and named variables; what they cannot know before the draw (the
// slot count of the geoprim, the skinning set-up against the matrix count) they check here.
#include <cmath>
#include <cstring>

#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/effect.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/rendermethod.h"
#include "qvgl/render/system.h"
#include "qvgl/render/viewport.h"

using host::gfx::Light;
using host::gfx::Matrix;
using host::gfx::TransformState;
using host::gfx::LIGHT_DIRECTIONAL;
using host::gfx::RS_AMBIENT;
using host::gfx::RS_FOGENABLE;
using host::gfx::RS_FOGTABLEMODE;
using host::gfx::RS_FOGVERTEXMODE;
using host::gfx::RS_LIGHTING;
using host::gfx::TS_PROJECTION;
using host::gfx::TS_TEXTURE0;
using host::gfx::TS_VIEW;
using host::gfx::TS_WORLD;
using host::gfx::USAGE_DYNAMIC;
using host::gfx::USAGE_WRITEONLY;

// Render points g_currentGeoPrimState back here at each draw but does not reset the contents, so
// settings copied in by opcode 33 stay until the next copy.
GeoPrimState g_drawGeoPrimState;
// Must not be null, because beginPass calls through it unchecked. Opcode 10 aims it at a slot's
// own record; opcode 33 and the start of a draw bring it back.
GeoPrimState* g_currentGeoPrimState = &g_drawGeoPrimState;
// Borrowed from the render method being drawn and left set afterwards. Null makes passes() answer
// 0, so draw operations draw nothing.
ETTObject* g_currentEffect = nullptr;

namespace {

// One instance serves all draws, so Render cannot be nested. Render resets the counts, the cursor
// and the bone pointer; kind, groups and identityViewProjection carry over from draw to draw.
struct Interpreter {
  const GeoPrim* geoprim = nullptr;
  RenderMethod* method = nullptr;
  // Slot index of the running operation. It moves only between top-level operations, so operations
  // inside a sub-program share the slot of the one that holds them.
  uint32_t cursor = 0;
  uint32_t* pc = nullptr;
  // Copied from the four integers in slot 0, in this order. A nonzero last one means the vertex
  // and index data need no new upload.
  int32_t indexCount = 0, vertexCount = 0, primitiveCount = 0, unchanged = 0;
  // Operand of opcode 69: 0 for vertex-shader programs, anything else for the fixed-function
  // pipeline.
  uint32_t kind = 0;
  // Skinning set-up of opcode 28.
  const uint8_t* bones = nullptr;
  size_t bonesBytes = 0;
  int32_t matrixCount = 0;
  // How many palette entries blend three, two and one matrices; the entries lie in that order.
  uint32_t groups[3] = {};
  uint32_t paletteEntries = 0;  // built this draw
  // True while the device still holds the identity view and projection set by opcode 62. It
  // outlives the draw, so code that sets those transforms elsewhere has to call
  // ForgetIdentityViewProjection.
  bool identityViewProjection = false;
};
Interpreter g_run;
float g_skinPalette[RenderMethod::kMaxPaletteMatrices][16];

const GeoPrimSlot& cursorSlot() { return g_run.geoprim->slots[g_run.cursor]; }

// Whether `need` bytes may be read at a slot's data (a model's slots point into its image).
bool readable(const GeoPrimSlot& s, uint64_t need) { return s.data && (s.bytes == SIZE_MAX || need <= s.bytes); }
// Objects (texture records, render-state records) are taken only as live objects, never image bytes.
bool liveObject(const GeoPrimSlot& s) { return s.data && s.bytes == SIZE_MAX; }
// No bounds check here: the index comes from the program, and Render refuses a geoprim with fewer
// slots than the method has variables.
const GeoPrimSlot& slotAt(uint32_t n) { return g_run.geoprim->slots[n]; }

// 4x4 row-vector matrix transposed (vertex shaders take column vectors).
void transpose(const float* in, float* out) {
  // A translation in in[12..14] ends up in out[3], out[7] and out[11]. The two arrays must not
  // overlap, since out is written while in is still being read.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = in[r * 4 + c];
}

// --- Draws ---------------------------------------------------------------------------------------

enum class DrawKind { Plain, Indexed };

// Index operations leave their buffer only pending, so an indexed draw has to apply it first.
void passDraw(DrawKind kind, uint32_t primitives) {
  if (kind == DrawKind::Indexed) {
    QVGL::ApplyIndices();
    QVGL::DrawIndexedPrimitive(0, static_cast<uint32_t>(g_run.vertexCount), 0, primitives);
  } else {
    QVGL::DrawPrimitive(0, static_cast<uint32_t>(g_run.vertexCount), primitives);
  }
}

// Reads g_currentGeoPrimState at the time of the call, so operations that choose the state block
// must run before it.
void beginPass(uint32_t i) {
  if (g_currentEffect) g_currentEffect->ApplyPass(i, g_currentGeoPrimState);
  g_currentGeoPrimState->Apply();
}

uint32_t passes() { return g_currentEffect ? g_currentEffect->BeginTechnique(g_currentGeoPrimState) : 0; }

// Without fromCount the primitive count comes from slot 0. With it, the count is derived from the
// index or vertex count and the current primitive type; fromIndices matters only then.
void multiPassDraw(DrawKind kind, bool fromIndices, bool fromCount) {
  const uint32_t n = passes();
  for (uint32_t i = 0; i < n; ++i) {
    beginPass(i);
    uint32_t primitives = static_cast<uint32_t>(g_run.primitiveCount);
    if (fromCount)
      primitives = QVGL::PrimitiveCount(g_currentPrimitiveType,
                                        static_cast<uint32_t>(fromIndices ? g_run.indexCount : g_run.vertexCount));
    passDraw(kind, primitives);
  }
}

void runOperation(uint32_t* op);

// Opcodes 64 to 67: one sub-program per pass inside the operation, each ended by a 68 or a zero word.
void passSubPrograms(uint32_t* op, DrawKind kind, bool fromIndices) {
  // The low 16 bits count the operation's words, header included: 0x00400009 is opcode 64 with 9
  // words, so its sub-programs fill op[1] to op[8].
  const uint32_t length = op[0] & 0xFFFF;
  uint32_t* end = op + length;
  uint32_t* p = op + 1;
  const uint32_t n = passes();
  for (uint32_t i = 0; i < n; ++i) {
    while (p < end && *p != 0 && (*p >> 16) != 68) {
      uint32_t* here = p;
      // Advances before running the operation. A length of 0 would never leave this loop, which is
      // why lengths must be checked when the program is built.
      p += *p & 0xFFFF;
      runOperation(here);
    }
    // The sub-program runs first, so the state block and textures it selects are in place when the
    // pass begins.
    beginPass(i);
    const uint32_t primitives =
        fromIndices ? QVGL::PrimitiveCount(g_currentPrimitiveType, static_cast<uint32_t>(g_run.indexCount))
                    : static_cast<uint32_t>(g_run.primitiveCount);
    passDraw(kind, primitives);
    // Steps over the terminator: one word for a zero, its own length for a 68. Once p reaches the
    // end, further passes draw with what the earlier sub-programs bound.
    if (p < end) p += *p == 0 ? 1 : (*p & 0xFFFF);
  }
}

// --- Streams -------------------------------------------------------------------------------------

void dynamicStream(uint32_t* op, const GeoPrimSlot& slot) {
  // The operation doubles as the cache: op[4] keeps the buffer's slot and op[5] its capacity in
  // vertices, so all draws through this program share one buffer.
  const uint32_t stream = op[1], stride = op[2], format = op[3];
  const int32_t count = slot.count;
  if (count <= 0 || !readable(slot, static_cast<uint64_t>(count) * stride)) return;
  VertexBuffer* buffer = op[4] == 0xFFFFFFFFu ? nullptr : BufferManager::VertexBufferAt(static_cast<int32_t>(op[4]));
  const bool fixedFunction = g_run.kind != 0;
  if (!buffer || static_cast<int32_t>(op[5]) < count) {
    if (buffer) VertexBuffer::ReleaseFromStream(&buffer, stream);
    // Room for four times the vertices, so that growth seldom needs a new buffer: 100 vertices of
    // 32 bytes make 12,800 bytes and a capacity of 400, and only a draw of 401 or more replaces
    // it. The 64-bit product is checked before it is narrowed.
    const uint64_t bytes = 4ull * static_cast<uint64_t>(count) * stride;
    if (bytes > 0xFFFFFFFFull) return;
    buffer = VertexBuffer::Create(static_cast<uint32_t>(bytes), stride, USAGE_WRITEONLY | USAGE_DYNAMIC,
                                  fixedFunction ? format : 0, fixedFunction);
    QVGL::ForgetStreams();
    if (!buffer) {
      // All ones means no buffer in op[4] and reads as -1 in op[5], below any count, so the next
      // draw tries to create it again.
      op[4] = op[5] = 0xFFFFFFFFu;
      return;
    }
    op[4] = static_cast<uint32_t>(buffer->Slot());
    op[5] = 4u * static_cast<uint32_t>(count);
  } else if (g_run.unchanged) {
    QVGL::SetStreamSource(stream, buffer);
    return;
  }
  if (!g_run.unchanged) buffer->SetData(slot.data, static_cast<uint32_t>(count) * stride);
  QVGL::SetStreamSource(stream, buffer);
}

void dynamicIndices(uint32_t* op, const GeoPrimSlot& slot) {
  const int32_t count = slot.count;
  if (count <= 0 || !slot.data) return;
  const uint64_t size64 = static_cast<uint64_t>(op[1]) * static_cast<uint64_t>(count);
  // The limit keeps the fourfold allocation below within 32 bits: 4 * 0x3FFFFFFF is 0xFFFFFFFC.
  if (size64 > 0x3FFFFFFFull || !readable(slot, size64)) return;
  const uint32_t size = static_cast<uint32_t>(size64);
  IndexBuffer* buffer = op[2] == 0xFFFFFFFFu ? nullptr : BufferManager::IndexBufferAt(static_cast<int32_t>(op[2]));
  // The fit is judged by the buffer's own length in bytes, not by the capacity noted in op[3].
  if (!buffer || buffer->Length() < size) {
    if (buffer) IndexBuffer::Release(&buffer);
    buffer = IndexBuffer::Create(4 * size, g_run.kind != 0, USAGE_WRITEONLY | USAGE_DYNAMIC);
    if (!buffer) {
      op[2] = op[3] = 0xFFFFFFFFu;
      return;
    }
    op[2] = static_cast<uint32_t>(buffer->Slot());
    op[3] = 4 * size;
    if (!g_run.unchanged) buffer->SetData(slot.data, size);
  } else if (!g_run.unchanged) {
    buffer->SetData(slot.data, size);
  }
  QVGL::SetPendingIndices(buffer);
}

// --- Palettes ------------------------------------------------------------------------------------

bool buildPalette(const GeoPrimSlot& source) {
  const uint32_t a = g_run.groups[0], b = g_run.groups[1], c = g_run.groups[2];
  const uint32_t entries = a + b + c;
  // Bones are null unless opcode 28 ran earlier in this draw. Each source matrix takes 64 bytes
  // and each bone record 16.
  if (!g_run.bones || !source.data || source.count <= 0 || entries > static_cast<uint32_t>(g_run.matrixCount) ||
      !readable(source, 64ull * static_cast<uint32_t>(source.count)) || g_run.bonesBytes < 16ull * entries) {
    QVGL::ReportError(0, "RenderMethod -- ERROR: the skinning set-up does not fit the %d matrices.\n",
                      g_run.matrixCount);
    return false;
  }
  // Stays 0 until all entries are built, so a bad matrix index halfway leaves SkinStream an empty
  // palette instead of a partly written one.
  g_run.paletteEntries = 0;
  const auto* matrices = static_cast<const float*>(source.data);
  const uint32_t sourceCount = static_cast<uint32_t>(source.count);
  for (uint32_t e = 0; e < entries; ++e) {
    const uint8_t* d = g_run.bones + 16 * e;
    uint32_t words[3];
    std::memcpy(words, d, 12);
    // With groups of 2, 3 and 4, entries 0 and 1 blend three matrices, 2 to 4 blend two, and 5 to
    // 8 take one.
    const uint32_t blend = e < a ? 3 : e < a + b ? 2 : 1;
    float* out = g_skinPalette[e];
    // A single matrix needs no weight and is stored transposed at once; blended entries stay in
    // the source's row order.
    if (blend == 1) {
      const uint32_t i = words[0] & 0xFF;
      if (i >= sourceCount) return false;
      transpose(matrices + 16 * i, out);
      continue;
    }
    for (int k = 0; k < 16; ++k) out[k] = 0.0f;
    for (uint32_t j = 0; j < blend; ++j) {
      // One word holds both values: its low byte is the matrix index, and the whole word is also
      // the float weight. The index only disturbs the lowest mantissa bits: 0x3F800005 is matrix 5
      // with weight 1.0000006.
      const uint32_t i = words[j] & 0xFF;
      if (i >= sourceCount) return false;
      float w;
      std::memcpy(&w, &words[j], 4);
      for (int k = 0; k < 16; ++k) out[k] += w * matrices[16 * i + k];
    }
  }
  g_run.paletteEntries = entries;
  return true;
}

// --- Begin draw, lights, transforms --------------------------------------------------------------

uint32_t argb(const float* rgba, bool round) {
  // Packs r, g, b, a floats as 0xAARRGGBB. {1, 0.5, 0, 1} gives 0xFFFF8000 with rounding and
  // 0xFFFF7F00 without, since 127.5 is cut to 127.
  uint32_t out = 0;
  const int order[4] = {3, 0, 1, 2};  // a, r, g, b
  for (int k = 0; k < 4; ++k) {
    float v = rgba[order[k]] * 255.0f;
    if (v < 0.0f) v = 0.0f;
    if (v > 255.0f) v = 255.0f;
    const uint32_t byte = static_cast<uint32_t>(round ? v + 0.5f : v);
    out = (out << 8) | (byte > 255 ? 255 : byte);
  }
  return out;
}

// The device is called only on a change, so lighting set past this cache would go unnoticed.
// Opcode 75 also reads the cached value.
void setLighting(int on) {
  if (g_renderMethodStates.lighting != on) {
    g_renderMethodStates.lighting = on;
    g_d3dDevice->SetRenderState(RS_LIGHTING, static_cast<uint32_t>(on));
  }
}

void beginDraw(const uint32_t* op) {
  DeviceInfo* info = QVGL::GetDeviceInfo();
  // Each begun draw starts unlit; a program that wants lights needs opcode 50 after this
  // operation.
  setLighting(0);
  g_run.kind = op[1];
  QVGL::SetSoftwareVertexProcessing(g_run.kind == 0 ? !QVGL::HasHardwareVertexShaders() : !QVGL::HasHardwareTransform());
  PCDisplay* display = QVGL::GetDrawingDisplay();
  const int fog = display && display->GetFogEnable() ? 1 : 0;
  if (g_renderMethodStates.fogEnable != fog) {
    g_renderMethodStates.fogEnable = fog;
    g_d3dDevice->SetRenderState(RS_FOGENABLE, static_cast<uint32_t>(fog));
  }
  // Placed before the fog return so that draws without fog reset it too.
  QVGL::SetPendingBaseVertex(0);
  if (!fog) return;
  const float s = display->GetFogStart(), e = display->GetFogEnd(), d = display->GetFogDensity();
  if (g_run.kind == 0) {
    float* f = QVGL::RenderMethodConstants::gFogParameters;
    // Linear fog as scale and offset: start 10 and end 110 give -0.01 and 1.1, so distance 10
    // yields 1 and distance 110 yields 0. Equal start and end would divide by zero and keep the
    // previous values.
    if (e != s) {
      f[0] = -1.0f / (e - s);
      f[1] = e / (e - s);
    }
    if (display->GetFogVertexMode() == 1) f[3] = 1.4426950f * d;
    else if (display->GetFogVertexMode() == 2) f[3] = 1.2011224f * d;
    return;
  }
  if (g_renderMethodStates.fogVertexMode != display->GetFogVertexMode()) {
    g_renderMethodStates.fogVertexMode = display->GetFogVertexMode();
    g_d3dDevice->SetRenderState(RS_FOGVERTEXMODE, g_renderMethodStates.fogVertexMode);
  }
  if (g_renderMethodStates.fogTableMode != display->GetFogTableMode()) {
    g_renderMethodStates.fogTableMode = display->GetFogTableMode();
    g_d3dDevice->SetRenderState(RS_FOGTABLEMODE, g_renderMethodStates.fogTableMode);
  }
  (void)info;
}

void lights(const uint32_t* op) {
  const int enable = static_cast<int32_t>(op[2]) != 0 ? 1 : 0;
  setLighting(enable);
  if (!enable) return;
  const GeoPrimSlot& slot = slotAt(op[1]);
  // 28 floats: three directions in 0 to 11, three colours in 12 to 23, the ambient colour in 24 to
  // 27.
  if (!readable(slot, 28 * 4)) return;
  const auto* f = static_cast<const float*>(slot.data);
  const uint32_t ambient = argb(f + 24, true);
  if (g_renderMethodStates.ambient != ambient) {
    g_renderMethodStates.ambient = ambient;
    g_d3dDevice->SetRenderState(RS_AMBIENT, ambient);
  }
  DeviceInfo* info = QVGL::GetDeviceInfo();
  const uint32_t maxLights = info ? info->caps.MaxActiveLights : 3;
  for (uint32_t i = 0; i < 3 && i < maxLights; ++i) {
    Light l = {};
    l.Type = LIGHT_DIRECTIONAL;
    l.Diffuse = {f[12 + 4 * i], f[13 + 4 * i], f[14 + 4 * i], f[15 + 4 * i]};
    // Directions are stored by component, so light 1 reads f[1], f[5] and f[9]. The sign flips
    // because the device wants the way the light travels, while the data points towards the light.
    l.Direction = {-f[i], -f[4 + i], -f[8 + i]};
    g_d3dDevice->SetLight(i, &l);
  }
}

void transform(TransformState state, uint32_t variable) {
  const GeoPrimSlot& slot = slotAt(variable);
  // A slot that is too short leaves the device's earlier transform in force.
  if (!readable(slot, sizeof(Matrix))) return;
  g_d3dDevice->SetTransform(state, static_cast<const Matrix*>(slot.data));
}

// The opcode is in the high 16 bits. Most operations take their data from the cursor's slot,
// others name a slot in an operand; dynamic streams and indices also write back into their own
// words.
void runOperation(uint32_t* op) {
  const uint32_t code = op[0] >> 16;
  switch (code) {
    case 2: case 30: case 31: case 46: {
      const GeoPrimSlot& s = cursorSlot();
      // op[2] counts floats and a register holds four: 12 floats are 3 registers and 48 bytes.
      if (readable(s, 16ull * (op[2] / 4))) QVGL::SetVertexShaderConstant(op[1], s.data, op[2] / 4);
      break;
    }
    case 4: g_run.method->BindStaticStream(op); break;
    case 7: g_run.method->BindStaticIndices(op); break;
    // Needs a palette built earlier in the same draw, as Render sets the entry count back to 0.
    case 75:
      // Normals are skinned unless a fixed-function program draws unlit.
      g_run.method->SkinStream(op, g_skinPalette, g_run.paletteEntries,
                               !(g_renderMethodStates.lighting == 0 && g_run.kind != 0));
      break;
    case 5: dynamicStream(op, cursorSlot()); break;
    case 76: dynamicStream(op, slotAt(op[10])); break;
    case 8: dynamicIndices(op, cursorSlot()); break;
    case 9: case 32: {
      const GeoPrimSlot& s = cursorSlot();
      // A per-set array of texture records is indexed by the set; records are the library's TARs.
      // With a record size, the slot holds one texture record per buffer set.
      const int32_t set = op[2] != 0 && g_currentSet > 0 && s.count > g_currentSet ? g_currentSet : 0;
      // With set 2, a slot of four records binds the third, while a slot of only two falls back to
      // the first. A slot without a live object clears the stage.
      g_textureStageBindings[op[1]] = liveObject(s) ? const_cast<TAR*>(static_cast<const TAR*>(s.data)) + set : nullptr;
      break;
    }
    case 10: {
      const GeoPrimSlot& s = cursorSlot();
      // Uses the record itself, so the passes work on the shared object; opcode 33 works on a copy
      // instead.
      if (liveObject(s)) g_currentGeoPrimState = const_cast<GeoPrimState*>(static_cast<const GeoPrimState*>(s.data));
      break;
    }
    case 33: {
      const GeoPrimSlot& s = cursorSlot();
      if (liveObject(s)) g_drawGeoPrimState.CopyFrom(*static_cast<const GeoPrimState*>(s.data));
      g_currentGeoPrimState = &g_drawGeoPrimState;
      break;
    }
    case 12: case 35: {
      const GeoPrimSlot& s = cursorSlot();
      if (!readable(s, 64)) break;
      float t[16];
      transpose(static_cast<const float*>(s.data), t);
      QVGL::SetVertexShaderConstant(op[1], t, 4);
      break;
    }
    case 70: case 71: {
      const GeoPrimSlot& s = cursorSlot();
      if (!readable(s, 64)) break;
      float t[16];
      transpose(static_cast<const float*>(s.data), t);
      QVGL::SetPixelShaderConstant(op[1], t, 4);
      break;
    }
    case 72: case 73: {
      const GeoPrimSlot& s = cursorSlot();
      if (readable(s, 16ull * (op[2] / 4))) QVGL::SetPixelShaderConstant(op[1], s.data, op[2] / 4);
      break;
    }
    case 16: multiPassDraw(DrawKind::Plain, false, false); break;
    case 17: case 18: multiPassDraw(DrawKind::Indexed, false, false); break;
    case 47: multiPassDraw(DrawKind::Plain, false, true); break;
    case 48: case 49: multiPassDraw(DrawKind::Indexed, true, true); break;
    case 64: passSubPrograms(op, DrawKind::Plain, false); break;
    case 65: passSubPrograms(op, DrawKind::Indexed, false); break;
    case 66: passSubPrograms(op, DrawKind::Plain, true); break;
    case 67: passSubPrograms(op, DrawKind::Indexed, true); break;
    case 28: {
      const GeoPrimSlot& s = cursorSlot();
      // Only noted here; the sizes are checked in buildPalette, so this operation must come before
      // those that build a palette.
      g_run.bones = static_cast<const uint8_t*>(s.data);
      g_run.bonesBytes = s.bytes;
      g_run.matrixCount = s.count;
      g_run.groups[0] = op[1];
      g_run.groups[1] = op[2];
      g_run.groups[2] = op[3];
      break;
    }
    case 19: case 20: case 21: case 37: case 38: case 39: {
      const GeoPrimSlot& s = cursorSlot();
      if (!buildPalette(s)) break;
      // Sixteen floats per matrix, then cut to the matrix count and to the entries built: 480
      // floats ask for 30 matrices, but groups of 4, 6 and 10 send 20, or 80 registers.
      uint32_t matrices = op[2] / 4 / 4;
      if (static_cast<int32_t>(matrices) > g_run.matrixCount) matrices = static_cast<uint32_t>(g_run.matrixCount);
      const uint32_t entries = g_run.groups[0] + g_run.groups[1] + g_run.groups[2];
      if (matrices > entries) matrices = entries;
      QVGL::SetVertexShaderConstant(op[1], g_skinPalette, 4 * matrices);
      break;
    }
    case 22: case 23: case 24: case 40: case 41: case 42: {
      if (!buildPalette(cursorSlot())) break;
      // The single-matrix entries after these were already transposed by buildPalette; turning the
      // blended ones gives the whole palette one layout.
      for (uint32_t e = 0; e < g_run.groups[0] + g_run.groups[1]; ++e) {
        float t[16];
        transpose(g_skinPalette[e], t);
        std::memcpy(g_skinPalette[e], t, sizeof(t));
      }
      break;
    }
    case 50: lights(op); break;
    case 51: transform(TS_WORLD, op[1]); g_run.identityViewProjection = false; break;
    case 52: transform(TS_VIEW, op[1]); g_run.identityViewProjection = false; break;
    case 53: case 54: case 55: case 56: case 57: case 58: case 59: case 60:
      // Opcode 55, for example, sets the transform of texture stage 2.
      transform(static_cast<TransformState>(TS_TEXTURE0 + (code - 53)), op[1]);
      break;
    case 61: transform(TS_PROJECTION, op[1]); g_run.identityViewProjection = false; break;
    case 62: {
      transform(TS_WORLD, op[1]);
      // The slot's matrix carries the whole transform here, so view and projection must be
      // identity. A run of such draws sets them only once.
      if (!g_run.identityViewProjection) {
        const Matrix identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        g_d3dDevice->SetTransform(TS_VIEW, &identity);
        g_d3dDevice->SetTransform(TS_PROJECTION, &identity);
        g_run.identityViewProjection = true;
      }
      break;
    }
    case 69: beginDraw(op); break;
    case 77: {
      const GeoPrimSlot& s = slotAt(op[1]);
      if (readable(s, 16)) QVGL::SetTextureFactor(argb(static_cast<const float*>(s.data), false));
      break;
    }
    default: break;  // the no-operations
  }
}

}  // namespace

void RenderMethod::Render(const GeoPrim& geoprim) {
  if (mRefused || !mProgramTable || !g_d3dDevice) return;
  // Slot 0 is read below without a further check, so a method with no variables cannot draw
  // either.
  if (geoprim.slotCount < mVariableCount || !geoprim.slots || mVariableCount == 0) {
    if (!mRefused) QVGL::ReportError(0, "RenderMethod '%s' -- ERROR: a draw brings %u of %u variables.\n", mName,
                                     geoprim.slotCount, mVariableCount);
    return;
  }
  // Keeps textures of the previous draw from showing in stages this program does not bind.
  for (TAR*& b : g_textureStageBindings) b = nullptr;
  int32_t slot = 0;
  if (mTechniqueVariable >= 0) {
    const GeoPrimSlot& t = geoprim.slots[mTechniqueVariable];
    // The technique variable is a 16-bit program index. If it cannot be read, program 0 is used; a
    // negative or too large index draws nothing.
    if (readable(t, 2)) {
      int16_t v;
      std::memcpy(&v, t.data, 2);
      slot = v;
    }
  }
  if (slot < 0 || static_cast<uint32_t>(slot) >= mProgramCount) return;
  uint32_t* program = mProgramTable[slot];
  if (!program || !mEffect) return;
  mEffect->SetCurrentSlot(slot);
  g_currentEffect = mEffect;
  g_currentGeoPrimState = &g_drawGeoPrimState;
  g_run.geoprim = &geoprim;
  g_run.method = this;
  g_run.paletteEntries = 0;
  g_run.cursor = 0;
  int32_t params[4] = {};
  // An unreadable slot 0 leaves all four values at zero.
  if (readable(geoprim.slots[0], sizeof(params))) std::memcpy(params, geoprim.slots[0].data, sizeof(params));
  g_run.indexCount = params[0];
  g_run.vertexCount = params[1];
  g_run.primitiveCount = params[2];
  g_run.unchanged = params[3];
  g_run.bones = nullptr;
  g_run.matrixCount = 0;
  uint32_t* pc = program;
  uint32_t length = *pc & 0xFFFF;
  // The first operation runs outside the loop and does not move the cursor, so the second one also
  // sees slot 0 and the third sees slot 1.
  runOperation(pc);
  pc += length;
  while (*pc != 0) {
    length = *pc & 0xFFFF;
    runOperation(pc);
    pc += length;
    ++g_run.cursor;
  }
  // The geoprim belongs to the caller and is borrowed for this draw only.
  g_run.geoprim = nullptr;
}

namespace QVGL {
void ForgetIdentityViewProjection() { g_run.identityViewProjection = false; }
// Also drops a pointer that opcode 10 may have left on a slot's record, which could otherwise
// outlive that record.
void ResetRenderMethodCaches() {
  g_run.identityViewProjection = false;
  g_currentGeoPrimState = &g_drawGeoPrimState;
}
}  // namespace QVGL
