// The movie frame display: a 640 x 480 JVX picture converted into its texture in pixel format 2 (16-bit,
// 1-5-5-5), released and drawn as one quad, over the recording device (the goal is under 2 ms a frame),
// and the same on the offscreen OpenGL device, where each frame's texture is uploaded (reported apart;
// skipped where no offscreen context can be made).
// bench-deps: video scene_core testkit host_window foundation_system
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/system/allocator.h"
#include "foundation/system/tunable_access.h"
#include "host/gfx/device.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "qvgl/render/draw_array.h"
#include "scene/core/sgr.h"
#include "testkit/jvx_writer.h"
#include "video/avmem.h"
#include "video/display.h"
#include "video/jvx.h"

namespace {

void* benchAlloc(const char*, size_t size, size_t alignment, uint32_t) {
  if (alignment < 16) alignment = 16;
  return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void benchFree(void* p) { free(p); }

class Offscreen : public TunableReader {
 public:
  bool ReadInt(const char* key, int32_t* out) override {
    if (std::strcmp(key, "GFX_OFFSCREEN") != 0 && std::strcmp(key, "WINDOWED") != 0) return false;
    *out = 1;
    return true;
  }
  bool ReadFloat(const char*, float*) override { return false; }
  bool ReadString(const char*, const char**) override { return false; }
};

// The one chunk of a key frame, served once.
struct OneChunk {
  std::vector<uint8_t> chunk = testkit::jvx_encode_key(testkit::JvxImage::pattern(640, 480, 40), 3);
  CHUNK_SLOT slot{};
  CODEC_DRIVER* driver = nullptr;
  bool served = false;
  static bool Next(void* user, CHUNK_SLOT** out) {
    OneChunk* c = static_cast<OneChunk*>(user);
    if (c->served) return false;
    c->served = true;
    c->slot = {c->chunk.data(), c->chunk.data(), uint32_t(c->chunk.size())};
    if (!c->driver->Codec()) c->driver->Attach(AV_new<JVX_CODEC_INTERNAL>(""), &c->slot);
    *out = &c->slot;
    return true;
  }
  static void Release(void*, CHUNK_SLOT*) {}
};

void drawFrames(benchmark::State& state, bool offscreen) {
  System::RealMemory::Create(64 << 20);
  AV_setallochooks(benchAlloc, benchFree, 0);
  host::gfx::RecordingScript script;
  Offscreen settings;
  if (offscreen) {
    if (!host::gfx::offscreen_available()) {
      state.SkipWithError("no offscreen OpenGL context");
      return;
    }
    SHELL_setTunableReader(&settings);
  } else {
    host::gfx::use_recording(&script);
  }
  host::video_init();
  host::Window* window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
  SGR_setMainWindow(window);
  SGR_init();
  {
    OneChunk chunk;
    CODEC_DRIVER driver(&chunk, OneChunk::Next, OneChunk::Release, 1);
    chunk.driver = &driver;
    FRAME* frame = driver.GetFrame(0);
    TextureBatch batch;
    batch.Init();
    AV::FrameDisplay* display =
        frame ? AV::FrameDisplay::Create(&driver, frame, nullptr, SGR_getDisplay(), &batch, 2) : nullptr;
    if (!display || !SGR_getDisplay()) {
      state.SkipWithError("no display");
    } else {
      for (auto _ : state) {
        SGR_beginFrame(true);
        // The frame stays in the codec's memory after its release: converted again each time.
        display->DrawNewFrame(frame);
        SGR_endFrame();
      }
      state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    AV::FrameDisplay::Destroy(display);
  }
  SGR_shutdown();
  SGR_setMainWindow(nullptr);
  host::window_destroy(window);
  host::video_quit();
  host::gfx::use_recording(nullptr);
  SHELL_setTunableReader(nullptr);
  AV_setallochooks(nullptr, nullptr, 0);
}

void BM_MovieFrameRecording(benchmark::State& state) { drawFrames(state, false); }
void BM_MovieFrameOffscreenUpload(benchmark::State& state) { drawFrames(state, true); }
BENCHMARK(BM_MovieFrameRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovieFrameOffscreenUpload)->Unit(benchmark::kMillisecond);

}  // namespace
