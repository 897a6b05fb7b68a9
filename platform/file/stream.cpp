/*
 * Streams tagged packets from a queue of files and memory blocks through one ring buffer and hands
 * them to numbered readers. A source added by addSource waits in a request list until drive picks
 * it; readPiece then fills the ring, parseData cuts the bytes into packets and route assigns them
 * to a reader by tag. STRM_getpacket lends out a packet in place, and STRM_releasepacket frees it
 * and restarts a stalled stream. File reads complete through onFileOp, possibly on another thread,
 * so the ring, the requests and the reader counters are changed under the stream's lock. Ring
 * space is reclaimed in ring order, whatever order packets are released in.
 */
#include "platform/file/stream.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/filesys.h"
#include "platform/file/lowfile.h"

// Ring layout: offsets from the ring start. Bytes [rel, parse) are parsed packets (routed, released
// (tag -2) or wrap markers (tag -1), which send the walk back to offset 0); [parse, dataEnd) are read but
// not yet split into packets. When rel > dataEnd the data has wrapped: [rel, end) then [0, dataEnd).
// 64 bytes at the ring's end stay free so that a wrap marker always fits.

namespace {

enum { KIND_FILE = 0, KIND_MEMORY = 1 };
enum { DEFER_NONE = 0, DEFER_OPEN = 1, DEFER_READ = 2 };

constexpr uint32_t kSlack = 64;
constexpr int kNoRequest = -1;

struct StrmRequest {
  // Serial in the upper 24 bits, index into the request array in the low byte; 0 while the slot is
  // free.
  uint32_t handle;
  int state;
  // Links of the queue in playing order; in a free slot next links the free list instead.
  int prev, next;
  int kind;
  char name[FILE_MAXPATH];
  // The caller's own block, not a copy: it must stay readable until the source has been read or
  // dropped.
  const uint8_t* memory;
  // For a file, the offset where reading starts; for memory, the number of bytes to read.
  uint32_t offsetOrSize;
  int32_t endTag;
  // Ring offset where this source's first packet begins. It goes stale once that packet is
  // released, so code that handles the head request uses the release pointer in its place.
  uint32_t ringPos;
};

// A tag matches when (tag & mask) == value, so mask 0xFF with value 0x12 takes tag 0x5612. Mask 0
// with value 0 takes any tag.
struct StrmChannel {
  uint32_t mask;
  uint32_t value;
  int reader;
};

std::atomic<uint32_t> g_serial{0};

// Steps by 256 so that the low byte stays free for the request index: the first serial is 0x100,
// and slot 3 then gets handle 0x103. The loop skips the value 0 after the counter wraps, because a
// handle of 0 means failure.
uint32_t nextSerial() {
  uint32_t s;
  do {
    s = g_serial.fetch_add(256) + 256;
  } while ((s & ~0xFFu) == 0);
  return s & ~0xFFu;
}

// Rounds up to a multiple of a, which must be a power of two: align(20, 16) is 32.
size_t align(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

}  // namespace

struct STRM {
  uint32_t magic;
  MUTEX lock;
  StrmRequest* requests;
  int requestCount;
  StrmChannel* channels;
  int channelCount;
  STRM_READER* readers;
  int readerCount;
  uint8_t* ring;
  uint32_t ringSize;
  int state;
  int startPriority;
  int readPriority;
  uint32_t threshold;
  // Set while too little data is buffered; the next source then begins at readPriority instead of
  // startPriority.
  bool urgent;
  // Bytes routed to readers and not yet released. Taken packets still count here, unlike in a
  // reader's own bytes.
  uint32_t buffered;
  uint32_t rel, parse, dataEnd;
  int head, current, tail, freeList;
  char fileName[FILE_MAXPATH];
  int32_t file;
  uint32_t filePos;
  uint32_t pendingOp;
  // Length of the read last issued; a result shorter than this marks the end of the file.
  uint32_t asked;
  uint32_t readSize;
  uint32_t memPos;
  bool inFlight;
  bool synchronous;
  bool needOpen;
  // True just while issue registers the callback, so that onFileOp can tell a completion that
  // arrives inside that call.
  bool issuing;
  // A DEFER_ kind whose result drive still has to handle. With 0x100 added, the operation is still
  // running and there is no result yet.
  int deferred;
  int64_t deferredValue;
};

namespace {

// ---------------------------------------------------------------------------------------------------
// Packet headers in the ring (possibly unaligned)

inline int32_t tagAt(STRM* s, uint32_t off) {
  int32_t t;
  memcpy(&t, s->ring + off, 4);
  return t;
}
// The size word holds the packet length, header included, in its low 24 bits. The top byte is the
// number of the reader a routed packet waits for, and 0 once it is taken or freed.
inline uint32_t sizeAt(STRM* s, uint32_t off) {
  uint32_t v;
  memcpy(&v, s->ring + off + 4, 4);
  return v;
}
inline void setTag(STRM* s, uint32_t off, int32_t t) { memcpy(s->ring + off, &t, 4); }
inline void setSize(STRM* s, uint32_t off, uint32_t v) { memcpy(s->ring + off + 4, &v, 4); }

// STRM_destroy clears the magic, so a reader of a destroyed stream fails this test as long as the
// caller's memory block still exists.
bool valid(STRM_READER* r) { return r && r->stream && r->stream->magic == STRM_MAGIC; }

struct Hold {
  explicit Hold(STRM* s) : s_(s) { MUTEX_lock(&s_->lock); }
  ~Hold() { MUTEX_unlock(&s_->lock); }
  STRM* s_;
};

// The read size bounds the largest packet as well. A 128 KB ring reads 65536 bytes at a time,
// which leaves 131072 - 64 - 65536 = 65472 bytes for a packet.
uint32_t readSizeFor(uint32_t ring) {
  if (ring < 16 * 1024) return 2048;
  if (ring < 32 * 1024) return 4096;
  if (ring < 64 * 1024) return 8192;
  if (ring < 128 * 1024) return 16384;
  if (ring < 256 * 1024) return 65536;
  return 131072;
}

// The largest packet that can always be completed in the ring.
uint32_t maxPacket(STRM* s) { return s->ringSize - kSlack - s->readSize; }

// Position of a ring offset counted from the release pointer in ring order.
uint32_t order(STRM* s, uint32_t off) { return off >= s->rel ? off - s->rel : off + s->ringSize - s->rel; }

// ---------------------------------------------------------------------------------------------------
// Requests

void unlinkRequest(STRM* s, int i) {
  StrmRequest& r = s->requests[i];
  if (r.prev != kNoRequest) s->requests[r.prev].next = r.next; else s->head = r.next;
  if (r.next != kNoRequest) s->requests[r.next].prev = r.prev; else s->tail = r.prev;
  if (s->current == i) s->current = kNoRequest;
  r.state = STRM_REQ_FREE;
  r.handle = 0;
  r.prev = kNoRequest;
  r.next = s->freeList;
  s->freeList = i;
}

// The low byte finds the slot and the full comparison rejects an old handle whose slot has been
// reused since.
int findRequest(STRM* s, uint32_t handle) {
  int i = static_cast<int>(handle & 0xFF);
  if (handle == 0 || i >= s->requestCount) return kNoRequest;
  const StrmRequest& r = s->requests[i];
  if (r.state == STRM_REQ_FREE || r.handle != handle) return kNoRequest;
  return i;
}

// Sources start in queue order, so the started requests form the front of the list and the first
// queued one ends them.
bool started(STRM* s, int i) { return i != kNoRequest && s->requests[i].state != STRM_REQ_QUEUED; }

// End of a request's data in the ring: the next started request's position, else the parse pointer.
uint32_t requestEnd(STRM* s, int i) {
  int n = s->requests[i].next;
  return started(s, n) ? s->requests[n].ringPos : s->parse;
}

// Moves the release pointer over released space and wrap markers.
void advanceRelease(STRM* s) {
  uint32_t guard = s->ringSize;
  while (s->rel != s->parse && guard--) {
    if (s->rel > s->ringSize - 8) break;
    // A packet that waits or is taken still carries its own tag, so the walk stops there even when
    // later packets are already free.
    int32_t tag = tagAt(s, s->rel);
    if (tag == STRM_TAG_WRAP) {
      s->rel = 0;
    } else if (tag == STRM_TAG_FREE) {
      uint32_t size = sizeAt(s, s->rel) & 0xFFFFFF;
      if (size < 8 || s->rel + size > s->ringSize) break;
      s->rel += size;
    } else {
      break;
    }
  }
}

// Frees head requests whose data is released completely.
void retire(STRM* s) {
  while (s->head != kNoRequest) {
    int h = s->head;
    const StrmRequest& r = s->requests[h];
    if (h == s->current || (r.state != STRM_REQ_DONE && r.state != STRM_REQ_CANCELLED)) return;
    // Released completely when its end is the release pointer or lies outside the live data.
    uint32_t end = requestEnd(s, h);
    // With a ring of 1000, rel 300 and parse 500, an end at 400 has order 100, within the live
    // 200, so the request stays. An end at 200 has order 900: the release pointer has passed it
    // and the request can go.
    if (end != s->rel && order(s, end) <= order(s, s->parse)) return;
    unlinkRequest(s, h);
  }
}

// Walks packets from off up to the parse pointer; the first one waiting for reader r.
uint32_t findNext(STRM* s, uint32_t off, int r) {
  // Packets are at least 8 bytes long, so this many steps cover the whole ring; the guard ends the
  // walk should the headers be damaged.
  uint32_t guard = s->ringSize / 8 + 2;
  while (off != s->parse && guard--) {
    if (off > s->ringSize - 8) break;
    int32_t tag = tagAt(s, off);
    if (tag == STRM_TAG_WRAP) {
      off = 0;
      continue;
    }
    uint32_t raw = sizeAt(s, off);
    uint32_t size = raw & 0xFFFFFF;
    if (size < 8 || off + size > s->ringSize) break;
    if (tag != STRM_TAG_FREE && static_cast<int>(raw >> 24) == r) return off;
    off += size;
  }
  return STRM_NONE;
}

// Needed after packets were discarded under the readers: a reader's next may point at a freed one.
// A reader left without packets gets its byte count cleared too.
void refreshReaders(STRM* s) {
  for (int i = 0; i < s->readerCount; ++i) {
    STRM_READER& rd = s->readers[i];
    rd.next = rd.bytes ? findNext(s, s->rel, rd.number) : STRM_NONE;
    if (rd.next == STRM_NONE) rd.bytes = 0;
  }
}

// Discards the packets in [from, to) that wait for a reader.
void discardRange(STRM* s, uint32_t from, uint32_t to) {
  uint32_t guard = s->ringSize / 8 + 2;
  uint32_t off = from;
  while (off != to && off != s->parse && guard--) {
    if (off > s->ringSize - 8) break;
    int32_t tag = tagAt(s, off);
    if (tag == STRM_TAG_WRAP) {
      off = 0;
      continue;
    }
    uint32_t raw = sizeAt(s, off);
    uint32_t size = raw & 0xFFFFFF;
    if (size < 8 || off + size > s->ringSize) break;
    int r = static_cast<int>(raw >> 24);
    // A taken packet has reader number 0 and is passed over: it stays with its holder, who still
    // has to release it.
    if (tag != STRM_TAG_FREE && r >= 1 && r <= s->readerCount) {
      STRM_READER& rd = s->readers[r - 1];
      rd.bytes = rd.bytes >= size ? rd.bytes - size : 0;
      s->buffered = s->buffered >= size ? s->buffered - size : 0;
      setSize(s, off, size);
      setTag(s, off, STRM_TAG_FREE);
    }
    off += size;
  }
}

// ---------------------------------------------------------------------------------------------------
// Parsing and routing

void route(STRM* s, uint32_t off, int32_t tag, uint32_t size) {
  // The ring's own marks cannot come from a source: such packets are discarded.
  if (tag == STRM_TAG_WRAP || tag == STRM_TAG_FREE) {
    setTag(s, off, STRM_TAG_FREE);
    return;
  }
  // The first matching channel decides, so the channel order is a priority order. A reader number
  // outside 1 to readerCount, such as STRM_DISCARD, frees the packet at once.
  int r = STRM_DISCARD;
  for (int i = 0; i < s->channelCount; ++i) {
    const StrmChannel& c = s->channels[i];
    if ((static_cast<uint32_t>(tag) & c.mask) == c.value) {
      r = c.reader;
      break;
    }
  }
  if (r < 1 || r > s->readerCount) {
    setTag(s, off, STRM_TAG_FREE);
    return;
  }
  // The top byte is free because parseData lets no size above 24 bits through. A packet of 0x40
  // bytes for reader 2 is stored as 0x02000040.
  setSize(s, off, size | (static_cast<uint32_t>(r) << 24));
  STRM_READER& rd = s->readers[r - 1];
  rd.bytes += size;
  if (rd.next == STRM_NONE) rd.next = off;
  s->buffered += size;
  if (s->buffered >= s->threshold) s->urgent = false;
}

// Splits the new bytes into packets; true when the source's end packet was parsed.
bool parseData(STRM* s) {
  StrmRequest& req = s->requests[s->current];
  while (s->dataEnd - s->parse >= 8) {
    if (req.state == STRM_REQ_CANCELLED) return false;
    int32_t tag = tagAt(s, s->parse);
    uint32_t size = sizeAt(s, s->parse);
    if ((size & 0xFF000000u) || size < 8 || size > maxPacket(s)) {
      // A malformed packet ends its source as an 8-byte end packet.
      tag = req.endTag;
      size = 8;
      setTag(s, s->parse, tag);
      setSize(s, s->parse, size);
    }
    if (size > s->dataEnd - s->parse) return false;
    route(s, s->parse, tag, size);
    s->parse += size;
    // Compares the local copy, since route may have overwritten the tag in the ring with the free
    // mark.
    if (tag == req.endTag) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Reading

void discardOp(uint32_t op, int, uintptr_t) { FILESYS_completeop(op); }
void onFileOp(uint32_t op, int status, uintptr_t user);

void closeFile(STRM* s, int priority) {
  if (s->file) {
    uint32_t op = FILE_queueclose(s->file, priority, 0);
    if (op) FILESYS_callbackop(op, discardOp);
    s->file = 0;
  }
  // An empty name keeps pickNext from taking the closed file for one that is still open.
  s->fileName[0] = 0;
}

// Queues a file operation whose completion comes back through onFileOp.
void issue(STRM* s, uint32_t op, int kind) {
  if (!op) {
    // Nothing could be queued: the operation failed at once.
    s->deferred = kind;
    // Value 0 reads as no file handle for an open and as no bytes for a read, so either way
    // completed ends the source.
    s->deferredValue = 0;
    return;
  }
  if (s->synchronous) {
    // Answered here, with no callback: the running drive loop takes the result, and nothing about the
    // stream changes on the file device's thread.
    FILESYS_waitop(op);
    s->deferred = kind;
    s->deferredValue = FILESYS_completeop(op);
    return;
  }
  // This state must stand before the callback is registered, since onFileOp ignores a completion
  // that does not match inFlight and pendingOp. A callback on another thread waits for the lock
  // until drive has returned; one that finds issuing set ran inside this call.
  s->inFlight = true;
  s->pendingOp = op;
  s->deferred = kind | 0x100;  // what the completion is for, until it arrives
  s->issuing = true;
  FILESYS_callbackop(op, onFileOp);
  s->issuing = false;
}

// The current source ends: done unless cancelled; bytes not yet parsed are dropped.
void finishCurrent(STRM* s) {
  if (s->current != kNoRequest) {
    StrmRequest& r = s->requests[s->current];
    if (r.state == STRM_REQ_READING) r.state = STRM_REQ_DONE;
  }
  s->current = kNoRequest;
  s->dataEnd = s->parse;
}

// Rejects the unparsed data as a packet that can never complete.
void rejectPartial(STRM* s) {
  StrmRequest& req = s->requests[s->current];
  setTag(s, s->parse, req.endTag);
  setSize(s, s->parse, 8);
  s->dataEnd = s->parse + 8;
  parseData(s);
  finishCurrent(s);
}

enum PieceResult { PIECE_STALLED, PIECE_ISSUED, PIECE_DATA, PIECE_ENDED };

// Makes room in the ring and fetches one piece of the current source. It stalls when packets still
// held by readers block the space, and drive then returns until a release or a cancel calls it
// again.
PieceResult readPiece(STRM* s, int priority) {
  StrmRequest& req = s->requests[s->current];
  bool isFile = req.kind == KIND_FILE;
  advanceRelease(s);
  retire(s);
  // An empty ring starts over at its beginning.
  if (s->rel == s->parse && s->parse == s->dataEnd && s->rel != 0) {
    if (req.ringPos == s->parse) req.ringPos = 0;
    s->rel = s->parse = s->dataEnd = 0;
  }
  int64_t room;
  if (s->rel > s->dataEnd) {
    // The data has wrapped, so the free space is the gap before rel. One byte beyond the slack
    // stays free because parse reaching rel would look like an empty ring.
    room = static_cast<int64_t>(s->rel) - s->dataEnd - (kSlack + 1);
  } else {
    room = static_cast<int64_t>(s->ringSize) - s->dataEnd - kSlack;
    if (room < s->readSize) {
      uint32_t n = s->dataEnd - s->parse;
      uint32_t oldParse = s->parse;
      // Whichever way the bytes move, ringPos follows only if the source has no parsed packet yet;
      // otherwise its first packet stays where it was.
      if (s->rel == s->parse) {
        // Nothing before the unparsed bytes is held: move them to the start.
        memmove(s->ring, s->ring + s->parse, n);
        if (req.ringPos == oldParse) req.ringPos = 0;
        s->rel = s->parse = 0;
        s->dataEnd = n;
        room = static_cast<int64_t>(s->ringSize) - n - kSlack;
      } else if (s->rel >= n + 1 + (isFile ? kSlack : 0)) {
        // Wraps around. With a ring of 65536, a read size of 16384, rel 40000, parse 50000 and
        // dataEnd 50100, the room at the end is 15372, too little. The 100 unparsed bytes move to
        // offset 0, a wrap marker goes to 50000, and the room becomes 40000 - 100 - 65 = 39835.
        // The copy must come first, as the marker overwrites the old bytes.
        memmove(s->ring, s->ring + s->parse, n);
        setTag(s, oldParse, STRM_TAG_WRAP);
        setSize(s, oldParse, 8);
        if (req.ringPos == oldParse) req.ringPos = 0;
        s->parse = 0;
        s->dataEnd = n;
        room = static_cast<int64_t>(s->rel) - n - (kSlack + 1);
      } else {
        room = 0;
      }
    }
  }
  if (room < s->readSize) {
    if (s->rel == s->parse) {
      // Nothing is held by a reader, so no release will ever make room.
      rejectPartial(s);
      return PIECE_ENDED;
    }
    s->state = STRM_STALLED;
    return PIECE_STALLED;
  }
  s->state = STRM_READING;
  if (!isFile) {
    uint32_t left = req.offsetOrSize - s->memPos;
    // A memory source takes whatever fits, not just one read size.
    uint32_t k = static_cast<uint32_t>(room) < left ? static_cast<uint32_t>(room) : left;
    memcpy(s->ring + s->dataEnd, req.memory + s->memPos, k);
    s->memPos += k;
    s->dataEnd += k;
    bool ended = parseData(s);
    // A memory source also ends when its bytes run out without an end packet; finishCurrent then
    // drops an incomplete last packet.
    if (ended || s->memPos >= req.offsetOrSize) {
      finishCurrent(s);
      return PIECE_ENDED;
    }
    return PIECE_DATA;
  }
  s->asked = s->readSize;
  // The read writes straight into the ring at dataEnd. Until it completes, dataEnd and the
  // unparsed bytes must stay put, which is why drive, STRM_cancelrequest and STRM_flush all look
  // at inFlight before they go on.
  issue(s, FILE_queueread(s->file, s->filePos, s->ring + s->dataEnd, s->asked, priority,
                          reinterpret_cast<uintptr_t>(s)),
        DEFER_READ);
  return PIECE_ISSUED;
}

// Picks the next queued source; false when there is none.
bool pickNext(STRM* s) {
  int i = s->head;
  while (i != kNoRequest && s->requests[i].state != STRM_REQ_QUEUED) i = s->requests[i].next;
  if (i == kNoRequest) {
    s->state = STRM_IDLE;
    return false;
  }
  StrmRequest& r = s->requests[i];
  // The source begins at the parse pointer, which also marks where the data of the source before
  // it ends.
  r.ringPos = s->parse;
  r.state = STRM_REQ_READING;
  s->dataEnd = s->parse;
  s->current = i;
  s->memPos = 0;
  s->state = STRM_READING;
  if (r.kind == KIND_FILE) {
    s->filePos = r.offsetOrSize;
    // Consecutive sources from the same file share the open handle and just set a new read
    // position.
    s->needOpen = !(s->file && strcmp(s->fileName, r.name) == 0);
  }
  return true;
}

// Handles a finished open or read; returns the priority for what follows.
int completed(STRM* s, int kind, int64_t value) {
  if (kind == DEFER_OPEN) {
    s->file = static_cast<int32_t>(value);
    s->needOpen = false;
    if (!s->file) {
      s->fileName[0] = 0;
      if (s->current != kNoRequest) finishCurrent(s);
    }
    return s->readPriority;
  }
  if (s->current == kNoRequest) return s->readPriority;
  StrmRequest& req = s->requests[s->current];
  // The source was cancelled during the read: the bytes that arrived are dropped because dataEnd
  // was not advanced over them.
  if (req.state == STRM_REQ_CANCELLED) {
    finishCurrent(s);
    return s->readPriority;
  }
  uint32_t got = value > 0 ? static_cast<uint32_t>(value) : 0;
  if (got > s->asked) got = s->asked;
  s->filePos += got;
  s->dataEnd += got;
  bool ended = parseData(s);
  // Fewer bytes than asked for means the file has ended, even if no end packet was seen.
  if (ended || got < s->asked) {
    finishCurrent(s);
    return s->readPriority;
  }
  return s->readPriority - 1;
}

// Runs the stream until it waits for a file operation, stalls or has nothing to read. Under the lock.
void drive(STRM* s, int priority) {
  for (;;) {
    // Results come before the inFlight test, so a completion that is already here is handled
    // without returning. Handling them in this loop also avoids recursion from issue back into
    // drive.
    if (s->deferred && !(s->deferred & 0x100)) {
      int kind = s->deferred;
      s->deferred = DEFER_NONE;
      priority = completed(s, kind, s->deferredValue);
      continue;
    }
    if (s->inFlight) return;
    if (s->current == kNoRequest) {
      if (!pickNext(s)) return;
      const StrmRequest& r = s->requests[s->current];
      if (r.kind == KIND_MEMORY)
        priority = 0;
      else
        priority = s->urgent ? s->readPriority : s->startPriority;
    }
    StrmRequest& req = s->requests[s->current];
    if (req.state == STRM_REQ_CANCELLED) {
      finishCurrent(s);
      priority = s->readPriority;
      continue;
    }
    if (req.kind == KIND_FILE && s->needOpen) {
      int openPriority = priority;
      if (s->file) {
        closeFile(s, priority);
        openPriority = s->readPriority;
      }
      // Must follow closeFile, which clears the name.
      memcpy(s->fileName, req.name, sizeof s->fileName);
      issue(s, FILE_queueopen(req.name, FILEMODE_READ, openPriority, reinterpret_cast<uintptr_t>(s)), DEFER_OPEN);
      priority = s->readPriority;
      continue;
    }
    if (req.kind == KIND_FILE && !s->file) {
      finishCurrent(s);
      continue;
    }
    switch (readPiece(s, priority)) {
      case PIECE_STALLED:
        return;
      case PIECE_ISSUED:
        priority = s->readPriority - 1;
        continue;
      case PIECE_DATA:
        priority = s->readPriority - 1;
        continue;
      case PIECE_ENDED:
        priority = s->readPriority;
        continue;
    }
  }
}

// Completion of an open or read that did not finish inside issue: it takes the result and carries
// the stream on from the completing thread. The operation is completed before the checks, so its
// slot is given back even when the stream no longer expects it.
void onFileOp(uint32_t op, int, uintptr_t user) {
  STRM* s = reinterpret_cast<STRM*>(user);
  int64_t value = FILESYS_completeop(op);
  Hold hold(s);
  if (s->magic != STRM_MAGIC || !s->inFlight || s->pendingOp != op) return;
  int kind = s->deferred & 0xFF;
  s->inFlight = false;
  s->pendingOp = 0;
  if (s->issuing) {
    // Completed before the issuing call returned: the running drive loop takes it.
    s->deferred = kind;
    s->deferredValue = value;
    return;
  }
  s->deferred = DEFER_NONE;
  int priority = completed(s, kind, value);
  drive(s, priority);
}

// Finds the length of a memory source given with size 0, counting the end packet in. Packets of 16
// and 24 bytes and an 8-byte end packet give 48. The data must hold an end packet, since the walk
// has no other way to know where the block stops.
uint32_t measure(const uint8_t* data, int32_t endTag) {
  uint64_t off = 0;
  for (;;) {
    int32_t tag;
    uint32_t size;
    memcpy(&tag, data + off, 4);
    memcpy(&size, data + off + 4, 4);
    // A malformed packet ends the source where it stands (it becomes an 8-byte end packet).
    if ((size & 0xFF000000u) || size < 8) return static_cast<uint32_t>(off + 8);
    off += size;
    if (tag == endTag || off > 0x7FFFFFFF) return static_cast<uint32_t>(off);
  }
}

// Queues a source and returns its handle, or 0 when the arguments are unusable or no request slot
// is free. Retiring finished requests first may give a slot back.
uint32_t addSource(STRM_READER* reader, int kind, const char* name, const void* data, uint32_t value,
                   int32_t endTag) {
  if (!valid(reader)) return 0;
  STRM* s = reader->stream;
  if (kind == KIND_FILE && (!name || !name[0] || strlen(name) >= FILE_MAXPATH)) return 0;
  if (kind == KIND_MEMORY && !data) return 0;
  Hold hold(s);
  advanceRelease(s);
  retire(s);
  int i = s->freeList;
  if (i == kNoRequest) return 0;
  StrmRequest& r = s->requests[i];
  // The free-list link must be read before the record is cleared.
  s->freeList = r.next;
  memset(&r, 0, sizeof r);
  r.handle = nextSerial() | static_cast<uint32_t>(i);
  r.state = STRM_REQ_QUEUED;
  r.kind = kind;
  r.endTag = endTag;
  if (kind == KIND_FILE) {
    strcpy(r.name, name);
    r.offsetOrSize = value;
  } else {
    r.memory = static_cast<const uint8_t*>(data);
    r.offsetOrSize = value ? value : measure(r.memory, endTag);
  }
  r.prev = s->tail;
  r.next = kNoRequest;
  if (s->tail != kNoRequest) s->requests[s->tail].next = i; else s->head = i;
  s->tail = i;
  // Copied before drive runs, because drive may finish and retire this very request and clear its
  // handle.
  uint32_t handle = r.handle;
  // A stream that is reading or stalled reaches the new request by itself through pickNext.
  if (s->state == STRM_IDLE) drive(s, 0);
  return handle;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Interface

static size_t recordsSize(int requests, int channels, int readers) {
  return align(sizeof(STRM), 16) + align(requests * sizeof(StrmRequest), 16) +
         align(channels * sizeof(StrmChannel), 16) + align(readers * sizeof(STRM_READER), 16);
}

size_t STRM_memsize(int requests, int channels, int readers) {
  // The ring starts at the next 64-byte boundary after the records, wherever the block lies.
  return recordsSize(requests, channels, readers) + 63;
}

STRM_READER* STRM_create(int requests, int channels, int readers, void* memory, size_t memorySize) {
  // At most 256 requests, because a handle has one byte for the index.
  if (requests < 2 || requests > 256 || channels < 1 || channels > 16 || readers < 1 || readers > channels)
    return nullptr;
  if (!memory) return nullptr;
  size_t need = STRM_memsize(requests, channels, readers);
  if (memorySize < need || memorySize - need < STRM_MINRING) return nullptr;
  uint8_t* base = static_cast<uint8_t*>(memory);
  uintptr_t start = reinterpret_cast<uintptr_t>(base);
  if (start % alignof(STRM)) return nullptr;
  uint8_t* p = base;
  STRM* s = new (p) STRM();
  p += align(sizeof(STRM), 16);
  s->requests = reinterpret_cast<StrmRequest*>(p);
  p += align(requests * sizeof(StrmRequest), 16);
  s->channels = reinterpret_cast<StrmChannel*>(p);
  p += align(channels * sizeof(StrmChannel), 16);
  s->readers = reinterpret_cast<STRM_READER*>(p);
  p += align(readers * sizeof(STRM_READER), 16);
  uintptr_t ringAt = (reinterpret_cast<uintptr_t>(p) + 63) & ~static_cast<uintptr_t>(63);
  s->ring = reinterpret_cast<uint8_t*>(ringAt);
  // The ring gets everything left in the block. The cap below keeps the sum of an offset and a
  // packet size within 32 bits.
  size_t ringSize = start + memorySize - ringAt;
  if (ringSize > 0x7FFFFFFF) ringSize = 0x7FFFFFFF;
  s->ringSize = static_cast<uint32_t>(ringSize);
  s->readSize = readSizeFor(s->ringSize);
  s->requestCount = requests;
  s->channelCount = channels;
  s->readerCount = readers;
  for (int i = 0; i < requests; ++i) {
    StrmRequest& r = s->requests[i];
    memset(&r, 0, sizeof r);
    r.prev = kNoRequest;
    r.next = i + 1 < requests ? i + 1 : kNoRequest;
  }
  s->freeList = 0;
  s->head = s->tail = s->current = kNoRequest;
  // Until STRM_setchannel changes it, all packets go to reader 1.
  for (int i = 0; i < channels; ++i) s->channels[i] = {0, 0, 1};
  for (int i = 0; i < readers; ++i) s->readers[i] = {s, i + 1, 0, STRM_NONE};
  s->state = STRM_IDLE;
  s->startPriority = FILEPRI_STREAMLOW;
  s->readPriority = FILEPRI_STREAMHIGH;
  MUTEX_init(&s->lock);
  // Set last, since valid accepts a reader as soon as the magic is there.
  s->magic = STRM_MAGIC;
  return &s->readers[0];
}

// Routing can change just while the stream is idle, so a source is not split between two settings.
// The last channel has to keep mask 0 and value 0; it catches the tags no earlier channel matched.
bool STRM_setchannel(STRM_READER* reader, int channel, uint32_t mask, uint32_t value, int readerNumber) {
  if (!valid(reader)) return false;
  STRM* s = reader->stream;
  Hold hold(s);
  if (s->state != STRM_IDLE || channel < 1 || channel > s->channelCount) return false;
  if (channel == s->channelCount && (mask || value)) return false;
  if (!((readerNumber >= 1 && readerNumber <= s->readerCount) || readerNumber == STRM_DISCARD ||
        readerNumber == STRM_DISCARD2))
    return false;
  s->channels[channel - 1] = {mask, value, readerNumber};
  return true;
}

void STRM_setpriorities(STRM_READER* reader, int startPriority, int readPriority) {
  if (!valid(reader)) return;
  Hold hold(reader->stream);
  reader->stream->startPriority = startPriority;
  reader->stream->readPriority = readPriority;
}

// A threshold of 0 turns the automatic urgency off, since the buffered count cannot fall below it.
void STRM_setthreshold(STRM_READER* reader, uint32_t bytes) {
  if (!valid(reader)) return;
  STRM* s = reader->stream;
  Hold hold(s);
  s->threshold = bytes;
  s->urgent = s->buffered < s->threshold;
}

void STRM_setsynchronous(STRM_READER* reader, bool synchronous) {
  if (!valid(reader)) return;
  Hold hold(reader->stream);
  reader->stream->synchronous = synchronous;
}

// Setting it also raises an operation already under way. Clearing it affects later sources and
// leaves the pending operation as it is. The flag does not last: route clears it once the
// threshold is reached, and STRM_releasepacket sets it again below the threshold.
void STRM_seturgent(STRM_READER* reader, bool urgent) {
  if (!valid(reader)) return;
  STRM* s = reader->stream;
  Hold hold(s);
  s->urgent = urgent;
  if (urgent && s->inFlight && s->pendingOp) FILESYS_setoppriority(s->pendingOp, s->readPriority);
}

STRM_READER* STRM_getreader(STRM_READER* reader, int number) {
  if (!valid(reader)) return nullptr;
  STRM* s = reader->stream;
  if (number < 1 || number > s->readerCount) return nullptr;
  return &s->readers[number - 1];
}

int STRM_readerindex(STRM_READER* reader) { return valid(reader) ? reader->number : 0; }

uint32_t STRM_addfile(STRM_READER* reader, const char* name, uint32_t offset, int32_t endTag) {
  return addSource(reader, KIND_FILE, name, nullptr, offset, endTag);
}

uint32_t STRM_addmemory(STRM_READER* reader, const void* data, uint32_t size, int32_t endTag) {
  return addSource(reader, KIND_MEMORY, nullptr, data, size, endTag);
}

// Returns the reader's next packet, or null when none waits. The pointer leads into the ring,
// where the packet stays in place until it is released or the stream is flushed.
STRM_PACKET* STRM_getpacket(STRM_READER* reader) {
  if (!valid(reader)) return nullptr;
  STRM* s = reader->stream;
  Hold hold(s);
  if (!reader->bytes || reader->next == STRM_NONE) return nullptr;
  uint32_t off = reader->next;
  uint32_t size = sizeAt(s, off) & 0xFFFFFF;
  // Clearing the reader number marks the packet as taken: findNext and discardRange now pass over
  // it, and STRM_releasepacket accepts it.
  setSize(s, off, size);
  reader->bytes = reader->bytes >= size ? reader->bytes - size : 0;
  reader->next = reader->bytes ? findNext(s, off + size, reader->number) : STRM_NONE;
  if (reader->next == STRM_NONE) reader->bytes = 0;
  return reinterpret_cast<STRM_PACKET*>(s->ring + off);
}

// Packets may come back in any order. This just marks the space free; the release pointer moves
// when the next piece is read or a source is added.
void STRM_releasepacket(STRM_READER* reader, STRM_PACKET* packet) {
  if (!valid(reader) || !packet) return;
  STRM* s = reader->stream;
  Hold hold(s);
  uint8_t* p = reinterpret_cast<uint8_t*>(packet);
  if (p < s->ring || p + 8 > s->ring + s->ringSize) return;
  uint32_t off = static_cast<uint32_t>(p - s->ring);
  // Only parsed data can hold a packet; space released before may already hold new, unparsed bytes.
  if (s->rel == s->parse || order(s, off) >= order(s, s->parse)) return;
  int32_t tag = tagAt(s, off);
  uint32_t raw = sizeAt(s, off);
  // Only a taken packet (no routing bits left) can be released.
  if (tag == STRM_TAG_FREE || tag == STRM_TAG_WRAP || (raw >> 24) || raw < 8 || off + raw > s->ringSize) return;
  setTag(s, off, STRM_TAG_FREE);
  s->buffered = s->buffered >= raw ? s->buffered - raw : 0;
  if (s->buffered < s->threshold && !s->urgent) {
    s->urgent = true;
    if (s->inFlight && s->pendingOp) FILESYS_setoppriority(s->pendingOp, s->readPriority);
  }
  // A stalled stream has no operation whose completion would wake it, so the release has to
  // restart it.
  if (s->state == STRM_STALLED) drive(s, s->readPriority);
}

uint32_t STRM_available(STRM_READER* reader) {
  if (!valid(reader)) return 0;
  Hold hold(reader->stream);
  return reader->bytes;
}

uint32_t STRM_buffered(STRM_READER* reader) {
  if (!valid(reader)) return 0;
  Hold hold(reader->stream);
  return reader->stream->buffered;
}

uint32_t STRM_buffersize(STRM_READER* reader) { return valid(reader) ? reader->stream->ringSize : 0; }
uint32_t STRM_readsize(STRM_READER* reader) { return valid(reader) ? reader->stream->readSize : 0; }

int STRM_state(STRM_READER* reader) {
  if (!valid(reader)) return 0;
  Hold hold(reader->stream);
  return reader->stream->state;
}

bool STRM_isidle(STRM_READER* reader) {
  if (!valid(reader)) return false;
  Hold hold(reader->stream);
  // Packets already taken but not yet released do not count here.
  return reader->stream->state == STRM_IDLE && reader->bytes == 0;
}

bool STRM_inflight(STRM_READER* reader) {
  if (!valid(reader)) return false;
  Hold hold(reader->stream);
  return reader->stream->inFlight;
}

bool STRM_isurgent(STRM_READER* reader) {
  if (!valid(reader)) return false;
  Hold hold(reader->stream);
  return reader->stream->urgent;
}

// Finds the source of the reader's next packet: the last started request that begins at or before
// it. With rel 100, requests at 100, 500 and 900 and the next packet at 600, the orders are 0, 400
// and 800 against 500, so the second one is returned.
uint32_t STRM_currentrequest(STRM_READER* reader) {
  if (!valid(reader)) return 0;
  STRM* s = reader->stream;
  Hold hold(s);
  if (!reader->bytes || reader->next == STRM_NONE) return 0;
  uint32_t at = order(s, reader->next);
  uint32_t found = 0;
  for (int i = s->head; i != kNoRequest && started(s, i); i = s->requests[i].next) {
    uint32_t from = i == s->head ? 0 : order(s, s->requests[i].ringPos);
    if (from <= at) found = s->requests[i].handle;
  }
  return found;
}

int STRM_requeststate(STRM_READER* reader, uint32_t request) {
  if (!valid(reader)) return 0;
  STRM* s = reader->stream;
  Hold hold(s);
  int i = findRequest(s, request);
  return i == kNoRequest ? 0 : s->requests[i].state;
}

// A queued request disappears at once. One that has started loses the packets still waiting for
// readers and stays listed as cancelled until retire finds its taken packets released.
void STRM_cancelrequest(STRM_READER* reader, uint32_t request) {
  if (!valid(reader)) return;
  STRM* s = reader->stream;
  Hold hold(s);
  int i = findRequest(s, request);
  if (i == kNoRequest) return;
  StrmRequest& r = s->requests[i];
  if (r.state == STRM_REQ_QUEUED) {
    unlinkRequest(s, i);
    return;
  }
  if (r.state != STRM_REQ_READING && r.state != STRM_REQ_DONE) return;
  uint32_t from = i == s->head ? s->rel : r.ringPos;
  discardRange(s, from, requestEnd(s, i));
  r.state = STRM_REQ_CANCELLED;
  // Must follow discardRange, which leaves the readers' next offsets untouched.
  refreshReaders(s);
  // With a read in flight nothing more is done here: completed sees the cancelled state when the
  // read arrives and ends the source.
  if (i == s->current && !s->inFlight) drive(s, s->readPriority);
}

// Drops all sources and packets. Pointers from STRM_getpacket become invalid too, since their
// space is free for new data.
void STRM_flush(STRM_READER* reader) {
  if (!valid(reader)) return;
  STRM* s = reader->stream;
  Hold hold(s);
  for (int i = s->tail; i != kNoRequest;) {
    // Fetched first, because unlinkRequest resets the link.
    int prev = s->requests[i].prev;
    if (s->requests[i].state == STRM_REQ_QUEUED) unlinkRequest(s, i);
    i = prev;
  }
  while (s->head != kNoRequest && s->head != s->current) unlinkRequest(s, s->head);
  if (s->current != kNoRequest) s->requests[s->current].state = STRM_REQ_CANCELLED;
  // Every packet still in the ring is released, taken ones included.
  uint32_t guard = s->ringSize / 8 + 2;
  for (uint32_t off = s->rel; off != s->parse && guard--;) {
    if (off > s->ringSize - 8) break;
    int32_t tag = tagAt(s, off);
    if (tag == STRM_TAG_WRAP) {
      off = 0;
      continue;
    }
    uint32_t size = sizeAt(s, off) & 0xFFFFFF;
    if (size < 8 || off + size > s->ringSize) break;
    setSize(s, off, size);
    setTag(s, off, STRM_TAG_FREE);
    off += size;
  }
  for (int i = 0; i < s->readerCount; ++i) {
    s->readers[i].bytes = 0;
    s->readers[i].next = STRM_NONE;
  }
  s->buffered = 0;
  // While an operation is in flight the current request and the ring offsets must stay, as the
  // read still writes there. Its completion ends the cancelled source and lets the stream go idle.
  if (!s->inFlight) {
    finishCurrent(s);
    advanceRelease(s);
    retire(s);
    if (s->head == kNoRequest) s->rel = s->parse = s->dataEnd = 0;
    s->state = STRM_IDLE;
  }
}

void STRM_destroy(STRM_READER* reader) {
  if (!valid(reader)) return;
  STRM* s = reader->stream;
  STRM_flush(reader);
  // The pending operation may write into the ring and its callback uses the stream, so both must
  // be over before the caller gets the memory back. The lock is dropped between polls so that
  // onFileOp can take it.
  for (;;) {
    bool busy;
    {
      Hold hold(s);
      busy = s->inFlight;
    }
    if (!busy) break;
    if (FILESYS_ismainthread()) SYNCTASK_run(0);
    THREAD_sleep(0);
  }
  MUTEX_lock(&s->lock);
  // Makes the readers invalid for later calls. The memory block itself belongs to the caller and
  // is not freed here.
  s->magic = 0;
  if (s->file) FILE_close(s->file, FILEPRI_ASYNC);
  s->file = 0;
  MUTEX_unlock(&s->lock);
  MUTEX_destroy(&s->lock);
}
