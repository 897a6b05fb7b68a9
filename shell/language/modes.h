// The database modes: boot, the front end (every file fully buffered) and the match (the game database
// closed, the language database on 256-byte pages with the string cache in use).
#pragma once

#include <cstdint>

#include "foundation/system/tunable.h"

// The game database's file (the boot names the default).
inline Tunable<const char*> kGameDatabaseName{"DB_NAME"};

namespace DB {

// Boot: the text language's available languages and cache heap, the front-end databases, the cache.
void Init();
// Mode 0 or 2 to 1: meta (first time only), language and game databases, run-time tables made or bound.
void OpenFrontEndDatabases();
// Mode to 2.
void EnterMatchMode();
// Exit: the run-time tables, every holder and the small-object pool.
void CloseAll();
void SetAllocFlags(uint32_t flags);
int32_t GetMode();

}  // namespace DB
