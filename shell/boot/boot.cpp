#include "shell/boot/boot.h"


#include <cstdio>
#include <cstring>

#include "host/os/files.h"
#include "host/os/memory.h"
#include "host/window/window.h"
#include "platform/core/cpu.h"
#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "platform/math/vmath.h"
#include "platform/memory/mem.h"
#include "platform/shape/shape.h"
#include "platform/window/window.h"
#include "competition/interface.h"
#include "database/frontend_access.h"
#include "database/holders.h"
#include "foundation/system/mainloop_access.h"
#include "shell/language/modes.h"
#include "gui/interface.h"
#include "qvgl/core/interface.h"
#include "screens/interface.h"
#include "shell/boot/flow_links.h"
#include "shell/boot/config.h"
#include "shell/boot/mainloop.h"
#include "shell/boot/settings_check.h"
#include "shell/tasks/matchsetup.h"
#include "shell/language/language.h"
#include "shell/boot/loader_link.h"
#include "match/interface.h"
#include "match/ball/ball.h"
#include "audio/game/interface.h"
#include "audio/game/links.h"
#include "online/interface.h"
#include "presentation/replay/replay.h"
#include "scene/interface.h"
#include "foundation/system/allocator.h"
#include "foundation/system/debugstats.h"
#include "foundation/system/fileio.h"
#include "foundation/system/tunable.h"
#include "shell/tasks/display.h"
#include "shell/tasks/gametask.h"
#include "foundation/tunables/game_files.h"
#include "foundation/tunables/hashtable.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/sources.h"

namespace {

constexpr int kMaxArguments = 256;
const char* g_arguments[kMaxArguments];
int g_argumentCount = 0;

SHELL_SYSTEMINFO g_systemInfo;
uint64_t g_physicalBytes = 0;

Mirelin& tunables() { return Mirelin::Instance(); }

// Where the front end's files are, and the soak runs that the boot sets up.
Tunable<const char*> kFrontEndFolder{"FE_DIR"};
Tunable<int32_t> kSoakLooping{"SOAK_LOOPING"};
Tunable<int32_t> kSoakNeverendingGame{"SOAK_NEVERENDING_GAME"};

MirelinHeapAllocator g_mirelinAllocator;
alignas(8) char g_mirelinBlock[Mirelin::GlobalBlockBytes()];

// What the debug statistics read of the task loop and the match.
bool statsEventCounter(int kind, STATS_COUNTERVIEW* view) {
  GAME_EVENTCOUNTER* counter = GAME_eventCounter(kind);
  if (counter == nullptr || view == nullptr) return false;
  view->count = &counter->count;
  view->history = counter->history;
  return true;
}
int32_t statsMatchState() { return AI_getMatchState().state; }
void statsRequestExit() { GAME_requestExit(); }
const STATS_HOOKS kStatsHooks = {nullptr, nullptr, statsMatchState, statsEventCounter, GAME_eventName, nullptr,
                                 statsRequestExit};

// What the database's computed columns and query builder ask of the front end, the profiles and the
// graphics libraries.
class GameFrontEndAccess : public DB::FrontEndAccess {
 public:
  int32_t TeamLeague(int32_t teamId) override { return TEAMLEAGUE_lookup(teamId); }
  int32_t TeamZone(int32_t teamId) override { return GetZoneFromTeamId(teamId); }
  System::WSTRING ToUpperWide(const System::WSTRING& text) override { return GUI_ToUpperWide(text); }
  bool IsUnlocked(int32_t id, int32_t profile) override { return ProfileManager::IsUnlocked(id, profile); }
  uint32_t Random() override { return QvglMath_Random(); }
};
GameFrontEndAccess g_frontEndAccess;

// The resident match data by file name, for the simulation set-up.
const void* residentByName(const char* name, uint32_t* size) {
  for (int i = 0; i < RESIDENT_FILES && name != nullptr; ++i) {
    if (std::strcmp(GAME_residentFiles[i].name, name) == 0) {
      if (size != nullptr) *size = GAME_residentSize(i);
      return GAME_residentBuffer(i);
    }
  }
  *size = 0;
  return nullptr;
}

// The set-play index and routines among the resident files; false when either is missing.
bool residentSetPlays(const void** index, size_t* indexSize, const void** archive, size_t* archiveSize) {
  *index = GAME_residentBuffer(RESIDENT_SETPLAYS);
  *archive = GAME_residentBuffer(RESIDENT_SETPLAYS_BIG);
  *indexSize = GAME_residentSize(RESIDENT_SETPLAYS);
  *archiveSize = GAME_residentSize(RESIDENT_SETPLAYS_BIG);
  return *index != nullptr && *archive != nullptr;
}

// The title that names the save folder: text 99 once the language has it.
const char* titleFromLanguage() {
  static char title[128];
  const char* text = Language_GetText(99);
  if (text == nullptr || text[0] == '\0' || text[0] == '$') return nullptr;
  std::snprintf(title, sizeof title, "%s", text);
  return title;
}

}  // namespace

void SHELL_setArguments(int count, const char* const* arguments) {
  g_argumentCount = 0;
  for (int i = 0; i < count && arguments != nullptr; ++i) {
    if (g_argumentCount == kMaxArguments) {
      PRINT_alert("Command line: arguments after the first %d are ignored\n", kMaxArguments);
      break;
    }
    g_arguments[g_argumentCount++] = arguments[i];
  }
}

int SHELL_getArguments(const char* const** arguments) {
  if (arguments != nullptr) *arguments = g_arguments;
  return g_argumentCount;
}

// ---------------------------------------------------------------------------------------------------
// Command line

namespace {

// The boot's sources: the registry key of the product's title (the registry is read before the
// language could name another) and the arguments the game takes.
TunableLoad bootSources(bool report) {
  static const char* kept[kMaxArguments];
  const int count = SHELL_filterArguments(g_argumentCount, g_arguments, kept, kMaxArguments, report);
  return {SHELL_PRODUCT_TITLE, count, kept, nullptr};
}

}  // namespace

bool SHELL_loadTunableFiles() {
  // Which command-line keys the files define: those are known settings even when no code declares them.
  SHELL_beginNotingFileKeys();
  const bool archives = LoadTunablePhase(tunables(), TunablePhase::kArchives, bootSources(false));
  const bool config = GAME_loadConfig();
  SHELL_endNotingFileKeys();
  return archives && config;
}

void SHELL_applyCommandLine(bool report) { LoadTunablePhase(tunables(), TunablePhase::kLast, bootSources(report)); }

// ---------------------------------------------------------------------------------------------------
// Titles and messages

const char* SHELL_getTitle() { return GAME_demoFlag() != 0 ? SHELL_DEMO_TITLE : SHELL_PRODUCT_TITLE; }
int SHELL_getTitleYear() { return SHELL_TITLE_YEAR; }

const char* SHELL_getLocalisedTitleName() {
  const char* title = titleFromLanguage();
  return title != nullptr ? title : SHELL_builtInTitle(Language::Instance().GetCode());
}

void SHELL_formatStartupMessage(const char* text, const char* title, int year, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (text == nullptr) return;
  size_t w = 0;
  int numbers = 0;
  auto put = [&](const char* s, size_t n) {
    for (size_t i = 0; i < n && w + 1 < size; ++i) out[w++] = s[i];
  };
  for (const char* p = text; *p != '\0';) {
    char number[16];
    if (std::strncmp(p, "{0}", 3) == 0) {
      put(title != nullptr ? title : "", title != nullptr ? std::strlen(title) : 0);
      p += 3;
    } else if (std::strncmp(p, "{1}", 3) == 0 || (p[0] == '%' && p[1] == 'd' && numbers < 2)) {
      int value = 280;
      if (p[0] == '%') value = numbers++ == 0 ? year : 280;
      int n = std::snprintf(number, sizeof number, "%d", value);
      put(number, static_cast<size_t>(n));
      p += p[0] == '%' ? 2 : 3;
    } else {
      put(p, 1);
      ++p;
    }
  }
  out[w] = '\0';
}

namespace {

struct BuiltInMessage {
  const char* code;
  const char* text;
};
// The install-error text per message language, used for every message when no language database is
// there to give the real one.
constexpr BuiltInMessage kInstallErrors[] = {
    {"eng", "Zevo Football %d could not start. Please reinstall the game."},
    {"fre", "Zevo Football %d n'a pas pu demarrer. Veuillez reinstaller le jeu."},
    {"ger", "Zevo Football %d konnte nicht starten. Bitte installieren Sie das Spiel neu."},
    {"ita", "Zevo Football %d non si e avviato. Reinstallare il gioco."},
    {"spa", "Zevo Football %d no pudo iniciarse. Vuelva a instalar el juego."},
    {"mex", "Zevo Football %d no pudo iniciarse. Vuelva a instalar el juego."},
    {"swe", "Zevo Football %d kunde inte starta. Installera om spelet."},
    {"dut", "Zevo Football %d kon niet starten. Installeer het spel opnieuw."},
    {"por", "Zevo Football %d nao arrancou. Reinstale o jogo."},
    {"bra", "Zevo Football %d nao iniciou. Reinstale o jogo."},
    {"brp", "Zevo Football %d nao iniciou. Reinstale o jogo."},
    {"pol", "Zevo Football %d nie uruchomil sie. Zainstaluj gre ponownie."},
    {"hun", "A Zevo Football %d nem indult el. Telepitse ujra a jatekot."},
};
constexpr int32_t kMessageTextIds[6] = {9430, 9430, 9431, 9432, 8295, 9433};

}  // namespace

bool SHELL_isLanguageAvailable(const char* code) {
  return Language::ListContains(kAvailableLanguages.Get(), code);
}

void SHELL_prepareMessageLanguage() {
  Mirelin& db = tunables();
  if (!kAvailableLanguages.Exists()) {
    LoadIniArchive(db, kConfigArchive);
    if (!kAvailableLanguages.Exists()) return;
  }
  if (!kFrontEndFolder.Exists()) db.SetString(kFrontEndFolder.Key(), "data/gui/");
  if (!kGameDatabaseName.Exists()) db.SetString(kGameDatabaseName.Key(), "data/cmn/zevo.db");
  DB::Init();
  GAME_selectTextLanguage();
}

const char* SHELL_getMessageLanguage() {
  Language& language = Language::Instance();
  if (language.GetAvailableCount() == 0 && tunables().IsInitialised()) SHELL_prepareMessageLanguage();
  if (language.GetAvailableCount() > 0) return language.GetCode();
  const char* system = SHELL_getSystemLanguageCode();
  if (!kAvailableLanguages.Exists() || SHELL_isLanguageAvailable(system)) return system;
  const char* fallback = kDefaultTextLanguage.Get();
  return fallback != nullptr ? fallback : language.GetCode();
}

const char* SHELL_startupMessageText(int index, const char* languageCode) {
  static char buffer[1024];
  if (index < 0 || index > 5) index = 0;
  if (languageCode == nullptr) languageCode = SHELL_getMessageLanguage();
  System::STRING text = Language::Instance().GetText(kMessageTextIds[index]);
  if (!text.Empty() && text.c_str()[0] != '$') {
    SHELL_formatStartupMessage(text.c_str(), SHELL_getLocalisedTitleName(), SHELL_TITLE_YEAR, buffer, sizeof buffer);
    return buffer;
  }
  const BuiltInMessage* row = &kInstallErrors[0];
  for (const BuiltInMessage& m : kInstallErrors) {
    if (std::strcmp(m.code, languageCode) == 0) row = &m;
  }
  SHELL_formatStartupMessage(row->text, SHELL_getLocalisedTitleName(), SHELL_TITLE_YEAR, buffer, sizeof buffer);
  return buffer;
}

int SHELL_messageBoxAnswer(int style) {
  switch (style) {
    case 0: return 0;  // abort
    case 1: return 3;  // OK
    case 2: return 4;  // cancel
    case 3: return 4;  // cancel
    case 4: return 6;  // no
    case 5: return 4;  // cancel
    default: return 0;
  }
}

bool SHELL_messageBoxEnds(int answer, int exitRule) {
  switch (exitRule) {
    case 1: return true;
    case 2: return answer == 4;
    case 3: return answer == 0;
    case 4: return answer == 6;
    default: return false;
  }
}

int SHELL_messageBox(const char* caption, const char* text, int style, int exitRule) {
  if (style < 0 || style > 5) {
    style = 0;
    exitRule = 1;
  }
  if (caption == nullptr) caption = SHELL_getLocalisedTitleName();
  PRINT_alert("%s: %s\n", caption, text != nullptr ? text : "");
  int answer = SHELL_messageBoxAnswer(style);
  // A message that ends the program is a failed start: the exit code says so.
  if (SHELL_messageBoxEnds(answer, exitRule)) SYS_exitcode(SYS_ERROR_EXITCODE);
  return answer;
}

// ---------------------------------------------------------------------------------------------------
// Machine and memory

SHELL_HEAPBUDGET SHELL_heapBudget(uint32_t physicalMB) {
  constexpr int32_t kMB = 1048576;
  if (physicalMB < 71) return {(41 + 10) * kMB, 6 * kMB, true};
  return {(41 + 34) * kMB, 18 * kMB, false};
}

uint64_t SHELL_physicalMemoryBytes() {
  return host::physical_memory();
}

uint32_t SHELL_getPhysicalMemoryMB() {
  uint64_t mb = SHELL_physicalMemoryBytes() >> 20;
  return mb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mb);
}

bool SHELL_checkVirtualMemory(int megabytes) {
  if (megabytes <= 0) return true;
  return host::address_space_available(static_cast<uint64_t>(megabytes) << 20);
}

void SHELL_initMemory() {
  PRINT_init();
  THREAD_init();
  g_physicalBytes = SHELL_physicalMemoryBytes();
  SHELL_HEAPBUDGET budget = SHELL_heapBudget(SHELL_getPhysicalMemoryMB());
  if (budget.halfSizeTextures) tunables().SetInt("HALFSIZE_TEXTURES", 1);
  if (!System::RealMemory::Create(budget.heapBytes)) SYS_error("SHELL_initMemory - no main heap\n");
  System::EnableGlobalHeapRouting();
  STATS_setHooks(&kStatsHooks);
  MEMLOG_start(nullptr, false);
  TIMER_init(0);
  FILESYS_sethooks(FileAllocHook, HeapFreeHook);
  if (!FILESYS_init(0, 0, 0)) SYS_error("SHELL_initMemory - the file system did not start\n");
  // Blocks may still be freed by static destructors after the exit list has run; the heaps stay.
  SYS_removeexit(MEM_exit);
}

void SHELL_initMachine() {
  SHELL_initMemory();
  SHELL_setFocusLost(false);
  WINKEY_setfilter(1, nullptr);
  // The desktop always offers true colour here; there is no colour depth below 8 bits to refuse.
  if (SHELL_probeDirectX() < 2049) SHELL_messageBox(nullptr, SHELL_startupMessageText(5, nullptr), 1, 1);
  while (!SHELL_checkVirtualMemory(280)) SHELL_messageBox(nullptr, SHELL_startupMessageText(3, nullptr), 3, 2);
}

// ---------------------------------------------------------------------------------------------------
// Boot

void SHELL_startup() {
  SHELL_clearDataPaths();
  // A second copy would share the save folder and the reports with the first: it says so and ends.
  if (winsingleinstance(SHELL_PRODUCT_TITLE, false)) {
    char lock[1024];
    if (!host::single_instance_path(SHELL_PRODUCT_TITLE, lock, sizeof lock)) std::snprintf(lock, sizeof lock, "?");
    PRINT_alert("%s is already running (another copy holds the lock %s): this copy ends\n", SHELL_PRODUCT_TITLE, lock);
    SYS_exitcode(SHELL_EXIT_ALREADY_RUNNING);
  }
  SHELL_initMachine();
  // Malformed arguments are reported by the check of the command line, once the files are in.
  LoadTunablePhase(tunables(), TunablePhase::kFirst, bootSources(false));
  // No installer writes the install paths on this system: the working folder is the installation
  // unless the registry file or the command line names one.
  if (!kCdDrive.Exists() && !kInstallDir.Exists()) {
    char cwd[SHELL_PATHSIZE];
    if (host::current_directory(cwd, sizeof cwd)) {
      tunables().SetString(kInstallDir.Key(), cwd);
      tunables().SetString(kCdDrive.Key(), cwd);
    }
  }
  SHELL_resolveDataPaths();
}

const SHELL_SYSTEMINFO* SHELL_systemInfo() { return &g_systemInfo; }

bool SHELL_checkDisplayDevice() {
  if (SHELL_displayCaps()->usable3d) return true;
  if (Language::Instance().GetAvailableCount() > 0 || kAvailableLanguages.Exists()) {
    SHELL_messageBox(nullptr, SHELL_startupMessageText(4, nullptr), 1, 1);
  }
  PRINT_alert("GAME_boot - no usable 3-D device\n");
  return false;
}

bool SHELL_probeSystem() {
  CPU_identify();
  const CPU_INFO* cpu = CPU_getinfo();
  g_systemInfo.processorMHz = SHELL_processorMHz();
  g_systemInfo.simdLevel = cpu != nullptr && cpu->sse ? 1 : (cpu != nullptr && cpu->sse2 ? 2 : 0);
  g_systemInfo.cycleTimer = cpu != nullptr && cpu->tsc ? 1 : 0;
  g_systemInfo.constant4 = 4;
  g_systemInfo.physicalMB = SHELL_getPhysicalMemoryMB();
  SHELL_probeDisplay();
  return SHELL_checkDisplayDevice();
}

bool SHELL_openMainWindow() {
  SHELL_applyCommandLine(false);
  if (!SHELL_probeSystem()) return false;
  SHELL_createWindow();
  return true;
}

void SHELL_applySoakSettings(Mirelin& db) {
  if (kSoakLooping.Get() == 1) {
    db.SetInt(kSuperSoak.Key(), 1);
    db.SetInt("AUTO_BUTTON_PRESSES", 1);
    db.SetInt("SGR_DISABLE_PERFORMANCE_STATS", 0);
    if (kSuperSoakRandomTeams.Get() == 0 && kSuperSoakHomeTeam.Get() == 0 && kSuperSoakAwayTeam.Get() == 0) {
      db.SetInt("SUPER_SOAK_ALL_TEAMS_STADIUMS", 1);
    }
    const char* side = kSideSelect.Get();
    if (side == nullptr || side[0] == '\0') db.SetString(kSideSelect.Key(), "--");
  } else if (kSoakNeverendingGame.Get() == 1) {
    db.SetInt("AUTO_BUTTON_PRESSES", 1);
    db.SetInt("SKIP_FE", 1);
    db.SetInt("STADIUM_MODEL", 107);
    db.SetInt("HOME_TEAM", 1);
    db.SetInt("AWAY_TEAM", 11);
    db.SetString(kSideSelect.Key(), "--");
    db.SetInt("NEVERENDING_GAME", 1);
  }
}

void GAME_installLinks() {
  SHELL_setMainLoop(MAINLOOP_access());
  DB::SetFrontEndAccess(&g_frontEndAccess);
  Language_setRefreshHook(GUI_RefreshLanguageTexts);
  BE_setResidentDataSource(residentByName);
  SETPLAY_setSource(residentSetPlays);
  // The match reaches its commentary director each tick, and the ball measures landings from its kick.
  AI_setAudioHook(AiAUDIO_update);
  BALL_setCommentaryReference(AiAUDIO_kickorigin);
  // A controller's pad vibrates when the match asks (a pad takes whole strengths and no heading).
  CONTROL_setVibrateHook([](int32_t pad, int32_t kind, float, int32_t duration) { PAD_vibrate(pad, kind, 0, duration); });
  // The commentary's summaries ask whether the match is played over a network and how many
  // highlights the replays keep.
  static AudioLinks audioLinks;
  audioLinks.online = NetGame_IsConnected;
  audioLinks.highlightCount = REPLAY_getNumHighlights;
  AUDIO_setLinks(&audioLinks);
  GAME_installFlowLinks();
}

bool GAME_boot() {
  // A key declared twice would read two ways; the check that catches it in the sources may not have run.
  TUNABLES_reportDuplicates();
  GAME_installLinks();
  System::HASHTABLE::SetAllocator(&g_mirelinAllocator);
  if (!tunables().IsInitialised() &&
      !tunables().InitInPlace(Mirelin::kGlobalMaxKeys, g_mirelinBlock, sizeof g_mirelinBlock,
                              &MirelinGameFiles::Instance(), 8, Mirelin::kCopyPrefixes)) {
    PRINT_alert("GAME_boot - the tunables database could not be created\n");
    return false;
  }
  SHELL_setTitleProvider(titleFromLanguage);

  SHELL_startup();
  SHAPE_setallocator(ShapeAllocHook, ShapeAllocAlignedHook, HeapFreeHook);
  SGSM_createSmallObjectPool();
  ASYNCFILE_init(20, 0);
  // Damaged settings or tables would let the run limp on with defaults that cannot start a match (or
  // quit it with nothing said): the run ends here, after every damage has been reported.
  bool dataBroken = !SHELL_loadTunableFiles();
  if (!BOOT_createLoader("data/zevo.fat", 500) && BOOT_archiveTableDamaged()) dataBroken = true;
  if (dataBroken) {
    PRINT_alert("GAME_boot - the game's data is damaged (see above): a match cannot be started\n");
    return false;
  }

  // A typo or a bad value on the command line would play some other match than the one asked for.
  if (!SHELL_checkSettings()) return false;

  if (!SHELL_openMainWindow()) return false;

  // Every settings source is in: a pitch or a ball the match cannot use (a damaged or missing match.ini,
  // a ball without gravity) stops the start here rather than at the kick-off.
  if (!AI_checkSetUp()) {
    PRINT_alert("GAME_boot - the pitch or the ball cannot be used (see above): a match cannot be started\n");
    return false;
  }

  // Read after the second command-line pass, so that the command line wins here as everywhere.
  Mirelin& db = tunables();
  AUTOEXIT_initFromTunables();
  STATS_clearStages();

  // A fixed "SIMRAND_SEED" fixes the whole run, the front end's draws before the first match included
  // (the match set-up picks from the simulation's generator before the match's own seed command), so
  // that two runs with one seed and one command stream are the same match.
  // A recording to play back is played under the seed it was made with, or refused.
  if (!MATCHTRACE_checkPlaybackSeed()) {
    SHELL_setStartFailureCode(SHELL_EXIT_BAD_SETTINGS);
    return false;
  }
  // A run without one draws its seed once and seeds both generators with it as a fixed seed would, so
  // that a recording made in it names the seed that plays it again.
  const int32_t runSeed = kSimRandSeed.Exists() ? kSimRandSeed.Get() : static_cast<int32_t>(CPU_rdtsc());
  MATH_srand(static_cast<uint32_t>(runSeed));
  SIMRAND_seed(runSeed);
  MATCHTRACE_setRunSeed(runSeed);

  MATCHASSETS_init();
  // A screenshot of a headless run asks the renderer for its offscreen device.
  SCREENSHOT_boot();
  SGR_init();
  RM_init();
  FONTS_init();
  DB::Init();
  if (DB::GetGameDb() == nullptr) {
    PRINT_alert("GAME_boot - the game database %s is missing or damaged: a match cannot be started\n",
                kGameDatabaseName.Get() != nullptr ? kGameDatabaseName.Get() : "data/cmn/zevo.db");
    return false;
  }
  if (!SHELL_checkSettingsAgainstData()) return false;
  GAME_selectTextLanguage();
  if (!SHELL_checkTextLanguage()) return false;

  SHELL_applySoakSettings(db);
  BOOT_loaderInitRequests(100);

  db.SetString(kDefaultTextLanguage.Key(), Language::Instance().GetCode());
  db.SetString("OPTIONS/TEXT_LANGUAGE", kDefaultTextLanguage.Get() != nullptr ? kDefaultTextLanguage.Get() : "eng");
  return true;
}
