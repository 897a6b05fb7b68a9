// The patch engine: instances created by their trigger events, the patch tick that runs each live
// instance's program, the module functions and the sample sound player.
#include <cmath>
#include <cstring>

#include "audio/lib/le.h"
#include "audio/lib/module_internal.h"
#include "audio/lib/snd_internal.h"

namespace snd {

// Values are put together byte by byte, low byte first, so a state needs no alignment. A read that
// ok() refuses gives 0 and a write it refuses is dropped; the module functions below lean on this
// and do not test their offsets.
uint16_t StateView::u16(uint32_t off) const { return ok(off, 2) ? uint16_t(area[at + off] | (area[at + off + 1] << 8)) : 0; }
int32_t StateView::i32(uint32_t off) const {
  if (!ok(off, 4)) return 0;
  const uint8_t* p = area + at + off;
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}
float StateView::f32(uint32_t off) const {
  int32_t bits = i32(off);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
void StateView::set16(uint32_t off, uint16_t v) const {
  if (!ok(off, 2)) return;
  area[at + off] = uint8_t(v);
  area[at + off + 1] = uint8_t(v >> 8);
}
void StateView::set32(uint32_t off, int32_t v) const {
  if (!ok(off, 4)) return;
  for (int i = 0; i < 4; ++i) area[at + off + i] = uint8_t(uint32_t(v) >> (8 * i));
}
void StateView::setf(uint32_t off, float v) const {
  int32_t bits;
  std::memcpy(&bits, &v, 4);
  set32(off, bits);
}

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The tick list runs in order of creation: patch_create appends at the tail and patch_end unlinks.
// patch_tick depends on that order to know where the new instances begin.
Instance* g_tickHead = nullptr;
Instance* g_tickTail = nullptr;
bool g_deferred = false;
uint32_t g_tickNumber = 0;
// Ticks that came in while deferred; patch_defer(false) runs that many.
int g_pending = 0;

const uint8_t* defBytes(const PatchDef& pd) { return pd.module->base + pd.offset; }

// ---------------------------------------------------------------------------------------------------
// Subscriptions: the user word is the binding's place in the working area.

void onRelease(VOKS_INSTANCE*, uintptr_t user) { wr32(reinterpret_cast<uint8_t*>(user) + 16, 1); }

// Byte 24 is the last word of the 28-byte variable record; module function 2 returns the word at
// that same offset of its state.
void onVariable(int32_t* value, uintptr_t user) { wr32(reinterpret_cast<uint8_t*>(user) + 24, uint32_t(*value)); }

void onParams(void* params, uintptr_t user) {
  auto* t = reinterpret_cast<const Instance::CopyTarget*>(user);
  if (params) std::memcpy(t->record + 20, params, 4u * t->words);
}

// The arguments are copied before the flag at byte 25 is raised. Function 37 reads and clears the
// flag, so two events between runs count as one, with the later arguments in place.
void onEvent(VOKS_INSTANCE*, void* args, uintptr_t user) {
  auto* t = reinterpret_cast<const Instance::CopyTarget*>(user);
  if (args) std::memcpy(t->record + 28, args, 4u * t->words);
  t->record[25] = 1;
}

// The record, its arrays and the working area are one heap block, so a single free releases them
// all.
void freeInstance(Instance* inst) { SND_free(inst); }

// ---------------------------------------------------------------------------------------------------
// Sound players

void clearPlayer(const StateView& p) {
  // 0xFF reads back as -1 through int8_t. That is the mark for a player without a sound, which
  // callers test as kind >= 0.
  p.set8(PLAYER_KIND, 0xFF);
  p.set32(PLAYER_HANDLE, -1);
  if (p.u8(PLAYER_REPORT)) {
    uint32_t out = player_outputs(p);
    p.set32(out, 0);
    p.set32(out + 4, 0);
  }
}

// The value of the first parameter with this target, or the default.
int paramValue(const StateView& p, int target, int fallback) {
  // A parameter entry takes 12 bytes: the target in byte 0, the value last applied at 4 and the
  // wanted value at 8.
  for (int i = 0; i < p.u8(PLAYER_PARAMS); ++i)
    if (p.u8(PLAYER_PARAM0 + 12u * i) == target) return p.i32(PLAYER_PARAM0 + 12u * i + 8);
  return fallback;
}

void setVoiceVolumeLinear(int handle, int value) {
  State& s = state();
  int v = voice_find(handle);
  if (v < 0) return;
  Voice& m = s.voices[v];
  // The volume goes to each channel's own voice; a negative entry has none. Zeroing the ramp
  // increment keeps an earlier ramp from carrying the volume on from the new value.
  for (int c = 0; c < m.channels; ++c)
    if (m.chan[c] >= 0) {
      s.voices[m.chan[c]].volume = float(clampi(value, 0, 32767)) / 32767.0f;
      s.voices[m.chan[c]].rampIncrement = 0.0f;
    }
  voice_recompute_gains(v);
}

void setVoicePan(int handle, int target, int value) {
  State& s = state();
  int v = voice_find(handle);
  if (v < 0) return;
  Voice& m = s.voices[v];
  // The angle applies to one-channel voices alone and wraps to 16 bits instead of being clamped:
  // -16384 becomes 49152.
  if (target == 3 && m.channels == 1) m.panAngle = uint16_t(value);
  if (target == 4) m.panSpread = int16_t(clampi(value, -16384, 16383));
  voice_recompute_gains(v);
}

void voiceParam(int handle, int target, int value) {
  switch (target) {
    case 0: SND_setvoicepitch(handle, clampi(value, 0, 65535)); break;
    case 1: SND_setvoicespeed(handle, clampi(value, 2048, 8192)); break;
    case 2: setVoiceVolumeLinear(handle, value); break;
    case 3:
    case 4: setVoicePan(handle, target, value); break;
    case 5: SND_setvoicesend(handle, clampi(value, 0, 32767) >> 8); break;
    case 6: SND_setvoicelowpass(handle, clampi(value, 0, 65535)); break;
    case 7: SND_setvoicehighpass(handle, clampi(value, 0, 65535)); break;
    case 8: SND_setvoicelevel(handle, clampi(value, 0, 32767) >> 8); break;
    default: break;
  }
}

// Targets 12 to 20 are read once, here, and shape the new voice. Lower targets are left to
// sampleUpdate, which can change them while the sound plays. A negative return makes soundPlayer
// clear the player.
int sampleStart(Instance& inst, StateView p, const uint8_t* choice) {
  SND_PARAMS sp;
  SND_defaultparams(&sp);
  for (int i = 0; i < p.u8(PLAYER_PARAMS); ++i) {
    uint32_t at = PLAYER_PARAM0 + 12u * i;
    int target = p.u8(at), v = p.i32(at + 8);
    switch (target) {
      case 12: sp.pitchFactor = uint16_t(clampi(v, 0, 65535)); break;
      case 13: sp.speedFactor = uint16_t(clampi(v, 2048, 8192)); break;
      case 14: sp.volume = uint8_t(clampi(v, 0, 32767) >> 8); break;
      case 15: sp.panOffset = int16_t(v); break;
      case 16: sp.panSpread = int16_t(clampi(v, -16384, 16383)); break;
      case 17: sp.effectSend = uint8_t(clampi(v, 0, 32767) >> 8); break;
      case 18: sp.lowPass = uint16_t(clampi(v, 0, 65535)); break;
      case 19: sp.highPass = uint16_t(clampi(v, 0, 65535)); break;
      case 20: sp.level = uint8_t(clampi(v, 0, 32767) >> 8); break;
      default: break;
    }
    if (target >= 12) p.set32(at + 4, v);
  }
  int handle = SND_playsample(module_bankslot(instance_module(inst), 0), int(rd32(choice + 4)), &sp);
  if (handle >= 0) p.set32(PLAYER_HANDLE, handle);
  return handle;
}

void sampleStop(Instance&, StateView p) { SND_stopvoice(p.i32(PLAYER_HANDLE)); }

// Silences the voice and sets its pitch to 0 without stopping it, so the handle stays in the
// player and sampleResume can bring the same voice back.
void sampleRelease(Instance&, StateView p) {
  setVoiceVolumeLinear(p.i32(PLAYER_HANDLE), 0);
  SND_setvoicepitch(p.i32(PLAYER_HANDLE), 0);
}

void sampleResume(Instance&, StateView p) {
  SND_setvoicepitch(p.i32(PLAYER_HANDLE), clampi(paramValue(p, 0, 4096), 0, 65535));
  setVoiceVolumeLinear(p.i32(PLAYER_HANDLE), paramValue(p, 2, 32767));
}

int sampleUpdate(Instance&, StateView p) {
  State& s = state();
  int handle = p.i32(PLAYER_HANDLE);
  int v = voice_find(handle);
  // The voice has gone or is no longer in use, so the player forgets it. Its kind is then -1 and
  // soundPlayer calls no update until another sound is started.
  if (v < 0 || s.voices[v].inUse != 1) {
    clearPlayer(p);
    return 0;
  }
  for (int i = 0; i < p.u8(PLAYER_PARAMS); ++i) {
    uint32_t at = PLAYER_PARAM0 + 12u * i;
    int target = p.u8(at), value = p.i32(at + 8);
    // Targets above 11 belong to the start of a sound. The others reach the voice when they differ
    // from the value last applied, so an unchanged parameter costs no call.
    if (target > 11 || value == p.i32(at + 4)) continue;
    voiceParam(handle, target, value);
    p.set32(at + 4, value);
  }
  if (p.u8(PLAYER_REPORT)) {
    const Voice& vc = s.voices[v];
    uint32_t pos = s.mix[v].chain ? s.mix[v].chain->Position() : 0;
    uint32_t rate = vc.rate ? vc.rate : 1;
    uint32_t out = player_outputs(p);
    // Milliseconds left, then milliseconds played: length 44100 at position 11025 and rate 44100
    // gives 750 and 250. The products are taken in 64 bits so long sounds do not overflow, and a
    // position past the length counts as 0 left.
    p.set32(out, int32_t(uint64_t(vc.length > pos ? vc.length - pos : 0) * 1000 / rate));
    p.set32(out + 4, int32_t(uint64_t(pos) * 1000 / rate));
  }
  return 1;
}

int emptyStart(Instance&, StateView, const uint8_t*) { return 0; }
void emptyOp(Instance&, StateView) {}
int emptyUpdate(Instance&, StateView) { return 0; }

const PlayerKind kSample = {sampleStart, sampleStop, sampleRelease, sampleResume, sampleUpdate};
const PlayerKind kEmpty = {emptyStart, emptyOp, emptyOp, emptyOp, emptyUpdate};
// Kinds 1 and 2 can be replaced through patch_setkind. Kind 3 stays empty, and kindOps sends
// numbers outside the table there.
const PlayerKind* g_kinds[4] = {&kSample, &kEmpty, &kEmpty, &kEmpty};

const PlayerKind& kindOps(int kind) { return *g_kinds[kind >= 0 && kind < 4 ? kind : 3]; }

// Request 0 stops, 1 plays and 2 releases. Work is done when the request differs from the stored
// state; after that, state 1 updates its sound on each call. The result is 1 while a sound is
// playing and 0 otherwise.
int32_t soundPlayer(Instance& inst, const StateView& p) {
  int req = clampi(p.i32(PLAYER_REQUEST), 0, 2);
  int cur = p.u8(PLAYER_STATE);
  if (req != cur) {
    int kind = int8_t(p.u8(PLAYER_KIND));
    if (req == 1) {
      // A kind still set means a released sound is waiting, so it is resumed. If the player went
      // from 1 to 2 and holds no sound, that sound had already ended; going back to 1 does not
      // start it over. A request of 0 in between clears the way for a new start.
      if (kind >= 0) {
        kindOps(kind).resume(inst, p);
      } else if (!(p.u8(PLAYER_PREVIOUS) == 1 && cur == 2)) {
        uint32_t list = uint32_t(p.i32(PLAYER_CHOICES));
        const uint8_t* head = module_data(inst, list, 4);
        uint32_t count = head ? rd32(head) : 0;
        const uint8_t* choice = nullptr;
        if (count > 0) {
          // The list is a count followed by 12-byte entries, so index 2 lies at list + 28. Capping
          // the count at 0x7FFFFFF keeps both the signed index and 12 * index within 32 bits.
          int index = clampi(p.i32(PLAYER_CHOICE), 0, int(count > 0x7FFFFFF ? 0x7FFFFFF : count) - 1);
          choice = module_data(inst, list + 4 + 12u * uint32_t(index), 12);
        }
        if (choice) {
          int k = choice[0] > 3 ? 3 : choice[0];
          p.set8(PLAYER_KIND, uint8_t(k));
          // The state below becomes 1 even when the start fails, so a failed start is not tried
          // again until the request changes.
          if (kindOps(k).start(inst, p, choice) < 0) clearPlayer(p);
        }
      }
    } else if (req == 2) {
      if (kind >= 0) kindOps(kind).release(inst, p);
    } else {
      if (kind >= 0) kindOps(kind).stop(inst, p);
      clearPlayer(p);
    }
    // The state before this change, needed by the test above that tells a sound which ended from
    // one not yet started.
    p.set8(PLAYER_PREVIOUS, uint8_t(cur));
    p.set8(PLAYER_STATE, uint8_t(req));
  }
  if (p.u8(PLAYER_STATE) != 1) return 0;
  int kind = int8_t(p.u8(PLAYER_KIND));
  return kind >= 0 ? kindOps(kind).update(inst, p) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Module functions

int32_t roundf32(float f) { return int32_t(std::lround(f)); }

// Copies n 32-bit arguments, clamping each into its {min, max} pair when asked.
void clampedArgs(const StateView& s, uint32_t pairs, bool clamp, int n, uint32_t args, int32_t* out) {
  // The lower bound is applied first, so with a pair whose minimum exceeds its maximum the maximum
  // wins.
  for (int i = 0; i < n; ++i) {
    int32_t v = s.i32(args + 4u * i);
    if (clamp) {
      int32_t lo = s.i32(pairs + 8u * i), hi = s.i32(pairs + 8u * i + 4);
      if (v < lo) v = lo;
      if (v > hi) v = hi;
    }
    out[i] = v;
  }
}

VOKS_HANDLE* stateHandle(Instance& inst, const StateView& s) {
  if (!s.ok(0, 8)) return nullptr;
  return module_handle(instance_module(inst), s.area + s.at, s.area + s.size);
}

// The state holds the handle in bytes 0 to 7, the clamp flag at 8, the argument count at 9, the
// pairs if clamping, then the trigger word and the arguments. With clamping and two arguments the
// pairs fill 12 to 27, the trigger is at 28 and the arguments start at 32.
int32_t fnCall(Instance& inst, const StateView& s) {
  bool clamp = s.u8(8) != 0;
  int n = s.u8(9);
  uint32_t pairs = 12, trigger = clamp ? 12 + 8u * n : 12;
  // The count comes from one byte, at most 255, so it cannot overrun this array.
  int32_t args[256];
  clampedArgs(s, pairs, clamp, n, trigger + 4, args);
  if (s.i32(trigger))
    if (VOKS_HANDLE* h = stateHandle(inst, s)) VOKS_callfunction_unlocked(h, args);
  return 0;
}

// An input inside the bounds is returned as it is and leaves the stored position alone. Otherwise
// a positive trigger moves the position by the signed step: with bounds 1 and 4, a step of 1 from
// 4 goes to 1, and a step of -1 from 1 goes to 4.
int32_t fnStepper(const StateView& s) {
  int32_t lo = s.i32(0), hi = s.i32(4), cur = s.i32(8), input = s.i32(20);
  if (input >= lo && input <= hi) return input;
  if (s.i32(16) > 0) {
    // Stepped in 64 bits: a step past either end of the 32-bit range wraps to the other bound too.
    const int64_t next = int64_t(cur) + int8_t(s.u8(12));
    cur = next > hi ? lo : next < lo ? hi : int32_t(next);
    s.set32(8, cur);
  }
  return cur;
}

int32_t fnRandom(const StateView& s) {
  // Draws while the trigger is set and otherwise repeats the last result. Base 10 with range 3
  // gives 10 to 12; range 0 gives the base itself and avoids a division by zero.
  if (s.i32(12)) {
    uint32_t range = uint32_t(s.i32(4));
    // Wrapping sums, as the module's other arithmetic: a base near the top of the range wraps.
    s.set32(8, int32_t(uint32_t(s.i32(0)) + (range ? SND_random() % range : 0u)));
  }
  return s.i32(8);
}

int32_t fnShuffle(const StateView& s) {
  if (!s.i32(s.u16(0))) return s.i32(12);
  bool bytes = s.u8(2) == 1;
  int count = s.u16(10), pos = s.u16(8), wrapped = s.u8(3);
  if (count == 0) return s.i32(12);
  if (pos >= count) pos = 0;
  auto get = [&](int i) { return bytes ? int32_t(s.u8(16u + i)) : int32_t(s.u16(16u + 2u * i)); };
  auto put = [&](int i, int32_t v) {
    if (bytes) s.set8(16u + i, uint8_t(v));
    else s.set16(16u + 2u * i, uint16_t(v));
  };
  // Entries below pos have been drawn in this round and are out of reach. Just after a round ends,
  // the entry drawn last sits at the end of the list, and the wrapped flag takes it out of the
  // first draw: with 4 entries that draw is among 3. A list of one entry has to repeat.
  int range = count - wrapped - pos;
  if (range < 1) range = 1;
  int j = pos + int(SND_random() % uint32_t(range));
  int32_t picked = get(j);
  put(j, get(pos));
  put(pos, picked);
  s.set32(12, picked + s.i32(4));
  ++pos;
  if (pos >= count) {
    pos = 0;
    s.set8(3, 1);
  } else {
    s.set8(3, 0);
  }
  s.set16(8, uint16_t(pos));
  return s.i32(12);
}

int32_t fnWeighted(Instance& inst, const StateView& s) {
  if (s.i32(16)) {
    int count = s.i32(8);
    // The signed byte weights are added up until they pass a draw from 0 to 99. Weights 50, 30 and
    // 20 with a draw of 65 give sums of 50 and 80, so entry 1 is chosen. If the weights end before
    // passing the draw, the earlier result stays.
    int draw = int(SND_random() % 100u);
    int sum = 0;
    for (int i = 0; i < count && i < 4096; ++i) {
      const uint8_t* w = module_data(inst, uint32_t(s.i32(0)) + 16u + uint32_t(i), 1);
      if (!w) break;
      sum += int8_t(*w);
      if (sum > draw) {
        s.set32(12, int32_t(uint32_t(s.i32(4)) + uint32_t(i)));
        break;
      }
    }
  }
  return s.i32(12);
}

int32_t fnWindow(const StateView& s) {
  int32_t input = s.i32(20);
  // Fires once, then stays latched until the input visits the second range. With ranges 0..10 and
  // 20..30, the inputs 5, 6, 25, 5 return 1, 0, 0, 1.
  if (input >= s.i32(0) && input <= s.i32(4) && !s.u8(16)) {
    s.set8(16, 1);
    s.set8(17, 1);
    return 1;
  }
  if (input >= s.i32(8) && input <= s.i32(12)) s.set8(16, 0);
  else s.set8(17, 0);
  return 0;
}

int32_t fnTimer(const StateView& s) {
  if (s.i32(8)) s.setf(0, 0.0f);
  float elapsed = s.f32(0);
  s.set8(4, 0);
  // A negative elapsed time means the timer is idle, which is how it is left after firing until
  // the restart word is set. With a delay of 60 and a period of 20, calls see 0, 20, 40 and 60, so
  // it fires on the fourth.
  if (elapsed >= 0.0f) {
    if (float(s.i32(12)) <= elapsed) {
      s.setf(0, -1.0f);
      s.set8(4, 1);
      return 1;
    }
    s.setf(0, elapsed + patch_period());
  }
  return 0;
}

int32_t fnSelector(const StateView& s) {
  uint32_t inputs = s.u16(0);
  int count = s.u8(2);
  // The first non-zero input wins. Its value is stored, so the result holds when no input is set.
  for (int i = 0; i < count; ++i)
    if (s.i32(inputs + 4u * i)) {
      s.set32(4, s.i32(8 + 4u * i));
      break;
    }
  return s.i32(4);
}

int32_t fnAny(const StateView& s) {
  for (int i = 0; i < s.u8(0); ++i)
    if (s.i32(4 + 4u * i)) return 1;
  return 0;
}

void startSegment(const StateView& s, int index) {
  float duration = s.f32(24 + 8u * index), target = s.f32(28 + 8u * index);
  s.set8(3, uint8_t(index));
  s.setf(4, duration);
  // The change of level for each tick: from 0 to 100 over 200 with a period of 20 is 10. A
  // duration of zero or less makes the step the whole distance, and avoids the division.
  s.setf(8, duration > 0.0f ? (target - s.f32(12)) / duration * patch_period() : target - s.f32(12));
}

int32_t fnEnvelope(const StateView& s) {
  int32_t gate = s.i32(s.u16(0));
  int prev = s.u8(2);
  int count = s.u8(16), release = s.u16(18);
  // A start needs the gate to go from 0 to 1. Gate 3 jumps ahead to the release segment if that
  // has not been reached, gate 2 freezes the level, and values other than 1, 2 and 3 set it to 0.
  if (gate == 1 && prev == 0) {
    s.setf(12, s.f32(20));
    if (count > 0) startSegment(s, 0);
    else s.set8(3, 0);
  }
  if (gate == 3 && prev != 3 && s.u8(3) < release && release < count) {
    startSegment(s, release);
  }
  if (gate == 1 || gate == 3) {
    int index = s.u8(3);
    if (index < count) {
      float left = s.f32(4) - patch_period();
      s.setf(4, left);
      if (left <= 0.0f) {
        // The level is set to the exact target when a segment's time is up, so rounding in the
        // steps does not carry over. After the last segment the index equals count, which stops
        // further stepping.
        s.setf(12, s.f32(28 + 8u * index));
        if (index + 1 < count) startSegment(s, index + 1);
        else {
          s.set8(3, uint8_t(count));
          s.setf(12, 0.0f);
        }
      } else {
        s.setf(12, s.f32(12) + s.f32(8));
      }
    }
  } else if (gate != 2) {
    s.setf(12, 0.0f);
  }
  s.set8(2, uint8_t(gate));
  return roundf32(s.f32(12));
}

int32_t fnTable(Instance& inst, const StateView& s) {
  int32_t input = s.i32(12);
  // The last input and output are kept in the state, so the table is read again when the input
  // changes and not on each call.
  if (input == s.i32(4)) return s.i32(8);
  s.set32(4, input);
  uint32_t off = uint32_t(s.i32(0));
  const uint8_t* t = module_data(inst, off, 16);
  if (!t) return s.i32(8);
  int kind = t[0], count = rd16(t + 2);
  int width = kind == 1 ? 1 : kind == 2 ? 2 : 4;
  const uint8_t* e = module_data(inst, off + 16, uint32_t(count) * width);
  if (!e || count == 0) return s.i32(8);
  auto elem = [&](int i) -> int32_t {
    if (width == 1) return int8_t(e[i]);
    if (width == 2) return int16_t(rd16(e + 2 * i));
    return int32_t(rd32(e + 4 * i));
  };
  int32_t lo = int32_t(rd32(t + 4)), hi = int32_t(rd32(t + 8));
  float steps;
  uint32_t bits = rd32(t + 12);
  std::memcpy(&steps, &bits, 4);
  // Held in 64 bits because the distance from lo to a clamped input can exceed the 32-bit range.
  int64_t x = input < lo ? lo : input > hi ? hi : input;
  x -= lo;
  int32_t out;
  if (steps == 1.0f) {
    out = elem(int(x < count ? x : count - 1));
  } else {
    float p = steps * float(x);
    // This form of the test also turns a NaN into 0 before it is made into an index.
    if (!(p >= 0.0f)) p = 0.0f;
    int i = int(std::floor(p));
    if (i > count - 1) i = count - 1;
    int j = i + 1 < count - 1 ? i + 1 : count - 1;
    // Interpolates between neighbours: p = 1.5 with entries 10 and 20 at 1 and 2 gives 15. Past
    // the end both indices are the last entry, so its value is held.
    out = roundf32(float(elem(i)) + (p - float(i)) * float(elem(j) - elem(i)));
  }
  s.set32(8, out);
  return out;
}

int32_t fnDelay(const StateView& s) {
  uint32_t io = s.u16(0);
  int length = s.u16(2);
  if (length == 0) return 0;
  StateView ring{s.area, s.size, uint32_t(s.i32(12))};
  int32_t delay = s.i32(io + 4);
  int write = s.u16(4) % length, read = s.u16(6) % length;
  if (delay != s.i32(8)) {
    s.set32(8, delay);
    int steps = int(std::lround(float(delay) / patch_period()));
    if (steps < 0) steps = 0;
    // A new delay moves the write place, not the read place. Delay 60 with period 20 is 3 steps,
    // so in a ring of 8 with read at 6 the write goes to 1. The distance is held to length - 1,
    // since a full length would land back on the read place.
    write = (read + (steps < length - 1 ? steps : length - 1)) % length;
  }
  // Written before the read below, so that a delay of 0 returns this call's input.
  ring.set32(4u * write, s.i32(io));
  int32_t out = ring.i32(4u * read);
  s.set16(4, uint16_t((write + 1) % length));
  s.set16(6, uint16_t((read + 1) % length));
  return out;
}

int32_t fnIndex(const StateView& s) {
  int count = s.u8(0), index = s.i32(4);
  return index >= 1 && index <= count ? s.i32(8 + 4u * (index - 1)) : 0;
}

int32_t fnRoute(const StateView& s) {
  int count = s.u8(0), last = s.u16(2), select = s.i32(4);
  // The output used last is zeroed before the new one is written, so it does not keep a stale
  // value when the selection moves. Selections count from 1; one out of range leaves no output
  // routed.
  if (last >= 1 && last <= count) s.set32(12 + 4u * (last - 1), 0);
  if (select >= 1 && select <= count) {
    s.set32(12 + 4u * (select - 1), s.i32(8));
    s.set16(2, uint16_t(select));
  } else {
    s.set16(2, 0);
  }
  return s.i32(12);
}

template <typename Op>
int32_t fold(const StateView& s, uint32_t first, int n, int32_t start, Op op) {
  int32_t acc = start;
  for (int i = 0; i < n; ++i) acc = op(acc, s.i32(first + 4u * i));
  return acc;
}

int32_t fnOscillator(const StateView& s) {
  int32_t period = s.i32(8);
  if (period <= 0) return 0;
  float phase = s.f32(4);
  int32_t amp = s.i32(12);
  int32_t value = 0;
  switch (s.u8(0)) {
    case 0: {
      // A 1024-step sine from a quarter wave of 257 entries, 0 to 65535.
      int step = int(std::lround(phase * 1024.0f)) & 1023;
      int quarter = step & 255, section = step >> 8;
      // Odd sections read the quarter wave backwards and the second half is negated: step 300 is
      // section 1, quarter 44, index 212.
      int index = section & 1 ? 256 - quarter : quarter;
      int32_t q = int32_t(std::lround(std::sin(double(index) * 3.14159265358979 / 512.0) * 65535.0));
      if (section >= 2) q = -q;
      value = int32_t(int64_t(amp) * q / 65536);
      break;
    }
    case 1: value = phase < 0.5f ? 0 : amp; break;
    case 2: value = roundf32(float(amp) * phase); break;
    case 3: value = phase < 0.5f ? roundf32(2.0f * float(amp) * phase) : roundf32(2.0f * float(amp) * (1.0f - phase)); break;
    default: break;
  }
  // The phase is a fraction of one cycle and moves on after the value is taken. Period 1000 with a
  // tick of 20 adds 0.02, which is 50 ticks a cycle.
  phase += patch_period() / float(period);
  while (phase >= 1.0f) phase -= 1.0f;
  s.setf(4, phase);
  return value;
}

int32_t fnGlide(const StateView& s) {
  float current = s.f32(0);
  int32_t target = s.i32(24), time = s.i32(16);
  if (target != s.i32(8) || time != s.i32(12)) {
    s.set32(8, target);
    s.set32(12, time);
    if (time < 1) {
      current = float(target);
      s.setf(4, 0.0f);
    } else {
      // Worked out again when the target or the time changes. The word at 20 scales it, and 4096
      // there cancels the division: 0 to 100 in time 200 with a period of 20 moves 10 a call.
      s.setf(4, (float(target) - current) / float(time) * patch_period() / 4096.0f);
    }
  }
  float step = float(s.i32(20)) * s.f32(4);
  float next = current + step;
  // Stops at the target instead of stepping over it, whichever way the glide runs.
  if ((step > 0 && next > float(target)) || (step < 0 && next < float(target))) next = float(target);
  s.setf(0, next);
  return roundf32(next);
}

int32_t fnPost(Instance& inst, const StateView& s) {
  // The held instance lives with the instance, one per posted-event slot; the state keeps its number.
  const uint8_t* d = defBytes(*inst.def);
  int slot = -1;
  // The definition's offset table lists the sound players first, d[0x24] of them, then the
  // posted-event states. The slot is found by matching this state's own offset; a state not listed
  // there posts nothing.
  for (int k = 0; k < d[0x27]; ++k)
    if (rd32(d + 0x3C + 4u * (d[0x24] + k)) == s.at) slot = k;
  if (slot < 0) return 0;
  VOKS_INSTANCE*& held = inst.held[slot];
  bool clamp = s.u8(12) != 0;
  int n = s.u8(13);
  uint32_t pairs = 16, requests = clamp ? 16 + 8u * n : 16;
  int32_t args[256];
  clampedArgs(s, pairs, clamp, n, requests + 8, args);
  // Release comes before posting, so with both words set in one call the held instance is let go
  // and a new one takes its place. A post request while one is still held starts no second;
  // without a request, the held one is given the current arguments.
  if (s.i32(requests + 4) && held) {
    VOKS_releaseinstance_unlocked(held);
    held = nullptr;
  }
  if (s.i32(requests)) {
    if (!held)
      if (VOKS_HANDLE* h = stateHandle(inst, s)) VOKS_postevent_unlocked(h, args, &held);
  } else if (held) {
    VOKS_updateinstance(held, args);
  }
  s.set32(8, held ? slot + 1 : 0);
  int refs = 0;
  if (held) VOKS_instancerefcount(held, &refs);
  return refs;
}

int32_t fnSetVariable(Instance& inst, const StateView& s) {
  int32_t input = s.i32(20);
  // The unclamped input is compared, so one resting beyond a bound is sent once and not on each
  // run: with bounds 0 and 10, an input of 15 sets the variable to 10.
  if (input != s.i32(16)) {
    s.set32(16, input);
    int32_t v = input < s.i32(8) ? s.i32(8) : input > s.i32(12) ? s.i32(12) : input;
    if (VOKS_HANDLE* h = stateHandle(inst, s)) VOKS_setvariable_unlocked(h, &v);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Running an instance

void run(Instance& inst) {
  const PatchDef& pd = *inst.def;
  const uint8_t* base = pd.module->base;
  const uint8_t* d = base + pd.offset;
  uint32_t entry = rd32(d + 0x28), end = rd32(d + 0x2C);
  inst.running = true;
  // Instructions are 16 bytes: the operation in byte 0 and three words at 4, 8 and 12. Operation 0
  // ends the program, 1 calls a module function, 2 copies a word within the area and 3 stores a
  // constant. A function may end this very instance, so ended is tested before each step.
  for (uint32_t pc = entry; pc < end && !inst.ended; pc += 16) {
    const uint8_t* ins = base + pc;
    uint32_t a = rd32(ins + 4), b = rd32(ins + 8), c = rd32(ins + 12);
    StateView work{inst.area, inst.size, 0};
    if (ins[0] == 0) break;
    if (ins[0] == 1) {
      if ((a & 0xFF000000u) != CALL_LINKED) continue;  // never fixed up: not a call
      int32_t r = module_function(inst, int(a & 0xFF), StateView{inst.area, inst.size, b});
      // 0xFFFFFFFF as the destination means the result is dropped.
      if (!inst.ended && c != 0xFFFFFFFFu) work.set32(c, r);
    } else if (ins[0] == 2) {
      work.set32(b, work.i32(a));
    } else if (ins[0] == 3) {
      work.set32(a, int32_t(b));
    }
  }
  inst.running = false;
}

}  // namespace

float patch_period() {
  float p = state().config.controlPeriod;
  // The result is positive whatever the configuration holds; fnDelay divides by it.
  return p > 0.0f ? p : 20.0f;
}

void patch_setkind(int kind, const PlayerKind* ops) {
  if (kind >= 1 && kind <= 2) g_kinds[kind] = ops ? ops : &kEmpty;
}

void patch_defer(bool on) {
  g_deferred = on;
  if (!on) {
    int n = g_pending;
    // The flag and the count are both reset before the loop, so these ticks run instead of being
    // counted again.
    g_pending = 0;
    for (int i = 0; i < n; ++i) patch_tick(nullptr);
  }
}

void patch_tick(void*) {
  if (g_deferred) {
    ++g_pending;
    return;
  }
  // Instances created during this tick (a patch may post its own trigger) wait for the next one, so a
  // tick always ends.
  ++g_tickNumber;
  for (Instance* inst = g_tickHead; inst;) {
    // New instances go to the end of the list, so the first one born in this tick means the rest
    // are new too.
    if (inst->born == g_tickNumber) break;
    Instance* next = inst->tickNext;
    if (!inst->ended) run(*inst);
    // An instance that ended during its own run was unlinked but left allocated by patch_end,
    // because its program was still in use.
    if (inst->ended) freeInstance(inst);
    inst = next;
  }
}

void patch_create(VOKS_INSTANCE* trigger, void*, uintptr_t user) {
  PatchDef& pd = *reinterpret_cast<PatchDef*>(user);
  const uint8_t* d = defBytes(pd);
  // At the definition's limit of live instances, the trigger makes none.
  if (pd.live >= rd16(d + 0x1E)) return;
  uint32_t size = rd32(d + 0x30);
  int nv = rd16(d + 0x20), ne = rd16(d + 0x22), posted = d[0x27];
  // One block holds the record, then the arrays in the order they are carved below, then the
  // working area. The two must change together. The front part is rounded up to 16, so 500 bytes
  // become 512, and is zeroed; the area is filled from the template instead.
  size_t bytes = sizeof(Instance) + (sizeof(VOKS_SUBSCRIBER) + sizeof(VOKS_HANDLE)) * (nv + ne) +
                 sizeof(VOKS_INSTANCE*) * posted + sizeof(Instance::CopyTarget) * ne;
  bytes = (bytes + 15) & ~size_t(15);
  uint8_t* block = static_cast<uint8_t*>(SND_alloc(uint32_t(bytes + size)));
  if (!block) return;
  std::memset(block, 0, bytes);
  Instance* inst = reinterpret_cast<Instance*>(block);
  uint8_t* p = block + sizeof(Instance);
  inst->variables = reinterpret_cast<VOKS_SUBSCRIBER*>(p);
  p += sizeof(VOKS_SUBSCRIBER) * nv;
  inst->events = reinterpret_cast<VOKS_SUBSCRIBER*>(p);
  p += sizeof(VOKS_SUBSCRIBER) * ne;
  inst->variableVia = reinterpret_cast<VOKS_HANDLE*>(p);
  p += sizeof(VOKS_HANDLE) * nv;
  inst->eventVia = reinterpret_cast<VOKS_HANDLE*>(p);
  p += sizeof(VOKS_HANDLE) * ne;
  inst->held = reinterpret_cast<VOKS_INSTANCE**>(p);
  p += sizeof(VOKS_INSTANCE*) * posted;
  inst->eventTargets = reinterpret_cast<Instance::CopyTarget*>(p);
  inst->area = block + bytes;
  inst->size = size;
  inst->def = &pd;
  inst->trigger = trigger;
  inst->born = g_tickNumber;
  // The word at 0x2C is both the end of the program in run() and the start of the template.
  std::memcpy(inst->area, pd.module->base + rd32(d + 0x2C), size);
  uint32_t header = rd32(d + 0x34);
  wr32(inst->area + header, pd.number);
  // Function 4 ends the instance when this word is set, so it starts cleared whatever the template
  // holds.
  wr32(inst->area + header + 12, 0);
  // The template was checked at load, but the image is written after that (bindings, player slots)
  // and the header words above may lie over a copy count: the records are walked from this area, so
  // they are checked again here. An area whose records no longer fit makes no instance.
  if (!module_bindingsfit(d, inst->area, size)) {
    // Nothing is linked or subscribed at this point, so freeing the block undoes everything.
    SND_free(block);
    return;
  }
  // Links: the definition's list and the tick list's end.
  inst->next = pd.instances;
  if (pd.instances) pd.instances->prev = inst;
  pd.instances = inst;
  inst->tickPrev = g_tickTail;
  if (g_tickTail) g_tickTail->tickNext = inst;
  else g_tickHead = inst;
  g_tickTail = inst;
  // Subscriptions, in order: release watch, variables, parameter block, events.
  Module* m = pd.module;
  // Walks the records by size: 20 for the release watch, 28 for a variable, 20 or 28 plus 4 a word
  // for the parameter block and an event. With a release watch and two variables, the parameter
  // block starts at 76.
  uint32_t at = 0;
  if (d[0x25]) {
    inst->releaseWatch.release = onRelease;
    inst->releaseWatch.user = reinterpret_cast<uintptr_t>(inst->area);
    if (trigger) VOKS_addreleaselistener(trigger, &inst->releaseWatch);
    at += 20;
  }
  for (int i = 0; i < nv; ++i, at += 28) {
    inst->variables[i].variable = onVariable;
    inst->variables[i].user = reinterpret_cast<uintptr_t>(inst->area + at);
    subscription_add(module_handle(m, inst->area + at, inst->area + size), VOKS_KIND_VARIABLE, inst->variableVia[i],
                     inst->variables[i]);
  }
  if (d[0x26]) {
    inst->paramsAt = at;
    inst->params.update = onParams;
    inst->paramsTarget = {inst->area + at, inst->area[at + 16]};
    // The listener gets the target inside the instance record, so the record must stay where it is
    // until patch_end has unsubscribed.
    inst->params.user = reinterpret_cast<uintptr_t>(&inst->paramsTarget);
    if (trigger) VOKS_addupdatelistener(trigger, &inst->params);
    at += 20 + 4u * inst->area[at + 16];
  }
  for (int i = 0; i < ne; ++i) {
    inst->events[i].event = onEvent;
    inst->eventTargets[i] = {inst->area + at, inst->area[at + 24]};
    inst->events[i].user = reinterpret_cast<uintptr_t>(&inst->eventTargets[i]);
    subscription_add(module_handle(m, inst->area + at, inst->area + size), VOKS_KIND_EVENT, inst->eventVia[i],
                     inst->events[i]);
    at += 28 + 4u * inst->area[at + 24];
  }
  ++pd.live;
}

// Callers must not touch the instance afterwards unless its program is running, as it may be freed
// here. A second call during that run does nothing.
void patch_end(Instance& inst) {
  if (inst.ended) return;
  PatchDef& pd = *inst.def;
  const uint8_t* d = defBytes(pd);
  if (inst.prev) inst.prev->next = inst.next;
  else pd.instances = inst.next;
  if (inst.next) inst.next->prev = inst.prev;
  if (d[0x25] && inst.trigger) VOKS_removereleaselistener(inst.trigger, &inst.releaseWatch);
  if (d[0x26] && inst.trigger) VOKS_removeupdatelistener(inst.trigger, &inst.params);
  for (int i = 0; i < rd16(d + 0x20); ++i) subscription_end(inst.variableVia[i], inst.variables[i]);
  for (int i = 0; i < rd16(d + 0x22); ++i) subscription_end(inst.eventVia[i], inst.events[i]);
  // The first d[0x24] offsets of the table are the sound players. One with a kind below 0 has no
  // sound to stop and is just cleared.
  for (int k = 0; k < d[0x24]; ++k) {
    StateView player{inst.area, inst.size, rd32(d + 0x3C + 4u * k)};
    int kind = int8_t(player.u8(PLAYER_KIND));
    if (kind >= 0) kindOps(kind).stop(inst, player);
    clearPlayer(player);
  }
  for (int k = 0; k < d[0x27]; ++k)
    if (inst.held[k]) {
      VOKS_releaseinstance_unlocked(inst.held[k]);
      inst.held[k] = nullptr;
    }
  --pd.live;
  // Out of the tick list now; a running program is freed when its pass ends.
  if (inst.tickPrev) inst.tickPrev->tickNext = inst.tickNext;
  else g_tickHead = inst.tickNext;
  if (inst.tickNext) inst.tickNext->tickPrev = inst.tickPrev;
  else g_tickTail = inst.tickPrev;
  inst.ended = true;
  if (!inst.running) freeInstance(&inst);
}

void patch_stopall() {
  // patch_end takes the instance off the definition's list, so reading the head again each time
  // empties it.
  for (Module* m = module_first(); m; m = m->next)
    for (uint32_t i = 0; i < m->defCount; ++i)
      while (m->defs[i].instances) patch_end(*m->defs[i].instances);
}

int32_t module_function(Instance& inst, int index, const StateView& s) {
  switch (index) {
    case 0: {
      // Reading clears the word that onRelease sets at this offset, so a release is reported once.
      int32_t v = s.i32(16);
      s.set32(16, 0);
      return v;
    }
    case 1: return s.u8(16) ? s.i32(20) : 0;
    case 2: return s.i32(24);
    case 3: {
      int32_t v = s.i32(0);
      s.set32(0, 0);
      return v;
    }
    case 4: {
      uint32_t header = rd32(defBytes(*inst.def) + 0x34);
      // Called from run(), so the instance is marked ended and its memory stays until the tick
      // frees it.
      if (StateView{inst.area, inst.size, header}.i32(12)) patch_end(inst);
      return 0;
    }
    case 5: return fnCall(inst, s);
    case 6: return fnStepper(s);
    case 7: return fnRandom(s);
    case 8: return fnShuffle(s);
    case 9: return fnWeighted(inst, s);
    case 10: return fnWindow(s);
    case 11: return fnTimer(s);
    case 12: return fnSelector(s);
    case 13: return fnAny(s);
    case 14: return fnEnvelope(s);
    case 15: return fnTable(inst, s);
    case 16: return fnDelay(s);
    case 17: return fnIndex(s);
    case 18: return fnRoute(s);
    // The fold starts from the first input, not from 0, which would win over a list of positive
    // numbers. An empty list gives 0.
    case 19: return fold(s, 4, s.u8(0), s.u8(0) ? s.i32(4) : 0, [](int32_t a, int32_t b) { return a < b ? a : b; });
    case 20: return fold(s, 4, s.u8(0), s.u8(0) ? s.i32(4) : 0, [](int32_t a, int32_t b) { return a > b ? a : b; });
    case 21: {
      int64_t product = 1;
      // Each product is cut back to 32 bits before the next factor, so the 64-bit multiplication
      // itself cannot overflow.
      for (int i = 0; i < s.u8(0); ++i) product = int64_t(int32_t(product * s.i32(8 + 4u * i)));
      return roundf32(s.f32(4) * float(product));
    }
    case 22: return fold(s, 4, s.u8(0), 0, [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); });
    case 23: return int32_t(uint32_t(s.i32(0)) - uint32_t(s.i32(4)));
    case 24: return int32_t(uint32_t(s.i32(0)) * uint32_t(s.i32(4)));
    case 25: {
      int32_t a = s.i32(0), b = s.i32(4);
      // Division by zero and INT32_MIN / -1, whose result does not fit, are undefined in C++; both
      // give 0.
      if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
      return a / b;
    }
    case 26: {
      int32_t a = s.i32(0), b = s.i32(4);
      // A remainder by -1 is 0 for every number, and answering it here avoids the undefined
      // INT32_MIN % -1.
      if (b == 0 || b == -1) return 0;
      return a % b;
    }
    case 27: return soundPlayer(inst, s);
    case 28: return fnOscillator(s);
    case 29: return fnGlide(s);
    case 30: {
      int32_t sum = fold(s, 8, s.u8(0), 0, [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); });
      return sum < s.i32(4) ? sum : s.i32(4);
    }
    case 31: {
      int32_t a = s.i32(0), bc = int32_t(uint32_t(s.i32(4)) - uint32_t(s.i32(8)));
      return a > bc ? a : bc;
    }
    case 32: {
      int32_t a = s.i32(0), bc = int32_t(uint32_t(s.i32(4)) * uint32_t(s.i32(8)));
      return a < bc ? a : bc;
    }
    case 33: return s.i32(0) < s.i32(4) ? s.i32(0) : s.i32(4);
    case 34: return s.i32(0) > s.i32(4) ? s.i32(0) : s.i32(4);
    case 35: return roundf32(s.f32(0) * float(s.i32(4)) * float(s.i32(8)));
    case 36: return int32_t(uint32_t(s.i32(0)) + uint32_t(s.i32(4)));
    case 37: {
      // The flag onEvent raises, cleared as it is read so that one arrival is seen by one call.
      int32_t v = s.u8(25);
      s.set8(25, 0);
      return v;
    }
    case 38: return fnPost(inst, s);
    case 39: return fnSetVariable(inst, s);
    default:
      // Functions 40 to 48 pass on as stream parameters 0 to 8: 43 is parameter 3.
      if (index >= 40 && index <= 48) return stream_playerparam(s.i32(0), index - 40, s.i32(4));
      return 0;
  }
}

}  // namespace snd
