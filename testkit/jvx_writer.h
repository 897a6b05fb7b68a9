// Writer of JVX video frames and movie chunk files, for tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Bits written from the top, packed into 16-bit little-endian words.
class JvxBits {
 public:
  void put(uint32_t bits, int count);
  // A bit string of '0' and '1' characters (other characters are ignored).
  void put(const std::string& text);
  void small(int value);                 // -16..16
  void dc(int value);                    // -128..127
  void coefficient(int run, int level);  // its table code, or the escape
  void escape(int run, int level);
  void endOfBlock();
  std::vector<uint8_t> bytes() const;    // padded with zeros to whole words
  size_t bitCount() const { return count_; }

 private:
  std::vector<uint8_t> bits_;
  size_t count_ = 0;
};

// A planar YUV 4:2:0 picture.
struct JvxImage {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v;
  JvxImage() = default;
  JvxImage(int w, int h, uint8_t fill = 128);
  // A moving test picture: gradients, a checker of blocks and a bright square at (shift, shift).
  static JvxImage pattern(int w, int h, int shift);
};

constexpr uint32_t JVX_DURATION_25FPS = 0x00280000;  // 40 ms

// A frame chunk around a bitstream. kind is 'k', 'm' or 'e'.
std::vector<uint8_t> jvx_chunk(char kind, int width, int height, int q, const std::vector<uint8_t>& bitstream,
                               uint32_t duration = JVX_DURATION_25FPS);

// One 8 x 8 block transformed and quantised at q (DC, coefficients, end of block).
void jvx_code_block(JvxBits& bits, const uint8_t* samples, int stride, int q);
// A key frame coding every block.
std::vector<uint8_t> jvx_encode_key(const JvxImage& image, int q, uint32_t duration = JVX_DURATION_25FPS);
// A predicted frame ('m' or 'e') against ref (the picture the decoder holds): blocks that a small
// displacement of the reference matches closely are predicted, the rest coded.
std::vector<uint8_t> jvx_encode_predicted(char kind, const JvxImage& image, const JvxImage& ref, int q,
                                          uint32_t duration = JVX_DURATION_25FPS);

// A movie chunk: the four identifier characters, the little-endian size with the header, the payload.
std::vector<uint8_t> movie_chunk(const char id[4], const std::vector<uint8_t>& payload);
// A whole JVX chunk is already a movie chunk; this appends chunks to a file image.
void movie_append(std::vector<uint8_t>& file, const std::vector<uint8_t>& chunk);
// The header chunk of a VP6 movie: width, height, rate and scale.
std::vector<uint8_t> movie_vp6_header(int width, int height, uint32_t rate, uint32_t scale);

}  // namespace testkit
