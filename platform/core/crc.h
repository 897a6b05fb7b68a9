// The two checksums of the platform: a CRC-16 (the reflected 0x8005 polynomial, no final XOR) for memory
// blocks, the file cache and saved interface state, and a CRC-32 (0x04C11DB7, most significant bit
// first) for the hard-disk file cache.
#pragma once

#include <cstddef>
#include <cstdint>

// The seed the game's callers start their CRC-16 from.
constexpr uint32_t CRC_SEED = 0xFBEA;

// Continues a CRC-16 over n bytes from crc (only its low 16 bits count).
uint32_t CRC_update(const void* data, size_t n, uint32_t crc);
// CRC-32 of a block: 0 for fewer than 4 bytes. The last 4 bytes enter the register without trailing
// zero bytes, so for data followed by 4 zero bytes this is the CRC-32/BZIP2 of the data.
uint32_t CRC32_block(const void* data, size_t n);

// The tables, for code that runs the CRC inline.
extern const uint16_t CRC_table16[256];
extern const uint32_t CRC_table32[256];
