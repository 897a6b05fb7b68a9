/*
 * Carries a throw-in from set-up to the ball entering the pitch, driven each tick by
 * THROWIN_Update on the thrower. It works on a copy of the ThrowInView in his scratch and writes
 * it back while he stays in the state. The phases place the players, hand controllers on, let
 * receivers jog, pick a receiver, time his run, play the clip and release the ball. g_throwIn
 * shares taker, receiver and style with the entry points through which a receiver can be chosen
 * from outside. A throw that lands outside the lines returns to phase 0.
 */
#include "ai/kicks/setpieces/throwin.h"

#include <cmath>
#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/contact_moves.h"
#include "ai/defence/idle_walk.h"
#include "ai/kicks/commands/power_up.h"
#include "ai/kicks/interface.h"
#include "ai/kicks/stoppages/situations.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "match/rules/rules.h"
#include "match/setpieces/restart.h"
#include "match/squads/formation.h"

// A throw target at least this many yards from the ball gets the medium throw, and a computer
// receiver's run point this far from the ball makes his run wait for the throw.
Tunable<float> kThrowInShort{"THROW_IN_SHORT"};
// Ticks a medium throw's delayed run waits after the throw clip starts.
Tunable<int32_t> kMediumThrowDelay{"MED_THROW_IN_DELAY"};

ThrowInRecord g_throwIn;

namespace {

// Phases 0 and 1, the set-up and the handing out of controllers, have no names. Several tests
// compare phases with <= and >=, so the numeric order must follow the order of play.
constexpr int32_t kPhaseSettle = 2;
constexpr int32_t kPhaseChoose = 3;
constexpr int32_t kPhaseRun = 4;
constexpr int32_t kPhaseAim = 5;
constexpr int32_t kPhaseRelease = 6;
constexpr int32_t kPhaseInPitch = 7;
// A human side's throw goes ahead without a button after this many ticks (10 seconds): the period
// clock stands still while a set piece waits, so it cannot time the wait.
constexpr int32_t kHumanWaitTicks = 500;
// Counted from entering the state, not from the phase, as is the wait below.
constexpr int32_t kComputerSettleTicks = 90;
constexpr int32_t kComputerWaitTicks = 250;
constexpr float kClipBlend = 8.0f;
constexpr float kMarkerSpeed = 4.5f;

int32_t now() { return g_aiEngine.matchTick; }
const FieldGeometry& field() { return g_fieldGeometry; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float headingXZ(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
Vec3 along(const Vec3& from, float distance, float heading) {
  Vec3 out{};
  MATH_pointAtHeading(&from, distance, heading, &out);
  out.y = 0.0f;
  return out;
}
int32_t teamIndex(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->index : 0; }
int32_t sideValue(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->side : 0; }
// The half a side defends: side 1 the goal at +z.
bool inOwnHalf(const AiPlayer* p) { return (p->Position()->z >= 0.0f ? 1 : 0) == sideValue(p); }
// With side 1 defending +z, z = 100 is his own half and z = -100 the attacking one; z = 0 counts
// as the +z half.
bool inAttackingHalf(const AiPlayer* p, float z) { return (z >= 0.0f ? 1 : 0) != sideValue(p); }
// Both ends are possible: 0 gives 0.0 and 65535 gives 1.0.
float uniform() { return static_cast<float>(SIMRAND_get() & 0xFFFF) / 65535.0f; }

Animation::Sequence* clip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// The tick of a clip's release: its type-12 event, else the later release marker (type 1).
int32_t releaseTick(const Animation::Sequence* s) {
  // Without a clip the release tick is 0, so startThrow sets the release to the current tick and
  // the ball leaves without waiting for an animation.
  if (s == nullptr) return 0;
  const Animation::SequenceEvent* e = s->FindEvent(12);
  if (e == nullptr) e = s->FindEvent(1);
  return e != nullptr ? static_cast<int16_t>(e->tick) : 0;
}

// A copy, so changes are lost unless store() writes them back.
ThrowInView load(const AiPlayer* p) {
  ThrowInView v{};
  std::memcpy(&v, p->scratch, sizeof v);
  return v;
}
void store(AiPlayer* p, const ThrowInView& v) { std::memcpy(p->scratch, &v, sizeof v); }
static_assert(sizeof(ThrowInView) <= ACTION_SCRATCH_BYTES, "the throw-in view fits the work area");

// Lists keep places in the team, with a negative place for nobody. The index i is not checked and
// must be 0 to 2.
AiPlayer* receiverOf(const AiPlayer* t, const ThrowInView& v, int32_t i) {
  return v.receivers[i] >= 0 ? TEAM_getPlayer(teamIndex(t), v.receivers[i]) : nullptr;
}
AiPlayer* markerOf(const AiPlayer* t, const ThrowInView& v, int32_t i) {
  return v.markers[i] >= 0 ? TEAM_getPlayer(teamIndex(t) ^ 1, v.markers[i]) : nullptr;
}
int8_t placeOf(const AiPlayer* p) { return p != nullptr ? static_cast<int8_t>(p->index) : static_cast<int8_t>(-1); }

void setBodyTarget(AiPlayer* p, const Vec3& at) {
  if (p->actor != nullptr) BODY_setMoveTarget(p->actor, &at, 1);
}
void setBodySpeed(AiPlayer* p, float v) {
  if (p->actor != nullptr) BODY_setDesiredSpeed(p->actor, v);
}

// The team-mate nearest the point who has no human controller (the thrower left out).
AiPlayer* nearestUncontrolledMate(const AiPlayer* t, const Vec3& point) {
  const AiTeam* team = t->team;
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; team != nullptr && i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* q = team->players[i];
    if (q == nullptr || q == t || q->actor == nullptr || q->controller != nullptr) continue;
    // Squared distances are enough to rank the candidates; on a tie the earlier player in the list
    // stays.
    const float d = MATH_distSqXZ(q->Position(), &point);
    if (best == nullptr || d < bestD) {
      best = q;
      bestD = d;
    }
  }
  return best;
}

// The team-mate nearest the thrower, for a side whose slots name no receiver.
AiPlayer* nearestMate(const AiPlayer* t) {
  // Unlike the search above, this one also accepts a mate under human control, since he is wanted
  // as a target and not as the new owner of a controller.
  const AiTeam* team = t->team;
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; team != nullptr && i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* q = team->players[i];
    if (q == nullptr || q == t || q->actor == nullptr) continue;
    const float d = MATH_distSqXZ(q->Position(), t->Position());
    if (best == nullptr || d < bestD) {
      best = q;
      bestD = d;
    }
  }
  return best;
}

// A human-controlled thrower gives his controller to the first receiver without one, else to the
// nearest team-mate without one.
void handOnController(AiPlayer* t, const ThrowInView& v) {
  if (t->controller == nullptr) return;
  AiPlayer* x = nullptr;
  // Receivers are tried in list order, so the first slot without a human wins even when another
  // stands closer. If nobody qualifies the thrower keeps his controller.
  for (int32_t i = 0; i < 3 && x == nullptr; ++i) {
    AiPlayer* s = receiverOf(t, v, i);
    if (s != nullptr && s != t && s->controller == nullptr) x = s;
  }
  if (x == nullptr) x = nearestUncontrolledMate(t, g_ballSim.livePos);
  if (x != nullptr) CONTROL_switchPlayer(t, x, true, 0, -1);
}

// The hold pose: the posed pole started at the body's heading when the body plays anything else, its
// pose position following the aim at the nearest human team-mate.
void holdPose(AiPlayer* t, ThrowInView& v, const AiPlayer* r) {
  Animation::MatchActor* a = ACTION_actor(t);
  Animation::Sequence* pose = clip(THROWIN_HOLD_CLIP);
  // The pose is started just when something else is playing; restarting it each tick would hold it
  // at its beginning. The kind test also guards the cast below.
  if (a != nullptr && pose != nullptr && pose->GetKind() == 3 && a->GetCurrentSequence() != pose) {
    Animation::InstanceRef made;
    if (Animation::SEQ_makeInstance<Animation::ContactPoleInstance>(
            &made, static_cast<Animation::ContactPoleSequence*>(pose), 5.0f, 0.0f, 1.0f, 0.0f, false))
      a->Play(made, a->GetHeading(), kClipBlend, nullptr, nullptr, 0, 0, 0);
  }
  // Ownership is asserted again every time the pose is held, so the ball stays in his hands
  // through all the waiting.
  BALL_giveToPlayer(t, true);
  BALL_setHandsHolder(t);
  BALL_setHoldFlag(true);
  if (t->actionState.phase > kPhaseRun) return;
  // Faces him into the pitch: on the -x touch line a quarter turn points along +x.
  if (t->actor != nullptr) BODY_setHeading(t->actor, t->Position()->x < 0.0f ? 0.25f : -0.25f);
  if (r == nullptr || a == nullptr) return;
  const Animation::Sequence* current = a->GetCurrentSequence();
  if (current == nullptr || current->GetKind() != 3) return;
  const float delta = ANGLE_wrap(a->GetHeading() - headingXZ(*t->Position(), *r->Position()));
  // Taken over directly in phase 0, then smoothed by moving 5 percent of the way per tick: from 0
  // towards 0.1 the first step gives 0.005. A change of receiver thus turns the pose gradually.
  v.aim = t->actionState.phase == 0 ? delta : delta * 0.05f + v.aim * 0.95f;
  Animation::SequenceInstance* inst = a->Pending().Get();
  if (inst != nullptr && inst->TypeId() == Animation::ContactPoleInstance::StaticTypeId()) {
    auto* posed = static_cast<Animation::ContactPoleInstance*>(inst);
    // Maps the aim to a pose position: -0.25 turns gives 0, straight ahead 5, and 0.25 gives 10.
    posed->Retarget((v.aim * 2.0f + 0.5f) * 10.0f, posed->WantedHeading());
  }
}

// Computer receivers keep to the pitch; markers re-place themselves goal-side of their receivers on
// ticks divisible by 37 and face their receiver's target, or the thrower's while slow.
void keepReceiversAndMarkers(AiPlayer* t, const ThrowInView& v) {
  const FieldGeometry& f = field();
  for (int32_t i = 0; i < 3; ++i) {
    AiPlayer* s = receiverOf(t, v, i);
    // A thrower listed as a receiver keeps his place outside the line.
    if (s == nullptr || s == t || s->actor == nullptr) continue;
    if (s->controller == nullptr) {
      // Clamping happens each tick, so a target set beyond the lines by other code here is
      // corrected before long.
      Vec3 at = s->actor->moveTarget;
      FIELD_clampToPitch(&at);
      setBodyTarget(s, at);
    }
    AiPlayer* m = markerOf(t, v, i);
    if (m == nullptr || m->actor == nullptr) continue;
    // Two yards when the receiver is in the half he attacks, five yards otherwise.
    const float mark = inAttackingHalf(s, s->Position()->z) ? 96.0f : 240.0f;
    // Three yards in front of the goal the throwing side attacks, which is the one the markers
    // protect.
    const Vec3 G{0.0f, 0.0f, sideValue(t) == 1 ? -(f.halfLength - 144.0f) : f.halfLength - 144.0f};
    // Repositioning at intervals of 37 ticks keeps the markers from answering every small step;
    // those under human control are left alone.
    if (now() % 37 == 0 && m->controller == nullptr) {
      const Vec3& target = m->actor->moveTarget;
      // He is moved when his target is too far from the receiver, when it isn't at least 96 nearer
      // the goal than the receiver, or when he stands off the pitch. With the receiver 1000 from
      // the goal point and the target 950 from it, 1000 < 1046 and he moves.
      if (distXZ(target, *s->Position()) > mark ||
          distXZ(*s->Position(), G) < distXZ(target, G) + 96.0f || !FIELD_isOnPitch(m->Position(), 0.0f)) {
        if (m->actionState.state != ACTIONSTATE_PLAY) AiPlayer::SetActionState(m, ACTIONSTATE_PLAY, true, 0, 0);
        // Measured from where the receiver is heading, not where he stands, so the marker meets
        // him there.
        Vec3 at = along(s->actor->moveTarget, 144.0f, headingXZ(s->actor->moveTarget, G));
        FIELD_clampToPitch(&at);
        setBodyTarget(m, at);
        AiPlayer::SetDesiredSpeed(m, kMarkerSpeed);
      }
    }
    if (Animation::MatchActor* a = ACTION_actor(m)) {
      // Above 4.5 a marker looks where he himself is going; at or below it he looks towards the
      // thrower's move target. The facing turns by 5 percent per tick.
      const Vec3& point = PLAYER_bodySpeed(m) > kMarkerSpeed ? m->actor->moveTarget : t->actor->moveTarget;
      a->wantedFacing = ANGLE_lerp(a->GetHeading(), headingXZ(*m->Position(), point), 0.05f);
    }
  }
}

// Phase 0: the set-up of receivers, markers, the planned receiver and the thrower's place.
void setUp(AiPlayer* t, ThrowInView& v) {
  MatchEventRecord r{};
  r.player = t;
  r.side = teamIndex(t);
  MATCHEVENT_fire(MEV_THROW_IN_SETUP, &r);
  t->restartPending = true;
  v.restartDeadline = 0;
  v.delayedRun = 0;
  g_throwIn.taker = t;
  g_throwIn.receiver = nullptr;
  const int32_t team = teamIndex(t);
  for (int32_t i = 0; i < 3; ++i) {
    AiPlayer* s = FormationBE::GetRestartReceiver(team, i + 1);
    // Formation slots are counted from 1, the lists here from 0.
    v.receivers[i] = placeOf(s);
    v.markers[i] = -1;
    v.hasBase[i] = 0;
    // A thrower listed among his own receivers stays in the list but gets neither base nor marker,
    // so later loops leave his body alone.
    if (s == nullptr || s == t) continue;
    const Vec3* slot = FormationBE::GetSlot(team, s->index);
    // The base is the centre THROWIN_ReceiverJog keeps him near; without a formation slot it is
    // the place where he stands now.
    v.base[i] = slot != nullptr ? *slot : *s->Position();
    v.hasBase[i] = 1;
    AiPlayer::SetActionState(s, ACTIONSTATE_PLAY, true, 0, 0);
    setBodyTarget(s, v.base[i]);
    if (s->actor != nullptr) s->actor->locomotionOn = 0;
    AiPlayer* m = FormationBE::GetRestartMarker(team ^ 1, i + 1);
    v.markers[i] = placeOf(m);
    if (m == nullptr) continue;
    AiPlayer::SetActionState(m, ACTIONSTATE_PLAY, true, 0, 0);
    if (const Vec3* slot = FormationBE::GetSlot(team ^ 1, m->index)) setBodyTarget(m, *slot);
    if (m->actor != nullptr) m->actor->locomotionOn = 0;
  }
  // One roll chooses the slot: 50, 35 and 15 percent in his own half, 70, 25 and 5 percent in the
  // other. A roll of 60 means slot 1 in the first case and slot 0 in the second.
  const int32_t roll = SIMRAND_get() % 100;
  if (inOwnHalf(t)) v.plannedReceiver = roll < 50 ? 0 : roll < 85 ? 1 : 2;
  else v.plannedReceiver = roll < 70 ? 0 : roll < 95 ? 1 : 2;
  const FieldGeometry& f = field();
  const Vec3& out = g_ballSim.outPoint;
  // One yard beyond the touch line on the side where the ball went out, level with that point.
  const Vec3 throwPoint{out.x < 0.0f ? -(f.halfWidth + 48.0f) : f.halfWidth + 48.0f, 0.0f, out.z};
  AiPlayer::SetMoveTarget(t, &throwPoint);
  // The move target was set to the same point just above, otherwise he would walk off towards an
  // older one.
  AiPlayer::PlaceAt(t, &throwPoint);
  if (t->actor != nullptr) setBodySpeed(t, 0.0f);
  // The ball is in his hands where he stands.
  BALL_placeAt(&throwPoint, true);
  STOPPAGE_playLog(2, "throw-in set up by %d/%d at %.0f %.0f (out at %.0f %.0f)", team, t->index, throwPoint.x,
                   throwPoint.z, out.x, out.z);
  POWERUP_setKind(team, POWERUP_KIND_LOFTED);
}

// Phase 1: the humans go onto receivers and markers.
void giveControllers(AiPlayer* t, ThrowInView& v) {
  const AiTeam* own = t->team;
  const AiTeam* other = own->opponent;
  // Turns z into progress upfield: side 0 attacks +z, so its sign is +1.
  const float s = sideValue(t) == 0 ? 1.0f : -1.0f;
  AiPlayer* advanced = nullptr;
  float best = -field().halfLength;
  for (int32_t i = 0; i < 3; ++i) {
    AiPlayer* r = receiverOf(t, v, i);
    if (r == nullptr) continue;
    // Human i of the throwing side gets receiver i; an empty slot leaves that human where he was.
    if (i < own->humanCount) CONTROL_giveToPlayer(i, r);
    if (s * r->Position()->z > best) {
      best = s * r->Position()->z;
      advanced = r;
    }
  }
  for (int32_t j = 0; other != nullptr && j < 3 && j < other->humanCount; ++j) {
    AiPlayer* to = nullptr;
    // Against a side without humans the opponents' humans go to the marker of the most advanced
    // receiver. Otherwise the planned receiver's marker is preferred, then marker j if he is still
    // free.
    if (advanced != nullptr && own->humanCount == 0) {
      for (int32_t i = 0; i < 3; ++i)
        if (receiverOf(t, v, i) == advanced) to = markerOf(t, v, i);
    } else if (AiPlayer* planned = markerOf(t, v, v.plannedReceiver)) {
      to = planned;
    } else if (AiPlayer* m = markerOf(t, v, j); m != nullptr && m->controller == nullptr) {
      to = m;
    }
    if (to != nullptr) CONTROL_giveToPlayer(j, to);
  }
  handOnController(t, v);
  t->restartPending = false;
  // Raised together with the deadline: chooseReceiver holds a human side back until this flag is
  // cleared or the deadline has passed, whichever comes first.
  g_setPieceRestart.restartReady = 1;
  v.restartDeadline = now() + kHumanWaitTicks;
}

// The receiver who takes the throw: the chosen one, else the nearest human team-mate or the planned
// receiver, else (a side whose slots name nobody) the nearest team-mate.
AiPlayer* throwReceiver(AiPlayer* t, AiPlayer* r) {
  if (g_throwIn.receiver != nullptr && g_throwIn.receiver != t) return g_throwIn.receiver;
  if (r != nullptr && r != t) return r;
  return nearestMate(t);
}

// Phase 3 for a computer side: the receiver R may first make a run, towards the thrower or upfield.
void chooseRun(AiPlayer* t, ThrowInView& v, AiPlayer* r) {
  // Just the first two receiver slots make runs; another receiver is thrown to where he is.
  if (r == nullptr || (r != receiverOf(t, v, 0) && r != receiverOf(t, v, 1))) return;
  Vec3 P = *r->Position();
  if (SIMRAND_get() & 1) {
    const float d = distXZ(*r->Position(), *t->Position());
    if (d > 480.0f) {
      // A quarter of the way to the thrower: from 800 away he comes 200 closer. At 480 or less he
      // stays put, since P is still his own position.
      P = along(*r->Position(), d * 0.25f, AiPlayer::GetHeadingTo(r, t->Position()));
      g_throwIn.style = THROWIN_STYLE_SHORT;
      // The throw waits 10 to 29 ticks for this run, and 35 to 54 for the one upfield.
      v.runTimer = now() + 10 + SIMRAND_get() % 20;
    }
  } else {
    const float hl = field().halfLength;
    const Vec3 W{0.0f, 0.0f, sideValue(r) == 1 ? -hl : hl};
    if (distXZ(*r->Position(), W) > 1200.0f) {
      // Twenty yards towards the goal he attacks, and only from more than 25 yards out, so the run
      // can't carry him past the goal line.
      P = along(*r->Position(), 960.0f, AiPlayer::GetHeadingTo(r, &W));
      v.runTimer = now() + 35 + SIMRAND_get() % 20;
    }
  }
  // Divided by 48 because the tunable is in yards. A far point is stored for later, so that he
  // doesn't reach it long before the ball; a near one is taken up now.
  if (kThrowInShort.Get() <= distXZ(g_ballSim.livePos, P) / 48.0f) {
    v.delayedRun = 1;
    v.delayedRunTarget = P;
  } else {
    setBodyTarget(r, P);
  }
}

bool chooseReceiver(AiPlayer* t, ThrowInView& v, AiPlayer* r) {
  if (t->team->humanCount > 0) {
    // False keeps the throw-in in this phase for another tick.
    if (now() <= v.restartDeadline && g_setPieceRestart.restartReady != 0) return false;
    v.runTimer = now();
  } else {
    const bool far = r != nullptr && MATH_approxDist2D(r->Position()->x - t->Position()->x,
                                                       r->Position()->z - t->Position()->z) >= 1440.0f;
    // A receiver 30 yards away or more gets up to 250 ticks to come closer before the throw goes
    // on without that.
    if (far && t->actionState.ticksInState <= kComputerWaitTicks) return false;
    if (inAttackingHalf(t, g_ballSim.livePos.z)) g_throwIn.style = SIMRAND_get() & 1;
    // Set before chooseRun, which may push it later. Without a run the next phase ends at its
    // first check.
    v.runTimer = now();
    chooseRun(t, v, r);
  }
  // A receiver already picked through THROWIN_chooseReceiver is kept.
  if (g_throwIn.receiver == nullptr) g_throwIn.receiver = throwReceiver(t, r);
  g_aiEngine.restartTaker = g_ballSim.holder;
  g_throwIn.taker = t;
  MatchEventRecord e{};
  e.player = g_ballSim.holder;
  e.side = teamIndex(t);
  MATCHEVENT_fire(MEV_THROW_IN_READY, &e);
  RULES_startThrowInOffsideExemption();
  return true;
}

// The target and flight of the throw to x (style 1 tries the ring search first).
void targetFor(AiPlayer* t, AiPlayer* x, const Vec3* override, Vec3* U, int32_t* n) {
  bool found = false;
  // The search result counts just when it also lies ahead of the receiver; otherwise the lead
  // target below overwrites both outputs.
  if (g_throwIn.style == THROWIN_STYLE_LONG) {
    uint8_t type = 0;
    found = THROWIN_FindTarget(t, x, U, n, false, &type, 0, override);
    if (found && THROWIN_IsTargetAhead(t, x, U, override)) {
      // Pulls the point towards the middle and gives the ball longer to arrive: x = 1000 with 50
      // ticks becomes 800 with 60.
      U->x *= 0.8f;
      *n = static_cast<int32_t>(static_cast<float>(*n) * 1.2f);
    } else {
      found = false;
    }
  }
  if (!found) THROWIN_LeadTarget(x, U, n, override);
  FIELD_clampXZ(&U->x, &U->z, 128.0f);
}

void startThrow(AiPlayer* t, ThrowInView& v) {
  AiPlayer* x = g_throwIn.receiver;
  Vec3 U{};
  int32_t n = 0;
  // For a delayed run the clip is chosen by where the receiver will run to. The point serves just
  // for that choice; aimAndRelease works out its own target.
  if (x != nullptr) targetFor(t, x, v.delayedRun != 0 ? &v.delayedRunTarget : nullptr, &U, &n);
  else U = along(*t->Position(), 576.0f, t->Position()->x < 0.0f ? 0.25f : -0.25f);
  const char* name = THROWIN_SHORT_CLIP;
  if (distXZ(g_ballSim.livePos, U) < kThrowInShort.Get() * 48.0f) {
    v.mediumThrow = 0;
  } else {
    v.mediumThrow = 1;
    name = THROWIN_MEDIUM_CLIP;
    // The run timer has done its work for the previous phase and now times the delayed run from
    // the start of the clip.
    v.runTimer = now() + kMediumThrowDelay.Get();
  }
  Animation::Sequence* s = clip(name);
  if (Animation::MatchActor* a = ACTION_actor(t); a != nullptr && s != nullptr)
    a->PlayClip(s, headingXZ(*t->Position(), U), 1.0f, 0.0f, kClipBlend, false, nullptr, nullptr, 0, 0, 0);
  // Holds the match tick of the release, which aimAndRelease compares with on every tick.
  t->actionState.argA = now() + releaseTick(s);
  t->actionState.ticksInState = 0;
  t->actionState.phase = kPhaseRelease;
}

// Phase 6 every tick: the aim, and at the release tick the throw.
void aimAndRelease(AiPlayer* t, ThrowInView& v) {
  AiPlayer* x = g_throwIn.receiver;
  if (v.delayedRun != 0) {
    // Until the delayed run is due there is neither aiming nor release, so the ball can't leave
    // before the receiver has been sent off.
    if (now() < v.runTimer) return;
    if (x != nullptr) setBodyTarget(x, v.delayedRunTarget);
  }
  const FieldGeometry& f = field();
  const Vec3 ball = g_ballSim.livePos;
  Vec3 G{};
  int32_t n = 0;
  // Worked out again on each tick from where the receiver really is, so the throw follows him up
  // to the release.
  if (x != nullptr) targetFor(t, x, nullptr, &G, &n);
  else G = along(*t->Position(), 576.0f, t->Position()->x < 0.0f ? 0.25f : -0.25f);
  const float l = distXZ(ball, G);
  // In the attacking half and within 18 yards of the goal line, which allows the longer throw in
  // THROWIN_ClampThrow.
  const bool nearGoal = inAttackingHalf(t, t->Position()->z) && f.halfLength - std::fabs(ball.z) < 864.0f;
  float D = 0.0f;
  THROWIN_ClampThrow(l, nearGoal, n, &D, &n);
  // Gives -0.5 up to just under 0.5, and a quarter of that is applied to the distance: a throw of
  // 800 comes out between 700 and 900. The direction isn't scattered.
  const float e = static_cast<float>(g_simRandPeriodic[4].value % 10000) * 0.0001f - 0.5f;
  const float g = headingXZ(ball, G);
  Vec3 I = along(ball, D + e * D * 0.25f, g);
  if (t->actor != nullptr) BODY_setHeading(t->actor, g);
  if (Animation::MatchActor* a = ACTION_actor(t)) a->moveHeadingTarget = g;
  // Up to here the thrower is just being turned towards the target; what follows happens once, at
  // the release.
  if (now() < t->actionState.argA) return;

  if (g_ballSim.animHolder == t) g_ballSim.animHolder = nullptr;
  if (g_throwIn.style != THROWIN_STYLE_LONG) {
    if (v.mediumThrow == 0) {
      // Height between -16 and 8 for the short throw. A long-style throw keeps the 0 from along().
      I.y = (1.5f * uniform() - 1.0f) * 16.0f;
    } else {
      const float speed = x != nullptr ? PLAYER_bodySpeed(x) : 0.0f;
      // The faster the receiver moves, the higher the ball may come: at speed 4.5 the range is 0
      // to just under 56.
      I.y = speed * (1.0f / 9.0f) * 112.0f * static_cast<float>(SIMRAND_get() & 0xffff) / 65536.0f;
    }
  }
  if (PassEvaluator* pe = PassEvaluator::ForTeam(teamIndex(t))) pe->kind = PASS_FREEKICK;
  if (x != nullptr && x->team != nullptr && x->team->humanCount == 0) {
    // Keeps the ball within reach of a computer side's receiver: standing 1000 from the ball he
    // allows 600, but never less than 576. A point 700 away is pulled back to 600 on the same
    // line.
    const float reach = std::fmax(0.6f * AiPlayer::GetDistanceToBall(x), 576.0f);
    if (distXZ(*x->Position(), I) > reach) {
      // along() drops the height, so it is saved and put back.
      const float y = I.y;
      I = along(*x->Position(), reach, headingXZ(*x->Position(), I));
      I.y = y;
    }
  }
  AiPlayer::KickToPointNow(t, &I, n, v.mediumThrow != 0 ? 1 : 2);
  BALL_setLastKickStyle(256);
  t->contact.lastTouchSerial = g_ballSim.flightSerial;
  if (g_ballSim.holder == t) BALL_release(t, false);
  RULES_clearOffsideRecords();
  if (x != nullptr) AiPlayer::GainBallControl(x, 0);
  t->actionState.ticksInState = 0;
  t->actionState.phase = kPhaseInPitch;
}

// A throw that comes down outside the lines without having entered the pitch is taken again from the
// start: waiting for it to come in would hold the restart, and the match, for ever.
void throwAgain(AiPlayer* t) {
  AiPlayer* x = g_throwIn.receiver;
  // The release sent the receiver into TRAP for a ball that isn't coming; he has to be freed
  // before the set-up assigns him again.
  if (x != nullptr && x != t && x->actionState.state == ACTIONSTATE_TRAP) AiPlayer::SetActionState(x, ACTIONSTATE_PLAY, false, 0, 0);
  STOPPAGE_playLog(2, "throw-in by %d/%d came down outside the lines at %.0f %.0f: thrown again", teamIndex(t), t->index,
                   g_ballSim.livePos.x, g_ballSim.livePos.z);
  // Phase 0 makes the next update clear the lists and run the whole set-up again, with a new
  // receiver roll and, from phase 1, a new deadline.
  t->actionState.phase = 0;
  t->actionState.ticksInState = 0;
}

// Phase 7: the ball in the pitch puts it in play. A game state that is already in play (or an offside
// stoppage) ends the throw-in at once rather than holding the thrower through open play.
void waitForPitch(AiPlayer* t) {
  const int32_t gs = g_aiEngine.gameState;
  const FieldGeometry& f = field();
  const Vec3& b = g_ballSim.livePos;
  MatchEventRecord r{};
  r.player = t;
  r.side = teamIndex(t);
  if (gs == AI_GS_IN_PLAY || gs == AI_GS_SETPIECE_B) {
    AiPlayer::SetActionState(t, ACTIONSTATE_PLAY, true, 0, 0);
    MATCHEVENT_fire(MEV_THROW_IN_TAKEN, &r);
    return;
  }
  // While the ball is still held by the animation its position says nothing about the throw.
  if ((g_ballSim.ballFlags & BALL_BF_ANIM_HELD) != 0) return;
  // A ball exactly on a line counts as inside.
  const bool inside = std::fabs(b.x) <= f.halfWidth && std::fabs(b.z) <= f.halfLength;
  if (!inside && gs != AI_GS_FREEKICK) {
    // A ball outside the lines may still be on its way in, so it must have bounced and be held by
    // nobody before the throw is repeated.
    if (g_ballSim.holder == nullptr && g_ballSim.bounceCount > 0) throwAgain(t);
    return;
  }
  MATCHEVENT_fire(gs == AI_GS_SHOOTOUT_KICK ? MEV_RESTART_TAKEN_LATE : MEV_RESTART_TAKEN, nullptr);
  AiPlayer::SetActionState(t, ACTIONSTATE_PLAY, true, 0, 0);
  MATCHEVENT_fire(MEV_THROW_IN_TAKEN, &r);
}

}  // namespace

ThrowInView THROWIN_getView(const AiPlayer* thrower) { return load(thrower); }

void THROWIN_reset() {
  g_throwIn = ThrowInRecord{};
  KICKLOG_reset();
}

// The apex rises with distance, so longer throws hang longer: 576 peaks at 105.6 and 1440 at 192.
// The time is cut to whole ticks.
int32_t THROWIN_FlightTicks(float distance) {
  return static_cast<int32_t>(BALL_flightTimeOverApex(0.0f, 0.1f * distance + 48.0f, 0.0f));
}

// Keeps a throw between 12 yards and 30, or 45 near the goal. At either limit the caller's ticks
// are dropped for the natural flight time: a wish of 1800 stays as it is near the goal and becomes
// 1440 elsewhere.
void THROWIN_ClampThrow(float l, bool nearGoal, int32_t n, float* outDistance, int32_t* outTicks) {
  const float cap = nearGoal ? 2160.0f : 1440.0f;
  if (l < 576.0f) {
    *outDistance = 576.0f;
    *outTicks = THROWIN_FlightTicks(576.0f);
  } else if (l > cap) {
    *outDistance = cap;
    *outTicks = THROWIN_FlightTicks(cap);
  } else {
    *outDistance = l;
    // Within the limits the caller's flight may be shorter than the natural one but at most a
    // quarter longer.
    const int32_t capped = static_cast<int32_t>(1.25f * static_cast<float>(THROWIN_FlightTicks(l)));
    *outTicks = n < capped ? n : capped;
  }
}

bool THROWIN_IsTargetAhead(const AiPlayer* thrower, const AiPlayer* receiver, const Vec3* target,
                           const Vec3* receiverPoint) {
  if (thrower == nullptr || target == nullptr || (receiver == nullptr && receiverPoint == nullptr)) return false;
  const Vec3 R = receiverPoint != nullptr ? *receiverPoint : *receiver->Position();
  const Vec3& T = *thrower->Position();
  // The receiver must be at least as near the target as the thrower, or it would lie on the wrong
  // side of him.
  if (distXZ(T, *target) < distXZ(R, *target)) return false;
  // A twelfth of a turn, 30 degrees, to either side. The wrap keeps headings just either side of
  // the half turn from looking far apart.
  return std::fabs(ANGLE_wrap(headingXZ(T, R) - headingXZ(T, *target))) <= 0.083333336f;
}

AiPlayer* THROWIN_NearestHumanMate(const AiPlayer* thrower) {
  if (thrower == nullptr || thrower->team == nullptr) return nullptr;
  const AiTeam* team = thrower->team;
  AiPlayer* best = nullptr;
  float bound = 9.0e9f;
  for (int32_t i = 0; i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* q = team->players[i];
    if (q == nullptr || q == thrower || q->controller == nullptr || q->actor == nullptr) continue;
    const float d = MATH_approxDist2D(q->Position()->x - thrower->Position()->x, q->Position()->z - thrower->Position()->z);
    if (d < bound) {
      bound = d;
      best = q;
    }
  }
  if (best != nullptr) return best;
  const ThrowInView v = load(thrower);
  // An index outside 0 to 2 falls back to the first slot, as it does in THROWIN_ReceiverJog.
  const int32_t planned = v.plannedReceiver >= 0 && v.plannedReceiver < 3 ? v.plannedReceiver : 0;
  // The layout may list the thrower among his own receivers; he never throws to himself (the throw's
  // receiver takes the ball into TRAP, which would end the throw-in before the ball is in play).
  AiPlayer* receiver = receiverOf(thrower, v, planned);
  return receiver != thrower ? receiver : nullptr;
}

void THROWIN_LeadTarget(AiPlayer* receiver, Vec3* outTarget, int32_t* outTicks, const Vec3* receiverOverride) {
  if (receiver == nullptr) return;
  Vec3 R = receiverOverride != nullptr ? *receiverOverride : *receiver->Position();
  R.y = 0.0f;
  const float e = distXZ(g_ballSim.livePos, R);
  // The flight time is that of a throw to his present place, and his predicted run fills that
  // time. The extra distance of the lead isn't added to the ticks.
  const int32_t n = THROWIN_FlightTicks(e);
  const float v = std::fmin(PLAYER_bodySpeed(receiver), 7.0f);
  float run = 0.0f, speed = 0.0f;
  PLAYER_predictRun(receiver, static_cast<float>(n), v, &run, &speed);
  // The lead is at most half the throw: for a receiver 800 away it stops at 400 however fast he
  // runs.
  run = std::fmin(run, 0.5f * e);
  Vec3 U = along(R, run, PLAYER_bodyMoveHeading(receiver));
  // Beyond 15 yards the point is less exact: a total of 1000 gives s = 50, and each axis gets a
  // random share of that added.
  if (run + e > 720.0f) {
    const float s = (run + e) * 0.05f;
    U.x += static_cast<float>(SIMRAND_range(0, 100)) * s * 0.01f;
    U.z += static_cast<float>(SIMRAND_range(0, 100)) * s * 0.01f;
  }
  *outTarget = U;
  *outTicks = n;
}

void THROWIN_ReceiverJog(AiPlayer* thrower, const ThrowInView* view) {
  if (thrower == nullptr || view == nullptr) return;
  const FieldGeometry& f = field();
  uint8_t fast[3] = {0, 0, 0};
  const int32_t planned = view->plannedReceiver >= 0 && view->plannedReceiver < 3 ? view->plannedReceiver : 0;
  fast[planned] = 1;
  fast[1] = 1;
  // Receiver 1 is fast in any case, so when he is also the planned one a second is picked from the
  // other two. Two of the three jog fast either way.
  if (planned == 1) fast[(g_simRandPeriodic[2].value & 1) == 0 ? 2 : 0] = 1;
  static constexpr int32_t kOffsets[3] = {0, 15, 30};
  for (int32_t i = 0; i < 3; ++i) {
    // Staggers the receivers: with offsets 0, 15 and 30 in a cycle of 45 ticks, no two get a new
    // target on the same tick.
    if (now() % 45 != kOffsets[i]) continue;
    AiPlayer* s = receiverOf(thrower, *view, i);
    if (s == nullptr || s == thrower || view->hasBase[i] == 0 || s->actor == nullptr) continue;
    const int32_t a = SIMRAND_get();
    // Two and a half yards in a random direction from where he is now.
    Vec3 P = along(*s->Position(), 120.0f, static_cast<float>(a % 1000) * 0.001f - 0.5f);
    const float xMax = f.halfWidth - 144.0f, zMax = f.halfLength - 144.0f;
    P.x = std::fmax(-xMax, std::fmin(P.x, xMax));
    P.z = std::fmax(-zMax, std::fmin(P.z, zMax));
    const float toThrower = distXZ(*thrower->Position(), P);
    // Accepted when 10 to 40 yards from the thrower and within 6 yards of his base, which stops
    // the small steps from adding up to a long drift. A rejected point leaves the old target until
    // his next turn.
    if (toThrower > 480.0f && toThrower < 1920.0f && distXZ(P, view->base[i]) < 288.0f) {
      setBodyTarget(s, P);
      setBodySpeed(s, fast[i] != 0 ? 4.5f : 1.5f);
    }
  }
}

bool THROWIN_chooseReceiver(AiPlayer* receiver, int32_t style) {
  AiPlayer* t = g_throwIn.taker;
  if (receiver == nullptr || t == nullptr || t->actionState.state != ACTIONSTATE_THROW_IN) return false;
  const ThrowInView v = load(t);
  for (int32_t i = 0; i < 3; ++i) {
    // A player outside the thrower's list is refused, and the record stays as it was.
    if (receiverOf(t, v, i) != receiver) continue;
    g_throwIn.style = style != 0 ? THROWIN_STYLE_LONG : THROWIN_STYLE_SHORT;
    g_throwIn.receiver = receiver;
    return true;
  }
  return false;
}

bool THROWIN_getLists(ThrowInLists* out) {
  AiPlayer* t = g_throwIn.taker;
  // The record outlives its throw-in; the lists are only the thrower's while he is still in the
  // state, and only once his set-up has filled them (the state change zeroes his work area).
  if (out == nullptr || t == nullptr || t->actionState.state != ACTIONSTATE_THROW_IN || t->actionState.phase < 1)
    return false;
  const ThrowInView v = load(t);
  out->thrower = t;
  for (int32_t i = 0; i < 3; ++i) {
    out->receivers[i] = receiverOf(t, v, i);
    out->markers[i] = markerOf(t, v, i);
  }
  return true;
}

void THROWIN_Update(AiPlayer* t) {
  if (t == nullptr || t->team == nullptr) return;
  const int32_t gs = g_aiEngine.gameState;
  // When the match has left this restart for another stoppage, the thrower is let go without
  // firing the throw-in events.
  if (gs != AI_GS_IN_PLAY && gs != g_aiEngine.restartState) {
    AiPlayer::SetActionState(t, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  PlayerActionState& st = t->actionState;
  ThrowInView v = load(t);
  if (st.phase == 0) {
    // Place 0 is a real player, so a zeroed work area would name him in every slot. The lists must
    // say nobody until setUp fills them.
    for (int32_t i = 0; i < 3; ++i) v.receivers[i] = v.markers[i] = -1;
  }
  AiPlayer* r = THROWIN_NearestHumanMate(t);
  // Repeated each tick from here on, so a controller that comes back to the thrower is passed on
  // again.
  if (st.phase >= kPhaseSettle) handOnController(t, v);
  if (st.phase <= kPhaseAim) holdPose(t, v, r);
  if (st.phase <= kPhaseRelease && g_ballSim.holder != t) BALL_giveToPlayer(t, true);
  if (st.phase >= 1) keepReceiversAndMarkers(t, v);

  switch (st.phase) {
    case 0:
      setUp(t, v);
      st.phase = 1;
      break;
    case 1:
      giveControllers(t, v);
      st.phase = kPhaseSettle;
      break;
    case kPhaseSettle:
      // The clock for a computer side runs on during this wait, since it counts from entering the
      // state.
      if ((g_aiEngine.matchFlags & AI_MF_RESTART_SETUP) != 0) break;
      THROWIN_ReceiverJog(t, &v);
      if (t->team->humanCount > 0 || st.ticksInState >= kComputerSettleTicks) st.phase = kPhaseChoose;
      break;
    case kPhaseChoose:
      THROWIN_ReceiverJog(t, &v);
      if (chooseReceiver(t, v, r)) st.phase = kPhaseRun;
      break;
    case kPhaseRun:
      THROWIN_ReceiverJog(t, &v);
      if (now() >= v.runTimer) st.phase = kPhaseAim;
      break;
    default:
      break;
  }
  // These tests stand outside the switch so that one tick can pass from aiming to the release, and
  // on to the pitch check when the clip's release tick is already due.
  if (st.phase == kPhaseAim) startThrow(t, v);
  if (st.phase == kPhaseRelease) aimAndRelease(t, v);
  if (st.phase == kPhaseInPitch && st.state == ACTIONSTATE_THROW_IN) waitForPitch(t);
  // After a change of state the scratch belongs to the new state, and writing the view back would
  // overwrite its data.
  if (t->actionState.state == ACTIONSTATE_THROW_IN) store(t, v);
}
