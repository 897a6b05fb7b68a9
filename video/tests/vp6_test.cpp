/*
 * Feeds VP6 movie chunks through the codec driver and checks which pictures come out, which are
 * skipped and whether they go back to the decoder. A header chunk and frame chunks go into a Feed,
 * its driver runs the codec, and the codec calls the decoder table set with VP6_setdecoder before
 * the Feed is built. Most tests use a fake decoder that records its calls in the object g_fake
 * points to. The last one encodes real pictures with libavcodec and decodes them through the same
 * table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/core/sys.h"
#include "testkit/jvx_writer.h"
#include "video/tests/feed.h"
#include "video/vp6.h"

namespace {

using Bytes = std::vector<uint8_t>;
using videotest::Feed;

// A fake decoder: each packet's first byte becomes the picture's luma; 0xEE is refused. It counts what
// the codec asks of it and which pictures are out.
struct Fake {
  // silent counts packets decoded without an output picture, which is how the codec drops a frame
  // yet keeps the decoder's state up to date.
  int opened = 0, closed = 0, flushes = 0, silent = 0, width = 0, height = 0;
  std::vector<uint8_t> decoded;  // first bytes of every packet decoded, with or without output
  // Pictures handed out and not yet released, by handle; its size is the number still out.
  std::map<void*, std::vector<uint8_t>> held;
};
Fake* g_fake = nullptr;

// The object returned serves as the decoder handle, but the other callbacks ignore it and go
// through g_fake.
void* fakeOpen(int w, int h) {
  g_fake->opened++;
  g_fake->width = w;
  g_fake->height = h;
  return g_fake;
}
void fakeClose(void*) { g_fake->closed++; }
int fakeDecode(void*, const uint8_t* data, size_t size, host::VideoPicture* out) {
  // A refused packet returns before it is recorded, so decoded lists accepted packets alone.
  if (size < 1 || data[0] == 0xEE) return host::VIDEO_ERROR;
  g_fake->decoded.push_back(data[0]);
  if (!out) {
    g_fake->silent++;
    return host::VIDEO_PICTURE;
  }
  // One block holds the three 4:2:0 planes: for 32 x 16 that is 512 bytes of luma and twice 128 of
  // chroma, 768 in all.
  std::vector<uint8_t> pixels(size_t(g_fake->width * g_fake->height * 3 / 2), data[0]);
  // The address of a fresh heap byte is the handle, so two pictures out at the same time cannot
  // share one.
  void* key = new char;
  // The plane pointers refer to the copy inside the map. A std::map does not move its elements
  // when others are added or erased, so they hold until this picture is released.
  auto& p = g_fake->held[key] = pixels;
  out->plane[0] = p.data();
  out->plane[1] = p.data() + g_fake->width * g_fake->height;
  out->plane[2] = out->plane[1] + g_fake->width * g_fake->height / 4;
  out->stride[0] = g_fake->width;
  out->stride[1] = out->stride[2] = g_fake->width / 2;
  out->width = g_fake->width;
  out->height = g_fake->height;
  out->handle = key;
  return host::VIDEO_PICTURE;
}
void fakeRelease(void*, host::VideoPicture* p) {
  // An unknown or already cleared handle is passed over, so a second release does no harm to the
  // map.
  auto it = g_fake->held.find(p->handle);
  if (it != g_fake->held.end()) {
    delete static_cast<char*>(it->first);
    g_fake->held.erase(it);
  }
  p->handle = nullptr;
}
void fakeFlush(void*) { g_fake->flushes++; }
const VP6_DECODER_OPS kFake = {fakeOpen, fakeClose, fakeDecode, fakeRelease, fakeFlush};

CODEC* makeVp6() { return AV_new<VP6_CODEC_INTERNAL>(""); }

// The whole payload is the one value, so the luma of a picture tells which chunk it came from.
Bytes frameChunk(bool key, uint8_t value) { return testkit::movie_chunk(key ? "MV0K" : "MV0F", Bytes(12, value)); }

// A header and then frames; the values count up from 1 and every `keyEvery`-th frame is a key frame.
std::vector<Bytes> stream(int frames, int keyEvery, uint32_t rate = 25, uint32_t scale = 1) {
  // The header is the first chunk, so the driver's count of frames read is one ahead of the
  // pictures. Values are the index plus 1; a stream of 238 frames or more would contain 0xEE,
  // which the fake refuses.
  std::vector<Bytes> out = {testkit::movie_vp6_header(32, 16, rate, scale)};
  for (int i = 0; i < frames; ++i) out.push_back(frameChunk(i % keyEvery == 0, uint8_t(i + 1)));
  return out;
}

class Vp6 : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake_;
    VP6_setdecoder(&kFake);
  }
  void TearDown() override {
    // The decoder table is taken away before g_fake is cleared, since its callbacks use that
    // pointer unchecked.
    VP6_setdecoder(nullptr);
    g_fake = nullptr;
  }
  videotest::HookScope hooks_;
  Fake fake_;
};

TEST_F(Vp6, HeaderFramesAndRate) {
  {
    // The inner block destroys the feed before the closed count is checked after it.
    Feed feed(stream(3, 10, 30000, 1001), 1, makeVp6);
    CODEC_DRIVER& d = feed.driver();
    FRAME* f = d.GetFrame(0);
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(d.FrameRate(), 29.97, 0.001);
    EXPECT_EQ(fake_.width, 32);
    EXPECT_EQ(fake_.height, 16);
    EXPECT_EQ(f->kind, FRAME_KIND_VP6);
    EXPECT_EQ(SHAPE_type(f->shape), 0x6C);
    EXPECT_EQ(SHAPE_width(f->shape), 32);
    EXPECT_EQ(f->plane[0][0], 1);
    EXPECT_EQ(f->stride[1], 16);
    EXPECT_EQ(d.FramesRead(), 2) << "the header and the first frame";
    d.ReleaseFrame(f);
    EXPECT_TRUE(fake_.held.empty()) << "releasing the frame gives the decoder's picture back";
    FRAME* g = d.GetFrame(1);
    FRAME* h = d.GetFrame(2);
    ASSERT_TRUE(g && h);
    EXPECT_EQ(g->plane[0][0], 2);
    EXPECT_EQ(h->plane[0][0], 3) << "two frames held at once with one in flight";
    EXPECT_EQ(fake_.held.size(), 2u);
    d.ReleaseFrame(g);
    d.ReleaseFrame(h);
    EXPECT_EQ(d.GetFrame(3), nullptr);
    EXPECT_EQ(feed.outstanding(), 0);
  }
  EXPECT_EQ(fake_.closed, 1);
}

TEST_F(Vp6, HoldingEveryFrameIsFatal) {
  // The statement runs in a child process, so the fatal hook does not stay set for other tests.
  // The test above holds two frames without trouble; here three are requested and none released.
  EXPECT_DEATH(
      {
        SYS_setfatalhook([](const char* message) {
          // EXPECT_DEATH matches its pattern against stderr, so the message has to be printed
          // there before the process ends.
          fputs(message, stderr);
          _exit(SYS_ERROR_EXITCODE);
        });
        Feed feed(stream(4, 10), 1, makeVp6);
        feed.driver().GetFrame(0);
        feed.driver().GetFrame(1);
        feed.driver().GetFrame(2);
      },
      "VP6_CODEC_INTERNAL::GetFrameFromList\\(\\) out of frames");
}

TEST_F(Vp6, CatchingUpDropsOneFrameOrJumpsToAKeyFrame) {
  Feed feed(stream(60, 25), 1, makeVp6);
  CODEC_DRIVER& d = feed.driver();
  // Key frames have the values 1, 26 and 51. After this loop the values 1 to 9 have been shown,
  // which with the header makes 10 chunks read.
  for (int i = 0; i < 9; ++i) d.ReleaseFrame(d.GetFrame(i));
  EXPECT_EQ(d.FramesRead(), 10);
  // Frame 12 with 11 read: one frame decoded without output first.
  FRAME* f = d.GetFrame(12);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fake_.silent, 1);
  // Value 10 was the one decoded silently, so 11 is shown.
  EXPECT_EQ(f->plane[0][0], 11);
  d.ReleaseFrame(f);
  // Frame 40 with 13 read: far behind, on to the next key frame (frame value 26) after a flush.
  f = d.GetFrame(40);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->plane[0][0], 26);
  auto* codec = static_cast<VP6_CODEC_INTERNAL*>(d.Codec());
  EXPECT_EQ(codec->Skips(), 1);
  EXPECT_EQ(codec->LastSkip(), 13);
  EXPECT_EQ(fake_.flushes, 1);
  d.ReleaseFrame(f);
}

TEST_F(Vp6, DecoderErrorSkipsToTheNextKeyFrame) {
  // Values 3 and 4 are predicted frames that build on the refused one, so one request passes over
  // them and returns the key frame 5.
  std::vector<Bytes> s = {testkit::movie_vp6_header(32, 16, 25, 1), frameChunk(true, 1), frameChunk(false, 0xEE),
                          frameChunk(false, 3), frameChunk(false, 4), frameChunk(true, 5), frameChunk(false, 6)};
  Feed feed(s, 1, makeVp6);
  CODEC_DRIVER& d = feed.driver();
  d.ReleaseFrame(d.GetFrame(0));
  FRAME* f = d.GetFrame(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->plane[0][0], 5);
  EXPECT_EQ(fake_.flushes, 1);
  EXPECT_EQ(static_cast<VP6_CODEC_INTERNAL*>(d.Codec())->DecodeErrors(), 1);
  d.ReleaseFrame(f);
  // Six chunks have been read by now, header included, so frame 5 is not ahead of the count and 6
  // comes out with no drop.
  f = d.GetFrame(5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->plane[0][0], 6);
  d.ReleaseFrame(f);
}

TEST_F(Vp6, BadHeadersGiveNoFrames) {
  // In turn: no width, a rate scale of zero, a height of 5000, and a header payload of just ten
  // zero bytes. The decoder must not be opened for them, even with a key frame following.
  const std::vector<Bytes> headers = {testkit::movie_vp6_header(0, 16, 25, 1), testkit::movie_vp6_header(32, 16, 25, 0),
                                      testkit::movie_vp6_header(32, 5000, 25, 1), testkit::movie_chunk("MVhd", Bytes(10))};
  for (const Bytes& h : headers) {
    Feed feed({h, frameChunk(true, 1)}, 1, makeVp6);
    EXPECT_EQ(feed.driver().GetFrame(0), nullptr);
    EXPECT_EQ(feed.driver().GetFrame(1), nullptr);
    EXPECT_EQ(feed.outstanding(), 0);
  }
  EXPECT_EQ(fake_.opened, 0);
}

// The codec over the real libavcodec adapter, on a codec that libavcodec can also write: frames come
// out as the decoder's own planes and go back to it when released.
const VP6_DECODER_OPS kMpeg4 = {
    [](int w, int h) -> void* { return host::video_decoder_open("mpeg4", w, h); },
    [](void* d) { host::video_decoder_close(static_cast<host::VideoDecoder*>(d)); },
    [](void* d, const uint8_t* data, size_t size, host::VideoPicture* out) {
      return host::video_decode(static_cast<host::VideoDecoder*>(d), data, size, out);
    },
    [](void* d, host::VideoPicture* p) { host::video_release(static_cast<host::VideoDecoder*>(d), p); },
    [](void* d) { host::video_flush(static_cast<host::VideoDecoder*>(d)); }};

TEST_F(Vp6, RealDecoderThroughTheWrapper) {
  // Replaces the fake that SetUp installed; TearDown clears either one.
  VP6_setdecoder(&kMpeg4);
  host::VideoEncoder* e = host::video_encoder_open("mpeg4", 48, 32, 4);
  ASSERT_NE(e, nullptr);
  std::vector<Bytes> s = {testkit::movie_vp6_header(48, 32, 25, 1)};
  std::vector<testkit::JvxImage> images;
  std::vector<bool> keys;
  Bytes buf(1 << 16);
  for (int t = 0; t < 8; ++t) {
    images.push_back(testkit::JvxImage::pattern(48, 32, t));
    // The reference is good until the next push_back, which may move the images, so it is used
    // within this pass alone.
    testkit::JvxImage& im = images.back();
    host::VideoPicture p = {{im.y.data(), im.u.data(), im.v.data()}, {48, 24, 24}, 48, 32, nullptr};
    bool key = false;
    const int64_t n = host::video_encode(e, &p, buf.data(), buf.size(), &key);
    // A packet must come out for the picture just put in; otherwise chunk t + 1 would not belong
    // to picture t.
    ASSERT_GT(n, 0);
    s.push_back(testkit::movie_chunk(key ? "MV0K" : "MV0F", Bytes(buf.begin(), buf.begin() + n)));
    keys.push_back(key);
  }
  host::video_encoder_close(e);
  ASSERT_FALSE(keys[2]);
  // Index 3 is picture 2, because the header is at index 0.
  s[3].resize(8);  // the third picture (a predicted one) lost: an empty chunk the decoder refuses
  Feed feed(s, 1, makeVp6);
  CODEC_DRIVER& d = feed.driver();
  // Mean luma error of each frame shown against every source picture: the best match says which it is.
  std::vector<int> shown;
  for (int i = 0; i < 8; ++i) {
    FRAME* f = d.GetFrame(i);
    if (!f) break;
    EXPECT_EQ(f->width, 48);
    // The coding is lossy, so a shown frame is identified by the source picture with the smallest
    // mean difference and not by equality.
    int best = -1;
    double bestErr = 1e9;
    for (size_t k = 0; k < images.size(); ++k) {
      double err = 0;
      for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 48; ++c) err += std::abs(f->plane[0][r * f->stride[0] + c] - images[k].y[size_t(r * 48 + c)]);
      err /= 48 * 32;
      if (err < bestErr) {
        bestErr = err;
        best = int(k);
      }
    }
    EXPECT_LT(bestErr, 6.0);
    shown.push_back(best);
    d.ReleaseFrame(f);
  }
  // Predicted pictures after the lost one cannot be rebuilt, so the third frame shown should be
  // the first key frame from picture 3 on.
  int next = 3;
  while (!keys[size_t(next)]) ++next;
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], 0);
  EXPECT_EQ(shown[1], 1);
  EXPECT_EQ(shown[2], next) << "after the lost picture the codec goes on at the next key frame";
  EXPECT_EQ(static_cast<VP6_CODEC_INTERNAL*>(d.Codec())->DecodeErrors(), 1);
}

}  // namespace
