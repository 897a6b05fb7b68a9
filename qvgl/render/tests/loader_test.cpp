// The symbol pool, the type registries and the relocatable-object loader, on objects written by the
// testkit's ELF32 writer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/symbols.h"
#include "testkit/bytes.h"
#include "testkit/elf32_writer.h"

using testkit::Elf32Writer;

namespace {

// Copies the bytes out because an offset into a byte vector need not be aligned for a uint32_t.
// The caller must keep at + 4 within the image.
uint32_t word_at(const std::vector<uint8_t>& image, uint32_t at) {
  uint32_t v;
  std::memcpy(&v, image.data() + at, 4);
  return v;
}

// Objects of the test types: what was built and ended, in order.
std::vector<std::string> g_events;
// Raised by make_widget and make_thing and lowered by their counterparts; TearDown expects zero,
// so an object left behind or ended twice fails the test that did it.
int g_alive = 0;

// The twin built for a typed symbol. It keeps the image word it was built from, so a test can tell
// which place in which image the loader passed.
struct Widget {
  uint32_t firstWord;
  std::string name;
};

// Returns a heap object apart from the image, which is why the tests see a typed symbol's address
// differ from its bytes. Fewer than four readable bytes give null, which the loader takes as a
// failure to build.
void* make_widget(void* image, DynamicLoader* loader, const char* name) {
  if (loader->BytesAt(image) < 4) return nullptr;
  g_events.push_back(std::string("make ") + name);
  ++g_alive;
  uint32_t w;
  std::memcpy(&w, image, 4);
  return new Widget{w, name};
}
// The event is logged before the delete because it reads the name from the object.
void end_widget(void* object) {
  auto* w = static_cast<Widget*>(object);
  g_events.push_back("end " + w->name);
  --g_alive;
  delete w;
}
// A constructor that declines, for the case where the load must fail with "could not be built".
void* refuse_widget(void*, DynamicLoader*, const char*) { return nullptr; }

struct Thing {
  std::string text;
};
int g_thingsMade = 0;
// Makes an object that has no bytes in the image: the text is what follows "RUNTIME_ALLOC::" in
// the symbol's name. The value stored in extra must come back to release_thing, and needsRelease
// asks for that call. It logs no event, so only the release appears in g_events.
void* make_thing(const char* text, DynamicLoader*, uint32_t* extra, bool* needsRelease, const char*) {
  ++g_thingsMade;
  ++g_alive;
  *extra = 7;
  *needsRelease = true;
  return new Thing{text};
}
// Checks that extra is the 7 that make_thing stored, so the loader has to keep it with the object
// until the release.
void release_thing(void* object, uint32_t extra) {
  EXPECT_EQ(extra, 7u);
  --g_alive;
  g_events.push_back("release " + static_cast<Thing*>(object)->text);
  delete static_cast<Thing*>(object);
}
// The run-time counterpart of refuse_widget: null must fail the load with "could not be made".
void* make_nothing(const char*, DynamicLoader*, uint32_t*, bool*, const char*) { return nullptr; }

// The registries hold a single function type for all signatures. A function stored this way must
// be cast back to its own type before it is called; a call through TypeFunction would be
// undefined.
template <typename F>
TypeFunction as_type(F f) {
  return reinterpret_cast<TypeFunction>(f);
}

// What the pool's "&Test::gConstants" stands for. Elements are four bytes, so an addend of 4 lands
// on g_constants[1].
float g_constants[4] = {1, 2, 3, 4};

int module_count() {
  int n = 0;
  for (DynamicModule* m = g_moduleList; m; m = m->Next()) ++n;
  return n;
}

// The pool, both registries and the module list are globals shared by every loader, so SetUp fills
// them and TearDown empties them for each test. A test must unload what it loaded before it ends,
// or the last two expectations fail.
class LoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    g_events.clear();
    g_alive = g_thingsMade = 0;
    QVGL::SetReportHook(keep_report);
    g_loadTypeRegistry.Register("Test::Widget", as_type(make_widget), as_type(end_widget));
    // Widgets stand in for render methods here: the build order depends on the type's name, so the
    // tests need no real method.
    g_loadTypeRegistry.Register("RenderMethod", as_type(make_widget), as_type(end_widget));
    g_runtimeTypeRegistry.Register("Test::Thing", as_type(make_thing), as_type(release_thing));
    QVGL::AddSymbol("&Test::gConstants", g_constants);
  }
  void TearDown() override {
    g_symbolPool.Destroy();
    g_loadTypeRegistry.Destroy();
    g_runtimeTypeRegistry.Destroy();
    QVGL::SetReportHook(nullptr);
    EXPECT_EQ(g_moduleList, nullptr);
    EXPECT_EQ(g_alive, 0);
  }
};

// A small object: a data section of 32 bytes with a table symbol, a word pointing into the table
// (offset 4, addend 8), a word naming the pool's constants (offset 8, addend 4) and a typed widget.
struct Small {
  // The writer stays a member so that a test can add symbols and relocations before Build, and ask
  // it for section and header offsets afterwards.
  Elf32Writer w;
  // The first is a section index, the others are symbol indexes; Relocation takes the one as its
  // place and the other as its target.
  int data = 0, table = 0, constants = 0, widget = 0;
  Small() {
    std::vector<uint8_t> bytes(32, 0);
    // The addends lie in the words to be patched, as in ELF relocations without an addend field,
    // so loading overwrites them.
    testkit::putLe32(bytes, 4, 8);
    testkit::putLe32(bytes, 8, 4);
    // The widget's first word, at offset 16. Tests recognise it both as firstWord in the twin and
    // as a byte of the image.
    testkit::putLe32(bytes, 16, 0xAB);
    data = w.Section(".data", bytes);
    table = w.Symbol("table", data, 0);
    constants = w.Symbol("&Test::gConstants");
    widget = w.Symbol(Elf32Writer::Typed("Test::Widget", "knob"), data, 16);
    w.Relocation(data, 4, Elf32Writer::kR32, table);
    w.Relocation(data, 8, Elf32Writer::kR32, constants);
    // The word at 12 was left zero, so this relocation names the widget itself with no addend.
    w.Relocation(data, 12, Elf32Writer::kR32, widget);
  }
};

}  // namespace

// --- Symbol pool and registries -----------------------------------------------------------------------

TEST(SymbolPoolTest, GrowsPastItsCapacityAndFindsEveryName) {
  SymbolPool pool;
  std::vector<int> values(600);
  for (int i = 0; i < 600; ++i) {
    // The string is a temporary that is gone after this statement, and the lookups below pass
    // fresh ones, so the pool has to compare text it keeps itself, not the caller's pointer.
    pool.Add(("name" + std::to_string(i)).c_str(), &values[i]);
    if (i == 254) {
      EXPECT_EQ(pool.Capacity(), 256u);
    }
    if (i == 255) {
      EXPECT_EQ(pool.Capacity(), 512u);  // the 256th entry filled it
    }
  }
  EXPECT_EQ(pool.Count(), 600u);
  // The 512th entry filled the table again and doubled it to 1024. The loop below then checks that
  // every name survived both moves.
  EXPECT_EQ(pool.Capacity(), 1024u);
  for (int i = 0; i < 600; ++i) {
    bool found = false;
    EXPECT_EQ(pool.Find(("name" + std::to_string(i)).c_str(), &found), &values[i]) << i;
    EXPECT_TRUE(found);
  }
  // Starts as true so that a Find which forgets to write the flag is noticed.
  bool found = true;
  EXPECT_EQ(pool.Find("absent", &found), nullptr);
  EXPECT_FALSE(found);
  pool.Destroy();
  EXPECT_EQ(pool.Count(), 0u);
}

TEST(SymbolPoolTest, RemovedSlotsDoNotCutProbesShortAndDuplicatesAreFoundInProbeOrder) {
  SymbolPool pool;
  int x = 1, y = 2, z = 3;
  EXPECT_EQ(SymbolPool::Hash("a", 256), 97u);  // a one-letter name hashes to its code
  // Two entries of one name: the second probes past the first.
  pool.Add("a", &x);
  const char* copy = pool.Add("a", &y);  // a second entry of the same name
  EXPECT_STREQ(copy, "a");
  // By the same rule "!" hashes to 33, away from the run of slots that starts at 97, so removing
  // the "a" entries must leave it alone.
  pool.Add("!", &z);
  EXPECT_EQ(pool.Find("a", nullptr), &x);
  // Takes out the first entry in probe order. Its slot has to stay marked as once used: if it read
  // as empty, the next Find would stop at 97 and miss y.
  pool.Remove("a");
  EXPECT_EQ(pool.Find("a", nullptr), &y);  // the second, past the removed slot
  pool.Remove("a");
  bool found = true;
  EXPECT_EQ(pool.Find("a", &found), nullptr);
  EXPECT_FALSE(found);
  EXPECT_EQ(pool.Find("!", nullptr), &z);
  pool.Clear();
  EXPECT_EQ(pool.Find("!", nullptr), nullptr);
  pool.Destroy();
}

TEST(SymbolPoolTest, RegistriesFindFunctionsByTypeUntilUnregistered) {
  TypeRegistry registry;
  registry.Register("Test::Widget", as_type(make_widget), as_type(end_widget));
  // The registry hands back the generic function type, so the pointer is cast to its real
  // signature before comparing.
  EXPECT_EQ(reinterpret_cast<LoadConstructor>(registry.FindConstructor("Test::Widget")), &make_widget);
  EXPECT_EQ(reinterpret_cast<LoadDestructor>(registry.FindDestructor("Test::Widget")), &end_widget);
  EXPECT_EQ(registry.FindConstructor("Model"), nullptr);
  registry.Unregister("Test::Widget");
  EXPECT_EQ(registry.FindConstructor("Test::Widget"), nullptr);
  registry.Destroy();
}

// --- Loading ------------------------------------------------------------------------------------------

TEST_F(LoaderTest, WordsBecomeImageOffsetsImportsAndTwins) {
  Small s;
  std::vector<uint8_t> image = s.w.Build();
  // Offsets are asked for after Build, when the layout is settled. Relocated words hold offsets
  // from the start of the image, so base is the number the checks below add to.
  const uint32_t base = s.w.SectionOffset(s.data);
  DynamicLoader loader;
  // Load patches the vector's bytes in place and later answers with pointers into them, so the
  // image must neither move nor be freed before Unload.
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  EXPECT_STREQ(loader.GetError(), "");
  EXPECT_EQ(module_count(), 1);

  // A symbol of the image: its offset plus the addend, read back as a place in the image.
  EXPECT_EQ(word_at(image, base + 4), base + 8);
  size_t available = 0;
  EXPECT_EQ(loader.TargetAt(image.data() + base + 4, &available), image.data() + base + 8);
  EXPECT_EQ(available, 32u - 8u);  // to the end of its section
  // A name from the pool: an import, the address plus the addend.
  const uint32_t import = word_at(image, base + 8);
  // The import bit marks a word as an index into the loader's import list instead of an image
  // offset; the first import has index 0.
  EXPECT_EQ(import, DynamicLoader::kImportBit | 0u);
  EXPECT_EQ(loader.Target(import), &g_constants[1]);
  // The widget's word added no second import, since its twin belongs to this object.
  EXPECT_EQ(loader.GetImportCount(), 1u);
  // The typed object: its twin, whatever names it.
  void* twin = nullptr;
  ASSERT_TRUE(loader.GetAddr("Test::Widget", "knob", &twin));
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(static_cast<Widget*>(twin)->firstWord, 0xABu);
  EXPECT_EQ(loader.TargetAt(image.data() + base + 12), twin);
  EXPECT_FALSE(loader.GetAddr("", "knob", &twin));  // the type must match
  void* table = nullptr;
  // A null type finds the untyped symbol too, while the empty type above did not match the
  // widget's.
  ASSERT_TRUE(loader.GetAddr(nullptr, "table", &table));
  EXPECT_EQ(table, image.data() + base);

  const SymbolInfo info = loader.GetSymbolInfo(static_cast<uint32_t>(s.constants));
  EXPECT_STREQ(info.name, "&Test::gConstants");
  EXPECT_STREQ(info.type, "");
  EXPECT_EQ(info.address, g_constants);
  EXPECT_EQ(info.own, 0);
  // An index past the symbol table gives an empty record instead of a read beyond the table.
  EXPECT_EQ(loader.GetSymbolInfo(99).name, nullptr);
  // The typed name was rewritten in place: plain name, terminator, 0x7F, type.
  const SymbolInfo knob = loader.GetSymbolInfo(static_cast<uint32_t>(s.widget));
  EXPECT_STREQ(knob.name, "knob");
  EXPECT_STREQ(knob.type, "Test::Widget");
  // "knob" fills places 0 to 3 and its terminator place 4, so the marker is at 5.
  EXPECT_EQ(static_cast<uint8_t>(knob.name[5]), 0x7F);

  loader.Unload();
  EXPECT_EQ(g_events, (std::vector<std::string>{"make knob", "end knob"}));
  EXPECT_EQ(module_count(), 0);
  // The word is still a valid import number, but the list it indexes went with Unload.
  EXPECT_EQ(loader.Target(import), nullptr);
}

TEST_F(LoaderTest, TheNewestObjectDefiningANameWinsAndTypedSymbolsResolveToTwins) {
  // Builds an object whose plain and typed symbols share one word; its value tells which definer a
  // lookup reached.
  auto definer = [](uint32_t value) {
    Elf32Writer w;
    std::vector<uint8_t> bytes(8, 0);
    testkit::putLe32(bytes, 0, value);
    const int d = w.Section(".data", bytes);
    w.Symbol("shared", d, 0);
    w.Symbol(Elf32Writer::Typed("Test::Widget", "dial"), d, 0);
    return w.Build();
  };
  std::vector<uint8_t> a = definer(1), b = definer(2);
  Elf32Writer user;
  const int d = user.Section(".data", std::vector<uint8_t>(8, 0));
  user.Relocation(d, 0, Elf32Writer::kR32, user.Symbol("shared"));
  user.Relocation(d, 4, Elf32Writer::kR32, user.Symbol(Elf32Writer::Typed("Test::Widget", "dial")));
  std::vector<uint8_t> c = user.Build();
  DynamicLoader la, lb, lc;
  ASSERT_TRUE(la.Load(a.data(), static_cast<uint32_t>(a.size()), nullptr));
  // Loaded after a, so b is the newer definer of both names when c resolves.
  ASSERT_TRUE(lb.Load(b.data(), static_cast<uint32_t>(b.size()), nullptr));
  ASSERT_TRUE(lc.Load(c.data(), static_cast<uint32_t>(c.size()), nullptr)) << lc.GetError();
  const uint32_t base = user.SectionOffset(d);
  auto* shared = static_cast<uint8_t*>(lc.TargetAt(c.data() + base));
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared[0], 2);  // b's
  void* dial = nullptr;
  lb.GetAddr("Test::Widget", "dial", &dial);
  // The user's typed reference must reach the twin that b built, not the bytes it was built from.
  EXPECT_EQ(lc.TargetAt(c.data() + base + 4), dial);
  // The own flag is 0 for a symbol that was found in another object.
  EXPECT_EQ(lc.GetSymbolInfo(1).own, 0);
  // A discarded object no longer serves later loads, while its data stays readable.
  lb.DiscardSymbols();
  EXPECT_FALSE(lb.GetAddr("Test::Widget", "dial", &dial));
  EXPECT_EQ(lb.Target(0), nullptr);
  // A new image is built because loading c replaced its addends with resolved words; relocating it
  // again would add to those.
  std::vector<uint8_t> c2 = user.Build();
  DynamicLoader lc2;
  ASSERT_TRUE(lc2.Load(c2.data(), static_cast<uint32_t>(c2.size()), nullptr));
  EXPECT_EQ(static_cast<uint8_t*>(lc2.TargetAt(c2.data() + base))[0], 1);  // a's now
  // Users are unloaded before the objects they refer to, since their words lead to data and twins
  // that belong to the definers.
  lc2.Unload();
  lc.Unload();
  lb.Unload();
  la.Unload();
}

TEST_F(LoaderTest, SymbolsOfOneNameAreToldApartByTypeButNotAcrossObjects) {
  Elf32Writer w;
  std::vector<uint8_t> bytes(8, 0);
  testkit::putLe32(bytes, 4, 0x51);
  const int d = w.Section(".data", bytes);
  w.Symbol("pitch", d, 0);
  // The same name at another offset, with 0x51 as its word, so the plain lookup and the typed one
  // must give different addresses.
  w.Symbol(Elf32Writer::Typed("Test::Widget", "pitch"), d, 4);
  std::vector<uint8_t> image = w.Build();
  DynamicLoader definer;
  ASSERT_TRUE(definer.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr));
  void* plain = nullptr;
  void* widget = nullptr;
  ASSERT_TRUE(definer.GetAddr("", "pitch", &plain));
  ASSERT_TRUE(definer.GetAddr("Test::Widget", "pitch", &widget));
  EXPECT_EQ(plain, image.data() + w.SectionOffset(d));
  EXPECT_EQ(static_cast<Widget*>(widget)->firstWord, 0x51u);
  // Another object asking for the plain name gets the later symbol of that name, whatever its type.
  Elf32Writer user;
  const int u = user.Section(".data", std::vector<uint8_t>(4, 0));
  user.Relocation(u, 0, Elf32Writer::kR32, user.Symbol("pitch"));
  std::vector<uint8_t> other = user.Build();
  DynamicLoader asker;
  ASSERT_TRUE(asker.Load(other.data(), static_cast<uint32_t>(other.size()), nullptr));
  // The plain request ends at the widget's twin, although the untyped "pitch" was defined first.
  EXPECT_EQ(asker.TargetAt(other.data() + user.SectionOffset(u)), widget);
  // The asker goes first because its word leads to the twin that the definer ends.
  asker.Unload();
  definer.Unload();
}

TEST_F(LoaderTest, ARuntimeObjectUsedByFiveRelocationsIsMadeOnceAndReleasedAtUnload) {
  Elf32Writer w;
  const int d = w.Section(".data", std::vector<uint8_t>(20, 0));
  // The symbol belongs to no section: the prefix in its name tells the loader to make the object,
  // and the registered constructor receives "A=1".
  const int sym = w.Symbol(Elf32Writer::Typed("Test::Thing", "RUNTIME_ALLOC::A=1"));
  for (uint32_t i = 0; i < 5; ++i) w.Relocation(d, 4 * i, Elf32Writer::kR32, sym);
  std::vector<uint8_t> image = w.Build();
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  EXPECT_EQ(g_thingsMade, 1);
  const uint32_t base = w.SectionOffset(d);
  auto* thing = static_cast<Thing*>(loader.TargetAt(image.data() + base));
  ASSERT_NE(thing, nullptr);
  EXPECT_EQ(thing->text, "A=1");
  for (uint32_t i = 1; i < 5; ++i) EXPECT_EQ(loader.TargetAt(image.data() + base + 4 * i), thing);
  // The five words share one import entry, which is why they all read back as the same object.
  EXPECT_EQ(loader.GetImportCount(), 1u);
  loader.Unload();
  EXPECT_EQ(g_events, (std::vector<std::string>{"release A=1"}));
}

// Four typed symbols in one section, with the render method second. The event log shows that the
// build order is not simply the order of the symbols.
TEST_F(LoaderTest, RenderMethodsAreBuiltFirstAndObjectsEndInReverse) {
  Elf32Writer w;
  const int d = w.Section(".data", std::vector<uint8_t>(16, 0));
  w.Symbol(Elf32Writer::Typed("Test::Widget", "one"), d, 0);
  w.Symbol(Elf32Writer::Typed("RenderMethod", "method"), d, 4);
  w.Symbol(Elf32Writer::Typed("Test::Widget", "two"), d, 8);
  w.Symbol(Elf32Writer::Typed("Test::Unknown", "three"), d, 12);  // no constructor: stays data
  std::vector<uint8_t> image = w.Build();
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr));
  EXPECT_EQ(g_events, (std::vector<std::string>{"make method", "make one", "make two"}));
  // The search resumes from the cursor, so it starts at zero and is carried from call to call
  // until no symbol of the type is left.
  uint32_t cursor = 0;
  std::vector<std::string> widgets;
  SymbolInfo info;
  while (loader.FindSymbolOfType("Test::Widget", &cursor, &info)) widgets.push_back(info.name);
  EXPECT_EQ(widgets, (std::vector<std::string>{"one", "two"}));
  void* three = nullptr;
  ASSERT_TRUE(loader.GetAddr("Test::Unknown", "three", &three));
  // With no constructor registered there is no twin, and the address is the symbol's own bytes in
  // the image.
  EXPECT_EQ(three, image.data() + w.SectionOffset(d) + 12);
  // Leaves only the events of Unload for the last comparison.
  g_events.clear();
  loader.Unload();
  // Ending in reverse keeps the render method alive until the widgets built after it are gone.
  EXPECT_EQ(g_events, (std::vector<std::string>{"end two", "end one", "end method"}));
}

TEST_F(LoaderTest, AnImageSplitAtAnyOffsetLoadsTheSameAsTheWhole) {
  Small s;
  const std::vector<uint8_t> original = s.w.Build();
  std::vector<uint8_t> whole = original;
  DynamicLoader reference;
  // This load patches whole, which then serves as the expected content for each split. Its words
  // are offsets and import numbers, not addresses, so they can be compared byte for byte with
  // another load.
  ASSERT_TRUE(reference.Load(whole.data(), static_cast<uint32_t>(whole.size()), nullptr));
  const uint32_t base = s.w.SectionOffset(s.data);
  const uint32_t size = static_cast<uint32_t>(original.size());
  // Both ends are included, so an empty first piece and an empty second one are tried, as well as
  // cuts through headers, names, symbols and single words.
  for (uint32_t split = 0; split <= size; ++split) {
    // Each piece in a block of its own, so that a read past a piece is caught.
    std::vector<uint8_t> first(original.begin(), original.begin() + split);
    std::vector<uint8_t> second(original.begin() + split, original.end());
    // Spare capacity would let a read slightly past a piece go unnoticed by a memory checker.
    first.shrink_to_fit();
    second.shrink_to_fit();
    DynamicLoader loader;
    ASSERT_TRUE(loader.LoadSplit(first.data(), split, second.data(), size - split, false, nullptr))
        << "split at " << split << ": " << loader.GetError();
    std::vector<uint8_t> loaded(size);
    // Gathers the image from the two pieces into one block, since no pointer into a single piece
    // can cover a range that crosses the cut.
    ASSERT_TRUE(loader.CopyOut(0, loaded.data(), size));
    // The words agree; only the addresses differ.
    EXPECT_EQ(loaded, whole) << "split at " << split;
    void* twin = nullptr;
    ASSERT_TRUE(loader.GetAddr("Test::Widget", "knob", &twin));
    EXPECT_EQ(static_cast<Widget*>(twin)->firstWord, 0xABu);
    uint32_t word;
    ASSERT_TRUE(loader.CopyOut(base + 4, &word, 4));
    size_t available = 0;
    auto* table = static_cast<uint8_t*>(loader.Target(word, &available));
    ASSERT_NE(table, nullptr);
    ASSERT_GE(available, 8u);
    // The word read above leads to data offset 8 (table plus addend 8), so eight bytes further is
    // offset 16, where Small put 0xAB.
    EXPECT_EQ(table[8], 0xAB) << "split at " << split;
    // The pieces are destroyed at the end of this pass, so the loader has to let go of them first.
    loader.Unload();
  }
  reference.Unload();
}

TEST_F(LoaderTest, SixteenAndTwentySixBitFormsPatchOffsetsWithoutCarry) {
  Elf32Writer w;
  const int code = w.Section(".text", std::vector<uint8_t>(16, 0));
  const int big = w.Section(".big", std::vector<uint8_t>(0x20000, 0));
  // This first build is made for the layout alone: the symbol's value below depends on where .big
  // starts. The final image comes from the second Build, after the words and relocations are
  // added.
  w.Build();
  // The symbol sits at image offset 0x18000: a high half of 1 whose low half 0x8000 would need a carry.
  const uint32_t value = 0x18000 - w.SectionOffset(big);
  const int sym = w.Symbol("far", big, value);
  // The low half 5 is the addend. Adding the offset's high half 1 gives 6; a carry from the low
  // half would have made it 7.
  w.Word(code, 0, 0x12340005);
  // The low half becomes 0x0010 + 0x8000 = 0x8010, and the upper sixteen bits of the word must
  // stay as they are.
  w.Word(code, 4, 0xABCD0010);
  w.Word(code, 8, 0x0C000001);  // a jump to the symbol + 4
  w.Relocation(code, 0, Elf32Writer::kRHi16, sym);
  w.Relocation(code, 4, Elf32Writer::kRLo16, sym);
  w.Relocation(code, 8, Elf32Writer::kR26, sym);
  w.Relocation(code, 12, Elf32Writer::kR16, sym);  // nothing
  std::vector<uint8_t> image = w.Build();
  const uint32_t at = w.SectionOffset(code);
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  EXPECT_EQ(word_at(image, at), 0x12340006u);
  EXPECT_EQ(word_at(image, at + 4), 0xABCD8010u);
  // The jump field counts words: (0x18000 + 4) / 4 = 0x6001, so the whole word is 0x0C006001.
  EXPECT_EQ(word_at(image, at + 8), 0x0C000000u | ((0x18000u + 4) >> 2));
  EXPECT_EQ(word_at(image, at + 12), 0u);
  loader.Unload();
}

TEST_F(LoaderTest, UnresolvedNamesAreListedOnceWithTheirCauses) {
  Elf32Writer w;
  const int d = w.Section(".data", std::vector<uint8_t>(12, 0));
  // A symbol without a section is undefined. Two relocations use it, to show that the list of
  // missing names holds it once.
  const int missing = w.Symbol("nowhere");
  w.Relocation(d, 0, Elf32Writer::kR32, missing);
  w.Relocation(d, 4, Elf32Writer::kR32, missing);
  w.Relocation(d, 8, Elf32Writer::kR32, w.Symbol("also_nowhere"));
  std::vector<uint8_t> image = w.Build();
  DynamicLoader loader;
  EXPECT_FALSE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr));
  // Joined into one string because the message may reach the hook in several pieces.
  std::string all;
  for (const std::string& r : g_reports) all += r;
  EXPECT_NE(all.find("Failed to resolve the following undefined"), std::string::npos);
  // The first and the last match are at the same place, so the name is listed once. The leading
  // spaces keep "also_nowhere" from counting as a match.
  EXPECT_EQ(all.find("   nowhere\n"), all.rfind("   nowhere\n"));
  EXPECT_NE(all.find("   also_nowhere\n"), std::string::npos);
  EXPECT_NE(all.find("forgot to load qvglrm.o before a model ELF."), std::string::npos);
  EXPECT_NE(std::string(loader.GetError()).find("'nowhere'"), std::string::npos);
  // The address callback answers before the pool.
  static int answer = 5;
  image = w.Build();
  auto callback = [](const char* name, bool* found) -> void* {
    *found = std::strstr(name, "nowhere") != nullptr;
    return *found ? &answer : nullptr;
  };
  // The loader that failed above is used again, so a failed Load must leave it ready for another.
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), callback)) << loader.GetError();
  EXPECT_EQ(loader.TargetAt(image.data() + w.SectionOffset(d) + 8), &answer);
  void* a = nullptr;
  // No symbol has this name, so GetAddr too must fall back on the callback, after the load is
  // over.
  EXPECT_TRUE(loader.GetAddr("", "asked_of_the_callback_nowhere", &a));
  EXPECT_EQ(a, &answer);
  loader.Unload();
}

TEST_F(LoaderTest, AnAbsoluteSymbolReadsAsItsValueUnlessItNamesAnObject) {
  Elf32Writer w;
  const int d = w.Section(".data", std::vector<uint8_t>(8, 0));
  // The word that the typed symbol "knob" is built from; the twin's firstWord shows that the image
  // was used in spite of the absolute mark.
  w.Word(d, 4, 0xCD);
  w.Symbol("limit", d, 3, Elf32Writer::kObject, 1);
  // Typed symbols marked absolute: an object built from the image, and one nobody defines. Neither may
  // read as the number 4, which a caller would take for the object's address.
  w.Symbol(Elf32Writer::Typed("Test::Widget", "knob"), d, 4, Elf32Writer::kObject, 1);
  // 0xFFF1 is ELF's section index for absolute symbols. No constructor is registered for "Model",
  // so the name has no object behind it.
  w.Symbol(Elf32Writer::Typed("Model", "ghost"), 0xFFF1, 4, Elf32Writer::kObject, 1);
  std::vector<uint8_t> image = w.Build();
  DynamicLoader loader;
  ASSERT_TRUE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr)) << loader.GetError();
  void* a = nullptr;
  ASSERT_TRUE(loader.GetAddr("", "limit", &a));
  // An untyped absolute symbol has no place in the image, so the number 3 itself comes back as the
  // pointer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a), 3u);
  void* knob = nullptr;
  ASSERT_TRUE(loader.GetAddr("Test::Widget", "knob", &knob));
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(static_cast<Widget*>(knob)->firstWord, 0xCDu);
  // Starts as a non-null pointer to show that a failed lookup also clears the result.
  void* ghost = &a;
  EXPECT_FALSE(loader.GetAddr("Model", "ghost", &ghost));
  EXPECT_EQ(ghost, nullptr);
  EXPECT_TRUE(loader.AddPatchAddress(&a));
  EXPECT_EQ(loader.GetPatchCount(), 1u);
  loader.Unload();
}

// --- Objects that are refused -------------------------------------------------------------------------

namespace {

// One way to spoil a Small. Either function may be null; before works through the writer, which
// keeps the object consistent, and after damages finished bytes that the writer would not produce.
struct BadCase {
  const char* what;
  const char* message;  // a part of the reason
  // Changes the small object before it is built, or the built image (offsets from the writer).
  std::function<void(Small&)> before;
  std::function<void(Small&, std::vector<uint8_t>&)> after;
};

// Mostly used on ELF32 header fields: the section table's offset is at 32 in the file header, and
// a section header has its name at 0, offset at 16, size at 20 and info at 28.
void put32(std::vector<uint8_t>& image, uint32_t at, uint32_t v) { testkit::putLe32(image, at, v); }

}  // namespace

TEST_F(LoaderTest, BadObjectsFailWithTheirOwnReasonAndLeaveNothingBehind) {
  // The message parts differ enough to show that the intended check refused the object and not an
  // earlier one. Clearing the name of .symtab is sufficient for "no symbol table", because the
  // loader looks for that section by name.
  const std::vector<BadCase> cases = {
      {"header cut short", "cut short", nullptr, [](Small&, std::vector<uint8_t>& i) { i.resize(40); }},
      {"no magic", "no magic", nullptr, [](Small&, std::vector<uint8_t>& i) { i[1] = 'X'; }},
      {"64-bit class", "32-bit", nullptr, [](Small&, std::vector<uint8_t>& i) { i[4] = 2; }},
      {"big-endian", "little-endian", nullptr, [](Small&, std::vector<uint8_t>& i) { i[5] = 2; }},
      {"section table past the end", "section table", nullptr,
       [](Small&, std::vector<uint8_t>& i) { put32(i, 32, static_cast<uint32_t>(i.size()) - 20); }},
      {"section past the end", "lies outside the image", nullptr,
       [](Small& s, std::vector<uint8_t>& i) { put32(i, s.w.SectionHeaderOffset(s.data) + 20, 0x10000); }},
      {"section name past its table", "name of section", nullptr,
       [](Small& s, std::vector<uint8_t>& i) { put32(i, s.w.SectionHeaderOffset(s.data), 0x7000); }},
      {"overlapping sections", "overlap", nullptr,
       [](Small& s, std::vector<uint8_t>& i) {
         // Moves the data section's file offset onto its own relocation section, so that patching
         // data would rewrite the relocations being read.
         put32(i, s.w.SectionHeaderOffset(s.data) + 16, s.w.SectionOffset(s.w.SectionIndex(".rel.data")));
       }},
      {"relocation of the symbol table", "holds the object's tables", nullptr,
       [](Small& s, std::vector<uint8_t>& i) {
         // The info field of a relocation section names the section it patches; here that would be
         // the symbol table.
         put32(i, s.w.SectionHeaderOffset(s.w.SectionIndex(".rel.data")) + 28, s.w.SectionIndex(".symtab"));
       }},
      {"relocation past its section", "past the end of section", [](Small& s) { s.w.Relocation(s.data, 30, 2, s.table); },
       nullptr},
      {"symbol index past the table", "names symbol 9", [](Small& s) { s.w.Relocation(s.data, 0, 2, 9); }, nullptr},
      {"unknown relocation type", "Cannot deal with relocation type 33 yet",
       [](Small& s) { s.w.Relocation(s.data, 0, 33, s.table); }, nullptr},
      {"GP-relative relocation", "GP relative", [](Small& s) { s.w.Relocation(s.data, 0, 7, s.table); }, nullptr},
      {"unresolved name", "Failed to resolve", [](Small& s) { s.w.Relocation(s.data, 0, 2, s.w.Symbol("gone")); },
       nullptr},
      {"unknown section type", "Unknown section type 7", [](Small& s) { s.w.Section(".note", {1, 2, 3, 4}, 7); },
       nullptr},
      {"relocations with addends", "SHT_RELA", [](Small& s) { s.w.Section(".rela", {1, 2, 3, 4, 5, 6, 7, 8}, 4); },
       nullptr},
      {"symbol type above 3", "symbol type I don't understand",
       [](Small& s) { s.w.Relocation(s.data, 0, 2, s.w.Symbol("file", s.data, 0, 4)); }, nullptr},
      {"no symbol table", "Failed to find a symbol table", nullptr,
       [](Small& s, std::vector<uint8_t>& i) { put32(i, s.w.SectionHeaderOffset(s.w.SectionIndex(".symtab")), 0); }},
      {"symbol past its section", "past the end of section", [](Small& s) { s.w.Symbol("late", s.data, 33); }, nullptr},
      {"symbol name past the strings", "outside the string table", nullptr,
       [](Small& s, std::vector<uint8_t>& i) { put32(i, s.w.SymbolOffset(s.table), 0x9999); }},
      {"jump out of range", "outside of range of possible jump",
       [](Small& s) {
         // All 26 bits set mean an addend of 0x0FFFFFFC. Adding the table's offset, which lies
         // beyond the file header, passes the 28 bits a jump can reach.
         s.w.Word(s.data, 0, 0x03FFFFFF);
         // Type 4 is the 26-bit jump form; the other cases likewise give MIPS relocation types by
         // number.
         s.w.Relocation(s.data, 0, 4, s.table);
       },
       nullptr},
      {"import in a 16-bit form", "only 32-bit words", [](Small& s) { s.w.Relocation(s.data, 0, 6, s.constants); },
       nullptr},
      {"word outside the image", "outside the image",
       [](Small& s) {
         // The addend is added to the table's offset, and the sum lies far beyond the end of this
         // small image.
         s.w.Word(s.data, 20, 0x7FFF0000);
         s.w.Relocation(s.data, 20, 2, s.table);
       },
       nullptr},
      {"run-time object not made", "could not be made",
       [](Small& s) {
         s.w.Relocation(s.data, 0, 2, s.w.Symbol(Elf32Writer::Typed("Test::Nothing", "RUNTIME_ALLOC::x")));
       },
       nullptr},
      {"object not built", "could not be built",
       [](Small& s) { s.w.Symbol(Elf32Writer::Typed("Test::Refused", "late"), s.data, 20); }, nullptr},
  };
  // Registered before the loop because a type with no constructor would fail or load in another
  // way. Neither needs a destructor, as neither constructor makes anything; TearDown drops both
  // entries.
  g_runtimeTypeRegistry.Register("Test::Nothing", as_type(make_nothing), nullptr);
  g_loadTypeRegistry.Register("Test::Refused", as_type(refuse_widget), nullptr);
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_events.clear();
    // A fresh object for each case, so that no damage carries over to the next.
    Small s;
    // A run-time object made before the failure must be released again.
    s.w.Relocation(s.data, 24, Elf32Writer::kR32, s.w.Symbol(Elf32Writer::Typed("Test::Thing", "RUNTIME_ALLOC::made")));
    // Runs after the run-time object's relocation was added, so a relocation that the case adds
    // comes later in the table.
    if (c.before) c.before(s);
    std::vector<uint8_t> image = s.w.Build();
    if (c.after) c.after(s, image);
    // Taken after the case's own damage, so that the comparison at the end shows just what the
    // loader changed.
    const std::vector<uint8_t> before = image;
    // A failed load has to take back any names it put into the pool, leaving the count where it
    // was.
    const uint32_t poolCount = g_symbolPool.Count();
    DynamicLoader loader;
    EXPECT_FALSE(loader.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr));
    EXPECT_NE(std::string(loader.GetError()).find(c.message), std::string::npos) << loader.GetError();
    EXPECT_EQ(g_moduleList, nullptr);
    EXPECT_EQ(g_symbolPool.Count(), poolCount);
    // Covers both kinds of object: the run-time Thing, and the "knob" widget if it was built
    // before a later constructor refused.
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(loader.GetModule(), nullptr);
    // No relocation stays applied (typed names may have been rewritten).
    if (image.size() >= s.w.SectionOffset(s.data) + 32) {
      // Goes over all eight data words, the relocated ones at 4, 8, 12 and 24 among them. The size
      // test above leaves out the image cut to 40 bytes, which has no data section to read.
      for (uint32_t at = 0; at < 32; at += 4)
        EXPECT_EQ(word_at(image, s.w.SectionOffset(s.data) + at), word_at(before, s.w.SectionOffset(s.data) + at));
    }
  }
}
