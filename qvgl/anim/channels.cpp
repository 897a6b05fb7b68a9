/*
 * Decodes delta-compressed animation channels and writes them, interpolated between two keys, into
 * a pose. Bind checks a group's layout against the data image, PrepareSteps turns its packed step
 * parameters into floats, and UpdateCache or FillCache decodes two neighbouring keys into a
 * KeyCache. The Write methods then blend the two cached keys and place the result through the
 * group's DOF table, optionally mirrored. Constant groups skip the keys: CopyToCache fills the
 * cache and the Write methods read it. Caches are indexed by channel number, so a channel list
 * selects work without packing the cache.
 */
#include "qvgl/anim/channels.h"

#include <cstring>
#include <utility>

namespace QvglAnim {

using QvglCore::DataImage;
using QvglCore::Load16;
using QvglCore::Load32;
using QvglCore::LoadF;

namespace {

// Bind tests the shift against this before using it, which keeps 1u << shift well defined for
// whatever 16-bit value the data holds.
constexpr uint32_t kMaxShift = 15;

// A null list means every channel from 0 up; a list with count 0 means none. Callers run ListOk
// first, as the indices are used here unchecked.
template <typename F>
void ForEach(const ChannelList* list, uint32_t channels, F f) {
  if (list == nullptr) {
    for (uint32_t n = 0; n < channels; ++n) f(n);
  } else {
    for (uint32_t i = 0; i < list->count; ++i) f(list->channels[i]);
  }
}

// The whole list is checked before any channel is processed, so one bad index leaves the output
// untouched instead of half written. Duplicates pass.
bool ListOk(const ChannelList* list, uint32_t channels) {
  if (list == nullptr) return true;
  if (list->count > 0 && list->channels == nullptr) return false;
  for (uint32_t i = 0; i < list->count; ++i)
    if (list->channels[i] >= channels) return false;
  return true;
}

// Row -1 is the block's stored start value and rows from 0 up are deltas. With shift 4 a block has
// 15 delta rows, so rows -1 to 14 are valid; with shift 0 only -1 is.
bool KeyOk(uint32_t block, int32_t row, uint32_t blocks, uint32_t shift) {
  return block < blocks && row >= -1 && row < static_cast<int32_t>((1u << shift) - 1);
}

// The key cache walk of both delta kinds, which differ only in how they decode a key and step a row.
// With reuse the cache keeps what it already holds (both keys, or the old second key as the new first);
// without it both keys are decoded afresh. Rows read, or -1 for a key the group does not hold.
template <class Group>
int32_t WalkKeyCache(const Group& g, uint32_t blocks, uint32_t shift, uint32_t channels, const float* steps,
                     const ChannelList* list, uint16_t key0, uint16_t key1, KeyCache* c, bool reuse) {
  // The cache records its keys but not the group, steps or list it was decoded with. Reuse
  // therefore holds only while the caller keeps those the same.
  if (reuse && key0 == c->key0 && key1 == c->key1) return 0;
  uint32_t b0, b1;
  int32_t r0, r1;
  g.SplitKey(key0, &b0, &r0);
  g.SplitKey(key1, &b1, &r1);
  // Checked before the swap and the decoding, so a refused key leaves the cache and its recorded
  // keys as they were.
  if (!KeyOk(b0, r0, blocks, shift) || !KeyOk(b1, r1, blocks, shift) || !ListOk(list, channels)) return -1;
  int32_t rows = 0;
  // Playback moving on by one key: going from keys 5, 6 to 6, 7 keeps the decoded 6 as the first
  // key and leaves only 7 to work out. The old first key is overwritten below.
  if (reuse && key0 == c->key1) {
    std::swap(c->cache0, c->cache1);
  } else {
    g.DecodeKey(steps, b0, r0, c->cache0, list);
    rows += r0 + 2;
  }
  // The next key of the same block is one row's step from the first.
  if (b0 == b1 && r1 == r0 + 1) {
    g.StepKey(steps, b1, r1, c->cache0, c->cache1, list);
    rows += 1;
  } else {
    g.DecodeKey(steps, b1, r1, c->cache1, list);
    // Counts the start value plus rows 0 to r1: row 4 costs 6 reads, row -1 costs 1.
    rows += r1 + 2;
  }
  c->key0 = key0;
  c->key1 = key1;
  return rows;
}

}  // namespace

// ---- DOF tables ----

int32_t DofTable::Bind(const DataImage& img, uint32_t offset, uint32_t channels) {
  m_table = nullptr;
  // A group without channels needs no table. m_table stays null, so Dof must not be called on it.
  if (channels == 0) return 1;
  const uint8_t* t = img.At(offset, 2);
  // The table may list more DOFs than the group has channels, but not fewer. This check is what
  // lets Dof read without one.
  if (t == nullptr || Load16(t) < channels || !img.Holds(t, 2 + 2ull * channels)) return kPoseDamaged;
  m_table = t;
  return 1;
}

uint32_t DofTable::Dof(uint32_t channel) const { return Load16(m_table + 2 + 2 * channel); }

// ---- DeltaF1 ----

int32_t DeltaF1::Bind(const DataImage& img, const void* groupIn, DeltaF1* out) {
  *out = DeltaF1();
  const uint8_t* g = static_cast<const uint8_t*>(groupIn);
  if (!img.Holds(g, 12)) return kPoseDamaged;
  DeltaF1 d;
  d.m_ch = Load16(g + 4);
  uint32_t starts = Load16(g + 6);
  d.m_shift = Load16(g + 10);
  // From here the sizes are derived from the header and checked as one total. For 3 channels, 6
  // starts and shift 2 there are 2 blocks of 3 delta rows: 12 header bytes, 36 of channel
  // parameters, 12 of starts and 18 of deltas make 78. The output is assigned only when all of it
  // holds; on failure it stays in its default state.
  if (d.m_shift > kMaxShift) return kPoseDamaged;
  if (d.m_ch == 0) {
    if (starts != 0) return kPoseDamaged;
  } else if (starts % d.m_ch != 0) {
    return kPoseDamaged;
  }
  d.m_blocks = d.m_ch ? starts / d.m_ch : 0;
  uint64_t rows = static_cast<uint64_t>(d.m_ch) * ((1u << d.m_shift) - 1) * d.m_blocks;
  if (!img.Holds(g, 12 + 12ull * d.m_ch + 2ull * starts + rows)) return kPoseDamaged;
  if (d.m_dofs.Bind(img, Load32(g), d.m_ch) != 1) return kPoseDamaged;
  d.m_rec = g;
  d.m_starts = g + 12 + 12 * d.m_ch;
  d.m_deltas = d.m_starts + 2 * starts;
  *out = d;
  return 1;
}

bool DeltaF1::CheckList(const ChannelList& list) const { return ListOk(&list, m_ch); }

// Gives each channel an offset and a per-unit step, so a delta byte d adds d * steps[2i+1] +
// steps[2i]. Measured in units of scale, a = 32718 and c = 99 make the offset -99 and let d = 255
// reach -99 + 198 = 99.
void DeltaF1::PrepareSteps(float* steps) const {
  for (uint32_t i = 0; i < m_ch; ++i) {
    float scale = LoadF(m_rec + 12 + 8 * i + 4);
    const uint8_t* q = m_rec + 12 + 8 * m_ch + 4 * i;
    float a = Load16(q), c = Load16(q + 2);
    steps[2 * i] = scale * (2.0f * a - 65535.0f);
    steps[2 * i + 1] = c * scale / 127.5f;
  }
}

void DeltaF1::SplitKey(uint32_t key, uint32_t* block, int32_t* row) const {
  *block = key >> m_shift;
  *row = static_cast<int32_t>(key & ((1u << m_shift) - 1)) - 1;
}

bool DeltaF1::DecodeKey(const float* steps, uint32_t block, int32_t row, float* out, const ChannelList* list) const {
  if (!KeyOk(block, row, m_blocks, m_shift) || !ListOk(list, m_ch)) return false;
  const uint32_t perBlock = (1u << m_shift) - 1;
  ForEach(list, m_ch, [&](uint32_t i) {
    float bias = LoadF(m_rec + 12 + 8 * i), scale = LoadF(m_rec + 12 + 8 * i + 4);
    // Start values are grouped by block, then channel. The deltas below are stored a whole row at
    // a time, one byte per channel, with the rows of all blocks running on in sequence.
    float v = bias + scale * static_cast<float>(Load16(m_starts + 2 * (m_ch * block + i)));
    for (int32_t j = 0; j <= row; ++j)
      v += static_cast<float>(m_deltas[m_ch * (block * perBlock + static_cast<uint32_t>(j)) + i]) * steps[2 * i + 1] +
           steps[2 * i];
    out[i] = v;
  });
  return true;
}

// Adds a single delta row to an already decoded key. previous must hold the key just before in the
// same block; row -1 is refused because it is a start value with nothing to step from.
bool DeltaF1::StepKey(const float* steps, uint32_t block, int32_t row, const float* previous, float* out,
                      const ChannelList* list) const {
  if (!KeyOk(block, row, m_blocks, m_shift) || row < 0 || !ListOk(list, m_ch)) return false;
  const uint32_t perBlock = (1u << m_shift) - 1;
  const uint8_t* deltas = m_deltas + m_ch * (block * perBlock + static_cast<uint32_t>(row));
  ForEach(list, m_ch, [&](uint32_t i) {
    out[i] = previous[i] + (static_cast<float>(deltas[i]) * steps[2 * i + 1] + steps[2 * i]);
  });
  return true;
}

int32_t DeltaF1::UpdateCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1,
                             KeyCache* c) const {
  return WalkKeyCache(*this, m_blocks, m_shift, m_ch, steps, list, key0, key1, c, true);
}

// For a cache whose contents do not belong to this group, steps and list. It ignores the recorded
// keys but stores the new ones, so UpdateCache can carry on from it.
int32_t DeltaF1::FillCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1,
                           KeyCache* c) const {
  return WalkKeyCache(*this, m_blocks, m_shift, m_ch, steps, list, key0, key1, c, false);
}

namespace {

void WriteScalar(float* pose, uint32_t poseFloats, uint32_t dof, float v) {
  if (dof < poseFloats) pose[dof] = v;
}

// A translation-type value into its DOF, or into the mirror vector's component with z negated.
void WriteVectorComponent(const PoseDofMap* mirror, float* pose, uint32_t poseFloats, uint32_t dof, float v) {
  if (mirror == nullptr) {
    WriteScalar(pose, poseFloats, dof, v);
    return;
  }
  uint32_t target = 0;
  // Vectors start at multiples of four, so dof % 4 is the component. DOF 14 is a z: if MirrorOf
  // yields 20, the negated value goes to 22. A DOF without a mirror is dropped.
  if (!mirror->MirrorOf(dof, &target)) return;
  WriteScalar(pose, poseFloats, target + dof % 4, dof % 4 == 2 ? -v : v);
}

}  // namespace

void DeltaF1::WriteVectors(float f, const PoseDofMap* mirror, float* pose, uint32_t poseFloats,
                           const ChannelList* list, const float* c0, const float* c1) const {
  if (!ListOk(list, m_ch)) return;
  ForEach(list, m_ch, [&](uint32_t n) {
    // Linear blend between the two keys: 2 and 6 with f = 0.25 give 3. At f = 0 it is exactly the
    // first key.
    WriteVectorComponent(mirror, pose, poseFloats, Dof(n), c0[n] + f * (c1[n] - c0[n]));
  });
}

void DeltaF1::WriteScalars(float f, float* pose, uint32_t poseFloats, const ChannelList* list, const float* c0,
                           const float* c1) const {
  if (!ListOk(list, m_ch)) return;
  ForEach(list, m_ch, [&](uint32_t n) { WriteScalar(pose, poseFloats, Dof(n), c0[n] + f * (c1[n] - c0[n])); });
}

// ---- DeltaF1 constants ----

int32_t DeltaF1Const::Bind(const DataImage& img, const void* groupIn, DeltaF1Const* out) {
  *out = DeltaF1Const();
  const uint8_t* g = static_cast<const uint8_t*>(groupIn);
  if (!img.Holds(g, 8)) return kPoseDamaged;
  DeltaF1Const d;
  d.m_count = Load16(g + 4);
  // Each constant is one 4-byte float after the 8-byte head, and the DOF table must cover all of
  // them.
  if (!img.Holds(g, 8 + 4ull * d.m_count) || d.m_dofs.Bind(img, Load32(g), d.m_count) != 1) return kPoseDamaged;
  d.m_values = g + 8;
  *out = d;
  return 1;
}

bool DeltaF1Const::CheckList(const ChannelList& list) const { return ListOk(&list, m_count); }

void DeltaF1Const::CopyToCache(const ChannelList* list, float* cache) const {
  if (!ListOk(list, m_count)) return;
  ForEach(list, m_count, [&](uint32_t n) { cache[n] = LoadF(m_values + 4 * n); });
}

// Reads the cache, not the group, so CopyToCache must have filled at least the channels in this
// list.
void DeltaF1Const::WriteScalars(float* pose, uint32_t poseFloats, const ChannelList* list, const float* cache) const {
  if (!ListOk(list, m_count)) return;
  ForEach(list, m_count, [&](uint32_t n) { WriteScalar(pose, poseFloats, m_dofs.Dof(n), cache[n]); });
}

void DeltaF1Const::WriteVectors(const PoseDofMap* mirror, float* pose, uint32_t poseFloats, const ChannelList* list,
                                const float* cache) const {
  if (!ListOk(list, m_count)) return;
  ForEach(list, m_count,
          [&](uint32_t n) { WriteVectorComponent(mirror, pose, poseFloats, m_dofs.Dof(n), cache[n]); });
}

// ---- 12-bit quaternions ----

void DecodeQuat12(const uint8_t* p, float out[4]) {
  const float k = 0.0004884005f;
  uint32_t w0 = Load16(p), w1 = Load16(p + 2), w2 = Load16(p + 4);
  // The fourth component is spread over the low four bits of the three words, highest part first:
  // low bits 8, 0, 0 make 2048. The other three are the upper 12 bits of each word. The factor
  // maps 0 to 4095 onto -1 to 1, so 2048 comes out just above 0.
  uint32_t q = ((w0 & 15) << 8) | ((w1 & 15) << 4) | (w2 & 15);
  out[0] = static_cast<float>(w0 >> 4) * k - 1.0f;
  out[1] = static_cast<float>(w1 >> 4) * k - 1.0f;
  out[2] = static_cast<float>(w2 >> 4) * k - 1.0f;
  out[3] = static_cast<float>(q) * k - 1.0f;
}

// ---- DeltaQ ----

int32_t DeltaQ::Bind(const DataImage& img, const void* groupIn, DeltaQ* out) {
  *out = DeltaQ();
  const uint8_t* g = static_cast<const uint8_t*>(groupIn);
  if (!img.Holds(g, 16)) return kPoseDamaged;
  DeltaQ d;
  d.m_ch = Load16(g + 4);
  uint32_t starts = Load16(g + 6);
  d.m_shift = Load16(g + 10);
  d.m_four = Load16(g + 12);
  uint32_t words = Load16(g + 14);
  if (d.m_shift > kMaxShift || d.m_four > d.m_ch) return kPoseDamaged;
  if (d.m_ch == 0) {
    if (starts != 0) return kPoseDamaged;
  } else if (starts % d.m_ch != 0) {
    return kPoseDamaged;
  }
  d.m_blocks = d.m_ch ? starts / d.m_ch : 0;
  uint64_t rowsTotal = static_cast<uint64_t>((1u << d.m_shift) - 1) * d.m_blocks;
  // The first m_four channels take one 16-bit word per delta row, the rest three bytes. The stored
  // word count may exceed what the rows need, and the three-byte deltas start after all the stored
  // words, so their position must come from words and not from the rows.
  if (words < d.m_four * rowsTotal) return kPoseDamaged;
  // For 5 channels of which 2 are four-bit, 10 starts, shift 2 and 12 words, there are 6 delta
  // rows: 16 + 10 + 60 + 24 + 54 = 164 bytes.
  uint64_t bytes = 16 + 2ull * d.m_ch + 6ull * starts + 2ull * words + 3ull * (d.m_ch - d.m_four) * rowsTotal;
  if (!img.Holds(g, bytes) || d.m_dofs.Bind(img, Load32(g), d.m_ch) != 1) return kPoseDamaged;
  d.m_rec = g;
  d.m_starts = g + 16 + 2 * d.m_ch;
  d.m_deltas4 = d.m_starts + 6 * starts;
  d.m_deltas6 = d.m_deltas4 + 2 * words;
  *out = d;
  return 1;
}

bool DeltaQ::CheckList(const ChannelList& list) const { return ListOk(&list, m_ch); }

void DeltaQ::PrepareSteps(float* steps) const {
  for (uint32_t i = 0; i < m_ch; ++i) {
    float a = static_cast<int8_t>(m_rec[16 + 2 * i]);
    float c = static_cast<int8_t>(m_rec[16 + 2 * i + 1]);
    bool four = i < m_four;
    float base = four ? 0.06692811f : 0.015935265f;
    float perUnit = four ? 0.00052287587f : 0.00012449425f;
    // The signed byte a gives an offset from about -1 (a = -128) to 1 (a = 127).
    steps[2 * i] = a * (1.0f / 127.5f) + 0.003921628f;
    // The step runs from about 0 at c = -128 to 2/15 or 2/63 at c = 127, so the largest component,
    // 15 or 63, adds at most about 2 in either format.
    steps[2 * i + 1] = c * perUnit + base;
  }
}

void DeltaQ::SplitKey(uint32_t key, uint32_t* block, int32_t* row) const {
  *block = key >> m_shift;
  *row = static_cast<int32_t>(key & ((1u << m_shift) - 1)) - 1;
}

// Adds delta row k, counted across all blocks, to one channel's quaternion. All four components
// share the channel's offset and step, and the sum is not normalised.
void DeltaQ::AddRow(const float* steps, uint32_t i, uint32_t k, float* q) const {
  uint32_t comp[4];
  if (i < m_four) {
    uint32_t w = Load16(m_deltas4 + 2 * (m_four * k + i));
    comp[0] = w >> 12;
    comp[1] = (w >> 8) & 15;
    comp[2] = (w >> 4) & 15;
    comp[3] = w & 15;
  } else {
    const uint8_t* b = m_deltas6 + (m_ch - m_four) * 3 * k + 3 * (i - m_four);
    comp[0] = b[0] >> 2;
    comp[1] = b[1] >> 2;
    comp[2] = b[2] >> 2;
    // The low two bits of the three bytes form the fourth value: 1, 2, 3 give 16 + 8 + 3 = 27.
    comp[3] = ((b[0] & 3u) << 4) | ((b[1] & 3u) << 2) | (b[2] & 3u);
  }
  for (int c = 0; c < 4; ++c) q[c] += static_cast<float>(comp[c]) * steps[2 * i + 1] + steps[2 * i];
}

bool DeltaQ::DecodeKey(const float* steps, uint32_t block, int32_t row, float* out, const ChannelList* list) const {
  if (!KeyOk(block, row, m_blocks, m_shift) || !ListOk(list, m_ch)) return false;
  const uint32_t perBlock = (1u << m_shift) - 1;
  ForEach(list, m_ch, [&](uint32_t i) {
    float* q = out + 4 * i;
    DecodeQuat12(m_starts + 6 * (block * m_ch + i), q);
    for (int32_t j = 0; j <= row; ++j) AddRow(steps, i, block * perBlock + static_cast<uint32_t>(j), q);
  });
  return true;
}

bool DeltaQ::StepKey(const float* steps, uint32_t block, int32_t row, const float* previous, float* out,
                     const ChannelList* list) const {
  if (!KeyOk(block, row, m_blocks, m_shift) || row < 0 || !ListOk(list, m_ch)) return false;
  const uint32_t k = block * ((1u << m_shift) - 1) + static_cast<uint32_t>(row);
  ForEach(list, m_ch, [&](uint32_t i) {
    // Works on a local copy, so previous itself stays unchanged for use as the first key.
    float q[4] = {previous[4 * i], previous[4 * i + 1], previous[4 * i + 2], previous[4 * i + 3]};
    AddRow(steps, i, k, q);
    std::memcpy(out + 4 * i, q, 16);
  });
  return true;
}

int32_t DeltaQ::UpdateCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1,
                            KeyCache* c) const {
  return WalkKeyCache(*this, m_blocks, m_shift, m_ch, steps, list, key0, key1, c, true);
}

int32_t DeltaQ::FillCache(const float* steps, const ChannelList* list, uint16_t key0, uint16_t key1,
                          KeyCache* c) const {
  return WalkKeyCache(*this, m_blocks, m_shift, m_ch, steps, list, key0, key1, c, false);
}

namespace {

// Writes a rotation whole or not at all, so a quaternion crossing the end of the pose is dropped.
// Mirroring negates x and y, the counterpart for rotations of negating z in vectors.
void WriteRotation(const PoseDofMap* mirror, float* pose, uint32_t poseFloats, uint32_t dof, const float q[4]) {
  if (mirror == nullptr) {
    if (dof + 4u <= poseFloats) std::memcpy(pose + dof, q, 16);
    return;
  }
  uint32_t target = 0;
  if (!mirror->MirrorOf(dof, &target) || target + 4u > poseFloats) return;
  pose[target] = -q[0];
  pose[target + 1] = -q[1];
  pose[target + 2] = q[2];
  pose[target + 3] = q[3];
}

}  // namespace

void DeltaQ::WriteRotations(float f, const PoseDofMap* mirror, bool seam, float* pose, uint32_t poseFloats,
                            const ChannelList* list, const float* cache0, const float* cache1) const {
  if (!ListOk(list, m_ch)) return;
  ForEach(list, m_ch, [&](uint32_t n) {
    const float* q0 = cache0 + 4 * n;
    const float* q1 = cache1 + 4 * n;
    float sign = 1.0f;
    // q and -q are the same rotation, so with seam set the second key is flipped when the two
    // point apart. Halfway between 0, 0, 0, 1 and 0, 0, 0, -1 this gives 0, 0, 0, 1 where a plain
    // blend would give all zeros.
    if (seam && q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3] <= 0.0f) sign = -1.0f;
    float q[4];
    for (int c = 0; c < 4; ++c) q[c] = q0[c] + f * (sign * q1[c] - q0[c]);
    WriteRotation(mirror, pose, poseFloats, Dof(n), q);
  });
}

// ---- Constant rotations ----

int32_t DeltaQConst::Bind(const DataImage& img, const void* groupIn, DeltaQConst* out) {
  *out = DeltaQConst();
  const uint8_t* g = static_cast<const uint8_t*>(groupIn);
  if (!img.Holds(g, 8)) return kPoseDamaged;
  DeltaQConst d;
  d.m_count = Load16(g + 4);
  if (!img.Holds(g, 8 + 6ull * d.m_count) || d.m_dofs.Bind(img, Load32(g), d.m_count) != 1) return kPoseDamaged;
  d.m_quats = g + 8;
  *out = d;
  return 1;
}

bool DeltaQConst::CheckList(const ChannelList& list) const { return ListOk(&list, m_count); }

void DeltaQConst::CopyToCache(const ChannelList* list, float* cache) const {
  if (!ListOk(list, m_count)) return;
  // Unpacks 6 stored bytes per channel into 4 floats, so the cache needs four floats for each
  // channel up to the highest one listed.
  ForEach(list, m_count, [&](uint32_t n) { DecodeQuat12(m_quats + 6 * n, cache + 4 * n); });
}

void DeltaQConst::WriteRotations(const PoseDofMap* mirror, float* pose, uint32_t poseFloats, const ChannelList* list,
                                 const float* cache) const {
  if (!ListOk(list, m_count)) return;
  ForEach(list, m_count, [&](uint32_t n) { WriteRotation(mirror, pose, poseFloats, m_dofs.Dof(n), cache + 4 * n); });
}

}  // namespace QvglAnim
