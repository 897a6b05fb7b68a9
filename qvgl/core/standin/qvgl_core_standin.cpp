// Stand-in of the graphics core's random number until the graphics core has its own.
#include "qvgl/core/interface.h"

uint32_t QvglMath_Random() {
  // A small linear congruential generator.
  static uint32_t state = 0x2545F491u;
  state = state * 1664525u + 1013904223u;
  return state;
}
