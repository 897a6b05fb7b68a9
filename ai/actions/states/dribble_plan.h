// The dribble's planned moves and its later phases: a planned turn started at its tick, the linked move
// at a clip's link tick, a planned skill move tested against the ball and played, the touch of a skill
// move, the chain of moves that follow one another, the follow-up of an anticipation move and the fall
// after a contested header. The moves are kept in the carrier view's plan (carrier_state.h). Game thread
// only.
#pragma once

#include <cstdint>

#include "animation/actor_anim.h"

class AiPlayer;
struct ContactMove;
namespace Animation {
class CannedSequence;
class Sequence;
}  // namespace Animation

// Reach tests of a planned move: the ball at the move's contact frame lies inside its height band
// (unless skipHeight) and the player can get his root to where the move needs it. The touch test is the
// looser one of touches and turns; the skill-move test measures the step the move needs against the
// body's movement.
bool PLAN_canReachTouch(AiPlayer* p, const ContactMove* move, bool strict, bool skipHeight);
bool PLAN_canReachSkillMove(AiPlayer* p, const ContactMove* move, bool strict, bool skipHeight);

// Drops the plan's move (the touch window tick becomes -1 when cancelled by the run).
void PLAN_cancel(AiPlayer* p, bool byRun);

// Plays a skill clip for the carrier: the dribble's body handed over, the clip played at the kept or
// linked heading with SKILL_onMoveEnd after it, the plan's touch taken from the clip's touch event.
// link: the index of the playing clip's link that leads to it, -1 none. mirror: the clip plays mirrored
// (his half of a jostle's reaction pair), its touch on the other side. False (nothing changed) without
// a body, a canned clip or a free instance block.
bool SKILL_play(AiPlayer* p, Animation::Sequence* seq, int32_t link, bool releaseFirst, bool keepHeading,
                bool mirror = false);
// At the link tick of the playing clip: the first linked move whose ball window holds the wanted
// heading is played. True when one was.
bool SKILL_followLinks(AiPlayer* p);
// The skill move's touch (phase 4): the ball sent from the clip's contact to the plan's touch point.
void SKILL_kickAtTouch(AiPlayer* p);
// A skill move keeps the ball at his feet: the flights its touches start while nobody else touches the
// ball (he holds it and touched it last) are still his, so his touch serial follows the ball's.
void SKILL_keepOwnFlight(AiPlayer* p);
// The successor of a skill clip: a new dribble from the clip's end, or the plan dropped when another
// player touched the ball meanwhile.
Animation::InstanceRef* SKILL_onMoveEnd(Animation::InstanceRef* result, Animation::ActorAnim* actor,
                                        Animation::InstanceRef* pending, float* heading, float* blendTime,
                                        int32_t* curve, Animation::NextHandler* next, void* player);

// The clip the body plays as a canned instance (its time and the time left), or null.
Animation::CannedSequence* PLAN_playingClip(const AiPlayer* p, float* time, float* timeLeft);

// The planned turn: at exactly the turn tick a dummy turn clip is planned (the fake shot instead with
// a kick queued).
void DRIBBLE_startTurn(AiPlayer* p);
// At the link tick of the playing clip: a linked canned clip whose input window holds the wanted turn.
bool DRIBBLE_tryLinkedMove(AiPlayer* p);
// The run phase's plan work after the touch is published (a planned move tested and played, else the
// linked move, the planned turn or the pick by direction). True when a move was started (phase 5).
bool DRIBBLE_runPlan(AiPlayer* p);
// The chained moves of the skill-move phase, for a playing canned clip of flag 0x200 (the followable
// ones). DRIBBLE_tryChainedMove: the sprint's turn towards the goal, a clip of flag 0x400 repeated within
// 20 of its end while the sprint lasts, and DRIBBLE_chainOrRestart once the clip has ended, or at once for
// a 0x400 clip whose sprint is off or that has a kick queued. DRIBBLE_chainOrRestart: a sprint move, the
// move by direction for a sprint input pressed past CARRIER_SPRINT_PRESS_LIMIT, a wait of 2 ticks after
// the sprint stopped for a 0x400 clip, else the plan reset and a chain move (DRIBBLE_findChainMove), a
// sprint move for a queued kick, or a new dribble (a move group and control taken when the plan asks for
// one). DRIBBLE_startChainedMove plans the clip and plays it when the touch reach test passes. Each is
// true when it started something (a move in phase 5, a new dribble or control taken).
bool DRIBBLE_tryChainedMove(AiPlayer* p);
bool DRIBBLE_chainOrRestart(AiPlayer* p, Animation::CannedSequence* clip, float time);
bool DRIBBLE_findChainMove(AiPlayer* p, Animation::CannedSequence* clip, float time);
bool DRIBBLE_startChainedMove(AiPlayer* p, Animation::Sequence* clip);
// Phases 2 to 6 of DRIBBLE beyond what the strike code does: the strike wind-up's shot alert and turn,
// the anticipation follow-up, the skill move, the header fall.
void DRIBBLE_strikeWindUpTurn(AiPlayer* p);
void DRIBBLE_interceptFollowUp(AiPlayer* p);
void DRIBBLE_skillMovePhase(AiPlayer* p);
void DRIBBLE_headerFall(AiPlayer* p);
