#include "foundation/system/tunable_access.h"

#include <atomic>

namespace {
std::atomic<TunableReader*> g_reader{nullptr};
}

void SHELL_setTunableReader(TunableReader* reader) { g_reader.store(reader); }
TunableReader* SHELL_tunableReader() { return g_reader.load(); }

bool SHELL_tunableExists(const char* key) {
  TunableReader* r = g_reader.load();
  return r != nullptr && key != nullptr && r->Exists(key);
}

int32_t SHELL_tunableInt(const char* key) {
  TunableReader* r = g_reader.load();
  return r != nullptr && key != nullptr ? r->GetInt(key) : 0;
}

const char* SHELL_tunableString(const char* key) {
  TunableReader* r = g_reader.load();
  return r != nullptr && key != nullptr ? r->GetString(key) : nullptr;
}
