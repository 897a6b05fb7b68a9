// Software drawing into shapes: one current drawing target (the context), clipped blits with format
// conversion, fills, single pixels, alpha plots, colour adjustment, and scaled, filtered and
// quadrilateral drawing. Select a target with DRAW_settarget, draw, DRAW_flush, then DRAW_deselect; the
// target must outlive its selection. Game thread only.
//
// Every operation stays inside the target's clip rectangle and reads only inside its source shape.
#pragma once

#include <cstdint>

#include "platform/shape/shape.h"

constexpr uint32_t DRAW_CONTEXT_TAG = 0x57494E44;  // "WIND"

struct DRAW_CONTEXT {
  uint32_t tag;
  int32_t width, height;
  uint8_t type;
  uint8_t bits;         // 15 for type 126
  uint8_t storageBits;  // 15 counted as 16
  uint8_t byteShift;    // log2(storage bits) - 3
  uint8_t kind;         // 0 for a shape target; 1 and 2 for the predefined contexts
  int32_t clipLeft, clipTop, clipRight, clipBottom;  // left <= x < right, top <= y < bottom
  int32_t pitch;
  SHAPE* target;
  uint8_t* pixels;
};

// A row operation: one routine per target depth (8, 15, 16, 24, 32 bits), an optional routine that
// replaces all five, a mode (1 = copy, 0 = fill) and an optional forced target type (0 = none).
typedef void (*DRAW_ROWFN)(uint8_t* dest, const uint8_t* src, int count);
struct DRAW_OPSET {
  DRAW_ROWFN rows[5];
  DRAW_ROWFN replace;
  int mode;
  int forcedType;
};

extern const DRAW_OPSET DRAW_copyset;
// Fill sets by fill-mode number (negative numbers are 0; the table holds one set).
const DRAW_OPSET* DRAW_fillset(int mode);

// Conversion buffer of a blit row, in 32-bit words.
constexpr int DRAW_CONVERTWORDS = 8192;

// ---------------------------------------------------------------------------------------------------
// Context

bool DRAW_settarget(SHAPE* shape);
void DRAW_restore(const DRAW_CONTEXT* saved);
void DRAW_deselect();
void DRAW_selectscreen();
void DRAW_selectback();
DRAW_CONTEXT* DRAW_screencontext();
DRAW_CONTEXT* DRAW_backcontext();
DRAW_CONTEXT* DRAW_context();  // the current context
// Copies a window record into the current context; null clears it, keeping the default type and depth.
void SHAPE_setwindowtemplate(const DRAW_CONTEXT* tmpl);
// Narrows the clip rectangle (kept inside the target).
void DRAW_setclip(int left, int top, int right, int bottom);
void DRAW_flush();

// ---------------------------------------------------------------------------------------------------
// Blits, fills, pixels

void DRAW_blit(const DRAW_OPSET* set, int x, int y, const SHAPE* source, int sx, int sy, int w, int h);
void DRAW_drawshape(const SHAPE* shape, int x, int y);
void DRAW_drawshapeatpos(const SHAPE* shape);
void DRAW_drawshapecentred(const SHAPE* shape, int x, int y);
void DRAW_fillrect(int x, int y, int w, int h, uint32_t colour);
void DRAW_clear(uint32_t colour);

uint32_t DRAW_getpixel(int x, int y);
void DRAW_putpixel(int x, int y, uint32_t value);
uint32_t DRAW_pack(uint32_t argb);
uint32_t DRAW_unpack(uint32_t value);
void DRAW_plot(int x, int y, uint32_t argb);

void DRAW_adjusthsv(SHAPE* shape, float hue, float saturation, float value);
void DRAW_rgbtohsv(float r, float g, float b, float* h, float* s, float* v);
void DRAW_hsvtorgb(float h, float s, float v, float* r, float* g, float* b);

// Puts one ARGB sample into the target pixel by its type: 15/16-bit blend for 126 and 120, the 8-bit
// store for 123, DRAW_plot otherwise. Outside the clip rectangle nothing happens.
void DRAW_putsample(int x, int y, uint32_t argb);

// ---------------------------------------------------------------------------------------------------
// Scaled, filtered and quadrilateral drawing

constexpr int DRAW_COLUMNTABLE = 1552;  // destination columns per scaled row piece
constexpr int DRAW_EDGEROWS = 1200;     // target rows a quadrilateral can reach

void DRAW_drawscaled(const SHAPE* shape, int x, int y, int w, int h);
void DRAW_drawscaledcentred(const SHAPE* shape, int x, int y, int w, int h);
void DRAW_drawscaledatpos(const SHAPE* shape, int w, int h);
void DRAW_drawfiltered(const SHAPE* shape, int x, int y, int w, int h);

struct DRAW_POINT {
  int32_t x, y;
};
// Source points are 16.16 coordinates in the shape; destination points are target pixels.
void DRAW_drawquad(const SHAPE* shape, const DRAW_POINT source[4], const DRAW_POINT dest[4]);

// The source of the spans: a 32-bit ARGB image or 8-bit indices with a 256-entry palette. Samples
// outside it read its edge pixels.
void DRAW_setsamplesource(const uint8_t* pixels, int pitch, int width, int height, int bits,
                          const uint32_t* palette);
void DRAW_span32(int32_t sx, int32_t sy, int32_t xstep, int32_t ystep, int tx, int ty, int count);
void DRAW_span8(int32_t sx, int32_t sy, int32_t xstep, int32_t ystep, int tx, int ty, int count);

// Bilinear samples at 1/8 pixel from a pixel's address; the right and lower neighbours are read only
// when their weight is not 0.
uint32_t DRAW_sample32(const uint8_t* pixel, uint32_t xfraction, uint32_t yfraction, int pitch);
uint32_t DRAW_sample8(const uint8_t* index, uint32_t xfraction, uint32_t yfraction, int pitch,
                      const uint32_t* palette);
