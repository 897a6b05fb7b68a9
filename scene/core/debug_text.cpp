// The renderer's on-screen debug text: a log of the last 16 lines and up to 32 positioned lines a frame.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/text/text.h"
#include "scene/core/immediate.h"

namespace {

// Keeps two sorts of debug text in one static object: a scrolling log with its newest line at
// index 0, and a queue of positioned lines that lasts until the next draw. Messages are formatted
// into a shared buffer, cut into rows and pushed onto the log, while positioned lines are
// formatted into a free queue slot. The flag word decides whether the log is drawn and whether a
// message draws a frame of its own.
struct QueuedLine {
  char text[SGR_LOG_WIDTH + 1];
  float x, y;
  uint32_t colour;
};

struct DebugText {
  QueuedLine queued[SGR_PRINT_LINES];
  int32_t queuedCount = 0;
  char log[SGR_LOG_LINES][SGR_LOG_WIDTH + 1] = {};
  uint32_t flags = 0;
  char buffer[1024];
};
DebugText g_text;

// length may be at most SGR_LOG_WIDTH, as each row has one spare byte for the terminator. The rows
// overlap as they move down, hence memmove; the last row drops out.
void pushLine(const char* text, size_t length) {
  std::memmove(&g_text.log[1], &g_text.log[0], sizeof(g_text.log[0]) * (SGR_LOG_LINES - 1));
  std::memcpy(g_text.log[0], text, length);
  g_text.log[0][length] = '\0';
}

// Lines end at '\n' and '\r' and after every 80 characters.
void logText(const char* text) {
  const char* start = text;
  const char* p = text;
  while (*p) {
    if (*p == '\n' || *p == '\r') {
      pushLine(start, static_cast<size_t>(p - start));
      // Each line-end character closes a row, so "a\r\nb" logs "a", an empty row and "b".
      start = ++p;
      continue;
    }
    // Tested after the line ends, so 80 characters followed by '\n' make one row and no empty one.
    // A run of 100 characters gives rows of 80 and 20.
    if (p - start == SGR_LOG_WIDTH) {
      pushLine(start, SGR_LOG_WIDTH);
      start = p;
    }
    ++p;
  }
  if (p != start) pushLine(start, static_cast<size_t>(p - start));
}

void logFormatted(const char* format, va_list args) {
  std::vsnprintf(g_text.buffer, sizeof g_text.buffer, format, args);
  logText(g_text.buffer);
  if ((g_text.flags & 3u) == 3u) {
    // The log shows at once: a frame is drawn for it.
    SGR_beginFrame(true);
    SGR_endFrame();
  }
}

void queue(float x, float y, uint32_t colour, const char* format, va_list args) {
  if (g_text.queuedCount >= SGR_PRINT_LINES) return;
  QueuedLine& line = g_text.queued[g_text.queuedCount++];
  char text[256];
  std::vsnprintf(text, sizeof text, format, args);
  const size_t n = strnlen(text, SGR_LOG_WIDTH);
  std::memcpy(line.text, text, n);
  line.text[n] = '\0';
  line.x = x;
  line.y = y;
  line.colour = colour;
}

}  // namespace

void SGR_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logFormatted(format, args);
  va_end(args);
}

// The copy leaves the caller's list unread, and its va_end stays with the caller.
void SGR_libraryMessage(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  logFormatted(format, copy);
  va_end(copy);
}

void SGR_printXY(float x, float y, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Colour 0 means the font's current colour.
  queue(x, y, 0, format, args);
  va_end(args);
}

void SGR_printXYColour(float x, float y, uint32_t colour, const char* format, ...) {
  va_list args;
  va_start(args, format);
  queue(x, y, colour, format, args);
  va_end(args);
}

void SGR_drawDebugText() {
  TEXT_FONT* font = TEXT_defaultfont();
  // Without a font or display nothing is drawn, yet the queue is still emptied below, so old lines
  // don't pile up.
  const bool drawable = font && SGR_getDisplay();
  if (drawable && (g_text.flags & 1u)) {
    float y = SGR_getScreenHeight() - 35.0f;
    for (int i = 0; i < SGR_LOG_LINES; ++i) {
      TEXT_drawstring(font, 30.0f, y, g_text.log[i]);
      if (y < -25.0f) break;
      y -= 12.0f;
    }
  }
  for (int32_t i = 0; i < g_text.queuedCount && drawable; ++i) {
    const QueuedLine& line = g_text.queued[i];
    const uint32_t saved = TEXT_getfontvalue(font, TEXT_VALUE_COLOUR);
    if (line.colour) TEXT_setfontvalue(font, TEXT_VALUE_COLOUR, line.colour);
    TEXT_drawstring(font, line.x, line.y, line.text);
    if (line.colour) TEXT_setfontvalue(font, TEXT_VALUE_COLOUR, saved);
  }
  g_text.queuedCount = 0;
}

uint32_t SGR_getDebugFlags() { return g_text.flags; }
void SGR_setDebugFlags(uint32_t flags) { g_text.flags = flags; }
const char* SGR_logLine(int index) { return index >= 0 && index < SGR_LOG_LINES ? g_text.log[index] : ""; }
int32_t SGR_queuedLineCount() { return g_text.queuedCount; }
const char* SGR_queuedLine(int index) { return index >= 0 && index < g_text.queuedCount ? g_text.queued[index].text : ""; }
void SGR_clearDebugText() {
  g_text.queuedCount = 0;
  std::memset(g_text.log, 0, sizeof g_text.log);
}
