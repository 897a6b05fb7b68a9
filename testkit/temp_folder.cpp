/*
 * Gives a test a folder of its own on disk, and can make a folder the current one for a while.
 * Both classes do their work in the constructor and undo it in the destructor, so the objects'
 * scopes set the order: a CurrentFolder inside a TempFolder must end first.
 */
#include "testkit/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testkit {

TempFolder::TempFolder(const char* prefix) {
  const char* base = std::getenv("ZEVO_TEST_TMP");
  // An empty variable counts as unset.
  const std::string root = base != nullptr && base[0] != '\0' ? base : "/tmp";
  std::filesystem::create_directories(root);
  const std::string pattern = root + "/" + (prefix != nullptr ? prefix : "test") + "XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable copy ending in a zero byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = name.data();
}

TempFolder::~TempFolder() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool TempFolder::has(const std::string& name) const {
  std::error_code ignored;
  return std::filesystem::exists(file(name), ignored);
}

void TempFolder::write(const std::string& name, const std::string& text) const {
  std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
  std::ofstream(file(name), std::ios::binary) << text;
}

std::string TempFolder::read(const std::string& name) const {
  // A file that cannot be opened reads as an empty text.
  std::ifstream in(file(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

CurrentFolder::CurrentFolder(const std::string& path) {
  std::error_code error;
  previous_ = std::filesystem::current_path(error).string();
  if (error) throw std::runtime_error("the current folder is unknown");
  std::filesystem::current_path(path, error);
  if (error) throw std::runtime_error("cannot enter " + path);
}

CurrentFolder::~CurrentFolder() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  if (error) std::abort();  // every later test would run in the wrong place
}

}  // namespace testkit
