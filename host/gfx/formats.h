// What the device layer knows about its surface formats: sizes, block compression, and pixel
// conversions to and from 32-bit ARGB (0xAARRGGBB) for the uncompressed colour formats.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/gfx/types.h"

namespace host::gfx {

// Bits per pixel of a format (4 for DXT1, 8 for the other DXT formats); 0 for an unknown one.
uint32_t format_bits(Format format);
// DXT1 to DXT5: stored in 4x4 blocks.
bool format_compressed(Format format);
// 8 bytes per block for DXT1, 16 for the others; 0 for a format that is not compressed.
uint32_t format_block_bytes(Format format);
bool format_is_depth(Format format);
// Bytes of one row (of one row of blocks for a compressed format) of a surface of that width; 0 for an
// unknown format.
uint32_t format_pitch(Format format, uint32_t width);
// Rows (rows of blocks) of a surface of that height.
uint32_t format_rows(Format format, uint32_t height);
// Bytes of a whole surface; 0 for an unknown format.
size_t format_surface_size(Format format, uint32_t width, uint32_t height);
// Whether decode_pixels and encode_pixels handle the format.
bool format_convertible(Format format);

// Decodes count pixels of an uncompressed format into ARGB. P8 and A8P8 need the 256-entry palette
// (null: black). Missing channels read as in sampling: alpha 255, colour 0 for A8, luminance into
// red, green and blue. Returns false for a format it does not handle.
bool decode_pixels(Format format, const uint8_t* source, uint32_t* argb, uint32_t count, const PaletteEntry* palette);
// Encodes count ARGB pixels into an uncompressed colour format (not P8). False when unsupported.
bool encode_pixels(Format format, const uint32_t* argb, uint8_t* dest, uint32_t count);

}  // namespace host::gfx
