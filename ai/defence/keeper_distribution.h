// The goalkeeper with the ball in his hands (action state 20) and his distribution (state 22): he walks
// with it inside his hold zone, hands a human the control, and throws or rolls it to a team-mate, punts
// it upfield or drops it to his feet; the distribution move lets the ball go at its release event with a
// speed taken from tunables. Distances in pitch units, headings in turns. Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
namespace Animation {
class Sequence;
}

// Distribution kinds (the record's distributionKind).
enum : int32_t {
  DISTRIBUTE_TURN_LEFT_THROW = 0,
  DISTRIBUTE_TURN_RIGHT_THROW = 1,
  DISTRIBUTE_THROW = 2,
  DISTRIBUTE_HARD_THROW = 3,
  DISTRIBUTE_TURN_LEFT_ROLL = 7,
  DISTRIBUTE_TURN_RIGHT_ROLL = 8,
  DISTRIBUTE_ROLL = 9,
  DISTRIBUTE_DROP_KICK = 10,
  DISTRIBUTE_PUNT = 11,
  DISTRIBUTE_PICK_UP_LONG = 12,   // a pick-up kick 2880 ahead
  DISTRIBUTE_PICK_UP_SHORT = 13,  // ... 720 ahead
};

// withBallMode: a distribution that waits until he has walked into the hold zone.
enum : int32_t { WITHBALL_THROW = 1, WITHBALL_PUNT = 2, WITHBALL_DROP = 3 };

// Start a distribution, or set withBallMode while he is outside the hold zone.
void KEEPER_chooseThrow(AiPlayer* keeper);
void KEEPER_choosePunt(AiPlayer* keeper);
void KEEPER_dropBallToFeet(AiPlayer* keeper);

// The punt's target spread by the keeper's kicking (attributes 35 and 9): exact for 20 + 0.6 a of the
// 101 draws, else up to a tenth of the kick's length away.
void KEEPER_scatterTarget(AiPlayer* keeper, Vec3* out, const Vec3* target);
// The hold zone: his penalty area less 128 on its sides and front and the 128 next to the goal line.
bool KEEPER_isOutsideHoldZone(const AiPlayer* keeper);
void KEEPER_holdZonePoint(const AiPlayer* keeper, Vec3* out);

// Event ticks of a distribution move: the release (type 12, else 1), the drop from the hands (type 18,
// else the later hand event), 0 when absent; the ticks from the drop to the foot (type 1) with where the
// foot meets the ball (mirrored: the heading negated).
int32_t KEEPER_releaseTick(const Animation::Sequence* move);
int32_t KEEPER_dropTick(const Animation::Sequence* move);
bool KEEPER_hasDropEvent(const Animation::Sequence* move);
int32_t KEEPER_dropKickOffset(const Animation::Sequence* move, bool mirrored, float* outDistance, float* outHeading,
                              float* outHeight);

// The speed and vertical speed of a kind at its release (r a match random number).
void KEEPER_releaseSpeeds(int32_t kind, uint32_t r, float* outSpeed, float* outVertical);
// The release velocity from the keeper at `from` towards `to` for the kind's speed: scaled down by the
// z distance below 864, at least 20.
Vec3 KEEPER_releaseVelocity(const Vec3* from, const Vec3* to, float speed, float vertical);

// The charge's reach by the unmarked attackers near his goal (a pass on its way counts as one), his
// aggression 0..1 and "CHARGE_STRIP_RANGE"; and the half width of the box in front of his goal that the
// ball must lie in.
float KEEPER_chargeReach(int32_t unmarked, bool passOnItsWay, float aggression, int32_t stripRange);
float KEEPER_chargeBoxHalfWidth(int32_t unmarked);
