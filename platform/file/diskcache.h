// Hard-disk file cache: copies game files from a slow source folder (the source directory of
// FILESYS_PARAMS) into the cache's root folder on the hard disk, in the background or when a loader asks,
// and keeps the index file "cache.dat" in the root listing the copied files. Once a relative name is
// marked cached, the low-level open reads the copy instead (FCACHE_iscached, fcache.h).
//
// Copying keeps the whole cache below the size limit and the volume's free space above the reserve
// (both from FILESYS_PARAMS). With a limit of 0, which is the game's setting, every copy is refused
// before the disk is touched. An interrupted background copy is resumed where it stopped: its temporary
// file "C_TMP00_.DAT" and a CRC-16 of the bytes copied are recorded in the index.
//
// Cache names are relative game names ("data\cmn\x.big"; a leading ".\" is dropped). A name that is
// empty, absolute, carries a drive letter or a ".." component is refused: it never names a file outside
// the root or the source folder.
//
// Index file (little-endian): header size 296, version 1, CRC-32 of the entries, entry count, 64-bit
// total of cached bytes, the interrupted copy {bytes, name (260), CRC-16, 6 zero bytes}, then the entries
// {name (260, zero-padded), cached flag}, sorted by name ignoring letter case.
#pragma once

#include <cstdint>

#include "platform/file/fcache.h"

constexpr uint32_t FCACHE_HEADERSIZE = 296;
constexpr uint32_t FCACHE_VERSION = 1;
constexpr uint32_t FCACHE_ENTRYSIZE = 261;
constexpr uint32_t FCACHE_NAMESIZE = 260;
constexpr uint32_t FCACHE_PIECE = 1024 * 1024;
constexpr int FCACHE_LISTPRIORITY = 200;

struct FCACHE_FILE {
  char name[FCACHE_NAMESIZE];
  uint32_t priority;
  uint32_t readPriority;
};

// Starts the cache: the writer thread (idle priority), redirection on, and the index from root +
// "cache.dat" when it is whole (else the cache starts empty).
bool FCACHE_init();
// Stops the writer (a busy one after its current piece), frees the queue, turns redirection off and
// writes the index when it changed.
void FCACHE_shutdown();
// Queues the files of a list file (lines "field,priority,name"); the number queued.
int FCACHE_queuelist(const char* listName);
int FCACHE_queuefiles(const FCACHE_FILE* files, int count);
// Enters a name in the index; true (and its size counted) when the root holds the file.
bool FCACHE_addfile(const char* name);
// 2 while the writer is busy, else 1.
int FCACHE_state();
void FCACHE_pause();
void FCACHE_wake();
// Copies one file from the source folder; true when the copy completed.
bool FCACHE_cachefilestream(const char* name, int priority);
// Writes the index when it changed; true when nothing was left unwritten.
bool FCACHE_saveindex();

// Total bytes cached and the number of index entries.
uint64_t FCACHE_total();
int FCACHE_entrycount();
// True when name is a name the cache accepts.
bool FCACHE_isvalidname(const char* name);

// Test seam: called after each piece of a copy with the bytes copied so far; returning true stops the
// copy there as a stop request would.
typedef bool (*FCACHE_PIECEHOOK)(const char* name, uint64_t copied);
void FCACHE_setpiecehook(FCACHE_PIECEHOOK hook);
