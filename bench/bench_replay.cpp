// The replay recorder: one recorded tick (capture, pack, delta code) of 22 moving players, the referee
// and the ball, and a seek across 30 seconds of recording and back. The match is a scripted one, so the
// figures are the recorder's own.
// bench-deps: presentation_replay
#include <benchmark/benchmark.h>

#include <cstring>

#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

namespace {

struct Moving : ReplayHost {
  int32_t tick = 0;
  int32_t stateWords = 20;  // words of each actor's state record (the rest of its slot stays zero)
  int32_t MatchTick() override { return tick; }
  void Ball(float p[3], float q[4]) override {
    p[0] = static_cast<float>(tick % 3000) * 0.7f, p[1] = static_cast<float>(tick % 50), p[2] = -p[0] * 0.5f;
    q[0] = 0.1f * static_cast<float>(tick % 10), q[1] = 0.3f, q[2] = 0.0f, q[3] = 0.9f;
  }
  int32_t SideCount(int32_t) override { return 11; }
  bool ActorPosition(int32_t slot, float p[3]) override {
    p[0] = static_cast<float>((tick * 3 + slot * 97) % 6000 - 3000) * 0.3f;
    p[1] = 0.0f;
    p[2] = static_cast<float>((tick * 2 + slot * 31) % 4000 - 2000) * 0.3f;
    return true;
  }
  int32_t ActorState(int32_t slot, uint8_t* out, int32_t) override {
    // 8 words: one instance with its prefix; 20: a cross-fade, every word changing each tick.
    float words[20];
    for (int32_t k = 0; k < stateWords; ++k)
      words[k] = static_cast<float>(tick % 97) * 0.01f + static_cast<float>(slot + k);
    std::memcpy(out, words, static_cast<size_t>(stateWords) * 4);
    return stateWords * 4;
  }
};

void BM_ReplayTick(benchmark::State& state) {
  Moving host;
  host.stateWords = static_cast<int32_t>(state.range(0));
  REPLAY_setHost(&host);
  ReplayManager m(389120);
  for (auto _ : state) {
    ++host.tick;
    m.Tick();
  }
  state.counters["ring_frames"] = m.FrameCount();
  REPLAY_setHost(nullptr);
}
BENCHMARK(BM_ReplayTick)->Arg(8)->Arg(20);

void BM_ReplaySeek30Seconds(benchmark::State& state) {
  Moving host;
  host.stateWords = static_cast<int32_t>(state.range(0));
  REPLAY_setHost(&host);
  ReplayManager m(4 * 1024 * 1024);
  for (host.tick = 1; host.tick <= 1600; ++host.tick) m.Tick();
  m.Play(-1);
  const float newest = m.Position();
  bool back = true;
  for (auto _ : state) {
    m.Seek(back ? newest - 1500.0f : newest);
    back = !back;
  }
  REPLAY_setHost(nullptr);
}
BENCHMARK(BM_ReplaySeek30Seconds)->Arg(8)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
