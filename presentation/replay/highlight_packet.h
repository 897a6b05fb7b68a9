// The online agreement on the highlight store's size: each machine sends its size in a 'hilt' packet
// and both use the smaller.
#pragma once

#include <cstdint>

constexpr int32_t HIGHLIGHT_MAX_STORE = 1024 * 1024;

// The peer's 'hilt' packet: its highlight store size, 4 bytes little-endian, within 0 to 1 MiB. False
// (size 0, error saying why) for a packet of another length or a size outside that range.
bool HIGHLIGHT_parsePeerSize(const uint8_t* packet, int32_t bytes, int32_t* size, const char** error);
