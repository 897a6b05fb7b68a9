/*
 * Decodes the size a peer sent and refuses whatever a store could not use, leaving the size at 0.
 */
#include "presentation/replay/highlight_packet.h"

bool HIGHLIGHT_parsePeerSize(const uint8_t* packet, int32_t bytes, int32_t* size, const char** error) {
  *size = 0;
  if (!packet || bytes != 4) {
    if (error) *error = "the peer's highlight size packet is not 4 bytes long";
    return false;
  }
  // Bytes 00 00 10 00 give 1048576, exactly the limit; a top byte of 0x80 or more turns negative
  // and is refused.
  const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(packet[0]) | static_cast<uint32_t>(packet[1]) << 8 |
                                             static_cast<uint32_t>(packet[2]) << 16 |
                                             static_cast<uint32_t>(packet[3]) << 24);
  if (value < 0 || value > HIGHLIGHT_MAX_STORE) {
    if (error) *error = "the peer's highlight size lies outside 0 to 1 MiB";
    return false;
  }
  *size = value;
  return true;
}
