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
  // The n-th (0-based) ball-contact event (type 27) at or after the time, or null.
  const SequenceEvent* FindNthEvent27From(float time, int32_t n) const;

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

class CannedSequence;

// The last few root samples one playing clip asked for. A clip's heading and root offset at a time never
// change while it plays, and each step of an instance asks again for the times the step before it asked
// (its start is the last step's end): the answers are kept rather than walked through the segments again.
// A sample is the same float the clip gives, whether kept or not.
class RootSampleMemo {
 public:
  float HeadingAt(const CannedSequence& clip, float t, bool mirror);
  void RootOffsetAt(const CannedSequence& clip, float t, bool mirror, float* x, float* z);

  // The walk of the clip's segments (root offset and heading, as GetRootOffsetAt sums them) over every
  // segment before `upTo` played whole. The walk is the same whatever the time once those segments are
  // behind it, so it is kept for the segment the clip is in.
  struct Walk {
    float ox = 0.0f, oz = 0.0f, h = 0.0f;
  };
  const Walk& WholeSegments(const CannedSequence& clip, int32_t upTo, bool mirror);

  // A segment's root facing and root position at an animation time, as RootHeading and RootPosition
  // give them: the walk and the heading read a segment's start of play every tick and its end twice a
  // tick, so the last few are kept, keyed by the root track, the mirror flag and the time's bits, for as
  // long as the pose driver and the linked images stay.
  float SegmentFacing(const CannedSegment& g, bool mirror, float time);
  void SegmentPosition(const CannedSegment& g, bool mirror, float time, float* x, float* z);

  // The sum GetTrackOffset adds up over the clip's first `count` tracks, each of them done by `from` (or
  // never to start) and so weighing at every time from `from` on what it weighs there: a clip playing on
  // adds only the tracks after them.
  struct TrackSum {
    const CannedSequence* clip = nullptr;
    int32_t count = 0;
    bool any = false;  // a displacement track among them
    float from = 0.0f;
    float sx = 0.0f, sz = 0.0f;
  };
  TrackSum& Tracks() { return m_tracks; }

 private:
  int32_t m_walkUpTo = -1;
  bool m_walkMirror = false;
  Walk m_walk;
  // Each sample is keyed by its time's bits and the mirror flag.
  struct Heading {
    uint32_t t;
    bool mirror;
    float h;
  };
  struct Offset {
    uint32_t t;
    bool mirror;
    float x, z;
  };
  Heading m_headings[4] = {};
  Offset m_offsets[2] = {};
  uint8_t m_headingCount = 0, m_headingNext = 0, m_offsetCount = 0, m_offsetNext = 0;
  struct RootSample {
    const void* root;
    uint32_t t;
    bool mirror;
    float a, b;  // the facing, or the position's x and z
    uint32_t used;  // m_clock when last asked for
  };
  // True when the kept root samples still hold (same driver, same linked images); else they are dropped.
  bool RootSamplesHold();
  // Where a new sample goes: a free place, else the one asked for longest ago. The segment's start of
  // play is asked for every tick and its end once a tick, new every tick: taking places in turn would
  // drop the start as often as the end.
  RootSample* Vacant(RootSample* samples, uint8_t* count, uint8_t capacity);
  static constexpr uint8_t kFacings = 4, kPositions = 2;
  const void* m_rootDriver = nullptr;
  uint32_t m_rootGeneration = 0;
  uint32_t m_clock = 0;
  RootSample m_facings[kFacings] = {};
  RootSample m_positions[kPositions] = {};
  uint8_t m_facingCount = 0, m_positionCount = 0;
  TrackSum m_tracks;
};

// A canned clip's timeline (canned_sequence.cpp): segments laid end to end in sequence ticks, each
// read at animation time = ticks x rate / 256, with cross-fades, heading turns and root tracks.
class CannedSequence : public Sequence {
 public:
  int32_t GetKind() const override { return 1; }
  // End of the last segment; the playable end stops short of it by the last segment's blend-out.
  float SequenceEnd() const;
  float GetEndTime() const;
  int32_t BlendOutTicks() const;
  // The last segment whose in-point is at or before t (0 when none).
  int32_t SegmentAt(float t) const;
  float GetHeadingAt(float t, bool mirror) const;
  // The same, the segments played whole before t's read through a playing instance's memo.
  float GetHeadingAt(float t, bool mirror, RootSampleMemo* memo) const;
  float GetHeadingChange(float t0, float t1, bool mirror) const { return GetHeadingChange(t0, t1, mirror, nullptr); }
  // The same, its samples read through a playing instance's memo when it has one.
  float GetHeadingChange(float t0, float t1, bool mirror, RootSampleMemo* memo) const;
  void GetRootOffsetAt(float t, bool mirror, float* x, float* y, float* z) const;
  void GetRootOffsetAt(float t, bool mirror, float* x, float* y, float* z, RootSampleMemo* memo) const;
  // Root travel from t0 to t1, its direction measured in the frame the body faces at tRef.
  void GetDisplacement(float t0, float t1, float tRef, bool mirror, float* distance, float* direction) const {
    GetDisplacement(t0, t1, tRef, mirror, distance, direction, nullptr);
  }
  void GetDisplacement(float t0, float t1, float tRef, bool mirror, float* distance, float* direction,
                       RootSampleMemo* memo) const;
  // False when the clip has no displacement track (dx, dz are then untouched).
  bool GetTrackOffset(float t, bool mirror, float tFrom, float* dx, float* dz) const {
    return GetTrackOffset(t, mirror, tFrom, dx, dz, nullptr);
  }
  // The same, the tracks done by t summed through a playing instance's memo (without tFrom only).
  bool GetTrackOffset(float t, bool mirror, float tFrom, float* dx, float* dz, RootSampleMemo* memo) const;
  // Whether the displacement tracks start in order, each with finite offsets and a curve that weighs 0
  // before it starts: then no track from the first one not yet started on adds anything but a zero, and
  // GetTrackOffset stops there (a clip's tracks run one after another, most of them ahead of the time
  // asked). Worked out when the clip is read; false leaves every track walked.
  bool TracksStopAtTheFirstToCome() const;
  void Sample(float startHeading, bool mirror, float t, PoseHandle* poseHandle, ActorAnimHandleList* handleCache,
              bool withLayers) const;
  // Fills the segments' lead and in headings from their root animations (after loading).
  void DeriveHeadings();
  // Segment g's step of the root walk at time t (isCurrent: the segment t lies in).
  void WalkSegment(int32_t g, float t, bool isCurrent, bool mirror, RootSampleMemo::Walk* w,
                   RootSampleMemo* memo = nullptr) const;
  // Whether every segment before f is played whole at t (its span then does not depend on t).
  bool WholeBefore(int32_t f, float t) const;

  uint8_t segmentCount = 0, layerClipCount = 0, trackCount = 0;
  bool tracksInOrder = false;  // TracksStopAtTheFirstToCome() of the tracks as read
  CannedSegment* segments = nullptr;
  CannedLayerClip* layerClips = nullptr;
  CannedTrack* tracks = nullptr;

 private:
  // The whole clip's turn (GetHeadingChange from 0 to its end, without a memo), one for each mirror flag:
  // the choice of a move among a group's members asks it of every member, many times a match. Kept while
  // the pose driver, the linked images and the end heading stay what it was worked out under.
  struct WholeTurn {
    const void* driver = nullptr;
    uint32_t generation = 0;
    uint32_t endHeadingBits = 0;
    bool valid = false;
    float turn = 0.0f;
  };
  mutable WholeTurn m_wholeTurn[2];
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

// A pole: canned variants of one move, each with a contact value (event 42) and a heading window
// (event 21, else 20). A top-level contact-pole sequence groups poles. Queries in contact.cpp.
class ContactPoleSequence : public SequenceGroup {
 public:
  int32_t GetKind() const override { return 3; }
  MotionTarget* GetMotionTarget() const override;
  // The first member's blend curve (0 without one).
  virtual int32_t GetBlendCurve() const;

  // Pole queries. The two members whose contact values bracket value (both the same member on an
  // exact match), and how far value lies from lower to upper.
  void FindBracket(float value, Sequence** lower, Sequence** upper, float* fraction) const;
  Sequence* NearestMember(float value) const;
  void Sample(float value, float startHeading, bool mirror, float t, PoseHandle* poseHandle,
              ActorAnimHandleList* handleCache, int32_t flags) const;
  float GetHeadingChange(float value, float t0, float t1, bool mirror) const;
  void GetRootOffsetAt(float value, float t, bool mirror, float* x, float* y, float* z) const;
  void GetDisplacement(float value, float t0, float t1, float tRef, bool mirror, float* distance,
                       float* direction) const;
  // The first member answers for the pole's timing.
  const CannedSequence* Reference() const;
  float GetEndTime() const;

  // Top-level queries (the members are poles).
  ContactPoleSequence* FindPole(float value, float heading, bool* ok) const;
  Sequence* FindPoleMember(float value, float heading, bool* ok) const;
  float GetMinLowHeading() const;
  float GetMaxHighHeading() const;
  float GetMaxPole() const;
  float GetMinPole() const;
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

// Canned variants of one move keyed by their ball-contact tick; played time-warped so that the two
// variants around a wanted tick touch the ball together at it. Queries in contact.cpp.
class BlendedContactSequence : public SequenceGroup {
 public:
  int32_t GetKind() const override { return 4; }
  void GetTickRange(int32_t* min, int32_t* max) const;
  bool FindKeys(int32_t tick, const ContactKey** lower, const ContactKey** upper) const;
  // The fraction towards the upper member (0 and members untouched without a bracket).
  float GetBlend(int32_t tick, Sequence** lowerMember, Sequence** upperMember) const;
  bool SampleContactPoint(int32_t tick, float* x, float* y, float* z) const;
  Sequence* GetNearestMember(int32_t tick) const;
  float GetHeadingChange(int32_t tick, float t0, float t1, bool mirror) const;
  void GetRootOffsetAt(int32_t tick, float t, bool mirror, float* x, float* y, float* z) const;
  void GetDisplacement(int32_t tick, float t0, float t1, float tRef, bool mirror, float* distance,
                       float* direction) const;
  void Sample(int32_t tick, float startHeading, bool mirror, float t, PoseHandle* poseHandle,
              ActorAnimHandleList* handleCache, int32_t flags) const;
  // The first member's move-group follow-on, for handing over into locomotion after the touch.
  float GetTargetStartSpeed() const;
  float GetTargetPhase() const;
  float GetTargetHeadingOffset() const;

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

// Loops of one gait at several speeds (move_group.cpp). The working fields belong to the last query:
// every query selects its bracket anew before reading them.
class SpeedBlendSequence : public Sequence {
 public:
  int32_t GetKind() const override { return 5; }
  void SelectBracket(float speed);
  float GetCycleTicks(float speed);
  float GetMinSpeed() const;
  float GetMaxSpeed() const;
  void Sample(PoseHandle* poseHandle, float phase, ActorAnimHandleList* handleCache, int32_t flags);

  uint8_t entryCount = 0;
  SpeedBlendEntry* entries = nullptr;  // ascending speed
  float travelAngle = 0.0f;            // turns, relative to the facing
  float cycleRate = 0.0f;              // cycles per tick at the selected speed
  float weight = 0.0f;                 // towards the upper entry
  int32_t lower = 0, upper = 0;
  // The speed (and entries) the bracket above was last selected for.
  uint32_t bracketSpeedBits = 0;
  const SpeedBlendEntry* bracketEntries = nullptr;
  uint8_t bracketEntryCount = 0;
  bool bracketValid = false;
};

struct MoveGroupKey {
  Sequence* sequence;  // speed blend, or null
  float speedThreshold[3];
  float keyPhase[3];
  float maxSpeed;
  float travelKey;
  // The speed blend's lowest speed and the key's cap below its top (SpeedLimits, once the keys are in place).
  float minSpeedLimit;
  float maxSpeedLimit;
};

// Speed blends ordered by direction of travel (move_group.cpp). Working fields as for speed blends.
class MoveGroupSequence : public Sequence {
 public:
  static constexpr int32_t kPhaseTableSize = 128;
  int32_t GetKind() const override { return 6; }
  // The bracket of keys an angle falls in and its weight, then the keys' phase offsets at currentSpeed.
  void SelectKeys(float angle);
  // The bracket and weight alone: the speed limits and cycle lengths do not need the phase offsets.
  void SelectBracket(float angle);
  // The selected bracket's speed limits, kept with it.
  void SelectLimits();
  float GetMinSpeed(float angle);
  float GetMaxSpeed(float angle);
  // speed kept between GetMinSpeed(angle) and GetMaxSpeed(angle), the bracket selected once for both.
  float ClampSpeed(float angle, float speed);
  float GetCycleTicks(float angle, float speed);
  float GetCycleRate(float angle, float speed);
  // The phase a cycle gains while the speed goes from a to b, read from the phase table.
  float GetPhaseShift(float speedA, float speedB);
  void SampleAt(float rootHeading, PoseHandle* poseHandle, float speed, float phase, float angle,
                ActorAnimHandleList* handleCache, int32_t flags);
  // Each key's speed limits, worked out once the keys are in place (every bracket selected blends them).
  void TakeKeyLimits();
  // Built once the keys and their limits are in place.
  void BuildPhaseTable();
  float PhaseTableAt(float speed) const;

  int32_t groupValues[4] = {};
  uint8_t keyCount = 0;
  MoveGroupKey* keys = nullptr;  // ascending travelKey; the last closes the circle
  float samplePhase = 0.0f;
  float currentSpeed = 0.0f;
  float phaseOffsetLower = 0.0f, phaseOffsetUpper = 0.0f;
  float weight = 0.0f;
  int32_t lower = 0, upper = 1;
  // The angle (and keys) the bracket above was last selected for, and its speed limits.
  uint32_t selectedAngleBits = 0;
  float selectedMinSpeed = 0.0f, selectedMaxSpeed = 1.0f;  // taken when first asked for
  bool limitsValid = false;
  // The speed the phase offsets above were taken at, for the bracket above.
  uint32_t phaseSpeedBits = 0;
  bool phaseValid = false;
  const MoveGroupKey* selectedKeys = nullptr;
  uint8_t selectedKeyCount = 0;
  bool selectionValid = false;
  float speedStep = 0.4f;
  int32_t phaseCount = 0;
  float phaseTable[kPhaseTableSize] = {};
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

// Travel between two root offsets (x, z): its length, and its direction in turns measured in a frame
// turned by ref.
void SEQ_displacement(float x0, float z0, float x1, float z1, float ref, float* distance, float* direction);

// Builds a sequence of the kind at the reader (just after its kind word) in the arena, or null with
// the reader failed. Sequences already built in the bank (lower indices) are looked up through it.
Sequence* SEQ_build(int32_t kind, BankReader& in, BankArena& arena, uint32_t handle, SequenceBank* bank);

}  // namespace Animation
