// Linked into every harness: product printing stays off unless PRINT_DEVICE asks, set before the
// harness's first input (the product code is the test build's, which prints by default).
#include "platform/core/sys.h"

namespace {
const bool g_quiet = (PRINT_quietbydefault(), true);
}  // namespace
