// Root motion: a body's movement over the ground and its facing during an animation, kept apart from
// the skeletal channels as evenly spaced samples of a 2-D ground position and a facing angle.
//
// Record (little-endian): 12-byte animation header, f32 sample rate (samples per time unit), f32 position
// scale, u16 n samples (at least 1), u16 unused, n position samples (two i16), n facing samples (u16,
// 65535 units a turn). Two evaluator kinds read it (facing, position); the animation layer samples it
// directly to predict where an animation leaves a player.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QvglAnim {

class RootAnim {
 public:
  // Checks the sample count and that the samples lie inside room bytes.
  static bool Bind(const void* record, size_t room, RootAnim* out);

  uint32_t Samples() const { return m_n; }
  // Facing at time, as a fraction of a turn, interpolated the short way round.
  float Facing(float time, bool mirror) const;
  // Writes out[0] and out[2]; out[1] is left as it is.
  void Position(float time, bool mirror, float out[3]) const;

  // The same on a record that a linked image holds; false (out untouched) when it is not sound.
  static bool SampleFacing(const void* record, float time, bool mirror, float* out);
  static bool SamplePosition(const void* record, float time, bool mirror, float out[3]);

 private:
  void Select(float time, uint32_t* current, uint32_t* next, float* f) const;

  const uint8_t* m_rec = nullptr;
  float m_rate = 0;
  float m_scale = 0;
  uint32_t m_n = 0;
};

struct RootFacingEval {
  // Parameters: 0 time, 1 animation, 2 mirror, 3 rootFacing (output float).
  static void Evaluate(uint8_t* instance);
};

struct RootPosEval {
  // Parameters: 0 time, 1 animation, 2 mirror, 3 rootPosition (output, three floats).
  static void Evaluate(uint8_t* instance);
};

}  // namespace QvglAnim
