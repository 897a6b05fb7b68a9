// Helpers over the device layer that the renderer uses: matrix products and the right-handed
// projections, and loading a surface from pixels in memory. Outputs come first and may alias inputs.
#pragma once

#include <cstdint>

#include "host/gfx/device.h"

namespace host::gfx {

Matrix* MatrixIdentity(Matrix* out);
// out = a x b.
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
Matrix* MatrixTranspose(Matrix* out, const Matrix* m);
// Right-handed perspective with a vertical field of view in radians and aspect = width / height:
// m00 = cot(fovy / 2) / aspect, m11 = cot(fovy / 2), m22 = zf / (zn - zf), m23 = -1, m32 = zn zf / (zn - zf).
Matrix* MatrixPerspectiveFovRH(Matrix* out, float fovy, float aspect, float zn, float zf);
// Right-handed orthographic projection of a w x h box centred on the axis.
Matrix* MatrixOrthoRH(Matrix* out, float w, float h, float zn, float zf);
// Right-handed orthographic projection of the box (l..r, b..t).
Matrix* MatrixOrthoOffCenterRH(Matrix* out, float l, float r, float b, float t, float zn, float zf);

enum : uint32_t { FILTER_NONE = 1 };

// Copies pixels of sourceFormat (rows sourcePitch bytes apart, the sourceRect of them) into the
// destRect of a surface (all of it for null), converting between uncompressed colour formats through
// 32-bit colour; a compressed format is copied only into the same format, in whole blocks. P8 sources
// take sourcePalette. Only FILTER_NONE is offered: the smaller of the two rectangles is copied.
Result LoadSurfaceFromMemory(Surface* dest, const PaletteEntry* destPalette, const Rect* destRect, const void* source,
                             Format sourceFormat, uint32_t sourcePitch, const PaletteEntry* sourcePalette,
                             const Rect* sourceRect, uint32_t filter, uint32_t colourKey);

}  // namespace host::gfx
