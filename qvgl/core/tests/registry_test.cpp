#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvgl/core/asset.h"
#include "qvgl/core/registry.h"
#include "qvgl/core/tests/image_fixture.h"
#include "testkit/object_image_writer.h"

using namespace QvglCore;
using namespace qvgl_test;

TEST(QvglAssetName, TextFormsAndPrinting) {
  struct Case {
    const char* text;
    int32_t result;
    uint32_t id;  // 0: a name (or nothing for -197)
  } cases[] = {
      {"ASSET_0x0000000b", 1, 11},  {"body_0x00000021", 1, 0x21}, {"x_0xFFFFFFFF", 1, 0x7FFFFFFF},
      {"ASSET_0x0000000a", kAssetEvenId, 0}, {"_0x0000000b", 1, 0},  // 11 characters: a name
      {"ASSET_0x0000000g", 1, 0}, {"ASSET-0x0000000b", 1, 0}, {"plain name", 1, 0},
  };
  for (const Case& c : cases) {
    AssetName a;
    EXPECT_EQ(a.SetFromText(c.text), c.result) << c.text;
    if (c.result != 1) {
      EXPECT_EQ(a.Value(), 0u) << c.text;
    } else if (c.id != 0) {
      EXPECT_TRUE(a.IsId()) << c.text;
      EXPECT_EQ(a.Value(), c.id) << c.text;
    } else {
      EXPECT_STREQ(a.Name(), c.text);
    }
  }
  AssetName eleven;
  eleven.SetId(11);
  char buf[32];
  EXPECT_EQ(eleven.GetText(buf, 17), kAssetBufferTooSmall);
  ASSERT_EQ(eleven.GetText(buf, 18), 1);
  EXPECT_STREQ(buf, "ASSET_0x0000000b");
  AssetName back(buf);
  EXPECT_EQ(back, eleven);
  AssetName name("torso");
  EXPECT_EQ(name.GetText(buf, 6), kAssetBufferTooSmall);
  EXPECT_EQ(name.GetText(buf, 7), 1);
  AssetName none;
  EXPECT_EQ(none.GetText(buf, 1), 1);
  EXPECT_STREQ(buf, "");
  AssetName even;
  even.SetId(10);
  EXPECT_EQ(even.Value(), 11u);
}

TEST(QvglAssetName, NamesHoldOneReference) {
  {
    AssetName a;
    a.AssignText("an-held");
    AssetName b(a);
    AssetName c;
    c.Assign(b);
    EXPECT_EQ(c.Name(), a.Name());
  }
  EXPECT_TRUE(String::Existing("an-held").IsNull());
}

namespace {

struct Events {
  std::vector<std::string> log;
  static Events& get() {
    static Events e;
    return e;
  }
};

struct Owner {
  int tag;
  TrackedPointer ptr;
};

void OnFreed(void* owner, void*, size_t size) {
  Events::get().log.push_back("freed " + std::to_string(static_cast<Owner*>(owner)->tag) + " " + std::to_string(size));
}
void OnFreedRetarget(void* owner, void*, size_t) {
  static int elsewhere;
  static_cast<Owner*>(owner)->ptr.SetTarget(&elsewhere);
}
void OnMoved(void* owner, void*, void*, size_t, void* oldTarget, void* newTarget) {
  Events::get().log.push_back("moved " + std::to_string(static_cast<Owner*>(owner)->tag) + " " +
                              std::to_string(static_cast<uint8_t*>(newTarget) - static_cast<uint8_t*>(oldTarget)));
}
void Release(void* start, size_t size, void*) {
  Events::get().log.push_back("release " + std::to_string(reinterpret_cast<uintptr_t>(start) & 0xFFFFF) + " " +
                              std::to_string(size));
}

class Reg : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Registry::Create(), 1);
    reg = GetRegistry();
    ASSERT_EQ(reg->GetLinker()->ParseTypesText(kImageTypes), 1);
    Events::get().log.clear();
    // The callback table is the process's: a test before this one may have filled its static room,
    // and a pair that finds no room falls back to pair 0 (no callbacks).
    ASSERT_TRUE(ReserveCallbacks(static_cast<uint16_t>(CallbackCount() + 16)));
  }
  void TearDown() override { EXPECT_EQ(Registry::Destroy(), 1); }
  Registry* reg = nullptr;
};

void* At(uintptr_t a) { return reinterpret_cast<void*>(a); }

}  // namespace

TEST_F(Reg, PagesAndPadding) {
  EXPECT_EQ(PageIndex(0x1800), 1u);
  EXPECT_EQ(PageIndex(0x12345678), 0x345u);
  EXPECT_EQ(AlignPadding(16, 20), 12u);
  EXPECT_EQ(AlignPadding(4, 8), 0u);
}

TEST_F(Reg, RemovingABlockTellsEveryPointerOnItsPages) {
  // A block of 8192 bytes at 0x1800 spans pages 1, 2 and 3; the registry never touches its bytes.
  ASSERT_EQ(reg->AddBlock(At(0x1800), 8192), 1);
  EXPECT_EQ(reg->AddBlock(At(0x2000), 16), kRegistryOverlap);
  EXPECT_EQ(reg->AddBlock(At(0x9000), 0), kRegistrySizeZero);
  Owner a{1, {}}, b{2, {}}, c{3, {}}, d{4, {}}, e{5, {}};
  a.ptr.Init(At(0x1900), &a, OnFreed, nullptr);
  b.ptr.Init(At(0x1A00), &b, OnFreed, nullptr);  // same page as a: notified first (front of the bucket)
  c.ptr.Init(At(0x3700), &c, OnFreed, nullptr);
  d.ptr.Init(At(0x3800), &d, OnFreed, nullptr);  // just past the block
  e.ptr.Init(At(0x2100), &e, OnFreedRetarget, nullptr);
  EXPECT_EQ(reg->RemoveBlock(At(0x1804), Release, nullptr), kRegistryNoBlock);
  EXPECT_EQ(reg->RemoveBlock(nullptr, Release, nullptr), kRegistryNullAddress);
  ASSERT_EQ(reg->RemoveBlock(At(0x1800), Release, nullptr), 1);
  EXPECT_EQ(Events::get().log, (std::vector<std::string>{"freed 2 8192", "freed 1 8192", "freed 3 8192",
                                                         "release 6144 8192"}));
  EXPECT_EQ(a.ptr.GetTarget(), nullptr);
  EXPECT_EQ(c.ptr.GetTarget(), nullptr);
  EXPECT_EQ(d.ptr.GetTarget(), At(0x3800));
  EXPECT_NE(e.ptr.GetTarget(), nullptr);  // retargeted by its own notification
  EXPECT_FALSE(reg->StartsBlock(At(0x1800)));
}

TEST_F(Reg, FreeDelayHoldsTheAddress) {
  reg->SetFreeDelay(2);
  ASSERT_EQ(reg->AddBlock(At(0x40000), 64), 1);
  ASSERT_EQ(reg->RemoveBlock(At(0x40000), Release, nullptr), 1);
  EXPECT_TRUE(reg->IsDeferred(At(0x40000)));
  EXPECT_EQ(reg->AddBlock(At(0x40000), 64), kRegistryDeferred);
  reg->ProcessDeferred();
  reg->ProcessDeferred();
  EXPECT_TRUE(Events::get().log.empty());
  reg->ProcessDeferred();
  EXPECT_EQ(Events::get().log, std::vector<std::string>{"release 262144 64"});
  EXPECT_EQ(reg->AddBlock(At(0x40000), 64), 1);
}

TEST_F(Reg, ObjectsAreLinkedWhenAddedAndUnlinkedWhenRemoved) {
  testkit::EboBuilder b;
  b.sections.push_back({});
  b.sections[0].data.assign(12, 0);
  b.sections[0].items.push_back({"Vec", 1, 12, 0, 0});
  b.exports.push_back({"reg-vec", 0, "", {0, 0}});
  std::vector<uint8_t> bytes = b.build();
  testkit::AlignedBytes img(bytes);
  ASSERT_EQ(reg->AddObject(img.data(), static_cast<uint32_t>(img.size())), 1);
  EXPECT_EQ(reg->AddObject(img.data(), static_cast<uint32_t>(img.size())), kRegistryOverlap);
  void* addr = nullptr;
  EXPECT_EQ(reg->GetLinker()->FindExport("reg-vec", AssetName(), &addr), 1);
  EXPECT_EQ(addr, img.data() + b.dataOffset(0));

  // A link that fails leaves no block behind.
  std::vector<uint8_t> bad = bytes;
  testkit::put32(bad, 4, 18);
  testkit::AlignedBytes badImg(bad);
  EXPECT_EQ(reg->AddObject(badImg.data(), static_cast<uint32_t>(bad.size())), kEboBadVersion);
  EXPECT_FALSE(reg->StartsBlock(badImg.data()));

  ASSERT_EQ(reg->RemoveBlock(img.data(), Release, nullptr), 1);
  EXPECT_FALSE(reg->GetLinker()->IsLinked(img.data()));
  EXPECT_EQ(reg->GetLinker()->FindExport("reg-vec", AssetName(), &addr), kEboNoExport);
  EXPECT_EQ(img.bytes(), bytes);
}

TEST_F(Reg, MoveRetargetsPointersAndRelinksObjects) {
  testkit::EboBuilder b;
  b.sections.push_back({});
  b.sections[0].data.assign(12, 0);
  b.sections[0].items.push_back({"Vec", 1, 12, 0, 0});
  b.exports.push_back({"mv-vec", 0, "", {0, 0}});
  std::vector<uint8_t> bytes = b.build();
  testkit::AlignedBytes from(bytes), to(bytes.size());
  ASSERT_EQ(reg->AddObject(from.data(), static_cast<uint32_t>(from.size())), 1);
  Owner o{7, {}};
  o.ptr.Init(from.data() + b.dataOffset(0), &o, nullptr, OnMoved);
  EXPECT_EQ(reg->MoveBlock(from.data(), from.data(), Release, nullptr, nullptr), 1);
  EXPECT_TRUE(Events::get().log.empty());
  ASSERT_EQ(reg->MoveBlock(to.data(), from.data(), Release, nullptr, nullptr), 1);
  std::string delta = std::to_string(to.data() - from.data());
  ASSERT_EQ(Events::get().log.size(), 2u);
  EXPECT_EQ(Events::get().log[0], "moved 7 " + delta);
  EXPECT_EQ(o.ptr.GetTarget(), to.data() + b.dataOffset(0));
  EXPECT_TRUE(reg->GetLinker()->IsLinked(to.data()));
  EXPECT_FALSE(reg->GetLinker()->IsLinked(from.data()));
  void* addr = nullptr;
  EXPECT_EQ(reg->GetLinker()->FindExport("mv-vec", AssetName(), &addr), 1);
  EXPECT_EQ(addr, to.data() + b.dataOffset(0));
  EXPECT_FALSE(reg->IsRelocating());
  EXPECT_EQ(reg->RemoveBlock(to.data(), Release, nullptr), 1);
}

TEST_F(Reg, PointersLivingInsideAMovedBlockKeepWorking) {
  alignas(16) static uint8_t from[256], to[256];
  ASSERT_EQ(reg->AddBlock(from, sizeof from), 1);
  // Two owners inside the block track each other, so their bucket links point into the block.
  Owner* a = new (from) Owner{1, {}};
  Owner* b = new (from + 64) Owner{2, {}};
  a->ptr.Init(from + 64, a, OnFreed, OnMoved);
  b->ptr.Init(from + 64 + 8, b, OnFreed, OnMoved);
  ASSERT_EQ(reg->MoveBlock(to, from, Release, nullptr, nullptr), 1);
  Owner* a2 = reinterpret_cast<Owner*>(to);
  Owner* b2 = reinterpret_cast<Owner*>(to + 64);
  EXPECT_EQ(a2->ptr.GetTarget(), to + 64);
  EXPECT_EQ(b2->ptr.GetTarget(), to + 72);
  Events::get().log.clear();
  ASSERT_EQ(reg->RemoveBlock(to, Release, nullptr), 1);
  EXPECT_EQ(Events::get().log.size(), 3u);  // both owners notified at their new place, then the release
  EXPECT_EQ(a2->ptr.GetTarget(), nullptr);
  EXPECT_EQ(b2->ptr.GetTarget(), nullptr);
}

TEST_F(Reg, MovesIntoBusyMemoryWaitAndRetry) {
  alignas(16) static uint8_t a[64], dest[64];
  ASSERT_EQ(reg->AddBlock(dest, sizeof dest), 1);
  reg->SetFreeDelay(1);
  ASSERT_EQ(reg->RemoveBlock(dest, Release, nullptr), 1);  // dest waits to be released
  ASSERT_EQ(reg->AddBlock(a, sizeof a), 1);
  EXPECT_EQ(reg->MoveBlock(dest, a, Release, nullptr, nullptr), kRegistryQueued);
  EXPECT_EQ(reg->MoveBlock(dest + 8, a, Release, nullptr, nullptr), kRegistryAlreadyMoving);
  EXPECT_TRUE(reg->IsPendingMove(a));
  reg->ProcessDeferred();  // one frame left: the move still waits
  EXPECT_EQ(reg->PendingMoveCount(), 1);
  reg->Flush();
  EXPECT_EQ(reg->PendingMoveCount(), 0);
  EXPECT_TRUE(reg->StartsBlock(dest));
  EXPECT_FALSE(reg->StartsBlock(a));
}

TEST_F(Reg, MoveErrors) {
  alignas(16) static uint8_t a[64], b[64], c[64];
  ASSERT_EQ(reg->AddBlock(a, sizeof a), 1);
  ASSERT_EQ(reg->AddBlock(b, sizeof b), 1);
  EXPECT_EQ(reg->MoveBlock(c, a, nullptr, nullptr, nullptr), kRegistryNullAddress);
  EXPECT_EQ(reg->MoveBlock(a, c, Release, nullptr, nullptr), kRegistryNoSource);
  EXPECT_EQ(reg->MoveBlock(b + 8, a, Release, nullptr, nullptr), kRegistryDestTaken);
}

TEST_F(Reg, OwnerMayStartWithItsTrackedPointer) {
  struct First {
    TrackedPointer ptr;
    int tag = 9;
  };
  static void* seen;
  seen = nullptr;
  First f;
  ASSERT_EQ(reg->AddBlock(At(0x70000), 16), 1);
  f.ptr.Init(At(0x70004), &f, [](void* owner, void*, size_t) { seen = owner; }, nullptr);
  ASSERT_EQ(reg->RemoveBlock(At(0x70000), Release, nullptr), 1);
  EXPECT_EQ(seen, &f);
}

TEST_F(Reg, CallbackPairsAreSharedAndTheTableGrowsOnRequest) {
  EXPECT_EQ(RegisterCallbacks(nullptr, nullptr), 0);
  uint16_t a = RegisterCallbacks(OnFreed, OnMoved);
  EXPECT_EQ(RegisterCallbacks(OnFreed, OnMoved), a);
  EXPECT_NE(RegisterCallbacks(OnFreed, nullptr), a);
  // Without reserving, the static table holds 16 pairs.
  static FreedFn distinct[24];
  uint16_t last = 0;
  ASSERT_TRUE(ReserveCallbacks(64));
  for (int i = 0; i < 24; ++i) {
    distinct[i] = reinterpret_cast<FreedFn>(reinterpret_cast<uintptr_t>(&distinct[i]));
    last = RegisterCallbacks(distinct[i], OnMoved);
  }
  EXPECT_NE(last, 0xFFFF);
  EXPECT_GT(CallbackCount(), 16);
  EXPECT_EQ(RegisterCallbacks(OnFreed, OnMoved), a);  // copied over when the table grew
}

TEST_F(Reg, OverlappingMovesOfOneBlockHappenAtOnce) {
  alignas(16) static uint8_t buf[128];
  for (int i = 0; i < 64; ++i) buf[i] = static_cast<uint8_t>(i);
  static int hookCalls;
  hookCalls = 0;
  reg->SetSelfOverlapHook([](void** source) { hookCalls += *source == buf ? 1 : 100; });
  reg->SetFreeDelay(3);  // a self-overlapping move releases at once all the same
  ASSERT_EQ(reg->AddBlock(buf, 64), 1);
  ASSERT_EQ(reg->MoveBlock(buf + 16, buf, Release, nullptr, nullptr), 1);
  EXPECT_EQ(hookCalls, 1);
  EXPECT_TRUE(reg->StartsBlock(buf + 16));
  EXPECT_EQ(reg->DeferredCount(), 0);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(buf[16 + i], i);
}

TEST_F(Reg, QueuedMovesKeepTheirDestinations) {
  alignas(16) static uint8_t a[64], b[64], dest[128];
  ASSERT_EQ(reg->AddBlock(dest, sizeof dest), 1);
  reg->SetFreeDelay(1);
  ASSERT_EQ(reg->RemoveBlock(dest, Release, nullptr), 1);
  ASSERT_EQ(reg->AddBlock(a, sizeof a), 1);
  ASSERT_EQ(reg->AddBlock(b, sizeof b), 1);
  EXPECT_EQ(reg->MoveBlock(dest, a, Release, nullptr, nullptr), kRegistryQueued);
  EXPECT_EQ(reg->MoveBlock(dest + 32, b, Release, nullptr, nullptr), kRegistryDestBusy);
  reg->Flush();
}
