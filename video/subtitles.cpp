/*
 * Turns a tab-separated text table into subtitle rows, picks the row for a movie frame and draws
 * its picture and text. SUBTITLE_parse builds the table in one block, and SubtitleDisplay::SetUp
 * then gives its rows their strings, wrapped text and textures. For each frame the row found by
 * SUBTITLE_rowForFrame can be passed to DrawRow, which places the text with TextPosition. The
 * display stores its allocations in the caller's rows, so it has to be released before the table
 * is freed. Memory comes from the AV hooks, which must be installed before parsing.
 */
#include "video/subtitles.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/shape/shape.h"
#include "platform/text/wrap_alloc.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/tar.h"
#include "video/avmem.h"

namespace AV {

namespace {

// The values index kKeywords, so both lists must keep the same order. COL_NONE marks a column
// whose cells are passed over.
enum Column : int {
  COL_FRAME, COL_STRINGID, COL_X, COL_Y, COL_WIDTH, COL_HEIGHT, COL_JUSTIFY_X, COL_JUSTIFY_Y, COL_SHAPE,
  COL_A, COL_R, COL_G, COL_B, COL_COUNT, COL_NONE = -1,
};
const char* const kKeywords[COL_COUNT] = {"FRAME", "STRINGID", "X", "Y", "WIDTH", "HEIGHT", "JUSTIFY_X",
                                          "JUSTIFY_Y", "SHAPE", "A", "R", "G", "B"};
// Header cells read: more than any sensible table has.
constexpr int kMaxColumns = 64;

bool startsWith(const char* p, const char* end, const char* word) {
  // The length is compared first, so memcmp never reads past the end of the text, which need not
  // be terminated.
  const size_t n = std::strlen(word);
  return size_t(end - p) >= n && std::memcmp(p, word, n) == 0;
}

bool contains(const char* p, const char* end, const char* word) {
  for (; p < end; ++p)
    if (startsWith(p, end, word)) return true;
  return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool endsCell(char c) { return c == '\t' || c == '\r' || c == '\n'; }

// The column a header cell names: the keyword it starts with after white space, else the first keyword
// (in keyword order) found anywhere later in the text.
int columnOf(const char* cell, const char* end) {
  while (cell < end && (*cell == ' ' || *cell == '\v' || *cell == '\f')) ++cell;
  // The start of the cell is tried for every keyword before any search inside it. JUSTIFY_X
  // contains X, which comes earlier in the list, and would otherwise be taken for the X column.
  for (int k = 0; k < COL_COUNT; ++k)
    if (startsWith(cell, end, kKeywords[k])) return k;
  for (int k = 0; k < COL_COUNT; ++k)
    if (contains(cell, end, kKeywords[k])) return k;
  return COL_NONE;
}

// An optionally signed decimal number after white space; false without digits or when it does not fit
// 32 bits (the field then keeps its value).
bool readNumber(const char* p, const char* end, int32_t* out) {
  while (p < end && !endsCell(*p) && isSpace(*p)) ++p;
  bool negative = false;
  // Steps past either sign, but only a minus makes the number negative.
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t value = 0;
  int digits = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
    value = value * 10 + (*p - '0');
    // One more than INT32_MAX is let through, so that -2147483648 can be read; the check after the
    // sign is applied turns away +2147483648. Stopping here also keeps a long run of digits from
    // overflowing 64 bits.
    if (value > int64_t(INT32_MAX) + 1) return false;
  }
  // An empty cell ends here, which is how a row keeps the value of the row before.
  if (digits == 0) return false;
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = int32_t(value);
  return true;
}

// An alignment word that makes up the whole cell (up to a tab, carriage return or line feed).
bool readJustify(const char* p, const char* end, int32_t* out) {
  // A word's place in this list is the code that is stored, CENTER being 2, so the order must
  // agree with the SUBTITLE_ constants that TextPosition compares with.
  static const char* const kWords[] = {"RIGHT", "TOP", "CENTER", "LEFT", "BOTTOM"};
  const char* e = p;
  while (e < end && !endsCell(*e)) ++e;
  for (int32_t code = 0; code < 5; ++code) {
    const size_t n = std::strlen(kWords[code]);
    // The whole cell must match, so a word followed by a space is not recognised and the field
    // keeps its value.
    if (size_t(e - p) != n) continue;
    bool same = true;
    for (size_t i = 0; i < n && same; ++i) {
      char c = p[i];
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      same = c == kWords[code][i];
    }
    if (same) {
      *out = code;
      return true;
    }
  }
  return false;
}

// Writes one cell into the row being built. A cell that can't be read changes nothing.
void applyCell(SubtitleRow* row, int column, const char* p, const char* end) {
  int32_t v = 0;
  switch (column) {
    case COL_JUSTIFY_X:
      readJustify(p, end, &row->justifyX);
      return;
    case COL_JUSTIFY_Y:
      readJustify(p, end, &row->justifyY);
      return;
    default:
      break;
  }
  if (!readNumber(p, end, &v)) return;
  switch (column) {
    case COL_FRAME: row->frame = v; break;
    case COL_STRINGID: row->stringId = v; break;
    case COL_X: row->x = v; break;
    case COL_Y: row->y = v; break;
    case COL_WIDTH: row->width = v; break;
    case COL_HEIGHT: row->height = v; break;
    case COL_SHAPE: row->shape = v; break;
    // Only the low 8 bits are kept for the colour parts: 255 stays 255, and 256 becomes 0.
    case COL_A: row->a = uint8_t(v); break;
    case COL_R: row->r = uint8_t(v); break;
    case COL_G: row->g = uint8_t(v); break;
    case COL_B: row->b = uint8_t(v); break;
    default: break;
  }
}

// The table block: the count in the word before the first row.
struct TableBlock {
  // Has to stay the first member, because SUBTITLE_free turns the table's address back into the
  // block's.
  SubtitleTable table;
  // Marks where the rows begin, at an address aligned for them; the block is allocated long enough
  // for all of them.
  alignas(SubtitleRow) unsigned char rows[1];
};

SubtitleTable* allocTable(int32_t count) {
  // Counted from the offset of the rows, so the placeholder byte adds nothing. A negative count is
  // treated as zero.
  const size_t bytes = offsetof(TableBlock, rows) + sizeof(SubtitleRow) * size_t(count > 0 ? count : 0);
  void* p = AV_alloc("AV::Subtitles", bytes, alignof(TableBlock));
  if (!p) return nullptr;
  TableBlock* block = static_cast<TableBlock*>(p);
  block->table.count = count > 0 ? count : 0;
  block->table.rows = reinterpret_cast<SubtitleRow*>(reinterpret_cast<unsigned char*>(p) + offsetof(TableBlock, rows));
  // The block is raw memory, so each row is constructed in place to get its default values.
  for (int32_t i = 0; i < block->table.count; ++i) new (&block->table.rows[i]) SubtitleRow();
  return &block->table;
}

// A terminated string of units at most `available` bytes long, copied into a new block; null when the
// entry runs off the table.
void* copyString(const uint8_t* entry, size_t available, bool wide) {
  const size_t unit = wide ? 2 : 1;
  size_t units = 0;
  for (;; ++units) {
    // Checked before the unit is read. With 5 bytes available, a wide string may use units 0 and
    // 1, but unit 2 would need 6 bytes, so an unterminated entry gives null.
    if ((units + 1) * unit > available) return nullptr;
    if (wide ? (entry[units * 2] | entry[units * 2 + 1]) == 0 : entry[units] == 0) break;
  }
  void* copy = AV_alloc("AV::SubtitleText", (units + 1) * unit, 2);
  // The count includes the terminator, so the copy can be handed to the text calls as it is.
  if (copy) std::memcpy(copy, entry, (units + 1) * unit);
  return copy;
}

}  // namespace

// Null means no hooks or no memory even for an empty table. A header without any known keyword
// gives a table of no rows.
SubtitleTable* SUBTITLE_parse(const char* text, size_t length) {
  if (!AV_hashooks()) return nullptr;
  const char* end = text ? text + length : nullptr;
  // The header line's columns.
  int columns[kMaxColumns];
  int columnCount = 0;
  bool named = false;
  const char* p = text;
  const char* lineEnd = p;
  while (lineEnd && lineEnd < end && *lineEnd != '\n') ++lineEnd;
  while (p && p < lineEnd && columnCount < kMaxColumns) {
    const char* cellEnd = p;
    while (cellEnd < lineEnd && *cellEnd != '\t') ++cellEnd;
    const int c = columnOf(p, end);
    named = named || c != COL_NONE;
    // Unknown columns are stored too, so that the cells of later rows still line up with their
    // headings. Columns past kMaxColumns are ignored.
    columns[columnCount++] = c;
    p = cellEnd < lineEnd ? cellEnd + 1 : lineEnd;
  }
  int32_t rows = 0;
  if (named && lineEnd < end) {
    // One row per line feed after the header. A last line without a line feed is therefore not a
    // row, while a blank line is one and repeats the row before it.
    for (const char* q = lineEnd + 1; q < end; ++q) rows += *q == '\n';
  }
  SubtitleTable* table = allocTable(rows);
  // Without memory for the rows, an empty table is tried, so the movie can go on without
  // subtitles.
  if (!table) table = allocTable(0);
  if (!table || table->count == 0) return table;
  // Kept outside the loop so that each row starts from the values of the one before. With A at 200
  // in one row and an empty cell in the next, both rows get 200.
  SubtitleRow current;
  p = lineEnd + 1;
  for (int32_t r = 0; r < table->count; ++r) {
    const char* rowEnd = p;
    while (*rowEnd != '\n') ++rowEnd;  // counted above: every row has its line feed
    // p may equal rowEnd, which is an empty last cell. Cells beyond the header's columns are
    // ignored, and a short row inherits the rest.
    for (int column = 0; p <= rowEnd && column < columnCount; ++column) {
      const char* cellEnd = p;
      while (cellEnd < rowEnd && *cellEnd != '\t') ++cellEnd;
      applyCell(&current, columns[column], p, cellEnd);
      p = cellEnd + 1;
      if (cellEnd == rowEnd) break;
    }
    table->rows[r] = current;
    // Set from the line feed and not from the last cell read, so surplus cells don't spill into
    // the next row.
    p = rowEnd + 1;
  }
  return table;
}

void SUBTITLE_free(SubtitleTable* table) {
  if (!table) return;
  // The rows lie in the same block and go with it. Their text and wrapped copies don't, so
  // SubtitleDisplay::Release has to run first.
  AV_free(reinterpret_cast<TableBlock*>(table));
}

// Finds the last row whose frame is strictly below the given one, by halving the range, so the
// rows must be in rising order of frame. With rows at 0 and 5, frame 5 still gives the first row
// and frame 6 the second. When no row lies below, found stays 0 and the first row is returned.
const SubtitleRow* SUBTITLE_rowForFrame(const SubtitleTable* table, int32_t frame) {
  if (!table || table->count <= 0) return nullptr;
  int32_t lo = 0, hi = table->count - 1, found = 0;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (table->rows[mid].frame < frame) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return &table->rows[found];
}

// Frees what SetUp allocated, but not the table, which stays the caller's and must still exist at
// this point.
void SubtitleDisplay::Release() {
  if (table_) {
    for (int32_t i = 0; i < table_->count; ++i) {
      SubtitleRow& row = table_->rows[i];
      if (row.wrapped) TEXT_freewrapped(row.wrapped);
      AV_free(row.text);
      // Cleared so that the same table can be set up again without old pointers being freed twice.
      row.wrapped = row.text = nullptr;
      row.texture = nullptr;
    }
  }
  for (int i = 0; i < textureCount_; ++i) AV_delete(textures_[i]);
  AV_free(textures_);
  textures_ = nullptr;
  textureCount_ = 0;
  table_ = nullptr;
}

void SubtitleDisplay::SetUp(const MSGTABLE* strings, bool wide, TEXT_FONT* font, const void* shapeFile,
                            size_t shapeFileSize, SubtitleTable* table) {
  // Comes first because it needs the old table_ and textures_, which the lines below replace.
  Release();
  strings_ = strings;
  wide_ = wide;
  font_ = font;
  table_ = table;
  shapeFile_ = nullptr;
  if (shapeFile && SHAPE_checkfile(shapeFile, shapeFileSize, nullptr, 0)) {
    // The pointer is kept, not a copy, so the file's bytes must outlive the display. A file that
    // fails the check leaves the subtitles without pictures, but the text still works.
    shapeFile_ = shapeFile;
    const uint32_t count = SHAPE_getentrycount(shapeFile);
    textures_ = count ? static_cast<TAR**>(AV_alloc("AV::SubtitleTextures", sizeof(TAR*) * count)) : nullptr;
    if (textures_) {
      // Set only once the array exists. If it couldn't be allocated the count stays 0, and the
      // range test below gives every row a null texture.
      textureCount_ = int(count);
      for (uint32_t i = 0; i < count; ++i) textures_[i] = AV_new<TAR>("AV::SubtitleTexture", SHAPE_getentry(shapeFile, i));
    }
  }
  if (!table) return;
  const uint32_t stringCount = strings ? MSGTABLE_info(strings, MSGTABLE_INFO_ENTRIES) : 0;
  for (int32_t i = 0; i < table->count; ++i) {
    SubtitleRow& row = table->rows[i];
    row.texture = row.shape >= 0 && row.shape < textureCount_ ? textures_[row.shape] : nullptr;
    // A negative or too large string number leaves the row without text; DrawRow then draws
    // nothing for it.
    if (row.stringId < 0 || uint32_t(row.stringId) >= stringCount) continue;
    size_t available = 0;
    const uint8_t* entry = MSGTABLE_find(strings, row.stringId, &available);
    if (!entry) continue;
    row.text = copyString(entry, available, wide);
    if (!row.text || !font) continue;
    bool allocated = false;
    if (wide) {
      const uint16_t* out = nullptr;
      RCMP::WordWrapString(font, float(row.width), static_cast<const uint16_t*>(row.text), &out, &allocated);
      // Kept only when the wrapping allocated a new string, since Release frees row.wrapped.
      // Otherwise it stays null and RowText falls back to row.text.
      if (allocated) row.wrapped = const_cast<uint16_t*>(out);
    } else {
      const char* out = nullptr;
      RCMP::WordWrapString(font, float(row.width), static_cast<const char*>(row.text), &out, &allocated);
      if (allocated) row.wrapped = const_cast<char*>(out);
    }
  }
}

const void* SubtitleDisplay::RowText(const SubtitleRow* row) const {
  if (!row) return nullptr;
  return row->wrapped ? row->wrapped : row->text;
}

// Returns false, leaving x and y unset, when there is no text or no font. The font's scale is
// changed only for the measuring and put back before the position is worked out.
bool SubtitleDisplay::TextPosition(const SubtitleRow* row, float* x, float* y) const {
  const void* text = RowText(row);
  if (!text || !font_) return false;
  const float boxLeft = offsetX_ + float(row->x), boxTop = offsetY_ + float(row->y);
  const float boxWidth = scaleX_ * float(row->width), boxHeight = scaleY_ * float(row->height);
  float left = 0, top = 0, width = 0, height = 0;
  // Measured at the display's scale, as drawn.
  const float sx = TEXT_getfontfloat(font_, TEXT_VALUE_SCALEX), sy = TEXT_getfontfloat(font_, TEXT_VALUE_SCALEY);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEX, scaleX_);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEY, scaleY_);
  if (wide_) {
    TEXT_measurestringw(font_, static_cast<const uint16_t*>(text), &left, &top, &width, &height);
  } else {
    TEXT_measurestring(font_, static_cast<const char*>(text), &left, &top, &width, &height);
  }
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEX, sx);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEY, sy);
  if (row->justifyX == SUBTITLE_RIGHT) {
    *x = boxLeft + left;
  } else if (row->justifyX == SUBTITLE_LEFT) {
    *x = boxLeft + boxWidth + left - width;
  } else {
    *x = std::floor((boxWidth - width) * 0.5f + left + boxLeft);
  }
  // Codes other than these two centre the text and round down to a whole pixel: 25-high text in a
  // 100-high box at 300, with a measured top of 0, gives floor(37.5 + 300) = 337.
  if (row->justifyY == SUBTITLE_TOP) {
    *y = boxTop + top;
  } else if (row->justifyY == SUBTITLE_BOTTOM) {
    *y = boxTop + boxHeight + top - height;
  } else {
    *y = std::floor((boxHeight - height) * 0.5f + top + boxTop);
  }
  return true;
}

void SubtitleDisplay::DrawRow(TextureBatch* batch, const SubtitleRow* row) {
  // A row without text is left out altogether, its picture included.
  if (!row || !font_ || !RowText(row)) return;
  // The row's picture first, blended over the movie, at its hot spot.
  if (shapeFile_ && row->texture && batch) {
    const SHAPE* shape = row->texture->GetShape();
    if (shape) {
      const float w = float(SHAPE_width(shape)) * scaleX_, h = float(SHAPE_height(shape)) * scaleY_;
      const float x = offsetX_ + float(SHAPE_xcentre(shape)), y = offsetY_ + float(SHAPE_ycentre(shape));
      GeoPrimState& state = batch->GetGeoPrimState();
      int32_t method = 0;
      state.GetTransparencyMethod(&method);
      state.SetTransparencyMethod(1);
      state.SetAlphaBlendMode(1);
      batch->SetTexture(row->texture);
      batch->SetPrimitiveType(5);
      const float corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
      const float uvs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (int i = 0; i < 4; ++i) {
        const float position[4] = {corners[i][0], corners[i][1], 0.0f, 1.0f};
        const float uv[3] = {uvs[i][0], uvs[i][1], 1.0f};
        batch->AddVertex(position, 0xFFFFFFFFu, uv);
      }
      batch->EndPrimitive();
      // The batched picture must be drawn before the old transparency method goes back, or it
      // would be drawn without the blending set for it.
      batch->Flush();
      state.SetTransparencyMethod(method);
    }
  }
  float x = 0, y = 0;
  if (!TextPosition(row, &x, &y)) return;
  // Packs alpha into the top byte, then red, green and blue: alpha 200 with white gives
  // 0xC8FFFFFF.
  const uint32_t colour = uint32_t(row->a) << 24 | uint32_t(row->r) << 16 | uint32_t(row->g) << 8 | row->b;
  const uint32_t oldColour = TEXT_getfontvalue(font_, TEXT_VALUE_COLOUR);
  const float sx = TEXT_getfontfloat(font_, TEXT_VALUE_SCALEX), sy = TEXT_getfontfloat(font_, TEXT_VALUE_SCALEY);
  TEXT_setfontvalue(font_, TEXT_VALUE_COLOUR, colour);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEX, scaleX_);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEY, scaleY_);
  if (wide_) {
    TEXT_drawstringw(font_, x, y, static_cast<const uint16_t*>(RowText(row)));
  } else {
    TEXT_drawstring(font_, x, y, static_cast<const char*>(RowText(row)));
  }
  // The font is shared with its owner, so its colour and scale are put back as they were before
  // the row was drawn.
  TEXT_setfontvalue(font_, TEXT_VALUE_COLOUR, oldColour);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEX, sx);
  TEXT_setfontfloat(font_, TEXT_VALUE_SCALEY, sy);
}

}  // namespace AV
