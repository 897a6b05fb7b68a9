// The effect location tags: named point lists of a stadium and lighting set ("tag-<stadium>-<set>.loc")
// that place the crowd and celebration effects, and their lookup by name.
//
// The file is outside data: a count line, then per tag a header "<name> <count>" whose rest names
// "Position" and optionally "Direction", then one line of 3 or 6 numbers per point. The reader refuses
// nothing whole but bounds everything: the tag count is capped, a name of 32 characters or more and a
// point line that does not scan are reported, and the tag is cut there.
//
// Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/match/frame_calls.h"

namespace Effects::RM {

struct Tag {
  char name[32];
  int32_t layout;  // bit 0 a position, bit 1 a direction
  int32_t stride;  // bytes per point: 0, 12 or 24
  float* points;
  int32_t count;
};

}  // namespace Effects::RM

constexpr int32_t TAG_SLOTS = 16;
// More tags than this in one file are not read (the count line is outside data).
constexpr int32_t TAG_MAX_PER_FILE = 4096;

// TAG_load (frame_calls.h) loads the current stadium's and lighting set's file unless skip is set;
// TAG_releaseAll frees every slot.
// Parses a tag file's text into the first empty slot; false when no slot is free or the count line does
// not scan.
bool TAG_parse(const char* text, size_t size);
// The first tag named exactly `name`, slot 0 to 15 and each slot's tags in file order; null with the
// outputs 0 when none.
const float* TAG_find(const char* name, int32_t* count, int32_t* stride, int32_t* layout);
// The first point of each of four tags into corners[4][3]; false as soon as one has no points.
bool TAG_findQuad(float corners[4][3], const char* const names[4]);
// Tags read into slot s (tests and the log).
int32_t TAG_slotTagCount(int32_t slot);
// Lines the last parse reported (names too long, point lines short of their count).
int32_t TAG_reportedLines();
