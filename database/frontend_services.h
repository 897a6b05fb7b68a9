// What the computed columns, the query builder and the database's own look-ups need of the rest of the
// game: the front-end screens (team-to-league table, zones, upper case), the profiles (unlocks), the
// graphics libraries' random numbers.
//
// Until those subsystems are built, standins_frontend.cpp gives minimal stand-ins of every routine here
// (weak definitions, so that the real routine replaces its stand-in at link time; delete the stand-in
// once the subsystem exists).
#pragma once

#include <cstdint>

#include "foundation/system/string.h"

// The league of a team from the front end's team-to-league table; -1 when the team is not in it.
int32_t TEAMLEAGUE_lookup(int32_t teamId);
// The "zorvantazoneid" of the team's "teams" row.
int32_t GetZoneFromTeamId(int32_t teamId);
// Upper-case UTF-16 text, as the front end shows names.
System::WSTRING GUI_ToUpperWide(const System::WSTRING& text);

class ProfileManager {
 public:
  // Whether a profile (99: the active one) has unlocked an "unlockables" id.
  static bool IsUnlocked(int32_t id, int32_t profile);
};

// The graphics libraries' random number.
uint32_t QvglMath_Random();
