/*
 * Checks reference counting, the release-at-end vector, member tables, the collector's list and
 * scope chains. A new value starts with count 0 and is parked in the vector; a drain destroys the
 * parked values nobody has taken a reference to. The tests therefore take references, drain, and
 * look at which values survive. Each one has to leave no live blocks, because the tear-down
 * compares the host's block list with zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_host.h"
#include "vyt/value.h"

namespace {

class ValueTest : public ::testing::Test {
protected:
  void SetUp() override {
    vyttest::resetHost();
    table_ = vyttest::makeTable();
    QVStringC::MemInitialize(&table_);
    // The vector holds 16 values, a size that one test below fills exactly.
    ASSERT_TRUE(VytValuesInitialise(&table_, 16));
  }
  void TearDown() override {
    VytValuesShutdown();
    QVStringC::MemUninitialize();
    EXPECT_EQ(vyttest::host().blocks.size(), 0u) << "every value goes back to the host";
  }
  VytUserFunctions table_{};
};

TEST_F(ValueTest, CountsSaturateInsteadOfWrapping) {
  VytInteger* v = VytInteger::Create(7);
  // 4095 is the highest count. Setting it directly avoids thousands of AddRef calls before the one
  // that has to saturate.
  v->setRefCount(4095);
  v->AddRef();
  EXPECT_EQ(v->getRefCount(), 4095u);
  EXPECT_TRUE(v->GetMaxRefCountHit());
  for (int i = 0; i < 4095; ++i) v->Release();
  EXPECT_EQ(v->getRefCount(), 4095u) << "a saturated value is permanent";
  VytDrainReleaseAtEnd();
  EXPECT_EQ(v->value, 7);

  VytFloat* f = VytFloat::Create(1.5f);
  VytDrainReleaseAtEnd();  // destroyed: back on the free list
  VytFloat* g = VytFloat::Create(2.5f);
  EXPECT_EQ(f, g) << "a pooled float is reused";
  // Releasing a count of 0 would wrap below zero; instead the value becomes permanent at 4095.
  g->Release();  // count 0 -> permanent
  EXPECT_EQ(g->getRefCount(), 4095u);
  EXPECT_TRUE(g->GetMaxRefCountHit());
  // Give the two permanent values back so that the test ends with no live blocks.
  v->Free();
  // Permanent values ignore Release and drains, so freeing them by hand is the only way to return
  // their memory.
  g->Free();
  // g was created after the last drain and still has its entry, which must go so that nothing
  // later reaches the freed value.
  VytReleaseAtEndVector()->RemoveAt(0);
  while (VytReleaseAtEndVector()->GetNumValues()) VytReleaseAtEndVector()->PopValue();
}

TEST_F(ValueTest, DrainDestroysWhatNobodyKept) {
  VytBoolean* dropped = VytBoolean::Create(true);
  VytBoolean* kept = VytBoolean::Create(false);
  kept->AddRef();
  EXPECT_TRUE(dropped->IsReleaseAtEnd());
  // Both are parked although one has a reference: AddRef does not take a value out of the vector,
  // the drain does.
  EXPECT_EQ(VytReleaseAtEndVector()->GetNumValues(), 2u);
  VytDrainReleaseAtEnd();
  EXPECT_EQ(VytReleaseAtEndVector()->GetNumValues(), 0u);
  EXPECT_FALSE(kept->IsReleaseAtEnd());
  EXPECT_EQ(kept->getRefCount(), 1u);
  EXPECT_EQ(VytBoolean::Create(true), dropped) << "the dropped boolean went back to its free list";

  // A release to zero parks the value again; the next drain destroys it.
  kept->Release();
  EXPECT_TRUE(kept->IsReleaseAtEnd());
  VytDrainReleaseAtEnd();
}

TEST_F(ValueTest, FullVectorMakesValuesUnregisteredAndReleaseImmediate) {
  std::vector<VytInteger*> held;
  for (int i = 0; i < 16; ++i) held.push_back(VytInteger::Create(i));
  ASSERT_TRUE(VytReleaseAtEndVector()->IsVectorFull());
  // With all 16 places taken, the string cannot be parked, so no drain will ever look at it and
  // its last Release has to destroy it.
  VytString* s = VytString::Create("late");
  EXPECT_FALSE(s->IsReleaseAtEnd());
  s->AddRef();
  // Counted after the string exists, so a drop can only come from the release that follows.
  long before = static_cast<long>(vyttest::host().blocks.size());
  s->Release();  // the vector is full: destroyed at once (its text block goes back)
  EXPECT_LT(static_cast<long>(vyttest::host().blocks.size()), before);
  VytDrainReleaseAtEnd();
}

TEST_F(ValueTest, SpecialNamesLiveOutsideTheItems) {
  VytObject* o = VytExtObject::CreateNewVytObject();
  VytObject* proto = VytExtObject::CreateNewVytObject();
  o->AddRef();
  ASSERT_TRUE(o->members.Set("PROTOTYPE", proto));
  EXPECT_EQ(o->members.GetPrototype(), proto);
  // The special names are matched without regard to case and kept in their own slots, so the table
  // needs no item array for them.
  EXPECT_TRUE(o->members.IsEmpty()) << "no item array for a special name";
  EXPECT_EQ(o->members.Lookup("prototype"), proto);
  ASSERT_TRUE(o->members.Set("__Proto__", proto));
  EXPECT_EQ(o->members.Get__Proto__(), proto);
  // One reference for each of the two slots. Destroying the owner has to drop both, or the second
  // object would stay in the collector's list.
  EXPECT_EQ(proto->getRefCount(), 2u);
  o->Release();
  VytDrainReleaseAtEnd();
  EXPECT_EQ(VytGC::Head(), nullptr) << "both objects left the collector's list";
}

TEST_F(ValueTest, MemberTableStoresFindsRemovesAndDoubles) {
  VytNativeHash table(8);
  std::vector<VytInteger*> values;
  for (int i = 0; i < 8; ++i) {
    values.push_back(VytInteger::Create(i));
    ASSERT_TRUE(table.Set(("m" + std::to_string(i)).c_str(), values.back()));
  }
  EXPECT_EQ(table.Size(), 8u) << "eight names fill a table of eight";
  VytInteger* ninth = VytInteger::Create(8);
  ASSERT_TRUE(table.Set("m8", ninth));
  // Doubling waits until a name finds no room: eight names fit into eight slots, the ninth makes
  // it 16.
  EXPECT_EQ(table.Size(), 16u) << "the ninth name doubles it";
  for (int i = 0; i <= 8; ++i) {
    // The look-ups use "M0" to "M8" for names stored as "m0" to "m8", so they also show that case
    // is ignored after the table has been rebuilt.
    VytValue* v = table.Lookup(("M" + std::to_string(i)).c_str());
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(c_integer(v)->value, i);
  }

  // Replace, remove (a deleted slot that a later store reuses) and iterate.
  VytInteger* other = VytInteger::Create(99);
  table.Set("m3", other);
  // The table owns one reference to what it stores: replacing moves it from the old value to the
  // new, and removing gives it up.
  EXPECT_EQ(values[3]->getRefCount(), 0u);
  EXPECT_EQ(other->getRefCount(), 1u);
  table.Remove("m3");
  EXPECT_EQ(table.Lookup("m3"), nullptr);
  EXPECT_EQ(other->getRefCount(), 0u);
  int live = 0;
  for (int i = table.First(); i >= 0; i = table.Next(i)) ++live;
  // Nine names were stored and m3 was removed. Iteration must pass over the deleted slot as well
  // as the empty ones.
  EXPECT_EQ(live, 8);
  table.Set("", other);  // the empty name is ignored
  EXPECT_EQ(other->getRefCount(), 0u);
  table.Clear();
  EXPECT_EQ(table.First(), -1);
  VytDrainReleaseAtEnd();
}

TEST_F(ValueTest, GlobalSizedTableStillFindsItsNames) {
  // The global object's table has 11 slots: the home slot is the hash AND 10.
  VytNativeHash table(11);
  VytInteger* v = VytInteger::Create(1);
  // 10 is binary 1010, so the mask can only yield home slots 0, 2, 8 and 10. Names collide early
  // and are found by probing on, both before and after the table grows.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(table.Set(("g" + std::to_string(i)).c_str(), v));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(table.Lookup(("g" + std::to_string(i)).c_str()), v) << i;
  // All 40 names hold the same value, so its count equals the number of stored entries.
  EXPECT_EQ(v->getRefCount(), 40u);
  table.Clear();
  VytDrainReleaseAtEnd();
}

TEST_F(ValueTest, CollectorListLinksNewestFirst) {
  VytObject* a = VytExtObject::CreateNewVytObject();
  VytObject* b = VytExtObject::CreateNewVytObject(4);
  VytNativeFunction* f = VytExtObject::CreateNewVytFunction([](VytValue*, int) { return VytUndefinedValue(); });
  EXPECT_EQ(VytGC::Head(), f);
  EXPECT_EQ(VytGC::GetNextGCVytValue(f), b);
  EXPECT_EQ(VytGC::GetNextGCVytValue(b), a);
  // The list runs f, b, a; going back from a therefore gives b.
  EXPECT_EQ(VytGC::GetPrevGCVytValue(a), b);
  b->members.Set("child", a);
  // Marking follows members, so a is reached through b, while f has no link from it and stays
  // unmarked.
  VytMarkValue(b);
  EXPECT_TRUE(a->getGCMark());
  EXPECT_FALSE(f->getGCMark());
  EXPECT_TRUE(isNativeFunction(f));
  EXPECT_TRUE(isObject(a));
  EXPECT_TRUE(isUndefined(VytUndefinedValue()));
  EXPECT_TRUE(isNone(VytUndefinedValue()));
  // While the collector releases unmarked values, a count falling to zero leaves objects to it.
  f->AddRef();
  b->AddRef();
  // The references taken just before let f and b leave the vector alive; a survives through b's
  // member.
  VytDrainReleaseAtEnd();
  EXPECT_FALSE(f->IsReleaseAtEnd());
  VytGC::SetReleasingUnmarked(true);
  f->Release();
  VytGC::SetReleasingUnmarked(false);
  EXPECT_FALSE(f->IsReleaseAtEnd());
  EXPECT_EQ(VytGC::Head(), f) << "left alone for the collector to free";
  // Nothing is left that would free it, so the test does the collector's part itself.
  f->Destroy();
  b->Release();
  VytDrainReleaseAtEnd();
  EXPECT_EQ(VytGC::Head(), nullptr);
}

TEST_F(ValueTest, ScopesFindNamesAlongTheirChain) {
  VytFrameStack* outer = VytFrameStack::Create(nullptr);
  VytFrameStack* inner = VytFrameStack::Create(outer);
  // Only the inner scope gets a reference. It holds its parent, which is why outer needs none of
  // its own.
  inner->AddRef();
  VytInteger* one = VytInteger::Create(1);
  VytInteger* two = VytInteger::Create(2);
  outer->SetInLocalScope("score", one);
  EXPECT_FALSE(inner->ExistsInLocalScope("score"));
  EXPECT_EQ(inner->GetInScopeChain("SCORE"), one);
  EXPECT_TRUE(inner->SetWhereExistsInScopeChain("score", two));
  // The write lands in the scope that already had the name, not in the inner one where the search
  // began.
  EXPECT_EQ(outer->Lookup("score"), two);
  EXPECT_FALSE(inner->SetWhereExistsInScopeChain("missing", two)) << "nothing is stored for an unknown name";
  EXPECT_EQ(inner->GetInScopeChain("missing"), nullptr);
  inner->ClearScope();
  inner->Release();  // the inner scope goes at the next drain and takes its parent with it
  VytDrainReleaseAtEnd();
  EXPECT_EQ(VytGC::Head(), nullptr);
}

TEST_F(ValueTest, FailedAllocationAnswersNone) {
  // The allowance is set to the calls made so far, so the next allocation fails. Setting it back
  // to -1 ends the failing before the tear-down.
  vyttest::host().failAfter = vyttest::host().allocCalls;
  EXPECT_EQ(VytExtObject::CreateNewVytObject(), nullptr);
  EXPECT_EQ(VytInteger::Create(3), nullptr);
  vyttest::host().failAfter = -1;
}

}  // namespace
