// What the computed columns and the query builder ask of the subsystems above the database: the
// front-end screens (team-to-league table, zones, upper case), the profiles (unlocks) and the graphics
// libraries' random numbers. The boot installs the game's (DB::SetFrontEndAccess); until one is
// installed no team is in a league or a zone, text keeps its case, nothing is unlocked and the random
// number is always 0.
#pragma once

#include <cstdint>

#include "foundation/system/string.h"

namespace DB {

class FrontEndAccess {
 public:
  // The league of a team; -1 when the team is not in the team-to-league table.
  virtual int32_t TeamLeague(int32_t teamId) = 0;
  // The "zorvantazoneid" of the team's "teams" row.
  virtual int32_t TeamZone(int32_t teamId) = 0;
  // Upper-case UTF-16 text, as the front end shows names.
  virtual System::WSTRING ToUpperWide(const System::WSTRING& text) = 0;
  // Whether a profile (99: the active one) has unlocked an "unlockables" id.
  virtual bool IsUnlocked(int32_t id, int32_t profile) = 0;
  virtual uint32_t Random() = 0;
  virtual ~FrontEndAccess() = default;
};

// nullptr restores the empty access.
void SetFrontEndAccess(FrontEndAccess* access);
FrontEndAccess& FrontEnd();

}  // namespace DB
