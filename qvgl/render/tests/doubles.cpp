/*
 * Holds one process-wide record, made on first use and overwritten by each reset.
 */
#include "doubles.h"

#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"

SeamCalls& seams() {
  static SeamCalls calls;
  return calls;
}

void reset_seams() { seams() = SeamCalls(); }

