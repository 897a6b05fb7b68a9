// The match's look as the first set-up pass decides it: colours, kits, lighting, weather, stadium model,
// pitch layout, roof and score-display style, read from the game and meta databases and the user's
// choices, written into the match render data.
#include "scene/match/match_assets.h"

#include <cstring>

#include "database/holders.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/tunable.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/mirelin.h"
#include "match/determinism/random.h"
#include "match/squads/team_sheet.h"
#include "platform/core/sys.h"
#include "platform/math/vmath.h"
#include "scene/match/assets_keys.h"
#include "scene/match/assets_links.h"

namespace {

// The kits the front end chose and their years (the goalkeeper kits read the same years again).
Tunable<int32_t> kHomeTeamKit{"HOME_TEAM_KIT"};
Tunable<int32_t> kAwayTeamKit{"AWAY_TEAM_KIT", 1};
Tunable<int32_t> kHomeKitYear{"HOME_KIT_YEAR"};
Tunable<int32_t> kAwayKitYear{"AWAY_KIT_YEAR"};
// Test switches: a fixed generic goalkeeper kit or referee kit.
Tunable<int32_t> kGenericGoalieKitOverride{"GENERIC_GOALIE_KIT_OVERRIDE"};
Tunable<int32_t> kRefKitOverride{"REF_KIT_OVERRIDE"};
// A forced stadium model (below 1: the stadium's own for the lighting option).
Tunable<int32_t> kStadiumModel{"STADIUM_MODEL"};

// ARGB by colour id. Entry 0, and each id whose row is missing or refused, is 0, which is fully
// transparent and not black.
uint32_t g_colourTable[65];
// Stays -1 until the meta database is there to be counted, so an early call without it does not
// fix a wrong count.
int32_t g_lightingColumns = -1;  // taken once per run

DB::Interface* gameDb() { return DB::GetGameDb(); }
DB::Interface* metaDb() { return DB::GetMetaDatabase().GetInterface(); }

// The first row of a query on one int column; false when there is none.
bool firstRow(DB::Interface* db, const char* table, const char* column, int32_t value, DB::ResultSetHandle* out) {
  // A missing database counts as no row, so callers take their ordinary fallback and need no check
  // of their own.
  if (db == nullptr) return false;
  *out = db->Query(table).Where(DB::EqualsCondition(column, value)).Execute();
  return out->GetNumRows() > 0;
}

// The answer 0 means either a stored zero or a team without a row; callers cannot tell them apart.
int32_t teamInt(int32_t teamId, const char* column) {
  DB::ResultSetHandle rows;
  if (!firstRow(gameDb(), "teams", "teamid", teamId, &rows)) return 0;
  return rows->GetRow(0).GetInt(column);
}

// The kit used when the database has none. It leaves the year and the wrinkle as they were, and
// the placements and the collar get 1, not 0.
void blankKit(KitRecord* kit, int32_t teamId) {
  kit->teamId = teamId;
  for (int32_t& c : kit->jerseyColour) c = 0;
  kit->reservedColourA = 0;
  kit->nameColour = 0;
  for (int32_t& c : kit->shortsColour) c = 0;
  kit->reservedColourB = 0;
  for (int32_t& c : kit->sockColour) c = 0;
  kit->flagBytes[0] = 0;
  kit->flagBytes[1] = 1;
  kit->flagBytes[2] = kit->flagBytes[3] = 0;
  kit->reservedWord = 0;
  kit->collarGeometry = 1;
  kit->alwaysOne = 1;
  kit->numberPlacementFront = kit->numberPlacementBack = 1;
  kit->namePlacement = kit->shortsNumberPlacement = 1;
  kit->jerseyNumberColourId = kit->shortsNumberColourId = 0;
  kit->shortsNumberHotspot = 0;
}

// First ids of the number colour bands, each 22 ids wide. The bands are not continuous: 221 ends
// at 242 and the next starts at 247, and after 290 the next starts at 701.
constexpr int32_t kBandStarts[22] = {1,   23,  45,  67,  89,  111, 133, 155, 177, 199, 221,
                                     247, 269, 701, 723, 745, 767, 789, 811, 833, 855, 877};

constexpr uint32_t kIndicatorPalette[15] = {0xFF000000, 0xFFFFFFFF, 0xFFFFCC00, 0xFF2F3986, 0xFF00BB00,
                                            0xFF85BD00, 0xFFA00000, 0xFF9C3484, 0xFF3399FF, 0xFFA0A0A0,
                                            0xFFFFCC29, 0xFF73CFE0, 0xFFF47E5D, 0xFFA8C76E, 0xFF786E6E};

// The option names of "LIGHTING" 0..3, the columns of "stadiummodelmap".
constexpr const char* kLightingColumns[4] = {"clearday", "overcastday", "clearnight", "sunset"};

// Score styles: the teams singled out (index 8, -1, is the finals style's own marker).
constexpr int32_t kStyleTeams[9] = {0, 1370, 1318, 1335, 1337, 1343, 1362, 1387, -1};

// One row of picks per pitch type, laid end to end. Each layout from 0 to 11 occurs once, so no
// two types share a layout.
constexpr int32_t kPitchLayouts[MATCHASSETS_PITCH_TYPES * MATCHASSETS_PITCH_LAYOUT_PICKS] = {0, 1, 3, 2, 4, 6, 5, 7, 9, 8, 10, 11};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Colours

void MATCHASSETS_loadColourTable() {
  g_colourTable[0] = 0;
  for (int32_t id = 1; id <= 64; ++id) {
    // Cleared before the query, so that loading again does not keep the colour of a row that has
    // since gone or become invalid.
    g_colourTable[id] = 0;
    DB::ResultSetHandle rows;
    if (!firstRow(gameDb(), "coloridtorgb", "colorid", id, &rows)) continue;
    const DB::Row row = rows->GetRow(0);
    const int32_t r = row.GetInt("red"), g = row.GetInt("green"), b = row.GetInt("blue");
    // A channel outside a byte would spill into its neighbours when shifted into place, so the
    // whole colour is refused and stays 0.
    if (r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) {
      PRINT_alert("MATCHASSETS_loadColourTable - colour id %d has a channel outside 0..255 (%d, %d, %d): "
                  "refused\n", id, r, g, b);
      continue;
    }
    // Red 255, green 204, blue 0 becomes 0xFFFFCC00; the alpha is always full for a colour that
    // was read.
    g_colourTable[id] = 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
                        static_cast<uint32_t>(b);
  }
}

uint32_t MATCHASSETS_colourIdToArgb(int32_t id) {
  // Ids past the table have no colour: opaque black, as the palette's own fallback.
  if (id < 0 || id > 64) return 0xFF000000u;
  return g_colourTable[id];
}

uint32_t MATCHASSETS_indicatorColour(int32_t index) {
  return index >= 0 && index < 15 ? kIndicatorPalette[index] : 0xFF000000u;
}

// Answers an index, not a colour, and each value it can return lies inside the 15-entry indicator
// palette. A player without a pad, a player who is not local and a slot out of range all get 1.
int32_t MATCHASSETS_padIndicatorColour(int32_t player) {
  static constexpr int32_t kPadColours[8] = {10, 6, 12, 13, 11, 3, 7, 14};
  const MatchAssetsLinks& links = MATCHASSETS_links();
  int32_t slot = -1;
  bool local = true;
  if (links.playerPad == nullptr || !links.playerPad(player, &slot, &local)) return 1;
  if (!local) return 1;
  // Slots from 2 up move down by two, so slots 0 and 2 both give 10, slots 1 and 3 both give 6,
  // and slot 9 gives the last entry, 14. Slot 10 is past the table and gives 1.
  if (slot >= 2) slot -= 2;
  return slot >= 0 && slot < 8 ? kPadColours[slot] : 1;
}

// Finds the first id of the band that holds the given one: 50 gives 45. An id in a gap, such as
// 244, gives 0, which is no band's start.
int32_t MATCHASSETS_numberColourBand(int32_t id) {
  for (int32_t s : kBandStarts)
    if (s <= id && id < s + 22) return s;
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// Kits

void MATCHASSETS_readKit(const DB::Row& row, KitRecord* kit, int32_t teamId) {
  // The id comes from the caller, not from the row. The kit's type, side and home flag are not
  // touched, so the caller's values survive a read.
  kit->teamId = teamId;
  kit->jerseyColour[0] = row.GetInt("jerseycolor1");
  kit->jerseyColour[1] = row.GetInt("jerseycolor2");
  kit->jerseyColour[2] = row.GetInt("jerseycolor3");
  kit->reservedColourA = 1;
  kit->nameColour = row.GetInt("namecolor");
  kit->shortsColour[0] = row.GetInt("shortcolor1");
  kit->shortsColour[1] = row.GetInt("shortcolor2");
  kit->shortsColour[2] = row.GetInt("shortcolor3");
  kit->reservedColourB = 1;
  kit->sockColour[0] = row.GetInt("sockcolor1");
  kit->sockColour[1] = row.GetInt("sockcolor2");
  kit->flagBytes[0] = 0;
  kit->flagBytes[1] = 1;
  kit->flagBytes[2] = kit->flagBytes[3] = 0;
  kit->reservedWord = 0;
  // Replaces the year the kit was looked up with; the two differ when KITTYPE_KEEPER_ANY has taken
  // a row of another year.
  kit->year = row.GetInt("year");
  kit->collarGeometry = row.GetInt("collargeometry");
  kit->alwaysOne = 1;
  kit->numberPlacementBack = row.GetInt("numberplacementback");
  kit->numberPlacementFront = row.GetInt("numberplacementfront");
  kit->namePlacement = row.GetInt("nameplacement");
  kit->shortsNumberPlacement = row.GetInt("shortnumberplacement");
  kit->wrinkle = row.GetInt("wrinkle");
  kit->jerseyNumberColourId = row.GetInt("jerseynumbercolorid");
  kit->shortsNumberColourId = row.GetInt("shortsnumbercolorid");
  kit->shortsNumberHotspot = row.GetInt("shortsnumberhotspotid");
}

// Builds a keeper's kit for a team without one: an id from the generic range, the outfield kit's
// colours and layout, and number and name colours from the generic kit's row when there is one.
// The outfield kit must therefore be filled before this call.
void MATCHASSETS_genericGoalieKit(KitRecord* kit, const KitRecord* outfieldKit) {
  kit->reservedWord = 0;
  int32_t id;
  if (kDemoVar.Get() != 0) {
    id = 5001;
  } else {
    const int32_t n = outfieldKit != nullptr ? outfieldKit->teamId : SIMRAND_get();
    // A negative asset id would leave the generic range: the remainder is taken as a non-negative one.
    id = 5000 + ((n % 20) + 20) % 20;
  }
  kit->teamId = id;
  DB::ResultSetHandle rows;
  const bool found = firstRow(gameDb(), "teamkits", "teamid", id, &rows);
  // Changes the id alone: the row was already fetched for the computed id, so the number and name
  // colours below still come from that one.
  if (kGenericGoalieKitOverride.Exists()) kit->teamId = kGenericGoalieKitOverride.Get();
  // Without an outfield kit there is nothing to copy. Only the year, the collar, the placements
  // and the number colours are set, and the jersey, shorts and sock colours keep what the caller
  // had.
  if (outfieldKit == nullptr) {
    kit->year = 0;
    kit->collarGeometry = 1;
    kit->numberPlacementFront = kit->numberPlacementBack = 0;
    kit->namePlacement = kit->shortsNumberPlacement = 0;
    kit->jerseyNumberColourId = kit->shortsNumberColourId = 0;
    kit->shortsNumberHotspot = 0;
    return;
  }
  std::memcpy(kit->jerseyColour, outfieldKit->jerseyColour, sizeof kit->jerseyColour);
  kit->reservedColourA = outfieldKit->reservedColourA;
  kit->nameColour = outfieldKit->nameColour;
  std::memcpy(kit->shortsColour, outfieldKit->shortsColour, sizeof kit->shortsColour);
  kit->reservedColourB = outfieldKit->reservedColourB;
  std::memcpy(kit->sockColour, outfieldKit->sockColour, sizeof kit->sockColour);
  // These three replace the values just copied from the outfield kit. The name colour of 1 lasts
  // only when no generic row was found.
  kit->reservedColourA = 1;
  kit->nameColour = 1;
  kit->reservedColourB = 1;
  kit->collarGeometry = outfieldKit->collarGeometry;
  kit->alwaysOne = outfieldKit->alwaysOne;
  kit->numberPlacementFront = outfieldKit->numberPlacementFront;
  kit->numberPlacementBack = outfieldKit->numberPlacementBack;
  kit->namePlacement = outfieldKit->namePlacement;
  kit->shortsNumberPlacement = outfieldKit->shortsNumberPlacement;
  kit->jerseyNumberColourId = outfieldKit->jerseyNumberColourId;
  kit->shortsNumberColourId = outfieldKit->shortsNumberColourId;
  kit->shortsNumberHotspot = outfieldKit->shortsNumberHotspot;
  if (found) {
    const DB::Row row = rows->GetRow(0);
    // The keeper's numbers stay in the outfield kit's band and the generic row chooses the place
    // within it. With outfield id 50 the band is 45, and a row id of 30 gives 45 + 29 % 22 = 52.
    // An outfield id in no band gives a base of 0.
    const int32_t b = MATCHASSETS_numberColourBand(outfieldKit->jerseyNumberColourId);
    // C++'s remainder keeps the dividend's sign, so a row id of 0 gives b - 1.
    kit->jerseyNumberColourId = b + (row.GetInt("jerseynumbercolorid") - 1) % 22;
    kit->shortsNumberColourId = b + (row.GetInt("shortsnumbercolorid") - 1) % 22;
    kit->nameColour = row.GetInt("namecolor");
  }
}

// Tries the exact team, type and year first, so kit->year must be set before the call. When that
// row is missing each type has its own fallback. The result is the type the kit ended up with,
// which for an outfield kit can differ from the type asked for.
int32_t MATCHASSETS_lookupKit(KitRecord* kit, const KitRecord* otherKit, int32_t teamId, int32_t kitType) {
  DB::Interface* db = gameDb();
  if (db != nullptr) {
    DB::ResultSetHandle rows = db->Query("teamkits")
                                   .Where(DB::AndCondition(DB::AndCondition(DB::EqualsCondition("teamid", teamId),
                                                                            DB::EqualsCondition("kittype", kitType)),
                                                           DB::EqualsCondition("year", kit->year)))
                                   .Execute();
    if (rows.GetNumRows() > 0) {
      MATCHASSETS_readKit(rows->GetRow(0), kit, teamId);
      return kitType;
    }
  }
  switch (kitType) {
    case KITTYPE_KEEPER:
      MATCHASSETS_genericGoalieKit(kit, otherKit);
      return KITTYPE_KEEPER;
    // A keeper's kit of any year is better than a generic one, so the year is dropped from the
    // search before falling back.
    case KITTYPE_KEEPER_ANY: {
      DB::ResultSetHandle rows;
      if (db != nullptr)
        rows = db->Query("teamkits")
                   .Where(DB::AndCondition(DB::EqualsCondition("teamid", teamId), DB::EqualsCondition("kittype", 2)))
                   .Execute();
      if (rows.GetNumRows() > 0) MATCHASSETS_readKit(rows->GetRow(0), kit, teamId);
      else MATCHASSETS_genericGoalieKit(kit, otherKit);
      return KITTYPE_KEEPER_ANY;
    }
    case KITTYPE_AUTO: {
      if (db != nullptr) {
        DB::ResultSetHandle rows =
            db->Query("teamkits")
                .Where(DB::AndCondition(DB::AndCondition(DB::EqualsCondition("teamid", teamId),
                                                         DB::EqualsCondition("kittype", kit->side)),
                                        DB::EqualsCondition("year", kit->year)))
                .Execute();
        // Only a single matching row is taken. Otherwise the kit keeps its contents, and in both
        // cases the type stays KITTYPE_AUTO for the caller to resolve.
        if (rows.GetNumRows() == 1) MATCHASSETS_readKit(rows->GetRow(0), kit, teamId);
      }
      return KITTYPE_AUTO;
    }
    default:
      // Every other type, the referee's included, gets a blank kit that still carries the id asked
      // for. The returned type tells the caller that nothing was found.
      blankKit(kit, teamId);
      return kitType == KITTYPE_HOME ? KITTYPE_NO_HOME : KITTYPE_NONE;
  }
}

// ---------------------------------------------------------------------------------------------------
// Lighting, weather, stadium, styles

int32_t MATCHASSETS_getLightingSet() {
  // Indexed by the lighting option in the order of the lighting columns: clear day 1, overcast day
  // 0, clear night 3, sunset 4. An option out of range is treated as a clear day.
  static constexpr int32_t kSets[4] = {1, 0, 3, 4};
  const int32_t lighting = kLighting.Get();
  return lighting >= 0 && lighting < 4 ? kSets[lighting] : 1;
}

int32_t MATCHASSETS_getLightingSetForWeather() {
  const int32_t set = MATCHASSETS_getLightingSet();
  if (kWeatherOption.Get() != 1) return set;
  // Only two sets have a rain variant: overcast day goes from 0 to 2 and clear night from 3 to 5.
  // Clear day and sunset keep their set in the rain.
  return set == 0 ? 2 : set == 3 ? 5 : set;
}

// Besides answering, this writes the decision back to the weather option, so later readers of the
// option, such as MATCHASSETS_getLightingSetForWeather, agree with the match.
int32_t MATCHASSETS_chooseWeather() {
  Mirelin& db = Mirelin::Instance();
  if (kForcedWeather.Exists()) {
    const int32_t weather = kForcedWeather.Get();
    db.SetInt(kWeatherOption.Key(), weather);
    return weather;
  }
  const int32_t option = kWeatherOption.Get();
  if (option == 0 || option == 1) return option;
  // Options other than 0 and 1 are reset to 0. A forced weather skips this step and is stored as
  // it is.
  db.SetInt(kWeatherOption.Key(), 0);
  return 0;
}

bool MATCHASSETS_isRainVisible() { return g_matchRenderData.weather == 1 && g_matchRenderData.hasRoof == 0; }
bool MATCHASSETS_hasRetractableRoof() { return g_matchRenderData.hasRoof != 0; }
int32_t MATCHASSETS_getStadiumModel() { return g_matchRenderData.stadiumModel; }
int32_t MATCHASSETS_pitchLayout(int32_t pitchType, int32_t pick) {
  // A type or pick out of range falls back to 0, which keeps the index inside the table.
  const int32_t type = pitchType >= 0 && pitchType < MATCHASSETS_PITCH_TYPES ? pitchType : 0;
  const int32_t p = pick >= 0 && pick < MATCHASSETS_PITCH_LAYOUT_PICKS ? pick : 0;
  return kPitchLayouts[type * MATCHASSETS_PITCH_LAYOUT_PICKS + p];
}

int32_t MATCHASSETS_getPitchWear() { return g_matchRenderData.pitchWear; }
void MATCHASSETS_setPitchWear(int32_t level) { g_matchRenderData.pitchWear = level; }

// Works in two directions. Normally the stadium and the lighting option select a model; with a
// forced model the table is searched backwards, and the stadium and lighting that use it are
// written into the options. Callers must read those options after this call.
int32_t MATCHASSETS_chooseStadiumModel() {
  DB::Interface* meta = metaDb();
  if (g_lightingColumns < 0 && meta != nullptr) {
    // The table's "id" and its lighting columns; the search never goes past the four lighting names.
    int32_t n = meta->CountColumns("stadiummodelmap") - 1;
    g_lightingColumns = n < 0 ? 0 : n > 4 ? 4 : n;
  }
  const int32_t forced = kStadiumModel.Get();
  if (forced < 1) {
    const int32_t lighting = kLighting.Get();
    if (lighting < 0 || lighting > 3) return 0;
    DB::ResultSetHandle rows;
    if (!firstRow(meta, "stadiummodelmap", "id", kStadium.Get(), &rows)) return 0;
    return rows->GetRow(0).GetInt(kLightingColumns[lighting]);
  }
  Mirelin& db = Mirelin::Instance();
  // The columns are searched in order and the first hit wins, so a model used for both clear day
  // and sunset is shown as clear day.
  for (int32_t i = 0; i < (g_lightingColumns < 0 ? 0 : g_lightingColumns); ++i) {
    DB::ResultSetHandle rows;
    if (!firstRow(meta, "stadiummodelmap", kLightingColumns[i], forced, &rows)) continue;
    db.SetInt(kStadium.Key(), rows->GetRow(0).GetInt("id"));
    // The column's index serves as the lighting option too, which holds only while the list of
    // names keeps the option's order.
    db.SetInt(kLighting.Key(), i);
    return forced;
  }
  // A forced model that no stadium uses is still returned, with the stadium and lighting options
  // left alone; only the smoke run treats it as the end of its list.
  if (kLuminositySmoke.Get() >= 1) {
    PRINT_alert("MATCHASSETS_chooseStadiumModel - stadium model %d is in no stadium: the lighting test ends\n",
                forced);
    Autoexit::shutdown("finished.txt");
  }
  return forced;
}

int32_t MATCHASSETS_teamEffectAsset(int32_t teamId) {
  DB::ResultSetHandle rows;
  if (!firstRow(metaDb(), "teameffectsassetmap", "teamid", teamId, &rows)) return 0;
  return rows->GetRow(0).GetInt("assetindex");
}

// The style is the home team's place in the table: 1335 gives 3, and a team that is not listed
// gives 0. The tournament region is checked last, so region 8 takes style 8 whatever the home team
// is.
void MATCHASSETS_chooseClockStyle(int32_t homeTeamId) {
  MatchRenderData& d = g_matchRenderData;
  d.homeZone = teamInt(homeTeamId, "zorvantazoneid");
  d.scoreStyle = 0;
  for (int32_t i = 0; i < 9; ++i)
    if (kStyleTeams[i] == homeTeamId) {
      d.scoreStyle = i;
      break;
    }
  DB::MatchSetupHost* host = DB::GetMatchDataProvider()->Host();
  if (host != nullptr && host->TournamentRegion() == 8) d.scoreStyle = 8;
}

// ---------------------------------------------------------------------------------------------------
// First set-up pass

void MATCHASSETS_setupTeams() {
  // Two kinds of id are in play: the kits are looked up by the team's asset id, while the clash
  // resolver and the clock style take the team id from the sheet. A missing sheet counts as team
  // 0.
  const TeamSheet* home = TEAMSHEET_get(0);
  const TeamSheet* away = TEAMSHEET_get(1);
  const int32_t homeTeam = home != nullptr ? home->teamId : 0;
  const int32_t awayTeam = away != nullptr ? away->teamId : 0;
  const int32_t homeAsset = teamInt(homeTeam, "assetid");
  const int32_t awayAsset = teamInt(awayTeam, "assetid");

  MatchRenderData& d = g_matchRenderData;
  // Wipes the whole record, pitch wear included, so anything set earlier is lost and this must
  // stay ahead of every write below. The zeros also serve as the defaults when the stadium has no
  // row.
  std::memset(&d, 0, sizeof d);
  KitRecord* kits = d.kits;
  kits[KIT_HOME].teamId = kits[KIT_HOME_KEEPER].teamId = homeAsset;
  kits[KIT_AWAY].teamId = kits[KIT_AWAY_KEEPER].teamId = awayAsset;
  kits[KIT_HOME].homeFlag = 1;
  kits[KIT_AWAY].homeFlag = 0;

  int32_t referee = 6009;
  // The low two bits choose among four kits, 6009 to 6012. The demo always takes 6009, and the
  // override wins over both.
  if (kDemoVar.Get() == 0) referee = 6009 + (SIMRAND_get() & 3);
  if (kRefKitOverride.Exists()) referee = kRefKitOverride.Get();
  kits[KIT_OFFICIALS].teamId = referee;

  kits[KIT_HOME].kitType = kHomeTeamKit.Get();
  kits[KIT_AWAY].kitType = kAwayTeamKit.Get();
  kits[KIT_HOME_KEEPER].kitType = kits[KIT_AWAY_KEEPER].kitType = KITTYPE_KEEPER;
  kits[KIT_OFFICIALS].kitType = KITTYPE_REFEREE;
  // The years go in before the lookups, which search by the year stored in the kit.
  kits[KIT_HOME].year = kits[KIT_HOME_KEEPER].year = kHomeKitYear.Get();
  kits[KIT_AWAY].year = kits[KIT_AWAY_KEEPER].year = kAwayKitYear.Get();

  // Each outfield kit is looked up before its keeper's, because a generic keeper's kit copies from
  // it. Only the outfield types are taken from the result; the keepers keep KITTYPE_KEEPER even
  // when their kit is generic.
  kits[KIT_HOME].kitType = MATCHASSETS_lookupKit(&kits[KIT_HOME], nullptr, kits[KIT_HOME].teamId, kits[KIT_HOME].kitType);
  MATCHASSETS_lookupKit(&kits[KIT_HOME_KEEPER], &kits[KIT_HOME], kits[KIT_HOME_KEEPER].teamId, KITTYPE_KEEPER);
  kits[KIT_AWAY].kitType = MATCHASSETS_lookupKit(&kits[KIT_AWAY], nullptr, kits[KIT_AWAY].teamId, kits[KIT_AWAY].kitType);
  MATCHASSETS_lookupKit(&kits[KIT_AWAY_KEEPER], &kits[KIT_AWAY], kits[KIT_AWAY_KEEPER].teamId, KITTYPE_KEEPER);
  MATCHASSETS_lookupKit(&kits[KIT_OFFICIALS], &kits[KIT_OFFICIALS], referee, KITTYPE_REFEREE);

  kits[KIT_HOME].teamIdCopy = kits[KIT_HOME].teamId;
  kits[KIT_AWAY].teamIdCopy = kits[KIT_AWAY].teamId;
  kits[KIT_HOME].side = 0;
  kits[KIT_AWAY].side = 1;
  // The home kit's type alone decides whether this step runs, but it settles both types. Without a
  // resolver the teams simply take their home and away kits.
  if (kits[KIT_HOME].kitType == KITTYPE_AUTO) {
    const MatchAssetsLinks& links = MATCHASSETS_links();
    if (links.resolveKitClash != nullptr) {
      links.resolveKitClash(homeTeam, awayTeam, &kits[KIT_HOME].kitType, &kits[KIT_AWAY].kitType);
    } else {
      kits[KIT_HOME].kitType = KITTYPE_HOME;
      kits[KIT_AWAY].kitType = KITTYPE_AWAY;
    }
  }

  // The order matters: a forced model can rewrite the stadium and lighting options, and the
  // weather choice can rewrite the weather option. The lighting set and the stadium row below read
  // those options.
  d.stadiumModel = MATCHASSETS_chooseStadiumModel();
  d.weather = MATCHASSETS_chooseWeather();
  d.lightingSet = MATCHASSETS_getLightingSetForWeather();

  DB::ResultSetHandle rows;
  if (firstRow(gameDb(), "stadiums", "stadiumid", kStadium.Get(), &rows)) {
    const DB::Row row = rows->GetRow(0);
    d.goalEnds[0].shadow = row.GetInt("shadowleft");
    d.goalEnds[1].shadow = row.GetInt("shadowright");
    const int32_t code = row.GetInt("localizationcode");
    // The mask keeps the number non-negative, so that the bits taken from it below are plain small
    // values.
    const int32_t r = static_cast<int32_t>(MATH_rand() & 0x7FFFFFFF);
    // Code 0 draws from variants 0 to 3, and each higher code has a pair of its own: code 1 gives
    // 4 or 5, code 3 gives 8 or 9.
    d.localisationVariant = code == 0 ? (r & 3) : 2 + (r & 1) + 2 * code;
    d.freeVariant = static_cast<int32_t>(MATH_rand() & 3);
    // The pitch's textures are named by type and layout: a row with a type we have no textures for
    // takes the first type's, under its name as well, or the scene would look for files that are not there.
    const int32_t pitchType = row.GetInt("pitchtype");
    d.pitchType = pitchType >= 0 && pitchType < MATCHASSETS_PITCH_TYPES ? pitchType : 0;
    // Uses the corrected type from the record, not the row's own value, so that the layout belongs
    // to the type the textures are named by.
    d.pitchLayout = MATCHASSETS_pitchLayout(d.pitchType, static_cast<int32_t>(MATH_rand() % MATCHASSETS_PITCH_LAYOUT_PICKS));
    d.pitchLayoutFlag = d.pitchLayout <= 2 ? 1 : 0;
    d.hasRoof = row.GetInt("hasretractableroof");
  }
  // These follow the stadium row because they need its roof. A roof closes for any weather but 0,
  // so with a roof and weather 1 the match is not open air and no rain is seen. Without a stadium
  // row the roof counts as absent and the match is open air.
  d.roofClosed = d.hasRoof != 0 && d.weather != 0 ? 1 : 0;
  d.openAir = d.roofClosed ? 0 : 1;
  d.rainVisible = d.weather == 1 && d.hasRoof == 0 ? 1 : 0;
  MATCHASSETS_chooseClockStyle(homeTeam);
}
