/*
 * Turns points into screen vertices in two stages. The setters and projection functions fill one
 * shared state; PA_run then drops the steps whose pointers are missing, looks up a kernel and a
 * post pass, and caches that choice. The kernel goes over the vertices first, and the post pass
 * reads the finished destination elements to compute outcodes and write repeated copies. The
 * single-point and helper functions reuse the same transform, the helpers by swapping the state
 * temporarily.
 */
#include "platform/math/pointarray.h"

#include <cstring>

namespace {

struct Viewport {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  float sx = 1.0f, sy = 1.0f, ox = 0.0f, oy = 0.0f;
  float nearZ = 1.0f, farZ = 2.0f, zs = 1.0f;
  float invNear = 1.0f, invFar = 0.5f;
  float depthLimit = 1.0f;
  bool changed = true;
  float sinX = 0.0f, cosX = 1.0f, sinY = 0.0f, cosY = 1.0f;
};

// How a kernel treats a vertex: which steps it runs and whether the division is guarded.
struct Kernel {
  // False for the table entries with no rotate, translate or project step; PA_run then leaves the
  // destination to the post pass alone.
  bool present;
  bool rotate, translate, project, keep;
  bool fast;  // the processor-specific form: divides by z without a test
};

// The pointers are borrowed, not copied: what they refer to must stay alive until the last run
// that uses it, and changes to it show up in the next run.
struct State {
  const Vec3* translation = nullptr;
  const Mat33* rotation = nullptr;
  uint8_t* outcodes = nullptr;
  uint32_t srcStride = PA_DEFAULTSRCSTRIDE;
  uint32_t dstStride = PA_DEFAULTDSTSTRIDE;
  const uint32_t* copyCounts = nullptr;
  void* copyDest = nullptr;
  uint8_t* copyOutcodes = nullptr;
  const uint32_t* indices = nullptr;
  Vec3* viewOut = nullptr;

  Viewport vp;

  bool cacheValid = false;
  // The mode after unusable steps were removed, not the one requested. A request that lost steps
  // therefore misses the cache and is checked again, so a setter given a non-null pointer need not
  // clear it.
  uint32_t cachedMode = 0;
  Kernel kernel{};
  int post = 0;
  bool forceX87 = false;

  uint8_t andCode = 255;
  uint8_t orCode = 0;
};

State g;

// Index = mode & 31. Rotating kernels without keep are the processor-specific (fast) form.
constexpr Kernel kKernels[32] = {
    {false, false, false, false, false, false}, {false, false, false, false, false, false},
    {true, true, false, false, false, true},    {true, true, false, false, false, true},
    {true, false, true, false, false, false},   {true, false, true, false, false, false},
    {true, true, true, false, false, true},     {true, true, true, false, false, true},
    {true, false, false, true, false, false},   {true, false, false, true, false, false},
    {true, true, false, true, false, true},     {true, true, false, true, false, true},
    {true, false, true, true, false, false},    {true, false, true, true, false, false},
    {true, true, true, true, false, true},      {true, true, true, true, false, true},
    {false, false, false, false, false, false}, {false, false, false, false, false, false},
    {true, true, false, false, false, true},    {true, true, false, false, false, true},
    {true, false, true, false, false, false},   {true, false, true, false, false, false},
    {true, true, true, false, false, true},     {true, true, true, false, false, true},
    {true, false, false, true, true, false},    {true, false, false, true, true, false},
    {true, true, false, true, true, false},     {true, true, false, true, true, false},
    {true, false, true, true, true, false},     {true, false, true, true, true, false},
    {true, true, true, true, true, false},      {true, true, true, true, true, false},
};

// Post passes: 2 outcodes, 3 outcodes (indexed), 4 copy, 6 outcodes and copy; others none.
constexpr int kPostPasses[8] = {0, 0, 2, 3, 4, 0, 6, 0};

inline int32_t bitsOf(float f) {
  int32_t i;
  memcpy(&i, &f, sizeof i);
  return i;
}

// Copying bytes keeps the load valid for strides that leave the floats unaligned.
inline Vec3 loadVec3(const uint8_t* p) {
  Vec3 v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The outcode of a destination vertex {x, y, z, w}. Screen and depth limits are not negative, so
// comparing the bit patterns as signed integers orders the values.
uint8_t outcodeOf(const float* v) {
  const Viewport& vp = g.vp;
  int32_t x = bitsOf(v[0]), y = bitsOf(v[1]), z = bitsOf(v[2]), w = bitsOf(v[3]);
  uint8_t code = 0;
  if (x < bitsOf(vp.left)) code |= PA_OUT_LEFT;
  if (x > bitsOf(vp.right)) code |= PA_OUT_RIGHT;
  if (y < bitsOf(vp.top)) code |= PA_OUT_TOP;
  if (y > bitsOf(vp.bottom)) code |= PA_OUT_BOTTOM;
  if (w < 0) {
    // Behind the viewer the screen position is mirrored: every screen test flips and it is "near".
    code ^= 0x3D;
  } else {
    // w is 1/z, so a larger w means a closer point: with near at 1, z = 0.5 gives w = 2 > 1 and is
    // coded near.
    if (w > bitsOf(vp.invNear)) code |= PA_OUT_NEAR;
    if (z >= bitsOf(vp.depthLimit)) code |= PA_OUT_FAR;
  }
  return code;
}

void transformOne(const Kernel& k, const uint8_t* srcElem, uint8_t* dstElem, Vec3* viewOut) {
  Vec3 v = loadVec3(srcElem);
  // Points are row vectors, so each result component uses a matrix column. The result is built in
  // r because all three sums need the unrotated v.
  if (k.rotate) {
    const float* m = g.rotation->m;
    Vec3 r;
    r.x = v.x * m[0] + v.y * m[3] + v.z * m[6];
    r.y = v.x * m[1] + v.y * m[4] + v.z * m[7];
    r.z = v.x * m[2] + v.y * m[5] + v.z * m[8];
    v = r;
  }
  if (k.translate) {
    v.x = v.x + g.translation->x;
    v.y = v.y + g.translation->y;
    v.z = v.z + g.translation->z;
  }
  if (!k.project) {
    // Only 12 bytes are written, so a later outcode pass takes w from whatever the destination
    // already held.
    memcpy(dstElem, &v, sizeof v);
    return;
  }
  const Viewport& vp = g.vp;
  float w;
  // Compares the bit pattern, so only +0 gets the substitute value.
  if (!k.fast && bitsOf(v.z) == 0)
    w = k.translate ? 10000.0f : 100000.0f;
  else
    w = 1.0f / v.z;
  float out[4];
  out[0] = w * v.x * vp.sx + vp.ox;
  // Screen y grows downwards, hence the subtraction: with oy = sy = 239.5, the point (2, 2, 2) has
  // w = 0.5 and lands at y = 0.
  out[1] = vp.oy - w * v.y * vp.sy;
  // Depth is linear in z, 0 at near and 1 at far: with near 1 and far 101, z = 2 gives 0.01.
  out[2] = (v.z - vp.nearZ) * vp.zs;
  out[3] = w;
  memcpy(dstElem, out, sizeof out);
  if (k.keep && viewOut) *viewOut = v;
}

void runKernel(const Kernel& k, bool indexed, int n, const uint8_t* src, uint8_t* dst) {
  for (int i = 0; i < n; ++i) {
    // An index selects the source, destination and view element alike, so results stay at the
    // vertex's own position and unlisted vertices are untouched.
    uint32_t e = indexed ? g.indices[i] : static_cast<uint32_t>(i);
    Vec3* view = k.keep ? &g.viewOut[e] : nullptr;
    transformOne(k, src + static_cast<size_t>(e) * g.srcStride, dst + static_cast<size_t>(e) * g.dstStride,
                 view);
  }
}

void runPost(int post, int n, uint8_t* dst) {
  bool codes = post == 2 || post == 3 || post == 6;
  bool copy = post == 4 || post == 6;
  bool indexed = post == 3;
  if (codes) {
    // Starting values that leave AND and OR unaffected. A copy-only pass skips this and keeps the
    // results of the earlier outcode run.
    g.andCode = 255;
    g.orCode = 0;
  }
  uint8_t* copyOut = static_cast<uint8_t*>(g.copyDest);
  uint8_t* copyCodes = g.copyOutcodes;
  for (int i = 0; i < n; ++i) {
    uint32_t e = indexed ? g.indices[i] : static_cast<uint32_t>(i);
    uint8_t* elem = dst + static_cast<size_t>(e) * g.dstStride;
    uint8_t code = 0;
    if (codes) {
      float v[4];
      memcpy(v, elem, sizeof v);
      code = outcodeOf(v);
      g.outcodes[e] = code;
      g.andCode &= code;
      g.orCode |= code;
    }
    if (copy) {
      // Copies are packed one after another, so the buffer needs room for the sum of the counts:
      // 2, 0, 3 writes five elements, and the vertex with 0 is left out.
      for (uint32_t c = g.copyCounts[i]; c > 0; --c) {
        memcpy(copyOut, elem, 16);
        copyOut += g.dstStride;
        if (codes) *copyCodes++ = code;
      }
    }
  }
}

// Called when a pointer becomes null, because the cached mode may still contain the step that
// would dereference it.
void forget() { g.cacheValid = false; }

}  // namespace

const Vec3* PA_settranslation(const Vec3* translation) {
  const Vec3* old = g.translation;
  g.translation = translation;
  if (!translation) forget();
  return old;
}

const Mat33* PA_setrotation(const Mat33* rotation) {
  const Mat33* old = g.rotation;
  g.rotation = rotation;
  if (!rotation) forget();
  return old;
}

uint8_t* PA_setoutcodes(uint8_t* outcodes) {
  uint8_t* old = g.outcodes;
  g.outcodes = outcodes;
  if (!outcodes) forget();
  return old;
}

// Zero selects the default. Strides are read during the run and do not affect the choice of
// kernel, so the cache stays valid.
uint32_t PA_setsrcstride(uint32_t stride) {
  uint32_t old = g.srcStride;
  g.srcStride = stride ? stride : PA_DEFAULTSRCSTRIDE;
  return old;
}

uint32_t PA_setdststride(uint32_t stride) {
  uint32_t old = g.dstStride;
  g.dstStride = stride ? stride : PA_DEFAULTDSTSTRIDE;
  return old;
}

const uint32_t* PA_setcopycounts(const uint32_t* counts) {
  const uint32_t* old = g.copyCounts;
  g.copyCounts = counts;
  if (!counts) forget();
  return old;
}

void* PA_setcopydest(void* dest) {
  void* old = g.copyDest;
  g.copyDest = dest;
  if (!dest) forget();
  return old;
}

uint8_t* PA_setcopyoutcodes(uint8_t* outcodes) {
  uint8_t* old = g.copyOutcodes;
  g.copyOutcodes = outcodes;
  if (!outcodes) forget();
  return old;
}

const uint32_t* PA_setindices(const uint32_t* indices) {
  const uint32_t* old = g.indices;
  g.indices = indices;
  if (!indices) forget();
  return old;
}

Vec3* PA_setviewout(Vec3* viewOut) {
  Vec3* old = g.viewOut;
  g.viewOut = viewOut;
  if (!viewOut) forget();
  return old;
}

uint32_t PA_run(uint32_t mode, int n, const void* src, void* dst) {
  if (!g.cacheValid || mode != g.cachedMode) {
    if (!g.translation) mode &= ~PA_TRANSLATE;
    if (!g.rotation) mode &= ~PA_ROTATE;
    if (!g.outcodes) mode &= ~PA_OUTCODES;
    // Keeping camera-space points needs somewhere to put them.
    if (!g.viewOut) mode &= ~PA_KEEPVIEW;
    if (!g.copyCounts || !g.copyDest) mode &= ~PA_COPY;
    // Must follow the outcode check above: once outcodes are dropped, copying no longer needs a
    // place for their copies.
    if ((mode & PA_OUTCODES) && (mode & PA_COPY) && !g.copyOutcodes) mode &= ~PA_COPY;
    if ((mode & PA_INDEXED) && (mode & PA_COPY)) mode &= ~PA_COPY;
    if (!g.indices) mode &= ~PA_INDEXED;
    g.kernel = kKernels[mode & 31];
    // The shift brings outcodes to 2 and copy to 4, and the indexed bit adds 1: outcodes with
    // indices give 3, outcodes with copy give 6.
    g.post = (mode & (PA_OUTCODES | PA_COPY)) ? kPostPasses[((mode >> 15) & 7) | (mode & 1)] : 0;
    g.cachedMode = mode;
    g.cacheValid = true;
    g.forceX87 = (mode & PA_FORCEX87) != 0;
  } else {
    mode = g.cachedMode;
  }
  if (n < 1 || !src || !dst) return 0;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  // Every processor form gives the same single-precision results here, so force-x87 changes nothing.
  if (g.kernel.present) runKernel(g.kernel, (mode & PA_INDEXED) != 0, n, s, d);
  if (g.post) runPost(g.post, n, d);
  return mode;
}

// A non-zero result means that all coded vertices share an outside bit, so they lie beyond the
// same limit.
uint8_t PA_alloutside() { return g.andCode; }
// Zero means that no coded vertex was outside any limit.
uint8_t PA_anyoutside() { return g.orCode; }

// Sets only the limits used for outcodes; the projection's scale, centre and depth range stay as
// they were.
void PA_setviewport(int x, int y, int width, int height, float invNear, float invFar) {
  Viewport& vp = g.vp;
  vp.left = static_cast<float>(x);
  vp.top = static_cast<float>(y);
  vp.right = static_cast<float>(x + width);
  vp.bottom = static_cast<float>(y + height);
  vp.depthLimit = 1.0f;
  vp.invNear = invNear;
  vp.invFar = invFar;
}

// nearZ must not be zero, farZ must differ from nearZ, and neither half-angle may have a zero
// sine, since all of these end up in divisors.
void PA_setprojection(int x, int y, int width, int height, float nearZ, float farZ, float halfAngleX,
                      float halfAngleY) {
  PA_setviewport(x, y, width, height, 1.0f / nearZ, 1.0f / farZ);
  Viewport& vp = g.vp;
  vp.nearZ = nearZ;
  vp.farZ = farZ;
  // The half pixel puts the centre midway between the first and last pixel: width 640 at x = 0
  // gives 319.5, the middle of 0 to 639.
  vp.ox = static_cast<float>((width >> 1) + x) - 0.5f;
  vp.oy = static_cast<float>((height >> 1) + y) - 0.5f;
  vp.sinX = MATH_sin(halfAngleX);
  vp.cosX = MATH_cos(halfAngleX);
  vp.sinY = MATH_sin(halfAngleY);
  vp.cosY = MATH_cos(halfAngleY);
  // Half the pixel span times the cotangent of the half-angle: 640 wide at 0.125 turns (45
  // degrees) gives 319.5.
  vp.sx = static_cast<float>(width - 1) * vp.cosX / (2.0f * vp.sinX);
  vp.sy = static_cast<float>(height - 1) * vp.cosY / (2.0f * vp.sinY);
  vp.zs = 1.0f / (farZ - nearZ);
  vp.changed = true;
}

void PA_setprojectionfov(int x, int y, int width, int height, float nearZ, float farZ, float halfAngleX) {
  // Solves tan(halfAngleY) = height / width * tan(halfAngleX) without dividing: 640 by 480 at
  // 0.125 turns gives about 0.102.
  float halfAngleY = MATH_atan2(static_cast<float>(height) * MATH_sin(halfAngleX),
                                static_cast<float>(width) * MATH_cos(halfAngleX));
  PA_setprojection(x, y, width, height, nearZ, farZ, halfAngleX, halfAngleY);
}

void PA_project1(const Vec3* point, float* x, float* y, float* z, float* w, uint8_t* outcode) {
  // Projection alone with the guarded division: the point must already be in camera space, as the
  // current rotation and translation are not applied.
  const Kernel k{true, false, false, true, false, false};
  uint8_t src[12];
  memcpy(src, point, sizeof src);
  float out[4];
  transformOne(k, src, reinterpret_cast<uint8_t*>(out), nullptr);
  if (x) *x = out[0];
  if (y) *y = out[1];
  if (z) *z = out[2];
  if (w) *w = out[3];
  if (outcode) *outcode = outcodeOf(out);
}

// Inverts the projection for w = 1, so sx and sy of the viewport must not be zero: with ox = sx =
// 319.5, screen x 639 gives 1.
void PA_unproject(float sx, float sy, Vec3* out) {
  out->x = (sx - g.vp.ox) / g.vp.sx;
  out->y = (g.vp.oy - sy) / g.vp.sy;
  out->z = 1.0f;
}

void PA_rotatepoints(int n, const void* src, const Mat33* matrix, void* dst) {
  State saved = g;
  g.rotation = matrix;
  g.dstStride = 12;
  // Forces PA_run to check the swapped pointers, so a null matrix drops the step instead of being
  // read; nothing is then written.
  g.cacheValid = false;
  PA_run(PA_ROTATE, n, src, dst);
  g = saved;
}

void PA_transformpoints(int n, const void* src, const Mat33* matrix, const Vec3* translation, void* dst,
                        uint32_t dstStride) {
  // Saves the cached kernel along with the settings, so restoring it brings back a matching pair.
  // The source stride and any index array are not replaced, but this mode ignores the indices.
  State saved = g;
  g.rotation = matrix;
  g.translation = translation;
  g.dstStride = dstStride ? dstStride : PA_DEFAULTDSTSTRIDE;
  g.cacheValid = false;
  PA_run(PA_ROTATE | PA_TRANSLATE, n, src, dst);
  g = saved;
}
