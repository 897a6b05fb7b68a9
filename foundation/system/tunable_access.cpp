/*
 * Holds the two places a tunable reader can be installed and the change count that tells cached
 * values to refresh. An installed reader hides the base one until it is set to null.
 */
#include "foundation/system/tunable_access.h"

#include <atomic>

namespace tunables_detail {
// Starts above 0: a declaration that has never read holds 0.
uint64_t g_changes = 1;
}  // namespace tunables_detail

namespace {
std::atomic<TunableReader*> g_reader{nullptr};
std::atomic<TunableReader*> g_base{nullptr};
}  // namespace

void SHELL_setTunableReader(TunableReader* reader) {
  g_reader.store(reader);
  // Counted after the store: the other way round, a read in between could cache the old reader's
  // value under the new count.
  TUNABLES_noteChange();
}

TunableReader* SHELL_tunableReader() {
  TunableReader* reader = g_reader.load(std::memory_order_relaxed);
  return reader ? reader : g_base.load(std::memory_order_relaxed);
}

void SHELL_setBaseTunableReader(TunableReader* reader) {
  g_base.store(reader);
  TUNABLES_noteChange();
}

void TUNABLES_noteChange() { __atomic_fetch_add(&tunables_detail::g_changes, 1, __ATOMIC_RELAXED); }
