// The idle-walk step list and the stoppage's focus point: during a stoppage the players not involved in
// the restart (action state IDLE_WALK) run a short script of steps, planned at entry and executed one
// by one, and turn toward the point the stoppage handlers set. This header holds the script's layout,
// its builders, the focus point, the angle blend the idle turns use and the state's exit. Game thread
// only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

// The pitch point toward which idling players turn.
extern Vec3 g_stoppageFocusPoint;
void STOPPAGE_setFocusPoint(const Vec3* point);

// a and b wrapped into [-0.5, 0.5), blended by t along the shorter arc and wrapped again.
float ANGLE_lerp(float a, float b, float t);

enum : int32_t {
  IDLESTEP_WAIT = 0,
  IDLESTEP_WALK = 1,
  IDLESTEP_CLIP = 2,          // a reaction clip chosen by its selector
  IDLESTEP_STOP_AND_FACE = 3,
  IDLESTEP_WALK_TO_PLAYER = 4,
};
// Bit of a clip selector: the clip may be blended into while the body still moves.
constexpr uint32_t IDLE_SELECTOR_BLEND_MOVING = 0x400000;
// The selector's direction bits: when all are set they are replaced by the one of the face point's
// direction relative to the facing.
constexpr uint32_t IDLE_SELECTOR_DIRECTIONS = 0x800000F;

// Kinds of a walk step.
enum : int32_t { IDLEWALK_STRAIGHT = 0, IDLEWALK_WITH_STOP = 1, IDLEWALK_TO_CORNER = 2 };

struct IdleStep {
  int32_t kind;
  uint32_t selector;     // clip: the bank flag mask
  Vec3 target;           // walk: where to
  Vec3 facePoint;        // walk, clip, stop: the point to face
  uint8_t hasFacePoint;  // 0: the stoppage focus point
  uint8_t flag;          // walk: raise the arm; stop: the face flag
  uint8_t spare[2];
  int32_t clip;          // clip: the chosen sequence's bank index, -1 none (filled at execution)
  int32_t player;        // walk to a player: team x 11 + place, -1 none
  float speed;           // walk: walking speed; clip: the chosen clip's speed
  float headingCorrection;
  float lastMoveHeading; // walk: the body's move heading at the step's previous tick
  int32_t walkKind;      // IDLEWALK_*
  int32_t subStep;
  int32_t duration;      // ticks; 0 until done
};

constexpr int32_t IDLE_SCRIPT_STEPS = 6;
struct IdleScript {
  IdleStep steps[IDLE_SCRIPT_STEPS];
  int32_t stepCount;
  int32_t stepIndex;
  int32_t stepTick;
  float speedDelta;  // the executors' speed change per tick
  int32_t stopMode;  // 0..4: the stop clip's masks of a stop-and-face step
  int32_t planKind;  // 0 default plan, 1 the stoppage plan made steps, 2 the secondary plan
};

// The player's script: the view of his action state's work area while he is in IDLE_WALK (the work
// area is hashed byte for byte, so the script holds no pointer and no padding).
IdleScript* IDLEWALK_scriptOf(AiPlayer* p);
const IdleScript* IDLEWALK_scriptOf(const AiPlayer* p);
// The player a walk-to-player step goes to (null when none).
AiPlayer* IDLEWALK_stepPlayer(const IdleStep* step);

// Builders. A seventh step is not taken: a full script keeps its six.
void IDLEWALK_clearSteps(IdleScript* list);
IdleStep* IDLEWALK_addWait(IdleScript* list, int32_t ticks);
IdleStep* IDLEWALK_addWalk(IdleScript* list, const Vec3* target, int32_t walkKind, float speed, bool armUp, int32_t ticks);
// A reaction clip by selector; the selector keeps its blend-while-moving bit set. point null: the focus.
IdleStep* IDLEWALK_addSequence(IdleScript* list, uint32_t selector, const Vec3* point, int32_t ticks);
// A stop-and-face step; the list value becomes the script's stop mode.
IdleStep* IDLEWALK_addFlaggedSequence(IdleScript* list, const Vec3* point, int32_t listValue, bool flag, int32_t ticks);
// A walk to beside a team-mate (the idle state's own step).
IdleStep* IDLEWALK_addWalkToPlayer(IdleScript* list, AiPlayer* target, int32_t ticks);

// The blend time of the step's chosen clip from its motion record, at least 10.
float IDLEWALK_stepBlendTime(const IdleStep* step);
float IDLEWALK_getDrift(const AiPlayer* p);
// The current step is a walk under way.
bool IDLEWALK_isWalking(const AiPlayer* p);
// The state's exit, IDLEWALK_exit, is declared with the other rows' in ai/defence/interface.h.
