// Packed data from outside (archives, saves, packets): the bounded decoder must refuse anything it
// cannot decode without reading or writing out of bounds, and agree with the scanner. Every input is
// also packed, and must come out byte for byte as the format's straightforward search writes it and
// unpack to itself again.
// fuzz-deps: platform_file testkit_pack
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file/lz.h"
#include "testkit/pack_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t announced = PACK_unpackedsize(data, size);
  const size_t room = announced < (1u << 20) ? announced : (1u << 20);
  std::vector<uint8_t> out(room);
  size_t decodedLength = 0, scannedLength = 0;
  const int64_t decoded = PACK_decode(out.data(), out.size(), data, size, &decodedLength);
  const int64_t scanned = PACK_scan(data, size, &scannedLength);
  if (decoded >= 0) {
    if (scanned != decoded || scannedLength != decodedLength || decodedLength > size) std::abort();
  }
  if (PACK_ispacked(data, size)) {
    const uint32_t unpacked = PACK_unpack(data, size, out.data(), out.size());
    if (decoded > 0 && unpacked != static_cast<uint64_t>(decoded)) std::abort();
  }

  // Round trip of the input itself.
  std::vector<uint8_t> packed(PACK_bound(size));
  const size_t n = PACK_compress(data, size, packed.data(), packed.size(), true);
  if (n == 0 || n != PACK_compress(data, size, nullptr, 0, false)) std::abort();
  const std::vector<uint8_t> reference = testkit::packStraightforward(data, size);
  if (reference.size() != n || std::memcmp(reference.data(), packed.data(), n) != 0) std::abort();
  std::vector<uint8_t> back(size);
  size_t length = 0;
  if (PACK_decode(back.data(), back.size(), packed.data(), n, &length) != static_cast<int64_t>(size) || length != n)
    std::abort();
  if (size && std::memcmp(back.data(), data, size) != 0) std::abort();
  return 0;
}
