// Test doubles of what the input system and the task loop call in the rest of the game (network
// session, front-end framework and screens, scene renderer, match presentation, game audio, match
// engine) and of the main loop above them. The input and task tests link these in place of the game's
// stand-ins: each double does the least its callers rely on and records what it was asked, so that a
// test can steer and observe the tasks. TASKS_resetStandIns also installs the main-loop double.
#pragma once

#include <cstdint>

#include "audio/game/interface.h"
#include "audio/lib/interface.h"
#include "gui/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "screens/interface.h"

struct TASKS_StandIns {
  // Network session and online front end. Without an active StandInNetSession (below) the session
  // routines answer from these flags.
  bool connected;
  bool kind1;
  int controlMachine;
  OnlineState online;
  int frontEndResult;
  int netUpdates, lostConnections, netCloses, syncSteps, lastSyncValue, scoreSubmissions;

  // Main loop flags: the boot owns them; the main-loop double reads and writes these.
  bool feRunning;
  bool feReadyToRender;
  int exitCode;
  int frameLimiterCalls, exitRequests;

  // Front-end framework and screens
  bool loadingScreenUp;
  bool overlayInput;
  bool pauseMenuUp;
  int guiUpdates, guiRenders, guiFrameSteps, replayViewerSteps;

  // Scene renderer
  int rmMode;
  int renders, lastRenderFull;
  int videoWidth, videoHeight, videoDepth, videoWindowed, videoModeChanges;
  int vsync, tripleBuffering, halfSizeTextures, directionalLighting, bakedLighting;
  bool hardwareShadows;
  bool overlayHoldsFrame;

  // Match presentation
  bool nisActive, nisPlaying, nisMatchRestored;
  float nisSpeed;
  int32_t flowTimeScale;  // MATCHFLOW_getTimeScale, 16.16
  bool replayPlaying;
  int replayLength;    // ticks of the clip REPLAY_play answers
  int replayPosition;  // whole ticks into the clip
  int replayTicks, replayStops, nisUpdates;
  int cameraUpdates, cameraScheme, cameraSituation;
  float lastCameraSeconds;

  // Audio
  int audioServices, lastAudioFlag, audioPauses, audioResumes, outputDevices;

  // Match engine
  AiMatchState matchState;
  int tickRate;  // 0: "GAME_SPEED" (50 when absent) adjusted by "OPTIONS/GAME_SPEED"
  int aiTicks, lastTickStep, lastTickSixtieths, halfStarts;
  int tacticsEnabled, tacticsIdleRuns;
  int eventsFired[194];
  int aiInits, lastCollisionFileNum, lastOnline, matchStarts, restarts, resets, eventBusClears, teamSheetResets;
  AiMotionArchive lastMotionArchive;  // AI_init's one motion archive
  int commands;          // AICMD_add calls (the commands themselves: StandInCommandAt)
  int seedCommands;      // command 29
  uint32_t lastSeed;
  int startCommands;     // command 51
  int replayCreates, replayDestroys, highlightClears, popupCounterResets, flowResets, flowInits, flowShutdowns, sceneResets, sceneStarts;
  int audioResets, matchAudioInits;
  int32_t commentarySeed;  // the last seed the match set-up gave the commentary director

  // Called at every AI_tick, render and GUI update when set (tests end a task from them).
  void (*onAiTick)();
  void (*onRender)();
  void (*onGuiUpdate)();
};

TASKS_StandIns& TASKS_standIns();
// Everything back to the state of a machine with no session, no front end running and exit code 0;
// clears the stand-in match event bus.
void TASKS_resetStandIns();

// ---------------------------------------------------------------------------------------------------
// Match command stream: the commands added since the last clear (at most 4096 kept), with up to 96
// payload bytes each.

struct StandInCommand {
  int32_t id;
  int32_t size;
  uint8_t payload[96];
};
int StandInCommandCount();
const StandInCommand* StandInCommandAt(int index);
void StandInClearCommands();

// ---------------------------------------------------------------------------------------------------
// Network session: an in-process session of up to four machines, so that two input systems can
// exchange their frames inside one test. Each machine is an endpoint; the session routines answer for
// the current endpoint (MakeCurrent). Packets sent by one endpoint are delivered to the others' inboxes
// (in a kind-2 session a machine that is not the host sends to the host only).

class StandInNetSession {
 public:
  static constexpr int kMaxPacket = 20000;
  static constexpr int kMaxQueued = 256;

  struct Endpoint {
    int machine = 0;
    bool joined = false;
    bool host = false;
    bool sendBlocked = false;
    int checkWord = 0;
    int frameNumber = 0;
    int desyncs = 0;
    int sent = 0;
    // Inbox: a ring of packets.
    struct Packet {
      uint32_t type;
      int size;
      uint8_t data[kMaxPacket];
    };
    Packet* inbox = nullptr;  // kMaxQueued packets
    int head = 0, count = 0;
    int dropped = 0;
  };

  explicit StandInNetSession(int kind);  // 1 or 2
  ~StandInNetSession();
  StandInNetSession(const StandInNetSession&) = delete;
  StandInNetSession& operator=(const StandInNetSession&) = delete;

  Endpoint* Join(int machine, bool host);
  void Leave(int machine);
  void MakeCurrent(int machine);  // -1: no session for the routines (offline)
  Endpoint* Get(int machine);
  // Delivers raw bytes to a machine's inbox as if a peer had sent them.
  bool Inject(int machine, uint32_t type, const void* data, int size);

  int kind;
  Endpoint endpoints[4];
  int current = -1;
};

// The session the routines read (null: the flags of TASKS_standIns answer).
StandInNetSession* StandInNetSession_Active();
void StandInNetSession_SetActive(StandInNetSession* session);

// ---------------------------------------------------------------------------------------------------
// Match camera: the view block CAMERA_getView answers (null: no camera).
void StandInSetCameraView(const float* view);
