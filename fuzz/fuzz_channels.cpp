// Channel runs and channel groups from outside: arbitrary bytes are taken as a loaded image whose first
// 20 bytes name where a pose DOF map, a DOF mask, a DeltaF1 group, a DeltaQ group and a key-time record
// sit. Whatever binds is decoded; nothing may read or write outside its place, a masked run walk must
// end where an unmasked one does, and a cache brought forward key by key must hold exactly what a fresh
// decode of the same keys gives.
// fuzz-deps: qvgl_anim qvgl_core platform_core host_os
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qvgl/anim/channels.h"
#include "qvgl/anim/key_times.h"
#include "qvgl/anim/pose_runs.h"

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

template <typename Group>
void CacheAgreesWithFreshDecode(const Group& g, uint32_t floatsPerChannel, const std::vector<uint8_t>& keys) {
  uint32_t ch = g.Channels();
  uint32_t total = g.KeyCount();
  if (ch == 0 || total == 0 || static_cast<uint64_t>(ch) * total > (1u << 18)) return;
  std::vector<float> steps(2 * ch), a(floatsPerChannel * ch), b(floatsPerChannel * ch);
  std::vector<float> fresh0(a.size()), fresh1(a.size()), scratch(a.size());
  g.PrepareSteps(steps.data());
  KeyCache c{0, 0, a.data(), b.data()};
  if (g.FillCache(steps.data(), nullptr, 0, 0, &c) < 0) return;
  uint16_t k0 = 0;
  for (uint8_t step : keys) {
    // Mostly playback (one key on), sometimes a jump.
    k0 = static_cast<uint16_t>((step & 0x80) ? step % total : (k0 + 1) % total);
    uint16_t k1 = static_cast<uint16_t>((k0 + 1) % total);
    Check(g.UpdateCache(steps.data(), nullptr, k0, k1, &c) >= 0);
    KeyCache f{0, 0, fresh0.data(), fresh1.data()};
    Check(g.FillCache(steps.data(), nullptr, k0, k1, &f) >= 0);
    // A fresh decode of key1 alone must match too: stepping adds the same terms in the same order.
    uint32_t block;
    int32_t row;
    g.SplitKey(k1, &block, &row);
    Check(g.DecodeKey(steps.data(), block, row, scratch.data()));
    Check(std::memcmp(c.cache0, fresh0.data(), 4 * fresh0.size()) == 0);
    Check(std::memcmp(c.cache1, scratch.data(), 4 * scratch.size()) == 0);
  }
  Check(g.UpdateCache(steps.data(), nullptr, static_cast<uint16_t>(total), 0, &c) == -1 || total > 0xFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 20 || size > (1u << 20)) return 0;
  std::vector<uint8_t> raw(data, data + size);
  // The image, 16-aligned as images are loaded.
  std::vector<float> store((size + 15) / 4 + 4);
  uint8_t* base = reinterpret_cast<uint8_t*>(store.data());
  std::memcpy(base, data, size);
  QvglCore::DataImage img{base, static_cast<uint32_t>(size), nullptr};
  auto at = [&](int field) -> const uint8_t* {
    uint32_t off = Word(raw, 4 * static_cast<size_t>(field));
    return off != 0 && off < size ? base + off : nullptr;
  };
  std::vector<uint8_t> keys(raw.end() - static_cast<ptrdiff_t>(size < 64 ? size : 64), raw.end());

  PoseDofMap map;
  bool haveMap = at(0) && PoseDofMap::Bind(img, at(0), &map) == 1;
  if (haveMap) {
    RunCursors end;
    if (PoseRuns::Measure(map, &end) == 1 && end.records <= 4096) {
      std::vector<float> pose(map.DofCount() + 1, 0.25f);
      std::vector<float> full(16 * (end.records + 1)), masked(16 * (end.records + 1), -7.0f);
      RunCursors a, b;
      Check(PoseRuns::ToMatrices(map, pose.data(), full.data(), end.records, &a) == 1);
      Check(PoseRuns::ToTransforms(map, pose.data(), full.data(), end.records) == 1);
      DofMask mask;
      if (at(1) && DofMask::Bind(at(1), img.Room(at(1)), &mask) == 1) {
        Check(PoseRuns::ToMatricesMasked(map, pose.data(), mask, masked.data(), end.records, &b) == 1);
        Check(a.animated == b.animated && a.constant == b.constant && a.records == b.records);
        Check(masked[16 * end.records] == -7.0f);  // nothing past the records
        Pose::ResetForBlend(pose.data(), map.DofCount(), mask);
        Pose::AddWeighted(mask, 0.5f, pose.data(), pose.data(), map.DofCount());
      }
      if (end.records > 0) Check(PoseRuns::ToMatrices(map, pose.data(), full.data(), end.records - 1) != 1);
    }
  }

  DeltaF1 f1;
  if (at(2) && DeltaF1::Bind(img, at(2), &f1) == 1) {
    CacheAgreesWithFreshDecode(f1, 1, keys);
    std::vector<float> c0(f1.Channels() + 1, 1.0f), c1(f1.Channels() + 1, 2.0f), pose(64, 0.0f);
    f1.WriteScalars(0.5f, pose.data(), 64, nullptr, c0.data(), c1.data());
    f1.WriteVectors(0.5f, haveMap ? &map : nullptr, pose.data(), 64, nullptr, c0.data(), c1.data());
  }
  DeltaQ dq;
  if (at(3) && DeltaQ::Bind(img, at(3), &dq) == 1) {
    CacheAgreesWithFreshDecode(dq, 4, keys);
    std::vector<float> c0(4 * dq.Channels() + 4, 0.5f), c1(4 * dq.Channels() + 4, -0.5f), pose(64, 0.0f);
    dq.WriteRotations(0.5f, haveMap ? &map : nullptr, true, pose.data(), 64, nullptr, c0.data(), c1.data());
  }
  TimeData t;
  if (at(4) && TimeData::Bind(at(4), img.Room(at(4)), &t) == 1) {
    uint16_t last = static_cast<uint16_t>(Word(raw, 0) & 0xFFFF);
    uint16_t hint = 0;
    float time = -3.0f;
    for (uint8_t k : keys) {
      time += static_cast<float>(k) / 16.0f - 2.0f;
      KeyLookup l = t.Lookup(time, last, hint);
      uint32_t top = t.StoredCount() > last ? t.StoredCount() : last;
      Check(l.key0 <= top && l.key1 <= top);
      hint = l.key0;
    }
  }
  return 0;
}
