// A running runtime over the fake host, with movies that the host answers from built files.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "fake_host.h"
#include "testkit/vyt_movie_writer.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"
#include "vyt/value.h"

namespace vyttest {

// Movie files kept at a fixed address while the runtime uses them (4-byte aligned, as the host's are).
struct HeldMovie {
  std::vector<uint32_t> imageWords, constantWords;
  uint32_t imageSize = 0, constantSize = 0;
  testkit::Bytes original;
  uint8_t* image() { return reinterpret_cast<uint8_t*>(imageWords.data()); }
  uint8_t* constants() { return reinterpret_cast<uint8_t*>(constantWords.data()); }
  testkit::Bytes imageBytes() const {
    auto* p = reinterpret_cast<const uint8_t*>(imageWords.data());
    return testkit::Bytes(p, p + imageSize);
  }
  explicit HeldMovie(const testkit::VytMovieFiles& f) {
    imageSize = static_cast<uint32_t>(f.image.size());
    constantSize = static_cast<uint32_t>(f.constants.size());
    imageWords.assign((imageSize + 3) / 4 + 1, 0);
    constantWords.assign((constantSize + 3) / 4 + 1, 0);
    std::memcpy(imageWords.data(), f.image.data(), imageSize);
    std::memcpy(constantWords.data(), f.constants.data(), constantSize);
    original = f.image;
  }
};

class RuntimeTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetHost();
    VytHostCallbacks() = makeTable();
    VytSetFrameHooks(VytFrameHooks{});
    ASSERT_TRUE(VytInitialise(nullptr));
  }
  void TearDown() override {
    VytShutdown();
    VytSetFrameHooks(VytFrameHooks{});
    EXPECT_EQ(host().blocks.size(), 0u) << "every byte goes back to the host";
  }

  HeldMovie& Hold(const std::string& name, const testkit::VytMovieFiles& f) {
    movies_[name] = std::make_unique<HeldMovie>(f);
    return *movies_[name];
  }
  // Answers every load request the host has received, from the held movies (none: a failed load).
  void Answer() {
    while (!host().loadRequests.empty()) {
      auto [name, record] = host().loadRequests.front();
      host().loadRequests.erase(host().loadRequests.begin());
      auto it = movies_.find(name);
      if (it == movies_.end()) {
        VytOnMovieLoaded(record, nullptr, 0, nullptr, 0, nullptr);
      } else {
        HeldMovie& m = *it->second;
        VytOnMovieLoaded(record, m.image(), m.imageSize, m.constants(), m.constantSize,
                         reinterpret_cast<void*>(0x100 + movies_.size()));
      }
    }
  }
  // Runs frames of the host's update until nothing more is asked of it.
  // (With a movie in level 0, loads are processed as its frames run: pass time for them.)
  void Settle(uint32_t elapsedMs = 0) {
    for (int i = 0; i < 6; ++i) {
      VytUpdate(elapsedMs);
      Answer();
    }
  }

  std::map<std::string, std::unique_ptr<HeldMovie>> movies_;
};

// A movie with a frame period and a first frame that sets the background.
inline testkit::VytMovieFiles simpleMovie(uint32_t period = 33) {
  testkit::VytMovieBuilder b;
  b.FramePeriod(period);
  b.MainFrames({{b.BackgroundCommand(0xFF00FF)}});
  return b.Build();
}

}  // namespace vyttest
