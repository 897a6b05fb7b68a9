// The short form of the soak: three seeds with short halves, played twice on three workers. Every match
// reaches full time, no worker fails, and the two runs give the same rows (the machine figures aside).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "testkit/temp_folder.h"
#include "tools/soak/soak_core.h"

namespace {

// A row without its machine figures (the last columns).
std::string MatchColumns(const std::string& row) {
  size_t cut = row.size();
  for (int i = 0; i < soak::kMachineColumns && cut != std::string::npos; ++i) cut = row.rfind(',', cut - 1);
  return row.substr(0, cut);
}

int RunSoak(const std::string& out) {
  const std::string command = std::string("'") + ZEVO_SOAK + "' --seeds 1,2,3 --jobs 3 --half-seconds 10 --timeout 600 --out '" +
                              out + "' > '" + out + ".txt' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShortSoak, ThreeSeedsReachFullTimeAndRepeatExactly) {
  testkit::TempFolder folder("short_soak");
  std::vector<std::vector<std::string>> runs;
  for (const std::string name : {"a", "b"}) {
    const int code = RunSoak(folder.file(name));
    // 0 or 1: every match was played (the bands may fail while the AI is built); 3 a match failed.
    EXPECT_TRUE(code == 0 || code == 1) << "exit " << code << "\n" << folder.read(name + ".txt");
    const std::vector<std::string> rows = soak::lines(folder.read(name + "/matches.csv"));
    ASSERT_EQ(rows.size(), 4u) << folder.read(name + ".txt");
    EXPECT_EQ(rows[0], soak::csvHeader());
    for (size_t i = 1; i < rows.size(); ++i) {
      soak::MatchRow row;
      std::string why;
      ASSERT_TRUE(soak::parseCsvRow(rows[i], &row, &why)) << why;
      EXPECT_EQ(row.seed, static_cast<int64_t>(i));
      EXPECT_EQ(row.result, soak::kFullTime) << rows[i];
      EXPECT_GT(row.ticks, 0);
      EXPECT_GT(row.side[0][soak::kKickOffs] + row.side[1][soak::kKickOffs], 1) << rows[i];
    }
    EXPECT_NE(folder.read(name + "/summary.txt").find("Soak summary: 3 matches"), std::string::npos);
    EXPECT_NE(folder.read(name + "/soak.svg").find("Seed 1:"), std::string::npos);
    runs.push_back(rows);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) EXPECT_EQ(MatchColumns(runs[0][i]), MatchColumns(runs[1][i]));
}

}  // namespace
