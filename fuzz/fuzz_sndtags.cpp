// Tagged sample and stream headers from sound banks and stream files: the reader must stop at the end
// of its region, and every pointer it hands out must lie inside that region.
// fuzz-deps: audio_lib
#include <cstdint>
#include <cstdlib>

#include "audio/lib/tagged.h"

namespace {
void inside(const uint8_t* p, uint32_t need, const uint8_t* lo, const uint8_t* hi) {
  if (p && (p < lo || p + need > hi)) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  snd::TagReader r;
  snd::tag_begin(&r, data, uint32_t(size));
  snd::TagField f;
  while (snd::tag_next(&r, &f)) {
    if (f.data < data || f.data + f.length > end) std::abort();
  }
  snd::tag_begin(&r, data, uint32_t(size));
  for (int regions = 0; regions < 1000; ++regions) {
    snd::SampleRegion reg;
    snd::RegionResult res = snd::region_read(&r, &reg, data, end);
    if (res == snd::REGION_BAD) break;
    inside(reg.volumeCurve, 128, data, end);
    inside(reg.bendCurve, 128, data, end);
    inside(reg.envelope, 8u * reg.envelopeSegments, data, end);
    inside(reg.volumeMod, reg.volumeModLength, data, end);
    inside(reg.pitchMod, reg.pitchModLength, data, end);
    inside(reg.block, reg.blockLength, data, end);
    for (const snd::SetupBlock& s : reg.setup) inside(s.data, s.length, data, end);
    if (reg.channels < 1 || reg.channels > 6 || reg.rate == 0) std::abort();
    if (res == snd::REGION_LAST) break;
  }
  snd::StreamHeader h;
  if (snd::stream_header_read(data, uint32_t(size), &h)) {
    for (const snd::SetupBlock& s : h.setup) inside(s.data, s.length, data, end);
    if (h.channels < 1 || h.channels > 6) std::abort();
  }
  return 0;
}
