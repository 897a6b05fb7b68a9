// The goalkeeper's save table: every save animation measured in advance (where the hands meet the ball
// from the keeper's start, when, where his body ends), read from "data/cmn/be/savetabl.bin": 80 groups of
// 32-byte records, group g holding the saves whose hands meet the ball g ticks after they start. A shot
// marks the records that suit the keeper and the situation, places each as a world save point, and the
// per-tick search takes the record whose point lies nearest the predicted ball. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class Sequence;
}

constexpr int32_t SAVE_GROUPS = 80;
constexpr int32_t SAVE_RECORDS = 3873;
constexpr size_t SAVE_TABLE_BYTES = 123936;
constexpr int32_t SAVE_SEQUENCES = 256;  // the last name is empty
constexpr int32_t SAVE_STEPS = 24;
constexpr uint8_t SAVE_NO_STEP = 0xFF;
constexpr int32_t SAVE_POINTS = 500;
constexpr float SAVE_POST_X = 201.408f;  // inner face of a post

extern const int32_t SaveGroupCounts[SAVE_GROUPS];
extern const char* const SaveSequenceNames[SAVE_SEQUENCES];
extern const char* const SaveStepNames[SAVE_STEPS];
extern const char* const SaveLandingPoses[4];

// One record as the file holds it (little-endian).
struct SaveRecord {
  float contactHeading;   // turns, from the keeper's start, relative to his saveHeading
  float contactDistance;
  float endHeading;
  float endDistance;
  float contactHeight;
  uint16_t sequence;      // SaveSequenceNames
  uint8_t step;           // SaveStepNames, or SAVE_NO_STEP
  uint8_t stanceMask;     // stances the save may start from while he moves; 0x1F all
  uint8_t kind;           // 0 catch, 1 deflection, 2 miss (3 for the built-in reactions)
  uint8_t recoveryTick;
  uint8_t landingPose;    // SaveLandingPoses
  uint8_t reachPoints;    // reach-point events the marking tests; 2 or more: a double save
  uint16_t mark;          // run time: the record's save point, 0 none
  uint16_t spare;
};
static_assert(sizeof(SaveRecord) == 32, "a save record is 32 bytes in the file");

// The outcome decided for a shot.
enum SaveMode : int32_t { SAVEMODE_SAVE = 0, SAVEMODE_MISS = 1, SAVEMODE_SAVE_ANY = 2, SAVEMODE_REACTION = 3 };
// How a save should meet the ball.
enum SaveHandling : int32_t { SAVEHANDLING_EITHER = 0, SAVEHANDLING_DEFLECT = 1, SAVEHANDLING_CATCH = 2 };

// Whether an image can be the table: exactly SAVE_TABLE_BYTES, every sequence below 255, every step below
// 24 or none, every landing pose below 4. False with the reason in why (at most whySize bytes).
bool GK_checkSaveTable(const void* image, size_t size, char* why, size_t whySize);
// Copies a checked image over the table (marks cleared); false (table unchanged) when the check fails.
bool GK_installSaveTable(const void* image, size_t size, char* why, size_t whySize);
// Loads "data/cmn/be/savetabl.bin" once (a later call answers as the first did). A missing or damaged file
// is reported with its name and sizes, and the answer is false: the start must stop.
bool GK_loadSaveTable();
bool GK_saveTableLoaded();

// The first record of a group and its count (null and 0 for an empty group or no table).
SaveRecord* GK_saveGroup(int32_t group);
int32_t GK_saveGroupCount(int32_t group);
// The save point of a mark (null for 0 or one beyond the points placed).
const Vec3* GK_savePoint(uint16_t mark);

// The sequences a record names, from the match's bank (null when the bank or the name is missing).
const Animation::Sequence* GK_saveSequence(int32_t index);
const Animation::Sequence* GK_stepSequence(int32_t index);
// The end of a canned sequence including its last segment's blend-out, in ticks; 0 for none.
float GK_fullEndTime(const Animation::Sequence* s);
// The n-th (0-based) event of a type of a sequence, or null.
struct SaveSequenceEvent {
  int32_t tick;
  const uint32_t* v;
};
bool GK_findNthEvent(const Animation::Sequence* s, int32_t type, int32_t n, SaveSequenceEvent* out);

void GK_clearSaveMarks();
void GK_clearSavePoints();
// The nearest group to tick (tick + 1, tick - 1, tick + 2, ...; never tick itself) with at least
// minCount records, and with needMark one of them marked; 0 when none.
int32_t GK_findNearestSaveGroup(int32_t tick, int32_t minCount, bool needMark);
// Marks the records of groups endGroup - 1 down to firstGroup that suit the keeper.
void GK_markSaveCandidates(AiPlayer* keeper, int32_t firstGroup, int32_t endGroup, int32_t kindMode, int32_t handling);

// What the choice gives back.
// Why the searches since the last reset found nothing, for the play log (no play reads it): the records
// marked, the marked records tried, and how many each test turned away.
struct SaveSearchTrace {
  int32_t marked;
  int32_t tried, height, distance, angle, other;
};
SaveSearchTrace& GK_saveSearchTrace();
void GK_resetSaveSearchTrace();

struct SaveChoice {
  const SaveRecord* record = nullptr;
  Vec3 point{};
  float distanceError = 0.0f, angleError = 0.0f, heightError = 0.0f;
};
// The best marked record of one group for the ball arrivalTick ahead; best is the score to beat and
// receives the winner's.
bool GK_chooseSaveInGroup(AiPlayer* keeper, int32_t group, SaveChoice* out, int32_t mode, int32_t handling,
                          float* best, int32_t arrivalTick, bool widenHeight, bool wide, bool stepless);
// The best record over the groups that can meet the ball arrivalTick ahead; lead: the ticks he waits
// before starting it.
bool GK_chooseSaveForTick(int32_t arrivalTick, AiPlayer* keeper, int32_t lookBack, SaveChoice* out, int32_t mode,
                          int32_t handling, float* best, int32_t* lead, bool widenHeight, bool wide, bool stepless);
