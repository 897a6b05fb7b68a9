// The headers nearly every test parses: precompiled once for a test build with ZEVO_PCH. A test
// still includes what it uses, so that it builds the same without the precompiled header.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
