// Imported team slots: two slots for imported (custom) teams, each playing in the import league and
// answering to a fixed team id while its data comes from another team's assets, and the deletion of an
// imported team with all its rows from the run-time tables.
//
// Nothing in the program fills a slot yet: the slots start empty. SetImportSlot is what an import
// gives a slot.
#pragma once

#include <cstdint>

#include "database/text.h"
#include "foundation/tunables/mirelin.h"

namespace DB {

constexpr int32_t kImportSlotCount = 2;
constexpr int32_t kFirstImportedTeamId = 120002;  // slot i answers to 120002 + i
constexpr int32_t kImportLeagueId = 2000;

bool IsImportedTeamId(int32_t id);
// The asset id of the slot of an imported team id; any other id unchanged.
int32_t GetImportedTeamAssetId(int32_t id);
int32_t GetImportLeagueId();

// A slot's team id (0: free, also for slots that do not exist) and a copy of its name.
int32_t GetImportSlotTeamId(int32_t slot);
Text GetImportSlotName(int32_t slot);
void SetImportSlot(int32_t slot, int32_t team, int32_t asset, const char* name);
void SetSelectedImportSlot(int32_t value);
int32_t GetSelectedImportSlot();

// Frees every slot that holds the team.
void ClearImportSlotsOf(int32_t team);
// Deletes an imported team: its players' rows, its team rows, its import-league link and its slots.
// Team id 0 (a free slot) deletes nothing.
void DeleteImportedTeam(int32_t team);
// Deletes the rows of the team's players ("players", "playerstats", "playerwrite", "dna") and the team's
// "teamplayerlinks" rows from the game database.
void DeleteTeamPlayers(int32_t team);

// The front-end screens' "GuiTeamImportDeleteTeam"(slot): deletes the slot's team under a roster-import
// object. A free slot or a slot that does not exist deletes nothing.
void TeamImportDeleteTeam(int32_t slot);

// A private tunables database that lives for one deletion.
class RosterImport {
 public:
  static constexpr uint32_t kMaxKeys = 2500;
  static constexpr size_t kArenaBytes = 542720;

  RosterImport() = default;
  ~RosterImport() { Close(); }
  RosterImport(const RosterImport&) = delete;
  RosterImport& operator=(const RosterImport&) = delete;

  // Only when the database is not yet initialised; false when its memory cannot be had.
  bool Open();
  void Close();
  bool IsOpen() const { return tunables_.IsInitialised(); }
  Mirelin& Tunables() { return tunables_; }

 private:
  Mirelin tunables_;
  MirelinAllocator* allocator_ = nullptr;
};

}  // namespace DB
