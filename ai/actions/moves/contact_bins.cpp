// The carrier notice, the transition list with the intercept-move search, and the contact bins.
#include "ai/actions/moves/contact_bins.h"

#include <cmath>

#include "ai/actions/instances/dribble_instance.h"
#include "ai/actions/interface.h"
#include "ai/actions/moves/press.h"
#include "ai/actions/moves/sequence_data.h"
#include "ai/actions/states/action_queries.h"
#include "ai/actions/states/carrier_state.h"
#include "ai/actions/states/open_play.h"
#include "ai/defence/interface.h"
#include "animation/contact.h"
#include "animation/match_actor.h"
#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/geometry.h"
#include "match/core/maths.h"
#include "match/players/player_tick.h"
#include "match/players/players.h"
#include "platform/core/sys.h"

using Animation::BlendedContactSequence;
using Animation::Sequence;

CarrierNotice g_carrierNotice{};
TransitionList g_transitionList{};
ContactBins g_contactBins{};
SequenceDataSet* g_reactionDataSet = nullptr;

namespace {

constexpr int32_t kNoTouch = 100;
constexpr int32_t kHorizon = 100;
constexpr float kTurnTolerance = 0.0916667f;

int32_t now() { return g_aiEngine.matchTick; }
const Vec3& ball() { return g_ballSim.livePos; }
bool usable(const AiPlayer* p) { return p != nullptr && p->actor != nullptr; }
const Vec3& pos(const AiPlayer* p) { return p->actor->position; }
float distXZ(const Vec3& a, const Vec3& b) { return std::sqrt(MATH_distSqXZ(&a, &b)); }
float heading(const Vec3& from, const Vec3& to) { return ANGLE_headingXZ(&from, &to); }
float absWrap(float a) { return std::fabs(ANGLE_wrap(a)); }

DribbleInstance* dribbleOf(const AiPlayer* p) {
  const Animation::MatchActor* a = usable(p) ? ACTION_actor(p) : nullptr;
  return a != nullptr ? DRIBBLE_asInstance(a->Pending().Get()) : nullptr;
}

// Start speed, start move-turn and start phase of a blended contact: its first member's linked motion.
struct StartValues {
  float speed = 0.0f, moveTurn = 0.0f, phase = 0.0f;
};
StartValues startOf(const BlendedContactSequence* s) {
  StartValues v;
  const Sequence* first = s != nullptr && s->memberCount > 0 ? s->members[0] : nullptr;
  if (first == nullptr) return v;
  if (const auto* m = Animation::AsMoveGroupTarget(first->GetMotionData())) {
    v.speed = m->StartSpeed();
    v.moveTurn = m->HeadingOffset();
    v.phase = m->Phase();
  }
  return v;
}

// The contact key at a tick: the ball's distance and direction (turns, from the facing) from the clip's
// start root, and its height. The animation library keeps the contact event's values in that order as
// the key's x, y and z.
struct KeyAt {
  float distance = 0.0f, direction = 0.0f, height = 0.0f;
};
bool keyAt(const BlendedContactSequence* s, int32_t tick, KeyAt* out) {
  return s->SampleContactPoint(tick, &out->distance, &out->direction, &out->height);
}

template <class Take>
void scanBlended(uint32_t anyBits, Take take) {
  Animation::SequenceBank* bank = Animation::g_globalSequenceBank;
  if (bank == nullptr) return;
  for (Sequence* s = bank->FindFirst(4, TRANSITION_COLUMN, static_cast<int32_t>(anyBits), false); s != nullptr;
       s = bank->FindNext())
    if (s->GetKind() == 4) take(static_cast<BlendedContactSequence*>(s));
}

void buildTransitionList() {
  TransitionList& l = g_transitionList;
  l.count = 0;
  int32_t refused = 0;
  scanBlended(TRANSITION_FLAGS, [&](BlendedContactSequence* s) {
    if (l.count >= TRANSITION_MAX) {
      ++refused;
      return;
    }
    const StartValues v = startOf(s);
    l.sequence[l.count] = s;
    l.startSpeed[l.count] = v.speed;
    l.startMoveTurn[l.count] = v.moveTurn;
    l.flag[l.count] = (s->flags & CONTACT_FACING_FLAG) != 0 ? 1 : 0;
    ++l.count;
  });
  if (refused > 0)
    PRINT_alert("TRANSITION_initTables: the transition list holds %d moves; %d more of the bank are left out\n",
                static_cast<int>(TRANSITION_MAX), static_cast<int>(refused));
}

// One candidate of the intercept search.
struct Candidate {
  int32_t entry = -1;
  int32_t tick = 1000;
  float runDistance = 1000.0f;
  float perTick = 1000.0f;
  float phaseError = 1.0f;
  float speedDifference = 10.0f;
  KeyAt key;
  float facing = 0.0f;
  Vec3 neededRoot{};
  Vec3 ballAt{};
};

bool better(const Candidate& c, const Candidate& best) {
  if (c.tick < best.tick) return true;
  return MATH_isClearlyLess(c.runDistance, best.runDistance, 1.0f) && MATH_isClearlyLess(c.perTick, best.perTick, 0.1f) &&
         MATH_isLessOrClose(c.phaseError, best.phaseError, 0.05f) &&
         MATH_isLessOrClose(c.speedDifference, best.speedDifference, 0.25f);
}

// The horizon of the search: the carrier's next touch, at least 7 ticks while the player can challenge
// the holder in the middle of a dribble touch.
int32_t horizonFor(AiPlayer* p, bool ignoreCarrierTouch) {
  int32_t horizon = ignoreCarrierTouch ? kHorizon : CARRIER_ticksToNextTouch();
  AiPlayer* holder = g_ballSim.holder;
  if (horizon >= 7 || !BLOCK_isHolderInReach(p, holder)) return horizon;
  if (AiPlayer::IsHumanControlled(p) && !AiPlayer::IsPadInput7Active(p)) return horizon;
  const DribbleInstance* d = dribbleOf(holder);
  if (d == nullptr) return horizon;
  int32_t start = 0, end = 0;
  Vec3 at{};
  d->GetTouchWindow(&start, &end, &at);
  return now() > start && now() < end + 10 ? 7 : horizon;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Carrier notice

void CARRIER_announceTouch(int32_t ticksAhead, const Vec3* point) {
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (toucher == nullptr || point == nullptr) return;
  CarrierNotice& n = g_carrierNotice;
  n.kind = CARRIER_NOTICE_TOUCH;
  n.touchTick = now() + ticksAhead;
  n.ballAtNotice = ball();
  n.touchPoint = *point;
  n.touchHeading = heading(ball(), *point);
  const AiTeam* them = toucher->team != nullptr ? toucher->team->opponent : nullptr;
  if (them == nullptr) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i)
    if (usable(them->players[i])) MARKING_tellCarrierTouch(them->players[i], ticksAhead, point);
}

void CARRIER_announceMove(int32_t ticksAhead, float value) {
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (toucher == nullptr) return;
  CarrierNotice& n = g_carrierNotice;
  n.kind = CARRIER_NOTICE_MOVE;
  n.moveTick = now() + ticksAhead;
  n.moveHeading = usable(toucher) ? PLAYER_bodyMoveHeading(toucher) : 0.0f;
  const AiTeam* them = toucher->team != nullptr ? toucher->team->opponent : nullptr;
  if (them == nullptr) return;
  for (int32_t i = 0; i < TEAM_countedPlayers(them); ++i)
    if (usable(them->players[i])) MARKING_tellCarrierMove(them->players[i], ticksAhead, n.moveHeading, value);
}

bool CARRIER_touchHasPassed() { return g_carrierNotice.touchTick < now(); }

void CARRIER_getAimPoint(const AiPlayer*, Vec3* out) {
  if (out == nullptr) return;
  const AiPlayer* toucher = g_ballSim.lastToucher;
  if (g_ballSim.holder != nullptr && usable(toucher)) {
    *out = pos(toucher);
    return;
  }
  Vec3 point{};
  if (BALL_getScheduledTouch(nullptr, nullptr, &point)) {
    *out = point;
    out->y = 0.0f;
    return;
  }
  *out = ball();
}

int32_t CARRIER_ticksToNextTouch() {
  int32_t tick = 0;
  const bool scheduled = BALL_getScheduledTouch(nullptr, &tick, nullptr);
  if (const DribbleInstance* d = dribbleOf(g_ballSim.holder); d != nullptr && scheduled) {
    DribbleTouchWindow first{}, second{};
    return d->GetNextTouch(&first, &second) ? first.ticks : kNoTouch;
  }
  if (g_ballSim.lastToucher != nullptr && scheduled) return tick - now();
  return kNoTouch;
}

void BLOCKDATA_init() {
  MARKING_buildDataSets();
  g_carrierNotice = CarrierNotice{};
}

void BLOCKDATA_free() { MARKING_freeDataSets(); }

// ---------------------------------------------------------------------------------------------------
// Bins

int32_t BINS_sector(float direction) {
  const float d = direction - std::floor(direction);
  return static_cast<int32_t>(std::floor((d + 1.0f / 16.0f) * 8.0f)) % BINS_SECTORS;
}

void BINS_clear() {
  ContactBins& b = g_contactBins;
  for (int32_t& c : b.count) c = 0;
  b.entryCount = 0;
  for (int32_t i = 0; i < BINS_MAX_ENTRIES; ++i) {
    b.entries[i] = ContactBinEntry{};
    b.entries[i].index = static_cast<uint16_t>(i);
  }
}

void BINS_build() {
  ContactBins& b = g_contactBins;
  int32_t overEntries = 0, overBins = 0;
  scanBlended(BINS_FLAGS, [&](BlendedContactSequence* s) {
    if (b.entryCount >= BINS_MAX_ENTRIES) {
      ++overEntries;
      return;
    }
    int32_t first = 0, last = 0;
    s->GetTickRange(&first, &last);
    KeyAt a, z;
    if (!keyAt(s, first, &a) || !keyAt(s, last, &z)) return;  // no contact keys: nothing to bin
    const StartValues v = startOf(s);
    const int32_t bin = BINS_sector(z.direction) + (v.speed < BINS_FAST_SPEED ? 0 : BINS_SECTORS);
    if (b.count[bin] >= BINS_PER_BIN) {
      ++overBins;
      return;
    }
    ContactBinEntry& e = b.entries[b.entryCount++];
    e.firstKeyTick = first;
    e.lastKeyTick = last;
    e.sequence = s;
    e.startMoveTurn = v.moveTurn;
    e.firstDistance = a.distance;
    e.lastDistance = z.distance;
    e.flag = (s->flags & CONTACT_FACING_FLAG) != 0 ? 1 : 0;
    b.bins[bin][b.count[bin]++] = &e;
  });
  if (overEntries > 0)
    PRINT_alert("BINS_build: the contact bins hold %d moves; %d more of the bank are left out\n",
                static_cast<int>(BINS_MAX_ENTRIES), static_cast<int>(overEntries));
  if (overBins > 0)
    PRINT_alert("BINS_build: a contact bin holds %d moves; %d more of the bank are left out\n",
                static_cast<int>(BINS_PER_BIN), static_cast<int>(overBins));
}

int32_t BINS_findBin(float speed, float direction) {
  if (speed >= BINS_FAST_SPEED) return BINS_SECTORS + BINS_sector(direction);
  int32_t best = BINS_sector(direction - 0.125f);
  for (const float d : {direction, direction + 0.125f}) {
    const int32_t s = BINS_sector(d);
    if (g_contactBins.count[s] > g_contactBins.count[best]) best = s;
  }
  return best;
}

int32_t BINS_collectNearestSectors(int32_t bin, float direction, ContactBinList* out) {
  if (out == nullptr) return 2;
  out->count = 0;
  int32_t best = 2;
  if (bin < 0 || bin >= BINS_COUNT) return best;
  const int32_t want = BINS_sector(direction);
  for (int32_t i = 0; i < g_contactBins.count[bin]; ++i) {
    ContactBinEntry* e = g_contactBins.bins[bin][i];
    const int32_t r = std::abs(want - BINS_sector(e->startMoveTurn));
    const int32_t d = r <= 4 ? r : BINS_SECTORS - r;
    if (d > best) continue;
    if (d < best) {
      out->count = 0;
      best = d;
    }
    out->entries[out->count++] = e;
  }
  return best;
}

int32_t BINS_collectNearestPhase(const ContactBinList* list, float phase, ContactBinList* out) {
  if (out == nullptr) return 4;
  out->count = 0;
  int32_t best = 4;
  if (list == nullptr) return best;
  for (int32_t i = 0; i < list->count && i < BINS_PER_BIN; ++i) {
    ContactBinEntry* e = list->entries[i];
    const float diff = std::fabs(SEQ_headingDifference(startOf(e->sequence).phase, phase));
    const int32_t bucket = static_cast<int32_t>(std::floor(8.0f * (diff + 1.0f / 16.0f)));
    if (bucket > best) continue;
    if (bucket < best) {
      out->count = 0;
      best = bucket;
    }
    out->entries[out->count++] = e;
  }
  return best;
}

// ---------------------------------------------------------------------------------------------------
// Transition list

void TRANSITION_initTables() {
  SEQDATASET_destroy(&g_reactionDataSet);
  g_reactionDataSet = SEQDATASET_create(REACTION_COLUMN, 0xFFFFFFFFu, false, nullptr);
  BINS_clear();
  BINS_build();
  buildTransitionList();
}

void TRANSITION_freeTables() {
  SEQDATASET_destroy(&g_reactionDataSet);
  BINS_clear();
  g_transitionList.count = 0;
}

bool TRANSITION_findInterceptMove(AiPlayer* p, bool ignoreCarrierTouch) {
  if (!usable(p)) return false;
  PlayerContactRecord& c = p->contact;
  if (c.planTick == now()) return c.planValid != 0;
  const Vec3 root = pos(p);
  const float facing = p->actor->heading;
  if (absWrap(heading(root, ball()) - facing) > 0.25f) return false;
  c.planTick = now();
  c.planValid = 0;

  const float speed = PLAYER_bodySpeed(p);
  const float moveHeading = PLAYER_bodyMoveHeading(p);
  const float moveTurn = ANGLE_wrap(moveHeading - facing);
  const Animation::MatchActor* actor = ACTION_actor(p);
  const float gait = actor != nullptr ? actor->movePhase : 0.0f;
  const float q = g_ballSim.speedXZ < 1.0f ? 6.0f : 4.0f;
  const int32_t horizon = horizonFor(p, ignoreCarrierTouch);
  const AiPlayer* holder = g_ballSim.holder;
  const bool fast = speed >= 5.0f;
  const uint8_t facingMatch =
      fast && usable(holder) && absWrap(facing - holder->actor->heading) < 1.0f / 3.0f ? 1 : 0;
  const bool ballClose = distXZ(root, ball()) <= 48.0f;

  // The ball's path is read once for the whole search.
  Vec3 path[kHorizon];
  const int32_t known = horizon < kHorizon ? (horizon > 0 ? horizon : 0) : kHorizon;
  for (int32_t t = 1; t < known; ++t) {
    path[t] = ball();
    BALL_getFuturePos(t, true, &path[t]);
  }

  const TransitionList& l = g_transitionList;
  Candidate best;
  for (int32_t i = 0; i < l.count; ++i) {
    if (fast && l.flag[i] != facingMatch && !ballClose) continue;
    const float speedDifference = std::fabs(l.startSpeed[i] - speed);
    if (!(speedDifference < 3.1f) || absWrap(l.startMoveTurn[i] - moveTurn) >= kTurnTolerance) continue;
    const BlendedContactSequence* s = l.sequence[i];
    int32_t first = 0, last = 0;
    s->GetTickRange(&first, &last);
    const int32_t middle = first + (last - first) / 2;
    float phaseError = -1.0f;
    for (int32_t a = first < 1 ? 1 : first; a <= middle && a < known; ++a) {
      KeyAt k;
      if (!keyAt(s, a, &k)) continue;
      const Vec3& b = path[a];
      if (std::fabs(b.y - k.height) > 8.0f) continue;
      const float needed = ANGLE_wrap(heading(root, b) - k.direction);
      if (absWrap(ANGLE_wrap(moveHeading - needed) - l.startMoveTurn[i]) >= kTurnTolerance) continue;
      Vec3 r;
      MATH_pointAtHeading(&b, -k.distance, ANGLE_wrap(needed + k.direction), &r);
      const float run = distXZ(root, r);
      const float perTick = run / static_cast<float>(a);
      const float bend = absWrap(heading(root, r) - heading(r, b));
      const float limit = bend < 0.125f ? q * 0.25f : bend < 0.25f ? q * 0.5f : q;
      if (!(perTick < limit)) continue;
      if (phaseError < 0.0f) phaseError = std::fabs(SEQ_headingDifference(startOf(s).phase, gait));
      Candidate cand;
      cand.entry = i;
      cand.tick = a;
      cand.runDistance = run;
      cand.perTick = perTick;
      cand.phaseError = phaseError;
      cand.speedDifference = speedDifference;
      cand.key = k;
      cand.facing = needed;
      cand.neededRoot = r;
      cand.ballAt = b;
      if (better(cand, best)) best = cand;
    }
  }
  if (best.entry < 0) return false;

  BlendedContactSequence* s = l.sequence[best.entry];
  c.planValid = 1;
  c.planContactTick = now() + best.tick;
  c.planContactPoint = best.ballAt;
  c.interceptSequence = CARRIER_sequenceRef(s);
  c.interceptKey = Vec3{best.key.distance, best.key.direction, best.key.height};
  c.interceptStartTick = now();
  c.interceptFacing = best.facing;
  c.interceptRoot = root;
  c.interceptNeededRoot = best.neededRoot;
  c.interceptMoveHeading = moveHeading;
  c.interceptAside = 0;
  // Where the root stands at the contact: the clip's own travel up to it, turned to the needed facing.
  float travel = 0.0f, direction = 0.0f;
  s->GetDisplacement(best.tick, 0.0f, static_cast<float>(best.tick), 0.0f, false, &travel, &direction);
  MATH_pointAtHeading(&best.neededRoot, travel, ANGLE_wrap(direction + best.facing), &c.interceptContactRoot);
  return true;
}
