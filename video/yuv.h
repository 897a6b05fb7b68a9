// Planar YUV 4:2:0 pictures into texture rows.
//
// A pixel is the sum of three table entries (luma, the pair's U, the pair's V), each of four signed
// 16-bit components in the order blue, green, red, alpha, clamped to 0..255 per component. The tables
// start with the video-range set (luma 16..235); YUV_buildtables switches them to the full-range set,
// which then stays in force. Game thread only: the tables are process-wide.
#pragma once

#include <cstdint>

enum : int {
  YUV_MODE_YUYV = 0,       // bytes Y0, U, Y1, V per pixel pair
  YUV_MODE_BGRA = 1,       // 32-bit blue, green, red, alpha (255)
  YUV_MODE_1555 = 2,       // 16-bit, alpha bit set, 5-5-5, ordered dither
  YUV_MODE_565 = 3,        // 16-bit 5-6-5, ordered dither
  YUV_MODE_1555_WIDE = 4,  // mode 2 with every pixel written twice
  YUV_MODE_565_WIDE = 5,   // mode 3 with every pixel written twice
  YUV_MODE_1555_DOUBLE = 6,  // mode 2 at twice the width and height, inserted samples averaged
  YUV_MODE_565_DOUBLE = 7,   // mode 3 likewise
  YUV_MODES = 8,
};

// Results of YUV_convert.
enum : int {
  YUV_OK = 0,
  YUV_BAD_MODE = 1,
  YUV_ODD_STRIDE = 2,
  YUV_BAD_PITCH = 3,
  YUV_BAD_ADDRESS = 4,
  YUV_TOO_WIDE = 5,
};

constexpr int YUV_DOUBLE_MAXWIDTH = 1024;  // source pixels per row in modes 6 and 7

struct YUV_TABLES {
  int16_t luma[256][4];  // blue, green, red, alpha
  int16_t u[256][4];
  int16_t v[256][4];
  bool fullRange;
};

// Fills the tables with the full-range set (luma 0..255).
void YUV_buildtables();
// Puts the initial video-range set back (for a fresh player and for tests).
void YUV_buildvideotables();
const YUV_TABLES* YUV_tables();

// Converts height rows of width pixels. Chroma pointers advance by half the luma stride after every
// second row. dest must hold height rows of pitch bytes (twice the rows in modes 6 and 7). A width below
// 2 (after alignment) or a height below 1 converts nothing and answers YUV_OK.
int YUV_convert(const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride, int width, int height,
                void* dest, int pitch, int mode);
