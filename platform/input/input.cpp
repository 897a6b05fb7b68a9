/*
 * Reads controllers, mice and keyboards through the host input backend in three parts, each
 * opening and closing the backend for itself: a device table, the system mouse and the system
 * keyboard. INPUT_init fills the table and INPUT_refresh appends joysticks found later, so an
 * index stays valid until shutdown. Device state is read through INPUT_readdevice, which
 * reacquires a lost device and keeps the old state on failure. The mouse follows the window's
 * cursor or its device, depending on the access mode. Keys come from the console until
 * KEYBOARD_init switches to the window's queue. State pointers handed out refer to static storage
 * that later reads overwrite.
 */
#include "platform/input/input.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/input/keys.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/window/window.h"

// Set up by the effect table (ffeffect.cpp).
void INPUT_effectsetup();

namespace {

// ---------------------------------------------------------------------------------------------------
// Device table

bool g_inputOpen = false;
// Entries below g_count are filled without gaps, and each owns its device object until
// INPUT_shutdown.
INPUT_DEVICE g_devices[INPUT_MAX_DEVICES];
int g_count = 0;
uint32_t g_generation = 0;  // the backend's device generation the table was last brought up to
uint32_t g_instances[INPUT_MAX_DEVICES];  // the instance each entry reads, as last known
INPUT_ABOUT g_about;  // shared by every INPUT_getstate (index, 2)

// Both codes mean that the device must be acquired again before it gives data.
bool lost(int32_t r) { return r == host::IN_ERR_NOTACQUIRED || r == host::IN_ERR_INPUTLOST; }

uint32_t state_size(uint32_t type) {
  // The low byte alone holds the device class. An unknown class gives 0, which INPUT_readdevice
  // refuses as a size.
  switch (type & 0xFF) {
    case host::DEVTYPE_JOYSTICK: return sizeof(host::JoystickState);
    case host::DEVTYPE_MOUSE: return sizeof(host::MouseState);
    case host::DEVTYPE_KEYBOARD: return 256;
    default: return 0;
  }
}

// Serves as the backend's callback and is also called directly by INPUT_refresh. The context is
// the index of the next free entry, moved on only when a device is fully set up, so a failed
// device leaves its entry to the next one. The result tells whether there is room for more.
bool enum_device(const host::InputDeviceInstance& instance, void* context) {
  int& n = *static_cast<int*>(context);
  if (n >= INPUT_MAX_DEVICES) return false;
  INPUT_DEVICE& entry = g_devices[n];
  entry.flags &= ~INPUT_DEVICE_FFON;
  // INPUT_isdevice stays false for this entry until the set-up below has succeeded.
  entry.device = nullptr;
  host::InputDevice* device = nullptr;
  if (host::in_failed(host::input_backend()->CreateDevice(instance.id, &device)) || !device) return n < INPUT_MAX_DEVICES;
  host::InputFormat format;
  uint32_t level = host::COOP_FOREGROUND;
  switch (instance.type & 0xFF) {
    case host::DEVTYPE_MOUSE:
      format = host::FORMAT_MOUSE;
      level |= host::COOP_NONEXCLUSIVE;
      break;
    case host::DEVTYPE_KEYBOARD:
      format = host::FORMAT_KEYBOARD;
      level |= host::COOP_NONEXCLUSIVE;
      break;
    case host::DEVTYPE_JOYSTICK:
      format = host::FORMAT_JOYSTICK;
      // Force feedback needs exclusive access, so joysticks are taken exclusively while mice and
      // keyboards stay shared.
      level |= host::COOP_EXCLUSIVE;
      break;
    default:
      // The object belongs to this function until it is stored in the entry, so each way out
      // before that deletes it.
      delete device;
      return n < INPUT_MAX_DEVICES;
  }
  entry.type = instance.type;
  g_instances[n] = instance.id;
  if (!host::in_failed(device->SetDataFormat(format)) &&
      !host::in_failed(device->SetCooperativeLevel(getmainwindow(), level))) {
    entry.device = device;
    // A failed read keeps the previous state, so the buffer has to start as zeros for a first read
    // that fails.
    std::memset(entry.state, 0, sizeof(entry.state));
    ++n;
  } else {
    delete device;
  }
  return n < INPUT_MAX_DEVICES;
}

// The joysticks of an enumeration.
struct FoundDevices {
  host::InputDeviceInstance instances[64];
  int count = 0;
};

bool collect_joystick(const host::InputDeviceInstance& instance, void* context) {
  FoundDevices& found = *static_cast<FoundDevices*>(context);
  // Returning true passes over the other device classes and lets the enumeration go on.
  if ((instance.type & 0xFF) != host::DEVTYPE_JOYSTICK) return true;
  found.instances[found.count++] = instance;
  // Stopping at 64 keeps the write above inside the array.
  return found.count < 64;
}

int axis_mode_get(host::InputDevice* device) {
  // A failed query and an unknown mode both give 0, which stands for neither axis mode.
  int32_t v = -1;
  if (host::in_failed(device->GetProperty(host::PROP_AXISMODE, &v))) return 0;
  return v == host::AXISMODE_ABSOLUTE ? INPUT_AXIS_ABSOLUTE : v == host::AXISMODE_RELATIVE ? INPUT_AXIS_RELATIVE : 0;
}

int32_t axis_mode_set(host::InputDevice* device, intptr_t value) {
  // The mode cannot change while the device is acquired. It stays released here and the next
  // INPUT_readdevice acquires it again. Any value other than INPUT_AXIS_ABSOLUTE selects relative.
  int32_t r = device->Unacquire();
  if (r != host::IN_OK && r != host::IN_NOEFFECT) return r;
  return device->SetProperty(host::PROP_AXISMODE,
                             value == INPUT_AXIS_ABSOLUTE ? host::AXISMODE_ABSOLUTE : host::AXISMODE_RELATIVE);
}

// ---------------------------------------------------------------------------------------------------
// System mouse

MOUSE_STATE g_mouse;
int g_accessMode = INPUT_ACCESS_CURSOR;
int g_mouseAxisMode = INPUT_AXIS_ABSOLUTE;
int g_mouseClip = 1;
// These start at zero, so with clipping on the wheel stays at 0 until MOUSE_setlimits gives it a
// range.
int g_limits[6];  // x min, y min, wheel min, x max, y max, wheel max
// The window hook adds to this and a read in cursor mode takes the sum and empties it.
std::atomic<int32_t> g_wheelAccumulator{0};
// Records whether the mouse part opened the backend, so MOUSE_release closes it once for each
// open.
bool g_mouseBackendOpen = false;
host::InputDevice* g_mouseDevice = nullptr;
INPUT_ABOUT g_mouseAbout;
bool g_wheelHookInstalled = false;
bool g_mouseExitRegistered = false;

int32_t clamp_add(int32_t value, int32_t delta, int lo, int hi) {
  // The sum is made in 64 bits so that it cannot overflow. With clipping on and limits 0 to 639,
  // 630 plus 20 gives 639; with it off, only the 32-bit range limits the result.
  const int64_t v = static_cast<int64_t>(value) + delta;
  if (!g_mouseClip) return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return static_cast<int32_t>(std::min<int64_t>(hi, std::max<int64_t>(lo, v)));
}

void MOUSE_release() {
  // The device goes before the backend it came from. Clearing the pointer and the flag makes a
  // second call harmless, and a half-finished MOUSE_init can be undone here too.
  if (g_mouseDevice) {
    g_mouseDevice->Unacquire();
    delete g_mouseDevice;
    g_mouseDevice = nullptr;
  }
  if (g_mouseBackendOpen) {
    host::input_backend()->Close();
    g_mouseBackendOpen = false;
  }
}

int MOUSE_wheelhook(MAINWINDOW* record, WINHANDLE hwnd, uint32_t, uintptr_t wParam, intptr_t, intptr_t*) {
  if (record && hwnd && hwnd == getmainwindow())
    g_wheelAccumulator += static_cast<int16_t>(static_cast<uint16_t>(wParam >> 16));
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// System keyboard

typedef int (*KEYREADER)();
int KEYBOARD_consolekey() {
  host::InputBackend* b = host::input_backend();
  // A key is read only when one is waiting, so this returns 0 at once instead of blocking.
  return b->ConsoleKeyWaiting() ? b->ConsoleReadKey() : 0;
}
int KEYBOARD_windowkey() { return WINKEY_get() & 0xFFFF; }

bool g_keyboardBackendOpen = false;
host::InputDevice* g_keyboardDevice = nullptr;
uint8_t g_keyState[256];
INPUT_ABOUT g_keyboardAbout;
KEYREADER g_keyReader = KEYBOARD_consolekey;
// Only KEYBOARD_readkeystate renews this; the caps lock query and the character translation work
// from the last copy.
uint8_t g_vkSnapshot[256];
bool g_capsLock = false;
bool g_keyboardInitialised = false;
bool g_keyboardExitRegistered = false;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Devices

bool INPUT_init() {
  // Repeated calls are not counted, so one INPUT_shutdown undoes them all.
  if (g_inputOpen) return true;
  std::memset(g_devices, 0, sizeof(g_devices));
  g_count = 0;
  host::InputBackend* backend = host::input_backend();
  if (host::in_failed(backend->Open())) {
    INPUT_shutdown();
    SYS_error("INPUT_init - Error initializing\n");
  }
  g_inputOpen = true;
  int n = 0;
  if (host::in_failed(backend->EnumDevices(enum_device, &n))) {
    g_count = n;
    // Shutdown walks the whole array, so devices created before the enumeration failed are
    // released too.
    INPUT_shutdown();
    SYS_error("INPUT_init - Error initializing\n");
  }
  g_count = n;
  // Remembering the generation lets INPUT_refresh return at once until the set of devices changes.
  g_generation = backend->DeviceGeneration();
  INPUT_effectsetup();
  SYS_atexit(INPUT_shutdown);
  return true;
}

void INPUT_shutdown() {
  // Effects must be released while the table is intact, since this looks devices up by index and
  // sends them a reset. Clearing g_count or the entries earlier would make it skip them.
  INPUT_ffreleaseall();
  for (int i = 0; i < INPUT_MAX_DEVICES; ++i) {
    INPUT_DEVICE& e = g_devices[i];
    if (e.device) {
      e.device->Unacquire();
      delete e.device;
    }
    std::memset(&e, 0, sizeof(e));
  }
  g_count = 0;
  if (g_inputOpen) {
    host::input_backend()->Close();
    g_inputOpen = false;
  }
}

int INPUT_refresh() {
  if (!g_inputOpen) return 0;
  host::InputBackend* backend = host::input_backend();
  const uint32_t generation = backend->DeviceGeneration();
  // An unchanged generation makes this cheap enough to call often; only a change leads to an
  // enumeration.
  if (generation == g_generation) return 0;
  g_generation = generation;
  // Asking a joystick whether it is attached lets one that was pulled out take up its pad again when
  // it is plugged back; it keeps its entry, so its slot, name and controls stay as they were.
  for (int i = 0; i < g_count; ++i) {
    INPUT_DEVICE& e = g_devices[i];
    if (!e.device || (e.type & 0xFF) != host::DEVTYPE_JOYSTICK) continue;
    host::InputDeviceCaps caps;
    host::InputDeviceInfo info;
    e.device->GetCaps(&caps);
    // A joystick plugged in again may carry another instance id. Recording it here keeps the
    // search below from adding the same device a second time.
    if (!host::in_failed(e.device->GetInfo(&info))) g_instances[i] = info.instanceId;
  }
  FoundDevices found;
  if (host::in_failed(backend->EnumDevices(collect_joystick, &found))) return 0;
  int added = 0;
  for (int f = 0; f < found.count && g_count < INPUT_MAX_DEVICES; ++f) {
    bool known = false;
    // g_count grows during the outer loop, so an instance listed twice in one enumeration is found
    // as known the second time.
    for (int i = 0; i < g_count && !known; ++i) known = g_devices[i].device && g_instances[i] == found.instances[f].id;
    if (known) continue;
    // A copy is passed because enum_device advances it only on success; n above g_count therefore
    // means that the entry was filled.
    int n = g_count;
    enum_device(found.instances[f], &n);
    if (n > g_count) {
      g_count = n;
      ++added;
    }
  }
  return added;
}

bool INPUT_isdevice(int index) { return index >= 0 && index < g_count && g_devices[index].device != nullptr; }

INPUT_DEVICE* INPUT_device(int index) {
  // An unused entry within the table also gives a pointer, so its device may be null.
  // INPUT_isdevice tells whether it can be used.
  return index >= 0 && index < INPUT_MAX_DEVICES ? &g_devices[index] : nullptr;
}

intptr_t INPUT_getstate(int index, int code) {
  // A bad index gives 0 for every code, INPUT_STATE_COUNT included.
  if (!INPUT_isdevice(index)) return 0;
  INPUT_DEVICE& e = g_devices[index];
  switch (code) {
    case INPUT_STATE_COUNT:
      return g_count;
    case INPUT_STATE_ABOUT:
      return INPUT_getabout(e.device, &g_about) == host::IN_OK ? reinterpret_cast<intptr_t>(&g_about) : 0;
    case INPUT_STATE_READ:
      // The result is ignored: after a failed read the caller gets the entry with its last good
      // state.
      INPUT_readdevice(e.device, e.state, state_size(e.type));
      return reinterpret_cast<intptr_t>(&e.type);
    case INPUT_STATE_AXISMODE:
      return axis_mode_get(e.device);
    default:
      SYS_error("[INPUT] - Invalid getstate (%d)\n", code);
  }
}

bool INPUT_setstate(int index, int code, intptr_t value) {
  // The code is checked before the index, so a wrong code is reported even for a device that is
  // absent.
  if (code != INPUT_STATE_AXISMODE) SYS_error("[INPUT] - Invalid setstate (%d)\n", code);
  if (!INPUT_isdevice(index)) return false;
  return !host::in_failed(axis_mode_set(g_devices[index].device, value));
}

int32_t INPUT_readdevice(host::InputDevice* device, void* buffer, uint32_t size) {
  // The upper bound is the size of the local copy below, and also that of the largest state, the
  // keyboard's.
  if (!device || !buffer || size == 0 || size > 256) return host::IN_ERR_INVALIDPARAM;
  int32_t r = device->Poll();
  // The outcome of the second poll does not matter, because the state read below decides whether
  // the device answers.
  if (lost(r) && !host::in_failed(device->Acquire())) device->Poll();
  uint8_t kept[256];
  std::memcpy(kept, buffer, size);
  r = device->GetDeviceState(size, buffer);
  // The device may be lost after the poll, so the read gets its own retry. If acquiring fails,
  // that error is the one returned.
  if (lost(r)) {
    const int32_t a = device->Acquire();
    r = host::in_failed(a) ? a : device->GetDeviceState(size, buffer);
  }
  if (host::in_failed(r)) {
    std::memcpy(buffer, kept, size);  // a failed read leaves the previous state
    return r;
  }
  return host::IN_OK;
}

int32_t INPUT_getabout(host::InputDevice* device, INPUT_ABOUT* about) {
  // Cleared first, so a missing device leaves a zeroed record. If only the capabilities fail, type
  // and names are already filled in.
  std::memset(about, 0, sizeof(*about));
  if (!device) return host::IN_ERR_INVALIDPARAM;
  host::InputDeviceInfo info;
  int32_t r = device->GetInfo(&info);
  if (host::in_failed(r)) return r;
  about->type = info.type;
  // Ends a name that fills all 260 characters, so that the copy is a terminated string.
  info.instanceName[259] = 0;
  info.productName[259] = 0;
  std::memcpy(about->instanceName, info.instanceName, sizeof(about->instanceName));
  std::memcpy(about->productName, info.productName, sizeof(about->productName));
  host::InputDeviceCaps caps;
  r = device->GetCaps(&caps);
  if (host::in_failed(r)) return r;
  if (caps.flags & host::CAPS_ATTACHED) about->flags |= INPUT_ABOUT_ATTACHED;
  if (caps.flags & host::CAPS_FORCEFEEDBACK) about->flags |= INPUT_ABOUT_FORCEFEEDBACK;
  const uint32_t kind = info.type & 0xFF;
  if (kind == host::DEVTYPE_MOUSE || kind == host::DEVTYPE_JOYSTICK) {
    const uint32_t base = kind == host::DEVTYPE_MOUSE ? host::MOFS_BUTTON0 : host::JOFS_BUTTON0;
    uint32_t found = 0;
    // Each possible offset is probed, because the count alone does not tell which buttons exist. A
    // device with two buttons, at positions 0 and 2, gives mask 5; the search stops once the
    // reported number is found.
    for (uint32_t i = 0; found < caps.buttons && i < 32; ++i)
      if (!host::in_failed(device->GetObjectInfo(base + i))) {
        about->buttons |= 1u << i;
        ++found;
      }
  }
  uint32_t found = 0;
  // Axes lie four bytes apart in the layout, so offsets 0, 4 and 20 set bits 0, 1 and 5, which
  // makes mask 35.
  for (uint32_t i = 0; i < 8 && found < caps.axes; ++i)
    if (!host::in_failed(device->GetObjectInfo(4 * i))) {
      about->axes |= 1u << i;
      ++found;
    }
  if (caps.povs) {
    found = 0;
    for (uint32_t i = 0; i < 4 && found < caps.povs; ++i)
      if (!host::in_failed(device->GetObjectInfo(host::JOFS_POV0 + 4 * i))) {
        about->povs |= 1u << i;
        ++found;
      }
  }
  return host::IN_OK;
}

// ---------------------------------------------------------------------------------------------------
// System mouse

void MOUSE_init() {
  // MOUSE_shutdown clears the flag, so an init after it installs the hook again.
  if (!g_wheelHookInstalled) {
    winsethandler(host::WM_MOUSEWHEEL, MOUSE_wheelhook);
    g_wheelHookInstalled = true;
  }
  if (!g_mouseDevice) {
    host::InputBackend* backend = host::input_backend();
    bool ok = !host::in_failed(backend->Open());
    // Stored before the later steps, so that MOUSE_release closes the backend when one of them
    // fails. Each step runs only if those before it succeeded.
    g_mouseBackendOpen = ok;
    ok = ok && !host::in_failed(backend->CreateDevice(host::INSTANCE_SYSMOUSE, &g_mouseDevice)) && g_mouseDevice;
    ok = ok && !host::in_failed(g_mouseDevice->SetDataFormat(host::FORMAT_MOUSE));
    // The device reports movement in both axis modes; MOUSE_getstate adds it up when an absolute
    // position is wanted.
    ok = ok && !host::in_failed(g_mouseDevice->SetProperty(host::PROP_AXISMODE, host::AXISMODE_RELATIVE));
    if (!ok) MOUSE_release();  // the mouse goes on through the window's cursor alone
  }
  std::memset(&g_mouse, 0, sizeof(g_mouse));
  MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE);
  MOUSE_setstate(INPUT_STATE_CLIP, 1);
  // Changing the mode without a device leads to SYS_error, so it is requested only when there is
  // one.
  if (g_mouseDevice) MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_CURSOR);
  if (!g_mouseExitRegistered) {
    SYS_atexit(MOUSE_shutdown);
    g_mouseExitRegistered = true;
  }
  int x = 0, y = 0;
  // Starts from where the cursor really is, so the first position does not jump to 0, 0.
  if (host::cursor_position(getmainwindow(), &x, &y)) {
    MOUSE_setstate(INPUT_STATE_X, x);
    MOUSE_setstate(INPUT_STATE_Y, y);
  }
}

void MOUSE_shutdown() {
  MOUSE_release();
  g_wheelHookInstalled = false;
}

intptr_t MOUSE_getstate(int code) {
  switch (code) {
    case INPUT_STATE_ABOUT:
      if (!g_mouseDevice) SYS_error("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n");
      return INPUT_getabout(g_mouseDevice, &g_mouseAbout) == host::IN_OK ? reinterpret_cast<intptr_t>(&g_mouseAbout) : 0;
    case INPUT_STATE_READ:
      if (g_accessMode == INPUT_ACCESS_CURSOR) {
        int buttons = 0, x = 0, y = 0;
        WINMOUSE_get(&buttons, &x, &y);
        g_mouse.x = x;
        g_mouse.y = y;
        // Reading and emptying the sum is one atomic step, so a turn that arrives meanwhile is
        // kept for the next read.
        g_mouse.wheel = clamp_add(g_mouse.wheel, g_wheelAccumulator.exchange(0), g_limits[2], g_limits[5]);
        // Each window button bit becomes one byte: a value of 5 gives 0x70, 0, 0x70.
        g_mouse.buttons[0] = (buttons & 1) ? 0x70 : 0;
        g_mouse.buttons[1] = (buttons & 2) ? 0x70 : 0;
        g_mouse.buttons[2] = (buttons & 4) ? 0x70 : 0;
        g_mouse.buttons[3] = 0;
      } else {
        host::MouseState s{};
        // A mouse released since the mode was chosen reads as a failed read.
        if (g_mouseDevice && INPUT_readdevice(g_mouseDevice, &s, sizeof(s)) == host::IN_OK) {
          // Relative mode hands on the movement as it came, without limits. Absolute mode adds it
          // to the stored position and keeps that within g_limits when clipping is on.
          if (g_mouseAxisMode == INPUT_AXIS_RELATIVE) {
            g_mouse.x = s.dx;
            g_mouse.y = s.dy;
            g_mouse.wheel = s.dz;
          } else {
            g_mouse.x = clamp_add(g_mouse.x, s.dx, g_limits[0], g_limits[3]);
            g_mouse.y = clamp_add(g_mouse.y, s.dy, g_limits[1], g_limits[4]);
            g_mouse.wheel = clamp_add(g_mouse.wheel, s.dz, g_limits[2], g_limits[5]);
          }
          std::memcpy(g_mouse.buttons, s.buttons, 4);
        }
      }
      return reinterpret_cast<intptr_t>(&g_mouse);
    case INPUT_STATE_ACCESSMODE:
      return g_accessMode;
    case INPUT_STATE_AXISMODE:
      return g_mouseAxisMode;
    case INPUT_STATE_CLIP:
      return g_mouseClip;
    default:
      SYS_error("[MOUSE] - Invalid getstate\n");
  }
}

bool MOUSE_setstate(int code, intptr_t value) {
  switch (code) {
    case INPUT_STATE_X:
    case INPUT_STATE_Y:
      (code == INPUT_STATE_X ? g_mouse.x : g_mouse.y) = static_cast<int32_t>(value);
      // The window takes both coordinates at once, so the one not being set is sent as last
      // stored. In the device modes only the stored position changes.
      if (g_accessMode == INPUT_ACCESS_CURSOR) WINMOUSE_setpos(g_mouse.x, g_mouse.y);
      return true;
    case INPUT_STATE_WHEEL:
      g_mouse.wheel = static_cast<int32_t>(value);
      return true;
    case INPUT_STATE_AXISMODE:
      g_mouseAxisMode = static_cast<int>(value);
      return true;
    case INPUT_STATE_CLIP:
      g_mouseClip = static_cast<int>(value);
      return true;
    case INPUT_STATE_ACCESSMODE: {
      const int m = static_cast<int>(value);
      // Choosing the current mode again succeeds before the device is asked for, so cursor mode
      // can be requested without one.
      if (m == g_accessMode) return true;
      if (!g_mouseDevice)
        SYS_error("MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct Input was "
                  "not initialized correctly\n");
      if (m == INPUT_ACCESS_CURSOR) {
        g_mouseDevice->Unacquire();
        // The cursor is moved to the position followed through the device, so the pointer goes on
        // from there.
        WINMOUSE_setpos(g_mouse.x, g_mouse.y);
        g_accessMode = m;
        return true;
      }
      // Any mode other than cursor and exclusive is taken as shared access.
      const uint32_t level =
          host::COOP_FOREGROUND | (m == INPUT_ACCESS_EXCLUSIVE ? host::COOP_EXCLUSIVE : host::COOP_NONEXCLUSIVE);
      g_accessMode = m;
      if (!host::in_failed(g_mouseDevice->SetCooperativeLevel(getmainwindow(), level))) return true;
      // The level cannot change while the device is acquired, so it is released, the call repeated
      // and the device acquired again. The result is that of the repeated call.
      const int32_t u = g_mouseDevice->Unacquire();
      if (u != host::IN_OK && u != host::IN_NOEFFECT) return false;
      const bool ok = !host::in_failed(g_mouseDevice->SetCooperativeLevel(getmainwindow(), level));
      g_mouseDevice->Acquire();
      return ok;
    }
    default:
      SYS_error("[MOUSE] - Invalid setstate\n");
  }
}

void MOUSE_setlimits(int xMin, int yMin, int wheelMin, int xMax, int yMax, int wheelMax) {
  g_limits[0] = xMin;
  g_limits[1] = yMin;
  g_limits[2] = wheelMin;
  g_limits[3] = xMax;
  g_limits[4] = yMax;
  g_limits[5] = wheelMax;
  // The window confines its cursor with the same x and y limits; the wheel range is applied only
  // in this code.
  WINMOUSE_setclip(xMin, yMin, xMax, yMax);
}

void MOUSE_getlimits(int* xMin, int* yMin, int* wheelMin, int* xMax, int* yMax, int* wheelMax) {
  int* out[6] = {xMin, yMin, wheelMin, xMax, yMax, wheelMax};
  for (int i = 0; i < 6; ++i)
    if (out[i]) *out[i] = g_limits[i];
}

// ---------------------------------------------------------------------------------------------------
// System keyboard

void KEYBOARD_release() {
  if (g_keyboardDevice) {
    // Same order as for the mouse: device first, then the backend, with both marks cleared so that
    // a repeated call does nothing.
    g_keyboardDevice->Unacquire();
    delete g_keyboardDevice;
    g_keyboardDevice = nullptr;
  }
  if (g_keyboardBackendOpen) {
    host::input_backend()->Close();
    g_keyboardBackendOpen = false;
  }
}

void KEYBOARD_init() {
  KEYBOARD_release();  // a second init replaces the device rather than leaking it
  host::InputBackend* backend = host::input_backend();
  bool ok = !host::in_failed(backend->Open());
  g_keyboardBackendOpen = ok;
  ok = ok && !host::in_failed(backend->CreateDevice(host::INSTANCE_SYSKEYBOARD, &g_keyboardDevice)) && g_keyboardDevice;
  ok = ok && !host::in_failed(g_keyboardDevice->SetDataFormat(host::FORMAT_KEYBOARD));
  ok = ok && !host::in_failed(g_keyboardDevice->SetCooperativeLevel(getmainwindow(), host::COOP_NONEXCLUSIVE | host::COOP_FOREGROUND));
  // Without a device, keys still come through the window's queue; only KEYBOARD_getstate then
  // returns null.
  if (!ok) KEYBOARD_release();
  if (!g_keyboardExitRegistered) {
    SYS_atexit(KEYBOARD_shutdown);
    g_keyboardExitRegistered = true;
  }
  g_keyboardInitialised = true;
  g_keyReader = KEYBOARD_windowkey;
  // The window side gets KEYBOARD_keytochar to turn key codes into characters.
  WINKEY_settranslator(KEYBOARD_keytochar);
}

void KEYBOARD_shutdown() {
  // The reader goes back to the console, so KEYBOARD_getkey can still be called after shutdown.
  g_keyReader = KEYBOARD_consolekey;
  KEYBOARD_release();
  SYS_removeexit(KEYBOARD_shutdown);
  g_keyboardInitialised = false;
}

const uint8_t* KEYBOARD_getstate(int code) {
  if (code == INPUT_STATE_ABOUT)
    return g_keyboardDevice && INPUT_getabout(g_keyboardDevice, &g_keyboardAbout) == host::IN_OK
               ? reinterpret_cast<const uint8_t*>(&g_keyboardAbout)
               : nullptr;
  if (!g_keyboardDevice) return nullptr;
  // A failed read leaves the buffer alone, so the caller gets the last known key state.
  INPUT_readdevice(g_keyboardDevice, g_keyState, sizeof(g_keyState));
  return g_keyState;
}

int KEYBOARD_getkey() { return g_keyReader(); }

int KEYBOARD_peekkey() {
  // The choice depends on whether there is a window class, not on g_keyReader.
  if (winhasclass()) return WINKEY_peek() & 0xFFFF;
  host::InputBackend* b = host::input_backend();
  if (!b->ConsoleKeyWaiting()) return 0;
  const int key = b->ConsoleReadKey();
  // The console has no call here to look at a key without taking it, so the key is read and put
  // back for the next reader.
  b->ConsoleUngetKey(key);
  return key;
}

int KEYBOARD_waitkey(int timeout) {
  // A timeout of 0 waits without end. Waiting tasks are run on each round before the key is looked
  // for.
  if (timeout == 0) {
    int key = 0;
    do {
      SYNCTASK_run(0);
      key = KEYBOARD_getkey();
    } while (key == 0);
    return key;
  }
  const int32_t end = TIMER_get() + timeout;
  // The key is looked for before the time is, so even a negative timeout gets one check. The
  // timeout counts in the units of TIMER_get.
  do {
    const int key = KEYBOARD_getkey();
    if (key) return key;
    SYNCTASK_run(0);
  } while (TIMER_get() < end);
  return 0;
}

void KEYBOARD_flushkeys() {
  // Only the window's queue is emptied; keys waiting at the console are left there.
  if (!winhasclass()) return;
  while (WINKEY_get() != 0) {}
}

void KEYBOARD_readkeystate() { host::input_backend()->GetKeyboardVkState(g_vkSnapshot); }

bool KEYBOARD_readcapslock() {
  // The low bit of a virtual key state is the toggle and the high bit means held down: 0x81 gives
  // true, 0x80 gives false.
  g_capsLock = g_vkSnapshot[host::VK_CAPITAL] & 1;
  return g_capsLock;
}

bool KEYBOARD_capslock() { return g_capsLock; }

int KEYBOARD_keytochar(int code) {
  // The code must fit the byte it is cast to below, and 0 means no key.
  if (code <= 0 || code > 0xFF) return 0;
  if (code == 0x2A || code == 0x36 || code == 0x3A) return 0;  // shifts and caps lock
  if ((code >= 0x3B && code <= 0x44) || (code >= 0x57 && code <= 0x66)) return 0;  // function keys
  // Shift and caps lock are taken from the snapshot, so the character follows the last
  // KEYBOARD_readkeystate, not the keys held at this moment.
  return static_cast<int>(host::key_to_char(static_cast<uint8_t>(code), g_vkSnapshot));
}
