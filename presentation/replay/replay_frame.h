// The recorded state of one replay tick, its packed form and the delta code between two packed
// states. The byte layouts are those of saved highlights and replays (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t REPLAY_ACTORS = 23;        // 11 + 11 players and the referee
constexpr int32_t REPLAY_STATE_BYTES = 148;  // one actor's animation state record, zero-padded
constexpr int32_t REPLAY_PACKED_WORDS = 900;
constexpr int32_t REPLAY_MAX_RING_FRAME = 4163;  // the largest delta-coded step

struct ReplayFrame {
  int32_t tick;
  // bits 0-3 side-0 players, 4-7 side-1 players, 8-11 and 12-15 the ball's state values, 16-31 the
  // holder: bits 0-5 his index value, bit 6 a player holds the ball, bit 9 he is on side 0.
  uint32_t flags;
  uint8_t actorStates[REPLAY_ACTORS][REPLAY_STATE_BYTES];
  float actorPositions[REPLAY_ACTORS][3];
  float ballPosition[3];
  float ballRotation[4];  // x, y, z, w
  float cameraView[12];
  uint8_t cut;
  uint8_t unused[3];
  uint8_t netState[32];
};
static_assert(sizeof(ReplayFrame) == 3800);
static_assert(offsetof(ReplayFrame, actorPositions) == 3412 && offsetof(ReplayFrame, cameraView) == 3716 &&
              offsetof(ReplayFrame, netState) == 3768);

struct PackedFrame {
  uint32_t words[REPLAY_PACKED_WORDS];
};

// Packs the parts of a frame that the ring keeps. Positions keep a quarter unit and heights and
// rotations 1/30000; values outside the 16-bit range saturate rather than wrap.
void REPLAY_packFrame(const ReplayFrame& frame, PackedFrame* packed);
// Rebuilds a frame from its packed form; the camera view and the cut byte are left as they are.
void REPLAY_unpackFrame(const PackedFrame& packed, ReplayFrame* frame);
// The 16-bit value a float is packed to at a scale (truncated towards zero, saturated).
int16_t REPLAY_packValue(float value, float scale);

// Writes the delta from older to newer as one ring frame at out (room for REPLAY_MAX_RING_FRAME
// bytes); answers its size T.
int32_t REPLAY_encodeDelta(const PackedFrame& older, const PackedFrame& newer, uint8_t* out);
// Applies a ring frame of size bytes to words, forwards (older to newer) or backwards. False, with
// words partly changed, when the frame's sizes or codes run outside it or do not end at word 899.
bool REPLAY_decodeDelta(const uint8_t* frame, int32_t size, PackedFrame* words, bool forwards);
// The symbol a word change is coded with (0 for no change), for tests and tools.
int32_t REPLAY_symbolFor(uint32_t delta);
