// The OpenGL back-end's pieces: contexts (a window's through SDL2, an offscreen one through EGL's
// surfaceless platform), what the context offers, and the fixed-function pipeline as generated GLSL.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdint>
#include <string>

#include "host/gfx/device_base.h"

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX
#define GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX 0x9048
#endif

namespace host::gfx::detail {

class GlContext {
 public:
  virtual ~GlContext() = default;
  virtual bool MakeCurrent() = 0;
  // Shows the default framebuffer (a window's); nothing offscreen.
  virtual void Swap() = 0;
  // The default framebuffer's size in pixels; 0 offscreen.
  virtual void DrawableSize(int* width, int* height) = 0;
  virtual void SetSwapInterval(int interval) = 0;
  virtual bool HasWindow() const = 0;
};

// The context current on this thread, as the contexts of this layer know it.
GlContext* current_context();
void set_current_context(GlContext* context);

// Null when EGL, its surfaceless platform or a 3.3 core context is missing.
GlContext* create_offscreen_context();
// Null when the window has no OpenGL support or no 3.3 core context can be made.
GlContext* create_window_context(host::Window* window);

// What the current context offers.
struct GlInfo {
  bool s3tc = false;
  bool anisotropy = false;
  float maxAnisotropy = 1.0f;
  bool mirrorClampToEdge = false;
  int maxTextureSize = 2048;
  uint32_t videoMemoryKB = 0;  // 0 when the driver does not say
  std::string renderer;
  void Read();
};

// The key of one generated fixed-function program: everything of the vertex format and the state
// that changes the code.
struct FfKey {
  uint8_t rhw;          // pre-transformed positions
  uint8_t normal, diffuse, specular;
  uint8_t texSets;      // coordinate sets the vertices carry
  uint8_t texSize[8];   // components of each set (1 to 4)
  uint8_t lighting;
  uint8_t lightCount;
  uint8_t colorVertex, diffuseSource, specularSource, ambientSource, emissiveSource;
  uint8_t specularEnable, localViewer, normalize;
  uint8_t fogTable, fogVertex, fogRange, fogW, fogEnable;
  uint8_t alphaTest, alphaFunc;
  uint8_t flat;
  uint8_t stageCount;
  struct Stage {
    uint8_t colorOp, alphaOp;
    uint8_t colorArg[3], alphaArg[3];  // args 0, 1, 2
    uint8_t result;
    uint8_t coordIndex, coordGen;      // set and generation (0 pass through, 1 normal, 2 position, 3 reflection)
    uint8_t transformCount, projected;
    uint8_t texture;                   // a texture is bound
  } stages[8];
};

// Builds the key for a draw: the vertex format (a vertex format word, or the inputs of a
// declaration) and the device state.
void make_ff_key(FfKey* key, uint32_t fvf, const Declaration* declaration, const StateBlock& state,
                 const bool* textureBound);
// The GLSL of the key's vertex and fragment shaders.
void make_ff_source(const FfKey& key, std::string* vertex, std::string* fragment);

Driver* create_gl_driver(bool offscreen);
bool gl_video_memory(bool offscreen, uint32_t* bytes);

}  // namespace host::gfx::detail
