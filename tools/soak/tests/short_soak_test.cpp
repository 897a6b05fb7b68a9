// The short form of the soak: three seeds with short halves, played twice on three workers. Every match
// reaches full time, no worker fails, and the two runs give the same rows (the machine figures aside).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tools/soak/soak_core.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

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
  const std::string root = testing::TempDir() + "short_soak_" + std::to_string(::getpid());
  std::vector<std::vector<std::string>> runs;
  for (const char* name : {"a", "b"}) {
    const std::string out = root + name;
    const int code = RunSoak(out);
    // 0 or 1: every match was played (the bands may fail while the AI is built); 3 a match failed.
    EXPECT_TRUE(code == 0 || code == 1) << "exit " << code << "\n" << ReadAll(out + ".txt");
    const std::vector<std::string> rows = Lines(ReadAll(out + "/matches.csv"));
    ASSERT_EQ(rows.size(), 4u) << ReadAll(out + ".txt");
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
    EXPECT_NE(ReadAll(out + "/summary.txt").find("Soak summary: 3 matches"), std::string::npos);
    EXPECT_NE(ReadAll(out + "/soak.svg").find("Seed 1:"), std::string::npos);
    runs.push_back(rows);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) EXPECT_EQ(MatchColumns(runs[0][i]), MatchColumns(runs[1][i]));
  std::system(("rm -rf '" + root + "a' '" + root + "b' '" + root + "a.txt' '" + root + "b.txt'").c_str());
}

}  // namespace
