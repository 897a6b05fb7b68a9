// The chant generator over small source trees: a sound tree is written, and each limit the game's
// readers rely on is refused with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sample/make_chants.h"

namespace {

namespace fs = std::filesystem;

// Makes the folders above the file first, because an ofstream does not create them. The stream is
// a temporary, so the text is flushed and closed before the function returns.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A tree of one team (asset id given) with one general chant, plus the rows and envelopes given.
fs::path tree(const std::string& name, int asset, const std::string& chantRows, int envelopes) {
  // Each name gets its own folder under the system's temporary one. It is emptied first, so files
  // left by an interrupted run cannot change the result.
  const fs::path root = fs::temp_directory_path() / ("zevo_chants_" + name);
  fs::remove_all(root);
  write(root / "db/teams.csv", "teamid,name,short,assetid,adboard,speechcountryid\n1,A,A," + std::to_string(asset) + ",1,1\n");
  write(root / "db/leagueteamlinks.csv", "leagueid,teamid\n78,1\n");
  std::string attributes;
  // These forty values go on the end of the player's row only; the header row does not name them.
  for (int k = 0; k < 40; ++k) attributes += ",50";
  write(root / "db/players.csv", "playerid,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\n101,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0" + attributes + "\n");
  write(root / "db/teamplayerlinks.csv", "teamid,playerid\n1,101\n");
  write(root / "audio/chants.csv", "list,kind,who,melody,tempo,vowel,claps,seconds\n0,1,team,0:1 4:1,120,0,1,1\n" + chantRows);
  std::string excite = "event,weight,duration,attack,release,combine,unit\n";
  for (int i = 0; i < envelopes; ++i) excite += "128,50,10,2,2,1,0\n";
  write(root / "audio/excite.csv", excite);
  return root;
}

// Turns the generator's outcome into text: the exception's message when it refuses the tree, an
// empty string when it runs through.
std::string refusal(const fs::path& root) {
  testkit::BigWriter archive;
  try {
    // The output goes inside the tree, so the caller's remove_all clears both.
    sample::buildChants(root, root / "out", archive);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ChantGenerator, ASmallTreeIsWritten) {
  // 22 envelopes is the largest count accepted, as the test below has 23 refused.
  const fs::path root = tree("good", 7, "17,4,league,0:2,90,1,0,1\n13,3,players,0:1,120,0,1,1\n", 22);
  EXPECT_EQ(refusal(root), "");
  EXPECT_TRUE(fs::exists(root / "out/data/audio/chants.big"));
  fs::remove_all(root);
}

TEST(ChantGenerator, LimitsTheGameReliesOnAreRefused) {
  std::string sixtyOne;
  // The tree's own row is in list 0 too, so the list ends up with 62 chants against a limit of 60.
  for (int i = 0; i < 61; ++i) sixtyOne += "0,1,team,0:1,120,0,0,1\n";
  struct Case {
    const char* what;
    int asset;
    std::string rows;
    int envelopes;
    const char* reason;
  } cases[] = {
      {"name", 123456789, "", 1, "longer than 11 characters"},
      {"list", 7, "22,1,team,0:1,120,0,0,1\n", 1, "is not one of 0 to 21"},
      {"entries", 7, sixtyOne, 1, "more than 60 chants in list 0"},
      {"envelopes", 7, "", 23, "more than 22 excitement records"},
  };
  for (const Case& c : cases) {
    const fs::path root = tree(c.what, c.asset, c.rows, c.envelopes);
    // A tree accepted by mistake gives an empty string, and one refused for another reason gives
    // other text; both fail here.
    EXPECT_NE(refusal(root).find(c.reason), std::string::npos) << c.what << ": " << refusal(root);
    fs::remove_all(root);
  }
}

}  // namespace
