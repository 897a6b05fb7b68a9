#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/system/tunable.h"
#include "foundation/tunables/tests/fixtures.h"
#include "platform/core/sys.h"

namespace {

struct ParseCase {
  const char* text;
  const char* key;
  int type;
  const char* value;  // expected text of the value (ValueToText)
};

// The tokenizer and the typing of values.
TEST(MirelinParser, Table) {
  const ParseCase cases[] = {
      {"[OPTIONS]\nVIBRATION = 1\n", "OPTIONS/VIBRATION", Mirelin::kInt, "1"},
      {"[options]\nvibration = 1\n", "OPTIONS/VIBRATION", Mirelin::kInt, "1"},
      {"A = -12", "A", Mirelin::kInt, "-12"},
      {"A = 0x1F", "A", Mirelin::kInt, "31"},
      {"A = 0xFFFFFFFF", "A", Mirelin::kInt, "-1"},
      {"A = 1.5", "A", Mirelin::kFloat, "1.5000"},
      {"A = -.5", "A", Mirelin::kFloat, "-0.5000"},
      {"A = 1.2.3", "A", Mirelin::kString, "1.2.3"},
      {"A = 1e5", "A", Mirelin::kString, "1e5"},
      {"A = +5", "A", Mirelin::kString, "+5"},
      {"A = 0X1F", "A", Mirelin::kString, "0X1F"},
      {"A = 12abc", "A", Mirelin::kString, "12abc"},
      {"A =", "A", Mirelin::kString, ""},
      {"A = \"  word  \"", "A", Mirelin::kString, "  word"},
      {"A = some text   // comment", "A", Mirelin::kString, "some text"},
      {"my key = 5", "MYKEY", Mirelin::kInt, "5"},
      {"A/B = 5", "AB", Mirelin::kInt, "5"},
      {"A = x/y=[z]", "A", Mirelin::kString, "x/y=[z]"},
      {"\xEF\xBB\xBF[S]\r\nK=7\r\n", "S/K", Mirelin::kInt, "7"},
      {"// only a comment\n[S] // here too\nK=3", "S/K", Mirelin::kInt, "3"},
      {"K1\nK2=4", "K1K2", Mirelin::kInt, "4"},  // a key line without "=" runs into the next key
      {"A = 99999999999", "A", Mirelin::kInt, "2147483647"},
      {"A = FN(3)", "A", Mirelin::kString, "FN(3)"},  // no such handler: stored as text
  };
  for (const ParseCase& c : cases) {
    TestDb t;
    t.db.ParseString(c.text, nullptr);
    ASSERT_TRUE(t.db.Exists(c.key)) << c.text;
    EXPECT_EQ(t.db.GetType(c.key), c.type) << c.text;
    char out[256];
    t.db.ValueToText(c.key, out, sizeof out);
    EXPECT_STREQ(out, c.value) << c.text;
  }
}

TEST(MirelinParser, PrefixSectionsAndCounts) {
  TestDb t;
  EXPECT_EQ(t.db.ParseString("[OPTIONS]\nVIBRATION = 1\nOTHER=2\n\n[B]\nC=x\n", "stars"), 3);
  EXPECT_EQ(t.db.GetInt("STARS/OPTIONS/VIBRATION"), 1);
  EXPECT_EQ(t.db.GetInt("STARS/OPTIONS/OTHER"), 2);
  EXPECT_STREQ(t.db.GetString("STARS/B/C"), "x");
  // A section line without "]" leaves the next key unreadable, which ends the parse.
  EXPECT_EQ(t.db.ParseString("[BROKEN\nK=1\nL=2\n", nullptr), 0);
  EXPECT_FALSE(t.db.Exists("K"));
  t.db.SetLoadingDisabled(1);
  EXPECT_EQ(t.db.ParseString("Z=1", nullptr), 0);
  EXPECT_FALSE(t.db.Exists("Z"));
}

TEST(MirelinParser, OverLongTextsAreRefusedNotCut) {
  TestDb t(64, 64 * 1024);
  std::string longValue(1024, 'v');
  std::string text = "OK=1\nLONG=" + longValue + "\nFITS=" + std::string(1023, 'w') + "\nAFTER=2\n";
  EXPECT_EQ(t.db.ParseString(text.c_str(), nullptr), 3);
  EXPECT_FALSE(t.db.Exists("LONG"));
  EXPECT_EQ(std::strlen(t.db.GetString("FITS")), 1023u);
  EXPECT_EQ(t.db.GetInt("AFTER"), 2);
  std::string longKey(300, 'K');
  EXPECT_EQ(t.db.ParseString((longKey + "=1\nNEXT=3\n").c_str(), nullptr), 1);
  EXPECT_EQ(t.db.GetInt("NEXT"), 3);
  std::string longSection = "[" + std::string(300, 'S') + "]\nIN=1\n[T]\nOUT=2\n";
  EXPECT_EQ(t.db.ParseString(longSection.c_str(), nullptr), 1);
  EXPECT_EQ(t.db.GetInt("T/OUT"), 2);
  // A composed key beyond 255 characters is refused too.
  std::string composed = "[" + std::string(200, 'S') + "]\n" + std::string(100, 'K') + "=1\n";
  EXPECT_EQ(t.db.ParseString(composed.c_str(), nullptr), 0);
  EXPECT_FALSE(t.db.ParseValue(std::string(256, 'X').c_str(), "1"));
  EXPECT_FALSE(t.db.ParseValue("X", std::string(1024, '1').c_str()));
  // A function-call value whose name is longer than any key is stored as text.
  std::string call = std::string(900, 'N') + "(1)";
  EXPECT_TRUE(t.db.ParseValue("CALL", call.c_str()));
  EXPECT_EQ(std::string(t.db.GetString("CALL")), call);
}

TEST(Mirelin, TypedReaders) {
  TestDb t;
  Mirelin& db = t.db;
  db.SetFloat("F", 1.5f);
  db.SetInt("I", 7);
  db.SetString("S", "text");
  int target = 0;
  db.SetData("D", &target);
  float f = 1.5f;
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  EXPECT_EQ(db.GetInt("F"), bits);  // no conversion: the float's bits
  EXPECT_FLOAT_EQ(db.GetFloat("I"), 7.0f);
  EXPECT_EQ(db.GetInt("S"), 0);
  EXPECT_EQ(db.GetString("I"), nullptr);
  EXPECT_EQ(db.GetData("D"), &target);
  EXPECT_EQ(db.GetType("NONE"), -1);
  EXPECT_EQ(db.GetIntOr("NONE", 9), 9);
  EXPECT_FLOAT_EQ(db.GetFloatOr("NONE", 2.5f), 2.5f);
  EXPECT_STREQ(db.GetStringOr("NONE", "dflt"), "dflt");
  int32_t i = 5;
  EXPECT_FALSE(db.GetIntIf("NONE", &i));
  EXPECT_EQ(i, 5);
  EXPECT_TRUE(db.GetIntIf("I", &i));
  EXPECT_EQ(i, 7);
  EXPECT_EQ(db.SetInt("I", 8), 0);
  EXPECT_EQ(db.SetInt("NEW", 1), 1);
  EXPECT_EQ(db.Remove("NEW"), 1);
  EXPECT_EQ(db.Remove("NEW"), 0);
  EXPECT_FALSE(db.Exists("NEW"));
  // A set in lower case reaches the upper-case entry and its bindings, and takes no new room, however
  // often it is made.
  int32_t bound = 0;
  db.BindInt("I", &bound);
  for (int k = 0; k < 5000; ++k) EXPECT_EQ(db.SetInt("i", 11), 0);
  EXPECT_EQ(db.GetInt("I"), 11);
  EXPECT_EQ(bound, 11);
}

TEST(Mirelin, UninitialisedDatabaseRefusesEverything) {
  Mirelin db;
  EXPECT_EQ(db.SetInt("A", 1), 0);
  EXPECT_FALSE(db.Exists("A"));
  EXPECT_EQ(db.GetInt("A"), 0);
  EXPECT_EQ(db.ParseString("A=1", nullptr), 0);
  int32_t v = 3;
  EXPECT_FALSE(db.BindInt("A", &v));
  MirelinIterator it;
  db.BeginIteration(&it, "*");
  EXPECT_EQ(it.Next(), nullptr);
}

TEST(Mirelin, BindingsFollowSets) {
  TestDb t;
  Mirelin& db = t.db;
  int32_t speed = -1;
  EXPECT_TRUE(db.BindInt("GAME_SPEED", &speed));  // absent: created as int 0
  EXPECT_EQ(db.GetType("GAME_SPEED"), Mirelin::kInt);
  EXPECT_EQ(speed, 0);
  db.SetInt("GAME_SPEED", 50);
  EXPECT_EQ(speed, 50);
  db.ParseString("GAME_SPEED = 60", nullptr);
  EXPECT_EQ(speed, 60);

  float gravity = 0.0f;
  EXPECT_FALSE(db.BindFloat("GRAVITY", &gravity));  // absent: not created
  db.SetInt("GRAVITY", 10);
  EXPECT_TRUE(db.BindFloat("GRAVITY", &gravity));
  EXPECT_FLOAT_EQ(gravity, 10.0f);
  db.SetFloat("GRAVITY", 9.5f);
  EXPECT_FLOAT_EQ(gravity, 9.5f);
  db.SetInt("GRAVITY", 3);  // an int reaches a float variable as its value
  EXPECT_FLOAT_EQ(gravity, 3.0f);

  const char* name = nullptr;
  db.SetString("NAME", "longer text");
  EXPECT_TRUE(db.BindString("NAME", &name));
  const char* before = name;
  db.SetString("NAME", "short");
  EXPECT_EQ(name, before);  // shorter text: same address, new text
  EXPECT_STREQ(name, "short");
  db.SetString("NAME", "a much longer text than before");
  EXPECT_NE(name, before);
  EXPECT_STREQ(name, "a much longer text than before");
  // A number set over a text variable clears it instead of handing out a number as an address.
  db.SetInt("NAME", 5);
  EXPECT_EQ(name, nullptr);

  // Binding the same variable twice keeps one binding.
  size_t used = db.ArenaUsed();
  EXPECT_TRUE(db.BindInt("GAME_SPEED", &speed));
  EXPECT_EQ(db.ArenaUsed(), used);
}

TEST(Mirelin, CollidingHashesStayTwoEntries) {
  // "A_" and "B>" have the same DJB2 hash ('A' * 33 + '_' == 'B' * 33 + '>').
  ASSERT_EQ(System::HASHTABLE::HashKey("A_", 5381), System::HASHTABLE::HashKey("B>", 5381));
  TestDb t;
  EXPECT_EQ(t.db.SetInt("A_", 1), 1);
  EXPECT_EQ(t.db.SetInt("B>", 2), 1);
  EXPECT_EQ(t.db.GetInt("A_"), 1);
  EXPECT_EQ(t.db.GetInt("B>"), 2);
  EXPECT_EQ(t.db.Remove("B>"), 1);
  EXPECT_EQ(t.db.GetInt("A_"), 1);
  EXPECT_FALSE(t.db.Exists("B>"));
}

TEST(Mirelin, FullArenaAndTableRefuseCleanly) {
  // A tiny arena: sets are refused once it is full, and nothing is written past its end.
  std::vector<uint64_t> block((Mirelin::TableBytes(8) + 200) / 8 + 1);
  size_t size = Mirelin::TableBytes(8) + 200;
  reinterpret_cast<char*>(block.data())[size] = 0x5A;
  Mirelin db;
  ASSERT_TRUE(db.InitInPlace(8, block.data(), size, nullptr, 0, nullptr));
  int created = 0;
  for (int i = 0; i < 20; ++i) {
    std::string key = "KEY" + std::to_string(i);
    created += db.SetInt(key.c_str(), i);
  }
  EXPECT_GT(created, 0);
  EXPECT_LT(created, 20);
  EXPECT_LT(db.ArenaUsed(), db.ArenaSize());
  EXPECT_EQ(reinterpret_cast<char*>(block.data())[size], 0x5A);
  EXPECT_EQ(db.SetString("KEY0", std::string(500, 'x').c_str()), 0);
  EXPECT_EQ(db.GetType("KEY0"), Mirelin::kInt);

  // A table of 8 keys holds 16 nodes; the 17th key is refused.
  TestDb big(8, 64 * 1024);
  int added = 0;
  for (int i = 0; i < 20; ++i) added += big.db.SetInt(("K" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(added, 16);
}

std::string g_printed;
int CapturePrint(int, const char* text) {
  g_printed += text;
  return 0;
}

// A file with more keys than the table holds: each key that does not fit is named, none silently lost.
TEST(Mirelin, KeysRefusedByAFullTableAreNamed) {
  g_printed.clear();
  PRINT_setdevice(6, "capture", CapturePrint);
  PRINT_enabledevice(6, true);
  TestDb t(8, 64 * 1024);
  std::string text;
  for (int i = 0; i < 20; ++i) text += "KEY" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  EXPECT_EQ(t.db.ParseText(text.data(), text.size(), nullptr), 16);
  PRINT_setdevice(6, nullptr, nullptr);
  for (int i = 16; i < 20; ++i)
    EXPECT_NE(g_printed.find("KEY" + std::to_string(i) + " is not stored"), std::string::npos) << g_printed;
  EXPECT_EQ(g_printed.find("KEY15 "), std::string::npos) << g_printed;
}

TEST(Mirelin, ShorterStringOverAConstantIsCopied) {
  TestDb t;
  static const char kConstant[] = "constant text";
  Mirelin::Value v;
  v.type = Mirelin::kString;
  v.text = kConstant;
  t.db.Set("C", v);
  t.db.SetString("C", "new");  // must not write into the caller's constant
  EXPECT_STREQ(kConstant, "constant text");
  EXPECT_STREQ(t.db.GetString("C"), "new");
}

TEST(Mirelin, HandlersOnlyWhenRegistered) {
  TestDb t;
  static std::vector<std::string> calls;
  calls.clear();
  static MirelinHandler handler = [](const char* key, const char* value) {
    calls.push_back(std::string(key) + "|" + value);
  };
  static MirelinHandler empty = nullptr;
  t.db.SetFunction("SETUP", &handler);
  t.db.SetFunction("EMPTY", &empty);
  t.db.ParseString("A:SETUP = hello\nB = SETUP(3)\nC:NONE = 5\nD = EMPTY(1)\nE:EMPTY = 2\n", nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "A|hello");
  EXPECT_EQ(calls[1], "B|3");
  EXPECT_FALSE(t.db.Exists("A"));
  EXPECT_EQ(t.db.GetInt("C"), 5);
  EXPECT_STREQ(t.db.GetString("D"), "EMPTY(1)");
  EXPECT_EQ(t.db.GetInt("E"), 2);
  // A value naming a key that is not a function is stored, never called.
  t.db.SetInt("NOTFN", 1234);
  t.db.ParseString("F = NOTFN(1)\nG:NOTFN = 3\n", nullptr);
  EXPECT_STREQ(t.db.GetString("F"), "NOTFN(1)");
  EXPECT_EQ(t.db.GetInt("G"), 3);
  EXPECT_EQ(calls.size(), 2u);
}

TEST(Mirelin, ListsAndTheirCache) {
  TestDb t;
  t.db.SetString("L", "1, 2 ,3");
  int32_t found = -1;
  EXPECT_EQ(t.db.GetListInt("L", 2, -1, &found), 3);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(t.db.GetListInt("L", 3, -1, &found), -1);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(t.db.GetListInt("L", 0, -1, &found), 1);
  // A changed list is read again, not answered from the cache.
  t.db.SetString("L", "7,8");
  EXPECT_EQ(t.db.GetListInt("L", 0, -1, &found), 7);
  EXPECT_EQ(t.db.GetListInt("L", 2, -1, &found), -1);
  EXPECT_EQ(t.db.GetListInt("NONE", 0, -5, &found), -5);
  EXPECT_EQ(found, 0);
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + " ";
  t.db.SetString("M", many.c_str());
  EXPECT_EQ(t.db.GetListInt("M", 35, -1, &found), 35);
  EXPECT_EQ(t.db.GetListInt("M", 31, -1, &found), 31);
  EXPECT_EQ(t.db.GetListInt("M", 40, -1, &found), -1);
}

TEST(Mirelin, IterationPatterns) {
  TestDb t;
  t.db.ParseString("[UNLOCK]\nBALL1=1\nBALL2=1\nKIT=1\n[OPTIONS]\nVIBRATION=1\n", nullptr);
  auto collect = [&](const char* pattern) {
    std::vector<std::string> keys;
    MirelinIterator it;
    t.db.BeginIteration(&it, pattern);
    for (const char* k = it.Next(); k != nullptr; k = it.Next()) keys.emplace_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  EXPECT_EQ(collect("UNLOCK/BALL*"), (std::vector<std::string>{"UNLOCK/BALL1", "UNLOCK/BALL2"}));
  EXPECT_EQ(collect("options"), (std::vector<std::string>{"OPTIONS/VIBRATION"}));
  EXPECT_EQ(collect("*").size(), 4u);
  EXPECT_EQ(collect("*KIT"), (std::vector<std::string>{"UNLOCK/KIT"}));
  t.db.Dump(true);
}

TEST(Mirelin, InitWithAnAllocatorAndShutdown) {
  struct CountingAllocator : MirelinAllocator {
    int refs = 0, blocks = 0;
    void* Alloc(size_t size, const MirelinRequest&) override {
      ++blocks;
      return std::malloc(size);
    }
    void Free(void* block, int) override {
      --blocks;
      std::free(block);
    }
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
  } allocator;
  Mirelin db;
  ASSERT_TRUE(db.Init(2500, &allocator, 542720, nullptr, 8, Mirelin::kCopyPrefixes));
  EXPECT_EQ(allocator.refs, 1);
  EXPECT_EQ(allocator.blocks, 2);
  EXPECT_EQ(db.Table()->BucketCount(), 8192u);
  db.SetInt("A", 1);
  EXPECT_EQ(db.GetInt("A"), 1);
  db.Shutdown();
  EXPECT_FALSE(db.IsInitialised());
  EXPECT_EQ(allocator.refs, 0);
  EXPECT_EQ(allocator.blocks, 0);
}

TEST(Mirelin, LoadFileSkipsTheByteOrderMark) {
  MemoryFiles files;
  files.files["user.ini"] = "\xEF\xBB\xBF[A]\nB=2\n";
  TestDb t(64, 16 * 1024, &files);
  EXPECT_EQ(t.db.LoadFile("user.ini", nullptr), 1);
  EXPECT_EQ(t.db.GetInt("A/B"), 2);
  EXPECT_EQ(t.db.LoadFile("missing.ini", nullptr), 0);
  EXPECT_EQ(files.live, 0);
}

}  // namespace

namespace {

uint32_t ByteLoopDjb2(const std::string& key, uint32_t seed) {
  uint32_t h = seed;
  for (unsigned char c : key) h = h * 33u + c;
  return h * 33u;
}

TEST(HashTable, Djb2OverEveryLength) {
  std::string key;
  for (int length = 0; length < 40; ++length) {
    EXPECT_EQ(System::HASHTABLE::HashKey(key.c_str(), 5381), ByteLoopDjb2(key, 5381)) << length;
    std::string upper = key;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(System::HASHTABLE::HashKeyUpper(key.c_str(), 5381), ByteLoopDjb2(upper, 5381)) << length;
    key.push_back(static_cast<char>('a' + (length * 7) % 26));
    if (length % 5 == 0) key.back() = static_cast<char>(0xC3);
  }
}

TEST(HashTable, SeedChangeKeepsKeysReachable) {
  TestDb t;
  for (int i = 0; i < 30; ++i) t.db.SetInt(("K" + std::to_string(i)).c_str(), i);
  const_cast<System::HASHTABLE*>(t.db.Table())->SetSeed(142434);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(t.db.GetInt(("K" + std::to_string(i)).c_str()), i);
}

// The write observer hears every stored key, whichever writer stored it (a file's parse included),
// and nothing once it is removed.
TEST(Mirelin, TheWriteObserverHearsEveryStoredKey) {
  TestDb t;
  Mirelin& db = t.db;
  std::vector<std::string> heard;
  db.SetWriteObserver([](const char* key, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(key); },
                      &heard);
  db.SetInt("A", 1);
  db.SetInt("a", 2);  // replaced, in the case given
  db.SetString("S", "long text");
  db.SetString("S", "short");  // in place
  const char* file = "B = 2.5\nC = \"x\"\n";
  db.ParseText(file, std::strlen(file), nullptr);
  db.SetWriteObserver(nullptr, nullptr);
  db.SetInt("D", 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"A", "a", "S", "S", "B", "C"}));
}


// A settings file that is there but unreadable, or that holds bytes no text has, is named: its settings
// would otherwise be lost without a word. Comments, headings and blank lines alone are a quiet file.
TEST(Mirelin, AnUnreadableOrGarbageSettingsFileIsNamed) {
  struct Case {
    std::string text;
    bool readable;
    int32_t read;
    bool named;
  } cases[] = {
      {"A = 1\n// note\n[S]\nB = 2\n", true, 2, false},
      {"// only a comment\n\n[HEADING]\n", true, 0, false},
      {"", true, 0, false},
      {std::string("\x7f" "ELF\x02\x01\0\0binary", 14), true, -1, true},  // whatever the tokens make of it
      {std::string("A = 1\n\0\0\0", 9), true, 1, true},
      {"", false, 0, true},
  };
  for (const Case& c : cases) {
    struct Files : MemoryFiles {
      bool readable = true;
      void* LoadWithSize(const char* tag, const char* name, const MirelinRequest& r, size_t* size) override {
        return readable ? MemoryFiles::LoadWithSize(tag, name, r, size) : nullptr;
      }
    } files;
    files.readable = c.readable;
    files.files["common.ini"] = c.text;
    TestDb t(64, 16 * 1024, &files);
    g_printed.clear();
    PRINT_setdevice(6, "capture", CapturePrint);
    PRINT_enabledevice(6, true);
    const int32_t read = t.db.LoadFile("common.ini", nullptr);
    if (c.read >= 0) EXPECT_EQ(read, c.read) << c.text;
    PRINT_setdevice(6, nullptr, nullptr);
    EXPECT_EQ(g_printed.find("common.ini") != std::string::npos, c.named) << c.text << "\n" << g_printed;
    EXPECT_EQ(files.live, 0);
  }
}
}  // namespace


// A declaration must answer what a fresh look-up would after every kind of change to the global
// database: a set, a set of another type, a removal, and a shutdown followed by a new initialisation;
// writes to a database of its own change nothing it reads.
TEST(Mirelin, DeclarationsFollowEveryWriteOfTheGlobalDatabase) {
  Mirelin& db = Mirelin::Instance();
  ASSERT_FALSE(db.IsInitialised());
  std::vector<uint64_t> block((Mirelin::TableBytes(64) + 16 * 1024 + 7) / 8);
  ASSERT_TRUE(db.InitInPlace(64, block.data(), block.size() * 8, nullptr, 0, nullptr));
  Tunable<int32_t> level{"LEVEL", -1};
  Tunable<float> speed{"SPEED", 2.5f};
  Tunable<const char*> name{"NAME", "none"};
  EXPECT_EQ(level.Get(), -1);
  EXPECT_FALSE(level.Exists());
  EXPECT_EQ(speed.Get(), 2.5f);
  EXPECT_STREQ(name.Get(), "none");
  db.SetInt("LEVEL", 4);
  db.SetInt("SPEED", 3);
  db.SetString("NAME", "long name");
  EXPECT_EQ(level.Get(), 4);
  EXPECT_TRUE(level.Exists());
  EXPECT_EQ(speed.Get(), 3.0f);
  EXPECT_STREQ(name.Get(), "long name");
  db.SetString("NAME", "short");  // written over the old text in place
  EXPECT_STREQ(name.Get(), "short");
  db.SetFloat("SPEED", 0.5f);
  EXPECT_EQ(speed.Get(), 0.5f);
  {
    TestDb other;
    other.db.SetInt("LEVEL", 99);
    EXPECT_EQ(level.Get(), 4);
  }
  db.Remove("LEVEL");
  EXPECT_EQ(level.Get(), -1);
  db.SetInt("LEVEL", 7);
  EXPECT_EQ(level.Get(), 7);
  db.Shutdown();
  EXPECT_EQ(level.Get(), -1);
  EXPECT_STREQ(name.Get(), "none");
  ASSERT_TRUE(db.InitInPlace(64, block.data(), block.size() * 8, nullptr, 0, nullptr));
  db.SetInt("LEVEL", 2);
  EXPECT_EQ(level.Get(), 2);
  db.Shutdown();
}
