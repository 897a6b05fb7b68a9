/*
 * Runs the save storage against a temporary folder and compares what it reports and leaves on disk
 * with expected strings and file images. A request such as MC_save or MC_load is carried forward
 * by MC_tick, and its outcome arrives through the client, which Recorder turns into strings in
 * events. The fixture's run() ticks until idle and answers messages, so a test usually starts a
 * request, calls run() and looks for strings with has(). Events pile up during a test and must be
 * cleared before a check that should not see older ones.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/file/savegame.h"
#include "platform/core/crc.h"
#include "testkit/save_writer.h"

namespace savegame_test {

using testkit::Bytes;

// The same n and seed give the same bytes, so a test can call this again for the expected value
// instead of keeping a copy. The arithmetic wraps modulo 2^32, which unsigned types allow.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat quickly: with an odd
    // multiplier and an odd increment, bit 0 merely alternates.
    v = uint8_t(x >> 24);
  }
  return b;
}

// Keeps only the low byte of a character, which is enough for the ASCII texts used here. A null
// text gives an empty string.
std::string narrow(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += char(*t);
  return s;
}

// Handed to MC_create as the source of message texts. The tests compare whole messages, so a
// change of wording here must be repeated in the expected "msg:" strings. The odd placeholders in
// text 14 are deliberate input for the delete test.
const char16_t* textFor(int id) {
  switch (id) {
    case 3: return u"No";
    case 4: return u"Yes";
    case 5: return u"OK";
    case 6: return u"Hard disk";
    case 7: return u"Overwrite?";
    case 8: return u"Saved.";
    case 9: return u"Could not save \"%1\".";
    case 10: return u"Loaded.";
    case 11: return u"Could not load %1.";
    case 12: return u"Delete %1?";
    case 13: return u"Deleted.";
    case 14: return u"Could not delete %1%2%x.";
    default: return nullptr;
  }
}

// Records every call as text, and answers messages with a fixed answer (0: leave them waiting).
class Recorder : public MC_IClient {
 public:
  std::vector<std::string> events;
  // The option number run() passes to MC_answer. In the overwrite and delete questions 2 goes
  // ahead and 1 declines; notices with a lone "OK" are answered with the same number.
  int autoAnswer = 1;
  int provideAnswer = 0;
  std::vector<Bytes> provided;  // buffers handed out by ProvideBuffers
  bool pendingAnswer = false;
  std::function<void()> onReport;  // runs inside each check-mode report

  // Only notes that an answer is due. The answer itself is given later by run(), outside this
  // callback.
  void ShowMessage(const char16_t* text, int count, const char16_t* const* options) override {
    std::string e = "msg:" + narrow(text) + ":" + std::to_string(count);
    for (int i = 0; i < count; ++i) e += ":" + narrow(options[i]);
    events.push_back(e);
    pendingAnswer = true;
  }
  void CloseMessage() override { events.push_back("close"); }
  void SequenceDone(int error, const uint32_t words[3]) override {
    events.push_back("seqdone:" + std::to_string(error) + ":" + std::to_string(words[0]));
  }
  void CheckDone(int result, int error) override {
    events.push_back("check:" + std::to_string(result) + ":" + std::to_string(error));
  }
  void SaveDone(const char* name) override { events.push_back(std::string("saved:") + name); }
  int ProvideBuffers(const char* name, uint32_t p1, uint32_t p2, void** b1, void** b2) override {
    events.push_back(std::string("provide:") + name + ":" + std::to_string(p1) + ":" + std::to_string(p2));
    provided.emplace_back(p1);
    *b1 = p1 ? provided.back().data() : nullptr;
    // Growing the outer vector may move the first Bytes object, but a moved vector keeps its heap
    // storage, so the pointer already stored in *b1 stays valid.
    provided.emplace_back(p2);
    *b2 = p2 ? provided.back().data() : nullptr;
    return provideAnswer;
  }
  int CheckRawData(const void*, uint32_t size) override {
    events.push_back("raw:" + std::to_string(size));
    return 0;
  }
  void LoadDone(const char* name) override { events.push_back(std::string("loaded:") + name); }
  void DeleteDone(const char* name) override { events.push_back(std::string("deleted:") + name); }
  void ListStart() override { events.push_back("liststart"); }
  void Listed(const MC_FILEINFO* info) override {
    events.push_back(std::string("listed:") + info->name + ":" + std::to_string(info->status) + ":" +
                     std::to_string(info->fileSize) + ":" + std::to_string(info->dataSize));
  }
  void ListDone(int error) override { events.push_back("listdone:" + std::to_string(error)); }
  void Stopped(int error) override { events.push_back("stopped:" + std::to_string(error)); }
  void Failed(int result, int error) override {
    events.push_back("failed:" + std::to_string(result) + ":" + std::to_string(error));
  }
  void DiskInfo(const MC_DISKINFO* info) override { events.push_back("disk:" + std::to_string(info->status)); }
  void QuietDone(int result, int error, int flag) override {
    events.push_back("quiet:" + std::to_string(result) + ":" + std::to_string(error) + ":" + std::to_string(flag));
  }
  void CheckModeState(int status, int value) override {
    events.push_back("cmstate:" + std::to_string(status) + ":" + std::to_string(value));
    if (onReport) onReport();
  }
  void CheckModeChange(int result, int error) override {
    events.push_back("cmchange:" + std::to_string(result) + ":" + std::to_string(error));
    if (onReport) onReport();
  }
};

// Wraps malloc and free and keeps the number of blocks still held in live, which TearDown expects
// to be 0 once the storage is destroyed.
class CountingAllocator : public MC_IAllocator {
 public:
  int live = 0;
  void* Allocate(uint32_t size, const uint32_t* request) override {
    EXPECT_EQ(request[0], 2u);
    ++live;
    return malloc(size);
  }
  void Free(void* block, uint32_t) override {
    --live;
    free(block);
  }
};

// Gives a test its own folder and a fresh storage, with alloc_ and client_ as the allocator and
// client. Both are members, so they outlive the storage, which TearDown destroys before the
// fixture goes.
class SaveGame : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* base = getenv("ZEVO_TEST_TMP");
    std::string t = std::string(base && base[0] ? base : "/tmp");
    mkdir(t.c_str(), 0755);
    t += "/savesXXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its own
    // terminating zero.
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    top_ = buf.data();
    // The saves root sits one level below top_, so tests can put files outside the root and still
    // have TearDown remove them with the rest.
    root_ = top_ + "/saves";
    mkdir(root_.c_str(), 0755);
    MC_CREATE create{&alloc_, 0, 0, textFor};
    ASSERT_NE(MC_create(&create, &client_, nullptr), nullptr);
    MC_setroot(root_.c_str());
  }
  void TearDown() override {
    // Must come before the count is checked, as blocks the storage holds until its end would
    // otherwise look like leaks.
    MC_destroy();
    EXPECT_EQ(alloc_.live, 0) << "storage blocks leaked";
    std::system(("rm -rf '" + top_ + "'").c_str());
  }

  // Ticks until the storage is idle, answering messages as the client is set to.
  void run(int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (client_.pendingAnswer && client_.autoAnswer) {
        // Cleared before answering, so that a further message shown from inside MC_answer sets it
        // again and is not lost.
        client_.pendingAnswer = false;
        MC_answer(client_.autoAnswer);
      }
      // Idle means two ticks in a row that return 0. The && skips the second tick when the first
      // returns something else, so a pass makes one or two ticks; limit counts passes, not ticks.
      if (MC_tick() == 0 && MC_tick() == 0) return;
    }
    FAIL() << "storage never became idle";
  }

  Bytes read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  void write(const std::string& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // Builds a save by hand in the layout the storage uses: a folder with the save's name holding a
  // data file of the same name. This lets a test plant damaged images that MC_save would not
  // write.
  void putSave(const std::string& name, const Bytes& image) {
    mkdir((root_ + "/" + name).c_str(), 0755);
    write(root_ + "/" + name + "/" + name, image);
  }
  bool has(const std::string& e) const {
    for (auto& x : client_.events)
      if (x == e) return true;
    return false;
  }
  // Starts a save and runs it to its end. An empty part goes in as a null pointer with size 0. The
  // parts and desc stay alive throughout because run() finishes before this returns.
  void save(const char* name, const Bytes& p1, const Bytes& p2) {
    MC_SAVEDESC desc{};
    desc.part1Size = uint32_t(p1.size());
    desc.part2Size = uint32_t(p2.size());
    desc.displayName = u"Slot";
    MC_save(name, p1.empty() ? nullptr : p1.data(), p2.empty() ? nullptr : p2.data(), &desc, nullptr);
    run();
  }

  CountingAllocator alloc_;
  Recorder client_;
  std::string top_, root_;
};

TEST_F(SaveGame, RoundTrip) {
  Bytes p1 = pattern(100, 1), p2 = pattern(5000, 2);
  save("Profile", p1, p2);
  EXPECT_TRUE(has("saved:Profile"));
  EXPECT_TRUE(has("msg:Saved.:1:OK"));
  Bytes file = read(root_ + "/Profile/Profile");
  // A header of 28 bytes, then the parts: 28 + 100 + 5000 = 5128. The same total is stored in the
  // header at offset 4.
  ASSERT_EQ(file.size(), 5128u);
  EXPECT_EQ(file, testkit::saveImage(p1, p2)) << "header fields or CRCs differ from the format";
  EXPECT_EQ(testkit::getU32(file, 4), 5128u);

  // Into the caller's buffers.
  client_.events.clear();
  // The second buffer is 1000 bytes larger than the part, which is allowed; only the first 5000
  // bytes are compared below.
  Bytes b1(100), b2(6000);
  MC_load("profile", b1.data(), uint32_t(b1.size()), b2.data(), uint32_t(b2.size()), u"Slot", 0, nullptr);
  run();
  EXPECT_TRUE(has("loaded:profile")) << "names are found ignoring case";
  EXPECT_EQ(b1, p1);
  EXPECT_TRUE(std::equal(p2.begin(), p2.end(), b2.begin()));

  // Into buffers the client provides.
  client_.events.clear();
  MC_load("Profile", nullptr, 0, nullptr, 0, u"Slot", 0, nullptr);
  run();
  EXPECT_TRUE(has("provide:Profile:100:5000"));
  EXPECT_TRUE(has("loaded:Profile"));
  ASSERT_GE(client_.provided.size(), 2u);
  EXPECT_EQ(client_.provided[0], p1);
  EXPECT_EQ(client_.provided[1], p2);

  // An empty part is neither written nor counted.
  save("Empty", Bytes{}, pattern(10, 3));
  EXPECT_EQ(read(root_ + "/Empty/Empty"), testkit::saveImage(Bytes{}, pattern(10, 3)));
}

TEST_F(SaveGame, BadFilesAreReportedNotRead) {
  Bytes p1 = pattern(64, 4), p2 = pattern(300, 5);
  Bytes good = testkit::saveImage(p1, p2);
  // The word at offset 24 is the CRC of the 24 bytes before it. Recomputing it after a change to
  // the header makes sure the changed field is what gets refused, and not merely a stale CRC.
  auto withHeaderCrc = [](Bytes b) {
    testkit::putU32(b, 24, CRC32_block(b.data(), 24));
    return b;
  };
  struct Case {
    const char* what;
    Bytes image;
    uint32_t cap1, cap2;
    int error;
  };
  std::vector<Case> cases;
  {
    Bytes b = good;
    b[0] = 'X';
    cases.push_back({"bad magic", withHeaderCrc(b), 64, 300, 8});
  }
  {
    Bytes b = good;
    // The parts follow the 28-byte header, so this flips one bit in byte 10 of part 1 and leaves
    // the header intact.
    b[28 + 10] ^= 1;
    cases.push_back({"part 1 CRC", b, 64, 300, 8});
  }
  {
    Bytes b = good;
    b[b.size() - 1] ^= 0x80;
    cases.push_back({"part 2 CRC", b, 64, 300, 8});
  }
  {
    Bytes b = good;
    // Damages the stored CRC itself, while the 24 bytes it covers stay correct.
    b[24] ^= 1;
    cases.push_back({"header CRC", b, 64, 300, 8});
  }
  {
    Bytes b = good;
    // The header still states 28 + 64 + 300 = 392 bytes, but the file now has 393.
    b.push_back(0);
    cases.push_back({"file longer than its total", b, 64, 300, 8});
  }
  {
    // Sizes that claim more than the file holds, with a consistent total and header CRC.
    Bytes b = good;
    // Offset 12 holds the size of part 2. The total at offset 4 keeps matching the file's real
    // length, so comparing those two alone would not expose the claim.
    testkit::putU32(b, 12, 0x7FFFFFF0);
    cases.push_back({"part size beyond the file", withHeaderCrc(b), 64, 0x7FFFFFFF, 8});
  }
  {
    Bytes b = good;
    // 20 bytes cannot hold the 28-byte header, and this is the one case reported with error 7; the
    // others, which have a full header, give 8.
    b.resize(20);
    cases.push_back({"shorter than a header", b, 64, 300, 7});
  }
  // The file is sound, but part 1 has 64 bytes and the caller offers 63.
  cases.push_back({"caller buffer too small", good, 63, 300, 8});

  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    putSave("Bad", c.image);
    client_.events.clear();
    Bytes b1(64, 0xEE), b2(300, 0xEE);
    // The capacities passed are the test's claims; the buffers stay within what they really hold
    // because the storage must refuse before reading.
    MC_load("Bad", b1.data(), c.cap1, b2.data(), std::min<uint32_t>(c.cap2, 300), u"Bad", 0, nullptr);
    run();
    EXPECT_TRUE(has("failed:1:" + std::to_string(c.error)));
    EXPECT_TRUE(has("msg:Could not load Bad.:1:OK"));
  }
}

TEST_F(SaveGame, RefusedNamesNeverLeaveTheRoot) {
  // A complete save beside the root, in the usual folder and file layout, which "../victim" points
  // towards. It has to survive all the attempts below.
  mkdir((top_ + "/victim").c_str(), 0755);
  write(top_ + "/victim/victim", testkit::saveImage(pattern(8, 1), pattern(8, 2)));
  for (const char* name : {"", "..", "../victim", "a/b", "a\\b", "/tmp", "C:x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MC_isvalidname(name));
    client_.events.clear();
    save(name, pattern(8, 1), pattern(8, 2));
    // A refused name is reported as error 7 by a save, but as 9 by a load or a delete, the same
    // code a missing save gives.
    EXPECT_TRUE(has("failed:1:7"));
    Bytes b1(8), b2(8);
    client_.events.clear();
    MC_load(name, b1.data(), 8, b2.data(), 8, u"x", 0, nullptr);
    run();
    EXPECT_TRUE(has("failed:1:9"));
    client_.events.clear();
    // Answer 2 would confirm a delete, so if a question did appear the file would really be at
    // risk; the refusal has to come from the name.
    client_.autoAnswer = 2;
    MC_delete(name, u"x");
    run();
    client_.autoAnswer = 1;
    EXPECT_TRUE(has("failed:1:9"));
  }
  struct stat st;
  EXPECT_EQ(stat((top_ + "/victim/victim").c_str(), &st), 0);
  EXPECT_TRUE(MC_isvalidname("Profile 1"));
  // Names are cut to 31 characters.
  save("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", pattern(4, 1), Bytes{});
  // The 26 letters and the digits 0 to 4 make 31 characters. The cut applies to the folder and to
  // the data file alike, so the two names still agree.
  EXPECT_EQ(stat((root_ + "/ABCDEFGHIJKLMNOPQRSTUVWXYZ01234/ABCDEFGHIJKLMNOPQRSTUVWXYZ01234").c_str(), &st), 0);
}

// Links in the saves folder lead elsewhere: a save in a link's place is refused, and a link in place of
// the temporary file is never written through.
TEST_F(SaveGame, SavesNeverGoThroughALink) {
  const std::string elsewhere = top_ + "/elsewhere";
  write(elsewhere, Bytes{'o', 'u', 'r', 's'});
  client_.autoAnswer = 2;  // overwrite when asked
  mkdir((root_ + "/Link").c_str(), 0755);
  // The link stands where the data file belongs, so following it would overwrite the file outside
  // the root.
  ASSERT_EQ(symlink(elsewhere.c_str(), (root_ + "/Link/Link").c_str()), 0);
  save("Link", pattern(20, 1), Bytes{});
  EXPECT_FALSE(has("saved:Link"));
  mkdir((root_ + "/Temp").c_str(), 0755);
  // New data goes to the name with ".tmp" first. Here that place is taken by a link, which must
  // give way to a real file for the save to succeed.
  ASSERT_EQ(symlink(elsewhere.c_str(), (root_ + "/Temp/Temp.tmp").c_str()), 0);
  save("Temp", pattern(20, 2), Bytes{});
  EXPECT_TRUE(has("saved:Temp"));
  EXPECT_EQ(read(root_ + "/Temp/Temp"), testkit::saveImage(pattern(20, 2), Bytes{}));
  // Checked after both saves, so it covers the link in the data file's place as well as the one in
  // the temporary file's.
  EXPECT_EQ(read(elsewhere), (Bytes{'o', 'u', 'r', 's'}));
}

TEST_F(SaveGame, OverwriteAsksUnlessQuiet) {
  Bytes first = pattern(50, 1), second = pattern(70, 2);
  save("Cup", first, Bytes{});
  client_.events.clear();
  client_.autoAnswer = 1;  // "Yes" is option 1... the first option declines the overwrite here
  save("Cup", second, Bytes{});
  EXPECT_TRUE(has("msg:Overwrite?:2:Yes:No"));
  // Result 2 with error -1 marks a declined question, apart from result 1, which the failures in
  // these tests carry.
  EXPECT_TRUE(has("failed:2:-1"));
  EXPECT_EQ(read(root_ + "/Cup/Cup"), testkit::saveImage(first, Bytes{}));

  client_.events.clear();
  client_.autoAnswer = 2;
  save("Cup", second, Bytes{});
  EXPECT_TRUE(has("saved:Cup"));
  EXPECT_EQ(read(root_ + "/Cup/Cup"), testkit::saveImage(second, Bytes{}));

  client_.events.clear();
  client_.autoAnswer = 0;  // any message left waiting would stop the run
  // The switch is itself a request that ends in QuietDone, so it is run to its end before the save
  // that relies on it.
  MC_setquiet(1);
  run();
  EXPECT_TRUE(has("quiet:0:0:1"));
  save("Cup", first, Bytes{});
  EXPECT_TRUE(has("saved:Cup"));
  // rfind with position 0 can match only at the start of the string, which makes it a prefix test
  // for "msg:".
  for (auto& e : client_.events) EXPECT_NE(e.rfind("msg:", 0), 0u) << e;
  EXPECT_EQ(read(root_ + "/Cup/Cup"), testkit::saveImage(first, Bytes{}));

  // A check only asks.
  client_.events.clear();
  // Quiet mode has to be off again, or the check would have no question to show.
  MC_setquiet(0);
  run();
  client_.autoAnswer = 2;
  MC_checkname("Cup", 0, nullptr);
  run();
  EXPECT_TRUE(has("msg:Overwrite?:2:Yes:No"));
  EXPECT_TRUE(has("check:0:0"));
}

TEST_F(SaveGame, InterruptedSaveKeepsTheOldOne) {
  // The children must write into this test's folder: fork without re-running the test.
  GTEST_FLAG_SET(death_test_style, "fast");
  Bytes oldPart = pattern(200, 1);
  save("Career", oldPart, Bytes{});
  // 256 KiB against a limit of 64 KiB, so the write is sure to hit the limit partway through the
  // part.
  Bytes big = pattern(256 * 1024, 9);
  struct rlimit lim;
  // Only fills in the structure. setrlimit is called inside the child processes, so the parent can
  // still write files of any size afterwards.
  lim.rlim_cur = lim.rlim_max = 64 * 1024;
  // The child process is killed by the file-size limit in the middle of writing the new save.
  EXPECT_EXIT(
      {
        setrlimit(RLIMIT_FSIZE, &lim);
        MC_setquiet(1);
        run();
        save("Career", big, Bytes{});
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGXFSZ), "");
  // The child worked in this same folder, so the parent sees what it left behind: the old data
  // file must be whole, since the new one had not yet taken its place.
  EXPECT_EQ(read(root_ + "/Career/Career"), testkit::saveImage(oldPart, Bytes{}));

  // A write that fails (instead of killing the process) reports the failure and also keeps it.
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &lim);
        client_.events.clear();
        client_.autoAnswer = 2;
        save("Career", big, Bytes{});
        std::exit(has("failed:1:7") && has("msg:Could not save Slot.:1:OK") ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(read(root_ + "/Career/Career"), testkit::saveImage(oldPart, Bytes{}));
  Bytes b1(200);
  client_.events.clear();
  // Comparing the file is not the whole proof: the storage must also still accept the old save
  // after both broken attempts.
  MC_load("Career", b1.data(), 200, nullptr, 0, u"x", 0, nullptr);
  run();
  EXPECT_TRUE(has("loaded:Career"));
  EXPECT_EQ(b1, oldPart);
}

TEST_F(SaveGame, ListAndDelete) {
  MC_list("*", nullptr);
  run();
  // An empty root still gets its start and end events, with error 9 in the end event.
  EXPECT_EQ(client_.events, (std::vector<std::string>{"liststart", "listdone:9"}));

  save("One", pattern(10, 1), pattern(20, 2));
  mkdir((root_ + "/NoData").c_str(), 0755);
  write(root_ + "/stray.txt", Bytes{1, 2, 3});
  client_.events.clear();
  MC_list("*", nullptr);
  run();
  // The numbers are status, file size and data size: 28 + 10 + 20 = 58 bytes on disk, of which 30
  // belong to the parts. A folder without a data file is listed too, with status 8 and no sizes.
  EXPECT_TRUE(has("listed:One:0:58:30"));
  EXPECT_TRUE(has("listed:NoData:8:0:0"));
  EXPECT_TRUE(has("listdone:0"));
  // The four are the start, the two folders and the end; a fifth would mean that stray.txt had
  // been listed.
  EXPECT_EQ(client_.events.size(), 4u) << "files in the root are not saves";

  client_.events.clear();
  client_.autoAnswer = 1;  // declines the delete
  MC_delete("One", u"One");
  run();
  EXPECT_TRUE(has("msg:Delete One?:2:Yes:No"));
  EXPECT_TRUE(has("failed:2:-1"));

  client_.events.clear();
  client_.autoAnswer = 2;
  // A folder can be removed only when it is empty, so the delete has to clear files it did not
  // write as well.
  write(root_ + "/One/extra", Bytes{1});
  MC_delete("One", u"One");
  run();
  EXPECT_TRUE(has("deleted:One"));
  struct stat st;
  EXPECT_NE(stat((root_ + "/One").c_str(), &st), 0);

  client_.events.clear();
  MC_delete("One", u"One");
  run();
  EXPECT_TRUE(has("failed:1:9"));
  EXPECT_TRUE(has("msg:Could not delete One.:1:OK")) << "unknown and non-digit placeholders insert nothing";

  // A list of names: the missing ones are skipped.
  save("A", pattern(4, 1), Bytes{});
  save("B", pattern(4, 1), Bytes{});
  client_.events.clear();
  // The missing name stands in the middle, so the later check that B is gone shows that the list
  // went on past the failure.
  const char* names[] = {"A", "Missing", "B"};
  MC_deletelist(3, names, u"all");
  run();
  EXPECT_TRUE(has("deleted:A"));
  EXPECT_NE(stat((root_ + "/B").c_str(), &st), 0);
}

TEST_F(SaveGame, CompoundSequenceLoadsWhatTheListFound) {
  save("Second", pattern(16, 1), pattern(32, 2));
  client_.events.clear();
  // "First" does not exist, and "SECOND" differs in case from the save on disk. The events carry
  // the name as it was asked for, not as it is stored.
  const char* names[] = {"First", "SECOND"};
  EXPECT_EQ(MC_mountandload(0, 2, names, u"Save"), MC_KIND_READY);
  run();
  std::vector<std::string> want = {"failed:1:9", "provide:SECOND:16:32", "loaded:SECOND", "seqdone:9:65536"};
  EXPECT_EQ(client_.events, want) << "the load-done message is suppressed in the sequence";

  // An item the list did not find ends in the tick the list ran, not a tick later.
  client_.events.clear();
  MC_mountandload(0, 2, names, u"Save");
  MC_tick();  // the ready request
  MC_tick();  // the list, then "First" at once, and "SECOND" starts
  EXPECT_EQ(client_.events, (std::vector<std::string>{"failed:1:9"}));
  run();

  // Thousands of missing items end one after another within that tick.
  client_.events.clear();
  std::vector<const char*> missing(4000, "Gone");
  MC_mountandload(0, int(missing.size()), missing.data(), u"Save");
  MC_tick();
  MC_tick();
  // One failure for each of the 4000 names plus the closing seqdone gives 4001 events, all within
  // two ticks. Handling a missing item by recursion could use up the stack here.
  EXPECT_EQ(client_.events.size(), missing.size() + 1);
  EXPECT_EQ(client_.events.back(), "seqdone:9:65536");
  EXPECT_EQ(MC_tick(), 0);
}

TEST_F(SaveGame, CheckModeReportsChanges) {
  EXPECT_EQ(MC_setcheckmode(1), MC_MODE_CHECK);
  // In check mode a tick returns MC_MODE_CHECK, whereas run() waits for ticks that return 0, so
  // this test ticks a fixed number of times instead.
  EXPECT_EQ(MC_tick(), MC_MODE_CHECK);
  for (int i = 0; i < 5; ++i) MC_tick();
  // Six ticks give a single report: the state is told once, and after that only changes are.
  EXPECT_EQ(client_.events, (std::vector<std::string>{"cmstate:0:0"}));
  std::string good = root_;
  // Moving the root to a folder that does not exist stands in for a disk that goes away. It must
  // give one change with error 7, and one with error 0 when the old root returns, however many
  // ticks pass in between.
  MC_setroot((top_ + "/missing").c_str());
  for (int i = 0; i < 5; ++i) MC_tick();
  MC_setroot(good.c_str());
  for (int i = 0; i < 5; ++i) MC_tick();
  EXPECT_EQ(client_.events, (std::vector<std::string>{"cmstate:0:0", "cmchange:0:7", "cmchange:0:0"}));

  // An operation in check mode runs between polls.
  client_.events.clear();
  MC_list("*", nullptr);
  for (int i = 0; i < 5; ++i) MC_tick();
  EXPECT_TRUE(has("listdone:9"));
  MC_setcheckmode(0);
  // No tick comes between the call and this check, so leaving check mode has to report at once.
  EXPECT_EQ(client_.events.back(), "cmstate:0:0");
  EXPECT_EQ(MC_tick(), 0);

  // An operation started from inside a check-mode report runs after one more disk poll.
  client_.events.clear();
  client_.onReport = [] { MC_list("*", nullptr); };
  MC_setcheckmode(1);
  MC_tick();  // the first poll reports; the list is put behind the next poll
  // Without this, any later report would start another list and upset the exact tick counts below.
  client_.onReport = nullptr;
  EXPECT_EQ(client_.events, (std::vector<std::string>{"cmstate:0:0"}));
  MC_tick();  // that poll; the list starts
  EXPECT_FALSE(has("listdone:9"));
  MC_tick();
  EXPECT_TRUE(has("listdone:9"));
  MC_setcheckmode(0);
}

TEST_F(SaveGame, RawSavesAndLoads) {
  // A raw save has no defined form: it fails at once instead of leaving the sequencer waiting.
  MC_OPTIONS raw{1, 0, 0, 1};
  Bytes p1 = pattern(8, 1);
  MC_SAVEDESC desc{};
  desc.part1Size = 8;
  MC_save("Raw", p1.data(), nullptr, &desc, &raw);
  run();
  EXPECT_TRUE(has("failed:1:7"));

  // A raw load reads the whole file unchecked, into a buffer that must hold it.
  putSave("Blob", Bytes(40, 7));
  client_.events.clear();
  // One byte too small and an exact fit for the 40-byte file, to pin down the limit. A raw load
  // puts the file in the second buffer, so the first is passed as null.
  Bytes small(39), fits(40);
  MC_load("Blob", nullptr, 0, small.data(), 39, u"b", 0, &raw);
  run();
  EXPECT_TRUE(has("failed:1:8"));
  client_.events.clear();
  MC_load("Blob", nullptr, 0, fits.data(), 40, u"b", 0, &raw);
  run();
  EXPECT_TRUE(has("raw:40"));
  EXPECT_TRUE(has("loaded:Blob"));
  EXPECT_EQ(fits, Bytes(40, 7));

  // A record whose fourth word is 1 but which is not in use loads plainly: the header is checked and
  // the parts land in their buffers.
  MC_OPTIONS unused{0, 0, 0, 1};
  putSave("Plain", testkit::saveImage(pattern(6, 3), pattern(9, 4)));
  Bytes q1(6), q2(9);
  client_.events.clear();
  MC_load("Plain", q1.data(), 6, q2.data(), 9, u"p", 0, &unused);
  run();
  EXPECT_TRUE(has("loaded:Plain"));
  EXPECT_FALSE(has("raw:28"));
  EXPECT_EQ(q1, pattern(6, 3));
  EXPECT_EQ(q2, pattern(9, 4));

  // Path form: "F/N" is the data file root/F/N.
  mkdir((root_ + "/Folder").c_str(), 0755);
  // The file is named differently from its folder, so the usual rule of folder and file sharing
  // one name would not find it; only the path form, chosen by the third word of the options, does.
  write(root_ + "/Folder/Inner", testkit::saveImage(pattern(5, 1), Bytes{}));
  MC_OPTIONS path{1, 0, 1, 0};
  Bytes b(5);
  client_.events.clear();
  MC_load("Folder/Inner", b.data(), 5, nullptr, 0, u"p", 0, &path);
  run();
  EXPECT_TRUE(has("loaded:Folder/Inner"));
  client_.events.clear();
  MC_load("../Inner", b.data(), 5, nullptr, 0, u"p", 0, &path);
  run();
  EXPECT_TRUE(has("failed:1:9"));
}

TEST_F(SaveGame, MessageMaskAndDiskInfo) {
  // Mode 1 suppresses the messages whose bits are set and mode 2, used further down, forces them.
  // The save itself goes on as before.
  MC_setmessagemask(1, MC_messagebit(MC_MSG_SAVED));
  save("M", pattern(4, 1), Bytes{});
  EXPECT_FALSE(has("msg:Saved.:1:OK"));
  MC_setmessagemask(2, MC_messagebit(MC_MSG_EXISTS));
  MC_setquiet(1);
  run();
  client_.events.clear();
  // The forced question needs a real answer even though quiet mode is on, and 2 lets the overwrite
  // proceed.
  client_.autoAnswer = 2;
  save("M", pattern(4, 1), Bytes{});
  EXPECT_TRUE(has("msg:Overwrite?:2:Yes:No")) << "forced even in quiet mode";
  client_.events.clear();
  MC_getinfo(0);
  run();
  EXPECT_EQ(client_.events, (std::vector<std::string>{"disk:0"}));
  // The storage has no name of its own for the disk; this is text 6 from textFor.
  EXPECT_EQ(narrow(MC_cardname()), "Hard disk");
}

}  // namespace
