// The players' models and the textures beside them, for the people's generator (make_people.cpp): the
// bodies, heads and hair as skinned models on the sample skeleton at every level of detail the player
// set-up selects, with the face, skin and hair textures their head words name (people_files.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace people {

using FileWriter = std::function<void(const std::string& name, const std::vector<uint8_t>& bytes)>;

// Builds every model from the readable sources (people/bodies.csv, levels.csv, decals.csv, heads.csv,
// hair.csv, haircolours.csv and anim/body.csv), reads each back through the graphics library's loader
// after the render-method package, and writes it with the textures. Throws std::runtime_error naming
// the source or the file when something does not read back or a level is over its triangle budget.
void writePlayers(const std::filesystem::path& root, const FileWriter& write);

// The small crowd flag "data/flag.o" on the 14 bones of anim/flag.csv: a pole on bone 0 and the cloth
// along the chain, each column of it following its bone, its texture slot "flag".
void writeFlag(const std::filesystem::path& root, const FileWriter& write);

// The front-end globe's sphere and rim ring (people_files.h), drawn with the package's methods.
void writeGlobeModels(const FileWriter& write);

}  // namespace people
