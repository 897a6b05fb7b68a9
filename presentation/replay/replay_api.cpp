/*
 * Owns the single replay manager and its highlight store, and forwards the flat calls to them. The
 * manager pointer doubles as the on-flag: a null pointer makes the forwarding calls answer their
 * neutral value. The store is built on the manager and refers to it, so REPLAY_create makes the
 * manager first and REPLAY_destroy drops it last.
 */
#include <memory>

#include "presentation/replay/replay.h"
#include "presentation/replay/highlight_store.h"
#include "presentation/replay/replay_host.h"
#include "presentation/replay/replay_manager.h"

namespace {
std::unique_ptr<ReplayManager> g_replayManager;
std::unique_ptr<HighlightStore> g_highlights;
}  // namespace

// An existing pair is torn down first, so calling this again starts afresh. When the manager is
// not valid, neither the store nor the handlers are set up.
void REPLAY_create(int32_t bufferSize, int32_t) {
  REPLAY_destroy();
  g_replayManager.reset(new ReplayManager(bufferSize));
  if (!g_replayManager->Valid()) {
    g_replayManager.reset();
    return;
  }
  // The size is chosen after the manager exists, so it is measured on the heap the manager has
  // left. A size of 0 still gives a store object, one that refuses clips.
  g_highlights.reset(new HighlightStore(g_replayManager.get(), HighlightStore::ChooseSize()));
  REPLAY_host().RegisterHandlers();
}
void REPLAY_destroy() {
  // An id of -1 stops the playback whoever started it, and this has to happen while the manager
  // still exists.
  if (g_replayManager && g_replayManager->IsPlaying()) g_replayManager->Stop(-1);
  // The store holds a raw pointer to the manager, so it goes first.
  g_highlights.reset();
  g_replayManager.reset();
}
bool REPLAY_isOn() { return g_replayManager != nullptr; }
ReplayManager* REPLAY_manager() { return g_replayManager.get(); }

void REPLAY_reset() {
  if (g_replayManager) g_replayManager->Reset();
}
void REPLAY_tick() {
  if (g_replayManager) g_replayManager->Tick();
  // Runs after Tick so that the check sees the tick just handled; it is called even while replays
  // are off.
  REPLAY_seekCheckAfterTick();
}
void REPLAY_setHold(bool on) {
  if (g_replayManager) g_replayManager->SetHold(on);
}
void REPLAY_markDiscontinuity() {
  if (g_replayManager) g_replayManager->MarkDiscontinuity();
}
void REPLAY_markCut() {
  if (g_replayManager) g_replayManager->MarkCut();
}
bool REPLAY_isRecording() { return g_replayManager && g_replayManager->IsRecording(); }
int32_t REPLAY_getLastRecordedTick() { return g_replayManager ? g_replayManager->LastRecordedTick() : 0; }
int32_t REPLAY_getFrameCount() { return g_replayManager ? g_replayManager->FrameCount() : 0; }
int32_t REPLAY_play(int32_t id) { return g_replayManager ? g_replayManager->Play(id) : 0; }
// While replays are off this answers 0, not the -1 that means nothing keeps playing.
int32_t REPLAY_stop(int32_t id) { return g_replayManager ? g_replayManager->Stop(id) : 0; }
bool REPLAY_isPlaying() { return g_replayManager && g_replayManager->IsPlaying(); }
float REPLAY_getStartTime() { return g_replayManager ? g_replayManager->Position() : 0.0f; }
bool REPLAY_seek(float time) { return g_replayManager && g_replayManager->Seek(time); }
bool REPLAY_seekRelative(float delta) { return g_replayManager && g_replayManager->SeekRelative(delta); }
bool REPLAY_stepBy(float frames) { return g_replayManager && g_replayManager->StepBy(frames); }
const ReplaySample* REPLAY_sample() { return g_replayManager ? &g_replayManager->Sample() : nullptr; }
int32_t REPLAY_getSavedSize() { return g_replayManager ? g_replayManager->SavedStateSize() : 0; }
void REPLAY_saveState(uint8_t* destination) {
  if (g_replayManager) g_replayManager->SaveState(destination);
}
bool REPLAY_loadState(const uint8_t* source, int32_t size, const char** error) {
  if (!g_replayManager) {
    if (error) *error = "replays are off";
    return false;
  }
  return g_replayManager->LoadState(source, size, error);
}

// Supplies the current match tick, which the store uses to recognise clips of the same moment.
bool REPLAY_storeHighlight(int32_t frames, int32_t importance, int32_t filter) {
  return g_highlights && g_highlights->Store(REPLAY_host().MatchTick(), frames, importance, filter);
}
void REPLAY_clearHighlights() {
  if (g_highlights) g_highlights->Clear();
}
int32_t REPLAY_getNumHighlights() { return g_highlights ? g_highlights->Count() : 0; }
// The pointer leads into the store's own array, so storing or removing a clip can put another
// record behind it. Copy what must last longer.
const HighlightRecord* REPLAY_getHighlight(int32_t index) { return g_highlights ? g_highlights->Get(index) : nullptr; }
void REPLAY_nextHighlight() {
  if (g_highlights) g_highlights->Next();
}
void REPLAY_rewindHighlights() {
  if (g_highlights) g_highlights->Rewind();
}
int32_t REPLAY_playHighlight(int32_t id) { return g_highlights ? g_highlights->Play(id) : 0; }
// The count is checked too, so this turns false once the clips are cleared, even if the manager
// still reports a highlight.
bool REPLAY_isHighlightPlaying() {
  return g_replayManager && g_highlights && g_replayManager->HighlightPlaying() && g_highlights->Count() > 0;
}
void REPLAY_removePlayerFromHighlights(int32_t side, int32_t player) {
  if (g_highlights) g_highlights->RemovePlayer(side, player);
}
