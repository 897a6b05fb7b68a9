#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

#include "audio/lib/module_internal.h"
#include "audio/lib/tests/sound_fixture.h"
#include "audio/lib/voks.h"
#include "testkit/module_writer.h"

namespace {

using testkit::callFn;
using testkit::moveWord;
using testkit::putFloat;
using testkit::putWord;
using testkit::setWord;

struct MallocHost : AllocatorInterface {
  void* Alloc(uint32_t size, const AllocHint*) override { return std::malloc(size); }
  void Free(void* p, int) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 0; }
};

std::vector<int32_t> g_reports;
void onReport(void* args, uintptr_t) { g_reports.push_back(static_cast<int32_t*>(args)[0]); }

std::vector<uint8_t> g_elsewhere;
void* placeElsewhere(void* image, uint32_t bytes, uint32_t) {
  g_elsewhere.assign(bytes, 0);
  (void)image;
  return g_elsewhere.data();
}
void* placeInImage(void* image, uint32_t, uint32_t) { return image; }
void* placeNowhere(void*, uint32_t, uint32_t) { return nullptr; }

class ModuleTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    g_reports.clear();
    ASSERT_EQ(VOKS_sethost(&host_), 0);
    ASSERT_EQ(VOKS_init(), 0);
    registry_ = testkit::writeVoksModule(7, {{2, "report"}}, {{1, "hit"}}, {{3, "level", 5}});
    ASSERT_EQ(VOKS_registermodule(registry_.data(), uint32_t(registry_.size())), 0);
    VOKS_DESC hit{"hit", 7, 1}, report{"report", 7, 2}, level{"level", 7, 3};
    ASSERT_EQ(VOKS_findevent(&hit_, &hit), 0);
    ASSERT_EQ(VOKS_findfunction(&report_, &report), 0);
    ASSERT_EQ(VOKS_findvariable(&level_, &level), 0);
    reportSub_.function = onReport;
    ASSERT_EQ(VOKS_subscribe(&report_, &reportSub_), 0);
    Start();
  }
  void TearDown() override {
    SoundTest::TearDown();
    VOKS_unregistermodule(registry_.data());
    VOKS_shutdown();
  }

  // A patch that reports the bound variable every tick and ends once its trigger is released.
  testkit::ModulePatch ReportingPatch() {
    testkit::ModulePatch p;
    p.trigger = {0, 1, 7, 1, "hit"};
    p.watch = 1;
    p.variableBindings = 1;
    p.maxInstances = 2;
    p.headerOffset = 48;
    p.templ.assign(92, 0);
    putWord(p.templ, 80, 1);  // the call's trigger word
    p.templ[77] = 1;          // one argument
    p.bindings = {{20, 0, 7, 3, "level"}, {68, 2, 7, 2, "report"}};
    p.code = {callFn(2, 20, 64), moveWord(64, 84), callFn(5, 68), callFn(0, 0, 60), callFn(4, 88), {0}};
    return p;
  }

  int Load(std::vector<uint8_t>& image, SND_PLACEMENT place = placeInImage) {
    return SND_loadbank(image.data(), uint32_t(image.size()), "crowd", 77, place);
  }

  // Runs the mixer for `ms` milliseconds, which runs the patch tick every control period.
  void Run(int ms) { Render(44100 * ms / 1000); }

  MallocHost host_;
  std::vector<uint8_t> registry_;
  VOKS_HANDLE hit_, report_, level_;
  VOKS_SUBSCRIBER reportSub_{};
};

TEST_F(ModuleTest, LoadBindsRunsAndUnloads) {
  for (SND_PLACEMENT place : {placeInImage, placeElsewhere}) {
    g_reports.clear();
    int32_t five = 5;
    VOKS_setvariable(&level_, &five);
    testkit::ModuleSpec spec;
    spec.patches.push_back(ReportingPatch());
    spec.bankA = testkit::writeSampleBank({pcmSample(std::vector<int16_t>(100, 1000))});
    auto image = testkit::writeSoundModule(spec);
    auto original = image;
    int key = Load(image, place);
    ASSERT_GT(key, 0);
    EXPECT_TRUE(snd::module_tickinstalled());
    const uint8_t* base = place == placeInImage ? image.data() : g_elsewhere.data();
    int32_t slot;
    std::memcpy(&slot, base + 0x40, 4);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(SND_banksize(slot), int(spec.bankA.size()));
    // The bank was moved behind the resident part when the module was placed elsewhere.
    EXPECT_EQ(snd::state().banks[slot].bank, base + (original[0x18] | (original[0x19] << 8)));

    VOKS_INSTANCE* event = nullptr;
    ASSERT_EQ(VOKS_postevent(&hit_, nullptr, &event), 0);
    Run(50);
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back(), 5);
    int32_t seven = 7;
    VOKS_setvariable(&level_, &seven);
    Run(50);
    EXPECT_EQ(g_reports.back(), 7);
    // Releasing the trigger ends the instance at its next tick.
    VOKS_releaseinstance(event);
    Run(50);
    size_t reports = g_reports.size();
    Run(100);
    EXPECT_EQ(g_reports.size(), reports);

    EXPECT_EQ(SND_unloadbank(key), 0);
    EXPECT_EQ(SND_banksize(slot), SND_ERR_HANDLE);
    EXPECT_FALSE(snd::module_tickinstalled());
    EXPECT_EQ(SND_unloadbank(key), SND_ERR_HANDLE);
    // Posting after the unload creates nothing.
    ASSERT_EQ(VOKS_postevent(&hit_, nullptr, nullptr), 0);
    Run(50);
    EXPECT_EQ(g_reports.size(), reports);
  }
}

TEST_F(ModuleTest, InstancesStopAtTheMaximumAndEndAtUnload) {
  testkit::ModuleSpec spec;
  spec.patches.push_back(ReportingPatch());
  auto image = testkit::writeSoundModule(spec);
  int key = Load(image);
  ASSERT_GT(key, 0);
  // No banks: the slots stay as the image has them.
  EXPECT_EQ(int32_t(image[0x40] | (image[0x41] << 8) | (image[0x42] << 16) | (image[0x43] << 24)), -1);
  VOKS_INSTANCE* held[3] = {};
  for (auto& h : held) ASSERT_EQ(VOKS_postevent(&hit_, nullptr, &h), 0);
  g_reports.clear();
  snd::patch_tick(nullptr);
  EXPECT_EQ(g_reports.size(), 2u);  // at most two live instances
  EXPECT_EQ(SND_unloadbank(key), 0);
  g_reports.clear();
  snd::patch_tick(nullptr);
  EXPECT_TRUE(g_reports.empty());
  for (auto* h : held) VOKS_releaseinstance(h);
  // The last unload took the tick out; the next load puts it back.
  EXPECT_FALSE(snd::module_tickinstalled());
  auto again = testkit::writeSoundModule(spec);
  ASSERT_GT(Load(again), key);
  EXPECT_TRUE(snd::module_tickinstalled());
}

TEST_F(ModuleTest, FailuresRegisterNothing) {
  testkit::ModuleSpec spec;
  spec.patches.push_back(ReportingPatch());
  spec.bankA = testkit::writeSampleBank({pcmSample({1, 2, 3})});
  auto image = testkit::writeSoundModule(spec);
  EXPECT_EQ(Load(image, placeNowhere), SND_ERR_MEMORY);
  EXPECT_EQ(SND_banksize(0), SND_ERR_HANDLE);
  // Damaged images: truncated anywhere, a function index out of the table, a program running past
  // its instance.
  for (size_t n = 0; n + 4 <= image.size(); n += 7) {
    std::vector<uint8_t> cut(image.begin(), image.begin() + n);
    EXPECT_EQ(SND_loadbank(cut.data(), uint32_t(n), nullptr, 0, placeInImage), SND_ERR_HANDLE) << n;
  }
  testkit::ModulePatch bad = ReportingPatch();
  bad.code[0] = callFn(52, 20, 64);
  spec.patches = {bad};
  auto badCall = testkit::writeSoundModule(spec);
  EXPECT_EQ(Load(badCall), SND_ERR_HANDLE);
  bad = ReportingPatch();
  bad.code[1] = moveWord(64, 92);
  spec.patches = {bad};
  auto badMove = testkit::writeSoundModule(spec);
  EXPECT_EQ(Load(badMove), SND_ERR_HANDLE);
  // The loader writes fix-ups and bindings before it reads the definition records: one aimed into a
  // record other than its trigger field would move the record's offsets anywhere.
  auto word = [](const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  uint32_t definition = word(image, 0x1C), binds = word(image, 0x38);
  ASSERT_NE(binds, 0u);
  ASSERT_GT(word(image, binds), 0u);
  ASSERT_EQ(word(image, binds + 4), definition + 4) << "the trigger's binding";
  std::vector<uint8_t> intoRecord = image;
  uint32_t templateField = definition + 0x2C;
  std::memcpy(intoRecord.data() + binds + 4, &templateField, 4);
  EXPECT_EQ(Load(intoRecord), SND_ERR_HANDLE);
  // Nor may they land on the tables being read: here the call table lies over the header's tag word,
  // which the loader writes before it walks the table, so its count would change under the walk.
  const uint32_t calls = word(image, 0x30);
  ASSERT_GT(word(image, calls), 0u);
  std::vector<uint8_t> overHeader = image;
  const uint32_t one = 1, firstCall = word(image, calls + 4), tagWord = 0x4C;
  std::memcpy(overHeader.data() + 0x4C, &one, 4);
  std::memcpy(overHeader.data() + 0x50, &firstCall, 4);
  std::memcpy(overHeader.data() + 0x30, &tagWord, 4);
  EXPECT_EQ(Load(overHeader), SND_ERR_HANDLE);
  EXPECT_EQ(SND_modulecount(), 0);
  // A binding that resolves to nothing leaves the patch without a trigger; it loads all the same.
  testkit::ModulePatch orphan = ReportingPatch();
  orphan.trigger.name = "nothing";
  spec.patches = {orphan};
  spec.bankA.clear();
  auto quiet = testkit::writeSoundModule(spec);
  EXPECT_GT(Load(quiet), 0);
}

// A handle place in a patch names any of the module's handles; what the patch does with it must match
// the kind the handle was resolved as. A function's subscribers take two arguments and an event's
// three, so a call through an event's handle, or an event binding on a function, would call them
// through the wrong type.
TEST_F(ModuleTest, HandlesOfAnotherKindReachNothing) {
  // A call (module function 5) through the trigger event's handle.
  testkit::ModulePatch caller;
  caller.trigger = {0, 1, 7, 1, "hit"};
  caller.maxInstances = 4;
  caller.headerOffset = 20;
  caller.templ.assign(36, 0);
  caller.templ[9] = 1;             // one argument
  putWord(caller.templ, 12, 1);    // the call's trigger word
  caller.bindings = {{0, 1, 7, 1, "hit"}};
  caller.code = {callFn(5, 0), {0}};
  // An event binding on the "report" function.
  testkit::ModulePatch listener;
  listener.trigger = {0, 1, 7, 1, "hit"};
  listener.eventBindings = 1;
  listener.headerOffset = 32;
  listener.templ.assign(48, 0);
  listener.templ[24] = 1;  // one copied word
  listener.bindings = {{0, 2, 7, 2, "report"}};
  listener.code = {{0}};
  testkit::ModuleSpec spec;
  spec.patches = {caller, listener};
  auto image = testkit::writeSoundModule(spec);
  int key = Load(image);
  ASSERT_GT(key, 0);
  VOKS_INSTANCE* event = nullptr;
  ASSERT_EQ(VOKS_postevent(&hit_, nullptr, &event), 0);
  const snd::Module* m = snd::module_first();
  ASSERT_EQ(m->defs[0].live, 1);
  ASSERT_EQ(m->defs[1].live, 1);
  for (int i = 0; i < 3; ++i) snd::patch_tick(nullptr);
  EXPECT_EQ(m->defs[0].live, 1);  // the call started no patch
  int32_t args[1] = {9};
  ASSERT_EQ(VOKS_callfunction(&report_, args), 0);
  EXPECT_EQ(g_reports, (std::vector<int32_t>{9}));  // only the real function subscriber
  EXPECT_EQ(m->defs[1].instances->area[25], 0);   // the binding received nothing
  VOKS_releaseinstance(event);
  EXPECT_EQ(SND_unloadbank(key), 0);
}

// The instance header is written into a new working area over whatever the template held there: a
// header lying over an event binding's copy count changes the count after the load checked it. Such an
// instance, whose event copies would run past its area, is not made.
TEST_F(ModuleTest, AnInstanceWhoseBindingsNoLongerFitItsAreaIsNotMade) {
  auto listener = [](uint32_t size, uint32_t header) {
    testkit::ModulePatch p;
    p.trigger = {0, 1, 7, 1, "hit"};
    p.eventBindings = 1;
    p.headerOffset = header;
    p.templ.assign(size, 0);  // no copied words: the binding's record is 28 bytes
    p.bindings = {{0, 2, 7, 1, "hit"}};
    p.code = {{0}};
    return p;
  };
  testkit::ModuleSpec spec;
  // The fifth definition (number 4) has its header on the count byte, 24: the count becomes 4 words.
  spec.patches = {listener(44, 28), listener(44, 28), listener(44, 28), listener(44, 28), listener(40, 24)};
  auto image = testkit::writeSoundModule(spec);
  int key = Load(image);
  ASSERT_GT(key, 0);
  VOKS_INSTANCE* first = nullptr;
  ASSERT_EQ(VOKS_postevent(&hit_, nullptr, &first), 0);
  const snd::Module* m = snd::module_first();
  EXPECT_EQ(m->defs[0].live, 1);
  EXPECT_EQ(m->defs[4].live, 0);
  int32_t args[4] = {1, 2, 3, 4};
  VOKS_INSTANCE* second = nullptr;
  ASSERT_EQ(VOKS_postevent(&hit_, args, &second), 0);  // the live bindings copy their zero words
  VOKS_releaseinstance(second);
  VOKS_releaseinstance(first);
  EXPECT_EQ(SND_unloadbank(key), 0);
}

// Unloading unlinks each definition from its trigger event even when a program has used the module's
// shared handle of that event for something else, which used to make that handle stale: the
// definition then stayed on the event's list, pointing into the freed module, and the next load
// linked its new definition (in the same heap block) to itself.
TEST_F(ModuleTest, UnloadUnlinksTheTriggerWhateverTheProgramDidWithItsHandle) {
  testkit::ModulePatch p;
  p.trigger = {0, 1, 7, 1, "hit"};
  p.headerOffset = 44;
  p.templ.assign(60, 0);
  putWord(p.templ, 0, 1);     // set variable: handle place naming the trigger's handle (the first)
  putWord(p.templ, 12, 100);  // max
  putWord(p.templ, 20, 5);    // input
  p.templ[33] = 1;            // report: one argument
  putWord(p.templ, 36, 1);    // its trigger word
  putWord(p.templ, 40, 42);   // its argument
  p.bindings = {{24, 2, 7, 2, "report"}};
  p.code = {callFn(39, 0), callFn(5, 24), {0}};
  testkit::ModuleSpec spec;
  spec.patches = {p};
  auto image = testkit::writeSoundModule(spec);
  int key = Load(image);
  ASSERT_GT(key, 0);
  VOKS_INSTANCE* event = nullptr;
  ASSERT_EQ(VOKS_postevent(&hit_, nullptr, &event), 0);
  snd::patch_tick(nullptr);
  EXPECT_EQ(g_reports, (std::vector<int32_t>{42}));
  EXPECT_GT(snd::module_first()->defs[0].trigger->word, 0);  // refused as a variable, still good
  VOKS_releaseinstance(event);
  ASSERT_EQ(SND_unloadbank(key), 0);
  // Nothing of the module answers the event any more.
  g_reports.clear();
  ASSERT_EQ(VOKS_postevent(&hit_, nullptr, nullptr), 0);
  snd::patch_tick(nullptr);
  ASSERT_TRUE(g_reports.empty());
  // Loaded again, it starts one instance per post.
  auto again = testkit::writeSoundModule(spec);
  key = Load(again);
  ASSERT_GT(key, 0);
  ASSERT_EQ(VOKS_postevent(&hit_, nullptr, nullptr), 0);
  snd::patch_tick(nullptr);
  EXPECT_EQ(g_reports, (std::vector<int32_t>{42}));
  EXPECT_EQ(SND_unloadbank(key), 0);
}

// The module functions on state records of their own, outside any patch.
class ModuleFunctionTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Start();
  }
  int32_t Call(int fn, std::vector<uint8_t>& area, uint32_t at = 0) {
    snd::Instance inst{};
    return snd::module_function(inst, fn, snd::StateView{area.data(), uint32_t(area.size()), at});
  }
};

TEST_F(ModuleFunctionTest, StepperWrapsBothWays) {
  std::vector<uint8_t> s(24, 0);
  putWord(s, 0, 0);
  putWord(s, 4, 3);
  putWord(s, 8, 2);
  s[12] = 1;
  putWord(s, 16, 1);
  putWord(s, 20, uint32_t(-1));
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(Call(6, s));
  EXPECT_EQ(seen, (std::vector<int>{3, 0, 1, 2}));
  s[12] = uint8_t(-1);
  putWord(s, 8, 0);
  EXPECT_EQ(Call(6, s), 3);
  putWord(s, 20, 2);  // an input inside the range passes through
  EXPECT_EQ(Call(6, s), 2);
  putWord(s, 20, 9);
  putWord(s, 16, 0);  // disabled: holds
  EXPECT_EQ(Call(6, s), 3);
}

TEST_F(ModuleFunctionTest, ShuffleIsAPermutationAndNeverRepeatsAcrossPasses) {
  std::vector<uint8_t> s(16 + 5 + 4, 0);
  s[0] = 21;  // trigger word at 21
  s[2] = 1;   // byte elements
  putWord(s, 4, 100);
  s[10] = 5;
  for (int i = 0; i < 5; ++i) s[16 + i] = uint8_t(i);
  s[21] = 1;
  int last = -1;
  for (int pass = 0; pass < 200; ++pass) {
    std::set<int> seen;
    for (int i = 0; i < 5; ++i) {
      int v = Call(8, s) - 100;
      if (i == 0) {
        ASSERT_NE(v, last) << pass;
      }
      seen.insert(v);
      last = v;
    }
    ASSERT_EQ(seen.size(), 5u);
  }
  s[21] = 0;  // no trigger: the result holds
  EXPECT_EQ(Call(8, s) - 100, last);
}

TEST_F(ModuleFunctionTest, EnvelopeGateRisesHoldsReleasesAndDrops) {
  // Gate word at 48; two segments: 100 ms to 1000, then 100 ms to 400; release segment 1.
  std::vector<uint8_t> s(52, 0);
  s[0] = 48;
  s[16] = 2;
  s[18] = 1;
  putFloat(s, 24, 100.0f);
  putFloat(s, 28, 1000.0f);
  putFloat(s, 32, 100.0f);
  putFloat(s, 36, 400.0f);
  putWord(s, 48, 1);
  std::vector<int> v;
  for (int i = 0; i < 3; ++i) v.push_back(Call(14, s));
  EXPECT_EQ(v, (std::vector<int>{200, 400, 600}));
  putWord(s, 48, 2);
  EXPECT_EQ(Call(14, s), 600);
  EXPECT_EQ(Call(14, s), 600);
  putWord(s, 48, 3);  // release: straight to segment 1, towards 400
  int released = Call(14, s);
  EXPECT_LT(released, 600);
  putWord(s, 48, 0);
  EXPECT_EQ(Call(14, s), 0);
  // Gate 1 again runs to the end of the last segment, then to 0.
  putWord(s, 48, 1);
  for (int i = 0; i < 10; ++i) Call(14, s);
  EXPECT_EQ(Call(14, s), 0);
}

TEST_F(ModuleFunctionTest, TimerArithmeticAndLookups) {
  // Timer with target 0 fires on the first call after a reset, then stays quiet.
  std::vector<uint8_t> t(16, 0);
  putWord(t, 8, 1);
  EXPECT_EQ(Call(11, t), 1);
  putWord(t, 8, 0);
  EXPECT_EQ(Call(11, t), 0);
  // Target 50 ms at a 20 ms period: fires on the fourth call.
  putWord(t, 12, 50);
  putWord(t, 8, 1);
  Call(11, t);
  putWord(t, 8, 0);
  EXPECT_EQ(Call(11, t) + Call(11, t), 0);
  EXPECT_EQ(Call(11, t), 1);

  struct Case {
    int fn;
    int32_t a, b;
    int32_t expect;
  } cases[] = {{25, 7, 2, 3}, {25, 7, 0, 0}, {26, 7, 0, 0}, {26, -7, 3, -1}, {25, INT32_MIN, -1, 0},
               {23, 5, 9, -4}, {24, 6, -3, -18}, {33, 4, 9, 4}, {34, 4, 9, 9}, {36, 4, 9, 13}};
  for (const Case& c : cases) {
    std::vector<uint8_t> s(8, 0);
    putWord(s, 0, uint32_t(c.a));
    putWord(s, 4, uint32_t(c.b));
    EXPECT_EQ(Call(c.fn, s), c.expect) << c.fn << " " << c.a << " " << c.b;
  }
  // Index is 1-based; route clears its last output.
  std::vector<uint8_t> idx(20, 0);
  idx[0] = 3;
  putWord(idx, 8, 10), putWord(idx, 12, 20), putWord(idx, 16, 30);
  putWord(idx, 4, 2);
  EXPECT_EQ(Call(17, idx), 20);
  putWord(idx, 4, 4);
  EXPECT_EQ(Call(17, idx), 0);
  std::vector<uint8_t> route(24, 0);
  route[0] = 3;
  putWord(route, 4, 1);
  putWord(route, 8, 55);
  EXPECT_EQ(Call(18, route), 55);
  putWord(route, 4, 2);
  EXPECT_EQ(Call(18, route), 0);
  EXPECT_EQ(int32_t(route[16]), 55);
  // A record that runs off the end of the area reads zeros instead of memory beside it.
  std::vector<uint8_t> shortArea(4, 0);
  putWord(shortArea, 0, 9);
  EXPECT_EQ(Call(25, shortArea), 0);
  EXPECT_EQ(Call(22, shortArea, 2), 0);
}

TEST_F(ModuleFunctionTest, WindowDelayAndGlideKeepTheirState) {
  // Window: fires once on entering [10, 20], re-arms only after passing through [0, 5].
  std::vector<uint8_t> w(24, 0);
  putWord(w, 0, 10), putWord(w, 4, 20), putWord(w, 8, 0), putWord(w, 12, 5);
  std::vector<int> fired;
  for (int input : {15, 16, 30, 12, 3, 11}) {
    putWord(w, 20, uint32_t(input));
    fired.push_back(Call(10, w));
  }
  EXPECT_EQ(fired, (std::vector<int>{1, 0, 0, 0, 0, 1}));
  // Delay of 40 ms at a 20 ms period: values come out two calls later.
  std::vector<uint8_t> d(64, 0);
  d[0] = 20;      // {value, delay} at 20
  d[2] = 8;       // ring of 8 words
  putWord(d, 12, 32);
  putWord(d, 24, 40);
  std::vector<int> out;
  for (int v = 1; v <= 5; ++v) {
    putWord(d, 20, uint32_t(v * 10));
    out.push_back(Call(16, d));
  }
  EXPECT_EQ(out, (std::vector<int>{0, 0, 10, 20, 30}));
  // Glide towards 1000 over 100 ms at speed 4096: 200 per call, never past the target.
  std::vector<uint8_t> g(28, 0);
  putWord(g, 16, 100), putWord(g, 20, 4096), putWord(g, 24, 1000);
  putWord(g, 8, 1), putWord(g, 12, 1);  // last target and time differ from the new ones
  std::vector<int> glide;
  for (int i = 0; i < 6; ++i) glide.push_back(Call(29, g));
  EXPECT_EQ(glide, (std::vector<int>{200, 400, 600, 800, 1000, 1000}));
}

TEST_F(ModuleTest, SoundPlayerPlaysHoldsAndStopsASample) {
  // Choice list at the data base: one choice of kind 0, sample 0.
  testkit::ModuleSpec spec;
  spec.data.assign(16, 0);
  putWord(spec.data, 0, 1);
  testkit::ModulePatch p;
  p.trigger = {0, 1, 7, 1, "hit"};
  p.copyParams = 1;
  p.headerOffset = 24;
  // Parameter block at 0 {subscriber place, count 1, word at 20}; header at 24; player at 40 with two
  // parameters and a report; the request is the copied parameter word.
  p.templ.assign(40 + snd::PLAYER_PARAM0 + 24 + 8, 0);
  p.templ[16] = 1;
  uint32_t player = 40;
  putWord(p.templ, player + snd::PLAYER_CHOICES, testkit::kModuleDataBase);
  p.templ[player + snd::PLAYER_KIND] = 0xFF;
  p.templ[player + snd::PLAYER_PARAMS] = 2;
  p.templ[player + snd::PLAYER_REPORT] = 1;
  p.templ[player + snd::PLAYER_PARAM0] = 2;       // volume
  putWord(p.templ, player + snd::PLAYER_PARAM0 + 8, 32767);
  p.templ[player + snd::PLAYER_PARAM0 + 12] = 14;  // start volume
  putWord(p.templ, player + snd::PLAYER_PARAM0 + 20, 32767);
  p.playerSlots = {player};
  p.dataRefs = {player + snd::PLAYER_CHOICES};
  p.code = {moveWord(20, player + snd::PLAYER_REQUEST), callFn(27, player, 0), {0}};
  spec.patches = {p};
  spec.bankA = testkit::writeSampleBank({pcmSample(std::vector<int16_t>(44100, 3000))});
  auto image = testkit::writeSoundModule(spec);
  ASSERT_GT(Load(image), 0);
  int32_t play = 1;
  VOKS_INSTANCE* event = nullptr;
  ASSERT_EQ(VOKS_postevent(&hit_, &play, &event), 0);
  snd::patch_tick(nullptr);
  auto playing = [&] {
    int n = 0;
    for (int i = 0; i < snd::state().voiceCount; ++i) n += snd::state().voices[i].inUse == 1;
    return n;
  };
  EXPECT_EQ(playing(), 1);
  Run(100);
  int32_t hold = 2;
  VOKS_updateinstance(event, &hold);
  snd::patch_tick(nullptr);
  EXPECT_EQ(playing(), 1);
  auto out = Render(64);
  EXPECT_EQ(out[40], 0);  // held: silent
  VOKS_updateinstance(event, &play);
  snd::patch_tick(nullptr);
  out = Render(64);
  EXPECT_NE(out[40], 0);
  int32_t stop = 0;
  VOKS_updateinstance(event, &stop);
  snd::patch_tick(nullptr);
  EXPECT_EQ(playing(), 0);
  VOKS_releaseinstance(event);
  SND_shutdown();  // before the image goes
}

}  // namespace
