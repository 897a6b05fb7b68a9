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
// match's first command frame, comes from "SIMRAND_SEED" at start-up: give the same one). Every file
// goes through the file system. Game thread only.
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
