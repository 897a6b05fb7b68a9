// Animation state records from replay memory: arbitrary bytes are read as one or two body frames over
// a small bank of every playable kind. Sizes, nested channels and handles must be checked against the
// bytes given: a record that does not fit is refused, and nothing is read outside the input. A real
// pose driver (over images made by the testkit writers, with the runtime's own raw evaluator) samples
// and evaluates what is accepted: every pose node and handle goes back to its pool. (The records carry
// floats as they were stored, so a pose may hold whatever they held.)
// fuzz-deps: testkit_anim testkit_base animation qvgl_anim qvgl_core foundation_system platform_file platform_memory platform_math platform_core host_os
#include <sanitizer/lsan_interface.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/pose_driver.h"
#include "animation/pose_pool.h"
#include "animation/sequence_bank.h"
#include "animation/sequence_instance.h"
#include "animation/state_record.h"
#include "fuzz/seed_writer.h"
#include "platform/core/sys.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "testkit/anim_image_writer.h"
#include "testkit/big_writer.h"
#include "testkit/object_image_writer.h"
#include "testkit/sequence_bank_writer.h"

using namespace Animation;

namespace {

void Fail(int line) {
  std::fprintf(stderr, "fuzz_staterecord: check at line %d failed\n", line);
  std::abort();
}
#define Check(ok) ((ok) ? (void)0 : Fail(__LINE__))

// A bank that holds handles 0..6 of bank id 0: canned, pole, blended contact, speed blend, move group.
SequenceBank* MakeBank() {
  testkit::BankImage img;
  img.sequences = {testkit::bankClip("a", 20, 0.0f, 10.0f, 0, "WALK"), testkit::bankClip("b", 30, 5.0f, 0.0f)};
  img.sequences[0].events = {testkit::bankFloatEvent(42, 0, {1.0f}), testkit::bankIntEvent(27, 5, {0, 1, 2})};
  img.sequences[1].events = {testkit::bankFloatEvent(42, 0, {2.0f}), testkit::bankIntEvent(27, 9, {0, 1, 2})};
  img.sequences.push_back(testkit::bankGroup("pole", 3, {0, 1}));
  img.sequences.push_back(testkit::bankGroup("top", 3, {2}));
  img.sequences.push_back(testkit::bankGroup("touch", 4, {0, 1}));
  img.sequences.push_back(testkit::bankSpeedBlend("gait", {{0, 0.0f, -1.0f}, {1, 0.0f, 3.0f}}));
  testkit::BankMoveKey k;
  k.index = 5;
  img.sequences.push_back(testkit::bankMoveGroup("move", {k}));
  const auto bytes = testkit::writeSequenceBank(img);
  return SequenceBank::LoadFromImage(bytes.data(), bytes.size(), nullptr);
}

// The body: the driver's parent table, joints one unit apart; face and fingers under head and hands.
std::vector<testkit::AnimJoint> BodyJoints() {
  std::vector<testkit::AnimJoint> joints(51);
  for (int j = 0; j < 51; ++j) {
    testkit::AnimJoint& a = joints[static_cast<size_t>(j)];
    a.parent = j < 26 ? BodyParent(j) : (j <= 40 ? 5 : (j <= 45 ? 11 : 17));
    a.translation[0] = 0.1f * static_cast<float>(j % 5);
    a.translation[1] = j == 0 ? 50.0f : 1.0f;
  }
  return joints;
}

std::vector<testkit::AnimJoint> FlagJoints() {
  std::vector<testkit::AnimJoint> joints(14);
  for (int j = 0; j < 14; ++j) {
    joints[static_cast<size_t>(j)].parent = j - 1;
    joints[static_cast<size_t>(j)].translation[0] = j == 0 ? 0.0f : 8.0f;
  }
  return joints;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  std::fclose(f);
}

// The driver is made in a game folder of its own holding the flag image and the motion archive, as the
// boot leaves it; the harness then goes back to where it was started, where libFuzzer writes.
PoseDriver* MakeDriver() {
  char started[4096];
  Check(getcwd(started, sizeof started) != nullptr);
  char folder[] = "/tmp/fuzzreplayXXXXXX";
  Check(mkdtemp(folder) != nullptr);
  const std::string root = folder;
  Check(std::system(("mkdir -p '" + root + "/data/cmn/be'").c_str()) == 0);
  const testkit::AnimEvaluatorSpec raw;
  WriteFile(root + "/data/cmn/be/flag.ebo", testkit::buildFlagImage(FlagJoints(), 101, raw));
  testkit::BigWriter big;
  big.add("anmstruc.txt", testkit::animTypeText());
  WriteFile(root + "/data/cmn/be/motion.big", big.build());
  Check(chdir(folder) == 0 && FILESYS_init(0, 0, 0));
  int32_t archive = 0;
  Check(BIGFILE_open("data\\cmn\\be\\motion.big", 0, 100, &archive));
  const auto joints = BodyJoints();
  static testkit::AlignedBytes body(testkit::buildBodyAnimImage(joints, raw, {{"WALK", 3, 0.25f}, {"CLIP", 4, 0.0f}}));
  static testkit::AlignedBytes skeleton(testkit::buildSkeletonImage(joints, ".Skeleton"));
  static testkit::AlignedBytes skin(testkit::buildSkeletonImage(joints, ".SkinSkeleton"));
  DriverConfig config;
  config.animationImage = body.data();
  config.animationSize = static_cast<uint32_t>(body.size());
  config.skeletonImage = skeleton.data();
  config.skeletonSize = static_cast<uint32_t>(skeleton.size());
  config.skinSkeletonImage = skin.data();
  config.skinSkeletonSize = static_cast<uint32_t>(skin.size());
  int32_t status = 0;
  PoseDriver* driver = PoseDriver::Create(config, &status);
  Check(driver != nullptr && status == 1);
  Check(chdir(started) == 0);
  return driver;
}

void Read(const StateRecord& r, int depth = 0) {
  const size_t bytes = STATE_recordSize(r);
  Check(bytes <= r.size);
  ChannelStateView v;
  if (!STATE_parseChannel(&v, r)) return;
  Check(v.count >= 0 && v.count <= 2);
  for (int i = 0; i < v.count; ++i) {
    const StateRecord& in = v.records[i];
    Check(in.data >= r.data && in.data + in.size <= r.data + r.size);
    if (depth < kMaxStateNesting) Read(in, depth + 1);
  }
  if (v.count == 2) STATE_recordsMatch(v.records[0], v.records[1]);
}

// Body frames written by the channel writers: a canned clip, a pole, a blended contact, a move group and
// a channel cross-fading between two of them, each ahead of its channel's three prefix values.
void WriteSeeds(SequenceBank* bank) {
  auto words = [](std::initializer_list<uint32_t> prefix, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> out;
    for (uint32_t w : prefix)
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(w >> (8 * k)));
    out.insert(out.end(), record.begin(), record.end());
    return out;
  };
  auto write = [](auto fn) {
    std::vector<uint8_t> bytes(256);
    uint8_t* cursor = bytes.data();
    int32_t count = 0;
    fn(&cursor, &count);
    bytes.resize(static_cast<size_t>(count));
    return bytes;
  };
  const Sequence* a = bank->At(0);
  const Sequence* pole = bank->At(2);
  const Sequence* touch = bank->At(4);
  const Sequence* move = bank->At(6);
  const auto canned = write([&](uint8_t** c, int32_t* n) { STATE_writeCanned(c, n, a, false, 3.0f, 0.5f); });
  const auto mirrored = write([&](uint8_t** c, int32_t* n) { STATE_writeCanned(c, n, a, true, 12.0f, -1.0f); });
  const auto poleRec = write([&](uint8_t** c, int32_t* n) { STATE_writeContactPole(c, n, pole, false, 2.0f, 0.0f, 0.5f); });
  const auto touchRec = write([&](uint8_t** c, int32_t* n) { STATE_writeBlendedContact(c, n, touch, 4.0f, 1.0f, 9, true); });
  const auto moveRec = write([&](uint8_t** c, int32_t* n) { STATE_writeMoveGroup(c, n, move, 1.5f, 0.25f, 0.0f, 0.3f); });
  auto channel = [&](const std::vector<uint8_t>& current, const std::vector<uint8_t>* previous, float weight) {
    return write([&](uint8_t** c, int32_t* n) {
      const uint32_t inner = static_cast<uint32_t>(current.size() + (previous ? previous->size() + 8 : 4));
      STATE_writeWord(c, n, static_cast<uint32_t>(kStateChannel));
      STATE_writeWord(c, n, inner + 4);
      for (uint8_t b : current) *(*c)++ = b, ++*n;
      if (previous != nullptr) {
        for (uint8_t b : *previous) *(*c)++ = b, ++*n;
        STATE_writeFloat(c, n, weight);
        STATE_writeWord(c, n, 1);
      } else {
        STATE_writeWord(c, n, static_cast<uint32_t>(kStateNone));
      }
    });
  };
  auto frame = [&](const std::vector<uint8_t>& ch) { return words({0, 0, 0}, ch); };
  auto pair = [](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    std::vector<uint8_t> out(x);
    out.insert(out.end(), y.begin(), y.end());
    return std::string(out.begin(), out.end());
  };
  const auto still = frame(channel(canned, nullptr, 1.0f));
  const auto later = frame(channel(mirrored, nullptr, 1.0f));
  const auto fading = frame(channel(poleRec, &canned, 0.25f));
  const auto nested = frame(channel(channel(touchRec, nullptr, 1.0f), nullptr, 1.0f));
  const auto moving = frame(channel(moveRec, nullptr, 1.0f));
  fuzzseeds::writeIfAsked({
      {"canned_pair", pair(still, later)},
      {"fading_pair", pair(fading, fading)},
      {"nested_pair", pair(nested, still)},
      {"move_pair", pair(moving, moving)},
      {"kinds", pair(frame(channel(touchRec, &moveRec, 0.5f)), frame(channel(poleRec, &touchRec, 0.75f)))},
      {"canned_to_move", pair(still, moving)},
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool heap = MEM_init(64 << 20) != 0 && (PRINT_init(), THREAD_init(), true);
  // The driver keeps what it allocates in the MEM_ heap, which the leak checker does not search: it
  // lives for the run, so its allocations are not leaks.
  static PoseDriver* driver = heap ? (__lsan_disable(), MakeDriver()) : nullptr;
  static bool checked = (__lsan_enable(), true);
  (void)checked;
  static SequenceBank* bank = driver != nullptr ? (SequenceInstanceMemPool::Create(16), MakeBank()) : nullptr;
  static bool seeded = bank != nullptr && (WriteSeeds(bank), true);
  if (!seeded) std::abort();
  // The bytes are copied so that any read past them is caught.
  std::vector<uint8_t> bytes(data, data + size);
  const size_t half = size / 2;
  const StateRecord a{bytes.data(), half};
  const StateRecord b{bytes.data() + half, size - half};
  Read(a);
  Read(b);
  STATE_recordsMatch(a, b);

  PoseList* pools = driver->Pools()->List();
  const uint32_t freeHandles = pools->FreeCount(PoseLists::HandleClass());
  const uint32_t freeNodes = pools->FreeCount(PoseLists::NodeClass());
  Pose pose;
  POSE_setBindPose(&pose);
  if (half >= 12) {
    // The channel records past the prefix, sampled alone and blended, then evaluated.
    const StateRecord ca{a.data + 12, a.size - 12};
    const StateRecord cb{b.data + 12, b.size - 12};
    PoseHandle* h = POSE_allocHandle(nullptr, 3);
    Check(h != nullptr);
    STATE_sampleRecord(h, ca, nullptr, 0);
    POSE_evaluate(nullptr, h, &pose, true, 0.0f);
    POSE_freeHandle(nullptr, h);
    h = POSE_allocHandle(nullptr, 3);
    STATE_blendRecords(h, ca, cb, 0.5f, nullptr, 0);
    POSE_evaluate(nullptr, h, &pose, true, 0.0f);
    POSE_freeHandle(nullptr, h);
  }
  for (float fraction : {0.0f, 0.5f, 1.0f}) {
    POSE_setBindPose(&pose);
    STATE_replaySample(&pose, 3, a, &b, fraction, nullptr, nullptr, true, 0.0f);
  }
  // Whatever was sampled, every handle and node went back to the pool.
  Check(pools->FreeCount(PoseLists::HandleClass()) == freeHandles);
  Check(pools->FreeCount(PoseLists::NodeClass()) == freeNodes);
  return 0;
}
