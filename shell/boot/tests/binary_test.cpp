// The real game binary, headless, on the built sample data: it boots, goes round the main loop and
// ends through the automatic exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/window/window.h"
#include "platform/core/sys.h"
#include "shell/boot/tests/boot_fixture.h"
#include "testkit/golden_image.h"

namespace {

struct GameRun {
  int exitCode = -1;
  std::string output;
  std::string errors;  // standard error, when it was kept apart (else it is in output)
};

// Runs the game in a copy of the sample data, with its registry, documents and lock folders in the
// temporary folder. Output is standard output and standard error together, unless apart asks for
// standard error in errors.
// A run that outlives its time limit (a hang) ends with exit code 124, one that a sanitizer stops with 86
// (no check expects either). damage, when given, changes the copied data before the run.
GameRun runGame(const TempFolder& folder, const std::string& arguments,
                const std::function<void(const TempFolder&)>& damage = nullptr,
                const std::string& registry = "", bool apart = false, const std::string& shellSetUp = "",
                const std::string& documents = "") {
  std::filesystem::copy(ZEVO_SAMPLE_ROOT, folder.file("game"), std::filesystem::copy_options::recursive);
  if (damage) damage(folder);
  std::string command = "cd '" + folder.file("game") + "' && " + shellSetUp + "timeout 120 env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                        "ZEVO_REGISTRY='" + (registry.empty() ? folder.file("registry.ini") : registry) + "' ZEVO_DOCUMENTS='" +
                        (documents.empty() ? folder.file("documents") : documents) + "' XDG_RUNTIME_DIR='" + folder.path() + "' " +
                        "ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86 '" +
                        ZEVO_BINARY + "' " + arguments + (apart ? " 2>'" + folder.file("stderr.txt") + "'" : " 2>&1");
  GameRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), got);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (apart) {
    std::ifstream in(folder.file("stderr.txt"));
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
  }
  return run;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

constexpr const char* kQuickRun =
    "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 -STANDIN_MATCH_TICKS=20";

TEST(GameBinary, BootsRunsTheLoopAndExitsByItself) {
  TempFolder folder;
  GameRun run = runGame(folder, kQuickRun, nullptr, "", true);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  // A clean run says nothing on standard error: its progress is all on standard output.
  EXPECT_EQ(run.errors, "");
  // Front end, match, then the second front end, in which the automatic exit is due.
  EXPECT_EQ(count(run.output, "* Entering Game: 1\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "* Entering Game: 2\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "* Entering Game: 3"), 0u) << run.output;
  EXPECT_EQ(count(run.output, "leaving after 20 ticks: STANDIN_MATCH_TICKS reached"), 1u) << run.output;
  // The report of the match left early: the teams and the score.
  EXPECT_EQ(count(run.output, "\nMatch left "), 1u) << run.output;
  EXPECT_EQ(count(run.output, ": England 0 - 0 France\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "****************Exiting Main Loop\n"), 1u) << run.output;
  EXPECT_LT(run.output.find("* Entering Game: 2"), run.output.find("Exiting Main Loop"));
  // The sample database, the text language and the arguments' report.
  EXPECT_NE(run.output.find("with 6 teams and 123 players"), std::string::npos) << run.output;
  // Only the match played is announced: the run ends in the second front end, before its match.
  EXPECT_EQ(count(run.output, "Match set-up: England against France at Harbour Park (22 and 20 players), referee "), 1u)
      << run.output;
  // A clean start is quiet: every database and run-time table is there, no text misses the cache, and
  // the sample's animation objects and sequence bank are found and start the match's animation.
  for (const char* report : {"cannot open database", "no run-time table", "Cache Miss", "not found", "ai.ebo",
                             "skl.ebo", "skin_skl.ebo", "no motion archive", "BE_preloadAnimList", "PoseDriver",
                             "ANIM_init", "ANIM_loadGlobalBank"})
    EXPECT_EQ(run.output.find(report), std::string::npos) << report << "\n" << run.output;
  // The end-of-run files go beside the saves, not into the game's data folder; the marker says what
  // finished and when, and the frame rates have one row of the header's four columns per set.
  const std::string saves = folder.file("documents/Zevo Football/");
  const std::vector<std::string> marker = linesOf(saves + "finished.txt");
  ASSERT_EQ(marker.size(), 2u);
  EXPECT_EQ(marker[0].rfind("finished: the automatic exit, in front end 2 after ", 0), 0u) << marker[0];
  EXPECT_NE(marker[0].find("(2 front ends and 1 matches run)"), std::string::npos) << marker[0];
  EXPECT_EQ(marker[1].rfind("time: 20", 0), 0u) << marker[1];
  const std::vector<std::string> rates = linesOf(saves + "frame_rate.csv");
  ASSERT_EQ(rates.size(), 3u);
  for (const std::string& row : rates) EXPECT_EQ(std::count(row.begin(), row.end(), ','), 3) << row;
  EXPECT_FALSE(std::filesystem::exists(folder.file("game/finished.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("game/frame_rate.csv")));
  // The installed controller configuration is copied into the save folder.
  EXPECT_TRUE(std::filesystem::exists(folder.file("documents/Zevo Football/user/devdata.dat")));
}

// The two computer teams play a short match: each half starts with its kick-off, the ball reaches the
// goals, every stoppage runs a presentation sequence that resumes play, each period ends with its menu,
// the match is left with its result printed, and nothing the sanitizers object to happens on the way. A
// draw goes on to extra time and a shoot-out. The cut-scenes are left out, so that the seed's match
// stays the one whose course this test knows (they have a test of their own below).
TEST(GameBinary, TheComputerTeamsPlayAShortMatch) {
  TempFolder folder;
  GameRun run = runGame(folder, "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 "
                                "-HALF_SECONDS=60 -SIMRAND_SEED=3 -STANDIN_PLAY_LOG=1 -DISABLE_NIS=1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(count(run.output, "Match (stand-in): end of period 1 after "), 1u) << run.output;
  EXPECT_EQ(count(run.output, "Match (stand-in): leaving after "), 1u) << run.output;
  // Level after extra time, this seed's match is decided on penalties, and still ends at full time.
  EXPECT_EQ(count(run.output, " ticks: full time\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "\nFull time: England 0 - 0 France\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, " on penalties\n"), 1u) << run.output;
  EXPECT_GE(count(run.output, "kick-off taken by "), 2u) << run.output;
  EXPECT_GE(count(run.output, ": shot by "), 1u) << run.output;
  // The match's look is decided at its entry, headless too: the sample's kits of both teams, and the 22
  // players with the three officials dressed.
  EXPECT_EQ(count(run.output, "Match look: home kit type 0, away kit type 1, goalkeeper kits 1 and 2, "), 1u)
      << run.output;
  EXPECT_EQ(count(run.output, ", 25 people dressed\n"), 1u) << run.output;
  // Every period's start and every kick-off after a goal is presented and ends in play resuming; the
  // shoot-out's kicks follow their own sequences.
  EXPECT_GE(count(run.output, ": sequence 47 on queue 0\n"), 4u) << run.output;
  EXPECT_GE(count(run.output, ": sequence 25 on queue 0\n") + count(run.output, ": sequence 26 on queue 0\n"), 5u)
      << run.output;
  EXPECT_GE(count(run.output, ": play resumes\n"), count(run.output, "kick-off taken by ")) << run.output;
  EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
}

// Every goal of the match is shown again: after the goal an action replay plays (events 143 and 144), with the
// camera's settings pushed for it and popped after, before play goes on. Without the cut-scenes: a goal's
// celebration scene takes the moment in which the replay would play.
TEST(GameBinary, EachGoalIsFollowedByAnActionReplay) {
  TempFolder folder;
  GameRun run = runGame(folder, "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 "
                                "-HALF_SECONDS=60 -SIMRAND_SEED=6 -STANDIN_PLAY_LOG=1 -STANDIN_MATCH_TICKS=19600 -DISABLE_NIS=1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::string& out = run.output;
  size_t goals = 0;
  // The shoot-out's goals are not shown again: its kicks follow one another.
  const size_t shootOut = out.find("shoot-out kick taken");
  for (size_t at = out.find(": goal, "); at < shootOut; at = out.find(": goal, ", at + 1)) {
    ++goals;
    // The replay of this goal, before the next goal or kick-off.
    const size_t next = std::min(out.find(": goal, ", at + 1), out.find("kick-off taken by ", at));
    const size_t started = out.find("playback starts (event 143)", at);
    const size_t stopped = out.find("playback stops (event 144)", started == std::string::npos ? at : started);
    const size_t pushed = out.find("settings pushed", at);
    const size_t popped = out.find("settings popped", pushed == std::string::npos ? at : pushed);
    EXPECT_LT(started, next) << out.substr(at, 400);
    EXPECT_LT(stopped, next) << out.substr(at, 400);
    EXPECT_LT(pushed, next) << out.substr(at, 400);
    EXPECT_LT(popped, next) << out.substr(at, 400);
  }
  EXPECT_GE(goals, 1u) << out;
  // Every replay that starts stops, and the camera comes back each time.
  EXPECT_EQ(count(out, "playback starts (event 143)"), count(out, "playback stops (event 144)"));
  EXPECT_EQ(count(out, "settings pushed"), count(out, "settings popped"));
  EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
  EXPECT_EQ(out.find("AddressSanitizer"), std::string::npos) << out;
}

// The lines of the output that begin with prefix, in order.
std::vector<std::string> linesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// With the sample's scripts, the walk-out, the goals, the fouls, half time and full time play their
// cut-scenes, play resumes after each, and one seed plays the same scripts and shots every
// time.
TEST(GameBinary, CutScenesPlayAndTheMatchGoesOn) {
  const std::string arguments = "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 "
                                "-HALF_SECONDS=60 -SIMRAND_SEED=31 -STANDIN_PLAY_LOG=1";
  TempFolder first, second;
  GameRun run = runGame(first, arguments);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::string> shots = linesWith(run.output, "/// StartShot: ");
  for (const char* script : {"/// StartShot: KICKOFF_", "/// StartShot: GOAL_", "/// StartShot: FOUL_",
                             "/// StartShot: HALF_TIME_", "/// StartShot: FULL_TIME_"})
    EXPECT_NE(run.output.find(script), std::string::npos) << script << "\n" << run.output;
  EXPECT_EQ(count(run.output, "Match (stand-in): leaving after "), 1u) << run.output;
  EXPECT_GE(count(run.output, ": play resumes\n"), count(run.output, "kick-off taken by ")) << run.output;
  EXPECT_GE(count(run.output, "kick-off taken by "), 2u) << run.output;
  EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("AddressSanitizer"), std::string::npos) << run.output;
  GameRun again = runGame(second, arguments);
  EXPECT_EQ(linesWith(again.output, "/// StartShot: "), shots);
  EXPECT_EQ(linesWith(again.output, "Full time: "), linesWith(run.output, "Full time: "));
}

// With "FORCEZVINTRO" the stadium's generated intro plays before the kick-off, with its crowd swell on the
// movie's sound stream (the rest of the game's sound paused meanwhile), into the recording.
TEST(GameBinary, TheStadiumIntroPlaysBeforeTheKickOff) {
  TempFolder folder;
  const std::string wav = folder.file("intro.wav");
  GameRun run = runGame(folder, std::string(kQuickRun) + " -FORCEZVINTRO=1 -AUDIO_RECORD_WAV=" + wav);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(count(run.output, "Stadium intro: alocale/zvi1s6.vp6\n"), 1u) << run.output;
  const size_t shown = run.output.find("Stadium intro: 125 frames in ");
  ASSERT_NE(shown, std::string::npos) << run.output;
  EXPECT_LT(run.output.find(", with its sound\n", shown), run.output.find('\n', shown)) << run.output;
  EXPECT_LT(shown, run.output.find("leaving after 20 ticks")) << run.output;
  // At least the intro's five seconds of 16-bit stereo at 44.1 kHz.
  ASSERT_TRUE(std::filesystem::exists(wav));
  EXPECT_GT(std::filesystem::file_size(wav), 5u * 44100u * 4u);
}

TEST(GameBinary, SkipBeGoesFromFrontEndToFrontEnd) {
  TempFolder folder;
  GameRun run = runGame(folder, std::string(kQuickRun) + " SKIP_BE");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(count(run.output, "* Entering Game: 2\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "Match (stand-in)"), 0u) << run.output;
  EXPECT_EQ(count(run.output, "Match skipped: England against France is not played (SKIP_BE)\n"), 1u) << run.output;
  EXPECT_EQ(count(run.output, "Match set-up"), 0u) << run.output;
}

// Front ends that end in their first step never draw a frame: the automatic exit still ends the run,
// whatever the frame counts.
TEST(GameBinary, TheAutomaticExitEndsFrontEndsOfNoFrames) {
  for (const char* frames : {"0", "1"}) {
    TempFolder folder;
    GameRun run = runGame(folder, std::string("-AUTO_EXIT_ENABLED=1 -SKIP_BE -STANDIN_FE_FRAMES=") + frames);
    EXPECT_EQ(run.exitCode, 0) << frames << "\n" << run.output;
    EXPECT_EQ(count(run.output, "****************Exiting Main Loop\n"), 1u) << frames << "\n" << run.output;
    EXPECT_TRUE(std::filesystem::exists(folder.file("documents/Zevo Football/finished.txt"))) << frames;
  }
}

// zevo --help prints the usage and starts nothing, even beside a running copy.
TEST(GameBinary, HelpPrintsTheUsage) {
  TempFolder folder;
  GameRun run = runGame(folder, "--help", nullptr, "", true);
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  for (const char* part : {"Usage: zevo [-SETTING[=VALUE]]", "-HOME_TEAM=<id>", "-SIMRAND_SEED=<number>",
                           "-TEXT_LANGUAGE_OVERRIDE=<code>", "-HALF_SECONDS=<seconds>", "0 to 2700",
                           "-DEBUG_STATE_HASH=<file>", "-RUN_REPORT_FOLDER=<folder>", "registry.ini",
                           "Exit codes: 0 "})
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
  EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << run.output;
  EXPECT_EQ(run.errors, "");
}

// A setting the game would not use as asked stops the start, before any match, with its reason on
// standard error and exit code 2.
TEST(GameBinary, RefusedSettingsStopTheStart) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"-SIMRAND_SED=7", "Command line: unknown setting SIMRAND_SED; did you mean SIMRAND_SEED?\n"},
      {"-NO_SUCH_SETTING=1", "Command line: unknown setting NO_SUCH_SETTING (no known setting has a name near it)\n"},
      {"--not-a-setting", "Command line: \"--not-a-setting\" is refused: not of the form [-]SETTING[=VALUE]\n"},
      {"-SIMRAND_SEED=banana", "Command line: SIMRAND_SEED=banana is refused: not a whole number\n"},
      {"-HALF_SECONDS=-5", "Command line: HALF_SECONDS=-5 is refused: out of its range, 0 to 2700\n"},
      {"-OPTIONS/HALF_LENGTH=2147483647",
       "Command line: OPTIONS/HALF_LENGTH=2147483647 is refused: out of its range, 0 to 45\n"},
      {"-STANDIN_FE_FRAMES=2147483647",
       "Command line: STANDIN_FE_FRAMES=2147483647 is refused: out of its range, 0 to 30000\n"},
      {"-TEXT_LANGUAGE_OVERRIDE=xyz",
       "Settings: TEXT_LANGUAGE_OVERRIDE=xyz is refused: the game has no texts in that language; the languages "
       "are eng, fre\n"},
      {"-HOME_TEAM=99",
       "Settings: HOME_TEAM=99 is refused: the game database has no such team; its teams are 1 England, 2 France, "
       "3 Brazil, 4 Italy, 5 Sweden, 6 Japan\n"},
      {"-AWAY_TEAM=-2147483648", "Settings: AWAY_TEAM=-2147483648 is refused: the game database has no such team"},
      {"-RUN_REPORT_FOLDER=/no/such/folder", "Settings: RUN_REPORT_FOLDER=/no/such/folder is refused: there is no such folder\n"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    GameRun run = runGame(folder, std::string(kQuickRun) + " " + c.arguments, nullptr, "", true);
    EXPECT_EQ(run.exitCode, 2) << c.arguments << "\n" << run.output << run.errors;
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.arguments << "\n" << run.errors;
    EXPECT_NE(run.errors.find("the game does not start (zevo --help lists the common settings)\n"), std::string::npos)
        << run.errors;
    EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_EQ(run.errors.find("runtime error"), std::string::npos) << run.errors;
  }
}

// The match report and the stand-in front end speak the text language.
TEST(GameBinary, TheReportIsInTheTextLanguage) {
  TempFolder folder;
  GameRun run = runGame(folder, std::string(kQuickRun) + " -TEXT_LANGUAGE_OVERRIDE=fre -STANDIN_MATCH_TICKS=1200");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("Menus (provisoires) : les menus ne sont pas encore faits ; le match commence apres 5 images\n"),
            std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\nMatch quitte a la "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("': Angleterre "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  Statistiques "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("  Cartons jaunes "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Cache Miss"), std::string::npos) << run.output;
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

// A second copy says on standard error that the game runs already, and where its lock is, and ends
// with a code of its own.
TEST(GameBinary, ASecondStartSaysSoAndEnds) {
  TempFolder folder;
  // This process holds the instance lock the game takes, as a running game would.
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
  ASSERT_EQ(host::single_instance_lock("Zevo Football"), 1);
  char lock[512];
  ASSERT_TRUE(host::single_instance_path("Zevo Football", lock, sizeof lock));
  GameRun run = runGame(folder, kQuickRun, nullptr, "", true);
  host::single_instance_unlock();
  if (old != nullptr) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(run.exitCode, 3) << run.output << run.errors;
  EXPECT_EQ(run.errors, "Zevo Football is already running (another copy holds the lock " + std::string(lock) +
                            "): this copy ends\n");
  EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << run.output;
}

// A pipe in place of a settings or data file would block start-up for ever in its open: it is refused
// with a message and the run goes on without it (or ends, where the file is needed).
TEST(GameBinary, APipeInPlaceOfAFileIsRefusedWithoutWaiting) {
  struct Case {
    const char* file;
    int exitCode;  // only the game database is needed to start a match
  };
  const Case cases[] = {{"common.ini", 0},
                        {"config.dat", 0},
                        {"data/zevo.fat", 0},
                        {"data/cmn/zevo.db", SYS_ERROR_EXITCODE},
                        {"registry", 0}};
  for (const Case& c : cases) {
    const char* file = c.file;
    TempFolder folder;
    const bool registry = std::string(file) == "registry";
    const std::string path = registry ? folder.file("registry.pipe") : folder.file("game/") + file;
    GameRun run = runGame(
        folder, kQuickRun,
        [&](const TempFolder&) {
          std::filesystem::remove(path);
          ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        },
        registry ? path : "");
    EXPECT_EQ(run.exitCode, c.exitCode) << file << "\n" << run.output;
    EXPECT_NE(run.output.find("not a plain file"), std::string::npos) << file << "\n" << run.output;
  }
}

// Damaged settings, tables or database: each is reported, and a run that cannot start a match ends at
// start-up with a non-zero exit code instead of falling back to defaults without a word.
TEST(GameBinary, DamagedDataEndsStartUpWithAMessage) {
  struct Case {
    const char* file;
    std::string bytes;  // written over the start of the file; "remove" deletes it, "" empties it, "1000" cuts it there
    const char* message;
  };
  const Case cases[] = {
      {"config.dat", "", "config.dat is empty"},
      {"config.dat", std::string(64, 'x'), "config.dat is damaged"},
      {"config.dat", "XXXX", "config.dat is damaged"},
      {"data/cmn/ini_pc.big", std::string(40, '\x7f'), "ini_pc.big is damaged"},
      {"data/zevo.fat", "XFAT", "archive file table data/zevo.fat is damaged"},
      {"data/cmn/zevo.db", "remove", "game database data/cmn/zevo.db is missing or damaged"},
      {"data/cmn/zevo.db", std::string(32, '\x55'), "game database data/cmn/zevo.db is missing or damaged"},
      {"data/cmn/be/savetabl.bin", "1000", "save table data/cmn/be/savetabl.bin is 1000 bytes, a save table is 123936"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string path = folder.file("game/") + c.file;
    GameRun run = runGame(folder, kQuickRun, [&](const TempFolder&) {
      if (c.bytes == "remove") {
        std::filesystem::remove(path);
      } else if (c.bytes == "1000") {
        std::filesystem::resize_file(path, 1000);
      } else if (c.bytes.empty()) {
        std::ofstream(path, std::ios::binary | std::ios::trunc);
      } else {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
      }
    });
    EXPECT_EQ(run.exitCode, SYS_ERROR_EXITCODE) << c.file << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.file << "\n" << run.output;
    EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << c.file << "\n" << run.output;
  }
}

// A pitch or a ball the match cannot use, from a settings file, a missing settings archive or the
// command line, ends start-up with the reason and exit code 1: no match kicks off without a pitch, and
// none is reported as played with a ball that never lands.
TEST(GameBinary, AnUnusablePitchOrBallEndsStartUp) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> damage;
    const char* arguments;
    const char* message;
  };
  auto firstLine = [](const char* line) {
    return [line](const TempFolder& f) {
      std::ifstream in(f.file("game/common.ini"));
      std::stringstream text;
      text << line << "\n" << in.rdbuf();
      in.close();
      std::ofstream(f.file("game/common.ini"), std::ios::trunc) << text.str();
    };
  };
  const Case cases[] = {
      {"no width", firstLine("FIELD_WIDTH = 0"), "",
       "The pitch: FIELD_WIDTH (0) and FIELD_LENGTH (5280) must be positive numbers"},
      {"negative length", firstLine("FIELD_LENGTH = -5"), "", "FIELD_LENGTH (-5) must be positive"},
      {"width not a number", firstLine("FIELD_WIDTH = 1e30"), "", "The pitch: FIELD_WIDTH (0)"},
      {"no settings archive", [](const TempFolder& f) { std::filesystem::remove(f.file("game/data/cmn/ini.big")); },
       "", "The pitch: FIELD_WIDTH and FIELD_LENGTH are not set"},
      {"no gravity", nullptr, " -BALL_GRAVITY=0", "BALL_GRAVITY must be negative"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    GameRun run = runGame(folder, std::string(kQuickRun) + c.arguments, c.damage);
    EXPECT_EQ(run.exitCode, 1) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("a match cannot be started"), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << c.name << "\n" << run.output;
  }
}

// With "DO_NOT_CREATE_SAVE_FOLDER" nothing is made in the documents folder; the pads read the installed
// controller data.
TEST(GameBinary, NoSaveFolderIsMadeWhenTheSettingSaysSo) {
  TempFolder folder;
  GameRun run = runGame(folder, std::string(kQuickRun) + " -DO_NOT_CREATE_SAVE_FOLDER=1 -RUN_REPORT_FOLDER=" +
                                    folder.path());
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(std::filesystem::exists(folder.file("documents"))) << run.output;
  EXPECT_TRUE(std::filesystem::exists(folder.file("finished.txt"))) << run.output;
}

// A full disk loses nothing silently: a report that cannot be written says so, and controller data
// that cannot be copied beside the saves is said to be missing there and read from the installation.
// No file may grow here (the size limit, its signal ignored, fails every write as a full disk does).
TEST(GameBinary, FailedWritesAreReportedAndTheInstalledControllerDataRead) {
  TempFolder folder;
  GameRun run = runGame(folder, kQuickRun, nullptr, "", false, "trap '' XFSZ; ulimit -f 0; ");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("the controller data could not be copied to"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("frame_rate.csv: the report is incomplete"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("finished.txt"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(folder.file("documents/Zevo Football/user/devdata.dat"))) << run.output;
}

// A documents path longer than a path may be makes no save folder: that is said, and the reports are
// not written into the game's folder in its place.
TEST(GameBinary, AnOverLongDocumentsPathIsRefused) {
  TempFolder folder;
  std::string documents = folder.path();
  while (documents.size() < 5000) documents += "/" + std::string(200, 'd');
  GameRun run = runGame(folder, kQuickRun, nullptr, "", false, "", documents);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(count(run.output, "the documents folder's path is too long"), 1u) << run.output;
  for (const char* report : {"finished.txt", "frame_rate.csv"})
    EXPECT_FALSE(std::filesystem::exists(folder.file(std::string("game/") + report))) << report;
}

// A side of fewer than eleven players cannot take the field: the start stops with the team named,
// rather than a match of empty places being played and reported.
TEST(GameBinary, ASquadTooShortToPlayStopsTheStart) {
  TempFolder folder;
  const std::string sources = folder.file("sources");
  std::filesystem::copy(ZEVO_SAMPLE_SOURCES, sources, std::filesystem::copy_options::recursive);
  {
    // France (team 2) keeps five of its players.
    std::vector<std::string> lines = linesOf(sources + "/db/teamplayerlinks.csv");
    std::ofstream out(sources + "/db/teamplayerlinks.csv", std::ios::trunc);
    int kept = 0;
    for (const std::string& line : lines)
      if (line.rfind("2,", 0) != 0 || ++kept <= 5) out << line << "\n";
  }
  const std::string made = folder.file("made");
  ASSERT_EQ(std::system(("'" ZEVO_MAKE_SAMPLE "' '" + sources + "' '" + made + "' >/dev/null 2>&1").c_str()), 0);
  GameRun run = runGame(folder, kQuickRun, [&](const TempFolder& f) {
    std::filesystem::copy_file(made + "/data/cmn/zevo.db", f.file("game/data/cmn/zevo.db"),
                               std::filesystem::copy_options::overwrite_existing);
  });
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("the away team, 2 France, has 5 players in the game database; a match needs 11"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << run.output;
}

// A settings file that is a folder, or that is not text, is named at start-up, and so is a key that a
// damaged byte turned into no known setting; the game goes on with the settings it could read.
TEST(GameBinary, ASettingsFileThatCannotBeReadIsNamed) {
  const struct {
    const char* name;
    std::function<void(const TempFolder&)> damage;
    const char* message;
  } cases[] = {
      {"a folder", [](const TempFolder& f) {
         std::filesystem::remove(f.file("game/common.ini"));
         std::filesystem::create_directory(f.file("game/common.ini"));
       }, "common.ini cannot be read"},
      {"binary bytes", [](const TempFolder& f) {
         std::ofstream(f.file("game/common.ini"), std::ios::binary) << std::string("\x7f" "ELF\x02\x01\0\0\x03", 9);
       }, "common.ini is not a settings text"},
      {"a damaged key in a settings archive", [](const TempFolder& f) {
         const std::string path = f.file("game/data/cmn/ini_pc.big");
         std::string bytes = f.read("game/data/cmn/ini_pc.big");
         const size_t at = bytes.find("DISABLE_BITMAP_FONTS");
         ASSERT_NE(at, std::string::npos);
         bytes[at + 3] = 'Q';
         std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
       }, "DISQBLE_BITMAP_FONTS, from a settings file, is no known setting; is it a damaged DISABLE_BITMAP_FONTS?"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    GameRun run = runGame(folder, kQuickRun, c.damage);
    EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
  }
}

// Determinism: a short match run twice with one seed hashes its whole state identically at every tick;
// played back from its recorded command stream (the team set-up before the stream's first frame drawn
// from the same seed) it is the same match to the end; another seed makes another match from the first
// tick.
TEST(GameBinary, OneSeedAndOneCommandStreamMakeTheSameMatch) {
  TempFolder folder;
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=150 -HALF_SECONDS=5";
  const std::string hashes = " -DEBUG_STATE_HASH=" + folder.file("");
  const std::string recording = folder.file("match.rec");
  struct Run {
    const char* name;
    std::string arguments;
  };
  const Run runs[] = {
      {"first", " -SIMRAND_SEED=7 -DEBUG_RECORD_COMMANDS=" + recording},
      {"second", " -SIMRAND_SEED=7"},
      {"playback", " -SIMRAND_SEED=7 -DEBUG_PLAY_COMMANDS=" + recording},
      {"other_seed", " -SIMRAND_SEED=8"},
      {"own_seed", " -DEBUG_PLAY_RECORDED_SEED -DEBUG_PLAY_COMMANDS=" + recording},
  };
  std::vector<std::vector<std::string>> traces;
  for (const Run& r : runs) {
    TempFolder runFolder;
    GameRun run = runGame(runFolder, match + hashes + r.name + ".txt" + r.arguments);
    ASSERT_EQ(run.exitCode, 0) << r.name << "\n" << run.output;
    traces.push_back(linesOf(folder.file("") + r.name + ".txt"));
    if (&r == &runs[0]) {
      EXPECT_NE(run.output.find("Match recording: "), std::string::npos) << run.output;
    }
    if (&r == &runs[2]) {
      EXPECT_NE(run.output.find("Match playback: "), std::string::npos) << run.output;
    }
  }
  const std::vector<std::string>& first = traces[0];
  ASSERT_GE(first.size(), 100u);
  EXPECT_EQ(first.front().substr(0, 2), "1 ");
  EXPECT_EQ(first.front().size(), 2u + 16u);
  ASSERT_EQ(first.size(), traces[1].size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], traces[1][i]) << "two runs of one seed part at line " << i + 1;
  ASSERT_EQ(first.size(), traces[2].size());
  for (size_t i = 0; i < first.size(); ++i) ASSERT_EQ(first[i], traces[2][i]) << "the playback parts at line " << i + 1;
  EXPECT_EQ(first.back(), traces[2].back());
  ASSERT_FALSE(traces[3].empty());
  EXPECT_NE(first.front(), traces[3].front());
  // Played under its own seed (none given), the recording is the same match again.
  EXPECT_EQ(first, traces[4]);

  // Played under another seed, or none, it would be a third match: the start stops.
  for (const char* seed : {" -SIMRAND_SEED=8", ""}) {
    TempFolder runFolder;
    GameRun run = runGame(runFolder, match + seed + " -DEBUG_PLAY_COMMANDS=" + recording, nullptr, "", true);
    EXPECT_EQ(run.exitCode, 2) << seed << "\n" << run.output << run.errors;
    EXPECT_NE(run.errors.find("match.rec was recorded with SIMRAND_SEED=7"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("give -SIMRAND_SEED=7, or -DEBUG_PLAY_RECORDED_SEED"), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("Entering Game"), std::string::npos) << run.output;
  }
}

// Heard without a display, a match is a function of its seed: two recordings of one seed are the same
// bytes, however fast the disk answered the streams (the front end's music and the match's sounds are
// streamed while it records), and they hold sound, not silence.
TEST(GameBinary, TwoRecordingsOfOneSeedAreTheSameFile) {
  TempFolder folder;
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=2000 -HALF_SECONDS=20 -SIMRAND_SEED=7";
  std::vector<std::string> files;
  for (const char* name : {"first.wav", "second.wav"}) {
    TempFolder runFolder;
    GameRun run = runGame(runFolder, match + " -AUDIO_RECORD_WAV=" + folder.file(name));
    ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.output;
    std::ifstream in(folder.file(name), std::ios::binary);
    files.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  const std::string& first = files[0];
  ASSERT_GT(first.size(), 44u + 44100u * 4u) << "less than a second was recorded";
  EXPECT_EQ(first.compare(0, 4, "RIFF"), 0);
  ASSERT_EQ(first.size(), files[1].size());
  size_t parted = 0;
  while (parted < first.size() && first[parted] == files[1][parted]) ++parted;
  EXPECT_EQ(parted, first.size()) << "the recordings part at second " << double(parted - 44) / (44100.0 * 4.0);
  EXPECT_NE(first.find_first_not_of('\0', 44), std::string::npos) << "the recording is silent";
}

// The commentator names the players as they take the ball, in the text language's spoken bank: the
// commentary's trace (PRINT_CHANNEL=general) gives every piece said with its sample ("pn00108": player
// 108's name) and its bank, and the same match names the same players in the same order in both languages.
// A name may come a few ticks later in one language than in the other: it waits for the line before it,
// and the two banks' lines are not the same length. The matches are recorded, so that the speech keeps
// the game's pace, not the clock's.
TEST(GameBinary, TheCommentatorNamesThePlayersInTheTextLanguage) {
  TempFolder folder;
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=1500 -HALF_SECONDS=20 -SIMRAND_SEED=6" +
                            " -AUDIO_RECORD_WAV=" + folder.file("match.wav");
  struct Heard {
    std::vector<std::string> names;  // the sample of each name said, in order
    std::vector<int> ticks;          // and the tick it was said at
    size_t pieces = 0;
    size_t fromOtherBanks = 0;
  };
  auto hear = [&](const std::string& arguments, const std::string& bank) {
    TempFolder runFolder;
    GameRun run = runGame(runFolder, match + arguments, nullptr, "", false, "PRINT_CHANNEL=general ");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Heard heard;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      int tick = 0, event = 0, header = 0, sub = 0;
      char sample[16] = {}, from[32] = {};
      if (std::sscanf(line.c_str(), "Commentary: tick %d, event %d, piece %d/%d, %15s from %31s", &tick, &event, &header,
                      &sub, sample, from) != 6)
        continue;
      ++heard.pieces;
      if (bank != from) ++heard.fromOtherBanks;
      const std::string name = sample;
      if (name.size() == 7 && (name.compare(0, 2, "pn") == 0 || name.compare(0, 2, "ps") == 0)) {
        heard.names.push_back(name);
        heard.ticks.push_back(tick);
      }
    }
    return heard;
  };
  const Heard english = hear("", "dat_eng.big");
  const Heard french = hear(" -TEXT_LANGUAGE_OVERRIDE=fre", "dat_fre.big");
  ASSERT_GT(english.pieces, 0u) << "nothing was said";
  EXPECT_FALSE(english.names.empty()) << "no player was named";
  EXPECT_EQ(english.fromOtherBanks, 0u);
  EXPECT_EQ(french.fromOtherBanks, 0u) << "the French match speaks from another bank";
  EXPECT_EQ(french.names, english.names);
  // Each name is said for the same moment of play, not long after it in either language.
  ASSERT_EQ(french.ticks.size(), english.ticks.size());
  for (size_t i = 0; i < english.ticks.size(); ++i)
    EXPECT_LE(std::abs(french.ticks[i] - english.ticks[i]), 50) << english.names[i];
}

// A recorded match holds its whole arc in sound, as the traces of what is said, sung and played tell
// (PRINT_CHANNEL=general): the intro as the teams walk out, before the kick-off's line; the clock line;
// the half-time summary before the first half ends and the full-time summary after it; the crowd roaring
// at the goal and angry at a foul; chants in both halves, each sung through (a chant started again at
// each update would be heard as its first note); and the crowd's intensity, which follows the
// excitement, resting low in quiet play and at its top at the goal. The seed below, with halves of 60
// seconds, scores one goal and gives a foul.
TEST(GameBinary, ARecordedMatchHoldsItsArcInSound) {
  TempFolder folder;
  GameRun run = runGame(folder, std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=0 -HALF_SECONDS=60 -SIMRAND_SEED=20" +
                                    " -AUDIO_RECORD_WAV=" + folder.file("match.wav"),
                        nullptr, "", false, "PRINT_CHANNEL=general ");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(run.output.find("Full time: England 1 - 0 France") != std::string::npos ||
              run.output.find("Full time: England 0 - 1 France") != std::string::npos)
      << run.output;
  std::vector<std::pair<int, int>> said;                     // tick, speech event
  std::vector<std::pair<int, std::string>> reactions;        // tick, "<sound> after match event <id>"
  std::vector<std::pair<int, int>> intensity;                // tick, gCrowdloop_Intensity
  std::vector<std::pair<int, std::string>> chants;           // tick, stream
  std::vector<int> periodEnds;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    int tick = 0, event = 0, level = 0, cause = 0;
    char name[64] = {}, stream[16] = {};
    if (std::sscanf(line.c_str(), "Commentary: tick %d, event %d,", &tick, &event) == 2) {
      said.push_back({tick, event});
    } else if (std::sscanf(line.c_str(), "Crowd: tick %d, gCrowdloop_Intensity %d", &tick, &level) == 2) {
      intensity.push_back({tick, level});
    } else if (std::sscanf(line.c_str(), "Crowd: tick %d, %63s %d after match event %d", &tick, name, &level, &cause) == 4) {
      reactions.push_back({tick, std::string(name) + " after match event " + std::to_string(cause)});
    } else if (std::sscanf(line.c_str(), "Chant: tick %d, %63s on the %15s stream", &tick, name, stream) == 3) {
      chants.push_back({tick, stream});
    } else if (std::sscanf(line.c_str(), "Match (stand-in): end of period %d after %d ticks", &event, &tick) == 2) {
      periodEnds.push_back(tick);
    }
  }
  const int leftAt = [&] {
    const std::vector<std::string> left = linesWith(run.output, "Match (stand-in): leaving after ");
    int tick = 0;
    return left.size() == 1 && std::sscanf(left[0].c_str(), "Match (stand-in): leaving after %d", &tick) == 1 ? tick : 0;
  }();
  ASSERT_EQ(periodEnds.size(), 1u) << "two halves and no more";
  ASSERT_GT(leftAt, periodEnds[0]);
  const int halfTime = periodEnds[0];
  auto first = [&](std::initializer_list<int> events) {
    for (const auto& [tick, event] : said)
      if (std::find(events.begin(), events.end(), event) != events.end()) return tick;
    return -1;
  };
  auto last = [&](std::initializer_list<int> events) {
    int at = -1;
    for (const auto& [tick, event] : said)
      if (std::find(events.begin(), events.end(), event) != events.end()) at = tick;
    return at;
  };

  // The intro is said once, first of all, and the kick-off's line follows it in the first half.
  const int intro = first({134, 135, 138});
  ASSERT_GE(intro, 0) << "no match intro";
  EXPECT_EQ(said.front().second == 134 || said.front().second == 135, true) << "the intro is not the first line";
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::pair<int, int>& s) { return s.second == 134; }), 1);
  const int kickOff = first({3});
  EXPECT_GT(kickOff, intro) << "no kick-off line after the intro";
  EXPECT_LT(kickOff, halfTime);
  EXPECT_GE(first({23}), 0) << "no clock line";
  // The half-time summary before the half ends, the full-time one in the second half.
  const int halfTimeSummary = first({6, 76, 80});
  EXPECT_GT(halfTimeSummary, kickOff) << "no half-time summary";
  EXPECT_LT(halfTimeSummary, halfTime);
  const int fullTimeSummary = last({71, 77, 126, 127, 74});
  EXPECT_GT(fullTimeSummary, halfTime) << "no full-time summary";
  EXPECT_LE(fullTimeSummary, leftAt);

  // The crowd roars at the goal and is angry at a foul against its side.
  const int goal = first({84});
  ASSERT_GE(goal, 0) << "the goal is not called";
  auto reacted = [&](const std::string& what, int from, int to) {
    for (const auto& [tick, reaction] : reactions)
      if (reaction.find(what) != std::string::npos && tick >= from && tick <= to) return true;
    return false;
  };
  EXPECT_TRUE(reacted("after match event 128", goal - 5, goal + 50)) << "no roar at the goal";
  bool angryAtFoul = false;
  for (const char* sound : {"Crowdevt_Boos", "Crowdevt_jeers", "crowdevt_angry"})
    angryAtFoul = angryAtFoul || reacted(std::string(sound) + " after match event 115", 0, leftAt);
  EXPECT_TRUE(angryAtFoul) << "no boos, jeers or anger at a foul";

  // Chants in both halves, each given its time: fewer starts than seconds of the match.
  EXPECT_TRUE(std::any_of(chants.begin(), chants.end(), [&](const auto& c) { return c.first > kickOff && c.first < halfTime; }));
  EXPECT_TRUE(std::any_of(chants.begin(), chants.end(), [&](const auto& c) { return c.first > halfTime; }));
  EXPECT_LT(chants.size() * 50, size_t(leftAt)) << chants.size() << " chants started";

  // The intensity rests low before play warms up and stands at its top at the goal.
  ASSERT_FALSE(intensity.empty());
  // A level is printed when it changes: the one in force as the window opens counts with those inside it.
  int lowest = 100, atGoal = 0, inForce = 0;
  for (const auto& [tick, level] : intensity) {
    if (tick <= kickOff + 50) lowest = std::min(lowest, level);
    if (tick < goal - 100) inForce = level;
    if (tick >= goal - 100 && tick <= goal + 50) atGoal = std::max(atGoal, level);
  }
  atGoal = std::max(atGoal, inForce);
  EXPECT_LE(lowest, 25);
  EXPECT_GE(atGoal, 90);
}

// The director is part of the match whatever the sound switches say, and nothing that writes match
// state follows the speech's playback: with the sound off, the speech off, or all of it on (playing live,
// and recorded), each seed's per-tick state hashes are the same.
TEST(GameBinary, TheSoundSwitchesLeaveTheMatchAlone) {
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=1200 -HALF_SECONDS=20";
  const char* switches[] = {" -AUDIO=0", " -SPEECH=0", "", " -AUDIO_RECORD_WAV="};
  constexpr size_t kRuns = sizeof switches / sizeof switches[0];
  for (int seed : {1, 2, 3, 4, 5, 7}) {
    // A seed's runs go side by side: each is a process of its own in a folder of its own.
    TempFolder folders[kRuns];
    GameRun runs[kRuns];
    std::vector<std::string> traces[kRuns];
    std::vector<std::thread> threads;
    for (size_t k = 0; k < kRuns; ++k)
      threads.emplace_back([&, k] {
        const std::string hashes = folders[k].file("hashes.txt");
        std::string sound = switches[k];
        if (sound == " -AUDIO_RECORD_WAV=") sound += folders[k].file("match.wav");
        runs[k] = runGame(folders[k], match + " -SIMRAND_SEED=" + std::to_string(seed) + sound + " -DEBUG_STATE_HASH=" + hashes);
        traces[k] = linesOf(hashes);
      });
    for (std::thread& t : threads) t.join();
    for (size_t k = 0; k < kRuns; ++k) ASSERT_EQ(runs[k].exitCode, 0) << seed << switches[k] << "\n" << runs[k].output;
    ASSERT_GE(traces[0].size(), 1000u) << seed;
    for (size_t k = 1; k < kRuns; ++k) {
      ASSERT_EQ(traces[k].size(), traces[0].size()) << "seed " << seed << switches[k];
      for (size_t i = 0; i < traces[0].size(); ++i)
        ASSERT_EQ(traces[k][i], traces[0][i]) << "seed " << seed << switches[k] << " parts from -AUDIO=0 at line " << i + 1;
    }
  }
}

// The camera follows the match the same way on every run of one seed: its trace (tick, situation, eye,
// target, lens per update) is identical, the eye stays above the ground, and the situations follow the
// match flow from the kick-off into play. (Nothing tells the camera yet that a kick-off's kick is taken,
// so the kick-off camera holds until the first stoppage's restart hands play back to the in-play camera;
// the cut-scenes are left out so that this seed's first stoppage comes within the run.)
TEST(GameBinary, TheCameraTraceOfOneSeedRepeats) {
  TempFolder folder;
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=5000 -SIMRAND_SEED=3 -DISABLE_NIS=1";
  std::vector<std::vector<std::string>> traces;
  for (const char* name : {"first", "second"}) {
    TempFolder runFolder;
    GameRun run = runGame(runFolder, match + " -DEBUG_CAMERA_TRACE=" + folder.file(name));
    ASSERT_EQ(run.exitCode, 0) << name << "\n" << run.output;
    traces.push_back(linesOf(folder.file(name)));
  }
  const std::vector<std::string>& trace = traces[0];
  ASSERT_GE(trace.size(), 100u);
  ASSERT_EQ(trace, traces[1]) << "two runs of one seed move the camera differently";
  std::vector<int> situations;
  for (const std::string& line : trace) {
    std::istringstream in(line);
    int tick = 0, situation = 0;
    float eye[3], target[3], lens = 0;
    ASSERT_TRUE(in >> tick >> situation >> eye[0] >> eye[1] >> eye[2] >> target[0] >> target[1] >> target[2] >> lens)
        << line;
    EXPECT_GT(eye[1], 0.0f) << line;
    EXPECT_GT(lens, 0.0f) << line;
    if (situations.empty() || situations.back() != situation) situations.push_back(situation);
  }
  const auto kickOff = std::find_if(situations.begin(), situations.end(), [](int s) { return s == 29 || s == 30; });
  ASSERT_NE(kickOff, situations.end()) << "no kick-off camera";
  EXPECT_NE(std::find(kickOff, situations.end(), 0), situations.end()) << "no in-play camera after the kick-off";
}

// A recording that is not one is refused with its reason, and the match runs live.
TEST(GameBinary, ADamagedRecordingIsRefusedAndTheMatchRunsLive) {
  TempFolder folder;
  folder.write("bad.rec", "ZCMR not a recording at all");
  GameRun run = runGame(folder, std::string(kQuickRun) + " -DEBUG_PLAY_COMMANDS=" + folder.file("bad.rec"));
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("bad.rec is damaged (a version this game cannot read); the match runs live"),
            std::string::npos) << run.output;
  EXPECT_EQ(count(run.output, "leaving after 20 ticks: STANDIN_MATCH_TICKS reached"), 1u) << run.output;
}

// Debug files that name one file are refused, so a hash file can never overwrite the recording to
// be played, however the two names are spelt.
TEST(GameBinary, DebugFilesNamingOneFileAreRefusedAndTheRecordingKept) {
  TempFolder folder;
  const std::string recording = folder.file("match.rec");
  TempFolder first;
  GameRun made = runGame(first, std::string(kQuickRun) + " -SIMRAND_SEED=3 -DEBUG_RECORD_COMMANDS=" + recording);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string before = folder.read("match.rec");
  ASSERT_GT(before.size(), 16u) << made.output;
  const std::string other = folder.file("") + "./match.rec";
  const std::string cases[] = {
      " -DEBUG_PLAY_COMMANDS=" + recording + " -DEBUG_STATE_HASH=" + other,
      " -DEBUG_RECORD_COMMANDS=" + recording + " -DEBUG_STATE_HASH=" + recording,
  };
  for (const std::string& c : cases) {
    TempFolder runFolder;
    GameRun run = runGame(runFolder, std::string(kQuickRun) + " -SIMRAND_SEED=3" + c);
    EXPECT_NE(run.output.find("name one file"), std::string::npos) << c << "\n" << run.output;
    EXPECT_EQ(folder.read("match.rec"), before) << c;
  }
}

}  // namespace

// The live match's replay reproduces its recorded ticks: the game records 600 ticks, seeks to every one
// of them forwards and then backwards, and finds the ball and the players where they were, within the
// quarter unit the ring keeps.
TEST(GameBinary, ReplaySeeksReproduceTheRecordedTicks) {
  TempFolder folder;
  GameRun run = runGame(folder, "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 -SIMRAND_SEED=1 "
                                "-DISABLE_NIS=1 -DEBUG_REPLAY_SEEK_CHECK=600");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(count(run.output, "Replay seek check: 600 ticks ("), 1u) << run.output;
  EXPECT_EQ(count(run.output, ") forwards and backwards: passed: 0 mismatches, 0 clamped, largest difference 0."), 1u)
      << run.output;
}

// Whether a pixel is the colour c as lit: c scaled by 0.35 to 1.1, each channel within 20 of it.
bool litShade(uint32_t pixel, uint32_t c) {
  const float p[3] = {static_cast<float>(pixel >> 16 & 0xFF), static_cast<float>(pixel >> 8 & 0xFF),
                      static_cast<float>(pixel & 0xFF)};
  const float k0[3] = {static_cast<float>(c >> 16 & 0xFF), static_cast<float>(c >> 8 & 0xFF), static_cast<float>(c & 0xFF)};
  const float length = k0[0] * k0[0] + k0[1] * k0[1] + k0[2] * k0[2];
  if (length == 0.0f) return false;
  const float k = (p[0] * k0[0] + p[1] * k0[1] + p[2] * k0[2]) / length;
  if (k < 0.35f || k > 1.1f) return false;
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - k * k0[i]) > 20.0f) return false;
  return true;
}

// The players of a screenshot seen in their kits: at the projected place of each of the 22 players, as
// the screenshot's text gives it, the picture holds his shirt's colours (the colours that are neither
// white nor black, as the light shades them) in a box 13 pixels wide and 17 high over his feet. Counts
// them; missed names the others, and inFrame (when given) counts the players placed inside the picture.
int playersSeenInKits(const testkit::Image& picture, const std::vector<std::string>& text, std::string* missed,
                      int* inFrame = nullptr) {
  int seen = 0;
  if (inFrame) *inFrame = 0;
  for (int person = 0; person < 22 && 2u + static_cast<size_t>(person) < text.size(); ++person) {
    const std::string& row = text[2 + static_cast<size_t>(person)];
    std::istringstream line(row);
    std::string word, at, screen, shirtWord;
    int index = -1;
    float x, y, z, sx = 0, sy = 0;
    line >> word >> index >> at >> x >> y >> z >> screen;
    EXPECT_EQ(index, person) << row;
    bool found = false;
    if (screen == "screen") {  // else behind the camera
      line >> sx >> sy >> shirtWord;
      EXPECT_EQ(shirtWord, "shirt") << row;
      if (inFrame && sx >= 0 && sx < picture.width && sy >= 0 && sy < picture.height) ++*inFrame;
      std::vector<uint32_t> colours;
      for (int c = 0; c < 3; ++c) {
        std::string hex;
        line >> hex;
        const uint32_t colour = static_cast<uint32_t>(std::stoul(hex.empty() ? "0" : hex, nullptr, 16));
        if (colour != 0 && colour != 0xFFFFFFu) colours.push_back(colour);
      }
      for (int py = static_cast<int>(sy) - 16; py <= static_cast<int>(sy) && !found; ++py)
        for (int px = static_cast<int>(sx) - 6; px <= static_cast<int>(sx) + 6 && !found; ++px)
          if (px >= 0 && px < picture.width && py >= 0 && py < picture.height)
            for (uint32_t c : colours) found = found || litShade(picture.At(px, py), c);
    }
    if (found)
      ++seen;
    else
      *missed += " " + std::to_string(person);
  }
  return seen;
}

// The share of the lower two thirds of a picture that is the pitch's green.
double pitchGreenBelowTheTopThird(const testkit::Image& picture, int* green, int* pixels) {
  *green = *pixels = 0;
  for (int y = picture.height / 3; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x, ++*pixels) {
      const uint32_t c = picture.At(x, y);
      const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF), b = static_cast<int>(c & 0xFF);
      *green += g > r + 16 && g > b + 16;
    }
  return *pixels > 0 ? static_cast<double>(*green) / *pixels : 0.0;
}

// Headless with a screenshot asked for, the match is drawn offscreen for the frames leading up to it: a
// fixed seed's frame at 640 x 360 (in the kick-off walk-out, whose shot stands its cast in front of the
// camera) matches its golden picture under a tolerance (ZEVO_UPDATE_GOLDENS=1
// writes it: tools/scripts/refresh_goldens.sh), the pitch's green fills the lower two thirds, the text
// beside it gives the camera and the 23 people, and the match hashes tick for tick as it does without the
// screenshot. Skipped where no offscreen context can be made.
TEST(GameBinary, AScreenshotMatchesItsGoldenAndLeavesTheMatchAlone) {
  TempFolder folder, shotRun, plainRun;
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=150 -HALF_SECONDS=5 -SIMRAND_SEED=7";
  const std::string png = folder.file("frame.png");
  GameRun shot = runGame(shotRun, match + " -DEBUG_STATE_HASH=" + folder.file("with.txt") + " -SCREENSHOT=" + png +
                                      " -SCREENSHOT_FRAME=40 -SCREENSHOT_SIZE=640x360 -SGR_DISABLE_PERFORMANCE_STATS=1");
  ASSERT_EQ(shot.exitCode, 0) << shot.output;
  if (shot.output.find("no offscreen OpenGL 3.3 context") != std::string::npos)
    GTEST_SKIP() << "no offscreen OpenGL context here";
  EXPECT_EQ(count(shot.output, "Screenshot: frame 40 written to "), 1u) << shot.output;
  GameRun plain = runGame(plainRun, match + " -DEBUG_STATE_HASH=" + folder.file("without.txt"));
  ASSERT_EQ(plain.exitCode, 0) << plain.output;
  const std::vector<std::string> with = linesOf(folder.file("with.txt")), without = linesOf(folder.file("without.txt"));
  ASSERT_GE(with.size(), 100u);
  EXPECT_EQ(with, without);

  testkit::Image picture;
  ASSERT_TRUE(testkit::ReadPng(png, &picture));
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 360);
  const testkit::GoldenResult golden = testkit::CompareGolden(picture, ZEVO_GOLDEN_DIR "/match_frame.png", 12, 0.98);
  EXPECT_TRUE(golden.ok) << golden.message;
  int green = 0, pixels = 0;
  EXPECT_GT(pitchGreenBelowTheTopThird(picture, &green, &pixels), 0.5) << green << " of " << pixels << " pixels are the pitch's green";
  const std::vector<std::string> text = linesOf(png + ".txt");
  ASSERT_EQ(text.size(), 2u + 23u);
  EXPECT_EQ(text[0], "frame 40 size 640x360");
  EXPECT_EQ(text[1].rfind("camera eye ", 0), 0u) << text[1];
  EXPECT_EQ(text[24].rfind("person 22 at ", 0), 0u) << text[24];
}

// The players at the kick-off seen from a fixed camera high over the touchline ("CAMERA/OVERRIDE"):
// the frame matches its golden picture, and at least 15 of the 22 players are seen in their own side's
// kit where the screenshot's text places them.
TEST(GameBinary, AFixedCameraSeesThePlayersInTheirKits) {
  TempFolder folder, run;
  const std::string png = folder.file("players.png");
  GameRun shot = runGame(run, std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=150 -HALF_SECONDS=5 -SIMRAND_SEED=7" +
                                  " -SCREENSHOT=" + png + " -SCREENSHOT_FRAME=40 -SCREENSHOT_SIZE=640x360 -SCREENSHOT_QUIT=1" +
                                  " -SGR_DISABLE_PERFORMANCE_STATS=1 -CAMERA/OVERRIDE=1 -CAMERA/X=-2600 -CAMERA/Y=1400" +
                                  " -CAMERA/Z=0 -CAMERA/PITCH=25 -CAMERA/HEADING=90 -CAMERA/LENSANGLE=70");
  ASSERT_EQ(shot.exitCode, 0) << shot.output;
  if (shot.output.find("no offscreen OpenGL 3.3 context") != std::string::npos)
    GTEST_SKIP() << "no offscreen OpenGL context here";
  testkit::Image picture;
  ASSERT_TRUE(testkit::ReadPng(png, &picture)) << shot.output;
  const testkit::GoldenResult golden = testkit::CompareGolden(picture, ZEVO_GOLDEN_DIR "/match_players.png", 12, 0.98);
  EXPECT_TRUE(golden.ok) << golden.message;
  const std::vector<std::string> text = linesOf(png + ".txt");
  ASSERT_EQ(text.size(), 2u + 23u);
  std::string missed;
  EXPECT_GE(playersSeenInKits(picture, text, &missed), 15) << "players not seen in their kits:" << missed;
}

// The match frame of CI's picture test: a fixed seed's frame in open play (the first of the tenth
// minute), through the broadcast camera at 640 x 360. The pitch's green fills the lower two thirds; the
// broadcast camera shows about half the players (the fixed camera above sees 15 of the 22), and at least
// ten are inside the frame, three in four of them seen in their kits where the screenshot's text places
// them (the rest hidden behind others or the HUD); the score
// box at the top-left anchor and the radar at the bottom centre are drawn: the same frame with
// "OPTIONS/TIMEDISPLAY" and "OPTIONS/RADAR" off differs there and nowhere else (the name bars and markers
// stay); and the frame matches its golden picture under a tolerance. Skipped where no offscreen context
// can be made.
TEST(GameBinary, AMatchFrameInOpenPlayShowsThePitchThePlayersAndTheHud) {
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=3000 -HALF_SECONDS=30 -SIMRAND_SEED=2" +
                            " -SCREENSHOT_MINUTE=10 -SCREENSHOT_QUIT=1 -SCREENSHOT_SIZE=640x360 -SGR_DISABLE_PERFORMANCE_STATS=1";
  testkit::Image pictures[2];
  std::vector<std::string> text;
  for (int off = 0; off < 2; ++off) {
    TempFolder folder, run;
    const std::string png = folder.file("frame.png");
    GameRun shot = runGame(run, match + " -SCREENSHOT=" + png + (off ? " -OPTIONS/TIMEDISPLAY=0 -OPTIONS/RADAR=0" : ""));
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    if (shot.output.find("no offscreen OpenGL 3.3 context") != std::string::npos)
      GTEST_SKIP() << "no offscreen OpenGL context here";
    ASSERT_TRUE(testkit::ReadPng(png, &pictures[off])) << shot.output;
    if (off == 0) text = linesOf(png + ".txt");
  }
  const testkit::Image& picture = pictures[0];
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 360);
  int green = 0, pixels = 0;
  EXPECT_GT(pitchGreenBelowTheTopThird(picture, &green, &pixels), 0.5) << green << " of " << pixels << " pixels are the pitch's green";
  ASSERT_EQ(text.size(), 2u + 23u);
  std::string missed;
  int inFrame = 0;
  const int seen = playersSeenInKits(picture, text, &missed, &inFrame);
  EXPECT_GE(inFrame, 10) << "players inside the frame";
  EXPECT_GE(seen * 4, inFrame * 3) << seen << " of " << inFrame << " players seen in their kits; not seen:" << missed;
  const testkit::GoldenResult golden = testkit::CompareGolden(picture, ZEVO_GOLDEN_DIR "/match_open_play.png", 12, 0.98);
  EXPECT_TRUE(golden.ok) << golden.message;

  // The box: from the left anchor (32 of 640) and the top one (24 of 480, 18 of 360 rows), 22 rows of 480.
  // The radar: the pitch picture of 120 x 78 tilted back, about canvas rows 350 to 395 around the centre.
  int inBox = 0, inRadar = 0, outside = 0;
  for (int y = 0; y < pictures[0].height; ++y)
    for (int x = 0; x < pictures[0].width; ++x) {
      const bool box = x >= 34 && x < 250 && y >= 19 && y < 33;
      const bool radar = x >= 260 && x < 380 && y >= 255 && y < 305;
      const bool differs = pictures[0].At(x, y) != pictures[1].At(x, y);
      (box ? inBox : radar ? inRadar : outside) += differs;
    }
  EXPECT_GT(inBox, 216 * 14 * 3 / 4) << "the score box is not drawn";
  EXPECT_GT(inRadar, 60 * 25) << "the radar is not drawn";
  EXPECT_LT(outside, 640 * 4) << "the frames differ away from the score box and the radar";
}

// Drawing is left out of the match: one seed's state hashes are the same tick for tick headless without
// a picture, with a screenshot at every minute of the clock (a numbered series, "-SCREENSHOT_EVERY=1",
// which draws nearly every frame of these short halves), and when the first run's recorded command stream
// is played back with every frame drawn offscreen. Skipped where no offscreen context can be made.
TEST(GameBinary, TheMatchHashesTheSameDrawnEveryMinuteAndPlayedBackDrawn) {
  TempFolder folder;
  const std::string match = std::string(kQuickRun) + " -STANDIN_MATCH_TICKS=800 -HALF_SECONDS=5 -SIMRAND_SEED=7";
  const std::string recording = folder.file("match.rec");
  const std::string series = folder.file("shot.png");
  struct Run {
    const char* name;
    std::string arguments;
  };
  const Run runs[] = {
      {"plain", " -DEBUG_RECORD_COMMANDS=" + recording},
      {"every_minute", " -SCREENSHOT=" + series + " -SCREENSHOT_EVERY=1 -SCREENSHOT_SIZE=320x180"},
      {"played_back_drawn", " -DEBUG_PLAY_COMMANDS=" + recording + " -GFX_OFFSCREEN=1"},
  };
  std::vector<std::vector<std::string>> traces;
  for (const Run& r : runs) {
    TempFolder runFolder;
    const std::string hashes = folder.file(std::string(r.name) + ".txt");
    GameRun run = runGame(runFolder, match + " -DEBUG_STATE_HASH=" + hashes + r.arguments);
    ASSERT_EQ(run.exitCode, 0) << r.name << "\n" << run.output;
    if (run.output.find("no offscreen OpenGL 3.3 context") != std::string::npos)
      GTEST_SKIP() << "no offscreen OpenGL context here";
    traces.push_back(linesOf(hashes));
  }
  ASSERT_GE(traces[0].size(), 700u);
  EXPECT_EQ(traces[1], traces[0]) << "the screenshots changed the match";
  EXPECT_EQ(traces[2], traces[0]) << "the playback drawn differs from the recorded match";
  // The series: a shot for each minute the clock showed, named by it, each with its text.
  int shots = 0;
  for (int minute = 1; minute <= 120; ++minute) {
    char name[16];
    std::snprintf(name, sizeof name, "shot-%03d.png", minute);
    if (!std::filesystem::exists(folder.file(name))) continue;
    ++shots;
    EXPECT_TRUE(std::filesystem::exists(folder.file(std::string(name) + ".txt"))) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(folder.file("shot-001.png")));
  EXPECT_GE(shots, 20) << "shots of the series written";
  EXPECT_FALSE(std::filesystem::exists(series)) << "a series writes no unnumbered shot";
}

// Nothing of the match waits on a screen transition: one seed's match, with its cut-scenes, replays and
// half time, hashes its state tick for tick the same, moves the camera through the same frames and plays
// the same shots whether every frame is drawn with its transitions or (offscreen, the screenshot due after
// the match) no frame and no transition is drawn at all. Skipped where no offscreen context can be made.
TEST(GameBinary, TheMatchPlaysTheSameWithTransitionsDrawnOrNot) {
  const std::string match = "-AUTO_EXIT_ENABLED=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=2 -STANDIN_FE_FRAMES=5 -STANDIN_PLAY_LOG=1 "
                            "-STANDIN_MATCH_TICKS=2600 -HALF_SECONDS=20 -SIMRAND_SEED=7";
  TempFolder folder, drawnRun, hiddenRun;
  GameRun drawn = runGame(drawnRun, match + " -DEBUG_STATE_HASH=" + folder.file("drawn.txt") +
                                        " -DEBUG_CAMERA_TRACE=" + folder.file("drawn_camera.txt"));
  ASSERT_EQ(drawn.exitCode, 0) << drawn.output;
  GameRun hidden = runGame(hiddenRun, match + " -DEBUG_STATE_HASH=" + folder.file("hidden.txt") +
                                          " -DEBUG_CAMERA_TRACE=" + folder.file("hidden_camera.txt") + " -SCREENSHOT=" +
                                          folder.file("never.png") + " -SCREENSHOT_FRAME=1000000");
  ASSERT_EQ(hidden.exitCode, 0) << hidden.output;
  if (hidden.output.find("no offscreen OpenGL 3.3 context") != std::string::npos)
    GTEST_SKIP() << "no offscreen OpenGL context here";
  const std::vector<std::string> hashes = linesOf(folder.file("drawn.txt"));
  ASSERT_GE(hashes.size(), 2000u);
  EXPECT_EQ(linesOf(folder.file("hidden.txt")), hashes);
  EXPECT_EQ(linesOf(folder.file("hidden_camera.txt")), linesOf(folder.file("drawn_camera.txt")));
  EXPECT_GE(count(drawn.output, "/// StartShot: "), 2u) << drawn.output;
  EXPECT_EQ(linesWith(hidden.output, "/// StartShot: "), linesWith(drawn.output, "/// StartShot: "));
  EXPECT_EQ(linesWith(hidden.output, "Match (stand-in): leaving after "), linesWith(drawn.output, "Match (stand-in): leaving after "));
}
