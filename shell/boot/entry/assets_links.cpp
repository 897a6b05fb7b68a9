// The game's links of the match assets: the camera's view and situation, the replay's sample, and the
// cut-scene player's state, read by the per-frame update of the match render data.
#include <cstring>

#include "presentation/interface.h"
#include "presentation/replay/replay_manager.h"
#include "scene/match/assets_links.h"

namespace {

bool cameraView(float view[12]) {
  const float* v = CAMERA_getView();
  if (v == nullptr) return false;
  std::memcpy(view, v, 12 * sizeof(float));
  return true;
}

bool replaySample(MatchAssetsSample* out) {
  const ReplaySample* s = REPLAY_sample();
  if (s == nullptr) return false;
  std::memcpy(out->homePositions, s->homePositions, sizeof out->homePositions);
  std::memcpy(out->awayPositions, s->awayPositions, sizeof out->awayPositions);
  std::memcpy(out->refereePosition, s->refereePosition, sizeof out->refereePosition);
  std::memcpy(out->ballPosition, s->ballPosition, sizeof out->ballPosition);
  std::memcpy(out->ballRotation, s->ballRotation, sizeof out->ballRotation);
  std::memcpy(out->cameraView, s->cameraView, sizeof out->cameraView);
  return true;
}

}  // namespace

void GAME_installAssetsLinks() {
  MatchAssetsLinks links;
  links.cameraView = cameraView;
  links.cameraSituation = [] { return static_cast<int32_t>(CAMERA_getSituation()); };
  links.replayPlaying = REPLAY_isPlaying;
  links.replaySample = replaySample;
  links.cutScenePlaying = NIS_isPlaying;
  links.cutSceneSituation = NIS_getSituation;
  links.cutSceneRestored = NIS_isMatchRestored;
  links.stopCutScene = NIS_stop;
  MATCHASSETS_setLinks(&links);
}
