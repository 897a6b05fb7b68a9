// The small crowd flags: supporters' flags on poles at the location tags "PoleFlag<Lit|Shad><stand>", up
// to 15 in the home team's stands and 5 in the away team's, a configured percentage of them shown, each
// an instance of the scene's flag model waving one of three animations on the match clock (backwards
// too in a replay). Match events hide the beaten side's group; the cut-scene player switches the groups.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/match/frame_calls.h"

namespace SGSM {
struct ModelInstance;
}

// One flag's record in the match render data (15 home records, then 15 away ones of which 5 are used).
struct SmallFlagRecord {
  int32_t shown;  // the scene's presence word of the flag object
  float matrix[16];
  int32_t variant;
  float position[3];
  float one;
  float angles[3];  // degrees about x, y and z
  float ones[5];
  float brightness;
  int32_t team;
};
static_assert(sizeof(SmallFlagRecord) == 128);

constexpr int32_t SMALLFLAGS_PER_GROUP = 15;
constexpr int32_t SMALLFLAGS_AWAY_LIMIT = 5;
constexpr int32_t SMALLFLAGS_VARIANTS = 3;

// The records in the render data: group g's record i is SmallFlags_record(g * 15 + i).
SmallFlagRecord* SmallFlags_record(int32_t index);
int32_t SmallFlags_placedCount(int32_t group);
// The group switches `renderFlags` (home, away) in the render data.
int32_t SmallFlags_group(int32_t group);
void SmallFlags_setGroup(int32_t group, int32_t value);
int32_t SmallFlags_hiddenTeam();

// SmallFlags_place and SmallFlags_enterMatch: frame_calls.h.
void SmallFlags_choose();
// The shown percentage SmallFlags_choose applies (bound to its tunable at match entry).
int32_t* SmallFlags_percentage();
void SmallFlags_onEvent(int32_t id, void* payload);
void SmallFlags_initInstance(SGSM::ModelInstance* instance, SmallFlagRecord* record);
void SmallFlags_drawInstance(SGSM::ModelInstance* instance, SmallFlagRecord* record);

// How the flags' animation is posed: the frame count of an instance's waving animation and the frame to
// show. Without one (null) the pose driver's flag animation poses each variant's palette, the flag
// objects' user value; with no pose driver the count is 0 and no frame moves. Tests put their own here.
struct SmallFlagsAnimation {
  int32_t (*frameCount)(SGSM::ModelInstance* instance) = nullptr;
  void (*setFrame)(SGSM::ModelInstance* instance, float frame) = nullptr;
};
void SmallFlags_setAnimation(const SmallFlagsAnimation* animation);
// The variant's current frame and the last tick it moved on.
float SmallFlags_variantFrame(int32_t variant);
