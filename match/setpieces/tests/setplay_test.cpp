// The set-play library: routine files parsed into the shared block, lookups by kind, number and variant
// through the index and the archive (plain or packed), and damaged or oversized routines refused.
#include "match/setpieces/setplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testkit/pack_writer.h"
#include "testkit/setplay_writer.h"

namespace {

using testkit::SetPlayDef;
using testkit::SetPlayLibraryWriter;

// Builds a routine with one role holding one step, so a test varies just the kind, the spot's x
// and the number of keys. The other values are fixed and distinct, which lets a misread field show
// up.
SetPlayDef OneRole(int32_t kind, float spotX, int keys) {
  SetPlayDef d;
  d.kind = kind;
  d.header1 = 7;
  d.header2 = 9;
  d.spotX = spotX;
  d.spotZ = 2000.0f;
  testkit::SetPlayRoleDef role;
  role.id = 2;
  role.flag = 5;
  role.value = 0.25f;
  role.startX = 100.0f;
  role.startZ = 200.0f;
  testkit::SetPlayStepDef step;
  step.side = 1;
  step.kind = 3;
  step.order = 4;
  step.stepWord = 11;
  // Each key differs from the next: key 1 is {1, -1, 1, 0.5, -1}, so a wrong stride between keys
  // would give wrong values in the checks on keys[1].
  for (int k = 0; k < keys; ++k) step.keys.push_back({float(k), float(-k), k, 0.5f, -k});
  role.steps.push_back(step);
  d.roles.push_back(role);
  return d;
}

// Loads a library for the length of one test and frees it on leaving, even when an ASSERT returns
// early. The bytes are members, so they stay alive for as long as the library is loaded.
struct Library {
  std::vector<uint8_t> index, archive;
  explicit Library(const SetPlayLibraryWriter& w) : index(w.index()), archive(w.archive()) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(SETPLAY_loadLibrary(index.data(), index.size(), archive.data(), archive.size()));
  }
  ~Library() { SETPLAY_freeLibrary(); }
};

TEST(SetPlay, ParsesEveryField) {
  const std::vector<uint8_t> file = testkit::writeSetPlay(OneRole(1, -300.0f, 2));
  const SetPlay* sp = SETPLAY_parse(file.data(), file.size());
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->header[0], 1);
  EXPECT_EQ(sp->header[2], 9);
  EXPECT_FLOAT_EQ(sp->spot.x, -300.0f);
  EXPECT_FLOAT_EQ(sp->spot.z, 2000.0f);
  ASSERT_EQ(sp->roleCount, 1);
  const SetPlayRole* role = sp->roles[0];
  EXPECT_EQ(role->id, 2);
  EXPECT_EQ(role->flag, 1);  // any positive flag reads as set
  EXPECT_FLOAT_EQ(role->value, 0.25f);
  EXPECT_FLOAT_EQ(role->start.z, 200.0f);
  ASSERT_EQ(role->stepCount, 1);
  const SetPlayStep* step = role->steps[0];
  EXPECT_EQ(step->words[0], 1);
  EXPECT_EQ(step->words[1], 3);
  EXPECT_EQ(step->words[2], 4);
  EXPECT_EQ(step->stepWord, 11);
  ASSERT_EQ(step->keyCount, 2);
  EXPECT_FLOAT_EQ(step->keys[1].position.x, 1.0f);
  EXPECT_FLOAT_EQ(step->keys[1].position.z, -1.0f);
  EXPECT_EQ(step->keys[1].c, -1);
  EXPECT_FLOAT_EQ(step->keys[1].b, 0.5f);

  // A routine without roles is valid: the parse gives a block with a count of zero, not null.
  SetPlayDef empty = OneRole(0, 0.0f, 0);
  empty.roles.clear();
  const std::vector<uint8_t> none = testkit::writeSetPlay(empty);
  sp = SETPLAY_parse(none.data(), none.size());
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(sp->roleCount, 0);
}

TEST(SetPlay, RoutineMustFitTheParseBlock) {
  // 32 + 4 + 32 + 4 + 28 = 100 bytes, then 24 per key: 129 keys fit into 3200 bytes, 130 do not.
  const std::vector<uint8_t> fits = testkit::writeSetPlay(OneRole(0, 0.0f, 129));
  // With 129 keys the need is 100 + 3096 = 3196 bytes, four under the limit; with 130 it is 3220.
  EXPECT_NE(SETPLAY_parse(fits.data(), fits.size()), nullptr);
  const std::vector<uint8_t> over = testkit::writeSetPlay(OneRole(0, 0.0f, 130));
  EXPECT_EQ(SETPLAY_parse(over.data(), over.size()), nullptr);
  EXPECT_EQ(SETPLAY_lastError(), SETPLAY_ERR_TOO_LARGE);

  // Many small roles overflow through their records and pointers alone.
  SetPlayDef many = OneRole(0, 0.0f, 0);
  many.roles.assign(100, many.roles[0]);
  const std::vector<uint8_t> file = testkit::writeSetPlay(many);
  // By the sum above a role with its step and their pointers takes 4 + 32 + 4 + 28 = 68 bytes, so
  // a hundred need 6800 without a single key.
  EXPECT_EQ(SETPLAY_parse(file.data(), file.size()), nullptr);
  EXPECT_EQ(SETPLAY_lastError(), SETPLAY_ERR_TOO_LARGE);
}

// Damages one good file in several ways and checks the error as well as the refusal. Counts that
// are far too large must report truncation, not size, so the check against the file's length has
// to come before the one against the parse block.
TEST(SetPlay, DamagedRoutinesAreRefused) {
  const std::vector<uint8_t> good = testkit::writeSetPlay(OneRole(0, 0.0f, 3));
  struct Case {
    const char* what;
    size_t patchAt;  // byte offset of a count word, or 0 to cut the file short instead
    int32_t value;
    size_t length;
    SetPlayError error;
  } cases[] = {
      {"cut inside the header", 0, 0, 20, SETPLAY_ERR_TRUNCATED},
      {"cut inside a key", 0, 0, good.size() - 2, SETPLAY_ERR_TRUNCATED},
      {"negative role count", 20, -1, good.size(), SETPLAY_ERR_COUNT},
      {"role count past the end", 20, 0x7fffffff, good.size(), SETPLAY_ERR_TRUNCATED},
      {"negative step count", 56 + 20, -3, good.size(), SETPLAY_ERR_COUNT},
      {"key count past the end", 80 + 12, 1000000, good.size(), SETPLAY_ERR_TRUNCATED},
  };
  // Each case starts from a fresh copy of the good file, so damage does not add up. Patched cases
  // keep the full length, and cut cases patch nothing.
  for (const Case& c : cases) {
    std::vector<uint8_t> file = good;
    if (c.patchAt) std::memcpy(&file[c.patchAt], &c.value, 4);
    file.resize(c.length);
    EXPECT_EQ(SETPLAY_parse(file.data(), file.size()), nullptr) << c.what;
    EXPECT_EQ(SETPLAY_lastError(), c.error) << c.what;
  }
}

// A lookup key holds the kind in the upper 16 bits and the number in the lower: 0x20005 is kind 2,
// number 5. The variant is passed separately.
TEST(SetPlay, FindsByKindNumberAndVariant) {
  SetPlayLibraryWriter w;
  w.add(2, 5, 0, OneRole(2, 10.0f, 1)).add(0, 1, 0, OneRole(0, 20.0f, 1)).add(0, 1, 3, OneRole(0, 30.0f, 1));
  w.addIndexOnly(0, 2, 0);
  Library lib(w);
  EXPECT_EQ(SETPLAY_entryCount(), 4);
  EXPECT_EQ(SETPLAY_firstOfKind(0), 0);
  EXPECT_EQ(SETPLAY_firstOfKind(1), -1);
  // Entries are ordered by kind, not by the order of adding: the three of kind 0 take places 0 to
  // 2, so kind 2 starts at 3 although it was added first.
  EXPECT_EQ(SETPLAY_firstOfKind(2), 3);

  const SetPlay* corner = SETPLAY_find(0x00001, 3);
  ASSERT_NE(corner, nullptr);
  EXPECT_FLOAT_EQ(corner->spot.x, 30.0f);
  const SetPlay* ifk = SETPLAY_find(0x20005, 0);
  ASSERT_NE(ifk, nullptr);
  EXPECT_FLOAT_EQ(ifk->spot.x, 10.0f);
  // Both share the parse block: the second lookup overwrote the first.
  EXPECT_EQ(corner, ifk);
  EXPECT_FLOAT_EQ(corner->spot.x, 10.0f);

  EXPECT_EQ(SETPLAY_find(0x10000, 0), nullptr);  // no direct free kicks at all
  EXPECT_EQ(SETPLAY_find(0x00001, 1), nullptr);  // no such variant
  EXPECT_EQ(SETPLAY_find(0x00002, 0), nullptr);  // in the index, not in the archive
  EXPECT_EQ(SETPLAY_lastError(), SETPLAY_ERR_MISSING);
  EXPECT_EQ(SETPLAY_find(0x70000, 0), nullptr);  // a kind beyond the table
}

// Covers packing at two levels: a packed routine inside an archive that is itself packed as a
// whole.
TEST(SetPlay, PackedArchiveAndMembers) {
  SetPlayLibraryWriter w;
  w.addRaw(1, 0, 4, testkit::packBytes(testkit::writeSetPlay(OneRole(1, 40.0f, 2))));
  w.addRaw(1, 1, 4, {0x10, 0xFB, 0x00, 0x00, 0x40, 0x01});  // packed data that does not unpack
  const std::vector<uint8_t> index = w.index();
  const std::vector<uint8_t> archive = testkit::packBytes(w.archive());
  ASSERT_TRUE(SETPLAY_loadLibrary(index.data(), index.size(), archive.data(), archive.size()));
  const SetPlay* sp = SETPLAY_find(0x10000, 4);
  ASSERT_NE(sp, nullptr);
  EXPECT_FLOAT_EQ(sp->spot.x, 40.0f);
  // The entry exists, so the failure must be reported as an unpacking error and not as a missing
  // routine.
  EXPECT_EQ(SETPLAY_find(0x10001, 4), nullptr);
  EXPECT_EQ(SETPLAY_lastError(), SETPLAY_ERR_UNPACK);
  SETPLAY_freeLibrary();
}

TEST(SetPlay, DamagedIndexGivesAnEmptyLibrary) {
  // The first word claims 1000 entries in an index of eight bytes. The refused load must still
  // leave a library that can be queried and answers as empty.
  const int32_t lying[2] = {1000, 0};
  EXPECT_FALSE(SETPLAY_loadLibrary(lying, sizeof lying, nullptr, 0));
  EXPECT_EQ(SETPLAY_entryCount(), 0);
  EXPECT_EQ(SETPLAY_find(0, 0), nullptr);
  const int32_t negative = -1;
  EXPECT_FALSE(SETPLAY_loadLibrary(&negative, sizeof negative, nullptr, 0));
  // No index at all counts as a successful load of an empty library, unlike a damaged one.
  EXPECT_TRUE(SETPLAY_loadLibrary(nullptr, 0, nullptr, 0));
  SETPLAY_freeLibrary();
}

TEST(SetPlay, SourceIsReadAtTheFirstLookupAfterTheRequest) {
  // Static, so the lambda below can use them without a capture. They outlive one run of the test,
  // hence the resets that follow.
  static std::vector<uint8_t> index, archive;
  static int reads;
  reads = 0;
  SETPLAY_freeLibrary();  // another test's library may still be in
  index.clear();  // nothing loaded yet when the engine asks
  SETPLAY_setSource([](const void** i, size_t* is, const void** a, size_t* as) {
    ++reads;
    *i = index.data();
    *is = index.size();
    *a = archive.data();
    *as = archive.size();
    return !index.empty();
  });
  // This merely records the request; the source is called by the first lookup, when the data has
  // arrived.
  SETPLAY_loadFromSource();
  EXPECT_EQ(reads, 0);
  SetPlayLibraryWriter w;
  w.add(0, 3, 0, OneRole(0, 50.0f, 1));
  index = w.index();
  archive = w.archive();
  // The first lookup triggers the read and the second uses what was loaded, so the counter stays
  // at 1.
  ASSERT_NE(SETPLAY_find(3, 0), nullptr);
  EXPECT_NE(SETPLAY_find(3, 0), nullptr);
  EXPECT_EQ(reads, 1);
  SETPLAY_freeLibrary();
  EXPECT_EQ(SETPLAY_find(3, 0), nullptr);  // released: the source is not read again
  EXPECT_EQ(reads, 1);
  // Takes the source out again so that later tests do not reach this test's data.
  SETPLAY_setSource(nullptr);
}

// The signs of the spot's x and z are applied to the role's start separately: start (100, 200)
// with a spot at (-1, 1) gives (-100, 200).
TEST(SetPlay, MirrorPointFollowsTheSpotsQuadrant) {
  SetPlayRole role{};
  role.start = {100.0f, 0.0f, 200.0f};
  struct {
    Vec3 spot;
    float x, z;
  } cases[] = {{{1, 0, 1}, 100, 200}, {{-1, 0, 1}, -100, 200}, {{1, 0, -1}, 100, -200}, {{-1, 0, -1}, -100, -200}};
  for (const auto& c : cases) {
    Vec3 out;
    SETPLAY_mirrorPoint(&role, &c.spot, &out);
    EXPECT_FLOAT_EQ(out.x, c.x);
    EXPECT_FLOAT_EQ(out.z, c.z);
  }
}

}  // namespace
