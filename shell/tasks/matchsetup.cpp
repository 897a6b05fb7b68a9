// The match's set-up and tear-down around the frame stepper: the simulation set-up at match entry, the
// match (re)start with its seed command, the replay control and the pads' vibration.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/cpu.h"
#include "platform/core/sys.h"
#include "platform/input/input.h"
#include "shell/tasks/matchframe.h"
#include "shell/tasks/matchsetup.h"
#include "audio/game/interface.h"
#include "match/interface.h"
#include "online/interface.h"
#include "presentation/interface.h"
#include "scene/interface.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/system/debugstats.h"

namespace {

bool g_simulationReady = false;
// One effect slot per platform input device, -1 when none. The table is as large as the platform's
// device table, so it needs no allocation.
int32_t g_effectSlots[INPUT_MAX_DEVICES];
int g_effectSlotCount = 0;

// The stadium's advertising boards (the stadium's own when 0).
Tunable<int32_t> kAdboardFileNum{"ADBOARD_FILE_NUM"};

// Device index of a pad slot: slots 3..9 read platform device slot - 1 (the keyboard and the mouse
// come first).
int deviceOfPad(int pad) { return pad - 1; }

BE_RESIDENTDATAFN g_residentData = nullptr;
const void* residentData(const char* name, uint32_t* size) {
  *size = 0;
  const void* data = g_residentData != nullptr ? g_residentData(name, size) : nullptr;
  if (data == nullptr) *size = 0;
  return data;
}

bool vibrationOn(int pad) {
  char key[32];
  kVibrationOption.KeyFor(pad, key, sizeof key);
  return kVibrationOption.Get(key) != 0;
}

}  // namespace

void BE_setResidentDataSource(BE_RESIDENTDATAFN source) { g_residentData = source; }

bool BE_initSimulation(void* animListBuffer) {
  // A pitch or a ball the match cannot use would leave the engine without players at the kick-off.
  if (!AI_checkSetUp()) {
    PRINT_alert("BE_initSimulation - the pitch or the ball cannot be used: the match engine is not set up\n");
    return false;
  }
  BE_setSinglePrecision();
  // The engine calls nothing back in the shell: the match frame runs the audio service and the
  // presentation runs the cut-scenes.
  const uint8_t online = NetGame_IsConnected() || kForceOnlineBeMode.Get() != 0 ? 1 : 0;
  const int32_t adboards = kAdboardFileNum.Get() != 0 ? kAdboardFileNum.Get() : kStadium.Get();
  AiMotionArchive motions = {};
  motions.animation = residentData("ai.ebo", &motions.animationSize);
  motions.skeleton = residentData("skl.ebo", &motions.skeletonSize);
  motions.skinSkeleton = residentData("skin_skl.ebo", &motions.skinSkeletonSize);
  if (!AI_init(&motions, 1, 0, adboards, MATCHASSETS_getLightingSet(), 0, online, animListBuffer)) {
    PRINT_alert("BE_initSimulation - the match engine was not set up\n");
    BE_restorePrecision();
    return false;
  }
  // Before the match's seed command, so that a recording starts with it and a playback replaces it.
  MATCHTRACE_begin();
  BE_unpause();
  PAD_setupVibration();
  BE_unpause();
  BE_setSettleFrames(0);
  g_simulationReady = true;
  BE_restorePrecision();
  return true;
}

bool BE_isSimulationReady() { return g_simulationReady; }

void BE_initMatch(bool restart) {
  // The camera starts every match from the options (its event handlers join the engine's).
  CAMERA_applyOptions();
  if (restart) {
    MATCH_restartTeams();
  } else {
    TEAMSHEET_reset(TEAMSHEET_get(0));
    TEAMSHEET_reset(TEAMSHEET_get(1));
  }
  // The flow itself was reset when it was set up at back-end enter, and is again below on a restart.
  POPUP_resetCounters();
  NIS_matchStart();
  BE_setTickAccumulator(0);
  if (restart) {
    Audio::ResetState();
    MATCHFLOW_reset();
    REPLAY_clearHighlights();
    BE_unpause();  // clears the suspended flag and re-takes the tick rate
  } else {
    SCENE_resetForMatch();
  }
  if (!NetGame_IsConnected()) {
    int32_t seed = kSimRandSeed.Get();
    if (!kSimRandSeed.Exists()) seed = static_cast<int32_t>(CPU_rdtsc() & 0xFFFFFFFFu);
    AICMD_add(CMD_OPTIONS_RANDOMSEED, &seed, sizeof(seed));
    AiAUDIO_setseed(seed);
  } else {
    // Both machines of an online match start their commentary from the same seed.
    AiAUDIO_setseed(0);
  }
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  if (!restart) {
    SCENE_startMatch();
    TIMING_print("Audio - Starting");
    Audio::ResetState();
  }
  TIMING_print("Should be 0");
  AI_matchStart();
  // The commentary director writes match state, so it starts whatever "AUDIO" says.
  TIMING_print("Should be 0 - load bar");
  AiAUDIO_init();
  TIMING_print("Audio - AiAUDIO_init (done Audio)");
  TIMING_print("Should be 0 - load bar2");
  if (restart) SCENE_startMatch();
  BE_clearMatchInputWords();
}

void BE_releaseMatchObjects() {
  REPLAY_clearHighlights();
  MATCHTRACE_end();
  AI_reset();
  MATCHEVENT_clearAll();
}

void BE_initReplayControl(int32_t bufferSize) {
  REPLAYVIEW_stop();
  REPLAY_create(bufferSize, 0);
  MATCHEVENT_register(MEV_CHOREO_REPLAY_STARTED, 0, BE_onFlowEvent);
  MATCHEVENT_register(MEV_REPLAY_STOPPED, 0, BE_onFlowEvent);
}

void BE_shutdownReplayControl() {
  REPLAYVIEW_stop();
  REPLAY_destroy();  // the viewer keeps no buffer of its own
}

// ---------------------------------------------------------------------------------------------------
// Vibration

void PAD_setupVibration() {
  g_effectSlotCount = 0;
  const intptr_t count = INPUT_getstate(0, INPUT_STATE_COUNT);
  if (count <= 0) return;
  const int n = count > INPUT_MAX_DEVICES ? INPUT_MAX_DEVICES : static_cast<int>(count);
  g_effectSlotCount = n;
  for (int i = 0; i < n; ++i) g_effectSlots[i] = -1;
  for (int i = 0; i < n; ++i) {
    INPUT_DEVICE* device = INPUT_device(i);
    if (!device || !device->device || (device->type & 0xFF) != host::DEVTYPE_JOYSTICK) continue;
    INPUT_ABOUT about = {};
    if (INPUT_getabout(device->device, &about) != host::IN_OK) continue;
    if (!(about.flags & INPUT_ABOUT_ATTACHED) || !(about.flags & INPUT_ABOUT_FORCEFEEDBACK)) continue;
    if (!INPUT_ffenable(i)) continue;
    INPUT_EFFECT effect = {};
    effect.kind = 0;  // constant force
    const int32_t magnitude = 10000;
    std::memcpy(effect.params, &magnitude, sizeof(magnitude));
    effect.duration = 1000000;
    effect.gain = 100;
    effect.axes = 0;
    effect.triggerButton = -1;
    effect.triggerRepeat = 0;
    effect.direction = ((device->type >> 8) & 0xFF) == host::DEVSUBTYPE_JOYSTICK_WHEEL ? 90 : 0;
    const int slot = INPUT_effectcreate(i, &effect);
    if (slot < 0) continue;
    g_effectSlots[i] = slot;
    INPUT_effectdownload(slot);
    if (vibrationOn(i + 1)) INPUT_effectstart(slot);
  }
}

bool PAD_vibrate(int pad, int strength, int, int length) {
  if (pad < 0 || pad >= 40) return false;
  if (pad / 10 != NetGame_GetControlMachine()) return false;
  const int local = pad % 10;
  if (!vibrationOn(local)) return false;
  const int device = deviceOfPad(local);
  if (device < 0 || device >= g_effectSlotCount || g_effectSlots[device] < 0) return true;
  const int slot = g_effectSlots[device];
  int32_t duration = static_cast<int32_t>(static_cast<int64_t>(length) * 1000000 / 15);
  const int32_t gain = strength * 100 / 5;
  INPUT_effectupdate(slot, 2, nullptr, &duration, &gain, nullptr, nullptr, nullptr);
  INPUT_effectstart(slot);
  return true;
}

int PAD_effectSlot(int device) {
  return device >= 0 && device < g_effectSlotCount ? g_effectSlots[device] : -1;
}
