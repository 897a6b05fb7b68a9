// Shared fixtures of the tunables tests: a database over a heap block, and in-memory files.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/bigdir.h"
#include "foundation/tunables/mirelin.h"

// Files held in memory; archives are read with the real archive-directory reader.
class MemoryFiles : public MirelinFileInterface {
 public:
  std::map<std::string, std::string> files;
  int live = 0;

  bool Exists(const char* name) override { return files.count(name) != 0; }
  void* Load(const char* tag, const char* name, const MirelinRequest& request) override {
    size_t size;
    return LoadWithSize(tag, name, request, &size);
  }
  void* LoadWithSize(const char*, const char* name, const MirelinRequest&, size_t* size) override {
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    // An exact-size block, so that any read past the file's end is caught by the sanitizer.
    void* block = std::malloc(it->second.size() ? it->second.size() : 1);
    std::memcpy(block, it->second.data(), it->second.size());
    *size = it->second.size();
    ++live;
    return block;
  }
  void* LoadPacked(const char* tag, const char* name, const MirelinRequest& request) override {
    return Load(tag, name, request);
  }
  void Free(void* block) override {
    std::free(block);
    --live;
  }
  uint32_t ArchiveCount(const void* image, size_t imageSize) override { return BIGFILE_count(image, imageSize); }
  const char* ArchiveEntry(const void* image, size_t imageSize, uint32_t index, uint32_t* offset,
                           uint32_t* size) override {
    return BIGFILE_findentry(image, imageSize, nullptr, static_cast<int>(index), offset, size);
  }
};

// A database laid over its own block, as the boot lays the global one.
class TestDb {
 public:
  explicit TestDb(uint32_t maxKeys = 64, size_t arenaBytes = 16 * 1024, MirelinFileInterface* files = nullptr)
      : size_(Mirelin::TableBytes(maxKeys) + arenaBytes), block_((size_ + 7) / 8) {
    db.InitInPlace(maxKeys, block_.data(), size_, files, 8, Mirelin::kCopyPrefixes);
  }
  Mirelin db;

 private:
  size_t size_;
  std::vector<uint64_t> block_;
};
