// The two tasks the main loop runs: the front end (menus) and the match.
#pragma once

#include "shell/tasks/gametask.h"

class FrontEndTask : public GameTask {
 public:
  explicit FrontEndTask(const TaskTiming& timing) : GameTask(timing) {}

  bool IsDone() override;
  bool SkipFrame() override;
  void BeginStep() override;
  void SimStep() override;
  void Render() override;
  void PostRender() override;
  bool FreeRunning() override;

  // Set by the main loop when there is nobody to watch (no display): the front end is not paced.
  bool freeRun = false;
};

class MatchTask : public GameTask {
 public:
  explicit MatchTask(const TaskTiming& timing) : GameTask(timing) {}

  bool IsDone() override;
  void Enter() override;
  bool SkipFrame() override;
  void Leave() override;
  void BeginStep() override;
  void SimStep() override;
  void PreRender() override;
  void Render() override;
  void PostRender() override;
  bool SkipRender() override;
  bool DropBacklog() override;
  // freeRun while no network session is connected: a session keeps the pace of the machines' input.
  bool FreeRunning() override;

  // Set by the main loop when there is nobody to watch (no display): the match runs as fast as it can.
  bool freeRun = false;
  // Set at entry and by Leave; the next render draws everything and clears it (unless a cut-scene
  // plays or holds the match state).
  bool forceFullRender = true;
  bool stepped = false;
};
