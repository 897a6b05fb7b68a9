// What the tackle files share: small geometry on bodies and the ball, and the tallies the play log
// prints. Not for other folders.
#pragma once

#include <cstdint>

#include "ai/defence/tackle.h"
#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class MatchActor;
}

float TACKLE_dist(const Vec3& a, const Vec3& b);     // XZ distance
float TACKLE_heading(const Vec3& from, const Vec3& to);
int32_t TACKLE_now();
const Vec3& TACKLE_pos(const AiPlayer* p);
// The ball that many ticks ahead (now for 0).
Vec3 TACKLE_ballAhead(int32_t ticks);
// A player with a team and a body.
bool TACKLE_usable(const AiPlayer* p);
Animation::MatchActor* TACKLE_actor(const AiPlayer* p);
TackleCounts& TACKLE_mutableCounts();
// A player kept in a work area: team x 11 + place + 1, 0 for none.
int32_t TACKLE_playerRef(const AiPlayer* p);
AiPlayer* TACKLE_player(int32_t ref);
// Plays a canned clip on the body (rate 1, from its start); false without a body, a canned clip or a
// free instance block.
// The canned clip's average speed over its length (0 for anything else).
float TACKLE_clipSpeed(const Animation::Sequence* s);
bool TACKLE_playClip(AiPlayer* p, Animation::Sequence* clip, float heading, float blend, bool mirror);
