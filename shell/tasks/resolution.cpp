// The "RESOLUTION" setting's text, apart from the display code so that it can be exercised alone.
#include "shell/tasks/display.h"

namespace {

// A decimal number of at most five digits, so that no value can overflow; advances p past it.
bool readSmallNumber(const char*& p, int* out) {
  int value = 0, digits = 0;
  while (*p >= '0' && *p <= '9') {
    if (++digits > 5) return false;
    value = value * 10 + (*p++ - '0');
  }
  *out = value;
  return digits > 0;
}

}  // namespace

bool SHELL_parseResolution(const char* text, int* width, int* height, int* depth) {
  if (!text || !width || !height || !depth) return false;
  int w = 0, h = 0, d = 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (!readSmallNumber(p, &w) || *p++ != 'x' || !readSmallNumber(p, &h) || *p++ != 'x' || !readSmallNumber(p, &d))
    return false;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  if (*p != '\0') return false;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384 || (d != 16 && d != 24 && d != 32)) return false;
  *width = w;
  *height = h;
  *depth = d;
  return true;
}
