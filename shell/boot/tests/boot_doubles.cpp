// Doubles of what only the boot and the main loop call in the rest of the game (start-up, shutdown and
// the match entry and exit steps); the rest are the doubles shared with the input and task tests.
// They do nothing: the boot's tests script the front end and the match through MainLoopTasks.
#include "ai/defence/interface.h"
#include "audio/game/interface.h"
#include "competition/interface.h"
#include "match/ball/ball.h"
#include "match/core/engine.h"
#include "qvgl/core/interface.h"
#include "shell/input/tests/doubles/standins.h"

namespace {
uint32_t g_simrand = 1;
}  // namespace

void SGR_init() {}
void SGR_shutdown() {}
void RM_shutdown() {}
void RMCONFIG_init() {}
void SGSM_createSmallObjectPool() {}
void SGSM_destroySmallObjectPool() {}
void MATCHASSETS_init() {}
void RM_init() {}
bool SCREENSHOT_boot() { return false; }
void FONTS_init() {}
void FONTS_unbindAll() {}
void FONTS_setSlot(const char*, int, TEXT_FONT*) {}
void FONTS_releaseUnbound() {}
void FONTS_shutdown() {}
void MATCHASSETS_loadColourTable() {}
void RM_prepareMatch() {}
void RM_enterMatch() {}
void RM_resumeSceneRender() {}
void RM_loadScene() {}
void RM_leaveMatch() {}
void RMOD_setUpMatch() {}
void MATCHASSETS_setupTeams() {}
void MATCHASSETS_setupMatch() {}
namespace LoadingScreen {
void Start() {}
void Update() {}
void Stop() {}
}  // namespace LoadingScreen

void MATCHEVENT_registerEngineHandlers() {}
void AICMD_allocBuffer() {}
void AICMD_open() {}
void AICMD_freeBuffer() {}
void SIMRAND_seed(int32_t seed) { g_simrand = seed != 0 ? static_cast<uint32_t>(seed) : 1; }
int32_t SIMRAND_get() {
  g_simrand ^= g_simrand << 13;
  g_simrand ^= g_simrand >> 17;
  g_simrand ^= g_simrand << 5;
  return static_cast<int32_t>(g_simrand & 0xFFFF);
}
bool GK_loadSaveTable() { return true; }
void GAME_installFlowLinks() {}
// The commentary director's hooks into the match.
void AI_setAudioHook(AI_AUDIOHOOK) {}
void CONTROL_setVibrateHook(ControlVibrateHook) {}
void BALL_setCommentaryReference(const Vec3* (*)()) {}
void AiAUDIO_update() {}
const Vec3* AiAUDIO_kickorigin() { return nullptr; }

MatchCamera* CAMERA_get() { return nullptr; }
void CAMERA_freeData() {}
void CAMERA_initDebugOverride() {}
void REPLAY_reset() {}

namespace Audio {
void Init() {}
void InitDeferred() {}
void Shutdown() {}
void EnterMatch() {}
void LeaveMatch() {}
int StopMusic() { return 0; }
void LoadFrontEndSfx() {}
void UnloadFrontEndSfx() {}
void StartLoadingMusic() {}
void StopLoadingMusic() {}
void LoadMatchAudio(LoadProgress) {}
}  // namespace Audio
void AiAUDIO_setupmatch() {}

void GUI_Startup(bool) {}
void GUI_Shutdown() {}
void GUI_RefreshLanguageTexts() {}
void GuiInitializeQuedra(int) {}
int32_t TEAMLEAGUE_lookup(int32_t) { return -1; }
int32_t GetZoneFromTeamId(int32_t) { return 0; }
System::WSTRING GUI_ToUpperWide(const System::WSTRING& text) { return text; }
void TOURNAMENT_beforeMatch() {}
void TOURNAMENT_afterPass() {}
bool ProfileManager::IsUnlocked(int32_t, int32_t) { return false; }

void NetGame_Init() {}
void NetGame_Term() {}
void NetGame_Checkpoint() {}
