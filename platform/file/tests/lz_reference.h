// The packer's straightforward search, kept as the measure of the fast one: every candidate of the
// hash chain within the window is tried, newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<uint8_t> packStraightforward(const uint8_t* src, size_t length);
