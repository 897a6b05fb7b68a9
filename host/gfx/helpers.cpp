/*
 * Builds 4x4 matrices for row vectors, with translation in the fourth row, and copies rectangles
 * of pixels from memory into a surface. Each matrix function fills the caller's matrix and returns
 * the same pointer, so calls can be nested. The surface loader settles both rectangles, rejects
 * format pairs it can't handle, locks the target area, then copies or converts it row by row and
 * unlocks.
 */
#include "host/gfx/helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/gfx/formats.h"

namespace host::gfx {

Matrix* MatrixIdentity(Matrix* out) {
  memset(out, 0, sizeof(*out));
  out->m[0][0] = out->m[1][1] = out->m[2][2] = out->m[3][3] = 1.0f;
  return out;
}

Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  // The product is built in a local because out may be a or b, whose elements are still needed by
  // later sums.
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
  *out = r;
  return out;
}

Matrix* MatrixTranspose(Matrix* out, const Matrix* m) {
  Matrix r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m->m[j][i];
  *out = r;
  return out;
}

Matrix* MatrixPerspectiveFovRH(Matrix* out, float fovy, float aspect, float zn, float zf) {
  memset(out, 0, sizeof(*out));
  const float y = 1.0f / std::tan(fovy * 0.5f);
  out->m[0][0] = y / aspect;
  out->m[1][1] = y;
  // With zn = 1 and zf = 101, m22 and m32 are both -1.01. A point at z = -1 gets depth 0, and one
  // at z = -101 gets 101, which divided by w = 101 is 1. zn and zf must differ.
  out->m[2][2] = zf / (zn - zf);
  out->m[2][3] = -1.0f;
  out->m[3][2] = zn * zf / (zn - zf);
  return out;
}

Matrix* MatrixOrthoRH(Matrix* out, float w, float h, float zn, float zf) {
  MatrixIdentity(out);
  out->m[0][0] = 2.0f / w;
  out->m[1][1] = 2.0f / h;
  out->m[2][2] = 1.0f / (zn - zf);
  out->m[3][2] = zn / (zn - zf);
  return out;
}

Matrix* MatrixOrthoOffCenterRH(Matrix* out, float l, float r, float b, float t, float zn, float zf) {
  MatrixIdentity(out);
  out->m[0][0] = 2.0f / (r - l);
  out->m[1][1] = 2.0f / (t - b);
  out->m[2][2] = 1.0f / (zn - zf);
  // For l = 0 and r = 640 the scale is 1/320 and this offset is -1, so x = 0 lands on -1 and x =
  // 640 on 1.
  out->m[3][0] = (l + r) / (l - r);
  out->m[3][1] = (t + b) / (b - t);
  out->m[3][2] = zn / (zn - zf);
  return out;
}

Result LoadSurfaceFromMemory(Surface* dest, const PaletteEntry*, const Rect* destRect, const void* source,
                             Format sourceFormat, uint32_t sourcePitch, const PaletteEntry* sourcePalette,
                             const Rect* sourceRect, uint32_t filter, uint32_t) {
  if (!dest || !source || filter != FILTER_NONE) return ERR_INVALIDCALL;
  SurfaceDesc desc;
  if (failed(dest->GetDesc(&desc))) return ERR_INVALIDCALL;
  Rect d = destRect ? *destRect : Rect{0, 0, static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height)};
  // Without a source rectangle, an area of the destination's size is read from the source's
  // origin.
  Rect s = sourceRect ? *sourceRect : Rect{0, 0, d.right - d.left, d.bottom - d.top};
  if (d.left < 0 || d.top < 0 || d.right > static_cast<int32_t>(desc.Width) ||
      d.bottom > static_cast<int32_t>(desc.Height) || d.left >= d.right || d.top >= d.bottom || s.left < 0 ||
      s.top < 0 || s.left >= s.right || s.top >= s.bottom)
    return ERR_INVALIDCALL;
  // Nothing is stretched: a 64x64 destination and a 32x128 source give a 32x64 copy.
  const uint32_t w = static_cast<uint32_t>(std::min(d.right - d.left, s.right - s.left));
  const uint32_t h = static_cast<uint32_t>(std::min(d.bottom - d.top, s.bottom - s.top));
  const bool sameFormat = sourceFormat == desc.Format;
  if (format_compressed(sourceFormat) || format_compressed(desc.Format)) {
    // Whole blocks only, and no conversion.
    if (!sameFormat || ((d.left | d.top | s.left | s.top) & 3) != 0) return ERR_INVALIDCALL;
  } else if (!sameFormat && (!format_convertible(sourceFormat) || !format_convertible(desc.Format) ||
                             desc.Format == FMT_P8 || desc.Format == FMT_A8P8)) {
    return ERR_INVALIDCALL;
  }
  // Only the row width can be checked. The height of the source is unknown here, so the caller
  // must supply enough rows.
  if (format_pitch(sourceFormat, static_cast<uint32_t>(s.right)) > sourcePitch) return ERR_INVALIDCALL;
  const Rect lockRect = {d.left, d.top, d.left + static_cast<int32_t>(w), d.top + static_cast<int32_t>(h)};
  LockedRect locked;
  Result r = dest->LockRect(&locked, &lockRect, 0);
  if (failed(r)) return r;
  const uint8_t* src = static_cast<const uint8_t*>(source);
  const uint32_t rows = format_rows(sourceFormat, h);
  // Rows are counted as stored: s.top = 8 gives row 8 for a line per row, but row 2 for blocks
  // four lines high.
  const uint32_t srcRow0 = format_rows(sourceFormat, static_cast<uint32_t>(s.top) + 1) - 1;
  if (sameFormat) {
    const uint32_t skip = format_pitch(sourceFormat, static_cast<uint32_t>(s.left));
    const uint32_t bytes = format_pitch(sourceFormat, w);
    for (uint32_t y = 0; y < rows; ++y)
      memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
             src + static_cast<size_t>(srcRow0 + y) * sourcePitch + skip, bytes);
  } else {
    // Conversion goes through one row of 32-bit colour, reused for each line.
    std::vector<uint32_t> row(w);
    const uint32_t skip = format_bits(sourceFormat) / 8 * static_cast<uint32_t>(s.left);
    for (uint32_t y = 0; y < h; ++y) {
      decode_pixels(sourceFormat, src + static_cast<size_t>(s.top + y) * sourcePitch + skip, row.data(), w,
                    sourcePalette);
      encode_pixels(desc.Format, row.data(), static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    w);
    }
  }
  return dest->UnlockRect();
}

}  // namespace host::gfx
