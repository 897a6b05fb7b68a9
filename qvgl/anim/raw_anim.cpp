#include "qvgl/anim/raw_anim.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;

namespace {

// Private state after the five parameter slots.
constexpr uint32_t kHint = 124;
constexpr uint32_t kCounts = 126;  // five u16
constexpr uint32_t kInitValue = 136;
constexpr uint32_t kLastMirror = 138;
constexpr uint32_t kLastAnim = 144;
constexpr uint32_t kLastMask = 152;

}  // namespace

bool RawAnim::Bind(const DataImage& img, const void* recordIn, RawAnim* out) {
  *out = RawAnim();
  const uint8_t* rec = static_cast<const uint8_t*>(recordIn);
  if (!img.Holds(rec, 48) || (reinterpret_cast<uintptr_t>(rec) & 3) != 0) return false;
  RawAnim r;
  r.m_rec = rec;
  r.m_n = Load16(rec + 20);
  if (r.m_n == 0) return false;
  uint64_t channels = 0, floats = 0;
  for (uint32_t g = 0; g < kGroups; ++g) {
    r.m_g[g] = Load16(rec + 22 + 2 * g);
    r.m_groupStart[g] = static_cast<uint32_t>(floats);
    channels += r.m_g[g];
    floats += static_cast<uint64_t>(r.m_n) * r.m_g[g] * Width(g);
  }
  if (!img.Holds(rec + 48, 4 * floats)) return false;
  r.m_data = reinterpret_cast<const float*>(rec + 48);
  if (channels > 0) {
    r.m_dofs = img.At(Load32(rec + 16), 2 * channels);
    if (r.m_dofs == nullptr) return false;
  }
  for (uint32_t g = 0, first = 0; g < kGroups; first += r.m_g[g], ++g) {
    bool rising = true;
    for (uint32_t c = 1; c < r.m_g[g] && rising; ++c)
      rising = Load16(r.m_dofs + 2 * (first + c)) > Load16(r.m_dofs + 2 * (first + c - 1));
    if (rising) r.m_rising = static_cast<uint8_t>(r.m_rising | (1u << g));
  }
  uint32_t timeOffset = Load32(rec + 12);
  if (timeOffset != 0 && r.m_n > 1) {
    r.m_times = img.At(timeOffset, 2ull * (r.m_n - 1));
    if (r.m_times == nullptr) return false;
    // Brackets of zero width would divide by zero.
    uint32_t previous = 0;
    for (uint32_t i = 0; i + 1 < r.m_n; ++i) {
      uint32_t t = Load16(r.m_times + 2 * i);
      if (t <= previous) return false;
      previous = t;
    }
  }
  r.m_loop = rec[36] != 0;
  *out = r;
  return true;
}

uint16_t RawAnim::Time(uint32_t i) const { return Load16(m_times + 2 * i); }

uint32_t RawAnim::Dof(uint32_t group, uint32_t c) const {
  uint32_t index = c;
  for (uint32_t g = 0; g < group; ++g) index += m_g[g];
  return Load16(m_dofs + 2 * index);
}

const float* RawAnim::GroupData(uint32_t group, uint32_t key, uint32_t c) const {
  uint32_t w = Width(group);
  return m_data + m_groupStart[group] + (static_cast<uint64_t>(key) * m_g[group] + c) * w;
}

RawAnim::Keys2 RawAnim::Select(float time, uint32_t hint) const {
  Keys2 k;
  uint32_t n = m_n;
  if (n == 1) return k;  // one key: copied as it is
  double t = SaneTime(time);
  int64_t i = static_cast<int64_t>(t);
  bool interpolate = true;
  double f = 0;
  int64_t period = m_times ? static_cast<int64_t>(Time(n - 2)) + 1 : n;
  if (t < 0) {
    if (m_loop) {
      t += static_cast<double>((1 - i / period) * period);
      i = static_cast<int64_t>(t);
    } else {
      t = 0;
      i = 0;
    }
  }
  uint32_t key0 = 0;
  if (m_times == nullptr) {
    if (i < n) key0 = static_cast<uint32_t>(i);
    else key0 = m_loop ? static_cast<uint32_t>(i % n) : n - 1;
    interpolate = t != static_cast<double>(i);
    f = t - static_cast<double>(i);
  } else {
    if (m_loop && i >= period) {
      t = t - static_cast<double>(i) + static_cast<double>(i % period);
      i = i % period;
    }
    if (i < Time(0)) {
      key0 = 0;
      if (t == 0) interpolate = false;
      else f = t / Time(0);
    } else {
      int64_t j = hint < 1 ? 0 : (hint < n - 1 ? hint - 1 : n - 2);
      while (j < n - 2 && Time(static_cast<uint32_t>(j + 1)) <= i) ++j;
      while (j > 0 && Time(static_cast<uint32_t>(j)) > i) --j;
      key0 = static_cast<uint32_t>(j + 1);
      double t0 = Time(key0 - 1);
      if (t == t0) interpolate = false;
      else if (key0 < n - 1) f = (t - t0) / (Time(key0) - t0);
      else f = t - t0;
    }
  }
  if (key0 >= n - 1 && !m_loop) interpolate = false;
  k.key0 = key0;
  k.key1 = key0 + 1 < n ? key0 + 1 : 0;
  k.interpolate = interpolate;
  k.fraction = interpolate ? static_cast<float>(f) : 0.0f;
  if (!interpolate) k.key1 = key0;
  return k;
}

namespace {

struct Sampler {
  const RawAnim& anim;
  RawAnim::Keys2 keys;
  float* pose;
  uint32_t floats;

  bool Seam() const { return anim.Loops() && keys.interpolate && keys.key1 == 0; }

  // The value of channel c of a group at the time, into v (width floats).
  void Value(uint32_t g, uint32_t c, float* v) const {
    uint32_t w = RawAnim::Width(g);
    const float* a = anim.GroupData(g, keys.key0, c);
    if (!keys.interpolate) {
      std::memcpy(v, a, 4 * w);
      return;
    }
    const float* b = anim.GroupData(g, keys.key1, c);
    float sign = 1.0f;
    if (g == 0 && Seam() && a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] <= 0.0f) sign = -1.0f;
    for (uint32_t i = 0; i < w; ++i) v[i] = a[i] + keys.fraction * (sign * b[i] - a[i]);
  }

  void Write(uint32_t g, uint32_t c) const {
    uint32_t d = anim.Dof(g, c), w = RawAnim::Width(g);
    if (d + w > floats) return;
    Value(g, c, pose + d);
  }

  void WriteMirrored(uint32_t g, uint32_t c, const PoseDofMap& map) const {
    uint32_t d = anim.Dof(g, c), m = 0;
    if (!map.MirrorOf(d, &m)) return;
    float v[4];
    Value(g, c, v);
    uint32_t part = d % 4;
    switch (g) {
      case 0:
        if (m + 4 > floats) return;
        pose[m] = -v[0], pose[m + 1] = -v[1], pose[m + 2] = v[2], pose[m + 3] = v[3];
        break;
      case 1:
        if (m + 3 > floats) return;
        pose[m] = v[0], pose[m + 1] = v[1], pose[m + 2] = -v[2];
        break;
      case 2:
        if (m + 3 > floats) return;
        std::memcpy(pose + m, v, 12);
        break;
      default:
        if (m + part >= floats) return;
        pose[m + part] = (g == 3 && part == 2) ? -v[0] : v[0];
        break;
    }
  }
};

// v = a + f * (sign * b - a), element by element. A rotation's four lanes are worked out side by side:
// each lane takes the same single-precision steps in the same order as the one-by-one form, so the values
// are the same to the bit.
template <uint32_t W>
inline void Lerp(const float* a, const float* b, float sign, float f, float* v) {
  if constexpr (W == 4) {
    const __m128 va = _mm_loadu_ps(a);
    const __m128 vb = _mm_mul_ps(_mm_set1_ps(sign), _mm_loadu_ps(b));
    _mm_storeu_ps(v, _mm_add_ps(va, _mm_mul_ps(_mm_set1_ps(f), _mm_sub_ps(vb, va))));
  } else {
    for (uint32_t i = 0; i < W; ++i) v[i] = a[i] + f * (sign * b[i] - a[i]);
  }
}

// Every channel of every group written, as Sampler::Write writes each one: a group's channels lie side by
// side in a key's data and their DOFs follow one another in the table, so both are walked rather than
// looked up channel by channel. This runs for every body of every tick.
template <uint32_t W>
void WriteGroup(const Sampler& s, uint32_t g, const uint8_t* dofs) {
  const uint32_t n = s.anim.Channels(g);
  if (n == 0) return;
  const float* a = s.anim.GroupData(g, s.keys.key0, 0);
  // Past the first channel that does not fit, none of a rising group does.
  const bool rising = s.anim.DofsRise(g);
  if (!s.keys.interpolate) {
    for (uint32_t c = 0; c < n; ++c, a += W) {
      const uint32_t d = QvglCore::Load16(dofs + 2 * c);
      if (d + W > s.floats) {
        if (rising) break;
        continue;
      }
      std::memcpy(s.pose + d, a, 4 * W);
    }
    return;
  }
  const float* b = s.anim.GroupData(g, s.keys.key1, 0);
  const float f = s.keys.fraction;
  const bool seam = g == 0 && s.Seam();
  for (uint32_t c = 0; c < n; ++c, a += W, b += W) {
    const uint32_t d = QvglCore::Load16(dofs + 2 * c);
    if (d + W > s.floats) {
      if (rising) break;
      continue;
    }
    float sign = 1.0f;
    if (seam && a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] <= 0.0f) sign = -1.0f;
    Lerp<W>(a, b, sign, f, s.pose + d);
  }
}

void WriteAllChannels(const Sampler& s) {
  const uint8_t* dofs = s.anim.DofTable();
  for (uint32_t g = 0; g < RawAnim::kGroups; ++g) {
    switch (RawAnim::Width(g)) {
      case 4: WriteGroup<4>(s, g, dofs); break;
      case 3: WriteGroup<3>(s, g, dofs); break;
      default: WriteGroup<1>(s, g, dofs); break;
    }
    dofs += 2 * s.anim.Channels(g);
  }
}

// Left and right exchanged in place for one channel of groups 1, 2 or 4 (0, 1, 3 here).
void MirrorExchange(uint32_t g, uint32_t d, const PoseDofMap& map, float* pose, uint32_t floats) {
  uint32_t m = 0;
  if (!map.MirrorOf(d, &m)) return;
  if (g == 0 || g == 1) {
    if (d + 4 > floats || m + 4 > floats) return;
    // Rotations negate x and y, translations only z.
    const float sx = g == 0 ? -1.0f : 1.0f, sz = g == 0 ? 1.0f : -1.0f;
    if (d < m) {
      for (uint32_t c = 0; c < 3; ++c) {
        float s = c < 2 ? sx : sz;
        float a = pose[d + c];
        pose[d + c] = s * pose[m + c];
        pose[m + c] = s * a;
      }
      if (g == 0) std::swap(pose[d + 3], pose[m + 3]);
    } else if (d == m) {
      pose[d] *= sx, pose[d + 1] *= sx, pose[d + 2] *= sz;
    }
    return;
  }
  uint32_t c = d % 4, base = d - c;
  if (d >= floats || m + c >= floats) return;
  if (base < m) {
    float s = c == 2 ? -1.0f : 1.0f;
    float a = pose[d];
    pose[d] = s * pose[m + c];
    pose[m + c] = s * a;
  } else if (base == m && c == 2) {
    pose[d] = -pose[d];
  }
}

// RawAnim::Bind against the image holding the record, kept while the linked images stay: every body
// evaluation of every tick binds its clip.
bool BindLinked(const void* record, RawAnim* out) {
  return BindKeptWhileLinked<RawAnim, 256>(
      record, out, [](const void* r, RawAnim* o) { return RawAnim::Bind(ImageOf(r), r, o); });
}

uint16_t* Lists(uint8_t* instance) { return reinterpret_cast<uint16_t*>(instance + RawAnimEval::kListsAt); }

uint32_t ListCapacity(const uint8_t* instance) {
  size_t room = ObjectBytes(instance);
  return room > RawAnimEval::kListsAt ? static_cast<uint32_t>((room - RawAnimEval::kListsAt) / 2) : 0;
}

}  // namespace

uint32_t RawAnimEval::SelectedCount(const uint8_t* instance, uint32_t group) {
  return Get16(instance + kCounts + 2 * group);
}

void RawAnimEval::Init(const uint8_t* initData, uint8_t* instance) {
  if (ObjectBytes(instance) < kListsAt) return;
  Put16(instance + kHint, 0);
  for (uint32_t g = 0; g < RawAnim::kGroups; ++g) Put16(instance + kCounts + 2 * g, 0);
  uint16_t value = 0;
  if (initData != nullptr && DataImage::Of(initData).Holds(initData, 14)) value = Load16(initData + 12);
  Put16(instance + kInitValue, value);
  PutPtr(instance + kLastAnim, nullptr);
  PutPtr(instance + kLastMask, nullptr);
}

void RawAnimEval::BuildSelection(uint8_t* instance, const RawAnim& anim, const DofMask& mask, bool mirror) {
  uint32_t capacity = ListCapacity(instance), used = 0;
  bool own = mirror && !mask.SharedMirrorLists();
  const uint32_t listOf[RawAnim::kGroups] = {own ? 5u : 0u, own ? 6u : 1u, 2u, own ? 6u : 1u, 2u};
  for (uint32_t g = 0; g < RawAnim::kGroups; ++g) {
    uint32_t n = SelectChannels(mask, listOf[g], anim.Channels(g), [&](uint32_t c) { return anim.Dof(g, c); },
                                Lists(instance), capacity, &used);
    Put16(instance + kCounts + 2 * g, static_cast<uint16_t>(n));
  }
}

namespace {

// The raw kind's place among the built-in records.
constexpr int kRawKind = 2;

void EvaluateIn(uint8_t* instance, size_t room);

}  // namespace

void RawAnimEval::Evaluate(uint8_t* instance) { EvaluateIn(instance, ObjectBytes(instance)); }

bool RawAnimEval::EvaluateIfCurrent(uint8_t* instance) {
  // Evaluator::Evaluate's header test and choice of kind, from one look-up of the room.
  const size_t room = ObjectBytes(instance);
  if (instance == nullptr || room < kEvalHeaderBytes) return false;
  const EvalPlugin* p = Evaluator::CurrentPlugin(instance);
  if (p == nullptr || p != BuiltinPlugin(kRawKind) || p->evaluate != BuiltinEvaluate(kRawKind)) return false;
  CountBuiltinEvaluate(kRawKind);
  EvaluateIn(instance, room);
  return true;
}

namespace {

void EvaluateIn(uint8_t* instance, size_t room) {
  if (room < RawAnimEval::kListsAt) return;
  // The five parameters read at once (the object's room looked up once, not for each).
  void* params[5];
  ParameterValues(instance, room, 5, params);
  void* animParam = params[2];
  if (animParam == nullptr) return;
  // The same clip as last time switches nothing (SwitchKind's own first test, made here without the call:
  // nearly every evaluation plays on the clip it played).
  if (GetPtr(instance + kLastAnim) != animParam && SwitchKind(GetPtr(instance + kLastAnim), animParam, instance)) return;
  const float* time = static_cast<const float*>(params[0]);
  PoseRef pose;
  RawAnim anim;
  if (time == nullptr || !BindPose(params[1], &pose) || !BindLinked(animParam, &anim))
    return;
  const uint8_t* mirrorParam = static_cast<const uint8_t*>(params[3]);
  bool mirror = mirrorParam != nullptr && *mirrorParam == 1;
  void* maskParam = params[4];
  DofMask mask;
  if (maskParam != nullptr && !BindMask(maskParam, &mask)) return;

  // Floats past the caller's window are not read: left unwritten, as if the pose ended there (the
  // window's mirror pairs lie inside it, so the exchanges inside are those of the whole pose).
  if (pose.floats > PoseWindow()) pose.floats = PoseWindow();

  RawAnim::Keys2 keys = anim.Select(*time, Get16(instance + kHint));
  Put16(instance + kHint, static_cast<uint16_t>(keys.key0));
  Sampler s{anim, keys, pose.dofs, pose.floats};
  const uint32_t exchanged[3] = {0, 1, 3};

  if (!mask.Valid()) {
    WriteAllChannels(s);
    if (mirror) {
      // Each group's DOFs start after the channels of the groups before it in the table.
      uint32_t first[RawAnim::kGroups] = {};
      for (uint32_t g = 1; g < RawAnim::kGroups; ++g) first[g] = first[g - 1] + anim.Channels(g - 1);
      for (uint32_t g : exchanged)
        for (uint32_t c = 0; c < anim.Channels(g); ++c) {
          const uint32_t d = Load16(anim.DofTable() + 2 * (first[g] + c));
          // MirrorExchange does nothing for a channel past the pose, nor for any after it in a rising group.
          if (anim.DofsRise(g) && (g == 3 ? d >= pose.floats : d + 4 > pose.floats)) break;
          MirrorExchange(g, d, pose.map, pose.dofs, pose.floats);
        }
    }
  } else {
    bool lastMirror = instance[kLastMirror] != 0;
    if (maskParam != GetPtr(instance + kLastMask) || animParam != GetPtr(instance + kLastAnim) || mirror != lastMirror) {
      RawAnimEval::BuildSelection(instance, anim, mask, mirror);
      PutPtr(instance + kLastMask, maskParam);
    }
    // The counts are trusted only as far as the instance holds lists.
    uint32_t capacity = ListCapacity(instance), at = 0;
    const uint16_t* lists = Lists(instance);
    uint32_t start[RawAnim::kGroups], count[RawAnim::kGroups];
    for (uint32_t g = 0; g < RawAnim::kGroups; ++g) {
      uint32_t n = RawAnimEval::SelectedCount(instance, g);
      if (at + n > capacity) n = capacity - at;
      start[g] = at;
      count[g] = n;
      at += n;
    }
    auto channel = [&](uint32_t g, uint32_t i, uint32_t* c) {
      *c = lists[start[g] + i];
      return *c < anim.Channels(g);
    };
    uint32_t c = 0;
    if (!mirror || mask.SharedMirrorLists()) {
      for (uint32_t g = 0; g < RawAnim::kGroups; ++g)
        for (uint32_t i = 0; i < count[g]; ++i)
          if (channel(g, i, &c)) s.Write(g, c);
      if (mirror)
        for (uint32_t g : exchanged)
          for (uint32_t i = 0; i < count[g]; ++i)
            if (channel(g, i, &c)) MirrorExchange(g, anim.Dof(g, c), pose.map, pose.dofs, pose.floats);
    } else {
      for (uint32_t g = 0; g < RawAnim::kGroups; ++g)
        for (uint32_t i = 0; i < count[g]; ++i)
          if (channel(g, i, &c)) s.WriteMirrored(g, c, pose.map);
    }
  }
  PutPtr(instance + kLastAnim, animParam);
  instance[kLastMirror] = mirror ? 1 : 0;
}

}  // namespace

}  // namespace QvglAnim
