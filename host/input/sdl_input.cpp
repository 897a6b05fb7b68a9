// The SDL2 input backend: the system keyboard and mouse from SDL's keyboard and mouse state, joysticks
// through SDL's joystick and game-controller API, and force feedback through the pad's rumble or
// SDL_Haptic. A pad that SDL's game-controller mappings recognise reads in the standard layout
// (devices.h) under the standard name; any other joystick in its driver's order. A recognised pad
// vibrates through its rumble motors; other devices use SDL_Haptic, with rumble as the fall-back
// where the haptic device lacks the effect kind or is missing. Devices with neither answer
// IN_ERR_UNSUPPORTED.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>
#include <poll.h>
#include <unistd.h>

#include "host/input/devices.h"
#include "host/os/files.h"
#include "host/input/keys.h"

namespace host {
namespace {

// Mouse movement and wheel collected from pumped events, read by the mouse device.
std::mutex g_mouseLock;
// Totals of movement not yet read: input_observe_event adds to them, and
// MouseDevice::GetDeviceState moves them into the device and zeroes them. Movement therefore goes
// to whichever mouse device reads first. Hold g_mouseLock for both steps.
int32_t g_mouseDx = 0, g_mouseDy = 0, g_mouseDz = 0;

// Effect parameters are little-endian 32-bit values in a byte block. Joining them byte by byte
// works at unaligned addresses and in either host byte order: F0 D8 FF FF reads as -10000.
int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// 0..10000 magnitudes (scaled by the effect gain) to SDL's 16-bit levels.
int16_t level(int64_t magnitude, int32_t gain) {
  // The gain is applied first and truncated, then the result is scaled to SDL's range. Magnitude
  // 5000 with gain 8000 becomes 4000, then 4000 * 32767 / 10000 = 13106. The 64-bit type keeps the
  // products from overflowing, and a gain of 10000 leaves the magnitude as it is.
  int64_t v = magnitude * gain / 10000 * 32767 / 10000;
  if (v > 32767) v = 32767;
  // The lower limit is -32767, not -32768, so opposite forces of equal magnitude keep equal
  // strength.
  if (v < -32767) v = -32767;
  return static_cast<int16_t>(v);
}
// Unsigned counterpart of level for envelope levels, saturations and dead bands. The sign is
// dropped, no gain is applied, and 10000 maps to 65535; larger values stay at 65535 instead of
// wrapping in the cast.
uint16_t ulevel(int64_t magnitude) {
  if (magnitude < 0) magnitude = -magnitude;
  int64_t v = magnitude * 65535 / 10000;
  return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}
// Microseconds to whole milliseconds, rounding down, so 1500 gives 1 and 999 gives 0. The infinite
// marker has to be tested before the division, which would turn it into an ordinary finite length.
uint32_t ms_of(int32_t us) { return us == EFFECT_INFINITE ? SDL_HAPTIC_INFINITY : static_cast<uint32_t>(us) / 1000; }
// For SDL's 16-bit time fields: negative times become 0 and long ones stop at 65535 instead of
// wrapping. 70,000,000 microseconds would be 70000 ms and is stored as 65535.
uint16_t ms16(int32_t us) {
  if (us < 0) return 0;
  uint32_t ms = static_cast<uint32_t>(us) / 1000;
  return static_cast<uint16_t>(ms > 65535 ? 65535 : ms);
}

// Builds SDL's description of an effect; false when SDL has no such kind.
bool build_haptic(EffectKind kind, const InputEffectParams& p, SDL_HapticEffect* e) {
  // SDL_HapticEffect is a union of the effect kinds, so it is cleared as a whole. Fields that a
  // case below leaves alone, such as the trigger button or the envelope of an effect without one,
  // are then 0.
  std::memset(e, 0, sizeof(*e));
  SDL_HapticDirection dir{};
  dir.type = SDL_HAPTIC_POLAR;
  // A polar direction uses just the first component. It is passed on unscaled, and SDL takes it in
  // hundredths of a degree.
  dir.dir[0] = p.direction[0];
  const uint32_t length = ms_of(p.duration);
  const uint16_t delay = ms16(static_cast<int32_t>(p.startDelay));
  const uint8_t* tp = p.typeParams;
  switch (kind) {
    case EFFECT_CONSTANT: {
      SDL_HapticConstant& c = e->constant;
      c.type = SDL_HAPTIC_CONSTANT;
      c.direction = dir;
      c.length = length;
      c.delay = delay;
      c.level = level(le32(tp), p.gain);
      if (p.hasEnvelope) {
        c.attack_length = ms16(p.envelope.attackTime);
        c.attack_level = ulevel(p.envelope.attackLevel);
        c.fade_length = ms16(p.envelope.fadeTime);
        c.fade_level = ulevel(p.envelope.fadeLevel);
      }
      return true;
    }
    case EFFECT_RAMP: {
      SDL_HapticRamp& r = e->ramp;
      r.type = SDL_HAPTIC_RAMP;
      r.direction = dir;
      // A ramp needs a finite time in which to go from its start level to its end level, so an
      // infinite one is given 65535 ms, about 65 seconds.
      r.length = length == SDL_HAPTIC_INFINITY ? 0xFFFF : length;
      r.delay = delay;
      r.start = level(le32(tp), p.gain);
      r.end = level(le32(tp + 4), p.gain);
      return true;
    }
    case EFFECT_SINE:
    case EFFECT_TRIANGLE:
    case EFFECT_SAWTOOTHUP:
    case EFFECT_SAWTOOTHDOWN: {
      SDL_HapticPeriodic& w = e->periodic;
      w.type = kind == EFFECT_SINE ? SDL_HAPTIC_SINE
               : kind == EFFECT_TRIANGLE ? SDL_HAPTIC_TRIANGLE
               : kind == EFFECT_SAWTOOTHUP ? SDL_HAPTIC_SAWTOOTHUP : SDL_HAPTIC_SAWTOOTHDOWN;
      w.direction = dir;
      w.length = length;
      w.delay = delay;
      // The periodic block is 16 bytes: magnitude, offset, phase and period, four bytes each. The
      // effect gain scales the magnitude alone; the offset on the next line is passed with a
      // neutral gain of 10000.
      w.magnitude = level(le32(tp), p.gain);
      w.offset = level(le32(tp + 4), 10000);
      w.phase = static_cast<uint16_t>(static_cast<uint32_t>(le32(tp + 8)) % 36000);
      w.period = ms16(le32(tp + 12));
      return true;
    }
    case EFFECT_SPRING:
    case EFFECT_SPRING2:
    case EFFECT_DAMPER:
    case EFFECT_INERTIA:
    case EFFECT_FRICTION: {
      SDL_HapticCondition& c = e->condition;
      c.type = kind == EFFECT_DAMPER ? SDL_HAPTIC_DAMPER
               : kind == EFFECT_INERTIA ? SDL_HAPTIC_INERTIA
               : kind == EFFECT_FRICTION ? SDL_HAPTIC_FRICTION : SDL_HAPTIC_SPRING;
      c.direction = dir;
      c.length = length;
      c.delay = delay;
      // Parameters of a condition come in blocks of 24 bytes, one block per axis. EFFECT_SPRING2
      // has two, so its second centre is read at byte 24; the other kinds fill axis 0 and leave
      // the rest zeroed. The effect gain is not applied to conditions.
      const int axes = kind == EFFECT_SPRING2 ? 2 : 1;
      for (int a = 0; a < axes; ++a) {
        const uint8_t* q = tp + 24 * a;
        c.center[a] = level(le32(q), 10000);
        c.right_coeff[a] = level(le32(q + 4), 10000);
        c.left_coeff[a] = level(le32(q + 8), 10000);
        c.right_sat[a] = ulevel(le32(q + 12));
        c.left_sat[a] = ulevel(le32(q + 16));
        c.deadband[a] = ulevel(le32(q + 20));
      }
      return true;
    }
    default:
      return false;  // square and custom forces have no SDL counterpart
  }
}

// The bit to test in the mask from SDL_HapticQuery. Kinds without an SDL counterpart give 0, so
// the test in CreateEffect fails and the effect goes on to rumble. Keep the kinds here in step
// with build_haptic.
unsigned haptic_bit(EffectKind kind) {
  switch (kind) {
    case EFFECT_CONSTANT: return SDL_HAPTIC_CONSTANT;
    case EFFECT_RAMP: return SDL_HAPTIC_RAMP;
    case EFFECT_SINE: return SDL_HAPTIC_SINE;
    case EFFECT_TRIANGLE: return SDL_HAPTIC_TRIANGLE;
    case EFFECT_SAWTOOTHUP: return SDL_HAPTIC_SAWTOOTHUP;
    case EFFECT_SAWTOOTHDOWN: return SDL_HAPTIC_SAWTOOTHDOWN;
    case EFFECT_SPRING:
    case EFFECT_SPRING2: return SDL_HAPTIC_SPRING;
    case EFFECT_DAMPER: return SDL_HAPTIC_DAMPER;
    case EFFECT_INERTIA: return SDL_HAPTIC_INERTIA;
    case EFFECT_FRICTION: return SDL_HAPTIC_FRICTION;
    default: return 0;
  }
}

// Effects point back to the device that creates them, so the class is declared ahead. Effect
// methods that call into the device are defined after its full definition.
class JoystickDevice;

// A haptic effect uploaded to the device. A pad that was unplugged and plugged back has a new haptic
// device, so the effect uploads itself there again when it is next used.
class HapticEffect : public InputEffect {
 public:
  // Takes over an effect that is already uploaded: id is the number SDL gave it on the owner's
  // present haptic device, and e is the description kept for uploading it again.
  HapticEffect(JoystickDevice* owner, EffectKind kind, const SDL_HapticEffect& e, int id);
  ~HapticEffect() override;
  int32_t SetParameters(const InputEffectParams& params, uint32_t) override;
  int32_t Start(uint32_t iterations, uint32_t) override;
  int32_t Stop() override;
  // SDL uploads effects when they are created or updated.
  int32_t Download() override { return IN_NOEFFECT; }
  // The uploaded copy stays on the device until the destructor removes it or the haptic device is
  // closed.
  int32_t Unload() override { return IN_NOEFFECT; }

 private:
  SDL_Haptic* Current();  // the owner's haptic device with this effect on it, or null
  // Not owned. The destructor and the playback methods go through this pointer, so the device must
  // outlive its effects.
  JoystickDevice* owner_;
  EffectKind kind_;
  SDL_HapticEffect desc_;
  // SDL's number for the uploaded effect, negative after a failed upload. It has a meaning only on
  // the haptic device that was open when binding_ was recorded.
  int id_;
  // The owner's binding count at the last upload. When the owner's count has moved on, id_ belongs
  // to a haptic device that has since been closed.
  uint32_t binding_;
};

// Rumble: a pad's two motors standing in for an effect, strength from the kind's magnitude (the first
// parameter) and the effect gain.
class RumbleEffect : public InputEffect {
 public:
  RumbleEffect(JoystickDevice* owner, const InputEffectParams& p) : owner_(owner) { Take(p); }
  // Stopping goes through the owner, so the owner must still exist here. The motors belong to the
  // pad rather than to one effect, so this also silences rumble started by another effect of the
  // same pad.
  ~RumbleEffect() override { Stop(); }
  int32_t SetParameters(const InputEffectParams& params, uint32_t) override {
    Take(params);
    return IN_OK;
  }
  int32_t Start(uint32_t, uint32_t) override;
  int32_t Stop() override;
  int32_t Download() override { return IN_NOEFFECT; }
  int32_t Unload() override { return IN_NOEFFECT; }

 private:
  void Take(const InputEffectParams& p) {
    // Parameter blocks too short to hold a magnitude count as full strength, which also keeps le32
    // from reading past their end.
    int64_t magnitude = p.typeParamsSize >= 4 ? le32(p.typeParams) : 10000;
    if (magnitude < 0) magnitude = -magnitude;
    // Condition blocks take 24 bytes or more and begin with a centre position, not a strength, so
    // the first value must not be used for them. Constant, ramp and periodic blocks fit in 16
    // bytes and pass this test by size.
    if (magnitude > 10000 || p.typeParamsSize > 16) magnitude = 10000;  // conditions: full strength
    // Gain first, then scaling to the motors' 16-bit range: magnitude 5000 with gain 5000 gives
    // 2500, then 2500 * 65535 / 10000 = 16383.
    int64_t s = magnitude * p.gain / 10000 * 65535 / 10000;
    strength_ = static_cast<uint16_t>(s < 0 ? 0 : s > 65535 ? 65535 : s);
    durationMs_ = p.duration == EFFECT_INFINITE ? 0xFFFFFFFFu : static_cast<uint32_t>(p.duration) / 1000;
  }
  JoystickDevice* owner_;
  uint16_t strength_ = 0;
  uint32_t durationMs_ = 0;
};

// State and default answers common to the three device kinds. Acquire and Unacquire flip one flag
// that the derived GetDeviceState methods check first, and effects are refused unless a derived
// class overrides the calls.
class DeviceBase : public InputDevice {
 public:
  // Accepted without being recorded: each derived device writes one fixed layout and checks the
  // buffer size against it when it is read.
  int32_t SetDataFormat(InputFormat) override { return IN_OK; }
  int32_t SetCooperativeLevel(void*, uint32_t flags) override {
    coop_ = flags;
    return IN_OK;
  }
  int32_t Acquire() override {
    if (acquired_) return IN_NOEFFECT;
    acquired_ = true;
    return IN_OK;
  }
  int32_t Unacquire() override {
    if (!acquired_) return IN_NOEFFECT;
    acquired_ = false;
    return IN_OK;
  }
  int32_t Poll() override { return acquired_ ? IN_NOEFFECT : IN_ERR_NOTACQUIRED; }
  int32_t GetProperty(InputProperty p, int32_t* v) override {
    if (p != PROP_AXISMODE || !v) return IN_ERR_UNSUPPORTED;
    *v = axisMode_;
    return IN_OK;
  }
  int32_t SetProperty(InputProperty p, int32_t v) override {
    if (p != PROP_AXISMODE) return IN_ERR_UNSUPPORTED;
    // The axis mode can change only while the device is released, so the meaning of the readings
    // does not switch between two reads of an acquired device.
    if (acquired_) return IN_ERR_ACQUIRED;
    axisMode_ = v;
    return IN_OK;
  }
  int32_t CreateEffect(EffectKind, const InputEffectParams&, InputEffect**) override { return IN_ERR_UNSUPPORTED; }
  int32_t SendForceFeedbackCommand(uint32_t) override { return IN_ERR_UNSUPPORTED; }

 protected:
  bool acquired_ = false;
  // Flags from the last SetCooperativeLevel. MouseDevice reads them to decide whether acquiring
  // and releasing also switch SDL's relative mouse mode.
  uint32_t coop_ = 0;
  int32_t axisMode_ = AXISMODE_ABSOLUTE;
};

class KeyboardDevice : public DeviceBase {
 public:
  int32_t GetInfo(InputDeviceInfo* info) override {
    std::memset(info, 0, sizeof(*info));
    // The type word holds the device type in its low bits and the subtype from bit 8 up; the other
    // devices build theirs the same way.
    info->type = DEVTYPE_KEYBOARD | DEVSUBTYPE_KEYBOARD_PCENH << 8;
    std::strcpy(info->instanceName, "Keyboard");
    std::strcpy(info->productName, "Keyboard");
    return IN_OK;
  }
  int32_t GetCaps(InputDeviceCaps* caps) override {
    *caps = {CAPS_ATTACHED, 0, 128, 0};
    return IN_OK;
  }
  int32_t GetObjectInfo(uint32_t offset) override { return offset < 256 ? IN_OK : IN_ERR_NOTFOUND; }
  int32_t GetDeviceState(uint32_t size, void* buffer) override {
    if (!acquired_) return IN_ERR_NOTACQUIRED;
    // The state is a table of 256 bytes indexed by scan code, so another buffer size is refused
    // before anything is written.
    if (size != 256 || !buffer) return IN_ERR_INVALIDPARAM;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, 256);
    int count = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&count);
    // SDL scancode 0 means unknown and is skipped. Held keys without a scan code of the game's
    // numbering are dropped too, so entry 0 stays clear. A held up arrow, for example, sets byte
    // 0xC8 to 0x80.
    for (int s = 1; s < count && s < 256; ++s) {
      if (!keys[s]) continue;
      uint8_t scan = scancode_from_sdl(s);
      if (scan) out[scan] = 0x80;
    }
    return IN_OK;
  }
};

class MouseDevice : public DeviceBase {
 public:
  MouseDevice() { axisMode_ = AXISMODE_RELATIVE; }
  int32_t GetInfo(InputDeviceInfo* info) override {
    std::memset(info, 0, sizeof(*info));
    info->type = DEVTYPE_MOUSE | DEVSUBTYPE_MOUSE_TRADITIONAL << 8;
    std::strcpy(info->instanceName, "Mouse");
    std::strcpy(info->productName, "Mouse");
    return IN_OK;
  }
  int32_t GetCaps(InputDeviceCaps* caps) override {
    *caps = {CAPS_ATTACHED, 3, 3, 0};
    return IN_OK;
  }
  int32_t GetObjectInfo(uint32_t offset) override {
    if (offset == 0 || offset == 4 || offset == 8) return IN_OK;
    if (offset >= MOFS_BUTTON0 && offset < MOFS_BUTTON0 + 3) return IN_OK;
    return IN_ERR_NOTFOUND;
  }
  // On an acquired mouse a change of exclusivity switches SDL's relative mode at once. On a
  // released one the flags are just stored, and Acquire applies them.
  int32_t SetCooperativeLevel(void* window, uint32_t flags) override {
    // An exclusive mouse hides the cursor and reports pure movement.
    if (acquired_ && (flags & COOP_EXCLUSIVE) != (coop_ & COOP_EXCLUSIVE))
      SDL_SetRelativeMouseMode((flags & COOP_EXCLUSIVE) ? SDL_TRUE : SDL_FALSE);
    // The base call overwrites coop_, so it has to follow the comparison of old and new flags
    // above.
    return DeviceBase::SetCooperativeLevel(window, flags);
  }
  int32_t Acquire() override {
    // Testing acquired_ before the base call sets it means that a repeated Acquire leaves the
    // mouse mode alone. Unacquire relies on the same order, as its base call clears the flag.
    if ((coop_ & COOP_EXCLUSIVE) && !acquired_) SDL_SetRelativeMouseMode(SDL_TRUE);
    return DeviceBase::Acquire();
  }
  int32_t Unacquire() override {
    if ((coop_ & COOP_EXCLUSIVE) && acquired_) SDL_SetRelativeMouseMode(SDL_FALSE);
    return DeviceBase::Unacquire();
  }
  int32_t GetDeviceState(uint32_t size, void* buffer) override {
    if (!acquired_) return IN_ERR_NOTACQUIRED;
    if (size != sizeof(MouseState) || !buffer) return IN_ERR_INVALIDPARAM;
    MouseState s{};
    {
      // Taking the totals and clearing them happen under one lock; an event arriving between the
      // two steps would otherwise be lost.
      std::lock_guard<std::mutex> lock(g_mouseLock);
      x_ += g_mouseDx;
      y_ += g_mouseDy;
      z_ += g_mouseDz;
      g_mouseDx = g_mouseDy = g_mouseDz = 0;
    }
    s.dx = x_;
    s.dy = y_;
    s.dz = z_;
    // Relative mode starts again from zero after each read, while absolute mode keeps summing.
    // Movements of 5 and then 3 read as 5 and 3 in relative mode, and as 5 and 8 in absolute mode.
    if (axisMode_ == AXISMODE_RELATIVE) x_ = y_ = z_ = 0;
    const uint32_t b = SDL_GetMouseState(nullptr, nullptr);
    s.buttons[0] = (b & SDL_BUTTON_LMASK) ? 0x80 : 0;
    s.buttons[1] = (b & SDL_BUTTON_RMASK) ? 0x80 : 0;
    s.buttons[2] = (b & SDL_BUTTON_MMASK) ? 0x80 : 0;
    s.buttons[3] = (b & SDL_BUTTON_X1MASK) ? 0x80 : 0;
    std::memcpy(buffer, &s, sizeof(s));
    return IN_OK;
  }

 private:
  int32_t x_ = 0, y_ = 0, z_ = 0;
};

// Every live joystick device, so that a detached one re-binding to a pad plugged back in never takes a
// pad another device reads.
std::mutex g_joystickLock;
// Plain pointers that the list does not own. The constructor adds a device and the destructor
// removes it, both under g_joystickLock.
std::vector<JoystickDevice*> g_joysticks;

constexpr int32_t kTriggerPress = 8192;  // a trigger reads as a button from a quarter of its travel

// The order sets where an axis ends up: ReadStandard stores entry i in raw[i], and GetDeviceState
// copies that to x, y, z, rx, ry, rz. The left trigger therefore reads as z and the right one as
// rz.
const SDL_GameControllerAxis kStandardAxes[PADAXIS_COUNT] = {
    SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
    SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};
// SDL's button of each standard button; the triggers (read from their axes) have none.
const SDL_GameControllerButton kStandardButtons[PADBUTTON_COUNT] = {
    SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE1, SDL_CONTROLLER_BUTTON_PADDLE2,
    SDL_CONTROLLER_BUTTON_PADDLE3, SDL_CONTROLLER_BUTTON_PADDLE4, SDL_CONTROLLER_BUTTON_TOUCHPAD,
};

uint32_t joystick_type(SDL_JoystickType t) {
  uint32_t sub = t == SDL_JOYSTICK_TYPE_WHEEL ? DEVSUBTYPE_JOYSTICK_WHEEL
                 : t == SDL_JOYSTICK_TYPE_GAMECONTROLLER ? DEVSUBTYPE_JOYSTICK_GAMEPAD
                                                         : DEVSUBTYPE_JOYSTICK_TRADITIONAL;
  return DEVTYPE_JOYSTICK | sub << 8;
}

// The type word of SDL's device at this index: a pad SDL recognises is a gamepad in the standard layout.
uint32_t device_type(int index) {
  // A pad with a mapping is a gamepad whatever type SDL gives the joystick itself. Bind applies
  // the same rule, so the type seen in EnumDevices matches the one from GetInfo.
  if (SDL_IsGameController(index)) return DEVTYPE_JOYSTICK | DEVSUBTYPE_JOYSTICK_GAMEPAD << 8;
  return joystick_type(SDL_JoystickGetDeviceType(index));
}

// A joystick: a pad SDL recognises reads in the standard layout through SDL's game-controller mapping,
// any other in its driver's order. When the pad is unplugged the device stays, reads as detached, and
// takes up the first free pad of the same model and kind that is plugged in later.
class JoystickDevice : public DeviceBase {
 public:
  explicit JoystickDevice(int index) {
    // A constructor cannot return Bind's failure, so the creator has to check Opened. Bind runs
    // before the lock is taken, and a device that failed to open is still listed, but Taken
    // ignores it because it has no joystick.
    Bind(index);
    std::lock_guard<std::mutex> lock(g_joystickLock);
    g_joysticks.push_back(this);
  }
  ~JoystickDevice() override {
    {
      std::lock_guard<std::mutex> lock(g_joystickLock);
      // The device leaves the list before its handles are closed, so Taken on another thread
      // cannot look at it while Unbind runs. The inner block releases the lock first.
      g_joysticks.erase(std::find(g_joysticks.begin(), g_joysticks.end(), this));
    }
    Unbind();
  }
  bool Opened() const { return joystick_ != nullptr; }
  SDL_Haptic* Haptic() const { return haptic_; }
  uint32_t Binding() const { return binding_; }

  int32_t Rumble(uint16_t low, uint16_t high, uint32_t ms) {
    // Attached may close the old handles and bind to a replugged pad, so it has to run before
    // controller_ or joystick_ is read.
    if (!Attached()) return IN_ERR_INPUTLOST;
    const int r = controller_ ? SDL_GameControllerRumble(controller_, low, high, ms) : SDL_JoystickRumble(joystick_, low, high, ms);
    return r == 0 ? IN_OK : IN_ERR_UNSUPPORTED;
  }

  int32_t GetInfo(InputDeviceInfo* info) override {
    std::memset(info, 0, sizeof(*info));
    info->type = type_;
    info->instanceId = static_cast<uint32_t>(instance_);
    std::snprintf(info->instanceName, sizeof(info->instanceName), "%s", standard_ ? STANDARD_PAD_NAME : product_);
    std::snprintf(info->productName, sizeof(info->productName), "%s", product_);
    return IN_OK;
  }
  int32_t GetCaps(InputDeviceCaps* caps) override {
    // Attached goes first because it may bind to another pad, and the force-feedback flag and
    // counts below should describe that one.
    caps->flags = Attached() ? CAPS_ATTACHED : 0;
    if (haptic_ || HasRumble()) caps->flags |= CAPS_FORCEFEEDBACK;
    if (standard_) {
      caps->axes = PADAXIS_COUNT;
      caps->buttons = 0;
      // Optional buttons that the pad lacks are left out of the count, but the others keep their
      // fixed index. A button's index can therefore be equal to or above the number reported here.
      for (uint32_t b = 0; b < PADBUTTON_COUNT; ++b) caps->buttons += StandardButton(b) ? 1 : 0;
      caps->povs = 1;
      return IN_OK;
    }
    // The limits 8, 32 and 4 match those in ReadRaw, so no object is reported that the state
    // structure has no place for. Without an open joystick the counts are 0.
    caps->axes = Count(joystick_ ? SDL_JoystickNumAxes(joystick_) : 0, 8);
    caps->buttons = Count(joystick_ ? SDL_JoystickNumButtons(joystick_) : 0, 32);
    caps->povs = Count(joystick_ ? SDL_JoystickNumHats(joystick_) : 0, 4);
    return IN_OK;
  }
  int32_t GetObjectInfo(uint32_t offset) override {
    uint32_t axes = PADAXIS_COUNT, povs = 1;
    if (!standard_) {
      axes = Count(joystick_ ? SDL_JoystickNumAxes(joystick_) : 0, 8);
      povs = Count(joystick_ ? SDL_JoystickNumHats(joystick_) : 0, 4);
    }
    // Axes and hats take four bytes each, so the offset must be a multiple of 4 and its quotient
    // below the count. With two axes, offset 4 is found, while 8 and 5 are not.
    if (offset < JOFS_POV0) return offset % 4 == 0 && offset / 4 < axes ? IN_OK : IN_ERR_NOTFOUND;
    if (offset < JOFS_BUTTON0) return offset % 4 == 0 && (offset - JOFS_POV0) / 4 < povs ? IN_OK : IN_ERR_NOTFOUND;
    const uint32_t b = offset - JOFS_BUTTON0;
    // The range check must come first, because StandardButton uses b as an index into
    // kStandardButtons.
    if (standard_) return b < PADBUTTON_COUNT && StandardButton(b) ? IN_OK : IN_ERR_NOTFOUND;
    return b < Count(joystick_ ? SDL_JoystickNumButtons(joystick_) : 0, 32) ? IN_OK : IN_ERR_NOTFOUND;
  }
  int32_t Acquire() override {
    if (!Attached()) return IN_ERR_UNPLUGGED;
    return DeviceBase::Acquire();
  }
  int32_t Poll() override {
    if (!acquired_) return IN_ERR_NOTACQUIRED;
    if (!Attached()) {
      // Reached when the pad is gone and no match could be bound. Clearing the flag makes later
      // reads answer IN_ERR_NOTACQUIRED until the caller acquires again, which works once a
      // matching pad is back.
      acquired_ = false;
      return IN_ERR_INPUTLOST;
    }
    SDL_JoystickUpdate();
    return IN_OK;
  }
  int32_t GetDeviceState(uint32_t size, void* buffer) override {
    if (!acquired_) return IN_ERR_NOTACQUIRED;
    if (!Attached()) {
      acquired_ = false;
      return IN_ERR_INPUTLOST;
    }
    if (size != sizeof(JoystickState) || !buffer) return IN_ERR_INVALIDPARAM;
    JoystickState s{};
    int32_t raw[8];
    // Axes that the device lacks keep the centre value 32768, and hats it lacks keep the centred
    // value set on the next line. The readers below overwrite just what exists.
    for (int32_t& v : raw) v = 32768;
    for (uint32_t& p : s.pov) p = 0xFFFFFFFFu;
    if (standard_) ReadStandard(raw, &s);
    else ReadRaw(raw, &s);
    int32_t* axes[8] = {&s.x, &s.y, &s.z, &s.rx, &s.ry, &s.rz, &s.slider[0], &s.slider[1]};
    for (int a = 0; a < 8; ++a) {
      int32_t v = raw[a];
      // The dead zone is in ten-thousandths of the travel from the centre. With 1000, a reading of
      // 35000 is 681 from the centre and becomes 32768; 36100 is 1016 away and passes unchanged,
      // since the remaining travel is not stretched. The LL constant avoids overflow in the
      // product.
      if (deadZone_ > 0 && (v - 32768) * 10000LL / 32768 > -deadZone_ && (v - 32768) * 10000LL / 32768 < deadZone_)
        v = 32768;
      if (axisMode_ == AXISMODE_RELATIVE) {
        // Change since the last read, after the dead zone. Going from 32768 to 40000 gives 7232,
        // and the next read with the stick held still gives 0.
        int32_t d = v - last_[a];
        last_[a] = v;
        v = d;
      } else {
        // Recorded in absolute mode as well, so that a later switch to relative mode measures from
        // the last reported position.
        last_[a] = v;
      }
      *axes[a] = v;
    }
    std::memcpy(buffer, &s, sizeof(s));
    return IN_OK;
  }
  int32_t SetProperty(InputProperty p, int32_t v) override {
    if (p == PROP_FFGAIN) {
      if (!haptic_ || !(SDL_HapticQuery(haptic_) & SDL_HAPTIC_GAIN)) return IN_NOEFFECT;
      // The game's gain runs to 10000 and SDL's to 100, so 7550 becomes 75.
      return SDL_HapticSetGain(haptic_, v / 100) == 0 ? IN_OK : IN_ERR_GENERIC;
    }
    if (p == PROP_AUTOCENTER) {
      if (!haptic_ || !(SDL_HapticQuery(haptic_) & SDL_HAPTIC_AUTOCENTER)) return IN_NOEFFECT;
      // Auto-centring is a switch here: any value but 0 asks SDL for full strength.
      return SDL_HapticSetAutocenter(haptic_, v ? 100 : 0) == 0 ? IN_OK : IN_ERR_GENERIC;
    }
    if (p == PROP_DEADZONE) {
      // Unlike the axis mode in the base class, the dead zone may be changed while the device is
      // acquired, and the next read uses it.
      if (v < 0 || v > 10000) return IN_ERR_INVALIDPARAM;
      deadZone_ = v;
      return IN_OK;
    }
    return DeviceBase::SetProperty(p, v);
  }
  int32_t GetProperty(InputProperty p, int32_t* v) override {
    if (p == PROP_DEADZONE && v) {
      *v = deadZone_;
      return IN_OK;
    }
    return DeviceBase::GetProperty(p, v);
  }
  int32_t CreateEffect(EffectKind kind, const InputEffectParams& params, InputEffect** effect) override {
    *effect = nullptr;
    // A recognised pad's motors are its force feedback: every effect becomes rumble.
    if (controller_ && SDL_GameControllerHasRumble(controller_)) {
      *effect = new RumbleEffect(this, params);
      return IN_OK;
    }
    // The device must report the kind, the description must build and the upload must succeed. If
    // one of these fails, control falls through to the rumble test below instead of returning an
    // error.
    if (haptic_ && (SDL_HapticQuery(haptic_) & haptic_bit(kind))) {
      SDL_HapticEffect e;
      if (build_haptic(kind, params, &e)) {
        int id = SDL_HapticNewEffect(haptic_, &e);
        if (id >= 0) {
          *effect = new HapticEffect(this, kind, e, id);
          return IN_OK;
        }
      }
    }
    if (HasRumble()) {
      *effect = new RumbleEffect(this, params);
      return IN_OK;
    }
    return IN_ERR_UNSUPPORTED;
  }
  int32_t SendForceFeedbackCommand(uint32_t command) override {
    if (!haptic_ && !HasRumble()) return IN_ERR_UNSUPPORTED;
    switch (command) {
      case FFCMD_RESET:
      case FFCMD_STOPALL:
      case FFCMD_ACTUATORSOFF:
        // Effects may be running on the haptic device or on the motors, so both are stopped where
        // present. The effects themselves stay uploaded and can be started again.
        if (haptic_) SDL_HapticStopAll(haptic_);
        if (HasRumble()) Rumble(0, 0, 0);
        return IN_OK;
      case FFCMD_PAUSE:
        if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_PAUSE)) return SDL_HapticPause(haptic_) == 0 ? IN_OK : IN_ERR_GENERIC;
        return IN_NOEFFECT;
      case FFCMD_CONTINUE:
        if (haptic_ && (SDL_HapticQuery(haptic_) & SDL_HAPTIC_PAUSE)) return SDL_HapticUnpause(haptic_) == 0 ? IN_OK : IN_ERR_GENERIC;
        return IN_NOEFFECT;
      case FFCMD_ACTUATORSON:
        // Switching the actuators off above just stops what is playing, so there is nothing to
        // turn back on.
        return IN_OK;
      default:
        return IN_ERR_INVALIDPARAM;
    }
  }

 private:
  // Turns SDL's negative error result into 0 and caps the rest at the room available: -1 gives 0,
  // and 40 buttons with a limit of 32 give 32.
  static uint32_t Count(int n, uint32_t most) { return n < 0 ? 0 : static_cast<uint32_t>(n) > most ? most : static_cast<uint32_t>(n); }
  // Hat directions as hundredths of a degree clockwise from up. The centred position and
  // impossible combinations give 0xFFFFFFFF.
  static uint32_t HatToPov(uint8_t hat) {
    switch (hat) {
      case SDL_HAT_UP: return 0;
      case SDL_HAT_RIGHTUP: return 4500;
      case SDL_HAT_RIGHT: return 9000;
      case SDL_HAT_RIGHTDOWN: return 13500;
      case SDL_HAT_DOWN: return 18000;
      case SDL_HAT_LEFTDOWN: return 22500;
      case SDL_HAT_LEFT: return 27000;
      case SDL_HAT_LEFTUP: return 31500;
      default: return 0xFFFFFFFFu;
    }
  }

  bool HasRumble() const {
    if (controller_) return SDL_GameControllerHasRumble(controller_);
    return joystick_ && SDL_JoystickHasRumble(joystick_);
  }
  bool StandardButton(uint32_t b) const {
    // Buttons below PADBUTTON_CORE count as present on every standard pad. Those above it are
    // looked up in SDL, which needs an open controller.
    if (b < PADBUTTON_CORE) return true;
    return controller_ && SDL_GameControllerHasButton(controller_, kStandardButtons[b]);
  }

  void ReadRaw(int32_t raw[8], JoystickState* s) {
    const int n = static_cast<int>(Count(SDL_JoystickNumAxes(joystick_), 8));
    // SDL's -32768..32767 becomes the 0..65535 range, centred at 32768.
    for (int a = 0; a < n; ++a) raw[a] = static_cast<int32_t>(SDL_JoystickGetAxis(joystick_, a)) + 32768;
    const int hats = static_cast<int>(Count(SDL_JoystickNumHats(joystick_), 4));
    for (int h = 0; h < hats; ++h) s->pov[h] = HatToPov(SDL_JoystickGetHat(joystick_, h));
    const int buttons = static_cast<int>(Count(SDL_JoystickNumButtons(joystick_), 32));
    for (int b = 0; b < buttons; ++b) s->buttons[b] = SDL_JoystickGetButton(joystick_, b) ? 0x80 : 0;
  }

  void ReadStandard(int32_t raw[8], JoystickState* s) {
    // Sticks -32768..32767 and triggers 0..32767 both move up by 32768: a trigger at rest is centred.
    for (uint32_t a = 0; a < PADAXIS_COUNT; ++a)
      raw[a] = static_cast<int32_t>(SDL_GameControllerGetAxis(controller_, kStandardAxes[a])) + 32768;
    // The directional pad arrives as four separate buttons and is joined into SDL's hat bits, so
    // that HatToPov serves both layouts. Up and right together give SDL_HAT_RIGHTUP, which becomes
    // 4500.
    uint8_t hat = SDL_HAT_CENTERED;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
    if (SDL_GameControllerGetButton(controller_, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
    s->pov[0] = HatToPov(hat);  // opposite directions together read as centred
    for (uint32_t b = 0; b < PADBUTTON_COUNT; ++b) {
      bool down;
      // Uses the axes read at the top of this method, taking the shift of 32768 off again: a
      // trigger at 8191 is up and at 8192 is down.
      if (b == PADBUTTON_LEFTTRIGGER) down = raw[PADAXIS_LEFTTRIGGER] - 32768 >= kTriggerPress;
      else if (b == PADBUTTON_RIGHTTRIGGER) down = raw[PADAXIS_RIGHTTRIGGER] - 32768 >= kTriggerPress;
      else down = SDL_GameControllerGetButton(controller_, kStandardButtons[b]) != 0;
      s->buttons[b] = down ? 0x80 : 0;
    }
  }

  // Opens SDL's device at this index and fills in the identity fields. The handles must be null on
  // entry: the plain joystick path does not assign controller_, so an old one would make the
  // device look standard. On failure the handles are null again.
  bool Bind(int index) {
    if (SDL_IsGameController(index)) {
      controller_ = SDL_GameControllerOpen(index);
      // This joystick belongs to the controller and is released along with it, so Unbind must not
      // close it separately.
      joystick_ = controller_ ? SDL_GameControllerGetJoystick(controller_) : nullptr;
    } else {
      joystick_ = SDL_JoystickOpen(index);
    }
    if (!joystick_) {
      if (controller_) SDL_GameControllerClose(controller_);
      controller_ = nullptr;
      return false;
    }
    standard_ = controller_ != nullptr;
    // The GUID, instance, name and layout survive Unbind. Attached compares them with newly
    // plugged pads, and GetInfo can still describe a device that is detached.
    guid_ = SDL_JoystickGetGUID(joystick_);
    instance_ = SDL_JoystickInstanceID(joystick_);
    const char* name = standard_ ? SDL_GameControllerName(controller_) : SDL_JoystickName(joystick_);
    std::snprintf(product_, sizeof(product_), "%s", name ? name : "Joystick");
    type_ = standard_ ? DEVTYPE_JOYSTICK | DEVSUBTYPE_JOYSTICK_GAMEPAD << 8 : joystick_type(SDL_JoystickGetType(joystick_));
    if (!standard_) {
      // Tell the player what to put in a mapping line to make the pad a standard one.
      char guid[33];
      SDL_JoystickGetGUIDString(guid_, guid, sizeof guid);
      std::fprintf(stderr, "[INPUT] - \"%s\" (GUID %s) has no pad mapping: it reads in its own order\n", product_, guid);
    }
    if (SDL_JoystickIsHaptic(joystick_) == 1) haptic_ = SDL_HapticOpenFromJoystick(joystick_);
    // Relative readings from the new pad start from the centre, not from where the previous pad
    // was left.
    for (int32_t& v : last_) v = 32768;
    // Tells existing HapticEffect objects that their ids belong to an earlier haptic device, so
    // they upload again before their next use.
    ++binding_;
    return true;
  }
  void Unbind() {
    // The haptic device was opened from the joystick, so it is closed first.
    if (haptic_) SDL_HapticClose(haptic_);
    haptic_ = nullptr;
    if (controller_) SDL_GameControllerClose(controller_);
    else if (joystick_) SDL_JoystickClose(joystick_);
    controller_ = nullptr;
    joystick_ = nullptr;
  }
  // True when a live device holds this SDL instance open. It takes g_joystickLock itself, and
  // std::mutex is not recursive, so callers must not hold that lock.
  static bool Taken(SDL_JoystickID id) {
    std::lock_guard<std::mutex> lock(g_joystickLock);
    for (const JoystickDevice* d : g_joysticks)
      if (d->joystick_ && d->instance_ == id) return true;
    return false;
  }
  // Attached now, or bound again to the same model of pad (same identity, same layout) plugged in since
  // it was pulled out. SDL gives a pad plugged back a new instance, which no other device reads yet.
  bool Attached() {
    if (joystick_ && SDL_JoystickGetAttached(joystick_)) return true;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      // Skips pads that went away during the scan, this device's own old instance, and pads
      // already read by another device. Two pads of the same model are therefore not both bound to
      // one replacement.
      if (id < 0 || id == instance_ || Taken(id)) continue;
      const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
      if (std::memcmp(guid.data, guid_.data, sizeof(guid.data)) != 0) continue;
      // The same pad can be listed with or without a mapping. Requiring the same layout keeps the
      // axis and button order the game has already been using.
      if ((SDL_IsGameController(i) == SDL_TRUE) != standard_) continue;
      Unbind();
      return Bind(i);
    }
    return false;
  }

  SDL_Joystick* joystick_ = nullptr;
  SDL_GameController* controller_ = nullptr;  // set for a pad read in the standard layout
  SDL_Haptic* haptic_ = nullptr;
  bool standard_ = false;
  SDL_JoystickGUID guid_{};
  SDL_JoystickID instance_ = -1;
  uint32_t binding_ = 0;  // counts the SDL devices this one has read
  uint32_t type_ = DEVTYPE_JOYSTICK | DEVSUBTYPE_JOYSTICK_TRADITIONAL << 8;
  char product_[260] = {};
  int32_t deadZone_ = 0;
  int32_t last_[8] = {32768, 32768, 32768, 32768, 32768, 32768, 32768, 32768};
};

HapticEffect::HapticEffect(JoystickDevice* owner, EffectKind kind, const SDL_HapticEffect& e, int id)
    : owner_(owner), kind_(kind), desc_(e), id_(id), binding_(owner->Binding()) {}

HapticEffect::~HapticEffect() {
  // After a rebind the id may stand for another effect on the new haptic device, so nothing is
  // destroyed there. The old copy went when the old haptic device was closed.
  if (id_ >= 0 && binding_ == owner_->Binding() && owner_->Haptic()) SDL_HapticDestroyEffect(owner_->Haptic(), id_);
}

// Gives back a haptic device on which id_ is valid, uploading desc_ again if the owner was rebound
// or the last upload failed. It does not look for a replugged pad; that happens in owner methods
// that call Attached.
SDL_Haptic* HapticEffect::Current() {
  SDL_Haptic* h = owner_->Haptic();
  if (!h) return nullptr;
  if (binding_ != owner_->Binding() || id_ < 0) {
    binding_ = owner_->Binding();
    id_ = SDL_HapticNewEffect(h, &desc_);
  }
  return id_ >= 0 ? h : nullptr;
}

int32_t HapticEffect::SetParameters(const InputEffectParams& params, uint32_t) {
  SDL_HapticEffect e;
  if (!build_haptic(kind_, params, &e)) return IN_ERR_UNSUPPORTED;
  // Stored before Current runs, so a fresh upload already uses the new parameters. They are also
  // kept when there is no device at the moment and apply once it is back.
  desc_ = e;
  SDL_Haptic* h = Current();
  if (!h) return IN_ERR_INPUTLOST;
  return SDL_HapticUpdateEffect(h, id_, &desc_) == 0 ? IN_OK : IN_ERR_GENERIC;
}

int32_t HapticEffect::Start(uint32_t iterations, uint32_t) {
  SDL_Haptic* h = Current();
  if (!h) return IN_ERR_INPUTLOST;
  return SDL_HapticRunEffect(h, id_, iterations) == 0 ? IN_OK : IN_ERR_GENERIC;
}

int32_t HapticEffect::Stop() {
  SDL_Haptic* h = Current();
  // Without a haptic device nothing can be playing, so this is not reported as an error.
  if (!h) return IN_NOEFFECT;
  return SDL_HapticStopEffect(h, id_) == 0 ? IN_OK : IN_ERR_GENERIC;
}

// Both motors run at the same strength. The iteration count is ignored, so the rumble plays once
// for its duration.
int32_t RumbleEffect::Start(uint32_t, uint32_t) { return owner_->Rumble(strength_, strength_, durationMs_); }
int32_t RumbleEffect::Stop() {
  const int32_t r = owner_->Rumble(0, 0, 0);
  return r == IN_ERR_INPUTLOST ? IN_NOEFFECT : r == IN_OK ? IN_OK : IN_ERR_GENERIC;
}

// Open and Close nest and are counted in opens_. Enumerating and creating devices is refused while
// the count is 0, while the keyboard state and console calls do not check it.
class SdlBackend : public InputBackend {
 public:
  int32_t Open() override {
    if (opens_ == 0) {
      // Pads are laid out by where their buttons sit, not by what is printed on them (the environment
      // variable of the same hint still decides when set).
      SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    }
    // SDL counts these starts itself, so each successful Open needs its own Close. A failure
    // returns before opens_ changes and must not be paired with one.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) return IN_ERR_GENERIC;
    if (opens_ == 0) LoadUserMappings();
    // Force feedback is optional: without the haptic subsystem effects fall back to rumble.
    haptic_[opens_ < kMaxOpens ? opens_ : kMaxOpens - 1] = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
    ++opens_;
    return IN_OK;
  }
  void Close() override {
    if (opens_ <= 0) return;
    --opens_;
    // After the decrement, opens_ is the index that the matching Open used, so the haptic
    // subsystem is quit only if that Open managed to start it.
    if (haptic_[opens_ < kMaxOpens ? opens_ : kMaxOpens - 1]) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
  }
  uint32_t DeviceGeneration() override {
    if (opens_ <= 0) return generation_;
    SDL_JoystickUpdate();  // lets SDL notice pads plugged in or pulled out
    SDL_JoystickID now[kMaxSeen];
    int n = SDL_NumJoysticks();
    if (n > kMaxSeen) n = kMaxSeen;
    if (n < 0) n = 0;
    for (int i = 0; i < n; ++i) now[i] = SDL_JoystickGetDeviceInstanceID(i);
    // Compares the instance ids as well as their number. Swapping one pad for another, say ids 0
    // and 1 becoming 0 and 2, leaves the count at 2 but still raises the generation. Pads past the
    // first kMaxSeen are not tracked.
    if (n != seenCount_ || std::memcmp(now, seen_, sizeof(SDL_JoystickID) * static_cast<size_t>(n)) != 0) {
      std::memcpy(seen_, now, sizeof(SDL_JoystickID) * static_cast<size_t>(n));
      seenCount_ = n;
      ++generation_;
    }
    return generation_;
  }
  int32_t EnumDevices(InputEnumCallback callback, void* context) override {
    if (opens_ <= 0) return IN_ERR_NOTACQUIRED;
    InputDeviceInstance mouse{INSTANCE_SYSMOUSE, DEVTYPE_MOUSE | DEVSUBTYPE_MOUSE_TRADITIONAL << 8};
    // A callback that returns false ends the enumeration, which still counts as a success.
    if (!callback(mouse, context)) return IN_OK;
    InputDeviceInstance keyboard{INSTANCE_SYSKEYBOARD, DEVTYPE_KEYBOARD | DEVSUBTYPE_KEYBOARD_PCENH << 8};
    if (!callback(keyboard, context)) return IN_OK;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      if (id < 0) continue;
      InputDeviceInstance joy{static_cast<uint32_t>(id), device_type(i)};
      if (!callback(joy, context)) break;
    }
    return IN_OK;
  }
  int32_t CreateDevice(uint32_t instanceId, InputDevice** device) override {
    *device = nullptr;
    if (opens_ <= 0) return IN_ERR_NOTACQUIRED;
    if (instanceId == INSTANCE_SYSMOUSE) {
      *device = new MouseDevice;
      return IN_OK;
    }
    if (instanceId == INSTANCE_SYSKEYBOARD) {
      *device = new KeyboardDevice;
      return IN_OK;
    }
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
      // Devices are found by instance id because SDL's indices shift when pads come and go.
      if (static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i)) != instanceId) continue;
      JoystickDevice* j = new JoystickDevice(i);
      // The constructor cannot report a failed open, so it is checked here. The caller's pointer
      // stays null and the half-made device is deleted.
      if (!j->Opened()) {
        delete j;
        return IN_ERR_GENERIC;
      }
      *device = j;
      return IN_OK;
    }
    return IN_ERR_NOTFOUND;
  }
  void GetKeyboardVkState(uint8_t state[256]) override {
    std::memset(state, 0, 256);
    int count = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&count);
    const SDL_Keymod mods = SDL_GetModState();
    for (int s = 1; keys && s < count && s < 512; ++s) {
      if (!keys[s]) continue;
      const uint8_t scan = scancode_from_sdl(s);
      const uint8_t vk = vk_from_scancode(scan, mods & KMOD_NUM);
      if (vk) state[vk] |= 0x80;
      // The left and right modifiers are also recorded under their own codes, in addition to
      // whatever code vk_from_scancode gave for the key.
      switch (s) {
        case SDL_SCANCODE_LSHIFT: state[VK_LSHIFT] |= 0x80; break;
        case SDL_SCANCODE_RSHIFT: state[VK_RSHIFT] |= 0x80; break;
        case SDL_SCANCODE_LCTRL: state[VK_LCONTROL] |= 0x80; break;
        case SDL_SCANCODE_RCTRL: state[VK_RCONTROL] |= 0x80; break;
        case SDL_SCANCODE_LALT: state[VK_LMENU] |= 0x80; break;
        case SDL_SCANCODE_RALT: state[VK_RMENU] |= 0x80; break;
        default: break;
      }
    }
    // Bit 0 means that the lock is on and the high bit that the key is held, so the two are
    // combined with OR. key_to_char takes caps lock from this bit.
    if (mods & KMOD_CAPS) state[VK_CAPITAL] |= 1;
    if (mods & KMOD_NUM) state[VK_NUMLOCK] |= 1;
    if (mods & KMOD_SCROLL) state[VK_SCROLL] |= 1;
  }
  // The console reader takes bytes from standard input when it is a terminal (line-buffered).
  bool ConsoleKeyWaiting() override {
    if (pushed_ >= 0) return true;
    if (!isatty(0)) return false;
    // The timeout of 0 makes poll answer at once, so the game loop is not held up waiting for
    // input.
    pollfd p{0, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  }
  // Returns a pushed-back key first, then one byte from the terminal. The check for waiting input
  // keeps read from blocking; 0 means that there was no key.
  int ConsoleReadKey() override {
    if (pushed_ >= 0) {
      int k = pushed_;
      pushed_ = -1;
      return k;
    }
    if (!ConsoleKeyWaiting()) return 0;
    unsigned char c = 0;
    return ::read(0, &c, 1) == 1 ? c : 0;
  }
  // There is room for one key, so a second call replaces the first. Negative values mean that the
  // slot is empty.
  void ConsoleUngetKey(int key) override { pushed_ = key; }

 private:
  // The user's own mappings, beside the registry file. SDL has read SDL_GAMECONTROLLERCONFIG by now;
  // its mappings stay ahead of these, and these ahead of SDL's own table.
  // Only a plain file is read, by us and whole (a pipe there would block SDL's own open for ever, a
  // folder would make it ask for an impossible amount of memory); SDL then parses it from memory.
  static void LoadUserMappings() {
    char path[1024];
    if (!input_mapping_file_path(path, sizeof path)) return;
    std::vector<char> text;
    const char* problem = ReadMappingFile(path, &text);
    if (problem == nullptr && text.empty()) return;  // missing or empty: nothing of the user's to add
    if (problem == nullptr) {
      // SDL reads straight from this buffer without copying it, so text must live until the
      // mappings are added. The argument 1 below lets SDL free the stream itself.
      SDL_RWops* rw = SDL_RWFromConstMem(text.data(), static_cast<int>(text.size()));
      if (rw == nullptr || SDL_GameControllerAddMappingsFromRW(rw, 1) < 0) problem = SDL_GetError();
    }
    if (problem != nullptr) std::fprintf(stderr, "[INPUT] - %s: %s; its pad mappings are not read\n", path, problem);
  }
  // The file's bytes; null with nothing read when it is missing, else null or why it was not read.
  static const char* ReadMappingFile(const char* path, std::vector<char>* text) {
    constexpr int64_t kMaxBytes = 8 << 20;  // SDL's own table is a few hundred kilobytes
    FileStatus status;
    // A missing file is normal, so it gives null with no bytes, and the caller then stays silent.
    // The other failures return a reason that gets printed.
    if (!file_status(path, &status)) return nullptr;  // missing
    if (!status.regular) return "not a plain file";
    const int fd = file_open(path, OPEN_READ);  // checks again, without blocking, on what it opened
    if (fd < 0) return last_error() == ERR_NOT_A_FILE ? "not a plain file" : "cannot be opened";
    const int64_t size = file_size(fd);
    const char* problem = nullptr;
    if (size < 0 || size > kMaxBytes) {
      problem = size < 0 ? "cannot be read" : "too large for a mapping file";
    } else {
      text->resize(static_cast<size_t>(size));
      // A short read counts as a failure, and the bytes are cleared below, so SDL is not given
      // part of a file. An empty file skips the read.
      if (size > 0 && file_pread(fd, text->data(), text->size(), 0) != size) problem = "cannot be read";
    }
    file_close(fd);
    if (problem != nullptr) text->clear();
    return problem;
  }
  static constexpr int kMaxSeen = 64;
  SDL_JoystickID seen_[kMaxSeen] = {};
  int seenCount_ = 0;
  uint32_t generation_ = 0;
  static constexpr int kMaxOpens = 16;
  int opens_ = 0;
  // One entry for each nested Open, telling whether it started the haptic subsystem. Opens beyond
  // the sixteenth share the last entry.
  bool haptic_[kMaxOpens] = {};
  int pushed_ = -1;
};

SdlBackend* sdl_backend() {
  // Created on first use, and C++ makes that step thread-safe. As the object is not destroyed at
  // exit, devices and callers can use it until the process ends.
  static SdlBackend* backend = new SdlBackend;  // lives for the process
  return backend;
}

// Null stands for the SDL backend, which is then not even created while another backend is in use
// from the start.
std::atomic<InputBackend*> g_backend{nullptr};

}  // namespace

InputBackend* input_backend() {
  InputBackend* b = g_backend.load();
  return b ? b : sdl_backend();
}

// Returns the backend set before, or null if the default was in use. Passing null goes back to the
// SDL backend. The caller keeps ownership of both.
InputBackend* input_set_backend(InputBackend* backend) { return g_backend.exchange(backend); }

// Finds the mapping file's path: beside the registry file if one is named, else in the user's
// configuration folder, else under the home folder. Variables that are set but empty are skipped.
// On failure out holds an empty string, provided it has room for one.
bool input_mapping_file_path(char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  int n;
  const char* registry = std::getenv("ZEVO_REGISTRY");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (registry && registry[0]) {
    // Keeps the folder and replaces the file name: with /a/b/reg the slash is at position 4, so
    // the result is /a/b/gamecontrollerdb.txt. A name without a slash gives a path relative to the
    // working directory.
    const char* slash = std::strrchr(registry, '/');
    n = slash ? std::snprintf(out, size, "%.*s/gamecontrollerdb.txt", static_cast<int>(slash - registry), registry)
              : std::snprintf(out, size, "gamecontrollerdb.txt");
  } else if (config && config[0] == '/') {
    n = std::snprintf(out, size, "%s/Zevo Football/gamecontrollerdb.txt", config);
  } else if (home && home[0]) {
    n = std::snprintf(out, size, "%s/.config/Zevo Football/gamecontrollerdb.txt", home);
  } else {
    return false;
  }
  // snprintf returns the length that the full path would need, so a value of size or more means it
  // was cut short. A shortened path could name another file and is discarded.
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

void input_observe_event(const void* sdlEvent) {
  const SDL_Event* e = static_cast<const SDL_Event*>(sdlEvent);
  if (!e) return;
  // Pumped events may arrive on another thread than the one reading the mouse, so the totals are
  // changed under the same lock.
  std::lock_guard<std::mutex> lock(g_mouseLock);
  if (e->type == SDL_MOUSEMOTION) {
    g_mouseDx += e->motion.xrel;
    g_mouseDy += e->motion.yrel;
  } else if (e->type == SDL_MOUSEWHEEL) {
    int32_t notches = e->wheel.y;
    // SDL reports a reversed wheel with its sign turned round; negating it restores the usual
    // direction. One notch counts as 120, so two notches add 240.
    if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
    g_mouseDz += notches * 120;
  }
}

}  // namespace host
