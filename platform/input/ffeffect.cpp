// Force feedback: per-device switches and commands, and the table of 32 effect slots.
#include <cstring>

#include "platform/input/input.h"

void INPUT_effectsetup();

namespace {

bool g_effectsReady = false;
// Each slot owns its effect object, and a device of -1 marks it free. Zeroed memory would read as
// device 0, so both places that clear a slot with memset write -1 afterwards.
INPUT_EFFECTSLOT g_slots[INPUT_MAX_EFFECTS];

// Bytes of the kind's parameter record that the kind uses.
constexpr uint32_t kKindParamSize[host::EFFECT_KINDS] = {4, 8, 16, 16, 16, 16, 16, 16, 24, 48, 24, 24, 24};

// The index is checked first because INPUT_device gives null outside the table. The flag is set by
// INPUT_ffenable and cleared by INPUT_ffdisable.
bool ff_on(int index) {
  return INPUT_isdevice(index) && (INPUT_device(index)->flags & INPUT_DEVICE_FFON);
}

bool slot_used(int slot) {
  return g_effectsReady && slot >= 0 && slot < INPUT_MAX_EFFECTS && g_slots[slot].device >= 0 &&
         g_slots[slot].effect != nullptr;
}

// The caller must have checked the slot number. The result is null once the device has left the
// table, and the callers then skip their retry.
host::InputDevice* slot_device(int slot) {
  const int index = g_slots[slot].device;
  return INPUT_isdevice(index) ? INPUT_device(index)->device : nullptr;
}

// These failures can be cured by acquiring the device, so callers acquire it and repeat the
// operation once.
bool retry_code(int32_t r) {
  return r == host::IN_ERR_NOTACQUIRED || r == host::IN_ERR_INPUTLOST || r == host::IN_ERR_NOTEXCLUSIVEACQUIRED;
}

// Parameters and direction stay behind in the slot; INPUT_effectcreate zeroes them before the slot
// is used again.
void free_slot(INPUT_EFFECTSLOT& s) {
  delete s.effect;  // an effect object of a freed slot must not outlive it
  s.effect = nullptr;
  s.device = -1;
  s.playing = 0;
}

// Percent to the device's 0..10000 gain.
int32_t gain_of(int32_t percent) {
  // The limits are tested before the multiplication, so a huge percent cannot overflow: 75 gives
  // 7500, and 2000000000 gives 10000.
  if (percent > 100) return 10000;
  if (percent < 0) return 0;
  return percent * 100;
}

// Degrees to hundredths of a degree, kept within one turn.
int32_t direction_of(int32_t degrees) {
  // The remainder keeps the sign of its operand, so one added turn is enough: -90 becomes 270 and
  // then 27000, while 450 becomes 90 and then 9000.
  int64_t d = static_cast<int64_t>(degrees) % 360;
  if (d < 0) d += 360;
  return static_cast<int32_t>(d * 100);
}

// Button number to its trigger object; a button the layout cannot hold means no trigger.
int32_t trigger_of(int32_t button) {
  // The result is an offset into the joystick layout, as EFF_OBJECTOFFSETS requires: button 3
  // gives JOFS_BUTTON0 + 3, and 32 gives -1.
  return button >= 0 && button < 32 ? static_cast<int32_t>(host::JOFS_BUTTON0) + button : -1;
}

// Durations are finite and at most 1.5 s unless infinite (compared unsigned, so negative values other
// than "infinite" are taken as too long).
int32_t duration_of(int32_t us) {
  // This test must come first, or the unsigned comparison below would cut the infinite value to
  // the maximum. A duration of -5 compares as 4294967291 and so becomes the maximum.
  if (us == host::EFFECT_INFINITE) return us;
  return static_cast<uint32_t>(us) > static_cast<uint32_t>(INPUT_MAX_EFFECT_DURATION) ? INPUT_MAX_EFFECT_DURATION : us;
}

}  // namespace

void INPUT_effectsetup() {
  // A repeated call must leave the table alone, or the objects in used slots would be forgotten
  // without being deleted.
  if (g_effectsReady) return;
  for (INPUT_EFFECTSLOT& s : g_slots) {
    std::memset(&s, 0, sizeof(s));
    s.device = -1;
  }
  g_effectsReady = true;
}

// A free slot also gives a pointer, so the caller has to look at its device to tell whether it is
// in use.
const INPUT_EFFECTSLOT* INPUT_effectslot(int slot) {
  return g_effectsReady && slot >= 0 && slot < INPUT_MAX_EFFECTS ? &g_slots[slot] : nullptr;
}

// ---------------------------------------------------------------------------------------------------
// Switches and commands

bool INPUT_ffcommand(host::InputDevice* device, uint32_t command) {
  if (!device) return false;
  int32_t r = device->SendForceFeedbackCommand(command);
  // An invalid-parameter answer gets the same single retry as a lost acquisition. If Acquire
  // fails, r still holds the first error and the result is false.
  if ((retry_code(r) || r == host::IN_ERR_INVALIDPARAM) && !host::in_failed(device->Acquire()))
    r = device->SendForceFeedbackCommand(command);
  return !host::in_failed(r);
}

bool INPUT_ffreset(int index) {
  if (!INPUT_isdevice(index)) return false;
  // The device's slots are freed before the command goes out, and they stay freed even if it
  // fails. The return value tells only about the command.
  if (g_effectsReady)
    for (INPUT_EFFECTSLOT& s : g_slots)
      if (s.device == index) free_slot(s);
  return INPUT_ffcommand(INPUT_device(index)->device, host::FFCMD_RESET);
}

bool INPUT_ffenable(int index) {
  if (!INPUT_isdevice(index)) return false;
  INPUT_ABOUT about;
  if (INPUT_getabout(INPUT_device(index)->device, &about) != host::IN_OK) return false;
  INPUT_DEVICE* d = INPUT_device(index);
  // Already being on also gives false. Going on would run the reset and free the effects that the
  // device has.
  if (!(about.flags & INPUT_ABOUT_FORCEFEEDBACK) || (d->flags & INPUT_DEVICE_FFON)) return false;
  if (!INPUT_ffreset(index)) return false;
  // The flag is set last, so a failed reset leaves the device off and the functions that test
  // ff_on keep refusing it.
  d->flags |= INPUT_DEVICE_FFON;
  return true;
}

void INPUT_ffdisable(int index) {
  if (!ff_on(index)) return;
  // The result is ignored: the switch goes off even when the device no longer answers, and by then
  // its slots are free.
  INPUT_ffreset(index);
  INPUT_device(index)->flags &= ~INPUT_DEVICE_FFON;
}

void INPUT_ffreleaseall() {
  if (!g_effectsReady) return;
  // INPUT_shutdown calls this before it deletes the devices, so the effect objects go while their
  // devices still exist. This loop also frees slots whose device is no longer in the table, which
  // INPUT_ffdisable would pass over.
  for (INPUT_EFFECTSLOT& s : g_slots)
    if (s.device >= 0) free_slot(s);
  for (int i = 0; i < INPUT_MAX_DEVICES; ++i)
    if (INPUT_isdevice(i)) INPUT_ffdisable(i);
}

void INPUT_ffsetgain(int index, int percent) {
  if (!ff_on(index)) return;
  const int32_t gain = gain_of(percent);
  // Effects are taken out while the gain changes and downloaded again afterwards.
  for (int i = 0; i < INPUT_MAX_EFFECTS; ++i)
    if (slot_used(i)) INPUT_effectunload(i);
  INPUT_device(index)->device->SetProperty(host::PROP_FFGAIN, gain);
  for (int i = 0; i < INPUT_MAX_EFFECTS; ++i)
    if (slot_used(i)) INPUT_effectdownload(i);
}

void INPUT_ffautocenter(int index, int on) {
  if (!ff_on(index)) return;
  host::InputDevice* d = INPUT_device(index)->device;
  const int32_t r = d->SetProperty(host::PROP_AUTOCENTER, on ? 1 : 0);
  // The property is refused while the device is acquired, so it is released and the call repeated.
  // It stays released here; the next read or command acquires it again through its own retry.
  if (r == host::IN_ERR_ACQUIRED) {
    const int32_t u = d->Unacquire();
    if (u == host::IN_OK || u == host::IN_NOEFFECT) d->SetProperty(host::PROP_AUTOCENTER, on ? 1 : 0);
  }
}

namespace {
// INPUT_ffreset does not go through this check, because INPUT_ffenable needs the reset before the
// flag is set.
bool command(int index, uint32_t cmd) { return ff_on(index) && INPUT_ffcommand(INPUT_device(index)->device, cmd); }
}  // namespace

bool INPUT_ffpause(int index) { return command(index, host::FFCMD_PAUSE); }
bool INPUT_ffcontinue(int index) { return command(index, host::FFCMD_CONTINUE); }
bool INPUT_ffactuatorson(int index) { return command(index, host::FFCMD_ACTUATORSON); }
bool INPUT_ffactuatorsoff(int index) { return command(index, host::FFCMD_ACTUATORSOFF); }
bool INPUT_ffstopall(int index) {
  if (!ff_on(index)) return false;
  const bool ok = INPUT_ffcommand(INPUT_device(index)->device, host::FFCMD_STOPALL);
  for (INPUT_EFFECTSLOT& s : g_slots) s.playing = 0;
  return ok;
}

// ---------------------------------------------------------------------------------------------------
// Effects

int INPUT_effectcreate(int index, const INPUT_EFFECT* effect) {
  if (!g_effectsReady || !effect) return -1;
  int slot = -1;
  // Takes the lowest free slot: with devices 0, 0, -1 the loop ends with slot 2. A full table
  // leaves slot at -1.
  for (int i = 0; i < INPUT_MAX_EFFECTS && slot < 0; ++i)
    if (g_slots[i].device < 0) slot = i;
  if (slot < 0 || !ff_on(index)) return -1;
  // The kind indexes kKindParamSize and is cast to an enum below, so it must be in range first.
  if (effect->kind < 0 || effect->kind >= host::EFFECT_KINDS) return -1;
  INPUT_EFFECTSLOT& s = g_slots[slot];
  std::memset(&s, 0, sizeof(s));
  // The slot counts as free until the object exists, so a failed creation needs no clean-up.
  s.device = -1;
  host::InputEffectParams& p = s.params;
  p.duration = duration_of(effect->duration);
  p.gain = gain_of(effect->gain);
  p.triggerButton = trigger_of(effect->triggerButton);
  p.triggerRepeat = static_cast<uint32_t>(effect->triggerRepeat);
  s.direction[0] = direction_of(effect->direction);
  s.direction[1] = 0;
  // One axis means layout offset 0, two means offset 4 alone, and any other value means both axes.
  if (effect->axes == 1) {
    p.axisCount = 1;
    p.axes[0] = 0;
  } else if (effect->axes == 2) {
    p.axisCount = 1;
    p.axes[0] = 4;
  } else {
    p.axisCount = 2;
    p.axes[0] = 0;
    p.axes[1] = 4;
  }
  // The whole record is copied whatever the kind; typeParamsSize below then limits how much of it
  // counts.
  std::memcpy(p.typeParams, effect->params, sizeof(p.typeParams));
  // Axes and trigger are thereby read as layout offsets, and direction[0] as an angle in
  // hundredths of a degree.
  p.flags = host::EFF_OBJECTOFFSETS | host::EFF_POLAR;
  p.samplePeriod = 2000;
  p.hasEnvelope = false;
  p.startDelay = 0;
  s.kind = effect->kind;
  p.typeParamsSize = kKindParamSize[effect->kind];
  // This kind is always created at 90 degrees, whatever direction the caller gave.
  if (effect->kind == host::EFFECT_SPRING2) s.direction[0] = 9000;
  p.direction[0] = s.direction[0];
  p.direction[1] = 0;
  host::InputEffect* object = nullptr;
  const int32_t r = INPUT_device(index)->device->CreateEffect(static_cast<host::EffectKind>(effect->kind), p, &object);
  if (host::in_failed(r) || !object) return -1;  // the slot stays free
  s.effect = object;
  s.device = index;
  s.playing = 0;
  // This must follow the assignments above, since slot_used wants both the device and the object.
  INPUT_effectunload(slot);  // effects are downloaded on demand
  return slot;
}

// Null pointers leave their value alone. The others are converted as at creation and compared with
// the stored ones, so a gain of 50 against a stored 5000 sets no mask bit. True means that
// something was passed to SetParameters, not that the device accepted it.
bool INPUT_effectupdate(int slot, int mode, const void* parameters, int32_t* duration, const int32_t* gain,
                        const int32_t* triggerButton, const int32_t* direction, const INPUT_ENVELOPE* envelope) {
  if (!slot_used(slot)) return false;
  INPUT_EFFECTSLOT& s = g_slots[slot];
  host::InputEffectParams& p = s.params;
  uint32_t mask = 0;
  if (direction) {
    const int32_t d = direction_of(*direction);
    if (d != s.direction[0]) {
      s.direction[0] = p.direction[0] = d;
      mask |= host::EP_DIRECTION;
    }
  }
  if (duration) {
    *duration = duration_of(*duration);  // the caller sees the duration in force
    if (*duration != p.duration) {
      p.duration = *duration;
      mask |= host::EP_DURATION;
    }
  }
  if (gain) {
    const int32_t g = gain_of(*gain);
    if (g != p.gain) {
      p.gain = g;
      mask |= host::EP_GAIN;
    }
  }
  // Only the bytes that the kind uses are compared and copied, so the caller's record need be no
  // longer than that.
  if (parameters && std::memcmp(parameters, p.typeParams, p.typeParamsSize) != 0) {
    std::memcpy(p.typeParams, parameters, p.typeParamsSize);
    mask |= host::EP_TYPESPECIFICPARAMS;
  }
  if (triggerButton) {
    p.triggerButton = trigger_of(*triggerButton);
    // The trigger is not compared, so passing one always leads to SetParameters and a result of
    // true.
    mask |= host::EP_TRIGGERBUTTON;
  }
  // A new slot holds a zeroed envelope, so passing all zeros first counts as no change and
  // hasEnvelope stays false.
  if (envelope && std::memcmp(envelope, &s.envelope, sizeof(s.envelope)) != 0) {
    s.envelope = *envelope;
    p.hasEnvelope = true;
    p.envelope = {envelope->attackLevel, envelope->attackTime, envelope->fadeLevel, envelope->fadeTime};
    mask |= host::EP_ENVELOPE;
  }
  if (mask == 0) {
    // Without a change, mode 1 still starts an effect that is not running, while mode 2 does
    // nothing.
    if (mode == 1 && !INPUT_effectrunning(slot)) INPUT_effectstart(slot);
    if (mode == 3) INPUT_effectdownload(slot);
    return false;
  }
  s.effect->SetParameters(p, mask);
  if (mode == 3) INPUT_effectdownload(slot);
  // Only infinite effects count as running, so a finite one is started again by each such update.
  if ((mode == 1 || mode == 2) && !INPUT_effectrunning(slot)) INPUT_effectstart(slot);
  return true;
}

bool INPUT_effectrunning(int slot) {
  // A finite effect ends by itself without clearing playing, so the mark means something only for
  // an infinite one.
  return slot_used(slot) && g_slots[slot].params.duration == host::EFFECT_INFINITE && g_slots[slot].playing;
}

void INPUT_effectstart(int slot) {
  if (!slot_used(slot)) return;
  INPUT_EFFECTSLOT& s = g_slots[slot];
  int32_t r = s.effect->Start(1, 0);
  if (retry_code(r)) {
    host::InputDevice* d = slot_device(slot);
    if (d && !host::in_failed(d->Acquire())) r = s.effect->Start(1, 0);
  }
  s.playing = (r == host::IN_OK || r == host::IN_NOEFFECT) ? 1 : 0;
}

void INPUT_effectstop(int slot) {
  if (!slot_used(slot)) return;
  g_slots[slot].effect->Stop();
  g_slots[slot].playing = 0;
}

void INPUT_effectdownload(int slot) {
  if (!slot_used(slot)) return;
  INPUT_EFFECTSLOT& s = g_slots[slot];
  const int32_t r = s.effect->Download();
  if (retry_code(r)) {
    host::InputDevice* d = slot_device(slot);
    if (d && !host::in_failed(d->Acquire())) s.effect->Download();
  }
}

void INPUT_effectunload(int slot) {
  if (!slot_used(slot)) return;
  g_slots[slot].effect->Unload();
}
