// Movie subtitles: a tab-separated table that says from which frame on which localised string is shown,
// where, how large, aligned how and in which colour; the lookup of the row for a frame; and a display that
// looks the rows' strings up in a message table, word-wraps them and draws them with a bitmap font.
//
// Table text: cells split by tabs, rows by line feeds (a row counts only with its line feed). The first
// line names the columns ("FRAME", "STRINGID", "X", "Y", "WIDTH", "HEIGHT", "JUSTIFY_X", "JUSTIFY_Y",
// "SHAPE", "A", "R", "G", "B"); each later line is a row that starts as a copy of the row before it (the
// first from the defaults) and replaces the fields its cells name. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/msgtable.h"
#include "platform/text/text.h"

class TAR;
class TextureBatch;

namespace AV {

// Alignment codes. Horizontally "RIGHT" puts the text against the box's left edge and "LEFT" against its
// right edge; any other code centres it. Vertically "TOP" and "BOTTOM" as named.
enum : int32_t { SUBTITLE_RIGHT = 0, SUBTITLE_TOP = 1, SUBTITLE_CENTER = 2, SUBTITLE_LEFT = 3, SUBTITLE_BOTTOM = 4 };

struct SubtitleRow {
  int32_t x = 32;
  int32_t y = 350;
  int32_t width = 600;
  int32_t height = 50;
  int32_t stringId = -1;
  int32_t frame = -1;  // the row applies to frame numbers above this
  int32_t justifyX = SUBTITLE_CENTER;
  int32_t justifyY = SUBTITLE_CENTER;
  int32_t shape = 0;
  uint8_t a = 255, r = 255, g = 255, b = 255;
  // Run time, owned by the display's set-up.
  TAR* texture = nullptr;
  void* text = nullptr;     // the string (8- or 16-bit units, terminated)
  void* wrapped = nullptr;  // its word-wrapped copy, or null when the text fits
};

struct SubtitleTable {
  int32_t count;
  SubtitleRow* rows;
};

// Builds a table from length bytes of text (nothing beyond them is read). Null only when the memory
// hooks are missing; an allocation failure or a text without any keyword gives an empty table.
SubtitleTable* SUBTITLE_parse(const char* text, size_t length);
void SUBTITLE_free(SubtitleTable* table);
// The row with the largest index whose FRAME is below frame (the table is in FRAME order); the first row
// when none is; null for an empty or missing table.
const SubtitleRow* SUBTITLE_rowForFrame(const SubtitleTable* table, int32_t frame);

class SubtitleDisplay {
 public:
  SubtitleDisplay() = default;
  ~SubtitleDisplay() { Release(); }
  SubtitleDisplay(const SubtitleDisplay&) = delete;
  SubtitleDisplay& operator=(const SubtitleDisplay&) = delete;

  // Takes each row's text (16-bit strings when wide) from the string table and word-wraps it to the row's
  // width with the font; with a shape file (checked whole against its size), one texture per picture and
  // each row's picture by its SHAPE. A STRINGID or SHAPE below 0, or beyond the table, gives none.
  void SetUp(const MSGTABLE* strings, bool wide, TEXT_FONT* font, const void* shapeFile, size_t shapeFileSize,
             SubtitleTable* table);
  // Frees the textures and every row's run-time text.
  void Release();
  // Draws the row's picture and text; nothing without a row, a font or the row's text.
  void DrawRow(TextureBatch* batch, const SubtitleRow* row);
  // Where DrawRow puts the text (the font's measuring, the row's box and alignment, the display's offset
  // and scale); false when the row has nothing to draw.
  bool TextPosition(const SubtitleRow* row, float* x, float* y) const;
  // The text DrawRow draws: the wrapped copy when there is one.
  const void* RowText(const SubtitleRow* row) const;

  void SetOffset(float x, float y) {
    offsetX_ = x;
    offsetY_ = y;
  }
  void SetScale(float x, float y) {
    scaleX_ = x;
    scaleY_ = y;
  }
  TEXT_FONT* Font() const { return font_; }
  bool Wide() const { return wide_; }
  int TextureCount() const { return textureCount_; }

 private:
  float offsetX_ = 0, offsetY_ = 0;
  float scaleX_ = 1.0f, scaleY_ = 1.0f;
  const MSGTABLE* strings_ = nullptr;
  TEXT_FONT* font_ = nullptr;
  const void* shapeFile_ = nullptr;
  SubtitleTable* table_ = nullptr;
  TAR** textures_ = nullptr;
  int textureCount_ = 0;
  bool wide_ = true;
};

}  // namespace AV
