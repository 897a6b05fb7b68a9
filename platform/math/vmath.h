// Single-precision maths on plain records: vectors, homogeneous points, 3x3 and 4x4 matrices with row
// vectors, quaternions, Euler angles, angles in turns, fixed-point trigonometry in binary angle units,
// packed angles, a pair sort and the platform's random generator.
//
// Conventions: inputs first, output last; the output may be the same record as any input. Angles are
// fractions of a turn (1.0 is a full circle). Results are the same on every machine: the trigonometry is
// our own (no libm in the results), and the build uses SSE2 without contraction or fast-math.
#pragma once

#include <cmath>
#include <cstdint>

struct Vec3 {
  float x, y, z;

  // The vector operations the simulation calls, written by the renderer (scene/ops: Length, SetLength,
  // DivideBy) and by the match presentation (presentation/ops: DistanceTo, RotateY); link the library
  // that defines the one you call.
  float Length() const;
  // Scales the vector to the given length; a zero vector has no direction and is left as it is.
  void SetLength(float length);
  // Divides in place by d (by multiplying with 1 / d, computed once); d of 0.0 or -0.0 gives the zero
  // vector. Answers the vector itself.
  Vec3& DivideBy(float d);
  float DistanceTo(const Vec3& other) const;
  // Turns the vector about the vertical axis by turns (a positive quarter takes +z to -x).
  void RotateY(float turns);
};

struct Vec4 {
  float x, y, z, w;
};

// Row-major: element k is row k / 3, column k % 3.
struct Mat33 {
  float m[9];
};

// Row-major with row vectors: a point p transforms as p x M; the translation is in row 3.
struct Mat44 {
  float m[16];
};

struct Quat {
  float x, y, z, w;
};

// 2 pi and its reciprocal, rounded to single precision.
constexpr float MATH_TWOPI = 6.2831854820251465f;
constexpr float MATH_INVTWOPI = 0.15915493667125702f;

// ---------------------------------------------------------------------------------------------------
// Scalars and angles in turns

// The correctly rounded root (one sqrtss), inline: the simulation asks it in its innermost loops.
inline float MATH_sqrt(float x) { return std::sqrt(x); }
float MATH_sin(float t);
float MATH_cos(float t);
float MATH_tan(float t);
void MATH_sincos(const float* t, float* sinOut, float* cosOut);
float MATH_atan2(float y, float x);  // turns, in (-0.5, 0.5]
int MATH_round(float x);             // nearest, ties to even

// ---------------------------------------------------------------------------------------------------
// Fixed point: 16.16 values; binary angles of 65536 (FIX_sin, FIX_cos, FIX_atan2) or 1024 (tables) a turn

int32_t FIX_div(int32_t a, int32_t b);    // b must not be 0
int32_t FIX_div16(int32_t a, int32_t b);  // b must not be 0
int32_t FIX_sintab(int32_t a);
int32_t FIX_costab(int32_t a);
void FIX_sincostab(int32_t a, int32_t* sinOut, int32_t* cosOut);
int32_t FIX_sin(int32_t a);
int32_t FIX_cos(int32_t a);
int32_t FIX_atan2(int32_t y, int32_t x);

// The quarter-wave sine table (257 entries) and the arctangent table (258 entries).
const int32_t* FIX_sinetable();
const int32_t* FIX_atantable();

// ---------------------------------------------------------------------------------------------------
// Vec3

const Vec3* VEC3_add(const Vec3* a, const Vec3* b, Vec3* out);  // returns a + 1
const Vec3* VEC3_sub(const Vec3* a, const Vec3* b, Vec3* out);  // returns a + 1
float VEC3_dot(const Vec3* a, const Vec3* b);
const Vec3* VEC3_cross(const Vec3* a, const Vec3* b, Vec3* out);  // returns a + 1
float VEC3_length(const Vec3* a);
float VEC3_distance(const Vec3* a, const Vec3* b);
void VEC3_normalize(const Vec3* a, Vec3* out);
void VEC3_setlength(const Vec3* a, float s, Vec3* out);
void VEC3_normalcross(const Vec3* a, const Vec3* b, Vec3* out);
float VEC3_angle(const Vec3* a, const Vec3* b);
void VEC3_addarray(int n, const Vec3* a, const Vec3* b, Vec3* out);
void VEC3_subarray(int n, const Vec3* a, const Vec3* b, Vec3* out);
void VEC3_scalearray(int n, const Vec3* a, float s, Vec3* out);
void VEC3_dotarray(int n, const Vec3* a, const Vec3* b, float* out);

// ---------------------------------------------------------------------------------------------------
// Homogeneous Vec4: (x, y, z, w) is the point (x/w, y/w, z/w)

void HVEC_addarray(int n, const Vec4* a, const Vec4* b, Vec4* out);
void HVEC_subarray(int n, const Vec4* a, const Vec4* b, Vec4* out);
void HVEC_scalearray(int n, const Vec4* a, float s, Vec4* out);
void HVEC_cross(const Vec4* a, const Vec4* b, Vec4* out);
void HVEC_normalize(const Vec4* a, Vec4* out);
void HVEC_setlength(const Vec4* a, float s, Vec4* out);
void HVEC_normalcross(const Vec4* a, const Vec4* b, Vec4* out);
float HVEC_dot(const Vec4* a, const Vec4* b);
float HVEC_length(const Vec4* a);
float HVEC_distance(const Vec4* a, const Vec4* b);
float HVEC_angle(const Vec4* a, const Vec4* b);

// ---------------------------------------------------------------------------------------------------
// Mat44

void MAT44_mul(const Mat44* a, const Mat44* b, Mat44* out);
void MAT44_transformvec4(const Vec4* v, const Mat44* m, Vec4* out);
void MAT44_transformpoint(const Vec3* p, const Mat44* m, Vec3* out);
void MAT44_transformpoint4(const Vec3* p, const Mat44* m, Vec4* out);
void MAT44_transformvec4to3(const Vec4* v, const Mat44* m, Vec3* out);
void MAT44_rotatex(const Mat44* m, float t, Mat44* out);
void MAT44_rotatey(const Mat44* m, float t, Mat44* out);
void MAT44_rotatez(const Mat44* m, float t, Mat44* out);
void MAT44_translate(const Mat44* m, const Vec4* v, Mat44* out);
void MAT44_scale(const Mat44* m, const Vec4* v, Mat44* out);
void MAT44_zremap(const Mat44* m, float a, float b, Mat44* out);
void MAT44_transpose(const Mat44* m, Mat44* out);

// ---------------------------------------------------------------------------------------------------
// Mat33, quaternions and Euler angles

void MAT33_mul(const Mat33* a, const Mat33* b, Mat33* out);
void MAT33_rotx(Mat33* out, float t);
void MAT33_roty(Mat33* out, float t);
void MAT33_rotz(Mat33* out, float t);
void MAT33_rotatex(const Mat33* m, float t, Mat33* out);
void MAT33_rotatey(const Mat33* m, float t, Mat33* out);
void MAT33_rotatez(const Mat33* m, float t, Mat33* out);
void MAT33_fromeuler(float x, float y, float z, Mat33* out);
void MAT33_toeuler(const Mat33* m, float* x, float* y, float* z);  // each in [0, 1)
void MAT33_axisangle(const Vec3* axis, float t, Mat33* out);
void MAT33_scalerows(const Mat33* m, const Vec3* v, Mat33* out);
void MAT33_transpose(const Mat33* m, Mat33* out);
uint32_t MAT33_packangles(const Mat33* m, uint32_t* out);
void MAT33_unpackangles(uint32_t packed, Mat33* out);
void QUAT_tomat33(const Quat* q, Mat33* out);
void QUAT_toeuler(const Quat* q, float* x, float* y, float* z);
void MAT33_toquat(const Mat33* m, Quat* out);
void QUAT_fromeuler(float x, float y, float z, Quat* out);

// ---------------------------------------------------------------------------------------------------
// Random generator and sort

uint32_t MATH_rand();
void MATH_srand(uint32_t seed);
uint32_t MATH_getseed();
// The same generator over a state of the caller's, for a sequence of draws that nothing else shares.
struct MathRandState {
  uint32_t w[6];
  uint32_t seed;
};
uint32_t MATH_randfrom(MathRandState* state);
void MATH_seedstate(MathRandState* state, uint32_t seed);

// Sorts the keys into descending order, moving values[i] with keys[i]; returns n.
int SORT_pairsdescending(int n, int32_t* keys, int32_t* values);
