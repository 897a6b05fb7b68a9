/*
 * Shows decoded YUV pictures as one textured quad. Create sizes a power-of-two texture from the
 * first frame, reading that frame without drawing or releasing it. DrawNewFrame converts a picture
 * into the texture's pixels, gives the frame back to the driver, has the sampler send the pixels,
 * and draws; DrawAgain repeats the quad with what the texture already holds. The driver, window
 * and batch are borrowed, while the texture and sampler belong to the display.
 */
#include "video/display.h"

#include "platform/shape/shape.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/tar.h"
#include "video/avmem.h"
#include "video/yuv.h"

namespace AV {

namespace {

constexpr uint32_t kTextureMemFlags = 0x400;
constexpr int kStrip = 5;  // the batch's triangle-strip primitive type
constexpr int32_t kClampSettings = 3;
// Without a device to ask, the largest texture a movie may have.
constexpr uint32_t kDefaultLargestTexture = 4096;

// A width of 640 gives 1024, and 512 stays 512. The loop stops at 1 << 30 because another shift
// would overflow int.
int powerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n && p < (1 << 30)) p <<= 1;
  return p;
}

uint32_t largestTexture() {
  const DeviceInfo* info = QVGL::GetLastDeviceInfo();
  if (!info || !info->valid) return kDefaultLargestTexture;
  const uint32_t w = info->caps.MaxTextureWidth, h = info->caps.MaxTextureHeight;
  // The smaller limit serves for both sides; a reported 0 counts as unknown.
  const uint32_t m = w < h ? w : h;
  return m ? m : kDefaultLargestTexture;
}

}  // namespace

DisplayFormat DISPLAY_format(int request) {
  switch (request) {
    case 1:
      return {4, YUV_MODE_BGRA, 0x20};
    case 2:
      return {2, YUV_MODE_1555, 0x0F};
    case 3:
      return {2, YUV_MODE_565, 0x10};
    case 4:
      return {2, YUV_MODE_YUYV, 0x68};
    default:
      return {2, YUV_MODE_YUYV, 0x10};
  }
}

FrameDisplay* FrameDisplay::Create(CODEC_DRIVER* driver, const FRAME* first, ViewPort* viewport, PCDisplay* window,
                                   TextureBatch* batch, int pixelFormat) {
  if (!first || first->width <= 0 || first->height <= 0) return nullptr;
  const int tw = powerOfTwoAtLeast(first->width), th = powerOfTwoAtLeast(first->height);
  const uint32_t largest = largestTexture();
  if (uint32_t(tw) > largest || uint32_t(th) > largest) return nullptr;
  if (first->kind == FRAME_KIND_JVX) YUV_buildtables();
  FrameDisplay* d = AV_new<FrameDisplay>("AV::FrameDisplay");
  if (!d) return nullptr;
  d->driver_ = driver;
  d->format_ = DISPLAY_format(pixelFormat);
  d->textureWidth_ = tw;
  d->textureHeight_ = th;
  d->width_ = float(first->width);
  d->height_ = float(first->height);
  d->flipped_ = first->bottomUp != 0;
  d->viewport_ = viewport;
  d->window_ = window;
  d->batch_ = batch;
  if (window) {
    float ww = 0, wh = 0;
    window->GetSize(&ww, &wh);
    // Centres the picture at its unscaled size: 640 wide in a 1280 window gives x = 320. A later
    // SetScale grows it right and down from this corner.
    d->x_ = (ww - d->width_) * 0.5f;
    d->y_ = (wh - d->height_) * 0.5f;
  }
  d->texture_ = SHAPE_create(tw, th, d->format_.shapeType, 0, 1, kTextureMemFlags, 0, 0);
  d->sampler_ = AV_new<TAR>("AV::FrameDisplay TAR");
  if (!d->texture_ || !d->sampler_) {
    // Either one may have been made, and the destructor copes with the other being null.
    Destroy(d);
    return nullptr;
  }
  d->sampler_->SetClampMode(kClampSettings);
  return d;
}

void FrameDisplay::Destroy(FrameDisplay* display) { AV_delete(display); }

FrameDisplay::~FrameDisplay() {
  // The sampler goes before the texture it may still hold.
  AV_delete(sampler_);
  if (texture_) SHAPE_free(texture_);
}

void FrameDisplay::SetPosition(float x, float y, float z) {
  x_ = x;
  y_ = y;
  z_ = z;
}

void FrameDisplay::SetScale(float sx, float sy) {
  sx_ = sx;
  sy_ = sy;
}

void FrameDisplay::Convert(const FRAME* f) {
  // A picture larger than the first (a codec that changed size) is cut to the texture.
  const int w = f->width < textureWidth_ ? f->width : textureWidth_;
  const int h = f->height < textureHeight_ ? f->height : textureHeight_;
  uint8_t* dest = SHAPE_pixels(texture_);
  const int pitch = textureWidth_ * format_.bytesPerPixel;
  // YUV_convert is given only the luma stride, so one call serves just when both chroma strides
  // are half of it, as with 640, 320, 320.
  if (f->stride[1] * 2 == f->stride[0] && f->stride[2] == f->stride[1]) {
    YUV_convert(f->plane[0], f->plane[1], f->plane[2], f->stride[0], w, h, dest, pitch, format_.mode);
    return;
  }
  // The decoder's chroma rows are not half its luma rows: two rows (one chroma row) at a time.
  for (int row = 0; row < h; row += 2) {
    // An odd height leaves a single last row: h = 5 is converted as 2, 2 and 1.
    const int rows = h - row < 2 ? h - row : 2;
    YUV_convert(f->plane[0] + row * f->stride[0], f->plane[1] + (row / 2) * f->stride[1],
                f->plane[2] + (row / 2) * f->stride[2], f->stride[0], w, rows, dest + row * pitch, pitch,
                format_.mode);
  }
}

void FrameDisplay::DrawNewFrame(FRAME* frame) {
  if (frame) {
    Convert(frame);
    // The pixels are now in the texture, so the frame can go back before drawing; it must not be
    // read after this.
    if (driver_) driver_->ReleaseFrame(frame);
    // The texture is made once and its pixels sent again for every later picture.
    if (sampler_->GetShape() != texture_ || !sampler_->Refresh()) sampler_->SetShape(texture_);
  }
  Draw();
}

void FrameDisplay::DrawAgain() { Draw(); }

void FrameDisplay::Quad(DisplayVertex out[4]) const {
  const float right = x_ + sx_ * width_, bottom = y_ + sy_ * height_;
  const float u1 = width_ / float(textureWidth_), v1 = height_ / float(textureHeight_);
  const float top = flipped_ ? v1 : 0.0f, low = flipped_ ? 0.0f : v1;
  out[0] = {x_, y_, z_, 0xFFFFFFFFu, 0.0f, top};
  out[1] = {right, y_, z_, 0xFFFFFFFFu, u1, top};
  out[2] = {x_, bottom, z_, 0xFFFFFFFFu, 0.0f, low};
  out[3] = {right, bottom, z_, 0xFFFFFFFFu, u1, low};
}

void FrameDisplay::Draw() {
  if (!batch_) return;
  DisplayVertex q[4];
  Quad(q);
  batch_->SetTexture(sampler_);
  batch_->SetPrimitiveType(kStrip);
  for (const DisplayVertex& v : q) {
    const float position[4] = {v.x, v.y, v.z, 1.0f};
    const float uv[3] = {v.u, v.v, 1.0f};
    batch_->AddVertex(position, v.colour, uv);
  }
  batch_->EndPrimitive();
  batch_->Flush();
}

}  // namespace AV
