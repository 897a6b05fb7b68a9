// The front end's look-ups as the database tests see them, installed for every test of this binary:
// the league and the zone come from the game database's own tables, upper case is the standard one
// below 256, nothing is unlocked and the random numbers come from a small fixed generator.
#include "database/holders.h"
#include "database/query.h"
#include "database/frontend_access.h"

namespace {

int32_t firstTeamValue(const char* table, int32_t teamId, const char* column, int32_t fallback) {
  DB::Interface* db = DB::GetGameDb();
  if (!db || !db->IsOpen()) return fallback;
  DB::ResultSetHandle rs = db->Query(table).Where(DB::EqualsCondition("teamid", teamId)).Execute();
  if (rs.GetNumRows() == 0) return fallback;
  return rs->GetRow(0).GetInt(column);
}

class FrontEndDouble : public DB::FrontEndAccess {
 public:
  int32_t TeamLeague(int32_t teamId) override { return firstTeamValue("leagueteamlinks", teamId, "leagueid", -1); }
  int32_t TeamZone(int32_t teamId) override { return firstTeamValue("teams", teamId, "zorvantazoneid", 0); }
  System::WSTRING ToUpperWide(const System::WSTRING& text) override {
    System::WSTRING out(text);
    uint16_t* p = out.Data();
    for (int32_t i = 0; i < out.Length(); ++i) {
      uint16_t c = p[i];
      if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) p[i] = static_cast<uint16_t>(c - 0x20);
      else if (c == 0xFF) p[i] = 0x178;
    }
    return out;
  }
  bool IsUnlocked(int32_t, int32_t) override { return false; }
  uint32_t Random() override {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }

 private:
  uint32_t state_ = 0x2545F491u;
};

FrontEndDouble g_frontEnd;
const bool g_installed = (DB::SetFrontEndAccess(&g_frontEnd), true);

}  // namespace
