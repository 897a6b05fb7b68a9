/*
 * Runs a match's frame: BE_matchFrame first applies the queued flow requests, then updates flow,
 * cut-scene, audio and interface, and last advances the match, the replay viewer or just the
 * camera, depending on g_flowState. In play the work passes through BE_stepMatch, which handles
 * pauses, to BE_advanceTicks, which turns elapsed steps into whole engine ticks and keeps the
 * fraction in g_accumulator. Event handlers do not change the flow themselves; they queue a
 * request for the next frame. The state is file-level and outlives a match, so BE_resetMatchFrame
 * has to bring it back before a fresh one.
 */
#include "shell/tasks/matchframe.h"

#include <cstring>

#include "platform/core/timer.h"
#include "shell/tasks/gametask.h"
#include "audio/game/interface.h"
#include "gui/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "screens/interface.h"
#include "shell/tasks/task_input.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/mainloop_access.h"

namespace {

struct FlowRequest {
  int32_t kind;
  int32_t words[2];
};

// BE_matchFrame steps the match in 0, the replay view in 2 and the camera alone in 3; 1 counts as
// viewing and advances none of them.
int g_flowState = 0;
FlowRequest g_requests[BE_FLOWREQUESTS];
int g_requestCount = 0;
int g_paused = 0;
int32_t g_pauseTimer = 0;
// While above 0, each BE_stepMatch uses one up and runs the stepper even if the match is paused.
int g_settleFrames = 0;

// Ticks per second in 16.16, taken again from the engine at a period's start, an unpause and a
// reset.
int32_t g_tickRateBase = 50 << 16;
// Part of a tick still owed, in 16.16; carrying it from call to call is what lets 50 ticks fit 60
// steps.
int32_t g_accumulator = 0;
int32_t g_remainder = 0;
// Ticks still to run before tactics are enabled again offline; a step without a tick sets it back
// to 5.
int32_t g_tacticCountdown = 6;
BeTickListener g_tickListener = nullptr;

struct ReplayViewer {
  bool active;
  int32_t length;    // ticks
  int32_t position;  // 16.16 ticks
  int32_t previous;
  int32_t speed;     // 16.16, 1.0 real time
};
ReplayViewer g_viewer = {};

bool g_savedHighlights = false;
int32_t g_event153 = 0;
int32_t g_inputWords[2] = {0, 0};
// Platform timer ticks counted towards the next score submission, not match ticks.
uint32_t g_scoreTicks = 0;
int32_t g_lastScoreTimer = 0;
bool g_scoreTimerStarted = false;

// The radar option, the online score's submission interval, and the soak inputs: a goalless soak, the
// computer at the human side's pads, random input.
Tunable<int32_t> kScoreSubmissionInterval{"ZOVO_SCORE_SUBMISSION_INTERVAL"};
Tunable<int32_t> kSuperSoakNilNil{"SUPER_SOAK_NIL_NIL", 0, TunableFlags::kCreatedAtLoad};
Tunable<int32_t> kSuperSoakUser{"SUPER_SOAK_USER", 0, TunableFlags::kCreatedAtLoad};
Tunable<int32_t> kRandomInGameInput{"RANDOM_INGAME_INPUT", 0, TunableFlags::kCreatedAtLoad};

// Clamps instead of wrapping: a rate of 40000 shifted to 16.16 is 2621440000, which becomes
// INT32_MAX rather than a negative number.
int32_t saturate(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The match engine's ticks per second; a rate below 1 (a bad "GAME_SPEED") would divide by zero.
int32_t tickRate() {
  const int r = MATCH_getTickRate();
  return r < 1 ? 1 : r;
}

// Simulation steps per second of the running task (16.16).
int32_t stepsPerSecond() {
  GameTask* task = GameTask::Current();
  int64_t steps = 60;
  if (task) {
    const TimingSet& set = task->Active();
    steps = static_cast<int64_t>(set.rate) * set.stepsPerTick;
  }
  // FixedDiv answers 0 for a zero divisor, which would stop the match clock, and a negative one
  // would run it backwards.
  if (steps < 1) steps = 1;
  return saturate(steps << 16);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Flow

int BE_getFlowState() { return g_flowState; }
// Takes effect at once, past the queue, so the next BE_applyFlowRequests sees it as the starting
// state and reports no change for it.
void BE_setFlowState(int state) { g_flowState = state; }
bool BE_isFlowSuspended() { return g_flowState == 3; }
bool BE_isFlowReplayOrSuspended() { return g_flowState == 2 || g_flowState == 3; }
bool BE_isFlowViewing() { return g_flowState == 1 || g_flowState == 2; }
bool BE_isFlowPlay() { return g_flowState == 0; }

// The kind is not checked here: an unknown one takes a slot and is passed over when the queue is
// applied.
void BE_queueFlowRequest(int kind) {
  if (g_requestCount >= BE_FLOWREQUESTS) return;
  g_requests[g_requestCount++] = {kind, {0, 0}};
}

int BE_flowRequestCount() { return g_requestCount; }

// The answer compares the first and last state alone. From 3, a replay end followed by a new
// suspend unpauses, pauses again and ends at 3, so it answers false and the frame goes on.
bool BE_applyFlowRequests() {
  const int before = g_flowState;
  int state = before;
  for (int i = 0; i < g_requestCount; ++i) {
    switch (g_requests[i].kind) {
      case BE_FLOW_SUSPEND:
        BE_pause();
        state = 3;
        break;
      case BE_FLOW_REPLAYENDED:
        if (before == 3) BE_unpause();
        state = 0;
        break;
      default:
        break;
    }
  }
  g_flowState = state;
  g_requestCount = 0;
  return state != before;
}

// A replay that stops outside state 3 queues nothing, so the end of a viewer's replay does not
// unpause the match.
void BE_onFlowEvent(int32_t id, void*) {
  if (id == MEV_CHOREO_REPLAY_STARTED)
    BE_queueFlowRequest(BE_FLOW_SUSPEND);
  else if (id == MEV_REPLAY_STOPPED && g_flowState == 3)
    BE_queueFlowRequest(BE_FLOW_REPLAYENDED);
}

void BE_pause() { g_paused = 1; }

// Takes the tick rate again, so a rate changed during the pause counts from the next step; the
// accumulator keeps its fraction.
void BE_unpause() {
  g_paused = 0;
  g_pauseTimer = 0;
  g_tickRateBase = saturate(static_cast<int64_t>(tickRate()) << 16);
}

bool BE_isPaused() { return g_paused == 1; }
void BE_setPauseTimer(int32_t frames) { g_pauseTimer = frames > 0 ? frames : 0; }
int32_t BE_getPauseTimer() { return g_pauseTimer; }
void BE_setSettleFrames(int frames) { g_settleFrames = frames; }
int BE_getSettleFrames() { return g_settleFrames; }

// ---------------------------------------------------------------------------------------------------
// Stepper

int32_t FixedDiv(int32_t a, int32_t b) {
  if (b == 0) return 0;
  const int64_t a64 = a, b64 = b;
  // The remainder is scaled apart from the whole part to keep the fraction: 50.0 / 60.0 gives 0
  // whole and 54613 (0.8333 in 16.16). Both parts truncate toward zero.
  return saturate(((a64 / b64) << 16) + (((a64 % b64) << 16) / b64));
}

int32_t BE_getTickRateBase() { return g_tickRateBase; }
void BE_setTickRateBase(int32_t base) { g_tickRateBase = base; }
int32_t BE_getTickAccumulator() { return g_accumulator; }
void BE_setTickAccumulator(int32_t value) { g_accumulator = value; }
int32_t BE_getTickRemainder() { return g_remainder; }
int32_t BE_getTacticCountdown() { return g_tacticCountdown; }

void BE_setSinglePrecision() {}
void BE_restorePrecision() {}

void BE_startPeriod() {
  AI_halfStart();
  g_tickRateBase = saturate(static_cast<int64_t>(tickRate()) << 16);
}

void BE_setTickListener(BeTickListener listener) { g_tickListener = listener; }

// Adds one step's share of a tick and runs an engine tick for each whole one reached. At 50 ticks
// and 60 steps the share is 54613: from 0, the first call runs none, the second reaches 109226,
// runs one and keeps 43690. The truncated share means the sixth call stands at 65534 and again
// runs none.
int32_t BE_advanceTicks() {
  int32_t b = g_tickRateBase;
  if (NIS_isActive()) {
    // A cut-scene plays at its own speed.
    const double scaled = static_cast<double>(NIS_getTimeScale()) * 60.0;
    // The limits keep the product by 65536 within 32 bits. The fraction is dropped: a time scale
    // of 0.51 gives 30 ticks per second, not 30.6.
    const int64_t whole = scaled > 32767.0 ? 32767 : scaled < -32768.0 ? -32768 : static_cast<int64_t>(scaled);
    b = static_cast<int32_t>(whole * 65536);
  }
  const int32_t c = stepsPerSecond();
  const int32_t perStep = FixedDiv(b, c);
  g_accumulator = saturate(static_cast<int64_t>(g_accumulator) + perStep);
  int32_t i = 0;
  TaskInput* input = TASKS_input();
  while (g_accumulator >= 0x10000) {
    g_accumulator -= 0x10000;
    ++i;
    // Sixtieths of a second per tick in 16.16: at 50 ticks, 3932160 / 50 = 78643, about 1.2.
    const int32_t d = (60 << 16) / tickRate();
    // Input goes out once per tick, ahead of the tick, so a step that runs two ticks sends it
    // twice and a step without one sends none.
    if ((AI_getMatchState().flags & AI_MS_PAUSED) == 0) input->SendControllerInputs();
    GAME_countEvent(GAMEEVENT_AI);
    AI_tick(0x10000, d);
    MATCHTRACE_tick();
    if (g_tickListener) g_tickListener();
    // The tick share over 50 gives seconds: 54613 / 50 = 1092 in 16.16, about 1/60.
    CAMERA_update(static_cast<float>(FixedDiv(perStep, 50 << 16) / 65536.0));
    REPLAY_tick();
  }
  g_remainder = g_accumulator;
  // Online, tactics stay enabled whatever the tick pattern. Offline, the step without a tick does
  // the idle tactics work and disables them; five ticks later the countdown goes from 5 to 0 and
  // they are enabled again.
  if (NetGame_IsConnected()) {
    AI_setTacticsEnabled(1);
  } else if (i == 0) {
    AI_stepTacticsIdle();
    AI_setTacticsEnabled(0);
    g_tacticCountdown = 5;
  } else {
    g_tacticCountdown -= i;
    if (g_tacticCountdown <= 0) AI_setTacticsEnabled(1);
  }
  return saturate(static_cast<int64_t>(i) << 16);
}

// Answers the ticks run in 16.16, 0 when held by a pause. Settle frames come first and leave the
// pause timer alone. A timer of 3 holds two frames; the third brings it to 0, unpauses and steps
// the match in the same call.
int32_t BE_stepMatch() {
  if (g_settleFrames > 0) {
    --g_settleFrames;
  } else if (BE_isPaused() && g_pauseTimer > 0 && --g_pauseTimer == 0) {
    BE_unpause();
  } else if (BE_isPaused()) {
    const AiMatchState& ms = AI_getMatchState();
    if (ms.practiceMode && (ms.flags & AI_MS_DRILL_PAUSE)) {
      NIS_update();
      CAMERA_update(0.0f);
    } else {
      // No time passes for the camera here, while the replay is still ticked.
      CAMERA_update(0.0f);
      REPLAY_tick();
    }
    return 0;
  }
  const int32_t r = BE_advanceTicks();
  const AiMatchState& ms = AI_getMatchState();
  // The exit code is set just while it is below BE_EXIT_CONTINUE, so a code at or above it, set
  // for another reason, is not overwritten.
  if ((ms.flags & AI_MS_NOT_RUNNING) && !(ms.flags & AI_MS_PAUSED) && SHELL_mainLoop().ExitCode() < BE_EXIT_CONTINUE)
    SHELL_mainLoop().SetExitCode(BE_EXIT_MATCH_OVER);
  return r;
}

int BE_syncCheckValue() {
  const AiMatchState& ms = AI_getMatchState();
  // The first cast makes the whole sum run in double, so large coordinates do not lose the low
  // digits to float rounding.
  const double sum = static_cast<double>(ms.ball[0]) + ms.ball[1] + ms.ball[2] + ms.checkInt;
  // Converting a double outside the int range is undefined; written as a negated test, this also
  // turns NaN into 0.
  if (!(sum > -2147483648.0 && sum < 2147483647.0)) return 0;
  return static_cast<int>(sum);
}

// Answers false when the flow state has just changed: the rest of the frame is skipped and the new
// state gets its first work on the next call.
bool BE_matchFrame() {
  BE_setSinglePrecision();
  if (BE_applyFlowRequests()) {
    BE_restorePrecision();
    return false;
  }
  // Sent before anything moves, so the check value describes the match as the previous frame left
  // it.
  if (NetGame_IsConnected()) NetGame_SyncStep(BE_syncCheckValue());
  MATCHFLOW_update();
  // The cut-scene player's frame (while suspended, the stepper runs it for a practice drill instead).
  if (!BE_isPaused()) NIS_update();
  Audio::Service(0);
  const AiMatchState& ms = AI_getMatchState();
  // The interface is left out just when all three hold: in play, engine not paused and the overlay
  // test true. The overlay test is not called unless the first two hold.
  if (!(ms.state == AI_GS_IN_PLAY && !(ms.flags & AI_MS_PAUSED) && SCENE_testMatchOverlay())) {
    REPLAYVIEWER_step();
    GUI_Update(-1);
  }
  switch (g_flowState) {
    case 0:
      BE_stepMatch();
      break;
    case 2:
      REPLAYVIEW_step();
      CAMERA_update(1.0f / 60.0f);
      break;
    case 3:
      CAMERA_update(1.0f / 60.0f);
      break;
    default:
      break;
  }
  BE_restorePrecision();
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Hot keys

namespace {
void onEvent153(int32_t, void* payload) {
  // A null payload keeps the last value; otherwise it must hold at least four bytes, the size
  // given at registration.
  if (payload) std::memcpy(&g_event153, payload, sizeof(g_event153));
}
}  // namespace

void BE_initMatchInput() {
  // Read once here, so changing the key during a match has no effect until the next call.
  g_savedHighlights = kPlayingSavedHighlights.Get() != 0;
  g_event153 = 0;
  BE_clearMatchInputWords();
  MATCHEVENT_register(MEV_FLOW_NOTE, sizeof(int32_t), onEvent153);
}

bool BE_isPlayingSavedHighlights() { return g_savedHighlights; }
int32_t BE_matchInputEvent153() { return g_event153; }
void BE_clearMatchInputWords() { g_inputWords[0] = g_inputWords[1] = 0; }

// Answers 1 on every path. A pause request ends the scan, so one call fires at most one, however
// many pads ask.
int BE_hotKeys() {
  if (g_savedHighlights) return 1;
  static const int kCameraSchemes[7] = {5, 3, 0, 1, 4, 6, 7};  // F2..F8
  TaskInput* input = TASKS_input();
  const AiMatchState& ms = AI_getMatchState();
  const bool viewing = BE_isFlowViewing();
  for (int machine = 0; machine < 4; ++machine) {
    for (int pad = 0; pad < 10; ++pad) {
      if (input->GetPadConnection(pad, machine) == 0) continue;
      bool allowed = true;
      // In this state a pad on side 0 or 1 may not ask for a pause unless that side is human; pads
      // on other sides still may.
      if (ms.state == AI_GS_SETPIECE_C) {
        const int side = input->GetPadSide(pad, machine);
        if ((side == 0 || side == 1) && !ms.humanSide[side]) allowed = false;
      }
      TaskDeviceRecord record;
      input->GetDeviceRecord(pad, machine, &record);
      // Kinds 1 and 3 to 9. Together with the test for 2 below, the camera and radar keys are left
      // to records of kinds outside 1 to 9.
      const bool padRecord = record.kind >= 1 && record.kind <= 9 && record.kind != 2;
      if (!GUI_IsPauseMenuUp() && !viewing && !padRecord && record.kind != 2 &&
          machine == NetGame_GetControlMachine()) {
        const uint8_t* pressed = record.bytes + TASKINPUT_KEY_PRESSED;
        for (int k = 0; k < 7; ++k) {
          if (pressed[37 + k]) {
            // The option is written along with the live scheme so that the two agree. The first
            // pressed key wins: F4 is k = 2, index 39, scheme 0.
            Mirelin::Instance().SetInt("OPTIONS/CAMERA", kCameraSchemes[k]);
            CAMERA_setScheme(kCameraSchemes[k]);
            break;
          }
        }
        if (pressed[44]) Mirelin::Instance().SetInt(kRadarOption.Key(), kRadarOption.Get() ? 0 : 1);
      }
      if (!viewing && allowed && record.kind == 1) {
        const uint8_t* values = record.bytes + TASKINPUT_PAD_VALUES;
        if (REPLAY_isPlaying() || NIS_isPlaying()) {
          // During a replay or cut-scene any of the first 16 values asks for the pause; in play
          // just value 8 does.
          for (int b = 0; b < 16; ++b) {
            if (values[b]) {
              MATCHEVENT_fire(MEV_PAUSE_REQUEST, nullptr);
              return 1;
            }
          }
        } else if (values[8]) {
          MATCHEVENT_fire(MEV_PAUSE_REQUEST, nullptr);
          return 1;
        }
      }
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------------
// After each render

void BE_postRender() {
  if (ONLINE_getFrontEndResult() == 2) {
    const int32_t now = TIMER_get();
    // The first pass takes the current time as its base, so time before it adds nothing.
    if (!g_scoreTimerStarted) {
      g_lastScoreTimer = now;
      g_scoreTimerStarted = true;
    }
    g_scoreTicks += static_cast<uint32_t>(now - g_lastScoreTimer);
    g_lastScoreTimer = now;
    const int32_t interval = kScoreSubmissionInterval.Get();
    const uint32_t amount = interval > 0 ? static_cast<uint32_t>(interval) * static_cast<uint32_t>(TIMER_frequency()) : 0;
    // An interval of 0 (or no running timer) would submit without end; it submits nothing.
    while (amount > 0 && g_scoreTicks > amount) {
      ONLINE_submitScores();
      // Subtracting, rather than clearing, carries the overshoot into the next interval: with an
      // amount of 30000 and 30010 counted, 10 remain.
      g_scoreTicks -= amount;
    }
  }
  AUTOEXIT_frame();
  // A screenshot asked to end the run once it is written.
  if (SCREENSHOT_wantsQuit()) SHELL_mainLoop().RequestExit();
  AiMatchState& ms = AI_getMatchState();
  // The first matching case wins, so the goalless soak must be tested before the plain one, which
  // shares its switch. With no switch set, control is left as it was.
  if (kSuperSoak.Get() && kSuperSoakNilNil.Get()) {
    ms.computerControl[0] = 0;
  } else if (kSuperSoakUser.Get() && !ms.humanSide[0]) {
    ms.computerControl[0] = 0;
    ms.computerControl[1] = 1;
  } else if (kSuperSoak.Get() || kRandomInGameInput.Get()) {
    ms.computerControl[0] = 1;
    ms.computerControl[1] = 0;
  }
}

// ---------------------------------------------------------------------------------------------------
// Replay viewer

void REPLAYVIEW_start() {
  if (g_viewer.active) return;
  g_viewer.length = REPLAY_play(-1);
  // The viewer opens on the last tick: a clip of 300 ticks starts at 299.0.
  g_viewer.position = g_viewer.length > 1 ? saturate(static_cast<int64_t>(g_viewer.length - 1) << 16) : 0;
  g_viewer.previous = 0;
  // Must be set before the seek below, which does nothing on an inactive viewer.
  g_viewer.active = true;
  g_viewer.speed = 0;
  REPLAYVIEW_seekTo(100);
  CAMERA_setSituation(32, 0);
}

void REPLAYVIEW_stop() {
  if (!g_viewer.active) return;
  REPLAY_stop(-1);
  g_viewer.active = false;
  g_viewer.length = 0;
}

bool REPLAYVIEW_isActive() { return g_viewer.active; }
void REPLAYVIEW_setSpeed(int32_t speed) { g_viewer.speed = speed; }
// During an instant replay the speed is the match flow's time scale, not the viewer's own.
int32_t REPLAYVIEW_getSpeed() { return g_flowState == 3 ? MATCHFLOW_getTimeScale() : g_viewer.speed; }
int32_t REPLAYVIEW_position() { return g_viewer.position; }
int32_t REPLAYVIEW_length() { return g_viewer.length; }

bool REPLAYVIEW_seekBy(int32_t delta) {
  if (!g_viewer.active) return false;
  g_viewer.position = saturate(static_cast<int64_t>(g_viewer.position) + delta);
  const bool reached = REPLAY_seekRelative(static_cast<float>(delta / 65536));
  // At an end of the clip the position is set exactly to that end, since the sum above may have
  // passed it, and the speed is cleared so that REPLAYVIEW_step stops seeking.
  if (reached) {
    if (delta > 0) g_viewer.position = g_viewer.length > 1 ? saturate(static_cast<int64_t>(g_viewer.length - 1) << 16) : 0;
    if (delta < 0) g_viewer.position = 0;
    g_viewer.speed = 0;
  }
  return reached;
}

int REPLAYVIEW_getPosition() {
  // A clip of one tick (or none) has no length to be a share of.
  if (g_viewer.length <= 1) return 0;
  // The last tick, length - 1, is 100 percent. The share is cut, not rounded: tick 149 of 300 is
  // 49.8 and answers 49.
  const double percent = static_cast<double>(g_viewer.position) / 65536.0 / (g_viewer.length - 1) * 100.0;
  if (percent < 0.0) return 0;
  if (percent > 100.0) return 100;
  return static_cast<int>(percent);
}

// Turns a share of the clip into a relative seek. The target is held negative, so negating its sum
// with the position leaves target minus position: 25 percent of 301 ticks from tick 150 gives
// -(150 - 75), a move of -75 ticks.
void REPLAYVIEW_seekTo(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  const int32_t span = g_viewer.length > 1 ? g_viewer.length - 1 : 0;
  const double target = static_cast<double>(percent) * 0.01 * span * -65536.0;
  const int64_t delta = -(static_cast<int64_t>(g_viewer.position) + static_cast<int64_t>(target));
  REPLAYVIEW_seekBy(saturate(delta));
}

void REPLAYVIEW_step() {
  // The speed is itself the distance per call, so 0x10000 moves one tick each time.
  if (g_viewer.active && g_viewer.speed != 0) REPLAYVIEW_seekBy(g_viewer.speed);
}

// Leaves the tick listener and the match-input values as they are; those have their own setters.
void BE_resetMatchFrame() {
  g_flowState = 0;
  g_requestCount = 0;
  g_paused = 0;
  g_pauseTimer = 0;
  g_settleFrames = 0;
  g_tickRateBase = saturate(static_cast<int64_t>(tickRate()) << 16);
  g_accumulator = 0;
  g_remainder = 0;
  g_tacticCountdown = 6;
  g_viewer = {};
  g_scoreTicks = 0;
  // Enough to restart the timing, as the next online frame then takes a new base time.
  g_scoreTimerStarted = false;
}
