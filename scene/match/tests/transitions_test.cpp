// The screen transitions on a clock of the test's: the fades' values at wall-clock frames whatever the
// tick rate, the hold and its limit, the short durations, the refused types, the home zone's movie, the
// slow machine, the movie kinds' duration and linked fade, and the event each start fires.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "match/core/event_bus.h"
#include "match/core/match_events.h"
#include "scene/core/sgr.h"
#include "scene/core/tests/fixture.h"
#include "scene/match/render_data.h"
#include "scene/match/transitions.h"

namespace transitions_test {

int32_t g_ticks = 0;
int g_rate = 100;
bool g_slow = false;
bool g_overlay = false;
std::vector<std::string> g_movies;
std::vector<std::pair<int32_t, int32_t>> g_events;

class TransitionTest : public testing::Test {
 protected:
  void SetUp() override {
    g_ticks = 0;
    g_rate = 100;
    g_slow = g_overlay = false;
    g_movies.clear();
    g_events.clear();
    TransitionClock clock;
    clock.ticks = [] { return g_ticks; };
    clock.ticksPerSecond = [] { return g_rate; };
    TRANSITION_setClock(&clock);
    TransitionLinks links;
    links.slowMachine = [] { return g_slow; };
    links.overlayInput = [] { return g_overlay; };
    // The sample holds none of the six movies: every load fails.
    links.loadMovie = [](const char* name) {
      g_movies.push_back(name);
      return false;
    };
    TRANSITION_setLinks(&links);
    MATCHEVENT_clearAll();
    MATCHEVENT_register(MEV_SCREEN_TRANSITION, 8, [](int32_t, void* payload) {
      const int32_t* p = static_cast<const int32_t*>(payload);
      g_events.push_back({p[0], p[1]});
    });
    g_matchRenderData.homeZone = 0;
    TRANSITION_initTable();
    SGR_setFade(0.0f);
  }
  void TearDown() override {
    TRANSITION_end();
    TRANSITION_setClock(nullptr);
    TRANSITION_setLinks(nullptr);
    MATCHEVENT_clearAll();
    SGR_setFade(0.0f);
  }
  // Moves the clock to the first tick of 60ths-of-a-second frame f since `start` and draws.
  static void drawAtFrame(int32_t start, int32_t frame) {
    g_ticks = start + static_cast<int32_t>((static_cast<int64_t>(frame) * g_rate + 59) / 60);
    TRANSITION_update(false);
  }
};

// A 40-frame fade to black shows -20/39 a third of a second after its start, whether the timer ticks 60,
// 100 or 1000 times a second and however many frames were drawn before.
TEST_F(TransitionTest, AFadeToBlackFollowsTheWallClock) {
  for (int rate : {60, 100, 1000}) {
    for (int drawnBefore : {0, 7}) {
      g_rate = rate;
      g_ticks = 5000;
      TRANSITION_start(2, 40, false);
      for (int f = 0; f < drawnBefore; ++f) drawAtFrame(5000, f * 2);
      drawAtFrame(5000, 20);
      EXPECT_EQ(TRANSITION_getFrame(), 20) << rate;
      EXPECT_FLOAT_EQ(SGR_getFade(), -20.0f / 39.0f) << rate << " " << drawnBefore;
    }
  }
  // Past the duration, not held: ended, the fade taken away.
  drawAtFrame(5000, 40);
  EXPECT_TRUE(TRANSITION_isIdle());
  EXPECT_EQ(SGR_getFade(), 0.0f);
  EXPECT_EQ(TRANSITION_getDuration(), -1);
}

// A held 30-frame fade to black stays black from frame 29 to frame 279 and then ends by itself.
TEST_F(TransitionTest, AHeldFadeStaysBlackForAtMostTheHoldLimit) {
  g_ticks = 100;
  TRANSITION_start(2, 30, true);
  for (int32_t f : {29, 30, 150, 279}) {
    drawAtFrame(100, f);
    EXPECT_EQ(SGR_getFade(), -1.0f) << f;
    EXPECT_FALSE(TRANSITION_isIdle()) << f;
  }
  drawAtFrame(100, 280);
  EXPECT_TRUE(TRANSITION_isIdle());
  EXPECT_EQ(SGR_getFade(), 0.0f);
}

// A timer that wrapped round between the start and the frame still counts forwards.
TEST_F(TransitionTest, FramesCountAcrossTheTimerWrapping) {
  g_ticks = INT32_MAX - 10;
  TRANSITION_start(6, 60, false);
  g_ticks = INT32_MIN + 39;  // 50 ticks later
  TRANSITION_update(false);
  EXPECT_EQ(TRANSITION_getFrame(), 30);
  EXPECT_FLOAT_EQ(SGR_getFade(), 30.0f / 59.0f);
}

// A duration of 1 has no span to divide: each fade shows its final value at once and ends at frame 1;
// a duration of 0 ends at the first update.
TEST_F(TransitionTest, ShortDurationsEndAtOnceAtTheirFinalValue) {
  struct Case {
    int32_t type;
    float finalFade;
  } cases[] = {{1, 0.0f}, {2, -1.0f}, {5, 0.0f}, {6, 1.0f}, {7, -1.0f}};
  for (const Case& c : cases) {
    g_ticks = 0;
    TRANSITION_start(c.type, 1, false);
    drawAtFrame(0, 0);
    EXPECT_FALSE(std::isnan(SGR_getFade())) << c.type;
    EXPECT_EQ(SGR_getFade(), c.finalFade) << c.type;
    drawAtFrame(0, 1);
    EXPECT_TRUE(TRANSITION_isIdle()) << c.type;
    EXPECT_EQ(SGR_getFade(), 0.0f) << c.type;
  }
  TRANSITION_start(1, 0, false);
  EXPECT_EQ(SGR_getFade(), -1.0f);  // a fade from black starts black
  TRANSITION_update(false);
  EXPECT_TRUE(TRANSITION_isIdle());
  EXPECT_EQ(SGR_getFade(), 0.0f);
}

// A type outside 0..19 has no object: refused, the running transition left alone and no event fired.
TEST_F(TransitionTest, ATypeOutsideTheTableIsRefused) {
  TRANSITION_start(2, 40, false);
  const ScreenTransition* running = TRANSITION_current();
  ASSERT_EQ(g_events.size(), 1u);
  for (int32_t type : {-1, 20, 1000}) {
    TRANSITION_start(type, 30, false);
    EXPECT_EQ(TRANSITION_current(), running) << type;
  }
  EXPECT_EQ(g_events.size(), 1u);
  EXPECT_EQ(TRANSITION_object(-1), nullptr);
  EXPECT_EQ(TRANSITION_object(20), nullptr);
}

// Types 8 and 14 pick their movie by the home team's zone (a zone outside 1..6 picks as zone 0); on a slow
// machine types 4 and 8..19 run as type 0 while type 3 still cross-fades. The event carries the type run.
TEST_F(TransitionTest, TheZoneAndTheMachinePickTheTypeRun) {
  struct Case {
    int32_t type, zone;
    bool slow;
    int32_t run;
    const char* movie;  // "" for no movie
    int32_t linked;     // the type whose object draws under the movie, -1 for none
  } cases[] = {
      {8, 3, false, 10, "betrans/tran03", 3},  {14, 3, false, 16, "betrans/tran03", 1},
      {8, 1, false, 8, "betrans/tran01", 3},   {14, 6, false, 19, "betrans/tran06", 1},
      {8, 0, false, 7, "", -1},                {14, 0, false, 13, "betrans/tran06", 3},
      {8, 7, false, 7, "", -1},                {14, -2, false, 13, "betrans/tran06", 3},
      {9, 5, false, 9, "betrans/tran02", 3},   {4, 0, true, 0, "", -1},
      {8, 3, true, 0, "", -1},                 {19, 3, true, 0, "", -1},
      {3, 0, true, 3, "", -1},                 {2, 0, true, 2, "", -1},
  };
  for (const Case& c : cases) {
    g_matchRenderData.homeZone = c.zone;
    g_slow = c.slow;
    g_events.clear();
    g_movies.clear();
    TRANSITION_start(c.type, 45, false);
    const std::string at = std::to_string(c.type) + " zone " + std::to_string(c.zone) + (c.slow ? " slow" : "");
    EXPECT_EQ(TRANSITION_current(), TRANSITION_object(c.run)) << at;
    EXPECT_STREQ(TRANSITION_current()->MovieName(), c.movie) << at;
    EXPECT_EQ(TRANSITION_current()->Linked(), c.linked < 0 ? nullptr : TRANSITION_object(c.linked)) << at;
    ASSERT_EQ(g_events.size(), 1u) << at;
    EXPECT_EQ(g_events[0].first, c.run) << at;
    EXPECT_EQ(g_events[0].second, 45) << at;
    EXPECT_EQ(g_movies, *c.movie ? std::vector<std::string>{c.movie} : std::vector<std::string>{}) << at;
  }
  // Rows 3 and 4 name one object.
  EXPECT_EQ(TRANSITION_object(3), TRANSITION_object(4));
}

// Every movie type runs 100 frames whatever its caller asked; a movie that cannot load leaves its linked
// fade from black, which goes on past its own 50 frames towards white until the movie's end takes the fade
// away. With the front end's movie over the match no movie is asked for.
TEST_F(TransitionTest, AMovieTypeRunsItsLinkedFadeForAHundredFrames) {
  for (int32_t type = 8; type < 20; ++type) {
    g_matchRenderData.homeZone = type % 6 + 1;
    TRANSITION_start(type, 7, true);
    EXPECT_EQ(TRANSITION_getDuration(), TRANSITION_MOVIE_FRAMES) << type;
  }
  g_matchRenderData.homeZone = 2;
  g_overlay = true;
  g_movies.clear();
  g_ticks = 0;
  TRANSITION_start(14, 30, true);
  EXPECT_TRUE(g_movies.empty());
  EXPECT_EQ(SGR_getFade(), -1.0f);
  drawAtFrame(0, 49);
  EXPECT_FLOAT_EQ(SGR_getFade(), 0.0f);
  drawAtFrame(0, 98);
  EXPECT_EQ(SGR_getFade(), 1.0f);
  drawAtFrame(0, 100);
  EXPECT_TRUE(TRANSITION_isIdle());
  EXPECT_EQ(SGR_getFade(), 0.0f);
}

// Starting a transition ends the running one first: the black of a fade to black goes at once.
TEST_F(TransitionTest, StartingEndsTheRunningTransition) {
  g_ticks = 0;
  TRANSITION_start(2, 40, true);
  drawAtFrame(0, 39);
  EXPECT_EQ(SGR_getFade(), -1.0f);
  TRANSITION_start(0, 30, false);
  EXPECT_EQ(SGR_getFade(), 0.0f);
  EXPECT_EQ(TRANSITION_getDuration(), 30);
  TRANSITION_releaseAll();
  EXPECT_EQ(SGR_getFade(), 0.0f);
}

// The grab cross-fade on the recording device: nothing while the grab of its start is not taken yet, then
// one strip over the screen each frame until it ends.
class GrabFadeTest : public SceneTest {
 protected:
  void TearDown() override {
    TRANSITION_end();
    TRANSITION_setClock(nullptr);
    SGR_releaseScreenGrab();
    SceneTest::TearDown();
  }
};

TEST_F(GrabFadeTest, TheCrossFadeDrawsOnceTheGrabIsTaken) {
  Start();
  g_ticks = 0;
  g_rate = 60;
  TransitionClock clock;
  clock.ticks = [] { return g_ticks; };
  clock.ticksPerSecond = [] { return g_rate; };
  TRANSITION_setClock(&clock);
  TRANSITION_initTable();
  TRANSITION_start(3, 45, false);
  size_t mark = script.Mark();
  TRANSITION_update(false);  // no frame has begun: the grab is not taken
  EXPECT_EQ(script.Count(host::gfx::Op::DrawPrimitiveUP, mark), 0u);
  SGR_beginFrame(true);
  ASSERT_TRUE(SGR_isScreenGrabReady());
  for (int32_t f : {0, 20, 44}) {
    g_ticks = f;
    mark = script.Mark();
    TRANSITION_update(false);
    EXPECT_EQ(script.Count(host::gfx::Op::DrawPrimitiveUP, mark), 1u) << f;
  }
  g_ticks = 45;
  mark = script.Mark();
  TRANSITION_update(false);
  EXPECT_EQ(script.Count(host::gfx::Op::DrawPrimitiveUP, mark), 0u);
  EXPECT_TRUE(TRANSITION_isIdle());
  EXPECT_EQ(SGR_getProjectionMode(), 2);  // back in 3-D
  SGR_endFrame();
}

}  // namespace transitions_test
