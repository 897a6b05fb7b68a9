// Shared set-up of the kit decal, number and face tests: a texture pool, a scene instance per person
// (the player render set-up's table, doubled here), pages made by hand, the scene's files in memory and
// the tunables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "match/tests/match_fixture.h"
#include "platform/shape/shape.h"
#include "scene/core/immediate.h"
#include "scene/core/sgr.h"
#include "scene/graph/models.h"
#include "scene/graph/scene_loader.h"
#include "scene/graph/tests/scene_files_double.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/render_data.h"
#include "scene/players/player_state.h"
#include "testkit/shape_writer.h"

namespace peopletest {

// The persons' instances are the render set-up's own table: the tests dress them there.
inline SGSM::ModelInstance*& Instance(int32_t record) { return g_rmPlayer.people[record].instance; }

// A 32-bit shape of w x h in one colour, at (x, y) (its position word).
inline std::vector<uint8_t> Shape32(int w, int h, uint32_t colour, int x = 0, int y = 0) {
  std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &colour, 4);
  return testkit::ShapeBuilder(125, w, h)
      .pixels(pixels)
      .flags(static_cast<uint32_t>(x & 0xFFF) | static_cast<uint32_t>(y & 0xFFF) << 16)
      .build();
}

inline std::vector<uint8_t> File(const std::string& name, std::vector<uint8_t> shape) {
  return testkit::ShapeFileWriter().add(name, std::move(shape)).build();
}

class PeopleTest : public testing::Test {
 protected:
  void SetUp() override {
    SGR_clearDebugText();
    SGSM_setHalfSizeTextures(false);
    SGSM_set32BitConversion(false);
    SGSM_setConversionFlag(SGR_CONVERT_DXT1, false);
    SGR_deleteAllObjects();
    SGSM_createTexturePoolOfSize(4 << 20);
    SGSM_setSceneFiles(&files);
    std::memset(&g_matchRenderData, 0, sizeof g_matchRenderData);
    for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) {
      PlayerLook& look = g_matchRenderData.looks[r];
      look.side = r < 11 ? 0 : r < 22 ? 1 : 2;
      look.index = r < 22 ? r % 11 : 0;
      look.kitIndex = r == 22 ? KIT_OFFICIALS : r < 11 ? KIT_HOME : KIT_AWAY;
      Instance(r) = nullptr;
    }
  }
  void TearDown() override {
    for (int32_t r = 0; r < MATCHRENDER_ACTIVE; ++r) Instance(r) = nullptr;
    SGSM_setSceneFiles(nullptr);
    SGR_deleteAllObjects();
    SGSM_destroyTexturePool();
  }
  // Gives record r a scene instance.
  SGSM::ModelInstance* Dress(int32_t r) {
    char tag[5];
    std::snprintf(tag, sizeof tag, "pl%02d", r);
    Instance(r) = SGSM_createModelInstance(tag);
    return Instance(r);
  }
  // A page of a code holding a w x h 32-bit image in one colour, attached to the instance.
  static SGSM::TexturePage* Page(SGSM::ModelInstance* instance, const char* code, int w = 8, int h = 8,
                                 uint32_t colour = 0xFF808080u) {
    SGSM::TexturePage* page = SGSM_newPage(SGSM::FourCC(code), SGSM::FourCC("test"));
    page->image = SGSM_allocShape(w, h, SHAPE_TYPE_ARGB8888, 0);
    page->block = reinterpret_cast<uint8_t*>(page->image);
    page->imageBytes = static_cast<size_t>(SGSM_getTexturePool()->cursor - page->block);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SHAPE_setpixel(page->image, x, y, 0, colour);
    page->entries[page->entryCount++] = {SGSM::FourCC(code), 0};
    if (instance != nullptr) SGSM_attachTexturePage(instance, page);
    return page;
  }
  // The texture the instance's slot was given (null when none).
  static SHAPE* SlotTexture(const SGSM::ModelInstance* instance, const char* slot) {
    for (int32_t t = 0; t < instance->textureCount; ++t)
      if (instance->textures[t].slot == SGSM::FourCC(slot)) return instance->textures[t].texture;
    return nullptr;
  }

  scenetest::MemoryFiles files;
  matchtest::ScopedTunables tunables{};
};

}  // namespace peopletest
