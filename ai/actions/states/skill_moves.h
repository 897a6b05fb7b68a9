// The skill moves' choosers: what a dribbling player plans as his next skill move. The right stick's
// gestures and directions, the automatic choice against the nearest opponent (lane changes, shields,
// the jog moves, the flick over a slide and the hurdle over a keeper), the sprint moves and turns, and
// the fake shot. The dribble (dribble_plan.h) plays what is planned. Skill moves are canned clips of
// bank column 25, told apart by their flag words, and a few clips found by name. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
struct ContactPlan;
namespace Animation {
class Sequence;
}  // namespace Animation

// The direction window of an event (21 ball, 23 input: direction, width left, width right) holds the
// angle on its shorter arc; false without the event.
bool SKILL_windowHolds(const Animation::Sequence* seq, int32_t type, float angle);

// The stick code of a right-stick direction d relative to the stored facing: 16 ahead, 2 a quarter turn
// one way, 8 the other, 4 behind, 0 in between (d x 4 rounded, halves away from zero, -2 read as 2).
int32_t SKILL_stickCode(float relative);
// The ring of stick codes against the sequence's gesture pattern (event 47: four words, each a 5-bit
// first code with its second code above it; a zero word ends the pattern). steps: how many steps
// complete the match (1 partial, 4 all). The tick of the match's first completing entry goes into
// *outTick; an entry hitting the current step's first code after that cancels the tick, and the next
// completing entry gives it again. False without a pattern or before enough steps are complete.
bool SKILL_matchGesture(const ContactPlan& plan, const Animation::Sequence* seq, int32_t steps, int32_t* outTick);

// Per tick while dribbling (and in TRAP after the first touch): records the right stick into the plan's
// ring and plans a gesture move (direct false) or the given sequence (direct true) once the touch
// window has passed. heading: the facing a direct move is played at.
void SKILL_updateStickInput(AiPlayer* p, bool direct, float heading, Animation::Sequence* seq);
// The first gesture move of column 25 matching the ring (flag 0x20 and the rolled difficulty class).
Animation::Sequence* SKILL_pickByGesture(AiPlayer* p);

// The automatic choice against the nearest opponent, each time the dribble asks for one.
void SKILL_chooseAutoMove(AiPlayer* p);
// Column 25's direction moves (flag 0x100) of the player's speed class: the first whose input window
// holds a, else the closest window centre. planOnly: planned with the mode bytes set to value; else
// started through the stick input (direct). True when one was found.
bool SKILL_pickByDirection(AiPlayer* p, float relativeDirection, bool planOnly, int32_t value);
// A move away from the nearest opponent ahead of the ball, or towards the attacked goal.
bool SKILL_pickAwayFromOpponent(AiPlayer* p, bool towardsGoal, bool planOnly);
// A sprint turn (column 25 flag 0x100000) for a stick more than 0.1861111 turn off the facing.
bool SKILL_pickSprintTurn(AiPlayer* p, float stickHeading);
// The sprint move to play next (column 25 flags 0x4200 or 0x8200), or null.
Animation::Sequence* SKILL_pickWhileSprinting(AiPlayer* p, float sprintHeading);
// The shield against o: "0SP_SHIELD_0", "_90L" or "_90R", or null.
Animation::Sequence* SKILL_pickShield(AiPlayer* p, AiPlayer* o);
// The tested opponent challenges the ball (a keeper diving, an outfield player closing in).
bool SKILL_isChallenged(AiPlayer* p, AiPlayer* o);
// The automatic lane change against o in a standing tackle.
Animation::Sequence* SKILL_pickAutoLaneChange(AiPlayer* p, AiPlayer* o);
Animation::Sequence* SKILL_pickLaneChangeByWindow(AiPlayer* p);
Animation::Sequence* SKILL_pickByStickJog(AiPlayer* p);

// The automatic lane change's rows eligible for a player with attribute 7 and database id: every row
// whose threshold is below the attribute, and the player's own row (none at 40 or below). Up to 8 rows
// into rows; the count.
int32_t SKILL_eligibleLaneChangeRows(int32_t attribute7, int32_t playerId, int32_t* rows);
// The row the draw (0..100) picks: the player's own row below 35, else rows[draw mod count]; -1 none.
int32_t SKILL_drawAutoLaneChange(int32_t attribute7, int32_t playerId, int32_t draw);
// The row's clip name (left or right); null outside the table.
const char* SKILL_laneChangeClip(int32_t row, bool left);

// The fake shot: "FAKESHOT_FWD", "_LEFT" or "_RIGHT" against the marker nearest the ball's line,
// planned and played at once (DRIBBLE phase 5). True when played.
bool SKILL_tryFakeShot(AiPlayer* p, float heading);

// What the skill moves of the match did, for the play log. Reset when the bank's tables are built.
struct SkillCounts {
  int32_t moves, shields, fakeShots, laneChanges, hurdles;
};
extern SkillCounts g_skillCounts;
