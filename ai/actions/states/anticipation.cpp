// Anticipation moves: a receiver with a kick queued meets the ball in one movement. The move (a volley,
// header, bicycle kick, clearing volley or a searched first-time move) is chosen by the request, the
// tick at which the ball reaches its contact point found, the player's reach checked, the run-up
// started, and the player becomes a DRIBBLE carrier in phase 3 that strikes at the contact.
#include <cmath>

#include "ai/actions/interface.h"
#include "ai/actions/moves/contact_moves.h"
#include "ai/actions/moves/dribble_moves.h"
#include "ai/actions/states/action_maths.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/dribble_state.h"
#include "ai/actions/states/first_time.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/strike.h"
#include "ai/actions/states/trap_state.h"
#include "ai/kicks/commands/action_commands.h"
#include "animation/match_actor.h"
#include "animation/move_group.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

using Animation::Sequence;

namespace {

constexpr uint32_t kLandedFlag = 0x4000000u;
constexpr int32_t kKickShot = 4;

int32_t now() { return g_aiEngine.matchTick; }
float wrap(float a) { return ANGLE_wrap(a); }
float absf(float v) { return v < 0.0f ? -v : v; }
BallCarrierState* carrier(AiPlayer* p) { return CARRIER_state(p); }
Sequence* named(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}
Vec3 ballAt(int32_t n) {
  Vec3 at = g_ballSim.livePos;
  BALL_getFuturePos(n, true, &at);
  return at;
}

// The rival of a contested receive, when he has not lost it already.
AiPlayer* rivalOf(AiPlayer* p) {
  const BallCarrierState* s = carrier(p);
  return s->contestWinner ? nullptr : PLAYER_byCode(s->contestingPlayer);
}

// The queued kick refreshed and its command updated; false without one still to strike.
bool refreshQueued(AiPlayer* p) {
  if (!CARRIER_onBall(p)) return false;
  BallCarrierState* s = carrier(p);
  if (!s->kickQueued || s->strikeStarted) return false;
  AiPlayer::RefreshQueuedKick(p);
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot != nullptr && slot->active) ActionCommandSlot::Update(slot);
  return true;
}

// The variant of "TRAP_STAND" (bank column 5) with a flag of the mask whose ball direction best fits rel.
Sequence* standVariant(uint32_t mask, float rel) {
  Sequence* base = named("TRAP_STAND");
  if (base == nullptr) return nullptr;
  Sequence* best = nullptr;
  float bestErr = 2.0f;
  const int32_t n = base->GetVariantCount() > 0 ? base->GetVariantCount() : 1;
  for (int32_t i = 0; i < n; ++i) {
    Sequence* v = base->GetVariantCount() > 0 ? base->GetVariant(i) : base;
    if (v == nullptr || v->category != 5 || (v->flags & mask) == 0) continue;
    const Animation::SequenceEvent* e = v->FindEvent(21);
    const float err = absf(wrap((e != nullptr ? e->Float(0) : 0.0f) - rel));
    if (err < bestErr) {
      bestErr = err;
      best = v;
    }
  }
  return best;
}

// The ball falling to a contact height: the tick (of it and the one before, the nearer in height) and
// the ball there. False when the prediction ends or the ball lands first.
bool contactByHeight(float height, int32_t* outTick, Vec3* outBall) {
  Vec3 before = g_ballSim.livePos;
  for (int32_t i = 1; i < 480; ++i) {
    Vec3 at{};
    int32_t flags = 0;
    if (BALL_getFuturePosEx(i, true, &at, &flags) <= 0 || (static_cast<uint32_t>(flags) & kLandedFlag) != 0) return false;
    if (at.y <= height) {
      const bool previous = i > 1 && absf(before.y - height) < absf(at.y - height);
      *outTick = previous ? i - 1 : i;
      *outBall = previous ? before : at;
      return true;
    }
    before = at;
  }
  return false;
}

// The root point from which the contact event meets the ball at P.
Vec3 rootFor(const Vec3& P, const Animation::SequenceEvent* e) {
  Vec3 V = P;
  const float h = ANGLE_headingXZ(&P, &g_ballSim.livePos) + e->ContactY();
  MATH_pointAtHeading(&P, static_cast<float>(e->ContactX()), h, &V);
  V.y = 0.0f;
  return V;
}

}  // namespace

bool DRIBBLE_startAnticipation(AiPlayer* p, int32_t flags) {
  if (!CARRIER_onBall(p) || p->actor == nullptr) return false;
  BallCarrierState* s = carrier(p);
  ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  if (slot == nullptr || !slot->active) return false;
  const int32_t asked = flags;
  AiPlayer* rival = rivalOf(p);
  if ((flags & 0x10) != 0 && rival != nullptr) flags = 2;
  const int32_t k = ActionCommandSlot::GetKickClass(slot);
  const float rel = wrap(slot->order.aimHeading - p->actor->heading);
  uint32_t mask = 0;
  if ((flags & 1) != 0)
    mask = 0x10;
  else if ((flags & 2) != 0)
    mask = 0x20;
  else if ((flags & 4) != 0 && k == kKickShot)
    mask = 0x40;
  else if ((flags & 4) != 0 && k == 2)
    mask = 0x80;

  // The move: a clip, or a group whose pole is chosen when the height is known.
  // The jump header whose window holds the aim, else the request's fall-back.
  const ContactMove* window = STRIKE_pickWindowMove(p, slot->order.aimHeading);
  auto windowOr = [window](Sequence* fallBack) { return window != nullptr ? window->sequence : fallBack; };
  Sequence* move = nullptr;
  if ((flags & 0x10) != 0) {
    // Without a rival (a rival turned the request into 2): the front two-player header.
    move = windowOr(g_contactMoves[STRIKE_headerRecord(0)].sequence);
  } else if (k == kKickShot) {
    if ((flags & 8) != 0) {
      StrikeChoice choice{};
      if (FIRSTTIME_searchShotMove(p, &choice)) move = choice.move.sequence;
    } else if ((flags & 0x20) != 0) {
      move = absf(rel) > 0.375f ? named(AiPlayer::GetPreferredFoot(p) != 0 ? "0SP_BIKE_180_LFOOT_CP" : "0SP_BIKE_180_RFOOT_CP")
                                : named("0SP_BIKE_SHOT_CP");
    } else if ((flags & 3) == 0) {
      move = standVariant(mask, rel);
    } else {
      move = windowOr(named("0SP_HEADER_SHOT_CP"));
    }
  } else if (k == 2) {
    move = (flags & 8) != 0 ? DRIBBLE_findKeyedTouchPlain(slot->order.launchSpeed < 20.0f ? 0x502u : 2u, 0.0f, rel, rel, 0.0f)
                            : named("0SP_VOLLEY_PASS_CP");
  } else if (k == 1) {
    if ((flags & 8) != 0)
      move = DRIBBLE_findKeyedTouchPlain(4u, 0.0f, rel, rel, 0.0f);
    else if ((flags & 3) != 0)
      move = windowOr(named("0SP_HEADER_SHOT_CP"));
    else if ((flags & 4) != 0)
      move = named("0SP_CLEARING_VOLLEY_CP");
  }
  if (move == nullptr) return false;
  const bool group = move->GetKind() == 3;
  const auto* poles = group ? static_cast<const Animation::ContactPoleSequence*>(move) : nullptr;
  const Sequence* probe = move;
  if (group) {
    // The group's first pole stands in until the ball's height is known.
    probe = poles->memberCount > 0 ? poles->members[0] : nullptr;
    if (probe != nullptr && probe->GetKind() == 3) {
      const auto* pole = static_cast<const Animation::ContactPoleSequence*>(probe);
      probe = pole->memberCount > 0 ? pole->members[0] : nullptr;
    }
  }
  const Animation::SequenceEvent* e = probe != nullptr ? probe->FindEvent(27) : nullptr;
  if (e == nullptr) return false;
  const int32_t f = e->tick;

  // The tick n at which the ball reaches the contact, and the contact point P.
  int32_t n = 0;
  Vec3 P{};
  const bool byReach = group || ((flags & 8) != 0 && std::fmax(g_ballSim.livePos.y, BALL_getPeakHeight()) < 8.0f);
  if (byReach) {
    const int32_t count = f + 2 * (s->touchTick - now()) + 5;
    if (!STRIKE_findBallContactTick(p->Position(), static_cast<float>(e->ContactX()), &P, &n, count > 0 ? count : 1))
      return false;
  } else if (!contactByHeight(static_cast<float>(e->ContactZ()), &n, &P)) {
    return false;
  }
  if (n < f - 2) return false;
  const bool contested = rival != nullptr;

  if (group) {
    const float top = poles->GetMaxPole();
    const float wanted = !contested && (flags & 2) == 0 ? 90.0f : top;
    if ((flags & 0x33) != 0 && P.y < wanted) {
      // Earlier ticks while the ball is still reachable, below the wanted height and not dropping.
      int32_t best = n;
      float bestErr = absf(P.y - wanted);
      float previous = P.y;
      for (int32_t m = n - 1; m >= f; --m) {
        const Vec3 at = ballAt(m);
        if (at.y >= wanted || at.y < previous) break;
        const Vec3 V = rootFor(at, e);
        if (!STRIKE_shouldSlowForTouch(p->Position(), &V, static_cast<float>(m), static_cast<float>(f), contested)) break;
        previous = at.y;
        if (absf(at.y - wanted) < bestErr && at.y <= top) {
          bestErr = absf(at.y - wanted);
          best = m;
        }
      }
      n = best;
      P = ballAt(n);
    }
    // Still high over the group's top (a volley group under a ball at head height, and no earlier tick
    // fitted): the ball is met once it has fallen below the top.
    if (P.y > top + 8.0f) {
      int32_t m = n + 1;
      while (m < n + 120 && ballAt(m).y >= top) ++m;
      const Vec3 at = ballAt(m);
      const Vec3 V = rootFor(at, e);
      if (!STRIKE_shouldSlowForTouch(p->Position(), &V, static_cast<float>(m), static_cast<float>(f), contested))
        return false;
      n = m;
      P = at;
    }
    bool ok = false;
    Sequence* pole = poles->FindPole(P.y, rel, &ok);
    if (!ok || pole == nullptr) return false;
  }

  const Vec3 V = rootFor(P, e);
  if (contested && P.y < 88.0f && (STRIKE_contestSide(p, rival) == 0 || (asked & 0x10) != 0)) return false;
  if (!STRIKE_shouldSlowForTouch(p->Position(), &V, static_cast<float>(n), static_cast<float>(f), contested)) return false;

  // The start: a DRIBBLE carrier in phase 3 running up to the contact.
  AiPlayer::EnterDribble(p);
  s = carrier(p);
  p->actionState.phase = 3;
  p->actionState.ticksInState = 0;
  slot->committed = 1;
  Animation::MatchActor* a = ACTION_actor(p);
  if (!contested && n > f) {
    Sequence* runUp = named("INTERCEPT_ANTICIPATION_05");
    if (a != nullptr && runUp != nullptr && runUp->GetKind() == 6) {
      Animation::InstanceRef made;
      const float offset = wrap(ANGLE_headingXZ(p->Position(), &V) - a->GetHeading());
      const float speed = std::sqrt(MATH_distSqXZ(&V, p->Position())) / static_cast<float>(n);
      if (Animation::SEQ_makeInstance<Animation::MoveGroupInstance>(&made, static_cast<Animation::MoveGroupSequence*>(runUp),
                                                                    offset, speed, a->movePhase))
        a->Play(made, a->GetHeading(), 6.0f, nullptr, nullptr, 0, 0, 0);
    }
  } else if (contested) {
    DRIBBLE_endPairAnimation(p);
  }
  // In the body's record, which the engine's steering reads (the animation's copy follows it).
  AiPlayer::SetMoveTarget(p, &V);
  s->moveContactTick = now() + n - f;
  BALL_scheduleTouch(p, now() + n, &P);
  if (k == kKickShot && n > 70) {
    // Too far ahead to strike at contact: the move meets the ball and lets it go.
    s->interceptLate = 1;
    s->moveContactTick -= 5;
  }
  s->receiveKind = 6;
  s->receiveFlags = asked;
  s->receiveClip = CARRIER_sequenceRef(group ? nullptr : move);
  s->receiveSequence = CARRIER_sequenceRef(group ? move : nullptr);
  s->strikeStarted = 1;
  s->touchSerial = g_ballSim.flightSerial;
  DRIBBLE_update(p);
  return true;
}

bool DRIBBLE_tryFirstTimeAnticipation(AiPlayer* p) { return refreshQueued(p) && DRIBBLE_startAnticipation(p, 8); }

bool DRIBBLE_chooseAnticipation(AiPlayer* p) {
  if (!refreshQueued(p)) return false;
  BallCarrierState* s = carrier(p);
  AiPlayer* rival = rivalOf(p);
  if (rival != nullptr && CARRIER_onBall(rival) && (CARRIER_state(rival)->strikeStarted || CARRIER_state(rival)->trapContested))
    return false;
  const ActionCommandSlot* slot = ActionCommandSlot::Get(p);
  const int32_t k = ActionCommandSlot::GetKickClass(slot);
  const int32_t attacked = p->team != nullptr ? 1 - p->team->side : 0;
  const bool inArea = FIELD_inTeamPenaltyArea(attacked, p->Position(), 0.0f);
  const bool inGoalArea = FIELD_inTeamGoalArea(attacked, p->Position());
  const bool contested = rival != nullptr;
  if (k == kKickShot) {
    const Vec3* aim = ActionCommandSlot::GetAimPoint(slot);
    if (aim != nullptr && MATH_distSqXZ(&g_ballSim.livePos, aim) < 1920.0f * 1920.0f) {
      if (contested) {
        if (FIRSTTIME_isBicycleKickAllowed(p) && DRIBBLE_startAnticipation(p, 0x20)) return true;
        for (int32_t f : {0x10, 2, 1})
          if (DRIBBLE_startAnticipation(p, f)) return true;
        return false;
      }
      if (inArea) {
        int32_t first = 2;
        if (!inGoalArea) {
          int32_t theirs = 0;
          AiTeam* opp = p->team != nullptr ? p->team->opponent : nullptr;
          AiPlayer* c = opp != nullptr ? TEAM_getPlayerWithBallAtFeet(opp) : nullptr;
          const bool close = c != nullptr && AiPlayer::GetScheduledTouch(c, &theirs, nullptr) &&
                             absf(static_cast<float>(theirs - s->touchTick)) <= 4.0f;
          first = FIRSTTIME_isBicycleKickAllowed(p) ? 0x20 : close || g_ballSim.flightRandom % 100 >= 60 ? 2 : 4;
        }
        if (DRIBBLE_startAnticipation(p, first) || DRIBBLE_startAnticipation(p, 1)) return true;
      } else if (DRIBBLE_startAnticipation(p, 4)) {
        return true;
      }
    }
    return DRIBBLE_startAnticipation(p, 8);
  }
  if (k == 1) {
    if (contested && DRIBBLE_startAnticipation(p, 0x10)) return true;
    return DRIBBLE_startAnticipation(p, 4) || DRIBBLE_startAnticipation(p, 1);
  }
  if (contested && DRIBBLE_startAnticipation(p, 0x10)) return true;
  return DRIBBLE_startAnticipation(p, 1);
}
