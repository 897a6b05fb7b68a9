// Animation records from outside: arbitrary bytes are taken as a loaded image whose first 24 bytes name
// where a raw clip, a root-motion record, event data, a key-time record, an IK set and a skeletal-delta
// clip sit. Whatever binds is sampled at many times: key selection must stay inside the clip, samples
// inside their records, event decoding inside its bit stream and the handler's records sound.
// fuzz-deps: qvgl_anim qvgl_core platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvgl/anim/events.h"
#include "qvgl/anim/ik.h"
#include "qvgl/anim/raw_anim.h"
#include "qvgl/anim/root_motion.h"
#include "qvgl/anim/skel_delta.h"

using namespace QvglAnim;

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

volatile float g_sink;

struct Counter : EventHandler {
  uint32_t events = 0;
  void OnEvent(const EventRecord& r) override {
    Check(r.argCount <= 6);
    ++events;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 24 || size > (1u << 20)) return 0;
  std::vector<uint8_t> raw(data, data + size);
  std::vector<float> store((size + 15) / 4 + 4);
  uint8_t* base = reinterpret_cast<uint8_t*>(store.data());
  std::memcpy(base, data, size);
  QvglCore::DataImage img{base, static_cast<uint32_t>(size), nullptr};
  auto at = [&](int field) -> uint8_t* {
    uint32_t off = Word(raw, 4 * static_cast<size_t>(field));
    return off != 0 && off < size ? base + off : nullptr;
  };
  std::vector<float> times;
  for (size_t i = size < 32 ? 0 : size - 32; i < size; ++i) times.push_back(static_cast<float>(raw[i]) / 8.0f - 8.0f);
  times.push_back(1.0e30f);
  times.push_back(-1.0e30f);

  RawAnim clip;
  if (at(0) && RawAnim::Bind(img, at(0), &clip)) {
    uint32_t hint = 0;
    for (float t : times) {
      RawAnim::Keys2 k = clip.Select(t, hint);
      Check(k.key0 < clip.Keys() && k.key1 < clip.Keys());
      Check(!k.interpolate || (k.fraction >= -1e-3f && k.fraction <= 1.001f));
      for (uint32_t g = 0; g < RawAnim::kGroups; ++g)
        for (uint32_t c = 0; c < clip.Channels(g); ++c) {
          g_sink = clip.GroupData(g, k.key0, c)[RawAnim::Width(g) - 1] + clip.GroupData(g, k.key1, c)[0];
          g_sink = static_cast<float>(clip.Dof(g, c));
        }
      hint = k.key0;
    }
  }
  RootAnim root;
  if (at(1) && RootAnim::Bind(at(1), img.Room(at(1)), &root)) {
    for (float t : times) {
      float p[3] = {0, 7, 0};
      root.Position(t, t < 0, p);
      Check(p[1] == 7.0f);
      g_sink = root.Facing(t, t > 0);
    }
  }
  EventData events;
  TimeData keyTimes;
  if (at(2) && at(3) && EventData::Bind(at(2), img.Room(at(2)), &events) &&
      TimeData::Bind(at(3), img.Room(at(3)), &keyTimes) == 1) {
    Counter counter;
    EventRecord record{};
    uint32_t keys = events.Keys();
    for (size_t i = 0; i + 1 < times.size() && keys > 0; i += 2) {
      // The extreme sample times are no key numbers: they pick key 0.
      auto keyOf = [&](float t) {
        const float v = t + 8.0f;
        return (v >= 0.0f && v < 4.0e9f ? static_cast<uint32_t>(v) : 0u) % (keys + 2);
      };
      uint32_t first = keyOf(times[i]);
      uint32_t last = keyOf(times[i + 1]);
      events.Dispatch(&counter, &record, nullptr, keyTimes, first, last);
    }
  }
  Ik ik;
  if (at(4) && Ik::Bind(at(4), img.Room(at(4)), &ik)) {
    for (uint32_t i = 0; i < ik.Chains(); ++i) g_sink = static_cast<float>(i < ik.Steps() ? 1 : 0);
  }
  SkelDeltaAnim delta;
  if (at(5) && SkelDeltaAnim::Bind(img, at(5), &delta)) {
    for (uint32_t g = 0; g < SkelDeltaAnim::kGroupCount; ++g)
      for (uint32_t c = 0; c < delta.Channels(g); ++c) g_sink = static_cast<float>(delta.Dof(g, c));
    for (float t : times) {
      KeyLookup k = delta.times.Lookup(t, delta.lastFrame, 0);
      g_sink = k.fraction;
    }
  }
  return 0;
}
