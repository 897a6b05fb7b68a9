/*
 * Checks that controller mapping files and per-device settings files survive being parsed,
 * changed, saved and loaded, and that malformed ones are refused. The first tests work on text in
 * memory through parse(); the SettingsFiles tests bring up the file layer and an options table
 * over a temporary folder. In the settings tests three things must line up: the number at the end
 * of an OPTIONS key, the pad slot two above it, and the line of devaux.dat that starts with that
 * slot's name. A null ControllerConfigFile means the text was refused; otherwise the test owns the
 * object and deletes it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file/filesys.h"
#include "shell/input/controller_config.h"
#include "shell/input/input_system.h"
#include "shell/input/poller.h"
#include "foundation/tunables/mirelin.h"
#include "testkit/temp_folder.h"

namespace {

// Two blocks with two presets each, one preset to a line. An entry is source|control|third number,
// and one source may feed several controls: in block 1 source 0 drives control 0, and also 20 and
// 21 under different third numbers. The tests below count on these exact entries, so a change here
// means changing their expected values too.
const char* const kConfig =
    "PLATFORM=PC\r\n"
    "\r\n"
    "[Keyboard|]\r\n"
    "DEADZONES=0.0,0.0\r\n"
    "57|0|2,28|1|2,203|20|2,205|21|2\r\n"
    "44|0|2,45|1|2\r\n"
    "[Gamepad Pro|GP Pro|Default]\r\n"
    "DEADZONES=0.2,0.25\r\n"
    "0|0|2,1|1|2,0|20|7,0|21|8,0|16|20\r\n"
    "1|0|2,0|1|2\r\n"
    "ENDOFFILE\r\n";

// The buffer starts zeroed, so the error comes back as an empty string when the parser writes no
// message. The damaged-file test relies on that to tell a reported refusal from a silent one. The
// caller deletes the result.
ControllerConfigFile* parse(const std::string& text, std::string* error = nullptr) {
  char message[256] = {};
  ControllerConfigFile* f = ControllerConfigFile::Parse(text.data(), text.size(), "devdata.dat", message, sizeof message);
  if (error) *error = message;
  return f;
}

TEST(ControllerConfig, ParsesBlocksPresetsAndTheDefault) {
  ControllerConfigFile* f = parse(kConfig);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->platform, "PC");
  EXPECT_EQ(f->ConfigCount(), 2);
  EXPECT_EQ(f->PresetCount(), 2);
  EXPECT_EQ(f->defaultConfig, 1u);  // "Default" among the aliases
  // Lookup ignores case and accepts any alias, but needs the whole name: "gp pro" finds block 1
  // while "GP" finds nothing.
  EXPECT_EQ(f->FindConfig("keyboard"), 0u);
  EXPECT_EQ(f->FindConfig("gp pro"), 1u);
  EXPECT_EQ(f->FindConfig("GP"), CONFIG_NONE);
  // Where FindConfig would give CONFIG_NONE, SelectConfig falls back to the default block.
  EXPECT_EQ(f->SelectConfig("Unknown Stick"), 1u);
  EXPECT_EQ(f->PresetEntryCount(0, 0), 4);
  EXPECT_EQ(f->PresetEntries(0, 0)[2].source, 203);
  EXPECT_EQ(f->PresetEntries(0, 0)[2].control, 20);
  EXPECT_EQ(f->PresetEntryCount(1, 1), 2);
  EXPECT_FLOAT_EQ(f->PresetDeadZone(1, 0), 0.2f);
  EXPECT_FLOAT_EQ(f->PresetDeadZone(1, 1), 0.25f);
  // Indexes past the end give null: block 1 has presets 0 and 1 only, and there is no block 7.
  EXPECT_EQ(f->PresetEntries(1, 2), nullptr);
  EXPECT_EQ(f->PresetEntries(7, 0), nullptr);
  delete f;
}

// Bad dead zones do not make the file unreadable. Each value is judged alone, so "5.0,0.4" gives 0
// for the first preset and still 0.4 for the second, and an empty list gives 0. The text also uses
// bare LF line ends, which the parser takes as well as CRLF.
TEST(ControllerConfig, DeadZonesOutOfRangeOrMissing) {
  const std::string text =
      "PLATFORM=PC\n[A]\nDEADZONES=0.3\n1|0|2\n2|0|2\n[B]\nDEADZONES=5.0,0.4\n1|0|2\n2|0|2\n"
      "[C]\nDEADZONES=\n1|0|2\n2|0|2\nENDOFFILE\n";
  ControllerConfigFile* f = parse(text);
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->PresetDeadZone(0, 1), 0.3f);  // a short list repeats its first value
  EXPECT_FLOAT_EQ(f->PresetDeadZone(1, 0), 0.0f);  // out of range
  EXPECT_FLOAT_EQ(f->PresetDeadZone(1, 1), 0.4f);
  EXPECT_FLOAT_EQ(f->PresetDeadZone(2, 0), 0.0f);
  // No block here carries the "Default" alias, so there is no block to fall back to.
  EXPECT_EQ(f->defaultConfig, CONFIG_NONE);
  delete f;
}

TEST(ControllerConfig, FormatRoundTrips) {
  ControllerConfigFile* f = parse(kConfig);
  ASSERT_NE(f, nullptr);
  const DeviceMapping changed[2] = {{3, 4, 2}, {5, 27, 8}};
  // The two accepted edits cover a list of the same length and one that shrinks from two entries
  // to one.
  ASSERT_TRUE(f->SetPreset(1, 1, changed, 2, 0.35f));
  ASSERT_TRUE(f->SetPreset(0, 1, changed, 1, 1e-20f));
  // An empty list and a control of 28 are both refused; 27 is the highest control accepted. A
  // refused call must leave the preset alone, which the search for "3|4|2,5|27|8" in the written
  // text confirms.
  EXPECT_FALSE(f->SetPreset(1, 1, changed, 0, 0.1f));
  const DeviceMapping bad = {1, 28, 2};
  EXPECT_FALSE(f->SetPreset(1, 1, &bad, 1, 0.1f));
  size_t length = 0;
  char* text = f->Format(&length);
  ASSERT_NE(text, nullptr);
  // Copied by length before the buffer, which belongs to the caller, is released.
  const std::string written(text, length);
  delete[] text;
  EXPECT_NE(written.find("[Gamepad Pro|GP Pro|Default]\r\nDEADZONES=0.2,0.35\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("3|4|2,5|27|8\r\nENDOFFILE\r\n"), std::string::npos) << written;
  ControllerConfigFile* g = parse(written);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ConfigCount(), 2);
  EXPECT_EQ(g->defaultConfig, 1u);
  EXPECT_FLOAT_EQ(g->PresetDeadZone(1, 1), 0.35f);
  EXPECT_EQ(g->PresetEntryCount(1, 1), 2);
  EXPECT_EQ(g->PresetEntries(1, 1)[1].control, 27);
  // Compared exactly, because a fixed six-decimal format would write 1e-20 as 0.000000 and lose
  // it.
  EXPECT_EQ(g->PresetDeadZone(0, 1), 1e-20f);  // written with the digits it needs
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 2; ++p) {
      // The counts must match before the memcmp, since its length comes from f's count and would
      // otherwise run past g's entries.
      ASSERT_EQ(g->PresetEntryCount(c, p), f->PresetEntryCount(c, p));
      EXPECT_EQ(0, std::memcmp(g->PresetEntries(c, p), f->PresetEntries(c, p),
                               sizeof(DeviceMapping) * f->PresetEntryCount(c, p)));
    }
  delete g;
  delete f;
}

// A refusal must give both a null result and a message. Among the rules covered: every block needs
// as many presets as the first, whether a later one has fewer or more, and ENDOFFILE must be there
// with nothing after it, which is how a file cut short is noticed.
TEST(ControllerConfig, DamagedFilesAreRefused) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no platform line", "[A]\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\n"},
      {"no blocks", "PLATFORM=PC\r\nENDOFFILE\r\n"},
      {"cut short", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|0|2\r\n"},
      {"missing dead zones", "PLATFORM=PC\r\n[A]\r\n1|0|2\r\nENDOFFILE\r\n"},
      {"header without bracket", "PLATFORM=PC\r\n[A\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\n"},
      {"empty name", "PLATFORM=PC\r\n[|x]\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\n"},
      {"control out of range", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|28|2\r\nENDOFFILE\r\n"},
      {"negative control", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|-1|2\r\nENDOFFILE\r\n"},
      {"entry not a triple", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|2\r\nENDOFFILE\r\n"},
      {"garbage in an entry", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|2|x\r\nENDOFFILE\r\n"},
      {"huge number", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n99999999999|2|2\r\nENDOFFILE\r\n"},
      {"fewer presets in a later block",
       "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|0|2\r\n1|0|2\r\n[B]\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\n"},
      {"more presets in a later block",
       "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|0|2\r\n[B]\r\nDEADZONES=0\r\n1|0|2\r\n2|0|2\r\nENDOFFILE\r\n"},
      {"text after the end", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\nmore\r\n"},
      {"stray line", "PLATFORM=PC\r\nhello\r\n[A]\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\n"},
      {"zero byte", std::string("PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|0|2\0\r\nENDOFFILE\r\n", 42)},
      {"name too long", "PLATFORM=PC\r\n[" + std::string(80, 'n') + "]\r\nDEADZONES=0\r\n1|0|2\r\nENDOFFILE\r\n"},
  };
  for (const auto& c : cases) {
    std::string error;
    ControllerConfigFile* f = parse(c.text, &error);
    EXPECT_EQ(f, nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    delete f;
  }
}

// Entry i has source i, so finding source 31 at index 31 shows that the first 32 of the 40 were
// kept in order. The surplus is dropped without refusing the file.
TEST(ControllerConfig, LongPresetLinesKeepTheirFirst32Entries) {
  std::string line;
  for (int i = 0; i < 40; ++i) line += (i ? "," : "") + std::to_string(i) + "|0|2";
  ControllerConfigFile* f = parse("PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n" + line + "\r\nENDOFFILE\r\n");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->PresetEntryCount(0, 0), 32);
  EXPECT_EQ(f->PresetEntries(0, 0)[31].source, 31);
  delete f;
}

// ---------------------------------------------------------------------------------------------------
// Files in a temporary folder

class SettingsFiles : public ::testing::Test {
 protected:
  // The options table gets its memory from block, with the size given in bytes. If the file layer
  // fails to start, the fatal assertion keeps the test body from running.
  void SetUp() override {
    db.InitInPlace(64, block.data(), block.size() * 8, nullptr, 0, nullptr);
    ASSERT_TRUE(FILESYS_init(0, 0, 0));
  }
  void TearDown() override { FILESYS_shutdown(); }
  std::string read(const std::string& name) { return temp.read(name); }
  void write(const std::string& name, const std::string& text) { temp.write(name, text); }
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  // Declaration order matters here: folder refers into temp, and db is handed block's memory, so
  // temp and block must be built first and destroyed last.
  testkit::TempFolder temp{"padinput"};
  const std::string& folder = temp.path();
  std::vector<uint64_t> block = std::vector<uint64_t>((Mirelin::TableBytes(64) + 16 * 1024) / 8);
  Mirelin db;
};

// A poller whose pad slots carry given names.
class NamedPoller : public DevicePollerBase {
 public:
  // Name i goes to slot i + 2, so the first name belongs to the keys ending in 0. Slots 0 and 1
  // and the slots beyond the list are marked not present. The type follows the slot alone, so a
  // pad slot named "Keyboard" is still a DEVICE_PAD.
  explicit NamedPoller(std::vector<const char*> names) {
    for (int slot = 0; slot < INPUT_SLOTS; ++slot) {
      readers[slot].info.Clear();
      readers[slot].info.slot = slot;
      readers[slot].info.type = slot == 0 ? DEVICE_KEYBOARDTEXT : slot == 1 ? DEVICE_MOUSE : DEVICE_PAD;
      // The cast keeps the comparison signed: slot - 2 is negative for slots 0 and 1 and would
      // turn into a huge unsigned number.
      const char* name = slot - 2 < static_cast<int>(names.size()) && slot >= 2 ? names[slot - 2] : nullptr;
      readers[slot].info.SetName(name ? name : "No Pad connected");
      readers[slot].info.present = name != nullptr;
    }
  }
  DeviceReader* GetReader(int slot) override { return slot >= 0 && slot < INPUT_SLOTS ? &readers[slot] : nullptr; }

  struct NullReader : DeviceReader {
    void Read(DeviceRecord* out) override { out->Clear(RECORD_NONE); }
  } readers[INPUT_SLOTS];
};

TEST_F(SettingsFiles, ControllerConfigSavesAndLoads) {
  ControllerConfigFile* f = ControllerConfigFile::Parse(kConfig, std::strlen(kConfig), (folder + "/devdata.dat").c_str());
  ASSERT_NE(f, nullptr);
  // Save takes no path; it writes to the name that was given to Parse.
  ASSERT_TRUE(f->Save());
  ControllerConfigFile* g = ControllerConfigFile::Load((folder + "/devdata.dat").c_str());
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ConfigCount(), 2);
  EXPECT_EQ(g->PresetEntryCount(1, 0), 5);
  delete g;
  delete f;
  // Lacks the ENDOFFILE line, so Load must refuse it just as it refuses a file that does not
  // exist.
  write("broken.dat", "PLATFORM=PC\r\n[A]\r\nDEADZONES=0\r\n1|0|2\r\n");
  EXPECT_EQ(ControllerConfigFile::Load((folder + "/broken.dat").c_str()), nullptr);
  EXPECT_EQ(ControllerConfigFile::Load((folder + "/missing.dat").c_str()), nullptr);
}

TEST_F(SettingsFiles, DeviceSettingsRoundTripAndReplaceTheirLine) {
  ControllerConfigFile* f = ControllerConfigFile::Parse(kConfig, std::strlen(kConfig), "unused");
  ASSERT_NE(f, nullptr);
  NamedPoller poller({"Keyboard", "Gamepad Pro", "Pad"});
  db.SetInt("OPTIONS/AUTO_SWITCH_LEVEL0", 70);
  db.SetInt("OPTIONS/BUTTON_CONFIG1", 1);
  db.SetInt("OPTIONS/VIBRATION1", 1);
  db.SetInt("OPTIONS/AUTO_SWITCH_LEVEL2", 10);
  // Another machine's line that holds a present device's name inside it is not this device's line.
  write("devaux.dat", "Super Pad|  1|  1|  1|\r\n");
  ASSERT_TRUE(SaveControllerSettings(&poller, f, db, folder.c_str()));
  db.SetInt("OPTIONS/AUTO_SWITCH_LEVEL0", 80);
  // The second save must replace the keyboard's line, turning 70 into 80, and not add another one.
  // Device 1 never had its level set and is written with 50.
  ASSERT_TRUE(SaveControllerSettings(&poller, f, db, folder.c_str()));
  const std::string text = read("devaux.dat");
  EXPECT_EQ(text,
            "Super Pad|  1|  1|  1|\r\n"
            "Keyboard| 80|  0|  0|\r\n"
            "Gamepad Pro| 50|  1|  1|\r\n"
            "Pad| 10|  0|  0|\r\n");
  EXPECT_EQ(count(text, "Keyboard|"), 1);

  // This is the same table as db under another name. The values set here differ from what the load
  // should give, so it has to change them: level 0 from 0 to 80, button config 1 from 0 to 1,
  // level 3 from 7 to 50.
  Mirelin& fresh = db;
  fresh.SetInt("OPTIONS/AUTO_SWITCH_LEVEL0", 0);
  fresh.SetInt("OPTIONS/BUTTON_CONFIG1", 0);
  fresh.SetInt("OPTIONS/AUTO_SWITCH_LEVEL3", 7);
  ASSERT_TRUE(GuiLoadControllerSettings(&poller, fresh, folder.c_str()));
  EXPECT_EQ(fresh.GetInt("OPTIONS/AUTO_SWITCH_LEVEL0"), 80);
  EXPECT_EQ(fresh.GetInt("OPTIONS/BUTTON_CONFIG1"), 1);
  EXPECT_EQ(fresh.GetInt("OPTIONS/VIBRATION1"), 1);
  EXPECT_EQ(fresh.GetInt("OPTIONS/AUTO_SWITCH_LEVEL2"), 10);
  EXPECT_EQ(fresh.GetInt("OPTIONS/AUTO_SWITCH_LEVEL3"), 50);  // no line: the defaults
  delete f;
}

// Every file the loader accepts must still load after a save adds a line: the other pads' lines stay.
TEST_F(SettingsFiles, SavingKeepsEveryAcceptedFileLoadable) {
  ControllerConfigFile* f = ControllerConfigFile::Parse(kConfig, std::strlen(kConfig), "unused");
  ASSERT_NE(f, nullptr);
  NamedPoller poller({"Keyboard"});
  // The endings are none, a lone CR, a lone LF, and CRLF with a blank line after it. A line added
  // straight after an unterminated one would run into it and make the file unloadable.
  const char* const lastLines[] = {"Old Pad|  7|  1|  1|", "Old Pad|  7|  1|  1|\r", "Old Pad|  7|  1|  1|\n",
                                   "Old Pad|  7|  1|  1|\r\n\n"};
  for (const char* text : lastLines) {
    write("devaux.dat", text);
    ASSERT_TRUE(GuiLoadControllerSettings(&poller, db, folder.c_str())) << text;
    ASSERT_TRUE(SaveControllerSettings(&poller, f, db, folder.c_str())) << text;
    EXPECT_TRUE(GuiLoadControllerSettings(&poller, db, folder.c_str())) << text;
    // Saving again over the function's own output must find the line it just added, so each device
    // still has one line.
    ASSERT_TRUE(SaveControllerSettings(&poller, f, db, folder.c_str())) << text;
    const std::string saved = read("devaux.dat");
    EXPECT_EQ(count(saved, "Old Pad|  7|  1|  1|"), 1) << text;
    EXPECT_EQ(count(saved, "Keyboard|"), 1) << text;
  }
  delete f;
}

TEST_F(SettingsFiles, DamagedOrMissingSettingsKeepTheDefaults) {
  NamedPoller poller({"Keyboard", "Gamepad Pro"});
  const char* damaged[] = {
      "Keyboard| 80|  1\r\n",          // fields missing
      "Keyboard| 80|  x|  0|\r\n",     // not a number
      "| 80|  1|  0|\r\n",             // no name
      "Keyboard| 80|  1|  0|junk\r\n", // trailing text
  };
  for (const char* text : damaged) {
    write("devaux.dat", text);
    // Set to 3 so that the check can see the defaults being written. A failed load still resets
    // every device, including number 7, which has no pad, and takes nothing from the damaged line.
    db.SetInt("OPTIONS/AUTO_SWITCH_LEVEL0", 3);
    db.SetInt("OPTIONS/BUTTON_CONFIG0", 3);
    EXPECT_FALSE(GuiLoadControllerSettings(&poller, db, folder.c_str())) << text;
    EXPECT_EQ(db.GetInt("OPTIONS/AUTO_SWITCH_LEVEL0"), 50) << text;
    EXPECT_EQ(db.GetInt("OPTIONS/BUTTON_CONFIG0"), 0) << text;
    EXPECT_EQ(db.GetInt("OPTIONS/VIBRATION7"), 0) << text;
  }
  write("devaux.dat", std::string(CONTROLLER_SETTINGS_MAX + 10, 'a'));
  EXPECT_FALSE(GuiLoadControllerSettings(&poller, db, folder.c_str()));
  // A missing file, unlike a damaged one, counts as success and gives the defaults.
  std::remove((folder + "/devaux.dat").c_str());
  db.SetInt("OPTIONS/AUTO_SWITCH_LEVEL5", 3);
  EXPECT_TRUE(GuiLoadControllerSettings(&poller, db, folder.c_str()));
  EXPECT_EQ(db.GetInt("OPTIONS/AUTO_SWITCH_LEVEL5"), 50);
}

TEST_F(SettingsFiles, SettingsNeverGrowPastTheirLimit) {
  ControllerConfigFile* f = ControllerConfigFile::Parse(kConfig, std::strlen(kConfig), "unused");
  ASSERT_NE(f, nullptr);
  std::string full;
  // Stops with at most 30 bytes of room. The two new lines need 23 and 26 bytes, 49 together, so
  // they cannot both fit. The keyboard's line alone might, which is why the file is compared
  // whole: a failed save must not leave part of its work behind.
  for (int i = 0; full.size() < CONTROLLER_SETTINGS_MAX - 30; ++i) full += "Old Pad " + std::to_string(i) + "|  0|  0|  0|\r\n";
  write("devaux.dat", full);
  NamedPoller poller({"Keyboard", "Gamepad Pro"});
  EXPECT_FALSE(SaveControllerSettings(&poller, f, db, folder.c_str()));
  EXPECT_EQ(read("devaux.dat"), full);  // left as it was
  delete f;
}

}  // namespace
