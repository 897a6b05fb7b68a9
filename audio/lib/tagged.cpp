/*
 * Decodes tagged headers into SampleRegion and StreamHeader structures. tag_begin places a cursor
 * on the bytes, tag_next moves it one field at a time, and region_read and stream_header_read fill
 * in defaults and then let each field overwrite its member. A sample header can hold several
 * regions, so region_read is called again with the same reader for as long as it returns
 * REGION_MORE. The results point into the header bytes instead of copying them, so those bytes
 * must outlive the structures.
 */
#include "audio/lib/tagged.h"

#include <cstring>

namespace snd {

namespace {
// In these four tables the position is the channel. The tags have gaps, so the channel cannot be
// computed from the number: data tag 148 is channel 2.
const int kLoopTags[6] = {26, 38, 39, 40, 41, 42};
const int kDataTags[6] = {136, 137, 148, 149, 162, 163};
const int kSetupTags[6] = {152, 153, 154, 155, 164, 165};
const int kPanTags[6] = {156, 157, 158, 159, 166, 167};

}  // namespace

int tag_channel(int tag, const int (&tags)[6]) {
  for (int i = 0; i < 6; ++i)
    if (tags[i] == tag) return i;
  return -1;
}

// A size in bytes is frames times factor over 256, per channel: 1000 frames of format 10 take 1000
// * 136 / 256, about 531 bytes. Check for 0 before dividing by the result.
int format_factor(int format) {
  switch (format) {
    case 4: return 51;
    case 8: return 512;
    case 9: return 256;
    case 10: return 136;
    case 22: return 102;
    case 16:
    case 23: return 8 * 256;
    default: return 0;
  }
}

void tag_begin(TagReader* reader, const uint8_t* data, uint32_t bytes) {
  reader->pos = data;
  // Null data gives an empty range, so the first tag_next returns false without an error.
  reader->end = data ? data + bytes : data;
  reader->error = false;
}

// A field is a tag byte, a length byte and the value. Leaving the loop by break means a damaged
// field; the clean ends return directly.
bool tag_next(TagReader* r, TagField* f) {
  for (;;) {
    if (r->pos >= r->end) return false;  // a header cut short ends like the end tag
    int tag = *r->pos++;
    if (tag == TAG_PAD) continue;
    if (tag == TAG_END) return false;
    f->tag = tag;
    f->value = 0;
    f->data = r->pos;
    f->length = 0;
    // These two have no length byte; reading one would swallow the next tag.
    if (tag == TAG_MARK || tag == TAG_REGION_END) return true;
    if (r->pos >= r->end) break;
    uint32_t len = *r->pos++;
    // 255 is an escape: the real length follows in four bytes, high byte first.
    if (len == 255) {
      if (r->end - r->pos < 4) break;
      len = (uint32_t(r->pos[0]) << 24) | (uint32_t(r->pos[1]) << 16) | (uint32_t(r->pos[2]) << 8) | r->pos[3];
      r->pos += 4;
    }
    // Compares sizes and not pointers, so a length near 4 GB cannot wrap past the end.
    if (static_cast<uint64_t>(r->end - r->pos) < len) break;
    f->data = r->pos;
    f->length = len;
    // Longer fields keep value 0 and are reached through data and length.
    if (len <= 4) {
      uint32_t v = 0;
      for (uint32_t i = 0; i < len; ++i) v = (v << 8) | r->pos[i];
      // One byte 0x80 becomes 0xFFFFFF80, which is -128. Four bytes already fill the value, and a
      // shift by 32 would be undefined.
      if (len > 0 && len < 4 && (r->pos[0] & 0x80)) v |= ~uint32_t(0) << (8 * len);
      f->value = static_cast<int32_t>(v);
    }
    r->pos += len;
    return true;
  }
  r->error = true;
  // Further calls then return false at once, with error still set.
  r->pos = r->end;
  return false;
}

// The offset counts from the field's own first value byte, and 64-bit sums keep it from wrapping.
// A field 100 bytes after lo with value -60 designates lo + 40; with need 128 the range must hold
// at least 168 bytes.
const uint8_t* tag_selfrelative(const TagField& f, const uint8_t* lo, const uint8_t* hi, uint32_t need) {
  if (f.length != 4) return nullptr;
  int64_t at = (f.data - lo) + static_cast<int64_t>(f.value);
  if (at < 0 || at + need > hi - lo) return nullptr;
  return lo + at;
}

// Velocity and key ranges start as 0 to 127, so a region that names none covers them all. The
// cleared pointers tell region_read which tables were absent.
void region_defaults(SampleRegion* r) {
  std::memset(r, 0, sizeof(*r));
  r->velHigh = 127;
  r->keyHigh = 127;
  r->rootKey = 60;
  r->voiceValue = -1;
  r->envelopeSegments = 1;
  r->pan = 64;
  r->volume = 127;
  r->startLevel = 127;
  r->regionValue2 = 1;
  r->channels = 1;
  r->rate = 22050;
  r->loopStart = -1;
  r->loopEnd = -1;
  r->format = 10;
}

RegionResult region_read(TagReader* reader, SampleRegion* r, const uint8_t* lo, const uint8_t* hi) {
  region_defaults(r);
  TagField f;
  bool ok = true;
  bool more = false;
  // more is tested before tag_next, so the reader stops right behind the region's end tag, where
  // the next call begins.
  while (ok && !more && tag_next(reader, &f)) {
    int v = f.value;
    int ch;
    switch (f.tag) {
      case TAG_REGION_END: more = true; break;
      case TAG_MARK: break;
      case 1: r->velLow = uint8_t(v); break;
      case 2: r->velHigh = uint8_t(v); break;
      case 3: r->keyLow = uint8_t(v); break;
      case 4: r->keyHigh = uint8_t(v); break;
      case 6: r->priority = uint8_t(v); break;
      case 7: r->rootKey = uint8_t(v); break;
      case 8: r->voiceValue = int8_t(v); break;
      case 9: r->envelopeSegments = uint8_t(v); break;
      case 10: r->bendRange = uint8_t(v); break;
      case 12: r->pan = uint8_t(v); break;
      case 13: r->panRange = uint8_t(v); break;
      case 14: r->volume = uint8_t(v); break;
      case 15: r->volumeRange = uint8_t(v); break;
      case 16: r->fineTune = int16_t(v); break;
      case 17: r->pitchRange = int16_t(v); break;
      // A pointer outside the range ends the loop and makes the whole region bad.
      case 18: ok = (r->volumeCurve = tag_selfrelative(f, lo, hi, 128)) != nullptr; break;
      case 19: r->regionValue = uint8_t(v); break;
      case 20:
        // Headers keep to four event blocks; playback does not use them.
        if (r->eventCount < 4) ++r->eventCount;
        break;
      case 23: ok = (r->bendCurve = tag_selfrelative(f, lo, hi, 128)) != nullptr; break;
      // Asks for one segment only, since the segment count may come in a later tag; the full size
      // is checked after the loop.
      case 25: ok = (r->envelope = tag_selfrelative(f, lo, hi, 8)) != nullptr; break;
      case 28: r->startLevel = uint8_t(v); break;
      case 29: ok = (r->volumeMod = tag_selfrelative(f, lo, hi, 1)) != nullptr; break;
      case 30: r->volumeModLength = uint8_t(v); break;
      case 31: r->volumeModRandom = uint8_t(v); break;
      case 32: ok = (r->pitchMod = tag_selfrelative(f, lo, hi, 1)) != nullptr; break;
      case 33: r->pitchModLength = uint8_t(v); break;
      case 34: r->pitchModDepth = int16_t(v); break;
      case 35: r->pitchModRandomStart = uint8_t(v); break;
      case 36: r->commonPitchRange = int16_t(v); break;
      case 37: r->regionValue2 = uint8_t(v); break;
      case 128: r->option = uint8_t(v); break;
      case 130: r->channels = uint8_t(v); break;
      // The cast undoes the sign extension: 44100 stored as two bytes arrives as -21436 and
      // becomes 44100 again.
      case 132: r->rate = uint16_t(v); break;
      // At 32 bits the sign extension stays. A length of 200 needs a leading zero byte, because
      // the single byte 0xC8 would read as -56.
      case 133: r->length = uint32_t(v); break;
      case 134: r->loopStart = v; break;
      case 135: r->loopEnd = v; break;
      case 138:
        r->block = f.data;
        r->blockLength = f.length;
        break;
      case 140: r->flags = uint16_t(v); break;
      case 160: r->format = uint8_t(v); break;
      default:
        // Unknown tags are ignored, as tag_next has already stepped over their values. Setup
        // lengths are capped at 65535 to fit their 16-bit member.
        if ((ch = tag_channel(f.tag, kLoopTags)) >= 0) r->loopData[ch] = uint32_t(v);
        else if ((ch = tag_channel(f.tag, kDataTags)) >= 0) r->dataOffset[ch] = uint32_t(v);
        else if ((ch = tag_channel(f.tag, kSetupTags)) >= 0) r->setup[ch] = {f.data, uint16_t(f.length > 0xFFFF ? 0xFFFF : f.length)};
        else if ((ch = tag_channel(f.tag, kPanTags)) >= 0) r->panOffset[ch] = int16_t(v);
        break;
    }
  }
  if (!ok || reader->error) return REGION_BAD;
  // Tables that run past the data they were given are refused with the rest of the region.
  if (r->volumeMod && r->volumeModLength > hi - r->volumeMod) return REGION_BAD;
  if (r->pitchMod && r->pitchModLength > hi - r->pitchMod) return REGION_BAD;
  // Three segments need 24 bytes from the envelope's start.
  if (r->envelope && static_cast<int64_t>(r->envelopeSegments) * 8 > hi - r->envelope) return REGION_BAD;
  // The per-channel arrays have six entries, so a larger count would lead readers past them.
  if (r->channels < 1 || r->channels > 6 || r->rate == 0) return REGION_BAD;
  return more ? REGION_MORE : REGION_LAST;
}

// On false the structure may be partly filled and must not be used. No tag handled here changes
// volume or pan, so they keep these defaults.
bool stream_header_read(const uint8_t* data, uint32_t bytes, StreamHeader* h) {
  std::memset(h, 0, sizeof(*h));
  h->volume = 127;
  h->pan = 64;
  h->channels = 1;
  h->rate = 22050;
  h->format = 10;
  TagReader reader;
  if (bytes >= 8 && std::memcmp(data, "GSTR", 4) == 0) {
    h->gstr = true;
    // A default for this signature, which tag 132 can still replace.
    h->rate = 48000;
    tag_begin(&reader, data + 8, bytes - 8);
  } else if (bytes >= 4 && data[0] == 'P' && data[1] == 'T') {
    tag_begin(&reader, data + 4, bytes - 4);
  } else {
    return false;
  }
  TagField f;
  // Unlike in region_read, a region end tag does not stop this loop; it is passed over like an
  // unknown tag.
  while (tag_next(&reader, &f)) {
    int v = f.value;
    int ch;
    switch (f.tag) {
      case 6: h->priority = uint8_t(v); break;
      case 10: h->bendRange = uint8_t(v); break;
      case 19: h->value = uint8_t(v); break;
      case 128: h->option = uint8_t(v); break;
      case 130: h->channels = uint8_t(v); break;
      case 132: h->rate = uint16_t(v); break;
      case 133: h->length = uint32_t(v); break;
      case 140: h->flags = uint16_t(v); break;
      case 160: h->format = uint8_t(v); break;
      default:
        if ((ch = tag_channel(f.tag, kDataTags)) >= 0) h->dataOffset[ch] = uint32_t(v);
        else if ((ch = tag_channel(f.tag, kSetupTags)) >= 0) h->setup[ch] = {f.data, uint16_t(f.length > 0xFFFF ? 0xFFFF : f.length)};
        else if ((ch = tag_channel(f.tag, kPanTags)) >= 0) h->panOffset[ch] = int16_t(v);
        break;
    }
  }
  if (reader.error) return false;
  return h->channels >= 1 && h->channels <= 6 && h->rate != 0;
}

}  // namespace snd
