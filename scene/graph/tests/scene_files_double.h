// A double of the files the scene runtime reads through: files by name in memory (or fetched on first
// use), requests queued until Run, which completes them in order together with whatever those
// completions queue. A buffer load of a file larger than its buffer, and a missing file, complete
// without data.
#pragma once

#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "scene/graph/scene_loader.h"

namespace scenetest {

class MemoryFiles final : public SGSM::SceneFiles {
 public:
  int32_t Load(const char*, const char* name, int32_t, uint32_t flags, SGSM::SceneLoadCallback done,
               void* user) override {
    requested.push_back(name);
    this->flags[name] = flags;
    queue.push_back({name, nullptr, 0, done, user});
    return ++handles;
  }
  int32_t LoadToBuffer(const char* name, void* buffer, uint32_t size, int32_t, SGSM::SceneLoadCallback done,
                       void* user) override {
    requested.push_back(name);
    queue.push_back({name, buffer, size, done, user});
    return ++handles;
  }
  uint32_t GetFileSize(const char* name) override { return static_cast<uint32_t>(File(name).size()); }
  bool FileExists(const char* name) override { return !File(name).empty(); }
  void Release(void*) override { ++released; }
  void RunPass() override { Run(); }
  bool PassRunning() override { return !queue.empty(); }
  void ServicePass() override { Run(); }
  void Run() {
    while (!queue.empty()) {
      std::vector<Pending> now;
      now.swap(queue);
      for (const Pending& p : now) {
        const std::vector<uint8_t>& f = File(p.name);
        if (f.empty() || (p.buffer && f.size() > p.size)) {
          p.done(nullptr, 0, 0, p.user);
        } else if (p.buffer) {
          std::memcpy(p.buffer, f.data(), f.size());
          p.done(p.buffer, static_cast<int32_t>(f.size()), 0, p.user);
        } else {
          held.push_back(f);
          p.done(held.back().data(), static_cast<int32_t>(held.back().size()), 0, p.user);
        }
      }
    }
  }

  std::map<std::string, std::vector<uint8_t>> disk;
  // Asked for a name the disk does not hold yet (empty: no such file).
  std::function<std::vector<uint8_t>(const std::string&)> fetch;
  std::map<std::string, uint32_t> flags;
  std::vector<std::string> requested;
  int32_t handles = 0, released = 0;

 private:
  struct Pending {
    std::string name;
    void* buffer;
    uint32_t size;
    SGSM::SceneLoadCallback done;
    void* user;
  };
  const std::vector<uint8_t>& File(const std::string& name) {
    auto it = disk.find(name);
    if (it == disk.end()) {
      if (!fetch) return empty_;
      it = disk.emplace(name, fetch(name)).first;
    }
    return it->second;
  }
  std::vector<Pending> queue;
  std::list<std::vector<uint8_t>> held;
  std::vector<uint8_t> empty_;
};

}  // namespace scenetest
