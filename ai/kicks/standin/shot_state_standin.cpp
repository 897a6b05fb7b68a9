// Stand-in of the shot state's press-to-kick operations until the shot model exists: the shot is aimed
// along the pressed heading (the stick's last heading once the shooter steers), at the goal line's x
// that heading reaches; it powers up over 30 ticks, 58 in a set play; the strike's flag word is the
// preferred foot's.
#include "ai/kicks/interface.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/geometry.h"
#include "match/players/players.h"

namespace {

int32_t codeOf(const AiPlayer* p) {
  return p && p->team && p->index >= 0 && p->index < TEAM_PLAYERS ? p->team->index * TEAM_PLAYERS + p->index : -1;
}

}  // namespace

void TeamShotState::NotePressTiming() {}

void TeamShotState::BeginPowerUp(AiPlayer* player, float heading, bool play) {
  shooter = codeOf(player);
  aimedHeading = stickHeading = ANGLE_wrap(heading);
  setPlay = play ? 1 : 0;
}

void TeamShotState::Release(AiPlayer* player, float heading, float, bool first, bool play, float) {
  shooter = codeOf(player);
  aimedHeading = stickHeading = ANGLE_wrap(heading);
  immediate = first ? 1 : 0;
  setPlay |= play ? 1 : 0;
}

void TeamShotState::Track(float, float, bool first, bool play, float) {
  if (shooter < 0) return;
  immediate = first ? 1 : 0;
  setPlay = play ? 1 : 0;
}

int32_t TeamShotState::GetShotFlags(float, bool) { return shooter < 0 ? 0 : 0x20 | 0x100; }

void TeamShotState::SetStickHeading(float heading) { stickHeading = ANGLE_wrap(heading); }

float TeamShotState::GetAimHeading() const { return aimedHeading; }

float TeamShotState::GetAimX() const {
  const Vec3& b = g_ballSim.livePos;
  const float c = MATH_cos(aimedHeading);
  const float goalZ = c >= 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength;
  if (c > -0.01f && c < 0.01f) return b.x;
  const float x = b.x + MATH_sin(aimedHeading) * (goalZ - b.z) / c;
  const float w = g_fieldGeometry.halfWidth;
  return x < -w ? -w : x > w ? w : x;
}

int32_t TeamShotState::GetPowerUpTicks(const AiPlayer*) const { return setPlay ? 58 : 30; }
