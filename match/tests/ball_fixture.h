// A ball on a 3600 x 5600 pitch with a full set of physics tunables, a fixed random seed, and a record
// of the match events the ball fires.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/determinism/random.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "match/tests/match_fixture.h"
#include "testkit/collision_writer.h"

namespace balltest {

struct FiredEvent {
  int32_t id;
  uint8_t payload[MATCHEVENT_MAXPAYLOAD];
};

inline std::vector<FiredEvent>& Fired() {
  static std::vector<FiredEvent> events;
  return events;
}

inline int CountFired(int32_t id) {
  int n = 0;
  for (const FiredEvent& e : Fired()) n += e.id == id;
  return n;
}

inline const FiredEvent* LastFired(int32_t id) {
  for (auto it = Fired().rbegin(); it != Fired().rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

template <typename T>
T At(const FiredEvent& e, size_t offset) {
  T v;
  std::memcpy(&v, e.payload + offset, sizeof v);
  return v;
}

// The ball's events with the sizes of their payload records; the record keeps what the bus copied.
inline void RecordBallEvents() {
  static const struct {
    MatchEventId id;
    int32_t size;
  } ids[] = {{MEV_BALL_GAINED, MATCHEVENT_RECORD_SIZE},
             {MEV_BALL_RELEASED, MATCHEVENT_RECORD_SIZE},
             {MEV_BALL_LEFT_HOLDER, 28},
             {MEV_BALL_OUT_OF_PLAY, MATCHEVENT_RECORD_SIZE},
             {MEV_BALL_HIT_POST, sizeof(BallHitPayload)},
             {MEV_BALL_HIT_BAR, sizeof(BallHitPayload)},
             {MEV_BALL_NET_CONTACT, 0},
             {MEV_BALL_BOUNCE_SOUND, MATCHEVENT_RECORD_SIZE},
             {MEV_NET_IMPACT, sizeof(NetImpactPayload)},
             {MEV_BALL_HIT_NET, sizeof(BallHitPayload)},
             {MEV_BALL_BOUNCE, sizeof(BallBouncePayload)},
             {MEV_POSSESSION_CHANGED, MATCHEVENT_RECORD_SIZE},
             {MEV_ATTACKING_POSSESSION, MATCHEVENT_RECORD_SIZE},
             {MEV_ATTACKING_POSSESSION_SIDE0, 0},
             {MEV_ATTACKING_POSSESSION_SIDE1, 0}};
  for (const auto& id : ids) {
    MATCHEVENT_register(id.id, id.size, [](int32_t which, void* payload) {
      FiredEvent e{which, {}};
      if (payload) std::memcpy(e.payload, payload, static_cast<size_t>(g_matchEventBus.slots[which].payloadSize));
      Fired().push_back(e);
    });
  }
}

// A full set of ball physics tunables for one test.
inline void SetBallTunables(matchtest::ScopedTunables& tunables) {
  const std::pair<const char*, float> floats[] = {
    {"BALL_GRAVITY", -0.2f},
    {"BALL_AIR_RESISTANCE_XZ", 0.005f},
    {"BALL_AIR_RESISTANCE_Y", 0.004f},
    {"BUMPY_GROUND_MAX_VEL_UP", 0.5f},
    {"BUMPY_GROUND_MIN_XZ_VEL", 2.0f},
    {"BALL_BOUNCE_COEFF_XZ", 0.8f},
    {"BALL_ROLLING_COEFF", 0.985f},
    {"BALL_BOUNCE_DAMPING", 4.0f},
    {"BALL_L_BOUNCE_DAMPING", 0.5f},
    {"BALL_NL_BOUNCE_DAMPING_SPEED", 3.0f},
    {"RAIN_BALL_BOUNCE_COEFF_XZ", 0.9f},
    {"RAIN_BALL_ROLLING_COEFF", 0.99f},
    {"RAIN_BALL_BOUNCE_DAMPING", 5.0f},
    {"RAIN_BALL_L_BOUNCE_DAMPING", 0.4f},
    {"RAIN_BALL_NL_BOUNCE_DAMPING_SPEED", 2.5f},
    {"BALL_ROTATION_BLENDRATE_WITH_GROUND", 0.3f},
    {"BALL_ROTATION_BACKSPIN_ADDITION_ON_MIN_KICK", 0.01f},
    {"SHOT_BEST_CONTACT_RANGE_RATE", 0.1f},
    {"PRETTY_PASS_INC_Y_VELOCITY", 0.25f},
    {"PRETTY_PASS_MAX_Y_VELOCITY", 10.0f},
  };
  for (const auto& kv : floats) tunables.SetFloat(kv.first, kv.second);
}

// The match's two teams of eleven from plain sheets (player ids 100 * (side + 1) + i, sheet slots
// 0..10, height 178), team 0 defending -z; each player's goalkeeper is his team's player 0.
inline void MakeTeams() {
  for (int side = 0; side < 2; ++side) {
    TeamSheet* sheet = TEAMSHEET_get(side);
    for (TeamSheetPlayer& e : sheet->players) e = TeamSheetPlayer();
    for (int32_t& counter : sheet->stats) counter = 0;
    sheet->playerCount = 11;
    for (int i = 0; i < 11; ++i) {
      sheet->players[i].playerId = 100 * (side + 1) + i;
      sheet->players[i].slot = i;
      sheet->players[i].height = 178;
    }
  }
  ASSERT_TRUE(AI_createTeams());
  for (int side = 0; side < 2; ++side) {
    TEAM_setupFromSheet(side, 11);
    TEAM_setSide(side, side);
  }
}

inline void PlacePlayer(AiPlayer* p, Vec3 at) { p->actor->position = at; }

// The stadium: a board 10 deep and 60 high standing 200 beyond the +x touch line.
inline void LoadSideBoard() {
  const std::vector<uint8_t> image =
      testkit::writeCollisionFile({testkit::collisionBox({2000, 0, -3000}, {2010, 60, 3000})});
  ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size()));
}

class BallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBallTunables(tunables_);
    ASSERT_TRUE(FIELD_init(3600.0f, 5600.0f, 999, 999));
    g_aiEngine = AiEngineState{};
    g_aiEngine.gameState = AI_GS_IN_PLAY;
    g_aiEngine.possessionTeam = 2;
    g_aiEngine.teamSide[1] = 1;
    g_ballSim = BallSim{};
    SIMRAND_seed(12345);
    MATCHEVENT_clearAll();
    Fired().clear();
    RecordBallEvents();
    ASSERT_TRUE(BALL_calculateTables());
    const Vec3 centre = {0, 0, 0};
    BALL_placeAt(&centre, false);
  }
  void TearDown() override {
    MATCHEVENT_clearAll();
    FIELD_freeCollision();
    g_ballSim = BallSim{};  // its holder and toucher were this test's players
  }


 public:
  // Places the ball and kicks it.
  static void Kick(Vec3 from, Vec3 v, float spinSide = 0.0f, float spinBack = 0.0f) {
    BALL_placeAt(&from, false);
    BALL_startFlight(&g_ballSim.ring, v.x, v.y, v.z, spinSide, spinBack, -1, BALL_NO_HEADING);
  }
  static void Ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ++g_aiEngine.matchTick;
      BALL_update(1);
    }
  }


 protected:
  matchtest::ScopedTunables tunables_{};
};

}  // namespace balltest
