// Situation mode: a match started part-way through a story the front end describes (score and minute,
// goals, bookings, injuries, shots, tackles and fouls already counted, substitutions left, the restart
// to begin with, and injuries scheduled for later). Events name a team, a line (0 forwards, 1 midfield,
// 2 defence) and a rank within it (0 the best); the player who fits is found when the situation is
// applied. Every random draw comes from the simulation's generator, so both machines and a replay agree.
#pragma once

#include <cstdint>

#include "platform/math/vmath.h"

class AiPlayer;
struct MatchPeriod;

struct SituationRecord {
  int32_t goals[10][7];      // team, shown-clock time, line, rank, ...
  int32_t bookings[12][7];   // team, minute, line, rank, -, kind (1 yellow, 2 red), -
  int32_t injuries[4][7];    // team, value, line, rank, kind, ...
  int32_t shots[45][7];      // team, -, line, rank, -, -, on target
  int32_t tackles[40][7];    // team, -, line, clean, ...
  int32_t fouls[20][7];      // team, -, line, ...
  int32_t unused0, injuryCount, bookingCount, unused1[6];
  int32_t corners[2], offsides[2], subsLeft[2];
  int32_t tackleCount, shotCount, foulCount;
  int32_t periodSetup;  // 0..4
  int32_t restartTeam;
  int32_t homeGoals, awayGoals;
  int32_t restartPeriod;
  int32_t unused2;
  int32_t restartKind;  // 1 throw-in, 2 corner, 3 goal kick, 4 penalty, 5 free kick
  int32_t minute;
  int32_t restartVariant;
  int32_t spotIndex;
  int32_t active;
};
extern SituationRecord g_situationRecord;

constexpr int32_t SITUATION_MAX_INJURIES = 6;
struct ScheduledInjury {
  int32_t severity, line, rank, time;
  uint8_t used;
};

class SituationMode {
 public:
  int32_t goals[2];
  int32_t restartPeriod, minute, restartTeam, restartKind;
  uint8_t restartApplied;
  int32_t restartVariant, periodSetup;
  uint8_t spotComputed;
  Vec3 spot;
  int32_t injuryCount, bookingCount, shotCount;
  int32_t injuryMap[2][11];  // player index -> scheduled injury, -1 none
  ScheduledInjury scheduled[2][SITUATION_MAX_INJURIES];
  int32_t scheduledCount[2];

  static void Reset();
  static void ClearEvents(SituationRecord* record);
  static SituationMode* GetActive();
  static void Start();
  static void Release();
  static void SetupPeriods(MatchPeriod* rows);
  static void ApplyAtPeriodStart();
  static void ApplyRestart();
  static Vec3 GetRestartSpot();
  static void AssignFutureInjuries(int32_t team);
  static int32_t TakeScheduledInjury(AiPlayer* p, bool contact);
  static AiPlayer* PickOne(int32_t team, int32_t line, int32_t rank);
  // Line candidates of a team (up to 5 per line, best first); rebuilt before each group of events.
  static void RebuildCandidates(int32_t team);
  static AiPlayer* Candidate(int32_t team, int32_t line, int32_t rank);
};
