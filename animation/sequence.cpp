/*
 * Builds animation sequences from a bank image and answers queries about them. SEQ_build makes the
 * object for a kind, reads the part common to all kinds, then the part of that kind, and works out
 * derived values such as headings, speeds and keys. Objects and arrays come from the bank's arena,
 * and errors are recorded in the reader, which the loader has to check. A sequence can refer only
 * to lower indexes while it is built, so the order in the bank matters. The queries keep no bank
 * pointer: they look the bank up by id on each call and return a neutral value when it is not
 * registered.
 */
#include "animation/sequence.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/math/vmath.h"

namespace Animation {

namespace {

// Returns false so that a reader can record the error and leave in one statement.
bool NoMemory(BankReader& in) {
  in.Fail("no memory for the bank");
  return false;
}

// Constructs a T inside arena memory. The arena owns it, and nothing here runs its destructor.
template <class T>
T* Make(BankArena& arena, BankReader& in) {
  void* mem = arena.Take(sizeof(T), alignof(T));
  if (mem == nullptr) {
    NoMemory(in);
    return nullptr;
  }
  return new (mem) T();
}

// A 32-byte animation name, which must end inside its field.
bool ReadName(BankReader& in, char out[32]) {
  const uint8_t* p = in.Bytes(32);
  if (p == nullptr) return false;
  // A name has at most 31 characters, so the copy below can be used as a C string.
  if (std::memchr(p, 0, 32) == nullptr) {
    in.Fail("an animation name fills its whole field");
    return false;
  }
  std::memcpy(out, p, 32);
  return true;
}

// A count of 0 is valid whatever the arena returns for it. The string pool is taken from the bank
// at this moment, so it must be in place before sequences are built.
bool ReadEvents(BankReader& in, BankArena& arena, SequenceBank* bank, int32_t count, SequenceEvent** out) {
  *out = arena.Array<SequenceEvent>(static_cast<size_t>(count));
  if (count > 0 && *out == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < count && in.Ok(); ++i) EVENT_read(in, bank->StringPool(), bank->StringPoolSize(), &(*out)[i]);
  return in.Ok();
}

bool ReadCommon(BankReader& in, BankArena& arena, SequenceBank* bank, Sequence* s) {
  const size_t start = in.Pos();
  in.I32();  // reserved
  s->flags = in.U32();
  s->category = in.U16();
  s->linkCount = in.U16();
  s->eventCount = in.U8();
  in.Pad(start);
  const size_t links = in.Pos();
  // Each link takes 2 bytes in each of two arrays, so 5 links need 20 bytes. Checking this first
  // stops a bad count before it reaches the arena, and lets the loops below run without testing
  // the reader.
  if (!in.Need(4u * s->linkCount, "the image ends inside a sequence's links")) return false;
  s->linkAlternatives = arena.Array<uint16_t>(s->linkCount);
  s->linkRecords = arena.Array<uint16_t>(s->linkCount);
  if (s->linkCount > 0 && (s->linkAlternatives == nullptr || s->linkRecords == nullptr)) return NoMemory(in);
  // The links are stored as two whole arrays, one after the other, not as pairs.
  for (int32_t i = 0; i < s->linkCount; ++i) s->linkAlternatives[i] = in.U16();
  for (int32_t i = 0; i < s->linkCount; ++i) s->linkRecords[i] = in.U16();
  // The motion index belongs to the same padded block as the links, so the padding is counted from
  // where the links began.
  s->motionIndex = in.U16();
  in.Pad(links);
  if (!in.Ok() || !ReadMotionRecord(in, arena, bank, &s->motion)) return false;
  return ReadEvents(in, arena, bank, s->eventCount, &s->events);
}

bool ReadCanned(BankReader& in, BankArena& arena, CannedSequence* s) {
  const size_t start = in.Pos();
  s->segmentCount = in.U8();
  s->layerClipCount = in.U8();
  s->trackCount = in.U8();
  in.Pad(start);
  // A segment is a 32-byte name plus 16 bytes of fields, a layer clip the name plus 12. Tracks
  // cannot be part of this sum because their size depends on their type, 16 bytes for type 0 and
  // 12 for type 1, so the loops keep testing the reader.
  if (!in.Need(48u * s->segmentCount + 44u * s->layerClipCount, "the image ends inside a canned sequence"))
    return false;
  s->segments = arena.Array<CannedSegment>(s->segmentCount);
  s->layerClips = arena.Array<CannedLayerClip>(s->layerClipCount);
  s->tracks = arena.Array<CannedTrack>(s->trackCount);
  if ((s->segmentCount > 0 && s->segments == nullptr) || (s->layerClipCount > 0 && s->layerClips == nullptr) ||
      (s->trackCount > 0 && s->tracks == nullptr))
    return NoMemory(in);
  for (int32_t i = 0; i < s->segmentCount && in.Ok(); ++i) {
    CannedSegment& g = s->segments[i];
    ReadName(in, g.name);
    g.startTick = in.I16();
    g.inTicks = in.I16();
    g.lengthTicks = in.I16();
    g.animStartTicks = in.I16();
    g.animEndAndBlend = in.U16();
    g.blendOutLow = in.U8();
    g.segmentFlags = in.U8();
    g.headingOffset = in.I16();
    g.rate = in.I16();
    // Segments are looked up as part 1, while layer clips name their own part: 2, 4 or 8. The
    // lookup is skipped after a failed read, when the name may not have been filled.
    if (in.Ok()) POSE_findAnimation(g_bankAnimContext, 1, g.name, &g.anim);
  }
  for (int32_t i = 0; i < s->layerClipCount && in.Ok(); ++i) {
    CannedLayerClip& c = s->layerClips[i];
    ReadName(in, c.name);
    c.part = in.U8();
    c.originTick = in.U16();
    c.fromTick = in.U16();
    c.untilTick = in.U16();
    c.rate = in.F32();
    // Fills the record up to its 44 bytes: 32 for the name, 1 + 3 * 2 + 4 for the fields and this
    // one.
    in.Skip(1);
    if (in.Ok() && c.part != 2 && c.part != 4 && c.part != 8) in.Fail("a layer clip of an unknown part");
    if (in.Ok()) POSE_findAnimation(g_bankAnimContext, c.part, c.name, &c.anim);
  }
  for (int32_t i = 0; i < s->trackCount && in.Ok(); ++i) {
    CannedTrack& t = s->tracks[i];
    t.type = in.U16();
    if (t.type == 0) {
      t.a = in.U16();
      t.b = in.U16();
      t.c = in.U16();
      t.dx = in.F32();
      t.dz = in.F32();
    } else if (t.type == 1) {
      t.a = in.U16();
      t.b = in.U16();
      t.value = in.I32();
      // Type 1 ends with two unused bytes, which must be passed over for the next track to start
      // in the right place.
      in.Skip(2);
    } else if (in.Ok()) {
      in.Fail("a root track of an unknown type");
    }
  }
  if (!in.Ok()) return false;
  // These two work on the finished sequence, so they come after the last read and only when all
  // reads succeeded.
  s->tracksInOrder = s->TracksStopAtTheFirstToCome();
  s->DeriveHeadings();
  return true;
}

bool ReadScripted(BankReader& in, BankArena& arena, SequenceBank* bank, ScriptedSequence* s) {
  const size_t start = in.Pos();
  s->trackCount = in.U8();
  s->ownEventCount = in.U8();
  s->cannedIndex = in.U16();
  in.Pad(start);
  // 24 bytes per track: two 16-bit ticks, four floats and the 32-bit ground value.
  if (!in.Need(24u * s->trackCount, "the image ends inside a scripted sequence")) return false;
  s->tracks = arena.Array<ScriptTrack>(s->trackCount);
  if (s->trackCount > 0 && s->tracks == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < s->trackCount; ++i) {
    ScriptTrack& t = s->tracks[i];
    t.startTick = in.U16();
    t.endTick = in.U16();
    t.distance = in.F32();
    t.heading = in.F32();
    t.height = in.F32();
    t.spin = in.F32();
    // Stored as a number: 1 or more means true, 0 and negative values mean false.
    t.ground = in.I32() > 0;
  }
  // These events are kept apart from the common ones: FindEvent searches the common list,
  // FindLatestEvent this one.
  if (!ReadEvents(in, arena, bank, s->ownEventCount, &s->ownEvents)) return false;
  for (int32_t i = 0; i < s->ownEventCount; ++i) {
    // The test is on the layout of the event, not on its type, and one bad event rejects the whole
    // sequence.
    const int32_t layout = s->ownEvents[i].layout;
    if (layout != 8 && layout != 9 && layout != 17) {
      in.Fail("a scripted sequence holds an event of a type it cannot carry");
      return false;
    }
  }
  return true;
}

// Also serves the contact-pole and blended-contact kinds, which build on the group. It depends on
// the group's index being set beforehand: in group 10, member 7 is looked up, while 10 or 12 gives
// null. Whoever walks the members has to expect null entries.
bool ReadGroup(BankReader& in, BankArena& arena, SequenceBank* bank, SequenceGroup* g) {
  const size_t start = in.Pos();
  g->memberCount = in.U8();
  in.Pad(start);
  if (!in.Need(4u * g->memberCount, "the image ends inside a sequence group")) return false;
  g->members = arena.Array<Sequence*>(g->memberCount);
  if (g->memberCount > 0 && g->members == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < g->memberCount; ++i) {
    const uint16_t at = in.U16();
    in.Skip(2);
    // Members are listed before their group; one that is not built yet stays null.
    g->members[i] = at < g->index ? bank->At(at) : nullptr;
  }
  return in.Ok();
}

// Widens the pole and heading limits so that they cover all members. Members that are null or lack
// the events leave the limits as they were.
void DeriveContactPoles(ContactPoleSequence* s) {
  for (int32_t i = 0; i < s->memberCount; ++i) {
    const Sequence* m = s->members[i];
    if (m == nullptr) continue;
    if (const SequenceEvent* e = m->FindEvent(42)) {
      s->maxPole = std::max(s->maxPole, e->Float(0));
      s->minPole = std::min(s->minPole, e->Float(0));
    }
    // Event 21 takes precedence over event 20; both are read as a heading followed by its reach to
    // the low side and to the high side.
    const SequenceEvent* w = m->FindEvent(21);
    if (w == nullptr) w = m->FindEvent(20);
    if (w == nullptr) continue;
    const float h = w->Float(0), l = w->Float(1), r = w->Float(2);
    const float low = SEQ_wrap(h - l);
    // A low/high pair cannot describe a range that crosses the half-turn seam, so such a range
    // becomes the full circle. With h = -0.4 and l = 0.2 the low end is -0.6, which wraps to 0.4:
    // the sign has flipped, so the limits become -0.5 and 0.5.
    if (h < 0.0f && low > 0.0f) {
      s->lowHeading = -0.5f;
      s->highHeading = 0.5f;
      continue;
    }
    s->lowHeading = std::min(s->lowHeading, low);
    const float high = SEQ_wrap(h + r);
    // The same seam test for the high end: h = 0.4 and r = 0.2 give 0.6, which wraps to -0.4.
    if (h > 0.0f && high < 0.0f) {
      s->lowHeading = -0.5f;
      s->highHeading = 0.5f;
    } else {
      s->highHeading = std::max(s->highHeading, high);
    }
  }
}

// Keys run parallel to the members. A member that is null or has no contact event is skipped
// without closing the gap, so key i still belongs to member i; its member pointer is not set here.
bool DeriveContactKeys(BankReader& in, BankArena& arena, BlendedContactSequence* s) {
  s->keys = arena.Array<ContactKey>(s->memberCount);
  if (s->memberCount > 0 && s->keys == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < s->memberCount; ++i) {
    Sequence* m = s->members[i];
    const SequenceEvent* e = nullptr;
    if (m == nullptr || !m->FindContactEvent(&e)) continue;
    ContactKey& k = s->keys[i];
    k.contactTick = e->tick;
    k.x = e->ContactX();
    k.y = e->ContactY();
    k.z = e->ContactZ();
    k.member = m;
    // The tick range grows only from members that have a contact event, starting from the values
    // the sequence was constructed with.
    s->minTick = static_cast<uint16_t>(std::min<int32_t>(s->minTick, e->tick));
    s->maxTick = static_cast<uint16_t>(std::max<int32_t>(s->maxTick, e->tick));
  }
  return true;
}

bool ReadSpeedBlend(BankReader& in, BankArena& arena, SequenceBank* bank, SpeedBlendSequence* s) {
  const size_t start = in.Pos();
  s->entryCount = in.U8();
  in.Pad(start);
  // An entry is 12 bytes: a 16-bit index, two floats and two bytes that are skipped.
  if (!in.Need(12u * s->entryCount, "the image ends inside a speed blend")) return false;
  s->entries = arena.Array<SpeedBlendEntry>(s->entryCount);
  if (s->entryCount > 0 && s->entries == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < s->entryCount; ++i) {
    const uint16_t at = in.U16();
    const float phaseOffset = in.F32();
    const float speed = in.F32();
    in.Skip(2);
    Sequence* seq = at < s->index ? bank->At(at) : nullptr;
    // Only canned sequences (kind 1) can be blended, and the casts further down rely on this. An
    // entry that fails the test keeps its place in the count but gets no sequence.
    if (seq == nullptr || seq->GetKind() != 1) continue;
    const CannedSequence* c = static_cast<const CannedSequence*>(seq);
    SpeedBlendEntry& e = s->entries[i];
    e.sequence = seq;
    e.cycleTicks = c->SequenceEnd();
    // The loop's own speed: its root travel over the cycle it plays before blending out.
    const float duration = e.cycleTicks - static_cast<float>(c->BlendOutTicks());
    float distance = 0.0f, direction = 0.0f;
    c->GetDisplacement(0.0f, duration, 0.0f, false, &distance, &direction);
    const float natural = duration > 0.0f ? distance / duration : 0.0f;
    const SequenceEvent* ev = seq->FindEvent(39);
    // The speed comes from event 39 if there is one, then from the stored value, and a negative
    // stored value asks for the natural speed.
    e.speed = ev != nullptr ? static_cast<float>(ev->Int(0)) : (speed >= 0.0f ? speed : natural);
    e.phaseOffset = phaseOffset < 0.0f ? 0.0f : phaseOffset;
    // Scales playback so that the loop travels at the chosen speed. A 40-tick cycle with 8 ticks
    // of blend-out that covers 3.2 units has a natural speed of 3.2 / 32 = 0.1; a stated speed of
    // 0.15 then gives 1.5. A loop that hardly moves keeps 1, which also avoids dividing by zero.
    e.rateScale = distance > 0.01f && natural > 0.0f ? e.speed / natural : 1.0f;
  }
  std::stable_sort(s->entries, s->entries + s->entryCount,
                   [](const SpeedBlendEntry& a, const SpeedBlendEntry& b) { return a.speed < b.speed; });
  // Has to follow the sort, since the bracket is chosen among entries ordered by speed.
  s->SelectBracket(0.0f);
  // The slowest entry is asked for event 40, whose whole number is in degrees: 90 becomes 0.25
  // turns.
  if (s->entryCount > 0 && s->entries[0].sequence != nullptr) {
    if (const SequenceEvent* ev = s->entries[0].sequence->FindEvent(40)) {
      s->travelAngle = static_cast<float>(ev->Int(0)) * (1.0f / 360.0f);
    } else if (const CannedSequence* last = static_cast<const CannedSequence*>(s->entries[s->entryCount - 1].sequence)) {
      // Without a stated angle, the way the fastest loop travels.
      float distance = 0.0f, direction = 0.0f;
      last->GetDisplacement(0.0f, last->SequenceEnd() - static_cast<float>(last->BlendOutTicks()), 0.0f, false,
                            &distance, &direction);
      s->travelAngle = SEQ_wrap(direction);
    }
  }
  return in.Ok();
}

bool ReadMoveGroup(BankReader& in, BankArena& arena, SequenceBank* bank, MoveGroupSequence* s) {
  const size_t start = in.Pos();
  for (int32_t& v : s->groupValues) v = in.I32();
  s->keyCount = in.U8();
  in.Pad(start);
  // The count includes a closing key that is not in the image: a count of 5 means 4 stored
  // records, 128 bytes, and an array of 5.
  const int32_t stored = s->keyCount > 0 ? s->keyCount - 1 : 0;
  if (!in.Need(32u * stored, "the image ends inside a move group")) return false;
  s->keys = arena.Array<MoveGroupKey>(s->keyCount);
  if (s->keyCount > 0 && s->keys == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < stored; ++i) {
    MoveGroupKey& k = s->keys[i];
    const uint16_t at = in.U16();
    k.maxSpeed = in.F32();
    for (int32_t j = 0; j < 3; ++j) {
      k.speedThreshold[j] = in.F32();
      k.keyPhase[j] = in.F32();
    }
    in.Skip(2);
    static const float kDefaults[3] = {0.0f, 5.0f, 9.0f};
    // A negative threshold asks for the default of its position: 0, 5 or 9.
    for (int32_t j = 0; j < 3; ++j)
      if (k.speedThreshold[j] < 0.0f) k.speedThreshold[j] = kDefaults[j];
    Sequence* seq = at < s->index ? bank->At(at) : nullptr;
    // Only speed blends (kind 5) are accepted. They have a lower index and so are already built,
    // which means their travel angle is final.
    if (seq != nullptr && seq->GetKind() == 5) {
      k.sequence = seq;
      k.travelKey = -static_cast<SpeedBlendSequence*>(seq)->travelAngle;
      // Brings negative keys into the positive turn: a travel angle of 0.25 gives -0.25 and then
      // 0.75, while -0.25 gives 0.25 directly.
      if (k.travelKey < 0.0f) k.travelKey += 1.0f;
    }
  }
  std::stable_sort(s->keys, s->keys + stored,
                   [](const MoveGroupKey& a, const MoveGroupKey& b) { return a.travelKey < b.travelKey; });
  if (stored > 0) {
    // Closes the circle by repeating the first key one turn later. Keys 0, 0.25, 0.5 and 0.75 get
    // a fifth at 1.0, so a direction between 0.75 and 1.0 also has a key on both sides. This is
    // correct only after the sort.
    s->keys[stored] = s->keys[0];
    s->keys[stored].travelKey += 1.0f;
  }
  // Both run on the sorted and closed key array, so they stay behind the two steps above.
  s->TakeKeyLimits();
  s->BuildPhaseTable();
  return in.Ok();
}

bool ReadTable(BankReader& in, BankArena& arena, SequenceTable* s) {
  s->entryCount = in.I32();
  s->valueA = in.I32();
  s->valueB = in.I32();
  if (!in.Ok()) return false;
  // The count is signed, so negative values are refused first. The product is taken in 64 bits
  // because 200000000 * 24 would not fit in 32 and could pass as a small size.
  if (s->entryCount < 0 || static_cast<uint64_t>(s->entryCount) * 24 > in.Left()) {
    in.Fail("a sequence table's entry count exceeds the image");
    return false;
  }
  s->entries = arena.Array<SequenceTableEntry>(static_cast<size_t>(s->entryCount));
  if (s->entryCount > 0 && s->entries == nullptr) return NoMemory(in);
  for (int32_t i = 0; i < s->entryCount; ++i) {
    SequenceTableEntry& e = s->entries[i];
    e.a = in.U16();
    e.b = in.U16();
    e.c = in.U16();
    e.d = in.U16();
    e.e = in.I32();
    e.f = in.I32();
    e.g = in.I32();
    e.h = in.I32();
  }
  return in.Ok();
}

// These numbers must agree with the switch in SEQ_build, which casts to the type chosen here
// without a check.
Sequence* Allocate(int32_t kind, BankArena& arena, BankReader& in) {
  switch (kind) {
    case 1: return Make<CannedSequence>(arena, in);
    case 2: return Make<ScriptedSequence>(arena, in);
    case 3: return Make<ContactPoleSequence>(arena, in);
    case 4: return Make<BlendedContactSequence>(arena, in);
    case 5: return Make<SpeedBlendSequence>(arena, in);
    case 6: return Make<MoveGroupSequence>(arena, in);
    case 7: return Make<SequenceGroup>(arena, in);
    case 8: return Make<SequenceTable>(arena, in);
    default: return nullptr;
  }
}

}  // namespace

// Returns the object even when a read failed, so a non-null result does not mean success; the
// state of the reader decides.
Sequence* SEQ_build(int32_t kind, BankReader& in, BankArena& arena, uint32_t handle, SequenceBank* bank) {
  Sequence* s = Allocate(kind, arena, in);
  if (s == nullptr) {
    in.Fail("a sequence of an unknown kind");
    return nullptr;
  }
  // Set before any reading, because the group and blend readers compare member indexes with it.
  // Handle 0x00030012 gives index 18 in bank 3.
  s->index = static_cast<uint16_t>(handle & 0xFFFF);
  s->bankId = static_cast<uint8_t>(handle >> 16);
  bool ok = ReadCommon(in, arena, bank, s);
  if (ok) {
    switch (kind) {
      case 1: ok = ReadCanned(in, arena, static_cast<CannedSequence*>(s)); break;
      case 2: ok = ReadScripted(in, arena, bank, static_cast<ScriptedSequence*>(s)); break;
      case 3:
        // Members have to be resolved before the derived limits, which are taken from their
        // events.
        ok = ReadGroup(in, arena, bank, static_cast<SequenceGroup*>(s));
        if (ok) DeriveContactPoles(static_cast<ContactPoleSequence*>(s));
        break;
      case 4:
        ok = ReadGroup(in, arena, bank, static_cast<SequenceGroup*>(s)) &&
             DeriveContactKeys(in, arena, static_cast<BlendedContactSequence*>(s));
        break;
      case 5: ok = ReadSpeedBlend(in, arena, bank, static_cast<SpeedBlendSequence*>(s)); break;
      case 6: ok = ReadMoveGroup(in, arena, bank, static_cast<MoveGroupSequence*>(s)); break;
      case 7: ok = ReadGroup(in, arena, bank, static_cast<SequenceGroup*>(s)); break;
      case 8: ok = ReadTable(in, arena, static_cast<SequenceTable*>(s)); break;
    }
  }
  return s;  // the loader drops everything when the reader failed
}

// ---------------------------------------------------------------- queries

SequenceBank* Sequence::GetBank() const { return g_sequenceBankRegistry.Find(bankId); }

MotionRecord* Sequence::GetLink(int32_t i, int32_t j) const {
  if (i < 0 || i >= linkCount) return nullptr;
  SequenceBank* bank = GetBank();
  // The records of a link lie next to each other: with a first record of 40, j = 2 asks for record
  // 42. Only i is checked here; the sum goes to the bank as it is.
  return bank != nullptr ? bank->GetMotionRecord(static_cast<int32_t>(linkRecords[i]) + j) : nullptr;
}

float Sequence::GetLinkTime(int32_t i) const {
  SequenceBank* bank = GetBank();
  const MotionRecord* r =
      bank != nullptr && i >= 0 && i < linkCount ? bank->GetMotionRecord(linkRecords[i]) : nullptr;
  // -1 marks a missing link or bank, which keeps it apart from a real link time of 0.
  return r != nullptr ? static_cast<float>(r->linkTicks) : -1.0f;
}

MotionRecord* Sequence::GetMotionRecord() const {
  SequenceBank* bank = GetBank();
  return bank != nullptr ? bank->GetMotionRecord(motionIndex) : nullptr;
}

MotionTarget* Sequence::GetMotionData() const {
  const MotionRecord* r = GetMotionRecord();
  return r != nullptr ? r->target : nullptr;
}

float Sequence::GetRootHeading() const {
  SequenceBank* bank = GetBank();
  return bank != nullptr ? bank->GetRootHeading(this) : 0.0f;
}

void Sequence::GetRootOffset(float* x, float* y, float* z) const {
  // Without a bank the outputs are not written, so callers should set them beforehand. GetOffsetTo
  // behaves the same way.
  if (SequenceBank* bank = GetBank()) bank->GetRootOffset(this, x, y, z);
}

int32_t Sequence::GetVariantCount() const {
  SequenceBank* bank = GetBank();
  return bank != nullptr ? bank->GetVariantCount(this) : 0;
}

float Sequence::GetHeadingTo(const Sequence* other) const {
  float h = 0.0f;
  if (SequenceBank* bank = GetBank()) bank->GetHeadingBetween(this, other, &h);
  return h;
}

void Sequence::GetOffsetTo(const Sequence* other, float* distance, float* heading) const {
  if (SequenceBank* bank = GetBank()) bank->GetOffsetBetween(this, other, distance, heading);
}

bool Sequence::IsFirstVariant() const {
  SequenceBank* bank = GetBank();
  return bank != nullptr && bank->GetFirstVariantHandle(this) == Handle();
}

namespace {
Sequence* CannedByHandle(uint32_t handle) {
  Sequence* s = nullptr;
  // Filters out the no-sequence handle, handles that do not resolve and sequences that are not
  // canned, so both variant queries return a canned sequence or null.
  if (handle == kNoSequence || !g_sequenceBankRegistry.Resolve(handle, &s)) return nullptr;
  return s->GetKind() == 1 ? s : nullptr;
}
}  // namespace

Sequence* Sequence::GetFirstVariant() const {
  SequenceBank* bank = GetBank();
  return bank != nullptr ? CannedByHandle(bank->GetFirstVariantHandle(this)) : nullptr;
}

Sequence* Sequence::GetVariant(int32_t n) const {
  SequenceBank* bank = GetBank();
  return bank != nullptr ? CannedByHandle(bank->GetVariantHandle(this, n)) : nullptr;
}

Sequence* Sequence::GetTargetSequence() const {
  SequenceBank* bank = GetBank();
  // The target index is looked up in this sequence's own bank, and a target of another kind counts
  // as none.
  Sequence* s = bank != nullptr ? bank->At(motion.targetIndex) : nullptr;
  return s != nullptr && s->GetKind() == 1 ? s : nullptr;
}

float Sequence::GetTargetStartTick() const {
  const MotionTarget* t = GetMotionTarget();
  // The start tick exists only on canned targets, so the kind is tested before the cast; other
  // targets start at 0.
  return t != nullptr && t->GetKind() == 1 ? static_cast<float>(static_cast<const CannedMotionTarget*>(t)->StartTick())
                                           : 0.0f;
}

const SequenceEvent* Sequence::FindEvent(int32_t type) const {
  for (int32_t i = 0; i < eventCount; ++i)
    if (events[i].type == type) return &events[i];
  return nullptr;
}

// n counts from 0. It drops only on events of type 28, because the type test comes first in the
// condition: n = 2 gives the third such event.
const SequenceEvent* Sequence::FindNthEvent28(int32_t n) const {
  for (int32_t i = 0; i < eventCount; ++i)
    if (events[i].type == 28 && n-- == 0) return &events[i];
  return nullptr;
}

const SequenceEvent* Sequence::FindNthEvent27From(float time, int32_t n) const {
  // The tick test also comes before the countdown, so earlier events do not use up n.
  for (int32_t i = 0; i < eventCount; ++i)
    if (events[i].type == 27 && static_cast<float>(events[i].tick) >= time && n-- == 0) return &events[i];
  return nullptr;
}

Sequence* ScriptedSequence::GetCannedSequence() const {
  SequenceBank* bank = GetBank();
  Sequence* s = bank != nullptr ? bank->At(cannedIndex) : nullptr;
  return s != nullptr && s->GetKind() == 1 ? s : nullptr;
}

namespace {
bool InWindow(uint16_t tick, float from, float to) {
  const float t = static_cast<float>(tick);
  // Half-open, so back-to-back windows such as 0 to 5 and 5 to 10 report tick 5 once, in the
  // second.
  return from <= t && t < to;
}
}  // namespace

// Counts only tracks that start inside the window, in stored order; n = 0 is the first of them.
const ScriptTrack* ScriptedSequence::FindTrack(float from, float to, int32_t n) const {
  for (int32_t i = 0; i < trackCount; ++i) {
    if (!InWindow(tracks[i].startTick, from, to)) continue;
    if (n-- == 0) return &tracks[i];
  }
  return nullptr;
}

const ScriptTrack* ScriptedSequence::FindLatestTrack(float from, float to) const {
  const ScriptTrack* best = nullptr;
  for (int32_t i = 0; i < trackCount; ++i) {
    // The strict comparison keeps the first stored track when two start on the same tick.
    // FindLatestEvent settles ties the same way.
    if (InWindow(tracks[i].startTick, from, to) && (best == nullptr || tracks[i].startTick > best->startTick))
      best = &tracks[i];
  }
  return best;
}

const SequenceEvent* ScriptedSequence::FindLatestEvent(int32_t type, float from, float to) const {
  const SequenceEvent* best = nullptr;
  for (int32_t i = 0; i < ownEventCount; ++i) {
    const SequenceEvent& e = ownEvents[i];
    if (e.type == type && InWindow(e.tick, from, to) && (best == nullptr || e.tick > best->tick)) best = &e;
  }
  return best;
}

// The first member stands for the whole group. An empty group or a null first member gives null
// here and curve 0 below.
MotionTarget* ContactPoleSequence::GetMotionTarget() const {
  return memberCount > 0 && members[0] != nullptr ? members[0]->GetMotionTarget() : nullptr;
}

int32_t ContactPoleSequence::GetBlendCurve() const {
  return memberCount > 0 && members[0] != nullptr ? members[0]->motion.blendCurve : 0;
}

}  // namespace Animation
