// Block compression: encode and decode speed of the shape library's DXT1 and DXT5 against stb_dxt on
// the same 512 x 512 and 2048 x 2048 images (noise over soft gradients, smooth gradients, flat colour),
// with the root-mean-square error of every encoder's result. Quality 100 is set against stb_dxt's high
// quality mode, the lower qualities against its normal mode. Run pinned to one core (taskset -c N)
// and compare ratios within one run. The error is measured through the library's own
// decoder (5/8 and 3/8 interpolation) and through the common thirds decoder, so neither encoder is
// judged only by the other's rules.
// bench-deps: platform_shape
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "platform/shape/shape.h"

namespace {

enum Image { Photo, Gradient, Flat };

// Common pixels (bytes B, G, R, A) of a kSize x kSize image.
const std::vector<uint8_t>& image(Image which, int kSize) {
  static std::vector<uint8_t> images[3][2];
  std::vector<uint8_t>& v = images[which][kSize > 512];
  if (!v.empty()) return v;
  const size_t kPixels = size_t(kSize) * kSize;
  v.resize(kPixels * 4);
  std::mt19937 rng(1234 + which);
  std::normal_distribution<float> noise(0.0f, 10.0f);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      float r, g, b, a;
      switch (which) {
        case Photo: {
          // Soft shapes with sensor-like noise.
          const float base = 128 + 60 * std::sin(x * 0.031f) * std::cos(y * 0.017f) + 40 * std::sin((x + y) * 0.009f);
          r = base + 30 * std::sin(y * 0.05f) + noise(rng);
          g = base * 0.8f + 20 + noise(rng);
          b = 255 - base + noise(rng);
          a = 128 + 127 * std::sin(x * 0.02f + y * 0.013f);
          break;
        }
        case Gradient:
          r = x * 255.0f / (kSize - 1);
          g = y * 255.0f / (kSize - 1);
          b = (x + y) * 255.0f / (2 * (kSize - 1));
          a = 255 - x * 255.0f / (kSize - 1);
          break;
        default: {
          // Flat patches of a few colours, like a kit or a logo.
          static const uint32_t palette[5] = {0xFFC81E1Eu, 0xFFFFFFFFu, 0xFF1E3C96u, 0xFF101010u, 0x80F0D000u};
          const uint32_t c = palette[((x / 37) + (y / 53) * 3 + ((x * y) >> 14)) % 5];
          r = float((c >> 16) & 255);
          g = float((c >> 8) & 255);
          b = float(c & 255);
          a = float(c >> 24);
          break;
        }
      }
      auto clamp = [](float f) { return uint8_t(f < 0 ? 0 : f > 255 ? 255 : f); };
      uint8_t* p = &v[(size_t(y) * kSize + x) * 4];
      p[0] = clamp(b);
      p[1] = clamp(g);
      p[2] = clamp(r);
      p[3] = clamp(a);
    }
  return v;
}

// DXT1 is measured on the opaque form of an image: its one-bit transparency would otherwise blacken
// the low-alpha areas for one encoder and not the other.
std::vector<uint8_t> forKind(const std::vector<uint8_t>& img, int kind) {
  std::vector<uint8_t> v = img;
  if (kind == 1)
    for (size_t i = 0; i < v.size() / 4; ++i) v[4 * i + 3] = 255;
  return v;
}

std::vector<uint8_t> rgbaOf(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> v(bgra.size());
  for (size_t i = 0; i < v.size() / 4; ++i) {
    v[4 * i] = bgra[4 * i + 2];
    v[4 * i + 1] = bgra[4 * i + 1];
    v[4 * i + 2] = bgra[4 * i];
    v[4 * i + 3] = bgra[4 * i + 3];
  }
  return v;
}

int blockBytes(int kind) { return kind == 1 ? 8 : 16; }

void encodeOurs(const std::vector<uint8_t>& img, std::vector<uint8_t>& blocks, int kind, int quality, int kSize) {
  SHAPE_dxtencodeimage(img.data(), blocks.data(), kSize, kSize, kind, quality);
}

void encodeStb(const std::vector<uint8_t>& rgba, std::vector<uint8_t>& blocks, int kind, int mode, int kSize) {
  uint8_t tile[64];
  uint8_t* out = blocks.data();
  for (int by = 0; by < kSize; by += 4)
    for (int bx = 0; bx < kSize; bx += 4) {
      for (int y = 0; y < 4; ++y) memcpy(tile + 16 * y, &rgba[(size_t(by + y) * kSize + bx) * 4], 16);
      stb_compress_dxt_block(out, tile, kind == 5, mode);
      out += blockBytes(kind);
    }
}

// The common decoder: thirds for four-colour blocks, and the same alpha rules.
void decodeThirds(const std::vector<uint8_t>& blocks, std::vector<uint8_t>& out, int kind, int kSize) {
  const uint8_t* b = blocks.data();
  for (int by = 0; by < kSize; by += 4)
    for (int bx = 0; bx < kSize; bx += 4) {
      const uint8_t* c = kind == 1 ? b : b + 8;
      const uint16_t c0 = uint16_t(c[0] | c[1] << 8), c1 = uint16_t(c[2] | c[3] << 8);
      int pal[4][4];
      auto expand = [](uint16_t v, int* p) {
        const int r = v >> 11, g = (v >> 5) & 63, bl = v & 31;
        p[0] = (bl << 3) | (bl >> 2);
        p[1] = (g << 2) | (g >> 4);
        p[2] = (r << 3) | (r >> 2);
        p[3] = 255;
      };
      expand(c0, pal[0]);
      expand(c1, pal[1]);
      for (int k = 0; k < 4; ++k) {
        if (c0 > c1 || kind != 1) {
          pal[2][k] = (2 * pal[0][k] + pal[1][k]) / 3;
          pal[3][k] = (pal[0][k] + 2 * pal[1][k]) / 3;
        } else {
          pal[2][k] = (pal[0][k] + pal[1][k]) / 2;
          pal[3][k] = 0;
        }
      }
      if (!(c0 > c1 || kind != 1)) pal[2][3] = 255;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          uint8_t* p = &out[(size_t(by + y) * kSize + bx + x) * 4];
          const int* q = pal[(c[4 + y] >> (2 * x)) & 3];
          for (int k = 0; k < 4; ++k) p[k] = uint8_t(q[k]);
        }
      if (kind == 5) {
        SHAPE_dxtdecodealpha(&out[(size_t(by) * kSize + bx) * 4], kSize * 4, b, 5);
      }
      b += blockBytes(kind);
    }
}

double rmse(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool withAlpha) {
  const size_t kPixels = a.size() / 4;
  double se = 0;
  const int channels = withAlpha ? 4 : 3;
  for (size_t i = 0; i < kPixels; ++i)
    for (int k = 0; k < channels; ++k) {
      const double d = double(a[4 * i + k]) - double(b[4 * i + k]);
      se += d * d;
    }
  return std::sqrt(se / double(kPixels * channels));
}

void report(benchmark::State& state, const std::vector<uint8_t>& img, const std::vector<uint8_t>& blocks, int kind,
            int kSize) {
  const size_t kPixels = size_t(kSize) * kSize;
  std::vector<uint8_t> ours(kPixels * 4), thirds(kPixels * 4);
  SHAPE_dxtdecodeimage(ours.data(), kSize, blocks.data(), kind, kSize);
  decodeThirds(blocks, thirds, kind, kSize);
  state.counters["rmse_own_decoder"] = rmse(img, ours, kind == 5);
  state.counters["rmse_thirds"] = rmse(img, thirds, kind == 5);
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Encode(benchmark::State& state) {
  const Image which = Image(state.range(0));
  const int kind = int(state.range(1));
  // Third argument: 0 = stb_dxt high quality, -1 = stb_dxt normal, else the library's encoder at that
  // quality.
  const int quality = int(state.range(2));
  const int kSize = int(state.range(3));
  const size_t kPixels = size_t(kSize) * kSize;
  const bool stb = quality <= 0;
  const auto img = forKind(image(which, kSize), kind);
  const auto rgba = rgbaOf(img);
  std::vector<uint8_t> blocks(kPixels / 16 * size_t(blockBytes(kind)));
  for (auto _ : state) {
    if (stb) encodeStb(rgba, blocks, kind, quality == 0 ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL, kSize);
    else encodeOurs(img, blocks, kind, quality, kSize);
    benchmark::DoNotOptimize(blocks.data());
  }
  report(state, img, blocks, kind, kSize);
}

void BM_Decode(benchmark::State& state) {
  const Image which = Image(state.range(0));
  const int kind = int(state.range(1));
  const int kSize = 512;
  const size_t kPixels = size_t(kSize) * kSize;
  const auto img = forKind(image(which, kSize), kind);
  std::vector<uint8_t> blocks(kPixels / 16 * size_t(blockBytes(kind)));
  encodeStb(rgbaOf(img), blocks, kind, STB_DXT_HIGHQUAL, kSize);
  std::vector<uint8_t> out(kPixels * 4);
  for (auto _ : state) {
    SHAPE_dxtdecodeimage(out.data(), kSize, blocks.data(), kind, kSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void encodeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"image", "kind", "quality", "size"});
  for (int size : {512, 2048})
    for (int image = 0; image < 3; ++image)
      for (int kind : {1, 5})
        for (int quality : {100, 0, 25, -1}) b->Args({image, kind, quality, size});
}
void decodeArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"image", "kind"});
  for (int image = 0; image < 3; ++image)
    for (int kind : {1, 5}) b->Args({image, kind});
}

}  // namespace

BENCHMARK(BM_Encode)->Apply(encodeArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Apply(decodeArgs)->Unit(benchmark::kMillisecond);
