// The match's determinism checks, switched on by debug tunables that name files (all off when absent):
//
//   "DEBUG_STATE_HASH"      one line per engine tick, "<tick> <hash of the whole match state>" (the
//                           tick counted from 1 at the match entry, the hash as 16 hex digits)
//   "DEBUG_RECORD_COMMANDS" the match's command frames, written when the match side is left
//   "DEBUG_PLAY_COMMANDS"   a recording to play: its frames replace the live commands (seed and input);
//                           with a recording to play nothing is recorded
//
// Two runs of one seed and one command stream give the same hash file line for line, and a match played
// back from its recording gives the hashes of the match recorded (the team set-up, drawn before the
// match's first command frame, comes from "SIMRAND_SEED" at start-up). A recording keeps the run's seed;
// played under another one it would make a third match, so the start refuses that, unless
// "DEBUG_PLAY_RECORDED_SEED" asks for the recording's own seed. Every file goes through the file system.
// Game thread only.
#pragma once

#include <cstdint>

// On entering the match side, after AI_init and before the match's seed command. A recording to play
// that is missing or damaged is reported and the match runs live; false when any file could not be
// opened or read. Two settings naming one file are refused (reported, no debug file used), and the
// recording to play is read before the hash file is made.
bool MATCHTRACE_begin();
// After every engine tick of the frame stepper.
void MATCHTRACE_tick();
// On leaving the match side, before AI_reset: writes the recording and closes the hash file.
void MATCHTRACE_end();

// The seed the run was started with (the boot's, fixed or drawn), kept in every recording made.
void MATCHTRACE_setRunSeed(int32_t seed);
// At start-up, before the run is seeded: a recording to play that names its seed must be played under
// it. With "DEBUG_PLAY_RECORDED_SEED" its seed becomes "SIMRAND_SEED"; otherwise a "SIMRAND_SEED" that is
// not the recording's, or none, is refused with a message (false). A recording of the first version has
// no seed: a warning, and it is played under the run's. A missing or damaged recording is left to
// MATCHTRACE_begin to report.
bool MATCHTRACE_checkPlaybackSeed();
