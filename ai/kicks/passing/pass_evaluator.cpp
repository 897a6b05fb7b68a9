// The pass evaluator's record, its set-up, the receiver slots, tests and cost, the receiver choice of
// every kind, the lane tests and the adjustment of a human's kick.
#include "ai/kicks/passing/pass_evaluator.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "ai/actions/interface.h"
#include "ai/actions/states/open_play.h"
#include "ai/team/interface.h"
#include "ai/kicks/passing/pass_types.h"
#include "animation/match_actor.h"
#include "foundation/system/allocator.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/random.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"

namespace {

// Turns a kick request into a receiver, a target and final kick adjustments, with one long-lived
// record per team holding the state between calls. Begin loads the carrier, aim and power and must
// come first; ChooseReceiver then measures the team-mates into slots, marks those that fit rows of
// the pass table and takes the cheapest. ComputeTarget refreshes the kick point and hands over to
// the kind's own target method, and FinishKick adjusts curl, spin and ticks once per Begin. The
// selected row and its range and angle factors are shared state, so the order of row tests affects
// the cost too. Headings are in turns.
PassEvaluator* g_evaluators[2];
bool g_fromAllocator[2];

constexpr float kHighBall = 32.0f;
// Serves both as the cost of an unusable slot and as the bar in PickBestReceiver, which a cost
// must be strictly below; an unusable slot therefore cannot win.
constexpr float kNoCandidateCost = 24000.0f;

int32_t sign(float v) { return v > 0.0f ? 1 : v < 0.0f ? -1 : 0; }

bool groundKind(int32_t k) { return k == PASS_GROUND || k == PASS_GROUND_DIRECT; }
bool throughKind(int32_t k) { return k == PASS_THROUGH || k == PASS_LOFTED_THROUGH; }

// The remaining ticks of the player's current animation, 0 outside [0, 1000).
int32_t animationTicksLeft(const AiPlayer* p) {
  const Animation::MatchActor* a = ACTION_actor(p);
  const Animation::SequenceInstance* i = a != nullptr ? a->Pending().Get() : nullptr;
  if (i == nullptr) return 0;
  const float left = i->TimeLeft();
  return left >= 0.0f && left < 1000.0f ? static_cast<int32_t>(left) : 0;
}

// A player on the ground still counts as a receiver if his animation ends within 30 ticks, and one
// in the two contact or release states within 8. No pending animation reads as 0 ticks left, which
// leaves him available.
bool excludedByState(const AiPlayer* p) {
  switch (p->actionState.state) {
    case ACTIONSTATE_WINDED:
    case ACTIONSTATE_TRAP:
    case ACTIONSTATE_CONTACT35:
    case ACTIONSTATE_TACKLE:
    case ACTIONSTATE_WALL:
      return true;
    case ACTIONSTATE_FALLEN:
      return animationTicksLeft(p) > 30;
    case ACTIONSTATE_RELEASE_BALL:
    case ACTIONSTATE_CONTACT36:
      return animationTicksLeft(p) > 8;
    default:
      return false;
  }
}

float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The record

PassEvaluator* PassEvaluator::ForTeam(int32_t team) {
  if (team < 0 || team > 1) return nullptr;
  if (g_evaluators[team] != nullptr) return g_evaluators[team];
  void* mem = nullptr;
  // Remembered per team because Release must give the memory back the way it was obtained, even if
  // the global allocator has appeared since.
  g_fromAllocator[team] = System::GlobalAllocator() != nullptr;
  if (g_fromAllocator[team])
    mem = System::AllocTagged("", "PassEvaluator", sizeof(PassEvaluator), 0, 16, 0);
  else
    mem = ::operator new(sizeof(PassEvaluator), std::align_val_t{16}, std::nothrow);
  if (mem == nullptr) return nullptr;
  g_evaluators[team] = new (mem) PassEvaluator{};
  // The zeroed record would name slot 0 as chosen; -1 means none.
  g_evaluators[team]->chosenSlot = -1;
  return g_evaluators[team];
}

void PassEvaluator::Release(int32_t team) {
  if (team < 0 || team > 1 || g_evaluators[team] == nullptr) return;
  PassEvaluator* e = g_evaluators[team];
  // The pointer is cleared before the record is destroyed, so the next ForTeam builds a new one.
  g_evaluators[team] = nullptr;
  e->~PassEvaluator();
  if (g_fromAllocator[team]) {
    if (System::ZevoAllocator* a = System::GlobalAllocator()) a->Free(e);
  } else {
    ::operator delete(e, std::align_val_t{16});
  }
}

// Stores heading and power as given, creating the record if needed. Begin later overwrites both
// and clamps the power.
void PassEvaluator::SetAim(int32_t team, float heading, float power) {
  if (PassEvaluator* e = ForTeam(team)) {
    e->aim = heading;
    e->power = power;
  }
}

// Only the pass table is built here; the team records appear on demand through ForTeam, and the
// release below drops both records before the table.
void PASS_initEngine() { PassTypeTable::Init(); }

void PASS_releaseEngine() {
  PassEvaluator::Release(0);
  PassEvaluator::Release(1);
  PassTypeTable::Release();
}

int32_t PassEvaluator::AngleCostPerTurn(float angleWeight) {
  // The weight as stored, times 100 in double: 0.7f gives 69.99999..., so 69 x 48, in every build.
  return static_cast<int32_t>(static_cast<double>(angleWeight) * 100.0) * 48;
}

// The kick point is the carrier's position when that is asked for, else the scheduled touch, else
// the live ball. Only the two ball cases have their height held between 0 and 80.
void PassEvaluator::UpdateKickPoint() {
  if (useCarrierPosition && carrier != nullptr) {
    kickPoint = *carrier->Position();
    return;
  }
  Vec3 touch{};
  if (BALL_getScheduledTouch(nullptr, nullptr, &touch))
    kickPoint = touch;
  else
    kickPoint = g_ballSim.livePos;
  kickPoint.y = kickPoint.y < 0.0f ? 0.0f : kickPoint.y > 80.0f ? 80.0f : kickPoint.y;
}

void PassEvaluator::Begin(int32_t k, AiPlayer* c, float aimHeading, float pw, int32_t ex) {
  kind = k;
  carrier = c;
  aim = aimCopy = scoringAim = aimHeading;
  carrierFacing = c != nullptr && c->actor != nullptr ? ANGLE_wrap(c->actor->heading) : 0.0f;
  power = clamp01(pw);
  extra = ex;
  // Must be cleared before UpdateKickPoint below: a value left by an earlier FinishKick would put
  // the kick point at the carrier instead of the ball.
  useCarrierPosition = 0;
  receiver = fallback = nullptr;
  receiverFound = 0;
  laneBlocked = 0;
  runCount = 0;
  deliveryMode = 0;
  UpdateKickPoint();
  highBall = g_ballSim.livePos.y > kHighBall ? 1 : 0;
  chosenSlot = -1;

  const AiTeam* team = c != nullptr ? c->team : nullptr;
  const AiTeam* opp = team != nullptr ? team->opponent : nullptr;
  const float goalZ = opp != nullptr ? g_fieldGeometry.goalLineZ[opp->side == 1 ? 1 : 0] : 0.0f;
  const float from = c != nullptr ? c->Position()->z : kickPoint.z;
  // With no sideways part the result is either 0 or half a turn, so attacking means straight along
  // the pitch and not towards the goal's centre.
  attackHeading = ANGLE_wrap(MATH_atan2(0.0f, goalZ - from));
  attackSign = sign(goalZ);
  // Gives 1 straight up the pitch, 0.5 square across and 0 straight back. The later limits read
  // this way: 0.55 is 81 degrees off the attack, 0.45 is 99 degrees and 0.74 about 47.
  aimForwardness = (0.5f - std::fabs(ANGLE_wrap(aim - attackHeading))) * 2.0f;
  physicsOverride = 0;

  passing = clamp01(AiPlayer::GetAttributeScaled(c, 12, false));
  crossing = clamp01(AiPlayer::GetAttributeScaled(c, 6, false));
  longBalls = clamp01(AiPlayer::GetAttributeScaled(c, 9, false));
  const TeamSheetPlayer* entry = c != nullptr ? c->Entry() : nullptr;
  // The flag grants full quality; without it even a perfect passing attribute reaches only 0.8.
  passQuality = entry != nullptr && (entry->flags & 0x10) != 0 ? 1.0f : clamp01(passing * 0.8f);
  notPassing = 1.0f - passing;
  notCrossing = 1.0f - crossing;
  notLongBalls = 1.0f - longBalls;
  notPassQuality = 1.0f - passQuality;

  pressureClass = 0;
  nearestOpponent = nullptr;
  pressure = c != nullptr ? AiPlayer::GetOpponentPressure(c, 2, &pressureClass, &nearestOpponent, -1) : 0.0f;

  slotCount = team != nullptr ? TEAM_countedPlayers(team) : 0;
  spin = 0.0f;
  curlScale = 1.0f;
  stickHeading = 0.0f;
  // Arms FinishKick for one use.
  kickPending = 1;
}

// ---------------------------------------------------------------------------------------------------
// Receiver slots, rows and costs

void PassEvaluator::BuildReceiverSlots() {
  const AiTeam* team = carrier != nullptr ? carrier->team : nullptr;
  for (int32_t i = 0; i < PASS_SLOTS; ++i) slots[i] = ReceiverSlot{};
  for (int32_t i = 0; i < slotCount && team != nullptr; ++i) {
    ReceiverSlot& s = slots[i];
    AiPlayer* p = team->players[i];
    s.player = p;
    if (p == nullptr || p == carrier || p->actor == nullptr) {
      s.excluded = 1;
      continue;
    }
    const Vec3& at = *p->Position();
    MATH_distAndHeadingXZ(&kickPoint, &at, &s.distanceNow, &s.headingNow);
    Vec3 ahead{};
    // The look-ahead covers 30 ticks with 0.4 added to the pace: a value of 2 places him 72 units
    // on, and 0 still 12.
    MATH_pointAtHeading(&at, (GetPlayerAnimValue(p) + 0.4f) * 30.0f, PLAYER_bodyMoveHeading(p), &ahead);
    MATH_distAndHeadingXZ(&kickPoint, &ahead, &s.distancePredicted, &s.headingPredicted);
    s.excluded = excludedByState(p) ? 1 : 0;
    if (!s.excluded) {
      // A first coarse window, tested on present positions only. Whoever fails it is out for the
      // rows tried later, so a narrower limit here narrows those as well.
      SelectPassType(kind == PASS_THROUGH ? 4 : 0);
      if (!TestReceiver(&s, 0, 0)) s.excluded = 1;
    }
    // Facing the same way as the aim gives 1, facing back along it 0. ScoreReceiver adds this as
    // cost, so a team-mate turned towards the kick is cheaper.
    s.facingAlignment = (0.5f - std::fabs(ANGLE_wrap(p->actor->heading - aim))) * 2.0f;
    s.aimForwardness = aimForwardness;
    s.candidate = 0;
  }
  laneBlocked = 0;
  runCount = 0;
  for (RunCandidate& r : runs) r = RunCandidate{};
}

// Loads a table row and derives the range and angle factors that TestReceiver applies to it. They
// depend on kind, aim, power and a high ball, so the row must be selected again when one of these
// changes.
void PassEvaluator::SelectPassType(int32_t index) {
  selectedRow = index;
  row = PassTypeTable::Row(index);
  const float s = std::fabs(MATH_sin(aim));
  float e = 1.0f;
  if (groundKind(kind) && index != 14 && index != 15)
    e = 1.0f + 0.25f * s;
  else if (throughKind(kind))
    e = 1.0f - 0.1f * s;
  if (groundKind(kind) && highBall) {
    e *= 0.9f;
    angleFactor = 0.75f;
  } else {
    angleFactor = 1.0f;
    const float off = std::fabs(ANGLE_wrap(carrierFacing - aim));
    if (groundKind(kind) && power > 0.9f)
      e *= 1.25f;
    else if (off > 1.0f / 3.0f)
      e -= 1.5f * (off - 1.0f / 3.0f);
  }
  // Keeps the longest range above the shortest, since TestReceiver divides by their difference.
  // For a row from 200 to 800 the floor is 0.35, so the range ends no lower than 280.
  const float floor = row != nullptr ? row->minimum / row->maximum + 0.1f : 0.1f;
  rangeFactor = e > floor ? e : floor;
}

// Checks a slot against the row selected last. Mode 0 uses the present position, 1 the predicted
// one, and 2 the predicted one only for a player moving roughly along the aim, in either
// direction. A nonzero side accepts just that side of the aim.
bool PassEvaluator::TestReceiver(const ReceiverSlot* slot, int32_t mode, int32_t side) const {
  if (slot == nullptr || row == nullptr) return false;
  bool predicted = mode == 1;
  if (mode == 2 && slot->player != nullptr)
    predicted = std::fabs(MATH_cos(ANGLE_wrap(PLAYER_bodyMoveHeading(slot->player) - aim))) > 0.75f;
  const float d = predicted ? slot->distancePredicted : slot->distanceNow;
  const float h = predicted ? slot->headingPredicted : slot->headingNow;
  const float delta = ANGLE_wrap(h - aim);
  if (side != 0 && sign(delta) != side) return false;
  const float lo = row->minimum, hi = row->maximum * rangeFactor;
  if (!(lo < d && d < hi)) return false;
  const float nearA = std::fabs(row->nearHalfAngle) * angleFactor, farA = std::fabs(row->farHalfAngle) * angleFactor;
  // The allowed angle slides from the near to the far value with distance: between 0.1 and 0.05
  // turns, a receiver halfway along the range gets 0.075.
  const float allowed = ANGLE_wrap(nearA + (d - lo) / (hi - lo) * (farA - nearA));
  return std::fabs(delta) < std::fabs(allowed);
}

bool PassEvaluator::InAttackingEnd() const {
  if (g_aiEngine.gameState != AI_GS_IN_PLAY || attackSign == 0) return false;
  const float line = static_cast<float>(attackSign) * g_fieldGeometry.halfLength;
  const float toLine = std::fabs(line - kickPoint.z);
  if (toLine > 864.0f + 240.0f) return false;
  // Within 1104 units of the attacked goal line counts, except the central patch less than 288
  // units out, where the kick is already in front of goal.
  return !(toLine < 288.0f && std::fabs(kickPoint.x) < 201.408f);
}

// Lower is better. Angle, distance, facing, lane and pressure are added up in one scale, using the
// weights of the row selected last.
float PassEvaluator::ScoreReceiver(const ReceiverSlot* slot) const {
  if (slot == nullptr || slot->player == nullptr || row == nullptr) return kNoCandidateCost;
  const float aN = std::fabs(ANGLE_wrap(scoringAim - slot->headingNow));
  const float aP = std::fabs(ANGLE_wrap(scoringAim - slot->headingPredicted));
  // The better aligned of the two positions supplies both angle and distance, so they are not
  // mixed.
  const bool useNow = aN < aP;
  const float angle = useNow ? aN : aP;
  const float distance = useNow ? slot->distanceNow : slot->distancePredicted;
  float distanceTerm = distance * row->distanceWeight;
  float angleTerm = angle * static_cast<float>(AngleCostPerTurn(row->angleWeight));
  float facingTerm = slot->facingAlignment * 160.0f;
  bool longPass = (groundKind(kind) && power > 0.9f) || (throughKind(kind) && power > 0.3f) ||
                  (!throughKind(kind) && row->longPass != 0);
  if (kind == PASS_THROUGH && InAttackingEnd()) longPass = false;
  // For a long pass the distance cost is turned round, so that of two equally aligned team-mates
  // the farther one is cheaper. Long passes also skip the lane and pressure costs below.
  if (longPass) distanceTerm = 4800.0f - distanceTerm;
  float laneTerm = 0.0f;
  if (kind != PASS_LOFTED_THROUGH && !longPass) {
    // Players of both teams block the lane here, the receiver himself aside. A blocked lane costs
    // as much as twelve full facing penalties of 160.
    if (ScanLane(&kickPoint, slot->player->Position(), slot->player, nullptr, nullptr, true, false)) laneTerm = 1920.0f;
    laneTerm += AiPlayer::GetOpponentPressure(slot->player, 0, nullptr, nullptr, -1) * 160.0f;
  }
  // The player making the set run gets half the distance and angle cost and no facing cost, which
  // favours him without making him certain.
  if (AiPlayer* d = SetPlayState::RunningInitiator(); d != nullptr && d == slot->player) {
    distanceTerm *= 0.5f;
    angleTerm *= 0.5f;
    facingTerm = 0.0f;
  }
  return laneTerm + facingTerm + angleTerm + distanceTerm;
}

// Costs only the marked slots and keeps the first of equal ones. With no winner the chosen slot is
// -1 and the receiver's forwardness keeps its earlier value.
AiPlayer* PassEvaluator::PickBestReceiver() {
  float best = kNoCandidateCost;
  int32_t index = -1;
  for (int32_t i = 0; i < slotCount && i < PASS_SLOTS; ++i) {
    if (!slots[i].candidate) continue;
    const float c = ScoreReceiver(&slots[i]);
    if (c < best) {
      best = c;
      index = i;
    }
  }
  chosenSlot = index;
  AiPlayer* r = index >= 0 ? slots[index].player : nullptr;
  if (r != nullptr)
    receiverForwardness = (0.5f - std::fabs(ANGLE_wrap(PLAYER_bodyMoveHeading(r) - attackHeading))) * 2.0f;
  return r;
}

// Marks the slots that pass and never clears a mark, so several calls widen one pool. The whole
// pool is then costed by the weights of the last row tested, whichever row let a slot in.
bool PassEvaluator::TestRow(int32_t r, int32_t m) {
  bool found = false;
  for (int32_t i = 0; i < slotCount && i < PASS_SLOTS; ++i) {
    ReceiverSlot& s = slots[i];
    if (s.excluded) continue;
    SelectPassType(r);
    if (TestReceiver(&s, m, 0)) {
      s.candidate = 1;
      found = true;
    }
  }
  // The row stays selected for the cost even when every slot is excluded.
  SelectPassType(r);
  return found;
}

// ---------------------------------------------------------------------------------------------------
// Receiver choice

AiPlayer* PassEvaluator::ChooseReceiver(AiPlayer** outFallback) {
  receiver = nullptr;
  chosenSlot = -1;
  fallback = nullptr;
  if (outFallback != nullptr) *outFallback = nullptr;
  AiPlayer* r = nullptr;
  switch (kind) {
    case PASS_GROUND:
    case PASS_GROUND_DIRECT: r = ChooseGroundReceiver(); break;
    case PASS_LOB: r = ChooseLobReceiver(); break;
    case PASS_THROUGH: r = ChooseThroughReceiver(); break;
    case PASS_LOFTED_THROUGH: r = ChooseLoftedThroughReceiver(); break;
    case PASS_THROUGH_SETPLAY: r = SetPlayState::RunningInitiator(); break;
    case PASS_FREEKICK: r = ChooseFreeKickReceiver(); break;
    default: break;  // the crosses and the clearance have no receiver; other kinds none either
  }
  // A through ball without a receiver still reports a nearby team-mate, kept apart from the
  // receiver so that callers can tell the two cases apart.
  if (r == nullptr && throughKind(kind)) {
    fallback = FindFallbackPlayer();
    if (outFallback != nullptr) *outFallback = fallback;
  }
  receiver = r;
  return r;
}

AiPlayer* PassEvaluator::ChooseGroundReceiver() {
  BuildReceiverSlots();
  if (TestRow(1, 0)) return PickBestReceiver();
  bool found = TestRow(1, 1);
  // The test stands before the "or" so that it runs even after an earlier find and its slots join
  // the pool.
  found = TestRow(2, 0) || found;
  if (!highBall) found = TestRow(3, 0) || found;
  if (found) return PickBestReceiver();
  if (kind == PASS_GROUND_DIRECT) return nullptr;
  // Back to the goalkeeper, only along a lane free of opponents.
  for (int32_t i = 0; i < slotCount && i < PASS_SLOTS; ++i) {
    ReceiverSlot& s = slots[i];
    if (s.player == nullptr || s.player->role != 0 || s.excluded) continue;
    SelectPassType(16);
    if (TestReceiver(&s, 0, 0) && !ScanLane(&kickPoint, s.player->Position(), nullptr, nullptr, nullptr, true, true)) {
      s.candidate = 1;
      return PickBestReceiver();
    }
    // Only the first available slot with role 0 is tried.
    break;
  }
  if (aimForwardness > 0.45f) {
    if (TestRow(14, 0)) return PickBestReceiver();
    if (TestRow(15, 0)) return PickBestReceiver();
  }
  return nullptr;
}

AiPlayer* PassEvaluator::ChooseThroughReceiver() {
  BuildReceiverSlots();
  const bool attackingEnd = InAttackingEnd();
  // Rows 5 and 6, now and predicted; a find in an early step picks at once.
  auto shortWindows = [this](bool* pickNow) {
    *pickNow = true;
    // Present positions come before predicted ones, and the first window with a find ends the
    // search, so later windows cannot add rivals to the pool.
    if (TestRow(5, 0)) return true;
    if (TestRow(5, 1)) return true;
    if (aimForwardness > 0.45f) {
      if (TestRow(6, 0)) return true;
      if (TestRow(6, 1)) return true;
    }
    *pickNow = false;
    return false;
  };
  bool found = false, pickNow = false;
  if (attackingEnd) {
    found = shortWindows(&pickNow);
    if (!found) found = PickAlongAim();
  } else if (aimForwardness < 0.55f) {
    found = shortWindows(&pickNow);
  } else {
    // This marks at most one slot and selects no row, so PickBestReceiver then costs it by
    // whichever row was selected last.
    found = PickAlongAim();
  }
  if (!found) {
    found = TestRow(9, 0);
    found = TestRow(9, 1) || found;
    if (!found && aimForwardness > 0.74f) found = TestRow(7, 0);
    if (!found) return nullptr;
  }
  return PickBestReceiver();
}

AiPlayer* PassEvaluator::ChooseLoftedThroughReceiver() {
  BuildReceiverSlots();
  bool found = false;
  if (aimForwardness < 0.55f) {
    if (TestRow(10, 0)) return PickBestReceiver();
    // A find on predicted positions alone also skips row 12.
    found = TestRow(10, 1);
  } else {
    found = PickAlongAim();
  }
  if (!found) {
    found = TestRow(12, 0);
    found = TestRow(12, 1) || found;
    if (!found) return nullptr;
  }
  return PickBestReceiver();
}

// Mode 2 lets each team-mate be judged by his own movement. The delivery mode is set only when row
// 13 has a candidate.
AiPlayer* PassEvaluator::ChooseFreeKickReceiver() {
  BuildReceiverSlots();
  if (!TestRow(13, 2)) return nullptr;
  AiPlayer* r = PickBestReceiver();
  deliveryMode = 1;
  return r;
}

AiPlayer* PassEvaluator::ChooseLobReceiver() {
  const float minD = static_cast<float>(kMinUserLobDist.Get()) * 16.0f;
  const float maxD = static_cast<float>(kMaxUserLobDist.Get()) * 16.0f;
  float f = AIMATH_evalCurve(20, power);
  // Off a high ball the part above 0.4 shrinks to a third, so full power gives 0.6.
  if (highBall && f > 0.4f) f = (f - 0.4f) * 0.3333f + 0.4f;
  // The longest lob keeps its full length across the pitch and 80 percent of it straight along.
  const float length = minD + f * (maxD * (0.8f + 0.2f * std::fabs(MATH_sin(aim))) - minD);
  Vec3 landing{};
  MATH_pointAtHeading(&kickPoint, length, aim, &landing);
  // The harder the lob, the farther from its landing point a team-mate may be: 576 units at 0.5.
  // If the nearest one is outside, the lob has no receiver.
  const float catchRadius = f * 768.0f + 192.0f;
  float d2 = 0.0f;
  AiPlayer* r = FindNearestTeammate(&landing, &d2);
  return r != nullptr && std::sqrt(d2) < catchRadius ? r : nullptr;
}

AiPlayer* PassEvaluator::FindNearestTeammate(const Vec3* point, float* outDistSq) const {
  const AiTeam* team = carrier != nullptr ? carrier->team : nullptr;
  AiPlayer* best = nullptr;
  // A squared distance, close to 6900 units; it is also what the caller gets back when nobody is
  // found.
  float bestD = 48000000.0f;
  for (int32_t i = 0; team != nullptr && i < TEAM_countedPlayers(team); ++i) {
    AiPlayer* p = team->players[i];
    if (p == nullptr || p == carrier || p->actor == nullptr) continue;
    const float d = MATH_distSqXZ(p->Position(), point);
    if (d < bestD) {
      bestD = d;
      best = p;
    }
  }
  if (outDistSq != nullptr) *outDistSq = bestD;
  return best;
}

// Takes the team-mate nearest to a point on the aim, 1280 units out for the lofted kind and 720
// otherwise. Excluded slots count too, but the distances must already have been filled by
// BuildReceiverSlots.
AiPlayer* PassEvaluator::FindFallbackPlayer() const {
  Vec3 point{};
  MATH_pointAtHeading(&kickPoint, kind == PASS_LOFTED_THROUGH ? 1280.0f : 720.0f, aim, &point);
  AiPlayer* best = nullptr;
  float bestD = 0.0f;
  for (int32_t i = 0; i < slotCount && i < PASS_SLOTS; ++i) {
    const ReceiverSlot& s = slots[i];
    if (s.player == nullptr || s.player == carrier || s.player->actor == nullptr || !(s.distanceNow < 1440.0f)) continue;
    const float d = MATH_distSqXZ(s.player->Position(), &point);
    if (best == nullptr || d < bestD) {
      best = s.player;
      bestD = d;
    }
  }
  return best;
}

bool PassEvaluator::PickAlongAim() {
  const FieldGeometry& f = g_fieldGeometry;
  // The reference lies on the attacked goal line, a third of the way out on the kick's own side;
  // which side of it the aim passes decides which team-mates are looked at first.
  const Vec3 ref{kickPoint.x > 0.0f ? f.halfWidth * 0.33f : -f.halfWidth * 0.33f, 0.0f,
                 static_cast<float>(attackSign) * f.halfLength};
  const int32_t sideSign = sign(ANGLE_wrap(aim - ANGLE_headingXZ(&kickPoint, &ref)));
  const float s = std::fabs(MATH_sin(aim));
  // Reach runs from 1152 units straight along the pitch to 1920 across it, while the cone below
  // shrinks from 80 degrees to 12 for the same turn.
  const float reach = 1920.0f * (0.4f * s + 0.6f);
  const float farLimit = kind == PASS_LOFTED_THROUGH ? 1920.0f : 1440.0f * (0.4f * s + 0.6f);
  float cone = 0.1889f * std::fabs(MATH_cos(aim)) + 0.0333f;
  const float nearest = kind == PASS_LOFTED_THROUGH ? 288.0f : 192.0f;
  // The dividing line sits 67 degrees to the other side of the aim, so team-mates slightly on the
  // wrong side still count; those past it are kept for the last resort.
  const float shifted = sideSign < 0 ? ANGLE_wrap(aim + 0.1861f) : ANGLE_wrap(aim - 0.1861f);
  const int32_t attackSide = sign(ANGLE_wrap(attackHeading - aim));

  int32_t inCone[PASS_SLOTS], offSide[PASS_SLOTS];
  int32_t inCount = 0, offCount = 0, best = -1;
  float bestAngle = 0.5f, bestDist = 16000.0f;
  for (int32_t i = 0; i < slotCount && i < PASS_SLOTS; ++i) {
    const ReceiverSlot& sl = slots[i];
    if (sl.excluded || sl.distanceNow < nearest || sl.distanceNow > reach) continue;
    if (sign(ANGLE_wrap(sl.headingNow - shifted)) != sideSign) {
      offSide[offCount++] = i;
      continue;
    }
    const float off = ANGLE_wrap(sl.headingNow - aim);
    const float d = std::fabs(off);
    // Each team-mate on the attack's side of the aim narrows the cone for himself and for every slot
    // after him: the more of them stand there, the closer to the aim a through ball's runner must be.
    if (sign(off) == attackSide) cone *= 0.5f;
    if (d < cone) {
      inCone[inCount++] = i;
      if (d < bestAngle) {
        best = i;
        bestAngle = d;
        bestDist = sl.distanceNow;
      }
    }
  }
  if (inCount == 0) {
    // Nobody stood in the cone, so the set-aside team-mate closest to the aim is taken, if he is
    // within 45 degrees.
    float smallest = 0.125f;
    for (int32_t n = 0; n < offCount; ++n) {
      const float d = std::fabs(ANGLE_wrap(slots[offSide[n]].headingNow - aim));
      if (d < smallest) {
        smallest = d;
        best = offSide[n];
      }
    }
    if (best < 0) return false;
  } else {
    for (int32_t n = 0; n < inCount; ++n) {
      const int32_t i = inCone[n];
      if (i == best) continue;
      const float dist = slots[i].distanceNow;
      const float angle = std::fabs(ANGLE_wrap(slots[i].headingNow - aim));
      bool replace = false;
      if (kind == PASS_LOFTED_THROUGH) {
        // The lofted kind prefers the farthest runner below the limit. A ground one must be closer
        // to the aim the farther he is: 0.075 turns at half the reach, 0.025 at the full reach.
        replace = dist > bestDist && dist < farLimit;
      } else if (angle < 0.125f - 0.1f * (dist / reach)) {
        // At a similar or better angle the nearer man wins; one more than 30 degrees worse must be
        // farther than the current best, yet below the limit.
        replace = angle - bestAngle < 0.0833f ? dist < bestDist : dist > bestDist && dist < farLimit;
      }
      if (replace) {
        best = i;
        bestAngle = angle;
        bestDist = dist;
      }
    }
  }
  slots[best].candidate = 1;
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Lanes

bool PassEvaluator::AnyPlayerNear(const Vec3* point, float radius, const AiPlayer* ignored, bool opponentsOnly) const {
  const AiTeam* own = carrier != nullptr ? carrier->team : nullptr;
  for (int32_t t = 0; t < 2; ++t) {
    const AiTeam* team = TEAM_get(t);
    if (team == nullptr || (opponentsOnly && own != nullptr && team == own)) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(team); ++i) {
      const AiPlayer* p = team->players[i];
      if (p == nullptr || p == ignored || p->actor == nullptr) continue;
      if (MATH_distSqXZ(p->Position(), point) <= radius * radius) return true;
    }
  }
  return false;
}

// Walks circles along the lane that widen with distance: centres at 192 and about 307 units, radii
// 115 and 127. A lane of 192 units or less is not tested and counts as free. Only a scan that may
// stop at the first player can return true; otherwise the last circle is handed back through the
// two outputs.
bool PassEvaluator::ScanLane(const Vec3* from, const Vec3* to, const AiPlayer* ignored, Vec3* outPoint,
                             float* outRadius, bool stopAtFirst, bool opponentsOnly) const {
  float dist = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(from, to, &dist, &h);
  Vec3 p = *from;
  float r = 0.0f;
  if (dist > 192.0f) {
    const FieldGeometry& f = g_fieldGeometry;
    float s = 192.0f;
    do {
      r = 0.1f * s + 96.0f;
      MATH_pointAtHeading(from, s, h, &p);
      s += r;
      if (AnyPlayerNear(&p, r, ignored, opponentsOnly)) {
        if (stopAtFirst) return true;
      } else if (std::fabs(p.x) > f.halfWidth - 48.0f || std::fabs(p.z) > f.halfLength - 48.0f) {
        break;
      }
    } while (s < dist);
  }
  if (outPoint != nullptr && outRadius != nullptr) {
    *outPoint = p;
    *outRadius = r;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------
// Targets and the human's kick

void PassEvaluator::ComputeTarget(Vec3* outTarget, int32_t* ioTicks, float* outAux, float stick, int32_t mode) {
  // The ball may have moved since Begin, so the kick point and the high-ball mark are taken afresh
  // before a target is worked out.
  UpdateKickPoint();
  highBall = g_ballSim.livePos.y > kHighBall ? 1 : 0;
  stickHeading = stick;
  if (outAux != nullptr) *outAux = 0.0f;
  if (outTarget == nullptr || ioTicks == nullptr) return;
  switch (kind) {
    case PASS_GROUND:
    case PASS_GROUND_DIRECT:
    case PASS_FREEKICK: TargetGroundPass(outTarget, ioTicks, mode); break;
    case PASS_LOB: TargetLob(outTarget, ioTicks, mode); break;
    case PASS_THROUGH: TargetThroughPass(outTarget, ioTicks, mode); break;
    case PASS_LOFTED_THROUGH: TargetLoftedThrough(outTarget, ioTicks, mode); break;
    case PASS_CROSS_HIGH:
    case PASS_CROSS_LOW:
    case PASS_CROSS_GROUND:
    case PASS_CROSS_DEEP_HIGH:
    case PASS_CROSS_DEEP_LOW:
    case PASS_CROSS_DEEP_GROUND: {
      // A local apex gives the cross a valid place to write even when the caller passes none.
      float apex = outAux != nullptr ? *outAux : 0.0f;
      TargetCross(outTarget, ioTicks, &apex, mode);
      if (outAux != nullptr) *outAux = apex;
      break;
    }
    case PASS_THROUGH_SETPLAY: TargetSetPlayPass(outTarget, ioTicks, mode); break;
    case PASS_CLEARANCE: TargetClearance(outTarget, ioTicks, mode); break;
    default: break;  // an unknown kind leaves the target untouched
  }
}

void PassEvaluator::FinishKick(const Vec3* target, int32_t* ioTicks, float* ioCurl, float* outSpin,
                               int32_t carrierPosition) {
  // Acts once per Begin, and only for a carrier with a controller. A second call would add the
  // ticks and scale the curl again.
  if (!kickPending || carrier == nullptr || carrier->controller == nullptr) return;
  useCarrierPosition = carrierPosition;
  if ((kind == PASS_GROUND || kind == PASS_THROUGH) && !useCarrierPosition && target != nullptr &&
      BALL_getSpeed() > 10.0f) {
    // A first-time pass: the sharper the turn between the ball's way in and out, the more curl.
    const float P = ANGLE_headingXZ(&kickPoint, target);
    const float F = carrierFacing;
    const float B = g_ballSim.heading;
    const float turn = ANGLE_wrap(P - F);
    // A ball sent straight back where it came from gets no curl, one sent on in its own direction
    // 0.08 * 0.5 = 0.04; the sign follows the carrier's turn.
    if (ioCurl != nullptr)
      *ioCurl = static_cast<float>(sign(turn)) * 0.08f * std::fabs(ANGLE_wrap(P - ANGLE_wrap(B + 0.5f)));
    if (kind == PASS_GROUND && ioTicks != nullptr) {
      // A perfect passer draws from 0 to 1 extra ticks, the weakest from 0 to 6. Added to that are
      // up to 6 for the carrier's turn and up to 4 when the ball travels the way he faces.
      const int32_t slack = 1 + static_cast<int32_t>(5.0f * (1.0f - passing));
      *ioTicks += static_cast<int32_t>(12.0f * std::fabs(turn)) +
                  static_cast<int32_t>(4.0f * (1.0f - 2.0f * std::fabs(ANGLE_wrap(B - F)))) + SIMRAND_range(0, slack);
    }
  }
  if (kind == PASS_LOFTED_THROUGH) {
    BALL_setPhysicsOverride(0.0008f, 0.0078f, g_ballSim.gravity);
    physicsOverride = 1;
    if (outSpin != nullptr) *outSpin = spin;
  }
  if (kind == PASS_CROSS_GROUND || kind == PASS_CROSS_DEEP_GROUND) {
    // Ground crosses fly under 70 percent of the ball's present gravity, whereas the lofted
    // through ball above keeps it whole.
    BALL_setPhysicsOverride(0.003f, 0.0025f, g_ballSim.gravity * 0.7f);
    physicsOverride = 1;
  }
  if (kind >= PASS_CROSS_HIGH && kind <= PASS_CROSS_DEEP_GROUND) {
    if (ioCurl != nullptr) *ioCurl *= curlScale;
    if (outSpin != nullptr) *outSpin = spin;
  }
  // Only a lob without a receiver gets this spin, from 1.0 up to 1.3 with the long-ball attribute.
  if (kind == PASS_LOB && receiver == nullptr && outSpin != nullptr) *outSpin = longBalls * 0.3f + 1.0f;
  kickPending = 0;
}
