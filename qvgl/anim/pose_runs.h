// Pose channel runs: turning a pose into per-bone transforms (scale, rotation, translation: 12 floats)
// or local matrices (16 floats, rows applied to row vectors).
//
// The pose DOF map's run codes describe runs of consecutive bones whose parts come from the same
// places: bits 0-2 say whether scale, rotation and translation come from the constant stream (set) or
// the pose's animated stream (clear); bits 3-5 which of the three the run has at all; bits 6-15 the
// number of bones. Within one stream a run's blocks come in the order scale, rotation, translation;
// absent parts take the defaults (1, 1, 1, 1), (0, 0, 0, 1), (0, 0, 0, 1).
//
// Every walk first checks the codes against the streams and the output: the animated vectors taken
// must fit the pose, the constant vectors the map's constants, the records the output.
// Game thread only.
#pragma once

#include <cstdint>

#include "qvgl/anim/pose.h"

namespace QvglAnim {

struct RunCursors {
  uint32_t animated = 0;  // floats taken from the pose
  uint32_t constant = 0;  // floats taken from the constants
  uint32_t records = 0;   // records of the runs walked
};

enum class RunOutput { kTransforms, kMatrices };

class PoseRuns {
 public:
  // The cursors after all runs, or kPoseDamaged when the runs do not fit their streams.
  static int32_t Measure(const PoseDofMap& map, RunCursors* end);

  // Decodes every run into outRecords records (transforms or matrices).
  static int32_t ToTransforms(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords,
                              RunCursors* end = nullptr);
  static int32_t ToMatrices(const PoseDofMap& map, const float* pose, float* out, uint32_t outRecords,
                            RunCursors* end = nullptr);
  // Decodes only the parts of runs that list 4 of the mask selects (entries sorted by run number:
  // first = run, low bits = start element, count = elements); other records are left as they are.
  // An entry reaching past its run is passed over.
  static int32_t ToTransformsMasked(const PoseDofMap& map, const float* pose, const DofMask& mask, float* out,
                                    uint32_t outRecords, RunCursors* end = nullptr);
  static int32_t ToMatricesMasked(const PoseDofMap& map, const float* pose, const DofMask& mask, float* out,
                                  uint32_t outRecords, RunCursors* end = nullptr);

  // The three routines of one run. present and sources are the code's two 3-bit fields.
  static void DecodeRun(RunOutput kind, uint32_t present, uint32_t sources, uint32_t length, const float* animated,
                        const float* constants, RunCursors* at, float* out);
  static void DecodeSubRange(RunOutput kind, uint32_t present, uint32_t sources, uint32_t firstElement,
                             uint32_t count, uint32_t length, const float* animated, const float* constants,
                             const RunCursors& at, float* runOut);
  static void SkipRun(uint32_t present, uint32_t sources, uint32_t length, RunCursors* at);

 private:
  static int32_t Walk(RunOutput kind, const PoseDofMap& map, const float* pose, const DofMask* mask, float* out,
                      uint32_t outRecords, RunCursors* end);
};

}  // namespace QvglAnim
