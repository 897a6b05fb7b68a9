// The two-key caches that the compressed-animation kinds keep in their private state: two arrays per
// channel group that the cache swaps rather than copies, a step table, and one bit saying which array
// is key0's now. Constant channels sit after the animated ones in the first array, which the animated
// decoding never writes past its own channels.
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/channels.h"

namespace QvglAnim {

struct TrackArrays {
  float* a = nullptr;
  float* b = nullptr;
  float* steps = nullptr;
};

// Brings a group's cache to (key0, key1): decoded whole when fill is set, else reusing what it holds.
// cached0 and cached1 are the keys the arrays hold. The rows decoded, or -1 when the group does not
// hold a key.
template <class Group>
int32_t AdvanceTrack(const Group& g, const TrackArrays& t, bool newSteps, bool fill, const ChannelList* list,
                  uint16_t key0, uint16_t key1, uint16_t cached0, uint16_t cached1, uint8_t* swapBits, uint8_t bit,
                  const float** c0, const float** c1) {
  if (newSteps) g.PrepareSteps(t.steps);
  bool swapped = (*swapBits & bit) != 0;
  KeyCache kc{cached0, cached1, swapped ? t.b : t.a, swapped ? t.a : t.b};
  int32_t r = fill ? g.FillCache(t.steps, list, key0, key1, &kc) : g.UpdateCache(t.steps, list, key0, key1, &kc);
  if (r < 0) return -1;
  if (kc.cache0 == t.b) *swapBits |= bit;
  else *swapBits &= static_cast<uint8_t>(~bit);
  *c0 = kc.cache0;
  *c1 = kc.cache1;
  return r;
}

// A group pointer field of a record: absent (offset 0), bound, or damaged (false).
template <class Group>
bool BindOptional(const QvglCore::DataImage& image, uint32_t offset, Group* out, bool* present) {
  *present = false;
  if (offset == 0) return true;
  const uint8_t* g = image.At(offset, 4);
  if (g == nullptr || Group::Bind(image, g, out) != 1) return false;
  *present = true;
  return true;
}

}  // namespace QvglAnim
