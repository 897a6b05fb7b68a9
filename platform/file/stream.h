// Buffered streams: chunked data from files or memory fed through one ring buffer to up to sixteen
// readers (the sound library's streamed audio, the movie player's video and audio).
//
// The caller queues sources (a file from an offset, or a block of memory). The stream reads each
// source in pieces through the file devices into the ring, splits the bytes into packets
// {tag, size, data} (little-endian; size counts the 8-byte header), routes each packet by its tag to a
// reader through a channel table, and lets each reader take its packets in order and release them.
// Released space is reused. A source ends at its end packet (the packet carrying the source's end tag)
// or at the end of its data.
//
// A packet whose size has any of its top 8 bits set, is smaller than its header, or can never fit in
// the ring is malformed: it is replaced by an 8-byte end packet, which ends its source, so a bad source
// never stalls the stream.
//
// Everything lives in one block of caller memory (no allocation after STRM_create). Callers (the game
// or the mixer thread) add sources and take and release packets; file reads complete on the file
// device's worker thread, which parses the new bytes and queues the next read. One lock guards it all.
#pragma once

#include <cstddef>
#include <cstdint>

struct STRM;

// A reader of a stream; the handle callers hold. Reader 1 is returned by STRM_create.
struct STRM_READER {
  STRM* stream;
  int number;       // 1-based
  uint32_t bytes;   // bytes of packets waiting for this reader
  uint32_t next;    // ring offset of its next packet (STRM_NONE when none waits)
};

// Packets lie in the ring at the byte offsets their source gives them (the ring starts on a 64-byte
// boundary), so the header may be unaligned: the record has byte alignment.
struct __attribute__((packed)) STRM_PACKET {
  int32_t tag;
  uint32_t size;  // bytes including this header
};

constexpr uint32_t STRM_NONE = 0xFFFFFFFFu;
constexpr uint32_t STRM_MAGIC = 0x4D525453;  // "STRM"
constexpr uint32_t STRM_MINRING = 6144;
constexpr int32_t STRM_TAG_WRAP = -1;
constexpr int32_t STRM_TAG_FREE = -2;

enum : int { STRM_IDLE = 0, STRM_READING = 1, STRM_STALLED = 2 };
enum : int { STRM_REQ_FREE = 0, STRM_REQ_QUEUED = 1, STRM_REQ_READING = 2, STRM_REQ_DONE = 3,
             STRM_REQ_CANCELLED = 4 };
// Reader numbers of a channel that discard its packets.
enum : int { STRM_DISCARD = -1, STRM_DISCARD2 = -2 };

// Bytes of the records for these counts; a block needs at least STRM_MINRING more for its ring.
size_t STRM_memsize(int requests, int channels, int readers);
// Sets a stream up in memory (requests 2-256, channels 1-16, readers 1-channels); null when a count is
// out of range or the ring would be smaller than STRM_MINRING. Every channel starts as {0, 0, 1}.
STRM_READER* STRM_create(int requests, int channels, int readers, void* memory, size_t memorySize);
// Flushes, waits for a read in flight, clears the magic and closes the current file.
void STRM_destroy(STRM_READER* reader);

// Only while idle; the last channel keeps mask and value 0; reader number 1..readers, -1 or -2.
bool STRM_setchannel(STRM_READER* reader, int channel, uint32_t mask, uint32_t value, int readerNumber);
void STRM_setpriorities(STRM_READER* reader, int startPriority, int readPriority);
void STRM_setthreshold(STRM_READER* reader, uint32_t bytes);
void STRM_seturgent(STRM_READER* reader, bool urgent);
// Synchronous, the stream waits for each file operation it queues where it queues it (on the thread that
// adds a source or releases a packet), so it changes only in calls made on it and never by itself: what
// is buffered is then a function of what was taken, however fast the disk answers. Set before the first
// source is added.
void STRM_setsynchronous(STRM_READER* reader, bool synchronous);
STRM_READER* STRM_getreader(STRM_READER* reader, int number);
int STRM_readerindex(STRM_READER* reader);

// Queue a source; the request handle, 0 when no request record is free. A memory source of size 0 is
// measured up to and including its end packet.
uint32_t STRM_addfile(STRM_READER* reader, const char* name, uint32_t offset, int32_t endTag);
uint32_t STRM_addmemory(STRM_READER* reader, const void* data, uint32_t size, int32_t endTag);

// The reader's next packet (size cleaned of routing bits), null when none waits.
STRM_PACKET* STRM_getpacket(STRM_READER* reader);
// Marks a taken packet released; a packet outside the ring or already released is ignored.
void STRM_releasepacket(STRM_READER* reader, STRM_PACKET* packet);

uint32_t STRM_available(STRM_READER* reader);
uint32_t STRM_buffered(STRM_READER* reader);
uint32_t STRM_buffersize(STRM_READER* reader);
uint32_t STRM_readsize(STRM_READER* reader);
int STRM_state(STRM_READER* reader);
bool STRM_isidle(STRM_READER* reader);
// True while a file operation of the reader's stream (an open, a read or a close) is queued or running:
// the stream will change by itself until it is answered.
bool STRM_inflight(STRM_READER* reader);
bool STRM_isurgent(STRM_READER* reader);
uint32_t STRM_currentrequest(STRM_READER* reader);
int STRM_requeststate(STRM_READER* reader, uint32_t request);
void STRM_cancelrequest(STRM_READER* reader, uint32_t request);
void STRM_flush(STRM_READER* reader);
