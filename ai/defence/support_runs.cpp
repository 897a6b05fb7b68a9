// The support runs of the run to a point, kinds 5 (towards the team-mate on the ball) and 6 (close
// support round the next touch). The positional analysis that would pick a better spot or a free lane
// is the team AI's and is not built: a kind-5 run keeps the target it was given and a kind-6 run
// takes the straight heading from the touch point to the runner. Both answer false, leaving the run's
// own choice untouched.
#include "ai/defence/interface.h"

bool RUN_pickSupportTarget(AiPlayer*, Vec3*) { return false; }
bool RUN_pickSupportHeading(AiPlayer*, float*) { return false; }
