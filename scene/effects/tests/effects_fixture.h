// The effects' tests: a small game database (the crowd tiers of "teamglobes" and the tables "effects0" ..
// "effects3"), the two teams 1 and 2, a match set-up host whose region, stage, first match and online
// session a test sets, a replay a test drives, and an effect that records what it is asked.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/holders.h"
#include "database/match_squads.h"
#include "database/tests/gamedb_fixture.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/squads/team_sheet.h"
#include "match/tests/match_fixture.h"
#include "scene/effects/beach_balls.h"
#include "scene/effects/effects.h"
#include "scene/effects/giant_flag.h"
#include "scene/effects/small_flags.h"
#include "scene/effects/tags.h"
#include "scene/match/assets_links.h"
#include "scene/match/render_data.h"
#include "scene/stadium/links.h"
#include "testkit/db_writer.h"

namespace effectstest {

class SetupHost : public DB::MatchSetupHost {
 public:
  int32_t Random() override { return 0; }
  void CreateEntry(int32_t, int32_t, int32_t) override {}
  int32_t TournamentRegion() override { return region; }
  int32_t TournamentStage() override { return stage; }
  bool OnlineConnected() override { return online; }
  bool ProfileFlagClear() override { return firstMatch; }
  int32_t region = 0, stage = 0;
  bool online = false, firstMatch = false;
};

// Teams 1 and 2 (home and away), crowd tiers by team; effects0 gives fixed choices, effects3 full ones.
inline std::vector<uint8_t> EffectsDbImage(int32_t homeTier, int32_t awayTier) {
  testkit::DbTable globes("teamglobes");
  globes.Int("teamid").Packed("crowd_tierrating", 0, 9);
  globes.Row({1, homeTier}).Row({2, awayTier});
  testkit::DbImageWriter image;
  image.Add(globes);
  for (int32_t t = 0; t < 4; ++t) {
    const std::string name = "effects" + std::to_string(t);
    testkit::DbTable table(name.c_str());
    table.Int("teamid").Packed("balloons", 0, 5).Packed("confetti", 0, 5).Packed("streamers", 0, 5);
    if (t == 3) table.Row({1, 2, 2, 2}).Row({2, 2, 2, 2});
    else table.Row({1, 1, 2, 0}).Row({2, 2, 1, 0});
    image.Add(table);
  }
  return image.Build();
}

// A replay as the effects see it through the match assets' and the stadium's links.
struct Replay {
  static inline bool playing = false;
  static inline float position = 0.0f;
  static inline int32_t situation = 1;
  static void Install() {
    playing = false;
    position = 0.0f;
    situation = 1;
    MatchAssetsLinks assets;
    assets.replayPlaying = [] { return playing; };
    assets.cameraSituation = [] { return situation; };
    MATCHASSETS_setLinks(&assets);
    StadiumLinks links;
    links.replayPosition = [] { return position; };
    STADIUM_setLinks(&links);
  }
  static void Remove() {
    MATCHASSETS_setLinks(nullptr);
    STADIUM_setLinks(nullptr);
  }
};

// An effect that records its calls.
class RecordingEffect : public Effects::RM::Effect {
 public:
  explicit RecordingEffect(const char* code) : code_(EFFECTS_code(code)) {}
  uint32_t GetType() const override { return code_; }
  void SetTeamEnabled(uint32_t kind, int32_t team, bool on) override {
    calls.push_back("team " + Code(kind) + " " + std::to_string(team) + (on ? " on" : " off"));
  }
  void SetKindEnabled(uint32_t kind, bool on) override { calls.push_back("kind " + Code(kind) + (on ? " on" : " off")); }
  void SetEnabled(bool on) override {
    calls.push_back(on ? "on" : "off");
    Effect::SetEnabled(on);
  }
  bool Update(float dt) override {
    dts.push_back(dt);
    return Effect::Update(dt);
  }
  void Init() override { ++inits; }
  void Reset() override { ++resets; }
  void Render() override { ++renders; }
  static std::string Code(uint32_t kind) {
    if (kind == 0) return "0";
    const char c[5] = {char(kind >> 24), char(kind >> 16), char(kind >> 8), char(kind), 0};
    return c;
  }
  std::vector<std::string> calls;
  std::vector<float> dts;
  int32_t inits = 0, resets = 0, renders = 0;

 private:
  uint32_t code_;
};

class EffectsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(matchtest::GameHeap());
    matchtest::Tunables();
    OpenDb(1, 3);
    TEAMSHEET_get(0)->teamId = 1;
    TEAMSHEET_get(1)->teamId = 2;
    DB::GetMatchDataProvider()->SetHost(&host);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    g_aiEngine.matchTick = 0;
    Effects::RM::ClearRegistry();
    TAG_releaseAll();
    MATCHEVENT_clearAll();
    Replay::Install();
    const int32_t split[4] = {0, 1, 0, 1};
    EFFECTS_setStandOwners(split);
  }
  void TearDown() override {
    // A test that entered a match leaves no batch behind (its scene draw array belongs to this heap).
    Effects::RM::SharedDrawArray().Release();
    GiantFlag_release();
    GiantFlag_setVisible(false);
    BEACHBALL_sceneUnload();
    BEACHBALL_enable(true);
    TAG_releaseAll();
    Effects::RM::ClearRegistry();
    MATCHEVENT_clearAll();
    Replay::Remove();
    DB::GetMatchDataProvider()->SetHost(nullptr);
  }
  void OpenDb(int32_t homeTier, int32_t awayTier) {
    game_.reset();
    game_ = std::make_unique<dbtest::GameDbFile>();
    ASSERT_NO_FATAL_FAILURE(game_->Open(EffectsDbImage(homeTier, awayTier)));
  }
  static bool Tags(const std::string& text) { return TAG_parse(text.data(), text.size()); }
  // Four corner tags "<base><corner>" of one point each, spanning x0..x1 at height y, depth z.
  static std::string Area(const std::string& base, float x0, float x1, float y0, float y1, float z) {
    const char* corners[4] = {"TL", "TR", "BL", "BR"};
    const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y1, y1, y0, y0};
    std::string out;
    for (int i = 0; i < 4; ++i)
      out += base + corners[i] + " 1 Position\n" + std::to_string(xs[i]) + " " + std::to_string(ys[i]) + " " +
             std::to_string(z) + "\n";
    return out;
  }
  static std::string File(int32_t count, const std::string& body) { return std::to_string(count) + "\n" + body; }

  SetupHost host;
  std::unique_ptr<dbtest::GameDbFile> game_;
};

}  // namespace effectstest
