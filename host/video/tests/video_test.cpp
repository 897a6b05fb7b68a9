/*
 * Makes its own test video: Image draws a picture, encode turns a run of them into packets, and
 * the decoder's pictures are compared with freshly drawn ones. That checks which picture came out,
 * not just that one did. A second test feeds broken packets to the VP6 decoder and expects
 * refusals with no picture left held.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "host/video/video.h"

namespace {

using host::VideoPicture;

// A planar picture with a pattern that moves with t.
struct Image {
  int w, h;
  std::vector<uint8_t> y, u, v;
  Image(int width, int height, int t) : w(width), h(height), y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4)) {
    // Brightness stays within 40 to 199, and each step of t moves the pattern two columns to the
    // left: the 44 at column 2 for t = 0 is at column 0 for t = 1.
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[size_t(r * w + c)] = uint8_t(40 + ((c + 2 * t) * 2 + r) % 160);
    for (int i = 0; i < w * h / 4; ++i) {
      u[size_t(i)] = uint8_t(100 + i % 30);
      v[size_t(i)] = uint8_t(150 - i % 20);
    }
  }
  // The picture borrows the vectors' memory, so it is valid only while the Image lives; no decoder
  // owns it, hence the null handle.
  VideoPicture picture() const { return {{y.data(), u.data(), v.data()}, {w, w / 2, w / 2}, w, h, nullptr}; }
};

// Averages the brightness difference per pixel. Rows are found through the stride, which may be
// larger than the width.
double meanError(const VideoPicture& p, const Image& im) {
  double sum = 0;
  for (int r = 0; r < im.h; ++r)
    for (int c = 0; c < im.w; ++c) sum += std::abs(int(p.plane[0][r * p.stride[0] + c]) - int(im.y[size_t(r * im.w + c)]));
  return sum / (im.w * im.h);
}

struct Packet {
  std::vector<uint8_t> bytes;
  bool key;
};

std::vector<Packet> encode(const char* codec, int frames, int keyInterval) {
  host::VideoEncoder* e = host::video_encoder_open(codec, 64, 48, keyInterval);
  EXPECT_NE(e, nullptr) << codec;
  std::vector<Packet> out;
  if (!e) return out;
  // Far more than a raw picture needs: 64 * 48 * 3 / 2 is 4608 bytes.
  std::vector<uint8_t> buf(1 << 20);
  for (int t = 0; t < frames; ++t) {
    Image im(64, 48, t);
    VideoPicture p = im.picture();
    bool key = false;
    int64_t n = host::video_encode(e, &p, buf.data(), buf.size(), &key);
    EXPECT_GT(n, 0) << "one packet per picture";
    if (n > 0) out.push_back({std::vector<uint8_t>(buf.begin(), buf.begin() + n), key});
  }
  host::video_encoder_close(e);
  return out;
}

// The adapter on a codec that libavcodec can both write and read.
TEST(HostVideo, DecodesAndHoldsSeveralPictures) {
  std::vector<Packet> packets = encode("mpeg4", 6, 3);
  ASSERT_EQ(packets.size(), 6u);
  // With a key interval of 3, packets 0 and 3 are key frames and 1 is not.
  EXPECT_TRUE(packets[0].key);
  EXPECT_FALSE(packets[1].key);
  EXPECT_TRUE(packets[3].key);

  host::VideoDecoder* d = host::video_decoder_open("mpeg4", 64, 48);
  ASSERT_NE(d, nullptr);
  VideoPicture a{}, b{};
  ASSERT_EQ(host::video_decode(d, packets[0].bytes.data(), packets[0].bytes.size(), &a), host::VIDEO_PICTURE);
  EXPECT_EQ(a.width, 64);
  EXPECT_EQ(a.height, 48);
  // Copied before the second decode, so that an overwrite of the held picture would show.
  const std::vector<uint8_t> firstRow(a.plane[0], a.plane[0] + 64);
  ASSERT_EQ(host::video_decode(d, packets[1].bytes.data(), packets[1].bytes.size(), &b), host::VIDEO_PICTURE);
  EXPECT_EQ(host::video_held(d), 2);
  EXPECT_NE(a.plane[0], b.plane[0]);
  EXPECT_EQ(std::vector<uint8_t>(a.plane[0], a.plane[0] + 64), firstRow) << "a held picture is not overwritten";
  EXPECT_LT(meanError(a, Image(64, 48, 0)), 4.0);
  EXPECT_LT(meanError(b, Image(64, 48, 1)), 4.0);
  host::video_release(d, &a);
  host::video_release(d, &a);  // ignored
  EXPECT_EQ(host::video_held(d), 1);

  // Decoding without output, then a skip: flush and start again at the next key frame.
  EXPECT_EQ(host::video_decode(d, packets[2].bytes.data(), packets[2].bytes.size(), nullptr), host::VIDEO_PICTURE);
  EXPECT_EQ(host::video_held(d), 1);
  host::video_flush(d);
  VideoPicture c{};
  // A key frame needs no earlier picture, so decoding can start here after the flush.
  ASSERT_EQ(host::video_decode(d, packets[3].bytes.data(), packets[3].bytes.size(), &c), host::VIDEO_PICTURE);
  EXPECT_LT(meanError(c, Image(64, 48, 3)), 4.0);
  host::video_decoder_close(d);  // frees b and c
}

TEST(HostVideo, Vp6DecoderRefusesMalformedPacketsCleanly) {
  // data() of an empty vector may be null, which is refused earlier; this address lets the empty
  // packet reach the check of its size.
  static const uint8_t none = 0;
  host::VideoDecoder* d = host::video_decoder_open("vp6", 64, 48);
  ASSERT_NE(d, nullptr) << "libavcodec has a VP6 decoder";
  const std::vector<std::vector<uint8_t>> bad = {{}, {0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>(300, 0x5A)};
  for (const auto& p : bad) {
    VideoPicture out{};
    const int rc = host::video_decode(d, p.empty() ? &none : p.data(), p.size(), &out);
    EXPECT_NE(rc, host::VIDEO_PICTURE) << p.size();
    EXPECT_EQ(out.handle, nullptr);
  }
  EXPECT_EQ(host::video_held(d), 0);
  // The text is cleared at the start of a decode, so this one comes from the last packet.
  EXPECT_STRNE(host::video_lasterror(d), "");
  host::video_flush(d);
  host::video_decoder_close(d);
  EXPECT_EQ(host::video_decoder_open("no-such-codec", 0, 0), nullptr);
  EXPECT_EQ(host::video_decoder_open(nullptr, 0, 0), nullptr);
}

}  // namespace
