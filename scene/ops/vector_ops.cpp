#include "scene/ops/vector_ops.h"

#include "animation/sequence_bank.h"

float Vec3::Length() const { return MATH_sqrt(x * x + y * y + z * z); }

void Vec3::SetLength(float length) {
  const float current = Length();
  // A zero vector has no direction to keep: dividing by its length would fill it with infinities.
  if (current == 0.0f) return;
  const float factor = length / current;
  x *= factor;
  y *= factor;
  z *= factor;
}

Vec3& Vec3::DivideBy(float d) {
  // One reciprocal for the three components; a zero divisor of either sign gives the zero vector.
  const float factor = d == 0.0f ? 0.0f : 1.0f / d;
  x *= factor;
  y *= factor;
  z *= factor;
  return *this;
}

float MATH_distXZ(const Vec3* a, const Vec3* b) {
  const float dx = a->x - b->x;
  const float dz = a->z - b->z;
  return MATH_sqrt(dx * dx + dz * dz);
}

Vec3* VEC3_scale(Vec3* destination, const Vec3* source, float s) {
  const Vec3 v = *source;
  destination->x = s * v.x;
  destination->y = s * v.y;
  destination->z = s * v.z;
  return destination;
}

bool Animation::SequenceBank::FindHandle(const SequenceBank* bank, Sequence** handle, const char* name) {
  // The match goes on without its bank when the bank did not load: no bank finds nothing.
  Sequence* found = bank != nullptr ? bank->FindByName(name) : nullptr;
  if (handle != nullptr) *handle = found;
  return found != nullptr;
}
