// The cut-scene commands: which effect each one reaches with which operation, by the situation, the
// leading team and the incident team; and what the end of a cut-scene switches off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/effects/tests/effects_fixture.h"

namespace cutscene_commands_test {

using effectstest::EffectsTest;
using effectstest::RecordingEffect;

// Stands five recorders in for the real effects, so that running a command leaves text saying
// which effect was called, with which kind, team and switch. The table test compares that text
// with the expected calls. The flags and beach balls are not registered effects, so their test
// reads their own state after each command instead.
class CutsceneCommandsTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // The base set-up empties the registry, so the recorders can only be registered after it.
    for (RecordingEffect* e : {&balloons, &confetti, &streamers, &camera, &fireworks}) Effects::RM::Register(e, 1);
  }
  std::vector<std::string> Run(RecordingEffect& e, int32_t command, int32_t situation, int32_t leading,
                               int32_t incident = 0, int32_t variant = 0) {
    // Rows share the recorders, so old calls are dropped first. Only this effect's calls are
    // returned; a call to another recorder would go unnoticed.
    e.calls.clear();
    EffectsCutsceneContext c;
    c.situation = situation, c.leadingTeam = leading, c.incidentTeam = incident, c.variant = variant;
    EFFECTS_runCutsceneCommand(command, c);
    return e.calls;
  }
  RecordingEffect balloons{"blns"}, confetti{"conf"}, streamers{"strm"}, camera{"lbcf"}, fireworks{"fwks"};
};

using Calls = std::vector<std::string>;

TEST_F(CutsceneCommandsTest, CelebrationCommandsFollowTheSituationAndTheTeams) {
  struct Case {
    RecordingEffect* effect;
    int32_t command, situation, leading, incident, variant;
    // Calls must match in number and order. In "team 0 1 on" the 0 is a kind of zero and the 1 is
    // the team. With situation 5 and incident team 1, variant 0 switches crwd on for team 1, while
    // variant 2 switches it on for team 0.
    Calls calls;
  } cases[] = {
      {&balloons, 0, 1, 2, 0, 0, {"kind ptch on"}},
      {&balloons, 0, 4, 2, 0, 0, {"kind ptch on"}},
      {&balloons, 0, 4, 1, 0, 0, {"team ptch 1 on", "team ptch 0 off"}},
      {&balloons, 0, 5, 2, 1, 0, {"team crwd 1 on", "team crwd 0 off"}},
      {&balloons, 0, 5, 2, 1, 2, {"team crwd 0 on", "team crwd 1 off"}},
      {&balloons, 0, 7, 2, 0, 0, {"kind crwd on"}},
      {&balloons, 1, 5, 2, 0, 0, {"kind 0 off"}},
      {&confetti, 2, 4, 2, 0, 0, {"on"}},
      {&confetti, 2, 4, 0, 0, 0, {"team 0 0 on"}},
      {&streamers, 4, 5, 2, 1, 0, {"team 0 1 on"}},
      {&streamers, 4, 9, 2, 1, 0, {"on"}},
      {&camera, 18, 9, 2, 1, 0, {"team 0 0 on"}},
      {&camera, 19, 5, 2, 1, 0, {"off"}},
      {&confetti, 3, 5, 2, 1, 0, {"off"}},
      {&fireworks, 10, 5, 2, 1, 0, {"kind skys on"}},
      {&fireworks, 13, 5, 2, 1, 0, {"kind flrs off"}},
      {&fireworks, 14, 5, 2, 1, 0, {"kind roof on"}},
      {&fireworks, 15, 5, 2, 1, 0, {"off"}},
      {&balloons, 21, 5, 2, 1, 0, {"kind spwn off"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run(*c.effect, c.command, c.situation, c.leading, c.incident, c.variant), c.calls)
        << "command " << c.command << " situation " << c.situation;
}

TEST_F(CutsceneCommandsTest, FlagAndBeachBallCommandsAndTheEndOfACutScene) {
  EffectsCutsceneContext c;
  EFFECTS_runCutsceneCommand(6, c);
  EXPECT_TRUE(GiantFlag_isVisible());
  struct Case {
    int32_t command, index;
    int32_t home, away;
  } groups[] = {{8, 0, 1, 0}, {8, 1, 1, 1}, {9, 1, 1, 0}, {9, 2, 0, 0}, {8, 5, 1, 1}};
  for (const Case& g : groups) {
    c.index = g.index;
    EFFECTS_runCutsceneCommand(g.command, c);
    EXPECT_EQ(SmallFlags_group(0), g.home) << g.command << " " << g.index;
    EXPECT_EQ(SmallFlags_group(1), g.away) << g.command << " " << g.index;
  }
  EFFECTS_runCutsceneCommand(17, c);
  EXPECT_FALSE(BEACHBALL_isEnabled());
  EFFECTS_runCutsceneCommand(16, c);
  EXPECT_TRUE(BEACHBALL_isEnabled());
  // The qualified call skips the recorder's override: it sets the base state without adding to
  // calls, giving the end of the cut-scene something to switch off.
  confetti.Effect::SetEnabled(true);
  EFFECTS_endCutscene();
  EXPECT_FALSE(GiantFlag_isVisible());
  EXPECT_EQ(SmallFlags_group(0) + SmallFlags_group(1), 0);
  EXPECT_FALSE(BEACHBALL_isEnabled());
  EXPECT_FALSE(confetti.enabled);
  // Unknown commands and effects that are not there change nothing.
  Effects::RM::ClearRegistry();
  EFFECTS_runCutsceneCommand(2, c);
  EFFECTS_runCutsceneCommand(22, c);
  EXPECT_FALSE(GiantFlag_isVisible());
}

}  // namespace cutscene_commands_test
