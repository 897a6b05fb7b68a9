// Stream channels: requests of chunked stream files read through a buffered stream, their data blocks
// queued to a voice that decodes them as it plays, back to back without a gap while the format stays.
//
// Every chunk is checked before use: a header must parse, a data block's frame count, offset table and
// per-channel data must lie inside its chunk, and a block of zero frames is dropped rather than queued.
// The voice's queue ring comes from the library heap; the channel record, its requests and the owned
// stream live in the caller's memory. A header marked "GSTR" carries its block words big-endian.
#include <cmath>
#include <cstring>

#include "audio/lib/output.h"
#include "audio/lib/patch.h"
#include "audio/lib/snd_internal.h"
#include "platform/file/stream.h"

namespace snd {

namespace {

// A channel number also has to fit the low eight bits of a request handle, so this must stay at
// 256 or below.
constexpr int kMaxChannels = 32;
// The first character lands in the low byte, so a tag compares equal to four file bytes read as a
// little-endian word: 'S','C','H','l' gives 0x6C484353.
constexpr int32_t fourcc(char a, char b, char c, char d) {
  return int32_t(uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
                 (uint32_t(uint8_t(d)) << 24));
}
constexpr int32_t kHeader = fourcc('S', 'C', 'H', 'l');
constexpr int32_t kData = fourcc('S', 'C', 'D', 'l');
constexpr int32_t kEnd = fourcc('S', 'C', 'E', 'l');
// Marks an entry without a pan of its own. It is compared for equality, so SND_setstreampan folds
// anything at or below it into exactly this value.
constexpr float kUnset = -1000000.0f;

// One posted file or external stream run. The records sit in a fixed array in the caller's memory;
// inUse tells a free one, and next links the live ones in posting order.
struct Request {
  Request* next;
  int32_t handle;
  uint32_t bytesPerSecond;
  uint32_t rate;
  // Frames handed to the voice so far; the request is drained once framesPlayed reaches this,
  // which also holds at 0 and 0 when no data came.
  uint64_t framesQueued;
  uint32_t totalFrames;
  uint64_t framesPlayed;
  // Milliseconds to have buffered before the header is taken; 0 starts at once, a negative value
  // holds the request until SND_setstreamprebuffer changes it.
  int32_t prebuffer;
  bool inUse;
  bool begun;     // its header arrived
  bool received;  // no more of its data will come
  bool hasData;
};

// Keeps a stream chunk alive while its block is queued: the block's data pointers lead into the
// packet, so it may go back to the reader only after the voice has moved past it.
struct Played {
  STRM_PACKET* packet;
  Request* request;
  uint32_t frames;
};

// Volume is linear from 0 to 1 and pan is in degrees. The increment is added once per mixer tick,
// and 0 means no ramp is running.
struct Entry {
  float volume;
  float increment;
  float target;
  float pan;
};

struct Channel {
  bool open;
  STRM_READER* reader;
  bool owned;
  int32_t voice;
  // For each voice channel, its index into the mixer's mix table, which applyGains writes through.
  int indices[6];
  VoiceQueue* queue;
  // Sizes both the voice's queue and the played ring, so the two can run in parallel.
  int capacity;
  // Counts posted requests and goes into their handles; it outlives closing and reopening, so an
  // old handle does not match a new request.
  uint32_t generation;
  int mode;  // 0 idle, 1 playing, 2 restart pending
  StreamHeader format;
  bool haveFormat;
  // The format to change to once the old one has played out; meaningful only in mode 2.
  StreamHeader pending;
  Request* requests;
  int requestCount;
  Request* active;
  // The request whose header came last; arriving data blocks are credited to it. It may be behind
  // older requests in the active list that are still playing.
  Request* current;
  Played* played;  // ring, parallel to the queue's blocks
  uint32_t playedHead, playedCount;
  STRM_PACKET* waiting;  // taken from the stream, not yet dispatched
  uint8_t settings[24];
  uint16_t pitch, speed, lowPass, highPass;
  uint8_t send, level;
  Entry out[6];
};

Channel g_channels[kMaxChannels];
// The service and the ramp tick are registered once for all channels: by the first open that
// succeeds in doing so, and removed when the last channel closes.
bool g_serviceOn = false;
bool g_rampOn = false;
bool g_synchronousReads = false;

// Built byte by byte, so the address needs no alignment. Bytes 00 00 01 00 read as 256 big-endian
// and as 65536 little-endian.
uint32_t rd32(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
             : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The configured stream count held within 1 and the size of the channel table, so it can bound an
// index directly.
int channelLimit() {
  int n = state().config.streams;
  return n < 1 ? 1 : n > kMaxChannels ? kMaxChannels : n;
}

// Null for a number out of range or a closed channel. The pointer stays meaningful only while the
// channel is kept open, hence the lock held by withChannel and queueRequest around its use.
Channel* channelOf(int ch) {
  if (ch < 0 || ch >= channelLimit() || !g_channels[ch].open) return nullptr;
  return &g_channels[ch];
}

// The format factor counts 256ths of a byte per sample: at 48000 Hz, two channels and a factor of
// 512 this gives 192000. The product is formed in 64 bits before the division.
uint32_t bytesPerSecond(const StreamHeader& h) { return uint32_t(uint64_t(h.rate) * h.channels * format_factor(h.format) / 256); }

// Decides whether the next request can join the running queue without a new voice. The length may
// differ, as it belongs to the request and not to the voice.
bool sameFormat(const StreamHeader& a, const StreamHeader& b) {
  return a.rate == b.rate && a.channels == b.channels && a.format == b.format && a.flags == b.flags &&
         std::memcmp(a.panOffset, b.panOffset, sizeof(a.panOffset)) == 0;
}

// ---------------------------------------------------------------------------------------------------
// Gains: each voice channel takes its output entry's volume and a direction.

int entryOf(int channels, int c) {
  // Stereo and four-channel streams use entries 1 upward and leave entry 0 to mono; six-channel
  // streams swap the first two. For -1 applyGains takes full volume.
  switch (channels) {
    case 1: return 0;
    case 2: return c + 1;
    case 4: return c + 1;
    case 6: {
      static const int map[6] = {1, 0, 2, 3, 4, 5};
      return map[c];
    }
    default: return -1;
  }
}

float defaultDegrees(int channels, int c) {
  const State& s = state();
  static const float stereo2[2] = {-90, 90}, stereo4[4] = {-90, 90, -90, 90}, stereo6[6] = {-90, 0, 90, -90, 90, 0};
  // With more than two main outputs the second pair points behind the listener; the two-output
  // tables above fold it onto the front pair's directions instead.
  static const float quad2[2] = {-45, 45}, quad4[4] = {-45, 45, -135, 135}, quad6[6] = {-45, 0, 45, -135, 135, 0};
  if (s.mainOutputs <= 1) return 0.0f;
  bool stereo = s.mainOutputs == 2;
  switch (channels) {
    case 2: return stereo ? stereo2[c] : quad2[c];
    case 4: return stereo ? stereo4[c] : quad4[c];
    case 6: return stereo ? stereo6[c] : quad6[c];
    default: return 0.0f;
  }
}

void applyGains(Channel& ch) {
  State& s = state();
  // Without a live voice there is nothing to write to. The settings stay in the channel, and
  // startVoice calls this again once it has new mix indices.
  if (ch.voice < 0 || voice_find(ch.voice) < 0) return;
  int channels = ch.format.channels;
  static const float offsets[5] = {-45, 45, -135, 135, 0};
  for (int c = 0; c < channels && c < 6; ++c) {
    int vi = ch.indices[c];
    int e = entryOf(channels, c);
    float vol = e >= 0 ? ch.out[e].volume : 1.0f;
    float degrees;
    // Entry 0's pan, when set, turns the whole layout: a stereo stream panned to 90 degrees puts
    // its channels at 45 and 135. Otherwise each channel keeps its default direction.
    if (channels == 1) degrees = ch.out[0].pan == kUnset ? 0.0f : ch.out[0].pan;
    else if (ch.out[0].pan != kUnset) degrees = ch.out[0].pan + (c < 5 ? offsets[c] : 0.0f);
    else degrees = defaultDegrees(channels, c);
    // A full turn becomes 65536, and the cast wraps negative angles: -90 degrees is -16384, hence
    // 49152, whose high byte 192 picks the column of the pan table.
    uint16_t dir = uint16_t(int32_t(std::lround(double(degrees) * 65536.0 / 360.0)));
    bool lfe = channels == 6 && c == 5;
    VoiceMix& mx = s.mix[vi];
    float level = float(ch.level) / 127.0f;
    for (int o = 0; o < s.outputs; ++o) {
      float g;
      // The last output is reserved for the low-frequency channel when there is one. That channel
      // goes nowhere else, and the others stay out of it; its gain takes the volume but not the
      // level.
      if (s.lowFrequencyOut && o == s.outputs - 1) g = lfe ? vol : 0.0f;
      else if (lfe) g = 0.0f;
      else g = vol * level * float(s.panTable[o * 256 + (dir >> 8)]) / 255.0f;
      mx.target[o] = g;
    }
    // Sends follow the entry's volume but not the channel level, so lowering the level leaves the
    // send signal as it was.
    for (int k = 0; k < MAX_SENDS; ++k) mx.sendTarget[k] = vol * float(ch.send) / 127.0f;
    mx.changed = true;
  }
}

void rampTick(void*) {
  for (int i = 0; i < kMaxChannels; ++i) {
    Channel& ch = g_channels[i];
    if (!ch.open) continue;
    bool changed = false;
    for (Entry& e : ch.out) {
      if (e.increment == 0.0f) continue;
      e.volume += e.increment;
      // The test depends on the ramp's direction, and a step past the target is pulled back onto
      // it, so rounding in the increment can't leave the volume beyond its goal.
      if ((e.increment > 0 && e.volume >= e.target) || (e.increment < 0 && e.volume <= e.target)) {
        e.volume = e.target;
        e.increment = 0.0f;
      }
      changed = true;
    }
    if (changed) applyGains(ch);
  }
}

// ---------------------------------------------------------------------------------------------------
// Voice, requests and blocks

void stopVoice(Channel& ch) {
  // The voice must end before its queue is destroyed, since it reads blocks from it. Chunks in the
  // played ring are not released here; that is left to collectPlayed or stopChannel.
  int v = voice_find(ch.voice);
  if (v >= 0) voice_stop(v);
  ch.voice = -1;
  queue_destroy(ch.queue);
  ch.queue = nullptr;
}

bool startVoice(Channel& ch) {
  // Any earlier voice goes first, as the queue is created for one channel count. On failure the
  // channel has neither queue nor voice and its mode is unchanged, so a pending restart is tried
  // again in the next service round.
  stopVoice(ch);
  ch.queue = queue_create(ch.capacity, ch.format.channels);
  if (!ch.queue) return false;
  StreamVoiceSpec spec{};
  spec.channels = ch.format.channels;
  spec.rate = ch.format.rate;
  spec.format = ch.format.format;
  spec.queue = ch.queue;
  for (int c = 0; c < 6; ++c) spec.setup[c] = ch.format.setup[c];
  spec.pitchFactor = ch.pitch;
  spec.speedFactor = ch.speed;
  spec.lowPass = ch.lowPass;
  spec.highPass = ch.highPass;
  ch.voice = voice_startstream(spec, ch.indices);
  if (ch.voice < 0) {
    queue_destroy(ch.queue);
    ch.queue = nullptr;
    return false;
  }
  // A new voice has new mix indices, so the stored volumes, pans, level and send have to be
  // written again.
  applyGains(ch);
  ch.mode = 1;
  return true;
}

void freeRequest(Channel& ch, Request* r) {
  // Walks the links rather than the records, so removing the head needs no special case. No memory
  // is freed; the record becomes available to queueRequest.
  Request** link = &ch.active;
  while (*link && *link != r) link = &(*link)->next;
  if (*link) *link = r->next;
  if (ch.current == r) ch.current = nullptr;
  r->inUse = false;
  r->next = nullptr;
}

void releaseWaiting(Channel& ch) {
  if (ch.waiting) STRM_releasepacket(ch.reader, ch.waiting);
  ch.waiting = nullptr;
}

// Releases the chunks of every block the voice has played and finishes requests played to the end.
void collectPlayed(Channel& ch) {
  uint32_t consumed = ch.queue ? ch.queue->base : 0;
  while (ch.playedCount > 0) {
    Played& p = ch.played[ch.playedHead];
    // Block sequence numbers count up with the queue; the oldest held is the queue's base minus the
    // blocks still queued.
    uint32_t seq = ch.queue ? ch.queue->pushed - ch.playedCount : 0;
    // With 10 blocks pushed and 4 held, the oldest is number 6; if the queue's base is 8, blocks 6
    // and 7 are released and 8 stops the loop. Without a queue nothing can still be reading, so
    // all held chunks go back.
    if (ch.queue && seq >= consumed) break;
    STRM_releasepacket(ch.reader, p.packet);
    if (p.request) p.request->framesPlayed += p.frames;
    ch.playedHead = (ch.playedHead + 1) % uint32_t(ch.capacity);
    --ch.playedCount;
  }
  // True only when the reader is idle, has nothing to hand out and no chunk is held here, so no
  // more data can come for the requests now listed.
  bool streamDone = !ch.waiting && STRM_isidle(ch.reader) && STRM_available(ch.reader) == 0;
  for (Request* r = ch.active; r;) {
    Request* next = r->next;
    bool drained = r->framesPlayed >= r->framesQueued;
    bool last = r == ch.current;
    // A drained request is finished if its end was seen, if a later header has taken over, or if
    // the stream has run dry. Being drained alone isn't enough, as the voice may just have
    // overtaken the reader.
    bool finished = r->begun && drained && (r->received || (last && streamDone) || !last);
    // An owned stream that finished without a header for it: the file did not open.
    bool never = ch.owned && !r->begun && streamDone && r == ch.active;
    if (finished || never) freeRequest(ch, r);
    else break;  // requests finish in order
    r = next;
  }
}

Request* nextRequest(Channel& ch) {
  // Headers carry no link to a request; they are matched purely by order, the first request not
  // yet begun taking the next header.
  for (Request* r = ch.active; r; r = r->next)
    if (!r->begun) return r;
  return nullptr;
}

// A header chunk: the next request begins.
void takeHeader(Channel& ch, Request* r, StreamHeader h, bool ok) {
  // A new header also ends the request before it, even if no end chunk came.
  if (ch.current) ch.current->received = true;
  r->begun = true;
  ch.current = r;
  // Set-up blocks point into the chunk, which goes back to the stream: streams play without them.
  for (auto& setup : h.setup) setup = {nullptr, 0};
  if (!ok || h.channels < 1 || h.channels > 6 || h.rate == 0) {
    r->received = true;  // a damaged header ends its request without data
    return;
  }
  r->rate = h.rate;
  r->bytesPerSecond = bytesPerSecond(h);
  r->totalFrames = h.length;
  // In the same format the new blocks simply follow the old ones in the queue, which is what makes
  // the join gapless. A voice is started only if the old one is gone.
  if (ch.haveFormat && sameFormat(h, ch.format)) {
    if (ch.voice < 0 || voice_find(ch.voice) < 0) startVoice(ch);
  } else if (ch.haveFormat && ch.voice >= 0 && ch.queue && queue_count(ch.queue) > 0) {
    // Blocks of the old format are still to be played and a voice has one format, so the change
    // waits; serviceChannel takes no more data until the queue is empty.
    ch.pending = h;
    ch.mode = 2;
  } else {
    ch.format = h;
    ch.haveFormat = true;
    startVoice(ch);
  }
}

// A data chunk; false when the voice's queue is full (the chunk waits for the next round).
bool takeData(Channel& ch, STRM_PACKET* pkt) {
  Request* r = ch.current;
  const uint8_t* payload = reinterpret_cast<const uint8_t*>(pkt) + 8;
  uint32_t bytes = pkt->size - 8;
  int channels = ch.format.channels;
  bool big = ch.format.gstr;
  // Data without a live request, format or queue, or too short for its own offset table, is given
  // back and reported as taken, so the stream does not stall on it.
  if (!r || r->received || !ch.haveFormat || !ch.queue || bytes < 4u + 4u * uint32_t(channels)) {
    STRM_releasepacket(ch.reader, pkt);
    return true;
  }
  uint32_t frames = rd32(payload, big);
  uint32_t table = 4u + 4u * uint32_t(channels);
  QueueBlock block{};
  block.frames = frames;
  block.request = r->handle;
  block.first = !r->hasData;
  uint32_t offs[7];
  for (int c = 0; c < channels; ++c) offs[c] = rd32(payload + 4 + 4 * c, big);
  bool ok = frames > 0;
  for (int c = 0; c < channels && ok; ++c) {
    // Offsets count from the end of the table, and each channel runs to the next one's offset. For
    // stereo the table is 12 bytes; with 112 payload bytes and offsets 0 and 50, each channel gets
    // 50 bytes. Offsets that fall or pass the end fail the whole block.
    uint32_t from = offs[c], to = c + 1 < channels ? offs[c + 1] : bytes - table;
    if (from > bytes - table || to > bytes - table || to < from) ok = false;
    else {
      block.data[c] = payload + table + from;
      block.bytes[c] = to - from;
    }
  }
  if (!ok) {  // no frames, or offsets outside the chunk: dropped, the stream goes on
    STRM_releasepacket(ch.reader, pkt);
    return true;
  }
  // One place stays free, so a capacity of 3 queues two blocks at most. Nothing has been recorded
  // yet, so the same chunk can be offered again in full later.
  if (queue_count(ch.queue) >= ch.capacity - 1) return false;
  queue_push(ch.queue, block);
  uint32_t at = (ch.playedHead + ch.playedCount) % uint32_t(ch.capacity);
  // From here the ring owns the chunk, and collectPlayed or stopChannel gives it back. The order
  // must match the pushes, as block numbers are worked out from the ring's count.
  ch.played[at] = {pkt, r, frames};
  ++ch.playedCount;
  r->framesQueued += frames;
  r->hasData = true;
  return true;
}

bool freeRecord(const Channel& ch) {
  for (int i = 0; i < ch.requestCount; ++i)
    if (!ch.requests[i].inUse) return true;
  return false;
}

void serviceChannel(Channel& ch) {
  // Done first, so that places in the queue and finished requests are free before more chunks are
  // taken.
  collectPlayed(ch);
  if (!ch.active) return;
  if (ch.mode == 2) {
    // The old voice has to play its last block, and the ring has to be empty, before startVoice
    // destroys the queue.
    if (ch.queue && ch.queue->base != ch.queue->pushed) return;
    if (ch.playedCount) return;
    ch.format = ch.pending;
    startVoice(ch);
  }
  // The limit bounds the work of one round, which runs under the library lock.
  for (int taken = 0; taken < 8; ++taken) {
    STRM_PACKET* pkt = ch.waiting ? ch.waiting : STRM_getpacket(ch.reader);
    if (!pkt) break;
    // Held here until it is dealt with, so each break below leaves the chunk to be tried again in
    // the next round, in its place in the order.
    ch.waiting = pkt;
    if (pkt->tag == kData) {
      if (ch.mode == 2 || !takeData(ch, pkt)) break;
      // The chunk now belongs to the played ring or was already given back, so only the pointer is
      // cleared; releasing it here would return it a second time.
      ch.waiting = nullptr;
    } else if (pkt->tag == kHeader) {
      Request* r = nextRequest(ch);
      if (!r) {
        releaseWaiting(ch);
        continue;
      }
      StreamHeader h{};
      bool ok = stream_header_read(reinterpret_cast<const uint8_t*>(pkt) + 8, pkt->size - 8, &h);
      if (ok && r->prebuffer < 0) break;  // held until its prebuffer is changed
      if (ok && r->prebuffer > 0) {
        uint32_t bps = bytesPerSecond(h);
        uint32_t buffered = STRM_buffered(ch.reader);
        if (buffered > 4000000u) buffered = 4000000u;
        // With 100000 bytes buffered at 50000 bytes per second this is 2000 ms. An unknown data
        // rate counts as enough.
        uint64_t ms = bps ? uint64_t(buffered) * 1000 / bps : ~0ull;
        // Waiting ends early when the reader has stalled, or when no request record is free and
        // the reader isn't reading.
        bool waiting = ms < uint64_t(r->prebuffer) && STRM_state(ch.reader) != STRM_STALLED &&
                       (freeRecord(ch) || STRM_state(ch.reader) == STRM_READING);
        if (waiting) break;
        // Cleared so that the wait isn't begun anew if the header is still held back by a pending
        // restart.
        r->prebuffer = 0;
      }
      // Only one pending format can be held, so a further header waits until the restart is done.
      if (ch.mode == 2) break;
      takeHeader(ch, r, h, ok);
      releaseWaiting(ch);
      break;  // a header ends the round
    } else {
      if (pkt->tag == kEnd && ch.current) ch.current->received = true;
      releaseWaiting(ch);
    }
  }
}

}  // namespace

// Applies to readers that openChannel creates from now on; channels already open keep their way of
// reading.
void stream_setsynchronousreads(bool on) { g_synchronousReads = on; }

namespace {

void service() {
  SND_lock();
  for (int i = 0; i < kMaxChannels; ++i)
    if (g_channels[i].open && g_channels[i].active) serviceChannel(g_channels[i]);
  SND_unlock();
}

void resetOutputs(Channel& ch) {
  // The first settings byte is the starting volume, with 127 as full: 64 gives about 0.504, and
  // larger bytes count as 127.
  float v = float(ch.settings[0] > 127 ? 127 : ch.settings[0]) / 127.0f;
  for (Entry& e : ch.out) e = {v, 0.0f, v, kUnset};
}

void stopChannel(Channel& ch) {
  // The voice goes first because it may be reading the chunks released next; the reader is flushed
  // only once it has all of them back. A reader supplied by the caller is not flushed.
  stopVoice(ch);
  releaseWaiting(ch);
  while (ch.playedCount > 0) {
    STRM_releasepacket(ch.reader, ch.played[ch.playedHead].packet);
    ch.playedHead = (ch.playedHead + 1) % uint32_t(ch.capacity);
    --ch.playedCount;
  }
  ch.playedHead = 0;
  if (ch.owned) STRM_flush(ch.reader);
  // Clearing every record also ends their handles: findRequest walks the active list, which is
  // empty after this.
  for (int i = 0; i < ch.requestCount; ++i) ch.requests[i] = Request{};
  ch.active = ch.current = nullptr;
  ch.mode = 0;
  ch.haveFormat = false;
}

void closeAll() {
  for (int i = 0; i < kMaxChannels; ++i)
    if (g_channels[i].open) SND_closestream(i);
}

int openChannel(STRM_READER* external, const uint8_t* settings, int requests, int capacity, void* memory, uint32_t bytes) {
  State& s = state();
  if (!s.started) return SND_ERR_NOTSTARTED;
  if (requests < 1 || requests > 64 || capacity < 3 || capacity > 4096 || !memory) return SND_ERR_HANDLE;
  SND_lock();
  int found = -1;
  for (int i = 0; i < channelLimit(); ++i)
    if (!g_channels[i].open) {
      found = i;
      break;
    }
  // The memory is laid out as request records, then the played ring, both from a 16-byte boundary,
  // then for an owned stream the reader from a 64-byte boundary to the end. SND_streammemory must
  // allow for the same layout.
  uintptr_t at = (reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15);
  uintptr_t end = reinterpret_cast<uintptr_t>(memory) + bytes;
  size_t records = sizeof(Request) * size_t(requests) + sizeof(Played) * size_t(capacity);
  STRM_READER* reader = external;
  if (found >= 0 && at + records <= end) {
    uintptr_t rest = (at + records + 63) & ~uintptr_t(63);
    // Tried only with a free slot and room for the records, and the test against the end keeps the
    // unsigned size from wrapping.
    if (!reader && rest < end) reader = STRM_create(requests + 2, 1, 1, reinterpret_cast<void*>(rest), end - rest);
  }
  if (found < 0 || !reader || at + records > end) {
    SND_unlock();
    return SND_ERR_NOSLOT;
  }
  Channel& ch = g_channels[found];
  // Saved across the reset so that handles from the slot's earlier use do not come back.
  uint32_t generation = ch.generation;
  ch = Channel{};
  ch.generation = generation;
  ch.open = true;
  ch.reader = reader;
  ch.owned = external == nullptr;
  if (ch.owned) STRM_setthreshold(reader, STRM_buffersize(reader) / 3);
  if (ch.owned && g_synchronousReads) STRM_setsynchronous(reader, true);
  ch.voice = -1;
  ch.capacity = capacity;
  ch.requests = reinterpret_cast<Request*>(at);
  ch.requestCount = requests;
  for (int i = 0; i < requests; ++i) ch.requests[i] = Request{};
  ch.played = reinterpret_cast<Played*>(at + sizeof(Request) * size_t(requests));
  if (settings) std::memcpy(ch.settings, settings, 24);
  else ch.settings[0] = 127;
  ch.pitch = 4096;
  ch.speed = 4096;
  ch.lowPass = 65535;
  ch.highPass = 0;
  ch.send = ch.settings[1] > 127 ? 127 : ch.settings[1];
  ch.level = 127;
  resetOutputs(ch);
  s.closeStreams = closeAll;
  // The flag is set only when registration succeeds, so a failed one is tried again at the next
  // open.
  if (!g_serviceOn) g_serviceOn = SND_addservice(service) == 0;
  if (!g_rampOn) g_rampOn = mixer_addtick(rampTick, nullptr) == 0;
  SND_unlock();
  return found;
}

int queueRequest(int channel, int prebuffer, const char* name, uint32_t offset, bool file, uint32_t streamerRequest) {
  if (!state().started) return SND_ERR_NOTSTARTED;
  SND_lock();
  Channel* ch = channelOf(channel);
  int result = SND_ERR_HANDLE;
  if (ch) {
    Request* r = nullptr;
    for (int i = 0; i < ch->requestCount && !r; ++i)
      if (!ch->requests[i].inUse) r = &ch->requests[i];
    if (!r) {
      result = SND_ERR_NOROOM;
    } else if (file && (!name || !name[0] || STRM_addfile(ch->reader, name, offset, kEnd) == 0)) {
      result = SND_ERR_GENERAL;
    } else {
      (void)streamerRequest;  // the caller feeds its own stream; its chunks arrive in order
      // Kept to 23 bits, so that with the channel in the low eight the handle stays non-negative:
      // generation 5 on channel 3 gives 5 * 256 + 3 = 1283.
      ch->generation = (ch->generation + 1) & 0x7FFFFF;
      *r = Request{};
      r->inUse = true;
      r->handle = int32_t((ch->generation << 8) | uint32_t(channel));
      r->prebuffer = prebuffer;
      // Appended at the end, since headers are matched to requests in this order.
      Request** link = &ch->active;
      while (*link) link = &(*link)->next;
      *link = r;
      result = r->handle;
    }
  }
  SND_unlock();
  return result;
}

Request* findRequest(int handle, Channel** owner) {
  if (handle < 0) return nullptr;
  // The low byte names the channel, then the whole handle must match, so a handle whose record was
  // reused finds nothing.
  Channel* ch = channelOf(handle & 0xFF);
  if (!ch) return nullptr;
  for (Request* r = ch->active; r; r = r->next)
    if (r->handle == handle) {
      if (owner) *owner = ch;
      return r;
    }
  return nullptr;
}

// Multiplied in 64 bits: 44100 frames at 22050 Hz make 2000 ms. The rate is 0 until a valid header
// came, and the result is then 0 too.
int32_t msOf(uint64_t frames, uint32_t rate) { return rate ? int32_t(frames * 1000 / rate) : 0; }

template <typename Fn>
int withChannel(int channel, Fn fn) {
  // The function runs with the library lock held and its result is returned as it is, so callers'
  // lambdas return 0 or a value of their own; a closed or bad channel gives the handle error.
  if (!state().started) return SND_ERR_NOTSTARTED;
  SND_lock();
  Channel* ch = channelOf(channel);
  int r = ch ? fn(*ch) : SND_ERR_HANDLE;
  SND_unlock();
  return r;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

int stream_playerparam(int channel, int index, int value) {
  switch (index) {
    case 0: return SND_setstreampitch(channel, clampi(value, 0, 65535));
    case 1: return SND_setstreamspeed(channel, value);
    case 2: return SND_setstreamvolume(channel, -1, float(clampi(value, 0, 32767)) / 32767.0f);
    // A full turn is 65536 here, so 16384 means 90 degrees; volume, send and level take 0 to
    // 32767, the last two shifted down to 0 to 127.
    case 3: return SND_setstreampan(channel, -1, float(double(value) * 360.0 / 65536.0));
    case 5: return SND_setstreamsend(channel, clampi(value, 0, 32767) >> 8);
    case 6: return SND_setstreamlowpass(channel, value);
    case 7: return SND_setstreamhighpass(channel, value);
    case 8: return SND_setstreamlevel(channel, clampi(value, 0, 32767) >> 8);
    default: return 0;
  }
}

int stream_activecount(int channel) {
  Channel* ch = channelOf(channel);
  int n = 0;
  if (ch)
    for (Request* r = ch->active; r; r = r->next) ++n;
  return n;
}

}  // namespace snd

using namespace snd;

int SND_streammemory(int requests, int capacity) {
  if (requests < 1) requests = 1;
  if (capacity < 3) capacity = 3;
  // The 16 and 64 extra bytes cover what openChannel may lose in aligning the records and the
  // reader. Change the two together.
  size_t records = 16 + sizeof(Request) * size_t(requests) + sizeof(Played) * size_t(capacity) + 64;
  return int(records + STRM_memsize(requests + 2, 1, 1) + STRM_MINRING);
}

int SND_openstream(const uint8_t* settings, int requests, int capacity, void* memory, uint32_t bytes) {
  return openChannel(nullptr, settings, requests, capacity, memory, bytes);
}

int SND_openexternalstream(STRM_READER* streamer, const uint8_t* settings, int requests, int capacity, void* memory,
                           uint32_t bytes) {
  if (!streamer) return SND_ERR_HANDLE;
  return openChannel(streamer, settings, requests, capacity, memory, bytes);
}

int SND_streamfile(int channel, int prebufferMs, const char* name, uint32_t offset) {
  return queueRequest(channel, prebufferMs, name, offset, true, 0);
}

int SND_streamdata(int channel, int prebufferMs, uint32_t streamerRequest) {
  return queueRequest(channel, prebufferMs, nullptr, 0, false, streamerRequest);
}

int SND_stopstream(int channel) {
  return withChannel(channel, [](Channel& ch) {
    stopChannel(ch);
    return 0;
  });
}

int SND_closestream(int channel) {
  int r = withChannel(channel, [](Channel& ch) {
    stopChannel(ch);
    for (Entry& e : ch.out) e.increment = 0.0f;
    // Destroyed last, because stopChannel still returns chunks to this reader.
    if (ch.owned) STRM_destroy(ch.reader);
    ch.open = false;
    return 0;
  });
  if (r == 0) {
    SND_lock();
    bool any = false;
    // With no channel left open, the shared service and ramp tick are taken off; the next open
    // registers them again.
    for (const Channel& ch : g_channels) any = any || ch.open;
    if (!any) {
      if (g_serviceOn) SND_removeservice(service);
      if (g_rampOn) mixer_removetick(rampTick, nullptr);
      g_serviceOn = g_rampOn = false;
    }
    SND_unlock();
  }
  return r;
}

int SND_streamstatus(int channel, SND_STREAMSTATUS* out) {
  return withChannel(channel, [out](Channel& ch) {
    SND_STREAMSTATUS st{0, -1, 0};
    for (Request* r = ch.active; r; r = r->next) ++st.active;
    if (ch.active) {
      st.request = ch.active->handle;
      // Time left comes from the voice's queue when it holds frames; otherwise it is estimated
      // from the bytes in the reader and the request's data rate, or the channel's format before
      // its header came.
      uint64_t queued = ch.queue ? ch.queue->framesQueued - ch.queue->framesPlayed : 0;
      if (queued && ch.format.rate) {
        st.ms = msOf(queued, ch.format.rate);
      } else {
        uint32_t buffered = STRM_buffered(ch.reader);
        if (buffered > 4000000u) buffered = 4000000u;
        uint32_t bps = ch.active->bytesPerSecond ? ch.active->bytesPerSecond : ch.haveFormat ? bytesPerSecond(ch.format) : 0;
        st.ms = bps ? int32_t(uint64_t(buffered) * 1000 / bps) : 0;
      }
    }
    if (out) *out = st;
    return 0;
  });
}

int SND_streambufferstate(int handle, SND_BUFFERSTATE* out) {
  if (!state().started) return SND_ERR_NOTSTARTED;
  SND_lock();
  Channel* ch = nullptr;
  Request* r = findRequest(handle, &ch);
  // State 3 stands for a handle that is finished or unknown, and the call still returns 0 for it.
  // Otherwise 0 means no data yet, 2 the head of the list and 1 a request with data behind
  // another.
  SND_BUFFERSTATE st{3, 0, 0, 0};
  if (r) {
    st.state = !r->hasData ? 0 : r == ch->active ? 2 : 1;
    st.played = msOf(r->framesPlayed, r->rate);
    st.remaining = r->totalFrames > r->framesPlayed ? msOf(r->totalFrames - r->framesPlayed, r->rate) : 0;
    st.queued = msOf(r->framesQueued - r->framesPlayed, r->rate);
  }
  SND_unlock();
  if (out) *out = st;
  return 0;
}

int SND_setstreamprebuffer(int handle, int ms) {
  if (!state().started) return SND_ERR_NOTSTARTED;
  SND_lock();
  Request* r = findRequest(handle, nullptr);
  // Takes effect in a later service round, when a held header is looked at again; once the request
  // has begun it changes nothing.
  if (r) r->prebuffer = ms;
  SND_unlock();
  return r ? 0 : SND_ERR_HANDLE;
}

int SND_streamvolume(int channel, int rampMs, int volume) {
  return withChannel(channel, [rampMs, volume](Channel& ch) {
    float target = float(clampi(volume, 0, 127)) / 127.0f;
    for (Entry& e : ch.out) {
      e.target = target;
      if (rampMs < 1) {
        e.volume = target;
        e.increment = 0.0f;
      } else {
        // The step per mixer tick: from 1 to 0 over 100 ms with a period of 10 gives -0.1, so ten
        // ticks. Each entry starts from its own volume but all reach the same target.
        e.increment = (target - e.volume) * patch_period() / float(rampMs);
        if (e.increment == 0.0f) e.volume = target;
      }
    }
    applyGains(ch);
    return 0;
  });
}

int SND_setstreamvolume(int channel, int entry, float volume) {
  return withChannel(channel, [entry, volume](Channel& ch) {
    float v = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
    // Setting volume and target alike with a zero increment also cancels a running ramp; the
    // entry's pan is kept.
    for (int e = 0; e < 6; ++e)
      if (entry < 0 || entry == e) ch.out[e] = {v, 0.0f, v, ch.out[e].pan};
    applyGains(ch);
    return 0;
  });
}

int SND_setstreampitch(int channel, int pitchFactor) {
  return withChannel(channel, [pitchFactor](Channel& ch) {
    // Stored even without a voice, so the next startVoice picks it up.
    ch.pitch = uint16_t(clampi(pitchFactor, 0, 16384));
    int v = voice_find(ch.voice);
    if (v >= 0) voice_setpitchfactor(v, ch.pitch, ch.speed);
    return 0;
  });
}

int SND_setstreamspeed(int channel, int speedFactor) {
  return withChannel(channel, [speedFactor](Channel& ch) {
    // Limited to between half and twice the default of 4096.
    ch.speed = uint16_t(clampi(speedFactor, 2048, 8192));
    int v = voice_find(ch.voice);
    if (v >= 0) voice_setpitchfactor(v, ch.pitch, ch.speed);
    return 0;
  });
}

int SND_setstreampan(int channel, int entry, float degrees) {
  return withChannel(channel, [entry, degrees](Channel& ch) {
    for (int e = 0; e < 6; ++e)
      if (entry < 0 || entry == e) ch.out[e].pan = degrees <= kUnset ? kUnset : degrees;
    applyGains(ch);
    return 0;
  });
}

int SND_setstreamsend(int channel, int send) {
  return withChannel(channel, [send](Channel& ch) {
    ch.send = uint8_t(clampi(send, 0, 127));
    applyGains(ch);
    return 0;
  });
}

int SND_setstreamlowpass(int channel, int cutoff) {
  return withChannel(channel, [cutoff](Channel& ch) {
    ch.lowPass = uint16_t(clampi(cutoff, 0, 65535));
    int v = voice_find(ch.voice);
    if (v >= 0) voice_setfilters(v, ch.lowPass, ch.highPass);
    return 0;
  });
}

int SND_setstreamhighpass(int channel, int cutoff) {
  return withChannel(channel, [cutoff](Channel& ch) {
    ch.highPass = uint16_t(clampi(cutoff, 0, 65535));
    int v = voice_find(ch.voice);
    if (v >= 0) voice_setfilters(v, ch.lowPass, ch.highPass);
    return 0;
  });
}

int SND_setstreamlevel(int channel, int level) {
  return withChannel(channel, [level](Channel& ch) {
    ch.level = uint8_t(clampi(level, 0, 127));
    applyGains(ch);
    return 0;
  });
}

int SND_streamgetvolume(int channel) {
  return withChannel(channel, [](Channel& ch) {
    // The scale depends on the voice: at half volume this gives 64 while a voice is live and 500
    // without one.
    if (voice_find(ch.voice) >= 0) return int(std::lround(ch.out[0].volume * 127.0f));
    return int(std::lround(ch.out[0].volume * 1000.0f));
  });
}
