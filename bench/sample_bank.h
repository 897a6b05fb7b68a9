// The sample's generated sequence bank for the benchmarks that play its clips: read from the game folder
// the build made, installed as the game's bank with an instance pool of `instances`. Empty when the
// sample data is not built (the benchmark then reports the missing bank).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "platform/memory/mem.h"

namespace bench {

struct SampleBank {
  std::vector<uint8_t> bytes;  // the image the bank reads in place: kept as long as the bank
  Animation::SequenceBank* bank = nullptr;

  explicit SampleBank(int instances) {
    if (MEM_getheap(0) == nullptr) MEM_initdefault();
    std::ifstream in(ZEVO_GAME_DIR "/data/cmn/be/animlist.bin", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.empty()) return;
    bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr);
    if (bank == nullptr) return;
    Animation::g_globalSequenceBank = bank;
    Animation::SequenceInstanceMemPool::Create(instances);
  }
};

}  // namespace bench
