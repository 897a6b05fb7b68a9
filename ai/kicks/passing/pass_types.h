// The pass-type table: the eighteen receiver windows the pass evaluator tries. A row is a band of
// distances from the kick point and a cone round the aim that widens or narrows linearly with the
// distance, the two weights that turn a receiver's distance and angle into a cost, and the flag that
// makes the cost prefer far receivers. Built at the engine's initialisation, freed at its reset, never
// changed in between. Game thread only.
#pragma once

#include <cstdint>

struct PassTypeRow {
  float minimum;         // a receiver must be strictly farther
  float maximum;         // and strictly nearer than this x the range factor
  float nearHalfAngle;   // turns, at the minimum
  float farHalfAngle;    // turns, at the maximum
  float distanceWeight;  // cost per unit of distance
  float angleWeight;     // see PassEvaluator::AngleCostPerTurn
  uint8_t longPass;      // the distance term becomes 4800 - distance x weight
};

constexpr int32_t PASS_TYPE_ROWS = 18;

class PassTypeTable {
 public:
  static void Init();
  static void Release();
  // Row 0..17; null outside, or before Init.
  static const PassTypeRow* Row(int32_t index);
};
