/*
 * Turns stored or queued sample data into float samples, one channel per source node.
 * source_create checks the spec and builds the decoder for its format. The shared Process decides
 * how many frames to ask for and what happens at an end or a loop, pulling samples through the
 * virtual Decode and jumping back through Rewind. Streamed sources fetch data from the voice
 * queue, where the slowest channel's cursor decides when a block is released. The ADPCM and speech
 * decoders predict from earlier output, so a loop must restore that history along with the read
 * place.
 */
#include "audio/lib/decoders.h"

#include <cstring>

#include "audio/lib/tagged.h"

namespace snd {

// ---------------------------------------------------------------------------------------------------
// Voice queue

VoiceQueue* queue_create(int capacity, int channels) {
  // One slot of the ring stays empty, so a capacity of 2 is the smallest that can hold a block;
  // the upper bound is what the uint16_t field can store.
  if (capacity < 2 || capacity > 0xFFFF || channels < 1 || channels > 6) return nullptr;
  VoiceQueue* q = static_cast<VoiceQueue*>(SND_alloc(sizeof(VoiceQueue)));
  if (!q) return nullptr;
  // Zeroing also starts base, pushed and all cursors at sequence number 0, which is the empty
  // queue.
  std::memset(q, 0, sizeof(*q));
  q->ring = static_cast<QueueBlock*>(SND_alloc(sizeof(QueueBlock) * capacity));
  if (!q->ring) {
    SND_free(q);
    return nullptr;
  }
  q->capacity = uint16_t(capacity);
  q->channels = uint8_t(channels);
  return q;
}

void queue_destroy(VoiceQueue* q) {
  if (!q) return;
  SND_free(q->ring);
  SND_free(q);
}

int queue_count(const VoiceQueue* q) { return int(q->pushed - q->base); }

// Copies the block entry but not the sample data it points to, so that data must stay valid until
// every channel has passed the block.
bool queue_push(VoiceQueue* q, const QueueBlock& block) {
  if (queue_count(q) >= q->capacity - 1) return false;
  // Sequence numbers keep counting up and only the modulo picks the slot: with capacity 8, block
  // 10 goes to slot 2.
  q->ring[q->pushed % q->capacity] = block;
  ++q->pushed;
  q->framesQueued += block.frames;
  return true;
}

const QueueBlock* queue_peek(const VoiceQueue* q, int channel) {
  if (q->cursor[channel] < q->base) return nullptr;
  if (q->cursor[channel] >= q->pushed) return nullptr;
  return &q->ring[q->cursor[channel] % q->capacity];
}

// Moves one channel on, then releases the blocks that all channels have passed. With cursors 5 and
// 3 and base 3, advancing the second channel to 4 releases block 3 alone.
void queue_advance(VoiceQueue* q, int channel) {
  if (q->cursor[channel] >= q->pushed) return;
  ++q->cursor[channel];
  uint32_t lowest = q->cursor[0];
  for (int c = 1; c < q->channels; ++c)
    if (q->cursor[c] < lowest) lowest = q->cursor[c];
  while (q->base < lowest) {
    // Frames count as played on release, so the total follows the slowest channel and counts each
    // block once, whatever the number of channels.
    q->framesPlayed += q->ring[q->base % q->capacity].frames;
    ++q->base;
  }
}

// ---------------------------------------------------------------------------------------------------
// Common source behaviour: one-shot, looped and streamed hand-out over a family's decoder.

namespace {

class Source : public Node {
 public:
  explicit Source(const SourceSpec& spec) : Node(ORDER_SOURCE), spec_(spec) {}

  // Returns frames when the buffer was filled, padded with silence if the data fell short, 0 when
  // a stream has nothing to give, and -1 once the source has ended.
  int Process(float* out, int frames) override {
    if (done_) return -1;
    int produced = 0;
    switch (spec_.kind) {
      case KIND_ONESHOT: {
        uint32_t left = spec_.length > position_ ? spec_.length - position_ : 0;
        // The comparison is made in 64 bits, so a remainder too large for int is not cast unless
        // it is the smaller value.
        int want = frames < int64_t(left) ? frames : int(left);
        produced = want > 0 ? Decode(out, want) : 0;
        position_ += uint32_t(produced);
        if (produced < frames) {
          std::memset(out + produced, 0, sizeof(float) * (frames - produced));
          // The end shows only when a call comes up short. At 256 frames a call, a length of 1000
          // ends in the fourth call with 232 samples and 24 zeros; a length of 512 ends in the
          // third, which is all silence.
          done_ = true;
        }
        return frames;
      }
      case KIND_LOOPED: {
        uint32_t loopEnd = uint32_t(spec_.loopEnd);
        // One call may cross the loop end several times. With a loop from 100 to 300 and 256
        // frames a call, the second call starts at 256 and takes 44 frames, then a whole loop of
        // 200, then 12 more.
        while (produced < frames) {
          if (position_ >= loopEnd) {
            if (!Rewind()) break;
            position_ = uint32_t(spec_.loopStart);
          }
          if (!loopMarked_ && position_ == uint32_t(spec_.loopStart)) {
            // Set before MarkLoopStart runs, so a copy of the source taken there already carries
            // the flag and does not mark again when it is restored.
            loopMarked_ = true;
            MarkLoopStart();
          }
          // The first pass stops at the loop start, so a source can keep its state there.
          uint32_t stop = loopMarked_ ? loopEnd : uint32_t(spec_.loopStart);
          uint32_t left = stop - position_;
          int want = frames - produced < int64_t(left) ? frames - produced : int(left);
          int got = Decode(out + produced, want);
          produced += got;
          position_ += uint32_t(got);
          // Unlike position_, which jumps back at each loop, this keeps growing; it is what
          // Position reports for a looped source.
          played_ += uint32_t(got);
          if (got < want) break;  // the data ran dry before the loop end
        }
        if (produced < frames) {
          std::memset(out + produced, 0, sizeof(float) * (frames - produced));
          done_ = true;
        }
        return frames;
      }
      case KIND_STREAMED: {
        produced = Decode(out, frames);
        position_ += uint32_t(produced);
        if (produced == 0) return 0;  // nothing queued yet: the voice waits
        if (produced < frames) std::memset(out + produced, 0, sizeof(float) * (frames - produced));
        return frames;
      }
    }
    return -1;
  }

  bool Done() const override { return done_; }
  uint32_t Position() const override { return spec_.kind == KIND_LOOPED ? played_ : position_; }

 protected:
  // Decodes up to frames samples from the current place; fewer when the data runs dry.
  virtual int Decode(float* out, int frames) = 0;
  // Moves back to the loop start; false when that cannot be done.
  virtual bool Rewind() = 0;
  // Called once, when the first pass reaches the loop start.
  virtual void MarkLoopStart() {}

  // For streamed sources: the channel's data of the current block, moving on to the next block when
  // the current one is used up. False when nothing is queued.
  bool StreamData(const uint8_t** p, const uint8_t** end) {
    VoiceQueue* q = spec_.queue;
    if (!q) return false;
    // The block read last is given up only now, when the next one is wanted, because the decoder
    // was still reading its data. Clearing the flag keeps a later call from advancing twice if the
    // queue is empty.
    if (haveBlock_) {
      queue_advance(q, spec_.channel);
      haveBlock_ = false;
    }
    for (;;) {
      const QueueBlock* b = queue_peek(q, spec_.channel);
      if (!b) return false;
      // A block with no frames, or without data for this channel, is passed over; the cursor must
      // still move, or this channel would hold the block in the queue for good.
      if (b->frames == 0 || !b->data[spec_.channel]) {
        queue_advance(q, spec_.channel);
        continue;
      }
      haveBlock_ = true;
      *p = b->data[spec_.channel];
      *end = *p + b->bytes[spec_.channel];
      blockFrames_ = b->frames;
      return true;
    }
  }

  SourceSpec spec_;
  uint32_t position_ = 0;
  uint32_t played_ = 0;
  bool done_ = false;
  bool haveBlock_ = false;
  uint32_t blockFrames_ = 0;
  bool loopMarked_ = false;
};

// ---------------------------------------------------------------------------------------------------
// PCM

class PcmSource : public Source {
 public:
  explicit PcmSource(const SourceSpec& spec) : Source(spec) {
    // Bytes per sample: format 8 is 16-bit little-endian, format 9 signed 8-bit.
    width_ = spec.format == 8 ? 2 : 1;
    p_ = spec.data;
    end_ = spec.data ? spec.data + spec.bytes : nullptr;
  }

 protected:
  int Decode(float* out, int frames) override {
    int produced = 0;
    while (produced < frames) {
      if (blockLeft_ == 0 && spec_.kind == KIND_STREAMED) {
        if (!StreamData(&p_, &end_)) break;
        blockLeft_ = blockFrames_;
      }
      int64_t avail = (end_ - p_) / width_;
      // A streamed block ends at its frame count or at its last byte, whichever comes first.
      if (spec_.kind == KIND_STREAMED && avail > blockLeft_) avail = blockLeft_;
      if (avail <= 0) {
        if (spec_.kind == KIND_STREAMED) {
          // The block has fewer bytes than its frame count needs; dropping the rest of the count
          // makes the next pass fetch a new block.
          blockLeft_ = 0;
          continue;
        }
        break;
      }
      int n = frames - produced < avail ? frames - produced : int(avail);
      if (width_ == 1) {
        // Scaling by 256 brings 8-bit samples to the 16-bit scale: -128 becomes -32768.
        for (int i = 0; i < n; ++i) out[produced + i] = float(int8_t(p_[i])) * 256.0f;
      } else {
        for (int i = 0; i < n; ++i) out[produced + i] = float(int16_t(uint16_t(p_[2 * i] | (p_[2 * i + 1] << 8))));
      }
      p_ += n * width_;
      produced += n;
      if (spec_.kind == KIND_STREAMED) blockLeft_ -= uint32_t(n);
    }
    return produced;
  }

  // PCM has no history, so the read place is all there is to restore; end_ has not moved, since
  // looped data is one piece.
  bool Rewind() override {
    p_ = spec_.data + uint32_t(spec_.loopStart) * width_;
    return true;
  }

 private:
  int width_;
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t blockLeft_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// XA ADPCM

const float kXaK0[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
// The weight of the older sample is stored with its sign, so the decoder adds both terms.
const float kXaK1[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

// d = nibble x 4096 / 2^shift for shifts 0 to 12, exact in float; larger shifts give 0.
struct XaTable {
  float v[16][16];
  XaTable() {
    for (int shift = 0; shift < 16; ++shift)
      for (int n = 0; n < 16; ++n) {
        // Nibbles are two's complement: 15 stands for -1, which at shift 2 gives -1024.
        int s = n >= 8 ? n - 16 : n;
        v[shift][n] = shift <= 12 ? float(s * 4096) / float(1 << shift) : 0.0f;
      }
  }
};
const XaTable kXaTable;

// The cast to int16_t brings back the sign: bytes FF FE give -2.
int be16(const uint8_t* p) { return int16_t(uint16_t((p[0] << 8) | p[1])); }

}  // namespace

int xa_decode_block(const uint8_t* data, uint32_t bytes, float* out, float* s1, float* s2) {
  // A coded block is one head byte and 14 bytes of nibbles, two samples to a byte. On each return
  // of 0 the history is left as it was.
  if (bytes < 15) return 0;
  uint8_t head = data[0];
  if (head == 0xEE) {
    // A raw block is the marker byte, two history values and 28 samples, all 16-bit: 1 + 4 + 56 =
    // 61 bytes.
    if (bytes < 61) return 0;
    for (int i = 0; i < 28; ++i) out[i] = float(be16(data + 5 + 2 * i));
    *s1 = float(be16(data + 1));
    *s2 = float(be16(data + 3));
    return 61;
  }
  // The high half of the head picks the prediction filter, the low half the shift. Head 0x12 means
  // filter 1 and shift 2, so a nibble of 3 after a sample of 1000 gives 3072 + 937.5 = 4009.5.
  int filter = head >> 4;
  if (filter > 3) return 0;
  const float* d = kXaTable.v[head & 15];
  float k0 = kXaK0[filter], k1 = kXaK1[filter];
  float a = *s1, b = *s2;
  for (int i = 0; i < 28; ++i) {
    uint8_t byte = data[1 + i / 2];
    // The high nibble comes first in time.
    int nibble = (i & 1) ? (byte & 15) : (byte >> 4);
    float s = d[nibble] + k0 * a + k1 * b;
    out[i] = s;
    b = a;
    a = s;
  }
  *s1 = a;
  *s2 = b;
  return 15;
}

namespace {

class XaSource : public Source {
 public:
  explicit XaSource(const SourceSpec& spec) : Source(spec) {
    p_ = spec.data;
    end_ = spec.data ? spec.data + spec.bytes : nullptr;
  }

 protected:
  // Blocks always decode whole into buf_, and requests of any size are served from what is left
  // there, so a block can span several calls.
  int Decode(float* out, int frames) override {
    int produced = 0;
    while (produced < frames) {
      if (bufLeft_ > 0) {
        int n = frames - produced < bufLeft_ ? frames - produced : bufLeft_;
        std::memcpy(out + produced, buf_ + (28 - bufLeft_), sizeof(float) * n);
        bufLeft_ -= n;
        produced += n;
        continue;
      }
      if (!NextBlock()) break;
    }
    return produced;
  }

  // Decodes the loop-start block again from the history captured on the first pass. A loop start
  // of 100 lies in block 3, at byte 45 of the data, and 12 of that block's 28 samples remain to be
  // played.
  bool Rewind() override {
    if (!captured_) return false;
    uint32_t start = uint32_t(spec_.loopStart);
    // Multi-channel sources may bring their own loop data; it is read as starting with the block
    // that holds the loop start.
    if (spec_.loopData && spec_.channels > 1) {
      p_ = spec_.loopData;
      end_ = spec_.loopData + spec_.loopBytes;
    } else {
      p_ = spec_.data + (start / 28) * 15;
      end_ = spec_.data + spec_.bytes;
    }
    s1_ = loopS1_;
    s2_ = loopS2_;
    blockIndex_ = start / 28;
    bufLeft_ = 0;
    if (!NextBlock()) return false;
    // NextBlock has just made all 28 samples available; this skips those before the loop start.
    bufLeft_ = 28 - int(start % 28);
    return true;
  }

 private:
  bool NextBlock() {
    if (spec_.kind == KIND_STREAMED && p_ >= end_) {
      if (!StreamData(&p_, &end_)) return false;
      // A one-channel stream's blocks each carry the history they start from.
      if (spec_.channels == 1) {
        if (end_ - p_ < 4) return false;
        // The history is little-endian, newest sample first, and replaces what the previous queue
        // block left behind.
        s1_ = float(int16_t(uint16_t(p_[0] | (p_[1] << 8))));
        s2_ = float(int16_t(uint16_t(p_[2] | (p_[3] << 8))));
        p_ += 4;
      }
    }
    if (!p_ || p_ >= end_) return false;
    // The history has to be taken before the block is decoded, since decoding overwrites it.
    // captured_ keeps later passes from replacing it.
    if (spec_.kind == KIND_LOOPED && !captured_ && blockIndex_ == uint32_t(spec_.loopStart) / 28) {
      captured_ = true;
      loopS1_ = s1_;
      loopS2_ = s2_;
    }
    int used = xa_decode_block(p_, uint32_t(end_ - p_), buf_, &s1_, &s2_);
    if (used == 0) {
      // After a damaged block the place of the next one is unknown, so the rest of this data is
      // dropped; a stream goes on with its next queue block.
      p_ = end_;
      if (spec_.kind == KIND_STREAMED) return NextBlock();
      return false;
    }
    p_ += used;
    ++blockIndex_;
    bufLeft_ = 28;
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  float s1_ = 0, s2_ = 0;
  float buf_[28];
  int bufLeft_ = 0;
  uint32_t blockIndex_ = 0;
  bool captured_ = false;
  float loopS1_ = 0, loopS2_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// Speech codec

const float kReflect[32] = {0.0f,      0.051587f, 0.103175f, 0.154762f, 0.206349f, 0.257937f, 0.309524f,
                            0.361111f, 0.412698f, 0.464286f, 0.515873f, 0.567460f, 0.619048f, 0.670635f,
                            0.698611f, 0.724405f, 0.750198f, 0.775992f, 0.801786f, 0.827579f, 0.853373f,
                            0.879167f, 0.904960f, 0.930754f, 0.951637f, 0.958085f, 0.964534f, 0.970982f,
                            0.977431f, 0.983879f, 0.990327f, 0.996776f};

float reflection(int index) {
  // Entries 32 + k and 32 - k are opposite; entry 0 is 0.
  if (index == 0) return 0.0f;
  // Entry 40 gives 0.412698 and entry 24 gives -0.412698. Entry 0 has no opposite, as it would
  // read past the table, hence the test above.
  return index >= 32 ? kReflect[index - 32] : -kReflect[32 - index];
}

// A frame is four subframes of kSub samples, and the history is three subframes. The pitch lag is
// 8 bits, at most 255, so it never reaches back beyond the history.
constexpr int kFrame = 432;
constexpr int kSub = 108;
constexpr int kHistory = 324;

class SpeechSource : public Source {
 public:
  explicit SpeechSource(const SourceSpec& spec) : Source(spec) {
    p_ = spec.data;
    end_ = spec.data ? spec.data + spec.bytes : nullptr;
    packet_ = spec.channels > 1;
    // Rounded up to whole frames: a length of 1000 needs 3. Process stops at the length, so the
    // surplus of the last frame is not heard.
    framesLeft_ = spec.kind == KIND_STREAMED ? 0xFFFFFFFFu : (spec.length + kFrame - 1) / kFrame;
    std::memset(k_, 0, sizeof(k_));
    std::memset(state_, 0, sizeof(state_));
    std::memset(buf_, 0, sizeof(buf_));
  }
  SpeechSource(const SpeechSource&) = default;
  SpeechSource& operator=(const SpeechSource&) = default;
  // The source owns its loop copy. The default copy and assignment duplicate this pointer, so
  // MarkLoopStart and Rewind have to set it right afterwards, or it would be freed twice or lost.
  ~SpeechSource() override { heap_delete(snap_); }

 protected:
  // Reads the stream header on first use, then hands out decoded frames from out_, of which the
  // last outLeft_ samples are still unplayed.
  int Decode(float* out, int frames) override {
    if (!started_) {
      started_ = true;
      if (!ReadHeader()) return 0;
    }
    int produced = 0;
    while (produced < frames) {
      if (outLeft_ == 0) {
        if (framesLeft_ == 0 || !DecodeFrame()) break;
        --framesLeft_;
        outLeft_ = kFrame;
      }
      int n = frames - produced < outLeft_ ? frames - produced : outLeft_;
      std::memcpy(out + produced, out_ + (kFrame - outLeft_), sizeof(float) * n);
      outLeft_ -= n;
      produced += n;
    }
    return produced;
  }

  // The whole decoder as it stands at the loop start, so a loop costs a copy, not a decode from the
  // start of the data.
  void MarkLoopStart() override {
    // With a loop start of 0 nothing has been decoded yet, so the header must be read here before
    // the state is copied.
    if (!started_) {
      started_ = true;
      if (!ReadHeader()) return;
    }
    // Decode the frame that holds the loop start now, so the copy carries it: a loop shorter than a
    // frame then never decodes that frame again.
    if (outLeft_ == 0 && framesLeft_ > 0 && DecodeFrame()) {
      --framesLeft_;
      outLeft_ = kFrame;
    }
    snap_ = heap_new<SpeechSource>(*this);
    if (snap_) snap_->snap_ = nullptr;
  }

  bool Rewind() override {
    if (snap_) {
      SpeechSource* keep = snap_;
      // The assignment below brings back every field as it was at the loop start; the running
      // count of played samples and the pointer to the copy must outlive it.
      uint32_t played = played_;
      *this = *keep;
      snap_ = keep;
      played_ = played;
      return true;
    }
    // Without room for a copy: restart after the stream header and drop up to the loop start.
    if (!saved_) return false;
    RestoreStart();
    // Decoding from the start rebuilds the history that the loop start depends on. A loop start of
    // 1000 drops 15 pieces of 64 samples and one of 40, on every pass.
    uint32_t drop = uint32_t(spec_.loopStart);
    float scratch[64];
    while (drop > 0) {
      int n = drop < 64 ? int(drop) : 64;
      if (Decode(scratch, n) < n) return false;
      drop -= uint32_t(n);
    }
    return true;
  }

 private:
  // Bit reader: bits leave from the least significant end; each new byte enters above those present.
  bool Fill(int n) {
    // Adds whole bytes until n bits are present. Requests are for 8 bits at most, so the
    // accumulator never holds more than 15.
    while (bits_ < n) {
      if (p_ >= end_) {
        if (spec_.kind != KIND_STREAMED || !StreamData(&p_, &end_)) {
          overrun_ = true;
          return false;
        }
        continue;
      }
      acc_ |= uint64_t(*p_++) << bits_;
      bits_ += 8;
    }
    return true;
  }
  // Takes the next n bits: byte B5 read as two 4-bit fields gives 5, then 11. Past the end of the
  // data it returns 0 and leaves overrun_ set, so callers can read on and test the flag once.
  uint32_t Bits(int n) {
    if (!Fill(n)) {
      acc_ = 0;
      bits_ = 0;
      return 0;
    }
    uint32_t v = uint32_t(acc_ & ((uint64_t(1) << n) - 1));
    acc_ >>= n;
    bits_ -= n;
    return v;
  }
  // Fewer than 8 bits are left over after any read, so this empties the reader and p_ stands at
  // the next unread byte.
  void AlignByte() {
    int drop = bits_ & 7;
    acc_ >>= drop;
    bits_ -= drop;
  }

  bool ReadHeader() {
    reduced_ = Bits(1) != 0;
    // Gives 17 to 32; DecodeFrame compares the first coefficient index with it to choose the
    // excitation code.
    threshold_ = 32 - int(Bits(4));
    // The gains form a geometric series. With both fields 0 it starts 8, 8.32, 8.6528.
    float g = float(Bits(4) + 1) * 8.0f;
    float ratio = 1.04f + float(Bits(6)) * 0.001f;
    for (int i = 0; i < 64; ++i) {
      gain_[i] = g;
      g *= ratio;
    }
    if (overrun_) return false;
    SaveStart();
    return true;
  }

  // The state right after the header, for looping.
  void SaveStart() {
    // The header takes 15 bits, so one bit of its second byte is still in the reader; the
    // accumulator has to be saved with the pointer.
    saved_ = true;
    startP_ = p_;
    startEnd_ = end_;
    startAcc_ = acc_;
    startBits_ = bits_;
  }
  void RestoreStart() {
    p_ = startP_;
    end_ = startEnd_;
    acc_ = startAcc_;
    bits_ = startBits_;
    overrun_ = false;
    // Gains, threshold and mode come from the header and stay valid; only what decoding frames has
    // changed is cleared.
    std::memset(k_, 0, sizeof(k_));
    std::memset(state_, 0, sizeof(state_));
    std::memset(buf_, 0, sizeof(buf_));
    outLeft_ = 0;
    framesLeft_ = (spec_.length + kFrame - 1) / kFrame;
  }

  // One excitation value of the run-length code; *run receives a zero run's length.
  int RunLength(int* run) {
    *run = 0;
    int value = 0;
    bool escape = false, zeroRun = false;
    // Two code tables, chosen by the size of the previous value. In state 0, bits 1 1 0 1 mean 2;
    // in state 1 the same bits mean 3.
    if (rleState_ == 0) {
      if (Bits(1) == 0) {
        value = Bits(1) ? -1 : 0;
      } else if (Bits(1) == 0) {
        value = 1;
      } else {
        int ones = 2;
        for (;;) {
          if (Bits(1) == 0) {
            value = Bits(1) ? ones : -ones;
            break;
          }
          // Seven ones in a row, or six in the other table, leave the plain codes: one more bit
          // selects a zero run or an escape.
          if (++ones == 7) {
            if (Bits(1)) zeroRun = true;
            else escape = true;
            break;
          }
        }
      }
    } else {
      if (Bits(1) == 0) {
        if (Bits(1) == 0) value = 0;
        else value = Bits(1) ? 1 : -1;
      } else if (Bits(1) == 0) {
        value = Bits(1) ? 2 : -2;
      } else {
        int ones = 2;
        for (;;) {
          if (Bits(1) == 0) {
            value = Bits(1) ? ones + 1 : -(ones + 1);
            break;
          }
          if (++ones == 6) {
            if (Bits(1)) zeroRun = true;
            else escape = true;
            break;
          }
        }
      }
    }
    if (zeroRun) {
      *run = int(Bits(6)) + 7;
      // A run covers 7 to 70 values, counting the current one.
      rleState_ = 0;
      return 0;
    }
    if (escape) {
      // Escaped values start at 7 and grow by one for each 1 bit; a 0 ends the count and a last
      // bit gives the sign. Bits 1 1 0 1 mean 9.
      value = 7;
      while (Bits(1) && !overrun_ && value < 4096) ++value;
      if (!Bits(1)) value = -value;
      rleState_ = 1;
      return value;
    }
    int mag = value < 0 ? -value : value;
    rleState_ = mag >= 2 ? 1 : 0;
    return value;
  }

  // Fills every step-th value from start and leaves the others alone. A zero run still open at the
  // end of the subframe is dropped, not carried into the next.
  void Excitation(float* exc, int start, int step, bool rle) {
    int zeros = 0;
    for (int i = start; i < kSub; i += step) {
      if (zeros > 0) {
        exc[i] = 0.0f;
        --zeros;
        continue;
      }
      if (!rle) {
        // The plain code has three values: 0 in one bit, 2 or -2 in two.
        if (Bits(1) == 0) exc[i] = 0.0f;
        else exc[i] = Bits(1) ? 2.0f : -2.0f;
        continue;
      }
      int run;
      int v = RunLength(&run);
      if (run > 0) {
        exc[i] = 0.0f;
        // The current value is the first of the run, so one fewer remains.
        zeros = run - 1;
      } else {
        exc[i] = float(v);
      }
    }
  }

  void RawPacket() {
    // A raw block before a frame puts its samples into the history.
    if (p_ >= end_ || *p_ != 0xEE || bits_ != 0) return;
    if (end_ - p_ < 3) return;
    int n = (p_[1] << 8) | p_[2];
    if (end_ - p_ < 3 + 2 * int64_t(n)) {
      p_ = end_;
      return;
    }
    const uint8_t* s = p_ + 3;
    for (int i = 0; i < n; ++i) {
      // The samples are placed to end right before the coming frame: 100 of them fill entries 224
      // to 323. Of 400, the first 76 are too old to fit and are skipped.
      int at = kHistory - n + i;
      if (at >= 0) buf_[at] = float(be16(s + 2 * i));
    }
    p_ += 3 + 2 * n;
  }

  // Reads the coefficients and four subframes of excitation into buf_ behind the history, then
  // filters them into out_. The order of the Bits calls is the stream's layout and cannot be
  // changed.
  bool DecodeFrame() {
    if (packet_) {
      AlignByte();
      if (bits_ == 0) RawPacket();
    }
    float target[12];
    int first = 0;
    for (int i = 0; i < 4; ++i) {
      int idx = int(Bits(6));
      if (i == 0) first = idx;
      target[i] = reflection(idx);
    }
    // Five bits cover only the middle entries, 16 to 47, so these coefficients stay between
    // -0.750198 and 0.724405.
    for (int i = 4; i < 12; ++i) target[i] = reflection(int(Bits(5)) + 16);
    float step[12];
    for (int i = 0; i < 12; ++i) step[i] = 0.25f * (target[i] - k_[i]);
    // The threshold is at most 32, so a first index of 32 or more always means the plain code.
    bool rle = first < threshold_;
    // The code table starts afresh with each frame but carries over between its subframes.
    rleState_ = 0;
    for (int sf = 0; sf < 4; ++sf) {
      int lag = int(Bits(8));
      float pitchGain = float(Bits(4)) / 15.0f;
      float fixedGain = gain_[Bits(6)];
      float exc[kSub];
      std::memset(exc, 0, sizeof(exc));
      if (reduced_) {
        int phase = int(Bits(1));
        bool zero = Bits(1) != 0;
        Excitation(exc, phase, 2, rle);
        if (!zero) {
          // Five zeros on each side let the filter reach beyond both ends of the subframe.
          float pad[kSub + 10];
          std::memset(pad, 0, sizeof(pad));
          std::memcpy(pad + 5, exc, sizeof(exc));
          // Fills the places between coded values from their neighbours 1, 3 and 5 away. A lone 2
          // puts 1.1947718 on each side of itself.
          for (int i = 1 - phase; i < kSub; i += 2) {
            float* x = pad + 5 + i;
            exc[i] = 0.5973859f * (x[-1] + x[1]) - 0.1145916f * (x[-3] + x[3]) + 0.0180327f * (x[-5] + x[5]);
          }
          fixedGain *= 0.5f;
        }
      } else {
        Excitation(exc, 0, 1, rle);
      }
      float* cur = buf_ + kHistory + sf * kSub;
      // Adds the excitation to a scaled repeat of the signal lag samples earlier. A lag from 1 to
      // 107 also reads samples written earlier in this loop, so the order must stay ascending.
      for (int i = 0; i < kSub; ++i) cur[i] = fixedGain * exc[i] + pitchGain * cur[i - lag];
    }
    // Tested before synthesis, so a frame with missing bits does not reach out_ or the filter
    // state.
    if (overrun_) return false;
    // Synthesis: the coefficients move a quarter of the way to their targets before each of the first
    // three groups of 12 samples and once more before the rest.
    const float* e = buf_ + kHistory;
    int at = 0;
    for (int g = 0; g < 4; ++g) {
      for (int i = 0; i < 12; ++i) k_[i] += step[i];
      if (g == 3) {
        // Sets the exact targets, so rounding in the four steps does not build up from frame to
        // frame.
        for (int i = 0; i < 12; ++i) k_[i] = target[i];
      }
      float a[12];
      StepUp(a);
      int count = g < 3 ? 12 : kFrame - 36;
      Synthesize(a, e + at, out_ + at, count);
      at += count;
    }
    // The last 324 samples of the frame become the history for the next one.
    std::memmove(buf_, buf_ + kFrame, sizeof(float) * kHistory);
    return true;
  }

  // Reflection coefficients to direct-form prediction coefficients.
  void StepUp(float* a) const {
    // Each order rebuilds all lower coefficients from their old values, so those need a copy. With
    // k_ starting 0.5 and 0.2, the second order gives 0.4 and 0.2.
    float prev[12];
    for (int m = 0; m < 12; ++m) {
      for (int i = 0; i < m; ++i) prev[i] = a[i];
      a[m] = k_[m];
      for (int i = 0; i < m; ++i) a[i] = prev[i] - k_[m] * prev[m - 1 - i];
    }
  }

  // y[n] = e[n] + sum a[j] y[n - 1 - j]; the last 12 outputs carry across calls.
  void Synthesize(const float* a, const float* e, float* y, int count) {
    for (int n = 0; n < count; ++n) {
      float v = e[n];
      for (int j = 0; j < 12; ++j) v += a[j] * state_[j];
      // Newest first; shifting from the top down keeps a value from being overwritten before it is
      // moved.
      for (int j = 11; j > 0; --j) state_[j] = state_[j - 1];
      state_[0] = v;
      y[n] = v;
    }
  }

  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t acc_ = 0;
  int bits_ = 0;
  bool overrun_ = false;
  bool started_ = false;
  bool packet_;
  bool reduced_ = false;
  int threshold_ = 32;
  int rleState_ = 0;
  float gain_[64];
  float k_[12];
  float state_[12];
  // Excitation including the pitch part, history first; these are not output samples, which go to
  // out_.
  float buf_[kHistory + kFrame];
  float out_[kFrame];
  int outLeft_ = 0;
  uint32_t framesLeft_;
  bool saved_ = false;
  const uint8_t* startP_ = nullptr;
  const uint8_t* startEnd_ = nullptr;
  uint64_t startAcc_ = 0;
  int startBits_ = 0;
  SpeechSource* snap_ = nullptr;
};

// Formats without a decoder: silence that ends at once.
class SilentSource : public Node {
 public:
  SilentSource() : Node(ORDER_SOURCE) {}
  // Leaves the buffer untouched and reports the end on the first call.
  int Process(float*, int) override { return -1; }
  bool Done() const override { return true; }
  uint32_t Position() const override { return 0; }
};

}  // namespace

int source_check(const SourceSpec& s) {
  // A stream has no data yet when it is created, so the queue is all that can be checked.
  if (s.kind == KIND_STREAMED) return s.queue ? 0 : SND_ERR_HANDLE;
  if (s.kind == KIND_LOOPED) {
    if (s.loopStart < 0 || s.loopEnd <= s.loopStart || uint32_t(s.loopEnd) > s.length) return SND_ERR_HANDLE;
  }
  // Held in 64 bits, because twice the largest length would overflow 32.
  uint64_t need;
  switch (s.format) {
    case 8: need = uint64_t(s.length) * 2; break;
    case 9: need = s.length; break;
    // Whole blocks are needed: 29 frames take 2 blocks, 30 bytes.
    case 10: need = (uint64_t(s.length) + 27) / 28 * 15; break;
    case 4:
    case 22: need = s.length ? 2 : 0; break;  // variable rate: the bit reader is bounded instead
    case 16:
    case 23: return 0;
    default: return SND_ERR_HANDLE;
  }
  if (need > 0 && !s.data) return SND_ERR_HANDLE;
  return need <= s.bytes ? 0 : SND_ERR_HANDLE;
}

Node* source_create(const SourceSpec& spec, int* error) {
  *error = source_check(spec);
  if (*error) return nullptr;
  Node* node = nullptr;
  switch (spec.format) {
    case 8:
    case 9: node = heap_new<PcmSource>(spec); break;
    case 10: node = heap_new<XaSource>(spec); break;
    case 4:
    case 22: node = heap_new<SpeechSource>(spec); break;
    default: node = heap_new<SilentSource>(); break;
  }
  // The spec has passed its check by now, so a null node can only mean that the heap had no room.
  if (!node) *error = SND_ERR_MEMORY;
  return node;
}

}  // namespace snd
