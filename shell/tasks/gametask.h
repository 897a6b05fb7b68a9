// The one task loop of the game. The front end and the match each run as a GameTask under
// GameTask::Run, which decouples three rates: a frame timer that ticks at the task's rate and polls
// the input once per tick into buffered per-pad frames, logic steps that take one buffered frame each
// and run the task's simulation step a fixed number of times, and renders, at most a fixed number per
// pass of the loop. Online a logic step only runs while every pad queue holds a frame, so the loop
// advances in lock-step with the other machines.
//
// Time comes from GameClock: the system millisecond count (which tests replace through
// host::set_clock_source), kept as float seconds that wrap every 15 seconds so that the frame timers'
// float due times keep their precision.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------------------------------
// Timing

struct TimingSet {
  int32_t rate;               // frame-timer ticks per second
  int32_t stepsPerTick;       // simulation steps per buffered input frame
  int32_t maxTicksPerUpdate;  // most ticks one timer update takes; taking exactly this many (>1) drops the rest
  int32_t reserved;
  int32_t renderLimit;        // most renders in one pass of the loop
  uint32_t flags;             // byte 0: render only after a logic step; byte 1: render between steps
};

struct TaskTiming {
  TimingSet offline;
  TimingSet online;
};

constexpr uint32_t TIMING_RENDER_AFTER_STEP = 0x1;        // flags byte 0
constexpr uint32_t TIMING_RENDER_BETWEEN_STEPS = 0x100;   // flags byte 1

// The set in force: online while the game session is connected.
const TimingSet& TIMING_active(const TaskTiming& timing);
void FE_makeTiming(TaskTiming* out);
void BE_makeTiming(TaskTiming* out);

// ---------------------------------------------------------------------------------------------------
// Clocks

class GameClock {
 public:
  static constexpr float kWrapPeriod = 15.0f;
  static constexpr int32_t kMaxUpdatesPerSecond = 6000;

  static void Create();
  static void Destroy();
  static GameClock* Instance();  // null while no task exists

  // Clock time 0, the last ticks now, every frame timer due now.
  void Reset();
  void Update();
  // Free running: the clock time moves on to t (seconds, on the clock's own scale) when t is later,
  // wrapping as Update does; the system clock is not read.
  void AdvanceTo(float t);
  uint32_t Ticks() const;
  uint32_t TicksPerSecond() const { return 1000; }
  void Pause() { paused_ = 1; }
  void Resume() { paused_ = 0; }
  float Now() const { return now_; }

 private:
  // Past the wrap period: back by a period, with every frame timer.
  void Wrap();

  float now_ = 0.0f;
  uint32_t lastTicks_ = 0;
  int32_t minTicksPerUpdate_ = 0;
  int32_t paused_ = 0;
};

class RenderClock {
 public:
  static void Create();
  static void Destroy();
  static RenderClock* Instance();

  void Reset();
  void Update();
  float GameTime() const { return gameTime_; }
  float Dt() const { return dt_; }
  int32_t Sixtieths() const { return sixtieths_; }

 private:
  float gameTime_ = 0.0f;
  float lastClockNow_ = 0.0f;
  float dt_ = 0.0f;
  int32_t sixtieths_ = 0;
};

// A timer that ticks at a rate against the game clock. Every frame timer is on one process-wide list
// so that the clock's wrap can shift them all.
class FrameTimer {
 public:
  FrameTimer(int rate, int maxTicksPerUpdate, int dropBacklog);
  virtual ~FrameTimer();
  FrameTimer(const FrameTimer&) = delete;
  FrameTimer& operator=(const FrameTimer&) = delete;

  // One tick; answers whether it counts.
  virtual bool OnTick() { return true; }

  void SetRate(int rate);
  bool IsDue() const;
  // Runs the ticks that are due, at most maxTicksPerUpdate; answers how many counted.
  int Process();
  void Resync();
  void ClampDue();
  static void ShiftAll(float seconds);

  int Rate() const { return rate_; }
  float Due() const { return due_; }
  float Period() const { return period_; }
  void SetDue(float due) { due_ = due; }

 private:
  float due_ = 0.0f;
  float period_;
  int32_t rate_;
  int32_t maxTicksPerUpdate_;
  int32_t dropBacklog_;
  FrameTimer* next_ = nullptr;
  friend class GameClock;
};

// ---------------------------------------------------------------------------------------------------
// Event counters of the debug statistics

enum {
  GAMEEVENT_RENDER = 0,
  GAMEEVENT_INPUT = 1,
  GAMEEVENT_OUTPUT = 2,
  GAMEEVENT_SIM = 3,
  GAMEEVENT_AI = 4,
  GAMEEVENT_CHOREO = 5,
  GAMEEVENT_SEND = 6,
  GAMEEVENT_SENDATTEMPT = 7,
  GAMEEVENT_KINDS = 8,
};

struct GAME_EVENTCOUNTER {
  int32_t count;         // this frame
  int32_t history[29];   // the frames before, newest first
};

// Increments the current count of a kind (0..7) and answers its record; null for another kind.
GAME_EVENTCOUNTER* GAME_countEvent(int kind);
GAME_EVENTCOUNTER* GAME_eventCounter(int kind);
// "RENDER     " and so on, blank-padded to 11 characters.
const char* GAME_eventName(int kind);
void GAME_resetEventCounters();

// ---------------------------------------------------------------------------------------------------
// Tasks

class GameTask {
 public:
  explicit GameTask(const TaskTiming& timing);
  virtual ~GameTask();
  GameTask(const GameTask&) = delete;
  GameTask& operator=(const GameTask&) = delete;

  static GameTask* Current();

  // The loop: runs the task until IsDone, ending with Leave.
  static void Run(GameTask* task);
  // One logic step: one buffered frame and the simulation steps run on it.
  static void Step(GameTask* task);
  static void RenderPass(GameTask* task);

  const TimingSet& Active() const { return TIMING_active(timing); }

  // The task's operations.
  virtual bool IsDone() = 0;
  virtual void Enter() {}
  virtual bool SkipFrame() { return false; }
  virtual int EndFrame() { return 0; }
  virtual void Leave() {}
  virtual void BeginStep() {}
  virtual void SimStep() {}
  virtual void PreRender() {}
  virtual void Render() = 0;
  virtual void PostRender() {}
  virtual bool SkipRender() { return false; }
  virtual bool DropBacklog() { return false; }
  // True while the loop should not wait for the frame timer (see the top of this file).
  virtual bool FreeRunning() { return false; }

  TaskTiming timing;
  int32_t pendingTicks = 0;
  int32_t stepsThisPass = 0;
  int32_t rendersThisPass = 0;
  int32_t stepsSinceRender = 0;
  float lastFrameSeconds = 0.0f;
  uint32_t lastRenderTicks = 0;
  int32_t totalSteps = 0;
  FrameTimer* frameTimer = nullptr;

 private:
  static void DropBacklogIfAsked(GameTask* task);
};

// The frame timer of a task: each tick polls the input once, unless the window has lost the focus.
class TaskFrameTimer : public FrameTimer {
 public:
  TaskFrameTimer(int rate, int maxTicksPerUpdate) : FrameTimer(rate, maxTicksPerUpdate, 0) {}
  bool OnTick() override;
};
