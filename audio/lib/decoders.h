// Sources: the nodes at the end of every voice channel's chain that turn stored sample data into float
// samples on the 16-bit scale. PCM (formats 8 and 9), 4-bit ADPCM with the CD-ROM XA prediction filters
// (format 10) and the linear-prediction speech codec (formats 4 and 22), each as a one-shot, looped or
// streamed source. Formats 16 and 23 have no decoder and play silence that ends at once.
#pragma once

#include <cstdint>

#include "audio/lib/node.h"

namespace snd {

enum SourceKind { KIND_ONESHOT, KIND_LOOPED, KIND_STREAMED };

// One block of a streamed voice's queue: per channel a data pointer and its byte count.
struct QueueBlock {
  uint32_t frames;
  int32_t request;
  bool first;
  const uint8_t* data[6];
  uint32_t bytes[6];
};

// The ring of blocks a streamed voice plays; every channel walks it at its own pace and a block is
// released once every channel has passed it.
struct VoiceQueue {
  QueueBlock* ring;
  uint16_t capacity;
  uint8_t channels;
  uint32_t base;        // sequence number of the oldest block held
  uint32_t pushed;      // sequence number of the next block pushed
  uint32_t cursor[6];   // sequence number of each channel's current block
  uint64_t framesQueued;
  uint64_t framesPlayed;
};

// A queue in the library heap; null when it does not fit.
VoiceQueue* queue_create(int capacity, int channels);
void queue_destroy(VoiceQueue* queue);
// False when the ring is full (entries >= capacity - 1).
bool queue_push(VoiceQueue* queue, const QueueBlock& block);
int queue_count(const VoiceQueue* queue);
const QueueBlock* queue_peek(const VoiceQueue* queue, int channel);
void queue_advance(VoiceQueue* queue, int channel);

struct SourceSpec {
  int format;
  SourceKind kind;
  int channel;    // which channel of the region this source plays
  int channels;   // channels of the region (multi-channel speech uses packet mode)
  const uint8_t* data;  // the channel's data and the bytes available from there
  uint32_t bytes;
  uint32_t length;      // frames
  int32_t loopStart;
  int32_t loopEnd;
  const uint8_t* loopData;  // per-channel loop-restart data of multi-channel looped sources
  uint32_t loopBytes;
  VoiceQueue* queue;        // streamed sources
  bool useSimd;
};

// Checks a sample's declared length and loop against the data it was given; SND_ERR_HANDLE when the
// data is too short for the declared length or the loop lies outside the sample.
int source_check(const SourceSpec& spec);
// Creates the source node; null with *error set (SND_ERR_HANDLE for bad data, SND_ERR_MEMORY).
Node* source_create(const SourceSpec& spec, int* error);

// The XA block decoder on its own: decodes one 15-byte block (or a 61-byte raw block starting with
// 0xEE) into 28 samples, updating the history. Returns the bytes used, 0 when the block is damaged or
// does not fit.
int xa_decode_block(const uint8_t* data, uint32_t bytes, float* out, float* s1, float* s2);

}  // namespace snd
