// Layouts of the HUD's boxes: pictures of a texture sheet placed relative to each other as a tree of
// 2-D layout nodes (scene/core/overlay.h), with text nodes that call a drawing routine with their
// colour. The score display's nine styles and the results ticker are built this way from tables of
// pieces.
//
// A piece names its picture in the sheet and its parent; a picture placed right of its parent is
// offset by the parent's width, one below it by the parent's height. A piece the sheet lacks becomes an
// empty node: size 0, no picture, nothing read from it. A text node sits at the centre of its picture
// (or at its top-left corner).
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/core/overlay.h"

typedef void (*HudTextCallback)(uint32_t colour);

// A node that calls its routine with its colour where it is drawn (size 0).
class HudTextNode : public RM2D::Node {
 public:
  void Draw() override {
    if (callback) callback(colour);
  }
  HudTextCallback callback = nullptr;
  uint32_t colour = 0;
};

enum HudPlacement : uint8_t { HUD_PLACE_ROOT, HUD_PLACE_RIGHT, HUD_PLACE_BELOW };

struct HudLayoutPiece {
  const char* name;          // four characters; null: a node without a picture (filled in later)
  int8_t parent;             // index of an earlier piece; -1 for the root
  HudPlacement placement;
  uint8_t repeats;           // extra copies in a row (the node linked as its own child that often)
  HudTextCallback text;      // the text node on this picture, or null
  uint32_t colour;
  bool textAtCorner;         // the text node at the picture's top-left corner instead of its centre
};

constexpr int32_t HUD_LAYOUT_PIECES = 20;

class HudLayout {
 public:
  HudLayout() = default;
  HudLayout(const HudLayout&) = delete;
  HudLayout& operator=(const HudLayout&) = delete;

  // Builds the pieces from the sheet (null: every piece empty); false when there are more pieces than
  // the layout holds.
  bool Build(const RM2D::Sheet* sheet, const HudLayoutPiece* pieces, int32_t count);
  // Piece i takes another picture of the sheet (null: empty) before the offsets are computed.
  void SetPicture(int32_t piece, const char* name);
  // The offsets from the pictures' sizes (Build computes them once; again after SetPicture).
  void Place();
  // The whole tree at the current transform.
  void Draw();
  // The box every drawn picture lies in, from the root's origin.
  float Width() const;
  float Height() const;

  RM2D::PictureNode* Piece(int32_t i) { return i >= 0 && i < count_ ? &pictures_[i] : nullptr; }
  HudTextNode* Text(int32_t i) { return i >= 0 && i < count_ && hasText_[i] ? &texts_[i] : nullptr; }
  int32_t Count() const { return count_; }

 private:
  void Extent(float* right, float* bottom) const;

  const RM2D::Sheet* sheet_ = nullptr;
  const HudLayoutPiece* pieces_ = nullptr;
  int32_t count_ = 0;
  RM2D::PictureNode pictures_[HUD_LAYOUT_PIECES];
  HudTextNode texts_[HUD_LAYOUT_PIECES];
  bool hasText_[HUD_LAYOUT_PIECES] = {};
};
