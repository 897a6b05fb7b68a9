// How the render modules draw their own geometry: scene draw arrays bound to caller-owned vertex arrays
// and drawn once per frame, and the immediate API (SGR_begin, SGR_vertex, SGR_end and the render-state
// calls around them) with a cache of textures made from shapes. Also the screen grab (the back buffer
// copied into a texture), the projection of points to screen pixels, and the on-screen debug text that
// the core draws at the end of each frame.
//
// The debug text is bounded: a log line holds at most 80 characters (longer messages are cut into
// lines of 80), the log keeps its last 16 lines and at most 32 positioned lines are queued per frame.
//
// Game thread only; SGR_begin ... SGR_end pairs do not nest.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qvgl/render/geoprim_state.h"
#include "scene/core/sgr.h"

struct SHAPE;
class TAR;

namespace SGSM {

// A long-lived draw of caller-owned arrays: positions (x, y, z, w floats), 32-bit ARGB colours and, for
// the textured kind, texture coordinates (16 bytes each, u and v first) on a shape.
class DrawArray {
 public:
  enum Kind { kTextured = 0, kGouraud = 1 };
  static constexpr int kRegistryLimit = 128;

  DrawArray(Kind kind, const float* positions, const uint32_t* colours, const float* uvs);
  virtual ~DrawArray();
  DrawArray(const DrawArray&) = delete;
  DrawArray& operator=(const DrawArray&) = delete;

  Kind GetKind() const { return mKind; }
  GeoPrimState& State() { return mState; }
  int32_t GetPrimType() const { return mPrimType; }
  int32_t GetLibraryPrimitive() const { return mLibraryPrimitive; }
  // The vertices the last draw sent.
  uint32_t GetLastVertexCount() const { return mLastVertices; }
  bool IsLocked() const { return mLocked; }
  TAR* GetTexture() const { return mTexture; }
  SHAPE* GetShape() const { return mShape; }
  SHAPE** GetShapeHandle() const { return mShapeHandle; }

  void SetPrimType(int32_t type);
  void Draw(int32_t primitives);
  void Lock() { mLocked = true; }
  void Unlock() { mLocked = false; }
  void SetMatrix(const Mat44& m) { mMatrix = m; }
  const Mat44& GetMatrix() const { return mMatrix; }
  void SetShape(SHAPE* shape);
  void SetShapeHandle(SHAPE** handle);
  void Detach();
  void Reattach();
  void Relocate(const uint8_t* oldStart, const uint8_t* oldEnd, ptrdiff_t displacement);

 private:
  void Bind(SHAPE* shape);

  Kind mKind;
  int32_t mPrimType = 2;
  int32_t mLibraryPrimitive = 4;
  GeoPrimState mState;
  const float* mPositions;
  const uint32_t* mColours;
  const float* mUVs;
  Mat44 mMatrix;
  SHAPE** mShapeHandle = nullptr;
  SHAPE* mShape = nullptr;
  TAR* mTexture = nullptr;
  bool mLocked = false;
  uint32_t mLastVertices = 0;
};

}  // namespace SGSM

using SGRDA = SGSM::DrawArray;

SGRDA* SGRDA_createGouraud(const float* positions, const uint32_t* colours);
SGRDA* SGRDA_createTextured(SHAPE* shape, const float* uvs, const float* positions, const uint32_t* colours);
SGRDA* SGRDA_createTexturedByHandle(SHAPE** handle, const float* uvs, const float* positions, const uint32_t* colours);
void SGRDA_destroy(SGRDA* array);
void SGRDA_destroyAll();
int32_t SGRDA_count();
void SGRDA_setPrimType(SGRDA* array, int32_t type);
void SGRDA_draw(SGRDA* array, int32_t primitives);
void SGRDA_lock(SGRDA* array);
void SGRDA_unlock(SGRDA* array);
void SGRDA_setMatrix(SGRDA* array, const Mat44& m);
GeoPrimState* SGRDA_getState(SGRDA* array);
void SGRDA_setTexture(SGRDA* array, SHAPE* shape);
void SGRDA_setTextureHandle(SGRDA* array, SHAPE** handle);
void SGRDA_setAlphaTest(SGRDA* array, int flag);
void SGRDA_setAlphaTestMethod(SGRDA* array, int32_t compareMode);
void SGRDA_setAlphaRef(SGRDA* array, int32_t value);
void SGRDA_setBlendMode(SGRDA* array, int32_t mode);
void SGRDA_setZWrite(SGRDA* array, int flag);
void SGRDA_setDepthTest(SGRDA* array, int flag);
void SGRDA_detachAllTextures();
void SGRDA_reattachAllTextures();
void SGRDA_relocateTextures(const uint8_t* oldStart, const uint8_t* oldEnd, ptrdiff_t displacement);

// The library's comparison for a compare mode 0..7 (never, always, less, less or equal, equal, greater
// or equal, greater, not equal); -1 for another mode.
int32_t SGR_compareMethod(int32_t compareMode);

// --- Immediate drawing -------------------------------------------------------------------------------

void SGR_initImmediate();
void SGR_shutdownImmediate();
void SGR_setBlendMode(int32_t mode);
void SGR_setTextureAddressMode(int32_t mode);
void SGR_setTextureFilter(int32_t filter);
void SGR_setZWrite(int flag);
void SGR_setDepthTest(int flag);
void SGR_setAlphaTest(int flag);
void SGR_setAlphaRef(int32_t value);
void SGR_setAlphaTestMethod(int32_t compareMode);
void SGR_setCullEnable(int flag);
void SGR_setMatrix(const Mat44& m);
void SGR_setTexture(SHAPE* shape);
void SGR_setTextureFromHandle(SHAPE** handle);
void SGR_setScreenGrabTexture();
void SGR_clearTextureCache();
void SGR_begin(int32_t primitive);
void SGR_setColour(uint32_t argb);
void SGR_setUV(const float uv[2]);
void SGR_setUVValues(float u, float v);
void SGR_vertex(const float position[3]);
void SGR_vertexValues(float x, float y, float z, float w);
void SGR_end();
void SGR_projectPoints(const float* points, float* out, int32_t count);
// The immediate state, for the core and tests.
GeoPrimState& SGR_immediateState();
TAR* SGR_currentTexture();
int32_t SGR_textureCacheCount();
TAR* SGR_textureCacheEntry(int32_t index);  // 0 the most recent
// The immediate option word (bit 0 and bit 1 are cleared at shutdown).
uint32_t& SGR_immediateOptions();

// --- 2-D fills --------------------------------------------------------------------------------------

// 2-D drawing around the full-screen movies' bars: SGR_begin2D switches to the screen projection with no
// texture, SGR_end2D returns to the 3-D projection when that was the one before, and SGR_fillRect fills a
// screen rectangle with an ARGB colour (nothing for an empty or negative size), through the immediate
// API.
void SGR_begin2D();
void SGR_end2D();
void SGR_fillRect(float x, float y, float width, float height, uint32_t colour);

// --- Screen grab -------------------------------------------------------------------------------------

void SGR_requestScreenGrab(int32_t width, int32_t height);
void SGR_serviceScreenGrab();
bool SGR_isScreenGrabReady();
TAR* SGR_getScreenGrabTexture();
SHAPE* SGR_getScreenGrabShape();
void SGR_releaseScreenGrab();

// --- Debug text --------------------------------------------------------------------------------------

constexpr int SGR_LOG_LINES = 16;
constexpr int SGR_LOG_WIDTH = 80;
constexpr int SGR_PRINT_LINES = 32;

void SGR_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SGR_printXY(float x, float y, const char* format, ...) __attribute__((format(printf, 3, 4)));
void SGR_printXYColour(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The graphics library's message hook: its messages go to the log as SGR_printf's do.
void SGR_libraryMessage(const char* format, va_list args);
void SGR_drawDebugText();
uint32_t SGR_getDebugFlags();
void SGR_setDebugFlags(uint32_t flags);
// Log line i (0 the newest), empty when there is none; the queued positioned lines.
const char* SGR_logLine(int index);
int32_t SGR_queuedLineCount();
const char* SGR_queuedLine(int index);
void SGR_clearDebugText();
