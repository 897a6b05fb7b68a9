/*
 * Keeps the runtime's global state and drives it from start to shutdown. Each VytUpdate plays back
 * input, advances the level-0 movie or, without one, only processes loads; then it drains the
 * deferred releases and collects garbage if asked. The advance loop calls whichever frame hooks
 * are set, one round in fixed order per frame period. Levels sit in a doubly linked list sorted by
 * number, and the list holds a reference to each until shutdown.
 */
#include "vyt/runtime.h"

#include <cstring>
#include <new>

#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/input_queue.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/string_pool.h"
#include "vyt/value.h"

namespace {

constexpr uint32_t kTransformBlockBytes = 16384;
constexpr uint32_t kTransformEntries = kTransformBlockBytes / sizeof(VytRenderTransform);

VytUserFunctions g_host{};
const VytUserFunctions* g_active = nullptr;  // the table while running
VytInitParams g_params{};
bool g_running = false;
bool g_shuttingDown = false;
uint32_t g_clock = 0;
int g_scriptVersion = 0;
bool g_gcRequested = false;
bool g_firstFrameValueArmed = false;
bool g_recording = false;
bool g_playback = false;
VytFrameHooks g_hooks{};
VytCIH* g_levels = nullptr;
VytValueVector g_unloadList;
VytRenderTransform* g_transforms = nullptr;
int g_transformTop = -1;

// Fills the freeSized slot when the host leaves it empty, dropping the size and passing the block
// to the host's plain free.
void hostFreeViaFree(void* block, uint32_t) {
  if (g_host.free) g_host.free(block);
}

// Tests only the head of the sorted list, and checks every pointer down to the image so that
// callers can follow the same chain unchecked.
VytCIH* levelZeroMovie() {
  VytCIH* root = g_levels;
  if (!root || root->Level() != 0 || root->getVtblIndex() != kVytCIHMovie || !root->getIsDefined() ||
      !root->instance || !root->instance->movie || !root->instance->movie->image)
    return nullptr;
  return root;
}

// Each holder is unlinked before it is torn down, so the list never leads to one that is being
// emptied or released.
void releaseLevels() {
  while (VytCIH* level = g_levels) {
    g_levels = level->next;
    if (g_levels) g_levels->prev = nullptr;
    level->prev = level->next = nullptr;
    VytMovieLoader::DropTarget(level);
    level->Empty();
    level->setGCRoot(0);
    level->Release();
  }
}

}  // namespace

VytUserFunctions& VytHostCallbacks() { return g_host; }
const VytUserFunctions* VytGetUserFunctions() { return g_active; }
bool VytIsRunning() { return g_running; }
const VytInitParams& VytParams() { return g_params; }

bool VytInitialise(const VytInitParams* params) {
  if (g_running) return true;
  g_params = params ? *params : VytInitParams();
  if (!g_host.freeSized) g_host.freeSized = hostFreeViaFree;
  g_active = &g_host;
  QVStringC::MemInitialize(&g_host);
  bool ok = VytValuesInitialise(&g_host, static_cast<uint32_t>(g_params.releaseAtEndSize > 0 ? g_params.releaseAtEndSize : 0));
  ok = VytInitStringPool(static_cast<uint32_t>(g_params.internBuckets > 0 ? g_params.internBuckets : 1)) && ok;
  if (g_params.unloadListSize > 0) ok = g_unloadList.Init(static_cast<uint32_t>(g_params.unloadListSize)) && ok;
  VytLoaderInitialise();
  g_transforms = static_cast<VytRenderTransform*>(VytAlloc(kTransformBlockBytes));
  ok = ok && g_transforms;
  g_transformTop = -1;
  // VytShutdown returns at once unless this flag is set, so it must be up before the failure path
  // below can undo a partial start.
  g_running = true;
  ok = ok && VytInputInitialise(g_params);
  ok = ok && VytInterpreterInitialise();
  g_clock = 0;
  g_scriptVersion = 0;
  g_gcRequested = g_recording = g_playback = g_firstFrameValueArmed = false;
  g_running = true;
  if (!ok) {
    VytShutdown();
    return false;
  }
  return true;
}

void VytShutdown() {
  if (!g_running) return;
  // While this is set VytGetLevel answers none, so nothing called during the teardown can link a
  // new level behind releaseLevels.
  g_shuttingDown = true;
  if (g_transforms) VytFree(g_transforms, kTransformBlockBytes);
  g_transforms = nullptr;
  g_transformTop = -1;
  VytDisplayStopping();
  releaseLevels();
  VytDisplayShutdown();
  g_unloadList.Destroy();
  VytInputShutdown();
  VytInterpreterShutdown();
  VytLoaderShutdown();
  VytDrainReleaseAtEnd();
  VytFreeStringPool();
  VytValuesShutdown();
  QVStringC::MemUninitialize();
  g_active = nullptr;
  g_running = false;
  g_shuttingDown = false;
}

void VytLoadMovie(const char* movieName, const char* targetPath) {
  if (!g_running) return;
  // Armed before the load starts, so a value reported while it is still running already reaches
  // the host.
  g_firstFrameValueArmed = true;
  VytMovieLoader::LoadIntoTarget(movieName ? movieName : "", targetPath ? targetPath : "");
}

bool VytAdvance(uint32_t elapsed) {
  VytCIH* root = levelZeroMovie();
  if (!root) return false;
  uint32_t period = root->instance->movie->image->Record(vytimg::kRecFramePeriod);
  uint32_t t = elapsed + root->instance->remainder;
  // If t is 0 as well, the period becomes 1 and the loop runs no frame.
  if (period == 0) {
    // A movie without a frame period would never let the loop end: it runs one frame per call.
    period = t ? t : 1;
  }
  bool ran = false;
  // With a period of 40, a remainder of 10 and 100 elapsed, t starts at 110: two frames run and 30
  // is carried to the next call.
  while (t >= period) {
    if (g_hooks.advanceTimers) g_hooks.advanceTimers(period);
    if (g_hooks.updateDisplay) g_hooks.updateDisplay();
    if (g_hooks.runActions) g_hooks.runActions();
    if (g_hooks.postActions) g_hooks.postActions();
    VytMovieLoader::ProcessLoads();
    g_clock += period;
    ran = true;
    // The hooks and loads may have removed or replaced the level-0 movie, so the old pointer can't
    // be trusted for storing the remainder.
    root = levelZeroMovie();
    if (!root) return true;
    t -= period;
    // VytUpdate writes one frame mark per VytAdvance call, so a recording runs at most one frame
    // in each; the time left over stays in the remainder.
    if (g_recording) break;
  }
  root->instance->remainder = t;
  return ran;
}

void VytUpdate(uint32_t elapsed) {
  if (!g_running) return;
  VytMovieData* held[96];
  // These references are given back last, after the drain and the collection, so the movies
  // concerned can't go away in the middle of an update.
  int n = VytLoadQueue::CopyRefs(held, 96);
  if (g_playback) {
    VytPlaybackInput();
  } else if (levelZeroMovie()) {
    if (VytAdvance(elapsed)) VytRecordFrameMark();
  } else {
    VytMovieLoader::ProcessLoads();
    VytInputClear();
  }
  VytDrainReleaseAtEnd();
  if (g_gcRequested) {
    if (g_hooks.collectGarbage) g_hooks.collectGarbage();
    g_gcRequested = false;
  }
  for (int i = n - 1; i >= 0; --i) held[i]->Release();
}

void VytRender() {
  if (!g_running) return;
  // The pushed identity entry is the base for the render hook. When the stack is full nothing is
  // drawn, and the pop is skipped too, which keeps the two paired.
  if (!VytPushRenderTransform()) return;
  if (g_hooks.render) g_hooks.render();
  VytPopRenderTransform();
}

void VytReportFirstFrameValue(uint32_t value) {
  if (!g_running || !g_firstFrameValueArmed) return;
  // Disarmed before the host is called, so a report made from inside the callback is not passed on
  // a second time.
  g_firstFrameValueArmed = false;
  if (g_host.firstFrameValue) g_host.firstFrameValue(value);
}

void VytRequestGarbageCollect() { g_gcRequested = true; }
bool VytGarbageCollectRequested() { return g_gcRequested; }

void VytGetMovieSize(int32_t* width, int32_t* height) {
  VytCIH* root = levelZeroMovie();
  int32_t w = 0, h = 0;
  if (root) {
    w = static_cast<int32_t>(root->instance->movie->image->Record(vytimg::kRecStageWidth));
    h = static_cast<int32_t>(root->instance->movie->image->Record(vytimg::kRecStageHeight));
  }
  if (width) *width = w;
  if (height) *height = h;
}

void VytSetScriptVersion(int version) { g_scriptVersion = version; }
int VytGetScriptVersion() { return g_scriptVersion ? g_scriptVersion : 6; }
uint32_t VytGetClock() { return g_clock; }
void VytSetRecording(bool on) { g_recording = on; }
bool VytIsRecording() { return g_recording; }
void VytSetPlayback(bool on) { g_playback = on; }
bool VytIsPlayback() { return g_playback; }

VytCIH* VytFirstLevel() { return g_levels; }
bool VytLevelZeroHasMovie() { return levelZeroMovie() != nullptr; }

// The walk stops at the first higher level, with `before` on the last lower one. Asking for 3
// among 0, 2 and 5 stops at 5 and links the new holder between 2 and 5.
VytCIH* VytGetLevel(int32_t n) {
  if (!g_running || g_shuttingDown) return nullptr;
  VytCIH* before = nullptr;
  for (VytCIH* h = g_levels; h; h = h->next) {
    if (h->Level() == n) return h;
    if (h->Level() > n) break;
    before = h;
  }
  VytCIH* level = VytNewHolder(kVytCIHEmptyLevel, nullptr);
  if (!level) return nullptr;
  level->AddRef();  // the level list's reference
  level->SetLevel(n);
  level->prev = before;
  level->next = before ? before->next : g_levels;
  if (level->next) level->next->prev = level;
  if (before)
    before->next = level;
  else
    g_levels = level;
  return level;
}

void VytSetFrameHooks(const VytFrameHooks& hooks) { g_hooks = hooks; }
const VytFrameHooks& VytGetFrameHooks() { return g_hooks; }

VytRenderTransform* VytPushRenderTransform() {
  // An entry is 24 floats, 96 bytes, so the 16384-byte block holds 170 and the push fails once the
  // top index is 169.
  if (!g_transforms || g_transformTop + 1 >= static_cast<int>(kTransformEntries)) return nullptr;
  VytRenderTransform* t = &g_transforms[++g_transformTop];
  std::memset(t, 0, sizeof *t);
  for (int i = 0; i < 4; ++i) {
    // Steps of 5 land on elements 0, 5, 10 and 15, the diagonal of the 4x4 matrix.
    t->matrix[i * 5] = 1.0f;
    t->multiply[i] = 1.0f;
  }
  return t;
}

void VytPopRenderTransform() {
  if (g_transformTop >= 0) --g_transformTop;
}

VytRenderTransform* VytTopRenderTransform() {
  return g_transforms && g_transformTop >= 0 ? &g_transforms[g_transformTop] : nullptr;
}
