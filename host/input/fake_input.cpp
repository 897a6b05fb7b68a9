/*
 * Answers input calls from queued results and plain fields, and records what the caller did. The
 * backend copies a template for a created device, so later changes to the template do not reach
 * copies already made. Created devices and effects belong to the caller; backend, device and
 * effect hold plain pointers to one another, and their destructors cut those links so they may go
 * in any order. A use of the backend must be open before a device can be created, and a read
 * succeeds only on an acquired, plugged-in device.
 */
#include "host/input/fake_input.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

// Takes the oldest scripted result, or the fallback once the queue is empty. Callers work out the
// fallback from their state before the call, so a scripted value overrides that state.
int32_t next_result(std::deque<int32_t>& queue, int32_t fallback) {
  if (queue.empty()) return fallback;
  int32_t r = queue.front();
  queue.pop_front();
  return r;
}

}  // namespace

FakeInputEffect::FakeInputEffect(FakeInputDevice* d, EffectKind k, const InputEffectParams& p)
    : device(d), kind(k), params(p) {
  // The device needs this list to stop its effects on command and to clear their back pointers
  // when it goes first.
  device->effects.push_back(this);
}

FakeInputEffect::~FakeInputEffect() {
  // The pointer is null when the device was destroyed before the effect; there is then no list to
  // leave.
  if (device) {
    auto& list = device->effects;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

int32_t FakeInputEffect::SetParameters(const InputEffectParams& p, uint32_t mask) {
  ++setParameterCalls;
  lastMask = mask;
  // Fields whose mask bit is clear keep their old values, so a test can tell a masked update from
  // a full one.
  if (mask & EP_DURATION) params.duration = p.duration;
  if (mask & EP_GAIN) params.gain = p.gain;
  if (mask & EP_TRIGGERBUTTON) params.triggerButton = p.triggerButton;
  if (mask & EP_DIRECTION) std::memcpy(params.direction, p.direction, sizeof(params.direction));
  if (mask & EP_ENVELOPE) {
    params.hasEnvelope = p.hasEnvelope;
    params.envelope = p.envelope;
  }
  if (mask & EP_TYPESPECIFICPARAMS) std::memcpy(params.typeParams, p.typeParams, sizeof(params.typeParams));
  return IN_OK;
}

int32_t FakeInputEffect::Start(uint32_t, uint32_t) {
  ++starts;
  int32_t r = next_result(startResults, IN_OK);
  // Any result that is not negative counts as success, IN_NOEFFECT included. Starting also marks
  // the effect loaded, so no Download is needed first; a failure leaves both flags as they were.
  if (r >= 0) running = loaded = true;
  return r;
}

int32_t FakeInputEffect::Stop() {
  ++stops;
  running = false;
  return IN_OK;
}

int32_t FakeInputEffect::Download() {
  ++downloads;
  int32_t r = next_result(downloadResults, IN_OK);
  if (r >= 0) loaded = true;
  return r;
}

int32_t FakeInputEffect::Unload() {
  ++unloads;
  loaded = running = false;
  return IN_OK;
}

FakeInputDevice::FakeInputDevice(uint32_t t, const char* n) : type(t) {
  std::snprintf(name, sizeof(name), "%s", n ? n : "");
}

FakeInputDevice::~FakeInputDevice() {
  // Effects may outlive the device, and without this their destructors would reach into a freed
  // list.
  for (FakeInputEffect* e : effects) e->device = nullptr;
  if (releasedFlag) *releasedFlag = true;
}

int32_t FakeInputDevice::GetInfo(InputDeviceInfo* info) {
  if (failInfo) return IN_ERR_GENERIC;
  std::memset(info, 0, sizeof(*info));
  info->type = type;
  info->instanceId = instanceId;
  // The name buffer holds 300 bytes but the target 260, so the text is cut to 259 characters plus
  // the terminator.
  std::snprintf(info->instanceName, sizeof(info->instanceName), "%.259s", name);
  std::snprintf(info->productName, sizeof(info->productName), "%.259s", name);
  return IN_OK;
}

int32_t FakeInputDevice::GetCaps(InputDeviceCaps* caps) {
  if (failInfo) return IN_ERR_GENERIC;
  caps->flags = unplugged ? (capsFlags & ~CAPS_ATTACHED) : capsFlags;
  caps->axes = static_cast<uint32_t>(__builtin_popcount(axisBits));
  caps->buttons = static_cast<uint32_t>(__builtin_popcount(buttonBits));
  caps->povs = static_cast<uint32_t>(__builtin_popcount(povBits));
  return IN_OK;
}

int32_t FakeInputDevice::GetObjectInfo(uint32_t offset) {
  const uint32_t kind = type & 0xFF;
  // Axes come first, four bytes apiece: offset 8 is axis 2 and tests bit 2. Mouse button 0, at
  // offset 12, also passes the range and alignment tests here, but falls through to the mouse
  // branch while axis bit 3 is clear.
  if (offset < 32 && offset % 4 == 0 && (axisBits >> (offset / 4) & 1)) return IN_OK;
  if (kind == DEVTYPE_JOYSTICK) {
    if (offset >= JOFS_POV0 && offset < JOFS_BUTTON0 && offset % 4 == 0 && (povBits >> ((offset - JOFS_POV0) / 4) & 1))
      return IN_OK;
    // Buttons take one byte each, so unlike axes and points of view they need no alignment: offset
    // 53 is button 5.
    if (offset >= JOFS_BUTTON0 && offset < JOFS_BUTTON0 + 32 && (buttonBits >> (offset - JOFS_BUTTON0) & 1)) return IN_OK;
  } else if (kind == DEVTYPE_MOUSE) {
    if (offset >= MOFS_BUTTON0 && offset < MOFS_BUTTON0 + 4 && (buttonBits >> (offset - MOFS_BUTTON0) & 1)) return IN_OK;
  }
  return IN_ERR_NOTFOUND;
}

int32_t FakeInputDevice::SetDataFormat(InputFormat) { return failFormat ? IN_ERR_GENERIC : IN_OK; }

int32_t FakeInputDevice::SetCooperativeLevel(void*, uint32_t flags) {
  // A queued result is used even when failCooperative is set; the flag only picks the fallback.
  int32_t r = next_result(setCooperativeResults, failCooperative ? IN_ERR_GENERIC : IN_OK);
  if (r >= 0) cooperativeFlags = flags;
  return r;
}

int32_t FakeInputDevice::Acquire() {
  ++acquires;
  // Being unplugged outranks being already acquired. A queued success still acquires the device,
  // even an unplugged one.
  int32_t r = next_result(acquireResults, unplugged ? IN_ERR_UNPLUGGED : (acquired ? IN_NOEFFECT : IN_OK));
  if (r >= 0) acquired = true;
  return r;
}

int32_t FakeInputDevice::Unacquire() {
  int32_t r = next_result(unacquireResults, acquired ? IN_OK : IN_NOEFFECT);
  if (r >= 0) acquired = false;
  return r;
}

int32_t FakeInputDevice::Poll() {
  ++polls;
  if (unplugged) return IN_ERR_INPUTLOST;
  return acquired ? IN_NOEFFECT : IN_ERR_NOTACQUIRED;
}

int32_t FakeInputDevice::GetDeviceState(uint32_t size, void* buffer) {
  // The size is checked before the plug state, so an oversized request leaves the buffer
  // untouched.
  if (size > sizeof(state)) return IN_ERR_INVALIDPARAM;
  if (unplugged) {
    // A failing device scribbles on the buffer, as real ones may; the caller must restore it.
    std::memset(buffer, 0xEE, size);
    return IN_ERR_INPUTLOST;
  }
  if (!acquired) return IN_ERR_NOTACQUIRED;
  ++reads;
  std::memcpy(buffer, state, size);
  return IN_OK;
}

int32_t FakeInputDevice::GetProperty(InputProperty property, int32_t* value) {
  switch (property) {
    case PROP_AXISMODE: *value = relativeAxes ? AXISMODE_RELATIVE : AXISMODE_ABSOLUTE; return IN_OK;
    case PROP_AUTOCENTER: *value = autocenter; return IN_OK;
    case PROP_FFGAIN: *value = ffgain; return IN_OK;
    case PROP_DEADZONE: *value = deadZone; return IN_OK;
  }
  return IN_ERR_INVALIDPARAM;
}

int32_t FakeInputDevice::SetProperty(InputProperty property, int32_t value) {
  switch (property) {
    case PROP_AXISMODE:
      // The axis mode cannot change while the device is acquired, so callers must unacquire first.
      // Autocenter has the same rule, but there a queued result can override it.
      if (acquired) return IN_ERR_ACQUIRED;
      relativeAxes = value == AXISMODE_RELATIVE;
      return IN_OK;
    case PROP_AUTOCENTER: {
      int32_t r = next_result(setAutocenterResults, acquired ? IN_ERR_ACQUIRED : IN_OK);
      if (r >= 0) autocenter = value;
      return r;
    }
    case PROP_FFGAIN:
      if (!(capsFlags & CAPS_FORCEFEEDBACK)) return IN_ERR_UNSUPPORTED;
      ffgain = value;
      return IN_OK;
    case PROP_DEADZONE:
      if (value < 0 || value > 10000) return IN_ERR_INVALIDPARAM;
      // The value is only stored for GetProperty; reads return the state bytes without applying
      // it.
      deadZone = value;
      return IN_OK;
  }
  return IN_ERR_INVALIDPARAM;
}

int32_t FakeInputDevice::CreateEffect(EffectKind kind, const InputEffectParams& params, InputEffect** effect) {
  *effect = nullptr;
  // This test comes before the queue is read, so a device without force feedback uses up no
  // scripted result.
  if (!(capsFlags & CAPS_FORCEFEEDBACK)) return IN_ERR_UNSUPPORTED;
  int32_t r = next_result(createEffectResults, IN_OK);
  if (r < 0) return r;
  *effect = new FakeInputEffect(this, kind, params);
  return IN_OK;
}

int32_t FakeInputDevice::SendForceFeedbackCommand(uint32_t command) {
  if (!(capsFlags & CAPS_FORCEFEEDBACK)) return IN_ERR_UNSUPPORTED;
  int32_t r = next_result(ffCommandResults, acquired ? IN_OK : IN_ERR_NOTEXCLUSIVEACQUIRED);
  if (r >= 0) {
    ffCommands.push_back(command);
    // Compared as a whole value, not as bits. Effects stop running but keep their loaded flag, and
    // a refused command is neither recorded nor acted on.
    if (command == FFCMD_STOPALL || command == FFCMD_RESET)
      for (FakeInputEffect* e : effects) e->running = false;
  }
  return r;
}

FakeInputBackend::FakeInputBackend() {
  // Bits 0 to 2 give the mouse three axes and three buttons.
  mouseTemplate.axisBits = 0x7;
  mouseTemplate.buttonBits = 0x7;
  keyboardTemplate.buttonBits = 0;
}

FakeInputBackend::~FakeInputBackend() {
  for (Made* m : made) {
    // A live device would otherwise write its release flag into the record deleted on the next
    // line. The device pointer is followed only while released is false, because it is not cleared
    // on release.
    if (!m->released) m->device->releasedFlag = nullptr;  // still owned by the code under test
    delete m;
  }
  for (FakeInputDevice* t : templates) delete t;
}

int32_t FakeInputBackend::Open() {
  if (failOpen) return IN_ERR_GENERIC;
  ++opens;
  return IN_OK;
}

void FakeInputBackend::Close() {
  // Extra closes are ignored, so the count never drops below zero.
  if (opens > 0) --opens;
}

int32_t FakeInputBackend::EnumDevices(InputEnumCallback callback, void* context) {
  if (failEnum) return IN_ERR_GENERIC;
  for (size_t i = 0; i < templates.size(); ++i) {
    ++enumerationCalls;
    // Ids are the template's position plus one, which is how CreateDevice finds it again: the
    // first template is id 1, and 0 is never handed out.
    InputDeviceInstance inst{static_cast<uint32_t>(i + 1), templates[i]->type};
    if (!callback(inst, context)) break;
  }
  return IN_OK;
}

int32_t FakeInputBackend::CreateDevice(uint32_t instanceId, InputDevice** device) {
  *device = nullptr;
  if (opens <= 0) return IN_ERR_NOTACQUIRED;
  // Checked ahead of the system ids, so listing the mouse or keyboard id here fails those too.
  if (std::find(failCreate.begin(), failCreate.end(), instanceId) != failCreate.end()) return IN_ERR_GENERIC;
  const FakeInputDevice* templ = nullptr;
  if (instanceId == INSTANCE_SYSMOUSE) {
    if (failSysMouse) return IN_ERR_GENERIC;
    templ = &mouseTemplate;
  } else if (instanceId == INSTANCE_SYSKEYBOARD) {
    if (failSysKeyboard) return IN_ERR_GENERIC;
    templ = &keyboardTemplate;
  } else if (instanceId >= 1 && instanceId <= templates.size()) {
    templ = templates[instanceId - 1];
  } else {
    return IN_ERR_NOTFOUND;
  }
  FakeInputDevice* d = new FakeInputDevice(*templ);
  // The copy takes over the template's script, queued results included, but must not claim effects
  // that point at another device.
  d->effects.clear();
  d->instanceId = instanceId;
  Made* m = new Made{templ, d, false};
  // The flag lives in a heap record of its own, so its address stays valid when the made list
  // grows.
  d->releasedFlag = &m->released;
  made.push_back(m);
  *device = d;
  return IN_OK;
}

int FakeInputBackend::ConsoleReadKey() {
  // An empty queue gives 0 at once instead of waiting for a key.
  if (consoleKeys.empty()) return 0;
  int k = consoleKeys.front();
  consoleKeys.pop_front();
  return k;
}

FakeInputDevice* FakeInputBackend::AddDevice(uint32_t type, const char* name) {
  FakeInputDevice* d = new FakeInputDevice(type, name);
  // The backend owns the template and deletes it at the end; tests may go on editing it through
  // the returned pointer.
  templates.push_back(d);
  return d;
}

FakeInputDevice* FakeInputBackend::Live(const FakeInputDevice* templ) {
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    if ((*it)->templ == templ) return (*it)->released ? nullptr : (*it)->device;
  return nullptr;
}

}  // namespace host
