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
// How far ahead (a percentage of the time left) the keeper reads the threat: his place and his charge.
inline Tunable<int32_t> kAnticipation{"TARGET_ANTICIPATION"};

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

// What the keeper's states share about his body: his animated body (null when the match runs without
// animation), whether it plays a canned clip now, a clip of the global bank by name, and one played at a
// heading with an end callback that gets the keeper (false when there is no body, clip or free instance).
namespace Animation {
class MatchActor;
class Sequence;
class InstanceRef;
class ActorAnim;
struct NextHandler;
}  // namespace Animation
using KeeperEndCallback = Animation::InstanceRef* (*)(Animation::InstanceRef*, Animation::ActorAnim*,
                                                     Animation::InstanceRef*, float*, float*, int32_t*,
                                                     Animation::NextHandler*, void*);
Animation::MatchActor* GK_actor(const AiPlayer* keeper);
bool GK_bodyBusy(const AiPlayer* keeper);
const Animation::Sequence* GK_findSequence(const char* name);
bool GK_playSequence(AiPlayer* keeper, const Animation::Sequence* s, float heading, float rate, float blend,
                     bool mirror, KeeperEndCallback callback);
// The float kept in the i-th value of an event.
float GK_eventFloat(const SaveSequenceEvent& e, int32_t i);
// The keeper's end callbacks of the step and the save move.
Animation::InstanceRef* KEEPER_stepEndCallback(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                               Animation::InstanceRef* pending, float* heading, float* blend,
                                               int32_t* curve, Animation::NextHandler* next, void* keeper);
Animation::InstanceRef* KEEPER_saveEndCallback(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                               Animation::InstanceRef* pending, float* heading, float* blend,
                                               int32_t* curve, Animation::NextHandler* next, void* keeper);
// The ready flag and level of the keeper's stance (read by his animation choice).
void GK_setReady(AiPlayer* keeper, bool flag);
void GK_setReadyLevel(AiPlayer* keeper, int32_t level);
// Both feet are on the ground under him (true for a body without animation).
bool GK_feetPlanted(const AiPlayer* keeper);
// When the keeper last let the ball go, and the flight serial it left him with (0: none).
void GK_setLastRelease(AiPlayer* keeper, int32_t tick, int32_t serial);
int32_t GK_getLastReleaseTick(const AiPlayer* keeper);
int32_t GK_getReleaseSerial(const AiPlayer* keeper);
