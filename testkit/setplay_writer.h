// Writer of set-play routines (".FKS" files), their index and the archive that holds them, for tests,
// fuzz seeds and the sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct SetPlayKeyDef {
  float x = 0.0f, z = 0.0f;
  int32_t a = 0;
  float b = 0.0f;
  int32_t c = 0;
};

struct SetPlayStepDef {
  int32_t side = 0;   // 0 taken by the attacking team, 1 by the defending team
  int32_t kind = 0;   // 2 favours pace, 3 strength
  int32_t order = 0;  // ordering number
  int32_t stepWord = 0;
  std::vector<SetPlayKeyDef> keys;
};

struct SetPlayRoleDef {
  int32_t id = 0;  // 1 wall, 2 kick takers, 7 flagged positions, others plain
  int32_t flag = 0;
  float value = 0.0f;  // turns
  float startX = 0.0f, startZ = 0.0f;
  std::vector<SetPlayStepDef> steps;
};

struct SetPlayDef {
  int32_t kind = 0;  // 0 corner, 1 direct free kick, 2 indirect free kick
  int32_t header1 = 0, header2 = 0;
  float spotX = 0.0f, spotZ = 0.0f;
  std::vector<SetPlayRoleDef> roles;
};

// One routine file.
std::vector<uint8_t> writeSetPlay(const SetPlayDef& def);
// "CRNRL<variant>I<number>.FKS", "DFK..." or "IFK..." for kinds 0, 1, 2.
std::string setPlayFileName(int32_t kind, int32_t number, int32_t variant);

class SetPlayLibraryWriter {
 public:
  SetPlayLibraryWriter& add(int32_t kind, int32_t number, int32_t variant, const SetPlayDef& def);
  // A member with bytes of the caller's (damaged files for tests).
  SetPlayLibraryWriter& addRaw(int32_t kind, int32_t number, int32_t variant, std::vector<uint8_t> bytes);
  // An index entry whose routine is not in the archive.
  SetPlayLibraryWriter& addIndexOnly(int32_t kind, int32_t number, int32_t variant);

  // The index: entry count, then {kind, number, variant}, grouped by kind in ascending order.
  std::vector<uint8_t> index() const;
  // The archive of the routines (a "BIG" archive).
  std::vector<uint8_t> archive() const;

 private:
  struct Entry {
    int32_t kind, number, variant;
    bool inArchive;
    std::vector<uint8_t> bytes;
  };
  std::vector<Entry> entries_;
};

}  // namespace testkit
