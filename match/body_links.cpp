/*
 * Connects the match's body records, which hold an animated body as an untyped pointer, to
 * MatchActor. MATCH_linkBodies installs two sets of functions: one carries placement, headings and
 * move targets down to the actors, the other gives the actors random numbers and the ball's
 * position. A body begins in CreateBody and must end in DestroyBody; the calls between cast the
 * same pointer back.
 */
#include "match/body_links.h"

#include <new>

#include "animation/anim_system.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball.h"
#include "match/engine_state.h"
#include "match/players.h"
#include "match/random.h"
#include "platform/memory/mem.h"

using Animation::MatchActor;

namespace {

constexpr int32_t kGameStateInPlay = 9;

// The cast is unchecked and relies on the pointer having come from CreateBody.
MatchActor* Actor(void* anim) { return static_cast<MatchActor*>(anim); }

void* CreateBody() {
  if (Animation::g_globalSequenceBank == nullptr) return nullptr;
  // The actor is built in place in memory from the platform heap, so DestroyBody has to run the
  // destructor itself and then call MEM_free; delete would not match.
  void* mem = MEM_allocalign("", sizeof(MatchActor), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  return new (mem) MatchActor(ANIM_context(), Animation::g_globalSequenceBank);
}

void DestroyBody(void* anim) {
  Actor(anim)->~MatchActor();
  MEM_free(anim);
}

void SetPosition(void* anim, const Vec3* p) {
  const float root[3] = {p->x, p->y, p->z};
  Actor(anim)->SetPosition(root);
}

void SetHeading(void* anim, float heading) { Actor(anim)->SetHeading(heading); }

void SetMoveTarget(void* anim, const Vec3* target, int32_t mode) { Actor(anim)->SetMoveTarget(target, mode); }

void ResetLocomotion(void* anim, bool full, uint16_t group) {
  Animation::Sequence* s =
      group != SEQUENCE_NONE && Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->At(group)
                                                                           : nullptr;
  // The downcast is made only for a sequence of kind 6. Another kind, no group or no bank passes
  // null.
  Actor(anim)->ResetLocomotion(full, s != nullptr && s->GetKind() == 6 ? static_cast<Animation::MoveGroupSequence*>(s)
                                                                        : nullptr);
}

void FlushCache(void* anim) {
  if (Animation::ActorAnimHandleList* cache = Actor(anim)->HandleCache()) cache->Clear();
}

float SpeedValue(void* anim) { return Actor(anim)->speed; }

uint16_t FindSequence(const char* name) {
  const uint32_t handle = ANIM_getHandleByName(name);
  // The failure value is tested on the full handle, before the upper half is cut off: 0x00030012
  // becomes 0x0012.
  return handle == Animation::kNoSequence ? SEQUENCE_NONE : static_cast<uint16_t>(handle & 0xFFFF);
}

uint32_t Random() { return static_cast<uint32_t>(SIMRAND_get()); }

// Leaves *ball untouched when the ball is not in play, so the caller must check the result first.
bool BallInPlay(Vec3* ball) {
  if (g_aiEngine.gameState != kGameStateInPlay) return false;
  *ball = g_ballSim.livePos;
  return true;
}

}  // namespace

namespace {
bool g_linked = false;
}  // namespace

void MATCH_linkBodies(bool on) {
  // Unlinking leaves alone body hooks that someone else installed.
  if (!on && !g_linked) return;
  g_linked = on;
  // Static, so the table's address stays valid after this function returns. The entries are
  // positional and must follow the member order of BodyHooks.
  static const BodyHooks bodies = {CreateBody,    DestroyBody, SetPosition, SetHeading,  SetMoveTarget,
                                   ResetLocomotion, FlushCache,  SpeedValue,  FindSequence};
  Animation::MatchActorHooks actors{};
  actors.random = Random;
  actors.ballInPlay = BallInPlay;
  BODY_setHooks(on ? &bodies : nullptr);
  Animation::MATCHACTOR_setHooks(on ? &actors : nullptr);
}
