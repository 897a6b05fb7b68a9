// The idle-walk scripts' storage and builders, the stoppage's focus point, the idle turns' angle blend
// and the exit of IDLE_WALK.
#include "ai/defence/idle_walk.h"

#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/geometry.h"
#include "match/players/players.h"

Vec3 g_stoppageFocusPoint;

namespace {

// IDLEWALK_scriptOf lays the script straight over p->scratch with a cast, so a script larger than
// the work area would write past its end.
static_assert(sizeof(IdleScript) <= ACTION_SCRATCH_BYTES, "the idle script must fit the work area");
// The 17 words are kind and selector, two vectors of three, the four single bytes together as one
// word, and eight more fields. A new byte field should come out of spare, or the count changes.
static_assert(sizeof(IdleStep) == 17 * 4, "an idle step has no padding");

// The next free step, zeroed and of the kind; null when the script is full.
IdleStep* append(IdleScript* list, int32_t kind, int32_t ticks) {
  if (list == nullptr || list->stepCount < 0 || list->stepCount >= IDLE_SCRIPT_STEPS) return nullptr;
  IdleStep* s = &list->steps[list->stepCount++];
  *s = IdleStep{};
  s->kind = kind;
  // Zero is a valid value for both clip and player (side 0, place 0), so the zeroed step needs -1
  // here to mean none.
  s->clip = -1;
  s->player = -1;
  s->duration = ticks;
  return s;
}

// A null point leaves hasFacePoint at 0, which makes the step face the stoppage focus point
// instead.
void setFacePoint(IdleStep* s, const Vec3* point) {
  if (point == nullptr) return;
  s->facePoint = *point;
  s->hasFacePoint = 1;
}

}  // namespace

void STOPPAGE_setFocusPoint(const Vec3* point) {
  if (point) g_stoppageFocusPoint = *point;
}

float ANGLE_lerp(float a, float b, float t) {
  a = ANGLE_wrap(a);
  b = ANGLE_wrap(b);
  // Both angles are in turns, so a gap above half a turn means the short way crosses the wrap.
  // From 0.4 to -0.4 the gap is 0.8: b becomes 0.6, and t 0.5 gives 0.5, wrapped to -0.5, where a
  // plain blend would give 0.
  if (a - b > 0.5f)
    b += 1.0f;
  else if (b - a > 0.5f)
    a += 1.0f;
  return ANGLE_wrap(a + (b - a) * t);
}

IdleScript* IDLEWALK_scriptOf(AiPlayer* p) { return p != nullptr ? reinterpret_cast<IdleScript*>(p->scratch) : nullptr; }
const IdleScript* IDLEWALK_scriptOf(const AiPlayer* p) {
  return p != nullptr ? reinterpret_cast<const IdleScript*>(p->scratch) : nullptr;
}

AiPlayer* IDLEWALK_stepPlayer(const IdleStep* step) {
  return step != nullptr ? PLAYER_byCode(step->player) : nullptr;
}

// Only the steps and the two counters are reset; stepTick, speedDelta, stopMode and planKind keep
// their values.
void IDLEWALK_clearSteps(IdleScript* list) {
  if (list == nullptr) return;
  for (IdleStep& s : list->steps) s = IdleStep{};
  list->stepCount = 0;
  list->stepIndex = 0;
}

IdleStep* IDLEWALK_addWait(IdleScript* list, int32_t ticks) { return append(list, IDLESTEP_WAIT, ticks); }

IdleStep* IDLEWALK_addWalk(IdleScript* list, const Vec3* target, int32_t walkKind, float speed, bool armUp, int32_t ticks) {
  IdleStep* s = append(list, IDLESTEP_WALK, ticks);
  // With a null target the step still takes its place in the script, with a zero target and speed.
  if (s == nullptr || target == nullptr) return s;
  s->target = *target;
  s->facePoint = *target;
  s->walkKind = walkKind;
  s->speed = speed;
  s->flag = armUp ? 1 : 0;
  return s;
}

IdleStep* IDLEWALK_addSequence(IdleScript* list, uint32_t selector, const Vec3* point, int32_t ticks) {
  IdleStep* s = append(list, IDLESTEP_CLIP, ticks);
  if (s == nullptr) return s;
  s->selector = selector | IDLE_SELECTOR_BLEND_MOVING;
  setFacePoint(s, point);
  return s;
}

IdleStep* IDLEWALK_addFlaggedSequence(IdleScript* list, const Vec3* point, int32_t listValue, bool flag, int32_t ticks) {
  IdleStep* s = append(list, IDLESTEP_STOP_AND_FACE, ticks);
  if (s == nullptr) return s;
  setFacePoint(s, point);
  s->flag = flag ? 1 : 0;
  // The stop mode belongs to the whole script, so the last stop-and-face step added decides it for
  // all of them. A full script returns earlier and leaves it alone.
  list->stopMode = listValue;
  return s;
}

IdleStep* IDLEWALK_addWalkToPlayer(IdleScript* list, AiPlayer* target, int32_t ticks) {
  IdleStep* s = append(list, IDLESTEP_WALK_TO_PLAYER, ticks);
  // The team-mate is stored as a number because the script may hold no pointer;
  // IDLEWALK_stepPlayer turns it back. Side 1, place 3 gives 1 x 11 + 3 = 14. A target failing
  // these tests leaves -1.
  if (s != nullptr && target != nullptr && target->team != nullptr && target->index >= 0 && target->index < TEAM_PLAYERS)
    s->player = (target->team->index & 1) * TEAM_PLAYERS + target->index;
  return s;
}

float IDLEWALK_stepBlendTime(const IdleStep* step) {
  const Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  const Animation::Sequence* s = step != nullptr && bank != nullptr ? bank->At(step->clip) : nullptr;
  // A missing step, bank or sequence counts as 0 and so ends at the minimum of 10, as does a clip
  // with 6 blend ticks; one with 14 keeps 14.
  const float blend = s != nullptr ? static_cast<float>(s->motion.blendTicks) : 0.0f;
  return blend < 10.0f ? 10.0f : blend;
}

float IDLEWALK_getDrift(const AiPlayer* p) {
  const IdleScript* s = IDLEWALK_scriptOf(p);
  // The state is tested because in another state the same bytes are not an idle script. A null p
  // is caught by s, which is null only then.
  return s != nullptr && p->actionState.state == ACTIONSTATE_IDLE_WALK ? s->speedDelta : 0.0f;
}

bool IDLEWALK_isWalking(const AiPlayer* p) {
  const IdleScript* s = IDLEWALK_scriptOf(p);
  if (s == nullptr || p->actionState.state != ACTIONSTATE_IDLE_WALK || s->stepIndex < 0 || s->stepIndex >= s->stepCount) return false;
  const IdleStep& step = s->steps[s->stepIndex];
  return step.kind == IDLESTEP_WALK && step.subStep > 0;
}

void IDLEWALK_exit(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  // His own position as the move target, with a desired speed of 0, ends a walk that was still
  // under way.
  BODY_setMoveTarget(p->actor, p->Position(), 1);
  AiPlayer::SetDesiredSpeed(p, 0.0f);
  if (Animation::MatchActor* a = ACTION_actor(p)) a->FacePoint(&g_ballSim.livePos);
  p->playerCollision = true;
}
