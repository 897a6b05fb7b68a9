#include "match/determinism/state_hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "match/ball/ball.h"
#include "match/players/controllers.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "match/rules/rules.h"
#include "match/analysis/stats.h"

namespace {

struct Range {
  size_t offset, size;
};

// Flips one bit in every byte of a record in turn: a byte of a field must change the hash, a padding
// byte (as the compiler lays the record out) must not. skip lists fields the hash reads through (a
// pointer it follows), which a flipped bit would send anywhere, and caches it leaves out on purpose.
// The compiler's own padding map comes from __builtin_clear_padding, which g++ has and clang 14 does not
// (both lay records out alike, so the check made by one holds for the other).
#if defined(__has_builtin)
#if __has_builtin(__builtin_clear_padding)
#define ZEVO_HAS_CLEAR_PADDING 1
#endif
#endif

template <typename T, typename Hash>
void expectEveryFieldCounts(const T& base, Hash hash, const char* what, std::vector<Range> skip = {}) {
  auto padding = std::make_unique<T>();
  std::memset(static_cast<void*>(padding.get()), 0xFF, sizeof(T));
#ifdef ZEVO_HAS_CLEAR_PADDING
  __builtin_clear_padding(padding.get());
#endif
  const unsigned char* pad = reinterpret_cast<const unsigned char*>(padding.get());

  auto copy = std::make_unique<T>();
  std::memcpy(static_cast<void*>(copy.get()), &base, sizeof(T));
  const uint64_t reference = hash(*copy);
  size_t fieldBytes = 0, paddingBytes = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    bool skipped = false;
    for (const Range& r : skip) skipped = skipped || (i >= r.offset && i < r.offset + r.size);
    if (skipped) continue;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(copy.get());
    bytes[i] ^= 0x01;
    const uint64_t flipped = hash(*copy);
    bytes[i] ^= 0x01;
    if (pad[i] == 0) {
      ++paddingBytes;
      EXPECT_EQ(reference, flipped) << what << ": padding byte " << i << " counted";
    } else {
      ++fieldBytes;
      EXPECT_NE(reference, flipped) << what << ": byte " << i << " of a field is not hashed";
    }
  }
  EXPECT_GT(fieldBytes, 0u) << what;
}

template <typename T, typename Fn>
auto hashWith(Fn fn) {
  return [fn](const T& value) {
    StateHasher h;
    fn(h, value);
    return h.Value();
  };
}

#define FIELD(T, f) Range{offsetof(T, f), sizeof(T::f)}


TEST(StateHash, EveryFieldOfEachPartCountsAndPaddingDoesNot) {
#ifndef ZEVO_HAS_CLEAR_PADDING
  GTEST_SKIP() << "this compiler cannot tell the padding bytes of a record (__builtin_clear_padding)";
#endif
  auto engine = std::make_unique<AiEngineState>();
  expectEveryFieldCounts(*engine, hashWith<AiEngineState>(HASH_engine), "engine");

  auto body = std::make_unique<PlayerBody>();
  expectEveryFieldCounts(*body, hashWith<PlayerBody>(HASH_body), "body");

  auto player = std::make_unique<AiPlayer>();
  std::memset(static_cast<void*>(player.get()), 0, sizeof(AiPlayer));
  // The heading to the ball kept with its offsets is a cache of a function of the state, not state.
  expectEveryFieldCounts(*player, hashWith<AiPlayer>(HASH_player), "player",
                         {FIELD(AiPlayer, actor), FIELD(AiPlayer, ballHeadingKey), FIELD(AiPlayer, ballHeading)});

  auto team = std::make_unique<AiTeam>();
  expectEveryFieldCounts(*team, hashWith<AiTeam>(HASH_team), "team", {FIELD(AiTeam, sideCell)});

  auto controller = std::make_unique<HumanController>();
  expectEveryFieldCounts(*controller, hashWith<HumanController>(HASH_controller), "controller");

  auto rules = std::make_unique<RulesState>();
  expectEveryFieldCounts(*rules, hashWith<RulesState>(HASH_rules), "rules");
}

// The ball and the statistics hold arrays of records, whose padding the compiler's padding query does
// not place right; their fields are checked one by one instead.
TEST(StateHash, TheBallsRingAndTheStatisticsListsCount) {
  auto ball = std::make_unique<BallSim>();
  const auto ballHash = hashWith<BallSim>(HASH_ball);
  const uint64_t ballBefore = ballHash(*ball);
  struct BallChange {
    const char* what;
    void (*apply)(BallSim&);
  };
  const BallChange ballChanges[] = {
      {"first ring entry", [](BallSim& b) { b.ring.entries[0].y = 1.0f; }},
      {"last ring entry flags", [](BallSim& b) { b.ring.entries[BALL_RING_SIZE - 1].flags = 4; }},
      {"ring head", [](BallSim& b) { b.ring.startSlot = 3; }},
      {"ring's last slot", [](BallSim& b) { b.ring.lastSlot = 3; }},
      {"entries ahead", [](BallSim& b) { b.ring.aheadCount = 1; }},
      {"ring position", [](BallSim& b) { b.ring.pos.z = 2.0f; }},
      {"ring's apex ticks", [](BallSim& b) { b.ring.apexTicks[19] = 1; }},
      {"ring at rest", [](BallSim& b) { b.ring.atRest = 1; }},
      {"live position", [](BallSim& b) { b.livePos.x = 1.0f; }},
      {"orientation", [](BallSim& b) { b.orientation.w = 1.0f; }},
      {"holder", [](BallSim& b) { b.holder = TEAM_getPlayer(0, 0); }},
      {"possession", [](BallSim& b) { b.teamInPossession = 1; }},
      {"flags", [](BallSim& b) { b.ballFlags = 0x20; }},
      {"animation hook", [](BallSim& b) { b.animationHook = 1; }},
  };
  for (const BallChange& c : ballChanges) {
    auto changed = std::make_unique<BallSim>();
    c.apply(*changed);
    EXPECT_NE(ballBefore, ballHash(*changed)) << c.what;
  }

  const auto statsHash = hashWith<MatchStats>(HASH_stats);
  struct StatsChange {
    const char* what;
    void (*apply)(MatchStats&);
    bool counts;  // false: an entry past the list's count, which is left over from earlier
  };
  const StatsChange statsChanges[] = {
      {"goal scorer", [](MatchStats& s) { s.goalCount = 1; s.goals[0].scorerId = 7; }, true},
      {"goal clock", [](MatchStats& s) { s.goalCount = 1; s.goals[0].clock = 7; }, true},
      {"shot position", [](MatchStats& s) { s.shotCount = STATS_SHOTS_MAX; s.shots[119].position.z = 1.0f; }, true},
      {"tackle", [](MatchStats& s) { s.tackleCount = 1; s.tackles[0].bits = 1; }, true},
      {"booking", [](MatchStats& s) { s.bookingCount = 1; s.bookings[0].minute = 3; }, true},
      {"injury", [](MatchStats& s) { s.injuryCount = 1; s.injuries[0].severity = 3; }, true},
      {"touch", [](MatchStats& s) { s.touchCount = 1; s.touches[0].player = TEAM_getPlayer(1, 2); }, true},
      {"shot in flight", [](MatchStats& s) { s.shotInFlight = TEAM_getPlayer(0, 9); }, true},
      {"substitution", [](MatchStats& s) { s.subCount = 1; s.subs[0].playerOn = 3; }, true},
      {"zone totals", [](MatchStats& s) { s.zoneTotals[0] = 3; }, true},
      {"unused goal entry", [](MatchStats& s) { s.goals[1].scorerId = 7; }, false},
      {"unused substitution", [](MatchStats& s) { s.subs[0].playerOn = 3; }, false},
  };
  for (const StatsChange& c : statsChanges) {
    auto reference = std::make_unique<MatchStats>();
    auto changed = std::make_unique<MatchStats>();
    c.apply(*changed);
    // The reference has the same counts, so that only the changed entry differs.
    reference->goalCount = changed->goalCount;
    reference->shotCount = changed->shotCount;
    reference->tackleCount = changed->tackleCount;
    reference->bookingCount = changed->bookingCount;
    reference->injuryCount = changed->injuryCount;
    reference->touchCount = changed->touchCount;
    reference->subCount = changed->subCount;
    if (c.counts)
      EXPECT_NE(statsHash(*reference), statsHash(*changed)) << c.what;
    else
      EXPECT_EQ(statsHash(*reference), statsHash(*changed)) << c.what;
  }
}

TEST(StateHash, PointersCountAsWhatTheyPointAtNotAsAddresses) {
  AiEngineState a{}, b{};
  a.restartTaker = TEAM_getPlayer(1, 4);
  b.restartTaker = TEAM_getPlayer(1, 4);
  EXPECT_EQ(hashWith<AiEngineState>(HASH_engine)(a), hashWith<AiEngineState>(HASH_engine)(b));
  b.restartTaker = TEAM_getPlayer(1, 5);
  EXPECT_NE(hashWith<AiEngineState>(HASH_engine)(a), hashWith<AiEngineState>(HASH_engine)(b));
  // A stale copy of a player elsewhere is not that player.
  auto copy = std::make_unique<AiPlayer>();
  b.restartTaker = copy.get();
  EXPECT_NE(hashWith<AiEngineState>(HASH_engine)(a), hashWith<AiEngineState>(HASH_engine)(b));
  b.restartTaker = nullptr;
  EXPECT_NE(hashWith<AiEngineState>(HASH_engine)(a), hashWith<AiEngineState>(HASH_engine)(b));

  StateHasher c1, c2;
  c1.Controller(CONTROLLER_get(3));
  c2.Controller(CONTROLLER_get(3));
  EXPECT_EQ(c1.Value(), c2.Value());
  c2.Controller(CONTROLLER_get(4));
  c1.Controller(CONTROLLER_get(3));
  EXPECT_NE(c1.Value(), c2.Value());
}

TEST(StateHash, FeedsLittleEndianFnv1a) {
  // FNV-1a of the bytes 'a' and of "foobar", the algorithm's published values.
  StateHasher a;
  a.Byte('a');
  EXPECT_EQ(0xaf63dc4c8601ec8cull, a.Value());
  StateHasher foobar;
  foobar.Bytes("foobar", 6);
  EXPECT_EQ(0x85944171f73967e8ull, foobar.Value());
  // A word is its bytes, lowest first.
  StateHasher word, bytes;
  word.U32(0x04030201u);
  const uint8_t order[4] = {1, 2, 3, 4};
  bytes.Bytes(order, 4);
  EXPECT_EQ(bytes.Value(), word.Value());
  // Floats by their bits: zero and minus zero differ.
  StateHasher zero, minusZero;
  zero.F32(0.0f);
  minusZero.F32(-0.0f);
  EXPECT_NE(zero.Value(), minusZero.Value());
}

// The whole state: unchanged, it hashes the same; a change in any of the parts it gathers shows.
TEST(StateHash, TheWholeStateFollowsEachOfItsParts) {
  SIMRAND_seed(11);
  SIMRAND_clearLast();
  MATCHEVENT_clearAll();
  const uint64_t before = MATCH_hashState();
  EXPECT_EQ(before, MATCH_hashState());
  struct Change {
    const char* what;
    void (*apply)();
    void (*undo)();
  };
  static SimRandState savedRandom;
  static float savedStamina;
  const Change changes[] = {
      {"random draw", [] { savedRandom = SIMRAND_getState(); SIMRAND_get(); },
       [] { SIMRAND_setState(savedRandom); SIMRAND_clearLast(); }},
      {"periodic value", [] { ++g_simRandPeriodic[5].value; }, [] { --g_simRandPeriodic[5].value; }},
      {"period table", [] { ++g_matchPeriods[6].length; }, [] { --g_matchPeriods[6].length; }},
      {"engine clock", [] { ++g_aiEngine.clock.secondTicks; }, [] { --g_aiEngine.clock.secondTicks; }},
      // Put back as it was: adding and taking away 1 need not give the same float again.
      {"player stamina", [] { savedStamina = TEAM_getPlayer(1, 10)->stamina; TEAM_getPlayer(1, 10)->stamina += 1.0f; },
       [] { TEAM_getPlayer(1, 10)->stamina = savedStamina; }},
      {"player sprint distance",
       [] {
         savedStamina = TEAM_getPlayer(0, 3)->sprintDistance;
         TEAM_getPlayer(0, 3)->sprintDistance += 8.0f;
       },
       [] { TEAM_getPlayer(0, 3)->sprintDistance = savedStamina; }},
      {"team", [] { ++TEAM_get(1)->possessionTicks; }, [] { --TEAM_get(1)->possessionTicks; }},
      {"controller", [] { ++CONTROLLER_get(24)->switchTick; }, [] { --CONTROLLER_get(24)->switchTick; }},
      {"ball ring head", [] { ++g_ballSim.ring.startSlot; }, [] { --g_ballSim.ring.startSlot; }},
      {"play phase", [] { ++g_playPhase.chainCount; }, [] { --g_playPhase.chainCount; }},
      {"rules", [] { ++g_rules.refereeClockTicks; }, [] { --g_rules.refereeClockTicks; }},
      {"statistics", [] { ++g_matchStats.zoneTotals[1]; }, [] { --g_matchStats.zoneTotals[1]; }},
  };
  for (const Change& c : changes) {
    c.apply();
    EXPECT_NE(before, MATCH_hashState()) << c.what;
    c.undo();
    EXPECT_EQ(before, MATCH_hashState()) << c.what;
  }
  // An event that nobody hears still counts.
  MATCHEVENT_fire(MEV_PERIOD_ENDING, nullptr);
  EXPECT_NE(before, MATCH_hashState());
  MATCHEVENT_clearAll();
  EXPECT_EQ(before, MATCH_hashState());
}

}  // namespace
