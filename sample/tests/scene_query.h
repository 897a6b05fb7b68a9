// The generated match scene loaded as the game loads it (checked whole and bound in place through the
// render manager's binding table), with the scene's own existence query answered from the generated
// data: which file the scene would load for exactly these variables, and whether it is there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "sample/tests/sample_bytes.h"
#include "scene/graph/scene_loader.h"
#include "scene/match/render_manager.h"

namespace sample_tests {

// Only existence is asked here: nothing is loaded.
class SampleRootFiles : public SGSM::SceneFiles {
 public:
  explicit SampleRootFiles(std::filesystem::path root) : root_(std::move(root)) {}
  int32_t Load(const char*, const char*, int32_t, uint32_t, SGSM::SceneLoadCallback, void*) override { return 0; }
  int32_t LoadToBuffer(const char*, void*, uint32_t, int32_t, SGSM::SceneLoadCallback, void*) override { return 0; }
  uint32_t GetFileSize(const char* name) override {
    std::error_code error;
    const auto size = std::filesystem::file_size(root_ / name, error);
    return error ? 0u : static_cast<uint32_t>(size);
  }
  bool FileExists(const char* name) override { return std::filesystem::is_regular_file(root_ / name); }
  void Release(void*) override {}

 private:
  std::filesystem::path root_;
};

class LoadedMatchScene {
 public:
  explicit LoadedMatchScene(const std::filesystem::path& root) : files_(root) {
    image_ = bytesOf(root / "data/BEscene.cs");
    char error[256] = {};
    scene_ = SGSM_loadScene(image_.data(), static_cast<uint32_t>(image_.size()), RM_getSceneBinding, error, sizeof error);
    EXPECT_NE(scene_, nullptr) << error;
    SGSM_setSceneFiles(&files_);
  }
  ~LoadedMatchScene() {
    SGSM_setSceneFiles(nullptr);
    if (scene_) SGSM_purgeScene(scene_);
  }
  LoadedMatchScene(const LoadedMatchScene&) = delete;
  LoadedMatchScene& operator=(const LoadedMatchScene&) = delete;

  bool loaded() const { return scene_ != nullptr; }
  // The scene's answer for the file named by exactly these variables, in this order.
  bool exists(std::initializer_list<const void*> variables) {
    SGSM::VariableList list;
    for (const void* v : variables) list.Add(v);
    return scene_ && SGSM_sceneFileExists(scene_, list);
  }

 private:
  SampleRootFiles files_;
  std::vector<uint8_t> image_;
  SGSM::Scene* scene_ = nullptr;
};

}  // namespace sample_tests
