/*
 * Wraps libavcodec for decoding and encoding planar 4:2:0 video, one packet and at most one
 * picture per call. A decoded frame moves from the spare list to the held list, and the caller
 * reads its planes in place until video_release sends it back. Since a held frame keeps a
 * reference to its buffers, later decoding does not overwrite it. The encoder has a single frame
 * that is refilled for each picture. Neither side takes a lock around its state.
 */
#include "host/video/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace host {

struct VideoDecoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  std::vector<AVFrame*> held;   // pictures out with the caller
  std::vector<AVFrame*> spare;  // frames to receive into
  char error[128] = "";
};

struct VideoEncoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int64_t pts = 0;
};

namespace {

void quietLibrary() {
  // libavcodec reports every refused packet on standard error; the callers report failures themselves.
  static std::once_flag once;
  // The log level is one setting for the whole process, so it is set once, whichever side is
  // opened first.
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

void setError(VideoDecoder* d, const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  snprintf(d->error, sizeof d->error, "%s: %s", what, text);
}

// Both formats have the same plane layout; they differ in the range of the values.
bool is420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

AVFrame* takeSpare(VideoDecoder* d) {
  if (!d->spare.empty()) {
    AVFrame* f = d->spare.back();
    d->spare.pop_back();
    return f;
  }
  return av_frame_alloc();
}

// Drops the picture's buffers but keeps the empty AVFrame, so that the next decode needs no new
// one.
void giveSpare(VideoDecoder* d, AVFrame* f) {
  av_frame_unref(f);
  d->spare.push_back(f);
}

}  // namespace

VideoDecoder* video_decoder_open(const char* codec, int width, int height) {
  quietLibrary();
  if (!codec) return nullptr;
  const AVCodec* c = avcodec_find_decoder_by_name(codec);
  if (!c) return nullptr;
  VideoDecoder* d = new VideoDecoder;
  d->context = avcodec_alloc_context3(c);
  d->packet = av_packet_alloc();
  if (!d->context || !d->packet) {
    // Closing also works on a half-built decoder, as the library's free functions accept null.
    video_decoder_close(d);
    return nullptr;
  }
  // The size is a starting value from the caller; zero or less is passed on as 0, which means not
  // known.
  d->context->width = d->context->coded_width = width > 0 ? width : 0;
  d->context->height = d->context->coded_height = height > 0 ? height : 0;
  // One thread: a picture comes out of the call that decoded it, never a frame later.
  d->context->thread_count = 1;
  if (avcodec_open2(d->context, c, nullptr) < 0) {
    video_decoder_close(d);
    return nullptr;
  }
  return d;
}

void video_decoder_close(VideoDecoder* d) {
  if (!d) return;
  // Frames still held are freed as well, so the planes of pictures not yet released are invalid
  // after this.
  for (AVFrame* f : d->held) av_frame_free(&f);
  for (AVFrame* f : d->spare) av_frame_free(&f);
  av_packet_free(&d->packet);
  avcodec_free_context(&d->context);
  delete d;
}

int video_decode(VideoDecoder* d, const uint8_t* data, size_t size, VideoPicture* out) {
  // The library takes packet sizes as int, so the limit keeps the cast below from turning
  // negative.
  if (!d || !data || size > 0x7FFFFFFF) return VIDEO_ERROR;
  d->error[0] = 0;
  if (size == 0) {
    // An empty packet would put the decoder into draining for good: refuse it instead.
    snprintf(d->error, sizeof d->error, "empty packet");
    return VIDEO_ERROR;
  }
  // The decoder reads a little past the end of a packet: give it a padded copy.
  if (av_new_packet(d->packet, static_cast<int>(size)) < 0) {
    snprintf(d->error, sizeof d->error, "out of memory");
    return VIDEO_ERROR;
  }
  memcpy(d->packet->data, data, size);
  int rc = avcodec_send_packet(d->context, d->packet);
  // Our reference can go at once: the library keeps its own to the data if it still needs it.
  av_packet_unref(d->packet);
  if (rc < 0 && rc != AVERROR(EAGAIN)) {
    setError(d, "packet refused", rc);
    return VIDEO_ERROR;
  }
  AVFrame* f = takeSpare(d);
  if (!f) return VIDEO_ERROR;
  rc = avcodec_receive_frame(d->context, f);
  // No picture yet is not an error: the empty frame goes back and the caller sends the next
  // packet.
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
    giveSpare(d, f);
    return VIDEO_NEED_MORE;
  }
  if (rc < 0) {
    giveSpare(d, f);
    setError(d, "decoding failed", rc);
    return VIDEO_ERROR;
  }
  // VideoPicture has just three planes and no format field, so another layout could not be told to
  // the caller.
  if (!is420(f->format) || f->width < 2 || f->height < 2) {
    giveSpare(d, f);
    snprintf(d->error, sizeof d->error, "picture is not planar 4:2:0");
    return VIDEO_ERROR;
  }
  // The caller wants the decoder's state moved on but not the picture, so nothing is held.
  if (!out) {
    giveSpare(d, f);
    return VIDEO_PICTURE;
  }
  d->held.push_back(f);
  for (int i = 0; i < 3; ++i) {
    // Pointers into the frame, not copies: they last until video_release or video_decoder_close.
    out->plane[i] = f->data[i];
    out->stride[i] = f->linesize[i];
  }
  out->width = f->width;
  out->height = f->height;
  out->handle = f;
  return VIDEO_PICTURE;
}

void video_release(VideoDecoder* d, VideoPicture* picture) {
  if (!d || !picture || !picture->handle) return;
  // The handle is only compared with the held frames, so one that is not in the list is never
  // freed or reused. Clearing it afterwards makes a second release of the same picture do nothing.
  for (size_t i = 0; i < d->held.size(); ++i) {
    if (d->held[i] == picture->handle) {
      giveSpare(d, d->held[i]);
      d->held.erase(d->held.begin() + static_cast<long>(i));
      break;
    }
  }
  picture->handle = nullptr;
}

void video_flush(VideoDecoder* d) {
  // Forgets the reference pictures and anything buffered, so decoding should go on at a key frame.
  // Held pictures keep their own references and stay valid.
  if (d && d->context) avcodec_flush_buffers(d->context);
}

int video_held(const VideoDecoder* d) { return d ? static_cast<int>(d->held.size()) : 0; }

// Points into the decoder: the next video_decode overwrites the text, and closing frees it.
const char* video_lasterror(const VideoDecoder* d) { return d ? d->error : ""; }

VideoEncoder* video_encoder_open(const char* codec, int width, int height, int keyInterval) {
  quietLibrary();
  if (!codec || width <= 0 || height <= 0) return nullptr;
  const AVCodec* c = avcodec_find_encoder_by_name(codec);
  if (!c) return nullptr;
  VideoEncoder* e = new VideoEncoder;
  e->context = avcodec_alloc_context3(c);
  e->packet = av_packet_alloc();
  e->frame = av_frame_alloc();
  if (!e->context || !e->packet || !e->frame) {
    video_encoder_close(e);
    return nullptr;
  }
  e->context->width = width;
  e->context->height = height;
  e->context->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick is one picture at 25 per second, which is why pts simply counts up by one.
  e->context->time_base = AVRational{1, 25};
  e->context->framerate = AVRational{25, 1};
  e->context->gop_size = keyInterval > 0 ? keyInterval : 12;
  // B frames need later pictures first and would delay the packets.
  e->context->max_b_frames = 0;
  // Two bits per pixel: 64 by 48 gives 64 * 48 * 25 * 2 = 153600 bits per second.
  e->context->bit_rate = int64_t(width) * height * 25 * 2;
  e->context->thread_count = 1;
  if (avcodec_open2(e->context, c, nullptr) < 0) {
    video_encoder_close(e);
    return nullptr;
  }
  // Format and size must be set first, since av_frame_get_buffer works out the planes from them.
  e->frame->format = AV_PIX_FMT_YUV420P;
  e->frame->width = width;
  e->frame->height = height;
  if (av_frame_get_buffer(e->frame, 0) < 0) {
    video_encoder_close(e);
    return nullptr;
  }
  return e;
}

void video_encoder_close(VideoEncoder* e) {
  if (!e) return;
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  avcodec_free_context(&e->context);
  delete e;
}

int64_t video_encode(VideoEncoder* e, const VideoPicture* p, uint8_t* out, size_t capacity, bool* key) {
  if (!e || !p || !out) return -1;
  // The encoder may still refer to the last picture's buffer; in that case this gives the frame a
  // new one, so that picture is not changed under it.
  if (av_frame_make_writable(e->frame) < 0) return -1;
  // The encoder's own size decides how much is read, so the planes of p must hold at least that
  // much.
  const int w = e->context->width, h = e->context->height;
  for (int i = 0; i < 3; ++i) {
    // At 64 by 48, plane 0 has 48 rows of 64 bytes and the other two have 24 rows of 32. Rows are
    // copied one at a time because the two strides may differ.
    const int rows = i ? h / 2 : h, cols = i ? w / 2 : w;
    for (int r = 0; r < rows; ++r)
      memcpy(e->frame->data[i] + static_cast<ptrdiff_t>(r) * e->frame->linesize[i],
             p->plane[i] + static_cast<ptrdiff_t>(r) * p->stride[i], static_cast<size_t>(cols));
  }
  e->frame->pts = e->pts++;
  if (avcodec_send_frame(e->context, e->frame) < 0) return -1;
  const int rc = avcodec_receive_packet(e->context, e->packet);
  // 0 tells the caller that the picture was taken but no packet is ready yet.
  if (rc == AVERROR(EAGAIN)) return 0;
  if (rc < 0) return -1;
  int64_t n = -1;
  // A packet larger than the buffer is dropped and answered with -1, and key is left as it was.
  if (static_cast<size_t>(e->packet->size) <= capacity) {
    memcpy(out, e->packet->data, static_cast<size_t>(e->packet->size));
    n = e->packet->size;
    if (key) *key = (e->packet->flags & AV_PKT_FLAG_KEY) != 0;
  }
  av_packet_unref(e->packet);
  return n;
}

}  // namespace host
