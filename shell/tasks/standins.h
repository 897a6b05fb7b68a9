// The state of the stand-ins that take the place of subsystems not built yet (network session, main
// loop flags, front-end framework, scene renderer, match presentation, game audio, debug statistics,
// text language and match engine). Each stand-in does the least its callers here rely on and records
// what it was asked, so that tests can steer and observe the tasks. Remove a subsystem's
// standins_<subsystem>.cpp once the subsystem exists.
#pragma once

#include <cstdint>

#include "shell/tasks/services.h"

struct TASKS_StandIns {
  // Network session and online front end
  bool connected;
  bool kind1;
  int controlMachine;
  OnlineState online;
  int frontEndResult;
  int netUpdates, lostConnections, netCloses, syncSteps, lastSyncValue, scoreSubmissions;

  // Main loop
  bool feRunning;
  bool feReadyToRender;
  bool loadingScreenUp;
  int exitCode;
  int frameLimiterCalls, exitRequests;

  // Front-end framework and screens
  bool overlayInput;
  bool pauseMenuUp;
  int guiUpdates, guiRenders, guiFrameSteps, replayViewerSteps;

  // Scene renderer
  int rmMode;
  int renders, lastRenderFull;
  int videoWidth, videoHeight, videoDepth, videoWindowed, videoModeChanges;
  int vsync, style, halfSizeTextures, directionalLighting, bakedLighting;
  bool hardwareShadows;
  bool overlayHoldsFrame;

  // Match presentation
  bool nisActive, nisPlaying, nisMatchRestored;
  float nisSpeed;
  int32_t suspendedSpeed;
  bool replayPlaying;
  int replayLength;    // ticks of the clip REPLAY_play answers
  int replayPosition;  // whole ticks into the clip
  int replayTicks, replayStops, nisUpdates;
  int cameraUpdates, cameraScheme, cameraSituation;
  float lastCameraSeconds;

  // Audio
  int audioServices, lastAudioFlag, audioPauses, audioResumes, outputDevices;

  // Debug statistics and automatic exit
  bool autoExitDue;
  int autoExitFrames, autoExitShutdowns, framesRecorded;

  // Match engine
  AiMatchState matchState;
  int tickRate;  // 0: "GAME_SPEED" (50 when absent) adjusted by "OPTIONS/GAME_SPEED"
  int aiTicks, lastTickStep, lastTickSixtieths, halfStarts;
  int tacticsEnabled, tacticsIdleRuns;
  int eventsFired[194];
  int aiInits, lastAdboardSet, lastOnline, matchStarts, restarts, resets, eventBusClears, teamSheetResets;
  int commands;          // AICMD_add calls
  int seedCommands;      // command 29
  uint32_t lastSeed;
  int startCommands;     // command 51
  int replayCreates, replayDestroys, highlightClears, presResets, flowResets, sceneResets, sceneStarts;
  int audioResets, matchAudioInits, timingPrints;

  // Called at every AI_tick, render and GUI update when set (tests end a task from them).
  void (*onAiTick)();
  void (*onRender)();
  void (*onGuiUpdate)();
};

TASKS_StandIns& TASKS_standIns();
// Everything back to the state of a machine with no session, no front end running and exit code 0;
// clears the stand-in match event bus.
void TASKS_resetStandIns();
