// Movie decoding: JVX frames of 640 x 480 (key frames alone, and a key frame with nine predicted ones)
// and YUV to RGB conversion of a 640 x 480 picture in the 32-bit and dithered 16-bit modes.
// bench-deps: video testkit
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "testkit/jvx_writer.h"
#include "video/avmem.h"
#include "video/jvx.h"
#include "video/yuv.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both hooks work on the C heap. aligned_alloc wants a size that is a multiple of the alignment,
// so it is rounded up: 100 bytes asked for at alignment 4 become 112 at alignment 16.
void* benchAlloc(const char*, size_t size, size_t alignment, uint32_t) {
  if (alignment < 16) alignment = 16;
  return aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void benchFree(void* p) { free(p); }

// A picture with texture and motion: gradients, a checker, a moving square, and some noise.
testkit::JvxImage scene(int t) {
  testkit::JvxImage im = testkit::JvxImage::pattern(640, 480, 40 + t * 3);
  uint32_t seed = 99;
  for (size_t i = 0; i < im.y.size(); i += 7) {
    seed = seed * 1664525u + 1013904223u;
    // Bits 28 to 30 of the seed add 0 to 7 to every seventh luma byte, and 252 + 7 wraps to 3. The
    // seed restarts at 99 for each picture, so the noise is the same at every t.
    im.y[i] = uint8_t(im.y[i] + ((seed >> 28) & 7));
  }
  return im;
}

// Encodes a list on its first use and keeps it, since Loop points into it: three key frames, or
// one key frame and nine predicted ones.
const std::vector<Bytes>& chunks(bool predicted) {
  static std::vector<Bytes> keys, mixed;
  std::vector<Bytes>& out = predicted ? mixed : keys;
  if (out.empty()) {
    testkit::JvxImage prev;
    for (int t = 0; t < 10; ++t) {
      testkit::JvxImage im = scene(t);
      if (!predicted) {
        out.push_back(testkit::jvx_encode_key(im, 3));
        if (t == 2) break;
      } else {
        out.push_back(t == 0 ? testkit::jvx_encode_key(im, 3) : testkit::jvx_encode_predicted('m', im, prev, 3));
      }
      // The next prediction is made from this source picture, not from the picture as a decoder
      // would give it back.
      prev = im;
    }
  }
  return out;
}

// Serves the chunks round and round.
struct Loop {
  const std::vector<Bytes>* list;
  size_t next = 0;
  CHUNK_SLOT slot{};
  CODEC_DRIVER* driver = nullptr;
  static bool Next(void* user, CHUNK_SLOT** out) {
    Loop* l = static_cast<Loop*>(user);
    // The index wraps by remainder: after chunk 9 of the mixed list comes chunk 0, the key frame.
    const Bytes& c = (*l->list)[l->next++ % l->list->size()];
    l->slot = {c.data(), c.data(), uint32_t(c.size())};
    // The codec is attached with the first chunk already in the slot. This reads the driver
    // pointer, so decode sets it before it asks for a frame.
    if (!l->driver->Codec()) l->driver->Attach(AV_new<JVX_CODEC_INTERNAL>(""), &l->slot);
    *out = &l->slot;
    return true;
  }
  static void Release(void*, CHUNK_SLOT*) {}
};

void decode(benchmark::State& state, bool predicted) {
  AV_setallochooks(benchAlloc, benchFree, 0);
  Loop loop{&chunks(predicted)};
  CODEC_DRIVER driver(&loop, Loop::Next, Loop::Release, 1);
  loop.driver = &driver;
  int n = 0;
  for (auto _ : state) {
    FRAME* f = driver.GetFrame(n++);
    benchmark::DoNotOptimize(f->plane[0][0]);
    driver.ReleaseFrame(f);
  }
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  size_t bytes = 0;
  for (const Bytes& c : *loop.list) bytes += c.size();
  state.counters["bytes/frame"] = double(bytes) / double(loop.list->size());
}

void BM_JvxDecodeKeyFrames(benchmark::State& state) { decode(state, false); }
void BM_JvxDecodeKeyAndPredicted(benchmark::State& state) { decode(state, true); }
BENCHMARK(BM_JvxDecodeKeyFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JvxDecodeKeyAndPredicted)->Unit(benchmark::kMillisecond);

void BM_YuvToRgb(benchmark::State& state) {
  const int mode = int(state.range(0));
  const testkit::JvxImage im = scene(0);
  const int pitch = mode == YUV_MODE_BGRA ? 640 * 4 : 640 * 2;
  std::vector<uint8_t> out(size_t(pitch) * 480 + 64);
  // The 64 spare bytes let the start move up to a multiple of 64: an address with remainder 16
  // moves by 48, one with remainder 0 stays.
  uint8_t* dest = out.data() + (64 - reinterpret_cast<uintptr_t>(out.data()) % 64) % 64;
  YUV_buildtables();
  for (auto _ : state) {
    YUV_convert(im.y.data(), im.u.data(), im.v.data(), 640, 640, 480, dest, pitch, mode);
    benchmark::DoNotOptimize(dest[0]);
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(state.iterations()) * 640 * 480 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_YuvToRgb)->Arg(YUV_MODE_BGRA)->Arg(YUV_MODE_565)->Arg(YUV_MODE_1555)->Unit(benchmark::kMicrosecond);

}  // namespace
