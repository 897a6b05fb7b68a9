// The one measurer and rasteriser of user-interface text, over the font engine of host/font: it
// selects a face and a pixel size (half scale from 64 pixels up, a shear for italics), breaks UTF-16
// text into lines (hard breaks at CR, LF and CR LF; soft breaks at spaces and tabs when wrapping),
// lays the lines out in a box with alignment and vertical scrolling, and ORs 8-bit coverage into the
// caller's buffer.
#pragma once

#include <cstdint>

namespace host {
class FontEngine;
}

class FontRenderer {
public:
  static constexpr int kMaxFaces = 16;
  static constexpr int kItalic = 0x10;

  // Opens the faces from memory (the data must outlive the renderer). A face the engine refuses is
  // reported through `error` and left out; answers the number of faces opened.
  static int Init(int count, const void* const* data, const uint32_t* sizes, char* error = nullptr,
                  unsigned errorSize = 0);
  // Works over an engine the caller keeps (its faces already open).
  static void InitWithEngine(host::FontEngine* engine);
  static void Shutdown();
  static bool IsInitialised();
  static int FontCount();

  // The face's name in the language as UTF-16 with a zero, in a buffer of `capacity` units.
  static void GetFontName(int face, uint16_t* out, int capacity, int language);

  // Width and height in pixels of the text laid out at the size; answers the margin.
  static int MeasureText(int face, const uint16_t* text, int size, int* width, int* height, int margin,
                         int extraLeading, bool wordWrap, int styleFlags, int wrapWidth);

  // Draws the text into an 8-bit buffer of `pitch` bytes a row and `boxHeight` rows (columns stop at
  // the box width). Answers the lines that do not fit below the first visible one plus 1.
  static int RenderText(int face, const uint16_t* text, int size, int pitch, uint8_t* buffer, int* maxLineWidth,
                        int* textHeight, float* firstBaseline, int margin, int xOffset, int yOffset, bool wordWrap,
                        int styleFlags, int boxWidth, int boxHeight, int align, int scrollLine);

  // Pieces of the layout, open for tests.
  struct Line {
    const uint16_t* next;  // start of the following line
    int count;             // characters of this line, without the break
    int width;             // pixels
  };
  static int MeasureRun(const uint16_t* text, int count);
  static Line BreakLine(const uint16_t* text, bool wrap, int maxWidth);
  static int TopOverhang(const uint16_t* text, int count, int64_t penY);
};
