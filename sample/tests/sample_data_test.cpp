// The bundled sample data as the game reads it: every tunable the code reads is set or deliberately
// left out, the squads follow the rules a match relies on, every run-time table has its table, and
// the generated files stay byte for byte what they were (a change shows here and is then accepted by
// updating the hashes).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/file/bigdir.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "database/computed.h"
#include "database/match_squads.h"
#include "database/query.h"
#include "database/runtime_tables.h"
#include "database/store.h"
#include "database/tests/gamedb_fixture.h"
#include "foundation/tunables/mirelin.h"
#include "match/core/engine_state.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/setpieces/restart.h"
#include "match/setpieces/setplay.h"
#include "presentation/replay/choreo_data.h"
#include "presentation/replay/crowd_intensity.h"
#include "scene/match/match_assets.h"

namespace sample_data_test {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::string text = readText(path);
  return {text.begin(), text.end()};
}

// The lines of a list file, without comments and blank lines.
std::vector<std::string> listOf(const std::string& path) {
  std::istringstream text(readText(path));
  std::vector<std::string> out;
  for (std::string line; std::getline(text, line);)
    if (!line.empty() && line[0] != '#') out.push_back(line);
  return out;
}


// Every tunable file of the sample, parsed as the game parses it (stars.ini under "stars/").
void loadSampleTunables(Mirelin& db) {
  std::vector<std::filesystem::path> files;
  // The mixer presets go into the tunables as the audio loads them.
  for (const char* folder : {"config", "archives/ini", "archives/ini_pc", "ini", "ini/render", "audio/presets"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEVO_SAMPLE_SOURCES "/") + folder))
      if (entry.path().extension() == ".ini") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 10u);
  for (const std::filesystem::path& file : files) {
    std::string text = readText(file.string());
    ASSERT_FALSE(text.empty()) << file;
    const bool stars = file.filename() == "stars.ini";
    ASSERT_GT(db.ParseText(text.data(), text.size(), stars ? "stars" : nullptr), 0) << file;
  }
}

bool allowedAbsent(const std::vector<std::string>& allow, const std::string& key) {
  for (const std::string& a : allow) {
    if (!a.empty() && a.back() == '*' ? key.compare(0, a.size() - 1, a, 0, a.size() - 1) == 0 : key == a)
      return true;
  }
  return false;
}

TEST(SampleTunables, EveryKeyTheCodeReadsIsSetOrDeliberatelyLeftOut) {
  // A database of its own: other tests of this program set keys in the global one.
  Mirelin db;
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  ASSERT_TRUE(db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr));
  ASSERT_NO_FATAL_FAILURE(loadSampleTunables(db));
  const std::vector<std::string> keys = listOf(ZEVO_SAMPLE_SOURCES "/ini/keys.txt");
  const std::vector<std::string> allow = listOf(ZEVO_SAMPLE_SOURCES "/ini/absent.txt");
  ASSERT_GT(keys.size(), 100u);
  for (const std::string& key : keys) {
    if (allowedAbsent(allow, key))
      EXPECT_FALSE(db.Exists(key.c_str())) << key << " must stay out of the sample's files";
    else
      EXPECT_TRUE(db.Exists(key.c_str())) << key << " is read by the game but set by no sample file";
  }
  // An entry of the allow-list that the code no longer reads is stale.
  for (const std::string& a : allow) {
    const bool used = std::any_of(keys.begin(), keys.end(),
                                  [&](const std::string& k) { return allowedAbsent({a}, k); });
    EXPECT_TRUE(used) << a << " is on the allow-list but read nowhere";
  }
  // The values play depends on, in their units.
  EXPECT_EQ(db.GetFloat("FIELD_WIDTH"), 3360.0f);
  EXPECT_EQ(db.GetFloat("FIELD_LENGTH"), 5280.0f);
  EXPECT_LT(db.GetFloat("BALL_GRAVITY"), 0.0f);
  EXPECT_GT(db.GetFloat("MAX_BALL_VELOCITY_XZ"), 0.0f);
  EXPECT_GT(db.GetFloat("MAX_BALL_PREDICT_TIME"), 0.0f);
  EXPECT_GT(db.GetInt("OPTIONS/HALF_LENGTH"), 0);
  EXPECT_GT(db.GetInt("ATTRIBUTE_EX"), db.GetInt("ATTRIBUTE_GOOD"));
  EXPECT_GT(db.GetInt("ATTRIBUTE_GOOD"), db.GetInt("ATTRIBUTE_AVG"));
  EXPECT_EQ(db.GetInt("STADIUM"), -1);  // each team plays at its own ground
}

TEST(SampleTunables, DifficultyRowsMoveOneWayFromEasiestToHardest) {
  Mirelin db;
  alignas(8) static char block[Mirelin::GlobalBlockBytes()];
  ASSERT_TRUE(db.InitInPlace(Mirelin::kGlobalMaxKeys, block, sizeof block, nullptr, 0, nullptr));
  ASSERT_NO_FATAL_FAILURE(loadSampleTunables(db));
  const char* const kLevels[5] = {"BG", "AM", "PR", "WC", "PF"};
  std::istringstream table(readText(ZEVO_SAMPLE_SOURCES "/difficulty/levels.csv"));
  int32_t keys = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#' || line.rfind("key,", 0) == 0) continue;
    const std::string key = line.substr(0, line.find(','));
    ++keys;
    for (const char* kind : {"CPU", "USER"}) {
      int32_t values[5];
      for (int32_t l = 0; l < 5; ++l) {
        const std::string name = std::string(kind) + kLevels[l] + "/" + key;
        ASSERT_TRUE(db.Exists(name.c_str())) << name;
        values[l] = db.GetInt(name.c_str());
      }
      const bool rising = values[4] >= values[0];
      for (int32_t l = 1; l < 5; ++l)
        EXPECT_TRUE(rising ? values[l] >= values[l - 1] : values[l] <= values[l - 1]) << kind << " " << key;
    }
  }
  EXPECT_EQ(keys, 26);  // the 29 slots less slot 2 and the lead scale and intercept slots, which have no key
}

// ---------------------------------------------------------------------------------------------------
// The game database

class SampleDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    DB::InstallComputedColumns();  // "_overall" and the other computed columns
    file_ = std::make_unique<dbtest::GameDbFile>();
    ASSERT_NO_FATAL_FAILURE(file_->Open(readBytes(ZEVO_SAMPLE_ROOT "/data/cmn/zevo.db")));
  }
  DB::Interface& db() { return file_->Db(); }
  std::unique_ptr<dbtest::GameDbFile> file_;
};

TEST_F(SampleDatabase, SquadsHaveAKeeperUniqueNumbersAndTheirOwnCaptainAndTakers) {
  DB::ResultSetHandle teams = db().Query("teams").Join("teamwrite").Execute();
  ASSERT_GE(teams.GetNumRows(), 4);
  std::set<int32_t> heights;
  for (int32_t t = 0; t < teams.GetNumRows(); ++t) {
    DB::Row team = teams->GetRow(t);
    const int32_t id = team.GetInt("teamid");
    SCOPED_TRACE("team " + std::to_string(id));
    DB::ResultSetHandle squad = db().Query("teamplayerlinks")
                                    .JoinOptional("players", "playerstats", "playerwrite")
                                    .Where(DB::EqualsCondition("teamid", id))
                                    .Execute();
    const int32_t n = squad.GetNumRows();
    EXPECT_GE(n, 18);
    EXPECT_LE(n, 23);
    std::set<int32_t> jerseys, starters, outfieldStarters, members;
    int32_t keepersStarting = 0;
    for (int32_t i = 0; i < n; ++i) {
      DB::Row p = squad->GetRow(i);
      const int32_t position = p.GetInt("position");
      members.insert(p.GetInt("playerid"));
      EXPECT_TRUE(jerseys.insert(p.GetInt("jerseynumber")).second) << "jersey " << p.GetInt("jerseynumber");
      EXPECT_FALSE(p.GetString("surname").empty()) << p.GetInt("playerid");  // the joins find the player
      const int32_t height = p.GetInt("height");
      EXPECT_GE(height, 170);
      EXPECT_LE(height, 195);
      heights.insert(height);
      EXPECT_GT(p.GetInt("_overall"), 30);
      if (position < 32) {
        starters.insert(p.GetInt("playerid"));
        if (position == 0) ++keepersStarting;
        else outfieldStarters.insert(p.GetInt("playerid"));
      }
    }
    EXPECT_EQ(starters.size(), 11u);
    EXPECT_EQ(keepersStarting, 1);
    EXPECT_EQ(starters.count(team.GetInt("captain")), 1u);
    for (const char* taker : {"leftcornerkicktakerid", "rightcornerkicktakerid", "kicktakerid", "penaltytakerid"})
      EXPECT_EQ(outfieldStarters.count(team.GetInt(taker)), 1u) << taker;
    EXPECT_EQ(db().Query("formations").Where(DB::EqualsCondition("formationid", team.GetInt("formationid"))).Count(),
              1);
    EXPECT_EQ(db().Query("teamstadiumlinks").Where(DB::EqualsCondition("teamid", team.GetInt("assetid"))).Count(), 1);
    EXPECT_EQ(db().Query("leagueteamlinks").Join("leagues").Where(DB::EqualsCondition("teamid", id)).Count(), 1);
  }
  EXPECT_GT(heights.size(), 15u);
  EXPECT_GT(db().Query("referees").Where(DB::EqualsCondition("isinternationalreferee", 1)).Count(), 0);
}

// Each squad has a few stars, each where football puts him, so the match rules for them are played.
TEST_F(SampleDatabase, EverySquadHasAStarOfEachKindInAFittingRole) {
  DB::ResultSetHandle teams = db().Query("teams").Execute();
  ASSERT_GE(teams.GetNumRows(), 4);
  for (int32_t t = 0; t < teams.GetNumRows(); ++t) {
    const int32_t id = teams->GetRow(t).GetInt("teamid");
    SCOPED_TRACE("team " + std::to_string(id));
    DB::ResultSetHandle squad =
        db().Query("teamplayerlinks").JoinOptional("players").Where(DB::EqualsCondition("teamid", id)).Execute();
    int32_t counts[4] = {}, stars = 0;
    for (int32_t i = 0; i < squad.GetNumRows(); ++i) {
      DB::Row p = squad->GetRow(i);
      const int32_t bits = p.GetInt("starabilities"), position = p.GetInt("preferredposition1");
      if (bits == 0) continue;
      ++stars;
      EXPECT_NE(position, 0) << "a goalkeeper star " << p.GetInt("playerid");
      const bool striker = position >= 26, defender = position >= 1 && position <= 8;
      if (bits & DB::kStarAbilityFinisher) EXPECT_TRUE(striker) << p.GetInt("playerid");
      if (bits & DB::kStarAbilityHeader) EXPECT_TRUE(striker || defender) << p.GetInt("playerid");
      if (bits & (DB::kStarAbilityLongShot | DB::kStarAbilityPasser)) EXPECT_FALSE(striker || defender);
      for (int32_t k = 0; k < 4; ++k) counts[k] += (bits >> k) & 1;
    }
    for (int32_t k = 0; k < 4; ++k) EXPECT_GE(counts[k], 1) << "star bit " << k;
    EXPECT_LE(stars, 6);  // a few, not the squad
  }
}

TEST_F(SampleDatabase, EveryTeamHasItsKitsInColoursOfTheTableAndTheGenericScoreStyle) {
  MATCHASSETS_loadColourTable();
  for (int32_t id = 1; id <= 64; ++id) EXPECT_NE(MATCHASSETS_colourIdToArgb(id), 0u) << "colour " << id;
  DB::ResultSetHandle teams = db().Query("teams").Execute();
  ASSERT_GT(teams.GetNumRows(), 0);
  for (const DB::Row& team : teams) {
    const int32_t asset = team.GetInt("assetid");
    for (int32_t type = 0; type < 3; ++type) {
      KitRecord kit{};
      kit.year = 2027;  // the kit years of the sample's tunables
      EXPECT_EQ(MATCHASSETS_lookupKit(&kit, nullptr, asset, type), type) << "team " << asset << " kit " << type;
      for (int32_t c : {kit.jerseyColour[0], kit.jerseyColour[1], kit.jerseyColour[2], kit.nameColour,
                        kit.shortsColour[0], kit.shortsColour[1], kit.shortsColour[2], kit.sockColour[0], kit.sockColour[1]})
        EXPECT_TRUE(c >= 1 && c <= 64) << "team " << asset << " kit " << type << " colour " << c;
      EXPECT_NE(MATCHASSETS_numberColourBand(kit.jerseyNumberColourId), 0) << asset;
      EXPECT_NE(MATCHASSETS_numberColourBand(kit.shortsNumberColourId), 0) << asset;
    }
    MATCHASSETS_chooseClockStyle(team.GetInt("teamid"));
    EXPECT_EQ(g_matchRenderData.scoreStyle, 0) << asset;
    EXPECT_TRUE(g_matchRenderData.homeZone >= 0 && g_matchRenderData.homeZone <= 6) << asset;
  }
  for (int32_t id = 5000; id < 5020; ++id)
    EXPECT_EQ(db().Query("teamkits").Where(DB::AndCondition(DB::EqualsCondition("teamid", id), DB::EqualsCondition("kittype", 2))).Count(), 1) << id;
  for (int32_t id = 6009; id <= 6012; ++id) {
    KitRecord kit{};
    EXPECT_EQ(MATCHASSETS_lookupKit(&kit, &kit, id, KITTYPE_REFEREE), KITTYPE_REFEREE) << id;
  }
}

TEST_F(SampleDatabase, EveryRunTimeTableOfTheGameDatabaseHasItsTable) {
  for (int32_t i = 0; i < DB::kRuntimeTableCount; ++i) {
    const DB::RuntimeTableDef& def = DB::GetRuntimeTableDef(i);
    if (def.database != 0) continue;
    DB::StorePair pair = db().GetEngine()->CreateTableStore(def.name, def.keptValue, def.rowCapacity, def.textBytes,
                                                             !def.startsWithFileRows);
    EXPECT_NE(pair.store, nullptr) << def.name;
    if (pair.store) pair.store->Release();
  }
}

TEST(SampleMetaDatabase, HoldsTheStadiumModelsAndTeamEffects) {
  dbtest::GameDbFile meta;  // opened in the game database's holder: the same engine reads it
  ASSERT_NO_FATAL_FAILURE(meta.Open(readBytes(ZEVO_SAMPLE_ROOT "/data/cmn/meta.db")));
  EXPECT_GE(meta.Db().Query("stadiummodelmap").Count(), 6);
  EXPECT_GE(meta.Db().Query("teameffectsassetmap").Count(), 6);
  EXPECT_NE(meta.Db().GetEngine()->FindTable("videos"), nullptr);
}

TEST(SampleSchema, NamesEveryTableAndColumn) {
  const std::string schema = readText(ZEVO_SAMPLE_SOURCES "/db/schema.md");
  ASSERT_FALSE(schema.empty());
  for (const char* folder : {"db", "meta"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZEVO_SAMPLE_SOURCES "/") + folder)) {
      if (entry.path().extension() != ".csv") continue;
      const std::string table = entry.path().stem().string();
      EXPECT_NE(schema.find("| " + table + " |"), std::string::npos) << table;
      const std::string text = readText(entry.path().string());
      std::istringstream header(text.substr(0, text.find('\n')));
      for (std::string column; std::getline(header, column, ',');) {
        column = column.substr(0, column.find(':'));
        // Numbered families are written as a range (position1..position11).
        if (std::isdigit(static_cast<unsigned char>(column.back()))) continue;
        EXPECT_NE(schema.find(column), std::string::npos) << table << "." << column;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Stadium surroundings

// A float of the sample's match tunables.
float matchTunable(const std::string& key) {
  std::istringstream text(readText(ZEVO_SAMPLE_SOURCES "/archives/ini/match.ini"));
  std::string line;
  while (std::getline(text, line))
    if (line.rfind(key + " ", 0) == 0 || line.rfind(key + "=", 0) == 0) return std::stof(line.substr(line.find('=') + 1));
  ADD_FAILURE() << key << " is not in match.ini";
  return 0;
}

TEST(SampleStadiums, EveryStadiumIsWalledInForEveryLightingSetAndNothingStandsOnThePitch) {
  const float width = matchTunable("FIELD_WIDTH"), length = matchTunable("FIELD_LENGTH");
  ASSERT_TRUE(FIELD_init(width, length, -1, -1));
  std::istringstream stadiums(readText(ZEVO_SAMPLE_SOURCES "/db/stadiums.csv"));
  std::string line;
  std::getline(stadiums, line);  // column names
  int seen = 0;
  while (std::getline(stadiums, line)) {
    if (line.empty() || line[0] == '#') continue;
    const int stadium = std::stoi(line);
    for (int lighting : {0, 1, 3, 4}) {
      const std::string name = "coll-" + std::to_string(stadium) + "-" + std::to_string(lighting) + ".bin";
      const std::vector<uint8_t> image = readBytes(ZEVO_SAMPLE_ROOT "/" + name);
      ASSERT_TRUE(FIELD_loadCollisionImage(image.data(), image.size())) << name;
      const FieldGeometry& f = g_fieldGeometry;
      EXPECT_EQ(f.objectCount, 14) << name;
      // Cell 4 is the pitch itself; every cell round it (sides, ends, corners) holds something to hit.
      for (int cell = 0; cell < FIELD_COLLISION_CELLS; ++cell)
        EXPECT_EQ(f.cells[cell].count > 0, cell != 4) << name << " cell " << cell;
      for (int i = 0; i < f.objectCount; ++i) {
        const COLLISION_OBJECT_DEF& o = f.objects[i];
        const bool clear = o.boxMin.x >= f.halfWidth || o.boxMax.x <= -f.halfWidth || o.boxMin.z >= f.halfLength ||
                           o.boxMax.z <= -f.halfLength;
        EXPECT_TRUE(clear) << name << " object " << i << " stands on the pitch";
        EXPECT_GE(o.boxMin.y, 0.0f);
        EXPECT_GT(o.boxMax.y, o.boxMin.y);
      }
      // A ball lofted over the wall, over a touch line, a goal line or a corner, meets the stand before
      // it leaves the world (from 400 beyond the lines, between the boards and the wall).
      for (const float height : {200.0f, 900.0f}) {
        const struct {
          Vec3 from, to;
        } flights[] = {
            {{f.halfWidth + 400.0f, height, 0.0f}, {f.outerHalfWidth + 100.0f, height, 0.0f}},
            {{-f.halfWidth - 400.0f, height, 300.0f}, {-f.outerHalfWidth - 100.0f, height, 300.0f}},
            {{0.0f, height, f.halfLength + 400.0f}, {0.0f, height, f.outerHalfLength + 100.0f}},
            {{-500.0f, height, -f.halfLength - 400.0f}, {-500.0f, height, -f.outerHalfLength - 100.0f}},
            {{f.halfWidth + 400.0f, height, f.halfLength + 400.0f},
             {f.outerHalfWidth + 100.0f, height, f.outerHalfLength + 100.0f}},
        };
        for (const auto& flight : flights) {
          float t = 1.0f;
          ASSERT_TRUE(BALL_meshHit(&flight.from, &flight.to, 10.0f, &t, nullptr))
              << name << " from " << flight.from.x << " " << flight.from.y << " " << flight.from.z;
          const float x = flight.from.x + t * (flight.to.x - flight.from.x);
          const float z = flight.from.z + t * (flight.to.z - flight.from.z);
          EXPECT_LE(std::fabs(x), f.outerHalfWidth) << name;
          EXPECT_LE(std::fabs(z), f.outerHalfLength) << name;
        }
      }
    }
    ++seen;
  }
  EXPECT_GE(seen, 4);
  FIELD_freeCollision();
}

// ---------------------------------------------------------------------------------------------------
// The ball against a real one, through the engine's own bounce rule

TEST(SampleBall, BouncesAsOffGrassWithNoJumpWhereTheDampingTurnsNonLinear) {
  const BallSim saved = g_ballSim;
  for (const char* prefix : {"", "RAIN_"}) {
    const std::string p = prefix;
    g_ballSim.bounceDamping = matchTunable(p + "BALL_BOUNCE_DAMPING");
    g_ballSim.lBounceDamping = matchTunable(p + "BALL_L_BOUNCE_DAMPING");
    g_ballSim.nlBounceDampingSpeed = matchTunable(p + "BALL_NL_BOUNCE_DAMPING_SPEED");
    // The rebound speed of a ball landing at s units a tick.
    auto rebound = [](float s) {
      float y = -1.0f, vy = -s;
      BALL_reflectBounce(&y, &vy);
      return vy;
    };
    const float knee = g_ballSim.nlBounceDampingSpeed;
    EXPECT_NEAR(rebound(knee * 1.001f), rebound(knee * 0.999f), 0.02f * rebound(knee)) << p << "rebound jumps at the knee";
    // A football gives back about half to three quarters of its landing speed off grass, for landings
    // from 3 units a tick (2.9 m/s) up to the steepest lofted kick coming down.
    for (float s = 3.0f; s <= 20.0f; s += 0.25f) {
      EXPECT_GE(rebound(s) / s, 0.4f) << p << "landing at " << s;
      EXPECT_LE(rebound(s) / s, 0.8f) << p << "landing at " << s;
    }
  }
  g_ballSim = saved;
}

// ---------------------------------------------------------------------------------------------------
// Drift

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(SampleSetPlays, EveryIndexedRoutineLoadsAndFitsTheRestartTables) {
  const std::vector<uint8_t> index = readBytes(ZEVO_SAMPLE_ROOT "/setplays.bin");
  const std::vector<uint8_t> archive = readBytes(ZEVO_SAMPLE_ROOT "/setplays.big");
  ASSERT_TRUE(SETPLAY_loadLibrary(index.data(), index.size(), archive.data(), archive.size()));
  ASSERT_GT(SETPLAY_entryCount(), 0);
  EXPECT_GE(SETPLAY_firstOfKind(0), 0);
  EXPECT_GE(SETPLAY_firstOfKind(1), 0);
  for (int32_t i = 0; i < SETPLAY_entryCount(); ++i) {
    const SetPlay* sp = SETPLAY_load(i);
    ASSERT_NE(sp, nullptr) << "entry " << i;
    int32_t steps[2] = {0, 0};
    for (int32_t r = 0; r < sp->roleCount; ++r)
      for (int32_t s = 0; s < sp->roles[r]->stepCount; ++s) {
        const int32_t side = sp->roles[r]->steps[s]->words[0];
        ASSERT_TRUE(side == 0 || side == 1);
        ++steps[side];
      }
    // Ten outfield players a side: every routine gives each of them a step and no more.
    EXPECT_EQ(steps[0], 10) << "entry " << i;
    EXPECT_EQ(steps[1], 10) << "entry " << i;
  }
  // The corner the game takes with both variants 0, and the direct free kick in front of the area.
  EXPECT_NE(SETPLAY_find(0x00000, 0), nullptr);
  EXPECT_NE(SETPLAY_find(0x10000, 8), nullptr);
  SETPLAY_freeLibrary();
}

// Every restart the chooser can answer, for the routines as the game takes them: corners at each
// flag, free kicks anywhere in each zone on both wings and at both ends, every pair of variants and
// the drills' default. Each answer must name a routine of the library whose roles, built for the ball
// the game places, put ten players a side on the pitch, keep the defenders ten yards off, give the
// taker the ball and stand the wall across the way to goal.
TEST(SampleSetPlays, EveryRoutineTheChooserCanAskForLoadsAndTakesUpThePitch) {
  const float W = matchTunable("FIELD_WIDTH") / 2, L = matchTunable("FIELD_LENGTH") / 2;
  ASSERT_TRUE(FIELD_init(W * 2, L * 2, -1, -1));
  RESTART_reset();
  const std::vector<uint8_t> index = readBytes(ZEVO_SAMPLE_ROOT "/setplays.bin");
  const std::vector<uint8_t> archive = readBytes(ZEVO_SAMPLE_ROOT "/setplays.big");
  ASSERT_TRUE(SETPLAY_loadLibrary(index.data(), index.size(), archive.data(), archive.size()));

  std::vector<std::pair<int32_t, Vec3>> restarts;  // {game state, spot}
  for (float sx : {1.0f, -1.0f})
    for (float sz : {1.0f, -1.0f}) {
      restarts.push_back({2, {sx * W, 0, sz * L}});
      for (float x = 24; x < W; x += 96)
        for (float z = 24; z < L; z += 96)
          if (const Vec3 p{sx * x, 0, sz * z}; RESTART_isInZone(&p)) restarts.push_back({5, p});
    }
  std::set<std::pair<int32_t, int32_t>> asked;  // {id, zone key}
  std::set<int32_t> zonesSeen;
  for (const auto& [state, spot] : restarts)
    for (int32_t practice : {0, 14})
      for (int32_t b = -1; b <= 1; ++b)
        for (int32_t a = -1; a <= 3; ++a) {
          g_aiEngine.practiceMode = practice;
          g_setPieceRestart.variantA = a;
          g_setPieceRestart.variantB = b;
          int32_t key = -1;
          const int32_t id = RESTART_chooseSetPlayId(state, &spot, &key);
          asked.insert({id, key});
          if (state == 5) zonesSeen.insert(key);
        }
  g_aiEngine.practiceMode = 0;
  EXPECT_EQ(zonesSeen.size(), static_cast<size_t>(RESTART_ZONES));

  for (const auto& [id, key] : asked) {
    SCOPED_TRACE(::testing::Message() << "routine 0x" << std::hex << id << std::dec << " in zone " << key);
    SetPlay* sp = SETPLAY_find(static_cast<uint32_t>(id), key);
    ASSERT_NE(sp, nullptr);
    ASSERT_EQ(sp->header[0], id >> 16);
    const bool corner = sp->header[0] == SETPLAY_CORNER;
    // A free kick's ball goes to the routine's spot, which must still read as the zone it was asked for.
    const Vec3 ball = corner ? Vec3{W, 0, L} : sp->spot;
    if (!corner) {
      const RestartZone* zone = RESTART_findZone(&ball);
      ASSERT_NE(zone, nullptr);
      EXPECT_EQ(zone->id, key);
    }
    RESTART_buildRoles(sp, &ball);
    const SetPieceRestart& r = g_setPieceRestart;
    ASSERT_EQ(r.stepCount[0], 10);
    ASSERT_EQ(r.stepCount[1], 10);
    int32_t takers = 0, wall = 0;
    for (int32_t side = 0; side < 2; ++side)
      for (int32_t i = 0; i < r.stepCount[side]; ++i) {
        const RestartStep& s = r.steps[side][i];
        const float fromBall = std::hypot(s.position.x - ball.x, s.position.z - ball.z);
        EXPECT_LE(std::fabs(s.position.x), W) << "side " << side << " step " << i;
        EXPECT_LE(std::fabs(s.position.z), L) << "side " << side << " step " << i;
        if (side == 1) {
          EXPECT_GE(fromBall, 480.0f) << "defender " << i << " " << fromBall << " off";
        }
        if (s.role->id == ROLEKIND_TAKER && s.role->steps[0] == s.step) {
          ++takers;
          EXPECT_EQ(side, 0);
          EXPECT_LT(fromBall, 150.0f);
        }
        if (s.role->id == ROLEKIND_WALL) {
          ++wall;
          EXPECT_EQ(side, 1);
          // Ten yards out and in front of the ball on the way to the goal's centre.
          EXPECT_NEAR(fromBall, 495.0f, 25.0f);
          const float tx = -ball.x, tz = L - ball.z, len = std::hypot(tx, tz);
          EXPECT_GT(((s.position.x - ball.x) * tx + (s.position.z - ball.z) * tz) / len, 440.0f);
        }
      }
    EXPECT_EQ(takers, 1);
    if (sp->header[0] == SETPLAY_DIRECT_FREE_KICK) {
      EXPECT_GT(wall, 0);
    }
    if (corner) {
      EXPECT_EQ(wall, 0);
    }
  }
  SETPLAY_freeLibrary();
  FIELD_freeCollision();
}

// The archive's members in order, name and bytes, leaving out those whose names begin with one of the
// prefixes: what the speech program spoke.
std::vector<uint8_t> withoutSpoken(const std::vector<uint8_t>& archive, std::initializer_list<const char*> prefixes) {
  std::vector<uint8_t> out;
  const uint32_t n = BIGFILE_count(archive.data(), archive.size());
  for (uint32_t i = 0; i < n; ++i) {
    char name[256];
    if (!BIGFILE_entryname(archive.data(), archive.size(), int(i), name, sizeof name)) continue;
    bool spoken = false;
    for (const char* p : prefixes) spoken = spoken || std::strncmp(name, p, std::strlen(p)) == 0;
    if (spoken) continue;
    uint32_t size = 0;
    const uint8_t* data = BIGFILE_indexdataptr(archive.data(), archive.size(), int(i), &size);
    out.insert(out.end(), name, name + std::strlen(name) + 1);
    if (data) out.insert(out.end(), data, data + size);
  }
  return out;
}

// Every incident the flow can replay, and every kind of stored highlight, has a first pass; the crowd
// table is full and rises with a lead late in the match.
TEST(SampleReplays, EveryIncidentHasAFirstPassAndTheCrowdTableIsFull) {
  const std::vector<uint8_t> bytes = readBytes(ZEVO_SAMPLE_ROOT "/data/cmn/be/replays.bin");
  std::unique_ptr<ChoreoData> data(new ChoreoData());
  const char* error = nullptr;
  ASSERT_TRUE(CHOREO_parse(bytes.data(), bytes.size(), data.get(), &error)) << error;
  for (int32_t selector : {0, 1, 2, 3, 5, 6, 7, 8, 9}) {
    bool found = false;
    for (int32_t i = 0; i < data->sequenceCount; ++i)
      found = found || (data->sequences[i].kind == selector && data->sequences[i].pass == 0 &&
                        data->sequences[i].conditionCount > 0);
    EXPECT_TRUE(found) << "incident " << selector;
  }
  const std::vector<uint8_t> text = readBytes(ZEVO_SAMPLE_ROOT "/intensty.txt");
  int32_t digits = 0;
  for (uint8_t c : text) digits += c >= '0' && c <= '9' ? 1 : 0;
  EXPECT_EQ(digits, 63);
  CrowdIntensityTable table;
  CROWD_parseIntensity(reinterpret_cast<const char*>(text.data()), text.size(), &table);
  EXPECT_GT(CROWD_intensityAt(table, 95, 1, false), CROWD_intensityAt(table, 0, 1, false));
}

TEST(SampleFiles, TheGeneratedFilesAreUnchanged) {
  // FNV-1a 64 of each file; after a deliberate change of the sources, copy the new values printed.
  const std::map<std::string, uint64_t> kExpected = {
      {"data/cmn/zevo.db", 0xb8bfc1f9e95de7f2ull},
      {"data/cmn/meta.db", 0xf6c297350e990a66ull},
      {"data/cmn/fe/eng.db", 0x6428ad79fa2a9f32ull},
      {"data/cmn/fe/fre.db", 0x6706e517638add82ull},
      {"data/cmn/ini.big", 0x09b710cfe55673deull},
      {"data/cmn/ini_pc.big", 0xbea9117b18207356ull},
      {"config.dat", 0x20a0d30ea9f706cdull},
      {"balltab.bin", 0x844aeb1d0d3f514dull},
      {"balltabr.bin", 0x3d827cd24c037a47ull},
      {"coll-1-1.bin", 0xaf50f6b3a2667137ull},
      {"setplays.bin", 0xe16cb08b9931c418ull},
      {"setplays.big", 0xb4d0d37b9a83d887ull},
      {"data/cmn/be/animlist.bin", 0x0d13f194aeb0167aull},
      {"data/cmn/be/savetabl.bin", 0x8c57c649722c4cabull},
      {"data/cmn/be/script.bin", 0x5f629e6d3c640454ull},
      {"data/audio/audio.big", 0xf3f7d01b521ac6ccull},
      {"data/audio/chants.big", 0x13ae684ca94dae74ull},
      {"data/audio/aemsbank.big", 0xa6c26f34572aa7adull},
      {"data/audio/aemsstrm.big", 0x591d93de85e56629ull},
      {"data/audio/song01.sng", 0xa3613dc5e44ace45ull},
      {"data/audio/anth01.sng", 0xcfde34b9582633e4ull},
      {"camera.dat", 0x2dd3b17ee47e2002ull},
      {"replay.dat", 0xd2e08df5692930f3ull},
      {"data/cmn/be/replays.bin", 0x5d13aaa4e4d0a209ull},
      {"intensty.txt", 0x7d8b7da78f505b53ull},
      {"data/BEscene.cs", 0x8386bd3d700fc827ull},
      {"data/tag-1-1.loc", 0x1a93256ca2608861ull},
      {"data/tag-6-3.loc", 0xdb8a17973415d646ull},
      {"covmap-1-1.fsh", 0xcf21b3524daadd71ull},
      {"covmap-3-0.fsh", 0xed4b9852acf9c321ull},
      {"i_1_1.irr", 0x41344780cf3287acull},
      {"i_xx_0.irr", 0x384ceedcd938420dull},
      {"direct_sd.ini", 0x632dd11961f955f3ull},
      {"baked.ini", 0x83b031e74900e1daull},
      {"data/pitch_0_0.fsh", 0x9a341ff9bcf369afull},
      {"data/pitch_3_11.fsh", 0xe697c2cd42246625ull},
      {"data/pwear_2.fsh", 0x9b141008c567848full},
      {"data/cflag.fsh", 0x049ad016c6d4efe2ull},
      {"data/noiz.fsh", 0xb2fc8c0169eb5919ull},
      {"data/crowd_2.fsh", 0xe8a71166bd37724full},
      {"data/qvglrm.big", 0x7fc8b854e44efc05ull},
      {"data/stadium_1.o", 0x35a40735741d595aull},
      {"data/crowd_3_2.o", 0xafe7d2fd6c77263dull},
      {"data/pitch.o", 0x2bda7167ca136a9dull},
      {"data/grass.o", 0x1782a6da5fba081bull},
      {"data/goal_m_2.o", 0x2515778519f866b6ull},
      {"Ball_1.o", 0xebf3f90364a586c2ull},
      {"data/cflag.o", 0x0bb4c52669043cefull},
      {"data/nett_1.fsh", 0x5365dd0fbe31099cull},
      {"data/ball_0.fsh", 0x6a58a56221b1027cull},
      {"data/boards.fsh", 0xc18eaf3d84fc59c1ull},
      {"scfx-1-3.txt", 0x4d5504a98808e4ecull},
      {"s_1_1.skn", 0xfe27c4c67bf543feull},
      {"shad_1_3.shd", 0x2e4cb0253cc2323full},
      {"shad_xx0.shd", 0x7c34af75b191ed29ull},
      // The number fonts ("data/kits/numbers.fsh"), the bitmap fonts and the HUD pages with lettering
      // ("indc", "gmby") are drawn by the installed FreeType: their tests check them instead.
      {"data/kits/kit_3_0_2027.fsh", 0xd57ff03a15a700a1ull},
      {"data/kits/kit_5007_2_2027.fsh", 0xc7f54631418b48e6ull},
      {"data/kits/kit_6010_5_0.fsh", 0x1379bc042a2601adull},
      {"data/kits/blnk.fsh", 0xe4836b8335120552ull},
      {"hotspotshortnumber2.fsh", 0xbf720c9c7413f921ull},
      {"data/hud/scre.fsh", 0xffee07a431385fabull},
      {"data/hud/sid1.fsh", 0x167f1744326277b9ull},
      {"data/effects/lght.fsh", 0x3c0de6871de84ff2ull},
      {"data/effects/gflag_4.fsh", 0x0cdbbdbbab2f0bc4ull},
      {"data/gui/loading/loading.fsh", 0xfa3838aacabb87fbull},
      {"bodytype.txt", 0xd34da53aeee11bc9ull},
      {"data/fe/globe.fsh", 0x0e73fb0959379077ull},
      {"08_facial_hair7_2_0003.fsh", 0x189788ffdd525040ull},
      {"00_morphbaseface_4.fsh", 0x599460dbbe9a5ac9ull},
      {"data/players/body.o", 0x94fb9446f1e583e5ull},
      {"data/players/head_-3.o", 0x565f89870b5ad947ull},
      {"data/players/hair_-11.o", 0xbf6c8d860228f92eull},
      {"data/players/face_2_0.fsh", 0x02bafa7053751ce0ull},
      {"data/players/hair_5.fsh", 0x0baf98ed5027ab93ull},
      {"data/flag.o", 0x7d057eb078293430ull},
      {"data/FEscene.cs", 0xf2d33f4fbe90d7a9ull},
      {"data/VZEscene.cs", 0x753aaab6ac8391c5ull},
      {"data/fe/globe.o", 0xd2e082f162c92a18ull},
      {"fe_anims.bin", 0xf359338d3e14ced3ull},
  };
  for (const auto& [file, expected] : kExpected) {
    std::vector<uint8_t> bytes = readBytes(std::string(ZEVO_SAMPLE_ROOT "/") + file);
    // The spoken commentary and the players' calls depend on the speech program's version: they are
    // checked by their generator, and their archives are hashed without them.
    if (file == "data/audio/audio.big") bytes = withoutSpoken(bytes, {"hdr_", "pbp_"});
    if (file == "data/audio/aemsbank.big") bytes = withoutSpoken(bytes, {"playercalls"});
    ASSERT_FALSE(bytes.empty()) << file;
    char actual[32];
    std::snprintf(actual, sizeof actual, "0x%016llxull", static_cast<unsigned long long>(fnv1a(bytes)));
    EXPECT_EQ(fnv1a(bytes), expected) << file << ": now " << actual;
  }
}

}  // namespace
