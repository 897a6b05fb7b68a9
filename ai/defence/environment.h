// Bodies against the goal nets, the stadium's low obstacles and the penalty-area lines. Once a tick, after
// the separation from the other bodies, every player is tested against obstacle segments lying on the
// ground: a body nearer than his margin (24 for a goalkeeper, 48 for an outfield player) is pushed out to
// it; an outfield player running into an obstacle stops, sidesteps or turns with a canned clip; a player
// run into a net is reported to the net (event 67); and a goalkeeper holding the ball keeps it at least 8
// inside every line of his area.
//
// The segments: the three net panels of each goal and the four lines of each penalty area, built at every
// match start from the pitch, and the low edges of the stadium's collision mesh, built when the collision
// geometry is loaded and freed with it. Headings are turns (0 along +z). Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

struct EnvSegment {
  Vec3 a;
  Vec3 b;
};

// The reactions an obstacle sets off.
enum : int32_t {
  ENV_REACT_STOP = 0,           // "7SP_0SP_TRANSITION" above speed 5.0, else "3SP_0SP_TRANSITION"
  ENV_REACT_SIDESTEP_POS = 1,   // "AVOID_TACKLE_45C": pushed to the positive side of the run
  ENV_REACT_SIDESTEP_NEG = 2,   // "AVOID_TACKLE_45C_2"
  ENV_REACT_HEAD_ON = 3,        // "7SP_AVOID2_PLAYER_0"
  ENV_REACT_TURN_LEFT = 4,      // "0SP_STAND_90L", a quarter turn
  ENV_REACT_TURN_BACK = 5,      // "0SP_STAND_180", a half turn
  ENV_REACT_TURN_RIGHT = 6,     // "0SP_STAND_90R"
};

// The segments of one end (0 the -z goal, 1 the +z goal): the net's side panel at +x, at -x and its back
// panel with the panel ids the net takes, and the penalty area's goal line, +x side, front and -x side.
struct EnvEnd {
  EnvSegment nets[3];
  int32_t netPanelIds[3];
  EnvSegment areaLines[4];
};
struct EnvStaticSegments {
  EnvEnd ends[2];
};
const EnvStaticSegments& ENV_staticSegments();

// The nets and area lines from the pitch geometry, and every player's lockout cleared so that nothing of
// an earlier match holds a player back (match start).
void ENV_buildStaticSegments();
// The low edges of the loaded collision mesh: of every object whose box reaches below height 32, for each
// triangle the edges i0-i1 and i1-i2 whose ends both lie below 32. A triangle naming a missing point is
// skipped (reported once per build); when the list cannot be allocated it stays empty.
void ENV_buildMeshEdges();
void ENV_freeMeshEdges();
int32_t ENV_meshEdgeCount();
const EnvSegment* ENV_meshEdges();

// The pass of one player this tick.
void ENV_collidePlayer(AiPlayer* p);
// The player within 112 of the segment (and not exactly on it): pushed out to his margin, a reaction
// chosen and played; true. outKind is the reaction kind chosen (0 when none), left as it was beyond 112.
bool ENV_collideSegment(AiPlayer* p, const EnvSegment* segment, int32_t* outKind);
// Whether the player reacts to the obstacle at contact (the segment's point nearest him); outKind is 0
// whenever nothing else was chosen.
bool ENV_chooseReaction(AiPlayer* p, const EnvSegment* segment, const Vec3* contact, bool pushed,
                        const Vec3* pushedPosition, int32_t* outKind);
void ENV_playReaction(AiPlayer* p, int32_t kind);
// A standing turn away from the obstacle by where the pitch centre lies: 4, 5 or 6.
int32_t ENV_chooseTurn(const AiPlayer* p);
// The goalkeeper holding the ball is moved so that the ball stays at least 8 from the line.
void ENV_keepBallInArea(AiPlayer* keeper, const EnvSegment* line);

// The zone tests, widened by the player's margin.
bool ENV_isInsidePitch(const Vec3* point, const AiPlayer* p);
bool ENV_isInGoalZone0(const Vec3* point, const AiPlayer* p);
bool ENV_isInGoalZone1(const Vec3* point, const AiPlayer* p);
float ENV_margin(const AiPlayer* p);

// The body ends within half his margin of a net panel or a low mesh edge (the play log's check that
// nobody stands in a net or behind the boards).
bool ENV_isInObstacle(const AiPlayer* p);

// The tick before which no obstacle reaction is chosen for the player (set by a stop).
int32_t ENV_getLockoutTick(const AiPlayer* p);
void ENV_setLockoutTick(AiPlayer* p, int32_t tick);
