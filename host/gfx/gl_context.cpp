/*
 * Creates the OpenGL 3.3 core contexts the device draws with, either surfaceless through EGL or on
 * an existing SDL window, and reads what a context offers. Both kinds sit behind GlContext and
 * come back from their create function already current, or as null when any step fails. A
 * process-wide pointer records which context was last made current, so that callers can skip
 * needless switches; the contexts keep it up to date as they are made current and destroyed. The
 * EGL display is shared and looked for only once.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

#include <cstring>

#include "host/gfx/gl_internal.h"
#include "host/window/window.h"

namespace host::gfx::detail {

namespace {

// A plain pointer without ownership; the destructors below clear it when the context it names goes
// away.
GlContext* g_current = nullptr;

// One EGL display for the process, kept once it works.
EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;
// Set before the first attempt, so a failure is remembered too and later calls return
// EGL_NO_DISPLAY at once.
bool g_eglTried = false;

EGLDisplay egl_display() {
  if (g_eglTried) return g_eglDisplay;
  g_eglTried = true;
  // Client extensions are asked for without a display. The query may return null, hence the check
  // before strstr.
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!extensions || !strstr(extensions, "EGL_MESA_platform_surfaceless")) return EGL_NO_DISPLAY;
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_DISPLAY;
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
  const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
  // Contexts are made current with no surface at all, which needs this extension. The display is
  // already initialised here, so giving up must terminate it.
  if (!displayExtensions || !strstr(displayExtensions, "EGL_KHR_surfaceless_context") ||
      !eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    return EGL_NO_DISPLAY;
  }
  g_eglDisplay = display;
  return display;
}

class EglContext final : public GlContext {
 public:
  EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
  ~EglContext() override {
    // Only the current context is unbound; destroying another one must leave the caller's context
    // in place.
    if (g_current == this) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      g_current = nullptr;
    }
    eglDestroyContext(display_, context_);
  }
  bool MakeCurrent() override {
    // g_current changes only after EGL agrees, so a failed switch leaves the record of the earlier
    // context.
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) return false;
    g_current = this;
    return true;
  }
  void Swap() override {}
  // There is no drawable, so the size is 0 by 0; presenting tells this kind apart by HasWindow.
  void DrawableSize(int* width, int* height) override { *width = *height = 0; }
  void SetSwapInterval(int) override {}
  bool HasWindow() const override { return false; }

 private:
  EGLDisplay display_;
  EGLContext context_;
};

class SdlContext final : public GlContext {
 public:
  // Takes over the GL context but not the window, which must outlive this object because the
  // destructor still uses it.
  SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlContext() override {
    if (g_current == this) {
      SDL_GL_MakeCurrent(window_, nullptr);
      g_current = nullptr;
    }
    SDL_GL_DeleteContext(context_);
  }
  bool MakeCurrent() override {
    if (SDL_GL_MakeCurrent(window_, context_) != 0) return false;
    g_current = this;
    return true;
  }
  void Swap() override { SDL_GL_SwapWindow(window_); }
  void DrawableSize(int* width, int* height) override { SDL_GL_GetDrawableSize(window_, width, height); }
  void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
  bool HasWindow() const override { return true; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
};

}  // namespace

GlContext* current_context() { return g_current; }
void set_current_context(GlContext* context) { g_current = context; }

GlContext* create_offscreen_context() {
  EGLDisplay display = egl_display();
  if (display == EGL_NO_DISPLAY) return nullptr;
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  // Surfaceless: no configuration is needed when the display offers to go without one.
  EGLConfig config = nullptr;
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  // Without the no-config extension a configuration must be chosen, and any one that can render
  // desktop OpenGL will do.
  if (!extensions || !strstr(extensions, "EGL_KHR_no_config_context")) {
    const EGLint want[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, want, &config, 1, &count) || count < 1) return nullptr;
  }
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return nullptr;
  auto* c = new EglContext(display, context);
  if (!c->MakeCurrent()) {
    // The wrapper already owns the context, so deleting it also destroys the EGL object.
    delete c;
    return nullptr;
  }
  return c;
}

GlContext* create_window_context(host::Window* window) {
  if (!window) return nullptr;
  SDL_Window* sdl = SDL_GetWindowFromID(host::window_sdl_id(window));
  // SDL can only put a GL context on a window that was created with the OpenGL flag.
  if (!sdl || !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL)) return nullptr;
  // SDL reads these attributes when the context is created, so they must be set before that call.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext context = SDL_GL_CreateContext(sdl);
  if (!context) return nullptr;
  auto* c = new SdlContext(sdl, context);
  if (!c->MakeCurrent()) {
    delete c;
    return nullptr;
  }
  return c;
}

// Needs a current context. The extension flags are only ever set here, not cleared, so it expects
// a freshly constructed GlInfo.
void GlInfo::Read() {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  bool nvxMemory = false;
  for (GLint i = 0; i < count; ++i) {
    // A core profile has no single extension string; the names are fetched one by one.
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (!e) continue;
    if (!strcmp(e, "GL_EXT_texture_compression_s3tc")) s3tc = true;
    else if (!strcmp(e, "GL_EXT_texture_filter_anisotropic") || !strcmp(e, "GL_ARB_texture_filter_anisotropic"))
      anisotropy = true;
    else if (!strcmp(e, "GL_ARB_texture_mirror_clamp_to_edge") || !strcmp(e, "GL_EXT_texture_mirror_clamp"))
      mirrorClampToEdge = true;
    else if (!strcmp(e, "GL_NVX_gpu_memory_info"))
      nvxMemory = true;
  }
  // The limit may be queried only where the extension exists; elsewhere the query would raise an
  // error.
  if (anisotropy) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  if (nvxMemory) {
    GLint kb = 0;
    glGetIntegerv(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, &kb);
    videoMemoryKB = kb > 0 ? static_cast<uint32_t>(kb) : 0;
  }
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  renderer = r ? r : "";
  // Drains errors left by the queries, so that later glGetError checks judge only their own calls.
  while (glGetError() != GL_NO_ERROR) {
  }
}

}  // namespace host::gfx::detail
