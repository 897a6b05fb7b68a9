// The paper of the stands: a ribbon per tag point and no more than 128 a stand, strips hanging to the
// ground (or from 2000 above a point on it), streamers thrown towards the pitch and facing the camera,
// the view test, and which stands draw: both teams' atlases or nothing, a team's choice and switch.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "scene/core/immediate.h"
#include "scene/effects/strips.h"
#include "scene/effects/tests/atlas_fixture.h"
#include "scene/effects/tests/effects_fixture.h"

namespace strips_test {

using Effects::RM::ConfettiEffect;
using Effects::RM::Ribbon;
using Effects::RM::RibbonVertex;
using Effects::RM::StandStrips;
using Effects::RM::StreamersEffect;
using effectstest::EffectsTest;

class StripsTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    for (StandStrips* e : {static_cast<StandStrips*>(&ConfettiEffect()), static_cast<StandStrips*>(&StreamersEffect())}) {
      Effects::RM::Register(e, 1);
      e->SetEnabled(true);
    }
    // "effects0": confetti 2 for the home team and 1 for the away team, no streamers.
    EFFECTS_loadTeamChoices();
    const float eye[3] = {0, 1000, 0};
    effectstest::LookFrom(eye, 0.0f, 0.0f);
  }
  void TearDown() override {
    EFFECTS_sceneUnload();
    effectstest::ForgetCamera();
    // The strips bound their atlases through the immediate texture cache.
    SGR_clearTextureCache();
    EffectsTest::TearDown();
  }
  static std::string Points(const std::string& name, std::initializer_list<std::array<float, 3>> points) {
    std::string out = name + " " + std::to_string(points.size()) + " Position\n";
    for (const auto& p : points)
      out += std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    return out;
  }
  static void Centre(const RibbonVertex* strip, int32_t section, float out[3]) {
    for (int32_t k = 0; k < 3; ++k)
      out[k] = (strip[2 * section].position[k] + strip[2 * section + 1].position[k]) * 0.5f;
  }
};

TEST_F(StripsTest, EachTagPointHangsAStripToTheGroundAndAStandTakesAtMost128) {
  std::string stand = "ConfettiA 130 Position\n0 0.3 100\n10 800 100\n";
  for (int32_t i = 2; i < 130; ++i) stand += std::to_string(i * 10) + " 600 100\n";
  // Stand C's points carry no position: they place nothing.
  ASSERT_TRUE(Tags(File(3, stand + Points("ConfettiB", {{0, 500, 0}, {1, 500, 0}}) + "ConfettiC 1\n1 2 3\n")));
  EFFECTS_sceneLoad(EffectsSceneContext{});
  const StandStrips& c = ConfettiEffect();
  EXPECT_EQ(c.ribbonCount[0], 128);
  EXPECT_EQ(c.ribbonCount[1], 2);
  EXPECT_EQ(c.ribbonCount[2], 0);
  EXPECT_EQ(c.ribbonCount[3], 0);

  // A point on the ground hangs its strip from 2000 above it; any other from the point to the ground.
  const struct {
    int32_t index;
    float top, bottom;
  } cases[] = {{0, 2000.3f, 0.3f}, {1, 800.0f, 0.0f}, {127, 600.0f, 0.0f}};
  RibbonVertex strip[Effects::RM::RIBBON_VERTICES];
  for (const auto& k : cases) {
    const Ribbon& r = *c.ribbons[0][k.index];
    c.BuildStrip(r, 0.0f, strip);
    float top[3], bottom[3];
    Centre(strip, 0, top);
    Centre(strip, Effects::RM::RIBBON_SECTIONS - 1, bottom);
    EXPECT_NEAR(top[1], k.top, 1e-2f) << k.index;
    EXPECT_NEAR(bottom[1], k.bottom, 1e-2f) << k.index;
    EXPECT_FLOAT_EQ(top[2], 100.0f);
    EXPECT_GE(r.period, 1100.0f);
    EXPECT_LE(r.period, 1300.0f);
    EXPECT_LE(std::fabs(r.drift), 0.125f);
  }

  // At the top the strip is 600 either side along the camera's side; its texture runs 0..3 across and
  // scrolls along with time, the edges apart by the ribbon's drift.
  const Ribbon& r = *c.ribbons[0][1];
  c.BuildStrip(r, 0.0f, strip);
  EXPECT_FLOAT_EQ(strip[0].position[0], 10.0f - 600.0f);
  EXPECT_FLOAT_EQ(strip[1].position[0], 10.0f + 600.0f);
  EXPECT_EQ(strip[8].v, 0.0f);
  EXPECT_EQ(strip[9].v, 3.0f);
  EXPECT_NEAR(strip[8].u, 1.0f + r.phase - 8.0f * r.drift, 1e-5f);
  EXPECT_NEAR(strip[9].u, 1.0f + r.phase + 8.0f * r.drift, 1e-5f);
  c.BuildStrip(r, r.period * 1.25f, strip);
  EXPECT_NEAR(strip[8].u, 1.0f - 0.25f + r.phase - 8.0f * r.drift, 1e-4f);

  EFFECTS_sceneUnload();
  EXPECT_EQ(c.ribbonCount[0], 0);
}

TEST_F(StripsTest, StreamersAreThrownTowardsThePitchFacingTheCamera) {
  ASSERT_TRUE(Tags(File(2, Points("StreamersA", {{0, 500, 3000}}) + Points("StreamersB", {{-3000, 100, 0}}))));
  EFFECTS_sceneLoad(EffectsSceneContext{});
  const StandStrips& s = StreamersEffect();
  ASSERT_EQ(s.ribbonCount[0], 1);
  ASSERT_EQ(s.ribbonCount[1], 1);
  const float* eye = EFFECTS_camera().eye;
  const struct {
    int32_t stand;
    float x, z, y, scale;
  } cases[] = {{0, 0, 3000, 500, 500}, {1, -3000, 0, 100, 300}};  // a low point is scaled by 300
  RibbonVertex strip[Effects::RM::RIBBON_VERTICES];
  for (const auto& k : cases) {
    const Ribbon& r = *s.ribbons[k.stand][0];
    EXPECT_GE(r.period, 50.0f);
    EXPECT_LE(r.period, 400.0f);
    s.BuildStrip(r, 0.0f, strip);
    float start[3], end[3];
    Centre(strip, 0, start);
    Centre(strip, Effects::RM::RIBBON_SECTIONS - 1, end);
    // Thrown from 200 above the point, falling by its scale, landing nearer the centre (within 45
    // degrees of straight at it).
    EXPECT_NEAR(start[1], k.y + 200.0f, 1e-2f);
    EXPECT_NEAR(end[1], k.y + 200.0f - k.scale, 1e-1f);
    const float before = std::hypot(k.x, k.z), after = std::hypot(end[0], end[2]);
    EXPECT_LT(after, before - k.scale * 0.6f) << k.stand;
    // Every cross-section is 200 either side, across the line of sight.
    for (int32_t i = 0; i < Effects::RM::RIBBON_SECTIONS; ++i) {
      const float* a = strip[2 * i].position;
      const float* b = strip[2 * i + 1].position;
      const float across[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      float centre[3];
      Centre(strip, i, centre);
      const float sight[3] = {eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
      EXPECT_NEAR(std::sqrt(across[0] * across[0] + across[1] * across[1] + across[2] * across[2]), 400.0f, 0.1f);
      const float dot = across[0] * sight[0] + across[1] * sight[1] + across[2] * sight[2];
      EXPECT_NEAR(dot / (400.0f * std::sqrt(sight[0] * sight[0] + sight[1] * sight[1] + sight[2] * sight[2])), 0.0f,
                  1e-3f);
    }
    EXPECT_EQ(strip[1].v, 2.0f);
  }
}

TEST_F(StripsTest, FarRibbonsOutsideTheHorizontalViewAreSkipped) {
  // The camera at (0, 1000, 0) looks down -z with 45 degrees of view.
  ASSERT_TRUE(Tags(File(1, Points("ConfettiA", {{0, 500, -5000}, {0, 500, 5000}, {0, 500, 1000}, {5000, 500, -100},
                                                {2000, 500, -5000}}))));
  EFFECTS_sceneLoad(EffectsSceneContext{});
  const StandStrips& c = ConfettiEffect();
  ASSERT_EQ(c.ribbonCount[0], 5);
  const bool inView[5] = {true, false, true, false, true};  // the third is behind but nearer than 1500
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(c.InView(*c.ribbons[0][i]), inView[i]) << i;
}

TEST_F(StripsTest, BothTeamsAtlasesAStandsChoiceAndItsOwnersSwitchDecideWhatIsDrawn) {
  std::string tags;
  for (const char* base : {"Confetti", "Streamers"})
    for (const char letter : {'A', 'B', 'C', 'D'}) tags += Points(std::string(base) + letter, {{0, 500, -500}});
  ASSERT_TRUE(Tags(File(8, tags)));
  enum Change { kNone, kAwayChoiceNone, kAwayOff, kAllOff };
  const struct {
    StandStrips* effect;
    bool homeAtlas, awayAtlas;
    Change change;
    int32_t strips;
  } cases[] = {
      {&ConfettiEffect(), true, true, kNone, 4},
      {&ConfettiEffect(), true, false, kNone, 0},  // one team's atlas missing stops both teams
      {&ConfettiEffect(), false, true, kNone, 0},
      {&ConfettiEffect(), true, true, kAwayChoiceNone, 2},
      {&ConfettiEffect(), true, true, kAwayOff, 2},
      {&ConfettiEffect(), true, true, kAllOff, 0},
      {&StreamersEffect(), true, true, kNone, 0},  // no team chose streamers
  };
  for (const auto& k : cases) {
    EFFECTS_sceneUnload();
    effectstest::Atlases atlases;
    const char* key = k.effect == &ConfettiEffect() ? "conf" : "strm";
    if (k.homeAtlas) ASSERT_TRUE(atlases.Add(2, key, {key}));
    if (k.awayAtlas) ASSERT_TRUE(atlases.Add(3, key, {key}));
    EFFECTS_sceneLoad(EffectsSceneContext{});
    k.effect->SetEnabled(true);
    if (k.change == kAwayChoiceNone) k.effect->teamChoice[1] = 0;
    if (k.change == kAwayOff) k.effect->SetTeamEnabled(0, 1, false);
    if (k.change == kAllOff) k.effect->SetEnabled(false);
    k.effect->Render();
    EXPECT_EQ(k.effect->stripsDrawn, k.strips) << key << " " << k.homeAtlas << k.awayAtlas << " " << k.change;
    // The stands' switches follow their owners' (A and C home, B and D away).
    const bool away = k.change == kNone || k.change == kAwayChoiceNone;
    const bool home = k.change != kAllOff;
    EXPECT_EQ(k.effect->standEnabled[0] != 0, home);
    EXPECT_EQ(k.effect->standEnabled[3] != 0, away);
    EXPECT_EQ(k.effect->IsTeamEnabled(1), away);
    EXPECT_EQ(k.effect->IsKindEnabled(0), home || away);
  }
}

TEST_F(StripsTest, OneSheetServingBothTeamsIsDrawnInTheOwnersColours) {
  // Home wears pair 7 (sky blue, white), away pair 9 (red, dark grey).
  g_matchRenderData.teamEffectAsset[0] = 7;
  g_matchRenderData.teamEffectAsset[1] = 9;
  for (const bool shared : {false, true}) {
    EFFECTS_sceneUnload();
    effectstest::Atlases atlases;
    ASSERT_TRUE(atlases.Add(2, "conf", {"conf"}));
    ASSERT_TRUE(shared ? atlases.Share(3, "conf") : atlases.Add(3, "conf", {"conf"}));
    EFFECTS_sceneLoad(EffectsSceneContext{});
    const StandStrips& c = ConfettiEffect();
    EXPECT_EQ(c.RibbonColour(0, 0), shared ? 0xFF87CEFAu : 0xFFFFFFFFu);
    EXPECT_EQ(c.RibbonColour(0, 1), shared ? 0xFFDDDDDDu : 0xFFFFFFFFu);
    EXPECT_EQ(c.RibbonColour(1, 2), shared ? 0xFFDD0000u : 0xFFFFFFFFu);
    EXPECT_EQ(c.RibbonColour(1, 3), shared ? 0xFF2A2A2Au : 0xFFFFFFFFu);
  }
}

}  // namespace strips_test
