// What the task loop, the display settings and the match frame call in the rest of the game: the
// network session, the main loop's flags, the front-end framework and screens, the scene renderer, the
// match presentation, the game audio and the match engine. The debug statistics are foundation/system's own.
//
// Until those subsystems are built, standins_*.cpp give minimal stand-ins of the routines here other
// than the main loop's flags, which the boot defines. The stand-ins are weak definitions, so that the
// real routine replaces its stand-in at link time; delete the stand-in file of a subsystem once that
// subsystem exists. The stand-ins' observable state lives in standins.h.
#pragma once

#include <cstdint>

// The debug statistics and the automatic exit the task loop drives.
#include "foundation/system/debugstats.h"

// ---------------------------------------------------------------------------------------------------
// Network session and online front end

bool NetGame_IsConnected();
bool NetGame_IsKind1();
bool NetGame_IsKind2();
bool NetGame_IsLocalHost();
bool NetGame_IsMachineConnected(int machine);
int NetGame_GetControlMachine();
int NetGame_GetCheckWord();
int NetGame_GetFrameNumber();
bool NetGame_IsSendBlocked();
bool NetGame_Send(uint32_t type, const void* data, int size);
// Bytes of the next packet of this type copied into buffer (at most size); 0 when none is waiting.
int NetGame_Receive(uint32_t type, void* buffer, int size);
void NetGame_OnDesync();
void NetGame_Update();
void NetGame_OnLostConnection();
void NetGame_Close();
void NetGame_SyncStep(int value);

// The online flags the shell reads.
struct OnlineState {
  bool lanGame;
  bool directAddressGame;
  bool internetGame;
  bool enteredFlow;
};
OnlineState& OnlineState_Get();
int ONLINE_getFrontEndResult();
void ONLINE_submitScores();

// ---------------------------------------------------------------------------------------------------
// Main loop flags (front end and match hand-over), defined by the main loop in shell/boot

bool FE_isRunning();
bool FE_isReadyToRender();
void FE_frameLimiter();
bool BE_hasExitCode();
int BE_getExitCode();
void BE_setExitCode(int code);
void GAME_requestExit();

// ---------------------------------------------------------------------------------------------------
// Front-end framework and screens

// The front-end task's steps before a frame: the online front end while it is up, the lost-connection
// notice.
void FE_preFrame();
// The front end's 3-D player view turned by pad sticks and mouse.
void FE_turnPlayerView();
bool FE_isLoadingScreenUp();

void GUI_Update(int frames);
void GUI_Render(int overMatch);
void GUI_FrameStep();
bool GUI_IsOverlayInput();
bool GUI_IsPauseMenuUp();
void GUI_PrepareRender();
void REPLAYVIEWER_step();

// ---------------------------------------------------------------------------------------------------
// Scene renderer and render manager

typedef void (*SGR_RESIZEFN)(int width, int height, int windowed);
void SGR_setMainWindow(void* window);
void SGR_setResizeCallback(SGR_RESIZEFN callback);
void SGR_setVideoMode(int width, int height, int depth, int depth2, int zDepth, int windowed);
void SGR_refreshViewport();
void SGR_setWindowTitle(const uint16_t* title);
void SGR_setVSync(int on);
void SGR_setStyle(int mode);
int SGR_setBakedLighting(int on);
void SGR_setHalfSizeTextures(int on);
void SGR_setDirectionalLighting(int force);
typedef int (*SGR_TASKPUMP)(int argument);
void SGR_setTaskPump(SGR_TASKPUMP pump);
bool SGR_hasHardwareShadows();
void SGR_startStep();
void RMCONFIG_setMode(int level);
int RMCONFIG_getMode();
void RM_refresh();
void RM_renderFrame(int full);
void RM_clearFrameFlag(int flag);
void MATCHASSETS_preRender();
int MATCHASSETS_getLightingSet();
void SCENE_resetForMatch();
void SCENE_startMatch();
void SCENE_matchStarts();
bool SCENE_testMatchOverlay();

// ---------------------------------------------------------------------------------------------------
// Match presentation

void CAMERA_update(float seconds);
void CAMERA_setScheme(int scheme);
void CAMERA_setSituation(int index, int blend);
void MATCHFLOW_update();
bool NIS_isActive();
bool NIS_isPlaying();
bool NIS_isMatchRestored();
void NIS_update();
float NIS_getSpeedFactor();
int32_t PRES_getSuspendedSpeed();
void REPLAY_tick();
int REPLAY_play(int clip);
void REPLAY_stop(int clip);
bool REPLAY_isPlaying();
bool REPLAY_seek(int32_t ticks);
void REPLAY_create(int32_t bufferSize, int32_t zero);
void REPLAY_destroy();
void REPLAY_clearHighlights();
void MATCHFLOW_reset();
void PRES_resetForMatch();

// ---------------------------------------------------------------------------------------------------
// Game audio

namespace Audio {
void Service(int flag);
void PauseAll();
void ResumeAll();
void ResetState();
}  // namespace Audio
void AiAUDIO_init();
// The number of sound output devices (the audio layer's count of wave-out devices).
int AUDIO_outputDeviceCount();

// ---------------------------------------------------------------------------------------------------
// Match engine

// The match state that the shell reads.
struct AiMatchState {
  int32_t state;             // 5, 9 and 13 are tested
  uint32_t flags;            // 0x10 suspends input and game time; 0x20 finished; 0x40 practice pause
  int32_t gameMode;
  uint8_t computerControl[2];
  uint8_t humanSide[2];
  int32_t practiceMode;
  float ball[3];             // the ball state floats summed into the online check value
  int32_t checkInt;          // the integer of the match state summed with them
};
AiMatchState& AI_getMatchState();

int MATCH_getTickRate();
void AI_tick(int32_t step, int32_t tickSixtieths);
void AI_halfStart();
// The per-tick tactic update switch, and the tactic update with 6 steps at once on frames without a
// tick (the match engine's names for what the frame stepper calls its tactic ticking).
void AI_setTacticsEnabled(int on);
void AI_stepTacticsIdle();
typedef void (*MATCHEVENT_HANDLER)(int32_t id, void* payload);
int32_t MATCHEVENT_register(int32_t id, int32_t payloadSize, MATCHEVENT_HANDLER handler);
void MATCHEVENT_fire(int32_t id, void* payload);
// Every registration of the match event bus cleared, when the match side is left.
void MATCHEVENT_clearAll();

// Appends one command to the current frame of the match command stream (dropped when the frame is full).
void AICMD_add(uint8_t id, const void* payload, uint16_t size);

// What the match engine's set-up is given: the online mode and the resident animation objects.
struct AiInitObjects {
  int32_t online;
  const void* ai;
  const void* skeleton;
  const void* skinnedSkeleton;
};
typedef void (*AI_CALLBACK)();
void AI_setCallbacks(AI_CALLBACK cutScene, AI_CALLBACK audio, AI_CALLBACK render);
void AI_init(const AiInitObjects* objects, int32_t count, int32_t unused, int32_t adboardSet, int32_t lightingSet,
             int32_t unused2, int32_t online, void* animListBuffer);
void AI_matchStart();
void AI_restart();
void AI_reset();
struct TeamSheet;
TeamSheet* TEAMSHEET_get(int side);
void TEAMSHEET_reset(TeamSheet* sheet);

// The resident match data loaded at start-up ("ai.ebo", "skl.ebo", "skin_skl.ebo"); null when absent.
const void* GAME_getResidentData(const char* name);
