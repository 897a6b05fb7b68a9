/*
 * Keeps a pool of attacking options for the team with the ball, and rates each by how near goal,
 * how useful and how open its point is. Every tick compares the ball owner and game state with the
 * last tick's, tells the active tactics what changed, rebuilds the receiver and direction options,
 * then lets the pool activate queued tactics and evaluate a few active ones. An evaluation picks a
 * runner and a point and refills one shared option grid, so the ratings must be taken before the
 * next evaluation. Create must come first, then Start, which queues the zone tactics.
 */
#include "ai/team/tactic_manager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "ai/team/brain.h"
#include "ai/team/free_directions.h"
#include "ai/team/team_sort.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/determinism/state_hash.h"
#include "match/players/players.h"

namespace {

TacticManager* g_manager = nullptr;

// The rows of the zone tactics: ids 0..12 for team 0, 1000..1012 for team 1; every row is queued at
// each start and its tactic is the manager's own.
struct ZoneRow {
  int32_t id;
  int32_t team;
  uint8_t registerAtStart;
  uint8_t owned;
};
constexpr ZoneRow zoneRow(int32_t row) {
  // Rows past the first 13 belong to team 1: row 20 gives id 1000 + 20 - 13 = 1007, which is kind
  // 7 again.
  return row < TACTIC_ZONE_KINDS ? ZoneRow{row, 0, 1, 1} : ZoneRow{TACTIC_SIDE_ONE_IDS + row - TACTIC_ZONE_KINDS, 1, 1, 1};
}

constexpr float kOptionOpponentRadius = 2400.0f;
constexpr float kReceiverRadius = 1600.0f;
constexpr float kDirectionRange = 800.0f;
constexpr float kZoneMargin = 32.0f;

int32_t now() { return g_aiEngine.matchTick; }
bool inPlay() { return g_aiEngine.gameState == AI_GS_IN_PLAY; }

const Vec3& positionOf(const AiPlayer* p) {
  // The fallback is static because the function returns a reference. A null player or one without
  // an actor therefore reads as standing at the pitch origin, so callers that need a real place
  // test the actor first.
  static const Vec3 origin{0.0f, 0.0f, 0.0f};
  return p && p->actor ? p->actor->position : origin;
}

float distXZ(const Vec3& a, const Vec3& b) { return MATH_sqrt(MATH_distSqXZ(&a, &b)); }

// The option grid sees every player where he stands now: an option is rated against the players as
// they are, however many ticks the ball needs to get there (the engine's grid moves them on by their
// velocity; a run of 60 ticks would carry a sprinter 500 units through the options he stands in).
void optionGridPosition(Vec3* out, AiPlayer* p, int32_t) {
  if (out) *out = positionOf(p);
}

float headingTo(const Vec3& from, const Vec3& to) {
  float d = 0.0f, h = 0.0f;
  MATH_distAndHeadingXZ(&from, &to, &d, &h);
  return h;
}

int32_t attackedEnd(int32_t team) {
  const AiTeam* t = TEAM_get(team);
  // Side 1 attacks end 0 and any other side end 1; a missing team counts as attacking end 1. The
  // own goal is the opposite index, so the two can never name the same end.
  return t && t->side == 1 ? 0 : 1;
}
float attackedGoalZ(int32_t team) { return g_fieldGeometry.goalLineZ[attackedEnd(team)]; }
float ownGoalZ(int32_t team) { return g_fieldGeometry.goalLineZ[1 - attackedEnd(team)]; }

// Where the ball will next be played from for the owner (his scheduled touch), and in how many ticks.
void ballReference(AiPlayer* owner, Vec3* b, int32_t* offset) {
  int32_t tick = 0;
  Vec3 touch{};
  // A scheduled touch at tick 130 seen at tick 100 gives an offset of 30. A touch tick already
  // past gives 0, so arrival times never run backwards. Without a scheduled touch the live ball
  // position is used at once.
  if (owner && AiPlayer::GetScheduledTouch(owner, &tick, &touch)) {
    *b = touch;
    *offset = std::max(tick - now(), 0);
  } else {
    *b = g_ballSim.livePos;
    *offset = 0;
  }
  b->y = 0.0f;
}

// The option at P for runner: the grid centred on P (facing the goal attacked) when the ball could
// arrive there, and the option context the ratings read.
void evaluateAt(Tactic& t, AiPlayer* runner, Vec3 p, const Vec3& b, int32_t offset) {
  TacticInstance& r = *t.record;
  // Clamping comes first so that every distance, heading and grid centre below is taken from the
  // point that is stored, not from one off the pitch.
  FIELD_clampXZ(&p.x, &p.z, kZoneMargin);
  p.y = 0.0f;
  const float d = distXZ(b, p);
  // The assumed ball speed rises with distance, from 18 units a tick up to 240 units away to 25
  // from 3440 on. At 1840 the factor is 0.5, the speed 21.5, and the ball needs about 86 ticks on
  // top of the offset.
  const float ticks = static_cast<float>(offset) + d / (18.0f + 7.0f * std::clamp((d - 240.0f) / 3200.0f, 0.0f, 1.0f));
  PosAnaGrid* grid = r.context.grid ? r.context.grid : TACTIC_optionGrid();
  const Vec3 goal{0.0f, 0.0f, attackedGoalZ(t.team)};
  const float facing = headingTo(p, goal);
  OptionContext& c = r.context;
  c.team = t.team;
  c.point = p;
  c.ballDistance = d;
  c.ballHeading = headingTo(b, p);
  c.arrivalTicks = ticks;
  c.runner = runner;
  const Vec3& at = positionOf(runner);
  c.runnerDistance = distXZ(at, p);
  c.runnerHeading = headingTo(at, p);
  c.gridFacing = facing;
  // Reset before the early return below, so an evaluation without a usable grid leaves no
  // opponents from the record's previous point.
  c.opponentCount = 0;
  c.grid = grid;
  if (!grid || !grid->bins) return;
  // Refills the grid in place. With the manager's grid, which all its records share, whatever an
  // earlier option or the dynamic lists left there is gone after this call.
  grid->Update(&p, facing, t.team, static_cast<int32_t>(ticks), runner);
  PlayerListEntry list[PLAYERLIST_MAX];
  const int32_t n = FREEDIR_playersWithin(list, *grid, 1, kOptionOpponentRadius, nullptr, nullptr);
  for (int32_t i = 0; i < n && c.opponentCount < OPTION_OPPONENTS; ++i) {
    const PosAnaPlayerInfo* o = list[i].record;
    // Headings are in turns, so adding 0.5 reverses the opponent's heading before it is wrapped.
    // The last two values are measured from the runner instead of from the point.
    c.opponents[c.opponentCount++] = OptionOpponent{o->player, o->distance, ANGLE_wrap(o->heading + 0.5f),
                                                    distXZ(at, o->position), headingTo(at, o->position)};
  }
}

}  // namespace

TacticManager* TacticManager::Get() { return g_manager; }

// A grid whose bins were not set up counts as none, so callers need a single null test.
PosAnaGrid* TACTIC_optionGrid() { return g_manager && g_manager->optionGrid.bins ? &g_manager->optionGrid : nullptr; }

// --- tactics -----------------------------------------------------------------------------------------

void Tactic::Prepare() {
  if (!record) return;
  record->context.team = team;
  for (int32_t k = 0; k < RATING_KINDS; ++k) record->ActivateRating(k);
}

void Tactic::UpdateRatings() {
  if (record) record->EvaluateRatings(record->context);
}

void Tactic::Rate() {
  if (!record) return;
  TacticInstance& r = *record;
  const float length = 2.0f * g_fieldGeometry.halfLength;
  // Closeness to the attacked goal line as a share of the pitch length: on a pitch 10000 long, a
  // point 2500 from the line scores 0.75. A zero length scores 0 and avoids the division.
  r.components[0] =
      1.0f - (length > 0.0f ? std::clamp(std::fabs(attackedGoalZ(team) - r.context.point.z) / length, 0.0f, 1.0f) : 1.0f);
  // The weights add up to 1 (0.3 + 0.3 + 0.2 + 0.2), so the sum stays on the same scale as the
  // four scores it mixes.
  r.components[1] = 0.3f * (r.Score(RATING_GOAL_ANGLE) + r.Score(RATING_FORWARD_MATE)) +
                    0.2f * (r.Score(RATING_WING) + r.Score(RATING_SUPPORT));
  // Opponents close in front of the point threaten it; team-mates at passing range around it relieve it.
  float s = 0.0f, u = 0.0f;
  const PosAnaGrid* grid = r.context.grid;
  // Reads the bins as the last grid update left them. They describe this option's point only while
  // no other tactic has been evaluated since, which is why Process calls Rate straight after
  // Evaluate.
  const int32_t n = grid && grid->bins ? grid->dirCount : 0;
  for (int32_t i = 0; i < n; ++i) {
    const AI::POSANA::DirInfo& b = grid->bins[i];
    const float v = b.nearestDist;
    // Threat peaks for an opponent at 160 units and fades to nothing at 1120. Relief needs a
    // team-mate beyond 320, peaks at 640 and ends at 1760.
    if (b.state == 1 && b.nearestIdx >= 0) s += std::max(0.0f, 1.0f - std::fabs(v - 160.0f) * (1.0f / 960.0f)) * b.frontWeight;
    else if (b.state == 2 && v > 320.0f) u += std::max(0.0f, 1.0f - std::fabs(v - 640.0f) * (1.0f / 1120.0f));
  }
  if (n > 0) {
    s /= static_cast<float>(n);
    u /= static_cast<float>(n);
  }
  // Relief scales the threat down: with s = 0.4 and u = 0.25 the threat is 0.3 and the openness
  // below 0.7. With no directions both sums stay 0, so the point counts as fully open.
  const float r3 = std::clamp((1.0f - u) * s, 0.0f, 1.0f);
  r.components[3] = r3;
  r.components[2] = 1.0f - r3;
  r.components[4] = 0.0f;
}

ZoneTactic::ZoneTactic(int32_t k, int32_t t) : kind(k) {
  team = t;
  id = t == 0 ? k : TACTIC_SIDE_ONE_IDS + k;
}

// Kinds 0 to 4 lie along the opponents' last defender, 9 to 11 along the own one, 5 to 8 between
// the two, and 12 at the goalkeeper. A goal line stands in for a missing defender or keeper. Since
// x is multiplied by s, a kind keeps its flank relative to the direction of attack.
Vec3 ZoneTactic::ReferencePoint() const {
  const AiTeam* own = TEAM_get(team);
  const AiTeam* opp = own ? own->opponent : nullptr;
  const float s = own && own->side == 1 ? -1.0f : 1.0f;
  const float wing = 0.6f * g_fieldGeometry.halfWidth * s;
  const float inner = 595.2f * s;
  const float ownZ = own && own->lastDefender ? positionOf(own->lastDefender).z : ownGoalZ(team);
  const float theirZ = opp && opp->lastDefender ? positionOf(opp->lastDefender).z : attackedGoalZ(team);
  switch (kind) {
    case 0: return Vec3{wing, 0.0f, theirZ};
    case 4: return Vec3{-wing, 0.0f, theirZ};
    case 1: return Vec3{inner, 0.0f, theirZ};
    case 3: return Vec3{-inner, 0.0f, theirZ};
    case 2: return Vec3{0.0f, 0.0f, theirZ};
    case 5: return Vec3{wing, 0.0f, (ownZ + theirZ) * 0.5f};
    case 8: return Vec3{-wing, 0.0f, (ownZ + theirZ) * 0.5f};
    // Eleven sixteenths of the way from the own line to theirs; kind 7 uses five sixteenths. With
    // lines at -3200 and 3200 they fall at 1200 and -1200, evenly spaced about the middle.
    case 6: return Vec3{0.0f, 0.0f, ownZ + (theirZ - ownZ) * 0.6875f};
    case 7: return Vec3{0.0f, 0.0f, ownZ + (theirZ - ownZ) * 0.3125f};
    case 9: return Vec3{wing, 0.0f, ownZ};
    case 11: return Vec3{-wing, 0.0f, ownZ};
    case 10: return Vec3{0.0f, 0.0f, ownZ};
    default: {
      const AiPlayer* keeper = own ? own->goalkeeper : nullptr;
      return keeper ? positionOf(keeper) : Vec3{0.0f, 0.0f, ownGoalZ(team)};
    }
  }
}

bool ZoneTactic::SituationHolds(const Vec3& b) const {
  // The product is positive when the ball and the own goal have the same sign of z. A ball exactly
  // on the halfway line gives 0 and counts as the other half.
  const bool ownHalf = b.z * ownGoalZ(team) > 0.0f;
  switch (kind) {
    case 1:
    case 3: return !ownHalf;
    case 12: return ownHalf;
    case 9:
    case 11: {
      if (ownHalf) return true;
      const FieldGeometry& f = g_fieldGeometry;
      const float x = ReferencePoint().x;
      // In the other half these wide kinds hold only near the far goal line and with the ball on
      // their own flank. With a half length of 5000 and an area depth of 1600, the ball must be at
      // |z| 1800 or more; a ball at x = 0 is on neither flank.
      return std::fabs(b.z) >= f.halfLength - 2.0f * f.penaltyAreaDepth && b.x * x > 0.0f;
    }
    default: return true;
  }
}

// Asked while the tactic waits in the queue. Evaluate repeats the owner and situation tests,
// because either can change between activation and any later turn.
bool ZoneTactic::IsApplicable() const {
  const AiPlayer* owner = TEAMAI_ballOwner();
  if (!inPlay() || !owner || !owner->team || owner->team->index != team) return false;
  Vec3 b{};
  int32_t offset = 0;
  ballReference(const_cast<AiPlayer*>(owner), &b, &offset);
  return SituationHolds(b);
}

int32_t ZoneTactic::Evaluate() {
  AiPlayer* owner = TEAMAI_ballOwner();
  if (!record || !owner || !owner->team || owner->team->index != team) return TACTIC_REQUEUE;
  Vec3 b{};
  int32_t offset = 0;
  ballReference(owner, &b, &offset);
  if (!SituationHolds(b)) return TACTIC_REQUEUE;
  Vec3 p = ReferencePoint();
  // The runner is chosen again at every evaluation, by distance to the untouched reference point,
  // so the same record can change runner while it stays active.
  AiPlayer* runner = TEAM_findNearestPlayerAny(&p, team, -1, nullptr);
  if (!runner || !runner->actor) return TACTIC_REQUEUE;
  const Vec3 at = positionOf(runner);
  if (kind <= 4) {
    // A runner level with the ball, or beyond the last defender, is sent on toward goal.
    const AiTeam* own = TEAM_get(team);
    const AiTeam* opp = own ? own->opponent : nullptr;
    const AiPlayer* near = own ? own->nearestToBall : nullptr;
    const float theirZ = opp && opp->lastDefender ? positionOf(opp->lastDefender).z : attackedGoalZ(team);
    const bool placed = near && std::fabs(at.z - positionOf(near).z) >= 160.0f && std::fabs(at.z) <= std::fabs(theirZ);
    if (!placed) {
      const float h = g_fieldGeometry.halfLength;
      // The push grows with the runner's distance from halfway. With a half length of 5000 and a
      // goal at 5000, a runner at 4000 gets f = 0.6 and a point at 4600; one on the halfway line
      // gets no push.
      const float f = h > 0.0f ? std::fabs(at.z) / h * 0.75f : 0.0f;
      p.z = at.z + (attackedGoalZ(team) - at.z) * f;
    }
  }
  // The point is drawn a third of the way back to the runner, so 4600 for a runner at 4000 becomes
  // 4402. This follows the push toward goal so that it softens that as well.
  p.x += (at.x - p.x) * 0.33f;
  p.z += (at.z - p.z) * 0.33f;
  // The pull must not bring a wide runner inside: a reference x of 2000 with a runner at 2600
  // becomes 2198, and the runner's own 2600 is then kept.
  if ((kind == 0 || kind == 4) && std::fabs(p.x) < std::fabs(at.x)) p.x = at.x;
  evaluateAt(*this, runner, p, b, offset);
  return TACTIC_KEEP;
}

int32_t ZoneTactic::OnPlayEvent(int32_t event) {
  switch (event) {
    case TACTIC_EVENT_OWNED: return TACTIC_KEEP;
    case TACTIC_EVENT_REMOVED:
    case TACTIC_EVENT_SIDE_CHANGE:
    // Queueing instead of dropping keeps the fixed options alive: the tactic gives up its record
    // and waits until IsApplicable holds again.
    case TACTIC_EVENT_STOPPED: return TACTIC_REQUEUE;
    default: return TACTIC_KEEP;
  }
}

int32_t DynamicTactic::Evaluate() {
  // A dynamic tactic that cannot evaluate is dropped, never queued: it is never applicable, so a queued
  // one would hold a pending node for good.
  AiPlayer* owner = TEAMAI_ballOwner();
  if (!record || !owner || !owner->team || owner->team->index != team || !entry.player || !entry.player->actor)
    return TACTIC_DROP;
  Vec3 b{};
  int32_t offset = 0;
  ballReference(owner, &b, &offset);
  Vec3 p{};
  if (entry.flag == 0) {
    // A receiver is rated where he stands at evaluation time, so the entry's distance and heading
    // are not needed. A direction entry uses both, to project a point out from the owner.
    p = positionOf(entry.player);
  } else {
    MATH_pointAtHeading(&positionOf(entry.player), entry.a, entry.b, &p);
  }
  evaluateAt(*this, entry.player, p, b, offset);
  return TACTIC_KEEP;
}

int32_t DynamicTactic::OnPlayEvent(int32_t event) {
  switch (event) {
    case TACTIC_EVENT_OWNED: return TACTIC_KEEP;
    case TACTIC_EVENT_REMOVED:
    case TACTIC_EVENT_SIDE_CHANGE:
    case TACTIC_EVENT_STOPPED: return TACTIC_DROP;
    default: return TACTIC_KEEP;
  }
}

// --- pool --------------------------------------------------------------------------------------------

TacticPool::TacticPool() { Reset(nullptr); }

// Safe to repeat at each period start, as every list is rebuilt from the arrays. The walk over the
// active list has to come first: it needs the links that the loops below overwrite, and without it
// a tactic would keep pointing at a record that is free again.
void TacticPool::Reset(TacticPoolListener* l) {
  // Whatever was active lets go of its record.
  for (TacticNode* n = activeHead; n; n = n->next)
    if (n->tactic) n->tactic->record = nullptr;
  listener = l;
  serialCounter = 0;
  activeHead = activeTail = nullptr;
  freeActive = nullptr;
  // Built from the last node down, so nodes are handed out in rising index order and identical
  // matches use them identically.
  for (int32_t i = TACTIC_RECORDS_MAX - 1; i >= 0; --i) {
    nodes[i] = TacticNode{freeActive, nullptr, -1, nullptr};
    freeActive = &nodes[i];
  }
  pendingHead = pendingTail = nullptr;
  freePending = nullptr;
  for (int32_t i = TACTIC_PENDING_MAX - 1; i >= 0; --i) {
    pending[i] = PendingNode{freePending, nullptr, -1, nullptr};
    freePending = &pending[i];
  }
  cursor = nullptr;
  for (int32_t i = 0; i < TACTIC_RECORDS_MAX; ++i) {
    inUse[i] = 0;
    records[i].Prepare();
  }
}

bool TacticPool::IsPending(int32_t id) const {
  for (const PendingNode* p = pendingHead; p; p = p->next)
    if (p->id == id) return true;
  return false;
}

TacticNode* TacticPool::FindActive(int32_t id) {
  // Matches the id stored in the record at activation, not the tactic's own id field.
  for (TacticNode* n = activeHead; n; n = n->next)
    if (n->tactic && n->tactic->record && n->tactic->record->id == id) return n;
  return nullptr;
}

int32_t TacticPool::ActiveCount() const {
  int32_t n = 0;
  for (const TacticNode* p = activeHead; p; p = p->next) ++n;
  return n;
}

int32_t TacticPool::PendingCount() const {
  int32_t n = 0;
  for (const PendingNode* p = pendingHead; p; p = p->next) ++n;
  return n;
}

bool TacticPool::AddPending(Tactic* tactic, int32_t id) {
  // Refusing a queued id keeps each tactic in the queue at most once. Dynamic tactics never ask to
  // be queued, so the 26 zone ids fit in the 32 nodes.
  if (!tactic || IsPending(id) || !freePending) return false;
  if (listener) listener->OnPendingAdding(id);
  PendingNode* p = freePending;
  freePending = p->next;
  *p = PendingNode{nullptr, pendingTail, id, tactic};
  if (pendingTail) pendingTail->next = p;
  else pendingHead = p;
  pendingTail = p;
  if (listener) listener->OnPendingAdded(id);
  return true;
}

void TacticPool::ProcessPending() {
  for (PendingNode* p = pendingHead; p;) {
    // Read before activation, because a node that leaves the queue has its next pointer redirected
    // into the free list.
    PendingNode* next = p->next;
    // A tactic that cannot be activated (no record free) stays queued.
    if (p->tactic->IsApplicable() && Activate(p->tactic, p->id)) {
      if (p->prev) p->prev->next = p->next;
      else pendingHead = p->next;
      if (p->next) p->next->prev = p->prev;
      else pendingTail = p->prev;
      *p = PendingNode{freePending, nullptr, -1, nullptr};
      freePending = p;
    }
    p = next;
  }
}

// Needs both a free node and a free record and changes nothing until it has them, so a false
// return leaves the tactic as it was. The 26 zone and 9 dynamic tactics together stay below the 48
// records.
bool TacticPool::Activate(Tactic* tactic, int32_t id) {
  if (!tactic || FindActive(id) || !freeActive) return false;
  int32_t slot = -1;
  for (int32_t i = 0; i < TACTIC_RECORDS_MAX && slot < 0; ++i)
    if (!inUse[i]) slot = i;
  if (slot < 0) return false;
  TacticInstance& r = records[slot];
  inUse[slot] = 1;
  r.Clear();
  r.id = id;
  // Records are reused but serials are not, until the next Reset. A reader that remembers a serial
  // can therefore tell whether an option is still the same activation.
  r.serial = serialCounter++;
  tactic->record = &r;
  TacticNode* n = freeActive;
  freeActive = n->next;
  *n = TacticNode{nullptr, activeTail, -1, tactic};
  if (activeTail) activeTail->next = n;
  else activeHead = n;
  activeTail = n;
  if (!cursor) cursor = n;
  tactic->OnBind();
  tactic->OnBound();
  if (listener) listener->OnActivated(r);
  return true;
}

void TacticPool::Remove(TacticNode* node, bool requeue) {
  if (!node || !node->tactic) return;
  Tactic* t = node->tactic;
  // The id lives in the record, which is given up below, so it is taken now for the queue and for
  // the listener.
  const int32_t id = t->record ? t->record->id : -1;
  // The tactic decides whether it is queued. Callers that already have its answer pass false, so
  // it is not asked twice.
  if (requeue && t->OnPlayEvent(TACTIC_EVENT_REMOVED) == TACTIC_REQUEUE) AddPending(t, id);
  // The round-robin cursor must leave the node while its links still hold. It moves to the next
  // node, wraps to the head at the end of the list, and becomes null when this was the last active
  // tactic.
  if (cursor == node) {
    TacticNode* next = node->next ? node->next : activeHead;
    cursor = next == node ? nullptr : next;
  }
  if (node->prev) node->prev->next = node->next;
  else activeHead = node->next;
  if (node->next) node->next->prev = node->prev;
  else activeTail = node->prev;
  if (t->record) {
    const int32_t slot = static_cast<int32_t>(t->record - records);
    if (slot >= 0 && slot < TACTIC_RECORDS_MAX) inUse[slot] = 0;
  }
  t->record = nullptr;
  *node = TacticNode{freeActive, nullptr, -1, nullptr};
  freeActive = node;
  if (listener) listener->OnRemoved(id);
}

bool TacticPool::RemoveById(int32_t id, bool requeue) {
  TacticNode* n = FindActive(id);
  if (!n) return false;
  Remove(n, requeue);
  return true;
}

void TacticPool::Notify(int32_t event) {
  for (TacticNode* n = activeHead; n;) {
    TacticNode* next = n->next;
    Tactic* t = n->tactic;
    const int32_t r = t->OnPlayEvent(event);
    if (r == TACTIC_DROP) {
      Remove(n, false);
    } else if (r == TACTIC_REQUEUE) {
      // Queued before removal, since Remove clears the record that supplies the id.
      AddPending(t, t->record ? t->record->id : t->id);
      Remove(n, false);
    }
    n = next;
  }
}

void TacticPool::Process(TacticNode* node) {
  Tactic* t = node->tactic;
  // A fresh node carries -1, so the ratings are activated once per activation. The tick written
  // after Evaluate also marks the option as readable by GetTacticsByScore.
  if (node->lastEvaluation == -1) t->Prepare();
  const int32_t r = t->Evaluate();
  node->lastEvaluation = now();
  if (r == TACTIC_KEEP) {
    t->UpdateRatings();
    t->Rate();
  } else if (r == TACTIC_DROP) {
    Remove(node, false);
  } else {
    AddPending(t, t->record ? t->record->id : t->id);
    Remove(node, false);
  }
}

void TacticPool::UpdateSome(int32_t count) {
  // Each active tactic at most once a call, from the cursor onward round the list.
  const int32_t limit = std::min(count, ActiveCount());
  for (int32_t i = 0; i < limit && cursor; ++i) {
    TacticNode* node = cursor;
    // Moved on before Process, which may remove the node and relink it into the free list.
    cursor = node->next ? node->next : activeHead;
    Process(node);
  }
}

void TacticPool::Update(int32_t count) {
  // Runs before the evaluations, so a newly applicable tactic can get its turn in the same call.
  // One queued during UpdateSome waits for the next call.
  ProcessPending();
  if (cursor) UpdateSome(count);
}

// --- manager -----------------------------------------------------------------------------------------

TacticManager* TacticManager::Create() {
  if (!g_manager) {
    g_manager = new (std::nothrow) TacticManager();
    if (!g_manager) return nullptr;
    for (int32_t s = 0; s < TACTIC_DYNAMIC_SLOTS; ++s) g_manager->dynamicSlots[s] = DynamicSlot{0, 0, -1, DynamicTactic{}};
    // No widening of the pitch edge: a direction with nobody in it is open only as far as the pitch.
    g_manager->optionGrid.Init(optionGridPosition, 32, 0.2f, 0.005f, "AITACTIC_PA", 0.0f);
  }
  for (int32_t row = 0; row < TACTIC_ZONE_ROWS; ++row) {
    // Existing tactics are kept, so calling Create again only fills rows whose allocation failed
    // earlier.
    if (g_manager->zoneTactics[row]) continue;
    const ZoneRow z = zoneRow(row);
    g_manager->zoneTactics[row] = new (std::nothrow) ZoneTactic(z.team == 0 ? z.id : z.id - TACTIC_SIDE_ONE_IDS, z.team);
  }
  return g_manager;
}

TacticManager::~TacticManager() {
  // Reset writes through the active tactics' pointers, so it has to run before they are deleted.
  // Passing null also detaches this object as listener.
  pool.Reset(nullptr);
  for (ZoneTactic*& t : zoneTactics) {
    if (zoneRow(static_cast<int32_t>(&t - zoneTactics)).owned) delete t;
    t = nullptr;
  }
  optionGrid.Free();
}

void TacticManager::Destroy() {
  delete g_manager;
  g_manager = nullptr;
}

void TacticManager::Start() {
  TacticManager* m = g_manager;
  if (!m) return;
  // Clearing the remembered owner and state keeps the first tick from reporting a stop or a side
  // change against the previous period.
  m->lastOwner = nullptr;
  m->lastGameState = -1;
  m->pool.Reset(m);
  for (int32_t s = 0; s < TACTIC_DYNAMIC_SLOTS; ++s) {
    DynamicSlot& d = m->dynamicSlots[s];
    // Receivers get ids 13 to 16 and directions 17 to 21, clear of the zone ids 0 to 12 and 1000
    // to 1012. The pool finds tactics by id, so the ranges must not overlap.
    d.id = s < TACTIC_RECEIVER_SLOTS ? TACTIC_FIRST_RECEIVER_ID + s : TACTIC_FIRST_DIRECTION_ID + s - TACTIC_RECEIVER_SLOTS;
    d.inUse = d.refreshed = 0;
    d.tactic.id = d.id;
    d.tactic.record = nullptr;
  }
  for (int32_t row = 0; row < TACTIC_ZONE_ROWS; ++row)
    if (zoneRow(row).registerAtStart && m->zoneTactics[row]) m->pool.AddPending(m->zoneTactics[row], zoneRow(row).id);
}

void TacticManager::Update(int32_t count) {
  if (g_manager) g_manager->Tick(count);
}

void TacticManager::Tick(int32_t count) {
  // The team AI's owner: a shot in flight stays its striker's until it is touched, so that whoever takes
  // it next is seen as a change of side and the striker's side's options go at once.
  AiPlayer* owner = TEAMAI_ballOwner();
  const int32_t state = g_aiEngine.gameState;
  // The events compare this tick with the last, so they go out before the remembered values are
  // replaced, and before new dynamic options are made that an old event would wrongly drop.
  if (lastGameState == AI_GS_IN_PLAY && state != AI_GS_IN_PLAY) pool.Notify(TACTIC_EVENT_STOPPED);
  if (lastGameState == AI_GS_IN_PLAY && owner) pool.Notify(TACTIC_EVENT_OWNED);
  if (owner && lastOwner && owner->team != lastOwner->team) pool.Notify(TACTIC_EVENT_SIDE_CHANGE);
  lastOwner = owner;
  lastGameState = state;

  if (state == AI_GS_IN_PLAY && owner && owner->team && owner->actor && optionGrid.bins) {
    DynamicEntry entries[TACTIC_DIRECTION_SLOTS];
    // The order matters: BuildReceiverList centres the grid on the owner and BuildDirectionList
    // reads that same grid. Both must finish before pool.Update, whose evaluations move the grid
    // elsewhere. The entry buffer is shared, so receivers are applied before directions overwrite
    // it.
    const int32_t receivers = BuildReceiverList(owner, entries);
    UpdateDynamicGroup(entries, receivers, 0, TACTIC_RECEIVER_SLOTS);
    const int32_t directions = BuildDirectionList(owner, entries);
    UpdateDynamicGroup(entries, directions, TACTIC_RECEIVER_SLOTS, TACTIC_DIRECTION_SLOTS);
  }
  pool.Update(count);
}

int32_t TacticManager::BuildReceiverList(AiPlayer* owner, DynamicEntry* out) {
  if (!owner || !owner->team || !optionGrid.bins) return 0;
  // The grid is centred on the owner, facing the goal his side attacks.
  const int32_t team = owner->team->index;
  Vec3 at = positionOf(owner);
  at.y = 0.0f;
  const Vec3 goal{0.0f, 0.0f, attackedGoalZ(team)};
  optionGrid.Update(&at, headingTo(at, goal), team, 0, owner);
  int32_t idx[11];
  const int32_t found = std::min(optionGrid.PlayersWithin(idx, 0, kReceiverRadius), 11);
  int32_t n = 0;
  for (int32_t k = 0; k < found && n < TACTIC_RECEIVER_SLOTS; ++k) {
    const PosAnaPlayerInfo& r = optionGrid.players[0][idx[k]];
    if (r.player == owner) continue;
    out[n++] = DynamicEntry{r.player, r.distance, r.heading, 0, -1};
  }
  return n;
}

int32_t TacticManager::BuildDirectionList(AiPlayer* owner, DynamicEntry* out) {
  const int32_t n = optionGrid.dirCount;
  if (!owner || !owner->team || !optionGrid.bins || n <= 0) return 0;
  FreeDirInterval list[FREEDIR_MAX];
  const int32_t count = FREEDIR_rawRuns(list, FREEDIR_MAX, owner->team->index, kDirectionRange, optionGrid);
  for (int32_t k = 0; k < 4; ++k) {
    // Four candidates a quarter turn apart, starting from the grid's base heading.
    const int32_t d = optionGrid.GetBinOfHeading(optionGrid.baseHeading + 0.25f * static_cast<float>(k));
    int32_t dir = d, free = d;
    // A free direction within an eighth of a turn is taken instead.
    if (FREEDIR_directionOrNearestEdge(d, n, list, count, &free) && std::abs(FREEDIR_circularDiff(d, free, n)) * 8 <= n)
      dir = free;
    // The run covers half the bin's distance, at most 320 units: 500 gives 250 and 900 gives 320.
    const float reach = optionGrid.bins[dir].nearestOtherDist;
    out[k] = DynamicEntry{owner, std::min(reach * 0.5f, 320.0f), optionGrid.GetDirectionAngle(dir), 1, -1};
  }
  return 4;
}

// Works in three passes: match entries to slots in use, remove what was not matched, then place
// the new entries. Removal comes before placing so a freed slot and its id can be used again in
// the same tick.
void TacticManager::UpdateDynamicGroup(const DynamicEntry* entries, int32_t count, int32_t firstSlot, int32_t slots) {
  DynamicSlot* group = &dynamicSlots[firstSlot];
  for (int32_t s = 0; s < slots; ++s) group[s].refreshed = 0;
  bool matched[TACTIC_DIRECTION_SLOTS] = {};
  for (int32_t i = 0; i < count && i < TACTIC_DIRECTION_SLOTS; ++i)
    for (int32_t s = 0; s < slots; ++s) {
      DynamicSlot& d = group[s];
      // The directions all share the owner and flag 1, so the refreshed mark is what hands each
      // entry a different slot, in order. A matched option keeps its record and serial; only its
      // distance and heading change. A new owner matches none of the old directions, so they are
      // replaced.
      if (!d.inUse || d.refreshed || d.tactic.entry.player != entries[i].player || d.tactic.entry.flag != entries[i].flag)
        continue;
      d.refreshed = 1;
      d.tactic.entry.a = entries[i].a;
      d.tactic.entry.b = entries[i].b;
      matched[i] = true;
      break;
    }
  for (int32_t s = 0; s < slots; ++s)
    if (group[s].inUse && !group[s].refreshed && !pool.RemoveById(group[s].id, true)) group[s].inUse = 0;
  for (int32_t i = 0; i < count && i < TACTIC_DIRECTION_SLOTS; ++i) {
    if (matched[i]) continue;
    for (int32_t s = 0; s < slots; ++s) {
      DynamicSlot& d = group[s];
      if (d.inUse) continue;
      d.tactic.entry = entries[i];
      d.tactic.entry.slot = firstSlot + s;
      d.tactic.team = entries[i].player->team->index;
      d.tactic.id = d.id;
      d.inUse = 1;
      d.refreshed = 1;
      // A slot left marked in use without an active tactic would be matched next tick and never
      // evaluated, so a failed activation gives it back.
      if (!pool.Activate(&d.tactic, d.id)) d.inUse = 0;
      break;
    }
  }
}

void TacticManager::OnActivated(TacticInstance& record) { record.context.grid = &optionGrid; }

void TacticManager::OnRemoved(int32_t id) {
  // Called for every removal, including zone tactics, whose ids match no slot.
  for (DynamicSlot& d : dynamicSlots)
    if (d.id == id) d.inUse = 0;
}

float TacticManager::RecordScore(const TacticInstance& r) {
  // The threat component is left out because openness is already its complement. Components 0.75,
  // 0.5 and 0.7 give 0.65.
  return std::clamp((r.components[0] + r.components[1] + r.components[2]) * (1.0f / 3.0f), 0.0f, 1.0f);
}

// The caller's array must have room for TACTIC_RECORDS_MAX items. The items point into the pool's
// live records, so they hold only until those are evaluated again or reused.
int32_t TacticManager::GetTacticsByScore(TacticScoreRecord* out) {
  if (!g_manager || !out) return 0;
  int32_t n = 0;
  for (const TacticNode* p = g_manager->pool.activeHead; p && n < TACTIC_RECORDS_MAX; p = p->next) {
    // Only options evaluated at least once have rate components.
    const TacticInstance* r = p->tactic ? p->tactic->record : nullptr;
    if (!r || p->lastEvaluation == -1) continue;
    out[n++] = TacticScoreRecord{r->context.team, RecordScore(*r), r->context.runner, r};
  }
  TEAMAI_sort(out, n, [](const TacticScoreRecord& a, const TacticScoreRecord& b) {
    // Scaling keeps small differences through the cast to int: 0.7 against 0.65 gives about 50,
    // while gaps under 0.001 count as equal. A NaN difference returns 0, because converting it to
    // an int is undefined.
    const float d = (b.score - a.score) * 1000.0f;
    return d != d ? 0 : static_cast<int32_t>(d);
  });
  return n;
}

const TacticScoreRecord* TacticManager::FindBySerial(int32_t serial, const TacticScoreRecord* items, int32_t count) {
  if (!items) return nullptr;
  for (int32_t i = 0; i < count; ++i)
    if (items[i].record && items[i].record->serial == serial) return &items[i];
  return nullptr;
}

void TacticManager::HashRecords(StateHasher& h) {
  const TacticManager* m = g_manager;
  h.U8(m ? 1 : 0);
  if (!m) return;
  h.Player(m->lastOwner);
  h.I32(m->lastGameState);
  h.I32(m->pool.serialCounter);
  h.I32(m->pool.cursor && m->pool.cursor->tactic ? m->pool.cursor->tactic->id : -1);
  // Hashed in list order, since the order decides which option is evaluated next.
  for (const TacticNode* p = m->pool.activeHead; p; p = p->next) {
    h.I32(p->tactic ? p->tactic->id : -1);
    h.I32(p->lastEvaluation);
    if (p->tactic && p->tactic->record) p->tactic->record->Hash(h);
  }
  // The -2 marks where a list ends, so an entry moving from one list to the other changes the
  // hash.
  h.I32(-2);
  for (const PendingNode* p = m->pool.pendingHead; p; p = p->next) h.I32(p->id);
  h.I32(-2);
  for (const DynamicSlot& d : m->dynamicSlots) {
    h.U8(d.inUse);
    h.U8(d.refreshed);
    h.I32(d.id);
    h.Player(d.tactic.entry.player);
    h.F32(d.tactic.entry.a);
    h.F32(d.tactic.entry.b);
    h.I32(d.tactic.entry.flag);
  }
}
