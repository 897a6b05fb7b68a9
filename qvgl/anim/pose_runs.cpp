/*
 * Turns a pose and its map's constants into one output record per bone, either 12 floats of scale,
 * rotation and translation or a 16-float matrix. Walk drives it: Measure adds up what every run
 * takes before anything is written, then the runs are visited in map order while a RunCursors
 * tracks the place in both streams and in the output. Unmasked runs go through DecodeRun; with a
 * mask, DecodeSubRange writes the chosen elements and SkipRun moves on. The public functions
 * differ only in record kind and mask.
 */
#include "qvgl/anim/pose_runs.h"

#include <cstring>

#include "qvgl/core/math.h"

namespace QvglAnim {

namespace {

// These defaults reach the output only in transform records. The matrix paths choose by the
// present bits and never read a default.
const float kScaleDefault[4] = {1, 1, 1, 1};
const float kRotationDefault[4] = {0, 0, 0, 1};
const float kTranslationDefault[4] = {0, 0, 0, 1};

uint32_t RecordFloats(RunOutput kind) { return kind == RunOutput::kTransforms ? 12u : 16u; }

// Where each present part's block starts in its stream, relative to the run's cursors.
struct Blocks {
  // Stays null for a part the run lacks, so the present bits must be tested before reading through
  // it.
  const float* scale;
  const float* rotation;
  const float* translation;
};

// Blocks are stored part by part, not bone by bone: each present part takes 4 * length floats of
// its stream. With present 7, sources 1 and length 10, scale starts at the constant cursor,
// rotation at the animated cursor and translation 40 floats after rotation.
Blocks Locate(uint32_t present, uint32_t sources, uint32_t length, const float* animated, const float* constants,
              const RunCursors& at) {
  const float* cursor[2] = {animated ? animated + at.animated : nullptr,
                            constants ? constants + at.constant : nullptr};
  Blocks b{nullptr, nullptr, nullptr};
  const float** part[3] = {&b.scale, &b.rotation, &b.translation};
  for (uint32_t k = 0; k < 3; ++k) {
    if (!(present & (1u << k))) continue;
    int stream = (sources >> k) & 1;
    *part[k] = cursor[stream];
    // A null stream stays null rather than having an offset added to it.
    if (cursor[stream]) cursor[stream] += 4 * length;
  }
  return b;
}

void WriteRecord(RunOutput kind, uint32_t present, const Blocks& b, uint32_t i, float* out) {
  const float* s = (present & 1) ? b.scale + 4 * i : kScaleDefault;
  const float* r = (present & 2) ? b.rotation + 4 * i : kRotationDefault;
  const float* t = (present & 4) ? b.translation + 4 * i : kTranslationDefault;
  if (kind == RunOutput::kTransforms) {
    std::memcpy(out, s, 16);
    std::memcpy(out + 4, r, 16);
    std::memcpy(out + 8, t, 16);
    return;
  }
  // The four values with the rotation bit set each have their own routine; 0, 1, 4 and 5 drop to
  // the diagonal below, and 0 gives the identity.
  switch (present) {
    case 2: QvglCore::QuatToMatrix(r, out); return;
    case 3: QvglCore::ScaleQuatToMatrix(s, r, out); return;
    case 6: QvglCore::QuatTransToMatrix(r, t, out); return;
    case 7: QvglCore::ScaleQuatTransToMatrix(s, r, t, out); return;
    default: break;
  }
  // No rotation: a diagonal of the scale (or one) with the translation (or none) in the last row.
  std::memset(out, 0, 64);
  out[0] = (present & 1) ? s[0] : 1.0f;
  out[5] = (present & 1) ? s[1] : 1.0f;
  out[10] = (present & 1) ? s[2] : 1.0f;
  out[15] = 1.0f;
  if (present & 4) {
    out[12] = t[0];
    out[13] = t[1];
    out[14] = t[2];
  }
}

}  // namespace

// Must advance by exactly what Locate hands out, or every later run would read from the wrong
// place. Records grow even when no part is present, since such a run still outputs defaults.
void PoseRuns::SkipRun(uint32_t present, uint32_t sources, uint32_t length, RunCursors* at) {
  for (uint32_t k = 0; k < 3; ++k) {
    if (!(present & (1u << k))) continue;
    if ((sources >> k) & 1) at->constant += 4 * length;
    else at->animated += 4 * length;
  }
  at->records += length;
}

void PoseRuns::DecodeRun(RunOutput kind, uint32_t present, uint32_t sources, uint32_t length, const float* animated,
                         const float* constants, RunCursors* at, float* out) {
  // Blocks are located first because SkipRun moves the same cursors on.
  Blocks b = Locate(present, sources, length, animated, constants, *at);
  for (uint32_t i = 0; i < length; ++i) WriteRecord(kind, present, b, i, out + RecordFloats(kind) * i);
  SkipRun(present, sources, length, at);
}

// Takes the full run length because the block spacing depends on it, not on count. The cursors are
// left alone, so several ranges of one run can be decoded from the same start; runOut is the run's
// record 0.
void PoseRuns::DecodeSubRange(RunOutput kind, uint32_t present, uint32_t sources, uint32_t firstElement,
                              uint32_t count, uint32_t length, const float* animated, const float* constants,
                              const RunCursors& at, float* runOut) {
  Blocks b = Locate(present, sources, length, animated, constants, at);
  for (uint32_t i = firstElement; i < firstElement + count && i < length; ++i)
    WriteRecord(kind, present, b, i, runOut + RecordFloats(kind) * i);
}

int32_t PoseRuns::Measure(const PoseDofMap& map, RunCursors* end) {
  RunCursors at;
  for (uint32_t j = 0; j < map.RunCount(); ++j) {
    uint16_t code = map.RunCode(j);
    // Code 185 is length 2, present 7, sources 1: it adds 8 constant floats, 16 animated floats
    // and 2 records.
    SkipRun((code >> 3) & 7, code & 7, code >> 6, &at);
  }
  // Leftover floats in a stream are accepted; on failure end is not written.
  if (at.animated > map.DofCount() || at.constant > map.ConstantCount()) return kPoseDamaged;
  *end = at;
  return 1;
}

int32_t PoseRuns::Walk(RunOutput kind, const PoseDofMap& map, const float* pose, const DofMask* mask, float* out,
                       uint32_t outRecords, RunCursors* end) {
  RunCursors total;
  if (!map.Valid() || Measure(map, &total) != 1 || total.records > outRecords) return kPoseDamaged;
  // A null pose is fine when the runs take nothing from it, as when every part is constant.
  if (pose == nullptr && total.animated > 0) return kPoseDamaged;
  const float* constants = reinterpret_cast<const float*>(map.Constants());
  // The constants of a linked image are 4-aligned; they are read as floats in place.
  uint32_t first = 0, count = 0;
  if (mask != nullptr) mask->GetList(4, &first, &count);
  // next is kept across runs, so the mask entries are gone through once alongside the runs.
  uint32_t next = first, last = first + count;
  RunCursors at;
  for (uint32_t j = 0; j < map.RunCount(); ++j) {
    uint16_t code = map.RunCode(j);
    uint32_t present = (code >> 3) & 7, sources = code & 7, length = code >> 6;
    float* runOut = out + RecordFloats(kind) * at.records;
    if (mask == nullptr) {
      DecodeRun(kind, present, sources, length, pose, constants, &at, runOut);
      continue;
    }
    for (; next < last; ++next) {
      DofMask::Run r = mask->GetRun(next);
      // The entry stays pending for its own run. This relies on the sort order: one naming an
      // earlier run would never match and would hold back all after it.
      if (r.first != j) break;
      if (static_cast<uint32_t>(r.low) + r.count > length) continue;
      DecodeSubRange(kind, present, sources, r.low, r.count, length, pose, constants, at, runOut);
    }
    // Needed even for runs with nothing selected, and only after the last range, since those share
    // the run's starting cursors.
    SkipRun(present, sources, length, &at);
  }
  if (end) *end = at;
  return 1;
}

int32_t PoseRuns::ToTransforms(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords,
                               RunCursors* end) {
  return Walk(RunOutput::kTransforms, map, pose, nullptr, out, outRecords, end);
}

int32_t PoseRuns::ToMatrices(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords,
                             RunCursors* end) {
  return Walk(RunOutput::kMatrices, map, pose, nullptr, out, outRecords, end);
}

int32_t PoseRuns::ToTransformsMasked(const PoseDofMap& map, const float* pose, const DofMask& mask, float* out,
                                     uint32_t outRecords, RunCursors* end) {
  return Walk(RunOutput::kTransforms, map, pose, &mask, out, outRecords, end);
}

int32_t PoseRuns::ToMatricesMasked(const PoseDofMap& map, const float* pose, const DofMask& mask, float* out,
                                   uint32_t outRecords, RunCursors* end) {
  return Walk(RunOutput::kMatrices, map, pose, &mask, out, outRecords, end);
}

int32_t Pose::ToTransforms(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords) {
  return PoseRuns::ToTransforms(map, pose, out, outRecords);
}

int32_t Pose::ToTransformsMasked(const PoseDofMap& map, const float* pose, const DofMask& mask, float* out,
                                 uint32_t outRecords) {
  return PoseRuns::ToTransformsMasked(map, pose, mask, out, outRecords);
}

// A null mask decodes every record.
int32_t Pose::ToMatrices(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords,
                         const DofMask* mask) {
  return mask ? PoseRuns::ToMatricesMasked(map, pose, *mask, out, outRecords)
              : PoseRuns::ToMatrices(map, pose, out, outRecords);
}

}  // namespace QvglAnim
