// Input devices: the keyboard, mouse and joysticks as the platform input layer sees them.
//
// The layer has the shape of a classic device-input interface: a backend lists device instances and
// creates devices; a device reports its description, capabilities and objects, is acquired, polled
// and read into fixed state layouts, has properties, and (when it has force feedback) creates effects
// and takes force-feedback commands. Operations return result codes with the values that callers
// distinguish (0 success, 1 "no effect", the negative codes below).
//
// The default backend is SDL2 (joysticks, haptic devices, the SDL keyboard and mouse). Tests install
// a scripted backend (fake_input.h) with input_set_backend.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// Result codes.
constexpr int32_t IN_OK = 0;
constexpr int32_t IN_NOEFFECT = 1;
constexpr int32_t IN_ERR_NOTACQUIRED = static_cast<int32_t>(0x8007000Cu);
constexpr int32_t IN_ERR_INPUTLOST = static_cast<int32_t>(0x8007001Eu);
constexpr int32_t IN_ERR_NOTEXCLUSIVEACQUIRED = static_cast<int32_t>(0x80040205u);
constexpr int32_t IN_ERR_INVALIDPARAM = static_cast<int32_t>(0x80070057u);
constexpr int32_t IN_ERR_ACQUIRED = static_cast<int32_t>(0x800700AAu);
constexpr int32_t IN_ERR_GENERIC = static_cast<int32_t>(0x80004005u);
constexpr int32_t IN_ERR_UNSUPPORTED = static_cast<int32_t>(0x80004001u);   // "not supported"
constexpr int32_t IN_ERR_NOTFOUND = static_cast<int32_t>(0x80070002u);      // no such device/object
constexpr int32_t IN_ERR_UNPLUGGED = static_cast<int32_t>(0x80040209u);     // device gone

inline bool in_failed(int32_t result) { return result < 0; }

// Device type word: low byte the kind, second byte the subtype.
constexpr uint32_t DEVTYPE_MOUSE = 2;
constexpr uint32_t DEVTYPE_KEYBOARD = 3;
constexpr uint32_t DEVTYPE_JOYSTICK = 4;
constexpr uint32_t DEVSUBTYPE_JOYSTICK_TRADITIONAL = 2;
constexpr uint32_t DEVSUBTYPE_JOYSTICK_GAMEPAD = 5;
constexpr uint32_t DEVSUBTYPE_JOYSTICK_WHEEL = 6;
constexpr uint32_t DEVSUBTYPE_MOUSE_TRADITIONAL = 2;
constexpr uint32_t DEVSUBTYPE_KEYBOARD_PCENH = 4;

// Data formats a device can be set to.
enum InputFormat : int { FORMAT_MOUSE = 1, FORMAT_KEYBOARD = 2, FORMAT_JOYSTICK = 3 };

// Cooperative-level flags.
constexpr uint32_t COOP_EXCLUSIVE = 0x1;
constexpr uint32_t COOP_NONEXCLUSIVE = 0x2;
constexpr uint32_t COOP_FOREGROUND = 0x4;
constexpr uint32_t COOP_BACKGROUND = 0x8;

// Device-wide 32-bit properties. The dead zone is 0..10000 of each axis's half range: positions that
// close to the centre read as the centre.
enum InputProperty : int { PROP_AXISMODE = 1, PROP_AUTOCENTER = 2, PROP_FFGAIN = 3, PROP_DEADZONE = 4 };
constexpr int32_t AXISMODE_ABSOLUTE = 0;
constexpr int32_t AXISMODE_RELATIVE = 1;

// Capability flags.
constexpr uint32_t CAPS_ATTACHED = 0x1;
constexpr uint32_t CAPS_FORCEFEEDBACK = 0x100;

// Force-feedback commands.
constexpr uint32_t FFCMD_RESET = 0x1;
constexpr uint32_t FFCMD_STOPALL = 0x2;
constexpr uint32_t FFCMD_PAUSE = 0x4;
constexpr uint32_t FFCMD_CONTINUE = 0x8;
constexpr uint32_t FFCMD_ACTUATORSON = 0x10;
constexpr uint32_t FFCMD_ACTUATORSOFF = 0x20;

// Effect parameter change mask.
constexpr uint32_t EP_DURATION = 0x1;
constexpr uint32_t EP_GAIN = 0x4;
constexpr uint32_t EP_TRIGGERBUTTON = 0x8;
constexpr uint32_t EP_DIRECTION = 0x40;
constexpr uint32_t EP_ENVELOPE = 0x80;
constexpr uint32_t EP_TYPESPECIFICPARAMS = 0x100;

// Effect flags.
constexpr uint32_t EFF_OBJECTOFFSETS = 0x2;
constexpr uint32_t EFF_POLAR = 0x20;

// State layouts. A joystick reads 80 bytes, a mouse 16, a keyboard 256.
struct JoystickState {
  int32_t x, y, z, rx, ry, rz;
  int32_t slider[2];
  uint32_t pov[4];          // hundredths of a degree clockwise from north; 0xFFFFFFFF centred
  uint8_t buttons[32];      // 0x80 while down
};
static_assert(sizeof(JoystickState) == 80, "joystick state layout");
struct MouseState {
  int32_t dx, dy, dz;
  uint8_t buttons[4];
};
static_assert(sizeof(MouseState) == 16, "mouse state layout");

// Object offsets in the joystick layout.
constexpr uint32_t JOFS_POV0 = 32;
constexpr uint32_t JOFS_BUTTON0 = 48;
constexpr uint32_t MOFS_BUTTON0 = 12;

constexpr int32_t EFFECT_INFINITE = -1;

struct InputDeviceInfo {
  uint32_t type;
  uint32_t instanceId;  // the enumerated instance the device reads now (a re-plugged pad gets a new one)
  char instanceName[260];
  char productName[260];
};

// The standard pad layout. Every pad the backend recognises (SDL's game-controller mappings: its own
// table, the mappings in SDL_GAMECONTROLLERCONFIG, and "gamecontrollerdb.txt" in the game's settings
// folder) reads in this one order and carries this one instance name, so one controller preset serves
// them all; the product name stays the pad's own. Buttons are named by where they sit, not by what is
// printed on them. Sticks read 0..65535 with the centre at 32768 (up and left low); a trigger rests at
// the centre and reads 65535 fully pressed, and is also a button once pressed a quarter of the way.
// The d-pad is point of view 0. A pad the backend does not recognise reads in its driver's own order.
constexpr const char* STANDARD_PAD_NAME = "Standard Gamepad";
enum StandardPadAxis : uint32_t {
  PADAXIS_LEFTX = 0, PADAXIS_LEFTY = 1, PADAXIS_LEFTTRIGGER = 2,
  PADAXIS_RIGHTX = 3, PADAXIS_RIGHTY = 4, PADAXIS_RIGHTTRIGGER = 5,
  PADAXIS_COUNT = 6,
};
enum StandardPadButton : uint32_t {
  PADBUTTON_SOUTH = 0, PADBUTTON_EAST = 1, PADBUTTON_WEST = 2, PADBUTTON_NORTH = 3,
  PADBUTTON_LEFTSHOULDER = 4, PADBUTTON_RIGHTSHOULDER = 5, PADBUTTON_BACK = 6, PADBUTTON_START = 7,
  PADBUTTON_LEFTSTICK = 8, PADBUTTON_RIGHTSTICK = 9, PADBUTTON_GUIDE = 10,
  PADBUTTON_LEFTTRIGGER = 11, PADBUTTON_RIGHTTRIGGER = 12,
  PADBUTTON_CORE = 13,  // buttons 0..12 exist on every standard pad (an absent one never reads down)
  PADBUTTON_MISC = 13, PADBUTTON_PADDLE1 = 14, PADBUTTON_PADDLE2 = 15, PADBUTTON_PADDLE3 = 16,
  PADBUTTON_PADDLE4 = 17, PADBUTTON_TOUCHPAD = 18,  // these only where the pad has them
  PADBUTTON_COUNT = 19,
};

struct InputDeviceCaps {
  uint32_t flags;
  uint32_t axes;
  uint32_t buttons;
  uint32_t povs;
};

struct InputEnvelope {
  int32_t attackLevel, attackTime, fadeLevel, fadeTime;
};

// The kinds of effect, numbered as the game numbers them.
enum EffectKind : int32_t {
  EFFECT_CONSTANT = 0, EFFECT_RAMP = 1, EFFECT_CUSTOM = 2, EFFECT_SQUARE = 3, EFFECT_SINE = 4,
  EFFECT_TRIANGLE = 5, EFFECT_SAWTOOTHUP = 6, EFFECT_SAWTOOTHDOWN = 7, EFFECT_SPRING = 8,
  EFFECT_SPRING2 = 9, EFFECT_DAMPER = 10, EFFECT_INERTIA = 11, EFFECT_FRICTION = 12,
  EFFECT_KINDS = 13,
};

// An effect's parameters. Magnitudes and gain are 0..10000, times in microseconds, directions in
// hundredths of a degree (polar). typeParams holds the kind's parameter record (little-endian int32
// fields: constant {magnitude}; ramp {start, end}; periodic {magnitude, offset, phase, period};
// condition {offset, positive coefficient, negative coefficient, positive saturation, negative
// saturation, dead band}, twice for two-axis springs).
struct InputEffectParams {
  uint32_t flags;
  int32_t duration;
  uint32_t samplePeriod;
  int32_t gain;
  int32_t triggerButton;     // object offset, or -1
  uint32_t triggerRepeat;
  uint32_t axisCount;
  uint32_t axes[2];
  int32_t direction[2];
  bool hasEnvelope;
  InputEnvelope envelope;
  uint32_t typeParamsSize;
  uint8_t typeParams[48];
  uint32_t startDelay;
};

class InputEffect {
 public:
  virtual ~InputEffect() = default;  // releases the effect
  virtual int32_t SetParameters(const InputEffectParams& params, uint32_t mask) = 0;
  virtual int32_t Start(uint32_t iterations, uint32_t flags) = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t Download() = 0;
  virtual int32_t Unload() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;  // releases the device
  virtual int32_t GetInfo(InputDeviceInfo* info) = 0;
  virtual int32_t GetCaps(InputDeviceCaps* caps) = 0;
  // IN_OK when the layout's object at this data offset exists.
  virtual int32_t GetObjectInfo(uint32_t offset) = 0;
  virtual int32_t SetDataFormat(InputFormat format) = 0;
  virtual int32_t SetCooperativeLevel(void* window, uint32_t flags) = 0;
  virtual int32_t Acquire() = 0;
  virtual int32_t Unacquire() = 0;
  virtual int32_t Poll() = 0;
  virtual int32_t GetDeviceState(uint32_t size, void* buffer) = 0;
  virtual int32_t GetProperty(InputProperty property, int32_t* value) = 0;
  virtual int32_t SetProperty(InputProperty property, int32_t value) = 0;
  virtual int32_t CreateEffect(EffectKind kind, const InputEffectParams& params, InputEffect** effect) = 0;
  virtual int32_t SendForceFeedbackCommand(uint32_t command) = 0;
};

// Instance ids of the system mouse and keyboard; other ids come from enumeration.
constexpr uint32_t INSTANCE_SYSMOUSE = 0xFFFFFF01u;
constexpr uint32_t INSTANCE_SYSKEYBOARD = 0xFFFFFF02u;

struct InputDeviceInstance {
  uint32_t id;
  uint32_t type;
};

// Returns true to go on with the next device, false to stop.
typedef bool (*InputEnumCallback)(const InputDeviceInstance& instance, void* context);

class InputBackend {
 public:
  virtual ~InputBackend() = default;
  // Opens and closes one use of the backend (counted).
  virtual int32_t Open() = 0;
  virtual void Close() = 0;
  virtual int32_t EnumDevices(InputEnumCallback callback, void* context) = 0;
  // A number that changes whenever a device arrives or leaves, so a caller can tell when to look for
  // new devices. A backend whose devices never change answers 0.
  virtual uint32_t DeviceGeneration() { return 0; }
  virtual int32_t CreateDevice(uint32_t instanceId, InputDevice** device) = 0;
  // Virtual-key states (high bit down; VK_CAPITAL bit 0 toggled on).
  virtual void GetKeyboardVkState(uint8_t state[256]) = 0;
  // Console keys for programs reading before the window exists: waiting?, read, push back.
  virtual bool ConsoleKeyWaiting() = 0;
  virtual int ConsoleReadKey() = 0;
  virtual void ConsoleUngetKey(int key) = 0;
};

// The backend in use: SDL2 unless a test installed another. Returns the previous one; nullptr restores
// the SDL2 backend.
InputBackend* input_backend();
InputBackend* input_set_backend(InputBackend* backend);

// Events the window layer pumps pass through here, so the SDL backend can keep the wheel and mouse
// movement that SDL reports only as events. The pointer is an SDL_Event.
void input_observe_event(const void* sdlEvent);

// The user's pad mappings: "gamecontrollerdb.txt" in the game's settings folder (the folder of the
// registry file: that of $ZEVO_REGISTRY when set, else $XDG_CONFIG_HOME/Zevo Football, else
// $HOME/.config/Zevo Football). False when no path can be made.
bool input_mapping_file_path(char* out, size_t size);

}  // namespace host
