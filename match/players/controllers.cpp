/*
 * Turns the raw pad frames of the controller slots into stick directions, button values and the
 * kick and action steps of the players they control. A slot keeps two frames, the current and the
 * previous one, so presses and releases are found by comparing them. CONTROLLER_buildCommand and
 * CONTROLLER_receiveInput bring a new frame in; CONTROL_updateAll then rearranges it by the button
 * map for the situation and derives the headings from it. The remap has to come before the stick
 * reads, as these work on the rearranged values. Headings are fractions of a full turn, so 0.25 is
 * 90 degrees.
 */
#include "match/players/controllers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ai/defence/interface.h"
#include "ai/kicks/interface.h"
#include "foundation/tunables/game_keys.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/players/players.h"
#include "platform/math/vmath.h"

namespace {

HumanController g_slots[CONTROLLER_SLOTS];
// While this is null, vibration requests are dropped.
ControlVibrateHook g_vibrate = nullptr;
// A digital stick's heading turn (in degrees) from which it snaps to the new heading at once.
Tunable<int32_t> kDigitalSnapToAngle{"DIGITAL_SNAPTOANGLE"};

// The type of each value for the button layouts (device kinds) 0..8. Layout 7 names no type for value
// 23: it reads as not mapped.
const uint8_t kValueTypes[9][CONTROLLER_VALUES] = {
    {1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {2, 2, 0, 0, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {2, 2, 2, 2, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 4, 0, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 4, 4, 4, 4, 4, 4, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
    {1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 5, 0},
};

// Where a preset's maps differ from the identity: {map, from, to}.
struct MapChange {
  // The entry at from in the given map is set to to, which is the place the value moves to.
  int8_t map, from, to;
};
// Map 1 holds the cycle 7 to 9 to 10 to 8 to 7. A set must keep its map a permutation: if two
// inputs shared a target, CONTROLLER_remapInput would let the later one overwrite the earlier.
const MapChange kPreset1[] = {{0, 7, 9}, {0, 9, 7}, {1, 7, 9}, {1, 8, 7}, {1, 9, 10}, {1, 10, 8},
                              {2, 8, 9}, {2, 9, 10}, {2, 10, 8}};
// The same exchange in all three maps: 0 with 4 and 1 with 5.
const MapChange kPreset2[] = {{0, 0, 4}, {0, 4, 0}, {0, 1, 5}, {0, 5, 1}, {1, 0, 4}, {1, 4, 0},
                              {1, 1, 5}, {1, 5, 1}, {2, 0, 4}, {2, 4, 0}, {2, 1, 5}, {2, 5, 1}};
const MapChange kPreset4[] = {{1, 7, 13}, {1, 13, 7}};

void applyChanges(HumanController* s, const MapChange* changes, size_t count) {
  for (size_t i = 0; i < count; ++i) s->buttonMaps[changes[i].map][changes[i].from] = changes[i].to;
}

int32_t tick() { return g_aiEngine.matchTick; }

// The mask keeps the index at 0 or 1 whatever currentFrame holds.
const int16_t* current(const HumanController* s) { return s->frames[s->currentFrame & 1]; }
int16_t* current(HumanController* s) { return s->frames[s->currentFrame & 1]; }
const int16_t* previous(const HumanController* s) { return s->frames[(s->currentFrame & 1) ^ 1]; }

// The layout is chosen by the device kind carried in the current frame, so types follow a change
// of device without further setup. An unknown layout or an input out of range reads as absent.
int32_t typeOf(const HumanController* s, int32_t input) {
  if (input < 0 || input >= CONTROLLER_VALUES) return PAD_TYPE_ABSENT;
  const uint8_t* table = PAD_getLayoutTable(current(s)[PAD_VALUE_DEVICE_KIND]);
  return table != nullptr ? static_cast<int32_t>(table[input]) : PAD_TYPE_ABSENT;
}

bool isDigital(int32_t type) {
  return type == PAD_TYPE_DIGITAL_AXIS || type == PAD_TYPE_DIGITAL_BUTTON || type == PAD_TYPE_HIGH_BYTE;
}
bool isAnalogue(int32_t type) { return type == PAD_TYPE_ANALOGUE_AXIS || type == PAD_TYPE_ANALOGUE_BUTTON; }

// Axes of the digital type become -1, 0 or 1 and digital buttons 0 or 1, while analogue values
// pass unchanged. A high-byte value drops its lower eight bits: 0x0300 gives 3.
int32_t valueByType(int32_t v, int32_t type) {
  switch (type) {
    case PAD_TYPE_DIGITAL_AXIS: return v < 0 ? -1 : v > 0 ? 1 : 0;
    case PAD_TYPE_ANALOGUE_AXIS:
    case PAD_TYPE_ANALOGUE_BUTTON: return v;
    case PAD_TYPE_DIGITAL_BUTTON: return v > 0 ? 1 : 0;
    case PAD_TYPE_HIGH_BYTE: return v >> 8;
    default: return 0;
  }
}

// The frame stores the yaw in 1024ths of a turn: 256 gives 0.25.
float cameraYaw(const HumanController* s) {
  return static_cast<float>(current(s)[PAD_VALUE_CAMERA_YAW]) * (1.0f / 1024.0f);
}

// The type of typeInput decides the scale for both axes. Analogue values are multiplied by 128,
// matching the conversion in CONTROLLER_remapInput, so both kinds reach PAD_stickToPolar on one
// scale. Other types read as a centred stick.
void readAxes(const HumanController* s, int32_t typeInput, int32_t first, int32_t second, float* a, float* b) {
  const int32_t type = typeOf(s, typeInput);
  const int16_t* f = current(s);
  float x = 0.0f, y = 0.0f;
  if (isDigital(type)) {
    x = f[first];
    y = f[second];
  } else if (isAnalogue(type)) {
    x = f[first] * 128.0f;
    y = f[second] * 128.0f;
  }
  if (a) *a = x;
  if (b) *b = y;
}

// Action states of the player actions that keep the attacking map.
constexpr int32_t kStateDribble = 28;
constexpr int32_t kStateTrap = 29;

int32_t actionState(const AiPlayer* p) { return p ? p->actionState.state : -1; }
float bodyHeading(const AiPlayer* p) { return p && p->actor ? p->actor->heading : 0.0f; }
// Whether the ball was last touched by a team other than (or the same as) the player's.
bool touchedByOtherTeam(const AiPlayer* p) {
  const AiPlayer* t = g_ballSim.lastToucher;
  return p && t && t->team != p->team;
}
// With no last toucher both this and touchedByOtherTeam are false, so one is not the negation of
// the other.
bool touchedByOwnTeam(const AiPlayer* p) {
  const AiPlayer* t = g_ballSim.lastToucher;
  return p && t && t->team == p->team;
}

}  // namespace

void CONTROL_setVibrateHook(ControlVibrateHook hook) { g_vibrate = hook; }

// Clears the slots, which also drops their players, then reads the options of each. The index must
// be set before the option keys are built from it.
void CONTROL_initAll() {
  std::memset(static_cast<void*>(g_slots), 0, sizeof g_slots);
  char key[48];
  for (int32_t n = 0; n < CONTROLLER_SLOTS; ++n) {
    HumanController* s = &g_slots[n];
    s->index = n;
    // Far enough back that CONTROLLER_updateFlick cannot take the start of a match for the ticks
    // just after a flick.
    s->flickTick = -10000;
    kAutoSwitchLevelOption.KeyFor(n, key, sizeof key);
    int32_t percent = 0;
    // The option is a percentage: 75 becomes 0.75. Without the option the level is 1.
    s->autoSwitchLevel = kAutoSwitchLevelOption.GetIf(key, &percent) ? static_cast<float>(percent) * 0.01f : 1.0f;
    CONTROLLER_loadPreset(s);
  }
  KICKBTN_initAll();
}

// Keeps the slot's present preset when the option is not set. The maps are first reset to the
// identity, because the change sets list just the entries that differ and would otherwise add to
// an earlier preset.
void CONTROLLER_loadPreset(HumanController* s) {
  if (!s) return;
  char key[48];
  kButtonConfigOption.KeyFor(s->index, key, sizeof key);
  int32_t preset = s->preset;
  kButtonConfigOption.GetIf(key, &preset);
  // A preset outside the five (a negative one too) is the default.
  if (preset < 0 || preset >= CONTROLLER_PRESETS) preset = 0;
  s->preset = preset;
  for (auto& map : s->buttonMaps)
    for (int32_t i = 0; i < CONTROLLER_VALUES; ++i) map[i] = i;
  switch (preset) {
    case 1: applyChanges(s, kPreset1, std::size(kPreset1)); break;
    case 2: applyChanges(s, kPreset2, std::size(kPreset2)); break;
    case 3:
      // Preset 3 is presets 2 and 1 together. They touch different entries, 0, 1, 4 and 5 against
      // 7 to 10, so the order does not matter.
      applyChanges(s, kPreset2, std::size(kPreset2));
      applyChanges(s, kPreset1, std::size(kPreset1));
      break;
    case 4: applyChanges(s, kPreset4, std::size(kPreset4)); break;
    default: break;
  }
}

HumanController* CONTROLLER_get(int n) { return n >= 0 && n < CONTROLLER_SLOTS ? &g_slots[n] : nullptr; }
int32_t CONTROLLER_getIndex(const HumanController* s) { return s ? s->index : 0; }
AiPlayer* CONTROLLER_getPlayer(const HumanController* s) { return s ? s->player : nullptr; }
// Sets one side of the link; the player's own controller pointer is left as it is.
// CONTROL_switchPlayer keeps both sides in step.
void CONTROLLER_setPlayer(HumanController* s, AiPlayer* player) {
  if (s) s->player = player;
}
int32_t CONTROLLER_getSetPieceValue(const HumanController* s) { return s ? s->setPieceValue : 0; }
void CONTROLLER_setSetPieceValue(HumanController* s, int32_t value) {
  if (s) s->setPieceValue = value;
}
float CONTROLLER_getStickMagnitude(const HumanController* s) { return s ? s->stickMagnitude : 0.0f; }
float CONTROLLER_getSmoothedHeading(const HumanController* s) { return s ? s->smoothedHeading : 0.0f; }
void CONTROLLER_setAutoSwitchLevel(int n, int32_t percent) {
  if (HumanController* s = CONTROLLER_get(n)) s->autoSwitchLevel = static_cast<float>(percent) * 0.01f;
}
// With both frames zero, a button held afterwards counts as newly pressed on the next frame.
void CONTROLLER_clearFrames(int n) {
  if (HumanController* s = CONTROLLER_get(n)) {
    std::memset(s->frames, 0, sizeof s->frames);
    s->currentFrame = 0;
  }
}

// Leaves the slot unchanged: it copies both frames and puts the new input over the older one. For
// a bad slot number the command is left empty.
void CONTROLLER_buildCommand(int n, const ControllerInput& input, ControllerCommand* out) {
  if (!out) return;
  *out = ControllerCommand{};
  const HumanController* s = CONTROLLER_get(n);
  if (!s) return;
  std::memcpy(out, s->frames, sizeof *out);
  out->frames[(s->currentFrame & 1) ^ 1] = input;
}
void CONTROLLER_flipFrame(int n) {
  if (HumanController* s = CONTROLLER_get(n)) s->currentFrame = 1 - (s->currentFrame & 1);
}
// The flip makes the frame that CONTROLLER_buildCommand filled the current one. With currentFrame
// 0 the input was put in frame 1, and the flip selects 1. Building and receiving must therefore
// start from the same currentFrame, or the old input would be read as the new.
void CONTROLLER_receiveInput(int n, const ControllerCommand& command) {
  HumanController* s = CONTROLLER_get(n);
  if (!s) return;
  CONTROLLER_flipFrame(n);
  std::memcpy(s->frames, &command, sizeof s->frames);
}

// ---------------------------------------------------------------------------------------------------
// Queries

const uint8_t* PAD_getLayoutTable(int32_t layout) {
  return layout >= 0 && layout < static_cast<int32_t>(std::size(kValueTypes)) ? kValueTypes[layout] : nullptr;
}

int32_t PAD_getValueType(const HumanController* s, int32_t input) { return s ? typeOf(s, input) : 0; }

int32_t PAD_getButtonValue(const HumanController* s, int32_t input) {
  if (!s || input < 0 || input >= CONTROLLER_VALUES) return 0;
  return valueByType(current(s)[input], typeOf(s, input));
}

// Looks input up in the map in force and reads the place it names; a map number out of range falls
// back to map 0.
int32_t PAD_getMappedButtonValue(const HumanController* s, int32_t input) {
  if (!s || input < 0 || input >= CONTROLLER_VALUES) return 0;
  const int32_t map = s->currentMap >= 0 && s->currentMap < 3 ? s->currentMap : 0;
  return PAD_getButtonValue(s, s->buttonMaps[map][input]);
}

bool PAD_hasInput(const HumanController* s, int32_t input) {
  const int32_t t = PAD_getValueType(s, input);
  return t >= 1 && t <= 5;
}
bool PAD_isButtonDigital(const HumanController* s, int32_t input) { return isDigital(PAD_getValueType(s, input)); }
bool PAD_isInputAnalogue(const HumanController* s, int32_t input) { return isAnalogue(PAD_getValueType(s, input)); }

// Compares raw frame values. A digital axis counts as pressed when it passes 64 in either
// direction: 0 to 100 is a press, 70 to 100 is not. Other present types need a change from zero to
// non-zero.
bool PAD_wasButtonPressed(const HumanController* s, int32_t input) {
  if (!s || input < 0 || input >= CONTROLLER_VALUES) return false;
  const int32_t p = previous(s)[input], c = current(s)[input];
  const int32_t type = typeOf(s, input);
  if (type == PAD_TYPE_DIGITAL_AXIS) return (p < 64 && c > 64) || (p >= -63 && c < -64);
  if (type >= 2 && type <= 5) return p == 0 && c != 0;
  return false;
}

// Covers digital and analogue buttons; axes and high-byte values do not report a release.
bool PAD_wasButtonReleased(const HumanController* s, int32_t input) {
  if (!s || input < 0 || input >= CONTROLLER_VALUES) return false;
  const int32_t type = typeOf(s, input);
  if (type != PAD_TYPE_DIGITAL_BUTTON && type != PAD_TYPE_ANALOGUE_BUTTON) return false;
  return previous(s)[input] != 0 && current(s)[input] == 0;
}

const int16_t* PAD_getCurrentButtons(const HumanController* s) { return s ? current(s) + PAD_VALUE_BUTTONS : nullptr; }
const int16_t* PAD_getPreviousButtons(HumanController* s) {
  if (!s) return nullptr;
  // The previous frame may still be laid out by the old map, so it is brought to the new one
  // first; this is why the slot is not const here.
  CONTROLLER_remapPreviousFrame(s);
  return previous(s) + PAD_VALUE_BUTTONS;
}

void PAD_getLeftStickAxes(const HumanController* s, float* a, float* b) {
  if (!s) {
    if (a) *a = 0.0f;
    if (b) *b = 0.0f;
    return;
  }
  // Value 1 goes to a and value 0 to b, the order PAD_stickToPolar expects.
  readAxes(s, 0, 1, 0, a, b);
}

void PAD_getRightStickAxes(const HumanController* s, float* a, float* b) {
  if (!s) {
    if (a) *a = 0.0f;
    if (b) *b = 0.0f;
    return;
  }
  readAxes(s, 2, 3, 2, a, b);
}

// The magnitude is the larger component over 127, not the length, so a full diagonal is 1 rather
// than 1.41. Below 0.125 the stick counts as centred and the direction is zero too: a component of
// 15 gives 0.118 and is ignored, 16 gives 0.126 and is kept.
void PAD_stickToPolar(float a, float b, float* dir, float* mag) {
  float d = 0.0f, m = 0.0f;
  if (a != 0.0f || b != 0.0f) {
    d = MATH_atan2(a, b);
    m = std::fmax(std::fabs(a), std::fabs(b)) / 127.0f;
    if (m > 1.0f) m = 1.0f;
    if (m < 0.125f) d = m = 0.0f;
  }
  if (dir) *dir = d;
  if (mag) *mag = m;
}

bool PAD_getRightStickHeading(const HumanController* s, float* heading) {
  float a = 0.0f, b = 0.0f, dir = 0.0f, mag = 0.0f;
  PAD_getRightStickAxes(s, &a, &b);
  PAD_stickToPolar(a, b, &dir, &mag);
  const bool deflected = s && mag != 0.0f;
  // The direction is turned by the camera's yaw so that it is relative to the pitch instead of the
  // screen.
  if (heading) *heading = deflected ? ANGLE_wrap(cameraYaw(s) + dir) : 0.0f;
  return deflected;
}

bool PAD_getRightStickHeadingEx(HumanController* s, float* heading, HumanController** outSlot) {
  if (outSlot) *outSlot = s;
  return PAD_getRightStickHeading(s, heading);
}

// The result has to be checked: a direction of 0 is a valid heading as well as the value for a
// centred stick.
bool CONTROLLER_getStickDirection(const HumanController* s, float* dir) {
  const bool deflected = s && s->stickMagnitude != 0.0f;
  if (dir) *dir = deflected ? s->stickDir : 0.0f;
  return deflected;
}

// The direction as the stick gives it, before the camera's yaw is added.
bool CONTROLLER_getRawStickDirection(const HumanController* s, float* dir) {
  const bool deflected = s && s->stickMagnitude != 0.0f;
  if (dir) *dir = deflected ? s->stickRawDir : 0.0f;
  return deflected;
}

// Overrides the stick from the present tick on. Set at tick 100 for 5 ticks, it holds through tick
// 104.
void CONTROLLER_forceDirection(HumanController* s, float dir, int32_t ticks) {
  if (!s) return;
  s->forcedDirTick = tick() + ticks;
  s->forcedDir = dir;
}

// A forced direction wins over the stick, even a centred one, until its tick is reached. Zero in
// forcedDirTick means none is set, and an expired one is cleared here, which is why the slot is
// not const.
bool CONTROLLER_getMoveDirection(HumanController* s, float* dir) {
  if (!s) {
    if (dir) *dir = 0.0f;
    return false;
  }
  if (s->forcedDirTick != 0) {
    if (tick() < s->forcedDirTick) {
      if (dir) *dir = s->forcedDir;
      return true;
    }
    s->forcedDirTick = 0;
  }
  return CONTROLLER_getStickDirection(s, dir);
}

bool CONTROLLER_isSwappedPreset(const HumanController* s) { return s && (s->preset == 2 || s->preset == 3); }

void CONTROLLER_vibrate(const HumanController* s, int32_t kind, float relativeHeading, int32_t duration) {
  // The heading is shifted by a quarter turn before it goes to the hook.
  if (s && g_vibrate) g_vibrate(s->index, kind, ANGLE_wrap(relativeHeading + 0.25f), duration);
}

void CONTROL_vibrateAll(int32_t kind, float heading, int32_t duration) {
  for (HumanController& s : g_slots)
    if (s.player) {
      // The heading is made relative to the body of each player, so one event is felt from a
      // different side by different humans.
      CONTROLLER_vibrate(&s, kind, heading - bodyHeading(s.player), duration);
    }
}

// ---------------------------------------------------------------------------------------------------
// Per tick

void CONTROL_updateAll() {
  for (HumanController& s : g_slots)
    if (s.player) CONTROL_updateSlot(&s);
}

// The order matters: the remap comes first, then the stick values, then the smoothed heading and
// the steps that use them. The player is tested again before the steps, so one that finds him gone
// is skipped.
void CONTROL_updateSlot(HumanController* s) {
  if (!s) return;
  CONTROLLER_remapInput(s);
  float a = 0.0f, b = 0.0f;
  PAD_getLeftStickAxes(s, &a, &b);
  PAD_stickToPolar(a, b, &s->stickRawDir, &s->stickMagnitude);
  // With a centred stick this is simply the camera's yaw, so readers must look at stickMagnitude
  // first.
  s->stickDir = ANGLE_wrap(ANGLE_wrap(cameraYaw(s) + s->stickRawDir));
  s->neutralTicks = s->stickMagnitude == 0.0f ? s->neutralTicks + 1 : 0;
  CONTROLLER_updateSmoothedHeading(s);
  if (s->player) SETPIECE_controlStep(s->player);
  CONTROLLER_updateFlick(s);
  if (s->player) ACTIONCMD_padStep(s->setPieceValue, s->player);
  // The kick buttons by the player's control context, then the second stick.
  if (s->player) KICKBTN_updateContext(s->player);
  if (s->player) KICKBTN_update(s->player, KICKBTN_getStoredContext(s->index));
  // The second stick is tracked even without a player; reading it into a kick needs one.
  if (KICKBTN_trackStick(s) && s->player) KICKBTN_readStickInput(s->player);
}

void CONTROLLER_remapInput(HumanController* s) {
  if (!s) return;
  // Map 1 applies while another team touched the ball last, map 0 otherwise. Dribbling and
  // trapping keep map 0, and a throw-in overrides both with map 2.
  int32_t m = touchedByOtherTeam(s->player) ? 1 : 0;
  const int32_t state = actionState(s->player);
  if (state == kStateDribble || state == kStateTrap) m = 0;
  if (g_aiEngine.gameState == AI_GS_THROWIN) m = 2;
  s->previousMap = s->currentMap;
  s->currentMap = m;

  const int16_t* in = current(s);
  int16_t out[CONTROLLER_VALUES];
  // Starting from a copy keeps the values that no map entry targets, and reading from the
  // untouched frame lets two inputs swap without losing one.
  std::memcpy(out, in, sizeof out);
  for (int32_t i = 0; i < CONTROLLER_VALUES; ++i) {
    const int32_t d = s->buttonMaps[m][i];
    if (d < 0 || d >= CONTROLLER_VALUES) continue;
    int32_t v = in[i];
    // Stick values moved between a digital and an analogue place change scale: a digital 100
    // becomes 1, and an analogue 1 becomes 128. Buttons are moved as they are.
    if (i <= 5 && d <= 5) {
      const int32_t ti = typeOf(s, i), td = typeOf(s, d);
      if (isDigital(ti) && isAnalogue(td)) {
        v = v > 64 ? 1 : v < -64 ? -1 : 0;
      } else if (isAnalogue(ti) && isDigital(td)) {
        // Shifted as unsigned so that a negative value is well defined: -1 becomes -128.
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << 7);
      }
    }
    out[d] = static_cast<int16_t>(v);
  }
  std::memcpy(current(s), out, sizeof out);
  // The previous frame follows the new map at once, so a held button never looks newly pressed.
  CONTROLLER_remapPreviousFrame(s);
}

// Moves the previous frame's values from their places under the old map to those under the new
// one. With preset 1, going from map 0 to map 1 moves input 8 from place 8 to place 7. It does
// nothing when the map has not changed.
void CONTROLLER_remapPreviousFrame(HumanController* s) {
  if (!s || s->previousMap == s->currentMap) return;
  if (s->previousMap < 0 || s->previousMap > 2 || s->currentMap < 0 || s->currentMap > 2) return;
  int16_t* prev = s->frames[(s->currentFrame & 1) ^ 1];
  int16_t moved[CONTROLLER_VALUES];
  std::memcpy(moved, prev, sizeof moved);
  for (int32_t k = 0; k < CONTROLLER_VALUES; ++k) {
    const int32_t from = s->buttonMaps[s->previousMap][k];
    const int32_t to = s->buttonMaps[s->currentMap][k];
    if (from >= 0 && from < CONTROLLER_VALUES && to >= 0 && to < CONTROLLER_VALUES) moved[to] = prev[from];
  }
  std::memcpy(prev, moved, sizeof moved);
  // Done once per map change.
  s->previousMap = s->currentMap;
}

// Turns smoothedHeading towards the wanted direction by a step that grows with the difference, and
// jumps when the turn is large or the stick was centred before.
void CONTROLLER_updateSmoothedHeading(HumanController* s) {
  if (!s) return;
  float d = 0.0f;
  if (!CONTROLLER_getMoveDirection(s, &d)) {
    const float heading = s->player ? bodyHeading(s->player) : s->smoothedHeading;
    // Without a direction the heading follows the body, and the reset flag makes the next
    // deflection take effect at once instead of turning from here.
    s->smoothedHeading = s->headingTarget = s->previousHeadingTarget = heading;
    s->headingChangeTick = tick();
    s->headingReset = 1;
    return;
  }
  if (d != s->headingTarget) {
    s->previousHeadingTarget = s->headingTarget;
    s->headingChangeTick = tick();
    s->headingTarget = d;
  }
  // An exact reversal, half a turn from the previous target, is taken without smoothing.
  if (std::fabs(ANGLE_wrap(s->previousHeadingTarget - d)) == 0.5f) {
    s->headingReset = 0;
    s->smoothedHeading = s->headingTarget = d;
    return;
  }
  const float e = ANGLE_wrap(d - s->smoothedHeading);
  const float a = std::fabs(e);
  const float sign = e < 0.0f ? -1.0f : e > 0.0f ? 1.0f : 0.0f;
  float step = e;
  // The steps are 4, 10 and 20 degrees for differences below 45, 90 and 135 degrees; beyond that
  // the whole difference is taken. A difference of 0.1, or 36 degrees, closes by 4 degrees in this
  // call.
  if (a < 0.125f) {
    step = sign * (1.0f / 90.0f);
  } else if (a < 0.25f) {
    step = sign * (1.0f / 36.0f);
  } else if (a < 0.375f) {
    step = sign * (1.0f / 18.0f);
  }
  s->smoothedHeading += step;
  // The option is in degrees and a is in turns, hence the division by 360.
  if (s->headingReset || a >= static_cast<float>(kDigitalSnapToAngle.Get()) / 360.0f) {
    s->smoothedHeading = s->headingTarget = s->previousHeadingTarget = d;
    s->headingChangeTick = tick();
  }
  s->headingReset = 0;
}

// Reads the second stick and passes a deflection of more than half on to PAD_secondStickAction
// while the player's own team touched the ball last.
void CONTROLLER_updateFlick(HumanController* s) {
  if (!s) return;
  int16_t* f = current(s);
  float a = 0.0f, b = 0.0f;
  // With the swap value set, the first stick's values are copied over the second's in the frame
  // itself, so later reads of the right stick see them too.
  if (f[PAD_VALUE_STICK_SWAP] != 0) {
    f[3] = f[1];
    f[2] = f[0];
    a = f[1] * 128.0f;
    b = f[0] * 128.0f;
  } else {
    a = f[3];
    b = f[2];
  }
  float dir = 0.0f, mag = 0.0f;
  PAD_stickToPolar(a, b, &dir, &mag);
  if (mag > 0.5f) {
    // The flick's direction is forced just around the action call, so CONTROLLER_getMoveDirection
    // answers with it there. One tick ahead is enough for the test against the present tick.
    // Clearing it afterwards also ends an earlier forced direction.
    s->forcedDirTick = tick() + 1;
    s->forcedDir = ANGLE_wrap(cameraYaw(s) + dir);
    if (touchedByOwnTeam(s->player)) PAD_secondStickAction(s->player, 0);
    s->flickTick = tick();
    s->flickTicks += 1;
    s->forcedDirTick = 0;
    return;
  }
  s->flickTicks = 0;
  const int32_t since = tick() - s->flickTick;
  // A dribbling player keeps getting the action for three ticks after the stick is let go: a flick
  // last seen at tick 200 still counts at 201 to 203. The lower bound rejects a flick tick later
  // than the present one.
  if (actionState(s->player) == kStateDribble && since >= 0 && since < 4) PAD_secondStickAction(s->player, 0);
}
