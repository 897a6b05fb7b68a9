// The resident match data through the asynchronous loader: table members (packed or not) and loose
// files are loaded into their own buffers; missing files leave null and start-up goes on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/core/sys.h"
#include "platform/file/asyncfile.h"
#include "platform/file/filesys.h"
#include "platform/memory/mem.h"
#include "shell/boot/config.h"
#include "shell/boot/loader_link.h"
#include "shell/boot/tests/boot_fixture.h"
#include "foundation/system/allocator.h"
#include "foundation/system/fileio.h"
#include "testkit/fat_writer.h"

namespace {

// The byte sequence repeats every 251 positions, and the seed shifts it, so two patterns with
// different seeds differ from the first byte. At i = 36 the offset is 252 % 251 = 1, giving seed +
// 1.
std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
  return s;
}

TEST(ResidentData, TableMembersAndLooseFilesLoadMissingOnesStayNull) {
  PRINT_init();
  THREAD_init();
  // The heap belongs to the whole process, so it is created only if an earlier test has not
  // already done so.
  if (!System::RealMemory::IsCreated()) {
    ASSERT_TRUE(System::RealMemory::Create(32 << 20));
  }
  TempFolder folder;
  char cwd[4096];
  // The old working directory is kept for the last step, since the relative paths below must
  // resolve inside the temporary folder.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  ASSERT_TRUE(FILESYS_init(0, 0, 0));
  ASYNCFILE_init(20, 0);

  const std::string ai = pattern(5000, 'a'), camkick = pattern(777, 'c'), setplays = pattern(300, 's');
  testkit::FatWriter fat;
  fat.archive("cmn/be.big").add("ai.ebo", std::vector<uint8_t>(ai.begin(), ai.end()), true)
      .add("camkick.dat", std::vector<uint8_t>(camkick.begin(), camkick.end()));
  fat.writeTo(folder.path());
  folder.write("setplays.bin", setplays);
  folder.write("setplays.big", "");  // empty: left null like a missing one

  ASSERT_TRUE(BOOT_createLoader("data/zevo.fat", 50));
  ASSERT_TRUE(BOOT_loaderInitRequests(20));
  GAME_loadResidentData();
  // Loading only queues requests here; the buffers are compared after GAME_finishResidentLoads has
  // drained the queue.
  EXPECT_TRUE(GAME_residentLoadsQueued());
  GAME_finishResidentLoads();
  EXPECT_FALSE(GAME_residentLoadsQueued());

  struct Expect {
    int index;
    const std::string* data;
  } loaded[] = {{RESIDENT_AI, &ai}, {RESIDENT_CAMKICK, &camkick}, {RESIDENT_SETPLAYS, &setplays}};
  for (const Expect& e : loaded) {
    SCOPED_TRACE(GAME_residentFiles[e.index].name);
    const void* buffer = GAME_residentBuffer(e.index);
    // The null and size checks come first and end the test on failure, so memcmp never reads past
    // either buffer.
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(GAME_residentSize(e.index), e.data->size());
    EXPECT_EQ(std::memcmp(buffer, e.data->data(), e.data->size()), 0);
  }
  // This buffer must start on a 128-byte boundary.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GAME_residentBuffer(RESIDENT_AI)) % 128, 0u);
  for (int index : {RESIDENT_SKELETON, RESIDENT_SKIN_SKELETON, RESIDENT_SCRIPT, RESIDENT_SETPLAYS_BIG}) {
    EXPECT_EQ(GAME_residentBuffer(index), nullptr) << GAME_residentFiles[index].name;
    EXPECT_EQ(GAME_residentSize(index), 0u);
  }
  EXPECT_EQ(GAME_motionArchive(), 0);  // no motion archive in this folder

  // The data is released while the loader still exists, then the layers are shut down in the
  // reverse of their set-up order.
  GAME_releaseResidentData();
  EXPECT_EQ(GAME_residentBuffer(RESIDENT_AI), nullptr);
  BOOT_destroyLoader();
  ASYNCFILE_shutdown();
  FILESYS_shutdown();
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
