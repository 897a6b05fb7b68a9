/*
 * Passes the boot's file work on to the single System::AsynchLoader instance, which is looked up
 * anew at each use, so no pointer to it is kept here. BOOT_createLoader comes first; without a
 * loader the forwarding calls do nothing or answer false or 0. Request pools are set up, loads are
 * queued into them, and a batch then runs them. The one state held here is the damaged-table flag,
 * which each creation sets afresh.
 */
#include "shell/boot/loader_link.h"

#include "platform/core/sys.h"
#include "foundation/system/asynchloader.h"
#include "foundation/system/fileio.h"

namespace {
System::AsynchLoader* loader() { return System::AsynchLoader::Instance(); }
bool g_tableDamaged = false;
}  // namespace

bool BOOT_archiveTableDamaged() { return g_tableDamaged; }

bool BOOT_createLoader(const char* fatName, uint32_t statusCapacity) {
  g_tableDamaged = false;
  System::AsynchLoader* l = System::AsynchLoader::Create(nullptr, statusCapacity);
  if (l == nullptr) {
    PRINT_alert("GAME_boot - the asynchronous loader could not be created\n");
    return false;
  }
  if (!l->LoadFat(fatName, statusCapacity)) {
    PRINT_alert("GAME_boot - the archive file table %s could not be set up\n", fatName);
    return false;
  }
  const System::FAT* fat = l->Fat();
  if (fat == nullptr || fat->EntryCount() == 0) {
    // A table that is there but gives no entries is damaged, not merely absent.
    g_tableDamaged = fatName != nullptr && FILEIO_exists(fatName);
    if (g_tableDamaged)
      PRINT_alert("GAME_boot - the archive file table %s is damaged\n", fatName);
    else
      PRINT_alert("GAME_boot - no archive file table %s: every file is read loose\n", fatName);
    // The loader itself stays in place after this false, so loose files can still be read through
    // it until BOOT_destroyLoader.
    return false;
  }
  return true;
}

void BOOT_destroyLoader() { System::AsynchLoader::Destroy(); }

bool BOOT_loaderInitRequests(uint32_t count) { return loader() != nullptr && loader()->InitRequests(count); }

void BOOT_loaderFreeRequests() {
  if (loader() != nullptr) loader()->FreeRequests();
}

bool BOOT_loaderBatchRunning() {
  return loader() != nullptr && loader()->State() == System::AsynchLoader::kBatchRunning;
}

// A 0 can also mean that there is no loader.
uint32_t BOOT_loaderFileSize(const char* name) { return loader() != nullptr ? loader()->GetFileSize(name) : 0; }

bool BOOT_loaderLoadToBuffer(const char* name, void* buffer, uint32_t size, int32_t priority,
                             BOOT_LOADCALLBACK callback, void* userArg) {
  if (loader() == nullptr) return false;
  return loader()->LoadToBuffer(name, buffer, size, priority, callback, userArg) != 0;
}

void BOOT_loaderRunResidentBatch(void* scratch, uint32_t scratchSize) {
  System::AsynchLoader* l = loader();
  if (l == nullptr) return;
  if (scratch != nullptr) l->SetReadCache(scratchSize, scratch);
  l->RunBatch(nullptr, false);
  // The scratch block belongs to the caller, who may free it on return, so the loader must let go
  // of it first.
  if (scratch != nullptr) l->ClearReadCache();
  l->FreeRequests();
}

void BOOT_loaderRunBatch(void (*step)()) {
  if (loader() != nullptr) loader()->RunBatch(step, false);
}
