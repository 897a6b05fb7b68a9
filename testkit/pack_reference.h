// The packer's straightforward search, kept as the measure of the fast one: every candidate of the
// hash chain within the window is tried, newest first, with the format's own hash of 7,331 heads.
// Tests and the packing benchmark check that the product's packer writes exactly these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

std::vector<uint8_t> packStraightforward(const uint8_t* src, size_t length);

}  // namespace testkit
