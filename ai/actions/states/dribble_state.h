// DRIBBLE (action state 28): the ball carrier running with the ball. The body's dribble instance does
// the moving; the state reads the input each tick, feeds the instance the wanted heading and speed,
// publishes the carrier's next touch, and starts queued kicks. Game thread only.
#pragma once

#include <cstdint>

class AiPlayer;
class DribbleInstance;
namespace Animation {
class MoveGroupMotionTarget;
class Sequence;
class SequenceInstance;
}  // namespace Animation
struct Vec3;

// A new dribble: DRIBBLE entered, a dribble instance made at the move record's speed and phase
// (continuing previous's speed and phase when given) and played. A record that starts one of the dribble
// move groups (a clip's end motion) also gives the dribble its direction of travel: the body's heading
// turned by the record's heading offset, the body still facing where it faced. Null (the body keeps its
// animation) without a body or a free instance block.
DribbleInstance* DRIBBLE_start(AiPlayer* p, float recordSpeed, float recordPhase, Animation::SequenceInstance* previous,
                               const Animation::MoveGroupMotionTarget* record = nullptr);
// The dribble instance's touch-start callback.
void DRIBBLE_onTouchStart(DribbleInstance* instance, AiPlayer* p, int32_t ticksToContact,
                          Animation::SequenceInstance* touch);
// The step DRIBBLE and TRAP share before their phase work; false when the player has given control up.
// A carrier whose touch may be taken from him asks the ball chase who gets there first, and that player
// takes control unless his own team's carrier dribbles.
bool BALLCARRIER_step(AiPlayer* p);
// Whether the carrier's next touch is open to whoever gets to the ball first: a ball nobody holds, an
// early touch far ahead, or a first touch with an opponent in front of the ball and nearer to it (then
// the touch tick becomes the carrier's own interception tick).
bool DRIBBLE_shouldRetimeTouch(AiPlayer* p, int32_t* ioTouchTick);
// A reached release deadline: cleared, the ball given up, true.
bool BALLCARRIER_checkReleaseDeadline(AiPlayer* p);
// The run phase feeds the body's dribble instance: the wanted heading (the body's movement heading while
// the instance runs between touches with a kick queued whose aim lies within 0.375 turn of the facing),
// the wanted speed with the sprint byte, and the dribble ratings.
void DRIBBLE_steerInstance(AiPlayer* p, DribbleInstance* d);
// The dribble's input each tick: turn lock, sprint hold, wanted heading and speed, lane changes.
void DRIBBLE_updateInput(AiPlayer* p);
// The carrier's head look mode while a queued kick's strike is sought: the head follows the kick's line.
constexpr int32_t DRIBBLE_LOOK_AIM = 4;
// Where the carrier looks while he dribbles: now and then at a team-mate ahead, along the kick's line
// while a kick is lined up, else at the ball. Every DRIBBLE tick.
void DRIBBLE_updateHeadLook(AiPlayer* p);
float DRIBBLE_wantedSpeed(AiPlayer* p, bool sprinting);
// Launches the queued kick at the carrier's next touch (true when it was launched).
bool DRIBBLE_startQueuedKick(AiPlayer* p);
// The carrier's kick in game state 13.
void DRIBBLE_autoKick(AiPlayer* p);
// The play rate of a canned clip's touch, moving the touch target when the clip asks for it.
float SKILL_touchRate(AiPlayer* p, const Animation::Sequence* clip, Vec3* touchTarget);
// What the dribbles of the match did, for the play log: dribbles started, touches taken, touch and turn
// clips played. Reset when the bank's tables are built.
struct DribbleCounts {
  int32_t dribbles = 0, touches = 0, clips = 0;
};
extern DribbleCounts g_dribbleCounts;

// The dribble's jostle switch, recorded in the carrier view.
void SKILL_setJostle(AiPlayer* p, bool on, AiPlayer* opponent, int32_t value);
