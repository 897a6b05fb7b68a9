// Pcode and effect descriptions written word by word for the render-method tests: fixed-function
// techniques (a vertex format, no pixel shader, the default stage block) so that the recording device
// validates them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "host/gfx/types.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/rendermethod.h"

namespace pcode {

using Words = std::vector<uint32_t>;

// An operation: header (opcode, length) and operands.
inline Words op(uint32_t code, std::initializer_list<uint32_t> operands = {}) {
  Words w = {(code << 16) | static_cast<uint32_t>(operands.size() + 1)};
  w.insert(w.end(), operands);
  return w;
}
// A dynamic stream (5) or index buffer (8) with its fresh run-time words.
inline Words stream(uint32_t s, uint32_t stride, uint32_t fvf) {
  return op(5, {s, stride, fvf, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu});
}
inline Words streamOf(uint32_t s, uint32_t stride, uint32_t fvf, uint32_t variable) {
  return op(76, {s, stride, fvf, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0, 0, 0, variable, 0xFFFFFFFFu});
}
inline Words indices() {
  return op(8, {2, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFEu, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu});
}
inline Words join(std::initializer_list<Words> parts) {
  Words out;
  for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A program: its operations, then the zero word.
inline Words program(std::initializer_list<Words> ops) {
  Words w = join(ops);
  w.push_back(0);
  return w;
}
// A block: programs, then the final zero word (each program brought its own).
inline Words block(std::initializer_list<Words> programs) {
  Words w = join(programs);
  w.push_back(0);
  return w;
}

inline Words defaultStageBlock() {
  Words w = {4};
  const TextureStageBlock b = TextureStageBlock::Defaults();
  for (uint32_t s = 0; s < 8; ++s) w.insert(w.end(), b.states[s], b.states[s] + 17);
  w.push_back(0);
  return w;
}

// An effect of `slots` slots and one fixed-function technique per entry of `groups` (its group) with
// `passes` passes each.
inline Words effect(uint32_t slots, std::initializer_list<uint32_t> groups, uint32_t passes = 1) {
  using namespace host::gfx;
  Words w = {slots, 0, 3, vsd_stream(0), vsd_reg(0, VSDT_FLOAT3), VSD_END, static_cast<uint32_t>(groups.size())};
  for (uint32_t g : groups) {
    w.insert(w.end(), {0u, g, 0u, 0u, passes});
    for (uint32_t p = 0; p < passes; ++p) {
      w.insert(w.end(), {0u, 0u, 0u, 0u});
      w.insert(w.end(), {8u, 1u, FVF_XYZ | FVF_DIFFUSE});
      w.insert(w.end(), {7u, 0u});
      const Words b = defaultStageBlock();
      w.insert(w.end(), b.begin(), b.end());
    }
  }
  return w;
}

// Slots for a draw: the parameter block first.
struct Draw {
  int32_t params[4] = {0, 0, 0, 0};
  std::vector<GeoPrimSlot> slots;
  GeoPrim geoprim(RenderMethod* m) {
    slots[0] = {1, params};
    return {m, slots.data(), static_cast<uint32_t>(slots.size())};
  }
};

}  // namespace pcode
