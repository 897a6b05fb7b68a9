/*
 * Converts rows of pixels between packed surface formats and 32-bit ARGB words, and does the size
 * arithmetic for those formats. The size functions build on each other: format_block_bytes tells
 * block formats from linear ones, the pitch and row functions choose their formula by it, and the
 * surface size is their product. The pixel functions work one row at a time on little-endian
 * bytes, widening narrow channels with expand and narrowing them with shrink. Nothing here keeps
 * state, so calls may come in any order.
 */
#include "host/gfx/formats.h"

#include <cstring>

namespace host::gfx {

namespace {

// Scales a channel of the given width to 0..255, rounding to the nearest value, so that full scale
// stays full scale. For 5 bits, 31 gives 255 and 16 gives (16 * 255 + 15) / 31 = 132.
uint32_t expand(uint32_t value, uint32_t bits) {
  if (bits == 0) return 0;
  if (bits >= 8) return value & 0xFF;
  const uint32_t max = (1u << bits) - 1;
  return (value * 255 + max / 2) / max;
}

// The inverse of expand, also rounding to nearest: 132 in 5 bits gives (132 * 31 + 127) / 255 = 16
// again. The value must be within 0..255, or the result spills out of its bit field.
uint32_t shrink(uint32_t value8, uint32_t bits) {
  const uint32_t max = (1u << bits) - 1;
  return (value8 * max + 127) / 255;
}

// Assembled byte by byte, so the source needs no alignment and the result does not depend on the
// host's byte order.
uint32_t read16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void write16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void write32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The channels are not masked; each must already fit in 8 bits, or it runs into its neighbour.
uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

}  // namespace

uint32_t format_bits(Format format) {
  switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_X8L8V8U8:
    case FMT_Q8W8V8U8:
    case FMT_V16U16:
    case FMT_W11V11U10:
    case FMT_D32:
    case FMT_D24S8:
    case FMT_D24X8:
    case FMT_D24X4S4:
    case FMT_INDEX32:
      return 32;
    case FMT_R8G8B8:
      return 24;
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_A8R3G3B2:
    case FMT_X4R4G4B4:
    case FMT_A8P8:
    case FMT_A8L8:
    case FMT_V8U8:
    case FMT_L6V5U5:
    case FMT_UYVY:
    case FMT_YUY2:
    case FMT_D16_LOCKABLE:
    case FMT_D15S1:
    case FMT_D16:
    case FMT_INDEX16:
      return 16;
    case FMT_R3G3B2:
    case FMT_A8:
    case FMT_P8:
    case FMT_L8:
    case FMT_A4L4:
    case FMT_DXT2:
    case FMT_DXT3:
    case FMT_DXT4:
    case FMT_DXT5:
      return 8;
    case FMT_DXT1:
      return 4;
    default:
      return 0;
  }
}

bool format_compressed(Format format) { return format_block_bytes(format) != 0; }

// Doubles as the test for block compression: zero means the format is stored pixel by pixel.
uint32_t format_block_bytes(Format format) {
  switch (format) {
    case FMT_DXT1: return 8;
    case FMT_DXT2:
    case FMT_DXT3:
    case FMT_DXT4:
    case FMT_DXT5: return 16;
    default: return 0;
  }
}

bool format_is_depth(Format format) {
  switch (format) {
    case FMT_D16_LOCKABLE:
    case FMT_D32:
    case FMT_D15S1:
    case FMT_D24S8:
    case FMT_D16:
    case FMT_D24X8:
    case FMT_D24X4S4: return true;
    default: return false;
  }
}

uint32_t format_pitch(Format format, uint32_t width) {
  const uint32_t block = format_block_bytes(format);
  // A partly covered block still takes a whole one. DXT1 at width 5 has (5 + 3) / 4 = 2 blocks, 16
  // bytes a row.
  if (block) return ((width + 3) / 4) * block;
  return width * (format_bits(format) / 8);
}

uint32_t format_rows(Format format, uint32_t height) { return format_compressed(format) ? (height + 3) / 4 : height; }

// Widened to size_t before the product, so that it does not wrap at 32 bits where size_t is wider.
// A 5x5 DXT1 surface is 16 bytes * 2 block rows = 32.
size_t format_surface_size(Format format, uint32_t width, uint32_t height) {
  return static_cast<size_t>(format_pitch(format, width)) * format_rows(format, height);
}

bool format_convertible(Format format) {
  switch (format) {
    case FMT_A8R8G8B8:
    case FMT_X8R8G8B8:
    case FMT_R8G8B8:
    case FMT_R5G6B5:
    case FMT_X1R5G5B5:
    case FMT_A1R5G5B5:
    case FMT_A4R4G4B4:
    case FMT_X4R4G4B4:
    case FMT_R3G3B2:
    case FMT_A8R3G3B2:
    case FMT_A8:
    case FMT_L8:
    case FMT_A8L8:
    case FMT_A4L4:
    case FMT_P8:
    case FMT_A8P8: return true;
    default: return false;
  }
}

// The format is looked at for each pixel. The caller provides room for count words in out and
// enough source bytes for count pixels.
bool decode_pixels(Format format, const uint8_t* s, uint32_t* out, uint32_t count, const PaletteEntry* palette) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v;
    switch (format) {
      case FMT_A8R8G8B8: out[i] = read32(s + i * 4); break;
      case FMT_X8R8G8B8: out[i] = read32(s + i * 4) | 0xFF000000u; break;
      case FMT_R8G8B8: out[i] = argb(255, s[i * 3 + 2], s[i * 3 + 1], s[i * 3]); break;
      case FMT_R5G6B5:
        v = read16(s + i * 2);
        out[i] = argb(255, expand(v >> 11, 5), expand((v >> 5) & 63, 6), expand(v & 31, 5));
        break;
      case FMT_X1R5G5B5:
      case FMT_A1R5G5B5:
        v = read16(s + i * 2);
        // The X format shares the layout but ignores its top bit, so it reads as opaque; for the A
        // format that single bit chooses between alpha 0 and 255.
        out[i] = argb(format == FMT_X1R5G5B5 || (v & 0x8000) ? 255 : 0, expand((v >> 10) & 31, 5),
                      expand((v >> 5) & 31, 5), expand(v & 31, 5));
        break;
      case FMT_A4R4G4B4:
      case FMT_X4R4G4B4:
        v = read16(s + i * 2);
        out[i] = argb(format == FMT_X4R4G4B4 ? 255 : expand(v >> 12, 4), expand((v >> 8) & 15, 4),
                      expand((v >> 4) & 15, 4), expand(v & 15, 4));
        break;
      case FMT_R3G3B2:
        v = s[i];
        out[i] = argb(255, expand(v >> 5, 3), expand((v >> 2) & 7, 3), expand(v & 3, 2));
        break;
      case FMT_A8R3G3B2:
        v = read16(s + i * 2);
        out[i] = argb(v >> 8, expand((v >> 5) & 7, 3), expand((v >> 2) & 7, 3), expand(v & 3, 2));
        break;
      case FMT_A8: out[i] = argb(s[i], 0, 0, 0); break;
      case FMT_L8: out[i] = argb(255, s[i], s[i], s[i]); break;
      // The low byte is luminance and the high byte alpha.
      case FMT_A8L8: out[i] = argb(s[i * 2 + 1], s[i * 2], s[i * 2], s[i * 2]); break;
      case FMT_A4L4: {
        const uint32_t l = expand(s[i] & 15, 4);
        out[i] = argb(expand(s[i] >> 4, 4), l, l, l);
        break;
      }
      case FMT_P8:
      case FMT_A8P8: {
        const uint32_t index = format == FMT_P8 ? s[i] : s[i * 2];
        if (!palette) {
          out[i] = 0xFF000000u;
          break;
        }
        const PaletteEntry& e = palette[index];
        // P8 has no alpha of its own and takes it from the palette entry's peFlags; A8P8 carries
        // alpha in its second byte and ignores that field.
        out[i] = argb(format == FMT_P8 ? e.peFlags : s[i * 2 + 1], e.peRed, e.peGreen, e.peBlue);
        break;
      }
      default: return false;
    }
  }
  return true;
}

bool encode_pixels(Format format, const uint32_t* in, uint8_t* d, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = in[i];
    const uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    switch (format) {
      case FMT_A8R8G8B8: write32(d + i * 4, c); break;
      case FMT_X8R8G8B8: write32(d + i * 4, c | 0xFF000000u); break;
      case FMT_R8G8B8:
        d[i * 3] = static_cast<uint8_t>(b);
        d[i * 3 + 1] = static_cast<uint8_t>(g);
        d[i * 3 + 2] = static_cast<uint8_t>(r);
        break;
      case FMT_R5G6B5: write16(d + i * 2, shrink(r, 5) << 11 | shrink(g, 6) << 5 | shrink(b, 5)); break;
      case FMT_X1R5G5B5:
      case FMT_A1R5G5B5:
        // One bit of alpha is cut at the middle: 127 stores 0, 128 stores 1. The X format gets its
        // unused bit set.
        write16(d + i * 2, (format == FMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u) | shrink(r, 5) << 10 |
                               shrink(g, 5) << 5 | shrink(b, 5));
        break;
      case FMT_A4R4G4B4:
      case FMT_X4R4G4B4:
        write16(d + i * 2, (format == FMT_X4R4G4B4 ? 15u : shrink(a, 4)) << 12 | shrink(r, 4) << 8 |
                               shrink(g, 4) << 4 | shrink(b, 4));
        break;
      case FMT_R3G3B2: d[i] = static_cast<uint8_t>(shrink(r, 3) << 5 | shrink(g, 3) << 2 | shrink(b, 2)); break;
      case FMT_A8R3G3B2: write16(d + i * 2, a << 8 | shrink(r, 3) << 5 | shrink(g, 3) << 2 | shrink(b, 2)); break;
      case FMT_A8: d[i] = static_cast<uint8_t>(a); break;
      // Weighted luminance in fixed point: the weights 77, 150 and 29 add up to 256, so white
      // stays 255, and the 128 rounds. Pure red gives (255 * 77 + 128) >> 8 = 77.
      case FMT_L8: d[i] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8); break;
      case FMT_A8L8:
        d[i * 2] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
        d[i * 2 + 1] = static_cast<uint8_t>(a);
        break;
      case FMT_A4L4:
        // Luminance is worked out at 8 bits first and only then cut to 4, with alpha in the high
        // half of the byte.
        d[i] = static_cast<uint8_t>(shrink(a, 4) << 4 | shrink((r * 77 + g * 150 + b * 29 + 128) >> 8, 4));
        break;
      default: return false;
    }
  }
  return true;
}

}  // namespace host::gfx
