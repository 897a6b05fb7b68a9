// The penalty's timing of the sample's tunables against the sample's kick and dive clips: the keeper's
// penalty state starts with the kick clip, his dive starts the tunable's ticks later and the ball arrives
// a dive's save tick after that, while the ball leaves the foot at the kick clip's contact. Every kick
// kind, corner height, result, run-up and dive must give a ball that flies a believable time from the
// foot, and a keeper who dives no sooner than the ball is struck.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "animation/sequence.h"
#include "animation/sequence_bank.h"
#include "foundation/system/allocator.h"
#include "foundation/tunables/mirelin.h"
#include "match/tests/match_fixture.h"
#include "platform/memory/mem.h"

namespace {

std::vector<std::string> clipsOfKind(const char* kind) {
  std::ifstream in(ZEVO_SAMPLE_SOURCES "/anim/penalty.csv");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, k;
    std::getline(fields, name, ',');
    std::getline(fields, k, ',');
    if (k == kind) names.push_back(name);
  }
  return names;
}

TEST(SamplePenalty, TheBallFliesABelievableTimeAndTheKeeperDivesAfterTheKick) {
  if (MEM_getheap(0) == nullptr) System::RealMemory::Create(64 * 1024 * 1024);
  // The store is made by the first live set of test tunables, and shut down with the last.
  matchtest::ScopedTunables store{};
  std::ifstream ini(ZEVO_SAMPLE_SOURCES "/ini/player.ini", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(ini), std::istreambuf_iterator<char>()};
  Mirelin& keys = matchtest::Tunables();
  ASSERT_GT(keys.ParseText(text.data(), text.size(), nullptr), 0);
  std::ifstream in(ZEVO_SAMPLE_ROOT "/data/cmn/be/animlist.bin", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const char* error = nullptr;
  Animation::SequenceBank* bank = Animation::SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr, &error);
  ASSERT_NE(bank, nullptr) << (error ? error : "");
  // The ticks of one event type in each named clip.
  const auto ticks = [&](const std::vector<std::string>& names, int32_t type) {
    std::vector<int32_t> out;
    for (const std::string& n : names) {
      const Animation::Sequence* s = bank->FindByName(n.c_str());
      const Animation::SequenceEvent* e = s != nullptr ? s->FindEvent(type) : nullptr;
      EXPECT_NE(e, nullptr) << n;
      if (e != nullptr) out.push_back(e->tick);
    }
    return out;
  };
  const std::vector<std::string> kicks = clipsOfKind("kick"), dives = clipsOfKind("dive");
  ASSERT_EQ(kicks.size(), 18u);
  ASSERT_GE(dives.size(), 30u);
  const std::vector<int32_t> saveTicks = ticks(dives, 55);
  const struct {
    const char* kind;  // in the kick clips' names
    const char* key;   // in the tunables' names
    int32_t shortest, longest;
  } kinds[] = {{"FINESSE", "FINESSE", 12, 50}, {"DRIVEN", "DRIVEN", 10, 45}, {"CHIP", "CHIP", 30, 80}};
  for (const auto& k : kinds) {
    std::vector<std::string> ofKind;
    for (const std::string& n : kicks)
      if (n.find(k.kind) != std::string::npos) ofKind.push_back(n);
    ASSERT_EQ(ofKind.size(), 6u) << k.kind;
    for (const int32_t contact : ticks(ofKind, 27)) {
      for (const char* height : {"HIGH", "LOW"}) {
        for (const char* end : {"SLOW", "FAST"}) {
          const std::string key = std::string("PK_BALLSPEED_") + k.key + height + "_" + end;
          ASSERT_TRUE(keys.Exists(key.c_str())) << key;
          const int32_t diveStart = static_cast<int32_t>(keys.GetFloat(key.c_str()));
          SCOPED_TRACE(testing::Message() << key << ", kick contact " << contact);
          EXPECT_GE(diveStart, contact) << "the keeper dives before the ball is struck";
          for (const int32_t save : saveTicks) {
            EXPECT_GE(diveStart + save - contact, k.shortest) << "dive save tick " << save;
            EXPECT_LE(diveStart + save - contact, k.longest) << "dive save tick " << save;
          }
        }
      }
    }
  }
  Animation::SequenceBank::Delete(bank);
}

}  // namespace
