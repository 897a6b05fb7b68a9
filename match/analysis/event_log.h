// The match event log: the last twenty notable things that happened in play (goals, kicks by type,
// receptions, goalkeeper actions, fouls suffered, throw-ins, goal-frame hits, balls out of play), each
// with who, where and when, and how long it stays relevant. One handler on the match event bus turns
// selected events into entries or tags the newest entry. The presentation and the match audio walk the
// entries, ask whether a kind is still live and collect filtered copies into logs of their own. Every
// entry carries the pitch zones it happened in, from a 4 x 8 grid built when the handler registers.
// Game thread only.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;

constexpr int32_t EVENTLOG_ENTRIES = 20;
constexpr int32_t EVENTLOG_KINDS = 26;
constexpr int32_t EVENTLOG_ZONES = 32;

// Kinds 0..16 make entries; 17..25 are tags ORed into the newest entry.
enum : int32_t {
  EVLOG_GOAL = 0,
  EVLOG_OUT_OF_PLAY = 1,
  EVLOG_FRAME_HIT = 2,
  EVLOG_THROW_IN = 3,
  EVLOG_FOUL_SUFFERED = 4,
  EVLOG_STOPPAGE = 5,
  EVLOG_EVENT84 = 6,
  EVLOG_KICK_2 = 7,
  EVLOG_KICK_1 = 8,
  EVLOG_KICK_8 = 9,
  EVLOG_KICK_20 = 10,
  EVLOG_KICK_4 = 11,
  EVLOG_RECEPTION_82 = 12,
  EVLOG_RECEPTION_81 = 13,
  EVLOG_KEEPER_A = 14,
  EVLOG_KEEPER_B = 15,
  EVLOG_KEEPER_C = 16,
  EVLOG_TAG_AFTER_KICK = 17,
  EVLOG_TAG_FREE_KICK = 18,
  EVLOG_TAG_PENALTY = 19,
  EVLOG_TAG_70_ON_9 = 20,
  EVLOG_TAG_70_ON_10 = 21,
  EVLOG_TAG_70_ON_11 = 22,
  EVLOG_TAG_LONG_RECEPTION = 23,
  EVLOG_TAG_ATTACKING_RECEPTION = 24,
  EVLOG_TAG_OVER_BAR = 25,
};
constexpr uint32_t EVLOG_KICK_MASK = 0x1fu << EVLOG_KICK_2;  // kinds 7..11

int32_t EVENTLOG_kindDuration(int32_t kind);

struct MatchEventLogEntry {
  uint32_t mask;
  int32_t duration;
  uint32_t zones;
  int32_t tick;
  int32_t team;
  int32_t playerId;
  int32_t otherPlayerId;
  Vec3 position;
  Vec3 ballPosition;
  int32_t newer;
  int32_t older;

  bool IsKick() const { return (mask & EVLOG_KICK_MASK) != 0; }
  bool IsKind9() const { return (mask & (1u << EVLOG_KICK_8)) != 0; }
  bool IsTagged18() const { return (mask & (1u << EVLOG_TAG_FREE_KICK)) != 0; }
  bool IsThrowIn() const { return (mask & (1u << EVLOG_THROW_IN)) != 0; }
  bool IsTagged17() const { return (mask & (1u << EVLOG_TAG_AFTER_KICK)) != 0; }
  bool IsKeeperAction() const { return (mask & (7u << EVLOG_KEEPER_A)) != 0; }
  bool IsGoal() const { return (mask & 1u) != 0; }
  // The entry's player among his side's counted players, and the other player in the other team.
  AiPlayer* FindPlayer() const;
  AiPlayer* FindOtherPlayer() const;
};

class MatchEventLog {
 public:
  MatchEventLogEntry entries[EVENTLOG_ENTRIES];
  int32_t oldest;
  int32_t newest;
  int32_t count;

  MatchEventLog() { Reset(); }
  // Builds the zone grid from the pitch and registers the global log's handler with the event bus.
  static void Register();
  static void OnEvent(int32_t id, void* payload);

  void Reset();
  void Add(const MatchEventLogEntry& e);
  // Tags the newest entry (nothing on an empty log).
  void AddTag(int32_t tag);
  const MatchEventLogEntry* GetFirst() const;
  const MatchEventLogEntry* GetNext(const MatchEventLogEntry* e) const;
  const MatchEventLogEntry* GetNewer(const MatchEventLogEntry* e) const;
  const MatchEventLogEntry* FindNewest(uint32_t mask) const;
  const MatchEventLogEntry* FindOldest(uint32_t mask) const;
  const MatchEventLogEntry* FindOlderThan(uint32_t mask, const MatchEventLogEntry* e) const;
  const MatchEventLogEntry* FindNewerThan(uint32_t mask, const MatchEventLogEntry* e) const;
  bool IsKindLive(uint32_t mask) const;
  // team 2 takes every live entry; otherwise the team's own and the neutral ones (keeper actions,
  // fouls suffered, balls out of play), since the other side's newest entry when sinceOpponent.
  void Collect(int32_t team, bool sinceOpponent, MatchEventLog* out, uint32_t maxTick) const;
  static bool IsEntryLive(const MatchEventLogEntry* e);
  bool NewestIsKind9() const { return NewestHas(1u << EVLOG_KICK_8); }
  bool NewestIsKind10() const { return NewestHas(1u << EVLOG_KICK_20); }
  bool NewestIsKind11() const { return NewestHas(1u << EVLOG_KICK_4); }

 private:
  bool NewestHas(uint32_t bits) const { return count > 0 && (entries[newest].mask & bits) != 0; }
  int32_t IndexOf(const MatchEventLogEntry* e) const;
};
extern MatchEventLog g_matchEventLog;

// The zone grid as built: zone i = 4 x row + column, bounds {x from, x to, z from, z to}.
struct EventLogZone {
  int32_t x0, x1, z0, z1;
};
void EVENTLOG_buildZones();
const EventLogZone* EVENTLOG_getZones();
uint32_t EVENTLOG_zonesOf(float x, float z);

// The clock that ages the entries: the replay recorder's frame counter while it exists. The recorder
// sits above the match, so the boot installs the one routine that reads it; without it (or while it
// answers false) the match tick ages them, so the entries stay usable in a match that records no replay.
using EventLogClock = bool (*)(uint32_t* frame);
void EVENTLOG_setClock(EventLogClock clock);
