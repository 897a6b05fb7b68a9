#include "ai/kicks/setpieces/kickoff.h"

#include <cstring>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/actions/states/trap_state.h"
#include "ai/kicks/interface.h"
#include "animation/key_tracks.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/tunable.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Non-zero: the kick-off does not wait for the kick-off camera's track.
Tunable<int32_t> kAllowFastKickoff{"ALLOW_FAST_KICKOFF"};

constexpr float kSide0Heading = -0.19444445f;
constexpr float kCameraRate = 1.5f;       // the camera track plays at one and a half times the tick
constexpr int32_t kMinWait = 10;          // ticks in phase 1 before anything may start
constexpr int32_t kHumanWait = 500;       // a human who never presses kicks off after this
constexpr int32_t kHumanWaitFirst = 1500; // ... or this, while the engine has not been set up
constexpr int32_t kComputerWait = 250;    // a computer taker never kicks off earlier
constexpr float kClipBlend = 12.0f;
constexpr int32_t kPhasePlaced = 1;
constexpr int32_t kPhaseKick = 3;

// The kick-off camera's key track, advanced while the taker waits; the presentation plays its own
// camera from the same track.
Animation::KeyTrackPlayer g_cameraTrack;

int32_t now() { return g_aiEngine.matchTick; }

Animation::Sequence* clip(const char* name) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  return bank != nullptr ? bank->FindByName(name) : nullptr;
}

// The work area: the taker keeps his partner, the partner the flight serial he waits on. The work area
// is part of the hashed match state, so the partner is kept as his place in the team (-1 none), never
// as an address.
AiPlayer* takerPartner(const AiPlayer* p) {
  int32_t place = -1;
  std::memcpy(&place, p->scratch, sizeof place);
  return p->team != nullptr && place >= 0 ? TEAM_getPlayer(p->team->index, place) : nullptr;
}
void setTakerPartner(AiPlayer* p, const AiPlayer* q) {
  const int32_t place = q != nullptr ? q->index : -1;
  std::memcpy(p->scratch, &place, sizeof place);
}
int32_t partnerSerial(const AiPlayer* p) {
  int32_t s = 0;
  std::memcpy(&s, p->scratch, sizeof s);
  return s;
}
void setPartnerSerial(AiPlayer* p, int32_t s) { std::memcpy(p->scratch, &s, sizeof s); }

int32_t sideOf(const AiPlayer* p) { return p != nullptr && p->team != nullptr ? p->team->side : 0; }

// The first touch event of the taker's clip after its start.
const Animation::SequenceEvent* touchEvent(const Animation::Sequence* s) {
  for (int32_t n = 0;; ++n) {
    const Animation::SequenceEvent* e = s->FindNthEvent28(n);
    if (e == nullptr || e->tick > 0) return e;
  }
}

// The body stands at the point with the heading and walks on the spot toward it.
void placeBody(AiPlayer* p, const Vec3* at, float heading) {
  AiPlayer::PlaceAt(p, at);
  if (p->actor != nullptr) BODY_setHeading(p->actor, heading);
  if (Animation::MatchActor* a = ACTION_actor(p)) {
    a->SetHeading(heading);
    ACTION_playMoveGroup(p, clip("PLAYER_WALK_MG"), 0.0f);
  }
}

void playClip(AiPlayer* p, Animation::Sequence* s, Animation::TransitionHandler onEnd, void* context) {
  Animation::MatchActor* a = ACTION_actor(p);
  if (a == nullptr || s == nullptr) return;
  a->PlayClip(s, a->GetHeading(), 1.0f, 0.0f, kClipBlend, false, onEnd, context, 0, 0, 0);
}

bool restartSetUpRunning() { return SITUATION_getActive() != 0; }

// The team-mate nearest the point, for a kick-off side that gives no partner.
AiPlayer* nearestMate(const AiPlayer* taker, const Vec3* point) {
  const AiTeam* t = taker->team;
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (q == nullptr || q == taker || q->actor == nullptr) continue;
    const float d = MATH_distSqXZ(q->Position(), point);
    if (best == nullptr || d < bestD) {
      best = q;
      bestD = d;
    }
  }
  return best;
}

bool waitsInPhase1(AiPlayer* t) {
  const int32_t ticks = t->actionState.ticksInState;
  if (kAllowFastKickoff.Get() == 0 && static_cast<float>(t->actionState.argA) > static_cast<float>(ticks) * kCameraRate)
    return true;
  if (restartSetUpRunning() || ticks < kMinWait) return true;
  CONTROL_pullToPlayer(t, nullptr);
  if (t->controller != nullptr) {
    const int32_t limit = (g_aiEngine.engineFlags & AI_EF_SETUP) != 0 ? kHumanWait : kHumanWaitFirst;
    return !AiPlayer::IsKickButtonReleased(t) && ticks <= limit;
  }
  return ticks < kComputerWait;
}

void startRoutine(AiPlayer* t) {
  Animation::Sequence* s1 = clip(KICKOFF_TAKER_CLIP);
  const Animation::SequenceEvent* e = s1 != nullptr ? touchEvent(s1) : nullptr;
  AiPlayer* partner = KICKOFF_FindPartner(t);
  setTakerPartner(t, partner);
  playClip(t, s1, nullptr, nullptr);
  if (partner != nullptr) playClip(partner, clip(KICKOFF_PARTNER_CLIP), &KICKOFF_OnPartnerClipEnd, partner);
  const int32_t touchTick = e != nullptr ? static_cast<int16_t>(e->tick) : 0;
  t->actionState.argA = now() + touchTick;
  t->actionState.ticksInState = 0;
  t->actionState.phase = kPhaseKick;
  // The taker is at the ball as every restart's taker is when he runs up: the presentation starts
  // recording play for its replays from here.
  MATCHEVENT_fire(MEV_RUN_UP_REACHED, nullptr);
}

void kick(AiPlayer* t) {
  Animation::Sequence* s1 = clip(KICKOFF_TAKER_CLIP);
  const Animation::SequenceEvent* e = s1 != nullptr ? touchEvent(s1) : nullptr;
  const Vec3 ball = g_ballSim.livePos;
  KickoffGeometry g{};
  const bool placed = KICKOFF_computeGeometry(sideOf(t), &ball, &g);
  // Without the clips' measurements the pass goes 240 straight along the kick-off heading.
  const int32_t touchTick = e != nullptr ? static_cast<int16_t>(e->tick) : 0;
  const int32_t flightEnd = e != nullptr ? e->Int(0) : touchTick + 30;
  const float angle = e != nullptr ? e->Float(1) : 0.0f;
  const float distance = e != nullptr ? static_cast<float>(static_cast<uint16_t>(e->v[3])) : 240.0f;
  const Vec3 from = placed ? g.takerSpot : ball;
  Vec3 target{};
  MATH_pointAtHeading(&from, distance, ANGLE_wrap(KICKOFF_heading(sideOf(t)) + angle), &target);
  target.y = 0.0f;
  const int32_t flight = flightEnd - touchTick > 1 ? flightEnd - touchTick : 1;
  BALL_kickToPointTimed(t, &target, flight, 0);

  AiPlayer* partner = takerPartner(t);
  AiPlayer* receiver = partner;
  if (receiver == nullptr) {
    // Nobody waits in state 9: the nearest team-mate to the partner's spot receives.
    receiver = nearestMate(t, placed ? &g.partnerSpot : &target);
  }
  if (partner != nullptr) setPartnerSerial(partner, g_ballSim.flightSerial);
  // The pass is his last kick: the markers and the keeper tell his own ball from a free one by it.
  t->contact.lastTouchSerial = g_ballSim.flightSerial;
  BALL_setLastKickStyle(30);
  int32_t first[MATCHEVENT_MAXPAYLOAD / sizeof(int32_t)] = {};
  first[0] = g_aiEngine.clock.periodSeconds == 0 ? 1 : 0;
  MATCHEVENT_fire(MEV_KICKOFF_TAKEN, first);
  MATCHEVENT_fire(MEV_RESTART_TAKEN, nullptr);
  BALL_releaseWithEvent(t);
  BALL_setLastToucher(receiver);
  g_aiEngine.designatedReceiver = receiver;
  if (receiver != nullptr && receiver->controller == nullptr) CONTROL_pullToPlayer(receiver, nullptr);
  const int32_t end = s1 != nullptr ? static_cast<int32_t>(Animation::SEQ_getEndTime(s1)) : touchTick;
  AiPlayer::SetActionState(t, ACTIONSTATE_FALLEN, true, end - touchTick, 0);
}

}  // namespace

float KICKOFF_heading(int32_t side) { return side == 1 ? ANGLE_wrap(kSide0Heading + 0.5f) : kSide0Heading; }

bool KICKOFF_computeGeometry(int32_t side, const Vec3* ball, KickoffGeometry* out) {
  const Animation::Sequence* s1 = clip(KICKOFF_TAKER_CLIP);
  const Animation::Sequence* s2 = clip(KICKOFF_PARTNER_CLIP);
  const Animation::SequenceEvent* contact = nullptr;
  if (s1 == nullptr || s2 == nullptr || !s1->FindContactEvent(&contact)) return false;
  const float h = KICKOFF_heading(side);
  float offset = 0.0f, offsetHeading = 0.0f;
  s2->GetOffsetTo(s1, &offset, &offsetHeading);
  const float turn = s2->GetHeadingTo(s1);
  KickoffGeometry g{};
  MATH_pointAtHeading(ball, -static_cast<float>(contact->ContactX()), ANGLE_wrap(h + contact->ContactY()), &g.takerSpot);
  g.takerSpot.y = 0.0f;
  g.takerHeading = h;
  MATH_pointAtHeading(&g.takerSpot, offset, ANGLE_wrap(h + offsetHeading), &g.partnerSpot);
  g.partnerSpot.y = 0.0f;
  g.partnerHeading = ANGLE_wrap(h + turn);
  *out = g;
  return true;
}

int32_t KICKOFF_cameraTrackTicks() {
  const Animation::Sequence* s = clip(KICKOFF_CAMERA_TRACK);
  if (s == nullptr || s->GetKind() != 8) return 0;
  const auto* table = static_cast<const Animation::SequenceTable*>(s);
  int32_t last = 0;
  for (int32_t i = 0; i < table->entryCount; ++i) {
    Animation::TrackKey key{};
    std::memcpy(&key, &table->entries[i], sizeof key);
    if (key.time > last) last = key.time;
  }
  return last;
}

AiPlayer* KICKOFF_FindPartner(const AiPlayer* taker) {
  const AiTeam* t = taker != nullptr ? taker->team : nullptr;
  for (int32_t i = 0; t != nullptr && i < TEAM_countedPlayers(t); ++i) {
    AiPlayer* q = t->players[i];
    if (q != nullptr && q->actionState.state == ACTIONSTATE_KICKOFF_PARTNER) return q;
  }
  return nullptr;
}

void KICKOFF_UpdateTaker(AiPlayer* t) {
  if (t == nullptr || t->team == nullptr) return;
  if (g_aiEngine.gameState != AI_GS_KICKOFF) {
    AiPlayer::SetActionState(t, ACTIONSTATE_PLAY, false, 0, 0);
    return;
  }
  if (t->controller == nullptr) CONTROL_pullToPlayer(t, nullptr);
  PlayerActionState& s = t->actionState;
  if (s.phase == 0) {
    const Vec3 ball = g_ballSim.livePos;
    KickoffGeometry g{};
    if (!KICKOFF_computeGeometry(sideOf(t), &ball, &g)) {
      // Without the clips the taker stands just behind the ball, facing along the kick-off heading.
      g.takerHeading = KICKOFF_heading(sideOf(t));
      MATH_pointAtHeading(&ball, -24.0f, g.takerHeading, &g.takerSpot);
      g.takerSpot.y = 0.0f;
    }
    placeBody(t, &g.takerSpot, g.takerHeading);
    BALL_giveToPlayer(t, false);
    if (TEAM_countedPlayers(t->team) > 1) g_aiEngine.restartTaker = t;
    t->restartPending = true;
    AiPlayer::SetMoveTarget(t, t->Position());
    if (Animation::MatchActor* a = ACTION_actor(t)) a->wantedFacing = a->GetHeading();
    const int32_t track = KICKOFF_cameraTrackTicks();
    if (track > s.argA) s.argA = track;
    s.argB = 0;
    if (g_aiEngine.clock.periodSeconds == 0) {
      const Animation::Sequence* cam = clip(KICKOFF_CAMERA_TRACK);
      const float origin[3] = {0.0f, 0.0f, 0.0f};
      g_cameraTrack.Start(cam != nullptr && cam->GetKind() == 8 ? static_cast<const Animation::SequenceTable*>(cam) : nullptr,
                          0.0f, origin, false);
    }
    s.phase = kPhasePlaced;
  }
  if (s.phase == kPhasePlaced) {
    t->restartPending = false;
    g_cameraTrack.Advance(static_cast<float>(s.ticksInState - s.argB) * kCameraRate);
    s.argB = s.ticksInState;
    if (waitsInPhase1(t)) return;
    startRoutine(t);
    return;
  }
  // A kick whose tick the step went past is still taken, one tick late, rather than never.
  if (s.phase == kPhaseKick && now() >= s.argA) kick(t);
}

void KICKOFF_UpdatePartner(AiPlayer* f) {
  if (f == nullptr || f->team == nullptr) return;
  PlayerActionState& s = f->actionState;
  if (s.phase != 0) {
    if (partnerSerial(f) != g_ballSim.flightSerial) AiPlayer::SetActionState(f, ACTIONSTATE_PLAY, true, 0, 0);
    return;
  }
  const Vec3 ball = g_ballSim.livePos;
  KickoffGeometry g{};
  if (KICKOFF_computeGeometry(sideOf(f), &ball, &g)) {
    placeBody(f, &g.partnerSpot, g.partnerHeading);
    if (Animation::MatchActor* a = ACTION_actor(f)) a->SetMoveTarget(&g.partnerSpot, 1);
    AiPlayer::SetMoveTarget(f, &g.partnerSpot);
  }
  setPartnerSerial(f, g_ballSim.flightSerial);
  s.ticksInState = 0;
  s.phase = 1;
}

Animation::InstanceRef* KICKOFF_OnPartnerClipEnd(Animation::InstanceRef* result, Animation::ActorAnim*,
                                                 Animation::InstanceRef*, float*, float*, int32_t*,
                                                 Animation::NextHandler*, void* partner) {
  result->Reset();
  auto* f = static_cast<AiPlayer*>(partner);
  if (f == nullptr || partnerSerial(f) != g_ballSim.flightSerial) return result;
  TRAP_startKickoffReceive(f, result);
  return result;
}
