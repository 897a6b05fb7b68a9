// The mixer: control ticks interleaved with blocks of at most 256 frames; every voice channel's chain
// is pulled into a scratch buffer and added with its gains into per-output float buffers, which are
// converted to saturated 16-bit samples and interleaved in the output's slot order.
#include <cstring>

#include "audio/lib/snd_internal.h"

namespace snd {

namespace {

// Capacity in frames of each mix buffer. The resampler's input area is sized for the highest step
// mixer_setstep allows, four input samples per output: 256 * 4 = 1024 new samples, plus the 4 kept
// from the previous block, fit in its 1032 floats.
constexpr int kBlock = 256;
constexpr int kResampleIn = kBlock * 4 + 8;

// sin and cos as polynomial series after reducing the angle below 2 pi, so the pan table is the same
// on every build.
double reduce(double x) {
  const double twoPi = 6.283185307179586;
  while (x >= twoPi) x -= twoPi;
  while (x < 0) x += twoPi;
  return x;
}
double series_sin(double x) {
  x = reduce(x);
  double term = x, sum = x;
  // Each term comes from the one before it, so no powers or factorials are computed. Reducing x
  // below 2 pi first is what lets 19 further terms be enough.
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}
double series_cos(double x) {
  x = reduce(x);
  double term = 1, sum = 1;
  for (int n = 1; n < 20; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}
// Adding 0.5 before the cast rounds to nearest: a gain of 0.7071 gives 180.3 + 0.5, stored as 180.
// The clamp keeps a result just outside 0..1 from wrapping when the caller narrows it to a byte.
int round255(double g) {
  int v = int(g * 255.0 + 0.5);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Input area shared by the resamplers of different voices. That works because chains are pulled
// one after another and mixer_setstep puts at most one resampler in a chain; what must survive
// between blocks is in hist_ and frac_.
float* g_resampleIn = nullptr;

// ---------------------------------------------------------------------------------------------------

class Resampler : public Node {
 public:
  Resampler() : Node(ORDER_RESAMPLER) {}
  // Input samples advanced per output sample, in 16.16 fixed point: 65536 is unchanged speed,
  // 32768 half speed.
  uint32_t step = 65536;
  bool cubic = false;

  int Process(float* out, int frames) override {
    // The direct path is open only until the first interpolated block. After that hist_ holds
    // samples already taken from the source, and bypassing them at step 65536 would drop them and
    // cause a jump.
    if (step == 65536 && frac_ == 0 && !primed_) return next_->Process(out, frames);
    primed_ = true;
    // Whole input samples the position moves past in this block. With step 98304 (1.5), 3 frames
    // and frac_ 0, the sum is 294912: 4 samples are pulled and 32768, half a sample, stays in
    // frac_.
    uint64_t need64 = (uint64_t(frames) * step + frac_) >> 16;
    int need = int(need64);
    float* in = g_resampleIn;
    // The last four samples go in front so that interpolation can look across the block boundary.
    // They start as zeros, so the first real sample lands at in[4] and is heard three input
    // samples late.
    std::memcpy(in, hist_, sizeof(hist_));
    if (need > 0) {
      int got = ended_ ? -1 : next_->Process(in + 4, need);
      // frac_ and hist_ are still untouched here, so the next call resumes at the same position.
      if (got == 0) return 0;  // the source waits for data
      // From here on zeros replace the input and the source is not pulled again, which lets the
      // samples still in the history play out.
      if (got < 0) {
        ended_ = true;
        got = 0;
      }
      if (got < need) std::memset(in + 4 + got, 0, sizeof(float) * (need - got));
    }
    // in[0..3] hold the input at indices -1, 0, 1, 2 of this block; the rest follow.
    uint32_t pos = frac_;
    for (int j = 0; j < frames; ++j) {
      // The + 1 skips in[0], which holds index -1 and is there for the cubic's left neighbour.
      int i = int(pos >> 16) + 1;
      float t = float(pos & 0xFFFF) * (1.0f / 65536.0f);
      float sm = in[i - 1], s0 = in[i], s1 = in[i + 1], s2 = in[i + 2];
      if (cubic) {
        // Catmull-Rom cubic through four points: it gives s0 at t = 0 and s1 at t = 1, so
        // neighbouring pieces meet without a step.
        out[j] = s0 + t * 0.5f * (s1 - sm) + t * t * (sm - 2.5f * s0 + 2.0f * s1 - 0.5f * s2) +
                 t * t * t * (1.5f * (s0 - s1) + 0.5f * (s2 - sm));
      } else {
        out[j] = s0 + (s1 - s0) * t;
      }
      pos += step;
    }
    frac_ = uint32_t((uint64_t(frames) * step + frac_) & 0xFFFF);
    // in holds need + 4 samples, so this copy stays within what was filled, and it is right even
    // when need is 0 and the history does not move.
    std::memcpy(hist_, in + need, sizeof(hist_));
    return frames;
  }

 private:
  float hist_[4] = {};
  uint32_t frac_ = 0;
  bool primed_ = false;
  bool ended_ = false;
};

class LowPass : public Node {
 public:
  LowPass() : Node(ORDER_LOWPASS) {}
  float a = 1.0f;
  // One-pole filter that moves y_ towards the input by the fraction a; a = 1 passes the input
  // unchanged. A zero or negative count from the next node skips the loop and is handed on as it
  // is.
  int Process(float* out, int frames) override {
    int got = next_->Process(out, frames);
    for (int i = 0; i < got; ++i) {
      y_ = (1.0f - a) * y_ + a * out[i];
      out[i] = y_;
    }
    return got;
  }

 private:
  float y_ = 0;
};

class Fir : public Node {
 public:
  Fir() : Node(ORDER_HIGHPASS) {}
  // Zero taps would mute the chain, so Design has to run before the first Process, as
  // mixer_setstep sees to right after inserting the node.
  float taps[9] = {};

  // Ideal high-pass taps, Hamming-windowed, taken from a unit impulse.
  void Design(double fc) {
    if (fc > 0.8) fc = 0.8;
    const double pi = 3.141592653589793;
    double h[9];
    double sum = 0;
    for (int i = -4; i <= 4; ++i) {
      // At i = 0 the sine quotient would be 0 / 0, so its limit fc is used. Negative i is computed
      // from the positive angle, which makes both halves match.
      double v = i == 0 ? fc : series_sin(i * pi * fc) / (i * pi);
      if (i < 0) v = -series_sin(-i * pi * fc) / (i * pi);
      double w = 0.54 - 0.46 * series_cos(2 * pi * (i + 4) / 8.0);
      h[i + 4] = v * w;
      sum += h[i + 4];
    }
    for (int i = 0; i < 9; ++i) {
      // Dividing by the sum gives the low-pass a gain of 1 for a constant signal. Subtracting it
      // from the impulse at tap 4 then leaves taps that add up to about 0, so a constant offset is
      // removed. With fc = 0 the sum is 0 and the filter becomes a pure 4-sample delay.
      double lp = sum != 0 ? h[i] / sum : 0;
      taps[i] = float((i == 4 ? 1.0 : 0.0) - lp);
    }
  }

  int Process(float* out, int frames) override {
    int got = next_->Process(out, frames);
    for (int i = 0; i < got; ++i) {
      // x_[8] is the newest sample and x_[0] the oldest. The history lives across calls, so block
      // boundaries leave no trace in the output.
      for (int k = 0; k < 8; ++k) x_[k] = x_[k + 1];
      x_[8] = out[i];
      float acc = 0;
      for (int k = 0; k < 9; ++k) acc += taps[k] * x_[8 - k];
      out[i] = acc;
    }
    return got;
  }

 private:
  float x_[9] = {};
};

// Plays at another speed without changing the pitch: at each segment boundary it plays on, repeats part
// of a segment or skips part of one, whichever keeps the consumed input closest to the speed asked
// for; jumps are joined by a cross-fade over one segment.
class TimeScale : public Node {
 public:
  // Takes ownership of buffer, which the destructor frees. bytes is only pointed to, so the set-up
  // data must outlive the node.
  TimeScale(const uint8_t* bytes, int count, int segmentLength, float* buffer, int capacity)
      : Node(ORDER_TIMESCALE), bytes_(bytes), count_(count), L_(segmentLength), buf_(buffer), cap_(capacity) {}
  ~TimeScale() override { SND_free(buf_); }
  float factor = 1.0f;

  int Process(float* out, int frames) override {
    // Once samples have been read ahead, the node keeps working through its buffer even at factor
    // 1; going straight to the source would lose them.
    if (factor == 1.0f && pendLeft_ == 0 && have_ == 0) return next_->Process(out, frames);
    int produced = 0;
    while (produced < frames) {
      if (pendLeft_ > 0) {
        int n = frames - produced < pendLeft_ ? frames - produced : pendLeft_;
        std::memcpy(out + produced, pend_ + (pendCount_ - pendLeft_), sizeof(float) * n);
        pendLeft_ -= n;
        produced += n;
        continue;
      }
      if (!Segment()) break;
    }
    // The end is reported only when nothing was produced. A source that is merely waiting gives a
    // full block of silence instead of a count of 0.
    if (produced == 0 && srcEnded_) return -1;
    if (produced < frames) std::memset(out + produced, 0, sizeof(float) * (frames - produced));
    return frames;
  }
  bool Done() const override { return srcEnded_ && pendLeft_ == 0 && have_ == 0; }

 private:
  // Makes sure the buffer holds `want` samples from its start; false when the source has ended.
  void Fill(int want) {
    if (want > cap_ - 0) want = cap_;
    // Keeps asking for the remainder, since the source may deliver less than requested. Zero or a
    // negative count stops the loop, but only a negative count or Done marks the end, so a waiting
    // source is tried again at the next segment.
    while (have_ < want && !srcEnded_) {
      int got = next_->Process(buf_ + have_, want - have_);
      if (got <= 0) {
        if (got < 0 || next_->Done()) srcEnded_ = true;
        break;
      }
      have_ += got;
      if (next_->Done()) srcEnded_ = true;
    }
  }
  void Consume(int n) {
    if (n > have_) n = have_;
    std::memmove(buf_, buf_ + n, sizeof(float) * (have_ - n));
    have_ -= n;
  }
  // Reads past the available input give 0, so a cross-fade near the end of the sound fades into
  // silence.
  float At(int i) const { return i >= 0 && i < have_ ? buf_[i] : 0.0f; }

  bool Segment() {
    int L = L_;
    // The per-segment bytes are used cyclically and lengthen the jump: with L = 200 and a byte of
    // 20, d is 120.
    int b = count_ > 0 ? bytes_[segment_ % count_] : 0;
    int d = L / 2 + b;
    Fill(2 * L + d);
    if (have_ == 0) return false;
    float f = factor;
    // err_ is the input consumed so far minus the input the speed asks for. Each option is judged
    // by the error it would leave, and the smaller one wins; a tie goes to plain playing.
    double normal = err_ + L - f * L;
    pendCount_ = 0;
    if (f < 1.0f) {
      // With f = 0.75, L = 200, d = 120 and err_ 0, plain playing leaves 200 - 150 = 50, while
      // repeating leaves 400 - 120 - 300 = -20, so the repeat is chosen. d must not exceed L, or
      // the fade would read before the buffer's start.
      double twice = err_ + 2.0 * L - d - 2.0 * f * L;
      if ((twice < 0 ? -twice : twice) < (normal < 0 ? -normal : normal) && d <= L) {
        // Two segments from 2L - d input samples: the second fades from where play would go on to a
        // place d samples back.
        for (int i = 0; i < L; ++i) pend_[pendCount_++] = At(i);
        for (int i = 0; i < L; ++i) {
          float w = float(i) / float(L);
          pend_[pendCount_++] = At(L + i) * (1.0f - w) + At(L - d + i) * w;
        }
        // The fade ends just before sample 2L - d, so the next segment continues exactly where the
        // faded-in part stopped.
        Consume(2 * L - d);
        err_ = twice;
        pendLeft_ = pendCount_;
        segment_ += 2;
        return true;
      }
    } else if (f > 1.0f) {
      // With f = 1.5, L = 200, d = 120 and err_ 0, plain playing leaves 200 - 300 = -100 and
      // skipping leaves 320 - 300 = 20, so d samples are skipped.
      double skip = err_ + L + d - f * L;
      if ((skip < 0 ? -skip : skip) < (normal < 0 ? -normal : normal)) {
        for (int i = 0; i < L; ++i) {
          float w = float(i) / float(L);
          pend_[pendCount_++] = At(i) * (1.0f - w) + At(d + i) * w;
        }
        Consume(L + d);
        err_ = skip;
        pendLeft_ = pendCount_;
        segment_ += 1;
        return true;
      }
    }
    int n = have_ < L ? have_ : L;
    for (int i = 0; i < n; ++i) pend_[pendCount_++] = At(i);
    Consume(n);
    err_ = normal;
    pendLeft_ = pendCount_;
    segment_ += 1;
    return n > 0;
  }

  const uint8_t* bytes_;
  int count_;
  int L_;
  float* buf_;
  int cap_;
  int have_ = 0;
  bool srcEnded_ = false;
  double err_ = 0;
  uint32_t segment_ = 0;
  // Must hold two segments. mixer_buildchain makes L at most 2 * 255 = 510, so at most 1020
  // entries are used.
  float pend_[1024];
  int pendCount_ = 0;
  int pendLeft_ = 0;
};

// Walks the links rather than the nodes, so the head needs no special case. The returned head may
// differ from the one passed in and must be stored. The removed node's filter history goes with
// it.
Node* chain_remove(Node* head, uint16_t order) {
  Node** link = &head;
  while (*link) {
    if ((*link)->order_ == order) {
      Node* gone = *link;
      *link = gone->next_;
      heap_delete(gone);
      break;
    }
    link = &(*link)->next_;
  }
  return head;
}

// Moves up in steps of 4 bytes, so the block must be at least 4-byte aligned. The shift is at most
// 60 bytes, covered by the 64 extra that mixer_create allocates. Only the unshifted pointer may be
// freed, hence mixBlock beside mixBuffers.
float* aligned64(void* block) {
  uintptr_t a = reinterpret_cast<uintptr_t>(block);
  while (a % 64) a += 4;
  return reinterpret_cast<float*>(a);
}

}  // namespace

void chain_free(Node* head) {
  while (head) {
    Node* next = head->next_;
    heap_delete(head);
    head = next;
  }
}

// Keeps the chain in ascending order_, with a new node behind equals. The head is pulled first and
// pulls the rest, so low orders sit nearest the output. The caller must store the returned head,
// as it may be the new node.
Node* chain_insert(Node* head, Node* node) {
  Node** link = &head;
  while (*link && (*link)->order_ <= node->order_) link = &(*link)->next_;
  node->next_ = *link;
  *link = node;
  return head;
}

Node* chain_find(Node* head, uint16_t order) {
  for (; head; head = head->next_)
    if (head->order_ == order) return head;
  return nullptr;
}

bool mixer_create() {
  State& s = state();
  // One allocation holds, in this order, the output buffers, the send buffers, one scratch buffer
  // and the resampler input; mixBlock computes its pointers from the same layout.
  int floats = (MAX_OUTPUTS + MAX_SENDS + 1) * kBlock + kResampleIn;
  s.mixBlock = SND_alloc(uint32_t(floats * sizeof(float) + 64));
  if (!s.mixBlock) return false;
  s.mixBuffers = aligned64(s.mixBlock);
  g_resampleIn = s.mixBuffers + (MAX_OUTPUTS + MAX_SENDS + 1) * kBlock;
  s.panTable = static_cast<uint8_t*>(SND_alloc(MAX_OUTPUTS * 256));
  if (!s.panTable) {
    SND_free(s.mixBlock);
    s.mixBlock = nullptr;
    return false;
  }
  // Zero makes the first mixer_render run a control tick before it mixes a frame.
  s.controlCountdown = 0;
  s.controlTicks = 0;
  s.framesOut = 0;
  s.patchClock = 0;
  s.patchClockRounded = 0;
  s.tickCount = 0;
  // Has to come after the pan table is allocated, because without a table the layout is set but no
  // gains are filled in.
  mixer_setlayout(2, false);
  return true;
}

void mixer_destroy() {
  State& s = state();
  SND_free(s.panTable);
  SND_free(s.mixBlock);
  s.panTable = nullptr;
  s.mixBlock = nullptr;
  // A null mixBuffers is what makes mixer_render write silence from now on.
  s.mixBuffers = nullptr;
  g_resampleIn = nullptr;
}

void mixer_setlayout(int mainOutputs, bool lowFrequency) {
  State& s = state();
  // Unsupported counts fall back to stereo, and the low-frequency output exists only beside five
  // main ones.
  if (mainOutputs != 1 && mainOutputs != 2 && mainOutputs != 4 && mainOutputs != 5) mainOutputs = 2;
  if (mainOutputs < 5) lowFrequency = false;
  s.mainOutputs = mainOutputs;
  s.lowFrequencyOut = lowFrequency;
  s.outputs = mainOutputs + (lowFrequency ? 1 : 0);
  static const int map1[] = {0};
  static const int map2[] = {1, 0};
  static const int map4[] = {3, 0, 2, 1};
  static const int map5[] = {4, 1, 0, 3, 2};
  static const int map6[] = {4, 1, 0, 5, 3, 2};
  const int* map = mainOutputs == 1 ? map1 : mainOutputs == 2 ? map2 : mainOutputs == 4 ? map4 : lowFrequency ? map6 : map5;
  // slotMap[slot] names the output buffer that feeds that interleaved slot; in stereo, slot 0
  // takes output 1 and slot 1 takes output 0.
  for (int k = 0; k < s.outputs; ++k) s.slotMap[k] = map[k];
  if (!s.panTable) return;
  // Rows are outputs, columns are 256 directions. The loop below fills main outputs only, so the
  // low-frequency row stays 0.
  std::memset(s.panTable, 0, MAX_OUTPUTS * 256);
  if (mainOutputs == 1) {
    std::memset(s.panTable, 127, 256);
    return;
  }
  static const int sp2[] = {90, 270};
  static const int sp4[] = {45, 135, 225, 315};
  static const int sp5[] = {0, 45, 135, 225, 315};
  const int* sp = mainOutputs == 2 ? sp2 : mainOutputs == 4 ? sp4 : sp5;
  const double halfPi = 1.5707963267948966;
  for (int dir = 0; dir < 256; ++dir) {
    double deg = dir * 360.0 / 256.0;
    for (int k = 0; k < mainOutputs; ++k) {
      int a = sp[k];
      // The last speaker pairs with the first one a full turn later, and directions below a are
      // raised by 360 to match. In stereo, direction 0 becomes 360 between 270 and 450.
      int b = k + 1 < mainOutputs ? sp[k + 1] : sp[0] + 360;
      double d = deg;
      if (d < a) d += 360.0;
      if (d == a) {
        s.panTable[k * 256 + dir] = 255;
        continue;
      }
      if (d > a && d < b) {
        // Sine and cosine of the same angle keep the summed power constant between two speakers.
        // Halfway, t is pi / 4 and both get 180; close to speaker k, t nears pi / 2 and k gets
        // almost everything.
        double t = (b - d) / (b - a) * halfPi;
        int kb = k + 1 < mainOutputs ? k + 1 : 0;
        s.panTable[k * 256 + dir] = uint8_t(round255(series_sin(t)));
        s.panTable[kb * 256 + dir] = uint8_t(round255(series_cos(t)));
      }
    }
  }
}

// Duplicates are not rejected: a pair added twice is called twice and needs two removals.
int mixer_addtick(void (*fn)(void*), void* user) {
  State& s = state();
  if (s.tickCount >= MAX_TICK_CALLBACKS) return SND_ERR_NOSLOT;
  s.tickList[s.tickCount++] = {fn, user};
  return 0;
}

int mixer_removetick(void (*fn)(void*), void* user) {
  State& s = state();
  for (int i = 0; i < s.tickCount; ++i) {
    if (s.tickList[i].fn != fn || s.tickList[i].user != user) continue;
    // Closing the gap by shifting keeps the remaining callbacks in the order they were added.
    for (int k = i; k + 1 < s.tickCount; ++k) s.tickList[k] = s.tickList[k + 1];
    --s.tickCount;
    return 0;
  }
  return SND_ERR_HANDLE;
}

int mixer_buildchain(int voice, const SourceSpec& spec, const SetupBlock& setup) {
  State& s = state();
  VoiceMix& mx = s.mix[voice];
  // The old chain goes first, so after an error return the voice has no chain and mixBlock skips
  // it.
  mixer_freechain(voice);
  int err = 0;
  Node* source = source_create(spec, &err);
  if (!source) return err;
  Node* head = source;
  // A set-up block {value, count n, 32-bit length, one byte per segment} lets the voice change speed
  // without changing pitch.
  if (setup.data && setup.length >= 6 && setup.data[1] > 0 && setup.length >= 6 + setup.data[1] &&
      spec.format != 16 && spec.format != 23) {
    int n = setup.data[1];
    int L = 2 * n;
    // Segment looks ahead at most 2L + L / 2 + 255 samples, which this covers for any n. With n =
    // 200, L is 400 and 1776 is rounded up to 1792 floats.
    int cap = 3 * L + 2 * 256 + 64;
    if (cap * 4 < 4284) cap = 4284 / 4 + 1;
    cap = (cap + 63) / 64 * 64;
    float* buffer = static_cast<float*>(SND_alloc(uint32_t(cap * sizeof(float))));
    TimeScale* ts = buffer ? heap_new<TimeScale>(setup.data + 6, n, L, buffer, cap) : nullptr;
    if (!ts) {
      SND_free(buffer);
      chain_free(head);
      return SND_ERR_MEMORY;
    }
    head = chain_insert(head, ts);
  }
  mx.chain = head;
  mx.live = true;
  // Starting from zero gains, the first target set together with the changed flag ramps up from
  // silence.
  for (int o = 0; o < MAX_OUTPUTS; ++o) mx.used[o] = mx.target[o] = 0.0f;
  for (int k = 0; k < MAX_SENDS; ++k) mx.sendUsed[k] = mx.sendTarget[k] = 0.0f;
  mx.changed = false;
  return 0;
}

void mixer_freechain(int voice) {
  State& s = state();
  if (!s.mix) return;
  VoiceMix& mx = s.mix[voice];
  chain_free(mx.chain);
  mx.chain = nullptr;
  mx.live = false;
}

void mixer_setstep(int voice) {
  State& s = state();
  VoiceMix& mx = s.mix[voice];
  if (!mx.chain) return;
  const Voice& v = s.voices[voice];
  uint32_t rate = s.config.outputRate ? s.config.outputRate : 44100;
  // A finalPitch of 4096 is unity, as 16 * 4096 = 65536. A 22050 Hz sound at 44100 Hz output then
  // gets 32768. The upper clamp at four times speed is what kResampleIn relies on, and a step of 0
  // would never advance.
  uint64_t step = uint64_t(v.rate) * 16u * v.finalPitch / rate;
  if (step > 262144) step = 262144;
  if (step == 0) step = 1;
  Resampler* res = static_cast<Resampler*>(chain_find(mx.chain, ORDER_RESAMPLER));
  // The resampler is added only once it is needed, but stays in the chain when the step returns to
  // 65536, since it holds samples already read. If it cannot be allocated, the voice plays on
  // without it.
  if (!res && step != 65536) {
    res = heap_new<Resampler>();
    if (res) mx.chain = chain_insert(mx.chain, res);
  }
  if (res) {
    res->step = uint32_t(step);
    res->cubic = s.config.resampleQuality >= 50;
  }
  if (v.lowPass < rate / 2) {
    LowPass* lp = static_cast<LowPass*>(chain_find(mx.chain, ORDER_LOWPASS));
    if (!lp && (lp = heap_new<LowPass>()) != nullptr) mx.chain = chain_insert(mx.chain, lp);
    // The limit expressed as a fraction of half the output rate: 11025 at 44100 Hz gives 0.5. At
    // or above that half the filter is dropped instead.
    if (lp) lp->a = float(v.lowPass) / (float(rate) / 2.0f);
  } else {
    mx.chain = chain_remove(mx.chain, ORDER_LOWPASS);
  }
  if (v.highPass >= 1) {
    Fir* hp = static_cast<Fir*>(chain_find(mx.chain, ORDER_HIGHPASS));
    if (!hp && (hp = heap_new<Fir>()) != nullptr) mx.chain = chain_insert(mx.chain, hp);
    if (hp) hp->Design(double(v.highPass) / (double(rate) / 2.0));
  } else {
    mx.chain = chain_remove(mx.chain, ORDER_HIGHPASS);
  }
  // 4096 is normal speed here, so 6144 gives 1.5. Voices without a time-scale node ignore the
  // value.
  if (TimeScale* ts = static_cast<TimeScale*>(chain_find(mx.chain, ORDER_TIMESCALE)))
    ts->factor = float(v.speedFactor) / 4096.0f;
}

namespace {

void controlTick() {
  State& s = state();
  ++s.controlTicks;
  voices_controltick();
  float period = s.config.controlPeriod > 0 ? s.config.controlPeriod : 20.0f;
  // A tick stands for 10 ms, so the clock counts control periods: at 20 ms it gains 0.5 per tick
  // and the callbacks run on every second tick. They run at most once per tick, however short the
  // period is.
  s.patchClock += 10.0f / period;
  if (s.patchClock >= 30.0f) s.patchClock -= 30.0f;
  int rounded = int(s.patchClock);
  if (rounded != s.patchClockRounded) {
    s.patchClockRounded = rounded;
    for (int i = 0; i < s.tickCount; ++i) s.tickList[i].fn(s.tickList[i].user);
  }
  uint32_t rate = s.config.outputRate ? s.config.outputRate : 44100;
  // The next tick is placed from the running totals, so rounding down to 16 frames does not add
  // up. At 44100 Hz the first gap is 441 cut to 432; the second is 882 - 432 = 450 cut to 448.
  uint64_t due = uint64_t(rate) * s.controlTicks / 100;
  uint64_t next = due > s.framesOut ? (due - s.framesOut) & ~uint64_t(15) : 0;
  // A countdown of 0 would run another tick at once, so at least 16 frames are mixed in between.
  s.controlCountdown = uint32_t(next ? next : 16);
  if (s.controlTicks >= 30000) {
    // Both counters restart together, because due is compared with framesOut and resetting one
    // alone would throw the spacing off.
    s.controlTicks = 0;
    s.framesOut = 0;
  }
}

void mixBlock(int16_t* out, int n) {
  State& s = state();
  float* outBuf = s.mixBuffers;
  float* sendBuf = outBuf + MAX_OUTPUTS * kBlock;
  float* scratch = sendBuf + MAX_SENDS * kBlock;
  std::memset(outBuf, 0, sizeof(float) * (MAX_OUTPUTS + MAX_SENDS) * kBlock);
  for (int vi = 0; vi < s.voiceCount; ++vi) {
    VoiceMix& mx = s.mix[vi];
    if (!mx.chain) continue;
    // A negative count ends the voice. A short count leaves the rest of the block without this
    // voice, and 0 adds nothing but keeps it alive.
    int got = mx.chain->Process(scratch, n);
    if (got < 0) {
      voice_free(vi);
      continue;
    }
    for (int o = 0; o < s.outputs; ++o) {
      float* dst = outBuf + o * kBlock;
      float g0 = mx.used[o], g1 = mx.target[o];
      int k = 0;
      // The ramp avoids a click: from 0 to 0.5 the first frame gets 1/17 of the change and the
      // sixteenth 16/17, then the full gain applies. A target of 0 still gets its ramp, after
      // which the rest is skipped.
      if (mx.changed && g0 != g1) {
        // The first 16 frames move from the old gain to the new one.
        for (; k < 16 && k < got; ++k) dst[k] += (g0 + (g1 - g0) * float(k + 1) / 17.0f) * scratch[k];
      }
      if (g1 != 0.0f)
        for (; k < got; ++k) dst[k] += g1 * scratch[k];
      mx.used[o] = g1;
    }
    for (int e = 0; e < MAX_SENDS; ++e) {
      float g = mx.sendTarget[e];
      if (g != 0.0f)
        for (int k = 0; k < got; ++k) sendBuf[e * kBlock + k] += g * scratch[k];
      mx.sendUsed[e] = g;
    }
    mx.changed = false;
    if (mx.chain && mx.chain->Done()) voice_free(vi);
  }
  // Round to nearest by adding 1.5 x 2^23; the value was saturated first, so it stays in range.
  int outputs = s.outputs;
  for (int slot = 0; slot < outputs; ++slot) {
    const float* src = outBuf + s.slotMap[slot] * kBlock;
    for (int k = 0; k < n; ++k) out[k * outputs + slot] = snd_tosample(src[k]);
  }
}

}  // namespace

int16_t snd_tosample(float x) {
  if (!(x > -32768.0f)) return -32768;  // NaN included
  if (x >= 32767.0f) return 32767;
  // The sum lies between 2^23 and 2^24, where floats are whole numbers, so the addition itself
  // rounds. volatile forces the value into a real 32-bit float, dropping any extra precision.
  volatile float biased = x + 12582912.0f;
  float b = biased;
  uint32_t bits;
  std::memcpy(&bits, &b, 4);
  // The low 23 bits are the rounded value plus 0x400000. For -1.3 the sum rounds to 12582911, the
  // bits are 0x3FFFFF, and the result is -1.
  return int16_t(int32_t(bits & 0x7FFFFF) - 0x400000);
}

void mixer_render(int16_t* out, int frames) {
  State& s = state();
  if (!s.mixBuffers) {
    std::memset(out, 0, sizeof(int16_t) * frames * (s.outputs ? s.outputs : 2));
    return;
  }
  while (frames > 0) {
    if (s.controlCountdown == 0) controlTick();
    // Blocks end exactly where a control tick is due, so voice changes made in a tick take effect
    // from the next frame mixed, whatever size the caller asks for.
    int n = frames < int(s.controlCountdown) ? frames : int(s.controlCountdown);
    if (n > kBlock) n = kBlock;
    mixBlock(out, n);
    out += n * s.outputs;
    frames -= n;
    s.controlCountdown -= uint32_t(n);
    // controlTick measures its next due time against this count, so it must cover exactly the
    // frames mixed.
    s.framesOut += uint32_t(n);
  }
}

}  // namespace snd
