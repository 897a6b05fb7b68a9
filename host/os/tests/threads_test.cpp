/*
 * Checks the lock and thread calls together, with two workers hammering one counter, and then the
 * memory queries. The workers share one Shared object on the test's stack, so both must be joined
 * before it is read without the lock or goes away.
 */
#include "host/os/threads.h"

#include <gtest/gtest.h>

#include <atomic>

#include "host/os/memory.h"

namespace {

struct Shared {
  host::RecursiveLock lock;
  int counter = 0;
  uint32_t id = 0;
};

void AddMany(void* p) {
  auto* s = static_cast<Shared*>(p);
  host::lock_acquire(&s->lock);  // both workers write it
  s->id = host::thread_id();
  host::lock_release(&s->lock);
  for (int i = 0; i < 20000; ++i) {
    host::lock_acquire(&s->lock);
    host::lock_acquire(&s->lock);  // recursive for the holder
    ++s->counter;
    host::lock_release(&s->lock);
    host::lock_release(&s->lock);
  }
}

TEST(HostThreads, RecursiveLockSerialisesThreadsThatJoin) {
  Shared shared;
  ASSERT_TRUE(host::lock_init(&shared.lock));
  host::SystemThread* a = host::thread_start(AddMany, &shared, 0);
  // One worker takes the default stack, the other asks for a small one.
  host::SystemThread* b = host::thread_start(AddMany, &shared, 64 * 1024);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  host::thread_join(a);
  host::thread_join(b);
  host::thread_free(a);
  host::thread_free(b);
  // Two workers times 20000 rounds; without the lock, increments could overwrite each other and
  // the sum fall short.
  EXPECT_EQ(shared.counter, 40000);
  EXPECT_NE(shared.id, 0u);
  EXPECT_NE(shared.id, host::thread_id());
  host::lock_destroy(&shared.lock);
}

TEST(HostMemory, MachineAndAddressSpace) {
  EXPECT_GT(host::physical_memory(), 0u);
  EXPECT_TRUE(host::address_space_available(0));
  EXPECT_TRUE(host::address_space_available(64ull << 20));
  EXPECT_FALSE(host::address_space_available(~0ull));
}

}  // namespace
