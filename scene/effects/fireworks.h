// The night-time fireworks of a celebration ("fwks"), three kinds switched apart: flares burning at
// points of the stands ("flrs", tag "FireworkFlare"), one volley from the roof per command ("roof", tag
// "FireworkRoof") and rockets bursting at random places of a box over the stadium ("skys", the first
// points of "FireworkSkyTL" and "FireworkSkyBR"). They exist only under the clear-night lighting.
//
// No particle is stored: each firework is an instance record, and each frame its particles are made
// again from its age and its own seed through the particle type table, with the fireworks' own
// generator (state x 214013 + 2531011), so a shower looks the same from frame to frame as it ages. The
// fireworks run on real frame time, not the match clock.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/effects/effects.h"

namespace RM2D {
struct Region;
}

namespace Effects::RM {

class SpritePass;

class Fireworks : public Effect {
 public:
  static constexpr int32_t kSkySlots = 25;
  static constexpr int32_t kTypes = 10;
  static constexpr int32_t kColours = 10;
  static constexpr int32_t kTableSize = 100;

  struct Instance {
    int32_t type;
    float angleX, angleZ;  // degrees
    int32_t active;
    float age;  // seconds
    float wait, waitLimit;
    int32_t seedIndex;
    int32_t colourFrom, colourTo;
    int32_t seed;
  };

  struct ParticleType {
    float angleRangeX, angleRangeZ;
    float pos[3], vel[3], base[3], acc[3];
    float sizeFrom, sizeTo;
    float life;
    int32_t count;
    int32_t mode;
    bool rot, str;
  };

  struct SkySlot {
    float burstPosition[3];
    float salvoPosition[3];
    Instance burst, flash, salvo;
  };

  // One particle as the drawing makes it: where, how big, how it looks.
  struct Particle {
    float position[3];
    float halfWidth, halfHeight;
    uint32_t colour;  // ARGB
  };

  Fireworks() = default;

  uint32_t GetType() const override { return EFFECTS_code("fwks"); }
  void SetTeamEnabled(uint32_t kind, int32_t team, bool on) override;
  void SetKindEnabled(uint32_t kind, bool on) override;
  void SetEnabled(bool on) override;
  bool IsKindEnabled(uint32_t kind) override;
  void Init() override;
  void Reset() override;
  // Switches everything off unless the lighting is the clear night, then steps by the last frame's time.
  bool Update(float dt) override;
  void Render() override;

  // One update of `seconds`.
  void Step(float seconds);
  // The particles of one instance at `origin`, regenerated from its seed; returns how many were written
  // (at most the type's count and `room`).
  int32_t MakeParticles(Instance& instance, const float origin[3], Particle* out, int32_t room) const;
  // The fireworks' generator: the next u in 0..1 of `state`.
  static float Uniform(int32_t& state);

  static const ParticleType kParticleTypes[kTypes];
  static const float kColourTable[kColours][4];

  bool flaresOn = false, roofOn = false, skyOn = false;
  int32_t seed = 1;
  bool passOpen = false;
  EffectAtlas* atlas = nullptr;
  float* sinTable = nullptr;
  float* cosTable = nullptr;
  float timeScale = 30.0f;

  struct Flares {
    int32_t count = 0;
    float (*points)[3] = nullptr;
    Instance* sparks = nullptr;
    Instance* highSparks = nullptr;
    Instance* smoke = nullptr;
  } flares;
  struct Roofs {
    int32_t count = 0;
    float (*points)[3] = nullptr;
    Instance* rockets = nullptr;
    Instance* bursts = nullptr;
  } roofs;
  struct Sky {
    int32_t slotCount = 0;
    float corner[2][3] = {};
    SkySlot slots[kSkySlots] = {};
  } sky;
  // Sprites drawn by the last Render (tests and the log).
  int32_t spritesDrawn = 0;

 private:
  void FreeInstances();
  void RandomAngles(Instance& instance);
  void DrawInstance(SpritePass& pass, Instance& instance, const float origin[3], const RM2D::Region& image);
};

// The program's object.
Fireworks& FireworksEffect();

}  // namespace Effects::RM
