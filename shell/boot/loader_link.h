// The boot's use of the asynchronous loader: creation with the archive file table, the file sizes and
// loads of the resident match data, the batch that runs them, and the request pools. Everything goes to
// System::AsynchLoader.
#pragma once

#include <cstdint>

typedef void (*BOOT_LOADCALLBACK)(void* buffer, int32_t size, int32_t requestId, void* userArg);

// Creates the loader (statuses for statusCapacity files) and reads the archive file table fatName with
// room for as many names. False when the table is missing or refused (reported; loose files still load).
bool BOOT_createLoader(const char* fatName, uint32_t statusCapacity);
// True when the last BOOT_createLoader found its archive file table there but damaged (or empty).
bool BOOT_archiveTableDamaged();
void BOOT_destroyLoader();
bool BOOT_loaderInitRequests(uint32_t count);
void BOOT_loaderFreeRequests();
// True while a batch was started and has not drained.
bool BOOT_loaderBatchRunning();
uint32_t BOOT_loaderFileSize(const char* name);
bool BOOT_loaderLoadToBuffer(const char* name, void* buffer, uint32_t size, int32_t priority,
                             BOOT_LOADCALLBACK callback, void* userArg);
// Runs every queued load to its end with scratch as read cache, then frees the request pools.
void BOOT_loaderRunResidentBatch(void* scratch, uint32_t scratchSize);
// Runs every queued load to its end (the match entry's batch).
void BOOT_loaderRunBatch(void (*step)());
