// Temporary folders for tests that read and write real files.
#pragma once

#include <string>

namespace testkit {

// A fresh folder under $ZEVO_TEST_TMP (else /tmp), removed with everything in it. The prefix starts the
// folder's name, so that a leftover folder tells which tests made it.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix = "test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  bool has(const std::string& name) const;
  // Writes text to the named file, making the folders on its way.
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

// Makes a folder the current one for the object's life, then returns to the folder before.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& path);
  ~CurrentFolder();
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::string previous_;
};

}  // namespace testkit
