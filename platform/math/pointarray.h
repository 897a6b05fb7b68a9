// Point-array transform pipeline: rotates, translates and projects arrays of points on the processor,
// keeps camera-space copies, computes clip outcodes and expands vertices by per-vertex copy counts.
//
// A source element starts with three floats (x, y, z); a destination element receives four floats
// (screen x, screen y, depth, 1/z when projecting; x, y, z with the fourth float untouched otherwise).
// Settings (pointers, strides, viewport) live in one global state set by the setters below; each setter
// returns the previous value. The pipeline is not thread-safe: one thread uses it at a time.
//
// The rotating kernels come in two forms with different handling of a point at depth 0: the fast form
// divides without a test (giving an infinite 1/z), the general form substitutes 100000 (10000 when a
// translation is applied). Which form runs for which mode is fixed by the kernel table in pointarray.cpp.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

// Mode bits of PA_run.
enum : uint32_t {
  PA_INDEXED = 0x1,
  PA_ROTATE = 0x2,
  PA_TRANSLATE = 0x4,
  PA_PROJECT = 0x8,
  PA_KEEPVIEW = 0x10,
  PA_OUTCODES = 0x10000,
  PA_COPY = 0x20000,
  PA_FORCEX87 = 0x10000000,
};

// Outcode bits (one byte per vertex).
enum : uint8_t {
  PA_OUT_NEAR = 0x01,
  PA_OUT_FAR = 0x02,
  PA_OUT_TOP = 0x04,
  PA_OUT_BOTTOM = 0x08,
  PA_OUT_LEFT = 0x10,
  PA_OUT_RIGHT = 0x20,
};

constexpr uint32_t PA_DEFAULTSRCSTRIDE = 12;
constexpr uint32_t PA_DEFAULTDSTSTRIDE = 32;

const Vec3* PA_settranslation(const Vec3* translation);
const Mat33* PA_setrotation(const Mat33* rotation);
uint8_t* PA_setoutcodes(uint8_t* outcodes);
uint32_t PA_setsrcstride(uint32_t stride);
uint32_t PA_setdststride(uint32_t stride);
const uint32_t* PA_setcopycounts(const uint32_t* counts);
void* PA_setcopydest(void* dest);
uint8_t* PA_setcopyoutcodes(uint8_t* outcodes);
const uint32_t* PA_setindices(const uint32_t* indices);
Vec3* PA_setviewout(Vec3* viewOut);

// Runs the steps of mode over n vertices. Returns the mode actually used (steps whose settings are
// missing are dropped), or 0 when n < 1 or a pointer is null (the adjusted mode is still cached).
uint32_t PA_run(uint32_t mode, int n, const void* src, void* dst);

// AND and OR of every outcode computed by the last run with outcodes (255 and 0 before any).
uint8_t PA_alloutside();
uint8_t PA_anyoutside();

void PA_setviewport(int x, int y, int width, int height, float invNear, float invFar);
// Perspective set-up; the half-angles are in turns.
void PA_setprojection(int x, int y, int width, int height, float nearZ, float farZ, float halfAngleX,
                      float halfAngleY);
// As PA_setprojection with the vertical half-angle following from the aspect ratio.
void PA_setprojectionfov(int x, int y, int width, int height, float nearZ, float farZ, float halfAngleX);

// Projects one point; any output pointer may be null. The outcode is computed only when asked for.
void PA_project1(const Vec3* point, float* x, float* y, float* z, float* w, uint8_t* outcode);
// Turns a screen position back into a camera-space direction at depth 1.
void PA_unproject(float sx, float sy, Vec3* out);
// dst (stride 12) = src x matrix for n points; the global settings are left as they were.
void PA_rotatepoints(int n, const void* src, const Mat33* matrix, void* dst);
// dst (stride dstStride) = src x matrix + translation for n points; the settings are left as they were.
void PA_transformpoints(int n, const void* src, const Mat33* matrix, const Vec3* translation, void* dst,
                        uint32_t dstStride);
