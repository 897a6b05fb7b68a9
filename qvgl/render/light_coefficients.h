// The light arriving at a surface as a quadratic function of its unit normal n = (x, y, z), one per
// colour channel: constant + xx x² + yy y² + zz z² + xy x y + xz x z + yz y z + x x + y y + z z. The
// scene's lighting hands the ten coefficients to render methods as shader constants; here they are
// cleared, scaled by a coloured intensity, and re-expressed after a change of axes.
#pragma once

#include <cstdint>

class LightCoefficients {
 public:
  enum : int { kConstant, kXX, kYY, kZZ, kXY, kXZ, kYZ, kX, kY, kZ, kCount };

  // Each coefficient: red, green, blue, alpha.
  float c[kCount][4];

  void Clear();
  // Every channel scaled by intensity x that channel of the ARGB colour / 255.
  void Scale(float intensity, uint32_t argb);
  // The same light seen in axes whose directions are the rows of the upper 3x3 of a row-vector 4x4
  // matrix: a normal n' in the new axes is n' = n R^T, so the value at n' equals the old value at n.
  void Rotate(const float matrix[16]);
};
