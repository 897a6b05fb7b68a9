/*
 * Runs a task's loop on a millisecond clock that wraps. The GameTask constructor creates both
 * clocks and the timer; each pass of Run then moves the game clock, lets the timer poll input,
 * feeds buffered frames to Step and draws through RenderPass. The clocks, the timer list and the
 * current task are file-wide pointers, and destroying a task destroys the clocks. Timers hold due
 * times on the game clock's scale, so a wrap has to shift them as well. The render clock reads the
 * game clock and is reset after it.
 */
#include "shell/tasks/gametask.h"

#include <cstring>

#include "host/os/clock.h"
#include "platform/core/timer.h"
#include "shell/tasks/display.h"
#include "shell/tasks/matchframe.h"
#include "match/interface.h"
#include "online/interface.h"
#include "shell/tasks/task_input.h"
#include "foundation/system/tunable.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/mainloop_access.h"

namespace {

GameClock* g_gameClock = nullptr;
RenderClock* g_renderClock = nullptr;
GameTask* g_currentTask = nullptr;
FrameTimer* g_timers = nullptr;  // every frame timer, newest first

GAME_EVENTCOUNTER g_counters[GAMEEVENT_KINDS];
const char* const kEventNames[GAMEEVENT_KINDS] = {"RENDER     ", "INPUT RATE ", "OUTPUT RATE", "SIM RATE   ",
                                                  "AI RATE    ", "CHOREO     ", "SEND RATE  ", "SEND ATTMPT"};

// The task timings: the front end at 60 steps a second, the online front end at full rate, the match's
// render rate (1..3), a modem game.
Tunable<int32_t> kDisableFeUpdateAt50{"DISABLE_FE_UPDATE_AT_50"};
Tunable<int32_t> kOnlineRun60FpsFe{"ONLINE/RUN_60_FPS_FE"};
Tunable<int32_t> kRenderRateMode{"RENDER_RATE_MODE"};
Tunable<int32_t> kModemGame{"IS_MODEM_GAME"};
// Set once an online game has lost its connection.
Tunable<int32_t> kDisconnected{"IS_DISCONNECTED"};
Tunable<int32_t> kDebugMainLoop{"DEBUG_MAINLOOP", 0, TunableFlags::kCreatedAtLoad};

// Answers 0 without a clock, so a frame timer can be built or asked before any task exists.
float clockNow() { return g_gameClock ? g_gameClock->Now() : 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Timing

const TimingSet& TIMING_active(const TaskTiming& timing) {
  return NetGame_IsConnected() ? timing.online : timing.offline;
}

void FE_makeTiming(TaskTiming* out) {
  const bool sixty = kDisableFeUpdateAt50.Get() != 0 && kVideoMode.Get() == 0;
  out->offline = {sixty ? 60 : 50, 1, 1, 1, 1, 0};
  // The slower online sets poll less often but keep the simulation speed: 20 ticks of 3 steps make
  // 60 steps a second, 17 of 3 make 51.
  if (kOnlineRun60FpsFe.Get() != 0)
    out->online = {sixty ? 60 : 50, 1, 1, 1, 1, 0};
  else
    out->online = {sixty ? 20 : 17, 3, 1, 3, 1, 0};
}

void BE_makeTiming(TaskTiming* out) {
  // Byte 2 of the match's flags marks a match set; the loop does not read it.
  constexpr uint32_t kMatchSet = 0x10000;
  // Rate times steps per tick is 60 in every set here (30 x 2, 60 x 1, 20 x 3), so the choice
  // changes input and render rates but not the speed of play. Keep that product when changing a
  // set.
  switch (kRenderRateMode.Get()) {
    case 1:
      out->offline = {30, 2, 6, 10, 6, kMatchSet | TIMING_RENDER_BETWEEN_STEPS};
      break;
    case 2:
      out->offline = {60, 1, 6, 10, 1, kMatchSet};
      break;
    case 3:
      out->offline = {60, 1, 6, 10, 10, kMatchSet};
      break;
    default:
      out->offline = {30, 2, 6, 10, 2, kMatchSet};
      break;
  }
  if (kModemGame.Get() != 0)
    out->online = {20, 3, 6, 10, 3, kMatchSet | TIMING_RENDER_AFTER_STEP};
  else
    out->online = {30, 2, 6, 10, 2, kMatchSet | TIMING_RENDER_AFTER_STEP};
}

// ---------------------------------------------------------------------------------------------------
// Game clock

void GameClock::Create() {
  if (!g_gameClock) g_gameClock = new GameClock();
}

void GameClock::Destroy() {
  delete g_gameClock;
  g_gameClock = nullptr;
}

GameClock* GameClock::Instance() { return g_gameClock; }

uint32_t GameClock::Ticks() const { return host::clock_ms(); }

void GameClock::Reset() {
  now_ = 0.0f;
  lastTicks_ = Ticks();
  // Integer division: 1000 / 6000 gives 0, so Update only turns back when the millisecond count
  // has not moved.
  minTicksPerUpdate_ = static_cast<int32_t>(TicksPerSecond() / kMaxUpdatesPerSecond);
  // Due times from before the reset would lie on the old scale, so every timer is made due at 0.
  for (FrameTimer* t = g_timers; t; t = t->next_) t->due_ = now_;
}

void GameClock::Update() {
  const uint32_t ticks = Ticks();
  // Unsigned subtraction stays right when the 32-bit millisecond count wraps round.
  const uint32_t d = ticks - lastTicks_;
  if (d <= static_cast<uint32_t>(minTicksPerUpdate_)) return;
  // While paused the time is not added, yet lastTicks_ still moves on below, so resuming does not
  // add the length of the pause.
  if (!paused_) {
    const float s = static_cast<float>(d) / static_cast<float>(TicksPerSecond());
    // A gap of a second or more (a stall, a debugger) owes nothing.
    if (s < 1.0f) {
      now_ += s;
      Wrap();
    }
  }
  lastTicks_ = ticks;
}

void GameClock::AdvanceTo(float t) {
  // Written as a negated comparison so that a NaN is refused along with earlier times.
  if (paused_ || !(t > now_)) return;
  now_ = t;
  Wrap();
}

void GameClock::Wrap() {
  // At 15.2 s the clock goes back to 0.2 and a timer due at 15.22 to 0.22, so the wait between
  // them is unchanged. One subtraction is enough for Update, which adds less than a second.
  if (now_ > kWrapPeriod) {
    now_ -= kWrapPeriod;
    FrameTimer::ShiftAll(kWrapPeriod);
  }
}

// ---------------------------------------------------------------------------------------------------
// Render clock

void RenderClock::Create() {
  if (!g_renderClock) g_renderClock = new RenderClock();
}

void RenderClock::Destroy() {
  delete g_renderClock;
  g_renderClock = nullptr;
}

RenderClock* RenderClock::Instance() { return g_renderClock; }

void RenderClock::Reset() {
  gameTime_ = 0.0f;
  // Reads the game clock, so that clock must be reset first; otherwise the next Update would
  // measure from a time before the reset.
  lastClockNow_ = clockNow();
  dt_ = 0.0f;
  sixtieths_ = 0;
}

void RenderClock::Update() {
  const float now = clockNow();
  dt_ = now - lastClockNow_;
  lastClockNow_ = now;
  const float old = gameTime_;
  if (dt_ <= 0.0f) {
    dt_ = 0.0f;  // the clock wrapped
  } else if (REPLAYVIEW_isActive() || BE_isFlowReplayOrSuspended()) {
    // The replay speed is 16.16 fixed point: 65536 is normal speed and 32768 moves the game time
    // by half of dt_. dt_ itself stays unscaled.
    gameTime_ += static_cast<float>(REPLAYVIEW_getSpeed()) / 65536.0f * dt_;
  } else if (BE_isPaused() || (AI_getMatchState().flags & AI_MS_PAUSED) != 0) {
    dt_ = 0.0f;
  } else {
    gameTime_ += dt_;
  }
  // Subtracting truncated totals carries fractions over to later renders. From 1.00 s to 1.04 s
  // the totals are 60 and 62, so 2 is stored and the remaining 0.4 counts next time.
  sixtieths_ = static_cast<int32_t>(gameTime_ * 60.0f) - static_cast<int32_t>(old * 60.0f);
}

// ---------------------------------------------------------------------------------------------------
// Frame timers

FrameTimer::FrameTimer(int rate, int maxTicksPerUpdate, int dropBacklog)
    : period_(1.0f / static_cast<float>(rate > 0 ? rate : 1)),
      rate_(rate),
      maxTicksPerUpdate_(maxTicksPerUpdate),
      dropBacklog_(dropBacklog) {
  // Due at once, so the first Process after construction ticks without waiting a period.
  due_ = clockNow();
  next_ = g_timers;
  g_timers = this;
}

FrameTimer::~FrameTimer() {
  // Walks the links rather than the timers, so the head of the list is unlinked like any other
  // entry.
  for (FrameTimer** p = &g_timers; *p; p = &(*p)->next_) {
    if (*p == this) {
      *p = next_;
      break;
    }
  }
}

void FrameTimer::SetRate(int rate) {
  // The rate is kept as given even when it is 0 or less and the period falls back to one second.
  // due_ is not touched: the tick already scheduled keeps its time and the new period applies
  // after it.
  rate_ = rate;
  period_ = 1.0f / static_cast<float>(rate > 0 ? rate : 1);
}

bool FrameTimer::IsDue() const { return due_ <= clockNow(); }

int FrameTimer::Process() {
  int count = 0;
  int i = 0;
  // due_ moves by whole periods, not to the present, so a late call loses no ticks: at 50 a
  // second, due at 0.00 and called at 0.05, it ticks for 0.00, 0.02 and 0.04. With a limit of 1
  // the backlog stays and is worked off one tick per call.
  while (due_ <= clockNow() && i < maxTicksPerUpdate_) {
    due_ += period_;
    // A tick that answers false uses up its period and its place under the limit, but is left out
    // of the result.
    if (OnTick()) ++count;
    ++i;
  }
  // Catching up is bounded: a timer that took its most ticks drops the rest of the backlog.
  if ((i == maxTicksPerUpdate_ && maxTicksPerUpdate_ > 1) || dropBacklog_) due_ = clockNow() + period_;
  return count;
}

void FrameTimer::Resync() { due_ = clockNow() + period_; }

void FrameTimer::ClampDue() {
  const float now = clockNow();
  if (due_ > now) due_ = now;
}

void FrameTimer::ShiftAll(float seconds) {
  // A late timer may end up with a negative due time, which still counts as due.
  for (FrameTimer* t = g_timers; t; t = t->next_) t->due_ -= seconds;
}

bool TaskFrameTimer::OnTick() {
  // Without the focus the tick passes unpolled and uncounted, so no input frames pile up for the
  // return.
  if (SHELL_isFocusLost()) return false;
  GAME_countEvent(GAMEEVENT_INPUT);
  return TASKS_input()->Poll();
}

// ---------------------------------------------------------------------------------------------------
// Event counters

GAME_EVENTCOUNTER* GAME_eventCounter(int kind) {
  return kind >= 0 && kind < GAMEEVENT_KINDS ? &g_counters[kind] : nullptr;
}

GAME_EVENTCOUNTER* GAME_countEvent(int kind) {
  GAME_EVENTCOUNTER* c = GAME_eventCounter(kind);
  if (c) ++c->count;
  return c;
}

const char* GAME_eventName(int kind) { return kind >= 0 && kind < GAMEEVENT_KINDS ? kEventNames[kind] : ""; }

void GAME_resetEventCounters() { std::memset(g_counters, 0, sizeof(g_counters)); }

// ---------------------------------------------------------------------------------------------------
// Tasks

GameTask::GameTask(const TaskTiming& t) : timing(t) {
  // The clocks must exist before the lines below: lastRenderTicks is read through the game clock,
  // and the timer takes its first due time from it.
  g_currentTask = this;
  GameClock::Create();
  RenderClock::Create();
  const TimingSet& set = Active();
  frameTimer = new TaskFrameTimer(set.rate, set.maxTicksPerUpdate);
  lastRenderTicks = g_gameClock->Ticks();
}

GameTask::~GameTask() {
  // The timer takes itself off the shared list here, so a later wrap or reset does not reach freed
  // memory.
  delete frameTimer;
  frameTimer = nullptr;
  RenderClock::Destroy();
  GameClock::Destroy();
  if (g_currentTask == this) g_currentTask = nullptr;
}

GameTask* GameTask::Current() { return g_currentTask; }

void GameTask::DropBacklogIfAsked(GameTask* task) {
  // Resync followed by ClampDue leaves the timer due exactly now. At 50 ticks a second, a timer
  // 0.1 s late then gives one tick instead of about five.
  if (task->DropBacklog() && task->frameTimer->IsDue()) {
    task->frameTimer->Resync();
    task->frameTimer->ClampDue();
  }
}

void GameTask::Run(GameTask* task) {
  g_gameClock->Reset();
  g_renderClock->Reset();
  task->Enter();
  // The time spent entering does not count.
  g_gameClock->Reset();
  g_renderClock->Reset();
  TaskInput* input = TASKS_input();
  do {
    task->rendersThisPass = 0;
    task->stepsThisPass = 0;
    const TimingSet& set = task->Active();
    // The session can connect or drop between passes, which changes the active set, so the rate is
    // compared on every pass.
    if (task->frameTimer->Rate() != set.rate) task->frameTimer->SetRate(set.rate);
    // A skipped pass leaves out the clock, the network, the steps and EndFrame; only IsDone is
    // still asked.
    if (!task->SkipFrame()) {
      // Free running, the timer's next tick is due at once: one input poll and one logic step a pass.
      if (task->FreeRunning())
        g_gameClock->AdvanceTo(task->frameTimer->Due());
      else
        g_gameClock->Update();
      DropBacklogIfAsked(task);
      task->pendingTicks += task->frameTimer->Process();
      SYNCTASK_run(0);
      const bool connected = NetGame_IsConnected();
      if (connected) {
        NetGame_Update();
      } else {
        const OnlineState& online = OnlineState_Get();
        // Reports the loss only for a LAN or direct-address game that had entered its flow, and
        // stops once the disconnected switch is set.
        if ((online.lanGame || online.directAddressGame) && !online.internetGame && online.enteredFlow &&
            kDisconnected.Get() == 0)
          NetGame_OnLostConnection();
      }
      input = TASKS_input();
      input->GetBufferedFrames();
      while (!task->IsDone() && input->IsInputAvailable()) {
        // Online, once a step has run the loop draws before stepping on, unless it is falling behind.
        if (NetGame_IsConnected() && task->stepsSinceRender > 0 && input->GetBufferedFrames() < 3) break;
        GAME_countEvent(GAMEEVENT_OUTPUT);
        Step(task);
      }
      // Fetched again because the steps may have changed the connection, and with it the render
      // limit and flags.
      const TimingSet& now = task->Active();
      if (!task->IsDone() && task->rendersThisPass < now.renderLimit &&
          (task->stepsThisPass > 0 || (now.flags & 0xFF) == 0))
        RenderPass(task);
      task->EndFrame();
    }
  } while (!task->IsDone());
  task->Leave();
}

void GameTask::Step(GameTask* task) {
  TaskInput* input = TASKS_input();
  input->Update();
  task->pendingTicks -= 1;
  task->BeginStep();
  // All steps of a tick run between one input Update and one EndFrame, so they share a single
  // buffered frame. A task that finishes midway stops the rest.
  for (int i = 0; i < task->Active().stepsPerTick && !task->IsDone(); ++i) {
    GAME_countEvent(GAMEEVENT_SIM);
    ++task->stepsThisPass;
    ++task->stepsSinceRender;
    ++task->totalSteps;
    task->SimStep();
    const TimingSet& set = task->Active();
    // One render below the limit is held back for the draw at the end of the pass in Run. A
    // skipped render still uses up a place.
    if ((set.flags & TIMING_RENDER_BETWEEN_STEPS) && task->rendersThisPass < set.renderLimit - 1) {
      if (task->SkipRender())
        ++task->rendersThisPass;
      else
        RenderPass(task);
    }
    if (NetGame_IsKind1() && !SHELL_mainLoop().FrontEndRunning()) {
      DropBacklogIfAsked(task);
      task->pendingTicks += task->frameTimer->Process();
    }
  }
  input->EndFrame();
}

void GameTask::RenderPass(GameTask* task) {
  g_renderClock->Update();
  task->PreRender();
  GAME_countEvent(GAMEEVENT_RENDER);
  if (kDebugMainLoop.Get() != 0) STATS_frameMetrics();
  task->Render();
  task->PostRender();
  const uint32_t ticks = g_gameClock->Ticks();
  // Real time between renders, so unlike the render clock's dt it also runs during a pause.
  task->lastFrameSeconds =
      static_cast<float>(ticks - task->lastRenderTicks) / static_cast<float>(g_gameClock->TicksPerSecond());
  task->lastRenderTicks = ticks;
  STATS_recordFrame(task->lastFrameSeconds);
  ++task->rendersThisPass;
  // Lets the online loop in Run step again, since it stops to draw once this count is above 0.
  task->stepsSinceRender = 0;
}
