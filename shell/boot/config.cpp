#include "shell/boot/config.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/os/files.h"
#include "platform/core/sys.h"
#include "platform/input/input.h"
#include "shell/language/language.h"
#include "shell/boot/loader_link.h"
#include "ai/defence/interface.h"
#include "online/interface.h"
#include "scene/interface.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "shell/input/poller.h"
#include "foundation/system/allocator.h"
#include "foundation/system/fileio.h"
#include "shell/tasks/display.h"
#include "shell/tasks/input_adapter.h"
#include "foundation/tunables/mirelin.h"
#include "foundation/tunables/game_keys.h"
#include "foundation/tunables/sources.h"
#include "shell/language/modes.h"

// ---------------------------------------------------------------------------------------------------
// Tunable files and bound variables

namespace {

Mirelin& tunables() { return Mirelin::Instance(); }

// The attract mode's soak choices, the online play switch, the title build's language rules, the
// language forced by the user, and the patch level.
Tunable<int32_t> kAttractRandomTeams{"ATTRACT_USE_RANDOM_TEAMS"};
Tunable<int32_t> kAttractRandomStadium{"ATTRACT_USE_RANDOM_STADIUM"};
Tunable<int32_t> kEnableOnline{"ENABLE_ONLINE"};
Tunable<int32_t> kTitleMode{"TITLE_MODE"};
Tunable<const char*> kTextLanguageOverride{"TEXT_LANGUAGE_OVERRIDE"};
Tunable<int32_t> kPatchVersion{"PATCH_VERSION"};

bool createAsZero(const char* key) { return tunables().SetInt(key, 0) == 1; }

}  // namespace

void GAME_settleConfig(Mirelin& db) {
  TUNABLES_createDeclaredKeys(createAsZero);
  db.SetInt("QA_TOOLS_ENABLED", 0);
}

int32_t GAME_demoFlag() { return kDemoVar.Get(); }

bool GAME_loadConfig() {
  const TunableLoad load{nullptr, 0, nullptr, GAME_settleConfig};
  return LoadTunablePhase(tunables(), TunablePhase::kConfig, load);
}

int MIRELIN_setInt(const char* key, int32_t value) { return tunables().SetInt(key, value); }
int MIRELIN_setString(const char* key, const char* text) { return tunables().SetString(key, text); }
int32_t GAME_getPatchVersion() { return kPatchVersion.Get(); }

// ---------------------------------------------------------------------------------------------------
// Resident match data

// The camera's kick data has no reader: the kick-off camera plays the key track of the animation bank.
// The file is still taken when a data folder has one, so that a later reader finds it resident.
const GAME_RESIDENTFILE GAME_residentFiles[RESIDENT_FILES] = {
    {"ai.ebo", "Animation", 128},     {"skl.ebo", "Animation", 128},
    {"skin_skl.ebo", "Animation", 128}, {"camkick.dat", "PRES", 0, true},
    {"data/cmn/be/script.bin", "Animation", 0}, {"setplays.bin", "AI", 0},
    {"setplays.big", "AI", 0},
};

namespace {

struct Resident {
  void* buffer;
  uint32_t size;
};
Resident g_resident[RESIDENT_FILES];
bool g_residentQueued = false;
int32_t g_motionArchive = 0;

void onResidentLoaded(void* buffer, int32_t size, int32_t, void* userArg) {
  intptr_t index = reinterpret_cast<intptr_t>(userArg);
  if (index < 0 || index >= RESIDENT_FILES) return;
  if (buffer == nullptr || size <= 0 || static_cast<uint32_t>(size) > g_resident[index].size) {
    // The reader failed: the consumer sees no data rather than a buffer of undefined bytes.
    PRINT_alert("GAME_loadResidentData - %s could not be read\n", GAME_residentFiles[index].name);
    System::GlobalAllocator()->Free(g_resident[index].buffer);
    g_resident[index] = {nullptr, 0};
    return;
  }
  // A packed member's buffer has room for its unpacking; the data is what was loaded.
  g_resident[index].size = static_cast<uint32_t>(size);
}

}  // namespace

bool GAME_loadResidentData() {
  g_motionArchive = FILEIO_open("data\\cmn\\be\\motion.big", 0);
  if (g_motionArchive == 0) PRINT_alert("GAME_loadResidentData - no motion archive data/cmn/be/motion.big\n");
  // A save table the keepers cannot read would have them search outside it: the start stops.
  if (!GK_loadSaveTable()) return false;
  for (int i = 0; i < RESIDENT_FILES; ++i) {
    const GAME_RESIDENTFILE& file = GAME_residentFiles[i];
    g_resident[i] = {nullptr, 0};
    uint32_t size = BOOT_loaderFileSize(file.name);
    if (size == 0) {
      // Consumers accept a null buffer, but a data folder without one of the files they read is broken.
      if (!file.optional) PRINT_alert("GAME_loadResidentData - %s is missing or empty\n", file.name);
      continue;
    }
    void* buffer = System::AllocTagged(file.tag, file.name, size, 0, file.align, 0);
    if (buffer == nullptr) {
      PRINT_alert("GAME_loadResidentData - no memory for %s (%u bytes)\n", file.name, size);
      continue;
    }
    g_resident[i] = {buffer, size};
    if (!BOOT_loaderLoadToBuffer(file.name, buffer, size, 10, onResidentLoaded,
                                 reinterpret_cast<void*>(static_cast<intptr_t>(i)))) {
      PRINT_alert("GAME_loadResidentData - %s could not be queued\n", file.name);
      System::GlobalAllocator()->Free(buffer);
      g_resident[i] = {nullptr, 0};
    }
  }
  g_residentQueued = true;
  return true;
}

void GAME_finishResidentLoads() {
  if (!g_residentQueued) return;
  constexpr uint32_t kScratch = 131072;
  System::ZevoAllocator* allocator = System::GlobalAllocator();
  void* scratch = allocator != nullptr ? allocator->Alloc("GAME::resident read cache", kScratch, 256) : nullptr;
  BOOT_loaderRunResidentBatch(scratch, scratch != nullptr ? kScratch : 0);
  if (allocator != nullptr) allocator->Free(scratch);
  g_residentQueued = false;
}

void GAME_releaseResidentData() {
  for (Resident& r : g_resident) {
    if (r.buffer != nullptr) System::GlobalAllocator()->Free(r.buffer);
    r = {nullptr, 0};
  }
  g_residentQueued = false;
  if (g_motionArchive != 0) FILEIO_close(g_motionArchive);
  g_motionArchive = 0;
  DB::CloseAll();
}

void* GAME_residentBuffer(int index) { return index >= 0 && index < RESIDENT_FILES ? g_resident[index].buffer : nullptr; }
uint32_t GAME_residentSize(int index) { return index >= 0 && index < RESIDENT_FILES ? g_resident[index].size : 0; }
bool GAME_residentLoadsQueued() { return g_residentQueued; }
int32_t GAME_motionArchive() { return g_motionArchive; }

// ---------------------------------------------------------------------------------------------------
// The match's animation list, read while the front end winds down

namespace {
FILEIO_LOAD g_animListLoad;
bool g_animListStarted = false;
bool g_animListTried = false;  // this match's attempt was made (and reported when it failed)
void* g_animList = nullptr;
uint32_t g_animListSize = 0;
}  // namespace

bool BE_preloadAnimList() {
  if (g_animListStarted || g_animList != nullptr) return true;
  if (g_animListTried) return false;
  g_animListTried = true;
  g_animListSize = 0;
  g_animListStarted = FILEIO_loadStart(&g_animListLoad, "Animation::animlist", "data\\cmn\\be\\animlist.bin", 0,
                                       &g_animListSize, nullptr, 0, false, 0, 0);
  if (!g_animListStarted) PRINT_alert("BE_preloadAnimList - no animation list data/cmn/be/animlist.bin\n");
  return g_animListStarted;
}

void* BE_finishAnimList(uint32_t* size) {
  if (g_animListStarted) {
    g_animList = FILEIO_loadFinish(&g_animListLoad);
    g_animListStarted = false;
    if (g_animList == nullptr) g_animListSize = 0;
  }
  if (size != nullptr) *size = g_animListSize;
  return g_animList;
}

void BE_releaseAnimList() {
  BE_finishAnimList(nullptr);
  if (g_animList != nullptr) FILEIO_free(g_animList);
  g_animList = nullptr;
  g_animListSize = 0;
  g_animListTried = false;
}

// ---------------------------------------------------------------------------------------------------
// Per-run systems

void GAME_focusCallback(int, int) {}

namespace {

ControllerConfigFile* g_controllerConfig = nullptr;
DevicePoller* g_poller = nullptr;
NetInputConsumer* g_consumer = nullptr;

struct FileTime {
  int64_t seconds;
  int64_t nanoseconds;
};

bool modifiedTime(const char* path, FileTime* out) {
  host::FileStatus st;
  if (!host::file_status(path, &st) || !st.regular) return false;
  *out = {st.modified, st.modifiedNs};
  return true;
}

bool older(const FileTime& a, const FileTime& b) {
  return a.seconds < b.seconds || (a.seconds == b.seconds && a.nanoseconds < b.nanoseconds);
}

// Whole-file copy through a temporary file renamed over the target, so that a failed copy never
// leaves half a file where the controller settings are read. The temporary file is made afresh and
// exclusively: whatever is in its place (a left-over copy, a link to somewhere else) is removed first.
bool copyFile(const char* from, const char* to) {
  char temp[SHELL_PATHSIZE + 8];
  int n = std::snprintf(temp, sizeof temp, "%s.tmp", to);
  if (n < 0 || static_cast<size_t>(n) >= sizeof temp) return false;
  const int in = host::file_open(from, host::OPEN_READ);
  if (in < 0) return false;
  host::file_delete(temp);
  const int out = host::file_open(temp, host::OPEN_WRITE | host::OPEN_CREATE | host::OPEN_EXCLUSIVE);
  if (out < 0) {
    host::file_close(in);
    return false;
  }
  char block[8192];
  bool ok = true;
  uint64_t at = 0;
  for (;;) {
    const int64_t got = host::file_pread(in, block, sizeof block, at);
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (host::file_pwrite(out, block, static_cast<size_t>(got), at) != got) {
      ok = false;
      break;
    }
    at += static_cast<uint64_t>(got);
  }
  host::file_close(in);
  if (!host::file_close(out)) ok = false;
  if (ok) ok = host::file_rename(temp, to);
  if (!ok) host::file_delete(temp);
  return ok;
}

}  // namespace

bool GAME_refreshControllerData(const char* installed, const char* copy) {
  if (installed == nullptr || copy == nullptr) return false;
  // A link in place of the user's copy would have its target changed: it is left alone.
  if (host::path_is_link(copy)) {
    PRINT_alert("GAME_refreshControllerData - %s is a link, not a file: it is not replaced\n", copy);
    return false;
  }
  FileTime source, target;
  if (!modifiedTime(installed, &source)) return false;
  if (modifiedTime(copy, &target)) {
    // A read-only copy could not be replaced; the user's copy stays writable.
    host::file_make_writable(copy);
    if (!older(target, source)) return true;
  }
  return copyFile(installed, copy);
}

void GAME_initSystems() {
  Mirelin& db = tunables();
  if (kSuperSoak.Get() != 0) {
    db.SetInt("ATTRACT_DELAY_SEC", 10);
    if (!kAttractRandomTeams.Exists()) db.SetInt(kAttractRandomTeams.Key(), 1);
    if (!kAttractRandomStadium.Exists()) db.SetInt(kAttractRandomStadium.Key(), 1);
  }
  if (kEnableOnline.Get() != 0) NetGame_Init();
  SHELL_addFocusCallback(GAME_focusCallback);
  SHELL_setLocaleKits();

  FONTS_unbindAll();
  for (int slot = 0; slot <= 8; ++slot) FONTS_setSlot(nullptr, slot);
  FONTS_releaseUnbound();

  // Controller data: the installed file is copied into "<save folder>/user" when the copy is missing
  // or older. A copy that cannot be made (a full disk, no folder) is reported, and the installed file
  // is read in its place when no earlier copy exists. With "DO_NOT_CREATE_SAVE_FOLDER" nothing is made
  // there: a copy already there is read, else the installed file itself.
  const char* save = SHELL_getSaveFolder();
  const bool createNothing = kDoNotCreateSaveFolder.Get() != 0;
  char copy[SHELL_PATHSIZE] = {};
  char installed[SHELL_PATHSIZE] = {};
  const bool haveInstalled = SHELL_findDataFile(installed, sizeof installed, "data/input/devdata.dat");
  if (save[0] != '\0') {
    char folder[SHELL_PATHSIZE];
    int n = std::snprintf(folder, sizeof folder, "%s/user", save);
    int m = std::snprintf(copy, sizeof copy, "%s/user/devdata.dat", save);
    if (n > 0 && static_cast<size_t>(n) < sizeof folder && m > 0 && static_cast<size_t>(m) < sizeof copy) {
      if (!createNothing) {
        SHELL_createDirectories(folder);
        if (haveInstalled && !GAME_refreshControllerData(installed, copy))
          PRINT_alert("GAME_initSystems - the controller data could not be copied to %s\n", copy);
      }
    } else {
      copy[0] = '\0';
    }
  }
  if ((copy[0] == '\0' || !FILEIO_exists(copy)) && haveInstalled)
    std::snprintf(copy, sizeof copy, "%s", installed);

  // The input devices, the controller configuration (the pads keep their built-in mapping without
  // one), the device poller and the input consumer, and the task loop's view of the input system.
  INPUT_init();
  if (g_controllerConfig == nullptr && copy[0] != '\0' && FILEIO_exists(copy)) {
    g_controllerConfig = ControllerConfigFile::Load(copy);
  }
  static InputSystem inputSystem;
  static InputSystemTaskInput taskInput(&inputSystem);
  if (g_poller == nullptr) g_poller = new DevicePoller(g_controllerConfig);
  if (g_consumer == nullptr) g_consumer = new NetInputConsumer();
  INPUTSYSTEM_set(&inputSystem);
  inputSystem.Init(g_poller, g_consumer);
  TASKS_setInput(&taskInput);

  db.LoadFile("gui.ini", nullptr);

  // "data/cl.bin": a change-list number as decimal text in its first 256 bytes.
  char text[257];
  uint32_t size = FILEIO_exists("data/cl.bin") ? FILEIO_loadInto("data/cl.bin", text, 256) : 0;
  if (size > 0) {
    int32_t number = 0;
    if (GAME_parseChangeList(text, size < 256 ? size : 256, &number))
      db.SetInt("CHANGELIST_NUMBER", number);
    else
      PRINT_alert("GAME_initSystems - data/cl.bin holds no change-list number\n");
  }
}


void GAME_shutdownInput() {
  TASKS_setInput(nullptr);
  INPUTSYSTEM_set(nullptr);
  delete g_poller;
  g_poller = nullptr;
  delete g_consumer;
  g_consumer = nullptr;
  delete g_controllerConfig;
  g_controllerConfig = nullptr;
  INPUT_shutdown();
}

// ---------------------------------------------------------------------------------------------------
// Language

namespace {

struct LanguageRow {
  uint32_t primary;
  int32_t sub;  // -1: any
  const char* code;
};

constexpr LanguageRow kLanguages[] = {
    {9, -1, "eng"},  {12, -1, "fre"}, {7, -1, "ger"},  {16, -1, "ita"}, {10, -1, "spa"},
    {29, -1, "swe"}, {19, -1, "dut"}, {22, 2, "por"},  {22, 1, "brp"},  {8, -1, "grk"},
    {13, -1, "heb"}, {17, -1, "jpn"}, {18, -1, "kor"}, {21, -1, "pol"}, {14, -1, "hun"},
};

}  // namespace

const char* SHELL_languageCodeFor(uint32_t languageId, bool titleMode) {
  uint32_t primary = languageId & 0x3FF;
  int32_t sub = static_cast<int32_t>((languageId >> 10) & 0x3F);
  for (const LanguageRow& row : kLanguages) {
    if (row.primary != primary || (row.sub >= 0 && row.sub != sub)) continue;
    if (titleMode && row.primary == 10) return "mex";
    return row.code;
  }
  return "eng";
}

uint32_t SHELL_languageIdFromLocale(const char* locale) {
  if (locale == nullptr || std::strlen(locale) < 2) return 9;
  struct Map {
    const char* language;
    uint32_t primary;
  };
  static const Map kMap[] = {{"en", 9},  {"fr", 12}, {"de", 7},  {"it", 16}, {"es", 10}, {"sv", 29},
                             {"nl", 19}, {"pt", 22}, {"el", 8},  {"he", 13}, {"ja", 17}, {"ko", 18},
                             {"pl", 21}, {"hu", 14}};
  uint32_t primary = 0;
  for (const Map& m : kMap) {
    if (locale[0] == m.language[0] && locale[1] == m.language[1] && (locale[2] == '\0' || locale[2] == '_' ||
                                                                     locale[2] == '.' || locale[2] == '@')) {
      primary = m.primary;
      break;
    }
  }
  if (primary == 0) return 0;
  // Sub-languages as the system numbers them: Portuguese 1 Brazil, 2 Portugal; Spanish 2 Mexico; else 1.
  uint32_t sub = 1;
  const char* region = locale[2] == '_' ? locale + 3 : nullptr;
  if (region != nullptr && std::strlen(region) >= 2) {
    if (primary == 22) sub = (region[0] == 'B' && region[1] == 'R') ? 1 : (region[0] == 'P' && region[1] == 'T') ? 2 : 3;
    if (primary == 10 && region[0] == 'M' && region[1] == 'X') sub = 2;
  } else if (primary == 22) {
    sub = 2;
  }
  return primary | (sub << 10);
}

uint32_t SHELL_systemLanguageId() {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') {
      if (std::strcmp(value, "C") == 0 || std::strncmp(value, "C.", 2) == 0 || std::strcmp(value, "POSIX") == 0)
        return 9;
      return SHELL_languageIdFromLocale(value);
    }
  }
  return 9;
}

const char* SHELL_getSystemLanguageCode() {
  return SHELL_languageCodeFor(SHELL_systemLanguageId(), kTitleMode.Get() == 1);
}

const char* GAME_textLanguageOverride() { return kTextLanguageOverride.Get(); }

void GAME_selectTextLanguage() {
  Language& language = Language::Instance();
  const char* override = kTextLanguageOverride.Get();
  if (override != nullptr) {
    language.Set(override);
    return;
  }
  const char* code = SHELL_getSystemLanguageCode();
  if (!language.IsAvailable(code)) {
    if (language.GetAvailableCount() == 0) return;
    language.Set(language.GetFirstAvailable());
    return;
  }
  language.Set(code);
}

// ---------------------------------------------------------------------------------------------------
// Front-end font slots. The UI runtime's font engine is not built yet: the faces are loaded and kept
// so that their presence is checked at front-end entry; registering them is the front end's.

namespace {
int32_t g_fontSlots[2] = {-1, -1};
void* g_fontBuffers[2] = {nullptr, nullptr};
}  // namespace

void FE_loadFontSlots() {
  static const char* const kFaces[2] = {"data/gui/qv05_bod.ttf", "data/gui/qv05_tit.ttf"};
  for (int i = 0; i < 2; ++i) {
    if (g_fontSlots[i] >= 0) continue;
    uint32_t size = 0;
    void* face = FILEIO_exists(kFaces[i]) ? FILEIO_loadEx("GUI", kFaces[i], 0, &size, false, 0, 0) : nullptr;
    if (face == nullptr) continue;
    g_fontBuffers[i] = face;
    g_fontSlots[i] = i;
  }
}

void FE_freeFontSlots() {
  for (int i = 0; i < 2; ++i) {
    if (g_fontSlots[i] < 0) continue;
    FILEIO_free(g_fontBuffers[i]);
    g_fontBuffers[i] = nullptr;
    g_fontSlots[i] = -1;
  }
}

int32_t FE_fontSlot(int index) { return index >= 0 && index < 2 ? g_fontSlots[index] : -1; }
