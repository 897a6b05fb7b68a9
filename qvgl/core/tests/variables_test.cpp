/*
 * Checks how slots, the ExternalVariable records inside objects, are bound to named variables and
 * follow them. Creating an object variable in a namespace queues its slots; Resolve searches from
 * that namespace upward for the nearest match and makes the slot a listener of it. Through the
 * listeners, new data, a moved or removed registry block and the variable's destruction reach the
 * slot, and a slot that loses its variable puts its namespace back in the queue. The address table
 * is tested by itself. The registry and the resolve mode are not part of a context, so tests put
 * them back themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qvgl/core/address.h"
#include "qvgl/core/registry.h"
#include "qvgl/core/variables.h"
#include "testkit/object_image_writer.h"

using namespace QvglCore;

namespace {

// An object variable's data as the game lays it out: two words, the slot count, the accessor word,
// then the slots.
struct alignas(16) TestObject {
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t count = 0;
  uint32_t accessor = 0;
  ExternalVariable slots[4] = {};
};

// Both limits matter: count says how many slots are in use, 4 how many the array has, so a damaged
// count can't lead past the array. A null answer tells the caller that the slots have ended.
ExternalVariable* TestAccessor(void* object, uint32_t index) {
  TestObject* o = static_cast<TestObject*>(object);
  return index < o->count && index < 4 ? &o->slots[index] : nullptr;
}

class Variables : public ::testing::Test {
 protected:
  // Builds /game/team/player, the chain that the scoping tests walk. The accessor is registered
  // anew for each test, and doing so again still gives 1.
  void SetUp() override {
    ASSERT_EQ(RegisterSlotAccessor(TestAccessor), 1);
    ASSERT_EQ(CreateVariableContext(&ctx), 1);
    root = ctx->Root();
    ASSERT_EQ(CreateNamespace("game", root, &game), 1);
    ASSERT_EQ(CreateNamespace("team", game, &team), 1);
    ASSERT_EQ(CreateNamespace("player", team, &player), 1);
  }
  // Slots go first, while the variables they listen to still exist, so that each can leave its
  // variable's listeners; the context goes after. Without the last call, a changed resolve mode
  // would carry over to the next test.
  void TearDown() override {
    for (TestObject& o : objects)
      for (ExternalVariable& s : o.slots) ExternalVariable::Destroy(&s);
    EXPECT_EQ(DestroyVariableContext(ctx), 1);
    SetResolveMode(0);
  }

  // An object in player with one slot keyed (float, "speed").
  TestObject* MakeObject(Namespace* ns, const char* slotName = "speed") {
    objects.emplace_back();
    TestObject* o = &objects.back();
    // Count, accessor and keys are filled in before CreateVariable, which already reads the slots
    // through them to count and queue them.
    o->count = 1;
    o->accessor = SlotAccessorWord(TestAccessor);
    o->slots[0].SetType(floatType);
    o->slots[0].SetName(String(slotName));
    Variable* v = nullptr;
    EXPECT_EQ(ns->CreateVariable(String("Obj"), String("obj"), AssetName(), o, sizeof(TestObject), 1, kVarObject,
                                 nullptr, &v),
              1);
    return o;
  }

  VariableContext* ctx = nullptr;
  Namespace* root = nullptr;
  Namespace* game = nullptr;
  Namespace* team = nullptr;
  Namespace* player = nullptr;
  String floatType{"float"};
  String speed{"speed"};
  std::vector<TestObject> objects = std::vector<TestObject>();

 public:
  // Variables keep the address of an element and listeners that of its slots, so the vector must
  // not reallocate; a test may hold up to eight objects at a time. clear() keeps the reserved
  // room.
  Variables() { objects.reserve(8); }
};

TEST_F(Variables, ScopingFindsTheNearestVisibleVariable) {
  struct Case {
    const char* what;
    int32_t mode;
    bool parentVariable;
    bool parentBlocker;
    int expected;  // 0 unbound, 1 grandparent's, 2 parent's
  } cases[] = {
      {"grandparent binds", 0, false, false, 1}, {"parent hides", 0, true, false, 2},
      {"blocker unbinds", 0, false, true, 0},    {"scoped: grandparent", 2, false, false, 1},
      {"scoped: parent hides", 2, true, false, 2}, {"scoped: blocker", 2, false, true, 0},
      {"tree: parent hides", 1, true, false, 2},
  };
  for (const Case& c : cases) {
    // The fixture's SetUp has already run, so each case takes the old context down before it
    // builds a new one; the last one is left to the fixture's TearDown. The mode is set after this
    // pair because TearDown puts it back to 0.
    TearDown();
    objects.clear();
    SetUp();
    SetResolveMode(c.mode);
    float grand = 1.0f, parent = 2.0f;
    ASSERT_EQ(game->CreateVariable(floatType, speed, AssetName(), &grand, 4, 1, kVarData, nullptr, nullptr), 1);
    if (c.parentVariable) {
      ASSERT_EQ(team->CreateVariable(floatType, speed, AssetName(), &parent, 4, 1, kVarData, nullptr, nullptr), 1);
    }
    if (c.parentBlocker) {
      ASSERT_EQ(team->CreateBlocker(floatType, speed, AssetName(), nullptr), 1);
    }
    TestObject* o = MakeObject(player);
    // Resolve returns the slots that found no variable. With a blocker in team, the search from
    // player stops there and does not go on to game.
    const VectorAlloc<ExternalVariable*>& unresolved = ctx->Resolve();
    void* want = c.expected == 0 ? nullptr : c.expected == 1 ? static_cast<void*>(&grand) : &parent;
    // No default is set for float here, so an unbound slot reads null.
    EXPECT_EQ(o->slots[0].Data(), want) << c.what;
    EXPECT_EQ(o->slots[0].IsBound(), c.expected != 0) << c.what;
    EXPECT_EQ(unresolved.Count(), c.expected == 0 ? 1 : 0) << c.what;
    // In mode 0 a namespace with an unbound slot stays queued for the next Resolve.
    if (c.mode == 0) {
      EXPECT_EQ(player->IsQueued(), c.expected == 0) << c.what;
      EXPECT_EQ(ctx->Counters().bound, c.expected == 0 ? 0 : 1) << c.what;
    }
  }
}

TEST_F(Variables, FreedBlockResetsSlotsAndRequeuesTheirNamespace) {
  ASSERT_EQ(Registry::Create(), 1);
  alignas(16) static float block[64];
  float fallback = 9.0f, defaultValue = 0.0f;
  ASSERT_EQ(GetRegistry()->AddBlock(block, sizeof(block)), 1);
  // An unbound slot's Data() gives the default of its type. The slot therefore reads &block[3] at
  // first, &defaultValue once the block is gone, and &fallback after the next Resolve.
  ASSERT_EQ(ctx->SetTypeDefault(floatType, &defaultValue), 1);
  ASSERT_EQ(root->CreateVariable(floatType, speed, AssetName(), &fallback, 4, 1, kVarData, nullptr, nullptr), 1);
  Variable* near = nullptr;
  ASSERT_EQ(team->CreateVariable(floatType, speed, AssetName(), &block[3], 4, 2, kVarData, nullptr, &near), 1);
  TestObject* o = MakeObject(player);
  ctx->Resolve();
  ASSERT_EQ(o->slots[0].Data(), &block[3]);
  EXPECT_EQ(o->slots[0].mVariable & 3u, 3u);  // two elements, touched
  EXPECT_FALSE(player->IsQueued());

  // Removing the block destroys the variable whose data lay in it; the listening slot is unbound
  // and its namespace queued again, all without a call to Resolve.
  ASSERT_EQ(GetRegistry()->RemoveBlock(block, nullptr, nullptr), 1);
  Variable* gone = nullptr;
  EXPECT_EQ(team->FindVariable(speed, AssetName(), &gone), kVarNotFound);
  EXPECT_FALSE(o->slots[0].IsBound());
  EXPECT_EQ(o->slots[0].Data(), &defaultValue);
  EXPECT_TRUE(player->IsQueued());
  ctx->Resolve();
  EXPECT_EQ(o->slots[0].Data(), &fallback);
  EXPECT_EQ(Registry::Destroy(), 1);
}

TEST_F(Variables, DataChangesAndMovesReachBoundSlots) {
  ASSERT_EQ(Registry::Create(), 1);
  alignas(16) static uint8_t from[256], to[256];
  ASSERT_EQ(GetRegistry()->AddBlock(from, sizeof(from)), 1);
  Variable* v = nullptr;
  ASSERT_EQ(game->CreateVariable(floatType, speed, AssetName(), from + 16, 4, 1, kVarData, nullptr, &v), 1);
  TestObject* o = MakeObject(player);
  ctx->Resolve();
  ASSERT_EQ(o->slots[0].Data(), from + 16);
  // The new address comes first. The variable keeps its offset of 16 inside the block, and the
  // move counts as a change just as SetData does. The callback has nothing to do in this test.
  ASSERT_EQ(GetRegistry()->MoveBlock(to, from, [](void*, size_t, void*) {}, nullptr, nullptr), 1);
  EXPECT_EQ(o->slots[0].Data(), to + 16);
  EXPECT_EQ(v->ChangeCount(), 1);
  float other = 0;
  EXPECT_EQ(v->SetData(&other), 1);
  EXPECT_EQ(o->slots[0].Data(), &other);
  EXPECT_EQ(v->ChangeCount(), 2);
  EXPECT_EQ(Registry::Destroy(), 1);
}

TEST_F(Variables, AliasesBindTheirTargetAndDieWithIt) {
  float value = 3.0f;
  Variable* target = nullptr;
  ASSERT_EQ(root->CreateVariable(floatType, String("real"), AssetName(), &value, 4, 1, kVarData, nullptr, &target), 1);
  Variable* alias = nullptr;
  // The target is looked for from team upward, which is how `real` is found in root.
  ASSERT_EQ(team->CreateAlias(speed, AssetName(), floatType, String("real"), AssetName(), &alias), 1);
  EXPECT_EQ(alias->AliasTarget(), target);
  EXPECT_EQ(alias->SetData(&value), kVarDataNotSettable);
  Variable* second = nullptr;
  EXPECT_EQ(team->CreateAlias(speed, AssetName(), floatType, String("real"), AssetName(), &second), kVarAliasExists);
  EXPECT_EQ(team->CreateAlias(String("x"), AssetName(), floatType, String("none"), AssetName(), &second),
            kVarNotFound);
  TestObject* o = MakeObject(player);
  ctx->Resolve();
  // The slot is bound to the target itself and not to the alias, so it listens to the target
  // directly.
  EXPECT_EQ(o->slots[0].BoundVariable(), target);
  EXPECT_EQ(o->slots[0].Data(), &value);
  // Destroying the target takes its alias along; otherwise speed would still be found in team with
  // nothing behind it.
  ASSERT_EQ(DestroyVariable(target), 1);
  Variable* found = nullptr;
  EXPECT_EQ(team->FindVariable(speed, AssetName(), &found), kVarNotFound);
  EXPECT_FALSE(o->slots[0].IsBound());
  EXPECT_TRUE(player->IsQueued());
}

TEST_F(Variables, NamespaceAndVariableErrors) {
  Namespace* out = nullptr;
  EXPECT_EQ(ctx->FindNamespace("/", &out), 1);
  EXPECT_EQ(out, root);
  EXPECT_EQ(ctx->FindNamespace("/game/team/player", &out), 1);
  EXPECT_EQ(out, player);
  EXPECT_EQ(ctx->FindNamespace("/game/nobody/player", &out), kVarNamespaceNotFound);
  EXPECT_EQ(out, nullptr);
  // A full path begins with a slash and has no empty part between slashes. A namespace name may
  // not contain a slash, and 256 characters are the most it may have.
  EXPECT_EQ(ctx->FindNamespace("game", &out), kVarBadPath);
  EXPECT_EQ(ctx->FindNamespace(nullptr, &out), kVarBadPath);
  EXPECT_EQ(ctx->FindNamespace("/game//team", &out), kVarBadPath);
  EXPECT_EQ(game->FindRelative("", &out), kVarBadPath);
  EXPECT_EQ(CreateNamespace("a/b", root, &out), kVarBadName);
  EXPECT_EQ(CreateNamespace(nullptr, root, &out), kVarBadName);
  EXPECT_EQ(CreateNamespace(std::string(257, 'n').c_str(), root, &out), kVarNameTooLong);
  EXPECT_EQ(CreateNamespace(std::string(256, 'n').c_str(), root, &out), 1);
  EXPECT_EQ(CreateNamespace("x", nullptr, &out), kVarNullParent);
  EXPECT_EQ(CreateNamespace("game", root, &out), kVarChildExists);
  EXPECT_EQ(root->GetParent(&out), kVarRootHasNoParent);
  EXPECT_EQ(root->GetChild(5, &out), kVarBadIndex);
  EXPECT_EQ(DestroyNamespace(root), kVarRootNotDestroyable);
  EXPECT_EQ(DestroyNamespace(nullptr), kVarNullNamespace);
  EXPECT_EQ(root->DestroyChild("nobody"), kVarNamespaceNotFound);

  float f = 0;
  int32_t i = 0;
  ASSERT_EQ(game->CreateVariable(floatType, speed, AssetName(), &f, 4, 1, kVarData, nullptr, nullptr), 1);
  // A variable's identity in a namespace is its name and asset: another type does not make it
  // distinct, another asset does.
  EXPECT_EQ(game->CreateVariable(String("int"), speed, AssetName(), &i, 4, 1, kVarData, nullptr, nullptr),
            kVarVariableExists);
  EXPECT_EQ(game->CreateVariable(String("int"), speed, AssetName("other"), &i, 4, 1, kVarData, nullptr, nullptr), 1);
  EXPECT_EQ(game->CreateBlocker(String(), String("b"), AssetName(), nullptr), kVarNullType);
  EXPECT_EQ(game->CreateBlocker(floatType, String(), AssetName(), nullptr), kVarBadName);
  // The clash here is with the variable speed, as game holds no blocker; the result is
  // kVarBlockerExists all the same.
  EXPECT_EQ(game->CreateBlocker(floatType, speed, AssetName(), nullptr), kVarBlockerExists);
  EXPECT_EQ(DestroyVariable(nullptr), kVarNullVariable);
  Variable* v = nullptr;
  EXPECT_EQ(game->GetVariable(2, &v), kVarBadIndex);
  EXPECT_EQ(game->FindVariableTyped(String("int"), speed, AssetName(), &v), kVarNotFound);

  // Blockers stay in front, and a namespace holds at most 255.
  for (int k = 0; k < 255; ++k)
    ASSERT_EQ(team->CreateBlocker(floatType, String(("b" + std::to_string(k)).c_str()), AssetName(), nullptr), 1);
  EXPECT_EQ(team->CreateBlocker(floatType, String("one more"), AssetName(), nullptr), kVarTooManyBlockers);
  // The limit counts blockers alone, so a variable still fits; with the blockers at 0 to 254 it
  // gets index 255.
  ASSERT_EQ(team->CreateVariable(floatType, speed, AssetName(), &f, 4, 1, kVarData, nullptr, &v), 1);
  EXPECT_EQ(team->BlockerCount(), 255);
  Variable* at = nullptr;
  team->GetVariable(255, &at);
  EXPECT_EQ(at, v);

  // Chunk sizes are fixed while anything exists.
  EXPECT_EQ(SetNamespaceChunkSize(0), kVarChunkZero);
  EXPECT_EQ(SetNamespaceChunkSize(50), kVarNamespacesExist);
  EXPECT_EQ(SetVariableChunkSize(50), kVarVariablesExist);
  Variable* other = nullptr;
  VariableContext* second = nullptr;
  ASSERT_EQ(CreateVariableContext(&second), 1);
  EXPECT_EQ(second->Root()->CreateAliasOf(v, String("alias"), AssetName(), &other), kVarOtherContext);
  DestroyVariableContext(second);
}

TEST_F(Variables, SlotSetDataUnbindsAndCopiesFollowTheVariable) {
  float a = 1, b = 2;
  Variable* v = nullptr;
  ASSERT_EQ(game->CreateVariable(floatType, speed, AssetName(), &a, 4, 1, kVarData, nullptr, &v), 1);
  TestObject* o = MakeObject(player);
  ctx->Resolve();
  ASSERT_TRUE(o->slots[0].IsBound());
  ExternalVariable copy;
  // A copy of a bound slot becomes a listener in its own right, which is why the count is 2.
  ExternalVariable::Construct(&copy, o->slots[0]);
  EXPECT_EQ(v->ListenerCount(), 2);
  EXPECT_EQ(o->slots[0].SetData(&a), 1);  // same address: stays bound
  EXPECT_TRUE(o->slots[0].IsBound());
  // Own data at another address cuts the slot loose from v and takes it out of the listeners; the
  // copy stays and follows v->SetData.
  EXPECT_EQ(o->slots[0].SetData(&b), 1);
  EXPECT_FALSE(o->slots[0].IsBound());
  EXPECT_EQ(o->slots[0].Data(), &b);
  EXPECT_EQ(v->ListenerCount(), 1);
  v->SetData(&b);
  EXPECT_EQ(copy.Data(), &b);
  ExternalVariable::Destroy(&copy);
  EXPECT_EQ(v->ListenerCount(), 0);
  o->slots[0].Bind(nullptr, nullptr);
  EXPECT_EQ(o->slots[0].Data(), nullptr);
}

TEST(QvglAddressTable, SharedHandlesCountAndStaleHandlesReadNull) {
  // Other tests may have left entries, so the count is compared with this start value and not with
  // 0.
  int32_t base = AddressEntryCount();
  int x = 0, y = 0;
  uint32_t h = AcquireAddress(&x);
  EXPECT_EQ(AcquireAddress(&x), h);
  EXPECT_LT(h, 1u << kAddressHandleBits);
  EXPECT_EQ(AddressOf(h), &x);
  // Two acquires need two releases: the first leaves the entry alive, the second frees it.
  ReleaseAddress(h);
  EXPECT_EQ(AddressOf(h), &x);
  ReleaseAddress(h);
  EXPECT_EQ(AddressOf(h), nullptr);
  uint32_t reused = AcquireAddress(&y);
  EXPECT_NE(reused, h);  // same entry, new generation
  EXPECT_EQ(AddressOf(h), nullptr);
  ReleaseAddress(h);  // stale: ignored
  EXPECT_EQ(AddressOf(reused), &y);
  // An index past every entry made so far, or the highest one, reads null rather than out of the table.
  EXPECT_EQ(AddressOf((reused & kAddressIndexMask) + 1000), nullptr);
  EXPECT_EQ(AddressOf(kAddressIndexMask | (1u << kAddressIndexBits)), nullptr);
  uint32_t owned = CreateOwnedAddress(&x, &y);
  EXPECT_EQ(OwnerOf(owned), &y);
  SetOwnedAddress(owned, &y);
  EXPECT_EQ(AddressOf(owned), &y);
  ReleaseAddress(owned);  // owned handles are not counted
  EXPECT_EQ(AddressOf(owned), &y);
  DestroyOwnedAddress(owned);
  ReleaseAddress(reused);
  EXPECT_EQ(AddressEntryCount(), base);
  // Many shared entries survive rehashing and leave cleanly.
  std::vector<int> many(500);
  std::vector<uint32_t> hs;
  for (int& m : many) hs.push_back(AcquireAddress(&m));
  for (size_t k = 0; k < many.size(); ++k) EXPECT_EQ(AddressOf(hs[k]), &many[k]);
  for (size_t k = 0; k < many.size(); k += 2) ReleaseAddress(hs[k]);
  // The even entries are gone by now, and acquiring the others must still find their old handles,
  // so removing an entry may not break the search for its neighbours. Each of these now has two
  // references and needs two releases.
  for (size_t k = 1; k < many.size(); k += 2) EXPECT_EQ(AcquireAddress(&many[k]), hs[k]);
  for (size_t k = 1; k < many.size(); k += 2) {
    ReleaseAddress(hs[k]);
    ReleaseAddress(hs[k]);
  }
  EXPECT_EQ(AddressEntryCount(), base);
}

}  // namespace

namespace {

// Slots inside a linked image: linking clears the words the file carried, a move keeps the slot in its
// variable's listeners at its new place, unlinking unbinds it.
TEST(QvglVariableSlots, LinkedSlotsFollowTheirImage) {
  ASSERT_EQ(Registry::Create(), 1);
  VariableContext* ctx = nullptr;
  ASSERT_EQ(CreateVariableContext(&ctx), 1);
  testkit::EboBuilder b;
  b.sections.push_back({});
  // Two slots of 20 bytes each make up the section. In the first, bytes 12 to 19 carry junk that
  // could pass for a live binding if linking did not clear it.
  b.sections[0].data.assign(40, 0);
  for (size_t i = 12; i < 20; ++i) b.sections[0].data[i] = 0x5A;  // mData and mVariable as the file has them
  b.sections[0].items.push_back({"ExternalVariable", 2, 20, 0, 0});
  testkit::AlignedBytes image(b.build());
  testkit::AlignedBytes moved(image.size());
  ASSERT_EQ(GetRegistry()->AddObject(image.data(), static_cast<uint32_t>(image.size())), 1);
  ExternalVariable* slot = reinterpret_cast<ExternalVariable*>(image.data() + b.dataOffset(0));
  EXPECT_EQ(slot->mData, 0u);
  EXPECT_EQ(slot->mVariable, 0u);

  float value = 4.0f;
  Variable* v = nullptr;
  ASSERT_EQ(ctx->Root()->CreateVariable(String("float"), String("x"), AssetName(), &value, 4, 1, kVarData, nullptr,
                                        &v),
            1);
  ASSERT_EQ(slot->Bind(v, nullptr), 1);
  ASSERT_EQ(v->ListenerCount(), 1);
  ASSERT_EQ(GetRegistry()->MoveBlock(moved.data(), image.data(), [](void*, size_t, void*) {}, nullptr, nullptr), 1);
  ExternalVariable* there = reinterpret_cast<ExternalVariable*>(moved.data() + b.dataOffset(0));
  ASSERT_EQ(v->ListenerCount(), 1);
  // The listener entry must point to the slot's new place; with the old address, SetData would
  // write into the memory the image has left.
  EXPECT_EQ(v->Listener(0).slot, there);
  EXPECT_EQ(there->Data(), &value);
  v->SetData(&value);  // rebinding every listener touches only the moved slot

  ASSERT_EQ(GetRegistry()->RemoveBlock(moved.data(), nullptr, nullptr), 1);
  EXPECT_EQ(v->ListenerCount(), 0);
  EXPECT_EQ(DestroyVariableContext(ctx), 1);
  EXPECT_EQ(Registry::Destroy(), 1);
}

TEST(QvglVariableSlots, DestroyingAnObjectVariableUnbindsItsSlots) {
  ASSERT_EQ(RegisterSlotAccessor(TestAccessor), 1);
  VariableContext* ctx = nullptr;
  ASSERT_EQ(CreateVariableContext(&ctx), 1);
  Namespace* ns = nullptr;
  ASSERT_EQ(CreateNamespace("n", ctx->Root(), &ns), 1);
  float value = 1.0f;
  Variable* data = nullptr;
  ASSERT_EQ(ctx->Root()->CreateVariable(String("float"), String("s"), AssetName(), &value, 4, 1, kVarData, nullptr,
                                        &data),
            1);
  TestObject o;
  o.count = 2;
  o.accessor = SlotAccessorWord(TestAccessor);
  for (int i = 0; i < 2; ++i) {
    o.slots[i].SetType(String("float"));
    o.slots[i].SetName(String("s"));
  }
  Variable* obj = nullptr;
  ASSERT_EQ(ns->CreateVariable(String("Obj"), String("o"), AssetName(), &o, sizeof(o), 1, kVarObject, nullptr, &obj),
            1);
  EXPECT_EQ(ns->Pending(), 2);
  EXPECT_EQ(ctx->Counters().objectSlots, 2);
  ctx->Resolve();
  EXPECT_EQ(ctx->Counters().bound, 2);
  EXPECT_EQ(ctx->Counters().completed, 1);
  EXPECT_EQ(data->ListenerCount(), 2);
  // Destroying the namespace destroys the object variable in it, which unbinds both slots although
  // the object's memory stays with the test.
  ASSERT_EQ(DestroyNamespace(ns), 1);
  EXPECT_EQ(data->ListenerCount(), 0);
  EXPECT_FALSE(o.slots[0].IsBound());
  EXPECT_EQ(ctx->Counters().objectSlots, 0);
  EXPECT_EQ(ctx->QueueLength(), 0);

  // A damaged count is cut back to the slots the accessor hands out.
  o.count = 0xFFFFFFF0u;
  // The accessor answers null from index 4 on, so the result is 4; a count below that, such as 3,
  // is kept.
  EXPECT_EQ(ObjectSlotCount(&o), 4u);
  o.count = 3;
  EXPECT_EQ(ObjectSlotCount(&o), 3u);
  for (ExternalVariable& s : o.slots) ExternalVariable::Destroy(&s);
  EXPECT_EQ(DestroyVariableContext(ctx), 1);
}

}  // namespace
