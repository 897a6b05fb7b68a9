// The match's set-up and tear-down around the frame stepper.
#pragma once

#include <cstdint>

#include "foundation/tunables/game_keys.h"


// Where the simulation set-up finds the resident match data loaded at start-up ("ai.ebo", "skl.ebo",
// "skin_skl.ebo") and its size in bytes (size may be null): the boot installs its own; without one, or
// for a file that was missing, null and size 0.
typedef const void* (*BE_RESIDENTDATAFN)(const char* name, uint32_t* size);
void BE_setResidentDataSource(BE_RESIDENTDATAFN source);

// The simulation set-up of the match entry (callbacks, the match engine's set-up, vibration). False,
// with the reasons reported, when the pitch or the ball cannot be used or the engine refused its set-up:
// no match can be played then.
bool BE_initSimulation(void* animListBuffer);
bool BE_isSimulationReady();
// Match (re)initialisation: team sheets or the restart step, the seed and start commands, the match
// start and its audio.
void BE_initMatch(bool restart);
void BE_startPeriod();
void BE_releaseMatchObjects();
void BE_initReplayControl(int32_t bufferSize);
void BE_shutdownReplayControl();

// One constant-force effect per force-feedback pad, started when the pad's vibration option is on.
void PAD_setupVibration();
// Vibrates a pad position (machine × 10 + pad) of the local machine; false when the pad is remote or its
// vibration is off.
bool PAD_vibrate(int pad, int strength, int unused, int length);
int PAD_effectSlot(int device);
