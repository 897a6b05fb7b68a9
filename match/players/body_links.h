// The animated bodies of the people on the pitch, once the animation system has started with its bank:
// every body the match makes gets a MatchActor beside its record, told of each placement, heading and
// move target; the bodies draw their idles from the simulation's random generator and face the ball
// while it is in play. Without the animation system the match keeps its body records alone.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct PlayerBody;

// on: the match's bodies are animated from now on; off: no animation is reached any more.
void MATCH_linkBodies(bool on);
// Whether the bodies are animated (linked and not unlinked since). The flag is body_links.cpp's, set by
// MATCH_linkBodies alone; it is visible so that this test, asked for every body query, is inline.
extern bool g_bodiesLinked;
inline bool BODY_animated() { return g_bodiesLinked; }

// A body's animation (a MatchActor) while the bodies are animated: made beside a new body record (null
// when it cannot be made, which fails the record's creation), destroyed with it, and told of each
// placement, heading, move target and locomotion reset; its speed; the cache of its sequence handles.
// The body records call these only for a body that has one (PlayerBody::anim) while BODY_animated().
void* BODY_createAnimation();
void BODY_destroyAnimation(void* anim);
void BODY_placeAnimation(void* anim, const Vec3* position);
void BODY_turnAnimation(void* anim, float heading);
void BODY_aimAnimation(void* anim, const Vec3* target, int32_t mode);
void BODY_resetAnimationLocomotion(void* anim, bool full, uint16_t group);
void BODY_flushAnimationCache(void* anim);
float BODY_animationSpeed(void* anim);
// Where the body is in its running cycle, 0..1.
float BODY_animationPhase(void* anim);
// While the body's channel fades a new instance in and fewer than maxTicks of the fade have passed: true,
// with the body's movement heading and the channel's speed in heading and speed (left alone otherwise);
// false for a body without animation.
bool BODY_getYoungBlend(const PlayerBody* body, float maxTicks, float* heading, float* speed);
// Whether the player actions have already steered the body's move group for its coming update (its
// skip-steering switch); false for a body without animation.
bool BODY_isSteeringSkipped(const PlayerBody* body);
// A sequence of the global animation bank by name; SEQUENCE_NONE when absent or not animated.
uint16_t BODY_findSequence(const char* name);

// The engine's start-up starts the animation system with the images AI_init was given and the match's
// bank, then links the bodies; either can be missing or broken: the start-up says which and the match
// goes on without animation. Stopping unlinks the bodies and shuts the animation system down.
void MATCH_startAnimation();
void MATCH_stopAnimation();

// A body's step is split at the end of its playing clip: early in the tick the counted players' bodies
// (when asked: a cut-scene's hold keeps them where they stand) take the part up to that end (and pick
// their next clip there), and so do the referee's and the linesmen's when asked; the rest is taken in
// each one's own update, where the body also reads the speeds and switches set on its record and hands
// back where it now stands. An official's body that was not stepped early rests this tick. Nothing
// without linked bodies.
void MATCH_advanceBodies(int32_t ticks, bool players, bool referee, bool linesmen);
// The rest of the step of a player's body (in the movement pass) and of an official's (in his update);
// the record then holds where the body went.
void BODY_advancePlayer(AiPlayer* p);
void BODY_advanceOfficial(PlayerBody* body);
