// Replay state records. A replay keeps no poses: for every body and recorded frame it keeps a compact
// record of what the body's channel was playing, and rebuilds the pose from two neighbouring records
// and a fraction between them. Records are 32-bit little-endian words; the first word of an
// instance's record is its sequence's handle, and the handle's kind gives the record's size:
//   kind 1, canned           16 bytes: handle, mirror (0/1), time, start heading
//   kind 3, contact pole     20 bytes: handle, mirror, time, start heading, contact value
//   kind 4, blended contact  20 bytes: handle, time, start heading, contact tick (i32), mirror
//   kind 6, move group       20 bytes: handle, speed, phase, heading, shown direction
//   channel                  8 + n bytes: -1, n (bytes from n itself up to the last word), the current
//                            instance's record, then during a cross-fade the previous instance's record
//                            and the current weight (f32) and curve (i32, the last word); otherwise -2
//                            as the last word
// A record whose first word is -2 is no instance. A body's frame is its channel's three prefix values
// (head yaw, head pitch, lean) followed by the channel's record.
//
// Records come back from replay memory: every reader checks sizes and handles against the bytes it
// was given and refuses (false, or nothing sampled) a record that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/pose_handle.h"
#include "animation/pose_math.h"

namespace Animation {

class CannedSequence;
class MoveGroupSequence;
class Sequence;

constexpr int32_t kStateChannel = -1;
constexpr int32_t kStateNone = -2;
// Channels nested deeper than this are not sampled.
constexpr int32_t kMaxStateNesting = 4;

// A record and the bytes it may use (its own and whatever follows it in the frame).
struct StateRecord {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int32_t Word(size_t i) const;
  float Float(size_t i) const;
  bool Has(size_t words) const { return data != nullptr && size >= 4 * words; }
};

struct ChannelStateView {
  int32_t count = 0;         // instance records read (0-2)
  StateRecord records[2];    // current, then previous; a nested channel's record begins with -1
  float weight = 1.0f;       // of the current instance
  int32_t curve = 0;
};

// Writers: each appends at *cursor (advancing it) and adds its bytes to *byteCount.
void STATE_writeWord(uint8_t** cursor, int32_t* byteCount, uint32_t word);
void STATE_writeFloat(uint8_t** cursor, int32_t* byteCount, float value);
void STATE_writeCanned(uint8_t** cursor, int32_t* byteCount, const Sequence* clip, bool mirror, float time,
                       float heading);
void STATE_writeContactPole(uint8_t** cursor, int32_t* byteCount, const Sequence* sequence, bool mirror, float time,
                            float heading, float contactValue);
void STATE_writeBlendedContact(uint8_t** cursor, int32_t* byteCount, const Sequence* sequence, float time,
                               float heading, int32_t contactTick, bool mirror);
void STATE_writeMoveGroup(uint8_t** cursor, int32_t* byteCount, const Sequence* moveGroup, float speed, float phase,
                          float heading, float shownDirection);

// Bytes of the record at r (0 when it does not fit or names no known sequence).
size_t STATE_recordSize(const StateRecord& r);
// Reads a channel record; false when it is not one or does not fit.
bool STATE_parseChannel(ChannelStateView* view, const StateRecord& r);
// Whether two records are the same motion (so that they may be interpolated).
bool STATE_recordsMatch(const StateRecord& a, const StateRecord& b);
void STATE_blendRecords(PoseHandle* poseHandle, const StateRecord& a, const StateRecord& b, float fraction,
                        ActorAnimHandleList* handleCache, int32_t flags);
void STATE_sampleRecord(PoseHandle* poseHandle, const StateRecord& r, ActorAnimHandleList* handleCache, int32_t flags);
void STATE_sampleChannelPair(PoseHandle* poseHandle, const ChannelStateView& a, const ChannelStateView* b,
                             float fraction, ActorAnimHandleList* handleCache, int32_t flags);
// Rebuilds a body's pose from frame A, or from A and B at fraction (B may be null). False when frame A
// is not a frame.
bool STATE_replaySample(Pose* outPose, uint32_t skeleton, const StateRecord& frameA, const StateRecord* frameB,
                        float fraction, ActorAnimHandleList* handleCache, void* animContext, bool allParts,
                        float tolerance);

}  // namespace Animation
