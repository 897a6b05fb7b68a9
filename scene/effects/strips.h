// The paper of the stands: long strips of confetti hanging from the stands and rippling ("conf"), and
// short arcs of streamer thrown out of them towards the pitch ("strm"). One ribbon per point of the
// stands' tags ("Confetti<stand>", "Streamers<stand>", at most 128 a stand), textured with the atlas of
// the team that owns the stand and drawn as immediate triangle strips, as much of it as each team's
// choice ("confetti", "streamers") gives. Team sheets of their own are drawn white; one sheet that serves
// both teams (the sample's neutral paper) takes the owner's colours, primary and secondary by turns.
//
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"
#include "scene/effects/effects.h"

namespace Effects::RM {

// One hanging strip or thrown arc: its parameter runs from `start` to `start` + `lengthScale`, through
// the local curve (0, -t^2) for a strip and (t, -t^2) for an arc, placed by `frame`.
struct Ribbon {
  float start = 0.0f;
  float lengthScale = 1.0f;
  float width = 0.0f;
  int32_t hanging = 0;
  int32_t visible = 1;
  float phase = 0.0f;
  float drift = 0.0f;
  float period = 0.0f;
  Mat44 frame{};  // row vectors: world = local x frame
};

// The two vertices of each of the 15 cross-sections of a ribbon, x, y, z and u, v.
struct RibbonVertex {
  float position[3];
  float u, v;
};
constexpr int32_t RIBBON_SECTIONS = 15;
constexpr int32_t RIBBON_VERTICES = 2 * RIBBON_SECTIONS;

class StandStrips : public Effect {
 public:
  static constexpr int32_t kStands = 4;
  static constexpr int32_t kRibbonsPerStand = 128;

  struct Config {
    uint32_t code;
    const char* tagBase;  // the stand letter follows
    const char* allocationTag;
    const char* choiceColumn;
    bool hanging;
    float width;
    int32_t textureRepeat;
    float viewTestDistance;  // nearer ribbons are drawn wherever the camera looks
  };
  explicit StandStrips(const Config& config);

  uint32_t GetType() const override { return config_.code; }
  void SetTeamEnabled(uint32_t kind, int32_t team, bool on) override;
  void SetKindEnabled(uint32_t kind, bool on) override;
  void SetEnabled(bool on) override;
  bool IsTeamEnabled(int32_t team) override;
  bool IsKindEnabled(uint32_t kind) override;
  void Init() override;
  void Reset() override;
  bool Update(float dt) override;
  void Render() override;

  // The ribbon's strip at `time` (no view test); the camera snapshot gives the facing.
  void BuildStrip(const Ribbon& ribbon, float time, RibbonVertex out[RIBBON_VERTICES]) const;
  // False when the ribbon is far enough and outside the camera's horizontal view.
  bool InView(const Ribbon& ribbon) const;
  // The colour a stand's ribbon is drawn in: white over team sheets of their own; over one sheet that
  // serves both teams, the owner's colours, primary and secondary by turns.
  uint32_t RibbonColour(int32_t owner, int32_t index) const;
  void FreeRibbons();

  const Config& config() const { return config_; }
  uint8_t teamEnabled[2] = {1, 1};
  uint8_t standEnabled[kStands] = {1, 1, 1, 1};  // mirrors the switch of the stand's owner
  Ribbon* ribbons[kStands][kRibbonsPerStand] = {};
  int32_t ribbonCount[kStands] = {};
  EffectAtlas* teamAtlas[2] = {};
  int32_t textureRepeat = 0;
  int32_t teamChoice[2] = {};
  float stepTime = 0.0f;
  float time = 0.0f;
  // Strips drawn by the last Render (tests and the log).
  int32_t stripsDrawn = 0;

 private:
  Ribbon* MakeRibbon(const float point[3]) const;
  Config config_;
};

class Confetti : public StandStrips {
 public:
  Confetti();
};

class Streamers : public StandStrips {
 public:
  Streamers();
};

// The program's two objects.
Confetti& ConfettiEffect();
Streamers& StreamersEffect();

}  // namespace Effects::RM
