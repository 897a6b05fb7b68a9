// Balloons in the team colours rising from the stands of a team's supporters (kind "crwd") or from areas
// around the pitch (kind "ptch"): each free slot has one chance in fifty per updated frame to release a
// balloon, which drifts upwards with a lift that fades and a random sideways wobble until it leaves the
// height range. Alpha-blended sprites of the balloon atlas (group 0, "blns"). The cut-scene player
// switches the kinds per team and the release ("spwn"); how many balloons a team may have comes from the
// team's "balloons" choice.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/effects/effects.h"
#include "scene/effects/sprites.h"

namespace Effects::RM {

class Balloons : public Effect {
 public:
  static constexpr int32_t kKinds = 2;  // "crwd", "ptch"
  static constexpr int32_t kGroups = 8;  // stand * 2 + (1 shaded, 0 lit)
  static constexpr int32_t kPerTeam = 1000;

  struct Balloon {
    float x, y, z;  // y is height
    float vx, vy, vz;  // units per tick
    float ax, ay, az;
    uint8_t colour[4];  // R, G, B, A
    float age;  // ticks; negative: the slot is free
  };
  struct Kind {
    TagPoints areaTags[kGroups][4];  // TL, TR, BL, BR of each area group
    int32_t areaCount[kGroups];  // the smallest corner count of each group
    bool teamKindEnabled[2];
  };
  struct Team {
    Balloon balloons[kPerTeam];
    int32_t maxBalloons;  // 0, 500 or 1000
    bool spawning;
  };

  Balloons();
  uint32_t GetType() const override { return EFFECTS_code("blns"); }
  // Kind "spwn" starts or stops the team's releases; any other kind (0 both) switches the team's flag of
  // that kind, and switching off frees every balloon of the team. A team outside 0..1 changes nothing.
  void SetTeamEnabled(uint32_t kind, int32_t team, bool on) override;
  void SetKindEnabled(uint32_t kind, bool on) override;
  void SetEnabled(bool on) override;
  bool IsTeamEnabled(int32_t team) override;
  bool IsKindEnabled(uint32_t kind) override;
  void Init() override;
  void Reset() override;
  bool Update(float dt) override;
  void Render() override;

  // Living balloons of a team (tests and the log).
  int32_t Living(int32_t team) const;

  Kind kinds[kKinds];
  Team teams[2];
  const EffectAtlas* atlas = nullptr;

 private:
  void FreeTeam(int32_t team);
  void Spawn(int32_t team, int32_t kind, Balloon& b);
};

Balloons& BalloonsEffect();

}  // namespace Effects::RM
