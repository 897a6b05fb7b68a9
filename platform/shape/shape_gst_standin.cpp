// Stand-in for the GST codec's entry points until the codec itself is built: the data size follows the
// GST layout (base bytes rounded up to 16, then the offset plane), and decoding and encoding report
// that they are not available so that a conversion fails cleanly.
#include "platform/core/sys.h"
#include "platform/shape/shape.h"

uint64_t SHAPE_gstdatasize(int variant, int width, int height) {
  if (width < 1 || height < 1) return 0;
  const int bw = 1 << (variant & 3), bh = 2, bits = (variant & 4) ? 2 : 1;
  const uint64_t bases = uint64_t(width / bw) * uint64_t(height / bh);
  return ((bases + 15) & ~uint64_t(15)) + uint64_t(width) * uint64_t(height) * bits / 8;
}

SHAPE* SHAPE_gstdecode(const SHAPE*) {
  PRINT_alert("SHAPE_gstdecode - GST decoding not available\n");
  return nullptr;
}

SHAPE* SHAPE_gstencode(const SHAPE*, int, int, uint32_t) {
  PRINT_alert("SHAPE_gstencode - GST encoding not available\n");
  return nullptr;
}
