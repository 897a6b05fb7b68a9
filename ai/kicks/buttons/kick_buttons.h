// The kick buttons of a human controller: what each action button means in the controlled player's
// situation (his control context). Every tick the controller step stores the player's context and runs
// the controller's button watcher: a fresh press of a button makes a slot that the builder of the
// context fills with a handler and up to three actions, and the handler runs every tick until it ends
// the slot. A changed context resets the watcher, so a button held across the change does nothing until
// it is released and pressed again. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
struct HumanController;

// What an action receives: the slot's held ticks, and for a penalty the aim offsets.
struct ButtonActionData {
  int32_t heldTicks;
  float aimWidth;
  float aimHeight;
};
using ButtonAction = void (*)(AiPlayer* player, const ButtonActionData& data);

struct ButtonSlot;
// Called every tick while the slot is busy with the button's current value (0 released); true ends it.
using ButtonSlotHandler = bool (*)(ButtonSlot* slot, int32_t input);

struct ButtonSlot {
  int32_t button;         // the button, a value of the controller's buttons from pad input 6 on
  uint8_t skip;           // set by a reset: the next update clears it and passes the slot over once
  ButtonSlotHandler handler;  // null: idle
  AiPlayer* player;
  int32_t heldTicks;      // advanced by the tick step after every handler call
  ButtonAction action;
  ButtonAction startAction;
  ButtonAction fourth;    // a per-tick or double-tap action
  int32_t argument;
  int32_t accumulated;
  int32_t accumulated2;
  // The penalty's stick sums (16.16 a tick): 64-bit, since a full deflection of 127 a tick passes 32 bits
  // after about 258 held ticks.
  int64_t aimSumX;
  int64_t aimSumY;
};

constexpr int32_t BUTTONWATCH_MAX_SLOTS = 20;
struct ButtonWatcher {
  int32_t enabled;
  int32_t count;
  ButtonSlot slots[BUTTONWATCH_MAX_SLOTS];
};

// Fills a slot on a fresh press of its button (it may leave the slot idle).
using ButtonBuilder = void (*)(int32_t context, ButtonSlot* slot, AiPlayer* player);

void BUTTONWATCH_init(ButtonWatcher* w);
// The index of a new idle slot for the button; -1 when the watcher is full.
int32_t BUTTONWATCH_add(ButtonWatcher* w, int32_t button);
// Every slot idle and skipped once.
void BUTTONWATCH_reset(ButtonWatcher* w);
// One tick: previous and current are the controller's button values (indexed by button).
void BUTTONWATCH_update(ButtonWatcher* w, ButtonBuilder build, int32_t context, const int16_t* previous,
                        const int16_t* current, AiPlayer* player, int32_t step);
void BUTTONSLOT_fill(ButtonSlot* slot, AiPlayer* player, ButtonSlotHandler handler, ButtonAction action,
                     ButtonAction startAction, ButtonAction fourth, int32_t argument);
// The action at once. / The action on the release (a renewed press after 10 held ticks keeps waiting).
// / The action on the press, the start action on the release.
bool BUTTONSLOT_immediate(ButtonSlot* slot, int32_t input);
bool BUTTONSLOT_onRelease(ButtonSlot* slot, int32_t input);
bool BUTTONSLOT_pressAndRelease(ButtonSlot* slot, int32_t input);

// Control contexts.
enum : int32_t {
  KICKBTN_CTX_NONE = -1,
  KICKBTN_CTX_ON_BALL = 0,
  KICKBTN_CTX_DEFENDING = 2,
  KICKBTN_CTX_RECEIVING = 3,
  KICKBTN_CTX_SETPIECE_TAKER = 4,
  KICKBTN_CTX_THROWIN_OWN = 5,
  KICKBTN_CTX_THROWIN_OTHER = 6,
  KICKBTN_CTX_KEEPER_WAVE = 7,
  KICKBTN_CTX_PENALTY = 8,
  KICKBTN_CTX_OTHER_RESTART = 9,
  KICKBTN_CTX_KEEPER_IN_HAND = 10,
  KICKBTN_CTX_FREEKICK_WAIT = 11,
};

// A controller given to a side: its watcher with eight slots (buttons 5, 3, 2, 1, 4, 6, 7, 8), no
// context, no stick hold; the power records and both sides' pass powers and modifier flags cleared.
void KICKBTN_initController(int32_t controller);
// Every controller afresh (match start).
void KICKBTN_initAll();
void KICKBTN_resetWatcher(int32_t controller);
// Null outside 0..24.
ButtonWatcher* KICKBTN_getWatcher(int32_t controller);
// The context stored by the last KICKBTN_updateContext of the controller (-1 none or out of range).
int32_t KICKBTN_getStoredContext(int32_t controller);

// The player's control context now (-1 buttons inactive). In play it also links or unlinks his side's
// goalkeeper to his controller by the goalkeeper-control input 6.
int32_t KICKBTN_getContext(AiPlayer* p);
// Stores the player's context for his controller, resetting the watcher when it changed.
void KICKBTN_updateContext(AiPlayer* p);
// Runs his controller's watcher in the context (-1 resets it).
void KICKBTN_update(AiPlayer* p, int32_t context);
// The builder of every context.
void KICKBTN_build(int32_t context, ButtonSlot* slot, AiPlayer* p);
// The switch-player button of a controller's preset.
int32_t KICKBTN_switchButton(const HumanController* c);

// The second stick: how many ticks it has been held in one go (0 neutral); KICKBTN_trackStick advances
// it once a tick and answers whether the stick is read now (his side touched the ball last, or a
// dribbler let the stick go within 4 ticks).
int32_t KICKBTN_stickHoldCount(const HumanController* c);
bool KICKBTN_trackStick(HumanController* c);

// The timing gates of the actions.
int32_t KICKBTN_minFlightAge(const AiPlayer* p);
bool KICKBTN_passGate(const AiPlayer* p);
bool KICKBTN_isShotBlocked(AiPlayer* p, bool start);
bool KICKBTN_isClearanceBlocked(AiPlayer* p);
// The heading of an action: a digital pad's smoothed heading, an analogue stick's direction, else the
// body's heading.
float KICKBTN_heading(AiPlayer* p);
// The cross family by its four flags (see the builders), follow-up for kinds 4, 6 and 10.
bool KICKBTN_requestCrossFamily(AiPlayer* p, bool b1, bool b2, bool b3, bool b4, bool followUp);
// A dribbler not already sprinting whose body moves faster than 1.0, or whose ball rolls faster than 2.0,
// turns away towards the goal he attacks with a skill move (the sprint button without the stick, and the
// skill code when it finds no shield to play).
void KICKBTN_dribbleSprintCheck(AiPlayer* p);
// A forward run called for by the player; the run of a computer team-mate toward the attacked goal line.
void KICKBTN_callTeammateRun(AiPlayer* p);
void KICKBTN_startSupportRun(AiPlayer* runner);
AiPlayer* KICKBTN_findTeammateAhead(AiPlayer* p);
