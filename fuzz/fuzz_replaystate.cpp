// Arbitrary bytes as a saved replay block: the load either refuses it whole, leaving the recording as
// it was, or takes a ring that plays back to its oldest state and forwards again without reading
// outside it, and that saves back to the same bytes.
// fuzz-deps: presentation_replay
// fuzz-flags: -fno-rtti
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

namespace {

struct Moving : ReplayHost {
  int32_t tick = 0;
  int32_t MatchTick() override { return tick; }
  int32_t SideCount(int32_t) override { return 11; }
  bool ActorPosition(int32_t slot, float p[3]) override {
    p[0] = static_cast<float>((tick * 7 + slot * 13) % 900);
    p[1] = 0.0f;
    p[2] = static_cast<float>((tick * 3 + slot) % 500);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  static Moving host;
  REPLAY_setHost(&host);
  ReplayManager m(15200 + 40000);
  for (host.tick = 1; host.tick <= 20; ++host.tick) m.Tick();
  const int32_t frames = m.FrameCount();
  std::vector<uint8_t> before(static_cast<size_t>(m.SavedStateSize()));
  m.SaveState(before.data());

  const char* error = nullptr;
  const bool ok = m.LoadState(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()), &error);
  if (!ok) {
    std::vector<uint8_t> after(static_cast<size_t>(m.SavedStateSize()));
    m.SaveState(after.data());
    if (!error || m.FrameCount() != frames || after != before) std::abort();
    return 0;
  }
  // What was taken saves back as it came: the header, the key frame and the ring bytes.
  std::vector<uint8_t> saved(static_cast<size_t>(m.SavedStateSize()));
  m.SaveState(saved.data());
  if (saved.size() > bytes.size() || std::memcmp(saved.data(), bytes.data(), saved.size()) != 0) std::abort();
  m.Play(-1);
  m.Seek(-1.0f);
  m.Seek(0.0f);
  m.StepBy(3.5f);
  m.Seek(4.0e9f);
  volatile float keep = m.Sample().ballPosition[0];
  (void)keep;
  m.Stop(-1);
  REPLAY_setHost(nullptr);
  return 0;
}
