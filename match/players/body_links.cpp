#include "match/players/body_links.h"

#include <new>

#include "ai/actions/interface.h"
#include "animation/anim_system.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "match/core/engine_state.h"
#include "match/rules/officials.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/determinism/random.h"
#include "platform/core/sys.h"
#include "platform/memory/mem.h"

using Animation::MatchActor;

namespace {

constexpr int32_t kGameStateInPlay = 9;

MatchActor* Actor(void* anim) { return static_cast<MatchActor*>(anim); }

}  // namespace

bool g_bodiesLinked = false;

void* BODY_createAnimation() {
  if (Animation::g_globalSequenceBank == nullptr) return nullptr;
  void* mem = MEM_allocalign("", sizeof(MatchActor), 16, 0, 0);
  if (mem == nullptr) return nullptr;
  return new (mem) MatchActor(ANIM_context(), Animation::g_globalSequenceBank);
}

void BODY_destroyAnimation(void* anim) {
  Actor(anim)->~MatchActor();
  MEM_free(anim);
}

void BODY_placeAnimation(void* anim, const Vec3* p) {
  const float root[3] = {p->x, p->y, p->z};
  Actor(anim)->SetPosition(root);
}

void BODY_turnAnimation(void* anim, float heading) { Actor(anim)->SetHeading(heading); }

void BODY_aimAnimation(void* anim, const Vec3* target, int32_t mode) { Actor(anim)->SetMoveTarget(target, mode); }

void BODY_resetAnimationLocomotion(void* anim, bool full, uint16_t group) {
  Animation::Sequence* s =
      group != SEQUENCE_NONE && Animation::g_globalSequenceBank != nullptr ? Animation::g_globalSequenceBank->At(group)
                                                                           : nullptr;
  Actor(anim)->ResetLocomotion(full, s != nullptr && s->GetKind() == 6 ? static_cast<Animation::MoveGroupSequence*>(s)
                                                                        : nullptr);
}

void BODY_flushAnimationCache(void* anim) {
  if (Animation::ActorAnimHandleList* cache = Actor(anim)->HandleCache()) cache->Clear();
}

float BODY_animationSpeed(void* anim) { return Actor(anim)->speed; }
float BODY_animationPhase(void* anim) { return Actor(anim)->movePhase; }

bool BODY_isSteeringSkipped(const PlayerBody* body) {
  return g_bodiesLinked && body != nullptr && body->anim != nullptr && Actor(body->anim)->skipSteering != 0;
}

bool BODY_getYoungBlend(const PlayerBody* body, float maxTicks, float* heading, float* speed) {
  if (!g_bodiesLinked || body == nullptr || body->anim == nullptr) return false;
  const MatchActor* a = Actor(body->anim);
  const Animation::SequenceChannel* c = a->Channel();
  if (c == nullptr) return false;
  const float left = c->BlendTimeLeft();
  if (!(left > 0.0f) || c->GetBlendTicks() - left >= maxTicks) return false;
  *heading = a->GetMoveHeading();
  *speed = c->Speed();
  return true;
}

uint16_t BODY_findSequence(const char* name) {
  if (!g_bodiesLinked) return SEQUENCE_NONE;
  const uint32_t handle = ANIM_getHandleByName(name);
  return handle == Animation::kNoSequence ? SEQUENCE_NONE : static_cast<uint16_t>(handle & 0xFFFF);
}

namespace {

uint32_t Random() { return static_cast<uint32_t>(SIMRAND_get()); }

bool BallInPlay(Vec3* ball) {
  if (g_aiEngine.gameState != kGameStateInPlay) return false;
  *ball = g_ballSim.livePos;
  return true;
}

// The rest of the body's step: the record's speeds and switches go to the body first, and the body's
// new place, velocity and facing come back to the record (straight, not through BODY_setPosition, which
// would put the body back where it was).
void AdvanceRecordedBody(PlayerBody* b) {
  MatchActor* a = Actor(b->anim);
  a->maxSpeed = b->maxSpeed;
  a->SetDesiredSpeed(b->desiredSpeed);
  a->acceleration = b->acceleration;
  a->turnClipsEnabled = b->turnClipsEnabled;
  a->turnOption = b->turnOption;
  a->idlesEnabled = b->idlesEnabled;
  a->idleFlags = b->idleFlags;
  a->headTracking = b->headTracking;
  a->Update(a->Remainder(), false);
  b->position = {a->Position()[0], a->Position()[1], a->Position()[2]};
  b->velocity = *a->GetVelocity();
  b->heading = a->facing;
}

// The officials' bodies stepped early in this tick.
void* g_splitOfficials[3] = {};

}  // namespace

void BODY_advancePlayer(AiPlayer* p) {
  if (p->actor != nullptr && p->actor->anim != nullptr) AdvanceRecordedBody(p->actor);
}

void BODY_advanceOfficial(PlayerBody* b) {
  for (void*& split : g_splitOfficials) {
    if (split != b->anim) continue;
    split = nullptr;
    AdvanceRecordedBody(b);
    return;
  }
}

namespace {

void SplitStep(PlayerBody* b, float ticks) {
  MatchActor* a = Actor(b->anim);
  if (!a->Pending()) return;
  a->SplitStep(ticks);
  a->Update(a->FirstStep(), true);
}

}  // namespace

void MATCH_advanceBodies(int32_t ticks, bool players, bool referee, bool linesmen) {
  for (void*& split : g_splitOfficials) split = nullptr;
  if (!g_bodiesLinked || ticks <= 0) return;
  const float dt = static_cast<float>(ticks);
  for (int32_t team = 0; team < 2 && players; ++team) {
    AiTeam* t = TEAM_get(team);
    if (t == nullptr) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(t); ++i) {
      AiPlayer* p = t->players[i];
      if (p != nullptr && p->actor != nullptr && p->actor->anim != nullptr) SplitStep(p->actor, dt);
    }
  }
  PlayerBody* officials[3] = {referee ? g_referee.body : nullptr, linesmen ? g_linesmen[0].body : nullptr,
                              linesmen ? g_linesmen[1].body : nullptr};
  for (int32_t i = 0; i < 3; ++i) {
    if (officials[i] == nullptr || officials[i]->anim == nullptr) continue;
    SplitStep(officials[i], dt);
    g_splitOfficials[i] = officials[i]->anim;
  }
}

void MATCH_linkBodies(bool on) {
  if (!on && !g_bodiesLinked) return;
  g_bodiesLinked = on;
  // The animation system's one call upward into the match: its idles' random numbers and the ball.
  Animation::MatchActorHooks actors{};
  actors.random = Random;
  actors.ballInPlay = BallInPlay;
  ACTION_fillAnimationLinks(&actors, nullptr);
  Animation::MATCHACTOR_setHooks(on ? &actors : nullptr);
}

// The animation system of the match: the images the engine was given and the match's bank. Either can
// be missing or broken: the start-up says which and the match goes on without animation.
void MATCH_startAnimation() {
  const AiInitArgs& args = AI_getInitArgs();
  // Without motion archives there is nothing to animate (an engine set up without the match data).
  if (args.motionArchives == nullptr || args.count <= 0) {
    PRINT_alert("The match has no motion archives; it goes on without animation\n");
    return;
  }
  const AiMotionArchive& a = args.motionArchives[0];
  AnimConfig config;
  config.animationImage = const_cast<void*>(a.animation);
  config.animationSize = a.animationSize;
  config.skeletonImage = const_cast<void*>(a.skeleton);
  config.skeletonSize = a.skeletonSize;
  config.skinSkeletonImage = const_cast<void*>(a.skinSkeleton);
  config.skinSkeletonSize = a.skinSkeletonSize;
  if (!ANIM_init(config)) return;
  // The player actions' tables that rest on the bank are built when it loads and freed at shutdown.
  AnimGameplayHooks gameplay{};
  ACTION_fillAnimationLinks(nullptr, &gameplay);
  ANIM_setGameplayHooks(&gameplay);
  if (!ANIM_loadGlobalBank(nullptr, 0, kMatchBankPath, false)) {
    ANIM_shutdown();
    return;
  }
  MATCH_linkBodies(true);
}

void MATCH_stopAnimation() {
  MATCH_linkBodies(false);
  ANIM_shutdown();
}
