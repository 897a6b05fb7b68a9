/*
 * Tests the queue of file operations, the synchronous calls over it, and archives opened as
 * sources of files. An operation is queued on a device at a priority, where a lower number runs
 * sooner, and its handle stays known until FILESYS_completeop gives it back. To get a fixed order
 * out of a running device, tests queue work inside FILESYS_atomic, which holds back operations
 * less urgent than the section. Callbacks are plain functions, so they reach the running test
 * through the global pointers g_order and g_seen, set before an operation can finish. The archive
 * tests add a folder with two archives and follow how a name is resolved among loose files, named
 * archives and open ones.
 */
#include "platform/file/filesys.h"

#include <gtest/gtest.h>

#include <vector>

#include "file_fixture.h"
#include "host/os/files.h"
#include "platform/core/sys.h"
#include "platform/file/lowfile.h"
#include "testkit/big_writer.h"
#include "testkit/temp_folder.h"

namespace filesys_test {

using namespace filetest;
using testkit::BigWriter;

// A drive no name of the tests maps to, so only the test's own operations run on it.
constexpr int kDevice = 8;

// Filled by record_order. The lock guards order, and done tells the test when enough callbacks
// have run.
struct OrderLog {
  std::mutex lock;
  std::vector<uintptr_t> order;
  Latch done;
};
OrderLog* g_order = nullptr;

// The callback gives the handle back itself, so the test must not complete these operations again.
// The entry is stored before arrive, so once wait_for_count returns, the entries counted are all
// in the list and can be read without the lock.
void record_order(uint32_t op, int, uintptr_t user) {
  FILESYS_completeop(op);
  {
    std::lock_guard<std::mutex> hold(g_order->lock);
    g_order->order.push_back(user);
  }
  g_order->done.arrive();
}

// Runs body inside an atomic section at a priority that holds back every queued op of the device.
struct Section {
  std::function<void()> body;
};
// Takes the Section through the untyped argument, since FILESYS_atomic accepts only a plain
// function. The 7 is there to show that the function's result is passed back to the caller.
intptr_t run_section(int, void* arg) {
  static_cast<Section*>(arg)->body();
  return 7;
}

TEST_F(FileSystemTest, DeviceRunsOpsByPriorityThenArrival) {
  OrderLog log;
  g_order = &log;
  struct Q {
    int priority;
    uintptr_t tag;
  } queued[] = {{100, 1}, {100, 2}, {150, 3}, {99, 4}, {100, 5}, {99, 6}, {20, 7}};
  Section s{[&] {
    for (const Q& q : queued) FILESYS_callbackop(FILE_queuemarker(kDevice, q.priority, q.tag), record_order);
  }};
  // Priority 10 holds back all of them until the section ends, so their order is the queue's alone.
  EXPECT_EQ(FILESYS_atomic(run_section, kDevice, 10, &s), 7);
  log.done.wait_for_count(7);
  // By priority: 20 gives tag 7, 99 gives 4 and 6, 100 gives 1, 2 and 5, and 150 gives 3. Equal
  // priorities keep the order in which they were queued.
  EXPECT_EQ(log.order, (std::vector<uintptr_t>{7, 4, 6, 1, 2, 5, 3}));
  g_order = nullptr;
}

TEST_F(FileSystemTest, AtomicSectionHoldsBackLessUrgentOps) {
  uint32_t low = 0;
  Section s{[&] {
    low = FILE_queuemarker(kDevice, 150, 0);
    uint32_t urgent = FILE_queuemarker(kDevice, 99, 0);
    // Waiting inside the section works only for operations it does not hold back. At section
    // priority 100 both 99 and 100 run; waiting here for the one at 150 would never end.
    EXPECT_EQ(FILESYS_waitop(urgent), FILEOP_DONE);
    FILESYS_completeop(urgent);
    uint32_t same = FILE_queuemarker(kDevice, 100, 0);
    EXPECT_EQ(FILESYS_waitop(same), FILEOP_DONE);
    FILESYS_completeop(same);
    EXPECT_EQ(FILESYS_opstatus(low), FILEOP_PENDING);  // still waiting out the section
  }};
  FILESYS_atomic(run_section, kDevice, 100, &s);
  // Once the section has ended the held operation runs by itself; nothing needs to queue it again.
  EXPECT_EQ(FILESYS_waitop(low), FILEOP_DONE);
  FILESYS_completeop(low);
}

TEST_F(FileSystemTest, AtomicSectionAtALaterPriorityThanTheRunningOneIsFatal) {
  Section inner{[] {}};
  // A nested section may not be less urgent than the one around it: 120 inside 100 ends the
  // program. So does a device number of 32, one past the last, tested below.
  Section outer{[&] { FILESYS_atomic(run_section, kDevice, 120, &inner); }};
  EXPECT_EXIT(FILESYS_atomic(run_section, kDevice, 100, &outer), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  EXPECT_EXIT(FILESYS_atomic(run_section, 32, 100, &inner), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
}

struct CallbackSeen {
  int calls = 0;
  int status = 99;
};
CallbackSeen* g_seen = nullptr;
// Unlike record_order it leaves the handle alone, so the test can still ask for the status and
// must complete the operation itself.
void note_callback(uint32_t, int status, uintptr_t) {
  ++g_seen->calls;
  g_seen->status = status;
}

TEST_F(FileSystemTest, CancellingAPendingReadCallsBackAtOnceButACloseCannotBeCancelled) {
  put("c.bin", pattern(100));
  int32_t file;
  ASSERT_TRUE(FILE_open(path("c.bin").c_str(), FILEMODE_READ, 100, &file));
  // The section has to hold the device this file lives on; holding another one would let the read
  // run before it is cancelled.
  int device = FILE_devicefromhandle(file);
  CallbackSeen seen;
  g_seen = &seen;
  char buf[100];
  uint32_t close = 0;
  Section s{[&] {
    uint32_t read = FILE_queueread(file, 0, buf, 100, 150, 0);
    FILESYS_callbackop(read, note_callback);
    FILESYS_cancelop(read);
    EXPECT_EQ(seen.calls, 1);  // on this thread, before the section ends
    EXPECT_EQ(seen.status, FILEOP_CANCELLED);
    EXPECT_EQ(FILESYS_opstatus(read), FILEOP_CANCELLED);
    // A cancelled operation still has to be completed to give its handle back; its result is 0, as
    // nothing was read.
    EXPECT_EQ(FILESYS_completeop(read), 0);
    close = FILE_queueclose(file, 150, 0);
    FILESYS_cancelop(close);
    // The cancel has no effect on the close, which stays queued and runs after the section. Were
    // it dropped, the file would stay open.
    EXPECT_EQ(FILESYS_opstatus(close), FILEOP_PENDING);
  }};
  FILESYS_atomic(run_section, device, 10, &s);
  EXPECT_EQ(FILESYS_waitop(close), FILEOP_DONE);
  EXPECT_EQ(FILESYS_completeop(close), 1);
  g_seen = nullptr;
}

TEST_F(FileSystemTest, CallbackOnAFinishedFailedOpRunsAtOnce) {
  uint32_t op = FILE_queueopen(path("missing.bin").c_str(), FILEMODE_READ, 100, 0);
  EXPECT_EQ(FILESYS_waitop(op), FILEOP_FAILED);
  // Has to be read before FILESYS_completeop, after which the handle is no longer known.
  EXPECT_EQ(FILESYS_operror(op), host::ERR_FILE_NOT_FOUND);
  CallbackSeen seen;
  g_seen = &seen;
  // The operation has already finished, so no device will report it later; the call itself must
  // run the callback, once.
  FILESYS_callbackop(op, note_callback);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status, FILEOP_FAILED);
  EXPECT_EQ(FILESYS_completeop(op), 0);
  EXPECT_EQ(FILESYS_opstatus(op), FILEOP_UNKNOWN);
  g_seen = nullptr;
}

TEST_F(FileSystemTest, HandlesAndMisuse) {
  // Devices run from 0 to 31. Outside that range queuing gives 0, which is not the handle of any
  // operation, and waiting on it returns at once with FILEOP_UNKNOWN.
  EXPECT_EQ(FILE_queuemarker(32, 100, 0), 0u);
  EXPECT_EQ(FILE_queuemarker(-1, 100, 0), 0u);
  EXPECT_EQ(FILESYS_waitop(0), FILEOP_UNKNOWN);
  uint32_t op = FILE_queuemarker(kDevice, 100, 42);
  // The low five bits of a handle hold the device and the bits above hold a number that is not 0.
  // On device 8 the smallest possible handle is thus 1 * 32 + 8 = 40.
  EXPECT_EQ(op & 31, static_cast<uint32_t>(kDevice));
  EXPECT_NE(op >> 5, 0u);
  EXPECT_EQ(FILESYS_opuserdata(op), 42u);
  EXPECT_EQ(FILESYS_opdevice(op), kDevice);
  EXPECT_EQ(FILESYS_waitop(op), FILEOP_DONE);
  FILESYS_completeop(op);
  // Completing a handle twice ends the program, as does attaching a callback to a completed one.
  // Asking for the status of such a handle only gives FILEOP_UNKNOWN.
  EXPECT_EXIT(FILESYS_completeop(op), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
  EXPECT_EXIT(FILESYS_callbackop(op, note_callback), ::testing::ExitedWithCode(SYS_ERROR_EXITCODE), "");
}

TEST_F(FileSystemTest, DeviceOfNames) {
  struct {
    const char* name;
    int device;
  } cases[] = {{"data\\cmn\\ini.big|common.ini", 0}, {"\\\\server\\share\\x", 0}, {"a:\\x", 1},
               {"Z:/x", 26},  {"data\\cmn\\ini.big", 3}, {"/tmp/x", 3}, {nullptr, 3}};
  for (auto& c : cases) EXPECT_EQ(FILE_devicefromname(c.name), c.device) << (c.name ? c.name : "null");
  char root[FILE_MAXPATH + 1];
  EXPECT_EQ(FILE_driveletter("/tmp", root), 'C');
  EXPECT_STREQ(root, "/");
  EXPECT_GT(FILE_diskfree(root_.c_str()), 0u);
}

TEST_F(FileSystemTest, SynchronousTransfersCrossPieces) {
  // 3 MB and a bit: four pieces of at most 1 MB, written and read back.
  Bytes data = pattern(3 * 1048576 + 1000, 5);
  int32_t f;
  ASSERT_TRUE(FILE_open(path("big.bin").c_str(), FILEMODE_WRITE, 100, &f));
  EXPECT_EQ(FILE_write(f, 0, data.data(), static_cast<uint32_t>(data.size()), 100), data.size());
  EXPECT_EQ(FILE_handlesize(f, 100), data.size());
  EXPECT_TRUE(FILE_close(f, 100));

  ASSERT_TRUE(FILE_open(path("BIG.BIN").c_str(), FILEMODE_READ, 100, &f));
  // The 5000 spare bytes let the read ask past the end of the file. The return value is the count
  // really read, 3 * 1048576 + 1000 = 3146728.
  Bytes back(data.size() + 5000, 0xEE);
  // Asking for more than there is: the short last piece ends the sequence.
  EXPECT_EQ(FILE_read(f, 0, back.data(), static_cast<uint32_t>(back.size()), 100), data.size());
  back.resize(data.size());
  EXPECT_TRUE(back == data);
  // Starts 10 bytes before the first 1 MB boundary and ends 10 bytes after it, so both sides of
  // the seam are compared.
  EXPECT_EQ(FILE_read(f, 1048576 - 10, back.data(), 20, 100), 20u);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 20), Bytes(data.begin() + 1048576 - 10, data.begin() + 1048576 + 10));
  EXPECT_TRUE(FILE_close(f, 100));
  EXPECT_FALSE(FILE_close(f, 100));  // already closed
}

TEST_F(FileSystemTest, SetEndExistsAndDelete) {
  put("e.bin", pattern(500));
  int32_t f;
  ASSERT_TRUE(FILE_open(path("e.bin").c_str(), 0, 100, &f));
  EXPECT_TRUE(FILE_setend(f, 123, 100));
  EXPECT_EQ(FILE_handlesize(f, 100), 123u);
  EXPECT_TRUE(FILE_close(f, 100));
  EXPECT_TRUE(FILE_existsat(path("E.BIN").c_str(), 100));
  EXPECT_TRUE(FILE_delete(path("e.bin").c_str(), 100));
  // The file is gone under either spelling, and a second delete reports failure.
  EXPECT_FALSE(FILE_exists(path("e.bin").c_str()));
  EXPECT_FALSE(FILE_delete(path("e.bin").c_str(), 100));
  EXPECT_EQ(FILE_openfilecount(), 0);
}

class ArchiveTest : public FileSystemTest {
 protected:
  void SetUp() override {
    // Comes first because path and put depend on the root_ it creates.
    FileSystemTest::SetUp();
    member_ = pattern(20000, 9);
    mkdir(path("Data").c_str(), 0755);
    mkdir(path("Data/Cmn").c_str(), 0755);
    put("Data/Cmn/Ini.big", BigWriter()
                                .add("common.ini", "COMMON=1\n")
                                .add("Shared.INI", "FROM_ARCHIVE=1\n")
                                .add("blob.bin", member_)
                                .build());
    // Built in the Compact form, so both directory forms are read. Its own common.ini competes
    // with the one in the first archive.
    put("second.big", BigWriter(BigWriter::Form::Compact).add("only.txt", "second").add("common.ini", "X=2\n").build());
    // Differs from the file on disk in both case and slashes, so opening it also tests how the
    // path is resolved.
    archiveName_ = root_ + "\\data\\cmn\\ini.big";
  }
  // Returns the whole contents, or "<missing>" if the open fails, so an empty file and a missing
  // one remain distinct.
  std::string read_all(const std::string& name, uint32_t mode = FILEMODE_READ) {
    int32_t f;
    if (!FILE_open(name.c_str(), mode, 100, &f)) return "<missing>";
    uint32_t n = FILE_handlesize(f, 100);
    std::string s(n, 0);
    EXPECT_EQ(FILE_read(f, 0, s.data(), n, 100), n);
    FILE_close(f, 100);
    return s;
  }

  Bytes member_;
  std::string archiveName_;
};

TEST_F(ArchiveTest, MembersOpenByArchiveAndByPlainName) {
  std::string qualified = archiveName_ + "|COMMON.INI";
  EXPECT_EQ(read_all(qualified), "<missing>");  // the archive is not open yet
  int32_t a, b;
  ASSERT_TRUE(BIGFILE_open(archiveName_.c_str(), 0, 100, &a));
  ASSERT_TRUE(BIGFILE_open(path("second.big").c_str(), 0, 100, &b));
  // Archive handles are negative and count down in the order of opening.
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -2);
  ASSERT_NE(BIGFILE_image(a), nullptr);
  EXPECT_EQ(memcmp(BIGFILE_image(a), "BIG", 3), 0);

  EXPECT_EQ(read_all(qualified), "COMMON=1\n");
  EXPECT_EQ(read_all(path("second.big") + "|common.ini"), "X=2\n");
  EXPECT_EQ(read_all("common.ini"), "COMMON=1\n");  // first open archive wins
  EXPECT_EQ(read_all("only.txt"), "second");
  EXPECT_EQ(read_all(archiveName_ + "|only.txt"), "<missing>");  // not in the named archive
  EXPECT_EQ(read_all(root_ + "\\DATA\\cmn\\INI.BIG|common.ini"), "<missing>");  // archive names match exactly
  EXPECT_EQ(read_all(qualified, FILEMODE_READ | FILEMODE_NOARCHIVE), "<missing>");
  EXPECT_EQ(read_all(qualified, FILEMODE_WRITE), "<missing>");
  EXPECT_EQ(read_all("common.ini", FILEMODE_READ | FILEMODE_NOARCHIVE), "<missing>");

  std::string blob = read_all(archiveName_ + "|blob.bin");
  EXPECT_TRUE(Bytes(blob.begin(), blob.end()) == member_);

  // A loose file of the same name comes before the archives.
  testkit::CurrentFolder here(root_);  // back where it was before the folder goes
  put("shared.ini", "LOOSE=1\n");
  EXPECT_EQ(read_all("SHARED.INI"), "LOOSE=1\n");
  EXPECT_EQ(read_all(archiveName_ + "|shared.ini"), "FROM_ARCHIVE=1\n");
  EXPECT_TRUE(FILE_exists("Shared.ini"));
  EXPECT_TRUE(FILE_exists("blob.bin"));

  uint32_t size;
  // The size is that of the member, not of its archive. When the open fails, as in the next call,
  // the size is set to 0 and does not keep its old value.
  EXPECT_TRUE(FILE_opensize("blob.bin", FILEMODE_READ, &size));
  EXPECT_EQ(size, member_.size());
  EXPECT_FALSE(FILE_opensize("blob.bin", FILEMODE_READ | FILEMODE_NOARCHIVE, &size));
  EXPECT_EQ(size, 0u);

  EXPECT_TRUE(BIGFILE_close(a, 100));
  EXPECT_FALSE(BIGFILE_close(a, 100));
  EXPECT_EQ(BIGFILE_image(a), nullptr);
  // With the first archive closed, the same plain name now falls through to the second one.
  EXPECT_EQ(read_all("common.ini"), "X=2\n");
  EXPECT_TRUE(BIGFILE_close(b, 100));
  EXPECT_EQ(FILE_openfilecount(), 0);
}

TEST_F(ArchiveTest, MemberOfAClosedArchiveReadsNothing) {
  int32_t a;
  ASSERT_TRUE(BIGFILE_open(archiveName_.c_str(), 0, 100, &a));
  int32_t f;
  ASSERT_TRUE(FILE_open("blob.bin", FILEMODE_READ, 100, &f));
  EXPECT_TRUE(FILE_ismemoryfile(f));
  EXPECT_TRUE(BIGFILE_close(a, 100));
  char buf[16];
  EXPECT_EQ(FILE_read(f, 0, buf, sizeof(buf), 100), 0u);  // the mapping is gone; nothing is read from it
  // The member's handle outlives its archive and still has to be closed by its owner.
  EXPECT_TRUE(FILE_close(f, 100));
}

TEST_F(ArchiveTest, ArchiveInsideAnArchiveLosesItsBytesWithItsOuterArchive) {
  Bytes inner = BigWriter().add("deep.txt", "deep").build();
  put("outer.big", BigWriter().add("inner.big", inner).build());
  int32_t outer, nested;
  ASSERT_TRUE(BIGFILE_open(path("outer.big").c_str(), 0, 100, &outer));
  ASSERT_TRUE(BIGFILE_open("inner.big", 0, 100, &nested));  // found as a member of the outer one
  EXPECT_EQ(read_all("inner.big|deep.txt"), "deep");
  EXPECT_TRUE(BIGFILE_close(outer, 100));
  // The inner archive has no bytes of its own, only a part of the outer one's, so its image goes
  // with the outer. Its handle remains valid until it is closed below.
  EXPECT_EQ(BIGFILE_image(nested), nullptr);
  EXPECT_EQ(read_all("inner.big|deep.txt"), "<missing>");
  EXPECT_EQ(read_all("deep.txt"), "<missing>");
  EXPECT_TRUE(BIGFILE_close(nested, 100));
  EXPECT_EQ(FILE_openfilecount(), 0);
}

TEST_F(ArchiveTest, DamagedArchivesAreRefused) {
  Bytes good = BigWriter().add("a.txt", "aaaa").add("b.txt", pattern(4000)).build();
  Bytes truncated(good.begin(), good.end() - 100);  // b.txt runs past the end
  put("truncated.big", truncated);
  Bytes dirOnly(good.begin(), good.begin() + 20);    // the directory itself is cut
  put("cut.big", dirOnly);
  put("notbig.big", "hello world, no directory here");
  put("empty.big", Bytes{});
  // Starts at a value that is not 0, so the check in the loop proves that a refused open writes 0
  // to the handle.
  int32_t h = 123;
  for (const char* name : {"truncated.big", "cut.big", "notbig.big", "empty.big", "absent.big"}) {
    EXPECT_FALSE(BIGFILE_open(path(name).c_str(), 0, 100, &h)) << name;
    EXPECT_EQ(h, 0);
  }
  // The refused files were opened to be examined, so this shows that each refusal also closed what
  // it had opened.
  EXPECT_EQ(FILE_openfilecount(), 0);
}

}  // namespace
