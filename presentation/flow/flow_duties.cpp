// The match flow's per-frame duties beside its sequences: the kick-off countdown, the added-time notice,
// the attendance decay, the online pause limit and its notice, the quit and drop menus, the crowd mood
// and the connection watch.
#include <cstdlib>
#include <cstring>

#include "match/core/event_bus.h"
#include "presentation/flow/flow_internal.h"

namespace {

constexpr int32_t kNoticeTicks = 180;
// Applied once per call of MATCHFLOW_updateAttendance, so it compounds: 1000 calls bring 100
// percent down to about 94.6.
constexpr float kAttendanceDecay = 0.9999450f;

// The share of the stadium still watching (the match flow sets it to 100 at each match start), and the
// online game's end, after which a lost connection is no news to anybody.
Tunable<float> kAttendance{"CROWD_ATTENDANCE_PERCENT", 100.0f};
Tunable<int32_t> kOnlineGameOver{"ONLINE_GAME_OVER"};

bool validSide(int32_t side) { return side == 0 || side == 1; }

void hideNotice() {
  MatchFlowOnline& o = g_flowOnline;
  o.noticeVisible = false;
  o.noticeTextId = 0;
  o.noticeText[0] = '\0';
}

void showNotice(int32_t textId) {
  MatchFlowOnline& o = g_flowOnline;
  o.noticeVisible = true;
  o.noticeTextId = textId;
  flowHost().LanguageText(textId, o.noticeText, static_cast<int32_t>(sizeof o.noticeText));
  o.noticeText[sizeof o.noticeText - 1] = '\0';
}

// Releases a flow that a step holds (or that has not started), so that a quit is not kept waiting.
void releaseHold() {
  if (g_flow.flowHold || !g_flow.flowStarted) {
    g_flow.flowHold = false;
    g_flow.flowStarted = true;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Online state

void MATCHFLOW_resetOnline() {
  FlowHost& h = flowHost();
  MatchFlowOnline& o = g_flowOnline;
  const bool quitMenuShown = o.quitMenuShown, dropMenuShown = o.dropMenuShown;
  const int32_t moodA = o.moodA, moodB = o.moodB;
  // Everything goes back to its defaults except the two menu marks and the moods: a menu already
  // shown must not open again, and CROWD_updateMood fires only when a mood differs from the kept
  // one.
  o = MatchFlowOnline{};
  o.quitMenuShown = quitMenuShown;
  o.dropMenuShown = dropMenuShown;
  o.moodA = moodA;
  o.moodB = moodB;
  // The quit marks are taken from the host instead of cleared, so a machine that is already
  // disconnected goes straight to the quit branch of MATCHFLOW_updateOnline.
  o.localQuit = h.Disconnected();
  o.remoteQuit = h.OutOfSync();
  for (int32_t side = 0; side < 2; ++side) {
    o.pausesUsed[side] = 0;
    o.pausesLeft[side] = MATCHFLOW_PAUSES_PER_SIDE;
  }
  o.localMachine = h.LocalMachine();
  o.localHost = h.LocalHost();
  o.noticeSide = -1;
  o.sideSelectLocal = -1;
  o.sideSelectRemote = -1;
}

// Rounds up at 50 frames to the second: 51 frames left show as 2, 50 and 1 both show as 1, and 0
// shows as 0.
int32_t MATCHFLOW_getPauseSecondsLeft() { return (g_flowOnline.pauseTimer + 49) / 50; }

// Rounds down, so the step comes between 100 and 99 frames. Asking also stores the second, so a
// caller gets true once per change; the two slots let two callers watch without taking each
// other's change.
bool MATCHFLOW_pauseSecondsChanged(int32_t slot) {
  int32_t& seen = g_flowOnline.secondsSeen[slot & 1];
  const int32_t now = g_flowOnline.pauseTimer / 50;
  const bool changed = now != seen;
  seen = now;
  return changed;
}

int32_t MATCHFLOW_getLocalPausesLeft() { return g_flowOnline.pausesLeft[g_flowOnline.localHost ? 0 : 1]; }

void MATCHFLOW_stopPauseTimer() { g_flowOnline.pauseTimerOn = false; }

void MATCHFLOW_openQuitMenu() {
  FLOW_openMenu(1, 0, 0, 0, 0);
  g_flowOnline.quitMenuShown = true;
}

void MATCHFLOW_openDropMenu() {
  FLOW_openMenu(2, 0, 0, 0, 0);
  g_flowOnline.quitMenuShown = true;
}

void MATCHFLOW_quitOnline() {
  FlowHost& h = flowHost();
  g_flowOnline.localQuit = true;
  h.EndTransition();
  releaseHold();
  if (!h.IsPaused()) FLOW_fire(MEV_PAUSE_REQUEST);
}

void MATCHFLOW_opponentQuit() {
  g_flowOnline.remoteQuit = true;
  flowHost().EndTransition();
  releaseHold();
}

void MATCHFLOW_updateOnline() {
  FlowHost& h = flowHost();
  MatchFlowOnline& o = g_flowOnline;
  // A quit or a vanished opponent ends the match for the flow: its menu shows once and nothing else runs.
  const bool menuAllowed = !MATCHFLOW_isIdle() && (h.PeriodFlags() & 0x10) == 0;
  if (o.localQuit) {
    if (!o.quitMenuShown && menuAllowed && kJustQuitOnline.Get() == 0) {
      if (h.IsPaused()) {
        PauseMenuPayload close{};
        MATCHEVENT_fire(MEV_MENU_CLOSE, &close);
      }
      FLOW_openMenu(1, 0, 0, 0, 0);
      o.quitMenuShown = true;
    }
    // Returning even when the menu could not open yet makes each later frame try again, and keeps
    // the pause timer and the notices still.
    return;
  }
  if (o.remoteQuit) {
    if (!o.dropMenuShown && menuAllowed) {
      if (h.IsPaused()) {
        PauseMenuPayload close{};
        MATCHEVENT_fire(MEV_MENU_CLOSE, &close);
      }
      FLOW_openMenu(2, 0, 0, 0, 0);
      o.dropMenuShown = true;
    }
    return;
  }
  if (!FLOW_isOnline()) {
    hideNotice();
    return;
  }
  // This stands before the paused check below because the limit has to count while the match is
  // paused.
  if (o.pauseTimerOn) {
    o.pauseTimer -= 1;
    if (o.pauseTimer < 1) {
      o.pauseTimer = 0;
      h.ClosePauseMenu();
      o.pauseTimerOn = false;
      h.Checkpoint();
    }
  }
  const int32_t tick = h.MatchTick();
  if (o.noticeNotInPossession && (h.BallHolderSide() == o.noticeSide || tick - o.noticeTick >= kNoticeTicks)) {
    o.noticeNotInPossession = false;
    o.noticeDirty = true;
  }
  if (o.noticeNoPauses && tick - o.noticeTick >= kNoticeTicks) {
    o.noticeNoPauses = false;
    o.noticeDirty = true;
  }
  if (o.resumeNoticeDue) {
    o.resumeNoticeDue = false;
    o.noticeDirty = true;
    hideNotice();
  }
  if (h.IsPaused()) {
    o.noticeNoPauses = false;
    o.noticeNotInPossession = false;
    o.noticeDirty = false;
    hideNotice();
    return;
  }
  if (!o.noticeDirty) return;
  o.noticeDirty = false;
  if (o.noticeNoPauses) showNotice(MATCHFLOW_TEXT_NO_PAUSES);
  else if (o.noticeNotInPossession) showNotice(MATCHFLOW_TEXT_NOT_IN_POSSESSION);
  else hideNotice();
}

// ---------------------------------------------------------------------------------------------------
// Crowd mood

void CROWD_updateMood() {
  FlowHost& h = flowHost();
  MatchFlowOnline& o = g_flowOnline;
  const int32_t state = h.GameState();
  // Mood a stays in 0 to 2 and b in 3 to 5, so one event can carry both and the value tells which
  // it is.
  int32_t a = o.moodA, b = o.moodB;
  if (state == 6 || state == 7 || h.PreviousGameState() == 7 || state == 14 || state == 15) {
    a = 1;
    b = 4;
  } else if (state == 13) {
    const bool away = h.RestartSide() != 0;
    a = away ? 0 : 2;
    b = away ? 5 : 3;
  } else if (state >= 16 && state <= 18) {
    const bool side = h.EndStateSide() != 0;
    a = side ? 2 : 0;
    b = side ? 3 : 5;
  } else {
    // Between 2.9 and 3.0 the mood keeps what it was, so that it does not flicker.
    const float intensity = h.CrowdOverallIntensity();
    // A 2 left over from the fixed states first becomes 1 at any intensity and can reach 0 only on
    // the next call; at 2.95 a 0 stays 0 and a 1 stays 1.
    if (intensity >= 3.0f && a == 1) a = 0;
    else if ((intensity < 2.9f && a == 0) || (a != 0 && a != 1)) a = 1;
    if (intensity >= 3.0f && b == 4) b = 3;
    else if ((intensity < 2.9f && b == 3) || (b != 3 && b != 4)) b = 4;
  }
  if (a != o.moodA) {
    o.moodA = a;
    FLOW_fireInt(MEV_CROWD_MOOD, a);
  }
  if (b != o.moodB) {
    o.moodB = b;
    FLOW_fireInt(MEV_CROWD_MOOD, b);
  }
}

float PRES_getCrowdMood() {
  // Mood 0 gives 2.0, 1 gives 1.0 and 2 gives 0.0; a mood outside that range counts as the middle.
  const int32_t a = g_flowOnline.moodA;
  return a >= 0 && a <= 2 ? static_cast<float>(2 - a) : 1.0f;
}

// ---------------------------------------------------------------------------------------------------
// The other duties

void MATCHFLOW_updateKickoffDuty() {
  FlowHost& h = flowHost();
  const int32_t side = h.BallHolderSide();
  if (validSide(side)) {
    const float z = h.BallHolderPosition().z;
    const bool direction1 = h.SideDirection(side) == 1;
    const bool ownHalf = direction1 ? z >= 0.0f : z < 0.0f;
    const float line = h.PitchSideLine(side);
    const bool shortOfLine = direction1 ? z < line : z >= line;
    // With direction 1 and a line at z 500, a holder at 200 runs the countdown, but one at 600 or
    // -10 leaves it where it is.
    if (ownHalf && shortOfLine && g_flow.kickoffCountdown > 0) g_flow.kickoffCountdown -= 1;
  }
  if (g_flow.kickoffCountdown == 0 && h.GameState() == 9) h.AnnounceResults();
}

void MATCHFLOW_updateAddedTimeNotice() {
  FlowHost& h = flowHost();
  if (h.PracticeDrill() != 0 || h.StoppageTimeDrawn() == 0) return;
  const int32_t period = h.PeriodIndex();
  // The count runs on across periods: after one notice in period 0 it is 1, and period 1 raises
  // the limit to 2, which lets one more through. Other periods allow none.
  const int32_t allowed = period == 0 ? 1 : period == 1 ? 2 : 0;
  if (g_flow.addedTimeNotes >= allowed) return;
  const float length = static_cast<float>(h.PeriodLengthSeconds());
  // With the flag set, a period of 2700 seconds gives its notice once about 2640 have passed, else
  // only after the full 2700.
  const float mark = (h.PeriodFlags() & 1) ? 0.97778f * length : length;
  if (static_cast<float>(h.PeriodElapsedSeconds()) <= mark) return;
  h.Notify(9, 400, 0);
  g_flow.addedTimeNotes += 1;
}

void MATCHFLOW_updateAttendance() {
  FlowHost& h = flowHost();
  const int32_t difference = std::abs(h.Score(0) - h.Score(1));
  if (difference <= 1 || h.PeriodIndex() == 0) return;
  // The bigger the lead, the sooner the decay starts: at a difference of 2 from 90 percent of the
  // period, at 3 from 85, so from second 2295 of 2700.
  const float from = static_cast<float>(100 - 5 * difference) * 0.01f * static_cast<float>(h.PeriodLengthSeconds());
  if (!(from < static_cast<float>(h.PeriodElapsedSeconds()))) return;
  Mirelin::Instance().SetFloat(kAttendance.Key(), kAttendance.Get() * kAttendanceDecay);
}

void MATCHFLOW_watchConnection() {
  FlowHost& h = flowHost();
  MatchFlowOnline& o = g_flowOnline;
  if (h.Connected()) {
    o.wasConnected = true;
    return;
  }
  // MATCHFLOW_quitOnline sets localQuit, so this test lets the lost connection through once;
  // without an earlier connection there is nothing to lose.
  if (!o.wasConnected || o.localQuit || o.remoteQuit) return;
  MATCHFLOW_quitOnline();
  if (kOnlineGameOver.Get() != 1) h.LostConnection();
}
