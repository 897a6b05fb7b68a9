// The generated people's textures as the game asks for them: every kit a look-up can leave in a kit
// record (each team's kits in the tunables' years, the generic goalkeeper kit dressing each team, the
// referee kits) names a kit texture file that reads back within the texture budget; every shorts hotspot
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
#include "platform/shape/shape.h"
#include "sample/generator_files.h"
#include "sample/people/people_files.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/match_assets.h"
#include "testkit/scene_writer.h"

namespace people_test {

namespace fs = std::filesystem;

const fs::path kRoot = ZEVO_SAMPLE_ROOT;

std::vector<uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
  for (const KitRecord& kit : kits) {
    if (kit.shortsNumberHotspot > 0) hotspots.insert(kit.shortsNumberHotspot);
    const std::string name = testkit::formatSceneName(people::kKitFileFormat, {kit.teamId, kit.kitType, kit.year});
    SCOPED_TRACE(name);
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

}  // namespace people_test
