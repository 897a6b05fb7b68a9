/*
 * Keeps the table of recorded keeper saves and finds the one that best meets a predicted ball. The
 * image is checked, copied and cut into groups by the ticks from a save's start to its contact. A
 * search then has two steps: marking turns the records that suit the keeper into world points, and
 * choosing scores those points against the ball. Both steps share one table, its marks and its
 * trace counters, so a new marking replaces the one before it and only one keeper's search can be
 * under way at a time.
 */
#include "ai/defence/save_table.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/defence/keeper_internal.h"
#include "ai/defence/keeper_record.h"
#include "animation/sequence.h"
#include "foundation/system/fileio.h"
#include "platform/core/sys.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/players.h"

// Indexed by the ticks from start to contact. Groups 0 to 6 and 79 are empty, and group 7 holds
// the first record. The counts must add up to the records in the image, since GK_installSaveTable
// cuts it by them alone.
const int32_t SaveGroupCounts[SAVE_GROUPS] = {
    0,  0,  0,  0,  0,  0,  0,  1,  12, 35, 58, 77, 72, 84, 65, 87, 56, 71, 43, 57, 52, 60, 83, 102, 96, 87, 78,
    67, 77, 50, 53, 42, 46, 64, 82, 89, 96, 87, 72, 69, 67, 52, 55, 38, 44, 64, 85, 88, 98, 88, 74, 69, 68, 52,
    55, 37, 33, 32, 43, 45, 71, 66, 50, 43, 36, 42, 43, 23, 20, 25, 19, 9,  16, 14, 11, 11, 4,  8,  5,  0,
};

// Records refer to these by position, so the order is tied to the table's data. GK_checkSaveTable
// refuses a record that names the last entry.
const char* const SaveSequenceNames[SAVE_SEQUENCES] = {
    "KEEPER_MISS1_RIGHT_NOSCORE_SR", "KEEPER_MISS1_LEFT_NOSCORE_SL", "KEEPER_NOCHANCE1_LEFT_SL",
    "KEEPER_NOCHANCE3_LEFT_SL", "KEEPER_NOCHANCE4_LEFT_SL", "KEEPER_NOCHANCE6_LEFT_SL", "KEEPER_POSTREACTION_1_RIGHT",
    "KEEPER_POSTREACTION_2_RIGHT", "KEEPER_OVERBARREACTION_1_RIGHT", "KEEPER_OVERBARREACTION_2_RIGHT",
    "KEEPER_NOCHANCE1_RIGHT_SR", "KEEPER_NOCHANCE3_RIGHT_SR", "KEEPER_NOCHANCE4_RIGHT_SR",
    "KEEPER_NOCHANCE6_RIGHT_SR", "KEEPER_NOCHANCE_12_LEFT_SL", "KEEPER_NOCHANCE_12_RIGHT_SR",
    "KEEPER_POSTREACTION_1_LEFT", "KEEPER_POSTREACTION_2_LEFT", "KEEPER_OVERBARREACTION_1_LEFT",
    "KEEPER_OVERBARREACTION_2_LEFT", "KEEPER_NOCHANCE8_F", "KEEPER_NOCHANCE9_F", "KEEPER_CHIPSAVE_CATCHINAIR1",
    "KEEPER_CHIPSAVE_CATCHINAIR", "KEEPER_SAVE_1L_1", "KEEPER_SAVE_1L_3", "KEEPER_SAVE_1L_4", "KEEPER_SAVE_1L_5",
    "KEEPER_SAVE_1L_6", "KEEPER_SAVE_1L_7", "KEEPER_SAVE_1L_8", "KEEPER_SAVE_1L_9", "KEEPER_SAVE_1L_11",
    "KEEPER_SAVE_2L_1", "KEEPER_SAVE_2L_2", "KEEPER_SAVE_2L_3", "KEEPER_SAVE_2L_4", "KEEPER_SAVE_2L_6",
    "KEEPER_SAVE_2L_7", "KEEPER_SAVE_2L_9", "KEEPER_SAVE_2L_11", "KEEPER_SAVE_2L_12", "KEEPER_SAVE_2L_13",
    "KEEPER_SAVE_3L_2", "KEEPER_SAVE_3L_3", "KEEPER_SAVE_3L_4", "KEEPER_SAVE_3L_5", "KEEPER_SAVE_3L_6",
    "KEEPER_SAVE_3L_7", "KEEPER_SAVE_5L_1", "KEEPER_SAVE_5L_5", "KEEPER_SAVE_5L_6", "KEEPER_SAVE_5L_7",
    "KEEPER_SAVE_6L_2", "KEEPER_SAVE_6L_4", "KEEPER_SAVE_6L_6", "KEEPER_SAVE_6L_11", "KEEPER_SAVE_6L_12",
    "KEEPER_SAVE_6L_13", "KEEPER_SAVE_6L_14", "KEEPER_SAVE_7L_4", "KEEPER_SAVE_7L_5", "KEEPER_SAVE_9L_1",
    "KEEPER_SAVE_9L_2", "KEEPER_SAVE_9L_3", "KEEPER_SAVE_9L_6", "KEEPER_SAVE_10L_2", "KEEPER_SAVE_10L_3",
    "KEEPER_SAVE_10L_4", "KEEPER_SAVE_10L_5", "KEEPER_SAVE_11L_2", "KEEPER_SAVE_1R_1", "KEEPER_SAVE_1R_3",
    "KEEPER_SAVE_1R_4", "KEEPER_SAVE_1R_5", "KEEPER_SAVE_1R_6", "KEEPER_SAVE_1R_7", "KEEPER_SAVE_1R_8",
    "KEEPER_SAVE_1R_9", "KEEPER_SAVE_1R_11", "KEEPER_SAVE_2R_1", "KEEPER_SAVE_2R_2", "KEEPER_SAVE_2R_3",
    "KEEPER_SAVE_2R_4", "KEEPER_SAVE_2R_6", "KEEPER_SAVE_2R_7", "KEEPER_SAVE_2R_9", "KEEPER_SAVE_2R_11",
    "KEEPER_SAVE_2R_12", "KEEPER_SAVE_2R_13", "KEEPER_SAVE_3R_2", "KEEPER_SAVE_3R_3", "KEEPER_SAVE_3R_4",
    "KEEPER_SAVE_3R_5", "KEEPER_SAVE_3R_6", "KEEPER_SAVE_3R_7", "KEEPER_SAVE_5R_1", "KEEPER_SAVE_5R_5",
    "KEEPER_SAVE_5R_6", "KEEPER_SAVE_5R_7", "KEEPER_SAVE_6R_2", "KEEPER_SAVE_6R_4", "KEEPER_SAVE_6R_6",
    "KEEPER_SAVE_6R_9", "KEEPER_SAVE_6R_11", "KEEPER_SAVE_6R_12", "KEEPER_SAVE_6R_13", "KEEPER_SAVE_6R_14",
    "KEEPER_SAVE_7R_4", "KEEPER_SAVE_7R_5", "KEEPER_SAVE_9R_1", "KEEPER_SAVE_9R_2", "KEEPER_SAVE_9R_3",
    "KEEPER_SAVE_9R_6", "KEEPER_SAVE_10R_2", "KEEPER_SAVE_10R_3", "KEEPER_SAVE_10R_4", "KEEPER_SAVE_10R_5",
    "KEEPER_SAVE_11R_2", "KEEPER_CHIPSAVE_DEFLECTOVERBAR1", "KEEPER_CHIPSAVE_DEFLECTOVERBAR", "KEEPER_DEFLECT_10L_11",
    "KEEPER_DEFLECT_10L_12", "KEEPER_DEFLECT_10L_13", "KEEPER_DEFLECT_10L_14", "KEEPER_DEFLECT_10L_3",
    "KEEPER_DEFLECT_10L_8", "KEEPER_DEFLECT_11L_4", "KEEPER_DEFLECT_11L_5", "KEEPER_DEFLECT_11L_6",
    "KEEPER_DEFLECT_11L_7", "KEEPER_DEFLECT_12L_1", "KEEPER_DEFLECT_12L_2", "KEEPER_DEFLECT_1L_1",
    "KEEPER_DEFLECT_1L_2", "KEEPER_DEFLECT_1L_3", "KEEPER_DEFLECT_1L_5", "KEEPER_DEFLECT_1L_6", "KEEPER_DEFLECT_1L_7",
    "KEEPER_DEFLECT_2L_10", "KEEPER_DEFLECT_2L_12", "KEEPER_DEFLECT_2L_14", "KEEPER_DEFLECT_2L_15",
    "KEEPER_DEFLECT_2L_2", "KEEPER_DEFLECT_2L_4", "KEEPER_DEFLECT_2L_6", "KEEPER_DEFLECT_2L_8",
    "KEEPER_DEFLECT_2L_19", "KEEPER_DEFLECT_2L_20", "KEEPER_DEFLECT_2L_21", "KEEPER_DEFLECT_3L_3",
    "KEEPER_DEFLECT_3L_6", "KEEPER_DEFLECT_3L_7", "KEEPER_DEFLECT_3L_9", "KEEPER_DEFLECT_3L_10",
    "KEEPER_DEFLECT_3L_11", "KEEPER_DEFLECT_3L_12", "KEEPER_DEFLECT_4L_1", "KEEPER_DEFLECT_4L_5",
    "KEEPER_DEFLECT_4L_6", "KEEPER_DEFLECT_4L_7", "KEEPER_DEFLECT_5L_1", "KEEPER_DEFLECT_5L_2", "KEEPER_DEFLECT_5L_3",
    "KEEPER_DEFLECT_5L_4", "KEEPER_DEFLECT_5L_5", "KEEPER_DEFLECT_5L_6", "KEEPER_DEFLECT_6L_1", "KEEPER_DEFLECT_6L_3",
    "KEEPER_DEFLECT_6L_5", "KEEPER_DEFLECT_6L_8", "KEEPER_DEFLECT_6L_9", "KEEPER_DEFLECT_6L_10",
    "KEEPER_DEFLECT_6L_11", "KEEPER_DEFLECT_6L_12", "KEEPER_DEFLECT_6L_13", "KEEPER_DEFLECT_7L_1",
    "KEEPER_DEFLECT_7L_10", "KEEPER_DEFLECT_7L_11", "KEEPER_DEFLECT_7L_5", "KEEPER_DEFLECT_7L_8",
    "KEEPER_DEFLECT_7L_9", "KEEPER_DEFLECT_8L_2", "KEEPER_DEFLECT_9L_1", "KEEPER_DEFLECT_9L_3", "KEEPER_DEFLECT_9L_4",
    "KEEPER_DEFLECT_9L_5", "KEEPER_DEFLECT_9L_6", "KEEPER_DEFLECT_9L_7", "KEEPER_DEFLECT_10R_11",
    "KEEPER_DEFLECT_10R_12", "KEEPER_DEFLECT_10R_13", "KEEPER_DEFLECT_10R_14", "KEEPER_DEFLECT_10R_3",
    "KEEPER_DEFLECT_10R_8", "KEEPER_DEFLECT_11R_4", "KEEPER_DEFLECT_11R_5", "KEEPER_DEFLECT_11R_6",
    "KEEPER_DEFLECT_11R_7", "KEEPER_DEFLECT_12R_1", "KEEPER_DEFLECT_12R_2", "KEEPER_DEFLECT_1R_1",
    "KEEPER_DEFLECT_1R_2", "KEEPER_DEFLECT_1R_3", "KEEPER_DEFLECT_1R_5", "KEEPER_DEFLECT_1R_6", "KEEPER_DEFLECT_1R_7",
    "KEEPER_DEFLECT_2R_10", "KEEPER_DEFLECT_2R_12", "KEEPER_DEFLECT_2R_14", "KEEPER_DEFLECT_2R_15",
    "KEEPER_DEFLECT_2R_19", "KEEPER_DEFLECT_2R_20", "KEEPER_DEFLECT_2R_21", "KEEPER_DEFLECT_2R_2",
    "KEEPER_DEFLECT_2R_4", "KEEPER_DEFLECT_2R_6", "KEEPER_DEFLECT_2R_8", "KEEPER_DEFLECT_3R_3", "KEEPER_DEFLECT_3R_6",
    "KEEPER_DEFLECT_3R_7", "KEEPER_DEFLECT_3R_9", "KEEPER_DEFLECT_3R_10", "KEEPER_DEFLECT_3R_11",
    "KEEPER_DEFLECT_3R_12", "KEEPER_DEFLECT_4R_1", "KEEPER_DEFLECT_4R_5", "KEEPER_DEFLECT_4R_6",
    "KEEPER_DEFLECT_4R_7", "KEEPER_DEFLECT_5R_1", "KEEPER_DEFLECT_5R_2", "KEEPER_DEFLECT_5R_3", "KEEPER_DEFLECT_5R_4",
    "KEEPER_DEFLECT_5R_5", "KEEPER_DEFLECT_5R_6", "KEEPER_DEFLECT_6R_1", "KEEPER_DEFLECT_6R_3", "KEEPER_DEFLECT_6R_5",
    "KEEPER_DEFLECT_6R_8", "KEEPER_DEFLECT_6R_10", "KEEPER_DEFLECT_6R_11", "KEEPER_DEFLECT_6R_12",
    "KEEPER_DEFLECT_6R_13", "KEEPER_DEFLECT_7R_1", "KEEPER_DEFLECT_7R_10", "KEEPER_DEFLECT_7R_11",
    "KEEPER_DEFLECT_7R_5", "KEEPER_DEFLECT_7R_8", "KEEPER_DEFLECT_7R_9", "KEEPER_DEFLECT_8R_2", "KEEPER_DEFLECT_9R_1",
    "KEEPER_DEFLECT_9R_3", "KEEPER_DEFLECT_9R_4", "KEEPER_DEFLECT_9R_5", "KEEPER_DEFLECT_9R_6", "",
};

// Indexed by a record's step; SAVE_NO_STEP is the one value outside the list that a record may
// hold.
const char* const SaveStepNames[SAVE_STEPS] = {
    "GOALIE_MOVE_SS1", "GOALIE_MOVE_SS2", "GOALIE_MOVE_SS4", "GOALIE_MOVE_SS15", "GOALIE_MOVE_SS27",
    "GOALIE_MOVE_SS39", "GOALIE_MOVE_SS51", "KEEPER_MV_SL12", "KEEPER_MV_SL24", "KEEPER_MV_SL36",
    "KEEPER_MV_SR12", "KEEPER_MV_SR24", "KEEPER_MV_SR36", "KEEPER_MV_BF13", "KEEPER_MV_BF25",
    "KEEPER_MV_BF37", "KEEPER_MV_LR14", "KEEPER_MV_LR26", "KEEPER_MV_LR38", "KEEPER_MV_LR50",
    "KEEPER_MV_RL14", "KEEPER_MV_RL26", "KEEPER_MV_RL38", "KEEPER_MV_RL50",
};

// Indexed by a record's landing pose. Entry 2 is also what install falls back to.
const char* const SaveLandingPoses[4] = {"ON_LEFTSIDE", "ON_RIGHTSIDE", "STANDING", "ALLFOURS"};

namespace {

constexpr const char* kSaveTablePath = "data/cmn/be/savetabl.bin";

struct SaveTable {
  // The records are used in place through a cast, so the bytes need an alignment that suits them.
  alignas(32) uint8_t image[SAVE_TABLE_BYTES];
  // These point into the image, null for an empty group.
  SaveRecord* groups[SAVE_GROUPS];
  bool installed;
  int32_t loadResult;  // -1 not tried, 0 refused, 1 loaded
  // Slot 0 is never handed out, so that a mark of 0 can mean an unmarked record; nextPoint
  // therefore starts at 1.
  Vec3 points[SAVE_POINTS];
  int32_t nextPoint;
  // The sequences of the names, from the bank they were looked up in.
  const void* bank;
  const Animation::Sequence* sequences[SAVE_SEQUENCES];
  const Animation::Sequence* steps[SAVE_STEPS];
};
SaveTable g_table{{}, {}, false, -1, {}, 1, nullptr, {}, {}};

// Looks the names up again only when the bank pointer changes. A sequence added later to the same
// bank is not noticed.
void lookUpSequences() {
  const Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (g_table.bank == bank) return;
  g_table.bank = bank;
  for (int32_t i = 0; i < SAVE_SEQUENCES; ++i)
    g_table.sequences[i] = bank != nullptr && SaveSequenceNames[i][0] != '\0' ? bank->FindByName(SaveSequenceNames[i]) : nullptr;
  for (int32_t i = 0; i < SAVE_STEPS; ++i)
    g_table.steps[i] = bank != nullptr ? bank->FindByName(SaveStepNames[i]) : nullptr;
}

float lengthXZ(float x, float z) { return std::sqrt(x * x + z * z); }

// Within 128 of a post in x and of the goal line in z (either side of it): a double save there would run
// into the frame.
bool nearPost(const Vec3& p, float goalLine) {
  return std::fabs(std::fabs(p.x) - SAVE_POST_X) < 128.0f && std::fabs(goalLine - std::fabs(p.z)) < 128.0f;
}

// When on, outside penalties only catches with two or more reach points can be marked.
bool forceDoubleSave() { return GK_switches().forceDoubleSave; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Loading

bool GK_checkSaveTable(const void* image, size_t size, char* why, size_t whySize) {
  // Formats passed here must take exactly two longs, even when only one means something to the
  // reader. A null buffer drops the text but still refuses.
  auto refuse = [&](const char* format, long a, long b) {
    if (why != nullptr && whySize > 0) std::snprintf(why, whySize, format, a, b);
    return false;
  };
  if (image == nullptr || size != SAVE_TABLE_BYTES)
    return refuse("is %ld bytes, a save table is %ld", static_cast<long>(image ? size : 0),
                  static_cast<long>(SAVE_TABLE_BYTES));
  const uint8_t* bytes = static_cast<const uint8_t*>(image);
  for (int32_t i = 0; i < SAVE_RECORDS; ++i) {
    SaveRecord r;
    // Copied out, because the caller's image need not be aligned for a SaveRecord.
    std::memcpy(&r, bytes + static_cast<size_t>(i) * sizeof r, sizeof r);
    // These limits let later code index the name lists by a record's values.
    if (r.sequence >= SAVE_SEQUENCES - 1) return refuse("record %ld names sequence %ld", i, r.sequence);
    if (r.step >= SAVE_STEPS && r.step != SAVE_NO_STEP) return refuse("record %ld names step %ld", i, r.step);
    if (r.landingPose >= 4) return refuse("record %ld names landing pose %ld", i, r.landingPose);
  }
  return true;
}

// The check runs before anything is copied, so a refused image leaves an installed table as it
// was.
bool GK_installSaveTable(const void* image, size_t size, char* why, size_t whySize) {
  if (!GK_checkSaveTable(image, size, why, whySize)) return false;
  std::memcpy(g_table.image, image, SAVE_TABLE_BYTES);
  SaveRecord* at = reinterpret_cast<SaveRecord*>(g_table.image);
  // The groups lie back to back in the image: group 7 takes record 0, group 8 records 1 to 12, and
  // group 9 starts at record 13.
  for (int32_t g = 0; g < SAVE_GROUPS; ++g) {
    g_table.groups[g] = SaveGroupCounts[g] > 0 ? at : nullptr;
    at += SaveGroupCounts[g];
  }
  // Must be set before the marks are cleared, since GK_clearSaveMarks does nothing without an
  // installed table. The clearing is needed because the mark is part of the copied record.
  g_table.installed = true;
  GK_clearSaveMarks();
  return true;
}

bool GK_loadSaveTable() {
  // Both outcomes are remembered: after a refusal, later calls return false without reading the
  // file again.
  if (g_table.loadResult >= 0) return g_table.loadResult == 1;
  uint32_t size = 0;
  void* image = FILEIO_loadEx("AI::s_pSaveTableBin", kSaveTablePath, 0, &size, false, 32, 0);
  // The reason for a file that could not be read; a refused image overwrites it.
  char why[96] = "is missing";
  const bool ok = image != nullptr && GK_installSaveTable(image, size, why, sizeof why);
  // The install made its own copy, so the loaded image can go whether it was accepted or not.
  if (image != nullptr) FILEIO_free(image);
  if (!ok) PRINT_alert("GK_loadSaveTable - the save table %s %s: a match cannot be started\n", kSaveTablePath, why);
  g_table.loadResult = ok ? 1 : 0;
  return ok;
}

bool GK_saveTableLoaded() { return g_table.installed; }

// Null before the install, outside the range and for an empty group alike; GK_saveGroupCount
// relies on this to give 0 in all three cases.
SaveRecord* GK_saveGroup(int32_t group) {
  return g_table.installed && group >= 0 && group < SAVE_GROUPS ? g_table.groups[group] : nullptr;
}

int32_t GK_saveGroupCount(int32_t group) { return GK_saveGroup(group) != nullptr ? SaveGroupCounts[group] : 0; }

// Null for an unmarked record and for a mark at or beyond nextPoint, which is what a mark left
// over after the points were cleared looks like.
const Vec3* GK_savePoint(uint16_t mark) {
  return mark > 0 && mark < g_table.nextPoint && mark < SAVE_POINTS ? &g_table.points[mark] : nullptr;
}

const Animation::Sequence* GK_saveSequence(int32_t index) {
  lookUpSequences();
  return index >= 0 && index < SAVE_SEQUENCES ? g_table.sequences[index] : nullptr;
}

const Animation::Sequence* GK_stepSequence(int32_t index) {
  lookUpSequences();
  return index >= 0 && index < SAVE_STEPS ? g_table.steps[index] : nullptr;
}

// Only kind 1 has a length here; a null or other sequence gives 0.
float GK_fullEndTime(const Animation::Sequence* s) {
  if (s == nullptr || s->GetKind() != 1) return 0.0f;
  return static_cast<const Animation::CannedSequence*>(s)->SequenceEnd();
}

// n counts from 0 among the events of that type alone. When there are too few the result is false
// and the output keeps its old value.
bool GK_findNthEvent(const Animation::Sequence* s, int32_t type, int32_t n, SaveSequenceEvent* out) {
  if (s == nullptr) return false;
  for (int32_t i = 0; i < s->eventCount; ++i) {
    const Animation::SequenceEvent& e = s->events[i];
    if (e.type != type) continue;
    if (n-- > 0) continue;
    out->tick = e.tick;
    out->v = e.v;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Marks and the nearest group

namespace {
// Counts since the last reset. GK_executeSave resets them before each search, so each retry logs
// its own figures.
SaveSearchTrace s_trace{};
}  // namespace

SaveSearchTrace& GK_saveSearchTrace() { return s_trace; }
void GK_resetSaveSearchTrace() { s_trace = SaveSearchTrace{}; }

void GK_clearSaveMarks() {
  if (!g_table.installed) return;
  SaveRecord* r = reinterpret_cast<SaveRecord*>(g_table.image);
  for (int32_t i = 0; i < SAVE_RECORDS; ++i) r[i].mark = 0;
}

// Records keep their marks here, but with nextPoint back at 1 GK_savePoint refuses each of them.
void GK_clearSavePoints() {
  std::memset(g_table.points, 0, sizeof g_table.points);
  g_table.nextPoint = 1;
}

// Looks outwards from the tick, starting one away, so the tick's own group is never returned. The
// longer save wins a tie, and 0 means none. With a minimum of 10, tick 7 gives group 8 and tick 78
// gives group 75.
int32_t GK_findNearestSaveGroup(int32_t tick, int32_t minCount, bool needMark) {
  auto qualifies = [&](int32_t g) {
    // The second test keeps empty groups out even when the minimum is 0.
    if (GK_saveGroupCount(g) < minCount || GK_saveGroupCount(g) == 0) return false;
    if (!needMark) return true;
    const SaveRecord* r = GK_saveGroup(g);
    for (int32_t i = 0; i < SaveGroupCounts[g]; ++i)
      if (r[i].mark != 0) return true;
    return false;
  };
  for (int32_t d = 1;; ++d) {
    const bool up = tick + d < SAVE_GROUPS, down = tick - d >= 0;
    // Ends the search once both directions have left the table.
    if (!up && !down) return 0;
    if (up && tick + d >= 0 && qualifies(tick + d)) return tick + d;
    if (down && tick - d < SAVE_GROUPS && qualifies(tick - d)) return tick - d;
  }
}

// Gives each record that suits the keeper's place, stance and handling a world point, and stores
// that point's number in the record as its mark. The ball's predicted path is not looked at yet.
void GK_markSaveCandidates(AiPlayer* keeper, int32_t firstGroup, int32_t endGroup, int32_t kindMode, int32_t handling) {
  GK_clearSaveMarks();
  g_table.nextPoint = 1;
  if (keeper == nullptr || !g_table.installed) return;
  const Vec3 k = *keeper->Position();
  const float heading = GK_getSaveHeading(keeper);
  const float animValue = GetPlayerAnimValue(keeper);
  const int32_t stance = GK_getSettledStance(keeper);
  const float goalLine = g_fieldGeometry.halfLength;
  const int32_t state = g_aiEngine.gameState;
  const bool penalty = state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK;
  const Vec3 ball = g_ballSim.livePos;
  if (firstGroup < 0) firstGroup = 0;
  if (endGroup > SAVE_GROUPS) endGroup = SAVE_GROUPS;
  // Runs from the longest group down, so if the points run out it is the shortest saves that stay
  // unmarked.
  for (int32_t g = endGroup - 1; g >= firstGroup; --g) {
    SaveRecord* records = GK_saveGroup(g);
    for (int32_t i = 0; records != nullptr && i < SaveGroupCounts[g]; ++i) {
      SaveRecord& r = records[i];
      // Misses only for a miss, catches never for one, deflections always.
      const bool kindFits = r.kind == GK_KIND_MISS    ? kindMode == SAVEMODE_MISS
                            : r.kind == GK_KIND_CATCH ? kindMode != SAVEMODE_MISS
                                                      : r.kind == GK_KIND_DEFLECT;
      if (!kindFits) continue;
      // Handling narrows only a save; SAVEHANDLING_EITHER leaves both catches and deflections in.
      if (kindMode == SAVEMODE_SAVE && ((handling == SAVEHANDLING_DEFLECT && r.kind == GK_KIND_CATCH) ||
                                        (handling == SAVEHANDLING_CATCH && r.kind == GK_KIND_DEFLECT)))
        continue;
      // Above 6, a save without a step must fit the current stance. A mask of exactly 1 needs
      // stance exactly 1: stance 3 shares that bit but is still refused.
      if (animValue > 6.0f && r.step == SAVE_NO_STEP &&
          ((r.stanceMask & stance) == 0 || (r.stanceMask == 1 && stance != 1)))
        continue;
      // Records hold distance and heading relative to the keeper, so both points are turned by his
      // save heading and moved to where he stands.
      Vec3 end{};
      MATH_pointAtHeading(&k, r.endDistance, heading + r.endHeading, &end);
      Vec3 contact{};
      MATH_pointAtHeading(&k, r.contactDistance, heading + r.contactHeading, &contact);
      bool accept;
      if (penalty) {
        // At a penalty only catches are limited: they must end at least 16 in front of the goal
        // line.
        accept = r.kind != GK_KIND_CATCH || std::fabs(end.z) <= goalLine - 16.0f;
      } else if (r.kind == GK_KIND_CATCH) {
        // In open play a catch must end 48 or more in front of the line, so the ball is not
        // carried in.
        if (std::fabs(end.z) > goalLine - 48.0f) continue;
        if (r.reachPoints < 2) {
          accept = !forceDoubleSave();
        } else {
          // Neither the end nor any reach point of a double save may lie near a post.
          if (nearPost(end, goalLine)) continue;
          bool spoiled = false;
          for (int32_t n = 0; n < r.reachPoints && !spoiled; ++n) {
            SaveSequenceEvent e{};
            if (!GK_findNthEvent(GK_saveSequence(r.sequence), 28, n, &e)) break;
            // An event 28 holds its heading as the bits of a float in v[1] and its distance in the
            // low 16 bits of v[3]; memcpy reads the bits without a conversion.
            float h;
            std::memcpy(&h, &e.v[1], sizeof h);
            Vec3 reach{};
            MATH_pointAtHeading(&k, static_cast<float>(e.v[3] & 0xFFFF), heading + h, &reach);
            spoiled = nearPost(reach, goalLine);
          }
          // The pace needed to cover the way to the contact in g ticks: 600 units in group 20 is
          // 30 a tick. A double save needs a fast ball and a keeper within 960 of it.
          const float speed = lengthXZ(ball.x - contact.x, ball.z - contact.z) / static_cast<float>(g > 0 ? g : 1);
          accept = !spoiled && speed >= static_cast<float>(kMinBallSpeedForDoubleSave.Get()) &&
                   lengthXZ(k.x - ball.x, k.z - ball.z) <= 960.0f;
        }
      } else {
        // A deflection may end behind the goal line only when it is outside the posts.
        accept = !forceDoubleSave() && (std::fabs(end.z) <= goalLine || std::fabs(end.x) >= SAVE_POST_X);
      }
      if (!accept) continue;
      if (g_table.nextPoint >= SAVE_POINTS) continue;  // the table is full: the record stays unmarked
      // The mark is the index of the point stored just below, so it must be taken before nextPoint
      // moves on.
      r.mark = static_cast<uint16_t>(g_table.nextPoint);
      ++s_trace.marked;
      g_table.points[g_table.nextPoint++] = {contact.x, r.contactHeight, contact.z};
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The choice

namespace {

// Distance is in percent of the ball's way, angle in turns, height in field units.
struct Tolerances {
  float distance, angle, height;
};

// The wide case overrides the others. 1/60 of a turn is 6 degrees. Widened height applies to
// misses only: a miss in group 20 goes from 32 to 51.2.
Tolerances tolerancesFor(int32_t group, int32_t mode, float predictedY, bool wide, bool widenHeight) {
  Tolerances t;
  if (wide) t = {1000.0f, 1.0f, 160.0f};
  else if (mode == SAVEMODE_MISS) t = group > 15 ? Tolerances{20.0f, 1.0f / 30.0f, 32.0f} : Tolerances{10.0f, 1.0f / 60.0f, 16.0f};
  else if (predictedY <= 8.0f) t = {10.0f, 1.0f / 60.0f, 9.0f};
  else t = {10.0f, 1.0f / 60.0f, group <= 10 ? 16.0f : 32.0f};
  if (mode == SAVEMODE_MISS && widenHeight) t.height *= 1.6f;
  return t;
}

// Whether a deflection sent along heading h from the save point s would go between the posts of the
// keeper's goal (the arc to the posts widened by 1/24 turn at each end).
bool deflectsIntoGoal(const AiPlayer* keeper, const Vec3& s, float h) {
  // Side 1 keeps the goal at positive z; a keeper without a team is treated as keeping the other.
  const float goalZ = keeper->team != nullptr && keeper->team->side == 1 ? g_fieldGeometry.halfLength
                                                                         : -g_fieldGeometry.halfLength;
  const Vec3 left{-SAVE_POST_X, 0.0f, goalZ}, right{SAVE_POST_X, 0.0f, goalZ};
  const float a = ANGLE_headingXZ(&s, &left), b = ANGLE_headingXZ(&s, &right);
  // The arc from one post to the other the short way round, widened.
  float from = a, span = ANGLE_wrap(b - a);
  // A negative span means that the arc runs from b to a, so the ends are swapped to keep the span
  // positive.
  if (span < 0.0f) {
    from = b;
    span = -span;
  }
  from -= 1.0f / 24.0f;
  span += 2.0f / 24.0f;
  float off = h - from;
  // Brings the offset into 0 to 1, so one comparison works across the wrap. An arc from 0.95 with
  // span 0.15 and heading 0.02 gives 0.07, which is inside.
  off -= std::floor(off);
  return off <= span;
}

}  // namespace

// Everything about the ball that the scoring needs, read once for an arrival tick so that the
// groups tried for it are judged against the same figures.
SaveView GK_saveView(int32_t arrivalTick) {
  SaveView v;
  BALL_getFuturePos(arrivalTick, true, &v.predicted);
  v.ball = g_ballSim.livePos;
  v.padFlag = GK_carrierCallsSecondDefender();
  v.frameHit = GK_frameStrikeAhead(nullptr, nullptr) > 0;
  return v;
}

// Scores the marked records of one group; lower is better. The caller must set best beforehand,
// since only a lower score is accepted, and out is written only when the result is true.
bool GK_chooseSaveInView(AiPlayer* keeper, const SaveView& view, int32_t group, SaveChoice* out, int32_t mode,
                         int32_t handling, float* best, bool widenHeight, bool wide, bool stepless) {
  SaveRecord* records = GK_saveGroup(group);
  if (records == nullptr || keeper == nullptr) return false;
  const Vec3& p = view.predicted;
  const Vec3& b = view.ball;
  float d = lengthXZ(p.x - b.x, p.z - b.z);
  // The distance error divides by this, so a ball that barely moves must not give 0.
  if (d < 1.0f) d = 1.0f;
  const float h = ANGLE_headingXZ(&b, &p);
  const Tolerances tol = tolerancesFor(group, mode, p.y, wide, widenHeight);
  const float goalLine = g_fieldGeometry.halfLength;
  const int32_t state = g_aiEngine.gameState;
  const bool penalty = state == AI_GS_PENALTY || state == AI_GS_SHOOTOUT_KICK;
  const float saveHeading = GK_getSaveHeading(keeper);
  bool found = false;
  for (int32_t i = 0; i < SaveGroupCounts[group]; ++i) {
    const SaveRecord& r = records[i];
    const Vec3* at = GK_savePoint(r.mark);
    if (at == nullptr) continue;
    const Vec3 s = *at;
    if (stepless && r.step != SAVE_NO_STEP) continue;
    // These records get twice the height tolerance here and a quarter off their score below.
    const bool everyStance = view.padFlag && r.stanceMask == 0x1F;
    const float heightError = std::fabs(s.y - p.y);
    const float postGap = std::fabs(std::fabs(s.x) - SAVE_POST_X), lineGap = std::fabs(std::fabs(s.z) - goalLine);
    // How much farther or nearer the point is than the ball's predicted way, in percent: 530
    // against 500 is 6.
    const float distanceError = 100.0f * std::fabs((lengthXZ(s.x - b.x, s.z - b.z) - d) / d);
    const float angleError = ANGLE_absWrap(ANGLE_headingXZ(&b, &s) - h);
    ++s_trace.tried;
    // A record is counted under the first test that turns it away, so the order of the tests
    // shapes the figures in the log. Later rejections are not counted.
    if (heightError > (everyStance ? 2.0f * tol.height : tol.height)) {
      ++s_trace.height;
      continue;
    }
    if (r.kind == GK_KIND_CATCH && postGap < 48.0f && lineGap < 48.0f) {
      ++s_trace.other;
      continue;
    }
    if (distanceError > tol.distance) {
      ++s_trace.distance;
      continue;
    }
    if (angleError > tol.angle) {
      ++s_trace.angle;
      continue;
    }
    // The weights make the ordinary limits cost about the same: 1/60 of a turn, 10 percent and a
    // height error of 32 each come to 100.
    float wa = 5999.9995f, wd = 10.0f, wh = 3.125f;
    // The factors add up for a wide miss: the angle weight grows 2.25 times, height falls to 2 and
    // distance stops counting.
    if (mode == SAVEMODE_MISS) wa *= 1.5f, wd *= 0.2f, wh *= 0.8f;
    if (wide) wa *= 1.5f, wd = 0.0f, wh *= 0.8f;
    float score = wa * angleError + wd * distanceError + wh * heightError;
    // A step whose length suits the time available takes a quarter off the score. In group 20 an
    // attribute of 1 gives a band between 4 and 8; 0.5 moves it to between 6 and 12.
    if (r.step != SAVE_NO_STEP) {
      const float length = GK_fullEndTime(GK_stepSequence(r.step));
      const float k = static_cast<float>(group);
      const float a = AiPlayer::GetAttributeScaled(keeper, 35, false);
      const float hi = std::fmin(0.4f * k * (2.0f - a), 0.8f * k);
      const float lo = std::fmin(0.2f * k * (2.0f - a), 0.8f * hi);
      if (lo < length && length < hi) score *= 0.75f;
    }
    if (everyStance) score *= 0.75f;
    float depth = 0.0f;
    // Deflections and misses may meet the ball up to 80 behind the goal line, at 4 points a unit:
    // 20 behind adds 80. Catches must stay in front of it.
    if (std::fabs(s.z) > goalLine && r.kind != GK_KIND_CATCH) {
      depth = 80.0f;
      score += 4.0f * (std::fabs(s.z) - goalLine);
    }
    // When the ball is due to strike the frame, points within 64 of a post are dropped and those
    // up to 128 cost extra: 100 away adds 280.
    if (view.frameHit) {
      const float woodwork = lengthXZ(postGap, lineGap);
      if (woodwork < 64.0f) continue;
      if (woodwork < 128.0f) score += 10.0f * (128.0f - woodwork);
    }
    if (!(score < *best) || !(std::fabs(s.z) < goalLine + depth)) continue;
    // The tolerances above are already at least this tight in distance and angle, so what still
    // counts is the height limit: a miss with widened height stays within 32 except at a penalty.
    if (!wide && !penalty) {
      const bool miss = mode == SAVEMODE_MISS;
      if (distanceError > (miss ? 20.0f : 10.0f) || angleError > (miss ? 1.0f / 30.0f : 1.0f / 60.0f) ||
          (miss && heightError > 32.0f))
        continue;
    }
    SaveSequenceEvent e{};
    // Event 55 carries the direction of the deflection as float bits in v[3] and v[5].
    if (handling == SAVEHANDLING_DEFLECT && GK_findNthEvent(GK_saveSequence(r.sequence), 55, 0, &e)) {
      float dx, dz;
      std::memcpy(&dx, &e.v[3], sizeof dx);
      std::memcpy(&dz, &e.v[5], sizeof dz);
      // The direction as the animation holds it, turned into the world by the keeper's heading.
      if (deflectsIntoGoal(keeper, s, MATH_atan2(dx, dz) + saveHeading)) {
        // A parry towards his own goal is not ruled out, only made three times as costly, so it
        // can still win when nothing better is there. The new score has to face best again.
        score *= 3.0f;
        if (score > *best) continue;
      }
    }
    *best = score;
    out->record = &r;
    // Copied by value, so the choice outlives a later marking that reuses the points.
    out->point = s;
    out->distanceError = distanceError;
    out->angleError = angleError;
    out->heightError = heightError;
    found = true;
  }
  return found;
}

bool GK_chooseSaveInGroup(AiPlayer* keeper, int32_t group, SaveChoice* out, int32_t mode, int32_t handling,
                          float* best, int32_t arrivalTick, bool widenHeight, bool wide, bool stepless) {
  // Tested first so that an empty group costs no prediction.
  if (GK_saveGroup(group) == nullptr) return false;
  return GK_chooseSaveInView(keeper, GK_saveView(arrivalTick), group, out, mode, handling, best, widenHeight, wide,
                             stepless);
}

bool GK_chooseSaveForTick(int32_t arrivalTick, AiPlayer* keeper, int32_t lookBack, SaveChoice* out, int32_t mode,
                          int32_t handling, float* best, int32_t* lead, bool widenHeight, bool wide, bool stepless) {
  *best = 1000000.0f;
  const SaveView view = GK_saveView(arrivalTick);
  // Group 27 for an arrival in 30 ticks means a start 3 ticks from now. A stepless search does not
  // reach back, so it has no wait.
  const int32_t first = stepless ? arrivalTick : std::max(0, arrivalTick - lookBack);
  bool found = false;
  for (int32_t g = first; g <= arrivalTick && g < SAVE_GROUPS; ++g) {
    // Each group starts afresh and is compared afterwards. A tie keeps the earlier group, which is
    // the shorter save with the longer wait.
    float groupBest = 1000000.0f;
    SaveChoice c;
    if (!GK_chooseSaveInView(keeper, view, g, &c, mode, handling, &groupBest, widenHeight, wide, stepless)) continue;
    if (!(groupBest < *best)) continue;
    *best = groupBest;
    *out = c;
    *lead = arrivalTick - g;
    found = true;
  }
  if (!found && wide) {
    // Last resort of a wide search: the nearest group with at least 10 records, which may need
    // more ticks than are left; the lead is then held at 0.
    const int32_t g = GK_findNearestSaveGroup(arrivalTick, 10, false);
    // Discards the marks and points of the caller's earlier marking, so the ticks searched after
    // this one find only this group marked.
    GK_markSaveCandidates(keeper, g, g + 1, mode, handling);
    if (g != 0) {
      float groupBest = 1000000.0f;
      if (GK_chooseSaveInView(keeper, view, g, out, mode, handling, &groupBest, widenHeight, true, stepless)) {
        *best = groupBest;
        *lead = std::max(0, arrivalTick - g);
        found = true;
      }
    }
  }
  if (found && *lead < 0) *lead = 0;
  return found;
}
