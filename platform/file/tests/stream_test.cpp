/*
 * Exercises the STRM packet stream from its public calls alone: sources in memory or on disk are
 * queued, their packets are copied into a ring inside caller-supplied memory, and readers take
 * packets and give them back. A typical test builds source bytes with packets(), creates a stream
 * with make(), queues the bytes, then compares the tags and sizes that come out. Releasing a
 * packet frees ring space and lets a stalled source go on, so the order of takes and releases
 * decides what the stream does next. The fixtures share one memory block and one reader pointer,
 * and the stream has to be destroyed before that block goes away. Tests with file sources also
 * need the file system started before the first request and shut down after the stream is gone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/file/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Read as a little-endian integer, the bytes 45 4E 44 spell the tag. The value is odd, which
// matters where channels route by the low bit.
constexpr int32_t kEnd = 0x444E45;  // "END"

// Describes one packet to build. The size written to the stream is payload + 8, because the size
// field counts the tag and itself.
struct Pkt {
  int32_t tag;
  uint32_t payload;  // data bytes after the header
};

// Packets whose data bytes carry their index, so a misplaced or torn packet shows.
Bytes packets(const std::vector<Pkt>& list) {
  Bytes out;
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t size = list[i].payload + 8;
    size_t at = out.size();
    // Growing the vector can move its storage, so packets are addressed through the offset taken
    // before the resize and not through a kept pointer.
    out.resize(at + size);
    memcpy(&out[at], &list[i].tag, 4);
    memcpy(&out[at + 4], &size, 4);
    // The pattern wraps at 256: byte 5 of packet 2 is 67, while packet 9 starts at 279 - 256 = 23.
    // Neighbouring packets start 31 apart, so data taken from the wrong packet does not match.
    for (uint32_t k = 0; k < list[i].payload; ++k) out[at + 8 + k] = uint8_t(i * 31 + k);
  }
  return out;
}

// Recomputes the pattern written by packets(), so index must be the packet's position in the list
// given there, not its tag. The size is compared first, which keeps the loop within the packet's
// own bytes.
bool intact(const STRM_PACKET* p, size_t index, uint32_t payload) {
  if (p->size != payload + 8) return false;
  const uint8_t* d = reinterpret_cast<const uint8_t*>(p) + 8;
  for (uint32_t k = 0; k < payload; ++k)
    if (d[k] != uint8_t(index * 31 + k)) return false;
  return true;
}

class Stream : public ::testing::Test {
 protected:
  void SetUp() override { memory_.assign(STRM_memsize(4, 4, 2) + 8192, 0); }
  // Runs before the fixture's members are destroyed, so the stream is still inside valid memory
  // when it is taken down.
  void TearDown() override {
    if (reader_) STRM_destroy(reader_);
  }
  // Sizes the block as bookkeeping plus ring, so `ring` is the space left for packets. Call it
  // once per test: assigning memory_ again would overwrite or move the block under a live stream.
  STRM_READER* make(int requests, int channels, int readers, size_t ring) {
    memory_.assign(STRM_memsize(requests, channels, readers) + ring, 0);
    reader_ = STRM_create(requests, channels, readers, memory_.data(), memory_.size());
    return reader_;
  }
  // Takes and releases every waiting packet of a reader; returns their tags.
  std::vector<int32_t> drain(STRM_READER* r) {
    // Stops at the first null, which means nothing is waiting now, not that the source has ended.
    // With a memory source each release can bring in more packets, so one call can empty a source
    // larger than the ring.
    std::vector<int32_t> tags;
    while (STRM_PACKET* p = STRM_getpacket(r)) {
      tags.push_back(int32_t{p->tag});
      STRM_releasepacket(r, p);
    }
    return tags;
  }

  // Holds the stream's bookkeeping and its ring, so it must not be resized while reader_ is in
  // use.
  std::vector<uint8_t, std::allocator<uint8_t>> memory_;
  // Stays null until make() succeeds; teardown destroys the stream only when this is set.
  STRM_READER* reader_ = nullptr;
};

TEST_F(Stream, CreateChecksCountsAndRingSize) {
  // The stream here is local and not stored in reader_, so the test destroys it itself. With 2
  // requests, 2 channels and 1 reader the smallest ring accepted is 6144 bytes: one byte less
  // gives null.
  std::vector<uint8_t> block(STRM_memsize(2, 2, 1) + 6144 + 64);
  EXPECT_EQ(STRM_create(2, 2, 1, block.data(), STRM_memsize(2, 2, 1) + 6143), nullptr);
  STRM_READER* r = STRM_create(2, 2, 1, block.data(), STRM_memsize(2, 2, 1) + 6144);
  ASSERT_NE(r, nullptr);
  EXPECT_GE(STRM_buffersize(r), 6144u);
  EXPECT_EQ(STRM_readsize(r), 2048u);
  EXPECT_EQ(STRM_readerindex(r), 1);
  EXPECT_EQ(STRM_getreader(r, 2), nullptr);
  EXPECT_EQ(STRM_state(r), STRM_IDLE);
  STRM_destroy(r);
  EXPECT_EQ(STRM_getpacket(r), nullptr) << "a destroyed stream does nothing";

  // Each triple puts one count out of range: 1 or 257 requests, 0 or 17 channels, 0 or 3 readers.
  for (auto c : {std::vector<int>{1, 2, 1}, {257, 2, 1}, {2, 0, 1}, {2, 17, 1}, {2, 2, 0}, {2, 2, 3}})
    EXPECT_EQ(STRM_create(c[0], c[1], c[2], block.data(), block.size()), nullptr);

  // A ring of 300 KB raises the read size from 2048 to 131072, still less than half the ring.
  std::vector<uint8_t> big(STRM_memsize(2, 1, 1) + 300 * 1024);
  r = STRM_create(2, 1, 1, big.data(), big.size());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(STRM_readsize(r), 131072u);
  STRM_destroy(r);
}

TEST_F(Stream, ChannelsRouteByTag) {
  STRM_READER* r1 = make(4, 3, 2, 8192);
  ASSERT_NE(r1, nullptr);
  STRM_READER* r2 = STRM_getreader(r1, 2);
  // A channel matches when tag & mask equals its value, and its packets go to the reader named
  // last. 0x11114353 & 0xFFFF is 0x4353, so it reaches reader 1; 0x1256 & 0xFF is 0x56, so it
  // reaches reader 2.
  EXPECT_TRUE(STRM_setchannel(r1, 1, 0xFFFF, 0x4353, 1));
  EXPECT_TRUE(STRM_setchannel(r1, 2, 0xFF, 0x56, 2));
  EXPECT_FALSE(STRM_setchannel(r1, 3, 0xFF, 0x1, -2)) << "the last channel keeps mask and value 0";
  // Refused because the stream was made with two readers; the earlier setting of channel 2 still
  // routes below.
  EXPECT_FALSE(STRM_setchannel(r1, 2, 0xFF, 0x56, 3));
  // Reader -2 makes this last, match-everything channel throw its packets away, which is what
  // happens to 0x7777 and the end packet.
  EXPECT_TRUE(STRM_setchannel(r1, 3, 0, 0, -2));
  Bytes data = packets({{0x11114353, 10}, {0x56, 20}, {0x7777, 5}, {0x22224353, 0}, {0x1256, 3}, {kEnd, 0}});
  EXPECT_NE(STRM_addmemory(r1, data.data(), uint32_t(data.size()), kEnd), 0u);
  // Available bytes include headers: payloads 10 and 0 make 18 + 8 for reader 1, payloads 20 and 3
  // make 28 + 11 for reader 2.
  EXPECT_EQ(STRM_available(r1), 18u + 8u);
  EXPECT_EQ(STRM_available(r2), 28u + 11u);
  STRM_PACKET* a = STRM_getpacket(r1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(intact(a, 0, 10));
  STRM_PACKET* b = STRM_getpacket(r2);
  EXPECT_TRUE(intact(b, 1, 20));
  STRM_releasepacket(r2, b);
  EXPECT_EQ(int32_t{STRM_getpacket(r2)->tag}, 0x1256);
  EXPECT_EQ(int32_t{STRM_getpacket(r1)->tag}, 0x22224353);
  EXPECT_EQ(STRM_getpacket(r1), nullptr) << "other tags and the end packet are discarded";
  EXPECT_EQ(STRM_getpacket(r2), nullptr);
  EXPECT_FALSE(STRM_setchannel(r1, 9, 0, 0, 1));
}

TEST_F(Stream, MeasuredMemorySourceStopsAtItsEndPacket) {
  STRM_READER* r = make(4, 1, 1, 8192);
  Bytes data = packets({{1, 4}, {2, 4}, {kEnd, 4}, {3, 4}, {4, 4}});
  // A size of 0 makes the stream find the length itself by walking the packets up to the end tag.
  // The end packet is still delivered, with its 4 data bytes, but tags 3 and 4 behind it are not.
  uint32_t req = STRM_addmemory(r, data.data(), 0, kEnd);
  EXPECT_EQ(drain(r), (std::vector<int32_t>{1, 2, kEnd}));
  EXPECT_TRUE(STRM_isidle(r));
  EXPECT_EQ(STRM_requeststate(r, req), STRM_REQ_DONE);
  // The changed handle was not returned by any call here, and it must not be mistaken for the
  // finished request.
  EXPECT_EQ(STRM_requeststate(r, req + 256), 0) << "a stale handle is unknown";
}

TEST_F(Stream, RingWrapsStallsAndResumes) {
  STRM_READER* r = make(4, 1, 1, 6144);
  // About four rings of packets of awkward sizes.
  std::vector<Pkt> list;
  // Payloads run from 37 up to at most 436 bytes, many of them odd, so packet starts and the
  // ring's end fall at changing offsets.
  for (int i = 0; i < 120; ++i) list.push_back({100 + i, uint32_t(37 + (i * 53) % 400)});
  list.push_back({kEnd, 0});
  Bytes data = packets(list);
  // The source does not fit, so the stream comes back to it as space is released; `data` stays in
  // scope until the last packet is taken.
  STRM_addmemory(r, data.data(), uint32_t(data.size()), kEnd);
  EXPECT_EQ(STRM_state(r), STRM_STALLED) << "more data than the ring holds";
  size_t next = 0;
  bool sawStall = false;
  std::vector<STRM_PACKET*> held;
  while (next < list.size()) {
    STRM_PACKET* p = STRM_getpacket(r);
    ASSERT_NE(p, nullptr) << "stream starved at packet " << next;
    ASSERT_EQ(int32_t{p->tag}, list[next].tag);  // a copy: the packed field may be misaligned
    ASSERT_TRUE(intact(p, next, list[next].payload)) << "packet " << next;
    sawStall |= STRM_state(r) == STRM_STALLED;
    // Keep two packets taken at a time and release them late, in the order taken.
    held.push_back(p);
    // The third take triggers a release of the oldest, so two packets remain held after each pass
    // from the third on.
    if (held.size() > 2) {
      STRM_releasepacket(r, held.front());
      // A second release changes nothing, even when the space already holds new data.
      uint32_t after = STRM_buffered(r);
      STRM_releasepacket(r, held.front());
      EXPECT_EQ(STRM_buffered(r), after);
      held.erase(held.begin());
    }
    ++next;
  }
  EXPECT_TRUE(sawStall);
  for (auto* p : held) STRM_releasepacket(r, p);
  EXPECT_EQ(STRM_buffered(r), 0u);
  EXPECT_TRUE(STRM_isidle(r));
}

TEST_F(Stream, DoubleReleaseAndForeignPointersAreIgnored) {
  STRM_READER* r = make(4, 1, 1, 8192);
  Bytes data = packets({{1, 100}, {2, 100}, {kEnd, 0}});
  STRM_addmemory(r, data.data(), uint32_t(data.size()), kEnd);
  uint32_t full = STRM_buffered(r);
  STRM_PACKET* p = STRM_getpacket(r);
  STRM_releasepacket(r, p);
  // A taken packet counts as buffered until it is released; then the count drops by its whole
  // size, 100 data bytes plus 8.
  EXPECT_EQ(STRM_buffered(r), full - 108);
  STRM_releasepacket(r, p);
  EXPECT_EQ(STRM_buffered(r), full - 108);
  // Its header looks valid, tag 1 and size 8, but its address is not in the ring, so releasing it
  // must change nothing.
  STRM_PACKET outside{1, 8};
  STRM_releasepacket(r, &outside);
  EXPECT_EQ(STRM_buffered(r), full - 108);
}

TEST_F(Stream, MalformedPacketsEndTheirSourceOnly) {
  STRM_READER* r = make(4, 1, 1, 8192);
  // Sizes 0 and 7 are smaller than the header, and the other two run past the 52 bytes the source
  // still holds from the bad header on (16 + 36).
  for (uint32_t badSize : {0u, 7u, 0x01000010u, 7000u}) {
    SCOPED_TRACE(badSize);
    Bytes bad = packets({{1, 4}});
    Bytes tail(16, 0);
    int32_t tag = 2;
    memcpy(&tail[0], &tag, 4);
    memcpy(&tail[4], &badSize, 4);
    bad.insert(bad.end(), tail.begin(), tail.end());
    Bytes more = packets({{1, 4}, {3, 4}, {9, 4}});  // would follow in the same source
    bad.insert(bad.end(), more.begin(), more.end());
    Bytes good = packets({{5, 4}, {kEnd, 0}});
    uint32_t a = STRM_addmemory(r, bad.data(), uint32_t(bad.size()), kEnd);
    uint32_t b = STRM_addmemory(r, good.data(), uint32_t(good.size()), kEnd);
    // The bad source contains no end packet, yet one arrives after tag 1: the stream supplies it
    // in place of the unreadable rest. Tags 3 and 9 are lost, and the next source starts normally.
    EXPECT_EQ(drain(r), (std::vector<int32_t>{1, kEnd, 5, kEnd}));
    // Four passes queue eight requests on four records, so a finished record may already be
    // forgotten or reused, and its old handle then reads as 0.
    EXPECT_EQ(STRM_requeststate(r, a) == STRM_REQ_DONE || STRM_requeststate(r, a) == 0, true);
    EXPECT_NE(STRM_requeststate(r, b), STRM_REQ_READING);
    EXPECT_TRUE(STRM_isidle(r));
  }
}

TEST_F(Stream, SourceTagsThatLookLikeRingMarksAreDiscarded) {
  STRM_READER* r = make(4, 1, 1, 6144);
  std::vector<Pkt> list;
  // Of each five packets, the first two carry the ring's own marks as tags. Out of 50, 30 ordinary
  // packets remain, plus the end packet.
  for (int i = 0; i < 50; ++i) list.push_back({i % 5 == 0 ? STRM_TAG_WRAP : (i % 5 == 1 ? STRM_TAG_FREE : i), 200});
  list.push_back({kEnd, 0});
  Bytes data = packets(list);
  STRM_addmemory(r, data.data(), uint32_t(data.size()), kEnd);
  // Marks are told from ordinary tags by their sign, so this filter depends on both marks being
  // negative.
  std::vector<int32_t> want;
  for (auto& p : list)
    if (p.tag >= 0) want.push_back(p.tag);
  EXPECT_EQ(drain(r), want);
  EXPECT_TRUE(STRM_isidle(r));
}

TEST_F(Stream, CancelDiscardsBufferedPacketsAndStartsTheNext) {
  STRM_READER* r1 = make(4, 2, 2, 6144);
  STRM_READER* r2 = STRM_getreader(r1, 2);
  STRM_setchannel(r1, 1, 1, 1, 2);  // odd tags to reader 2
  std::vector<Pkt> list;
  // Each third tag is odd: the list begins 1, 2, 4, 7, 8. At 308 bytes a packet, the 60 take 18480
  // bytes and overfill the ring, so request b has to wait.
  for (int i = 0; i < 60; ++i) list.push_back({2 * i + (i % 3 == 0), 300});
  list.push_back({kEnd, 0});
  Bytes a = packets(list);
  Bytes b = packets({{1000, 8}, {1001, 8}, {kEnd, 0}});
  uint32_t ra = STRM_addmemory(r1, a.data(), uint32_t(a.size()), kEnd);
  uint32_t rb = STRM_addmemory(r1, b.data(), uint32_t(b.size()), kEnd);
  EXPECT_EQ(STRM_state(r1), STRM_STALLED);
  EXPECT_EQ(STRM_requeststate(r1, rb), STRM_REQ_QUEUED);
  STRM_PACKET* kept = STRM_getpacket(r1);  // taken before the cancel: still the reader's to release
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(STRM_currentrequest(r1), ra);
  STRM_cancelrequest(r1, ra);
  // The cancelled request stays known while a packet is still held, although its waiting packets
  // are gone from both readers and the next request has become current.
  EXPECT_EQ(STRM_requeststate(r1, ra), STRM_REQ_CANCELLED);
  EXPECT_EQ(STRM_available(r1), 0u);
  EXPECT_EQ(STRM_available(r2), 0u);
  EXPECT_EQ(STRM_requeststate(r1, rb), STRM_REQ_READING);
  EXPECT_EQ(STRM_state(r1), STRM_STALLED) << "the packet still taken holds the ring";
  // This release lets the ring move again, so b's packets arrive. No end packet is supplied for
  // the cancelled source, unlike a malformed one.
  STRM_releasepacket(r1, kept);
  std::vector<int32_t> t1 = drain(r1), t2 = drain(r2);
  EXPECT_EQ(t1, (std::vector<int32_t>{1000}));
  EXPECT_EQ(t2, (std::vector<int32_t>{1001, kEnd})) << "the end tag is odd";
  EXPECT_EQ(STRM_buffered(r1), 0u);
  EXPECT_TRUE(STRM_isidle(r1));

  // A queued request is simply dropped.
  Bytes c = packets({{7, 8}, {kEnd, 0}});
  uint32_t rc = STRM_addmemory(r1, a.data(), uint32_t(a.size()), kEnd);
  uint32_t rd = STRM_addmemory(r1, c.data(), uint32_t(c.size()), kEnd);
  STRM_cancelrequest(r1, rd);
  // It had not started and had nothing in the ring, so its handle is forgotten at once instead of
  // reading as cancelled.
  EXPECT_EQ(STRM_requeststate(r1, rd), 0);
  // Drops the source being read along with what is buffered for both readers, and leaves the
  // stream usable for the next request.
  STRM_flush(r1);
  EXPECT_EQ(STRM_available(r1), 0u);
  EXPECT_EQ(STRM_available(r2), 0u);
  EXPECT_EQ(STRM_buffered(r1), 0u);
  EXPECT_EQ(STRM_state(r1), STRM_IDLE);
  EXPECT_NE(STRM_requeststate(r1, rc), STRM_REQ_READING);
  STRM_addmemory(r1, c.data(), uint32_t(c.size()), kEnd);
  // Tag 7 and the end tag are both odd, so reader 1 gets nothing: the channel setting survives the
  // flush.
  EXPECT_EQ(drain(r1), (std::vector<int32_t>{}));
  EXPECT_EQ(drain(r2), (std::vector<int32_t>{7, kEnd}));
}

TEST_F(Stream, ThresholdDrivesTheUrgentFlag) {
  STRM_READER* r = make(4, 1, 1, 8192);
  STRM_setthreshold(r, 500);
  // An empty ring is below any positive threshold, so the flag is up as soon as the threshold is
  // set.
  EXPECT_TRUE(STRM_isurgent(r));
  // The packets take 400 + 400 + 8 = 808 bytes, above 500. Releasing the first leaves 408, below
  // it.
  Bytes data = packets({{1, 392}, {2, 392}, {kEnd, 0}});
  STRM_addmemory(r, data.data(), uint32_t(data.size()), kEnd);
  EXPECT_FALSE(STRM_isurgent(r)) << "buffered rose to the threshold";
  STRM_PACKET* p = STRM_getpacket(r);
  STRM_releasepacket(r, p);
  EXPECT_TRUE(STRM_isurgent(r)) << "buffered fell below it";
  // The flag can also be lowered by hand, even though the buffered amount is still under the
  // threshold.
  STRM_seturgent(r, false);
  EXPECT_FALSE(STRM_isurgent(r));
}

TEST_F(Stream, RequestRecordsRunOut) {
  // The source takes 12328 bytes, twice the ring, so the first request cannot finish on arrival.
  // Both records stay in use and a third request gets handle 0.
  STRM_READER* r = make(2, 1, 1, 6144);
  std::vector<Pkt> list;
  for (int i = 0; i < 40; ++i) list.push_back({i, 300});
  list.push_back({kEnd, 0});
  Bytes a = packets(list);
  EXPECT_NE(STRM_addmemory(r, a.data(), uint32_t(a.size()), kEnd), 0u);
  EXPECT_NE(STRM_addmemory(r, a.data(), uint32_t(a.size()), kEnd), 0u);
  EXPECT_EQ(STRM_addmemory(r, a.data(), uint32_t(a.size()), kEnd), 0u);
  EXPECT_EQ(STRM_addfile(r, nullptr, 0, kEnd), 0u);
  // The two requests share one source vector, and draining delivers its 41 packets twice.
  EXPECT_EQ(drain(r).size(), 2 * list.size());
  EXPECT_NE(STRM_addmemory(r, a.data(), uint32_t(a.size()), kEnd), 0u) << "finished requests are reused";
}

// File sources through the running file system.
class StreamFile : public Stream {
 protected:
  void SetUp() override {
    // The base version must be called explicitly, since this override replaces it.
    Stream::SetUp();
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string t = std::string(base && base[0] ? base : "/tmp");
    // The result is ignored because the directory usually exists; if it cannot be used, mkdtemp
    // fails below.
    mkdir(t.c_str(), 0755);
    t += "/streamXXXXXX";
    // mkdtemp writes the generated name over the X's, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
  }
  void TearDown() override {
    // Order matters: the stream may still have a file operation under way, so it goes before the
    // file system, and the files are deleted last.
    if (reader_) STRM_destroy(reader_);
    reader_ = nullptr;
    FILESYS_shutdown();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The file is closed when f goes out of scope on return, so its bytes are written before a
  // stream opens the path.
  std::string put(const std::string& name, const Bytes& b) {
    std::string p = dir_ + "/" + name;
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return p;
  }
  // Takes packets (releasing each) until count arrived or the stream went idle with nothing waiting.
  std::vector<int32_t> collect(STRM_READER* r, size_t count, const std::vector<Pkt>* check = nullptr) {
    std::vector<int32_t> tags;
    // The spin limit keeps a stream that never delivers from hanging the test. The result is then
    // shorter than count, so callers compare the size.
    for (int spins = 0; spins < 20000 && tags.size() < count; ++spins) {
      STRM_PACKET* p = STRM_getpacket(r);
      if (!p) {
        // Idle is tested only after a take came back empty, so packets still waiting are not left
        // behind.
        if (STRM_isidle(r)) break;
        THREAD_sleep(1);
        continue;
      }
      if (check) {
        // The number of tags so far serves as the packet's index, so check must describe the
        // stream from its first packet and hold at least count entries.
        EXPECT_TRUE(intact(p, tags.size(), (*check)[tags.size()].payload)) << tags.size();
      }
      tags.push_back(int32_t{p->tag});
      STRM_releasepacket(r, p);
    }
    return tags;
  }
  std::string dir_;
};

TEST_F(StreamFile, FileSourcesAcrossTheRing) {
  STRM_READER* r = make(4, 1, 1, 6144);
  std::vector<Pkt> list;
  for (int i = 0; i < 200; ++i) list.push_back({i, uint32_t(10 + (i * 97) % 900)});
  list.push_back({kEnd, 0});
  Bytes data = packets(list);
  Bytes prefix(123, 0xAA);
  Bytes file = prefix;
  file.insert(file.end(), data.begin(), data.end());
  std::string path = put("music.str", file);
  // The offset skips the 123 filler bytes; reading from 0 would take 0xAA bytes for a header.
  uint32_t req = STRM_addfile(r, path.c_str(), 123, kEnd);
  ASSERT_NE(req, 0u);
  std::vector<int32_t> tags = collect(r, list.size(), &list);
  ASSERT_EQ(tags.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(tags[i], list[i].tag);

  // The same file again from the start of its packets, then a file that does not exist, then memory.
  STRM_addfile(r, path.c_str(), 123, kEnd);
  STRM_addfile(r, (dir_ + "/missing.str").c_str(), 0, kEnd);
  Bytes mem = packets({{4242, 4}, {kEnd, 0}});
  STRM_addmemory(r, mem.data(), uint32_t(mem.size()), kEnd);
  // Expects the 201 packets of the file, then 4242 and its end packet. The missing file adds
  // nothing, not even an end packet, and does not block the request behind it.
  tags = collect(r, list.size() + 2);
  ASSERT_EQ(tags.size(), list.size() + 2);
  EXPECT_EQ(tags[list.size()], 4242);
}

TEST_F(StreamFile, FileEndingMidPacketFinishesTheSource) {
  STRM_READER* r = make(4, 1, 1, 8192);
  Bytes data = packets({{1, 50}, {2, 50}, {3, 50}});
  // Three packets of 58 bytes make 174; cutting 10 leaves the third with 48 of its 58 bytes, so it
  // must not be delivered.
  data.resize(data.size() - 10);
  std::string path = put("cut.str", data);
  STRM_addfile(r, path.c_str(), 0, kEnd);
  Bytes mem = packets({{9, 4}, {kEnd, 0}});
  STRM_addmemory(r, mem.data(), uint32_t(mem.size()), kEnd);
  // Asks for one more than the four expected, so collect() runs until the stream is idle and an
  // extra packet would show. No end packet stands in for the cut one.
  EXPECT_EQ(collect(r, 5), (std::vector<int32_t>{1, 2, 9, kEnd}));
}

// What a recording waits on: while no file operation is on the way, a stream changes only when its
// packets are taken, so what is buffered then is a function of what was taken before, never of how
// fast the disk answered.
TEST_F(StreamFile, InFlightOnlyWhileAFileOperationIsOnTheWay) {
  EXPECT_FALSE(STRM_inflight(nullptr));
  STRM_READER* r = make(4, 1, 1, 6144);
  Bytes mem = packets({{7, 4}, {kEnd, 0}});
  STRM_addmemory(r, mem.data(), uint32_t(mem.size()), kEnd);
  EXPECT_FALSE(STRM_inflight(r)) << "a memory source needs no file operation";
  EXPECT_EQ(drain(r), (std::vector<int32_t>{7, kEnd}));

  std::vector<Pkt> list;
  for (int i = 0; i < 120; ++i) list.push_back({i, 300});
  list.push_back({kEnd, 0});
  // The path string dies with this statement while reading goes on, so the test also relies on the
  // stream not needing the caller's pointer afterwards.
  ASSERT_NE(STRM_addfile(r, put("long.str", packets(list)).c_str(), 0, kEnd), 0u);
  // Waits until no file operation is pending; false means the spin limit ran out first.
  auto settle = [&] {
    for (int spins = 0; spins < 20000 && STRM_inflight(r); ++spins) THREAD_sleep(1);
    return !STRM_inflight(r);
  };
  std::vector<int32_t> tags;
  int rounds = 0;
  while (tags.size() < list.size() && rounds++ < 200) {
    ASSERT_TRUE(settle()) << "a file operation was never answered";
    const uint32_t available = STRM_available(r);
    const uint32_t buffered = STRM_buffered(r);
    // Gives a read that was wrongly left running time to arrive and change the counts taken above.
    THREAD_sleep(20);
    // Settled: nothing arrives by itself.
    EXPECT_FALSE(STRM_inflight(r));
    EXPECT_EQ(STRM_available(r), available);
    EXPECT_EQ(STRM_buffered(r), buffered);
    // Everything buffered is taken before any of it is released, so no read can start meanwhile.
    std::vector<STRM_PACKET*> taken;
    while (STRM_PACKET* p = STRM_getpacket(r)) {
      ASSERT_LT(tags.size(), list.size());
      EXPECT_TRUE(intact(p, tags.size(), list[tags.size()].payload)) << tags.size();
      tags.push_back(p->tag);
      taken.push_back(p);
    }
    for (STRM_PACKET* p : taken) STRM_releasepacket(r, p);
  }
  ASSERT_EQ(tags.size(), list.size());
  // The file holds 36968 bytes, about six rings, so it needs several rounds of emptying and
  // refilling.
  EXPECT_GT(rounds, 2) << "the file should not fit the ring at once";
  EXPECT_TRUE(settle());
  EXPECT_TRUE(STRM_isidle(r));
}

// Synchronous, a stream reads where it is called: the sound service's pattern (release what was played,
// then take what is there) finds the same packets however fast the disk answers, because a read started
// by a release is answered before the release returns, and between calls nothing arrives.
TEST_F(StreamFile, ASynchronousStreamChangesOnlyInCallsMadeOnIt) {
  STRM_READER* r = make(4, 1, 1, 6144);
  // Set before the file is added, so that its very first reads are already answered within the
  // call.
  STRM_setsynchronous(r, true);
  std::vector<Pkt> list;
  for (int i = 0; i < 120; ++i) list.push_back({i, 300});
  list.push_back({kEnd, 0});
  const std::string path = put("long.str", packets(list));
  ASSERT_NE(STRM_addfile(r, path.c_str(), 0, kEnd), 0u);
  EXPECT_FALSE(STRM_inflight(r));
  EXPECT_GT(STRM_available(r), 0u) << "the first reads are answered inside STRM_addfile";
  std::vector<int32_t> tags;
  std::vector<uint32_t> takenPerRound;
  STRM_PACKET* held = nullptr;
  for (int rounds = 0; tags.size() < list.size() && rounds < 400; ++rounds) {
    const uint32_t available = STRM_available(r), buffered = STRM_buffered(r);
    THREAD_sleep(2);
    ASSERT_FALSE(STRM_inflight(r));
    ASSERT_EQ(STRM_available(r), available);
    ASSERT_EQ(STRM_buffered(r), buffered);
    // This is the packet kept from the previous round; its release refills the ring before the
    // takes below.
    if (held) STRM_releasepacket(r, held);
    // Two at most a round, one of them kept until the next: the ring stalls and each release restarts it.
    uint32_t taken = 0;
    for (held = nullptr; taken < 2; ++taken) {
      STRM_PACKET* p = STRM_getpacket(r);
      if (!p) break;
      ASSERT_LT(tags.size(), list.size());
      EXPECT_TRUE(intact(p, tags.size(), list[tags.size()].payload)) << tags.size();
      tags.push_back(p->tag);
      // The first packet of the round is released as soon as the second is in hand, so only the
      // newest stays held.
      if (held) STRM_releasepacket(r, held);
      held = p;
    }
    takenPerRound.push_back(taken);
  }
  if (held) STRM_releasepacket(r, held);
  ASSERT_EQ(tags.size(), list.size());
  // Never short of a packet before the end: every round found the two it asked for.
  for (size_t i = 0; i + 1 < takenPerRound.size(); ++i) EXPECT_EQ(takenPerRound[i], 2u) << "round " << i;
  EXPECT_FALSE(STRM_inflight(r));
}

TEST_F(StreamFile, CancelWhileReading) {
  STRM_READER* r = make(4, 1, 1, 6144);
  std::vector<Pkt> list;
  for (int i = 0; i < 400; ++i) list.push_back({i, 200});
  list.push_back({kEnd, 0});
  std::string path = put("long.str", packets(list));
  uint32_t a = STRM_addfile(r, path.c_str(), 0, kEnd);
  // The expression is 32763, a tag the file's 0 to 399 cannot produce, so it marks the second
  // source clearly.
  Bytes mem = packets({{-5 & 0x7FFF, 4}, {kEnd, 0}});
  STRM_addmemory(r, mem.data(), uint32_t(mem.size()), kEnd);
  std::vector<int32_t> first = collect(r, 3);
  ASSERT_EQ(first.size(), 3u);
  STRM_cancelrequest(r, a);
  std::vector<int32_t> rest = collect(r, 1000);
  ASSERT_GE(rest.size(), 2u);
  EXPECT_EQ(rest[rest.size() - 2], -5 & 0x7FFF);
  EXPECT_EQ(rest.back(), kEnd);
  // Had the file been read to its end, 398 of its packets would follow the first three, and rest
  // would hold 400.
  EXPECT_LT(rest.size(), 60u) << "the cancelled file stopped being read";
  STRM_destroy(r);
  // Cleared so that TearDown does not destroy the same stream again.
  reader_ = nullptr;
}

}  // namespace
