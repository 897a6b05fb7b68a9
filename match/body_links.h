// The animated bodies of the people on the pitch, once the animation system has started with its bank:
// every body the match makes gets a MatchActor beside its record, told of each placement, heading and
// move target; the bodies draw their idles from the simulation's random generator and face the ball
// while it is in play. Without the animation system the match keeps its body records alone.
#pragma once

// on: the match's bodies are animated from now on; off: no animation is reached any more.
void MATCH_linkBodies(bool on);
