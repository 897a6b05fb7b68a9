// Uncompressed animations: full float values at every key, in five groups of channels (rotations,
// translations, further 3-float channels, mirrored single floats, unmirrored single floats). The raw
// kind samples one into a pose, between the two keys around the time, optionally only for the DOFs
// a mask selects and optionally mirrored (left and right exchanged through the pose DOF map's mirror
// table). It takes part in kind switching, so one evaluator object plays raw and compressed clips.
//
// Record: 12-byte animation header, key-time list (image offset of u16 times of keys 1 .. n - 1, or 0
// when every frame is a key), DOF table (image offset, one u16 DOF per channel, group after group),
// u16 n keys, u16 channel counts G1 .. G5, 4 unused bytes, u8 loop, 11 unused bytes, then the key data
// from byte 48: each group for all keys (G1 * 4, G2 * 3, G3 * 3, G4, G5 floats a key).
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/eval_util.h"

namespace QvglAnim {

class RawAnim {
 public:
  static constexpr uint32_t kGroups = 5;
  // Checks the counts, the DOF table, the key times (strictly ascending, the first above 0) and the
  // key data against the image.
  static bool Bind(const QvglCore::DataImage& image, const void* record, RawAnim* out);

  const uint8_t* Record() const { return m_rec; }
  uint32_t Keys() const { return m_n; }
  bool Loops() const { return m_loop; }
  uint32_t Channels(uint32_t group) const { return m_g[group]; }
  static uint32_t Width(uint32_t group) { return group == 0 ? 4 : group <= 2 ? 3 : 1; }
  // DOF index of channel c of a group.
  uint32_t Dof(uint32_t group, uint32_t c) const;
  // The DOF table: every group's channels in turn, one u16 each.
  const uint8_t* DofTable() const { return m_dofs; }
  // Whether a group's DOFs rise channel after channel (a walk for DOFs below a bound may then stop at the
  // first one past it).
  bool DofsRise(uint32_t group) const { return (m_rising >> group) & 1u; }
  // The values of channel c of a group at a key.
  const float* GroupData(uint32_t group, uint32_t key, uint32_t c) const;

  struct Keys2 {
    uint32_t key0 = 0, key1 = 0;
    float fraction = 0;
    bool interpolate = false;
  };
  // The keys around a time in frames; hint is the key0 of the previous call.
  Keys2 Select(float time, uint32_t hint) const;

 private:
  uint16_t Time(uint32_t i) const;

  const uint8_t* m_rec = nullptr;
  const uint8_t* m_times = nullptr;
  const uint8_t* m_dofs = nullptr;
  const float* m_data = nullptr;
  uint32_t m_n = 0;
  uint32_t m_g[kGroups] = {};
  uint32_t m_groupStart[kGroups] = {};  // float offset of each group's data
  bool m_loop = false;
  uint8_t m_rising = 0;  // bit g: DofsRise(g)
};

struct RawAnimEval {
  // Bytes of private state before the selection lists; the lists take what the instance has left.
  static constexpr uint32_t kListsAt = 160;

  // Parameters: 0 time, 1 pose (output), 2 animation, 3 mirror (optional), 4 boneMask (optional).
  static void Evaluate(uint8_t* instance);
  // The direct path of a caller that evaluates clips many times a tick (the pose driver's bodies): when the
  // instance's current kind is the built-in raw one, it runs as Evaluator::Evaluate would run it (the call
  // counted alike, the instance's room looked up once for the header and the kind) and the answer is true;
  // otherwise nothing is done and the answer is false.
  static bool EvaluateIfCurrent(uint8_t* instance);
  static void Init(const uint8_t* initData, uint8_t* instance);
  // Rebuilds the selection lists of a mask; a selection the instance's lists cannot hold stops at what
  // fits.
  static void BuildSelection(uint8_t* instance, const RawAnim& anim, const DofMask& mask, bool mirror);
  static uint32_t SelectedCount(const uint8_t* instance, uint32_t group);
};

}  // namespace QvglAnim
