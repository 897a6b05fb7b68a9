/*
 * Makes a uniquely named directory for a test, writes files into it and deletes the whole tree
 * with the object.
 */
#include "shell/boot/tests/boot_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

TempFolder::TempFolder() {
  const char* base = std::getenv("ZEVO_TEST_TMP");
  std::string root = base != nullptr && base[0] != '\0' ? base : "/tmp";
  std::filesystem::create_directories(root);
  std::string pattern = root + "/bootXXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

TempFolder::~TempFolder() {
  // The error_code overload reports failures here instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& name, const std::string& text) const {
  std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
  std::ofstream(file(name), std::ios::binary) << text;
}
