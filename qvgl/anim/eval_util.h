// Shared pieces of the evaluator kinds: typed parameter reads, the views of the objects that parameters
// point at (poses, skeletons, masks, animation records) and small fields of private state.
//
// Loaded records keep their pointer fields as offsets into their image, so every record a parameter
// points at is read through the image that holds it (or, for a built object, the image of its
// information block). An object that no image holds is treated as absent.
// Game thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/pose.h"
#include "qvgl/core/data_image.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/object_info.h"

namespace QvglAnim {

// The image a run-time object reads its offsets through.
QvglCore::DataImage ImageOf(const void* object);

// A pose object: link word, information handle, an unused word, its pose DOF map (image offset), then
// the DOF floats from byte 16.
struct PoseRef {
  uint8_t* object = nullptr;
  float* dofs = nullptr;
  uint32_t floats = 0;  // DOF floats the map gives and the object holds
  PoseDofMap map;
};
bool BindPose(void* poseObject, PoseRef* out);

// The pose floats the evaluation under way will be read at: a caller that reads only the first floats of
// the output pose (a few joints of a body) says so, and a kind may then leave the floats at or past the
// window unwritten. Only a window whose mirror pairs all lie on one side of it may be given (a mirrored
// value inside must not come from outside). The kind that honours it, the raw one, writes everything
// inside exactly as without a window. ~0u (the default) is no window.
void SetPoseWindow(uint32_t floats);
uint32_t PoseWindow();

// A record bound by bind(record, out) against the image that holds it, kept while the linked images stay.
// A record whose second word names an information block is bound afresh each time (its image follows the
// address table, not only the links); any other is found by address alone, so its binding (or the
// failure) lasts as long as the linked images do and is kept, keyed by the record and the link
// generation, in a table of Slots entries (a power of two) of the caller's own. The clips and root tracks
// playing in a tick are bound hundreds of times; a table smaller than the clips in play rebinds them.
template <typename Bound, size_t Slots, typename Bind>
bool BindKeptWhileLinked(const void* record, Bound* out, Bind bind) {
  if (ObjectInfo::HasInfoWord(static_cast<const uint8_t*>(record))) return bind(record, out);
  struct Kept {
    const void* record = nullptr;
    uint32_t generation = 0;
    bool sound = false;
    Bound bound;
  };
  static_assert(Slots >= 2 && (Slots & (Slots - 1)) == 0, "a power of two: the slot is the hash's top bits");
  static Kept kept[Slots];
  const uint32_t generation = QvglCore::Linker::Generation();
  // Records lie at strides of a few hundred bytes: the address is mixed so that they spread over the
  // table instead of sharing the slots of their low bits.
  constexpr uint32_t kShift = 64 - std::bit_width(Slots - 1);
  const uint64_t mixed = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)) >> 4) * 0x9E3779B97F4A7C15ull;
  Kept& k = kept[static_cast<size_t>(mixed >> kShift)];
  if (k.record != record || k.generation != generation) {
    k.sound = bind(record, &k.bound);
    k.record = record;
    k.generation = generation;
  }
  if (k.sound) *out = k.bound;
  return k.sound;
}

bool BindSkeleton(const void* skeleton, Skeleton* out);
// A mask in an image; false (and an invalid view) for null or a damaged mask.
bool BindMask(const void* mask, DofMask* out);

// Appends to out (room for capacity - *used more entries) the channels whose DOF a run of the mask's list
// covers, a run covering DOFs first .. first + 4 * count - 1. Channels and runs are both walked in
// ascending order, so a run that ends before a channel's DOF is passed over for good. The number
// selected; the walk stops when out is full.
template <class DofOf>
uint32_t SelectChannels(const DofMask& mask, uint32_t list, uint32_t channels, DofOf dofOf, uint16_t* out,
                        uint32_t capacity, uint32_t* used) {
  uint32_t first = 0, count = 0, selected = 0;
  mask.GetList(list, &first, &count);
  uint32_t r = first, end = first + count;
  for (uint32_t c = 0; c < channels && *used < capacity; ++c) {
    uint32_t d = dofOf(c);
    while (r < end) {
      DofMask::Run run = mask.GetRun(r);
      if (static_cast<uint32_t>(run.first) + 4u * run.count > d) break;
      ++r;
    }
    if (r == end) break;
    if (mask.GetRun(r).first > d) continue;
    out[(*used)++] = static_cast<uint16_t>(c);
    ++selected;
  }
  return selected;
}

// Parameter values.
template <class T>
inline T* Param(uint8_t* instance, uint32_t index) {
  return static_cast<T*>(ParameterValue(instance, index));
}
// A bool parameter: bound and its byte equal to 1.
inline bool BoolParam(uint8_t* instance, uint32_t index) {
  const uint8_t* v = Param<uint8_t>(instance, index);
  return v != nullptr && *v == 1;
}

// Private state fields (instances are 16-byte aligned, fields may not be).
inline uint16_t Get16(const uint8_t* p) { return QvglCore::Load16(p); }
inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// Addresses kept only to compare with later ones.
inline const void* GetPtr(const uint8_t* p) {
  const void* v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline void PutPtr(uint8_t* p, const void* v) { std::memcpy(p, &v, sizeof(v)); }

// Floats in the private state at a 16-byte aligned offset of the instance.
inline float* StateFloats(uint8_t* instance, uint32_t offset) { return reinterpret_cast<float*>(instance + offset); }

// A float time made safe to truncate: NaN reads 0 and huge values are held far out.
inline float SaneTime(float t) {
  if (!(t == t)) return 0.0f;
  if (t > 1.0e9f) return 1.0e9f;
  if (t < -1.0e9f) return -1.0e9f;
  return t;
}

}  // namespace QvglAnim
