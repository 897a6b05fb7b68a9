/*
 * Turns a movie's chunk stream into pooled picture frames through a replaceable decoder table. The
 * first GetFrame call reads the header chunk, which opens the decoder and fills the frame pool;
 * later calls take chunks from the driver until one decodes to a picture. A shown frame points
 * straight into the decoder's planes, so the picture stays held until ReleaseFrame hands it back.
 * Falling far behind or a decode error sets needKey_, which drops chunks up to the next key frame.
 */
#include "video/vp6.h"

#include <cstring>

#include "platform/core/sys.h"
#include "video/avmem.h"

namespace {

void* hostOpen(int width, int height) { return host::video_decoder_open("vp6", width, height); }
void hostClose(void* d) { host::video_decoder_close(static_cast<host::VideoDecoder*>(d)); }
int hostDecode(void* d, const uint8_t* data, size_t size, host::VideoPicture* out) {
  return host::video_decode(static_cast<host::VideoDecoder*>(d), data, size, out);
}
void hostRelease(void* d, host::VideoPicture* p) { host::video_release(static_cast<host::VideoDecoder*>(d), p); }
void hostFlush(void* d) { host::video_flush(static_cast<host::VideoDecoder*>(d)); }

const VP6_DECODER_OPS kHostOps = {hostOpen, hostClose, hostDecode, hostRelease, hostFlush};
const VP6_DECODER_OPS* g_ops = &kHostOps;

// A pooled frame with the decoder's picture it shows.
struct VP6_FRAME {
  // Must stay the first member: the pool deals in FRAME pointers, which are cast back to
  // VP6_FRAME.
  FRAME frame;
  SHAPE shape;
  host::VideoPicture picture;
};

bool isFrame(uint32_t id) { return id == CHUNK_VP6_FRAME || id == CHUNK_VP6_KEY; }
// A chunk too short for its 8-byte header gets id 0 and is dropped as no frame, so the size - 8
// passed to decode cannot wrap.
uint32_t idOf(const CHUNK_SLOT* s) { return s->size >= 8 ? CHUNK_idof(s->payload) : 0; }

}  // namespace

const VP6_DECODER_OPS* VP6_setdecoder(const VP6_DECODER_OPS* ops) {
  const VP6_DECODER_OPS* old = g_ops;
  g_ops = ops ? ops : &kHostOps;
  return old;
}

// Keeps the table current at construction, so a decoder is closed by the table that opened it even
// after VP6_setdecoder. The table must outlive the codec.
VP6_CODEC_INTERNAL::VP6_CODEC_INTERNAL() : ops_(g_ops) {}

VP6_CODEC_INTERNAL::~VP6_CODEC_INTERNAL() {
  struct Ctx {
    const VP6_DECODER_OPS* ops;
    void* decoder;
  } ctx{ops_, decoder_};
  // Pictures still held go back before close ends the decoder they belong to. The lambda captures
  // nothing, so table and decoder reach it through ctx.
  pool_.Clear(
      [](FRAME* f, void* user) {
        Ctx* c = static_cast<Ctx*>(user);
        VP6_FRAME* v = reinterpret_cast<VP6_FRAME*>(f);
        if (v->picture.handle && c->decoder) c->ops->release(c->decoder, &v->picture);
        AV_delete(v);
      },
      &ctx);
  if (decoder_) ops_->close(decoder_);
}

int VP6_CODEC_INTERNAL::Open(CODEC_DRIVER* driver, CHUNK_SLOT*) {
  driver_ = driver;
  chunksRead_ = 0;
  return CODEC_ACCEPTED;
}

CHUNK_SLOT* VP6_CODEC_INTERNAL::Take() {
  CHUNK_SLOT* s = driver_ ? driver_->NextChunk() : nullptr;
  if (s) ++chunksRead_;
  return s;
}

bool VP6_CODEC_INTERNAL::ReadHeader(const CHUNK_SLOT* slot) {
  if (slot->size < VP6_HEADER_SIZE || CHUNK_idof(slot->payload) != CHUNK_VP6_HEADER) return false;
  const uint8_t* p = slot->payload;
  const int w = p[12] | p[13] << 8;
  const int h = p[14] | p[15] << 8;
  uint32_t rate;
  memcpy(&rate, p + 24, 4);
  const int scale = p[28] | p[29] << 8;
  if (w <= 0 || h <= 0 || w > VP6_MAX_SIZE || h > VP6_MAX_SIZE || rate == 0 || scale == 0) return false;
  decoder_ = ops_->open(w, h);
  if (!decoder_) return false;
  // One frame more than can be in flight, since GetFrame takes a frame from the pool before it
  // decodes. Without a driver that makes two.
  const int count = (driver_ ? driver_->FramesInFlight() : 1) + 1;
  for (int i = 0; i < count; ++i) {
    VP6_FRAME* v = AV_new<VP6_FRAME>("");
    if (!v) return false;
    memset(v, 0, sizeof *v);
    v->frame.kind = FRAME_KIND_VP6;
    v->frame.shape = &v->shape;
    SHAPE_settype(&v->shape, SHAPE_TYPE_YUV420);
    SHAPE_setsize(&v->shape, w, h);
    SHAPE_setflags(&v->shape, SHAPE_FLAG_PIXELOFFSET);  // the pixels are the decoder's planes
    v->frame.picture = &v->picture;
    pool_.Add(&v->frame);
  }
  width_ = w;
  height_ = h;
  frameRate_ = static_cast<float>(static_cast<double>(rate) / scale);
  return true;
}

FRAME* VP6_CODEC_INTERNAL::GetFrameFromList() {
  FRAME* f = pool_.Take(1);
  if (!f) SYS_error("VP6_CODEC_INTERNAL::GetFrameFromList() out of frames did you call CODEC::ReleaseFrame( FRAME *Frame )\n");
  return f;
}

void VP6_CODEC_INTERNAL::ReleaseFrame(FRAME* frame) {
  // A false answer from the pool leaves the picture with the frame. Clearing the picture after its
  // release keeps the destructor from handing it back twice.
  if (!frame || !pool_.Release(frame)) return;
  VP6_FRAME* v = reinterpret_cast<VP6_FRAME*>(frame);
  if (v->picture.handle) ops_->release(decoder_, &v->picture);
  v->picture = host::VideoPicture{};
}

FRAME* VP6_CODEC_INTERNAL::GetFrame(int n) {
  if (failed_ || !driver_) return nullptr;
  CHUNK_SLOT* slot = Take();
  if (headerExpected_) {
    if (!slot) return nullptr;
    const bool ok = ReadHeader(slot);
    driver_->ReleaseChunk(slot);
    if (!ok) {
      failed_ = true;
      return nullptr;
    }
    headerExpected_ = false;
    slot = Take();
  } else if (slot) {
    // chunksRead_ already counts the header and the chunk just taken. With 3 read, n = 19 is 16
    // behind and decodes one chunk unseen; n = 20 is 17 behind and jumps.
    const int behind = n - chunksRead_;
    if (behind > VP6_MAX_BEHIND) {
      // Far behind: jump to the next key frame.
      ++skips_;
      lastSkip_ = chunksRead_;
      needKey_ = true;
    } else if (behind > 0 && isFrame(idOf(slot)) && !needKey_) {
      // A little behind: decode one frame without showing it.
      if (ops_->decode(decoder_, slot->payload + 8, slot->size - 8, nullptr) == host::VIDEO_ERROR) {
        ++errors_;
        needKey_ = true;
      }
      driver_->ReleaseChunk(slot);
      slot = Take();
    }
  }
  for (;;) {
    if (!slot) return nullptr;
    const uint32_t id = idOf(slot);
    if (!isFrame(id) || (needKey_ && id != CHUNK_VP6_KEY)) {
      driver_->ReleaseChunk(slot);
      slot = Take();
      continue;
    }
    if (needKey_) {
      ops_->flush(decoder_);
      needKey_ = false;
    }
    FRAME* frame = GetFrameFromList();
    VP6_FRAME* v = reinterpret_cast<VP6_FRAME*>(frame);
    host::VideoPicture pic{};
    const int rc = ops_->decode(decoder_, slot->payload + 8, slot->size - 8, &pic);
    // The chunk is given back only after decode has read its payload.
    driver_->ReleaseChunk(slot);
    if (rc == host::VIDEO_PICTURE) {
      v->picture = pic;
      for (int i = 0; i < 3; ++i) {
        frame->plane[i] = const_cast<uint8_t*>(pic.plane[i]);
        frame->stride[i] = pic.stride[i];
      }
      frame->width = pic.width;
      frame->height = pic.height;
      SHAPE_setsize(frame->shape, pic.width, pic.height);
      return frame;
    }
    // No picture came out, so the frame returns to the pool unused. VIDEO_NEED_MORE is no error:
    // the loop just tries the next chunk.
    pool_.Release(frame);
    if (rc == host::VIDEO_ERROR) {
      // What follows a refused frame is predicted from garbage: start again at the next key frame.
      ++errors_;
      needKey_ = true;
    }
    slot = Take();
  }
}
