// The generated people's textures as the game asks for them: every kit a look-up can leave in a kit
// record (each team's kits in the tunables' years, the generic goalkeeper kit dressing each team, the
// referee kits) names a kit texture file that reads back within the texture budget and that the match
// scene's own existence query finds for a person wearing it; every shorts hotspot
// id the kits use has its file, whose rectangles hold one shorts digit inside the small number texture;
// the number fonts hold every digit sub-image the number composer looks up, each drawn inside its cell;
// and the blank object holds the blank entry and every dirt mark of the decals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "database/computed.h"
#include "database/tests/gamedb_fixture.h"
#include "platform/file/bigdir.h"
#include "platform/shape/shape.h"
#include "platform/text/text.h"
#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "sample/tests/sample_bytes.h"
#include "scene/graph/texture_pool.h"
#include "sample/tests/scene_query.h"
#include "scene/match/match_assets.h"
#include "scene/match/render_data.h"
#include "scene/match/scene_bindings.h"
#include "testkit/scene_writer.h"

namespace people_test {

namespace fs = std::filesystem;

const fs::path kRoot = ZEVO_SAMPLE_ROOT;

using sample_tests::bytesOf;

// A generated shape file, checked whole; empty (with a failure) when it is missing or damaged.
std::vector<uint8_t> shapeFile(const std::string& name) {
  std::vector<uint8_t> file = bytesOf(kRoot / name);
  char why[160] = "";
  EXPECT_TRUE(!file.empty() && SHAPE_checkfile(file.data(), file.size(), why, sizeof why)) << name << ": " << why;
  if (file.empty() || !SHAPE_checkfile(file.data(), file.size(), nullptr, 0)) file.clear();
  return file;
}

SHAPE* entry(const std::vector<uint8_t>& file, const char* name) {
  for (uint32_t e = 0; e < SHAPE_getentrycount(file.data()); ++e) {
    uint32_t code = 0;
    SHAPE_getentryname(file.data(), e, &code);
    if (std::memcmp(&code, name, 4) == 0) return SHAPE_getentry(file.data(), e);
  }
  return nullptr;
}

uint32_t alphaAt(const SHAPE* s, int x, int y) { return SHAPE_getpixel(s, x, y, 0) >> 24; }

class SamplePeople : public ::testing::Test {
 protected:
  void SetUp() override {
    DB::InstallComputedColumns();
    file_ = std::make_unique<dbtest::GameDbFile>();
    ASSERT_NO_FATAL_FAILURE(file_->Open(bytesOf(kRoot / "data/cmn/zevo.db")));
  }
  DB::Interface& db() { return file_->Db(); }
  std::unique_ptr<dbtest::GameDbFile> file_;
};

TEST_F(SamplePeople, EveryKitALookUpCanLeaveHasItsTexturesAndHotspotsWithinBudget) {
  const fs::path common = fs::path(ZEVO_SAMPLE_SOURCES) / "ini/common.ini";
  const int years[2] = {static_cast<int>(sample::iniFloat(common, "HOME_KIT_YEAR")),
                        static_cast<int>(sample::iniFloat(common, "AWAY_KIT_YEAR"))};
  std::vector<KitRecord> kits;
  std::set<int32_t> hotspots = {1};  // the composer's fallback id
  DB::ResultSetHandle teams = db().Query("teams").Execute();
  ASSERT_GT(teams.GetNumRows(), 0);
  for (const DB::Row& team : teams)
    for (int side = 0; side < 2; ++side) {
      KitRecord outfield{};
      outfield.year = years[side];
      outfield.kitType = MATCHASSETS_lookupKit(&outfield, nullptr, team.GetInt("assetid"), side);
      KitRecord keeper{};
      keeper.year = years[side];
      keeper.kitType = MATCHASSETS_lookupKit(&keeper, &outfield, team.GetInt("assetid"), KITTYPE_KEEPER);
      KitRecord generic = outfield;  // what a team without its own keeper kit wears
      generic.kitType = KITTYPE_KEEPER;
      MATCHASSETS_genericGoalieKit(&generic, &outfield);
      kits.insert(kits.end(), {outfield, keeper, generic});
    }
  for (int32_t id = 6009; id <= 6012; ++id) {
    KitRecord referee{};
    referee.kitType = MATCHASSETS_lookupKit(&referee, &referee, id, KITTYPE_REFEREE);
    kits.push_back(referee);
  }
  // The scene's own question for a home outfield player (record 1 wears kit slot 1), through the scene
  // loaded as the game loads it.
  sample_tests::LoadedMatchScene scene(kRoot);
  ASSERT_TRUE(scene.loaded());
  const auto saved = std::make_unique<MatchRenderData>(g_matchRenderData);
  auto* teamId = static_cast<int32_t*>(RM_getSceneBinding(SCENEBINDING_find("kit_team_id_1")).variable);
  auto* year = static_cast<int32_t*>(RM_getSceneBinding(SCENEBINDING_find("kit_year_1")).variable);
  int32_t* kitType = &g_matchRenderData.looks[1].kitType;
  ASSERT_NE(teamId, nullptr);
  ASSERT_NE(year, nullptr);
  for (const KitRecord& kit : kits) {
    if (kit.shortsNumberHotspot > 0) hotspots.insert(kit.shortsNumberHotspot);
    const std::string name = testkit::formatSceneName(people::kKitFileFormat, {kit.teamId, kit.kitType, kit.year});
    SCOPED_TRACE(name);
    *teamId = kit.teamId, *kitType = kit.kitType, *year = kit.year;
    EXPECT_TRUE(scene.exists({teamId, kitType, year}));
    const std::vector<uint8_t> file = shapeFile(name);
    if (file.empty()) continue;
    for (const char* part : {"jrsy", "shrt", "sock"}) {
      const SHAPE* s = entry(file, part);
      ASSERT_NE(s, nullptr) << part;
      EXPECT_LE(SHAPE_width(s), people::kKitTextureLimit) << part;
      EXPECT_LE(SHAPE_height(s), people::kKitTextureLimit) << part;
      const uint8_t* comment = SHAPE_findcomment(s);
      ASSERT_NE(comment, nullptr) << part;
      uint32_t length = 0;
      std::memcpy(&length, comment - 4, 4);
      SGSM::PageLayout layout{};
      EXPECT_TRUE(SGSM_parsePageLayout(reinterpret_cast<const char*>(comment), length, &layout)) << part;
    }
  }
  // A kit nobody made is answered no.
  *teamId = 999;
  EXPECT_FALSE(scene.exists({teamId, kitType, year}));
  g_matchRenderData = *saved;
  // The shorts hotspots are asked for by the kit numbers' store, not named by the scene.
  EXPECT_GE(hotspots.size(), 2u);
  for (int32_t id : hotspots) {
    const std::string name = testkit::formatSceneName(people::kShortsHotspotFormat, {id});
    const std::vector<uint8_t> file = shapeFile(name);
    ASSERT_GE(SHAPE_getentrycount(file.data()), 3u) << name;
    for (uint32_t r = 0; r < 3; ++r) {
      const SHAPE* rect = SHAPE_getentry(file.data(), r);
      EXPECT_GE(SHAPE_xpos(rect), 0) << name;
      EXPECT_GE(SHAPE_ypos(rect), 0) << name;
      EXPECT_LE(SHAPE_xpos(rect) + SHAPE_width(rect), people::kShortsNumberSize) << name << " rectangle " << r;
      EXPECT_LE(SHAPE_ypos(rect) + SHAPE_height(rect), people::kShortsNumberSize) << name << " rectangle " << r;
    }
    // The two digits of a two-digit number sit side by side without overlapping.
    const SHAPE* tens = SHAPE_getentry(file.data(), 0);
    EXPECT_LE(SHAPE_xpos(tens) + SHAPE_width(tens), SHAPE_xpos(SHAPE_getentry(file.data(), 1))) << name;
  }
}

TEST(SamplePeopleTextures, NumberFontsHoldEveryDigitDrawnInsideItsCell) {
  const std::vector<uint8_t> file = shapeFile(people::kNumberFile);
  ASSERT_FALSE(file.empty());
  const std::vector<uint8_t> hotspot = shapeFile(testkit::formatSceneName(people::kShortsHotspotFormat, {1}));
  ASSERT_FALSE(hotspot.empty());
  const struct {
    const char* sheet;
    char letter;
    int width, height;  // the rectangle a digit is blitted into
  } fonts[] = {{"JNum", 'J', people::kJerseyNumberSize / 2, people::kJerseyNumberSize},
               {"SNum", 'S', SHAPE_width(SHAPE_getentry(hotspot.data(), 0)), SHAPE_height(SHAPE_getentry(hotspot.data(), 0))}};
  for (const auto& f : fonts) {
    SHAPE* sheet = entry(file, f.sheet);
    ASSERT_NE(sheet, nullptr) << f.sheet;
    ASSERT_EQ(SHAPE_type(sheet), 125) << f.sheet;
    std::set<std::vector<uint32_t>> looks;
    for (int d = 0; d < 10; ++d) {
      const char name[5] = {f.letter, 'n', 'u', static_cast<char>('0' + d), 0};
      int x = 0, y = 0, w = 0, h = 0;
      ASSERT_TRUE(SGSM_findSubImage(&sheet, name, &x, &y, &w, &h)) << name;
      EXPECT_EQ(w, f.width) << name;
      EXPECT_EQ(h, f.height) << name;
      ASSERT_LE(x + w, SHAPE_width(sheet)) << name;
      ASSERT_LE(y + h, SHAPE_height(sheet)) << name;
      // Drawn, and kept off the cell's edges so neighbouring digits never bleed into a blit.
      std::vector<uint32_t> alpha;
      int covered = 0;
      for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
          alpha.push_back(alphaAt(sheet, x + u, y + v));
          if (alpha.back() > 128) ++covered;
          if (u == 0 || v == 0 || u == w - 1 || v == h - 1) EXPECT_EQ(alpha.back(), 0u) << name << " at " << u << "," << v;
        }
      EXPECT_GT(covered, w * h / 12) << name;
      looks.insert(alpha);
    }
    EXPECT_EQ(looks.size(), 10u) << f.sheet << ": two digits look the same";
  }
}

TEST(SamplePeopleTextures, TheBlankObjectHoldsTheBlankAndEveryDirtMark) {
  const std::vector<uint8_t> file = shapeFile(people::kBlankFile);
  ASSERT_FALSE(file.empty());
  const SHAPE* blank = entry(file, "blnk");
  ASSERT_NE(blank, nullptr);
  for (int y = 0; y < SHAPE_height(blank); ++y)
    for (int x = 0; x < SHAPE_width(blank); ++x) EXPECT_EQ(alphaAt(blank, x, y), 0u);
  for (int variant = 1; variant <= 3; ++variant) {
    int coverage[3] = {};
    for (int level = 1; level <= 2; ++level) {
      const std::string code = "DT" + std::to_string(variant) + std::to_string(level);
      const SHAPE* dirt = entry(file, code.c_str());
      ASSERT_NE(dirt, nullptr) << code;
      for (int y = 0; y < SHAPE_height(dirt); ++y)
        for (int x = 0; x < SHAPE_width(dirt); ++x) coverage[level] += static_cast<int>(alphaAt(dirt, x, y));
    }
    EXPECT_GT(coverage[1], 0) << variant;
    EXPECT_GT(coverage[2], coverage[1]) << "variant " << variant << ": level 2 is no dirtier than level 1";
  }
}

// Every picture the HUD looks up by name, page by page: the indicator page's sprites of the score
// display's shoot-out, the name bars, the radar, the prompts, the tactics indicators, the panel, the replay
// indicator and the on-pitch markers; the score page's pieces of all nine styles with the continent panels
// and the added-time signs; the ticker's pieces.
TEST(SamplePeopleTextures, TheHudPagesAndEffectAtlasesHoldEveryPictureLookedUp) {
  const struct {
    const char* folder;
    const char* page;
    std::vector<std::string> names;
  } pages[] = {
      {people::kHudPageFolder, "indc", {"pbox", "pb_s", "pb_m", "pnb1", "pnb2", "card", "injr", "psub", "rpit", "rdot", "rrng", "rh_2", "but1",
                "but2", "but3", "but4", "but8", "setp", "tact", "tctc", "tctt", "advt", "watr", "rply", "ind1", "ind2",
                "task", "oscr", "circ", "dig1", "dig2", "dig3", "ico1", "ico2", "ico3"}},
      {people::kHudPageFolder, "sid0", {"ind1", "ind2"}},
      {people::kHudPageFolder, "sid1", {"ind1", "ind2"}},
      {people::kHudPageFolder, "tpdb", {}},
      {people::kHudPageFolder, "gmby", {"gen1", "gen2", "gen3", "gen4", "gen5", "gen6", "gen7", "gen8", "afr1", "afr2", "asi1", "asi2", "eur1",
                "eur2", "nam1", "nam2", "sam1", "sam2", "oce1", "oce2", "bra1", "br1a", "bra2", "bra3", "bra4", "bra5",
                "bra6", "bra7", "bra8", "bra9", "br10", "br11", "br12", "eng1", "eng2", "eng3", "eng4", "eng5", "eng6",
                "eng7", "fr01", "fr02", "fr03", "fr04", "fr05", "fr06", "fr07", "fr08", "fr09", "fr10", "fr11", "fr12",
                "ger1", "ger2", "ger3", "ger4", "ger5", "ger6", "ger7", "ita1", "ita2", "ita3", "ita4", "ita5", "ita6",
                "ita7", "ita8", "spa1", "spa2", "spa3", "spa4", "spa5", "spa6", "spa7", "usa1", "usa2", "usa3", "usa4",
                "usa5", "usa6", "usa7", "usa8", "root", "top1", "top2", "mid1", "mid2", "mid3", "bot1", "bot2", "bot3",
                "ext1", "ext2", "ext3", "ext4"}},
      {people::kHudPageFolder, "scre", {"top1", "top2", "top4", "mid1", "mid2", "mid4", "mid5", "mid6", "bot1", "bot2", "bot4", "bot5", "bot6"}},
      // The celebration effects' atlases of groups 0 to 5.
      {people::kEffectFolder, "blns", {"blns"}},
      {people::kEffectFolder, "lbcf", {"lbcf"}},
      {people::kEffectFolder, "conf", {"conf"}},
      {people::kEffectFolder, "strm", {"strm"}},
      {people::kEffectFolder, "fwks", {"sprk", "smke"}},
      {people::kEffectFolder, "lght", {"atms", "glwl", "glwc", "pinl", "sunl", "sunb", "flsh"}},
  };
  for (const auto& p : pages) {
    const std::string name = std::string(p.folder) + p.page + ".fsh";
    const std::vector<uint8_t> file = shapeFile(name);
    ASSERT_FALSE(file.empty()) << name;
    const SHAPE* sheet = entry(file, p.page);
    ASSERT_NE(sheet, nullptr) << name;
    const uint8_t* table = SHAPE_findsubimages(sheet);
    ASSERT_NE(table, nullptr) << name;
    uint32_t units = 0;
    std::memcpy(&units, table - 4, 4);
    ASSERT_EQ(units % 3, 0u) << name;  // else the overlay takes the sheet as one picture
    // A HUD page is a whole-file page, whose image keeps the table (a composite page's would not).
    if (std::string(p.folder) == people::kHudPageFolder) {
      const uint8_t* comment = SHAPE_findcomment(sheet);
      ASSERT_NE(comment, nullptr) << name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(comment)).rfind("TXLY," + std::string(p.page) + ",1,", 0), 0u)
          << name;
    }
    std::vector<std::string> wanted = p.names;
    wanted.push_back("_tu_");  // the texel the untextured quads draw with
    for (const std::string& sprite : wanted) {
      SCOPED_TRACE(name + " " + sprite);
      const uint32_t* found = nullptr;
      uint32_t f[6] = {};
      for (uint32_t r = 0; r < units / 3 && !found; ++r) {
        std::memcpy(f, table + 24 * static_cast<size_t>(r), sizeof f);
        if (f[0] == people::regionCode(sprite.c_str())) found = f;
      }
      ASSERT_NE(found, nullptr);
      ASSERT_GT(f[4], 0u);
      ASSERT_GT(f[5], 0u);
      ASSERT_LE(f[2] + f[4], static_cast<uint32_t>(SHAPE_width(sheet)));
      ASSERT_LE(f[3] + f[5], static_cast<uint32_t>(SHAPE_height(sheet)));
      uint32_t opaque = 0;
      for (uint32_t y = f[3]; y < f[3] + f[5]; ++y)
        for (uint32_t x = f[2]; x < f[2] + f[4]; ++x) opaque += alphaAt(sheet, static_cast<int>(x), static_cast<int>(y)) > 0;
      EXPECT_GT(opaque, 0u) << "nothing is drawn";
      if (sprite == "_tu_") EXPECT_EQ(SHAPE_getpixel(sheet, static_cast<int>(f[2] + 1), static_cast<int>(f[3] + 1), 0), 0xFFFFFFFFu);
    }
  }
}

// The loading box's picture and tile, the beach ball, the soft shadow and every sample team's giant flag.
TEST_F(SamplePeople, TheLoadingBoxBeachBallAndEveryTeamsGiantFlagHaveTheirPictures) {
  const std::vector<uint8_t> loading = shapeFile(people::kLoadingFile);
  ASSERT_EQ(SHAPE_getentrycount(loading.data()), 2u);  // the picture kind the loading box draws
  for (const char* image : {"pict", "anim"}) EXPECT_NE(entry(loading, image), nullptr) << image;
  const std::vector<uint8_t> ball = shapeFile(std::string(people::kEffectFolder) + "bbal.fsh");
  const SHAPE* texture = entry(ball, "bbal");
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(SHAPE_type(texture), 125);  // recoloured as packed ARGB texels at load
  // The soft shadows' texture: dark at the middle, clear at the rim.
  const std::vector<uint8_t> shadow = shapeFile(std::string(people::kEffectFolder) + "shdw.fsh");
  const SHAPE* blob = entry(shadow, "shdw");
  ASSERT_NE(blob, nullptr);
  EXPECT_GT(alphaAt(blob, SHAPE_width(blob) / 2, SHAPE_height(blob) / 2), 200u);
  EXPECT_EQ(alphaAt(blob, 0, 0), 0u);
  int teams = 0;
  for (const DB::Row& team : db().Query("teams").Execute()) {
    const std::vector<uint8_t> flag = shapeFile(testkit::formatSceneName(people::kGiantFlagFormat, {team.GetInt("assetid")}));
    EXPECT_NE(entry(flag, "flag"), nullptr) << team.GetInt("assetid");
    ++teams;
  }
  EXPECT_GT(teams, 0);
}

// Every base face and face piece the face composer can ask for, for every face base, choice and colour
// the counts of "facialpiecescount" allow, in the loose files the match loads and in the front end's
// archive; each piece lies inside the base face where the composer puts it (its x plus 102).
TEST(SamplePeopleFaces, EveryPieceTheComposerCanAskForIsThereAndFitsTheFace) {
  dbtest::GameDbFile meta;  // the meta database, opened in the game database's holder
  ASSERT_NO_FATAL_FAILURE(meta.Open(bytesOf(kRoot / "data/cmn/meta.db")));
  auto count = [&](int toneIndex, int piece) {  // the face service's rule: skin tone 2 for tone index 1
    DB::ResultSetHandle rows = meta.Db()
                                   .Query("facialpiecescount")
                                   .Where(DB::AndCondition(DB::EqualsCondition("featureindex", piece),
                                                           DB::EqualsCondition("skintone", toneIndex == 1 ? 2 : 1)))
                                   .Execute();
    return rows.GetNumRows() ? rows->GetRow(0).GetInt("count") : 0;
  };
  const std::vector<uint8_t> archive = bytesOf(kRoot / people::kFaceArchive);
  ASSERT_FALSE(archive.empty());
  int files = 0;
  auto check = [&](const std::string& name, bool piece) {
    SCOPED_TRACE(name);
    ++files;
    const std::vector<uint8_t> file = shapeFile(name);
    if (file.empty()) return;
    EXPECT_NE(BIGFILE_dataptr(archive.data(), archive.size(), name.c_str()), nullptr) << "not in the archive";
    const SHAPE* s = SHAPE_getentry(file.data(), 0);
    const int x = piece ? SHAPE_xpos(s) + 102 : 0, y = piece ? SHAPE_ypos(s) : 0;
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + SHAPE_width(s), 256);
    EXPECT_LE(y + SHAPE_height(s), 256);
  };
  char name[64];
  for (int faceBase = 0; faceBase < 4; ++faceBase) {
    const int k = faceBase % 3, tone = k + 1;
    std::snprintf(name, sizeof name, "00_morphbaseface_%d.fsh", faceBase + 1);
    check(name, false);
    static const char* const kSimple[] = {"mouth", "cheeks", "nose", "forehead", "ears"};
    for (int piece = 0; piece < 11; ++piece) {
      const int n = count(k, piece);
      ASSERT_GT(n, 0) << piece;
      ASSERT_LE(n, piece == 6 || piece == 7 ? 14 : 12) << piece;
      for (int choice = 0; choice < n; ++choice) {
        if (piece < 5) std::snprintf(name, sizeof name, "%02d_%s_%d_%04d.fsh", piece + 1, kSimple[piece], tone, choice + 1);
        else if (piece == 5) std::snprintf(name, sizeof name, "%02d_age_%d_%04d.fsh", 6, tone, 1);
        else if (piece == 8) std::snprintf(name, sizeof name, "%02d_eyes_%d_%04d.fsh", 9, tone, choice + 1);
        else if (piece >= 9 && choice == 0) continue;  // no tape
        else if (piece >= 9) std::snprintf(name, sizeof name, piece == 9 ? "%02d_eartapeleft_1_%04d.fsh" : "%02d_eartaperight_1_%04d.fsh", piece + 1, choice);
        if (piece != 6 && piece != 7) {
          check(name, true);
          continue;
        }
        for (int colour = 0; colour < 4; ++colour) {
          std::snprintf(name, sizeof name, piece == 6 ? "%02d_brows%d_%d_%04d.fsh" : "%02d_facial_hair%d_%d_%04d.fsh", piece + 1,
                        choice + 1, tone, colour + 1);
          check(name, true);
        }
      }
    }
  }
  EXPECT_GT(files, 200);
}

// The globe's texture decoded as the globe's scene load decodes it: every country 1..129 has texels, no
// texel names a country beyond the table, and the 4 x 4 swatch painted from each country's first texel
// covers that country's texels only.
TEST(SamplePeopleTextures, TheGlobeEncodesEveryCountryWithASwatchOfItsOwn) {
  const std::vector<uint8_t> file = shapeFile(people::kGlobeFile);
  ASSERT_FALSE(file.empty());
  const SHAPE* globe = entry(file, "glob");
  ASSERT_NE(globe, nullptr);
  const int w = SHAPE_width(globe), h = SHAPE_height(globe);
  std::vector<int> id(static_cast<size_t>(w) * h);
  std::vector<int> first(130, -1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t argb = SHAPE_getpixel(globe, x, y, 0);
      const float r = static_cast<float>((argb >> 16) & 255) / 255.0f, g = static_cast<float>((argb >> 8) & 255) / 255.0f;
      const int country = static_cast<int>(r * 16.0f + g * 256.0f);
      ASSERT_LT(country, 130) << x << "," << y;
      id[static_cast<size_t>(y) * w + x] = country;
      if (first[static_cast<size_t>(country)] < 0) first[static_cast<size_t>(country)] = y * w + x;
    }
  EXPECT_GE(first[0], 0) << "no ocean";
  for (int country = 1; country < 130; ++country) {
    const int at = first[static_cast<size_t>(country)];
    ASSERT_GE(at, 0) << "country " << country << " has no texel";
    for (int v = 0; v < 4; ++v)
      for (int u = 0; u < 4; ++u) {
        const int x = at % w + u, y = at / w + v;
        ASSERT_LT(x, w);
        ASSERT_LT(y, h);
        EXPECT_EQ(id[static_cast<size_t>(y) * w + x], country) << "the swatch of " << country << " at " << x << "," << y;
      }
  }
}

// The HUD's and the shirt names' bitmap fonts read through the text renderer and can draw every character
// of every sample team's and player's name (the shirt font the upper case the shirts are printed in).
TEST_F(SamplePeople, TheBitmapFontsDrawEveryNameOfTheSample) {
  std::vector<std::string> names;
  for (const DB::Row& team : db().Query("teams").Execute()) {
    names.emplace_back(team.GetString("teamname").c_str());
    names.emplace_back(team.GetString("shortname").c_str());
  }
  for (const DB::Row& player : db().Query("players").JoinOptional("playerwrite").Execute()) {
    names.emplace_back(player.GetString("surname").c_str());
    names.emplace_back(player.GetString("firstname").c_str());
  }
  ASSERT_GT(names.size(), 50u);
  for (const char* file : {people::kHudFont14, people::kHudFont18, people::kShirtFont25}) {
    std::vector<uint8_t> bytes = bytesOf(kRoot / file);
    ASSERT_FALSE(bytes.empty()) << file;
    TEXT_FONT* font = TEXT_initfont(reinterpret_cast<TEXT_FONT*>(bytes.data()));
    ASSERT_NE(font, nullptr) << file;
    for (const std::string& name : names)
      for (size_t i = 0; i < name.size(); ++i) {
        uint32_t code = static_cast<uint8_t>(name[i]);
        if (code >= 0xC0 && i + 1 < name.size()) code = (code & 0x1F) << 6 | (static_cast<uint8_t>(name[++i]) & 0x3F);
        EXPECT_NE(TEXT_findglyph(font, static_cast<int>(code)), nullptr) << file << ": " << name << " at " << i;
        if (code >= 'a' && code <= 'z') EXPECT_NE(TEXT_findglyph(font, static_cast<int>(code) - 32), nullptr) << file;
      }
    float left = 0, top = 0, width = 0, height = 0;
    TEXT_measurestring(font, "000", &left, &top, &width, &height);
    EXPECT_GT(width, 0.0f) << file;
    EXPECT_GT(TEXT_getlineheight(font), 10u) << file;
  }
}

}  // namespace people_test
