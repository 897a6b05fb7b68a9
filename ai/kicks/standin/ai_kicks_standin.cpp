// Stand-in of the kicks not built yet: the re-aim of a kick after a bounce.
#include "ai/kicks/interface.h"

// The stand-in's kicks are not timed to a target: nothing to re-aim after a bounce.
void BALL_retargetAfterBounce(Vec3*, BallRetarget*, int32_t, int32_t, Vec3*) {}

