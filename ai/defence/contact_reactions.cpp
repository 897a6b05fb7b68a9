// Contact reactions (action state 36): a player who is run into, whose ball is poked away or who loses a
// bump plays a hit clip, a back-off clip, a clear avoiding clip or slows down; then he turns toward the
// ball and goes back to play, to ball control or to the block state. Beside it: the ball-contact clip a
// player answers a touch of the last toucher with, and the ball's hands holder.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_bins.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/block_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/contact_internal.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/interface.h"
#include "ai/defence/tackle_internal.h"
#include "ai/kicks/setpieces/injury.h"
#include "animation/canned_instance.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "animation/contact.h"
#include "foundation/system/tunable.h"
#include "platform/core/sys.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/squads/situation.h"

using Animation::Sequence;

namespace {

// The deceleration of an avoid reaction that finds no clear clip (read at each use).
Tunable<float> kAvoidDecel{"PTAVOIDDECEL", 0.0f};

// Both the hit clips and the avoid clips are searched for in this column; the mask passed with it
// tells them apart.
constexpr int32_t kReactionColumn = 17;
constexpr float kBackOffSpeed = 4.0f;
constexpr float kBackOffReach = 144.0f;
constexpr float kBallLineOffset = 0.125f;  // an eighth of a turn
constexpr float kClearDistance = 48.0f;
constexpr float kSecondContactReach = 80.0f;
constexpr float kPickReach = 240.0f;
constexpr float kPickHeight = 64.0f;
constexpr float kPickLine = 480.0f;
// Used in two tests of findBallContactMove: the meeting point must lie more than this far from the
// touch point, and the best clip must miss the ball's line by less than this.
constexpr float kPickBand = 48.0f;

constexpr const char* kHitFromBehind = "CONTACT_CONSERVATIVE_0SP_HIT_FROM_BEHIND";
constexpr const char* kHitFromFront = "CONTACT_CONSERVATIVE_0SP_HIT_FROM_FRONT";
constexpr const char* kDribbleHitFromFront = "CONTACT_CONSERVATIVE_7SP_DRIBBLE_HIT_FROM_FRONT";
constexpr const char* kBackOff = "CONTACT_CONSERVATIVE_7_BACK_LEFT_A";

// The state's work area (zeroed at entry). Players are kept as references, never as addresses.
struct ReactionScratch {
  int32_t kind;
  int32_t other;
  ContactRecord outcome;
  // After a hit clip this wait runs in phase 1. After a deceleration it runs in phase 0, which
  // then sets it to 0 so that phase 1 does not wait a second time.
  int32_t delay;
  float deceleration;
  int32_t scheduledInjury;
  // Both type flags are taken at entry, before a reaction clip is played, because isType30 looks
  // at the clip that is current when it is called.
  uint8_t ownType30;
  uint8_t otherType30;
};
// view lays this struct over the player's scratch bytes with a cast, so a field added here must
// still fit in them.
static_assert(sizeof(ReactionScratch) <= ACTION_SCRATCH_BYTES);

ReactionScratch& view(AiPlayer* p) { return *reinterpret_cast<ReactionScratch*>(p->scratch); }

int32_t now() { return g_aiEngine.matchTick; }
float facingOf(const AiPlayer* p) { return p->actor->heading; }

// An angle in line with a line between two players: below 1/12 or above 5/12 turn.
bool inLine(float a) { return a < 1.0f / 12.0f || a > 5.0f / 12.0f; }

bool isType30(const AiPlayer* p) {
  const Sequence* s = p != nullptr ? AiPlayer::GetCurrentCannedSequence(p) : nullptr;
  return s != nullptr && s->category == 30;
}

// The heading a hit or avoid clip is played at: the facing, or the movement heading of a player the
// tackles meet on his run.
float playHeading(AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  if (a != nullptr && CONTACT_usesMoveHeading(p)) return a->GetMoveHeading();
  return facingOf(p);
}

// Leaves no follow-on instance and moves the reaction to its wait. The phase and tick count belong
// to whatever state the player is in, so they are touched only while he is still in state 36;
// otherwise a late call would push another state's phase on.
Animation::InstanceRef* onReactionEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                      float*, float*, int32_t*, Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (p != nullptr && p->actionState.state == ACTIONSTATE_CONTACT36) {
    p->actionState.phase = 1;
    p->actionState.ticksInState = 0;
  }
  return result;
}

// Ends the turn that phase 1 started. Phase 2 does not advance by itself, so this handler is what
// brings the player to phase 3; it keeps the same state test as onReactionEnd.
Animation::InstanceRef* onTurnEnd(Animation::InstanceRef* result, Animation::ActorAnim*, Animation::InstanceRef*,
                                  float*, float*, int32_t*, Animation::NextHandler*, void* object) {
  result->Reset();
  auto* p = static_cast<AiPlayer*>(object);
  if (p != nullptr && p->actionState.state == ACTIONSTATE_CONTACT36) {
    p->actionState.phase = 3;
    p->actionState.ticksInState = 0;
  }
  return result;
}

// Plays a reaction clip with its own blend time and sets the busy countdown to its length.
void playReactionClip(AiPlayer* p, Sequence* clip, float heading) {
  p->remainingMoveTicks = static_cast<int32_t>(Animation::SEQ_getEndTime(clip));
  CONTACT_playClip(p, clip, heading, static_cast<float>(clip->motion.blendTicks), &onReactionEnd);
}

// Phase 1: the wait after a hit or a deceleration, then the turn toward the ball.
void reactionPhase1(AiPlayer* p) {
  ReactionScratch& s = view(p);
  PlayerActionState& st = p->actionState;
  // The full delay holds only while he is away from the ball. With a delay of 20 he waits through
  // ticks 0 to 7 in any case, from tick 8 he goes on as soon as CONTACT_isAwayFromBall is false,
  // and at tick 20 he goes on regardless. A delay of 0 passes at once.
  if (st.ticksInState < s.delay && (st.ticksInState < 8 || CONTACT_isAwayFromBall(p))) return;
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::InstanceRef turn;
  if (a != nullptr) {
    Vec3 ahead{};
    // The turn aims at where the ball will be in 10 ticks, not at where it is now.
    BALL_getFuturePos(10, true, &ahead);
    const float h = ANGLE_headingXZ(p->Position(), &ahead);
    TURN_createSteeredInstance(&turn, a, h, h, 5.0f, 0.0625f, 0.0625f, 0.0625f, 2.0f, 4.0f, 0.111111f);
  }
  st.ticksInState = 0;
  // The turn can be filled only inside the actor branch above, so past this test the actor is not
  // null and may be used to play it. Without a turn, phase 2 is skipped, since no end handler
  // would ever leave it.
  if (!turn) {
    st.phase = 3;
    return;
  }
  st.phase = 2;
  p->remainingMoveTicks = static_cast<int32_t>(turn->TimeLeft());
  a->Play(turn, a->GetHeading(), SEQINST_getBlendTime(turn.Get()), &onTurnEnd, p, 0, 0, 0);
}

// Leaves the state: an injury scheduled by the active situation comes first, then a keeper returns
// to keeper play, and an outfield player either takes the ball or goes to the block state.
void reactionPhase3(AiPlayer* p) {
  ReactionScratch& s = view(p);
  if (SituationMode::GetActive() != nullptr) {
    const int32_t injury = SituationMode::TakeScheduledInjury(p, true);
    if (injury > 0) {
      // The work area is rewritten as a hit with class 4 on the second player, who is the reacting
      // player himself, before the injury is applied.
      s.kind = CONTACT_REACT_HIT;
      s.outcome.secondKnocked = 1;
      s.outcome.shinHit = 1;
      s.outcome.capsule = 10;
      s.outcome.secondClass = 4;
      s.scheduledInjury = injury;
      INJURY_apply(2, p, 0, injury, 1, 0);
    }
  }
  // The state is read again because the injury call above may have moved the player on; a state
  // set there must not be overwritten by the choices below.
  if (p->actionState.state != ACTIONSTATE_CONTACT36) return;
  if (p->role == 0) {
    AiPlayer::SetActionState(p, ACTIONSTATE_KEEPER_PLAY, false, 0, 0);
    return;
  }
  if (CHASE_contactPlayerKeepsBall(p, false))
    AiPlayer::GainBallControl(p, 0);
  else
    BLOCK_enter(p);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The outcome in a work area

void CONTACT_storeOutcome(ContactRecord* out, const ContactOutcome* in) {
  // The record and the outcome name the same values differently, so the pairs here must match
  // those in CONTACT_loadOutcome exactly. The two players are stored as references and turned back
  // into pointers on loading.
  out->capsule = in->kind;
  out->foul = in->decided;
  out->fromBehind = in->turnedAway;
  out->secondKnocked = in->secondHard;
  out->shinHit = in->kindCounts;
  out->first = TACKLE_playerRef(in->first);
  out->second = TACKLE_playerRef(in->second);
  out->firstClass = in->firstClass;
  out->secondClass = in->secondClass;
}

ContactOutcome CONTACT_loadOutcome(const ContactRecord* in) {
  ContactOutcome out{};
  out.kind = in->capsule;
  out.decided = in->foul;
  out.turnedAway = in->fromBehind;
  out.secondHard = in->secondKnocked;
  out.kindCounts = in->shinHit;
  out.first = TACKLE_player(in->first);
  out.second = TACKLE_player(in->second);
  out.firstClass = in->firstClass;
  out.secondClass = in->secondClass;
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Entering and playing a reaction

void CONTACT_enterReaction(AiPlayer* p, AiPlayer* other, int32_t kind, const ContactOutcome* outcome) {
  if (p == nullptr || p->actor == nullptr || !CONTACT_isTackleable(p)) return;
  // A running reaction is not restarted, which would lose its work area.
  // CONTACT36_checkSecondContact therefore calls CONTACT36_playReaction directly when it upgrades
  // a reaction.
  if (p->actionState.state == ACTIONSTATE_CONTACT36) return;
  // The state change comes before any write to the work area, because entry zeroes it. With a null
  // outcome the record stays zero, so its secondClass of 0 gives no hit clip except through the
  // type 30 branches of CONTACT_chooseReaction.
  AiPlayer::SetActionState(p, ACTIONSTATE_CONTACT36, false, 0, 0);
  ReactionScratch& s = view(p);
  s.kind = kind;
  s.other = TACKLE_playerRef(other);
  if (outcome != nullptr) {
    ContactOutcome mine = *outcome;
    // Kept in the reacting player's view: he is the second player.
    if (mine.first == p) {
      // The classes change places together with the players. If he comes in as first with classes
      // 3 and 1, he is stored as second with class 3, which is the field CONTACT_chooseReaction
      // reads as his own.
      std::swap(mine.first, mine.second);
      std::swap(mine.firstClass, mine.secondClass);
    }
    CONTACT_storeOutcome(&s.outcome, &mine);
  }
  s.ownType30 = isType30(p) ? 1 : 0;
  s.otherType30 = other != nullptr && isType30(other) ? 1 : 0;
  BallSim& b = g_ballSim;
  // The ball is let go and his last touch is cleared before the clip is chosen, so he reacts as a
  // player without the ball.
  if (b.holder == p) BALL_release(p, true);
  if (b.lastToucher == p) BALL_setLastToucher(nullptr);
  p->playerCollision = true;
  CONTACT36_playReaction(p, outcome);
}

void CONTACT36_playReaction(AiPlayer* p, const ContactOutcome*) {
  ReactionScratch& s = view(p);
  AiPlayer* other = TACKLE_player(s.other);
  Animation::MatchActor* a = ACTION_actor(p);
  // Against a known other, a back-off needs a speed of at least 4 and a distance of at most 144;
  // otherwise it becomes an avoid reaction. At speed 3.5 and distance 100 he avoids, at speed 5
  // and distance 100 he backs off. A player without an actor counts as speed 0.
  if (s.kind == CONTACT_REACT_BACK_OFF && other != nullptr &&
      ((a != nullptr ? a->speed : 0.0f) < kBackOffSpeed ||
       MATH_distSqXZ(p->Position(), other->Position()) > kBackOffReach * kBackOffReach))
    s.kind = CONTACT_REACT_AVOID;
  if (s.kind == CONTACT_REACT_BACK_OFF) {
    if (Sequence* clip = CONTACT_namedClip(kBackOff))
      playReactionClip(p, clip, a != nullptr ? a->GetMoveHeading() : facingOf(p));
    return;
  }
  if (s.kind == CONTACT_REACT_HIT) {
    Sequence* clip = CONTACT_chooseReaction(p);
    // Without a hit clip no end handler is set, so the state moves on through the wait in phase 0
    // of the update.
    if (clip == nullptr) return;
    float h = playHeading(p);
    p->remainingMoveTicks = static_cast<int32_t>(Animation::SEQ_getEndTime(clip));
    float distance = 0.0f, d = 0.0f;
    // d is the direction of the clip's whole displacement relative to the heading it is played at,
    // so h + d is the heading along which it really carries him.
    if (const Animation::CannedSequence* c = Animation::SEQ_asCanned(clip))
      c->GetDisplacement(0.0f, c->GetEndTime(), 0.0f, false, &distance, &d);
    const float travel = g_ballSim.heading;
    const float carried = h + d;
    if (std::fabs(ANGLE_wrap(travel - carried)) < kBallLineOffset) {
      const ContactOutcome o = CONTACT_loadOutcome(&s.outcome);
      if (o.second == p && o.first != nullptr && o.first->remainingMoveTicks > 0) return;
      // The clip would carry him along the ball's line: it is turned to carry him exactly an eighth of
      // a turn off it, on the nearer side.
      const float plus = travel + kBallLineOffset;
      const float minus = travel - kBallLineOffset;
      const float aside = std::fabs(ANGLE_wrap(plus - carried)) < std::fabs(ANGLE_wrap(minus - carried)) ? plus : minus;
      // Taking d off makes the carried heading land on the chosen side. With the ball at 0.30, h
      // 0.25 and d 0.02 he would be carried at 0.27, only 0.03 off; the sides are 0.425 and 0.175,
      // the second is nearer, and h becomes 0.155, which carries him at 0.175.
      h = aside - d;
    }
    CONTACT_playClip(p, clip, h, static_cast<float>(clip->motion.blendTicks), &onReactionEnd);
    s.delay = PTAVOID_getDelay(p);
    return;
  }
  Sequence* clip = CONTACT_findReactionSequence(kReactionColumn, 0x10, p, other);
  if (CONTACT_isReactionClear(p, clip, other)) {
    playReactionClip(p, clip, playHeading(p));
    return;
  }
  // No clip is started here, so no handler ends phase 0. The update brings his desired speed to 0
  // and goes on to phase 1 once the delay has passed.
  s.deceleration = kAvoidDecel.Get();
  s.delay = PTAVOID_getDelay(p);
}

Sequence* CONTACT_hitSequenceByFacing(AiPlayer* p, float headingFromOther) {
  // The heading runs from the other to the player, so facing along it means his back is to the
  // other. With a heading of 0, a facing of 0.1 gives the clip from behind and a facing of 0.5 the
  // clip from the front.
  const bool facesAway = std::fabs(ANGLE_wrap(headingFromOther - facingOf(p))) < 0.25f;
  return CONTACT_namedClip(facesAway ? kHitFromBehind : kHitFromFront);
}

Sequence* CONTACT_chooseReaction(AiPlayer* p) {
  ReactionScratch& s = view(p);
  AiPlayer* o = TACKLE_player(s.other);
  if (o == nullptr || o->actor == nullptr) return nullptr;
  const float t = ANGLE_headingXZ(o->Position(), p->Position());
  const float a = std::fabs(ANGLE_wrap(t - facingOf(p)));
  const float b = std::fabs(ANGLE_wrap(t - facingOf(o)));
  // Both angles are measured against the same line and lie in 0 to 0.5. Near 0 the player has his
  // back to the other and near 0.5 he faces him, while for the other the meaning is reversed;
  // inLine accepts both ends, so only side-on positions fail.
  const bool bothInLine = inLine(a) && inLine(b);
  // The player's own type 30 clip is tested before the other's, so it decides when both were
  // playing one.
  if (s.ownType30 != 0 && bothInLine) return CONTACT_hitSequenceByFacing(p, t);
  if (s.otherType30 != 0 && bothInLine) return CONTACT_namedClip(kDribbleHitFromFront);
  const int32_t c = s.outcome.capsule;
  // The capsule picks the low bits and the player's class adds one more: capsule 9 with class 2
  // gives 0x200 and 0x800, so 0xA00. Classes 3 and 4 share a bit, and class 0 ends the search
  // without a clip.
  uint32_t mask = 0x300u;
  if (c == 7 || c == 8 || c == 10 || c == 11)
    mask = 0x100u;
  else if (c == 9 || c == 12 || c == 13 || c == 14)
    mask = 0x200u;
  switch (s.outcome.secondClass) {
    case 1: mask |= 0x400u; break;
    case 2: mask |= 0x800u; break;
    case 3:
    case 4: mask |= 0x1000u; break;
    default: return nullptr;
  }
  return CONTACT_findReactionSequence(kReactionColumn, mask, p, o);
}

Sequence* CONTACT_findReactionSequence(int32_t column, uint32_t mask, AiPlayer* p, AiPlayer* other) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  const Animation::MatchActor* a = ACTION_actor(p);
  if (bank == nullptr || a == nullptr || other == nullptr) return nullptr;
  const float toOther = ANGLE_headingXZ(p->Position(), other->Position());
  Sequence* best = nullptr;
  // Larger than any wrapped difference, which is at most 0.5, so the first clip that has event 20
  // and is within 3 of his speed is always accepted.
  float bestDiff = 1.0f;
  float bestV = 9.0f;
  // FindNext takes no arguments and continues the bank's own search, so nothing inside this loop
  // may start another search on the bank.
  for (Sequence* s = bank->FindFirst(1, column, static_cast<int32_t>(mask), false); s != nullptr; s = bank->FindNext()) {
    const Animation::SequenceEvent* e = s->FindEvent(20);
    if (e == nullptr) continue;
    // The event's first value is the direction, relative to the player, from which the clip
    // expects the other. Facing 0.1 with a value of 0.2 expects him at 0.3; if he is at 0.35 the
    // difference is 0.05.
    const float diff = std::fabs(ANGLE_wrap(toOther - ANGLE_wrap(facingOf(p) + e->Float(0))));
    const float v = std::fabs(a->speed - CONTACT_clipSpeed(s));
    // A clip must improve the direction and may be at most 0.5 worse in speed than the best so
    // far. Against a best speed difference of 0.4, a better aimed clip at 0.8 wins and one at 1.2
    // does not, so the order of the bank can matter.
    if (v < 3.0f && diff < bestDiff && (v < bestV - 0.5f || std::fabs(v - bestV) <= 0.5f)) {
      best = s;
      bestDiff = diff;
      bestV = v;
    }
  }
  return best;
}

// Compares two futures over 9 ticks, one where the player goes on as he is and one where he plays
// the clip, each against the other's predicted path. The instance is made only for the prediction
// and is not played here.
bool CONTACT_isReactionClear(AiPlayer* p, Sequence* clip, AiPlayer* other) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::MatchActor* o = ACTION_actor(other);
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(clip);
  if (canned == nullptr || a == nullptr || o == nullptr) return false;
  Vec3 pa{}, pb{}, pd{};
  a->PredictPosition(9.0f, &pa);
  Animation::InstanceRef made;
  if (!Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&made, canned, 1.0f, 0.0f, false)) return false;
  const float root[3] = {p->Position()->x, p->Position()->y, p->Position()->z};
  made->Start(root, facingOf(p));
  a->PredictPosition(9.0f, &pb, made.Get());
  o->PredictPosition(9.0f, &pd);
  const Vec3& from = *p->Position();
  const Vec3& otherFrom = *other->Position();
  float mA = 1e30f, mB = 1e30f;
  // The paths are treated as straight lines and sampled at ticks 3, 6 and 9. The present distance
  // is not sampled, so players who already stand close can still pass if the clip parts them by
  // tick 3.
  for (int32_t k = 1; k <= 3; ++k) {
    const float f = static_cast<float>(k) / 3.0f;
    Vec3 ka{}, kb{}, kd{};
    VEC3_lerp(&from, &pa, f, &ka);
    VEC3_lerp(&from, &pb, f, &kb);
    VEC3_lerp(&otherFrom, &pd, f, &kd);
    mA = std::fmin(mA, std::sqrt(MATH_distSqXZ(&ka, &kd)));
    mB = std::fmin(mB, std::sqrt(MATH_distSqXZ(&kb, &kd)));
  }
  // There must also be something to avoid. Closest distances of 30 without the clip and 60 with it
  // pass; 70 without it fails, and the caller then slows him down instead.
  return mB >= kClearDistance && mA <= kClearDistance;
}

void CONTACT36_checkSecondContact(AiPlayer* p) {
  ReactionScratch& s = view(p);
  AiPlayer* o = TACKLE_player(s.other);
  if (o == nullptr || o->actor == nullptr) return;
  // The plain distance test comes first, so the leg test runs only for players within 80 of each
  // other.
  if (MATH_distSqXZ(p->Position(), o->Position()) > kSecondContactReach * kSecondContactReach) return;
  int32_t capsule = -1;
  if (!CONTACT_legsTouch(o, p, &capsule)) return;
  ContactOutcome outcome{};
  CONTACT_describe(capsule, &outcome, p, o, true);
  CONTACT_storeOutcome(&s.outcome, &outcome);
  s.kind = CONTACT_REACT_HIT;
  // Called directly because CONTACT_enterReaction does nothing for a player already in state 36.
  // The kind and outcome must be stored before it, as it reads them from the work area.
  CONTACT36_playReaction(p, &outcome);
  // Only a bump that shakes him hard sends the other into a reaction too: a light touch of legs
  // must not take a player who has just won the ball off it.
  if (outcome.secondClass != 3) return;
  // The other's class is softened before he reacts. If he has just taken the ball, 3 becomes 1 and
  // anything else 0; otherwise 3 becomes 2, 0 becomes 1, and 1 and 2 stay. Class 0 selects no hit
  // clip by class in CONTACT_chooseReaction.
  if (o->actionState.state == ACTIONSTATE_CONTACT35 && CONTACT35_hasTakenBall(o))
    outcome.firstClass = outcome.firstClass == 3 ? 1 : 0;
  else if (outcome.firstClass == 3)
    outcome.firstClass = 2;
  else if (outcome.firstClass == 0)
    outcome.firstClass = 1;
  CONTACT_enterReaction(o, p, CONTACT_REACT_HIT, &outcome);
}

// Runs the reaction by phases: 0 plays the clip or slows down, 1 waits and starts the turn, 2
// lasts until the turn's end handler, and any other leaves the state.
void CONTACT_state36Update(AiPlayer* p) {
  if (p == nullptr || p->actor == nullptr) return;
  ReactionScratch& s = view(p);
  PlayerActionState& st = p->actionState;
  p->playerCollision = true;
  Animation::MatchActor* a = ACTION_actor(p);
  // While such a clip is pending, the update leaves head and movement alone and phase 0 does not
  // count its delay; the clip's end handler moves the phase on.
  const bool fixedClip = CONTACT_playsFixedClip(p);
  if (a != nullptr && !fixedClip) a->SetHeadTarget(&g_ballSim.livePos, false, 0.25f, 0.25f);
  switch (st.phase) {
    case 0:
      if (s.kind == CONTACT_REACT_AVOID) {
        CONTACT36_checkSecondContact(p);
        if (p->actionState.state != ACTIONSTATE_CONTACT36 || st.phase != 0) return;
        if (st.previousState == ACTIONSTATE_DRIBBLE && a != nullptr && a->Pending() && a->Pending()->Kind() == 6)
          a->wantedFacing = a->GetMoveHeading();
      }
      if (!fixedClip) {
        Vec3 ahead{};
        // A target 144 ahead on his present line with a desired speed of 0 lets him run out
        // straight rather than turn while he slows.
        MATH_pointAtHeading(p->Position(), 144.0f, a != nullptr ? a->GetMoveHeading() : facingOf(p), &ahead);
        BODY_setMoveTarget(p->actor, &ahead, 1);
        AiPlayer::SetDesiredSpeed(p, 0.0f);
        if (st.ticksInState >= s.delay) {
          s.delay = 0;
          st.phase = 1;
          st.ticksInState = 0;
        }
      }
      return;
    case 1: reactionPhase1(p); return;
    case 2: AiPlayer::SetMoveTarget(p, &g_ballSim.livePos); return;
    default: reactionPhase3(p); return;
  }
}

// ---------------------------------------------------------------------------------------------------
// A ball-contact clip against the last toucher's touch

namespace {

// The event is carried beside the clip because, for a blended-contact move, it may belong to one
// of the members and not to the move itself.
struct BallContactChoice {
  Sequence* clip = nullptr;
  const Animation::SequenceEvent* event = nullptr;
};

// The choice itself, without starting anything: the clip whose ball-contact event meets the last
// toucher's touch best, or none.
bool findBallContactMove(AiPlayer* p, bool allowFlagged, bool forced, bool anyHeight, BallContactChoice* out) {
  const BallSim& b = g_ballSim;
  AiPlayer* toucher = b.lastToucher;
  Animation::MatchActor* a = ACTION_actor(p);
  if (p == nullptr || a == nullptr || toucher == nullptr || toucher->actor == nullptr) return false;
  if (MATH_distSqXZ(p->Position(), &b.livePos) > kPickReach * kPickReach || !TEAM_noneInReaction(p)) return false;
  int32_t tick = 0;
  float touchHeading = 0.0f;
  uint32_t flags = 0;
  // The forced case assumes a touch 8 ticks from now that sends the ball straight away from the
  // toucher, instead of asking for a queued one.
  if (forced) {
    tick = now() + 8;
    touchHeading = ANGLE_headingXZ(toucher->Position(), &b.livePos);
    flags = 0x4u;
  } else if (!DRIBBLE_getQueuedTouch(toucher, &tick, &touchHeading, &flags)) {
    return false;  // no touch queued: no clip could qualify
  }
  const int32_t dt = tick - now();
  const float facing = facingOf(p);
  // The touch must not send the ball the way he is facing: within a quarter turn of his facing it
  // would run away from him. The next test asks that the ball, at the time of the touch, is in the
  // half turn before him.
  if (std::fabs(ANGLE_wrap(facing - touchHeading)) < 0.25f) return false;
  Vec3 ball = b.livePos;
  if (dt > 0) BALL_getFuturePos(dt, true, &ball);
  if (std::fabs(ANGLE_wrap(ANGLE_headingXZ(p->Position(), &ball) - facing)) > 0.25f) return false;
  if (!anyHeight && ball.y > kPickHeight) return false;
  // The touch flags become clip flags: 0x2 gives 0x2, 0x1 gives 0xC and 0x4 gives 0x6, so flags
  // 0x3 give 0xE. If none of them is set the mask stays 0 and every clip is refused.
  uint32_t mask = 0;
  if (flags & 0x2u) mask |= 0x2u;
  if (flags & 0x1u) mask |= 0xCu;
  if (flags & 0x4u) mask |= 0x6u;
  const int32_t r = CONTACT_reactionRating(p);
  const bool turnTest = a->speed > 1.5f;
  const Vec3 contact = g_scheduledTouch.point;
  Vec3 lineEnd{};
  MATH_pointAtHeading(&contact, kPickLine, touchHeading, &lineEnd);
  Sequence* best = nullptr;
  const Animation::SequenceEvent* bestEvent = nullptr;
  float bestP = kPickLine;
  float bestV = 9.0f;
  const TransitionList& list = g_transitionList;
  for (int32_t i = 0; i < list.count; ++i) {
    Sequence* clip = list.sequence[i];
    if (clip == nullptr) continue;
    if ((clip->flags & 0x1u) != 0 && !allowFlagged) continue;
    if ((clip->flags & mask) == 0 || CONTACT_contactEvent(clip) == nullptr) continue;
    const Animation::SequenceEvent* e = CONTACT_contactEventAfter(clip, dt + r + 3);
    // The clip must meet the ball more than r + 3 ticks after the touch: with a touch in 5 ticks
    // and r of 2, tick 11 is the earliest. For a blended-contact move the lookup has already
    // ensured this, but for other moves it ignores the tick.
    if (e == nullptr || !(dt < static_cast<int32_t>(e->tick) - r - 3)) continue;
    const float v = std::fabs(a->speed - list.startSpeed[i]);
    if (turnTest && !(std::fabs(ANGLE_wrap(a->GetMoveTurn() - list.startMoveTurn[i])) < 0.125f)) continue;
    if (!(v < 4.0f)) continue;
    Vec3 u{};
    // u is where the clip would meet the ball, from the event's distance and its heading relative
    // to his facing. Its distance to x, the nearest point on the ball's line, is how far the clip
    // would miss.
    MATH_pointAtHeading(p->Position(), static_cast<float>(e->ContactX()), facing + e->ContactY(), &u);
    Vec3 x{};
    AIMATH_perpendicularFoot(&x, &contact, &lineEnd, &u);
    const float perpendicular = std::sqrt(MATH_distSqXZ(&u, &x));
    if (MATH_distSqXZ(&u, &contact) <= kPickBand * kPickBand) continue;
    // x must lie ahead of the touch point along the touch heading; a point behind it would be half
    // a turn off.
    if (std::fabs(ANGLE_wrap(ANGLE_headingXZ(&contact, &x) - touchHeading)) > 1.0f / 12.0f) continue;
    // A clip may be up to 8 worse in miss distance and up to 0.5 worse in speed and still replace
    // the best. After a best of 20 and 1.0, a later clip with 26 and 1.3 takes over, while one
    // with 30 does not.
    if (!(perpendicular < bestP - 8.0f || std::fabs(perpendicular - bestP) <= 8.0f)) continue;
    if (!(v < bestV - 0.5f || std::fabs(v - bestV) <= 0.5f)) continue;
    best = clip;
    bestEvent = e;
    bestP = perpendicular;
    bestV = v;
  }
  // The search accepts wide misses while comparing; the real limit of 48 is applied here to the
  // winner alone.
  if (best == nullptr || bestP >= kPickBand) return false;
  out->clip = best;
  out->event = bestEvent;
  return true;
}

}  // namespace

// Answers whether CONTACT_pickBallContactMove would find a move, with the same tests, but starts
// nothing.
bool CONTACT_findBallContactMove(AiPlayer* p, bool allowFlagged, bool forced, bool anyHeight) {
  BallContactChoice choice;
  return findBallContactMove(p, allowFlagged, forced, anyHeight, &choice);
}

bool CONTACT_pickBallContactMove(AiPlayer* p, bool allowFlagged, bool forced, bool anyHeight) {
  BallContactChoice choice;
  if (!findBallContactMove(p, allowFlagged, forced, anyHeight, &choice)) return false;
  Sequence* best = choice.clip;
  const Animation::SequenceEvent* e = choice.event;
  AiPlayer* toucher = g_ballSim.lastToucher;
  const float facing = facingOf(p);
  // The state is given the length of the move for this contact tick, because the move is played
  // below without an end handler.
  AiPlayer::SetActionState(p, ACTIONSTATE_FALLEN, true, static_cast<int32_t>(CONTACT_moveEndTime(best, e->tick)), 0);
  CONTACT_playMove(p, best, e->tick, facing, static_cast<float>(best->motion.blendTicks), nullptr);
  // A choice was found only if there was a last toucher, so the pointer read above is not null
  // here.
  if (forced) {
    p->contact.shotDuelPercent /= 2;
    toucher->contact.shotDuelPercent /= 2;
  }
  return true;
}

void BALL_setHandsHolder(AiPlayer* p) {
  if (p != nullptr && g_ballSim.holder == p) g_ballSim.animHolder = p;
}

// ---------------------------------------------------------------------------------------------------
// What the contact states share

namespace {
constexpr int32_t kReportedNames = 16;
const char* g_reportedMissing[kReportedNames];
int32_t g_reportedCount = 0;
}  // namespace

Sequence* CONTACT_namedClip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  Sequence* s = bank != nullptr ? bank->FindByName(name) : nullptr;
  if (s != nullptr || bank == nullptr) return s;
  // Names are compared by address, not by text, so each is reported once only if callers pass the
  // same constant every time. Once 16 names are stored, a further missing one is printed at every
  // request.
  for (int32_t i = 0; i < g_reportedCount; ++i)
    if (g_reportedMissing[i] == name) return nullptr;
  if (g_reportedCount < kReportedNames) g_reportedMissing[g_reportedCount++] = name;
  PRINT_printf(2, "contact: the bank has no clip \"%s\"; it is not played\n", name);
  return nullptr;
}

bool CONTACT_playClip(AiPlayer* p, Sequence* clip, float heading, float blendTime, Animation::TransitionHandler handler) {
  Animation::MatchActor* a = ACTION_actor(p);
  Animation::CannedSequence* canned = Animation::SEQ_asCanned(clip);
  if (a == nullptr || canned == nullptr) return false;
  Animation::InstanceRef made;
  // A pool without a free block plays nothing; the state goes on without the clip.
  if (!Animation::SEQ_makeInstance<Animation::CannedSequenceInstance>(&made, canned, 1.0f, 0.0f, false)) return false;
  // The handler gets the player as its object, which onReactionEnd and onTurnEnd cast back;
  // without a handler no object is passed.
  a->Play(made, heading, blendTime, handler, handler != nullptr ? p : nullptr, 0, clip->motion.blendCurve, 0);
  return true;
}

// The mean speed over the whole clip, from the straight distance between its start and end: 60
// units in 20 ticks give 3. A clip without length gives 0 rather than a division by zero.
float CONTACT_clipSpeed(const Sequence* clip) {
  const Animation::CannedSequence* c = Animation::SEQ_asCanned(clip);
  const float end = c != nullptr ? c->GetEndTime() : 0.0f;
  if (end <= 0.0f) return 0.0f;
  float distance = 0.0f, direction = 0.0f;
  c->GetDisplacement(0.0f, end, 0.0f, false, &distance, &direction);
  return distance / end;
}

bool CONTACT_playsFixedClip(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* cur = a != nullptr ? a->Pending().Get() : nullptr;
  return cur != nullptr && (cur->Kind() == 1 || cur->Kind() == 4);
}

// The move's own event 27 comes first. A blended-contact move without one answers with its first
// member's event, so a null result means that neither has it.
const Animation::SequenceEvent* CONTACT_contactEvent(const Sequence* move) {
  if (move == nullptr) return nullptr;
  if (const Animation::SequenceEvent* e = move->FindEvent(27)) return e;
  if (move->GetKind() != 4) return nullptr;
  const auto* blended = static_cast<const Animation::BlendedContactSequence*>(move);
  const Sequence* first = blended->keys != nullptr ? blended->keys[0].member : nullptr;
  return first != nullptr ? first->FindEvent(27) : nullptr;
}

const Animation::SequenceEvent* CONTACT_contactEventAfter(const Sequence* move, int32_t tick) {
  // For any other kind the tick is ignored and the returned event may be earlier, so the caller
  // must test its tick.
  if (move == nullptr || move->GetKind() != 4) return CONTACT_contactEvent(move);
  // A blended-contact move can meet the ball at any of its members' ticks: the soonest one later than the
  // tick. Its first member alone (often a contact a few ticks in) would never leave time for a touch to
  // come first, and the move could never answer one.
  const auto* blended = static_cast<const Animation::BlendedContactSequence*>(move);
  const Animation::SequenceEvent* soonest = nullptr;
  for (int32_t i = 0; blended->keys != nullptr && i < blended->memberCount; ++i) {
    const Sequence* member = blended->keys[i].member;
    const Animation::SequenceEvent* e = member != nullptr ? member->FindEvent(27) : nullptr;
    if (e != nullptr && static_cast<int32_t>(e->tick) > tick && (soonest == nullptr || e->tick < soonest->tick))
      soonest = e;
  }
  return soonest;
}

// The members of a blended-contact move can differ in length, so the end is taken from the member
// nearest to the contact tick.
float CONTACT_moveEndTime(const Sequence* move, int32_t contactTick) {
  if (move == nullptr) return 0.0f;
  if (move->GetKind() != 4) return Animation::SEQ_getEndTime(move);
  const auto* blended = static_cast<const Animation::BlendedContactSequence*>(move);
  return Animation::SEQ_getEndTime(blended->GetNearestMember(contactTick));
}

// The contact tick matters only for a blended-contact move, whose instance is built to meet the
// ball at that tick; any other move goes through CONTACT_playClip. False means that nothing was
// started.
bool CONTACT_playMove(AiPlayer* p, Sequence* move, int32_t contactTick, float heading, float blendTime,
                      Animation::TransitionHandler handler) {
  if (move == nullptr || move->GetKind() != 4) return CONTACT_playClip(p, move, heading, blendTime, handler);
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr) return false;
  Animation::InstanceRef made;
  auto* blended = static_cast<Animation::BlendedContactSequence*>(move);
  if (!Animation::SEQ_makeInstance<Animation::BlendedContactInstance>(&made, blended, contactTick, false)) return false;
  a->Play(made, heading, blendTime, handler, handler != nullptr ? p : nullptr, 0, move->motion.blendCurve, 0);
  return true;
}
