// Voices: sample playback with region matching, allocation with priorities and stealing, pitch, gain
// and pan, and the control-rate update of modulation, volume ramps and envelopes.
#include <cmath>
#include <cstring>

#include "audio/lib/le.h"
#include "audio/lib/snd_internal.h"

namespace snd {

namespace {

// Fractions of an octave in 256ths: t[j] = min(255, floor((2^((j + 1) / 256) - 1) x 256)).
struct OctaveTable {
  uint8_t t[256];
  OctaveTable() {
    for (int j = 0; j < 256; ++j) {
      double v = std::floor((std::pow(2.0, (j + 1) / 256.0) - 1.0) * 256.0);
      // At j = 255 the formula gives exactly 256, one more than a byte can hold, so the last entry
      // stays at 255.
      t[j] = uint8_t(v > 255 ? 255 : v);
    }
  }
};
const OctaveTable kOctave;

// Region pan 0..127 to a direction: 0 is hard left (0xC000, a quarter turn), 64 the front, 127 hard
// right (0x3FFF). Both sides follow one quarter-wave curve, 16383·sin(π/2·t) cut toward zero: the 63
// rows right of the centre sit at t = d/63, so the steps are 0x198 next to the centre and shrink toward
// the end. The left side has one row more; its rows nearest the centre and the end meet the same curve
// as the right side's (the first step 0x198, the last rows 0xC007, 0xC016, 0xC02F), and the one extra
// step is spread evenly over the rows between. The outermost left row is the exact quarter turn.
struct PanTable {
  int16_t a[128];
  // Here t runs from 0 at the centre to 1 at the end. The end is answered directly, because a sine
  // a hair under 1 would be cut to 16382.
  static int32_t curve(double t) {
    if (t >= 1.0) return 0x3FFF;
    return int32_t(16383.0 * std::sin(1.5707963267948966 * t));  // toward zero
  }
  PanTable() {
    a[64] = 0;
    for (int d = 1; d <= 63; ++d) a[64 + d] = int16_t(curve(d / 63.0));
    for (int d = 1; d <= 63; ++d) {
      // At d = 1 the spread is 1, so t is 1/63 as on the right side. It shrinks to 0 at d = 61,
      // and from there t is (d - 1)/63, which puts the row next to the end at 62/63.
      const double spread = d < 61 ? (61 - d) / 60.0 : 0.0;
      a[64 - d] = int16_t(-curve((d - 1 + spread) / 63.0));
    }
    // Written as a negative number because the entries are signed; as 16 bits it is 0xC000.
    a[0] = -0x4000;
  }
};
const PanTable kPan;

// random(r): about [-r, r].
int spread(int r) {
  // The cap keeps the product within an int: 65536 x 16384 is 2^30.
  int range = r < 65536 ? r : 65536;
  int draw = int(SND_random() & 0x7FFF) - 16384;
  // The draw runs from -16384 to 16383 and the shift rounds down, so r = 100 gives -100 to 99 and
  // r = 1 gives -1 or 0.
  return (range * draw) >> 14;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The bits form two independent groups, 0x70C and 0x60. A group in which the region asks for
// nothing accepts any decoder; otherwise one shared bit is enough. Flags of 4 match an entry of
// 0x0C but not one of 8, and flags of 0 match everything.
bool decoderMatch(uint16_t flags, uint16_t entry) {
  if ((flags & 0x70C) && !(flags & 0x70C & entry)) return false;
  if ((flags & 0x60) && !(flags & 0x60 & entry)) return false;
  return true;
}

// Directions are 16-bit angles on a full circle: 0 is the front, 0x2000 an eighth turn right and
// 0xE000 an eighth turn left. Five channels use the first five entries of the six-channel row. A
// pair is opened to a quarter turn on each side when the output itself is stereo.
uint16_t defaultDirection(int channels, int channel, bool stereo) {
  static const uint16_t four[4] = {0xE000, 0x2000, 0xA000, 0x6000};
  static const uint16_t six[6] = {0xE000, 0, 0x2000, 0xA000, 0x6000, 0};
  switch (channels) {
    case 1: return 0;
    case 2: return channel == 0 ? (stereo ? 0xC000 : 0xE000) : (stereo ? 0x4000 : 0x2000);
    case 3: return state().config.threeChannelDirs[channel];
    case 4: return four[channel];
    default: return six[channel];
  }
}

// Turns the segment at envIndex into a tick count and a rate. Zero-length segments set their level
// at once and the loop moves on; a negative length holds the level for good, with envTicks at -1
// so that the control tick leaves the envelope alone.
void loadSegment(Voice& v) {
  for (;;) {
    if (v.envIndex >= v.envCount) {
      // Zero-length segments ran to the end: the voice ends at the next control tick.
      v.envIndex = uint8_t(v.envCount ? v.envCount - 1 : 0);
      // One tick at rate 0 is left to run. The control tick then counts it down, steps past the
      // last segment and frees the voice, so nothing is freed from inside this function.
      v.envTicks = 1;
      v.envRate = 0;
      return;
    }
    int32_t ticks, target;
    if (v.envelope) {
      // A segment record is 8 bytes: the tick count, then the target level.
      ticks = int32_t(rd32(v.envelope + 8 * v.envIndex));
      target = clampi(int32_t(rd32(v.envelope + 8 * v.envIndex + 4)), 0, 127);
    } else {
      ticks = -1;
      target = 127;
    }
    if (ticks < 0) {
      // A voice without an envelope keeps the level its starter gave it.
      if (v.envelope) v.envLevel = target << 16;
      v.envTicks = -1;
      v.envRate = 0;
      return;
    }
    if (ticks == 0) {
      v.envLevel = target << 16;
      ++v.envIndex;
      continue;
    }
    v.envTicks = ticks;
    // Levels carry 16 fraction bits: from 0 to 127 in 4 ticks is 8323072 / 4 = 2080768 a tick.
    // Division cuts toward zero, so a segment can end a trifle short of its target; the next rate
    // is worked out from the level really reached, so the shortfall does not build up.
    v.envRate = int32_t(((int64_t(target) << 16) - v.envLevel) / ticks);
    return;
  }
}

void computePitch(int index) {
  State& s = state();
  Voice& v = s.voices[index];
  // The optional curve reshapes the raw bend input, and the mask keeps the lookup within 128
  // entries.
  int bend = v.bendCurve ? v.bendCurve[v.bendInput & 127] : v.bendInput;
  // 64 is the centre of the bend. With a range of 200 cents, an input of 127 adds 63 x 200 / 64 =
  // 196 and an input of 0 takes off 200.
  int cents = v.basePitch + (bend - 64) * v.bendRange / 64;
  if (v.pitchMod && v.pitchModLength) cents += v.pitchModDepth * (v.pitchMod[v.pitchModIndex] - 64) / 64;
  v.ratio = pitch_ratio(cents);
  // Both factors use 4096 as unity. Each is at most 65535, so the product still fits in 32 bits.
  uint32_t f = uint32_t(v.pitchFactor) * v.ratio / 4096;
  v.finalPitch = uint16_t(f > 0xFFFF ? 0xFFFF : f);
  // The channels of one sound must advance at the same rate, so the master's result is copied to
  // each of its channel voices.
  for (int c = 0; c < v.channels; ++c) {
    int ci = v.chan[c];
    if (ci < 0) continue;
    if (ci != index) {
      s.voices[ci].finalPitch = v.finalPitch;
      s.voices[ci].ratio = v.ratio;
    }
    // Setters for speed and filter cutoffs call computePitch too, although the pitch stays as it
    // was, because this is where mixer_setstep runs for each channel.
    mixer_setstep(ci);
  }
}

}  // namespace

// Converts cents to a ratio with 4096 as unity. Whole octaves become shifts and the rest is looked
// up in 256ths of an octave.
uint16_t pitch_ratio(int cents) {
  uint32_t ratio = 4096;
  while (cents >= 1200 && ratio < 0x10000000u) {
    ratio <<= 1;
    cents -= 1200;
  }
  if (cents >= 1200) cents = 1199;
  if (cents <= -1200) {
    // Brings cents into the range -1199 to 0: -1300 gives n = 1 and leaves -100, -2400 gives n = 2
    // and leaves 0. Large counts answer 0 outright, since shifting a 32-bit value by 32 or more is
    // undefined.
    int n = (-1200 - cents) / 1200 + 1;
    ratio = n >= 31 ? 0 : ratio >> n;
    cents += n * 1200;
  }
  // 13981 / 65536 is 256 / 1200, so this counts table steps. The shift rounds down: 100 cents give
  // 21 and -100 give -22.
  int k = (cents * 13981) >> 16;
  if (k < -255) k = -255;
  // A negative step is read as a fraction above the octave below, hence the index k + 256 and one
  // more bit of shift. For -22 the entry is 227, and 4096 x 483 / 512 gives 3864.
  if (k >= 0) ratio = ratio * (256u + kOctave.t[k]) >> 8;
  else ratio = ratio * (256u + kOctave.t[k + 256]) >> 9;
  return uint16_t(ratio > 0xFFFF ? 0xFFFF : ratio);
}

// Callers may add a random spread to the pan first, so the index is held to the table here.
int16_t pan_angle(int pan) { return kPan.a[clampi(pan, 0, 127)]; }

bool voices_create(int count) {
  State& s = state();
  if (count < 1) count = 1;
  if (count > MAX_VOICES) count = MAX_VOICES;
  s.voices = static_cast<Voice*>(SND_alloc(sizeof(Voice) * count));
  s.mix = static_cast<VoiceMix*>(SND_alloc(sizeof(VoiceMix) * count));
  // It is both arrays or neither: freeing and clearing the pair leaves nothing half-built for
  // voice_find, which tests the voices pointer.
  if (!s.voices || !s.mix) {
    SND_free(s.voices);
    SND_free(s.mix);
    s.voices = nullptr;
    s.mix = nullptr;
    return false;
  }
  std::memset(s.voices, 0, sizeof(Voice) * count);
  std::memset(s.mix, 0, sizeof(VoiceMix) * count);
  for (int i = 0; i < count; ++i) {
    // Zero would be a valid handle and would name voice 0 as master, so an idle voice carries -1
    // in both.
    s.voices[i].handle = -1;
    s.voices[i].master = -1;
  }
  s.voiceCount = count;
  s.generation = 0;
  return true;
}

void voices_destroy() {
  State& s = state();
  if (s.voices) {
    // Chains go first, while the voice and mix arrays they belong to still exist.
    for (int i = 0; i < s.voiceCount; ++i) mixer_freechain(i);
  }
  SND_free(s.mix);
  SND_free(s.voices);
  s.mix = nullptr;
  s.voices = nullptr;
  s.voiceCount = 0;
}

// A handle holds the voice index in its low byte and a generation count above it: 0x305 is voice 5
// of generation 0x300. Once the voice is reused its handle differs, so the old one answers -1.
// Channel voices have handle -1 and cannot be found this way, while a voice kept in state 2 still
// can.
int voice_find(int handle) {
  State& s = state();
  if (handle < 0 || !s.voices) return -1;
  int index = handle & 0xFF;
  if (index >= s.voiceCount) return -1;
  const Voice& v = s.voices[index];
  if (!v.inUse || v.handle != handle) return -1;
  return index;
}

namespace {

// Frees one master voice and its channel voices.
void releaseMaster(int index) {
  State& s = state();
  Voice& v = s.voices[index];
  int channels = v.channels ? v.channels : 1;
  for (int c = channels - 1; c >= 0; --c) {
    // Channel 0 is the master itself.
    int ci = c == 0 ? index : v.chan[c];
    if (ci < 0 || ci >= s.voiceCount) continue;
    Voice& cv = s.voices[ci];
    mixer_freechain(ci);
    cv.inUse = 0;
    cv.group = 0;
    cv.groupMark = 0;
    // From here on startTick says how long the voice has been idle, which voices_allocate uses to
    // pick the longest-idle one.
    cv.startTick = s.tick;
    cv.master = -1;
    if (ci != index) cv.handle = -1;
  }
  v.handle = -1;
}

// Ends a master's sound, keeping a group's marked voice reserved while other masters of its group play.
void endMaster(int index) {
  State& s = state();
  Voice& v = s.voices[index];
  uint8_t group = v.group;
  if (!group) {
    releaseMaster(index);
    return;
  }
  // Looks through the other masters of the group: others counts those still sounding, and marked
  // is the one already ended but reserved for its handle. Channel voices are passed over because
  // they point at a master.
  int others = 0, marked = -1;
  for (int i = 0; i < s.voiceCount; ++i) {
    const Voice& o = s.voices[i];
    if (i == index || !o.inUse || o.group != group || o.master >= 0) continue;
    if (o.groupMark && o.inUse == 2) marked = i;
    else if (o.inUse == 1) ++others;
  }
  if (v.groupMark) {
    if (others > 0) {
      // The handle SND_playsample returned stays valid until the group is over.
      for (int c = 0; c < v.channels; ++c) {
        int ci = v.chan[c];
        if (ci >= 0) mixer_freechain(ci);
        if (ci >= 0 && ci != index) {
          s.voices[ci].inUse = 0;
          s.voices[ci].group = 0;
          s.voices[ci].master = -1;
          s.voices[ci].startTick = s.tick;
          // The channel voice may go to another sound while this master stays reserved, so the
          // link is cut; releasing the master later must not touch the new owner.
          v.chan[c] = -1;
        }
      }
      // State 2 still satisfies voice_find, but the control tick wants state 1 and so leaves the
      // voice alone.
      v.inUse = 2;
      return;
    }
    releaseMaster(index);
    return;
  }
  releaseMaster(index);
  // The last sounding member takes the reserved voice with it, and that is when the returned
  // handle goes stale.
  if (marked >= 0 && others == 0) releaseMaster(marked);
}

int masterOf(int index) {
  const Voice& v = state().voices[index];
  return v.master >= 0 ? v.master : index;
}

}  // namespace

// Ends one voice of a group and lets the rest play on; voice_stop ends the group as a whole.
// Either may be given a channel voice.
void voice_free(int index) { endMaster(masterOf(index)); }

void voice_stop(int index) {
  State& s = state();
  int m = masterOf(index);
  // Read before the loop, because releaseMaster sets the voice's own group to 0.
  uint8_t group = s.voices[m].group;
  if (!group) {
    releaseMaster(m);
    return;
  }
  for (int i = 0; i < s.voiceCount; ++i) {
    const Voice& o = s.voices[i];
    if (o.inUse && o.group == group && o.master < 0) releaseMaster(i);
  }
}

// Fills chosen with count voices and sets them up as one sound, or answers SND_ERR_NOSLOT with no
// voice changed. The count may not exceed 6, the size of a voice's channel list. Free voices are
// used up before anything is stolen.
int voices_allocate(int count, int priority, int* chosen) {
  State& s = state();
  bool taken[MAX_VOICES] = {};
  int found = 0;
  // Free voices first, the longest-idle first.
  while (found < count) {
    int best = -1;
    for (int i = 0; i < s.voiceCount; ++i) {
      if (taken[i] || s.voices[i].inUse) continue;
      // The signed difference keeps the order right when the tick counter wraps: 0xFFFFFFF0 - 5 is
      // -21, so the voice from before the wrap counts as older.
      if (best < 0 || int32_t(s.voices[i].startTick - s.voices[best].startTick) < 0) best = i;
    }
    if (best < 0) break;
    taken[best] = true;
    chosen[found++] = best;
  }
  // Then steal: the lowest priority below ours (or equal, when allowed), the oldest among equals.
  bool equal = s.config.stealEqual != 0;
  while (found < count) {
    int best = -1;
    for (int i = 0; i < s.voiceCount; ++i) {
      const Voice& v = s.voices[i];
      // Streams are allocated at priority 101, so this test also protects them from being stolen.
      if (taken[i] || v.priority >= 101) continue;
      if (v.priority > priority || (v.priority == priority && !equal)) continue;
      if (best < 0) {
        best = i;
        continue;
      }
      const Voice& b = s.voices[best];
      if (v.priority < b.priority || (v.priority == b.priority && int32_t(v.startTick - b.startTick) < 0)) best = i;
    }
    if (best < 0) break;
    taken[best] = true;
    chosen[found++] = best;
  }
  // Up to here voices were only picked, so giving up leaves the playing sounds as they were.
  if (found < count) return SND_ERR_NOSLOT;
  // Sorts the indices so that the lowest becomes the master and the channels follow in rising
  // order.
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && chosen[j] < chosen[j - 1]; --j) {
      int t = chosen[j];
      chosen[j] = chosen[j - 1];
      chosen[j - 1] = t;
    }
  // Taking one channel voice stops its whole sound and group, which may free other chosen voices
  // as well. That is why inUse is looked at again for each one.
  for (int i = 0; i < count; ++i)
    if (s.voices[chosen[i]].inUse) voice_stop(chosen[i]);
  // Steps of 256 leave the low byte free for the voice index.
  s.generation += 256;
  if (s.generation < 0) s.generation = 0;
  for (int i = 0; i < count; ++i) {
    Voice& v = s.voices[chosen[i]];
    // Clearing has to follow the stop above, since releasing a sound needs the old channel list
    // and master link.
    std::memset(&v, 0, sizeof(v));
    v.inUse = 1;
    v.startTick = s.tick;
    v.priority = uint8_t(priority);
    // The first voice has no master, which is how the other functions recognise one; the rest
    // point back at it and get no handle.
    v.master = i == 0 ? -1 : int16_t(chosen[0]);
    v.handle = i == 0 ? s.generation + chosen[0] : -1;
    v.channels = uint8_t(count);
    for (int c = 0; c < 6; ++c) v.chan[c] = c < count ? int16_t(chosen[c]) : -1;
  }
  return 0;
}

// Works out the gain once from the master and spreads it over the outputs for each channel voice.
// The index may name any voice of the sound.
void voice_recompute_gains(int index) {
  State& s = state();
  Voice& m = s.voices[masterOf(index)];
  // 16129 is 127 x 127, which brings the envelope level and the volume byte together into the
  // range 0 to 1: a level of 127 with a volume byte of 50 gives 0.394 before the voice volume.
  float gain = float(m.envLevel >> 16) * float(m.volumeByte) * m.volume * (1.0f / 16129.0f);
  if (m.volumeMod && m.volModLength) gain *= float(m.volumeMod[m.volModIndex]) / 127.0f;
  if (m.volumeCurve) {
    // The curve has 128 entries, so the gain is rounded to the nearest of them and held to 0..127;
    // a gain of 0.5 reads entry 64.
    int at = clampi(int(std::lround(gain * 127.0f)), 0, 127);
    gain = float(m.volumeCurve[at]) / 127.0f;
  }
  // Applied after the curve, so the master gain does not change which point of the curve is used.
  gain *= s.masterGain;
  bool stereo = s.mainOutputs == 2;
  for (int c = 0; c < m.channels; ++c) {
    int ci = m.chan[c];
    if (ci < 0) continue;
    Voice& v = s.voices[ci];
    v.finalGain = gain;
    VoiceMix& mx = s.mix[ci];
    uint16_t dir;
    if (m.channels == 1) {
      dir = m.panAngle;
    } else {
      dir = defaultDirection(m.channels, c, stereo);
      // A stereo pair on stereo outputs stays at hard left and right, and region offsets are left
      // out. Elsewhere the sum wraps at 16 bits, as an angle should.
      if (!(stereo && m.channels == 2)) dir = uint16_t(dir + m.panOffset[c]);
    }
    float level = float(m.level) / 127.0f;
    for (int o = 0; o < s.outputs; ++o) {
      float g;
      // When there is a low-frequency output it is the last one, and only the low-frequency
      // channel feeds it, without the level factor. That channel goes to no other output, so with
      // no such output only its sends remain.
      if (s.lowFrequencyOut && o == s.outputs - 1) g = v.lowFrequency ? gain : 0.0f;
      else if (v.lowFrequency) g = 0.0f;
      else g = gain * level * float(s.panTable[o * 256 + (dir >> 8)]) / 255.0f;
      mx.target[o] = g;
    }
    // Sends follow the gain but not the level or the direction.
    for (int k = 0; k < MAX_SENDS; ++k) mx.sendTarget[k] = gain * float(m.send[k]) / 127.0f;
    mx.changed = true;
  }
}

void voices_controltick() {
  State& s = state();
  ++s.tick;
  for (int i = 0; i < s.voiceCount; ++i) {
    Voice& v = s.voices[i];
    // Handles sounding masters only: channel voices have no handle, and state 2 marks a reserved
    // voice.
    if (v.inUse != 1 || v.handle < 0) continue;
    bool changed = false;
    if (v.pitchMod && v.pitchModLength) {
      if (++v.pitchModIndex >= v.pitchModLength) v.pitchModIndex = 0;
      computePitch(i);
    }
    if (v.volumeMod && v.volModLength) {
      if (++v.volModIndex >= v.volModLength) v.volModIndex = 0;
      changed = true;
    }
    if (v.rampIncrement != 0.0f) {
      v.volume += v.rampIncrement;
      // The comparison depends on the direction of the ramp, so the last step lands on the target
      // even when it would overshoot.
      if ((v.rampIncrement > 0 && v.volume >= v.rampTarget) || (v.rampIncrement < 0 && v.volume <= v.rampTarget)) {
        v.volume = v.rampTarget;
        v.rampIncrement = 0.0f;
      }
      // A volume below zero ends the voice, so a ramp toward a negative target fades out and then
      // stops. The voice is released by then, and continue keeps the rest of the loop off it.
      if (v.volume < 0.0f) {
        voice_free(i);
        continue;
      }
      changed = true;
    }
    if (v.envTicks > 0) {
      v.envLevel += v.envRate;
      changed = true;
      if (--v.envTicks == 0) {
        // The segment is finished: past the last one the sound ends, otherwise the next is loaded
        // for the coming tick.
        ++v.envIndex;
        if (v.envIndex >= v.envCount) {
          voice_free(i);
          continue;
        }
        loadSegment(v);
      }
    }
    // One recomputation covers modulation, ramp and envelope together.
    if (changed) voice_recompute_gains(i);
  }
}

}  // namespace snd

using namespace snd;

// ---------------------------------------------------------------------------------------------------
// Sample banks

int SND_registersamplebank(int* slot, const void* bank, uint32_t imageBytes) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  // The sample table starts at byte 20, so a shorter image would not even hold the header fields
  // read next.
  if (!bank || imageBytes < 20) return SND_ERR_HANDLE;
  const uint8_t* b = static_cast<const uint8_t*>(bank);
  // Added in 64 bits, so two large sizes cannot wrap to a small sum that passes the check.
  uint64_t size = uint64_t(rd32(b + 8)) + rd32(b + 12);
  uint32_t count = uint32_t(b[6] | (b[7] << 8));
  // The bank must hold what it declares: its sizes and its sample table.
  if (size > imageBytes || 20 + uint64_t(count) * 4 > size) return SND_ERR_HANDLE;
  SND_lock();
  int found = -1;
  for (int i = 0; i < s.bankCount; ++i)
    if (!s.banks[i].bank && !s.banks[i].busy) {
      found = i;
      break;
    }
  if (found >= 0) {
    // Only the pointer is stored, so the bank's memory has to stay in place until it is released.
    s.banks[found].bank = b;
    s.banks[found].bytes = uint32_t(size);
    if (slot) *slot = found;
  }
  SND_unlock();
  return found >= 0 ? 8 : SND_ERR_NOSLOT;
}

// Slot -1 goes through the registered banks and answers 0; a busy one stays registered.
int SND_releasesamplebank(int slot) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  if (slot == -1) {
    for (int i = 0; i < s.bankCount; ++i)
      if (s.banks[i].bank) SND_releasesamplebank(i);
    return 0;
  }
  if (slot < 0 || slot >= s.bankCount || !s.banks[slot].bank) return SND_ERR_HANDLE;
  if (s.banks[slot].busy) return SND_ERR_INUSE;
  SND_lock();
  // Voices play straight from the bank's memory, so they are stopped before the slot lets go of
  // it. Stream voices carry bank 0xFFFF and match no slot.
  for (int i = 0; i < s.voiceCount; ++i)
    if (s.voices[i].inUse && s.voices[i].master < 0 && s.voices[i].bank == slot) voice_stop(i);
  s.banks[slot].bank = nullptr;
  s.banks[slot].bytes = 0;
  SND_unlock();
  return 0;
}

int SND_banksize(int slot) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  if (slot < 0 || slot >= s.bankCount || !s.banks[slot].bank) return SND_ERR_HANDLE;
  // The size the bank declares, which may be less than the image it was registered with.
  return int(s.banks[slot].bytes);
}

// ---------------------------------------------------------------------------------------------------
// Playback

void SND_defaultparams(SND_PARAMS* p) {
  std::memset(p, 0, sizeof(*p));
  p->volume = 127;
  // The middle of the bend range, so no bend. In the same way 4096 below means a factor of 1.
  p->pitchBend = 64;
  p->note = 60;
  p->velocity = 127;
  p->level = 127;
  p->pitchFactor = 4096;
  p->speedFactor = 4096;
  p->third = 4096;
  p->lowPass = 65535;
}

namespace {

// Starts one region on new voices; returns the master's handle or an error.
int startRegion(int slot, int sample, const SampleRegion& r, const SND_PARAMS& p, int commonOffset, uint8_t group) {
  State& s = state();
  const BankSlot& bank = s.banks[slot];
  const uint8_t* bankEnd = bank.bank + bank.bytes;
  int result = SND_ERR_NOSLOT;
  // Tries the configured decoders in order and stays with the first that yields both voices and
  // working chains. If none does, the most recent failure is returned, or SND_ERR_NOSLOT when no
  // decoder matched.
  for (int d = 0; d < s.config.decoderCount; ++d) {
    if (!decoderMatch(r.flags, s.config.decoders[d])) continue;
    int chosen[6];
    if (voices_allocate(r.channels, r.priority, chosen) < 0) {
      result = SND_ERR_NOSLOT;
      continue;
    }
    int m = chosen[0];
    Voice& v = s.voices[m];
    uint16_t panAngle = uint16_t(pan_angle(r.pan + spread(r.panRange)) + p.panOffset);
    // In cents, 100 to a semitone: note 72 on root key 60 adds 1200. The common offset is the same
    // for the regions of one sound, while the pitch range is drawn anew for each.
    int basePitch = r.fineTune + (p.note - r.rootKey) * 100 + commonOffset + spread(r.pitchRange);
    int volumeByte = clampi(r.volume + spread(r.volumeRange), 0, 127) * p.velocity / 127;
    for (int c = 0; c < r.channels; ++c) {
      Voice& cv = s.voices[chosen[c]];
      cv.sample = uint16_t(sample);
      cv.bank = uint16_t(slot);
      cv.length = r.length;
      cv.loopStart = r.loopStart;
      cv.loopEnd = r.loopEnd;
      cv.panAngle = panAngle;
      cv.panSpread = p.panSpread;
      cv.rate = r.rate;
      cv.format = r.format;
      cv.decoderFlags = s.config.decoders[d];
      cv.volumeByte = uint8_t(volumeByte);
      cv.level = p.level;
      cv.volume = float(p.volume) / 127.0f;
      cv.send[0] = p.effectSend;
      // Channel index 5 exists only in a six-channel region.
      cv.lowFrequency = c == 5;
      cv.speedFactor = p.speedFactor;
      cv.pitchFactor = p.pitchFactor;
      cv.lowPass = p.lowPass;
      cv.highPass = p.highPass;
      cv.bendInput = p.pitchBend;
      cv.basePitch = int16_t(clampi(basePitch, -32768, 32767));
      cv.bendRange = int16_t(r.bendRange * 100);
      cv.envelope = r.envelope;
      // A count of 1 without an envelope keeps loadSegment out of its end-of-envelope branch, so
      // the level is held.
      cv.envCount = r.envelope ? r.envelopeSegments : 1;
      cv.envLevel = int32_t(r.startLevel) << 16;
      cv.volumeCurve = r.volumeCurve;
      cv.bendCurve = r.bendCurve;
      cv.volumeMod = r.volumeMod;
      cv.volModLength = r.volumeModLength;
      cv.pitchMod = r.pitchMod;
      cv.pitchModLength = r.pitchModLength;
      cv.pitchModDepth = r.pitchModDepth;
      for (int k = 0; k < 6; ++k) cv.panOffset[k] = r.panOffset[k];
    }
    // Only the master needs a segment, since the control tick and the gain computation read the
    // envelope from there.
    loadSegment(v);
    // An envelope with no segments has its single closing tick set by now, and that tick ends the
    // voice.
    if (v.envCount == 0) v.envCount = 1;
    // Starts at a random entry among the first volumeModRandom, held to the table's length; 0
    // starts at the beginning.
    if (r.volumeModLength && r.volumeModRandom)
      v.volModIndex = uint8_t((SND_random() % (r.volumeModRandom < r.volumeModLength ? r.volumeModRandom : r.volumeModLength)));
    if (r.pitchModLength && r.pitchModRandomStart) v.pitchModIndex = uint8_t(SND_random() % r.pitchModLength);
    // A length of 0 counts as streamed, and the loop below refuses it.
    SourceKind kind = r.length == 0 ? KIND_STREAMED : r.loopEnd > 0 ? KIND_LOOPED : KIND_ONESHOT;
    int err = 0;
    for (int c = 0; c < r.channels && !err; ++c) {
      SourceSpec spec{};
      spec.format = r.format;
      spec.kind = kind;
      spec.channel = c;
      spec.channels = r.channels;
      uint32_t off = r.dataOffset[c];
      // The chain is told how many bytes remain to the end of the bank, so it can check the
      // declared length. An offset outside the bank becomes null with 0 bytes.
      spec.data = off < bank.bytes ? bank.bank + off : nullptr;
      spec.bytes = off < bank.bytes ? uint32_t(bankEnd - spec.data) : 0;
      spec.length = r.length;
      spec.loopStart = r.loopStart;
      spec.loopEnd = r.loopEnd;
      // An offset of 0 means that the channel has no separate loop data.
      if (r.loopData[c] && r.loopData[c] < bank.bytes) {
        spec.loopData = bank.bank + r.loopData[c];
        spec.loopBytes = uint32_t(bankEnd - spec.loopData);
      }
      spec.useSimd = s.config.useSimd;
      // Sample voices have no stream queue: a region without a length has nothing to play.
      if (kind == KIND_STREAMED) err = SND_ERR_HANDLE;
      else err = mixer_buildchain(chosen[c], spec, r.setup[c]);
    }
    if (err) {
      // Releases the channel voices too, including those whose chains were already built.
      releaseMaster(m);
      result = err;
      continue;
    }
    // Set before further regions start: if one of them steals this voice, voice_stop finds the
    // group and ends its other layers too.
    v.group = group;
    computePitch(m);
    voice_recompute_gains(m);
    return v.handle;
  }
  return result;
}

}  // namespace

// Starts each region that covers the note and velocity, so one call can layer several masters. The
// handle of the last one stands for the whole sound. It is all or nothing: an error in any region
// takes back those already started.
int SND_playsample(int slot, int sample, const SND_PARAMS* params) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  SND_PARAMS p;
  if (params) p = *params;
  else SND_defaultparams(&p);
  // Speed is held between half and double, with 4096 as normal.
  if (p.speedFactor < 2048) p.speedFactor = 2048;
  if (p.speedFactor > 8192) p.speedFactor = 8192;
  if (slot < 0 || slot >= s.bankCount) return SND_ERR_HANDLE;
  SND_lock();
  const BankSlot& bank = s.banks[slot];
  int result = SND_ERR_HANDLE;
  if (!bank.bank || bank.busy) {
    SND_unlock();
    return SND_ERR_HANDLE;
  }
  uint32_t count = uint32_t(bank.bank[6] | (bank.bank[7] << 8));
  uint32_t field = 20 + uint32_t(sample) * 4;
  // The table holds offsets relative to each entry's own position. Sample 2 has its entry at 28,
  // so a stored 100 leads to 128, and the tags begin four bytes later at 132. An index outside the
  // table becomes 0, the same as an absent sample.
  uint32_t rel = sample >= 0 && uint32_t(sample) < count ? rd32(bank.bank + field) : 0;
  uint64_t entry = uint64_t(field) + rel;
  if (rel == 0 || entry + 4 >= bank.bytes) {
    SND_unlock();
    return SND_ERR_HANDLE;
  }
  // A new group id, skipping ids still in use.
  static uint8_t lastGroup = 0;
  uint8_t group = 0;
  for (int tries = 0; tries < 255 && !group; ++tries) {
    // Runs from 1 to 255 and then back to 1. The value 0 is skipped because it means no group.
    lastGroup = uint8_t(lastGroup % 255 + 1);
    bool used = false;
    for (int i = 0; i < s.voiceCount && !used; ++i) used = s.voices[i].inUse && s.voices[i].group == lastGroup;
    if (!used) group = lastGroup;
  }
  TagReader reader;
  tag_begin(&reader, bank.bank + entry + 4, uint32_t(bank.bytes - entry - 4));
  // Handles are kept, not indices, because a later region may steal the voice of an earlier one
  // and an index would then name the wrong sound.
  int started[64];
  int startedCount = 0;
  int commonOffset = 0;
  bool first = true;
  result = SND_ERR_NOSLOT;
  for (;;) {
    SampleRegion r;
    RegionResult more = region_read(&reader, &r, bank.bank, bank.bank + bank.bytes);
    if (more == REGION_BAD) {
      result = SND_ERR_HANDLE;
      break;
    }
    if (first) {
      // Drawn once, from the first region, so that layered regions shift in pitch together.
      commonOffset = spread(r.commonPitchRange);
      first = false;
    }
    if (p.velocity >= r.velLow && p.velocity <= r.velHigh && p.note >= r.keyLow && p.note <= r.keyHigh) {
      int h = startRegion(slot, sample, r, p, commonOffset, group);
      if (h < 0) {
        result = h;
        break;
      }
      if (startedCount < 64) started[startedCount++] = h;
      result = h;
    }
    if (more == REGION_LAST) break;
  }
  if (result < 0) {
    for (int i = 0; i < startedCount; ++i) {
      // Looked up again, as the voice may be gone already.
      int v = voice_find(started[i]);
      if (v >= 0) releaseMaster(v);
    }
  } else {
    int alive[64];
    int n = 0;
    for (int i = 0; i < startedCount; ++i)
      if (voice_find(started[i]) >= 0) alive[n++] = voice_find(started[i]);
    for (int i = 0; i < n; ++i) {
      Voice& v = s.voices[alive[i]];
      // A lone survivor needs no group and can be released as soon as it ends.
      v.group = n == 1 ? 0 : group;
      // The last one owns the returned handle, so endMaster must keep it reserved while the others
      // play.
      v.groupMark = n > 1 && i == n - 1;
      for (int c = 1; c < v.channels; ++c)
        if (v.chan[c] >= 0) s.voices[v.chan[c]].group = v.group;
    }
  }
  SND_unlock();
  return result;
}

int SND_stopvoice(int handle) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  SND_lock();
  int v = voice_find(handle);
  if (v >= 0) voice_stop(v);
  SND_unlock();
  // Success answers the voice's index, not 0.
  return v >= 0 ? v : SND_ERR_HANDLE;
}

namespace {

// Runs fn under the lock for the voice behind the handle and the sounding masters of its group. A
// reserved voice is passed over, so its handle still reaches the layers that go on playing.
template <typename Fn>
int forGroup(int handle, Fn fn) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  SND_lock();
  int v = voice_find(handle);
  if (v >= 0) {
    uint8_t group = s.voices[v].group;
    for (int i = 0; i < s.voiceCount; ++i) {
      Voice& o = s.voices[i];
      if (o.inUse != 1 || o.master >= 0) continue;
      if (i == v || (group && o.group == group)) fn(i);
    }
  }
  SND_unlock();
  return v >= 0 ? 0 : SND_ERR_HANDLE;
}

// Takes a plain function pointer, so the lambdas passed in cannot capture and get their number
// through value.
void eachChannel(int m, void (*fn)(Voice&, int), int value) {
  State& s = state();
  Voice& v = s.voices[m];
  for (int c = 0; c < v.channels; ++c)
    if (v.chan[c] >= 0) fn(s.voices[v.chan[c]], value);
}

}  // namespace

int SND_voicevolume(int handle) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  SND_lock();
  int v = voice_find(handle);
  // Also answers for a voice that has ended but is reserved for its group.
  int result = v >= 0 ? int(std::lround(s.voices[v].volume * 127.0f)) : SND_ERR_HANDLE;
  SND_unlock();
  return result;
}

int SND_setvoicevolume(int handle, int volume) {
  return forGroup(handle, [volume](int m) {
    eachChannel(m, [](Voice& v, int value) {
      v.volume = float(clampi(value, 0, 127)) / 127.0f;
      // Cancels a running ramp, which would move the volume away again at the next control tick.
      v.rampIncrement = 0.0f;
    }, volume);
    voice_recompute_gains(m);
  });
}

// 4096 leaves the pitch alone and 8192 raises it an octave. The factor goes to each channel voice,
// then the final pitch is worked out from the master.
int SND_setvoicepitch(int handle, int pitchFactor) {
  return forGroup(handle, [pitchFactor](int m) {
    eachChannel(m, [](Voice& v, int value) { v.pitchFactor = uint16_t(clampi(value, 0, 65535)); }, pitchFactor);
    computePitch(m);
  });
}

int SND_setvoicespeed(int handle, int speedFactor) {
  return forGroup(handle, [speedFactor](int m) {
    eachChannel(m, [](Voice& v, int value) { v.speedFactor = uint16_t(clampi(value, 2048, 8192)); }, speedFactor);
    computePitch(m);
  });
}

int SND_setvoicesend(int handle, int send) {
  return forGroup(handle, [send](int m) {
    eachChannel(m, [](Voice& v, int value) {
      // Sets every send to the same amount, while starting a sample fills only the first.
      for (int k = 0; k < MAX_SENDS; ++k) v.send[k] = uint8_t(clampi(value, 0, 127));
    }, send);
    voice_recompute_gains(m);
  });
}

int SND_setvoicelowpass(int handle, int cutoff) {
  return forGroup(handle, [cutoff](int m) {
    eachChannel(m, [](Voice& v, int value) { v.lowPass = uint16_t(clampi(value, 0, 65535)); }, cutoff);
    computePitch(m);
  });
}

int SND_setvoicehighpass(int handle, int cutoff) {
  return forGroup(handle, [cutoff](int m) {
    eachChannel(m, [](Voice& v, int value) { v.highPass = uint16_t(clampi(value, 0, 65535)); }, cutoff);
    computePitch(m);
  });
}

// The level scales the main outputs; the sends and the low-frequency output keep their gain.
int SND_setvoicelevel(int handle, int level) {
  return forGroup(handle, [level](int m) {
    eachChannel(m, [](Voice& v, int value) { v.level = uint8_t(clampi(value, 0, 127)); }, level);
    voice_recompute_gains(m);
  });
}

// ---------------------------------------------------------------------------------------------------
// Stream voices

namespace snd {

int voice_startstream(const StreamVoiceSpec& spec, int* indices) {
  State& s = state();
  int chosen[6];
  int channels = spec.channels < 1 ? 1 : spec.channels > 6 ? 6 : spec.channels;
  // Priority 101 lets a stream take voices from samples of lower priority and keeps it from being
  // stolen in turn.
  if (voices_allocate(channels, 101, chosen) < 0) return SND_ERR_NOSLOT;
  int m = chosen[0];
  for (int c = 0; c < channels; ++c) {
    Voice& cv = s.voices[chosen[c]];
    cv.rate = spec.rate;
    cv.format = uint8_t(spec.format);
    cv.volumeByte = 127;
    cv.level = 127;
    cv.volume = 1.0f;
    cv.envLevel = 127 << 16;
    // A held envelope at full level: the control tick never ends a stream through its envelope.
    cv.envTicks = -1;
    cv.envCount = 1;
    cv.speedFactor = spec.speedFactor;
    cv.pitchFactor = spec.pitchFactor;
    cv.lowPass = spec.lowPass;
    cv.highPass = spec.highPass;
    cv.bendInput = 64;
    cv.lowFrequency = channels == 6 && c == 5;
    // Matches no slot, so releasing sample banks leaves streams playing.
    cv.bank = 0xFFFF;
    SourceSpec src{};
    src.format = spec.format;
    src.kind = KIND_STREAMED;
    src.channel = c;
    src.channels = channels;
    src.queue = spec.queue;
    src.useSimd = s.config.useSimd;
    SetupBlock none{nullptr, 0};
    int err = mixer_buildchain(chosen[c], src, c < 6 ? spec.setup[c] : none);
    if (err) {
      // Releases the whole sound, so entries already written to indices count only when the call
      // succeeds.
      releaseMaster(m);
      return err;
    }
    indices[c] = chosen[c];
  }
  computePitch(m);
  voice_recompute_gains(m);
  return s.voices[m].handle;
}

// The index must be a master's, because the channel list is read from it directly. Both factors go
// to each channel before the pitch is worked out again.
void voice_setpitchfactor(int index, int pitchFactor, int speedFactor) {
  State& s = state();
  Voice& m = s.voices[index];
  for (int c = 0; c < m.channels; ++c)
    if (m.chan[c] >= 0) {
      s.voices[m.chan[c]].pitchFactor = uint16_t(clampi(pitchFactor, 0, 65535));
      s.voices[m.chan[c]].speedFactor = uint16_t(clampi(speedFactor, 2048, 8192));
    }
  computePitch(index);
}

void voice_setfilters(int index, int lowPass, int highPass) {
  State& s = state();
  Voice& m = s.voices[index];
  for (int c = 0; c < m.channels; ++c)
    if (m.chan[c] >= 0) {
      s.voices[m.chan[c]].lowPass = uint16_t(clampi(lowPass, 0, 65535));
      s.voices[m.chan[c]].highPass = uint16_t(clampi(highPass, 0, 65535));
    }
  // The pitch has not changed; this call passes the new cutoffs on through mixer_setstep.
  computePitch(index);
}

}  // namespace snd
