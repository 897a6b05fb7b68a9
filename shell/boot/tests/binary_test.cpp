// The real game binary, headless, on the built sample data: it boots, goes round the main loop and
// ends through the automatic exit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/window/window.h"
#include "shell/boot/tests/boot_fixture.h"

namespace {

struct GameRun {
  int exitCode = -1;
  std::string output;
};

// Runs the game in a copy of the sample data, with its registry, documents and lock folders in the
// temporary folder. Output is standard output and standard error together.
GameRun runGame(const TempFolder& folder, const std::string& arguments) {
  std::filesystem::copy(ZEVO_SAMPLE_ROOT, folder.file("game"), std::filesystem::copy_options::recursive);
  std::string command = "cd '" + folder.file("game") + "' && env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                        "ZEVO_REGISTRY='" + folder.file("registry.ini") + "' ZEVO_DOCUMENTS='" +
                        folder.file("documents") + "' XDG_RUNTIME_DIR='" + folder.path() + "' " +
                        "ASAN_OPTIONS=detect_leaks=1 '" + ZEVO_BINARY + "' " + arguments + " 2>&1";
  GameRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

constexpr const char* kQuickRun =
    "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 -STANDIN_MATCH_TICKS=20";

TEST(GameBinary, BootsRunsTheLoopAndExitsByItself) {
  TempFolder folder;
  GameRun run = runGame(folder, std::string(kQuickRun) + " --not-a-setting");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Front end, match, then the second front end, in which the automatic exit is due.
  EXPECT_EQ(count(run.output, "* Entering Game: 1\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "* Entering Game: 2\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "* Entering Game: 3"), 0u) << run.output;
  EXPECT_EQ(count(run.output, "full time after 20 ticks"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "****************Exiting Main Loop\n"), 1u) << run.output;
  EXPECT_LT(run.output.find("* Entering Game: 2"), run.output.find("Exiting Main Loop"));
  // The sample database, the text language and the arguments' report.
  EXPECT_NE(run.output.find("with 6 teams and 123 players"), std::string::npos) << run.output;
  EXPECT_EQ(count(run.output, "England against France at Harbour Park (22 and 20 players), referee "), 2u)
      << run.output;
  // A clean start is quiet: every database and run-time table is there and no text misses the cache.
  for (const char* report : {"cannot open database", "no run-time table", "Cache Miss", "not found"})
    EXPECT_EQ(run.output.find(report), std::string::npos) << report << "\n" << run.output;
  EXPECT_NE(run.output.find("ignored \"--not-a-setting\""), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(folder.file("game/finished.txt")));
  // The installed controller configuration is copied into the save folder.
  EXPECT_TRUE(std::filesystem::exists(folder.file("documents/Zevo Football/user/devdata.dat")));
}

TEST(GameBinary, SkipBeGoesFromFrontEndToFrontEnd) {
  TempFolder folder;
  GameRun run = runGame(folder, std::string(kQuickRun) + " SKIP_BE");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(count(run.output, "* Entering Game: 2\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "Match (stand-in)"), 0u) << run.output;
}

TEST(GameBinary, RegistryValuesComeFirstAndAnyTunableFileOverridesThem) {
  TempFolder folder;
  folder.write("registry.ini",
               "[Software\\QV SPORTS\\Zevo Football]\n"
               "TEXT_LANGUAGE_OVERRIDE=\"fre\"\n"
               "SKIP_BE=dword:00000001\n");  // the sample's archives set it to 0
  GameRun run = runGame(folder, kQuickRun);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Angleterre against France"), std::string::npos) << run.output;
}

TEST(GameBinary, ASecondStartBringsNothingUp) {
  TempFolder folder;
  // This process holds the instance lock the game takes, as a running game would.
  std::string runtime = "XDG_RUNTIME_DIR=" + folder.path();
  ASSERT_EQ(putenv(runtime.data()), 0);
  ASSERT_EQ(host::single_instance_lock("Zevo Football"), 1);
  GameRun run = runGame(folder, kQuickRun);
  host::single_instance_unlock();
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << run.output;
}

}  // namespace
