// The movie frame display: one texture of the picture's size (rounded up to powers of two) into which
// each new FRAME is converted, the frame given back to its codec at once, and the texture drawn as one
// screen-aligned quad (a four-vertex strip) through the owner's texture batch. The owner places and
// scales the quad and calls a draw every display frame. Game thread only.
#pragma once

#include <cstdint>

#include "video/codec.h"

class PCDisplay;
class TAR;
class TextureBatch;
class ViewPort;

namespace AV {

// What a requested pixel format gives: bytes per pixel, the conversion mode (video/yuv.h) and the
// texture shape's bits-or-format value.
struct DisplayFormat {
  int bytesPerPixel;
  int mode;
  int shapeType;
};
DisplayFormat DISPLAY_format(int request);

// One vertex of the quad as it goes to the batch.
struct DisplayVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

class FrameDisplay {
 public:
  // Null when the memory hooks are missing, there is no first frame, or the picture's texture would be
  // larger than the renderer's largest (the owner then treats the movie as ended).
  static FrameDisplay* Create(CODEC_DRIVER* driver, const FRAME* first, ViewPort* viewport, PCDisplay* window,
                              TextureBatch* batch, int pixelFormat);
  static void Destroy(FrameDisplay* display);

  FrameDisplay() = default;
  ~FrameDisplay();
  FrameDisplay(const FrameDisplay&) = delete;
  FrameDisplay& operator=(const FrameDisplay&) = delete;

  void SetPosition(float x, float y, float z);
  void SetScale(float sx, float sy);
  // Converts the frame into the texture, releases it to the codec and draws.
  void DrawNewFrame(FRAME* frame);
  // Draws the texture as it is.
  void DrawAgain();

  // The quad the next draw sends: top-left, top-right, bottom-left, bottom-right.
  void Quad(DisplayVertex out[4]) const;
  SHAPE* Texture() const { return texture_; }
  TAR* Sampler() const { return sampler_; }
  int TextureWidth() const { return textureWidth_; }
  int TextureHeight() const { return textureHeight_; }
  const DisplayFormat& Format() const { return format_; }
  float X() const { return x_; }
  float Y() const { return y_; }

 private:
  void Convert(const FRAME* frame);
  void Draw();

  CODEC_DRIVER* driver_ = nullptr;
  SHAPE* texture_ = nullptr;
  TAR* sampler_ = nullptr;
  bool flipped_ = false;  // the pictures are stored bottom row first
  float x_ = 0, y_ = 0, z_ = 0;
  float sx_ = 1.0f, sy_ = 1.0f;
  float width_ = 0, height_ = 0;
  int textureWidth_ = 0, textureHeight_ = 0;
  DisplayFormat format_ = {};
  ViewPort* viewport_ = nullptr;
  PCDisplay* window_ = nullptr;
  TextureBatch* batch_ = nullptr;
};

}  // namespace AV
