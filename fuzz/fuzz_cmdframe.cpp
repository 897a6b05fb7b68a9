// Arbitrary bytes as a match command frame received from a peer: the first two bytes give the command
// count, the rest is the frame. Execution must read only inside the frame, refuse short payloads, and
// reach the substitutions, the line-ups and the controllers only with controller numbers below 25 and
// teams 0 or 1 (anything else would read out of bounds there). The same bytes are then re-added command
// by command through the stream's own adder and executed by the end-of-frame command.
// fuzz-deps: zevo_sim
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/seed_writer.h"
#include "match/determinism/command_stream.h"
#include "match/core/event_bus.h"

namespace {

// A frame under construction: the command count ahead of the commands, as the harness reads it.
struct Frame {
  std::vector<uint8_t> commands;
  int count = 0;
  Frame& Add(uint8_t id, const std::vector<uint8_t>& payload = {}) {
    commands.push_back(id);
    if (AICMD_getPayloadSize(id) != 0) {
      commands.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
      commands.push_back(static_cast<uint8_t>(payload.size() >> 8));
      commands.insert(commands.end(), payload.begin(), payload.end());
    }
    ++count;
    return *this;
  }
  std::string Bytes() const {
    std::string out{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
    return out + std::string(commands.begin(), commands.end());
  }
};

std::vector<uint8_t> ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values)
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
  return out;
}

// A controller's input block: stick and buttons set, the rest zero.
std::vector<uint8_t> input(uint8_t buttons) {
  std::vector<uint8_t> block(AICMD_INPUTSIZE, 0);
  for (size_t i = 0; i < block.size(); i += 7) block[i] = static_cast<uint8_t>(buttons + i);
  return block;
}

// Well-formed frames of every command, alone and together, with the payload each one expects, so that
// the fuzzer starts from commands that run rather than from ones refused at the first byte.
void writeSeeds() {
  Frame controllers, every, debug, testbed, teams, badTeams, ends;
  for (uint8_t c : {0, 1, 12, 24}) controllers.Add(c, input(static_cast<uint8_t>(c * 9 + 1)));
  controllers.Add(CMD_END_FRAME);
  for (int id = 0; id <= CMD_END_FILE; ++id) {
    const int32_t size = AICMD_getPayloadSize(id);
    if (id < AICMD_CONTROLLERS) every.Add(static_cast<uint8_t>(id), input(static_cast<uint8_t>(id)));
    else if (id == CMD_CONTROLLER_SELECT) every.Add(static_cast<uint8_t>(id), ints({3, 1}));
    else if (id == CMD_OPTIONS_RANDOMSEED) every.Add(static_cast<uint8_t>(id), ints({7}));
    else if (id == CMD_TEAM_MANAGEMENT_SUBSTITUTION) every.Add(static_cast<uint8_t>(id), ints({1, 4, 13}));
    else if (id == CMD_TEAM_MANAGEMENT_FORMATION || id == CMD_TEAM_RESOLVE_FORMATION)
      every.Add(static_cast<uint8_t>(id), ints({0, 2}));
    else if (id == CMD_END_FILE) continue;  // last, below
    else every.Add(static_cast<uint8_t>(id), std::vector<uint8_t>(static_cast<size_t>(size), 1));
  }
  every.Add(CMD_END_FILE);
  for (int id = CMD_DEBUG_BALLPOS; id <= CMD_DEBUG_SETPIECE; ++id)
    debug.Add(static_cast<uint8_t>(id), std::vector<uint8_t>(static_cast<size_t>(AICMD_getPayloadSize(id)), 2));
  for (int id = CMD_TESTBED_CONFIG; id < CMD_END_FRAME; ++id)
    testbed.Add(static_cast<uint8_t>(id), std::vector<uint8_t>(static_cast<size_t>(AICMD_getPayloadSize(id)), 3));
  for (int32_t team : {0, 1}) {
    teams.Add(CMD_TEAM_MANAGEMENT_SUBSTITUTION, ints({team, 0, 11}));
    teams.Add(CMD_TEAM_RESOLVE_FORMATION, ints({team}));
    teams.Add(CMD_CONTROLLER_SELECT, ints({team, team}));
  }
  for (int32_t team : {-1, 2, 0x7FFFFFFF}) {
    badTeams.Add(CMD_TEAM_MANAGEMENT_SUBSTITUTION, ints({team, -5, 99}));
    badTeams.Add(CMD_TEAM_RESOLVE_FORMATION, ints({team}));
    badTeams.Add(CMD_CONTROLLER_SELECT, ints({team < 0 ? 25 : team, team}));
  }
  ends.Add(CMD_OPTIONS_RANDOMSEED, ints({1})).Add(CMD_END_FILE).Add(CMD_OPTIONS_RANDOMSEED, ints({2})).Add(CMD_END_FRAME);
  Frame shortInput, cut;
  shortInput.Add(5, std::vector<uint8_t>(40, 9)).Add(CMD_OPTIONS_RANDOMSEED, ints({3}));
  cut.Add(CMD_OPTIONS_RANDOMSEED, ints({4}));
  std::string cutBytes = cut.Bytes();
  cutBytes[4] = 60;  // the length runs past the frame
  Frame seeded;
  seeded.Add(CMD_OPTIONS_RANDOMSEED, ints({12345})).Add(0, input(0x41)).Add(1, input(0x12)).Add(CMD_RESUME_PLAY)
      .Add(CMD_CONTROLLER_CHANGED).Add(CMD_END_FRAME);
  fuzzseeds::writeIfAsked({
      {"controllers", controllers.Bytes()},
      {"every_command", every.Bytes()},
      {"debug", debug.Bytes()},
      {"testbed", testbed.Bytes()},
      {"teams", teams.Bytes()},
      {"bad_teams", badTeams.Bytes()},
      {"end_file", ends.Bytes()},
      {"short_input", shortInput.Bytes()},
      {"cut_length", cutBytes},
      {"input_and_seed", seeded.Bytes()},
      {"count_beyond_frame", fuzzseeds::bytes({9, 0, CMD_RESUME_PLAY, CMD_END_FRAME})},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool seeded = (writeSeeds(), true);
  (void)seeded;
  if (size < 2 || size > 70000) return 0;
  if (!AICMD_isOpen()) AICMD_open();
  const int32_t count = data[0] | data[1] << 8;
  // An exactly-sized copy, so that any read past the frame is caught.
  std::vector<uint8_t> frame(data + 2, data + size);
  frame.shrink_to_fit();
  const int32_t bytes = static_cast<int32_t>(frame.size());
  const int32_t used = AICMD_executeFrame(frame.empty() ? nullptr : frame.data(), count, bytes);
  if (used < 0 || used > bytes) std::abort();

  // The same commands through the adder: lengths as given, payload pointers inside the frame only.
  int32_t at = 0;
  for (int32_t i = 0; i < count && at < bytes; ++i) {
    const uint8_t id = frame[at];
    if (AICMD_getPayloadSize(id) == 0) {
      AICMD_add(id, nullptr, 0);
      at += 1;
      continue;
    }
    if (bytes - at < 3) break;
    uint16_t length = static_cast<uint16_t>(frame[at + 1] | frame[at + 2] << 8);
    if (length > bytes - at - 3) length = static_cast<uint16_t>(bytes - at - 3);
    AICMD_add(id, length ? frame.data() + at + 3 : nullptr, length);
    at += 3 + length;
  }
  AICMD_add(CMD_END_FRAME, nullptr, 0);
  const AicmdStats stats = AICMD_getStats();
  if (stats.frameBytes != 0 || stats.commandsInFrame != 0) std::abort();
  return 0;
}
