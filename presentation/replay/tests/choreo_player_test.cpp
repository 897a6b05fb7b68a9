// The choreography player over a recorded scripted match: which sequence an incident gets (scores,
// ties drawn from the simulation generator, passes), what its ops do to the replay position, the
// camera and the events, the camera's target, and a highlight's stored log that does not hold together.
#include "presentation/replay/choreo_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "match/determinism/random.h"
#include "presentation/replay/highlight_store.h"
#include "presentation/replay/replay.h"
#include "presentation/replay/replay_manager.h"
#include "replay_fixture.h"
#include "testkit/replays_writer.h"

namespace {

using testkit::ReplayConditionDef;
using testkit::ReplayOpDef;
using testkit::ReplaySequenceDef;

constexpr uint32_t kAnywhere = 0xffffffffu;
uint32_t bit(int32_t kind) { return 1u << kind; }

struct Incident : ScriptedMatch {
  int32_t side = 0, flag = 1, kind = 5;
  MatchEventLog log;
  std::vector<std::string> cuts;
  std::vector<int32_t> situations, transitions;
  std::vector<std::vector<int32_t>> events;
  float out[3] = {1700.0f, 0.0f, 900.0f};

  void DescribeIncident(int32_t* s, int32_t* f, int32_t* k) override { *s = side, *f = flag, *k = kind; }
  void CollectIncident(int32_t, MatchEventLog* to) override { *to = log; }
  int32_t PlayerSlot(int32_t s, int32_t id) override { return id >= 1 && id <= 11 ? 11 * s + id - 1 : -1; }
  void OutOfPlayPoint(float p[3]) override { p[0] = out[0], p[1] = out[1], p[2] = out[2]; }
  void CameraCut(const char* name, int32_t) override { cuts.push_back(name); }
  void CameraSituation(int32_t s) override { situations.push_back(s); }
  void StartTransition(int32_t k, int32_t) override { transitions.push_back(k); }
  void FireEvent(int32_t id, int32_t a, int32_t b) override { events.push_back({id, a, b}); }

  void AddEntry(int32_t k, int32_t at, int32_t team, int32_t player, uint32_t zones = kAnywhere) {
    MatchEventLogEntry e = {};
    e.mask = bit(k);
    e.tick = at;
    e.team = team;
    e.playerId = player;
    e.otherPlayerId = 2;
    e.zones = zones;
    log.Add(e);
  }
};

struct Choreography : ::testing::Test {
  Incident match;
  std::unique_ptr<ChoreoPlayer> player{new ChoreoPlayer()};

  void SetUp() override {
    REPLAY_setHost(&match);
    REPLAY_create(400000, 0);
    // Ticks 101 to 400 recorded; the incident's log: a kick at 300 and the goal at 360.
    for (int32_t i = 0; i < 300; ++i) {
      ++match.tick;
      REPLAY_tick();
    }
    match.AddEntry(9, 300, 0, 7);
    match.AddEntry(0, 360, 0, 7);
  }
  void TearDown() override {
    REPLAY_destroy();
    REPLAY_setHost(nullptr);
  }
  void Load(const std::vector<ReplaySequenceDef>& sequences) {
    const std::vector<uint8_t> bytes = testkit::writeReplays(sequences, {"Replay High Side", "Replay Low Side"});
    const char* error = nullptr;
    ASSERT_TRUE(player->LoadBytes(bytes.data(), bytes.size(), &error)) << error;
  }
  static ReplaySequenceDef Sequence(int8_t kind, int8_t pass, std::vector<ReplayConditionDef> when,
                                    std::vector<ReplayOpDef> ops = {{5, 0, 0}}) {
    ReplaySequenceDef s;
    s.kind = kind;
    s.pass = pass;
    s.conditions = std::move(when);
    s.ops = std::move(ops);
    return s;
  }
  // Each test sequence tags itself in its first op's b.
  int32_t Index() const { return player->Current() ? player->Current()->ops[0].b : -1; }
};

TEST_F(Choreography, TheBestScoreWinsAndConditionsMeetTheNewestEntriesLast) {
  Load({
      Sequence(5, 0, {}, {{5, 0, 0}}),                                           // no condition: never
      Sequence(5, 0, {{bit(0), kAnywhere}}, {{5, 0, 1}}),                        // goal: 100
      Sequence(5, 0, {{bit(9), kAnywhere}, {bit(0), kAnywhere}}, {{5, 0, 2}}),   // kick then goal: 160
      Sequence(5, 0, {{bit(0), kAnywhere}, {bit(9), kAnywhere}}, {{5, 0, 3}}),   // goal then kick: unmet
      Sequence(3, 0, {{bit(0) | bit(9), kAnywhere}}, {{5, 0, 4}}),               // another incident kind
      Sequence(5, 0, {{bit(0), 0x0000000fu}}, {{5, 0, 5}}),                      // zones the goal is not in
  });
  match.log.Reset();
  match.AddEntry(9, 300, 0, 7, 0xffff0000u);
  match.AddEntry(0, 360, 0, 7, 0xffff0000u);
  ASSERT_TRUE(player->Prepare(false));
  EXPECT_EQ(Index(), 2);
  EXPECT_EQ(player->RunningKind(), 5);
  // Seen from the other end (flag 0) a condition's zone bits trade places pairwise: 0x0f becomes 0xf0.
  Load({Sequence(5, 0, {{bit(0), 0x0000000fu}}, {{5, 0, 1}})});
  match.log.Reset();
  match.AddEntry(0, 360, 0, 7, 0x000000f0u);
  match.flag = 1;
  EXPECT_FALSE(player->Prepare(false));
  player->ResetCursor();
  match.flag = 0;
  EXPECT_TRUE(player->Prepare(false));
}

TEST_F(Choreography, EqualBestScoresAreDecidedByTheSimulationGenerator) {
  Load({Sequence(5, 0, {{bit(0), kAnywhere}}, {{5, 0, 0}}), Sequence(5, 0, {{bit(0), kAnywhere}}, {{5, 0, 1}})});
  std::vector<int32_t> chosen;
  SIMRAND_seed(1);
  for (int32_t round = 0; round < 12; ++round) {
    const SimRandState before = SIMRAND_getState();
    const int32_t draw = SIMRAND_get();
    const SimRandState expected = SIMRAND_getState();
    SIMRAND_setState(before);
    player->ResetCursor();
    ASSERT_TRUE(player->Prepare(false));
    // The kept list has the later record first; the tie takes exactly one draw.
    EXPECT_EQ(Index(), draw % 2 == 0 ? 1 : 0) << round;
    const SimRandState after = SIMRAND_getState();
    EXPECT_EQ(0, std::memcmp(&after, &expected, sizeof after)) << round;
    chosen.push_back(Index());
  }
  EXPECT_NE(std::count(chosen.begin(), chosen.end(), 0), 0);
  EXPECT_NE(std::count(chosen.begin(), chosen.end(), 1), 0);
  // A single best draws nothing.
  Load({Sequence(5, 0, {{bit(0), kAnywhere}}, {{5, 0, 0}})});
  SIMRAND_seed(3);
  const SimRandState before = SIMRAND_getState();
  player->ResetCursor();
  ASSERT_TRUE(player->Prepare(false));
  const SimRandState after = SIMRAND_getState();
  EXPECT_EQ(0, std::memcmp(&before, &after, sizeof before));
}

TEST_F(Choreography, EachPassTakesTheNextSetUntilNoneIsLeft) {
  Load({Sequence(5, 0, {{bit(0), kAnywhere}}, {{5, 0, 0}}), Sequence(5, 1, {{bit(0), kAnywhere}}, {{5, 0, 1}})});
  ASSERT_TRUE(player->Prepare(false));
  EXPECT_EQ(Index(), 0);
  ASSERT_TRUE(player->Prepare(false));
  EXPECT_EQ(Index(), 1);
  EXPECT_FALSE(player->Prepare(false));
  EXPECT_EQ(player->RunningKind(), -1);
  player->ResetCursor();
  ASSERT_TRUE(player->Prepare(false));
  EXPECT_EQ(Index(), 0);
}

TEST_F(Choreography, OpsMoveTheReplayCutTheCameraAndFireEvents) {
  // Back to 40 frames before the kick, cut, look at the kick's player, play at half speed to 20 past the
  // goal, then an effect and the end.
  Load({Sequence(5, 0, {{bit(0), kAnywhere}},
                 {{7, 2, 0}, {6, 1, 0}, {1, static_cast<int32_t>(bit(9)), 40}, {8, 32768, 0},
                  {3, static_cast<int32_t>(bit(0)), 20}, {13, 4, 250}, {0, 0, 0}})});
  ASSERT_TRUE(player->Prepare(false));
  player->Start(false);
  ASSERT_TRUE(REPLAY_isPlaying());
  ASSERT_EQ(match.events.size(), 1u);
  EXPECT_EQ(match.events[0][0], 149);
  EXPECT_EQ(player->Run(0), 0);
  EXPECT_EQ(match.cuts, std::vector<std::string>{"Replay Low Side"});
  // The first frame of op 3 already played half a frame from 260.
  EXPECT_FLOAT_EQ(REPLAY_getStartTime(), 260.5f);
  EXPECT_EQ(player->TargetMode(), 2);
  float target[3];
  player->GetTarget(target);
  const ReplaySample* s = REPLAY_sample();
  EXPECT_FLOAT_EQ(target[0], s->homePositions[6][0]);  // player id 7 of side 0: slot 6
  int32_t frames = 1;
  while (player->Run(0) == 0 && frames < 1000) ++frames;
  // (380 - 260) / 0.5 frames to pass 380.
  EXPECT_NEAR(frames, 240, 2);
  EXPECT_GT(REPLAY_getStartTime(), 380.0f);
  ASSERT_EQ(match.events.size(), 2u);
  EXPECT_EQ(match.events[1], (std::vector<int32_t>{172, 4, 250}));
  player->Stop();
  EXPECT_FALSE(REPLAY_isPlaying());
  EXPECT_EQ(match.events.back()[0], 150);
}

TEST_F(Choreography, ThePauseMenuHoldsAPlayingSequenceUntilItCloses) {
  // Back to 40 frames before the kick, then play on to 20 past the goal.
  Load({Sequence(5, 0, {{bit(0), kAnywhere}},
                 {{1, static_cast<int32_t>(bit(9)), 40}, {3, static_cast<int32_t>(bit(0)), 20}, {0, 0, 0}})});
  // Over live play no menu touches the camera.
  player->OnMenu(true, 0);
  player->OnMenu(false, 0);
  EXPECT_TRUE(match.situations.empty());
  ASSERT_TRUE(player->Prepare(false));
  player->Start(false);
  ASSERT_EQ(player->Run(0), 0);
  const float before = REPLAY_getStartTime();
  ASSERT_LT(before, 300.0f);
  // A period menu: the highlights play behind it, nothing is held.
  player->OnMenu(true, 5);
  EXPECT_FALSE(player->IsSuspended());
  // The pause menu: a transition, the camera's own situation, and the sequence stands still.
  player->OnMenu(true, 0);
  EXPECT_TRUE(player->IsSuspended());
  EXPECT_EQ(match.transitions, std::vector<int32_t>{4});
  EXPECT_EQ(match.situations, std::vector<int32_t>{0});
  EXPECT_EQ(player->Run(0), 0);
  EXPECT_FLOAT_EQ(REPLAY_getStartTime(), before);
  // Closed: the replay's camera again, and play goes on.
  player->OnMenu(false, 0);
  EXPECT_FALSE(player->IsSuspended());
  EXPECT_EQ(match.transitions, (std::vector<int32_t>{4, 4}));
  EXPECT_EQ(match.situations, (std::vector<int32_t>{0, 26}));
  player->Run(0);
  EXPECT_GT(REPLAY_getStartTime(), before);
}

TEST_F(Choreography, ASearchThatFindsNoEntryEndsTheSequenceNextFrame) {
  Load({Sequence(5, 0, {{bit(0), kAnywhere}}, {{1, static_cast<int32_t>(bit(3)), 10}, {5, 0, 0}})});
  ASSERT_TRUE(player->Prepare(false));
  player->Start(false);
  EXPECT_EQ(player->Run(0), 0);
  EXPECT_EQ(player->Run(0), 1);
}

TEST_F(Choreography, ARampReachesItsRateAndPlayOutStopsAtTheEnd) {
  Load({Sequence(5, 0, {{bit(0), kAnywhere}}, {{1, 0, 100}, {8, 65536, 0}, {9, 4 * 65536, 20}, {5, 0, 0}})});
  ASSERT_TRUE(player->Prepare(false));
  player->Start(false);
  int32_t frames = 0;
  while (player->Run(0) == 0 && frames < 1000) ++frames;
  EXPECT_FLOAT_EQ(player->Rate(), 4.0f);
  EXPECT_FLOAT_EQ(REPLAY_getStartTime(), 400.0f);
  EXPECT_LT(frames, 60);
}

TEST_F(Choreography, TheTargetFollowsTheBallOutOfPlayAndThePlayersWithTheirHeights) {
  Load({Sequence(5, 0, {{bit(0), kAnywhere}}, {{1, static_cast<int32_t>(bit(0)), 0}, {7, 1, 0}, {5, 0, 0}})});
  ASSERT_TRUE(player->Prepare(false));
  player->Start(false);
  player->Run(0);
  float t[3];
  player->GetTarget(t);
  const ReplaySample* s = REPLAY_sample();
  EXPECT_FLOAT_EQ(t[0], s->ballPosition[0]);
  // The scripted ball stays on the pitch; with a narrow pitch it is out, and the target stays on the
  // out-of-play point from then on.
  struct Narrow : Incident {
    void PitchHalfExtents(float* w, float* l) override { *w = *l = 0.0f; }
  } narrow;
  narrow.log = match.log;
  REPLAY_setHost(&narrow);
  player->GetTarget(t);
  EXPECT_FLOAT_EQ(t[0], 1700.0f);
  REPLAY_setHost(&match);
  player->GetTarget(t);
  EXPECT_FLOAT_EQ(t[0], 1700.0f);
}

TEST_F(Choreography, AStoredLogWhoseLinksDoNotHoldTogetherCountsAsEmpty) {
  Load({Sequence(7, 0, {{bit(0), kAnywhere}}, {{5, 0, 0}})});
  match.kind = 5;
  REPLAY_clearHighlights();
  struct Described : Incident {
    bool DescribeHighlight(int32_t, HighlightRecord* r) override {
      std::memcpy(static_cast<void*>(r->events), &log, sizeof log);
      r->kind = 5;
      return true;
    }
  } described;
  described.log = match.log;
  REPLAY_setHost(&described);
  ASSERT_TRUE(REPLAY_storeHighlight(100, 80, 0));
  ASSERT_TRUE(player->Prepare(true));
  // The same clip with its chain broken (and with a count beyond the entries) chooses nothing.
  HighlightRecord* clip = const_cast<HighlightRecord*>(REPLAY_getHighlight(-1));
  MatchEventLog broken = described.log;
  broken.entries[broken.oldest].newer = 57;
  std::memcpy(static_cast<void*>(clip->events), &broken, sizeof broken);
  player->ResetCursor();
  EXPECT_FALSE(player->Prepare(true));
  broken = described.log;
  broken.count = 21;
  std::memcpy(static_cast<void*>(clip->events), &broken, sizeof broken);
  player->ResetCursor();
  EXPECT_FALSE(player->Prepare(true));
  REPLAY_setHost(&match);
}

}  // namespace
