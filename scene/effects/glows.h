// The stadium's light effects, all additive screen-aligned sprites of the light atlas (group 5, "lght")
// placed by location tags: large soft glows in the air around the floodlights (AtmosGlow), the lamps' own
// halo and core that flare when a lamp aims at the camera (LightGlow), small coloured point lights
// (PinLight), the sun's disc with a bloom that grows as the camera looks into it (Sun), and photographers'
// flashes jumping about the stands (CamFlash). They switch themselves on whenever the camera situation
// allows, at every update; the pin lights switch themselves off at every update and draw only when
// always on.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "scene/effects/effects.h"
#include "scene/effects/sprites.h"

namespace Effects::RM {

// What the light effects share: the light atlas found at Init, dropped at Reset.
class LightEffect : public Effect {
 public:
  void Reset() override;
  const EffectAtlas* atlas = nullptr;

 protected:
  // SetEnabled (not cameraSuppressed) and the light atlas; the derived Init finds its tags.
  void InitLight();
  // The atlas image of that key, or null.
  const RM2D::Region* Image(uint32_t key) const;
};

// One row of the glows drawn as plain sprites: a tag, an image, a size in world units and a colour.
struct GlowEntry {
  const char* tag;
  uint32_t image;
  float size;
  float fullSizeDistance;  // AtmosGlow only
  uint8_t colour[4];       // R, G, B, A
};

// Sprites at every point of four tags, one batch pass per table entry.
class PointGlows : public LightEffect {
 public:
  static constexpr int32_t kEntries = 4;
  explicit PointGlows(const GlowEntry* table) : table_(table) {}
  void Init() override;
  void Reset() override;
  void Render() override;
  TagPoints tags[kEntries];

 protected:
  virtual float HalfSize(const GlowEntry& entry, const float p[3]) const = 0;

 private:
  const GlowEntry* table_;
};

// Full size from the entry's full-size distance on, shrinking linearly towards the camera.
class AtmosGlow : public PointGlows {
 public:
  AtmosGlow();
  uint32_t GetType() const override { return EFFECTS_code("aglw"); }

 protected:
  float HalfSize(const GlowEntry& entry, const float p[3]) const override;
};

// Switched off at every update, so it draws only when always on.
class PinLight : public PointGlows {
 public:
  PinLight();
  uint32_t GetType() const override { return EFFECTS_code("pinl"); }
  bool Update(float dt) override;

 protected:
  float HalfSize(const GlowEntry& entry, const float p[3]) const override;
};

struct LampEntry {
  const char* tag;
  float size;
  uint8_t halo[4], core[4];  // R, G, B, A
  float coreScale;
  float sharpness;
};

// The floodlights: a halo between one and two times the base size and a core that grows from nothing as
// the lamp aims at the camera and the camera faces it.
class LightGlow : public LightEffect {
 public:
  static constexpr int32_t kEntries = 4;
  uint32_t GetType() const override { return EFFECTS_code("lglw"); }
  void Init() override;
  void Reset() override;
  void Render() override;
  // 0 unless the lamp aims at the camera and the camera faces it; 1 when both are exact.
  static float Flare(const float p[3], const float direction[3], float sharpness);
  TagPoints tags[kEntries];
};

class Sun : public LightEffect {
 public:
  uint32_t GetType() const override { return EFFECTS_code("sunl"); }
  void Init() override;
  void Reset() override;
  void Render() override;
  // Half the bloom's extent as a fraction of the disc's width around the disc's centre.
  static float BloomFraction(const float p[3]);
  TagPoints tag;
};

class CamFlash : public LightEffect {
 public:
  uint32_t GetType() const override { return EFFECTS_code("camf"); }
  void Init() override;
  void Reset() override;
  bool Update(float dt) override;
  void Render() override;
  TagPoints corners[4];  // TL, TR, BL, BR
  int32_t flashAreaCount = 0;
  float flashes[4][3] = {};

 private:
  void MoveFlashes();
};

AtmosGlow& AtmosGlowEffect();
LightGlow& LightGlowEffect();
PinLight& PinLightEffect();
Sun& SunEffect();
CamFlash& CamFlashEffect();

}  // namespace Effects::RM
