/*
 * Answers where a body stands on the ground and which way it faces at a given time of an
 * animation, from evenly spaced samples. Bind checks a record and keeps a pointer into it, so the
 * record must outlive the RootAnim. Facing and Position take two samples and a fraction from
 * Select and blend linearly. The static samplers bind first, and the two evaluator kinds call
 * them, leaving the output untouched when time, animation or output is unbound.
 */
#include "qvgl/anim/root_motion.h"

#include <cmath>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

using QvglCore::Load16;
using QvglCore::LoadF;

bool RootAnim::Bind(const void* recordIn, size_t room, RootAnim* out) {
  *out = RootAnim();
  const uint8_t* rec = static_cast<const uint8_t*>(recordIn);
  if (rec == nullptr || room < 24) return false;
  uint32_t n = Load16(rec + 20);
  // A sample takes 6 bytes, 4 for the position and 2 for the facing, so 10 samples need 24 + 60 =
  // 84 bytes.
  if (n == 0 || 24 + 6ull * n > room) return false;
  out->m_rec = rec;
  out->m_rate = LoadF(rec + 12);
  out->m_scale = LoadF(rec + 16);
  out->m_n = n;
  return true;
}

void RootAnim::Select(float time, uint32_t* current, uint32_t* next, float* f) const {
  float t = SaneTime(time * m_rate);
  // Past either end both samples are held, so t can be limited to where truncation is exact.
  float top = static_cast<float>(m_n) + 1.0f;
  // With 10 samples t stops at 11, so 11 and 12 both clamp to sample 9. A huge time would
  // otherwise overflow the cast to int32_t, which is undefined.
  if (t > top) t = top;
  if (t < -2.0f) t = -2.0f;
  int32_t i = static_cast<int32_t>(t);
  *f = t - static_cast<float>(i);
  int32_t last = static_cast<int32_t>(m_n) - 1;
  auto clamp = [last](int32_t k) { return static_cast<uint32_t>(k < 0 ? 0 : (k > last ? last : k)); };
  *current = clamp(i);
  *next = clamp(i + 1);
}

float RootAnim::Facing(float time, bool mirror) const {
  uint32_t c, n;
  float f;
  Select(time, &c, &n, &f);
  const uint8_t* facing = m_rec + 24 + 4 * m_n;
  int32_t a = Load16(facing + 2 * c), b = Load16(facing + 2 * n);
  if (mirror) {
    a = -a;
    b = -b;
  }
  // Shifting a by one turn takes the short way: from 65000 to 500, a becomes -535 and f = 0.5
  // gives -17.5 / 65535. The result is not wrapped back, so it can be negative.
  if (a - b > 32768) a -= 65535;
  else if (a - b < -32768) a += 65535;
  return (static_cast<float>(b - a) * f + static_cast<float>(a)) / 65535.0f;
}

void RootAnim::Position(float time, bool mirror, float out[3]) const {
  uint32_t c, n;
  float f;
  Select(time, &c, &n, &f);
  const uint8_t* p = m_rec + 24 + 4 * c;
  const uint8_t* q = m_rec + 24 + 4 * n;
  float s = m_scale;
  float px = static_cast<int16_t>(Load16(p)) * s, pz = static_cast<int16_t>(Load16(p + 2)) * s;
  float qx = static_cast<int16_t>(Load16(q)) * s, qz = static_cast<int16_t>(Load16(q + 2)) * s;
  float x = px + (qx - px) * f;
  out[0] = mirror ? -x : x;
  out[2] = pz + (qz - pz) * f;
}

namespace {

// RootAnim::Bind against the image holding the record, kept while the linked images stay: the few root
// tracks of a tick's playing clips are asked for hundreds of times.
bool BindLinked(const void* record, RootAnim* out) {
  if (record == nullptr) return false;
  return BindKeptWhileLinked<RootAnim, 64>(
      record, out, [](const void* r, RootAnim* o) { return RootAnim::Bind(r, ImageOf(r).Room(r), o); });
}

}  // namespace

bool RootAnim::SampleFacing(const void* record, float time, bool mirror, float* out) {
  RootAnim r;
  if (!BindLinked(record, &r)) return false;
  *out = r.Facing(time, mirror);
  return true;
}

bool RootAnim::SamplePosition(const void* record, float time, bool mirror, float out[3]) {
  RootAnim r;
  if (!BindLinked(record, &r)) return false;
  r.Position(time, mirror, out);
  return true;
}

void RootFacingEval::Evaluate(uint8_t* instance) {
  const float* time = Param<float>(instance, 0);
  const void* anim = Param<void>(instance, 1);
  float* out = Param<float>(instance, 3);
  if (time == nullptr || anim == nullptr || out == nullptr) return;
  RootAnim::SampleFacing(anim, *time, BoolParam(instance, 2), out);
}

void RootPosEval::Evaluate(uint8_t* instance) {
  const float* time = Param<float>(instance, 0);
  const void* anim = Param<void>(instance, 1);
  float* out = Param<float>(instance, 3);
  if (time == nullptr || anim == nullptr || out == nullptr) return;
  RootAnim::SamplePosition(anim, *time, BoolParam(instance, 2), out);
}

}  // namespace QvglAnim
