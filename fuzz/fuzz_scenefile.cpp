// Arbitrary bytes as a scene file: the whole-file check either refuses it or it binds in place, and a
// scene that binds builds every file name it can name (the existence query walks every part and texture
// file) without reading outside the file or its bound variables, and is purged again.
// fuzz-deps: scene_graph
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/graph/scene_loader.h"

namespace {

int32_t g_ints[64] = {7, -1, 0, 123456789, -2147483647, 99999, 3, 12};
float g_floats[64];

void callback(void*, void*) {}

SGSM::SceneBindingTarget resolve(int32_t index) {
  if (index >= 0 && index < 64) return {SGSM::kBindingVariable, &g_ints[index], nullptr};
  if (index >= 64 && index < 128) return {SGSM::kBindingVariable, &g_floats[index - 64], nullptr};
  if (index >= 128 && index < 136) return {SGSM::kBindingCallback, nullptr, callback};
  if (index >= 136 && index < 1943) return {SGSM::kBindingVariable, nullptr, nullptr};
  return {};
}

// Every file exists and none is ever loaded.
class NoFiles final : public SGSM::SceneFiles {
 public:
  int32_t Load(const char*, const char*, int32_t, uint32_t, SGSM::SceneLoadCallback, void*) override { return 0; }
  int32_t LoadToBuffer(const char*, void*, uint32_t, int32_t, SGSM::SceneLoadCallback, void*) override { return 0; }
  uint32_t GetFileSize(const char*) override { return 0; }
  bool FileExists(const char*) override { return false; }
  void Release(void*) override {}
};
NoFiles g_files;

}  // namespace

// The player render set-up's object hooks, which the scene's set-up reaches through the hook table.
void RMPlayer_initInstance(void*, void*) {}
void RMPlayer_setInstance(void*, void*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  bytes.shrink_to_fit();
  SGSM_setSceneFiles(&g_files);
  SGSM::Scene* scene = SGSM_loadScene(bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()), resolve);
  if (scene) {
    SGSM::VariableList list;
    SGSM_sceneFileExists(scene, list);
    list.Add(&g_ints[0]);
    SGSM_sceneFileExists(scene, list);
    SGSM_purgeScene(scene);
  }
  SGSM_setSceneFiles(nullptr);
  return 0;
}
