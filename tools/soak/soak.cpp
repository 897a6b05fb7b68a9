// soak: plays many seeded matches headless, computer against computer, and holds their statistics to
// bands from professional football. The tool starts itself once per match as a worker process (at most
// --jobs at a time); a worker boots the game with the main program's own start-up on the sample data,
// plays one whole match through the game's main loop with the match's seed and teams, and writes the
// match's figures, shots and possession when the match is left; a match that goes on after the second half
// gives football's figures as they stood at 90 minutes. The coordinator gathers one CSV row per
// match, in seed order, and writes the summary (mean, spread and the verdict of every band) and an SVG
// plot of the band table with one match's shot map and possession.
//
//   soak [--matches N] [--first-seed S | --seeds a,b,c] [--jobs J] [--out DIR] [--bands FILE]
//        [--half-seconds N] [--plot-seed S] [--timeout SECONDS] [--teams a,b,c] [--game-dir DIR]
//        [--hashes DIR] [-- game settings...]
//
// Exit codes: 0 every band held, 1 a band failed, 2 bad usage or unreadable input, 3 a match could not
// be played (a crash, a sanitizer's report, the time limit).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/os/clock.h"
#include "host/os/files.h"
#include "host/os/process.h"
#include "match/analysis/match_facts.h"
#include "match/analysis/stats.h"
#include "match/analysis/tallies.h"
#include "match/ball/ball.h"
#include "match/ball/field.h"
#include "match/interface.h"
#include "match/players/players.h"
#include "match/squads/team_sheet.h"
#include "platform/file/filesys.h"
#include "shell/boot/boot.h"
#include "shell/boot/mainloop.h"
#include "shell/tasks/match_report.h"
#include "shell/tasks/matchframe.h"
#include "tools/soak/soak_core.h"

namespace {

bool readFile(const std::string& path, std::string* text) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  text->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text->append(buffer, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool writeFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool parseInteger(const char* text, int64_t low, int64_t high, int64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

bool parseList(const char* text, int64_t low, int64_t high, std::vector<int64_t>* out) {
  out->clear();
  std::string item;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      int64_t v = 0;
      if (!parseInteger(item.c_str(), low, high, &v)) return false;
      out->push_back(v);
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  return !out->empty();
}

// ---------------------------------------------------------------------------------------------------
// The worker: one match in this process.

struct Worker {
  int64_t seed = 0;
  std::string resultPath;
  bool written = false;
  uint64_t firstTickNs = 0;
  int32_t lastTick = 0;  // the match tick last seen played (the first played tick is 1)
  bool extraTime = false, shootout = false;
  // The side figures as they stood when the second half ended, for a match that went on after it.
  bool normalTimeTaken = false;
  int32_t normalTime[2][soak::kSideFigures] = {};
  int64_t outOfBounds = 0;
  std::vector<std::array<int64_t, 2>> possession;
};
Worker g_worker;

constexpr size_t kMaxMinutes = 200;

bool insideWorld(const Vec3& p) {
  const FieldGeometry& f = g_fieldGeometry;
  // The world: the pitch and its surrounds, from the ground up to far above any kick.
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::fabs(p.x) <= f.outerHalfWidth &&
         std::fabs(p.z) <= f.outerHalfLength && p.y >= -50.0f && p.y <= 10000.0f;
}

void reportOutside(const char* who, int32_t team, int32_t index, const Vec3& p) {
  // Only the first few: a body stuck outside would fill the log.
  if (g_worker.outOfBounds > 5) return;
  std::fprintf(stderr, "soak: tick %d: %s %d/%d outside the world at %.1f %.1f %.1f\n", g_aiEngine.matchTick, who, team,
               index, p.x, p.y, p.z);
}

// Every side figure as the match's counters hold it now.
void readSideFigures(const MatchReport& report, int32_t side[2][soak::kSideFigures]) {
  for (int s = 0; s < 2; ++s) {
    const MatchReportTeam& t = report.teams[s];
    const TeamSheet* sheet = TEAMSHEET_get(s);
    const int32_t* restarts = g_matchTallies.restarts[s];
    int32_t* f = side[s];
    f[soak::kGoals] = t.goals;
    f[soak::kShootoutGoals] = t.shootoutGoals;
    f[soak::kShots] = t.shots;
    f[soak::kOnTarget] = t.shotsOnTarget;
    f[soak::kPossession] = t.possession;
    // Football's passes (lofted ones too, and those lost out of play), not the team sheet's figure.
    f[soak::kPasses] = g_matchTallies.passes[s];
    f[soak::kPassesCompleted] = g_matchTallies.passesCompleted[s];
    f[soak::kCrosses] = g_matchTallies.crosses[s];
    f[soak::kTackles] = g_matchTallies.tackles[s];
    // Football's fouls (every foul the referee called, advantage played or not), not the team sheet's,
    // which holds only those punished with a free kick.
    f[soak::kFouls] = g_matchTallies.fouls[s];
    f[soak::kYellowCards] = t.yellowCards;
    f[soak::kRedCards] = t.redCards;
    f[soak::kOffsides] = t.offsides;
    f[soak::kCorners] = t.corners;
    f[soak::kThrowIns] = restarts[TALLY_THROW_IN];
    f[soak::kGoalKicks] = sheet != nullptr ? sheet->stats[STAT_GOAL_KICKS] : 0;
    f[soak::kDirectFreeKicks] = restarts[TALLY_DIRECT_FREE_KICK];
    f[soak::kIndirectFreeKicks] = restarts[TALLY_INDIRECT_FREE_KICK];
    f[soak::kPenalties] = restarts[TALLY_PENALTY];
    f[soak::kSaves] = g_matchTallies.saves[s];  // shots on target stopped, not every ball gathered
    f[soak::kKickOffs] = restarts[TALLY_KICKOFF];
  }
}

// After every engine tick that played (the engine holds some, paused or between periods, and its match
// tick stays then): the periods seen, the figures at the end of the second half, the side on the ball by
// minute in play, and the bounds.
void onTick() {
  Worker& w = g_worker;
  const AiEngineState& e = g_aiEngine;
  if (e.matchTick == w.lastTick) return;
  w.lastTick = e.matchTick;
  if (w.firstTickNs == 0) w.firstTickNs = host::clock_ns();
  // The first tick after the second half (extra time or a shoot-out): nothing has been played since it
  // ended.
  if (!w.normalTimeTaken && e.clock.currentPeriod >= 2) {
    MatchReport report;
    if (MATCHREPORT_gather(&report)) {
      readSideFigures(report, w.normalTime);
      w.normalTimeTaken = true;
    }
  }
  if (MATCH_isExtraTime()) w.extraTime = true;
  if (e.clock.shootoutPeriod) w.shootout = true;
  if (e.gameState == AI_GS_IN_PLAY) {
    int32_t shown = 0, added = 0;
    MATCH_getClock(&shown, &added);
    const size_t minute = std::min<size_t>(static_cast<size_t>(std::max(shown, 0) / 60), kMaxMinutes - 1);
    const int32_t side = g_ballSim.teamInPossession;
    if (side == 0 || side == 1) {
      if (w.possession.size() <= minute) w.possession.resize(minute + 1, {0, 0});
      w.possession[minute][static_cast<size_t>(side)] += 1;
    }
  }
  bool outside = false;
  if (!insideWorld(g_ballSim.livePos)) {
    reportOutside("ball", -1, -1, g_ballSim.livePos);
    outside = true;
  }
  for (int32_t t = 0; t < 2; ++t) {
    const AiTeam* team = TEAM_get(t);
    if (team == nullptr) continue;
    for (int32_t i = 0; i < TEAM_countedPlayers(team); ++i) {
      const AiPlayer* p = team->players[i];
      if (p == nullptr || p->actor == nullptr || insideWorld(*p->Position())) continue;
      reportOutside("player", t, i, *p->Position());
      outside = true;
    }
  }
  if (outside) ++w.outOfBounds;
}

// When the match is left: everything it counted, while its records still hold it.
void onLeave(const MatchReport& report) {
  Worker& w = g_worker;
  if (w.written) return;
  w.written = true;
  soak::MatchResult m;
  soak::MatchRow& r = m.row;
  r.seed = w.seed;
  r.home = report.teams[0].name;
  r.away = report.teams[1].name;
  if (report.end == MATCHREPORT_FULL_TIME) {
    r.result = soak::kFullTime;
  } else {
    r.result = std::string(soak::kLeftPrefix) + std::to_string(report.end == MATCHREPORT_LEFT ? report.minute : 0) +
               (report.addedTime ? "+'" : "'");
  }
  readSideFigures(report, r.side);
  if (w.normalTimeTaken) soak::takeNormalTimeFigures(&r, w.normalTime);
  r.extraTime = w.extraTime ? 1 : 0;
  r.shootout = w.shootout || report.teams[0].shootoutGoals > 0 || report.teams[1].shootoutGoals > 0 ? 1 : 0;
  r.ticks = g_aiEngine.matchTick;
  r.outOfBounds = w.outOfBounds;
  r.wallSeconds = w.firstTickNs != 0 ? static_cast<double>(host::clock_ns() - w.firstTickNs) / 1e9 : 0.0;
  r.peakMB = static_cast<double>(host::process_peak_resident_bytes()) / (1024.0 * 1024.0);

  m.halfWidth = g_fieldGeometry.halfWidth;
  m.halfLength = g_fieldGeometry.halfLength;
  const MatchStats& stats = g_matchStats;
  for (int32_t i = 0; i < std::clamp(stats.shotCount, 0, STATS_SHOTS_MAX); ++i) {
    const ShotEntry& s = stats.shots[i];
    m.shots.push_back({(s.bits & 0x80) ? 1 : 0, s.position.x, s.position.z, std::min(s.bits & 0x7f, 2)});
  }
  for (int32_t i = 0; i < std::clamp(stats.goalCount, 0, STATS_GOALS_MAX); ++i) {
    const GoalEntry& g = stats.goals[i];
    if (g.flags & GOAL_SHOOTOUT) continue;
    // An own goal counts for one side and was struck by the other.
    m.shots.push_back({GOAL_creditedSide(&g), g.position.x, g.position.z, 3});
  }
  m.possession = w.possession;
  if (!writeFile(w.resultPath, soak::formatResult(m)))
    std::fprintf(stderr, "soak: the result could not be written to %s\n", w.resultPath.c_str());
  // One match is all a worker plays: the next front end ends the game.
  FE_requestQuit();
}

int runWorker(int64_t seed, int64_t home, int64_t away, const std::string& resultPath, const std::string& gameDir,
              const std::vector<std::string>& gameArgs) {
  g_worker.seed = seed;
  g_worker.resultPath = resultPath;
  setdirectory(gameDir.c_str());
  // The match's own settings first; the caller's after them, so that they win.
  static std::vector<std::string> settings;
  settings = {"-SIMRAND_SEED=" + std::to_string(seed), "-HOME_TEAM=" + std::to_string(home),
              "-AWAY_TEAM=" + std::to_string(away), "-AUTO_EXIT_ENABLED=1", "-DO_NOT_CREATE_SAVE_FOLDER=1",
              "-STANDIN_FE_FRAMES=1", "-AUDIO=0"};
  settings.insert(settings.end(), gameArgs.begin(), gameArgs.end());
  static std::vector<const char*> pointers;
  for (const std::string& s : settings) pointers.push_back(s.c_str());
  SHELL_setArguments(static_cast<int>(pointers.size()), pointers.data());
  MATCHREPORT_setListener(onLeave);
  BE_setTickListener(onTick);
  // Returns only when the boot failed; otherwise the process ends through the game's own shutdown.
  GAME_main();
  std::fprintf(stderr, "soak: the game did not start on the data in %s\n", gameDir.c_str());
  return 3;
}

// ---------------------------------------------------------------------------------------------------
// The coordinator

struct Options {
  int64_t matches = 50;
  int64_t firstSeed = 1;
  std::vector<int64_t> seeds;
  int64_t jobs = 1;
  std::string out = "soak-out";
  std::string bands = ZEVO_SOAK_BANDS;
  int64_t halfSeconds = 0;  // 0: real halves of 45 minutes
  int64_t plotSeed = -1;
  bool plotSeedGiven = false;
  int64_t timeout = 1800;
  std::vector<int64_t> teams = {1, 2, 3, 4, 5, 6};  // the sample's six squads
  std::string gameDir = ZEVO_GAME_DIR;
  std::string hashes;  // a folder for each match's state-hash trace, DIR/seed-<S>.txt (none when empty)
  std::vector<std::string> gameArgs;
};

void usage() {
  std::printf(
      "usage: soak [--matches N] [--first-seed S | --seeds a,b,c] [--jobs J] [--out DIR] [--bands FILE]\n"
      "            [--half-seconds N] [--plot-seed S] [--timeout SECONDS] [--teams a,b,c] [--game-dir DIR]\n"
      "            [--hashes DIR] [-- game settings...]\n"
      "Plays N seeded matches headless (seeds S, S+1, ...; 50 from 1 by default) between the teams given\n"
      "(by database id, each ordered pair in turn), J at a time, with halves of 45 minutes or N seconds.\n"
      "Writes DIR/matches.csv (one row per match), DIR/summary.txt (mean, spread and band verdicts) and\n"
      "DIR/soak.svg (the band table, and the shot map and possession of the plot seed, the first by default).\n"
      "With --hashes each match writes its per-tick state hashes to DIR/seed-<S>.txt (two runs compare).\n"
      "Exit codes: 0 every band held, 1 a band failed, 2 bad usage or input, 3 a match could not be played.\n");
}

// Parses the coordinator's options; false (with a message) on a bad one.
bool parseOptions(int argc, char** argv, Options* o) {
  // Each option takes one value after it.
  for (int i = 1; i < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--") {
      for (int k = i + 1; k < argc; ++k) o->gameArgs.push_back(argv[k]);
      break;
    }
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = v != nullptr;
    if (a == "--matches") {
      ok = ok && parseInteger(v, 1, 100000, &o->matches);
    } else if (a == "--first-seed") {
      ok = ok && parseInteger(v, 0, INT32_MAX, &o->firstSeed);
    } else if (a == "--seeds") {
      ok = ok && parseList(v, 0, INT32_MAX, &o->seeds);
    } else if (a == "--jobs") {
      ok = ok && parseInteger(v, 1, 256, &o->jobs);
    } else if (a == "--out") {
      if (ok) o->out = v;
    } else if (a == "--bands") {
      if (ok) o->bands = v;
    } else if (a == "--half-seconds") {
      ok = ok && parseInteger(v, 5, 2700, &o->halfSeconds);
    } else if (a == "--plot-seed") {
      ok = ok && parseInteger(v, 0, INT32_MAX, &o->plotSeed);
      o->plotSeedGiven = true;
    } else if (a == "--timeout") {
      ok = ok && parseInteger(v, 1, 86400, &o->timeout);
    } else if (a == "--teams") {
      ok = ok && parseList(v, 1, INT32_MAX, &o->teams) && o->teams.size() >= 2;
    } else if (a == "--game-dir") {
      if (ok) o->gameDir = v;
    } else if (a == "--hashes") {
      if (ok) o->hashes = v;
    } else {
      std::fprintf(stderr, "soak: unknown option %s (--help lists them)\n", a.c_str());
      return false;
    }
    if (!ok) {
      std::fprintf(stderr, "soak: %s needs a %s\n", a.c_str(),
                   a == "--out" || a == "--bands" || a == "--game-dir" || a == "--hashes" ? "path" : "number in range (or a list of them)");
      return false;
    }
  }
  if (o->seeds.empty())
    for (int64_t k = 0; k < o->matches; ++k) o->seeds.push_back(o->firstSeed + k);
  if (!o->plotSeedGiven) o->plotSeed = o->seeds.front();
  return true;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (!host::current_directory(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

bool makeFolder(const std::string& path) { return host::dir_create(path.c_str()) || host::dir_exists(path.c_str()); }

struct Running {
  size_t index;
  int64_t id;
  uint64_t startNs;
  std::string folder;
};

std::string describeEnd(const host::ProcessEnd& end) {
  if (end.signal != 0) return "signal " + std::to_string(end.signal);
  if (end.exitCode == 86) return "exit 86 (sanitizer report)";
  return "exit " + std::to_string(end.exitCode);
}

int runCoordinator(const char* self, const Options& o) {
  std::string bandsText, why;
  std::vector<soak::Band> bands;
  if (!readFile(o.bands, &bandsText)) {
    std::fprintf(stderr, "soak: the bands file %s cannot be read\n", o.bands.c_str());
    return 2;
  }
  if (!soak::parseBands(bandsText, &bands, &why)) {
    std::fprintf(stderr, "soak: %s: %s\n", o.bands.c_str(), why.c_str());
    return 2;
  }
  const std::string out = absolutePath(o.out);
  const std::string work = out + "/work";
  if (!makeFolder(out) || !makeFolder(work)) {
    std::fprintf(stderr, "soak: the folder %s cannot be made\n", work.c_str());
    return 2;
  }
  char exe[4096];
  const std::string program = host::executable_path(exe, sizeof exe) ? exe : self;
  const std::string gameDir = absolutePath(o.gameDir);
  const std::string hashes = o.hashes.empty() ? std::string() : absolutePath(o.hashes);
  if (!hashes.empty() && !makeFolder(hashes)) {
    std::fprintf(stderr, "soak: the folder %s cannot be made\n", hashes.c_str());
    return 2;
  }

  const size_t n = o.seeds.size();
  std::vector<soak::MatchRow> rows(n);
  std::vector<soak::MatchResult> results(n);
  std::vector<bool> ok(n, false);
  std::vector<Running> running;
  size_t next = 0, done = 0;
  const uint64_t startNs = host::clock_ns();
  std::printf("soak: %zu matches on %lld worker processes, %s halves\n", n, static_cast<long long>(o.jobs),
              o.halfSeconds > 0 ? (std::to_string(o.halfSeconds) + "-second").c_str() : "45-minute");
  std::fflush(stdout);

  while (done < n) {
    while (next < n && running.size() < static_cast<size_t>(o.jobs)) {
      const int64_t seed = o.seeds[next];
      const std::array<int64_t, 2> pair = soak::pairForSeed(o.teams, seed);
      const std::string folder = work + "/seed-" + std::to_string(seed) + "-" + std::to_string(next);
      makeFolder(folder);
      host::dir_create_private((folder + "/run").c_str());
      makeFolder(folder + "/documents");
      host::file_delete((folder + "/result.txt").c_str());
      host::file_delete((folder + "/game.log").c_str());
      std::vector<std::string> args = {program,  "--worker", "--seed",   std::to_string(seed),
                                       "--home", std::to_string(pair[0]), "--away", std::to_string(pair[1]),
                                       "--result", folder + "/result.txt", "--game-dir", gameDir, "--"};
      if (o.halfSeconds > 0)
        args.push_back("-HALF_SECONDS=" + std::to_string(o.halfSeconds));
      else
        args.push_back("-OPTIONS/HALF_LENGTH=45");
      if (!hashes.empty()) {
        // A trace of an earlier run would be appended to or mistaken for this one's.
        const std::string trace = hashes + "/seed-" + std::to_string(seed) + ".txt";
        host::file_delete(trace.c_str());
        args.push_back("-DEBUG_STATE_HASH=" + trace);
      }
      args.insert(args.end(), o.gameArgs.begin(), o.gameArgs.end());
      std::vector<const char*> argv;
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      // Each worker has its own lock, registry and documents: the game refuses a second copy of itself.
      const std::string env[] = {"XDG_RUNTIME_DIR=" + folder + "/run", "ZEVO_REGISTRY=" + folder + "/registry.ini",
                                 "ZEVO_DOCUMENTS=" + folder + "/documents", "SDL_VIDEODRIVER=dummy",
                                 "SDL_AUDIODRIVER=dummy"};
      const char* envp[] = {env[0].c_str(), env[1].c_str(), env[2].c_str(), env[3].c_str(), env[4].c_str(), nullptr};
      rows[next].seed = seed;
      rows[next].home = "team " + std::to_string(pair[0]);
      rows[next].away = "team " + std::to_string(pair[1]);
      const int64_t id = host::process_start(argv.data(), envp, (folder + "/game.log").c_str());
      if (id < 0) {
        rows[next].result = "not started";
        ++done;
      } else {
        running.push_back({next, id, host::clock_ns(), folder});
      }
      ++next;
    }
    host::sleep_ms(20);
    for (size_t k = 0; k < running.size();) {
      Running& r = running[k];
      host::ProcessEnd end = host::process_poll(r.id);
      const bool late = !end.ended && host::clock_ns() - r.startNs > static_cast<uint64_t>(o.timeout) * 1000000000ull;
      if (late) {
        host::process_kill(r.id);
        while (!(end = host::process_poll(r.id)).ended) host::sleep_ms(5);
      }
      if (!end.ended) {
        ++k;
        continue;
      }
      soak::MatchRow& row = rows[r.index];
      std::string text;
      soak::MatchResult result;
      if (late) {
        row.result = "timeout after " + std::to_string(o.timeout) + " s";
      } else if (end.exitCode != 0 || end.signal != 0) {
        row.result = describeEnd(end);
      } else if (!readFile(r.folder + "/result.txt", &text)) {
        row.result = "no result";
      } else if (!soak::parseResult(text, &result, &why)) {
        row.result = "bad result";
        std::fprintf(stderr, "soak: %s/result.txt: %s\n", r.folder.c_str(), why.c_str());
      } else {
        row = result.row;
        results[r.index] = result;
        ok[r.index] = true;
      }
      if (!ok[r.index]) std::fprintf(stderr, "soak: seed %lld: %s (see %s/game.log)\n", static_cast<long long>(row.seed),
                                     row.result.c_str(), r.folder.c_str());
      ++done;
      const double minutes = static_cast<double>(host::clock_ns() - startNs) / 60e9;
      const double rate = minutes > 0 ? static_cast<double>(done) / minutes : 0.0;
      const double left = rate > 0 ? static_cast<double>(n - done) / rate : 0.0;
      // A match that went on after the second half shows its figures, the score too, at 90 minutes.
      std::printf("[%zu/%zu] seed %lld: %s %d-%d %s%s, %s | %.1f matches a minute, about %.1f min left\n", done, n,
                  static_cast<long long>(row.seed), row.home.c_str(), row.side[0][soak::kGoals], row.side[1][soak::kGoals],
                  row.away.c_str(), row.extraTime || row.shootout ? " at 90'" : "", row.result.c_str(), rate, left);
      std::fflush(stdout);
      running.erase(running.begin() + static_cast<long>(k));
    }
  }

  std::string csv = soak::csvHeader() + "\n";
  for (const soak::MatchRow& r : rows) csv += soak::csvRow(r) + "\n";
  const soak::Summary summary = soak::summarise(rows, bands);
  const std::string summaryText = soak::formatSummary(summary);
  const soak::MatchResult* plotted = nullptr;
  for (size_t i = 0; i < n && plotted == nullptr; ++i)
    if (ok[i] && o.seeds[i] == o.plotSeed) plotted = &results[i];
  bool written = writeFile(out + "/matches.csv", csv);
  written = writeFile(out + "/summary.txt", summaryText) && written;
  written = writeFile(out + "/soak.svg", soak::plotSvg(summary, plotted)) && written;
  std::printf("\n%s", summaryText.c_str());
  std::printf("Written: %s/matches.csv, %s/summary.txt, %s/soak.svg\n", out.c_str(), out.c_str(), out.c_str());
  if (!written) {
    std::fprintf(stderr, "soak: the results could not all be written into %s\n", out.c_str());
    return 2;
  }
  if (summary.failures > 0) return 3;
  return summary.bandsFailed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--worker") == 0) {
    int64_t seed = 0, home = 0, away = 0;
    std::string result, gameDir = ZEVO_GAME_DIR;
    std::vector<std::string> gameArgs;
    for (int i = 2; i < argc; i += 2) {
      const std::string a = argv[i];
      const char* v = i + 1 < argc ? argv[i + 1] : "";
      if (a == "--") {
        for (int k = i + 1; k < argc; ++k) gameArgs.push_back(argv[k]);
        break;
      }
      if (a == "--seed") parseInteger(v, 0, INT32_MAX, &seed);
      if (a == "--home") parseInteger(v, 1, INT32_MAX, &home);
      if (a == "--away") parseInteger(v, 1, INT32_MAX, &away);
      if (a == "--result") result = v;
      if (a == "--game-dir") gameDir = v;
    }
    if (result.empty() || home == 0 || away == 0) {
      std::fprintf(stderr, "soak: a worker needs --seed, --home, --away and --result\n");
      return 2;
    }
    return runWorker(seed, home, away, result, gameDir, gameArgs);
  }
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage();
      return 0;
    }
  Options options;
  if (!parseOptions(argc, argv, &options)) return 2;
  return runCoordinator(argc > 0 ? argv[0] : "soak", options);
}
