// Doubles of the renderer's objects the device side calls and that are not built yet: they count what
// they were asked, and a TAR double hands out a texture level the test sets.
#pragma once

#include <string>
#include <vector>

#include "host/gfx/device.h"

struct SeamCalls {
  std::vector<std::string> published;    // names added to the symbol pool, in order
  std::vector<std::string> removed;      // names taken out
  std::vector<std::string> registered;   // "load:<type>" and "runtime:<type>"
  std::vector<std::string> unregistered;
  int poolDestroyed = 0, registriesDestroyed = 0;
  int geoPrimCacheResets = 0, stageCacheResets = 0, stageBlockResets = 0;
  int screenReleases = 0, screenRestores = 0;
  int staticsPrepared = 0, staticsDestroyed = 0;
  int profilerSamples = 0;
  int matricesPublished = 0;
  int viewportsMade = 0, viewportsGone = 0;
  // The texture level the TAR double hands out (null: none).
  host::gfx::Texture* tarTexture = nullptr;
};

SeamCalls& seams();
void reset_seams();
