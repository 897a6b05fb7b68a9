// The set-play library: rehearsed corner and free-kick routines, one small ".FKS" file per routine,
// kept in one archive beside an index of {kind, number, variant} words. A routine is looked up by kind,
// number and variant, unpacked and parsed into one fixed parse block that the restart roles walk; every
// lookup overwrites the previous parse, so the pointers of an earlier routine go stale with it.
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

// Routine kinds (the first header word of a routine and the high half of a set-play code).
enum : int32_t {
  SETPLAY_CORNER = 0,
  SETPLAY_DIRECT_FREE_KICK = 1,
  SETPLAY_INDIRECT_FREE_KICK = 2,
  SETPLAY_KINDS = 3,
};

// What a parsed routine may hold at most, counted in the layout the routines are written for: 32
// bytes per set play, 32 per role and 28 per step, 24 per key and 4 per pointer. A routine that would
// need more is refused.
constexpr size_t SETPLAY_BLOCK_BYTES = 3200;

struct SetPlayKey {
  Vec3 position;  // y 0 as read; turned and moved in place by the restart roles
  int32_t a;
  float b;
  int32_t c;
};

struct SetPlayStep {
  int32_t words[3];  // side (0 attacking, 1 defending), kind (2 pace, 3 strength), ordering number
  int32_t spare;
  int32_t keyCount;
  int32_t stepWord;
  SetPlayKey* keys;
};

struct SetPlayRole {
  int32_t id;  // 1 the wall, 2 the kick takers, 7 positioned with a flag, others plain positions
  Vec3 start;
  float value;  // angle in turns
  uint8_t flag; // mirror flag
  int32_t stepCount;
  SetPlayStep** steps;
};

struct SetPlay {
  int32_t header[3];  // kind, then two words the set-piece actions read
  Vec3 spot;
  int32_t roleCount;
  SetPlayRole** roles;
};

// Why the last parse or load failed (SETPLAY_OK when it did not).
enum SetPlayError : int32_t {
  SETPLAY_OK = 0,
  SETPLAY_ERR_TRUNCATED,   // the file ends inside a field
  SETPLAY_ERR_COUNT,       // a negative role, step or key count
  SETPLAY_ERR_TOO_LARGE,   // the routine would not fit into the parse block
  SETPLAY_ERR_MISSING,     // no such routine in the index or the archive
  SETPLAY_ERR_UNPACK,      // the archive or the member is packed data that does not unpack
};
SetPlayError SETPLAY_lastError();
const char* SETPLAY_errorText(SetPlayError error);

// Parses one routine file into the parse block; null (with SETPLAY_lastError set and a message printed)
// when it is damaged or too large. Overwrites the previous parse.
SetPlay* SETPLAY_parse(const void* data, size_t size);

// Loads the index (entry count, then {kind, number, variant} words grouped by kind in ascending order)
// and keeps the archive image (not copied: it must outlive the library). A library already loaded is
// freed first. False, with an empty library, when the index is damaged; a null index gives an empty
// library.
bool SETPLAY_loadLibrary(const void* index, size_t indexSize, const void* archive, size_t archiveSize);
void SETPLAY_freeLibrary();
int32_t SETPLAY_entryCount();
int32_t SETPLAY_firstOfKind(int32_t kind);  // -1 when none

// The routine of code (kind << 16 | number) and variant; null when the index or the archive has none,
// or when it does not parse.
SetPlay* SETPLAY_find(uint32_t code, int32_t variant);
// Loads index entry i; null when there is no such entry or routine.
SetPlay* SETPLAY_load(int32_t entry);

// The role's start with x negated when spot.x < 0 and z negated when spot.z < 0: routines are stored for
// one corner of the pitch.
void SETPLAY_mirrorPoint(const SetPlayRole* role, const Vec3* spot, Vec3* out);

// Where the shell's resident set-play files come from (index, archive and their sizes). The engine asks
// for the library at initialisation, but the shell reads its resident files only once the match side is
// set up, so the library is taken from the source at the first lookup after the request. Without a
// source, or with a missing file, the library is empty and every corner and free kick keeps its default
// roles.
typedef bool (*SETPLAY_SOURCEFN)(const void** index, size_t* indexSize, const void** archive, size_t* archiveSize);
void SETPLAY_setSource(SETPLAY_SOURCEFN source);
void SETPLAY_loadFromSource();
