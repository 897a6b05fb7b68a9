// Imported team slots and the deletion of imported teams.
#include "database/teamslots.h"

#include <new>

#include "database/holders.h"
#include "platform/memory/mem.h"

namespace DB {

namespace {

struct ImportSlot {
  int32_t team = 0;
  int32_t asset = 0;
  Text name;
};
ImportSlot g_slots[kImportSlotCount];
int32_t g_selectedSlot = 0;

// Gives null for an index outside 0 to 1, so the functions below answer 0 or an empty text, or do
// nothing, instead of reaching past g_slots.
ImportSlot* Slot(int32_t slot) { return slot >= 0 && slot < kImportSlotCount ? &g_slots[slot] : nullptr; }

}  // namespace

bool IsImportedTeamId(int32_t id) { return id >= kFirstImportedTeamId && id < kFirstImportedTeamId + kImportSlotCount; }

int32_t GetImportedTeamAssetId(int32_t id) {
  if (!IsImportedTeamId(id)) return id;
  // Id 120003 gives index 1. The range test above keeps the index inside the array; a slot that
  // was never filled gives 0.
  return g_slots[id - kFirstImportedTeamId].asset;
}

int32_t GetImportLeagueId() { return kImportLeagueId; }

int32_t GetImportSlotTeamId(int32_t slot) {
  const ImportSlot* s = Slot(slot);
  return s ? s->team : 0;
}

Text GetImportSlotName(int32_t slot) {
  const ImportSlot* s = Slot(slot);
  return s ? s->name : Text();
}

void SetImportSlot(int32_t slot, int32_t team, int32_t asset, const char* name) {
  ImportSlot* s = Slot(slot);
  if (!s) return;
  s->team = team;
  s->asset = asset;
  // Team 0 marks a free slot, so the name is dropped whatever the caller passed.
  s->name = team != 0 ? Text(name) : Text();
}

void SetSelectedImportSlot(int32_t value) { g_selectedSlot = value; }
int32_t GetSelectedImportSlot() { return g_selectedSlot; }

void ClearImportSlotsOf(int32_t team) {
  for (ImportSlot& s : g_slots) {
    // There is no early exit, so a team held by both slots is released from both.
    if (s.team != team) continue;
    s.team = 0;
    s.name.Clear();
  }
}

// ---------------------------------------------------------------------------------------------------
// Deleting

void DeleteTeamPlayers(int32_t team) {
  Interface* db = GetGameDb();
  if (!db || !db->IsOpen()) return;
  // The player ids are taken first: the deletes below change the stores the result points into.
  ResultSetHandle links = db->Query("teamplayerlinks").Where(EqualsCondition("teamid", team)).Execute();
  int32_t count = links.GetNumRows();
  if (count > 0) {
    auto* players = static_cast<int32_t*>(Alloc(sizeof(int32_t) * static_cast<size_t>(count)));
    if (!players) return;  // nothing is deleted rather than the links without their players
    for (int32_t i = 0; i < count; ++i) players[i] = links->GetRow(i).GetInt("playerid");
    // Gives up the result before the first delete; from here on only the copied ids are used.
    links = ResultSetHandle();
    static const char* const kPlayerTables[] = {"players", "playerstats", "playerwrite", "dna"};
    for (int32_t i = 0; i < count; ++i)
      for (const char* table : kPlayerTables) DeleteWhere(table, "playerid", players[i]);
    Free(players);
  }
  // The links go last because they are what the query above finds the players by. They are deleted
  // even when it found none.
  DeleteWhere("teamplayerlinks", "teamid", team);
}

void DeleteImportedTeam(int32_t team) {
  // A free slot holds team id 0: deleting "its" team would take the rows of team 0 with it.
  if (team == 0) return;
  DeleteTeamPlayers(team);
  DeleteWhere("teamwrite", "teamid", team);
  DeleteWhere("teams", "teamid", team);
  // Both ids have to match, so links of the team to other leagues stay.
  DeleteWhere2("leagueteamlinks", "leagueid", kImportLeagueId, "teamid", team);
  ClearImportSlotsOf(team);
}

void TeamImportDeleteTeam(int32_t slot) {
  // One test of the id covers a free slot and a slot number out of range, as both give 0.
  int32_t team = GetImportSlotTeamId(slot);
  if (team == 0) return;
  RosterImport roster;
  roster.Open();
  DeleteImportedTeam(team);
  roster.Close();
}

// ---------------------------------------------------------------------------------------------------
// Roster import

namespace {

// Blocks of the private database from the top of the default heap; deletes itself at its last release.
class RosterAllocator : public MirelinAllocator {
 public:
  // The object is built inside a raw heap block, so it must be ended through Release, which undoes
  // both steps, and never with delete.
  static RosterAllocator* Create() {
    void* block = MEM_allocalign("DB::RosterImport", static_cast<int32_t>(sizeof(RosterAllocator)), 16, 0, 0x100);
    return block ? new (block) RosterAllocator() : nullptr;
  }
  void* Alloc(size_t size, const MirelinRequest& request) override {
    // The heap takes a signed 32-bit size; a larger request would change its value in the cast and
    // is refused.
    if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
    return MEM_allocalign(request.tag ? request.tag : "DB::RosterImport", static_cast<int32_t>(size), 16, 0, 0x100);
  }
  void Free(void* block, int) override { MEM_free(block); }
  void AddRef() override { ++references_; }
  void Release() override {
    // The count starts at 1 for the creator, so one AddRef means two releases. The destructor is
    // called by hand before the block is freed, and no member may be touched afterwards.
    if (--references_ > 0) return;
    this->~RosterAllocator();
    MEM_free(this);
  }

 private:
  RosterAllocator() = default;
  int32_t references_ = 1;
};

}  // namespace

bool RosterImport::Open() {
  // Without this return a second Open would overwrite allocator_ and lose the reference it holds.
  if (tunables_.IsInitialised()) return true;
  allocator_ = RosterAllocator::Create();
  if (!allocator_) return false;
  MirelinFileInterface* files = Mirelin::Instance().Files();
  if (!tunables_.Init(kMaxKeys, allocator_, kArenaBytes, files, 8, Mirelin::kCopyPrefixes)) {
    // A failed Init gives the reference back and clears the pointer, so the later Close does not
    // release it twice.
    allocator_->Release();
    allocator_ = nullptr;
    return false;
  }
  return true;
}

void RosterImport::Close() {
  // The database shuts down first, as its memory comes from the allocator. The null test lets an
  // explicit Close be followed by the one in the destructor.
  tunables_.Shutdown();
  if (allocator_) {
    allocator_->Release();
    allocator_ = nullptr;
  }
}

}  // namespace DB
