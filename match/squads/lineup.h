// Line-ups: after a formation change or a change of squad, the line-up is arranged again so that the
// team fields exactly the slots of its formation with suitable players. One pass does it on a match
// sheet during a match (the players on the pitch take their new roles at once), on a sheet outside a
// match, and on a team's squad rows in the game database. Game thread only.
#pragma once

#include <cstdint>

constexpr int32_t LINEUP_ROWS = 50;
constexpr int32_t LINEUP_STARTERS = 11;

// How well a player of preferred position code p (0..31) suits a slot of position code slot; 0
// outside the table.
float LINEUP_suitability(int32_t slot, int32_t p);
// The suitability group (0..10) of a position code; -1 outside the table.
int32_t LINEUP_group(int32_t code);

// The pass takes a formation's slots from the formations (a formation they do not have keeps the slots
// its starters hold now), the bench size from the competition (DB::GetBenchSize), gives the team its
// formation, has the situation give its scheduled injuries again and starts the team's strategies again
// (TeamStrategy::Init).

// One run over rows the caller fills (exposed for the three settings and for tests).
struct LineupRow {
  int32_t startSlot;
  int32_t slot;
  int32_t preferred;
  uint8_t unavailable[2];  // sent off, injured at match start
  int32_t reference;       // sheet entry index, or player id in the database
  int32_t order;
  int32_t overall;
};
struct LineupWork {
  int32_t bench;
  int32_t limit;  // 32 during a match, 33 otherwise
  int32_t count;
  int32_t slots[LINEUP_STARTERS];
  int32_t slotCount;
  LineupRow rows[LINEUP_ROWS];
};
void LINEUP_arrange(LineupWork* work);

// The rebuild of a side's line-up and the automatic selection of a team's stored line-up are declared
// with the team sheets (LINEUP_rebuildForMatch, LINEUP_autoSelect).
