// The match flow's event handlers: which presentation sequences each event of the match queues, and the
// pause rules offline and online.
#include <cstdlib>
#include <cstring>

#include "foundation/tunables/game_keys.h"
#include "match/core/event_bus.h"
#include "match/analysis/event_log.h"
#include "match/rules/rules.h"
#include "presentation/flow/flow_internal.h"

namespace {

// A script-run intervention, the fusion front end's extra menu, the practice drills' first showing, and
// the camera options a replay's end applies again.
Tunable<int32_t> kInterveneRunScript{"INTERVENTION/INTERVENE_RUNSCRIPT"};
Tunable<int32_t> kFusionMode{"FUSION_MODE"};
// Steps from 1 to 2 in onPeriodStart, when the introduction is queued, and from 2 to 0 in
// onMenuClose, when the drill itself follows.
Tunable<int32_t> kPracticeFirstTime{"PRACTICEMODEFIRSTTIME"};

// The goal's half-width and the crossbar's height, match units.
constexpr float kGoalHalfWidth = 201.408f;
constexpr float kCrossbar = 136.96f;

void queue(int32_t index, int32_t q = 0) { MATCHFLOW_queueSequence(index, q); }

bool validSide(int32_t side) { return side == 0 || side == 1; }

int32_t drill() { return flowHost().PracticeDrill(); }

// The side whose pauses and notices this machine shows.
int32_t localSide() { return g_flowOnline.localHost ? 0 : 1; }

// Whether a queue holds the sequence anywhere in its ring.
bool queueHolds(int32_t q, int32_t index) {
  // Pending entries start at head and may wrap: in a ring of 8 with head 6 and three pending,
  // slots 6, 7 and 0 would be read.
  const FlowQueue& fq = g_flowQueues[q];
  for (int32_t i = 0; i < fq.pending; ++i)
    if (fq.ring[(fq.head + i) % MATCHFLOW_RING] == index) return true;
  return false;
}

// Skips a highlight reel that runs behind a menu; marks one still queued as skipped, since a reel that
// starts after its menu has closed would never see its skip and would hold queue 0 for ever.
void skipHighlightReel() {
  if (g_flow.highlightReelOn && g_flowQueues[0].active) {
    FLOW_raiseSkip();
    g_flow.framesSinceStep = 0;
  } else if (!g_flow.highlightReelOn && queueHolds(0, 65)) {
    g_flow.reelCancelled = true;
  }
}

// The drills' own answers to the stoppage events.
void drillStoppage(int32_t d) {
  FlowHost& h = flowHost();
  if (d == 5 || d == 6) queue(h.PreviousGameState() == 9 ? 10 : 11);
  else if (d >= 7 && d <= 12) queue(12);
  else if (d >= 13 && d <= 18) queue(13);
  else {
    queue(61);
    queue(60);
  }
}

void onPlayRestarted() {
  FlowHost& h = flowHost();
  const int32_t kind = h.RestartKind();
  const int32_t scheme = h.CameraScheme();
  const bool situation = h.CameraSituation() != 0;
  if (kind == 1) {
    queue(drill() == 3 || scheme == 1 || scheme == 7 ? 30 : 31);
  } else if (kind == 2 || kind == 5) {
    // An armed replay goes before the camera situation and is put in queue 1, beside whatever
    // queue 0 holds. MEV_RESTART_REPLAY_ARMED sets the mark and MEV_SET_PIECE_STARTED takes it
    // away.
    if (g_flow.restartReplayArmed) {
      queue(FLOW_isOnline() ? 28 : 35, 1);
    } else if (situation) {
      // The marker is tested first, so 30 wins even online. After that 28 is for online play, or
      // for kind 2 with scheme 1 or 7 or a stadium model from 1430 to 1439, which integer division
      // by 10 makes 143; kind 5 offline gets 29.
      const int32_t marker = h.RestartMarker();
      if (marker == '*' || marker == '+') queue(30);
      else if (FLOW_isOnline() || (kind == 2 && (scheme == 7 || scheme == 1 || h.StadiumModel() / 10 == 143)))
        queue(28);
      else queue(29);
    }
  } else if ((kind == 3 || kind == 4) && situation) {
    queue(27);
  }
}

void onPeriodEnded() {
  FlowHost& h = flowHost();
  h.SetReplayHold(true);
  if (kDemoVar.Get() != 0) {
    queue(59);
    return;
  }
  if (h.PeriodFlags() & 0x10) {
    if (h.PeriodKind() == 4) h.StoreHighlight(240, 150, 1);
    queue(h.PeriodKind() == 3 ? 39 : 59);
    return;
  }
  const int32_t period = h.PeriodIndex();
  const bool level = h.Score(0) == h.Score(1);
  // A level score after period 1 or 3 gives 59, unless the period kind is 4 or a scenario runs;
  // 1-1 after period 0, or 1-0 after period 1, gives 58.
  queue(level && (period == 1 || period == 3) && h.PeriodKind() != 4 && !h.ScenarioActive() ? 59 : 58);
}

void onPlayStopped() {
  FlowHost& h = flowHost();
  if (drill() != 0) h.ClearDrillRestartByte();
  g_flow.playStopped = true;
  int32_t side = 0, playerId = 0;
  if (h.FlushPendingPlayer(&side, &playerId)) {
    int32_t payload[MATCHEVENT_MAXPAYLOAD / 4] = {side & 1, playerId};
    MATCHEVENT_fire(MEV_PLAYER_RECORD_COMPLETE, payload);
  }
  const int32_t state = h.GameState();
  // The hold may have been set when the period started or ended, or by MEV_STOPPAGE_SCENE_OVER; in
  // states 2, 3 and 5 it stays on past this point.
  if (state != 2 && state != 3 && state != 5) h.SetReplayHold(false);
  if (state == 2 || state == 3) queue(30);
  if ((state == 4 || state == 5) && h.ScenarioActive() && h.ScenarioPeriod() == h.NextPeriodIndex()) queue(48);
  // Starting again from zero here makes the limit of five in MATCHFLOW_onKickoffEvent count
  // injuries between two such stops, not over the match.
  g_flow.injuries = 0;
}

void onPeriodStart(const void* payload) {
  FlowHost& h = flowHost();
  h.ResetReplay();
  h.SetReplayHold(true);
  PeriodStartPayload start{};
  if (payload) std::memcpy(&start, payload, sizeof start);
  // The cases run from the most special to the ordinary and each one returns, so a script run
  // hides a shootout, a shootout hides a drill, a drill hides the situation mode, and only a
  // period with none of them reaches 47.
  if (kInterveneRunScript.Get() == 1) {
    queue(49);
    return;
  }
  if (start.shootout) {
    const int32_t mode = kPracticeMode.Get();
    queue(mode == 2 ? 24 : mode == 1 ? 20 : 23);
    return;
  }
  // The period-start payload names no player: the scenario's own introduction (sequence 54) has none
  // to show.
  const int32_t d = drill();
  if (d != 0) {
    if (kPracticeFirstTime.Exists() && kPracticeFirstTime.Get() == 1) {
      // The 2 keeps the introduction from showing again. It also tells onMenuClose that the
      // drill's own opening, 9, has not been queued yet: that function queues it and sets 0.
      Mirelin::Instance().SetInt(kPracticeFirstTime.Key(), 2);
      queue(52, 0);
      queue(51, 1);
    } else if (d == 5 || d == 6) {
      h.AwardCorner();
      queue(14);
    } else if (d >= 7 && d <= 18) {
      queue(14);
    } else {
      queue(9);
    }
    return;
  }
  if (kSituationMode.Get() == 1) {
    queue(48);
    return;
  }
  if (g_flowOnline.localQuit) return;
  queue(47);
  if (kFusionMode.Get() != 0) queue(50);
}

void onKickoffTaken(const void* payload) {
  int32_t value = 0;
  if (payload) std::memcpy(&value, payload, sizeof value);
  // Only a payload value of 1 in period 0, outside drill 3, counts as the first kick-off; a null
  // payload reads as 0 and gives 56.
  const bool first = value == 1 && flowHost().PeriodIndex() == 0 && drill() != 3;
  queue(first ? 57 : 56, 1);
  // Counted down to zero by MATCHFLOW_updateKickoffDuty, and set afresh at each kick-off.
  g_flow.kickoffCountdown = 250;
}

void onSetPieceKickDue() {
  FlowHost& h = flowHost();
  g_flow.savedBallSerial = h.BallTouchSerial();
  const int32_t kind = h.RestartKind();
  if (kind == 2) queue(FLOW_isOnline() ? 33 : 34);
  else if (kind == 5 && h.FreeKickUntouched()) queue(h.FreeKickShotMarker() == 1 ? 32 : 34);
}

void onFoulRestartDue() {
  FlowHost& h = flowHost();
  g_flow.stopKind = 0;
  const int32_t d = drill();
  if (d != 0) {
    queue(61);
    if (d == 3 || d == 4) queue(15);
    else if (d == 5 || d == 6) queue(10);
    else if (d >= 7 && d <= 12) queue(12);
    else if (d >= 13 && d <= 18) queue(13);
    return;
  }
  if (h.SubsPending()) {
    queue(4);
    return;
  }
  if (h.RestartChosen()) {
    queue(60);
    queue(30);
    return;
  }
  // The free-kick taker of the restart side when the foul was in the offender's own half where a
  // designated taker may take it; otherwise whoever of the taker's side is nearest to the spot.
  const FlowFoulRecord foul = h.LastFoul();
  // An unknown offender gives -1, which matches neither direction, so ownHalf is false and the
  // nearest player is tried. A foul exactly at z 0 lies in neither half.
  const int32_t offDir = validSide(foul.offenderSide) ? h.SideDirection(foul.offenderSide) : -1;
  const bool ownHalf = (offDir == 0 && foul.point.z < 0.0f) || (offDir == 1 && foul.point.z > 0.0f);
  bool takerChosen = false;
  AiPlayer* player = nullptr;
  if (!h.HasTeamForfeited(0) && !h.HasTeamForfeited(1) && ownHalf && h.TestFoulPoint()) {
    player = h.PickRestartTaker(h.RestartSide(), 2);
    takerChosen = true;
  } else if (validSide(foul.takerSide)) {
    player = h.FindNearestPlayer(h.RestartSpot(), foul.takerSide);
  }
  h.SetRestartPlayer(player);
  if (foul.flag) {
    queue(44);
  } else if (foul.kind == 0) {
    queue(takerChosen ? 43 : 41);
  } else {
    if (foul.kind == 1 && foul.subValue == 0) h.StoreHighlight(120, 20, 1);
    else h.ResetReplay();
    queue(takerChosen ? 42 : 40);
  }
  // The nearest player gets two more steps: an unflagged foul of kind 0 queues 41, 60 and 30,
  // while with a chosen taker it queues 43 alone.
  if (!takerChosen) {
    queue(60);
    queue(30);
  }
}

// Event 40: a corner after an attack worth a replay (a logged entry followed within 120 ticks by
// another) is presented as one.
void onCornerAwarded() {
  FlowHost& h = flowHost();
  MatchEventLog list;
  list.Reset();
  const int32_t side = h.RestartSide();
  h.EventLog().Collect(validSide(side) ? side : 2, false, &list, 0xFFFFFFFFu);
  bool replay = false;
  for (const MatchEventLogEntry* e = list.GetFirst(); e && !replay; e = list.GetNext(e)) {
    if (!MatchEventLog::IsEntryLive(e)) continue;
    const MatchEventLogEntry* next = list.GetNext(e);
    // Entries at ticks 1000 and then 900 lie 100 apart and choose the replay; 1000 and 880 lie
    // exactly 120 apart and do not.
    if (next && e->tick - next->tick < 120) replay = true;
  }
  // Both events come back to MATCHFLOW_onStoppageEvent, which queues the scene, so nothing is
  // queued here.
  FLOW_fire(replay ? MEV_CORNER_SCENE_REPLAY : MEV_CORNER_SCENE);
}

void onGoalInPlay(const void* payload) {
  FlowHost& h = flowHost();
  if (drill() != 0) {
    queue(36);
    return;
  }
  GoalRecord goal{};
  if (payload) std::memcpy(&goal, payload, sizeof goal);
  // The design's side byte is the home flag: the other side is the one that scored.
  const int32_t s = goal.scorerIsHome != 0 ? 1 : 0;
  // A scorerIsHome of 1 gives s as 1 and o as 0; o is the side whose log, excitement and tension
  // are read below.
  const int32_t o = s ^ 1;
  MatchEventLog list;
  list.Reset();
  h.EventLog().Collect(o, false, &list, 0xFFFFFFFFu);
  const MatchEventLogEntry* first = list.GetFirst();
  int32_t frames = 180;
  if (first) {
    // An entry 50 ticks old gives 110 frames, one 200 ticks old gives 260, cut to 180, and one
    // more than 60 ticks ahead gives 0. Widening to 64 bits first keeps the subtraction from
    // overflowing.
    const int64_t span = static_cast<int64_t>(h.MatchTick()) - first->tick + 60;
    frames = span < 0 ? 0 : span > 180 ? 180 : static_cast<int32_t>(span);
  }
  g_flow.replayFrames = static_cast<uint16_t>(frames);
  const int32_t excitement = h.CrowdExcitement(o, 0);
  // Held within 16 bits before the cast, which would otherwise wrap: 65536 would become 0.
  g_flow.replayImportance = static_cast<uint16_t>(excitement < 0 ? 0 : excitement > 0xFFFF ? 0xFFFF : excitement);
  // An own goal takes 37 without a cue, and takes it even in period kind 3, where another goal
  // would queue 38.
  if (goal.ownGoal != 0) {
    queue(37);
  } else if (h.PeriodKind() != 3) {
    queue(37);
    const int32_t tension = h.ScoreTension(o, 0);
    MATCHEVENT_fireCue(tension == 2   ? CUE_GOAL_MID_TENSION
                       : tension == 3 ? CUE_GOAL_HIGH_TENSION
                                      : CUE_GOAL_LOW_TENSION,
                       nullptr, nullptr);
  } else {
    queue(38);
  }
}

void onGoalKick() {
  FlowHost& h = flowHost();
  if (h.SubsPending()) {
    queue(4);
    return;
  }
  const Vec3 out = h.OutOfPlayPoint();
  // A ball out within 681.408 of x 0 and no higher than 296.96 counts as close: x 600 and y 200
  // queue 6, x 700 queues 7. In a drill the answer is 7 wherever the ball went.
  const bool close = std::abs(out.x) <= kGoalHalfWidth + 480.0f && out.y <= kCrossbar + 160.0f && drill() == 0;
  queue(close ? 6 : 7);
}

void onMenuOpen(const void* payload) {
  FlowHost& h = flowHost();
  PauseMenuPayload menu{};
  if (payload) std::memcpy(&menu, payload, sizeof menu);
  // Only the menu that starts the pause queues 62 and the reel; one opened on top of it finds the
  // match paused and adds nothing.
  if (!h.IsPaused()) {
    queue(62);
    if (drill() == 0) queue(65);
  }
  h.SetPaused(true);
  if (menu.kind == 0 || menu.kind == 6) {
    // Set offline too, but there MATCHFLOW_updateOnline returns before it counts the timer down.
    g_flowOnline.pauseTimerOn = true;
    g_flowOnline.pauseTimer = menu.kind == 0 ? MATCHFLOW_PAUSE_FRAMES : MATCHFLOW_MANAGEMENT_PAUSE_FRAMES;
  }
}

void onMenuClose(const void* payload) {
  FlowHost& h = flowHost();
  PauseMenuPayload menu{};
  if (payload) std::memcpy(&menu, payload, sizeof menu);
  const int32_t state = h.GameState();
  const bool online = h.EnteredOnline();
  bool managementException = false;
  if (drill() != 0) {
    queue(64);
  } else {
    // A kind 6 menu closed in state 12 while online and connected queues no 63; every other close
    // outside a drill does.
    managementException = menu.kind == 6 && state == 12 && online && h.Connected();
    if (!managementException) queue(63);
  }
  g_flowOnline.periodMenuResumed = true;
  g_flowOnline.resumeNoticeDue = true;
  if (kPracticeFirstTime.Exists() && kPracticeFirstTime.Get() == 2) {
    Mirelin::Instance().SetInt(kPracticeFirstTime.Key(), 0);
    queue(9);
  }
  MATCHFLOW_stopPauseTimer();
  if (online) {
    // In state 14 an online close needs kind 0 to queue 60, while in state 15 any kind will do.
    if (state == 15 || (state == 14 && menu.kind == 0)) queue(60);
  } else if ((menu.kind != 0 && menu.kind != 3 && !managementException) || (state == 14 && menu.resume != 0)) {
    // Offline, kinds 0 and 3 queue 60 only in state 14 and only with a non-zero resume.
    queue(60);
  }
  skipHighlightReel();
  h.SetPaused(false);
}

void onReplayStopped() {
  FlowHost& h = flowHost();
  h.SetCameraParam(0, 0);
  // Undoes the push made at MEV_REPLAY_STARTED. The option settings are applied only after it, or
  // the pop would put the older values back over them.
  h.PopCameraSettings();
  if (kCameraOption.Exists() && kCameraOption.Get() != h.CameraScheme()) h.SetCameraScheme(kCameraOption.Get());
  // Adding 1 before the integer division rounds up only a last digit of 9: 49 gives 5, 48 gives 4.
  const int32_t height = (kCameraHeightOption.Get() + 1) / 10;
  if (height != h.CameraHeight()) h.SetCameraHeight(height);
  const int32_t zoom = (kCameraZoomOption.Get() + 1) / 10;
  if (zoom != h.CameraZoom()) h.SetCameraZoom(zoom);
  if (!h.IsPaused()) POPUP_clearAll();
}

int32_t intPayload(const void* payload) {
  int32_t value = 0;
  if (payload) std::memcpy(&value, payload, sizeof value);
  return value;
}

}  // namespace

void FLOW_raiseSkip() {
  // Queue 0 is marked without a test because skipHighlightReel and FLOW_onPauseRequest have
  // already seen it active; queue 1 may be idle.
  g_flowQueues[0].skipRequest = 1;
  if (g_flowQueues[1].active) g_flowQueues[1].skipRequest = 1;
}

// ---------------------------------------------------------------------------------------------------
// Registrations

void MATCHFLOW_registerHandlers() {
  struct Registration {
    MatchEventId id;
    // Size of the payload in bytes, 0 for none. The handlers copy their whole struct out of it, so
    // a struct that grows needs its number here raised as well.
    int32_t size;
  };
  static const Registration kRestart[] = {
      {MEV_FOUL_RESTART_DUE, 0}, {MEV_OFFSIDE_WHISTLE, 76}, {MEV_STOPPAGE_SCENE_OVER, 0}, {MEV_RESTART_SET_UP, 0},
      {MEV_PLAY_RESTARTED, 0},   {MEV_KICKOFF_TAKEN, 4},    {MEV_PERIOD_START, 8},        {MEV_PERIOD_ENDED, 16},
      {MEV_PENALTY_RUN_UP, 76},  {MEV_RUN_UP_REACHED, 0},   {MEV_RESERVED_11, 4},         {MEV_RESERVED_12, 0},
      {MEV_RESERVED_13, 0},      {MEV_SET_PIECE_STARTED, 0}, {MEV_RESTART_REPLAY_ARMED, 0}, {MEV_SET_PIECE_KICK_DUE, 0}};
  static const Registration kStoppage[] = {
      {MEV_BALL_OUT_OF_PLAY, 76}, {MEV_THROW_IN_AWARDED, 0}, {MEV_GOAL_KICK, 0},           {MEV_GOAL_KICK_KEEPER, 0},
      {MEV_CORNER_SCENE, 0},      {MEV_GOAL_KICK_NEAR_MISS, 0}, {MEV_GOAL_KICK_AFTER_SET_PIECE, 0},
      {MEV_CORNER_SCENE_REPLAY, 0}, {MEV_GOAL_IN_PLAY, 24},  {MEV_SHOOTOUT_NO_GOAL, 0},     {MEV_SHOOTOUT_GOAL, 24},
      {MEV_CORNER_AWARDED, 0}};
  static const Registration kKickoff[] = {
      {MEV_SUBSTITUTION_DUE, 0}, {MEV_SUBSTITUTION_MADE, 16}, {MEV_SUBSTITUTIONS_DONE, 0}, {MEV_PLAYER_INJURED, 76}};
  static const Registration kControl[] = {
      {MEV_REPLAY_STARTED, 0},  {MEV_REPLAY_STOPPED, 0}, {MEV_SKIP_HIGHLIGHT, 0}, {MEV_RESUME_PLAY, 0},
      {MEV_PAUSE_REQUEST, 0},   {MEV_MENU_CLOSE, 20},    {MEV_MENU_OPEN, 20},     {MEV_RESERVED_22, 0},
      {MEV_CUTSCENE_ENDED, 0},  {MEV_BALL_HIT_POST, 24}, {MEV_BALL_HIT_BAR, 24},  {MEV_REPLAY_VIEWER_OPENED, 0},
      {MEV_REPLAY_VIEWER_CLOSED, 0}, {MEV_PRESENTATION_STEP, 4}};
  // Each table belongs to one handler, so a new case in a switch is reached only when its event
  // has a row in the matching table.
  for (const Registration& r : kRestart) MATCHEVENT_register(r.id, r.size, MATCHFLOW_onRestartEvent);
  for (const Registration& r : kStoppage) MATCHEVENT_register(r.id, r.size, MATCHFLOW_onStoppageEvent);
  for (const Registration& r : kKickoff) MATCHEVENT_register(r.id, r.size, MATCHFLOW_onKickoffEvent);
  for (const Registration& r : kControl) MATCHEVENT_register(r.id, r.size, MATCHFLOW_onControlEvent);
}

// ---------------------------------------------------------------------------------------------------
// Group 1: restarts, periods and the replay around them

void MATCHFLOW_onRestartEvent(int32_t id, void* payload) {
  FlowHost& h = flowHost();
  switch (id) {
    case MEV_PLAY_RESTARTED: onPlayRestarted(); break;
    case MEV_OFFSIDE_WHISTLE: queue(h.SubsPending() ? 46 : 45); break;
    case MEV_PERIOD_ENDED: onPeriodEnded(); break;
    case MEV_RESTART_SET_UP: onPlayStopped(); break;
    case MEV_RESERVED_12:
    case MEV_RESERVED_13:
      // Despite their names these two events act: in state 9 they may queue a camera sequence, and
      // in any other state they disarm the restart replay.
      if (h.GameState() == 9) {
        if (h.CameraSituation() != 0) {
          const int32_t kind = h.RestartKind();
          queue(FLOW_isOnline() ? 28 : (kind == 2 || kind == 5) ? 29 : 28);
        }
      } else {
        g_flow.restartReplayArmed = false;
      }
      break;
    case MEV_PERIOD_START: onPeriodStart(payload); break;
    case MEV_KICKOFF_TAKEN: onKickoffTaken(payload); break;
    case MEV_SET_PIECE_STARTED: g_flow.restartReplayArmed = false; break;
    case MEV_RESTART_REPLAY_ARMED: g_flow.restartReplayArmed = true; break;
    case MEV_SET_PIECE_KICK_DUE: onSetPieceKickDue(); break;
    case MEV_RUN_UP_REACHED: h.SetReplayHold(false); break;
    case MEV_STOPPAGE_SCENE_OVER:
      h.SetReplayHold(true);
      g_flow.playStopped = false;
      break;
    case MEV_FOUL_RESTART_DUE: onFoulRestartDue(); break;
    default: break;  // 11 and 90 change nothing
  }
}

// ---------------------------------------------------------------------------------------------------
// Group 2: stoppages and goals

void MATCHFLOW_onStoppageEvent(int32_t id, void* payload) {
  FlowHost& h = flowHost();
  const int32_t d = drill();
  const bool restartEvent = id == MEV_GOAL_KICK_NEAR_MISS || id == MEV_CORNER_SCENE_REPLAY || id == MEV_CORNER_SCENE ||
                            id == MEV_GOAL_KICK_KEEPER || id == MEV_GOAL_KICK || id == MEV_THROW_IN_AWARDED;
  // Drills above 4 answer these six events in drillStoppage, so their cases below see only lower
  // numbers. Goals and the other events reach the switch in every drill.
  if (restartEvent && d > 4) {
    drillStoppage(d);
    return;
  }
  switch (id) {
    case MEV_GOAL_KICK_NEAR_MISS: {
      if (d >= 1 && d <= 4) {
        queue(14);
        break;
      }
      const int32_t raw = h.SecondRestartSide();
      const int32_t side = validSide(raw) ? raw : 0;
      const int32_t tension = h.ScoreTension(side, 1);
      // Tension 3 fires the remark and queues 17 as well; 1 and 2 queue 17 alone, and other values
      // do neither.
      if (tension == 3) FLOW_fire(MEV_NEAR_MISS_REMARK);
      if (tension >= 1 && tension <= 3) queue(17);
      g_flow.replayFrames = 120;
      g_flow.replayImportance = 10;
      break;
    }
    case MEV_CORNER_SCENE_REPLAY: {
      const int32_t side = h.RestartSide();
      const int32_t tension = h.ScoreTension(validSide(side) ? side : 0, 0);
      if (tension == 1) {
        queue(8);
      } else if (tension == 2 || tension == 3) {
        g_flow.replayFrames = 120;
        g_flow.replayImportance = 10;
        queue(18);
      }
      break;
    }
    case MEV_CORNER_SCENE: {
      const Vec3 out = h.OutOfPlayPoint();
      const int32_t side = h.RestartSide();
      // Equal signs of x and z pass 0, unequal ones 1: a ball out at x 500, z 900 gives 0, and at
      // x -500, z 900 gives 1.
      if (validSide(side)) h.SetRestartPlayer(h.PickRestartTaker(side, (out.x > 0.0f) == (out.z > 0.0f) ? 0 : 1));
      if (h.SubsPending()) queue(4);
      else queue(h.RestartChosen() ? 60 : 8);
      break;
    }
    case MEV_GOAL_KICK_KEEPER:
    case MEV_GOAL_KICK: onGoalKick(); break;
    case MEV_THROW_IN_AWARDED: queue(h.SubsPending() ? 4 : 5); break;
    case MEV_GOAL_KICK_AFTER_SET_PIECE:
      if (d == 0) queue(16);
      break;
    case MEV_GOAL_IN_PLAY: onGoalInPlay(payload); break;
    case MEV_SHOOTOUT_GOAL:
    case MEV_SHOOTOUT_NO_GOAL: {
      const bool goal = id == MEV_SHOOTOUT_GOAL;
      // Despite the name, this holds whether the kick scored, 1 or 0, and not a side.
      g_flow.goalSide = goal ? 1 : 0;
      if ((h.PeriodFlags() & 0x8) && d != 2) break;
      // A goal queues 25 and a miss 26; drill 2 takes 4 off, giving 21 and 22.
      queue((goal ? 25 : 26) - (d == 2 ? 4 : 0));
      break;
    }
    case MEV_CORNER_AWARDED: onCornerAwarded(); break;
    case MEV_BALL_OUT_OF_PLAY: g_flow.playStopped = false; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Group 3: substitutions and injuries

void MATCHFLOW_onKickoffEvent(int32_t id, void* payload) {
  FlowHost& h = flowHost();
  switch (id) {
    case MEV_SUBSTITUTION_DUE:
      g_flow.substitutionCame = true;
      queue(0);
      break;
    case MEV_SUBSTITUTIONS_DONE:
      // The mark set at MEV_SUBSTITUTION_DUE tells whether a substitution came before this event:
      // if so 2 or 1 is queued by the game state, else 3.
      if (g_flow.substitutionCame) {
        queue(h.GameState() == 5 ? 2 : 1);
        g_flow.substitutionCame = false;
      } else {
        queue(3);
      }
      break;
    case MEV_PLAYER_INJURED: {
      if (g_flow.injuries >= 5) break;
      g_flow.injuries += 1;
      MatchEventRecord record{};
      if (payload) std::memcpy(&record, payload, sizeof record);
      const int32_t side = h.PlayerSide(record.player);
      // Each counted injury gives the player's side one more pause to spend in
      // FLOW_onPauseRequest.
      if (validSide(side)) g_flowOnline.pausesLeft[side] += 1;
      break;
    }
    default: break;  // 6 changes nothing
  }
}

// ---------------------------------------------------------------------------------------------------
// Group 4: pauses, menus, replays and cut-scenes

void MATCHFLOW_onControlEvent(int32_t id, void* payload) {
  FlowHost& h = flowHost();
  switch (id) {
    case MEV_PAUSE_REQUEST: FLOW_onPauseRequest(); break;
    case MEV_CUTSCENE_ENDED: g_flow.cutsceneEnded = true; break;
    case MEV_RESERVED_22: h.SetCameraSituation(27, 0); break;
    case MEV_SKIP_HIGHLIGHT: g_flow.reelSkip = true; break;
    case MEV_BALL_HIT_POST:
    case MEV_BALL_HIT_BAR:
      if (h.GameState() == 9) {
        g_flow.replayFrames = 120;
        g_flow.replayImportance = 15;
        queue(19);
      }
      break;
    case MEV_REPLAY_STARTED:
      h.PushCameraSettings();
      h.SetCameraParam(0, 1);
      break;
    case MEV_REPLAY_STOPPED: onReplayStopped(); break;
    case MEV_MENU_OPEN: onMenuOpen(payload); break;
    case MEV_MENU_CLOSE: onMenuClose(payload); break;
    case MEV_PRESENTATION_STEP: {
      const int32_t cue = intPayload(payload);
      if (cue == 1 || cue == 2) g_flow.stopKind = 1;
      break;
    }
    case MEV_REPLAY_VIEWER_OPENED: skipHighlightReel(); break;
    case MEV_REPLAY_VIEWER_CLOSED:
      if (!g_flow.highlightReelOn) queue(65);
      break;
    default: break;  // 160 changes nothing
  }
}

// ---------------------------------------------------------------------------------------------------
// Pause rules

void FLOW_onPauseRequest() {
  FlowHost& h = flowHost();
  MatchFlowOnline& o = g_flowOnline;
  // Fifty frames must have gone by since the last press that was handled; the counter restarts
  // after a skip and at the end of this function, even when every pad was refused.
  if (g_flow.framesSinceStep <= 49 || kPlayingSavedHighlights.Get() != 0 || h.IsPaused()) return;
  POPUP_clearAll();
  if (g_flowQueues[0].active) {
    // A presentation runs: the press skips it rather than pausing.
    FLOW_raiseSkip();
    g_flow.framesSinceStep = 0;
    return;
  }
  const bool online = FLOW_isOnline();
  const bool soak = kSyncTestSoak.Get() != 0;
  for (int32_t machine = 0; machine < 4; ++machine) {
    const int32_t pad = h.PausePad(machine);
    if (pad < 0 || soak) continue;
    int32_t side = 0;
    // Offline every pad is granted and side stays 0, so the menu gets the counts of side 0, which
    // an offline pause does not change.
    bool granted = !online;
    if (online) {
      // A pause online is counted against a side: a pad without one cannot pause, or it would pause
      // without limit.
      side = h.PadSide(pad, machine);
      if (!validSide(side)) {
        granted = false;
      } else if (o.pausesLeft[side] < 1) {
        // The notice is kept to the machine of the refused side; the opponent's machine raises
        // none.
        if (side == localSide()) {
          o.noticeNoPauses = true;
          o.noticeSide = side;
          o.noticeTick = h.MatchTick();
          o.noticeDirty = true;
        }
      } else if (side == h.PossessionSide()) {
        granted = true;
        // One pause moves from left to used, so the total given to the menu stays the same: 0 used
        // and 3 left become 1 and 2, passed on as 1 and 3.
        o.pausesLeft[side] -= 1;
        o.pausesUsed[side] += 1;
      } else if (side == localSide()) {
        o.noticeNotInPossession = true;
        o.noticeSide = side;
        o.noticeTick = h.MatchTick();
        o.noticeDirty = true;
      }
    }
    if (!granted) continue;
    FLOW_openMenu(0, o.pausesUsed[side], o.pausesUsed[side] + o.pausesLeft[side], side, 0);
    h.SetControlMachine(machine);
  }
  g_flow.framesSinceStep = 0;
}
