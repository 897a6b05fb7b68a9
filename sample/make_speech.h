// The sample's spoken commentary (make_speech.cpp), written beside the other sounds by zevo_make_audio.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/big_writer.h"

namespace sample {

// Whether the speech program (or its library) can speak here.
bool speechAvailable();

// Adds "pbp_<lang>.evt" and "hdr_<lang>.big" to the audio archive and writes "dat_<lang>.big" for English
// and French; false, with a message and no speech files, when espeak-ng is not installed. Throws on a
// bank that does not answer the director's tables.
bool buildSpeech(const std::filesystem::path& sources, const std::filesystem::path& out, testkit::BigWriter& audioArchive);

// A player's call shouted by the speech program in the given voice (letters, digits and '-'), trimmed and
// brought to the commentary's level, at the given rate; empty when the program or the voice is missing.
std::vector<int16_t> speakCall(const std::string& text, const std::string& voice, int rate,
                               const std::filesystem::path& scratch);

}  // namespace sample
