/*
 * Keeps a short history of match incidents and says whether one still matters. OnEvent takes bus
 * events and either builds an entry through makeEntry, which reads the player, ball and rules
 * state of that moment, or tags the newest entry. Entries sit in a ring whose slots are also
 * linked by index, and the searches follow those links. Register fills the zone grid and hooks the
 * handler, so it has to run before play. Order matters for tags, because they land on whatever
 * entry is newest when they arrive.
 */
#include "match/analysis/event_log.h"

#include <cstring>

#include "match/ball/ball.h"
#include "match/core/engine_state.h"
#include "match/core/event_bus.h"
#include "match/ball/field.h"
#include "match/players/players.h"
#include "match/rules/rules.h"

MatchEventLog g_matchEventLog;

namespace {

// Indexed by kind, tags included. An entry starts with its kind's figure and a tag adds its own: a
// kind 11 kick (70) tagged as a penalty (150) gets 220.
constexpr int32_t kDurations[EVENTLOG_KINDS] = {100, 100, 70, 80, 120, 120, 90, 60, 60, 60, 80, 70, 50,
                                                50,  70,  70, 70, 120, 120, 150, 80, 100, 100, 90, 100, 50};

EventLogClock g_clock = nullptr;
EventLogZone g_zones[EVENTLOG_ZONES];

uint32_t now() {
  uint32_t frame = 0;
  if (g_clock && g_clock(&frame)) return frame;
  return static_cast<uint32_t>(g_aiEngine.matchTick);
}

AiPlayer* payloadPlayer(const void* payload) {
  AiPlayer* p = nullptr;
  if (payload) std::memcpy(&p, payload, sizeof p);
  return p;
}

int32_t payloadWord(const void* payload, int32_t offset) {
  int32_t v = 0;
  if (payload) std::memcpy(&v, static_cast<const uint8_t*>(payload) + offset, sizeof v);
  return v;
}

float absf(float v) { return v < 0.0f ? -v : v; }

// Makes an entry of kind k for p at the current tick and adds it to the global log.
void makeEntry(int32_t k, AiPlayer* p) {
  AiPlayer* other = nullptr;
  // The rules state names both players of a foul, so the caller's p is replaced. The other kinds
  // take the opponent nearest to the body as second player.
  if (k == EVLOG_FOUL_SUFFERED) {
    p = g_rules.foul.victim;
    other = g_rules.foul.offender;
  }
  if (!p || !p->team) return;
  const Vec3 body = p->actor ? p->actor->position : Vec3{0.0f, 0.0f, 0.0f};
  if (k != EVLOG_FOUL_SUFFERED && p->team->opponent)
    other = TEAM_findNearestPlayer(&body, p->team->opponent->index, SKIP_NOBODY, nullptr);
  MatchEventLogEntry e{};
  e.playerId = p->playerId;
  e.otherPlayerId = other ? other->playerId : -1;
  e.team = p->team->index;
  e.tick = g_aiEngine.matchTick;
  e.mask = 1u << k;
  e.duration = kDurations[k];
  e.ballPosition = g_ballSim.livePos;
  // Kinds 0 to 2 are placed at the ball, the rest where the player stands, so the order of the
  // enum matters here. The zones follow this position.
  e.position = k <= EVLOG_FRAME_HIT ? g_ballSim.livePos : body;
  e.zones = EVENTLOG_zonesOf(e.position.x, e.position.z);
  g_matchEventLog.Add(e);
}

// The entry just older than the newest one, when it is a kick by somebody other than the receiver.
const MatchEventLogEntry* kickBefore(const AiPlayer* receiver) {
  // Relies on the reception having been added already: GetFirst is then the reception itself and
  // GetNext the entry before it.
  const MatchEventLog& log = g_matchEventLog;
  const MatchEventLogEntry* p = log.GetNext(log.GetFirst());
  if (!p || !p->IsKick() || p->FindPlayer() == receiver) return nullptr;
  return p;
}

// A reception far up the pitch from where the kick was made, into the last third of the receiver's end.
bool longReception(const AiPlayer* r, const MatchEventLogEntry* kick) {
  // For a length of 6000, a kick at z 500 received at z 2400 counts: it is further from the
  // middle, gained 1900 (over 500) and lies 600 from the goal line (under 2000). The end comes
  // from the sign of z, not from the side the receiver attacks.
  const float z = r->actor ? r->actor->position.z : 0.0f;
  const float length = g_fieldGeometry.length;
  if (!(absf(z) > absf(kick->position.z))) return false;
  if (!(absf(z - kick->position.z) > length * 0.0833333f)) return false;
  const float line = static_cast<float>(static_cast<int32_t>(z >= 0.0f ? g_fieldGeometry.halfLength : -g_fieldGeometry.halfLength));
  return absf(line - z) < length * 0.333333f;
}

void reception(int32_t k, AiPlayer* p) {
  if (!p || !p->team) return;
  // Added first, so that both tags below go to this reception and kickBefore finds the entry
  // behind it.
  makeEntry(k, p);
  const MatchEventLogEntry* kick = kickBefore(p);
  if (!kick) return;
  if (longReception(p, kick)) g_matchEventLog.AddTag(EVLOG_TAG_LONG_RECEPTION);
  if (AiPlayer::IsInAttackingRange(p, nullptr)) g_matchEventLog.AddTag(EVLOG_TAG_ATTACKING_RECEPTION);
}

// Penalty, free-kick and corner events make no entry but mark the kick logged just before. If the
// newest entry is something else, the tag is dropped.
void tagKick(int32_t tag) {
  const MatchEventLogEntry* e = g_matchEventLog.GetFirst();
  if (e && e->IsKick()) g_matchEventLog.AddTag(tag);
}

}  // namespace

int32_t EVENTLOG_kindDuration(int32_t kind) { return kind >= 0 && kind < EVENTLOG_KINDS ? kDurations[kind] : 0; }

void EVENTLOG_setClock(EventLogClock clock) { g_clock = clock; }

// Rows run from high z to low z. The outer edges reach 160 past the lines, so a ball just out of
// play still falls in a zone. The bounds are copied from the pitch, so a new pitch size needs a
// new call.
void EVENTLOG_buildZones() {
  const int32_t w = static_cast<int32_t>(g_fieldGeometry.halfWidth);
  const int32_t l = static_cast<int32_t>(g_fieldGeometry.halfLength);
  const int32_t cols[5] = {-w - 160, -(w / 2), 0, w / 2, w + 160};
  const int32_t rows[9] = {l + 160, 3 * l / 4, l / 2, l / 4, 0, -(l / 4), -(l / 2), -(3 * l / 4), -l - 160};
  for (int32_t r = 0; r < 8; ++r) {
    for (int32_t c = 0; c < 4; ++c) g_zones[4 * r + c] = {cols[c], cols[c + 1], rows[r + 1], rows[r]};
  }
}

const EventLogZone* EVENTLOG_getZones() { return g_zones; }

// Bounds are inclusive, so a point on a shared edge sets several bits: (0, 0) lies in zones 13,
// 14, 17 and 18. A point beyond the grid gives 0.
uint32_t EVENTLOG_zonesOf(float x, float z) {
  uint32_t bits = 0;
  for (int32_t i = 0; i < EVENTLOG_ZONES; ++i) {
    const EventLogZone& zone = g_zones[i];
    if (x >= static_cast<float>(zone.x0) && x <= static_cast<float>(zone.x1) && z >= static_cast<float>(zone.z0) &&
        z <= static_cast<float>(zone.z1))
      bits |= 1u << i;
  }
  return bits;
}

// Looks the id up in the team as it is now, so the result is null once no listed player carries
// it.
AiPlayer* MatchEventLogEntry::FindPlayer() const {
  const AiTeam* t = TEAM_get(team);
  if (!t) return nullptr;
  for (int32_t i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i)
    if (t->players[i] && t->players[i]->playerId == playerId) return t->players[i];
  return nullptr;
}

AiPlayer* MatchEventLogEntry::FindOtherPlayer() const {
  const AiTeam* t = TEAM_get(team == 0 ? 1 : team == 1 ? 0 : -1);
  if (!t) return nullptr;
  for (int32_t i = 0; i < t->playerCount && i < TEAM_PLAYERS; ++i)
    if (t->players[i] && t->players[i]->playerId == otherPlayerId) return t->players[i];
  return nullptr;
}

void MatchEventLog::Register() {
  EVENTLOG_buildZones();
  static const struct {
    MatchEventId id;
    int32_t size;
  } sizes[] = {
      {MEV_HIGH_BALL_TOUCH, 76},
      {MEV_LOW_BALL_TOUCH, 76},
      {MEV_BALL_STRUCK, 76},
      {MEV_RESERVED_84, 76},
      {MEV_FREE_KICK_TAKEN, 76},
      {MEV_CORNER_TAKEN, 76},
      {MEV_PENALTY_TAKEN, 76},
      {MEV_THROW_IN_TAKEN, 76},
      {MEV_KICK_FOLLOW_UP, 28},
      {MEV_GOAL_DETECTED, 28},
      {MEV_OFFSIDE_WHISTLE, 40},
      {MEV_KEEPER_SAVE, 40},
      {MEV_BALL_OUT_OF_PLAY, 64},
      {MEV_FOUL_DECISION, 64},
      {MEV_BALL_HIT_BAR, 24},
      {MEV_BALL_HIT_POST, 24}};
  for (const auto& s : sizes) MATCHEVENT_register(s.id, s.size, OnEvent);
}

void MatchEventLog::OnEvent(int32_t id, void* payload) {
  MatchEventLog& log = g_matchEventLog;
  switch (id) {
    case MEV_OFFSIDE_WHISTLE: makeEntry(EVLOG_STOPPAGE, payloadPlayer(payload)); break;
    case MEV_GOAL_DETECTED:
      // The payload is not used: the engine state must already name the scorer when this event
      // arrives. With neither scorer set, no entry is made.
      makeEntry(EVLOG_GOAL, g_aiEngine.scorer ? g_aiEngine.scorer : g_aiEngine.ownGoalScorer);
      break;
    case MEV_BALL_OUT_OF_PLAY: {
      AiPlayer* p = payloadPlayer(payload);
      if (!p) break;
      makeEntry(EVLOG_OUT_OF_PLAY, p);
      const int32_t x = static_cast<int32_t>(g_ballSim.livePos.x);
      if (static_cast<float>(x < 0 ? -x : x) < g_fieldGeometry.goalHalfWidth && g_ballSim.livePos.y > 136.96f)
        log.AddTag(EVLOG_TAG_OVER_BAR);
      break;
    }
    case MEV_BALL_HIT_POST:
    case MEV_BALL_HIT_BAR:
      if (g_aiEngine.gameState == AI_GS_IN_PLAY) {
        AiPlayer* p = g_ballSim.kicker ? g_ballSim.kicker : g_ballSim.holder ? g_ballSim.holder : g_ballSim.prevHolder;
        makeEntry(EVLOG_FRAME_HIT, p);
      }
      break;
    case MEV_KICK_FOLLOW_UP:
      if (log.NewestIsKind9()) log.AddTag(EVLOG_TAG_70_ON_9);
      if (log.NewestIsKind10()) log.AddTag(EVLOG_TAG_70_ON_10);
      if (log.NewestIsKind11()) log.AddTag(EVLOG_TAG_70_ON_11);
      break;
    case MEV_HIGH_BALL_TOUCH: reception(EVLOG_RECEPTION_81, payloadPlayer(payload)); break;
    case MEV_LOW_BALL_TOUCH: reception(EVLOG_RECEPTION_82, payloadPlayer(payload)); break;
    case MEV_RESERVED_84: makeEntry(EVLOG_EVENT84, payloadPlayer(payload)); break;
    case MEV_BALL_STRUCK: {
      AiPlayer* p = payloadPlayer(payload);
      const uint32_t flags = static_cast<uint32_t>(payloadWord(payload, 8));
      static const uint32_t kFlags[6] = {0x2, 0x1, 0x8, 0x800, 0x20, 0x4};
      static const int32_t kKinds[6] = {EVLOG_KICK_2, EVLOG_KICK_1, EVLOG_KICK_8, EVLOG_KICK_8, EVLOG_KICK_20, EVLOG_KICK_4};
      // Several flags may be set, and each gives an entry in table order: flags 0x3 add
      // EVLOG_KICK_2, then EVLOG_KICK_1, and a tag that follows reaches only the latter.
      for (int32_t i = 0; i < 6; ++i)
        if (flags & kFlags[i]) makeEntry(kKinds[i], p);
      break;
    }
    case MEV_KEEPER_SAVE: {
      const int32_t sub = payloadWord(payload, 8);
      AiPlayer* p = payloadPlayer(payload);
      if (sub == 0 || sub == 1 || sub == 3) makeEntry(EVLOG_KEEPER_A, p);
      else if (sub == 2 || sub == 4 || sub == 8) makeEntry(EVLOG_KEEPER_C, p);
      else if (sub == 5 || sub == 12) makeEntry(EVLOG_KEEPER_B, p);
      break;
    }
    case MEV_PENALTY_TAKEN: tagKick(EVLOG_TAG_PENALTY); break;
    case MEV_FREE_KICK_TAKEN: tagKick(EVLOG_TAG_FREE_KICK); break;
    case MEV_CORNER_TAKEN: tagKick(EVLOG_TAG_AFTER_KICK); break;
    case MEV_THROW_IN_TAKEN: makeEntry(EVLOG_THROW_IN, payloadPlayer(payload)); break;
    case MEV_FOUL_DECISION: makeEntry(EVLOG_FOUL_SUFFERED, nullptr); break;
    default: break;
  }
}

void MatchEventLog::Reset() {
  oldest = newest = count = 0;
  for (MatchEventLogEntry& e : entries) {
    e = MatchEventLogEntry{};
    e.newer = e.older = -1;
  }
}

// The links in e are overwritten, so an entry copied from another log can be passed in, as Collect
// does. When a first full ring has oldest 0 and newest 19, the next entry moves them to 1 and 0; a
// pointer kept to slot 0 then shows the new entry.
void MatchEventLog::Add(const MatchEventLogEntry& e) {
  if (count <= 0) {
    oldest = newest = 0;
    count = 1;
  } else if (count >= EVENTLOG_ENTRIES) {
    oldest = (oldest + 1) % EVENTLOG_ENTRIES;
    newest = (newest + 1) % EVENTLOG_ENTRIES;
    // The new oldest entry still points back at the slot about to be reused. Cutting that link
    // stops a backward walk from running on into the newest entry.
    entries[oldest].older = -1;
  } else {
    ++count;
    newest = (newest + 1) % EVENTLOG_ENTRIES;
  }
  MatchEventLogEntry& slot = entries[newest];
  slot = e;
  slot.newer = -1;
  if (oldest == newest) {
    slot.older = -1;
  } else {
    slot.older = (newest + EVENTLOG_ENTRIES - 1) % EVENTLOG_ENTRIES;
    entries[slot.older].newer = newest;
  }
}

void MatchEventLog::AddTag(int32_t tag) {
  if (count <= 0 || tag < 0 || tag >= EVENTLOG_KINDS) return;
  entries[newest].mask |= 1u << tag;
  entries[newest].duration += kDurations[tag];
}

// Accepts only pointers into this log's own array, since the links are indices that mean nothing
// in another log.
int32_t MatchEventLog::IndexOf(const MatchEventLogEntry* e) const {
  if (!e || e < entries || e >= entries + EVENTLOG_ENTRIES) return -1;
  return static_cast<int32_t>(e - entries);
}

const MatchEventLogEntry* MatchEventLog::GetFirst() const { return count > 0 ? &entries[newest] : nullptr; }

const MatchEventLogEntry* MatchEventLog::GetNext(const MatchEventLogEntry* e) const {
  const int32_t i = IndexOf(e);
  if (i < 0 || e->older < 0 || e->older >= EVENTLOG_ENTRIES) return nullptr;
  return &entries[e->older];
}

const MatchEventLogEntry* MatchEventLog::GetNewer(const MatchEventLogEntry* e) const {
  const int32_t i = IndexOf(e);
  if (i < 0 || e->newer < 0 || e->newer >= EVENTLOG_ENTRIES) return nullptr;
  return &entries[e->newer];
}

const MatchEventLogEntry* MatchEventLog::FindNewest(uint32_t mask) const {
  for (const MatchEventLogEntry* e = GetFirst(); e; e = GetNext(e))
    if (e->mask & mask) return e;
  return nullptr;
}

const MatchEventLogEntry* MatchEventLog::FindOldest(uint32_t mask) const {
  if (count <= 0) return nullptr;
  for (const MatchEventLogEntry* e = &entries[oldest]; e; e = GetNewer(e))
    if (e->mask & mask) return e;
  return nullptr;
}

const MatchEventLogEntry* MatchEventLog::FindOlderThan(uint32_t mask, const MatchEventLogEntry* e) const {
  for (const MatchEventLogEntry* o = GetNext(e); o; o = GetNext(o))
    if (o->mask & mask) return o;
  return nullptr;
}

const MatchEventLogEntry* MatchEventLog::FindNewerThan(uint32_t mask, const MatchEventLogEntry* e) const {
  for (const MatchEventLogEntry* n = GetNewer(e); n; n = GetNewer(n))
    if (n->mask & mask) return n;
  return nullptr;
}

// Only the newest match is tested; an older one given a longer life by its tags does not count.
bool MatchEventLog::IsKindLive(uint32_t mask) const {
  const MatchEventLogEntry* e = FindNewest(mask);
  return e && IsEntryLive(e);
}

bool MatchEventLog::IsEntryLive(const MatchEventLogEntry* e) {
  if (!e) return false;
  // Age counts at three tenths: a duration of 100 is live at age 333 (99.9) and over at 334
  // (100.2). The subtraction is unsigned, so a tick just ahead of the clock wraps to a huge age
  // and is not live.
  const uint32_t age = now() - static_cast<uint32_t>(e->tick);
  const double scaled = static_cast<double>(age) * 0.3 * 65536.0;
  if (scaled >= 2147483648.0) return false;
  return static_cast<int64_t>(scaled) < static_cast<int64_t>(e->duration) * 65536;
}

void MatchEventLog::Collect(int32_t team, bool sinceOpponent, MatchEventLog* out, uint32_t maxTick) const {
  if (!out) return;
  // Because of this reset, out must be a different log, or the entries would be gone before they
  // are read.
  out->Reset();
  if (count <= 0) return;
  const uint32_t neutralMask = (7u << EVLOG_KEEPER_A) | (1u << EVLOG_FOUL_SUFFERED) | (1u << EVLOG_OUT_OF_PLAY);
  auto inTime = [maxTick](const MatchEventLogEntry* e) { return static_cast<uint32_t>(e->tick) <= maxTick; };
  int32_t start = 0;
  if (team != 2 && sinceOpponent) {
    // Finds the tick of the other side's newest entry that is not neutral. If that is 500, entries
    // at 480 are left out and this team's at 500 or 510 stay. Neutral entries do not set the mark
    // but are cut off by it.
    for (const MatchEventLogEntry* e = GetFirst(); e; e = GetNext(e)) {
      if (inTime(e) && e->team != team && !(e->mask & neutralMask)) {
        start = e->tick;
        break;
      }
    }
  }
  for (const MatchEventLogEntry* e = &entries[oldest]; e; e = GetNewer(e)) {
    if (!inTime(e) || !IsEntryLive(e)) continue;
    if (team != 2 && ((e->team != team && !(e->mask & neutralMask)) || e->tick < start)) continue;
    out->Add(*e);
  }
}
