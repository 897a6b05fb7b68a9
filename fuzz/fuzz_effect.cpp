// Effect descriptions from loaded objects: whatever the words, building one over a recording device
// validates and selects without reading past the description; a damaged one is reported and selects
// nothing. Checked on every input: every slot selects a valid technique or none, the current slot's
// technique answers no more passes than it has, and applying them stays within the effect.
// Input: the description's bytes (32-bit little-endian words).
// fuzz-deps: qvgl_render testkit_base
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/seed_writer.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "qvgl/render/display.h"
#include "qvgl/render/effect.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/system.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void quiet(const char*, va_list) {}

// The system and a display in a hidden window on the recording device, made once for the run.
bool Open() {
  static host::gfx::RecordingScript script;
  host::gfx::use_recording(&script);
  if (!host::video_init()) return false;
  static host::Window* window = host::window_create("game", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
  if (window == nullptr) return false;
  QVGL::SetReportHook(quiet);
  QvglSystem* system = QVGL::New<QvglSystem>(nullptr);
  system->SetVertexBufferSlots(16);
  system->SetIndexBufferSlots(8);
  system->SetProbeWindowed();
  if (!system->Init()) return false;
  PCDisplay* d = system->CreateDisplay();
  d->SetSize(640, 480);
  d->SetColourBits(32);
  d->SetDepthBits(16);
  d->SetStencilBits(0);
  d->SetExternalWindow(&window);
  d->SetModeKind(3);
  return d->Open();
}

std::string words(std::initializer_list<uint32_t> list) {
  std::string out;
  for (uint32_t w : list)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(w >> (8 * k)));
  return out;
}

// Descriptions: a technique with no assignments, two groups, state fields, shaders, and damaged ones.
void writeSeeds() {
  // A technique: {unread, group, a, b, a + b assignments, passes P, P passes}; a pass: {unread, a, b,
  // unread, a + b + 3 assignments}.
  const std::string plain = words({0, 0, 0, 0, 1}) + words({0, 0, 0, 0, 5, 48, 1, 5, 52, 0, 5, 56, 2});
  fuzzseeds::writeIfAsked({
      {"one_plain", words({1, 0, 0, 1}) + plain},
      {"two_groups", words({2, 0, 0, 2}) + plain + words({0, 1, 0, 0, 0})},
      {"fields", words({1, 0, 0, 1, 0, 0, 2, 0, 5, 8, 1, 5, 12, 3, 0})},
      {"declaration", words({1, 0, 2, 0x20000000, 0x40020000, 1}) + plain},
      {"vertex_shader", words({1, 0, 0, 1, 0, 0, 1, 0, 6, 3, 0xFFFE0101, 0x0000FFFF, 0, 0})},
      {"pixel_shader", words({1, 0, 0, 1, 0, 0, 1, 0, 7, 2, 0xFFFF0101, 0x0000FFFF, 0})},
      {"binding", words({1, 0, 0, 1, 0, 0, 1, 0, 3, 0, 1, 0})},
      {"too_many_slots", words({1000, 0, 0, 0})},
      {"long_declaration", words({1, 0, 5000, 0})},
      {"unknown_kind", words({1, 0, 0, 1, 0, 0, 1, 0, 9, 1})},
      {"cut", (words({2, 0, 0, 2}) + plain + plain).substr(0, 70)},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool open = (writeSeeds(), Open());
  if (!open) std::abort();
  if (size > 1 << 16) return 0;
  // A copy of exactly the description, so that any read past it is caught.
  std::vector<uint8_t> bytes(data, data + size);
  ETTObject* e = QVGL::New<ETTObject>("fuzz", bytes.empty() ? nullptr : bytes.data(), bytes.size());
  Check(e != nullptr);
  Check(e->GetSlotCount() <= ETTObject::kMaxSlots);
  for (uint32_t slot = 0; slot < e->GetSlotCount() + 2; ++slot) {
    const int32_t chosen = e->GetSelectedIndex(slot);
    Check(chosen == -1 || (slot < e->GetSlotCount() && e->IsTechniqueValid(static_cast<uint32_t>(chosen))));
  }
  for (int32_t slot : {0, 1, static_cast<int32_t>(e->GetSlotCount()) - 1}) {
    e->SetCurrentSlot(slot);
    GeoPrimState state;
    const uint32_t passes = e->BeginTechnique(&state);
    Check(passes == 0 || e->GetSelectedIndex(static_cast<uint32_t>(slot)) >= 0);
    for (uint32_t p = 0; p < passes && p < 64; ++p) e->ApplyPass(p, &state);
  }
  QVGL::Delete(e);
  return 0;
}
