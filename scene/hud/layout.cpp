// Layouts of the HUD's boxes (scene/hud/layout.h).
#include "scene/hud/layout.h"

#include <algorithm>

namespace {

// A picture of the sheet by its four-character name; null for none.
const RM2D::Region* picture(const RM2D::Sheet* sheet, const char* name) {
  return sheet && name ? RM2D_findRegion(sheet, RM2D_code(name)) : nullptr;
}

// A missing picture gets size 0, so pieces placed right of it or below it fall on its own origin.
void setPicture(RM2D::PictureNode& node, const RM2D::Region* region) {
  node.region = region;
  node.width = region ? static_cast<float>(region->width) : 0.0f;
  node.height = region ? static_cast<float>(region->height) : 0.0f;
}

// The far corner of every picture under `node`, drawn from (x, y), the way NODE_draw places them.
void extent(const RM2D::Node* node, float x, float y, float* right, float* bottom) {
  x += node->x;
  y += node->y;
  // Nodes without a size, such as text, never widen the box.
  auto cover = [&](float px, float py) {
    if (node->width > 0 && node->height > 0) {
      *right = std::max(*right, px + node->width);
      *bottom = std::max(*bottom, py + node->height);
    }
  };
  cover(x, y);
  for (const RM2D::Node* child : node->children) {
    // A node listed as its own child is a repeat: it steps on by its own offset, and recursing
    // into it would never end. With x 10, width 10 and two repeats the copies start at 10, 20 and
    // 30, so the right edge is 40. Later children hang from the last copy.
    if (child == node) {
      x += node->x;
      y += node->y;
      cover(x, y);
    } else if (child) {
      extent(child, x, y, right, bottom);
    }
  }
}

}  // namespace

bool HudLayout::Build(const RM2D::Sheet* sheet, const HudLayoutPiece* pieces, int32_t count) {
  if (!pieces || count <= 0 || count > HUD_LAYOUT_PIECES) return false;
  sheet_ = sheet;
  // The table is kept by pointer and read again by Place, so it must outlive the layout.
  pieces_ = pieces;
  count_ = count;
  for (int32_t i = 0; i < count; ++i) {
    const HudLayoutPiece& p = pieces[i];
    RM2D::PictureNode& node = pictures_[i];
    NODE_init(&node, 0, 0);
    setPicture(node, picture(sheet, p.name));
    hasText_[i] = p.text != nullptr;
    if (hasText_[i]) {
      NODE_init(&texts_[i], 0, 0);
      texts_[i].callback = p.text;
      texts_[i].colour = p.colour;
    }
  }
  // Links in table order: a piece's repeats and text come before the pieces that hang from it.
  for (int32_t i = 0; i < count; ++i) {
    const HudLayoutPiece& p = pieces[i];
    // Only an earlier piece is accepted as parent, which rules out cycles. Any other index leaves
    // the piece unlinked, so it is not drawn unless it is piece 0.
    if (p.parent >= 0 && p.parent < i) NODE_addChild(&pictures_[p.parent], &pictures_[i]);
    for (int32_t r = 0; r < p.repeats; ++r) NODE_addChild(&pictures_[i], &pictures_[i]);
    if (hasText_[i]) NODE_addChild(&pictures_[i], &texts_[i]);
  }
  Place();
  return true;
}

// Changes only the picture and its size; offsets of its children and text stay stale until Place
// runs. An index out of range is ignored.
void HudLayout::SetPicture(int32_t piece, const char* name) {
  if (piece >= 0 && piece < count_) setPicture(pictures_[piece], picture(sheet_, name));
}

void HudLayout::Place() {
  for (int32_t i = 0; i < count_; ++i) {
    const HudLayoutPiece& p = pieces_[i];
    RM2D::PictureNode& node = pictures_[i];
    // Starts from zero so a second call does not add up; a piece with root placement stays at its
    // parent's origin.
    node.x = node.y = 0;
    if (p.parent >= 0 && p.parent < i) {
      const RM2D::PictureNode& parent = pictures_[p.parent];
      // Relative to the parent, not the root: beside a parent 40 wide, x is 40.
      if (p.placement == HUD_PLACE_RIGHT) node.x = parent.width;
      if (p.placement == HUD_PLACE_BELOW) node.y = parent.height;
    }
    if (hasText_[i]) {
      texts_[i].x = p.textAtCorner ? 0.0f : node.width * 0.5f;
      texts_[i].y = p.textAtCorner ? 0.0f : node.height * 0.5f;
    }
  }
}

void HudLayout::Draw() {
  if (count_ <= 0 || !RM2D_pushTransform()) return;
  // Drawing starts at piece 0, so only what hangs from it appears.
  NODE_draw(&pictures_[0]);
  RM2D_popTransform();
}

void HudLayout::Extent(float* right, float* bottom) const {
  *right = *bottom = 0;
  // The box starts at zero, so parts left of or above the origin do not count.
  if (count_ > 0) extent(&pictures_[0], 0, 0, right, bottom);
}

// Walks the whole tree on each call, so it follows the current offsets.
float HudLayout::Width() const {
  float right, bottom;
  Extent(&right, &bottom);
  return right;
}

float HudLayout::Height() const {
  float right, bottom;
  Extent(&right, &bottom);
  return bottom;
}
