// The per-frame duties: attendance decay, crowd mood, added-time notices, the kick-off countdown, quits
// and the connection watch, and the delayed pop-ups.
#include <gtest/gtest.h>

#include "presentation/flow/tests/scripted_match.h"

namespace {

using flowtest::FlowFixture;
using flowtest::firedEvents;

class FlowDuties : public FlowFixture {
 protected:
  static float attendance() { return Mirelin::Instance().GetFloat("CROWD_ATTENDANCE_PERCENT"); }
};

TEST_F(FlowDuties, TheCrowdLeavesAOneSidedMatchLateInTheGame) {
  struct Case {
    int32_t home, away, period, elapsed;
    bool falls;
  };
  const Case cases[] = {
      {2, 0, 1, 2430, false},  // exactly 0.9 of the period: not yet
      {2, 0, 1, 2431, true},
      {0, 2, 1, 2431, true},
      {4, 0, 1, 2161, true},   // 0.8 at a difference of 4
      {2, 0, 0, 2700, false},  // never in the first period
      {1, 0, 1, 2699, false},  // a difference of 1 never
  };
  for (const Case& c : cases) {
    MATCHFLOW_reset();
    EXPECT_EQ(attendance(), 100.0f);
    match.score[0] = c.home;
    match.score[1] = c.away;
    match.periodIndex = c.period;
    match.periodLength = 2700;
    match.periodElapsed = c.elapsed;
    frames(10);
    if (c.falls) {
      EXPECT_LT(attendance(), 100.0f) << c.home << "-" << c.away << " at " << c.elapsed;
    } else {
      EXPECT_EQ(attendance(), 100.0f) << c.home << "-" << c.away << " at " << c.elapsed;
    }
  }
}

TEST_F(FlowDuties, TheCrowdMoodHasHysteresis) {
  std::vector<int32_t> moods;
  auto sent = [&]() {
    std::vector<int32_t> out;
    for (const flowtest::FiredEvent& e : firedEvents())
      if (e.id == MEV_CROWD_MOOD) out.push_back(e.word0);
    firedEvents().clear();
    return out;
  };
  // The first frame sends both moods.
  match.crowdIntensity = 2.95f;
  frames(1);
  EXPECT_EQ(sent(), (std::vector<int32_t>{1, 4}));
  frames(3);
  EXPECT_TRUE(sent().empty());
  match.crowdIntensity = 3.0f;
  frames(1);
  EXPECT_EQ(sent(), (std::vector<int32_t>{0, 3}));
  match.crowdIntensity = 2.95f;
  frames(2);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(MATCHFLOW_getOnline().moodA, 0);
  match.crowdIntensity = 2.89f;
  frames(1);
  EXPECT_EQ(sent(), (std::vector<int32_t>{1, 4}));
  // A goal just scored by the home side (the away side restarts): the home crowd cheers, the away crowd is
  // dejected.
  match.gameState = 13;
  match.restartSide = 1;
  frames(1);
  EXPECT_EQ(sent(), (std::vector<int32_t>{0, 5}));
}

// The mood the crowd's sound beds are started with follows the home crowd's mood as sent: roaring while
// it is excited, quiet while it is dejected, and idle before the first frame has sent anything.
TEST_F(FlowDuties, TheCrowdMoodReadsTheHomeCrowdFromQuietToRoaring) {
  EXPECT_EQ(PRES_getCrowdMood(), 1.0f);
  struct Case {
    int32_t state, restartSide;
    float intensity, mood;
  };
  const Case cases[] = {
      {9, 0, 2.0f, 1.0f},   // open play, a calm crowd: idle
      {9, 0, 3.5f, 2.0f},   // open play, a loud crowd: excited
      {13, 1, 0.0f, 2.0f},  // the home side has scored (the away side restarts)
      {13, 0, 0.0f, 0.0f},  // the away side has scored
      {6, 0, 9.0f, 1.0f},   // a stoppage quiets it, however loud it was
  };
  for (const Case& c : cases) {
    match.gameState = c.state;
    match.restartSide = c.restartSide;
    match.crowdIntensity = c.intensity;
    frames(1);
    EXPECT_EQ(PRES_getCrowdMood(), c.mood) << "state " << c.state << " intensity " << c.intensity;
  }
  // A new match entry starts idle again.
  MATCHFLOW_shutdown();
  MATCHFLOW_init();
  EXPECT_EQ(PRES_getCrowdMood(), 1.0f);
}

TEST_F(FlowDuties, AtMostOneAddedTimeNoticeInTheFirstHalfAndTwoByTheEndOfTheSecond) {
  match.stoppageDrawn = 120;
  match.periodLength = 2700;
  match.periodElapsed = 2700;
  frames(5);
  EXPECT_TRUE(match.notifications.empty());  // not past the mark yet
  match.periodElapsed = 2701;
  frames(5);
  EXPECT_EQ(match.notifications, std::vector<int32_t>{9});
  match.periodIndex = 1;
  match.periodElapsed = 10;
  frames(5);
  EXPECT_EQ(match.notifications.size(), 1u);
  match.periodElapsed = 2701;
  frames(5);
  EXPECT_EQ(match.notifications.size(), 2u);
  match.periodIndex = 2;
  frames(5);
  EXPECT_EQ(match.notifications.size(), 2u);
  // With the shorter mark the notice comes at 0.97778 of the period.
  MATCHFLOW_reset();
  match.notifications.clear();
  match.periodIndex = 0;
  match.periodFlags = 1;
  match.periodElapsed = 2641;
  frames(1);
  EXPECT_EQ(match.notifications.size(), 1u);
  // None without stoppage time, and none in a drill.
  MATCHFLOW_reset();
  match.notifications.clear();
  match.stoppageDrawn = 0;
  frames(1);
  match.stoppageDrawn = 120;
  match.drill = 4;
  frames(1);
  EXPECT_TRUE(match.notifications.empty());
}

TEST_F(FlowDuties, TheOtherResultsComeOnceTheKickOffIsWellUnderWay) {
  settle();
  uint8_t payload[MATCHEVENT_MAXPAYLOAD] = {1};
  fire(MEV_KICKOFF_TAKEN, payload);
  EXPECT_EQ(MATCHFLOW_getState().kickoffCountdown, 250);
  match.results = 0;
  // Side 0 attacks +z: its holder in his own half, short of his line, counts the countdown down.
  match.holderSide = 0;
  match.holderPosition = {0.0f, 0.0f, -200.0f};
  frames(249);
  EXPECT_EQ(match.results, 0);
  frames(1);
  EXPECT_EQ(MATCHFLOW_getState().kickoffCountdown, 0);
  EXPECT_GE(match.results, 1);
  // In the other half the countdown waits.
  fire(MEV_KICKOFF_TAKEN, payload);
  match.holderPosition = {0.0f, 0.0f, 200.0f};
  frames(10);
  EXPECT_EQ(MATCHFLOW_getState().kickoffCountdown, 250);
}

TEST_F(FlowDuties, ALostConnectionQuitsOnceAndShowsTheQuitMenuOnce) {
  match.connected = true;
  MATCHFLOW_resetOnline();
  settle();
  match.connected = false;
  frames(1);
  EXPECT_TRUE(MATCHFLOW_getOnline().localQuit);
  EXPECT_EQ(match.lostConnections, 1);
  EXPECT_EQ(match.transitionEnds, 1);
  frames(5);
  EXPECT_EQ(match.lostConnections, 1);
  int32_t quitMenus = 0;
  for (const flowtest::FiredEvent& e : firedEvents()) quitMenus += e.id == MEV_MENU_OPEN && e.word0 == 1 ? 1 : 0;
  EXPECT_EQ(quitMenus, 1);
  EXPECT_TRUE(MATCHFLOW_getOnline().quitMenuShown);
}

TEST_F(FlowDuties, DelayedPopUpsWaitTheirFramesAndAFullQueueDropsTheRest) {
  settle();
  POPUP_showOrQueue(7, 300, 0);
  EXPECT_EQ(match.popups.size(), 1u);
  for (int32_t i = 0; i < 11; ++i) POPUP_showOrQueue(20 + i, 300, 3);
  int32_t used = 0;
  for (int32_t i = 0; i < MATCHFLOW_DELAYED_POPUPS; ++i) used += POPUP_getDelayed()[i].countdown >= 0 ? 1 : 0;
  EXPECT_EQ(used, MATCHFLOW_DELAYED_POPUPS);
  frames(3);
  EXPECT_EQ(match.popups.size(), 1u);
  frames(1);
  EXPECT_EQ(match.popups.size(), 11u);
  EXPECT_EQ(match.popups.back().first, 29);  // the eleventh request was dropped
  frames(1);
  EXPECT_EQ(match.popups.size(), 11u);
  // Practice shows none, and a clear frees every entry.
  Mirelin::Instance().SetInt("PRACTICE_MODE", 1);
  POPUP_showOrQueue(7, 300, 0);
  POPUP_queueDelayed(8, 300, 1);
  frames(3);
  EXPECT_EQ(match.popups.size(), 11u);
  Mirelin::Instance().Remove("PRACTICE_MODE");
  POPUP_queueDelayed(9, 300, 2);
  POPUP_clearAll();
  frames(4);
  EXPECT_EQ(match.popups.size(), 11u);
}

}  // namespace
