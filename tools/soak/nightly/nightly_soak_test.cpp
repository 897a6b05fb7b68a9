// The nightly soak: six seeded matches with one-minute halves, played twice through the soak tool with the
// nightly bands. Every match reaches full time (no hang, no failed worker), the run takes every restart
// kind and keeps its shots, passes and possession within broad bands (the tool's exit code says so), and
// the second run writes each match's per-tick state hashes line for line as the first did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "testkit/temp_folder.h"
#include "tools/soak/soak_core.h"

namespace {

const char* const kSeeds[] = {"1", "2", "3", "4", "5", "6"};

int RunSoak(const std::string& out) {
  std::string seeds;
  for (const char* s : kSeeds) seeds += (seeds.empty() ? "" : ",") + std::string(s);
  const std::string command = std::string("'") + ZEVO_SOAK + "' --seeds " + seeds +
                              " --jobs 3 --half-seconds 60 --timeout 1200 --bands '" + ZEVO_SOAK_NIGHTLY_BANDS +
                              "' --out '" + out + "' --hashes '" + out + "/hashes' > '" + out + ".txt' 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NightlySoak, SixSeedsHoldTheBandsAndRepeatTheirHashTraces) {
  testkit::TempFolder folder("nightly_soak");
  for (const std::string name : {"a", "b"}) {
    const int code = RunSoak(folder.file(name));
    // 0: every nightly band held; 1 names the band that failed in the summary; 3 a match failed.
    EXPECT_EQ(code, 0) << "exit " << code << "\n" << folder.read(name + ".txt");
    const std::vector<std::string> rows = soak::lines(folder.read(name + "/matches.csv"));
    ASSERT_EQ(rows.size(), std::size(kSeeds) + 1) << folder.read(name + ".txt");
    for (size_t i = 1; i < rows.size(); ++i) {
      soak::MatchRow row;
      std::string why;
      ASSERT_TRUE(soak::parseCsvRow(rows[i], &row, &why)) << why;
      EXPECT_EQ(row.result, soak::kFullTime) << rows[i];
    }
  }
  for (const char* seed : kSeeds) {
    const std::string file = std::string("/hashes/seed-") + seed + ".txt";
    const std::vector<std::string> first = soak::lines(folder.read("a" + file)), second = soak::lines(folder.read("b" + file));
    ASSERT_GT(first.size(), 1000u) << "seed " << seed;
    ASSERT_EQ(first.size(), second.size()) << "seed " << seed;
    size_t differs = 0;
    while (differs < first.size() && first[differs] == second[differs]) ++differs;
    EXPECT_EQ(differs, first.size()) << "seed " << seed << ": the traces part at line " << differs + 1 << ": "
                                     << first[differs] << " against " << second[differs];
  }
}

}  // namespace
