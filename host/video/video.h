// Video decoding (and, for tests and tools, encoding) over libavcodec. Pictures are planar YUV 4:2:0
// handed out as plane pointers and strides; a decoded picture stays valid, and owned by the decoder,
// until it is released, so a caller may hold several at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct VideoDecoder;
struct VideoEncoder;

struct VideoPicture {
  const uint8_t* plane[3];  // Y, U, V
  int stride[3];
  int width, height;
  void* handle;             // the decoder's hold on the picture; null for caller-owned pictures
};

// Results of video_decode.
enum : int { VIDEO_ERROR = -1, VIDEO_NEED_MORE = 0, VIDEO_PICTURE = 1 };

// Opens a decoder by libavcodec's name ("vp6" for the movies); width and height are hints (0 when
// unknown). Null when the codec is unknown or does not open.
VideoDecoder* video_decoder_open(const char* codec, int width, int height);
// Closes the decoder and frees every picture it still holds.
void video_decoder_close(VideoDecoder* decoder);
// Decodes one packet. VIDEO_PICTURE when it gave a picture: with out set the picture is held for the
// caller until video_release, with out null it is dropped at once. VIDEO_NEED_MORE when the decoder
// wants more data first; VIDEO_ERROR when the packet is refused (the decoder stays usable) or the
// picture is not 4:2:0.
int video_decode(VideoDecoder* decoder, const uint8_t* data, size_t size, VideoPicture* out);
// Gives a held picture back (a picture already released, or one without a handle, is ignored).
void video_release(VideoDecoder* decoder, VideoPicture* picture);
// Drops what the decoder has buffered, before decoding from a new key frame.
void video_flush(VideoDecoder* decoder);
// Pictures currently held for the caller.
int video_held(const VideoDecoder* decoder);
// The text of the last failure ("" when none).
const char* video_lasterror(const VideoDecoder* decoder);

// An encoder by libavcodec's name with a key frame every keyInterval pictures; null when unknown.
VideoEncoder* video_encoder_open(const char* codec, int width, int height, int keyInterval);
void video_encoder_close(VideoEncoder* encoder);
// Encodes one picture into out (capacity bytes); the bytes written (0 when the encoder holds the
// picture back), -1 on failure or when out is too small. *key tells whether the packet is a key frame.
int64_t video_encode(VideoEncoder* encoder, const VideoPicture* picture, uint8_t* out, size_t capacity, bool* key);

}  // namespace host
