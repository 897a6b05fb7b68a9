// A scripted match for the replay recorder: every tick moves the ball and the players by whole
// quarter units (so the packed positions are exact), and the actors' state records change with the
// tick, so each recorded state differs from the last.
#pragma once

#include <cstring>
#include <map>
#include <vector>

#include "presentation/replay/replay_frame.h"
#include "presentation/replay/replay_host.h"

struct ScriptedMatch : ReplayHost {
  int32_t tick = 100;
  int32_t players[2] = {11, 11};
  float jump = 0.0f;  // added to every x once set (a big change for the delta code)
  int32_t started = 0, stopped = 0;
  float subTick = 0.0f;

  struct Captured {
    float ball[3];
    float actors[23][3];
  };
  std::map<int32_t, Captured> captured;

  static float X(int32_t t, int32_t slot) { return static_cast<float>(((t * 3 + slot * 37) % 4000) - 2000) * 0.25f; }
  static float Z(int32_t t, int32_t slot) { return static_cast<float>(((t * 5 + slot * 11) % 2400) - 1200) * 0.25f; }

  int32_t MatchTick() override { return tick; }
  void Ball(float p[3], float q[4]) override {
    p[0] = X(tick, 30) + jump, p[1] = static_cast<float>(tick % 40) * 0.25f, p[2] = Z(tick, 30);
    q[0] = 0.0f, q[1] = 0.6f, q[2] = 0.0f, q[3] = 0.8f;
  }
  void BallStates(int32_t* a, int32_t* b) override { *a = tick & 3, *b = 1; }
  int32_t SideCount(int32_t side) override { return players[side]; }
  bool Holder(int32_t* index, int32_t* side) override {
    *index = 5, *side = 1;
    return (tick & 8) != 0;
  }
  bool ActorPosition(int32_t slot, float p[3]) override {
    p[0] = X(tick, slot) + jump, p[1] = 0.0f, p[2] = Z(tick, slot);
    return true;
  }
  int32_t ActorState(int32_t slot, uint8_t* out, int32_t) override {
    const int32_t words[4] = {-1, 8, slot, tick};
    std::memcpy(out, words, sizeof words);
    return 16;
  }
  void CameraView(float v[12]) override {
    const float view[12] = {0, 500, -900, 0, 0, 0, 0.7f, 0, 10, 9000, 0, 0};
    std::memcpy(v, view, sizeof view);
  }
  float SubTickFraction() override { return subTick; }
  void PlaybackStarted() override { ++started; }
  void PlaybackStopped() override { ++stopped; }

  // Remembers what a tick shows, as the recorder captures it.
  void Remember() {
    Captured c;
    float q[4];
    Ball(c.ball, q);
    for (int32_t s = 0; s < 23; ++s) ActorPosition(s, c.actors[s]);
    captured[tick] = c;
  }
};
