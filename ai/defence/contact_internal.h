// What the contact states share (ball-contact moves, contact reactions, the release of the ball). Not
// for other folders.
#pragma once

#include <cstdint>

#include "animation/actor_anim.h"

class AiPlayer;
struct ContactOutcome;
namespace Animation {
class Sequence;
struct SequenceEvent;
}

// A ContactOutcome as a work area keeps it: the players as references (TACKLE_playerRef), never as
// addresses, so that the area hashes the same in every run.
struct ContactRecord {
  int32_t capsule;
  uint8_t foul, fromBehind, secondKnocked, shinHit;
  int32_t first, second;
  int32_t firstClass, secondClass;
};
void CONTACT_storeOutcome(ContactRecord* out, const ContactOutcome* in);
ContactOutcome CONTACT_loadOutcome(const ContactRecord* in);

// A clip of the global bank by name; a missing one is reported once and answers null.
Animation::Sequence* CONTACT_namedClip(const char* name);
// Plays a canned clip (rate 1, from its start, not mirrored) on the body with the handler as its
// animation callback; false without a body, a canned clip or a free instance block.
bool CONTACT_playClip(AiPlayer* p, Animation::Sequence* clip, float heading, float blendTime,
                      Animation::TransitionHandler handler);
// The clip's average root speed over its length (0 for anything but a canned clip).
float CONTACT_clipSpeed(const Animation::Sequence* clip);
// The body plays a fixed clip: a canned, blended-contact or contact-pole instance.
bool CONTACT_playsFixedClip(const AiPlayer* p);
// The ball-contact event of a clip, or of a blended-contact move's first member; null when none.
const Animation::SequenceEvent* CONTACT_contactEvent(const Animation::Sequence* move);
// The ball-contact event of a clip; of a blended-contact move, its member's that meets the ball soonest after
// the tick (null when none does).
const Animation::SequenceEvent* CONTACT_contactEventAfter(const Animation::Sequence* move, int32_t tick);
// The end time of a clip, or of the member a blended-contact move plays for the contact tick.
float CONTACT_moveEndTime(const Animation::Sequence* move, int32_t contactTick);
// Plays a canned clip, or a blended-contact move timed so that its contact falls contactTick ticks on.
bool CONTACT_playMove(AiPlayer* p, Animation::Sequence* move, int32_t contactTick, float heading, float blendTime,
                      Animation::TransitionHandler handler);
