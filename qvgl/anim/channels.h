// Channel groups of compressed animations and their decoding into poses.
//
// DeltaF1 groups hold scalar DOFs (translations, scales, other channels): the first key of each block
// of 2^s keys as a 16-bit value per channel, the following keys as 8-bit steps. DeltaQ groups hold
// rotations (four DOFs per channel): block starts as 12-bit quaternions, following keys as 4-bit (the
// first F channels) or 6-bit deltas. Constant groups hold DOFs that never change. Every group begins
// with a DOF table (image offset): a u16 count, then one u16 DOF index per channel.
//
// Evaluators keep a two-key cache per group, so steady playback decodes one row per key change. Groups
// are bound through checked views: the layout must fit the image, and keys, channel lists and DOF
// indices are checked before use (an operation given a bad one does nothing and reports it).
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qvgl/anim/pose.h"
#include "qvgl/core/data_image.h"

namespace QvglAnim {

// The two keys last decoded and their values; the arrays are swapped, not copied.
struct KeyCache {
  uint16_t key0 = 0;
  uint16_t key1 = 0;
  float* cache0 = nullptr;
  float* cache1 = nullptr;
};

class DofTable {
 public:
  int32_t Bind(const QvglCore::DataImage& image, uint32_t offset, uint32_t channels);
  uint32_t Dof(uint32_t channel) const;

 private:
  const uint8_t* m_table = nullptr;
};

// A channel list: count channel numbers of the group, or null for every channel.
struct ChannelList {
  uint32_t count;
  const uint16_t* channels;
};

class DeltaF1 {
 public:
  static int32_t Bind(const QvglCore::DataImage& image, const void* group, DeltaF1* out);

  uint32_t Channels() const { return m_ch; }
  uint32_t Blocks() const { return m_blocks; }
  uint32_t KeysPerBlock() const { return 1u << m_shift; }
  uint32_t Dof(uint32_t channel) const { return m_dofs.Dof(channel); }
  // Highest key the group holds + 1.
  uint32_t KeyCount() const { return m_blocks << m_shift; }
  bool CheckList(const ChannelList& list) const;

  // steps: 2 floats per channel (offset, step).
  void PrepareSteps(float* steps) const;
  void SplitKey(uint32_t key, uint32_t* block, int32_t* row) const;
  // Values of every channel (list null) or the listed ones (out indexed by channel) at a key.
  bool DecodeKey(const float* steps, uint32_t block, int32_t row, float* out, const ChannelList* list = nullptr) const;
  // out = previous + the step of one row.
  bool StepKey(const float* steps, uint32_t block, int32_t row, const float* previous, float* out,
               const ChannelList* list = nullptr) const;
  // Brings the cache to (key0, key1), reusing what it holds. Rows read (0 when both keys were cached),
  // or -1 for a key the group does not hold (the cache is then left as it was).
  int32_t UpdateCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1, KeyCache* c) const;
  // Decodes both keys without reusing the cache (after a new animation was bound).
  int32_t FillCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1, KeyCache* c) const;
  // Interpolated values into the pose; translation-type channels optionally mirrored (z negated).
  void WriteVectors(float fraction, const PoseDofMap* mirror, float* pose, uint32_t poseFloats,
                    const ChannelList* list, const float* cache0, const float* cache1) const;
  void WriteScalars(float fraction, float* pose, uint32_t poseFloats, const ChannelList* list, const float* cache0,
                    const float* cache1) const;

 private:
  int32_t RowsFor(int32_t row) const { return row + 2; }
  const uint8_t* m_rec = nullptr;
  DofTable m_dofs;
  uint32_t m_ch = 0;
  uint32_t m_blocks = 0;
  uint32_t m_shift = 0;
  const uint8_t* m_starts = nullptr;
  const uint8_t* m_deltas = nullptr;
};

class DeltaF1Const {
 public:
  static int32_t Bind(const QvglCore::DataImage& image, const void* group, DeltaF1Const* out);
  uint32_t Channels() const { return m_count; }
  uint32_t Dof(uint32_t channel) const { return m_dofs.Dof(channel); }
  bool CheckList(const ChannelList& list) const;
  void CopyToCache(const ChannelList* list, float* cache) const;
  void WriteScalars(float* pose, uint32_t poseFloats, const ChannelList* list, const float* cache) const;
  void WriteVectors(const PoseDofMap* mirror, float* pose, uint32_t poseFloats, const ChannelList* list,
                    const float* cache) const;

 private:
  DofTable m_dofs;
  uint32_t m_count = 0;
  const uint8_t* m_values = nullptr;
};

// A 12-bit quaternion (three little-endian words) as four floats, not normalised.
void DecodeQuat12(const uint8_t* words, float out[4]);

class DeltaQ {
 public:
  static int32_t Bind(const QvglCore::DataImage& image, const void* group, DeltaQ* out);

  uint32_t Channels() const { return m_ch; }
  uint32_t Blocks() const { return m_blocks; }
  uint32_t KeyCount() const { return m_blocks << m_shift; }
  uint32_t Dof(uint32_t channel) const { return m_dofs.Dof(channel); }
  bool CheckList(const ChannelList& list) const;

  // steps: 2 floats per channel (offset, step).
  void PrepareSteps(float* steps) const;
  void SplitKey(uint32_t key, uint32_t* block, int32_t* row) const;
  // Four floats per channel.
  bool DecodeKey(const float* steps, uint32_t block, int32_t row, float* out, const ChannelList* list = nullptr) const;
  bool StepKey(const float* steps, uint32_t block, int32_t row, const float* previous, float* out,
               const ChannelList* list = nullptr) const;
  int32_t UpdateCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1, KeyCache* c) const;
  int32_t FillCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1, KeyCache* c) const;
  // seam: the interval runs from the last key back to key 0 of a looping animation, so q1 is taken in
  // the hemisphere of q0. Mirrored rotations are written as (-x, -y, z, w) to the mirror vector.
  void WriteRotations(float fraction, const PoseDofMap* mirror, bool seam, float* pose, uint32_t poseFloats,
                      const ChannelList* list, const float* cache0, const float* cache1) const;

 private:
  void AddRow(const float* steps, uint32_t channel, uint32_t rowIndex, float* q) const;
  const uint8_t* m_rec = nullptr;
  DofTable m_dofs;
  uint32_t m_ch = 0;
  uint32_t m_blocks = 0;
  uint32_t m_shift = 0;
  uint32_t m_four = 0;  // channels with 4-bit deltas
  const uint8_t* m_starts = nullptr;
  const uint8_t* m_deltas4 = nullptr;
  const uint8_t* m_deltas6 = nullptr;
};

class DeltaQConst {
 public:
  static int32_t Bind(const QvglCore::DataImage& image, const void* group, DeltaQConst* out);
  uint32_t Channels() const { return m_count; }
  uint32_t Dof(uint32_t channel) const { return m_dofs.Dof(channel); }
  bool CheckList(const ChannelList& list) const;
  // Four floats per channel.
  void CopyToCache(const ChannelList* list, float* cache) const;
  void WriteRotations(const PoseDofMap* mirror, float* pose, uint32_t poseFloats, const ChannelList* list,
                      const float* cache) const;

 private:
  DofTable m_dofs;
  uint32_t m_count = 0;
  const uint8_t* m_quats = nullptr;
};

}  // namespace QvglAnim
