// Linked into every harness: product messages are off from the start (PRINT_DEVICE=console brings them
// back when an input is looked at by hand), while the game and the tests of the same build print.
#include "platform/core/sys.h"

namespace {
const bool kQuiet = (PRINT_quiet(), true);
}  // namespace
