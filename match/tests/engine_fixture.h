// An engine started over the test tunables, with hooks that record the steps it runs and answer the
// queries a test sets.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "match/command_stream.h"
#include "match/engine.h"
#include "match/event_bus.h"
#include "match/field.h"
#include "match_fixture.h"

namespace matchtest {

struct HookState {
  std::vector<std::pair<int32_t, int32_t>> steps;  // (step, a)
  std::map<int32_t, int32_t> ints;                 // query -> answer (arg ignored)
  std::map<int32_t, float> floats;
  Vec3 holder = {0, 0, 0};
  bool hasHolder = false;
  void (*onStep)(int32_t step, int32_t a, int32_t b) = nullptr;

  int Count(AiStep step) const {
    int n = 0;
    for (const auto& s : steps) n += s.first == step;
    return n;
  }
};

inline HookState& Hooks() {
  static HookState state;
  return state;
}

inline void InstallRecordingHooks() {
  static const AiEngineHooks hooks = {
      [](int32_t step, int32_t a, int32_t b) {
        Hooks().steps.push_back({step, a});
        if (Hooks().onStep) Hooks().onStep(step, a, b);
      },
      [](int32_t query, int32_t arg) -> int32_t {
        auto it = Hooks().ints.find(query);
        (void)arg;
        return it != Hooks().ints.end() ? it->second : AI_defaultQueryInt(static_cast<AiQuery>(query));
      },
      [](int32_t query, int32_t) -> float {
        auto it = Hooks().floats.find(query);
        return it != Hooks().floats.end() ? it->second : 0.0f;
      },
      [](int32_t query, int32_t) -> const Vec3* {
        if (query == AI_QP_BALL_POSITION) return &g_aiEngine.ballFallback;
        if (query == AI_QP_HOLDER_POSITION && Hooks().hasHolder) return &Hooks().holder;
        return nullptr;
      },
  };
  AI_setEngineHooks(&hooks);
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Hooks() = HookState{};
    tunables_.SetFloat("FIELD_WIDTH", 3600.0f);
    tunables_.SetFloat("FIELD_LENGTH", 5600.0f);
    tunables_.Set("OPTIONS/HALF_LENGTH", 4);
    MATCHEVENT_clearAll();
    AICMD_close();
    InstallRecordingHooks();
    ASSERT_TRUE(AI_init(nullptr, 1, 0, 0, 0, 0, 0, nullptr));
  }
  void TearDown() override {
    AI_reset();
    MATCHEVENT_clearAll();
    AI_setEngineHooks(nullptr);
    AI_setHooks(nullptr, nullptr, nullptr);
  }


 public:
  // Plays the part of the rules when a restart is taken: the ball is live and the clock runs.
  static void StartPlay() {
    MATCH_setGameState(AI_GS_IN_PLAY, 0);
    g_aiEngine.matchFlags &= ~(AI_MF_STOPPAGE | AI_MF_SETPIECE);
  }
  static void Ticks(int n) {
    const int32_t sixtieths = (60 * 65536) / MATCH_getTickRate();
    for (int i = 0; i < n; ++i) AI_tick(0x10000, sixtieths);
  }


 protected:
  ScopedTunables tunables_{};
};

}  // namespace matchtest
