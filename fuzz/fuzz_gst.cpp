// GST data from outside and GST encoding of arbitrary pixels: decoding reads only the data it is
// given, GST shapes decode without leaving their record, and every image the encoder accepts is coded
// with bases inside the palette it built.
// Input: variant, flags, width, height, quality, palette count, 2 spare bytes, then at most 512 bytes
// of data.
// fuzz-deps: platform_shape platform_memory platform_file platform_core
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/sys.h"
#include "platform/shape/gst.h"
#include "platform/shape/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    PRINT_enablechannel(PRINT_CH_ALERT, false);
    return true;
  }();
  (void)quiet;
  // Longer inputs bring many more colours, which slow the encoder's palette search well below 55 inputs
  // a second at the largest image and palette, and reach little new: the time goes to more inputs.
  if (size < 8 || size > 8 + 512) return 0;
  const int variant = 8 + (data[0] & 7);
  const bool swizzled = data[1] & 1;
  const int w = 1 + (data[2] & 63), h = 1 + (data[3] & 31);
  const int quality = data[4] % 101;
  const int palCount = 1 + data[5];
  const uint8_t* rest = data + 8;
  const size_t n = size - 8;

  // 1. Raw decode of exactly the bytes given.
  std::vector<uint8_t> in(rest, rest + n);
  std::vector<uint8_t> out(size_t(w) * h);
  const bool fits = GST_sizefits(variant, w, h, swizzled);
  const bool decoded = GST_decode(out.data(), out.size(), in.data(), in.size(), variant, w, h, swizzled);
  if (decoded && (!fits || in.size() < SHAPE_gstdatasize(variant, w, h))) std::abort();

  // 2. A GST shape record around the data with a palette record of palCount entries.
  if (fits) {
    const size_t dataSize = size_t(SHAPE_gstdatasize(variant, w, h));
    const size_t palAt = (16 + dataSize + 15) & ~size_t(15);
    std::vector<uint8_t> rec(palAt + 16 + size_t(palCount) * 4, 0);
    rec[0] = uint8_t(variant);
    rec[1] = uint8_t(palAt);
    rec[2] = uint8_t(palAt >> 8);
    rec[3] = uint8_t(palAt >> 16);
    rec[4] = uint8_t(w);
    rec[6] = uint8_t(h);
    rec[13] = swizzled ? 0x20 : 0;
    for (size_t i = 0; i < dataSize && i < n; ++i) rec[16 + i] = rest[i];
    rec[palAt] = 42;
    rec[palAt + 4] = uint8_t(palCount);
    rec[palAt + 5] = uint8_t(palCount >> 8);
    rec[palAt + 6] = 1;
    for (size_t i = 0; i < size_t(palCount) * 4; ++i) rec[palAt + 16 + i] = n ? rest[i % n] : 0;
    if (SHAPE* s = SHAPE_gstdecode(reinterpret_cast<const SHAPE*>(rec.data()))) SHAPE_free(s);
  }

  // 3. Encode the input as pixels (repeated to fill the image), then decode and check the bases.
  if (fits && n) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = rest[i % n];
    const GST_IMAGEDESC desc = {px.data(), w * 4, w, h, 32, 0};
    std::vector<uint8_t> coded(SHAPE_gstdatasize(variant, w, h));
    uint8_t palette[1024];
    int count = palCount;
    if (GST_encode(&desc, variant, palette, &count, coded.data(), quality, swizzled)) {
      if (count < 1 || count > 256 || count > palCount) std::abort();
      int bw = 4, bh = 2, b = 2;
      GST_blockparams(variant, &bw, &bh, &b);
      if (!swizzled)
        for (uint64_t k = 0; k < SHAPE_gstblocks(variant, w, h); ++k)
          if (coded[k] + (1 << b) > count) std::abort();
      if (!GST_decode(out.data(), out.size(), coded.data(), coded.size(), variant, w, h, swizzled)) std::abort();
    }
  }
  return 0;
}
