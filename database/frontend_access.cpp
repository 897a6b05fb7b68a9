/*
 * Keeps one process-wide pointer to the installed access and falls back to a do-nothing object, so
 * callers need no null test.
 */
#include "database/frontend_access.h"

#include <atomic>

namespace DB {

namespace {

class NoFrontEnd : public FrontEndAccess {
 public:
  int32_t TeamLeague(int32_t) override { return -1; }
  int32_t TeamZone(int32_t) override { return 0; }
  System::WSTRING ToUpperWide(const System::WSTRING& text) override { return text; }
  bool IsUnlocked(int32_t, int32_t) override { return false; }
  uint32_t Random() override { return 0; }
};
NoFrontEnd g_none;
std::atomic<FrontEndAccess*> g_access{nullptr};

}  // namespace

// Ownership is not taken; the object must outlive its use through FrontEnd().
void SetFrontEndAccess(FrontEndAccess* access) { g_access.store(access); }

FrontEndAccess& FrontEnd() {
  FrontEndAccess* a = g_access.load();
  return a != nullptr ? *a : g_none;
}

}  // namespace DB
