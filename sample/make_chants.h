// The sample's crowd chants and excitement envelopes (make_chants.cpp), written beside the other sounds
// by zevo_make_audio.
#pragma once

#include <filesystem>

#include "testkit/big_writer.h"

namespace sample {

// Adds "chants.bin" and "c_excite.bin" to the audio archive and writes the chant archive "chants.big"
// (one stream file "<name>.asf" per recording, sung by a synthesised crowd). Throws on a chant name
// longer than 11 characters, a list above 21, more than 60 entries in one team's list, or more than 22
// excitement records.
void buildChants(const std::filesystem::path& sources, const std::filesystem::path& out, testkit::BigWriter& audioArchive);

}  // namespace sample
