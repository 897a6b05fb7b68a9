// Confetti in front of the broadcast camera ("lbcf"): up to 400 flakes in eight groups, two a stand in
// the primary and secondary colours of the team whose confetti falls there, spawned across the camera's
// view, falling and tumbling, glinting white when they face the camera, and replaced as soon as they
// leave the view or reach the ground. The flakes live inside Render: they step once per drawn frame.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/effects/effects.h"

namespace Effects::RM {

class CameraConfetti : public Effect {
 public:
  static constexpr int32_t kGroups = 8;
  static constexpr int32_t kFlakesPerGroup = 50;

  struct Flake {
    float corners[4][3];
    float position[3];
    float fallSpeed, spinSpeed;
    float angle[3];     // the tilt, in turns, about one axis
    float spinAxis[3];  // 1 on the axis the flake spins about
    float spin;         // turns spun so far
    float driftX, driftZ;
    bool active;
    bool seen;
  };

  CameraConfetti();

  uint32_t GetType() const override { return EFFECTS_code("lbcf"); }
  void SetTeamEnabled(uint32_t kind, int32_t team, bool on) override;
  void SetEnabled(bool on) override;
  bool IsTeamEnabled(int32_t team) override;
  bool IsKindEnabled(uint32_t kind) override;
  void Init() override;
  void Reset() override;
  bool Update(float dt) override;
  void Render() override;

  // Counts and colours of each stand's two groups: from the stand's owner, or from the other team while
  // only the other team is switched on.
  void ChooseGroups(bool followSwitches);
  void Spawn(Flake& flake);
  // One frame of fall and tumble; false when the flake reached the ground and was cleared.
  bool Step(Flake& flake);
  void ClearFlakes();
  int32_t ActiveFlakes() const;

  Flake flakes[kGroups][kFlakesPerGroup];
  int32_t groupCount[kGroups] = {};
  uint8_t groupColour[kGroups][4] = {};  // R, G, B, A
  EffectAtlas* atlas = nullptr;
  bool widescreen = false;
  uint8_t teamEnabled[2] = {};
  bool passOpen = false;
  float forward[3] = {}, right[3] = {}, up[3] = {};
  // Flakes drawn by the last Render (tests and the log).
  int32_t flakesDrawn = 0;
};

// The program's object.
CameraConfetti& CameraConfettiEffect();

}  // namespace Effects::RM
