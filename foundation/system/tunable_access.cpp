#include "foundation/system/tunable_access.h"

namespace tunables_detail {
// Starts above 0: a declaration that has never read holds 0.
std::atomic<uint64_t> g_changes{1};
}  // namespace tunables_detail

namespace {
std::atomic<TunableReader*> g_reader{nullptr};
}

void SHELL_setTunableReader(TunableReader* reader) {
  g_reader.store(reader);
  TUNABLES_noteChange();
}

TunableReader* SHELL_tunableReader() { return g_reader.load(std::memory_order_relaxed); }

void TUNABLES_noteChange() { tunables_detail::g_changes.fetch_add(1, std::memory_order_relaxed); }
