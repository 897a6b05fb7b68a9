// Sequences: the playable animation definitions of a bank, in eight kinds. Every sequence has a flag
// word and a category for the bank's search, links to motion records of the bank, an event list and
// its own motion record; then a body by kind:
//   1 canned          segments, layer clips and root tracks of a timeline
//   2 scripted        value tracks and events of the cut-scene ball, and a canned sequence to play
//   3 contact pole    a group of poles (groups of canned sequences) with contact values and headings
//   4 blended contact a group of canned sequences keyed by their ball-contact tick
//   5 speed blend     canned loops of one gait ordered by speed
//   6 move group      speed blends ordered by direction of travel
//   7 group           a plain list of member sequences
//   8 table           24-byte entries with two header values
// Image of a sequence after its i32 kind (records padded to 4 as in sequence_bank.h):
//   i32 reserved, u32 flags, u16 category, u16 linkCount, u8 eventCount; padded
//   u16 x linkCount alternatives, u16 x linkCount first records, u16 motionIndex; padded
//   its motion record, eventCount events, then the body of its kind.
// Sequences are built in the bank's arena and are read-only afterwards.
#pragma once

#include <cstdint>

#include "animation/pose_handle.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_events.h"

namespace Animation {

class Sequence {
 public:
  virtual ~Sequence() = default;
  virtual MotionTarget* GetMotionTarget() const { return motion.target; }
  virtual int32_t GetKind() const { return 0; }

  uint32_t Handle() const { return static_cast<uint32_t>(bankId) << 16 | index; }
  const char* GetName() const { return "SequenceNameStriped"; }
  SequenceBank* GetBank() const;
  int32_t GetLinkCount() const { return linkCount; }
  int32_t GetLinkAlternativeCount(int32_t i) const { return i >= 0 && i < linkCount ? linkAlternatives[i] : 0; }
  MotionRecord* GetLink(int32_t i, int32_t j) const;
  float GetLinkTime(int32_t i) const;
  MotionRecord* GetMotionRecord() const;
  MotionTarget* GetMotionData() const;
  float GetRootHeading() const;
  void GetRootOffset(float* x, float* y, float* z) const;
  int32_t GetVariantCount() const;
  float GetHeadingTo(const Sequence* other) const;
  void GetOffsetTo(const Sequence* other, float* distance, float* heading) const;
  bool IsFirstVariant() const;
  Sequence* GetFirstVariant() const;
  Sequence* GetVariant(int32_t n) const;
  Sequence* GetTargetSequence() const;
  float GetTargetStartTick() const;

  // The first event of a type, or null.
  const SequenceEvent* FindEvent(int32_t type) const;
  bool FindEvent(int32_t type, const SequenceEvent** out) const {
    *out = FindEvent(type);
    return *out != nullptr;
  }
  bool FindContactEvent(const SequenceEvent** out) const { return FindEvent(27, out); }
  // The n-th (0-based) event of type 28, or null.
  const SequenceEvent* FindNthEvent28(int32_t n) const;

  uint16_t index = 0;
  uint32_t flags = 0;
  uint16_t category = 0;
  uint16_t linkCount = 0;
  uint16_t* linkAlternatives = nullptr;
  uint16_t* linkRecords = nullptr;
  uint16_t motionIndex = 0;
  uint8_t eventCount = 0;
  uint8_t bankId = 0;
  SequenceEvent* events = nullptr;
  MotionRecord motion = {};
};

struct CannedSegment {
  AnimationPair anim;  // the animation and its root track
  char name[32];
  int16_t startTick, inTicks, lengthTicks, animStartTicks;
  uint16_t animEndAndBlend;
  uint8_t blendOutLow;
  uint8_t segmentFlags;
  int16_t headingOffset;  // 1/16384 turn
  int16_t rate;           // animation ticks per sequence tick x 256
  int16_t leadHeading;
  int16_t inHeading;

  int32_t AnimEndTicks() const { return animEndAndBlend & 0xFFF; }
  int32_t BlendOutTicks() const { return (animEndAndBlend >> 12) << 8 | blendOutLow; }
  int32_t Curve() const { return segmentFlags & 0xF; }
  bool Mirrored() const { return (segmentFlags & 0x10) != 0; }
};

struct CannedLayerClip {
  AnimationPair anim;
  char name[32];
  uint8_t part;  // 2, 4 or 8
  uint16_t originTick, fromTick, untilTick;
  float rate;
};

struct CannedTrack {
  uint16_t type;  // 0 root displacement, 1 kept for its readers
  uint16_t a, b, c;  // type 0: start tick, end tick, curve; type 1: a, b
  int32_t value;     // type 1: c
  float dx, dz;      // type 0
};

class CannedSequence : public Sequence {
 public:
  int32_t GetKind() const override { return 1; }
  uint8_t segmentCount = 0, layerClipCount = 0, trackCount = 0;
  CannedSegment* segments = nullptr;
  CannedLayerClip* layerClips = nullptr;
  CannedTrack* tracks = nullptr;
};

struct ScriptTrack {
  uint16_t startTick, endTick;
  float distance, heading, height, spin;
  bool ground;
};

class ScriptedSequence : public Sequence {
 public:
  int32_t GetKind() const override { return 2; }
  // The sequence at cannedIndex when it is canned, else null.
  Sequence* GetCannedSequence() const;
  // The n-th (from 0) track in file order whose start tick lies in [from, to), or null.
  const ScriptTrack* FindTrack(float from, float to, int32_t n) const;
  // The track, or the own event of that type, with the greatest start tick in [from, to) (the first of
  // equal ones), or null.
  const ScriptTrack* FindLatestTrack(float from, float to) const;
  const SequenceEvent* FindLatestEvent(int32_t type, float from, float to) const;
  uint8_t trackCount = 0, ownEventCount = 0;
  uint16_t cannedIndex = 0;
  ScriptTrack* tracks = nullptr;
  SequenceEvent* ownEvents = nullptr;
};

class SequenceGroup : public Sequence {
 public:
  int32_t GetKind() const override { return 7; }
  uint8_t memberCount = 0;
  Sequence** members = nullptr;  // a member not built before the group stays null
};

class ContactPoleSequence : public SequenceGroup {
 public:
  int32_t GetKind() const override { return 3; }
  MotionTarget* GetMotionTarget() const override;
  // The first member's blend curve (0 without one).
  virtual int32_t GetBlendCurve() const;
  float maxPole = -3.4028235e38f;
  float minPole = 3.4028235e38f;
  float lowHeading = 0.5f;
  float highHeading = -0.5f;
};

struct ContactKey {
  int32_t contactTick;
  float x, y, z;
  Sequence* member;
};

class BlendedContactSequence : public SequenceGroup {
 public:
  int32_t GetKind() const override { return 4; }
  ContactKey* keys = nullptr;  // one per member
  uint16_t minTick = 1000;
  uint16_t maxTick = 0;
};

struct SpeedBlendEntry {
  Sequence* sequence;  // canned, or null
  float speed;
  float phaseOffset;
  float cycleTicks;
  float rateScale;
};

class SpeedBlendSequence : public Sequence {
 public:
  int32_t GetKind() const override { return 5; }
  uint8_t entryCount = 0;
  SpeedBlendEntry* entries = nullptr;  // ascending speed
  float travelAngle = 0.0f;            // turns, relative to the facing
};

struct MoveGroupKey {
  Sequence* sequence;  // speed blend, or null
  float speedThreshold[3];
  float keyPhase[3];
  float maxSpeed;
  float travelKey;
};

class MoveGroupSequence : public Sequence {
 public:
  int32_t GetKind() const override { return 6; }
  int32_t groupValues[4] = {};
  uint8_t keyCount = 0;
  MoveGroupKey* keys = nullptr;  // ascending travelKey; the last closes the circle
};

struct SequenceTableEntry {
  uint16_t a, b, c, d;
  int32_t e, f, g, h;
};

class SequenceTable : public Sequence {
 public:
  int32_t GetKind() const override { return 8; }
  int32_t entryCount = 0;
  int32_t valueA = 0, valueB = 0;
  SequenceTableEntry* entries = nullptr;
};

// Builds a sequence of the kind at the reader (just after its kind word) in the arena, or null with
// the reader failed. Sequences already built in the bank (lower indices) are looked up through it.
Sequence* SEQ_build(int32_t kind, BankReader& in, BankArena& arena, uint32_t handle, SequenceBank* bank);

}  // namespace Animation
