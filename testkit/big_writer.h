// Writer of BIG archives in both directory forms, for tests, fuzz seeds and sample data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

class BigWriter {
 public:
  enum class Form { Big, Compact };

  // version: the "BIG" form's version character: a digit 1-8 (offset width; sizes min(w, 4) bytes) or
  // 'F' (4 and 4). Ignored by the compact form (3 and 3).
  explicit BigWriter(Form form = Form::Big, char version = 'F');

  BigWriter& add(std::string name, std::vector<uint8_t> data);
  BigWriter& add(std::string name, std::string_view text);
  // Adds a trailer before the directory end: a letter, the version as three digits, a 32-bit value.
  BigWriter& trailer(char letter, int version, uint32_t value);
  // Member data starts at multiples of alignment (1 by default).
  BigWriter& align(uint32_t alignment);

  // The whole archive. Throws std::runtime_error when the form cannot hold it (a field too narrow).
  std::vector<uint8_t> build() const;
  // Directory end read back from an archive's header (0 when it has none).
  static uint32_t directoryEnd(const std::vector<uint8_t>& archive);

 private:
  struct Member {
    std::string name;
    std::vector<uint8_t> data;
  };
  Form form_;
  char version_;
  uint32_t alignment_ = 1;
  std::vector<Member> members_;
  struct Trailer {
    char letter;
    int version;
    uint32_t value;
  };
  std::optional<Trailer> trailer_;
};

}  // namespace testkit
