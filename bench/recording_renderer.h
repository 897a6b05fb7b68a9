// The renderer of the scene benchmarks: the game's heap and tunables, the recording device and the
// renderer core opened in a hidden 640 x 480 window.
#pragma once

#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "host/gfx/recording.h"
#include "host/window/window.h"
#include "scene/core/sgr.h"

namespace bench {

struct RecordingRenderer {
  host::gfx::RecordingScript script;
  host::Window* window = nullptr;
  alignas(8) char tunables[Mirelin::GlobalBlockBytes()];

  // False when no video or window could be made.
  bool Open() {
    System::RealMemory::Create(64 << 20);
    Mirelin::Instance().InitInPlace(Mirelin::kGlobalMaxKeys, tunables, sizeof tunables, nullptr, 0, nullptr);
    host::gfx::use_recording(&script);
    if (!host::video_init()) return false;
    window = host::window_create("bench", 0, 0, 640, 480, host::WINDOW_HIDDEN, nullptr, nullptr);
    SGR_setMainWindow(window);
    SGR_init();
    return true;
  }
};

}  // namespace bench
