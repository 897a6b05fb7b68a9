// What the goalkeeping's own files share: the debug switches copied at match start, the view of the
// predicted ball that one save search reads, and the tunables they read.
#pragma once

#include <cstdint>

#include "ai/defence/save_table.h"
#include "foundation/system/tunable.h"
#include "platform/math/vmath.h"

class AiPlayer;

// The keeper's test switches, read once when the match starts so that no change during the match can
// split two machines in lock-step.
struct GoalkeeperSwitches {
  bool forceSave, forceMiss, forceCatch, forceDeflect, forceDoubleSave;
  bool hasHandlingSkill;
  float handlingSkill;
};
const GoalkeeperSwitches& GK_switches();
// Reads them again from the tunables (match start).
void GK_readSwitches();

// The slowest ball (units per tick) a double save is planned for.
inline Tunable<int32_t> kMinBallSpeedForDoubleSave{"GK_MIN_BALL_SPEED_FOR_DOUBLE_SAVE", 20};

// The ball as one save search sees it: where it will be at the arrival tick, where it is, whether the
// carrier calls for a second defender (pad input 10) and whether it will strike the frame.
struct SaveView {
  Vec3 predicted{};
  Vec3 ball{};
  bool padFlag = false;
  bool frameHit = false;
};
SaveView GK_saveView(int32_t arrivalTick);
bool GK_chooseSaveInView(AiPlayer* keeper, const SaveView& view, int32_t group, SaveChoice* out, int32_t mode,
                         int32_t handling, float* best, bool widenHeight, bool wide, bool stepless);
// The ball carrier holds pad input 10 (calls a second defender).
bool GK_carrierCallsSecondDefender();
// Ticks ahead (1 or more) of an event slot of the ball's prediction, with the entry's position and flag
// word; -1 when the event is not predicted or lies outside the ring.
int32_t GK_eventAhead(int32_t slot, Vec3* at, int32_t* flags);
// The same for a strike of a post or the bar: the slot's entry must carry those bits (a net contact the
// slot also records does not count).
int32_t GK_frameStrikeAhead(Vec3* at, int32_t* flags);
// The keeper's own goal line (negative for side 0).
float GK_ownGoalZ(const AiPlayer* keeper);
