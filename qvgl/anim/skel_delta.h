// Compressed skeletal animations: rotations as DeltaQ channels, translations and other scalar DOFs as
// DeltaF1 channels, plus constant channels of each kind, placed by key times. The skeletal-delta kind
// writes the interpolated values into a pose, optionally through a mask and optionally mirrored, and
// keeps per group the decoded values of the two keys around the time, so that steady playback decodes
// one delta row per key. It takes part in kind switching.
//
// Record: 12-byte animation header (last frame L at byte 10), then image offsets of the key times, the
// rotations, translations, other channels, constant rotations, constant translations and constant
// other channels (0 for a group the clip does not have).
// Init data: type word, plug-in, then u16 M (selection-list capacity), R, T, O (rotation, translation
// and other channel capacities, animated plus constant).
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/channels.h"
#include "qvgl/anim/eval_util.h"
#include "qvgl/anim/key_times.h"

namespace QvglAnim {

struct SkelDeltaAnim {
  enum Group { kRot, kTrans, kOther, kConstRot, kConstTrans, kConstOther, kGroupCount };
  const uint8_t* record = nullptr;
  uint16_t lastFrame = 0;
  TimeData times;
  DeltaQ rot;
  DeltaF1 trans, other;
  DeltaQConst constRot;
  DeltaF1Const constTrans, constOther;
  bool has[kGroupCount] = {};

  static bool Bind(const QvglCore::DataImage& image, const void* record, SkelDeltaAnim* out);
  uint32_t Channels(uint32_t group) const;
  uint32_t Dof(uint32_t group, uint32_t channel) const;
};

struct SkelDeltaAnimEval {
  static constexpr uint32_t kStorageAt = 176;

  // Parameters: 0 time, 1 pose (output), 2 animation, 3 mirror (optional), 4 boneMask (optional).
  static void Evaluate(uint8_t* instance);
  static void Init(const uint8_t* initData, uint8_t* instance);
  static void BuildSelection(uint8_t* instance, const SkelDeltaAnim& anim, const DofMask& mask, bool mirror);
  static uint32_t InstanceSize(uint32_t r, uint32_t t, uint32_t o, uint32_t m);
  // Selected channels of a group after the last selection (tests and statistics).
  static uint32_t SelectedCount(const uint8_t* instance, uint32_t group);
  // Delta rows decoded by all instances so far (tests and statistics).
  static uint64_t RowsDecoded();
};

}  // namespace QvglAnim
