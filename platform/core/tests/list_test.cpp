/*
 * Exercises the intrusive singly linked list on items that carry their own link, so pushing
 * allocates nothing and the pointer handed in is the pointer handed back. The fixture gives each
 * test fresh items and a list keyed by value_key, and tags() turns the current order into a vector
 * that can be compared in one check. The tests change the list through the LIST_ calls, then read
 * head, tail and flags directly, because a wrong tail shows up only at a later push. The last test
 * gives two lists one lock and moves nodes between them from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/list.h"

namespace {

// The link has to stay the first member: tags() casts a LIST_NODE pointer straight to Item, and
// the tests pass whole items where the list expects a node.
struct Item {
  LIST_NODE link;
  int value;
  int tag;
};

LIST_KEY value_key(void* node, void*) { return static_cast<LIST_KEY>(static_cast<Item*>(node)->value); }

std::vector<int> tags(LIST* list) {
  std::vector<int> out;
  for (LIST_NODE* p = list->head; p; p = p->next) out.push_back(reinterpret_cast<Item*>(p)->tag);
  return out;
}

class ListTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tag is the item's index and stays fixed, so an expected order such as {2, 0, 1} names
    // items directly. Values start at 0 and are set only by the tests that need keys.
    for (int i = 0; i < 8; ++i) items[i] = Item{{nullptr}, 0, i};
    LIST_init(&list, value_key, nullptr);
  }
  void TearDown() override { LIST_destroy(&list); }
  Item items[8];
  LIST list;
};

TEST_F(ListTest, PushPopAndTail) {
  Item &p = items[0], &q = items[1], &r = items[2];
  LIST_pushback(&list, &p);
  LIST_pushback(&list, &q);
  LIST_pushback(&list, &r);
  LIST_pushback(&list, nullptr);
  EXPECT_EQ(LIST_count(&list), 3u);
  EXPECT_EQ(LIST_popback(&list), &r);
  EXPECT_EQ(r.link.next, nullptr);
  // With links going only forward, removing the last node means finding the one before it. Both
  // the tail and that node's next pointer must be updated, or a later push would hang off the
  // removed node.
  EXPECT_EQ(list.tail, &q.link);
  EXPECT_EQ(q.link.next, nullptr);
  EXPECT_EQ(tags(&list), (std::vector<int>{0, 1}));
  LIST_pushfront(&list, &r);
  EXPECT_EQ(tags(&list), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(LIST_popfront(&list), &r);
  EXPECT_EQ(LIST_popfront(&list), &p);
  EXPECT_EQ(LIST_popfront(&list), &q);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.tail, nullptr);
  // The earlier pushes and pops may have left the flag set, so it is cleared first; otherwise the
  // check after the next pop would prove nothing.
  list.flags &= ~LIST_CHANGED;
  EXPECT_EQ(LIST_popback(&list), nullptr);
  EXPECT_TRUE(list.flags & LIST_CHANGED);  // even on an empty list
  // A node pushed at the front of an empty list is also its tail.
  LIST_pushfront(&list, &p);
  LIST_pushback(&list, &q);
  EXPECT_EQ(tags(&list), (std::vector<int>{0, 1}));
}

TEST_F(ListTest, InsertSortedPutsNewNodesBeforeEqualKeys) {
  // The order grows as tags {0}, {1, 0}, {1, 2, 0}, {3, 1, 2, 0}: the second 5 goes before the
  // first one, and item 0 stays the tail throughout.
  int keys[] = {5, 3, 5, 1};
  for (int i = 0; i < 4; ++i) {
    items[i].value = keys[i];
    LIST_insertsorted(&list, &items[i]);
  }
  EXPECT_EQ(tags(&list), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(list.tail, &items[0].link);
  EXPECT_EQ(LIST_firstkey(&list), 1u);
  EXPECT_EQ(LIST_findkey(&list, 5), &items[2]);
  EXPECT_EQ(LIST_findkey(&list, 4), nullptr);
  EXPECT_EQ(LIST_removekey(&list, 5), &items[2]);
  // The keys left are 1, 3 and 5, so 2 falls between two keys and 9 lies past the last one. Both
  // must miss without removing a neighbour.
  EXPECT_EQ(LIST_removekey(&list, 2), nullptr);
  EXPECT_EQ(LIST_removekey(&list, 9), nullptr);
  EXPECT_EQ(tags(&list), (std::vector<int>{3, 1, 0}));
  LIST empty;
  LIST_init(&empty, nullptr, nullptr);
  EXPECT_EQ(LIST_firstkey(&empty), LIST_NOKEY);
  // The default key is the node's whole address.
  LIST_pushback(&empty, &items[7]);
  EXPECT_EQ(LIST_firstkey(&empty), reinterpret_cast<LIST_KEY>(&items[7]));
  LIST_destroy(&empty);
}

int is_tag(void* node, void* arg) { return static_cast<Item*>(node)->tag == *static_cast<int*>(arg); }

TEST_F(ListTest, RemovalsAndLookups) {
  for (int i = 0; i < 6; ++i) LIST_pushback(&list, &items[i]);
  EXPECT_EQ(LIST_nth(&list, 2), &items[2]);
  EXPECT_EQ(LIST_nth(&list, 6), nullptr);
  EXPECT_EQ(LIST_indexof(&list, &items[4]), 4);
  EXPECT_EQ(LIST_indexof(&list, &items[7]), -1);
  EXPECT_EQ(LIST_indexof(&list, nullptr), -1);
  int four = 4;
  EXPECT_EQ(LIST_find(&list, is_tag, &four), &items[4]);
  // A null predicate accepts the first node it meets; LIST_removeif follows the same rule further
  // down.
  EXPECT_EQ(LIST_find(&list, nullptr, nullptr), &items[0]);

  EXPECT_EQ(LIST_remove(&list, &items[7]), 0);  // not in the list
  EXPECT_EQ(LIST_remove(&list, nullptr), 0);
  EXPECT_EQ(LIST_count(&list), 6u);
  EXPECT_EQ(LIST_remove(&list, &items[5]), 1);  // the tail
  EXPECT_EQ(list.tail, &items[4].link);
  EXPECT_EQ(LIST_removeif(&list, is_tag, &four), &items[4]);
  EXPECT_EQ(list.tail, &items[3].link);
  EXPECT_EQ(LIST_removeif(&list, is_tag, &four), nullptr);
  EXPECT_EQ(LIST_removenth(&list, 1), &items[1]);
  EXPECT_EQ(LIST_removenth(&list, 9), nullptr);
  // The list is 0, 2, 3 at this point. Offset 0 would mean item 2, directly after items[0], so
  // offset 1 is item 3.
  EXPECT_EQ(LIST_removeafter(&list, &items[0], 1), &items[3]);  // two places after items[0]
  EXPECT_EQ(LIST_removeafter(&list, &items[0], 5), nullptr);
  EXPECT_EQ(LIST_removeif(&list, nullptr, nullptr), &items[0]);
  EXPECT_EQ(tags(&list), (std::vector<int>{2}));
  EXPECT_EQ(LIST_count(&list), 1u);
  EXPECT_EQ(list.head, list.tail);
}

// calls is raised before it is compared with stopAt, so the default of -1 never matches and the
// walk is not stopped by the callback.
struct Walk {
  int calls = 0;
  int stopAt = -1;
  LIST* list = nullptr;
  void* removeOn = nullptr;
};
int walker(void* node, void* arg) {
  Walk* w = static_cast<Walk*>(arg);
  ++w->calls;
  if (w->removeOn == node) LIST_remove(w->list, node);
  return w->calls == w->stopAt ? 0 : 1;
}

TEST_F(ListTest, ForeachReportsStopsAndChanges) {
  for (int i = 0; i < 4; ++i) LIST_pushback(&list, &items[i]);
  Walk all;
  EXPECT_EQ(LIST_foreach(&list, walker, &all), -1);
  EXPECT_EQ(all.calls, 4);
  EXPECT_TRUE(list.flags & LIST_CHANGED);  // the earlier pushes are remembered
  Walk stop;
  stop.stopAt = 2;
  // The result is the 1-based position of the node at which the walk ended, here the second; -1 is
  // kept for a walk that reached the end.
  EXPECT_EQ(LIST_foreach(&list, walker, &stop), 2);
  Walk change;
  change.list = &list;
  change.removeOn = &items[1];
  // The callback returns 1 here, so it does not ask for a stop. The walk ends at position 2
  // because the callback removed a node from the list under it.
  EXPECT_EQ(LIST_foreachlocked(&list, walker, &change), 2);
  EXPECT_EQ(LIST_count(&list), 3u);
  LIST empty;
  LIST_init(&empty, nullptr, nullptr);
  Walk none;
  EXPECT_EQ(LIST_foreach(&empty, walker, &none), -1);
  EXPECT_EQ(none.calls, 0);
  LIST_destroy(&empty);
}

int by_value(void* a, void* b) { return static_cast<Item*>(a)->value - static_cast<Item*>(b)->value; }

TEST_F(ListTest, SortIsStable) {
  int values[] = {3, 1, 2, 1};
  for (int i = 0; i < 4; ++i) {
    items[i].value = values[i];
    LIST_pushback(&list, &items[i]);
  }
  LIST_sort(&list, by_value);
  // Items 1 and 3 share the value 1 and keep their push order, followed by item 2 with value 2 and
  // item 0 with value 3.
  EXPECT_EQ(tags(&list), (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(list.tail, &items[0].link);
  EXPECT_EQ(LIST_count(&list), 4u);
}

TEST_F(ListTest, SharedLockSerialisesTwoLists) {
  LIST second;
  // second borrows the lock of list and does not own it, so it is destroyed at the end of the
  // test, before TearDown destroys the list that does.
  LIST_initshared(&second, nullptr, nullptr, &list);
  EXPECT_EQ(second.lock, list.lock);
  EXPECT_FALSE(second.flags & LIST_OWNSLOCK);
  // Moving nodes between the lists from two threads under the one lock keeps the total.
  constexpr int kNodes = 64;
  // The pool gets its full size at once, because the lists hold the addresses of its elements and
  // a reallocation would leave them dangling.
  std::vector<Item> pool(kNodes);
  for (auto& it : pool) LIST_pushback(&list, &it);
  auto mover = [&](LIST* from, LIST* to) {
    for (int i = 0; i < 2000; ++i) {
      // Locking either list locks both, so the two threads cannot deadlock by moving in opposite
      // directions. The lock spans the pop, the push and the count: between pop and push a node is
      // in neither list, and the total would read 63.
      LIST_lock(from);
      void* n = LIST_popfront(from);
      if (n) LIST_pushback(to, n);
      EXPECT_EQ(LIST_count(&list) + LIST_count(&second), static_cast<uint32_t>(kNodes));
      LIST_unlock(from);
    }
  };
  std::thread a(mover, &list, &second);
  std::thread b(mover, &second, &list);
  a.join();
  b.join();
  EXPECT_EQ(LIST_count(&list) + LIST_count(&second), static_cast<uint32_t>(kNodes));
  LIST_destroy(&second);
}

}  // namespace
