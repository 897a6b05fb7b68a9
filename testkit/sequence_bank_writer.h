// Writer of sequence bank images: every sequence kind, every event layout, the name table and the
// category grid. Event layouts, record sizes and the name hash come from the animation library itself,
// so a written bank reads back as written.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testkit {

struct BankMotion {
  float endHeading = 0.0f;
  uint16_t targetKind = 0;  // 1 canned target (startTick), 6 move-group target (speed, phase, offset)
  uint16_t blendTicks = 0, blendCurve = 0, linkTicks = 0, targetIndex = 0, value0 = 0;
  uint16_t startTick = 0;
  float startSpeed = 0.0f, phase = 0.0f, headingOffset = 0.0f;
};

// An event: its values after type and tick in image order (each written at its layout's width). For
// the layouts that name text (5, 14) the first value is replaced by the offset of `text`, which the
// writer adds to the string pool (unless textOffset is set, which is written as given).
struct BankEvent {
  uint16_t type = 0, tick = 0;
  std::vector<uint32_t> values;
  std::string text;
  int64_t textOffset = -1;
};

uint32_t bankFloatBits(float f);

struct BankSegment {
  std::string anim;
  int16_t startTick = 0, inTicks = 0, lengthTicks = 0, animStartTicks = 0;
  uint16_t animEndAndBlend = 0;
  uint8_t blendOutLow = 0, flags = 0;
  int16_t headingOffset = 0, rate = 256;
};

struct BankLayerClip {
  std::string anim;
  uint8_t part = 2;
  uint16_t originTick = 0, fromTick = 0, untilTick = 0;
  float rate = 1.0f;
};

struct BankTrack {
  uint16_t type = 0;  // 0: a = start, b = end, c = curve, dx, dz; 1: a, b, value
  uint16_t a = 0, b = 0, c = 0;
  float dx = 0.0f, dz = 0.0f;
  int32_t value = 0;
};

struct BankScriptTrack {
  uint16_t startTick = 0, endTick = 0;
  float distance = 0.0f, heading = 0.0f, height = 0.0f, spin = 0.0f;
  int32_t ground = 0;
};

struct BankSpeedEntry {
  uint16_t index = 0;
  float phaseOffset = 0.0f, speed = -1.0f;
};

struct BankMoveKey {
  uint16_t index = 0;
  float maxSpeed = 0.0f;
  float threshold[3] = {-1.0f, -1.0f, -1.0f};
  float phase[3] = {0.0f, 0.0f, 0.0f};
};

struct BankTableEntry {
  uint16_t a = 0, b = 0, c = 0, d = 0;
  int32_t e = 0, f = 0, g = 0, h = 0;
};

struct BankLink {
  uint16_t alternatives = 1;
  uint16_t firstRecord = 0;
};

struct BankSequence {
  std::string name;
  int32_t kind = 1;
  uint32_t flags = 0;
  uint16_t category = 0;
  std::vector<BankLink> links;
  uint16_t motionIndex = 0;
  BankMotion motion;
  std::vector<BankEvent> events;
  // Kind 1
  std::vector<BankSegment> segments;
  std::vector<BankLayerClip> layerClips;
  std::vector<BankTrack> tracks;
  // Kind 2
  std::vector<BankScriptTrack> scriptTracks;
  std::vector<BankEvent> scriptEvents;
  uint16_t cannedIndex = 0;
  // Kinds 3, 4, 7
  std::vector<uint16_t> members;
  // Kind 5
  std::vector<BankSpeedEntry> speedEntries;
  // Kind 6 (the key count written is keys + 1)
  int32_t groupValues[4] = {0, 0, 0, 0};
  std::vector<BankMoveKey> moveKeys;
  // Kind 8
  int32_t valueA = 0, valueB = 0;
  std::vector<BankTableEntry> tableEntries;
};

struct BankRoot {
  uint16_t sequenceIndex = 0, nextVariant = 0xFFFF, firstVariant = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f, heading = 0.0f;
};

struct BankImage {
  std::vector<BankSequence> sequences;  // in index order (sorted by kind, then category)
  std::vector<BankMotion> motions;
  std::vector<BankRoot> roots;  // empty: each sequence its own variant group, no root offset
  int32_t columns = 0;          // 0: one more than the highest category
  std::vector<int32_t> grid;    // empty: 9 x columns cells computed (the first index of each cell, else N)
  std::vector<uint8_t> skipped;
  std::string pool;  // bytes put in the string pool ahead of the events' texts (terminate texts yourself)
  uint8_t version = 1;
};

std::vector<uint8_t> writeSequenceBank(const BankImage& bank);

// Building blocks for clip playback tests. A canned clip of one segment playing `anim` for lengthTicks
// whose root moves (dx, dz) in a straight line over its whole length (a displacement track, so no
// animation data is needed for root motion); blendOut ticks at its end.
BankSequence bankClip(const std::string& name, int16_t lengthTicks, float dx, float dz, uint8_t blendOut = 0,
                      const std::string& anim = "CLIP");
// An event with float values (contact value, heading windows) or integer values.
BankEvent bankFloatEvent(uint16_t type, uint16_t tick, std::initializer_list<float> values);
BankEvent bankIntEvent(uint16_t type, uint16_t tick, std::initializer_list<uint32_t> values);
// A speed blend over the sequences at the entries' indices.
BankSequence bankSpeedBlend(const std::string& name, std::vector<BankSpeedEntry> entries);
// A move group of the speed blends at the keys' indices (the closing key is added by the writer).
BankSequence bankMoveGroup(const std::string& name, std::vector<BankMoveKey> keys);
// A still clip of a bank cell: its category (the cell's column) and class flags.
BankSequence bankCellClip(const std::string& name, int16_t lengthTicks, uint16_t category = 0, uint32_t flags = 0);
// A contact event (27) at tick: the ball met `distance` ahead of the root at `height`.
BankEvent bankContactEvent(uint16_t tick, uint32_t distance, uint32_t height);
// A group of kind 3 (contact pole), 4 (blended contact) or 7 over the members' indices.
BankSequence bankGroup(const std::string& name, int32_t kind, std::vector<uint16_t> members);
// A motion record that starts a move group at a speed, move-turn and gait phase (a clip's start motion).
BankMotion bankMoveStart(float speed, float moveTurn, float phase);
// The smallest bank a steered body runs on: a walk clip (20 ticks, 20 forward) and a run clip (16 ticks,
// 64 forward), their speed blends, and the walk group "PLAYER_WALK_MG" with the run groups
// "PHASE_MOVEGROUP" and "RUN_LONG".
BankImage bankWalkAndRun();

}  // namespace testkit
