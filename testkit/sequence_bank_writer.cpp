/*
 * Serializes a bank description into one little-endian image and offers builders for small test
 * banks. Sequence bodies are written to a side buffer first, because their events append texts to
 * the string pool that precedes them in the image. The image then takes the header, skipped bytes,
 * pool, category grid, motions, root records, bodies and the sorted name table, in that order.
 * Sequences refer to one another by index, so the builders rely on the order in which they are
 * added to the bank.
 */
#include "testkit/sequence_bank_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "animation/sequence_bank.h"
#include "animation/sequence_events.h"

namespace testkit {

namespace {

// A growing byte buffer. The integer writers keep the low bits of what they are given and do not
// check ranges, so a count written with u8 must be at most 255.
struct Out {
  std::vector<uint8_t> b;
  void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v);
    u16(v >> 16);
  }
  void f32(float f) { u32(bankFloatBits(f)); }
  // Fills with zeros to a multiple of 4 counted from start, not from the beginning of the buffer.
  // A 13-byte block grows to 16.
  void pad(size_t start) {
    while ((b.size() - start) % 4 != 0) u8(0);
  }
  // A fixed field of 32 bytes. The limit of 31 characters leaves room for at least one terminating
  // zero.
  void name(const std::string& s) {
    if (s.size() > 31) throw std::runtime_error("animation name longer than 31 characters: " + s);
    for (size_t i = 0; i < 32; ++i) u8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
};

// Appends the text with its terminator and returns the offset where it begins. Equal texts are not
// merged, so each call adds a new copy.
uint32_t PoolOffset(std::string& pool, const std::string& text) {
  const size_t at = pool.size();
  pool += text;
  pool.push_back('\0');
  return static_cast<uint32_t>(at);
}

// The animation library's tables decide how many fields follow type and tick and how wide each one
// is. Missing values are written as zero and surplus ones are ignored.
void WriteEvent(Out& o, const BankEvent& e, std::string& pool) {
  const int32_t layout = Animation::EVENT_getLayout(e.type);
  const size_t start = o.b.size();
  o.u16(e.type);
  o.u16(e.tick);
  if (layout < 0) return;  // a type the game does not know: type and tick only (for refusal tests)
  const uint8_t* widths = Animation::EVENT_fieldWidths(layout);
  // The width list ends with a zero entry.
  for (size_t i = 0; widths[i] != 0; ++i) {
    uint32_t v = i < e.values.size() ? e.values[i] : 0;
    // The pool grows only when no explicit offset is set, so an event with its own textOffset adds
    // no text.
    if (i == 0 && Animation::EVENT_hasText(layout))
      v = e.textOffset >= 0 ? static_cast<uint32_t>(e.textOffset) : PoolOffset(pool, e.text);
    if (widths[i] == 2) o.u16(v);
    else o.u32(v);
  }
  while (o.b.size() - start < static_cast<size_t>(Animation::EVENT_recordSize(layout))) o.u8(0);
}

// The shared fields take 16 bytes. Kind 1 adds a start tick and is padded from 18 to 20 bytes,
// kind 6 adds three floats for 28, and other kinds stop at 16.
void WriteMotion(Out& o, const BankMotion& m) {
  const size_t start = o.b.size();
  o.f32(m.endHeading);
  o.u16(m.targetKind);
  o.u16(m.blendTicks);
  o.u16(m.blendCurve);
  o.u16(m.linkTicks);
  o.u16(m.targetIndex);
  o.u16(m.value0);
  if (m.targetKind == 1) {
    o.u16(m.startTick);
  } else if (m.targetKind == 6) {
    o.f32(m.startSpeed);
    o.f32(m.phase);
    o.f32(m.headingOffset);
  }
  o.pad(start);
}

// The count is one byte padded to 4, and each member is a 16-bit index padded to 4, so three
// members take 16 bytes.
void WriteMembers(Out& o, const std::vector<uint16_t>& members) {
  const size_t start = o.b.size();
  o.u8(static_cast<uint32_t>(members.size()));
  o.pad(start);
  for (uint16_t m : members) {
    o.u16(m);
    o.u16(0);
  }
}

// Writes the kind, a 16-byte header, the links, the motion and the events, then a body whose
// layout depends on the kind. Each padded block resets start, because padding is measured from the
// block's own beginning.
void WriteSequence(Out& o, const BankSequence& s, std::string& pool) {
  o.u32(static_cast<uint32_t>(s.kind));
  size_t start = o.b.size();
  o.u32(0);
  o.u32(s.flags);
  o.u16(s.category);
  o.u16(static_cast<uint32_t>(s.links.size()));
  o.u8(static_cast<uint32_t>(s.events.size()));
  o.pad(start);
  start = o.b.size();
  // The links are stored as two parallel arrays, all alternatives and then all first records, and
  // not link by link. With two links and the motion index this makes 10 bytes, padded to 12.
  for (const BankLink& l : s.links) o.u16(l.alternatives);
  for (const BankLink& l : s.links) o.u16(l.firstRecord);
  o.u16(s.motionIndex);
  o.pad(start);
  WriteMotion(o, s.motion);
  for (const BankEvent& e : s.events) WriteEvent(o, e, pool);

  start = o.b.size();
  switch (s.kind) {
    case 1:
      o.u8(static_cast<uint32_t>(s.segments.size()));
      o.u8(static_cast<uint32_t>(s.layerClips.size()));
      o.u8(static_cast<uint32_t>(s.tracks.size()));
      o.pad(start);
      // Each segment takes 48 bytes: the 32-byte name and 16 bytes of timing, blend and rate
      // fields.
      for (const BankSegment& g : s.segments) {
        o.name(g.anim);
        o.u16(static_cast<uint16_t>(g.startTick));
        o.u16(static_cast<uint16_t>(g.inTicks));
        o.u16(static_cast<uint16_t>(g.lengthTicks));
        o.u16(static_cast<uint16_t>(g.animStartTicks));
        o.u16(g.animEndAndBlend);
        o.u8(g.blendOutLow);
        o.u8(g.flags);
        o.u16(static_cast<uint16_t>(g.headingOffset));
        o.u16(static_cast<uint16_t>(g.rate));
      }
      // Each layer clip takes 44 bytes. The part is a single byte, so the ticks and the rate after
      // it sit at odd offsets within the record, and the last zero byte rounds up the size.
      for (const BankLayerClip& c : s.layerClips) {
        o.name(c.anim);
        o.u8(c.part);
        o.u16(c.originTick);
        o.u16(c.fromTick);
        o.u16(c.untilTick);
        o.f32(c.rate);
        o.u8(0);
      }
      for (const BankTrack& t : s.tracks) {
        o.u16(t.type);
        o.u16(t.a);
        o.u16(t.b);
        // Both forms of a track take 16 bytes. The second form puts its 32-bit value right after
        // b, where the first has its curve, and fills up with two zero bytes.
        if (t.type == 0) {
          o.u16(t.c);
          o.f32(t.dx);
          o.f32(t.dz);
        } else {
          o.u32(static_cast<uint32_t>(t.value));
          o.u16(0);
        }
      }
      break;
    case 2:
      o.u8(static_cast<uint32_t>(s.scriptTracks.size()));
      o.u8(static_cast<uint32_t>(s.scriptEvents.size()));
      o.u16(s.cannedIndex);
      o.pad(start);
      // Each script track takes 24 bytes.
      for (const BankScriptTrack& t : s.scriptTracks) {
        o.u16(t.startTick);
        o.u16(t.endTick);
        o.f32(t.distance);
        o.f32(t.heading);
        o.f32(t.height);
        o.f32(t.spin);
        o.u32(static_cast<uint32_t>(t.ground));
      }
      for (const BankEvent& e : s.scriptEvents) WriteEvent(o, e, pool);
      break;
    case 3:
    case 4:
    case 7:
      WriteMembers(o, s.members);
      break;
    case 5:
      o.u8(static_cast<uint32_t>(s.speedEntries.size()));
      o.pad(start);
      // Each entry takes 12 bytes, the last two of them filler. The floats follow the 16-bit index
      // directly, without padding between them.
      for (const BankSpeedEntry& e : s.speedEntries) {
        o.u16(e.index);
        o.f32(e.phaseOffset);
        o.f32(e.speed);
        o.u16(0);
      }
      break;
    case 6:
      for (int32_t v : s.groupValues) o.u32(static_cast<uint32_t>(v));
      // The count is one higher than the number of records written below: a single key gives a
      // count of 2 and one 32-byte record.
      o.u8(static_cast<uint32_t>(s.moveKeys.size() + 1));
      o.pad(start);
      for (const BankMoveKey& k : s.moveKeys) {
        o.u16(k.index);
        o.f32(k.maxSpeed);
        for (int j = 0; j < 3; ++j) {
          o.f32(k.threshold[j]);
          o.f32(k.phase[j]);
        }
        o.u16(0);
      }
      break;
    case 8:
      o.u32(static_cast<uint32_t>(s.tableEntries.size()));
      o.u32(static_cast<uint32_t>(s.valueA));
      o.u32(static_cast<uint32_t>(s.valueB));
      // Each table entry takes 24 bytes. The count is a full word here, so no padding is needed.
      for (const BankTableEntry& e : s.tableEntries) {
        o.u16(e.a);
        o.u16(e.b);
        o.u16(e.c);
        o.u16(e.d);
        o.u32(static_cast<uint32_t>(e.e));
        o.u32(static_cast<uint32_t>(e.f));
        o.u32(static_cast<uint32_t>(e.g));
        o.u32(static_cast<uint32_t>(e.h));
      }
      break;
    default:
      break;  // an unknown kind writes no body (for refusal tests)
  }
}

}  // namespace

// Copies the bytes instead of converting the number, so 1.0f gives 0x3F800000 and not 1.
uint32_t bankFloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

std::vector<uint8_t> writeSequenceBank(const BankImage& bank) {
  const int32_t n = static_cast<int32_t>(bank.sequences.size());
  // Sequence bodies first: their events add texts to the pool, which precedes them in the image.
  std::string pool = bank.pool;
  // Kept apart from the image until the pool is complete, because the header needs the pool's
  // final size.
  Out body;
  for (const BankSequence& s : bank.sequences) WriteSequence(body, s, pool);

  int32_t columns = bank.columns;
  if (columns == 0)
    for (const BankSequence& s : bank.sequences) columns = std::max<int32_t>(columns, s.category + 1);
  // One row per kind from 0 to 8 and one column per category. A grid supplied by the caller is
  // written as it stands.
  std::vector<int32_t> grid = bank.grid;
  if (grid.empty()) {
    // The value n, one past the last sequence index, marks an empty cell.
    grid.assign(9 * static_cast<size_t>(columns), n);
    // Runs backwards so that the lowest index is stored last and wins. For bankWalkAndRun, with 7
    // sequences and one column, the cells become 7, 0, 7, 7, 7, 2, 4, 7, 7.
    for (int32_t i = n - 1; i >= 0; --i) {
      const BankSequence& s = bank.sequences[i];
      if (s.kind >= 0 && s.kind <= 8 && s.category < columns) grid[s.kind * columns + s.category] = i;
    }
  }

  Out o;
  o.u8('S');
  o.u8('Q');
  o.u8('B');
  o.u8(bank.version);
  o.u32(static_cast<uint32_t>(n));
  o.u32(static_cast<uint32_t>(columns));
  o.u32(static_cast<uint32_t>(bank.motions.size()));
  o.u32(static_cast<uint32_t>(bank.skipped.size()));
  o.u32(static_cast<uint32_t>(pool.size()));
  o.u32(0);  // record-memory hint, not trusted by the loader
  // The skipped bytes and the pool are copied without padding, so the parts after them need not
  // start at a multiple of 4.
  o.b.insert(o.b.end(), bank.skipped.begin(), bank.skipped.end());
  o.b.insert(o.b.end(), pool.begin(), pool.end());
  for (int32_t v : grid) o.u32(static_cast<uint32_t>(v));
  for (const BankMotion& m : bank.motions) WriteMotion(o, m);
  // Writes exactly one 24-byte root per sequence. Where the caller's list is shorter, the sequence
  // becomes its own first variant, with the default 0xFFFF as next variant and no offset. Surplus
  // roots are ignored.
  for (int32_t i = 0; i < n; ++i) {
    BankRoot r;
    if (i < static_cast<int32_t>(bank.roots.size())) {
      r = bank.roots[i];
    } else {
      r.sequenceIndex = static_cast<uint16_t>(i);
      r.firstVariant = static_cast<uint16_t>(i);
    }
    o.u16(r.sequenceIndex);
    o.u16(r.nextVariant);
    o.u16(r.firstVariant);
    o.f32(r.x);
    o.f32(r.y);
    o.f32(r.z);
    o.f32(r.heading);
    o.u16(0);
  }
  o.b.insert(o.b.end(), body.b.begin(), body.b.end());

  std::vector<std::pair<uint32_t, int32_t>> names;
  for (int32_t i = 0; i < n; ++i)
    names.emplace_back(Animation::SequenceBank::HashName(bank.sequences[i].name.c_str()), i);
  // Sorted by descending hash. The sort is stable, so sequences with equal hashes keep their index
  // order.
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // All hashes come first and then all sequence indices in the same order, so the position of a
  // hash also finds its index.
  for (const auto& e : names) o.u32(e.first);
  for (const auto& e : names) o.u32(static_cast<uint32_t>(e.second));
  return o.b;
}

BankSequence bankClip(const std::string& name, int16_t lengthTicks, float dx, float dz, uint8_t blendOut,
                      const std::string& anim) {
  BankSequence s;
  s.name = name;
  s.kind = 1;
  BankSegment g;
  g.anim = anim;
  g.lengthTicks = lengthTicks;
  // Only the low 12 bits carry the end tick, so the length should stay below 4096. The upper four
  // bits remain clear and the blend-out goes into its own byte.
  g.animEndAndBlend = static_cast<uint16_t>(lengthTicks & 0xFFF);
  g.blendOutLow = blendOut;
  s.segments.push_back(g);
  BankTrack t;
  // Track type 0 is the form that WriteSequence writes with a curve and a displacement. It spans
  // tick 0 to lengthTicks, the same range as the segment.
  t.type = 0;
  t.a = 0;
  t.b = static_cast<uint16_t>(lengthTicks);
  t.c = 3;  // linear
  t.dx = dx;
  t.dz = dz;
  s.tracks.push_back(t);
  return s;
}

BankEvent bankFloatEvent(uint16_t type, uint16_t tick, std::initializer_list<float> values) {
  BankEvent e;
  e.type = type;
  e.tick = tick;
  // Event values are raw 32-bit words, so floats are stored by their bits. Assigning them directly
  // would convert 1.5f to 1.
  for (float f : values) e.values.push_back(bankFloatBits(f));
  return e;
}

BankEvent bankIntEvent(uint16_t type, uint16_t tick, std::initializer_list<uint32_t> values) {
  BankEvent e;
  e.type = type;
  e.tick = tick;
  e.values = values;
  return e;
}

BankSequence bankSpeedBlend(const std::string& name, std::vector<BankSpeedEntry> entries) {
  BankSequence s;
  s.name = name;
  s.kind = 5;
  s.speedEntries = std::move(entries);
  return s;
}

BankSequence bankMoveGroup(const std::string& name, std::vector<BankMoveKey> keys) {
  BankSequence s;
  s.name = name;
  s.kind = 6;
  s.moveKeys = std::move(keys);
  return s;
}

// Target kind 6 is what makes WriteMotion write these three floats. They are written as speed,
// phase, heading offset, which differs from the parameter order.
BankMotion bankMoveStart(float speed, float moveTurn, float phase) {
  BankMotion m;
  m.targetKind = 6;
  m.startSpeed = speed;
  m.headingOffset = moveTurn;
  m.phase = phase;
  return m;
}

// The members are written only for kinds 3, 4 and 7; WriteSequence ignores them for other kinds.
BankSequence bankGroup(const std::string& name, int32_t kind, std::vector<uint16_t> members) {
  BankSequence s;
  s.name = name;
  s.kind = kind;
  s.members = std::move(members);
  return s;
}

BankSequence bankCellClip(const std::string& name, int16_t lengthTicks, uint16_t category, uint32_t flags) {
  // The clip still has its displacement track, with both distances zero.
  BankSequence s = bankClip(name, lengthTicks, 0.0f, 0.0f);
  s.category = category;
  s.flags = flags;
  return s;
}

BankEvent bankContactEvent(uint16_t tick, uint32_t distance, uint32_t height) {
  // The first value is given as float bits, while distance and height are passed on as plain
  // integers.
  return bankIntEvent(27, tick, {bankFloatBits(0.0f), distance, height});
}

BankImage bankWalkAndRun() {
  BankImage img;
  img.sequences = {bankClip("walk", 20, 0.0f, 20.0f), bankClip("run", 16, 0.0f, 64.0f)};
  // The entries and keys name sequences by position: walk is 0, run 1, walk_blend 2 and run_blend
  // 3. Inserting a sequence before these would shift the indices used here and below.
  img.sequences.push_back(bankSpeedBlend("walk_blend", {{0, 0.0f, -1.0f}}));
  img.sequences.push_back(bankSpeedBlend("run_blend", {{1, 0.0f, -1.0f}}));
  BankMoveKey walk;
  walk.index = 2;
  walk.maxSpeed = -1.0f;
  // Copied to take over the maxSpeed of -1, so only the index differs.
  BankMoveKey run = walk;
  run.index = 3;
  img.sequences.push_back(bankMoveGroup("PLAYER_WALK_MG", {walk}));
  img.sequences.push_back(bankMoveGroup("PHASE_MOVEGROUP", {run}));
  img.sequences.push_back(bankMoveGroup("RUN_LONG", {run}));
  return img;
}

}  // namespace testkit
