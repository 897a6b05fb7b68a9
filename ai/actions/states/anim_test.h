// ANIM_TEST (action state 32): a test bench for the animation and ball data, never entered by play. A
// test set-up puts a player in it; each tick the first of three debug keys that is set picks the test:
// "ANIM_TEST" plays the bank's clips from "CROSS_M_HD_1" to its end and writes, a line each, how far
// the body ends from the clip's expected ball contact into "animtest_results.txt" (in the folder of the
// run reports); "MOVE_TEST" runs the player at full speed; "BALL_TRAJECTORY_SCALING" kicks the ball once
// with a fixed velocity. The keys read as absent in an online match. Game thread only.
#pragma once

#include <cstdint>

#include "match/players/players.h"

namespace Animation {
class ActorAnim;
class InstanceRef;
struct NextHandler;
}  // namespace Animation

// The animation test's view of the action-state work area (zeroed at entry). The clip under test is
// kept as its bank handle (bank in the upper 16 bits, index in the lower); the results file is opened
// only while a line is written, so no handle is kept.
struct AnimTestScratch {
  int32_t testCursor;
  float testOffsetDistance;
  float testOffsetHeading;
  Vec3 testExpected;
  uint8_t fileFailed;  // the results file could not be opened: reported once, the test runs on unwritten
};
static_assert(sizeof(AnimTestScratch) <= ACTION_SCRATCH_BYTES, "the animation test's view must fit the work area");

void ANIMTEST_step(AiPlayer* p);
// The end of the clip under test: its line written, the cursor on to the next clip.
void ANIMTEST_onClipEnd(AiPlayer* p);
void MOVETEST_step(AiPlayer* p);
void BALLTEST_step(AiPlayer* p);
// The full path of the results file (false when there is no place for it).
bool ANIMTEST_resultsPath(char* out, size_t size);
